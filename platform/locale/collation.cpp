#include "platform/locale/collation.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "platform/locale/code_page.h"
#include "platform/locale/locales.h"

namespace platform {

namespace {

std::atomic<uint32_t> gUserDefaultLocale{kLocalePortugueseBrazil};

uint64_t CollatorKey(uint32_t locale, TCollation mode) {
    return (static_cast<uint64_t>(locale) << 8) | static_cast<uint8_t>(mode);
}

struct PrimaryTable;

// Master collators, one per locale and mode, configured once and never changed afterwards; the
// registry lives for the whole process (threads may still hold clones at exit).
struct Registry {
    std::mutex mutex;
    std::map<uint64_t, UCollator*> collators;
    std::map<uint64_t, std::unique_ptr<std::array<uint16_t, 256>>> ranks;
    std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 512>>> cases;
    std::map<uint64_t, std::unique_ptr<PrimaryTable>> primaries;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

UCollator* OpenCollator(uint32_t locale, TCollation mode) {
    const std::string name = IcuLocaleName(locale);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(name.c_str(), &status);
    if (U_FAILURE(status) || collator == nullptr) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
        if (U_FAILURE(status) || collator == nullptr) return nullptr;
    }
    UColAttributeValue strength = UCOL_PRIMARY;
    UColAttributeValue caseLevel = UCOL_OFF;
    switch (mode) {
        case TCollation::IgnoreAccents: strength = UCOL_PRIMARY; caseLevel = UCOL_ON; break;
        case TCollation::IgnoreCaseAndAccents: strength = UCOL_PRIMARY; break;
        case TCollation::IgnoreCase: strength = UCOL_SECONDARY; break;
        case TCollation::Exact: strength = UCOL_TERTIARY; break;
    }
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseLevel, &status);
    // Punctuation and symbols are ordinary characters, as in a string sort.
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

const UCollator* MasterCollator(uint32_t locale, TCollation mode) {
    Registry& registry = TheRegistry();
    const uint64_t key = CollatorKey(locale, mode);
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.collators.find(key);
    if (it != registry.collators.end()) return it->second;
    UCollator* collator = OpenCollator(locale, mode);
    registry.collators.emplace(key, collator);
    return collator;
}

thread_local uint64_t tLastKey = ~uint64_t{0};
thread_local UCollator* tLastCollator = nullptr;
// Set once this thread's clones are closed (a comparison made by a destructor that runs later
// in the thread's exit works on a clone of its own).
thread_local bool tCollatorsGone = false;

// Each thread works on its own clones, so no lock is taken on the comparison path.
class ThreadCollators {
public:
    ~ThreadCollators() {
        tLastCollator = nullptr;
        tCollatorsGone = true;
        for (Entry& e : entries_)
            if (e.collator) ucol_close(e.collator);
    }
    UCollator* Get(uint32_t locale, TCollation mode) {
        const uint64_t key = CollatorKey(locale, mode);
        for (Entry& e : entries_)
            if (e.collator && e.key == key) return e.collator;
        const UCollator* master = MasterCollator(locale, mode);
        if (master == nullptr) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UCollator* clone = ucol_clone(master, &status);
        if (U_FAILURE(status) || clone == nullptr) return nullptr;
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        if (slot.collator) ucol_close(slot.collator);
        tLastCollator = nullptr;  // may have been the evicted clone
        slot.key = key;
        slot.collator = clone;
        return clone;
    }

private:
    struct Entry {
        uint64_t key = 0;
        UCollator* collator = nullptr;
    };
    std::array<Entry, 16> entries_{};
    size_t next_ = 0;
};

thread_local ThreadCollators tCollators;
// The last collator this thread used is kept in the plain thread-locals above, which are read
// without the initialisation guard that the owner needs for its destructor.
UCollator* CollatorForThread(uint32_t locale, TCollation mode) {
    const uint64_t key = CollatorKey(locale, mode);
    if (tLastKey == key && tLastCollator != nullptr) return tLastCollator;
    UCollator* collator = tCollators.Get(locale, mode);
    tLastKey = key;
    tLastCollator = collator;
    return collator;
}

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareBytewise(std::string_view s1, std::string_view s2, const uint8_t* map) {
    const size_t n = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = static_cast<uint8_t>(s1[i]);
        uint8_t b = static_cast<uint8_t>(s2[i]);
        if (map) {
            a = map[a];
            b = map[b];
        }
        if (a != b) return a < b ? -1 : 1;
    }
    if (s1.size() == s2.size()) return 0;
    return s1.size() < s2.size() ? -1 : 1;
}

// The code page as a table, so that widening is one load per byte.
struct WideTable {
    std::array<UChar, 256> units{};
    WideTable() {
        for (int c = 0; c < 256; ++c) units[c] = Cp1252ToUtf16(static_cast<uint8_t>(c));
    }
};
const WideTable kWide;

// Widens size Windows-1252 bytes into out. The size is a local and the stores go through out only,
// so the compiler keeps everything in registers.
void Widen(const char* text, size_t size, UChar* out) {
    // Widening is a plain zero extension, sixteen bytes at a time where SSE2 is at hand,
    // except for the bytes 0x80..0x9F, which are looked up afterwards.
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    bool high = false;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i c1Block = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i flags = zero;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        flags = _mm_or_si128(flags, _mm_cmpeq_epi8(_mm_and_si128(v, topBits), c1Block));
    }
    // The last partial block is widened again from its end, overlapping what is done.
    if (i < size && size >= 16) {
        const size_t last = size - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last + 8), _mm_unpackhi_epi8(v, zero));
        flags = _mm_or_si128(flags, _mm_cmpeq_epi8(_mm_and_si128(v, topBits), c1Block));
        i = size;
    } else if (i + 8 <= size) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        // The upper eight lanes of v are zero, which never match 0x80..0x9F.
        flags = _mm_or_si128(flags, _mm_cmpeq_epi8(_mm_and_si128(v, topBits), c1Block));
        i += 8;
    }
    high = _mm_movemask_epi8(flags) != 0;
