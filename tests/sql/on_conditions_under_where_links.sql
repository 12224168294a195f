# An ON condition may read a table of an earlier item of the FROM list, and a WHERE comparison
# may hang that table below the ON's own table (or below a table of its group): the condition is
# then tested where that table has its row, never before. W, B, C and E hold one row each; K to O
# three. The same tables without indexes, then with primary keys and indexes on the compared
# columns (XW..XO).
CREATE TABLE W (w_k INTEGER, w_j INTEGER)
-- affected: 0

INSERT INTO W VALUES (1, 1)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_c INTEGER)
-- affected: 0

INSERT INTO B VALUES (1, 7)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_i INTEGER)
-- affected: 0

INSERT INTO C VALUES (1, 1)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_c INTEGER)
-- affected: 0

INSERT INTO E VALUES (1, 7)
-- affected: 1

CREATE TABLE K (k_k INTEGER, k_j INTEGER, k_x INTEGER)
-- affected: 0

INSERT INTO K VALUES (1, 1, 0)
-- affected: 1

INSERT INTO K VALUES (2, 2, 0)
-- affected: 1

INSERT INTO K VALUES (3, 3, 0)
-- affected: 1

CREATE TABLE U (u_k INTEGER, u_c INTEGER)
-- affected: 0

INSERT INTO U VALUES (1, 7)
-- affected: 1

INSERT INTO U VALUES (2, 8)
-- affected: 1

INSERT INTO U VALUES (3, 5)
-- affected: 1

CREATE TABLE V (v_k INTEGER, v_c INTEGER)
-- affected: 0

INSERT INTO V VALUES (1, 7)
-- affected: 1

INSERT INTO V VALUES (2, 9)
-- affected: 1

INSERT INTO V VALUES (3, 8)
-- affected: 1

CREATE TABLE L (l_k INTEGER, l_c INTEGER)
-- affected: 0

INSERT INTO L VALUES (1, 7)
-- affected: 1

INSERT INTO L VALUES (2, 8)
-- affected: 1

INSERT INTO L VALUES (3, 7)
-- affected: 1

CREATE TABLE M (m_k INTEGER, m_i INTEGER)
-- affected: 0

INSERT INTO M VALUES (1, 1)
-- affected: 1

INSERT INTO M VALUES (2, 2)
-- affected: 1

INSERT INTO M VALUES (3, 3)
-- affected: 1

CREATE TABLE N (n_k INTEGER, n_c INTEGER)
-- affected: 0

INSERT INTO N VALUES (1, 7)
-- affected: 1

INSERT INTO N VALUES (2, 8)
-- affected: 1

INSERT INTO N VALUES (3, 9)
-- affected: 1

CREATE TABLE G (g_k INTEGER, g_n INTEGER)
-- affected: 0

INSERT INTO G VALUES (1, 1)
-- affected: 1

INSERT INTO G VALUES (2, 2)
-- affected: 1

INSERT INTO G VALUES (3, 3)
-- affected: 1

CREATE TABLE O (o_k INTEGER, o_l INTEGER, o_m INTEGER)
-- affected: 0

INSERT INTO O VALUES (1, 1, 1)
-- affected: 1

INSERT INTO O VALUES (2, 2, 3)
-- affected: 1

INSERT INTO O VALUES (3, 3, 2)
-- affected: 1

# The issue's statement: the WHERE comparison of B and E hangs B below E, whose ON reads B.
SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# The ON's comparison with B inside an OR.
SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i AND (b_k = e_k OR b_k = 99) WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# The WHERE link written as >=, and inside an OR (then checked on each joined row).
SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c >= e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND (b_c = e_c OR b_c = 99)
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# E in a LEFT OUTER JOIN: the WHERE comparison with it is checked on each joined row.
SELECT w_k, b_k, c_k, e_k FROM W, B, C LEFT OUTER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# Neighbours: without W, with an expression on one side, with the ON's comparison in the WHERE.
SELECT b_k, c_k, e_k FROM B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE b_c = e_c
-- rows: 1
b_k|c_k|e_k
1|1|1

SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c + 0 = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

