#pragma once
// Alteration of a table's structure: fields added, dropped, moved, retyped or renamed, indexes
// added, dropped or redefined, and the table options. A change that only renames or describes
// rewrites the definitions and the header in place; any other change copies every record into a
// new table written beside the old one, with conversions, and swaps it in only when complete. A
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

// What an alteration did.
enum class TAlterKind : uint8_t { DefinitionsOnly, Rewrite, Stopped };

// The cursor names a closed table and is exclusive and writable. Key field numbers of the new
// indexes that name no new field raise 9985.
TAlterKind AlterTable(TDataCursor& cursor, TAlterTableParams params);

}  // namespace korvel
