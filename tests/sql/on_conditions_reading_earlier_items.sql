# An ON condition may name a table of an earlier item of the FROM list besides the tables its join
# links: it reads that table's row of the same joined row, wherever the planner hangs the tables.
# B's second row is the one D meets (by b_j = d_j); its first row comes first and meets none, so a
# walk that moved on to A's next row after D failed for B's first row would lose the answer.
# The same tables without an index (A..D), and with indexes on every joined column (XA..XH).
CREATE TABLE A (a_k INTEGER)
-- affected: 0

INSERT INTO A VALUES (1)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_a INTEGER, b_j INTEGER)
-- affected: 0

INSERT INTO B VALUES (1, 1, 16)
-- affected: 1

INSERT INTO B VALUES (2, 1, 17)
-- affected: 1

CREATE TABLE C (c_k INTEGER)
-- affected: 0

INSERT INTO C VALUES (5)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_c INTEGER, d_j INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 5, 17)
-- affected: 1

CREATE TABLE E (e_k INTEGER)
-- affected: 0

INSERT INTO E VALUES (1)
-- affected: 1

CREATE TABLE F (f_k INTEGER, f_i INTEGER)
-- affected: 0

INSERT INTO F VALUES (1, 16)
-- affected: 1

INSERT INTO F VALUES (2, 17)
-- affected: 1

CREATE TABLE G (g_k INTEGER, g_e INTEGER)
-- affected: 0

INSERT INTO G VALUES (1, 1)
-- affected: 1

CREATE TABLE H (h_k INTEGER, h_i INTEGER)
-- affected: 0

INSERT INTO H VALUES (1, 17)
-- affected: 1

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A INNER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A INNER JOIN B ON b_a = a_k, C INNER JOIN D ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A INNER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM A INNER JOIN B ON b_a = a_k, C INNER JOIN D ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

# D joined by a LEFT OUTER JOIN: B's first row keeps its row, with D's columns NULL.
SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON b_a = a_k, C LEFT OUTER JOIN D ON d_c = c_k AND d_j = b_j ORDER BY b_k
-- rows: 2
a_k|b_k|c_k|d_k
1|1|5|<null>
1|2|5|1

# A DELETE through the same joins deletes the row of A that has a joined row.
DELETE FROM A LEFT OUTER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND d_j = b_j
-- affected: 1

INSERT INTO A VALUES (1)
-- affected: 1

UPDATE A SET a_k = a_k + 10 FROM A INNER JOIN B ON b_a = a_k, C INNER JOIN D ON d_c = c_k AND d_j = b_j
-- affected: 1

SELECT a_k FROM A
-- rows: 1
a_k
11

UPDATE A SET a_k = 1
-- affected: 1

# Without outer joins: a WHERE equality links G, the ON condition of H also reads F.
SELECT e_k, f_k, g_k, h_k FROM E, F, G INNER JOIN H ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM E, F, G INNER JOIN H ON h_i = f_i AND h_k = g_k WHERE e_k = g_e
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM E, F, G INNER JOIN H ON h_k = g_k AND (h_i = f_i OR h_k = 99) WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM E INNER JOIN F ON f_k >= e_k, G INNER JOIN H ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

DELETE FROM E, F, G INNER JOIN H ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- affected: 1

INSERT INTO E VALUES (1)
-- affected: 1

CREATE TABLE XA (a_k INTEGER)
-- affected: 0

INSERT INTO XA VALUES (1)
-- affected: 1

CREATE TABLE XB (b_k INTEGER, b_a INTEGER, b_j INTEGER)
-- affected: 0

INSERT INTO XB VALUES (1, 1, 16)
-- affected: 1

INSERT INTO XB VALUES (2, 1, 17)
-- affected: 1

CREATE TABLE XC (c_k INTEGER)
-- affected: 0

INSERT INTO XC VALUES (5)
-- affected: 1

CREATE TABLE XD (d_k INTEGER, d_c INTEGER, d_j INTEGER)
-- affected: 0

