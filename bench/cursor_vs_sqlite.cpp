// Records through our cursor against SQLite's C API, same work, same machine, in rounds (3, or
// VERMANA_BENCH_ROUNDS) that each run both sides; each figure is the best of its rounds, so that a
// burst of other work on the machine does not count against one side (VERMANA_BENCH_OURS=<KiB> runs
// our side alone once, for profiling):
//   1. appending 100,000 records into a table with a primary index (ID) and a secondary index (Name);
//   2. reading them all in Name order;
//   3. 100,000 point look-ups by primary key in random order;
//   4. modifying 30 % of the records by primary key (a new name, so the secondary index changes too);
//   5. deleting 20 % of the records by primary key.
// SQLite runs with prepared statements inside one transaction; our table is opened exclusively
// (no locks, buffers written when the cursor closes), which is the engine's form of one writer
// holding the table for the whole batch. Ratios are our time over SQLite's (below 1: we are faster).
// Then the cost of commits, on a shared table (locks, commit journal) against SQLite in its
// rollback-journal mode and in WAL mode, with the same durability on both sides (our forced flushes
// against synchronous=FULL, none against synchronous=OFF):
//   6. commit-heavy: one record per transaction;
//   7. bulk: 100,000 records in one transaction.
// Last, the growth of a bulk load: 100,000 and 1,000,000 records (keys out of order) into a table
// with a primary and four secondary indexes, ours opened exclusively with the default buffers,
// SQLite in one transaction; growth = the 1,000,000 time over ten times the 100,000 time (1: linear;
// n log n gives about 1.2). VERMANA_BENCH_SCALE=1 runs this part alone, once; VERMANA_BENCH_COMMITS=1
// runs the cost of commits alone.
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
using korvel::TDataCursor;

// IDs run from 1 to this count. MakeRows, PickChanges and the probes drawn in main share that
// range, so each look-up and each change finds its record. The printed labels spell out 100,000
// and do not follow this value.
constexpr int32_t kRecords = 100000;

struct TRow {
    int32_t id;
    std::string name;
    double amount;
};

// The fixed seed gives both sides, and every round, the same rows. Amounts are multiples of 0.25,
// which a double holds exactly, so the truncated sums in the checksums cannot differ by rounding:
// ID 3 has 3.75 and counts as 3 on either side.
std::vector<TRow> MakeRows() {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> letter(0, 25);
    std::vector<TRow> rows;
    rows.reserve(kRecords);
    for (int32_t i = 1; i <= kRecords; ++i) {
        std::string name;
        for (int k = 0; k < 12; ++k) name += static_cast<char>('A' + letter(rng));
        rows.push_back({i, name, i * 1.25});
    }
    std::shuffle(rows.begin(), rows.end(), rng);  // keys arrive out of order
    return rows;
}

// Seconds per phase. The checksum adds up what the scan, the look-ups and the untimed closing scan
// read; main compares it between the sides before it keeps a round's times.
struct TTimes {
    double append = 0, scan = 0, lookup = 0, modify = 0, remove = 0;
    long checksum = 0;
};

// The records changed and deleted: distinct IDs, 30 % and 20 % of the table, in random order.
struct TChanges {
    std::vector<int32_t> modified, deleted;
};

// Shuffles all the IDs once and cuts two slices that do not overlap: the first 30,000 are modified
// and the next 20,000 (positions 30,000 to 49,999) deleted. A deleted record is therefore never a
// modified one, and 80,000 records are left for the closing scan, 30,000 of them changed.
TChanges PickChanges() {
    std::vector<int32_t> ids(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) ids[static_cast<size_t>(i)] = i + 1;
    std::mt19937 rng(11);
    std::shuffle(ids.begin(), ids.end(), rng);
    TChanges changes;
    changes.modified.assign(ids.begin(), ids.begin() + kRecords * 3 / 10);
    changes.deleted.assign(ids.begin() + kRecords * 3 / 10, ids.begin() + kRecords / 2);
    return changes;
}

