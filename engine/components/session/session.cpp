/*
 * Connects a session component to an engine session and manages the databases opened through it.
 * Settings live in the component's fields: activation passes them to the new engine handle, and a
 * setter called later updates both. Activation starts the engine, then the default session, then
 * this session's own handle; deactivation closes the databases before the handle goes. Databases
 * opened by name are counted by reference, and temporary ones are created on demand and deleted
 * when released. With automatic naming, the session also gives its name to the databases and
 * datasets of the same owner.
 */
#include "engine/components/session/session.h"

#include <algorithm>

#include "engine/components/database/database.h"
#include "engine/components/dataset/dataset.h"
#include "engine/components/engine/engine_component.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/strings.h"

namespace korvel {

using platform::EDatabaseError;

namespace {
// Shared by the getter and the setter below. The slot is a bare pointer that owns nothing; a
// session that is the default one clears it in its destructor.
TKORVELSession*& DefaultSessionSlot() {
    static TKORVELSession* session = nullptr;
    return session;
}

// The client data is the session itself, as registered in Activate and AcquireHandle, so the
// callback must be removed from a handle that outlives the session's use of it.
bool PasswordHook(void* clientData) { return static_cast<TKORVELSession*>(clientData)->GetPassword(); }

// Throws instead of returning null, so callers can use the result directly. Code that must also
// work without an engine component, such as the destructor, asks GetKORVELEngineInstance itself.
TKORVELEngineInstance& Instance() {
    TKORVELEngineInstance* instance = GetKORVELEngineInstance();
    if (!instance) throw EDatabaseError("No engine component exists");
    return *instance;
}
}  // namespace

TKORVELSession* GetDefaultSession() { return DefaultSessionSlot(); }
void SetDefaultSession(TKORVELSession* session) { DefaultSessionSlot() = session; }

// Applies one of two rules to the sessions of the same owner. When creating, only a sibling with
// automatic naming is refused; otherwise any sibling is, because an automatic session names every
// database and dataset of its owner. With sessions A and B under one owner, switching A to
// automatic naming meets B and throws.
void TKORVELSession::CheckOwnerSessions(platform::TComponent* owner, const TKORVELSession* except, bool creating) {
    if (!owner) return;
    for (size_t i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TKORVELSession*>(owner->Components(i));
        if (!other || other == except) continue;
        if (creating && other->AutoSessionName()) throw EDatabaseError("This auto-session already exists");
        if (!creating) throw EDatabaseError("The active auto-session can be the only active session");
    }
}

platform::TComponent* TKORVELSession::CheckedOwner(platform::TComponent* owner) {
    // Runs before the component joins its owner, so a refused session is never left behind.
    Instance();
    CheckOwnerSessions(owner, nullptr, true);
    return owner;
}

TKORVELSession::TKORVELSession(platform::TComponent* owner) : platform::TComponent(CheckedOwner(owner)) {
    FPrivateDir = TempDirectory();
    Instance().AddSession(this);
    FRegistered = true;
}

TKORVELSession::~TKORVELSession() {
    // Comes first so that Deactivate finds the component being destroyed and does not call
    // OnShutdown.
    BeginDestroy();
    try {
        SetActive(false);
    } catch (...) {
        // Destruction goes on; the engine session is closed by the engine's reset at the latest.
    }
    // The instance may already be gone, which must not make the destructor throw.
    if (TKORVELEngineInstance* instance = GetKORVELEngineInstance()) {
        if (FAutoSessionName) instance->ReleaseSessionNumber(FSessionNumber);
        if (FRegistered) instance->RemoveSession(this);
    }
    // Databases outlive their session only unbound.
    const std::vector<TKORVELDatabase*> databases = FDatabases;
    // The loop runs over a copy, so whatever DetachSession does to the list cannot disturb it.
    FDatabases.clear();
    for (TKORVELDatabase* d : databases) d->DetachSession(this);
    if (GetDefaultSession() == this) SetDefaultSession(nullptr);
}

std::string TKORVELSession::EngineVersion() const { return kEngineVersionText; }

void TKORVELSession::CheckInactive() const {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an active session");
}

void TKORVELSession::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on an inactive session");
}

