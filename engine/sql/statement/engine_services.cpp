/*
 * Passes three requests from SQL code on to the engine object behind a session; without a session
 * or an engine the two questions answer false and the trigger call does nothing.
 */
#include "engine/sql/statement/engine_services.h"

#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"

namespace korvel {

bool SqlIsValidLocale(TDataSession* session, int32_t localeID) {
    TDataEngine* engine = session ? session->DataEngine() : nullptr;
    return engine && engine->IsValidLocale(localeID);
}

bool SqlLocaleConstantToID(TDataSession* session, const std::string& name, int32_t& localeID) {
    TDataEngine* engine = session ? session->DataEngine() : nullptr;
    // localeID is written only after the name is accepted, so the caller's earlier value survives
    // a false return.
    if (!engine || !engine->IsValidLocaleConstant(name)) return false;
    localeID = engine->ConvertLocaleConstantToID(name);
    return true;
}

void SqlTrigger(TDataSession* session, TDataDirectory* database, uint8_t statementType, const std::string& sql,
                double executionTime, int32_t rowsAffected) {
    if (TDataEngine* engine = session ? session->DataEngine() : nullptr)
        engine->SQLTrigger(session, database, statementType, sql, executionTime, rowsAffected);
}

}  // namespace korvel
