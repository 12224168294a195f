// The undo log of one record write (see undo.h): the header counters, slot image, BLOB blocks and
// key changes as they were before the write, put back newest first when the write fails part-way.
#include "engine/core/cursor/undo.h"

#include <cstring>

#include "engine/core/database/table.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

TDataCursor::TWriteUndo::TWriteUndo(TDataCursor& cursor) : Cursor(cursor) {
    TDataFile& df = cursor.FDataTable->DataFile();
    RecordCount = df.RecordCount();
    NextFreeRecord = df.Header().NextFreeRecord;
    LastRecordID = df.GetLastRecordID();
    LastAutoIncID = df.GetLastAutoIncID();
    LastBlobSignature = df.GetLastBlobSignature();
    if (cursor.FDataTable->HasBlobs()) {
        NextFreeBlock = cursor.FDataTable->BlobFile().Header().NextFreeBlock;
        BlocksUsed = cursor.FDataTable->BlobFile().IOBlocksUsed();
    }
    for (const auto& b : cursor.FBlobBuffers)
        if (b) BlobStates.push_back({b->Handle, b->BlockNumber, b->Signature, b->IsDirty});
    // Swapping (not sharing) keeps a log made while another is open on its own, empty storage.
    Keys.swap(cursor.FUndoKeyNotes);
    KeyBytes.swap(cursor.FUndoKeyBytes);
    SlotImage.swap(cursor.FUndoSlotImage);
    Keys.clear();
    KeyBytes.clear();
}

TDataCursor::TWriteUndo::~TWriteUndo() {
    Keys.swap(Cursor.FUndoKeyNotes);
    KeyBytes.swap(Cursor.FUndoKeyBytes);
    SlotImage.swap(Cursor.FUndoSlotImage);
}

void TDataCursor::TWriteUndo::NoteKey(TKeyChange change, uint8_t indexPos, const uint8_t* oldKey,
                                      const uint8_t* newKey, uint16_t keySize, int32_t recordNumber) {
    constexpr uint32_t kNone = UINT32_MAX;
    TUndoKeyNote e{static_cast<uint8_t>(change), indexPos, keySize, recordNumber, kNone, kNone};
    if (oldKey) {
        e.OldKeyAt = static_cast<uint32_t>(KeyBytes.size());
        KeyBytes.insert(KeyBytes.end(), oldKey, oldKey + keySize);
    }
    if (newKey) {
        e.NewKeyAt = static_cast<uint32_t>(KeyBytes.size());
        KeyBytes.insert(KeyBytes.end(), newKey, newKey + keySize);
    }
    Keys.push_back(e);
}

void TDataCursor::TWriteUndo::NoteSlot(const TRecord& slot, bool isNew) {
    if (SlotNumber != 0) return;
    SlotNumber = slot.Number();
    SlotNew = isNew;
    const size_t size = static_cast<size_t>(Cursor.FDataTable->DataFile().BufferSize());
    SlotImage.resize(size);
    std::memcpy(SlotImage.data(), slot.Buffer(), size);
}

void TDataCursor::TWriteUndo::NoteBlock(const TBlock& block, bool isNew) {
    for (const TBlockEntry& b : Blocks)
        if (b.Number == block.Number()) return;
    TBlockEntry e{block.Number(), block.Header(), {}, isNew};
    e.Data.assign(block.Buffer(), block.Buffer() + block.Header().Length);
    Blocks.push_back(std::move(e));
}