// Each phase's best time over the rounds.
void KeepBest(TTimes& best, const TTimes& t, int32_t round) {
    // The first round is copied whole, because the zeros in a fresh TTimes would win every
    // std::min. The later rounds lower each phase on its own, so the best append and the best scan
    // may come from different rounds.
    if (round == 0) {
        best = t;
        return;
    }
    best.append = std::min(best.append, t.append);
    best.scan = std::min(best.scan, t.scan);
    best.lookup = std::min(best.lookup, t.lookup);
    best.modify = std::min(best.modify, t.modify);
    best.remove = std::min(best.remove, t.remove);
}

// 100003 is prime and larger than any ID, so distinct IDs give distinct names: ID 1 becomes M7919,
// and ID 13 becomes M2944 (102947 - 100003). At ID 100,000 the product is 791,900,000, still
// within 32 bits; IDs above 271,181 would overflow it.
std::string ChangedName(int32_t id) { return "M" + std::to_string(id * 7919 % 100003); }

// cacheBytes 0: the engine's default buffer sizes; otherwise split between data and index buffers.
TTimes RunOurs(const std::vector<TRow>& rows, const std::vector<int32_t>& probes, const TChanges& changes,
               const std::string& folder, int32_t cacheBytes) {
    using namespace korvel;
    TTimes t;
    // The engine scope, the session and the directory are locals declared in the order they depend
    // on each other, so they are destroyed in reverse on return: directory, session, engine.
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    StartEngine(engine, cacheBytes);
    TDataSession session(engine);
    TDataDirectory db(&session, "bench", folder, false);

    const std::vector<TFieldDefinition> fields = IdNameAmountFields(20);
    const TIndexDefinitions defs = IdNameIndexes();
    auto* c = new TDataCursor(db);
    // main calls this function twice in one round folder, with the default buffers and with the
    // larger cache, so each run needs a table name of its own.
    c->SetTableName(cacheBytes > 0 ? "rows_cached" : "rows");
    c->SetExclusive(true);
    // The cursor is used straight after CreateTable, with no OpenCursor. The last argument is true
    // here and in LoadOurs, but false in RunOurCommits, where a second cursor opens the table. The
    // 1 before defs is the number of secondary indexes; LoadOurs passes 4.
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 1, defs, true);

    std::vector<uint8_t> r(c->RecordSize(), 0);
    auto start = Clock::now();
    for (const TRow& row : rows) {
        // One buffer serves all the records, so it is initialised again before each is filled.
        c->InitRecord(r.data());
        c->PutField(1, r.data(), &row.id);
        c->PutField(2, r.data(), row.name.c_str());
        c->PutField(3, r.data(), &row.amount);
        c->AppendRecord(r.data(), false);
    }
    // The flush is inside the timed part, as COMMIT is on the SQLite side. Without it the append
    // would look cheaper by whatever was still waiting in the buffers.
    c->FlushBuffers(true, false, true, true, false);
    t.append = Seconds(start);

    start = Clock::now();
    c->SetIndexName("ByName");
    int32_t id = 0;
    bool blank = false;
    char name[32];
    // The comma expression moves to the beginning and reads the first record in the loop's own
    // initialiser. Any nonzero result ends the loop, the end of the table and an error alike; a
    // scan cut short would then show as a different checksum.
    for (uint16_t res = (c->SetToBegin(), c->GetNextRecord(r.data())); res == 0; res = c->GetNextRecord(r.data())) {
        c->GetField(1, r.data(), &id, blank);
        c->GetField(2, r.data(), name, blank);
        // A plain sum does not depend on order, so the two sides may return equal names in
        // different orders and still agree.
        t.checksum += id + name[0];
    }
    t.scan = Seconds(start);

    start = Clock::now();
    // The scan left ByName selected. The look-ups go by ID, so the cursor returns to index 0, and
    // only field 1 of the zeroed key record is ever filled.
    c->SetIndexPos(0);
    std::vector<uint8_t> key(c->RecordSize(), 0);
    double amount = 0;
    for (int32_t probe : probes) {
        c->PutField(1, key.data(), &probe);
        if (c->Find(false, key.data(), 1, false, 0, nullptr)) {
            // The amount is read from the cursor's own record buffer, without fetching the record
            // into r as findToChange does.
            c->GetField(3, c->CurrentRecordBuffer(), &amount, blank);
            t.checksum += static_cast<long>(amount);
        }
    }
    t.lookup = Seconds(start);

    // Finds a record by ID and loads it into r, which both ModifyRecord and DeleteRecord are then
    // given. Every ID asked for must still be in the table, so a miss ends the program instead of
    // timing less work.
    auto findToChange = [&](int32_t id) {
        c->PutField(1, key.data(), &id);
        if (!c->Find(false, key.data(), 1, false, 0, nullptr) || c->GetCurrentRecord(r.data(), true) != 0) {
            std::fprintf(stderr, "ours: record %d not found\n", id);
            std::exit(1);
        }
    };
    start = Clock::now();
    for (int32_t changed : changes.modified) {
        findToChange(changed);
        const std::string newName = ChangedName(changed);
        // The amount is read back and raised by 1, to match the amount = amount + 1 of the SQLite
        // UPDATE. The closing checksum depends on both sides doing so.
        c->GetField(3, r.data(), &amount, blank);
        amount += 1;
        c->PutField(2, r.data(), newName.c_str());
        c->PutField(3, r.data(), &amount);
        c->ModifyRecord(r.data());
    }
    c->FlushBuffers(true, false, true, true, false);
    t.modify = Seconds(start);

    start = Clock::now();
    for (int32_t gone : changes.deleted) {
        findToChange(gone);
        c->DeleteRecord(r.data());
    }
    c->FlushBuffers(true, false, true, true, false);
    t.remove = Seconds(start);

    // What is left, in name order, goes into the checksum.
    c->SetIndexName("ByName");
    for (uint16_t res = (c->SetToBegin(), c->GetNextRecord(r.data())); res == 0; res = c->GetNextRecord(r.data())) {
        c->GetField(1, r.data(), &id, blank);
        c->GetField(2, r.data(), name, blank);
        c->GetField(3, r.data(), &amount, blank);
        // The second character is used because every changed name begins with M, so the first
        // would not tell one new name from another. Changed record 1 holds M7919 and 2.25 and adds
        // 1 + 55 (the character 7) + 2 = 58.
        t.checksum += id + name[1] + static_cast<long>(amount);
    }
    // The cursor was built on db, so it is closed and deleted here, before db and the session are
    // destroyed on return.
    c->CloseCursor();
    delete c;
    return t;
}

