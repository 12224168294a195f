#include "engine/core/database/table_swap.h"
#include "engine/core/files/write_journal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/files/base_file.h"
#include "tests/engine/core/database/test_util.h"

namespace korvel {
namespace {

// Fails the n-th hooked file operation (counting from 1); 0 fails nothing.
int gFailAt = 0;
int gSeen = 0;
bool FailNth(TFileOperation, const std::string&) { return ++gSeen == gFailAt; }

class TableSwapTest : public dbtest::DatabaseTest {
protected:
    void TearDown() override {
        SetFileFaultHook(nullptr);
        dbtest::DatabaseTest::TearDown();
    }
    TTableFileNames Names(const std::string& table, TTableFileKind kind = TTableFileKind::Table,
                          const std::string& folder = {}) {
        return TableFileNames(Engine(), folder.empty() ? dir.path : folder, table, kind);
    }
    TDataEngine& Engine() { return *session.DataEngine(); }
    // Fills a table's data file so that old and new differ in their bytes.
    void Fill(const std::string& table, int records) {
        TDataTable& t = OpenTable(Db(), table, true);
        AppendRecords(t, records);
        Close(Db(), t);
    }
    std::string Description(const std::string& table) {
        TDataTable& t = OpenTable(Db(), table);
        std::string d = t.DataFile().Header().Description;
        Close(Db(), t);
        return d;
    }
    TTableSwap SwapOf(const TTableFileNames& target, const TTableFileNames& replacement, bool backups) {
        TTableSwap swap;
        const TTableFileNames backup = Names("t", TTableFileKind::Backup);
        swap.Add(target.Data, replacement.Data, backups ? backup.Data : "");
        swap.Add(target.Index, replacement.Index, backups ? backup.Index : "");
        swap.Add(target.Blob, replacement.Blob, backups ? backup.Blob : "");
        return swap;
    }
    // The table files of the folder (the lock file aside, and the journal kept open, emptied,
    // between commits).
    std::map<std::string, std::vector<uint8_t>> TableFiles() {
        auto files = Folder();
        const bool journalEmptied = !TWriteJournal::DeadJournalLeft(dir.path);
        for (auto it = files.begin(); it != files.end();)
            it = it->first.ends_with(".lck") || (it->first == "korvel.jnl" && journalEmptied) ? files.erase(it)
                                                                                             : std::next(it);
        return files;
    }
};

TEST_F(TableSwapTest, NewFilesTakeTheNamesAndOldOnesBecomeBackups) {
    CreateTable(Db(), "t");
    CreateTable(Db(), "n");
    Fill("t", 3);
    Fill("n", 5);
    const auto before = TableFiles();
    SwapOf(Names("t"), Names("n"), true).Run();
    const auto after = TableFiles();
    EXPECT_EQ(after.at("t.dat"), before.at("n.dat"));
    EXPECT_EQ(after.at("t.idx"), before.at("n.idx"));
    EXPECT_EQ(after.at("t.blb"), before.at("n.blb"));
    EXPECT_EQ(after.at("t.dbk"), before.at("t.dat"));
    EXPECT_EQ(after.at("t.ibk"), before.at("t.idx"));
    EXPECT_EQ(after.at("t.bbk"), before.at("t.blb"));
    EXPECT_EQ(after.size(), 6u) << "the new names are gone and nothing is left under a staging name";
    EXPECT_EQ(Description("t"), "Tabela n");
    // A second swap replaces the older backups.
    CreateTable(Db(), "n");
    SwapOf(Names("t"), Names("n"), true).Run();
    EXPECT_EQ(TableFiles().at("t.dbk"), before.at("n.dat"));
}

TEST_F(TableSwapTest, NewFilesFromAnotherFolderWithoutBackups) {
    vermana_test::TempFolder work;
    CreateTable(Db(), "t");
    {
        TDataDirectory other(&session, "work", work.path, false);
        CreateTable(other, "n");
    }
    const auto newData = tftest::ReadBytes(work / "n.dat");
    SwapOf(Names("t"), Names("n", TTableFileKind::Table, work.path), false).Run();
    const auto after = TableFiles();
    EXPECT_EQ(after.size(), 3u) << "old files deleted, no staging leftovers";
    EXPECT_EQ(after.at("t.dat"), newData);
    for (const auto& e : std::filesystem::directory_iterator(work.path))
        EXPECT_TRUE(e.path().filename().string().ends_with(".lck")) << e.path() << " stayed in the work folder";
    EXPECT_EQ(Description("t"), "Tabela n");
}

TEST_F(TableSwapTest, TableWithoutBlobFileGetsOneAndOneWithItLosesIt) {
    CreateTable(Db(), "t", false);
    CreateTable(Db(), "n", true);
    SwapOf(Names("t"), Names("n"), false).Run();
    EXPECT_TRUE(TableFiles().count("t.blb"));
    TTableSwap swap;
    swap.Add(Names("t").Blob, "", Names("t", TTableFileKind::Backup).Blob);
    swap.Run();
    EXPECT_FALSE(TableFiles().count("t.blb"));
    EXPECT_TRUE(TableFiles().count("t.bbk"));
}

// A failure at any step, wherever the new files come from and whether backups are kept, leaves the
// folder exactly as it was.
TEST_F(TableSwapTest, AFailureAtAnyStepLeavesTheOldTableWhole) {
    for (bool backups : {true, false}) {
        for (bool otherFolder : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "backups " << backups << " other folder " << otherFolder);
            vermana_test::TempFolder work;
            int k = 1;
            for (;; ++k) {
                ASSERT_LT(k, 100) << "the swap never succeeded";
                CreateTable(Db(), "t");
                Fill("t", 2);
                if (backups) {
                    // An older backup of the table exists too.
                    CreateTable(Db(), "old");
                    std::filesystem::rename(Names("old").Data, Names("t", TTableFileKind::Backup).Data);
                }
                TDataDirectory other(&session, "work", work.path, false);
                CreateTable(otherFolder ? other : Db(), "n");
                const auto before = TableFiles();
                gSeen = 0;
                gFailAt = k;
                SetFileFaultHook(FailNth);
                bool failed = false;
                try {
                    SwapOf(Names("t"), Names("n", TTableFileKind::Table, otherFolder ? work.path : ""), backups)
                        .Run();
                } catch (const EEngineError&) {
                    failed = true;
                }
                SetFileFaultHook(nullptr);
                if (!failed) {
                    EXPECT_EQ(Description("t"), "Tabela n");
                    break;
                }
                EXPECT_EQ(TableFiles(), before) << "failing step " << k;
                EXPECT_EQ(Description("t"), "Tabela t");
                // Clean up for the next round.
                for (const auto& e : std::filesystem::directory_iterator(dir.path))
                    if (!e.path().filename().string().ends_with(".lck")) std::filesystem::remove(e.path());
                for (const auto& e : std::filesystem::directory_iterator(work.path)) std::filesystem::remove(e.path());
            }
            EXPECT_GT(k, 6) << "every step was tried";
        }
    }
}

// The record of a swap whose process died before its first rename, settled from each of its
// prefixes and with each of its bytes changed: such a record was never complete, so it goes and
// nothing else is touched. Whole, it takes the new files away and keeps the old table.
bool ExitAtFirstRename(TFileOperation op, const std::string&) {
    if (op == TFileOperation::Rename) ::_exit(9);
    return false;
}

// Runs a swap in a process of its own, which is to die in it; the process's exit code (4 when the
// swap ended, -1 when the process did not exit).
int SwapInAChild(const std::function<void()>& swap) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        try {
            swap();
        } catch (...) {
        }
        ::_exit(4);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(TableSwapTest, ARecordCutOrChangedIsDroppedAndAWholeOneUndoesTheSwap) {
    CreateTable(Db(), "t");
    Fill("t", 2);
    CreateTable(Db(), "n");
    ASSERT_EQ(SwapInAChild([&] {
                  SetFileFaultHook(ExitAtFirstRename);
                  SwapOf(Names("t"), Names("n"), true).Run();
              }),
              9);
    const std::string record = TTableSwap::RecordFileName(dir.path);
    const std::vector<uint8_t> whole = tftest::ReadBytes(record);
    ASSERT_GT(whole.size(), 20u);
    auto files = TableFiles();
    files.erase("korvel.swp");
    auto settle = [&](const std::vector<uint8_t>& bytes) {
        {
            std::ofstream out(record, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_TRUE(TTableSwap::DeadSwapLeft(dir.path));
        EXPECT_TRUE(TTableSwap::RecoverLeftSwap(dir.path));
        EXPECT_FALSE(std::filesystem::exists(record));
    };
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        settle(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(TableFiles(), files) << "cut at " << cut;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::vector<uint8_t> changed = whole;
        changed[at] ^= 0x20;
        settle(changed);
        ASSERT_EQ(TableFiles(), files) << "byte " << at << " changed";
    }
    settle(whole);
    for (const std::string& name : {Names("n").Data, Names("n").Index})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_EQ(Description("t"), "Tabela t");
}

// A labelled swap whose process died is settled by the next finder, who notes how it ended: undone
// when it died at its first rename, finished when it died once its last rename was done.
TEST_F(TableSwapTest, TheSettlingOfALabelledSwapNotesHowItEnded) {
    CreateTable(Db(), "t");
    Fill("t", 2);
    const std::string note = TTableSwap::NoteFileName(dir.path, kRestoreLabel);
    for (const bool atCompletion : {false, true}) {
        SCOPED_TRACE(atCompletion ? "dying at completion" : "dying at the first rename");
        CreateTable(Db(), "n");
        ASSERT_EQ(SwapInAChild([&] {
                      if (!atCompletion) SetFileFaultHook(ExitAtFirstRename);
                      TTableSwap swap = SwapOf(Names("t"), Names("n"), false);
                      swap.SetLabel(kRestoreLabel, [] { ::_exit(9); });
                      swap.Run();
                  }),
                  9);
        EXPECT_FALSE(std::filesystem::exists(note)) << "noted before the swap was settled";
        EXPECT_TRUE(TTableSwap::RecoverLeftSwap(dir.path));
        std::ifstream in(note);
        std::string text;
        in >> text;
        EXPECT_EQ(text, atCompletion ? "finished" : "undone");
        std::filesystem::remove(note);
    }
}

// Files of the swap record's and the restore note's names in another case, left by someone who can
// write the folder, are none of the engine's: a swap goes through beside them (its record under its
// own spelling), a dead swapper's record is settled and its note written under their own names, and
// the other files keep their bytes.
TEST_F(TableSwapTest, FilesOfTheEnginesNamesInAnotherCaseHoldNoSwapUp) {
    CreateTable(Db(), "t");
    Fill("t", 2);
    const std::string foreign = "not the engine's";
    for (const char* name : {"KORVEL.SWP", "Korvel.Restore"}) std::ofstream(dir / name) << foreign;
    CreateTable(Db(), "n");
    SwapOf(Names("t"), Names("n"), false).Run();
    EXPECT_EQ(Description("t"), "Tabela n");
    CreateTable(Db(), "n");
    ASSERT_EQ(SwapInAChild([&] {
                  TTableSwap swap = SwapOf(Names("t"), Names("n"), false);
                  swap.SetLabel(kRestoreLabel, [] { ::_exit(9); });
                  swap.Run();
              }),
              9);
    EXPECT_TRUE(TTableSwap::DeadSwapLeft(dir.path));
    EXPECT_TRUE(TTableSwap::RecoverLeftSwap(dir.path));
    EXPECT_FALSE(TTableSwap::DeadSwapLeft(dir.path));
    std::ifstream in(TTableSwap::NoteFileName(dir.path, kRestoreLabel));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "finished");
    for (const char* name : {"KORVEL.SWP", "Korvel.Restore"}) {
        std::ifstream kept(dir / name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), foreign) << name;
    }
}

}  // namespace
}  // namespace korvel
