// Fuzz target for the definition statements: the input is a statement text prepared and executed
// against an in-memory database holding one table t of several types with a few rows, made anew
// for every input. Linked into the SQL tests (bounded run) and, with -DVERMANA_LIBFUZZER, into a
// libFuzzer executable. Statements that name files (EXPORT, IMPORT) or folders are skipped. Any
// engine error is an expected outcome; a crash, a leak or a sanitizer report is a finding.
#include "tests/engine/sql/definition/definition_fuzz.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::fuzzing {

TDefinitionFuzzDatabase::TDefinitionFuzzDatabase() {
    FScope.Handle()->Initialize("korvel.lck");
    TDataTable::Install();
    FSession = std::make_unique<TDataSession>(FScope.Handle());
    FDatabase = std::make_unique<TDataDirectory>(FSession.get(), "Memory", "", true);
}

TDefinitionFuzzDatabase::~TDefinitionFuzzDatabase() {
    FDatabase.reset();
    FSession.reset();
}

void TDefinitionFuzzDatabase::Reset() {
    std::vector<std::string> names;
    FDatabase->ListTableNames(names, false);
    for (const std::string& name : names) {
        auto* cursor = new TDataCursor(*FDatabase);
        cursor->SetTableName(StripFileExtension(name, ".dat"));
        cursor->SetExclusive(true);
        try {
            cursor->DeleteTable();
        } catch (const EEngineError&) {
        }
        delete cursor;
    }
    const struct {
        const char* Name;
        uint8_t Type, SubType;
        uint16_t Length;
    } list[] = {{"a", fldINTEGER, 0, 0}, {"b", fldSTRING, 0, 10}, {"c", fldDATE, 0, 0},
                {"d", fldFLOAT, 0, 0},   {"m", fldBLOB, fldstMEMO, 0}};
    std::vector<TFieldDefinition> fields;
    for (const auto& f : list) {
        const auto num = static_cast<uint16_t>(fields.size() + 1);
        fields.push_back(testutil::Field(num, f.Name, f.Type, f.Length, f.SubType));
    }
    TIndexDefinitions indexes{};
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    indexes[1].IndexName = "ib";
    indexes[1].KeyFieldCount = 1;
    indexes[1].KeyFields[0] = 2;
    auto* cursor = new TDataCursor(*FDatabase);
    cursor->SetTableName("t");
    cursor->SetExclusive(true);
    cursor->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, nullptr, {}, {}, true, fields, 1, indexes, true);
    std::vector<uint8_t> record(cursor->RecordSize());
    const char* const texts[] = {"12", "abc", ""};
    for (int32_t i = 0; i < 3; ++i) {
        cursor->InitRecord(record.data());
        cursor->PutField(1, record.data(), &i);
        cursor->PutField(2, record.data(), texts[i]);
        const double amount = 1.5 * i;
        cursor->PutField(4, record.data(), &amount);
        cursor->AppendRecord(record.data());
    }
    cursor->CloseCursor(false);
    delete cursor;
}

bool FuzzDefinitionStatement(TDefinitionFuzzDatabase& db, const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        // Only definition statements on tables of the in-memory database.
        std::unique_ptr<TQueryStatement> parsed(new TQueryStatement(&db.Database()));
        parsed->ParseStatement(text);
        const TDataQuery& q = *parsed->DataQuery();
        if (q.QueryType < stmtkind::CreateTable || q.QueryType > stmtkind::DropIndex ||
            q.QueryType == stmtkind::ExportTable || q.QueryType == stmtkind::ImportTable ||
            IsPathName(q.ResultTableName) || IsPathName(q.NewResultTableName))
            return false;
    } catch (const EEngineError&) {
        return false;
    } catch (const platform::Exception&) {
        return false;
    }
    db.Reset();
    bool ran = true;
    std::unique_ptr<TQueryStatement> statement(new TQueryStatement(&db.Database()));
    for (int round = 0; round < 2 && ran; ++round) {
        try {
            if (round == 0) statement->PrepareStatement(text);
            TDataCursor* result = nullptr;
            std::string plan;
            statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        } catch (const EEngineError&) {
            ran = false;
        } catch (const platform::Exception&) {
            ran = false;
        }
    }
    return ran;
}

}  // namespace korvel::fuzzing

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* db = new korvel::fuzzing::TDefinitionFuzzDatabase();  // lives for the whole run
    korvel::fuzzing::FuzzDefinitionStatement(*db, data, size);
    return 0;
}
#endif
