// Upgrade of version 2 and version 5 tables written byte by byte by the old-format writer: the new
// table verifies clean, keeps every value (BLOBs, auto-increment values, BCD values, deleted slots
// stay deleted), signs its BLOBs as the old version asks, keeps the old files under the upgrade
// extensions, and a failure at any step leaves the old table as it was.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/maintenance/old_tables.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

std::vector<TOldRow> OldRows() {
    return {{1, "Ana", "", 11, 1050, "r1"},
            {2, "Bruno", std::string(50, 'b'), 12, -725, "r2"},
            {3, "Carla", std::string(250, 'c'), 13, 0, "r3", true},
            {4, "Davi", std::string(400, 'd'), 14, 99999, "r4"},
            {5, "Eva", std::string(110, 'e'), 15, 1, "r5"},
            {6, "Ana", std::string(3, 'f'), 16, 4200, "r6"}};
}

class UpgradeTest : public MaintenanceTest {
protected:
    std::vector<std::string> Upgrade(const std::string& name) {
        std::vector<std::string> log;
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->SetLogCallback(&log, Collect);
        try {
            UpgradeTable(*c);
        } catch (...) {
            delete c;
            throw;
        }
        delete c;
        return log;
    }
    // Every live row: ID/Name/memo/Seq/Price in cents/the renamed field, and each record's BLOB
    // signature with its physical number.
    std::vector<std::string> Read(const std::string& name, std::map<int32_t, int32_t>* signatures = nullptr) {
        TDataCursor& c = Open(name);
        std::vector<std::string> rows;
        c.SetIndexPos(kPhysicalIndexPos);
        const int16_t reserved = static_cast<int16_t>(c.GetFieldDefinitionByName("_recordid") ? 6 : 0);
        EXPECT_EQ(reserved, 6) << "the reserved field name was changed";
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            PutRecordNo(r.data(), c.CurrentRecordNumber());
            int32_t id = 0, seq = 0, size = 0, got = 0;
            bool blank = true;
            c.GetField(1, r.data(), &id, blank);
            c.GetField(4, r.data(), &seq, blank);
            TBcd price;
            c.GetField(5, r.data(), &price, blank);
            std::string memo;
            c.GetField(3, r.data(), nullptr, blank);
            if (!blank) {
                c.OpenBlob(3, r.data(), kBlobOpenRead, false, false, size);
                memo.resize(static_cast<size_t>(size));
                c.GetBlob(3, r.data(), 0, memo.data(), size, got);
                c.FreeBlob(3, r.data());
                if (signatures) (*signatures)[c.CurrentRecordNumber()] = c.GetBlobSignature(3, r.data(), false);
            }
            rows.push_back(std::to_string(id) + "/" + NameOf(c, 2) + "/" + memo + "/" + std::to_string(seq) + "/" +
                           std::to_string(BcdToCurrency(price) / 100) + "/" + NameOf(c, 6));
        }
        CheckResult = testing::CheckTable(c);
        c.CloseCursor();
        delete &c;
        return rows;
    }
    static std::vector<std::string> Expected() {
        std::vector<std::string> rows;
        for (const TOldRow& r : OldRows())
            if (!r.Deleted)
                rows.push_back(std::to_string(r.ID) + "/" + r.Name + "/" + r.Memo + "/" + std::to_string(r.Seq) + "/" +
                               std::to_string(r.PriceCents) + "/" + r.Reserved);
        return rows;
    }
};

