/*
 * Runs the server side of a client's connection: admitting it, logging its user in, and sending
 * the replies to both. HandleConnectionRequest first drops whatever session the connection held,
 * then Admit checks the client and opens a new session or resumes an old one. A login comes
 * afterwards through LoginSession, which waits out earlier failures before it looks at the
 * password. Errors raised in Admit or LoginSession are caught there and become the reply. The
 * login stage, the failure count and the acceptance line still to be logged are carried on the
 * thread between these steps.
 */
#include "engine/server/data/data_server_thread.h"

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/config/configuration.h"
#include "engine/server/connection/base_session.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"

namespace korvel {

namespace {

constexpr const char* kEdition = "KORVELVCLCSSRC";
// The size is sent by a client that has not logged in yet, so this bounds what it can make the
// server allocate: 1024 bytes are read, 1025 are refused before the block is created.
constexpr int32_t kMaxCredentialBlock = 1024;

}  // namespace

void RaiseRefusal(uint16_t code, const std::string& user, const std::string& database, const std::string& procedure,
                  const std::string& event) {
    TErrorContext context;
    context.UserName = user;
    context.DatabaseName = database;
    context.ProcedureName = procedure;
    context.EventName = event;
    RaiseError(code, context);
}

TDataServerThread::TDataServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket,
                                     bool admin)
    : TBaseThread(host, socket), FServer(server), FAdmin(admin) {}

void TDataServerThread::ReplyEmpty() { ReplyCode(0); }

void TDataServerThread::ReplyCode(uint16_t code) {
    SetResultCode(code);
    BeginReply();
    EndReply();
}

// pack runs between BeginReply and EndReply, so what it packs lands in the open reply. If it
// throws, EndReply is skipped and the error goes to the caller. An empty pack gives the same reply
// as ReplyEmpty.
void TDataServerThread::ReplyWith(const std::function<void()>& pack) {
    SetResultCode(0);
    BeginReply();
    if (pack) pack();
    EndReply();
}

void TDataServerThread::ReplyText(const std::string& text) {
    ReplyWith([&] { PackString(text); });
}

// Answers and logs but does not close the connection. Admit returns false after it, and that makes
// HandleConnectionRequest close once the reply is sent.
void TDataServerThread::Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                               const std::string& user) {
    ReplyCode(code);
    FServer.LogSessionEvent(lcWarning, eventType, text, this, user, {}, session);
}

// version is the one the client declared, not the engine's, because the reply is encoded for that
// client.
void TDataServerThread::ReplyConnected(int64_t version, int32_t handle, const std::string& uniqueID) {
    TConnectReply reply;
    reply.Handle = handle;
    reply.EngineVersion = kEngineVersion;
    reply.BuildNumber = 1;
    reply.Edition = kEdition;
    reply.UniqueID = uniqueID;
    ReplyWith([&] { reply.EncodeTo(ReplyMessage(), version); });
}

void TDataServerThread::LoginSession(TBaseSession& session, const TLoginCourse& course) {
    try {
        if (!session.UserName().empty()) {
            ReplyInvalidRequest();
            return;
        }
        std::string user, password;
        // A block that cannot be read is not refused yet. It takes the same wait and ends in the
        // same refusal as a wrong password, so it is counted as a failed login too.
        const bool readable = UnpackCredentials(user, password);
        // A check that returns false has already answered, so replying here would send a second
        // reply.
        if (course.BeforeWait && !course.BeforeWait(user)) return;
        // While it logs in (its wait included) no connection without a login closes this one.
        struct TLoggingIn {
            TDataServerThread& T;
            explicit TLoggingIn(TDataServerThread& t) : T(t) { T.SetLoginStage(lsLoggingIn); }
            // Runs on each way out of the login, thrown errors included, so a refused client does
            // not stay marked as logging in.
            ~TLoggingIn() { T.SetLoginStage(lsConnected); }
        } loggingIn(*this);
        if (!WaitBeforeLogin(user)) {
            // Its password is not looked at: the connection goes, so that it holds no place.
            SetCloseAfterSend();
            // Being closed for room is not the user's failure, so this path skips RefuseLogin and
            // leaves the failure counts alone.
            if (ClosedForRoom()) {
                // Closed to make room while it waited: told so, as at the cap.
                ReplyCode(KORVEL_REMOTEMAXCONNECT);
                return;
            }
            RefuseLogin(KORVEL_REMOTEINVLOGIN, course.InvalidText, session.Handle(), user);
            return;
        }
        // The order matters: LoginUser is not called with credentials that could not be read.
        if (!readable || !FServer.Configuration().LoginUser(user, password)) {
            RefuseLogin(KORVEL_REMOTEINVLOGIN, course.InvalidText, session.Handle(), user);
            return;
        }
        // Asked only after the password, so a caller with a wrong one gets the plain login refusal
        // and learns nothing about what the user may do.
        if (course.Admit && !course.Admit(user)) return;
        // The session gets its user before the connection is marked logged in; if this throws, the
        // connection stays without a login.
        course.LogIn(user);
        SetLoggedIn(true, FServer.Configuration().ResolveUser(user));
        ReplyEmpty();
        if (FAcceptedUntold)
            FServer.LogSessionEvent(lcInformation, leConnect, Subject(false) + " accepted", this, {}, {},
                                    session.Handle(), REQUEST_CONNECTPARAMS);
        FAcceptedUntold = false;
        FServer.LogSessionEvent(lcInformation, leLogin, course.EventText, this, user, {}, session.Handle());
    } catch (const std::exception& e) {
        ReplyException(e, session.UserName(), {});
    }
}

