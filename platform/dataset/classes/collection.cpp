/*
 * Keeps an ordered list of items it owns and reports changes to it. New items come from the
 * factory given to the constructor and get their back pointer in Insert. Edits of the list and an
 * item's own Changed call meet in TCollection::Changed, which passes them to Update and OnChange
 * unless an update bracket is open.
 */
#include "platform/dataset/classes/collection.h"

#include <algorithm>

namespace platform {

void ListIndexError(long long index) { throw EListError("List index out of bounds (" + std::to_string(index) + ")"); }

int TCollectionItem::Index() const {
    if (!FCollection) return -1;
    for (int i = 0; i < FCollection->Count(); ++i)
        if (FCollection->FItems[static_cast<size_t>(i)].get() == this) return i;
    return -1;
}

std::string TCollectionItem::DisplayName() const { return {}; }

void TCollectionItem::Assign(const TCollectionItem&) { throw Exception("Cannot assign"); }

void TCollectionItem::Changed() {
    if (FCollection) FCollection->Changed(this);
}

TCollectionItem* TCollection::Item(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count()) ListIndexError(index);
    auto item = FFactory();
    item->FCollection = this;
    // Taken before the move below, which leaves item empty.
    TCollectionItem* raw = item.get();
    FItems.insert(FItems.begin() + index, std::move(item));
    Changed(nullptr);
    return raw;
}

void TCollection::Delete(int index) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems.erase(FItems.begin() + index);
    Changed(nullptr);
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    Changed(nullptr);
}

void TCollection::Assign(const TCollection& source) {
    if (&source == this) return;
    // The bracket folds the notifications of the Add calls into one. The catch block closes it as
    // well, since a failed item copy would otherwise leave the collection silent.
    BeginUpdate();
    try {
        FItems.clear();
        for (const auto& item : source.FItems) Add()->Assign(*item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed(nullptr);
}

void TCollection::Update(TCollectionItem* item) {
    if (OnChange) OnChange(item);
}

void TCollection::Changed(TCollectionItem* item) {
    if (FUpdateCount == 0) Update(item);
}

}  // namespace platform
