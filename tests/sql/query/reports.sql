# The report forms' statements: monthly sums by Extract grouped by aliases, the bank movement by
# year grouped by column numbers across a UNION, and the bank movement of a period with outer
# joins, a CASE, a "<>" that holds against an empty operation and an order by column number.

-- through: query
-- fixture: program_tables program_rows

# Open entries by due month of the year (the chart of payables against receivables).
Select  Sum(ABS(T06_Valor)) as Valor,                     Extract(Year  From T06_Vencimento)as Ano,         Extract(Month From T06_Vencimento)as Mes          From T06_AREC                             
Where 
T06_Exclusao is Null    and 
T06_Quitacao is Null    and 
T06_Vencimento >= :P00  and 
T06_Vencimento <= :P01      
Group By Ano, Mes 
-- params: P00=date:2024-01-01 P01=date:2024-12-31
-- rows: 2
Valor|Ano|Mes
150.5|2024|2
45.25|2024|3

# Payables without a supplier, cheques, transfers and opening balances never count.
Select  Sum(ABS(T07_Valor)) as Valor,                     Extract(Year  From T07_Vencimento)as Ano,         Extract(Month From T07_Vencimento)as Mes          From T07_APAG                             
Where 
T07_Exclusao is Null      and 
T07_Quitacao is Null      and 
T07_NumFornec     > 0     and 
T07_ChequePre     = False and 
T07_Transferencia = False and 
T07_SaldoInicial  = False and 
T07_Vencimento   >= :P00  and 
T07_Vencimento   <= :P01      
Group By Ano, Mes 
-- params: P00=date:2024-01-01 P01=date:2024-12-31
-- rows: 1
Valor|Ano|Mes
1200|2024|1

Select  Sum(ABS(T06_ValorPago)) as Valor,               Extract(Year  From T06_Quitacao)as Ano,         Extract(Month From T06_Quitacao)as Mes          From T06_AREC                           
Where 
T06_Exclusao is     Null and 
T06_Quitacao is not Null and 
T06_Quitacao >= :P00     and 
T06_Quitacao <= :P01         
Group By Ano, Mes 
-- params: P00=date:2024-01-01 P01=date:2024-12-31
-- rows: 1
Valor|Ano|Mes
235.5|2024|1

# The open payable is paid from the cash box by cheque, without an operation.
Update T07_APAG Set T07_Quitacao = :P0, T07_ValorPago = 1200, T07_NumBanco = 1, T07_Cheque = :P1 Where T07_NumTitulo = 2
-- params: P0=date:2024-02-01 P1=integer:202
-- affected: 1

# Deposits and withdrawals by month: each part grouped by its columns 4, 2, 3; the groups come in
# that order and the parts in theirs. The deposit stored among the payables counts as a withdrawal.
Select Sum(T06_VALORPAGO)               as MEM_Valor   , 
       Extract(Year  From T06_Quitacao) as MEM_Ano     , 
       Extract(Month From T06_Quitacao) as MEM_Mes     , 
'Dep' as MEM_Operacao  
From T06_AREC 
Where         
T06_Exclusao is Null    and 
T06_NumBanco > 0        and 
T06_Quitacao >= :pData1 and 
T06_Quitacao <= :pData2     
Group By 4 , 2 , 3              
 UNION 
Select Sum(T07_VALORPAGO)               as MEM_Valor   , 
       Extract(Year  From T07_Quitacao) as MEM_Ano     , 
       Extract(Month From T07_Quitacao) as MEM_Mes     , 
'Saq' as MEM_Operacao  
From T07_APAG 
Where         
T07_Exclusao is Null        and 
T07_NumBanco      > 0       and 
T07_SaldoInicial  = False   and 
T07_Transferencia = False   and 
T07_ChequePre     = False   and 
T07_Quitacao     >= :pData1 and 
T07_Quitacao     <= :pData2     
Group By 4 , 2 , 3              
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 3
MEM_Valor|MEM_Ano|MEM_Mes|MEM_Operacao
235.5|2024|1|Dep
350|2024|1|Saq
1200|2024|2|Saq

# The movement of the cash box in the period, with its post-dated cheques.
Select T06_NUMTITULO AS MEM_NUMTITULO, 
       T06_VALORPAGO AS MEM_VALOR    , 
       T08_AGENCIA   AS MEM_AGENCIA  , 
       T08_BANCO     AS MEM_BANCO    , 
       T06_QUITACAO  AS MEM_DATA     , 
       T06_HISTORICO AS MEM_HISTORICO, 
       T06_DOCUMENTO AS MEM_DOCUMENTO, 
       T06_PARCELA   AS MEM_PARCELA  , 
       0             AS MEM_CHEQUE   , 
       T04_CLIENTE   AS MEM_CLIEFORN   
From T06_AREC 
left outer join T08_BANC on T06_NumBanco   = T08_NumBanco   
left outer join T04_CLIE on T06_NumCliente = T04_NumCliente 
Where 
T08_Exclusao  is Null       and 
T06_Exclusao  is Null       and 
T06_Quitacao  >= :pData1    and 
T06_Quitacao  <= :pData2    and 
T06_NumBanco   = :pNumBanco     
 UNION 
