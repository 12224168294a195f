# SELECT over tables of the program's shape (the ledger fixture): clients T04_CLIE,
# receivables T06_AREC, payables T07_APAG, banks T08_BANC and the chart of accounts T10_PLAN.

-- fixture: ledger

# Single-table WHERE; a result over one table keeps the source rows' order by record ID.
SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP'
-- rows: 2
T04_NumCliente|T04_Cliente
1|PADARIA SAO JOSE
3|ACOUGUE CENTRAL

SELECT * FROM t08_banc
-- rows: 4
T08_NumBanco|T08_Banco
1|CAIXA
2|BANCO DO BRASIL
3|ITAU
4|SANTANDER

SELECT T06_Documento FROM T06_AREC WHERE (T06_Valor >= 80 AND NOT T06_NumCliente = 2) OR T06_Documento LIKE '%5'
-- rows: 3
T06_Documento
NF100
NF102
NF105

SELECT T06_Documento FROM T06_AREC WHERE T06_Vencimento BETWEEN 20260110 AND 20260120 AND T06_NumBanco IN (1, 3)
-- rows: 2
T06_Documento
NF103
NF104

# Equality on an indexed column (a key range) and on a column without index give the same rows.
SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente = 2
-- rows: 2
T06_Documento
NF101
NF104

SELECT T06_Documento FROM T06_AREC WHERE T06_NumBanco = 2
-- rows: 2
T06_Documento
NF101
NF105

# NULL is a value of its own here: it differs from 'SP' and equals NULL. A false constant
# condition reads nothing.
SELECT T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO <> 'SP'
-- rows: 3
T04_NumCliente
2
4
5

SELECT T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = NULL
-- rows: 1
T04_NumCliente
5

SELECT T04_NumCliente FROM T04_CLIE WHERE 1 = 2
-- rows: 0
T04_NumCliente

# Comma joins with WHERE equalities become inner joins; the title without client (9) drops out.
SELECT T06_NumTitulo, T04_Cliente FROM T06_AREC, T04_CLIE WHERE T06_NumCliente = T04_NumCliente
-- rows: 5
T06_NumTitulo|T04_Cliente
1|PADARIA SAO JOSE
2|MERCADO BOM PRECO
3|PADARIA SAO JOSE
4|ACOUGUE CENTRAL
5|MERCADO BOM PRECO

SELECT r.T06_Documento, c.T04_Cliente, b.T08_Banco, p.T10_Descricao FROM T06_AREC r, T04_CLIE c, T08_BANC b, T10_PLAN p WHERE c.T04_NumCliente = r.T06_NumCliente AND b.T08_NumBanco = r.T06_NumBanco AND p.T10_Conta = r.T06_Conta AND c.T04_ESTADO = 'SP' ORDER BY r.T06_Documento
-- rows: 2
T06_Documento|T04_Cliente|T08_Banco|T10_Descricao
NF100|PADARIA SAO JOSE|CAIXA|VENDAS
NF103|ACOUGUE CENTRAL|CAIXA|VENDAS

# A comparison of two tables that is not an equality joins them too.
SELECT a.T07_NumTitulo, b.T07_NumTitulo FROM T07_APAG a, T07_APAG b WHERE a.T07_Valor < b.T07_Valor AND a.T07_Fornecedor = b.T07_Fornecedor
-- rows: 1
T07_NumTitulo|T07_NumTitulo_1
3|2

# LEFT OUTER JOIN chains: unmatched rows come once with NULL columns.
SELECT T06_NumTitulo, T04_Cliente, T08_Banco FROM T06_AREC LEFT OUTER JOIN T04_CLIE ON T06_NumCliente = T04_NumCliente LEFT OUTER JOIN T08_BANC ON T06_NumBanco = T08_NumBanco
-- rows: 6
T06_NumTitulo|T04_Cliente|T08_Banco
1|PADARIA SAO JOSE|CAIXA
2|MERCADO BOM PRECO|BANCO DO BRASIL
3|PADARIA SAO JOSE|<null>
4|ACOUGUE CENTRAL|CAIXA
5|MERCADO BOM PRECO|ITAU
6|<null>|BANCO DO BRASIL

