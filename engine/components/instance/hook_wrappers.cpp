#include "engine/components/instance/hook_wrappers.h"

#include "engine/components/database/database.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/record/record.h"
#include "engine/core/cursor/cursor.h"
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
void RunHandler(TDataEngine* engine, uint16_t code, const std::string& databaseName, Fn fn,
                const std::string& tableName = {}) {
    try {
        fn();
    } catch (const EKORVELEngineError&) {
        throw;
    } catch (const std::exception& e) {
        if (!engine) throw;
        engine->RaiseError(code, "", "", databaseName, tableName, "", "", e.what());
    }
}

const TTriggerEvent& TriggerEventOf(TKORVELEngineInstance& instance, uint8_t type) {
    switch (type) {
        case ttBeforeInsert: return instance.BeforeInsertTrigger;
        case ttAfterInsert: return instance.AfterInsertTrigger;
        case ttBeforeUpdate: return instance.BeforeUpdateTrigger;
        case ttAfterUpdate: return instance.AfterUpdateTrigger;
        case ttBeforeDelete: return instance.BeforeDeleteTrigger;
        default: return instance.AfterDeleteTrigger;
    }
}

// The record object of a trigger or error call. The engine hands its own record image; the record
// object works on it in place, so changes a handler makes reach the record the engine writes. One
// object per call: an edit state never outlives the call that began it.
bool TriggerHook(void* clientData, uint8_t type, TDataSession* session, TDataDirectory* directory, TDataCursor* cursor,
                 int32_t recordNumber, const uint8_t* recordBuffer, const uint8_t* oldRecordBuffer) {
    auto& instance = *static_cast<TKORVELEngineInstance*>(clientData);
    if (type > ttAfterDelete || !session || !directory || !cursor || !recordBuffer) return true;
    const TTriggerEvent& event = TriggerEventOf(instance, type);
    if (!event) return true;
    TKORVELSession& s = SessionWrapper(session);
    TKORVELDatabase& d = DatabaseWrapper(s, directory);
    const std::string tableName = cursor->ProperTableName();
    RunHandler(
        session->DataEngine(), 11314, directory->ProperDataDirectoryName(),
        [&] {
            uint8_t* image = const_cast<uint8_t*>(recordBuffer);
            // The handlers before an update or a delete read the record's BLOBs through private
            // copies, which never reach the stored record: they are ended after the call, and only a
            // copy an update's handler writes becomes the value stored (a delete's refuses writing).
            struct TCopies {
                TDataCursor* Cursor = nullptr;
                uint8_t* Image = nullptr;
                ~TCopies() {
                    if (!Cursor) return;
                    try {
                        Cursor->FreeBlobCopies(Image, true);
                    } catch (...) {
                        // Runs as the handler returns or raises: the trigger's own result or error stands.
                    }
                }
            } copies;
            if ((type == ttBeforeUpdate || type == ttBeforeDelete) && cursor->BlobFieldCount() > 0) {
                copies.Cursor = cursor;  // copies made before a failure end too
                copies.Image = image;
                cursor->CreateBlobCopies(image, true, type == ttBeforeUpdate);
            }
            TKORVELRecord record;
            // The before-triggers of inserts and updates get the image the engine is about to write
            // (the caller's own buffer); the others only read.
            record.Bind(cursor, recordNumber, image, oldRecordBuffer, false);
            const bool before = type == ttBeforeInsert || type == ttBeforeUpdate || type == ttBeforeDelete;
            if (before) record.Edit();
            try {
                event(instance, s, d, tableName, record);
            } catch (...) {
                try {
                    record.FinishEdit();
                } catch (...) {
                    // The handler's error is the one raised.
                }
                throw;
            }
            record.FinishEdit();
        },
        tableName);
    return true;
}

bool ErrorHook(void* clientData, uint8_t type, TDataSession* session, TDataDirectory* directory, TDataCursor* cursor,
               int32_t recordNumber, const uint8_t* recordBuffer, const std::exception& e, uint8_t& response) {
    auto& instance = *static_cast<TKORVELEngineInstance*>(clientData);
    response = erFail;
    if (!instance.OnInsertError && !instance.OnUpdateError && !instance.OnDeleteError) return true;
    if (!session || !directory || !cursor || !recordBuffer) return true;
    const TErrorEvent* event = type == etInsertError   ? &instance.OnInsertError
                               : type == etUpdateError ? &instance.OnUpdateError
                               : type == etDeleteError ? &instance.OnDeleteError
                                                       : nullptr;
    if (!event || !*event) return true;
    TKORVELSession& s = SessionWrapper(session);
    TKORVELDatabase& d = DatabaseWrapper(s, directory);
    TKORVELRecord record;
    record.Bind(cursor, recordNumber, const_cast<uint8_t*>(recordBuffer), recordBuffer, false);
    record.Edit();
    TDataAction action = TDataAction::daFail;
    // The handler's own exceptions propagate as they are.
    (*event)(instance, s, d, cursor->ProperTableName(), record, e, action);
    // A retried operation writes the image as the handler left it.
    record.FinishEdit();
    switch (action) {
        case TDataAction::daAbort: response = erAbort; break;
        case TDataAction::daRetry: response = erRetry; break;
        default: response = erFail; break;
    }
    return true;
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
    engine.SetTriggerCallback(&instance, TriggerHook);
    engine.SetErrorCallback(&instance, ErrorHook);
}

}  // namespace korvel
