# IN lists of literals, on a database of its own. A list of literals only is held packed and
# looked up by value; one item that is not a literal (here "1 + 0" for 1, "'b' || ''" for 'b')
# keeps every item a node of its own. Each pair below must give the same rows.
-- fresh:

CREATE TABLE k (n INTEGER, s VARCHAR(10), f FLOAT, d DATE, w SMALLINT, PRIMARY KEY (n))
-- affected: 0

INSERT INTO k VALUES (1, 'abc', 1.5, '2026-01-01', 7)
-- affected: 1

INSERT INTO k VALUES (2, 'ABC', 2.0, '2026-01-02', 8)
-- affected: 1

INSERT INTO k VALUES (3, NULL, NULL, NULL, NULL)
-- affected: 1

INSERT INTO k VALUES (4, 'b', 4.0, '2026-01-04', 9)
-- affected: 1

INSERT INTO k VALUES (5, 'abd', 0.5, '2026-01-05', 10)
-- affected: 1

# Numbers of other types: 2.0 is 2, 3.5 and a value beyond INTEGER never equal an integer; the
# primary index serves the list.
SELECT n FROM k WHERE n IN (5, 2.0, 3.5, 9999999999, 1)
-- rows: 3
n
1
2
5

SELECT n FROM k WHERE n IN (5, 2.0, 3.5, 9999999999, 1 + 0)
-- rows: 3
n
1
2
5

SELECT n FROM k WHERE n NOT IN (5, 2.0, 3.5, 9999999999, 1)
-- rows: 2
n
3
4

SELECT n FROM k WHERE n NOT IN (5, 2.0, 3.5, 9999999999, 1 + 0)
-- rows: 2
n
3
4

# Integers against FLOAT and SMALLINT columns, and dates written as text.
SELECT n FROM k WHERE f IN (2, 0.5, 4) AND w IN (8, 10, 70000)
-- rows: 2
n
2
5

SELECT n FROM k WHERE f IN (2 + 0, 0.5, 4) AND w IN (8, 10 + 0, 70000)
-- rows: 2
n
2
5

SELECT n FROM k WHERE d IN ('2026-01-04', '2026-01-01')
-- rows: 2
n
1
4

# NULL equals NULL here, in and out of a list; the empty text is NULL.
SELECT n FROM k WHERE s IN ('b', NULL)
-- rows: 2
n
3
4

SELECT n FROM k WHERE s IN ('b' || '', NULL)
-- rows: 2
n
3
4

SELECT n FROM k WHERE f IN (1.5) OR d IN (NULL)
-- rows: 2
n
1
3

SELECT n FROM k WHERE s NOT IN ('abc', NULL)
-- rows: 3
n
2
4
5

SELECT n FROM k WHERE s NOT IN ('abc' || '', NULL)
-- rows: 3
n
2
4
5

# Texts compare with case; through an index the same rows come.
SELECT n FROM k WHERE s IN ('ABC', 'abd', 'zz')
-- rows: 2
n
2
5

CREATE INDEX ks ON k (s)
-- affected: 0

SELECT n FROM k WHERE s IN ('ABC', 'abd', 'zz')
-- rows: 2
n
2
5

SELECT n FROM k WHERE s IN ('ABC', 'abd' || '', 'zz')
-- rows: 2
n
2
5

SELECT n FROM k WHERE s NOT IN ('ABC', 'abd', 'zz')
-- rows: 3
n
1
3
4

# A text item against a number column is refused at its own position either way.
SELECT n FROM k WHERE f IN (1.5, 'x', 2)
-- error: SQL parsing error - Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found 'x' in SELECT SQL statement at line 1, column 34

SELECT n FROM k WHERE f IN (1.5, 'x', 2 + 0)
-- error: SQL parsing error - Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found 'x' in SELECT SQL statement at line 1, column 34

# Texts under the table's collation (Portuguese, Brazil): a soft hyphen (#173) is ignored and
# small letters sort before capitals, so the packed items are looked up in that order, not by
# their bytes.
CREATE TABLE c (n INTEGER, s VARCHAR(10), LOCALE CODE 1046)
-- affected: 0

INSERT INTO c VALUES (1, 'a' || #173 || 'b')
-- affected: 1

INSERT INTO c VALUES (2, 'AB')
-- affected: 1

INSERT INTO c VALUES (3, 'ab')
-- affected: 1

INSERT INTO c VALUES (4, 'b')
-- affected: 1

INSERT INTO c VALUES (5, 'Ab')
-- affected: 1

SELECT n FROM c WHERE s IN ('zz', 'B', 'ab', 'Aa', 'aB')
-- rows: 2
n
1
3

SELECT n FROM c WHERE s IN ('zz', 'B', 'ab' || '', 'Aa', 'aB')
-- rows: 2
n
1
3

SELECT n FROM c WHERE s NOT IN ('Ab', 'b', 'AB')
-- rows: 2
n
1
3