# A condition on the outer table alone inside ON limits the matches, not the rows.
SELECT T04_NumCliente, T06_Documento FROM T04_CLIE LEFT OUTER JOIN T06_AREC ON T04_NumCliente = T06_NumCliente AND T06_Valor > 100
-- rows: 6
T04_NumCliente|T06_Documento
1|NF100
1|NF102
2|<null>
3|<null>
4|<null>
5|<null>

# A WHERE condition on the outer side applies after the join: the NULL rows are kept or dropped by it.
SELECT T04_NumCliente FROM T04_CLIE LEFT OUTER JOIN T06_AREC ON T04_NumCliente = T06_NumCliente WHERE T06_Documento IS NULL
-- rows: 2
T04_NumCliente
4
5

SELECT c.T04_Cliente, p.T10_Descricao FROM T04_CLIE c LEFT OUTER JOIN T06_AREC r ON c.T04_NumCliente = r.T06_NumCliente LEFT OUTER JOIN T10_PLAN p ON r.T06_Conta = p.T10_Conta WHERE c.T04_NumCliente >= 2 ORDER BY c.T04_Cliente, p.T10_Descricao
-- rows: 5
T04_Cliente|T10_Descricao
ACOUGUE CENTRAL|VENDAS
BAZAR DA ESQUINA|<null>
FARMACIA POPULAR|<null>
MERCADO BOM PRECO|<null>
MERCADO BOM PRECO|VENDAS

# RIGHT OUTER JOIN: every bank, the one without receivables with NULLs.
SELECT T08_Banco, T06_NumTitulo FROM T06_AREC RIGHT OUTER JOIN T08_BANC ON T06_NumBanco = T08_NumBanco
-- rows: 6
T08_Banco|T06_NumTitulo
CAIXA|1
CAIXA|4
BANCO DO BRASIL|2
BANCO DO BRASIL|6
ITAU|5
SANTANDER|<null>

# ORDER BY served by an index of the table (the primary key) and by none (a float column);
# ties keep the order in which rows were read.
SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE ORDER BY T04_NumCliente DESC
-- rows: 5
T04_NumCliente|T04_Cliente
5|BAZAR DA ESQUINA
4|FARMACIA POPULAR
3|ACOUGUE CENTRAL
2|MERCADO BOM PRECO
1|PADARIA SAO JOSE

SELECT T06_Documento, T06_Valor FROM T06_AREC ORDER BY T06_Valor DESC
-- rows: 6
T06_Documento|T06_Valor
NF102|200
NF100|150.5
NF101|80
NF104|80
NF103|45.25
NF105|10

SELECT T06_Documento, T06_Valor AS v FROM T06_AREC ORDER BY v, 1 DESC
-- rows: 6
T06_Documento|v
NF105|10
NF103|45.25
NF104|80
NF101|80
NF100|150.5
NF102|200

SELECT T04_CIDADE FROM T04_CLIE ORDER BY T04_CIDADE NOCASE
-- rows: 5
T04_CIDADE
<null>
Belo Horizonte
Campinas
Campinas
Niteroi

# TOP: the first rows read, or the first rows in ORDER BY order.
SELECT T06_Documento FROM T06_AREC TOP 3
-- rows: 3
T06_Documento
NF100
NF101
NF102

SELECT T06_Documento, T06_Valor FROM T06_AREC ORDER BY T06_Valor TOP 2
-- rows: 2
T06_Documento|T06_Valor
NF105|10
NF103|45.25

SELECT T06_Documento, T06_Valor FROM T06_AREC ORDER BY T06_Valor DESC TOP 3
-- rows: 3
T06_Documento|T06_Valor
NF102|200
NF100|150.5
NF101|80