INSERT INTO XD VALUES (1, 5, 17)
-- affected: 1

CREATE TABLE XE (e_k INTEGER)
-- affected: 0

INSERT INTO XE VALUES (1)
-- affected: 1

CREATE TABLE XF (f_k INTEGER, f_i INTEGER)
-- affected: 0

INSERT INTO XF VALUES (1, 16)
-- affected: 1

INSERT INTO XF VALUES (2, 17)
-- affected: 1

CREATE TABLE XG (g_k INTEGER, g_e INTEGER)
-- affected: 0

INSERT INTO XG VALUES (1, 1)
-- affected: 1

CREATE TABLE XH (h_k INTEGER, h_i INTEGER)
-- affected: 0

INSERT INTO XH VALUES (1, 17)
-- affected: 1

CREATE INDEX XA_a_k ON XA (a_k)
-- affected: 0

CREATE INDEX XB_b_a ON XB (b_a)
-- affected: 0

CREATE INDEX XB_b_j ON XB (b_j)
-- affected: 0

CREATE INDEX XC_c_k ON XC (c_k)
-- affected: 0

CREATE INDEX XD_d_c ON XD (d_c)
-- affected: 0

CREATE INDEX XD_d_j ON XD (d_j)
-- affected: 0

CREATE INDEX XE_e_k ON XE (e_k)
-- affected: 0

CREATE INDEX XF_f_i ON XF (f_i)
-- affected: 0

CREATE INDEX XG_g_e ON XG (g_e)
-- affected: 0

CREATE INDEX XG_g_k ON XG (g_k)
-- affected: 0

CREATE INDEX XH_h_k ON XH (h_k)
-- affected: 0

CREATE INDEX XH_h_i ON XH (h_i)
-- affected: 0

SELECT a_k, b_k, c_k, d_k FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA INNER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND d_j = b_j
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA INNER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON b_j = d_j AND c_k = d_c
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA INNER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND (d_j = b_j OR d_k = 99)
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

SELECT a_k, b_k, c_k, d_k FROM XA INNER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON (d_j = b_j OR d_k = 99) AND d_c = c_k
-- rows: 1
a_k|b_k|c_k|d_k
1|2|5|1

# D joined by a LEFT OUTER JOIN: B's first row keeps its row, with D's columns NULL.
SELECT a_k, b_k, c_k, d_k FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC LEFT OUTER JOIN XD ON d_c = c_k AND d_j = b_j ORDER BY b_k
-- rows: 2
a_k|b_k|c_k|d_k
1|1|5|<null>
1|2|5|1

# A DELETE through the same joins deletes the row of A that has a joined row.
DELETE FROM XA LEFT OUTER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND d_j = b_j
-- affected: 1

INSERT INTO XA VALUES (1)
-- affected: 1

UPDATE XA SET a_k = a_k + 10 FROM XA INNER JOIN XB ON b_a = a_k, XC INNER JOIN XD ON d_c = c_k AND d_j = b_j
-- affected: 1

SELECT a_k FROM XA
-- rows: 1
a_k
11

UPDATE XA SET a_k = 1
-- affected: 1

# Without outer joins: a WHERE equality links G, the ON condition of H also reads F.
SELECT e_k, f_k, g_k, h_k FROM XE, XF, XG INNER JOIN XH ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM XE, XF, XG INNER JOIN XH ON h_i = f_i AND h_k = g_k WHERE e_k = g_e
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM XE, XF, XG INNER JOIN XH ON h_k = g_k AND (h_i = f_i OR h_k = 99) WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

SELECT e_k, f_k, g_k, h_k FROM XE INNER JOIN XF ON f_k >= e_k, XG INNER JOIN XH ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- rows: 1
e_k|f_k|g_k|h_k
1|2|1|1

DELETE FROM XE, XF, XG INNER JOIN XH ON h_k = g_k AND h_i = f_i WHERE g_e = e_k
-- affected: 1

INSERT INTO XE VALUES (1)
-- affected: 1

