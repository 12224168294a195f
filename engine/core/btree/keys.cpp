/*
 * Builds a key description from an index definition and uses it to order encoded index keys, size
 * partial search keys and reach the record number in a key's last four bytes. DescribeIndexKey
 * comes first, because the other key functions take their field widths, directions, locale and key
 * size from its result. In an ordinary key each field takes one leading byte plus KeyWidth bytes,
 * in index order. Full-text keys have a fixed layout of their own and are compared without the
 * field list.
 */
#include "engine/core/btree/keys.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/field_sizes.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Full-text keys: 3 leading bytes, a 61-character word, then the record number.
constexpr int32_t kTextWordStart = 3;
constexpr int32_t kTextWordEnd = 64;

// Copies both texts into local buffers to end them with a zero, since key bytes carry no
// terminator of their own. A count of zero or less compares as equal.
int CompareText(uint32_t locale, const uint8_t* a, const uint8_t* b, int32_t chars) {
    if (chars <= 0) return 0;
    char left[kMaxKeyBufferSize + 1];
    char right[kMaxKeyBufferSize + 1];
    const auto n = static_cast<size_t>(std::min<int32_t>(chars, kMaxKeyBufferSize));
    std::memcpy(left, a, n);
    std::memcpy(right, b, n);
    left[n] = 0;
    right[n] = 0;
    const int r = LocaleCompareStrings(locale, left, right, false, static_cast<int>(n));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Byte order over n bytes (-1, 0, 1), reversed for a descending field; as CompareBytes.
inline int CompareSpan(const uint8_t* a, const uint8_t* b, int32_t n, bool descending) {
    if (n <= 0) return 0;
    const int r = std::memcmp(a, b, static_cast<size_t>(n));
    if (r == 0) return 0;
    // With descending set, a smaller left side gives 1 instead of -1.
    return (r > 0) != descending ? 1 : -1;
}

}  // namespace

TKeyDescription DescribeIndexKey(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                                 uint32_t localeID, uint8_t indexPos) {
    TKeyDescription d;
    d.IndexPos = indexPos;
    d.KeySize = std::min<uint16_t>(def.KeySize, kMaxKeyBufferSize);
    d.Unique = def.KeyUnique;
    d.FullText = indexPos == kTextIndexSlot;
    d.NoKeyStatistics = def.NoKeyStatistics;
    d.LocaleID = localeID;
    const int32_t count = std::min<int32_t>(def.KeyFieldCount, kMaxKeyFields);
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t num = def.KeyFields[static_cast<size_t>(i)];
        // A zero field number ends the list, even before KeyFieldCount is reached.
        if (num == 0) break;
        TKeyField f;
        f.Descending = def.KeyDescendingFields[static_cast<size_t>(i)];
        if (num == kRecordIDFieldNum) {
            f.KeyWidth = 4;
        } else if (num == kRecordHashFieldNum) {
            f.KeyWidth = 16;
        } else if (const TFieldDefinition* fd = FindFieldByNumber(fields, num)) {
            f.KeyWidth = FieldKeySize(fd->DataType, fd->DataSize);
            f.DataSize = fd->DataSize;
            f.LocaleText = fd->DataType == fldSTRING && fd->SubType != fldstWIDESTRING;
        }
        // A number that matches no field still adds an entry, so entries keep the positions of the
        // definition's key fields.
        d.Fields.push_back(f);
    }
    // ByteOrder stays true only if comparing raw bytes gives the index order; a full-text key, a
    // descending field or text under a nonzero locale rules that out.
    d.ByteOrder = !d.FullText;
    for (const TKeyField& f : d.Fields)
        if (f.Descending || (localeID != 0 && f.LocaleText)) d.ByteOrder = false;
    return d;
}

