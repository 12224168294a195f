#pragma once
// The server configuration: which client addresses may connect, server-wide limits and time-outs,
// the temporary folder of server sessions, users with their passwords and limits, published
// databases with each user's rights, server procedures with the users allowed to run them, and
// scheduled events. Names of users, databases, procedures and events are unique without regard to
// letter case and kept sorted; entries on databases and procedures are wildcard masks.
// Every operation runs under one re-entrant lock, the file writing included. Maintenance answers
// false for "not found" (modify, delete, get) or "already exists" (add) and then changes nothing;
// a change is written to the configuration file at once.
//
// The file (by default "kvsrvr.scf", the previous one kept as ".scb"): the 8-byte version of the
// engine that wrote it, then the body compressed at level 9 and enciphered with a key made from
// the configuration password. A file that cannot be read falls back to its backup; when neither
// reads, the server is closed to everybody (no authorized address, no user, logins denied) instead
// of starting open with the default administrator, and ReadFailed() tells the host.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/engine/hooks.h"
#include "engine/core/engine/server_admin.h"
#include "engine/lib/crypto/md5.h"
#include "engine/sql/query/query.h"

namespace korvel {

class TDataEngine;
class TServerLog;

// Every database right (what an administrator holds), as a mask of the rights' ordinals.
inline constexpr int32_t drAll = (RightMask(drRestore) << 1) - 1;
static_assert(drAll == 2047, "the rights masks of stored configuration files");
// Procedure rights.
inline constexpr int32_t prExecute = 1 << 0;

// The default administrator, present when there is no configuration file.
inline constexpr const char* kDefaultAdminUser = "Admin";
inline constexpr const char* kDefaultAdminPassword = "kvadmin";
inline constexpr const char* kDefaultConfigFileName = "kvsrvr.scf";
inline constexpr const char* kConfigBackupExtension = ".scb";

// Whether a name may be a user's: not empty, and without a control character or one the
// comparison of names passes over (the soft hyphen, for one), either of which would give one
// user names that look like another's or like none.
bool ValidUserName(const std::string& name);

// Orders names without regard to letter case.
struct TNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
template <class T>
using TNamedList = std::map<std::string, T, TNoCaseLess>;

using TConfigDays = std::array<bool, 7>;     // Sunday first
using TConfigMonths = std::array<bool, 12>;  // January first

struct TConfigUser {
    std::string FullName;
    std::string Password;
    std::string Description;
    bool Administrator = false;
    uint16_t MaxConnections = 100;
    uint16_t CurConnections = 0;  // memory only
};

struct TConfigDatabase {
    std::string Description;
    std::string Path;
    TNamedList<int32_t> AuthorizedUsers;  // mask → rights
};

struct TConfigProcedure {
    std::string Description;
    TNamedList<int32_t> AuthorizedUsers;
};

struct TConfigEvent {
    std::string Description;
    uint8_t RunType = 0;
    double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
    uint16_t Interval = 0;
    TConfigDays Days{};
    uint8_t DayOfMonth = 0;
    uint8_t DayOfWeek = 0;
    TConfigMonths Months{};
    double LastRun = 0;
    bool InProgress = false;  // memory only
    double StartRun = 0;      // memory only
};

// The memory the in-memory tables of one server session (its own "Memory" database) may hold
// together unless the configuration says otherwise.
inline constexpr int64_t kDefaultSessionMemoryLimit = int64_t{64} << 20;
// What all sessions of one user (dead ones kept for a reconnect included) may always hold in
// memory together, and all sessions of the server: in-memory tables, statements and results. A
// user may hold more while fewer users work: an even share of the server's bound among them.
inline constexpr int64_t kDefaultUserMemoryLimit = int64_t{256} << 20;
inline constexpr int64_t kDefaultServerMemoryLimit = int64_t{1} << 30;
// The bytes the temporary files of one user's sessions (the results of statements) may take on
// disk together.
inline constexpr int64_t kDefaultUserTemporaryLimit = int64_t{4} << 30;

// Server-wide settings as GetServer and ModifyServer move them.
struct TServerConfig {
    bool DenyLogins = false;
    uint16_t MaxConnections = 100;
    uint16_t Timeout = 300;
    uint16_t DeadSessionInterval = 30;
    uint16_t DeadSessionExpires = 43200;
    uint16_t MaxDeadSessions = 64;
    std::string TemporaryDirectory;
    std::vector<std::string> AuthorizedAddresses;
    std::vector<std::string> BlockedAddresses;
};

// An event's and the server's settings as the engine and the wire carry them, and as the
// configuration keeps them.
TConfigEvent ToConfigEvent(const TServerEventSettings& e);
TServerEventSettings ToEventSettings(const TConfigEvent& c);
TServerConfig ToServerConfig(const TServerConfigSettings& s);
TServerConfigSettings ToConfigSettings(const TServerConfig& c);
// The settings as the server applies them, raised to their minimums: a dead-session interval of at
// least 1 second (a zero interval would spin the sweep's timer), at least one connection (none would
// lock every client out) and a connection time-out of at least 60 seconds. Both ways of changing the
// server's settings (the engine's call and the administration request) go through it.
TServerConfig WithServerMinimums(TServerConfig s);

class TConfiguration {
public:
    // The log receives the file's failures; it may be null.
    TConfiguration(TDataEngine& engine, TServerLog* log);
    ~TConfiguration();
    TConfiguration(const TConfiguration&) = delete;
    TConfiguration& operator=(const TConfiguration&) = delete;

