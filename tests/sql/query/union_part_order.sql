# A UNION without ORDER BY whose parts join tables gives the rows of the first part before those
# of the second.
#
# The monthly statement's balance before the month: sums per entry, receipts then payments.

-- through: query
-- fixture: program_tables program_rows

Select Sum(T06_ValorPago) as vTotal, 
           T06_NumTitulo  as vNumTit 
  From T06_AREC, T08_BANC 
Where 
T06_Quitacao is not Null      and 
T06_Exclusao is Null          and 
T06_NumBanco  =  T08_NumBanco and 
T06_Quitacao <  :pData            
Group By 2 
UNION 
Select Sum(T07_ValorPago * -1) as vTotal, 
           T07_NumTitulo       as vNumTit 
  From T07_APAG, T08_BANC 
Where 
T07_Transferencia = False     and 
T07_SaldoInicial  = False     and 
T07_Quitacao is not Null      and 
T07_Exclusao is Null          and 
T07_Numbanco  =  T08_NumBanco and 
T07_Quitacao <  :pData            
Group By 2 
-- params: pData=date:2024-02-01
-- rows: 4
vTotal|vNumTit
150.5|1
85|3
-300|1
-50|5

# The half-year statement: every settled entry of the semester with its month and six zero
# month columns that the form fills locally.
Select T06_NumTitulo      as MEM_NumTitulo ,
       T06_ValorPago      as MEM_Total     ,
       T06_NumPlano       as MEM_NumPlano  ,
       T10_Plano          as MEM_Plano     ,
       0.00               as MEM_Mes1      ,
       0.00               as MEM_Mes2      ,
       0.00               as MEM_Mes3      ,
       0.00               as MEM_Mes4      ,
       0.00               as MEM_Mes5      ,
       0.00               as MEM_Mes6      ,
'Rec'as Mem_Tipo      ,
 Extract(Month From T06_Quitacao) as MEM_Mes
From T06_AREC, T08_BANC, T10_PLAN 
Where 
T06_NumBanco  = T08_NumBanco  and 
T06_NumPlano  = T10_NumPlano  and 
T06_Quitacao  is not Null     and 
T06_Exclusao  is Null         and 
T06_Quitacao >= :pData1       and 
T06_Quitacao <= :pData2           
UNION 
Select T07_NumTitulo              as MEM_NumTitulo ,
      (T07_ValorPago * -1)        as MEM_Total     ,
       T07_NumPlano               as MEM_NumPlano  ,
       T10_Plano                  as MEM_Plano     ,
       0.00                       as MEM_Mes1      ,
       0.00                       as MEM_Mes2      ,
       0.00                       as MEM_Mes3      ,
       0.00                       as MEM_Mes4      ,
       0.00                       as MEM_Mes5      ,
       0.00                       as MEM_Mes6      ,
'Des'as Mem_Tipo      ,
 Extract(Month From T07_Quitacao) as MEM_Mes        
From T07_APAG, T08_BANC, T10_PLAN 
Where 
T07_Transferencia = False     and 
T07_SaldoInicial  = False     and 
T07_Quitacao  is not Null     and 
T07_Exclusao  is Null         and 
T07_NumBanco  = T08_NumBanco  and 
T07_NumPlano  = T10_NumPlano  and 
T07_Quitacao >= :pData1       and 
T07_Quitacao <= :pData2           
-- params: pData1=date:2024-01-01 pData2=date:2024-06-30
-- rows: 4
MEM_NumTitulo|MEM_Total|MEM_NumPlano|MEM_Plano|MEM_Mes1|MEM_Mes2|MEM_Mes3|MEM_Mes4|MEM_Mes5|MEM_Mes6|Mem_Tipo|MEM_Mes
1|150.5|1|RECEITAS DIVERSAS|0|0|0|0|0|0|Rec|1
3|85|4|SERVICOS|0|0|0|0|0|0|Rec|1
1|-300|2|DESPESAS DIVERSAS|0|0|0|0|0|0|Des|1
5|-50|2|DESPESAS DIVERSAS|0|0|0|0|0|0|Des|1
