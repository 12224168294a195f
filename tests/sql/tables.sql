# Definition and maintenance statements run against a database: the structures, headers and files
# they leave behind.
-- fresh:

# CREATE TABLE with every column and table option; the headers read them back.
CREATE TABLE t1 (a INTEGER DESCRIPTION 'key' NOT NULL DEFAULT 5 MIN 1 MAX 100, b VARCHAR(20) CHARCASE UPPER, c NUMERIC(10,2) DEFAULT 1.5, m MEMO COMPRESS 6, CONSTRAINT pk NOCASE PRIMARY KEY (b DESC, a) COMPRESS FULL TEXT INDEX (b, m) STOP WORDS 'de da' SPACE CHARS ' -' DESCRIPTION 'Clientes' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE "Portuguese (Brazil)" USER MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC 7)
-- affected: 0
-- table: t1 pagesize=8192 blobsize=1024 description=Clientes locale=1046 major=2 minor=3 lastautoinc=7 encrypted=0 records=0 fields=a#1,b#2,c#3,m#4 f.a="6/0 0 0" f.a.desc=key f.a.required=1 f.a.default=5 f.a.min=1 f.a.max=100 f.b="1/0 20 0" f.b.charcase=2 f.m.compress=6 f.c="8/0 0 2" f.c.default=1.5 f.m.required=0 primary="b desc,a" primary.nocase=1 primary.unique=1 primary.compress=3 indexes="" textindex=b,m stopwords=da,de spacechars=" -"

# A stop-word list given replaces the default words, even the empty one that comes with SPACE CHARS
# alone; ALTER TABLE keeps the table's words unless STOP WORDS names new ones.
CREATE TABLE s1 (a VARCHAR(10) TEXT INDEX (a))
-- affected: 0
-- table: s1 stopwords=A,AN,AND,BE,FOR,HOW,IN,IS,IT,OF,ON,OR,THAT,THE,THIS,TO,WAS,WHAT,WHEN,WHICH,WHY,WILL

CREATE TABLE s2 (a VARCHAR(10) TEXT INDEX (a) SPACE CHARS ' ')
-- affected: 0
-- table: s2 stopwords="" spacechars=" "

ALTER TABLE s1 TEXT INDEX (a) SPACE CHARS '-'
-- affected: 0
-- table: s1 stopwords=A,AN,AND,BE,FOR,HOW,IN,IS,IT,OF,ON,OR,THAT,THE,THIS,TO,WAS,WHAT,WHEN,WHICH,WHY,WILL spacechars=-

ALTER TABLE s1 TEXT INDEX (a) STOP WORDS 'e'
-- affected: 0
-- table: s1 stopwords=e spacechars=- stamp=10

# The text index as it is, with the same words in another order, is no change.
-- table: t1 stamp=2 indexstamp=2

ALTER TABLE t1 TEXT INDEX (B, m) STOP WORDS 'da de' SPACE CHARS '- '
-- affected: 0
-- table: t1 stamp=2 indexstamp=2

# An existing table: the storage engine's error, or nothing with IF NOT EXISTS.
CREATE TABLE t1 (x INTEGER)
-- execute-error: 13060: KORVEL Engine Error # 13060 The table 't1' already exists

CREATE TABLE IF NOT EXISTS t1 (x INTEGER)
-- affected: 0
-- table: t1 fields=a#1,b#2,c#3,m#4

# Without a primary key the primary index is the automatic one on RecordID; a UNIQUE column
# after a PRIMARY KEY column becomes a secondary index named after the column.
CREATE TABLE t2 (a INTEGER, b VARCHAR(10))
-- affected: 0
-- table: t2 primary=RecordID indexes="" pagesize=4096 blobsize=512 major=1 minor=0 description="" locale=0

CREATE TABLE t3 (a INTEGER PRIMARY KEY, b VARCHAR(10) UNIQUE, c DATE)
-- affected: 0
-- table: t3 primary=a indexes=b index.b=b index.b.unique=1

# A key column the table does not have; RecordID and RecordHash are columns of every table.
CREATE TABLE t4 (a INTEGER, PRIMARY KEY (a, z))
-- error: SQL parsing error - Expected column name but instead found z in CREATE TABLE SQL statement at line 1, column 45

CREATE TABLE t4 (a INTEGER, PRIMARY KEY (a, RecordID))
-- affected: 0
-- table: t4 primary=a,RecordID

# CREATE INDEX, with IF NOT EXISTS on a name the table already has.
CREATE INDEX ic ON t3 (c DESC, a)
-- affected: 0
-- table: t3 indexes=b,ic index.ic="c desc,a" index.ic.unique=0

CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ic ON t3 (a)
-- affected: 0
-- table: t3 indexes=b,ic index.ic="c desc,a" index.ic.unique=0

CREATE INDEX ic ON t3 (a)
-- execute-error: 10027: KORVEL Engine Error # 10027 The secondary index 'ic' already exists for the table 't3'

CREATE INDEX iz ON t3 (z)
-- error: SQL parsing error - Expected column name but instead found z in CREATE INDEX SQL statement at line 1, column 24

CREATE INDEX iz ON nosuch (z)
-- error: 11010: KORVEL Engine Error # 11010 Table or backup file 'nosuch' does not exist

# DROP INDEX: a named index; PRIMARY is the primary index, and with IF EXISTS the automatic
# primary index is left alone.
DROP INDEX t3.ic
-- affected: 0
-- table: t3 indexes=b

DROP INDEX IF EXISTS t3.ic
-- affected: 0
-- table: t3 indexes=b

DROP INDEX t3.ic
-- execute-error: 10022: KORVEL Engine Error # 10022 Invalid secondary index name 'ic' specified for the table 't3'

-- table: t2 indexstamp=2

DROP INDEX IF EXISTS t2.PRIMARY
-- affected: 0
-- table: t2 primary=RecordID indexstamp=2

DROP INDEX t3.primary
-- affected: 0
-- table: t3 primary=RecordID indexes=b

# Without IF EXISTS the automatic primary index is dropped and built again.
DROP INDEX t2.PRIMARY
-- affected: 0
-- table: t2 primary=RecordID indexstamp=3

# ALTER TABLE: ADD ... AT 1 puts the column first; its number is above every other, so it takes
# nothing from the column dropped beside it, and every row keeps its values.
CREATE TABLE t5 (a INTEGER, b VARCHAR(10), c INTEGER, PRIMARY KEY (a))
-- affected: 0

-- write: {db}t5.txt
1;"um";10
2;"dois";20

IMPORT TABLE t5 FROM "{db}t5.txt" DELIMITER ';'
-- affected: 2

ALTER TABLE t5 DROP c, ADD d INTEGER AT 1
-- affected: 0
-- table: t5 fields=d#1,a#2,b#3 primary=a records=2

EXPORT TABLE t5 TO "{db}t5.txt" DELIMITER ';'
-- affected: 2

-- file: {db}t5.txt
;1;"um"
;2;"dois"

ALTER TABLE t5 ADD c DATE AT 3, REDEFINE b VARCHAR(40) AT 1 DEFAULT 'x'
-- affected: 0
-- table: t5 fields=b#1,d#2,a#3,c#4 f.b="1/0 40 0" f.b.default=x primary=a

# AT beyond the columns: the end.
ALTER TABLE t5 REDEFINE b AT 9, ADD e INTEGER AT 1000
-- affected: 0
-- table: t5 fields=d#1,a#2,c#3,b#4,e#5

# A value the new definition would change ("dois" cut to two characters) is lost data: without a
# data-lost callback the statement fails and the table stays as it was.
ALTER TABLE t5 REDEFINE b VARCHAR(2)
-- execute-error: SQL execution error - The table t5 was not altered: records could not be carried across without losing data
-- table: t5 fields=d#1,a#2,c#3,b#4,e#5 f.b="1/0 40 0" records=2

ALTER TABLE t5 ADD a INTEGER
-- error: SQL parsing error - Duplicate a column not allowed in ALTER TABLE SQL statement at line 1, column 20

ALTER TABLE t5 DROP z
-- error: SQL parsing error - Expected column name but instead found z in ALTER TABLE SQL statement at line 1, column 21

ALTER TABLE t5 REDEFINE z INTEGER
-- error: SQL parsing error - Expected column name but instead found z in ALTER TABLE SQL statement at line 1, column 25

# IF EXISTS and IF NOT EXISTS skip the column; nothing left to change, nothing is done.
-- table: t5 stamp=5 indexstamp=5

ALTER TABLE t5 ADD IF NOT EXISTS a INTEGER, DROP IF EXISTS z, REDEFINE IF EXISTS y INTEGER
-- affected: 0
-- table: t5 stamp=5 indexstamp=5 fields=d#1,a#2,c#3,b#4,e#5

# Options equal to the table's are no change; a different one is.
ALTER TABLE t5 DESCRIPTION '' INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 LOCALE CODE 0 USER MAJOR VERSION 1 USER MINOR VERSION 0
-- affected: 0
-- table: t5 stamp=5 indexstamp=5

ALTER TABLE t5 REDEFINE b VARCHAR(40) AT 4 DEFAULT 'x'
-- affected: 0
-- table: t5 stamp=5 indexstamp=5

