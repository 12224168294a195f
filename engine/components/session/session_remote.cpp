// The remote side of the session component: the settings of a connection to a database server,
// connecting and logging in through the engine's remote session when the component becomes
// active, logging out when it ends, and the administration requests sent over that connection.
// (The component layer's engine-instance header is kept out: its version constant shares its name
// with the remote protocol's.)
#include <string>

#include "engine/components/instance/engine_instance.h"
#include "engine/components/session/session.h"
#include "engine/components/session/remote_params.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

using platform::EDatabaseError;

// Turns the component's stored settings into a live server connection and sends requests over it.
// The setters store values; ConnectRemote copies them into the engine session behind FHandle and
// into a new remote session held by FRemote, wires its callbacks to the component's events, then
// connects and logs in. From then on a non-null FRemote marks the session as remote, and the
// administration methods and CallRemoteProcedure reach it through ActiveRemote, which throws
// without one. DisconnectRemote undoes this in reverse, detaching the engine session before
// FRemote is destroyed, because the engine session is given only a raw pointer to it.
void TRemoteParamsDeleter::operator()(TKORVELParams* params) const { delete params; }

// ---- Settings ---------------------------------------------------------------------------------

void TKORVELSession::SetRemoteEncryption(bool value) {
    // The equality test comes before the activity check, so assigning the current value again is
    // accepted even while the session is active; only a real change is refused. The other
    // connection setters follow the same order.
    if (value == FRemoteEncryption) return;
    CheckInactive();
    FRemoteEncryption = value;
}

void TKORVELSession::SetRemoteEncryptionPassword(const std::string& value) {
    if (value == FRemoteEncryptionPassword) return;
    CheckInactive();
    FRemoteEncryptionPassword = value;
}

void TKORVELSession::SetRemoteCompression(uint8_t value) {
    // Compression may change at any time. While inactive the value just waits for ConnectRemote;
    // on a live connection it must reach both the engine session and the client, or the two would
    // hold different settings.
    FRemoteCompression = value;
    if (FHandle && FRemote) {
        FHandle->SetCompression(value);
        FRemote->Client().SetCompression(value);
    }
}

void TKORVELSession::SetRemoteHost(const std::string& value) {
    if (value == FRemoteHost) return;
    CheckInactive();
    FRemoteHost = value;
}

void TKORVELSession::SetRemoteAddress(const std::string& value) {
    if (value == FRemoteAddress) return;
    CheckInactive();
    FRemoteAddress = value;
}

void TKORVELSession::SetRemotePort(int32_t value) {
    // The range is not checked here: 70000 is stored without complaint and is refused only when
    // ConnectRemote runs.
    if (value == FRemotePort) return;
    CheckInactive();
    FRemotePort = value;
}

void TKORVELSession::SetRemoteService(const std::string& value) {
    if (value == FRemoteService) return;
    CheckInactive();
    FRemoteService = value;
}

void TKORVELSession::SetRemoteUser(const std::string& value) {
    if (value == FRemoteUser) return;
    CheckInactive();
    FRemoteUser = value;
}

void TKORVELSession::SetRemotePassword(const std::string& value) {
    if (value == FRemotePassword) return;
    CheckInactive();
    FRemotePassword = value;
}

void TKORVELSession::SetRemoteTimeout(uint16_t seconds) {
    // Values under the minimum are raised, not rejected: 30 becomes 60, while 300 stays 300. The
    // clamped field, not the argument, is what goes to the live objects below.
    FRemoteTimeout = seconds < 60 ? 60 : seconds;
    if (FHandle && FRemote) {
        FHandle->SetTimeOut(FRemoteTimeout);
        FRemote->Client().SetTimeOut(FRemoteTimeout);
    }
}

void TKORVELSession::SetRemoteTrace(bool value) {
    FRemoteTrace = value;
    // The flag goes to the client alone, since the engine session gets no trace setting. When
    // there is no connection yet, ConnectRemote applies the stored flag.
    if (FRemote) FRemote->Client().SetTracing(value);
}

void TKORVELSession::SetRemotePing(bool value) {
    FRemotePing = value;
    if (FRemote) FRemote->SetPing(value);
}

void TKORVELSession::SetRemotePingInterval(uint16_t seconds) {
    // Raised to the minimum in the same way as the timeout: 10 becomes 30, 45 stays 45. The remote
    // session receives the clamped value.
    FRemotePingInterval = seconds < 30 ? 30 : seconds;
    if (FRemote) FRemote->SetPingInterval(FRemotePingInterval);
}

