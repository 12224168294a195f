# A float or currency result beyond its type's range is an execution error with the engine's code,
# wherever the expression stands, and a failing change leaves the table as it was.

CREATE TABLE v (id INTEGER, f FLOAT, m NUMERIC(20,4), PRIMARY KEY (id))
-- affected: 0

INSERT INTO v VALUES (1, 2, 1)
-- affected: 1

INSERT INTO v VALUES (2, 1E300, 900000000000000)
-- affected: 1

INSERT INTO v VALUES (3, NULL, NULL)
-- affected: 1

SELECT id, f * 1E307 AS big FROM v
-- execute-error: SQL execution error - Floating point overflow

SELECT id FROM v WHERE f * 1E307 > 0
-- execute-error: SQL execution error - Floating point overflow

SELECT id, m * m AS big FROM v
-- execute-error: SQL execution error - Floating point overflow

SELECT SUM(f * 1E307) AS s FROM v
-- execute-error: SQL execution error - Floating point overflow

# The first row's new value fits; the second row's does not, and the first row's change is undone.
UPDATE v SET f = f * 1E10
-- execute-error: SQL execution error - Floating point overflow

UPDATE v SET m = m * 100
-- execute-error: SQL execution error - Floating point overflow

SELECT id, f, CAST(m AS FLOAT) AS m FROM v
-- rows: 3
id|f|m
1|2|1
2|1e+300|900000000000000
3|<null>|<null>

INSERT INTO v VALUES (4, 1E300 * 1E300, 0)
-- execute-error: SQL execution error - Floating point overflow

SELECT COUNT(*) AS n FROM v
-- rows: 1
n
3

SELECT id FROM v WHERE f > 1E308 * 10
-- execute-error: SQL execution error - Floating point overflow

SELECT id, SQRT(f - 5) AS r FROM v
-- execute-error: SQL execution error - Invalid floating point operation
