/*
 * Holds the server's settings in memory: users, databases, procedures, scheduled events, address
 * masks and limits, and answers whether a user or address may do something. Lookups and edits lock
 * FSection, and some of them call CheckForAdministrator, which locks it again on the same thread,
 * so FSection has to be a recursive mutex. An edit follows one path: check the entry, change it in
 * memory, then call Changed, which marks the configuration dirty and calls WriteToFile under the
 * same lock. Rights come from masks kept on the database or procedure, with administrators passing
 * these checks. The free functions at the end translate between the stored records and the
 * settings records exchanged with callers.
 */
#include "engine/server/config/configuration.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/server/log/server_log.h"

namespace korvel {

namespace {

// The error_code overload keeps a missing or unusable system folder from throwing, since the
// constructor and the reset methods call this. "/tmp" is the fallback.
std::string OSTemporaryFolder() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

// The argument order matters: the value being tested goes first and the stored mask second.
// Addresses and user names are both matched through here, so a change affects address checks and
// rights alike.
bool MaskMatches(const std::string& text, const std::string& mask) {
    return WildcardMatch(text, mask, false, std::string(), false);
}

// Stored folders use "/"; a "\" given by a client is read as a delimiter.
std::string NormalizePath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    // The parameter was taken by value, so the caller's string keeps its backslashes. For example,
    // "data\sales" comes back as "data/sales".
    return path;
}

// Empty: nothing to check. Otherwise the absolute folder must exist or be created.
bool EnsureFolder(const std::string& path) {
    // An empty path counts as success, so a caller that needs a real folder must test for empty
    // itself, as CheckTemporaryDirectory does.
    if (path.empty()) return true;
    std::error_code ec;
    // Relative paths are resolved against the process's current directory, so the same setting can
    // name another folder when the server starts elsewhere.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    if (std::filesystem::is_directory(absolute, ec)) return true;
    std::filesystem::create_directories(absolute, ec);
    // The return value of create_directories is not used because it is false when nothing had to
    // be created, for instance when another process made the folder first. The error code and a
    // second look at the disk decide instead. A plain file at that path gives false.
    return !ec && std::filesystem::is_directory(absolute, ec);
}

// Appends to what the caller's vector already holds and never clears it. Names come out in the
// list's own order and stored spelling.
template <class T>
void AppendNames(const TNamedList<T>& list, std::vector<std::string>& out) {
    for (const auto& [name, value] : list) out.push_back(name);
}

// Characters that the comparison of names passes over: a name holding one finds the user it
// names without them.
const std::array<bool, 256>& IgnoredInNames() {
    static const std::array<bool, 256> ignored = [] {
        std::array<bool, 256> t{};
        // Puts each byte between "a" and "b" and asks whether the result still equals "ab"; if it
        // does, the comparison skips that byte. The loop starts at 1, so entry 0 stays false, but
        // ValidUserName refuses byte 0 through its test for values below 0x20.
        for (int c = 1; c < 256; ++c) t[c] = SameTextNoCase(std::string("a") + static_cast<char>(c) + "b", "ab");
        return t;
    }();
    // The table is a function-local static, so its 255 comparisons run once, on first use, and C++
    // makes that initialization thread-safe.
    return ignored;
}

}  // namespace

// Refuses an empty name, control characters below 0x20, 0x7F, and bytes that the name comparison
// skips. Without the last test, two different spellings could reach the same user entry. AddUser
// and LoginUser both depend on this check.
bool ValidUserName(const std::string& name) {
    if (name.empty()) return false;
    const std::array<bool, 256>& ignored = IgnoredInNames();
    return std::none_of(name.begin(), name.end(), [&](char ch) {
        // char may be signed, so without the cast a byte such as 0xE9 would become a negative
        // index into the table.
        const auto c = static_cast<uint8_t>(ch);
        return c < 0x20 || c == 0x7F || ignored[c];
    });
}

// Ordering for name keys. Two names for which CompareTextNoCase gives 0 are equivalent, so a list
// ordered by this holds just one of them and a lookup with either spelling finds it.
bool TNoCaseLess::operator()(const std::string& a, const std::string& b) const { return CompareTextNoCase(a, b) < 0; }