Select T07_NUMTITULO   AS MEM_NUMTITULO, 
      (T07_VALOR * -1) AS MEM_VALOR    , 
       T08_AGENCIA     AS MEM_AGENCIA  , 
       T08_BANCO       AS MEM_BANCO    , 
       T07_VENCIMENTO  AS MEM_DATA     , 
       T07_HISTORICO   AS MEM_HISTORICO, 
       T07_DOCUMENTO   AS MEM_DOCUMENTO, 
       T07_PARCELA     AS MEM_PARCELA  , 
       T07_CHEQUE      AS MEM_CHEQUE   , 
       T05_FORNECEDOR  AS MEM_CLIEFORN   
From T07_APAG, T08_BANC, T05_FORN   
Where 
T07_SaldoInicial  = False       and 
T07_Transferencia = False       and 
T07_ChequePre     = True        and 
T08_Exclusao is Null            and 
T07_Exclusao is Null            and 
T07_NumBanco    = T08_NumBanco  and 
T07_NumFornec   = T05_NumFornec and 
T07_Vencimento >= :pData1       and 
T07_Vencimento <= :pData2       and 
T07_NumBanco    = :pNumBanco        
 UNION 
Select T07_NUMTITULO  AS MEM_NUMTITULO, 
       T07_VALORPAGO  AS MEM_VALOR    , 
       T08_AGENCIA    AS MEM_AGENCIA  , 
       T08_BANCO      AS MEM_BANCO    , 
       T07_QUITACAO   AS MEM_DATA     , 
       T07_HISTORICO  AS MEM_HISTORICO, 
       T07_DOCUMENTO  AS MEM_DOCUMENTO, 
       T07_PARCELA    AS MEM_PARCELA  , 
       T07_CHEQUE     AS MEM_CHEQUE   , 
 CASE 
  when T07_SaldoInicial  = True then 'Saldo Inicial'
  when T07_Transferencia = True then 'Transferência'
 END                  AS  MEM_CLIEFORN  
From T07_APAG, T08_BANC          
Where 
(T07_SaldoInicial  = True or     
 T07_Transferencia = True )  and 
T07_ChequePre     = False    and 
T08_Exclusao is Null         and 
T07_Exclusao is Null         and 
T07_NumBanco  = T08_NumBanco and 
T07_Quitacao >= :pData1      and 
T07_Quitacao <= :pData2      and 
T07_NumBanco  = :pNumBanco       
 UNION 
Select T07_NUMTITULO  AS MEM_NUMTITULO, 
       T07_VALORPAGO  AS MEM_VALOR    , 
       T08_AGENCIA    AS MEM_AGENCIA  , 
       T08_BANCO      AS MEM_BANCO    , 
       T07_QUITACAO   AS MEM_DATA     , 
       T07_HISTORICO  AS MEM_HISTORICO, 
       T07_DOCUMENTO  AS MEM_DOCUMENTO, 
       T07_PARCELA    AS MEM_PARCELA  , 
       T07_CHEQUE     AS MEM_CHEQUE   , 
       T05_FORNECEDOR AS MEM_CLIEFORN   
From T07_APAG 
left outer join T08_BANC on T07_NumBanco  = T08_NumBanco 
left outer join T05_FORN on T07_NumFornec = T05_NumFornec
Where 
T07_SaldoInicial  = False  and 
T07_Transferencia = False  and 
T07_ChequePre     = False  and 
T08_Exclusao is Null       and 
T07_Exclusao is Null       and 
T07_Operacao  = 'Dep' and 
T07_Quitacao >= :pData1    and 
T07_Quitacao <= :pData2    and 
T07_NumBanco  = :pNumBanco     
 UNION 
Select T07_NUMTITULO  AS MEM_NUMTITULO, 
      (T07_VALORPAGO * -1) AS MEM_VALOR,
       T08_AGENCIA    AS MEM_AGENCIA  , 
       T08_BANCO      AS MEM_BANCO    , 
       T07_QUITACAO   AS MEM_DATA     , 
       T07_HISTORICO  AS MEM_HISTORICO, 
       T07_DOCUMENTO  AS MEM_DOCUMENTO, 
       T07_PARCELA    AS MEM_PARCELA  , 
       T07_CHEQUE     AS MEM_CHEQUE   , 
       T05_FORNECEDOR AS MEM_CLIEFORN   
