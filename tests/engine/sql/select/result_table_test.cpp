// The result table of a SELECT on disk: a temporary table in the session's private folder while the
// statement lives, gone when the handle is freed (also after an error); the plan's frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/crypto/md5.h"
#include "engine/sql/statement/statement.h"
#include "engine/core/tables/record.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

class ResultTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeProgramTables(*db.database);
        std::filesystem::create_directories(privateFolder);
        db.session->SetPrivateDirectory(privateFolder);
    }

    // The table files there (the folder's lock file stays with the open database).
    std::vector<std::string> PrivateFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(privateFolder))
            if (entry.path().extension() != ".lck") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TDataCursor* Execute(TQueryStatement& s, bool plan = false) {
        TDataCursor* result = nullptr;
        std::string text;
        s.ExecuteStatement(result, 0, nullptr, nullptr, plan, text, false, false, false);
        planText = text;
        return result;
    }

    TestDatabase db;
    std::string privateFolder = db.folder.path + "/private";
    std::string planText;
};

TEST_F(ResultTableTest, ACannedResultLivesInThePrivateFolderUntilTheHandleIsFreed) {
    auto* s = new TQueryStatement(db.database.get());
    s->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP'");
    const std::vector<std::string> files = PrivateFiles();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.size() > 4 && f.substr(f.size() - 4) == ".dat"; }));
    // Two executions reuse the one table and start from an empty result.
    EXPECT_EQ(ResultLines(*Execute(*s)).size(), 3u);
    EXPECT_EQ(ResultLines(*Execute(*s)).size(), 3u);
    EXPECT_EQ(PrivateFiles(), files);
    // Also through the indexes of DISTINCT and of a UNION's merge, whatever the size of the last result.
    std::unique_ptr<TQueryStatement> distinct(new TQueryStatement(db.database.get()));
    distinct->PrepareStatement("SELECT DISTINCT T06_NumCliente FROM T06_AREC UNION SELECT T04_NumCliente FROM T04_CLIE "
                               "WHERE T04_NumCliente = 5");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ResultLines(*Execute(*distinct)), (std::vector<std::string>{"T06_NumCliente", "1", "2", "3", "9", "5"}));
    std::unique_ptr<TQueryStatement> many(new TQueryStatement(db.database.get()));
    many->PrepareStatement("SELECT DISTINCT a.T06_NumTitulo * 10 + b.T06_NumTitulo FROM T06_AREC a, T06_AREC b, T06_AREC c");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ResultLines(*Execute(*many)).size(), 37u);
    distinct.reset();
    many.reset();
    delete s;
    EXPECT_TRUE(PrivateFiles().empty()) << ::testing::PrintToString(PrivateFiles());
}

// A result cursor still open on the rows of the last execution (positioned on a row, that row's
// memo open) reads the rows of the next one, whether it holds many rows, one or none.
TEST_F(ResultTableTest, AnOpenResultReadsTheRowsOfTheNextExecution) {
    const auto run = [&](const std::string& sql) {
        TQueryStatement change(db.database.get());
        change.PrepareStatement(sql);
        Execute(change);
    };
    const auto fill = [&](int from, int to) {
        for (int n = from; n <= to; ++n)
            run("INSERT INTO m VALUES (" + std::to_string(n) + ", 'text " + std::to_string(n) + "')");
    };
    run("CREATE TABLE m (n INTEGER, t MEMO, PRIMARY KEY (n))");
    fill(1, 100);
    TQueryStatement s(db.database.get());
    s.PrepareStatement("SELECT n, t FROM m");
    TDataCursor* result = Execute(s);
    ASSERT_EQ(ResultLines(*result).size(), 101u);
    std::vector<uint8_t> record(result->RecordSize(), 0);
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    int32_t size = 0;
    result->OpenBlob(2, record.data(), kBlobOpenRead, false, false, size);
    EXPECT_EQ(size, 6);

    run("DELETE FROM m WHERE n > 1");
    EXPECT_EQ(Execute(s), result);
    EXPECT_EQ(result->RecordCount(), 1);
    EXPECT_EQ(ResultLines(*result), (std::vector<std::string>{"n|t", "1|text 1"}));
    run("DELETE FROM m");
    EXPECT_EQ(Execute(s), result);
    EXPECT_EQ(ResultLines(*result), (std::vector<std::string>{"n|t"}));
    fill(1, 70);
    Execute(s);
    const std::vector<std::string> lines = ResultLines(*result);
    ASSERT_EQ(lines.size(), 71u);
    EXPECT_EQ(lines[1], "1|text 1");
    EXPECT_EQ(lines[70], "70|text 70");
}

// A row changed, deleted or added through the cursor of a small result, whose bytes are in memory,
// reads back as it was left, at once and after other rows were read; the next execution gives the
// statement's rows again.
TEST_F(ResultTableTest, RowsChangedThroughACannedResultReadBackAsLeft) {
    TQueryStatement s(db.database.get());
    s.PrepareStatement("SELECT T06_NumTitulo, T06_Documento FROM T06_AREC");
    TDataCursor* result = Execute(s);
    const std::vector<std::string> rows = ResultLines(*result);
    ASSERT_GE(rows.size(), 4u);
    std::vector<uint8_t> record(result->RecordSize(), 0);
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    result->PutField(2, record.data(), "CHANGED");
    result->ModifyRecord(record.data());
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    result->DeleteRecord(record.data());
    result->InitRecord(record.data());
    const int32_t key = 99999;
    result->PutField(1, record.data(), &key);
    result->PutField(2, record.data(), "ADDED");
    result->AppendRecord(record.data());

    std::vector<std::string> expected = rows;
    expected[2] = expected[2].substr(0, expected[2].find('|')) + "|CHANGED";
    expected.erase(expected.begin() + 3);
    expected.push_back("99999|ADDED");
    EXPECT_EQ(ResultLines(*result), expected);
    EXPECT_EQ(ResultLines(*result), expected);
    EXPECT_EQ(ResultLines(*Execute(s)), rows);
}

// A small canned result keeps its bytes in memory: its files in the private folder stay empty while
// the statement runs (a UNION's parts and its merge index included), and they go with the handle.
TEST_F(ResultTableTest, ASmallCannedResultKeepsItsBytesInMemory) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT T06_NumCliente FROM T06_AREC UNION SELECT T04_NumCliente FROM T04_CLIE "
                        "WHERE T04_NumCliente > 4 ORDER BY 1");
    const std::vector<std::string> files = PrivateFiles();
    ASSERT_GE(files.size(), 4u);  // a table of the first query and one of the part, each with two files
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> rows = ResultLines(*Execute(*s));
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows.front(), "T06_NumCliente");
        EXPECT_EQ(rows[1], "1");
        for (size_t r = 2; r < rows.size(); ++r) EXPECT_LT(std::stoi(rows[r - 1]), std::stoi(rows[r]));
        for (const std::string& name : files)
            EXPECT_EQ(std::filesystem::file_size(privateFolder + "/" + name), 0u) << name << " after run " << i;
    }
    s.reset();
    EXPECT_TRUE(PrivateFiles().empty()) << ::testing::PrintToString(PrivateFiles());
}