// ---- Connecting -------------------------------------------------------------------------------

void TKORVELSession::ConnectRemote() {
    // FHandle must already point to an engine session, as it is dereferenced without a test. The
    // engine session gets its own copy of the connection settings, apart from the settings
    // structure built below for the remote session, so a new connection setting may have to be
    // added in both places.
    TDataSession& s = *FHandle;
    s.SetIsEncrypted(FRemoteEncryption);
    s.SetEncryptPassword(FRemoteEncryptionPassword);
    s.SetCompression(FRemoteCompression);
    s.SetHost(FRemoteHost);
    s.SetAddress(FRemoteAddress);
    s.SetPort(FRemotePort);
    s.SetService(FRemoteService);
    // These are the stored credentials. If a login handler supplies others, the hook below
    // overwrites them in the engine session, while FRemoteUser and FRemotePassword keep their
    // values.
    s.SetUserName(FRemoteUser);
    s.SetPassword(FRemotePassword);
    s.SetTimeOut(FRemoteTimeout);
    s.SetIsRemote(true);

    // Must come before the cast to 16 bits below, which would silently wrap: 70000 would turn into
    // port 4464. The throw happens before FRemote is created, so there is no remote session to
    // release at this point.
    if (FRemotePort < 0 || FRemotePort > 65535) throw EDatabaseError("Invalid remote port");
    TRemoteSessionSettings settings;
    settings.Host = FRemoteHost;
    settings.Address = FRemoteAddress;
    settings.Port = static_cast<uint16_t>(FRemotePort);
    settings.IsEncrypted = FRemoteEncryption;
    settings.EncryptPassword = FRemoteEncryptionPassword;
    settings.Compression = FRemoteCompression;
    settings.TimeOut = FRemoteTimeout;
    settings.UserName = FRemoteUser;
    settings.Password = FRemotePassword;
    // Ping settings go only to the remote session; the engine session has no counterpart set
    // above.
    settings.Ping = FRemotePing;
    settings.PingInterval = FRemotePingInterval;
    // The remote session is built on the engine that the session behind FHandle belongs to. From
    // here FRemote is set although the login is still to come, so a non-null FRemote during this
    // method does not yet mean a usable connection; the outer catch resets it on failure.
    FRemote.reset(new TRemoteSession(*s.DataEngine(), settings));
    try {
        // The hook captures this and looks up the handler on each call. With no handler assigned,
        // both flags keep the values the remote session passed in. The hooks below that take a
        // reference for an answer behave the same way.
        FRemote->SetReconnectHook([this](bool& continueConnecting, bool& stopAsking) {
            if (OnRemoteReconnect) OnRemoteReconnect(*this, continueConnecting, stopAsking);
        });
        // The exchange's reports become the component's events (read when they fire, so that a
        // handler set later is called).
        TRemoteClient& client = FRemote->Client();
        client.SetTimeoutHook([this](bool& stayConnected) {
            if (OnRemoteTimeout) OnRemoteTimeout(*this, stayConnected);
        });
        // The client reports the percentage as a 32-bit integer, while the event takes 16 bits,
        // hence the cast.
        client.SetSendProgressHook([this](int32_t bytes, int32_t percent) {
            if (OnRemoteSendProgress) OnRemoteSendProgress(*this, bytes, static_cast<uint16_t>(percent));
        });
        client.SetReceiveProgressHook([this](int32_t bytes, int32_t percent) {
            if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, bytes, static_cast<uint16_t>(percent));
        });
        client.SetTraceHook([this](const TDataTraceRecordBytes& record) {
            if (OnRemoteTrace) OnRemoteTrace(*this, record);
        });
        // The abort flag travels by reference from the client through to the handler, so the
        // handler's decision is back in the client's variable when the hook returns.
        client.SetProcedureProgressHook([this](const std::string& status, uint16_t percent, bool& abort) {
            if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(*this, status, percent, abort);
        });
        // The server asks for a table password (callback type 0) while it opens an encrypted
        // table: the session's password event answers, and may add the password first.
        client.SetPasswordHook([this] { return FHandle && FHandle->AskForPassword(); });
        // Tracing is not part of the settings structure, so it is switched on separately. Doing it
        // after the trace hook is set and before Connect lets the connection step itself be
        // covered.
        client.SetTracing(FRemoteTrace);
        // The hooks above are in place before this call, so timeouts, progress and reconnect
        // questions that arise while connecting already reach the component's events.
        FRemote->Connect();
        // Without a handler the login gives up when the stored user name or password is missing
        // or refused; whatever the handler answers becomes the engine session's credentials.
        if (OnRemoteLogin)
            FRemote->SetLoginHook([this](std::string& user, std::string& password) {
                // Starts as true, so a handler that only fills in the user name and password lets
                // the login go on; it must set the flag to false to give up.
                bool continueLogin = true;
                try {
                    OnRemoteLogin(*this, user, password, continueLogin);
                } catch (...) {
                    // The credentials are recorded even when the handler throws, so the engine
                    // session holds what the handler had written up to that point. The exception
                    // then continues out through Login.
                    FHandle->SetUserName(user);
                    FHandle->SetPassword(password);
                    throw;
                }
                // CurrentRemoteUser reads the name from the engine session, so it reports the user
                // the handler chose. Because the component's own fields are untouched, the next
                // activation starts again from the stored credentials.
                FHandle->SetUserName(user);
                FHandle->SetPassword(password);
                return continueLogin;
            });
        // The login hook is meant for this one call. It is removed on both the failing and the
        // successful path, so the component's login handler is not reached through it afterwards.
        try {
            FRemote->Login();
        } catch (...) {
            FRemote->SetLoginHook(nullptr);
            throw;
        }
        FRemote->SetLoginHook(nullptr);
        // The engine session is marked remote and given the connection only after the login has
        // succeeded. Both steps come before SendSessionParams, which is called on the engine
        // session and so needs the connection to send anything to the server.
        s.SetRemoteState(true, true);
        s.SetRemoteConnection(FRemote.get());
        s.SendSessionParams();
    } catch (...) {
        // Reached by a failure in any step since FRemote was created, including SendSessionParams
        // after a successful login. The engine session must drop its pointer before the reset
        // destroys the object it points to. The original exception is rethrown, so the caller sees
        // the real cause.
        s.SetRemoteState(false, false);
        s.SetRemoteConnection(nullptr);
        FRemote.reset();
        throw;
    }
}