// ---- Activation -----------------------------------------------------------------------------

void TKORVELSession::SetActive(bool value) {
    if (value == Active()) return;
    if (value)
        Activate();
    else
        Deactivate();
}

TDataSession* TKORVELSession::Handle() {
    // Asking for the handle activates an inactive session, so this call can raise any error of
    // activation.
    if (!FHandle) SetActive(true);
    return FHandle;
}

void TKORVELSession::Activate() {
    // A default engine component, where there is one, is activated in place of the bare instance.
    if (TKORVELEngine* engine = GetDefaultEngine())
        engine->SetActive(true);
    else
        Instance().SetActive(true);
    // Runs while there is still no handle, so the handler can set the session name that the next
    // line demands.
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) throw EDatabaseError("Session name is missing");
    TKORVELSession* defaultSession = GetDefaultSession();
    // The default session comes up before any other; the comparison keeps it from activating
    // itself again.
    if (defaultSession && defaultSession != this) defaultSession->SetActive(true);
    TDataEngine* engine = Instance().Handle();
    FHandle = engine->StartDataSession();
    // This handle was started here, so Deactivate has to close it.
    FAcquiredHandle = false;
    try {
        // The number is added to the session name: an automatic session named Main_1 with number 0
        // becomes Main_1_0 in the engine.
        FHandle->SetName(FSessionName + "_" + std::to_string(FSessionNumber));
        FHandle->SetPrivateDirectory(FPrivateDir);
        FHandle->SetStrictChangeDetection(FStrictChangeDetection);
        FHandle->SetForceBufferFlush(FForceBufferFlush);
        FHandle->SetLockRetries(FLockRetryCount);
        FHandle->SetLockWait(FLockWaitTime);
        FHandle->SetLockProtocol(static_cast<uint8_t>(FLockProtocol));
        FHandle->SetProgress(FProgressSteps);
        FHandle->SetPasswordCallback(this, PasswordHook);
        FHandle->SetInsideEngine(true);
        if (FSessionType == TSessionType::stRemote)
            ConnectRemote();
        else
            FHandle->SetIsRemote(false);
    } catch (...) {
        // Takes back the half-finished start: the new handle is closed and cleared before the
        // error goes on.
        Deactivate();
        throw;
    }
}

void TKORVELSession::Deactivate() {
    if (!FHandle) return;
    for (size_t i = FDatabases.size(); i-- > 0;) {
        // Closing or deleting one database may take others off the list too. If five shrink to two
        // after the first step, positions 3 and 2 no longer exist and are skipped.
        if (i >= FDatabases.size()) continue;
        TKORVELDatabase* d = FDatabases[i];
        // A database working on an acquired handle is left as it is.
        if (d->AcquiredHandle()) continue;
        if (d->Temporary())
            delete d;  // leaves the list
        else
            d->Close();
    }
    // Only now, so that the databases above close while the remote connection and the engine
    // handle still exist.
    DisconnectRemote();
    TDataSession* handle = FHandle;
    // An acquired handle is given back, not closed. Its callback has to go because it points at
    // this component.
    if (FAcquiredHandle) {
        handle->SetPasswordCallback(nullptr, nullptr);
        FAcquiredHandle = false;
    } else if (TKORVELEngineInstance* instance = GetKORVELEngineInstance()) {
        if (instance->Handle()) instance->Handle()->CloseDataSession(handle);
    }
    // Cleared before OnShutdown, so the handler sees an inactive session.
    FHandle = nullptr;
    if (OnShutdown && !Destroying()) OnShutdown(*this);
}

