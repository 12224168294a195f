#include "engine/core/maintenance/cached_updates.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/core/maintenance/record_copy.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// The cache-error responses.
constexpr uint8_t kFail = 0, kAbort = 1, kRetry = 2, kSkip = 3;
// Operation types of a failing row.
constexpr uint8_t kInsert = 0, kUpdate = 1, kDelete = 2;

// Physical numbers of the source's fields that are not hidden.
std::vector<int16_t> VisibleFields(TDataCursor& source) {
    std::vector<int16_t> fields;
    for (uint16_t i = 1; i <= source.PhysicalFieldCount(); ++i)
        if (!source.GetPhysicalFieldDefinitionByPos(i)->Hidden) fields.push_back(static_cast<int16_t>(i));
    return fields;
}

// An index definition in the copy's field numbering, or false when one of its key fields is left
// out of the copy.
bool MapIndex(TIndexDefinition& d, const std::vector<int16_t>& kept) {
    for (uint16_t& k : d.KeyFields) {
        if (k == 0) break;
        if (k == kRecordIDFieldNum || k == kRecordHashFieldNum) continue;
        const auto at = std::find(kept.begin(), kept.end(), static_cast<int16_t>(k));
        if (at == kept.end()) return false;
        k = static_cast<uint16_t>(at - kept.begin() + 1);
    }
    return true;
}

}  // namespace

TCachedUpdates::TCachedUpdates(TDataCursor& source) : FSource(source) {}

TCachedUpdates::~TCachedUpdates() { CloseCacheObjects(); }

void TCachedUpdates::CloseCacheObjects() noexcept {
    if (FCopy) {
        try {
            FCopy->CloseCursor(true);
        } catch (...) {
            // A failing close must not keep the copy: it is deleted below in any case.
        }
        delete FCopy;
        FCopy = nullptr;
    }
    FDatabase.reset();
    FSession.reset();
}

void TCachedUpdates::CreateCopy() {
    try {
        FSession = std::make_unique<TDataSession>(FSource.DataSession()->DataEngine());
        FDatabase = std::make_unique<TDataDirectory>(FSession.get(), "Memory", "", true);
        const std::vector<int16_t> kept = VisibleFields(FSource);
        std::vector<TFieldDefinition> fields;
        for (int16_t n : kept) {
            TFieldDefinition f = *FSource.GetPhysicalFieldDefinitionByPos(n);
            f.FieldNum = static_cast<uint16_t>(fields.size() + 1);
            f.ExpressionField = false;
            fields.push_back(f);
        }
        TIndexDefinitions indexes{};
        uint8_t secondaries = 0;
        for (uint8_t pos = 0; pos <= FSource.IndexCount(); ++pos) {
            TIndexDefinition d = FSource.GetIndexDefinition(pos);
            if (!MapIndex(d, kept)) continue;
            if (pos == 0)
                indexes[0] = d;
            else
                indexes[++secondaries] = d;
        }
        indexes[kTextIndexSlot] = FSource.GetIndexDefinition(kTextIndexSlot);
        if (!MapIndex(indexes[kTextIndexSlot], kept)) indexes[kTextIndexSlot] = TIndexDefinition{};
        TDataHeader header;
        std::string password;
        FSource.GetDataHeader(header, password);
        const std::vector<std::string> stopWords = FSource.TextStopWords().Strings();
        std::string name = FDatabase->GetTempDataTableName();
        name = name.substr(0, name.rfind('.'));
        FCopy = new TDataCursor(*FDatabase);
        FCopy->SetTableName(name);
        FCopy->SetErrorTableName(FSource.ProperTableName());
        FCopy->SetTemporary(true);
        FCopy->SetExclusive(true);
        FCopy->SetSuppressTriggers(true);
        FCopy->CreateTable(header.LocaleID, header.UserMajorVersion, header.UserMinorVersion, false, "",
                           header.Description, header.IndexPageSize, header.BlobBlockSize, header.LastAutoIncID,
                           &stopWords, FSource.TextSpaceChars(), FSource.TextIncludeChars(), true, fields, secondaries,
                           indexes, true);
        if (!FSource.IndexName().empty() && FCopy->IndexExists(FSource.IndexName())) FCopy->SetIndexName(FSource.IndexName());
        FCopy->SetCachedUpdates(true);
    } catch (...) {
        CloseCacheObjects();
        throw;
    }
}

TDataCursor& TCachedUpdates::GetCachedUpdatesCursor() {
    if (!FCopy) CreateCopy();
    PopulateCachedUpdates();
    return *FCopy;
}

void TCachedUpdates::PopulateCachedUpdates() {
    if (!FCopy) CreateCopy();
    TDataCursor& copy = *FCopy;
    copy.SetCachedUpdates(false);
    const std::vector<int16_t> kept = VisibleFields(FSource);
    struct TRestore {
        TDataCursor& Copy;
        ~TRestore() {
            Copy.SetSuppressRecordIDs(false);
            Copy.SetCachedUpdates(true);
            try {
                Copy.ForceRefresh();
            } catch (...) {
                // A destructor must not throw: the copy is refreshed again at its next read.
            }
        }
    } restore{copy};
    copy.EmptyTable();
    copy.SetSuppressRecordIDs(true);
    std::vector<uint8_t> image(copy.RecordSize());
    // Every record the source sees, with its physical number, record ID and hash (computed where the
    // source computes its hashes as they are read, as a private result does: it stores none).
    for (bool ok = FSource.GoFirstRecord(); ok; ok = FSource.NextRecord()) {
        std::vector<uint8_t> record(FSource.CurrentRecordBuffer(), FSource.CurrentRecordBuffer() + FSource.RecordSize());
        const int32_t number = FSource.CurrentRecordNumber();
        PutRecordNo(record.data(), number);
        copy.InitRecord(image.data());
        try {
            CopyFields(FSource, record.data(), true, copy, image.data(), kept, {});
            PutRecordNo(image.data(), number);
            PutRecordID(image.data(), GetRecordID(record.data()));
            PutRecordHash(image.data(), FSource.RecordHashOf(record.data()));
            copy.AppendRecord(image.data(), false, false, true, true, true);
        } catch (...) {
            FreeTargetBlobs(copy, image.data());
            throw;
        }
        FreeTargetBlobs(copy, image.data());
    }
    copy.SetLastAutoIncID(FSource.LastAutoIncID());
}