void TKORVELSession::DisconnectRemote() {
    // Makes the call harmless for a local session and for a repeated call, since the first one
    // leaves FRemote null.
    if (!FRemote) return;
    // Whatever the engine session still has open on the server ends before the connection.
    if (FHandle) {
        // The directories close their remote side while the engine session still has its
        // connection; clearing the pointer first would leave them nothing to send their requests
        // over.
        for (TSessionDataDirectory* d : FHandle->DataDirectories()) d->CloseRemote();
        FHandle->SetRemoteConnection(nullptr);
    }
    // A failing logout, for example when the line is already broken, must not stop the component
    // from becoming inactive, so the exception ends here and the local cleanup below still runs.
    try {
        FRemote->Logout();
    } catch (...) {
        // The server forgets the session by itself; the component still ends.
    }
    if (FHandle) FHandle->SetRemoteState(false, false);
    FRemote.reset();
}

// The single gate for the requests below. An inactive session fails in CheckActive, and an active
// one without a remote session, such as a local one, gets the second error. The returned reference
// lives only as long as FRemote, so it must not be kept across DisconnectRemote.
TRemoteSession& TKORVELSession::ActiveRemote() {
    CheckActive();
    if (!FRemote) throw EDatabaseError("Cannot perform this operation on a local session");
    return *FRemote;
}

// ---- Current user -----------------------------------------------------------------------------

std::string TKORVELSession::CurrentRemoteUser() const {
    // Takes the name from the engine session and not from FRemoteUser, because a login handler may
    // have replaced it. Local and inactive sessions give an empty string instead of an error.
    return FHandle && FRemote ? FHandle->UserName() : std::string();
}

std::string TKORVELSession::CurrentServerUser() const {
    // The test is InsideEngine, not FRemote: this is about the user a server-side session acts
    // for, not about a connection made by this component.
    return FHandle && FHandle->InsideEngine() ? FHandle->UserName() : std::string();
}

std::string TKORVELSession::CurrentServerUserAddress() const {
    return FHandle && FHandle->InsideEngine() ? FHandle->Address() : std::string();
}

// Zero stands for no remote session.
int32_t TKORVELSession::CurrentRemoteID() const { return FHandle && FRemote ? FRemote->RemoteID() : 0; }

