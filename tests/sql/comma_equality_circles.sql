# WHERE equalities over four comma tables that close a circle through a table the FROM list chained
# before them: every equality joins or filters the rows, whatever the order of the equalities, so
# that no row is extended with NULLs, none is lost, and a DELETE or UPDATE through the same tables
# changes only the rows the joined tables meet.
CREATE TABLE A (a_k INTEGER, a_v INTEGER)
-- affected: 0

INSERT INTO A VALUES (7, 0)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_v INTEGER)
-- affected: 0

INSERT INTO B VALUES (5, 10)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_v INTEGER)
-- affected: 0

INSERT INTO C VALUES (5, 20)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_v INTEGER, d_r INTEGER)
-- affected: 0

INSERT INTO D VALUES (5, 30, 1)
-- affected: 1

SELECT a_v, c_v, b_v, d_v FROM A, C, B, D WHERE d_k = b_k AND c_k = d_k
-- rows: 1
a_v|c_v|b_v|d_v
0|20|10|30

SELECT a_v, c_v, b_v, d_v FROM A, C, B, D WHERE c_k = d_k AND d_k = b_k
-- rows: 1
a_v|c_v|b_v|d_v
0|20|10|30

# A second row in the first table, and rows that meet nothing.
INSERT INTO A VALUES (8, 2)
-- affected: 1

INSERT INTO B VALUES (6, 11)
-- affected: 1

INSERT INTO C VALUES (4, 21)
-- affected: 1

INSERT INTO D VALUES (6, 31, 2)
-- affected: 1

SELECT a_v, c_v, b_v, d_v FROM A, C, B, D WHERE d_k = b_k AND c_k = d_k ORDER BY 1
-- rows: 2
a_v|c_v|b_v|d_v
0|20|10|30
2|20|10|30

SELECT a_v, c_v, b_v, d_v FROM A, C, B, D WHERE c_k = d_k AND d_k = b_k ORDER BY 1
-- rows: 2
a_v|c_v|b_v|d_v
0|20|10|30
2|20|10|30

# The third equality of the triangle is checked on the joined rows.
SELECT a_v, c_v, b_v, d_v FROM A, C, B, D WHERE d_k = b_k AND c_k = d_k AND b_k = c_k ORDER BY 1
-- rows: 2
a_v|c_v|b_v|d_v
0|20|10|30
2|20|10|30

CREATE TABLE E (e_k INTEGER, e_r INTEGER)
-- affected: 0

INSERT INTO E VALUES (1, 7)
-- affected: 1

INSERT INTO E VALUES (2, 9)
-- affected: 1

CREATE TABLE F (f_k INTEGER, f_v INTEGER)
-- affected: 0

INSERT INTO F VALUES (1, 0)
-- affected: 1

INSERT INTO F VALUES (2, 0)
-- affected: 1

INSERT INTO F VALUES (3, 0)
-- affected: 1

# E meets D by d_r and A by a_k: only (d_r 1, e 1, a_k 7) is a joined row; no row has a_k 99.
SELECT f_k, d_k, a_k, e_k FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r ORDER BY 1
-- rows: 3
f_k|d_k|a_k|e_k
1|5|7|1
2|5|7|1
3|5|7|1

SELECT f_k, d_k, a_k, e_k FROM F, D, A, E WHERE e_k = d_r AND e_r = a_k ORDER BY 1
-- rows: 3
f_k|d_k|a_k|e_k
1|5|7|1
2|5|7|1
3|5|7|1

DELETE FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r AND a_k = 99
-- affected: 0

DELETE FROM F, D, A, E WHERE e_k = d_r AND e_r = a_k AND a_k = 99
-- affected: 0

UPDATE F SET f_v = 1 FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r AND a_k = 99
-- affected: 0

UPDATE F SET f_v = 1 FROM F, D, A, E WHERE e_k = d_r AND e_r = a_k AND a_k = 99
-- affected: 0

SELECT f_k, f_v FROM F ORDER BY 1
-- rows: 3
f_k|f_v
1|0
2|0
3|0

# Where the joined row exists the rows of F change, once each.
UPDATE F SET f_v = f_v + 1 FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r AND a_k = 7 AND f_k < 3
-- affected: 2

UPDATE F SET f_v = f_v + 10 FROM F, D, A, E WHERE e_k = d_r AND e_r = a_k AND a_k = 7 AND f_k > 1
-- affected: 2

SELECT f_k, f_v FROM F ORDER BY 1
-- rows: 3
f_k|f_v
1|1
2|11
3|10

DELETE FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r AND a_k = 8 AND f_k < 3
-- affected: 0

DELETE FROM F, D, A, E WHERE e_k = d_r AND e_r = a_k AND a_k = 7 AND f_k = 2
-- affected: 1

DELETE FROM F, D, A, E WHERE e_r = a_k AND e_k = d_r AND a_k = 7 AND f_k = 3
-- affected: 1

SELECT f_k, f_v FROM F ORDER BY 1
-- rows: 1
f_k|f_v
1|1

# Five tables: the last two equalities each meet a table already joined.
SELECT a_k, b_k, c_k, d_k, e_k FROM A, C, E, B, D WHERE d_k = b_k AND c_k = d_k AND e_k = d_r AND e_r = a_k ORDER BY 1
-- rows: 1
a_k|b_k|c_k|d_k|e_k
7|5|5|5|1

SELECT a_k, b_k, c_k, d_k, e_k FROM A, C, E, B, D WHERE e_r = a_k AND e_k = d_r AND c_k = d_k AND d_k = b_k ORDER BY 1
-- rows: 1
a_k|b_k|c_k|d_k|e_k
7|5|5|5|1
