/*
 * Keeps a client's session with a remote server: it opens the socket, shakes hands, logs in, keeps
 * the line alive and sends the administration requests. Nearly every request goes through Call,
 * which takes the exchange's lock, restores a lost connection, packs, sends, serves callbacks and
 * then unpacks the reply. FClient, with its single request and reply, is shared by callers and the
 * ping thread, so an exchange must run inside a TRequestScope. Connect has to come before Login,
 * because it obtains the server handle and builds the cipher for the credentials. Login starts the
 * ping thread; Logout and the destructor stop it.
 */
#include "engine/core/remote/remote_session.h"

#include <chrono>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/crypto/md5.h"
#include "platform/net/socket.h"
#include "platform/os/system.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// Ten seconds, applied each time a socket is opened, for a first connection and for a reconnection
// alike.
constexpr int kConnectTimeoutMs = 10000;
constexpr int64_t kVersionMemoryTables = 42000;
// Counts rejected logins within a single call of Login; each new call starts again from zero.
constexpr int kMaxLoginAttempts = 3;

// Leaves the exchange's lock however the exchange ends.
struct TRequestScope {
    TRemoteClient& Client;
    // If StartRemoteRequest throws, the destructor does not run, so EndRemoteRequest is called
    // only for a start that succeeded.
    explicit TRequestScope(TRemoteClient& client) : Client(client) { Client.StartRemoteRequest(); }
    ~TRequestScope() { Client.EndRemoteRequest(); }
};

}  // namespace

// Only prepares the client; no socket is opened until Connect. The client is given a pointer to
// this object, so the session must stay at the same address while the client holds it.
TRemoteSession::TRemoteSession(TDataEngine& engine, const TRemoteSessionSettings& settings)
    : FEngine(engine), FSettings(settings), FClient(engine) {
    FClient.SetConnection(this);
    FClient.SetRemoteLocation(RemoteLocation());
    FClient.SetTimeOut(settings.TimeOut);
    FClient.SetCompression(settings.Compression);
}

// The ping thread is joined first because it uses FClient and this object. The pointer back to the
// session is cleared before the socket closes. No logout request is sent from here.
TRemoteSession::~TRemoteSession() {
    StopPinging();
    FClient.SetConnection(nullptr);
    FClient.CloseSocket();
}

// The name used in error messages. It prefers the host name, while OpenSocket prefers the address:
// with both set, the address is dialled but errors show the host.
std::string TRemoteSession::RemoteLocation() const {
    return !FSettings.Host.empty() ? FSettings.Host : FSettings.Address;
}

// The MD5 digest of the password is 16 bytes long, so a password of any length gives a key of the
// size CryptoInit is told to expect.
TCryptoContext TRemoteSession::TrafficCipher(TDataEngine& engine, const std::string& password) {
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(password), key);
    TCryptoContext context;
    engine.CryptoInit(key, 16, context);
    return context;
}

// Host name and process number are joined without a separator: host APP1 with process 2040 gives
// APP12040. The handshake and the reconnection send the same text.
std::string TRemoteSession::ProcessIdentity() { return platform::HostName() + std::to_string(platform::ProcessId()); }

// Tells only whether the socket is connected, not whether the handshake or the login succeeded.
bool TRemoteSession::Connected() const { return FClient.SocketConnected(); }

// ---- Connection lifecycle -------------------------------------------------------------------------

void TRemoteSession::OpenSocket() {
    const std::string where = !FSettings.Address.empty() ? FSettings.Address : FSettings.Host;
    std::unique_ptr<platform::Socket> socket = platform::Socket::Connect(where, FSettings.Port, kConnectTimeoutMs);
    if (!socket) {
        // The client's socket is closed before the error is raised, so the session is left plainly
        // disconnected.
        Disconnect();
        FEngine.RaiseError(KORVEL_REMOTECONNECT, RemoteLocation());
    }
    // Ownership of the socket passes to the client, which closes it in Disconnect.
    FClient.Attach(std::move(socket));
}

// Starts a new server session: the old handle and unique ID are forgotten before dialling. To
// resume the existing session, Reconnect is used instead. Does nothing while connected.
void TRemoteSession::Connect() {
    if (Connected()) return;
    // A fresh connection lifts an earlier decision to stop asking, which would otherwise make
    // HandleReconnect abort at once.
    FReconnectStopAsking = false;
    FRemoteID = 0;
    FRemoteUniqueID.clear();
    OpenSocket();
    // The same password feeds the traffic encryption and the credential cipher. The cipher is
    // built even when IsEncrypted is off, because Login needs it in either case.
    const std::string password =
        FSettings.EncryptPassword.empty() ? kDefaultEncryptionPassword : FSettings.EncryptPassword;
    FClient.SetEncryption(FSettings.IsEncrypted, password);
    FCredentialCipher = TrafficCipher(FEngine, password);
    // The flag covers just the handshake, so it has to be cleared on both ways out; the catch
    // block clears it and passes the error on.
    FClient.SetInitializingConnection(true);
    try {
        SendConnectParams();
    } catch (...) {
        FClient.SetInitializingConnection(false);
        throw;
    }
    FClient.SetInitializingConnection(false);
}

