/*
 * Finds out which source tables an expression draws on, whether a condition compares columns of
 * different tables, and which table an alias names. Table names travel through the expression walk
 * as one string, separated by ";" when there are several, and MergeSourceAliases combines two such
 * strings. IsMultiTableExpression gathers them from the leaves up and binds unbound columns on the
 * way; IsCrossTableCondition uses it on the two sides of a comparison. TSourceAliasIndex is
 * separate: it remembers alias positions and rebuilds itself when the tables, the locale or
 * SourceAliasChanges differ from what it indexed.
 */
#include "engine/sql/aliases/aliases.h"

#include <algorithm>
#include <atomic>

#include "engine/lib/expr/filter.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/query/query.h"
#include "platform/locale/collation.h"

namespace korvel {

// Uses the same comparison as Find, whose binary search is only right on a list sorted this way.
// Names equal but for case keep their order.
void TSourceAliasStringList::Sort() {
    std::stable_sort(Items.begin(), Items.end(),
                     [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
}

// Binary search that sets index on a miss too, to the place where the name would be inserted: "b"
// in "a", "c" gives 1. With Duplicates the search goes on to the left after a match, so "b" in
// "a", "b", "b", "c" gives 1, the first of the equal ones.
bool TSourceAliasStringList::Find(const std::string& s, int& index) const {
    bool found = false;
    int low = 0, high = static_cast<int>(Items.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = CompareTextNoCase(Items[static_cast<size_t>(middle)], s);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                // With high already at middle - 1, this ends the loop and leaves index on the
                // match.
                if (!Duplicates) low = middle;
            }
        }
    }
    index = low;
    return found;
}

namespace {

// The key of a name of ASCII letters, digits and "_" (its upper case); false for other names.
bool SimpleNameKey(const std::string& name, std::string& key) {
    if (name.empty()) return false;
    key.resize(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'a' && c <= 'z') key[i] = static_cast<char>(c - 32);
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') key[i] = c;
        else return false;
    }
    return true;
}

// Whether the locale, ignoring case, ranks two of those characters equal exactly when their
// upper cases are the same character (worked out once per thread and locale).
bool FoldIsExact(uint32_t locale) {
    if (locale == 0) return true;  // bytes compared through the code page's upper case
    thread_local uint32_t checkedLocale = 0;
    thread_local bool checkedExact = false;
    // Only the latest locale is remembered. The initial 0 cannot be mistaken for a result, as
    // locale 0 has returned above.
    if (checkedLocale == locale) return checkedExact;
    const uint16_t* ranks = platform::CollationCharRanks(locale, platform::TCollation::IgnoreCase);
    // Not remembered, so the next call asks again; until then callers use the full comparison.
    if (!ranks) return false;
    auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    std::vector<int> chars;
    for (int c = '0'; c <= '9'; ++c) chars.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) chars.push_back(c), chars.push_back(c + 32);
    chars.push_back('_');
    // Compares all pairs of the 63 characters (10 digits, 52 letters, "_"). A locale that ranks
    // "i" apart from "I", or two different letters alike, makes the result false.
    bool exact = true;
    for (int a : chars)
        for (int b : chars)
            if ((ranks[a] == ranks[b]) != (upper(a) == upper(b))) exact = false;
    checkedLocale = locale;
    checkedExact = exact;
    return exact;
}

// Names of ASCII letters, digits and "_": 1 when equal but for case, 0 when not; -1 for others.
int CompareSimpleNames(const std::string& a, const std::string& b) {
    auto simple = [](const std::string& name) {
        if (name.empty()) return false;
        for (const char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return true;
    };
    // An empty name also gives -1, which leaves the decision to the full comparison.
    if (!simple(a) || !simple(b)) return -1;
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] & ~0x20) != (b[i] & ~0x20)) return 0;  // clearing bit 5 folds only the letters here
    return 1;
}

}  // namespace

// Counts alias changes. Code that renames a table's alias has to raise it, because
// TSourceAliasIndex::Find compares this number, not the names, to see whether its index is still
// current.
std::atomic<uint64_t> SourceAliasChanges{0};

// The quick check only settles that two names differ, as "Orders" and "Items" do by length. Equal
// names and names it cannot judge go through the locale's comparison.
bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (FoldIsExact(platform::UserDefaultLocale()) && CompareSimpleNames(a, b) == 0) return false;
    return CompareTextNoCase(a, b) == 0;
}

