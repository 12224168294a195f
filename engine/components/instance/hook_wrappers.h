#pragma once
// The components that engine hooks hand their handlers: a session component borrowing the engine
// session and a database component borrowing the directory, made on first need and kept (and
// freed) by the engine objects themselves.
namespace korvel {

class TDataSession;
class TDataDirectory;
class TDataEngine;
class TKORVELSession;
class TKORVELDatabase;
class TKORVELEngineInstance;

TKORVELSession& SessionWrapper(TDataSession* session);
TKORVELDatabase& DatabaseWrapper(TKORVELSession& session, TDataDirectory* directory);
// The record trigger, record error, transaction and SQL trigger hooks, always installed.
void InstallTriggerHooks(TKORVELEngineInstance& instance, TDataEngine& engine);
// The server hooks (start, stop, log entry, log count, log record, connect, reconnect, login,
// logout, disconnect, scheduled event), always installed; each fires its event when assigned.
void InstallServerHooks(TKORVELEngineInstance& instance, TDataEngine& engine);

}  // namespace korvel
