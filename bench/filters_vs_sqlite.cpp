// Filters on a cursor against SQLite's WHERE, same data, same machine, one run, over 200,000
// records (ID primary key; K and R indexed integers; U an unindexed integer; Name an unindexed
// text):
//   1. an indexed equality (K = constant, about 20 records);
//   2. an indexed range returning about 1 % (R BETWEEN);
//   3. an unindexed LIKE '%xy%' scan (about 2 %);
//   4. the AND of an indexed range (about 10 %) and an unindexed condition.
// Each is counted (our filter built and activated and RecordCount read; SQLite's COUNT(*)) and
// walked (every passing record read with two fields; SQLite's SELECT stepped through), repeated and
// the best time kept. Our table is opened exclusively with SQLite's cache size for both buffers.
// Ratios are our time over SQLite's (below 1: we are faster).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/types.h"

namespace {

using namespace bench;

// IDs run from 1 to this number. The share of rows each query returns follows from it and from the
// value ranges drawn in MakeRows, so changing it moves the row counts but not the percentages.
constexpr int32_t kRecords = 200000;
// Runs of each query (the best is kept); VERMANA_BENCH_REPEATS raises it for profiling.
int Repeats() {
    // atoi gives 0 for text that is not a number, so such a value, like zero or a negative one,
    // falls back to 5 runs.
    const char* v = std::getenv("VERMANA_BENCH_REPEATS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 5;
}
// Read once at startup, so both engines get the same number of runs and main prints the number
// really used.
const int kRepeats = Repeats();
// VERMANA_BENCH_QUERY=n (1-4) runs only that query (for profiling).
bool Wanted(size_t i) {
    // Queries are numbered from 1 and kQueries from 0: a value of 2 selects i == 1. A value that
    // atoi turns into 0 selects no query at all, while an unset variable selects all four.
    const char* v = std::getenv("VERMANA_BENCH_QUERY");
    return !v || std::atoi(v) == static_cast<int>(i) + 1;
}

struct TRow {
    int32_t id, k, r, u;
    std::string name;
};

// Both engines load this one vector, so the rows and checksums they report can be compared
// exactly. The seed is fixed to make repeated runs work on the same data.
std::vector<TRow> MakeRows() {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> letter(0, 25);
    std::vector<TRow> rows;
    rows.reserve(kRecords);
    for (int32_t i = 1; i <= kRecords; ++i) {
        std::string name;
        // Ten letters make nine adjacent pairs, each being "qz" once in 676 draws, so the LIKE
        // query passes about 200,000 * 9 / 676, or 2,660 rows.
        for (int c = 0; c < 10; ++c) name += static_cast<char>('a' + letter(rng));
        // K takes 10,000 values, so one value is shared by about 20 rows. R takes 100,000, so a
        // span of 1,000 holds about 2,000 rows. The braces evaluate left to right, which fixes the
        // order in which k, r and u draw from the generator.
        rows.push_back({i, static_cast<int32_t>(rng() % 10000), static_cast<int32_t>(rng() % 100000),
                        static_cast<int32_t>(rng() % 100), name});
    }
    return rows;
}

// The two texts of a query must select the same rows, since main compares what they return; What
// is just the printed label.
struct TQuery {
    const char* What;
    const char* Ours;     // filter text
    const char* Sqlite;   // WHERE clause
};

// The position here is the index into both result vectors and, plus one, the number
// VERMANA_BENCH_QUERY takes. In the last query U < 30 keeps about 30 % of the 20,000 rows in the R
// range, so about 6,000 remain.
const TQuery kQueries[] = {
    {"indexed equality (K = 1234)", "K = 1234", "k = 1234"},
    {"indexed range, ~1 % (R BETWEEN)", "R BETWEEN 50000 AND 50999", "r BETWEEN 50000 AND 50999"},
    {"unindexed LIKE '%qz%' scan", "Name LIKE '%qz%'", "name LIKE '%qz%'"},
    {"indexed range AND unindexed condition", "(R BETWEEN 20000 AND 29999) AND (U < 30)",
     "(r BETWEEN 20000 AND 29999) AND (u < 30)"},
};

struct TResult {
    // The large start value lets the first measured run win std::min. A query that was not
    // selected keeps it on both sides, so its ratios print as 1.00.
    double count = 1e9, walk = 1e9;
    long rows = 0, checksum = 0;
};

// Loads the rows, then times each query by adding a filter to the one open cursor, counting,
// walking and dropping the filter again. The scope, session and directory are locals declared in
// the order they depend on each other, so they are destroyed in reverse after the cursor is gone.
std::vector<TResult> RunOurs(const std::vector<TRow>& rows, const std::string& folder) {
    using namespace korvel;
    std::vector<TResult> results;
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    // The two limits together come to 2,048,000. RunSqlite sets no cache size of its own, so a
    // change here shifts the balance between the engines.
    engine->SetMaxDataBufferSize(1000 * 1024);
    engine->SetMaxIndexBufferSize(1000 * 1024);
    engine->Initialize("korvel.lck");
    TDataTable::Install();
    TDataSession session(engine);
    TDataDirectory db(&session, "bench", folder, false);
    std::vector<TFieldDefinition> fields(5);
    const char* names[] = {"ID", "K", "R", "U", "Name"};
    // Field numbers start at 1 and the vector at 0. The loop makes every field an integer, and the
    // last one is turned into text afterwards.
    for (uint16_t i = 0; i < 5; ++i) {
        fields[i].FieldNum = static_cast<uint16_t>(i + 1);
        fields[i].FieldName = names[i];
        fields[i].DataType = fldINTEGER;
    }
    fields[4].DataType = fldSTRING;
    fields[4].Length = 20;
    TIndexDefinitions defs;
    // KeyFields holds field numbers, not vector positions: 1 is ID, 2 is K and 3 is R. The 2 given
    // to CreateTable matches the two named entries, ByK and ByR.
    defs[0].KeyFields[0] = 1;
    defs[0].KeyUnique = true;
    defs[1].IndexName = "ByK";
    defs[1].KeyFields[0] = 2;
    defs[2].IndexName = "ByR";
    defs[2].KeyFields[0] = 3;
    auto* c = new TDataCursor(db);
    c->SetTableName("rows");
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 2, defs, true);
    std::vector<uint8_t> r(c->RecordSize(), 0);
    for (const TRow& row : rows) {
        c->InitRecord(r.data());
        c->PutField(1, r.data(), &row.id);
        c->PutField(2, r.data(), &row.k);
        c->PutField(3, r.data(), &row.r);
        c->PutField(4, r.data(), &row.u);
        c->PutField(5, r.data(), row.name.c_str());
        c->AppendRecord(r.data(), false);
    }
    // Flushed before the first clock starts, to keep the cost of loading out of the query times.
    c->FlushBuffers(true, false, true, true, false);
    c->SetIndexPos(0);
    for (size_t qi = 0; qi < std::size(kQueries); ++qi) {
        const TQuery& q = kQueries[qi];
        TResult res;
        // With Wanted in the condition an unselected query runs zero times but still has its
        // result pushed, which keeps results in step with kQueries.
        for (int rep = 0; rep < kRepeats && Wanted(qi); ++rep) {
            // The clock starts before the filter is added, so parsing and activating it are part
            // of the count time. The walk then reuses the active filter.
            auto start = Clock::now();
            int32_t handle = 0;
            const std::string text = q.Ours;
            c->AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, handle);
            c->ActivateFilter(handle);
            res.rows = c->RecordCount();
            res.count = std::min(res.count, Seconds(start));
            start = Clock::now();
            long sum = 0;
            int32_t id = 0;
            char name[32];
            bool blank = false;
            // The comma expression positions before the first record and then reads it. Any
            // nonzero status ends the loop, so a walk cut short shows up as a different checksum.
            for (uint16_t st = (c->SetToBegin(), c->GetNextRecord(r.data())); st == 0; st = c->GetNextRecord(r.data())) {
                c->GetField(1, r.data(), &id, blank);
                c->GetField(5, r.data(), name, blank);
                // A sum does not depend on the order of the records, so the engines may walk in
                // different orders. ID 7 with a name starting with q adds 7 + 113 = 120.
                sum += id + name[0];
            }
            res.walk = std::min(res.walk, Seconds(start));
            res.checksum = sum;
            // Dropped in every run so that the next one builds its filter anew and no condition
            // carries over into the next query.
            c->DropFilter(handle);
        }
        results.push_back(res);
    }
    c->CloseCursor();
    delete c;
    return results;
}

