/*
 * Keeps strings in locale order, case ignored, with a parallel array of integers in which entry i
 * belongs to string i. Lookups hand their own comparison to one shared binary search, and adding
 * uses the same search to find the insertion place. That search needs the order CompareItems
 * defines, so strings must be inserted at the place it reports or put in order by Sort.
 */
#include "engine/lib/support/locale_string_list.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "engine/lib/support/keys.h"

namespace korvel {

int TLocaleStringList::CompareItems(const std::string& item, const std::string& text,
                                    int partialLength) const {
    return LocaleCompareStrings(FLocaleID, item.c_str(), text.c_str(), true, partialLength);
}

// The comparison gives the sign of item against text. On a miss, index is the insertion place:
// looking for D in A, C, E ends with lo at 2, just before E. On a hit it is the equal item met
// first, which need not be the lowest one.
template <typename Compare>
bool TLocaleStringList::Search(int lo, int& index, Compare compare) const {
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare(FStrings[static_cast<size_t>(mid)]);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                lo = mid;  // duplicates are ignored: end on the first equal item
            }
        }
    }
    index = lo;
    return found;
}

bool TLocaleStringList::Find(const std::string& text, int& index) const {
    return Search(0, index, [&](const std::string& item) { return CompareItems(item, text, 0); });
}

namespace {

bool IsPartialItem(const std::string& item) { return !item.empty() && item.back() == '*'; }

}  // namespace

bool TLocaleStringList::FindUsingPartials(const std::string& text, int& index) const {
    auto compare = [&](const std::string& item) {
        if (!IsPartialItem(item)) return CompareItems(item, text, 0);
        const int prefix = static_cast<int>(item.size()) - 1;
        // For AB* only the first two characters are compared, so ABC matches; a lone star matches
        // every text.
        return prefix == 0 ? 0 : CompareItems(item, text, prefix);
    };
    if (Search(0, index, compare)) return true;
    // An item such as "AB*" sorts by its full text, so the binary search can step past it
    // ("ABZ" lands after "ABA", "ABC" ...). Partial items are tried one by one.
    for (int i = 0; i < Count(); ++i) {
        const std::string& item = FStrings[static_cast<size_t>(i)];
        if (IsPartialItem(item) && compare(item) == 0) {
            index = i;
            return true;
        }
    }
    // Here index still holds the place where the binary search ended.
    return false;
}

bool TLocaleStringList::FindPartial(const std::string& text, int& index, int partialLength) const {
    // Items before the incoming index are not searched; an index past the end gives a miss and
    // comes back unchanged.
    const int start = std::max(index, 0);
    return Search(start, index, [&](const std::string& item) {
        return CompareItems(item, text, partialLength);
    });
}

int TLocaleStringList::AddObject(const std::string& text, intptr_t object) {
    int index = 0;
    // A text already present, case ignored, keeps its old object, and the one passed in is
    // dropped.
    if (Find(text, index)) return index;
    FStrings.insert(FStrings.begin() + index, text);
    FObjects.insert(FObjects.begin() + index, object);
    return index;
}

void TLocaleStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    FStrings.erase(FStrings.begin() + index);
    FObjects.erase(FObjects.begin() + index);
}

void TLocaleStringList::Clear() {
    FStrings.clear();
    FObjects.clear();
}

void TLocaleStringList::SetCapacity(int capacity) {
    if (capacity > 0) {
        FStrings.reserve(static_cast<size_t>(capacity));
        FObjects.reserve(static_cast<size_t>(capacity));
    }
}

int TLocaleStringList::IndexOf(const std::string& text) const {
    int index = 0;
    return Find(text, index) ? index : -1;
}

void TLocaleStringList::Sort() {
    // Sorting positions instead of strings lets both arrays take the same new order: b, A, a gives
    // 1, 2, 0. The stable sort keeps equal strings in their previous sequence.
    std::vector<size_t> order(FStrings.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareItems(FStrings[a], FStrings[b], 0) < 0;
    });
    std::vector<std::string> strings;
    std::vector<intptr_t> objects;
    strings.reserve(order.size());
    objects.reserve(order.size());
    for (size_t i : order) {
        // Each position occurs once in the order, so no string is moved out twice.
        strings.push_back(std::move(FStrings[i]));
        objects.push_back(FObjects[i]);
    }
    FStrings = std::move(strings);
    FObjects = std::move(objects);
}

}  // namespace korvel