// The value has four implied decimals, so 44300 is 44300 / 10000 = 4.43. That text already has
// four characters and stays as it is, giving "4.43 Build 1" for build 1; 44000 gives "4.4", which
// is padded to "4.40".
std::string RemoteEngineVersionText(int64_t version, int32_t buildNumber) {
    // The version is a currency value (44300 is 4.43); "4.4" shows as "4.40".
    return PadRight(CurrencyToSqlText(version), 4, '0') + " Build " + std::to_string(buildNumber);
}

std::string TKORVELSession::GetRemoteEngineVersion() const {
    // Unlike the administration calls this does not go through ActiveRemote, so asking without a
    // remote session gives an empty string and no exception.
    if (!FRemote) return {};
    return RemoteEngineVersionText(FRemote->RemoteEngineVersion(), FRemote->RemoteEngineBuildNumber());
}

// ---- Server procedures ------------------------------------------------------------------------

TKORVELParams& TKORVELSession::RemoteParams() {
    // Created on first use and owned by the component. DisconnectRemote does not touch it, so
    // parameters can be filled in before the session is active and remain after it closes. Its
    // deleter is defined in this unit because the header only forward-declares the parameter
    // class.
    if (!FRemoteParams) FRemoteParams.reset(new TKORVELParams(this));
    return *FRemoteParams;
}

TKORVELParam* TKORVELSession::RemoteParamByName(const std::string& value) { return RemoteParams().ParamByName(value); }

void TKORVELSession::CallRemoteProcedure(const std::string& procedureName) {
    // Fetched first so that an inactive or local session fails before any parameter work is done.
    TRemoteSession& remote = ActiveRemote();
    TKORVELParams& params = RemoteParams();
    // Checked before packing, so a list over the limit is never sent.
    if (params.Count() > TKORVELParams::MaxParams) throw EDatabaseError("Too many parameters");
    TPackedParams in;
    // The inputs are packed into definitions plus a data buffer, then converted to the form the
    // remote call takes. The reply takes the same way back: remote parameters, packed form, then
    // the parameter list.
    params.BuildParamDefinitions(in);
    std::vector<TRemoteParam> out;
    remote.CallRemoteProcedure(procedureName, ToRemoteParams(in.Count(), in.Defs(), in.Data(), in.Buffer.size()),
                               out);
    TPackedParams packed;
    FromRemoteParams(out, packed);
    // The list is cleared only after the call and the conversion have succeeded, so an exception
    // from either leaves the inputs in place for another try. On success the inputs are replaced
    // by what the server returned, and a caller repeating the procedure must set its inputs again.
    params.Clear();
    params.LoadFromParamDefinitions(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size());
}

void TKORVELSession::SendProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort) {
    // Uses HandleIfActive because Handle would activate an inactive session, which a progress
    // report must not do.
    TDataSession* session = HandleIfActive();
    TKORVELEngineInstance* instance = GetKORVELEngineInstance();
    // Three things must hold: the session is active, its engine session is borrowed and not its
    // own, and the engine instance runs as a server. Otherwise the method returns with abort
    // unchanged, so the same procedure code can also run outside a server.
    if (!session || !AcquiredHandle() || !instance || instance->EngineType() != TEngineType::etServer) return;
    session->DoProcedureProgress(status, percentDone, abort);
}

// ---- Administration ---------------------------------------------------------------------------

namespace {

// Appends without clearing, so each caller empties the list first.
void Fill(platform::TStringList& list, const std::vector<std::string>& names) {
    for (const std::string& n : names) list.Add(n);
}

}  // namespace

void TKORVELSession::GetRemoteUserNames(platform::TStringList& list) {
    // Clearing comes before ActiveRemote, so if that or the request throws, the caller is left
    // with an empty list and not with names from an earlier call. The other name lists below work
    // the same way.
    list.Clear();
    Fill(list, ActiveRemote().GetUserNames());
}