# DISTINCT: duplicates by stored value, NULLs equal to each other.
SELECT DISTINCT T06_Valor FROM T06_AREC
-- rows: 5
T06_Valor
150.5
80
200
45.25
10

SELECT DISTINCT T04_CIDADE, T04_ESTADO FROM T04_CLIE ORDER BY T04_CIDADE
-- rows: 4
T04_CIDADE|T04_ESTADO
<null>|<null>
Belo Horizonte|MG
Campinas|SP
Niteroi|RJ

SELECT DISTINCT T07_Fornecedor FROM T07_APAG ORDER BY T07_Fornecedor TOP 1
-- rows: 1
T07_Fornecedor
DISTRIBUIDORA ABC

# IN and NOT IN sub-queries.
SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente IN (SELECT T06_NumCliente FROM T06_AREC WHERE T06_Valor > 100)
-- rows: 1
T04_Cliente
PADARIA SAO JOSE

SELECT T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente NOT IN (SELECT T06_NumCliente FROM T06_AREC)
-- rows: 2
T04_NumCliente
4
5

# A sub-query of a bare column that an index orders reads its table's cursor; an expression column
# makes it a table of its own; both give the same rows.
SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente NOT IN (SELECT T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = 'SP') ORDER BY T06_Documento
-- rows: 3
T06_Documento
NF101
NF104
NF105

SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente NOT IN (SELECT T04_NumCliente + 0 FROM T04_CLIE WHERE T04_ESTADO = 'SP') ORDER BY T06_Documento
-- rows: 3
T06_Documento
NF101
NF104
NF105

SELECT T04_Cliente FROM T04_CLIE WHERE T04_Cliente IN (SELECT T04_Cliente FROM T04_CLIE WHERE T04_CIDADE = 'Campinas') ORDER BY T04_Cliente DESC
-- rows: 2
T04_Cliente
PADARIA SAO JOSE
ACOUGUE CENTRAL

SELECT T04_Cliente FROM T04_CLIE WHERE T04_Cliente IN (SELECT T04_Cliente || '' FROM T04_CLIE WHERE T04_CIDADE = 'Campinas') ORDER BY T04_Cliente DESC
-- rows: 2
T04_Cliente
PADARIA SAO JOSE
ACOUGUE CENTRAL

SELECT T08_Banco FROM T08_BANC WHERE T08_NumBanco IN (SELECT T07_NumBanco FROM T07_APAG) OR T08_NumBanco = 4
-- rows: 3
T08_Banco
CAIXA
BANCO DO BRASIL
SANTANDER

# The outer side is converted to the sub-query column's type; texts compare exactly; the probe may
# come from a joined table.
SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente + 0.0 IN (SELECT T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = 'SP') ORDER BY T06_Documento
-- rows: 3
T06_Documento
NF100
NF102
NF103

SELECT T04_Cliente FROM T04_CLIE WHERE T04_CIDADE IN (SELECT T04_CIDADE FROM T04_CLIE WHERE T04_ESTADO = 'SP') ORDER BY T04_Cliente
-- rows: 2
T04_Cliente
ACOUGUE CENTRAL
PADARIA SAO JOSE

# Two NULLs are equal, so a NULL probe finds the NULL of the sub-query.
SELECT T04_Cliente FROM T04_CLIE WHERE UPPER(T04_CIDADE) IN (SELECT T04_CIDADE FROM T04_CLIE)
-- rows: 1
T04_Cliente
BAZAR DA ESQUINA

SELECT r.T06_Documento FROM T04_CLIE c, T06_AREC r WHERE c.T04_NumCliente = r.T06_NumCliente AND r.T06_NumBanco NOT IN (SELECT T08_NumBanco FROM T08_BANC WHERE T08_Banco LIKE 'B%' OR T08_Banco = 'ITAU') ORDER BY r.T06_Documento
-- rows: 3
T06_Documento
NF100
NF102
NF103

