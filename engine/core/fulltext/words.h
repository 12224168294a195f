#pragma once
// What the full-text maintenance and the text search share: the layout of a full-text key, the
// way a text is cut into words for one field of one table, and the stop-word test.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/engine/textwords.h"
#include "engine/lib/support/locale_string_list.h"

namespace korvel {

class TDataCursor;

// Full-text key: byte 0 the not-null flag 1, bytes 1-2 the field number (big-endian), bytes 3-63
// the word upper-cased under the table's locale and zero-padded, bytes 64-67 the record ID.
inline constexpr int32_t kTextKeyWordOffset = 3;
inline constexpr int32_t kTextKeyWordBytes = 61;
inline constexpr int32_t kTextKeyRecordIDOffset = 64;

// Builds the key of word (at most 60 characters are kept) for fieldNum and recordID into key
// (kTextIndexKeySize bytes).
void BuildTextKey(uint32_t localeID, uint16_t fieldNum, std::string_view word, int32_t recordID, uint8_t* key);

// The words of text as the full-text index sees them: the text goes through the engine's
// text-index filter hook (the text itself when there is none or it fails), then is cut with the
// table's space and include characters into a list in the table's locale. With occurrences each
// word carries its count; with partialWords a '*' stays part of a word.
void SplitTextWords(TDataCursor& cursor, const std::string& fieldName, std::string_view text, bool filterText,
                    bool occurrences, bool partialWords, TLocaleStringList& words);

// A word of the table's stop-word list (entries ending in '*' match every word they begin).
bool IsTextStopWord(TDataCursor& cursor, const std::string& word);

// A search word ending in '*': it matches every word that begins with the characters before it.
inline bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

}  // namespace korvel
