// The differential test of filters: random tables (NULLs, duplicates, mixed case and accented
// words, words of the characters between 'Z' and 'a', values the pt-BR collation ignores whole, a
// memo with a full-text index) held four times (no secondary index and no text index; ascending
// indexes including a case-insensitive one; descending indexes; compound keys of mixed direction)
// and random filters over =, <>, <, >, <=, >=, BETWEEN, NOT BETWEEN, IN, NOT IN, NOT, AND, OR,
// prefix LIKE, UPPER and LOWER of a column against a constant (also ordering), NULL constants,
// IS NULL and TEXTSEARCH (prefixes and stop words), some filters added case-insensitive. The records that pass must be the same on all
// four tables and equal those of an evaluator written here over the raw values, bytewise and under
// pt-BR collation, also while records are appended, modified and deleted through the filtered
// cursors; navigation (first, last, next, prior, record numbers, counts, bookmarks) must agree with
// the filtered rows in index and physical order.
// VERMANA_FILTER_ITERATIONS multiplies the number of filters and writes; VERMANA_FILTER_SEED picks
// other random tables and filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "engine/lib/support/keys.h"
#include "tests/engine/core/filters/test_util.h"

namespace korvel::filtertest {
namespace {

int Iterations() {
    const char* v = std::getenv("VERMANA_FILTER_ITERATIONS");
    const int n = v ? std::atoi(v) : 1;
    return n < 1 ? 1 : n;
}

uint32_t Seed() {
    const char* v = std::getenv("VERMANA_FILTER_SEED");
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 20261212u;
}

// Words with duplicates under the collation: case and accents differ, prefixes nest.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {
        "abc", "Abc", "ABC", "abd", "ab", "abcz", "a\xe7\xe3o", "acao", "A\xc7\xc3O", "b", "B", "zz",
        "Z\xe9", "ze", "ma\xe7\xe3", "maca", "x", "xyz", "Jos\xe9", "jose", "_x", "[a", "`b", "\x7f", "\x7f\x7f",
        "a\x7f"};
    return words;
}

// Words of the memo, for full-text searches: stop words ("the", "this", "that", "a", "an", "and")
// and words that begin alike.
const std::vector<std::string>& TextWords() {
    static const std::vector<std::string> words = {
        "the", "this", "that", "thin", "thing", "Then", "a", "an", "ant", "and", "a\xe7\xe3o", "acao", "A\xc7\xc3O",
        "auto", "automobile", "Autos", "car", "cart", "x", "xy"};
    return words;
}

// A condition as text and as a predicate over a row.
struct TCond {
    std::string Text;
    std::function<bool(const TRow&)> Pass;
};

class Model {
public:
    explicit Model(uint32_t locale) : FLocale(locale) {}

