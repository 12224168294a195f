#pragma once
// Cutting a text into words for full-text indexing and searching: which bytes separate words,
// which bytes a word keeps, and the default stop words.
#include <bitset>
#include <cstdint>

namespace korvel {

class TLocaleStringList;

using TCharSet = std::bitset<256>;

// The longest word kept; further characters of a longer word are dropped.
inline constexpr std::size_t kMaxTextIndexWordLength = 60;
// Occurrence counts stop at this value.
inline constexpr intptr_t kMaxTextIndexOccurrences = 65535;

// Codes 1 to 32 and * + , - . / : ; < = > \ and the backquote.
TCharSet GetDefaultTextIndexSpaceChars();
// A-Z, a-z, _, 0-9 and codes 128 to 254.
TCharSet GetDefaultTextIndexIncludeChars();
// Adds the 22 default stop words to StopWordsList and returns the two default sets.
void GetDefaultTextIndexParams(TLocaleStringList& stopWordsList, TCharSet& textSpaceChars, TCharSet& textIncludeChars);

}  // namespace korvel
