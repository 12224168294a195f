// Bookmarks: the record number in physical order, the key in index order; setting the cursor to a
// bookmark (or its nearest visible neighbour) and to another cursor's position.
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

// Saves a cursor's place as plain bytes and finds it again. The active index sets both size and
// meaning, and the bytes carry no note of it, so a bookmark may only be used under the index it
// was taken with. Both setters look for the target first, then take the position and its BOF/EOF
// flags, then refresh or verify the current record. With FRemote set, the server's cursor does the
// moving and PullRemoteState copies the outcome back.
void TDataCursor::GetBookmark(uint8_t* buffer) const {
    if (FRemote) {
        if (FIsOpen) FRemote->GetBookmark(buffer);
        return;
    }
    if (IsPhysicalNavigation()) {
        WriteValue(buffer, FCurRecordNumber);
        return;
    }
    // A cursor never opened has no key: its bookmark has no bytes, and its buffer may be none.
    if (FKeySize == 0) return;
    const uint8_t* key = CurrentKey();
    if (key)
        std::memcpy(buffer, key, FKeySize);
    else
        std::memset(buffer, 0, FKeySize);
}

// Writes the same zeros GetBookmark gives when there is no current key; a size of 0 skips the
// memset, since the buffer may then be null.
void TDataCursor::ClearBookmark(uint8_t* buffer) const {
    if (const uint16_t size = BookmarkSize()) std::memset(buffer, 0, size);
}

bool TDataCursor::SetToBookmark(const uint8_t* buffer, bool nearSet, bool suppressChangeDetection) {
    if (!FIsOpen) return false;
    if (FRemote) {
        const bool found = FRemote->SetToBookmark(buffer, nearSet, suppressChangeDetection);
        PullRemoteState();
        return found;
    }
    TReadLockScope scope(*this, suppressChangeDetection ? TReadLockScope::TEntry::Nothing : TReadLockScope::TEntry::PrepareRead);
    if (const TFilterView filters = FilterView(); filters.PhysicalFiltered()) {
        const int32_t wanted = ReadValue<int32_t>(buffer);
        const TDataBitmap& bits = filters.Bitmap();
        const bool passing = bits.BitSet(wanted);
        // An exact request for a record the filters hide ends here, before the position is
        // touched.
        if (!passing && !nearSet) return false;
        int32_t n = 0;
        if (passing) {
            n = wanted;
        } else {
            // Near search looks forward first, then falls back to the last passing record. With
            // records 3 and 7 passing, bookmark 5 lands on 7, and so does bookmark 9.
            int32_t v = std::max(wanted, 0);
            if (bits.NextBitSet(v)) {
                n = v;
            } else {
                v = bits.BitCount() + 1;
                if (bits.PriorBitSet(v)) n = v;
            }
        }
        if (n == 0) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return nearSet;
        }
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        // The old ordinal belonged to the previous record; 0 marks it as not known.
        FFilterOrdinal = 0;
        RefreshCurrentRecord(1);
        VerifyCurrentRecord(1);
        // Compared after the refresh and verify, so an exact request succeeds only if the cursor
        // still stands on the wanted record.
        return nearSet || FCurRecordNumber == wanted;
    }
    if (IsPhysicalNavigation()) {
        const int32_t wanted = ReadValue<int32_t>(buffer);
        std::vector<uint8_t> image;
        const bool live = FetchRecord(wanted, false, 0, image) && image[0] != rsFree;
        if (!live && !nearSet) return false;
        // A free or unreadable slot gives way to the next live one, else to the one before. With
        // slots 4 and 9 live, bookmark 6 goes to 9 and bookmark 12 back to 9.
        int32_t n = live ? wanted : FindLivePhysical(wanted, 1);
        if (n == 0) n = FindLivePhysical(wanted, 2);
        if (n == 0) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return nearSet;
        }
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        RefreshCurrentRecord(1);
        return nearSet || n == wanted;
    }
    TKeyBuffer key;
    std::memcpy(key.data(), buffer, FKeySize);
    TIndexTree tree = Tree();
    // A key outside the range moves the cursor to the range's first or last record even when the
    // set is not near.
    const bool outside = FRangeInEffect && (CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) < 0 ||
                                            CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) > 0);
    const bool found = tree.SearchKey(key.data(), nearSet, View(), *FPos);
    NoteTree(tree);
    if (!found && !nearSet && !outside) return false;
    TakePosition();
    if (found) FEOF = FBOF = false;
    VerifyCurrentRecord(1);
    if (nearSet) return true;
    const uint8_t* current = CurrentKey();
    // An exact request is judged by the key landed on: with a range of 10 to 20, bookmark 25 moves
    // the cursor to the range's edge yet returns false.
    return current && CompareKeys(FKeyDesc, current, key.data(), FKeySize) == 0;
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF) {
    if (FServerSynched || !FIsOpen || !bookmarkBuffer) return;
    FBOF = wasBOF;
    FEOF = wasEOF;
    TKeyBuffer own{};
    GetBookmark(own.data());
    // When the bookmarks match, no move is made, so the BOF and EOF just set survive; a successful
    // search would clear them.
    if (CompareBookmarks(own.data(), bookmarkBuffer) != 0) {
        SetToBookmark(bookmarkBuffer, true, false);
    }
    FServerSynched = true;
}

int TDataCursor::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
    if (IsPhysicalNavigation()) return CompareIntegers(ReadValue<int32_t>(first), ReadValue<int32_t>(second));
    return CompareKeys(FKeyDesc, first, second, FKeySize);
}

// Unlike SetToBookmark, failure raises an error instead of returning false.
void TDataCursor::SetToDataCursor(TDataCursor& source) {
    if (FRemote) {
        if (!source.FRemote) RaiseCursorError(KORVEL_RECNOTFOUND);
        FRemote->SetToDataCursor(*source.FRemote);
        PullRemoteState();
        return;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    if (IsPhysicalNavigation()) {
        const int32_t n = source.CurrentRecordNumber();
        std::vector<uint8_t> image;
        if (n == 0 || !FetchRecord(n, false, 0, image) || image[0] == rsFree) RaiseCursorError(KORVEL_RECNOTFOUND);
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        RefreshCurrentRecord(1);
        return;
    }
    TKeyBuffer key;
    // The key is built from the source's record under this cursor's index, so the two cursors may
    // have different active indexes.
    GetKeyValues(source.CurrentRecordBuffer(), key.data());
    TIndexTree tree = Tree();
    const bool outside = FRangeInEffect && (CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) < 0 ||
                                            CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) > 0);
    const bool found = tree.SearchKey(key.data(), false, View(), *FPos);
    NoteTree(tree);
    // A key outside the range still moves the cursor before the error below is raised, so a caller
    // that catches it cannot count on the old position.
    if (found || outside) TakePosition();
    if (found) FBOF = FEOF = false;
    VerifyCurrentRecord(1);
    if (!found || !CompareCurrentRecordToKey(key.data(), FKeySize)) RaiseCursorError(KORVEL_RECNOTFOUND);
}

}  // namespace korvel
