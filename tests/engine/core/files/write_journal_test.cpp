// The journal's view of a file before its commit: kept writes laid over the file's bytes, and a
// kept cut hiding everything at and after it until a later kept write extends the file again. A
// commit's files end up as the kept writes in their order make them, whether the writes in place
// go through at once, fail once and are written again, or are left for a replay.
#include "engine/core/files/write_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;

namespace {

TEST(WriteJournalTest, AReadThroughAPendingCutGivesOnlyTheBytesBeforeIt) {
    TFileRegistry reg;
    testutil::TempFolder dir;
    TEngineFile f;
    f.SetRegistry(reg);
    f.SetFileName(dir.path + "t.dat");
    f.CreateFile();
    const std::vector<uint8_t> onDisk(200, 'Z');
    f.Write(onDisk.data(), 200);

    TWriteJournal journal(dir.path, nullptr);
    const std::vector<uint8_t> a(100, 'A'), b(10, 'B');
    ASSERT_TRUE(journal.Capture(&f, 0, a.data(), 100));
    ASSERT_TRUE(journal.Capture(&f, 60, nullptr, 0));  // cut at 60
    std::vector<uint8_t> buffer(100, '?');
    // 100 bytes came from the file; the cut leaves the 60 kept before it.
    EXPECT_EQ(journal.Overlay(&f, 0, buffer.data(), 100, 100), 60);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 60), std::string(60, 'A'));
    // Past the cut nothing is left, whatever the file still holds.
    EXPECT_EQ(journal.Overlay(&f, 120, buffer.data(), 50, 50), 0);
    EXPECT_EQ(journal.Overlay(&f, 50, buffer.data(), 20, 20), 10);

    // A write after the cut makes the file longer again; the gap reads as zeros, not the old bytes.
    ASSERT_TRUE(journal.Capture(&f, 80, b.data(), 10));
    buffer.assign(100, '?');
    EXPECT_EQ(journal.Overlay(&f, 0, buffer.data(), 100, 100), 90);
    EXPECT_EQ(std::string(buffer.begin() + 55, buffer.begin() + 90),
              std::string(5, 'A') + std::string(20, '\0') + std::string(10, 'B'));
}

// Kept writes of one commit: file 0 or 1, position, length (0: a cut), fill byte.
struct TKept {
    int File;
    int64_t Position;
    int32_t Length;
    char Fill;
};

// Files t0.dat and t1.dat, created empty in folder.
std::vector<std::unique_ptr<TEngineFile>> TwoFiles(TFileRegistry& reg, const std::string& folder) {
    std::vector<std::unique_ptr<TEngineFile>> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(std::make_unique<TEngineFile>());
        files[i]->SetRegistry(reg);
        files[i]->SetFileName(folder + "t" + std::to_string(i) + ".dat");
        files[i]->CreateFile();
    }
    return files;
}

