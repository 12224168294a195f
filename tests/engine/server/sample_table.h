#pragma once
// The sample table of the server tests, made through the local engine.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::servertest {

// The sample table's fields: an integer ID, a Name of 20 characters and, when asked, a memo Notes.
inline std::vector<TFieldDefinition> SampleFields(bool withMemo = false) {
    std::vector<TFieldDefinition> fields = {testutil::Field(1, "ID", fldINTEGER),
                                            testutil::Field(2, "Name", fldSTRING, 20)};
    if (withMemo) fields.push_back(testutil::Field(3, "Notes", fldBLOB, 0, fldstMEMO));
    return fields;
}

// Its primary index, on the ID.
inline TIndexDefinitions SampleIndexes() {
    TIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    return indexes;
}

// Creates a table of the sample fields (the ID its primary key) in the folder, with the given rows.
inline void CreateTable(TDataEngine& engine, const std::string& folder, const std::string& name,
                        const std::vector<std::pair<int32_t, std::string>>& rows = {}, bool withMemo = false) {
    TDataSession* session = engine.StartDataSession();
    auto* db = static_cast<TDataDirectory*>(session->OpenDataDirectory("local", folder, false, true, true));
    {
        TDataCursor cursor(*db);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        const std::vector<TFieldDefinition> fields = SampleFields(withMemo);
        const TIndexDefinitions indexes = SampleIndexes();
        cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
        cursor.SetExclusive(false);
        cursor.OpenCursor();
        std::vector<uint8_t> record(cursor.RecordSize());
        for (const auto& [key, value] : rows) {
            cursor.InitRecord(record.data());
            cursor.PutField(1, record.data(), &key);
            cursor.PutField(2, record.data(), value.c_str());
            cursor.AppendRecord(record.data());
        }
        cursor.CloseCursor();
    }
    session->CloseDataDirectory(db, true);
    engine.CloseDataSession(session);
}

}  // namespace korvel::servertest