// A result that outgrows the memory limit while it is filled goes on in its files in the private
// folder: data, index and BLOB files all spill, every row, memo and ordering key reads back as with
// the result held in memory, also at a second execution into the emptied table; freeing the handle
// removes the files.
TEST_F(ResultTableTest, AResultPastTheMemoryLimitSpillsToThePrivateFolder) {
    const char* sql = "SELECT a.T06_NumTitulo, b.T06_Documento, c.T06_Valor, d.T07_Obs FROM T06_AREC a, T06_AREC b, "
                      "T06_AREC c, T07_APAG d ORDER BY 2 DESC, 3, 1";
    std::vector<std::string> inMemory;
    {
        TQueryStatement s(db.database.get());
        s.PrepareStatement(sql);
        inMemory = ResultLines(*Execute(s));
        for (const std::string& name : PrivateFiles())
            EXPECT_EQ(std::filesystem::file_size(privateFolder + "/" + name), 0u) << name;
    }
    ASSERT_EQ(inMemory.size(), 6u * 6 * 6 * 3 + 1);
    EXPECT_EQ(inMemory[1].substr(0, 8), "1|NF105|");
    EXPECT_EQ(std::count_if(inMemory.begin(), inMemory.end(),
                            [](const std::string& l) { return l.find("|<700 bytes>") != std::string::npos; }),
              6 * 6 * 6);
    struct LimitGuard {
        LimitGuard() { TPhysicalFile::SetMemoryStageLimit(8192); }
        ~LimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
    } lowered;
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement(sql);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(ResultLines(*Execute(*s)), inMemory) << "run " << run;
        const std::vector<std::string> files = PrivateFiles();
        EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
        for (const std::string& name : files)
            EXPECT_GT(std::filesystem::file_size(privateFolder + "/" + name), 8192u) << name;
    }
    s.reset();
    EXPECT_TRUE(PrivateFiles().empty()) << ::testing::PrintToString(PrivateFiles());
}

// A result that spilled once goes back to memory when the statement runs again: a small result of
// the next execution leaves its files empty, as a result that never spilled does.
TEST_F(ResultTableTest, AResultThatSpilledOnceKeepsTheNextSmallResultInMemory) {
    struct LimitGuard {
        LimitGuard() { TPhysicalFile::SetMemoryStageLimit(65536); }
        ~LimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
    } lowered;
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT a.T06_NumTitulo, b.T06_Documento, c.T06_Valor, d.T07_Obs FROM T06_AREC a, T06_AREC b, "
                        "T06_AREC c, T07_APAG d ORDER BY 2 DESC, 3, 1");
    const std::vector<std::string> files = PrivateFiles();
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    ASSERT_GT(ResultLines(*Execute(*s)).size(), 100u);
    ASSERT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& name) {
        return std::filesystem::file_size(privateFolder + "/" + name) > 65536;
    })) << "nothing spilled";
    RunStatement(*db.database, "DELETE FROM T07_APAG");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ResultLines(*Execute(*s)).size(), 1u) << "run " << i;
        for (const std::string& name : files)
            EXPECT_EQ(std::filesystem::file_size(privateFolder + "/" + name), 0u) << name << " after run " << i;
    }
}

// A result's files are its reader's alone (mode 0600, whatever the umask lets through), also in a
// folder a server serves (whose files are made beneath the folder's descriptor), while a table a
// statement makes keeps the mode the umask gives.
TEST_F(ResultTableTest, AResultsFilesAreReadableByTheirOwnerAlone) {
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "served folder" : "folder");
        std::optional<TServedFolder> serving;
        if (served) serving.emplace(GetFileRegistry(), privateFolder);
        const std::string kept = served ? "KEPT2" : "KEPT";
        const mode_t mask = ::umask(022);
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE");
        std::unique_ptr<TQueryStatement> into(new TQueryStatement(db.database.get()));
        into->PrepareStatement("SELECT T04_Cliente INTO " + kept + " FROM T04_CLIE");
        ::umask(mask);
        const std::vector<std::string> files = PrivateFiles();
        ASSERT_FALSE(files.empty());
        for (const std::string& name : files)
            EXPECT_EQ(std::filesystem::status(privateFolder + "/" + name).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << name;
        EXPECT_EQ(std::filesystem::status(db.folder.path + "/" + kept + ".dat").permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms(0644));
    }
}

// The result files of a process that died go at the next open of the folder that has it to itself,
// spilled or not; a table of the user's named by digits stays.
TEST_F(ResultTableTest, AResultsFilesADeadProcessLeftGoAtTheNextOnlyOpen) {
    const std::string childPrivate = db.folder.path + "/private-child";
    std::filesystem::create_directories(childPrivate);
    {
        TDataDirectory folder(db.session.get(), "", childPrivate + "/", false);
        MakeTable(folder, "123450", {{"A", fldINTEGER}}, {}, {{1}, {2}});
    }
    const pid_t child = ForkSession(db.engine, db.folder.path, [](TDataDirectory& d) {
        TPhysicalFile::SetMemoryStageLimit(8192);
        TQueryStatement* big = new TQueryStatement(&d);
        big->PrepareStatement("SELECT a.T06_NumTitulo, b.T06_Documento, c.T06_Valor, d.T07_Obs FROM T06_AREC a, "
                              "T06_AREC b, T06_AREC c, T07_APAG d ORDER BY 2 DESC, 3, 1");
        TQueryStatement* small = new TQueryStatement(&d);
        small->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE");
        for (TQueryStatement* s : {big, small}) {
            TDataCursor* result = nullptr;
            std::string text;
            s->ExecuteStatement(result, 0, nullptr, nullptr, false, text, false, false, false);
        }
        ::_exit(0);  // dies with its statements open
    });
    ASSERT_EQ(ChildExitCode(child), 0);
    const auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(childPrivate))
            if (entry.path().extension() != ".lck") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = left();
    ASSERT_GT(before.size(), 5u) << ::testing::PrintToString(before);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [&](const std::string& name) {
        return name.find("123450") == std::string::npos && std::filesystem::file_size(childPrivate + "/" + name) > 8192;
    })) << "nothing spilled";
    TDataDirectory(db.session.get(), "", childPrivate + "/", false);
    EXPECT_EQ(left(), (std::vector<std::string>{"123450.dat", "123450.idx"}));
}

// A UNION keeps the first of equal rows of its first query, in every execution of the statement:
// a small last result is deleted row by row, and its freed slots are taken again in reverse.
TEST_F(ResultTableTest, AUnionKeepsTheFirstOfEqualRowsAtEveryExecution) {
    MakeTable(*db.database, "U1", {{"A", fldINTEGER}, {"B", fldINTEGER}}, {},
              {{2, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}});
    for (const char* text : {"SELECT A FROM U1 UNION SELECT A + 10 FROM U1 WHERE B = 5",
                             "SELECT A FROM U1 UNION SELECT A FROM U1 UNION SELECT B FROM U1",
                             "SELECT A, 1 FROM U1, T08_BANC WHERE T08_NumBanco = 1 UNION SELECT B, 1 FROM U1"}) {
        SCOPED_TRACE(text);
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(text);
        const std::vector<std::string> first = ResultLines(*Execute(*s));
        ASSERT_GE(first.size(), 4u);
        EXPECT_EQ((std::vector<char>{first[1][0], first[2][0], first[3][0]}), (std::vector<char>{'2', '1', '3'}));
        for (int i = 0; i < 2; ++i) EXPECT_EQ(ResultLines(*Execute(*s)), first);
    }
}

// A part's rows come in the order of its own result (the record IDs of its source rows, or its
// driving table's key when selected), whatever order its rows are read in, also with joins and
// duplicates, and at every execution.
TEST_F(ResultTableTest, AUnionPartKeepsTheOrderOfItsOwnResult) {
    MakeTable(*db.database, "V", {{"K", fldINTEGER}, {"A", fldSTRING, 5}}, {{1}, {2}},
              {{3, std::string("c")}, {1, std::string("a")}, {5, std::string("e")}, {2, std::string("c")},
               {4, std::string("b")}});
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"SELECT 'x' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT A FROM V", {"Expression", "x", "c", "a", "e", "b"}},
        {"SELECT 'x' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT A FROM V WHERE A > 'a'", {"Expression", "x", "c", "e", "b"}},
        {"SELECT 'x', 0 FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT A, K FROM V WHERE A > 'a'",
         {"Expression|Expression_1", "x|0", "c|2", "c|3", "b|4", "e|5"}},
        {"SELECT 'x' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT A FROM V, T08_BANC WHERE K = T08_NumBanco "
         "UNION SELECT A FROM V WHERE K > 1",
         {"Expression", "x", "a", "c", "b", "e"}},
        {"SELECT 'x' FROM T08_BANC WHERE T08_NumBanco = 1 UNION SELECT A FROM V WHERE K > 1 ORDER BY 1", {"Expression", "b", "c", "e", "x"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(text);
        const std::vector<std::string> first = ResultLines(*Execute(*s));
        EXPECT_EQ(first, expected);
        EXPECT_EQ(ResultLines(*Execute(*s)), first);
    }
}