SELECT w_k, b_k, c_k, e_k FROM W, B, C INNER JOIN E ON e_k = c_i WHERE w_j = c_k AND b_c = e_c AND b_k = e_k
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# DELETE and UPDATE ... FROM through the same joins change W's row.
DELETE FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- affected: 1

INSERT INTO W VALUES (1, 1)
-- affected: 1

DELETE FROM W, B, C INNER JOIN E ON e_k = c_i AND (b_k = e_k OR b_k = 99) WHERE w_j = c_k AND b_c >= e_c
-- affected: 1

INSERT INTO W VALUES (1, 1)
-- affected: 1

UPDATE W SET w_j = w_j + 1 FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- affected: 1

SELECT w_k, w_j FROM W
-- rows: 1
w_k|w_j
1|2

UPDATE W SET w_j = 1
-- affected: 1

UPDATE W SET w_j = w_j + 1 FROM W, B, C INNER JOIN E ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND (b_c = e_c OR b_c = 99)
-- affected: 1

UPDATE W SET w_j = 1
-- affected: 1

# Three rows each: the ON of N reads one, two and three earlier items, each hung below N by a
# WHERE comparison.
SELECT k_k, l_k, m_k, n_k FROM K, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k
-- rows: 2
k_k|l_k|m_k|n_k
1|1|1|1
2|2|2|2

SELECT k_k, v_k, l_k, m_k, n_k FROM K, V, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k AND v_k >= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c ORDER BY k_k, v_k
-- rows: 5
k_k|v_k|l_k|m_k|n_k
1|1|1|1|1
1|2|1|1|1
1|3|1|1|1
2|2|2|2|2
2|3|2|2|2

SELECT k_k, u_k, v_k, l_k, m_k, n_k FROM K, U, V, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k AND v_k >= n_k AND u_k <= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c AND u_c = n_c ORDER BY k_k, u_k, v_k
-- rows: 5
k_k|u_k|v_k|l_k|m_k|n_k
1|1|1|1|1|1
1|1|2|1|1|1
1|1|3|1|1|1
2|2|2|2|2|2
2|2|3|2|2|2

# The comparison with the earlier item inside an OR, or the WHERE link, which then joins nothing.
SELECT k_k, l_k, m_k, n_k FROM K, L, M INNER JOIN N ON n_k = m_i AND (l_k = n_k OR l_k = n_k + 2) WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|n_k
1|1|1|1
1|3|1|1
2|2|2|2

SELECT k_k, l_k, m_k, n_k FROM K, L, M INNER JOIN N ON (l_k = n_k AND n_k = m_i) OR l_k = n_k + 2 WHERE k_j = m_k AND l_c >= n_c ORDER BY k_k, l_k, n_k
-- rows: 5
k_k|l_k|m_k|n_k
1|1|1|1
1|3|1|1
2|2|2|2
2|3|2|1
3|3|3|1

SELECT k_k, l_k, m_k, n_k FROM K, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k WHERE k_j = m_k AND (l_c = n_c OR l_k = 3) ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k
1|1|1|1
2|2|2|2
3|3|3|3

# The table read hung further down, below the group's second table.
SELECT k_k, l_k, m_k, n_k, g_k FROM K, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k INNER JOIN G ON g_n = n_k WHERE k_j = m_k AND l_k = g_k ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k|g_k
1|1|1|1|1
2|2|2|2|2
3|3|3|3|3

SELECT k_k, l_k, m_k, n_k, g_k FROM K, L, M INNER JOIN N ON n_k = m_i INNER JOIN G ON g_n = n_k AND g_k >= l_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 2
k_k|l_k|m_k|n_k|g_k
1|1|1|1|1
2|2|2|2|2

# LEFT OUTER groups: the outer join's ON reads an earlier item that a WHERE comparison hangs
# below a later group, or that is compared in the WHERE with the outer join's own table.
SELECT k_k, l_k, m_k, o_k, n_k FROM K, L, M LEFT OUTER JOIN O ON o_m = m_k AND o_l = l_k, N WHERE k_j = m_k AND l_c = n_c AND n_k = m_i ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|o_k|n_k
1|1|1|1|1
1|3|1|<null>|1
2|2|2|<null>|2