    // ---- File ----------------------------------------------------------------------------------
    std::string ConfigFile() const;
    void SetConfigFile(const std::string& name);
    std::string BackupFile() const;
    std::string Password() const;
    // A value equal to the current password without regard to case changes nothing; otherwise the
    // key is made anew from the MD5 digest of the value.
    void SetPassword(const std::string& value);
    // Reads the file (or its backup); applies the defaults when there is no file.
    void ReadFromFile();
    // Writes the file when something changed: the previous file is copied to the backup, the new
    // one is written beside it, flushed and renamed into place, so a failure part-way leaves the
    // previous file. A failure is logged, keeps IsDirty and returns false.
    bool WriteToFile();
    void SetDefault();
    bool IsDirty() const;
    // The last read found a file that neither it nor its backup could read.
    bool ReadFailed() const;
    int64_t EngineVersion() const { return 44300; }

    // The body of the file (version 4.43 layout, plain) and its reader for a file version. The
    // reader raises on data that runs out or does not hold together.
    std::vector<uint8_t> BuildBody() const;
    void ReadBody(const uint8_t* data, std::size_t size, int64_t version);
    // Reads the contents of a whole file (version, then the enciphered, compressed body); false,
    // with everything emptied, when they do not read.
    bool ReadFromBytes(std::vector<uint8_t> bytes);

    // ---- Checks --------------------------------------------------------------------------------
    bool CheckIPAddress(const std::string& remoteAddress) const;
    // False also for a name that is not a valid user name (see ValidUserName), whatever user it
    // would find.
    bool LoginUser(const std::string& user, const std::string& password) const;
    // The name of the user a login with this name would find, as stored; the name as given when
    // it finds none. The attempts of every spelling of one user count as that user's.
    std::string ResolveUser(const std::string& user) const;
    bool CheckUserMaxConnections(const std::string& user);
    void DisconnectUser(const std::string& user);
    bool CheckForAdministrator(const std::string& user) const;
    bool HasUser(const std::string& user) const;
    static int32_t GetAdminRights() { return drAll; }
    int32_t GetDatabaseRights(const std::string& user, const std::string& database) const;
    bool CheckForDatabase(const std::string& user, const std::string& database, std::string& dataPath) const;
    bool CheckForProcedure(const std::string& user, const std::string& procedure) const;
    void GetDatabaseList(const std::string& user, bool checkForAdmin, std::vector<std::string>& list) const;
    void GetProcedureList(const std::string& user, bool checkForAdmin, std::vector<std::string>& list) const;

    // ---- Listings ------------------------------------------------------------------------------
    void GetUserList(std::vector<std::string>& list) const;
    void GetAllDatabaseList(std::vector<std::string>& list) const;
    void GetAllProcedureList(std::vector<std::string>& list) const;
    void GetEventList(std::vector<std::string>& list) const;
    bool GetDatabaseUserList(const std::string& database, std::vector<std::string>& list) const;
    bool GetProcedureUserList(const std::string& procedure, std::vector<std::string>& list) const;

    // ---- Maintenance ---------------------------------------------------------------------------
    // AddUser answers false also for a name that is not a valid user name.
    bool AddUser(const std::string& user, const std::string& password, const std::string& description,
                 bool administrator, uint16_t maxConnect);
    bool ModifyUser(const std::string& user, const std::string& password, const std::string& description,
                    bool administrator, uint16_t maxConnect);
    bool ModifyUserPassword(const std::string& user, const std::string& password);
    bool DeleteUser(const std::string& user);
    bool GetUser(const std::string& user, std::string& password, std::string& description, bool& administrator,
                 uint16_t& maxConnect) const;

