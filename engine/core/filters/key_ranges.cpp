// Index key ranges for filter conditions: the begin and end keys of a range over the first key
// field of the active index, counting the keys of a range from the lower-key counts, and turning a
// range into a bitmap of record numbers.
//
// The ranges follow the expression evaluator's two-valued rules exactly, so that a condition gives
// the same records through an index as record by record: NULL equals only NULL; <> holds for NULL
// against a value; for the ordering of strings a NULL is the empty text (as is, under a collation,
// a value made only of characters it ignores); > and < against NULL hold
// for no non-string value. Strict comparisons are taken as the non-strict range less the keys equal
// to the constant, which stays exact under any collation (several byte values may sort alike).
#include <algorithm>
#include <cstring>

#include "engine/core/btree/tree.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/filters/filter.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

void TDataCursor::BuildValueRangeKeys(TRangeBound low, const uint8_t* lowKey, int32_t lowLength, TRangeBound high,
                                      const uint8_t* highKey, int32_t highLength, uint8_t* beginKey,
                                      uint8_t* endKey) const {
    // A descending first field runs from high values to low ones (NULLs last) in index order.
    const bool descending = !FKeyDesc.Fields.empty() && FKeyDesc.Fields[0].Descending;
    // Keys are compared and copied over the active index's key size only: the bytes past it are
    // left as they are.
    auto make = [&](TRangeBound bound, const uint8_t* key, int32_t length, bool highFill, uint8_t* out) {
        std::memset(out, 0, FKeySize);
        if (bound == TRangeBound::Constant) {
            length = std::clamp<int32_t>(length, 1, FKeySize);
            std::memcpy(out, key, static_cast<size_t>(length));
            FillKeyTail(out, length, highFill);
            return;
        }
        out[0] = bound == TRangeBound::Null ? 0 : 1;
        FillKeyTail(out, 1, highFill);
    };
    if (!descending) {
        make(low, lowKey, lowLength, false, beginKey);
        make(high, highKey, highLength, true, endKey);
    } else {
        make(high, highKey, highLength, false, beginKey);
        make(low, lowKey, lowLength, true, endKey);
    }
}

int32_t TDataCursor::CountKeysInRange(const uint8_t* beginKey, const uint8_t* endKey) {
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected) return 0;
    if (CompareKeys(FKeyDesc, beginKey, endKey) > 0) return 0;
    TIndexTree tree = Tree();
    int32_t b = 0, e = 0;
    tree.ComputeRangeBounds(beginKey, endKey, b, e);
    NoteTree(tree);
    return TIndexTree::RangeCount(b, e);
}

void TDataCursor::BuildKeyRangeBitmap(const uint8_t* beginKey, const uint8_t* endKey, TDataBitmap& bitmap) {
    bitmap.ClearBits();
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected) return;
    if (CompareKeys(FKeyDesc, beginKey, endKey) > 0) return;
    TIndexTree tree = Tree();
    tree.SetBitsInRange(beginKey, endKey, bitmap);
    NoteTree(tree);
}

void TDataCursor::CollectKeyRangeRecords(const uint8_t* beginKey, const uint8_t* endKey,
                                         std::vector<int32_t>& records) {
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected) return;
    if (CompareKeys(FKeyDesc, beginKey, endKey) > 0) return;
    TIndexTree tree = Tree();
    tree.CollectRecordsInRange(beginKey, endKey, records);
    NoteTree(tree);
}

void TDataCursor::LiveRecordsBitmap(TDataBitmap& bitmap) {
    if (IsPhysicalNavigation() || FIndexPos == kNoIndexSelected) {
        // Every index holds a key of every live record: the primary one serves.
        const uint8_t saved = FIndexPos;
        TIndexPosRestore restore{*this, saved};
        SelectIndex(0);
        LiveRecordsBitmap(bitmap);
        return;
    }
    TKeyBuffer begin{}, end{};
    BuildValueRangeKeys(TRangeBound::Null, nullptr, 0, TRangeBound::Highest, nullptr, 0, begin.data(), end.data());
    BuildKeyRangeBitmap(begin.data(), end.data(), bitmap);
}

