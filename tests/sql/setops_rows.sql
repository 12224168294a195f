# UNION, INTERSECT and EXCEPT over the program's tables; ORDER BY after the last part orders the
# whole result.

-- fixture: ledger

# UNION removes duplicates, also among the first query's own rows; UNION ALL keeps every row.
SELECT T06_NumCliente FROM T06_AREC UNION SELECT T04_NumCliente FROM T04_CLIE ORDER BY 1
-- rows: 6
T06_NumCliente
1
2
3
4
5
9

SELECT T06_NumCliente FROM T06_AREC WHERE T06_NumCliente < 3 UNION ALL SELECT T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = 'SP' ORDER BY 1
-- rows: 6
T06_NumCliente
1
1
1
2
2
3

# INTERSECT keeps each row on both sides once; INTERSECT ALL as often as matched one to one.
SELECT T06_NumCliente FROM T06_AREC INTERSECT SELECT T04_NumCliente FROM T04_CLIE ORDER BY 1
-- rows: 3
T06_NumCliente
1
2
3

SELECT T06_NumCliente FROM T06_AREC INTERSECT ALL SELECT T06_NumCliente FROM T06_AREC WHERE T06_Valor >= 80 ORDER BY 1
-- rows: 4
T06_NumCliente
1
1
2
2

# EXCEPT removes every copy of the part's rows and leaves distinct rows; EXCEPT ALL one copy per part row.
SELECT T04_NumCliente FROM T04_CLIE EXCEPT SELECT T06_NumCliente FROM T06_AREC
-- rows: 2
T04_NumCliente
4
5

SELECT T06_NumCliente FROM T06_AREC EXCEPT ALL SELECT T04_NumCliente FROM T04_CLIE ORDER BY 1
-- rows: 3
T06_NumCliente
1
2
9

# NULL equals NULL and differs from every value.
SELECT T06_NumBanco FROM T06_AREC UNION SELECT T07_NumBanco FROM T07_APAG ORDER BY 1
-- rows: 4
T06_NumBanco
<null>
1
2
3

# Parts apply from left to right; the last part's UNION removes the duplicates of UNION ALL.
SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco <= 2 UNION ALL SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco <= 2 UNION SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco = 4 ORDER BY 1
-- rows: 3
T08_NumBanco
1
2
4

# Columns convert to the first query's types (3.5 into an integer is 3); TOP applies to the merged
# result, rows of equal keys in the order they came.
SELECT T04_Cliente, T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = 'SP' UNION SELECT T08_Banco, T08_NumBanco + 0.5 FROM T08_BANC ORDER BY 2 DESC TOP 3
-- rows: 3
T04_Cliente|T04_NumCliente
SANTANDER|4
ACOUGUE CENTRAL|3
ITAU|3

# Aggregates in a part; the program's own listing of open titles of both kinds.
SELECT 'R' AS Tipo, SUM(T06_Valor) AS Total FROM T06_AREC UNION ALL SELECT 'P', SUM(T07_Valor) FROM T07_APAG
-- rows: 2
Tipo|Total
R|565.75
P|2300

SELECT T08_NumBanco FROM T08_BANC UNION SELECT T08_NumBanco * 10000000000 FROM T08_BANC
-- execute-error: SQL execution error - Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation

SELECT T06_NumCliente FROM T06_AREC UNION SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE
-- error: SQL parsing error - The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match in SELECT SQL statement at line 1, column 66

# BLOB columns: refused at the first BLOB column of the first query, for every kind but UNION ALL
# (the ALL kinds that compare rows in words of their own).
SELECT T07_Obs FROM T07_APAG UNION SELECT T07_Obs FROM T07_APAG
-- error: SQL parsing error - You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB columns in SELECT SQL statement at line 1, column 8

SELECT T07_NumTitulo, T07_Obs FROM T07_APAG EXCEPT SELECT T07_NumTitulo, T07_Obs FROM T07_APAG
-- error: SQL parsing error - You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB columns in SELECT SQL statement at line 1, column 23

