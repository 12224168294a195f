/*
 * Splits text into words for text indexing and supplies the default stop words and character sets.
 * BuildWordList makes one pass over the bytes, collecting kept characters until a separator ends
 * the word, then filters and lists it.
 */
#include "engine/core/engine/textwords.h"

#include <string>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/locale_string_list.h"
#include "engine/lib/support/strings.h"

namespace korvel {

namespace {
constexpr const char* kDefaultStopWords[] = {"A",    "AN",   "AND",  "BE",   "FOR",  "HOW",   "IN",  "IS",
                                             "IT",   "OF",   "ON",   "OR",   "THAT", "THE",   "THIS", "TO",
                                             "WAS",  "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
}

TCharSet GetDefaultTextIndexSpaceChars() {
    TCharSet set;
    // An int counter is needed, as an 8-bit one would wrap before passing 255. Byte 0 is left out
    // and so is no separator.
    for (int c = 1; c <= 255; ++c)
        if (c <= 32 || IsSeparatorPunctuation(static_cast<char>(c))) set.set(static_cast<std::size_t>(c));
    return set;
}

TCharSet GetDefaultTextIndexIncludeChars() {
    TCharSet set;
    for (int c = 0; c <= 255; ++c)
        if (IsAlphaNumericChar(static_cast<char>(c))) set.set(static_cast<std::size_t>(c));
    return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& stopWordsList, TCharSet& textSpaceChars,
                               TCharSet& textIncludeChars) {
    stopWordsList.SetCapacity(static_cast<int>(std::size(kDefaultStopWords)));
    for (const char* word : kDefaultStopWords) stopWordsList.Add(word);
    textSpaceChars = GetDefaultTextIndexSpaceChars();
    textIncludeChars = GetDefaultTextIndexIncludeChars();
}

void TDataEngine::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                const uint8_t* wordBuffer, int32_t wordBufferSize, TLocaleStringList& wordList,
                                const TCharSet& spaceChars, const TCharSet& includeChars, bool occurrences,
                                bool partialWords) {
    wordList.Clear();
    std::string word;
    int32_t position = 0;
    auto endWord = [&] {
        if (TextIndexTokenFilter(tableName, fieldName, word)) {
            if (occurrences) {
                // A new word starts at 0 and a repeated one keeps its count, so "cat dog cat"
                // gives cat 2 and dog 1. Without occurrences it gives positions 0 and 4.
                const int index = wordList.AddObject(word, 0);
                const intptr_t count = wordList.Objects(index);
                // The count stops at the limit instead of growing further.
                if (count < kMaxTextIndexOccurrences) wordList.SetObject(index, count + 1);
            } else {
                // A word already listed keeps the position of its first occurrence.
                wordList.AddObject(word, position);
            }
        }
        word.clear();
        position = 0;
    };
    for (int32_t offset = 0; offset < wordBufferSize; ++offset) {
        const uint8_t b = wordBuffer[offset];
        // With partialWords, '*' stays in the word even if it is a separator.
        const bool partialMark = partialWords && b == '*';
        if (!spaceChars.test(b) || partialMark) {
            // Part of a word; a byte that is neither kept nor a separator is skipped.
            if ((includeChars.test(b) || partialMark) && word.size() < kMaxTextIndexWordLength) {
                // Position is the offset of the first kept byte, not of skipped ones before it.
                if (word.empty()) position = offset;
                word += static_cast<char>(b);
            }
        } else if (!word.empty()) {
            endWord();
        }
    }
    // Text need not end in a separator, so the last word is closed here.
    if (!word.empty()) endWord();
}

}  // namespace korvel