SELECT k_k, l_k, m_k, o_k, n_k, g_k FROM K, L, M LEFT OUTER JOIN O ON o_m = m_k AND o_l = l_k, N INNER JOIN G ON g_n = n_k WHERE k_j = m_k AND l_k = g_k ORDER BY k_k, n_k
-- rows: 9
k_k|l_k|m_k|o_k|n_k|g_k
1|1|1|1|1|1
1|2|1|<null>|2|2
1|3|1|<null>|3|3
2|1|2|<null>|1|1
2|2|2|<null>|2|2
2|3|2|3|3|3
3|1|3|<null>|1|1
3|2|3|2|2|2
3|3|3|<null>|3|3

SELECT k_k, l_k, m_k, n_k, o_k FROM K, L, M INNER JOIN N ON n_k = m_i LEFT OUTER JOIN O ON o_l = l_k AND o_m = n_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|n_k|o_k
1|1|1|1|1
1|3|1|1|<null>
2|2|2|2|<null>

# Two outer joins whose ON conditions read each other's items: the comparison of G and L would hang
# G's group beside L, before N, which O's ON reads, while N's ON reads L: it is checked on each
# joined row instead.
SELECT k_k, l_k, m_k, n_k, g_k, o_k FROM K INNER JOIN L ON l_k = k_k, M LEFT OUTER JOIN N ON n_k = m_i AND n_k = l_k, G LEFT OUTER JOIN O ON o_k = g_k AND o_l = n_k WHERE m_k = k_k AND g_k = l_k ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k|g_k|o_k
1|1|1|1|1|1
2|2|2|2|2|2
3|3|3|3|3|3

SELECT k_k, l_k, m_k, n_k, g_k, o_k FROM K INNER JOIN L ON l_k = k_k, M LEFT OUTER JOIN N ON n_k = m_i AND n_c >= l_c + 1, G LEFT OUTER JOIN O ON o_k = g_k AND o_l = n_k WHERE m_k = k_k AND g_k >= l_k ORDER BY k_k, g_k
-- rows: 6
k_k|l_k|m_k|n_k|g_k|o_k
1|1|1|<null>|1|<null>
1|1|1|<null>|2|<null>
1|1|1|<null>|3|<null>
2|2|2|<null>|2|<null>
2|2|2|<null>|3|<null>
3|3|3|3|3|3

# DELETE and UPDATE ... FROM through these joins.
UPDATE K SET k_x = k_x + 1 FROM K, U, V, L, M INNER JOIN N ON n_k = m_i AND l_k = n_k AND v_k >= n_k AND u_k <= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c AND u_c = n_c
-- affected: 5

SELECT k_k, k_x FROM K ORDER BY k_k
-- rows: 3
k_k|k_x
1|3
2|2
3|0

UPDATE K SET k_x = 0
-- affected: 3

DELETE FROM K, L, M INNER JOIN N ON n_k = m_i AND (l_k = n_k OR l_k = n_k + 2) WHERE k_j = m_k AND l_c = n_c
-- affected: 2

SELECT k_k FROM K ORDER BY k_k
-- rows: 1
k_k
3

# The same with indexes.
CREATE TABLE XW (w_k INTEGER, w_j INTEGER, PRIMARY KEY (w_k))
-- affected: 0

INSERT INTO XW VALUES (1, 1)
-- affected: 1

CREATE INDEX XW_w_j ON XW (w_j)
-- affected: 0

CREATE TABLE XB (b_k INTEGER, b_c INTEGER, PRIMARY KEY (b_k))
-- affected: 0

INSERT INTO XB VALUES (1, 7)
-- affected: 1

CREATE INDEX XB_b_c ON XB (b_c)
-- affected: 0

CREATE TABLE XC (c_k INTEGER, c_i INTEGER, PRIMARY KEY (c_k))
-- affected: 0

INSERT INTO XC VALUES (1, 1)
-- affected: 1

CREATE INDEX XC_c_i ON XC (c_i)
-- affected: 0

