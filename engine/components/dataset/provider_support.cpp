// The provider operations of the engine datasets: transactions on the bound database, statements
// run through the database's Execute, update errors that keep the engine's error code, and the
// per-record hook.
#include "engine/components/database/database.h"
#include "engine/components/dataset/dataset.h"
#include "engine/components/error/engine_error.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/params/params.h"
#include "engine/components/query/query.h"
#include "engine/components/session/session.h"
#include "engine/core/cursor/cursor.h"

namespace korvel {

namespace {
// A separate bit from the cursor's flag 0, so a transaction can hold the database while the
// dataset is closed.
constexpr int kProviderFlag = 6;
}

void TKORVELDataSet::PSReset() {
    platform::TDataSet::PSReset();
    if (Handle()) Handle()->Refresh();
}

// An engine error keeps its own code, and any other exception gets 1. The code of the previous
// error is passed on as text, or "0" when there is none.
platform::EUpdateError TKORVELDataSet::PSGetUpdateException(const std::exception& e,
                                                              const platform::EUpdateError* previous) {
    const std::string prev = previous ? std::to_string(previous->ErrorCode()) : std::string("0");
    if (const auto* engine = dynamic_cast<const EEngineError*>(&e))
        return platform::EUpdateError(e.what(), engine->ErrorCode, prev);
    return platform::EUpdateError(e.what(), 1, prev);
}

// The action starts as uaFail, so a handler that leaves it alone gives false, the same result as
// having no handler.
bool TKORVELDataSet::PSUpdateRecord(platform::TUpdateKind kind, platform::TDataSet* delta) {
    if (!OnUpdateRecord || !delta) return false;
    TUpdateAction action = TUpdateAction::uaFail;
    OnUpdateRecord(*delta, kind, action);
    return action == TUpdateAction::uaApplied;
}

// Looks the database up without setting a flag, so asking does not open it; an unknown database
// counts as not in a transaction.
bool TKORVELDBDataSet::PSInTransaction() {
    TKORVELEngineInstance* i = GetKORVELEngineInstance();
    if (!i) return false;
    TKORVELSession* s = i->GetSessionByName(SessionName());
    TKORVELDatabase* d = s->FindDatabase(DatabaseName());
    return d && d->InTransaction();
}

// On success the flag stays set, and the database stays held until PSEndTransaction. On failure it
// is cleared only if this call set it, so an earlier hold survives.
void TKORVELDBDataSet::PSStartTransaction() {
    const bool was = SetDatabaseFlag(kProviderFlag, true);
    try {
        Database()->StartTransaction(nullptr);
    } catch (...) {
        if (!was) SetDatabaseFlag(kProviderFlag, false);
        throw;
    }
}

void TKORVELDBDataSet::PSEndTransaction(bool commit) {
    // Clearing the flag may close the database, so it waits for the end of the scope, after
    // EndTransaction, and happens even if that throws.
    struct TRelease {
        TKORVELDBDataSet& ds;
        ~TRelease() { ds.SetDatabaseFlag(kProviderFlag, false); }
    } release{*this};
    if (TKORVELDatabase* d = Database()) d->EndTransaction(commit, true);
}

// The database is held for the length of the call. The parameters are copied into the engine's own
// type, or passed as null when there are none. The caller owns the new query, which has no owner
// component.
int TKORVELDBDataSet::PSExecuteStatement(const std::string& sql, platform::TParams* params,
                                         std::unique_ptr<TKORVELQuery>& resultSet) {
    return WithDatabaseFlag(*this, kProviderFlag, [&] {
        std::unique_ptr<TKORVELParams> own;
        if (params && params->Count() > 0) {
            own = std::make_unique<TKORVELParams>(nullptr);
            own->AssignFrom(*params);
        }
        resultSet = std::make_unique<TKORVELQuery>(nullptr);
        return Database()->Execute(sql, own.get(), resultSet.get());
    });
}

// The same execution without a query to receive rows, for statements whose returned count is
// enough.
int TKORVELDBDataSet::PSExecuteStatement(const std::string& sql, platform::TParams* params) {
    return WithDatabaseFlag(*this, kProviderFlag, [&] {
        std::unique_ptr<TKORVELParams> own;
        if (params && params->Count() > 0) {
            own = std::make_unique<TKORVELParams>(nullptr);
            own->AssignFrom(*params);
        }
        return Database()->Execute(sql, own.get(), nullptr);
    });
}

}  // namespace korvel
