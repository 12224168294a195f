# A lower and an upper bound of one indexed column ("c >= a AND c <= b", in either order) and
# "c IS NOT NULL" beside them give the rows each condition alone would keep: both bounds
# inclusive, NULL bounds under the NULL rules (NULL >= NULL and NULL <= NULL hold), an empty range,
# strict bounds, a descending index, bounds on the inner table of a join, and bounds on two
# different columns.

CREATE TABLE rb (n INTEGER, d INTEGER, e INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX rbd ON rb (d)
-- affected: 0

CREATE INDEX rbe ON rb (e DESC)
-- affected: 0

INSERT INTO rb VALUES (1, 2, 2)
-- affected: 1

INSERT INTO rb VALUES (2, 3, 3)
-- affected: 1

INSERT INTO rb VALUES (3, NULL, NULL)
-- affected: 1

INSERT INTO rb VALUES (4, 5, 5)
-- affected: 1

INSERT INTO rb VALUES (5, 4, 4)
-- affected: 1

INSERT INTO rb VALUES (6, 6, 6)
-- affected: 1

INSERT INTO rb VALUES (7, 3, 3)
-- affected: 1

INSERT INTO rb VALUES (8, NULL, NULL)
-- affected: 1

SELECT n, d FROM rb WHERE d >= 3 AND d <= 5
-- rows: 4
n|d
2|3
4|5
5|4
7|3

SELECT n FROM rb WHERE d <= 5 AND n > 1 AND d >= 3 AND d IS NOT NULL
-- rows: 4
n
2
4
5
7

SELECT n FROM rb WHERE e >= 3 AND e <= 5 AND e IS NOT NULL
-- rows: 4
n
2
4
5
7

SELECT n FROM rb WHERE d > 3 AND d <= 5
-- rows: 2
n
4
5

SELECT n FROM rb WHERE d >= 3 AND d < 5
-- rows: 3
n
2
5
7

SELECT n FROM rb WHERE d >= 5 AND d <= 3
-- rows: 0
n

SELECT n FROM rb WHERE d >= NULL AND d <= NULL
-- rows: 2
n
3
8

SELECT n FROM rb WHERE d IS NOT NULL AND d >= NULL AND d <= NULL
-- rows: 0
n

SELECT n FROM rb WHERE d IS NOT NULL AND d >= 3 AND d <= 4
-- rows: 3
n
2
5
7

SELECT r.n, s.n FROM rb r, rb s WHERE s.d = r.n AND s.e >= 3 AND s.e <= 4 AND s.e IS NOT NULL
-- rows: 3
n|n_1
3|2
3|7
4|5

DELETE FROM rb WHERE d >= 4 AND d <= 5 AND d IS NOT NULL
-- affected: 2

SELECT n FROM rb
-- rows: 6
n
1
2
3
6
7
8

# Bounds on two different indexed columns stay two conditions, each on its own column.
INSERT INTO rb VALUES (9, 1, 4)
-- affected: 1

INSERT INTO rb VALUES (10, 6, 1)
-- affected: 1

INSERT INTO rb VALUES (11, 2, 9)
-- affected: 1

SELECT n, d, e FROM rb WHERE d >= 2 AND e <= 5
-- rows: 4
n|d|e
1|2|2
2|3|3
7|3|3
10|6|1
