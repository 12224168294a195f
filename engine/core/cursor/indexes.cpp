// Index build and deletion: a new primary or secondary index is installed on an exclusively
// opened table and filled with one key per live record in physical order (a temporary table's keys
// sorted and put in at once, the leaves first, then the levels above). Records whose key violates a
// unique index are removed only when the build runs to its end, so a stopped build leaves data and
// indexes as they were. Deleting an index returns its pages to the free list.
//
// A table whose flushes go through the folder's journal writes nothing in place while its index
// changes: the change waits in its cache, a failed one is dropped from there, and a whole one
// reaches the disk as one synced journalled write. A power cut then leaves the table with its old
// indexes or its new ones, and an index reported added or dropped stays so. Other tables (in
// memory, temporary, written beside another) build under a backup copy of the index file that is
// put back when the build stops (a temporary table's secondary index has none: a stopped build
// deletes the new index).
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

namespace {

constexpr int32_t kMaxIndexKeySize = 4106;
constexpr uint8_t dlUnknown = 0, dlKeyViolation = 1;
// A bulk build holds every key in memory; a larger one goes one by one.
constexpr size_t kMaxBulkKeyBytes = size_t{64} << 20;

}  // namespace

void TDataCursor::AddPrimaryIndex(TIndexDefinition newIndexDefinition, bool suppressKeyViolation, bool, bool) {
    AddIndex(true, std::move(newIndexDefinition), suppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition newIndexDefinition, bool suppressKeyViolation, bool, bool) {
    AddIndex(false, std::move(newIndexDefinition), suppressKeyViolation);
}

void TDataCursor::AddIndex(bool primary, TIndexDefinition def, bool suppressKeyViolation) {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NEEDEXCLACCESS);
    if (FRemote) {
        RemoteAddIndex(primary, def);
        return;
    }
    const std::string name = primary ? std::string("Primary") : def.IndexName;
    uint8_t fieldCount = 0;
    while (fieldCount < kMaxKeyFields && def.KeyFields[fieldCount] != 0) ++fieldCount;
    int32_t keySize = CalcKeySizeSum(def, PhysicalFields());
    if (keySize > kMaxIndexKeySize || keySize > IndexPageBufferSize() / 3 || keySize == 0)
        RaiseCursorError(KORVEL_INVALIDKEY, {}, name);
    if (!primary && !def.KeyUnique) keySize += 4;
    def.KeySize = static_cast<uint16_t>(keySize);
    def.KeyFieldCount = fieldCount;
    if (primary) def.KeyUnique = true;

    TIndexFile& ix = FDataTable->IndexFile();
    TDataFile& df = FDataTable->DataFile();
    // A temporary table's secondary index is built without the backup copy of its index file (a
    // file of its own in the folder, written and deleted again at every build, as for each part of
    // a set operation): a stopped build takes the new index out again instead.
    const bool cached = FDataTable->JournalsWrites();
    const bool backup = !cached && (primary || !FTemporary);
    // What the table cached before goes first: a stopped build drops only its own writes.
    if (cached) SyncedFlush(false);
    if (backup) InternalBackupIndex(FDataDirectory);
    try {
        if (primary)
            ix.AddPrimaryIndex(def);
        else
            ix.AddSecondaryIndex(def);
    } catch (...) {
        // A refused definition leaves no backup behind.
        try {
            if (backup) InternalRestoreIndex(FDataDirectory, true, true);
        } catch (...) {
            // The refused definition's error is the one to report.
        }
        throw;
    }
    const uint8_t pos = primary ? 0 : ix.IndexCount();
    const uint8_t savedIndex = FIndexPos;
    bool stopped = false, stopAsking = false, failed = false;
    std::exception_ptr error;
    std::vector<int32_t> toRemove;
    const int32_t used = df.IOBlocksUsed();
    uint16_t reported = 0;
    std::vector<uint8_t> image;
    TKeyBuffer key{};
    // Inside a catch: the caller says whether the record may stay without its key, else the build
    // stops with the error.
    auto unknownLoss = [&] {
        bool doContinue = false;
        DoDataLost(dlUnknown, std::string(), doContinue, stopAsking);
        if (!doContinue) {
            stopped = true;
            error = std::current_exception();
        }
    };
    auto progress = [&](int32_t n) {
        const uint16_t pct = static_cast<uint16_t>(static_cast<int64_t>(n) * 100 / std::max(used, 1));
        if (pct >= reported + std::max<uint16_t>(ProgressPercent(), 1)) {
            reported = pct;
            DoProgress(pct);
        }
    };
    // A temporary table (a result) takes its keys in bulk when no key violation can ask the caller:
    // the keys are gathered in physical order, sorted (equal keys keep that order) and the index is
    // built leaves first. Of equal keys in a unique index the first stays, as one by one. Other tables
    // keep the one-by-one build, whose page layout their files already have.
    // The keys are held with their record numbers and sorted: within what the work's memory
    // budgets leave (a server's sessions), else one by one, the index's pages going to disk.
    const bool unique = primary || def.KeyUnique;
    const size_t rows = static_cast<size_t>(std::max(TotalRecordCount(), 0));
    TMemoryReservation bulkRoom;
    const bool bulk = FTemporary && (suppressKeyViolation || !unique) &&
                      static_cast<size_t>(keySize) * rows <= kMaxBulkKeyBytes &&
                      bulkRoom.Reset(TWorkBudgets::Memory(),
                                     static_cast<int64_t>((static_cast<size_t>(keySize) + sizeof(int32_t)) * rows) +
                                         SortBulkKeysBytes(rows));
    try {
        if (bulk && TotalRecordCount() > 0) {
            FIndexPos = kNoIndexSelected;
            SelectIndex(pos);
            const size_t size = FKeySize;
            std::vector<uint8_t> bytes;
            std::vector<int32_t> numbers;
            bytes.reserve(size * static_cast<size_t>(TotalRecordCount()));
            numbers.reserve(static_cast<size_t>(TotalRecordCount()));
            for (int32_t n = 1; n <= used && !stopped; ++n) {
                if (!FetchRecord(n, false, 0, image) || image[0] == rsFree) continue;
                try {
                    GetKeyValues(image.data(), key.data());
                    bytes.insert(bytes.end(), key.data(), key.data() + size);
                    numbers.push_back(n);
                } catch (const std::exception&) {
                    // As one by one: the record keeps its data and has no key here, or the build stops.
                    unknownLoss();
                }
                progress(n);
            }
            if (!stopped) {
                std::vector<TBulkKey> keys;
                keys.reserve(numbers.size());
                for (size_t i = 0; i < numbers.size(); ++i) keys.push_back({bytes.data() + i * size, numbers[i]});
                SortBulkKeys(FKeyDesc, keys);
                if (FKeyUnique) {
                    size_t kept = 0;
                    for (size_t i = 0; i < keys.size(); ++i) {
                        if (kept > 0 && CompareKeys(FKeyDesc, keys[kept - 1].Key, keys[i].Key) == 0)
                            toRemove.push_back(keys[i].RecordNumber);
                        else
                            keys[kept++] = keys[i];
                    }
                    keys.resize(kept);
                    std::sort(toRemove.begin(), toRemove.end());
                }
                Tree().InsertSortedKeys(keys);
            }
        } else if (TotalRecordCount() > 0) {
            for (int32_t n = 1; n <= used && !stopped; ++n) {
                if (!FetchRecord(n, false, 0, image) || image[0] == rsFree) continue;
                try {
                    FIndexPos = kNoIndexSelected;
                    SelectIndex(pos);
                    GetKeyValues(image.data(), key.data());
                    TIndexTree tree = Tree();
                    if ((primary || FKeyUnique) && tree.KeyExists(key.data())) {
                        if (suppressKeyViolation)
                            toRemove.push_back(n);
                        else
                            tree.RaiseKeyViolation(FIndexName);
                    } else {
                        tree.InsertKey(key.data(), n);
                    }
                } catch (const EEngineError& e) {
                    bool doContinue = false;
                    if (e.ErrorCode == KORVEL_KEYVIOL && stopAsking) {
                        doContinue = true;
                    } else if (e.ErrorCode == KORVEL_KEYVIOL) {
                        DoDataLost(dlKeyViolation, name, doContinue, stopAsking);
                    } else {
                        DoDataLost(dlUnknown, std::string(), doContinue, stopAsking);
                        if (doContinue) continue;  // the record keeps its data; it has no key here
                    }
                    if (doContinue) {
                        toRemove.push_back(n);
                    } else {
                        // A refused build is reported after the table is put back.
                        stopped = true;
                        error = std::current_exception();
                    }
                } catch (const std::exception&) {
                    unknownLoss();
                }
                progress(n);
            }
        }
        if (!stopped) {
            // The refused records go now that the index is complete.
            const uint8_t count = ix.IndexCount();
            for (int32_t n : toRemove) {
                TRecord* slot = nullptr;
                if (!GetRecordBuffer(n, false, 0, slot, false) || !slot) continue;
                try {
                    // Keys in the other indexes (for a primary build, every secondary one).
                    std::vector<uint8_t> old(slot->Buffer(), slot->Buffer() + FRecordSize);
                    for (uint8_t p = 0; p <= count; ++p) {
                        if (p == pos) continue;
                        FIndexPos = kNoIndexSelected;
                        SelectIndex(p);
                        GetKeyValues(old.data(), key.data());
                        Tree().RemoveKey(key.data());
                    }
                    PurgeRecord(slot, 0);
                } catch (...) {
                    PutRecordBuffer(slot);
                    throw;
                }
                PutRecordBuffer(slot);
            }
            if (reported < 100) DoProgress(100);
        }
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    if (!stopped && !failed) {
        try {
            if (cached)
                SyncedFlush(true);
            else
                FlushBuffers(true, false, true, true, FDataTable->HasBlobs());
        } catch (...) {
            // Not written: the table is put back as for a stopped build.
            failed = true;
            error = std::current_exception();
        }
    }
    if (!stopped && !failed) {
        if (backup) InternalRestoreIndex(FDataDirectory, true, true);
    } else if (cached) {
        // Nothing of the build reached the files: the cache follows them again.
        FreeBuffers(true, true, true);
        SynchLastUpdateStamps();
    } else if (!backup) {
        // The index goes with its pages; records the build refused are purged only at its end, so
        // the data is as it was.
        try {
            DeleteIndexByPos(pos, false, true);
            FlushBuffers(true, false, true, true, FDataTable->HasBlobs());
        } catch (...) {
            // The build's own error is the one to report.
        }
        SynchLastUpdateStamps();
    } else {
        InternalRestoreIndex(FDataDirectory, false, true);
        FreeBuffers(true, true, true);
        SynchLastUpdateStamps();
    }
    FIndexPos = kNoIndexSelected;
    ClearRange();
    uint8_t target = savedIndex;
    if (target == kNoIndexSelected || (target != kPhysicalIndexPos && target > IndexCount())) target = 0;
    SelectIndex(target);
    RefreshRangeAndFilters();
    SetToBegin();
    if (error) std::rethrow_exception(error);
}

void TDataCursor::FreeIndexPages(int32_t pageNumber, int32_t level) {
    if (level > TIndexTree::kMaxLevels || pageNumber <= 0) RaiseCursorError(KORVEL_INDEXCORRUPT);
    TPage* page = nullptr;
    if (!FPages->GetIndexPage(FIndexPos, pageNumber, page) || !page) RaiseCursorError(KORVEL_INDEXCORRUPT);
    std::vector<int32_t> children;
    if (!page->IsLeaf())
        for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) children.push_back(page->GetRecordNumber(k));
    FPages->PutIndexPage(page);
    for (int32_t c : children) FreeIndexPages(c, level + 1);
    if (!FPages->GetIndexPage(FIndexPos, pageNumber, page) || !page) RaiseCursorError(KORVEL_INDEXCORRUPT);
    Tree().ReturnPageToFreeList(page);
    FPages->PutIndexPage(page);
}

