# A DELETE or UPDATE that reads the table it changes a second time, under another correlation name
# (a comma table, an INNER or a LEFT OUTER JOIN), reads that second instance as the table stood
# when the statement began: every joined row is decided before any row changes. An UPDATE writes
# once per joined row, each write reading the changed row as the writes before left it. The same
# statements run over the table without an index, with the primary index on p_k and with a
# secondary index on p_v.
# Q holds the rows each case starts from: keys 1 to 4, every p_v 0.
CREATE TABLE Q (p_k INTEGER, p_v INTEGER)
-- affected: 0

INSERT INTO Q VALUES (1, 0)
-- affected: 1

INSERT INTO Q VALUES (2, 0)
-- affected: 1

INSERT INTO Q VALUES (3, 0)
-- affected: 1

INSERT INTO Q VALUES (4, 0)
-- affected: 1

CREATE TABLE P0 (p_k INTEGER, p_v INTEGER)
-- affected: 0

CREATE TABLE P1 (p_k INTEGER, p_v INTEGER, PRIMARY KEY (p_k))
-- affected: 0

CREATE TABLE P2 (p_k INTEGER, p_v INTEGER)
-- affected: 0

CREATE INDEX P2v ON P2 (p_v)
-- affected: 0

# ---- P0 ----

DELETE FROM P0
-- affected: 0

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

# Every row joins row 2 as it was: all four go (read live, rows 3 and 4 would stay).
DELETE FROM P0 a, P0 b WHERE b.p_k = 2
-- affected: 4

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 0
p_k|p_v

DELETE FROM P0
-- affected: 0

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

# Rows 2 to 4 have a row before them, row 1 has none.
DELETE FROM P0 a LEFT OUTER JOIN P0 b ON b.p_k = a.p_k - 1 WHERE b.p_k IS NOT NULL
-- affected: 3

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P0
-- affected: 1

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P0 a INNER JOIN P0 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P0
-- affected: 1

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P0 a, P0 b, P0 c WHERE b.p_k = 2 AND c.p_k = a.p_k + 1
-- affected: 3

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 1
p_k|p_v
4|0

DELETE FROM P0
-- affected: 1

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

# One write per joined row: each row meets the four rows of p_v 0 as they were.
UPDATE P0 a SET p_v = p_v + 1 FROM P0 a, P0 b WHERE b.p_v = 0
-- affected: 16

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 4
p_k|p_v
1|4
2|4
3|4
4|4

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

# The value read from the row before is the one it had when the statement began.
UPDATE P0 a SET p_v = b.p_v + 10 FROM P0 a INNER JOIN P0 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|10
3|10
4|10

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P0 a SET p_v = COALESCE(b.p_v, 100) + a.p_k FROM P0 a LEFT OUTER JOIN P0 b ON b.p_k = a.p_k - 1
-- affected: 4

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 4
p_k|p_v
1|101
2|2
3|3
4|4

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P0 a SET p_v = a.p_k * 10 FROM P0 a, P0 b WHERE b.p_k = a.p_k - 1 AND b.p_v = 0
-- affected: 3

SELECT p_k, p_v FROM P0 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|20
3|30
4|40

# ---- P1 ----

DELETE FROM P1
-- affected: 0

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

# Every row joins row 2 as it was: all four go (read live, rows 3 and 4 would stay).
DELETE FROM P1 a, P1 b WHERE b.p_k = 2
-- affected: 4

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 0
p_k|p_v

DELETE FROM P1
-- affected: 0

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

# Rows 2 to 4 have a row before them, row 1 has none.
DELETE FROM P1 a LEFT OUTER JOIN P1 b ON b.p_k = a.p_k - 1 WHERE b.p_k IS NOT NULL
-- affected: 3

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P1
-- affected: 1

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P1 a INNER JOIN P1 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P1
-- affected: 1

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P1 a, P1 b, P1 c WHERE b.p_k = 2 AND c.p_k = a.p_k + 1
-- affected: 3

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 1
p_k|p_v
4|0

DELETE FROM P1
-- affected: 1

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

# One write per joined row: each row meets the four rows of p_v 0 as they were.
UPDATE P1 a SET p_v = p_v + 1 FROM P1 a, P1 b WHERE b.p_v = 0
-- affected: 16

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 4
p_k|p_v
1|4
2|4
3|4
4|4

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

# The value read from the row before is the one it had when the statement began.
UPDATE P1 a SET p_v = b.p_v + 10 FROM P1 a INNER JOIN P1 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|10
3|10
4|10

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P1 a SET p_v = COALESCE(b.p_v, 100) + a.p_k FROM P1 a LEFT OUTER JOIN P1 b ON b.p_k = a.p_k - 1
-- affected: 4

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 4
p_k|p_v
1|101
2|2
3|3
4|4

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P1 a SET p_v = a.p_k * 10 FROM P1 a, P1 b WHERE b.p_k = a.p_k - 1 AND b.p_v = 0
-- affected: 3

SELECT p_k, p_v FROM P1 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|20
3|30
4|40

# ---- P2 ----

DELETE FROM P2
-- affected: 0

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

# Every row joins row 2 as it was: all four go (read live, rows 3 and 4 would stay).
DELETE FROM P2 a, P2 b WHERE b.p_k = 2
-- affected: 4

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 0
p_k|p_v

DELETE FROM P2
-- affected: 0

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

# Rows 2 to 4 have a row before them, row 1 has none.
DELETE FROM P2 a LEFT OUTER JOIN P2 b ON b.p_k = a.p_k - 1 WHERE b.p_k IS NOT NULL
-- affected: 3

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P2
-- affected: 1

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P2 a INNER JOIN P2 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 1
p_k|p_v
1|0

DELETE FROM P2
-- affected: 1

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

DELETE FROM P2 a, P2 b, P2 c WHERE b.p_k = 2 AND c.p_k = a.p_k + 1
-- affected: 3

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 1
p_k|p_v
4|0

DELETE FROM P2
-- affected: 1

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

# One write per joined row: each row meets the four rows of p_v 0 as they were.
UPDATE P2 a SET p_v = p_v + 1 FROM P2 a, P2 b WHERE b.p_v = 0
-- affected: 16

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 4
p_k|p_v
1|4
2|4
3|4
4|4

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

# The value read from the row before is the one it had when the statement began.
UPDATE P2 a SET p_v = b.p_v + 10 FROM P2 a INNER JOIN P2 b ON b.p_k = a.p_k - 1
-- affected: 3

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|10
3|10
4|10

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P2 a SET p_v = COALESCE(b.p_v, 100) + a.p_k FROM P2 a LEFT OUTER JOIN P2 b ON b.p_k = a.p_k - 1
-- affected: 4

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 4
p_k|p_v
1|101
2|2
3|3
4|4

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT p_k, p_v FROM Q
-- affected: 4

UPDATE P2 a SET p_v = a.p_k * 10 FROM P2 a, P2 b WHERE b.p_k = a.p_k - 1 AND b.p_v = 0
-- affected: 3

SELECT p_k, p_v FROM P2 ORDER BY p_k
-- rows: 4
p_k|p_v
1|0
2|20
3|30
4|40

