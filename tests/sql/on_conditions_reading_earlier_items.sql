# An ON condition may name a table of an earlier item of the FROM list besides the tables its join
# links: it reads that table's row of the same joined row, wherever the planner hangs the tables.
# B's second row is the one D meets (by b_j = d_j); its first row comes first and meets none, so a
# walk that moved on to A's next row after D failed for B's first row would lose the answer.
# The same tables without an index (A..K5), and with indexes on the joined columns (XA..XK5).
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

# A DELETE or UPDATE through the same joins changes the row of A that has a joined row.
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

# WHERE equalities hang K3 from K1 and K4 from K2: K5's ON condition reads K3, which the walk
# must stand on before it joins K5, though K3 hangs beside K2's branch.
CREATE TABLE K1 (k1 INTEGER)
-- affected: 0

CREATE TABLE K2 (k2 INTEGER, k2a INTEGER)
-- affected: 0

CREATE TABLE K3 (k3 INTEGER)
-- affected: 0

CREATE TABLE K4 (k4 INTEGER, k4b INTEGER)
-- affected: 0

CREATE TABLE K5 (k5 INTEGER, k5d INTEGER, k5c INTEGER)
-- affected: 0

INSERT INTO K1 VALUES (1)
-- affected: 1

INSERT INTO K2 VALUES (11, 1)
-- affected: 1

INSERT INTO K3 VALUES (1)
-- affected: 1

INSERT INTO K4 VALUES (21, 11)
-- affected: 1

INSERT INTO K5 VALUES (101, 21, 1)
-- affected: 1

INSERT INTO K1 VALUES (2)
-- affected: 1

INSERT INTO K2 VALUES (12, 2)
-- affected: 1

INSERT INTO K3 VALUES (2)
-- affected: 1

INSERT INTO K4 VALUES (22, 12)
-- affected: 1

INSERT INTO K5 VALUES (102, 22, 2)
-- affected: 1

SELECT k1, k2, k3, k4, k5 FROM K1 INNER JOIN K2 ON k2a = k1, K3, K4 LEFT OUTER JOIN K5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM K1 INNER JOIN K2 ON k2a = k1, K3, K4 LEFT OUTER JOIN K5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1 NOJOINOPTIMIZE
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM K1 INNER JOIN K2 ON k2a = k1, K3, K4 INNER JOIN K5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM K1 INNER JOIN K2 ON k2a = k1, K3, K4 INNER JOIN K5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1 NOJOINOPTIMIZE
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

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

# A DELETE or UPDATE through the same joins changes the row of A that has a joined row.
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

# WHERE equalities hang K3 from K1 and K4 from K2: K5's ON condition reads K3, which the walk
# must stand on before it joins K5, though K3 hangs beside K2's branch.
CREATE TABLE XK1 (k1 INTEGER)
-- affected: 0

CREATE TABLE XK2 (k2 INTEGER, k2a INTEGER)
-- affected: 0

CREATE TABLE XK3 (k3 INTEGER)
-- affected: 0

CREATE TABLE XK4 (k4 INTEGER, k4b INTEGER)
-- affected: 0

CREATE TABLE XK5 (k5 INTEGER, k5d INTEGER, k5c INTEGER)
-- affected: 0

INSERT INTO XK1 VALUES (1)
-- affected: 1

INSERT INTO XK2 VALUES (11, 1)
-- affected: 1

INSERT INTO XK3 VALUES (1)
-- affected: 1

INSERT INTO XK4 VALUES (21, 11)
-- affected: 1

INSERT INTO XK5 VALUES (101, 21, 1)
-- affected: 1

INSERT INTO XK1 VALUES (2)
-- affected: 1

INSERT INTO XK2 VALUES (12, 2)
-- affected: 1

INSERT INTO XK3 VALUES (2)
-- affected: 1

INSERT INTO XK4 VALUES (22, 12)
-- affected: 1

