# The join planner's rules about tables that an outer join extends with NULLs, each with a case
# that fails when the rule is left out (its rows change, or a condition would be tested before a
# table it reads has its row). Every table below an outer join's target counts as extended with
# NULLs, through inner joins too: a condition of an inner join down there decides which rows of the
# outer join's side meet, stays at its join, and a WHERE-like part of an inner join above never
# moves into a join down there. The same tables without indexes, then with primary keys and
# indexes on the other column (XA..XF); each statement also in the order the planner makes
# (NOJOINOPTIMIZE).
CREATE TABLE A (a_id INTEGER, a_k INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 1)
-- affected: 1

INSERT INTO A VALUES (9, 2)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_n INTEGER)
-- affected: 0

INSERT INTO B VALUES (1, 1)
-- affected: 1

INSERT INTO B VALUES (2, 2)
-- affected: 1

INSERT INTO B VALUES (3, 3)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_n INTEGER)
-- affected: 0

INSERT INTO C VALUES (1, 1)
-- affected: 1

INSERT INTO C VALUES (2, 2)
-- affected: 1

INSERT INTO C VALUES (3, 3)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_n INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 1)
-- affected: 1

INSERT INTO D VALUES (2, 2)
-- affected: 1

INSERT INTO D VALUES (3, 3)
-- affected: 1

INSERT INTO D VALUES (4, 4)
-- affected: 1

CREATE TABLE F (f_k INTEGER)
-- affected: 0

INSERT INTO F VALUES (1)
-- affected: 1

# An INNER JOIN below the table a RIGHT OUTER JOIN turns round: C's ON reads B and A, written
# before it, and once D drives, C hangs below D's LEFT OUTER JOIN, B below C, and A below B's own
# LEFT OUTER JOIN. The part that reads A is tested on each whole row of B's branch, as part of the
# join that decides whether D's row meets a C row: D 3 meets C 3 and B 3, but no A row has a_k 3,
# so D 3 stands alone, extended with NULLs. Tested on the joined row instead, the part would drop
# D 3 altogether. (A table below an inner join that hangs below an outer join's target is itself
# among the rows that join extends with NULLs.)
SELECT a_id, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_k = a_k INNER JOIN C ON c_k = a_k AND b_k = c_k RIGHT OUTER JOIN D ON c_n = d_k ORDER BY d_k
-- rows: 4
a_id|b_k|c_k|d_k
1|1|1|1
9|2|2|2
<null>|<null>|<null>|3
<null>|<null>|<null>|4

SELECT a_id, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON b_k = a_k INNER JOIN C ON c_k = a_k AND b_k = c_k RIGHT OUTER JOIN D ON c_n = d_k ORDER BY d_k NOJOINOPTIMIZE
-- rows: 4
a_id|b_k|c_k|d_k
1|1|1|1
9|2|2|2
<null>|<null>|<null>|3
<null>|<null>|<null>|4

# D's INNER JOIN hangs from C, the table that drives once the RIGHT OUTER JOIN turns round, and
# its ON also reads A, which hangs below C's LEFT OUTER JOIN to B; F's ON reads A and D, so the walk
# reads D's branch before B's and finds A only after D. The part a_id <= 3 then moves to where A
# has its row: on the whole joined row, never into the join that reaches A (an inner join among the
# rows the outer join extends with NULLs), where it would keep C 2 and C 3 with B and A extended
# with NULLs, rows whose a_id is NULL and that the inner join drops.
SELECT a_id, b_k, c_k, d_k, f_k FROM A INNER JOIN B ON b_n = a_k RIGHT OUTER JOIN C ON c_k = a_k AND c_k = b_k INNER JOIN D ON d_k = c_k AND a_id <= 3 LEFT OUTER JOIN F ON f_k <= a_k AND (f_k = d_k OR d_n IS NULL) ORDER BY c_k
-- rows: 1
a_id|b_k|c_k|d_k|f_k
1|1|1|1|1

SELECT a_id, b_k, c_k, d_k, f_k FROM A INNER JOIN B ON b_n = a_k RIGHT OUTER JOIN C ON c_k = a_k AND c_k = b_k INNER JOIN D ON d_k = c_k AND a_id <= 3 LEFT OUTER JOIN F ON f_k <= a_k AND (f_k = d_k OR d_n IS NULL) ORDER BY c_k NOJOINOPTIMIZE
-- rows: 1
a_id|b_k|c_k|d_k|f_k
1|1|1|1|1

