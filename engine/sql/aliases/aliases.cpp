#include "engine/sql/aliases/aliases.h"

#include <algorithm>

#include "engine/lib/expr/filter.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/query/query.h"

namespace korvel {

void TSourceAliasStringList::Sort() {
    std::stable_sort(Items.begin(), Items.end(),
                     [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
}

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
                if (!Duplicates) low = middle;
            }
        }
    }
    index = low;
    return found;
}

namespace {

bool AllFound(const TSourceAliasStringList& names, const TSourceAliasStringList& in) {
    int index;
    for (const std::string& name : names.Items)
        if (!in.Find(name, index)) return false;
    return true;
}

bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

TExpToken* UnaryOperand(TExpToken* token) { return token->LeftExpToken ? token->LeftExpToken : token->RightExpToken; }

}  // namespace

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
                if (AllFound(listA, listB) && AllFound(listB, listA)) {
                    merged = a;
                    return false;
                }
                return true;
            }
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
        merged = a + ";" + b;
        return true;
    }
    merged = a.empty() ? b : a;
    return false;
}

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
            if (IsComparison(token->TokenOperator) && ContainsFieldTokens(token->LeftExpToken) &&
                ContainsFieldTokens(token->RightExpToken))
                return false;
            return different;
        }
        case etEXTBINARY:
        case etFUNC: {
            if (token->TokenOperator == eoSUBIN || token->TokenOperator == eoNOTSUBIN) return true;
            std::string accumulated;
            for (TExpToken* argument : token->ArgumentExpTokens) {
                std::string own;
                if (IsMultiTableExpression(query, own, argument)) return true;
                if (accumulated.empty()) {
                    accumulated = own;
                    aliases = own;
                    continue;
                }
                if (MergeSourceAliases(accumulated, own, aliases)) return true;
                accumulated = aliases;
            }
            return false;
        }
        case etFIELD: {
            auto* owner = static_cast<TDataQuery*>(token->SourceObject);
            if (owner && owner != &query && owner->SubSelectType == stSubSelect && !owner->LiveResult) return false;
            TDataQuery& home = owner ? *owner : query;
            auto* table = static_cast<TSourceTable*>(token->DataSource);
            if (!table) {
                // A column not bound yet: by its correlation name, or the only table there is.
                if (!token->SourceAlias.empty()) table = home.FindSourceTableByAlias(token->SourceAlias);
                else if (home.SourceTables.size() == 1) table = home.SourceTables.front().get();
            }
            if (table) {
                token->DataSource = table;
                token->SourceAlias = table->AliasName();
            }
            aliases = token->SourceAlias;
            return false;
        }
        case etCONST:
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

bool IsCrossTableCondition(TDataQuery& query, TExpToken* token) {
    if (!token) return false;
    switch (token->TokenType) {
        case etUNARY:
            return IsCrossTableCondition(query, UnaryOperand(token));
        case etBINARY:
        case etCOMPARE:
            if (token->TokenOperator == eoAND || token->TokenOperator == eoOR) {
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
            if (token->TokenOperator == eoLIKE) {
                TExpToken* second = token->GetArgumentExpToken(1);
                if (ContainsFieldTokens(first) && ContainsFieldTokens(second))
                    return CrossTableComparison(query, first, second);
                return false;
            }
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

int CompareOutputOrder(const TSourceTable* a, const TSourceTable* b) {
    return a->OutputOrder < b->OutputOrder ? -1 : a->OutputOrder > b->OutputOrder ? 1 : 0;
}

int CompareJoinOrder(const TSourceTable* a, const TSourceTable* b) {
    return a->JoinOrder < b->JoinOrder ? -1 : a->JoinOrder > b->JoinOrder ? 1 : 0;
}

}  // namespace korvel
