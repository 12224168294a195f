#include "engine/server/data/server_session.h"

#include <filesystem>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"

namespace korvel {

namespace {

bool IsMemoryName(const std::string& name) { return CompareTextNoCase(name, "Memory") == 0; }

void PathHook(void* clientData, const std::string& name, std::string& path) {
    static_cast<TServerSession*>(clientData)->GetPath(name, path);
}

void RightsHook(void* clientData, const std::string& name, uint32_t& rights) {
    static_cast<TServerSession*>(clientData)->GetRights(name, rights);
}

}  // namespace

TServerSession::TServerSession(TDataServer& owner, bool acquireLock) : TBaseSession(owner, acquireLock), FServer(owner) {
    try {
        FDataSession = owner.Engine().StartDataSession();
        std::error_code ec;
        const std::string temp = owner.Configuration().TemporaryDirectory();
        if (!temp.empty()) {
            const std::filesystem::path full = std::filesystem::absolute(temp, ec);
            FDataSession->SetPrivateDirectory(ec ? temp : full.string());
        }
        FDataSession->SetGetPathCallback(this, PathHook);
        FDataSession->SetGetRightsCallback(this, RightsHook);
    } catch (...) {
        if (FDataSession) owner.Engine().CloseDataSession(FDataSession);
        SetReleaseLockOnFree(true);
        throw;
    }
}

TServerSession::~TServerSession() {
    // The databases free their cursors when the data session closes them.
    FCursors.ClearObjects();
    try {
        FServer.Engine().CloseDataSession(FDataSession);
    } catch (...) {
        // The session is going away; the engine reports its own failures.
    }
}

void TServerSession::Connect(TBaseThread& connectThread) {
    TBaseSession::Connect(connectThread);
    FDataSession->SetAddress(UserAddress());
}

void TServerSession::Disconnect() {
    TBaseSession::Disconnect();
    FDataSession->SetAddress(UserAddress());
}

void TServerSession::DisplayConnect() {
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

void TServerSession::GetRights(const std::string& name, uint32_t& rights) {
    rights = static_cast<uint32_t>(IsMemoryName(name) ? TConfiguration::GetAdminRights()
                                                      : FServer.Configuration().GetDatabaseRights(UserName(), name));
}

int32_t TServerSession::AddCursor(TDataCursor& cursor) {
    FCursors.AddObject(&cursor, false);
    return cursor.Handle();
}

TDataCursor* TServerSession::FindCursor(int32_t handle) const {
    return dynamic_cast<TDataCursor*>(FCursors.FindObject(handle));
}

void TServerSession::FreeCursor(TDataCursor& cursor) {
    FCursors.RemoveObject(&cursor, false);
    delete &cursor;
}

void TServerSession::ForgetCursors(const TDataDirectory& dataDirectory) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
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
        if (other != &cursor && other->DataTable() && other->DataTable() == cursor.DataTable()) ++count;
    }
    return count;
}

TAdminSession::TAdminSession(TDataServer& owner, bool acquireLock) : TBaseSession(owner, acquireLock) {}

}  // namespace korvel
