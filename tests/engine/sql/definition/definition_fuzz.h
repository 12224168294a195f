#pragma once
// The definition statement fuzz target's body, shared by the libFuzzer executable and the bounded
// run in the SQL tests.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"

namespace korvel::fuzzing {

// An engine, a session and an in-memory database.
class TDefinitionFuzzDatabase {
public:
    TDefinitionFuzzDatabase();
    ~TDefinitionFuzzDatabase();
    TDefinitionFuzzDatabase(const TDefinitionFuzzDatabase&) = delete;
    TDefinitionFuzzDatabase& operator=(const TDefinitionFuzzDatabase&) = delete;

    TDataDirectory& Database() { return *FDatabase; }
    // Drops every table and makes t (a INTEGER primary key, b VARCHAR(10) with index ib, c DATE,
    // d FLOAT, m MEMO) with three rows.
    void Reset();

private:
    TEngineInstanceScope FScope;
    std::unique_ptr<TDataSession> FSession;
    std::unique_ptr<TDataDirectory> FDatabase;
};

// Prepares and runs the statement twice when it is a definition statement on the in-memory
// database; true when both runs succeeded.
bool FuzzDefinitionStatement(TDefinitionFuzzDatabase& db, const uint8_t* data, size_t size);

}  // namespace korvel::fuzzing
