# SELECT: items and result names, INTO, FROM with parentheses, correlation names and EXCLUSIVE,
# joins, WHERE, GROUP BY, HAVING, ORDER BY, options and their fixed order, @@IDENTITY.

SELECT DISTINCT a, b AS x, c y, t.d, t.* FROM t
-- parse: kind=1 distinct=1 items=5 fields=a,b,c,t.d,t.* results=a,x,y,d, star=0 literals="a,b AS x,c y,t.d,t.*" itemkinds=col,col,col,col,col

SELECT ALL * FROM t
-- parse: distinct=0 star=1 items=1

SELECT *, a FROM t
-- parse: star=0 items=2

SELECT COUNT(*) FROM t
-- parse: star=0 items=1 fields=* calcs=count

SELECT a + 1 AS n, 'k' FROM t
-- parse: itemkinds=expr,expr results=n, expressions=1

# The result name must be a plain column name.
SELECT a AS 1 FROM t
-- error: SQL parsing error - Expected column name but instead found 1 in SELECT SQL statement at line 1, column 13

# After AS any primary is the name, FROM included.
SELECT a AS FROM t
-- error: SQL parsing error - Expected FROM but instead found t in SELECT SQL statement at line 1, column 18

# Parameters are not allowed in the select list.
SELECT ? FROM t
-- error: SQL parsing error - Invalid expression ? found in SELECT SQL statement at line 1, column 8

SELECT @@IDENTITY
-- parse: kind=1 identity=1 items=0

SELECT @@IDENTITY FROM t
-- error: SQL parsing error - Expected end of statement but instead found FROM in SELECT SQL statement at line 1, column 19

SELECT @ IDENTITY
-- error: SQL parsing error - Expected @ but instead found IDENTITY in SELECT SQL statement at line 1, column 10

SELECT @@ROWCOUNT
-- error: SQL parsing error - Expected IDENTITY but instead found ROWCOUNT in SELECT SQL statement at line 1, column 10

# INTO only in the top query; it asks for a canned result.
SELECT a INTO r FROM t
-- parse: into=r live=0

SELECT a INTO db\r FROM t
-- parse: into=db\r

SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)
-- error: SQL parsing error - Invalid expression INTO found in SELECT SQL statement at line 1, column 38

SELECT a FROM t UNION SELECT b INTO r FROM u
-- error: SQL parsing error - Invalid expression INTO found in SELECT SQL statement at line 1, column 32

# FROM list: output order, correlation names, EXCLUSIVE, parentheses, "," joins.
SELECT a FROM t x, u AS y, v EXCLUSIVE, w z EXCLUSIVE
-- parse: tables=4 aliases=x,y,v,z tablenames=t,u,v,w exclusive=v,z joined=1 positions=1:15,1:20,1:28,1:41

SELECT a FROM t AS
-- error: SQL parsing error - Missing table correlation name in SELECT SQL statement at line 1, column 19

SELECT a FROM t AS 5
-- error: SQL parsing error - Expected table correlation name but instead found 5 in SELECT SQL statement at line 1, column 20

SELECT a FROM db\t
-- parse: tablenames=t aliases=t

SELECT a FROM db\
-- error: SQL parsing error - Missing table name in SELECT SQL statement at line 1, column 18

SELECT a FROM [t.dat], "u.dat" x
-- parse: tablenames=t,u aliases=t,x

SELECT a FROM t x, u X
-- error: SQL parsing error - Duplicate table or table correlation name X in SELECT SQL statement at line 1, column 15

SELECT a FROM t, t
-- error: SQL parsing error - Duplicate table or table correlation name t in SELECT SQL statement at line 1, column 15

SELECT a FROM t, t t2
-- parse: aliases=t,t2

# Each word of the stop list ends the table entry instead of naming it.
SELECT a FROM t WHERE b = 1
-- parse: aliases=t where=1

SELECT a FROM t ORDER BY a
-- parse: aliases=t orderby=1

SELECT a FROM t GROUP BY a
-- parse: aliases=t groupby=1

SELECT a FROM t HAVING a > 1
-- parse: aliases=t having=1

SELECT a FROM t TOP 5
-- parse: aliases=t top=5

SELECT a FROM t ENCRYPTED WITH 'x'
-- parse: aliases=t encrypted=1:x

SELECT a FROM t LOCALE CODE 1046
-- parse: aliases=t locale=1046

SELECT a FROM t NOJOINOPTIMIZE
-- parse: aliases=t nojoinopt=1

SELECT a FROM t UNION SELECT a FROM u
-- parse: aliases=t parts=1

SELECT a FROM t INTERSECT SELECT a FROM u
-- parse: aliases=t parts=1