// Takes over an engine session started elsewhere and copies its settings into the fields. They are
// assigned directly because the setters would write to the handle again, and the name setter would
// refuse an active session. Password requests now come to this component.
void TKORVELSession::AcquireHandle(TDataSession* session) {
    FHandle = session;
    FAcquiredHandle = true;
    FSessionName = session->Name();
    FPrivateDir = session->PrivateDirectory();
    FStrictChangeDetection = session->StrictChangeDetection();
    FForceBufferFlush = session->ForceBufferFlush();
    FLockRetryCount = session->LockRetries();
    FLockWaitTime = session->LockWait();
    FLockProtocol = static_cast<TLockProtocol>(session->LockProtocol());
    FProgressSteps = session->Progress();
    session->SetPasswordCallback(this, PasswordHook);
}

// ---- Names ----------------------------------------------------------------------------------

void TKORVELSession::SetSessionName(const std::string& value) {
    if (value == FSessionName) return;
    // An automatic name can be changed only by UpdateAutoSessionName, which raises the second flag
    // around its call.
    if (FAutoSessionName && !FUpdatingAutoSessionName)
        throw EDatabaseError("Cannot perform this operation on the active auto-session");
    CheckInactive();
    // An empty name skips the uniqueness check and is accepted here; Activate is where it is
    // refused.
    if (!value.empty()) {
        TKORVELSession* other = Instance().FindSession(value);
        if (other && other != this) throw EDatabaseError("Session name '" + value + "' already exists");
    }
    FSessionName = value;
}

void TKORVELSession::SetAutoSessionName(bool value) {
    if (value == FAutoSessionName) return;
    if (value) {
        // Both checks come before the number is allocated, so a refusal leaves nothing to give
        // back.
        CheckInactive();
        CheckOwnerSessions(Owner(), this, false);
        FSessionNumber = Instance().AllocSessionNumber();
        FAutoSessionName = true;
        try {
            UpdateAutoSessionName();
        } catch (...) {
            // Restores the state before the call, so the number can be used again and the session
            // does not stay half automatic.
            Instance().ReleaseSessionNumber(FSessionNumber);
            FSessionNumber = -1;
            FAutoSessionName = false;
            throw;
        }
    } else {
        // Switching off returns the number but keeps the last generated name as an ordinary one.
        Instance().ReleaseSessionNumber(FSessionNumber);
        FSessionNumber = -1;
        FAutoSessionName = false;
    }
}

void TKORVELSession::SetName(const std::string& value) {
    platform::TComponent::SetName(value);
    // The generated name contains the component name, so it has to follow a rename.
    if (FAutoSessionName) UpdateAutoSessionName();
}

void TKORVELSession::UpdateAutoSessionName() {
    FUpdatingAutoSessionName = true;
    try {
        // Numbers are shown from one: component Main with number 0 gives Main_1.
        SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
    } catch (...) {
        // Reset on the error path as well; left set, it would let any caller change an automatic
        // name.
        FUpdatingAutoSessionName = false;
        throw;
    }
    FUpdatingAutoSessionName = false;
    PropagateSessionName();
}

// Passes the name to databases and datasets of the same owner. Those that differ only in letter
// case are left alone, which spares them a needless change of session.
void TKORVELSession::PropagateSessionName() {
    if (!Owner()) return;
    for (size_t i = 0; i < Owner()->ComponentCount(); ++i) {
        platform::TComponent* c = Owner()->Components(i);
        if (auto* d = dynamic_cast<TKORVELDatabase*>(c)) {
            if (CompareTextNoCase(d->SessionName(), FSessionName) != 0) d->SetSessionName(FSessionName);
        } else if (auto* ds = dynamic_cast<TKORVELDBDataSet*>(c)) {
            if (CompareTextNoCase(ds->SessionName(), FSessionName) != 0) ds->SetSessionName(FSessionName);
        }
    }
}

void TKORVELSession::Notification(platform::TComponent* component, platform::TOperation operation) {
    platform::TComponent::Notification(component, operation);
    // Covers databases that join the owner after the name was passed on.
    if (operation == platform::TOperation::opInsert && FAutoSessionName && component->Owner() == Owner()) {
        if (auto* d = dynamic_cast<TKORVELDatabase*>(component)) d->SetSessionName(FSessionName);
    }
}

