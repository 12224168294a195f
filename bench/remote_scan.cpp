// A scan of a table forward, record by record, through the engine's cursor in a remote session
// against a kvsrvr started for the run on loopback, at a read size of 1 (a request per record) and
// of 100 (a request per hundred records, the rest served from the cursor's copy of the reply),
// beside the same scan of a copy of the table in a local folder (the peer). Prints each scan's
// time and records a second and its ratio to the local scan, round by round, and the medians.
//
//   bench_remote_scan [rows] [rounds]     (defaults: 100000, 3)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"
#include "tests/engine/server/server_program.h"

using namespace korvel;

namespace {

// The table "rows" of ID, Name and Amount in the folder, with `rows` records.
void MakeTable(TDataEngine& engine, const std::string& folder, int32_t rows) {
    std::filesystem::create_directories(folder);
    TDataSession* session = engine.StartDataSession();
    auto* db = static_cast<TDataDirectory*>(session->OpenDataDirectory("made", folder, false, true, true));
    {
        // The inner block destroys the cursor before the directory it was opened on is closed.
        TDataCursor c(*db);
        c.SetTableName("rows");
        c.SetExclusive(true);
        c.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, bench::IdNameAmountFields(30), 1,
                      bench::IdNameIndexes(), false);
        c.OpenCursor();
        // The record's size is asked for once the table is open, and one buffer serves all the
        // records.
        std::vector<uint8_t> r(c.RecordSize());
        for (int32_t id = 1; id <= rows; ++id) {
            // Clears what the previous record left in the shared buffer before the new fields are
            // put in.
            c.InitRecord(r.data());
            c.PutField(1, r.data(), &id);
            // Scatters the names so that their order differs from that of the IDs: with 100,000
            // rows, ID 2 gets "cliente 15838" and ID 13 gets "cliente 2947".
            const std::string name = "cliente " + std::to_string(id * 7919 % rows);
            c.PutField(2, r.data(), name.c_str());
            // Positive for every ID, which Scan relies on when it tests that the sum is above
            // zero.
            const double amount = id * 1.25;
            c.PutField(3, r.data(), &amount);
            c.AppendRecord(r.data());
        }
        c.CloseCursor();
    }
    session->CloseDataDirectory(db, true);
    engine.CloseDataSession(session);
}

// Reads every record of the table forward; the seconds it took (negative: not every record came).
double Scan(TDataDirectory& db, int32_t readSize, int32_t rows) {
    TDataCursor c(db);
    c.SetTableName("rows");
    c.OpenCursor();
    // The one setting that differs between the two remote scans; the loop below is the same for
    // all.
    c.SetRecordsToRead(readSize);
    std::vector<uint8_t> r(c.RecordSize());
    // Opening the table and making the buffer stay outside the time, while positioning at the
    // beginning is inside it.
    const auto start = bench::Clock::now();
    c.SetToBegin();
    int32_t read = 0;
    double sum = 0;
    // Any result other than 0 ends the loop, be it the end of the table or an error. The count of
    // records tells the two apart afterwards.
    while (c.GetNextRecord(r.data()) == 0) {
        double amount = 0;
        bool blank = true;
        c.GetField(3, r.data(), &amount, blank);
        sum += amount;
        ++read;
    }
    const double seconds = bench::Seconds(start);
    c.CloseCursor();
    // Testing the sum also gives the field reads a use, so they remain part of the work measured.
    // An empty table yields -1 too, as its sum is 0.
    return read == rows && sum > 0 ? seconds : -1;
}

