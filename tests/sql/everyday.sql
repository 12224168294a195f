# Everyday statements over the accounts tables that no other case file runs: lists, reports with
# joins and unions, grouped totals and updates; each parses. Parameters are "?".

Update T03_CONF
Set
T03_AtualizaGrupo     = ?
-- parse: kind=3 targets=T03_AtualizaGrupo values=? params=1 where=0 stmttable=T03_CONF

Select (T06_NUMTITULO * -1) AS MEM_NUMTITULO,
       T06_VALORPAGO AS MEM_VALOR    ,
       T08_AGENCIA   AS MEM_AGENCIA  ,
       T08_BANCO     AS MEM_BANCO
   From T06_AREC, T08_BANC
Where
T08_Exclusao is Null        and
T06_Exclusao is Null        and
T06_NumBanco = T08_NumBanco and
T06_Quitacao <= ?
 UNION
Select T07_NUMTITULO AS MEM_NUMTITULO,
       (T07_VALOR * -1) AS MEM_VALOR ,
       T08_AGENCIA   AS MEM_AGENCIA  ,
       T08_BANCO     AS MEM_BANCO
  From T07_APAG, T08_BANC
Where
T07_SaldoInicial  = False   and
T07_Transferencia = False   and
T07_ChequePre     = True    and
T08_Exclusao is Null        and
T07_Exclusao is Null        and
T07_NumBanco = T08_NumBanco and
T07_Vencimento <= ?
 UNION
Select T07_NUMTITULO AS MEM_NUMTITULO,
       T07_VALORPAGO AS MEM_VALOR    ,
       T08_AGENCIA   AS MEM_AGENCIA  ,
       T08_BANCO     AS MEM_BANCO
  From T07_APAG, T08_BANC
Where
(T07_SaldoInicial  = True or
 T07_Transferencia = True ) and
T07_ChequePre     = False   and
T08_Exclusao is Null        and
T07_Exclusao is Null        and
T07_NumBanco = T08_NumBanco and
T07_Quitacao <= ?
 UNION
Select T07_NUMTITULO AS MEM_NUMTITULO,
       T07_VALORPAGO AS MEM_VALOR    ,
       T08_AGENCIA   AS MEM_AGENCIA  ,
       T08_BANCO     AS MEM_BANCO
  From T07_APAG, T08_BANC
Where
T07_SaldoInicial  = False   and
T07_Transferencia = False   and
T07_ChequePre     = False   and
T08_Exclusao is Null        and
T07_Exclusao is Null        and
T07_Operacao = 'Dep' and
T07_NumBanco = T08_NumBanco and
T07_Quitacao <= ?            and
T07_NumBanco = ?
 UNION
Select T07_NUMTITULO AS MEM_NUMTITULO,
       (T07_VALORPAGO * -1) AS MEM_VALOR ,
       T08_AGENCIA   AS MEM_AGENCIA  ,
       T08_BANCO     AS MEM_BANCO
  From T07_APAG, T08_BANC
Where
T07_SaldoInicial  = False   and
T07_Transferencia = False   and
T07_ChequePre     = False   and
T08_Exclusao is Null        and
T07_Exclusao is Null        and
T07_Operacao <> 'Dep' and
T07_NumBanco = T08_NumBanco and
T07_Quitacao <= ?
Order By T08_Banco
-- parse: kind=1 items=4 results=MEM_NUMTITULO,MEM_VALOR,MEM_AGENCIA,MEM_BANCO itemkinds=expr,col,col,col joined=1 parts=4 merges=union,union,union,union orderby=1 orders=T08_Banco part1.items=4 part4.orderby=0 params=6

Select * From T01_USUA   Where T01_NumUsuario = -1
-- parse: kind=1 star=1 where=1

Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA
Top 1
-- parse: kind=1 items=1 results=qUltimoNumero itemkinds=expr top=1

Select * From T01_USUA Where T01_Usuario like 'Jo%' Order By T01_Usuario
-- parse: kind=1 where=1 orderby=1

Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE
Where
T04_Exclusao is Null  and
T04_NumCliente <> ? and
( T04_Cliente   = ?
or T04_CPF  = ?
or T04_CNPJ = ?
 )
-- parse: kind=1 items=3 params=4

Select * From T04_CLIE Where T04_Exclusao is Null and T04_Cliente like '%Silva%' Order By T04_Cliente
-- parse: kind=1 star=1 orderby=1

Update T07_APAG
Set
T07_ValorPago = T07_Total
Where
T07_Quitacao is Not Null
-- parse: kind=3

Update T04_CLIE
Set
T04_SEXO2 = ?
Where
T04_SEXO  = 0
-- parse: kind=3 params=1

