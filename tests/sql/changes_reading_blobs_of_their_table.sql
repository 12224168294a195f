# An UPDATE or DELETE that reads its table again under another correlation name reads the MEMO and
# BLOB columns of that reading as the table stood when the statement began, as it does its other
# columns: a row the statement rewrote before gives its old value, never a refusal. A third table
# joined besides gives the values of its own row. The same statements run over the table without
# an index, with the primary index and with a secondary index, its rows stored in key order or
# the other way round, so that the walk meets the rewritten rows both ways.
# Q holds the rows each case starts from; C is the third table.
CREATE TABLE Q (pk INTEGER, pv INTEGER, pm MEMO, ps VARCHAR(10), pb BLOB)
-- affected: 0

INSERT INTO Q VALUES (1, 10, 'm1', 's1', CAST('b1' AS BLOB))
-- affected: 1

INSERT INTO Q VALUES (2, 20, 'm2', 's2', CAST('b2' AS BLOB))
-- affected: 1

INSERT INTO Q VALUES (3, 30, 'm3', 's3', CAST('b3' AS BLOB))
-- affected: 1

INSERT INTO Q VALUES (4, 40, 'm4', 's4', CAST('b4' AS BLOB))
-- affected: 1

CREATE TABLE C (ck INTEGER, cv INTEGER, cm MEMO, cs VARCHAR(6))
-- affected: 0

INSERT INTO C VALUES (1, 100, 'c1', 't1')
-- affected: 1

INSERT INTO C VALUES (2, 200, 'c2', 't2')
-- affected: 1

INSERT INTO C VALUES (3, 300, 'c3', 't3')
-- affected: 1

INSERT INTO C VALUES (4, 400, 'c4', 't4')
-- affected: 1

CREATE TABLE P0 (pk INTEGER, pv INTEGER, pm MEMO, ps VARCHAR(10), pb BLOB)
-- affected: 0

CREATE TABLE P1 (pk INTEGER, pv INTEGER, pm MEMO, ps VARCHAR(10), pb BLOB, PRIMARY KEY (pk))
-- affected: 0

CREATE TABLE P2 (pk INTEGER, pv INTEGER, pm MEMO, ps VARCHAR(10), pb BLOB)
-- affected: 0

CREATE INDEX P2v ON P2 (pv)
-- affected: 0

# ---- P0: no index, its rows in key order ----

# Each row takes the memo of the row below it as it was, also where the walk has rewritten that
# row already.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm FROM P0 a, P0 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m2|s3|b3
4|40|m3|s4|b4

DELETE FROM P0
-- affected: 4

# The memo of the row above.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm FROM P0 a INNER JOIN P0 b ON b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m2|s1|b1
2|20|m3|s2|b2
3|30|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P0
-- affected: 4

# Every row joins row 1 as it was; the row's own memo is its own (row 1 reads itself).
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = a.pm || b.pm FROM P0 a, P0 b WHERE b.pk = 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1m1|s1|b1
2|20|m2m1|s2|b2
3|30|m3m1|s3|b3
4|40|m4m1|s4|b4

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm || a.pm FROM P0 a, P0 b WHERE b.pk = 4
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m4m1|s1|b1
2|20|m4m2|s2|b2
3|30|m4m3|s3|b3
4|40|m4m4|s4|b4

DELETE FROM P0
-- affected: 4

# A BLOB read from the row below, and from the row above through a LEFT OUTER JOIN: the top row has
# none and takes NULL.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pb = b.pb FROM P0 a INNER JOIN P0 b ON b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m2|s2|b1
3|30|m3|s3|b2
4|40|m4|s4|b3

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pb = b.pb FROM P0 a LEFT OUTER JOIN P0 b ON b.pk = a.pk + 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b2
2|20|m2|s2|b3
3|30|m3|s3|b4
4|40|m4|s4|<null>

DELETE FROM P0
-- affected: 4

# Each row reads its mirror, above it or below it, followed by its own BLOB.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pb = CAST(CAST(b.pb AS VARCHAR(20)) || CAST(a.pb AS VARCHAR(20)) AS BLOB) FROM P0 a, P0 b WHERE b.pk = 5 - a.pk
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b4b1
2|20|m2|s2|b3b2
3|30|m3|s3|b2b3
4|40|m4|s4|b1b4

DELETE FROM P0
-- affected: 4

