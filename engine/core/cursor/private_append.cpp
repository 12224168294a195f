// The straight append of a private result table: a temporary table that only its own statement
// writes and reads (exclusive, hooks suppressed, no BLOBs, counters or validity checks). Its rows
// need no hooks, record locks, unique-key checks or undo log: nobody else sees the table, and a
// statement that fails while filling it empties it (see the SQL processor's row loop). A new row
// takes the slot at the end of the file; while the file's bytes are still in memory the slot is
// written there directly, past the block cache (no buffer to take, recycle and flush per row).
// While the primary index is filled in bulk, the rows are held with their keys and written in key
// order when the keys go into the index.
#include <algorithm>
#include <cstring>

#include "engine/core/btree/keys.h"
#include "engine/core/btree/tree.h"
#include "engine/core/btree/work_buffers.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

bool TDataCursor::StraightAppendAllowed(bool refreshFilter, bool skipKeyChecks, bool skipAutoInc,
                                        bool copyRecordNo) const {
    if (refreshFilter || !skipKeyChecks || copyRecordNo || FRemote || !FIsOpen || !FDataTable) return false;
    if (!FResultSet || !FTemporary || !FExclusive || !FSuppressTriggers || FCachedUpdates || FMarkedReadOnly)
        return false;
    if ((FHasAutoIncFields && !skipAutoInc) || FHasValidityChecks || FDataTable->HasBlobs()) return false;
    if (FDataTable->InTransaction()) return false;
    const TDataFile& df = FDataTable->DataFile();
    // A free slot to reuse, or enciphered slots: the general path.
    return df.Header().NextFreeRecord == 0 && !df.Encrypted();
}

std::optional<bool> TDataCursor::AppendRecordIfNew(uint8_t* recordBuffer) {
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected || FIndexPos == kTextIndexSlot || !FKeyUnique)
        return std::nullopt;
    if ((FBulkKeys && FIndexPos == 0) || FRangeInEffect || FFiltersInEffect) return std::nullopt;
    if (FReadOnly || FMarkedReadOnly || !StraightAppendAllowed(false, true, true, false)) return std::nullopt;
    return StraightAppend(recordBuffer, false, true);
}

uint8_t* TDataCursor::SlotImage(const uint8_t* recordBuffer, const TDataFile& df) {
    const size_t bufferSize = static_cast<size_t>(df.BufferSize());
    const size_t copied = std::min<size_t>(FRecordSize, bufferSize);
    FScratchRecord.resize(std::max<size_t>(FRecordSize, bufferSize));
    uint8_t* image = FScratchRecord.data();
    std::memcpy(image, recordBuffer, copied);
    if (FScratchRecord.size() > copied) std::memset(image + copied, 0, FScratchRecord.size() - copied);
    PutRecordNo(image, 0);
    return image;
}

