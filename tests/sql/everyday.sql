# Everyday statements over the accounts tables: lists, reports with joins and unions, grouped
# totals, inserts, updates, deletions and column additions; each parses. Parameters are "?".

Select T09_Grupo, T09_NumGrupo From T09_GRUP
Where
T09_Exclusao is Null
and T09_Desativado = False
Order By T09_Grupo
-- parse: kind=1 items=2 tables=1 where=1 orderby=1 orders=T09_Grupo

Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN
Where
T10_Exclusao  is Null  and
T10_Desativado = False and
T10_Tipo       = 1
Order By T10_Plano
-- parse: kind=1 items=3 where=1 orderby=1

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

Select * From T02_ACES
Where
T02_NumUsuario = ?
-- parse: kind=1 star=1 params=1

Select * From T01_Usua
Where
T01_Usuario = ? and
T01_Senha   = ?
-- parse: kind=1 star=1 params=2

Update T01_Usua
Set
T01_Senha      = ?
Where
T01_NumUsuario = ?
-- parse: kind=3 targets=T01_Senha where=1 params=2

Select * From T01_USUA   Where T01_NumUsuario = -1
-- parse: kind=1 star=1 where=1

Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA
Top 1
-- parse: kind=1 items=1 results=qUltimoNumero itemkinds=expr top=1

Select * From T01_USUA Where T01_Usuario like 'Jo%' Order By T01_Usuario
-- parse: kind=1 where=1 orderby=1

Delete From T02_ACES
Where
T02_NumUsuario = ?
-- parse: kind=4 tables=1 tablenames=T02_ACES where=1 params=1 stmttable=T02_ACES

Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso      )
Values
(?, ?, ? )
-- parse: kind=2 targets=T02_NumUsuario,T02_Acao,T02_Acesso values=?,?,? params=3 stmttable=T02_ACES

Update T03_CONF
Set
T03_Skin = ?
-- parse: kind=3 params=1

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

Alter Table T06_AREC
Add IF NOT EXISTS T06_ORIGEMPARCIAL INTEGER DEFAULT 0 ,
Add IF NOT EXISTS T06_VALORPAGO     FLOAT   DEFAULT 0
-- parse: kind=6 table=T06_AREC columns=2 col1=T06_ORIGEMPARCIAL col1.op=add col1.ifnotexists=1 col1.type=6/0 col1.default=0 col2=T06_VALORPAGO col2.type=7/0 col2.default=0

Update T06_AREC
Set
T06_ValorPago = T06_Total
Where
T06_Quitacao is Not Null
-- parse: kind=3 targets=T06_ValorPago values=T06_Total where=1

Alter Table T06_AREC
Add IF NOT EXISTS T06_PARCELA VARCHAR(10),
Add IF NOT EXISTS T06_EXCLUSAO DATE      ,
Add IF NOT EXISTS T06_NUMBANCO INTEGER DEFAULT 0,
Add IF NOT EXISTS T06_NUMPLANO INTEGER DEFAULT 1
-- parse: kind=6 columns=4 col1.type=1/0 col1.length=10 col2.type=2/0 col4.default=1

Alter Table T07_APAG
Add IF NOT EXISTS T07_ORIGEMPARCIAL INTEGER DEFAULT 0 ,
Add IF NOT EXISTS T07_VALORPAGO     FLOAT   DEFAULT 0
-- parse: kind=6 columns=2

Update T07_APAG
Set
T07_ValorPago = T07_Total
Where
T07_Quitacao is Not Null
-- parse: kind=3

