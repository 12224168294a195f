// Table alteration through files on disk: a field added to a large table keeps every record and
// its ID, a rename touches only the definitions, an index made unique over duplicates asks the
// data-lost callback and, refused, leaves every file byte for byte, conversions that fail are
// reported by field, and bad key fields are refused before anything is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/files/write_journal.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/bitmap.h"
#include "platform/os/file.h"
#include "tests/engine/core/interchange/test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::restructuretest {
namespace {

using cursortest::F;
using cursortest::Index;
using dbtest::ErrorOf;
using interchangetest::InterchangeTest;
using interchangetest::TRow;

struct TLostReport {
    uint8_t Cause;
    std::string Context;
};
struct TLostAnswers {
    std::vector<TLostReport> Reports;
    bool Continue = true;
    bool StopAsking = false;
};

bool RecordLost(void* data, uint8_t cause, const std::string& context, bool& doContinue, bool& stopAsking) {
    auto* a = static_cast<TLostAnswers*>(data);
    a->Reports.push_back({cause, context});
    doContinue = a->Continue;
    stopAsking = a->StopAsking;
    return true;
}

class AlterTableTest : public InterchangeTest {
protected:
    // The table's present definitions as alteration parameters (every field continues itself).
    static TAlterTableParams Present(TDataCursor& open) {
        TAlterTableParams p;
        TDataHeader h;
        std::string password;
        open.GetDataHeader(h, password);
        p.LocaleID = h.LocaleID;
        p.UserMajorVersion = h.UserMajorVersion;
        p.UserMinorVersion = h.UserMinorVersion;
        p.Description = h.Description;
        p.IndexPageSize = h.IndexPageSize;
        p.BlobBlockSize = h.BlobBlockSize;
        for (int32_t pos = 1; pos <= open.PhysicalFieldCount(); ++pos)
            p.Fields.push_back(*open.GetPhysicalFieldDefinitionByPos(pos));
        p.NumberOfIndexes = open.IndexCount();
        for (uint8_t pos = 0; pos <= p.NumberOfIndexes; ++pos) p.Indexes[pos] = open.GetIndexDefinition(pos);
        p.Indexes[kTextIndexSlot] = open.GetIndexDefinition(kTextIndexSlot);
        return p;
    }
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
            if (e.path().extension() == ".lck") continue;
            // The journal kept open, emptied, between commits is nothing of the tables.
            if (e.path().filename() == "korvel.jnl" && !TWriteJournal::DeadJournalLeft(dir.path)) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            out[e.path().filename()] = s.str();
        }
        return out;
    }
    // Record ID and the value of a field, in physical order.
    static std::vector<std::pair<int32_t, std::string>> IdsAndValues(TDataCursor& c, const std::string& field) {
        std::vector<std::pair<int32_t, std::string>> out;
        std::vector<uint8_t> r(c.RecordSize());
        c.SetIndexPos(kPhysicalIndexPos);
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0)
            out.emplace_back(GetRecordID(r.data()), GetText(c, r.data(), c.CurrentRecordNumber(), field));
        return out;
    }
    static void Check(TDataCursor& c) {
        testing::TTableCheck k = testing::CheckTable(c);
        EXPECT_TRUE(k.Ok()) << k.Report();
    }
};

bool DieWhileCopying(void*, uint16_t percentDone) {
    if (percentDone > 0) raise(SIGKILL);
    return true;
}