bool TDataCursor::StraightAppend(uint8_t* recordBuffer, bool setRecordHash, bool checkSelected) {
    TDataFile& df = FDataTable->DataFile();
    const uint8_t indexCount = IndexCount();
    // While the primary index alone is filled in bulk, the row is held with its key and written
    // with the others in key order when the keys go into the index (see BuildHeldKeys): the slots
    // then follow the index, and a read in its order goes forward through the file.
    const bool hold = FBulkKeys && !checkSelected && indexCount == 0;
    const int32_t slotNumber = df.IOBlocksUsed() + 1;
    // The slot's bytes as the general path stores them, with a new record ID and (unless deferred)
    // the hash.
    uint8_t* image = SlotImage(recordBuffer, df);
    // Every record ID of the table is at most its last given ID: the next one, unless the counter
    // wraps, is free without looking it up in the primary index.
    if (const int32_t last = LastRecordID(); !FSuppressRecordIDs && NextSequenceNumber(last) > last)
        PutRecordID(image, NextSequenceNumber(last));
    else
        SetRecordID(image, false);
    if (setRecordHash && !FDeferRecordHash) PutRecordHash(image, CalcRecordHash(image));
    const uint8_t checked = checkSelected ? FIndexPos : kNoIndexSelected;
    if (checkSelected) {
        TKeyBuffer key;  // filled by GetKeyValues
        GetKeyValues(image, key.data());
        if (!Tree().InsertKeyIfAbsent(key.data(), slotNumber)) return false;
    }
    int32_t heldNumber = 0;
    if (hold) {
        FBulkImageSize = FScratchRecord.size();
        FBulkImages.insert(FBulkImages.end(), image, image + FBulkImageSize);
        heldNumber = -static_cast<int32_t>(FBulkImages.size() / FBulkImageSize);
    } else {
        WriteSlot(df, slotNumber, image);
    }
    FRecordStored = false;
    IncRecordCount();
    SetRecordID(image, true);
    {
        // Each index takes its key through its own layout, the selected index staying selected; its
        // position goes, as a selection would drop it.
        const std::vector<TAppendKeyLayout>& layouts = AppendKeyLayouts();
        TKeyBuffer key;  // filled by AppendKeyValues before each use
        for (uint8_t pos = 0; pos <= indexCount; ++pos) {
            if (pos == checked) continue;
            const TAppendKeyLayout& layout = layouts[pos];
            AppendKeyValues(layout, image, key.data());
            if (pos == 0 && FBulkKeys) {
                HoldBulkKey(key.data(), hold ? heldNumber : slotNumber);
                continue;
            }
            TIndexTree(FDataTable->IndexFile(), *FPages, layout.Desc).InsertKey(key.data(), slotNumber);
        }
        if (FPos) FPos->Reset();
    }
    // A held row has no slot yet: its text index entries go in when it is written, and the cursor
    // stays where it stood.
    if (!hold) {
        AddTextIndexEntries(slotNumber, image);
        StandOnAppended(slotNumber, image, recordBuffer);
    }
    if (GetRecordNo(FLastRecord.data()) != 0 || FLastRecord.size() != FRecordSize) FLastRecord.assign(FRecordSize, 0);
    FRecordStored = true;
    // What a write without a filter refresh leaves: the counts of an unranged cursor follow.
    FFilterWriteKind = 0;
    if (FFilterState) FFilterState->LiveValid = false;
    if (!FRangeInEffect) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
    }
    FlushBuffers(false, false, true, true, false);
    return true;
}

const std::vector<TDataCursor::TAppendKeyLayout>& TDataCursor::AppendKeyLayouts() {
    const uint64_t indexStamp = FDataTable->IndexFile().DefinitionStamp();
    const uint64_t fieldStamp = FDataTable->DataFile().DefinitionStamp();
    const size_t count = static_cast<size_t>(IndexCount()) + 1;
    if (FAppendKeys.size() == count && FAppendKeysIndexStamp == indexStamp && FAppendKeysFieldStamp == fieldStamp &&
        FAppendKeysLocaleID == FLocaleID)
        return FAppendKeys;
    FAppendKeysIndexStamp = 0;
    std::vector<TAppendKeyLayout> layouts(count);
    {
        const TIndexRestore restore(*this);
        for (uint8_t pos = 0; pos < count; ++pos) {
            SelectIndex(pos);
            TAppendKeyLayout& layout = layouts[pos];
            layout.KeySize = FKeySize;
            layout.Unique = FKeyUnique;
            layout.CaseInsensitive = FKeyCaseInsensitive;
            layout.Desc = FKeyDesc;
            for (int32_t i = 0; i < FKeyFieldCount && FKeyFields[static_cast<size_t>(i)] != 0; ++i) {
                const TFieldDefinition& d = KeyFieldDefinition(i);
                layout.Parts.push_back({d.FieldNum, d.Offset, d.DataType, d.DataSize, GetFieldKeySize(d)});
            }
        }
    }
    FAppendKeys.swap(layouts);
    FAppendKeysIndexStamp = indexStamp;
    FAppendKeysFieldStamp = fieldStamp;
    FAppendKeysLocaleID = FLocaleID;
    return FAppendKeys;
}

namespace {

// Held keys (and rows) beyond this many bytes are put into the index at once, and the rest of the
// fill goes row by row: memory stays bounded for any result size.
constexpr size_t kMaxHeldKeyBytes = size_t{64} << 20;
// Held buffers up to this many bytes stay with the cursor when emptied.
constexpr size_t kKeptBulkBytes = size_t{1} << 20;
// The held bytes between two looks at the room the work's memory budgets leave.
constexpr size_t kRoomLookStep = size_t{256} << 10;

}  // namespace