# The same with indexes.

CREATE TABLE XA (a_id INTEGER, a_k INTEGER, PRIMARY KEY (a_id))
-- affected: 0

INSERT INTO XA VALUES (1, 1)
-- affected: 1

INSERT INTO XA VALUES (9, 2)
-- affected: 1

CREATE INDEX XA_a_k ON XA (a_k)
-- affected: 0

CREATE TABLE XB (b_k INTEGER, b_n INTEGER, PRIMARY KEY (b_k))
-- affected: 0

INSERT INTO XB VALUES (1, 1)
-- affected: 1

INSERT INTO XB VALUES (2, 2)
-- affected: 1

INSERT INTO XB VALUES (3, 3)
-- affected: 1

CREATE INDEX XB_b_n ON XB (b_n)
-- affected: 0

CREATE TABLE XC (c_k INTEGER, c_n INTEGER, PRIMARY KEY (c_k))
-- affected: 0

INSERT INTO XC VALUES (1, 1)
-- affected: 1

INSERT INTO XC VALUES (2, 2)
-- affected: 1

INSERT INTO XC VALUES (3, 3)
-- affected: 1

CREATE INDEX XC_c_n ON XC (c_n)
-- affected: 0

CREATE TABLE XD (d_k INTEGER, d_n INTEGER, PRIMARY KEY (d_k))
-- affected: 0

INSERT INTO XD VALUES (1, 1)
-- affected: 1

INSERT INTO XD VALUES (2, 2)
-- affected: 1

INSERT INTO XD VALUES (3, 3)
-- affected: 1

INSERT INTO XD VALUES (4, 4)
-- affected: 1

CREATE INDEX XD_d_n ON XD (d_n)
-- affected: 0

CREATE TABLE XF (f_k INTEGER, PRIMARY KEY (f_k))
-- affected: 0

INSERT INTO XF VALUES (1)
-- affected: 1

SELECT a_id, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_k = a_k INNER JOIN XC ON c_k = a_k AND b_k = c_k RIGHT OUTER JOIN XD ON c_n = d_k ORDER BY d_k
-- rows: 4
a_id|b_k|c_k|d_k
1|1|1|1
9|2|2|2
<null>|<null>|<null>|3
<null>|<null>|<null>|4

SELECT a_id, b_k, c_k, d_k FROM XA RIGHT OUTER JOIN XB ON b_k = a_k INNER JOIN XC ON c_k = a_k AND b_k = c_k RIGHT OUTER JOIN XD ON c_n = d_k ORDER BY d_k NOJOINOPTIMIZE
-- rows: 4
a_id|b_k|c_k|d_k
1|1|1|1
9|2|2|2
<null>|<null>|<null>|3
<null>|<null>|<null>|4

SELECT a_id, b_k, c_k, d_k, f_k FROM XA INNER JOIN XB ON b_n = a_k RIGHT OUTER JOIN XC ON c_k = a_k AND c_k = b_k INNER JOIN XD ON d_k = c_k AND a_id <= 3 LEFT OUTER JOIN XF ON f_k <= a_k AND (f_k = d_k OR d_n IS NULL) ORDER BY c_k
-- rows: 1
a_id|b_k|c_k|d_k|f_k
1|1|1|1|1

SELECT a_id, b_k, c_k, d_k, f_k FROM XA INNER JOIN XB ON b_n = a_k RIGHT OUTER JOIN XC ON c_k = a_k AND c_k = b_k INNER JOIN XD ON d_k = c_k AND a_id <= 3 LEFT OUTER JOIN XF ON f_k <= a_k AND (f_k = d_k OR d_n IS NULL) ORDER BY c_k NOJOINOPTIMIZE
-- rows: 1
a_id|b_k|c_k|d_k|f_k
1|1|1|1|1

# Inner joins below outer joins whose ON reads another branch (Y..U, one column each; then with
# primary keys, XY..XU).
CREATE TABLE Y (y_k INTEGER)
-- affected: 0

INSERT INTO Y VALUES (1)
-- affected: 1

INSERT INTO Y VALUES (2)
-- affected: 1

INSERT INTO Y VALUES (3)
-- affected: 1

CREATE TABLE P (p_k INTEGER)
-- affected: 0

INSERT INTO P VALUES (1)
-- affected: 1

INSERT INTO P VALUES (2)
-- affected: 1