# A memo, a text and a number of the same row below, all as they were.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm || b.ps, ps = b.ps, pv = b.pv + a.pv FROM P0 a, P0 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|30|m1s1|s1|b2
3|50|m2s2|s2|b3
4|70|m3s3|s3|b4

DELETE FROM P0
-- affected: 4

# Three readings of the table: the memos below and above.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm || c.pm FROM P0 a, P0 b, P0 c WHERE b.pk = a.pk - 1 AND c.pk = a.pk + 1
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1m3|s2|b2
3|30|m2m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P0
-- affected: 4

# A condition on the BLOB of the row below: row 3 (below it b2) is left out.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = b.pm FROM P0 a, P0 b WHERE b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) <> 'b2'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m3|s3|b3
4|40|m3|s4|b4

DELETE FROM P0
-- affected: 4

# DELETE by the memo of the row above: rows 1 and 3 go (above them m2 and m4), row 2 stays.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

DELETE FROM P0 a INNER JOIN P0 b ON b.pk = a.pk + 1 WHERE b.pm <> 'm3'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 2
pk|pv|pm|ps|b
2|20|m2|s2|b2
4|40|m4|s4|b4

DELETE FROM P0
-- affected: 2

# DELETE of the rows without a row below whose BLOB is b2: all but row 3.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

DELETE FROM P0 a LEFT OUTER JOIN P0 b ON b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) = 'b2' WHERE b.pk IS NULL
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 1
pk|pv|pm|ps|b
3|30|m3|s3|b3

DELETE FROM P0
-- affected: 1

# A third table besides the two readings, listed after them and between them: its values are those
# of its own row.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pv = b.pv + c.cv FROM P0 a, P0 b, C c WHERE b.pk = a.pk - 1 AND c.ck = a.pk
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|210|m2|s2|b2
3|320|m3|s3|b3
4|430|m4|s4|b4

DELETE FROM P0
-- affected: 4

INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pm = c.cm || b.pm, ps = c.cs FROM P0 a, C c, P0 b WHERE c.ck = a.pk AND b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|c1m2|t1|b1
2|20|c2m3|t2|b2
3|30|c3m4|t3|b3
4|40|m4|s4|b4

DELETE FROM P0
-- affected: 4

# The third table through a LEFT OUTER JOIN on the second reading: for row 3 it has no row, and
# its memo adds nothing to the text.
INSERT INTO P0 SELECT pk, pv, pm, ps, pb FROM Q
-- affected: 4

UPDATE P0 a SET pv = COALESCE(c.cv, 0) + b.pv, pm = b.pm || c.cm FROM P0 a INNER JOIN P0 b ON b.pk = a.pk + 1 LEFT OUTER JOIN C c ON c.ck = b.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P0 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|320|m2c3|s1|b1
2|430|m3c4|s2|b2
3|40|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P0
-- affected: 4

# ---- P1: the primary index on pk, its rows stored from the highest key down ----

# Each row takes the memo of the row below it as it was, also where the walk has rewritten that
# row already.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm FROM P1 a, P1 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m2|s3|b3
4|40|m3|s4|b4

DELETE FROM P1
-- affected: 4

# The memo of the row above.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm FROM P1 a INNER JOIN P1 b ON b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m2|s1|b1
2|20|m3|s2|b2
3|30|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P1
-- affected: 4

# Every row joins row 1 as it was; the row's own memo is its own (row 1 reads itself).
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = a.pm || b.pm FROM P1 a, P1 b WHERE b.pk = 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1m1|s1|b1
2|20|m2m1|s2|b2
3|30|m3m1|s3|b3
4|40|m4m1|s4|b4

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm || a.pm FROM P1 a, P1 b WHERE b.pk = 4
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m4m1|s1|b1
2|20|m4m2|s2|b2
3|30|m4m3|s3|b3
4|40|m4m4|s4|b4

DELETE FROM P1
-- affected: 4

# A BLOB read from the row below, and from the row above through a LEFT OUTER JOIN: the top row has
# none and takes NULL.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pb = b.pb FROM P1 a INNER JOIN P1 b ON b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m2|s2|b1
3|30|m3|s3|b2
4|40|m4|s4|b3

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pb = b.pb FROM P1 a LEFT OUTER JOIN P1 b ON b.pk = a.pk + 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b2
2|20|m2|s2|b3
3|30|m3|s3|b4
4|40|m4|s4|<null>