void TDataCursor::HoldBulkKey(const uint8_t* key, int32_t recordNumber) {
    FBulkKeyBytes.insert(FBulkKeyBytes.end(), key, key + FBulkKeySize);
    FBulkRecordNumbers.push_back(recordNumber);
    const size_t held = FBulkKeyBytes.size() + FBulkImages.size();
    if (held >= kMaxHeldKeyBytes) {
        BuildHeldKeys();
    } else if (held >= FBulkRoomLookAt) {
        FBulkRoomLookAt = held + kRoomLookStep;
        if (!HeldKeysHaveRoom()) BuildHeldKeys();
    }
}

// Whether the held keys may go on growing within the memory the work's budgets leave (the
// session's, the user's and the server's bound): room for the sort of what is held, and for the
// held buffers growing once more, each to twice its room (while a buffer grows, its old and new
// room are both held), set aside so that fills of other sessions at the same moment do not count
// on it too. Past that the keys go into the index now, and the rows on to their pages, which a
// temporary table's file sends to disk under pressure.
bool TDataCursor::HeldKeysHaveRoom() {
    std::shared_ptr<TMemoryBudget> budget = TWorkBudgets::Memory();
    if (!budget) return true;
    const auto capacity = [](const auto& v) { return static_cast<int64_t>(v.capacity() * sizeof(v[0])); };
    const int64_t heldRoom = capacity(FBulkKeyBytes) + capacity(FBulkImages) + capacity(FBulkRecordNumbers);
    int64_t need = SortBulkKeysBytes(FBulkRecordNumbers.size()) + 2 * heldRoom;
    // Where the process does not measure its allocations, the held buffers count nowhere yet.
    if (!TMemoryTracker::Measuring()) need += heldRoom;
    return FBulkRoom.Reset(std::move(budget), need);
}

// Puts the held keys into the primary index and ends the bulk fill, whatever happens.
void TDataCursor::BuildHeldKeys() {
    if (!FBulkKeys) return;
    FBulkKeys = false;
    // What was set aside for the sort is its own once the sort is done.
    struct TRoomBack {
        TMemoryReservation& Room;
        ~TRoomBack() { Room.Clear(); }
    } roomBack{FBulkRoom};
    std::vector<uint8_t> bytes, images;
    std::vector<int32_t> numbers;
    bytes.swap(FBulkKeyBytes);
    numbers.swap(FBulkRecordNumbers);
    images.swap(FBulkImages);
    // The buffers of a small fill go back empty, their room kept for the next (a statement run
    // again and again fills its result each time); a large fill's room is kept for the process.
    struct TGiveBack {
        TDataCursor& C;
        std::vector<uint8_t>& Bytes;
        std::vector<int32_t>& Numbers;
        std::vector<uint8_t>& Images;
        ~TGiveBack() {
            if (Bytes.capacity() + Numbers.capacity() * sizeof(int32_t) + Images.capacity() > kKeptBulkBytes) {
                KeepWorkBuffer(Images);
                KeepWorkBuffer(Bytes);
                KeepWorkBuffer(Numbers);
                return;
            }
            Bytes.clear();
            Numbers.clear();
            Images.clear();
            C.FBulkKeyBytes.swap(Bytes);
            C.FBulkRecordNumbers.swap(Numbers);
            C.FBulkImages.swap(Images);
        }
    } giveBack{*this, bytes, numbers, images};
    if (numbers.empty()) return;
    const TIndexRestore restore(*this);
    SelectIndex(0);
    TDataFile& df = FDataTable->DataFile();
    if (numbers.size() == 1) {
        // One key (a one-row result) goes into the index as a single insert: nothing to sort, and no
        // level lists to build.
        int32_t slotNumber = numbers.front();
        if (slotNumber <= 0) {
            slotNumber = df.IOBlocksUsed() + 1;
            if (!WriteSlot(df, slotNumber, images.data())) FlushBuffers(false, false, true, true, false);
            AddTextIndexEntries(slotNumber, images.data());
        }
        Tree().InsertKey(bytes.data(), slotNumber);
        return;
    }
    std::vector<TBulkKey> keys = TakeWorkBuffer<TBulkKey>();
    struct TKeepKeys {
        std::vector<TBulkKey>& Keys;
        ~TKeepKeys() { KeepWorkBuffer(Keys); }
    } keepKeys{keys};
    keys.reserve(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) keys.push_back({bytes.data() + i * FBulkKeySize, numbers[i]});
    SortBulkKeys(FKeyDesc, keys);
    // The held rows take the next slots in key order; their images lie in arrival order, each
    // fetched a few rows ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + kAhead < keys.size() && keys[i + kAhead].RecordNumber <= 0)
            __builtin_prefetch(images.data() + static_cast<size_t>(-keys[i + kAhead].RecordNumber - 1) * FBulkImageSize);
        TBulkKey& key = keys[i];
        if (key.RecordNumber > 0) continue;
        const uint8_t* image = images.data() + static_cast<size_t>(-key.RecordNumber - 1) * FBulkImageSize;
        const int32_t slotNumber = df.IOBlocksUsed() + 1;
        // A slot written through the cache is flushed as a straight append flushes it.
        if (!WriteSlot(df, slotNumber, image)) FlushBuffers(false, false, true, true, false);
        AddTextIndexEntries(slotNumber, image);
        key.RecordNumber = slotNumber;
    }
    Tree().InsertSortedKeys(keys);
}