// ---- Settings -------------------------------------------------------------------------------

void TKORVELSession::SetForceBufferFlush(bool value) {
    // The setters here share one pattern: an equal value does nothing, a new one is kept in the
    // field, and an existing handle gets it at once. Without a handle, Activate passes it on
    // later.
    if (value == FForceBufferFlush) return;
    FForceBufferFlush = value;
    if (FHandle) FHandle->SetForceBufferFlush(value);
}
void TKORVELSession::SetStrictChangeDetection(bool value) {
    if (value == FStrictChangeDetection) return;
    FStrictChangeDetection = value;
    if (FHandle) FHandle->SetStrictChangeDetection(value);
}
void TKORVELSession::SetLockRetryCount(uint8_t value) {
    if (value == FLockRetryCount) return;
    FLockRetryCount = value;
    if (FHandle) FHandle->SetLockRetries(value);
}
void TKORVELSession::SetLockWaitTime(uint16_t value) {
    if (value == FLockWaitTime) return;
    FLockWaitTime = value;
    if (FHandle) FHandle->SetLockWait(value);
}
void TKORVELSession::SetLockProtocol(TLockProtocol value) {
    if (value == FLockProtocol) return;
    FLockProtocol = value;
    if (FHandle) FHandle->SetLockProtocol(static_cast<uint8_t>(value));
}
void TKORVELSession::SetProgressSteps(uint16_t value) {
    // A value above 100 is ignored without an error: 101 leaves the old setting in place.
    if (value > 100 || value == FProgressSteps) return;
    FProgressSteps = value;
    if (FHandle) FHandle->SetProgress(value);
}
void TKORVELSession::SetPrivateDir(const std::string& value) {
    if (value == FPrivateDir) return;
    FPrivateDir = value;
    if (FHandle) FHandle->SetPrivateDirectory(value);
}
void TKORVELSession::SetSessionType(TSessionType value) {
    if (value == FSessionType) return;
    // Activate chooses between a remote and a local start by this type, so it cannot change while
    // the session is active.
    CheckInactive();
    FSessionType = value;
}

// ---- Databases ------------------------------------------------------------------------------

TKORVELDatabase* TKORVELSession::GetDatabase(int index) const {
    if (index < 0 || index >= DatabaseCount()) platform::ListIndexError(index);
    return FDatabases[static_cast<size_t>(index)];
}

void TKORVELSession::AddDatabase(TKORVELDatabase* database) {
    // Adding a database twice has no effect, so each one is listed once.
    if (std::find(FDatabases.begin(), FDatabases.end(), database) == FDatabases.end())
        FDatabases.push_back(database);
}

void TKORVELSession::RemoveDatabase(TKORVELDatabase* database) {
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
}

TKORVELDatabase* TKORVELSession::FindDatabase(const std::string& databaseName) const {
    for (TKORVELDatabase* d : FDatabases) {
        // A permanent database without a name cannot be found, not even by searching for an empty
        // name.
        if (d->DatabaseName().empty() && !d->Temporary()) continue;
        // Folder paths are Linux paths: compared exactly; other names without regard to case.
        const bool path = IsPathName(databaseName) && !IsMemoryDirectory(databaseName);
        if (path ? d->DatabaseName() == databaseName : CompareTextNoCase(d->DatabaseName(), databaseName) == 0)
            return d;
    }
    return nullptr;
}

