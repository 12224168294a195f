#pragma once
// The record image: one fixed-length slot of the data file. 25 fixed bytes (status, free-chain link
// or record number, record ID, MD5 record hash), then per stored field a null byte and a value slot,
// padded with zeros to RecordLength (a multiple of 8).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/files/buffer_cache.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/support/types.h"

namespace korvel {

// Record status byte.
inline constexpr uint8_t rsLive = 0;
inline constexpr uint8_t rsFree = 1;
inline constexpr uint8_t rsCachedWritten = 3;

inline constexpr int32_t kRecordStatusOffset = 0;
inline constexpr int32_t kRecordNumberOffset = 1;
inline constexpr int32_t kRecordIDOffset = 5;
inline constexpr int32_t kRecordHashOffset = 9;

// The fixed bytes of a record image, read and written in place.
inline uint8_t GetRecordStatus(const uint8_t* record) { return record[kRecordStatusOffset]; }
inline void PutRecordStatus(uint8_t* record, uint8_t v) { record[kRecordStatusOffset] = v; }
inline int32_t GetRecordNo(const uint8_t* record) { return ReadValue<int32_t>(record + kRecordNumberOffset); }
inline void PutRecordNo(uint8_t* record, int32_t v) { WriteValue(record + kRecordNumberOffset, v); }
inline int32_t GetRecordID(const uint8_t* record) { return ReadValue<int32_t>(record + kRecordIDOffset); }
inline void PutRecordID(uint8_t* record, int32_t v) { WriteValue(record + kRecordIDOffset, v); }
inline TMD5Digest GetRecordHash(const uint8_t* record) {
    TMD5Digest d;
    std::memcpy(&d, record + kRecordHashOffset, sizeof d);
    return d;
}
inline void PutRecordHash(uint8_t* record, const TMD5Digest& v) { std::memcpy(record + kRecordHashOffset, &v, sizeof v); }

// The record hash: MD5 of bytes 25 .. RecordLength - 1. With BLOB fields, or for a query result,
// only the null bytes and value slots of fields that are neither BLOBs nor hidden are covered (the
// rest of the area taken as zeros).
TMD5Digest CalcRecordHash(const uint8_t* image, uint16_t recordLength, const std::vector<TFieldDefinition>& fields,
                          bool hasBlobFields, bool isQueryResult);
// Whether that selective hash covers the field (its null byte and value slot, inside the record):
// two records whose covered slots are equal have the same hash, and (bar an MD5 collision) only they.
bool RecordHashCovers(const TFieldDefinition& f, uint16_t recordLength);
// Copies a covered field's null byte and value slot as a query result's hash takes them: a float
// or timestamp zero always with a plus sign, so that -0 and 0, equal as values, are one row.
void CopyHashedSlot(const TFieldDefinition& f, const uint8_t* from, uint8_t* to);

// The text of a string slot, up to its terminator. A slot without a terminator gives its whole
// width, never more: a damaged record cannot make the read run past the slot.
std::string GetStringSlot(const uint8_t* slot, uint16_t dataSize);

// True when every field of the definitions lies inside an image of recordLength bytes.
bool FieldsFitRecord(const std::vector<TFieldDefinition>& fields, uint16_t recordLength);

class TRecord : public TBuffer {
public:
    explicit TRecord(TBufferedFile* owner);

    // One slot as read from or written to the file; enciphered per slot when the table is encrypted.
    void Read(const uint8_t* readBuffer) override;
    void Write(uint8_t* writeBuffer) override;

    uint8_t Status() const { return Buffer()[kRecordStatusOffset]; }
    void SetStatus(uint8_t v);
    int32_t NextFreeNumber() const;
    void SetNextFreeNumber(int32_t v);
    int32_t OriginalNumber() const;
    void SetOriginalNumber(int32_t v);  // does not mark the buffer dirty
    int32_t ID() const;
    void SetID(int32_t v);
    TMD5Digest Hash() const;
    void SetHash(const TMD5Digest& v);
};

}  // namespace korvel