    int Cmp(const std::string& a, const std::string& b) const {
        const int r = LocaleCompareStrings(FLocale, a.c_str(), b.c_str(), false, 0);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    std::string Upper(std::string s) const {
        LocaleUpperCase(FLocale, s);
        return s;
    }
    // Non-string comparison with the evaluator's NULL rules.
    template <class V>
    static bool Num(const std::string& op, const std::optional<V>& v, V k) {
        if (!v) return op == "<>";
        if (op == "=") return *v == k;
        if (op == "<>") return *v != k;
        if (op == "<") return *v < k;
        if (op == ">") return *v > k;
        if (op == "<=") return *v <= k;
        return *v >= k;
    }
    // String comparison: = and <> with the NULL rules (without regard to case for a filter added
    // case-insensitive), ordering with NULL as the empty text.
    bool Str(const std::string& op, const std::optional<std::string>& v, const std::string& k, bool ci = false) const {
        auto same = [&] { return LocaleCompareStrings(FLocale, v->c_str(), k.c_str(), ci, 0) == 0; };
        if (op == "=") return v && same();
        if (op == "<>") return !v || !same();
        const int c = Cmp(v ? *v : std::string(), k);
        if (op == "<") return c < 0;
        if (op == ">") return c > 0;
        if (op == "<=") return c <= 0;
        return c >= 0;
    }
    bool Prefix(const std::optional<std::string>& v, const std::string& p) const {
        return v && LocaleCompareStrings(FLocale, v->c_str(), p.c_str(), false, static_cast<int>(p.size())) == 0;
    }
    // String comparison against a NULL constant: = and <> by the NULL rules, ordering with NULL
    // as the empty text on both sides.
    bool StrNull(const std::string& op, const std::optional<std::string>& v) const {
        if (op == "=") return !v;
        if (op == "<>") return v.has_value();
        return Str(op, v, std::string());
    }
    std::optional<std::string> Case(bool upper, const std::optional<std::string>& v) const {
        if (!v) return v;
        std::string s = *v;
        if (upper) LocaleUpperCase(FLocale, s); else LocaleLowerCase(FLocale, s);
        return s;
    }
    // TEXTSEARCH over the memo: every search word that is not a stop word occurs among the value's
    // words that are not stop words (upper-cased, compared under the locale; a '*' word is a
    // prefix); nothing passes a search left without such a word.
    bool TextSearch(const std::string& search, const std::string& value) const {
        const std::vector<std::string> values = Split(value);
        bool looked = false;
        for (const std::string& w : Split(search)) {
            const bool prefix = w.back() == '*';
            const std::string stem = Upper(prefix ? w.substr(0, w.size() - 1) : w);
            if (!prefix && IsStop(w)) continue;
            bool found = false;
            for (const std::string& v : values) {
                if (IsStop(v)) continue;
                const std::string u = Upper(v);
                found = found || LocaleCompareStrings(FLocale, u.c_str(), stem.c_str(), false,
                                                      prefix ? static_cast<int>(stem.size()) : 0) == 0;
            }
            if (!found) return false;
            looked = true;
        }
        return looked;
    }

private:
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> words;
        std::string w;
        for (char ch : text + " ") {
            if (ch == ' ') {
                if (!w.empty()) words.push_back(w);
                w.clear();
            } else {
                w += ch;
            }
        }
        return words;
    }
    bool IsStop(const std::string& w) const {
        static const char* const stop[] = {"A",  "AN", "AND", "BE",   "FOR",  "HOW",  "IN",   "IS",    "IT",  "OF",  "ON",
                                           "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
        for (const char* s : stop)
            if (LocaleCompareStrings(FLocale, w.c_str(), s, true, 0) == 0) return true;
        return false;
    }
    uint32_t FLocale;
};

class FilterDifferentialTest : public FilterTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    std::mt19937 rng{Seed()};
    std::map<int32_t, TRow> rows;  // by ID
    int32_t nextId = 1;
    std::vector<TDataCursor*> cursors;  // bare, ascending, descending, compound
    // The filter being made is added case-insensitive (= and <> of texts ignore case).
    bool caseFilter = false;

