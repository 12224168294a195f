// Record blocks: several records read, refreshed, added, updated or deleted in one call (a server
// runs them for one request of a client). Reads stop at the end of the range with 8705/8706 and
// clear the slots they did not fill; writes never raise for one record: each record's outcome is
// written into its image (status byte 0, code in bytes 1-4).
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Values of the status byte. Done is written alone and leaves bytes 1-4 of the image as they are;
// the failures put their code there.
constexpr uint8_t kStatusDone = 0, kStatusGone = 1, kStatusFailed = 2;

// Rethrowing is the way to get at the type of a held exception. Errors that are not the engine's
// own become KORVEL_OSUNKNOWN. The pointer must not be null, so this is called from within a
// handler.
uint16_t CodeOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const EEngineError& engineError) {
        return engineError.ErrorCode;
    } catch (...) {
        return KORVEL_OSUNKNOWN;
    }
}

// The code takes the place of the record number, so an image with such an outcome no longer tells
// which record it was.
void SetOutcome(uint8_t* image, uint8_t status, uint16_t code) {
    PutRecordStatus(image, status);
    PutRecordNo(image, code);
}

}  // namespace

int32_t TDataCursor::BlockParamWidth(const TFieldDefinition& def) {
    // Each parameter starts with a flag byte. A BLOB has a 4-byte length and a pointer after it,
    // 13 bytes where pointers have 8; a 4-byte field takes 5.
    return def.DataType == fldBLOB ? 1 + 4 + static_cast<int32_t>(sizeof(const uint8_t*)) : 1 + def.DataSize;
}

// One record of a block read: moves forward or back and copies the record and its bookmark out;
// past the end both are cleared and the answer is false.
bool TDataCursor::ReadBlockRecord(uint8_t* image, uint8_t* bookmark, bool forward) {
    // Standing at the far end alone, no step is tried. With both flags set the step is still made,
    // and its result decides.
    const bool moved = forward ? !(FEOF && !FBOF) && NextRecord() : !(FBOF && !FEOF) && PriorRecord();
    if (!moved || (forward ? FEOF : FBOF)) {
        // A cursor never opened has records and bookmarks of no bytes, in buffers of none.
        if (FRecordSize > 0) std::memset(image, 0, FRecordSize);
        // Cleared like the image, so that a bookmark from an earlier call does not pass for this
        // slot's.
        ClearBookmark(bookmark);
        return false;
    }
    CopyCurrentRecord(image);
    GetBookmark(bookmark);
    return true;
}

uint16_t TDataCursor::ReadRecordsForward(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    // The argument carries the slots offered on entry and the records read on return. With 10
    // asked and 4 left, the caller gets 4 together with kResultEOF.
    const int32_t asked = numRecords;
    const int32_t bs = BookmarkSize();
    uint16_t result = 0;
    numRecords = 0;
    for (int32_t i = 0; i < asked; ++i) {
        // The index is widened before the multiplication, so the offset of a large block is not
        // worked out in 32 bits.
        uint8_t* image = recordsBuffer + static_cast<size_t>(i) * FRecordSize;
        uint8_t* bookmark = bookmarksBuffer + static_cast<size_t>(i) * bs;
        if (!ReadBlockRecord(image, bookmark, true)) {
            result = kResultEOF;
            break;
        }
        ++numRecords;
    }
    return result;
}

