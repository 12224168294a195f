// Tables and indexes through the cursor: creation, renaming and deletion with their files, header
// information of a closed table, and index builds and deletions over existing records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "tests/engine/core/cursor/test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;

class TablesTest : public CursorTest {
protected:
    TDataCursor& Create(const std::string& name, std::vector<TIndexDefinition> secondary = {},
                        TIndexDefinition primary = {}, bool leaveOpen = true, bool overwrite = false,
                        bool temporary = false) {
        TIndexDefinitions defs;
        defs[0] = primary;
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->SetTemporary(temporary);
        c->CreateTable(0, 2, 7, false, "", "Fornecedores", 4096, 512, 41, nullptr, {}, {}, overwrite, SampleFields(),
                       static_cast<uint8_t>(secondary.size()), defs, leaveOpen);
        return *c;
    }
    static void Row(TDataCursor& c, int32_t id, const char* name) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &id);
        c.PutField(2, r.data(), name);
        c.AppendRecord(r.data());
    }
    bool FileExists(const std::string& file) const { return std::filesystem::exists(dir.path + file); }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void Check(TDataCursor& c) {
        testing::TTableCheck k = testing::CheckTable(c);
        EXPECT_TRUE(k.Ok()) << k.Report();
    }
};

TEST_F(TablesTest, CreatingRenamingAndDeletingATable) {
    TDataCursor& c = Create("forn", {Index("ByName", {2})});
    EXPECT_TRUE(c.IsOpen());
    // A cursor open on a table cannot create another through itself.
    EXPECT_EQ(ErrorOf([&] { Create("forn"); }), KORVEL_TABLEEXISTS);
    EXPECT_EQ(ErrorOf([&] {
                  TIndexDefinitions defs;
                  c.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, SampleFields(), 0, defs,
                                true);
              }),
              KORVEL_TABLEOPEN);
    Row(c, 1, "Ana");
    c.CloseCursor();

    // Header information of the closed table comes from its file.
    EXPECT_EQ(c.LastAutoIncID(), 41);
    EXPECT_EQ(c.Description(), "Fornecedores");
    EXPECT_EQ(c.UserMajorVersion(), 2);
    EXPECT_EQ(c.UserMinorVersion(), 7);
    EXPECT_EQ(c.IndexPageSize(), 4096);
    EXPECT_FALSE(c.VersionNum().empty());
    TIndexHeader untouched;
    untouched.IndexCount = 9;
    c.GetIndexHeader(untouched);
    EXPECT_EQ(untouched.IndexCount, 9);

    // Renaming onto another table's name is refused and leaves both.
    Create("other", {}, {}, false);
    const std::vector<std::string> before = Files();
    EXPECT_EQ(ErrorOf([&] { c.RenameTable("other"); }), KORVEL_TABLEEXISTS);
    EXPECT_EQ(Files(), before);
    c.RenameTable("renamed");
    EXPECT_FALSE(FileExists("forn.dat"));
    TDataCursor& moved = Open("renamed");
    EXPECT_EQ(moved.TotalRecordCount(), 1);
    moved.CloseCursor();

    moved.InternalBackupTable();
    EXPECT_FALSE(FileExists("renamed.dat"));
    EXPECT_TRUE(FileExists("renamed.dbk"));
    EXPECT_TRUE(FileExists("renamed.ibk"));
    c.SetTableName("renamed");
    EXPECT_EQ(ErrorOf([&] { c.DeleteTable(); }), KORVEL_OSENOENT);

    // A table built under a working name takes its final name through a restore.
    TDataCursor& work = Create("work", {Index("ByName", {2})});
    Row(work, 7, "Rui");
    work.CloseCursor();
    work.InternalRestoreTable(Db(), "final");
    EXPECT_FALSE(FileExists("work.dat"));
    TDataCursor& final = Open("final");
    EXPECT_EQ(final.TotalRecordCount(), 1);
    Check(final);
    final.CloseCursor();

    TDataCursor& gone = *new TDataCursor(Db());
    gone.SetTableName("other");
    gone.DeleteTable();
    EXPECT_FALSE(FileExists("other.dat"));
    EXPECT_FALSE(FileExists("other.idx"));
    // Missing tables report zeros for their header information.
    EXPECT_EQ(gone.LastAutoIncID(), 0);
}