INSERT INTO XK5 VALUES (102, 22, 2)
-- affected: 1

CREATE INDEX XK2_k2a ON XK2 (k2a)
-- affected: 0

CREATE INDEX XK3_k3 ON XK3 (k3)
-- affected: 0

CREATE INDEX XK4_k4b ON XK4 (k4b)
-- affected: 0

CREATE INDEX XK5_k5d ON XK5 (k5d)
-- affected: 0

CREATE INDEX XK5_k5c ON XK5 (k5c)
-- affected: 0

SELECT k1, k2, k3, k4, k5 FROM XK1 INNER JOIN XK2 ON k2a = k1, XK3, XK4 LEFT OUTER JOIN XK5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM XK1 INNER JOIN XK2 ON k2a = k1, XK3, XK4 LEFT OUTER JOIN XK5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1 NOJOINOPTIMIZE
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM XK1 INNER JOIN XK2 ON k2a = k1, XK3, XK4 INNER JOIN XK5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

SELECT k1, k2, k3, k4, k5 FROM XK1 INNER JOIN XK2 ON k2a = k1, XK3, XK4 INNER JOIN XK5 ON k5d = k4 AND k5c = k3 WHERE k3 = k1 AND k4b = k2 ORDER BY k1 NOJOINOPTIMIZE
-- rows: 2
k1|k2|k3|k4|k5
1|11|1|21|101
2|12|2|22|102

# A WHERE equality between A and C, which hangs below A through B's chain of inner joins: turning
# that chain round to join C from A would read C's link to D before B, which its ON condition also
# names; the equality is checked on each row instead.
CREATE TABLE M1 (a_k INTEGER)
-- affected: 0

INSERT INTO M1 VALUES (1)
-- affected: 1

CREATE TABLE M2 (b_k INTEGER)
-- affected: 0

INSERT INTO M2 VALUES (1)
-- affected: 1

INSERT INTO M2 VALUES (2)
-- affected: 1

CREATE TABLE M3 (d_k INTEGER, d_b INTEGER)
-- affected: 0

INSERT INTO M3 VALUES (1, 1)
-- affected: 1

INSERT INTO M3 VALUES (2, 2)
-- affected: 1

CREATE TABLE M4 (c_k INTEGER, c_d INTEGER, c_b INTEGER)
-- affected: 0

INSERT INTO M4 VALUES (1, 2, 2)
-- affected: 1

INSERT INTO M4 VALUES (1, 1, 2)
-- affected: 1

SELECT a_k, b_k, d_k, c_k FROM M1, M2 INNER JOIN M3 ON d_b = b_k INNER JOIN M4 ON c_d = d_k AND c_b = b_k WHERE a_k = c_k
-- rows: 1
a_k|b_k|d_k|c_k
1|2|2|1

SELECT a_k, b_k, d_k, c_k FROM M1, M2 INNER JOIN M3 ON d_b = b_k INNER JOIN M4 ON c_b = b_k AND c_d = d_k WHERE c_k = a_k
-- rows: 1
a_k|b_k|d_k|c_k
1|2|2|1

SELECT a_k, b_k, d_k, c_k FROM M1, M2 INNER JOIN M3 ON d_b = b_k INNER JOIN M4 ON c_d = d_k AND c_b = b_k WHERE a_k = c_k NOJOINOPTIMIZE
-- rows: 1
a_k|b_k|d_k|c_k
1|2|2|1

SELECT a_k, b_k, d_k, c_k FROM M1, M2 INNER JOIN M3 ON d_b = b_k INNER JOIN M4 ON c_b = b_k AND c_d = d_k WHERE c_k = a_k NOJOINOPTIMIZE
-- rows: 1
a_k|b_k|d_k|c_k
1|2|2|1

DELETE FROM M1, M2 INNER JOIN M3 ON d_b = b_k INNER JOIN M4 ON c_d = d_k AND c_b = b_k WHERE a_k = c_k
-- affected: 1

