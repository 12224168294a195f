# A LEFT OUTER JOIN after a RIGHT OUTER JOIN is read for every row the RIGHT OUTER JOIN gives, those
# whose left side is extended with NULLs too: when its ON may hold without a table of that left
# side (the table is read only inside an OR), it is joined from the RIGHT OUTER JOIN's target,
# never from below the left side, where those rows would lose it.
CREATE TABLE ta (ta_id INTEGER, ta_k INTEGER, ta_s CHAR(10))
-- affected: 0

INSERT INTO ta VALUES (1, 1, 'X')
-- affected: 1

INSERT INTO ta VALUES (2, 7, 'Z')
-- affected: 1

CREATE TABLE tb (tb_id INTEGER, tb_k INTEGER, tb_n INTEGER)
-- affected: 0

INSERT INTO tb VALUES (1, 1, 1)
-- affected: 1

INSERT INTO tb VALUES (2, 2, 5)
-- affected: 1

CREATE TABLE tc (tc_id INTEGER, tc_k INTEGER, tc_s CHAR(10))
-- affected: 0

INSERT INTO tc VALUES (1, 1, 'X')
-- affected: 1

INSERT INTO tc VALUES (2, 2, 'Y')
-- affected: 1

INSERT INTO tc VALUES (5, 5, 'Z')
-- affected: 1

CREATE TABLE td (td_id INTEGER, td_k INTEGER, td_s CHAR(10))
-- affected: 0

INSERT INTO td VALUES (1, 2, 'X')
-- affected: 1

INSERT INTO td VALUES (4, 5, 'Y')
-- affected: 1

# A LEFT OUTER JOIN after a RIGHT OUTER JOIN whose ON reads the RIGHT OUTER JOIN's left side only
# inside an OR: tb's second row meets no row of ta, and tc's rows still join it through the OR's
# other side.
SELECT tb_id, tc_id, ta_s FROM ta RIGHT OUTER JOIN tb ON ta_k = tb_n LEFT OUTER JOIN tc ON (ta_s = tc_s OR tc_id <= tb_id + 2) ORDER BY tb_id, tc_id
-- rows: 4
tb_id|tc_id|ta_s
1|1|X
1|2|X
2|1|<null>
2|2|<null>

SELECT tb_id, tc_id, ta_s FROM ta RIGHT OUTER JOIN tb ON ta_k = tb_n LEFT OUTER JOIN tc ON (tc_s = ta_s OR tc_id <= 1) ORDER BY tb_id, tc_id NOJOINOPTIMIZE
-- rows: 2
tb_id|tc_id|ta_s
1|1|X
2|1|<null>

# Two RIGHT OUTER JOINs: the tables before the second one are its left side, and the LEFT OUTER
# JOIN after it is joined from its target.
SELECT tc_id, td_id, tb_id, ta_id FROM ta RIGHT OUTER JOIN tb ON ta_k = tb_n RIGHT OUTER JOIN tc ON tc_k = tb_k LEFT OUTER JOIN td ON (td_s = ta_s OR td_k = tc_k) ORDER BY tc_id, td_id
-- rows: 3
tc_id|td_id|tb_id|ta_id
1|1|1|1
2|1|2|<null>
5|4|<null>|<null>

# A comma item before the RIGHT OUTER JOIN.
SELECT ta_id, tb_id, tc_id, td_id FROM ta, tb RIGHT OUTER JOIN tc ON tc_k = tb_n AND tc_id <= 2 LEFT OUTER JOIN td ON (td_s = ta_s OR td_k = tc_k + 3) ORDER BY tc_id, td_id
-- rows: 4
ta_id|tb_id|tc_id|td_id
2|1|1|<null>
1|1|1|1
<null>|<null>|2|4
<null>|<null>|5|<null>

-- fresh:

CREATE TABLE ta (ta_k INTEGER, ta_n INTEGER)
-- affected: 0

INSERT INTO ta VALUES (1, 1)
-- affected: 1

INSERT INTO ta VALUES (2, 2)
-- affected: 1

CREATE TABLE tb (tb_k INTEGER, tb_n INTEGER)
-- affected: 0

INSERT INTO tb VALUES (1, 1)
-- affected: 1

INSERT INTO tb VALUES (2, 2)
-- affected: 1

INSERT INTO tb VALUES (3, 3)
-- affected: 1

CREATE TABLE tc (tc_k INTEGER, tc_n INTEGER)
-- affected: 0

INSERT INTO tc VALUES (1, 1)
-- affected: 1

INSERT INTO tc VALUES (2, 2)
-- affected: 1

INSERT INTO tc VALUES (3, NULL)
-- affected: 1

CREATE TABLE td (td_k INTEGER)
-- affected: 0

INSERT INTO td VALUES (1)
-- affected: 1

INSERT INTO td VALUES (2)
-- affected: 1

# A LEFT OUTER JOIN whose ON reads a table of an earlier one, after a RIGHT OUTER JOIN, under WHERE
# links to both.
SELECT ta_k, tb_k, tc_k, td_k FROM ta RIGHT OUTER JOIN tb ON tb_n = ta_k LEFT OUTER JOIN tc ON tc_k = ta_k AND tb_k = tc_k LEFT OUTER JOIN td ON td_k = ta_k AND (td_k <= tc_k OR tc_n IS NULL) WHERE td_k = tc_k AND ta_k = tb_k ORDER BY tb_k
-- rows: 2
ta_k|tb_k|tc_k|td_k
1|1|1|1
2|2|2|2

SELECT ta_k, tb_k, tc_k, td_k FROM ta RIGHT OUTER JOIN tb ON tb_n = ta_k LEFT OUTER JOIN tc ON tc_k = ta_k AND tb_k = tc_k LEFT OUTER JOIN td ON td_k = ta_k AND (td_k <= tc_k OR tc_n IS NULL) ORDER BY tb_k NOJOINOPTIMIZE
-- rows: 3
ta_k|tb_k|tc_k|td_k
1|1|1|1
2|2|2|2
<null>|3|<null>|<null>