uint16_t TDataCursor::ReadRecordsBackward(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    const int32_t asked = numRecords;
    const int32_t bs = BookmarkSize();
    uint16_t result = 0;
    int32_t filled = 0;
    // Stepping back meets the records in descending order. Filling from the last slot down leaves
    // them ascending, as in a forward read.
    for (int32_t i = asked - 1; i >= 0; --i) {
        uint8_t* image = recordsBuffer + static_cast<size_t>(i) * FRecordSize;
        uint8_t* bookmark = bookmarksBuffer + static_cast<size_t>(i) * bs;
        if (!ReadBlockRecord(image, bookmark, false)) {
            result = kResultBOF;
            break;
        }
        ++filled;
    }
    // With 5 asked and 2 read, slots 3 and 4 move to 0 and 1, and slots 2 to 4 are zeroed. A block
    // filled completely is in place already, and one with no record has nothing to move.
    if (filled < asked && filled > 0) {
        // Slots asked - filled .. asked - 1 hold the records in ascending order: move them to the front.
        const int32_t from = asked - filled;
        // The ranges overlap when more than half of the slots were filled, which memmove allows.
        std::memmove(recordsBuffer, recordsBuffer + static_cast<size_t>(from) * FRecordSize,
                     static_cast<size_t>(filled) * FRecordSize);
        std::memmove(bookmarksBuffer, bookmarksBuffer + static_cast<size_t>(from) * bs, static_cast<size_t>(filled) * bs);
        std::memset(recordsBuffer + static_cast<size_t>(filled) * FRecordSize, 0,
                    static_cast<size_t>(asked - filled) * FRecordSize);
        std::memset(bookmarksBuffer + static_cast<size_t>(filled) * bs, 0, static_cast<size_t>(asked - filled) * bs);
    }
    numRecords = filled;
    return result;
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadFirstRecordBlock(numRecords, recordsBuffer, bookmarksBuffer));
    // One scope spans the positioning and all the reads, so they run under the same hold and not
    // each under its own.
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    // The cursor stands before the first record, so the first step of the read lands on it.
    SetToBegin();
    return ReadRecordsForward(numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TDataCursor::ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadNextRecordBlock(numRecords, recordsBuffer, bookmarksBuffer));
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    // Goes on from where the cursor stands: each read steps first, so the current record is not
    // delivered again.
    return ReadRecordsForward(numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadPriorRecordBlock(numRecords, recordsBuffer, bookmarksBuffer));
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    // Begins with the record before the current one; the cursor ends on the earliest record of the
    // block.
    return ReadRecordsBackward(numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadLastRecordBlock(numRecords, recordsBuffer, bookmarksBuffer));
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    // The cursor stands past the last record, so the first step back lands on it.
    SetToEnd();
    return ReadRecordsBackward(numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                              uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadAbsoluteRecordBlock(readOffset, numRecords, recordsBuffer, bookmarksBuffer));
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    // The block starts with the readOffset-th record: the cursor stands on the one before it.
    if (readOffset <= 1) {
        SetToBegin();
    } else if (!SetToRecordNumber(readOffset - 1)) {
        // Fewer than readOffset - 1 records means that the block is empty. For readOffset 5 the
        // cursor must reach record 4, and the read then starts with 5.
        numRecords = 0;
        return kResultEOF;
    }
    return ReadRecordsForward(numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer, bool resetPosition,
                                              int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen)
        return RemoteBlock(FRemote->ReadBookmarkRecordBlock(readOffset, bookmarkBuffer, resetPosition, numRecords,
                                                            recordsBuffer, bookmarksBuffer));
    // A copy, because the reads write into the caller's bookmark buffer and the way back needs the
    // original bytes at the very end.
    std::vector<uint8_t> bookmark(bookmarkBuffer, bookmarkBuffer + BookmarkSize());
    // Returns to the starting bookmark on every exit when resetPosition is set. It is declared
    // before the lock scope and so runs after that has ended, and after the bookmark copy, which
    // therefore still exists. Nothing may leave a destructor as an exception.
    struct TReturn {
        TDataCursor& C;
        bool Active;
        const std::vector<uint8_t>& Bookmark;
        ~TReturn() {
            if (!Active) return;
            try {
                C.SetToBookmark(Bookmark.data(), true, true);
            } catch (...) {
                // Going back is best effort: the block read's own result is what the caller gets.
            }
        }
    } back{*this, resetPosition, bookmark};
    TReadLockScope hold(*this, TReadLockScope::TEntry::Hold);
    if (!SetToBookmark(bookmark.data(), false, true)) {
        numRecords = 0;
        return kResultEOF;
    }
    // The read below steps once itself, so readOffset 1 begins with the record after the bookmark
    // and 3 with the third after it. Zero steps back once and begins with the bookmark's own
    // record. Running out of records ends the stepping early.
    for (int32_t i = 1; i < readOffset; ++i)
        if (!NextRecord()) break;
    for (int32_t i = 1; i > readOffset; --i)
        if (!PriorRecord()) break;
    // Stepping forward may have set the flag, and with it alone set ReadBlockRecord would not try
    // to move. The read finds the end for itself.
    FEOF = false;
    return ReadRecordsForward(numRecords, recordsBuffer, bookmarksBuffer);
}

