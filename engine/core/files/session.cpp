/*
 * Keeps what one client session has open: its databases, found again by folder or name and counted
 * by use, its passwords and its hooks. An open adds a use to a matching entry of the handle table
 * or makes a new one, and the close that takes away the last use removes and frees it. Passwords
 * move between an active list, which is searched, and a parked one, which keeps their prepared
 * keys for a later add. Once a remote connection is logged in, password changes go to the server
 * and leave the local lists alone.
 */
#include "engine/core/files/session.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "platform/os/file_system.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// One factory serves all sessions. As a local static it is built at the first call, so it can be
// set even while other static objects are still being constructed.
TDataSession::TDataDirectoryFactory& Factory() {
    static TDataSession::TDataDirectoryFactory factory;
    return factory;
}

// Falls back to the installed engine and throws when there is none either, so callers use the
// result without testing it.
TDataEngine* EngineOf(TDataEngine* engine) {
    if (!engine) engine = GetDataEngine();
    if (!engine) throw platform::Exception("No engine object is installed");
    return engine;
}

}  // namespace

// A database folder: trimmed, "/" as delimiter, with a trailing "/", and for folders on disk the
// spelling found on disk, so that two spellings of one folder give one database.
std::string NormaliseFolder(const std::string& path, bool onDisk) {
    // On disk, " /db " becomes "/db/", is looked up as "/db", and gets its "/" back. A lone "/" is
    // returned early, as cutting its delimiter would leave nothing to look up. A folder that
    // cannot be resolved keeps the spelling given.
    std::string folder = AddTrailingPathDelimiter(TrimBlanks(path));
    if (!onDisk || folder.size() < 2) return folder;
    std::string resolved;
    if (platform::ResolveFileName(folder.substr(0, folder.size() - 1), resolved) && !resolved.empty())
        folder = resolved + '/';
    return folder;
}

// ---------------------------------------------------------------------------------------------

TSessionDataDirectory::TSessionDataDirectory(TDataSession* session, const std::string& name,
                                             const std::string& directory, bool inMemory)
    : FDataSession(session), FName(name), FDirectory(directory), FInMemory(inMemory) {}

// A plain directory, made when no factory is set, has nothing to reset, so closing it only drops
// the object.
void TSessionDataDirectory::Reset(bool) {}

void TSessionDataDirectory::CheckCallbacks(void*) {}

// ---------------------------------------------------------------------------------------------

void TDataPassword::Initialize(const std::string& password) {
    // The engine is fetched first, so that a missing one throws before any field has changed.
    TDataEngine* engine = EngineOf(FDataSession ? FDataSession->DataEngine() : nullptr);
    FPassword = password;
    FDigest = MD5DigestOfString(password);
    uint8_t key[16];
    MD5DigestToBytes(FDigest, key);
    // The context reaches FData only once CryptoInit has returned, so a password whose first
    // set-up failed still has no FData and CompareDigest answers false for it.
    auto context = std::make_shared<TCryptoContext>();
    engine->CryptoInit(key, 16, *context);
    FData = std::move(context);
    FDataSize = static_cast<int32_t>(FData->size());
}

// Matches when value, decrypted with the key made from this password's digest, gives that same
// digest. The caller can thus find the password for an encrypted digest without knowing its text.
bool TDataPassword::CompareDigest(const TMD5Digest& value) const {
    if (!FData) return false;
    TDataEngine* engine = EngineOf(FDataSession ? FDataSession->DataEngine() : nullptr);
    uint8_t bytes[16];
    MD5DigestToBytes(value, bytes);
    engine->Decrypt(*FData, bytes, 16);
    return MD5DigestsEqual(MD5DigestFromBytes(bytes), FDigest);
}

// The copy shares the prepared key context, so no engine is needed here. It keeps its own session.
void TDataPassword::Copy(const TDataPassword& value) {
    FPassword = value.FPassword;
    FDigest = value.FDigest;
    FData = value.FData;
    FDataSize = 0;
}

// ---------------------------------------------------------------------------------------------

