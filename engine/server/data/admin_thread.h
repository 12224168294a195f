#pragma once
// The administration server's connection thread: it lets only administrators in and serves the
// configuration (users, databases, procedures, events, server settings), the log, the main
// server's sessions and its control, each request by the named handler its code has in the
// dispatch table.
#include <span>
#include <string>
#include <vector>

#include "engine/server/data/data_server_thread.h"

namespace korvel {

class TAdminSession;
struct TConfigEvent;

class TAdminThread : public TDataServerThread {
public:
    TAdminThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);

protected:
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    using TRoute = TRequestRoute<TAdminThread, TAdminSession>;

    TBaseSession* OpenSession() override;
    bool ResumeSession(int32_t handle, std::string& user) override;
    void HandleLogin(TAdminSession& session);
    void HandleLogout() override;
    // Runs the handler of code; false when the code has none.
    bool HandleRequest(uint16_t code, TAdminSession& session);
    static std::span<const TRoute> Routes();

    // The handlers (code is the request's, for handlers that serve several).
    void OnSessionParams(uint16_t code, TAdminSession& session);
    void OnGetUserNames(uint16_t code, TAdminSession& session);
    void OnAddOrModifyUser(uint16_t code, TAdminSession& session);
    void OnDeleteUser(uint16_t code, TAdminSession& session);
    void OnGetUser(uint16_t code, TAdminSession& session);
    void OnGetDatabaseNames(uint16_t code, TAdminSession& session);
    void OnAddOrModifyDatabase(uint16_t code, TAdminSession& session);
    void OnDeleteDatabase(uint16_t code, TAdminSession& session);
    void OnGetDatabase(uint16_t code, TAdminSession& session);
    void OnGetDatabaseUserNames(uint16_t code, TAdminSession& session);
    void OnDatabaseUser(uint16_t code, TAdminSession& session);
    void OnGetProcedureNames(uint16_t code, TAdminSession& session);
    void OnAddOrModifyProcedure(uint16_t code, TAdminSession& session);
    void OnDeleteProcedure(uint16_t code, TAdminSession& session);
    void OnGetProcedure(uint16_t code, TAdminSession& session);
    void OnGetProcedureUserNames(uint16_t code, TAdminSession& session);
    void OnProcedureUser(uint16_t code, TAdminSession& session);
    void OnGetEventNames(uint16_t code, TAdminSession& session);
    void OnAddOrModifyEvent(uint16_t code, TAdminSession& session);
    void OnDeleteEvent(uint16_t code, TAdminSession& session);
    void OnGetEvent(uint16_t code, TAdminSession& session);
    void OnModifyConfig(uint16_t code, TAdminSession& session);
    void OnGetConfig(uint16_t code, TAdminSession& session);
    void OnGetLogCount(uint16_t code, TAdminSession& session);
    void OnGetLogRecord(uint16_t code, TAdminSession& session);
    void OnGetServerText(uint16_t code, TAdminSession& session);
    void OnStartServer(uint16_t code, TAdminSession& session);
    void OnStopServer(uint16_t code, TAdminSession& session);
    void OnGetUpTime(uint16_t code, TAdminSession& session);
    void OnGetMemoryUsage(uint16_t code, TAdminSession& session);
    void OnGetServerNumber(uint16_t code, TAdminSession& session);
    void OnGetDateTime(uint16_t code, TAdminSession& session);
    void OnGetSessionCount(uint16_t code, TAdminSession& session);
    void OnGetSessionInfo(uint16_t code, TAdminSession& session);
    void OnDisconnectOrRemoveSession(uint16_t code, TAdminSession& session);

    void ReplyList(const std::vector<std::string>& list);
};

}  // namespace korvel
