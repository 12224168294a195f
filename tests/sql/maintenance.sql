# OPTIMIZE, VERIFY, REPAIR and UPGRADE TABLE. The findings of a verification or repair reach the
# caller only as log lines; a damaged table verifies without an error.
-- fresh:

CREATE TABLE v (n INTEGER, s VARCHAR(10), PRIMARY KEY (n))
-- affected: 0

CREATE INDEX vs ON v (s DESC)
-- affected: 0

-- write: {db}v.txt
3;"c"
1;"a"
2;"b"

IMPORT TABLE v FROM "{db}v.txt" DELIMITER ';'
-- affected: 3

VERIFY TABLE v
-- affected: 0
-- log:
Verification of table v started at ...
Verification of table v completed at ...

# Record 2's hash: the slot starts after the 512-byte header, two 768-byte field definitions and one
# 48-byte record; the hash is bytes 9 to 24 of the slot.
-- damage: {db}v.dat 2108 5A

VERIFY TABLE v
-- affected: 0
-- log:
Verification of table v started at ...
Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely corrupted
Verification of table v completed at ...

REPAIR TABLE v
-- affected: 0
-- log:
Repair of table v started at ...
Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely corrupted, error fixed
Repair of table v completed at ...

VERIFY TABLE v
-- affected: 0
-- log:
Verification of table v started at ...
Verification of table v completed at ...

REPAIR TABLE v FORCEINDEXREBUILD
-- affected: 0
-- log:
Repair of table v started at ...
Repair of table v completed at ...

# OPTIMIZE rewrites the table in the order of an index and reports the records written; every
# record is still there.
OPTIMIZE TABLE v ON vs NOBACKUP
-- affected: 3
-- table: v records=3 indexes=vs

EXPORT TABLE v TO "{db}v.txt" DELIMITER ';'
-- affected: 3

-- file: {db}v.txt
1;"a"
2;"b"
3;"c"

OPTIMIZE TABLE v ON nosuch
-- execute-error: 10022: KORVEL Engine Error # 10022 Invalid secondary index name 'nosuch' specified for the table 'v'

OPTIMIZE TABLE IF EXISTS nosuch
-- affected: 0

VERIFY TABLE IF EXISTS nosuch
-- affected: 0

VERIFY TABLE nosuch
-- execute-error: 11010: KORVEL Engine Error # 11010 Table or backup file 'nosuch' does not exist

# A table of the current format is left as it is.
UPGRADE TABLE v
-- affected: 0
-- log:
v is already at the highest table version of 4.00, upgrade aborted