// Each table goes either into the keyed map or into FOthers. Build adds in rising position, which
// keeps FOthers ascending, as Find needs, and keeps FTables and FAliases parallel to the table
// list.
void TSourceAliasIndex::Add(const TSourceTable& table, int32_t position) {
    std::string key;
    if (FFoldIsExact && SimpleNameKey(table.AliasName(), key))
        FByKey.emplace(std::move(key), position);
    else
        FOthers.push_back(position);
    FTables.push_back(&table);
    FAliases.push_back(table.AliasName());
}

void TSourceAliasIndex::Build(const std::vector<std::unique_ptr<TSourceTable>>& tables) {
    const uint32_t locale = platform::UserDefaultLocale();
    // Read before the names are, so an alias changed while the index is being built leaves an
    // older count here and makes the next Find build again.
    const uint64_t changes = SourceAliasChanges.load();
    // Tables added at the end with the others unchanged: only the new ones are indexed.
    bool kept = FBuilt && locale == FLocale && FTables.size() <= tables.size();
    // The stored pointers are only compared, never followed, since their tables may be gone. The
    // stored alias catches a renamed table, or a new one at the same address.
    for (size_t i = 0; kept && i < FTables.size(); ++i)
        kept = FTables[i] == tables[i].get() && FAliases[i] == tables[i]->AliasName();
    if (!kept) {
        if (!FBuilt || locale != FLocale) FFoldIsExact = FoldIsExact(locale);
        FLocale = locale;
        FByKey.clear();
        FOthers.clear();
        FTables.clear();
        FAliases.clear();
    }
    // Starts at 0 after a reset. With 3 tables indexed and 5 present, only positions 3 and 4 are
    // added.
    for (size_t i = FTables.size(); i < tables.size(); ++i) Add(*tables[i], static_cast<int32_t>(i));
    FAliasChanges = changes;
    FBuilt = true;
}

// Returns the first table whose alias matches, or null. The index is refreshed first if needed,
// then a keyed lookup is tried, and names without a key are searched one by one.
TSourceTable* TSourceAliasIndex::Find(const std::vector<std::unique_ptr<TSourceTable>>& tables,
                                      const std::string& alias) {
    // Cheap tests only: tables reordered without a change in number pass them, which is why the
    // pointers are compared further down.
    if (!FBuilt || FTables.size() != tables.size() || FAliasChanges != SourceAliasChanges.load() ||
        FLocale != platform::UserDefaultLocale())
        Build(tables);
    std::string key;
    const bool keyed = FFoldIsExact && SimpleNameKey(alias, key);
    auto hit = keyed ? FByKey.find(key) : FByKey.end();
    // Equal sizes, ensured above, keep the stored position in range. The name is compared because
    // a different table may now stand there.
    const bool confirmed = hit != FByKey.end() &&
                           CompareTextNoCase(tables[static_cast<size_t>(hit->second)]->AliasName(), alias) == 0;
    // A keyed name found where it was indexed, and no other names: aliases are unique, so this is it.
    if (confirmed && FOthers.empty()) return tables[static_cast<size_t>(hit->second)].get();
    // Otherwise positions count: the tables may have been reordered since they were indexed.
    bool same = true;
    for (size_t i = 0; same && i < FTables.size(); ++i) same = FTables[i] == tables[i].get();
    if (!same) {
        // Makes Build start over instead of extending the index. The lookup is then repeated,
        // since the old iterator belonged to the map Build has cleared.
        FBuilt = false;
        Build(tables);
        hit = keyed ? FByKey.find(key) : FByKey.end();
    }
    int32_t best = hit != FByKey.end() ? hit->second : -1;
    // Names without a key compare one by one; an earlier one that matches comes first.
    for (int32_t i : FOthers) {
        // FOthers is ascending, so nothing after this can come earlier. With a keyed hit at 4 and
        // others at 2 and 6, only 2 is compared.
        if (best >= 0 && i > best) break;
        if (CompareTextNoCase(tables[static_cast<size_t>(i)]->AliasName(), alias) == 0) {
            best = i;
            break;
        }
    }
    return best >= 0 ? tables[static_cast<size_t>(best)].get() : nullptr;
}