std::vector<uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteJournalTest, ACommitLeavesTheFilesAsItsWritesInOrderMakeThem) {
    struct TCase {
        const char* Name;
        std::vector<TKept> Writes;
    } cases[] = {
        // Blocks end to end, written out of order and interleaved between the two files.
        {"adjacent", {{0, 2048, 1024, 'c'}, {1, 0, 512, 'x'}, {0, 0, 1024, 'a'}, {0, 1024, 1024, 'b'},
                      {1, 512, 512, 'y'}, {0, 4096, 100, 'd'}}},
        // The same block twice, and a later write inside an earlier one: the later bytes win.
        {"overlapping", {{0, 0, 1024, 'a'}, {0, 1024, 1024, 'b'}, {0, 0, 1024, 'c'}, {0, 1000, 48, 'd'},
                         {1, 100, 10, 'e'}}},
        // A cut between writes of the same file: what lies past it stays cut unless written after.
        {"cut", {{0, 0, 1024, 'a'}, {0, 1024, 1024, 'b'}, {0, 1500, 0, 0}, {0, 3000, 10, 'c'}, {0, 2048, 16, 'd'}}},
        // A block of the starting bytes rewritten with the same bytes, beside new ones.
        {"unchanged", {{0, 0, 512, 'Z'}, {0, 512, 512, 'n'}, {1, 0, 200, 'Z'}}},
    };
    // Which in-place write fails: none; one, then the commit writes them again; every one, leaving
    // the commit for a replay.
    enum class TFault { None, Once, Always };
    for (const TCase& c : cases) {
        for (const TFault fault : {TFault::None, TFault::Once, TFault::Always}) {
            for (int failAt = 0; failAt < (fault == TFault::None ? 1 : static_cast<int>(c.Writes.size())); ++failAt) {
                SCOPED_TRACE(std::string(c.Name) + " fault " + std::to_string(static_cast<int>(fault)) + " at " +
                             std::to_string(failAt));
                testutil::TempFolder dir;
                TFileRegistry reg;
                std::vector<std::vector<uint8_t>> model(2, std::vector<uint8_t>(2500, 'Z'));
                std::vector<std::unique_ptr<TEngineFile>> files = TwoFiles(reg, dir.path);
                for (int i = 0; i < 2; ++i) files[i]->Write(model[i].data(), static_cast<int32_t>(model[i].size()));
                int step = 0;
                struct THookReset {
                    ~THookReset() { TWriteJournal::SetFaultHook(nullptr); }
                } hookReset;
                TWriteJournal::SetFaultHook([&](TJournalStep s) {
                    if (s != TJournalStep::InPlaceWrite) return false;
                    const int at = step++;
                    return fault == TFault::Always ? at >= failAt : fault == TFault::Once && at == failAt;
                });
                {
                    TWriteJournal journal(dir.path, nullptr);
                    for (const TKept& w : c.Writes) {
                        const std::vector<uint8_t> bytes(static_cast<size_t>(w.Length), static_cast<uint8_t>(w.Fill));
                        ASSERT_TRUE(journal.Capture(files[w.File].get(), w.Position, bytes.data(), w.Length));
                        std::vector<uint8_t>& m = model[w.File];
                        if (w.Length == 0) {
                            m.resize(static_cast<size_t>(w.Position));
                            continue;
                        }
                        if (m.size() < static_cast<size_t>(w.Position + w.Length))
                            m.resize(static_cast<size_t>(w.Position + w.Length), 0);
                        std::copy(bytes.begin(), bytes.end(), m.begin() + w.Position);
                    }
                    journal.Commit();
                }
                TWriteJournal::SetFaultHook(nullptr);
                for (auto& f : files) f->CloseFile();
                const std::string journalName = TWriteJournal::JournalFileName(dir.path);
                if (fault == TFault::Always) {
                    ASSERT_TRUE(std::filesystem::exists(journalName));
                    ASSERT_TRUE(TWriteJournal::ReplayLeftJournal(dir.path));
                }
                // Nothing is left to replay; the journal kept open for the next commit goes on request.
                EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dir.path));
                TWriteJournal::LetGoKept(dir.path);
                EXPECT_FALSE(std::filesystem::exists(journalName));
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(FileBytes(dir.path + "t" + std::to_string(i) + ".dat"), model[i]) << "file " << i;
            }
        }
    }
}