void TDataCursor::DeleteIndexByPos(uint8_t curIndexPos, bool addPrimaryIfNeeded, bool adjustIndexDefinitions) {
    TIndexFile& ix = FDataTable->IndexFile();
    const bool wasAuto = ix.AutoPrimaryIndex();
    const uint8_t saved = FIndexPos;
    if (curIndexPos != 0 || !wasAuto) {
        FIndexPos = kNoIndexSelected;
        SelectIndex(curIndexPos);
        const int32_t root = ix.GetRootPageNumber(curIndexPos);
        if (root != 0) FreeIndexPages(root, 1);
    }
    ix.DeleteIndex(curIndexPos, adjustIndexDefinitions);
    FIndexPos = kNoIndexSelected;
    if (curIndexPos == 0 && !wasAuto && addPrimaryIfNeeded) {
        SelectIndex(0);
        BuildPrimaryIndexKeys();
    }
    FIndexPos = kNoIndexSelected;
    if (saved != kNoIndexSelected && (saved == kPhysicalIndexPos || saved <= ix.IndexCount())) SelectIndex(saved);
}

void TDataCursor::DeleteIndex(const std::string& deleteIndexName) {
    CheckExclusive();
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NEEDEXCLACCESS);
    if (FRemote) {
        RemoteDeleteIndex(&deleteIndexName);
        return;
    }
    const std::string wanted = TrimBlanks(deleteIndexName);
    int32_t found = -1;
    for (uint8_t p = 0; p <= IndexCount(); ++p)
        if (CompareTextNoCase(TrimBlanks(FDataTable->IndexFile().GetIndexDefinition(p).IndexName), wanted) == 0) {
            found = p;
            break;
        }
    if (found < 0) RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, deleteIndexName);
    ClearRange();
    DropIndexes([&] { DeleteIndexByPos(static_cast<uint8_t>(found), true, true); });
}

