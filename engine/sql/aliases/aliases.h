#pragma once
// Which source tables an expression refers to, by correlation name: alias sets (names joined by
// ";", compared without case), their merge, the multi-table test (an expression that combines
// tables other than as the two sides of one comparison) and the cross-table test (a condition
// holding a comparison between two tables), with the two orderings of source tables.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lib/expr/token.h"

namespace korvel {

class TDataQuery;
class TSourceTable;

// A string list kept sorted without regard to case.
class TSourceAliasStringList {
public:
    bool Duplicates = true;
    std::vector<std::string> Items;

    void Sort();
    // Binary search: true when an item equals S. Without duplicates the search stops at the first
    // equal item met, else Index ends on the first equal item; when none is equal, Index is where
    // S would be inserted.
    bool Find(const std::string& s, int& index) const;
};

// Source tables by correlation name, compared as CompareTextNoCase compares (the user's locale,
// case ignored) without comparing against every table: names of ASCII letters, digits and "_"
// are keyed by their upper case in a hash map, which is exactly that equality when the locale
// ranks those characters as their upper case does (checked once per locale; otherwise, and for
// other names, tables are compared one by one). After a change of the list or of any alias the
// index checks the tables it holds and adds the new ones, or rebuilds when the old ones changed.
class TSourceAliasIndex {
public:
    // The first of Tables whose alias equals Alias; nullptr when none does.
    TSourceTable* Find(const std::vector<std::unique_ptr<TSourceTable>>& tables, const std::string& alias);

private:
    bool FBuilt = false;
    uint64_t FAliasChanges = 0;
    uint32_t FLocale = 0;
    bool FFoldIsExact = false;
    std::unordered_map<std::string, int32_t> FByKey;  // first position of each key
    std::vector<int32_t> FOthers;                     // positions of the names without a key
    std::vector<const TSourceTable*> FTables;         // the tables and aliases indexed
    std::vector<std::string> FAliases;
    void Build(const std::vector<std::unique_ptr<TSourceTable>>& tables);
    void Add(const TSourceTable& table, int32_t position);
};

// Whether A and B are equal as CompareTextNoCase compares them; names of ASCII letters, digits and
// "_" in a locale that ranks those characters as their upper case does are told apart without the
// collator.
bool SameNameNoCase(const std::string& a, const std::string& b);

// Merged := the union of two alias sets when one contains the other; true when they refer to
// different tables (Merged then stays empty when both hold several names).
bool MergeSourceAliases(const std::string& a, const std::string& b, std::string& merged);

// Aliases := the alias set of the expression; true when it combines different tables other than as
// the two sides of one comparison, or holds an IN or NOT IN sub-select. Columns met are bound to
// their source tables on the way.
bool IsMultiTableExpression(TDataQuery& query, std::string& aliases, TExpToken* token);
// True when the condition holds, below its AND, OR and NOT operators, a comparison, LIKE or list
// predicate whose sides come from different tables.
bool IsCrossTableCondition(TDataQuery& query, TExpToken* token);

int CompareOutputOrder(const TSourceTable* a, const TSourceTable* b);
int CompareJoinOrder(const TSourceTable* a, const TSourceTable* b);

}  // namespace korvel
