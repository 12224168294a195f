# Rows written into results by set operations and grouping: duplicates within and across parts,
# NULLs in compared columns, parts of other column types, empty parts; groups of NULLs, of text of
# different lengths, one group, no rows; SUM, COUNT and AVG over NULLs; results of many rows.

-- fixture: ledger

# UNION: a duplicate within the first query (client 1, account 1.01), within a part and across
# parts goes; NULL equals NULL (the NULL account of title 5 against the NULL bank name of none).
SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 1 OR T06_NumTitulo = 1 UNION SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 2 OR T06_NumBanco = 1 UNION SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 3 OR T06_NumBanco IS NULL UNION SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 3
-- rows: 6
T06_NumCliente|T06_Conta
1|1.01
3|1.01
2|1.01
9|1.02
1|1.02
2|<null>

# UNION ALL keeps every row, NULLs too, in part order; an empty part adds nothing.
SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 1 UNION ALL SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco > 99 UNION ALL SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = 1 UNION ALL SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco IS NULL OR T06_NumBanco = 3
-- rows: 6
T06_NumCliente|T06_Conta
1|1.01
3|1.01
1|1.01
3|1.01
1|1.02
2|<null>

# Columns of the same stored form move whole: floats, text and NULLs keep their values.
SELECT T06_Valor, T06_Documento, T06_NumBanco FROM T06_AREC WHERE T06_NumTitulo IN (1, 3) UNION ALL SELECT T07_Valor, T07_Conta, T07_NumBanco FROM T07_APAG WHERE T07_NumTitulo <= 2 UNION SELECT T06_Valor * -1, T06_Conta, T06_NumBanco FROM T06_AREC WHERE T06_NumTitulo = 5
-- rows: 5
T06_Valor|T06_Documento|T06_NumBanco
150.5|NF100|1
200|NF102|<null>
300|2.02|1
1200|2.01|2
-80|<null>|3

# An empty first query and an empty part: only the other parts' distinct rows.
SELECT T06_NumBanco FROM T06_AREC WHERE T06_NumBanco > 99 UNION SELECT T07_NumBanco FROM T07_APAG UNION SELECT T08_NumBanco FROM T08_BANC WHERE T08_NumBanco = 0
-- rows: 2
T06_NumBanco
1
2

# Parts of other types convert into the first query's columns (a float into an integer, longer text
# cut to the first query's width); the converted rows compare as converted, and each part's rows
# follow the first query's key (its table's key column).
SELECT T06_NumTitulo, T06_Conta FROM T06_AREC WHERE T06_NumTitulo <= 2 UNION SELECT T07_Valor / 300, T07_Fornecedor FROM T07_APAG UNION ALL SELECT T08_NumBanco + 0.25, T08_Banco FROM T08_BANC WHERE T08_NumBanco = 2
-- rows: 6
T06_NumTitulo|T06_Conta
1|1.01
2|1.01
1|LUZ E FORC
2|DISTRIBUID
4|DISTRIBUID
2|BANCO DO B

# Many rows through the result's indexes (a cross product of 1,080 rows, most of them equal):
# UNION keeps each distinct row once, UNION ALL all of them; the last rows of the order are shown.
SELECT a.T06_NumCliente, b.T06_NumBanco FROM T06_AREC a, T06_AREC b, T06_AREC c, T04_CLIE d UNION SELECT T06_NumTitulo, T06_NumTitulo FROM T06_AREC ORDER BY 1 DESC, 2 DESC TOP 4
-- rows: 4
T06_NumCliente|T06_NumBanco
9|3
9|2
9|1
9|<null>

SELECT a.T06_NumTitulo, b.T06_NumTitulo, c.T06_NumTitulo FROM T06_AREC a, T06_AREC b, T06_AREC c, T04_CLIE d UNION ALL SELECT T06_NumTitulo, T06_NumTitulo, 7 FROM T06_AREC ORDER BY 3 DESC, 1 DESC, 2 TOP 3
-- rows: 3
T06_NumTitulo|T06_NumTitulo_1|T06_NumTitulo_2
6|6|7
5|5|7
4|4|7

# Groups of text of different lengths (a long city name met before a short one) stay one group each;
# NULL forms its own group.
SELECT c.T04_CIDADE, COUNT(*) AS n, SUM(r.T06_Valor) AS s FROM T06_AREC r, T04_CLIE c WHERE c.T04_NumCliente = r.T06_NumCliente GROUP BY c.T04_CIDADE
-- rows: 2
T04_CIDADE|n|s
Belo Horizonte|2|160
Campinas|3|395.75

SELECT T04_CIDADE, COUNT(*) AS n, COUNT(T04_ESTADO) AS e FROM T04_CLIE GROUP BY T04_CIDADE
-- rows: 4
T04_CIDADE|n|e
<null>|1|0
Belo Horizonte|1|1
Campinas|2|2
Niteroi|1|1