TTimes RunSqlite(const std::vector<TRow>& rows, const std::vector<int32_t>& probes, const TChanges& changes,
                 const std::string& folder) {
    TTimes t;
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "rows.sqlite").c_str(), &db), db, "open");
    Check(sqlite3_exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, name TEXT, amount REAL)", nullptr, nullptr,
                       nullptr),
          db, "create");
    // The index exists before the first insert, so SQLite maintains it row by row, as our table
    // does, instead of building it once at the end. The ID needs no index of its own: an INTEGER
    // PRIMARY KEY is the table's row key.
    Check(sqlite3_exec(db, "CREATE INDEX byname ON rows(name)", nullptr, nullptr, nullptr), db, "index");

    auto start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?)", -1, &insert, nullptr), db, "prepare");
    for (const TRow& row : rows) {
        sqlite3_bind_int(insert, 1, row.id);
        // SQLITE_STATIC lets SQLite use the string in place, without a copy. That holds because
        // rows outlives the statement.
        sqlite3_bind_text(insert, 2, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, row.amount);
        // A completed INSERT returns SQLITE_DONE, not SQLITE_OK, so Check has to accept both.
        Check(sqlite3_step(insert), db, "insert");
        // A statement must be reset before it can be bound again; otherwise the next bind calls
        // fail with SQLITE_MISUSE.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    t.append = Seconds(start);

    start = Clock::now();
    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id, name, amount FROM rows ORDER BY name", -1, &scan, nullptr), db, "scan");
    while (sqlite3_step(scan) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(scan, 1);
        // The amount is selected but not read, and our scan does not read it either. The null test
        // guards against a NULL name, for which sqlite3_column_text returns a null pointer.
        t.checksum += sqlite3_column_int(scan, 0) + (name ? name[0] : 0);
    }
    sqlite3_finalize(scan);
    t.scan = Seconds(start);

    start = Clock::now();
    sqlite3_stmt* find = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT name, amount FROM rows WHERE id = ?", -1, &find, nullptr), db, "find");
    for (int32_t probe : probes) {
        sqlite3_bind_int(find, 1, probe);
        if (sqlite3_step(find) == SQLITE_ROW) t.checksum += static_cast<long>(sqlite3_column_double(find, 1));
        // The SELECT stops on its row and is not stepped on to SQLITE_DONE, so this reset is what
        // ends the query and frees the statement for the next probe.
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    t.lookup = Seconds(start);

    start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db, "UPDATE rows SET name = ?, amount = amount + 1 WHERE id = ?", -1, &update, nullptr),
          db, "update");
    for (int32_t changed : changes.modified) {
        const std::string newName = ChangedName(changed);
        // newName dies at the end of each pass while the binding stays until the next one, so
        // SQLite is told to take its own copy.
        sqlite3_bind_text(update, 1, newName.c_str(), static_cast<int>(newName.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 2, changed);
        Check(sqlite3_step(update), db, "update");
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    t.modify = Seconds(start);

    start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* remove = nullptr;
    Check(sqlite3_prepare_v2(db, "DELETE FROM rows WHERE id = ?", -1, &remove, nullptr), db, "delete");
    for (int32_t gone : changes.deleted) {
        sqlite3_bind_int(remove, 1, gone);
        Check(sqlite3_step(remove), db, "delete");
        sqlite3_reset(remove);
    }
    sqlite3_finalize(remove);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    t.remove = Seconds(start);

    // This scan is not timed. It reads what the changes and deletions left and must add up the
    // same way as the last loop of RunOurs: ID, second character of the name and truncated amount.
    Check(sqlite3_prepare_v2(db, "SELECT id, name, amount FROM rows ORDER BY name, id", -1, &scan, nullptr), db,
          "scan");
    while (sqlite3_step(scan) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(scan, 1);
        t.checksum += sqlite3_column_int(scan, 0) + (name ? name[1] : 0) +
                      static_cast<long>(sqlite3_column_double(scan, 2));
    }
    sqlite3_finalize(scan);
    // Every statement is finalised by now; sqlite3_close refuses to close a connection that still
    // has one.
    sqlite3_close(db);
    return t;
}

// ---- Commit cost ----------------------------------------------------------------------------------

struct TCommitTimes {
    // Seconds for the whole run, not per transaction: single covers all the one-record
    // transactions together.
    double single = 0, bulk = 0;
};

// singles transactions of one record each, then all rows in one transaction, into a shared table.
TCommitTimes RunOurCommits(const std::vector<TRow>& rows, int32_t singles, bool synced, const std::string& folder) {
    using namespace korvel;
    TCommitTimes t;
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    StartEngine(engine);
    TDataSession session(engine);
    session.SetForceBufferFlush(synced);
    TDataDirectory db(&session, "bench", folder, false);
    const std::vector<TFieldDefinition> fields = IdNameAmountFields(20);
    const TIndexDefinitions defs = IdNameIndexes();
    // Creates a table, appends the first count rows and returns the seconds spent on appends and
    // commits alone. The creating cursor is exclusive, so it lives in a block of its own and is
    // gone before the shared cursor opens the same table. count must not exceed rows.size().
    auto run = [&](const std::string& table, int32_t count, bool oneEach) {
        {
            TDataCursor creator(db);
            creator.SetTableName(table);
            creator.SetExclusive(true);
            creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 1, defs, false);
        }
        TDataCursor c(db);
        c.SetTableName(table);
        c.OpenCursor();
        std::vector<uint8_t> r(c.RecordSize(), 0);
        const auto start = Clock::now();
        // The transaction is opened either once around the loop or once per record inside it,
        // never both. The commits below follow the same flag.
        if (!oneEach) db.StartTransaction(false, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const TRow& row = rows[static_cast<size_t>(i)];
            if (oneEach) db.StartTransaction(false, nullptr);
            c.InitRecord(r.data());
            c.PutField(1, r.data(), &row.id);
            c.PutField(2, r.data(), row.name.c_str());
            c.PutField(3, r.data(), &row.amount);
            c.AppendRecord(r.data(), false);
            if (oneEach) db.CommitTransaction(false, true, false);
        }
        if (!oneEach) db.CommitTransaction(false, true, false);
        const double seconds = Seconds(start);
        // Checked after the clock has stopped. A run that lost records ends the program, so its
        // time never reaches the table.
        if (c.TotalRecordCount() != count) {
            std::fprintf(stderr, "ours: %d records for %d\n", c.TotalRecordCount(), count);
            std::exit(1);
        }
        c.CloseCursor();
        return seconds;
    };
    const std::string suffix = synced ? "_s" : "_n";
    t.single = run("single" + suffix, singles, true);
    t.bulk = run("bulk" + suffix, kRecords, false);
    return t;
}

