#pragma once
// String lists: lines with an optional object each, change events, update brackets, sorting and
// the text joined by line breaks.
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int index) const;
    const std::string& Strings(int index) const { return (*this)[index]; }
    void Put(int index, const std::string& value);
    void* Objects(int index) const;
    void PutObject(int index, void* object);

    // Sorted lists insert in order; dupIgnore drops a duplicate (the existing index is returned),
    // dupError raises "String list does not allow duplicates".
    int Add(const std::string& value, void* object = nullptr);
    void Insert(int index, const std::string& value, void* object = nullptr);
    void Delete(int index);
    void Clear();
    int IndexOf(const std::string& value) const;
    // Binary search of a sorted list: true and the index when found, else the insertion index.
    bool Find(const std::string& value, int& index) const;
    void Sort();
    void Assign(const TStringList& source);
    void AddStrings(const TStringList& source);
    std::vector<std::string> ToVector() const;

    // Lines joined by "\n", each line followed by one; SetText splits on "\n", "\r\n" or "\r".
    std::string Text() const;
    void SetText(const std::string& text);
    // "a;b" style lists.
    std::string DelimitedText(char delimiter = ',') const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

    void BeginUpdate();
    void EndUpdate();

    std::function<void(TStringList&)> OnChanging;
    std::function<void(TStringList&)> OnChange;

protected:
    virtual int CompareStrings(const std::string& a, const std::string& b) const;
    void Changing();
    void Changed();

private:
    struct TItem {
        std::string Value;
        void* Object = nullptr;
    };
    void CheckIndex(int index, bool allowEnd = false) const;
    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    int FUpdateCount = 0;
};

using TStrings = TStringList;

}  // namespace platform
