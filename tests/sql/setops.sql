# Set operations: a flat list of parts, each with its merge type and its own clauses; ORDER BY and
# options after the last part belong to the whole result.

SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY 1
-- parse: parts=1 merges=unionall orderby=1 orders=1 part1.orderby=0 part1.live=1 part1.kind=1

SELECT a FROM t UNION SELECT b FROM u UNION DISTINCT SELECT c FROM v INTERSECT SELECT d FROM w INTERSECT ALL SELECT e FROM x INTERSECT DISTINCT SELECT f FROM y EXCEPT SELECT g FROM z EXCEPT ALL SELECT h FROM z2 EXCEPT DISTINCT SELECT i FROM z3
-- parse: parts=8 merges=union,union,intersect,intersectall,intersect,except,exceptall,except part1.parts=0 part8.fields=i

# Each part keeps its own WHERE, GROUP BY, HAVING and options.
SELECT a, SUM(b) FROM t WHERE a > ? GROUP BY a UNION SELECT c, SUM(d) FROM u WHERE c < ? GROUP BY 1 HAVING SUM(d) > 0 TOP 3 ORDER BY 2 DESC TOP 10
-- parse: parts=1 groups=a part1.groups=1 part1.having=1 part1.top=3 top=10 orders="2 desc" params=2

SELECT a FROM t ORDER BY a UNION SELECT a FROM u
-- error: SQL parsing error - Expected end of statement but instead found UNION in SELECT SQL statement at line 1, column 28

SELECT a FROM t UNION SELECT a FROM u ORDER BY a UNION SELECT a FROM v
-- error: SQL parsing error - Expected end of statement but instead found UNION in SELECT SQL statement at line 1, column 50

SELECT a FROM t UNION
-- error: SQL parsing error - Missing SELECT in SELECT SQL statement at line 1, column 22

SELECT a FROM t UNION DELETE FROM u
-- error: SQL parsing error - Expected SELECT but instead found DELETE in SELECT SQL statement at line 1, column 23

(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1
-- parse: parens=1 parts=1 part1.parens=1 orderby=1

# Parts are texts of their own; the statement's text spans them all.
SELECT a FROM t UNION SELECT b FROM u;
-- parse: part1.text="SELECT b FROM u" text="SELECT a FROM t UNION SELECT b FROM u"

# A sub-select ends its set operations at its closing parenthesis; the outer statement goes on.
SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v) ORDER BY a
-- parse: subqueries=1 sub1.parts=1 sub1.autoorder=1 orderby=1 parts=0

SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v ORDER BY 1)
-- parse: sub1.parts=1 sub1.autoorder=0 sub1.orders=1