// log may be null, in which case LogFile does nothing. Neither pointer nor reference is released
// by the destructor, so the engine and the log belong to the caller and must outlive this object.
TConfiguration::TConfiguration(TDataEngine& engine, TServerLog* log) : FEngine(engine), FLog(log) {
    FTemporaryDirectory = OSTemporaryFolder();
    FPassword.clear();
    SetPassword(kDefaultEncryptionPassword);
}

TConfiguration::~TConfiguration() {
    std::lock_guard lock(FSection);
    Clear();
}

// Takes no lock itself. It empties the six lists only; scalar settings such as limits and timeouts
// keep their values, so SetDefault and CloseDown assign those afterwards.
void TConfiguration::Clear() {
    FAuthorizedAddresses.clear();
    FBlockedAddresses.clear();
    FUsers.clear();
    FDatabases.clear();
    FProcedures.clear();
    FEvents.clear();
}

// Builds the configuration used when there is nothing else to start from. It does not call
// Changed, so these values are neither marked dirty nor written by this method.
void TConfiguration::SetDefault() {
    std::lock_guard lock(FSection);
    Clear();
    // An empty list would make CheckIPAddress refuse every address, so one mask has to be present
    // after Clear.
    FAuthorizedAddresses = {"*"};
    FDenyLogins = false;
    FMaxConnections = 100;
    FTimeout = 300;
    FDeadSessionInterval = 30;
    FDeadSessionExpires = 43200;
    FMaxDeadSessions = 64;
    FTemporaryDirectory = OSTemporaryFolder();
    FSessionMemoryLimit = kDefaultSessionMemoryLimit;
    FUserMemoryLimit = kDefaultUserMemoryLimit;
    FServerMemoryLimit = kDefaultServerMemoryLimit;
    FUserTemporaryLimit = kDefaultUserTemporaryLimit;
    // Clear has just emptied FUsers, so operator[] creates a new entry here. This account is the
    // only user, and without it nobody could pass LoginUser.
    TConfigUser& admin = FUsers[kDefaultAdminUser];
    admin.FullName = "Server Administrator";
    admin.Password = kDefaultAdminPassword;
    admin.Description =
        "Default Administrator - For security reasons please remove after establishing existing users and "
        "administrators";
    admin.Administrator = true;
    admin.MaxConnections = 100;
}

// Puts the object into a state that admits nobody: logins denied, no connections allowed, and no
// users or address masks left, so LoginUser and CheckIPAddress both answer false. Changed is not
// called, so this emptied state is not written from here.
void TConfiguration::CloseDown() {
    Clear();
    FDenyLogins = true;
    FMaxConnections = 0;
    FTimeout = 300;
    FDeadSessionInterval = 30;
    FDeadSessionExpires = 43200;
    FMaxDeadSessions = 64;
    FTemporaryDirectory = OSTemporaryFolder();
    FSessionMemoryLimit = kDefaultSessionMemoryLimit;
    FUserMemoryLimit = kDefaultUserMemoryLimit;
    FServerMemoryLimit = kDefaultServerMemoryLimit;
    FUserTemporaryLimit = kDefaultUserTemporaryLimit;
}

// The last step of an edit, called with FSection held so that what is written matches what was
// just changed. The flag is set before the write. Edit methods ignore how the write went: their
// true means that the entry changed in memory.
void TConfiguration::Changed() {
    FIsDirty = true;
    WriteToFile();
}

bool TConfiguration::IsDirty() const {
    std::lock_guard lock(FSection);
    return FIsDirty;
}

bool TConfiguration::ReadFailed() const {
    std::lock_guard lock(FSection);
    return FReadFailed;
}

void TConfiguration::LogFile(const std::string& text) {
    if (FLog) FLog->LogServerEvent(lcError, leConfiguration, text);
}

// ---- Checks -------------------------------------------------------------------------------------