bool TDataServerThread::WaitBeforeLogin(const std::string& user) {
    TLoginGuard& guard = FServer.LoginGuard();
    const std::string name = FServer.Configuration().ResolveUser(user);
    const int64_t delay = guard.DelayMs(ClientAddress(), name, FLoginFailures);
    if (delay <= 0) return true;
    // On false no waiting place was taken, which is why the object that gives the place back is
    // created only after this line.
    if (!guard.BeginWait(ClientAddress(), name)) return false;
    struct TWaiting {
        TDataServerThread& T;
        TLoginGuard& Guard;
        const std::string& Name;
        // Gives the place back and restores the stage even if the pause throws. It runs after the
        // return value is worked out, so the checks there still see the waiting stage.
        ~TWaiting() {
            Guard.EndWait(T.ClientAddress(), Name);
            T.SetLoginStage(lsLoggingIn);
        }
    } waiting{*this, guard, name};
    SetLoginStage(lsWaiting);
    // EndWaitingOut stands first in the return expression so that it is called even when the
    // connection is already gone.
    BeginWaitingOut();
    Pause(delay);
    // Closed to make room (or by the server's stop) while it waited: no password is looked at.
    return EndWaitingOut() && Connected() && !Terminated();
}

void TDataServerThread::RefuseLogin(uint16_t code, const std::string& text, int32_t session, const std::string& user) {
    ++FLoginFailures;
    int unlogged = 0;
    // The guard decides whether to log and sets unlogged to the number passed over. With 3, the
    // text gets " [3 more failed logins from this address not logged]" added; with 0 it stays as
    // given. The client's reply is the same either way.
    const bool log = FServer.LoginGuard().Failed(ClientAddress(), FServer.Configuration().ResolveUser(user), unlogged);
    ReplyCode(code);
    if (!log) return;
    FServer.LogSessionEvent(lcWarning, leInvalidLogin,
                            unlogged == 0 ? text
                                          : text + " [" + std::to_string(unlogged) +
                                                " more failed logins from this address not logged]",
                            this, user, {}, session);
}

bool TDataServerThread::UnpackCredentials(std::string& user, std::string& password) {
    const auto size = UnpackValue<int32_t>();
    // A negative size has to be stopped here, since the cast below would turn it into a huge
    // unsigned length.
    if (size < 0 || size > kMaxCredentialBlock) RaiseRefusal(KORVEL_REMOTEINVLOGIN);
    std::vector<uint8_t> block(static_cast<std::size_t>(size));
    if (size > 0) Unpack(block.data(), size);
    TCryptoContext cipher = FHost.CipherContext();
    return ReadCredentialBlock(FHost.Engine(), cipher, block, user, password);
}

std::string TDataServerThread::Subject(bool reconnect) const {
    if (FAdmin) return reconnect ? "Admin re-connection" : "Admin connection";
    return reconnect ? "Re-connection" : "Connection";
}