DELETE FROM P1
-- affected: 4

# Each row reads its mirror, above it or below it, followed by its own BLOB.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pb = CAST(CAST(b.pb AS VARCHAR(20)) || CAST(a.pb AS VARCHAR(20)) AS BLOB) FROM P1 a, P1 b WHERE b.pk = 5 - a.pk
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b4b1
2|20|m2|s2|b3b2
3|30|m3|s3|b2b3
4|40|m4|s4|b1b4

DELETE FROM P1
-- affected: 4

# A memo, a text and a number of the same row below, all as they were.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm || b.ps, ps = b.ps, pv = b.pv + a.pv FROM P1 a, P1 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|30|m1s1|s1|b2
3|50|m2s2|s2|b3
4|70|m3s3|s3|b4

DELETE FROM P1
-- affected: 4

# Three readings of the table: the memos below and above.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm || c.pm FROM P1 a, P1 b, P1 c WHERE b.pk = a.pk - 1 AND c.pk = a.pk + 1
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1m3|s2|b2
3|30|m2m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P1
-- affected: 4

# A condition on the BLOB of the row below: row 3 (below it b2) is left out.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = b.pm FROM P1 a, P1 b WHERE b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) <> 'b2'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m3|s3|b3
4|40|m3|s4|b4

DELETE FROM P1
-- affected: 4

# DELETE by the memo of the row above: rows 1 and 3 go (above them m2 and m4), row 2 stays.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

DELETE FROM P1 a INNER JOIN P1 b ON b.pk = a.pk + 1 WHERE b.pm <> 'm3'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 2
pk|pv|pm|ps|b
2|20|m2|s2|b2
4|40|m4|s4|b4

DELETE FROM P1
-- affected: 2

# DELETE of the rows without a row below whose BLOB is b2: all but row 3.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

DELETE FROM P1 a LEFT OUTER JOIN P1 b ON b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) = 'b2' WHERE b.pk IS NULL
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 1
pk|pv|pm|ps|b
3|30|m3|s3|b3

DELETE FROM P1
-- affected: 1

# A third table besides the two readings, listed after them and between them: its values are those
# of its own row.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pv = b.pv + c.cv FROM P1 a, P1 b, C c WHERE b.pk = a.pk - 1 AND c.ck = a.pk
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|210|m2|s2|b2
3|320|m3|s3|b3
4|430|m4|s4|b4

DELETE FROM P1
-- affected: 4

INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pm = c.cm || b.pm, ps = c.cs FROM P1 a, C c, P1 b WHERE c.ck = a.pk AND b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|c1m2|t1|b1
2|20|c2m3|t2|b2
3|30|c3m4|t3|b3
4|40|m4|s4|b4

DELETE FROM P1
-- affected: 4

# The third table through a LEFT OUTER JOIN on the second reading: for row 3 it has no row, and
# its memo adds nothing to the text.
INSERT INTO P1 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P1 a SET pv = COALESCE(c.cv, 0) + b.pv, pm = b.pm || c.cm FROM P1 a INNER JOIN P1 b ON b.pk = a.pk + 1 LEFT OUTER JOIN C c ON c.ck = b.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P1 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|320|m2c3|s1|b1
2|430|m3c4|s2|b2
3|40|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P1
-- affected: 4

# ---- P2: a secondary index on pv, its rows stored from the highest key down ----

# Each row takes the memo of the row below it as it was, also where the walk has rewritten that
# row already.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm FROM P2 a, P2 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m2|s3|b3
4|40|m3|s4|b4

DELETE FROM P2
-- affected: 4

# The memo of the row above.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm FROM P2 a INNER JOIN P2 b ON b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m2|s1|b1
2|20|m3|s2|b2
3|30|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P2
-- affected: 4

# Every row joins row 1 as it was; the row's own memo is its own (row 1 reads itself).
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = a.pm || b.pm FROM P2 a, P2 b WHERE b.pk = 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1m1|s1|b1
2|20|m2m1|s2|b2
3|30|m3m1|s3|b3
4|40|m4m1|s4|b4

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm || a.pm FROM P2 a, P2 b WHERE b.pk = 4
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m4m1|s1|b1
2|20|m4m2|s2|b2
3|30|m4m3|s3|b3
4|40|m4m4|s4|b4

DELETE FROM P2
-- affected: 4