// First exchange on a new socket. It takes the lock itself, unlike SendReconnect, which runs
// inside an exchange already under way.
void TRemoteSession::SendConnectParams() {
    TRequestScope scope(FClient);
    FClient.SetRequestCode(REQUEST_CONNECTPARAMS);
    FClient.BeginPack();
    TConnectRequest request;
    request.Version = kEngineVersion;
    request.Encrypted = FSettings.IsEncrypted;
    request.Process = ProcessIdentity();
    request.Thread = platform::ThreadId();
    request.EncodeTo(FClient.Request());
    FClient.EndPack();
    FClient.Send();
    uint16_t callbackType = 0;
    FClient.Receive(callbackType);
    // The result code is tested before decoding, since a refusal does not carry the fields of
    // TConnectReply. The socket is closed before the error goes to the caller.
    if (const uint16_t code = FClient.GetResultCode(); code != 0) {
        Disconnect();
        FEngine.RaiseError(code, RemoteLocation());
    }
    TConnectReply reply;
    reply.DecodeFrom(FClient.Reply());
    // The handle and the unique ID are what SendReconnect later presents to get the same session
    // back.
    FRemoteID = reply.Handle;
    FRemoteEngineVersion = reply.EngineVersion;
    // The version is kept twice: the session uses its own copy to choose what to send, and
    // database requests read the client's copy when encoding.
    FClient.SetRemoteEngineVersion(FRemoteEngineVersion);
    FRemoteEngineBuildNumber = reply.BuildNumber;
    FRemoteUniqueID = reply.UniqueID;
}

// Opens a new socket but keeps the handle, the unique ID, the ciphers and the login state, so the
// session continues where it was. It takes no lock; the caller must already hold the exchange's.
void TRemoteSession::Reconnect() {
    if (Connected()) return;
    OpenSocket();
    FClient.SetInitializingConnection(true);
    try {
        SendReconnect();
    } catch (...) {
        FClient.SetInitializingConnection(false);
        throw;
    }
    FClient.SetInitializingConnection(false);
}

void TRemoteSession::SendReconnect() {
    // Runs inside the exchange that found the connection lost: the interrupted request is put back
    // afterwards so that it can be sent again unchanged. The exchange's lock is already held.
    TMessage& request = FClient.Request();
    const TRequestHeader header = request.Header;
    const int32_t size = request.Buffer.Size();
    // A full copy is needed because BeginPack and EncodeTo below build the reconnect message in
    // this same buffer. An interrupted 200-byte request is saved as 200 bytes and later written
    // back with its old header.
    std::vector<uint8_t> saved(request.Buffer.Data(), request.Buffer.Data() + size);
    auto restore = [&] {
        request.Header = header;
        request.Buffer.Resize(size, false);
        std::copy(saved.begin(), saved.end(), request.Buffer.Data());
    };
    try {
        FClient.SetRequestCode(REQUEST_RECONNECT);
        FClient.BeginPack();
        TReconnectRequest reconnect;
        reconnect.Version = kEngineVersion;
        reconnect.Handle = FRemoteID;
        reconnect.Encrypted = FSettings.IsEncrypted;
        reconnect.Process = ProcessIdentity();
        reconnect.Thread = platform::ThreadId();
        // Older servers are told that no unique ID follows; the version checked is the one
        // received in the first handshake.
        reconnect.WithUniqueID = FRemoteEngineVersion >= kVersionUniqueID;
        reconnect.UniqueID = FRemoteUniqueID;
        reconnect.EncodeTo(FClient.Request());
        FClient.EndPack();
        FClient.Send();
        uint16_t callbackType = 0;
        FClient.Receive(callbackType);
    } catch (...) {
        // The interrupted request is put back even when reconnecting fails, before the error
        // travels on.
        restore();
        throw;
    }
    const uint16_t code = FClient.GetResultCode();
    // Restoring comes before the check, so a refused reconnection also leaves the original request
    // in place.
    restore();
    if (code != 0) {
        Disconnect();
        FEngine.RaiseError(code, RemoteLocation());
    }
}