// Positions on bookmark; when its record is gone (or cannot be reached) the image is cleared and
// marked gone, and the answer is false.
bool TDataCursor::SeekBlockBookmark(uint8_t* bookmark, uint8_t* image) {
    bool found = false;
    // An error while positioning counts as not found, so that one bad bookmark does not end the
    // whole block.
    try {
        found = SetToBookmark(bookmark, false, true);
    } catch (...) {
        found = false;
    }
    if (!found) {
        std::memset(image, 0, FRecordSize);
        SetOutcome(image, kStatusGone, KORVEL_KEYORRECDELETED);
    }
    return found;
}

void TDataCursor::RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    if (FRemote && FIsOpen) {
        FRemote->RefreshRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
        PullRemoteState();
        return;
    }
    // Done once for the block, ahead of the first record. A cursor without a session counts as not
    // strict.
    if (!(DataSession() && DataSession()->StrictChangeDetection())) Refresh();
    const int32_t bs = BookmarkSize();
    for (int32_t i = 0; i < numRecords; ++i) {
        uint8_t* image = recordsBuffer + static_cast<size_t>(i) * FRecordSize;
        uint8_t* bookmark = bookmarksBuffer + static_cast<size_t>(i) * bs;
        if (!SeekBlockBookmark(bookmark, image)) continue;
        try {
            const uint16_t code = GetCurrentRecord(image, false);
            if (code != 0) {
                // A returned code and a thrown error end alike: the outcome goes into this image
                // and the loop takes the next record.
                SetOutcome(image, kStatusFailed, code);
                continue;
            }
            PutRecordStatus(image, kStatusDone);
            // The bookmark is taken anew from the record as it was just read.
            GetBookmark(bookmark);
        } catch (...) {
            SetOutcome(image, kStatusFailed, CodeOf(std::current_exception()));
        }
    }
}

void TDataCursor::ApplyBlockParams(const uint8_t* paramRecordBuffer, uint8_t* recordBuffer) {
    const uint8_t* p = paramRecordBuffer;
    for (uint16_t i = 1; i <= FFieldCount; ++i) {
        const TFieldDefinition& d = FFieldDefinitions[i - 1];
        const int32_t width = BlockParamWidth(d);
        // A computed field has room in the parameters but is not set; its width must still be
        // stepped over, or the fields behind it would be read from the wrong place.
        if (d.ExpressionField) {
            p += width;
            continue;
        }
        if (d.DataType == fldBLOB) {
            // Layout from p: flag at 0, length at 1, address at 5. The address is not aligned
            // there, hence the memcpy into a pointer variable.
            const int32_t size = ReadValue<int32_t>(p + 1);
            const uint8_t* bytes = nullptr;
            std::memcpy(&bytes, p + 5, sizeof bytes);
            int32_t ignored = 0;
            // Opened as the engine's own, so that the block operation closes it whatever happens.
            OpenBlob(i, recordBuffer, kBlobOpenWrite, false, true, ignored);
            // Emptied first, so a parameter without bytes stores an empty value and a shorter one
            // keeps no tail of the old.
            TruncateBlob(i, recordBuffer, 0);
            if (p[0] != 0 && size > 0 && bytes) PutBlob(i, recordBuffer, 0, bytes, size);
        } else if (p[0] != 0) {
            PutField(static_cast<int16_t>(i), recordBuffer, p + 1);
        } else {
            PutField(static_cast<int16_t>(i), recordBuffer, nullptr);
        }
        p += width;
    }
}

void TDataCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                                 uint8_t* bookmarkBuffer) {
    // Set before anything can fail, so the count turns 1 only after the append and the bookmark
    // have succeeded.
    recordsAdded = 0;
    if (FRemote && FIsOpen) {
        FRemote->AddRecordBlock(recordsAdded, paramRecordBuffer, recordBuffer, bookmarkBuffer);
        PullRemoteState();
        return;
    }
    try {
        ApplyBlockParams(paramRecordBuffer, recordBuffer);
        AppendRecord(recordBuffer, true, true, false, false, false);
        PutRecordStatus(recordBuffer, kStatusDone);
        GetBookmark(bookmarkBuffer);
        recordsAdded = 1;
    } catch (...) {
        // Taken before the cancel, whose own failure must not replace the cause reported.
        const uint16_t code = CodeOf(std::current_exception());
        try {
            CancelRecord();
        } catch (...) {
            // The failure is already the record's outcome; a failed cancel has nothing to add.
        }
        SetOutcome(recordBuffer, kStatusFailed, code);
    }
    try {
        // Runs after success and failure alike, closing the values that ApplyBlockParams opened,
        // so the image goes back with block numbers and not handles.
        CancelAllBlobs(recordBuffer);
    } catch (...) {
        // The outcome is in the record's status; buffers left open end with the cursor.
    }
}

void TDataCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                                    uint8_t* bookmarkBuffer) {
    recordsUpdated = 0;
    if (FRemote && FIsOpen) {
        FRemote->UpdateRecordBlock(recordsUpdated, paramRecordBuffer, recordBuffer, bookmarkBuffer);
        PullRemoteState();
        return;
    }
    // The image already says that the record is gone, and no BLOB has been opened yet, so there is
    // nothing to close.
    if (!SeekBlockBookmark(bookmarkBuffer, recordBuffer)) return;
    try {
        const uint16_t code = GetCurrentRecord(recordBuffer, true);
        // Turns the code into an exception, so that one handler writes every failure into the
        // image.
        if (code != 0) CheckError(code);
        // The record has been fetched for the change by now, so parameters that do not fit must
        // cancel it before the error goes on to the outer handler.
        try {
            ApplyBlockParams(paramRecordBuffer, recordBuffer);
        } catch (...) {
            CancelRecord();
            throw;
        }
        ModifyRecord(recordBuffer, true, true, false);
        PutRecordStatus(recordBuffer, kStatusDone);
        GetBookmark(bookmarkBuffer);
        recordsUpdated = 1;
    } catch (...) {
        SetOutcome(recordBuffer, kStatusFailed, CodeOf(std::current_exception()));
    }
    try {
        CancelAllBlobs(recordBuffer);
    } catch (...) {
        // The outcome is in the record's status; buffers left open end with the cursor.
    }
}

void TDataCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                                    uint8_t* bookmarksBuffer) {
    recordsDeleted = 0;
    if (FRemote && FIsOpen) {
        FRemote->DeleteRecordBlock(numRecords, recordsDeleted, recordsBuffer, bookmarksBuffer);
        PullRemoteState();
        return;
    }
    const int32_t bs = BookmarkSize();
    for (int32_t i = 0; i < numRecords; ++i) {
        uint8_t* image = recordsBuffer + static_cast<size_t>(i) * FRecordSize;
        uint8_t* bookmark = bookmarksBuffer + static_cast<size_t>(i) * bs;
        // The outcome is in this slot's image; the records after it are still tried.
        if (!SeekBlockBookmark(bookmark, image)) continue;
        try {
            DeleteRecord(image, true);
            PriorRecord();
            // A record deleted here is marked gone, not done, and gets no code. One that was gone
            // before has the same status but carries KORVEL_KEYORRECDELETED, and only the former
            // is counted.
            PutRecordStatus(image, kStatusGone);
            ++recordsDeleted;
        } catch (...) {
            SetOutcome(image, kStatusFailed, CodeOf(std::current_exception()));
        }
    }
}

}  // namespace korvel
