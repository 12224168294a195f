# The statements of the user, bank, account and settlement forms not met elsewhere: the user's name
# check, the password flag set by a boolean parameter, the bank's opening balance (read, written,
# corrected), the account's name check, list and usage guard, the settlement's check that the
# entry is still open, the suppliers' listing and the receipt's configuration rows.

-- through: query
-- fixture: program_tables program_rows

# A user's name taken by another user; the user's own name; a new user's name.
Select T01_NumUsuario From T01_USUA 
Where 
T01_Usuario  = :P0        and T01_NumUsuario <> :P1
-- params: P0=string:MARIA P1=integer:1
-- rows: 1
T01_NumUsuario
2

Select T01_NumUsuario From T01_USUA 
Where 
T01_Usuario  = :P0        and T01_NumUsuario <> :P1
-- params: P0=string:MARIA P1=integer:2
-- rows: 0
T01_NumUsuario

Select T01_NumUsuario From T01_USUA 
Where 
T01_Usuario  = :P0       
-- params: P0=string:ADMIN
-- rows: 1
T01_NumUsuario
1

# The password flag of every configuration row, from a boolean parameter.
Update T03_CONF      
Set   
T03_PedeSenha = :P00 
-- params: P00=boolean:True
-- affected: 2

Select T03_PedeSenha From T03_CONF
-- rows: 2
T03_PedeSenha
True
True

# The opening balance of a bank without one is written; the other bank's is corrected; a correction
# naming the wrong bank touches no row.
Select * From T07_APAG Where T07_NumBanco = :P0 and T07_SaldoInicial = True Order By T07_NumTitulo
-- params: P0=integer:1
-- rows: 0
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao

Insert Into T07_APAG (T07_Emissao, T07_Valor, T07_Total, T07_ValorPago, T07_Vencimento, T07_Quitacao, T07_NumBanco, T07_Historico, T07_SaldoInicial)
Values (:P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, True)
-- params: P0=date:2023-12-31 P1=float:250.5 P2=float:250.5 P3=float:250.5 P4=date:2023-12-31 P5=date:2023-12-31 P6=integer:1 P7="string:SALDO INICIAL"
-- affected: 1

Update T07_APAG Set T07_Emissao = :P0, T07_Valor = :P1, T07_Total = :P2, T07_ValorPago = :P3, T07_Vencimento = :P4, T07_Quitacao = :P5
Where T07_NumTitulo = :P6 and T07_NumBanco = :P7 and T07_SaldoInicial = True
-- params: P0=date:2023-12-30 P1=float:900 P2=float:900 P3=float:900 P4=date:2023-12-30 P5=date:2023-12-30 P6=integer:3 P7=integer:2
-- affected: 1

Update T07_APAG Set T07_Emissao = :P0, T07_Valor = :P1, T07_Total = :P2, T07_ValorPago = :P3, T07_Vencimento = :P4, T07_Quitacao = :P5
Where T07_NumTitulo = :P6 and T07_NumBanco = :P7 and T07_SaldoInicial = True
-- params: P0=date:2023-12-29 P1=float:1 P2=float:1 P3=float:1 P4=date:2023-12-29 P5=date:2023-12-29 P6=integer:3 P7=integer:1
-- affected: 0

Select T07_NumTitulo, T07_NumBanco, T07_Emissao, T07_Valor, T07_ValorPago, T07_Quitacao, T07_Historico, T07_SaldoInicial From T07_APAG Where T07_SaldoInicial = True Order By T07_NumTitulo
-- rows: 2
T07_NumTitulo|T07_NumBanco|T07_Emissao|T07_Valor|T07_ValorPago|T07_Quitacao|T07_Historico|T07_SaldoInicial
3|2|12/30/2023|900|900|12/30/2023|SALDO INICIAL|True
8|1|12/31/2023|250.5|250.5|12/31/2023|SALDO INICIAL|True

Select * From T07_APAG Where T07_NumBanco = :P0 and T07_SaldoInicial = True Order By T07_NumTitulo
-- params: P0=integer:1
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao
8|<null>|<null>|<null>|12/31/2023|12/31/2023|250.5|<null>|250.5|250.5|12/31/2023|SALDO INICIAL|1|2|0|<null>|0|False|False|True|<null>

# An account's name within its group: taken, taken by the account itself, free in another group.
Select T10_Plano from T10_PLAN 
Where 
T10_Exclusao is Null and 
T10_Plano     = :P0  and 
T10_NumGrupo  = :P1      
-- params: P0=string:ALUGUEL P1=integer:1
-- rows: 1
T10_Plano
ALUGUEL