TEST_F(TablesTest, CreationOptionsOverwritingAndEmptyingKeepWhatTheyShould) {
    // Sizes are rounded up to a multiple of 8; given stop words and include characters replace the
    // defaults, an empty set of separators keeps the default ones.
    TCharSet include;
    include.set('-');
    const std::vector<std::string> stopWords{"de", "para"};
    auto* c = new TDataCursor(Db());
    c->SetTableName("opts");
    c->SetExclusive(true);
    TIndexDefinitions defs;
    c->CreateTable(0, 1, 0, false, "", "", 4097, 1021, 0, &stopWords, {}, include, false,
                   {F(1, "ID", fldINTEGER), F(2, "Memo", fldBLOB, 0, fldstMEMO)}, 0, defs, true);
    EXPECT_EQ(c->IndexPageSize(), 4104);
    EXPECT_EQ(c->BlobBlockSize(), 1024);
    const TCharSet defaultSpace = c->TextSpaceChars();
    EXPECT_TRUE(defaultSpace.test(' '));
    std::vector<uint8_t> r(c->RecordSize(), 0);
    c->InitRecord(r.data());
    c->AppendRecord(r.data());
    // Emptying keeps the full-text parameters.
    c->EmptyTable();
    EXPECT_EQ(c->TotalRecordCount(), 0);
    c->CloseCursor();
    TDataCursor& reopened = Open("opts");
    EXPECT_EQ(reopened.TextStopWords().Strings(), stopWords);
    EXPECT_EQ(reopened.TextIncludeChars(), include);
    EXPECT_EQ(reopened.TextSpaceChars(), defaultSpace);
    EXPECT_EQ(reopened.TotalRecordCount(), 0);
    reopened.CloseCursor();

    // Creating over an existing table replaces it only when asked.
    Create("twice", {}, {}, false);
    EXPECT_EQ(ErrorOf([&] { Create("twice", {}, {}, false); }), KORVEL_TABLEEXISTS);
    TDataCursor& again = Create("twice", {}, {}, true, true);
    EXPECT_EQ(again.TotalRecordCount(), 0);
    // A last auto-increment value of -1 asks for none: the counter starts at 0.
    auto* none = new TDataCursor(Db());
    none->SetTableName("noauto");
    none->SetExclusive(true);
    none->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, nullptr, {}, {}, false, SampleFields(), 0, defs, true);
    EXPECT_EQ(none->LastAutoIncID(), 0);
}

// The header of a closed table is read from its file; a file of an unknown version or with a
// foreign signature is refused, and nothing is deleted or renamed on its account.
TEST_F(TablesTest, ADamagedClosedTableIsRefusedByItsHeader) {
    struct TCase {
        const char* what;
        size_t offset;
        uint8_t byte;
    };
    const TCase cases[] = {
        {"version 7", 8, 7},
        {"version 255", 8, 255},
        {"foreign signature", 9, 0x5A},
    };
    int n = 0;
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.what);
        const std::string name = "bad" + std::to_string(n++);
        Create(name, {}, {}, false);
        {
            std::fstream f(dir.path + name + ".dat", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(t.offset));
            f.put(static_cast<char>(t.byte));
        }
        TDataCursor& c = *new TDataCursor(Db());
        c.SetTableName(name);
        EXPECT_EQ(ErrorOf([&] { c.DeleteTable(); }), KORVEL_BADSIGNATURE);
        EXPECT_EQ(ErrorOf([&] { c.RenameTable(name + "x"); }), KORVEL_BADSIGNATURE);
        EXPECT_TRUE(FileExists(name + ".dat"));
        EXPECT_EQ(c.LastAutoIncID(), 0);
    }
}