void TDataCursor::DeleteAllIndexes() {
    CheckExclusive();
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NEEDEXCLACCESS);
    if (FRemote) {
        RemoteDeleteIndex(nullptr);
        return;
    }
    ClearRange();
    DropIndexes([&] {
        for (int32_t p = IndexCount(); p >= 0; --p) DeleteIndexByPos(static_cast<uint8_t>(p), true, true);
    });
}

void TDataCursor::DropIndexes(const std::function<void()>& drop) {
    const bool cached = FDataTable->JournalsWrites();
    if (cached) SyncedFlush(false);
    try {
        drop();
        FIndexPos = kNoIndexSelected;
        SelectIndex(0);
        if (cached)
            SyncedFlush(true);
        else
            FlushBuffers(true, false, true, true, false);
    } catch (...) {
        if (cached) {
            // Nothing of the change reached the files: the cache follows them again.
            try {
                FreeBuffers(true, true, true);
                SynchLastUpdateStamps();
                FIndexPos = kNoIndexSelected;
                SelectIndex(0);
            } catch (...) {
                // The change's own error is the one to report.
            }
        }
        throw;
    }
    RefreshRangeAndFilters();
    SetToBegin();
}

void TDataCursor::SyncedFlush(bool forceHeaders) {
    // The journal reaches the disk before anything is written in place, the files before the call
    // returns.
    FDataTable->FlushBuffers(false, forceHeaders, forceHeaders, forceHeaders && FDataTable->HasBlobs(), true);
    SynchLastUpdateStamps();
}

void TDataCursor::BuildPrimaryIndexKeys() {
    TDataFile& df = FDataTable->DataFile();
    SetTotalRecordCount(0);
    std::vector<uint8_t> image;
    TKeyBuffer key{};
    for (int32_t n = 1; n <= df.IOBlocksUsed(); ++n) {
        if (!FetchRecord(n, false, 0, image) || image[0] == rsFree) continue;
        FIndexPos = kNoIndexSelected;
        SelectIndex(0);
        IncRecordCount();
        GetKeyValues(image.data(), key.data());
        Tree().InsertKey(key.data(), n);
    }
}

void TDataCursor::RebuildMissingPrimaryIndex() {
    WriteLockTable();
    try {
        BuildPrimaryIndexKeys();
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    WriteUnlockTable();
}

}  // namespace korvel
