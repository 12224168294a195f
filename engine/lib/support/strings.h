#pragma once
// String, path and pattern routines: the LIKE matcher, the wildcard matcher of names and masks,
// SQL literal quoting, plan names, database paths and file names, the zero-terminated buffer
// routines behind the SQL string functions, character classes and a few small helpers.
//
// Texts are Windows-1252, one byte per character (the code page has no double-byte characters).
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/lib/expr/token.h"

namespace korvel {

class TLocaleStringList;

using TCharSet = std::bitset<256>;

// Pattern matching.
// SQL LIKE over two zero-terminated texts: "%" any run, "_" one character, EscapeChar (0 for none)
// makes the next pattern character literal. Characters compare as LocaleCompareChars does.
bool MatchLikePattern(uint32_t locale, const char* text, const char* pattern, char escapeChar);
// The position after the character at Position (never past the terminating zero).
const char* NextCharPos(uint32_t locale, const char* position);
int CompareLikeChars(uint32_t locale, const char* textPosition, const char* patternPosition);
// Mask match: the star is "*" or, in SQL style, "%" (where "_" matches one character). EscapeChar
// is a one-character text or empty. Characters compare under the user's default locale.
bool WildcardMatch(const std::string& text, const std::string& mask, bool sqlStyle,
                   const std::string& escapeChar, bool caseSensitive);
// The character comparison of WildcardMatch (-1, 0, 1): under the user's default locale, accents
// always count and case counts when CaseSensitive.
int CompareMaskChars(char c1, char c2, bool caseSensitive);

// SQL literals and plan names.
std::string QuoteSQLString(const std::string& text);
enum TJoinType : uint8_t { jtNone = 0, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };
enum TMergeType : uint8_t {
    mtNone = 0, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll
};
std::string OptimizeLevelName(TOptimizeLevel level);
std::string JoinTypeName(TJoinType joinType);
std::string MergeTypeName(TMergeType mergeType);

// Paths and file names. The delimiter is "/"; "\" is accepted wherever a delimiter is looked for,
// and the routines that return a path write "/" in its place.
extern const char PathDelimiter[];       // "/"
extern const char AltPathDelimiter[];    // "\"
extern const char DriveDelimiter[];      // ":"
extern const char ExtensionSeparator[];  // "."
std::string TrimBlanks(const std::string& text);  // removes bytes <= 32 at both ends
std::string NormalizePathDelimiters(const std::string& path);
std::string AddTrailingPathDelimiter(const std::string& path);
std::string RemoveTrailingPathDelimiter(const std::string& path);
std::string RemoveLeadingPathDelimiter(const std::string& path);
std::string StripTrailingPathDelimiters(const std::string& path);
std::string StripLeadingPathDelimiters(const std::string& path);
std::string StripPathDelimiters(const std::string& path);
bool IsPathName(const std::string& name);
bool IsMemoryDirectory(const std::string& name);
std::string StripFileExtension(const std::string& fileName, const std::string& extension = "");
std::string ReplaceFileExtension(const std::string& fileName, const std::string& oldExtension,
                                 const std::string& newExtension);
std::string ExtractFileBaseName(const std::string& path, const std::string& extension = "");

// Strings.
std::string PadLeft(const std::string& text, int length, char padChar);
std::string PadRight(const std::string& text, int length, char padChar);
std::string RepeatString(const std::string& text, int count);
std::string LeftChars(const std::string& text, int count);
std::string RightChars(const std::string& text, int count);
std::string MidChars(const std::string& text, int start, int count);
int TextPos(const std::string& subText, const std::string& text);
int LastTextPos(const std::string& subText, const std::string& text);
void SplitAtDelimiter(std::string& text, const std::string& delimiter, std::string& piece);
void SplitTextToStrings(const std::string& text, const std::string& delimiter,
                        std::vector<std::string>& strings);
std::string RemoveLineBreaks(const std::string& text);
std::string UndoubleQuotes(char quoteChar, const std::string& text);
std::string CharSetToString(const TCharSet& charSet);
TCharSet StringToCharSet(const std::string& text);

// Zero-terminated buffers; the caller sizes the destination.
void TrimLeadingChars(char* text, char c);
void TrimTrailingChars(char* text, char c);
void TrimCharsInPlace(char* text, char c);
void CopyFirstChars(const char* source, int count, char* dest);
// The last Count characters; the whole source when it is shorter than Count.
void CopyLastChars(const char* source, int count, char* dest);
void RepeatIntoBuffer(const char* source, int count, char* dest);
int NullTextPos(const char* subText, const char* text);
int CountOccurrences(const char* subText, const char* text);
int64_t ReplacedLength(const char* subText, const char* newText, const char* text);
void ReplaceAllInto(const char* subText, const char* newText, const char* text, char* dest);

// Character classes.
bool IsAlphaChar(char c);
bool IsDigitChar(char c);
bool IsAlphaNumericChar(char c);
bool IsIdentifierSymbolChar(char c);
bool IsSeparatorPunctuation(char c);

// Other routines.
int32_t NextSequenceNumber(int32_t value);  // 2147483647 wraps to 1
bool TestBit(uint32_t value, int bit);
void PutBit(uint32_t& value, int bit, bool on);
void ScrambleBuffer(void* buffer, int32_t length, uint32_t start, uint32_t seed);
// False when exactly one list is null or the counts differ; otherwise whether every pair of
// items compares equal case-insensitively under the locale. Two null lists are equal.
bool LocaleStringListsEqual(uint32_t locale, const std::vector<std::string>* list1,
                            const std::vector<std::string>* list2);
bool LocaleStringListsEqual(uint32_t locale, const TLocaleStringList* list1,
                            const TLocaleStringList* list2);
// Dest is cleared and given Source's capacity, count and items.
template <typename T>
void CopyPointerList(const std::vector<T*>& source, std::vector<T*>& dest) {
    if (&source == &dest) return;
    dest.clear();
    dest.reserve(source.capacity());
    dest.assign(source.begin(), source.end());
}
// Frees a block from the C heap (the blocks ResizeBuffer hands out) held in a pointer variable and
// sets the variable to null; a null variable is left alone.
template <typename T>
void FreeMemAndNil(T*& block) {
    std::free(const_cast<std::remove_cv_t<T>*>(block));
    block = nullptr;
}

}  // namespace korvel
