# LASTAUTOINC and IDENTCURRENT give the last auto-increment value of a table, also of a table the
# statement does not read.

-- fresh:

CREATE TABLE T08_BANC (T08_NumBanco AUTOINC, T08_Banco VARCHAR(30), PRIMARY KEY (T08_NumBanco))
-- affected: 0

CREATE TABLE T09_OUTRA (a INTEGER)
-- affected: 0

INSERT INTO T09_OUTRA VALUES (1)
-- affected: 1

INSERT INTO T08_BANC (T08_Banco) VALUES ('CAIXA')
-- affected: 1

INSERT INTO T08_BANC (T08_Banco) VALUES ('BRADESCO')
-- affected: 1

SELECT LastAutoInc('T08_BANC') AS n FROM T08_BANC TOP 1
-- rows: 1
n
2

SELECT LastAutoInc('T08_BANC') AS n FROM T09_OUTRA
-- rows: 1
n
2

SELECT IDENT_CURRENT('T08_BANC') AS n FROM T09_OUTRA
-- rows: 1
n
2