TDataSession::TDataSession(TDataEngine* owner)
    : FDataEngine(owner),
      FDataDirectories(MaxDataDirectories, false),
      FPrivateDirectory(AddTrailingPathDelimiter(TempDirectory())),
      FEncryptPassword(kDefaultEncryptionPassword) {}

TDataSession::~TDataSession() {
    try {
        ResetDirectories(false);
        ResetDirectories(true);
    } catch (...) {
        // A destructor must not throw: databases not reset go with the session.
    }
    FCallbackSessionObject.reset();
    FPasswordList.clear();
    FPasswordStack.clear();
    FDataDirectories.FreeObjects();
}

// Applies to databases opened from now on. An empty factory brings back plain
// TSessionDataDirectory objects.
void TDataSession::SetDataDirectoryFactory(TDataDirectoryFactory factory) { Factory() = std::move(factory); }

// With no folder set, the current directory is read at each call, so the answer follows changes to
// it.
std::string TDataSession::PrivateDirectory() const {
    if (!FPrivateDirectory.empty()) return FPrivateDirectory;
    return AddTrailingPathDelimiter(TrimBlanks(CurrentDirectory()));
}

void TDataSession::SetPrivateDirectory(const std::string& value) {
    // Stored as empty, without a delimiter, because PrivateDirectory takes an empty value as not
    // set.
    if (value.empty()) {
        FPrivateDirectory.clear();
        return;
    }
    std::string folder = AddTrailingPathDelimiter(TrimBlanks(value));
    if (folder != FPrivateDirectory) FPrivateDirectory = folder;
}

void TDataSession::SetInsideEngine(bool value) {
    // A repeated true must not save again: it would replace the saved hook with one set while
    // inside.
    if (value == FInsideEngine) return;
    FInsideEngine = value;
    if (value) {
        FSavedPasswordHook = FPasswordHook;
    } else {
        // A password hook set while inside the engine ends here, and the one from before comes
        // back.
        FPasswordHook = FSavedPasswordHook;
        FSavedPasswordHook = {};
    }
}

// Unlike EngineOf, answers false rather than throwing when there is no engine. It is also false on
// a server while the session is inside the engine.
bool TDataSession::IsServer() const {
    TDataEngine* engine = FDataEngine ? FDataEngine : GetDataEngine();
    return engine && engine->IsServer() && !FInsideEngine;
}

int32_t TDataSession::CountDirectories() const {
    int32_t handle = 0, count = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object)) ++count;
    return count;
}

// Gives a copy of the table's pointers, so a loop over it is not upset when entries are added or
// removed. The objects are not the caller's, and a pointer holds only until its database is
// closed.
std::vector<TSessionDataDirectory*> TDataSession::DataDirectories() const {
    std::vector<TSessionDataDirectory*> list;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object)) list.push_back(static_cast<TSessionDataDirectory*>(object));
    return list;
}

