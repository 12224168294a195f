// Saving a cursor's records into a stream and loading a stream into a table. Every length and
// count read from a stream is checked against the bytes that remain before it is used.
#include "engine/core/interchange/table_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/interchange/progress.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr size_t kSignatureSize = 16;
constexpr int64_t kFirstWideSizeVersion = 40200;
constexpr int64_t kFirstHashVersion = 41800;
constexpr size_t kStagingSize = 65536;
// Room for the longest text a conversion writes (512 characters and the terminator).
constexpr size_t kConvertRoom = 520;
// The status of a record the stream marks deleted: read past, not stored.
constexpr uint8_t kStreamDeleted = 1;

void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// The destination grows by what the staging buffer collected whenever the next item would not fit.
class TStreamWriter {
public:
    explicit TStreamWriter(std::vector<uint8_t>& dest) : FDest(dest) { FStage.reserve(kStagingSize); }
    void Reserve(size_t n) {
        if (FStage.size() + n > kStagingSize) Flush();
    }
    void Int(uint64_t v, int bytes) {
        Reserve(static_cast<size_t>(bytes));
        PutLE(FStage, v, bytes);
    }
    void Bytes(const uint8_t* p, size_t n) {
        if (n > kStagingSize) {
            Flush();
            FDest.insert(FDest.end(), p, p + n);
            return;
        }
        Reserve(n);
        FStage.insert(FStage.end(), p, p + n);
    }
    // n bytes written in place at the end of the destination (after the staging buffer is appended).
    uint8_t* Grow(size_t n) {
        Flush();
        const size_t at = FDest.size();
        FDest.resize(at + n, 0);
        return FDest.data() + at;
    }
    void Flush() {
        FDest.insert(FDest.end(), FStage.begin(), FStage.end());
        FStage.clear();
    }

private:
    std::vector<uint8_t>& FDest;
    std::vector<uint8_t> FStage;
};

// One field of a stream being loaded.
struct TStreamField {
    uint8_t DataType = 0;
    uint16_t DataSize = 0;
    uint8_t Decimals = 0;
    int32_t Position = 0;  // the cursor's field position
    const TFieldDefinition* Target = nullptr;
};

class TStreamReader {
public:
    TStreamReader(TDataCursor& cursor, const uint8_t* data, size_t size)
        : FCursor(cursor), FData(data), FSize(size) {}
    size_t Remaining() const { return FSize - FPos; }
    size_t Position() const { return FPos; }
    bool Has(size_t n) const { return Remaining() >= n; }
    uint64_t Int(int bytes) {
        const uint64_t v = GetLE(FData + FPos, bytes);
        FPos += static_cast<size_t>(bytes);
        return v;
    }
    const uint8_t* Take(size_t n) {
        const uint8_t* p = FData + FPos;
        FPos += n;
        return p;
    }
    [[noreturn]] void Fail(const std::string& message, const std::string& fieldName = {}) const {
        TErrorContext c;
        c.TableName = FCursor.ProperTableName();
        c.DatabaseName = FCursor.ProperDataDirectoryName();
        c.FieldName = fieldName;
        c.Message = message;
        RaiseError(KORVEL_LOADSTREAMERROR, c);
    }

private:
    TDataCursor& FCursor;
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

bool KnownSignature(const uint8_t* p) {
    TMD5Digest d{};
    static_assert(sizeof(d) == kSignatureSize);
    std::memcpy(&d, p, kSignatureSize);
    return MD5DigestsEqual(d, TTableFile::EngineSignatureDigest()) ||
           MD5DigestsEqual(d, MD5DigestOfString(kDefaultSignature));
}

// A BLOB value of the record being loaded, written into the image just before the record is.
struct TPendingBlob {
    int16_t Position;
    const uint8_t* Bytes;
    int32_t Length;
};

void PutBlobs(TDataCursor& cursor, uint8_t* image, const std::vector<TPendingBlob>& blobs) {
    for (const TPendingBlob& b : blobs) {
        const auto field = static_cast<uint16_t>(b.Position);
        int32_t size = 0;
        cursor.OpenBlob(field, image, kBlobOpenWrite, false, false, size);
        cursor.TruncateBlob(field, image, 0);
        cursor.PutBlob(field, image, 0, b.Bytes, b.Length);
    }
}

// Every BLOB field of the image blank and without a value, as after InitRecord.
void ClearBlobFields(TDataCursor& cursor, uint8_t* image) {
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
        if (d.DataType == fldBLOB) std::memset(image + d.Offset, 0, d.DataSize + 1u);
    }
}