// Finds or creates the database, opens it and counts one more user. Each successful call needs a
// matching CloseDatabase.
TKORVELDatabase* TKORVELSession::OpenDatabase(const std::string& databaseName) {
    SetActive(true);
    TKORVELDatabase* d = FindDatabaseForOpen(databaseName);
    bool created = false;
    if (!d) {
        d = new TKORVELDatabase(this);
        created = true;
        try {
            // Temporary databases are the ones that CloseDatabase, DropConnections and Deactivate
            // may delete.
            d->SetTemporary(true);
            d->SetDatabaseName(databaseName);
            // In a remote session the name is taken as the server's database name, even if it
            // looks like a path. Locally, a path also becomes the directory, except for the
            // in-memory one.
            if (FSessionType == TSessionType::stRemote)
                d->SetRemoteDatabase(databaseName);
            else if (IsPathName(databaseName) && !IsMemoryDirectory(databaseName))
                d->SetDirectory(databaseName);
            d->SetKeepConnection(FKeepConnections);
        } catch (...) {
            delete d;
            throw;
        }
    }
    try {
        d->Open();
    } catch (...) {
        // Only a database created by this call is deleted; one that was found has other users.
        if (created) delete d;
        throw;
    }
    // Counted only after a successful open, so a caller that got an exception has nothing to
    // release.
    d->IncRefCount();
    return d;
}

void TKORVELSession::CloseDatabase(TKORVELDatabase* database) {
    if (!database) return;
    if (database->RefCount() > 0) database->DecRefCount();
    // With KeepConnection set, the database stays open even without users; a temporary one then
    // waits for DropConnections or Deactivate.
    if (database->RefCount() == 0 && !database->KeepConnection()) {
        if (!database->Temporary())
            database->Close();
        else if (!database->Destroying())
            delete database;
    }
}

void TKORVELSession::DropConnections() {
    for (size_t i = FDatabases.size(); i-- > 0;) {
        if (i >= FDatabases.size()) continue;
        TKORVELDatabase* d = FDatabases[i];
        // KeepConnection is not consulted: any temporary database without users goes.
        if (d->Temporary() && d->RefCount() == 0) delete d;
    }
}

void TKORVELSession::GetDatabaseNames(platform::TStringList& list) const {
    platform::TStringList names;
    names.SetSorted(true);
    // Temporary databases are left out, since they exist only because something opened them by
    // name.
    for (TKORVELDatabase* d : FDatabases)
        if (!d->Temporary()) names.Add(d->DatabaseName());
    list.Assign(names);
}

void TKORVELSession::GetTableNames(const std::string& databaseName, platform::TStringList& list) {
    list.BeginUpdate();
    list.Clear();
    TKORVELDatabase* d = nullptr;
    try {
        // If opening fails, d stays null and the handler below has no database to release. Both
        // ways out end the list update begun above.
        d = OpenDatabase(databaseName);
        std::vector<std::string> names;
        d->Handle()->ListTableNames(names);
        for (const std::string& n : names) list.Add(n);
    } catch (...) {
        if (d) CloseDatabase(d);
        list.EndUpdate();
        throw;
    }
    CloseDatabase(d);
    list.EndUpdate();
}

// ---- Passwords ------------------------------------------------------------------------------

void TKORVELSession::AddPassword(const std::string& password) {
    // Without a handle there is no engine session to hold passwords, so the password methods
    // demand an active session.
    CheckActive();
    FHandle->AddPassword(password);
}

void TKORVELSession::RemovePassword(const std::string& password) {
    CheckActive();
    FHandle->DeletePassword(password);
}

void TKORVELSession::RemoveAllPasswords() {
    CheckActive();
    FHandle->DeleteAllPasswords();
}

// Answers whether the engine should go on after asking for a password. An OnPassword handler
// decides alone; without one, a server refuses instead of opening a dialog, and elsewhere the
// dialog hook is asked if one is set.
bool TKORVELSession::GetPassword() {
    if (OnPassword) {
        // Starts as false, so a handler that leaves it untouched refuses the request.
        bool continueRequest = false;
        OnPassword(*this, continueRequest);
        return continueRequest;
    }
    if (TKORVELEngineInstance* instance = GetKORVELEngineInstance())
        if (instance->EngineType() == TEngineType::etServer) return false;
    if (const auto& dialog = platform::PasswordDialogHook()) return dialog(*this);
    return false;
}

}  // namespace korvel