TEST_F(TablesTest, AUniqueIndexOverDuplicatesAsksAndKeepsOrRemoves) {
    // While the caller is asked, a permanent table's files are as they were: the build waits in
    // the cache, and a refused one is dropped from there. A temporary table's build takes a refused
    // index out again itself.
    struct TAnswer {
        std::vector<std::string> Asked;
        bool Continue = false;
        std::string IndexFile;
        std::string IndexBefore;
        bool IndexWritten = false;
    };
    auto bytesOf = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto ask = [](void* data, uint8_t cause, const std::string& context, bool& doContinue, bool&) {
        auto* a = static_cast<TAnswer*>(data);
        a->Asked.push_back(std::to_string(cause) + ":" + context);
        std::ifstream in(a->IndexFile, std::ios::binary);
        a->IndexWritten = a->IndexWritten ||
                          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != a->IndexBefore;
        doContinue = a->Continue;
        return true;
    };
    struct TCase {
        const char* what;
        bool callback, answer, suppress;
        int error;
        int32_t records;
        std::vector<std::string> asked;
    };
    const TCase cases[] = {
        {"no callback", false, false, false, KORVEL_KEYVIOL, 3, {}},
        {"refused", true, false, false, KORVEL_KEYVIOL, 3, {"1:ByName"}},
        {"continued", true, true, false, 0, 2, {"1:ByName"}},
        {"suppressed", true, false, true, 0, 2, {}},
    };
    int n = 0;
    for (const bool temporary : {false, true})
    for (const TCase& t : cases) {
        SCOPED_TRACE(std::string(t.what) + (temporary ? ", temporary" : ""));
        const std::string name = "dups" + std::to_string(n++);
        TDataCursor& c = Create(name, {Index("ByID", {1}, true)}, {}, true, false, temporary);
        Row(c, 1, "Ana");
        Row(c, 2, "Bia");
        Row(c, 3, "Ana");
        c.FlushBuffers(true, false, true, true, true);
        const int64_t indexSize = c.IndexFileSize();
        TAnswer answer;
        answer.Continue = t.answer;
        answer.IndexFile = dir.path + name + ".idx";
        answer.IndexBefore = bytesOf(answer.IndexFile);
        if (t.callback) c.SetDataLostCallback(&answer, ask);
        EXPECT_EQ(ErrorOf([&] { c.AddSecondaryIndex(Index("ByName", {2}, true), t.suppress); }), t.error);
        EXPECT_EQ(answer.Asked, t.asked);
        if (!temporary) {
            EXPECT_FALSE(answer.IndexBefore.empty());
            EXPECT_FALSE(answer.IndexWritten);
        }
        EXPECT_EQ(c.TotalRecordCount(), t.records);
        EXPECT_EQ(c.IndexCount(), t.error ? 1 : 2);
        if (t.error && !temporary) {
            EXPECT_EQ(c.IndexFileSize(), indexSize);
        }
        for (const std::string& f : Files()) EXPECT_EQ(f.find(".ibk"), std::string::npos) << f;
        Check(c);
        if (!t.error) {
            c.SetIndexName("ByName");
            EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2}));
        } else {
            // The refused index left nothing behind: a build under its name runs anew.
            EXPECT_EQ(ErrorOf([&] { c.AddSecondaryIndex(Index("ByName", {2}), false); }), 0);
            c.SetIndexName("ByName");
            EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 3, 2}));
        }
    }
}

// Records an exclusive cursor has just appended wait in its cache: a unique index build refused
// over a duplicate drops its own writes only, and the records are in the files after a reopen.
TEST_F(TablesTest, ARefusedIndexBuildKeepsTheRecordsStillInTheCache) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "refused by the callback" : "no callback");
        const std::string name = asked ? "fresh1" : "fresh0";
        TDataCursor& c = Create(name, {Index("ByID", {1}, true)});
        Row(c, 1, "Ana");
        Row(c, 2, "Bia");
        Row(c, 3, "Ana");
        if (asked)
            c.SetDataLostCallback(nullptr, [](void*, uint8_t, const std::string&, bool& doContinue, bool&) {
                doContinue = false;
                return true;
            });
        EXPECT_EQ(ErrorOf([&] { c.AddSecondaryIndex(Index("ByName", {2}, true), false); }), KORVEL_KEYVIOL);
        c.CloseCursor();
        delete &c;
        TDataCursor& again = Open(name);
        EXPECT_EQ(again.TotalRecordCount(), 3);
        again.SetIndexName("ByID");
        EXPECT_EQ(Walk(again), (std::vector<int32_t>{1, 2, 3}));
        Check(again);
        again.CloseCursor();
        delete &again;
    }
}

