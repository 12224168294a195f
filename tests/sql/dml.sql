# INSERT, UPDATE and DELETE: targets, columns and values, correlation names, FROM lists, WHERE and
# the commit clause.

INSERT INTO t VALUES (1, 'a')
-- parse: kind=2 tables=1 tablenames=t targets=* values=1,'a' live=1 stmttable=t interval=- flush=0

INSERT INTO t (a, b) VALUES (?, ?)
-- parse: targets=a,b values=?,? params=2

INSERT INTO db\t AS x EXCLUSIVE (x.a) VALUES (a + 1 BETWEEN 1 AND 3)
-- parse: tablenames=t aliases=x exclusive=x targets=x.a values="a + 1 BETWEEN 1 AND 3" stmttable=t

INSERT INTO t x VALUES (1)
-- parse: aliases=x

# The INSERT correlation name ends at EXCLUSIVE, VALUES, SELECT and "(".
INSERT INTO t VALUES (1)
-- parse: aliases=t

INSERT INTO t SELECT * FROM u
-- parse: aliases=t targets=* subqueries=1 sub1.subtype=1 sub1.live=1 sub1.star=1

INSERT INTO t EXCLUSIVE SELECT * FROM u
-- parse: exclusive=t subqueries=1

INSERT INTO t (SELECT a FROM u WHERE b = ?)
-- parse: targets=* subqueries=1 sub1.parens=1 params=1

INSERT INTO t (SELECT a FROM u
-- error: SQL parsing error - Missing ) in SELECT SQL statement at line 1, column 31

INSERT INTO t (a, b) SELECT c, d FROM u x WHERE x.e = 1 COMMIT INTERVAL 100 FLUSH
-- parse: targets=a,b sub1.aliases=x interval=100 flush=1 sub1.interval=-

INSERT INTO t SELECT * FROM u COMMIT INTERVAL 100
-- parse: interval=100 sub1.aliases=u

INSERT INTO t SELECT ? FROM u
-- error: SQL parsing error - Invalid expression ? found in SELECT SQL statement at line 1, column 22

# Values take no table qualifiers, no sub-selects, no aggregates.
INSERT INTO t VALUES (u.a)
-- error: SQL parsing error - Invalid expression . found in INSERT SQL statement at line 1, column 24

INSERT INTO t VALUES (SUM(a))
-- error: SQL parsing error - Invalid expression SUM found in INSERT SQL statement at line 1, column 23

INSERT INTO t VALUES (1 IN (SELECT a FROM u))
-- error: SQL parsing error - Invalid expression SELECT found in INSERT SQL statement at line 1, column 29

INSERT t VALUES (1)
-- error: SQL parsing error - Expected INTO but instead found t in INSERT SQL statement at line 1, column 8

INSERT INTO t (a, b VALUES (1, 2)
-- error: SQL parsing error - Expected ) but instead found VALUES in INSERT SQL statement at line 1, column 21

INSERT INTO t (a + 1) VALUES (1)
-- error: SQL parsing error - Expected ) but instead found + in INSERT SQL statement at line 1, column 18

INSERT INTO t (1) VALUES (1)
-- error: SQL parsing error - Expected column name but instead found 1 in INSERT SQL statement at line 1, column 16

INSERT INTO t
-- error: SQL parsing error - Missing VALUES or SELECT in INSERT SQL statement at line 1, column 14

INSERT INTO t x y
-- error: SQL parsing error - Expected VALUES or SELECT but instead found y in INSERT SQL statement at line 1, column 17

# A misspelt VALUES is a correlation name.
INSERT INTO t VALUE (1)
-- error: SQL parsing error - Expected column name but instead found 1 in INSERT SQL statement at line 1, column 22

