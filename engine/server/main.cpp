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
#include <iostream>
#include <string>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/server/config/configuration.h"
#include "engine/server/connection/connection_server.h"
#include "engine/server/log/server_log.h"

namespace {

using namespace korvel;

struct Options {
    std::string address = "127.0.0.1";
    int port = 12005;
    int threadCache = 10;
    int maxConnections = 0;
    std::string config;
    std::string configPassword = kDefaultEncryptionPassword;
    std::string encryptionPassword = kDefaultEncryptionPassword;
};

void Usage() {
    std::cerr << "usage: kvsrvr [--address A|--all-addresses] [--port N] [--thread-cache N] [--max-connections N]\n"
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
        } else if (a == "--thread-cache" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000, o.threadCache)) return false;
        } else if (a == "--max-connections" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 100000, o.maxConnections)) return false;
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

void WriteLogLine(void*, const TDataLogRecordBytes& bytes) {
    const TDataLogRecord r = TDataLogRecord::FromBytes(bytes);
    std::fprintf(stderr, "%s event %u: %s\n", r.Category < 3 ? kCategories[r.Category] : "?",
                 static_cast<unsigned>(r.EventType), r.Text.c_str());
    std::fflush(stderr);
}

std::string Where(const std::string& address, uint16_t port) {
    return address.empty() ? "all addresses and port " + std::to_string(port)
                           : "address " + address + " and port " + std::to_string(port);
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

    TEngineInstanceScope instance;
    TDataEngine& engine = *instance.Handle();
    engine.SetIsServer(true);
    TServerLog log;
    log.SetEventHook(nullptr, WriteLogLine);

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

    TConnectionServer server(engine, log, configuration);
    server.SetEncryptionPassword(options.encryptionPassword);
    // Without a cap given, a few connections beyond the configured maximum are still served, so that
    // they can be told why they are refused; no client can hold more threads than that.
    const int cap = options.maxConnections ? options.maxConnections : configuration.MaxConnections() + 16;
    if (!server.Start(options.address, static_cast<uint16_t>(options.port), options.threadCache, cap)) {
        log.LogServerEvent(lcError, leServerStart,
                           "Internal error starting server [" + std::string(std::strerror(server.LastError())) + "]");
        return 1;
    }
    log.LogServerEvent(lcInformation, leServerStart, "Starting server on " + Where(options.address, server.Port()));
    std::printf("READY %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    log.LogServerEvent(lcInformation, leServerStop, "Stopping server on " + Where(options.address, server.Port()));
    server.Stop();
    if (configuration.IsDirty()) configuration.WriteToFile();
    return 0;
}
