# CREATE TABLE, CREATE INDEX, ALTER TABLE, the maintenance statements and the transaction
# statements.

# Column options, each optional, only in the fixed order DESCRIPTION, NOT NULL/NULLABLE,
# PRIMARY KEY/UNIQUE, DEFAULT, MIN, MAX, CHARCASE, COMPRESS.
CREATE TABLE IF NOT EXISTS db\t (a INTEGER DESCRIPTION 'key' NOT NULL PRIMARY KEY DEFAULT -5 MIN +1 MAX 100 CHARCASE NOCHANGE COMPRESS 6, b VARCHAR(20) NULLABLE UNIQUE DEFAULT 'abc' MINIMUM 'a' MAXIMUM 'z' CHARCASE UPPER, c NUMERIC(10,2) DEFAULT 1.5, d BYTES(16), e VARBYTES(8) CHARCASE LOWER, f MEMO DESCRIPTION "memo", g TIMESTAMP DEFAULT CURRENT_TIMESTAMP, h BOOLEAN DEFAULT TRUE)
-- parse: kind=5 ifnotexists=1 table=db\t columns=8 col1=a col1.type=6/0 col1.desc=key col1.required=1 col1.default=-5 col1.min=+1 col1.max=100 col1.charcase=0 col1.compress=6 col2.type=1/0 col2.length=20 col2.required=0 col2.default=abc col2.min=a col2.max=z col2.charcase=2 col3.type=8/0 col3.decimals=2 col3.default=1.5 col4.type=9/0 col4.length=16 col5.type=15/0 col5.length=8 col5.charcase=1 col6.desc=memo col6.type=3/22 col7.type=11/0 col7.default=CURRENT_TIMESTAMP col8.default=TRUE col3.desc=- col3.required=- indexes=2 idx1="" idx1.cols=a idx1.unique=0 idx1.pos=1:71 idx2=b idx2.cols=b idx2.unique=1

CREATE TABLE t (a INTEGER, b CHAR(20) DESCRIPTION 'x')
-- parse: columns=2 col2.desc=x description=- stmttable=t col2.type=1/31 col2.length=20

CREATE TABLE t (a INTEGER, DESCRIPTION 'x')
-- parse: columns=1 col1.desc=- description=x

# Out of the column options' order, DESCRIPTION is the table's.
CREATE TABLE t (a INTEGER DEFAULT 1 DESCRIPTION 'x')
-- parse: col1.default=1 col1.desc=- description=x

CREATE TABLE t (a INTEGER DEFAULT 1 NOT NULL)
-- error: SQL parsing error - Expected ) but instead found NOT in CREATE TABLE SQL statement at line 1, column 37

CREATE TABLE t (a INTEGER NOT 5)
-- error: SQL parsing error - Expected NULL but instead found 5 in CREATE TABLE SQL statement at line 1, column 31

CREATE TABLE t (a INTEGER DEFAULT abc)
-- error: SQL parsing error - Expected default expression but instead found abc in CREATE TABLE SQL statement at line 1, column 35

CREATE TABLE t (a INTEGER MIN (1))
-- error: SQL parsing error - Expected minimum expression but instead found ( in CREATE TABLE SQL statement at line 1, column 31

CREATE TABLE t (a INTEGER MAXIMUM x)
-- error: SQL parsing error - Expected maximum expression but instead found x in CREATE TABLE SQL statement at line 1, column 35

CREATE TABLE t (a VARCHAR(5) CHARCASE MIXED)
-- error: SQL parsing error - Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement at line 1, column 39

CREATE TABLE t (a BLOB COMPRESS 300)
-- error: SQL parsing error - Expected Integer but instead found 300 in CREATE TABLE SQL statement at line 1, column 33

CREATE TABLE t (a INTEGER PRIMARY b)
-- error: SQL parsing error - Expected KEY but instead found b in CREATE TABLE SQL statement at line 1, column 35

CREATE TABLE t (a)
-- error: SQL parsing error - Expected SQL data type but instead found ) in CREATE TABLE SQL statement at line 1, column 18

