#pragma once
// What the interchange fuzz targets share: an engine, a session and a database in a scratch folder
// with one table of every stored type, open exclusively, emptied between inputs.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/support/scratch.h"

namespace korvel::fuzzing {

class TInterchangeFuzzTable {
public:
    TInterchangeFuzzTable() {
        FScope.Handle()->SetLargeFileSupport(true);
        FScope.Handle()->Initialize("korvel.lck");
        TDataTable::Install();
        FSession = std::make_unique<TDataSession>(FScope.Handle());
        FDatabase = std::make_unique<TDataDirectory>(FSession.get(), "fuzz", FFolder.path, false);
        FCursor = new TDataCursor(*FDatabase);
        FCursor->SetTableName("fuzz");
        FCursor->SetExclusive(true);
        TIndexDefinitions indexes;
        indexes[1].IndexName = "ByName";
        indexes[1].KeyFields[0] = 2;
        FCursor->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, Fields(), 1, indexes,
                             true);
    }
    ~TInterchangeFuzzTable() {
        try {
            FCursor->CloseCursor();
        } catch (...) {
        }
        FDatabase.reset();
        FSession.reset();
        TDataDirectory::SetSharedTableFactory(nullptr);
    }
    TInterchangeFuzzTable(const TInterchangeFuzzTable&) = delete;
    TInterchangeFuzzTable& operator=(const TInterchangeFuzzTable&) = delete;

    TDataCursor& Cursor() { return *FCursor; }
    std::string File(const std::string& name) const { return FFolder.path + name; }
    // Keeps the table small between inputs.
    void Empty() {
        if (FCursor->TotalRecordCount() > 0) FCursor->EmptyTable();
    }

    static std::vector<TFieldDefinition> Fields() {
        const struct {
            const char* Name;
            uint8_t Type, SubType;
            uint16_t Length;
        } list[] = {{"ID", fldINTEGER, 0, 0},     {"Name", fldSTRING, 0, 20},  {"Amount", fldFLOAT, 0, 0},
                    {"Price", fldBCD, 0, 0},      {"Born", fldDATE, 0, 0},     {"At", fldTIME, 0, 0},
                    {"Stamp", fldTIMESTAMP, 0, 0}, {"Active", fldBOOLEAN, 0, 0}, {"Small", fldSMALLINT, 0, 0},
                    {"Count", fldWORD, 0, 0},     {"Big", fldLARGEINT, 0, 0},  {"Memo", fldBLOB, fldstMEMO, 0}};
        std::vector<TFieldDefinition> out;
        for (const auto& f : list) {
            TFieldDefinition d =
                testutil::Field(static_cast<uint16_t>(out.size() + 1), f.Name, f.Type, f.Length, f.SubType);
            if (f.Type == fldBCD) d.Decimals = 2;
            out.push_back(d);
        }
        return out;
    }

private:
    vermana_test::TempFolder FFolder;
    TEngineInstanceScope FScope;
    std::unique_ptr<TDataSession> FSession;
    std::unique_ptr<TDataDirectory> FDatabase;
    TDataCursor* FCursor = nullptr;  // owned by the database
};

// Fuzz bodies (stream_fuzz.cpp, import_fuzz.cpp): false when the input was refused with an engine error.
bool FuzzLoadStream(TInterchangeFuzzTable& table, const uint8_t* data, size_t size);
bool FuzzImportText(TInterchangeFuzzTable& table, const uint8_t* data, size_t size);

// Runs load, an import or a stream load into table, and empties the table again; whether the input
// was taken (not refused with an engine error).
template <class Fn>
bool LoadAndEmpty(TInterchangeFuzzTable& table, Fn load) {
    bool taken = true;
    try {
        load();
    } catch (const EEngineError&) {
        taken = false;
    }
    table.Empty();
    return taken;
}

}  // namespace korvel::fuzzing
