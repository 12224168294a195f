// Bulk filling of an exclusive table's empty primary index: appended records hold their keys back,
// and the held keys are sorted and put into the index in one go (see the straight append, where a
// private result's rows are held back too and written in key order then).
#include <algorithm>
#include <cstring>

#include "engine/core/btree/work_buffers.h"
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

bool TDataCursor::BeginBulkPrimaryKeys() {
    if (FBulkKeys || !FIsOpen || FRemote || !FDataTable || !FExclusive || FCachedUpdates || InTransaction()) return false;
    if (FDataTable->IndexFile().GetRootPageNumber(0) != 0) return false;
    FBulkKeySize = std::min<uint16_t>(GetIndexDefinition(0).KeySize, kMaxKeyBufferSize);
    // Without room of its own from an earlier small fill, the fill takes the room a large one left.
    if (FBulkImages.capacity() == 0) FBulkImages = TakeWorkBuffer<uint8_t>();
    if (FBulkKeyBytes.capacity() == 0) FBulkKeyBytes = TakeWorkBuffer<uint8_t>();
    if (FBulkRecordNumbers.capacity() == 0) FBulkRecordNumbers = TakeWorkBuffer<int32_t>();
    FBulkKeyBytes.clear();
    FBulkRecordNumbers.clear();
    FBulkImages.clear();
    FBulkRoomLookAt = 0;
    FBulkKeys = true;
    return true;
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