namespace {

// The value interval of "field op constant" (see the file comment); Empty when nothing passes.
// Negative: the result is the complement (within the live records) of the interval.
struct TOperatorRange {
    bool Empty = false;
    bool Negative = false;
    bool LessEqual = false;  // take out the keys equal to the constant
    TDataCursor::TRangeBound Low = TDataCursor::TRangeBound::Null;
    TDataCursor::TRangeBound High = TDataCursor::TRangeBound::Highest;
};

// emptyText: a string constant that is NULL or compares equal to the empty text under the
// collation (made only of characters the collation ignores). The ordering of strings takes a NULL
// as the empty text, so for it NULL rows and the values that equal the empty text are one class,
// the lowest: its keys are the NULL keys and the non-NULL keys equal to the empty text's key.
TOperatorRange RangeOf(TExpOperator op, bool stringField, bool isNull, bool emptyText) {
    using B = TDataCursor::TRangeBound;
    TOperatorRange r;
    if (stringField && emptyText && op != eoEQ && op != eoNE) {
        // The constant key is the empty text's (the caller makes it for a NULL constant).
        switch (op) {
            case eoLE: r.Low = B::Null, r.High = B::Constant; break;
            case eoGE: r.Low = B::Null, r.High = B::Highest; break;
            case eoGT: r.Low = B::Constant, r.High = B::Highest, r.LessEqual = true; break;
            default: r.Empty = true; break;  // < the empty text: nothing
        }
        return r;
    }
    if (!isNull) {
        switch (op) {
            case eoEQ: r.Low = B::Constant, r.High = B::Constant; break;
            case eoNE: r.Low = B::Constant, r.High = B::Constant, r.Negative = true; break;
            case eoGE: r.Low = B::Constant, r.High = B::Highest; break;
            case eoGT: r.Low = B::Constant, r.High = B::Highest, r.LessEqual = true; break;
            case eoLE: r.Low = stringField ? B::Null : B::Lowest, r.High = B::Constant; break;
            case eoLT: r.Low = stringField ? B::Null : B::Lowest, r.High = B::Constant, r.LessEqual = true; break;
            default: r.Empty = true; break;
        }
        return r;
    }
    switch (op) {
        case eoEQ: r.Low = B::Null, r.High = B::Null; break;
        case eoNE: r.Low = B::Lowest, r.High = B::Highest; break;
        case eoGE:
            if (stringField) r.Low = B::Null, r.High = B::Highest;
            else r.Low = B::Null, r.High = B::Null;
            break;
        case eoLE: r.Low = B::Null, r.High = B::Null; break;
        case eoGT:
            if (stringField) r.Low = B::Lowest, r.High = B::Highest;
            else r.Empty = true;
            break;
        default: r.Empty = true; break;  // < NULL: nothing
    }
    return r;
}

}  // namespace

bool TDataCursor::IsEmptyTextKey(const uint8_t* constantKey) const {
    if (!constantKey) return true;
    if (FKeyDesc.Fields.empty() || !FKeyDesc.Fields[0].LocaleText) return false;
    char text[kMaxKeyBufferSize + 1];
    const auto n = static_cast<size_t>(std::clamp<int32_t>(FKeyDesc.Fields[0].KeyWidth, 0, FKeySize - 1));
    std::memcpy(text, constantKey + 1, n);
    text[n] = 0;
    return LocaleCompareStrings(static_cast<uint32_t>(FLocaleID), text, "", false, 0) == 0;
}

const uint8_t* TDataCursor::OrderingConstantKey(TExpOperator op, bool stringField, const uint8_t* constantKey,
                                                uint8_t* emptyKey) const {
    if (!stringField || constantKey || (op != eoLE && op != eoGT)) return constantKey;
    // NULL as the empty text: a not-null byte and no characters.
    std::memset(emptyKey, 0, kMaxKeyBufferSize);
    emptyKey[0] = 1;
    return emptyKey;
}