namespace {

// The list searched must be sorted; the names looked for may be in any order. An empty set of
// names counts as found.
bool AllFound(const TSourceAliasStringList& names, const TSourceAliasStringList& in) {
    int index;
    for (const std::string& name : names.Items)
        if (!in.Find(name, index)) return false;
    return true;
}

// Depends on the comparison operators lying together in the enumeration, from eoEQ to eoLE.
bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

// The operand may hang on either side. With neither set the result is null, which both callers
// answer with false.
TExpToken* UnaryOperand(TExpToken* token) { return token->LeftExpToken ? token->LeftExpToken : token->RightExpToken; }

}  // namespace

// Returns false when one side's names cover the other's, with the covering side in merged, and
// true when each side has a name the other lacks. merged is cleared first, so it must not be the
// same string as a or b.
bool MergeSourceAliases(const std::string& a, const std::string& b, std::string& merged) {
    merged.clear();
    if (!a.empty() && !b.empty()) {
        if (a.find(';') != std::string::npos || b.find(';') != std::string::npos) {
            TSourceAliasStringList listA, listB;
            SplitTextToStrings(a, ";", listA.Items);
            SplitTextToStrings(b, ";", listB.Items);
            listA.Sort();
            listB.Sort();
            if (listA.Items.size() == listB.Items.size()) {
                // Both directions are needed because a list may repeat a name: all of "A;A" is
                // found in "A;B", but B is not found in "A;A".
                if (AllFound(listA, listB) && AllFound(listB, listA)) {
                    merged = a;
                    return false;
                }
                return true;
            }
            // Of unequal lists only the shorter can be covered: "A;B" with "B" gives "A;B" and
            // false, "A;B" with "C" gives true.
            if (listB.Items.size() < listA.Items.size()) {
                if (AllFound(listB, listA)) {
                    merged = a;
                    return false;
                }
                return true;
            }
            if (AllFound(listA, listB)) {
                merged = b;
                return false;
            }
            return true;
        }
        if (CompareTextNoCase(a, b) == 0) {
            merged = a;
            return false;
        }
        // The one case that returns true with merged filled, such as "A;B"; when either side is a
        // list, true leaves it empty.
        merged = a + ";" + b;
        return true;
    }
    // A side without tables, such as a plain constant, never makes a difference. With both empty
    // the result is empty.
    merged = a.empty() ? b : a;
    return false;
}

// Gathers the aliases below a token and tells whether they belong to more than one table, apart
// from comparisons between columns, which answer false. It also changes the tree by binding
// columns to their tables. After true, aliases may be empty or partial.
bool IsMultiTableExpression(TDataQuery& query, std::string& aliases, TExpToken* token) {
    aliases.clear();
    if (!token) return false;
    switch (token->TokenType) {
        case etUNARY:
            return IsMultiTableExpression(query, aliases, UnaryOperand(token));
        case etBINARY:
        case etCOMPARE: {
            std::string left, right;
            const bool leftMulti = IsMultiTableExpression(query, left, token->LeftExpToken);
            const bool rightMulti = IsMultiTableExpression(query, right, token->RightExpToken);
            if (leftMulti || rightMulti) return true;
            const bool different = MergeSourceAliases(left, right, aliases);
            // A comparison with columns on both sides, such as A.x = B.y, is not itself
            // multi-table here, though aliases already holds "A;B". IsCrossTableCondition is the
            // one that judges it.
            if (IsComparison(token->TokenOperator) && ContainsFieldTokens(token->LeftExpToken) &&
                ContainsFieldTokens(token->RightExpToken))
                return false;
            return different;
        }
        case etEXTBINARY:
        case etFUNC: {
            // These operators count as multi-table without a look at their arguments.
            if (token->TokenOperator == eoSUBIN || token->TokenOperator == eoNOTSUBIN) return true;
            std::string accumulated;
            for (TExpToken* argument : token->ArgumentExpTokens) {
                std::string own;
                if (IsMultiTableExpression(query, own, argument)) return true;
                // Arguments without a table leave accumulated empty, so the first one that has a
                // table sets the names the later ones are merged with.
                if (accumulated.empty()) {
                    accumulated = own;
                    aliases = own;
                    continue;
                }
                if (MergeSourceAliases(accumulated, own, aliases)) return true;
                // Copied back because MergeSourceAliases clears its output before reading its
                // inputs.
                accumulated = aliases;
            }
            return false;
        }
        case etFIELD: {
            auto* owner = static_cast<TDataQuery*>(token->SourceObject);
            // A column of another query, a sub-select whose result is not live, adds no table, so
            // aliases stays empty.
            if (owner && owner != &query && owner->SubSelectType == stSubSelect && !owner->LiveResult) return false;
            TDataQuery& home = owner ? *owner : query;
            auto* table = static_cast<TSourceTable*>(token->DataSource);
            if (!table) {
                // A column not bound yet: by its correlation name, or the only table there is.
                if (!token->SourceAlias.empty()) table = home.FindSourceTableByAlias(token->SourceAlias);
                else if (home.SourceTables.size() == 1) table = home.SourceTables.front().get();
            }
            // Stores the binding in the token, so later calls skip the search. The alias is
            // refreshed for bound columns too, so it follows the table's present name. A column
            // that finds no table keeps its own alias, possibly empty.
            if (table) {
                token->DataSource = table;
                token->SourceAlias = table->AliasName();
            }
            aliases = token->SourceAlias;
            return false;
        }
        case etCONST:
            // A constant may carry an alias, and then counts as belonging to that table.
            aliases = token->SourceAlias;
            return false;
        default:
            return false;
    }
}

