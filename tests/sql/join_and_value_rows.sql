# DELETE over a join, TOP in an IN sub-select, NULLIF of a narrower first argument, and a chain of
# outer joins below a row extended with NULLs.

# A DELETE over a join goes on with the target's next row once it deleted one: a deleted row's
# further matches are not visited, also when it was the table's last row.
CREATE TABLE W1 (n INTEGER, f INTEGER)
-- affected: 0

INSERT INTO W1 VALUES (1, 2)
-- affected: 1

CREATE TABLE W2 (n INTEGER, f INTEGER)
-- affected: 0

INSERT INTO W2 VALUES (1, 2)
-- affected: 1

INSERT INTO W2 VALUES (2, 2)
-- affected: 1

DELETE FROM W1, W2 WHERE W1.f = W2.f
-- affected: 1

SELECT n FROM W1
-- rows: 0
n

INSERT INTO W1 VALUES (1, 2)
-- affected: 1

DELETE FROM W1 INNER JOIN W2 ON W1.f = W2.f
-- affected: 1

SELECT n FROM W1
-- rows: 0
n

# Rows of two matches, of one and of none, side by side: each row with a match goes, once.
INSERT INTO W2 VALUES (3, 5)
-- affected: 1

INSERT INTO W1 VALUES (1, 2)
-- affected: 1

INSERT INTO W1 VALUES (2, 3)
-- affected: 1

INSERT INTO W1 VALUES (3, 5)
-- affected: 1

INSERT INTO W1 VALUES (4, 2)
-- affected: 1

INSERT INTO W1 VALUES (5, 4)
-- affected: 1

INSERT INTO W1 VALUES (6, 2)
-- affected: 1

DELETE FROM W1, W2 WHERE W1.f = W2.f AND W2.n > 0
-- affected: 4

SELECT n, f FROM W1 ORDER BY n
-- rows: 2
n|f
2|3
5|4

# Every row of several goes, each with two matches.
INSERT INTO W2 VALUES (4, 3)
-- affected: 1

INSERT INTO W2 VALUES (5, 4)
-- affected: 1

INSERT INTO W2 VALUES (6, 3)
-- affected: 1

INSERT INTO W2 VALUES (7, 4)
-- affected: 1

DELETE FROM W1, W2 WHERE W1.f = W2.f
-- affected: 2

SELECT n FROM W1
-- rows: 0
n

# TOP in an IN sub-select without ORDER BY keeps the first values in ascending order, whatever the
# direction of the index on the column; a written descending order keeps the last ones.
CREATE TABLE T1 (k INTEGER, j INTEGER)
-- affected: 0

INSERT INTO T1 VALUES (1, 5)
-- affected: 1

INSERT INTO T1 VALUES (2, 1)
-- affected: 1

INSERT INTO T1 VALUES (3, 9)
-- affected: 1

INSERT INTO T1 VALUES (4, 3)
-- affected: 1

CREATE INDEX T1_j ON T1 (j DESC)
-- affected: 0

SELECT k FROM T1 WHERE j IN (SELECT j FROM T1 TOP 2) ORDER BY k
-- rows: 2
k
2
4

SELECT k FROM T1 WHERE j IN (SELECT j FROM T1 ORDER BY j DESC TOP 2) ORDER BY k
-- rows: 2
k
1
3

# NULLIF with a second argument of a wider type converts its first argument to that type.
SELECT NULLIF(-2, FLOOR(1.5)), NULLIF(-3, 1.5), NULLIF(2, 2.0) FROM T1 WHERE k = 1
-- rows: 1
Expression|Expression_1|Expression_2
-2|-3|<null>

SELECT k, NULLIF(k * -1, j - 3.0) FROM T1 ORDER BY k
-- rows: 4
k|Expression
1|-1
2|<null>
3|-3
4|-4

# Every table of an outer-join chain below a row extended with NULLs has no row, also two joins
# down: here the outer side's one row met rows down the chain, but not its inner join.
CREATE TABLE A1 (a_k INTEGER, a_r INTEGER)
-- affected: 0

INSERT INTO A1 VALUES (1, 10)
-- affected: 1

INSERT INTO A1 VALUES (2, 20)
-- affected: 1

CREATE TABLE A2 (b_k INTEGER, b_r INTEGER, b_x INTEGER)
-- affected: 0

INSERT INTO A2 VALUES (10, 7, 99)
-- affected: 1

INSERT INTO A2 VALUES (20, 7, 5)
-- affected: 1

CREATE TABLE A3 (c_k INTEGER, c_r INTEGER)
-- affected: 0

INSERT INTO A3 VALUES (7, 3)
-- affected: 1

CREATE TABLE A4 (d_k INTEGER)
-- affected: 0

INSERT INTO A4 VALUES (3)
-- affected: 1

CREATE TABLE X (x_k INTEGER)
-- affected: 0

INSERT INTO X VALUES (5)
-- affected: 1

SELECT a_k, b_k, c_k, d_k, x_k FROM A1 LEFT OUTER JOIN A2 ON a_r = b_k LEFT OUTER JOIN A3 ON b_r = c_k LEFT OUTER JOIN A4 ON c_r = d_k INNER JOIN X ON b_x = x_k ORDER BY a_k
-- rows: 2
a_k|b_k|c_k|d_k|x_k
1|<null>|<null>|<null>|<null>
2|20|7|3|5