// The journal a commit leaves for a replay holds, byte for byte, the layout that processes of other
// builds read and write: the head magic (its last character the layout's version); per kept write its kind (1 write, 2 cut), name length, file
// name, position (8 bytes) and length (4 bytes, little-endian) and its bytes; then the trailer of
// kind 0xFF, entry count, body length, the zlib CRC-32 of everything before it, and the end magic.
TEST(WriteJournalTest, AJournalLeftForReplayHasTheSharedLayoutByteForByte) {
    testutil::TempFolder dir;
    TFileRegistry reg;
    std::vector<std::unique_ptr<TEngineFile>> files;
    for (const char* name : {"a.dat", "bb.idx"}) {
        files.push_back(std::make_unique<TEngineFile>());
        files.back()->SetRegistry(reg);
        files.back()->SetFileName(dir.path + name);
        files.back()->CreateFile();
        const std::vector<uint8_t> old(9000, 'o');
        files.back()->Write(old.data(), static_cast<int32_t>(old.size()));
    }
    struct THookReset {
        ~THookReset() { TWriteJournal::SetFaultHook(nullptr); }
    } hookReset;
    TWriteJournal::SetFaultHook([](TJournalStep s) { return s == TJournalStep::InPlaceWrite; });
    // Block-sized writes and short ones, across both files, and a cut between them.
    struct TWrite {
        int File;
        int64_t Position;
        size_t Length;
    } writes[] = {{0, 4096, 4096}, {1, 512, 300}, {1, 8000, 0}, {0, 0, 1}, {1, 0x123456789, 4097}};
    std::vector<uint8_t> expected = {'K', 'O', 'R', 'V', 'J', 'N', 'L', '2'};
    auto putLE = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    {
        TWriteJournal journal(dir.path, nullptr);
        uint8_t fill = 1;
        for (const TWrite& w : writes) {
            std::vector<uint8_t> bytes(w.Length);
            for (uint8_t& b : bytes) b = fill++;
            ASSERT_TRUE(journal.Capture(files[w.File].get(), w.Position, bytes.data(), static_cast<int32_t>(w.Length)));
            const std::string name = w.File == 0 ? "a.dat" : "bb.idx";
            expected.push_back(w.Length == 0 ? 2 : 1);
            expected.push_back(static_cast<uint8_t>(name.size()));
            expected.insert(expected.end(), name.begin(), name.end());
            putLE(static_cast<uint64_t>(w.Position), 8);
            putLE(w.Length, 4);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        journal.Commit();
    }
    const uint64_t body = expected.size();
    expected.push_back(0xFF);
    putLE(std::size(writes), 4);
    putLE(body, 8);
    putLE(crc32_z(0, expected.data(), expected.size()), 4);
    for (char c : std::string("KORVJEND")) expected.push_back(static_cast<uint8_t>(c));
    const std::string journalName = TWriteJournal::JournalFileName(dir.path);
    EXPECT_EQ(FileBytes(journalName), expected);
    TWriteJournal::SetFaultHook(nullptr);
    for (auto& f : files) f->CloseFile();
    EXPECT_TRUE(TWriteJournal::ReplayLeftJournal(dir.path));
    TWriteJournal::LetGoKept(dir.path);
}

// A journal found in the folder: a whole record of either layout is replayed (the first layout's
// only from the start of the file, the current one ending at the end of the file, after whatever an
// earlier, longer record left before it); an emptied one is nothing to replay; a whole record of a
// later layout is refused and kept.
TEST(WriteJournalTest, AJournalFoundInTheFolderIsReplayedByItsLayout) {
    // A record of two writes into t.dat: 'w' x 10 at 100, 'x' x 5 at 5000.
    auto record = [](char version, bool closed) {
        std::vector<uint8_t> r = {'K', 'O', 'R', 'V', 'J', 'N', 'L', static_cast<uint8_t>(version)};
        auto putLE = [&](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        for (const auto& [position, length, fill] : {std::tuple{100, 10, 'w'}, std::tuple{5000, 5, 'x'}}) {
            r.push_back(1);
            r.push_back(5);
            for (char c : std::string("t.dat")) r.push_back(static_cast<uint8_t>(c));
            putLE(position, 8);
            putLE(length, 4);
            r.insert(r.end(), static_cast<size_t>(length), static_cast<uint8_t>(fill));
        }
        const uint64_t body = r.size();
        r.push_back(0xFF);
        putLE(2, 4);
        putLE(body, 8);
        putLE(crc32_z(0, r.data(), r.size()), 4);
        for (char c : std::string(closed ? "KORVJEND" : std::string(8, '\0'))) r.push_back(static_cast<uint8_t>(c));
        return r;
    };
    enum class TResult { Replayed, Untouched, Refused };
    struct TCase {
        const char* Name;
        size_t Before;  // bytes of an earlier record before it
        char Version;
        bool Closed;
        TResult Result;
    } cases[] = {
        {"first layout", 0, '1', true, TResult::Replayed},
        {"current layout", 0, '2', true, TResult::Replayed},
        {"current layout after an earlier record", 300, '2', true, TResult::Replayed},
        {"first layout not at the start", 300, '1', true, TResult::Untouched},
        {"emptied", 300, '2', false, TResult::Untouched},
        {"later layout", 0, '3', true, TResult::Refused},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TempFolder dir;
        const std::vector<uint8_t> old(6000, 'o');
        std::ofstream(dir.path + "t.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
        std::vector<uint8_t> journal(c.Before, 'e');
        const std::vector<uint8_t> r = record(c.Version, c.Closed);
        journal.insert(journal.end(), r.begin(), r.end());
        const std::string journalName = TWriteJournal::JournalFileName(dir.path);
        std::ofstream(journalName, std::ios::binary)
            .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));

        EXPECT_EQ(TWriteJournal::DeadJournalLeft(dir.path), c.Closed);
        std::vector<uint8_t> expected = old;
        if (c.Result == TResult::Replayed) {
            std::fill_n(expected.begin() + 100, 10, 'w');
            std::fill_n(expected.begin() + 5000, 5, 'x');
        }
        if (c.Result == TResult::Refused) {
            EXPECT_THROW(TWriteJournal::ReplayLeftJournal(dir.path), EEngineError);
            EXPECT_EQ(FileBytes(journalName), journal);
        } else {
            EXPECT_EQ(TWriteJournal::ReplayLeftJournal(dir.path), c.Result == TResult::Replayed);
            EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dir.path));
        }
        EXPECT_EQ(FileBytes(dir.path + "t.dat"), expected);
    }
}

