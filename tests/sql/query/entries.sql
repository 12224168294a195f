# The entry forms' statements: the lists of open and settled receivables and payables, the
# post-dated cheques, the instalment series, the multiple settlement, the transfer between banks,
# the receipt's issuer and the number just assigned.

-- through: query
-- fixture: program_tables program_rows

Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and T06_Quitacao is Null and T06_NumCliente = T04_NumCliente  Order By T06_Vencimento 
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_Cliente
2|1|NF100|2/2|01/05/2024|02/20/2024|150.5|<null>|<null>|0|<null>|VENDA PAES|0|1|0|<null>|PADARIA SAO JOSE
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|BAZAR DA ESQUINA

Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is     Null and T06_Quitacao is not Null and T06_NumCliente = T04_NumCliente  Order By T06_Quitacao Desc 
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_Cliente
3|2|NF200|<null>|01/10/2024|01/25/2024|80|5|85|85|01/26/2024|SERVICO|2|4|0|<null>|MERCADO BOM PRECO
1|1|NF100|1/2|01/05/2024|01/20/2024|150.5|0|150.5|150.5|01/20/2024|VENDA PAES|1|1|0|<null>|PADARIA SAO JOSE

# The list filtered by the party's initials.
Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and T06_Quitacao is Null and T06_NumCliente = T04_NumCliente and T04_Cliente like 'BA%' Order By T06_Vencimento 
-- rows: 1
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_Cliente
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|BAZAR DA ESQUINA

# Payables leave out the post-dated cheques and the rows without a supplier.
Select T07.*, T05_Fornecedor From T07_APAG T07, T05_FORN T05 Where T07_Exclusao is Null   and T07_Quitacao is Null   and T07_ChequePre  = False and T07_NumFornec  = T05_NumFornec  Order By T07_Vencimento 
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>|DISTRIBUIDORA ABC

Select T07.*, T05_Fornecedor From T07_APAG T07, T05_FORN T05 Where T07_Exclusao is     Null and T07_Quitacao is not Null and T07_ChequePre  = False   and T07_NumFornec  = T05_NumFornec  Order By T07_Quitacao 
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor
1|1|CONTA1|<null>|01/02/2024|01/10/2024|300|<null>|300|300|01/10/2024|LUZ|1|2|0|<null>|0|False|False|False|Saq|LUZ E FORCA

Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = T08_NumBanco and T07_NumFornec = T05_NumFornec Order By T07_Vencimento 
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor|T08_Banco
4|2|NF10|<null>|01/04/2024|02/05/2024|200|<null>|<null>|0|<null>|CHEQUE PRE|1|2|0|<null>|101|True|False|False|<null>|DISTRIBUIDORA ABC|CAIXA

# The receipt's list of settled receivables by the client's initials, latest first.
Select * From T06_AREC, T04_Clie 
Where 
T06_Exclusao  is     Null and 
T06_Quitacao  is not Null and 
T06_NumCliente = T04_NumCliente 
and T04_Cliente Like :P1 
Order By T06_Quitacao Desc
-- params: P1=string:M%
-- rows: 1
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
3|2|NF200|<null>|01/10/2024|01/25/2024|80|5|85|85|01/26/2024|SERVICO|2|4|0|<null>|2|MERCADO BOM PRECO|<null>|<null>|<null>|Santos|SP|<null>|<null>|<null>|<null>|<null>|11222333000144|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>

# Instalments 2 to N of a series: one INSERT each, with parameters named like the columns.
Insert Into T06_AREC (T06_Vencimento, T06_Parcela, T06_Emissao, T06_NumCliente, T06_Valor, T06_Documento, T06_Historico, T06_Total, T06_NumPlano) 
Values (:T06_Vencimento, :T06_Parcela, :T06_Emissao, :T06_NumCliente, :T06_Valor, :T06_Documento, :T06_Historico, :T06_Total, :T06_NumPlano) 
-- params: T06_Vencimento=date:2024-04-10 T06_Parcela=string:2/2 T06_Emissao=date:2024-03-10 T06_NumCliente=integer:4 T06_Valor=float:45.25 T06_Documento=string:NF300 T06_Historico=string:SERVICO T06_Total=float:45.25 T06_NumPlano=integer:4
-- affected: 1

Select T06_NumTitulo, T06_Parcela, T06_Vencimento, T06_Valor, T06_ValorPago, T06_NumBanco, T06_ORIGEMPARCIAL From T06_AREC Where T06_Documento = 'NF300' Order By T06_NumTitulo
-- rows: 2
T06_NumTitulo|T06_Parcela|T06_Vencimento|T06_Valor|T06_ValorPago|T06_NumBanco|T06_ORIGEMPARCIAL
4|<null>|03/10/2024|45.25|0|0|0
6|2/2|04/10/2024|45.25|0|0|0

# The multiple settlement: the in-memory list is filled from this, then one UPDATE per ticked row.
Select T06_Vencimento, T06_Valor  , 
       T06_Documento , T06_Parcela, 
       T06_NumTitulo , T04_Cliente, 
       T06_Historico 
  From T06_AREC, T04_CLIE  
