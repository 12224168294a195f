# A RIGHT OUTER JOIN turned round: its ON may read several tables of its left side (a comma list,
# an INNER JOIN group, a LEFT OUTER JOIN group), and the conditions within that left side read
# tables written before them. Each is tested where every table it reads has its row, whichever
# side it was written on, so the left side's rows meet the right table's as SQLite's do. The
# comma items before the join belong to its left side. B, C, E, W and D hold three rows; TA and
# TC one. The same tables without indexes, then with primary keys and indexes on the compared
# columns (XB..XTC).
CREATE TABLE B (b_k INTEGER, b_c INTEGER)
-- affected: 0

INSERT INTO B VALUES (1, 7)
-- affected: 1

INSERT INTO B VALUES (2, 8)
-- affected: 1

INSERT INTO B VALUES (3, 7)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_i INTEGER)
-- affected: 0

INSERT INTO C VALUES (1, 1)
-- affected: 1

INSERT INTO C VALUES (2, 3)
-- affected: 1

INSERT INTO C VALUES (3, 2)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_c INTEGER)
-- affected: 0

INSERT INTO E VALUES (1, 7)
-- affected: 1

INSERT INTO E VALUES (2, 8)
-- affected: 1

INSERT INTO E VALUES (3, 9)
-- affected: 1

CREATE TABLE W (w_k INTEGER, w_j INTEGER)
-- affected: 0

INSERT INTO W VALUES (1, 1)
-- affected: 1

INSERT INTO W VALUES (2, 2)
-- affected: 1

INSERT INTO W VALUES (3, 1)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_c INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 7)
-- affected: 1

INSERT INTO D VALUES (2, 9)
-- affected: 1

INSERT INTO D VALUES (3, 8)
-- affected: 1

CREATE TABLE TA (k INTEGER, f INTEGER, d INTEGER, a INTEGER)
-- affected: 0

INSERT INTO TA VALUES (1, 2, 1, 2)
-- affected: 1

CREATE TABLE TC (k INTEGER, b INTEGER, d INTEGER)
-- affected: 0

INSERT INTO TC VALUES (1, 2, 2)
-- affected: 1

# The ON reads both tables of an INNER JOIN group: E's rows meet B and C where both match.
SELECT b_k, c_k, e_k FROM B INNER JOIN C ON c_k = b_k RIGHT OUTER JOIN E ON e_k = c_i AND b_c = e_c ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
<null>|<null>|2
<null>|<null>|3

# Two and three tables of a comma list, with = and >=, and the second one inside an OR.
SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT w_k, b_k, c_k, e_k FROM W, B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 9
w_k|b_k|c_k|e_k
1|1|1|1
2|1|1|1
3|1|1|1
1|2|3|2
2|2|3|2
3|2|3|2
1|3|2|3
2|3|2|3
3|3|2|3

SELECT w_k, b_k, c_k, e_k FROM W, B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k AND w_j >= e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 5
w_k|b_k|c_k|e_k
1|1|1|1
2|1|1|1
3|1|1|1
2|2|3|2
<null>|<null>|<null>|3

SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k >= e_k ORDER BY e_k, b_k, c_k
-- rows: 6
b_k|c_k|e_k
1|1|1
2|1|1
3|1|1
2|3|2
3|3|2
3|2|3

SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i AND (b_k = e_k OR b_c = 99) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON (e_k = c_i AND b_k = e_k) OR (c_k = 3 AND b_c = 99) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

# Three tables of an INNER JOIN group, the first one compared with >=.
SELECT w_k, b_k, c_k, e_k FROM W INNER JOIN B ON b_k = w_k INNER JOIN C ON c_k = b_k RIGHT OUTER JOIN E ON e_k = c_i AND b_c = e_c AND w_j >= 1 ORDER BY e_k, w_k, b_k, c_k
-- rows: 3
w_k|b_k|c_k|e_k
1|1|1|1
<null>|<null>|<null>|2
<null>|<null>|<null>|3

# WHERE links to the same tables: the right table's rows NULL-extended fall away where the link
# reads the left side.
SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k WHERE c_k >= 1 ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT w_k, b_k, c_k, e_k FROM W, B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 3
w_k|b_k|c_k|e_k
1|1|1|1
3|1|1|1
2|3|2|3