Select T06_Vencimento, T06_Valor  ,
       T06_Documento , T06_Parcela,
       T06_NumTitulo , T04_Cliente,
       T06_Historico
  From T06_AREC, T04_CLIE
Where
T06_Exclusao  is Null  and
T06_Quitacao  is Null  and
T06_NumCliente = T04_NumCliente
 and T04_Cliente like ?
-- parse: kind=1 items=7 tables=2 joined=1 params=1

Select * From T06_AREC, T04_Clie
Where
T06_Exclusao  is     Null and
T06_Quitacao  is not Null and
T06_NumCliente = T04_NumCliente
and T04_Cliente Like ?
Order By T06_Quitacao
-- parse: kind=1 star=1 tables=2 orderby=1

Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and T06_Quitacao is Null and T06_NumCliente = T04_NumCliente
-- parse: kind=1 items=2 fields=T06.*,T04_Cliente star=0 aliases=T06,T04

Select T07.*, T05_Fornecedor From T07_APAG T07, T05_FORN T05 Where T07_Exclusao is     Null and T07_Quitacao is not Null and T07_ChequePre  = False   and T07_NumFornec  = T05_NumFornec
-- parse: kind=1 items=2 aliases=T07,T05

Select * From T08_BANC   Where T08_Exclusao is Null and T08_NumBanco = -1
-- parse: kind=1

Select T06_Valor as MEM_Valor From T06_AREC Where T06_Exclusao is Null and T06_NumBanco = ?
UNION
Select T07_Valor as MEM_Valor From T07_APAG Where T07_Exclusao is Null and T07_SaldoInicial = False and T07_NumBanco = ?
-- parse: kind=1 parts=1 merges=union params=2

Select * From T07_APAG
Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec
Where
T07_Exclusao  is Null     and
T07_Quitacao  is Null     and
T07_Transferencia = False and
T07_SaldoInicial  = False and
T07_Vencimento   >= ?   and
T07_Vencimento   <= ?
and T07_ChequePre = False
and T05_NumFornec = ?
Order By T07_Vencimento, T05_Fornecedor
-- parse: kind=1 star=1 tables=2 joins=left:T05_FORN joined=1 orderby=2 params=3

Select T07_NUMTITULO  AS MEM_NUMTITULO,
       T07_VALOR      AS MEM_VALOR,
       T08_AGENCIA    AS MEM_AGENCIA  ,
       T08_BANCO      AS MEM_BANCO    ,
       T07_EXCLUSAO   AS MEM_DATA     ,
       T07_HISTORICO  AS MEM_HISTORICO,
       T07_DOCUMENTO  AS MEM_DOCUMENTO,
       T07_PARCELA    AS MEM_PARCELA  ,
       T07_CHEQUE     AS MEM_CHEQUE   ,
       T05_FORNECEDOR AS MEM_CLIEFORN
From T07_APAG
Left outer join T08_BANC on T07_NumBanco  = T08_NumBanco
Left outer join T05_FORN on T07_NumFornec = T05_NumFornec
Where
T07_SaldoInicial  = False and
T07_Transferencia = False and
T07_Exclusao is not Null  and
T07_Quitacao is     Null  and
T07_Exclusao >= ?   and
T07_Exclusao <= ?
Order By 5
-- parse: kind=1 items=10 tables=3 orderby=1 orders=5

Select  Sum(ABS(T07_ValorPago)) as Valor,               Extract(Year  From T07_Quitacao)as Ano,         Extract(Month From T07_Quitacao)as Mes          From T07_APAG
Where
T07_Exclusao is Null      and
T07_Quitacao is not Null  and
T07_NumFornec     > 0     and
T07_ChequePre     = False and
T07_Transferencia = False and
T07_SaldoInicial  = False and
T07_Quitacao     >= ?  and
T07_Quitacao     <= ?
Group By Ano, Mes
-- parse: kind=1 groupby=2

Select Sum(T07_ValorPago) as MEM_Total ,
       T09_Grupo          as MEM_Grupo
From T07_APAG, T10_PLAN, T08_BANC, T09_GRUP
Where
T07_Quitacao  is not Null     and
T07_Exclusao  is Null         and
T07_Transferencia = False     and
T07_SaldoInicial  = False     and
T07_NumBanco  = T08_NumBanco  and
T07_NumPlano  = T10_NumPlano  and
T10_NumGrupo  = T09_NumGrupo  and
T07_Quitacao >= ?       and
T07_Quitacao <= ?
Group By 2
-- parse: kind=1 tables=4 groups=2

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
T06_Quitacao  >= ?    and
T06_Quitacao  <= ?    and
T06_NumBanco   = ?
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
T07_Vencimento >= ?       and
T07_Vencimento <= ?       and
T07_NumBanco    = ?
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
  when T07_Transferencia = True then 'Transferencia'
 END                  AS  MEM_CLIEFORN