// The image of a modification takes over the stored record's BLOB chains, emptied, so that the
// write replaces them (new values) or frees them (blank values) instead of leaving them behind.
void TakeOverBlobs(TDataCursor& cursor, int32_t recordNo, uint8_t* image, const uint8_t* old) {
    PutRecordNo(image, recordNo);
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
        if (d.DataType != fldBLOB) continue;
        std::memcpy(image + d.Offset, old + d.Offset, d.DataSize + 1u);
        int32_t size = 0;
        const auto field = static_cast<uint16_t>(pos);
        cursor.OpenBlob(field, image, kBlobOpenWrite, false, false, size);
        cursor.TruncateBlob(field, image, 0);
        cursor.PutField(static_cast<int16_t>(pos), image, nullptr);
    }
}

// One change of a cached-updates copy applied to the table: a deletion (operation 2) or
// modification (1) of record recordNo, or an insertion (0) when recordNo is 0. A failure goes to
// the cursor's cache-error callback: 0 raises it, 1 ends the load quietly (false), 2 retries the
// change with the image as the callback left it.
bool ApplyChange(TDataCursor& cursor, int32_t recordNo, bool store, std::vector<uint8_t>& image,
                 std::vector<uint8_t>& oldImage, const std::vector<TPendingBlob>& blobs) {
    const uint8_t operation = recordNo == 0 ? 0 : store ? 1 : 2;
    for (bool retrying = false;; retrying = true) {
        std::fill(oldImage.begin(), oldImage.end(), 0);
        try {
            if (retrying) {
                cursor.FreeAllBlobs(true);
                ClearBlobFields(cursor, image.data());
            }
            if (operation == 0) {
                PutBlobs(cursor, image.data(), blobs);
                cursor.AppendRecord(image.data(), true, false);
            } else {
                cursor.SetCurrentRecord(recordNo);
                if (cursor.CurrentRecordNumber() != recordNo) cursor.RaiseCursorError(KORVEL_NOCURRREC);
                if (operation == 2) {
                    cursor.DeleteRecord(image.data());
                } else {
                    if (cursor.GetCurrentRecord(oldImage.data(), true) != 0) cursor.RaiseCursorError(KORVEL_NOCURRREC);
                    TakeOverBlobs(cursor, recordNo, image.data(), oldImage.data());
                    PutBlobs(cursor, image.data(), blobs);
                    cursor.ModifyRecord(image.data(), true);
                }
            }
            return true;
        } catch (const std::exception& e) {
            if (operation == 1) {
                try {
                    cursor.UnlockRecord(recordNo);
                } catch (...) {
                    // The row's own failure is handled below; a lock not released goes with the cursor.
                }
            }
            uint8_t response = 0;
            cursor.CacheError(recordNo, image.data(), oldImage.data(), &e, operation, retrying, response);
            if (response == 1) return false;
            if (response != 2) throw;
        }
    }
}

void CheckMode(TDataCursor& cursor, uint8_t mode, uint16_t code) {
    if (mode > kStreamChanges) cursor.CheckError(code, "Invalid stream mode");
}

// Physical order without a range for the duration; the index and its range come back at the end.
class TPhysicalOrder {
public:
    explicit TPhysicalOrder(TDataCursor& c)
        : C(c), Index(c.IndexPos()), Range(c.RangeInEffect()), Begin(c.RangeBeginKey()), End(c.RangeEndKey()) {
        C.SetIndexPos(kPhysicalIndexPos);
    }
    // Brings the index and range back at the end of a stream that went well: a failure is then
    // the stream's error.
    void Restore() {
        if (!std::exchange(Active, false)) return;
        C.SetIndexPos(Index);
        if (Range) C.SetRange(true, Begin.data(), C.KeyFieldCount(), End.data(), C.KeyFieldCount());
    }
    ~TPhysicalOrder() {
        try {
            Restore();
        } catch (...) {
            // Only on the way out of a failed stream: its own error is the one reported.
        }
    }
    TPhysicalOrder(const TPhysicalOrder&) = delete;
    TPhysicalOrder& operator=(const TPhysicalOrder&) = delete;

private:
    TDataCursor& C;
    uint8_t Index;
    bool Range;
    TKeyBuffer Begin, End;
    bool Active = true;
};