TEST_F(ResultTableTest, AnInSubQueryIsFilteredAnewAtEachExecution) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente IN (SELECT T06_NumCliente FROM "
                        "T06_AREC WHERE T06_Valor > 100) ORDER BY T04_Cliente");
    EXPECT_EQ(ResultLines(*Execute(*s, true)), (std::vector<std::string>{"T04_Cliente", "PADARIA SAO JOSE"}));
    EXPECT_NE(planText.find("Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\n"
                            "T04_NumCliente IN SELECT T06_NumCliente"),
              std::string::npos)
        << planText;
    EXPECT_NE(planText.find("is OPTIMIZED and is estimated to cost "), std::string::npos) << planText;
    std::unique_ptr<TQueryStatement> change(new TQueryStatement(db.database.get()));
    change->PrepareStatement("UPDATE T06_AREC SET T06_Valor = 500 WHERE T06_NumTitulo = 4");
    Execute(*change);
    EXPECT_EQ(ResultLines(*Execute(*s)),
              (std::vector<std::string>{"T04_Cliente", "ACOUGUE CENTRAL", "PADARIA SAO JOSE"}));
}

// An ORDER BY result past the memory bound is read from its file on disk: its rows come in order,
// none lost or doubled, forwards, backwards and forwards again, at every execution, also once the
// next execution's smaller result cut the same file.
TEST_F(ResultTableTest, AnOrderedResultPastTheMemoryBoundReadsTheSameBothWays) {
    std::vector<std::vector<Value>> rows;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (key, id)
    for (int32_t id = 1; id <= 900; ++id) {
        const int32_t key = (id * 7919) % 1000;  // scrambled, some keys twice
        rows.push_back({id, key, std::string("row ") + std::to_string(id)});
        expected.push_back({key, id});
    }
    MakeTable(*db.database, "BIG", {{"ID", fldINTEGER}, {"K", fldINTEGER}, {"S", fldSTRING, 30}}, {{1}}, rows);
    std::sort(expected.begin(), expected.end());
    struct LimitGuard {
        LimitGuard() { TPhysicalFile::SetMemoryStageLimit(4096); }
        ~LimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
    } lowered;
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT K, ID, S FROM BIG WHERE K < 1000 ORDER BY K, ID");
    // The rows above n are moved out of the result between executions (and back).
    auto keep = [&](const char* change) {
        TQueryStatement u(db.database.get());
        u.PrepareStatement(change);
        Execute(u);
    };
    for (const int32_t n : {900, 300, 900}) {
        SCOPED_TRACE(n);
        if (n == 300) keep("UPDATE BIG SET K = K + 1000 WHERE ID > 300");
        if (n == 900) keep("UPDATE BIG SET K = K - 1000 WHERE K >= 1000");
        std::vector<std::string> lines = {"K|ID|S"};
        for (const auto& [key, id] : expected)
            if (id <= n) lines.push_back(std::to_string(key) + "|" + std::to_string(id) + "|row " + std::to_string(id));
        TDataCursor& result = *Execute(*s);
        for (const std::string& name : PrivateFiles())
            if (name.ends_with(".dat")) {
                EXPECT_GT(std::filesystem::file_size(privateFolder + "/" + name), 4096u);
            }
        ASSERT_EQ(ResultLines(result), lines);
        std::vector<std::string> backwards = {lines.front()};
        std::vector<uint8_t> record(result.RecordSize(), 0);
        result.SetToEnd();
        while (result.GetPriorRecord(record.data()) == 0)
            backwards.push_back(FieldText(result, 1, record.data()) + "|" + FieldText(result, 2, record.data()) + "|" +
                                FieldText(result, 3, record.data()));
        std::reverse(backwards.begin() + 1, backwards.end());
        EXPECT_EQ(backwards, lines);
        EXPECT_EQ(ResultLines(result), lines);
    }
}

// Large ordered results, whose rows are held and sorted whole before they are written, leave
// their room to the next ones: two statements of different row widths and sizes, run in turn, each
// give exactly their own rows in order (ties in source order, NULLs first ascending and last
// descending), in memory and past the memory bound.
TEST_F(ResultTableTest, LargeOrderedResultsRunInTurnGiveTheirOwnRows) {
    std::vector<std::vector<Value>> rows;
    std::vector<std::pair<std::optional<int32_t>, int32_t>> keys;  // (K, ID)
    for (int32_t id = 1; id <= 6000; ++id) {
        const std::optional<int32_t> k = id % 97 == 0 ? std::nullopt : std::optional<int32_t>((id * 7919) % 500);
        rows.push_back({id, k ? Value{*k} : Value{}, std::string(150, static_cast<char>('a' + id % 26))});
        keys.push_back({k, id});
    }
    MakeTable(*db.database, "WIDE", {{"ID", fldINTEGER}, {"K", fldINTEGER}, {"S", fldSTRING, 200}}, {{1}}, rows);
    const auto expected = [&](bool wide, bool descending, int32_t lastID) {
        std::vector<std::pair<std::optional<int32_t>, int32_t>> chosen;
        for (const auto& key : keys)
            if (key.second <= lastID) chosen.push_back(key);
        // A NULL orders before every value; ties keep the source order in both directions.
        std::stable_sort(chosen.begin(), chosen.end(), [&](const auto& a, const auto& b) {
            return descending ? a.first > b.first : a.first < b.first;
        });
        std::vector<std::string> lines = {wide ? "K|ID|S" : "ID|K"};
        for (const auto& [k, id] : chosen) {
            const std::string key = k ? std::to_string(*k) : "<null>";
            lines.push_back(wide ? key + "|" + std::to_string(id) + "|" + std::get<std::string>(rows[id - 1][2])
                                 : std::to_string(id) + "|" + key);
        }
        return lines;
    };
    std::unique_ptr<TQueryStatement> wide(new TQueryStatement(db.database.get()));
    wide->PrepareStatement("SELECT K, ID, S FROM WIDE ORDER BY K DESC");
    std::unique_ptr<TQueryStatement> narrow(new TQueryStatement(db.database.get()));
    narrow->PrepareStatement("SELECT ID, K FROM WIDE WHERE ID <= 4000 ORDER BY K");
    const std::vector<std::string> wideLines = expected(true, true, 6000), narrowLines = expected(false, false, 4000);
    for (const int64_t limit : {int64_t{0}, int64_t{65536}}) {
        SCOPED_TRACE(limit);
        struct LimitGuard {
            explicit LimitGuard(int64_t bytes) { TPhysicalFile::SetMemoryStageLimit(bytes); }
            ~LimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
        } lowered(limit);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(ResultLines(*Execute(*wide)), wideLines);
            EXPECT_EQ(ResultLines(*Execute(*narrow)), narrowLines);
        }
    }
}

