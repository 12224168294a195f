# The cheque forms' statements (the list filtered by the cheque number, the duplicate document
# check, the series of post-dated cheques) and the listing reports' wide statements over the open,
# settled and emitted entries, each with the optional lines the report form adds.

-- through: query
-- fixture: program_tables program_rows

# The post-dated cheques by cheque number: the one numbered 101, none numbered 102.
Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = T08_NumBanco and T07_NumFornec = T05_NumFornec and T07_Cheque = 101 Order By T07_Vencimento 
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor|T08_Banco
4|2|NF10|<null>|01/04/2024|02/05/2024|200|<null>|<null>|0|<null>|CHEQUE PRE|1|2|0|<null>|101|True|False|False|<null>|DISTRIBUIDORA ABC|CAIXA

Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = T08_NumBanco and T07_NumFornec = T05_NumFornec and T07_Cheque = 102 Order By T07_Vencimento 
-- rows: 0
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor|T08_Banco

# A cheque's document already held by another live payable (the row itself aside).
Select * From T07_APAG Where T07_Exclusao is Null and T07_Documento = :P0 and T07_NumTitulo <> :P1
-- params: P0=string:NF9 P1=integer:4
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>

Select * From T07_APAG Where T07_Exclusao is Null and T07_Documento = :P0 and T07_NumTitulo <> :P1
-- params: P0=string:NF10 P1=integer:4
-- rows: 0
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao

# Cheques 2 and 3 of a series of post-dated cheques: consecutive numbers, marked with the literal
# True.
Insert Into T07_APAG (T07_Vencimento, T07_Parcela, T07_Emissao, T07_NumFornec, T07_Valor, T07_Documento, T07_Historico, T07_Total, T07_NumPlano, T07_NumBanco, T07_Cheque, T07_ChequePre)
Values (:T07_Vencimento, :T07_Parcela, :T07_Emissao, :T07_NumFornec, :T07_Valor, :T07_Documento, :T07_Historico, :T07_Total, :T07_NumPlano, :T07_NumBanco, :T07_Cheque, True)
-- params: T07_Vencimento=date:2024-04-05 T07_Parcela=string:002/003 T07_Emissao=date:2024-03-05 T07_NumFornec=integer:1 T07_Valor=float:33.33 T07_Documento=string:CH-SERIE T07_Historico="string:CHEQUES LUZ" T07_Total=float:33.33 T07_NumPlano=integer:2 T07_NumBanco=integer:2 T07_Cheque=integer:102
-- affected: 1

Insert Into T07_APAG (T07_Vencimento, T07_Parcela, T07_Emissao, T07_NumFornec, T07_Valor, T07_Documento, T07_Historico, T07_Total, T07_NumPlano, T07_NumBanco, T07_Cheque, T07_ChequePre)
Values (:T07_Vencimento, :T07_Parcela, :T07_Emissao, :T07_NumFornec, :T07_Valor, :T07_Documento, :T07_Historico, :T07_Total, :T07_NumPlano, :T07_NumBanco, :T07_Cheque, True)
-- params: T07_Vencimento=date:2024-05-05 T07_Parcela=string:003/003 T07_Emissao=date:2024-03-05 T07_NumFornec=integer:1 T07_Valor=float:33.33 T07_Documento=string:CH-SERIE T07_Historico="string:CHEQUES LUZ" T07_Total=float:33.33 T07_NumPlano=integer:2 T07_NumBanco=integer:2 T07_Cheque=integer:103
-- affected: 1

Select T07_NumTitulo, T07_Parcela, T07_Vencimento, T07_Valor, T07_NumBanco, T07_Cheque, T07_ChequePre, T07_Quitacao From T07_APAG Where T07_Documento = 'CH-SERIE' Order By T07_NumTitulo
-- rows: 2
T07_NumTitulo|T07_Parcela|T07_Vencimento|T07_Valor|T07_NumBanco|T07_Cheque|T07_ChequePre|T07_Quitacao
8|002/003|04/05/2024|33.33|2|102|True|<null>
9|003/003|05/05/2024|33.33|2|103|True|<null>

# The new cheque numbered 103 is found in the list by its number.
Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = T08_NumBanco and T07_NumFornec = T05_NumFornec and T07_Cheque = 103 Order By T07_Vencimento 
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_Fornecedor|T08_Banco
9|1|CH-SERIE|003/003|03/05/2024|05/05/2024|33.33|<null>|33.33|0|<null>|CHEQUES LUZ|2|2|0|<null>|103|True|False|False|<null>|LUZ E FORCA|BANCO DO BRASIL

