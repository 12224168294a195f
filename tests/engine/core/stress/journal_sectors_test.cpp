// The journal carries only the sectors of each block that a commit changes. A machine that stops
// while the blocks go in place may leave any mix of their sectors old and new on disk (the disk
// writes sector by sector), and a sector it was writing torn, holding neither; the replay of the
// journal must then bring every one of them to what the commit wrote, and nothing may go in place
// that the journal does not hold. What the commit wrote is taken from a twin run whose journal
// carries every block whole, on the same operations in a folder of its own. Sectors are the
// file's: blocks of an index page or BLOB block size that is no multiple of 512 start inside one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/tables/data_file.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel {
namespace {

using TFiles = std::map<std::string, std::vector<uint8_t>>;  // by plain name

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The table's files in folder.
TFiles TableFiles(const std::string& folder) {
    TFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("torn.")) files[name] = Bytes(entry.path());
    }
    return files;
}

// Replays journal onto files in a folder of their own; the files afterwards.
TFiles Replayed(const std::string& folder, const TFiles& files, const std::vector<uint8_t>& journal) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) Put(folder + name, bytes);
    Put(TWriteJournal::JournalFileName(folder), journal);
    EXPECT_TRUE(TWriteJournal::ReplayLeftJournal(folder));
    return TableFiles(folder);
}

std::vector<TFieldDefinition> Fields() {
    using testutil::Field;
    return {Field(1, "ID", fldINTEGER), Field(2, "Name", fldSTRING, 24), Field(3, "Amount", fldFLOAT),
            Field(4, "Notes", fldBLOB, 0, fldstMEMO)};
}

// The sizes of the index pages and BLOB blocks.
struct TGeometry {
    const char* Name;
    int32_t IndexPageSize;
    int32_t BlobBlockSize;
};
const TGeometry kGeometries[] = {{"SectorBlocks", 4096, 512}, {"BlocksAcrossSectors", 1544, 1032}};

// Where a file's blocks lie.
struct TBlocks {
    int64_t HeaderSize = 0;
    int64_t BlockSize = 1;
    // Whether [at, at + n) lies inside one block.
    bool Inside(int64_t at, int64_t n) const {
        return at >= HeaderSize && (at - HeaderSize) / BlockSize == (at + n - 1 - HeaderSize) / BlockSize;
    }
};
using TLayout = std::map<std::string, TBlocks>;  // by plain name

TLayout LayoutOf(TDataTable& t) {
    return {{"torn.dat", {t.DataFile().HeaderSize(), t.DataFile().IOBlockSize()}},
            {"torn.idx", {t.IndexFile().HeaderSize(), t.IndexFile().IOBlockSize()}},
            {"torn.blb", {t.BlobFile().HeaderSize(), t.BlobFile().IOBlockSize()}}};
}

constexpr size_t kSector = 512;
constexpr uint8_t kPoison = 0xA5;

// The bytes of each file that the journal of folder writes, found by replaying it onto files of
// nothing but one byte value and then another.
std::map<std::string, std::vector<bool>> HeldBytes(const std::string& folder, const std::string& scratch) {
    const std::vector<uint8_t> journal = Bytes(TWriteJournal::JournalFileName(folder));
    std::map<std::string, std::vector<bool>> held;
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        for (const auto& [name, bytes] : TableFiles(folder)) Put(scratch + name, std::vector<uint8_t>(bytes.size(), fill));
        Put(TWriteJournal::JournalFileName(scratch), journal);
        EXPECT_TRUE(TWriteJournal::ReplayLeftJournal(scratch));
        for (const auto& [name, bytes] : TableFiles(scratch)) {
            std::vector<bool>& h = held[name];
            if (h.size() < bytes.size()) h.resize(bytes.size(), false);
            for (size_t i = 0; i < bytes.size(); ++i) h[i] = h[i] || bytes[i] != fill;
        }
    }
    return held;
}

