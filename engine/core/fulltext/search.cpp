// Text search: TEXTSEARCH and TEXTOCCURS decided on one value (the expression evaluator asks the
// cursor record by record), and TEXTSEARCH answered from the full-text index as a bitmap of record
// slots (for filters). Both cut texts into words as the index does, ignore stop words, and let a
// search word ending in '*' match every word it begins. A search left without any word to look
// for (only stop words, or no word at all) passes no record on either path. A value's words are
// matched against the search words through full-text keys on both paths, so that the two agree.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/locales.h"
#include "engine/core/fulltext/words.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

std::string_view Bytes(const char* buffer, int32_t size) {
    return buffer && size > 0 ? std::string_view(buffer, static_cast<size_t>(size)) : std::string_view();
}

// Whether word begins with prefix (case-insensitive, under the list's locale); an empty prefix
// begins every word.
bool BeginsWith(uint32_t localeID, const std::string& word, const std::string& prefix) {
    if (prefix.empty()) return true;
    return LocaleCompareStrings(localeID, word.c_str(), prefix.c_str(), true, static_cast<int>(prefix.size())) == 0;
}

const TLocaleCharMap& CharMap(int32_t localeID) {
    static std::mutex lock;
    static std::map<int32_t, TLocaleCharMap> maps;
    std::lock_guard<std::mutex> guard(lock);
    auto it = maps.find(localeID);
    if (it == maps.end()) it = maps.emplace(localeID, BuildLocaleCharMap(localeID)).first;
    return it->second;
}

// The key range of one search word of column physical in the text index: a whole word's keys of
// every record, a prefix (the word without its '*') the keys of every word it begins. Word bytes
// after the compared part take the characters that sort first and last.
void WordKeyRange(uint32_t locale, const TLocaleCharMap& map, uint16_t physical, const std::string& word,
                  uint8_t* begin, uint8_t* end) {
    const bool prefix = IsPrefixWord(word);
    const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
    BuildTextKey(locale, physical, stem, 0, begin);
    std::memcpy(end, begin, kTextIndexKeySize);
    const int32_t from =
        kTextKeyWordOffset +
        (prefix ? static_cast<int32_t>(std::min<size_t>(stem.size(), kMaxTextIndexWordLength)) : kTextKeyWordBytes);
    for (int32_t p = from; p < kTextKeyRecordIDOffset; ++p) {
        begin[p] = map[0];
        end[p] = map[255];
    }
    for (int32_t p = kTextKeyRecordIDOffset; p < kTextIndexKeySize; ++p) {
        begin[p] = 0x00;
        end[p] = 0xFF;
    }
}

// The comparison of full-text keys under the locale.
TKeyDescription TextKeyDescription(uint32_t locale) {
    TKeyDescription d;
    d.IndexPos = kTextIndexSlot;
    d.KeySize = kTextIndexKeySize;
    d.FullText = true;
    d.LocaleID = locale;
    return d;
}

}  // namespace

bool TDataCursor::TextSearch(uint16_t /*fieldNum*/, const std::string& fieldName, const char* searchWordBuffer,
                             int32_t searchWordBufferSize, const char* valueWordBuffer,
                             int32_t valueWordBufferSize) {
    TLocaleStringList searchWords, valueWords;
    SplitTextWords(*this, fieldName, Bytes(searchWordBuffer, searchWordBufferSize), false, false, true, searchWords);
    if (searchWords.Count() == 0) return false;
    SplitTextWords(*this, fieldName, Bytes(valueWordBuffer, valueWordBufferSize), true, false, false, valueWords);
    // The value's words as the full-text index holds them (stop words left out, keys upper-cased
    // and cut to the key's width), matched by the key ranges the index search uses: a record
    // passes here exactly when the index would give it.
    const uint32_t locale = static_cast<uint32_t>(FLocaleID);
    const TLocaleCharMap& map = CharMap(FLocaleID);
    std::vector<TKeyBuffer> keys;
    for (const std::string& v : valueWords.Strings()) {
        if (IsTextStopWord(*this, v)) continue;
        keys.emplace_back();
        BuildTextKey(locale, 0, v, 0, keys.back().data());
    }
    const TKeyDescription desc = TextKeyDescription(locale);
    TKeyBuffer begin, end;
    bool looked = false;
    for (const std::string& word : searchWords.Strings()) {
        if (!IsPrefixWord(word) && IsTextStopWord(*this, word)) continue;
        WordKeyRange(locale, map, 0, word, begin.data(), end.data());
        const bool found = std::any_of(keys.begin(), keys.end(), [&](const TKeyBuffer& k) {
            return CompareKeys(desc, begin.data(), k.data(), kTextIndexKeySize) <= 0 &&
                   CompareKeys(desc, k.data(), end.data(), kTextIndexKeySize) <= 0;
        });
        if (!found) return false;
        looked = true;
    }
    return looked;
}

