#pragma once
// What the benchmarks against SQLite share: the clock, SQLite's result check, our engine's start
// and the table of ID, Name and Amount that several of them fill.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/lib/support/types.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Leaves the benchmark on any SQLite result but success, a row or done.
inline void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Starts the engine with large files on and its tables installed. cacheBytes 0: the engine's
// default buffer sizes; otherwise split between data and index buffers.
inline void StartEngine(korvel::TDataEngine* engine, int32_t cacheBytes = 0) {
    engine->SetLargeFileSupport(true);
    if (cacheBytes > 0) {
        engine->SetMaxDataBufferSize(cacheBytes / 2);
        engine->SetMaxIndexBufferSize(cacheBytes / 2);
    }
    engine->Initialize("korvel.lck");
    korvel::TDataTable::Install();
}

// One field definition; length matters for strings only.
inline korvel::TFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint16_t length = 0) {
    korvel::TFieldDefinition f;
    f.FieldNum = num;
    f.FieldName = name;
    f.DataType = type;
    f.Length = length;
    return f;
}

// ID (integer), Name (string of nameLength) and Amount (float).
inline std::vector<korvel::TFieldDefinition> IdNameAmountFields(int32_t nameLength) {
    using namespace korvel;
    return {Field(1, "ID", fldINTEGER), Field(2, "Name", fldSTRING, nameLength), Field(3, "Amount", fldFLOAT)};
}

// A unique primary index on ID and the secondary index "ByName" on Name.
inline korvel::TIndexDefinitions IdNameIndexes() {
    korvel::TIndexDefinitions defs;
    defs[0].KeyFields[0] = 1;
    defs[0].KeyUnique = true;
    defs[1].IndexName = "ByName";
    defs[1].KeyFields[0] = 2;
    return defs;
}

}  // namespace bench
