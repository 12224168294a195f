// The journal carries only the sectors of each block that a commit changes. A machine that stops
// while the blocks go in place may leave any mix of their sectors old and new on disk (the disk
// writes sector by sector); the replay of the journal must then bring every one of them to what the
// commit wrote. What the commit wrote is taken from a twin run whose journal carries every block
// whole, on the same operations in a folder of its own.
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
    return {Field(1, "ID", fldINTEGER), Field(2, "Name", fldSTRING, 24), Field(3, "Amount", fldFLOAT)};
}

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
};

// Rows in, a commit that fails before its journal is complete (rolled back), then a commit whose
// blocks cannot be written in place: it is left in its journal, the files as they were.
TRun LeaveACommit(TDataEngine* engine, const std::string& folder, bool wholeWrites) {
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
            creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false,
                                Fields(), 1, Indexes(), false);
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
            c.AppendRecord(r.data(), false);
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
        // The commit left for replay: rows on pages the failed commit changed too, and elsewhere.
        TWriteJournal::SetFaultHook([](TJournalStep step) { return step == TJournalStep::InPlaceWrite; });
        db.StartTransaction(false, nullptr);
        id -= 3;
        for (int i = 0; i < 6; ++i) append();
        db.CommitTransaction(false, true, false);
        TWriteJournal::SetFaultHook(nullptr);
        run.Journal = Bytes(TWriteJournal::JournalFileName(folder));
        EXPECT_EQ(TableFiles(folder), run.Before);
        c.CloseCursor();
    }
    TWriteJournal::SetWholeWrites(false);
    return run;
}

TEST(JournalSectorsTest, AReplayBringsEverySectorOfACommitBackWhateverMixTheDiskWasLeftWith) {
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    engine->SetLargeFileSupport(true);
    engine->Initialize("korvel.lck");
    TDataTable::Install();
    testutil::TempFolder dir;
    const std::string root = dir.path;
    const TRun whole = LeaveACommit(engine, root + "whole/", true);
    const TRun narrowed = LeaveACommit(engine, root + "narrowed/", false);
    TWriteJournal::SetFaultHook(nullptr);
    ASSERT_FALSE(narrowed.Journal.empty());
    EXPECT_LT(narrowed.Journal.size() * 3, whole.Journal.size() * 2) << "the journal carries whole blocks";
    ASSERT_EQ(Timeless(narrowed.Before), Timeless(whole.Before));
    // What the commit wrote: the whole blocks replayed.
    const TFiles committed = Timeless(Replayed(root + "reference/", whole.Before, whole.Journal));
    ASSERT_NE(committed, Timeless(whole.Before));
    EXPECT_EQ(Timeless(Replayed(root + "mix/", narrowed.Before, narrowed.Journal)), committed);
    // The disk left with each changed sector old or new at random.
    constexpr size_t kSector = 512;
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        TFiles mix = Timeless(narrowed.Before);
        size_t changed = 0;
        for (auto& [name, bytes] : mix) {
            const std::vector<uint8_t>& after = committed.at(name);
            if (bytes.size() < after.size()) bytes.resize(after.size(), 0);
            for (size_t at = 0; at < after.size(); at += kSector) {
                const size_t end = std::min(after.size(), at + kSector);
                if (std::equal(bytes.begin() + at, bytes.begin() + end, after.begin() + at)) continue;
                ++changed;
                if (rng() % 2) std::copy(after.begin() + at, after.begin() + end, bytes.begin() + at);
            }
        }
        ASSERT_GT(changed, 4u);
        ASSERT_EQ(Timeless(Replayed(root + "mix/", mix, narrowed.Journal)), committed) << "round " << round;
    }
}

}  // namespace
}  // namespace korvel
