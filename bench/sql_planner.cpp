// The SQL planner on many tables and a long IN list, against SQLite, same data, same machine:
//   P1  a chain of N tables joined by JOIN ... ON (the planner's join tree and its ordering);
//   P2  the same chain where the last table is the smallest after its WHERE condition, so that the
//       ordering turns the whole chain around to drive from it;
//   P3  N tables joined by commas and WHERE comparisons;
//   P4  N tables of one row each listed by commas without a condition (cartesian links only);
//   P5  tables listed by commas after two or three groups of LEFT OUTER JOINs, linked to the first
//       group by WHERE equalities or bounded, over a table of 1,000 rows (u) whose outer joins
//       find a row for half of the rows;
//   M1  an IN list of 200,000 integers (a statement of about 1.3 MB): the memory the prepared
//       statement holds and the peak during its preparation, against the statement's size.
// Every table of a join is the one table t (id INTEGER primary key, v INTEGER) of three rows (or
// for P4 the table one, of one row) under its own correlation name, so the files stay few. SQLite joins at most 64 tables, so it runs the
// sizes up to 60 (the ratio is ours over its time: below 1 we are faster); the larger sizes print
// ours alone. Each memory figure is taken in a child process of its own, so that peaks do not mix.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/sql/statement/statement.h"

namespace {

using namespace bench;
using namespace korvel;

std::string Chain(int n, bool smallLast) {
    std::string sql = "SELECT a1.v FROM t a1";
    for (int i = 2; i <= n; ++i)
        sql += " INNER JOIN t a" + std::to_string(i) + " ON a" + std::to_string(i - 1) + ".id = a" +
               std::to_string(i) + ".id";
    if (smallLast) sql += " WHERE a" + std::to_string(n) + ".id = 2";
    return sql;
}

std::string Commas(int n, bool where = true) {
    std::string from, conditions;
    for (int i = 1; i <= n; ++i) {
        from += std::string(i > 1 ? ", " : "") + (where ? "t a" : "one a") + std::to_string(i);
        if (i > 1)
            conditions += std::string(i > 2 ? " AND " : "") + "a" + std::to_string(i - 1) + ".id = a" + std::to_string(i) + ".id";
    }
    return "SELECT a1.v FROM " + from + (where && n > 1 ? " WHERE " + conditions : "");
}

std::string InList(int n) {
    std::string sql = "SELECT v FROM t WHERE id IN (";
    for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", " : "") + std::to_string(100000 + i);
    return sql + ")";
}

struct TOurs {
    TEngineInstanceScope scope;
    std::unique_ptr<TDataSession> session;
    std::unique_ptr<TDataDirectory> db;
    explicit TOurs(const std::string& folder) {
        StartEngine(scope.Handle());
        session = std::make_unique<TDataSession>(scope.Handle());
        session->SetPrivateDirectory(folder + "private/");
        db = std::make_unique<TDataDirectory>(session.get(), "bench", folder, false);
    }
    ~TOurs() {
        db.reset();
        session.reset();
    }
    void Run(const std::string& sql) {
        double prepare = 0, execute = 0;
        long rows = Time(sql, prepare, execute);
        (void)rows;
    }
    // Prepares and executes once; the rows of the result.
    long Time(const std::string& sql, double& prepareSeconds, double& executeSeconds) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.get()));
        s->SetMaxNumOfRows(-1);
        auto start = Clock::now();
        s->PrepareStatement(sql);
        prepareSeconds = Seconds(start);
        start = Clock::now();
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        executeSeconds = Seconds(start);
        return result ? result->RecordCount() : 0;
    }
};

struct TTheirs {
    sqlite3* db = nullptr;
    explicit TTheirs(const std::string& file) {
        Check(sqlite3_open(file.c_str(), &db), db, "open");
        Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr), db, "pragma");
    }
    ~TTheirs() { sqlite3_close(db); }
    long Time(const std::string& sql, double& prepareSeconds, double& executeSeconds) {
        sqlite3_stmt* s = nullptr;
        auto start = Clock::now();
        Check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr), db, "prepare");
        prepareSeconds = Seconds(start);
        start = Clock::now();
        long rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++rows;
        executeSeconds = Seconds(start);
        sqlite3_finalize(s);
        return rows;
    }
};