TEST_F(UpgradeTest, Versions2And5BecomeCurrentTablesThatVerifyClean) {
    for (uint8_t version : {uint8_t{2}, uint8_t{5}}) {
        SCOPED_TRACE(static_cast<int>(version));
        const std::string name = "old" + std::to_string(version);
        TOldTableWriter(version).Write(dir.path + name, OldRows());
        const auto oldFiles = Folder();
        const std::vector<std::string> log = Upgrade(name);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front().rfind("Upgrade of table " + name + " to version 4.00 started at ", 0), 0u);
        EXPECT_EQ(log.back().rfind("Upgrade of table " + name + " to version 4.00 completed at ", 0), 0u);
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Field name 'recordid' is a reserved field name and has been changed to '_recordid'"),
                  log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "6 records of " + name + " upgraded to latest table version 4.00"),
                  log.end());
        // The final repair's lines: every index rebuilt, the record count set.
        for (const std::string& line : {std::string("Indexes do not match record data and are invalid, starting to fix indexes"),
                                         std::string("Invalid total record count of 0, error fixed")})
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
        std::map<int32_t, int32_t> signatures;
        EXPECT_EQ(Read(name, &signatures), Expected());
        EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
        // Version 2 signs slot k of record n with (n - 1) * BLOB fields + k; version 5 keeps its own.
        for (const auto& [n, signature] : signatures) EXPECT_EQ(signature, n) << "record " << n;
        TDataCursor& c = Open(name);
        EXPECT_EQ(c.LastBlobSignature(), 6);
        EXPECT_EQ(c.LastRecordID(), 9);
        EXPECT_EQ(c.LastAutoIncID(), 16) << "raised to the highest auto-increment value by the repair";
        EXPECT_EQ(c.TotalRecordCount(), 5);
        EXPECT_EQ(c.IndexCount(), 1);
        EXPECT_EQ(c.VersionNum(), "4.00");
        if (version == 5) {
            // The full-text parameters are carried over.
            const TTextIndexParams expected = TOldTableWriter::TextParams();
            EXPECT_EQ(c.TextStopWords().Count(), static_cast<int>(expected.StopWords.size()));
            EXPECT_TRUE(c.TextStopWords().IndexOf("palavra599") >= 0);
            EXPECT_EQ(c.TextSpaceChars(), expected.SpaceChars);
            EXPECT_EQ(c.TextIncludeChars(), expected.IncludeChars);
        }
        c.CloseCursor();
        delete &c;
        TRun v = Verify(name);
        EXPECT_TRUE(v.Valid) << (v.Log.empty() ? "" : v.Log.front());
        // The old files are kept under the upgrade extensions.
        const auto files = Folder();
        EXPECT_EQ(files.at(name + ".dup"), oldFiles.at(name + ".dat"));
        EXPECT_EQ(files.at(name + ".iup"), oldFiles.at(name + ".idx"));
        EXPECT_EQ(files.at(name + ".bup"), oldFiles.at(name + ".blb"));
        // A current table is left alone.
        EXPECT_EQ(Upgrade(name),
                  std::vector<std::string>{name + " is already at the highest table version of 4.00, upgrade aborted"});
    }
}

// Two old rows with the same primary key: the final repair can keep only one. Without a data-loss
// callback the upgrade stops and the old table stays; with one, the later row goes.
TEST_F(UpgradeTest, ARowTheRepairWouldDropNeedsLeave) {
    std::vector<TOldRow> rows = OldRows();
    rows[4].ID = rows[3].ID;  // Eva takes Davi's ID (the record IDs stay apart)
    TOldTableWriter(2).Write(dir.path + "old", rows);
    Db();
    const auto files = Folder();
    EXPECT_EQ(dbtest::ErrorOf([&] { Upgrade("old"); }), KORVEL_KEYVIOL);
    EXPECT_EQ(Folder(), files) << "the old table is kept";
    std::vector<std::string> log;
    auto* c = new TDataCursor(Db());
    c->SetTableName("old");
    c->SetExclusive(true);
    c->SetLogCallback(&log, Collect);
    c->SetDataLostCallback(nullptr, AcceptLoss);
    UpgradeTable(*c);
    delete c;
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("error fixed but physical record deleted") != std::string::npos; }),
              log.end());
    EXPECT_EQ(Read("old").size(), Expected().size() - 1);
    EXPECT_TRUE(Verify("old").Valid);
}

// An old block size the current format rounds up (100 becomes 104): every value moves into a new
// chain of the new size and reads back whole.
TEST_F(UpgradeTest, BlobsOfAnOddBlockSizeMoveIntoNewChains) {
    for (uint8_t version : {uint8_t{2}, uint8_t{5}}) {
        SCOPED_TRACE(static_cast<int>(version));
        const std::string name = "odd" + std::to_string(version);
        TOldTableWriter(version, 100).Write(dir.path + name, OldRows());
        Upgrade(name);
        EXPECT_EQ(Read(name), Expected());
        EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
        TDataCursor& c = Open(name);
        EXPECT_EQ(c.BlobBlockSize(), 104);
        c.CloseCursor();
        delete &c;
        EXPECT_TRUE(Verify(name).Valid);
    }
}