    int R(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    const std::string& Word() { return Words()[static_cast<size_t>(R(0, static_cast<int>(Words().size()) - 1))]; }
    const std::string& TextWord() {
        return TextWords()[static_cast<size_t>(R(0, static_cast<int>(TextWords().size()) - 1))];
    }

    TRow RandomRow(int32_t id) {
        TRow r;
        r.ID = id;
        if (R(0, 6) != 0) r.N = R(0, 20);
        if (R(0, 6) != 0) r.S = Word();
        if (R(0, 6) != 0) r.T = Word();
        if (R(0, 6) != 0) r.A = R(0, 10) / 2.0;
        if (R(0, 2) == 0) {
            for (int i = R(1, 4); i > 0; --i) r.Memo += TextWord() + " ";
            r.Memo += std::to_string(id);
        }
        return r;
    }

    TDataCursor& OpenExclusive(const std::string& name) {
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OpenCursor();
        return *c;
    }

    // A table of RowFields with these indexes and, with text set, the memo in the full-text index.
    void MakeTextTable(const std::string& name, const std::vector<TIndexDefinition>& secondary, int32_t locale,
                       bool text) {
        TIndexDefinitions defs;
        defs[0] = Index("", {1}, true);
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        if (text) defs[kTextIndexSlot].KeyFields[0] = 6;
        std::vector<TFieldDefinition> fields = RowFields();
        TDataCursor checker(Db());
        checker.SetTableName(name);
        checker.ValidateTableDefinition(locale, false, false, defs, static_cast<uint8_t>(secondary.size()), fields, 512,
                                        4096, "");
        ISharedTable* t = Db().CreateDataTable(name, false, [&](ISharedTable& s) {
            static_cast<TDataTable&>(s).CreateTable(locale, 1, 0, false, "", "Tabela", 4096, 512, 0, fields,
                                                    static_cast<uint8_t>(secondary.size()), defs, false, false);
        });
        Db().CloseDataTable(t, false, false, false, false);
    }

    void Build(uint32_t locale, int32_t count) {
        const auto loc = static_cast<int32_t>(locale);
        MakeTextTable("bare", {}, loc, false);
        MakeTextTable("asc",
                      {Index("ByN", {2}), Index("ByS", {3}), Index("ByT", {4}, false, true), Index("ByA", {5})}, loc,
                      true);
        MakeTextTable("desc",
                      {Index("ByN", {2}, false, false, {true}), Index("ByS", {3}, false, false, {true}),
                       Index("ByT", {4}, false, true, {true}), Index("ByA", {5}, false, false, {true})},
                      loc, true);
        // Compound keys: every condition column leads one, the fields after it of mixed direction.
        MakeTextTable("compound",
                      {Index("ByNS", {2, 3}, false, false, {false, true}), Index("BySN", {3, 2}, false, false, {true}),
                       Index("ByTA", {4, 5}, false, true, {false, true}), Index("ByAT", {5, 4}, false, false, {true, true})},
                      loc, true);
        for (const char* name : {"bare", "asc", "desc", "compound"}) cursors.push_back(&OpenExclusive(name));
        for (int32_t i = 0; i < count; ++i) {
            const TRow r = RandomRow(nextId++);
            rows[r.ID] = r;
            for (TDataCursor* c : cursors) Put(*c, r, false);
        }
        for (TDataCursor* c : cursors) c->SetIndexPos(0);
    }

    TCond Leaf(const Model& m) {
        const bool ci = caseFilter;
        static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        const std::string op = ops[static_cast<size_t>(R(0, 5))];
        switch (R(0, 17)) {
            case 0: {
                const int32_t k = R(-1, 21);
                return {"N " + op + " " + std::to_string(k), [=](const TRow& r) { return Model::Num(op, r.N, k); }};
            }
            case 1: {
                const std::string k = Word();
                return {"S " + op + " '" + k + "'", [=, &m](const TRow& r) { return m.Str(op, r.S, k, ci); }};
            }
            case 2: {
                const double k = R(0, 10) / 2.0;
                char text[32];
                std::snprintf(text, sizeof text, "A %s %.1f", op.c_str(), k);
                return {text, [=](const TRow& r) { return Model::Num(op, r.A, k); }};
            }
            case 3: {
                const int32_t a = R(-1, 20), b = a + R(-1, 8);
                const bool neg = R(0, 1) == 1;
                return {"N " + std::string(neg ? "NOT " : "") + "BETWEEN " + std::to_string(a) + " AND " +
                            std::to_string(b),
                        [=](const TRow& r) {
                            const bool in = Model::Num(">=", r.N, a) && Model::Num("<=", r.N, b);
                            return neg ? !in : in;
                        }};
            }
            case 4: {
                const std::string a = Word(), b = Word();
                const bool neg = R(0, 1) == 1;
                return {"S " + std::string(neg ? "NOT " : "") + "BETWEEN '" + a + "' AND '" + b + "'",
                        [=, &m](const TRow& r) {
                            const bool in = m.Str(">=", r.S, a) && m.Str("<=", r.S, b);
                            return neg ? !in : in;
                        }};
            }
            case 5: {
                std::vector<int32_t> items;
                std::string text;
                for (int i = R(1, 4); i > 0; --i) {
                    items.push_back(R(0, 20));
                    text += (text.empty() ? "" : ", ") + std::to_string(items.back());
                }
                const bool neg = R(0, 1) == 1;
                return {"N " + std::string(neg ? "NOT " : "") + "IN (" + text + ")", [=](const TRow& r) {
                            bool in = false;
                            for (int32_t k : items) in = in || Model::Num("=", r.N, k);
                            return neg ? !in : in;
                        }};
            }
            case 6: {
                std::vector<std::string> items;
                std::string text;
                for (int i = R(1, 3); i > 0; --i) {
                    items.push_back(Word());
                    text += (text.empty() ? "'" : ", '") + items.back() + "'";
                }
                const bool neg = R(0, 1) == 1;
                return {"S " + std::string(neg ? "NOT " : "") + "IN (" + text + ")", [=, &m](const TRow& r) {
                            bool in = false;
                            for (const std::string& k : items) in = in || m.Str("=", r.S, k);
                            return neg ? !in : in;
                        }};
            }
            case 7: {
                // '_' is LIKE's one-character wildcard: not in a literal prefix.
                std::string p = Word().substr(0, static_cast<size_t>(R(1, 2)));
                while (p.find('_') != std::string::npos) p = Word().substr(0, static_cast<size_t>(R(1, 2)));
                const bool neg = R(0, 1) == 1;
                return {"S " + std::string(neg ? "NOT " : "") + "LIKE '" + p + "%'", [=, &m](const TRow& r) {
                            const bool in = m.Prefix(r.S, p);
                            return neg ? !in : in;
                        }};
            }
            case 8: {
                const std::string k = m.Upper(Word());
                return {"UPPER(T) = '" + k + "'",
                        [=, &m](const TRow& r) { return m.Str("=", m.Case(true, r.T), k, ci); }};
            }
            case 9: {
                const std::string w = Word();
                const std::string k = m.Upper(w);
                return {"UPPER(T) = UPPER('" + w + "')",
                        [=, &m](const TRow& r) { return m.Str("=", m.Case(true, r.T), k, ci); }};
            }
            case 10: {
                const int which = R(0, 2);
                const bool neg = R(0, 1) == 1;
                const char* col = which == 0 ? "N" : which == 1 ? "S" : "T";
                return {std::string(col) + (neg ? " IS NOT NULL" : " IS NULL"), [=](const TRow& r) {
                            const bool isNull = which == 0 ? !r.N : which == 1 ? !r.S : !r.T;
                            return neg ? !isNull : isNull;
                        }};
            }
            case 11: {
                const std::string k = Word();
                return {"T " + op + " '" + k + "'", [=, &m](const TRow& r) { return m.Str(op, r.T, k, ci); }};
            }
            case 12: {
                // The memo, decided record by record from its BLOB value.
                const char digit = static_cast<char>('0' + R(0, 9));
                const bool neg = R(0, 1) == 1;
                return {std::string("M ") + (neg ? "NOT " : "") + "LIKE '%" + digit + "%'", [=](const TRow& r) {
                            const bool in = r.Memo.find(digit) != std::string::npos;
                            return neg ? !in : in;
                        }};
            }
            case 14: {
                // UPPER or LOWER of the case-insensitively indexed column, any operator.
                const bool upper = R(0, 1) == 0;
                const std::string k = Word();
                const std::string f = upper ? "UPPER" : "LOWER";
                const std::string kc = *m.Case(upper, k);
                return {f + "(T) " + op + " " + f + "('" + k + "')",
                        [=, &m](const TRow& r) { return m.Str(op, m.Case(upper, r.T), kc, ci); }};
            }
            case 15: {
                const bool onS = R(0, 1) == 0;
                return {std::string(onS ? "S " : "T ") + op + " NULL",
                        [=, &m](const TRow& r) { return m.StrNull(op, onS ? r.S : r.T); }};
            }
            case 16: {
                // A word, two words or a prefix of one; stop words among them.
                std::string search;
                switch (R(0, 2)) {
                    case 0: search = TextWord(); break;
                    case 1: search = TextWord() + " " + TextWord(); break;
                    default: search = TextWord().substr(0, static_cast<size_t>(R(1, 3))) + "*"; break;
                }
                return {"TEXTSEARCH('" + search + "' IN M)",
                        [=, &m](const TRow& r) { return m.TextSearch(search, r.Memo); }};
            }
            default: {
                // Few records: the sorted key list serves navigation.
                const int32_t k = R(1, nextId);
                const int32_t w = R(0, 6);
                return {"ID BETWEEN " + std::to_string(k) + " AND " + std::to_string(k + w),
                        [=](const TRow& r) { return r.ID >= k && r.ID <= k + w; }};
            }
        }
    }

    TCond Random(const Model& m, int depth) {
        if (depth <= 0 || R(0, 2) == 0) return Leaf(m);
        switch (R(0, 3)) {
            case 0: {
                TCond a = Random(m, depth - 1);
                return {"NOT (" + a.Text + ")", [a](const TRow& r) { return !a.Pass(r); }};
            }
            case 1:
            case 2: {
                TCond a = Random(m, depth - 1), b = Random(m, depth - 1);
                return {"(" + a.Text + ") AND (" + b.Text + ")", [a, b](const TRow& r) { return a.Pass(r) && b.Pass(r); }};
            }
            default: {
                TCond a = Random(m, depth - 1), b = Random(m, depth - 1);
                return {"(" + a.Text + ") OR (" + b.Text + ")", [a, b](const TRow& r) { return a.Pass(r) || b.Pass(r); }};
            }
        }
    }

    std::vector<int32_t> Expected(const TCond& cond) const {
        std::vector<int32_t> ids;
        for (const auto& [id, row] : rows)
            if (cond.Pass(row)) ids.push_back(id);
        return ids;
    }

    // Every cursor shows the expected rows, counts them and numbers them in order.
    void Check(const TCond& cond, const std::string& when) {
        const std::vector<int32_t> want = Expected(cond);
        for (size_t i = 0; i < cursors.size(); ++i) {
            TDataCursor& c = *cursors[i];
            const std::vector<int32_t> got = Ids(c);
            ASSERT_EQ(got, want) << when << " table " << i << " filter " << cond.Text;
            ASSERT_EQ(c.RecordCount(), static_cast<int32_t>(want.size())) << cond.Text;
        }
    }

    // Navigation of one cursor against the expected order of its rows.
    void CheckNavigation(TDataCursor& c, const std::vector<int32_t>& order, const std::string& what) {
        const auto n = static_cast<int32_t>(order.size());
        ASSERT_EQ(c.RecordCount(), n) << what;
        std::vector<int32_t> forward, backward;
        int32_t k = 0;
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            forward.push_back(IdOf(c));
            ASSERT_EQ(c.RecordNumber(), ++k) << what;
        }
        ASSERT_EQ(forward, order) << what;
        for (bool ok = c.GoLastRecord(); ok; ok = c.PriorRecord()) backward.insert(backward.begin(), IdOf(c));
        ASSERT_EQ(backward, order) << what;
        if (n == 0) return;
        for (int t = 0; t < 5; ++t) {
            const int32_t at = R(1, n);
            ASSERT_TRUE(c.SetToRecordNumber(at)) << what << " at " << at;
            ASSERT_EQ(IdOf(c), order[static_cast<size_t>(at - 1)]) << what << " at " << at;
            ASSERT_EQ(c.RecordNumber(), at) << what;
            TKeyBuffer mark{};
            c.GetBookmark(mark.data());
            c.GoFirstRecord();
            ASSERT_TRUE(c.SetToBookmark(mark.data(), false, false)) << what;
            ASSERT_EQ(IdOf(c), order[static_cast<size_t>(at - 1)]) << what;
            ASSERT_EQ(c.RecordNumber(), at) << what;
            if (at < n) {
                ASSERT_TRUE(c.NextRecord());
                ASSERT_EQ(IdOf(c), order[static_cast<size_t>(at)]) << what;
            }
        }
        ASSERT_FALSE(c.SetToRecordNumber(n + 1)) << what;
    }