SELECT T07_NumTitulo, T07_Obs FROM T07_APAG INTERSECT ALL SELECT T07_NumTitulo, T07_Obs FROM T07_APAG
-- error: SQL parsing error - You cannot perform an INTERSECT ALL or EXCEPT ALL operation on queries containing BLOB columns in SELECT SQL statement at line 1, column 23

SELECT T07_NumTitulo, T07_Obs FROM T07_APAG EXCEPT ALL SELECT T07_NumTitulo, T07_Obs FROM T07_APAG
-- error: SQL parsing error - You cannot perform an INTERSECT ALL or EXCEPT ALL operation on queries containing BLOB columns in SELECT SQL statement at line 1, column 23

SELECT T07_Obs FROM T07_APAG UNION ALL SELECT T07_Obs FROM T07_APAG WHERE T07_NumTitulo = 1
-- rows: 4
T07_Obs
conta de janeiro
<null>
<700 bytes>
conta de janeiro

# Without ORDER BY the rows of each part come after those of the parts before it, also when the
# first query keeps the record numbers of its table's rows.
SELECT T08_Banco FROM T08_BANC WHERE T08_NumBanco > 2 UNION ALL SELECT T10_Descricao FROM T10_PLAN
-- rows: 6
T08_Banco
ITAU
SANTANDER
VENDAS
SERVICOS
FORNECEDORES
ALUGUEL

SELECT T08_Banco FROM T08_BANC WHERE T08_NumBanco > 2 UNION SELECT T10_Descricao FROM T10_PLAN UNION ALL SELECT T08_Banco FROM T08_BANC WHERE T08_NumBanco = 1
-- rows: 7
T08_Banco
ITAU
SANTANDER
VENDAS
SERVICOS
FORNECEDORES
ALUGUEL
CAIXA

# A chain of UNIONs: each part is compared with every row before it, those of earlier parts too.
SELECT T06_NumCliente FROM T06_AREC UNION SELECT T04_NumCliente FROM T04_CLIE UNION SELECT T08_NumBanco + 2 FROM T08_BANC
-- rows: 7
T06_NumCliente
1
2
3
9
4
5
6

# Without ORDER BY the rows of each part follow those of the parts before it, also when the first
# query's result is ordered by its table's key.
SELECT T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente > 3 UNION SELECT T06_NumCliente FROM T06_AREC
-- rows: 6
T04_NumCliente
4
5
1
2
3
9

# Chains over a few hundred rows (a cross product full of duplicates): the merge index built over
# the rows present keeps the first of equal rows, and the rows keep their order.
SELECT a.T06_NumCliente, b.T06_NumBanco FROM T06_AREC a, T06_AREC b, T04_CLIE c, T10_PLAN d INTERSECT ALL SELECT a.T06_NumCliente, b.T06_NumBanco FROM T06_AREC a, T06_AREC b, T08_BANC c WHERE c.T08_NumBanco <= 1 EXCEPT ALL SELECT T06_NumCliente, T06_NumBanco FROM T06_AREC
-- rows: 30
T06_NumCliente|T06_NumBanco
1|1
1|1
1|1
1|2
1|2
1|2
1|2
1|<null>
1|3
1|3
2|1
2|1
2|1
2|1
2|2
2|2
2|2
2|<null>
2|<null>
2|3
3|1
3|2
3|2
3|<null>
3|3
9|1
9|1
9|2
9|<null>
9|3

SELECT a.T06_NumCliente, b.T06_NumBanco FROM T06_AREC a, T06_AREC b, T04_CLIE c, T10_PLAN d INTERSECT SELECT T06_NumCliente, T06_NumBanco FROM T06_AREC UNION SELECT T04_NumCliente, T04_NumCliente * 0 FROM T04_CLIE EXCEPT SELECT T06_NumCliente, T06_NumBanco FROM T06_AREC WHERE T06_NumBanco = 2
-- rows: 9
T06_NumCliente|T06_NumBanco
1|1
1|<null>
2|3
3|1
1|0
2|0
3|0
4|0
5|0