void TDataCursor::TWriteUndo::Undo() {
    TDataTable& t = *Cursor.FDataTable;
    TDataFile& df = t.DataFile();
    try {
        TIndexFilePages pages(t.IndexFile(), nullptr);
        // Only the key size of each buffer is filled and read, as with GetKeyValues.
        TKeyBuffer oldKey, newKey;
        for (auto it = Keys.rbegin(); it != Keys.rend(); ++it) {
            Cursor.SelectIndex(it->IndexPos);
            TIndexTree tree(t.IndexFile(), pages, Cursor.FKeyDesc);
            if (it->OldKeyAt != UINT32_MAX) std::memcpy(oldKey.data(), KeyBytes.data() + it->OldKeyAt, it->KeySize);
            if (it->NewKeyAt != UINT32_MAX) std::memcpy(newKey.data(), KeyBytes.data() + it->NewKeyAt, it->KeySize);
            switch (static_cast<TKeyChange>(it->Change)) {
                case TKeyChange::Inserted: tree.RemoveKey(newKey.data()); break;
                case TKeyChange::Removed: tree.InsertKey(oldKey.data(), it->RecordNumber); break;
                case TKeyChange::Replaced: tree.ReplaceKey(newKey.data(), oldKey.data(), it->RecordNumber); break;
            }
        }
    } catch (...) {
        // Undo is best effort: the write's own error is the one to report.
    }
    std::vector<int32_t> newBlocks;
    if (t.HasBlobs()) {
        TBlobFile& bf = t.BlobFile();
        for (auto it = Blocks.rbegin(); it != Blocks.rend(); ++it) {
            try {
                TBuffer* raw = nullptr;
                if (!bf.GetBuffer(nullptr, 0, it->Number, false, 0, raw) || !raw) continue;
                auto* block = static_cast<TBlock*>(raw);
                if (it->IsNew) {
                    newBlocks.push_back(it->Number);
                } else {
                    block->PutBlockData(0, static_cast<uint16_t>(it->Data.size()), it->Data.data());
                    block->SetLength(it->Header.Length);
                    block->SetPrevNumber(it->Header.PrevNumber);
                    block->SetNextNumber(it->Header.NextNumber);
                    block->SetSignature(it->Header.Signature);
                    block->SetTotalLength(it->Header.TotalLength);
                    block->SetIsDirty(true);
                }
                bf.PutBuffer(block);
            } catch (...) {
                // Undo is best effort: the write's own error is the one to report.
            }
        }
        bf.SetNextFreeBlockNumber(NextFreeBlock);
        // Blocks that the write added at the end of the file go on the free-block chain.
        for (int32_t n : newBlocks) {
            try {
                TBuffer* raw = nullptr;
                if (!bf.GetBuffer(nullptr, 0, n, false, 0, raw) || !raw) continue;
                auto* block = static_cast<TBlock*>(raw);
                block->SetNextNumber(bf.Header().NextFreeBlock);
                block->SetPrevNumber(0);
                block->SetSignature(0);
                block->SetTotalLength(0);
                block->SetLength(0);
                block->SetIsDirty(true);
                bf.SetNextFreeBlockNumber(n);
                bf.PutBuffer(block);
            } catch (...) {
                // Undo is best effort: the write's own error is the one to report.
            }
        }
    }
    for (const TBlobState& s : BlobStates) {
        if (TBlobBuffer* b = Cursor.FindBlobBuffer(s.Handle)) {
            b->BlockNumber = s.BlockNumber;
            b->Signature = s.Signature;
            b->IsDirty = s.IsDirty;
            b->Prepared = false;
        }
    }
    df.SetRecordCount(RecordCount);
    df.SetNextFreeRecordNumber(NextFreeRecord);
    df.SetLastRecordID(LastRecordID);
    df.SetLastAutoIncID(LastAutoIncID);
    df.SetLastBlobSignature(LastBlobSignature);
    if (SlotNumber != 0) {
        try {
            TBuffer* raw = nullptr;
            if (df.GetBuffer(nullptr, 0, SlotNumber, false, 0, raw) && raw) {
                auto* slot = static_cast<TRecord*>(raw);
                std::memcpy(slot->Buffer(), SlotImage.data(), SlotImage.size());
                slot->SetIsDirty(true);
                // A slot that the write added at the end of the file becomes a free slot.
                if (SlotNew) Cursor.ReturnRecordToFreeList(slot);
                df.PutBuffer(slot);
            }
        } catch (...) {
            // Undo is best effort: the write's own error is the one to report.
        }
    }
    // A shared table outside a transaction keeps no block of its own unwritten between writes, and
    // this write reached no file: its cache goes back to the files. Blocks kept from it (the slot
    // it took past the end of the file above all) would outlive the next lock, which takes the
    // stored counters over those in memory.
    if (!t.Exclusive() && !t.InTransaction()) {
        try {
            t.FreeBuffers(false, true, false);
        } catch (...) {
            // The next lock reads the headers again; the write's own error is the one to report.
        }
    }
}

}  // namespace korvel