// A result sent to its start or end again, after reads and steps, after a step back past the
// start, from its first or last row, stands before its first (after its last) row with the edge's row and rank, whatever it
// did since: one row, several, and many over several index pages, at each execution.
TEST_F(ResultTableTest, AResultSentToAnEdgeAgainStandsThere) {
    const auto run = [&](const std::string& sql) {
        TQueryStatement change(db.database.get());
        change.PrepareStatement(sql);
        Execute(change);
    };
    run("CREATE TABLE m (n INTEGER, PRIMARY KEY (n))");
    for (int n = 1; n <= 700; ++n) run("INSERT INTO m VALUES (" + std::to_string(n) + ")");
    TQueryStatement s(db.database.get());
    s.PrepareStatement("SELECT n FROM m WHERE n <= 700 ORDER BY n DESC");
    for (const int rows : {1, 3, 700, 2}) {
        SCOPED_TRACE(rows);
        run("UPDATE m SET n = n + 1000 WHERE n > " + std::to_string(rows) + " AND n <= 700");
        TDataCursor& result = *Execute(s);
        std::vector<uint8_t> record(result.RecordSize(), 0);
        const auto next = [&] { return result.GetNextRecord(record.data()) == 0 ? FieldText(result, 1, record.data()) : "EOF"; };
        const auto prior = [&] { return result.GetPriorRecord(record.data()) == 0 ? FieldText(result, 1, record.data()) : "BOF"; };
        const std::string first = std::to_string(rows), last = "1";
        // Each sequence ends at an edge; the read after it is that edge's row.
        struct TStep { std::function<void()> moves; bool atEnd; };
        const std::vector<TStep> steps = {
            {[&] { result.SetToBegin(); }, false},
            {[&] { result.SetToBegin(); result.SetToBegin(); }, false},
            {[&] { result.SetToBegin(); next(); result.SetToBegin(); }, false},
            {[&] { result.SetToBegin(); next(); prior(); }, false},
            {[&] { result.SetToBegin(); result.SetToEnd(); }, true},
            {[&] { result.SetToEnd(); prior(); result.SetToEnd(); }, true},
            {[&] { result.SetToEnd(); prior(); next(); }, true},
            {[&] { result.SetToEnd(); result.SetToBegin(); }, false},
            // From a row, the first or the last one (with one row, both).
            {[&] { result.SetToBegin(); next(); result.SetToEnd(); }, true},
            {[&] { result.SetToEnd(); prior(); result.SetToBegin(); }, false},
        };
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            steps[i].moves();
            if (steps[i].atEnd) {
                EXPECT_EQ(prior(), last);
                EXPECT_EQ(result.RecordNumber(), rows);
            } else {
                EXPECT_EQ(next(), first);
                EXPECT_EQ(result.RecordNumber(), 1);
            }
        }
        EXPECT_EQ(ResultLines(result).size(), static_cast<size_t>(rows) + 1);
        run("UPDATE m SET n = n - 1000 WHERE n > 1000");
    }
}

// An ordered result's rows lie in its file in the order of its index, also past the memory bound,
// and each keeps the record ID of its place among the rows as the statement made them.
TEST_F(ResultTableTest, AnOrderedResultIsStoredInItsOrderWithTheRecordIDsOfItsRowsArrival) {
    std::vector<std::vector<Value>> rows;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (key, id)
    for (int32_t id = 1; id <= 600; ++id) {
        const int32_t key = (id * 7919) % 500;  // scrambled, some keys twice
        rows.push_back({id, key});
        expected.push_back({key, id});
    }
    MakeTable(*db.database, "BIG", {{"ID", fldINTEGER}, {"K", fldINTEGER}}, {{1}}, rows);
    std::sort(expected.begin(), expected.end());
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT K, ID FROM BIG ORDER BY K, ID");
    for (const int32_t limit : {0, 4096}) {
        SCOPED_TRACE(limit);
        TPhysicalFile::SetMemoryStageLimit(limit);
        TDataCursor& result = *Execute(*s);
        TPhysicalFile::SetMemoryStageLimit(0);
        result.SelectIndex(kPhysicalIndexPos);
        result.SetToBegin();
        std::vector<uint8_t> record(result.RecordSize(), 0);
        std::vector<std::pair<int32_t, int32_t>> stored;
        std::vector<int32_t> recordIDs(expected.size() + 1, 0);  // by the source row's ID
        while (result.GetNextRecord(record.data()) == 0) {
            const int32_t id = std::stoi(FieldText(result, 2, record.data()));
            stored.push_back({std::stoi(FieldText(result, 1, record.data())), id});
            if (id > 0 && id < static_cast<int32_t>(recordIDs.size())) recordIDs[static_cast<size_t>(id)] = GetRecordID(record.data());
        }
        result.SelectIndex(0);
        EXPECT_EQ(stored, expected);
        // The source is read in its ID order: the result's record IDs follow it, one apart.
        for (size_t id = 2; id < recordIDs.size(); ++id) EXPECT_EQ(recordIDs[id], recordIDs[id - 1] + 1) << id;
    }
}

TEST_F(ResultTableTest, TheTemporaryFilesGoAfterAFailedExecutionAndAFailedPreparation) {
    auto* s = new TQueryStatement(db.database.get());
    // A part's value that the first query's column cannot hold fails after the table was made.
    s->PrepareStatement("SELECT T08_NumBanco FROM T08_BANC UNION SELECT T08_NumBanco * 10000000000 FROM T08_BANC");
    EXPECT_FALSE(PrivateFiles().empty());
    EXPECT_THROW(Execute(*s), EEngineError);
    EXPECT_FALSE(PrivateFiles().empty());
    delete s;
    EXPECT_TRUE(PrivateFiles().empty());
    // A preparation that fails after opening its tables leaves nothing behind and no table open.
    auto* t = new TQueryStatement(db.database.get());
    EXPECT_THROW(t->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE ORDER BY 5"), EEngineError);
    EXPECT_TRUE(PrivateFiles().empty());
    EXPECT_EQ(t->ResultTable(), nullptr);
    delete t;
}

// Two processes sharing a private folder can choose the same free name for a result: the one whose
// exclusive create finds the other's files takes the next free name and leaves those files alone.
std::string gTakenName;
bool TakeTheNameFirst(TFileOperation operation, const std::string& fileName) {
    if (operation == TFileOperation::Create && gTakenName.empty() &&
        std::filesystem::path(fileName).extension() == ".dat") {
        gTakenName = fileName;
        std::ofstream(fileName) << "another process's table";
    }
    return false;
}

TEST_F(ResultTableTest, AResultWhoseNameIsTakenMeanwhileTakesTheNextName) {
    gTakenName.clear();
    SetFileFaultHook(TakeTheNameFirst);
    auto* s = new TQueryStatement(db.database.get());
    try {
        s->PrepareStatement("SELECT T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP'");
    } catch (...) {
        SetFileFaultHook(nullptr);
        delete s;
        throw;
    }
    SetFileFaultHook(nullptr);
    ASSERT_FALSE(gTakenName.empty());
    EXPECT_EQ(ResultLines(*Execute(*s)).size(), 3u);
    delete s;
    // Only the other process's file is left, as it wrote it.
    EXPECT_EQ(PrivateFiles(), std::vector<std::string>{std::filesystem::path(gTakenName).filename().string()});
    std::ifstream in(gTakenName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another process's table");
}

// A statement that fails while filling its result (a part's value the first query's column cannot
// hold, after some rows went in) leaves none of its rows in the result table, and the next execution
// gives the whole result again: plain, ordered, with duplicates removed, and past the memory limit.
TEST_F(ResultTableTest, AStatementFailingHalfWayLeavesNoRowsAndTheNextExecutionIsRight) {
    RunStatement(*db.database, "CREATE TABLE f (n INTEGER, v FLOAT)");
    for (int n = 1; n <= 40; ++n)
        RunStatement(*db.database, "INSERT INTO f VALUES (" + std::to_string(n) + ", " + std::to_string(n % 7) + ")");
    struct Case {
        const char* sql;
        size_t lines;
    };
    const std::vector<Case> cases = {
        {"SELECT n FROM f UNION ALL SELECT v FROM f", 81},
        {"SELECT n FROM f UNION ALL SELECT v FROM f ORDER BY 1 DESC", 81},
        {"SELECT n FROM f UNION SELECT v + 100 FROM f", 48},
        {"SELECT a.n FROM f a, f b UNION ALL SELECT v FROM f", 1641},
    };
    struct LimitGuard {
        ~LimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
    } limit;
    // Past the memory limit the rows go through the table's cache and files: the same rows.
    std::map<std::string, std::vector<std::string>> inMemory;
    for (const int64_t memory : {int64_t{0}, int64_t{4096}}) {
        TPhysicalFile::SetMemoryStageLimit(memory);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.sql) + " memory " + std::to_string(memory));
            std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
            s->PrepareStatement(c.sql);
            TDataCursor* result = Execute(*s);
            const std::vector<std::string> whole = ResultLines(*result);
            ASSERT_EQ(whole.size(), c.lines);
            if (memory == 0) inMemory[c.sql] = whole;
            else EXPECT_EQ(whole, inMemory[c.sql]);
            RunStatement(*db.database, "UPDATE f SET v = 10000000000.0 WHERE n = 20");
            EXPECT_THROW(Execute(*s), EEngineError);
            EXPECT_EQ(result->RecordCount(), 0);
            EXPECT_EQ(ResultLines(*result).size(), 1u);
            RunStatement(*db.database, "UPDATE f SET v = 6 WHERE n = 20");
            EXPECT_EQ(ResultLines(*Execute(*s)), whole);
        }
    }
}