// The same two loads as RunOurCommits, each into a database file of its own. The journal mode, the
// synchronous level, the schema and the prepared statement are all set up before the clock starts.
TCommitTimes RunSqliteCommits(const std::vector<TRow>& rows, int32_t singles, bool synced, bool wal,
                              const std::string& folder) {
    TCommitTimes t;
    auto run = [&](const std::string& file, int32_t count, bool oneEach) {
        sqlite3* db = nullptr;
        Check(sqlite3_open((folder + file).c_str(), &db), db, "open");
        Check(sqlite3_exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", nullptr, nullptr,
                           nullptr),
              db, "journal mode");
        // The synchronous level belongs to the connection and is not stored in the file, so each
        // newly opened database has to set it.
        Check(sqlite3_exec(db, synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr,
                           nullptr),
              db, "synchronous");
        Check(sqlite3_exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, name TEXT, amount REAL)", nullptr,
                           nullptr, nullptr),
              db, "create");
        Check(sqlite3_exec(db, "CREATE INDEX byname ON rows(name)", nullptr, nullptr, nullptr), db, "index");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?)", -1, &insert, nullptr), db, "prepare");
        const auto start = Clock::now();
        if (!oneEach) Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (int32_t i = 0; i < count; ++i) {
            const TRow& row = rows[static_cast<size_t>(i)];
            if (oneEach) Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
            sqlite3_bind_int(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.amount);
            Check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
            if (oneEach) Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        }
        if (!oneEach) Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        // The time is taken before the database is closed. In WAL mode closing the last connection
        // runs a checkpoint, which is therefore not counted; our side likewise stops its clock
        // before CloseCursor.
        const double seconds = Seconds(start);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return seconds;
    };
    // Keeps the files of the different modes apart in one round folder: single_wal_s.sqlite is the
    // one-record load in WAL mode with synced commits, bulk_del_n.sqlite the bulk load with a
    // rollback journal and no syncing.
    const std::string suffix = std::string(wal ? "_wal" : "_del") + (synced ? "_s" : "_n") + ".sqlite";
    t.single = run("single" + suffix, singles, true);
    t.bulk = run("bulk" + suffix, kRecords, false);
    return t;
}