int32_t TDataCursor::TextOccurs(uint16_t /*fieldNum*/, const std::string& fieldName, const char* searchWordBuffer,
                                int32_t searchWordBufferSize, const char* valueWordBuffer,
                                int32_t valueWordBufferSize) {
    TLocaleStringList searchWords, valueWords;
    SplitTextWords(*this, fieldName, Bytes(searchWordBuffer, searchWordBufferSize), false, false, true, searchWords);
    if (searchWords.Count() == 0) return 0;
    SplitTextWords(*this, fieldName, Bytes(valueWordBuffer, valueWordBufferSize), true, true, false, valueWords);
    const uint32_t locale = static_cast<uint32_t>(FLocaleID);
    int64_t total = 0;
    for (const std::string& word : searchWords.Strings()) {
        if (IsPrefixWord(word)) {
            const std::string prefix = word.substr(0, word.size() - 1);
            for (int i = 0; i < valueWords.Count(); ++i)
                if (BeginsWith(locale, valueWords[i], prefix)) total += valueWords.Objects(i);
        } else if (!IsTextStopWord(*this, word)) {
            int at = 0;
            if (valueWords.Find(word, at)) total += valueWords.Objects(at);
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

bool TDataCursor::IsTextSearchField(uint16_t fieldNum) const {
    if (!FDataTable || fieldNum < 1 || fieldNum > FFieldCount || fieldNum > FFieldDefinitions.size()) return false;
    const TFieldDefinition& d = FFieldDefinitions[static_cast<size_t>(fieldNum - 1)];
    return !d.ExpressionField && IsTextIndexField(d.OriginFieldNum ? d.OriginFieldNum : d.FieldNum);
}

bool TDataCursor::TextSearchBitmap(uint16_t fieldNum, std::string_view searchText, TDataBitmap& bitmap) {
    if (!IsTextSearchField(fieldNum)) return false;
    const TFieldDefinition& d = FFieldDefinitions[static_cast<size_t>(fieldNum - 1)];
    const uint16_t physical = d.OriginFieldNum ? d.OriginFieldNum : d.FieldNum;

    TLocaleStringList words;
    SplitTextWords(*this, d.FieldName, searchText, false, false, true, words);
    TReadLockScope lock(*this, TReadLockScope::TEntry::Lock, true);
    const int32_t slots = FDataTable->DataFile().IOBlocksUsed();
    bitmap.SetBitCount(slots);
    bitmap.ClearBits();
    const uint32_t locale = static_cast<uint32_t>(FLocaleID);
    const TLocaleCharMap& map = CharMap(FLocaleID);
    TIndexTree tree = TextTree();
    TKeyBuffer begin, end;
    TDataBitmap matches;
    bool first = true;
    for (const std::string& word : words.Strings()) {
        if (!IsPrefixWord(word) && IsTextStopWord(*this, word)) continue;
        WordKeyRange(locale, map, physical, word, begin.data(), end.data());
        matches.SetBitCount(slots);
        matches.ClearBits();
        tree.SetBitsInRange(begin.data(), end.data(), matches);
        if (first)
            bitmap.Assign(matches);
        else
            bitmap.AndBits(matches);
        first = false;
    }
    return true;
}

int32_t TDataCursor::TextSearchCount(uint16_t fieldNum, std::string_view searchText) {
    if (!IsTextSearchField(fieldNum)) return 0;
    const TFieldDefinition& d = FFieldDefinitions[static_cast<size_t>(fieldNum - 1)];
    const uint16_t physical = d.OriginFieldNum ? d.OriginFieldNum : d.FieldNum;

    TLocaleStringList words;
    SplitTextWords(*this, d.FieldName, searchText, false, false, true, words);
    TReadLockScope lock(*this, TReadLockScope::TEntry::Lock, true);
    const uint32_t locale = static_cast<uint32_t>(FLocaleID);
    const TLocaleCharMap& map = CharMap(FLocaleID);
    TIndexTree tree = TextTree();
    TKeyBuffer begin, end;
    int32_t smallest = -1;
    for (const std::string& word : words.Strings()) {
        if (!IsPrefixWord(word) && IsTextStopWord(*this, word)) continue;
        WordKeyRange(locale, map, physical, word, begin.data(), end.data());
        int32_t b = 0, e = 0;
        tree.ComputeRangeBounds(begin.data(), end.data(), b, e);
        const int32_t count = TIndexTree::RangeCount(b, e);
        smallest = smallest < 0 ? count : std::min(smallest, count);
    }
    return std::max(smallest, 0);
}

}  // namespace korvel