void TDataCursor::OperatorBitmap(TExpOperator op, bool stringField, const uint8_t* constantKey,
                                 int32_t comparedLength, TDataBitmap& bitmap) {
    const TOperatorRange r = RangeOf(op, stringField, constantKey == nullptr, stringField && IsEmptyTextKey(constantKey));
    TKeyBuffer emptyKey{};
    constantKey = OrderingConstantKey(op, stringField, constantKey, emptyKey.data());
    bitmap.SetBitCount(PhysicalRecordsUsed());
    bitmap.ClearBits();
    if (r.Empty) return;
    TKeyBuffer begin{}, end{};
    BuildValueRangeKeys(r.Low, constantKey, comparedLength, r.High, constantKey, comparedLength, begin.data(),
                        end.data());
    BuildKeyRangeBitmap(begin.data(), end.data(), bitmap);
    if (!r.LessEqual && !r.Negative) return;
    TDataBitmap equal;
    equal.SetBitCount(bitmap.BitCount());
    BuildValueRangeKeys(TRangeBound::Constant, constantKey, comparedLength, TRangeBound::Constant, constantKey,
                        comparedLength, begin.data(), end.data());
    if (r.Negative) {
        // Every live record but the equal ones (NULLs included: NULL <> value holds).
        BuildKeyRangeBitmap(begin.data(), end.data(), equal);
        LiveRecordsBitmap(bitmap);
    } else {
        BuildKeyRangeBitmap(begin.data(), end.data(), equal);
    }
    equal.NotBits();
    bitmap.AndBits(equal);
}

int32_t TDataCursor::OperatorCount(TExpOperator op, bool stringField, const uint8_t* constantKey,
                                   int32_t comparedLength) {
    const TOperatorRange r = RangeOf(op, stringField, constantKey == nullptr, stringField && IsEmptyTextKey(constantKey));
    TKeyBuffer emptyKey{};
    constantKey = OrderingConstantKey(op, stringField, constantKey, emptyKey.data());
    if (r.Empty) return 0;
    TKeyBuffer begin{}, end{};
    int32_t count = 0;
    if (r.Negative) {
        BuildValueRangeKeys(TRangeBound::Null, nullptr, 0, TRangeBound::Highest, nullptr, 0, begin.data(), end.data());
        count = CountKeysInRange(begin.data(), end.data());
    } else {
        BuildValueRangeKeys(r.Low, constantKey, comparedLength, r.High, constantKey, comparedLength, begin.data(),
                            end.data());
        count = CountKeysInRange(begin.data(), end.data());
    }
    if (r.Negative || r.LessEqual) {
        BuildValueRangeKeys(TRangeBound::Constant, constantKey, comparedLength, TRangeBound::Constant, constantKey,
                            comparedLength, begin.data(), end.data());
        count -= CountKeysInRange(begin.data(), end.data());
    }
    return count < 0 ? 0 : count;
}

bool TDataCursor::ConstantToKey(const TExpToken* constant, const TFieldDefinition& field, uint8_t* key) const {
    // The active index's key size bounds what is written and read of the key.
    std::memset(key, 0, FKeySize);
    if (!constant || constant->TokenType != etCONST) return false;
    if (constant->IsNull) return true;  // the caller asks IsNull first
    if (FKeyFieldCount == 0 || FKeyFields[0] != field.FieldNum) return false;
    return ValueToKey(*constant, field, FKeySize, FKeyCaseInsensitive, FLocaleID, key);
}

bool TDataCursor::ValueToKey(const TExpToken& value, const TFieldDefinition& field, int32_t keySize,
                             bool caseInsensitive, int32_t localeID, uint8_t* key) {
    std::memset(key, 0, static_cast<size_t>(keySize));
    if (value.InvalidValue || value.DataType != field.DataType || field.DataType == fldBLOB) return false;
    if (1 + GetFieldKeySize(field) > keySize) return false;
    if (field.DataType == fldSTRING) {
        const auto* text = reinterpret_cast<const char*>(value.Value());
        const size_t length = strnlen(text, static_cast<size_t>(value.ValueBufferSize()));
        // The empty text and texts longer than the column never meet a stored value in a range.
        if (length == 0 || length + 1 > field.DataSize) return false;
    } else if (value.ValueBufferSize() < static_cast<int32_t>(field.DataSize)) {
        return false;
    }
    key[0] = 1;
    FieldValueToKey(field, value.Value(), key, localeID, caseInsensitive);
    return true;
}

}  // namespace korvel
