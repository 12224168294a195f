# One MIN or MAX of an indexed column is read at the index's edge, past the block of NULL keys (at
# the start of an ascending index, at the end of a descending one): the same rows under both
# orders, on an empty table, with only NULLs (more than an index page of them), with values among
# them, and under a WHERE the index serves or one checked row by row.

CREATE TABLE d (n INTEGER, k INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX dk ON d (k DESC)
-- affected: 0

CREATE TABLE a (n INTEGER, k INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX ak ON a (k)
-- affected: 0

# An empty table.

SELECT MIN(k) AS v FROM a
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM d
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM a
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM d
-- rows: 1
v
<null>

INSERT INTO d VALUES (1, NULL)
-- affected: 1

INSERT INTO d SELECT n + 1, k FROM d
-- affected: 1

INSERT INTO d SELECT n + 2, k FROM d
-- affected: 2

INSERT INTO d SELECT n + 4, k FROM d
-- affected: 4

INSERT INTO d SELECT n + 8, k FROM d
-- affected: 8

INSERT INTO d SELECT n + 16, k FROM d
-- affected: 16

INSERT INTO d SELECT n + 32, k FROM d
-- affected: 32

INSERT INTO d SELECT n + 64, k FROM d
-- affected: 64

INSERT INTO d SELECT n + 128, k FROM d
-- affected: 128

INSERT INTO d SELECT n + 256, k FROM d
-- affected: 256

INSERT INTO d SELECT n + 512, k FROM d
-- affected: 512

INSERT INTO a SELECT * FROM d
-- affected: 1024

# Only NULLs.

SELECT MIN(k) AS v FROM a
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM d
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM a
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM d
-- rows: 1
v
<null>

# The lowest value sits right before the NULL block of the descending index.

INSERT INTO a VALUES (2001, 5)
-- affected: 1

INSERT INTO a VALUES (2002, -7)
-- affected: 1

INSERT INTO a VALUES (2003, 12)
-- affected: 1

INSERT INTO a VALUES (2004, 5)
-- affected: 1

INSERT INTO d VALUES (2001, 5)
-- affected: 1

INSERT INTO d VALUES (2002, -7)
-- affected: 1

INSERT INTO d VALUES (2003, 12)
-- affected: 1

INSERT INTO d VALUES (2004, 5)
-- affected: 1

SELECT MIN(k) AS v FROM a
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM d
-- rows: 1
v
-7

SELECT MAX(k) AS v FROM a
-- rows: 1
v
12

SELECT MAX(k) AS v FROM d
-- rows: 1
v
12

# WHERE conditions the index serves: some keep the NULL rows (<>), some leave them out.

SELECT MIN(k) AS v FROM a WHERE k > 0
-- rows: 1
v
5

SELECT MIN(k) AS v FROM d WHERE k > 0
-- rows: 1
v
5

SELECT MAX(k) AS v FROM a WHERE k < 12
-- rows: 1
v
5

SELECT MAX(k) AS v FROM d WHERE k < 12
-- rows: 1
v
5

SELECT MIN(k) AS v FROM a WHERE k <> 5
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM d WHERE k <> 5
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM a WHERE k <> -7
-- rows: 1
v
5

SELECT MIN(k) AS v FROM d WHERE k <> -7
-- rows: 1
v
5

SELECT MAX(k) AS v FROM a WHERE k IS NULL
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM d WHERE k IS NULL
-- rows: 1
v
<null>

# WHERE conditions on another column.

SELECT MIN(k) AS v FROM a WHERE n > 2002
-- rows: 1
v
5

SELECT MIN(k) AS v FROM d WHERE n > 2002
-- rows: 1
v
5

SELECT MAX(k) AS v FROM a WHERE n <= 2002
-- rows: 1
v
5

SELECT MAX(k) AS v FROM d WHERE n <= 2002
-- rows: 1
v
5

SELECT MIN(k) AS v FROM a WHERE n + 0 <= 2002
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM d WHERE n + 0 <= 2002
-- rows: 1
v
-7

# Few rows pass a WHERE on another column, NULLs among them: the edge is found among the passing
# rows' keys, past their NULLs.

SELECT MIN(k) AS v FROM a WHERE n >= 1023
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM d WHERE n >= 1023
-- rows: 1
v
-7

SELECT MAX(k) AS v FROM a WHERE n >= 1023
-- rows: 1
v
12

SELECT MAX(k) AS v FROM d WHERE n >= 1023
-- rows: 1
v
12

SELECT MIN(k) AS v FROM a WHERE n >= 1023 AND n <= 1024
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM d WHERE n >= 1023 AND n <= 1024
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM a WHERE n >= 1023 AND n <= 1024
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM d WHERE n >= 1023 AND n <= 1024
-- rows: 1
v
<null>