# Result column names: duplicates get "_1", "_2"; expressions are "Expression"; RecordID and
# RecordHash are taken; names keep their last 60 characters.
SELECT T04_NumCliente, T04_NumCliente, 'x', T04_NumCliente + 1, T04_Cliente AS RecordID, T04_ESTADO AS recordhash FROM T04_CLIE WHERE T04_NumCliente = 2
-- rows: 1
T04_NumCliente|T04_NumCliente_1|Expression|Expression_1|RecordID_1|recordhash_1
2|2|x|3|MERCADO BOM PRECO|MG

# Names differing only in case are the same name; a suffix already taken by an earlier column is
# passed over, and a name given with a suffix gets one of its own.
SELECT T04_NumCliente AS N_1, T04_NumCliente AS n, T04_NumCliente AS N, T04_ESTADO AS "recordid", T04_ESTADO AS "n_2" FROM T04_CLIE WHERE T04_NumCliente = 2
-- rows: 1
N_1|n|N_2|recordid_1|n_2_1
2|2|2|MG|MG

SELECT a.*, b.* FROM T08_BANC a, T08_BANC b WHERE a.T08_NumBanco = b.T08_NumBanco AND a.T08_NumBanco = 3
-- rows: 1
T08_NumBanco|T08_Banco|T08_NumBanco_1|T08_Banco_1
3|ITAU|3|ITAU

SELECT T08_Banco AS x, T08_NumBanco AS x, T08_Banco AS x_1 FROM T08_BANC WHERE T08_NumBanco = 1
-- rows: 1
x|x_1|x_1_1
CAIXA|1|CAIXA

SELECT 1 AS abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz FROM T08_BANC WHERE T08_NumBanco = 1
-- rows: 1
stuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz
1

# An empty string constant is a 512-character column; longer strings are cut to it.
SELECT '' AS e, T08_Banco || '!' AS b FROM T08_BANC WHERE T08_NumBanco = 3
-- rows: 1
e|b
<null>|ITAU!

# SELECT INTO creates the table in the statement's database and fills it.
SELECT T04_NumCliente, T04_Cliente INTO SP_CLIENTES FROM T04_CLIE WHERE T04_ESTADO = 'SP'
-- rows: 2
T04_NumCliente|T04_Cliente
1|PADARIA SAO JOSE
3|ACOUGUE CENTRAL

SELECT * FROM SP_CLIENTES ORDER BY T04_Cliente
-- rows: 2
T04_NumCliente|T04_Cliente
3|ACOUGUE CENTRAL
1|PADARIA SAO JOSE

# A SELECT never overwrites one of its own source tables.
SELECT * INTO T06_AREC FROM T06_AREC
-- error: SQL execution error - The INTO table T06_AREC is a source table of the statement and cannot be overwritten

SELECT r.T06_Documento INTO t04_clie FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = c.T04_NumCliente
-- error: SQL execution error - The INTO table t04_clie is a source table of the statement and cannot be overwritten

SELECT @@IDENTITY
-- rows: 1
Identity
0

# Preparation errors.
SELECT T04_Cliente FROM T04_CLIE_X
-- error: 11010: KORVEL Engine Error # 11010 Table or backup file 'T04_CLIE_X' does not exist

SELECT T04_Nome FROM T04_CLIE
-- error: SQL parsing error - Expected column name but instead found T04_Nome in SELECT SQL statement at line 1, column 8

SELECT x.T04_Cliente FROM T04_CLIE c
-- error: SQL parsing error - Expected column name but instead found x.T04_Cliente in SELECT SQL statement at line 1, column 8

SELECT T04_Cliente FROM T04_CLIE WHERE T04_Nome = 1
-- error: SQL parsing error - Expected column name but instead found T04_Nome in SELECT SQL statement at line 1, column 40