    // The filtered rows in the order of index ByN (ascending or descending, NULLs lowest, equal
    // values by record ID, which follows the IDs here) and in slot order.
    std::vector<int32_t> ByN(const std::vector<int32_t>& ids, bool descending) const {
        std::vector<int32_t> v = ids;
        std::stable_sort(v.begin(), v.end(), [&](int32_t a, int32_t b) {
            const auto& x = rows.at(a).N;
            const auto& y = rows.at(b).N;
            const int64_t kx = x ? *x : INT64_MIN, ky = y ? *y : INT64_MIN;
            return descending ? kx > ky : kx < ky;
        });
        return v;
    }

    // Applies one random write through every filtered cursor (the ascending table's cursor picks a
    // visible record for modify and delete); answers false when there was none to pick.
    void RandomWrite(const TCond& cond) {
        const int kind = R(0, 2);
        if (kind == 0 || cursors[1]->RecordCount() == 0) {
            const TRow r = RandomRow(nextId++);
            rows[r.ID] = r;
            for (TDataCursor* c : cursors) Put(*c, r, true);
            return;
        }
        ASSERT_TRUE(cursors[1]->SetToRecordNumber(R(1, cursors[1]->RecordCount())));
        const int32_t id = IdOf(*cursors[1]);
        TRow changed = RandomRow(id);
        changed.Memo.clear();
        for (TDataCursor* c : cursors) {
            std::vector<uint8_t> key(c->RecordSize(), 0);
            c->PutField(1, key.data(), &id);
            ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, nullptr)) << cond.Text << " id " << id;
            std::vector<uint8_t> image(c->RecordSize());
            ASSERT_EQ(c->GetCurrentRecord(image.data(), false), 0);
            if (kind == 1) {
                ASSERT_EQ(c->GetCurrentRecord(image.data(), true), 0);
                Fill(*c, image.data(), changed);
                c->ModifyRecord(image.data());
            } else {
                c->DeleteRecord(image.data());
            }
        }
        if (kind == 1) {
            changed.Memo = rows[id].Memo;
            rows[id] = changed;
        } else {
            rows.erase(id);
        }
    }
};