#endif
    for (; i < size; ++i) {
        out[i] = in[i];
        high |= (in[i] & 0xE0) == 0x80;
    }
    if (high)
        for (size_t k = 0; k < size; ++k)
            if ((in[k] & 0xE0) == 0x80) out[k] = kWide.units[in[k]];
}

int CompareWithCollator(const UCollator* collator, std::string_view s1, std::string_view s2) {
    // Texts of index keys and fields fit the stack buffers; longer ones go to the heap.
    constexpr size_t kInline = 128;
    UChar inline1[kInline], inline2[kInline];
    std::unique_ptr<UChar[]> heap1, heap2;
    UChar* w1 = inline1;
    UChar* w2 = inline2;
    if (s1.size() > kInline) {
        heap1.reset(new UChar[s1.size()]);
        w1 = heap1.get();
    }
    if (s2.size() > kInline) {
        heap2.reset(new UChar[s2.size()]);
        w2 = heap2.get();
    }
    Widen(s1.data(), s1.size(), w1);
    Widen(s2.data(), s2.size(), w2);
    return static_cast<int>(ucol_strcoll(collator, w1, static_cast<int32_t>(s1.size()), w2,
                                         static_cast<int32_t>(s2.size())));
}

std::array<uint8_t, 512> BuildCaseTables(uint32_t locale) {
    std::array<uint8_t, 512> tables{};
    const std::string name = IcuLocaleName(locale);
    for (int c = 0; c < 256; ++c) {
        tables[c] = static_cast<uint8_t>(c);
        tables[256 + c] = static_cast<uint8_t>(c);
        const UChar source = Cp1252ToUtf16(static_cast<uint8_t>(c));
        for (int lower = 0; lower < 2; ++lower) {
            UChar dest[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length =
                lower ? u_strToLower(dest, 8, &source, 1, name.c_str(), &status)
                      : u_strToUpper(dest, 8, &source, 1, name.c_str(), &status);
            uint8_t mapped;
            if (U_SUCCESS(status) && length == 1 && Utf16ToCp1252(dest[0], mapped))
                tables[lower * 256 + c] = mapped;
        }
    }
    return tables;
}

const uint8_t* CaseTables(uint32_t locale) {
    thread_local uint32_t cachedLocale = 0xFFFFFFFF;
    thread_local const uint8_t* cachedTables = nullptr;
    if (cachedTables && cachedLocale == locale) return cachedTables;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& slot = registry.cases[locale];
    if (!slot) slot = std::make_unique<std::array<uint8_t, 512>>(BuildCaseTables(locale));
    cachedLocale = locale;
    cachedTables = slot->data();
    return cachedTables;
}

std::array<uint16_t, 256> BuildRanks(uint32_t locale, TCollation mode) {
    std::array<uint16_t, 256> ranks{};
    std::array<uint8_t, 256> order{};
    std::iota(order.begin(), order.end(), 0);
    auto text = [](const uint8_t& c) {
        return c == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(&c), 1);
    };
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
        return CollateStrings(locale, text(a), text(b), mode) < 0;
    });
    uint16_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && CollateStrings(locale, text(order[i - 1]), text(order[i]), mode) != 0) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// At primary strength (with or without the case level) most Windows-1252 characters collate as
