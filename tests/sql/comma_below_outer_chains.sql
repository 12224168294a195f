# A table listed with a comma after a chain of joins below a left outer join hangs above the whole
# chain: it is read for every row, those whose outer join target is extended with NULLs too, however
# many tables the chain holds and whether its lower joins are outer or inner.
CREATE TABLE A (a_k INTEGER, a_r INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 10)
-- affected: 1

INSERT INTO A VALUES (2, 20)
-- affected: 1

CREATE TABLE B (b_k INTEGER)
-- affected: 0

INSERT INTO B VALUES (10)
-- affected: 1

CREATE TABLE C (c_k INTEGER)
-- affected: 0

INSERT INTO C VALUES (10)
-- affected: 1

CREATE TABLE E (e_k INTEGER)
-- affected: 0

INSERT INTO E VALUES (10)
-- affected: 1

CREATE TABLE D (d_k INTEGER)
-- affected: 0

INSERT INTO D VALUES (1)
-- affected: 1

INSERT INTO D VALUES (2)
-- affected: 1

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k LEFT OUTER JOIN C ON c_k = b_k, D ORDER BY 1, 4
-- rows: 4
a_k|b_k|c_k|d_k
1|10|10|1
1|10|10|2
2|<null>|<null>|1
2|<null>|<null>|2

SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k INNER JOIN C ON c_k = b_k, D ORDER BY 1, 4
-- rows: 4
a_k|b_k|c_k|d_k
1|10|10|1
1|10|10|2
2|<null>|<null>|1
2|<null>|<null>|2

SELECT a_k, b_k, c_k, e_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k LEFT OUTER JOIN C ON c_k = b_k LEFT OUTER JOIN E ON e_k = c_k, D ORDER BY 1, 5
-- rows: 4
a_k|b_k|c_k|e_k|d_k
1|10|10|10|1
1|10|10|10|2
2|<null>|<null>|<null>|1
2|<null>|<null>|<null>|2

# A condition on the comma table filters its own rows alone.
SELECT a_k, b_k, c_k, d_k FROM A LEFT OUTER JOIN B ON a_r = b_k LEFT OUTER JOIN C ON c_k = b_k, D WHERE d_k = 2 ORDER BY 1
-- rows: 2
a_k|b_k|c_k|d_k
1|10|10|2
2|<null>|<null>|2
