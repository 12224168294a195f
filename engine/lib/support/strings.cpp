/*
 * Matches text against patterns, writes SQL literals and plan wording, and edits paths, strings
 * and zero-terminated buffers. There are two matchers: MatchLikePattern takes zero-terminated text
 * and a given locale and tries a quick search for simple patterns first, while WildcardMatch runs
 * a MaskMatcher over whole strings in the user's default locale. Both remember just the last star
 * met and return to it on a mismatch. The routines that add or strip path delimiters first trim
 * blanks and turn "\" into "/". Buffer routines rely on the caller for room, and no state is kept
 * between calls.
 */
#include "engine/lib/support/strings.h"

#include <cstring>
#include <functional>

#include "engine/lib/support/keys.h"
#include "engine/lib/support/locale_string_list.h"
#include "platform/locale/collation.h"

namespace korvel {

// ---------------------------------------------------------------------------------------------
// Pattern matching

const char* NextCharPos(uint32_t /*locale*/, const char* position) {
    // Windows-1252 has no lead bytes: every character is one byte.
    return *position ? position + 1 : position;
}

// The bytes are made unsigned first, so that characters from 128 up are not passed on as negative
// numbers where char is signed.
int CompareLikeChars(uint32_t locale, const char* textPosition, const char* patternPosition) {
    return LocaleCompareChars(locale, static_cast<uint8_t>(*textPosition),
                              static_cast<uint8_t>(*patternPosition));
}

namespace {

// True when the pattern from P on is one or more "%" and nothing else, none of them escaped.
bool RestIsOnlyWildcards(const char* p, char escapeChar) {
    // An empty rest answers false: whether a used-up pattern matches depends on the text left,
    // which the main loop decides.
    if (*p != '%') return false;
    for (; *p; ++p)
        if (*p != '%' || (escapeChar != 0 && *p == escapeChar)) return false;
    return true;
}

// The commonest patterns, a literal run with "%" before it, after it or both ("%77%", "SILVA%"),
// as a search for the run: no backtracking, and no look at the rest of the pattern per character.
// The run holds no "%", "_" or escape character. Returns false when the pattern is of another kind.
template <typename TEqual>
bool MatchLiteralRun(const char* text, const char* pattern, char escapeChar, TEqual equalChars, bool& match) {
    // Splits the pattern into leading "%", run and trailing "%". A return of true means that match
    // holds the answer; false leaves match unset and sends the caller to the general loop.
    const char* p = pattern;
    const bool leading = *p == '%';
    while (*p == '%') ++p;
    const char* run = p;
    while (*p != 0 && *p != '%' && *p != '_' && *p != escapeChar) ++p;
    const size_t runLength = static_cast<size_t>(p - run);
    if (runLength == 0) return false;
    const bool trailing = *p == '%';
    while (*p == '%') ++p;
    // Something after the trailing "%", such as the "b" in "%a%b", needs the general loop. So does
    // a run with no "%" on either side.
    if (*p != 0 || (!leading && !trailing)) return false;
    const size_t textLength = std::strlen(text);
    // Tested before the subtraction below, which would wrap around for a text shorter than the
    // run.
    if (textLength < runLength) {
        match = false;
        return true;
    }
    // The caller must keep at + runLength within the text, as no terminator is looked for here.
    auto runAt = [&](size_t at) {
        for (size_t i = 0; i < runLength; ++i)
            if (!equalChars(text[at + i], run[i])) return false;
        return true;
    };
    if (!leading) {
        match = runAt(0);
    } else if (!trailing) {
        // The run must end the text: for "%77" and "1977" the comparison starts at 4 - 2 = 2.
        match = runAt(textLength - runLength);
    } else {
        match = false;
        // Tries the run at successive places and stops at the first hit: "%77%" on "1770" fails at
        // 0 with "17" and succeeds at 1.
        for (size_t at = 0; at + runLength <= textLength && !match; ++at) match = runAt(at);
    }
    return true;
}

}  // namespace

// Example: "aXbXc" against "a%Xc". The "%" is saved at "XbXc"; "X" matches but "b" is not "c", so
// the text restarts at "bXc", then at "Xc", where both characters match and text and pattern end
// together.
bool MatchLikePattern(uint32_t locale, const char* text, const char* pattern, char escapeChar) {
    const char* t = text;
    const char* p = pattern;
    const char* savedP = nullptr;  // the last "%" seen
    const char* savedT = nullptr;  // the text position at that moment

    // The per-character comparison of CompareLikeChars, with the locale's ranks fetched once.
    const uint16_t* ranks =
        locale == 0 ? nullptr
                    : platform::CollationCharRanks(locale, platform::TCollation::IgnoreAccents);
    auto equalChars = [ranks](char a, char b) {
        const auto x = static_cast<uint8_t>(a), y = static_cast<uint8_t>(b);
        return ranks ? ranks[x] == ranks[y] : x == y;
    };
    // With "%" as the escape character a "%" in the pattern is no longer a wildcard by itself, so
    // the quick search, which takes it for one, must be passed over.
    if (escapeChar != '%') {
        bool match = false;
        if (ranks ? MatchLiteralRun(text, pattern, escapeChar, equalChars, match)
                  : MatchLiteralRun(text, pattern, escapeChar, std::equal_to<char>(), match))
            return match;
    }

    // Lets the last "%" take one more character. The pattern goes back to the "%" itself, so the
    // next round saves both positions again; that is why they are cleared here. It fails when
    // there is no "%" to return to or the text after it is used up.
    auto backtrack = [&]() -> bool {
        if (savedP == nullptr || *savedT == 0) return false;
        p = savedP;
        t = NextCharPos(locale, savedT);
        savedP = savedT = nullptr;
        return true;
    };

    for (;;) {
        // Comes before the end-of-text test, so that trailing "%" characters also match an empty
        // remainder.
        if (RestIsOnlyWildcards(p, escapeChar)) return true;
        if (*t == 0 && *p != 0) {
            if (!backtrack()) return false;
            continue;
        }
        if (*t == 0 && *p == 0) return true;
        if (*p == 0) {
            // Text left over with the pattern used up.
            if (!backtrack()) return false;
            continue;
        }
        bool literal = false;
        // Steps over the escape character and marks the next one as literal, so that an escaped
        // "%" or "_" skips the two wildcard branches and is compared as a plain character.
        if (escapeChar != 0 && *p == escapeChar) {
            p = NextCharPos(locale, p);
            literal = true;
        }
        if (!literal && *p == '%') {
            savedP = p;
            savedT = t;
            p = NextCharPos(locale, p);
            continue;
        }
        // The end of the text was handled above, so "_" always takes exactly one real character.
        if (!literal && *p == '_') {
            t = NextCharPos(locale, t);
            p = NextCharPos(locale, p);
            continue;
        }
        // A pattern that ends in the escape character compares the text with the terminator,
        // which never matches.
        if (*p != 0 && equalChars(*t, *p)) {
            t = NextCharPos(locale, t);
            p = NextCharPos(locale, p);
            continue;
        }
        if (!backtrack()) return false;
    }
}

namespace {

class MaskMatcher {
public:
    // Keeps references to text and mask, so both must outlive the matcher. The rank table is
    // chosen once here, and with it whether case counts.
    MaskMatcher(const std::string& text, const std::string& mask, bool sqlStyle,
                const std::string& escapeChar, bool caseSensitive)
        : text_(text), mask_(mask), star_(sqlStyle ? '%' : '*'), sqlStyle_(sqlStyle),
          hasEscape_(!escapeChar.empty()), escape_(hasEscape_ ? escapeChar[0] : 0),
          ranks_(platform::CollationCharRanks(
              platform::UserDefaultLocale(),
              caseSensitive ? platform::TCollation::Exact : platform::TCollation::IgnoreCase)) {}

