#pragma once
// Optimisation and copy of tables. Both copy records field by field through the ordinary record
// operations, so the new table gets compact physical records, fresh index keys and fresh BLOB
// chains; record IDs, record hashes (copy) and auto-increment values are kept.
//
// OptimizeTable rewrites a table into a work table beside it in the order of a chosen index and puts
// the new files in place of the old ones through the table swap (the old files kept under the backup
// extensions unless suppressed). The table's files are replaced only after every record has been
// written; any failure before leaves the table as it was and the work files deleted.
//
// CopyTable creates a table with the structure of an open cursor's table in a named database and
// optionally copies the records the cursor sees. An existing table of the new name is replaced, also
// through the swap, so a failed copy never leaves it half written.
#include <cstdint>
#include <string>

namespace korvel {

class TDataCursor;

// The cursor is closed and flagged exclusive; its table name and database are set. Returns the
// number of records written. An unknown index name raises 10022.
int32_t OptimizeTable(TDataCursor& cursor, const std::string& optimizeIndexName, bool suppressBackups,
                      bool sendProgress = false);

// The cursor is open. newDataDirectoryName: a database the session has open by that name, "Memory",
// or a folder path; empty for the source's own database.
void CopyTable(TDataCursor& cursor, const std::string& newDataDirectoryName, const std::string& newTableName,
               bool copyIndexes, bool sendProgress = false, bool copyData = true);

}  // namespace korvel
