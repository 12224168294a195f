#pragma once
// The database server as the engine object of a server process creates it: the server's log,
// its configuration read from its file, and the data server with both listeners stopped. The
// server layer installs the factory; the host reaches the parts through the engine's Server().
#include <memory>
#include <string>

#include "engine/core/engine/server_factory.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"

namespace korvel {

struct TServerSettings;

// The configuration file's name: the given one trimmed, with ".scf" appended unless it already
// ends so (in any case); an empty name gives "kvsrvr.scf".
std::string ServerConfigFileName(const std::string& given);

class TEngineServer : public IDataServer {
public:
    TEngineServer(TDataEngine& engine, const TServerSettings& settings);
    ~TEngineServer() override;

    TServerLog& Log() { return FLog; }
    TConfiguration& Configuration() { return FConfiguration; }
    TDataServer& Server() { return *FServer; }

private:
    TServerLog FLog;
    TConfiguration FConfiguration;
    std::unique_ptr<TDataServer> FServer;
};

// Makes the engine object of a server process create a TEngineServer.
void InstallEngineServerFactory();

}  // namespace korvel
