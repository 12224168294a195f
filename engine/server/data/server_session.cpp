/*
 * Runs one client session's data session and answers the questions the engine asks while the
 * client's requests run. The constructor installs four callbacks; each casts its client data back
 * to the session and passes the question to GetPath, GetRights, CheckRight or CheckFolder. Cursors
 * and statements are found by handle in two tables that only name them, so an object has to leave
 * its table before it is freed. FStatementEntries owns the entries that tie a statement to its
 * result cursor. RefreshRights stores the user's current rights on the open databases, and
 * GiveUpWhatRightsNoLongerAllow judges by those stored rights, so the refresh has to come first.
 */
#include "engine/server/data/server_session.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_statement.h"

namespace korvel {

namespace {

// Case is ignored, so "MEMORY" and "memory" name the session's own database too.
bool IsMemoryName(const std::string& name) { return CompareTextNoCase(name, "Memory") == 0; }

// The client data is the pointer the constructor registered; it has to be a TServerSession*,
// because a void* may only be cast back to the type it was made from.
void PathHook(void* clientData, const std::string& name, std::string& path) {
    static_cast<TServerSession*>(clientData)->GetPath(name, path);
}

void RightsHook(void* clientData, const std::string& name, uint32_t& rights) {
    static_cast<TServerSession*>(clientData)->GetRights(name, rights);
}

// The SQL processor asks for the right a statement needs on a database it uses (the right's
// ordinal): the rights fixed when the client opened the database, or the user's rights on a
// database the statement opened by name.
void CheckFolderHook(void* clientData, const std::string& folder, bool inMemory) {
    static_cast<TServerSession*>(clientData)->CheckFolder(folder, inMemory);
}

// A folder as one absolute, normalised path without a trailing separator (symbolic links of the
// part that exists resolved), so that two spellings of one folder compare equal.
std::string CanonicalFolder(const std::string& folder) {
    std::string text = folder;
    // Done before the path is parsed: where the backslash is no separator, "db\x" would otherwise
    // be read as one file name.
    std::replace(text.begin(), text.end(), '\\', '/');
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(text.empty() ? "." : text, ec);
    // An empty result means failure. CheckFolder tests for it, so that two folders that both
    // failed do not compare equal.
    if (ec) return {};
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    // If links cannot be resolved, the absolute path is used as it stands. "/srv/x/../db/" becomes
    // "/srv/db/" and then loses its last separator; the size test keeps the root "/" from becoming
    // empty.
    std::string result = (ec ? path : canonical).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// Only the end is trimmed and the disk is not asked, since an in-memory folder is a plain name:
// "session-7/" becomes "session-7".
std::string StripSeparators(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

void CheckRightsHook(void* clientData, TSessionDataDirectory* directory, uint32_t right) {
    static_cast<TServerSession*>(clientData)->CheckRight(directory, right);
}

}  // namespace

TServerSession::TServerSession(TDataServer& owner, bool acquireLock)
    : TBaseSession(owner, acquireLock, true), FServer(owner) {
    try {
        FDataSession = owner.Engine().StartDataSession();
        std::error_code ec;
        const std::string temp = owner.WorkFolder();
        if (!temp.empty()) {
            // Made absolute so that a later change of the process's current directory does not
            // move it; if that fails, the configured text is used unchanged.
            const std::filesystem::path full = std::filesystem::absolute(temp, ec);
            FDataSession->SetPrivateDirectory(ec ? temp : full.string());
        }
        FDataSession->SetGetPathCallback(this, PathHook);
        FDataSession->SetGetRightsCallback(this, RightsHook);
        FDataSession->SetCheckRightsCallback(this, CheckRightsHook);
        FDataSession->SetCheckFolderCallback(this, CheckFolderHook);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the data session
        // is closed here. The pointer is still null when StartDataSession itself failed.
        if (FDataSession) owner.Engine().CloseDataSession(FDataSession);
        SetReleaseLockOnFree(true);
        throw;
    }
}

// Both tables are emptied while the objects they name still exist. Closing the data session first
// would leave them pointing at freed cursors and statements.
TServerSession::~TServerSession() {
    // The databases free their cursors and statements when the data session closes them.
    FCursors.ClearObjects();
    FStatements.ClearObjects();
    FStatementEntries.clear();
    // A destructor is noexcept by default, so an exception leaving it would end the whole server
    // process.
    try {
        FServer.Engine().CloseDataSession(FDataSession);
    } catch (...) {
        // The session is going away; the engine reports its own failures.
    }
}

void TServerSession::Connect(TBaseThread& connectThread) {
    TBaseSession::Connect(connectThread);
    // Read after the base class has connected, so that the data session gets the address as the
    // base leaves it; Disconnect keeps the same order.
    FDataSession->SetAddress(UserAddress());
}

bool TServerSession::Disconnect(bool closeConnection) {
    const bool wasConnected = TBaseSession::Disconnect(closeConnection);
    FDataSession->SetAddress(UserAddress());
    return wasConnected;
}

void TServerSession::DisplayConnect() {
    // What the hook returns is kept for the life of the session and handed to the reconnect,
    // login, logout and disconnect hooks. Without a connect hook they get null.
    if (const auto& hook = FServer.Hooks().Connect) FUserData = hook(IsEncrypted(), UserAddress());
}

void TServerSession::DisplayReconnect() {
    if (const auto& hook = FServer.Hooks().Reconnect) hook(IsEncrypted(), UserAddress(), FUserData);
}

void TServerSession::DisplayLogin() {
    if (const auto& hook = FServer.Hooks().Login) hook(UserName(), FUserData);
}

void TServerSession::DisplayLogout() {
    if (const auto& hook = FServer.Hooks().Logout) hook(FUserData);
}

void TServerSession::DisplayDisconnect() {
    if (const auto& hook = FServer.Hooks().Disconnect) hook(FUserData, LastAddress());
}

void TServerSession::GetPath(const std::string& name, std::string& path) {
    // Tested before the configuration is asked, so a configured database called "Memory" is not
    // reached by that name.
    if (IsMemoryName(name)) {
        path = MemoryFolder();
        return;
    }
    if (!FServer.Configuration().CheckForDatabase(UserName(), name, path)) {
        TErrorContext context;
        context.DatabaseName = name;
        context.UserName = UserName();
        RaiseError(KORVEL_REMOTENODB, context);
    }
}

// Each accepted case returns at once; whatever is left, on either branch, falls through to the one
// refusal at the end.
void TServerSession::CheckFolder(const std::string& folder, bool inMemory) {
    if (inMemory) {
        if (CompareTextNoCase(StripSeparators(folder), MemoryFolder()) == 0) return;
    } else if (const std::string wanted = CanonicalFolder(folder);
               !wanted.empty() && !folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
        // The engine names a table's files as the folder followed by the file name: a folder
        // without its closing separator would name files beside it, not in it.
        if (wanted == CanonicalFolder(FDataSession->PrivateDirectory())) return;
        TConfiguration& config = FServer.Configuration();
        std::vector<std::string> names;
        config.GetAllDatabaseList(names);
        for (const std::string& name : names) {
            std::string path;
            // A database with the right folder that this user may not use does not end the search,
            // since another name may publish the same folder and be allowed. Both sides are
            // canonical, so the spelling in the configuration does not matter.
            if (config.CheckForDatabase(UserName(), name, path) && CanonicalFolder(path) == wanted) return;
        }
    }
    TErrorContext context;
    context.DatabaseName = folder;
    context.UserName = UserName();
    RaiseError(KORVEL_REMOTENODB, context);
}

void TServerSession::GetRights(const std::string& name, uint32_t& rights) {
    rights = static_cast<uint32_t>(IsMemoryName(name) ? TConfiguration::GetAdminRights()
                                                      : FServer.Configuration().GetDatabaseRights(UserName(), name));
}

void TServerSession::CheckRight(TSessionDataDirectory* directory, uint32_t right) {
    // An ordinal past drRestore gives the mask 0, which shares no bit with any rights, so an
    // unknown right is refused and not let through.
    CheckAnyRight(directory, right <= drRestore ? RightMask(static_cast<TDatabaseRight>(right)) : 0);
}

void TServerSession::CheckAnyRight(TSessionDataDirectory* directory, int32_t rightMask) {
    auto* d = dynamic_cast<TDataDirectory*>(directory);
    // A null directory, or one that is not a TDataDirectory, has no server rights to test and
    // passes.
    if (!d) return;
    uint32_t rights = static_cast<uint32_t>(d->ServerRights());
    // Zero means that no rights are stored on the database, as when a statement opened it by name,
    // so the configuration is asked under the user's name.
    if (rights == 0) GetRights(d->Name(), rights);
    // One common bit is enough: rights 0101 pass the mask 0110 through bit 0100, while the mask
    // 1010 is refused.
    if ((rights & static_cast<uint32_t>(rightMask)) != 0) return;
    TErrorContext context;
    context.UserName = UserName();
    context.DatabaseName = d->Name();
    RaiseError(KORVEL_REMOTENOTAUTH, context);
}

bool TServerSession::InTransaction() const {
    for (TSessionDataDirectory* d : FDataSession->DataDirectories())
        if (auto* directory = dynamic_cast<TDataDirectory*>(d); directory && directory->InTransaction()) return true;
    return false;
}

bool TServerSession::HoldsLocks() const {
    // An open transaction counts by itself, even when the session has no cursor open.
    if (InTransaction()) return true;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FCursors.NextObject(handle, object)) {
        auto* cursor = static_cast<TDataCursor*>(object);
        // A statement's result, or any private table of the session's, keeps nobody else out.
        if (!cursor->IsOpen() || cursor->Temporary() || IsStatementResult(*cursor)) continue;
        if (cursor->Exclusive() || cursor->TableIsLocked()) return true;
        // Looks at the lock state of the cursor's table; a single locked record is enough.
        if (TDataTable* table = cursor->DataTable(); table && table->Locks().RecordLocks().TotalBitsSet() > 0)
            return true;
    }
    return false;
}

void TServerSession::RefreshRights() {
    for (TSessionDataDirectory* d : FDataSession->DataDirectories()) {
        auto* directory = dynamic_cast<TDataDirectory*>(d);
        if (!directory || directory->Name().empty()) continue;
        uint32_t rights = 0;
        GetRights(directory->Name(), rights);
        // CheckAnyRight and GiveUpWhatRightsNoLongerAllow read the rights from here. "Memory" gets
        // the administrator's rights again, so a refresh takes nothing from it.
        directory->SetServerRights(static_cast<int32_t>(rights));
    }
}

void TServerSession::GiveUpWhatRightsNoLongerAllow() {
    const auto mayWrite = [](const TDataDirectory& d) {
        // Any one of the three rights is enough: a user left with delete alone keeps the
        // transaction and the locks.
        return (d.ServerRights() & RightMask(drInsert, drUpdate, drDelete)) != 0;
    };
    for (TSessionDataDirectory* d : FDataSession->DataDirectories()) {
        auto* directory = dynamic_cast<TDataDirectory*>(d);
        if (directory && !directory->Name().empty() && directory->InTransaction() && !mayWrite(*directory))
            directory->RollbackTransaction(false);
    }
    int32_t handle = 0;
    THandleObject* object = nullptr;
    // Exclusive cursors are only collected during the walk and closed after it, so that no cursor
    // is closed while NextObject still steps through the table.
    std::vector<TDataCursor*> exclusive;
    while (FCursors.NextObject(handle, object)) {
        auto* cursor = static_cast<TDataCursor*>(object);
        const TDataDirectory& directory = cursor->DataDirectory();
        if (directory.Name().empty() || mayWrite(directory) || !cursor->IsOpen()) continue;
        cursor->SetReadOnly(true);
        // A statement's result is never closed here, since its statement does that; it goes to the
        // other branch and only loses its locks.
        if (cursor->Exclusive() && !IsStatementResult(*cursor))
            exclusive.push_back(cursor);
        else if (TDataTable* table = cursor->DataTable())
            table->Locks().UnlockAll(false);
    }
    for (TDataCursor* cursor : exclusive) cursor->CloseCursor(true);
}

int32_t TServerSession::AddCursor(TDataCursor& cursor) {
    // Adding the cursor gives it its handle, so the handle can be read only afterwards.
    FCursors.AddObject(&cursor, false);
    return cursor.Handle();
}

TDataCursor* TServerSession::FindCursor(int32_t handle) const {
    return dynamic_cast<TDataCursor*>(FCursors.FindObject(handle));
}

void TServerSession::FreeCursor(TDataCursor& cursor) {
    // Out of the table first, so that no handle leads to a deleted cursor.
    FCursors.RemoveObject(&cursor, false);
    delete &cursor;
}

void TServerSession::ForgetCursors(const TDataDirectory& dataDirectory) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    // Collected first and removed after, so that the table does not change under NextObject.
    // Nothing is deleted here, since the closing database frees its cursors.
    std::vector<THandleObject*> gone;
    while (FCursors.NextObject(handle, object))
        if (&static_cast<TDataCursor*>(object)->DataDirectory() == &dataDirectory) gone.push_back(object);
    for (THandleObject* c : gone) FCursors.RemoveObject(c, false);
}

int32_t TServerSession::CursorsOnTable(const TDataCursor& cursor) const {
    int32_t handle = 0, count = 0;
    THandleObject* object = nullptr;
    while (FCursors.NextObject(handle, object)) {
        auto* other = static_cast<TDataCursor*>(object);
        // Cursors without a table are not counted, even when the given cursor has none either.
        // With three cursors open on one table, the answer for each is 2.
        if (other != &cursor && other->DataTable() && other->DataTable() == cursor.DataTable()) ++count;
    }
    return count;
}

int32_t TServerSession::AddStatement(TQueryStatement& statement) {
    // Held by pointer because FStatements keeps the entry's address, which must not change when
    // the vector grows. If no handle is left, the exception frees the entry.
    auto entry = std::make_unique<TStatementEntry>();
    entry->Statement = &statement;
    FStatements.AddObject(entry.get(), false);  // raises when every handle is taken
    FStatementEntries.push_back(std::move(entry));
    // The local pointer is empty after the move, so the handle is read through the vector.
    return FStatementEntries.back()->Handle();
}

TServerSession::TStatementEntry* TServerSession::FindStatement(int32_t handle) const {
    return static_cast<TStatementEntry*>(FStatements.FindObject(handle));
}

void TServerSession::SetStatementResult(TStatementEntry& entry, TDataCursor* result) {
    // Entering the same cursor again changes nothing, so the handle the client knows stays valid.
    if (entry.Result == result) return;
    if (entry.Result) FCursors.RemoveObject(entry.Result, false);
    // Cleared before the new cursor is added: if AddObject raises, the entry does not go on naming
    // a cursor that has left the table.
    entry.Result = nullptr;
    if (!result) return;
    FCursors.AddObject(result, false);
    entry.Result = result;
}

void TServerSession::FreeStatement(TStatementEntry& entry) {
    SetStatementResult(entry, nullptr);
    // Copied because erasing the entry below destroys it, and the reference must not be used after
    // that.
    TQueryStatement* statement = entry.Statement;
    FStatements.RemoveObject(&entry, false);
    std::erase_if(FStatementEntries, [&](const auto& e) { return e.get() == &entry; });
    serverstatement::Free(statement);
}

bool TServerSession::IsStatementResult(const TDataCursor& cursor) const {
    for (const auto& entry : FStatementEntries)
        if (entry->Result == &cursor) return true;
    return false;
}

void TServerSession::ForgetStatements(const TDataDirectory& dataDirectory) {
    std::vector<TStatementEntry*> gone;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FStatements.NextObject(handle, object)) {
        auto* entry = static_cast<TStatementEntry*>(object);
        if (serverstatement::DataDirectory(*entry->Statement) == &dataDirectory) gone.push_back(entry);
    }
    // Unlike FreeStatement, this leaves the statement itself alone, because its closing database
    // frees it. The entry is erased last, as both removals still need it.
    for (TStatementEntry* entry : gone) {
        if (entry->Result) FCursors.RemoveObject(entry->Result, false);
        FStatements.RemoveObject(entry, false);
        std::erase_if(FStatementEntries, [&](const auto& e) { return e.get() == entry; });
    }
}

