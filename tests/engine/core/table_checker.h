#pragma once
// A consistency check of one open table, for tests and verification: every index key points at a
// live record whose rebuilt key is equal, each index holds one key per live record in order, the
// record count equals the live slots, the free-record chain holds exactly the free slots, and the
// BLOB chains are sound (signature and length as the record says, no block in two chains, the
// free-block chain apart from every chain in use, no block lost outside both).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"

namespace korvel::testing {

struct TTableCheck {
    std::vector<std::string> Problems;
    int32_t LiveRecords = 0;
    int32_t FreeSlots = 0;
    int32_t BlobBlocksInChains = 0;
    int32_t FreeBlobBlocks = 0;
    bool Ok() const { return Problems.empty(); }
    std::string Report() const;
};

// The cursor must be open; it is left before the first record of its index.
TTableCheck CheckTable(TDataCursor& cursor);

}  // namespace korvel::testing