CREATE TABLE t (1 INTEGER)
-- error: SQL parsing error - Expected column name but instead found 1 in CREATE TABLE SQL statement at line 1, column 17

CREATE TABLE t a INTEGER
-- error: SQL parsing error - Expected ( but instead found a in CREATE TABLE SQL statement at line 1, column 16

CREATE TABLE IF EXISTS t (a INTEGER)
-- error: SQL parsing error - Expected NOT but instead found EXISTS in CREATE TABLE SQL statement at line 1, column 17

CREATE TABLE IF NOT t (a INTEGER)
-- error: SQL parsing error - Expected EXISTS but instead found t in CREATE TABLE SQL statement at line 1, column 21

# Primary keys: on the column or as a clause (with CONSTRAINT name, UNIQUE, NOCASE, COMPRESS, NOKEYSTATS).
CREATE TABLE t (a INTEGER PRIMARY KEY)
-- parse: indexes=1 idx1="" idx1.cols=a

CREATE TABLE t (a INTEGER, PRIMARY KEY (a))
-- parse: indexes=1 idx1="" idx1.cols=a

CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b ASCENDING) COMPRESS FULL NOKEYSTATS)
-- parse: indexes=1 idx1="" idx1.cols="a desc,b" idx1.unique=1 idx1.nocase=1 idx1.compress=3 idx1.nokeystats=1 idx1.pos=1:39

CREATE TABLE t (a INTEGER, NOCASE PRIMARY KEY (a) COMPRESS DUPBYTE)
-- parse: idx1.nocase=1 idx1.compress=1

CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS TRAILBYTE DESCRIPTION 'd')
-- parse: idx1.compress=2 description=d

CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS NONE)
-- parse: idx1.compress=0

CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)
-- error: SQL parsing error - Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement at line 1, column 53

CREATE TABLE t (a INTEGER, CONSTRAINT pk KEY (a))
-- error: SQL parsing error - Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement at line 1, column 42

CREATE TABLE t (a INTEGER, PRIMARY KEY a)
-- error: SQL parsing error - Expected ( but instead found a in CREATE TABLE SQL statement at line 1, column 40

CREATE TABLE t (a INTEGER, PRIMARY KEY (a), b INTEGER)
-- error: SQL parsing error - Expected ) but instead found , in CREATE TABLE SQL statement at line 1, column 43

# Table options stand inside the parentheses, in the fixed order TEXT INDEX, DESCRIPTION, INDEX PAGE
# SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED, USER MAJOR/MINOR VERSION, LAST AUTOINC.
CREATE TABLE t (a VARCHAR(40), b MEMO TEXT INDEX (a, b) STOP WORDS 'and or ' || 'the' SPACE CHARS ' -' INCLUDE CHARS '_' DESCRIPTION 'tabela' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1046 ENCRYPTED WITH 'pw' USER MAJOR VERSION 3 USER MINOR VERSION 7 LAST AUTOINC 100)
-- parse: textindex.cols=a,b stopwords=and,or,the spacechars=" -" includechars=_ description=tabela pagesize=8192 blobsize=1024 locale=1046 encrypted=1:pw major=3 minor=7 lastautoinc=100 altered=1

CREATE TABLE t (a INTEGER, TEXT INDEX () USER MINOR VERSION 2)
-- parse: textindex.cols="" minor=2 major=-

CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)
-- parse: columns=1 pagesize=8192

CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)
-- error: SQL parsing error - Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement at line 1, column 34

# After a comma LAST begins a column (of type AUTOINC here).
CREATE TABLE t (a INTEGER, LAST AUTOINC 5)
-- error: SQL parsing error - Expected ) but instead found 5 in CREATE TABLE SQL statement at line 1, column 41

CREATE TABLE t (a INTEGER, BLOB BLOCK SIZE 2048, LOCALE CODE 1046)
-- error: SQL parsing error - Expected ) but instead found , in CREATE TABLE SQL statement at line 1, column 48

