# Reads by one key of an index: by a unique and a non-unique key, a key no row has, NULL, a range
# of one key and an empty one, IN lists; a key condition beside another; then MIN and MAX of an
# indexed column on an empty table, over NULLs and after the rows at either edge are deleted.

CREATE TABLE p (n INTEGER, k INTEGER, s VARCHAR(10), PRIMARY KEY (n))
-- affected: 0

CREATE INDEX pk ON p (k)
-- affected: 0

CREATE INDEX ps ON p (s)
-- affected: 0

SELECT n FROM p WHERE n = 1
-- rows: 0
n

SELECT MIN(k) AS lo, COUNT(*) AS c FROM p
-- rows: 1
lo|c
<null>|0

SELECT MIN(k) AS lo FROM p
-- rows: 1
lo
<null>

SELECT MAX(k) AS hi FROM p
-- rows: 1
hi
<null>

INSERT INTO p VALUES (1, 10, 'a')
-- affected: 1

INSERT INTO p VALUES (2, 20, 'b')
-- affected: 1

INSERT INTO p VALUES (3, NULL, 'c')
-- affected: 1

INSERT INTO p VALUES (4, 20, NULL)
-- affected: 1

INSERT INTO p VALUES (5, 30, 'b')
-- affected: 1

INSERT INTO p VALUES (6, NULL, 'e')
-- affected: 1

INSERT INTO p VALUES (7, 20, 'f')
-- affected: 1

# A hundred rows more, of other keys, so that a key's rows are a small part of the table.
CREATE TABLE f (x INTEGER)
-- affected: 0

INSERT INTO f VALUES (0)
-- affected: 1

INSERT INTO f VALUES (1)
-- affected: 1

INSERT INTO f VALUES (2)
-- affected: 1

INSERT INTO f VALUES (3)
-- affected: 1

INSERT INTO f VALUES (4)
-- affected: 1

INSERT INTO f VALUES (5)
-- affected: 1

INSERT INTO f VALUES (6)
-- affected: 1

INSERT INTO f VALUES (7)
-- affected: 1

INSERT INTO f VALUES (8)
-- affected: 1

INSERT INTO f VALUES (9)
-- affected: 1

INSERT INTO p (n, k, s) SELECT 100 + a.x * 10 + b.x, 1000 + a.x * 10 + b.x, 'z' FROM f a, f b
-- affected: 100

# A unique key, a non-unique one, a key no row has (between two that exist, and beyond both ends).
SELECT n, k, s FROM p WHERE n = 4
-- rows: 1
n|k|s
4|20|<null>

SELECT n FROM p WHERE k = 20
-- rows: 3
n
2
4
7

SELECT n FROM p WHERE k = 15
-- rows: 0
n

SELECT n FROM p WHERE k = 5
-- rows: 0
n

SELECT n FROM p WHERE k = 99
-- rows: 0
n

SELECT n FROM p WHERE s = 'b'
-- rows: 2
n
2
5

# NULL: "=" holds for two NULLs; IS NULL and IS NOT NULL.
SELECT n FROM p WHERE k = NULL
-- rows: 2
n
3
6

SELECT n FROM p WHERE k IS NULL
-- rows: 2
n
3
6

SELECT n FROM p WHERE s IS NULL
-- rows: 1
n
4

SELECT COUNT(*) AS c FROM p WHERE k IS NOT NULL
-- rows: 1
c
105

# A range of one key, an empty range, a range between keys, IN lists with a missing key.
SELECT n FROM p WHERE k BETWEEN 20 AND 20
-- rows: 3
n
2
4
7

SELECT n FROM p WHERE k BETWEEN 30 AND 20
-- rows: 0
n

SELECT n FROM p WHERE k BETWEEN 11 AND 19
-- rows: 0
n

SELECT n FROM p WHERE k IN (30, 15, 10)
-- rows: 2
n
1
5

SELECT n FROM p WHERE n IN (7, 99)
-- rows: 1
n
7

# A key condition beside another: both hold for every row given.
SELECT n FROM p WHERE k = 20 AND s = 'b'
-- rows: 1
n
2

SELECT n FROM p WHERE k = 20 AND n > 3
-- rows: 2
n
4
7

SELECT COUNT(*) AS c FROM p WHERE k = 20
-- rows: 1
c
3

# A key read within a join, as the inner table's condition.
SELECT a.n, b.n AS m FROM p a, p b WHERE a.n = 1 AND b.k = 20
-- rows: 3
n|m
1|2
1|4
1|7

# MIN and MAX over NULLs and after the rows at either edge go.
DELETE FROM p WHERE n >= 100
-- affected: 100

SELECT MIN(k) AS lo, MAX(k) AS hi FROM p
-- rows: 1
lo|hi
10|30

SELECT MIN(k) AS lo FROM p
-- rows: 1
lo
10

SELECT MAX(s) AS hi FROM p
-- rows: 1
hi
f

SELECT MIN(k) AS lo FROM p WHERE n > 2
-- rows: 1
lo
20

SELECT MAX(k) AS hi FROM p WHERE n IN (3, 6)
-- rows: 1
hi
<null>

SELECT MIN(k) AS lo FROM p WHERE n IN (3, 6)
-- rows: 1
lo
<null>

DELETE FROM p WHERE k = 10
-- affected: 1

SELECT MIN(k) AS lo FROM p
-- rows: 1
lo
20

DELETE FROM p WHERE n = 5
-- affected: 1

SELECT MAX(k) AS hi FROM p
-- rows: 1
hi
20

SELECT MIN(s) AS lo FROM p
-- rows: 1
lo
b

SELECT MIN(k) AS lo FROM p WHERE k > 20
-- rows: 1
lo
<null>

DELETE FROM p WHERE k IS NOT NULL
-- affected: 3

SELECT MIN(k) AS lo FROM p
-- rows: 1
lo
<null>

SELECT MAX(k) AS hi FROM p
-- rows: 1
hi
<null>

SELECT n FROM p WHERE k = 20
-- rows: 0
n