Select T10_Plano from T10_PLAN 
Where 
T10_Exclusao is Null and 
T10_Plano     = :P0  and 
T10_NumGrupo  = :P1  and 
T10_NumPlano <> :P2      
-- params: P0=string:ALUGUEL P1=integer:1 P2=integer:3
-- rows: 0
T10_Plano

Select T10_Plano from T10_PLAN 
Where 
T10_Exclusao is Null and 
T10_Plano     = :P0  and 
T10_NumGrupo  = :P1      
-- params: P0=string:ALUGUEL P1=integer:2
-- rows: 0
T10_Plano

# The accounts of one kind with their active group, by group and name; with a name filter.
Select T10.*, T09_Grupo From T10_PLAN T10, T09_GRUP T09    Where T10_Exclusao  is Null          and T09_Desativado = False         and T10_NumGrupo   = T09_NumGrupo       and T10_Tipo = 0 Order By T09_Grupo, T10_Plano 
-- rows: 2
T10_NumPlano|T10_Plano|T10_NumGrupo|T10_Tipo|T10_Obs|T10_Desativado|T10_Exclusao|T09_Grupo
3|ALUGUEL|1|0|<null>|False|<null>|GERAL
2|DESPESAS DIVERSAS|1|0|Conta de despesa padrão|False|<null>|GERAL

Select T10.*, T09_Grupo From T10_PLAN T10, T09_GRUP T09    Where T10_Exclusao  is Null          and T09_Desativado = False         and T10_NumGrupo   = T09_NumGrupo      and T10_Plano like 'AL%' and T10_Tipo = 0 Order By T09_Grupo, T10_Plano 
-- rows: 1
T10_NumPlano|T10_Plano|T10_NumGrupo|T10_Tipo|T10_Obs|T10_Desativado|T10_Exclusao|T09_Grupo
3|ALUGUEL|1|0|<null>|False|<null>|GERAL

# The usage guard of a group's deletion: its live accounts.
Select * From T10_PLAN 
Where 
T10_NumGrupo = :P0  and
T10_Exclusao is null   
-- params: P0=integer:1
-- rows: 3
T10_NumPlano|T10_Plano|T10_NumGrupo|T10_Tipo|T10_Obs|T10_Desativado|T10_Exclusao
1|RECEITAS DIVERSAS|1|1|Conta de receita padrão|False|<null>
2|DESPESAS DIVERSAS|1|0|Conta de despesa padrão|False|<null>
3|ALUGUEL|1|0|<null>|False|<null>

# The settlement's check that the entry is still open and live: open, settled, deleted.
Select T06_NumTitulo From T06_AREC Where T06_NumTitulo = :P0 and T06_Quitacao is Null and T06_Exclusao is Null
-- params: P0=integer:2
-- rows: 1
T06_NumTitulo
2

Select T06_NumTitulo From T06_AREC Where T06_NumTitulo = :P0 and T06_Quitacao is Null and T06_Exclusao is Null
-- params: P0=integer:1
-- rows: 0
T06_NumTitulo

Select T06_NumTitulo From T06_AREC Where T06_NumTitulo = :P0 and T06_Quitacao is Null and T06_Exclusao is Null
-- params: P0=integer:5
-- rows: 0
T06_NumTitulo

# The active suppliers' listing.
Select * From T05_Forn      
Where T05_Exclusao is Null  
and T05_Desativado = False
Order By T05_Fornecedor     
-- rows: 2
T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

# The receipt's configuration rows.
Select * From T03_CONF 
-- rows: 2
T03_Rodape|T03_MarSup|T03_MarInf|T03_PedeSenha|T03_Emitente|T03_Cidade|T03_EmiteRecibo|T03_CNPJ|T03_Skin|T03_ArqFoto|T03_EXIGIRBANCO|T03_UltReordena|T03_AtualizaCliente|T03_AtualizaFornec|T03_AtualizaGrupo|T03_AtualizaPlano|T03_AtualizaBanco|T03_PastaBackup|T03_Relatorio
Vermana 10 - Contas a Pagar e Receber|10|10|True|MINHA EMPRESA|SÃO PAULO|True|<null>|4|<null>|True|<null>|False|False|False|False|False|<null>|True
Vermana 10 - Contas a Pagar e Receber|10|10|True|MINHA EMPRESA|SÃO PAULO|True|<null>|4|<null>|True|<null>|False|False|False|False|False|<null>|True