int CompareIntegers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares at most length bytes, so two keys that agree over a shorter prefix count as equal; this
// lets a partial key match longer ones. The first differing field decides.
int CompareKeysByFields(const TKeyDescription& desc, const uint8_t* left, const uint8_t* right, int32_t length) {
    length = std::clamp<int32_t>(length, 0, kMaxKeyBufferSize);
    if (desc.FullText) {
        // For a length of 68 this compares 3 bytes, then 61 characters under the locale, then the
        // last 4 bytes.
        int r = CompareBytes(left, right, std::min(length, kTextWordStart), false);
        if (r != 0 || length <= kTextWordStart) return r;
        r = CompareText(desc.LocaleID, left + kTextWordStart, right + kTextWordStart,
                        std::min(length, kTextWordEnd) - kTextWordStart);
        if (r != 0 || length <= kTextWordEnd) return r;
        return CompareBytes(left + kTextWordEnd, right + kTextWordEnd, length - kTextWordEnd, false);
    }
    // Without locale text or descending fields the key orders as its bytes do, field after field.
    bool plain = true;
    for (const TKeyField& f : desc.Fields)
        if (f.Descending || (desc.LocaleID != 0 && f.LocaleText)) {
            plain = false;
            break;
        }
    if (plain) return CompareSpan(left, right, length, false);
    int32_t offset = 0;
    for (const TKeyField& f : desc.Fields) {
        if (offset >= length) return 0;
        const int32_t remaining = length - offset;
        int r;
        int32_t advance;
        if (desc.LocaleID != 0 && f.LocaleText) {
            // The leading byte is compared raw, outside the locale comparison, and the text counts
            // only when it ties.
            r = CompareBytes(left + offset, right + offset, 1, f.Descending);
            advance = std::min<int32_t>(f.DataSize, remaining - 1);
            if (r == 0) {
                r = CompareText(desc.LocaleID, left + offset + 1, right + offset + 1, advance);
                // CompareText knows no direction, so its result is reversed here.
                if (f.Descending) r = -r;
            }
            advance += 1;
        } else {
            // The last field may be cut short by length, so only the bytes that remain are
            // compared.
            advance = std::min<int32_t>(f.KeyWidth + 1, remaining);
            r = CompareSpan(left + offset, right + offset, advance, f.Descending);
        }
        if (r != 0) return r;
        // A string's key slot may be wider than the characters compared under the locale.
        offset += std::max<int32_t>(advance, std::min<int32_t>(f.KeyWidth + 1, remaining));
    }
    if (offset >= length) return 0;
    // Bytes after the last described field are compared ascending, whatever the direction of the
    // fields.
    return CompareSpan(left + offset, right + offset, length - offset, false);
}

// Counts whole fields with their leading bytes, then partialLength characters of the next field
// with its leading byte. With widths 4 and 20, one search field and a partial length of 3 give 5 +
// 4 = 9. The partial length is ignored when the search covers every field, and the result never
// exceeds KeySize.
int32_t PartialKeyLength(const TKeyDescription& desc, int32_t searchFieldCount, int32_t partialLength) {
    int32_t length = 0;
    const auto fieldCount = static_cast<int32_t>(desc.Fields.size());
    searchFieldCount = std::clamp<int32_t>(searchFieldCount, 0, fieldCount);
    for (int32_t i = 0; i < searchFieldCount; ++i) length += desc.Fields[static_cast<size_t>(i)].KeyWidth + 1;
    if (partialLength > 0 && searchFieldCount < fieldCount) length += partialLength + 1;
    return std::min<int32_t>(length, desc.KeySize);
}

void SetKeyRecordID(const TKeyDescription& desc, uint8_t* key, int32_t recordID) {
    if (desc.KeySize < 4) return;
    EncodeIntegerKey(recordID, key + desc.KeySize - 4);
}

int32_t GetKeyRecordID(const TKeyDescription& desc, const uint8_t* key) {
    // A key too short to hold a record number gives 0, so callers cannot tell it from a stored 0.
    if (desc.KeySize < 4) return 0;
    const uint8_t* p = key + desc.KeySize - 4;
    // The number is stored high byte first with its sign bit flipped, so byte order matches signed
    // order: 80 00 00 01 reads as 1 and 7F FF FF FF as -1.
    const uint32_t v = (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                        static_cast<uint32_t>(p[2]) << 8 | p[3]) ^ 0x80000000u;
    return static_cast<int32_t>(v);
}

}  // namespace korvel
