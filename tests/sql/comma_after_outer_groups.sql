# A table listed with a comma after a second (or third) group of LEFT OUTER JOINs is read for every
# row the tables before it give, those whose outer join targets are extended with NULLs too: it
# hangs from the group's first table, not below the group's outer join target.
CREATE TABLE A (a_k INTEGER, a_r INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 10)
-- affected: 1

INSERT INTO A VALUES (2, 20)
-- affected: 1

INSERT INTO A VALUES (4, 40)
-- affected: 1

CREATE TABLE B (b_k INTEGER)
-- affected: 0

INSERT INTO B VALUES (10)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_r INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 100)
-- affected: 1

INSERT INTO D VALUES (2, 200)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_r INTEGER)
-- affected: 0

INSERT INTO E VALUES (100, 5)
-- affected: 1

CREATE TABLE G (g_k INTEGER, g_r INTEGER)
-- affected: 0

INSERT INTO G VALUES (5, 1)
-- affected: 1

INSERT INTO G VALUES (6, 2)
-- affected: 1

CREATE TABLE H (h_k INTEGER)
-- affected: 0

INSERT INTO H VALUES (1)
-- affected: 1

CREATE TABLE F (f_k INTEGER)
-- affected: 0

INSERT INTO F VALUES (1)
-- affected: 1

INSERT INTO F VALUES (2)
-- affected: 1

SELECT a_k, b_k, d_k, e_k, f_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D LEFT OUTER JOIN E ON d_r = e_k, F ORDER BY 1, 3, 5
-- rows: 12
a_k|b_k|d_k|e_k|f_k
1|10|1|100|1
1|10|1|100|2
1|10|2|<null>|1
1|10|2|<null>|2
2|<null>|1|100|1
2|<null>|1|100|2
2|<null>|2|<null>|1
2|<null>|2|<null>|2
4|<null>|1|100|1
4|<null>|1|100|2
4|<null>|2|<null>|1
4|<null>|2|<null>|2

# Linked to the first group by a WHERE equality.
SELECT a_k, b_k, d_k, e_k, f_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D LEFT OUTER JOIN E ON d_r = e_k, F WHERE f_k = a_k ORDER BY 1, 3
-- rows: 4
a_k|b_k|d_k|e_k|f_k
1|10|1|100|1
1|10|2|<null>|1
2|<null>|1|100|2
2|<null>|2|<null>|2

# Two outer joins in the group, the second below the first's target.
SELECT d_k, e_k, g_k, f_k FROM D LEFT OUTER JOIN E ON d_r = e_k LEFT OUTER JOIN G ON e_r = g_k, F WHERE f_k = d_k ORDER BY 1
-- rows: 2
d_k|e_k|g_k|f_k
1|100|5|1
2|<null>|<null>|2

# Three groups, the comma table linked to the third.
SELECT COUNT(*) AS n FROM A LEFT OUTER JOIN B ON a_r = b_k, D LEFT OUTER JOIN E ON d_r = e_k, G LEFT OUTER JOIN H ON g_r = h_k, F
-- rows: 1
n
24

SELECT a_k, d_k, e_k, g_k, h_k, f_k FROM A LEFT OUTER JOIN B ON a_r = b_k, D LEFT OUTER JOIN E ON d_r = e_k, G LEFT OUTER JOIN H ON g_r = h_k, F WHERE f_k = g_r AND a_k = 4 ORDER BY 2, 4
-- rows: 4
a_k|d_k|e_k|g_k|h_k|f_k
4|1|100|5|1|1
4|1|100|6|<null>|2
4|2|<null>|5|1|1
4|2|<null>|6|<null>|2

# A DELETE through such a FROM: D's row without E still meets F.
DELETE FROM A LEFT OUTER JOIN B ON a_r = b_k, D LEFT OUTER JOIN E ON d_r = e_k, F WHERE f_k = a_k AND d_k = 2
-- affected: 2

SELECT a_k FROM A
-- rows: 1
a_k
4

DELETE FROM D LEFT OUTER JOIN E ON d_r = e_k LEFT OUTER JOIN G ON e_r = g_k, F WHERE f_k = d_k AND g_k IS NULL
-- affected: 1

SELECT d_k FROM D
-- rows: 1
d_k
1
