#pragma once
// A sorted string list whose order and look-ups follow a locale (0: bytewise), always
// case-insensitive; adding a text equal to an item adds nothing. Each item carries an integer
// object slot (word lists keep occurrence counts or positions there).
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class TLocaleStringList {
public:
    TLocaleStringList() = default;
    virtual ~TLocaleStringList() = default;

    // Writing the locale does not re-sort; set it before adding items.
    uint32_t GetLocaleID() const { return FLocaleID; }
    void SetLocaleID(uint32_t localeID) { FLocaleID = localeID; }

    int Count() const { return static_cast<int>(FStrings.size()); }
    const std::string& operator[](int index) const { return FStrings.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Strings() const { return FStrings; }
    intptr_t Objects(int index) const { return FObjects.at(static_cast<size_t>(index)); }
    void SetObject(int index, intptr_t object) { FObjects.at(static_cast<size_t>(index)) = object; }

    // Adds in sorted place; the index of the new item, or of the equal item already present.
    int Add(const std::string& text) { return AddObject(text, 0); }
    int AddObject(const std::string& text, intptr_t object);
    void Delete(int index);
    void Clear();
    void SetCapacity(int capacity);
    // The index of an equal item, -1 when none.
    int IndexOf(const std::string& text) const;

    // Binary search: true when an equal item is met; Index receives its position or the place
    // where the text would be inserted.
    virtual bool Find(const std::string& text, int& index) const;
    // Re-sorts the items under the list's comparison.
    virtual void Sort();
    // As Find, except that an item ending in "*" equals every text that begins with what
    // precedes the "*".
    virtual bool FindUsingPartials(const std::string& text, int& index) const;
    // As Find, comparing only the first PartialLength characters of both texts and starting the
    // search at the position given in Index.
    virtual bool FindPartial(const std::string& text, int& index, int partialLength) const;

protected:
    int CompareItems(const std::string& item, const std::string& text, int partialLength) const;

private:
    template <typename Compare>
    bool Search(int lo, int& index, Compare compare) const;

    uint32_t FLocaleID = 0;
    std::vector<std::string> FStrings;
    std::vector<intptr_t> FObjects;
};

}  // namespace korvel
