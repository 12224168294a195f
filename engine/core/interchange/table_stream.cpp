// Saving a cursor's records into a stream and loading a stream into a table. Every length and
// count read from a stream is checked against the bytes that remain before it is used.
#include "engine/core/interchange/table_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/interchange/progress.h"
#include "engine/core/tables/data_file.h"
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

void CheckMode(TDataCursor& cursor, uint8_t mode, uint16_t code) {
    if (mode != kStreamPlain && mode != kStreamExactCopy) cursor.CheckError(code, "Invalid stream mode");
}

}  // namespace

std::vector<uint8_t> SaveToStream(TDataCursor& cursor, uint8_t mode) {
    std::vector<uint8_t> dest;
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NOCURRREC);
    CheckMode(cursor, mode, KORVEL_SAVESTREAMERROR);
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
    const int64_t total = cursor.RecordCount();
    int64_t visited = 0;
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    struct TFree {
        TDataCursor& C;
        ~TFree() { C.FreeAllBlobs(true); }
    } freeBlobs{cursor};
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == 0) {
        TDataCursor::PutRecordNo(image.data(), cursor.CurrentRecordNumber());
        if (mode == kStreamExactCopy) {
            out.Int(static_cast<uint32_t>(cursor.CurrentRecordNumber()), 4);
            out.Int(static_cast<uint32_t>(TDataCursor::GetRecordID(image.data())), 4);
            const TMD5Digest hash = TDataCursor::GetRecordHash(image.data());
            out.Bytes(reinterpret_cast<const uint8_t*>(&hash), kSignatureSize);
            out.Int(TDataCursor::GetRecordStatus(image.data()), 1);
        }
        for (int32_t pos = 1; pos <= fieldCount; ++pos) {
            const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
            const bool blank = image[d.Offset] == 0;
            out.Int(blank ? 0 : 1, 1);
            if (blank) continue;
            if (d.DataType == fldBLOB) {
                int32_t size = 0, got = 0;
                cursor.OpenBlob(static_cast<uint16_t>(pos), image.data(), kBlobOpenRead, false, false, size);
                out.Int(static_cast<uint32_t>(size), 4);
                uint8_t* at = out.Grow(static_cast<size_t>(size));
                if (size > 0) cursor.GetBlob(static_cast<uint16_t>(pos), image.data(), 0, at, size, got);
                cursor.FreeBlob(static_cast<uint16_t>(pos), image.data());
                if (got != size) cursor.CheckError(KORVEL_SAVESTREAMERROR, "Invalid BLOB data value");
            } else {
                out.Bytes(image.data() + d.Offset + 1, d.DataSize);
            }
        }
        cursor.FreeAllBlobs(true);
        progress.Report(++visited, total);
    }
    out.Flush();
    progress.Finish();
    return dest;
}

void LoadFromStream(TDataCursor& cursor, const uint8_t* source, size_t sourceSize, uint8_t mode) {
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
                if (Mode == kStreamPlain) C.ForceRefresh();
            } catch (...) {
            }
        }
    } end{cursor, hadSuppressed, mode};

    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    std::vector<uint8_t> value(largest, 0);
    const size_t prefixSize = 4 + 4 + (version >= kFirstHashVersion ? kSignatureSize : 0) + 1;
    while (in.Remaining() > 0) {
        int32_t recordNo = 0, recordID = 0;
        TMD5Digest hash{};
        bool hasHash = false;
        uint8_t status = 0;
        if (keepIDs) {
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
                if (!store) continue;
                int32_t size = 0;
                cursor.OpenBlob(static_cast<uint16_t>(pos), image.data(), kBlobOpenWrite, false, false, size);
                cursor.TruncateBlob(static_cast<uint16_t>(pos), image.data(), 0);
                cursor.PutBlob(static_cast<uint16_t>(pos), image.data(), 0, contents, length);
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
        if (store) {
            if (keepIDs) {
                TDataCursor::PutRecordNo(image.data(), recordNo);
                TDataCursor::PutRecordID(image.data(), recordID);
                if (hasHash) TDataCursor::PutRecordHash(image.data(), hash);
                else TDataCursor::PutRecordHash(image.data(), cursor.CalcRecordHash(image.data()));
                cursor.AppendRecord(image.data(), true, false, false, false, true);
            } else {
                cursor.AppendRecord(image.data());
            }
        }
        cursor.FreeAllBlobs(true);
        progress.Report(static_cast<int64_t>(in.Position()), static_cast<int64_t>(sourceSize));
    }
    progress.Finish();
}

}  // namespace korvel