TEST_F(UpgradeTest, FieldValueTextsTakeTheirCurrentForms) {
    platform::TFormatSettings local;
    local.DecimalSeparator = ',';
    local.ThousandSeparator = '.';
    local.ShortDateFormat = "dd/mm/yyyy";
    const struct {
        const char* Text;
        uint8_t Type;
        const char* Expected;
    } cases[] = {
        {"date", fldDATE, "CURRENT_DATE"},
        {"25/12/2020", fldDATE, "2020-12-25"},
        {"not a date", fldDATE, "not a date"},
        {"NOW", fldTIMESTAMP, "CURRENT_TIMESTAMP"},
        {"TIME", fldTIMESTAMP, "CURRENT_TIME"},
        {"DATE", fldTIMESTAMP, "CURRENT_DATE"},
        {"TIME", fldTIME, "CURRENT_TIME"},
        {"12,5", fldFLOAT, "12.5"},
        {"1234,56", fldBCD, "1234.56"},
        {"DATE", fldSTRING, "DATE"},
        {"", fldDATE, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UpgradeFieldValueText(c.Text, c.Type, local), c.Expected) << c.Text;
    EXPECT_THROW(UpgradeFieldValueText("doze", fldFLOAT, local), std::exception);
}

TEST_F(UpgradeTest, AFailureAtAnyStepLeavesTheOldTable) {
    TOldTableWriter(2).Write(dir.path + "old", OldRows());
    Db();  // the lock file exists from here on
    const auto files = Folder();
    const int k = FailEachFileOperation(2000, [&] { Upgrade("old"); }, [&](int failing) {
        EXPECT_EQ(Folder(), files) << "failing operation " << failing;
    });
    ASSERT_LT(k, 2000);
    EXPECT_GT(k, 10);
    EXPECT_EQ(Read("old"), Expected());
    EXPECT_TRUE(Verify("old").Valid);
}

// A closed table of an older format shows its header in the current layout, so that a caller can
// read its version before upgrading it.
TEST_F(UpgradeTest, AClosedOldTablePresentsItsHeaderAndVersion) {
    const struct {
        uint8_t Version;
        const char* Text;
    } cases[] = {{2, "1.04"}, {5, "3.00"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Text);
        const std::string name = "old" + std::to_string(k.Version);
        TOldTableWriter(k.Version).Write(dir.path + name, OldRows());
        std::unique_ptr<TDataCursor> c(new TDataCursor(Db()));
        c->SetTableName(name);
        EXPECT_EQ(c->VersionNum(), k.Text);
        TDataHeader h;
        std::string password;
        c->GetDataHeader(h, password);
        EXPECT_EQ(h.Common.VersionNum, k.Version);
        EXPECT_EQ(h.RecordCount, 0);
        EXPECT_EQ(h.IndexPageSize, 4096);
        EXPECT_EQ(h.FieldCount, 6);
        EXPECT_EQ(h.BlobFieldCount, 1);
        EXPECT_EQ(h.LastRecordID, 9);
        EXPECT_EQ(h.NextEndingRecord, 7);
        EXPECT_EQ(h.BlobBlockSize, 128);
        EXPECT_EQ(h.Description, "Tabela antiga");
        EXPECT_EQ(c->UserMajorVersion(), 3);
        EXPECT_FALSE(h.Encrypted);
        EXPECT_TRUE(password.empty());
    }
}

// The scrambling of encrypted old tables is not known: the table is shown as an encrypted one of
// its old version, and the upgrade refuses it, saying why, with nothing changed.
TEST_F(UpgradeTest, EncryptedOldTablesAreRefusedWithoutHarm) {
    TOldTableWriter(5).Write(dir.path + "old", OldRows());
    TTablePatcher::Write(dir.path + "old.dat", 86, {1});
    Db();
    const auto files = Folder();
    std::vector<std::string> log;
    std::unique_ptr<TDataCursor> c(new TDataCursor(Db()));
    c->SetTableName("old");
    c->SetExclusive(true);
    EXPECT_EQ(c->VersionNum(), "3.00");
    EXPECT_TRUE(c->Encrypted());
    c->SetLogCallback(&log, Collect);
    EXPECT_EQ(dbtest::ErrorOf([&] { UpgradeTable(*c); }), KORVEL_OLDVERSION);
    EXPECT_EQ(log, std::vector<std::string>{"old is an encrypted table of an older version and cannot be upgraded, "
                                            "upgrade aborted"});
    EXPECT_EQ(Folder(), files);
}

TEST_F(UpgradeTest, DamagedOldFilesAreRefusedWithoutHarm) {
    TOldTableWriter(2).Write(dir.path + "old", OldRows());
    TTablePatcher p(dir.path, "old");
    // A field count that runs the definitions past the file, then an offset outside the record.
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> damages = {{23, {0xFF, 0x7F}}, {127 + 88, {0xF0, 0x00}}};
    Db();
    for (const auto& [at, bytes] : damages) {
        TOldTableWriter(2).Write(dir.path + "old", OldRows());
        TTablePatcher::Write(p.Data(), at, bytes);
        const auto files = Folder();
        EXPECT_EQ(dbtest::ErrorOf([&] { Upgrade("old"); }), KORVEL_HEADERCORRUPT) << at;
        EXPECT_EQ(Folder(), files);
    }
}

}  // namespace
}  // namespace korvel::maintest