// Resident memory of this process now and at its peak, in KiB.
void ResidentKiB(long& now, long& peak) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    }
}

// Runs work in a child process and prints the memory its prepared statement holds (malloc'd bytes
// still in use after preparing) and the growth of the resident peak during the preparation.
template <class F>
void InChild(const char* who, size_t statementBytes, F work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        long rssBefore = 0, peakBefore = 0, rssAfter = 0, peakAfter = 0;
        ResidentKiB(rssBefore, peakBefore);
        const size_t heapBefore = mallinfo2().uordblks;
        size_t held = 0;
        work(held, heapBefore);
        ResidentKiB(rssAfter, peakAfter);
        const double mb = static_cast<double>(statementBytes) / 1e6;
        std::printf("  %-8s held %8.1f MB (%5.1f x the statement), peak growth %8.1f MB (%5.1f x)\n", who,
                    static_cast<double>(held) / 1e6, static_cast<double>(held) / static_cast<double>(statementBytes),
                    static_cast<double>(peakAfter - rssBefore) / 1024.0,
                    static_cast<double>(peakAfter - rssBefore) * 1024.0 / static_cast<double>(statementBytes));
        (void)mb;
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // An argument runs only the workloads whose name starts with it ("P1", "M1").
    const std::string only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](const std::string& name) { return name.rfind(only, 0) == 0; };
    const std::string root = (std::filesystem::temp_directory_path() / ("vermana_bench_planner-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "ours/private");
    TOurs ours(root + "ours/");
    TTheirs theirs(root + "theirs.db");
    ours.Run("CREATE TABLE t (id INTEGER, v INTEGER, PRIMARY KEY (id))");
    for (const char* sql : {"CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)"}) {
        char* error = nullptr;
        sqlite3_exec(theirs.db, sql, nullptr, nullptr, &error);
    }
    ours.Run("CREATE TABLE one (id INTEGER, v INTEGER)");
    ours.Run("INSERT INTO one VALUES (1, 10)");
    sqlite3_exec(theirs.db, "CREATE TABLE one (id INTEGER, v INTEGER); INSERT INTO one VALUES (1, 10);", nullptr, nullptr,
                 nullptr);
    for (int i = 1; i <= 3; ++i) {
        const std::string insert = "INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(10 * i) + ")";
        ours.Run(insert);
        sqlite3_exec(theirs.db, insert.c_str(), nullptr, nullptr, nullptr);
    }
    if (wanted("P5")) {
        ours.Run("CREATE TABLE u (id INTEGER, k INTEGER, r INTEGER, PRIMARY KEY (id))");
        sqlite3_exec(theirs.db, "CREATE TABLE u (id INTEGER PRIMARY KEY, k INTEGER, r INTEGER); BEGIN", nullptr, nullptr, nullptr);
        for (int i = 1; i <= 1000; ++i) {
            const std::string insert = "INSERT INTO u VALUES (" + std::to_string(i) + ", " + std::to_string(i % 100) +
                                       ", " + std::to_string(i) + ")";
            ours.Run(insert);
            sqlite3_exec(theirs.db, insert.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(theirs.db, "COMMIT", nullptr, nullptr, nullptr);
    }

    std::printf("Join planning (prepare + execute of one statement, seconds; rows in brackets)\n");
    std::printf("  %-44s %10s %10s %10s %8s\n", "workload", "ours prep", "ours exec", "sqlite", "ratio");
    struct TCase {
        std::string name;
        std::string sql;
        int n;
    };
    std::vector<TCase> cases;
    for (int n : {60, 200, 400, 600, 2000}) cases.push_back({"P1 JOIN ... ON chain of " + std::to_string(n), Chain(n, false), n});
    for (int n : {60, 600}) cases.push_back({"P2 chain of " + std::to_string(n) + ", smallest last", Chain(n, true), n});
    for (int n : {60, 600}) cases.push_back({"P3 comma join of " + std::to_string(n), Commas(n), n});
    for (int n : {60, 600, 2000}) cases.push_back({"P4 comma list of " + std::to_string(n), Commas(n, false), n});
    // The outer joins find u's row of twice the id: one for the first 500 rows, none for the rest.
    const std::string twoGroups = "u a LEFT OUTER JOIN u b ON b.id = a.r * 2, u d LEFT OUTER JOIN u e ON e.id = d.r * 2";
    const std::string third = ", u g LEFT OUTER JOIN u h ON h.id = g.r * 2";
    cases.push_back({"P5 comma after 2 outer groups, linked", "SELECT a.id, b.id, d.id, e.id, f.id FROM " + twoGroups +
                     ", u f WHERE d.id = a.id AND f.id = a.id", 5});
    cases.push_back({"P5 comma after 2 outer groups, by k", "SELECT a.id, b.id, d.id, e.id, f.id FROM " + twoGroups +
                     ", u f WHERE d.id = a.id AND f.k = a.k AND a.id <= 100", 5});
    cases.push_back({"P5 comma after 3 outer groups, linked", "SELECT a.id, b.id, e.id, h.id, f.id FROM " + twoGroups +
                     third + ", u f WHERE d.id = a.id AND g.id = d.id AND f.id = g.id", 7});
    cases.push_back({"P5 comma after 2 outer groups, bounded", "SELECT a.id, b.id, d.id, e.id, f.id FROM " + twoGroups +
                     ", u f WHERE a.id <= 30 AND d.id <= 30 AND f.id <= 30", 5});
    cases.push_back({"P5 between and after 2 outer groups", "SELECT a.id, b.id, c.id, e.id, f.id FROM u a LEFT OUTER JOIN "
                     "u b ON b.id = a.r * 2, u c, u d LEFT OUTER JOIN u e ON e.id = d.r * 2, u f WHERE c.id = a.id AND "
                     "d.id = c.id AND f.id = d.id", 6});
    for (const TCase& c : cases) {
        if (!wanted(c.name)) continue;
        double prepare = 0, execute = 0;
        const long rows = ours.Time(c.sql, prepare, execute);
        std::printf("  %-44s %10.4f %10.4f", (c.name + " (" + std::to_string(rows) + ")").c_str(), prepare, execute);
        if (c.n <= 64) {
            double theirPrepare = 0, theirExecute = 0;
            const long theirRows = theirs.Time(c.sql, theirPrepare, theirExecute);
            const double theirTotal = theirPrepare + theirExecute;
            std::printf(" %10.4f %8.2f", theirTotal, (prepare + execute) / theirTotal);
            if (theirRows != rows) std::printf("  ROWS DIFFER: sqlite %ld", theirRows);
            std::printf("\n");
        } else {
            std::printf(" %10s %8s\n", "-", "-");
        }
        std::fflush(stdout);
    }

    if (wanted("M1")) {
        const std::string in = InList(200000);
        std::printf("M1 IN list of 200,000 items, a statement of %.2f MB (memory of the prepared statement)\n",
                    static_cast<double>(in.size()) / 1e6);
        InChild("ours", in.size(), [&](size_t& held, size_t heapBefore) {
            std::unique_ptr<TQueryStatement> s(new TQueryStatement(ours.db.get()));
            s->PrepareStatement(in);
            held = mallinfo2().uordblks - heapBefore;
            TDataCursor* result = nullptr;
            std::string plan;
            s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        });
        InChild("sqlite", in.size(), [&](size_t& held, size_t heapBefore) {
            sqlite3_stmt* s = nullptr;
            Check(sqlite3_prepare_v2(theirs.db, in.c_str(), static_cast<int>(in.size()), &s, nullptr), theirs.db, "prepare");
            held = mallinfo2().uordblks - heapBefore;
            while (sqlite3_step(s) == SQLITE_ROW) {
            }
            sqlite3_finalize(s);
        });
    }
    std::filesystem::remove_all(root);
    return 0;
}