TEST_F(TablesTest, PrimaryIndexesAreAddedOnceAndDeletingAllLeavesTheRecordIDIndex) {
    TDataCursor& c = Create("prim", {Index("ByName", {2}), Index("ByCity", {4})});
    for (int32_t i = 1; i <= 300; ++i) Row(c, 301 - i, ("N" + std::to_string(i % 7)).c_str());
    c.AddPrimaryIndex(Index("", {1}, true), false);
    EXPECT_FALSE(c.AutoPrimaryIndex());
    c.SetIndexPos(0);
    std::vector<int32_t> ids = Walk(c);
    ASSERT_EQ(ids.size(), 300u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    Check(c);
    // A second user-defined primary index: refused, nothing changes, no backup left.
    const std::vector<std::string> files = Files();
    EXPECT_EQ(ErrorOf([&] { c.AddPrimaryIndex(Index("", {2}, true), false); }), KORVEL_PRIMARYKEYREDEFINE);
    EXPECT_EQ(Files(), files);
    // Invalid definitions.
    EXPECT_EQ(ErrorOf([&] { c.AddSecondaryIndex(Index("Empty", {}), false); }), KORVEL_INVALIDKEY);
    EXPECT_EQ(ErrorOf([&] { c.DeleteIndex("Nope"); }), KORVEL_INVALIDINDEXNAME);

    c.DeleteIndex(" bycity ");
    EXPECT_EQ(c.IndexCount(), 1);
    Check(c);
    const int64_t indexSize = c.IndexFileSize();
    c.DeleteAllIndexes();
    EXPECT_EQ(c.IndexCount(), 0);
    EXPECT_TRUE(c.AutoPrimaryIndex());
    EXPECT_EQ(c.TotalRecordCount(), 300);
    Check(c);
    // The freed pages are reused by the next build: the file does not grow.
    c.AddSecondaryIndex(Index("ByName", {2}), false);
    EXPECT_EQ(c.IndexFileSize(), indexSize);
    Check(c);
}

TEST_F(TablesTest, AnIndexReplacedBetweenTwoWritesIsUsedByItsNewDefinition) {
    // The cursor keeps what it derived from each index it selected; an index replaced in the same
    // slot, by this cursor or by another process while the table was closed, must be derived anew:
    // keys written or read by the old definition would file records under the wrong values.
    auto row = [](TDataCursor& c, int32_t id, const char* name, double amount) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &id);
        c.PutField(2, r.data(), name);
        c.PutField(3, r.data(), &amount);
        c.AppendRecord(r.data());
    };
    // Names ascend where amounts descend: each index gives the other's order reversed.
    auto expectOrderedByAmount = [](TDataCursor& c, std::vector<int32_t> ids) {
        c.SetIndexPos(1);
        EXPECT_EQ(c.IndexName(), "ByAmount");
        EXPECT_EQ(Walk(c), ids);
        Check(c);
    };
    {
        TDataCursor& c = Create("swap", {Index("ByName", {2})});
        row(c, 1, "A", 30);
        row(c, 2, "B", 20);
        c.SetIndexPos(1);
        EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2}));
        c.DeleteIndex("ByName");
        c.AddSecondaryIndex(Index("ByAmount", {3}), false);
        row(c, 3, "C", 10);
        expectOrderedByAmount(c, {3, 2, 1});
        c.CloseCursor();
        delete &c;
    }
    TDataCursor& c = Open("swap");
    c.SetIndexPos(1);
    row(c, 4, "D", 5);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{4, 3, 2, 1}));
    c.CloseCursor();
    // Another process puts the name index back in slot 1 while the table is closed here.
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 0;
        try {
            GetFileRegistry().Reset();
            TDataSession s(engine);
            auto d = OpenDatabase(s);
            auto* x = new TDataCursor(*d);
            x->SetTableName("swap");
            x->SetExclusive(true);
            x->OpenCursor();
            x->DeleteIndex("ByAmount");
            x->AddSecondaryIndex(Index("ByName", {2}), false);
            x->CloseCursor();
            delete x;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 1;
        }
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    c.OpenCursor();
    c.SetIndexPos(1);
    EXPECT_EQ(c.IndexName(), "ByName");
    row(c, 5, "E", 1);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    Check(c);
}

}  // namespace
}  // namespace korvel::cursortest