SELECT w_k, b_k, c_k, e_k FROM W, B, C RIGHT OUTER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_k = b_k AND b_c = e_c ORDER BY e_k, w_k, b_k, c_k
-- rows: 2
w_k|b_k|c_k|e_k
1|1|1|1
2|2|3|2

SELECT b_k, c_k, e_k FROM B INNER JOIN C ON c_k = b_k RIGHT OUTER JOIN E ON e_k = c_i AND b_c = e_c WHERE c_i >= e_k ORDER BY e_k, b_k, c_k
-- rows: 1
b_k|c_k|e_k
1|1|1

# The second left table's comparison in the WHERE, and an ON reading one left table: as before.
SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i WHERE b_k = e_k ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT b_k, c_k, e_k FROM B, C RIGHT OUTER JOIN E ON e_k = c_i ORDER BY e_k, b_k, c_k
-- rows: 9
b_k|c_k|e_k
1|1|1
2|1|1
3|1|1
1|3|2
2|3|2
3|3|2
1|2|3
2|2|3
3|2|3

# Comma items and an INNER JOIN group before a RIGHT OUTER JOIN group: the condition of the group
# reads W, written before it; D's rows without a match in E fall away, E's without one in D come
# with the left side NULL.
SELECT w_k, b_k, c_k, d_k, e_k FROM W, B INNER JOIN C ON c_k = b_k AND w_j = c_i, D RIGHT OUTER JOIN E ON e_c = d_c ORDER BY e_k, w_k, b_k, c_k, d_k
-- rows: 9
w_k|b_k|c_k|d_k|e_k
1|1|1|1|1
2|3|3|1|1
3|1|1|1|1
1|1|1|3|2
2|3|3|3|2
3|1|1|3|2
1|1|1|2|3
2|3|3|2|3
3|1|1|2|3

SELECT COUNT(*) AS n FROM W, B INNER JOIN C ON c_k = b_k AND w_j >= c_i, D RIGHT OUTER JOIN E ON e_c = d_c AND d_k >= b_k
-- rows: 1
n
10

SELECT COUNT(*) AS n FROM TA t3, TA t4 INNER JOIN TC t5 ON t4.f = t5.b AND t3.d = t5.d, TC t6 RIGHT JOIN TA t7 ON t7.a = t6.b
-- rows: 1
n
1

SELECT COUNT(*) AS n FROM TA t3, TA t4 INNER JOIN TC t5 ON t4.f = t5.b AND t3.k = t5.k, TC t6 RIGHT JOIN TA t7 ON t7.a = t6.b
-- rows: 1
n
1

# A LEFT OUTER JOIN group: the ON reads the group's first table and the table it joins with NULLs,
# whose rows then count only where they meet it.
SELECT b_k, c_k, e_k FROM B LEFT OUTER JOIN C ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN E ON e_k = c_i AND b_c <= e_c ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
<null>|<null>|1
3|3|2
2|2|3

SELECT b_k, c_k, e_k FROM B LEFT OUTER JOIN C ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN E ON e_k = b_k AND (c_i = e_k OR c_k IS NULL) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|<null>|1
<null>|<null>|2
<null>|<null>|3

SELECT w_k, b_k, c_k, e_k FROM W, B LEFT OUTER JOIN C ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN E ON e_k = c_i AND b_k >= e_k AND w_j = 1 ORDER BY e_k, w_k, b_k, c_k
-- rows: 4
w_k|b_k|c_k|e_k
<null>|<null>|<null>|1
1|3|3|2
3|3|3|2
<null>|<null>|<null>|3

SELECT w_k, b_k, c_k, e_k FROM W, B LEFT OUTER JOIN C ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN E ON e_k = c_i AND b_k >= e_k WHERE w_k = e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 1
w_k|b_k|c_k|e_k
2|3|3|2

# The same with indexes.
CREATE TABLE XB (b_k INTEGER, b_c INTEGER, PRIMARY KEY (b_k))
-- affected: 0

INSERT INTO XB VALUES (1, 7)
-- affected: 1

INSERT INTO XB VALUES (2, 8)
-- affected: 1

INSERT INTO XB VALUES (3, 7)
-- affected: 1