bool TConfiguration::CheckIPAddress(const std::string& remoteAddress) const {
    // Two passes: the address must match some authorized mask and then no blocked mask, so a block
    // wins over an authorization. With no authorized masks the answer is false.
    std::lock_guard lock(FSection);
    bool authorized = false;
    for (const auto& mask : FAuthorizedAddresses)
        if (MaskMatches(remoteAddress, mask)) {
            authorized = true;
            break;
        }
    if (!authorized) return false;
    for (const auto& mask : FBlockedAddresses)
        if (MaskMatches(remoteAddress, mask)) return false;
    return true;
}

bool TConfiguration::LoginUser(const std::string& user, const std::string& password) const {
    // Must come before the lookup. The lookup passes over certain characters, so a name containing
    // one would otherwise find the user stored without them.
    if (!ValidUserName(user)) return false;
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    // The password is compared byte for byte, so its case matters, unlike that of the name. An
    // unknown user and a wrong password give the same answer.
    return it != FUsers.end() && it->second.Password == password;
}

// Turns a name as typed into the spelling stored in the list, so that one user is not treated as
// two. An unknown name is returned as given, so the result does not prove that the user exists.
std::string TConfiguration::ResolveUser(const std::string& user) const {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    return it == FUsers.end() ? user : it->first;
}

// Tests and takes a connection slot under one lock, so two logins cannot both get the last one.
// With a maximum of 2 and 2 in use, 2 + 1 > 2 refuses; a maximum of 0 refuses every login. Each
// true answer needs a later DisconnectUser call to give the slot back.
bool TConfiguration::CheckUserMaxConnections(const std::string& user) {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    if (it == FUsers.end() || it->second.CurConnections + 1 > it->second.MaxConnections) return false;
    ++it->second.CurConnections;
    return true;
}

void TConfiguration::DisconnectUser(const std::string& user) {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    // The count may already be 0, for example when the user was deleted and added again during a
    // session. The test keeps it from going below zero.
    if (it != FUsers.end() && it->second.CurConnections > 0) --it->second.CurConnections;
}

bool TConfiguration::CheckForAdministrator(const std::string& user) const {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    return it != FUsers.end() && it->second.Administrator;
}

// The keys of an authorization list are masks, not only user names. The first match in list order
// decides and rights are not combined: if "*" with rights 1 comes before "bob" with rights 7, bob
// gets 1. A result of 0 means either no match or an entry granting nothing. Callers hold FSection.
int32_t TConfiguration::Authorize(const TNamedList<int32_t>& entries, const std::string& user) const {
    for (const auto& [mask, rights] : entries)
        if (MaskMatches(user, mask)) return rights;
    return 0;
}

int32_t TConfiguration::GetDatabaseRights(const std::string& user, const std::string& database) const {
    std::lock_guard lock(FSection);
    // Locks FSection a second time on this thread. The administrator test comes before the
    // database lookup, so an administrator gets drAll even for a database that does not exist.
    if (CheckForAdministrator(user)) return drAll;
    const auto it = FDatabases.find(database);
    return it == FDatabases.end() ? 0 : Authorize(it->second.AuthorizedUsers, user);
}

bool TConfiguration::CheckForDatabase(const std::string& user, const std::string& database,
                                      std::string& dataPath) const {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    // drRead goes through RightMask to become a bit to test, while prExecute in the procedure
    // checks is used as a mask directly. An administrator needs no entry in the list.
    if (!CheckForAdministrator(user) && !(Authorize(it->second.AuthorizedUsers, user) & RightMask(drRead))) return false;
    std::error_code ec;
    // An empty stored path means the server's current directory. Resolving happens at each call,
    // because AddDatabase and ModifyDatabase store the path as given apart from its slashes.
    const std::filesystem::path absolute = it->second.Path.empty() ? std::filesystem::current_path(ec)
                                                                   : std::filesystem::absolute(it->second.Path, ec);
    // If resolving fails, the stored path is handed over unchanged and the call still succeeds. On
    // a false return dataPath is left untouched.
    dataPath = ec ? it->second.Path : absolute.string();
    return true;
}

