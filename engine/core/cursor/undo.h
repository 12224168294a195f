#pragma once
// The undo log of one record write: what the write changed after its first change to the table
// (index keys, the record slot, BLOB blocks, header counters), so that a failure part-way leaves
// the table as it was before the write. Used only inside the cursor's record and BLOB code.
#include <cstdint>
#include <vector>

#include "engine/core/btree/keys.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/record.h"

namespace korvel {

struct TDataCursor::TWriteUndo {
    explicit TWriteUndo(TDataCursor& cursor);
    ~TWriteUndo();
    TWriteUndo(const TWriteUndo&) = delete;
    TWriteUndo& operator=(const TWriteUndo&) = delete;

    enum class TKeyChange : uint8_t { Inserted, Removed, Replaced };
    struct TBlockEntry {
        int32_t Number;
        TBlockHeader Header;
        std::vector<uint8_t> Data;
        bool IsNew;
    };

    void NoteKey(TKeyChange change, uint8_t indexPos, const uint8_t* oldKey, const uint8_t* newKey,
                 uint16_t keySize, int32_t recordNumber);
    // The slot's image before the write (once); isNew: the slot lay past the end of the file.
    void NoteSlot(const TRecord& slot, bool isNew);
    void NoteBlock(const TBlock& block, bool isNew);
    // Puts everything back, newest first; best effort (a failure here is swallowed so that the
    // write's own error is the one reported).
    void Undo();

    TDataCursor& Cursor;
    int32_t RecordCount, NextFreeRecord, LastRecordID, LastAutoIncID, LastBlobSignature;
    int32_t NextFreeBlock = 0, BlocksUsed = 0;
    // Borrowed from the cursor's reusable storage for the log's lifetime.
    std::vector<TUndoKeyNote> Keys;
    std::vector<uint8_t> KeyBytes;
    int32_t SlotNumber = 0;
    bool SlotNew = false;
    std::vector<uint8_t> SlotImage;
    std::vector<TBlockEntry> Blocks;
    // The open BLOB buffers as they were, so that a retried write saves them again.
    struct TBlobState {
        int32_t Handle, BlockNumber, Signature;
        bool IsDirty;
    };
    std::vector<TBlobState> BlobStates;
};

}  // namespace korvel