ALTER TABLE t5 DESCRIPTION 'Bancos' USER MINOR VERSION 4
-- affected: 0
-- table: t5 description=Bancos minor=4 fields=d#1,a#2,c#3,b#4,e#5

ALTER TABLE IF EXISTS nosuch ADD x INTEGER
-- affected: 0
-- table: nosuch exists=0

ALTER TABLE nosuch ADD x INTEGER
-- error: 11010: KORVEL Engine Error # 11010 Table or backup file 'nosuch' does not exist

# The primary key: ADD only where the primary index is the automatic one (or was dropped before).
ALTER TABLE t5 ADD PRIMARY KEY (b)
-- error: SQL parsing error - Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement at line 1, column 20

ALTER TABLE t5 DROP PRIMARY KEY, ADD PRIMARY KEY (b DESC)
-- affected: 0
-- table: t5 primary="b desc"

ALTER TABLE t5 REDEFINE PRIMARY KEY (a), TEXT INDEX (b)
-- affected: 0
-- table: t5 primary=a textindex=b

ALTER TABLE t5 DROP PRIMARY KEY
-- affected: 0
-- table: t5 primary=RecordID

# EXPORT with headers, then IMPORT into a table of the same layout: the second export is the
# first one again.
CREATE TABLE t6 (n INTEGER, nome VARCHAR(30), valor NUMERIC(10,2), dia DATE, hora TIME, ok BOOLEAN, PRIMARY KEY (n))
-- affected: 0

-- write: {db}t6.txt
n;nome;valor;dia;hora;ok
1;"PADARIA ""SAO"" JOSE";10.5;2024-03-01;08:30:00.000 am;True
2;"";-2;;;False
3;"a;b";0;1999-12-31;11:59:59.999 pm;

IMPORT TABLE t6 FROM "{db}t6.txt" DELIMITER ';' WITH HEADERS
-- affected: 3
-- table: t6 records=3

EXPORT TABLE t6 TO "{db}t6out.txt" DELIMITER ';' WITH HEADERS
-- affected: 3

CREATE TABLE t7 (n INTEGER, nome VARCHAR(30), valor NUMERIC(10,2), dia DATE, hora TIME, ok BOOLEAN, PRIMARY KEY (n))
-- affected: 0

IMPORT TABLE t7 FROM "{db}t6out.txt" DELIMITER ';' WITH HEADERS
-- affected: 3

EXPORT TABLE t7 TO "{db}t7out.txt" DELIMITER ';' WITH HEADERS
-- affected: 3

-- file: {db}t6out.txt
n;nome;valor;dia;hora;ok
1;"PADARIA ""SAO"" JOSE";10.5;2024-03-01;08:30:00.000 AM;True
2;;-2;;;False
3;"a;b";0;1999-12-31;11:59:59.999 PM;

-- file: {db}t7out.txt
n;nome;valor;dia;hora;ok
1;"PADARIA ""SAO"" JOSE";10.5;2024-03-01;08:30:00.000 AM;True
2;;-2;;;False
3;"a;b";0;1999-12-31;11:59:59.999 PM;

# COLUMNS chooses and orders the columns; a name the table lacks is the engine's error.
EXPORT TABLE t7 TO "{db}t7cols.txt" COLUMNS (NOME, n) DATE 'dd/mm/yyyy'
-- affected: 3

-- file: {db}t7cols.txt
"PADARIA ""SAO"" JOSE",1
,2
"a;b",3

EXPORT TABLE t7 TO "{db}t7cols.txt" COLUMNS (n, x)
-- execute-error: 9985: KORVEL Engine Error # 9985 Invalid field number or name 'x' specified for the table 't7'

EXPORT TABLE IF EXISTS nosuch TO "{db}none.txt"
-- affected: 0

# EMPTY TABLE reports the rows it deleted.
EMPTY TABLE t7
-- affected: 3
-- table: t7 records=0

EMPTY TABLE IF EXISTS nosuch
-- affected: 0

# RENAME and DROP TABLE.
RENAME TABLE t6 TO t8
-- affected: 0
-- table: t6 exists=0

-- table: t8 records=3 fields=n#1,nome#2,valor#3,dia#4,hora#5,ok#6

RENAME TABLE IF EXISTS t6 TO t9
-- affected: 0
-- table: t9 exists=0

RENAME TABLE t6 TO t9
-- execute-error: 11010: KORVEL Engine Error # 11010 Table or backup file '{db}t6.dat' does not exist

DROP TABLE t8
-- affected: 0
-- table: t8 exists=0

DROP TABLE IF EXISTS t8
-- affected: 0

DROP TABLE t8
-- execute-error: 11010: KORVEL Engine Error # 11010 Table or backup file '{db}t8.dat' does not exist