// An unknown procedure gives false even for an administrator, because the entry is looked up
// before any rights.
bool TConfiguration::CheckForProcedure(const std::string& user, const std::string& procedure) const {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    return CheckForAdministrator(user) || (Authorize(it->second.AuthorizedUsers, user) & prExecute);
}

// With checkForAdmin false no rights are tested and every database is listed. With it true, an
// administrator sees them all and others only those they may read. Names are appended to list.
void TConfiguration::GetDatabaseList(const std::string& user, bool checkForAdmin,
                                     std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    // Found once before the loop, since the answer is the same for every database and each call
    // locks and searches the user list.
    const bool admin = CheckForAdministrator(user);
    for (const auto& [name, db] : FDatabases)
        if (!checkForAdmin || admin || (Authorize(db.AuthorizedUsers, user) & RightMask(drRead))) list.push_back(name);
}

void TConfiguration::GetProcedureList(const std::string& user, bool checkForAdmin,
                                      std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    const bool admin = CheckForAdministrator(user);
    for (const auto& [name, proc] : FProcedures)
        if (!checkForAdmin || admin || (Authorize(proc.AuthorizedUsers, user) & prExecute)) list.push_back(name);
}

// ---- Listings -----------------------------------------------------------------------------------

void TConfiguration::GetUserList(std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    AppendNames(FUsers, list);
}

void TConfiguration::GetAllDatabaseList(std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    AppendNames(FDatabases, list);
}

void TConfiguration::GetAllProcedureList(std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    AppendNames(FProcedures, list);
}

void TConfiguration::GetEventList(std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    AppendNames(FEvents, list);
}

// False means that the database is unknown and list is untouched; a database without entries gives
// true and adds nothing. The names returned may be masks.
bool TConfiguration::GetDatabaseUserList(const std::string& database, std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    AppendNames(it->second.AuthorizedUsers, list);
    return true;
}

bool TConfiguration::GetProcedureUserList(const std::string& procedure, std::vector<std::string>& list) const {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    AppendNames(it->second.AuthorizedUsers, list);
    return true;
}

// ---- Users --------------------------------------------------------------------------------------

bool TConfiguration::AddUser(const std::string& user, const std::string& password, const std::string& description,
                             bool administrator, uint16_t maxConnect) {
    // Names are checked only when a user is created; the methods that change or delete one just
    // need an existing entry.
    if (!ValidUserName(user)) return false;
    std::lock_guard lock(FSection);
    // The duplicate test must come before operator[], which would quietly return the existing
    // entry and let the lines below overwrite it. FullName is not set here.
    if (FUsers.count(user)) return false;
    TConfigUser& u = FUsers[user];
    u.Password = password;
    u.Description = description;
    u.Administrator = administrator;
    u.MaxConnections = maxConnect;
    Changed();
    return true;
}

// Assigns field by field rather than replacing the record, so CurConnections and FullName survive.
// Lowering maxConnect below the number in use closes nothing; CheckUserMaxConnections refuses new
// logins until enough sessions have ended.
bool TConfiguration::ModifyUser(const std::string& user, const std::string& password,
                                const std::string& description, bool administrator, uint16_t maxConnect) {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    if (it == FUsers.end()) return false;
    it->second.Password = password;
    it->second.Description = description;
    it->second.Administrator = administrator;
    it->second.MaxConnections = maxConnect;
    Changed();
    return true;
}

bool TConfiguration::ModifyUserPassword(const std::string& user, const std::string& password) {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    if (it == FUsers.end()) return false;
    it->second.Password = password;
    Changed();
    return true;
}

// Removes only the user entry. Masks for that name on databases and procedures stay, and apply
// again if a user with the same name is added later.
bool TConfiguration::DeleteUser(const std::string& user) {
    std::lock_guard lock(FSection);
    if (!FUsers.erase(user)) return false;
    Changed();
    return true;
}

bool TConfiguration::HasUser(const std::string& user) const {
    std::lock_guard lock(FSection);
    return FUsers.find(user) != FUsers.end();
}

