# Joins through the filter on the target table: outer rows without a match, with many matches
# (duplicate keys on both sides, a non-unique index), NULL keys (NULL equals NULL here), a LEFT
# OUTER chain whose middle table has no match, and conditions the target's filter answers only in
# part. Rows come in the nested loops' order unless ordered.

CREATE TABLE jo (n INTEGER, k INTEGER, nome VARCHAR(10), v INTEGER, PRIMARY KEY (n))
-- affected: 0

INSERT INTO jo VALUES (1, 10, 'um', 5)
-- affected: 1

INSERT INTO jo VALUES (2, 20, 'dois', 50)
-- affected: 1

INSERT INTO jo VALUES (3, NULL, 'tres', 7)
-- affected: 1

INSERT INTO jo VALUES (4, 40, 'quatro', 1)
-- affected: 1

INSERT INTO jo VALUES (5, 10, 'cinco', 100)
-- affected: 1

CREATE TABLE jt (n INTEGER, k INTEGER, w INTEGER, b INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX jt_k ON jt (k)
-- affected: 0

INSERT INTO jt VALUES (1, 10, 3, 1)
-- affected: 1

INSERT INTO jt VALUES (2, 10, 8, 2)
-- affected: 1

INSERT INTO jt VALUES (3, 10, 60, NULL)
-- affected: 1

INSERT INTO jt VALUES (4, 20, 1, 9)
-- affected: 1

INSERT INTO jt VALUES (5, NULL, 4, 1)
-- affected: 1

INSERT INTO jt VALUES (6, 30, 2, 1)
-- affected: 1

CREATE TABLE jb (id INTEGER, b INTEGER, bn VARCHAR(10), PRIMARY KEY (id))
-- affected: 0

CREATE INDEX jb_b ON jb (b)
-- affected: 0

INSERT INTO jb VALUES (1, 1, 'A')
-- affected: 1

INSERT INTO jb VALUES (2, 2, 'B')
-- affected: 1

INSERT INTO jb VALUES (3, NULL, 'NULO')
-- affected: 1

INSERT INTO jb VALUES (4, 1, 'A2')
-- affected: 1

# Equal keys on both sides give every pairing; the outer row without a match (4) drops out and
# the NULL key of row 3 meets the NULL key of the target.
SELECT jo.n, jt.n FROM jo, jt WHERE jo.k = jt.k ORDER BY 1, 2
-- rows: 8
n|n_1
1|1
1|2
1|3
2|4
3|5
5|1
5|2
5|3

# A LEFT OUTER chain: the middle table's NULL row (outer row 4) and the last table's no match
# (bank 9) give NULLs; a NULL bank of a real row meets the last table's NULL key, the NULL row
# of the middle table meets nothing.
SELECT jo.n, jt.n, jb.bn FROM jo LEFT OUTER JOIN jt ON jo.k = jt.k LEFT OUTER JOIN jb ON jt.b = jb.b
-- rows: 12
n|n_1|bn
1|1|A
1|1|A2
1|2|B
1|3|NULO
2|4|<null>
3|5|A
3|5|A2
4|<null>|<null>
5|1|A
5|1|A2
5|2|B
5|3|NULO

# Three tables by comma and WHERE: each joined table is probed through its non-unique index.
SELECT jo.n, jt.n, jb.bn FROM jo, jt, jb WHERE jo.k = jt.k AND jt.b = jb.b ORDER BY 1, 2, 3
-- rows: 10
n|n_1|bn
1|1|A
1|1|A2
1|2|B
1|3|NULO
3|5|A
3|5|A2
5|1|A
5|1|A2
5|2|B
5|3|NULO

# A condition with a comparison to the outer row besides the key: the filter decides both parts.
SELECT jo.n, jt.n FROM jo INNER JOIN jt ON jo.k = jt.k AND jt.w < jo.v ORDER BY 1, 2
-- rows: 6
n|n_1
1|1
2|4
3|5
5|1
5|2
5|3

# A part that mixes both tables on one side is left out of the filter and checked on each row.
SELECT jo.n, jt.n FROM jo INNER JOIN jt ON jo.k = jt.k AND jt.w + jo.v > 10 ORDER BY 1, 2
-- rows: 7
n|n_1
1|2
1|3
2|4
3|5
5|1
5|2
5|3

# A condition on the target alone inside the ON clause: outer rows left without a match get the
# NULL row.
SELECT jo.n, jt.n FROM jo LEFT OUTER JOIN jt ON jo.k = jt.k AND jt.w > 5
-- rows: 7
n|n_1
1|2
1|3
2|<null>
3|<null>
4|<null>
5|2
5|3

# Texts under another collation than the statement's: the target's index takes a soft hyphen
# (#173) as ignorable, the statement (bytewise, the first table's locale) does not, so only the
# equal bytes join.
CREATE TABLE lo (s VARCHAR(10))
-- affected: 0

INSERT INTO lo VALUES ('ab')
-- affected: 1

CREATE TABLE lt (n INTEGER, s VARCHAR(10), PRIMARY KEY (n) LOCALE CODE 1046)
-- affected: 0

CREATE INDEX lt_s ON lt (s)
-- affected: 0

INSERT INTO lt VALUES (1, 'ab')
-- affected: 1

INSERT INTO lt VALUES (2, 'a' || #173 || 'b')
-- affected: 1

SELECT lt.n FROM lo, lt WHERE lo.s = lt.s
-- rows: 1
n
1

# A table probed through a unique index from a larger one with a non-unique index on the joined
# column: which table drives depends on their WHERE filters (the plans show it), the rows do not.
CREATE TABLE jl (id INTEGER, code INTEGER, nome VARCHAR(10), PRIMARY KEY (id))
-- affected: 0

CREATE UNIQUE INDEX jl_code ON jl (code)
-- affected: 0

INSERT INTO jl VALUES (1, 100, 'um')
-- affected: 1

INSERT INTO jl VALUES (2, 200, 'dois')
-- affected: 1

INSERT INTO jl VALUES (3, NULL, 'nulo')
-- affected: 1

INSERT INTO jl VALUES (4, 400, 'quatro')
-- affected: 1

CREATE TABLE jd (n INTEGER, code INTEGER, dia INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX jd_code ON jd (code)
-- affected: 0

CREATE INDEX jd_dia ON jd (dia)
-- affected: 0

INSERT INTO jd VALUES (1, 400, 1)
-- affected: 1

INSERT INTO jd VALUES (2, 100, 2)
-- affected: 1

INSERT INTO jd VALUES (3, NULL, 3)
-- affected: 1

INSERT INTO jd VALUES (4, 200, 4)
-- affected: 1

INSERT INTO jd VALUES (5, 100, 5)
-- affected: 1

INSERT INTO jd VALUES (6, 400, 6)
-- affected: 1

INSERT INTO jd VALUES (7, 200, 7)
-- affected: 1

INSERT INTO jd VALUES (8, 300, 8)
-- affected: 1

CREATE TABLE jv (id INTEGER, code INTEGER, PRIMARY KEY (id))
-- affected: 0

CREATE UNIQUE INDEX jv_code ON jv (code)
-- affected: 0

# Five of eight rows against four, jd drives; its NULL key meets the NULL key of jl, its key 300
# none.
SELECT jd.n, jl.nome FROM jd, jl WHERE jd.code = jl.code AND jd.dia <= 5
-- rows: 5
n|nome
1|quatro
2|um
3|nulo
4|dois
5|um

# All eight rows: jl drives.
SELECT jd.n, jl.nome FROM jd, jl WHERE jd.code = jl.code
-- rows: 7
n|nome
1|quatro
2|um
3|nulo
4|dois
5|um
6|quatro
7|dois

# jl cut to two rows as well: it drives.
SELECT jd.n, jl.nome FROM jd, jl WHERE jd.code = jl.code AND jd.dia <= 5 AND jl.id <= 2
-- rows: 3
n|nome
2|um
4|dois
5|um

# An empty table joined drives and gives no row.
SELECT jd.n FROM jd, jv WHERE jd.code = jv.code AND jd.dia <= 5
-- rows: 0
n

# A LEFT OUTER join keeps its outer table driving: the row without a match gets NULLs.
SELECT jd.n, jl.nome FROM jd LEFT OUTER JOIN jl ON jd.code = jl.code WHERE jd.dia >= 5
-- rows: 4
n|nome
5|um
6|quatro
7|dois
8|<null>
