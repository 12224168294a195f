# Aggregates and grouping over the program's tables (the ledger fixture).

-- fixture: ledger

# Receivables per client: groups come in the order of their values without ORDER BY.
SELECT T06_NumCliente, COUNT(*), SUM(T06_Valor), MIN(T06_Documento), MAX(T06_Valor) FROM T06_AREC GROUP BY T06_NumCliente
-- rows: 4
T06_NumCliente|Count Of *|Sum Of T06_Valor|Min Of T06_Documento|Max Of T06_Valor
1|2|350.5|NF100|200
2|2|160|NF101|80
3|1|45.25|NF103|45.25
9|1|10|NF105|10

# NULLs of a grouping column form one group; COUNT of a column skips NULLs, COUNT(*) does not.
SELECT T06_NumBanco, COUNT(*) AS n, COUNT(T06_Conta) AS c FROM T06_AREC GROUP BY T06_NumBanco
-- rows: 4
T06_NumBanco|n|c
<null>|1|1
1|2|2
2|2|2
3|1|0

# HAVING removes whole groups by aggregates of the select list (also inside an expression there);
# ORDER BY over an aggregate. An aggregate that only HAVING names is refused.
SELECT T06_NumCliente, SUM(T06_Valor) AS total, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente HAVING COUNT(*) > 1 ORDER BY total DESC
-- rows: 2
T06_NumCliente|total|n
1|350.5|2
2|160|2

SELECT T06_NumCliente, SUM(T06_Valor) * 0 AS z FROM T06_AREC GROUP BY T06_NumCliente HAVING SUM(T06_Valor) < 100 AND T06_NumCliente > 3
-- rows: 1
T06_NumCliente|z
9|0

SELECT T06_NumCliente, SUM(T06_Valor) AS total FROM T06_AREC GROUP BY T06_NumCliente HAVING COUNT(*) > 1 ORDER BY total DESC
-- error: SQL parsing error - Expression in HAVING clause not found in source columns in SELECT SQL statement at line 1, column 93

SELECT T06_NumCliente FROM T06_AREC GROUP BY T06_NumCliente
HAVING T06_NumCliente > 3 AND SUM(T06_Valor) < 100
-- error: SQL parsing error - Expression in HAVING clause not found in source columns in SELECT SQL statement at line 2, column 31

SELECT T06_NumCliente, SUM(T06_Valor) FROM T06_AREC GROUP BY T06_NumCliente HAVING SUM(T06_Numtitulo) > 1
-- error: SQL parsing error - Expression in HAVING clause not found in source columns in SELECT SQL statement at line 1, column 84

# TOP on a grouped result keeps the first rows of the result order.
SELECT T06_Conta, COUNT(*) AS n FROM T06_AREC GROUP BY T06_Conta ORDER BY n DESC TOP 1
-- rows: 1
T06_Conta|n
1.01|3

# Aggregates without GROUP BY: one row, also over no rows (COUNT 0, the others NULL).
SELECT COUNT(*), SUM(T06_Valor), AVG(T06_Valor), MIN(T06_Vencimento), MAX(T06_Documento) FROM T06_AREC
-- rows: 1
Count Of *|Sum Of T06_Valor|Average Of T06_Valor|Min Of T06_Vencimento|Max Of T06_Documento
6|565.75|94.2916666666667|20260105|NF105

SELECT COUNT(*) AS n, COUNT(T06_Conta) AS c, SUM(T06_Valor) AS s, MIN(T06_Valor) AS m, AVG(T06_Valor) AS a FROM T06_AREC WHERE T06_Valor > 1000
-- rows: 1
n|c|s|m|a
0|0|<null>|<null>|<null>

SELECT COUNT(*) FROM T08_BANC WHERE T08_NumBanco >= 2
-- rows: 1
Count Of *
3

