# Statements of the report forms: the monthly statement's chart of accounts (kind by CASE) and its
# month sums per account, payables with what remains to pay, the account deletion guard, the charts
# per account and group, the client listing, the deleted entries, the chart listing and payables
# by account group. (The balance before the month and the half-year statement are in
# union_part_order.sql.failing.)

-- through: query
-- fixture: program_tables program_rows

Select T10_NumPlano as MEM_NumPlano , 
       T10_Plano    as MEM_Plano    , 
       T09_Grupo    as MEM_Grupo    , 
       0.00         as MEM_Realizado, 
 CASE                                 
  when T10_Tipo = 0 then 'Des'
  when T10_Tipo = 1 then 'Rec'
 END                as  MEM_Tipo      
From T10_Plan, T09_Grup    
Where 
T10_Exclusao is Null   and 
T10_NumGrupo = T09_NumGrupo
-- rows: 4
MEM_NumPlano|MEM_Plano|MEM_Grupo|MEM_Realizado|MEM_Tipo
1|RECEITAS DIVERSAS|GERAL|0|Rec
2|DESPESAS DIVERSAS|GERAL|0|Des
3|ALUGUEL|GERAL|0|Des
4|SERVICOS|VENDAS|0|Rec

Select Sum(T06_ValorPago) as vTotal, T06_NumPlano as MEM_NumPlano 
  From T06_AREC, T08_BANC 
Where 
T06_Quitacao  is not Null     and 
T06_Exclusao  is Null         and 
T06_NumBanco  = T08_NumBanco  and 
T06_Quitacao >= :pData1       and 
T06_Quitacao <= :pData2           
Group By 2 
-- params: pData1=date:2024-01-01 pData2=date:2024-01-31
-- rows: 2
vTotal|MEM_NumPlano
150.5|1
85|4

Select Sum(T07_ValorPago * -1)as vTotal, T07_NumPlano as MEM_NumPlano 
  From T07_APAG, T08_BANC 
Where 
T07_Transferencia = False     and 
T07_SaldoInicial  = False     and 
T07_Quitacao  is not Null     and 
T07_Exclusao  is Null         and 
T07_NumBanco  = T08_NumBanco  and 
T07_Quitacao >= :pData1       and 
T07_Quitacao <= :pData2           
and T07_NumBanco   = :pNumBanco 
Group By 2 
-- params: pData1=date:2024-01-01 pData2=date:2024-01-31 pNumBanco=integer:2
-- rows: 1
vTotal|MEM_NumPlano
-50|2

# Payables by due date with what remains to pay (columns named as the statement writes them), and
# the open ones of one supplier by emission date.
Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, 
       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , 
       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec,                              
      (T07_VALOR - T07_VALORPAGO) AS qValorRec 
From T07_APAG, T05_FORN 
Where                   
T07_Exclusao  is Null             and 
T07_NumFornec     = T05_NumFornec and 
T07_Transferencia = False         and 
T07_ChequePre     = False         and 
T07_SaldoInicial  = False             
and T07_Vencimento >= :P0 
and T07_Vencimento <= :P1 
Order by T07_Vencimento, T05_Fornecedor 
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 2
T07_NUMTITULO|T07_EMISSAO|T07_QUITACAO|T07_VENCIMENTO|T07_HISTORICO|T05_Fornecedor|T07_VALOR|T07_VALORPAGO|T07_DOCUMENTO|T07_PARCELA|T05_NumFornec|qValorRec
1|01/02/2024|01/10/2024|01/10/2024|LUZ|LUZ E FORCA|300|300|CONTA1|<null>|1|0
2|01/03/2024|<null>|01/12/2024|MERCADORIA|DISTRIBUIDORA ABC|1200|0|NF9|<null>|2|1200

Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, 
       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , 
       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec,                              
      (T07_VALOR - T07_VALORPAGO) AS qValorRec 
From T07_APAG, T05_FORN 
Where                   
T07_Exclusao  is Null             and 
T07_NumFornec     = T05_NumFornec and 
T07_Transferencia = False         and 
T07_ChequePre     = False         and 
T07_SaldoInicial  = False             
and T07_Quitacao is Null      
and T05_NumFornec = :P2 
and T07_Emissao    >= :P0 
and T07_Emissao    <= :P1 
Order by T07_Emissao, T05_Fornecedor    
-- params: P2=integer:2 P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 1
T07_NUMTITULO|T07_EMISSAO|T07_QUITACAO|T07_VENCIMENTO|T07_HISTORICO|T05_Fornecedor|T07_VALOR|T07_VALORPAGO|T07_DOCUMENTO|T07_PARCELA|T05_NumFornec|qValorRec
2|01/03/2024|<null>|01/12/2024|MERCADORIA|DISTRIBUIDORA ABC|1200|0|NF9|<null>|2|1200