    // The recursive definition (a star matches the rest of the mask here, or takes one more
    // character and tries again) walked with one saved point: only the last star met needs to be
    // remembered, because a later star can absorb whatever an earlier one would. Time is at most
    // text length x mask length, whatever the number of stars, and no memory is needed.
    bool Match() {
        const size_t n = text_.size();
        const size_t m = mask_.size();
        size_t ti = 0, mi = 0;
        size_t starMi = std::string::npos, starTi = 0;
        // The star's other choice: take one more text character and try the mask from the star.
        auto backtrack = [&]() {
            // No star met yet, or the star has already taken the whole text: there is nothing left
            // to try.
            if (starMi == std::string::npos || starTi >= n) return false;
            ti = ++starTi;
            mi = starMi;
            return true;
        };
        for (;;) {
            const size_t rest = m - mi;
            // A single star at the end of the mask takes whatever text is left, even none, so this
            // test stands before the end-of-text test.
            if (rest == 1 && mask_[mi] == star_) return true;
            if (ti == n) {
                if (rest == 0) return true;
                if (!backtrack()) return false;
                continue;
            }
            // Comes before the star and "_" tests so that an escaped wildcard is compared as
            // itself. An escape character at the very end of the mask has nothing to escape and is
            // treated like an ordinary mask character.
            if (hasEscape_ && rest >= 2 && mask_[mi] == escape_) {
                if (Equal(text_[ti], mask_[mi + 1])) {
                    ++ti;
                    mi += 2;
                } else if (!backtrack()) {
                    return false;
                }
                continue;
            }
            if (rest > 0 && mask_[mi] == star_) {
                // Records where the star stands and first lets it take nothing; a later mismatch
                // makes it take more. A newer star overwrites the older one.
                starMi = mi;
                starTi = ti;
                ++mi;
                continue;
            }
            // "_" stands for one character in SQL style only; in the other style it is compared as
            // itself.
            if (rest > 0 && ((sqlStyle_ && mask_[mi] == '_') || Equal(text_[ti], mask_[mi]))) {
                ++ti;
                ++mi;
                continue;
            }
            // Also reached when the mask is used up while text remains, since the branches above
            // need a mask character.
            if (!backtrack()) return false;
        }
    }

private:
    // Two characters are equal when they share a rank, so the table decides what counts as the
    // same letter. The casts keep the index within 0 to 255.
    bool Equal(char a, char b) const {
        return ranks_[static_cast<uint8_t>(a)] == ranks_[static_cast<uint8_t>(b)];
    }