void TKORVELSession::GetRemoteUser(const std::string& userName, std::string& userPassword,
                                   std::string& userDescription, bool& isAdministrator, uint16_t& maxConnections) {
    // Nothing is cached in the component: each administration call goes to the remote session
    // again, so results reflect the server at that moment and errors come straight through to the
    // caller.
    ActiveRemote().GetUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TKORVELSession::AddRemoteUser(const std::string& userName, const std::string& userPassword,
                                   const std::string& userDescription, bool isAdministrator,
                                   uint16_t maxConnections) {
    ActiveRemote().AddUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TKORVELSession::ModifyRemoteUser(const std::string& userName, const std::string& userPassword,
                                      const std::string& userDescription, bool isAdministrator,
                                      uint16_t maxConnections) {
    ActiveRemote().ModifyUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TKORVELSession::ModifyRemoteUserPassword(const std::string& userName, const std::string& userPassword) {
    // FRemotePassword is not changed here. For later activations to log in with the new password,
    // the caller also has to set RemotePassword, which is possible only while inactive.
    ActiveRemote().ModifyUserPassword(userName, userPassword);
}

void TKORVELSession::DeleteRemoteUser(const std::string& userName) { ActiveRemote().DeleteUser(userName); }

void TKORVELSession::GetRemoteDatabaseNames(platform::TStringList& list) {
    list.Clear();
    Fill(list, ActiveRemote().GetDatabaseNames());
}

void TKORVELSession::GetRemoteDatabase(const std::string& databaseName, std::string& databaseDescription,
                                       std::string& serverPath) {
    ActiveRemote().GetDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELSession::AddRemoteDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                       const std::string& serverPath) {
    ActiveRemote().AddDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELSession::ModifyRemoteDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                          const std::string& serverPath) {
    ActiveRemote().ModifyDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELSession::DeleteRemoteDatabase(const std::string& databaseName) {
    ActiveRemote().DeleteDatabase(databaseName);
}

void TKORVELSession::GetRemoteDatabaseUserNames(const std::string& databaseName, platform::TStringList& list) {
    list.Clear();
    Fill(list, ActiveRemote().GetDatabaseUserNames(databaseName));
}

int32_t TKORVELSession::GetRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser) {
    // The rights value is passed through as a plain integer in both directions; this layer neither
    // checks nor interprets it.
    return ActiveRemote().GetDatabaseUser(databaseName, authorizedUser);
}

void TKORVELSession::AddRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                           int32_t rights) {
    ActiveRemote().AddDatabaseUser(databaseName, authorizedUser, rights);
}

void TKORVELSession::ModifyRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                              int32_t rights) {
    ActiveRemote().ModifyDatabaseUser(databaseName, authorizedUser, rights);
}

void TKORVELSession::DeleteRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser) {
    ActiveRemote().DeleteDatabaseUser(databaseName, authorizedUser);
}

void TKORVELSession::GetRemoteProcedureNames(platform::TStringList& list) {
    list.Clear();
    Fill(list, ActiveRemote().GetProcedureNames());
}

std::string TKORVELSession::GetRemoteProcedure(const std::string& procedureName) {
    return ActiveRemote().GetProcedure(procedureName);
}

void TKORVELSession::AddRemoteProcedure(const std::string& procedureName, const std::string& procedureDescription) {
    ActiveRemote().AddProcedure(procedureName, procedureDescription);
}

void TKORVELSession::ModifyRemoteProcedure(const std::string& procedureName,
                                           const std::string& procedureDescription) {
    ActiveRemote().ModifyProcedure(procedureName, procedureDescription);
}

void TKORVELSession::DeleteRemoteProcedure(const std::string& procedureName) {
    ActiveRemote().DeleteProcedure(procedureName);
}

void TKORVELSession::GetRemoteProcedureUserNames(const std::string& procedureName, platform::TStringList& list) {
    list.Clear();
    Fill(list, ActiveRemote().GetProcedureUserNames(procedureName));
}

int32_t TKORVELSession::GetRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser) {
    return ActiveRemote().GetProcedureUser(procedureName, authorizedUser);
}

void TKORVELSession::AddRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                            int32_t rights) {
    ActiveRemote().AddProcedureUser(procedureName, authorizedUser, rights);
}

void TKORVELSession::ModifyRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                               int32_t rights) {
    ActiveRemote().ModifyProcedureUser(procedureName, authorizedUser, rights);
}

void TKORVELSession::DeleteRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser) {
    ActiveRemote().DeleteProcedureUser(procedureName, authorizedUser);
}

void TKORVELSession::GetRemoteEventNames(platform::TStringList& list) {
    list.Clear();
    Fill(list, ActiveRemote().GetEventNames());
}

TServerEventSettings TKORVELSession::GetRemoteEvent(const std::string& eventName) {
    // The settings structure is returned by value, so editing it has no effect on the server until
    // it is passed to ModifyRemoteEvent.
    return ActiveRemote().GetEvent(eventName);
}

