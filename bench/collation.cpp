// Comparisons per second of 20-character Portuguese texts: our locale comparison (locale 0 and
// pt-BR, case-sensitive and case-insensitive) against memcmp and a direct ICU call on the same
// texts, so the cost of our layer shows as a ratio.
#include <unicode/ucol.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "platform/locale/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// Must stay even: the pairing in Timed relies on it to never compare a text with itself.
constexpr int kTexts = 4096;
// The memcmp and ICU cases pass this as the length of every text, so MakeTexts has to produce
// exactly this many characters. Each Windows-1252 byte widens to one UTF-16 unit, so it holds for
// both forms.
constexpr int kLength = 20;
constexpr long kComparisons = 4'000'000;

// The seed is fixed, so repeated runs of the same build compare the same texts. Letters repeated
// in the alphabet are drawn more often.
std::vector<std::string> MakeTexts() {
    // Portuguese letters in Windows-1252, weighted towards lower case, with accents and blanks.
    const std::string alphabet = platform::Utf8ToCp1252(
        "aaaaabcdeeeefghiiijlmnoooopqrsssttuuvxzáâãàçéêíóôõúAÁÃBCÇDEÉFGILMNOÓPRSTUV    ");
    std::mt19937 rng(1046);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> texts;
    // Texts share prefixes in groups, as index keys do, so comparisons look past the first bytes.
    std::string prefix;
    for (int i = 0; i < kTexts; ++i) {
        // A new prefix of 8 characters starts every 16 texts, which makes 256 groups; the
        // remaining 12 characters are drawn for each text.
        if (i % 16 == 0) {
            prefix.clear();
            for (int k = 0; k < 8; ++k) prefix += alphabet[pick(rng)];
        }
        std::string s = prefix;
        while (static_cast<int>(s.size()) < kLength) s += alphabet[pick(rng)];
        texts.push_back(s);
    }
    return texts;
}

// The cases are timed in rounds, each round timing every case once, and each keeps its best time:
// a burst of other work on the machine then costs one round of one case, not one side's figure.
struct TCase {
    std::string Name;  // empty: a heading (PeerName holds its text)
    std::function<double()> Time;
    // Position in gCases of the case to compare with; negative prints no ratio. A position stays
    // right when the vector grows, where a pointer might not.
    int Peer;
    std::string PeerName;
    // Seconds of the fastest round so far.
    double Best = 1e9;
};
std::vector<TCase> gCases;

// Wraps a comparison in a function that runs it kComparisons times and returns the seconds. The
// comparison is copied, but whatever it captured by reference must outlive RunAll.
template <typename Compare>
std::function<double()> Timed(Compare compare) {
    return [compare]() {
        // Storing the sum in a volatile makes the results count as used, so the compiler cannot
        // drop the loop.
        volatile long sink = 0;
        long sum = 0;
        const auto start = Clock::now();
        for (long i = 0; i < kComparisons; ++i) {
            const int a = static_cast<int>(i % kTexts);
            // Pairs run 0 with 1, 1 with 8, 2 with 15. The indexes differ by 6i + 1, which is odd
            // and so never a multiple of 4096.
            const int b = static_cast<int>((i * 7 + 1) % kTexts);
            sum += compare(a, b);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sink = sum;
        (void)sink;
        return seconds;
    };
}

// Adds a case; returns its number, for the cases compared with it (-1: none).
template <typename Compare>
int Run(const char* name, Compare compare, int peer, const char* peerName) {
    // Only stores the case; nothing is timed before RunAll.
    gCases.push_back({name, Timed(compare), peer, peerName});
    return static_cast<int>(gCases.size()) - 1;
}

// The empty Time function marks the entry as text, which RunAll prints in its place without timing
// it.
void Heading(const char* text) { gCases.push_back({"", nullptr, -1, text}); }

// Printing waits until all rounds are over, because a ratio needs the final best time of its peer
// too.
void RunAll(int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (TCase& c : gCases)
            if (c.Time) c.Best = std::min(c.Best, c.Time());
    for (const TCase& c : gCases) {
        if (!c.Time) {
            std::printf("%s", c.PeerName.c_str());
            continue;
        }
        // A best time of 0.04 s gives 100,000,000 comparisons per second, or 10.0 ns each.
        const double rate = static_cast<double>(kComparisons) / c.Best;
        std::printf("%-44s %14.0f cmp/s  %8.1f ns/cmp", c.Name.c_str(), rate, 1e9 / rate);
        // Every case makes the same number of comparisons, so times divide directly: 0.08 s
        // against 0.04 s prints 2.00x slower, and a figure below 1 means faster.
        if (c.Peer >= 0)
            std::printf("   ratio to %s: %.2fx slower", c.PeerName.c_str(), c.Best / gCases[c.Peer].Best);
        std::printf("\n");
    }
}

// Primary strength ignores accents and case; the case level brings back the case difference alone.
// Non-ignorable handling makes blanks and punctuation count as characters.
UCollator* OpenIcu(bool caseLevel) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("pt_BR", &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseLevel ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    // One check is enough, since ICU calls do nothing once the status holds a failure.
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
        std::exit(1);
    }
    return collator;
}

}  // namespace