// The sectors of the table files that the commit's journal holds nothing of, overwritten with
// poison just before the commit writes in place; afterwards, those the commit wrote over.
struct TPoisoned {
    std::string Folder, Scratch;
    std::map<std::string, std::vector<size_t>> Sectors;  // offsets, by plain name
    std::map<std::string, std::vector<uint8_t>> Saved;   // the files before poisoning
    bool Done = false;
    std::vector<std::string> Written;  // what WrittenOver found once the commit returned

    void Poison() {
        Done = true;
        const auto held = HeldBytes(Folder, Scratch);
        for (auto& [name, bytes] : TableFiles(Folder)) {
            Saved[name] = bytes;
            const auto h = held.find(name);
            for (size_t at = 0; at + kSector <= bytes.size(); at += kSector) {
                bool any = false;
                for (size_t i = at; h != held.end() && i < at + kSector && i < h->second.size(); ++i) any = any || h->second[i];
                if (any) continue;
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSector, kPoison);
                Sectors[name].push_back(at);
            }
            std::fstream f(Folder + name, std::ios::in | std::ios::out | std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // The poisoned sectors written over, as "file@offset".
    std::vector<std::string> WrittenOver() const {
        std::vector<std::string> out;
        const TFiles now = TableFiles(Folder);
        for (const auto& [name, offsets] : Sectors)
            for (size_t at : offsets) {
                const std::vector<uint8_t>& bytes = now.at(name);
                if (std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + kSector),
                                [](uint8_t b) { return b != kPoison; }))
                    out.push_back(name + "@" + std::to_string(at));
            }
        return out;
    }
    // The poisoned sectors get their bytes back, so that the table reads right again.
    void Heal() {
        const TFiles now = TableFiles(Folder);
        for (const auto& [name, offsets] : Sectors) {
            std::vector<uint8_t> bytes = now.at(name);
            for (size_t at : offsets)
                if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + kSector),
                                [](uint8_t b) { return b == kPoison; }))
                    std::copy_n(Saved[name].begin() + static_cast<std::ptrdiff_t>(at), kSector,
                                bytes.begin() + static_cast<std::ptrdiff_t>(at));
            Put(Folder + name, bytes);
        }
    }
};

// A unique primary index on ID, and one on Name (rows land all over its pages).
TIndexDefinitions Indexes() {
    TIndexDefinitions defs;
    defs[0].KeyFields[0] = 1;
    defs[0].KeyUnique = true;
    defs[1].IndexName = "ByName";
    defs[1].KeyFields[0] = 2;
    return defs;
}

// The files without the time of the data file's last update (the two runs write it apart).
TFiles Timeless(TFiles files) {
    std::vector<uint8_t>& data = files.at("torn.dat");
    if (data.size() >= kDhLastUpdated + 8) std::fill_n(data.begin() + kDhLastUpdated, 8, 0);
    return files;
}

struct TRun {
    TFiles Before;                 // the files before the commit left for replay
    std::vector<uint8_t> Journal;  // its journal
    TLayout Layout;
};

