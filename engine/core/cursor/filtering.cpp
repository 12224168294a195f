// The cursor's public filter calls. Adding a filter parses, verifies and rates it under the table's
// read lock (taken first, and the cursor brought up to date with it). The others change the filter
// list, have the filters rebuild their bitmaps and key list under the read lock, then reposition the
// cursor on the new view: the filters themselves never move the cursor.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "platform/locale/collation.h"

namespace korvel {

namespace {

bool HasParameterConstants(const TExpToken* t) {
    if (!t) return false;
    if (t->TokenType == etCONST && t->ParamExpToken) return true;
    if (HasParameterConstants(t->LeftExpToken) || HasParameterConstants(t->RightExpToken)) return true;
    for (const TExpToken* a : t->ArgumentExpTokens)
        if (HasParameterConstants(a)) return true;
    return false;
}

bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

// A root comparison (below a chain of unary operators) with the column on the right is mirrored so
// that the column stands left.
void OrientFilterComparisons(TExpToken* t) {
    while (t && t->TokenType == etUNARY) t = t->LeftExpToken;
    if (!t || t->TokenType != etBINARY || !IsComparison(t->TokenOperator)) return;
    if (!ContainsFieldTokens(t->LeftExpToken) && ContainsFieldTokens(t->RightExpToken)) ReverseComparison(t);
}

// The field position a name found in a table's fields under the user's locale (0: none), kept per
// definition stamp (new at every change of a table's fields, never reused): a statement run again
// adds the same filters, and comparing the names under the locale costs more than the rest.
struct TFoundFieldName {
    uint64_t Stamp;
    uint32_t Locale;
    std::string Name;
    uint16_t Pos;
};
constexpr size_t kFoundFieldNames = 64;

uint16_t FindFilterFieldPos(TDataCursor& c, const std::string& name) {
    const uint16_t count = c.PhysicalFieldCount();
    for (uint16_t i = 1; i <= count; ++i) {
        const TFieldDefinition* d = c.GetPhysicalFieldDefinitionByPos(i);
        if (d && CompareTextNoCase(d->FieldName, name) == 0) return i;
    }
    return 0;
}

uint16_t FilterFieldPos(TDataCursor& c, const std::string& name) {
    if (c.IsRemote() || !c.DataTable()) return FindFilterFieldPos(c, name);
    thread_local std::vector<TFoundFieldName> found;
    const uint64_t stamp = c.DataTable()->DataFile().DefinitionStamp();
    const uint32_t locale = platform::UserDefaultLocale();
    for (const TFoundFieldName& f : found)
        if (f.Stamp == stamp && f.Locale == locale && f.Name == name) return f.Pos;
    const uint16_t pos = FindFilterFieldPos(c, name);
    if (found.size() >= kFoundFieldNames) found.clear();
    found.push_back({stamp, locale, name, pos});
    return pos;
}

bool VerifyFilterField(void* clientData, TExpToken* token) {
    auto* c = static_cast<TDataCursor*>(clientData);
    if (const uint16_t pos = FilterFieldPos(*c, token->FieldName); pos != 0) {
        const TFieldDefinition* d = c->GetPhysicalFieldDefinitionByPos(pos);
        token->FieldNumber = d->FieldNum;
        token->DataType = d->DataType;
        token->SubType = d->SubType;
        token->SetDataSize(d->DataSize);
        token->DataDecimals = d->DataDecimals;
        token->SourceAlias.clear();
        return true;
    }
    return false;
}

// Gives a new filter its handle and its place in the list: filters that start from earlier filters'
// bitmaps come after every filter that does not.
void ListFilter(TFilterState& st, TFilter* filter, bool useExisting) {
    st.Handles.AddObject(filter, false);
    auto at = st.List.end();
    if (!useExisting)
        at = std::find_if(st.List.begin(), st.List.end(), [](const TFilter* f) { return f->UseExistingBitmaps(); });
    st.List.insert(at, filter);
}

}  // namespace

void TDataCursor::AddFilter(void* clientData, const std::string* filterExpr, TExpToken* nextToken, bool freeTokens,
                            bool useExisting, bool calculateCosts, bool caseInsensitive, bool noPartialMatch,
                            pFilterFunction filterCallBack, int32_t& filterHandle) {
    filterHandle = 0;
    if (!FIsOpen) RaiseCursorError(KORVEL_NOSUCHFILTER);
    if (FRemote) {
        // The server parses and rates the filter under its own options.
        (void)nextToken;
        (void)freeTokens;
        (void)caseInsensitive;
        (void)noPartialMatch;
        RemoteAddFilter(clientData, filterExpr, filterCallBack, useExisting, calculateCosts, filterHandle);
        return;
    }
    if (!FFilterState) FFilterState = std::make_unique<TFilterState>();
    TFilterState& st = *FFilterState;
    if (static_cast<int32_t>(st.List.size()) >= kMaxFilters) RaiseCursorError(KORVEL_INTERNALLIMIT);
    auto filterError = [&](const std::string& message) {
        TErrorContext c;
        c.DatabaseName = ProperDataDirectoryName();
        c.TableName = ProperTableName();
        c.Message = message;
        c.Line = 1;
        c.Column = 1;
        RaiseError(KORVEL_INVALIDFILTER, c);
    };
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    std::unique_ptr<TFilter> filter;
    if (filterExpr || nextToken) {
        TExpTree owned;  // the parsed or given tree, when this call frees it
        TExpToken* source = nextToken;
        if (!st.Parser) st.Parser = std::make_unique<TExpressionParser>(this, nullptr);
        if (!st.Verifier) st.Verifier = std::make_unique<TExpressionVerifier>(this);
        if (filterExpr) {
            TExpressionParser& p = *st.Parser;
            p.ErrorCode = KORVEL_INVALIDFILTER;
            p.ErrorDBName = ProperDataDirectoryName();
            p.ErrorTableName = ProperTableName();
            p.ErrorContext = "filter expression";
            p.ObjectContext = this;
            p.SetExpression(*filterExpr, 1, 1);
            p.NextToken();
            owned.reset(p.ParseExpression1(FilterParseOptions));
            source = owned.get();
        } else if (freeTokens) {
            owned.reset(nextToken);
        }
        if (!source) filterError("invalid filter specified");
        TExpressionVerifier& v = *st.Verifier;
        v.ErrorCode = KORVEL_INVALIDFILTER;
        v.ErrorDBName = ProperDataDirectoryName();
        v.ErrorTableName = ProperTableName();
        v.ErrorContext = "filter expression";
        v.SetFieldCallback(this, &VerifyFilterField);
        v.VerifyExpression(source, true, true);
        if (source->DataType != fldBOOLEAN) filterError("filter expression must be a boolean expression");
        OrientFilterComparisons(source);
        TExpToken* prepared = nullptr;
        bool ownsPrepared = true;
        if (HasParameterConstants(source)) {
            // A tree whose constants stand for parameter expressions comes prepared by its caller
            // (preparing copies would lose the links that ResetFilter follows).
            prepared = source;
            ownsPrepared = owned.get() == source;
            if (ownsPrepared) (void)owned.release();
        } else {
            prepared = PrepareFilterTokens(source, this, &TDataCursor::GetFilterFieldValue,
                                           static_cast<uint32_t>(FLocaleID), caseInsensitive, noPartialMatch);
            if (!prepared) filterError("filter expression must be a boolean expression");
        }
        TExpTree guard(ownsPrepared ? prepared : nullptr);
        filter = std::make_unique<TFilter>(*this, filterExpr ? *filterExpr : std::string(), prepared, ownsPrepared,
                                           useExisting, calculateCosts, clientData, nullptr);
        (void)guard.release();
    } else {
        if (!filterCallBack) filterError("invalid filter specified");
        filter = std::make_unique<TFilter>(*this, std::string(), nullptr, false, useExisting, calculateCosts,
                                           clientData, filterCallBack);
    }
    ListFilter(st, filter.get(), useExisting);
    filterHandle = filter->Handle();
    (void)filter.release();
}

int32_t TDataCursor::AddPreparedFilter(TExpToken* tree, bool useExisting, bool calculateCosts) {
    TExpTree owned(tree);
    if (!FFilterState) FFilterState = std::make_unique<TFilterState>();
    TFilterState& st = *FFilterState;
    if (static_cast<int32_t>(st.List.size()) >= kMaxFilters) RaiseCursorError(KORVEL_INTERNALLIMIT);
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    auto filter = std::make_unique<TFilter>(*this, std::string(), owned.release(), true, useExisting, calculateCosts,
                                            nullptr, nullptr);
    ListFilter(st, filter.get(), useExisting);
    return filter.release()->Handle();
}


void TDataCursor::DropFilter(int32_t filterHandle, bool noRemoteCall) {
    if (FRemote) {
        if (!FIsOpen) return;
        if (noRemoteCall)
            FRemoteFilters.clear();
        else
            RemoteFilterStates(filterHandle, -1);
        return;
    }
    // An inactive filter (a condition placed and taken back unused, say) has no part in the combined
    // bitmap, the key list or the position: they stay as they are.
    const bool inEffect = filterHandle == 0 || FindFilter(filterHandle)->IsActive();
    RemoveFilters(filterHandle);
    if (!FIsOpen || !inEffect) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    CombineFilters();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::ActivateFilter(int32_t filterHandle) {
    if (FRemote) {
        if (FIsOpen) RemoteFilterStates(filterHandle, 1);
        return;
    }
    TFilter* one = SetFiltersActive(filterHandle, true);
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    BuildActivatedFilters(one);
    RepositionCurrentRecord();
}

void TDataCursor::DeactivateFilter(int32_t filterHandle) {
    if (FRemote) {
        if (FIsOpen) RemoteFilterStates(filterHandle, 0);
        return;
    }
    SetFiltersActive(filterHandle, false);
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    CombineFilters();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, void* clientData,
                              pEvaluateFieldCallback fieldCallback, int32_t localeID) {
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    RebuildResetFilter(filterHandle, recordBuffer, clientData, fieldCallback, localeID);
    RepositionCurrentRecord(true);
}

}  // namespace korvel