// Closes the socket only. FLoggedIn, the handle and the unique ID stay, which is what allows a
// later Reconnect.
void TRemoteSession::Disconnect() { FClient.CloseSocket(); }

// Shuts the socket down but leaves it attached to the client, and takes no lock. Without a socket
// it does nothing.
void TRemoteSession::DropConnection() {
    if (platform::Socket* socket = FClient.Socket()) socket->Shutdown();
}

// Decides whether a lost connection may be restored. Without a hook it reconnects silently. A hook
// that answers no aborts this request, and if it also sets the stop flag, later requests abort
// without asking until Connect opens a new connection.
void TRemoteSession::HandleReconnect() {
    if (FReconnectStopAsking) throw platform::EAbort();
    bool continueConnecting = true;
    if (FReconnectHook) {
        FReconnectHook(continueConnecting, FReconnectStopAsking);
        if (!continueConnecting) throw platform::EAbort();
        // The stop flag counts only together with a refusal: a hook that answers yes and sets it
        // will still be asked next time.
        FReconnectStopAsking = false;
    }
    Reconnect();
}

// Requests made for a caller pass true and may ask the hook; pings pass false and reconnect
// without asking. The exchange's lock must be held, because reconnecting uses the shared request
// buffer.
void TRemoteSession::CheckForConnection(bool interactive) {
    if (Connected()) return;
    if (interactive)
        HandleReconnect();
    else
        Reconnect();
}

// Tries the stored credentials first if both are filled in, then asks the login hook. With wrong
// stored credentials the hook gets at most two more tries, as the third rejection raises the
// error. If there is no hook, or it returns false, the socket is closed and EAbort is thrown.
void TRemoteSession::Login() {
    std::string user = FSettings.UserName, password = FSettings.Password;
    bool useStored = !user.empty() && !password.empty();
    for (int attempts = 0;;) {
        if (!useStored && (!FLoginHook || !FLoginHook(user, password))) {
            Disconnect();
            throw platform::EAbort();
        }
        // The stored pair is good for one try; the next round has to ask the hook.
        useStored = false;
        uint16_t code = 0;
        {
            // The inner block releases the lock before the result is handled, so neither the hook
            // in the next round nor the start of the ping thread runs with it held.
            TRequestScope scope(FClient);
            CheckForConnection(true);
            const std::vector<uint8_t> block = BuildCredentialBlock(FEngine, FCredentialCipher, user, password);
            FClient.SetRequestCode(REQUEST_LOGIN);
            FClient.BeginPack();
            // The length goes first, then the block itself, as its size is not fixed.
            FClient.PackValue<int32_t>(static_cast<int32_t>(block.size()));
            FClient.Pack(block.data(), static_cast<int32_t>(block.size()));
            FClient.EndPack();
            FClient.Send();
            uint16_t callbackType = 0;
            FClient.Receive(callbackType);
            code = FClient.GetResultCode();
        }
        if (code == 0) {
            // Accepted credentials replace the stored ones, so a later Login can use them without
            // asking.
            FSettings.UserName = user;
            FSettings.Password = password;
            // Must be set before StartPinging, which returns at once when the session is not
            // logged in.
            FLoggedIn = true;
            StartPinging();
            return;
        }
        // Only a rejected name or password is worth another try; other errors end the login
        // immediately.
        if (code != KORVEL_REMOTEINVLOGIN) {
            Disconnect();
            FEngine.RaiseError(code, RemoteLocation(), user);
        }
        // Emptied so that the hook does not start from the rejected values.
        user.clear();
        password.clear();
        if (++attempts >= kMaxLoginAttempts) {
            Disconnect();
            FEngine.RaiseError(KORVEL_REMOTEINVLOGIN, RemoteLocation());
        }
    }
}

void TRemoteSession::Logout() {
    if (!FLoggedIn) return;
    // The ping thread is stopped before the lock is taken. Joining it while holding the lock could
    // wait forever, as the thread may itself be waiting for that lock to send a ping.
    StopPinging();
    try {
        TRequestScope scope(FClient);
        auto sendLogout = [&] {
            FClient.SetRequestCode(REQUEST_LOGOUT);
            FClient.BeginPack();
            FClient.EndPack();
            FClient.Send();
        };
        // One retry: if connecting or sending fails, the connection is restored through
        // HandleReconnect and the request is sent again. No reply is read in either case.
        try {
            CheckForConnection(true);
            sendLogout();
        } catch (...) {
            HandleReconnect();
            sendLogout();
        }
    } catch (...) {
        // Logging out of an unreachable server ends here.
    }
    // Reached even when the request could not be delivered, so the session ends locally whatever
    // the server's state.
    FLoggedIn = false;
    Disconnect();
}

