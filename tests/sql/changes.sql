# INSERT, UPDATE and DELETE over the program's tables, each checked by a SELECT afterwards.

-- fixture: ledger

# INSERT without a column list fills every column in order; with a list the others stay NULL.
INSERT INTO T08_BANC VALUES (5, 'BRADESCO')
-- affected: 1

INSERT INTO T08_BANC (T08_NumBanco) VALUES (6)
-- affected: 1

SELECT * FROM T08_BANC WHERE T08_NumBanco > 4
-- rows: 2
T08_NumBanco|T08_Banco
5|BRADESCO
6|<null>

# Text longer than its column is cut to the column's width; an integer that does not fit a
# smaller column is refused instead of being stored wrapped.
INSERT INTO T10_PLAN VALUES ('3.01.0001.99', 'DESPESAS FINANCEIRAS')
-- affected: 1

SELECT T10_Conta FROM T10_PLAN WHERE T10_Descricao = 'DESPESAS FINANCEIRAS'
-- rows: 1
T10_Conta
3.01.0001.

INSERT INTO T08_BANC VALUES (5000000000, 'GRANDE')
-- execute-error: SQL execution error - Internal error: type mismatch between column T08_NumBanco and constant value 5000000000 in INSERT statement

# A duplicate primary key gives the engine's key violation and stores nothing.
INSERT INTO T08_BANC VALUES (1, 'OUTRO')
-- execute-error: 9729: KORVEL Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'T08_BANC'

SELECT COUNT(*) AS n FROM T08_BANC
-- rows: 1
n
6

# INSERT ... SELECT appends one row per selected row.
INSERT INTO T08_BANC (T08_NumBanco, T08_Banco) SELECT T04_NumCliente + 100, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP'
-- affected: 2

SELECT * FROM T08_BANC WHERE T08_NumBanco > 100
-- rows: 2
T08_NumBanco|T08_Banco
101|PADARIA SAO JOSE
103|ACOUGUE CENTRAL

# The SELECT of an INSERT gives the same rows whether it reads its table directly or through a table
# of its own (TOP).
INSERT INTO T08_BANC SELECT T06_NumTitulo + 500, T06_Documento FROM T06_AREC WHERE T06_Valor > 60 AND T06_NumBanco <> 3
-- affected: 3

INSERT INTO T08_BANC SELECT T06_NumTitulo + 600, T06_Documento FROM T06_AREC WHERE T06_Valor > 60 AND T06_NumBanco <> 3 TOP 5
-- affected: 3

SELECT * FROM T08_BANC WHERE T08_NumBanco > 500
-- rows: 6
T08_NumBanco|T08_Banco
501|NF100
502|NF101
503|NF102
601|NF100
602|NF101
603|NF102

DELETE FROM T08_BANC WHERE T08_NumBanco > 500
-- affected: 6

# UPDATE with expressions reads the row as it was: both values see the old ones.
UPDATE T06_AREC SET T06_Valor = T06_Valor * 2, T06_Vencimento = T06_Vencimento + 1 WHERE T06_NumCliente = 1
-- affected: 2

SELECT T06_NumTitulo, T06_Valor, T06_Vencimento FROM T06_AREC WHERE T06_NumCliente = 1
-- rows: 2
T06_NumTitulo|T06_Valor|T06_Vencimento
1|301|20260106
3|400|20260202

# An update of an indexed column in its own WHERE changes each row once.
UPDATE T06_AREC SET T06_NumCliente = T06_NumCliente + 10 WHERE T06_NumCliente >= 2
-- affected: 4

SELECT T06_NumTitulo, T06_NumCliente FROM T06_AREC
-- rows: 6
T06_NumTitulo|T06_NumCliente
1|1
2|12
3|1
4|13
5|12
6|19

# UPDATE with FROM: the values and the condition read the joined table.
UPDATE T06_AREC SET T06_Conta = p.T10_Conta FROM T06_AREC, T10_PLAN p WHERE p.T10_Descricao = 'ALUGUEL' AND T06_Conta IS NULL
-- affected: 1

SELECT T06_NumTitulo, T06_Conta FROM T06_AREC WHERE T06_Conta = '2.02'
-- rows: 1
T06_NumTitulo|T06_Conta
5|2.02

UPDATE T06_AREC SET T06_Vencimento = T06_Vencimento + b.T08_NumBanco FROM T06_AREC INNER JOIN T08_BANC b ON b.T08_NumBanco = T06_NumBanco WHERE b.T08_Banco = 'CAIXA'
-- affected: 2

SELECT T06_NumTitulo, T06_Vencimento FROM T06_AREC WHERE T06_NumBanco = 1
-- rows: 2
T06_NumTitulo|T06_Vencimento
1|20260107
4|20260116

UPDATE T06_AREC SET b.T08_Banco = 'X' FROM T06_AREC, T08_BANC b
-- error: SQL parsing error - Only columns from the table being updated can be assigned a value in UPDATE SQL statement at line 1, column 21