// Sorts its own copy, so the caller's rounds keep their order. For an even count it takes the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string pattern = (std::filesystem::temp_directory_path() / "remote-scan-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on pattern holds the name of the folder it
    // made.
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    int status = 0;
    {
        // This block ends before the folder is removed, so the connection, the server and the
        // engine, destroyed in that order, are gone by then.
        TEngineInstanceScope scope;
        TDataEngine& engine = *scope.Handle();
        bench::StartEngine(&engine);
        TDataDirectory::InstallSessionFactory();
        const std::string local = (dir / "local").string(), served = (dir / "served").string();
        MakeTable(engine, local, rows);
        std::filesystem::create_directories(served);
        // Copied once MakeTable has closed the table. Both sides then scan identical files, and a
        // difference in time can't come from how the table was laid out.
        for (const auto& entry : std::filesystem::directory_iterator(local))
            std::filesystem::copy_file(entry.path(), served / entry.path().filename());
        {
            // The configuration has to be written out before the server starts, as the server is
            // given this file on its command line. The name "shop" is the one the remote session
            // opens below.
            TConfiguration c(engine, nullptr);
            c.SetConfigFile((dir / "kvsrvr.scf").string());
            c.ReadFromFile();
            bool directoryError = false;
            c.AddDatabase("shop", "", served, directoryError);
            c.WriteToFile();
        }
        test::ServerProgram program({"--port", "0", "--no-admin", "--config", (dir / "kvsrvr.scf").string()},
                                    (dir / "log.txt").string());
        // The server is started with port 0, so its real port is known only from the program
        // object; 0 here means that it never came up.
        if (program.MainPort() == 0) {
            std::fprintf(stderr, "kvsrvr did not start\n");
            return 1;
        }
        TRemoteSessionSettings settings;
        settings.Address = "127.0.0.1";
        settings.Port = program.MainPort();
        settings.UserName = kDefaultAdminUser;
        settings.Password = kDefaultAdminPassword;
        settings.TimeOut = 120;
        TRemoteSession connection(engine, settings);
        connection.Connect();
        connection.Login();

        TDataSession* localSession = engine.StartDataSession();
        auto* localDb = static_cast<TDataDirectory*>(localSession->OpenDataDirectory("local", local, false, true, true));
        TDataSession* remoteSession = engine.StartDataSession();
        // The session is made remote and given its connection before the directory is opened. The
        // open then passes just the database name with an empty folder, because the server's
        // configuration holds the path.
        remoteSession->SetIsRemote(true);
        remoteSession->SetRemoteState(true, true);
        remoteSession->SetRemoteConnection(&connection);
        auto* remoteDb = static_cast<TDataDirectory*>(remoteSession->OpenDataDirectory("shop", "", false, false, false));

        std::printf("scan of %d records forward, record by record (seconds; records a second; ratio to local)\n", rows);
        std::vector<double> ratio1, ratio100;
        for (int round = 1; round <= rounds; ++round) {
            // The three scans take turns within a round, so a slow spell of the machine tends to
            // touch all of them and disturbs the ratios less than separate runs would.
            const double own = Scan(*localDb, 1, rows);
            const double one = Scan(*remoteDb, 1, rows);
            const double hundred = Scan(*remoteDb, 100, rows);
            // Scan returns -1 when records are missing. Stopping here also keeps a zero or
            // negative time out of the divisions below.
            if (own <= 0 || one <= 0 || hundred <= 0) {
                std::fprintf(stderr, "a scan missed records\n");
                status = 1;
                break;
            }
            ratio1.push_back(one / own);
            ratio100.push_back(hundred / own);
            std::printf("round %d: local %.3f s (%.0f/s); remote, read size 1: %.3f s (%.0f/s, %.1fx); "
                        "read size 100: %.3f s (%.0f/s, %.1fx)\n",
                        round, own, rows / own, one, rows / one, one / own, hundred, rows / hundred, hundred / own);
        }
        // After a failed round the lists are incomplete, so no median is printed.
        if (status == 0)
            std::printf("median ratio to local: read size 1 %.1fx, read size 100 %.1fx\n", Median(ratio1),
                        Median(ratio100));
        remoteSession->CloseDataDirectory(remoteDb, true);
        // The connection is a local object that the session merely points to, so it is detached
        // after the directory is closed and before the session ends.
        remoteSession->SetRemoteConnection(nullptr);
        engine.CloseDataSession(remoteSession);
        localSession->CloseDataDirectory(localDb, true);
        engine.CloseDataSession(localSession);
    }
    std::error_code ec;
    // With an error code passed in, a folder that can't be removed raises no exception and leaves
    // the status as it was.
    std::filesystem::remove_all(dir, ec);
    return status;
}