CREATE INDEX XB_b_c ON XB (b_c)
-- affected: 0

CREATE TABLE XC (c_k INTEGER, c_i INTEGER, PRIMARY KEY (c_k))
-- affected: 0

INSERT INTO XC VALUES (1, 1)
-- affected: 1

INSERT INTO XC VALUES (2, 3)
-- affected: 1

INSERT INTO XC VALUES (3, 2)
-- affected: 1

CREATE INDEX XC_c_i ON XC (c_i)
-- affected: 0

CREATE TABLE XE (e_k INTEGER, e_c INTEGER, PRIMARY KEY (e_k))
-- affected: 0

INSERT INTO XE VALUES (1, 7)
-- affected: 1

INSERT INTO XE VALUES (2, 8)
-- affected: 1

INSERT INTO XE VALUES (3, 9)
-- affected: 1

CREATE INDEX XE_e_c ON XE (e_c)
-- affected: 0

CREATE TABLE XW (w_k INTEGER, w_j INTEGER, PRIMARY KEY (w_k))
-- affected: 0

INSERT INTO XW VALUES (1, 1)
-- affected: 1

INSERT INTO XW VALUES (2, 2)
-- affected: 1

INSERT INTO XW VALUES (3, 1)
-- affected: 1

CREATE INDEX XW_w_j ON XW (w_j)
-- affected: 0

CREATE TABLE XD (d_k INTEGER, d_c INTEGER, PRIMARY KEY (d_k))
-- affected: 0

INSERT INTO XD VALUES (1, 7)
-- affected: 1

INSERT INTO XD VALUES (2, 9)
-- affected: 1

INSERT INTO XD VALUES (3, 8)
-- affected: 1

CREATE INDEX XD_d_c ON XD (d_c)
-- affected: 0

CREATE TABLE XTA (k INTEGER, f INTEGER, d INTEGER, a INTEGER, PRIMARY KEY (k))
-- affected: 0

INSERT INTO XTA VALUES (1, 2, 1, 2)
-- affected: 1

CREATE INDEX XTA_f ON XTA (f)
-- affected: 0

CREATE TABLE XTC (k INTEGER, b INTEGER, d INTEGER, PRIMARY KEY (k))
-- affected: 0

INSERT INTO XTC VALUES (1, 2, 2)
-- affected: 1

CREATE INDEX XTC_b ON XTC (b)
-- affected: 0

# The ON reads both tables of an INNER JOIN group: E's rows meet B and C where both match.
SELECT b_k, c_k, e_k FROM XB INNER JOIN XC ON c_k = b_k RIGHT OUTER JOIN XE ON e_k = c_i AND b_c = e_c ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
<null>|<null>|2
<null>|<null>|3

# Two and three tables of a comma list, with = and >=, and the second one inside an OR.
SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 9
w_k|b_k|c_k|e_k
1|1|1|1
2|1|1|1
3|1|1|1
1|2|3|2
2|2|3|2
3|2|3|2
1|3|2|3
2|3|2|3
3|3|2|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k AND w_j >= e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 5
w_k|b_k|c_k|e_k
1|1|1|1
2|1|1|1
3|1|1|1
2|2|3|2
<null>|<null>|<null>|3

SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k >= e_k ORDER BY e_k, b_k, c_k
-- rows: 6
b_k|c_k|e_k
1|1|1
2|1|1
3|1|1
2|3|2
3|3|2
3|2|3

SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND (b_k = e_k OR b_c = 99) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON (e_k = c_i AND b_k = e_k) OR (c_k = 3 AND b_c = 99) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

# Three tables of an INNER JOIN group, the first one compared with >=.
SELECT w_k, b_k, c_k, e_k FROM XW INNER JOIN XB ON b_k = w_k INNER JOIN XC ON c_k = b_k RIGHT OUTER JOIN XE ON e_k = c_i AND b_c = e_c AND w_j >= 1 ORDER BY e_k, w_k, b_k, c_k
-- rows: 3
w_k|b_k|c_k|e_k
1|1|1|1
<null>|<null>|<null>|2
<null>|<null>|<null>|3

