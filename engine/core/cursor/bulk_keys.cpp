// Bulk filling of an exclusive table's empty primary index: appended records hold their keys back,
// and the held keys are sorted and put into the index in one go.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Held keys beyond this many bytes are put into the index at once, and the rest of the fill goes row
// by row: memory stays bounded for any result size.
constexpr size_t kMaxHeldKeyBytes = size_t{64} << 20;

}  // namespace

bool TDataCursor::BeginBulkPrimaryKeys() {
    if (FBulkKeys || !FIsOpen || FRemote || !FDataTable || !FExclusive || FCachedUpdates || InTransaction()) return false;
    if (FDataTable->IndexFile().GetRootPageNumber(0) != 0) return false;
    FBulkKeySize = std::min<uint16_t>(GetIndexDefinition(0).KeySize, kMaxKeyBufferSize);
    FBulkKeyBytes.clear();
    FBulkRecordNumbers.clear();
    FBulkKeys = true;
    return true;
}

void TDataCursor::HoldBulkKey(const uint8_t* key, int32_t recordNumber) {
    FBulkKeyBytes.insert(FBulkKeyBytes.end(), key, key + FBulkKeySize);
    FBulkRecordNumbers.push_back(recordNumber);
    if (FBulkKeyBytes.size() >= kMaxHeldKeyBytes) BuildHeldKeys();
}

// Puts the held keys into the primary index and ends the bulk fill, whatever happens.
void TDataCursor::BuildHeldKeys() {
    if (!FBulkKeys) return;
    FBulkKeys = false;
    const std::vector<uint8_t> bytes = std::move(FBulkKeyBytes);
    const std::vector<int32_t> numbers = std::move(FBulkRecordNumbers);
    FBulkKeyBytes.clear();
    FBulkRecordNumbers.clear();
    if (numbers.empty()) return;
    const TIndexRestore restore(*this);
    SelectIndex(0);
    std::vector<TBulkKey> keys;
    keys.reserve(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) keys.push_back({bytes.data() + i * FBulkKeySize, numbers[i]});
    SortBulkKeys(FKeyDesc, keys);
    Tree().InsertSortedKeys(keys);
}

void TDataCursor::EndBulkPrimaryKeys() {
    if (!FBulkKeys) return;
    WriteLockTable();
    try {
        BuildHeldKeys();
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    WriteUnlockTable();
    FlushBuffers(false, false, false, true, false);
}

}  // namespace korvel