bool TConfiguration::GetUser(const std::string& user, std::string& password, std::string& description,
                             bool& administrator, uint16_t& maxConnect) const {
    std::lock_guard lock(FSection);
    const auto it = FUsers.find(user);
    if (it == FUsers.end()) return false;
    password = it->second.Password;
    description = it->second.Description;
    administrator = it->second.Administrator;
    maxConnect = it->second.MaxConnections;
    return true;
}

// ---- Databases ----------------------------------------------------------------------------------

bool TConfiguration::AddDatabase(const std::string& database, const std::string& description,
                                 const std::string& dataPath, bool& directoryError) {
    std::lock_guard lock(FSection);
    directoryError = false;
    // Tested before EnsureFolder, so a duplicate name creates no folder on disk. The caller tells
    // the two failures apart by directoryError: false means a duplicate, true means an unusable
    // folder.
    if (FDatabases.count(database)) return false;
    const std::string path = NormalizePath(dataPath);
    if (!EnsureFolder(path)) {
        directoryError = true;
        return false;
    }
    // The entry is created only after the folder has passed, so a failure leaves no half-filled
    // database in the list.
    TConfigDatabase& db = FDatabases[database];
    db.Description = description;
    db.Path = path;
    Changed();
    return true;
}

// Nothing is changed unless the new folder exists or can be created. Only the description and path
// are replaced: the authorized users stay, and files in the old folder are not moved.
bool TConfiguration::ModifyDatabase(const std::string& database, const std::string& description,
                                    const std::string& dataPath, bool& directoryError) {
    std::lock_guard lock(FSection);
    directoryError = false;
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    const std::string path = NormalizePath(dataPath);
    if (!EnsureFolder(path)) {
        directoryError = true;
        return false;
    }
    it->second.Description = description;
    it->second.Path = path;
    Changed();
    return true;
}