Alter Table T07_APAG
Add IF NOT EXISTS T07_EXCLUSAO      DATE                 ,
Add IF NOT EXISTS T07_PARCELA       VARCHAR(10)          ,
Add IF NOT EXISTS T07_NUMBANCO      INTEGER DEFAULT 0    ,
Add IF NOT EXISTS T07_CHEQUE        INTEGER DEFAULT 0    ,
Add IF NOT EXISTS T07_CHEQUEPRE     BOOLEAN DEFAULT FALSE,
Add IF NOT EXISTS T07_TRANSFERENCIA BOOLEAN DEFAULT FALSE,
Add IF NOT EXISTS T07_SALDOINICIAL  BOOLEAN DEFAULT FALSE,
Add IF NOT EXISTS T07_OPERACAO      VARCHAR(03),
Add IF NOT EXISTS T07_NUMPLANO      INTEGER DEFAULT 2
-- parse: kind=6 columns=9 col5.type=4/0 col5.default=FALSE col8.length=3 col9.default=2

Alter Table T03_CONF
Add IF NOT EXISTS T03_EMITERECIBO BOOLEAN DEFAULT TRUE ,
Add IF NOT EXISTS T03_CNPJ        VARCHAR(40)          ,
Add IF NOT EXISTS T03_SKIN        SMALLINT DEFAULT 4   ,
Add IF NOT EXISTS T03_ARQFOTO     VARCHAR(60)          ,
Add IF NOT EXISTS T03_EXIGIRBANCO BOOLEAN DEFAULT TRUE
-- parse: kind=6 columns=5 col1.default=TRUE col3.type=5/0

Alter Table T03_CONF
Add IF NOT EXISTS T03_ULTREORDENA     DATE                  ,
Add IF NOT EXISTS T03_ATUALIZACLIENTE BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAFORNEC  BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAGRUPO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAPLANO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZABANCO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_PASTABACKUP     Varchar(100)          ,
Add IF NOT EXISTS T03_RELATORIO       Boolean DEFAULT TRUE
-- parse: kind=6 columns=8 col7.length=100 col8.default=TRUE

Alter Table T04_CLIE
Add IF NOT EXISTS T04_SEXO2 VARCHAR(01),
Add IF NOT EXISTS T04_SITE  VARCHAR(40)
-- parse: kind=6 columns=2 col1.length=1

Update T04_CLIE
Set
T04_SEXO2 = ?
Where
T04_SEXO  = 0
-- parse: kind=3 params=1

Alter Table T05_FORN
Add IF NOT EXISTS T05_PONTOREFER VARCHAR(40) ,
Add IF NOT EXISTS T05_SITE       VARCHAR(40) ,
Add IF NOT EXISTS T05_DESATIVADO BOOLEAN DEFAULT FALSE
-- parse: kind=6 columns=3

Alter Table T08_BANC
Add IF NOT EXISTS T08_DESATIVADO BOOLEAN DEFAULT FALSE
-- parse: kind=6 columns=1 col1=T08_DESATIVADO col1.default=FALSE

Update T03_Conf
Set
T03_Rodape      = ? , T03_MarSup      = ? , T03_EmiteRecibo = ? , T03_PastaBackup = ? , T03_Relatorio   = ? , T03_ArqFoto     = ?
-- parse: kind=3 params=6 where=0

Select * from T08_BANC
-- parse: kind=1 star=1

Delete From T06_AREC
Where
T06_Quitacao  <= ? and
(T06_NumBanco  = ? or T06_NumBanco  = 0)
-- parse: kind=4 params=2

Delete From T07_APAG
Where
(T07_SaldoInicial  = True or
 T07_Transferencia = True )  and
T07_ChequePre      = False   and
T07_Quitacao <= ?      and
(T07_NumBanco = ? or T07_NumBanco  = 0)
-- parse: kind=4 params=2

Insert into T07_APAG
( T07_Emissao   , T07_Valor    , T07_Total    , T07_ValorPago,
  T07_Vencimento, T07_Quitacao , T07_NumBanco , T07_Historico,
  T07_SaldoInicial )
Values
( ? , ? , ? , ? , ? , ? , ? , ? , True )
-- parse: kind=2 targets=T07_Emissao,T07_Valor,T07_Total,T07_ValorPago,T07_Vencimento,T07_Quitacao,T07_NumBanco,T07_Historico,T07_SaldoInicial params=8

