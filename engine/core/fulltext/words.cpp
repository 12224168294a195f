/*
 * Turns text into words and words into fixed-width keys for both index upkeep and searching, so
 * that a stored word and a searched word meet on the same bytes.
 */
#include "engine/core/fulltext/words.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/keys.h"

namespace korvel {

void BuildTextKey(uint32_t localeID, uint16_t fieldNum, std::string_view word, int32_t recordID, uint8_t* key) {
    // Zeros pad short words, so equal words give equal keys.
    std::memset(key, 0, kTextIndexKeySize);
    key[0] = 1;
    EncodeWordKey(fieldNum, key + 1);
    std::string upper(word.substr(0, kMaxTextIndexWordLength));
    LocaleUpperCase(localeID, upper);
    // The word is cut before upper-casing, which may change its length; this second limit keeps it
    // out of the record ID and leaves a closing zero.
    std::memcpy(key + kTextKeyWordOffset, upper.data(),
                std::min<size_t>(upper.size(), static_cast<size_t>(kTextKeyWordBytes - 1)));
    EncodeIntegerKey(recordID, key + kTextKeyRecordIDOffset);
}

void SplitTextWords(TDataCursor& cursor, const std::string& fieldName, std::string_view text, bool filterText,
                    bool occurrences, bool partialWords, TLocaleStringList& words) {
    words.Clear();
    words.SetLocaleID(static_cast<uint32_t>(cursor.LocaleID()));
    TDataEngine* engine = cursor.DataSession() ? cursor.DataSession()->DataEngine() : GetDataEngine();
    if (!engine) return;
    const std::string& tableName = cursor.TableName();
    std::string filtered;
    // The returned text may refer to filtered, which must therefore outlive the word building.
    if (filterText) text = engine->TextIndexFilter(tableName, fieldName, text, filtered);
    engine->BuildWordList(tableName, fieldName, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int32_t>(text.size()), words, cursor.TextSpaceChars(),
                          cursor.TextIncludeChars(), occurrences, partialWords);
}

bool IsTextStopWord(TDataCursor& cursor, const std::string& word) {
    const TLocaleStringList& stopWords = cursor.TextStopWords();
    int index = 0;
    // An empty list has no stop words; otherwise its entries may also match as partial words.
    return stopWords.Count() > 0 && stopWords.FindUsingPartials(word, index);
}

}  // namespace korvel