INSERT INTO P VALUES (3)
-- affected: 1

CREATE TABLE Q (q_k INTEGER)
-- affected: 0

INSERT INTO Q VALUES (1)
-- affected: 1

INSERT INTO Q VALUES (2)
-- affected: 1

CREATE TABLE R (r_k INTEGER)
-- affected: 0

INSERT INTO R VALUES (1)
-- affected: 1

INSERT INTO R VALUES (2)
-- affected: 1

CREATE TABLE S (s_k INTEGER)
-- affected: 0

INSERT INTO S VALUES (1)
-- affected: 1

INSERT INTO S VALUES (2)
-- affected: 1

INSERT INTO S VALUES (3)
-- affected: 1

CREATE TABLE T (t_k INTEGER)
-- affected: 0

INSERT INTO T VALUES (1)
-- affected: 1

INSERT INTO T VALUES (2)
-- affected: 1

INSERT INTO T VALUES (3)
-- affected: 1

CREATE TABLE Z (z_k INTEGER)
-- affected: 0

INSERT INTO Z VALUES (1)
-- affected: 1

INSERT INTO Z VALUES (2)
-- affected: 1

CREATE TABLE U (u_k INTEGER)
-- affected: 0

INSERT INTO U VALUES (1)
-- affected: 1

# An inner join below an outer join's target reads a table of another branch: T hangs below S's
# LEFT OUTER JOIN and its ON reads Q, which hangs beside P's branch. R's ON reads P as well, but
# an inner join's condition above the outer joins may wait for the whole joined row, while T's
# stays at T (the rows it finds decide S's): the walk must read Q's branch before P's.
SELECT y_k, p_k, q_k, r_k, s_k, t_k FROM Y LEFT OUTER JOIN P ON p_k = y_k INNER JOIN Q ON q_k = y_k INNER JOIN R ON r_k = q_k AND r_k = p_k LEFT OUTER JOIN S ON s_k = p_k INNER JOIN T ON t_k = s_k AND t_k = q_k ORDER BY y_k
-- rows: 2
y_k|p_k|q_k|r_k|s_k|t_k
1|1|1|1|1|1
2|2|2|2|2|2

SELECT y_k, p_k, q_k, r_k, s_k, t_k FROM Y LEFT OUTER JOIN P ON p_k = y_k INNER JOIN Q ON q_k = y_k INNER JOIN R ON r_k = q_k AND r_k = p_k LEFT OUTER JOIN S ON s_k = p_k INNER JOIN T ON t_k = s_k AND t_k = q_k ORDER BY y_k NOJOINOPTIMIZE
-- rows: 2
y_k|p_k|q_k|r_k|s_k|t_k
1|1|1|1|1|1
2|2|2|2|2|2

# The same inner join's ON, and U's LEFT OUTER JOIN from the comma item Z reading P: joined below
# Q by the WHERE comparison, Z's branch would have to come after P's (for U) and P's after Q's (for
# T), a circle; the comparison is tested on the joined rows instead.
SELECT y_k, p_k, q_k, s_k, t_k, z_k, u_k FROM Y LEFT OUTER JOIN P ON p_k = y_k INNER JOIN Q ON q_k = y_k LEFT OUTER JOIN S ON s_k = p_k INNER JOIN T ON t_k = s_k AND t_k = q_k, Z LEFT OUTER JOIN U ON u_k = z_k AND u_k = p_k WHERE q_k = z_k ORDER BY y_k
-- rows: 2
y_k|p_k|q_k|s_k|t_k|z_k|u_k
1|1|1|1|1|1|1
2|2|2|2|2|2|<null>

SELECT y_k, p_k, q_k, s_k, t_k, z_k, u_k FROM Y LEFT OUTER JOIN P ON p_k = y_k INNER JOIN Q ON q_k = y_k LEFT OUTER JOIN S ON s_k = p_k INNER JOIN T ON t_k = s_k AND t_k = q_k, Z LEFT OUTER JOIN U ON u_k = z_k AND u_k = p_k WHERE q_k = z_k ORDER BY y_k NOJOINOPTIMIZE
-- rows: 2
y_k|p_k|q_k|s_k|t_k|z_k|u_k
1|1|1|1|1|1|1
2|2|2|2|2|2|<null>

# The same with primary keys.

CREATE TABLE XY (y_k INTEGER, PRIMARY KEY (y_k))
-- affected: 0