# The deletion guard of an account: its live entries in either table (one parameter, twice).
Select T06_Valor as MEM_Valor 
From   T06_AREC               
Where                         
T06_Exclusao is Null      and 
T06_NumPlano = :pNumPlano     
UNION 
Select T07_Valor as MEM_Valor 
  From T07_APAG               
Where                         
T07_Exclusao  is Null     and 
T07_NumPlano = :pNumPlano     
-- params: pNumPlano=integer:4
-- rows: 2
MEM_Valor
80
45.25

Select T06_Valor as MEM_Valor 
From   T06_AREC               
Where                         
T06_Exclusao is Null      and 
T06_NumPlano = :pNumPlano     
UNION 
Select T07_Valor as MEM_Valor 
  From T07_APAG               
Where                         
T07_Exclusao  is Null     and 
T07_NumPlano = :pNumPlano     
-- params: pNumPlano=integer:3
-- rows: 1
MEM_Valor
1200

# The bar charts per account and per group: settled entries through an existing bank, grouped by
# the account's or the group's name.
Select Sum(T06_ValorPago) as MEM_Total , 
       T10_Plano          as MEM_Plano   
From T06_AREC, T10_PLAN, T08_BANC        
Where 
T06_Quitacao  is not Null     and 
T06_Exclusao  is Null         and 
T06_NumBanco  = T08_NumBanco  and 
T06_NumPlano  = T10_NumPlano  and 
T06_Quitacao >= :pData1       and 
T06_Quitacao <= :pData2           
Group By 2
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 2
MEM_Total|MEM_Plano
150.5|RECEITAS DIVERSAS
85|SERVICOS

Select Sum(T06_ValorPago) as MEM_Total , 
       T10_Plano          as MEM_Plano   
From T06_AREC, T10_PLAN, T08_BANC        
Where 
T06_Quitacao  is not Null     and 
T06_Exclusao  is Null         and 
T06_NumBanco  = T08_NumBanco  and 
T06_NumPlano  = T10_NumPlano  and 
T06_Quitacao >= :pData1       and 
T06_Quitacao <= :pData2           
and T10_NumGrupo   = :pNumGrupo 
Group By 2
-- params: pNumGrupo=integer:2 pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 1
MEM_Total|MEM_Plano
85|SERVICOS

Select Sum(T07_ValorPago) as MEM_Total , 
       T10_Plano          as MEM_Plano   
From T07_APAG, T10_PLAN, T08_BANC        
Where 
T07_Quitacao  is not Null     and 
T07_Exclusao  is Null         and 
T07_Transferencia = False     and 
T07_SaldoInicial  = False     and 
T07_NumBanco  = T08_NumBanco  and 
T07_NumPlano  = T10_NumPlano  and 
T07_Quitacao >= :pData1       and 
T07_Quitacao <= :pData2           
Group By 2
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 1
MEM_Total|MEM_Plano
350|DESPESAS DIVERSAS

Select Sum(T06_ValorPago) as MEM_Total ,    
       T09_Grupo          as MEM_Grupo      
From T06_AREC, T10_PLAN, T08_BANC, T09_GRUP 
Where 
T06_Quitacao  is not Null     and 
T06_Exclusao  is Null         and 
T06_NumBanco  = T08_NumBanco  and 
T06_NumPlano  = T10_NumPlano  and 
T10_NumGrupo  = T09_NumGrupo  and 
T06_Quitacao >= :pData1       and 
T06_Quitacao <= :pData2           
Group By 2
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 2
MEM_Total|MEM_Grupo
150.5|GERAL
85|VENDAS

# The client listing of the deactivated ones.
Select * From T04_CLIE      
Where T04_Exclusao is Null  
and T04_Desativado = True 
Order By T04_Cliente        
-- rows: 1
T04_NumCliente|T04_Cliente|T04_ENDERECO|T04_PONTOREFER|T04_BAIRRO|T04_CIDADE|T04_ESTADO|T04_CEP|T04_INTERNET|T04_SITE|T04_IDENTIDADE|T04_CPF|T04_CNPJ|T04_INSCRICAO|T04_Telefone1|T04_Telefone2|T04_FONECONTATO|T04_NOMECONTATO|T04_DATANASC|T04_DATACADASTRO|T04_ESCOLARIDADE|T04_NATURALIDADE|T04_SEXO|T04_SEXO2|T04_NOMEPAI|T04_NOMEMAE|T04_CONJUGE|T04_OBS1|T04_OBS2|T04_Desativado|T04_Exclusao
2|MERCADO BOM PRECO|<null>|<null>|<null>|Santos|SP|<null>|<null>|<null>|<null>|<null>|11222333000144|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|True|<null>