// Each successful open needs its own CloseDataDirectory. When an open database is found, only its
// use count changes: keepSharedTablesOpen is not applied to it.
TSessionDataDirectory* TDataSession::OpenDataDirectory(const std::string& dataDirectoryName,
                                                       const std::string& dataDirectoryPath,
                                                       bool keepSharedTablesOpen, bool, bool compareNames) {
    std::string name = TrimBlanks(dataDirectoryName);
    if (FIsRemote) {
        // The server knows its databases by name; "Memory" is the server session's own.
        for (TSessionDataDirectory* d : DataDirectories()) {
            if (CompareTextNoCase(d->Name(), name) != 0) continue;
            d->IncUseCount();
            return d;
        }
        std::unique_ptr<TSessionDataDirectory> d = Factory() ? Factory()(this, name, std::string(), false)
                                                             : std::make_unique<TSessionDataDirectory>(this, name, std::string(), false);
        d->SetKeepTablesOpen(keepSharedTablesOpen);
        // Connects before the table gets the entry, so a failure here frees the new object and
        // leaves no trace in the table.
        d->OpenRemote();
        FDataDirectories.AddObject(d.get(), false);
        d->IncUseCount();
        return d.release();
    }
    // The name alone decides this. For an in-memory database the path is only a label, never
    // looked up on disk: "Memory" with paths "a" and "b" gives two databases, "a/" and "b/".
    bool inMemory = CompareFileNames(name, "Memory") == 0;
    std::string path = TrimBlanks(dataDirectoryPath);
    std::string folder;
    if (inMemory)
        folder = path.empty() ? std::string() : NormaliseFolder(path, false);
    else
        folder = NormaliseFolder(path.empty() ? CurrentDirectory() : path, true);
    for (TSessionDataDirectory* d : DataDirectories()) {
        // An in-memory database never stands for a folder on disk, nor the other way round.
        if (d->InMemory() != inMemory) continue;
        if (CompareFileNames(d->Directory(), folder) != 0) continue;
        // With compareNames, one folder opened under two names gets two entries. Without it the
        // folder decides, and the entry found keeps its first name.
        if (compareNames && CompareFileNames(d->Name(), name) != 0) continue;
        d->IncUseCount();
        return d;
    }
    std::unique_ptr<TSessionDataDirectory> d =
        Factory() ? Factory()(this, dataDirectoryName, folder, inMemory)
                  : std::make_unique<TSessionDataDirectory>(this, dataDirectoryName, folder, inMemory);
    FDataDirectories.AddObject(d.get(), false);  // raises when all 512 handles are taken
    d->IncUseCount();
    d->SetKeepTablesOpen(keepSharedTablesOpen);
    return d.release();
}

void TDataSession::CloseDataDirectory(TSessionDataDirectory* existingDataDirectory, bool) {
    // Handle 0 marks an object that is not in the table, so such an object, or one without uses,
    // is left alone.
    if (!existingDataDirectory || existingDataDirectory->Handle() == 0 || existingDataDirectory->UseCount() == 0) return;
    existingDataDirectory->DecUseCount();
    // While a reset is running the object must outlive its last use, so it stays in the table with
    // a count of 0.
    if (existingDataDirectory->UseCount() > 0 || existingDataDirectory->Resetting()) return;
    // Taken out of the table before Reset, so that nothing looking through the session meets a
    // half-closed database. The unique_ptr frees it even when Reset throws.
    FDataDirectories.RemoveObject(existingDataDirectory, false);
    std::unique_ptr<TSessionDataDirectory> owned(existingDataDirectory);
    owned->Reset(false);
}

void TDataSession::ResetDirectories(bool resetCursors) {
    for (TSessionDataDirectory* d : DataDirectories()) d->Reset(resetCursors);
}

// Sends the current values together. A later change to one of these fields reaches the server only
// by another call, and without a logged-in connection nothing is sent.
void TDataSession::SendSessionParams() {
    TRemoteSession* remote = LoggedInConnection();
    if (!remote) return;
    TRemoteSessionParams params;
    params.ForceBufferFlush = FForceBufferFlush;
    params.StrictChangeDetection = FStrictChangeDetection;
    params.LockRetries = FLockRetries;
    params.LockWait = FLockWait;
    params.LockProtocol = FLockProtocol;
    params.Progress = FProgress;
    remote->SetSessionParams(params);
}

void TDataSession::AddPassword(const std::string& value) {
    if (TRemoteSession* remote = LoggedInConnection()) {
        remote->AddPassword(value);
        return;
    }
    // Empty and already active passwords are ignored, so a value stands in the active list once at
    // most.
    if (value.empty() || CheckForPassword(value)) return;
    auto parked = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                               [&](const auto& p) { return p->ComparePassword(value); });
    if (parked != FPasswordStack.end()) {
        // Bringing back the parked object saves preparing its key again. The iterator stays good
        // for the erase because the push goes to the other list.
        FPasswordList.push_back(std::move(*parked));
        FPasswordStack.erase(parked);
        return;
    }
    auto password = std::make_unique<TDataPassword>(this);
    password->Initialize(value);  // on failure the new object goes and the list stays as it was
    FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(const std::string& value) {
    if (TRemoteSession* remote = LoggedInConnection()) {
        remote->DeletePassword(value);
        return;
    }
    auto it = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                           [&](const auto& p) { return p->ComparePassword(value); });
    if (it == FPasswordList.end()) return;
    // Parked rather than destroyed: the object keeps its address, so a pointer got from
    // GetDataPassword still holds.
    FPasswordStack.push_back(std::move(*it));
    FPasswordList.erase(it);
}