# A part without rows adds none, wherever it stands; a first query without rows still gives the
# columns their types: text wider than its column is cut to the column's width, NULL stays NULL.
SELECT T08_Banco FROM T08_BANC WHERE T08_NumBanco <= 2 UNION ALL SELECT T10_Descricao FROM T10_PLAN WHERE T10_Conta = 'x' UNION ALL SELECT T04_CIDADE FROM T04_CLIE WHERE T04_NumCliente >= 4
-- rows: 4
T08_Banco
CAIXA
BANCO DO BRASIL
Niteroi
<null>

SELECT T10_Conta FROM T10_PLAN WHERE T10_Conta > '9' UNION ALL SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente <= 2 UNION ALL SELECT T04_ESTADO FROM T04_CLIE WHERE T04_NumCliente = 5 ORDER BY 1
-- rows: 3
T10_Conta
<null>
MERCADO BO
PADARIA SA

SELECT T08_NumBanco FROM T08_BANC EXCEPT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco > 10
-- rows: 4
T08_NumBanco
1
2
3
4

SELECT T08_NumBanco FROM T08_BANC INTERSECT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco > 10
-- rows: 0
T08_NumBanco

# An INTERSECT later in the chain, after parts of other kinds, keeps only the rows it matches
# itself: a row matched by an earlier INTERSECT is not taken as matched again.
SELECT T08_NumBanco FROM T08_BANC INTERSECT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco > 1 UNION ALL SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco = 1 INTERSECT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco <= 2 ORDER BY 1
-- rows: 2
T08_NumBanco
1
2

SELECT T08_NumBanco FROM T08_BANC INTERSECT SELECT T08_NumBanco FROM T08_BANC EXCEPT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco = 4 INTERSECT SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco = 1
-- rows: 1
T08_NumBanco
1

SELECT T06_NumCliente FROM T06_AREC INTERSECT ALL SELECT T06_NumCliente FROM T06_AREC UNION ALL SELECT T04_NumCliente FROM T04_CLIE INTERSECT ALL SELECT T04_NumCliente FROM T04_CLIE ORDER BY 1
-- rows: 5
T06_NumCliente
1
2
3
4
5

# A grouped query in a chain, first, in the middle or last: without ORDER BY its group rows come in
# the order of their groups, after the rows of the parts before it and before those of the parts
# after it; UNION drops a later part's row equal to a group row, UNION ALL keeps it.
SELECT T06_NumCliente, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente UNION ALL SELECT T04_NumCliente, 1 AS n FROM T04_CLIE WHERE T04_NumCliente <= 3
-- rows: 7
T06_NumCliente|n
1|2
2|2
3|1
9|1
1|1
2|1
3|1

SELECT T06_NumCliente, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente UNION SELECT T04_NumCliente, 1 AS n FROM T04_CLIE WHERE T04_NumCliente <= 3
-- rows: 6
T06_NumCliente|n
1|2
2|2
3|1
9|1
1|1
2|1

SELECT T04_NumCliente, 1 AS n FROM T04_CLIE WHERE T04_NumCliente >= 4 UNION SELECT T06_NumCliente, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente UNION ALL SELECT T08_NumBanco, 1 AS n FROM T08_BANC WHERE T08_NumBanco <= 3
-- rows: 9
T04_NumCliente|n
4|1
5|1
1|2
2|2
3|1
9|1
1|1
2|1
3|1

SELECT T08_NumBanco, 1 AS n FROM T08_BANC UNION SELECT T06_NumBanco, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumBanco
-- rows: 7
T08_NumBanco|n
1|1
2|1
3|1
4|1
<null>|1
1|2
2|2