SELECT NULL FROM T04_CLIE
-- error: SQL parsing error - Invalid column expression in SELECT SQL statement at line 1, column 8

SELECT x.* FROM T04_CLIE
-- error: SQL parsing error - Expected column name but instead found x.* in SELECT SQL statement at line 1, column 8

SELECT T04_Cliente, COUNT(*) FROM T04_CLIE
-- error: SQL parsing error - Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement at line 1, column 21

# Expressions over aggregates alone make one row without GROUP BY; a column inside an aggregate is
# the aggregate's. Refused only beside a column outside every aggregate, at the first aggregate.
SELECT COUNT(*) * 2 FROM T04_CLIE
-- rows: 1
Expression
10

SELECT MAX(T06_Valor) - MIN(T06_Valor), COUNT(*), AVG(T06_Valor) * 2 AS d FROM T06_AREC WHERE T06_NumCliente <> 9
-- rows: 1
Expression|Count Of *|d
154.75|5|222.3

SELECT SUM(T06_Valor) + 1 FROM T06_AREC WHERE 1 = 0
-- rows: 1
Expression
<null>

SELECT T04_Cliente, COUNT(*) * 2 FROM T04_CLIE
-- error: SQL parsing error - Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement at line 1, column 21

SELECT MAX(T04_NumCliente) + 1,
  T04_Cliente FROM T04_CLIE
-- error: SQL parsing error - Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement at line 1, column 8

SELECT COUNT(*) FROM T04_CLIE HAVING COUNT(*) > 1
-- error: SQL parsing error - A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement at line 1, column 49

SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente IN (SELECT T06_NumCliente, T06_Valor FROM T06_AREC)
-- error: SQL parsing error - The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement at line 1, column 82

SELECT T04_Cliente FROM T04_CLIE ORDER BY 2
-- error: SQL parsing error - Expected column number but instead found 2 in SELECT SQL statement at line 1, column 43

SELECT T04_Cliente FROM T04_CLIE ORDER BY T04_CIDADE
-- error: SQL parsing error - Expected column name but instead found T04_CIDADE in SELECT SQL statement at line 1, column 43

SELECT T04_Cliente FROM T04_CLIE c INNER JOIN T06_AREC r ON 1 = 1
-- error: SQL parsing error - JOIN clause expression for table r is invalid in SELECT SQL statement at line 1, column 65

SELECT T04_Cliente FROM T04_CLIE c INNER JOIN T06_AREC r ON r.T06_NumBanco = b.T08_NumBanco INNER JOIN T08_BANC b ON b.T08_NumBanco = c.T04_NumCliente
-- error: SQL parsing error - Table correlation name b in JOIN clause expression is invalid in SELECT SQL statement at line 1, column 78

SELECT *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, *, * FROM T06_AREC
-- error: SQL parsing error - Maximum number of columns (1024) exceeded in SELECT SQL statement at line 1, column 446

# Memo columns: copied whole into the result, read whole by conditions and expressions (a NULL
# text takes part in a concatenation as the empty text).
SELECT T07_NumTitulo, T07_Obs FROM T07_APAG
-- rows: 3
T07_NumTitulo|T07_Obs
1|conta de janeiro
2|<null>
3|<700 bytes>

SELECT T07_NumTitulo, T07_Obs || '!' AS o FROM T07_APAG WHERE T07_Obs LIKE '%janeiro%' OR T07_Obs IS NULL
-- rows: 2
T07_NumTitulo|o
1|conta de janeiro!
2|!

# RIGHT OUTER JOIN after an inner join: the joins are turned around so that the banks drive.
SELECT b.T08_Banco, r.T06_NumTitulo, c.T04_Cliente FROM T04_CLIE c INNER JOIN T06_AREC r ON c.T04_NumCliente = r.T06_NumCliente RIGHT OUTER JOIN T08_BANC b ON r.T06_NumBanco = b.T08_NumBanco
-- rows: 5
T08_Banco|T06_NumTitulo|T04_Cliente
CAIXA|1|PADARIA SAO JOSE
CAIXA|4|ACOUGUE CENTRAL
BANCO DO BRASIL|2|MERCADO BOM PRECO
ITAU|5|MERCADO BOM PRECO
SANTANDER|<null>|<null>

