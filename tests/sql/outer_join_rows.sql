# Outer joins beside WHERE comparisons of two tables and beside comma tables, and COALESCE or
# NULLIF over the columns of a join the planner turns round. A WHERE condition filters whole
# joined rows: it never becomes part of an outer join or of a join below one.
CREATE TABLE A (a_k INTEGER, a_r INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 10)
-- affected: 1

INSERT INTO A VALUES (2, 20)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_r INTEGER, b_v INTEGER)
-- affected: 0

INSERT INTO B VALUES (10, 7, 5)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_r INTEGER, c_v INTEGER)
-- affected: 0

INSERT INTO C VALUES (1, 7, 9)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_v INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 5)
-- affected: 1

INSERT INTO D VALUES (2, 6)
-- affected: 1

# A comparison of the outer side's table with the table joined below it drops the rows extended
# with NULLs, written as a bare comparison of columns or as an expression.
SELECT a_k, b_k, c_k FROM A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN C ON b_r = c_r WHERE c_v < b_v
-- rows: 0
a_k|b_k|c_k

SELECT a_k, b_k, c_k FROM A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN C ON b_r = c_r WHERE c_v > b_v
-- rows: 1
a_k|b_k|c_k
1|10|1

SELECT a_k, b_k, c_k FROM A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN C ON b_r = c_r WHERE c_v + 0 > b_v
-- rows: 1
a_k|b_k|c_k
1|10|1

# Likewise a comparison of the outer side with a comma table, and of a table before the outer
# join with one below it.
SELECT a_k, b_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D WHERE b_v = d_v
-- rows: 1
a_k|b_k|d_k
1|10|1

SELECT d_k, a_k, b_k, c_k FROM D, A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN C ON b_r = c_r WHERE d_v < c_v ORDER BY 1, 2
-- rows: 2
d_k|a_k|b_k|c_k
1|1|10|1
2|1|10|1

# A comparison of the outer side's table with a table joined inner from the table before it is
# checked on each joined row, instead of making the outer side a second join's target.
SELECT a_k, b_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN D ON a_k = d_k WHERE b_v <= d_v
-- rows: 1
a_k|b_k|d_k
1|10|1

# A table listed with a comma after an outer join is read for every row, the rows extended with
# NULLs too, and so are the tables joined to it; its own conditions filter its rows alone.
SELECT a_k, b_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D ORDER BY 1, 3
-- rows: 4
a_k|b_k|d_k
1|10|1
1|10|2
2|<null>|1
2|<null>|2

SELECT a_k, b_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D WHERE d_k = 2 ORDER BY 1
-- rows: 2
a_k|b_k|d_k
1|10|2
2|<null>|2

SELECT a_k, b_k, d_k, c_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D INNER JOIN C ON d_k = c_k ORDER BY 1
-- rows: 2
a_k|b_k|d_k|c_k
1|10|1|1
2|<null>|1|1

SELECT a_k, b_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D WHERE a_k = d_k ORDER BY 1
-- rows: 2
a_k|b_k|d_k
1|10|1
2|<null>|2

# A table listed with a comma before a right outer join, and a table joined to it, hang below the
# outer side once the join is turned round: a WHERE condition on them, alone or beside the outer
# join's target, filters whole rows, those extended with NULLs too.
CREATE TABLE E (e_k INTEGER)
-- affected: 0

INSERT INTO E VALUES (1)
-- affected: 1

INSERT INTO E VALUES (3)
-- affected: 1

SELECT a_k, d_k, e_k FROM A, D RIGHT OUTER JOIN E ON d_k = e_k WHERE a_k = 1
-- rows: 1
a_k|d_k|e_k
1|1|1

SELECT a_k, d_k, e_k FROM A, D RIGHT OUTER JOIN E ON d_k = e_k WHERE a_k > 1 AND e_k > 0
-- rows: 1
a_k|d_k|e_k
2|1|1

SELECT a_k, d_k, e_k FROM A, D RIGHT OUTER JOIN E ON d_k = e_k WHERE a_k < e_k
-- rows: 0
a_k|d_k|e_k

SELECT c_k, a_k, d_k, e_k FROM C INNER JOIN A ON c_k = a_k, D RIGHT OUTER JOIN E ON d_k = e_k WHERE c_v = 9
-- rows: 1
c_k|a_k|d_k|e_k
1|1|1|1

# COALESCE and NULLIF over the columns of the larger table, after the planner turned the join
# round to drive from the smaller one (both are reached through their keys), as when the declared
# order is kept.
CREATE TABLE G (k INTEGER, i INTEGER, j INTEGER, PRIMARY KEY (k))
-- affected: 0

INSERT INTO G VALUES (1, NULL, 3)
-- affected: 1

INSERT INTO G VALUES (2, 4, NULL)
-- affected: 1

INSERT INTO G VALUES (3, 5, 6)
-- affected: 1

CREATE TABLE H (k INTEGER, f INTEGER, PRIMARY KEY (k))
-- affected: 0

INSERT INTO H VALUES (1, 5)
-- affected: 1

SELECT COUNT(*) FROM G JOIN H ON G.k = H.k WHERE H.f >= COALESCE(G.i, G.j)
-- rows: 1
Count Of *
1

SELECT COUNT(*) FROM G JOIN H ON G.k = H.k WHERE H.f >= COALESCE(G.i, G.j) NOJOINOPTIMIZE
-- rows: 1
Count Of *
1

SELECT G.k, COALESCE(G.i, G.j) AS c, NULLIF(G.j, H.f) AS n FROM G JOIN H ON G.k = H.k WHERE H.f > NULLIF(G.j, G.i)
-- rows: 1
k|c|n
1|3|3