// An alteration killed while it copies the records, or while it rebuilds the indexes of an
// index-only change, leaves its work table beside the table: it is never listed, and the next
// opener that has the database to itself removes it, the table as it was. Tables a user named with
// digits alone ("2024", "202401") are listed and kept as they are.
TEST_F(AlterTableTest, AKilledAlterationsTableIsNeverListedAndTheOnlyOpenerRemovesItButNotAUsersNumberedTable) {
    TDataCursor& c = Create("contas", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)});
    for (int32_t i = 1; i <= 2000; ++i) AddRow(c, {{"ID", std::to_string(i)}, {"Nome", "n" + std::to_string(i)}});
    const TAlterTableParams present = Present(c);
    c.CloseCursor();
    for (const char* year : {"2024", "202401"}) {
        TDataCursor& y = Create(year, {F(1, "Mes", fldINTEGER)});
        AddRow(y, {{"Mes", "1"}});
        y.CloseCursor();
    }
    const auto before = Files();
    TAlterTableParams addField = present;
    addField.Fields.push_back(F(3, "Extra", fldSTRING, 8));
    TAlterTableParams addIndex = present;
    addIndex.NumberOfIndexes = 1;
    addIndex.Indexes[1] = Index("ByNome", {2});
    for (const TAlterTableParams& p : {addField, addIndex}) {
        SCOPED_TRACE(p.Fields.size() == 3 ? "rewrite" : "index rebuild");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TDataCursor& a = Closed("contas");
            a.SetProgressCallback(nullptr, DieWhileCopying);
            try {
                AlterTable(a, p);
            } catch (...) {
            }
            _exit(3);  // not killed: the test fails below
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the alteration ran to its end";
        auto leftovers = [&] {
            std::set<std::string> names;
            for (const auto& [name, bytes] : Files())
                if (!before.count(name)) names.insert(name);
            return names;
        };
        ASSERT_FALSE(leftovers().empty()) << "the killed alteration left no table";
        for (const std::string& name : leftovers()) EXPECT_EQ(name.rfind("_work", 0), 0u) << name;
        std::vector<std::string> names;
        Db().ListTableNames(names, false);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"2024", "202401", "contas"}));
        // Another opener while this one holds the database leaves it alone.
        delete OpenDatabase(session).release();
        EXPECT_FALSE(leftovers().empty());
        db.reset();
        Db();
        EXPECT_EQ(leftovers(), std::set<std::string>{});
        EXPECT_EQ(Files(), before);
        Db().ListTableNames(names, false);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"2024", "202401", "contas"}));
        EXPECT_EQ(Walk(Open("2024")).size(), 1u);
    }
}

// A change of the indexes or of the full-text parameters alone rebuilds the indexes: every record
// keeps its slot and its ID (deleted slots stay free), the data file's records and definitions
// stay byte for byte, and only the old index file is kept as the backup. A full-text index is
// rebuilt under its new parameters: a word made a stop word is found no more.
TEST_F(AlterTableTest, AnIndexOnlyChangeKeepsTheRecordsWhereTheyAre) {
    struct Case {
        const char* what;
        std::function<void(TAlterTableParams&)> change;
        const char* walkedIndex;  // an index of the new table, walked in full
        const char* stopWord = nullptr;  // the table has a full-text index on Nome; the change stops this word
    } cases[] = {
        {"secondary index added",
         [](TAlterTableParams& p) {
             p.NumberOfIndexes = 2;
             p.Indexes[2] = Index("ByCodigo", {3});
         },
         "ByCodigo"},
        {"secondary index dropped", [](TAlterTableParams& p) { p.NumberOfIndexes = 0; }, ""},
        {"index made unique", [](TAlterTableParams& p) { p.Indexes[1].KeyUnique = true; }, "ByNome"},
        {"full-text stop words", [](TAlterTableParams& p) { p.TextIndexStopWords = std::vector<std::string>{"n7"}; },
         "ByNome", "n7"},
    };
    // The slots whose Nome holds the word, through the full-text index.
    auto found = [](TDataCursor& c, const std::string& word) {
        TDataBitmap slots;
        EXPECT_TRUE(c.TextSearchBitmap(2, word, slots));
        std::vector<int32_t> out;
        for (int32_t n = 0; slots.NextBitSet(n);) out.push_back(n);
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string name = "idx" + std::to_string(&k - cases);
        TIndexDefinition text;
        if (k.stopWord) text.KeyFields[0] = 2;
        TDataCursor& c = Create(name, {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Codigo", fldINTEGER)},
                                {Index("ByNome", {2})}, Index("", {1}, true), text);
        for (int32_t i = 1; i <= 300; ++i)
            AddRow(c, {{"ID", std::to_string(i)}, {"Nome", "n" + std::to_string(i)}, {"Codigo", std::to_string(1000 - i)}});
        // Deleted slots: a rewrite would close them up and renumber the records after them.
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_TRUE(c.GoFirstRecord());
            std::vector<uint8_t> d(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            c.DeleteRecord(d.data());
        }
        const auto ids = IdsAndValues(c, "ID");
        std::vector<int32_t> stopped, kept;
        if (k.stopWord) {
            stopped = found(c, k.stopWord);
            kept = found(c, "n8");
            ASSERT_EQ(stopped.size(), 1u);
            ASSERT_EQ(kept.size(), 1u);
        }
        TAlterTableParams p = Present(c);
        c.CloseCursor();
        k.change(p);
        const auto filesBefore = Files();
        EXPECT_EQ(AlterTable(Closed(name), p), TAlterKind::IndexesRebuilt);
        const auto files = Files();
        EXPECT_EQ(files.at(name + ".dat").substr(512), filesBefore.at(name + ".dat").substr(512));
        EXPECT_EQ(files.at(name + ".ibk"), filesBefore.at(name + ".idx"));
        EXPECT_EQ(files.size(), filesBefore.size() + 1) << "the old index file is the only backup";
        TDataCursor& after = Open(name);
        EXPECT_EQ(after.PhysicalRecordsUsed(), 300);
        EXPECT_EQ(IdsAndValues(after, "ID"), ids);
        EXPECT_EQ(after.IndexCount(), p.NumberOfIndexes);
        if (*k.walkedIndex) {
            after.SetIndexName(k.walkedIndex);
            EXPECT_EQ(Walk(after).size(), 295u);
        }
        if (k.stopWord) {
            EXPECT_EQ(after.TextStopWords().Strings(), std::vector<std::string>{k.stopWord});
            EXPECT_EQ(found(after, k.stopWord), std::vector<int32_t>{});
            EXPECT_EQ(found(after, "n8"), kept);
        }
        Check(after);
        after.CloseCursor();
    }
}

TEST_F(AlterTableTest, AddingAFieldToALargeTableKeepsEveryRecordAndItsID) {
    constexpr int32_t kRecords = 100000;
    TDataCursor& c = Create("grande", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)},
                            {Index("ByNome", {2})}, Index("", {1}, true));
    std::vector<uint8_t> r(c.RecordSize());
    for (int32_t i = 1; i <= kRecords; ++i) {
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &i);
        c.PutField(2, r.data(), ("N" + std::to_string(i % 977)).c_str());
        c.AppendRecord(r.data());
    }
    // A few deleted slots, so that record IDs and positions differ.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.GoFirstRecord());
        std::vector<uint8_t> d(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
        c.DeleteRecord(d.data());
    }
    const auto before = IdsAndValues(c, "ID");
    EXPECT_EQ(c.PhysicalRecordsUsed(), kRecords);  // the deleted slots stay until the rewrite
    EXPECT_GT(c.PhysicalPagesUsed(), 100);
    EXPECT_FALSE(c.Encrypted());
    EXPECT_GT(c.LastUpdated(), 45000.0);  // a date after 2023
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    TFieldDefinition extra = F(3, "Extra", fldSTRING, 8);
    extra.Default = "novo";
    p.Fields.push_back(extra);
    TDataCursor& a = Closed("grande");
    EXPECT_EQ(AlterTable(a, p), TAlterKind::Rewrite);

    TDataCursor& after = Open("grande");
    EXPECT_EQ(after.TotalRecordCount(), kRecords - 3);
    EXPECT_EQ(after.PhysicalRecordsUsed(), kRecords - 3);
    EXPECT_EQ(IdsAndValues(after, "ID"), before);
    for (const auto& [id, text] : IdsAndValues(after, "Extra")) ASSERT_EQ(text, "novo") << id;
    Check(after);
    // The old files stay as backups.
    const auto files = Files();
    EXPECT_EQ(files.count("grande.dat"), 1u);
    EXPECT_GE(files.size(), 4u);
}