TEST_F(ResultTableTest, AnIntoTableStaysInTheDatabaseAndIsReplacedByTheNextPreparation) {
    auto* s = new TQueryStatement(db.database.get());
    s->PrepareStatement("SELECT T08_Banco INTO BANCOS FROM T08_BANC WHERE T08_NumBanco < 3");
    Execute(*s);
    delete s;
    EXPECT_TRUE(PrivateFiles().empty());
    auto* t = new TQueryStatement(db.database.get());
    t->PrepareStatement("SELECT * FROM BANCOS");
    EXPECT_EQ(ResultLines(*Execute(*t)), (std::vector<std::string>{"T08_Banco", "CAIXA", "BANCO DO BRASIL"}));
    delete t;
    auto* u = new TQueryStatement(db.database.get());
    u->PrepareStatement("SELECT T08_NumBanco INTO bancos FROM T08_BANC WHERE T08_NumBanco = 4");
    Execute(*u);
    delete u;
    auto* v = new TQueryStatement(db.database.get());
    v->PrepareStatement("SELECT * FROM BANCOS");
    EXPECT_EQ(ResultLines(*Execute(*v)), (std::vector<std::string>{"T08_NumBanco", "4"}));
    delete v;
}

TEST_F(ResultTableTest, TheRowLimitOfTheHandleStopsTheRowsAndANewHandleHasNone) {
    auto* s = new TQueryStatement(db.database.get());
    s->PrepareStatement("SELECT T06_Documento FROM T06_AREC");
    EXPECT_EQ(ResultLines(*Execute(*s)).size(), 7u);
    delete s;
    auto* t = new TQueryStatement(db.database.get());
    t->SetMaxNumOfRows(2);
    t->PrepareStatement("SELECT DISTINCT T06_Valor FROM T06_AREC WHERE T06_Valor = 80 OR T06_NumTitulo = 1");
    // Duplicates count as read rows: the limit stops after two candidates.
    EXPECT_EQ(ResultLines(*Execute(*t)), (std::vector<std::string>{"T06_Valor", "150.5", "80"}));
    t->SetMaxNumOfRows(0);
    t->PrepareStatement("SELECT T06_Documento FROM T06_AREC");
    EXPECT_EQ(ResultLines(*Execute(*t)).size(), 1u);
    delete t;
}

TEST_F(ResultTableTest, ThePlanIsFramedByHeaderTablesInvolvedAndFooter) {
    auto* s = new TQueryStatement(db.database.get());
    s->PrepareStatement("SELECT c.T04_Cliente FROM T04_CLIE c, T08_BANC   ");
    Execute(*s, true);
    std::vector<std::string> lines;
    for (size_t at = 0; at < planText.size();) {
        const size_t end = planText.find("\r\n", at);
        lines.push_back(planText.substr(at, end - at));
        at = end + 2;
    }
    const std::string equals(80, '=');
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12),
              (std::vector<std::string>{equals, "SQL statement (Executed with 4.43 Build 1)", equals, "",
                                        "SELECT c.T04_Cliente FROM T04_CLIE c, T08_BANC", "", "Tables Involved",
                                        "---------------", "", "T04_CLIE (c) table opened shared, has 5 rows",
                                        "T08_BANC (T08_BANC) table opened shared, has 4 rows", ""}));
    EXPECT_EQ(lines[lines.size() - 3], equals);
    const std::string footer = lines[lines.size() - 2];
    EXPECT_EQ(footer.substr(0, 26), ">>>>> 20 rows affected in ");
    EXPECT_EQ(footer.substr(footer.size() - 8), " seconds");
    EXPECT_EQ(lines.back(), equals);
    Execute(*s, false);
    EXPECT_TRUE(planText.empty());
    delete s;
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

