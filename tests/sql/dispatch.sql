# Statement kinds by their first words, the error context, the statement end, "Missing" versus
# "Expected", and execution of kinds that cannot run yet.

SELECT a FROM t
-- parse: kind=1 items=1 fields=a tables=1 tablenames=t aliases=t text="SELECT a FROM t" stmttable=""

select * from t;
-- parse: kind=1 star=1 text="select * from t"

# Nothing after ";" is read.
SELECT a FROM t; anything 'unterminated
-- parse: kind=1

SELECT a FROM t junk more
-- error: SQL parsing error - Expected end of statement but instead found more in SELECT SQL statement at line 1, column 22

INSERT INTO t VALUES (1)
-- parse: kind=2

UPDATE t SET a = 1
-- parse: kind=3

DELETE FROM t
-- parse: kind=4

CREATE TABLE t (a INTEGER)
-- parse: kind=5

ALTER TABLE t ADD b INTEGER
-- parse: kind=6

EMPTY TABLE t
-- parse: kind=7

OPTIMIZE TABLE t
-- parse: kind=8

EXPORT TABLE [t.dat] TO f
-- parse: kind=9 stmttable=t

IMPORT TABLE t FROM f
-- parse: kind=10

VERIFY TABLE t
-- parse: kind=11

REPAIR TABLE t
-- parse: kind=12

UPGRADE TABLE t
-- parse: kind=13

DROP TABLE t
-- parse: kind=14

RENAME TABLE t TO u
-- parse: kind=15

CREATE INDEX i ON t (a)
-- parse: kind=16

CREATE UNIQUE INDEX i ON t (a)
-- parse: kind=16 idx1.unique=1 idx1.nocase=0

CREATE NOCASE INDEX i ON t (a)
-- parse: kind=16 idx1.unique=0 idx1.nocase=1

DROP INDEX t.i
-- parse: kind=17

START TRANSACTION
-- parse: kind=18

ROLLBACK
-- parse: kind=19

COMMIT
-- parse: kind=20

# The error context is the text of the first words as typed, upper-cased, line breaks dropped.
create   unique x
-- error: SQL parsing error - Expected INDEX but instead found x in CREATE   UNIQUE SQL statement at line 1, column 17

CREATE
TABLE t (a INTEGER
-- error: SQL parsing error - Missing ) in CREATETABLE SQL statement at line 2, column 19

CREATE VIEW v
-- error: SQL parsing error - Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement at line 1, column 8

CREATE
-- error: SQL parsing error - Missing TABLE, INDEX, UNIQUE, or NOCASE in SQL statement at line 1, column 7

DROP VIEW v
-- error: SQL parsing error - Expected TABLE or INDEX but instead found VIEW in SQL statement at line 1, column 6

ALTER INDEX i
-- error: SQL parsing error - Expected TABLE but instead found INDEX in SQL statement at line 1, column 7

START WORK
-- error: SQL parsing error - Expected TRANSACTION but instead found WORK in SQL statement at line 1, column 7

SELEC a FROM t
-- error: SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SELEC in SQL statement at line 1, column 1

# An empty text.
-- error: SQL parsing error - Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement at line 1, column 1

# "Missing" at the end of the text, "Expected" before it.
select a from t where
-- error: SQL parsing error - Missing expression in SELECT SQL statement at line 1, column 22

SELECT a FROM
-- error: SQL parsing error - Missing table name in SELECT SQL statement at line 1, column 14

SELECT a FROM ;
-- error: SQL parsing error - Expected table name but instead found ; in SELECT SQL statement at line 1, column 15

SELECT a
-- error: SQL parsing error - Missing FROM in SELECT SQL statement at line 1, column 9

# WHERE right after an item is the item's result name.
SELECT a WHERE b = 1
-- error: SQL parsing error - Expected FROM but instead found b in SELECT SQL statement at line 1, column 16

# A text that begins inside a script: line and column count from the offsets given.
SELECT a
  FROM t WHERE
-- offset: 10 5
-- error: SQL parsing error - Missing expression in SELECT SQL statement at line 11, column 15

SELECT a FROM t WHERE ?
-- offset: 3 7
-- parse: kind=1 params=1

SELECT a FROM t ORDER BY b junk
-- offset: 3 7
-- error: SQL parsing error - Expected end of statement but instead found junk in SELECT SQL statement at line 3, column 34