namespace {

bool CrossTableComparison(TDataQuery& query, TExpToken* left, TExpToken* right) {
    std::string leftAliases, rightAliases, merged;
    IsMultiTableExpression(query, leftAliases, left);
    IsMultiTableExpression(query, rightAliases, right);
    return MergeSourceAliases(leftAliases, rightAliases, merged);
}

}  // namespace

// Looks for a comparison between columns of different tables anywhere below AND, OR and unary
// operators. A comparison with columns on one side only, such as A.x = 5, gives false.
bool IsCrossTableCondition(TDataQuery& query, TExpToken* token) {
    if (!token) return false;
    switch (token->TokenType) {
        case etUNARY:
            return IsCrossTableCondition(query, UnaryOperand(token));
        case etBINARY:
        case etCOMPARE:
            if (token->TokenOperator == eoAND || token->TokenOperator == eoOR) {
                // Both sides are evaluated before they are combined, so the comparisons on the
                // right have their columns bound even when the left is already true.
                const bool left = IsCrossTableCondition(query, token->LeftExpToken);
                const bool right = IsCrossTableCondition(query, token->RightExpToken);
                return left || right;
            }
            if (IsComparison(token->TokenOperator) && ContainsFieldTokens(token->LeftExpToken) &&
                ContainsFieldTokens(token->RightExpToken))
                return CrossTableComparison(query, token->LeftExpToken, token->RightExpToken);
            return false;
        case etEXTBINARY: {
            TExpToken* first = token->GetArgumentExpToken(0);
            // Only the first two arguments count for LIKE; any further one is not looked at.
            if (token->TokenOperator == eoLIKE) {
                TExpToken* second = token->GetArgumentExpToken(1);
                if (ContainsFieldTokens(first) && ContainsFieldTokens(second))
                    return CrossTableComparison(query, first, second);
                return false;
            }
            // For the other operators the first argument is set against each later one that has
            // columns. A.x with A.y and B.z gives false, then true, and the first true ends the
            // search.
            if (!ContainsFieldTokens(first)) return false;
            bool result = false;
            for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
                TExpToken* other = token->GetArgumentExpToken(i);
                if (!ContainsFieldTokens(other)) continue;
                result = CrossTableComparison(query, first, other);
                if (result) return true;
            }
            return result;
        }
        default:
            return false;
    }
}

// Compares instead of subtracting, so values far apart cannot overflow. Both pointers must be set.
int CompareOutputOrder(const TSourceTable* a, const TSourceTable* b) {
    return a->OutputOrder < b->OutputOrder ? -1 : a->OutputOrder > b->OutputOrder ? 1 : 0;
}

// Tables with the same JoinOrder give 0, so their order among themselves is left to the caller's
// sort.
int CompareJoinOrder(const TSourceTable* a, const TSourceTable* b) {
    return a->JoinOrder < b->JoinOrder ? -1 : a->JoinOrder > b->JoinOrder ? 1 : 0;
}

}  // namespace korvel