SELECT a FROM t EXCEPT SELECT a FROM u
-- parse: aliases=t parts=1

SELECT a FROM t JOIN u ON t.a = u.a
-- parse: aliases=t,u joins=inner:u

SELECT a FROM t INNER JOIN u ON t.a = u.a
-- parse: aliases=t,u joins=inner:u

SELECT a FROM t LEFT JOIN u ON t.a = u.a
-- parse: aliases=t,u joins=left:u

SELECT a FROM t RIGHT OUTER JOIN u ON t.a = u.a
-- parse: aliases=t,u joins=right:u

SELECT a FROM t EXCLUSIVE
-- parse: aliases=t exclusive=t

# RANGE stops a correlation name; it begins no clause.
SELECT a FROM t RANGE
-- error: SQL parsing error - Expected end of statement but instead found RANGE in SELECT SQL statement at line 1, column 17

# Words that are not in the stop list name the table.
SELECT a FROM t JOINOPTIMIZECOSTS
-- parse: aliases=JOINOPTIMIZECOSTS joincosts=0

SELECT a FROM t COMMIT
-- parse: aliases=COMMIT

SELECT a FROM t FULL JOIN u ON t.k = u.k
-- parse: aliases=FULL,u joins=inner:u

SELECT a FROM t JOIN u ON t.k = u.k FULL JOIN v ON u.k = v.k
-- error: SQL parsing error - Invalid expression FULL found in SELECT SQL statement at line 1, column 37

# Joins: correlation names end at ON and EXCLUSIVE only; ON is required.
SELECT a FROM t x LEFT OUTER JOIN u y EXCLUSIVE ON x.k = y.k RIGHT JOIN v ON y.k = v.k INNER JOIN w ON w.k = v.k
-- parse: tables=4 aliases=x,y,v,w joins=left:y,right:v,inner:w exclusive=y joined=1

SELECT a FROM t JOIN u WHERE t.k = u.k
-- error: SQL parsing error - Expected ON but instead found t in SELECT SQL statement at line 1, column 30

SELECT a FROM t LEFT u ON t.k = u.k
-- error: SQL parsing error - Expected JOIN but instead found u in SELECT SQL statement at line 1, column 22

SELECT a FROM t JOIN u ON u.k = ?
-- parse: joins=inner:u params=1

SELECT a FROM ((t JOIN u ON t.k = u.k) JOIN v ON u.k = v.k)
-- parse: tables=3 joins=inner:u,inner:v

SELECT a FROM (t JOIN u ON t.k = u.k
-- error: SQL parsing error - Missing ) in SELECT SQL statement at line 1, column 37

SELECT a FROM (t JOIN u ON t.k = u.k WHERE t.a = 1
-- error: SQL parsing error - Expected ) but instead found WHERE in SELECT SQL statement at line 1, column 38

# Sub-selects are allowed in WHERE only; the sub-select gets the automatic order by its first column.
SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d NOT IN (SELECT e FROM v ORDER BY e DESC)
-- parse: subqueries=2 sub1.subtype=2 sub1.autoorder=1 sub1.orders=1 sub1.live=1 sub2.autoorder=0 sub2.orders="e desc" params=1 sub1.text="SELECT b FROM u WHERE c = ?" text="SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d NOT IN (SELECT e FROM v ORDER BY e DESC)"

SELECT a FROM t HAVING a IN (SELECT b FROM u)
-- error: SQL parsing error - Invalid expression SELECT found in SELECT SQL statement at line 1, column 30

SELECT a FROM t WHERE a IN (SELECT b FROM u
-- error: SQL parsing error - Missing ) in SELECT SQL statement at line 1, column 44

SELECT a FROM t WHERE a IN (SELECT b FROM u;)
-- error: SQL parsing error - Expected ) but instead found ; in SELECT SQL statement at line 1, column 44

# GROUP BY and ORDER BY items: a column or an integer constant.
SELECT a, b FROM t GROUP BY a, 2 ORDER BY 2 DESC, x.a ASCENDING, b DESCENDING NOCASE
-- parse: groups=a,2 orders="2 desc,a,b desc" nocase=1

SELECT a FROM t GROUP BY a + 1
-- error: SQL parsing error - Expected end of statement but instead found + in SELECT SQL statement at line 1, column 28

SELECT a FROM t GROUP BY 'a'
-- error: SQL parsing error - Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a' in SELECT SQL statement at line 1, column 26

SELECT a FROM t GROUP a
-- error: SQL parsing error - Expected BY but instead found a in SELECT SQL statement at line 1, column 23

SELECT a FROM t ORDER a
-- error: SQL parsing error - Expected BY but instead found a in SELECT SQL statement at line 1, column 23