CREATE TABLE t (a INTEGER, ENCRYPTED WITH 'x' DESCRIPTION 'd')
-- error: SQL parsing error - Expected ) but instead found DESCRIPTION in CREATE TABLE SQL statement at line 1, column 47

CREATE TABLE t (a INTEGER USER VERSION 2)
-- error: SQL parsing error - Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement at line 1, column 32

CREATE TABLE t (a INTEGER, USER MAJOR VERSION 70000)
-- error: SQL parsing error - Expected Integer but instead found 70000 in CREATE TABLE SQL statement at line 1, column 47

CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS a)
-- error: SQL parsing error - Expected constant value but instead found a in CREATE TABLE SQL statement at line 1, column 54

CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE CHARS 5)
-- error: SQL parsing error - Expected NULL, Memo expression but instead found 5 in CREATE TABLE SQL statement at line 1, column 55

CREATE TABLE t (a INTEGER, NOBACKUP)
-- error: SQL parsing error - Expected SQL data type but instead found ) in CREATE TABLE SQL statement at line 1, column 36

# CREATE INDEX.
CREATE INDEX IF NOT EXISTS ix ON db\t (a, b DESC) COMPRESS FULL NOKEYSTATS
-- parse: kind=16 stmttable=t ifnotexists=1 table=db\t indexes=1 idx1=ix idx1.cols="a,b desc" idx1.compress=3 idx1.nokeystats=1 idx1.unique=0

CREATE UNIQUE NOCASE INDEX ix ON t (a)
-- parse: idx1.unique=1 idx1.nocase=1

CREATE NOCASE UNIQUE INDEX ix ON t (a)
-- parse: idx1.unique=1 idx1.nocase=1

CREATE UNIQUE ix ON t (a)
-- error: SQL parsing error - Expected INDEX but instead found ix in CREATE UNIQUE SQL statement at line 1, column 15

CREATE INDEX ON t (a)
-- error: SQL parsing error - Expected ON but instead found t in CREATE INDEX SQL statement at line 1, column 17

CREATE INDEX 'ix' ON t (a)
-- error: SQL parsing error - Expected index name but instead found 'ix' in CREATE INDEX SQL statement at line 1, column 14

CREATE INDEX ix t (a)
-- error: SQL parsing error - Expected ON but instead found t in CREATE INDEX SQL statement at line 1, column 17

CREATE INDEX ix ON t ()
-- error: SQL parsing error - Expected expression but instead found ) in CREATE INDEX SQL statement at line 1, column 23

# ALTER TABLE: ADD, REDEFINE and DROP of columns and of the primary key, AT, IF [NOT] EXISTS.
ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS n VARCHAR(10) AT 2 NOT NULL DEFAULT 'x', REDEFINE a b VARCHAR(10), REDEFINE COLUMN IF EXISTS c INTEGER AT 1, REDEFINE d e, DROP COLUMN IF EXISTS f, DROP g NOBACKUP
-- parse: kind=6 ifexists=1 columns=6 col1=n col1.op=add col1.ifnotexists=1 col1.at=2 col1.required=1 col1.default=x col1.length=10 col2=a col2.op=redefine col2.newname=b col2.type=1/0 col2.length=10 col3=c col3.op=redefine col3.ifexists=1 col3.at=1 col3.newname="" col3.type=6/0 col4.newname=e col4.type=0/0 col5=f col5.op=drop col5.ifexists=1 col6=g col6.op=drop nobackup=1 altered=0

ALTER TABLE t REDEFINE a VARCHAR(10) AT 2
-- parse: col1=a col1.newname="" col1.at=2 col1.length=10

ALTER TABLE t LAST AUTOINC 100
-- parse: columns=0 lastautoinc=100 altered=1