TEST_F(AlterTableTest, ARenameRewritesOnlyTheDefinitions) {
    TDataCursor& c = Create("nomes", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Obs", fldBLOB, 0, fldstMEMO)},
                            {Index("ByNome", {2})});
    for (int32_t i = 1; i <= 50; ++i) AddRow(c, {{"ID", std::to_string(i)}, {"Nome", "n" + std::to_string(i)}, {"Obs", "memo"}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    const auto filesBefore = Files();
    p.Fields[1].FieldName = "NomeCompleto";
    p.Fields[1].Description = "Nome do fornecedor";
    p.Indexes[1].IndexName = "PorNome";
    p.Description = "Fornecedores";
    TDataCursor& a = Closed("nomes");
    EXPECT_EQ(AlterTable(a, p), TAlterKind::DefinitionsOnly);

    const auto filesAfter = Files();
    ASSERT_EQ(filesAfter.size(), filesBefore.size());
    const size_t definitionsEnd = 512 + 3 * 768;
    const std::string& dataBefore = filesBefore.at("nomes.dat");
    const std::string& dataAfter = filesAfter.at("nomes.dat");
    ASSERT_EQ(dataAfter.size(), dataBefore.size());
    EXPECT_EQ(dataAfter.substr(definitionsEnd), dataBefore.substr(definitionsEnd));
    EXPECT_NE(dataAfter.substr(0, definitionsEnd), dataBefore.substr(0, definitionsEnd));

    TDataCursor& after = Open("nomes");
    EXPECT_EQ(after.GetFieldDefinitionByPos(2)->FieldName, "NomeCompleto");
    EXPECT_EQ(after.Description(), "Fornecedores");
    after.SetIndexName("PorNome");
    EXPECT_EQ(Walk(after).size(), 50u);
    Check(after);
}

TEST_F(AlterTableTest, AUniqueIndexOverDuplicatesAsksPerDuplicateAndRefusedKeepsTheTable) {
    TDataCursor& c = Create("dup", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)}, {Index("ByNome", {2})});
    const char* names[] = {"a", "b", "a", "c", "b", "a", "d"};
    int32_t id = 0;
    for (const char* n : names) AddRow(c, {{"ID", std::to_string(++id)}, {"Nome", n}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Indexes[1].KeyUnique = true;
    const auto filesBefore = Files();

    // Without a callback: stopped, nothing changed.
    EXPECT_EQ(AlterTable(Closed("dup"), p), TAlterKind::Stopped);
    EXPECT_EQ(Files(), filesBefore);

    // Refused at the first duplicate.
    TLostAnswers refuse;
    refuse.Continue = false;
    TDataCursor& r = Closed("dup");
    r.SetDataLostCallback(&refuse, RecordLost);
    EXPECT_EQ(AlterTable(r, p), TAlterKind::Stopped);
    ASSERT_EQ(refuse.Reports.size(), 1u);
    EXPECT_EQ(refuse.Reports[0].Cause, dlKeyViolation);
    EXPECT_EQ(refuse.Reports[0].Context, "ByNome");
    EXPECT_EQ(Files(), filesBefore);

    // Accepted: asked once per duplicate, the duplicates are left out.
    TLostAnswers accept;
    TDataCursor& k = Closed("dup");
    k.SetDataLostCallback(&accept, RecordLost);
    p.SuppressBackups = true;
    EXPECT_EQ(AlterTable(k, p), TAlterKind::IndexesRebuilt);
    ASSERT_EQ(accept.Reports.size(), 3u);
    for (const TLostReport& l : accept.Reports) {
        EXPECT_EQ(l.Cause, dlKeyViolation);
        EXPECT_EQ(l.Context, "ByNome");
    }
    TDataCursor& after = Open("dup");
    EXPECT_EQ(IdsAndValues(after, "Nome"),
              (std::vector<std::pair<int32_t, std::string>>{{1, "a"}, {2, "b"}, {4, "c"}, {7, "d"}}));
    EXPECT_TRUE(after.GetIndexDefinition(1).KeyUnique);
    Check(after);
    EXPECT_EQ(Files().size(), filesBefore.size());  // no backups, no leftovers
}

TEST_F(AlterTableTest, FailedConversionsAreReportedByFieldAndLeaveTheDefault) {
    TDataCursor& c = Create("conv", {F(1, "ID", fldINTEGER), F(2, "Codigo", fldSTRING, 10), F(3, "Obs", fldBLOB, 0, fldstMEMO),
                                     F(4, "Velho", fldINTEGER)});
    const std::string memo(1000, 'm');
    AddRow(c, {{"ID", "1"}, {"Codigo", "42"}, {"Obs", memo}, {"Velho", "5"}});
    AddRow(c, {{"ID", "2"}, {"Codigo", "x1"}, {"Velho", "6"}});
    AddRow(c, {{"ID", "3"}, {"Codigo", "70000"}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Fields[1].DataType = fldSMALLINT;  // text to a small integer: "x1" does not read, 70000 does not fit
    p.Fields[1].Length = 0;
    p.Fields[2].DataType = fldSTRING;    // memo to a string keeps its first 512 bytes, reported as lost
    p.Fields[2].SubType = 0;
    p.Fields[2].Length = 512;
    p.Fields.pop_back();                 // Velho is dropped

    // Without a callback a failed conversion stops; a dropped field alone would not.
    EXPECT_EQ(AlterTable(Closed("conv"), p), TAlterKind::Stopped);

    TLostAnswers answers;
    TDataCursor& a = Closed("conv");
    a.SetDataLostCallback(&answers, RecordLost);
    EXPECT_EQ(AlterTable(a, p), TAlterKind::Rewrite);
    std::vector<std::pair<uint8_t, std::string>> reports;
    for (const TLostReport& r : answers.Reports) reports.emplace_back(r.Cause, r.Context);
    EXPECT_EQ(reports, (std::vector<std::pair<uint8_t, std::string>>{{dlFieldConversion, "Obs"},
                                                                    {dlFieldDeletion, "Velho"},
                                                                    {dlFieldConversion, "Codigo"},
                                                                    {dlFieldDeletion, "Velho"},
                                                                    {dlFieldConversion, "Codigo"},
                                                                    {dlFieldDeletion, "Velho"}}));
    TDataCursor& after = Open("conv");
    const std::vector<TRow> rows = Rows(after);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (TRow{{"ID", "1"}, {"Codigo", "42"}, {"Obs", memo.substr(0, 512)}}));
    EXPECT_EQ(rows[1].at("Codigo"), "<null>");
    EXPECT_EQ(rows[2].at("Codigo"), "<null>");
    Check(after);

    // Dropping a field alone goes on without a callback.
    TAlterTableParams q = Present(after);
    after.CloseCursor();
    q.Fields.pop_back();
    EXPECT_EQ(AlterTable(Closed("conv"), q), TAlterKind::Rewrite);
    EXPECT_EQ(Open("conv").FieldCount(), 2);
}

// A value that the new type or size changes (cut, rounded) is lost data: without a callback the
// alteration stops and leaves every file as it was; with one each change is reported with its
// field, and going on stores the changed value.
TEST_F(AlterTableTest, ValuesTheNewDefinitionChangesAreReportedAsLost) {
    struct TCase {
        uint8_t OldType;
        uint16_t OldLength;
        std::string Value;
        uint8_t NewType;
        uint16_t NewLength;
        std::string Stored;  // after going on
    } cases[] = {
        {fldSMALLINT, 0, "32767", fldSTRING, 3, "327"},
        {fldSTRING, 20, "abcdefgh", fldSTRING, 5, "abcde"},
        {fldFLOAT, 0, "2.5", fldINTEGER, 0, ""},
        {fldTIMESTAMP, 0, "2023-03-21 10:30:00", fldDATE, 0, "2023-03-21"},
    };
    int n = 0;
    for (const TCase& k : cases) {
        const std::string name = "valor" + std::to_string(++n);
        TDataCursor& c = Create(name, {F(1, "ID", fldINTEGER), F(2, "V", k.OldType, k.OldLength)});
        AddRow(c, {{"ID", "1"}, {"V", k.Value}});
        AddRow(c, {{"ID", "2"}});  // a blank value changes nothing
        TAlterTableParams p = Present(c);
        c.CloseCursor();
        p.Fields[1].DataType = k.NewType;
        p.Fields[1].Length = k.NewLength;
        const auto before = Files();
        EXPECT_EQ(AlterTable(Closed(name), p), TAlterKind::Stopped) << name;
        EXPECT_TRUE(Files() == before) << name;

        TLostAnswers answers;
        TDataCursor& a = Closed(name);
        a.SetDataLostCallback(&answers, RecordLost);
        EXPECT_EQ(AlterTable(a, p), TAlterKind::Rewrite) << name;
        ASSERT_EQ(answers.Reports.size(), 1u) << name;
        EXPECT_EQ(answers.Reports[0].Cause, dlFieldConversion);
        EXPECT_EQ(answers.Reports[0].Context, "V");
        TDataCursor& after = Open(name);
        const std::vector<TRow> rows = Rows(after);
        ASSERT_EQ(rows.size(), 2u);
        if (!k.Stored.empty()) {
            EXPECT_EQ(rows[0].at("V"), k.Stored) << name;
        }
        EXPECT_EQ(rows[1].at("V"), "<null>") << name;
        after.CloseCursor();
    }
    // Values the new types hold exactly are no loss: no callback is needed.
    TFieldDefinition money = F(6, "B", fldBCD);
    money.Decimals = 2;
    TDataCursor& c = Create("exato", {F(1, "ID", fldINTEGER), F(2, "V", fldSMALLINT), F(3, "T", fldSTRING, 10),
                                      F(4, "D", fldDATE), F(5, "R", fldFLOAT), money});
    AddRow(c, {{"ID", "1"}, {"V", "327"}, {"T", "abc"}, {"D", "2023-03-21"}, {"R", "2.5"}, {"B", "12.34"}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Fields[0].DataType = fldLARGEINT;
    p.Fields[1].DataType = fldSTRING;
    p.Fields[1].Length = 3;
    p.Fields[2].Length = 3;
    p.Fields[3].DataType = fldTIMESTAMP;
    p.Fields[4].DataType = fldBCD;
    p.Fields[4].Decimals = 2;
    p.Fields[5].Decimals = 4;
    EXPECT_EQ(AlterTable(Closed("exato"), p), TAlterKind::Rewrite);
    EXPECT_EQ(Only(Rows(Open("exato")), {"ID", "V", "T", "R", "B"})[0],
              (TRow{{"ID", "1"}, {"V", "327"}, {"T", "abc"}, {"R", "2.50"}, {"B", "12.3400"}}));
}

TEST_F(AlterTableTest, ValuesANewConstraintRefusesAreReportedAsValidityFailures) {
    TDataCursor& c = Create("regra", {F(1, "ID", fldINTEGER), F(2, "Valor", fldINTEGER)});
    for (int32_t i = 1; i <= 4; ++i) AddRow(c, {{"ID", std::to_string(i)}, {"Valor", std::to_string(i * 10)}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    const auto filesBefore = Files();
    p.Fields[1].Maximum = "25";  // 30 and 40 are refused
    EXPECT_EQ(AlterTable(Closed("regra"), p), TAlterKind::Stopped);
    EXPECT_EQ(Files(), filesBefore);

    TLostAnswers answers;
    answers.StopAsking = false;
    TDataCursor& a = Closed("regra");
    a.SetDataLostCallback(&answers, RecordLost);
    EXPECT_EQ(AlterTable(a, p), TAlterKind::Rewrite);
    ASSERT_EQ(answers.Reports.size(), 2u);
    for (const TLostReport& r : answers.Reports) {
        EXPECT_EQ(r.Cause, dlValidityCheckFail);
        EXPECT_EQ(r.Context, "Valor");
    }
    TDataCursor& after = Open("regra");
    EXPECT_EQ(IdsAndValues(after, "Valor"), (std::vector<std::pair<int32_t, std::string>>{{1, "10"}, {2, "20"}}));
    Check(after);
}

TEST_F(AlterTableTest, AKeyFieldNamingNoFieldIsRefusedBeforeAnythingIsWritten) {
    TDataCursor& c = Create("chave", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)});
    AddRow(c, {{"ID", "1"}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    const auto filesBefore = Files();
    p.NumberOfIndexes = 1;
    p.Indexes[1] = Index("ByNada", {9});
    EXPECT_EQ(ErrorOf([&] { AlterTable(Closed("chave"), p); }), KORVEL_OUTOFRANGE);
    EXPECT_EQ(Files(), filesBefore);
    // The cursor must be closed and exclusive.
    TDataCursor& open = Open("chave");
    EXPECT_EQ(ErrorOf([&] { AlterTable(open, p); }), KORVEL_TABLEOPEN);
    open.CloseCursor();
    TDataCursor& shared = Closed("chave");
    shared.SetExclusive(false);
    EXPECT_EQ(ErrorOf([&] { AlterTable(shared, p); }), KORVEL_NEEDEXCLACCESS);
}

TEST_F(AlterTableTest, AnEmptyTableIsRewrittenToo) {
    TDataCursor& c = Create("vazia", {F(1, "ID", fldINTEGER)});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Fields.push_back(F(2, "Nome", fldSTRING, 10));
    p.NumberOfIndexes = 1;
    p.Indexes[1] = Index("ByNome", {2});
    EXPECT_EQ(AlterTable(Closed("vazia"), p), TAlterKind::Rewrite);
    TDataCursor& after = Open("vazia");
    EXPECT_EQ(after.FieldCount(), 2);
    EXPECT_EQ(after.IndexCount(), 1);
    AddRow(after, {{"ID", "1"}, {"Nome", "a"}});
    Check(after);
}

TEST_F(AlterTableTest, FieldsMoveAndRetypeWithTheirIndexes) {
    TDataCursor& c = Create("mover", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 10), F(3, "Valor", fldINTEGER)},
                            {Index("ByValor", {3}), Index("ByNome", {2})});
    for (int32_t i = 1; i <= 20; ++i)
        AddRow(c, {{"ID", std::to_string(i)}, {"Nome", "n" + std::to_string(20 - i)}, {"Valor", std::to_string(i * 10)}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    // Valor first and as a large integer, Nome wider, ID last; the indexes follow their fields.
    std::swap(p.Fields[0], p.Fields[2]);
    p.Fields[0].DataType = fldLARGEINT;
    p.Fields[1].Length = 30;
    p.LastAutoIncID = 500;
    EXPECT_EQ(AlterTable(Closed("mover"), p), TAlterKind::Rewrite);
    TDataCursor& after = Open("mover");
    EXPECT_EQ(after.GetFieldDefinitionByPos(1)->FieldName, "Valor");
    EXPECT_EQ(after.GetFieldDefinitionByPos(3)->FieldName, "ID");
    EXPECT_EQ(after.LastAutoIncID(), 500);
    after.SetIndexName("ByNome");
    std::vector<std::string> order;
    for (const TRow& r : Rows(after)) order.push_back(r.at("ID"));
    EXPECT_EQ(order.front(), "20");
    EXPECT_EQ(order.back(), "11");  // "n9" sorts last
    Check(after);
}

TEST_F(AlterTableTest, EncryptingATableUsesItsPasswordForTheAlterationOnly) {
    TDataCursor& c = Create("cifra", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)});
    for (int32_t i = 1; i <= 10; ++i) AddRow(c, {{"ID", std::to_string(i)}, {"Nome", "segredo " + std::to_string(i)}});
    const std::vector<TRow> rows = Rows(c);
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Encrypted = true;
    p.Password = "chave forte";
    const size_t passwords = session.PasswordCount();
    EXPECT_EQ(AlterTable(Closed("cifra"), p), TAlterKind::Rewrite);
    EXPECT_EQ(session.PasswordCount(), passwords);
    EXPECT_EQ(Files().at("cifra.dat").find("segredo"), std::string::npos);
    TDataCursor& closed = Closed("cifra");
    EXPECT_TRUE(closed.Encrypted());
    EXPECT_EQ(closed.Password(), "");
    session.AddPassword("chave forte");
    EXPECT_EQ(closed.Password(), "chave forte");
    TDataCursor& after = Open("cifra");
    EXPECT_TRUE(after.Encrypted());
    EXPECT_EQ(after.PhysicalRecordsUsed(), 10);
    EXPECT_EQ(Rows(after), rows);
    Check(after);
    after.CloseCursor();
    // An index added to the encrypted table is built over its records as they are, still enciphered.
    p.NumberOfIndexes = 1;
    p.Indexes[1] = Index("ByNome", {2});
    EXPECT_EQ(AlterTable(Closed("cifra"), p), TAlterKind::IndexesRebuilt);
    EXPECT_EQ(Files().at("cifra.dat").find("segredo"), std::string::npos);
    TDataCursor& indexed = Open("cifra");
    EXPECT_EQ(Rows(indexed), rows);
    indexed.SetIndexName("ByNome");
    EXPECT_EQ(Walk(indexed).size(), 10u);
    Check(indexed);
}

TEST_F(AlterTableTest, AnInMemoryTableIsRewrittenInMemory) {
    TDataDirectory memory(&session, "Memory", "", true);
    auto* c = new TDataCursor(memory);
    c->SetTableName("mem");
    c->SetExclusive(true);
    TIndexDefinitions defs;
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false,
                   {F(1, "ID", fldINTEGER), F(2, "Obs", fldBLOB, 0, fldstMEMO)}, 0, defs, true);
    for (int32_t i = 1; i <= 30; ++i) AddRow(*c, {{"ID", std::to_string(i)}, {"Obs", std::string(100 + i, 'x')}});
    const std::vector<TRow> rows = Rows(*c);
    ASSERT_EQ(rows.size(), 30u);
    TAlterTableParams p = Present(*c);
    c->CloseCursor();
    p.Fields.push_back(F(3, "Novo", fldSTRING, 4));
    auto* a = new TDataCursor(memory);
    a->SetTableName("mem");
    a->SetExclusive(true);
    EXPECT_EQ(AlterTable(*a, p), TAlterKind::Rewrite);
    auto* after = new TDataCursor(memory);
    after->SetTableName("mem");
    after->OpenCursor();
    EXPECT_EQ(Only(Rows(*after), {"ID", "Obs"}), rows);
    EXPECT_EQ(after->FieldCount(), 3);
    Check(*after);
    after->CloseCursor();
    // An index added: rebuilt over the records in memory too.
    p.NumberOfIndexes = 1;
    p.Indexes[1] = Index("ByID", {1});
    EXPECT_EQ(AlterTable(*a, p), TAlterKind::IndexesRebuilt);
    after->OpenCursor();
    EXPECT_EQ(Only(Rows(*after), {"ID", "Obs"}), rows);
    EXPECT_EQ(after->IndexCount(), 1);
    Check(*after);
    after->CloseCursor();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path) || Files().empty());  // nothing reached the disk
}

// Fails the n-th physical file operation (counting from 1); 0 fails nothing.
int gFailAt = 0;
int gSeen = 0;
bool FailNth(TFileOperation, const std::string&) { return ++gSeen == gFailAt; }

TEST_F(AlterTableTest, AFailureAtAnyFileOperationLeavesTheOldTableWhole) {
    TDataCursor& c = Create("falha", {F(1, "ID", fldINTEGER), F(2, "Obs", fldBLOB, 0, fldstMEMO)}, {Index("ByID", {1})});
    for (int32_t i = 1; i <= 20; ++i) AddRow(c, {{"ID", std::to_string(i)}, {"Obs", std::string(300 + i, 'o')}});
    const TAlterTableParams present = Present(c);
    c.CloseCursor();
    // A rewrite (a field added), then an index rebuild (the index made unique).
    TAlterTableParams addField = present;
    addField.Fields.push_back(F(3, "Novo", fldINTEGER));
    addField.SuppressBackups = true;
    TAlterTableParams unique = addField;
    unique.Indexes[1].KeyUnique = true;
    for (const TAlterTableParams& p : {addField, unique}) {
        SCOPED_TRACE(p.Indexes[1].KeyUnique ? "index rebuild" : "rewrite");
        const auto filesBefore = Files();
        bool succeeded = false;
        int failures = 0;
        for (int n = 1; n <= 400 && !succeeded; ++n) {
            gSeen = 0;
            gFailAt = n;
            SetFileFaultHook(FailNth);
            TDataCursor& a = Closed("falha");
            int code = 0;
            std::string text;
            try {
                AlterTable(a, p);
            } catch (const EEngineError& e) {
                code = e.ErrorCode;
                text = e.what();
            }
            SetFileFaultHook(nullptr);
            if (code == 0) {
                succeeded = true;
                break;
            }
            ++failures;
            // Every operation fails as on a full disk: the message says so, naming the table.
            EXPECT_EQ(text.find("_work"), std::string::npos) << "operation " << n << ": " << text;
            if (code == 9218)
                EXPECT_NE(text.find("'falha' - disk full"), std::string::npos) << "operation " << n << ": " << text;
            ASSERT_EQ(Files(), filesBefore) << "failure at operation " << n << ", error " << code;
        }
        ASSERT_TRUE(succeeded);
        EXPECT_GT(failures, 10);  // creating, writing, syncing and swapping the files were each failed
        TDataCursor& after = Open("falha");
        EXPECT_EQ(after.FieldCount(), 3);
        EXPECT_EQ(after.TotalRecordCount(), 20);
        EXPECT_EQ(after.GetIndexDefinition(1).KeyUnique, p.Indexes[1].KeyUnique);
        Check(after);
        after.CloseCursor();
    }
}

// Another process altering a table of the same folder can choose the same free work name first:
// the alteration whose exclusive create finds the other's file takes the next name and leaves that
// file alone.
std::string gTakenWorkName;
platform::File gOtherHold;  // the other process's hold of its new file
bool TakeTheWorkNameFirst(TFileOperation operation, const std::string& fileName) {
    const std::string name = std::filesystem::path(fileName).filename().string();
    if (operation == TFileOperation::Create && gTakenWorkName.empty() && name.rfind("_work", 0) == 0 &&
        name.find(".dat") != std::string::npos) {
        gTakenWorkName = fileName;
        std::ofstream(fileName) << "another process's work table";
        gOtherHold.Open(fileName, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
    }
    return false;
}

TEST_F(AlterTableTest, AWorkNameTakenMeanwhileGivesWayToTheNextName) {
    TDataCursor& c = Create("nomes", {F(1, "ID", fldINTEGER)}, {Index("ByID", {1})});
    for (int32_t i = 1; i <= 5; ++i) AddRow(c, {{"ID", std::to_string(i)}});
    TAlterTableParams p = Present(c);
    c.CloseCursor();
    p.Fields.push_back(F(2, "Novo", fldINTEGER));
    p.SuppressBackups = true;
    gTakenWorkName.clear();
    SetFileFaultHook(TakeTheWorkNameFirst);
    TDataCursor& a = Closed("nomes");
    TAlterKind kind = TAlterKind::Stopped;
    try {
        kind = AlterTable(a, p);
    } catch (...) {
        SetFileFaultHook(nullptr);
        gOtherHold.Close();
        throw;
    }
    SetFileFaultHook(nullptr);
    ASSERT_FALSE(gTakenWorkName.empty());
    ASSERT_TRUE(gOtherHold.IsOpen());
    gOtherHold.Close();
    EXPECT_EQ(kind, TAlterKind::Rewrite);
    TDataCursor& after = Open("nomes");
    EXPECT_EQ(after.FieldCount(), 2);
    EXPECT_EQ(after.TotalRecordCount(), 5);
    Check(after);
    after.CloseCursor();
    std::ifstream in(gTakenWorkName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another process's work table");
}

}  // namespace
}  // namespace korvel::restructuretest
