// Load on a kvsrvr started for the run, on loopback: each writer, on a connection of its own,
// repeats a transaction that adds one to a counter row picked at random (UPDATE ... SET N = N + 1)
// and appends a row to a log table, and commits; each reader, on a connection of its own, reads a
// counter row picked at random (a SELECT by its key, its row read). At the end the counters' sum
// and the log's rows must equal the transactions that committed: no update is lost. Prints the
// transactions and reads a second, the readers' latency (a read's median and 99th percentile),
// the server's peak memory and descriptors, and its memory a quarter of the way in and at the end.
//
//   bench_server_load [writers] [seconds] [counters] [readers]     (defaults: 32, 60, 50, 0)
//
// Side by side with another build's kvsrvr (the landed one), each run in turn on the same machine:
// the load of one writer (an office of one clerk), of 32 writers, of 16 writers beside 16 readers,
// of 32 writers beside 2 readers (also the readers' 99th percentile latency) and of 64 writers,
// and a GROUP BY of a table of 3.2 million rows into as many groups; prints each figure and its
// ratio (this build over the other: the writers' transactions a second, a read's latency, or the
// GROUP BY's time), round by round, the two builds' order alternating, and the median ratio of the
// rounds. A groups of 0 leaves the GROUP BY out; "load" as the last argument leaves out the 64
// writers too.
//
//   bench_server_load compare OTHER_KVSRVR [seconds] [groups] [rounds] [load]
//                                                          (defaults: 30, 3200000, 2)
//
// With "blob" as the last argument instead, the compare mode measures only one client reading a
// BLOB of 16 MiB whole (open, read, free) over and over: the bytes read a second and their ratio.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/server/config/configuration.h"
#include "tests/engine/server/server_program.h"

using namespace korvel;

namespace {

void Sql(TRemoteDatabase& db, const std::string& text, int32_t* rows = nullptr) {
    TRemoteStatement s(db);
    s.Prepare(text);
    s.Execute();
    if (rows) *rows = s.RowsAffected();
}

// A value of /proc/<pid>/status in kB (VmHWM, VmRSS), 0 when not there.
long StatusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// A kvsrvr started for one run, with the database "shop" in a folder of its own (removed at the
// end), and the engine its clients use. connections above 0 sets the server's and the
// administrator's most connections.
class TShopServer {
public:
    TShopServer(const std::string& programPath, const char* name, int connections = 0) : engine(*scope.Handle()) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        dir = pattern;
        std::filesystem::create_directories(dir / "db");
        engine.SetLargeFileSupport(true);
        engine.Initialize("korvel.lck");
        {
            TConfiguration c(engine, nullptr);
            c.SetConfigFile((dir / "kvsrvr.scf").string());
            c.ReadFromFile();
            bool directoryError = false;
            c.AddDatabase("shop", "", (dir / "db").string(), directoryError);
            TServerConfig settings = c.GetServer();
            if (connections > 0) settings.MaxConnections = static_cast<uint16_t>(connections);
            settings.TemporaryDirectory = dir.string();
            c.ModifyServer(settings);
            if (connections > 0)
                c.ModifyUser(kDefaultAdminUser, kDefaultAdminPassword, "", true, static_cast<uint16_t>(connections));
            c.WriteToFile();
        }
        std::vector<std::string> arguments = {"--port", "0", "--no-admin", "--config", (dir / "kvsrvr.scf").string()};
        if (connections > 0) arguments.insert(arguments.end(), {"--max-connections", std::to_string(connections)});
        program = std::make_unique<test::ServerProgram>(arguments, (dir / "log.txt").string(), programPath);
    }
    ~TShopServer() {
        // A server still running is ended before its folder goes.
        program.reset();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    TShopServer(const TShopServer&) = delete;
    TShopServer& operator=(const TShopServer&) = delete;
    bool Started() const { return program && program->MainPort() != 0; }
    // The administrator's session settings, waiting timeOut seconds at most for a reply.
    TRemoteSessionSettings Admin(uint16_t timeOut) const {
        TRemoteSessionSettings s;
        s.Address = "127.0.0.1";
        s.Port = program->MainPort();
        s.UserName = kDefaultAdminUser;
        s.Password = kDefaultAdminPassword;
        s.TimeOut = timeOut;
        return s;
    }

    TEngineInstanceScope scope;
    TDataEngine& engine;
    std::filesystem::path dir;
    std::unique_ptr<test::ServerProgram> program;
};

// What a load run gives: its writers' transactions a second (0: the run failed or lost an update)
// and its readers' 99th percentile latency in milliseconds (0 without readers).
struct TLoadFigures {
    double Rate = 0;
    double ReadP99 = 0;
};

// The latency below which the given fraction of reads lie, in milliseconds.
double Percentile(std::vector<double>& micros, double fraction) {
    if (micros.empty()) return 0;
    const size_t at = std::min(micros.size() - 1, static_cast<size_t>(fraction * static_cast<double>(micros.size())));
    std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(at), micros.end());
    return micros[at] / 1000.0;
}