void TCachedUpdates::ApplyCachedUpdatesToCursor(TDataCursor& copy, TDataCursor& dest) {
    if (!copy.CachedUpdates()) return;
    // The copy's fields in the destination's physical numbering, by name.
    std::vector<int16_t> from, to;
    for (uint16_t i = 1; i <= copy.PhysicalFieldCount(); ++i) {
        from.push_back(static_cast<int16_t>(i));
        to.push_back(static_cast<int16_t>(dest.GetPhysicalFieldNumber(copy.GetPhysicalFieldDefinitionByPos(i)->FieldName)));
    }
    const uint8_t savedIndex = dest.IndexPos();
    struct TRestore {
        TDataCursor& Dest;
        uint8_t Index;
        bool Active = true;
        // The end of an apply that went well: a failing selection is then its error.
        void Run() {
            if (std::exchange(Active, false) && Index != kNoIndexSelected && Index != Dest.IndexPos())
                Dest.SetIndexPos(Index);
        }
        ~TRestore() {
            try {
                Run();
            } catch (...) {
                // Only on the way out of a failed apply: its own error is the one reported.
            }
        }
    } restore{dest, savedIndex};
    dest.SetIndexPos(kPhysicalIndexPos);
    const int32_t used = copy.DataTable()->DataFile().IOBlocksUsed();
    std::vector<uint8_t> image(dest.RecordSize()), old(dest.RecordSize());
    for (int32_t n = 1; n <= used; ++n) {
        TRecord* rec = nullptr;
        if (!copy.GetRecordBuffer(n, false, 0, rec, false) || !rec) continue;
        std::vector<uint8_t> slot(rec->Buffer(), rec->Buffer() + copy.RecordSize());
        copy.PutRecordBuffer(rec);
        const uint8_t status = slot[0];
        const int32_t original = GetRecordNo(slot.data());
        if (status == rsLive || (original == 0 && status == rsFree)) continue;
        const uint8_t operation = original == 0 ? kInsert : status == rsFree ? kDelete : kUpdate;
        PutRecordNo(slot.data(), n);  // the copy's BLOBs are read from this slot
        dest.InitRecord(image.data());
        // The table's image of a changed row once read; blank until then.
        dest.InitRecord(old.data());
        // Whether image holds the copy's values.
        bool filled = false;
        bool retrying = false;
        for (;;) {
            try {
                if (!retrying) {
                    PutRecordNo(image.data(), original);
                    PutRecordID(image.data(), GetRecordID(slot.data()));
                    PutRecordHash(image.data(), GetRecordHash(slot.data()));
                }
                if (operation == kInsert) {
                    if (!retrying) CopyFields(copy, slot.data(), true, dest, image.data(), from, to);
                    filled = true;
                    dest.AppendRecord(image.data());
                } else {
                    dest.SetCurrentRecord(original);
                    if (dest.CurrentRecordNumber() != original) dest.RaiseCursorError(KORVEL_KEYORRECDELETED);
                    if (operation == kDelete) {
                        dest.DeleteRecord(image.data());
                    } else {
                        // The stored record must still be the one the copy was made from: the read
                        // with a lock compares the image's hash with it and gives its present image,
                        // on which the copy's values are written (its BLOB chains are reused).
                        if (!retrying) {
                            old = image;
                            if (dest.GetCurrentRecord(old.data(), true) != 0)
                                dest.RaiseCursorError(KORVEL_KEYORRECDELETED);
                            image = old;
                            // The stored record's hash, also where the table stores none and
                            // computes it as it is read (a private result).
                            PutRecordHash(image.data(), dest.RecordHashOf(old.data()));
                            CopyFields(copy, slot.data(), true, dest, image.data(), from, to, true);
                            filled = true;
                        }
                        dest.ModifyRecord(image.data(), true);
                    }
                }
                break;
            } catch (const std::exception& e) {
                // The handler sees the row as the copy holds it, also where the step that failed
                // came before its values were put into the image (a row gone from the table, a
                // deletion).
                if (!filled) {
                    try {
                        CopyFields(copy, slot.data(), true, dest, image.data(), from, to);
                        filled = true;
                    } catch (...) {
                        // The handler then sees what the image holds; the row's own error stands.
                    }
                }
                uint8_t response = kFail;
                dest.CacheError(operation == kInsert ? 0 : original, image.data(), old.data(), &e, operation, retrying,
                                response);
                if (response == kRetry) {
                    retrying = true;
                    continue;
                }
                FreeTargetBlobs(dest, image.data());
                if (response == kSkip) break;
                if (response == kAbort) throw platform::EAbort();
                throw;
            }
        }
        FreeTargetBlobs(dest, image.data());
    }
    restore.Run();
}

}  // namespace korvel
