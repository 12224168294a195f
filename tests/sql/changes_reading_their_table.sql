# UPDATE and DELETE whose sub-selects read the table they change answer from the table as it stood
# before the statement, whichever indexes the table has: every row's condition is that of the
# table before any row was changed.

# The rows each case starts from.
CREATE TABLE SA (k INTEGER, j INTEGER)
-- affected: 0

INSERT INTO SA VALUES (1, 9)
-- affected: 1

INSERT INTO SA VALUES (2, 1)
-- affected: 1

CREATE TABLE SB (k INTEGER, j INTEGER)
-- affected: 0

INSERT INTO SB VALUES (1, 2)
-- affected: 1

INSERT INTO SB VALUES (2, 1)
-- affected: 1

INSERT INTO SB VALUES (3, 5)
-- affected: 1

CREATE TABLE SC (k INTEGER, j INTEGER)
-- affected: 0

INSERT INTO SC VALUES (1, 9)
-- affected: 1

INSERT INTO SC VALUES (2, 11)
-- affected: 1

INSERT INTO SC VALUES (3, 4)
-- affected: 1

INSERT INTO SC VALUES (4, 12)
-- affected: 1

# The same table without an index, with the primary index on the sub-select's column, and with a
# secondary index on it.
CREATE TABLE W0 (k INTEGER, j INTEGER)
-- affected: 0

CREATE TABLE W1 (k INTEGER, j INTEGER, PRIMARY KEY (k))
-- affected: 0

CREATE TABLE W2 (k INTEGER, j INTEGER)
-- affected: 0

CREATE INDEX W2k ON W2 (k)
-- affected: 0

# DELETE ... NOT IN: row 2 stays, its j naming row 1 as it stood before the statement (an orphan clean-up).
INSERT INTO W0 SELECT k, j FROM SA
-- affected: 2

DELETE FROM W0 WHERE j NOT IN (SELECT k FROM W0)
-- affected: 1

SELECT k, j FROM W0 ORDER BY k
-- rows: 1
k|j
2|1

DELETE FROM W0
-- affected: 1

INSERT INTO W1 SELECT k, j FROM SA
-- affected: 2

DELETE FROM W1 WHERE j NOT IN (SELECT k FROM W1)
-- affected: 1

SELECT k, j FROM W1 ORDER BY k
-- rows: 1
k|j
2|1

DELETE FROM W1
-- affected: 1

INSERT INTO W2 SELECT k, j FROM SA
-- affected: 2

DELETE FROM W2 WHERE j NOT IN (SELECT k FROM W2)
-- affected: 1

SELECT k, j FROM W2 ORDER BY k
-- rows: 1
k|j
2|1

DELETE FROM W2
-- affected: 1

# DELETE ... IN: both rows whose j names a row go, the second although the first is gone.
INSERT INTO W0 SELECT k, j FROM SB
-- affected: 3

DELETE FROM W0 WHERE j IN (SELECT k FROM W0)
-- affected: 2

SELECT k, j FROM W0 ORDER BY k
-- rows: 1
k|j
3|5

DELETE FROM W0
-- affected: 1

INSERT INTO W1 SELECT k, j FROM SB
-- affected: 3

DELETE FROM W1 WHERE j IN (SELECT k FROM W1)
-- affected: 2

SELECT k, j FROM W1 ORDER BY k
-- rows: 1
k|j
3|5

DELETE FROM W1
-- affected: 1

INSERT INTO W2 SELECT k, j FROM SB
-- affected: 3

DELETE FROM W2 WHERE j IN (SELECT k FROM W2)
-- affected: 2

SELECT k, j FROM W2 ORDER BY k
-- rows: 1
k|j
3|5

DELETE FROM W2
-- affected: 1

# UPDATE ... WHERE NOT IN: the keys the sub-select sees are those before any row was changed.
INSERT INTO W0 SELECT k, j FROM SC
-- affected: 4

UPDATE W0 SET k = k + 10 WHERE j NOT IN (SELECT k FROM W0)
-- affected: 3

SELECT k, j FROM W0 ORDER BY k
-- rows: 4
k|j
3|4
11|9
12|11
14|12

DELETE FROM W0
-- affected: 4

INSERT INTO W1 SELECT k, j FROM SC
-- affected: 4

UPDATE W1 SET k = k + 10 WHERE j NOT IN (SELECT k FROM W1)
-- affected: 3

SELECT k, j FROM W1 ORDER BY k
-- rows: 4
k|j
3|4
11|9
12|11
14|12

DELETE FROM W1
-- affected: 4

INSERT INTO W2 SELECT k, j FROM SC
-- affected: 4

UPDATE W2 SET k = k + 10 WHERE j NOT IN (SELECT k FROM W2)
-- affected: 3

SELECT k, j FROM W2 ORDER BY k
-- rows: 4
k|j
3|4
11|9
12|11
14|12

DELETE FROM W2
-- affected: 4

# UPDATE ... WHERE IN.
INSERT INTO W0 SELECT k, j FROM SB
-- affected: 3

UPDATE W0 SET k = k + 10 WHERE j IN (SELECT k FROM W0)
-- affected: 2

SELECT k, j FROM W0 ORDER BY k
-- rows: 3
k|j
3|5
11|2
12|1

DELETE FROM W0
-- affected: 3

INSERT INTO W1 SELECT k, j FROM SB
-- affected: 3

UPDATE W1 SET k = k + 10 WHERE j IN (SELECT k FROM W1)
-- affected: 2

SELECT k, j FROM W1 ORDER BY k
-- rows: 3
k|j
3|5
11|2
12|1

DELETE FROM W1
-- affected: 3

INSERT INTO W2 SELECT k, j FROM SB
-- affected: 3

UPDATE W2 SET k = k + 10 WHERE j IN (SELECT k FROM W2)
-- affected: 2

SELECT k, j FROM W2 ORDER BY k
-- rows: 3
k|j
3|5
11|2
12|1

DELETE FROM W2
-- affected: 3

# The sub-select names the changed table through its folder and in another letter case, on a table
# no row was deleted from yet: its rows lie in the order they were inserted, the order in which
# reading the table as it changes deletes both.
CREATE TABLE W3 (k INTEGER, j INTEGER, PRIMARY KEY (k))
-- affected: 0

INSERT INTO W3 SELECT k, j FROM SA
-- affected: 2

DELETE FROM W3 WHERE j NOT IN (SELECT k FROM "{db}w3")
-- affected: 1

SELECT k, j FROM W3 ORDER BY k
-- rows: 1
k|j
2|1