// one primary weight, so two texts of such characters compare by their sequences of primaries,
// then, with the case level, by their sequences of case bits: the collator's own rule, without
// widening the texts and walking its iterator. A character that expands into several primaries
// or takes part in a contraction sends the comparison to the collator.
struct PrimaryTable {
    static constexpr uint8_t kSimple = 0, kIgnorable = 1, kComplex = 2;
    std::array<uint32_t, 256> primary{};  // the weight, left-aligned as the collator compares it
    std::array<uint8_t, 256> caseBits{};  // 0 lower or uncased, 1 mixed, 2 upper
    std::array<uint8_t, 256> kind{};
    bool upperFirst = false;  // the locale sorts upper case before lower case
};

// Reads a character's collation elements: its one primary and case bits, or whether it is
// ignorable at primary strength or complex.
void ReadCharacter(const UCollator* collator, uint8_t c, PrimaryTable& table) {
    table.kind[c] = PrimaryTable::kComplex;
    const UChar unit = kWide.units[c];
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* elements = ucol_openElements(collator, &unit, 1, &status);
    if (U_FAILURE(status) || elements == nullptr) return;
    int primaries = 0;
    bool inPrimary = false;
    uint32_t primary = 0;
    uint8_t caseBits = 0;
    for (;;) {
        status = U_ZERO_ERROR;
        const int32_t element = ucol_next(elements, &status);
        if (U_FAILURE(status)) primaries = 2;
        if (U_FAILURE(status) || element == UCOL_NULLORDER) break;
        const auto ce = static_cast<uint32_t>(element);
        if ((ce & 0xC0) == 0xC0) {  // second half of the element before it
            if (inPrimary) primary |= ce >> 16;
            continue;
        }
        inPrimary = (ce >> 16) != 0;
        if (!inPrimary) continue;
        ++primaries;
        primary = ce & 0xFFFF0000u;
        caseBits = static_cast<uint8_t>((ce & 0xC0) >> 6);
    }
    ucol_closeElements(elements);
    if (primaries == 0) {
        table.kind[c] = PrimaryTable::kIgnorable;
    } else if (primaries == 1) {
        table.kind[c] = PrimaryTable::kSimple;
        table.primary[c] = primary;
        table.caseBits[c] = caseBits;
    }
}