Insert Into T06_AREC (T06_Vencimento, T06_Parcela, T06_Emissao, T06_NumCliente, T06_Valor, T06_Documento, T06_Historico, T06_Total, T06_NumPlano)
Values (?, ?, ?, ?, ?, ?, ?, ?, ?)
-- parse: kind=2 params=9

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

Update T06_AREC
Set
T06_Quitacao  = ? , T06_Total = ? , T06_ValorPago = ? ,
T06_NumBanco  = ?
Where
T06_NumTitulo = ?
-- parse: kind=3 params=5

Update T07_APAG
Set
T07_Quitacao  = ? , T07_Total = ? , T07_ValorPago = ? ,
T07_NumBanco  = ? , T07_Cheque= ?
Where
T07_NumTitulo = ?
-- parse: kind=3 targets=T07_Quitacao,T07_Total,T07_ValorPago,T07_NumBanco,T07_Cheque params=6

Update T03_CONF
Set
T03_Emitente = ? ,
T03_Cidade   = ? ,
T03_CNPJ     = ?
-- parse: kind=3 params=3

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

Select * From T06_AREC
Left Outer Join T04_CLIE on T06_NumCliente = T04_NumCliente
Left Outer Join T08_BANC on T06_NumBanco   = T08_NumBanco
Where
T06_Exclusao  is Null     and
T06_Quitacao  is not Null and
T06_Quitacao  >= ?      and
T06_Quitacao  <= ?
and T04_NumCliente = ?
Order By T06_Quitacao, T04_Cliente
-- parse: kind=1 tables=3 joins=left:T04_CLIE,left:T08_BANC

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
T06_Exclusao  >= ?  and
T06_Exclusao  <= ?
Order By 5
-- parse: kind=1 items=10 itemkinds=col,col,col,col,col,col,col,col,expr,col

Select  Sum(ABS(T06_Valor)) as Valor,                     Extract(Year  From T06_Vencimento)as Ano,         Extract(Month From T06_Vencimento)as Mes          From T06_AREC
Where
T06_Exclusao is Null    and
T06_Quitacao is Null    and
T06_Vencimento >= ?  and
T06_Vencimento <= ?
Group By Ano, Mes
-- parse: kind=1 items=3 calcs=sum,-,- results=Valor,Ano,Mes groupby=2 groups=Ano,Mes aggregates=1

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

Select Sum(T06_VALORPAGO)               as MEM_Valor   ,
       Extract(Year  From T06_Quitacao) as MEM_Ano     ,
       Extract(Month From T06_Quitacao) as MEM_Mes     ,
'Dep' as MEM_Operacao
From T06_AREC
Where
T06_Exclusao is Null    and
T06_NumBanco > 0        and
T06_Quitacao >= ? and
T06_Quitacao <= ?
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
T07_Quitacao     >= ? and
T07_Quitacao     <= ?
Group By 4 , 2 , 3
-- parse: kind=1 items=4 groups=4,2,3 parts=1 part1.groups=4,2,3 part1.calcs=sum,-,-,- params=4

Select Sum(T06_ValorPago) as MEM_Total ,
       T10_Plano          as MEM_Plano
From T06_AREC, T10_PLAN, T08_BANC
Where
T06_Quitacao  is not Null     and
T06_Exclusao  is Null         and
T06_NumBanco  = T08_NumBanco  and
T06_NumPlano  = T10_NumPlano  and
T06_Quitacao >= ?       and
T06_Quitacao <= ?
and T10_NumGrupo   = ?
Group By 2
-- parse: kind=1 tables=3 groups=2 params=3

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

Select * From T09_GRUP, T10_PLAN
Where
T10_Exclusao  is Null        and
T10_Desativado = False       and
T10_NumGrupo   = T09_NumGrupo
and T10_Tipo = ?
Order By T09_Grupo, T10_Tipo, T10_Plano
-- parse: kind=1 star=1 tables=2 orderby=3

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
-- parse: kind=1 items=5 results=MEM_NumPlano,MEM_Plano,MEM_Grupo,MEM_Realizado,MEM_Tipo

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