CREATE TABLE XE (e_k INTEGER, e_c INTEGER, PRIMARY KEY (e_k))
-- affected: 0

INSERT INTO XE VALUES (1, 7)
-- affected: 1

CREATE INDEX XE_e_c ON XE (e_c)
-- affected: 0

CREATE TABLE XK (k_k INTEGER, k_j INTEGER, k_x INTEGER, PRIMARY KEY (k_k))
-- affected: 0

INSERT INTO XK VALUES (1, 1, 0)
-- affected: 1

INSERT INTO XK VALUES (2, 2, 0)
-- affected: 1

INSERT INTO XK VALUES (3, 3, 0)
-- affected: 1

CREATE INDEX XK_k_j ON XK (k_j)
-- affected: 0

CREATE TABLE XU (u_k INTEGER, u_c INTEGER, PRIMARY KEY (u_k))
-- affected: 0

INSERT INTO XU VALUES (1, 7)
-- affected: 1

INSERT INTO XU VALUES (2, 8)
-- affected: 1

INSERT INTO XU VALUES (3, 5)
-- affected: 1

CREATE INDEX XU_u_c ON XU (u_c)
-- affected: 0

CREATE TABLE XV (v_k INTEGER, v_c INTEGER, PRIMARY KEY (v_k))
-- affected: 0

INSERT INTO XV VALUES (1, 7)
-- affected: 1

INSERT INTO XV VALUES (2, 9)
-- affected: 1

INSERT INTO XV VALUES (3, 8)
-- affected: 1

CREATE INDEX XV_v_c ON XV (v_c)
-- affected: 0

CREATE TABLE XL (l_k INTEGER, l_c INTEGER, PRIMARY KEY (l_k))
-- affected: 0

INSERT INTO XL VALUES (1, 7)
-- affected: 1

INSERT INTO XL VALUES (2, 8)
-- affected: 1

INSERT INTO XL VALUES (3, 7)
-- affected: 1

CREATE INDEX XL_l_c ON XL (l_c)
-- affected: 0

CREATE TABLE XM (m_k INTEGER, m_i INTEGER, PRIMARY KEY (m_k))
-- affected: 0

INSERT INTO XM VALUES (1, 1)
-- affected: 1

INSERT INTO XM VALUES (2, 2)
-- affected: 1

INSERT INTO XM VALUES (3, 3)
-- affected: 1

CREATE INDEX XM_m_i ON XM (m_i)
-- affected: 0

CREATE TABLE XN (n_k INTEGER, n_c INTEGER, PRIMARY KEY (n_k))
-- affected: 0

INSERT INTO XN VALUES (1, 7)
-- affected: 1

INSERT INTO XN VALUES (2, 8)
-- affected: 1

INSERT INTO XN VALUES (3, 9)
-- affected: 1

CREATE INDEX XN_n_c ON XN (n_c)
-- affected: 0

CREATE TABLE XG (g_k INTEGER, g_n INTEGER, PRIMARY KEY (g_k))
-- affected: 0

INSERT INTO XG VALUES (1, 1)
-- affected: 1

INSERT INTO XG VALUES (2, 2)
-- affected: 1

INSERT INTO XG VALUES (3, 3)
-- affected: 1

CREATE INDEX XG_g_n ON XG (g_n)
-- affected: 0

CREATE TABLE XO (o_k INTEGER, o_l INTEGER, o_m INTEGER, PRIMARY KEY (o_k))
-- affected: 0

INSERT INTO XO VALUES (1, 1, 1)
-- affected: 1

INSERT INTO XO VALUES (2, 2, 3)
-- affected: 1

INSERT INTO XO VALUES (3, 3, 2)
-- affected: 1

CREATE INDEX XO_o_l ON XO (o_l)
-- affected: 0

CREATE INDEX XO_o_m ON XO (o_m)
-- affected: 0