# The changed table drives the rows: a RIGHT OUTER JOIN from it would make the joined table drive.
UPDATE T06_AREC SET T06_Valor = 1 FROM T06_AREC RIGHT OUTER JOIN T08_BANC b ON T06_NumBanco = b.T08_NumBanco
-- error: SQL parsing error - T08_BANC table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement at line 1, column 66

DELETE FROM T06_AREC r
  RIGHT OUTER JOIN T08_BANC b ON r.T06_NumBanco = b.T08_NumBanco
-- error: SQL parsing error - T08_BANC table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement at line 2, column 20

UPDATE T08_BANC SET T08_Banco = 'NENHUM' WHERE T08_NumBanco = 99
-- affected: 0

# DELETE with WHERE, over an index range and without; then every remaining row.
DELETE FROM T08_BANC WHERE T08_NumBanco > 4
-- affected: 4

DELETE FROM T06_AREC WHERE T06_Valor < 100
-- affected: 4

SELECT T06_NumTitulo FROM T06_AREC
-- rows: 2
T06_NumTitulo
1
3

DELETE FROM T06_AREC
-- affected: 2

SELECT COUNT(*) AS n FROM T06_AREC
-- rows: 1
n
0

# DELETE joined to another table deletes each matching target row once.
DELETE FROM T07_APAG, T08_BANC b WHERE T07_NumBanco = b.T08_NumBanco AND b.T08_Banco <> 'CAIXA'
-- affected: 2

SELECT T07_NumTitulo FROM T07_APAG
-- rows: 1
T07_NumTitulo
1

# Column and value counts must match; an INSERT value names no column.
INSERT INTO T08_BANC (T08_NumBanco) VALUES (1, 2)
-- error: SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at line 1, column 23

INSERT INTO T08_BANC (T08_NumBanco, T08_Banco) VALUES (1)
-- error: SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at line 1, column 37

INSERT INTO T08_BANC VALUES (T08_NumBanco, 'x')
-- error: SQL parsing error - Expected column name but instead found T08_NumBanco in INSERT SQL statement at line 1, column 30

# INSERT ... SELECT from its own table reads the rows as they were before the first append.
INSERT INTO T08_BANC SELECT T08_NumBanco + 10, T08_Banco FROM T08_BANC
-- affected: 4

SELECT COUNT(*) AS n, MAX(T08_NumBanco) AS m FROM T08_BANC
-- rows: 1
n|m
8|14

# A memo updated to a shorter value reads back as the shorter value, not the old one cut or padded;
# NULL clears it, and a longer value after that is stored whole again.
UPDATE T07_APAG SET T07_Obs = 'abcdefghij' WHERE T07_NumTitulo = 1
-- affected: 1

UPDATE T07_APAG SET T07_Obs = 'xy' WHERE T07_NumTitulo = 1
-- affected: 1

SELECT T07_Obs, LENGTH(T07_Obs) AS n FROM T07_APAG WHERE T07_NumTitulo = 1
-- rows: 1
T07_Obs|n
xy|2

UPDATE T07_APAG SET T07_Obs = NULL WHERE T07_NumTitulo = 1
-- affected: 1

SELECT COUNT(*) AS n FROM T07_APAG WHERE T07_Obs IS NULL
-- rows: 1
n
1

UPDATE T07_APAG SET T07_Obs = 'depois do nulo' WHERE T07_NumTitulo = 1
-- affected: 1

SELECT T07_Obs FROM T07_APAG WHERE T07_NumTitulo = 1
-- rows: 1
T07_Obs
depois do nulo

# The same for a BLOB column.
CREATE TABLE bin (k INTEGER, b BLOB, PRIMARY KEY (k))
-- affected: 0

INSERT INTO bin VALUES (1, CAST('abcdefghij' AS BLOB))
-- affected: 1

UPDATE bin SET b = CAST('xy' AS BLOB) WHERE k = 1
-- affected: 1

SELECT k, CAST(b AS VARCHAR(20)) AS t FROM bin
-- rows: 1
k|t
1|xy

UPDATE bin SET b = NULL
-- affected: 1

SELECT COUNT(*) AS n FROM bin WHERE b IS NULL
-- rows: 1
n
1

# UPDATE over a join changes a row once per matching row, each change reading the row as the one
# before left it; a row of one table alone is changed once.
CREATE TABLE ja (id INTEGER, k INTEGER, v INTEGER, PRIMARY KEY (id))
-- affected: 0

INSERT INTO ja VALUES (1, 7, 100)
-- affected: 1

INSERT INTO ja VALUES (2, 8, 200)
-- affected: 1

CREATE TABLE jb (id INTEGER, k INTEGER, w INTEGER, PRIMARY KEY (id))
-- affected: 0

INSERT INTO jb VALUES (1, 7, 1)
-- affected: 1

INSERT INTO jb VALUES (2, 7, 10)
-- affected: 1

UPDATE ja SET v = v + jb.w FROM ja, jb WHERE ja.k = jb.k
-- affected: 2

UPDATE ja SET v = v + 1000 WHERE v > 0
-- affected: 2

SELECT id, v FROM ja
-- rows: 2
id|v
1|1111
2|1200
