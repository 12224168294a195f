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