From T07_APAG 
left outer join T08_BANC on T07_NumBanco  = T08_NumBanco 
left outer join T05_FORN on T07_NumFornec = T05_NumFornec
Where 
T07_SaldoInicial  = False  and 
T07_Transferencia = False  and 
T07_ChequePre     = False  and 
T08_Exclusao is Null       and 
T07_Exclusao is Null       and 
T07_Operacao <> 'Dep' and 
T07_Quitacao >= :pData1    and 
T07_Quitacao <= :pData2    and 
T07_NumBanco  = :pNumBanco     
Order By 5 
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31 pNumBanco=integer:1
-- rows: 5
MEM_NUMTITULO|MEM_VALOR|MEM_AGENCIA|MEM_BANCO|MEM_DATA|MEM_HISTORICO|MEM_DOCUMENTO|MEM_PARCELA|MEM_CHEQUE|MEM_CLIEFORN
1|-300|0001|CAIXA|01/10/2024|LUZ|CONTA1|<null>|0|LUZ E FORCA
6|-70|0001|CAIXA|01/18/2024|TRANSFERENCIA|<null>|<null>|0|Transferência
1|150.5|0001|CAIXA|01/20/2024|VENDA PAES|NF100|1/2|0|PADARIA SAO JOSE
2|-1200|0001|CAIXA|02/01/2024|MERCADORIA|NF9|<null>|202|DISTRIBUIDORA ABC
4|-200|0001|CAIXA|02/05/2024|CHEQUE PRE|NF10|<null>|101|DISTRIBUIDORA ABC

# Cheque copies of the cash box by cheque number: every paid row with a cheque, with its
# supplier, bank and account through three outer joins (the post-dated cheque is not paid yet).
Select * From T07_APAG    
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec
Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco 
Left Outer Join T10_PLAN on T07_NumPlano  = T10_NumPlano 
Where 
T07_Exclusao is Null  and 
T07_Cheque    >  0    and 
T07_ValorPago >  0    and 
T07_NumBanco  = :P00  and 
T07_Cheque >= :P01    and 
T07_Cheque <= :P02        
Order By T07_Cheque       
-- params: P00=integer:1 P01=integer:100 P02=integer:300
-- rows: 1
T07_NumTitulo|T07_NumFornec|T07_Documento|T07_Parcela|T07_Emissao|T07_Vencimento|T07_Valor|T07_Juros|T07_Total|T07_ValorPago|T07_Quitacao|T07_Historico|T07_NumBanco|T07_NumPlano|T07_ORIGEMPARCIAL|T07_Exclusao|T07_Cheque|T07_ChequePre|T07_Transferencia|T07_SaldoInicial|T07_Operacao|T05_NumFornec|T05_Fornecedor|T05_ENDERECO|T05_PONTOREFER|T05_BAIRRO|T05_CIDADE|T05_ESTADO|T05_CEP|T05_INTERNET|T05_SITE|T05_CNPJ|T05_Inscricao|T05_Telefone1|T05_TELEFONE2|T05_FAX|T05_Contato|T05_DATACADASTRO|T05_OBS1|T05_OBS2|T05_Desativado|T05_Exclusao|T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Desativado|T08_Exclusao|T10_NumPlano|T10_Plano|T10_NumGrupo|T10_Tipo|T10_Obs|T10_Desativado|T10_Exclusao
2|2|NF9|<null>|01/03/2024|01/12/2024|1200|<null>|<null>|1200|02/01/2024|MERCADORIA|1|3|0|<null>|202|False|False|False|<null>|2|DISTRIBUIDORA ABC|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|False|<null>|1|CAIXA|0001|False|<null>|3|ALUGUEL|1|0|<null>|False|<null>

# Cash flow to be realised: open receivables and payables with their party, by due date and name
# (the cheque included, the payable paid above left out).
Select T06_NumTitulo  as MEM_NumTitulo , 
       T06_Vencimento as MEM_Vencimento, 
       T04_Cliente    as MEM_Nome      , 
       T06_Historico  as MEM_Historico , 
       T06_Valor      as MEM_Receita   , 
       0.00           as MEM_Despesa   , 
       T06_Valor      as MEM_ValNegativo 
  From T06_AREC, T04_CLIE           
Where 
T06_Exclusao  is Null           and 
T06_Quitacao  is Null           and 
T06_NumCliente = T04_NumCliente and 
T06_Vencimento >= :pData1       and 
T06_Vencimento <= :pData2           
 UNION 
Select T07_NumTitulo  as MEM_NumTitulo , 
       T07_Vencimento as MEM_Vencimento, 
       T05_Fornecedor as MEM_Nome      , 
       T07_Historico  as MEM_Historico , 
       0.00           as MEM_Receita   , 
       T07_Valor      as MEM_Despesa   , 
      (T07_Valor * -1)as MEM_ValNegativo 
  From T07_APAG, T05_FORN           
Where 
T07_Exclusao  is Null           and 
T07_Quitacao  is Null           and 
T07_Transferencia = False       and 
T07_NumFornec   = T05_NumFornec and 
T07_Vencimento >= :pData1       and 
T07_Vencimento <= :pData2           
Order By MEM_Vencimento, MEM_Nome   
-- params: pData1=date:2024-01-01 pData2=date:2024-12-31
-- rows: 3
MEM_NumTitulo|MEM_Vencimento|MEM_Nome|MEM_Historico|MEM_Receita|MEM_Despesa|MEM_ValNegativo
4|02/05/2024|DISTRIBUIDORA ABC|CHEQUE PRE|0|200|-200
2|02/20/2024|PADARIA SAO JOSE|VENDA PAES|150.5|0|150.5
4|03/10/2024|BAZAR DA ESQUINA|SERVICO|45.25|0|45.25