void TDataSession::DeleteAllPasswords() {
    if (TRemoteSession* remote = LoggedInConnection()) {
        remote->DeleteAllPasswords();
        return;
    }
    // The moves leave null pointers behind, which the searches would dereference, so the list must
    // be cleared straight after.
    for (auto& p : FPasswordList) FPasswordStack.push_back(std::move(p));
    FPasswordList.clear();
}

bool TDataSession::CheckForPassword(const std::string& value) const { return GetDataPassword(value) != nullptr; }

TDataPassword* TDataSession::GetDataPassword(const std::string& value) const {
    for (const auto& p : FPasswordList)
        if (p->ComparePassword(value)) return p.get();
    return nullptr;
}

// Costs one decryption for each active password until one fits. Parked passwords are not tried.
TDataPassword* TDataSession::GetDataPasswordByDigest(const TMD5Digest& digest) const {
    for (const auto& p : FPasswordList)
        if (p->CompareDigest(digest)) return p.get();
    return nullptr;
}

// False when no hook is set, otherwise the hook's own answer.
bool TDataSession::AskForPassword() {
    if (!FPasswordHook) return false;
    return FPasswordHook.Callback(FPasswordHook.ClientData);
}

// Without a hook, path keeps the value the caller gave it, as rights does in DoGetRights.
void TDataSession::DoGetPath(const std::string& dataDirectoryName, std::string& path) {
    if (FGetPathHook) FGetPathHook.Callback(FGetPathHook.ClientData, dataDirectoryName, path);
}

void TDataSession::DoGetRights(const std::string& dataDirectoryName, uint32_t& rights) {
    if (FGetRightsHook) FGetRightsHook.Callback(FGetRightsHook.ClientData, dataDirectoryName, rights);
}

void TDataSession::DoCheckFolder(const std::string& folder, bool inMemory) {
    if (FCheckFolderHook) FCheckFolderHook.Callback(FCheckFolderHook.ClientData, folder, inMemory);
}

// Nothing is returned, so a hook refuses by throwing. Without a hook no check is made here.
void TDataSession::DoCheckRights(TSessionDataDirectory* dataDirectory, uint32_t rightToCheck) {
    if (FCheckRightsHook) FCheckRightsHook.Callback(FCheckRightsHook.ClientData, dataDirectory, rightToCheck);
}

// The caller sets abort beforehand, since it is left untouched when there is no hook.
void TDataSession::DoProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort) {
    if (FProcedureProgressHook)
        FProcedureProgressHook.Callback(FProcedureProgressHook.ClientData, status, percentDone, abort);
}

void TDataSession::ServerProcedure(const std::string& procedureName, const std::vector<TRemoteParam>& inParams,
                                   std::vector<TRemoteParam>& outParams) {
    EngineOf(FDataEngine)->ServerProcedure(this, procedureName, inParams, outParams);
}

// Only the progress and password hooks get the new client data. The path, rights and folder hooks
// keep theirs.
void TDataSession::CheckCallbacks(void* newClientData) {
    if (FProcedureProgressHook) FProcedureProgressHook.ClientData = newClientData;
    // The live password hook stays in place while inside the engine, so it follows as well as the
    // saved copy that switching InsideEngine off puts back.
    if (FPasswordHook) FPasswordHook.ClientData = newClientData;
    if (FInsideEngine && FSavedPasswordHook) FSavedPasswordHook.ClientData = newClientData;
    for (TSessionDataDirectory* d : DataDirectories()) d->CheckCallbacks(newClientData);
}

}  // namespace korvel