SELECT a FROM t ORDER BY UPPER(a)
-- error: SQL parsing error - Expected column name, or constant value but instead found UPPER in SELECT SQL statement at line 1, column 26

# A column number that cannot be one is kept as 0, which preparation refuses.
SELECT a FROM t ORDER BY 99999999999
-- parse: orderby=1 orders=""

# Options: each once, in the fixed order TOP, LOCALE, ENCRYPTED, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS.
SELECT a FROM t TOP 10 LOCALE CODE 1046 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS
-- parse: top=10 locale=1046 encrypted=1:pw nojoinopt=1 joincosts=1

SELECT a FROM t LOCALE "Portuguese (Brazil)"
-- parse: locale=1046

SELECT a FROM t LOCALE [ANSI Standard] ENCRYPTED WITH ''
-- parse: locale=0 encrypted=0:

SELECT a FROM t LOCALE CODE 4242
-- error: SQL parsing error - Expected locale code but instead found 4242 in SELECT SQL statement at line 1, column 29

SELECT a FROM t LOCALE CODE
-- error: SQL parsing error - Missing locale code in SELECT SQL statement at line 1, column 28

SELECT a FROM t LOCALE Klingon
-- error: SQL parsing error - Expected locale constant but instead found Klingon in SELECT SQL statement at line 1, column 24

SELECT a FROM t ENCRYPTED 'pw'
-- error: SQL parsing error - Expected WITH but instead found 'pw' in SELECT SQL statement at line 1, column 27

SELECT a FROM t ENCRYPTED WITH pw
-- error: SQL parsing error - Expected String but instead found pw in SELECT SQL statement at line 1, column 32

SELECT a FROM t TOP x
-- error: SQL parsing error - Expected Integer but instead found x in SELECT SQL statement at line 1, column 21

SELECT a FROM t TOP 1.5
-- error: SQL parsing error - Expected Integer but instead found 1.5 in SELECT SQL statement at line 1, column 21

SELECT a FROM t NOJOINOPTIMIZE TOP 10
-- error: SQL parsing error - Expected end of statement but instead found TOP in SELECT SQL statement at line 1, column 32

SELECT a FROM t ENCRYPTED WITH 'x' LOCALE CODE 1046
-- error: SQL parsing error - Expected end of statement but instead found LOCALE in SELECT SQL statement at line 1, column 36

# TOP is not a select-list word.
SELECT TOP 5 a FROM t
-- error: SQL parsing error - Expected FROM but instead found 5 in SELECT SQL statement at line 1, column 12

# Parenthesised SELECT.
(SELECT a FROM t WHERE b = 1)
-- parse: kind=1 parens=1 text="SELECT a FROM t WHERE b = 1)"

(SELECT a FROM t
-- error: SQL parsing error - Missing ) in SELECT SQL statement at line 1, column 17

(DELETE FROM t)
-- error: SQL parsing error - Expected SELECT but instead found DELETE in SQL statement at line 1, column 2

# Aggregates: an aggregate item, expressions over aggregates with their hidden columns, LIST separators.
SELECT COUNT(*), SUM(a) AS s, AVG(t.b), MIN(c), MAX(d), STDDEV(e), RUNSUM(f), LIST(g) FROM t
-- parse: calcs=count,sum,avg,min,max,stddev,runsum,list fields=*,a,t.b,c,d,e,f,g results=,s,,,,,, itemkinds=col,col,col,col,col,col,col,col aggregates=1 separators=,

SELECT SUM(a + b), LIST(g, '; ' || '|') FROM t
-- parse: calcs=sum,list itemkinds=expr,col separators="; |" expressions=1

SELECT SUM(a) * 100 / COUNT(*) AS pct, 'x' FROM t
-- parse: items=2 hidden=2 hiddencalcs=sum,count itemkinds=agg,expr aggregates=1

SELECT SUM(a) + b FROM t
-- error: SQL parsing error - Invalid use of non-aggregated column in expression in SELECT SQL statement at line 1, column 17

SELECT SUM(MAX(a)) FROM t
-- error: SQL parsing error - Invalid nesting of aggregate functions in SELECT SQL statement at line 1, column 8

SELECT LIST(a, b) FROM t
-- error: SQL parsing error - Expected constant value but instead found b in SELECT SQL statement at line 1, column 16

SELECT LIST(a, 5) FROM t
-- error: SQL parsing error - Expected NULL, Memo expression but instead found 5 in SELECT SQL statement at line 1, column 16

SELECT a FROM t WHERE SUM(a) > 1
-- error: SQL parsing error - Invalid expression SUM found in SELECT SQL statement at line 1, column 23

SELECT a FROM t GROUP BY a HAVING SUM(b) > 10
-- parse: having=1 groupby=1