# A BLOB read from the row below, and from the row above through a LEFT OUTER JOIN: the top row has
# none and takes NULL.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pb = b.pb FROM P2 a INNER JOIN P2 b ON b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m2|s2|b1
3|30|m3|s3|b2
4|40|m4|s4|b3

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pb = b.pb FROM P2 a LEFT OUTER JOIN P2 b ON b.pk = a.pk + 1
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b2
2|20|m2|s2|b3
3|30|m3|s3|b4
4|40|m4|s4|<null>

DELETE FROM P2
-- affected: 4

# Each row reads its mirror, above it or below it, followed by its own BLOB.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pb = CAST(CAST(b.pb AS VARCHAR(20)) || CAST(a.pb AS VARCHAR(20)) AS BLOB) FROM P2 a, P2 b WHERE b.pk = 5 - a.pk
-- affected: 4

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b4b1
2|20|m2|s2|b3b2
3|30|m3|s3|b2b3
4|40|m4|s4|b1b4

DELETE FROM P2
-- affected: 4

# A memo, a text and a number of the same row below, all as they were.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm || b.ps, ps = b.ps, pv = b.pv + a.pv FROM P2 a, P2 b WHERE b.pk = a.pk - 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|30|m1s1|s1|b2
3|50|m2s2|s2|b3
4|70|m3s3|s3|b4

DELETE FROM P2
-- affected: 4

# Three readings of the table: the memos below and above.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm || c.pm FROM P2 a, P2 b, P2 c WHERE b.pk = a.pk - 1 AND c.pk = a.pk + 1
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1m3|s2|b2
3|30|m2m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P2
-- affected: 4

# A condition on the BLOB of the row below: row 3 (below it b2) is left out.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = b.pm FROM P2 a, P2 b WHERE b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) <> 'b2'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|20|m1|s2|b2
3|30|m3|s3|b3
4|40|m3|s4|b4

DELETE FROM P2
-- affected: 4

# DELETE by the memo of the row above: rows 1 and 3 go (above them m2 and m4), row 2 stays.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

DELETE FROM P2 a INNER JOIN P2 b ON b.pk = a.pk + 1 WHERE b.pm <> 'm3'
-- affected: 2

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 2
pk|pv|pm|ps|b
2|20|m2|s2|b2
4|40|m4|s4|b4

DELETE FROM P2
-- affected: 2

# DELETE of the rows without a row below whose BLOB is b2: all but row 3.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

DELETE FROM P2 a LEFT OUTER JOIN P2 b ON b.pk = a.pk - 1 AND CAST(b.pb AS VARCHAR(5)) = 'b2' WHERE b.pk IS NULL
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 1
pk|pv|pm|ps|b
3|30|m3|s3|b3

DELETE FROM P2
-- affected: 1

# A third table besides the two readings, listed after them and between them: its values are those
# of its own row.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pv = b.pv + c.cv FROM P2 a, P2 b, C c WHERE b.pk = a.pk - 1 AND c.ck = a.pk
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|m1|s1|b1
2|210|m2|s2|b2
3|320|m3|s3|b3
4|430|m4|s4|b4

DELETE FROM P2
-- affected: 4

INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pm = c.cm || b.pm, ps = c.cs FROM P2 a, C c, P2 b WHERE c.ck = a.pk AND b.pk = a.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|10|c1m2|t1|b1
2|20|c2m3|t2|b2
3|30|c3m4|t3|b3
4|40|m4|s4|b4

DELETE FROM P2
-- affected: 4

# The third table through a LEFT OUTER JOIN on the second reading: for row 3 it has no row, and
# its memo adds nothing to the text.
INSERT INTO P2 SELECT pk, pv, pm, ps, pb FROM Q ORDER BY pk DESC
-- affected: 4

UPDATE P2 a SET pv = COALESCE(c.cv, 0) + b.pv, pm = b.pm || c.cm FROM P2 a INNER JOIN P2 b ON b.pk = a.pk + 1 LEFT OUTER JOIN C c ON c.ck = b.pk + 1
-- affected: 3

SELECT pk, pv, pm, ps, CAST(pb AS VARCHAR(20)) AS b FROM P2 ORDER BY pk
-- rows: 4
pk|pv|pm|ps|b
1|320|m2c3|s1|b1
2|430|m3c4|s2|b2
3|40|m4|s3|b3
4|40|m4|s4|b4

DELETE FROM P2
-- affected: 4
