#pragma once
// The connection threads of the data server: the main server's dispatcher, which runs the
// connection and session requests of a client against its server session, and the
// administration server's dispatcher, which lets only administrators in and serves the
// configuration, the log, the sessions and the main server's control.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/server/connection/base_thread.h"

namespace korvel {

class TAdminSession;
class TDataCursor;
class TDataDirectory;
class TDataServer;
class TDataSession;
class TServerSession;

// What the main and the administration dispatchers share: the server, refusals and the reply
// that accepts a connection.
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
    virtual bool HandleConnect() = 0;
    virtual bool HandleReconnect() = 0;
    virtual void HandleLogout() = 0;

    void Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                const std::string& user = {});
    void ReplyEmpty();
    // The accepted connection's session handle, engine version, edition and (for newer clients)
    // build number and unique ID.
    void ReplyConnected(int64_t version, int32_t handle, const std::string& uniqueID);
    // Before a password is looked at: the wait that earlier failed logins of this connection or
    // its address have earned.
    void WaitBeforeLogin();
    // A refused login (wrong user or password, not an administrator): counted against the
    // connection and its address, answered, and logged unless the address's failures are being
    // logged once per interval.
    void RefuseLogin(uint16_t code, const std::string& text, int32_t session, const std::string& user);
    // The login's credential block, read and deciphered; false when it cannot be read.
    bool UnpackCredentials(std::string& user, std::string& password);
    // The re-connection's client declaration, taken as this connection's; the session handle it names.
    int32_t UnpackReconnect(bool& encrypted);

    TDataServer& FServer;
    const bool FAdmin;
    int FLoginFailures = 0;
};

class TServerThread : public TDataServerThread {
public:
    TServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);
    // A report of a long operation sent to the client (callback types 2, 4 and 5: no answer).
    void SendReport(uint16_t type, const std::string& text, uint16_t percent);
    // A statement's progress told to the client (callback type 3), which answers whether to stop;
    // a client that cannot answer stops it.
    void AskAbortProgress(uint16_t percent, bool& abort);
    // The engine's report hooks with the thread as client data, each sent to the client as its
    // callback (progress 2, stepped progress 4, log line 5, progress that may stop the work 3).
    static bool ProgressReport(void* clientData, uint16_t percent);
    static bool SteppedProgressReport(void* clientData, const std::string& step, uint16_t percent);
    static bool LogReport(void* clientData, const std::string& message);
    static bool AbortProgressReport(void* clientData, uint16_t percent, bool& abort);
    // A question about records an alteration or an index build would lose (callback type 6).
    static bool DataLostCallback(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                                 bool& stopAsking);

    // A server procedure's progress told to the client (callback type 7), which answers whether to
    // stop; a client that cannot answer stops it.
    void AskProcedureProgress(const std::string& status, uint16_t percent, bool& abort);

protected:
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    // One callback message in the middle of a request: the type, then the items `pack` adds. With
    // `unpack` it waits for the client's answer and reads it: false, with nothing read, when the
    // thread is stopping (then nothing is sent), the client is gone or its answer is unreadable.
    // Requests the client sends meanwhile are served nested. The request's own reply is kept.
    bool SendCallback(uint16_t type, const std::function<void()>& pack,
                      const std::function<void()>& unpack = nullptr);
    bool HandleConnect() override;
    bool HandleReconnect() override;
    void HandleLogin(TServerSession& session);
    void HandleLogout() override;
    void HandleRequest(uint16_t code, TServerSession& session, bool callback);

    // Databases and cursors named by the client (11308 when the session has no such one) and the
    // rights fixed when the database was opened (11288 when none of right's bits is held).
    static TDataDirectory& GetDataDirectory(TDataSession& data, int32_t handle);
    TDataCursor& GetDataCursor(TServerSession& session);
    static void CheckRight(TDataDirectory& directory, int32_t right, const std::string& user);
    // The database a table is copied or a result saved into, as the engine's copy takes it: empty
    // for own (the create right on it checked), "Memory" for the session's own in-memory database,
    // else the folder of a database the configuration gives the user with the create right (never a
    // folder the client names; 11294 for any other name).
    std::string CopyTarget(TServerSession& session, TDataDirectory& own, const std::string& database);
    // The cursor requests; false when the code is not one of them.
    bool HandleCursorRequest(uint16_t code, TServerSession& session);
    // What the client's table and cursor mirror.
    void PackStaticTableInfo(TDataCursor& cursor, TServerSession& session);
    void PackCursorInfo(TDataCursor& cursor);
    // The client's bookmark, BOF and EOF, to which the cursor is brought back.
    void VerifyClientPosition(TDataCursor& cursor);
    std::vector<uint8_t> UnpackRecord(TDataCursor& cursor);
    // A table name of the client: 11308 when it names a path rather than a table.
    std::string UnpackTableName();
    // A table definition's parts as create and alter requests send them: the full-text parameters
    // (no stop words: the engine's default list), the field definitions, and the index definitions
    // (slots 0 to the count, then the full-text one; the count is answered).
    void UnpackTextIndexParams(std::optional<std::vector<std::string>>& stopWords, std::string& spaceChars,
                               std::string& includeChars);
    std::vector<TFieldDefinition> UnpackFieldDefinitions();
    uint8_t UnpackIndexDefinitions(TIndexDefinitions& indexes);
    // The BLOB values a client sends with a record it writes, put into the cursor's buffers.
    void UnpackBlobBuffers(TDataCursor& cursor, uint8_t* record);
    // The cursor's BLOB buffers in handle order (no handles: the client matches them by order),
    // each its size and, when not empty, its contents.
    void PackBlobBuffers(TDataCursor& cursor);
    // The statement and procedure requests; false when the code is not one of them.
    bool HandleStatementRequest(uint16_t code, TServerSession& session);
    // Backup, backup information and restore of a database, and the maintenance of a table
    // (repair or verification, upgrade, optimisation); false when the code is not one of them.
    bool HandleMaintenanceRequest(uint16_t code, TServerSession& session);
    // The filter requests; false when the code is not one of them.
    bool HandleFilterRequest(uint16_t code, TServerSession& session);
    // A callback filter's question about one record, asked of the client (callback type 1); a
    // client that cannot answer excludes the record.
    static bool FilterCallback(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                               const uint8_t* recordBuffer);
    bool AskFilter(TDataCursor& cursor, uint16_t recordSize, int32_t recordNumber, const uint8_t* recordBuffer);
};

class TAdminThread : public TDataServerThread {
public:
    TAdminThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);

protected:
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    bool HandleConnect() override;
    bool HandleReconnect() override;
    void HandleLogin(TAdminSession& session);
    void HandleLogout() override;
    // False when the code has no handler.
    bool HandleRequest(uint16_t code, TAdminSession& session);
    std::vector<std::string> UnpackList();
    void PackList(const std::vector<std::string>& list);
};

}  // namespace korvel
