# The fields of a source row as the statement reads them while its cursors move: an inner row
# that changes from one probe to the next and the NULL row after a match, one table read by two
# cursors, expressions over several tables' fields ordered after the walk, NULL and empty texts
# (an empty text is stored as NULL), memo columns in a joined result, and rows the table's own
# check turns away first.

CREATE TABLE so (n INTEGER, k INTEGER, t VARCHAR(10), m MEMO, PRIMARY KEY (n))
-- affected: 0

INSERT INTO so VALUES (1, 10, 'um', 'memo um')
-- affected: 1

INSERT INTO so VALUES (2, 20, '', NULL)
-- affected: 1

INSERT INTO so VALUES (3, 99, NULL, '')
-- affected: 1

INSERT INTO so VALUES (4, 10, 'quatro', 'memo quatro, mais longo que os outros')
-- affected: 1

INSERT INTO so VALUES (5, NULL, 'cinco', 'memo cinco')
-- affected: 1

CREATE TABLE si (id INTEGER, k INTEGER, w VARCHAR(10), b MEMO, PRIMARY KEY (id))
-- affected: 0

CREATE INDEX si_k ON si (k)
-- affected: 0

INSERT INTO si VALUES (1, 10, 'dez-a', 'blob-a')
-- affected: 1

INSERT INTO si VALUES (2, 20, NULL, NULL)
-- affected: 1

INSERT INTO si VALUES (3, 10, '', 'blob-c')
-- affected: 1

INSERT INTO si VALUES (4, 30, 'trinta', '')
-- affected: 1

# Each outer row reads its own inner rows; after outer row 2's match, rows 3 and 5 have none and
# show NULL, not the row read before.
SELECT so.n, si.id, si.w, so.t FROM so LEFT OUTER JOIN si ON so.k = si.k
-- rows: 7
n|id|w|t
1|1|dez-a|um
1|3|<null>|um
2|2|<null>|<null>
3|<null>|<null>|<null>
4|1|dez-a|quatro
4|3|<null>|quatro
5|<null>|<null>|cinco

# Inner rows in the key's range that all fail the rest of the condition: the NULL row again.
SELECT so.n, si.id, si.w FROM so LEFT OUTER JOIN si ON so.k = si.k AND si.id > so.n + 1
-- rows: 5
n|id|w
1|3|<null>
2|<null>|<null>
3|<null>|<null>
4|<null>|<null>
5|<null>|<null>

# The other way round: an inner walk that ends on rows it turns away, then the NULL row.
SELECT si.id, so.n, so.t FROM so RIGHT OUTER JOIN si ON so.k = si.k
-- rows: 6
id|n|t
1|1|um
1|4|quatro
2|2|<null>
3|1|um
3|4|quatro
4|<null>|<null>

# The same by comma and WHERE: only matching pairs.
SELECT so.n, si.id, si.w FROM so, si WHERE si.k = so.k AND so.n > 1
-- rows: 3
n|id|w
2|2|<null>
4|1|dez-a
4|3|<null>

# One table read by two cursors: each side keeps its own row.
SELECT a.n, b.n AS bn, a.t, b.t AS bt FROM so a, so b WHERE b.k = a.k AND b.n <> a.n
-- rows: 2
n|bn|t|bt
1|4|um|quatro
4|1|quatro|um

SELECT a.n, b.n AS bn FROM so a LEFT OUTER JOIN so b ON b.n = a.n + 1 WHERE a.n >= 4
-- rows: 2
n|bn
4|5
5|<null>

# Expressions over fields of both tables, ordered once every row is read.
SELECT so.n * 100 + si.id AS x, so.t || '/' || si.w AS s, si.id * 10 - so.n AS o FROM so, si WHERE si.k = so.k ORDER BY o DESC
-- rows: 5
x|s|o
103|um/|29
403|quatro/|26
202|/|18
101|um/dez-a|9
401|quatro/dez-a|6

# Memo columns of both sides, in the result and in a condition.
SELECT so.n, so.m, si.id, si.b FROM so LEFT OUTER JOIN si ON so.k = si.k WHERE so.n <> 3
-- rows: 6
n|m|id|b
1|memo um|1|blob-a
1|memo um|3|blob-c
2|<null>|2|<null>
4|memo quatro, mais longo que os outros|1|blob-a
4|memo quatro, mais longo que os outros|3|blob-c
5|memo cinco|<null>|<null>

SELECT so.n, so.t, si.w FROM so, si WHERE si.k = so.k AND so.m LIKE 'memo%' AND si.b IS NOT NULL
-- rows: 4
n|t|w
1|um|dez-a
1|um|<null>
4|quatro|dez-a
4|quatro|<null>

# The first rows of the walk fail the table's own check; the rows after them are read whole.
SELECT n, t, m FROM so WHERE t LIKE '%o'
-- rows: 2
n|t|m
4|quatro|memo quatro, mais longo que os outros
5|cinco|memo cinco

SELECT so.n, si.w FROM so, si WHERE si.k = so.k AND si.w > 'a' AND so.n + si.id > 4
-- rows: 1
n|w
4|dez-a

SELECT n FROM so WHERE t = 'nenhum'
-- rows: 0
n
