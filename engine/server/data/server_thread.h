#pragma once
// The connection threads of the data server: the main server's dispatcher, which runs the
// connection and session requests of a client against its server session, and the
// administration server's dispatcher, which lets only administrators in and serves the
// configuration, the log, the sessions and the main server's control.
#include <string>
#include <vector>

#include "engine/server/connection/base_thread.h"

namespace korvel {

class TAdminSession;
class TDataServer;
class TServerSession;

class TServerThread : public TBaseThread {
public:
    TServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);

protected:
    void Reset() override;
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    bool HandleConnect();
    bool HandleReconnect();
    void HandleLogin(TServerSession& session);
    void HandleLogout();
    void HandleRequest(uint16_t code, TServerSession& session, bool callback);
    void Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                const std::string& user = {});
    void ReplyEmpty();

    TDataServer& FServer;
};

class TAdminThread : public TBaseThread {
public:
    TAdminThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);

protected:
    void Reset() override;
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    bool HandleConnect();
    bool HandleReconnect();
    void HandleLogin(TAdminSession& session);
    void HandleLogout();
    // False when the code has no handler.
    bool HandleRequest(uint16_t code, TAdminSession& session);
    void Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                const std::string& user = {});
    void ReplyEmpty();
    std::vector<std::string> UnpackList();
    void PackList(const std::vector<std::string>& list);

    TDataServer& FServer;
};

}  // namespace korvel
