# Which tables a WHERE condition refers to: its alias set (correlation names joined by ";"), the
# multi-table test (tables combined other than as the two sides of one comparison) and the
# cross-table test (a comparison between two tables below AND, OR and NOT).

SELECT * FROM t a, u b WHERE a.x = b.y
-- parse: where.multi=0 where.aliases=a;b where.cross=1

SELECT * FROM t a, u b WHERE a.x + b.y > 5
-- parse: where.multi=1 where.aliases="" where.cross=0

SELECT * FROM t a, u b WHERE a.x = 1 AND b.y = 2
-- parse: where.multi=1 where.cross=0

SELECT * FROM t a, u b WHERE a.x = 1 AND a.z = 2
-- parse: where.multi=0 where.aliases=a where.cross=0

SELECT * FROM t a, u b WHERE a.x IN (SELECT c FROM v)
-- parse: where.multi=1 where.cross=0

SELECT * FROM t a, u b, v c WHERE a.x BETWEEN b.lo AND c.hi
-- parse: where.multi=1 where.cross=1

SELECT * FROM t a, u b WHERE a.x BETWEEN 1 AND b.hi
-- parse: where.cross=1

SELECT * FROM t a, u b WHERE a.x BETWEEN a.lo AND a.hi
-- parse: where.multi=0 where.aliases=a where.cross=0

SELECT * FROM t a, u b WHERE a.x IN (b.y, 1)
-- parse: where.cross=1

SELECT * FROM t a, u b WHERE a.x IN (1, 2)
-- parse: where.cross=0 where.aliases=a

SELECT * FROM t a, u b WHERE a.x LIKE b.y
-- parse: where.cross=1 where.multi=1

SELECT * FROM t a, u b WHERE NOT (a.x = b.y)
-- parse: where.cross=1 where.aliases=a;b

SELECT * FROM t a, u b WHERE a.x = b.y OR a.z = 1
-- parse: where.cross=1 where.multi=0 where.aliases=a;b

SELECT * FROM t a, u b, v c WHERE a.x = b.y AND b.y = c.z
-- parse: where.cross=1 where.multi=1

SELECT * FROM t a, u b WHERE UPPER(a.x) = b.y
-- parse: where.cross=1 where.multi=0 where.aliases=a;b

SELECT * FROM t a, u b WHERE SUBSTRING(a.x FROM b.y) = 'k'
-- parse: where.multi=1 where.cross=0

# Correlation names differing only in case are the same table.
SELECT * FROM t a, u b WHERE A.x = a.y
-- parse: where.multi=0 where.aliases=a where.cross=0

SELECT * FROM t, u WHERE T.x = U.y
-- parse: where.aliases=t;u where.cross=1

# An unqualified column of the only table belongs to it.
SELECT * FROM t WHERE x = 1
-- parse: where.aliases=t where.multi=0

# A path or a data-file extension in a qualifier names the same correlation.
SELECT * FROM t, u WHERE [t.dat].x = u.y
-- parse: where.aliases=t;u where.cross=1