// Sends the six parameters together; there is no request here for changing just one.
void TRemoteSession::SetSessionParams(const TRemoteSessionParams& p) {
    const TSessionParamsRequest request{p.ForceBufferFlush, p.StrictChangeDetection, p.LockRetries,
                                        p.LockWait,         p.LockProtocol,            p.Progress};
    Call(REQUEST_SESSIONPARAMS, [&] { request.EncodeTo(FClient.Request()); });
}

void TRemoteSession::RemoveAllRemoteMemoryTables() {
    // Servers older than this version are not sent the request: 41999 returns here without an
    // error, 42000 goes on.
    if (FRemoteEngineVersion < kVersionMemoryTables) return;
    // The host name is the request's only argument, so the call names this machine and not one
    // session.
    Call(REQUEST_DELALLMEMTABLES, [&] { TNameRequest{platform::HostName()}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::AddPassword(const std::string& password) {
    Call(REQUEST_ADDPASSWORD, [&] { TNameRequest{password}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::DeletePassword(const std::string& password) {
    Call(REQUEST_DELPASSWORD, [&] { TNameRequest{password}.EncodeTo(FClient.Request()); });
}

// A null pack function sends the request with an empty body.
void TRemoteSession::DeleteAllPasswords() { Call(REQUEST_DELALLPASSWORDS, nullptr); }

// ---- Keep-alive -----------------------------------------------------------------------------------

void TRemoteSession::SetPing(bool value) {
    // Setting the value it already has leaves a running thread alone. Switching on before login
    // just records the wish, since StartPinging checks FLoggedIn and Login calls it later.
    if (value == FSettings.Ping) return;
    FSettings.Ping = value;
    if (value)
        StartPinging();
    else
        StopPinging();
}

// PingLoop reads the interval once when it starts, so a running thread must be stopped and
// restarted to see the new value. Stopping first also means the field is not written while the
// thread could read it.
void TRemoteSession::SetPingInterval(uint16_t seconds) {
    if (seconds == FSettings.PingInterval) return;
    const bool running = FPingThread.joinable();
    StopPinging();
    FSettings.PingInterval = seconds;
    if (running) StartPinging();
}

void TRemoteSession::StartPinging() {
    // Needs a login, the setting switched on and no thread running. The last test matters because
    // assigning to a joinable std::thread ends the program.
    if (!FLoggedIn || !FSettings.Ping || FPingThread.joinable()) return;
    {
        std::lock_guard lock(FPingSection);
        // Cleared before the thread starts; a flag left over from the last stop would make the new
        // loop return at its first wait.
        FPingStop = false;
    }
    FPingThread = std::thread([this] { PingLoop(); });
}

// Returns only after the thread has ended, which can mean waiting for a ping in progress. It must
// not be called from the ping thread or while holding the exchange's lock.
void TRemoteSession::StopPinging() {
    if (!FPingThread.joinable()) return;
    {
        std::lock_guard lock(FPingSection);
        // Changed under the mutex so that the change cannot fall between the loop's test of the
        // flag and its wait, which would lose the wake-up.
        FPingStop = true;
    }
    FPingWake.notify_all();
    FPingThread.join();
}

void TRemoteSession::PingLoop() {
    // An interval of 0 is raised to 1 second; otherwise the wait would time out at once and the
    // loop would send pings without pause.
    const auto interval = std::chrono::seconds(std::max<uint16_t>(1, FSettings.PingInterval));
    for (;;) {
        {
            std::unique_lock lock(FPingSection);
            // The wait returns true only when a stop is requested; false means the interval ran
            // out and a ping is due. The mutex is released before the ping, so StopPinging can set
            // the flag meanwhile.
            if (FPingWake.wait_for(lock, interval, [&] { return FPingStop; })) return;
        }
        try {
            // Waits until a request running on another thread has finished, so a ping cannot mix
            // with its messages.
            TRequestScope scope(FClient);
            FClient.SetPinging(true);
            // Declared after the scope and therefore destroyed before it: the pinging mark is gone
            // by the time the lock is released, even if the ping throws.
            struct TPingFlag {
                TRemoteClient& Client;
                ~TPingFlag() { Client.SetPinging(false); }
            } flag{FClient};
            SendPing();
        } catch (...) {
            // A failed ping is given up; the next request reconnects.
        }
    }
}

// A ping on demand. Unlike the loop it lets errors reach the caller.
void TRemoteSession::Ping() {
    TRequestScope scope(FClient);
    SendPing();
}

// Shared by Ping and PingLoop; both already hold the exchange's lock, so it takes none. It sends
// and does not wait for a reply.
void TRemoteSession::SendPing() {
    auto sendPing = [&] {
        FClient.SetRequestCode(REQUEST_PING);
        FClient.BeginPack();
        FClient.EndPack();
        FClient.Send();
    };
    // A lost connection is re-established without asking.
    CheckForConnection(false);
    try {
        sendPing();
    } catch (...) {
        // One retry after a failed send; a second failure goes to the caller.
        Reconnect();
        sendPing();
    }
}

// ---- Exchanges ------------------------------------------------------------------------------------

void TRemoteSession::Call(uint16_t code, const std::function<void()>& pack, const std::function<void()>& unpack,
                          const std::function<void(uint16_t type)>& callback) {
    // Held until the reply is unpacked, because pack and unpack work on the client's shared
    // buffers. Both functions therefore run under the lock and should only move data.
    TRequestScope scope(FClient);
    CheckForConnection(true);
    FClient.SetRequestCode(code);
    FClient.BeginPack();
    if (pack) pack();
    FClient.EndPack();
    FClient.SendReceive();
    // Before its final reply the server may send any number of callbacks, each marked by this
    // result code. Two progress reports and then the result mean two rounds, after which the loop
    // ends on the third message.
    while (FClient.GetResultCode() == KORVEL_REMOTECALLBACK) {
        const uint16_t type = FClient.CallbackType();
        if (type != cbFilter && type != cbProgress && type != cbAbortProgress && type != cbStepProgress &&
            type != cbLog && type != cbDataLost && type != cbCachedUpdateError)
            break;
        if (callback) {
            // A supplied callback takes over completely: for types where the server waits, it must
            // send the answer itself, as ServeReportCallback does for abort and data loss.
            callback(type);
        } else if (type == cbFilter || type == cbCachedUpdateError) {
            // The server waits for these two as well; with nobody to decide, the answer is 0.
            FClient.SendCallbackAnswer([&] { FClient.PackValue<uint8_t>(0); });
        } else if (type == cbAbortProgress) {
            // Nobody to ask: the work goes on as the server holds it.
            FClient.UnpackValue<uint16_t>();
            const auto abort = FClient.UnpackValue<uint8_t>();
            FClient.SendCallbackAnswer([&] { FClient.PackValue<uint8_t>(abort); });
        } else if (type == cbDataLost) {
            // Nobody to ask: stop rather than lose data.
            FClient.SendCallbackAnswer([&] {
                // The first byte is the decision to continue, the second asks the server not to
                // ask again, in the order ServeReportCallback uses.
                FClient.PackValue<uint8_t>(0);
                FClient.PackValue<uint8_t>(1);
            });
        }
        uint16_t next = 0;
        // Progress, step and log reports arrive here without an answer; their contents are simply
        // replaced by the next message.
        FClient.Receive(next);
    }
    // Comes before unpacking, so that an error reply is raised and not decoded as if it were the
    // expected data.
    FClient.CheckForException();
    if (unpack) unpack();
}

// Reads from the current reply, so it is only valid inside an unpack function passed to Call. The
// list is read under the kMaxReplyListCount limit.
std::vector<std::string> TRemoteSession::UnpackList() { return UnpackNames(FClient.Reply(), kMaxReplyListCount); }

void TRemoteSession::CallRemoteProcedure(const std::string& procedureName, const std::vector<TRemoteParam>& inParams,
                                         std::vector<TRemoteParam>& outParams) {
    // Cleared first, so a failed call leaves no results of an earlier one. The input and output
    // lists must therefore be different vectors, or the inputs would be lost before packing.
    outParams.clear();
    Call(
        REQUEST_PROCEDURE,
        [&] { TProcedureCallRequest{procedureName, inParams}.EncodeTo(FClient.Request()); },
        [&] { outParams = UnpackParams(FClient.Reply()); });
}

// The value is handed on exactly as the server sent it, with no time zone conversion.
double TRemoteSession::GetServerDateTime() {
    double value = 0;
    Call(REQUEST_GETDATETIME, nullptr, [&] { value = FClient.UnpackValue<double>(); });
    return value;
}

double TRemoteSession::GetServerUTCDateTime() {
    double value = 0;
    Call(REQUEST_GETUTCDATETIME, nullptr, [&] { value = FClient.UnpackValue<double>(); });
    return value;
}

std::string TRemoteSession::GetServerName() { return CallText(REQUEST_GETSERVERNAME); }
std::string TRemoteSession::GetServerDescription() { return CallText(REQUEST_GETSERVERDESC); }

// ---- Administration: users ------------------------------------------------------------------------

std::vector<std::string> TRemoteSession::GetUserNames() {
    std::vector<std::string> list;
    Call(REQUEST_GETUSERNAMES, nullptr, [&] { list = UnpackList(); });
    return list;
}

// The server's version is passed to the encoder because the user settings are encoded according to
// it; GetUser decodes with the same version.
void TRemoteSession::AddUser(const std::string& user, const std::string& password, const std::string& description,
                             bool administrator, uint16_t maxConnections) {
    const TUserRequest request{user, {password, description, administrator, maxConnections}};
    Call(REQUEST_ADDUSER, [&] { request.EncodeTo(FClient.Request(), FRemoteEngineVersion); });
}

// Sends the full set of settings, so a caller who wants to change one must supply the others too,
// for instance from GetUser.
void TRemoteSession::ModifyUser(const std::string& user, const std::string& password, const std::string& description,
                                bool administrator, uint16_t maxConnections) {
    const TUserRequest request{user, {password, description, administrator, maxConnections}};
    Call(REQUEST_MODIFYUSER, [&] { request.EncodeTo(FClient.Request(), FRemoteEngineVersion); });
}

void TRemoteSession::DeleteUser(const std::string& user) {
    Call(REQUEST_DELETEUSER, [&] { TNameRequest{user}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::GetUser(const std::string& user, std::string& password, std::string& description,
                             bool& administrator, uint16_t& maxConnections) {
    Call(REQUEST_GETUSER, [&] { TNameRequest{user}.EncodeTo(FClient.Request()); },
         [&] {
             // Decoded into a local first, so the caller's four variables change only after the
             // whole reply has been read.
             TUserSettings settings;
             settings.DecodeFrom(FClient.Reply(), FRemoteEngineVersion, 0);
             password = std::move(settings.Password);
             description = std::move(settings.Description);
             administrator = settings.Administrator;
             maxConnections = settings.MaxConnections;
         });
}

// ---- Administration: databases and procedures ------------------------------------------------------

std::vector<std::string> TRemoteSession::GetDatabaseNames() {
    std::vector<std::string> list;
    Call(REQUEST_GETDBNAMES, nullptr, [&] { list = UnpackList(); });
    return list;
}

void TRemoteSession::AddDatabase(const std::string& name, const std::string& description, const std::string& path) {
    Call(REQUEST_ADDDB, [&] { TDatabaseRequest{name, description, path}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::ModifyDatabase(const std::string& name, const std::string& description,
                                    const std::string& path) {
    Call(REQUEST_MODIFYDB, [&] { TDatabaseRequest{name, description, path}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::DeleteDatabase(const std::string& name) {
    Call(REQUEST_DELETEDB, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); });
}

// Both outputs are assigned after the reply is decoded; if the request fails, they keep their
// former values.
void TRemoteSession::GetDatabase(const std::string& name, std::string& description, std::string& path) {
    Call(REQUEST_GETDB, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); },
         [&] {
             TDatabaseInfoReply reply;
             reply.DecodeFrom(FClient.Reply());
             description = std::move(reply.Description);
             path = std::move(reply.Path);
         });
}

std::vector<std::string> TRemoteSession::GetDatabaseUserNames(const std::string& name) {
    std::vector<std::string> list;
    Call(REQUEST_GETDBUSERNAMES, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); }, [&] { list = UnpackList(); });
    return list;
}

// The request code is given twice, to Call and to the encoder, and the two must match. The same
// pairing holds for the other requests built on TGrantRequest.
void TRemoteSession::AddDatabaseUser(const std::string& name, const std::string& user, int32_t rights) {
    Call(REQUEST_ADDDBUSER, [&] { TGrantRequest{name, user, rights}.EncodeTo(FClient.Request(), REQUEST_ADDDBUSER); });
}

void TRemoteSession::ModifyDatabaseUser(const std::string& name, const std::string& user, int32_t rights) {
    Call(REQUEST_MODIFYDBUSER, [&] { TGrantRequest{name, user, rights}.EncodeTo(FClient.Request(), REQUEST_MODIFYDBUSER); });
}

// Rights are passed as 0 because a removal has none to grant.
void TRemoteSession::DeleteDatabaseUser(const std::string& name, const std::string& user) {
    Call(REQUEST_DELETEDBUSER, [&] { TGrantRequest{name, user, 0}.EncodeTo(FClient.Request(), REQUEST_DELETEDBUSER); });
}

// Returns the rights as the server's plain 32-bit number; an unsuccessful request throws and does
// not return 0.
int32_t TRemoteSession::GetDatabaseUser(const std::string& name, const std::string& user) {
    int32_t rights = 0;
    Call(REQUEST_GETDBUSER, [&] { TGrantRequest{name, user, 0}.EncodeTo(FClient.Request(), REQUEST_GETDBUSER); },
         [&] { rights = FClient.UnpackValue<int32_t>(); });
    return rights;
}

std::vector<std::string> TRemoteSession::GetProcedureNames() {
    std::vector<std::string> list;
    Call(REQUEST_GETPROCNAMES, nullptr, [&] { list = UnpackList(); });
    return list;
}

void TRemoteSession::AddProcedure(const std::string& name, const std::string& description) {
    Call(REQUEST_ADDPROC, [&] { TProcedureRequest{name, description}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::ModifyProcedure(const std::string& name, const std::string& description) {
    Call(REQUEST_MODIFYPROC, [&] { TProcedureRequest{name, description}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::DeleteProcedure(const std::string& name) {
    Call(REQUEST_DELETEPROC, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); });
}

// The reply is a single string, the description, so it is unpacked directly without a reply type.
std::string TRemoteSession::GetProcedure(const std::string& name) {
    std::string description;
    Call(REQUEST_GETPROC, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); }, [&] { FClient.UnpackString(description); });
    return description;
}

std::vector<std::string> TRemoteSession::GetProcedureUserNames(const std::string& name) {
    std::vector<std::string> list;
    Call(REQUEST_GETPROCUSERNAMES, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); }, [&] { list = UnpackList(); });
    return list;
}

// The procedure counterpart of AddDatabaseUser, with the procedure's name in place of the
// database's.
void TRemoteSession::AddProcedureUser(const std::string& name, const std::string& user, int32_t rights) {
    Call(REQUEST_ADDPROCUSER, [&] { TGrantRequest{name, user, rights}.EncodeTo(FClient.Request(), REQUEST_ADDPROCUSER); });
}

void TRemoteSession::ModifyProcedureUser(const std::string& name, const std::string& user, int32_t rights) {
    Call(REQUEST_MODIFYPROCUSER, [&] { TGrantRequest{name, user, rights}.EncodeTo(FClient.Request(), REQUEST_MODIFYPROCUSER); });
}

void TRemoteSession::DeleteProcedureUser(const std::string& name, const std::string& user) {
    Call(REQUEST_DELETEPROCUSER, [&] { TGrantRequest{name, user, 0}.EncodeTo(FClient.Request(), REQUEST_DELETEPROCUSER); });
}

int32_t TRemoteSession::GetProcedureUser(const std::string& name, const std::string& user) {
    int32_t rights = 0;
    Call(REQUEST_GETPROCUSER, [&] { TGrantRequest{name, user, 0}.EncodeTo(FClient.Request(), REQUEST_GETPROCUSER); },
         [&] { rights = FClient.UnpackValue<int32_t>(); });
    return rights;
}

// ---- Administration: events, settings, log ---------------------------------------------------------

std::vector<std::string> TRemoteSession::GetEventNames() {
    std::vector<std::string> list;
    Call(REQUEST_GETEVENTNAMES, nullptr, [&] { list = UnpackList(); });
    return list;
}

void TRemoteSession::AddEvent(const std::string& name, const TServerEventSettings& event) {
    Call(REQUEST_ADDEVENT, [&] { TEventRequest{name, event}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::ModifyEvent(const std::string& name, const TServerEventSettings& event) {
    Call(REQUEST_MODIFYEVENT, [&] { TEventRequest{name, event}.EncodeTo(FClient.Request()); });
}

void TRemoteSession::DeleteEvent(const std::string& name) {
    Call(REQUEST_DELETEEVENT, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); });
}

TServerEventSettings TRemoteSession::GetEvent(const std::string& name) {
    TServerEventSettings e;
    Call(REQUEST_GETEVENT, [&] { TNameRequest{name}.EncodeTo(FClient.Request()); },
         [&] {
             DecodeEventSettings(FClient.Reply(), e);
             // The last run time follows the settings in the reply and is not read by
             // DecodeEventSettings, so it must be unpacked after it.
             e.LastRun = FClient.UnpackValue<double>();
         });
    return e;
}

void TRemoteSession::ModifyServerConfig(const TServerConfigSettings& c) {
    Call(REQUEST_MODIFYCONFIG, [&] { EncodeServerConfig(FClient.Request(), c); });
}

// Starts from a default-constructed value that the decoder fills; lists inside it are decoded
// under the same count limit as name lists.
TServerConfigSettings TRemoteSession::GetServerConfig() {
    TServerConfigSettings c;
    Call(REQUEST_GETCONFIG, nullptr, [&] { DecodeServerConfig(FClient.Reply(), c, kMaxReplyListCount); });
    return c;
}

int32_t TRemoteSession::GetLogCount() {
    int32_t count = 0;
    Call(REQUEST_GETLOGCOUNT, nullptr, [&] { count = FClient.UnpackValue<int32_t>(); });
    return count;
}

// Returns the raw bytes of one record without interpreting them. The buffer has its fixed size
// before the call, and that size tells Unpack how much to read.
std::vector<uint8_t> TRemoteSession::GetLogRecord(int32_t number) {
    std::vector<uint8_t> record(416);
    Call(REQUEST_GETLOGRECORD, [&] { TNumberRequest{number}.EncodeTo(FClient.Request()); },
         [&] { FClient.Unpack(record.data(), static_cast<int32_t>(record.size())); });
    return record;
}

// ---- Administration: the server and its sessions --------------------------------------------------

void TRemoteSession::StartMainServer() { Call(REQUEST_STARTSERVER, nullptr); }
void TRemoteSession::StopMainServer() { Call(REQUEST_STOPSERVER, nullptr); }

int64_t TRemoteSession::GetUpTime() {
    int64_t value = 0;
    Call(REQUEST_GETUPTIME, nullptr, [&] { value = FClient.UnpackValue<int64_t>(); });
    return value;
}

// Shared by the requests that send no body and get back one 32-bit number. The code must belong to
// such a request, as the reply's type is not checked here.
int32_t TRemoteSession::CallNumber(uint16_t code) {
    int32_t value = 0;
    Call(code, nullptr, [&] { value = FClient.UnpackValue<int32_t>(); });
    return value;
}

// The same for requests answered with a single string.
std::string TRemoteSession::CallText(uint16_t code) {
    std::string value;
    Call(code, nullptr, [&] { FClient.UnpackString(value); });
    return value;
}

int32_t TRemoteSession::GetMainPort() { return CallNumber(REQUEST_GETMAINPORT); }
int32_t TRemoteSession::GetAdminPort() { return CallNumber(REQUEST_GETADMINPORT); }
int32_t TRemoteSession::GetMainThreadCacheSize() { return CallNumber(REQUEST_GETMAINTHREADCACHESIZE); }
int32_t TRemoteSession::GetAdminThreadCacheSize() { return CallNumber(REQUEST_GETADMINTHREADCACHESIZE); }
std::string TRemoteSession::GetMainAddress() { return CallText(REQUEST_GETMAINADDRESS); }
std::string TRemoteSession::GetAdminAddress() { return CallText(REQUEST_GETADMINADDRESS); }
int32_t TRemoteSession::GetSessionCount() { return CallNumber(REQUEST_GETSESSIONS); }
int32_t TRemoteSession::GetConnectedSessionCount() { return CallNumber(REQUEST_GETCONNECTEDSESSIONS); }

double TRemoteSession::GetMemoryUsage() {
    double value = 0;
    Call(REQUEST_GETMEMORYUSAGE, nullptr, [&] { value = FClient.UnpackValue<double>(); });
    return value;
}

// The body is packed by hand, the user name first and then the new password.
void TRemoteSession::ModifyUserPassword(const std::string& user, const std::string& password) {
    Call(REQUEST_MODIFYOWNPASSWORD, [&] {
        FClient.PackString(user);
        FClient.PackString(password);
    });
}

// Returns false when the server does not find the session, and then info is left untouched.
bool TRemoteSession::GetSessionInfo(int32_t number, TServerSessionDetails& info) {
    bool found = false;
    Call(REQUEST_GETSESSIONINFO, [&] { TNumberRequest{number}.EncodeTo(FClient.Request()); },
         [&] {
             TSessionInfoReply reply;
             reply.DecodeFrom(FClient.Reply());
             found = reply.Found;
             if (found) info = std::move(reply.Session);
         });
    return found;
}

// The result is the server's answer; false is a normal reply, while a failed request throws.
bool TRemoteSession::DisconnectSession(int32_t sessionID) {
    bool result = false;
    Call(REQUEST_DISCONNECTSESSION, [&] { TNumberRequest{sessionID}.EncodeTo(FClient.Request()); },
         [&] { result = FClient.UnpackValue<uint8_t>() != 0; });
    return result;
}

bool TRemoteSession::RemoveSession(int32_t sessionID) {
    bool result = false;
    Call(REQUEST_REMOVESESSION, [&] { TNumberRequest{sessionID}.EncodeTo(FClient.Request()); },
         [&] { result = FClient.UnpackValue<uint8_t>() != 0; });
    return result;
}

}  // namespace korvel