// A folder of its own for each round.
std::string RoundFolder(const std::string& folder, int32_t round) {
    // The trailing slash matters, as callers append file names directly. Round 1 under /tmp/x/
    // gives /tmp/x/round-1/.
    const std::string at = folder + "round-" + std::to_string(round) + "/";
    std::filesystem::create_directories(at);
    return at;
}

void CommitCost(const std::vector<TRow>& rows, const std::string& folder, int32_t rounds) {
    std::printf("\n%-44s %9s %9s %9s %8s %8s\n", "commits", "ours s", "sqlite s", "sqlite s", "ratio", "ratio");
    std::printf("%-44s %9s %9s %9s %8s %8s\n", "", "", "rollback", "WAL", "rollback", "WAL");
    for (bool synced : {false, true}) {
        // Synced commits wait for the disk: fewer of them.
        const int32_t singles = synced ? 500 : 5000;
        // The large starting values lose to any real time, so the first round needs no special
        // case as it does in KeepBest.
        TCommitTimes ours{1e9, 1e9}, rollback{1e9, 1e9}, wal{1e9, 1e9};
        auto keepBest = [](TCommitTimes& best, const TCommitTimes& t) {
            best.single = std::min(best.single, t.single);
            best.bulk = std::min(best.bulk, t.bulk);
        };
        for (int32_t round = 0; round < rounds; ++round) {
            const std::string at = RoundFolder(folder, round);
            keepBest(ours, RunOurCommits(rows, singles, synced, at));
            keepBest(rollback, RunSqliteCommits(rows, singles, synced, false, at));
            keepBest(wal, RunSqliteCommits(rows, singles, synced, true, at));
            // The second durability setting uses the same round folders again, and CREATE TABLE
            // would fail on files left by the first.
            std::filesystem::remove_all(at);
        }
        auto line = [](const std::string& what, double a, double b, double c) {
            // a is our time, b the rollback journal's and c the WAL's, so both ratios have our
            // time on top.
            std::printf("%-44s %9.3f %9.3f %9.3f %8.2f %8.2f\n", what.c_str(), a, b, c, a / b, a / c);
        };
        const std::string durability = synced ? " (synced)" : " (not synced)";
        line(std::to_string(singles) + " transactions of one record" + durability, ours.single, rollback.single,
             wal.single);
        line("100,000 records in one transaction" + durability, ours.bulk, rollback.bulk, wal.bulk);
    }
    std::printf("ratio = our time / SQLite's time (below 1: faster), best of %d rounds\n", rounds);
}

}  // namespace