// The load run.
TLoadFigures RunLoad(const std::string& programPath, int writers, int readers, int seconds, int counters) {
    const int clients = writers + readers;
    TShopServer server(programPath, "server-load", clients + 8);
    if (!server.Started()) {
        std::fprintf(stderr, "kvsrvr did not start\n");
        return {};
    }
    TDataEngine& engine = server.engine;
    test::ServerProgram& program = *server.program;
    auto settingsFor = [&] { return server.Admin(60); };
    {
        TRemoteSession session(engine, settingsFor());
        session.Connect();
        session.Login();
        TRemoteDatabase db(session, "shop");
        Sql(db, "CREATE TABLE counters (ID INTEGER, N INTEGER, PRIMARY KEY (ID))");
        Sql(db, "CREATE TABLE log (ID AUTOINC, Counter INTEGER, PRIMARY KEY (ID))");
        for (int i = 1; i <= counters; ++i)
            Sql(db, "INSERT INTO counters (ID, N) VALUES (" + std::to_string(i) + ", 0)");
    }

    std::atomic<long> committed{0}, failed{0}, read{0}, peakDescriptors{0};
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // Each reader's reads, from the statement's preparing to its row read (microseconds).
    std::vector<std::vector<double>> latencies(static_cast<size_t>(readers));
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(1000 + t));
            std::uniform_int_distribution<int> pick(1, counters);
            try {
                TRemoteSession session(engine, settingsFor());
                session.Connect();
                session.Login();
                TRemoteDatabase db(session, "shop");
                while (!stop) {
                    const auto began = std::chrono::steady_clock::now();
                    TRemoteStatement q(db);
                    q.Prepare("SELECT ID, N FROM counters WHERE ID = " + std::to_string(pick(random)));
                    q.Execute();
                    TRemoteCursor& rows = *q.ResultSet();
                    std::vector<uint8_t> record(rows.RecordSize(), 0);
                    rows.SetToBegin();
                    if (rows.GetNextRecord(record.data()) == 0) ++read;
                    else ++failed;
                    latencies[static_cast<size_t>(t)].push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "reader %d: %s\n", t, e.what());
                ++failed;
            }
        });
    }
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::uniform_int_distribution<int> pick(1, counters);
            try {
                TRemoteSession session(engine, settingsFor());
                session.Connect();
                session.Login();
                TRemoteDatabase db(session, "shop");
                while (!stop) {
                    const int id = pick(random);
                    try {
                        db.StartTransaction();
                        int32_t rows = 0;
                        Sql(db, "UPDATE counters SET N = N + 1 WHERE ID = " + std::to_string(id), &rows);
                        Sql(db, "INSERT INTO log (Counter) VALUES (" + std::to_string(id) + ")");
                        db.CommitTransaction();
                        if (rows == 1) ++committed;
                        else ++failed;
                    } catch (const std::exception&) {
                        ++failed;
                        try {
                            db.RollbackTransaction();
                        } catch (const std::exception&) {
                        }
                    }
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client %d: %s\n", t, e.what());
                ++failed;
            }
        });
    }
    // The server's memory a quarter of the way in (warmed up) and at the end: flat when they match.
    long quarterKb = 0, endKb = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        peakDescriptors = std::max<long>(peakDescriptors, program.Descriptors());
        endKb = StatusKb(program.Pid(), "VmRSS:");
        if (quarterKb == 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds) / 4)
            quarterKb = endKb;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peakKb = StatusKb(program.Pid(), "VmHWM:");

    long sum = 0, logged = 0;
    {
        TRemoteSession session(engine, settingsFor());
        session.Connect();
        session.Login();
        TRemoteDatabase db(session, "shop");
        for (const char* table : {"counters", "log"}) {
            TRemoteCursor c(db);
            c.SetTableName(table);
            c.OpenCursor();
            std::vector<uint8_t> record(c.RecordSize(), 0);
            const uint16_t offset = c.GetFieldDefinition(2)->Offset;
            c.SetToBegin();
            while (c.GetNextRecord(record.data()) == 0) {
                if (std::strcmp(table, "log") == 0) {
                    ++logged;
                    continue;
                }
                int32_t n = 0;
                std::memcpy(&n, record.data() + offset + 1, 4);
                sum += n;
            }
        }
    }
    program.Stop();
    std::printf("writers %d, readers %d, %.0f s: %ld transactions committed (%.0f a second, %.0f statements a "
                "second), %ld rows read (%.0f a second), %ld failed or refused\n",
                writers, readers, elapsed, committed.load(), committed / elapsed, 3 * committed / elapsed, read.load(),
                read / elapsed, failed.load());
    std::vector<double> reads;
    for (const auto& l : latencies) reads.insert(reads.end(), l.begin(), l.end());
    const double p50 = Percentile(reads, 0.5), p99 = Percentile(reads, 0.99);
    if (readers > 0) std::printf("a read's latency: median %.2f ms, 99th percentile %.2f ms\n", p50, p99);
    std::printf("counters' sum %ld, log rows %ld: %s\n", sum, logged,
                sum == committed && logged == committed ? "no update lost" : "UPDATES LOST");
    std::printf("server peak memory %.1f MB (%.1f MB a quarter of the way in, %.1f MB at the end), peak "
                "descriptors %ld\n",
                peakKb / 1024.0, quarterKb / 1024.0, endKb / 1024.0, peakDescriptors.load());
    if (sum != committed || logged != committed) return {};
    return {committed / elapsed, p99};
}