void TServerSession::LeaveResultMemory() {
    for (const auto& entry : FStatementEntries) {
        if (!entry->Result) continue;
        // Caught for each result, so that one failure does not stop the others from giving back
        // their memory.
        try {
            entry->Result->LeaveMemory();
        } catch (...) {
            // A result that cannot write keeps its memory; the bound then refuses.
        }
    }
}

void TServerSession::ChargeStatement(TStatementEntry& entry, int64_t bytes, bool anyway) {
    // Where the allocator measures, a statement is counted as what it takes.
    if (TMemoryTracker::Measuring()) return;
    if (anyway) {
        entry.Charge.ResetAnyway(FMemoryBudget, bytes);
        return;
    }
    // Reset returns the budget that refused, or null when the bytes were counted; the error names
    // that budget.
    if (const TMemoryBudget* refuser = entry.Charge.Reset(FMemoryBudget, bytes)) RaiseMemoryLimit(*refuser);
}

void TServerSession::RaiseMemoryLimit(const TMemoryBudget& refuser) {
    TErrorContext context;
    // The shift turns bytes into whole MiB, rounding down: 268435456 shows as 256.
    context.Message = refuser.Name() + kSessionBoundReachedText + std::to_string(refuser.Limit() >> 20) + " MiB)";
    RaiseError(KORVEL_OSENOMEM, context);
}

TAdminSession::TAdminSession(TDataServer& owner, bool acquireLock) : TBaseSession(owner, acquireLock) {}

}  // namespace korvel
