#include "engine/components/instance/hook_wrappers.h"

#include "engine/components/database/database.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/session/session.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"

namespace korvel {

TKORVELSession& SessionWrapper(TDataSession* session) {
    if (const auto& kept = session->CallbackSessionObject()) {
        auto* wrapper = static_cast<TKORVELSession*>(kept.get());
        if (wrapper->HandleIfActive() != session) wrapper->AcquireHandle(session);
        return *wrapper;
    }
    auto* wrapper = new TKORVELSession(nullptr);
    wrapper->AcquireHandle(session);
    session->SetCallbackSessionObject(std::shared_ptr<void>(wrapper, [](void* p) {
        auto* w = static_cast<TKORVELSession*>(p);
        w->ReleaseEngineObject();
        delete w;
    }));
    return *wrapper;
}

TKORVELDatabase& DatabaseWrapper(TKORVELSession& session, TDataDirectory* directory) {
    if (const auto& kept = directory->CallbackDatabaseObject()) {
        auto* wrapper = static_cast<TKORVELDatabase*>(kept.get());
        if (wrapper->Handle() != directory) wrapper->AcquireHandle(directory);
        return *wrapper;
    }
    TKORVELDatabase* wrapper = TKORVELDatabase::CreateWrapper(session, directory);
    directory->SetCallbackDatabaseObject(std::shared_ptr<void>(wrapper, [](void* p) {
        auto* d = static_cast<TKORVELDatabase*>(p);
        d->ReleaseEngineObject();
        delete d;
    }));
    return *wrapper;
}

namespace {

// A handler's ordinary exception becomes the engine error of the hook, with the handler's text as
// the nested message; engine errors pass unchanged.
template <class Fn>
void RunHandler(TDataEngine* engine, uint16_t code, const std::string& databaseName, Fn fn) {
    try {
        fn();
    } catch (const EKORVELEngineError&) {
        throw;
    } catch (const std::exception& e) {
        if (!engine) throw;
        engine->RaiseError(code, "", "", databaseName, "", "", "", e.what());
    }
}

bool TransactionTriggerHook(void* clientData, uint8_t type, TDataSession* session, TDataDirectory* directory,
                            const std::vector<std::string>* tables) {
    auto& instance = *static_cast<TKORVELEngineInstance*>(clientData);
    if (!instance.StartTransactionTrigger && !instance.CommitTrigger && !instance.RollbackTrigger) return true;
    if (!session || !directory) return true;
    TKORVELSession& s = SessionWrapper(session);
    TKORVELDatabase& d = DatabaseWrapper(s, directory);
    RunHandler(session->DataEngine(), 11315, directory->ProperDataDirectoryName(), [&] {
        switch (type) {
            case trStartTransaction:
                if (instance.StartTransactionTrigger) {
                    platform::TStringList list;
                    if (tables)
                        for (const std::string& t : *tables) list.Add(t);
                    instance.StartTransactionTrigger(instance, s, d, tables ? &list : nullptr);
                }
                break;
            case trCommit:
                if (instance.CommitTrigger) instance.CommitTrigger(instance, s, d);
                break;
            case trRollback:
                if (instance.RollbackTrigger) instance.RollbackTrigger(instance, s, d);
                break;
            default:
                break;
        }
    });
    return true;
}

bool SQLTriggerHook(void* clientData, TDataSession* session, TDataDirectory* directory, uint8_t statementType,
                    const std::string& sql, double executionTime, int32_t rowsAffected) {
    auto& instance = *static_cast<TKORVELEngineInstance*>(clientData);
    if (!instance.SQLTrigger || !session || !directory) return true;
    TKORVELSession& s = SessionWrapper(session);
    TKORVELDatabase& d = DatabaseWrapper(s, directory);
    RunHandler(session->DataEngine(), 11316, directory->ProperDataDirectoryName(), [&] {
        instance.SQLTrigger(instance, s, d, MapSQLStatementType(statementType), sql, executionTime, rowsAffected);
    });
    return true;
}

}  // namespace

void InstallTriggerHooks(TKORVELEngineInstance& instance, TDataEngine& engine) {
    engine.SetTransactionTriggerCallback(&instance, TransactionTriggerHook);
    engine.SetSQLTriggerCallback(&instance, SQLTriggerHook);
}

}  // namespace korvel
