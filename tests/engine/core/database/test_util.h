#pragma once
// A folder of real tables opened through database objects, for the shared-table, transaction and
// backup tests: an engine with lowered lock retries, a session, and helpers that create tables,
// append records through the cache and read files back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/database/lock_test_util.h"
#include "tests/engine/core/tables/test_util.h"

namespace korvel::dbtest {

class DatabaseTest : public QuickLockTest {
protected:
    void SetUp() override {
        QuickLockTest::SetUp();
        session.SetLockRetries(2);
        session.SetLockWait(1);
        TDataTable::Install();
    }
    void TearDown() override { TDataDirectory::SetSharedTableFactory(nullptr); }

    std::unique_ptr<TDataDirectory> OpenDatabase(TDataSession& s) {
        return std::make_unique<TDataDirectory>(&s, "dados", dir.path, false);
    }
    TDataDirectory& Db() {
        if (!db) db = OpenDatabase(session);
        return *db;
    }

    // A table with INTEGER and VARCHAR fields, and a MEMO field when withBlobs.
    static void CreateTable(TDataDirectory& d, const std::string& name, bool withBlobs = true,
                            bool temporary = false, bool useTemporaryFlag = false) {
        std::vector<TFieldDefinition> fields = tftest::SampleFields();
        if (!withBlobs) fields.pop_back();
        TIndexDefinitions defs;
        defs[0] = AutoPrimaryIndexDefinition();
        defs[kTextIndexSlot] = tftest::TextIndexDefinition();
        ISharedTable* t = d.CreateDataTable(name, temporary, [&](ISharedTable& s) {
            static_cast<TDataTable&>(s).CreateTable(0, 1, 0, false, "", "Tabela " + name, 4096, 512, 0, fields, 0,
                                                    defs, useTemporaryFlag, false);
        });
        d.CloseDataTable(t, false, false, false, false);
    }
    static TDataTable& OpenTable(TDataDirectory& d, const std::string& name, bool exclusive = false) {
        return static_cast<TDataTable&>(*d.OpenDataTable(name, "", exclusive, false, false, false, false, true));
    }
    static void Close(TDataDirectory& d, TDataTable& t) { d.CloseDataTable(&t, false, false, false, false); }

    // Appends n records through the data file's cache, then lets the table flush (which only stamps
    // the headers inside a transaction).
    static void AppendRecords(TDataTable& t, int n, bool flush = true) {
        TDataFile& df = t.DataFile();
        for (int i = 0; i < n; ++i) {
            TBuffer* b = nullptr;
            ASSERT_TRUE(df.GetBuffer(nullptr, 0, df.IOBlocksUsed() + 1, false, 0, b));
            auto* r = static_cast<TRecord*>(b);
            r->SetID(df.GetNextRecordID());
            r->Buffer()[25] = 1;
            r->Buffer()[26] = static_cast<uint8_t>(i);
            r->SetIsDirty(true);
            df.IncRecordCount();
            df.PutBuffer(b);
        }
        if (flush) t.FlushBuffers(false, true, true, t.HasBlobs(), false);
    }

    std::string Path(const std::string& file) const { return dir.path + file; }
    std::vector<uint8_t> Bytes(const std::string& file) const { return tftest::ReadBytes(Path(file)); }
    // Every file of the folder and its bytes.
    std::map<std::string, std::vector<uint8_t>> Folder() const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            files[e.path().filename().string()] = tftest::ReadBytes(e.path().string());
        return files;
    }

    TDataSession session{scope.Handle()};
    std::unique_ptr<TDataDirectory> db;
};

}  // namespace korvel::dbtest