std::unique_ptr<PrimaryTable> BuildPrimaryTable(const UCollator* collator) {
    auto table = std::make_unique<PrimaryTable>();
    UErrorCode status = U_ZERO_ERROR;
    table->upperFirst = ucol_getAttribute(collator, UCOL_CASE_FIRST, &status) == UCOL_UPPER_FIRST;
    // Numeric ordering and script reordering change how primaries compare: such a locale
    // always goes through its collator.
    const bool plain =
        U_SUCCESS(status) && ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_ON &&
        ucol_getReorderCodes(collator, nullptr, 0, &status) == 0 && U_SUCCESS(status);
    if (!plain) {
        table->kind.fill(PrimaryTable::kComplex);
        return table;
    }
    for (int c = 0; c < 256; ++c) ReadCharacter(collator, static_cast<uint8_t>(c), *table);
    // Characters of contractions (and of prefix-dependent mappings) collate by their neighbours.
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
    if (U_FAILURE(status)) {
        table->kind.fill(PrimaryTable::kComplex);
    } else {
        auto mark = [&](UChar32 first, UChar32 last) {
            for (int c = 0; c < 256; ++c)
                if (kWide.units[c] >= first && kWide.units[c] <= last)
                    table->kind[c] = PrimaryTable::kComplex;
        };
        const int32_t items = uset_getItemCount(contractions);
        for (int32_t i = 0; i < items; ++i) {
            UChar text[64];
            UChar32 first = 0, last = 0;
            status = U_ZERO_ERROR;
            const int32_t length = uset_getItem(contractions, i, &first, &last, text, 64, &status);
            if (U_FAILURE(status)) {
                table->kind.fill(PrimaryTable::kComplex);
                break;
            }
            if (length == 0) mark(first, last);
            for (int32_t k = 0; k < length; ++k) mark(text[k], text[k]);
        }
    }
    uset_close(contractions);
    return table;
}

const PrimaryTable* PrimaryTableFor(uint32_t locale, TCollation mode) {
    const uint64_t key = CollatorKey(locale, mode);
    thread_local uint64_t cachedKey = ~uint64_t{0};
    thread_local const PrimaryTable* cachedTable = nullptr;
    if (cachedTable && cachedKey == key) return cachedTable;
    const UCollator* master = MasterCollator(locale, mode);
    if (master == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.primaries.find(key);
        if (it != registry.primaries.end()) {
            cachedKey = key;
            cachedTable = it->second.get();
            return cachedTable;
        }
    }
    auto built = BuildPrimaryTable(master);
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& slot = registry.primaries[key];
    if (!slot) slot = std::move(built);
    cachedKey = key;
    cachedTable = slot.get();
    return cachedTable;
}

// Compares by the table: -1, 0 or 1, or 2 when a character needs the collator.
int CompareByPrimaries(const PrimaryTable& table, std::string_view s1, std::string_view s2,
                       bool caseLevel) {
    const auto* a = reinterpret_cast<const uint8_t*>(s1.data());
    const auto* b = reinterpret_cast<const uint8_t*>(s2.data());
    const size_t n1 = s1.size(), n2 = s2.size();
    size_t i = 0, j = 0;
    int caseOrder = 0;  // the first case difference, decisive only if the primaries are equal
    for (;;) {
        while (i < n1 && table.kind[a[i]] != PrimaryTable::kSimple) {
            if (table.kind[a[i]] == PrimaryTable::kComplex) return 2;
            ++i;
        }
        while (j < n2 && table.kind[b[j]] != PrimaryTable::kSimple) {
            if (table.kind[b[j]] == PrimaryTable::kComplex) return 2;
            ++j;
        }
        if (i == n1 || j == n2) {
            // A text whose primaries end first is the smaller one.
            if (i != n1) return 1;
            if (j != n2) return -1;
            return caseOrder;
        }
        const uint32_t p1 = table.primary[a[i]], p2 = table.primary[b[j]];
        if (p1 != p2) return p1 < p2 ? -1 : 1;
        if (caseLevel && caseOrder == 0) {
            const uint8_t c1 = table.caseBits[a[i]], c2 = table.caseBits[b[j]];
            if (c1 != c2) caseOrder = (c1 < c2) != table.upperFirst ? -1 : 1;
        }
        ++i;
        ++j;
    }
}

}  // namespace

