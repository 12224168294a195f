// kvsrvr: the database server program. It serves the engine's client/server protocol on loopback
// by default, reads its configuration from "kvsrvr.scf" beside the program (or --config), prints
// "READY <port>" once it accepts connections, writes its log to standard error, and stops on
// SIGTERM or SIGINT. A configuration file that exists but cannot be read (nor its backup) stops
// the program instead of serving with default settings.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>
#include <string>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/server_admin.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"

namespace {

constexpr const char* kServerLockFileName = "korvel.lck";

using namespace korvel;

struct Options {
    std::string address = "127.0.0.1";
    int port = 12005;
    int adminPort = 12006;
    bool admin = true;
    int threadCache = 10;
    int maxConnections = 0;
    int sessionMemoryMB = -1;  // -1: as the configuration says
    int userMemoryMB = -1;
    int serverMemoryMB = -1;
    int userTemporaryMB = -1;
    std::string config;
    std::string configPassword = kDefaultEncryptionPassword;
    std::string encryptionPassword = kDefaultEncryptionPassword;
};

void Usage() {
    std::cerr << "usage: kvsrvr [--address A|--all-addresses] [--port N] [--admin-port N|--no-admin] [--thread-cache N]\n"
                 "              [--max-connections N] [--session-memory MB] [--user-memory MB] [--server-memory MB]\n"
                 "              [--user-temporary MB]\n"
                 "              [--config FILE] [--config-password P] [--encryption-password P]\n";
}

bool ParseNumber(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--all-addresses") {
            o.address.clear();
        } else if (a == "--address" && hasValue) {
            o.address = argv[++i];
        } else if (a == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 65535, o.port)) return false;
        } else if (a == "--admin-port" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 65535, o.adminPort)) return false;
        } else if (a == "--no-admin") {
            o.admin = false;
        } else if (a == "--thread-cache" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000, o.threadCache)) return false;
        } else if (a == "--max-connections" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 100000, o.maxConnections)) return false;
        } else if (a == "--session-memory" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1 << 20, o.sessionMemoryMB)) return false;
        } else if (a == "--user-memory" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1 << 20, o.userMemoryMB)) return false;
        } else if (a == "--server-memory" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1 << 24, o.serverMemoryMB)) return false;
        } else if (a == "--user-temporary" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1 << 30, o.userTemporaryMB)) return false;
        } else if (a == "--config" && hasValue) {
            o.config = argv[++i];
        } else if (a == "--config-password" && hasValue) {
            o.configPassword = argv[++i];
        } else if (a == "--encryption-password" && hasValue) {
            o.encryptionPassword = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

const char* const kCategories[] = {"information", "warning", "error"};

// The records the administration server reads back: the latest ones, kept in memory.
struct LogStore {
    static constexpr std::size_t kKept = 10000;
    std::mutex section;
    std::deque<TDataLogRecordBytes> records;
};

int32_t LogCount(void* data) {
    auto* store = static_cast<LogStore*>(data);
    std::lock_guard lock(store->section);
    return static_cast<int32_t>(store->records.size());
}

// Numbers count from 1, oldest first; any other number leaves the record empty.
void LogRecord(void* data, int32_t number, TDataLogRecordBytes& record) {
    auto* store = static_cast<LogStore*>(data);
    std::lock_guard lock(store->section);
    if (number >= 1 && static_cast<std::size_t>(number) <= store->records.size())
        record = store->records[static_cast<std::size_t>(number - 1)];
}

void WriteLogLine(void* data, const TDataLogRecordBytes& bytes) {
    auto* store = static_cast<LogStore*>(data);
    {
        std::lock_guard lock(store->section);
        store->records.push_back(bytes);
        if (store->records.size() > LogStore::kKept) store->records.pop_front();
    }
    const TDataLogRecord r = TDataLogRecord::FromBytes(bytes);
    std::fprintf(stderr, "%s event %u: %s\n", r.Category < 3 ? kCategories[r.Category] : "?",
                 static_cast<unsigned>(r.EventType), r.Text.c_str());
    std::fflush(stderr);
}

// Procedures whose work this program does: none. A call of a configured procedure is refused
// (11300) rather than answered as done, and each such procedure is logged once.
struct ProcedureStore {
    TServerLog* log = nullptr;
    std::mutex section;
    std::set<std::string> reported;
};

bool NoProcedureHandler(void* data, TDataSession*, const std::string& name, const std::vector<TRemoteParam>&,
                        std::vector<TRemoteParam>&) {
    auto* store = static_cast<ProcedureStore*>(data);
    bool first = false;
    {
        std::lock_guard lock(store->section);
        first = store->reported.insert(name).second;
    }
    if (first)
        store->log->LogServerEvent(lcWarning, leNone, "Server procedure " + name + " has no handler on this server and is not run");
    TErrorContext context;
    context.ProcedureName = name;
    RaiseError(KORVEL_REMOTENOPROC, context);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 64;
    }
    if (options.config.empty()) options.config = ProgramFolder() + "/" + kDefaultConfigFileName;

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The storage engine's own databases and shared tables, and its lock layout (the defaults of a
    // client engine, so that local programs and the server can share a folder).
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    TEngineInstanceScope instance;
    TDataEngine& engine = *instance.Handle();
    engine.SetIsServer(true);
    engine.Initialize(kServerLockFileName);
    TServerLog log;
    LogStore store;
    log.SetEventHook(&store, WriteLogLine);
    log.SetCountHook(&store, LogCount);
    log.SetRecordHook(&store, LogRecord);

    TConfiguration configuration(engine, &log);
    configuration.SetConfigFile(options.config);
    configuration.SetPassword(options.configPassword);
    configuration.ReadFromFile();
    if (configuration.ReadFailed()) {
        std::cerr << "kvsrvr: the configuration file " << options.config
                  << " cannot be read (damaged, or keyed with another password); not starting\n";
        return 2;
    }
    configuration.CheckTemporaryDirectory();
    // The memory each session, each user's sessions and all sessions may hold, and the disk each
    // user's temporary files may take, kept in the configuration from now on.
    const auto keep = [&](int megabytes, int64_t (TConfiguration::*get)() const, void (TConfiguration::*set)(int64_t)) {
        if (megabytes >= 0 && (configuration.*get)() != (int64_t{megabytes} << 20)) (configuration.*set)(int64_t{megabytes} << 20);
    };
    keep(options.sessionMemoryMB, &TConfiguration::SessionMemoryLimit, &TConfiguration::SetSessionMemoryLimit);
    keep(options.userMemoryMB, &TConfiguration::UserMemoryLimit, &TConfiguration::SetUserMemoryLimit);
    keep(options.serverMemoryMB, &TConfiguration::ServerMemoryLimit, &TConfiguration::SetServerMemoryLimit);
    keep(options.userTemporaryMB, &TConfiguration::UserTemporaryLimit, &TConfiguration::SetUserTemporaryLimit);
    ProcedureStore procedures;
    procedures.log = &log;
    engine.SetServerProcedureCallback(&procedures, NoProcedureHandler);

    TDataServerSettings settings;
    settings.Name = "kvsrvr";
    settings.Description = "Database server";
    settings.MainAddress = options.address;
    settings.MainPort = static_cast<uint16_t>(options.port);
    settings.MainThreadCacheSize = options.threadCache;
    settings.AdminAddress = options.address;
    settings.AdminPort = static_cast<uint16_t>(options.adminPort);
    settings.EncryptionPassword = options.encryptionPassword;
    // The cap of the main port's connections, logged in or not, from any address (none given: the
    // configured maximum, the connections waiting for a login and a few more). At the cap room is
    // made among connections without a login; with none to close, a newcomer is told it is refused.
    settings.MainConnectionCap = options.maxConnections;
    TDataServer server(engine, log, configuration, settings);
    if (!server.StartMainServer()) return 1;
    // The main server serves even when the administration port cannot be had (logged).
    const bool admin = options.admin && server.StartAdminServer();
    if (options.configPassword == kDefaultEncryptionPassword)
        log.LogServerEvent(lcWarning, leConfiguration,
                           "The configuration file " + options.config +
                               " is encrypted with the engine's public default key: anyone who can read it can read "
                               "the users' passwords; start the server with --config-password to use a key of your own");
    if (admin)
        std::printf("READY %u %u\n", static_cast<unsigned>(server.MainPort()), static_cast<unsigned>(server.AdminPort()));
    else
        std::printf("READY %u\n", static_cast<unsigned>(server.MainPort()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
