#include "engine/server/data/engine_server.h"

#include "engine/core/engine/engine.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

std::string TrimSpaces(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::unique_ptr<IDataServer> MakeEngineServer(TDataEngine& engine, const TServerSettings& settings) {
    return std::make_unique<TEngineServer>(engine, settings);
}

}  // namespace

std::string ServerConfigFileName(const std::string& given) {
    std::string name = TrimSpaces(given);
    if (name.empty()) return kDefaultConfigFileName;
    const std::string extension = ".scf";
    if (name.size() >= extension.size() &&
        CompareTextNoCase(name.substr(name.size() - extension.size()), extension) == 0)
        return name;
    return name + extension;
}

TEngineServer::TEngineServer(TDataEngine& engine, const TServerSettings& settings) : FConfiguration(engine, &FLog) {
    FConfiguration.SetConfigFile(ServerConfigFileName(settings.ServerConfigFileName));
    FConfiguration.SetPassword(settings.ServerConfigPassword.empty() ? kDefaultEncryptionPassword
                                                                      : settings.ServerConfigPassword);
    FConfiguration.ReadFromFile();
    FConfiguration.CheckTemporaryDirectory();
    TDataServerSettings s;
    s.Name = settings.ServerName;
    s.Description = settings.ServerDescription;
    s.MainAddress = settings.ServerMainAddress;
    s.MainPort = static_cast<uint16_t>(settings.ServerMainPort);
    s.MainThreadCacheSize = settings.ServerMainThreadCacheSize;
    s.AdminAddress = settings.ServerAdminAddress;
    s.AdminPort = static_cast<uint16_t>(settings.ServerAdminPort);
    s.AdminThreadCacheSize = settings.ServerAdminThreadCacheSize;
    s.EncryptedOnly = settings.ServerEncryptedOnly;
    s.EncryptionPassword = settings.ServerEncryptionPassword;
    FServer = std::make_unique<TDataServer>(engine, FLog, FConfiguration, s);
}

TEngineServer::~TEngineServer() { FServer.reset(); }

void InstallEngineServerFactory() { InstallDataServerFactory(MakeEngineServer); }

}  // namespace korvel