    bool AddDatabase(const std::string& database, const std::string& description, const std::string& dataPath,
                     bool& directoryError);
    bool ModifyDatabase(const std::string& database, const std::string& description, const std::string& dataPath,
                        bool& directoryError);
    bool DeleteDatabase(const std::string& database);
    bool GetDatabase(const std::string& database, std::string& description, std::string& dataPath) const;
    bool AddDatabaseUser(const std::string& database, const std::string& user, int32_t rights);
    bool ModifyDatabaseUser(const std::string& database, const std::string& user, int32_t rights);
    bool DeleteDatabaseUser(const std::string& database, const std::string& user);
    bool GetDatabaseUser(const std::string& database, const std::string& user, int32_t& rights) const;

    bool AddProcedure(const std::string& procedure, const std::string& description);
    bool ModifyProcedure(const std::string& procedure, const std::string& description);
    bool DeleteProcedure(const std::string& procedure);
    bool GetProcedure(const std::string& procedure, std::string& description) const;
    bool AddProcedureUser(const std::string& procedure, const std::string& user, int32_t rights);
    bool ModifyProcedureUser(const std::string& procedure, const std::string& user, int32_t rights);
    bool DeleteProcedureUser(const std::string& procedure, const std::string& user);
    bool GetProcedureUser(const std::string& procedure, const std::string& user, int32_t& rights) const;

    // The event's settings (LastRun, InProgress and StartRun are ignored by Add and Modify).
    bool AddEvent(const std::string& event, const TConfigEvent& settings);
    bool ModifyEvent(const std::string& event, const TConfigEvent& settings);
    bool DeleteEvent(const std::string& event);
    bool GetEvent(const std::string& event, TConfigEvent& settings) const;
    bool ModifyEventInProgress(const std::string& event, bool inProgress);
    bool ModifyEventLastRun(const std::string& event);

    TServerConfig GetServer() const;
    void ModifyServer(const TServerConfig& settings);
    // The bytes each session's in-memory tables may hold together (see TMemoryBudget); kept in the
    // file, apart from the settings the administration requests move. A negative value is taken as 0.
    int64_t SessionMemoryLimit() const;
    void SetSessionMemoryLimit(int64_t bytes);
    // The same for all sessions of one user (the least of his share: see TDataServer::UserShare),
    // for all sessions of the server and for the temporary files of one user's sessions (their
    // defaults above).
    int64_t UserMemoryLimit() const;
    void SetUserMemoryLimit(int64_t bytes);
    int64_t ServerMemoryLimit() const;
    void SetServerMemoryLimit(int64_t bytes);
    int64_t UserTemporaryLimit() const;
    void SetUserTemporaryLimit(int64_t bytes);
    // Creates the temporary folder when missing; when that fails, the OS temporary folder is used.
    void CheckTemporaryDirectory();

    // Read-only properties.
    bool DenyLogins() const;
    uint16_t MaxConnections() const;
    uint16_t Timeout() const;
    uint16_t DeadSessionInterval() const;
    uint16_t DeadSessionExpires() const;
    uint16_t MaxDeadSessions() const;
    std::string TemporaryDirectory() const;

private:
    void Clear();
    void Changed();  // sets IsDirty and writes the file
    void CloseDown();
    bool ReadFileInto(const std::string& name);
    void LogFile(const std::string& text);
    int32_t Authorize(const TNamedList<int32_t>& entries, const std::string& user) const;

    TDataEngine& FEngine;
    TServerLog* FLog;
    mutable std::recursive_mutex FSection;
    std::string FPassword;
    TMD5Digest FDigest{};
    TCryptoContext FData;
    std::string FConfigFile = kDefaultConfigFileName;

    std::vector<std::string> FAuthorizedAddresses;
    std::vector<std::string> FBlockedAddresses;
    bool FDenyLogins = false;
    uint16_t FMaxConnections = 100;
    uint16_t FTimeout = 300;
    uint16_t FDeadSessionInterval = 30;
    uint16_t FDeadSessionExpires = 43200;
    uint16_t FMaxDeadSessions = 64;
    std::string FTemporaryDirectory;
    int64_t FSessionMemoryLimit = kDefaultSessionMemoryLimit;
    int64_t FUserMemoryLimit = kDefaultUserMemoryLimit;
    int64_t FServerMemoryLimit = kDefaultServerMemoryLimit;
    int64_t FUserTemporaryLimit = kDefaultUserTemporaryLimit;
    TNamedList<TConfigUser> FUsers;
    TNamedList<TConfigDatabase> FDatabases;
    TNamedList<TConfigProcedure> FProcedures;
    TNamedList<TConfigEvent> FEvents;
    bool FIsDirty = false;
    bool FReadFailed = false;
};

}  // namespace korvel
