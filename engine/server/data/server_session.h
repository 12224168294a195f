#pragma once
// The state the server keeps for one client session: the engine data session through which the
// client's requests run, and the answers to the engine's questions about database paths and
// rights. It outlives a lost connection so that the client can reconnect. The administration
// session keeps only the base session's state.
#include <memory>
#include <string>

#include "engine/server/connection/base_session.h"

namespace korvel {

class TDataServer;
class TDataSession;

class TServerSession : public TBaseSession {
public:
    TServerSession(TDataServer& owner, bool acquireLock);
    ~TServerSession() override;

    TDataSession& DataSession() { return *FDataSession; }

    void Connect(TBaseThread& connectThread) override;
    void Disconnect() override;
    void DisplayConnect() override;
    void DisplayReconnect() override;
    void DisplayLogin() override;
    void DisplayLogout() override;
    void DisplayDisconnect() override;
    bool IncludeInScans() override { return true; }

    // The engine's hooks: "Memory" is the client process's own in-memory database; any other name
    // is resolved through the configuration for the session's user (11294 when not allowed).
    void GetPath(const std::string& dataDirectoryName, std::string& path);
    void GetRights(const std::string& dataDirectoryName, uint32_t& rights);

private:
    TDataServer& FServer;
    TDataSession* FDataSession = nullptr;
    std::shared_ptr<void> FUserData;
};

class TAdminSession : public TBaseSession {
public:
    TAdminSession(TDataServer& owner, bool acquireLock);
};

}  // namespace korvel