int CollateStrings(uint32_t locale, std::string_view s1, std::string_view s2, TCollation mode) {
    if (locale == 0) {
        const bool ignoreCase = mode == TCollation::IgnoreCase ||
                                mode == TCollation::IgnoreCaseAndAccents;
        return CompareBytewise(s1, s2, ignoreCase ? AnsiUpperTable() : nullptr);
    }
    if (s1.size() == s2.size() && (s1.empty() || std::memcmp(s1.data(), s2.data(), s1.size()) == 0))
        return 0;
    if (tCollatorsGone) {
        const UCollator* master = MasterCollator(locale, mode);
        UErrorCode status = U_ZERO_ERROR;
        UCollator* clone = master ? ucol_clone(master, &status) : nullptr;
        if (clone == nullptr || U_FAILURE(status)) return CompareBytewise(s1, s2, nullptr);
        const int result = Sign(CompareWithCollator(clone, s1, s2));
        ucol_close(clone);
        return result;
    }
    if (mode == TCollation::IgnoreAccents || mode == TCollation::IgnoreCaseAndAccents) {
        if (const PrimaryTable* table = PrimaryTableFor(locale, mode)) {
            const int result =
                CompareByPrimaries(*table, s1, s2, mode == TCollation::IgnoreAccents);
            if (result != 2) return result;
        }
    }
    const UCollator* collator = CollatorForThread(locale, mode);
    if (collator == nullptr) return CompareBytewise(s1, s2, nullptr);
    return Sign(CompareWithCollator(collator, s1, s2));
}

const uint16_t* CollationCharRanks(uint32_t locale, TCollation mode) {
    const uint64_t key = CollatorKey(locale, mode);
    thread_local uint64_t cachedKey = ~uint64_t{0};
    thread_local const uint16_t* cachedRanks = nullptr;
    if (cachedRanks && cachedKey == key) return cachedRanks;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.ranks.find(key);
        if (it != registry.ranks.end()) {
            cachedKey = key;
            cachedRanks = it->second->data();
            return cachedRanks;
        }
    }
    // Built outside the lock (it compares through the collators); a racing thread builds the
    // same table and the first one stored wins.
    auto built = std::make_unique<std::array<uint16_t, 256>>(BuildRanks(locale, mode));
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& slot = registry.ranks[key];
    if (!slot) slot = std::move(built);
    cachedKey = key;
    cachedRanks = slot->data();
    return cachedRanks;
}

int CollateChars(uint32_t locale, uint8_t c1, uint8_t c2, TCollation mode) {
    if (locale == 0) {
        if (mode == TCollation::IgnoreCase || mode == TCollation::IgnoreCaseAndAccents) {
            c1 = AnsiUpperChar(c1);
            c2 = AnsiUpperChar(c2);
        }
        return (c1 > c2) - (c1 < c2);
    }
    const uint16_t* ranks = CollationCharRanks(locale, mode);
    return (ranks[c1] > ranks[c2]) - (ranks[c1] < ranks[c2]);
}

void LocaleCharMap(uint32_t locale, uint8_t map[256]) {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
    if (locale == 0) return;
    const uint16_t* ranks = CollationCharRanks(locale, TCollation::IgnoreAccents);
    std::stable_sort(map + 32, map + 256,
                     [ranks](uint8_t a, uint8_t b) { return ranks[a] < ranks[b]; });
}

const uint8_t* LocaleUpperTable(uint32_t locale) {
    return locale == 0 ? AnsiUpperTable() : CaseTables(locale);
}

const uint8_t* LocaleLowerTable(uint32_t locale) {
    return locale == 0 ? AnsiLowerTable() : CaseTables(locale) + 256;
}

uint32_t UserDefaultLocale() { return gUserDefaultLocale.load(std::memory_order_relaxed); }

void SetUserDefaultLocale(uint32_t locale) {
    gUserDefaultLocale.store(locale, std::memory_order_relaxed);
}

}  // namespace platform