# Deleted open receivables by deletion date, with an outer join to a bank they never had.
Select T06_NUMTITULO AS MEM_NUMTITULO, 
       T06_VALOR     AS MEM_VALOR    , 
       T08_AGENCIA   AS MEM_AGENCIA  , 
       T08_BANCO     AS MEM_BANCO    , 
       T06_EXCLUSAO  AS MEM_DATA     , 
       T06_HISTORICO AS MEM_HISTORICO, 
       T06_DOCUMENTO AS MEM_DOCUMENTO, 
       T06_PARCELA   AS MEM_PARCELA  , 
       0             AS MEM_CHEQUE   , 
       T04_CLIENTE   AS MEM_CLIEFORN   
From T06_AREC                 
Left outer join T08_BANC on T06_NumBanco   = T08_NumBanco   
Left outer join T04_CLIE on T06_NumCliente = T04_NumCliente 
Where 
T06_Exclusao  is not Null and 
T06_Quitacao  is     Null and 
T06_Exclusao  >= :pData1  and 
T06_Exclusao  <= :pData2      
Order By 5                     
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 1
MEM_NUMTITULO|MEM_VALOR|MEM_AGENCIA|MEM_BANCO|MEM_DATA|MEM_HISTORICO|MEM_DOCUMENTO|MEM_PARCELA|MEM_CHEQUE|MEM_CLIEFORN
5|99|<null>|<null>|01/16/2024|<null>|NF400|<null>|0|ACOUGUE CENTRAL

# The chart-of-accounts listing of one kind, and payables by account group (four tables).
Select * From T09_GRUP, T10_PLAN 
Where 
T10_Exclusao  is Null        and 
T10_Desativado = False       and 
T10_NumGrupo   = T09_NumGrupo    
and T10_Tipo = :P0 
Order By T09_Grupo, T10_Tipo, T10_Plano 
-- params: P0=integer:1
-- rows: 2
T09_NumGrupo|T09_Grupo|T09_Desativado|T09_Exclusao|T10_NumPlano|T10_Plano|T10_NumGrupo|T10_Tipo|T10_Obs|T10_Desativado|T10_Exclusao
1|GERAL|False|<null>|1|RECEITAS DIVERSAS|1|1|Conta de receita padrão|False|<null>
2|VENDAS|False|<null>|4|SERVICOS|2|1|<null>|False|<null>

Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, 
       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , 
       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec, T10_PLANO     , 
       T07_NUMPLANO , (T07_VALOR - T07_VALORPAGO) AS qValorRec      , 
       T09_NUMGRUPO , T09_GRUPO     
From T07_APAG, T05_FORN, T10_PLAN, T09_GRUP 
Where 
T07_Exclusao  is Null           and 
T07_NumFornec   = T05_NumFornec and 
T07_NumPlano    = T10_NumPlano  and 
T10_NumGrupo    = T09_NumGrupo  and 
T07_Transferencia = False       and 
T07_ChequePre     = False       and 
T07_SaldoInicial  = False           
and T07_Emissao    >= :P0 
and T07_Emissao    <= :P1 
Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Emissao   
-- params: P0=date:2024-01-01 P1=date:2024-12-31
-- rows: 2
T07_NUMTITULO|T07_EMISSAO|T07_QUITACAO|T07_VENCIMENTO|T07_HISTORICO|T05_Fornecedor|T07_VALOR|T07_VALORPAGO|T07_DOCUMENTO|T07_PARCELA|T05_NumFornec|T10_PLANO|T07_NUMPLANO|qValorRec|T09_NUMGRUPO|T09_GRUPO
2|01/03/2024|<null>|01/12/2024|MERCADORIA|DISTRIBUIDORA ABC|1200|0|NF9|<null>|2|ALUGUEL|3|1200|1|GERAL
1|01/02/2024|01/10/2024|01/10/2024|LUZ|LUZ E FORCA|300|300|CONTA1|<null>|1|DESPESAS DIVERSAS|2|0|1|GERAL