bool TDataServerThread::Admit(bool reconnect) {
    try {
        // Both requests are brought into this one form so that the checks below are written once.
        // A connect fills four fields and leaves the handle and unique ID at their defaults.
        TReconnectRequest declared;
        if (reconnect) {
            declared.DecodeFrom(RequestMessage());
        } else {
            TConnectRequest connect;
            connect.DecodeFrom(RequestMessage());
            declared.Version = connect.Version;
            declared.Encrypted = connect.Encrypted;
            declared.Process = connect.Process;
            declared.Thread = connect.Thread;
        }
        SetClientDeclaration(declared.Version, declared.Encrypted, declared.Process, declared.Thread,
                             declared.UniqueID);
        const std::string subject = Subject(reconnect);
        const int32_t handle = declared.Handle;
        // Integer division keeps the major version: 40000 to 49999 give 4 and pass, while 39999
        // gives 3 and 50000 gives 5, both refused.
        if (!reconnect && declared.Version / 10000 != 4) {
            Refuse(KORVEL_REMOTEVERSION, leVersionMismatch, subject + " rejected, incorrect client version", handle);
            return false;
        }
        // The administration server demands encryption whatever the EncryptedOnly setting says.
        if ((FAdmin || FServer.EncryptedOnly()) && !declared.Encrypted) {
            Refuse(KORVEL_REMOTEENCRYPTREQ, leEncryptionMismatch,
                   subject + " rejected, encrypted connection required", handle);
            return false;
        }
        // Administrators are not counted against the main server's logged-in connections; a
        // connection beyond the cap of either server's connections is refused all the same.
        if (OverCap() || (!FAdmin && !FServer.CheckMaxConnections())) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, subject + " rejected, max connections reached", handle);
            return false;
        }
        if (!FServer.Configuration().CheckIPAddress(ClientAddress())) {
            Refuse(KORVEL_REMOTEADDRESSBLOCK, leAddressBlock, subject + " rejected, address is blocked", handle);
            return false;
        }
        if (reconnect) {
            std::string user;
            if (!ResumeSession(handle, user)) return false;
            // A session resumed before anyone logged in to it has no user, so the connection stays
            // without a login.
            if (!user.empty()) SetLoggedIn(true, FServer.Configuration().ResolveUser(user));
            ReplyEmpty();
            FServer.LogSessionEvent(lcInformation, leReconnect, subject + " accepted", this, user, {}, handle);
            return true;
        }
        TBaseSession* session = OpenSession();
        // The session arrives locked; this unlocks it on every exit, including a reply that
        // throws.
        TSessionLock<TBaseSession> guard{session, true};
        // Declared a second time because the unique ID exists only once the session has been
        // opened.
        SetClientDeclaration(declared.Version, declared.Encrypted, declared.Process, declared.Thread,
                             session->UserUniqueID());
        ReplyConnected(declared.Version, session->Handle(), session->UserUniqueID());
        SetLoginStage(lsConnected);
        // Told with the login: a connection that never logs in is only counted (see
        // CountConnectionWithoutLogin), so that a flood of them does not fill the log.
        FAcceptedUntold = true;
        return true;
    } catch (const std::exception& e) {
        ReplyException(e, {}, {});
        return false;
    }
}

void TDataServerThread::LeaveSession() {
    // Read before it is cleared, since EndConnection needs the handle after the thread has let go
    // of it.
    const int32_t handle = SessionHandle();
    SetSessionHandle(0);
    FServer.EndConnection(handle, FAdmin, *this);
}

void TDataServerThread::Reset() {
    // Dropped so that a later login on this thread does not log the acceptance of a connection
    // that has ended.
    FAcceptedUntold = false;
    TBaseThread::Reset();
    LeaveSession();
}

// True means the code was dealt with here, even when the connection was refused; false leaves it
// to the caller.
bool TDataServerThread::HandleConnectionRequest(uint16_t code) {
    switch (code) {
        case REQUEST_CONNECTPARAMS:
        case REQUEST_RECONNECT:
            // A connection serves one session: connecting again leaves the one it had, as closing
            // would, and starts without a login again.
            LeaveSession();
            FAcceptedUntold = false;
            if (LoggedIn()) SetLoggedIn(false);
            // The close waits for the send, so the client still receives the reason for the
            // refusal.
            if (!Admit(code == REQUEST_RECONNECT)) SetCloseAfterSend();
            return true;
        case REQUEST_PING:
            return true;
        case REQUEST_LOGOUT:
            HandleLogout();
            return true;
        default:
            return false;
    }
}

}  // namespace korvel