# AVG of integers divides in 64 bits and truncates; a sum of integers is a large integer.
SELECT AVG(T08_NumBanco) AS a, SUM(T08_NumBanco) AS s FROM T08_BANC WHERE T08_NumBanco <= 2
-- rows: 1
a|s
1|3

# SUM, MIN, MAX over only NULL inputs are NULL, COUNT of them 0, also in a group of one row;
# MIN and MAX skip NULLs wherever they stand.
SELECT T06_NumTitulo, SUM(T06_NumBanco) AS s, MAX(T06_NumBanco) AS m, COUNT(T06_NumBanco) AS c FROM T06_AREC WHERE T06_NumTitulo = 3 GROUP BY T06_NumTitulo
-- rows: 1
T06_NumTitulo|s|m|c
3|<null>|<null>|0

SELECT MIN(T06_NumBanco) AS lo, MAX(T06_NumBanco) AS hi FROM T06_AREC WHERE T06_NumCliente = 1
-- rows: 1
lo|hi
1|1

# STDDEV: one value gives 0, 2 and 4 the square root of 2.
SELECT STDDEV(T06_Valor) AS d FROM T06_AREC WHERE T06_NumTitulo = 1
-- rows: 1
d
0

SELECT STDDEV(T08_NumBanco * 2) AS d FROM T08_BANC WHERE T08_NumBanco IN (1, 2)
-- rows: 1
d
1.4142135623731

# LIST joins the non-NULL values with the separator, none before the first.
SELECT T06_NumBanco, LIST(T06_Conta) AS l FROM T06_AREC WHERE T06_NumBanco = 3 OR T06_NumCliente = 1 GROUP BY T06_NumBanco
-- rows: 3
T06_NumBanco|l
<null>|1.02
1|1.01
3|<null>

SELECT LIST(T08_Banco, '; ') AS l FROM T08_BANC WHERE T08_NumBanco < 3
-- rows: 1
l
CAIXA; BANCO DO BRASIL

# RUNSUM carries over the groups in the result order.
SELECT T06_NumCliente, RUNSUM(T06_NumTitulo) AS r FROM T06_AREC GROUP BY T06_NumCliente
-- rows: 4
T06_NumCliente|r
1|4
2|11
3|15
9|21

# Expressions over aggregates read the group's values.
SELECT T06_NumCliente, SUM(T06_Valor) / COUNT(*) AS media, MAX(T06_Valor) - MIN(T06_Valor) AS faixa FROM T06_AREC GROUP BY T06_NumCliente ORDER BY T06_NumCliente DESC
-- rows: 4
T06_NumCliente|media|faixa
9|10|0
3|45.25|0
2|80|0
1|175.25|49.5

# Grouping over a join, by column number.
SELECT c.T04_ESTADO, COUNT(*) AS n, SUM(r.T06_Valor) AS v FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = c.T04_NumCliente GROUP BY 1
-- rows: 2
T04_ESTADO|n|v
MG|2|160
SP|3|395.75

# A BLOB counts when it holds something; other aggregates of a BLOB are refused.
SELECT COUNT(T07_Obs) AS n FROM T07_APAG
-- rows: 1
n
2

SELECT SUM(T07_Obs) FROM T07_APAG
-- error: SQL parsing error - Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found T07_Obs in SELECT SQL statement at line 1, column 12

SELECT MAX(T07_Obs) FROM T07_APAG
-- error: SQL parsing error - Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp expression but instead found T07_Obs in SELECT SQL statement at line 1, column 12

# A GROUP BY column must be one of the result's plain columns.
SELECT T06_NumCliente, COUNT(*) FROM T06_AREC GROUP BY T06_Conta
-- error: SQL parsing error - Expected column name but instead found T06_Conta in SELECT SQL statement at line 1, column 56

SELECT T06_NumCliente, COUNT(*) FROM T06_AREC GROUP BY 2
-- error: SQL parsing error - Invalid GROUP BY aggregate column in SELECT SQL statement at line 1, column 56