// The image of record slot n as stored (bytes 1 to 4 as written, not stamped); false when the slot
// cannot be read.
bool ReadSlot(TDataCursor& cursor, int32_t n, std::vector<uint8_t>& image) {
    TReadLockScope unlock(cursor, TReadLockScope::TEntry::Lock);
    TRecord* record = nullptr;
    if (!cursor.GetRecordBuffer(n, false, 1, record, false) || !record) return false;
    std::fill(image.begin(), image.end(), 0);
    const size_t size = std::min<size_t>(image.size(), static_cast<size_t>(cursor.PhysicalRecordSize()));
    std::memcpy(image.data(), record->Buffer(), size);
    cursor.PutRecordBuffer(record);
    return true;
}

}  // namespace

std::vector<uint8_t> SaveToStream(TDataCursor& cursor, uint8_t mode) {
    std::vector<uint8_t> dest;
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NOCURRREC);
    CheckMode(cursor, mode, KORVEL_SAVESTREAMERROR);
    if (cursor.RemoteCursor()) return cursor.RemoteRequests().SaveToStream(mode);
    TStreamWriter out(dest);
    const TMD5Digest signature = TTableFile::EngineSignatureDigest();
    out.Bytes(reinterpret_cast<const uint8_t*>(&signature), kSignatureSize);
    out.Int(static_cast<uint64_t>(kStreamEngineVersion), 8);
    const uint16_t fieldCount = cursor.FieldCount();
    out.Int(fieldCount, 2);
    for (int32_t pos = 1; pos <= fieldCount; ++pos) {
        const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
        const std::string name = d.FieldName.substr(0, 255);
        out.Int(d.DataType, 1);
        out.Int(d.DataSize, 2);
        out.Int(d.DataDecimals, 1);
        out.Int(name.size(), 1);
        out.Bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }

    TCursorProgress progress(cursor);
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    struct TFree {
        TDataCursor& C;
        ~TFree() { C.FreeAllBlobs(true); }
    } freeBlobs{cursor};
    // One record: the prefix in the copy modes, then every value. slot: where the record lies.
    auto writeRecord = [&](int32_t slot, bool withPrefix) {
        const uint8_t status = GetRecordStatus(image.data());
        if (withPrefix) {
            out.Int(static_cast<uint32_t>(GetRecordNo(image.data())), 4);
            out.Int(static_cast<uint32_t>(GetRecordID(image.data())), 4);
            const TMD5Digest hash = GetRecordHash(image.data());
            out.Bytes(reinterpret_cast<const uint8_t*>(&hash), kSignatureSize);
            out.Int(status, 1);
        }
        for (int32_t pos = 1; pos <= fieldCount; ++pos) {
            const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
            // A deleted record's BLOBs may be gone: its values are read past on loading anyway.
            const bool blank = image[d.Offset] == 0 || (d.DataType == fldBLOB && status == kStreamDeleted);
            out.Int(blank ? 0 : 1, 1);
            if (blank) continue;
            if (d.DataType == fldBLOB) {
                std::vector<uint8_t> record(image);
                PutRecordNo(record.data(), slot);
                int32_t size = 0, got = 0;
                cursor.OpenBlob(static_cast<uint16_t>(pos), record.data(), kBlobOpenRead, false, false, size);
                out.Int(static_cast<uint32_t>(size), 4);
                uint8_t* at = out.Grow(static_cast<size_t>(size));
                if (size > 0) cursor.GetBlob(static_cast<uint16_t>(pos), record.data(), 0, at, size, got);
                cursor.FreeBlob(static_cast<uint16_t>(pos), record.data());
                if (got != size) cursor.CheckError(KORVEL_SAVESTREAMERROR, "Invalid BLOB data value");
            } else {
                out.Bytes(image.data() + d.Offset + 1, d.DataSize);
            }
        }
        cursor.FreeAllBlobs(true);
    };
    if (mode == kStreamChanges) {
        TPhysicalOrder order(cursor);
        const int32_t used = cursor.DataTable()->DataFile().IOBlocksUsed();
        for (int32_t n = 1; n <= used; ++n) {
            if (ReadSlot(cursor, n, image) && GetRecordStatus(image.data()) != 0) writeRecord(n, true);
            progress.Report(n, used);
        }
        order.Restore();
    } else {
        const int64_t total = cursor.RecordCount();
        int64_t visited = 0;
        cursor.SetToBegin();
        while (cursor.GetNextRecord(image.data()) == 0) {
            PutRecordNo(image.data(), cursor.CurrentRecordNumber());
            writeRecord(cursor.CurrentRecordNumber(), mode == kStreamExactCopy);
            progress.Report(++visited, total);
        }
    }
    out.Flush();
    progress.Finish();
    return dest;
}