TEST_P(FilterDifferentialTest, IndexedScannedAndModelAgree) {
    const uint32_t locale = GetParam();
    const Model m(locale);
    Build(locale, 1000);
    const int filters = 70 * Iterations();
    int served = 0, keyLists = 0;
    for (int i = 0; i < filters; ++i) {
        caseFilter = i % 4 == 3;
        const TCond cond = Random(m, 3);
        std::vector<int32_t> handles;
        for (TDataCursor* c : cursors) handles.push_back(AddTextFilter(*c, cond.Text, true, caseFilter));
        if (cursors[1]->FilterOptimizeLevel() != olNone) ++served;
        if (cursors[1]->FilterKeyCount() > 0) ++keyLists;
        Check(cond, caseFilter ? "built case-insensitive" : "built");
        if (HasFatalFailure()) return;
        // Navigation: every tenth filter, and every one that passes few enough rows for the key list.
        if (i % 10 == 0 || Expected(cond).size() * 100 <= rows.size()) {
            const std::vector<int32_t> want = Expected(cond);
            cursors[1]->SetIndexName("ByN");
            cursors[2]->SetIndexName("ByN");
            cursors[0]->SetIndexPos(kPhysicalIndexPos);
            CheckNavigation(*cursors[1], ByN(want, false), "ascending ByN " + cond.Text);
            CheckNavigation(*cursors[2], ByN(want, true), "descending ByN " + cond.Text);
            // Slots follow the IDs: rows were only appended so far.
            CheckNavigation(*cursors[0], want, "physical " + cond.Text);
            if (HasFatalFailure()) return;
            for (TDataCursor* c : cursors) c->SetIndexPos(0);
        }
        for (size_t k = 0; k < cursors.size(); ++k) cursors[k]->DropFilter(handles[k]);
    }
    // Both paths were compared: many filters were served by indexes, some by the key list.
    EXPECT_GT(served, filters / 3);
    EXPECT_GT(keyLists, 0);
}

