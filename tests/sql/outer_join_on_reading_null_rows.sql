# A LEFT OUTER JOIN whose ON reads a table that rows extend with NULLs (the target of an earlier
# outer join) and may hold without that table's row: inside an OR whose other side reads another
# table, or through IS NULL. Its rows are then tried where that table is NULL too, not skipped with
# it; an ON that needs the table's row (a comparison outside any OR) still finds none there. A and
# E hold three rows, B and D two, C one. The same tables without indexes, then with primary keys
# and indexes on the compared columns (XA..XE).
CREATE TABLE A (a_k INTEGER, a_s INTEGER)
-- affected: 0

INSERT INTO A VALUES (1, 10)
-- affected: 1

INSERT INTO A VALUES (2, 20)
-- affected: 1

INSERT INTO A VALUES (3, 30)
-- affected: 1

CREATE TABLE B (b_k INTEGER, b_s INTEGER)
-- affected: 0

INSERT INTO B VALUES (1, 10)
-- affected: 1

INSERT INTO B VALUES (2, 21)
-- affected: 1

CREATE TABLE C (c_k INTEGER)
-- affected: 0

INSERT INTO C VALUES (1)
-- affected: 1

CREATE TABLE D (d_k INTEGER, d_s INTEGER)
-- affected: 0

INSERT INTO D VALUES (1, 21)
-- affected: 1

INSERT INTO D VALUES (2, 99)
-- affected: 1

CREATE TABLE E (e_k INTEGER, e_s INTEGER)
-- affected: 0

INSERT INTO E VALUES (1, 10)
-- affected: 1

INSERT INTO E VALUES (2, 21)
-- affected: 1

INSERT INTO E VALUES (3, 30)
-- affected: 1

# E's ON reads D inside an OR, whose other side reads A: a row of A without a row of D still meets E.
SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON (d_s = e_s OR e_s = a_s) ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON (d_s = e_s OR e_s = a_s) AND e_k <= 2 ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|<null>

# Under WHERE conditions linking the items, one inside an OR (the generator's statement).
SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON (d_s = e_s OR e_s = a_s) WHERE c_k <= a_k AND (a_k = e_k OR a_k = 99) ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

# Through IS NULL, and with a comparison of C, which has its row, outside the OR.
SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON d_k IS NULL AND e_k = a_k ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|<null>
3|<null>|1|<null>|3

SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON (d_s = e_s OR e_s = a_s) AND c_k <= e_k ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

# Needing D's row: E meets only the rows where D has one.
SELECT a_k, b_k, c_k, d_k, e_k FROM A LEFT OUTER JOIN B ON a_k = b_k, C LEFT OUTER JOIN D ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN E ON d_s = e_s AND e_s >= a_s ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|<null>
2|2|1|1|2
3|<null>|1|<null>|<null>

# The same with indexes.
CREATE TABLE XA (a_k INTEGER, a_s INTEGER, PRIMARY KEY (a_k))
-- affected: 0

INSERT INTO XA VALUES (1, 10)
-- affected: 1

INSERT INTO XA VALUES (2, 20)
-- affected: 1

INSERT INTO XA VALUES (3, 30)
-- affected: 1

CREATE INDEX XA_a_s ON XA (a_s)
-- affected: 0

CREATE TABLE XB (b_k INTEGER, b_s INTEGER, PRIMARY KEY (b_k))
-- affected: 0

INSERT INTO XB VALUES (1, 10)
-- affected: 1

INSERT INTO XB VALUES (2, 21)
-- affected: 1

CREATE INDEX XB_b_s ON XB (b_s)
-- affected: 0

CREATE TABLE XC (c_k INTEGER, PRIMARY KEY (c_k))
-- affected: 0

INSERT INTO XC VALUES (1)
-- affected: 1

CREATE TABLE XD (d_k INTEGER, d_s INTEGER, PRIMARY KEY (d_k))
-- affected: 0

INSERT INTO XD VALUES (1, 21)
-- affected: 1

INSERT INTO XD VALUES (2, 99)
-- affected: 1

CREATE INDEX XD_d_s ON XD (d_s)
-- affected: 0

CREATE TABLE XE (e_k INTEGER, e_s INTEGER, PRIMARY KEY (e_k))
-- affected: 0

INSERT INTO XE VALUES (1, 10)
-- affected: 1

INSERT INTO XE VALUES (2, 21)
-- affected: 1

INSERT INTO XE VALUES (3, 30)
-- affected: 1

CREATE INDEX XE_e_s ON XE (e_s)
-- affected: 0

# E's ON reads D inside an OR, whose other side reads A: a row of A without a row of D still meets E.
SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON (d_s = e_s OR e_s = a_s) ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON (d_s = e_s OR e_s = a_s) AND e_k <= 2 ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|<null>

# Under WHERE conditions linking the items, one inside an OR (the generator's statement).
SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON (d_s = e_s OR e_s = a_s) WHERE c_k <= a_k AND (a_k = e_k OR a_k = 99) ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

# Through IS NULL, and with a comparison of C, which has its row, outside the OR.
SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON d_k IS NULL AND e_k = a_k ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|<null>
3|<null>|1|<null>|3

SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON (d_s = e_s OR e_s = a_s) AND c_k <= e_k ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|1
2|2|1|1|2
3|<null>|1|<null>|3

# Needing D's row: E meets only the rows where D has one.
SELECT a_k, b_k, c_k, d_k, e_k FROM XA LEFT OUTER JOIN XB ON a_k = b_k, XC LEFT OUTER JOIN XD ON d_s = b_s AND c_k = d_k LEFT OUTER JOIN XE ON d_s = e_s AND e_s >= a_s ORDER BY a_k, e_k
-- rows: 3
a_k|b_k|c_k|d_k|e_k
1|1|1|<null>|<null>
2|2|1|1|2
3|<null>|1|<null>|<null>
