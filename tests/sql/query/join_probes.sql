# Joins probing their target through its index once per outer row, run through the query
# component: consecutive outer rows with the same key and with different ones, NULL keys, keys
# absent from the target, keys repeated in it, outer values the target's index cannot key (a text
# longer than the column, the empty text, a fraction against an integer column), conditions that
# mix the probe's key with a fixed condition on the target (indexed and not), and a prepared join
# run again with new parameters. Rows come in the nested loops' order unless ordered.

-- through: query

CREATE TABLE po (n INTEGER, k INTEGER, s VARCHAR(12), f FLOAT, v INTEGER, PRIMARY KEY (n))
-- affected: 0

INSERT INTO po VALUES (1, 10, 'ab', 10, 5)
-- affected: 1

INSERT INTO po VALUES (2, 10, 'ab', 10.5, 50)
-- affected: 1

INSERT INTO po VALUES (3, NULL, NULL, NULL, 7)
-- affected: 1

INSERT INTO po VALUES (4, 99, 'zz', 99, 1)
-- affected: 1

INSERT INTO po VALUES (5, 20, 'abcdefghij', 20, 100)
-- affected: 1

INSERT INTO po VALUES (6, 10, '', 10, 3)
-- affected: 1

INSERT INTO po VALUES (7, 20, 'cd', 20, 60)
-- affected: 1

