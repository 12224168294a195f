/*
 * Builds a data server inside the engine from the host's settings and connects it to the engine's
 * hooks. The constructor works in a fixed order: log hooks, then the configuration file, then the
 * server, which is given the log and the configuration. After that the methods mostly convert
 * between the engine's settings types and the configuration's, and pass the call on. The hooks
 * hold a plain pointer to the engine, so the engine must outlive this object.
 */
#include "engine/server/data/engine_server.h"

#include <type_traits>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/log/server_log.h"

namespace korvel {

namespace {

// Text of blanks alone returns early, because substr would throw on a start of npos. For " a.scf "
// first is 1 and last is 5, so 5 characters are kept.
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

// Blank input gives the default name, "main" gives "main.scf" and "Main.SCF" is kept as it is.
// Another extension is not replaced: "main.cfg" becomes "main.cfg.scf".
std::string ServerConfigFileName(const std::string& given) {
    std::string name = TrimSpaces(given);
    if (name.empty()) return kDefaultConfigFileName;
    const std::string extension = ".scf";
    // The length is tested first, since for a shorter name the subtraction below would wrap round
    // and substr would throw.
    if (name.size() >= extension.size() &&
        CompareTextNoCase(name.substr(name.size() - extension.size()), extension) == 0)
        return name;
    return name + extension;
}

bool TEngineServer::AddUser(const std::string& user, const std::string& password, const std::string& description,
                            bool administrator, uint16_t maxConnections) {
    // An invalid name raises an error that carries the server's name, and so never reaches the
    // configuration.
    if (!ValidUserName(user)) {
        TErrorContext context;
        context.RemoteName = ServerName();
        RaiseError(KORVEL_REMOTEINVUSER, context);
    }
    return FConfiguration.AddUser(user, password, description, administrator, maxConnections);
}

static_assert(std::is_same_v<TServerLogRecord, TDataLogRecordBytes>, "the engine's log hooks carry the log's records");

// The log hooks are set before the configuration is read, so that a record logged during the
// reading can reach the host. They take the engine as an untyped pointer and cast it back, so what
// is registered must be a TDataEngine.
TEngineServer::TEngineServer(TDataEngine& engine, const TServerSettings& settings) : FConfiguration(engine, &FLog) {
    // The log's records go to the host through the engine's log hooks.
    FLog.SetEventHook(&engine, [](void* e, const TDataLogRecordBytes& r) { static_cast<TDataEngine*>(e)->ServerLogEvent(r); });
    FLog.SetCountHook(&engine, [](void* e) { return static_cast<TDataEngine*>(e)->ServerLogCount(); });
    FLog.SetRecordHook(&engine, [](void* e, int32_t number, TDataLogRecordBytes& r) {
        static_cast<TDataEngine*>(e)->ServerLogRecord(number, r);
    });
    // The file name and password must both be set before ReadFromFile, which takes no arguments
    // and works from them.
    FConfiguration.SetConfigFile(ServerConfigFileName(settings.ServerConfigFileName));
    FConfiguration.SetPassword(settings.ServerConfigPassword.empty() ? kDefaultEncryptionPassword
                                                                      : settings.ServerConfigPassword);
    FConfiguration.ReadFromFile();
    // Comes after the reading so that the check sees the configuration as loaded from the file.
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
    // The server's notifications reach the host through the engine's hooks.
    TDataEngine* e = &engine;
    // Each hook captures the pointer by value, because the local variable is gone once the
    // constructor returns while the hooks live on.
    s.Hooks.Start = [e] { e->ServerStart(); };
    s.Hooks.Stop = [e] { e->ServerStop(); };
    s.Hooks.Connect = [e](bool encrypted, const std::string& address) { return e->ServerConnect(encrypted, address); };
    s.Hooks.Reconnect = [e](bool encrypted, const std::string& address, const std::shared_ptr<void>& userData) {
        e->ServerReconnect(encrypted, address, userData);
    };
    s.Hooks.Login = [e](const std::string& user, const std::shared_ptr<void>& userData) { e->ServerLogin(user, userData); };
    // The user data is passed by non-const reference here, so the host may replace or clear it at
    // logout; the other hooks only let it read the pointer.
    s.Hooks.Logout = [e](std::shared_ptr<void>& userData) { e->ServerLogout(userData); };
    s.Hooks.Disconnect = [e](const std::shared_ptr<void>& userData, const std::string& lastAddress) {
        e->ServerDisconnect(userData, lastAddress);
    };
    // Created last, when the configuration it works with has been read. The final argument passes
    // scheduled events to the host, which reports the outcome through completed.
    FServer = std::make_unique<TDataServer>(
        engine, FLog, FConfiguration, s,
        [e](const std::string& eventName, bool& completed) { e->ServerScheduledEvent(eventName, completed); });
}

// The server was given the log and the configuration, so it is destroyed explicitly before either,
// whatever order the members are declared in.
TEngineServer::~TEngineServer() { FServer.reset(); }

bool TEngineServer::GetEvent(const std::string& event, TServerEventSettings& settings) {
    TConfigEvent c;
    // On false the caller's settings are left as they were.
    if (!FConfiguration.GetEvent(event, c)) return false;
    settings = ToEventSettings(c);
    return true;
}

bool TEngineServer::AddEvent(const std::string& event, const TServerEventSettings& settings) {
    return FConfiguration.AddEvent(event, ToConfigEvent(settings));
}

bool TEngineServer::ModifyEvent(const std::string& event, const TServerEventSettings& settings) {
    return FConfiguration.ModifyEvent(event, ToConfigEvent(settings));
}

TServerConfigSettings TEngineServer::GetConfig() {
    return ToConfigSettings(FConfiguration.GetServer());
}

void TEngineServer::ModifyConfig(const TServerConfigSettings& settings) {
    // The minimums are applied after the conversion, so what is stored is the adjusted
    // configuration and not the caller's raw values.
    FConfiguration.ModifyServer(WithServerMinimums(ToServerConfig(settings)));
    // Follows the store because it takes no value of its own; if the store throws, the running
    // server keeps its interval.
    FServer->ApplyDeadSessionInterval();
}

// Copies field by field between two separate types, so a field added to both must be added here
// too. When the session is not found, details is left untouched.
bool TEngineServer::GetSessionInfo(int32_t sessionNum, TServerSessionDetails& details) {
    TServerSessionInfo info;
    if (!FServer->GetServerSessionInfo(sessionNum, info)) return false;
    details.SessionID = info.SessionID;
    details.CreatedOn = info.CreatedOn;
    details.LastConnectedOn = info.LastConnectedOn;
    details.UserName = info.UserName;
    details.UserAddress = info.UserAddress;
    details.IsEncrypted = info.IsEncrypted;
    details.LastUserAddress = info.LastUserAddress;
    return true;
}

// Builds no server itself; it hands over the factory function, which is local to this file and
// cannot be named from elsewhere.
void InstallEngineServerFactory() { InstallDataServerFactory(MakeEngineServer); }

}  // namespace korvel