    const std::string& text_;
    const std::string& mask_;
    const char star_;
    const bool sqlStyle_;
    // Must stay declared before escape_, whose initializer reads it; members are initialized in
    // the order of declaration.
    const bool hasEscape_;
    const char escape_;
    const uint16_t* ranks_;
};

}  // namespace

// Compares under the user's default locale with the same choice of case rule as MaskMatcher, but
// through CollateChars instead of a fetched rank table.
int CompareMaskChars(char c1, char c2, bool caseSensitive) {
    return platform::CollateChars(
        platform::UserDefaultLocale(), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
        caseSensitive ? platform::TCollation::Exact : platform::TCollation::IgnoreCase);
}

bool WildcardMatch(const std::string& text, const std::string& mask, bool sqlStyle,
                   const std::string& escapeChar, bool caseSensitive) {
    MaskMatcher matcher(text, mask, sqlStyle, escapeChar, caseSensitive);
    return matcher.Match();
}

// ---------------------------------------------------------------------------------------------
// SQL literals and plan names

std::string QuoteSQLString(const std::string& text) {
    // Builds a chain of quoted pieces and character codes, with open telling whether a quote is
    // pending. A tab between "a" and "b" gives 'a'+#9+'b', an empty text gives '', and a text
    // starting with a line feed starts with ''+#10.
    std::string out = "'";
    bool open = true;
    for (char c : text) {
        const auto code = static_cast<uint8_t>(c);
        if (code < 32) {
            if (open) out += '\'';
            out += "+#";
            out += std::to_string(code);
            open = false;
            continue;
        }
        if (!open) {
            out += "+'";
            open = true;
        }
        out += c;
        // A quote inside the literal is doubled, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
    }
    if (open) out += '\'';
    return out;
}

std::string OptimizeLevelName(TOptimizeLevel level) {
    switch (level) {
        case olNone: return "UN-OPTIMIZED";
        case olPartial: return "PARTIALLY-OPTIMIZED";
        case olFull: return "OPTIMIZED";
    }
    // Reached for a value outside the three levels, which yields an empty name.
    return std::string();
}

std::string JoinTypeName(TJoinType joinType) {
    switch (joinType) {
        case jtNone: return "CARTESIAN JOIN";
        case jtInner: return "INNER JOIN";
        case jtLeftOuter: return "LEFT OUTER JOIN";
        // A join type without wording here yields an empty string, so callers must be ready for
        // one.
        default: return std::string();
    }
}

std::string MergeTypeName(TMergeType mergeType) {
    switch (mergeType) {
        case mtUnion: return "UNION";
        case mtUnionAll: return "UNION ALL";
        case mtIntersect: return "INTERSECT";
        case mtIntersectAll: return "INTERSECT ALL";
        case mtExcept: return "EXCEPT";
        case mtExceptAll: return "EXCEPT ALL";
        default: return std::string();
    }
}

// ---------------------------------------------------------------------------------------------
// Paths and file names

const char PathDelimiter[] = "/";
const char AltPathDelimiter[] = "\\";
const char DriveDelimiter[] = ":";
const char ExtensionSeparator[] = ".";

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Cuts control characters as well as spaces, since all codes up to 32 count as blank. The unsigned
// cast keeps characters from 128 up from looking negative and being cut too. A text of blanks
// alone gives an empty string.
std::string TrimBlanks(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

std::string NormalizePathDelimiters(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string AddTrailingPathDelimiter(const std::string& path) {
    std::string out = NormalizePathDelimiters(TrimBlanks(path));
    // An empty path stays empty; adding "/" to it would turn "no folder" into the root folder.
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string RemoveTrailingPathDelimiter(const std::string& path) {
    std::string out = NormalizePathDelimiters(TrimBlanks(path));
    // Takes off one delimiter at most: "a//" becomes "a/", where StripTrailingPathDelimiters gives
    // "a". The root "/" becomes empty in both.
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string RemoveLeadingPathDelimiter(const std::string& path) {
    std::string out = NormalizePathDelimiters(TrimBlanks(path));
    if (!out.empty() && out.front() == '/') out.erase(0, 1);
    return out;
}

std::string StripTrailingPathDelimiters(const std::string& path) {
    std::string out = NormalizePathDelimiters(TrimBlanks(path));
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string StripLeadingPathDelimiters(const std::string& path) {
    std::string out = NormalizePathDelimiters(TrimBlanks(path));
    size_t n = 0;
    while (n < out.size() && out[n] == '/') ++n;
    return out.substr(n);
}

// The order of the two calls does not matter; "\db\sub\" becomes "db/sub", with inner delimiters
// kept.
std::string StripPathDelimiters(const std::string& path) {
    return StripTrailingPathDelimiters(StripLeadingPathDelimiters(path));
}

// A delimiter or drive colon at any position is enough, so "C:orders" counts as a path although it
// holds no slash.
bool IsPathName(const std::string& name) {
    return name.find_first_of(":/\\") != std::string::npos;
}

// Delimiters around the name are ignored, so "\Memory\" is accepted like "Memory", but "Memory/x"
// is not.
bool IsMemoryDirectory(const std::string& name) {
    return CompareTextNoCase(StripPathDelimiters(name), "Memory") == 0;
}

namespace {

// Position of the extension's "." or npos when the name has none (a delimiter after the last "."
// means the dot belongs to a folder name).
size_t ExtensionPos(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return dot;
    // In "data.v1/orders" the dot is followed by a delimiter, so the name has no extension.
    for (size_t i = dot + 1; i < fileName.size(); ++i)
        if (IsDelimiter(fileName[i])) return std::string::npos;
    return dot;
}

}  // namespace

// The extension is compared with its dot, so pass ".dat", not "dat". An empty extension removes
// whatever extension is there; one that differs leaves the name unchanged.
std::string StripFileExtension(const std::string& fileName, const std::string& extension) {
    const size_t dot = ExtensionPos(fileName);
    if (dot == std::string::npos) return fileName;
    if (!extension.empty() && CompareTextNoCase(fileName.substr(dot), extension) != 0)
        return fileName;
    return fileName.substr(0, dot);
}

std::string ReplaceFileExtension(const std::string& fileName, const std::string& oldExtension,
                                 const std::string& newExtension) {
    const std::string name = TrimBlanks(fileName);
    const size_t dot = ExtensionPos(name);
    // An extension other than the old one is kept and the new one appended: "orders.bak" with
    // ".dat" to ".idx" gives "orders.bak.idx".
    if (dot != std::string::npos && CompareTextNoCase(name.substr(dot), oldExtension) == 0)
        return name.substr(0, dot) + newExtension;
    return name + newExtension;
}

std::string ExtractFileBaseName(const std::string& path, const std::string& extension) {
    // Cuts after the last delimiter or colon, so "C:\db\orders.dat" with ".dat" gives "orders".
    const size_t cut = path.find_last_of(":/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return StripFileExtension(name, extension);
}

// ---------------------------------------------------------------------------------------------
// Strings

std::string PadLeft(const std::string& text, int length, char padChar) {
    // Compared as signed 64-bit numbers, so a negative length returns the text instead of turning
    // into a huge unsigned count. PadLeft("7", 3, '0') gives "007"; longer texts are not cut.
    if (length <= static_cast<int64_t>(text.size())) return text;
    return std::string(static_cast<size_t>(length) - text.size(), padChar) + text;
}

std::string PadRight(const std::string& text, int length, char padChar) {
    if (length <= static_cast<int64_t>(text.size())) return text;
    return text + std::string(static_cast<size_t>(length) - text.size(), padChar);
}

std::string RepeatString(const std::string& text, int count) {
    std::string out;
    if (count <= 0) return out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

std::string LeftChars(const std::string& text, int count) {
    if (count <= 0) return std::string();
    return text.substr(0, static_cast<size_t>(count));
}

std::string RightChars(const std::string& text, int count) {
    if (count <= 0) return std::string();
    // Needed before the subtraction below, which would wrap around when more characters are asked
    // for than the text has.
    if (static_cast<size_t>(count) >= text.size()) return text;
    return text.substr(text.size() - static_cast<size_t>(count));
}

std::string MidChars(const std::string& text, int start, int count) {
    if (count <= 0) return std::string();
    // Start counts from 1, and a smaller start is taken as 1: MidChars("abcdef", 3, 2) gives "cd".
    const int64_t first = start < 1 ? 0 : int64_t{start} - 1;
    // substr throws when the position lies beyond the text, so a start past the end is answered
    // here; a count that runs past the end is simply cut.
    if (first >= static_cast<int64_t>(text.size())) return std::string();
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(count));
}

// Positions count from 1, which leaves 0 free to mean "not found"; an empty subText also gives 0.
int TextPos(const std::string& subText, const std::string& text) {
    if (subText.empty()) return 0;
    const size_t pos = text.find(subText);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

int LastTextPos(const std::string& subText, const std::string& text) {
    if (subText.empty()) return 0;
    const size_t pos = text.rfind(subText);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

// Takes the first piece off text and leaves what follows the delimiter: "a;b;c" yields "a" and
// leaves "b;c". Without a delimiter the whole text is the piece and text becomes empty. Text and
// piece must be different strings.
void SplitAtDelimiter(std::string& text, const std::string& delimiter, std::string& piece) {
    const size_t pos = delimiter.empty() ? std::string::npos : text.find(delimiter);
    if (pos == std::string::npos) {
        piece = text;
        text.clear();
        return;
    }
    piece = text.substr(0, pos);
    text.erase(0, pos + delimiter.size());
}

void SplitTextToStrings(const std::string& text, const std::string& delimiter,
                        std::vector<std::string>& strings) {
    strings.clear();
    std::string rest = text;
    std::string piece;
    // Ends because each round shortens rest, even with an empty delimiter. Inner empty pieces are
    // kept but a final one is not: "a;;b;" gives "a", "" and "b". An empty text gives no pieces.
    while (!rest.empty()) {
        SplitAtDelimiter(rest, delimiter, piece);
        strings.push_back(piece);
    }
}

std::string RemoveLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string UndoubleQuotes(char quoteChar, const std::string& text) {
    // A quoteChar that is neither quote mark means that pairs of both kinds are reduced.
    const bool anyQuote = quoteChar != '\'' && quoteChar != '"';
    auto isPair = [&](char a, char b) {
        if (a != b) return false;
        return anyQuote ? (a == '\'' || a == '"') : a == quoteChar;
    };
    std::string reversed;
    reversed.reserve(text.size());
    // Walks from the end and takes two characters per pair, so a run of three quotes becomes two
    // and a run of four also two. The result is gathered backwards and turned round at the end.
    size_t i = text.size();
    while (i > 0) {
        if (i >= 2 && isPair(text[i - 1], text[i - 2])) {
            reversed += text[i - 1];
            i -= 2;
        } else {
            reversed += text[i - 1];
            --i;
        }
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string CharSetToString(const TCharSet& charSet) {
    std::string out;
    // Starts at 1, so code 0 is left out even when it is in the set. The characters come out once,
    // in ascending order. An int counter is needed because a byte could never reach 256.
    for (int c = 1; c < 256; ++c)
        if (charSet.test(static_cast<size_t>(c))) out += static_cast<char>(c);
    return out;
}

TCharSet StringToCharSet(const std::string& text) {
    TCharSet set;
    for (char c : text) set.set(static_cast<uint8_t>(c));
    return set;
}

// ---------------------------------------------------------------------------------------------
// Zero-terminated buffers

void TrimLeadingChars(char* text, char c) {
    size_t n = 0;
    while (text[n] != 0 && text[n] == c) ++n;
    // Source and target overlap, hence memmove; the extra byte moves the terminator along.
    if (n > 0) std::memmove(text, text + n, std::strlen(text + n) + 1);
}

void TrimTrailingChars(char* text, char c) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == c) text[--length] = 0;
}

void TrimCharsInPlace(char* text, char c) {
    TrimLeadingChars(text, c);
    TrimTrailingChars(text, c);
}

// Reads no more than count characters, so source needs no terminator within that range. Dest needs
// room for the copied characters plus one, and must not overlap source.
void CopyFirstChars(const char* source, int count, char* dest) {
    size_t n = 0;
    if (count > 0)
        while (n < static_cast<size_t>(count) && source[n] != 0) ++n;
    std::memcpy(dest, source, n);
    dest[n] = 0;
}

void CopyLastChars(const char* source, int count, char* dest) {
    const size_t length = std::strlen(source);
    const size_t n = count <= 0 ? 0 : (static_cast<size_t>(count) < length ? count : length);
    // memmove allows dest to be the source buffer itself; the terminator is written after the move
    // so that it cannot overwrite characters still to be copied.
    std::memmove(dest, source + length - n, n);
    dest[n] = 0;
}

// Dest needs count times the source length plus one byte. A count of 0 or less writes an empty
// string.
void RepeatIntoBuffer(const char* source, int count, char* dest) {
    const size_t length = std::strlen(source);
    char* out = dest;
    for (int i = 0; i < count; ++i, out += length) std::memcpy(out, source, length);
    *out = 0;
}

int NullTextPos(const char* subText, const char* text) {
    // One byte per character: a byte-equal candidate is also equal under any locale.
    if (*subText == 0 || *text == 0) return 0;
    const char* found = std::strstr(text, subText);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int CountOccurrences(const char* subText, const char* text) {
    const size_t length = std::strlen(subText);
    // strstr finds an empty text at once and the step below would be 0, so the loop would never
    // end.
    if (length == 0) return 0;
    int count = 0;
    // Goes on after the whole occurrence, so they do not overlap: "aa" is counted twice in
    // "aaaaa".
    for (const char* p = std::strstr(text, subText); p; p = std::strstr(p + length, subText))
        ++count;
    return count;
}

// The length without the terminator, so ReplaceAllInto needs one byte more. Replacing "-" by "--"
// in "a-b-c" gives 5 + 2 * (2 - 1) = 7. Signed arithmetic is needed because the difference is
// negative when newText is shorter.
int64_t ReplacedLength(const char* subText, const char* newText, const char* text) {
    const int64_t occurrences = CountOccurrences(subText, text);
    return static_cast<int64_t>(std::strlen(text)) +
           occurrences * (static_cast<int64_t>(std::strlen(newText)) -
                          static_cast<int64_t>(std::strlen(subText)));
}

// Scans just as CountOccurrences does, so ReplacedLength fits what is written here. When there is
// nothing to change, dest may be text itself; otherwise the two must not overlap, because the
// pieces are copied with memcpy.
void ReplaceAllInto(const char* subText, const char* newText, const char* text, char* dest) {
    const size_t subLength = std::strlen(subText);
    if (subLength == 0 || std::strcmp(subText, newText) == 0) {
        std::memmove(dest, text, std::strlen(text) + 1);
        return;
    }
    const size_t newLength = std::strlen(newText);
    const char* p = text;
    char* out = dest;
    for (const char* found = std::strstr(p, subText); found; found = std::strstr(p, subText)) {
        std::memcpy(out, p, static_cast<size_t>(found - p));
        out += found - p;
        std::memcpy(out, newText, newLength);
        out += newLength;
        p = found + subLength;
    }
    const size_t rest = std::strlen(p);
    std::memcpy(out, p, rest);
    out[rest] = 0;
}

// ---------------------------------------------------------------------------------------------
// Character classes

bool IsAlphaChar(char c) {
    const auto b = static_cast<uint8_t>(c);
    // The underscore counts as a letter, and so do codes 128 to 254, but not 255. Comparing the
    // unsigned byte makes the upper range work where char is signed.
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

bool IsAlphaNumericChar(char c) { return IsAlphaChar(c) || IsDigitChar(c); }

bool IsIdentifierSymbolChar(char c) { return c == '!' || c == '$' || c == '@'; }

bool IsSeparatorPunctuation(char c) {
    // strchr also finds the terminator of its list, so without the first test a zero character
    // would count as punctuation.
    return c != 0 && std::strchr("*+,-./:;<=>\\`", c) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Other routines

int32_t NextSequenceNumber(int32_t value) { return value == INT32_MAX ? 1 : value + 1; }

bool TestBit(uint32_t value, int bit) {
    // The bit number is reduced modulo 32, as a shift by 32 or more is undefined; bit 33 therefore
    // means bit 1.
    return ((value >> (static_cast<unsigned>(bit) % 32)) & 1u) != 0;
}

void PutBit(uint32_t& value, int bit, bool on) {
    const uint32_t mask = 1u << (static_cast<unsigned>(bit) % 32);
    value = on ? (value | mask) : (value & ~mask);
}

// XORs the bytes with a mask made from start, seed and position, so a second call with the same
// values restores the buffer. With seed 5 and start 3 the byte at 2 is XORed with 3 ^ 5 = 6. To
// treat a part beginning at offset k alone, pass start + k and seed - k.
void ScrambleBuffer(void* buffer, int32_t length, uint32_t start, uint32_t seed) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < length; ++i) {
        const auto u = static_cast<uint32_t>(i);
        bytes[i] ^= static_cast<uint8_t>(seed - u) ^ static_cast<uint8_t>(start + u);
    }
}

bool LocaleStringListsEqual(uint32_t locale, const std::vector<std::string>* list1,
                            const std::vector<std::string>* list2) {
    // Two null lists are equal, but a null list differs from an empty one.
    if (list1 == nullptr || list2 == nullptr) return list1 == list2;
    if (list1->size() != list2->size()) return false;
    // Compares position by position, so the same items in another order make the lists unequal.
    for (size_t i = 0; i < list1->size(); ++i)
        if (LocaleCompareStrings(locale, (*list1)[i].c_str(), (*list2)[i].c_str(), true, 0) != 0)
            return false;
    return true;
}

bool LocaleStringListsEqual(uint32_t locale, const TLocaleStringList* list1,
                            const TLocaleStringList* list2) {
    // A null list is passed on as null, so the rules of the vector overload hold here too; the
    // object slots and the lists' own locales play no part.
    return LocaleStringListsEqual(locale, list1 ? &list1->Strings() : nullptr,
                                  list2 ? &list2->Strings() : nullptr);
}

}  // namespace korvel
