/*
 * Stores strings with an attached object pointer and keeps them in order when the list is sorted.
 * CompareStrings defines that order for Sort, Find and IndexOf alike, so a change of the
 * comparison has to be followed by a new sort. Mutating methods announce themselves through
 * Changing and Changed, which stay silent inside an update bracket; BeginUpdate and EndUpdate then
 * fire the events once for the outermost bracket.
 */
#include "platform/dataset/classes/strings.h"

#include <algorithm>

#include "platform/dataset/classes/collection.h"

namespace platform {

namespace {
// Folds ASCII letters only; other bytes compare by their unsigned value. Folding goes to upper
// case, so "a" (65 after folding) sorts before "_" (95). When one string is a prefix of the other,
// the shorter comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    if (FCaseSensitive) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return CompareNoCase(a, b);
}

void TStringList::CheckIndex(int index, bool allowEnd) const {
    if (index < 0 || index > Count() || (!allowEnd && index == Count())) ListIndexError(index);
}

const std::string& TStringList::operator[](int index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].Value;
}

void TStringList::Put(int index, const std::string& value) {
    // A new value could break the order that Find relies on. PutObject has no such check because
    // objects play no part in the order.
    if (FSorted) throw EListError("Operation not allowed on sorted list");
    CheckIndex(index);
    Changing();
    FItems[static_cast<size_t>(index)].Value = value;
    Changed();
}

void* TStringList::Objects(int index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].Object;
}

void TStringList::PutObject(int index, void* object) {
    CheckIndex(index);
    Changing();
    FItems[static_cast<size_t>(index)].Object = object;
    Changed();
}

int TStringList::Add(const std::string& value, void* object) {
    int index = Count();
    if (FSorted) {
        // Find leaves the insertion point in index, even for a duplicate. With dupIgnore the
        // stored object stays as it is and no event fires. An unsorted list skips this block, so
        // duplicates are appended whatever FDuplicates says.
        if (Find(value, index)) {
            if (FDuplicates == TDuplicates::dupIgnore) return index;
            if (FDuplicates == TDuplicates::dupError) throw EListError("String list does not allow duplicates");
        }
    }
    Changing();
    FItems.insert(FItems.begin() + index, TItem{value, object});
    Changed();
    return index;
}

void TStringList::Insert(int index, const std::string& value, void* object) {
    if (FSorted) throw EListError("Operation not allowed on sorted list");
    CheckIndex(index, true);
    Changing();
    FItems.insert(FItems.begin() + index, TItem{value, object});
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    if (FItems.empty()) return;
    Changing();
    FItems.clear();
    Changed();
}

int TStringList::IndexOf(const std::string& value) const {
    if (FSorted) {
        int index = 0;
        return Find(value, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[static_cast<size_t>(i)].Value, value) == 0) return i;
    return -1;
}

bool TStringList::Find(const std::string& value, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(FItems[static_cast<size_t>(mid)].Value, value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With dupAccept the search goes on to the left and ends at the first of several
                // equal strings: for B in A, B, B, C it hits 1, drops hi to 0, passes A and
                // returns 1. Otherwise setting lo to mid, above hi, ends the loop at this hit.
                if (FDuplicates != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    Changing();
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const TItem& a, const TItem& b) { return CompareStrings(a.Value, b.Value) < 0; });
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (FSorted == value) return;
    // Sorted before the flag is set, so that Find does not meet unordered items. Switching the
    // flag off keeps the current order.
    if (value) Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (FCaseSensitive == value) return;
    FCaseSensitive = value;
    if (FSorted) Sort();
}

void TStringList::Assign(const TStringList& source) {
    if (&source == this) return;
    BeginUpdate();
    FItems.clear();
    Changing();
    // Goes through Add, so this list's own sorting and duplicate rules apply; the source's
    // settings are not copied.
    for (const TItem& item : source.FItems) Add(item.Value, item.Object);
    EndUpdate();
}

void TStringList::AddStrings(const TStringList& source) {
    BeginUpdate();
    for (const TItem& item : source.FItems) Add(item.Value, item.Object);
    EndUpdate();
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(FItems.size());
    for (const TItem& item : FItems) out.push_back(item.Value);
    return out;
}

std::string TStringList::Text() const {
    std::string out;
    for (const TItem& item : FItems) {
        out += item.Value;
        out += '\n';
    }
    return out;
}

void TStringList::SetText(const std::string& text) {
    BeginUpdate();
    Clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
        Add(text.substr(i, j - i));
        // Takes "\r\n" as one break. "a\r\n\r\nb" gives "a", an empty line and "b", while a final
        // break adds no empty line, so "a\n" is one line.
        if (j < text.size() && text[j] == '\r') ++j;
        if (j < text.size() && text[j] == '\n') ++j;
        i = j;
    }
    EndUpdate();
}

// Values are joined without quoting, so one that contains the delimiter cannot be told apart
// afterwards.
std::string TStringList::DelimitedText(char delimiter) const {
    std::string out;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i) out += delimiter;
        out += FItems[i].Value;
    }
    return out;
}

void TStringList::BeginUpdate() {
    if (FUpdateCount++ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::EndUpdate() {
    // A surplus EndUpdate is ignored. OnChange fires when the outermost bracket closes, even if
    // nothing changed inside it.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && OnChange) OnChange(*this);
}

void TStringList::Changing() {
    if (FUpdateCount == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(*this);
}

}  // namespace platform
