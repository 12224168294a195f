# The monthly statement's queries: the chart of accounts with its kind by CASE, and the month's
# receipts and payments summed per account. (The balance before the month is in
# union_part_order.sql.failing.)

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