# SUM, COUNT and AVG over NULL inputs: NULL and 0 while the group has none, the others skipped.
SELECT T06_NumCliente, SUM(T06_NumBanco) AS s, COUNT(T06_NumBanco) AS c, AVG(T06_NumBanco) AS a, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente
-- rows: 4
T06_NumCliente|s|c|a|n
1|1|1|1|2
2|5|2|2|2
3|1|1|1|1
9|2|1|2|1

# One group over every row; a grouping over no rows gives no rows.
SELECT T06_Documento > '', COUNT(*) AS n, SUM(T06_Valor) AS s, AVG(T06_NumTitulo) AS a FROM T06_AREC GROUP BY 1
-- rows: 1
Expression|n|s|a
TRUE|6|565.75|3

SELECT T06_NumBanco, COUNT(*) AS n, SUM(T06_Valor) AS s FROM T06_AREC WHERE T06_Valor > 1000 GROUP BY T06_NumBanco
-- rows: 0
T06_NumBanco|n|s

# Many groups (216 of a cross product): each keeps its own count and sum.
SELECT a.T06_NumTitulo, b.T06_NumTitulo, c.T06_NumTitulo, COUNT(*) AS n, SUM(d.T04_NumCliente) AS s FROM T06_AREC a, T06_AREC b, T06_AREC c, T04_CLIE d GROUP BY 1, 2, 3 ORDER BY 3 DESC, 2 DESC, 1 DESC TOP 2
-- rows: 2
T06_NumTitulo|T06_NumTitulo_1|T06_NumTitulo_2|n|s
6|6|6|5|15
5|6|6|5|15

# The month's totals per account as the program writes them: a UNION of two grouped parts.
SELECT SUM(T06_Valor) AS vTotal, T06_Conta AS Conta FROM T06_AREC WHERE T06_Vencimento >= 20260101 AND T06_Vencimento <= 20260131 GROUP BY 2 UNION SELECT SUM(T07_Valor * -1), T07_Conta FROM T07_APAG WHERE T07_Vencimento >= 20260101 AND T07_Vencimento <= 20260131 GROUP BY 2
-- rows: 5
vTotal|Conta
80|<null>
275.75|1.01
10|1.02
-1200|2.01
-300|2.02

# UNION parts after a grouped first query: a part's row equal to a group row, to an earlier row of
# its own part or to a row of an earlier part goes.
SELECT T06_NumBanco, COUNT(*) AS n FROM T06_AREC GROUP BY 1 UNION SELECT T06_NumBanco, 5 FROM T06_AREC UNION SELECT T08_NumBanco, 5 FROM T08_BANC UNION SELECT T08_NumBanco, 1 FROM T08_BANC WHERE T08_NumBanco = 3 ORDER BY 1, 2
-- rows: 9
T06_NumBanco|n
<null>|1
<null>|5
1|2
1|5
2|2
2|5
3|1
3|5
4|5

# A grouped first query of wide rows and a part of more rows than are compared in memory (6,480 of
# them, most equal): they are compared through the merge index instead, and the same rows are kept.
SELECT T04_ESTADO, MAX(CAST(T04_CIDADE AS VARCHAR(512))) AS c, MAX(CAST(T04_Cliente AS VARCHAR(512))) AS d FROM T04_CLIE GROUP BY 1 UNION SELECT T04_ESTADO, T04_CIDADE, T04_Cliente FROM T06_AREC a, T06_AREC b, T06_AREC e, T06_AREC f, T04_CLIE UNION SELECT 'SP', 'campinas', 'X' FROM T08_BANC
-- rows: 6
T04_ESTADO|c|d
<null>|<null>|BAZAR DA ESQUINA
MG|Belo Horizonte|MERCADO BOM PRECO
RJ|Niteroi|FARMACIA POPULAR
SP|Campinas|PADARIA SAO JOSE
SP|Campinas|ACOUGUE CENTRAL
SP|campinas|X

# Text after a grouped first query compares as stored: another letter case makes another row, a
# trailing space (not stored) none; NULL equals NULL.
SELECT T04_CIDADE FROM T04_CLIE GROUP BY T04_CIDADE UNION SELECT 'campinas' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT 'Campinas ' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT T04_CIDADE FROM T04_CLIE WHERE T04_NumCliente >= 3
-- rows: 5
T04_CIDADE
<null>
Belo Horizonte
Campinas
Niteroi
campinas

# ORDER BY ... NOCASE over rows appended by a UNION ALL part: text differing only in letter case
# sorts together, the later row after the earlier.
SELECT T04_CIDADE FROM T04_CLIE UNION ALL SELECT 'campinas' FROM T08_BANC WHERE T08_NumBanco = 1 UNION ALL SELECT 'belo' FROM T08_BANC WHERE T08_NumBanco = 2 ORDER BY 1 NOCASE
-- rows: 7
T04_CIDADE
<null>
belo
Belo Horizonte
Campinas
Campinas
campinas
Niteroi
