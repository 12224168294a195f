// The main server's backup, restore and table maintenance requests, with the reports of the
// running operation (progress, stepped progress, log lines) sent to the client as callbacks.
// Backup files live in the database's own folder: the client names a file, never a path.
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/session.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/remote/client.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_thread.h"

namespace korvel {

namespace {

// A backup file name of the client, as a file of the database's folder (11308 for a path).
std::string BackupPath(const TDataDirectory& directory, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        directory.InMemory())
        RaiseError(KORVEL_REMOTEINVREQUEST);
    return directory.Directory() + name;
}

void SteppedProgressReport(void* clientData, const std::string& step, uint16_t percent) {
    static_cast<TServerThread*>(clientData)->SendReport(cbStepProgress, step, percent);
}
bool CursorSteppedProgressReport(void* clientData, const std::string& step, uint16_t percent) {
    SteppedProgressReport(clientData, step, percent);
    return true;
}
void LogReport(void* clientData, const std::string& message) {
    static_cast<TServerThread*>(clientData)->SendReport(cbLog, message, 0);
}
bool CursorLogReport(void* clientData, const std::string& message) {
    LogReport(clientData, message);
    return true;
}
bool ProgressReport(void* clientData, uint16_t percent) {
    static_cast<TServerThread*>(clientData)->SendReport(cbProgress, {}, percent);
    return true;
}

// The reports hooked on a database or a cursor for the length of one request.
struct TDatabaseReports {
    TDataDirectory& Directory;
    TDatabaseReports(TDataDirectory& directory, void* thread, bool progress, bool log) : Directory(directory) {
        directory.SetSteppedProgressCallback(progress ? thread : nullptr, progress ? SteppedProgressReport : nullptr);
        directory.SetLogCallback(log ? thread : nullptr, log ? LogReport : nullptr);
    }
    ~TDatabaseReports() {
        Directory.SetSteppedProgressCallback(nullptr, nullptr);
        Directory.SetLogCallback(nullptr, nullptr);
    }
};

struct TCursorReports {
    TDataCursor& Cursor;
    TCursorReports(TDataCursor& cursor, void* thread, bool progress, bool log) : Cursor(cursor) {
        cursor.SetProgressCallback(progress ? thread : nullptr, progress ? ProgressReport : nullptr);
        cursor.SetSteppedProgressCallback(progress ? thread : nullptr, progress ? CursorSteppedProgressReport : nullptr);
        cursor.SetLogCallback(log ? thread : nullptr, log ? CursorLogReport : nullptr);
    }
    ~TCursorReports() {
        Cursor.SetProgressCallback(nullptr, nullptr);
        Cursor.SetSteppedProgressCallback(nullptr, nullptr);
        Cursor.SetLogCallback(nullptr, nullptr);
    }
};

}  // namespace

void TServerThread::SendReport(uint16_t type, const std::string& text, uint16_t percent) {
    SaveReply();
    struct Restore {
        TServerThread& t;
        ~Restore() { t.RestoreReply(); }
    } restore{*this};
    SetResultCode(KORVEL_REMOTECALLBACK);
    BeginReply();
    PackValue<uint16_t>(type);
    if (type == cbStepProgress || type == cbLog) PackString(text);
    if (type != cbLog) PackValue<uint16_t>(percent);
    EndReply();
    // A client that is gone learns nothing; the operation goes on and its reply fails later.
    if (!Send()) CloseConnection();
}

void TServerThread::AskProcedureProgress(const std::string& status, uint16_t percent, bool& abort) {
    SaveReply();
    struct Restore {
        TServerThread& t;
        ~Restore() { t.RestoreReply(); }
    } restore{*this};
    SetResultCode(KORVEL_REMOTECALLBACK);
    BeginReply();
    PackValue<uint16_t>(cbProcedureProgress);
    PackString(status);
    PackValue<uint16_t>(percent);
    PackValue<uint8_t>(abort ? 1 : 0);
    EndReply();
    abort = true;
    if (!Send()) {
        CloseConnection();
        return;
    }
    if (ReceiveCallback() != 1) return;
    try {
        abort = UnpackValue<uint8_t>() != 0;
    } catch (const std::exception&) {
    }
}