TEST_F(ResultTableTest, TopReadsInTheOrderOfAnIndexThatServesTheOrderBy) {
    struct Case {
        const char* sql;
        bool served;
        uint8_t index;
    };
    const Case cases[] = {
        {"SELECT T06_NumCliente FROM T06_AREC ORDER BY T06_NumCliente TOP 2", true, 1},
        {"SELECT T06_NumTitulo, T06_Valor FROM T06_AREC ORDER BY T06_NumTitulo DESC TOP 2", false, 0},
        {"SELECT T04_NumCliente FROM T04_CLIE ORDER BY T04_NumCliente TOP 2", true, 0},
        {"SELECT T06_Valor FROM T06_AREC ORDER BY T06_Valor TOP 2", false, 0},
        {"SELECT T06_NumCliente FROM T06_AREC ORDER BY T06_NumCliente", false, 0},
        {"SELECT T06_NumCliente + 0 AS n FROM T06_AREC ORDER BY n TOP 2", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(c.sql);
        EXPECT_EQ(s->DataQuery()->OrderByExistingIndex, c.served);
        if (c.served) {
            EXPECT_EQ(s->DataQuery()->OrderByIndexPos, c.index);
        }
    }
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

struct Reports {
    std::vector<uint16_t> Seen;
    int AbortAt = -1;  // abort at this report (0-based); -1 never
};

bool OnAbortProgress(void* clientData, uint16_t percent, bool& abort) {
    auto& r = *static_cast<Reports*>(clientData);
    if (static_cast<int>(r.Seen.size()) == r.AbortAt) abort = true;
    r.Seen.push_back(percent);
    return true;
}

TEST_F(ResultTableTest, ProgressIsReportedPerDrivingRowAndAnAbortKeepsTheRowsSoFar) {
    db.session->SetProgress(5);  // a report every 20 %
    Reports reports;
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->SetAbortProgressCallback(&reports, OnAbortProgress);
    s->PrepareStatement("SELECT T06_Documento FROM T06_AREC");
    Execute(*s);
    // Six rows: row n stands at n / 6; a report once 20 points passed since the last one.
    EXPECT_EQ(reports.Seen, (std::vector<uint16_t>{33, 66, 100}));
    // Every 50 %: the third row stands at exactly 50.
    db.session->SetProgress(2);
    reports = Reports{};
    Execute(*s);
    EXPECT_EQ(reports.Seen, (std::vector<uint16_t>{50, 100}));
    db.session->SetProgress(5);
    // Aborted at the second report: the rows read before it stay in the result.
    reports = Reports{{}, 1};
    TDataCursor* result = Execute(*s);
    EXPECT_EQ(reports.Seen, (std::vector<uint16_t>{33, 66}));
    EXPECT_EQ(ResultLines(*result), (std::vector<std::string>{"T06_Documento", "NF100", "NF101", "NF102"}));
    // A SELECT that reads no row reports 100 once.
    reports = Reports{};
    s->PrepareStatement("SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente = 77");
    EXPECT_EQ(ResultLines(*Execute(*s)).size(), 1u);
    EXPECT_EQ(reports.Seen, (std::vector<uint16_t>{100}));
}

// An abort leaves the rows read before it also where the last execution left a result of one row:
// that row goes, a single row read since takes its place, and more rows stand after it.
TEST_F(ResultTableTest, AnAbortAfterAResultOfOneRowKeepsTheRowsReadSinceInstead) {
    db.session->SetProgress(5);  // a report every 20 %: at the second, fourth and sixth row
    Reports reports;
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->SetAbortProgressCallback(&reports, OnAbortProgress);
    s->PrepareStatement("SELECT T06_Documento FROM T06_AREC");
    const auto runAbortingAt = [&](int report) {
        reports = Reports{{}, report};
        return ResultLines(*Execute(*s));
    };
    const std::vector<std::string> first{"T06_Documento", "NF100"};
    EXPECT_EQ(runAbortingAt(0), first);
    RunStatement(*db.database, "UPDATE T06_AREC SET T06_Documento = 'NF900' WHERE T06_Documento = 'NF100'");
    EXPECT_EQ(runAbortingAt(0), (std::vector<std::string>{"T06_Documento", "NF900"}));
    EXPECT_EQ(runAbortingAt(1), (std::vector<std::string>{"T06_Documento", "NF900", "NF101", "NF102"}));
    EXPECT_EQ(runAbortingAt(0), (std::vector<std::string>{"T06_Documento", "NF900"}));
    RunStatement(*db.database, "UPDATE T06_AREC SET T06_Documento = 'NF100' WHERE T06_Documento = 'NF900'");
    EXPECT_EQ(runAbortingAt(-1).size(), 7u);
    EXPECT_EQ(runAbortingAt(0), first);
}

// The join order is settled before any row is read; each order tried is a chance to give up.
TEST_F(ResultTableTest, TheProgressCallbackCanAbortWhileTheJoinsAreOrdered) {
    db.session->SetProgress(5);
    // One client after its WHERE filter against six receivables: the client is tried as driver.
    const std::string sql = "SELECT r.T06_Documento FROM T06_AREC r, T04_CLIE c "
                            "WHERE c.T04_NumCliente = r.T06_NumCliente AND c.T04_NumCliente = 2";
    for (int abortAt : {-1, 0}) {
        Reports reports{{}, abortAt};
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->SetAbortProgressCallback(&reports, OnAbortProgress);
        s->PrepareStatement(sql);
        const std::vector<std::string> rows = ResultLines(*Execute(*s));
        ASSERT_FALSE(reports.Seen.empty());
        EXPECT_EQ(reports.Seen.front(), 0);
        if (abortAt < 0) {
            EXPECT_EQ(rows, (std::vector<std::string>{"T06_Documento", "NF101", "NF104"}));
            EXPECT_EQ(reports.Seen.back(), 100);
        } else {
            // Given up before any row was read.
            EXPECT_EQ(rows.size(), 1u);
            EXPECT_EQ(reports.Seen, (std::vector<uint16_t>{0}));
        }
    }
    // Without an order to try the callback hears only of rows.
    Reports reports;
    std::unique_ptr<TQueryStatement> kept(new TQueryStatement(db.database.get()));
    kept->SetAbortProgressCallback(&reports, OnAbortProgress);
    kept->PrepareStatement(sql + " NOJOINOPTIMIZE");
    EXPECT_EQ(ResultLines(*Execute(*kept)).size(), 3u);
    EXPECT_EQ(std::count(reports.Seen.begin(), reports.Seen.end(), 0), 0);
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

TEST_F(ResultTableTest, TransactionStatementsStartCommitAndRollBackTheStatementsDatabase) {
    auto run = [&](const char* sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(sql);
        try {
            Execute(*s);
        } catch (const EEngineError& e) {
            return ErrorText(e);
        }
        return std::string();
    };
    // Errors name the database as the statement gives it (a local one by its folder).
    const std::string name = db.database->ProperDataDirectoryName();
    EXPECT_EQ(run("START TRANSACTION"), "");
    EXPECT_TRUE(db.database->InTransaction());
    EXPECT_EQ(run("START TRANSACTION WITH T04_CLIE"),
              "SQL execution error - Transaction already in progress for " + name + " database");
    EXPECT_EQ(run("COMMIT FLUSH"), "");
    EXPECT_FALSE(db.database->InTransaction());
    EXPECT_EQ(run("COMMIT"), "SQL execution error - No transaction in progress for " + name + " database");
    EXPECT_EQ(run("START TRANSACTION WITH T04_CLIE, T06_AREC"), "");
    EXPECT_EQ(db.database->TransactionDataTableList().size(), 2u);
    EXPECT_EQ(run("ROLLBACK"), "");
    EXPECT_FALSE(db.database->InTransaction());
    EXPECT_EQ(run("ROLLBACK WORK"), "SQL execution error - No transaction in progress for " + name + " database");
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

TEST_F(ResultTableTest, ALiveResultIsTheTablesOwnCursorWithTheResultColumnsLaidOverIt) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->WantLiveResult = true;
    // A condition no index serves filters the cursor as well.
    s->PrepareStatement("SELECT T04_Cliente AS nome, T04_NumCliente FROM T04_CLIE WHERE T04_ESTADO = 'SP' OR T04_CIDADE LIKE '%i%'");
    EXPECT_TRUE(s->IsLiveResult());
    EXPECT_TRUE(PrivateFiles().empty());
    TDataCursor* result = Execute(*s);
    EXPECT_EQ(ResultLines(*result),
              (std::vector<std::string>{"nome|T04_NumCliente", "PADARIA SAO JOSE|1", "MERCADO BOM PRECO|2",
                                        "ACOUGUE CENTRAL|3", "FARMACIA POPULAR|4"}));
    EXPECT_EQ(s->RowsAffected(), 4);
    // Ordered by the table's primary index.
    s->PrepareStatement("SELECT T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente > 3 ORDER BY T04_NumCliente");
    EXPECT_TRUE(s->IsLiveResult());
    EXPECT_EQ(ResultLines(*Execute(*s)), (std::vector<std::string>{"T04_NumCliente", "4", "5"}));
    // Expression columns are computed by the cursor for each record, also after the record changed.
    s->PrepareStatement("SELECT T06_NumTitulo, T06_Valor * 2 AS dobro, UPPER(T06_Documento) || '/' || T06_Conta AS doc, "
                        "T06_NumBanco + 1 AS banco FROM T06_AREC WHERE T06_NumTitulo BETWEEN 2 AND 4 "
                        "ORDER BY T06_NumTitulo");
    EXPECT_TRUE(s->IsLiveResult());
    EXPECT_EQ(ResultLines(*Execute(*s)), (std::vector<std::string>{"T06_NumTitulo|dobro|doc|banco", "2|160|NF101/1.01|3",
                                                                  "3|400|NF102/1.02|<null>", "4|90.5|NF103/1.01|2"}));
    std::unique_ptr<TQueryStatement> change(new TQueryStatement(db.database.get()));
    change->PrepareStatement("UPDATE T06_AREC SET T06_Valor = 1, T06_NumBanco = 7 WHERE T06_NumTitulo = 3");
    Execute(*change);
    EXPECT_EQ(ResultLines(*Execute(*s)), (std::vector<std::string>{"T06_NumTitulo|dobro|doc|banco", "2|160|NF101/1.01|3",
                                                                  "3|2|NF102/1.02|8", "4|90.5|NF103/1.01|2"}));
    std::unique_ptr<TQueryStatement> canned(new TQueryStatement(db.database.get()));
    canned->PrepareStatement(s->SQLText());
    EXPECT_FALSE(canned->IsLiveResult());
    EXPECT_EQ(ResultLines(*Execute(*canned)), ResultLines(*Execute(*s)));
    // What a cursor cannot give stays canned: aggregates, DISTINCT, joins, TOP, an order no index gives,
    // an order by an expression column.
    for (const char* sql : {"SELECT COUNT(*) FROM T04_CLIE", "SELECT DISTINCT T04_ESTADO FROM T04_CLIE",
                            "SELECT T04_NumCliente + 1 AS n FROM T04_CLIE ORDER BY n",
                            "SELECT T04_Cliente FROM T04_CLIE, T08_BANC", "SELECT T04_Cliente FROM T04_CLIE TOP 1",
                            "SELECT T04_Cliente FROM T04_CLIE ORDER BY T04_Cliente DESC"}) {
        s->PrepareStatement(sql);
        EXPECT_FALSE(s->IsLiveResult()) << sql;
        Execute(*s);
    }
    // The record ID is laid over a live result like any column; a condition on it (which no cursor
    // filter can hold) keeps the result canned, with the same rows.
    s->PrepareStatement("SELECT RecordID, T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente > 3");
    EXPECT_TRUE(s->IsLiveResult());
    EXPECT_EQ(ResultLines(*Execute(*s)), (std::vector<std::string>{"RecordID_1|T04_NumCliente", "4|4", "5|5"}));
    s->PrepareStatement("SELECT RecordID, T04_NumCliente FROM T04_CLIE WHERE RecordID > 3");
    EXPECT_FALSE(s->IsLiveResult());
    EXPECT_EQ(ResultLines(*Execute(*s)), (std::vector<std::string>{"RecordID_1|T04_NumCliente", "4|4", "5|5"}));
}

// A descending index gives its own order live, and only its own: the ascending order over it, or a
// descending order over an ascending index, stays canned and comes sorted all the same.
TEST_F(ResultTableTest, ADescendingIndexGivesADescendingOrderLive) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    for (const char* sql : {"CREATE TABLE d (k INTEGER, v INTEGER, PRIMARY KEY (k))", "CREATE INDEX byv ON d (v DESC)",
                            "INSERT INTO d VALUES (1, 20)", "INSERT INTO d VALUES (2, 40)",
                            "INSERT INTO d VALUES (3, 10)", "INSERT INTO d VALUES (4, 30)"}) {
        s->PrepareStatement(sql);
        Execute(*s);
    }
    s->WantLiveResult = true;
    struct Case {
        const char* sql;
        bool live;
        std::vector<std::string> rows;
    };
    for (const Case& c : {Case{"SELECT v FROM d ORDER BY v DESC", true, {"v", "40", "30", "20", "10"}},
                          Case{"SELECT v, k FROM d WHERE v < 35 ORDER BY v DESC", true, {"v|k", "30|4", "20|1", "10|3"}},
                          Case{"SELECT v FROM d ORDER BY v", false, {"v", "10", "20", "30", "40"}},
                          Case{"SELECT k FROM d ORDER BY k DESC", false, {"k", "4", "3", "2", "1"}}}) {
        s->PrepareStatement(c.sql);
        EXPECT_EQ(s->IsLiveResult(), c.live) << c.sql;
        EXPECT_EQ(ResultLines(*Execute(*s)), c.rows) << c.sql;
    }
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

TEST_F(ResultTableTest, AResultHoldsAtMost1024Columns) {
    // 146 stars over the seven receivable columns give 1022 columns.
    std::string stars;
    for (int i = 0; i < 146; ++i) stars += "*, ";
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT " + stars + "T06_NumTitulo, T06_Valor FROM T06_AREC WHERE T06_NumTitulo = 1");
    TDataCursor* result = Execute(*s);
    EXPECT_EQ(result->FieldCount(), 1024);
    EXPECT_EQ(ResultLines(*result).size(), 2u);
    try {
        s->PrepareStatement("SELECT " + stars + "T06_NumTitulo, T06_Valor, T06_Conta FROM T06_AREC");
        FAIL() << "1025 columns prepared";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL parsing error - Maximum number of columns (1024) exceeded in SELECT SQL statement at "
                                "line 1, column " + std::to_string(8 + 146 * 3 + 26));
    }
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

// The rows of a table as ResultLines shows them, read through a cursor of its own.
std::vector<std::string> TableLines(TDataDirectory& database, const std::string& name) {
    auto* cursor = new TDataCursor(database);  // the database owns it until freed
    cursor->SetTableName(name);
    cursor->OpenCursor();
    std::vector<std::string> lines = ResultLines(*cursor);
    cursor->CloseCursor(false);
    delete cursor;
    return lines;
}

TEST_F(ResultTableTest, AnExecutedResultIsSavedToANewTableWithTheRowsTheResultShows) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    const std::string refused = "SQL execution error - Only the result of an executed SELECT statement can be saved to a table";
    auto save = [&](const std::string& folder, const std::string& table) {
        try {
            s->SaveResultToTable(folder, table, false);
        } catch (const EEngineError& e) {
            return ErrorText(e);
        }
        return std::string();
    };
    // A canned result: the result table itself, its columns and its rows in order.
    s->PrepareStatement("SELECT T04_NumCliente AS num, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP' ORDER BY T04_Cliente DESC");
    ASSERT_FALSE(s->InPlaceResult());
    EXPECT_EQ(save("", "nunca"), refused);  // prepared, not executed
    EXPECT_FALSE(db.database->DataTableExists("nunca", false, false));
    const std::vector<std::string> canned = ResultLines(*Execute(*s));
    ASSERT_EQ(canned.size(), 3u);
    EXPECT_EQ(save("", "sp"), "");
    EXPECT_EQ(TableLines(*db.database, "sp"), canned);
    // Into another database's folder, named by its path.
    const std::string other = db.folder.path + "other/";
    std::filesystem::create_directories(other);
    EXPECT_EQ(save(other, "sp"), "");
    {
        TDataDirectory otherDatabase(db.session.get(), "", other, false);
        EXPECT_EQ(TableLines(otherDatabase, "sp"), canned);
    }
    // An in-place result: the table's own cursor, only the records its WHERE filters let through.
    s->WantLiveResult = true;
    s->PrepareStatement("SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP' OR T04_CIDADE LIKE '%i%'");
    ASSERT_TRUE(s->InPlaceResult());
    Execute(*s);
    EXPECT_EQ(save("", "vivos"), "");
    const std::vector<std::string> live = TableLines(*db.database, "vivos");
    ASSERT_EQ(live.size(), 5u);
    EXPECT_EQ(live.front().rfind("T04_NumCliente|T04_Cliente", 0), 0u) << live.front();
    for (size_t i = 1; i < live.size(); ++i) EXPECT_EQ(live[i].substr(0, 2), std::to_string(i) + "|") << live[i];
    // Only a SELECT has a result to save.
    s->PrepareStatement("CREATE TABLE novo (a INTEGER)");
    Execute(*s);
    EXPECT_EQ(save("", "copia"), refused);
    EXPECT_FALSE(db.database->DataTableExists("copia", false, false));
}

// The stored hashes of a table's records, in physical order.
std::vector<std::string> StoredHashes(TDataDirectory& database, const std::string& name) {
    auto* cursor = new TDataCursor(database);
    cursor->SetTableName(name);
    cursor->OpenCursor();
    cursor->SelectIndex(0);
    std::vector<std::string> hashes;
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
        hashes.push_back(MD5DigestToHexString(GetRecordHash(record.data())));
    cursor->CloseCursor(false);
    delete cursor;
    return hashes;
}

// A canned result computes its row hashes where they are read: the RecordHash pseudo field and a
// table the result is saved to carry the hashes an INTO table of the same rows stores, also for the
// rows a chain of UNION ALL brings in.
TEST_F(ResultTableTest, TheRowHashesOfACannedResultAreThoseAnIntoTableStores) {
    const std::string select = "SELECT T06_NumTitulo, T06_Valor * 2 AS dobro, T04_Cliente ";
    // The saved table of a union orders its rows by its own key: its hashes are compared as a set.
    struct Case {
        std::string from;
        bool savedInOrder;
    };
    for (const auto& [from, savedInOrder] : std::vector<Case>{
             {" FROM T06_AREC, T04_CLIE WHERE T06_NumCliente = T04_NumCliente ORDER BY T06_NumTitulo", true},
             {" FROM T06_AREC, T04_CLIE WHERE T06_NumCliente = T04_NumCliente UNION ALL SELECT T07_NumTitulo, "
              "T07_Valor, T07_Fornecedor FROM T07_APAG UNION ALL SELECT 7, 1.5, 'x' FROM T08_BANC",
              false}}) {
        SCOPED_TRACE(from);
        RunStatement(*db.database, "DROP TABLE IF EXISTS comhash");
        RunStatement(*db.database, "DROP TABLE IF EXISTS salvo");
        std::unique_ptr<TQueryStatement> into(new TQueryStatement(db.database.get()));
        into->PrepareStatement(select + "INTO comhash" + from);
        Execute(*into);
        into.reset();
        const std::vector<std::string> stored = StoredHashes(*db.database, "comhash");
        ASSERT_GT(stored.size(), 3u);
        const std::string zero(32, '0');
        for (const std::string& h : stored) EXPECT_NE(h, zero);

        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(select + from);
        TDataCursor* result = Execute(*s);
        ASSERT_NE(result, nullptr);
        std::vector<std::string> read;
        std::vector<uint8_t> record(result->RecordSize(), 0);
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            TMD5Digest hash{};
            bool blank = true;
            result->GetField(static_cast<int16_t>(kRecordHashFieldNum), record.data(), &hash, blank);
            read.push_back(MD5DigestToHexString(hash));
        }
        EXPECT_EQ(read, stored);
        s->SaveResultToTable("", "salvo", false);
        std::vector<std::string> saved = StoredHashes(*db.database, "salvo"), expected = stored;
        if (!savedInOrder) {
            std::sort(saved.begin(), saved.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(saved, expected);
    }
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

// An IN sub-query of bare columns whose order an index gives answers live: the filter of each outer
// row goes on the table's own cursor, no result table is made for it, and the rows are those of the
// same sub-query answered canned (an expression column keeps it canned).
TEST_F(ResultTableTest, AnInSubQueryOfBareColumnsAnswersLiveWithTheRowsOfACannedOne) {
    const auto resultTables = [&] {
        size_t n = 0;
        for (const std::string& f : PrivateFiles()) n += f.size() > 4 && f.substr(f.size() - 4) == ".dat";
        return n;
    };
    struct Case {
        const char* live;
        const char* canned;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente IN (SELECT T06_NumCliente FROM T06_AREC WHERE "
         "T06_Valor > 60) ORDER BY T04_Cliente",
         "SELECT T04_Cliente FROM T04_CLIE WHERE T04_NumCliente IN (SELECT T06_NumCliente + 0 FROM T06_AREC WHERE "
         "T06_Valor > 60) ORDER BY T04_Cliente",
         {"T04_Cliente", "MERCADO BOM PRECO", "PADARIA SAO JOSE"}},
        {"SELECT T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente NOT IN (SELECT T06_NumCliente FROM T06_AREC "
         "WHERE T06_Vencimento < 20260120)",
         "SELECT T04_NumCliente FROM T04_CLIE WHERE T04_NumCliente NOT IN (SELECT T06_NumCliente * 1 FROM T06_AREC "
         "WHERE T06_Vencimento < 20260120)",
         {"T04_NumCliente", "4", "5"}},
        {"SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente IN (SELECT T04_NumCliente FROM T04_CLIE WHERE "
         "T04_CIDADE = 'Campinas') AND T06_Valor < 200",
         "SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente IN (SELECT T04_NumCliente - 0 FROM T04_CLIE WHERE "
         "T04_CIDADE = 'Campinas') AND T06_Valor < 200",
         {"T06_Documento", "NF100", "NF103"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.live);
        std::unique_ptr<TQueryStatement> live(new TQueryStatement(db.database.get()));
        live->PrepareStatement(c.live);
        ASSERT_TRUE(live->DataQuery()->SubQueries.front()->LiveResult);
        EXPECT_EQ(resultTables(), 1u);
        std::unique_ptr<TQueryStatement> canned(new TQueryStatement(db.database.get()));
        canned->PrepareStatement(c.canned);
        ASSERT_FALSE(canned->DataQuery()->SubQueries.front()->LiveResult);
        EXPECT_EQ(resultTables(), 3u);
        // Each execution filters the sub-query's cursor anew.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ResultLines(*Execute(*live)), c.rows);
            EXPECT_EQ(ResultLines(*Execute(*canned)), c.rows);
        }
        live.reset();
        canned.reset();
        EXPECT_TRUE(PrivateFiles().empty()) << ::testing::PrintToString(PrivateFiles());
    }
    // A change between executions is seen by the live sub-query.
    std::unique_ptr<TQueryStatement> live(new TQueryStatement(db.database.get()));
    live->PrepareStatement(cases[0].live);
    std::unique_ptr<TQueryStatement> change(new TQueryStatement(db.database.get()));
    change->PrepareStatement("UPDATE T06_AREC SET T06_Valor = 500 WHERE T06_NumTitulo = 4");
    Execute(*change);
    EXPECT_EQ(ResultLines(*Execute(*live)),
              (std::vector<std::string>{"T04_Cliente", "ACOUGUE CENTRAL", "MERCADO BOM PRECO", "PADARIA SAO JOSE"}));
}

// The SELECT of an INSERT that does not read the INSERT's table answers live: no temporary table,
// the rows a canned SELECT gives, BLOBs and "*" included. One that reads the INSERT's table, however
// its name is written, stays canned and reads the rows as they were before the first append.
TEST_F(ResultTableTest, TheSelectOfAnInsertAnswersLiveUnlessItReadsTheInsertsTable) {
    const auto run = [&](const std::string& sql, bool live) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(sql);
        EXPECT_EQ(s->DataQuery()->SubQueries.front()->LiveResult, live) << sql;
        if (live) {
            EXPECT_TRUE(PrivateFiles().empty()) << sql;
        }
        Execute(*s);
        if (live) {
            EXPECT_TRUE(PrivateFiles().empty()) << sql;
        }
        return s->RowsAffected();
    };
    const auto rows = [&](const std::string& sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(sql);
        return ResultLines(*Execute(*s));
    };
    // Live, and the same rows canned (TOP keeps the SELECT canned).
    EXPECT_EQ(run("INSERT INTO T08_BANC (T08_NumBanco, T08_Banco) SELECT T04_NumCliente + 100, UPPER(T04_CIDADE) "
                  "FROM T04_CLIE WHERE T04_ESTADO IN ('SP', 'RJ')", true), 3);
    EXPECT_EQ(run("INSERT INTO T08_BANC (T08_NumBanco, T08_Banco) SELECT T04_NumCliente + 200, UPPER(T04_CIDADE) "
                  "FROM T04_CLIE WHERE T04_ESTADO IN ('SP', 'RJ') TOP 10", false), 3);
    EXPECT_EQ(rows("SELECT T08_NumBanco - 100 AS n, T08_Banco FROM T08_BANC WHERE T08_NumBanco BETWEEN 101 AND 199"),
              (std::vector<std::string>{"n|T08_Banco", "1|CAMPINAS", "3|CAMPINAS", "4|NITEROI"}));
    EXPECT_EQ(rows("SELECT T08_NumBanco - 200 AS n, T08_Banco FROM T08_BANC WHERE T08_NumBanco > 200"),
              rows("SELECT T08_NumBanco - 100 AS n, T08_Banco FROM T08_BANC WHERE T08_NumBanco BETWEEN 101 AND 199"));
    // Every column of another table, its memo included.
    rows("SELECT * INTO copia FROM T07_APAG WHERE T07_NumTitulo < 0");
    EXPECT_EQ(run("INSERT INTO copia SELECT * FROM T07_APAG", true), 3);
    EXPECT_EQ(rows("SELECT * FROM copia"), rows("SELECT * FROM T07_APAG"));
    // The INSERT's own table, by its name in another case and by its path.
    int32_t count = 10, offset = 1000;
    for (const std::string& source : {std::string("T08_BANC"), std::string("t08_banc"),
                                      "\"" + db.folder.path + "/T08_BANC\"", "\"" + db.folder.path + "/t08_banc.dat\""}) {
        EXPECT_EQ(run("INSERT INTO T08_BANC SELECT T08_NumBanco + " + std::to_string(offset) + ", T08_Banco FROM " + source,
                      false),
                  count);
        count *= 2;
        offset *= 2;
    }
}

}  // namespace
}  // namespace korvel::sqltest