From T07_APAG, T08_BANC
Where
(T07_SaldoInicial  = True or
 T07_Transferencia = True )  and
T07_ChequePre     = False    and
T08_Exclusao is Null         and
T07_Exclusao is Null         and
T07_NumBanco  = T08_NumBanco and
T07_Quitacao >= ?      and
T07_Quitacao <= ?      and
T07_NumBanco  = ?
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
T07_Quitacao >= ?    and
T07_Quitacao <= ?    and
T07_NumBanco  = ?
Order By 5
-- parse: kind=1 items=10 parts=3 merges=union,union,union orderby=1 orders=5 part2.itemkinds=col,col,col,col,col,col,col,col,col,expr part3.joins=left:T08_BANC,left:T05_FORN params=12

Select T07_NUMTITULO   AS MEM_NUMTITULO,
       T07_VALOR       AS MEM_VALOR    ,
       T08_AGENCIA     AS MEM_AGENCIA  ,
       T08_BANCO       AS MEM_BANCO    ,
       T07_VENCIMENTO  AS MEM_DATA     ,
       T07_HISTORICO   AS MEM_HISTORICO,
       T07_DOCUMENTO   AS MEM_DOCUMENTO,
       T07_PARCELA     AS MEM_PARCELA  ,
       T07_CHEQUE      AS MEM_CHEQUE   ,
       T08_NUMBANCO    AS MEM_NUMBANCO ,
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
T07_Vencimento >= ?       and
T07_Vencimento <= ?
and T07_NumBanco = ?
Order By 10 , 5
-- parse: kind=1 items=11 orders=10,5

Select (T07_VALOR - T07_VALORPAGO) AS qValorRec, (T07_Valor * -1)as MEM_ValNegativo, 'Dep' as MEM_Operacao, 0.00 as MEM_Despesa, 0 AS MEM_CHEQUE From T07_APAG Where T07_Emissao >= '2024-01-01' and T07_Quitacao is not Null
-- parse: kind=1 items=5 results=qValorRec,MEM_ValNegativo,MEM_Operacao,MEM_Despesa,MEM_CHEQUE itemkinds=expr,expr,expr,expr,expr

Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = T08_NumBanco and T07_NumFornec = T05_NumFornec
-- parse: kind=1 items=3 aliases=T07,T05,T08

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
T06_Vencimento >= ?       and
T06_Vencimento <= ?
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
T07_ChequePre   = False       and
T07_NumFornec = T05_NumFornec and
T07_Vencimento >= ?       and
T07_Vencimento <= ?
Order By 2
-- parse: kind=1 items=7 parts=1 part1.results=MEM_NumTitulo,MEM_Vencimento,MEM_Nome,MEM_Historico,MEM_Receita,MEM_Despesa,MEM_ValNegativo orders=2 params=4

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
and T07_Quitacao is not Null
and T05_NumFornec = ?
and T07_Emissao    >= ?
and T07_Emissao    <= ?
Order by T07_Emissao, T05_Fornecedor
-- parse: kind=1 items=12 orders=T07_Emissao,T05_Fornecedor params=3

Select Sum(T06_ValorPago) as vTotal,
           T06_NumTitulo  as vNumTit
  From T06_AREC, T08_BANC
Where
T06_Quitacao is not Null      and
T06_Exclusao is Null          and
T06_NumBanco  =  T08_NumBanco and
T06_Quitacao <  ?
and T06_NumBanco  = ?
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
T07_Quitacao <  ?
and T07_NumBanco  = ?
Group By 2
-- parse: kind=1 parts=1 groups=2 part1.groups=2 calcs=sum,- part1.calcs=sum,- part1.itemkinds=expr,col params=4

Select Sum(T07_ValorPago * -1)as vTotal, T07_NumPlano as MEM_NumPlano
  From T07_APAG, T08_BANC
Where
T07_Transferencia = False     and
T07_SaldoInicial  = False     and
T07_Quitacao  is not Null     and
T07_NumBanco  = T08_NumBanco
Group By 2
-- parse: kind=1 results=vTotal,MEM_NumPlano groups=2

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
T06_Quitacao >= ?       and
T06_Quitacao <= ?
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
T07_Quitacao >= ?       and
T07_Quitacao <= ?
and T07_NumBanco  = ?
-- parse: kind=1 items=12 parts=1 part1.items=12 params=5