# Aggregates over the program's column types, on a database of its own.
-- fresh:

CREATE TABLE m (n INTEGER, g VARCHAR(2), v NUMERIC(10,4), d DATE, s SMALLINT, b BOOLEAN, PRIMARY KEY (n))
-- affected: 0

INSERT INTO m VALUES (1, 'a', 0.0001, '2026-01-01', 30000, TRUE)
-- affected: 1

INSERT INTO m VALUES (2, 'a', 0.0000, '2026-01-04', 30000, FALSE)
-- affected: 1

INSERT INTO m VALUES (3, 'b', 1.2500, NULL, 30000, TRUE)
-- affected: 1

INSERT INTO m SELECT n + 10, 'c', 0 - v, d, 0 - s, b FROM m WHERE g = 'a'
-- affected: 2

# A currency average rounds half away from zero: 0.0001 / 2 is 0.0001, -0.0001 / 2 is -0.0001. Sums of smallints are 32-bit
# and do not wrap at 16 bits; AVG of dates is a date.
SELECT g, CAST(SUM(v) AS VARCHAR(20)) AS sv, CAST(AVG(v) AS VARCHAR(20)) AS av, SUM(s) AS ss, CAST(AVG(d) AS VARCHAR(10)) AS ad, CAST(MAX(d) AS VARCHAR(10)) AS md, COUNT(d) AS cd FROM m GROUP BY g
-- rows: 3
g|sv|av|ss|ad|md|cd
a|0.0001|0.0001|60000|2026-01-02|2026-01-04|2
b|1.2500|1.2500|30000|<null>|<null>|0
c|-0.0001|-0.0001|-60000|2026-01-02|2026-01-04|2

SELECT COUNT(*) AS n FROM m WHERE b = TRUE
-- rows: 1
n
3

# One COUNT(*), MIN or MAX over an index is read without walking the rows: NULLs are skipped from
# either end, a column of NULLs only gives NULL, and WHERE filters still apply.
CREATE TABLE z (n INTEGER, k INTEGER, PRIMARY KEY (n))
-- affected: 0

CREATE INDEX zk ON z (k DESC)
-- affected: 0

INSERT INTO z VALUES (1, NULL)
-- affected: 1

SELECT MIN(k) AS lo FROM z
-- rows: 1
lo
<null>

INSERT INTO z VALUES (2, 5)
-- affected: 1

INSERT INTO z VALUES (3, -7)
-- affected: 1

INSERT INTO z VALUES (4, NULL)
-- affected: 1

SELECT MIN(k) AS lo FROM z
-- rows: 1
lo
-7

SELECT MAX(k) AS hi FROM z
-- rows: 1
hi
5

SELECT MAX(n) AS hi FROM z WHERE n < 4
-- rows: 1
hi
3

SELECT MIN(k) AS lo FROM z WHERE k > 0
-- rows: 1
lo
5

SELECT COUNT(*) AS c FROM z WHERE k IS NULL
-- rows: 1
c
2

# Running sums are carried before HAVING removes groups: the removed groups still count.
SELECT n, RUNSUM(n) AS r FROM z GROUP BY n HAVING n > 2
-- rows: 2
n|r
3|6
4|10

# Many groups, kept in the result's grouping index over many pages: each row finds its group again.
CREATE TABLE w (n INTEGER, g INTEGER, t VARCHAR(8), x FLOAT, PRIMARY KEY (n))
-- affected: 0

INSERT INTO w VALUES (1, 1, 'a', 1.5)
-- affected: 1

INSERT INTO w SELECT n + 1, g + 1, t, x FROM w
-- affected: 1

INSERT INTO w SELECT n + 2, g + 2, t, x FROM w
-- affected: 2

INSERT INTO w SELECT n + 4, g + 4, t, x FROM w
-- affected: 4

INSERT INTO w SELECT n + 8, g + 8, t, x FROM w
-- affected: 8