INSERT INTO t VALUES 1
-- error: SQL parsing error - Expected ( but instead found 1 in INSERT SQL statement at line 1, column 22

INSERT INTO t VALUES (1) COMMIT
-- error: SQL parsing error - Missing INTERVAL and/or FLUSH in INSERT SQL statement at line 1, column 32

INSERT INTO t VALUES (1) COMMIT INTERVAL x
-- error: SQL parsing error - Expected Integer but instead found x in INSERT SQL statement at line 1, column 42

INSERT INTO t VALUES (1) COMMIT FLUSH
-- parse: flush=1 interval=-

INSERT INTO t VALUES (1) NOJOINOPTIMIZE
-- error: SQL parsing error - Expected end of statement but instead found NOJOINOPTIMIZE in INSERT SQL statement at line 1, column 26

# UPDATE: the correlation name ends at EXCLUSIVE and SET; values may name columns of any table.
UPDATE t x EXCLUSIVE SET x.a = x.a + 1, b = ? WHERE x.c IN (SELECT d FROM u) COMMIT INTERVAL 5 NOJOINOPTIMIZE JOINOPTIMIZECOSTS
-- parse: kind=3 aliases=x exclusive=x targets=x.a,b values="x.a + 1,?" params=1 interval=5 nojoinopt=1 joincosts=1 subqueries=1 stmttable=t live=1

UPDATE t SET a = 1
-- parse: aliases=t targets=a values=1 where=0

UPDATE t AS SET SET a = 1
-- parse: aliases=SET

UPDATE 5 SET a = 1
-- error: SQL parsing error - Expected table name but instead found 5 in UPDATE SQL statement at line 1, column 8

UPDATE t a = 1
-- error: SQL parsing error - Expected SET but instead found = in UPDATE SQL statement at line 1, column 12

UPDATE t SET a 1
-- error: SQL parsing error - Expected = but instead found 1 in UPDATE SQL statement at line 1, column 16

UPDATE t SET a = SUM(b)
-- error: SQL parsing error - Invalid expression SUM found in UPDATE SQL statement at line 1, column 18

# UPDATE ... FROM: the first entry names the updated table again and adds no table.
UPDATE t SET a = u.b FROM t, u WHERE t.k = u.k
-- parse: tables=2 aliases=t,u joined=1 where.cross=1 where.multi=0 where.aliases=t;u

UPDATE t x SET a = u.b FROM [t.dat] x EXCLUSIVE LEFT JOIN u ON x.k = u.k
-- parse: tables=2 aliases=x,u exclusive=x joins=left:u

UPDATE t SET a = 1 FROM db\T
-- parse: tables=1

UPDATE t SET a = 1 FROM u
-- error: SQL parsing error - Expected UPDATE table name but instead found u in UPDATE SQL statement at line 1, column 25

UPDATE t x SET a = 1 FROM t y
-- error: SQL parsing error - Expected UPDATE table correlation name but instead found y in UPDATE SQL statement at line 1, column 29

UPDATE t SET a = 1 FROM t, u x, v WHERE x.k = 1
-- parse: aliases=t,x,v

# Later FROM entries end their correlation names at EXCLUSIVE, LEFT, RIGHT, INNER, JOIN, WHERE,
# COMMIT and NOJOINOPTIMIZE.
UPDATE t SET a = 1 FROM t, u COMMIT FLUSH
-- parse: aliases=t,u flush=1

UPDATE t SET a = 1 FROM t, u NOJOINOPTIMIZE
-- parse: aliases=t,u nojoinopt=1

UPDATE t SET a = 1 FROM t, u ORDER
-- parse: aliases=t,ORDER

# DELETE: the first table is the one rows are deleted from; its tables record no position.
DELETE FROM t, u WHERE t.k = u.k
-- parse: kind=4 tables=2 aliases=t,u joined=1 positions=0:0,0:0 stmttable=t where.cross=1

DELETE FROM t x EXCLUSIVE INNER JOIN u y ON x.k = y.k WHERE y.d = ? COMMIT INTERVAL 10 FLUSH NOJOINOPTIMIZE
-- parse: aliases=x,y exclusive=x joins=inner:y params=1 interval=10 flush=1 nojoinopt=1

DELETE FROM t, t
-- error: SQL parsing error - Duplicate table or table correlation name t in DELETE SQL statement at line 0, column 0

DELETE FROM t COMMIT
-- error: SQL parsing error - Missing INTERVAL and/or FLUSH in DELETE SQL statement at line 1, column 21

DELETE FROM t GROUP BY a
-- error: SQL parsing error - Expected end of statement but instead found BY in DELETE SQL statement at line 1, column 21

DELETE t
-- error: SQL parsing error - Expected FROM but instead found t in DELETE SQL statement at line 1, column 8

# In every part of an INSERT's SELECT, COMMIT is left to the INSERT.
INSERT INTO t SELECT a FROM u UNION SELECT b FROM v COMMIT FLUSH
-- parse: flush=1 sub1.parts=1 sub1.part1.aliases=v

# The DELETE correlation name ends at EXCLUSIVE, LEFT, RIGHT, INNER, JOIN, WHERE, COMMIT and
# NOJOINOPTIMIZE only.
DELETE FROM t NOJOINOPTIMIZE
-- parse: aliases=t nojoinopt=1

DELETE FROM t COMMIT FLUSH
-- parse: aliases=t flush=1

DELETE FROM t RIGHT JOIN u ON t.k = u.k
-- parse: aliases=t,u joins=right:u

DELETE FROM t ORDER
-- parse: aliases=ORDER

DELETE FROM t JOINOPTIMIZECOSTS
-- parse: aliases=JOINOPTIMIZECOSTS joincosts=0

UPDATE t EXCLUSIVE SET a = 1
-- parse: aliases=t exclusive=t