# WHERE links to the same tables: the right table's rows NULL-extended fall away where the link
# reads the left side.
SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k WHERE c_k >= 1 ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 3
w_k|b_k|c_k|e_k
1|1|1|1
3|1|1|1
2|3|2|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC RIGHT OUTER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_k = b_k AND b_c = e_c ORDER BY e_k, w_k, b_k, c_k
-- rows: 2
w_k|b_k|c_k|e_k
1|1|1|1
2|2|3|2

SELECT b_k, c_k, e_k FROM XB INNER JOIN XC ON c_k = b_k RIGHT OUTER JOIN XE ON e_k = c_i AND b_c = e_c WHERE c_i >= e_k ORDER BY e_k, b_k, c_k
-- rows: 1
b_k|c_k|e_k
1|1|1

# The second left table's comparison in the WHERE, and an ON reading one left table: as before.
SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i WHERE b_k = e_k ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|1|1
2|3|2
3|2|3

SELECT b_k, c_k, e_k FROM XB, XC RIGHT OUTER JOIN XE ON e_k = c_i ORDER BY e_k, b_k, c_k
-- rows: 9
b_k|c_k|e_k
1|1|1
2|1|1
3|1|1
1|3|2
2|3|2
3|3|2
1|2|3
2|2|3
3|2|3

# Comma items and an INNER JOIN group before a RIGHT OUTER JOIN group: the condition of the group
# reads W, written before it; D's rows without a match in E fall away, E's without one in D come
# with the left side NULL.
SELECT w_k, b_k, c_k, d_k, e_k FROM XW, XB INNER JOIN XC ON c_k = b_k AND w_j = c_i, XD RIGHT OUTER JOIN XE ON e_c = d_c ORDER BY e_k, w_k, b_k, c_k, d_k
-- rows: 9
w_k|b_k|c_k|d_k|e_k
1|1|1|1|1
2|3|3|1|1
3|1|1|1|1
1|1|1|3|2
2|3|3|3|2
3|1|1|3|2
1|1|1|2|3
2|3|3|2|3
3|1|1|2|3

SELECT COUNT(*) AS n FROM XW, XB INNER JOIN XC ON c_k = b_k AND w_j >= c_i, XD RIGHT OUTER JOIN XE ON e_c = d_c AND d_k >= b_k
-- rows: 1
n
10

SELECT COUNT(*) AS n FROM XTA t3, XTA t4 INNER JOIN XTC t5 ON t4.f = t5.b AND t3.d = t5.d, XTC t6 RIGHT JOIN XTA t7 ON t7.a = t6.b
-- rows: 1
n
1

SELECT COUNT(*) AS n FROM XTA t3, XTA t4 INNER JOIN XTC t5 ON t4.f = t5.b AND t3.k = t5.k, XTC t6 RIGHT JOIN XTA t7 ON t7.a = t6.b
-- rows: 1
n
1

# A LEFT OUTER JOIN group: the ON reads the group's first table and the table it joins with NULLs,
# whose rows then count only where they meet it.
SELECT b_k, c_k, e_k FROM XB LEFT OUTER JOIN XC ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN XE ON e_k = c_i AND b_c <= e_c ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
<null>|<null>|1
3|3|2
2|2|3

SELECT b_k, c_k, e_k FROM XB LEFT OUTER JOIN XC ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN XE ON e_k = b_k AND (c_i = e_k OR c_k IS NULL) ORDER BY e_k, b_k, c_k
-- rows: 3
b_k|c_k|e_k
1|<null>|1
<null>|<null>|2
<null>|<null>|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB LEFT OUTER JOIN XC ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN XE ON e_k = c_i AND b_k >= e_k AND w_j = 1 ORDER BY e_k, w_k, b_k, c_k
-- rows: 4
w_k|b_k|c_k|e_k
<null>|<null>|<null>|1
1|3|3|2
3|3|3|2
<null>|<null>|<null>|3

SELECT w_k, b_k, c_k, e_k FROM XW, XB LEFT OUTER JOIN XC ON c_k = b_k AND c_i >= 2 RIGHT OUTER JOIN XE ON e_k = c_i AND b_k >= e_k WHERE w_k = e_k ORDER BY e_k, w_k, b_k, c_k
-- rows: 1
w_k|b_k|c_k|e_k
2|3|3|2
