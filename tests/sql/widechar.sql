# Wide-character columns: stored, read back, compared and assigned like other strings.
-- fresh:

CREATE TABLE w (a INTEGER, k WIDECHAR(10))
-- affected: 0

INSERT INTO w VALUES (1, 'abc')
-- affected: 1

INSERT INTO w (a, k) VALUES (2, 'xyz')
-- affected: 1

SELECT a, k FROM w WHERE k = 'abc'
-- rows: 1
a|k
1|abc

UPDATE w SET k = 'def' WHERE a = 2
-- affected: 1

SELECT a, k || '!' AS e FROM w WHERE k > 'b' OR k LIKE 'a%' ORDER BY a DESC
-- rows: 2
a|e
2|def!
1|abc!
