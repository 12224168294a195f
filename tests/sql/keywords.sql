# Keywords match bare identifiers only, in any letter case; bracketed and quoted names never match
# a keyword and so can name tables, columns and correlations called like one.

sElEcT A fRoM T wHeRe B = 1 oRdEr bY A nOcAsE
-- parse: kind=1 where=1 orderby=1 nocase=1

SELECT a FROM [WHERE]
-- parse: tablenames=WHERE aliases=WHERE where=0

SELECT a FROM "ORDER"
-- parse: tablenames=ORDER aliases=ORDER orderby=0

SELECT a FROM t [WHERE] WHERE [WHERE].a = 1
-- parse: aliases=WHERE where=1

SELECT a FROM t "UNION" UNION SELECT a FROM u [EXCLUSIVE] EXCLUSIVE
-- parse: aliases=UNION parts=1 part1.aliases=EXCLUSIVE part1.exclusive=EXCLUSIVE

SELECT [FROM], "SELECT" FROM t
-- parse: fields=FROM,SELECT items=2

SELECT a [FROM] FROM t
-- parse: results=FROM

# A keyword where a name is expected is taken as the name: FROM where names table "where".
SELECT a FROM where
-- parse: tablenames=where aliases=where

[SELECT] a FROM t
-- error: SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found [SELECT] in SQL statement at line 1, column 1

"DELETE" FROM t
-- error: SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found "DELETE" in SQL statement at line 1, column 1

CREATE [TABLE] t (a INTEGER)
-- error: SQL parsing error - Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found [TABLE] in SQL statement at line 1, column 8

SELECT a FROM t ORDER [BY] a
-- error: SQL parsing error - Expected BY but instead found [BY] in SELECT SQL statement at line 1, column 23

UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u "WHERE")
-- parse: sub1.aliases=WHERE

DELETE FROM [COMMIT] WHERE a = 1 COMMIT FLUSH
-- parse: tablenames=COMMIT flush=1

# Comments and line breaks are blanks.
SELECT a -- the column
FROM /* the table */ t
-- parse: kind=1 aliases=t text="SELECT a -- the column\nFROM /* the table */ t"
