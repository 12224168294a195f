# RIGHT OUTER JOINs after other joins: the tables before the join, and every table joined below
# them, become the outer side of the table the join names; a table listed with a comma after it is
# read for every row, those extended with NULLs too.
CREATE TABLE A (a_k INTEGER, a_r INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 10)
-- affected: 1

INSERT INTO A VALUES (2, 20)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_r INTEGER)
-- affected: 0

INSERT INTO B VALUES (10, 7)
-- affected: 1

INSERT INTO B VALUES (30, 8)
-- affected: 1

CREATE TABLE C (c_k INTEGER, c_r INTEGER)
-- affected: 0

INSERT INTO C VALUES (5, 1)
-- affected: 1

CREATE TABLE D (d_k INTEGER)
-- affected: 0

INSERT INTO D VALUES (1)
-- affected: 1

INSERT INTO D VALUES (2)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_r INTEGER)
-- affected: 0

INSERT INTO E VALUES (1, 100)
-- affected: 1

INSERT INTO E VALUES (3, 200)
-- affected: 1

CREATE TABLE F (f_k INTEGER)
-- affected: 0

INSERT INTO F VALUES (100)
-- affected: 1

INSERT INTO F VALUES (300)
-- affected: 1

# A comma table after a right outer join whose outer side has a join of its own below it: B's row
# without a match in A meets every row of D, and a WHERE comparison with the outer side drops it.
SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON a_r = b_k LEFT OUTER JOIN C ON a_k = c_r, D ORDER BY 2, 4
-- rows: 4
a_k|b_k|c_k|d_k
1|10|5|1
1|10|5|2
<null>|30|<null>|1
<null>|30|<null>|2

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON a_r = b_k LEFT OUTER JOIN C ON a_k = c_r, D WHERE a_k = d_k
-- rows: 1
a_k|b_k|c_k|d_k
1|10|5|1

SELECT a_k, b_k, c_k, d_k FROM A RIGHT OUTER JOIN B ON a_r = b_k INNER JOIN C ON a_k = c_r, D WHERE a_k = d_k
-- rows: 1
a_k|b_k|c_k|d_k
1|10|5|1

# A second right outer join turns round the first one's result: every row of F, after a left or
# an inner join at the start.
SELECT a_k, b_k, e_k, f_k FROM A LEFT OUTER JOIN B ON a_r = b_k RIGHT OUTER JOIN E ON a_k = e_k RIGHT OUTER JOIN F ON e_r = f_k ORDER BY 4
-- rows: 2
a_k|b_k|e_k|f_k
1|10|1|100
<null>|<null>|<null>|300

SELECT a_k, b_k, e_k, f_k FROM A INNER JOIN B ON a_r = b_k RIGHT OUTER JOIN E ON a_k = e_k RIGHT OUTER JOIN F ON e_r = f_k ORDER BY 4
-- rows: 2
a_k|b_k|e_k|f_k
1|10|1|100
<null>|<null>|<null>|300
