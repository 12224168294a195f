#pragma once
// Alteration of a table's structure: fields added, dropped, moved, retyped or renamed, indexes
// added, dropped or redefined, and the table options. A change that only renames or describes
// rewrites the definitions and the header in place; a change of the indexes or the full-text
// parameters alone rebuilds the indexes over the records as they are (slots and record IDs kept);
// any other change copies every record into a new table written beside the old one, with
// conversions. Both swap their new files in only when complete. A
// record that cannot be carried across goes to the cursor's data-lost callback with its cause;
// without a callback the alteration stops there and the old table stays as it was (a deleted
// field alone does not stop it: dropping a field is what was asked for).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/strings.h"

namespace korvel {

class TDataCursor;

// Why a record or value could not be carried across.
enum TDataLossCause : uint8_t {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4,
};

struct TAlterTableParams {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    int32_t IndexPageSize = 4096;
    int32_t BlobBlockSize = 512;
    int32_t LastAutoIncID = -1;  // -1 keeps the table's counter
    std::optional<std::vector<std::string>> TextIndexStopWords;  // empty keeps the table's
    TCharSet TextIndexSpaceChars;    // an empty set keeps the table's
    TCharSet TextIndexIncludeChars;  // an empty set keeps the table's
    bool SuppressBackups = false;
    // FieldNum names the existing field a definition continues; a number no field has is a new field.
    std::vector<TFieldDefinition> Fields;
    uint8_t NumberOfIndexes = 0;
    TIndexDefinitions Indexes{};  // 0 primary, 1..NumberOfIndexes, kTextIndexSlot full text
};

// What an alteration did: stored names and options only, rebuilt the indexes over the records as
// they were, copied every record into a new table, or stopped with the table as it was.
enum class TAlterKind : uint8_t { DefinitionsOnly, IndexesRebuilt, Rewrite, Stopped };

// The record or value whose report stopped an alteration: its cause, the field or index it names,
// and the engine error that refused the record (0 for a value that could not be converted).
struct TAlterStop {
    TDataLossCause Cause = dlUnknown;
    std::string Context;
    uint16_t ErrorCode = 0;
};

// The cursor names a closed table and is exclusive and writable. Key field numbers of the new
// indexes that name no new field raise 9985. A stopped alteration fills stop when given.
TAlterKind AlterTable(TDataCursor& cursor, TAlterTableParams params, TAlterStop* stop = nullptr);

// The same for callers that report a stopped alteration as a failure: the old table is kept and the
// error of what stopped it is raised (a duplicate key 9729 with its index, a validity error with its
// field, a value the new definition cannot hold 10000 with its field).
void AlterTableOrRaise(TDataCursor& cursor, TAlterTableParams params);

}  // namespace korvel
