// Comparisons per second of 20-character Portuguese texts: our locale comparison (locale 0 and
// pt-BR, case-sensitive and case-insensitive) against memcmp and a direct ICU call on the same
// texts, so the cost of our layer shows as a ratio.
#include <unicode/ucol.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "platform/locale/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTexts = 4096;
constexpr int kLength = 20;
constexpr long kComparisons = 4'000'000;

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

template <typename Compare>
double Run(const char* name, Compare compare, double peerRate, const char* peerName) {
    volatile long sink = 0;
    long sum = 0;
    const auto start = Clock::now();
    for (long i = 0; i < kComparisons; ++i) {
        const int a = static_cast<int>(i % kTexts);
        const int b = static_cast<int>((i * 7 + 1) % kTexts);
        sum += compare(a, b);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sink = sum;
    (void)sink;
    const double rate = static_cast<double>(kComparisons) / seconds;
    std::printf("%-44s %14.0f cmp/s  %8.1f ns/cmp", name, rate, 1e9 / rate);
    if (peerRate > 0) std::printf("   ratio to %s: %.2fx slower", peerName, peerRate / rate);
    std::printf("\n");
    return rate;
}

UCollator* OpenIcu(bool caseLevel) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("pt_BR", &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseLevel ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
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
    for (const auto& t : texts) wide.push_back(platform::Cp1252ToUtf16(t));

    std::printf("%d texts of %d characters, %ld comparisons per run\n\n", kTexts, kLength,
                kComparisons);

    const double memcmpRate = Run("memcmp (20 bytes)", [&](int a, int b) {
        return std::memcmp(texts[a].data(), texts[b].data(), kLength);
    }, 0, "");
    Run("LocaleCompareStrings, locale 0", [&](int a, int b) {
        return LocaleCompareStrings(0, texts[a].c_str(), texts[b].c_str(), false, 0);
    }, memcmpRate, "memcmp");
    Run("LocaleCompareStrings, locale 0, no case", [&](int a, int b) {
        return LocaleCompareStrings(0, texts[a].c_str(), texts[b].c_str(), true, 0);
    }, memcmpRate, "memcmp");

    std::printf("\n");
    UCollator* icuCase = OpenIcu(true);
    UCollator* icuNoCase = OpenIcu(false);
    const double icuCaseRate = Run("ICU ucol_strcoll on UTF-16, pt_BR, case", [&](int a, int b) {
        return static_cast<int>(ucol_strcoll(icuCase, wide[a].data(), kLength, wide[b].data(),
                                             kLength));
    }, memcmpRate, "memcmp");
    Run("ICU ucol_strcoll, caller widens each call", [&](int a, int b) {
        UChar x[kLength], y[kLength];
        for (int i = 0; i < kLength; ++i) {
            x[i] = platform::Cp1252ToUtf16(static_cast<uint8_t>(texts[a][i]));
            y[i] = platform::Cp1252ToUtf16(static_cast<uint8_t>(texts[b][i]));
        }
        return static_cast<int>(ucol_strcoll(icuCase, x, kLength, y, kLength));
    }, icuCaseRate, "ICU");
    Run("LocaleCompareStrings, pt-BR (4098)", [&](int a, int b) {
        return LocaleCompareStrings(1046, texts[a].c_str(), texts[b].c_str(), false, 0);
    }, icuCaseRate, "ICU");
    const double icuNoCaseRate = Run("ICU ucol_strcoll on UTF-16, pt_BR, no case",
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

    std::printf("\nLIKE '%%<4 characters of the text>%%', per text\n");
    std::vector<std::string> patterns;
    for (const auto& t : texts) patterns.push_back("%" + t.substr(12, 4) + "%");
    const double like0 = Run("MatchLikePattern, locale 0", [&](int a, int) {
        return MatchLikePattern(0, texts[a].c_str(), patterns[a].c_str(), 0) ? 1 : 0;
    }, 0, "");
    Run("MatchLikePattern, pt-BR", [&](int a, int) {
        return MatchLikePattern(1046, texts[a].c_str(), patterns[a].c_str(), 0) ? 1 : 0;
    }, like0, "locale 0");

    ucol_close(icuCase);
    ucol_close(icuNoCase);
    return 0;
}
