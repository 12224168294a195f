# Answers that never depend on the order the rows are read in, on the path that evaluates a
# condition (a filter on the table or a test of each row) or on the sign of a zero.

# Outer-join chains: a table joined below a row extended with NULLs has no row either, also when
# it holds rows whose join column is NULL (NULL equals NULL here) and when an earlier row of the
# table above had found one.
CREATE TABLE J1 (j1_k INTEGER, j1_r INTEGER)
-- affected: 0

INSERT INTO J1 VALUES (1, 5)
-- affected: 1

INSERT INTO J1 VALUES (2, 1)
-- affected: 1

INSERT INTO J1 VALUES (3, 2)
-- affected: 1

CREATE TABLE J2 (j2_k INTEGER, j2_r INTEGER)
-- affected: 0

INSERT INTO J2 VALUES (1, 7)
-- affected: 1

INSERT INTO J2 VALUES (2, 8)
-- affected: 1

CREATE TABLE J3 (j3_k INTEGER, j3_r INTEGER)
-- affected: 0

INSERT INTO J3 VALUES (1, NULL)
-- affected: 1

INSERT INTO J3 VALUES (2, NULL)
-- affected: 1

INSERT INTO J3 VALUES (3, 7)
-- affected: 1

CREATE TABLE J4 (j4_k INTEGER)
-- affected: 0

INSERT INTO J4 VALUES (2)
-- affected: 1

SELECT j1_k, j2_k, j3_k FROM J1 LEFT OUTER JOIN J2 ON j1_r = j2_k LEFT OUTER JOIN J3 ON j2_r = j3_r ORDER BY j1_k
-- rows: 3
j1_k|j2_k|j3_k
1|<null>|<null>
2|1|3
3|2|<null>

# An inner join below the outer side belongs to that side: without a row of its own the outer row
# stays, extended with NULLs down the whole chain.
SELECT j1_k, j2_k, j3_k, j4_k FROM J1 LEFT OUTER JOIN J2 ON j1_r = j2_k INNER JOIN J3 ON j2_r = j3_r LEFT OUTER JOIN J4 ON j2_k = j4_k ORDER BY j1_k
-- rows: 3
j1_k|j2_k|j3_k|j4_k
1|<null>|<null>|<null>
2|1|3|<null>
3|<null>|<null>|<null>

# Aggregates over texts: an empty or blank-only text is stored as NULL, so it is no input at all;
# MIN keeps the least text wherever the NULL-like input stands.
CREATE TABLE W (n INTEGER, g INTEGER, s VARCHAR(10))
-- affected: 0

INSERT INTO W VALUES (1, 1, 'b')
-- affected: 1

INSERT INTO W VALUES (2, 1, NULL)
-- affected: 1

INSERT INTO W VALUES (3, 1, 'c')
-- affected: 1

INSERT INTO W VALUES (4, 2, 'x  d')
-- affected: 1

INSERT INTO W VALUES (5, 2, 'e')
-- affected: 1

SELECT MIN(s || ''), MAX(s || ''), COUNT(s || ''), LIST(s || '') FROM W WHERE g = 1
-- rows: 1
Min Of Expr|Max Of Expr|Count Of Expr|List of Expr
b|c|2|b,c

SELECT g, MIN(SUBSTRING(s FROM 2 FOR 2)), COUNT(SUBSTRING(s FROM 2 FOR 2)), MIN(LEFT(s, 1)) FROM W GROUP BY g
-- rows: 2
g|Min Of Expr|Count Of Expr|Min Of Expr_1
1|<null>|0|b
2|<null>|0|e

# Minus zero and zero are one value wherever rows are compared.
CREATE TABLE F (n INTEGER, f FLOAT)
-- affected: 0

INSERT INTO F VALUES (1, 0)
-- affected: 1

INSERT INTO F VALUES (2, 1.5)
-- affected: 1

SELECT f * -1 FROM F UNION SELECT f FROM F ORDER BY 1
-- rows: 3
Expression
-1.5
-0
1.5

SELECT DISTINCT f * -1 FROM F WHERE n = 1 UNION ALL SELECT f FROM F WHERE n = 1
-- rows: 2
Expression
-0
0

SELECT DISTINCT f * n FROM F WHERE n = 1 UNION ALL SELECT f * -1 FROM F WHERE n = 1 UNION SELECT f FROM F WHERE n = 1
-- rows: 1
Expression
0

SELECT f FROM F INTERSECT SELECT f * -1 FROM F
-- rows: 1
f
0

SELECT f FROM F EXCEPT SELECT f * -1 FROM F
-- rows: 1
f
1.5

# A constant BETWEEN of a text, a text and a date gives one answer as a filter and evaluated on
# each row (in the select list, or under an OR with an IN sub-select): the text operand meets both
# bounds as a date.
SELECT n FROM F WHERE '2024-12-31' BETWEEN '2023-01-01' AND CAST('2025-01-01' AS DATE)
-- rows: 2
n
1
2

SELECT n, '2024-12-31' BETWEEN '2023-01-01' AND CAST('2025-01-01' AS DATE), '2022-12-31' BETWEEN '2023-01-01' AND CAST('2025-01-01' AS DATE) FROM F WHERE n = 1
-- rows: 1
n|Expression|Expression_1
1|TRUE|FALSE

SELECT n FROM F WHERE '2024-12-31' BETWEEN '2023-01-01' AND CAST('2025-01-01' AS DATE) OR n IN (SELECT n FROM W WHERE n = 9)
-- rows: 2
n
1
2

SELECT n FROM F WHERE '2024-12-31' NOT BETWEEN '2023-01-01' AND CAST('2025-01-01' AS DATE) OR n IN (SELECT n FROM W WHERE n = 9)
-- rows: 0
n

# INSERT ... SELECT of a value that does not fit its column names that value and its place,
# whether the SELECT reads another table or the target itself.
CREATE TABLE D (n INTEGER, d DATE)
-- affected: 0

INSERT INTO D SELECT n, s FROM W
-- error: SQL parsing error - Expected NULL, Date, or Timestamp expression but instead found s in SELECT SQL statement at line 1, column 25

INSERT INTO D (d) SELECT UPPER(s) FROM W WHERE n > 1
-- error: SQL parsing error - Expected NULL, Date, or Timestamp expression but instead found UPPER in SELECT SQL statement at line 1, column 26

INSERT INTO W SELECT n, g, n FROM W
-- error: SQL parsing error - Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found n_1 in SELECT SQL statement at line 1, column 28
