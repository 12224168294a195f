// The engine's server hooks as events of the engine instance. Every hook answers success; an
// unassigned event leaves the engine's variables as the engine set them.
#include <cstring>

#include "engine/components/instance/engine_instance.h"
#include "engine/components/instance/hook_wrappers.h"
#include "engine/components/params/params.h"
#include "engine/components/session/remote_params.h"
#include "engine/components/session/session.h"
#include "engine/core/engine/engine.h"

namespace korvel {

namespace {

// Every hook below gets back the pointer that InstallServerHooks registered as client data. The
// cast holds just for a TKORVELEngineInstance pointer, and the instance must outlive the engine's
// use of these callbacks.
TKORVELEngineInstance& InstanceOf(void* clientData) { return *static_cast<TKORVELEngineInstance*>(clientData); }

bool ServerStartHook(void* c) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerStart) instance.OnServerStart(instance);
    return true;
}

bool ServerStopHook(void* c) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerStop) instance.OnServerStop(instance);
    return true;
}

bool ServerLogEventHook(void* c, const TServerLogRecord& bytes) {
    auto& instance = InstanceOf(c);
    // Without a handler the record is not even decoded.
    if (!instance.OnServerLogEvent) return true;
    TLogRecord record;
    // The bytes are copied into a real TLogRecord rather than cast, so their alignment does not
    // matter. The array must hold at least sizeof(TLogRecord) bytes.
    std::memcpy(&record, bytes.data(), sizeof record);
    instance.OnServerLogEvent(instance, record);
    return true;
}

bool ServerLogCountHook(void* c, int32_t& logCount) {
    auto& instance = InstanceOf(c);
    // The count goes in by reference, so the number the handler leaves is what the engine reads
    // afterwards.
    if (instance.OnServerLogCount) instance.OnServerLogCount(instance, logCount);
    return true;
}

bool ServerLogRecordHook(void* c, int32_t number, TServerLogRecord& bytes) {
    auto& instance = InstanceOf(c);
    if (!instance.OnServerLogRecord) return true;
    TLogRecord record;
    // The record starts from the engine's bytes, so fields the handler leaves alone go back
    // unchanged.
    std::memcpy(&record, bytes.data(), sizeof record);
    instance.OnServerLogRecord(instance, number, record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return true;
}

bool ServerConnectHook(void* c, bool isEncrypted, const std::string& address, std::shared_ptr<void>& userData) {
    auto& instance = InstanceOf(c);
    // Connect and logout pass the user data pointer by mutable reference, so a handler can attach
    // or drop the object there. Reconnect, login and disconnect pass it const: they can use the
    // object but not replace it.
    if (instance.OnServerConnect) instance.OnServerConnect(instance, isEncrypted, address, userData);
    return true;
}

bool ServerReconnectHook(void* c, bool isEncrypted, const std::string& address,
                         const std::shared_ptr<void>& userData) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerReconnect) instance.OnServerReconnect(instance, isEncrypted, address, userData);
    return true;
}

bool ServerLoginHook(void* c, const std::string& userName, const std::shared_ptr<void>& userData) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerLogin) instance.OnServerLogin(instance, userName, userData);
    return true;
}

bool ServerLogoutHook(void* c, std::shared_ptr<void>& userData) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerLogout) instance.OnServerLogout(instance, userData);
    return true;
}

bool ServerDisconnectHook(void* c, const std::shared_ptr<void>& userData, const std::string& lastAddress) {
    auto& instance = InstanceOf(c);
    if (instance.OnServerDisconnect) instance.OnServerDisconnect(instance, userData, lastAddress);
    return true;
}

bool ServerScheduledEventHook(void* c, const std::string& eventName, bool& completed) {
    auto& instance = InstanceOf(c);
    // The handler reports through the completed reference; with no handler the engine's initial
    // value stands.
    if (instance.OnServerScheduledEvent) instance.OnServerScheduledEvent(instance, eventName, completed);
    return true;
}

// Runs the procedure's handler on the session wrapper of the calling session, its RemoteParams
// loaded with the inputs; what the handler leaves there goes back as the outputs.
bool ServerProcedureHook(void* c, TDataSession* session, const std::string& procedureName,
                         const std::vector<TRemoteParam>& inParams, std::vector<TRemoteParam>& outParams) {
    auto& instance = InstanceOf(c);
    // Cleared before the early return, so a call without a handler or a session yields no outputs
    // instead of stale ones.
    outParams.clear();
    if (!instance.OnServerProcedure || !session) return true;
    TKORVELSession& wrapper = SessionWrapper(session);
    TKORVELParams& params = wrapper.RemoteParams();
    TPackedParams in;
    FromRemoteParams(inParams, in);
    params.Clear();
    // The packed inputs must stay alive until this load returns; it copies the values into the
    // items, BLOB bytes included.
    params.LoadFromParamDefinitions(in.Count(), in.Defs(), in.Data(), in.Buffer.size());
    instance.OnServerProcedure(instance, wrapper, procedureName);
    // This is the limit BuildParamDefinitions applies too. Failure leaves the hook as an
    // exception, not as a false result.
    if (params.Count() > TKORVELParams::MaxParams) throw platform::EDatabaseError("Too many parameters");
    TPackedParams out;
    params.BuildParamDefinitions(out);
    // The packed BLOB slots hold addresses of strings owned by out, so the conversion has to
    // finish before out goes out of scope.
    outParams = ToRemoteParams(out.Count(), out.Defs(), out.Data(), out.Buffer.size());
    return true;
}

}  // namespace

// The hooks are registered whether or not an event is assigned. Since each one tests its event
// when it is called, handlers can be assigned, changed or removed later without installing again.
void InstallServerHooks(TKORVELEngineInstance& instance, TDataEngine& engine) {
    engine.SetServerStartCallback(&instance, ServerStartHook);
    engine.SetServerStopCallback(&instance, ServerStopHook);
    engine.SetServerLogEventCallback(&instance, ServerLogEventHook);
    engine.SetServerLogCountCallback(&instance, ServerLogCountHook);
    engine.SetServerLogRecordCallback(&instance, ServerLogRecordHook);
    engine.SetServerConnectCallback(&instance, ServerConnectHook);
    engine.SetServerReconnectCallback(&instance, ServerReconnectHook);
    engine.SetServerLoginCallback(&instance, ServerLoginHook);
    engine.SetServerLogoutCallback(&instance, ServerLogoutHook);
    engine.SetServerDisconnectCallback(&instance, ServerDisconnectHook);
    engine.SetServerScheduledEventCallback(&instance, ServerScheduledEventHook);
    engine.SetServerProcedureCallback(&instance, ServerProcedureHook);
}

}  // namespace korvel
