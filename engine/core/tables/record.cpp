/*
 * Carries fixed-length record images between file buffers and memory, and computes the digest over
 * a record's field area. TRecord edits the fixed leading bytes in place; its setters other than
 * SetOriginalNumber mark the buffer dirty, which keeps a later Read from replacing the image until
 * Write clears the mark. The free functions work on plain bytes and field definitions.
 * CalcRecordHash only returns its digest, so storing it takes a separate SetHash.
 */
#include "engine/core/tables/record.h"

#include <algorithm>
#include <cstring>

#include "engine/core/tables/bytes.h"
#include "engine/lib/support/types.h"

namespace korvel {

using namespace tfbytes;

TMD5Digest CalcRecordHash(const uint8_t* image, uint16_t recordLength, const std::vector<TFieldDefinition>& fields,
                          bool hasBlobFields, bool isQueryResult) {
    // Without field bytes the result is the digest of an empty message; leaving here also keeps
    // the subtraction below from wrapping.
    if (recordLength <= kRecordPrefixSize) return MD5DigestOfBuffer(image, 0);
    const size_t areaSize = static_cast<size_t>(recordLength) - kRecordPrefixSize;
    if (!hasBlobFields && !isQueryResult) return MD5DigestOfBuffer(image + kRecordPrefixSize, areaSize);
    // Bytes that no covered field claims stay zero, so leftovers there cannot alter the digest.
    // With a 25-byte prefix and recordLength 32 the area is 7 bytes; a field at offset 25 with
    // DataSize 4 fills copy[0] to copy[4].
    std::vector<uint8_t> copy(areaSize, 0);
    for (const auto& f : fields) {
        if (!RecordHashCovers(f, recordLength)) continue;
        const size_t start = f.Offset;
        uint8_t* to = copy.data() + (start - kRecordPrefixSize);
        if (isQueryResult) CopyHashedSlot(f, image + start, to);
        else std::memcpy(to, image + start, f.DataSize + 1u);
    }
    return MD5DigestOfBuffer(copy.data(), copy.size());
}

void CopyHashedSlot(const TFieldDefinition& f, const uint8_t* from, uint8_t* to) {
    std::memcpy(to, from, f.DataSize + 1u);
    if ((f.DataType == fldFLOAT || f.DataType == fldTIMESTAMP) && f.DataSize == sizeof(double)) {
        double value;
        std::memcpy(&value, to + 1, sizeof value);
        // -0.0 compares equal to 0, so zeroing the bytes drops its sign bit; a NaN compares
        // unequal and keeps its bits.
        if (value == 0) std::memset(to + 1, 0, sizeof value);
    }
}

bool RecordHashCovers(const TFieldDefinition& f, uint16_t recordLength) {
    if (f.ExpressionField || f.DataType == 3 || f.Hidden) return false;
    // The extra byte is the null byte: offset 30 with DataSize 9 ends at 40 and fits a 40-byte
    // record, DataSize 10 does not.
    const size_t start = f.Offset, end = start + f.DataSize + 1u;
    return start >= static_cast<size_t>(kRecordPrefixSize) && end <= recordLength;
}

std::string GetStringSlot(const uint8_t* slot, uint16_t dataSize) {
    const void* zero = std::memchr(slot, 0, dataSize);
    size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - slot) : dataSize;
    return std::string(reinterpret_cast<const char*>(slot), n);
}

bool FieldsFitRecord(const std::vector<TFieldDefinition>& fields, uint16_t recordLength) {
    for (const auto& f : fields) {
        if (f.ExpressionField) continue;
        if (f.Offset < kRecordPrefixSize || static_cast<uint32_t>(f.Offset) + f.DataSize + 1u > recordLength) return false;
    }
    return true;
}

TRecord::TRecord(TBufferedFile* owner) : TBuffer(owner) {}

void TRecord::Read(const uint8_t* readBuffer) {
    // An image in use, dirty or flagged is kept and the incoming bytes are dropped. Clearing the
    // flag makes it hold back one read only.
    if (FUseCount > 0 || FIsDirty || FReadFlag) {
        FReadFlag = false;
        return;
    }
    const int32_t length = FBufferedFile ? FBufferedFile->BufferSize() : FSize;
    if (length > FSize) FBufferedFile->BuffersCorrupt();
    uint8_t* bytes = Buffer();
    std::memcpy(bytes, readBuffer, static_cast<size_t>(length));
    auto* file = dynamic_cast<TDataFile*>(FBufferedFile);
    if (file && file->Encrypted()) file->DecryptUnit(bytes, length);
    FIsDirty = false;
}

void TRecord::Write(uint8_t* writeBuffer) {
    const int32_t length = FBufferedFile ? FBufferedFile->BufferSize() : FSize;
    std::memcpy(writeBuffer, FBuffer.get(), static_cast<size_t>(std::min(length, FSize)));
    auto* file = dynamic_cast<TDataFile*>(FBufferedFile);
    // Enciphers the outgoing copy, so the image in memory stays readable.
    if (file && file->Encrypted()) file->EncryptUnit(writeBuffer, length);
    FWriteFlag = false;
    FIsDirty = false;
}

void TRecord::SetStatus(uint8_t v) {
    Buffer()[kRecordStatusOffset] = v;
    FIsDirty = true;
}

int32_t TRecord::NextFreeNumber() const {
    // The same four bytes hold either the chain link or the record's number, so the status decides
    // whether they count as a link.
    return Status() == rsFree ? GetI32(Buffer() + kRecordNumberOffset) : 0;
}

void TRecord::SetNextFreeNumber(int32_t v) {
    PutI32(Buffer() + kRecordNumberOffset, v);
    FIsDirty = true;
}

int32_t TRecord::OriginalNumber() const { return GetI32(Buffer() + kRecordNumberOffset); }

void TRecord::SetOriginalNumber(int32_t v) { PutI32(Buffer() + kRecordNumberOffset, v); }

int32_t TRecord::ID() const { return GetI32(Buffer() + kRecordIDOffset); }

void TRecord::SetID(int32_t v) {
    PutI32(Buffer() + kRecordIDOffset, v);
    FIsDirty = true;
}

TMD5Digest TRecord::Hash() const { return GetDigest(Buffer() + kRecordHashOffset); }

void TRecord::SetHash(const TMD5Digest& v) {
    PutDigest(Buffer() + kRecordHashOffset, v);
    FIsDirty = true;
}

}  // namespace korvel
