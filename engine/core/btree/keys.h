#pragma once
// Index keys as the B-tree orders them: the description of one index's key layout (per key field a
// null-flag byte followed by the field's comparable encoding, then for a non-unique index the 4-byte
// record ID), the comparison of two keys over a leading part, and the compare length of a partial
// search.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

// Every key and bookmark buffer holds this many bytes: the largest key sum plus the record ID.
using TKeyBuffer = std::array<uint8_t, kMaxKeyBufferSize>;

struct TKeyField {
    uint16_t KeyWidth = 0;  // bytes after the null flag
    uint16_t DataSize = 0;  // characters a string field may compare (its record size)
    bool Descending = false;
    bool LocaleText = false;  // compared under the locale when one is set
};

// The key fields of a description: the first few inline, so that the descriptions the cursor and
// its trees copy for every index they switch to need no allocation; more fields move to the heap.
class TKeyFieldList {
public:
    void push_back(const TKeyField& f) {
        if (FCount < kInline) {
            FInline[FCount] = f;
        } else {
            if (FCount == kInline) FHeap.assign(FInline.begin(), FInline.end());
            FHeap.push_back(f);
        }
        ++FCount;
    }
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    const TKeyField* begin() const { return FCount <= kInline ? FInline.data() : FHeap.data(); }
    const TKeyField* end() const { return begin() + FCount; }
    const TKeyField& operator[](size_t i) const { return begin()[i]; }

private:
    static constexpr size_t kInline = 4;
    std::array<TKeyField, kInline> FInline{};
    std::vector<TKeyField> FHeap;  // all of them, once there are more than kInline
    size_t FCount = 0;
};

struct TKeyDescription {
    uint8_t IndexPos = 0;
    uint16_t KeySize = 0;
    bool Unique = false;
    bool FullText = false;
    bool NoKeyStatistics = false;
    // Set by DescribeIndexKey when no field compares under the locale or descending: the key then
    // orders as its bytes do.
    bool ByteOrder = false;
    uint32_t LocaleID = 0;
    TKeyFieldList Fields;
};

// The key description of the index at indexPos. Field numbers that name no field add a 1-byte slot.
TKeyDescription DescribeIndexKey(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                                 uint32_t localeID, uint8_t indexPos);

// Orders Left against Right over their first Length bytes (-1, 0, 1).
int CompareKeysByFields(const TKeyDescription& desc, const uint8_t* left, const uint8_t* right, int32_t length);
// Orders the first n bytes of two keys as unsigned bytes (-1, 0, 1). A short key (the integer, date
// and record-ID keys most searches compare) is compared in words read most significant byte first,
// without a call; a longer one by memcmp.
inline int CompareKeyBytes(const uint8_t* left, const uint8_t* right, size_t n) {
    if (n > 32) {
        const int r = std::memcmp(left, right, n);
        return r == 0 ? 0 : (r > 0 ? 1 : -1);
    }
    const auto order = [](auto a, auto b) {
        if constexpr (std::endian::native == std::endian::little) {
            if constexpr (sizeof a == 8) {
                a = __builtin_bswap64(a);
                b = __builtin_bswap64(b);
            } else {
                a = __builtin_bswap32(a);
                b = __builtin_bswap32(b);
            }
        }
        return a < b ? -1 : 1;
    };
    for (; n >= 8; n -= 8, left += 8, right += 8) {
        uint64_t a, b;
        std::memcpy(&a, left, 8);
        std::memcpy(&b, right, 8);
        if (a != b) return order(a, b);
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, left, 4);
        std::memcpy(&b, right, 4);
        if (a != b) return order(a, b);
        n -= 4;
        left += 4;
        right += 4;
    }
    for (; n > 0; --n, ++left, ++right)
        if (*left != *right) return *left < *right ? -1 : 1;
    return 0;
}

inline int CompareKeys(const TKeyDescription& desc, const uint8_t* left, const uint8_t* right, int32_t length) {
    if (!desc.ByteOrder) return CompareKeysByFields(desc, left, right, length);
    if (length <= 0) return 0;
    return CompareKeyBytes(left, right, static_cast<size_t>(std::min<int32_t>(length, kMaxKeyBufferSize)));
}
inline int CompareKeys(const TKeyDescription& desc, const uint8_t* left, const uint8_t* right) {
    return CompareKeys(desc, left, right, desc.KeySize);
}
int CompareIntegers(int64_t a, int64_t b);

// Bytes compared by a search on the first searchFieldCount key fields, plus partialLength characters
// of the field after them (0: none). Never more than the key size.
int32_t PartialKeyLength(const TKeyDescription& desc, int32_t searchFieldCount, int32_t partialLength);

// The record-ID part of a non-unique key (its last 4 bytes): big-endian with the sign bit inverted, so
// that keys equal in every field order by record ID.
void SetKeyRecordID(const TKeyDescription& desc, uint8_t* key, int32_t recordID);
int32_t GetKeyRecordID(const TKeyDescription& desc, const uint8_t* key);

}  // namespace korvel