// ---- Bulk-load growth ------------------------------------------------------------------------

struct TWideRow {
    int32_t id, code;
    std::string name, tag;
    double amount;
};

// The code takes only 1,000 values, so in 1,000,000 rows each occurs 1,000 times, and four letters
// allow 456,976 tags, so these repeat as well. Names and amounts are practically or wholly
// distinct. The load thus covers indexes both with and without many equal keys.
std::vector<TWideRow> MakeWideRows(int32_t n) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> letter(0, 25);
    std::vector<TWideRow> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
        TWideRow row{i, i % 1000, {}, {}, i * 1.25};
        for (int k = 0; k < 12; ++k) row.name += static_cast<char>('A' + letter(rng));
        for (int k = 0; k < 4; ++k) row.tag += static_cast<char>('A' + letter(rng));
        rows.push_back(std::move(row));
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

double LoadOurs(const std::vector<TWideRow>& rows, const std::string& folder) {
    using namespace korvel;
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    StartEngine(engine);
    TDataSession session(engine);
    TDataDirectory db(&session, "bench", folder, false);
    std::vector<TFieldDefinition> fields = IdNameAmountFields(20);
    fields.push_back(Field(4, "Code", fldINTEGER));
    fields.push_back(Field(5, "Tag", fldSTRING, 4));
    TIndexDefinitions defs = IdNameIndexes();
    const char* const names[] = {"ByAmount", "ByCode", "ByTag"};
    // IdNameIndexes fills entries 0 and 1, for ID and Name. The loop adds entries 2 to 4 on fields
    // 3 to 5: k = 0 puts ByAmount on field 3, k = 1 ByCode on field 4 and k = 2 ByTag on field 5.
    // The order of names must therefore follow the field numbers.
    for (int k = 0; k < 3; ++k) {
        defs[k + 2].IndexName = names[k];
        defs[k + 2].KeyFields[0] = static_cast<int16_t>(k + 3);
    }
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("wide");
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 4, defs, true);
    std::vector<uint8_t> r(c->RecordSize(), 0);
    const auto start = Clock::now();
    for (const TWideRow& row : rows) {
        c->InitRecord(r.data());
        c->PutField(1, r.data(), &row.id);
        c->PutField(2, r.data(), row.name.c_str());
        c->PutField(3, r.data(), &row.amount);
        c->PutField(4, r.data(), &row.code);
        c->PutField(5, r.data(), row.tag.c_str());
        c->AppendRecord(r.data(), false);
    }
    // Counted in the time, as the COMMIT is in LoadSqlite, so buffered writes are not left out.
    c->FlushBuffers(true, false, true, true, false);
    const double seconds = Seconds(start);
    if (c->RecordCount() != static_cast<int64_t>(rows.size())) {
        std::fprintf(stderr, "ours: %lld records loaded\n", static_cast<long long>(c->RecordCount()));
        std::exit(1);
    }
    c->CloseCursor();
    return seconds;
}

