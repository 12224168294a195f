#pragma once
// What the SQL tests share: an engine with a session and one database in a scratch folder, on which
// statement handles are made, and the text of an engine error as a user reads it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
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

// Forks a child that opens the database in folder with a session and files of its own (another user
// of the program) and runs body on it; the child exits 0 when body ran, 2 when it threw.
inline pid_t ForkSession(TDataEngine* engine, const std::string& folder,
                         const std::function<void(TDataDirectory&)>& body) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int code = 2;
    try {
        GetFileRegistry().ForgetInheritedFiles();
        TDataSession s(engine);
        std::filesystem::create_directories(folder + "/private-child");
        s.SetPrivateDirectory(folder + "/private-child");
        TDataDirectory d(&s, "outro", folder + "/", false);
        body(d);
        code = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
    }
    ::_exit(code);
}

// The exit code of a forked child once it ended; 3 when it cannot be had or the child was killed.
inline int ChildExitCode(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

}  // namespace korvel::sqltest
