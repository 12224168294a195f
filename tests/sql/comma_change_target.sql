# A DELETE or UPDATE over comma tables keeps its table driving the rows, whatever the order of the
# tables and of the WHERE equalities: an equality between the changed table and a table already
# joined to another turns that join round, and no RIGHT OUTER JOIN is seen where there is none.
# Rows of H meet E by h_r, E meets A by e_r: H 1 and H 2 meet both, H 3 meets E only.
CREATE TABLE H (h_k INTEGER, h_r INTEGER)
-- affected: 0

INSERT INTO H VALUES (1, 10)
-- affected: 1

INSERT INTO H VALUES (2, 20)
-- affected: 1

INSERT INTO H VALUES (3, 30)
-- affected: 1

CREATE TABLE A (a_k INTEGER)
-- affected: 0

INSERT INTO A VALUES (100)
-- affected: 1

INSERT INTO A VALUES (200)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_r INTEGER)
-- affected: 0

INSERT INTO E VALUES (10, 100)
-- affected: 1

INSERT INTO E VALUES (20, 200)
-- affected: 1

INSERT INTO E VALUES (30, 999)
-- affected: 1

START TRANSACTION
-- affected: 0

DELETE FROM H, A, E WHERE e_r = a_k AND e_k = h_r
-- affected: 2

SELECT h_k FROM H
-- rows: 1
h_k
3

ROLLBACK
-- affected: 0

START TRANSACTION
-- affected: 0

DELETE FROM H, A, E WHERE e_k = h_r AND e_r = a_k
-- affected: 2

SELECT h_k FROM H
-- rows: 1
h_k
3

ROLLBACK
-- affected: 0

START TRANSACTION
-- affected: 0

DELETE FROM H, E, A WHERE e_r = a_k AND e_k = h_r
-- affected: 2

SELECT h_k FROM H
-- rows: 1
h_k
3

ROLLBACK
-- affected: 0

START TRANSACTION
-- affected: 0

DELETE FROM H, E, A WHERE e_k = h_r AND e_r = a_k
-- affected: 2

SELECT h_k FROM H
-- rows: 1
h_k
3

ROLLBACK
-- affected: 0

UPDATE H SET h_k = h_k + 10 FROM H, A, E WHERE e_r = a_k AND e_k = h_r
-- affected: 2

SELECT h_k FROM H ORDER BY 1
-- rows: 3
h_k
3
11
12

# With a fourth table between them.
CREATE TABLE X (x_k INTEGER)
-- affected: 0

INSERT INTO X VALUES (1)
-- affected: 1

INSERT INTO X VALUES (2)
-- affected: 1

DELETE FROM H, X, A, E WHERE e_r = a_k AND e_k = h_r AND x_k = 2
-- affected: 2

SELECT h_k FROM H
-- rows: 1
h_k
3
