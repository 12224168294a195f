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

# WHERE conditions no index serves are checked on the rows met from the index's edge, until one
# passes; when the walk meets too many rows that fail, every row is read instead. g is not indexed:
# rows 1 to 1024 have k NULL, 2001 to 2004 the values above, 3001 to 4024 k = n - 3000.

CREATE TABLE b (n INTEGER, k INTEGER, g INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX bk ON b (k)
-- affected: 0

CREATE TABLE bd (n INTEGER, k INTEGER, g INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX bdk ON bd (k DESC)
-- affected: 0

INSERT INTO b SELECT n, k, n FROM a
-- affected: 1028

INSERT INTO b SELECT n + 3000, n, n + 3000 FROM a WHERE n <= 1024
-- affected: 1024

INSERT INTO bd SELECT * FROM b
-- affected: 2052

SELECT MIN(k) AS v FROM b WHERE g <> 2002
-- rows: 1
v
1

SELECT MIN(k) AS v FROM bd WHERE g <> 2002
-- rows: 1
v
1

SELECT MIN(k) AS v FROM b WHERE g > 2001 AND g < 3000
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM bd WHERE g > 2001 AND g < 3000
-- rows: 1
v
-7

SELECT MIN(k) AS v FROM b WHERE g <> 2002 AND g < 3000
-- rows: 1
v
5

SELECT MIN(k) AS v FROM bd WHERE g <> 2002 AND g < 3000
-- rows: 1
v
5

SELECT MAX(k) AS v FROM b WHERE g <> 4024
-- rows: 1
v
1023

SELECT MAX(k) AS v FROM bd WHERE g <> 4024
-- rows: 1
v
1023

SELECT MAX(k) AS v FROM b WHERE g < 3000
-- rows: 1
v
12

SELECT MAX(k) AS v FROM bd WHERE g < 3000
-- rows: 1
v
12

SELECT MAX(k) AS v FROM b WHERE g < 3000 AND g <> 2003
-- rows: 1
v
5

SELECT MAX(k) AS v FROM bd WHERE g < 3000 AND g <> 2003
-- rows: 1
v
5

SELECT MIN(k) AS v FROM b WHERE g = 1
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM bd WHERE g = 1
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM b WHERE g = 1
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM bd WHERE g = 1
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM b WHERE g BETWEEN 1 AND 1024
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM bd WHERE g BETWEEN 1 AND 1024
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM b WHERE g = 4024
-- rows: 1
v
1024

SELECT MIN(k) AS v FROM bd WHERE g = 4024
-- rows: 1
v
1024

SELECT MAX(k) AS v FROM b WHERE g = 3001
-- rows: 1
v
1

SELECT MAX(k) AS v FROM bd WHERE g = 3001
-- rows: 1
v
1

SELECT MIN(k) AS v FROM b WHERE g = 3600
-- rows: 1
v
600

SELECT MIN(k) AS v FROM bd WHERE g = 3600
-- rows: 1
v
600

SELECT MAX(k) AS v FROM b WHERE g = 3600
-- rows: 1
v
600

SELECT MAX(k) AS v FROM bd WHERE g = 3600
-- rows: 1
v
600

SELECT MIN(k) AS v FROM b WHERE n > 3000 AND g <> 3001
-- rows: 1
v
2

SELECT MIN(k) AS v FROM bd WHERE n > 3000 AND g <> 3001
-- rows: 1
v
2

SELECT MAX(k) AS v FROM b WHERE n < 3000 AND g <> 2003
-- rows: 1
v
5

SELECT MAX(k) AS v FROM bd WHERE n < 3000 AND g <> 2003
-- rows: 1
v
5

# Comparisons on the read column itself: the read seeks past the keys they refuse (past the
# constant's own keys under a strict comparison), the other checks still tested on each row met.

SELECT MIN(k) AS v FROM b WHERE k > 5
-- rows: 1
v
6

SELECT MIN(k) AS v FROM bd WHERE k > 5
-- rows: 1
v
6

SELECT MIN(k) AS v FROM b WHERE k >= 5
-- rows: 1
v
5

SELECT MIN(k) AS v FROM bd WHERE k >= 5
-- rows: 1
v
5

SELECT MIN(k) AS v FROM b WHERE k = 12
-- rows: 1
v
12

SELECT MIN(k) AS v FROM bd WHERE k = 12
-- rows: 1
v
12

SELECT MAX(k) AS v FROM b WHERE k < 12
-- rows: 1
v
11

SELECT MAX(k) AS v FROM bd WHERE k < 12
-- rows: 1
v
11

SELECT MAX(k) AS v FROM b WHERE k <= 12
-- rows: 1
v
12

SELECT MAX(k) AS v FROM bd WHERE k <= 12
-- rows: 1
v
12

SELECT MAX(k) AS v FROM b WHERE k = 5
-- rows: 1
v
5

SELECT MAX(k) AS v FROM bd WHERE k = 5
-- rows: 1
v
5

# A bound beyond every key: the read starts at the index's last key.
SELECT MAX(k) AS v FROM b WHERE k <= 2000
-- rows: 1
v
1024

SELECT MAX(k) AS v FROM bd WHERE k <= 2000
-- rows: 1
v
1024

SELECT MAX(k) AS v FROM b WHERE k < 2000 AND g <> 0
-- rows: 1
v
1024

SELECT MAX(k) AS v FROM bd WHERE k < 2000 AND g <> 0
-- rows: 1
v
1024

SELECT MIN(k) AS v FROM b WHERE k > 1024
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM bd WHERE k > 1024
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM b WHERE k < -7
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM bd WHERE k < -7
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM b WHERE k < -7
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM bd WHERE k < -7
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM b WHERE k >= 1000
-- rows: 1
v
1024

SELECT MAX(k) AS v FROM bd WHERE k >= 1000
-- rows: 1
v
1024

SELECT MIN(k) AS v FROM b WHERE k > 5 AND g <> 3006
-- rows: 1
v
7

SELECT MIN(k) AS v FROM bd WHERE k > 5 AND g <> 3006
-- rows: 1
v
7

SELECT MAX(k) AS v FROM b WHERE k <= 12 AND g > 3000 AND g <> 3012
-- rows: 1
v
11

SELECT MAX(k) AS v FROM bd WHERE k <= 12 AND g > 3000 AND g <> 3012
-- rows: 1
v
11

SELECT MAX(k) AS v FROM b WHERE k <= 12 AND g < 3000
-- rows: 1
v
12

SELECT MAX(k) AS v FROM bd WHERE k <= 12 AND g < 3000
-- rows: 1
v
12

SELECT MIN(k) AS v FROM b WHERE k = 5 AND g = 3005
-- rows: 1
v
5

SELECT MIN(k) AS v FROM bd WHERE k = 5 AND g = 3005
-- rows: 1
v
5

SELECT MIN(k) AS v FROM b WHERE k = 5 AND g = 3006
-- rows: 1
v
<null>

SELECT MIN(k) AS v FROM bd WHERE k = 5 AND g = 3006
-- rows: 1
v
<null>

SELECT MAX(k) AS v FROM b WHERE k < 12 AND k > 5
-- rows: 1
v
11

SELECT MAX(k) AS v FROM bd WHERE k < 12 AND k > 5
-- rows: 1
v
11

SELECT MIN(k) AS v FROM b WHERE k < 12 AND k > 5
-- rows: 1
v
6

SELECT MIN(k) AS v FROM bd WHERE k < 12 AND k > 5
-- rows: 1
v
6

# The same over a FLOAT column, whose constant's keys the read steps over.

CREATE TABLE f (n INTEGER, x FLOAT, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX fx ON f (x)
-- affected: 0

CREATE TABLE fd (n INTEGER, x FLOAT, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX fdx ON fd (x DESC)
-- affected: 0

INSERT INTO f VALUES (1, 1.5)
-- affected: 1

INSERT INTO f VALUES (2, 2.5)
-- affected: 1

INSERT INTO f VALUES (3, 2.5)
-- affected: 1

INSERT INTO f VALUES (4, 3.5)
-- affected: 1

INSERT INTO f VALUES (5, NULL)
-- affected: 1

INSERT INTO fd SELECT * FROM f
-- affected: 5

SELECT MIN(x) AS v FROM f WHERE x > 2.5
-- rows: 1
v
3.5

SELECT MIN(x) AS v FROM fd WHERE x > 2.5
-- rows: 1
v
3.5

SELECT MIN(x) AS v FROM f WHERE x >= 2.5
-- rows: 1
v
2.5

SELECT MIN(x) AS v FROM fd WHERE x >= 2.5
-- rows: 1
v
2.5

SELECT MAX(x) AS v FROM f WHERE x < 2.5
-- rows: 1
v
1.5

SELECT MAX(x) AS v FROM fd WHERE x < 2.5
-- rows: 1
v
1.5

SELECT MAX(x) AS v FROM f WHERE x <= 2.5
-- rows: 1
v
2.5

SELECT MAX(x) AS v FROM fd WHERE x <= 2.5
-- rows: 1
v
2.5

SELECT MAX(x) AS v FROM f WHERE x = 2.5
-- rows: 1
v
2.5

SELECT MAX(x) AS v FROM fd WHERE x = 2.5
-- rows: 1
v
2.5

SELECT MIN(x) AS v FROM f WHERE x > 2.5 AND n <> 4
-- rows: 1
v
<null>

SELECT MIN(x) AS v FROM fd WHERE x > 2.5 AND n <> 4
-- rows: 1
v
<null>

SELECT MAX(x) AS v FROM f WHERE x <= 2.5 AND n <> 3
-- rows: 1
v
2.5

SELECT MAX(x) AS v FROM fd WHERE x <= 2.5 AND n <> 3
-- rows: 1
v
2.5