Where 
T06_Exclusao  is Null  and 
T06_Quitacao  is Null  and 
T06_NumCliente = T04_NumCliente     
Order By T06_Vencimento
-- rows: 3
T06_Vencimento|T06_Valor|T06_Documento|T06_Parcela|T06_NumTitulo|T04_Cliente|T06_Historico
02/20/2024|150.5|NF100|2/2|2|PADARIA SAO JOSE|VENDA PAES
03/10/2024|45.25|NF300|<null>|4|BAZAR DA ESQUINA|SERVICO
04/10/2024|45.25|NF300|2/2|6|BAZAR DA ESQUINA|SERVICO

Update T06_AREC
Set   
T06_Quitacao  = :p00 , T06_Total = :p01 , T06_ValorPago = :p02 , 
T06_NumBanco  = :p03 
Where 
T06_NumTitulo = :p04 
-- params: p00=date:2024-03-01 p01=float:150.5 p02=float:150.5 p03=integer:2 p04=integer:2
-- affected: 1

Update T07_APAG
Set   
T07_Quitacao  = :p00 , T07_Total = :p01 , T07_ValorPago = :p02 , 
T07_NumBanco  = :p03 , T07_Cheque= :p04 
Where 
T07_NumTitulo = :p05 
-- params: p00=date:2024-03-01 p01=float:1200 p02=float:1200 p03=integer:1 p04=integer:202 p05=integer:2
-- affected: 1

Select T06_NumTitulo, T06_Quitacao, T06_Total, T06_ValorPago, T06_NumBanco From T06_AREC Where T06_NumTitulo = 2
-- rows: 1
T06_NumTitulo|T06_Quitacao|T06_Total|T06_ValorPago|T06_NumBanco
2|03/01/2024|150.5|150.5|2

# A transfer: money out of one bank and into the other, both marked with the literal True.
Insert Into T07_APAG (T07_Cheque, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Historico, T07_Total, T07_Valor, T07_ValorPago, T07_NumBanco, T07_Operacao, T07_Transferencia) 
Values (:T07_Cheque, :T07_Emissao, :T07_Vencimento, :T07_Quitacao, :T07_Historico, :T07_Total, :T07_Valor, :T07_ValorPago, :T07_NumBanco, :T07_Operacao, True) 
-- params: T07_Cheque=integer:0 T07_Emissao=date:2024-03-05 T07_Vencimento=date:2024-03-05 T07_Quitacao=date:2024-03-05 T07_Historico=string:TRANSF T07_Total=float:25 T07_Valor=float:25 T07_ValorPago=float:-25 T07_NumBanco=integer:2 T07_Operacao=string:Saq
-- affected: 1

Insert Into T07_APAG (T07_NumBanco, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Historico, T07_Total, T07_Valor, T07_ValorPago, T07_Operacao, T07_Transferencia) 
Values (:T07_NumBanco, :T07_Emissao, :T07_Vencimento, :T07_Quitacao, :T07_Historico, :T07_Total, :T07_Valor, :T07_ValorPago, :T07_Operacao, True) 
-- params: T07_NumBanco=integer:1 T07_Emissao=date:2024-03-05 T07_Vencimento=date:2024-03-05 T07_Quitacao=date:2024-03-05 T07_Historico=string:TRANSF T07_Total=float:25 T07_Valor=float:25 T07_ValorPago=float:25 T07_Operacao=string:Dep
-- affected: 1

Select T07_NumTitulo, T07_NumBanco, T07_ValorPago, T07_Operacao, T07_Transferencia, T07_ChequePre, T07_SaldoInicial, T07_NumPlano From T07_APAG Where T07_Historico = 'TRANSF' Order By T07_NumTitulo
-- rows: 2
T07_NumTitulo|T07_NumBanco|T07_ValorPago|T07_Operacao|T07_Transferencia|T07_ChequePre|T07_SaldoInicial|T07_NumPlano
8|2|-25|Saq|True|False|False|2
9|1|25|Dep|True|False|False|2

# The receipt's issuer: no WHERE, both configuration rows.
Update T03_CONF       
Set                   
T03_Emitente = :P0 ,  
T03_Cidade   = :P1 ,  
T03_CNPJ     = :P2    
-- params: P0="string:PADARIA E CONFEITARIA" P1="string:SÃO PAULO" P2=string:12345678000199
-- affected: 2

Select T03_Emitente, T03_Cidade, T03_CNPJ, T03_Rodape From T03_CONF 
-- rows: 2
T03_Emitente|T03_Cidade|T03_CNPJ|T03_Rodape
PADARIA E CONFEITARIA|SÃO PAULO|12345678000199|Vermana 10 - Contas a Pagar e Receber
PADARIA E CONFEITARIA|SÃO PAULO|12345678000199|Vermana 10 - Contas a Pagar e Receber

Select LastAutoInc( 'T08_BANC' ) as qUltimoNumero from T08_BANC 
Top 1
-- rows: 1
qUltimoNumero
3

Select LastAutoInc( 'T07_APAG' ) as qUltimoNumero from T07_APAG 
Top 1
-- rows: 1
qUltimoNumero
9
