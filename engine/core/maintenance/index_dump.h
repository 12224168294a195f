#pragma once
// Read-only diagnostics of one index's B-tree: a text rendering of every page, and counts of the
// pages, keys and bytes the entries take or leave free. Each works on an open table under the
// table's read lock and leaves the cursor's index selection as it found it. The walks are bounded
// (64 levels, each page visited once), so a damaged tree ends the walk instead of looping.
#include <cstdint>
#include <string>

namespace korvel {

class TDataCursor;

// The text of the whole tree; empty when the index has no root page.
std::string DumpIndex(TDataCursor& cursor, uint8_t indexPosToDump);

struct TIndexSpaceStats {
    int32_t InternalCount = 0;
    int32_t InternalSpace = 0;
    int32_t ExternalCount = 0;
    int32_t ExternalSpace = 0;
    int32_t KeyCount = 0;  // GetIndexSpaceStats only
};

// Pages, keys and the bytes their entries take; all 0 for an index without root page.
TIndexSpaceStats GetIndexSpaceStats(TDataCursor& cursor, uint8_t indexPosToCheck);
// Pages and the bytes left free in them; all 0 for an index without root page.
TIndexSpaceStats GetIndexFreeSpaceStats(TDataCursor& cursor, uint8_t indexPosToCheck);

}  // namespace korvel
