# The register forms' statements (clients, suppliers, groups, banks, accounts, users): the empty
# selection of an inclusion, the duplicate searches, the lists with their name filters, the usage
# guards before a deletion and the password change.

-- through: query
-- fixture: program_tables program_rows

Select * From T04_CLIE   Where T04_Exclusao is Null and T04_NumCliente = -1 
-- rows: 0
T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao

# Inclusion: the name, the CPF or the CNPJ of a live client.
Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE 
Where 
T04_Exclusao is Null and 
( T04_Cliente  = :P0     
or T04_CPF  = :P1 
or T04_CNPJ = :P2 
 ) 
-- params: P0="string:NOVO CLIENTE" P1=string:12345678901 P2=string:11222333000144
-- rows: 2
T04_Cliente|T04_CPF|T04_CNPJ
PADARIA SAO JOSE|12345678901|<null>
MERCADO BOM PRECO|<null>|11222333000144

# A deleted client is no duplicate.
Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE 
Where 
T04_Exclusao is Null and 
( T04_Cliente  = :P0     
 ) 
-- params: P0="string:ACOUGUE CENTRAL"
-- rows: 0
T04_Cliente|T04_CPF|T04_CNPJ

# Alteration: the row itself never counts.
Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE 
Where 
T04_Exclusao is Null  and 
T04_NumCliente <> :P0 and 
( T04_Cliente   = :P1     
or T04_CPF  = :P2 
 ) 
-- params: P0=integer:1 P1="string:PADARIA SAO JOSE" P2=string:12345678901
-- rows: 0
T04_Cliente|T04_CPF|T04_CNPJ

Select T04_NumCliente, T04_Cliente, T04_Desativado From T04_CLIE Where T04_Exclusao is Null and T04_Cliente like 'PA%' Order By T04_Cliente 
-- rows: 1
T04_NumCliente|T04_Cliente|T04_Desativado
1|PADARIA SAO JOSE|False

# The partial search: the text anywhere in the name.
Select T04_NumCliente, T04_Cliente From T04_CLIE Where T04_Exclusao is Null and T04_Cliente like '%AR%' Order By T04_Cliente  
-- rows: 2
T04_NumCliente|T04_Cliente
4|BAZAR DA ESQUINA
1|PADARIA SAO JOSE

Select T04_NumCliente, T04_Cliente From T04_CLIE Where T04_Exclusao is Null  Order By T04_Cliente 
-- rows: 3
T04_NumCliente|T04_Cliente
4|BAZAR DA ESQUINA
2|MERCADO BOM PRECO
1|PADARIA SAO JOSE

# Usage guard of a client's deletion: its live receivables, settled or not.
Select * From T06_AREC   
Where 
T06_Exclusao is Null and 
T06_NumCliente = :P0     
-- params: P0=integer:1
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao
1|1|NF100|1/2|01/05/2024|01/20/2024|150.5|0|150.5|150.5|01/20/2024|VENDA PAES|1|1|0|<null>
2|1|NF100|2/2|01/05/2024|02/20/2024|150.5|<null>|<null>|0|<null>|VENDA PAES|0|1|0|<null>

Select * From T06_AREC   
Where 
T06_Exclusao is Null and 
T06_NumCliente = :P0     
-- params: P0=integer:3
-- rows: 0
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao

# Suppliers: duplicate search of an inclusion and the usage guard.
Select T05_Fornecedor, T05_Inscricao, T05_CNPJ From T05_FORN 
Where 
T05_Exclusao is Null and 
( T05_Fornecedor = :P0   
or T05_Inscricao = :P1 
 ) 
-- params: P0=string:OUTRO P1=string:111
-- rows: 1
T05_Fornecedor|T05_Inscricao|T05_CNPJ
LUZ E FORCA|111|33444555000166

Select * From T05_FORN Where T05_Exclusao is Null and T05_Desativado = True Order By T05_Fornecedor     
-- rows: 1
T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
3|GRAFICA VELHA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>

Select * From T07_APAG   
Where 
T07_Exclusao is Null and 
T07_NumFornec = :P0      
-- params: P0=integer:3
-- rows: 0
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao

# Groups: the name check of an inclusion and the list.
Select T09_Grupo from T09_GRUP 
Where 
T09_Exclusao is Null and 
T09_Grupo     = :P0 
-- params: P0=string:VENDAS
-- rows: 1
T09_Grupo
VENDAS

Select * From T09_GRUP Where T09_Exclusao  is Null  and T09_Grupo like 'A%' Order By T09_Grupo 
-- rows: 1
T09_NumGrupo|T09_Grupo|T09_Desativado|T09_Exclusao
3|ANTIGO|True|<null>

# Banks: the name check, the list and the usage guard (receivables and payables of the bank).
Select T08_Banco From T08_BANC Where T08_Exclusao is Null and T08_Banco = :P0
-- params: P0=string:CAIXA
-- rows: 1
T08_Banco
CAIXA

Select * From T08_BANC Where T08_Exclusao is Null and T08_Banco like 'BAN%' Order By T08_Banco
-- rows: 1
T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao
2|BANCO DO BRASIL|1234|False|<null>

Select T06_Valor as MEM_Valor From T06_AREC Where T06_Exclusao is Null and T06_NumBanco = :pNumBanco UNION Select T07_Valor as MEM_Valor From T07_APAG Where T07_Exclusao is Null and T07_NumBanco = :pNumBanco
-- params: pNumBanco=integer:2
-- rows: 4
MEM_Valor
80
1000
50
70

# The opening balance of a bank's alteration form.
Select * From T07_APAG Where T07_NumBanco = :P0 and T07_SaldoInicial = True
-- params: P0=integer:2
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao
3|0|<null>|<null>|01/01/2024|01/01/2024|1000|<null>|<null>|1000|01/01/2024|SALDO INICIAL|2|2|0|<null>|0|False|False|True|<null>

# Users: the list with a name filter, the duplicate check and the password change in the form's
# transaction.
Select * From T01_USUA Where T01_Usuario like 'MA%' Order By T01_Usuario 
-- rows: 1
T01_NumUsuario|T01_Usuario|T01_Senha
2|MARIA|abc

Update T01_Usua 
Set   
T01_Senha      = :P00 
Where 
T01_NumUsuario = :P01 
-- params: P00=string:nova P01=integer:2
-- affected: 1

Select T01_NumUsuario, T01_Senha From T01_USUA Order By T01_NumUsuario
-- rows: 2
T01_NumUsuario|T01_Senha
1|123
2|nova

# Accesses: the form deletes a user's rows and inserts the marked ones.
Delete From T02_ACES 
Where 
T02_NumUsuario = :P00
-- params: P00=integer:2
-- affected: 2

Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso      )  
Values               
(:P00, :P01, :P02 )  
-- params: P00=integer:2 P01=string:Bancos-Inclusão P02=string:N
-- affected: 1

Select T02_NumUsuario, T02_Acao, T02_Acesso From T02_ACES
-- rows: 1
T02_NumUsuario|T02_Acao|T02_Acesso
2|Bancos-Inclusão|N

# A filter typed with an apostrophe breaks the list's text: a clear error, the form shows its
# reading error.
Select * From T04_CLIE Where T04_Exclusao is Null and T04_Cliente like 'D'AVILA%' Order By T04_Cliente 
-- error: KORVEL Engine Error # 11949 SQL parsing error - Expected end of statement but instead found AVILA in SELECT SQL statement at line 1, column 75