# The issue's statement: the WHERE comparison of B and E hangs B below E, whose ON reads B.
SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# The ON's comparison with B inside an OR.
SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND (b_k = e_k OR b_k = 99) WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# The WHERE link written as >=, and inside an OR (then checked on each joined row).
SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c >= e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND (b_c = e_c OR b_c = 99)
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# E in a LEFT OUTER JOIN: the WHERE comparison with it is checked on each joined row.
SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC LEFT OUTER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# Neighbours: without W, with an expression on one side, with the ON's comparison in the WHERE.
SELECT b_k, c_k, e_k FROM XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE b_c = e_c
-- rows: 1
b_k|c_k|e_k
1|1|1

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c + 0 = e_c
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

SELECT w_k, b_k, c_k, e_k FROM XW, XB, XC INNER JOIN XE ON e_k = c_i WHERE w_j = c_k AND b_c = e_c AND b_k = e_k
-- rows: 1
w_k|b_k|c_k|e_k
1|1|1|1

# DELETE and UPDATE ... FROM through the same joins change W's row.
DELETE FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- affected: 1

INSERT INTO XW VALUES (1, 1)
-- affected: 1

DELETE FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND (b_k = e_k OR b_k = 99) WHERE w_j = c_k AND b_c >= e_c
-- affected: 1

INSERT INTO XW VALUES (1, 1)
-- affected: 1

UPDATE XW SET w_j = w_j + 1 FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND b_c = e_c
-- affected: 1

SELECT w_k, w_j FROM XW
-- rows: 1
w_k|w_j
1|2

UPDATE XW SET w_j = 1
-- affected: 1

UPDATE XW SET w_j = w_j + 1 FROM XW, XB, XC INNER JOIN XE ON e_k = c_i AND b_k = e_k WHERE w_j = c_k AND (b_c = e_c OR b_c = 99)
-- affected: 1

UPDATE XW SET w_j = 1
-- affected: 1

# Three rows each: the ON of N reads one, two and three earlier items, each hung below N by a
# WHERE comparison.
SELECT k_k, l_k, m_k, n_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k
-- rows: 2
k_k|l_k|m_k|n_k
1|1|1|1
2|2|2|2

SELECT k_k, v_k, l_k, m_k, n_k FROM XK, XV, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k AND v_k >= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c ORDER BY k_k, v_k
-- rows: 5
k_k|v_k|l_k|m_k|n_k
1|1|1|1|1
1|2|1|1|1
1|3|1|1|1
2|2|2|2|2
2|3|2|2|2

SELECT k_k, u_k, v_k, l_k, m_k, n_k FROM XK, XU, XV, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k AND v_k >= n_k AND u_k <= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c AND u_c = n_c ORDER BY k_k, u_k, v_k
-- rows: 5
k_k|u_k|v_k|l_k|m_k|n_k
1|1|1|1|1|1
1|1|2|1|1|1
1|1|3|1|1|1
2|2|2|2|2|2
2|2|3|2|2|2

# The comparison with the earlier item inside an OR, or the WHERE link, which then joins nothing.
SELECT k_k, l_k, m_k, n_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i AND (l_k = n_k OR l_k = n_k + 2) WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|n_k
1|1|1|1
1|3|1|1
2|2|2|2

SELECT k_k, l_k, m_k, n_k FROM XK, XL, XM INNER JOIN XN ON (l_k = n_k AND n_k = m_i) OR l_k = n_k + 2 WHERE k_j = m_k AND l_c >= n_c ORDER BY k_k, l_k, n_k
-- rows: 5
k_k|l_k|m_k|n_k
1|1|1|1
1|3|1|1
2|2|2|2
2|3|2|1
3|3|3|1

SELECT k_k, l_k, m_k, n_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k WHERE k_j = m_k AND (l_c = n_c OR l_k = 3) ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k
1|1|1|1
2|2|2|2
3|3|3|3

# The table read hung further down, below the group's second table.
SELECT k_k, l_k, m_k, n_k, g_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k INNER JOIN XG ON g_n = n_k WHERE k_j = m_k AND l_k = g_k ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k|g_k
1|1|1|1|1
2|2|2|2|2
3|3|3|3|3

SELECT k_k, l_k, m_k, n_k, g_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i INNER JOIN XG ON g_n = n_k AND g_k >= l_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 2
k_k|l_k|m_k|n_k|g_k
1|1|1|1|1
2|2|2|2|2

