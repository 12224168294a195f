#pragma once
// What the SQL tests share: an engine with a session and one database in a scratch folder, on which
// statement handles are made, and the text of an engine error as a user reads it.
#include <memory>
#include <string>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "tests/support/scratch.h"

namespace korvel::sqltest {

class TestDatabase {
public:
    TestDatabase() {
        engine = scope.Handle();
        engine->Initialize("korvel.lck");
        TDataTable::Install();
        session = std::make_unique<TDataSession>(engine);
        database = std::make_unique<TDataDirectory>(session.get(), "dados", folder.path, false);
    }
    ~TestDatabase() {
        database.reset();
        session.reset();
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    vermana_test::TempFolder folder;
    std::unique_ptr<TDataSession> session;
    std::unique_ptr<TDataDirectory> database;
};

// "SQL parsing error - <message> at line L, column C" or "SQL execution error - <message>"; any
// other engine error as "<code>: <message>" (the engine's whole text when the context has no message).
inline std::string ErrorText(const EEngineError& e) {
    if (e.ErrorCode == 11949)
        return "SQL parsing error - " + e.Context.Message + " at line " + std::to_string(e.Context.Line) +
               ", column " + std::to_string(e.Context.Column);
    if (e.ErrorCode == 11950) return "SQL execution error - " + e.Context.Message;
    return std::to_string(e.ErrorCode) + ": " + (e.Context.Message.empty() ? std::string(e.what()) : e.Context.Message);
}

}  // namespace korvel::sqltest
