# Conditions on one table that no index serves, tested row by row: columns of fixed size against
# constants and parameters, with NULLs in the column and in the value, a constant of another type
# (a fraction against an integer column, a date against a timestamp column, numbers against a
# NUMERIC column), the column on either side, bounds given high first, and a prepared UPDATE run
# again with new values.

-- through: query

CREATE TABLE rc (n INTEGER, i INTEGER, s SMALLINT, f FLOAT, d DATE, ts TIMESTAMP, v NUMERIC(10,2), PRIMARY KEY (n))
-- affected: 0

INSERT INTO rc VALUES (1, 10, 1, 1.5, '2024-01-10', '2024-01-10 12:00:00', 1.5)
-- affected: 1

INSERT INTO rc VALUES (2, NULL, 2, NULL, NULL, NULL, NULL)
-- affected: 1

INSERT INTO rc VALUES (3, 20, -3, 2.0, '2024-01-11', '2024-01-11 00:00:00', 2)
-- affected: 1

INSERT INTO rc VALUES (4, 15, 0, -1.0, '2024-01-09', '2024-01-09 23:59:59', -1)
-- affected: 1

SELECT n FROM rc WHERE i < 15.5
-- rows: 2
n
1
4

SELECT n FROM rc WHERE 15 <= i
-- rows: 2
n
3
4

SELECT n FROM rc WHERE ts >= :D
-- params: D=date:2024-01-11
-- rows: 1
n
3

SELECT n FROM rc WHERE ts < :D
-- params: D=date:2024-01-10
-- rows: 1
n
4

SELECT n FROM rc WHERE d > :D
-- params: D=date:2024-01-09
-- rows: 2
n
1
3

SELECT n FROM rc WHERE i BETWEEN 20 AND 10
-- rows: 0
n

SELECT n FROM rc WHERE i NOT BETWEEN 20 AND 10
-- rows: 4
n
1
2
3
4

SELECT n FROM rc WHERE i BETWEEN 10 AND 15
-- rows: 2
n
1
4

SELECT n FROM rc WHERE i <> NULL
-- rows: 3
n
1
3
4

SELECT n FROM rc WHERE f = NULL
-- rows: 1
n
2

SELECT n FROM rc WHERE i IS NULL
-- rows: 1
n
2

SELECT n FROM rc WHERE d IS NOT NULL
-- rows: 3
n
1
3
4

SELECT n FROM rc WHERE i >= :P
-- params: P=integer:12
-- rows: 2
n
3
4

SELECT n FROM rc WHERE i >= :P
-- again:
-- params: P=null:
-- rows: 1
n
2

SELECT n FROM rc WHERE i <> :P
-- params: P=integer:15
-- rows: 3
n
1
2
3

SELECT n FROM rc WHERE i <> :P
-- again:
-- params: P=null:
-- rows: 3
n
1
3
4

SELECT n FROM rc WHERE s <> 0 AND f >= 1.5 AND v > 1
-- rows: 2
n
1
3

SELECT n FROM rc WHERE v >= 1.5 AND v <= :P
-- params: P=integer:2
-- rows: 2
n
1
3

UPDATE rc SET s = s + 10 WHERE i BETWEEN :A AND :B
-- params: A=integer:10 B=integer:12
-- affected: 1

UPDATE rc SET s = s + 10 WHERE i BETWEEN :A AND :B
-- again:
-- params: A=integer:14 B=integer:20
-- affected: 2

DELETE FROM rc WHERE f < :F
-- params: F=float:1.75
-- affected: 2

SELECT n, s FROM rc
-- rows: 2
n|s
2|2
3|7

INSERT INTO rc (n, f, d) VALUES (:N, :F, :D)
-- params: N=integer:5 F=null:float D=null:date
-- affected: 1

SELECT n FROM rc WHERE f IS NULL AND d IS NULL
-- rows: 2
n
2
5

SELECT n FROM rc WHERE d = :D
-- params: D=null:date
-- rows: 2
n
2
5