double LoadSqlite(const std::vector<TWideRow>& rows, const std::string& folder) {
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "wide.db").c_str(), &db), db, "open");
    // All four secondary indexes are created on the empty table, so their upkeep is part of the
    // timed load, as on our side.
    Check(sqlite3_exec(db,
                       "CREATE TABLE wide (ID INTEGER PRIMARY KEY, Name TEXT, Amount REAL, Code INTEGER, Tag TEXT);"
                       "CREATE INDEX ByName ON wide(Name); CREATE INDEX ByAmount ON wide(Amount);"
                       "CREATE INDEX ByCode ON wide(Code); CREATE INDEX ByTag ON wide(Tag);",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO wide VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr), db, "prepare");
    const auto start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (const TWideRow& row : rows) {
        sqlite3_bind_int(insert, 1, row.id);
        sqlite3_bind_text(insert, 2, row.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, row.amount);
        sqlite3_bind_int(insert, 4, row.code);
        sqlite3_bind_text(insert, 5, row.tag.c_str(), -1, SQLITE_STATIC);
        // Only SQLITE_DONE means that the row went in. Any other result is handed to Check as
        // SQLITE_ERROR.
        if (sqlite3_step(insert) != SQLITE_DONE) Check(SQLITE_ERROR, db, "insert");
        sqlite3_reset(insert);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double seconds = Seconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// Loads both sizes on both sides and keeps the best round of each. The second size must stay ten
// times the first, because the growth figure divides by ten times the first time: 1.2 s and then
// 14.4 s gives 14.4 / 12 = 1.2.
void LoadGrowth(const std::string& folder, int32_t rounds, bool oursOnly) {
    int32_t sizes[] = {100000, 1000000};
    if (const char* small = std::getenv("VERMANA_BENCH_SCALE_ROWS")) {
        // Text that is not a number reads as 0 and is raised to 1, so the smaller load is never
        // empty.
        sizes[0] = std::max(std::atoi(small), 1);
        sizes[1] = sizes[0] * 10;
    }
    double ours[2] = {0, 0}, peer[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // The rows are made once per size and reused by every round and both sides, outside their
        // timings.
        const std::vector<TWideRow> rows = MakeWideRows(sizes[i]);
        for (int32_t round = 0; round < rounds; ++round) {
            const std::string at = RoundFolder(folder, round);
            const double o = LoadOurs(rows, at);
            // With oursOnly the SQLite time stays 0, and the output below prints 0 for its ratio
            // and growth instead of dividing by it.
            const double p = oursOnly ? 0 : LoadSqlite(rows, at);
            std::filesystem::remove_all(at);
            ours[i] = round == 0 ? o : std::min(ours[i], o);
            peer[i] = round == 0 ? p : std::min(peer[i], p);
        }
    }
    std::printf("\n%-40s %9s %9s %8s\n", "bulk load, primary + 4 secondary indexes", "sqlite s", "ours s", "ratio");
    for (int i = 0; i < 2; ++i)
        std::printf("%-40s %9.3f %9.3f %8.2f\n", (std::to_string(sizes[i]) + " records").c_str(), peer[i], ours[i],
                    peer[i] > 0 ? ours[i] / peer[i] : 0.0);
    std::printf("%-40s %9.2f %9.2f\n", "growth (1M time / 10 x 100k time)", peer[0] > 0 ? peer[1] / (10 * peer[0]) : 0.0,
                ours[1] / (10 * ours[0]));
}

int main() {
    // mkdtemp writes the folder's real name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/vermana-bench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(tmpl)) + "/";
    const std::vector<TRow> rows = MakeRows();
    std::vector<int32_t> probes;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> pick(1, kRecords);
    // Drawn with repeats: some IDs are looked up several times and others not at all, but all of
    // them exist.
    for (int32_t i = 0; i < kRecords; ++i) probes.push_back(pick(rng));

    const TChanges changes = PickChanges();
    // The settings are tested in this order, so this one wins over VERMANA_BENCH_OURS, which wins
    // over VERMANA_BENCH_COMMITS. A value of 2 or more loads our side only; 0 or text that is not
    // a number falls through.
    if (const char* scale = std::getenv("VERMANA_BENCH_SCALE"); scale && std::atoi(scale) > 0) {
        LoadGrowth(folder, 1, std::atoi(scale) > 1);
        std::filesystem::remove_all(folder);
        return 0;
    }
    // Being set is enough here, since 0 is a valid value that selects the default buffers. 2000
    // becomes 2,048,000 bytes.
    if (const char* only = std::getenv("VERMANA_BENCH_OURS")) {
        // For profiling: our side alone, once, with this many KiB of cache (0: the defaults).
        const TTimes t = RunOurs(rows, probes, changes, folder, std::atoi(only) * 1024);
        std::printf("append %.3f scan %.3f lookup %.3f modify %.3f delete %.3f\n", t.append, t.scan, t.lookup,
                    t.modify, t.remove);
        std::filesystem::remove_all(folder);
        return 0;
    }
    const char* roundsSetting = std::getenv("VERMANA_BENCH_ROUNDS");
    // Unset gives 3 rounds; 0, a negative number or other text gives 1. At least one round must
    // run, or there would be no times to print.
    const int32_t rounds = std::max(roundsSetting ? std::atoi(roundsSetting) : 3, 1);
    if (const char* commits = std::getenv("VERMANA_BENCH_COMMITS"); commits && std::atoi(commits) > 0) {
        CommitCost(rows, folder, rounds);
        std::filesystem::remove_all(folder);
        return 0;
    }
    // SQLite's default page cache is 2,000 KiB; our engine's defaults are 32 KiB of data and 64 KiB
    // of index buffers. Both are shown: the defaults, and the same memory as SQLite's cache.
    const int32_t sqliteCache = 2000 * 1024;
    TTimes peer, defaults, sameMemory;
    for (int32_t round = 0; round < rounds; ++round) {
        const std::string at = RoundFolder(folder, round);
        const TTimes p = RunSqlite(rows, probes, changes, at);
        const TTimes d = RunOurs(rows, probes, changes, at, 0);
        const TTimes m = RunOurs(rows, probes, changes, at, sqliteCache);
        std::filesystem::remove_all(at);
        // The times of a round count only if all three runs read the same data. On a mismatch the
        // program stops with exit code 1 before any table is printed.
        if (d.checksum != p.checksum || m.checksum != p.checksum) {
            std::printf("checksums differ: %ld %ld vs %ld\n", d.checksum, m.checksum, p.checksum);
            std::filesystem::remove_all(folder);
            return 1;
        }
        KeepBest(peer, p, round);
        KeepBest(defaults, d, round);
        KeepBest(sameMemory, m, round);
    }

    std::printf("%-40s %9s %9s %9s %8s %8s\n", "work (100,000 records)", "sqlite s", "ours s", "ours s", "ratio",
                "ratio");
    std::printf("%-40s %9s %9s %9s %8s %8s\n", "", "", "default", "2000 KiB", "default", "2000 KiB");
    auto line = [](const char* what, double peerTime, double a, double b) {
        std::printf("%-40s %9.3f %9.3f %9.3f %8.2f %8.2f\n", what, peerTime, a, b, a / peerTime, b / peerTime);
    };
    line("append, primary + secondary index", peer.append, defaults.append, sameMemory.append);
    line("read all in secondary-index order", peer.scan, defaults.scan, sameMemory.scan);
    line("point look-ups by primary key", peer.lookup, defaults.lookup, sameMemory.lookup);
    line("modify 30 % by primary key", peer.modify, defaults.modify, sameMemory.modify);
    line("delete 20 % by primary key", peer.remove, defaults.remove, sameMemory.remove);
    std::printf("ratio = our time / SQLite's time (below 1: faster), best of %d rounds\n", rounds);
    CommitCost(rows, folder, rounds);
    LoadGrowth(folder, rounds, false);
    std::filesystem::remove_all(folder);
    return 0;
}
