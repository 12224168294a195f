# DISTINCT and UNION remove a row only when every result column equals an earlier row's: rows
# differing in one column only (a NULL against 0 or '', a longer text, the last column), and
# repeats both within one part and across parts. An empty text is stored as NULL.

CREATE TABLE dd (n INTEGER, a INTEGER, s VARCHAR(8), v FLOAT, PRIMARY KEY (n))
-- affected: 0

INSERT INTO dd VALUES (1, 1, 'x', 1.5)
-- affected: 1

INSERT INTO dd VALUES (2, 1, 'x', 1.5)
-- affected: 1

INSERT INTO dd VALUES (3, 1, 'x', NULL)
-- affected: 1

INSERT INTO dd VALUES (4, 1, 'x', 0)
-- affected: 1

INSERT INTO dd VALUES (5, 1, 'xy', 1.5)
-- affected: 1

INSERT INTO dd VALUES (6, NULL, 'x', 1.5)
-- affected: 1

INSERT INTO dd VALUES (7, 0, 'x', 1.5)
-- affected: 1

INSERT INTO dd VALUES (8, 1, 'x', 1.5)
-- affected: 1

INSERT INTO dd VALUES (9, 1, '', 1.5)
-- affected: 1

INSERT INTO dd VALUES (10, 1, NULL, 1.5)
-- affected: 1

INSERT INTO dd VALUES (11, NULL, 'x', NULL)
-- affected: 1

INSERT INTO dd VALUES (12, NULL, 'x', NULL)
-- affected: 1

SELECT DISTINCT a, s, v FROM dd
-- rows: 8
a|s|v
1|x|1.5
1|x|<null>
1|x|0
1|xy|1.5
<null>|x|1.5
0|x|1.5
1|<null>|1.5
<null>|x|<null>

SELECT DISTINCT v FROM dd
-- rows: 3
v
1.5
<null>
0

SELECT DISTINCT a, s, v FROM dd WHERE n > 100
-- rows: 0
a|s|v

SELECT a, s FROM dd WHERE n < 6 UNION SELECT a, s FROM dd WHERE n >= 4
-- rows: 5
a|s
1|x
1|xy
<null>|x
0|x
1|<null>

SELECT DISTINCT a * 2 AS d, s || '!' AS t FROM dd
-- rows: 5
d|t
2|x!
2|xy!
<null>|x!
0|x!
2|!