// Rows in, a commit that fails before its journal is complete (rolled back), then a commit whose
// blocks cannot be written in place: it is left in its journal, the files as they were. With
// poisoned, that last commit goes in place instead, the sectors its journal does not hold
// poisoned before it writes there.
TRun LeaveACommit(TDataEngine* engine, const std::string& folder, bool wholeWrites, const TGeometry& geometry,
                  TPoisoned* poisoned = nullptr) {
    TWriteJournal::SetWholeWrites(wholeWrites);
    std::filesystem::create_directories(folder);
    TRun run;
    {
        TDataSession session(engine);
        TDataDirectory db(&session, "torn", folder, false);
        {
            TDataCursor creator(db);
            creator.SetTableName("torn");
            creator.SetExclusive(true);
            creator.CreateTable(0, 1, 0, false, "", "", geometry.IndexPageSize, geometry.BlobBlockSize, 0, nullptr,
                                {}, {}, false, Fields(), 1, Indexes(), false);
        }
        TDataCursor c(db);
        c.SetTableName("torn");
        c.OpenCursor();
        std::vector<uint8_t> r(c.RecordSize(), 0);
        std::mt19937 rng(11);
        int32_t id = 0;
        auto append = [&] {
            ++id;
            std::string name;
            for (int k = 0; k < 16; ++k) name += static_cast<char>('A' + rng() % 26);
            const double amount = id * 0.5;
            c.InitRecord(r.data());
            c.PutField(1, r.data(), &id);
            c.PutField(2, r.data(), name.c_str());
            c.PutField(3, r.data(), &amount);
            // The first rows' notes fill the first BLOB blocks, which lie right after the header.
            if (id <= 4) {
                const std::string notes(2500, static_cast<char>('a' + id));
                int32_t size = 0;
                c.OpenBlob(4, r.data(), kBlobOpenWrite, false, false, size);
                c.PutBlob(4, r.data(), 0, notes.data(), static_cast<int32_t>(notes.size()));
            }
            c.AppendRecord(r.data(), false);
            if (c.ValidBlobHandle(4, r.data())) c.FreeBlob(4, r.data());
        };
        // A few bytes inside the first row's notes: its first BLOB block changes in a few sectors,
        // next to the BLOB header, which goes whole.
        auto touchFirstNotes = [&] {
            ASSERT_TRUE(c.GoFirstRecord());
            std::vector<uint8_t> first(c.RecordSize(), 0);
            // Locking compares the image with the record as stored.
            ASSERT_EQ(c.GetCurrentRecord(first.data(), false), 0);
            ASSERT_EQ(c.GetCurrentRecord(first.data(), true), 0);
            int32_t size = 0;
            c.OpenBlob(4, first.data(), kBlobOpenWrite, false, false, size);
            c.PutBlob(4, first.data(), 300, "changed", 7);
            c.ModifyRecord(first.data());
            if (c.ValidBlobHandle(4, first.data())) c.FreeBlob(4, first.data());
        };
        db.StartTransaction(false, nullptr);
        for (int i = 0; i < 3000; ++i) append();
        db.CommitTransaction(false, true, false);
        // Commits of a row each: the same pages written again and again.
        for (int i = 0; i < 40; ++i) {
            db.StartTransaction(false, nullptr);
            append();
            db.CommitTransaction(false, true, false);
        }
        // A commit whose journal cannot be written: none of its pages reach the files.
        TWriteJournal::SetFaultHook([](TJournalStep step) { return step == TJournalStep::JournalWrite; });
        db.StartTransaction(false, nullptr);
        for (int i = 0; i < 5; ++i) append();
        EXPECT_ANY_THROW(db.CommitTransaction(false, true, false));
        if (db.InTransaction()) db.RollbackTransaction(false);
        TWriteJournal::SetFaultHook(nullptr);
        run.Before = TableFiles(folder);
        run.Layout = LayoutOf(*c.DataTable());
        // The commit left for replay: rows on pages the failed commit changed too, and elsewhere.
        if (poisoned)
            TWriteJournal::SetFaultHook([poisoned](TJournalStep step) {
                if (step == TJournalStep::InPlaceWrite && !poisoned->Done) poisoned->Poison();
                return false;
            });
        else
            TWriteJournal::SetFaultHook([](TJournalStep step) { return step == TJournalStep::InPlaceWrite; });
        db.StartTransaction(false, nullptr);
        id -= 3;
        for (int i = 0; i < 6; ++i) append();
        touchFirstNotes();
        db.CommitTransaction(false, true, false);
        TWriteJournal::SetFaultHook(nullptr);
        if (poisoned) {
            EXPECT_TRUE(poisoned->Done);
            poisoned->Written = poisoned->WrittenOver();
            poisoned->Heal();
            c.CloseCursor();
            TWriteJournal::SetWholeWrites(false);
            return run;
        }
        run.Journal = Bytes(TWriteJournal::JournalFileName(folder));
        EXPECT_EQ(TableFiles(folder), run.Before);
        c.CloseCursor();
    }
    TWriteJournal::SetWholeWrites(false);
    return run;
}