bool TDataCursor::WriteSlot(TDataFile& df, int32_t slotNumber, const uint8_t* image) {
    if (WriteSlotDirectly(df, slotNumber, image)) return true;
    TRecord* slot = TakeFreeRecord();
    std::memcpy(slot->Buffer(), image, static_cast<size_t>(df.BufferSize()));
    slot->SetIsDirty(true);
    PutRecordBuffer(slot);
    return false;
}

// A new slot goes straight into the bytes of a file still held in memory, where no cached buffer
// can stand for it, or onto the end of one that spilled from memory (its appended tail). False when
// the file is not in that state: the slot then takes a cache buffer.
bool TDataCursor::WriteSlotDirectly(TDataFile& df, int32_t slotNumber, const uint8_t* image) {
    const TBaseFile* base = df.BaseFile();
    if (!base || !base->BeganInMemory() || df.CachedBuffer(slotNumber)) return false;
    const bool inMemory = base->InMemoryStage();
    // A write journal, where one is active, sees every write through the general path.
    if (!inMemory && TWriteJournal::Active()) return false;
    df.CheckMaximumSize();
    const int64_t position = df.HeaderSize() + static_cast<int64_t>(slotNumber - 1) * df.IOBlockSize();
    // A slot at the end of the bytes goes on in one step.
    if (TWriteJournal::Active() || !df.AppendInMemory(position, image, df.IOBlockSize())) {
        if (!inMemory) return false;
        df.UnderFileLock([&] {
            df.Seek(position, 0);
            df.Write(image, df.IOBlockSize());
        });
    }
    df.IncIOBlocksUsed();
    FDataTable->SetWrittenTo(true);
    return true;
}

void TDataCursor::StandOnAppended(int32_t slotNumber, const uint8_t* image, uint8_t* recordBuffer) {
    FCurrentRecord.assign(image, image + FRecordSize);
    FCurrentPending = false;
    FCurrentRecordNumber = slotNumber;
    FCurRecordNumber = slotNumber;
    FBOF = FEOF = false;
    PutRecordNo(recordBuffer, slotNumber);
}

// The stored bytes of the one row of a private result table without secondary or text indexes,
// held in memory with no cached buffer for its slot, and no range, filter or bulk fill on the
// cursor: the state in which a row is written over it (RewriteSoleRow, ReplaceSoleRow). Null
// otherwise.
const uint8_t* TDataCursor::SoleRowSlot() const {
    if (FBulkKeys || FRangeInEffect || FFiltersInEffect || !StraightAppendAllowed(false, true, true, false))
        return nullptr;
    TDataFile& df = FDataTable->DataFile();
    if (TotalRecordCount() != 1 || df.IOBlocksUsed() != 1 || IndexCount() != 0 || HasTextIndex()) return nullptr;
    TBaseFile* base = df.BaseFile();
    if (!base || !base->InMemoryStage() || df.CachedBuffer(1) || TWriteJournal::Active()) return nullptr;
    // The slot's bytes as the memory stage holds them (what SlotInMemory gives, its checks made above).
    const uint8_t* stored = base->MemoryBytes(df.HeaderSize(), df.IOBlockSize());
    return stored && stored[0] != rsFree ? stored : nullptr;
}