// The journal kept open after a commit serves the next one only while it is still the folder's
// journal and empty. Another writer may meanwhile have removed it, put a new one in its place, or
// taken it and died with its own journal in it; the next commit must then write a journal that a
// replay finds under the name, and must never write over another writer's journal.
TEST(WriteJournalTest, AKeptJournalIsUsedOnlyWhileItIsTheFoldersEmptyJournal) {
    enum class TMeanwhile { Nothing, Removed, Replaced, Filled };
    // One commit before keeps the journal; a second one takes it up again first (the kept file is
    // then known, and only its name is checked).
    for (int round = 0; round < 8; ++round) {
        const int earlier = 1 + round / 4;
        const auto meanwhile = static_cast<TMeanwhile>(round % 4);
        SCOPED_TRACE(round);
        testutil::TempFolder dir;
        TFileRegistry reg;
        TEngineFile f;
        f.SetRegistry(reg);
        f.SetFileName(dir.path + "t.dat");
        f.CreateFile();
        const std::string journalName = TWriteJournal::JournalFileName(dir.path);
        // Writes in two pages: a commit of them goes through the journal.
        auto commit = [&](char fill) {
            TWriteJournal journal(dir.path, nullptr);
            const std::vector<uint8_t> bytes(100, static_cast<uint8_t>(fill));
            ASSERT_TRUE(journal.Capture(&f, 0, bytes.data(), 100));
            ASSERT_TRUE(journal.Capture(&f, 4096, bytes.data(), 100));
            journal.Commit();
        };
        for (int k = 0; k < earlier; ++k) commit(static_cast<char>('a' - k));
        ASSERT_TRUE(std::filesystem::exists(journalName));
        // Whole as far as a look at its end can tell.
        const std::string other = "another writer's journal KORVJEND";
        if (meanwhile == TMeanwhile::Removed || meanwhile == TMeanwhile::Replaced) std::filesystem::remove(journalName);
        if (meanwhile == TMeanwhile::Replaced) std::ofstream(journalName, std::ios::binary).flush();
        if (meanwhile == TMeanwhile::Filled) std::ofstream(journalName, std::ios::binary) << other;

        // The second commit's blocks cannot be written in place: it stays for a replay.
        TWriteJournal::SetFaultHook([](TJournalStep s) { return s == TJournalStep::InPlaceWrite; });
        if (meanwhile == TMeanwhile::Filled) {
            EXPECT_THROW(commit('b'), EEngineError);
            TWriteJournal::SetFaultHook(nullptr);
            const std::vector<uint8_t> kept = FileBytes(journalName);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), other);
            std::filesystem::remove(journalName);
        } else {
            commit('b');
            TWriteJournal::SetFaultHook(nullptr);
            ASSERT_TRUE(std::filesystem::exists(journalName));
            EXPECT_GT(std::filesystem::file_size(journalName), 0u);
            f.CloseFile();
            EXPECT_TRUE(TWriteJournal::ReplayLeftJournal(dir.path));
            std::vector<uint8_t> expected(4196, 0);
            std::fill_n(expected.begin(), 100, 'b');
            std::fill_n(expected.begin() + 4096, 100, 'b');
            EXPECT_EQ(FileBytes(dir.path + "t.dat"), expected);
        }
        TWriteJournal::LetGoKept(dir.path);
        EXPECT_FALSE(std::filesystem::exists(journalName));
    }
}