// Drops the entry together with its list of authorized users. The folder and its files are left on
// disk.
bool TConfiguration::DeleteDatabase(const std::string& database) {
    std::lock_guard lock(FSection);
    if (!FDatabases.erase(database)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabase(const std::string& database, std::string& description, std::string& dataPath) const {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    description = it->second.Description;
    dataPath = it->second.Path;
    return true;
}

// user is stored as a mask and is not checked against the user list, so it may name a group by
// wildcard or a user added later. An existing entry gives false and keeps its rights.
bool TConfiguration::AddDatabaseUser(const std::string& database, const std::string& user, int32_t rights) {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end() || it->second.AuthorizedUsers.count(user)) return false;
    it->second.AuthorizedUsers[user] = rights;
    Changed();
    return true;
}

// rights replaces the old value and is not merged with it, so the caller passes the complete set.
// Unlike AddDatabaseUser, this never creates an entry.
bool TConfiguration::ModifyDatabaseUser(const std::string& database, const std::string& user, int32_t rights) {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    const auto entry = it->second.AuthorizedUsers.find(user);
    if (entry == it->second.AuthorizedUsers.end()) return false;
    entry->second = rights;
    Changed();
    return true;
}

bool TConfiguration::DeleteDatabaseUser(const std::string& database, const std::string& user) {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    // The erase runs only when the database was found, because || stops at the first true operand;
    // swapping the two would dereference the end iterator.
    if (it == FDatabases.end() || !it->second.AuthorizedUsers.erase(user)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& database, const std::string& user, int32_t& rights) const {
    std::lock_guard lock(FSection);
    const auto it = FDatabases.find(database);
    if (it == FDatabases.end()) return false;
    const auto entry = it->second.AuthorizedUsers.find(user);
    if (entry == it->second.AuthorizedUsers.end()) return false;
    rights = entry->second;
    return true;
}

// ---- Procedures ---------------------------------------------------------------------------------

bool TConfiguration::AddProcedure(const std::string& procedure, const std::string& description) {
    std::lock_guard lock(FSection);
    if (FProcedures.count(procedure)) return false;
    FProcedures[procedure].Description = description;
    Changed();
    return true;
}

// Changes the description only, so the users authorized for the procedure keep their rights.
bool TConfiguration::ModifyProcedure(const std::string& procedure, const std::string& description) {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    it->second.Description = description;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedure(const std::string& procedure) {
    std::lock_guard lock(FSection);
    if (!FProcedures.erase(procedure)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedure(const std::string& procedure, std::string& description) const {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    description = it->second.Description;
    return true;
}

// Works like AddDatabaseUser: user is a mask, duplicates are refused, and the rights are the bits
// that CheckForProcedure tests against prExecute.
bool TConfiguration::AddProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end() || it->second.AuthorizedUsers.count(user)) return false;
    it->second.AuthorizedUsers[user] = rights;
    Changed();
    return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    const auto entry = it->second.AuthorizedUsers.find(user);
    if (entry == it->second.AuthorizedUsers.end()) return false;
    entry->second = rights;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedure, const std::string& user) {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end() || !it->second.AuthorizedUsers.erase(user)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedureUser(const std::string& procedure, const std::string& user,
                                      int32_t& rights) const {
    std::lock_guard lock(FSection);
    const auto it = FProcedures.find(procedure);
    if (it == FProcedures.end()) return false;
    const auto entry = it->second.AuthorizedUsers.find(user);
    if (entry == it->second.AuthorizedUsers.end()) return false;
    rights = entry->second;
    return true;
}

// ---- Events -------------------------------------------------------------------------------------

bool TConfiguration::AddEvent(const std::string& event, const TConfigEvent& settings) {
    std::lock_guard lock(FSection);
    if (FEvents.count(event)) return false;
    TConfigEvent& e = FEvents[event];
    e = settings;
    // settings may carry run data copied from another event, so a new event always starts as never
    // run and not running.
    e.LastRun = 0;
    e.InProgress = false;
    e.StartRun = 0;
    Changed();
    return true;
}

bool TConfiguration::ModifyEvent(const std::string& event, const TConfigEvent& settings) {
    std::lock_guard lock(FSection);
    const auto it = FEvents.find(event);
    if (it == FEvents.end()) return false;
    TConfigEvent& e = it->second;
    // The run state is saved before the whole record is overwritten and put back afterwards.
    // Otherwise editing an event's schedule while it runs would lose its start time and its
    // in-progress mark.
    const double lastRun = e.LastRun, startRun = e.StartRun;
    const bool inProgress = e.InProgress;
    e = settings;
    e.LastRun = lastRun;
    e.StartRun = startRun;
    e.InProgress = inProgress;
    Changed();
    return true;
}

bool TConfiguration::DeleteEvent(const std::string& event) {
    std::lock_guard lock(FSection);
    if (!FEvents.erase(event)) return false;
    Changed();
    return true;
}

// Copies the whole record, including the run state. settings is untouched when the event is
// unknown.
bool TConfiguration::GetEvent(const std::string& event, TConfigEvent& settings) const {
    std::lock_guard lock(FSection);
    const auto it = FEvents.find(event);
    if (it == FEvents.end()) return false;
    settings = it->second;
    return true;
}

// Call with true when a run begins and with false when it ends. Only the beginning stamps
// StartRun; it stays in place at the end so that ModifyEventLastRun can still use it. Changed is
// not called, so this passing state does not cause a write.
bool TConfiguration::ModifyEventInProgress(const std::string& event, bool inProgress) {
    std::lock_guard lock(FSection);
    const auto it = FEvents.find(event);
    if (it == FEvents.end()) return false;
    it->second.InProgress = inProgress;
    if (inProgress) it->second.StartRun = LocalNow();
    return true;
}

bool TConfiguration::ModifyEventLastRun(const std::string& event) {
    std::lock_guard lock(FSection);
    const auto it = FEvents.find(event);
    if (it == FEvents.end()) return false;
    // Records when the run began, not when it finished: a run from 10:00 to 10:20 gives 10:00.
    // ModifyEventInProgress with true must therefore come first, or the time of an earlier run, or
    // 0 for a new event, is copied.
    it->second.LastRun = it->second.StartRun;
    Changed();
    return true;
}

// ---- Server settings ----------------------------------------------------------------------------

TServerConfig TConfiguration::GetServer() const {
    std::lock_guard lock(FSection);
    TServerConfig s;
    s.DenyLogins = FDenyLogins;
    s.MaxConnections = FMaxConnections;
    s.Timeout = FTimeout;
    s.DeadSessionInterval = FDeadSessionInterval;
    s.DeadSessionExpires = FDeadSessionExpires;
    s.MaxDeadSessions = FMaxDeadSessions;
    s.TemporaryDirectory = FTemporaryDirectory;
    s.AuthorizedAddresses = FAuthorizedAddresses;
    s.BlockedAddresses = FBlockedAddresses;
    return s;
}

// Overwrites every field of the record, so a caller changing one setting should start from
// GetServer. Values are stored as they come: the minimums are applied by WithServerMinimums and
// the folder is tested by CheckTemporaryDirectory, neither of which is called here.
void TConfiguration::ModifyServer(const TServerConfig& s) {
    std::lock_guard lock(FSection);
    FDenyLogins = s.DenyLogins;
    FMaxConnections = s.MaxConnections;
    FTimeout = s.Timeout;
    FDeadSessionInterval = s.DeadSessionInterval;
    FDeadSessionExpires = s.DeadSessionExpires;
    FMaxDeadSessions = s.MaxDeadSessions;
    FTemporaryDirectory = s.TemporaryDirectory;
    FAuthorizedAddresses = s.AuthorizedAddresses;
    FBlockedAddresses = s.BlockedAddresses;
    Changed();
}

int64_t TConfiguration::SessionMemoryLimit() const {
    std::lock_guard lock(FSection);
    return FSessionMemoryLimit;
}

// Negative limits are stored as 0, so -5 becomes 0 and readers never see a negative value from
// here. The other three limit setters follow the same rule.
void TConfiguration::SetSessionMemoryLimit(int64_t bytes) {
    std::lock_guard lock(FSection);
    FSessionMemoryLimit = std::max<int64_t>(bytes, 0);
    Changed();
}

int64_t TConfiguration::UserMemoryLimit() const {
    std::lock_guard lock(FSection);
    return FUserMemoryLimit;
}

void TConfiguration::SetUserMemoryLimit(int64_t bytes) {
    std::lock_guard lock(FSection);
    FUserMemoryLimit = std::max<int64_t>(bytes, 0);
    Changed();
}

int64_t TConfiguration::ServerMemoryLimit() const {
    std::lock_guard lock(FSection);
    return FServerMemoryLimit;
}

void TConfiguration::SetServerMemoryLimit(int64_t bytes) {
    std::lock_guard lock(FSection);
    FServerMemoryLimit = std::max<int64_t>(bytes, 0);
    Changed();
}

int64_t TConfiguration::UserTemporaryLimit() const {
    std::lock_guard lock(FSection);
    return FUserTemporaryLimit;
}

void TConfiguration::SetUserTemporaryLimit(int64_t bytes) {
    std::lock_guard lock(FSection);
    FUserTemporaryLimit = std::max<int64_t>(bytes, 0);
    Changed();
}

// Falls back to the system's folder when the configured one is empty or cannot be created. The
// empty test is needed because EnsureFolder accepts an empty path. The replacement changes memory
// only, as Changed is not called.
void TConfiguration::CheckTemporaryDirectory() {
    std::lock_guard lock(FSection);
    if (FTemporaryDirectory.empty() || !EnsureFolder(FTemporaryDirectory)) FTemporaryDirectory = OSTemporaryFolder();
}

// Each of these getters locks for a single value, so ModifyServer may run between two calls. Use
// GetServer where several values must agree.
bool TConfiguration::DenyLogins() const {
    std::lock_guard lock(FSection);
    return FDenyLogins;
}
uint16_t TConfiguration::MaxConnections() const {
    std::lock_guard lock(FSection);
    return FMaxConnections;
}
uint16_t TConfiguration::Timeout() const {
    std::lock_guard lock(FSection);
    return FTimeout;
}
uint16_t TConfiguration::DeadSessionInterval() const {
    std::lock_guard lock(FSection);
    return FDeadSessionInterval;
}
uint16_t TConfiguration::DeadSessionExpires() const {
    std::lock_guard lock(FSection);
    return FDeadSessionExpires;
}
uint16_t TConfiguration::MaxDeadSessions() const {
    std::lock_guard lock(FSection);
    return FMaxDeadSessions;
}
std::string TConfiguration::TemporaryDirectory() const {
    std::lock_guard lock(FSection);
    return FTemporaryDirectory;
}

// LastRun is deliberately left out of this direction, so run times sent by a caller do not enter
// the record. AddEvent resets the run state anyway and ModifyEvent keeps the stored one.
TConfigEvent ToConfigEvent(const TServerEventSettings& e) {
    TConfigEvent c;
    c.Description = e.Description;
    c.RunType = e.RunType;
    c.StartDate = e.StartDate;
    c.EndDate = e.EndDate;
    c.StartTime = e.StartTime;
    c.EndTime = e.EndTime;
    c.Interval = e.Interval;
    c.Days = e.Days;
    c.DayOfMonth = e.DayOfMonth;
    c.DayOfWeek = e.DayOfWeek;
    c.Months = e.Months;
    return c;
}

// The reverse direction does carry LastRun, for display, but not StartRun or InProgress.
// Converting there and back therefore loses the run state.
TServerEventSettings ToEventSettings(const TConfigEvent& c) {
    TServerEventSettings e;
    e.Description = c.Description;
    e.RunType = c.RunType;
    e.StartDate = c.StartDate;
    e.EndDate = c.EndDate;
    e.StartTime = c.StartTime;
    e.EndTime = c.EndTime;
    e.Interval = c.Interval;
    e.Days = c.Days;
    e.DayOfMonth = c.DayOfMonth;
    e.DayOfWeek = c.DayOfWeek;
    e.Months = c.Months;
    e.LastRun = c.LastRun;
    return e;
}

// Raises values that are too low and leaves higher ones alone: an interval of 0, 0 connections and
// a timeout of 30 become 1, 1 and 60. DeadSessionExpires and MaxDeadSessions may stay 0. It works
// on its own copy, so the caller must use the result.
TServerConfig WithServerMinimums(TServerConfig s) {
    s.DeadSessionInterval = std::max<uint16_t>(s.DeadSessionInterval, 1);
    s.MaxConnections = std::max<uint16_t>(s.MaxConnections, 1);
    s.Timeout = std::max<uint16_t>(s.Timeout, 60);
    return s;
}

// A plain copy without minimums or checks. Two fields change name on the way: ConnectTimeout
// becomes Timeout and TempDirectory becomes TemporaryDirectory. A new setting has to be added
// here, in ToConfigSettings, GetServer and ModifyServer, or it is silently dropped.
TServerConfig ToServerConfig(const TServerConfigSettings& s) {
    TServerConfig c;
    c.DenyLogins = s.DenyLogins;
    c.MaxConnections = s.MaxConnections;
    c.Timeout = s.ConnectTimeout;
    c.DeadSessionInterval = s.DeadSessionInterval;
    c.DeadSessionExpires = s.DeadSessionExpires;
    c.MaxDeadSessions = s.MaxDeadSessions;
    c.TemporaryDirectory = s.TempDirectory;
    c.AuthorizedAddresses = s.AuthorizedAddresses;
    c.BlockedAddresses = s.BlockedAddresses;
    return c;
}

TServerConfigSettings ToConfigSettings(const TServerConfig& c) {
    TServerConfigSettings s;
    s.DenyLogins = c.DenyLogins;
    s.MaxConnections = c.MaxConnections;
    s.ConnectTimeout = c.Timeout;
    s.DeadSessionInterval = c.DeadSessionInterval;
    s.DeadSessionExpires = c.DeadSessionExpires;
    s.MaxDeadSessions = c.MaxDeadSessions;
    s.TempDirectory = c.TemporaryDirectory;
    s.AuthorizedAddresses = c.AuthorizedAddresses;
    s.BlockedAddresses = c.BlockedAddresses;
    return s;
}

}  // namespace korvel