// The one row of a private result whose primary index holds nothing but record IDs is replaced
// where it lies: it keeps its slot and record ID, so the index holds it already. False (nothing
// written) when the table is in another state (see SoleRowSlot).
bool TDataCursor::RewriteSoleRow(uint8_t* recordBuffer) {
    const uint8_t* stored = SoleRowSlot();
    if (!stored) return false;
    const TIndexDefinition& primary = GetIndexDefinition(0);
    if (primary.KeyFieldCount != 1 || primary.KeyFields[0] != kRecordIDFieldNum) return false;
    TDataFile& df = FDataTable->DataFile();
    const int32_t recordID = GetRecordID(stored);
    uint8_t* image = SlotImage(recordBuffer, df);
    PutRecordID(image, recordID);
    if (!FDeferRecordHash) PutRecordHash(image, CalcRecordHash(image));
    // The row as it lies already (the statement executed again over unchanged rows): nothing is
    // written, and the table and its stamps stay as they are.
    const bool unchanged = std::memcmp(stored, image, static_cast<size_t>(df.IOBlockSize())) == 0;
    if (!unchanged) WriteSoleSlot(df, image);
    StandOnAppended(1, image, recordBuffer);
    SettleSoleRow(!unchanged);
    return true;
}

// The row an emptied table would take as its first (see StraightAppend) goes into the one slot, and
// its key replaces the only key of the primary index on its page: no file is cut, no buffer dropped
// and no page taken again, which emptying and appending cost.
bool TDataCursor::ReplaceSoleRow(uint8_t* recordBuffer) {
    const uint8_t* stored = SoleRowSlot();
    if (!stored) return false;
    TDataFile& df = FDataTable->DataFile();
    uint8_t* image = SlotImage(recordBuffer, df);
    if (!FSuppressRecordIDs) PutRecordID(image, NextSequenceNumber(0));
    if (!FDeferRecordHash) PutRecordHash(image, CalcRecordHash(image));
    const bool unchanged = std::memcmp(stored, image, static_cast<size_t>(df.IOBlockSize())) == 0;
    // On the primary index the cursor is left standing on the row, its position at the index's
    // first key (taken with the replaced key, or kept from the last walk while the leaf is as it
    // was): a reader going to the start then finds it there (see SetToEdge) instead of walking the
    // index and reading the row again.
    TTreePosition* standOn = FPos && FIndexPos == 0 ? FPos.get() : nullptr;
    if (!unchanged) {
        const TAppendKeyLayout& layout = AppendKeyLayouts().front();
        TKeyBuffer key;  // filled by AppendKeyValues
        AppendKeyValues(layout, image, key.data());
        if (!TIndexTree(FDataTable->IndexFile(), *FPages, layout.Desc).ReplaceOnlyKey(key.data(), 1, standOn))
            return false;
        FDataTable->IndexFile().UpdateHeaderStamp();
        WriteSoleSlot(df, image);
    }
    // The last record ID an emptied table counts after this row.
    if (const int32_t last = std::max(0, GetRecordID(image)); LastRecordID() != last) SetLastRecordID(last);
    if (standOn) {
        StandOnAppended(1, image, recordBuffer);
    } else {
        ClearPosition();
        ReadCurrentRecord(0, 0);
    }
    SettleSoleRow(!unchanged);
    return true;
}

// What a straight append leaves on a table of one row; flushed when the row was written.
void TDataCursor::SettleSoleRow(bool written) {
    if (GetRecordNo(FLastRecord.data()) != 0 || FLastRecord.size() != FRecordSize) FLastRecord.assign(FRecordSize, 0);
    FRecordStored = true;
    FFilterWriteKind = 0;
    if (FFilterState) FFilterState->LiveValid = false;
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = 1;
    if (written) FlushBuffers(false, false, true, true, false);
}

void TDataCursor::WriteSoleSlot(TDataFile& df, const uint8_t* image) {
    df.WriteAtPosition(df.HeaderSize(), image, df.IOBlockSize());
    FDataTable->SetWrittenTo(true);
    df.UpdateHeaderStamp();
}

}  // namespace korvel