INSERT INTO XY VALUES (1)
-- affected: 1

INSERT INTO XY VALUES (2)
-- affected: 1

INSERT INTO XY VALUES (3)
-- affected: 1

CREATE TABLE XP (p_k INTEGER, PRIMARY KEY (p_k))
-- affected: 0

INSERT INTO XP VALUES (1)
-- affected: 1

INSERT INTO XP VALUES (2)
-- affected: 1

INSERT INTO XP VALUES (3)
-- affected: 1

CREATE TABLE XQ (q_k INTEGER, PRIMARY KEY (q_k))
-- affected: 0

INSERT INTO XQ VALUES (1)
-- affected: 1

INSERT INTO XQ VALUES (2)
-- affected: 1

CREATE TABLE XR (r_k INTEGER, PRIMARY KEY (r_k))
-- affected: 0

INSERT INTO XR VALUES (1)
-- affected: 1

INSERT INTO XR VALUES (2)
-- affected: 1

CREATE TABLE XS (s_k INTEGER, PRIMARY KEY (s_k))
-- affected: 0

INSERT INTO XS VALUES (1)
-- affected: 1

INSERT INTO XS VALUES (2)
-- affected: 1

INSERT INTO XS VALUES (3)
-- affected: 1

CREATE TABLE XT (t_k INTEGER, PRIMARY KEY (t_k))
-- affected: 0

INSERT INTO XT VALUES (1)
-- affected: 1

INSERT INTO XT VALUES (2)
-- affected: 1

INSERT INTO XT VALUES (3)
-- affected: 1

CREATE TABLE XZ (z_k INTEGER, PRIMARY KEY (z_k))
-- affected: 0

INSERT INTO XZ VALUES (1)
-- affected: 1

INSERT INTO XZ VALUES (2)
-- affected: 1

CREATE TABLE XU (u_k INTEGER, PRIMARY KEY (u_k))
-- affected: 0

INSERT INTO XU VALUES (1)
-- affected: 1

SELECT y_k, p_k, q_k, r_k, s_k, t_k FROM XY LEFT OUTER JOIN XP ON p_k = y_k INNER JOIN XQ ON q_k = y_k INNER JOIN XR ON r_k = q_k AND r_k = p_k LEFT OUTER JOIN XS ON s_k = p_k INNER JOIN XT ON t_k = s_k AND t_k = q_k ORDER BY y_k
-- rows: 2
y_k|p_k|q_k|r_k|s_k|t_k
1|1|1|1|1|1
2|2|2|2|2|2

SELECT y_k, p_k, q_k, r_k, s_k, t_k FROM XY LEFT OUTER JOIN XP ON p_k = y_k INNER JOIN XQ ON q_k = y_k INNER JOIN XR ON r_k = q_k AND r_k = p_k LEFT OUTER JOIN XS ON s_k = p_k INNER JOIN XT ON t_k = s_k AND t_k = q_k ORDER BY y_k NOJOINOPTIMIZE
-- rows: 2
y_k|p_k|q_k|r_k|s_k|t_k
1|1|1|1|1|1
2|2|2|2|2|2

SELECT y_k, p_k, q_k, s_k, t_k, z_k, u_k FROM XY LEFT OUTER JOIN XP ON p_k = y_k INNER JOIN XQ ON q_k = y_k LEFT OUTER JOIN XS ON s_k = p_k INNER JOIN XT ON t_k = s_k AND t_k = q_k, XZ LEFT OUTER JOIN XU ON u_k = z_k AND u_k = p_k WHERE q_k = z_k ORDER BY y_k
-- rows: 2
y_k|p_k|q_k|s_k|t_k|z_k|u_k
1|1|1|1|1|1|1
2|2|2|2|2|2|<null>

SELECT y_k, p_k, q_k, s_k, t_k, z_k, u_k FROM XY LEFT OUTER JOIN XP ON p_k = y_k INNER JOIN XQ ON q_k = y_k LEFT OUTER JOIN XS ON s_k = p_k INNER JOIN XT ON t_k = s_k AND t_k = q_k, XZ LEFT OUTER JOIN XU ON u_k = z_k AND u_k = p_k WHERE q_k = z_k ORDER BY y_k NOJOINOPTIMIZE
-- rows: 2
y_k|p_k|q_k|s_k|t_k|z_k|u_k
1|1|1|1|1|1|1
2|2|2|2|2|2|<null>