void LoadFromStream(TDataCursor& cursor, const uint8_t* source, size_t sourceSize, uint8_t mode) {
    if (cursor.RemoteCursor() && cursor.IsOpen()) {
        // The server checks and loads the stream.
        cursor.RemoteRequests().LoadFromStream(std::vector<uint8_t>(source, source + (source ? sourceSize : 0)), mode);
        cursor.Refresh();
        return;
    }
    TCursorProgress progress(cursor);
    if (sourceSize < 1 || !source) {
        progress.Finish();
        return;
    }
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NOCURRREC);
    CheckMode(cursor, mode, KORVEL_LOADSTREAMERROR);
    TStreamReader in(cursor, source, sourceSize);
    if (!in.Has(kSignatureSize) || !KnownSignature(in.Take(kSignatureSize)))
        in.Fail("Invalid signature in stream data");
    if (!in.Has(8)) in.Fail("Invalid engine version number in stream data");
    const auto version = static_cast<int64_t>(in.Int(8));
    // A stream of a later engine may be laid out otherwise: it is refused rather than misread.
    if (version <= 0 || version > kStreamEngineVersion) in.Fail("Invalid engine version number in stream data");
    if (!in.Has(2)) in.Fail("Invalid field count in stream data");
    const auto fieldCount = static_cast<uint16_t>(in.Int(2));
    if (fieldCount > kMaxFieldCount) in.Fail("Invalid field count in stream data");
    const int sizeBytes = version < kFirstWideSizeVersion ? 1 : 2;
    std::vector<TStreamField> fields(fieldCount);
    size_t largest = kConvertRoom;
    for (TStreamField& f : fields) {
        if (!in.Has(static_cast<size_t>(3 + sizeBytes))) in.Fail("Invalid field definitions in stream data");
        f.DataType = static_cast<uint8_t>(in.Int(1));
        f.DataSize = static_cast<uint16_t>(in.Int(sizeBytes));
        f.Decimals = static_cast<uint8_t>(in.Int(1));
        const auto length = static_cast<size_t>(in.Int(1));
        if (!in.Has(length)) in.Fail("Invalid field definitions in stream data");
        const uint8_t* name = in.Take(length);
        TFieldDefinition* target =
            cursor.GetFieldDefinitionByName(std::string(reinterpret_cast<const char*>(name), length));
        f.Target = target;
        for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos)
            if (cursor.GetFieldDefinitionByPos(pos) == target) f.Position = pos;
        largest = std::max<size_t>({largest, f.DataSize + 1u, target->DataSize + 1u});
        progress.Report(static_cast<int64_t>(in.Position()), static_cast<int64_t>(sourceSize));
    }
    if (in.Remaining() == 0) {
        progress.Finish();
        return;
    }

    const bool keepIDs = mode == kStreamExactCopy;
    const bool withPrefix = mode != kStreamPlain;
    const bool hadSuppressed = cursor.SuppressRecordIDs();
    if (keepIDs) cursor.SetSuppressRecordIDs(true);
    struct TEnd {
        TDataCursor& C;
        bool Suppressed;
        uint8_t Mode;
        ~TEnd() {
            C.SetSuppressRecordIDs(Suppressed);
            try {
                C.FreeAllBlobs(true);
                if (Mode != kStreamExactCopy) C.ForceRefresh();
            } catch (...) {
                // Cleanup after the load: the rows are in, or the load's error is on its way.
            }
        }
    } end{cursor, hadSuppressed, mode};
    std::unique_ptr<TPhysicalOrder> order;
    if (mode == kStreamChanges) order = std::make_unique<TPhysicalOrder>(cursor);

    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    std::vector<uint8_t> oldImage(cursor.RecordSize(), 0);
    std::vector<uint8_t> value(largest, 0);
    std::vector<TPendingBlob> blobs;
    const size_t prefixSize = 4 + 4 + (version >= kFirstHashVersion ? kSignatureSize : 0) + 1;
    while (in.Remaining() > 0) {
        int32_t recordNo = 0, recordID = 0;
        TMD5Digest hash{};
        bool hasHash = false;
        uint8_t status = 0;
        if (withPrefix) {
            if (!in.Has(prefixSize)) in.Fail("Invalid record data in stream data");
            recordNo = static_cast<int32_t>(in.Int(4));
            recordID = static_cast<int32_t>(in.Int(4));
            if (version >= kFirstHashVersion) {
                std::memcpy(&hash, in.Take(kSignatureSize), kSignatureSize);
                hasHash = true;
            }
            status = static_cast<uint8_t>(in.Int(1));
        }
        const bool store = status != kStreamDeleted;
        cursor.InitRecord(image.data());
        blobs.clear();
        for (const TStreamField& f : fields) {
            const TFieldDefinition& d = *f.Target;
            const auto pos = static_cast<int16_t>(f.Position);
            if (!in.Has(1)) in.Fail("Invalid NULL byte in stream data", d.FieldName);
            if (in.Int(1) == 0) {
                if (store) cursor.PutField(pos, image.data(), nullptr);
                continue;
            }
            if (d.DataType == fldBLOB || f.DataType == fldBLOB) {
                if (d.DataType != f.DataType) in.Fail("Invalid data value in stream data", d.FieldName);
                if (!in.Has(4)) in.Fail("Invalid BLOB field size in stream data", d.FieldName);
                const auto length = static_cast<int32_t>(in.Int(4));
                if (length < 0 || !in.Has(static_cast<size_t>(length)))
                    in.Fail("Invalid BLOB data value in stream data", d.FieldName);
                const uint8_t* contents = in.Take(static_cast<size_t>(length));
                if (store) blobs.push_back({pos, contents, length});
                continue;
            }
            if (!in.Has(f.DataSize)) in.Fail("Invalid data value in stream data", d.FieldName);
            const uint8_t* bytes = in.Take(f.DataSize);
            if (!store) continue;
            std::fill(value.begin(), value.end(), 0);
            std::memcpy(value.data(), bytes, f.DataSize);
            if ((f.DataType != d.DataType || f.DataSize != d.DataSize) &&
                !ConvertFieldValue(f.DataType, f.DataSize, f.Decimals, d.DataType, d.DataSize, d.DataDecimals,
                                   value.data()))
                in.Fail("Invalid data value in stream data", d.FieldName);
            cursor.PutField(pos, image.data(), value.data());
        }
        if (withPrefix) {
            PutRecordID(image.data(), recordID);
            PutRecordHash(image.data(), hasHash ? hash : cursor.CalcRecordHash(image.data()));
        }
        if (mode == kStreamPlain) {
            PutBlobs(cursor, image.data(), blobs);
            cursor.AppendRecord(image.data());
        } else if (mode == kStreamExactCopy) {
            if (store) {
                PutBlobs(cursor, image.data(), blobs);
                PutRecordNo(image.data(), recordNo);
                cursor.AppendRecord(image.data(), true, false, false, false, true);
            }
        } else if (recordNo != 0 || store) {
            if (!ApplyChange(cursor, recordNo, store, image, oldImage, blobs)) {  // aborted by the callback
                if (order) order->Restore();
                return;
            }
        }
        cursor.FreeAllBlobs(true);
        progress.Report(static_cast<int64_t>(in.Position()), static_cast<int64_t>(sourceSize));
    }
    if (order) order->Restore();
    progress.Finish();
}

}  // namespace korvel
