# Conditions on the boolean columns of a joined table, checked on each of its candidate rows: a
# boolean meets True, False and integers by its truth; NULL follows the comparison's NULL rules
# (IS NULL, IS NOT NULL, and <> with a value holds). The indexed condition on the id keeps the
# table's other conditions as checks of its rows rather than filters of their own.

CREATE TABLE bo (n INTEGER, PRIMARY KEY (n))
-- affected: 0

INSERT INTO bo VALUES (1)
-- affected: 1

INSERT INTO bo VALUES (2)
-- affected: 1

CREATE TABLE bf (id INTEGER, n INTEGER, f BOOLEAN, k INTEGER, PRIMARY KEY (id))
-- affected: 0

CREATE INDEX bf_n ON bf (n)
-- affected: 0

INSERT INTO bf VALUES (1, 1, True, 0)
-- affected: 1

INSERT INTO bf VALUES (2, 1, False, 5)
-- affected: 1

INSERT INTO bf VALUES (3, 1, NULL, NULL)
-- affected: 1

INSERT INTO bf VALUES (4, 2, True, -1)
-- affected: 1

INSERT INTO bf VALUES (5, 2, False, 0)
-- affected: 1

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f = True ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|1
2|4

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f = False ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|2
2|5

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f <> True ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 3
n|id
1|2
1|3
2|5

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND False = bf.f ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|2
2|5

# Integers by their truth: any value but 0 is true.
SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f = 7 ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|1
2|4

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f <> 0 ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 3
n|id
1|1
1|3
2|4

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.k = True ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|2
2|4

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.k <> False ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 3
n|id
1|2
1|3
2|4

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f IS NULL ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 1
n|id
1|3

SELECT bo.n, bf.id FROM bo, bf WHERE bo.n = bf.n AND bf.id >= 1 AND bf.f IS NOT NULL AND bf.f = False ORDER BY bf.id NOJOINOPTIMIZE
-- rows: 2
n|id
1|2
2|5
