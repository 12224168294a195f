#pragma once
// What the main and the administration servers' connection threads share: the server, refusals,
// the one admission routine of connect and re-connect requests, the reply that accepts a
// connection, the login's waits and credentials, and the table by which each dispatches a request
// to its named handler.
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/core/remote/requests.h"
#include "engine/server/connection/base_thread.h"

namespace korvel {

class TBaseSession;
class TDataServer;

// Raises code with the names its message shows.
[[noreturn]] void RaiseRefusal(uint16_t code, const std::string& user = {}, const std::string& database = {},
                               const std::string& procedure = {}, const std::string& event = {});

// Releases the slot lock of a session a request runs under.
template <class TSession>
struct TSessionLock {
    TSession* Session;
    bool Release;
    ~TSessionLock() {
        if (Session && Release) Session->Unlock();
    }
};

// One row of a dispatch table: a request code and the handler that serves it.
template <class TThread, class TSession>
struct TRequestRoute {
    using THandler = void (TThread::*)(uint16_t code, TSession& session);
    uint16_t Code;
    THandler Handler;
};

// The handlers of several tables by code; where a code stands in two tables, the first one's.
template <class TThread, class TSession>
std::unordered_map<uint16_t, typename TRequestRoute<TThread, TSession>::THandler> RequestHandlers(
    std::initializer_list<std::span<const TRequestRoute<TThread, TSession>>> tables) {
    std::unordered_map<uint16_t, typename TRequestRoute<TThread, TSession>::THandler> handlers;
    for (const auto& table : tables)
        for (const auto& route : table) handlers.emplace(route.Code, route.Handler);
    return handlers;
}

class TDataServerThread : public TBaseThread {
protected:
    TDataServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket, bool admin);

    // Lets go of the session the connection serves, if any (see TDataServer::EndConnection): at
    // the end of the connection, and when it connects again.
    void LeaveSession();
    void Reset() override;

    // Connect, ping, re-connect and logout, which need no session of the thread; false for
    // any other code.
    bool HandleConnectionRequest(uint16_t code);
    // A connect (or, with reconnect, a re-connect) request: the client's declaration is taken, the
    // checks of this server run (client version on a connect; encryption when the server asks for
    // it; the main server's connection limit; the client's address), and the session is opened or
    // resumed. False, with the refusal answered and logged, when the connection is to close.
    bool Admit(bool reconnect);
    // A new session for the connection, locked; nullptr never (failures raise).
    virtual TBaseSession* OpenSession() = 0;
    // The session handle names, taken over by this connection; user receives its user. False, with
    // the refusal answered and logged, when it cannot be.
    virtual bool ResumeSession(int32_t handle, std::string& user) = 0;
    virtual void HandleLogout() = 0;

    void Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                const std::string& user = {});
    // Success replies: none of items; the items `pack` adds; one value; one text.
    void ReplyEmpty();
    void ReplyWith(const std::function<void()>& pack);
    template <class T>
    void ReplyValue(const T& value) {
        ReplyWith([&] { PackValue<T>(value); });
    }
    void ReplyText(const std::string& text);
    // A refusal: a reply of the code alone.
    void ReplyCode(uint16_t code);
    // The accepted connection's session handle, engine version, edition and (for newer clients)
    // build number and unique ID.
    void ReplyConnected(int64_t version, int32_t handle, const std::string& uniqueID);
    // Before a password is looked at: the wait that earlier failed logins of this connection, or of
    // the user the name resolves to from its address, have earned. False when the password is not
    // to be looked at: as many connections as may wait for that user or address wait already, or
    // the connection was closed while it waited.
    bool WaitBeforeLogin(const std::string& user);
    // A refused login (wrong user or password, not an administrator): counted against the
    // connection and its address, answered, and logged unless the address's failures are being
    // logged once per interval.
    void RefuseLogin(uint16_t code, const std::string& text, int32_t session, const std::string& user);
    // The login's credential block, read and deciphered; false when it cannot be read.
    bool UnpackCredentials(std::string& user, std::string& password);
    // What a login request does on the one server and the other. Each check gets the user and
    // answers false when it refused the login (the refusal answered).
    struct TLoginCourse {
        std::function<bool(const std::string& user)> BeforeWait;  // ahead of the earned wait, if any
        std::string InvalidText;                                  // the refusal of a wrong user or password
        std::function<bool(const std::string& user)> Admit;      // once the password is right
        std::function<void(const std::string& user)> LogIn;      // makes it the session's user
        std::string EventText;                                    // how the log names the login
    };
    // A login request: refused on a session that has a user (a second login would switch users
    // while the databases keep the rights they were opened with); the credentials read; the
    // course's first check; the wait; the password; the course's admission; then the session's
    // user set, the empty reply and the login logged. An error raised is the reply.
    void LoginSession(TBaseSession& session, const TLoginCourse& course);
    // How log entries name a connect or re-connect: "Connection"/"Re-connection" on the main
    // server, "Admin connection"/"Admin re-connection" on the administration server.
    std::string Subject(bool reconnect) const;

    TDataServer& FServer;
    const bool FAdmin;
    // The connect request was accepted and its line is left for the login.
    bool FAcceptedUntold = false;
    int FLoginFailures = 0;
};

}  // namespace korvel
