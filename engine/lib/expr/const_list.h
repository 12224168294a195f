#pragma once
// The constant items of an IN or NOT IN list held compactly: one small record per item and its
// value and literal bytes in one buffer, instead of one node (with its value buffer) per item.
// An IN node whose list items are all literals carries them here, after its argument 0; the
// node's other arguments, if any, come first in list order. Copies of a tree share the list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/expr/token.h"

namespace korvel {

class TExpConstList {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Object context given to every loaded item (the parser's, or none once prepared).
    void* SourceObject = nullptr;

    // Appends a constant node's literal, position, type and value (its DataSize bytes).
    void Append(const TExpToken& constant);
    // Makes Into the constant node of item Index: bytes of the old value past the new one are
    // cleared, as in a node made afresh.
    void Load(int32_t index, TExpToken& into) const;
    void Reserve(size_t items, size_t bytes);
    bool IsNullItem(int32_t index) const { return (FItems[static_cast<size_t>(index)].Flags & kNull) != 0; }

    // Whether Value equals one of the items as the evaluator's "=" compares them under Locale
    // (NULL equals NULL). Scratch and Result are work nodes of the caller.
    bool Contains(TExpToken& value, uint32_t locale, TExpToken& scratch, TExpToken& result) const;

    bool SameItems(const TExpConstList& other) const;

    // The items as the constant records they stand for in a packed tree, one after another: their
    // size in bytes, and writing them from Pos on (growing Dest as needed; returns the end).
    int64_t PackSize() const;
    int32_t PackItems(std::vector<uint8_t>& dest, int32_t pos) const;

private:
    static constexpr uint8_t kNull = 1, kInvalid = 2;
    struct TItem {
        uint32_t ValueAt;
        int32_t DataSize;
        uint32_t LiteralAt;
        uint32_t LiteralLength;
        int32_t Line;
        int32_t Column;
        uint8_t DataType;
        uint8_t SubType;
        uint8_t DataDecimals;
        uint8_t Flags;
    };
    std::vector<TItem> FItems;
    std::vector<uint8_t> FBytes;

    // Look-up built on first use: integer items by value, text items by their order under one
    // locale, and the items that neither covers (compared one by one).
    struct TLookup {
        bool Built = false;
        uint32_t TextLocale = 0;
        bool TextBuilt = false;
        bool HasNull = false;
        std::vector<int64_t> Integers;
        std::vector<int32_t> Texts;
        std::vector<int32_t> Others;
    };
    mutable TLookup FLookup;
    void BuildLookup() const;
    void BuildTextLookup(uint32_t locale) const;
    const char* ItemText(int32_t index) const;
    bool OthersContain(TExpToken& value, uint32_t locale, TExpToken& scratch, TExpToken& result) const;
};

// Items of an IN or NOT IN node after its argument 0: the further arguments, then the packed ones.
int32_t ExprListItemCount(const TExpToken* node);
// Calls Visit(const TExpToken&) on each such item in order, a packed one loaded into a work node
// that the next item reuses; stops and answers false when Visit does.
template <typename F>
bool ForEachExprListItem(const TExpToken* node, F visit) {
    if (!node) return true;
    for (int32_t i = 1; i < node->ArgumentCount(); ++i) {
        const TExpToken* item = node->GetArgumentExpToken(i);
        if (!item || !visit(*item)) return false;
    }
    if (!node->ConstList) return true;
    TExpToken scratch;
    for (int32_t i = 0; i < node->ConstList->Count(); ++i) {
        node->ConstList->Load(i, scratch);
        if (!visit(static_cast<const TExpToken&>(scratch))) return false;
    }
    return true;
}

}  // namespace korvel