# Open receivables due in the period, by due date and client; one client's, only active clients';
# only deactivated clients' (none open).
Select * From T06_AREC, T04_CLIE    
Where                               
T06_Exclusao  is Null           and 
T06_Quitacao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Vencimento >= :P0           and 
T06_Vencimento <= :P1               
Order By T06_Vencimento, T04_Cliente
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
2|1|NF100|2/2|01/05/2024|02/20/2024|150.5|<null>|<null>|0|<null>|VENDA PAES|0|1|0|<null>|1|PADARIA SAO JOSE|<null>|<null>|<null>|Campinas|SP|<null>|<null>|<null>|<null>|12345678901|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|4|BAZAR DA ESQUINA|<null>|<null>|<null>|Niteroi|RJ|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T06_AREC, T04_CLIE    
Where                               
T06_Exclusao  is Null           and 
T06_Quitacao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Vencimento >= :P0           and 
T06_Vencimento <= :P1               
and T04_NumCliente = :P2 
and T04_Desativado = False 
Order By T06_Vencimento, T04_Cliente
-- params: P0=date:2024-01-01 P1=date:2024-12-31 P2=integer:4
-- rows: 1
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|4|BAZAR DA ESQUINA|<null>|<null>|<null>|Niteroi|RJ|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T06_AREC, T04_CLIE    
Where                               
T06_Exclusao  is Null           and 
T06_Quitacao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Vencimento >= :P0           and 
T06_Vencimento <= :P1               
and T04_Desativado = True  
Order By T06_Vencimento, T04_Cliente
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 0
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao

# Open payables due in the period through an outer join to the supplier (transfers and opening
# balances never); without the post-dated cheques; one supplier's.
Select * From T07_APAG        
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec 
Where 
T07_Exclusao  is Null     and 
T07_Quitacao  is Null     and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Vencimento   >= :P0   and 
T07_Vencimento   <= :P1       
Order By T07_Vencimento, T05_Fornecedor
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 4
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
4|2|NF10|<null>|01/04/2024|02/05/2024|200|<null>|<null>|0|<null>|CHEQUE PRE|1|2|0|<null>|101|True|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
8|1|CH-SERIE|002/003|03/05/2024|04/05/2024|33.33|<null>|33.33|0|<null>|CHEQUES LUZ|2|2|0|<null>|102|True|False|False|<null>|1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
9|1|CH-SERIE|003/003|03/05/2024|05/05/2024|33.33|<null>|33.33|0|<null>|CHEQUES LUZ|2|2|0|<null>|103|True|False|False|<null>|1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T07_APAG        
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec 
Where 
T07_Exclusao  is Null     and 
T07_Quitacao  is Null     and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Vencimento   >= :P0   and 
T07_Vencimento   <= :P1       
and T07_ChequePre = False   
Order By T07_Vencimento, T05_Fornecedor
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T07_APAG        
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec 
Where 
T07_Exclusao  is Null     and 
T07_Quitacao  is Null     and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Vencimento   >= :P0   and 
T07_Vencimento   <= :P1       
and T05_NumFornec = :P2 
Order By T07_Vencimento, T05_Fornecedor
-- params: P0=date:2024-01-01 P1=date:2024-12-31 P2=integer:2
-- rows: 2
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
4|2|NF10|<null>|01/04/2024|02/05/2024|200|<null>|<null>|0|<null>|CHEQUE PRE|1|2|0|<null>|101|True|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

# Settled receivables of the period with their client and bank; one client's.
Select * From T06_AREC        
Left Outer Join T04_CLIE on T06_NumCliente = T04_NumCliente 
Left Outer Join T08_BANC on T06_NumBanco   = T08_NumBanco   
Where 
T06_Exclusao  is Null     and 
T06_Quitacao  is not Null and 
T06_Quitacao  >= :P0      and 
T06_Quitacao  <= :P1          
Order By T06_Quitacao, T04_Cliente  
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao|T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao
1|1|NF100|1/2|01/05/2024|01/20/2024|150.5|0|150.5|150.5|01/20/2024|VENDA PAES|1|1|0|<null>|1|PADARIA SAO JOSE|<null>|<null>|<null>|Campinas|SP|<null>|<null>|<null>|<null>|12345678901|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>|1|CAIXA|0001|False|<null>
3|2|NF200|<null>|01/10/2024|01/25/2024|80|5|85|85|01/26/2024|SERVICO|2|4|0|<null>|2|MERCADO BOM PRECO|<null>|<null>|<null>|Santos|SP|<null>|<null>|<null>|<null>|<null>|11222333000144|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>|2|BANCO DO BRASIL|1234|False|<null>

Select * From T06_AREC        
Left Outer Join T04_CLIE on T06_NumCliente = T04_NumCliente 
Left Outer Join T08_BANC on T06_NumBanco   = T08_NumBanco   
Where 
T06_Exclusao  is Null     and 
T06_Quitacao  is not Null and 
T06_Quitacao  >= :P0      and 
T06_Quitacao  <= :P1          
and T04_NumCliente = :P2 
Order By T06_Quitacao, T04_Cliente  
-- params: P0=date:2024-01-01 P1=date:2024-12-31 P2=integer:2
-- rows: 1
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao|T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao
3|2|NF200|<null>|01/10/2024|01/25/2024|80|5|85|85|01/26/2024|SERVICO|2|4|0|<null>|2|MERCADO BOM PRECO|<null>|<null>|<null>|Santos|SP|<null>|<null>|<null>|<null>|<null>|11222333000144|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>|2|BANCO DO BRASIL|1234|False|<null>