ALTER TABLE t ADD PRIMARY KEY (a), REDEFINE CONSTRAINT pk NOCASE PRIMARY KEY (b), DROP PRIMARY KEY, DROP CONSTRAINT pk PRIMARY KEY
-- parse: indexes=4 idx1.add=1 idx1.cols=a idx2.redefine=1 idx2.nocase=1 idx2.cols=b idx3.drop=1 idx4.drop=1 idx1.pos=1:19

ALTER TABLE t ADD UNIQUE PRIMARY KEY (a)
-- parse: indexes=1 idx1.add=1 idx1.unique=1

ALTER TABLE t ADD a INTEGER, DESCRIPTION 'table'
-- parse: columns=1 description=table

ALTER TABLE t ADD a INTEGER, AT 2
-- error: SQL parsing error - Expected end of statement but instead found AT in ALTER TABLE SQL statement at line 1, column 30

ALTER TABLE t ADD a
-- error: SQL parsing error - Missing SQL data type in ALTER TABLE SQL statement at line 1, column 20

ALTER TABLE t ADD a INTEGER AT 0
-- error: SQL parsing error - Expected column position from 1 to 1024 but instead found 0 in ALTER TABLE SQL statement at line 1, column 32

ALTER TABLE t REDEFINE a AT 00
-- error: SQL parsing error - Expected column position from 1 to 1024 but instead found 00 in ALTER TABLE SQL statement at line 1, column 29

ALTER TABLE t ADD a INTEGER AT 1025
-- error: SQL parsing error - Expected column position from 1 to 1024 but instead found 1025 in ALTER TABLE SQL statement at line 1, column 32

ALTER TABLE t ADD a INTEGER AT 1024
-- parse: col1.at=1024

ALTER TABLE t ADD a INTEGER AT x
-- error: SQL parsing error - Expected Integer but instead found x in ALTER TABLE SQL statement at line 1, column 32

ALTER TABLE t DROP CONSTRAINT pk KEY
-- error: SQL parsing error - Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement at line 1, column 34

ALTER TABLE t DROP PRIMARY (a)
-- error: SQL parsing error - Expected KEY but instead found ( in ALTER TABLE SQL statement at line 1, column 28

ALTER TABLE t NOBACKUP
-- parse: nobackup=1 columns=0

ALTER TABLE t NOBACKUP LAST AUTOINC 1
-- error: SQL parsing error - Expected end of statement but instead found LAST in ALTER TABLE SQL statement at line 1, column 24

ALTER TABLE t MODIFY a INTEGER
-- error: SQL parsing error - Expected end of statement but instead found MODIFY in ALTER TABLE SQL statement at line 1, column 15

ALTER TABLE t ADD IF EXISTS a INTEGER
-- error: SQL parsing error - Expected NOT but instead found EXISTS in ALTER TABLE SQL statement at line 1, column 22

# Maintenance statements.
EMPTY TABLE IF EXISTS t
-- parse: kind=7 ifexists=1 table=t

VERIFY TABLE db\t;
-- parse: kind=11 table=db\t stmttable=t

UPGRADE TABLE t
-- parse: kind=13 table=t

DROP TABLE IF EXISTS [my table]
-- parse: kind=14 ifexists=1 table="my table" stmttable="my table"

DROP TABLE t x
-- error: SQL parsing error - Expected end of statement but instead found x in DROP TABLE SQL statement at line 1, column 14

REPAIR TABLE t FORCEINDEXREBUILD
-- parse: kind=12 forcerebuild=1

OPTIMIZE TABLE IF EXISTS t ON ix NOBACKUP
-- parse: kind=8 indexname=ix nobackup=1

OPTIMIZE TABLE t
-- parse: indexname="" nobackup=0

OPTIMIZE TABLE t ON 'ix'
-- error: SQL parsing error - Expected index name but instead found 'ix' in OPTIMIZE TABLE SQL statement at line 1, column 21

RENAME TABLE IF EXISTS t TO db\u
-- parse: kind=15 table=t newname=db\u ifexists=1 stmttable=t

RENAME TABLE t u
-- error: SQL parsing error - Expected TO but instead found u in RENAME TABLE SQL statement at line 1, column 16

DROP INDEX IF EXISTS t.ix
-- parse: kind=17 table=t indexname=ix ifexists=1 stmttable=t

DROP INDEX t
-- parse: table=t indexname=""

DROP INDEX t.5
-- error: SQL parsing error - Expected end of statement but instead found .5 in DROP INDEX SQL statement at line 1, column 13

DROP INDEX t.'x'
-- error: SQL parsing error - Expected index name but instead found 'x' in DROP INDEX SQL statement at line 1, column 14

# EXPORT and IMPORT: the file is a name, never a string; the clauses in their fixed order.
EXPORT TABLE IF EXISTS t EXCLUSIVE TO "/tmp/saida.txt" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c], "d") DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','
-- parse: kind=9 ifexists=1 file=/tmp/saida.txt delimiter=; headers=1 filecolumns="a,b c,d" dateformat=dd/mm/yyyy timeformat=hh:mm decimal=,

