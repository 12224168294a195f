// A database of a remote session: the server's database of the same name, reached through the
// session's connection.
#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

void TRemoteDatabaseDeleter::operator()(TRemoteDatabase* database) const { delete database; }

void TDataDirectory::OpenRemote() {
    TRemoteSession* connection = FDataSession ? FDataSession->RemoteConnection() : nullptr;
    if (!connection) RaiseError(KORVEL_REMOTECOMMLOST, TErrorContext{});
    FRemoteDatabase.reset(new TRemoteDatabase(*connection, FName, FKeepTablesOpen));
    FReadOnly = FRemoteDatabase->ReadOnly();
}

void TDataDirectory::CloseRemote() {
    if (!FRemoteDatabase) return;
    try {
        Reset(true);
    } catch (...) {
        // The connection may be gone already: the remote objects go with it.
    }
    FInTransaction = false;
    FRemoteDatabase.reset();
}

TRemoteDatabase& TDataDirectory::RemoteDatabase() const {
    if (!FRemoteDatabase) RaiseTableError(KORVEL_REMOTECOMMLOST, {});
    return *FRemoteDatabase;
}

void TDataDirectory::RemoteListTableNames(std::vector<std::string>& names) { RemoteDatabase().ListTableNames(names); }

bool TDataDirectory::RemoteTableExists(const std::string& tableName) {
    return RemoteDatabase().DataTableExists(tableName);
}

}  // namespace korvel
