/*
 * Stores the literal items of an IN list as small records that point into one shared byte buffer,
 * and answers whether a value is among them. Append adds records; Load rebuilds an item as a full
 * constant node in a work node of the caller, which packing and one-by-one comparison both rely
 * on. Contains sorts the items into a look-up on its first call, and Append discards that look-up,
 * so items should all be appended before searching starts. Text items are sorted again whenever
 * the locale differs from the one they were last sorted under.
 */
#include "engine/lib/expr/const_list.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/expr/operators.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

void TExpConstList::Reserve(size_t items, size_t bytes) {
    FItems.reserve(items);
    FBytes.reserve(bytes);
}

// Copies the value bytes and then the literal to the end of FBytes, recording offsets instead of
// pointers because the buffer may move as it grows. The byte count is clamped to the node's value
// buffer, while DataSize is recorded as the node states it.
void TExpConstList::Append(const TExpToken& constant) {
    TItem item{};
    const int32_t size = std::clamp(constant.DataSize(), 0, constant.ValueBufferSize());
    item.ValueAt = static_cast<uint32_t>(FBytes.size());
    item.DataSize = constant.DataSize();
    FBytes.insert(FBytes.end(), constant.Value(), constant.Value() + size);
    item.LiteralAt = static_cast<uint32_t>(FBytes.size());
    item.LiteralLength = static_cast<uint32_t>(constant.TokenLiteral.size());
    FBytes.insert(FBytes.end(), constant.TokenLiteral.begin(), constant.TokenLiteral.end());
    item.Line = constant.Line;
    item.Column = constant.Column;
    item.DataType = constant.DataType;
    item.SubType = constant.SubType;
    item.DataDecimals = constant.DataDecimals;
    item.Flags = static_cast<uint8_t>((constant.IsNull ? kNull : 0) | (constant.InvalidValue ? kInvalid : 0));
    FItems.push_back(item);
    // The look-up describes the old set of items, so it is dropped and rebuilt by the next
    // Contains.
    FLookup = TLookup{};
}

void TExpConstList::Load(int32_t index, TExpToken& into) const {
    const TItem& item = FItems[static_cast<size_t>(index)];
    // The old size has to be read before SetDataSize replaces it; it tells how many bytes an
    // earlier item may have left in the buffer.
    const int32_t previous = std::clamp(into.DataSize(), 0, into.ValueBufferSize());
    into.SetDataSize(item.DataSize);
    const int32_t size = std::clamp(item.DataSize, 0, into.ValueBufferSize());
    if (size) std::memcpy(into.Value(), FBytes.data() + item.ValueAt, static_cast<size_t>(size));
    // The rest of the buffer is zero in a fresh node; clear what an earlier item left there.
    const int32_t dirty = std::max(previous, std::min(into.ValueBufferSize(), size + 1));
    // With an old size of 10 and a new size of 4 in a large enough buffer, dirty is 10 and bytes 4
    // to 9 are cleared. When the new value is the longer one, one byte after it is still zeroed if
    // the buffer has room.
    if (dirty > size) std::memset(into.Value() + size, 0, static_cast<size_t>(dirty - size));
    into.TokenLiteral.assign(reinterpret_cast<const char*>(FBytes.data()) + item.LiteralAt, item.LiteralLength);
    into.TokenType = etCONST;
    into.TokenOperator = eoNOTDEFINED;
    into.Line = item.Line;
    into.Column = item.Column;
    into.DataType = item.DataType;
    into.SubType = item.SubType;
    into.DataDecimals = item.DataDecimals;
    into.IsNull = (item.Flags & kNull) != 0;
    into.InvalidValue = (item.Flags & kInvalid) != 0;
    into.SourceObject = SourceObject;
}

// Points straight into FBytes, so the pointer holds only until the next Append. The text has no
// length of its own here: callers pass items from Texts, where BuildLookup has made sure of a
// terminating zero.
const char* TExpConstList::ItemText(int32_t index) const {
    return reinterpret_cast<const char*>(FBytes.data()) + FItems[static_cast<size_t>(index)].ValueAt;
}

// Compares type, size, decimals, NULL flag and value bytes position by position. Literals, source
// positions and the invalid flag do not count, and the same items in another order are different
// lists.
bool TExpConstList::SameItems(const TExpConstList& other) const {
    if (Count() != other.Count()) return false;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TItem& a = FItems[i];
        const TItem& b = other.FItems[i];
        if (a.DataSize != b.DataSize || a.DataType != b.DataType || a.SubType != b.SubType ||
            a.DataDecimals != b.DataDecimals || (a.Flags & kNull) != (b.Flags & kNull))
            return false;
        // Two NULL items of the same type are equal whatever bytes lie in their buffers.
        if ((a.Flags & kNull) == 0 && a.DataSize > 0 &&
            std::memcmp(FBytes.data() + a.ValueAt, other.FBytes.data() + b.ValueAt, static_cast<size_t>(a.DataSize)) != 0)
            return false;
    }
    return true;
}

// Loads items exactly as PackItems does, so that the size announced here matches the bytes written
// there. A change to one loop has to be made in the other.
int64_t TExpConstList::PackSize() const {
    int64_t size = 0;
    TExpToken item;
    for (int32_t i = 0; i < Count(); ++i) {
        Load(i, item);
        size += item.GetTotalPackSize();
    }
    return size;
}