void TKORVELSession::AddRemoteEvent(const std::string& eventName, const TServerEventSettings& event) {
    ActiveRemote().AddEvent(eventName, event);
}

void TKORVELSession::ModifyRemoteEvent(const std::string& eventName, const TServerEventSettings& event) {
    ActiveRemote().ModifyEvent(eventName, event);
}

void TKORVELSession::DeleteRemoteEvent(const std::string& eventName) { ActiveRemote().DeleteEvent(eventName); }

// Also a copy: a change is made by reading the settings, editing them and handing the whole
// structure to ModifyRemoteConfig.
TServerConfigSettings TKORVELSession::GetRemoteConfig() { return ActiveRemote().GetServerConfig(); }

void TKORVELSession::ModifyRemoteConfig(const TServerConfigSettings& config) {
    ActiveRemote().ModifyServerConfig(config);
}

std::vector<uint8_t> TKORVELSession::GetRemoteLogRecord(int32_t number) { return ActiveRemote().GetLogRecord(number); }

int32_t TKORVELSession::GetRemoteLogCount() { return ActiveRemote().GetLogCount(); }
void TKORVELSession::StartRemoteServer() { ActiveRemote().StartMainServer(); }
void TKORVELSession::StopRemoteServer() { ActiveRemote().StopMainServer(); }
int64_t TKORVELSession::GetRemoteUpTime() { return ActiveRemote().GetUpTime(); }
double TKORVELSession::GetRemoteMemoryUsage() { return ActiveRemote().GetMemoryUsage(); }
std::string TKORVELSession::GetRemoteMainAddress() { return ActiveRemote().GetMainAddress(); }
int32_t TKORVELSession::GetRemoteMainPort() { return ActiveRemote().GetMainPort(); }
int32_t TKORVELSession::GetRemoteMainThreadCacheSize() { return ActiveRemote().GetMainThreadCacheSize(); }
std::string TKORVELSession::GetRemoteAdminAddress() { return ActiveRemote().GetAdminAddress(); }
int32_t TKORVELSession::GetRemoteAdminPort() { return ActiveRemote().GetAdminPort(); }
int32_t TKORVELSession::GetRemoteAdminThreadCacheSize() { return ActiveRemote().GetAdminThreadCacheSize(); }

bool TKORVELSession::GetRemoteSessionInfo(int32_t sessionNum, int32_t& sessionID, double& createdOn,
                                          double& lastConnectedOn, std::string& userName, std::string& userAddress,
                                          bool& encrypted, std::string& lastUserAddress) {
    TServerSessionDetails info;
    // The details go into a local structure first, so when the session is not found none of the
    // caller's variables are altered, numbers and flag included.
    if (!ActiveRemote().GetSessionInfo(sessionNum, info)) return false;
    sessionID = info.SessionID;
    createdOn = info.CreatedOn;
    lastConnectedOn = info.LastConnectedOn;
    userName = info.UserName;
    userAddress = info.UserAddress;
    encrypted = info.IsEncrypted;
    lastUserAddress = info.LastUserAddress;
    return true;
}

// Takes the session's ID, as delivered in sessionID by GetRemoteSessionInfo, and not the
// sessionNum passed to that method. The result comes unchanged from the remote session.
bool TKORVELSession::DisconnectRemoteSession(int32_t sessionID) { return ActiveRemote().DisconnectSession(sessionID); }
bool TKORVELSession::RemoveRemoteSession(int32_t sessionID) { return ActiveRemote().RemoveSession(sessionID); }

std::string TKORVELSession::GetRemoteServerName() { return ActiveRemote().GetServerName(); }
std::string TKORVELSession::GetRemoteServerDescription() { return ActiveRemote().GetServerDescription(); }
double TKORVELSession::GetRemoteDateTime() { return ActiveRemote().GetServerDateTime(); }
double TKORVELSession::GetRemoteUTCDateTime() { return ActiveRemote().GetServerUTCDateTime(); }
int32_t TKORVELSession::GetRemoteSessionCount() { return ActiveRemote().GetSessionCount(); }
int32_t TKORVELSession::GetRemoteConnectedSessionCount() { return ActiveRemote().GetConnectedSessionCount(); }
void TKORVELSession::RemoveAllRemoteMemoryTables() { ActiveRemote().RemoveAllRemoteMemoryTables(); }

}  // namespace korvel
