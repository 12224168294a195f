// Adding and dropping an index on a table with records and memos, the power failing at any moment.
// Every write and sync of the operation is a moment to cut at; the disk then holds, of each file,
// what its last sync left, or everything written since, or any mix of their sectors (the disk
// writes sector by sector and in any order until a sync). The next opener finds the table with its
// old indexes or its new ones, every row of the state it has and the consistency checker clean;
// a cut right after the operation returned, with only what was synced on disk, finds the new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/session.h"
#include "engine/core/files/write_journal.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::stress {
namespace {

constexpr int32_t kWorkerRows = 150;
constexpr size_t kSector = 512;
constexpr int kMixesPerCut = 6;

using TFiles = std::map<std::string, std::vector<uint8_t>>;  // by plain name; a missing file is absent

// The table's files and the folder's journal.
TFiles ReadFolder(const std::string& folder) {
    TFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(std::string(kJournalTable) + ".") && name != "korvel.jnl") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void WriteFolder(const std::string& folder, const TFiles& files) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files)
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A moment of the operation: per file what the syncs made durable and what the writes made of it.
struct TCut {
    TFiles Durable, Written;
    bool operator==(const TCut&) const = default;
};

// Follows the operation's writes and syncs through the engine's test seams (plain functions, hence
// one recorder at a time). Before each write, sync, rename or journal step the folder is noted as a
// cut; a file synced takes its bytes after the sync as durable at the next note.
struct TRecorder {
    std::string Folder;
    TFiles Durable;
    std::set<std::string> Syncing;
    std::vector<TCut> Cuts;

    void Note() {
        TFiles now = ReadFolder(Folder);
        for (const std::string& name : Syncing) {
            const auto it = now.find(name);
            if (it == now.end())
                Durable.erase(name);
            else
                Durable[name] = it->second;
        }
        Syncing.clear();
        TCut cut{Durable, std::move(now)};
        if (Cuts.empty() || !(Cuts.back() == cut)) Cuts.push_back(std::move(cut));
    }
};
TRecorder* gRecorder = nullptr;

bool NoteFileStep(TFileOperation op, const std::string& name) {
    if (!name.starts_with(gRecorder->Folder)) return false;
    gRecorder->Note();
    if (op == TFileOperation::Flush) gRecorder->Syncing.insert(name.substr(gRecorder->Folder.size()));
    return false;
}

// A disk the cut may have left: of each file the durable or the written length, each sector of it
// from either (zeros where that one is shorter).
TFiles Mix(const TCut& cut, std::mt19937& rng) {
    TFiles mixed;
    std::set<std::string> names;
    for (const auto& [name, bytes] : cut.Durable) names.insert(name);
    for (const auto& [name, bytes] : cut.Written) names.insert(name);
    static const std::vector<uint8_t> kAbsent;
    for (const std::string& name : names) {
        const auto d = cut.Durable.find(name), w = cut.Written.find(name);
        const std::vector<uint8_t>& durable = d == cut.Durable.end() ? kAbsent : d->second;
        const std::vector<uint8_t>& written = w == cut.Written.end() ? kAbsent : w->second;
        const bool durableLength = rng() % 2 == 0;
        if ((durableLength ? d : w) == (durableLength ? cut.Durable.end() : cut.Written.end())) continue;
        std::vector<uint8_t> bytes((durableLength ? durable : written).size(), 0);
        for (size_t at = 0; at < bytes.size(); at += kSector) {
            const std::vector<uint8_t>& from = rng() % 2 ? durable : written;
            const size_t end = std::min({bytes.size(), at + kSector, std::max(from.size(), at)});
            if (end > at) std::copy(from.begin() + at, from.begin() + end, bytes.begin() + at);
        }
        mixed[name] = std::move(bytes);
    }
    return mixed;
}

// The index set a table state has: each index's name and first key field.
std::string IndexSet(TDataCursor& c) {
    std::string set;
    for (uint8_t p = 0; p <= c.IndexCount(); ++p) {
        const TIndexDefinition& d = c.GetIndexDefinition(p);
        set += d.IndexName + ":" + std::to_string(d.KeyFields[0]) + " ";
    }
    return set;
}

struct TState {
    std::string Indexes;
    int32_t Rows = 0;
};

struct TIndexOp {
    const char* Name;
    std::function<void(TDataCursor&)> Run;
};

TIndexDefinition WorkerIndex(bool unique) {
    TIndexDefinition d;
    d.IndexName = "ByWorker";
    d.KeyUnique = unique;
    d.KeyFields[0] = 2;  // Worker
    return d;
}