int32_t TExpConstList::PackItems(std::vector<uint8_t>& dest, int32_t pos) const {
    TExpToken item;
    for (int32_t i = 0; i < Count(); ++i) {
        Load(i, item);
        pos = item.CopyToBuffer(dest, pos);
    }
    return pos;
}

namespace {

// The number of bytes an integer item must hold before BuildLookup may read it; types other than
// the three named count as 8 bytes wide.
int32_t IntegerSize(uint8_t type) {
    return type == fldSMALLINT || type == fldWORD ? 2 : type == fldINTEGER ? 4 : 8;
}

}  // namespace

// Puts each item in exactly one place: the NULL flag, the integers, the texts or the others. An
// integer item with too few bytes, or a text without a terminating zero, goes to Others and is
// compared by the evaluator instead.
void TExpConstList::BuildLookup() const {
    TLookup& l = FLookup;
    l = TLookup{};
    for (int32_t i = 0; i < Count(); ++i) {
        const TItem& item = FItems[static_cast<size_t>(i)];
        if (item.Flags & kNull) {
            l.HasNull = true;
        } else if (IsExprIntegerType(item.DataType) && item.DataSize >= IntegerSize(item.DataType)) {
            const uint8_t* p = FBytes.data() + item.ValueAt;
            switch (item.DataType) {
                // Each width is read with its own signedness and widened to 64 bits, so a WORD
                // 65535 and a SMALLINT -1 stay different values in the one sorted vector.
                case fldSMALLINT: l.Integers.push_back(ReadValue<int16_t>(p)); break;
                case fldWORD: l.Integers.push_back(ReadValue<uint16_t>(p)); break;
                case fldINTEGER: l.Integers.push_back(ReadValue<int32_t>(p)); break;
                default: l.Integers.push_back(ReadValue<int64_t>(p)); break;
            }
        } else if (IsExprTextType(item.DataType) && item.DataSize > 0 &&
                   std::memchr(FBytes.data() + item.ValueAt, 0, static_cast<size_t>(item.DataSize))) {
            l.Texts.push_back(i);
        } else {
            l.Others.push_back(i);
        }
    }
    // Contains searches this vector by halving, which needs ascending order. Texts are left
    // unsorted here because their order depends on the locale.
    std::sort(l.Integers.begin(), l.Integers.end());
    l.Built = true;
}

void TExpConstList::BuildTextLookup(uint32_t locale) const {
    // Sorts item indexes, not the texts themselves, with the same comparison that Contains
    // searches by; a different one would make the binary search miss items. BuildLookup must have
    // filled Texts before.
    std::stable_sort(FLookup.Texts.begin(), FLookup.Texts.end(), [&](int32_t a, int32_t b) {
        return LocaleCompareStrings(locale, ItemText(a), ItemText(b), false, 0) < 0;
    });
    FLookup.TextLocale = locale;
    FLookup.TextBuilt = true;
}

// Compares in list order and stops at the first match. Both work nodes are overwritten by each
// comparison, so neither may be the node that holds the value sought.
bool TExpConstList::OthersContain(TExpToken& value, uint32_t locale, TExpToken& scratch, TExpToken& result) const {
    for (int32_t i : FLookup.Others) {
        Load(i, scratch);
        EvaluateBinaryOperator(eoEQ, value, scratch, result, locale);
        if (ExprWord(result) != 0) return true;
    }
    return false;
}

bool TExpConstList::Contains(TExpToken& value, uint32_t locale, TExpToken& scratch, TExpToken& result) const {
    if (!FLookup.Built) BuildLookup();
    // NULL equals only NULL.
    if (value.IsNull) return FLookup.HasNull;
    // An integer is looked up among the sorted integers first, and the slower comparisons with
    // Others run only if that fails.
    if (IsExprIntegerType(value.DataType)) {
        const int64_t v = ExprIntegerValue(value);
        if (std::binary_search(FLookup.Integers.begin(), FLookup.Integers.end(), v)) return true;
        // Integers compare with no text: only the other items remain.
        return OthersContain(value, locale, scratch, result);
    }
    if (IsExprTextType(value.DataType)) {
        if (!FLookup.TextBuilt || FLookup.TextLocale != locale) BuildTextLookup(locale);
        const char* text = ExprText(value);
        const auto& texts = FLookup.Texts;
        // Finds the first item not below the text; it is a match only if it also compares equal,
        // which the next test checks.
        const auto at = std::lower_bound(texts.begin(), texts.end(), text, [&](int32_t item, const char* key) {
            return LocaleCompareStrings(locale, ItemText(item), key, false, 0) < 0;
        });
        if (at != texts.end() && LocaleCompareStrings(locale, ItemText(*at), text, false, 0) == 0) return true;
        return OthersContain(value, locale, scratch, result);
    }
    // Any other type: every non-NULL item, one by one.
    for (int32_t i = 0; i < Count(); ++i) {
        if (IsNullItem(i)) continue;
        Load(i, scratch);
        EvaluateBinaryOperator(eoEQ, value, scratch, result, locale);
        if (ExprWord(result) != 0) return true;
    }
    return false;
}

int32_t ExprListItemCount(const TExpToken* node) {
    if (!node) return 0;
    // Argument 0 is the value being tested and is not counted. Three arguments and five packed
    // items give 2 + 5 = 7; the max keeps a node without arguments from counting as -1.
    return std::max(node->ArgumentCount() - 1, 0) + (node->ConstList ? node->ConstList->Count() : 0);
}

}  // namespace korvel