bool TServerThread::HandleMaintenanceRequest(uint16_t code, TServerSession& session) {
    TDataSession& data = session.DataSession();
    const std::string& user = session.UserName();
    auto unpackNames = [&] {
        const int32_t count = UnpackValue<int32_t>();
        // Each name is an item of this message: no more than it can hold.
        if (count < 0 || count > RemainingRequestBytes() / 4) RaiseError(KORVEL_REMOTEINVREQUEST);
        std::vector<std::string> names(static_cast<size_t>(count));
        for (std::string& n : names) UnpackString(n);
        return names;
    };
    auto replyFlag = [&](bool flag) {
        SetResultCode(0);
        BeginReply();
        PackValue<uint8_t>(flag ? 1 : 0);
        EndReply();
    };
    // A table operation works through a closed cursor set to the named table, exclusively.
    auto tableCursor = [&]() -> TDataCursor& {
        TDataCursor& cursor = GetDataCursor(session);
        CheckRight(cursor.DataDirectory(), drMaintain, user);
        cursor.SetTableName(UnpackTableName());
        cursor.SetExclusive(true);
        cursor.SetReadOnly(false);
        return cursor;
    };
    switch (code) {
        case REQUEST_BACKUP: {
            TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
            CheckRight(directory, drBackup, user);
            std::string name, description;
            UnpackString(name);
            UnpackString(description);
            const auto compression = UnpackValue<uint8_t>();
            const std::vector<std::string> tables = unpackNames();
            const bool progress = UnpackValue<uint8_t>() != 0;
            const bool log = UnpackValue<uint8_t>() != 0;
            const std::string path = BackupPath(directory, name);
            TDatabaseReports reports(directory, this, progress, log);
            replyFlag(directory.Backup(path, description, compression, tables, false, false));
            return true;
        }
        case REQUEST_BACKUPINFO: {
            TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
            CheckRight(directory, drRestore, user);
            std::string name;
            UnpackString(name);
            std::string description;
            double when = 0;
            std::vector<std::string> tables;
            const bool done = directory.BackupInfo(BackupPath(directory, name), description, when, tables);
            SetResultCode(0);
            BeginReply();
            PackValue<uint8_t>(done ? 1 : 0);
            PackString(description);
            PackValue<double>(when);
            PackValue<int32_t>(static_cast<int32_t>(tables.size()));
            for (const std::string& t : tables) PackString(t);
            EndReply();
            return true;
        }
        case REQUEST_RESTORE: {
            TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
            CheckRight(directory, drRestore, user);
            std::string name;
            UnpackString(name);
            const std::vector<std::string> tables = unpackNames();
            const bool progress = UnpackValue<uint8_t>() != 0;
            const bool log = UnpackValue<uint8_t>() != 0;
            const std::string path = BackupPath(directory, name);
            TDatabaseReports reports(directory, this, progress, log);
            replyFlag(directory.Restore(path, tables, false, false));
            return true;
        }
        case REQUEST_REPAIRTABLE: {
            TDataCursor& cursor = tableCursor();
            TRepairOptions options;
            options.VerifyOnly = UnpackValue<uint8_t>() != 0;
            options.FixBlobSignatures = UnpackValue<uint8_t>() != 0;
            const bool progress = UnpackValue<uint8_t>() != 0;
            const bool log = UnpackValue<uint8_t>() != 0;
            options.ForceIndexRebuild = UnpackValue<uint8_t>() != 0;
            TCursorReports reports(cursor, this, progress, log);
            replyFlag(RepairTable(cursor, options));
            return true;
        }
        case REQUEST_UPGRADETABLE: {
            TDataCursor& cursor = tableCursor();
            const bool progress = UnpackValue<uint8_t>() != 0;
            const bool log = UnpackValue<uint8_t>() != 0;
            TCursorReports reports(cursor, this, progress, log);
            UpgradeTable(cursor, false, false);
            ReplyEmpty();
            return true;
        }
        case REQUEST_OPTIMIZETABLE: {
            TDataCursor& cursor = tableCursor();
            std::string index;
            UnpackString(index);
            const bool suppressBackups = UnpackValue<uint8_t>() != 0;
            const bool progress = UnpackValue<uint8_t>() != 0;
            TCursorReports reports(cursor, this, progress, false);
            OptimizeTable(cursor, index, suppressBackups, false);
            ReplyEmpty();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace korvel