// A file whose first 16 bytes stand for a header that only marks the file as written.
class TMarkedFile : public TEngineFile {
public:
    bool WriteOnlyMarksChange(int64_t position, const uint8_t* /*bytes*/, size_t numBytes) override {
        return position == 0 && numBytes == 16;
    }
};

// A commit that no process could see half done goes in place without a journal: writes that only
// mark the file as written, first, then one write inside one page. Anything else is journalled.
TEST(WriteJournalTest, OnlyACommitNoOneCanSeeHalfDoneSkipsTheJournal) {
    struct TCase {
        const char* Name;
        std::vector<TKept> Writes;  // all to one file
        bool Journalled;
    } cases[] = {
        {"a mark and one write", {{0, 5000, 100, 'r'}, {0, 0, 16, 'h'}}, false},
        {"one write that ends a page", {{0, 4000, 96, 'r'}}, false},
        {"one write across two pages", {{0, 4000, 97, 'r'}}, true},
        {"two writes", {{0, 5000, 10, 'r'}, {0, 6000, 10, 's'}}, true},
        {"a write over the mark", {{0, 0, 16, 'h'}, {0, 8, 16, 'r'}}, true},
        {"a cut", {{0, 5000, 10, 'r'}, {0, 6000, 0, 0}}, true},
    };
    for (const TCase& c : cases) {
        // The commit goes through, or its second write in place fails.
        for (const bool secondFails : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (secondFails ? ", second write fails" : ""));
            testutil::TempFolder dir;
            TFileRegistry reg;
            TMarkedFile f;
            f.SetRegistry(reg);
            f.SetFileName(dir.path + "t.dat");
            f.CreateFile();
            std::vector<uint8_t> before(8200, 'Z');
            f.Write(before.data(), static_cast<int32_t>(before.size()));
            std::vector<uint8_t> after = before;
            bool journalWritten = false;
            int inPlace = 0;
            struct THookReset {
                ~THookReset() { TWriteJournal::SetFaultHook(nullptr); }
            } hookReset;
            TWriteJournal::SetFaultHook([&](TJournalStep s) {
                if (s == TJournalStep::JournalWrite) journalWritten = true;
                return s == TJournalStep::InPlaceWrite && ++inPlace == 2 && secondFails;
            });
            bool raised = false;
            {
                TWriteJournal journal(dir.path, nullptr);
                for (const TKept& w : c.Writes) {
                    const std::vector<uint8_t> bytes(static_cast<size_t>(w.Length), static_cast<uint8_t>(w.Fill));
                    ASSERT_TRUE(journal.Capture(&f, w.Position, bytes.data(), w.Length));
                    if (w.Length == 0)
                        after.resize(static_cast<size_t>(w.Position));
                    else
                        std::copy(bytes.begin(), bytes.end(), after.begin() + w.Position);
                }
                try {
                    journal.Commit();
                } catch (const EEngineError&) {
                    raised = true;
                }
            }
            TWriteJournal::SetFaultHook(nullptr);
            EXPECT_EQ(journalWritten, c.Journalled);
            f.CloseFile();
            const std::string journalName = TWriteJournal::JournalFileName(dir.path);
            if (!c.Journalled && secondFails && c.Writes.size() == 2) {
                // Without a journal a failure raises; the mark went first and is all that is done.
                EXPECT_TRUE(raised);
                std::vector<uint8_t> marked = before;
                std::fill_n(marked.begin(), 16, 'h');
                EXPECT_EQ(FileBytes(dir.path + "t.dat"), marked);
            } else {
                // A journalled commit is done once its journal is complete: a failed write in place
                // is written again.
                EXPECT_FALSE(raised);
                EXPECT_EQ(FileBytes(dir.path + "t.dat"), after);
            }
            EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dir.path));
            TWriteJournal::LetGoKept(dir.path);
        }
    }
}

