# Joins the planner cannot walk so that each condition is tested where every table it reads has its
# row (RIGHT OUTER JOINs following comma items or other outer joins, in these shapes) are refused
# with what would go wrong named, never answered with rows a condition was tested wrongly for.
CREATE TABLE A (a_k INTEGER)
-- affected: 0

INSERT INTO A VALUES (1)
-- affected: 1

CREATE TABLE B (b_k INTEGER)
-- affected: 0

INSERT INTO B VALUES (1)
-- affected: 1

INSERT INTO B VALUES (2)
-- affected: 1

CREATE TABLE C (c_k INTEGER)
-- affected: 0

INSERT INTO C VALUES (1)
-- affected: 1

CREATE TABLE D (d_k INTEGER)
-- affected: 0

INSERT INTO D VALUES (1)
-- affected: 1

INSERT INTO D VALUES (2)
-- affected: 1

# Standard SQL gives 1 1 1 1 and 1 2 1 2; the second RIGHT OUTER JOIN's ON reads B, a comma item
# of the first one's left side.
SELECT a_k, b_k, c_k, d_k FROM A, B RIGHT OUTER JOIN C ON c_k = a_k RIGHT OUTER JOIN D ON d_k = b_k
-- error: SQL execution error - Join cannot be evaluated: no join reaches the table D

SELECT a_k, b_k, c_k, d_k FROM A, B RIGHT OUTER JOIN C ON c_k = a_k RIGHT OUTER JOIN D ON d_k = b_k NOJOINOPTIMIZE
-- error: SQL execution error - Join cannot be evaluated: no join reaches the table D

CREATE TABLE ta (ta_k INTEGER, ta_n INTEGER)
-- affected: 0

INSERT INTO ta VALUES (1, 1)
-- affected: 1

INSERT INTO ta VALUES (2, 2)
-- affected: 1

CREATE TABLE tb (tb_k INTEGER, tb_n INTEGER)
-- affected: 0

INSERT INTO tb VALUES (1, 1)
-- affected: 1

INSERT INTO tb VALUES (2, 2)
-- affected: 1

CREATE TABLE tc (tc_k INTEGER, tc_n INTEGER)
-- affected: 0

INSERT INTO tc VALUES (1, 1)
-- affected: 1

INSERT INTO tc VALUES (2, 2)
-- affected: 1

CREATE TABLE td (td_k INTEGER)
-- affected: 0

INSERT INTO td VALUES (1)
-- affected: 1

INSERT INTO td VALUES (2)
-- affected: 1

# A LEFT OUTER JOIN whose ON reads a table of an earlier one, after a RIGHT OUTER JOIN, under WHERE
# links to both.
SELECT ta_k, tb_k, tc_k, td_k FROM ta RIGHT OUTER JOIN tb ON tb_n = ta_k LEFT OUTER JOIN tc ON tc_k = ta_k AND tb_k = tc_k LEFT OUTER JOIN td ON td_k = ta_k AND (td_k <= tc_k OR tc_n IS NULL) WHERE td_k = tc_k AND ta_k = tb_k
-- error: SQL execution error - Join cannot be evaluated: the condition of the join to the table tc reads the table ta before it has a row
