// The table's own full-text index serving TEXTSEARCH conditions of filters.
#include "engine/core/cursor/cursor.h"
#include "engine/core/filters/text_search.h"

namespace korvel {

namespace {

class TFullTextFilterServer final : public ITextSearchIndex {
public:
    bool ServesField(TDataCursor& cursor, uint16_t fieldNum) override { return cursor.IsTextSearchField(fieldNum); }

    // From the index's key counts: the smallest over the search words.
    int32_t CountRecords(TDataCursor& cursor, uint16_t fieldNum, const std::string&,
                         const std::string& searchText) override {
        return cursor.TextSearchCount(fieldNum, searchText);
    }

    void SearchBitmap(TDataCursor& cursor, uint16_t fieldNum, const std::string&, const std::string& searchText,
                      TDataBitmap& bitmap) override {
        const int32_t slots = bitmap.BitCount();
        if (!cursor.TextSearchBitmap(fieldNum, searchText, bitmap)) bitmap.ClearBits();
        // The caller's sizing holds (the index may know of slots appended since).
        if (bitmap.BitCount() != slots) bitmap.SetBitCount(slots);
    }
};

}  // namespace

ITextSearchIndex* FullTextSearchIndex() {
    static TFullTextFilterServer server;
    return &server;
}

}  // namespace korvel
