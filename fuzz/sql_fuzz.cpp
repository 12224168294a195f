// libFuzzer target for the SQL front end: the input is a statement text, prepared on a statement
// handle of an in-memory database, then executed (which reports the kinds that cannot run yet) and,
// when it parsed, walked by the alias tests over its WHERE condition. A parse or execution error is
// an expected outcome; a crash, a leak, a hang or a sanitizer report is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/sql/aliases/aliases.h"
#include "engine/sql/statement/statement.h"
#include "platform/runtime/exceptions.h"

using namespace korvel;

namespace {

struct Database {
    TEngineInstanceScope Scope;
    std::unique_ptr<TDataSession> Session;
    std::unique_ptr<TDataDirectory> Directory;
    Database() {
        Scope.Handle()->Initialize("korvel.lck");
        Session = std::make_unique<TDataSession>(Scope.Handle());
        Directory = std::make_unique<TDataDirectory>(Session.get(), "Memory", "", true);
    }
};

void WalkWhere(TDataQuery& query) {
    if (query.WhereExpressionTokens) {
        std::string aliases;
        IsMultiTableExpression(query, aliases, query.WhereExpressionTokens.get());
        IsCrossTableCondition(query, query.WhereExpressionTokens.get());
    }
    for (auto& part : query.MergeQueries) WalkWhere(*part);
    for (auto& sub : query.SubQueries) WalkWhere(*sub);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Database* database = new Database();  // lives for the whole run
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TQueryStatement> statement(new TQueryStatement(database->Directory.get()));
    bool prepared = false;
    try {
        statement->ParseStatement(text, 1, 1);
        prepared = true;
    } catch (const EEngineError& e) {
        if (e.ErrorCode != 11949 && e.ErrorCode != 11950) __builtin_trap();
    } catch (const platform::Exception&) {
    }
    if (!prepared) return 0;
    if (statement->DataQuery()->QueryType < 1 || statement->DataQuery()->QueryType > 20) __builtin_trap();
    WalkWhere(*statement->DataQuery());
    // The transaction statements run without preparation, on the database itself: not this target's
    // concern. Every other statement only parsed must refuse to execute.
    const uint8_t kind = statement->DataQuery()->QueryType;
    if (kind >= stmtkind::StartTransaction && kind <= stmtkind::Commit) return 0;
    try {
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        __builtin_trap();  // a statement only parsed never executes: success would be a silent no-op
    } catch (const EEngineError& e) {
        if (e.ErrorCode != 11950) __builtin_trap();
    }
    return 0;
}