// A GROUP BY of a table of groups rows into as many groups, its result read whole; its seconds
// (0: it failed).
double RunGroupBy(const std::string& programPath, int groups) {
    TShopServer server(programPath, "server-group");
    if (!server.Started()) return 0;
    TDataEngine& engine = server.engine;
    test::ServerProgram& program = *server.program;
    double seconds = 0;
    try {
        TRemoteSession session(engine, server.Admin(3600));
        session.Connect();
        session.Login();
        TRemoteDatabase db(session, "shop");
        Sql(db, "CREATE TABLE digits (D INTEGER)");
        for (int d = 0; d < 10; ++d) Sql(db, "INSERT INTO digits VALUES (" + std::to_string(d) + ")");
        Sql(db, "CREATE TABLE big (ID INTEGER, Note VARCHAR(20))");
        // Rows in batches of a hundred thousand: ids 0 .. groups - 1.
        for (int from = 0; from < groups; from += 100000)
            Sql(db, "INSERT INTO big SELECT " + std::to_string(from) +
                        " + a.D * 10000 + b.D * 1000 + c.D * 100 + d.D * 10 + e.D, 'n' FROM digits a, digits b, "
                        "digits c, digits d, digits e");
        const auto start = std::chrono::steady_clock::now();
        TRemoteStatement q(db);
        q.Prepare("SELECT ID, COUNT(*) FROM big GROUP BY ID");
        q.Execute();
        TRemoteCursor& rows = *q.ResultSet();
        std::vector<uint8_t> record(rows.RecordSize(), 0);
        int64_t read = 0;
        rows.SetToBegin();
        while (rows.GetNextRecord(record.data()) == 0) ++read;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (read != groups) {
            std::fprintf(stderr, "GROUP BY gave %lld groups of %d\n", static_cast<long long>(read), groups);
            seconds = 0;
        }
        std::printf("  GROUP BY of %d groups: %.1f s, server peak memory %.1f MB\n", groups, seconds,
                    StatusKb(program.Pid(), "VmHWM:") / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GROUP BY: %s\n", e.what());
    }
    return seconds;
}

// One client reading a 16 MiB BLOB whole over and over; MB read a second (0: the run failed or a
// read came back wrong).
double RunBlobReads(const std::string& programPath, int seconds) {
    TShopServer server(programPath, "server-blob");
    if (!server.Started()) return 0;
    TDataEngine& engine = server.engine;
    test::ServerProgram& program = *server.program;
    double rate = 0;
    try {
        TRemoteSession session(engine, server.Admin(600));
        session.Connect();
        session.Login();
        TRemoteDatabase db(session, "shop");
        Sql(db, "CREATE TABLE pictures (ID INTEGER, Picture BLOB)");
        TRemoteCursor c(db);
        c.SetTableName("pictures");
        c.OpenCursor();
        std::vector<uint8_t> picture(16 << 20);
        std::mt19937 random(7);
        for (auto& b : picture) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> record(c.RecordSize(), 0);
        int32_t size = 0;
        c.OpenBlob(2, record.data(), kBlobOpenWrite, false, size);
        c.PutBlob(2, record.data(), 0, picture.data(), static_cast<int32_t>(picture.size()));
        c.AppendRecord(record.data());
        // The value written is the table's now: the buffer it was written in goes.
        c.FreeAllBlobs(true);
        std::vector<uint8_t> got(picture.size());
        int64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        while (elapsed < seconds) {
            c.SetToBegin();
            if (c.GetNextRecord(record.data()) != 0) throw std::runtime_error("no row");
            c.OpenBlob(2, record.data(), kBlobOpenRead, false, size);
            int32_t read = 0;
            c.GetBlob(2, record.data(), 0, got.data(), size, read);
            c.FreeBlob(2, record.data());
            if (read != static_cast<int32_t>(picture.size()) || got != picture) throw std::runtime_error("wrong bytes");
            bytes += read;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        rate = static_cast<double>(bytes) / 1e6 / elapsed;
        std::printf("  16 MiB BLOB read whole: %.0f MB a second, server peak memory %.1f MB\n", rate,
                    StatusKb(program.Pid(), "VmHWM:") / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BLOB reads: %s\n", e.what());
    }
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    if (argc > 2 && std::string(argv[1]) == "compare") {
        const std::string other = argv[2];
        const int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
        const int groups = argc > 4 ? std::atoi(argv[4]) : 3200000;
        const int rounds = std::max(1, argc > 5 ? std::atoi(argv[5]) : 2);
        // Each round runs the two builds in turn, the other one first every second round, so that
        // a machine growing busier or quieter during the run favours neither; the ratio given is
        // the median of the rounds'.
        const auto inTurn = [&](int round, const auto& run, const char* what) {
            double mine = 0, theirs = 0;
            for (int side = 0; side < 2; ++side) {
                const bool me = (side == 0) == (round % 2 == 0);
                std::printf("%s, round %d, %s:\n", what, round + 1, me ? "this build" : other.c_str());
                (me ? mine : theirs) = run(me ? std::string() : other);
            }
            return std::pair{mine, theirs};
        };
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        if (argc > 6 && std::string(argv[6]) == "blob") {
            std::vector<double> ratios;
            bool ok = true;
            for (int round = 0; round < rounds; ++round) {
                const auto [mine, theirs] =
                    inTurn(round, [&](const std::string& path) { return RunBlobReads(path, seconds); }, "BLOB reads");
                std::printf("16 MiB BLOB read whole, round %d: %.0f against %.0f MB a second, ratio %.2f\n\n", round + 1,
                            mine, theirs, theirs > 0 ? mine / theirs : 0.0);
                ok = ok && mine > 0 && theirs > 0;
                if (theirs > 0) ratios.push_back(mine / theirs);
            }
            std::printf("16 MiB BLOB read whole: median ratio %.2f over %d rounds\n", median(ratios), rounds);
            return ok ? 0 : 1;
        }
        const bool loadOnly = argc > 6 && std::string(argv[6]) == "load";
        struct TShape {
            const char* Name;
            int Writers, Readers;
        };
        std::vector<TShape> shapes{{"1 writer", 1, 0},
                                   {"32 writers", 32, 0},
                                   {"16 writers + 16 readers", 16, 16},
                                   {"32 writers + 2 readers", 32, 2}};
        if (!loadOnly) shapes.push_back({"64 writers", 64, 0});
        bool ok = true;
        std::vector<std::string> summary;
        for (const TShape& shape : shapes) {
            std::vector<double> ratios, latencyRatios;
            for (int round = 0; round < rounds; ++round) {
                TLoadFigures figures[2];
                const auto [mine, theirs] = inTurn(
                    round,
                    [&](const std::string& path) {
                        TLoadFigures& f = figures[path.empty() ? 0 : 1];
                        f = RunLoad(path, shape.Writers, shape.Readers, seconds, 50);
                        return f.Rate;
                    },
                    "load");
                std::printf("load of %s, round %d: %.0f against %.0f transactions a second, ratio %.2f\n", shape.Name,
                            round + 1, mine, theirs, theirs > 0 ? mine / theirs : 0.0);
                if (shape.Readers > 0 && figures[1].ReadP99 > 0) {
                    std::printf("a read's 99th percentile: %.2f against %.2f ms, ratio %.2f\n", figures[0].ReadP99,
                                figures[1].ReadP99, figures[0].ReadP99 / figures[1].ReadP99);
                    latencyRatios.push_back(figures[0].ReadP99 / figures[1].ReadP99);
                }
                std::printf("\n");
                ok = ok && mine > 0 && theirs > 0;
                if (theirs > 0) ratios.push_back(mine / theirs);
            }
            char line[200];
            std::snprintf(line, sizeof line, "load of %s: median ratio %.2f over %d rounds", shape.Name, median(ratios),
                          rounds);
            std::string text = line;
            if (!latencyRatios.empty()) {
                std::snprintf(line, sizeof line, "; a read's 99th percentile latency: median ratio %.2f",
                              median(latencyRatios));
                text += line;
            }
            std::printf("%s\n\n", text.c_str());
            summary.push_back(text);
        }
        for (const std::string& line : summary) std::printf("%s\n", line.c_str());
        if (groups <= 0 || loadOnly) return ok ? 0 : 1;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const auto [mine, theirs] =
                inTurn(round, [&](const std::string& path) { return RunGroupBy(path, groups); }, "GROUP BY");
            std::printf("GROUP BY of %d groups, round %d: %.1f s against %.1f s, ratio %.2f\n\n", groups, round + 1,
                        mine, theirs, theirs > 0 ? mine / theirs : 0.0);
            ok = ok && mine > 0 && theirs > 0;
            if (theirs > 0) ratios.push_back(mine / theirs);
        }
        std::printf("GROUP BY of %d groups: median ratio %.2f over %d rounds\n", groups, median(ratios), rounds);
        return ok ? 0 : 1;
    }
    const int writers = argc > 1 ? std::atoi(argv[1]) : 32;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int counters = argc > 3 ? std::atoi(argv[3]) : 50;
    const int readers = argc > 4 ? std::atoi(argv[4]) : 0;
    return RunLoad({}, writers, readers, seconds, counters).Rate > 0 ? 0 : 1;
}