CREATE TABLE pt (n INTEGER, k INTEGER, s VARCHAR(4), w INTEGER, x INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX pt_k ON pt (k)
-- affected: 0

CREATE INDEX pt_s ON pt (s)
-- affected: 0

CREATE INDEX pt_w ON pt (w)
-- affected: 0

INSERT INTO pt VALUES (1, 10, 'ab', 3, 1)
-- affected: 1

INSERT INTO pt VALUES (2, 10, 'ab', 8, 2)
-- affected: 1

INSERT INTO pt VALUES (3, NULL, NULL, 60, 3)
-- affected: 1

INSERT INTO pt VALUES (4, 20, 'cd', 1, 4)
-- affected: 1

INSERT INTO pt VALUES (5, 30, 'abcd', 2, 5)
-- affected: 1

INSERT INTO pt VALUES (6, 20, 'cd', 9, 6)
-- affected: 1

INSERT INTO pt VALUES (7, 50, 'ef', 4, 1)
-- affected: 1

INSERT INTO pt VALUES (8, 10, 'gh', 70, 2)
-- affected: 1

INSERT INTO pt VALUES (9, 60, 'ij', 5, 9)
-- affected: 1

CREATE TABLE pb (id INTEGER, b INTEGER, bn VARCHAR(10), PRIMARY KEY (id))
-- affected: 0

CREATE INDEX pb_b ON pb (b)
-- affected: 0

INSERT INTO pb VALUES (1, 1, 'A')
-- affected: 1

INSERT INTO pb VALUES (2, 2, 'B')
-- affected: 1

INSERT INTO pb VALUES (3, 2, 'B2')
-- affected: 1

INSERT INTO pb VALUES (4, 4, 'D')
-- affected: 1

# An integer key: the same key twice running (1, 2), then NULL, an absent key, another key, the
# first key again after it.
SELECT po.n, pt.n FROM po, pt WHERE po.k = pt.k
-- rows: 14
n|n_1
1|1
1|2
1|8
2|1
2|2
2|8
3|3
5|4
5|6
6|1
6|2
6|8
7|4
7|6

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.k = pt.k
-- rows: 15
n|n_1
1|1
1|2
1|8
2|1
2|2
2|8
3|3
4|<null>
5|4
5|6
6|1
6|2
6|8
7|4
7|6

# A text key: a text longer than the target's column and the empty text key no range of its index.
SELECT po.n, pt.n FROM po, pt WHERE po.s = pt.s
-- rows: 8
n|n_1
1|1
1|2
2|1
2|2
3|3
6|3
7|4
7|6

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.s = pt.s
-- rows: 10
n|n_1
1|1
1|2
2|1
2|2
3|3
4|<null>
5|<null>
6|3
7|4
7|6

# A fraction meets no integer (row 2), the whole numbers of the FLOAT column do.
SELECT po.n, pt.n FROM po, pt WHERE po.f = pt.k
-- rows: 11
n|n_1
1|1
1|2
1|8
3|3
5|4
5|6
6|1
6|2
6|8
7|4
7|6

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.f = pt.k
-- rows: 13
n|n_1
1|1
1|2
1|8
2|<null>
3|3
4|<null>
5|4
5|6
6|1
6|2
6|8
7|4
7|6

# Three tables by comma and WHERE, and as a LEFT OUTER chain.
SELECT po.n, pt.n, pb.bn FROM po, pt, pb WHERE po.k = pt.k AND pt.x = pb.b
-- rows: 17
n|n_1|bn
1|1|A
1|2|B
1|2|B2
1|8|B
1|8|B2
2|1|A
2|2|B
2|2|B2
2|8|B
2|8|B2
5|4|D
6|1|A
6|2|B
6|2|B2
6|8|B
6|8|B2
7|4|D

SELECT po.n, pt.n, pb.bn FROM po LEFT OUTER JOIN pt ON po.k = pt.k LEFT OUTER JOIN pb ON pt.x = pb.b
-- rows: 21
n|n_1|bn
1|1|A
1|2|B
1|2|B2
1|8|B
1|8|B2
2|1|A
2|2|B
2|2|B2
2|8|B
2|8|B2
3|3|<null>
4|<null>|<null>
5|4|D
5|6|<null>
6|1|A
6|2|B
6|2|B2
6|8|B
6|8|B2
7|4|D
7|6|<null>

# The probe's key with a fixed condition on the target, indexed (w) and not (x), in the ON clause
# and in the WHERE clause.
SELECT po.n, pt.n FROM po INNER JOIN pt ON po.k = pt.k AND pt.w > 5
-- rows: 9
n|n_1
1|2
1|8
2|2
2|8
3|3
5|6
6|2
6|8
7|6

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.k = pt.k AND pt.x < 2
-- rows: 7
n|n_1
1|1
2|1
3|<null>
4|<null>
5|<null>
6|1
7|<null>

SELECT po.n, pt.n FROM po, pt WHERE po.k = pt.k AND pt.w > 5
-- rows: 9
n|n_1
1|2
1|8
2|2
2|8
3|3
5|6
6|2
6|8
7|6

SELECT po.n, pt.n FROM po, pt WHERE po.s = pt.s AND pt.x <> 2
-- rows: 6
n|n_1
1|1
2|1
3|3
6|3
7|4
7|6

# A prepared join run again with new values, the probe's fixed condition among them.
SELECT po.n, pt.n FROM po, pt WHERE po.k = pt.k AND pt.w >= :W AND po.v < :V
-- params: W=integer:0 V=integer:1000
-- rows: 14
n|n_1
1|1
1|2
1|8
2|1
2|2
2|8
3|3
5|4
5|6
6|1
6|2
6|8
7|4
7|6

SELECT po.n, pt.n FROM po, pt WHERE po.k = pt.k AND pt.w >= :W AND po.v < :V
-- again:
-- params: W=integer:9 V=integer:55
-- rows: 4
n|n_1
1|8
2|8
3|3
6|8

SELECT po.n, pt.n FROM po, pt WHERE po.k = pt.k AND pt.w >= :W AND po.v < :V
-- again:
-- params: W=integer:100 V=integer:1000
-- rows: 0
n|n_1

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.k = pt.k AND pt.w >= :W
-- params: W=integer:4
-- rows: 10
n|n_1
1|2
1|8
2|2
2|8
3|3
4|<null>
5|6
6|2
6|8
7|6

SELECT po.n, pt.n FROM po LEFT OUTER JOIN pt ON po.k = pt.k AND pt.w >= :W
-- again:
-- params: W=integer:0
-- rows: 15
n|n_1
1|1
1|2
1|8
2|1
2|2
2|8
3|3
4|<null>
5|4
5|6
6|1
6|2
6|8
7|4
7|6