# LEFT OUTER groups: the outer join's ON reads an earlier item that a WHERE comparison hangs
# below a later group, or that is compared in the WHERE with the outer join's own table.
SELECT k_k, l_k, m_k, o_k, n_k FROM XK, XL, XM LEFT OUTER JOIN XO ON o_m = m_k AND o_l = l_k, XN WHERE k_j = m_k AND l_c = n_c AND n_k = m_i ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|o_k|n_k
1|1|1|1|1
1|3|1|<null>|1
2|2|2|<null>|2

SELECT k_k, l_k, m_k, o_k, n_k, g_k FROM XK, XL, XM LEFT OUTER JOIN XO ON o_m = m_k AND o_l = l_k, XN INNER JOIN XG ON g_n = n_k WHERE k_j = m_k AND l_k = g_k ORDER BY k_k, n_k
-- rows: 9
k_k|l_k|m_k|o_k|n_k|g_k
1|1|1|1|1|1
1|2|1|<null>|2|2
1|3|1|<null>|3|3
2|1|2|<null>|1|1
2|2|2|<null>|2|2
2|3|2|3|3|3
3|1|3|<null>|1|1
3|2|3|2|2|2
3|3|3|<null>|3|3

SELECT k_k, l_k, m_k, n_k, o_k FROM XK, XL, XM INNER JOIN XN ON n_k = m_i LEFT OUTER JOIN XO ON o_l = l_k AND o_m = n_k WHERE k_j = m_k AND l_c = n_c ORDER BY k_k, l_k
-- rows: 3
k_k|l_k|m_k|n_k|o_k
1|1|1|1|1
1|3|1|1|<null>
2|2|2|2|<null>

# Two outer joins whose ON conditions read each other's items: the comparison of G and L would hang
# G's group beside L, before N, which O's ON reads, while N's ON reads L: it is checked on each
# joined row instead.
SELECT k_k, l_k, m_k, n_k, g_k, o_k FROM XK INNER JOIN XL ON l_k = k_k, XM LEFT OUTER JOIN XN ON n_k = m_i AND n_k = l_k, XG LEFT OUTER JOIN XO ON o_k = g_k AND o_l = n_k WHERE m_k = k_k AND g_k = l_k ORDER BY k_k
-- rows: 3
k_k|l_k|m_k|n_k|g_k|o_k
1|1|1|1|1|1
2|2|2|2|2|2
3|3|3|3|3|3

SELECT k_k, l_k, m_k, n_k, g_k, o_k FROM XK INNER JOIN XL ON l_k = k_k, XM LEFT OUTER JOIN XN ON n_k = m_i AND n_c >= l_c + 1, XG LEFT OUTER JOIN XO ON o_k = g_k AND o_l = n_k WHERE m_k = k_k AND g_k >= l_k ORDER BY k_k, g_k
-- rows: 6
k_k|l_k|m_k|n_k|g_k|o_k
1|1|1|<null>|1|<null>
1|1|1|<null>|2|<null>
1|1|1|<null>|3|<null>
2|2|2|<null>|2|<null>
2|2|2|<null>|3|<null>
3|3|3|3|3|3

# DELETE and UPDATE ... FROM through these joins.
UPDATE XK SET k_x = k_x + 1 FROM XK, XU, XV, XL, XM INNER JOIN XN ON n_k = m_i AND l_k = n_k AND v_k >= n_k AND u_k <= n_k WHERE k_j = m_k AND l_c = n_c AND v_c >= n_c AND u_c = n_c
-- affected: 5

SELECT k_k, k_x FROM XK ORDER BY k_k
-- rows: 3
k_k|k_x
1|3
2|2
3|0

UPDATE XK SET k_x = 0
-- affected: 3

DELETE FROM XK, XL, XM INNER JOIN XN ON n_k = m_i AND (l_k = n_k OR l_k = n_k + 2) WHERE k_j = m_k AND l_c = n_c
-- affected: 2

SELECT k_k FROM XK ORDER BY k_k
-- rows: 1
k_k
3