# Join ordering: the smaller clients table drives when the receivables are reached through their
# client index just as well; rows come in the order they were produced. NOJOINOPTIMIZE keeps the
# declared order.
SELECT T06_Documento, T04_Cliente FROM T06_AREC, T04_CLIE WHERE T06_NumCliente = T04_NumCliente
-- rows: 5
T06_Documento|T04_Cliente
NF100|PADARIA SAO JOSE
NF102|PADARIA SAO JOSE
NF101|MERCADO BOM PRECO
NF104|MERCADO BOM PRECO
NF103|ACOUGUE CENTRAL

SELECT T06_Documento, T04_Cliente FROM T06_AREC, T04_CLIE WHERE T06_NumCliente = T04_NumCliente NOJOINOPTIMIZE
-- rows: 5
T06_Documento|T04_Cliente
NF100|PADARIA SAO JOSE
NF101|MERCADO BOM PRECO
NF102|PADARIA SAO JOSE
NF103|ACOUGUE CENTRAL
NF104|MERCADO BOM PRECO

# The banks are fewer, but the receivables have no index on their bank: the order stays.
SELECT T06_Documento, T08_Banco FROM T06_AREC, T08_BANC WHERE T06_NumBanco = T08_NumBanco
-- rows: 5
T06_Documento|T08_Banco
NF100|CAIXA
NF101|BANCO DO BRASIL
NF103|CAIXA
NF104|ITAU
NF105|BANCO DO BRASIL

# TOP over an ORDER BY an index serves (the client index of the receivables, descending the primary
# key of the clients) reads in index order and stops after TOP rows.
SELECT T06_NumCliente, T06_Documento FROM T06_AREC ORDER BY T06_NumCliente TOP 3
-- rows: 3
T06_NumCliente|T06_Documento
1|NF100
1|NF102
2|NF101

SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO <> 'RJ' ORDER BY T04_NumCliente DESC TOP 2
-- rows: 2
T04_NumCliente|T04_Cliente
5|BAZAR DA ESQUINA
3|ACOUGUE CENTRAL

SELECT c.T04_NumCliente, r.T06_Documento FROM T04_CLIE c, T06_AREC r WHERE c.T04_NumCliente = r.T06_NumCliente ORDER BY c.T04_NumCliente DESC TOP 3
-- rows: 3
T04_NumCliente|T06_Documento
3|NF103
2|NF101
2|NF104

# TEXTSEARCH in WHERE reaches the table's cursor (here without a text index: decided per value).
SELECT T04_NumCliente FROM T04_CLIE WHERE TEXTSEARCH('PADARIA' IN T04_Cliente)
-- rows: 1
T04_NumCliente
1

# WHERE equalities that chain the tables in another order than FROM: the tree is turned so that
# every join condition can be evaluated when its target is read.
SELECT b.T08_Banco, r.T06_Documento, c.T04_Cliente FROM T04_CLIE c, T08_BANC b, T06_AREC r WHERE b.T08_NumBanco = r.T06_NumBanco AND c.T04_NumCliente = r.T06_NumCliente ORDER BY r.T06_Documento
-- rows: 4
T08_Banco|T06_Documento|T04_Cliente
CAIXA|NF100|PADARIA SAO JOSE
BANCO DO BRASIL|NF101|MERCADO BOM PRECO
CAIXA|NF103|ACOUGUE CENTRAL
ITAU|NF104|MERCADO BOM PRECO

