/*
 * Holds the rules that depend on a field's data type: how many bytes its value and its index key
 * take, whether a text can stand for such a value, and how a stored value is encoded into a key
 * slot. The functions switch on the type code and keep no state. The sizes and the encoder must
 * agree, since the encoder writes fixed widths for most types.
 */
#include "engine/core/engine/field_sizes.h"

#include <cstring>

#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Only text is folded, and only a to z, so word must be given in upper case: "current_date"
// matches "CURRENT_DATE".
bool EqualsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

uint32_t FieldDataSize(uint8_t dataType, uint8_t subType, uint16_t length) {
    switch (dataType) {
        case fldSTRING:
            // The extra byte is for the terminator: length 10 gives 11, or 21 for a wide string.
            // The 32-bit arithmetic keeps a length of 65535 from wrapping.
            return subType == fldstWIDESTRING ? 2u * length + 1u : length + 1u;
        case fldDATE:
        case fldINTEGER:
        case fldTIME:
            return 4;
        case fldBLOB:
        case fldFLOAT:
        case fldTIMESTAMP:
        case fldLARGEINT:
            return 8;
        case fldBOOLEAN:
        case fldSMALLINT:
        case fldWORD:
            return 2;
        case fldBCD:
            return BcdValueSize;
        default:
            return length;
    }
}

// FieldValueToKey stores a BCD value as a currency key, so its key size differs from its data
// size.
uint16_t FieldKeySize(uint8_t dataType, uint16_t dataSize) { return dataType == fldBCD ? 8 : dataSize; }

uint16_t GetDataTypeMaxSize(uint8_t dataType, uint8_t subType) { return ExpressionValueSize(dataType, subType); }

bool IsValidFieldValueText(std::string_view text, uint8_t dataType) {
    if (dataType == fldSTRING || dataType == fldBYTES || dataType == fldVARBYTES) return true;
    // Must come before the switch: an empty text is accepted even for a BLOB, which refuses any
    // other text.
    if (text.empty()) return true;
    switch (dataType) {
        case fldDATE:
            return EqualsNoCase(text, "CURRENT_DATE") || IsSqlDateText(text);
        case fldBLOB:
            return false;
        case fldBOOLEAN:
            return IsSqlBooleanText(text);
        case fldSMALLINT:
            return IsSmallIntText(text);
        case fldINTEGER:
            return IsIntegerText(text);
        case fldFLOAT:
            return IsSqlFloatText(text);
        case fldBCD:
            return IsSqlBcdText(text);
        case fldTIME:
            return EqualsNoCase(text, "CURRENT_TIME") || IsSqlTimeText(text);
        case fldTIMESTAMP:
            return EqualsNoCase(text, "CURRENT_TIMESTAMP") || EqualsNoCase(text, "CURRENT_DATE") ||
                   EqualsNoCase(text, "CURRENT_TIME") || IsSqlDateText(text) || IsSqlTimeStampText(text) ||
                   IsSqlTimeText(text);
        case fldWORD:
            return IsWordText(text);
        case fldLARGEINT:
            return IsLargeIntText(text);
        default:
            return true;
    }
}

void FieldValueToKey(uint8_t dataType, uint16_t dataSize, const void* value, uint8_t* keySlot, int32_t localeID,
                     bool caseInsensitive) {
    // The first byte of the slot is left untouched here; the key bytes start after it.
    uint8_t* dest = keySlot + 1;
    switch (dataType) {
        case fldSTRING: {
            if (dataSize == 0) return;
            // The text up to its terminator, never beyond the slot; the rest of the slot is zero.
            const auto* text = static_cast<const char*>(value);
            // With dataSize 11 and "ABC", 3 bytes are copied and 8 zeroed. At least one zero
            // always remains, which the upper-casing needs because it gets no length. A dataSize
            // of 0 has returned already, as the subtraction would wrap.
            const std::size_t length = strnlen(text, dataSize - 1u);
            std::memcpy(dest, text, length);
            std::memset(dest + length, 0, dataSize - length);
            if (caseInsensitive) LocaleUpperCase(static_cast<uint32_t>(localeID), reinterpret_cast<char*>(dest));
            return;
        }
        case fldDATE:
        case fldINTEGER:
        case fldTIME:
            EncodeIntegerKey(ReadValue<int32_t>(value), dest);
            return;
        case fldBOOLEAN:
        case fldWORD:
            EncodeWordKey(ReadValue<uint16_t>(value), dest);
            return;
        case fldSMALLINT:
            EncodeSmallIntKey(ReadValue<int16_t>(value), dest);
            return;
        case fldFLOAT:
        case fldTIMESTAMP:
            EncodeFloatKey(dest, ReadValue<double>(value));
            return;
        case fldBCD: {
            TBcd bcd;
            std::memcpy(&bcd, value, sizeof bcd);
            EncodeCurrencyKey(dest, BcdToCurrency(bcd));
            return;
        }
        case fldLARGEINT:
            EncodeLargeIntKey(dest, ReadValue<int64_t>(value));
            return;
        default:
            // Copies exactly dataSize bytes, so both value and slot must have that many.
            std::memcpy(dest, value, dataSize);
            return;
    }
}

}  // namespace korvel