// Does the same work as RunOurs through a database file in the same folder. Creating, loading and
// analyzing happen before any clock starts.
std::vector<TResult> RunSqlite(const std::vector<TRow>& rows, const std::string& folder) {
    std::vector<TResult> results;
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "rows.sqlite").c_str(), &db), db, "open");
    // INTEGER PRIMARY KEY makes id the rowid itself, so lookups by id need no separate index.
    Check(sqlite3_exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, k INTEGER, r INTEGER, u INTEGER, name TEXT)",
                       nullptr, nullptr, nullptr),
          db, "create");
    Check(sqlite3_exec(db, "CREATE INDEX byk ON rows(k)", nullptr, nullptr, nullptr), db, "index k");
    Check(sqlite3_exec(db, "CREATE INDEX byr ON rows(r)", nullptr, nullptr, nullptr), db, "index r");
    // One transaction around the load; otherwise each insert would commit on its own.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?,?,?)", -1, &insert, nullptr), db, "prepare");
    for (const TRow& row : rows) {
        sqlite3_bind_int(insert, 1, row.id);
        sqlite3_bind_int(insert, 2, row.k);
        sqlite3_bind_int(insert, 3, row.r);
        sqlite3_bind_int(insert, 4, row.u);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because rows
        // outlives the statement.
        sqlite3_bind_text(insert, 5, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
        // A successful insert returns SQLITE_DONE, and the count step below returns SQLITE_ROW, so
        // Check has to accept both besides SQLITE_OK.
        Check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    // Gives the planner statistics on the two indexes, which it uses to choose between an index
    // and a scan.
    Check(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), db, "analyze");
    for (size_t qi = 0; qi < std::size(kQueries); ++qi) {
        const TQuery& q = kQueries[qi];
        TResult res;
        // An untouched result is pushed to keep the positions equal to those of kQueries.
        if (!Wanted(qi)) {
            results.push_back(res);
            continue;
        }
        // Both texts are put together outside the timed stretches; preparing them is timed in
        // every run.
        const std::string count = std::string("SELECT COUNT(*) FROM rows WHERE ") + q.Sqlite;
        const std::string walk = std::string("SELECT id, name FROM rows WHERE ") + q.Sqlite;
        for (int rep = 0; rep < kRepeats; ++rep) {
            auto start = Clock::now();
            sqlite3_stmt* s = nullptr;
            Check(sqlite3_prepare_v2(db, count.c_str(), -1, &s, nullptr), db, "count");
            Check(sqlite3_step(s), db, "count step");
            res.rows = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
            res.count = std::min(res.count, Seconds(start));
            start = Clock::now();
            long sum = 0;
            Check(sqlite3_prepare_v2(db, walk.c_str(), -1, &s, nullptr), db, "walk");
            while (sqlite3_step(s) == SQLITE_ROW) {
                // The text pointer is valid only until the next step or finalize, so its first
                // byte is used at once.
                const unsigned char* name = sqlite3_column_text(s, 1);
                sum += sqlite3_column_int(s, 0) + (name ? name[0] : 0);
            }
            sqlite3_finalize(s);
            res.walk = std::min(res.walk, Seconds(start));
            res.checksum = sum;
        }
        results.push_back(res);
    }
    sqlite3_close(db);
    return results;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/vermana-bench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(tmpl)) + "/";
    const std::vector<TRow> rows = MakeRows();
    const std::vector<TResult> peer = RunSqlite(rows, folder);
    const std::vector<TResult> ours = RunOurs(rows, folder);
    // Both engines have closed their files by now, as each run function closes what it opened
    // before returning.
    std::filesystem::remove_all(folder);
    std::printf("%-42s %7s %10s %10s %7s %10s %10s %7s\n", "filter (200,000 records)", "rows", "sqlite s", "ours s",
                "ratio", "sqlite s", "ours s", "ratio");
    std::printf("%-42s %7s %10s %10s %7s %10s %10s %7s\n", "", "", "count", "count", "count", "walk", "walk", "walk");
    bool same = true;
    for (size_t i = 0; i < peer.size(); ++i) {
        std::printf("%-42s %7ld %10.5f %10.5f %7.2f %10.5f %10.5f %7.2f\n", kQueries[i].What, ours[i].rows,
                    peer[i].count, ours[i].count, ours[i].count / peer[i].count, peer[i].walk, ours[i].walk,
                    ours[i].walk / peer[i].walk);
        // Row counts and checksums must both agree. Unselected queries compare 0 with 0 and so do
        // not disturb the result.
        same = same && peer[i].rows == ours[i].rows && peer[i].checksum == ours[i].checksum;
    }
    std::printf("ratio = our time / SQLite's time (below 1: faster); best of %d runs each\n", kRepeats);
    if (!same) {
        std::printf("results differ from SQLite's\n");
        return 1;
    }
    return 0;
}
