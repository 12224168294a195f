# ON conditions that read tables of earlier comma items, in shapes where the planner must order a
# table's joins by what their conditions read: a join whose condition stays at its join (an outer
# join's, or an inner join's below a RIGHT OUTER JOIN's turned-round side) comes after the join
# whose branch holds a table it reads, before the joins that only may wait. Seven tables of four to
# eight rows; the plans these statements get are checked as well as their rows.
CREATE TABLE ta (ta_id INTEGER, ta_k INTEGER, ta_s VARCHAR(10), ta_v FLOAT, ta_n INTEGER)
-- affected: 0

INSERT INTO ta VALUES (1, 0, 'ANA', 11.5, NULL)
-- affected: 1

INSERT INTO ta VALUES (2, 2, 'CARLA', 19, NULL)
-- affected: 1

INSERT INTO ta VALUES (3, 0, 'BRUNO', 13.5, 3)
-- affected: 1

INSERT INTO ta VALUES (4, 3, 'CARLA', 17, 1)
-- affected: 1

CREATE TABLE tb (tb_id INTEGER, tb_k INTEGER, tb_s VARCHAR(10), tb_v FLOAT, tb_n INTEGER)
-- affected: 0

INSERT INTO tb VALUES (1, 2, 'ANA', 0.5, 0)
-- affected: 1

INSERT INTO tb VALUES (2, 3, 'CARLA', 12, 1)
-- affected: 1

INSERT INTO tb VALUES (3, 1, 'BRUNO', 7.5, NULL)
-- affected: 1

INSERT INTO tb VALUES (4, 0, 'BRUNO', 10, NULL)
-- affected: 1

INSERT INTO tb VALUES (5, 1, 'CARLA', 16, 3)
-- affected: 1

INSERT INTO tb VALUES (6, 1, 'DAVI', 13, 3)
-- affected: 1

INSERT INTO tb VALUES (7, 2, 'CARLA', 11.5, 1)
-- affected: 1

INSERT INTO tb VALUES (8, 1, 'DAVI', 14.5, 3)
-- affected: 1

CREATE TABLE tc (tc_id INTEGER, tc_k INTEGER, tc_s VARCHAR(10), tc_v FLOAT, tc_n INTEGER)
-- affected: 0

INSERT INTO tc VALUES (1, 1, 'DAVI', 8.5, 1)
-- affected: 1

INSERT INTO tc VALUES (2, 2, 'DAVI', 14.5, 0)
-- affected: 1

INSERT INTO tc VALUES (3, 3, 'DAVI', 7, 0)
-- affected: 1

INSERT INTO tc VALUES (4, 1, 'CARLA', 15, 0)
-- affected: 1

INSERT INTO tc VALUES (5, 2, 'DAVI', 9.5, 3)
-- affected: 1

INSERT INTO tc VALUES (6, 1, 'DAVI', 16, 0)
-- affected: 1

INSERT INTO tc VALUES (7, 0, 'CARLA', 0, NULL)
-- affected: 1

INSERT INTO tc VALUES (8, 0, 'ANA', 18, 3)
-- affected: 1

CREATE TABLE td (td_id INTEGER, td_k INTEGER, td_s VARCHAR(10), td_v FLOAT, td_n INTEGER)
-- affected: 0

INSERT INTO td VALUES (1, 2, 'BRUNO', 3, 2)
-- affected: 1

INSERT INTO td VALUES (2, 1, 'CARLA', 7.5, NULL)
-- affected: 1

INSERT INTO td VALUES (3, 0, 'DAVI', 1, NULL)
-- affected: 1

INSERT INTO td VALUES (4, 2, 'CARLA', 5.5, NULL)
-- affected: 1

CREATE TABLE te (te_id INTEGER, te_k INTEGER, te_s VARCHAR(10), te_v FLOAT, te_n INTEGER)
-- affected: 0

INSERT INTO te VALUES (1, 0, 'ANA', 2, NULL)
-- affected: 1

INSERT INTO te VALUES (2, 0, 'ANA', 11.5, 0)
-- affected: 1

INSERT INTO te VALUES (3, 1, 'BRUNO', 5.5, 2)
-- affected: 1

INSERT INTO te VALUES (4, 0, 'DAVI', 18.5, NULL)
-- affected: 1

CREATE TABLE tf (tf_id INTEGER, tf_k INTEGER, tf_s VARCHAR(10), tf_v FLOAT, tf_n INTEGER)
-- affected: 0

INSERT INTO tf VALUES (1, 1, 'ANA', 0, 0)
-- affected: 1

INSERT INTO tf VALUES (2, 0, 'CARLA', 10.5, 1)
-- affected: 1

INSERT INTO tf VALUES (3, 0, 'CARLA', 14, 2)
-- affected: 1

INSERT INTO tf VALUES (4, 0, 'CARLA', 12.5, 2)
-- affected: 1

INSERT INTO tf VALUES (5, 1, 'DAVI', 7, NULL)
-- affected: 1

CREATE TABLE tg (tg_id INTEGER, tg_k INTEGER, tg_s VARCHAR(10), tg_v FLOAT, tg_n INTEGER)
-- affected: 0

INSERT INTO tg VALUES (1, 0, 'ANA', 14, NULL)
-- affected: 1

INSERT INTO tg VALUES (2, 3, 'DAVI', 16, 0)
-- affected: 1

INSERT INTO tg VALUES (3, 1, 'CARLA', 8, 0)
-- affected: 1

INSERT INTO tg VALUES (4, 3, 'ANA', 17.5, NULL)
-- affected: 1

INSERT INTO tg VALUES (5, 0, 'CARLA', 1, NULL)
-- affected: 1

INSERT INTO tg VALUES (6, 1, 'BRUNO', 3, 1)
-- affected: 1

SELECT te_n, te_s, td_id, te_id, ta_id FROM ta INNER JOIN tb ON ta_id = tb_id AND tb_id <= 7 RIGHT OUTER JOIN tc ON ta_id = tc_id, td INNER JOIN te ON te_id = td_id AND tc_k = te_k AND te_id <= 4 INNER JOIN tf ON tf_s = tb_s AND tf_id = td_id AND tf_id <= 6 WHERE ta_id <= 2 AND td_id <= 3 AND (tf_v = 18 AND 2 NOT BETWEEN te_v AND te_v) ORDER BY te_n, te_s, td_id, te_id, ta_id
-- rows: 0
te_n|te_s|td_id|te_id|ta_id

SELECT tg_n, ta_id, tg_k FROM ta, tb LEFT OUTER JOIN tc ON tc_k = ta_k AND tb_s = tc_s, td LEFT OUTER JOIN te ON te_s = tb_s AND td_k = te_k AND te_id = ta_id AND te_id <= 4, tf LEFT OUTER JOIN tg ON (tf_id = tg_id AND te_id <= tg_id OR tg_id = tc_id) AND tg_id <= 4 WHERE ta_id <= 1 AND tb_id <= 3 AND td_id <= 2 AND tf_id <= 3 AND ta_k <= tb_k AND td_id >= tc_id AND ta_id <= tf_id AND ta_k >= tb_k AND te_k = tb_k AND td_id = ta_id ORDER BY tg_n, ta_id, tg_k
-- rows: 0
tg_n|ta_id|tg_k
