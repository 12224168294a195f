#pragma once
// Collections of owned items with change notification, and the list-index error.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/exceptions.h"

namespace platform {

// Raised for a list index outside the list.
class EListError : public Exception {
public:
    using Exception::Exception;
};
[[noreturn]] void ListIndexError(long long index);

class TCollection;

class TCollectionItem {
public:
    virtual ~TCollectionItem() = default;
    TCollection* Collection() const { return FCollection; }
    int Index() const;
    virtual std::string DisplayName() const;
    // Copies another item's values; the base raises "Cannot assign".
    virtual void Assign(const TCollectionItem& source);

protected:
    // Tells the collection that this item changed.
    void Changed();

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

class TCollection {
public:
    using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;
    explicit TCollection(TItemFactory factory) : FFactory(std::move(factory)) {}
    virtual ~TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Item(int index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    // Replaces the items by copies of the source's items.
    virtual void Assign(const TCollection& source);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Called after every change (item nullptr: the whole collection), outside update brackets.
    std::function<void(TCollectionItem*)> OnChange;

protected:
    virtual void Update(TCollectionItem* item);
    void Changed(TCollectionItem* item);

private:
    friend class TCollectionItem;
    TItemFactory FFactory;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
    int FUpdateCount = 0;
};

template <class TItem>
class TOwnedCollection : public TCollection {
public:
    TOwnedCollection() : TCollection([] { return std::make_unique<TItem>(); }) {}
    TItem* Items(int index) const { return static_cast<TItem*>(Item(index)); }
    TItem* AddItem() { return static_cast<TItem*>(Add()); }
};

}  // namespace platform