# Settled payables of the period with a supplier (no deposit, cheque, transfer or opening balance);
# one supplier's (none).
Select * From T07_APAG        
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec  
Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco   
Where 
T07_Exclusao  is Null     and 
T07_NumFornec     > 0     and 
T07_Quitacao  is not Null and 
T07_ChequePre     = False and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Quitacao     >= :P0   and 
T07_Quitacao     <= :P1       
Order By T07_Quitacao, T05_Fornecedor
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao|T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao
1|1|CONTA1|<null>|01/02/2024|01/10/2024|300|<null>|300|300|01/10/2024|LUZ|1|2|0|<null>|0|False|False|False|Saq|1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>|1|CAIXA|0001|False|<null>

Select * From T07_APAG        
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec  
Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco   
Where 
T07_Exclusao  is Null     and 
T07_NumFornec     > 0     and 
T07_Quitacao  is not Null and 
T07_ChequePre     = False and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Quitacao     >= :P0   and 
T07_Quitacao     <= :P1       
and T05_NumFornec = :P2 
Order By T07_Quitacao, T05_Fornecedor
-- params: P0=date:2024-01-01 P1=date:2024-12-31 P2=integer:2
-- rows: 0
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao|T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao

# Receivables and payables emitted in the period, settled or not (the deleted one never).
Select * From T06_AREC, T04_CLIE    
Where                               
T06_Exclusao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Emissao   >= :pData1        and 
T06_Emissao   <= :pData2            
Order By T06_Emissao, T04_Cliente   
-- params: pData1=date:2024-01-06 pData2=date:2024-12-31
-- rows: 2
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
3|2|NF200|<null>|01/10/2024|01/25/2024|80|5|85|85|01/26/2024|SERVICO|2|4|0|<null>|2|MERCADO BOM PRECO|<null>|<null>|<null>|Santos|SP|<null>|<null>|<null>|<null>|<null>|11222333000144|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|4|BAZAR DA ESQUINA|<null>|<null>|<null>|Niteroi|RJ|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T06_AREC, T04_CLIE    
Where                               
T06_Exclusao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Emissao   >= :pData1        and 
T06_Emissao   <= :pData2            
and T04_NumCliente = :P2 
Order By T06_Emissao, T04_Cliente   
-- params: pData1=date:2024-01-06 pData2=date:2024-12-31 P2=integer:4
-- rows: 1
T06_NumTitulo|T06_NumCliente|T06_Documento|T06_Parcela|T06_Emissao|T06_Vencimento|T06_Valor|T06_Juros|T06_Total|T06_ValorPago|T06_Quitacao|T06_Historico|T06_NumBanco|T06_NumPlano|T06_ORIGEMPARCIAL|T06_Exclusao|T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
4|4|NF300|<null>|02/01/2024|03/10/2024|45.25|<null>|<null>|0|<null>|SERVICO|0|4|0|<null>|4|BAZAR DA ESQUINA|<null>|<null>|<null>|Niteroi|RJ|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T07_APAG, T05_FORN    
Where                               
T07_Exclusao  is Null           and 
T07_ChequePre     = False       and 
T07_Transferencia = False       and 
T07_SaldoInicial  = False       and 
T07_NumFornec   = T05_NumFornec and 
T07_Emissao    >= :pData1       and 
T07_Emissao    <= :pData2           
Order By T07_Emissao, T05_Fornecedor
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 2
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
1|1|CONTA1|<null>|01/02/2024|01/10/2024|300|<null>|300|300|01/10/2024|LUZ|1|2|0|<null>|0|False|False|False|Saq|1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|0|<null>|MERCADORIA|0|3|0|<null>|0|False|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>

Select * From T07_APAG, T05_FORN    
Where                               
T07_Exclusao  is Null           and 
T07_ChequePre     = False       and 
T07_Transferencia = False       and 
T07_SaldoInicial  = False       and 
T07_NumFornec   = T05_NumFornec and 
T07_Emissao    >= :pData1       and 
T07_Emissao    <= :pData2           
and T05_NumFornec = :P2 
Order By T07_Emissao, T05_Fornecedor
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31 P2=integer:1
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao
1|1|CONTA1|<null>|01/02/2024|01/10/2024|300|<null>|300|300|01/10/2024|LUZ|1|2|0|<null>|0|False|False|False|Saq|1|LUZ E FORCA|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|33444555000166|111|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>