INSERT INTO w SELECT n + 16, g + 16, t, x FROM w
-- affected: 16

INSERT INTO w SELECT n + 32, g + 32, t, x FROM w
-- affected: 32

INSERT INTO w SELECT n + 64, g + 64, t, x FROM w
-- affected: 64

INSERT INTO w SELECT n + 128, g + 128, t, x FROM w
-- affected: 128

INSERT INTO w SELECT n + 256, g + 256, t, x FROM w
-- affected: 256

INSERT INTO w SELECT n + 512, g + 512, t, x FROM w
-- affected: 512

INSERT INTO w SELECT n + 1024, g + 1024, t, x FROM w
-- affected: 1024

UPDATE w SET g = g - 1400 WHERE g > 1400
-- affected: 648

UPDATE w SET g = g - 700 WHERE g > 700
-- affected: 700

UPDATE w SET g = NULL WHERE n > 2040
-- affected: 8

SELECT g, COUNT(*) AS c, SUM(n) AS s, MIN(n) AS lo, MAX(n) AS hi INTO wg FROM w GROUP BY g
-- affected: 701

SELECT COUNT(*) AS groups, SUM(c) AS rowcount, MIN(c) AS least, MAX(c) AS most, SUM(s) AS total FROM wg
-- rows: 1
groups|rowcount|least|most|total
701|2048|2|8|2098176

SELECT g, c, s, lo, hi FROM wg WHERE g IS NULL OR g < 3 OR g > 698
-- rows: 5
g|c|s|lo|hi
<null>|8|16356|2041|2048
1|3|2103|1|1401
2|3|2106|2|1402
699|2|2098|699|1399
700|2|2100|700|1400

# HAVING reads averages and deviations finished from their hidden counts and sums.
SELECT g, COUNT(*) AS c, AVG(n) * 0 + STDDEV(n) * 0 AS z FROM w GROUP BY g HAVING AVG(n) > 1300 AND STDDEV(n) > 600 ORDER BY g TOP 3
-- rows: 3
g|c|z
601|3|0
602|3|0
603|3|0

SELECT g, COUNT(*) AS c, STDDEV(n) * 0 AS z FROM w GROUP BY g HAVING STDDEV(n) < 10
-- rows: 1
g|c|z
<null>|8|0

# A column of HAVING outside its aggregates reads the group's first row.
SELECT g, COUNT(*) AS c FROM w WHERE n > 700 AND g < 5 GROUP BY g HAVING n < 703
-- rows: 2
g|c
1|2
2|2

# Expressions over aggregates read finished averages.
SELECT g, AVG(n) * 2 AS twice, MAX(n) - MIN(n) AS span FROM w WHERE g < 3 OR g > 699 GROUP BY g
-- rows: 3
g|twice|span
1|1402|1400
2|1404|1400
700|2100|700

# LIST adds to the stored group's list, in the order the rows are read.
SELECT g, LIST(CAST(n AS VARCHAR(8))) AS l FROM w WHERE g IN (1, 700) OR g IS NULL GROUP BY g
-- rows: 3
g|l
<null>|2041,2042,2043,2044,2045,2046,2047,2048
1|1,701,1401
700|700,1400

# Running sums over every group of the result, and in the order of the running sum itself.
SELECT g, RUNSUM(c) AS r INTO wr FROM wg GROUP BY g
-- affected: 701

SELECT COUNT(*) AS n, MAX(r) AS last, SUM(r) AS total FROM wr
-- rows: 1
n|last|total
701|2048|739828

# An expression over a running sum reads the carried sum.
SELECT g, RUNSUM(c) * 2 AS r2 FROM wg WHERE g < 3 GROUP BY g
-- rows: 2
g|r2
1|6
2|12

SELECT g, RUNSUM(n) AS r FROM w WHERE g IN (1, 2, 700) GROUP BY g ORDER BY r
-- rows: 3
g|r
700|2100
1|4203
2|6309