int main() {
    using namespace korvel;
    const std::vector<std::string> texts = MakeTexts();
    std::vector<std::u16string> wide;
    // Widened ahead of the timing, so the plain ICU cases measure the comparison alone.
    for (const auto& t : texts) wide.push_back(platform::Cp1252ToUtf16(t));

    std::printf("%d texts of %d characters, %ld comparisons per run, best of 7 rounds\n\n", kTexts, kLength,
                kComparisons);

    // Despite its name this holds the case number returned by Run, as do the other variables
    // ending in Rate.
    const int memcmpRate = Run("memcmp (20 bytes)", [&](int a, int b) {
        return std::memcmp(texts[a].data(), texts[b].data(), kLength);
    }, -1, "");
    Run("LocaleCompareStrings, locale 0", [&](int a, int b) {
        return LocaleCompareStrings(0, texts[a].c_str(), texts[b].c_str(), false, 0);
    }, memcmpRate, "memcmp");
    Run("LocaleCompareStrings, locale 0, no case", [&](int a, int b) {
        return LocaleCompareStrings(0, texts[a].c_str(), texts[b].c_str(), true, 0);
    }, memcmpRate, "memcmp");

    Heading("\n");
    UCollator* icuCase = OpenIcu(true);
    UCollator* icuNoCase = OpenIcu(false);
    const int icuCaseRate = Run("ICU ucol_strcoll on UTF-16, pt_BR, case", [&](int a, int b) {
        return static_cast<int>(ucol_strcoll(icuCase, wide[a].data(), kLength, wide[b].data(),
                                             kLength));
    }, memcmpRate, "memcmp");
    // Converts both texts on the stack for every comparison, which adds the cost of starting from
    // Windows-1252 bytes.
    Run("ICU ucol_strcoll, caller widens each call", [&](int a, int b) {
        UChar x[kLength], y[kLength];
        for (int i = 0; i < kLength; ++i) {
            // The cast keeps accented letters, whose bytes are above 127, from turning negative
            // where char is signed.
            x[i] = platform::Cp1252ToUtf16(static_cast<uint8_t>(texts[a][i]));
            y[i] = platform::Cp1252ToUtf16(static_cast<uint8_t>(texts[b][i]));
        }
        return static_cast<int>(ucol_strcoll(icuCase, x, kLength, y, kLength));
    }, icuCaseRate, "ICU");
    Run("LocaleCompareStrings, pt-BR (4098)", [&](int a, int b) {
        return LocaleCompareStrings(1046, texts[a].c_str(), texts[b].c_str(), false, 0);
    }, icuCaseRate, "ICU");
    const int icuNoCaseRate = Run("ICU ucol_strcoll on UTF-16, pt_BR, no case",
                                     [&](int a, int b) {
        return static_cast<int>(ucol_strcoll(icuNoCase, wide[a].data(), kLength, wide[b].data(),
                                             kLength));
    }, memcmpRate, "memcmp");
    Run("LocaleCompareStrings, pt-BR (4099)", [&](int a, int b) {
        return LocaleCompareStrings(1046, texts[a].c_str(), texts[b].c_str(), true, 0);
    }, icuNoCaseRate, "ICU");
    Run("LocaleCompareStrings, pt-BR, partial 8", [&](int a, int b) {
        return LocaleCompareStrings(1046, texts[a].c_str(), texts[b].c_str(), false, 8);
    }, icuCaseRate, "ICU");

    Heading("\nLIKE '%<4 characters of the text>%', per text\n");
    std::vector<std::string> patterns;
    // The four characters start at offset 12, past the shared prefix, so the matcher has to search
    // into the text before it finds them.
    for (const auto& t : texts) patterns.push_back("%" + t.substr(12, 4) + "%");
    // Each text is matched with the pattern cut from it, so the second index is unused.
    const int like0 = Run("MatchLikePattern, locale 0", [&](int a, int) {
        return MatchLikePattern(0, texts[a].c_str(), patterns[a].c_str(), 0) ? 1 : 0;
    }, -1, "");
    Run("MatchLikePattern, pt-BR", [&](int a, int) {
        return MatchLikePattern(1046, texts[a].c_str(), patterns[a].c_str(), 0) ? 1 : 0;
    }, like0, "locale 0");

    RunAll(7);
    // The stored cases refer to these collators, so they may be closed only after RunAll.
    ucol_close(icuCase);
    ucol_close(icuNoCase);
    return 0;
}