// Real syncs of the table files by name, as the file layer reports them; a name listed in
// gFailSync has its syncs fail.
std::map<std::string, int> gSyncs;
std::string gFailSync;
bool CountSync(TFileOperation op, const std::string& name) {
    if (op != TFileOperation::Flush) return false;
    ++gSyncs[name];
    return name == gFailSync;
}

// A commit that asked for a sync is journalled even when it is one write inside one page (its
// blocks may reach the disk in parts), and each file it touched is synced, once, before the journal
// is emptied. A sync that fails keeps the journal for a replay, as a failed write does.
TEST(WriteJournalTest, ASyncedCommitSyncsEachTouchedFileBeforeEmptyingItsJournal) {
    struct TCase {
        const char* Name;
        std::vector<TKept> Writes;
        bool SyncFails;
    } cases[] = {
        {"one write inside one page", {{0, 5000, 100, 'r'}}, false},
        {"writes in two files", {{0, 0, 4096, 'a'}, {1, 100, 10, 'b'}, {0, 8192, 50, 'c'}}, false},
        {"a sync that fails", {{0, 0, 100, 'a'}, {1, 100, 10, 'b'}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TempFolder dir;
        TFileRegistry reg;
        std::vector<std::unique_ptr<TEngineFile>> files = TwoFiles(reg, dir.path);
        std::map<std::string, int> syncsAtEmptying;
        bool journalSynced = false, emptied = false;
        struct THookReset {
            ~THookReset() {
                TWriteJournal::SetFaultHook(nullptr);
                SetFileFaultHook(nullptr);
            }
        } hookReset;
        gSyncs.clear();
        gFailSync = c.SyncFails ? files[1]->FileName() : std::string();
        SetFileFaultHook(CountSync);
        TWriteJournal::SetFaultHook([&](TJournalStep s) {
            if (s == TJournalStep::JournalSync) journalSynced = true;
            if (s == TJournalStep::Remove) {
                emptied = true;
                syncsAtEmptying = gSyncs;
            }
            return false;
        });
        {
            TWriteJournal journal(dir.path, nullptr);
            for (const TKept& w : c.Writes) {
                const std::vector<uint8_t> bytes(static_cast<size_t>(w.Length), static_cast<uint8_t>(w.Fill));
                ASSERT_TRUE(journal.Capture(files[w.File].get(), w.Position, bytes.data(), w.Length));
            }
            journal.RequestSync();
            journal.Commit();
        }
        SetFileFaultHook(nullptr);
        TWriteJournal::SetFaultHook(nullptr);
        EXPECT_TRUE(journalSynced);
        const std::string journalName = TWriteJournal::JournalFileName(dir.path);
        if (c.SyncFails) {
            EXPECT_FALSE(emptied);
            EXPECT_GT(std::filesystem::file_size(journalName), 0u);
            for (auto& f : files) f->CloseFile();
            EXPECT_TRUE(TWriteJournal::ReplayLeftJournal(dir.path));
        } else {
            EXPECT_TRUE(emptied);
            std::map<std::string, int> expected;
            for (const TKept& w : c.Writes) expected[files[w.File]->FileName()] = 1;
            EXPECT_EQ(syncsAtEmptying, expected);
        }
        TWriteJournal::LetGoKept(dir.path);
    }
}

// A commit of this process left for a replay (its blocks could not be written in place) is
// replayed before a later commit of the same bytes is written, even one that needs no journal:
// otherwise the replay, whoever makes it, would lay the older bytes over the newer.
TEST(WriteJournalTest, ACommitAfterOneLeftForReplayIsNotUndoneByThatReplay) {
    testutil::TempFolder dir;
    TFileRegistry reg;
    TEngineFile f;
    f.SetRegistry(reg);
    f.SetFileName(dir.path + "t.dat");
    f.CreateFile();
    // Shared, as a table's file is: the replay opens it too.
    f.CloseFile();
    f.OpenFile();
    const std::vector<uint8_t> a(100, 'a'), b(100, 'b');
    {
        TWriteJournal::SetFaultHook([](TJournalStep s) { return s == TJournalStep::InPlaceWrite; });
        TWriteJournal journal(dir.path, nullptr);
        ASSERT_TRUE(journal.Capture(&f, 0, a.data(), 100));
        ASSERT_TRUE(journal.Capture(&f, 8192, a.data(), 100));
        journal.Commit();
        TWriteJournal::SetFaultHook(nullptr);
    }
    ASSERT_TRUE(TWriteJournal::LeftByThisProcess(dir.path));
    {
        TWriteJournal journal(dir.path, [&] { TWriteJournal::ReplayLeftJournal(dir.path); });
        ASSERT_TRUE(journal.Capture(&f, 0, b.data(), 100));
        journal.Commit();
    }
    f.CloseFile();
    // Another opener's replay, should a journal still be there.
    TWriteJournal::ReplayLeftJournal(dir.path);
    std::vector<uint8_t> expected(8292, 0);
    std::fill_n(expected.begin(), 100, 'b');
    std::fill_n(expected.begin() + 8192, 100, 'a');
    EXPECT_EQ(FileBytes(dir.path + "t.dat"), expected);
    EXPECT_FALSE(TWriteJournal::LeftByThisProcess(dir.path));
    TWriteJournal::LetGoKept(dir.path);
}

}  // namespace

// Each folder's journal stays kept open between its commits however many commits follow, also
// while other folders keep theirs: every commit after the first uses the same file, found empty.
TEST(WriteJournalTest, EachFoldersJournalStaysKeptAcrossManyCommits) {
    constexpr int kFolders = 3, kCommits = 12;
    testutil::TempFolder dirs[kFolders];
    TFileRegistry reg;
    TEngineFile files[kFolders];
    ino_t kept[kFolders] = {};
    off_t keptSize[kFolders] = {};
    for (int k = 0; k < kFolders; ++k) {
        files[k].SetRegistry(reg);
        files[k].SetFileName(dirs[k].path + "t.dat");
        files[k].CreateFile();
    }
    for (int round = 0; round < kCommits; ++round) {
        for (int k = 0; k < kFolders; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", folder " + std::to_string(k));
            {
                TWriteJournal journal(dirs[k].path, nullptr);
                const std::vector<uint8_t> bytes(100, static_cast<uint8_t>(round));
                ASSERT_TRUE(journal.Capture(&files[k], 0, bytes.data(), 100));
                ASSERT_TRUE(journal.Capture(&files[k], 4096, bytes.data(), 100));
                journal.Commit();
            }
            const std::string name = TWriteJournal::JournalFileName(dirs[k].path);
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0) << "the journal is kept, not removed";
            EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dirs[k].path));
            if (round == 0) {
                kept[k] = st.st_ino;
                keptSize[k] = st.st_size;
                EXPECT_GT(st.st_size, 0) << "the journal is not cut between commits";
            }
            EXPECT_EQ(st.st_ino, kept[k]) << "the kept journal serves the next commit";
            EXPECT_EQ(st.st_size, keptSize[k]) << "each record is written over the last, not after it";
        }
    }
    for (int k = 0; k < kFolders; ++k) {
        TWriteJournal::LetGoKept(dirs[k].path);
        EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dirs[k].path)));
    }
}