# A comparison of two tables already linked through a third is checked on each joined row.
SELECT T04_Cliente FROM T04_CLIE c INNER JOIN T06_AREC r ON c.T04_NumCliente = r.T06_NumCliente INNER JOIN T08_BANC b ON b.T08_NumBanco = r.T06_NumBanco WHERE c.T04_NumCliente = b.T08_NumBanco
-- rows: 2
T04_Cliente
PADARIA SAO JOSE
MERCADO BOM PRECO

# More preparation errors: a correlation name on a star, BLOB columns in ORDER BY and DISTINCT.
SELECT T04_CLIE.* AS x FROM T04_CLIE
-- error: SQL parsing error - Invalid use of column correlation name x in SELECT SQL statement at line 1, column 22

SELECT T07_Obs FROM T07_APAG ORDER BY T07_Obs
-- error: SQL parsing error - Invalid ORDER BY BLOB column name in SELECT SQL statement at line 1, column 39

SELECT T07_Obs FROM T07_APAG ORDER BY 1
-- error: SQL parsing error - Invalid ORDER BY BLOB column number in SELECT SQL statement at line 1, column 39

SELECT DISTINCT T07_NumTitulo, T07_Obs FROM T07_APAG
-- error: SQL parsing error - Invalid DISTINCT BLOB column in SELECT SQL statement at line 1, column 32

# A LIST is a memo whatever it lists: ordering by it is refused at the ORDER BY item, by name or
# by number, as for a MEMO column; a LIST beside its group orders by the group, and DISTINCT
# over a LIST (a grouped result) is no key of it.
SELECT LIST(T08_Banco) AS l FROM T08_BANC ORDER BY l
-- error: SQL parsing error - Invalid ORDER BY BLOB column name in SELECT SQL statement at line 1, column 52

SELECT T06_NumBanco, LIST(T06_Documento) FROM T06_AREC GROUP BY T06_NumBanco ORDER BY 2
-- error: SQL parsing error - Invalid ORDER BY BLOB column number in SELECT SQL statement at line 1, column 87

SELECT T06_NumBanco, LIST(T06_Documento) AS l FROM T06_AREC GROUP BY T06_NumBanco ORDER BY 1 DESC
-- rows: 4
T06_NumBanco|l
3|NF104
2|NF101,NF105
1|NF100,NF103
<null>|NF102

SELECT DISTINCT LIST(T06_Documento) AS l FROM T06_AREC
-- rows: 1
l
NF100,NF101,NF102,NF103,NF104,NF105

# An IN sub-query's column is a memo (a MEMO column, a LIST): refused at that column, on its own
# line; a sub-query's written ORDER BY of it is refused at the item.
SELECT T06_Documento FROM T06_AREC WHERE T06_Documento IN (SELECT LIST(T06_Documento) FROM T06_AREC)
-- error: SQL parsing error - Invalid IN sub-query BLOB column in SELECT SQL statement at line 1, column 67

SELECT T07_NumTitulo FROM T07_APAG
WHERE T07_Fornecedor NOT IN (SELECT T07_Obs FROM T07_APAG)
-- error: SQL parsing error - Invalid IN sub-query BLOB column in SELECT SQL statement at line 2, column 37

SELECT T07_NumTitulo FROM T07_APAG WHERE T07_Fornecedor IN (SELECT T07_Obs FROM T07_APAG ORDER BY 1)
-- error: SQL parsing error - Invalid ORDER BY BLOB column number in SELECT SQL statement at line 1, column 99

# GROUP BY names a BLOB column by name or by number; more than 1024 GROUP BY items.
SELECT T07_NumTitulo, T07_Obs FROM T07_APAG GROUP BY T07_NumTitulo, T07_Obs
-- error: SQL parsing error - Invalid GROUP BY BLOB column name in SELECT SQL statement at line 1, column 69

SELECT T07_NumTitulo, T07_Obs FROM T07_APAG GROUP BY 1, 2
-- error: SQL parsing error - Invalid GROUP BY BLOB column number in SELECT SQL statement at line 1, column 57