const TIndexOp kOps[] = {
    {"AddSecondary", [](TDataCursor& c) { c.AddSecondaryIndex(WorkerIndex(false), false); }},
    {"AddPrimary",
     [](TDataCursor& c) {
         TIndexDefinition d;
         d.KeyFields[0] = 1;  // Code
         c.AddPrimaryIndex(d, false);
     }},
    // Every row has worker 0: all rows but one are removed, with their memos.
    {"AddUniqueRemovingRows", [](TDataCursor& c) { c.AddSecondaryIndex(WorkerIndex(true), true); }},
    {"DropSecondary", [](TDataCursor& c) { c.DeleteIndex("ByCode"); }},
};

class IndexPowerCutTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override {
        TWriteJournal::SetFaultHook(nullptr);
        SetFileFaultHook(nullptr);
        gRecorder = nullptr;
        TDataDirectory::SetSharedTableFactory(nullptr);
    }

    // The table in folder, opened as the next process after the cut opens it; or why it does not.
    bool Open(const std::string& folder, TState& state, std::string& problem) {
        try {
            TDataSession session(engine);
            TDataDirectory db(&session, "dados", folder, false);
            TDataCursor c(db);
            c.SetTableName(kJournalTable);
            c.OpenCursor();
            state.Indexes = IndexSet(c);
            state.Rows = Walk(c, "");
            for (uint8_t p = 1; p <= c.IndexCount(); ++p)
                if (Walk(c, c.GetIndexDefinition(p).IndexName) != state.Rows) problem = "the indexes disagree";
            const testing::TTableCheck check = testing::CheckTable(c);
            if (!check.Ok()) problem = check.Report();
            c.CloseCursor();
        } catch (const std::exception& e) {
            problem = e.what();
        }
        return problem.empty();
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

TEST_P(IndexPowerCutTest, ACutAnywhereLeavesTheOldIndexesOrTheNewOnesAndAReturnedChangeStays) {
    const TIndexOp& op = kOps[GetParam()];
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "db/", kWorkerRows);
    const std::string folder = options.Folder;
    TRecorder recorder;
    recorder.Folder = folder;
    recorder.Durable = ReadFolder(folder);
    {
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", folder, false);
        TDataCursor c(db);
        c.SetTableName(kJournalTable);
        c.SetExclusive(true);
        c.OpenCursor();
        gRecorder = &recorder;
        TWriteJournal::SetFaultHook([&recorder](TJournalStep step) {
            recorder.Note();
            if (step == TJournalStep::JournalSync) recorder.Syncing.insert("korvel.jnl");
            return false;
        });
        SetFileFaultHook(NoteFileStep);
        op.Run(c);
        recorder.Note();  // the operation has returned; nothing is closed yet
        TWriteJournal::SetFaultHook(nullptr);
        SetFileFaultHook(nullptr);
        gRecorder = nullptr;
        c.CloseCursor();
    }
    ASSERT_GT(recorder.Cuts.size(), 2u);

    // The states before and after, as the files were written.
    TState before, after;
    std::string problem;
    WriteFolder(dir.path + "before/", recorder.Cuts.front().Written);
    ASSERT_TRUE(Open(dir.path + "before/", before, problem)) << problem;
    WriteFolder(dir.path + "after/", recorder.Cuts.back().Written);
    ASSERT_TRUE(Open(dir.path + "after/", after, problem)) << problem;
    ASSERT_EQ(before.Rows, kWorkerRows);
    ASSERT_NE(before.Indexes, after.Indexes);

    std::mt19937 rng(7);
    int failed = 0, states = 0;
    std::string report;
    auto check = [&](const TFiles& disk, const std::string& what, bool mustBeNew) {
        ++states;
        const std::string state = dir.path + "cut/";
        WriteFolder(state, disk);
        TState found;
        std::string why;
        if (Open(state, found, why)) {
            const bool isOld = found.Indexes == before.Indexes && found.Rows == before.Rows;
            const bool isNew = found.Indexes == after.Indexes && found.Rows == after.Rows;
            if (mustBeNew && !isNew)
                why = "the change returned but is not on disk: " + found.Indexes;
            else if (!isOld && !isNew)
                why = "neither old nor new: " + found.Indexes + "with " + std::to_string(found.Rows) + " rows";
        }
        if (why.empty()) return;
        if (++failed <= 5) report += what + ": " + why + "\n";
    };
    for (size_t i = 0; i < recorder.Cuts.size(); ++i) {
        const TCut& cut = recorder.Cuts[i];
        const bool last = i + 1 == recorder.Cuts.size();
        const std::string at = "cut " + std::to_string(i) + " of " + std::to_string(recorder.Cuts.size());
        check(cut.Durable, at + ", only what was synced", last);
        check(cut.Written, at + ", everything written", false);
        for (int m = 0; m < kMixesPerCut; ++m) check(Mix(cut, rng), at + ", mix " + std::to_string(m), false);
    }
    EXPECT_EQ(failed, 0) << op.Name << ": " << failed << " of " << states << " states failed\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Operations, IndexPowerCutTest, ::testing::Range<size_t>(0, std::size(kOps)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kOps[info.param].Name; });

}  // namespace
}  // namespace korvel::stress