class JournalSectorsTest : public ::testing::TestWithParam<TGeometry> {
protected:
    void SetUp() override {
        engine = scope.Handle();
        engine->SetLargeFileSupport(true);
        engine->Initialize("korvel.lck");
        TDataTable::Install();
    }
    void TearDown() override {
        TWriteJournal::SetFaultHook(nullptr);
        TWriteJournal::SetWholeWrites(false);
    }
    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

TEST_P(JournalSectorsTest, AReplayBringsEverySectorOfACommitBackWhateverMixTheDiskWasLeftWith) {
    const std::string root = dir.path;
    const TRun whole = LeaveACommit(engine, root + "whole/", true, GetParam());
    const TRun narrowed = LeaveACommit(engine, root + "narrowed/", false, GetParam());
    TWriteJournal::SetFaultHook(nullptr);
    ASSERT_FALSE(narrowed.Journal.empty());
    EXPECT_LT(narrowed.Journal.size() * 3, whole.Journal.size() * 2) << "the journal carries whole blocks";
    ASSERT_EQ(Timeless(narrowed.Before), Timeless(whole.Before));
    // What the commit wrote: the whole blocks replayed.
    const TFiles committed = Timeless(Replayed(root + "reference/", whole.Before, whole.Journal));
    ASSERT_NE(committed, Timeless(whole.Before));
    EXPECT_EQ(Timeless(Replayed(root + "mix/", narrowed.Before, narrowed.Journal)), committed);
    // The disk left with each changed sector old or new at random, or torn: a sector inside a
    // block (one that lies across two blocks may hold bytes of a block the commit did not write)
    // then holds neither.
    std::mt19937 rng(5);
    size_t tornInsideUnaligned = 0;
    for (int round = 0; round < 20; ++round) {
        TFiles mix = Timeless(narrowed.Before);
        size_t changed = 0, torn = 0;
        for (auto& [name, bytes] : mix) {
            const std::vector<uint8_t>& after = committed.at(name);
            const TBlocks& blocks = narrowed.Layout.at(name);
            if (bytes.size() < after.size()) bytes.resize(after.size(), 0);
            for (size_t at = 0; at < after.size(); at += kSector) {
                const size_t end = std::min(after.size(), at + kSector);
                if (std::equal(bytes.begin() + at, bytes.begin() + end, after.begin() + at)) continue;
                ++changed;
                const uint32_t pick = rng() % 3;
                if (pick == 2 && blocks.Inside(static_cast<int64_t>(at), static_cast<int64_t>(end - at))) {
                    ++torn;
                    if ((at - static_cast<size_t>(blocks.HeaderSize)) % static_cast<size_t>(blocks.BlockSize) % kSector != 0)
                        ++tornInsideUnaligned;
                    for (size_t i = at; i < end; ++i) bytes[i] = static_cast<uint8_t>(rng());
                } else if (pick == 1) {
                    std::copy(after.begin() + at, after.begin() + end, bytes.begin() + at);
                }
            }
        }
        ASSERT_GT(changed, 4u);
        ASSERT_GT(torn, 0u);
        ASSERT_EQ(Timeless(Replayed(root + "mix/", mix, narrowed.Journal)), committed) << "round " << round;
    }
    const std::string geometry = GetParam().Name;
    if (geometry != "SectorBlocks") EXPECT_GT(tornInsideUnaligned, 0u) << "no torn sector lay across a block's sectors";
}

// Of a block whose sectors the journal holds only in part, only those go in place: a torn write of
// any other could not be mended by a replay.
TEST_P(JournalSectorsTest, NothingGoesInPlaceThatTheJournalDoesNotHold) {
    TPoisoned poisoned;
    poisoned.Folder = dir.path + "poisoned/";
    poisoned.Scratch = dir.path + "held/";
    LeaveACommit(engine, poisoned.Folder, false, GetParam(), &poisoned);
    ASSERT_TRUE(poisoned.Done);
    size_t count = 0;
    for (const auto& [name, offsets] : poisoned.Sectors) count += offsets.size();
    ASSERT_GT(count, 10u);
    EXPECT_EQ(poisoned.Written, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Geometries, JournalSectorsTest, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<TGeometry>& info) { return info.param.Name; });

}  // namespace
}  // namespace korvel