TEST_P(FilterDifferentialTest, WritesThroughFilteredCursorsKeepThemCurrent) {
    const uint32_t locale = GetParam();
    const Model m(locale);
    Build(locale, 600);
    const int rounds = 5 * Iterations();
    for (int i = 0; i < rounds; ++i) {
        const TCond cond = Random(m, 2);
        std::vector<int32_t> handles;
        for (TDataCursor* c : cursors) handles.push_back(AddTextFilter(*c, cond.Text));
        for (int w = 0; w < 12; ++w) {
            RandomWrite(cond);
            if (HasFatalFailure()) return;
            Check(cond, "after write " + std::to_string(w));
            if (HasFatalFailure()) return;
        }
        // A fresh build gives the same rows as the upkeep did.
        for (size_t k = 0; k < cursors.size(); ++k) {
            cursors[k]->DeactivateFilter(handles[k]);
            cursors[k]->ActivateFilter(handles[k]);
        }
        Check(cond, "rebuilt");
        if (HasFatalFailure()) return;
        const std::vector<int32_t> want = Expected(cond);
        cursors[1]->SetIndexName("ByN");
        CheckNavigation(*cursors[1], ByN(want, false), "ascending ByN after writes " + cond.Text);
        cursors[1]->SetIndexPos(0);
        for (size_t k = 0; k < cursors.size(); ++k) cursors[k]->DropFilter(handles[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest, ::testing::Values(0u, 1046u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 0 ? std::string("Bytewise") : std::string("PortugueseBrazil");
                         });

}  // namespace
}  // namespace korvel::filtertest