EXPORT TABLE t TO [c:\dados\saida.txt] DELIMITER #9
-- parse: file=c:\dados\saida.txt delimiter=	

IMPORT TABLE t FROM entrada
-- parse: kind=10 file=entrada delimiter=, headers=0 filecolumns=- dateformat=yyyy-mm-dd timeformat="hh:mm:ss.zzz ampm" decimal=.

IMPORT TABLE t FROM f DELIMITER ''
-- parse: delimiter=#0

EXPORT TABLE t TO 'saida.txt'
-- error: SQL parsing error - Expected file name but instead found 'saida.txt' in EXPORT TABLE SQL statement at line 1, column 19

IMPORT TABLE t TO f
-- error: SQL parsing error - Expected FROM but instead found TO in IMPORT TABLE SQL statement at line 1, column 16

EXPORT TABLE t FROM f
-- error: SQL parsing error - Expected TO but instead found FROM in EXPORT TABLE SQL statement at line 1, column 16

EXPORT TABLE t TO f DELIMITER 5
-- error: SQL parsing error - Expected NULL, Memo expression but instead found 5 in EXPORT TABLE SQL statement at line 1, column 31

EXPORT TABLE t TO f DELIMITER x
-- error: SQL parsing error - Expected constant value but instead found x in EXPORT TABLE SQL statement at line 1, column 31

EXPORT TABLE t TO f WITH COLUMNS (a)
-- error: SQL parsing error - Expected HEADERS but instead found COLUMNS in EXPORT TABLE SQL statement at line 1, column 26

EXPORT TABLE t TO f COLUMNS (a, 'b')
-- error: SQL parsing error - Expected column name but instead found 'b' in EXPORT TABLE SQL statement at line 1, column 33

EXPORT TABLE t TO f DATE yyyy
-- error: SQL parsing error - Expected date format string but instead found yyyy in EXPORT TABLE SQL statement at line 1, column 26

EXPORT TABLE t TO f TIME 5
-- error: SQL parsing error - Expected time format string but instead found 5 in EXPORT TABLE SQL statement at line 1, column 26

EXPORT TABLE t TO f DECIMAL ',' DATE 'x'
-- error: SQL parsing error - Expected end of statement but instead found DATE in EXPORT TABLE SQL statement at line 1, column 33

# Transactions.
START TRANSACTION WITH t, db\u, [v w]
-- parse: kind=18 trtables="t,db\u,v w" stmttable=""

START TRANSACTION
-- parse: trtables=-

START TRANSACTION WITH
-- error: SQL parsing error - Missing table name in START TRANSACTION SQL statement at line 1, column 23

ROLLBACK WORK
-- parse: kind=19

ROLLBACK FLUSH
-- error: SQL parsing error - Expected end of statement but instead found FLUSH in ROLLBACK SQL statement at line 1, column 10

COMMIT WORK FLUSH;
-- parse: kind=20 flush=1

COMMIT FLUSH WORK
-- error: SQL parsing error - Expected end of statement but instead found WORK in COMMIT SQL statement at line 1, column 14