SELECT T04_ESTADO, COUNT(*) FROM T04_CLIE GROUP BY 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
-- error: SQL parsing error - Maximum number of GROUP BY columns (1024) exceeded in SELECT SQL statement at line 1, column 3124

# An expression on the outer side joins through a parameter constant; one on the target side is
# checked on each row: the same rows either way.
SELECT a.T08_NumBanco, b.T08_NumBanco FROM T08_BANC a, T08_BANC b WHERE a.T08_NumBanco + 1 = b.T08_NumBanco
-- rows: 3
T08_NumBanco|T08_NumBanco_1
1|2
2|3
3|4

SELECT a.T08_NumBanco, b.T08_NumBanco FROM T08_BANC a, T08_BANC b WHERE a.T08_NumBanco = b.T08_NumBanco - 1
-- rows: 3
T08_NumBanco|T08_NumBanco_1
1|2
2|3
3|4

# The pseudo-columns RecordID and RecordHash of every table: selected (named with the suffix _1,
# _2 ... beside the names they stand for), in WHERE, in join conditions and in ORDER BY.
SELECT RecordID, T04_Cliente FROM T04_CLIE WHERE RecordID > 3
-- rows: 2
RecordID_1|T04_Cliente
4|FARMACIA POPULAR
5|BAZAR DA ESQUINA

SELECT c.RecordID, T04_NumCliente FROM T04_CLIE c WHERE c.RecordID IN (1, 2, 5) ORDER BY RecordID DESC
-- rows: 3
RecordID_1|T04_NumCliente
5|5
2|2
1|1

SELECT r.RecordID, c.RecordID, r.T06_Documento FROM T06_AREC r, T04_CLIE c
WHERE r.T06_NumCliente = c.T04_NumCliente AND c.RecordID = 2
-- rows: 2
RecordID_1|RecordID_2|T06_Documento
2|2|NF101
5|2|NF104

SELECT COUNT(*), MAX(RecordID) FROM T04_CLIE a INNER JOIN T04_CLIE b ON a.RecordHash = b.RecordHash
-- rows: 1
Count Of *|Max Of RecordID
5|5

SELECT RecordID + 100 AS n FROM T06_AREC WHERE RecordID BETWEEN 2 AND 3
-- rows: 2
n
102
103

UPDATE T04_CLIE SET T04_CIDADE = 'Santos' WHERE RecordID = 5
-- affected: 1

SELECT T04_NumCliente, T04_CIDADE FROM T04_CLIE WHERE T04_CIDADE = 'Santos'
-- rows: 1
T04_NumCliente|T04_CIDADE
5|Santos

# A column is named as the statement writes it, not as its table spells it.
SELECT t04_numcliente, T04_CLIENTE, T04_Cidade AS Cidade FROM T04_CLIE WHERE T04_NumCliente = 1
-- rows: 1
t04_numcliente|T04_CLIENTE|Cidade
1|PADARIA SAO JOSE|Campinas

SELECT T06_NUMCLIENTE, MAX(t06_valor), COUNT(T06_DOCUMENTO) FROM T06_AREC GROUP BY t06_numcliente ORDER BY T06_numcliente
-- rows: 4
T06_NUMCLIENTE|Max Of t06_valor|Count Of T06_DOCUMENTO
1|200|2
2|80|2
3|45.25|1
9|10|1

# Correlation names compare without case, and a name beyond ASCII letters and digits is found as
# written; each column comes from the table its name gives.
SELECT açúcar.T08_Banco, b.T08_NumBanco, Cx.T08_Banco AS other FROM T08_BANC açúcar, T08_BANC B, T08_BANC cX WHERE açúcar.T08_NumBanco = B.T08_NumBanco AND b.T08_NUMBANCO = 2 AND CX.T08_NumBanco = 4
-- rows: 1
T08_Banco|T08_NumBanco|other
BANCO DO BRASIL|2|SANTANDER
