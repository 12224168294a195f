#pragma once
// The state the server keeps for one client session: the engine data session through which the
// client's requests run, and the answers to the engine's questions about database paths and
// rights. It outlives a lost connection so that the client can reconnect. The administration
// session keeps only the base session's state.
#include <memory>
#include <string>

#include "engine/lib/support/handles.h"
#include "engine/server/connection/base_session.h"

namespace korvel {

class TDataCursor;
class TDataDirectory;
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

    // The folder of the session's "Memory" database. It is keyed by the session's own unique ID,
    // made by the server: the process identity a client declares could name another client's.
    std::string MemoryFolder() const { return "session-" + UserUniqueID(); }

    // The engine's hooks: "Memory" is the session's own in-memory database; any other name
    // is resolved through the configuration for the session's user (11294 when not allowed).
    void GetPath(const std::string& dataDirectoryName, std::string& path);
    void GetRights(const std::string& dataDirectoryName, uint32_t& rights);

    // The client's cursors by handle. A cursor belongs to its database, which frees it when it
    // closes; the table only names it.
    int32_t AddCursor(TDataCursor& cursor);
    // Nothing when the handle names no cursor of the session.
    TDataCursor* FindCursor(int32_t handle) const;
    void FreeCursor(TDataCursor& cursor);
    // Takes the cursors of a database that is about to close out of the table.
    void ForgetCursors(const TDataDirectory& dataDirectory);
    // The other cursors of the session on the same shared table as cursor.
    int32_t CursorsOnTable(const TDataCursor& cursor) const;

private:
    TDataServer& FServer;
    TDataSession* FDataSession = nullptr;
    THandleObjects FCursors{4096, false};
    std::shared_ptr<void> FUserData;
};

class TAdminSession : public TBaseSession {
public:
    TAdminSession(TDataServer& owner, bool acquireLock);
};

}  // namespace korvel
