// The main server's backup, restore and table maintenance requests, with the reports of the
// running operation (progress, stepped progress, log lines) sent to the client as callbacks.
// Backup files live in the database's own folder: the client names a file, never a path.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table_files.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/session.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/strings.h"
#include "engine/core/remote/client.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_thread.h"

namespace korvel {

namespace {


// A file name of the client (a backup, an import or an export), as a file of the database's
// folder (11308 for a path; KORVEL_OSEACCES for a link that leads out of the folder).
std::string DatabaseFilePath(const TDataDirectory& directory, const std::string& name) {
    // "sales.bak" passes, while "..", "sub/sales.bak" and "c:sales.bak" are refused. A database in
    // memory has no folder, so even a plain name is refused there with the same error.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        directory.InMemory())
        RaiseError(KORVEL_REMOTEINVREQUEST);
    // The name is appended without a separator, so Directory() has to end in one. The check comes
    // before the path is returned, so no caller gets to open a file that failed it.
    CheckStaysInFolder(directory.Directory() + name, directory.Directory());
    return directory.Directory() + name;
}

// The database's callbacks return nothing while the thread's return bool, so these two wrappers
// adapt the signature and drop the result, which is always true.
void DatabaseSteppedProgressReport(void* clientData, const std::string& step, uint16_t percent) {
    TServerThread::SteppedProgressReport(clientData, step, percent);
}
void DatabaseLogReport(void* clientData, const std::string& message) { TServerThread::LogReport(clientData, message); }

// The reports hooked on a database or a cursor for the length of one request.
struct TDatabaseReports {
    // Held by reference, so the directory has to outlive this object. The handlers ensure that by
    // looking the directory up before they declare the reports.
    TDataDirectory& Directory;
    // A report the client did not ask for is set to null rather than left alone, so a hook from
    // elsewhere is cleared for the request as well.
    TDatabaseReports(TDataDirectory& directory, void* thread, bool progress, bool log) : Directory(directory) {
        directory.SetSteppedProgressCallback(progress ? thread : nullptr,
                                             progress ? DatabaseSteppedProgressReport : nullptr);
        directory.SetLogCallback(log ? thread : nullptr, log ? DatabaseLogReport : nullptr);
    }
    // This runs on a raised error too, so the directory does not keep a pointer to this thread
    // after the request. It clears the hooks instead of restoring earlier ones, so do not nest two
    // of these on one directory.
    ~TDatabaseReports() {
        Directory.SetSteppedProgressCallback(nullptr, nullptr);
        Directory.SetLogCallback(nullptr, nullptr);
    }
};

// The same scheme for a cursor, with the plain progress and data-lost callbacks added. One
// progress flag switches both the plain and the stepped report, and the data-lost question stays
// off unless a handler asks for it.
struct TCursorReports {
    TDataCursor& Cursor;
    TCursorReports(TDataCursor& cursor, void* thread, bool progress, bool log, bool dataLost = false)
        : Cursor(cursor) {
        cursor.SetProgressCallback(progress ? thread : nullptr, progress ? TServerThread::ProgressReport : nullptr);
        cursor.SetSteppedProgressCallback(progress ? thread : nullptr,
                                          progress ? TServerThread::SteppedProgressReport : nullptr);
        cursor.SetLogCallback(log ? thread : nullptr, log ? TServerThread::LogReport : nullptr);
        cursor.SetDataLostCallback(dataLost ? thread : nullptr, dataLost ? TServerThread::DataLostCallback : nullptr);
    }
    ~TCursorReports() {
        Cursor.SetDataLostCallback(nullptr, nullptr);
        Cursor.SetProgressCallback(nullptr, nullptr);
        Cursor.SetSteppedProgressCallback(nullptr, nullptr);
        Cursor.SetLogCallback(nullptr, nullptr);
    }
};

}  // namespace

// The report is one-way: true is returned whatever became of the message. clientData must be the
// TServerThread pointer that TCursorReports registered.
bool TServerThread::ProgressReport(void* clientData, uint16_t percent) {
    static_cast<TServerThread*>(clientData)->SendReport(cbProgress, {}, percent);
    return true;
}

bool TServerThread::SteppedProgressReport(void* clientData, const std::string& step, uint16_t percent) {
    static_cast<TServerThread*>(clientData)->SendReport(cbStepProgress, step, percent);
    return true;
}

// The 0 is only a filler for the percent argument, which SendReport leaves out of log messages.
bool TServerThread::LogReport(void* clientData, const std::string& message) {
    static_cast<TServerThread*>(clientData)->SendReport(cbLog, message, 0);
    return true;
}

bool TServerThread::AbortProgressReport(void* clientData, uint16_t percent, bool& abort) {
    auto* thread = static_cast<TServerThread*>(clientData);
    // How far the statement is, for a stop to tell; the client is asked only when it wants to be.
    if (thread->FRunning) thread->FRunning->Percent.store(percent, std::memory_order_relaxed);
    // When the client has not asked for progress, abort keeps the value the caller gave it.
    if (thread->FAskProgress) thread->AskAbortProgress(percent, abort);
    return true;
}

// The type decides the layout: cbProgress carries the percentage only, cbStepProgress the text and
// then the percentage, cbLog the text only. No function to read an answer is passed, unlike in the
// Ask methods.
void TServerThread::SendReport(uint16_t type, const std::string& text, uint16_t percent) {
    // A client that is gone learns nothing; the operation goes on and its reply fails later.
    SendCallback(type, [&] {
        if (type == cbStepProgress || type == cbLog) PackString(text);
        if (type != cbLog) PackValue<uint16_t>(percent);
    });
}

void TServerThread::AskProcedureProgress(const std::string& status, uint16_t percent, bool& abort) {
    // Without an answer this stays true, so a procedure whose client cannot reply is told to
    // abort. AskAbortProgress differs: there the caller's own value is kept.
    bool answer = true;
    SendCallback(
        cbProcedureProgress,
        [&] {
            PackString(status);
            PackValue<uint16_t>(percent);
            PackValue<uint8_t>(abort ? 1 : 0);
        },
        [&] { answer = UnpackValue<uint8_t>() != 0; });
    abort = answer;
}

// Asks the client what to do about one cached change that failed, and hands its one-byte answer
// back in response. Both record buffers are sent with the same recordSize, so each must hold at
// least that many bytes.
void TServerThread::CacheErrorCallback(void* clientData, int32_t recordNumber, uint16_t recordSize,
                                       uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception* e,
                                       uint8_t operationType, bool retrying, uint8_t& response) {
    auto* thread = static_cast<TServerThread*>(clientData);
    // A client that cannot answer makes the load fail with the change's error.
    response = 0;
    // A thread that is being ended does not start a new exchange with its client; the response
    // stays 0, as for a client that does not answer.
    if (thread->Terminated()) return;
    uint8_t answer = 0;
    thread->SendCallback(
        cbCachedUpdateError,
        [&] {
            thread->Pack(recordBuffer, recordSize);
            thread->Pack(oldRecordBuffer, recordSize);
            thread->PackValue<int32_t>(recordNumber);
            thread->PackValue<uint8_t>(operationType);
            // This byte sits in the middle of the message. The exception that follows moves by one
            // byte according to the client's version, so both sides must apply the same version
            // test.
            if (thread->ClientVersion() >= kVersionCacheRetrying) thread->PackValue<uint8_t>(retrying ? 1 : 0);
            // PackException is given a reference, so this object stands in when the caller passes
            // no exception.
            const std::runtime_error unknown("Unknown error");
            thread->PackException(e ? *e : unknown);
            // The error's code, after the items of its layout: without it the client could only
            // tell the callback's own code.
            const auto* engineError = dynamic_cast<const EEngineError*>(e);
            thread->PackValue<uint16_t>(engineError ? engineError->ErrorCode : KORVEL_REMOTEUNKNOWN);
        },
        [&] { answer = thread->UnpackValue<uint8_t>(); });
    response = answer;
}

// The pointer is first taken as a TBaseThread and then tested. For another kind of thread the
// dynamic_cast gives null, nothing is sent and the answer is false. The question carries no items,
// and only a yes or no byte is read here, not a password.
bool TServerThread::PasswordCallback(void* clientData) {
    auto* thread = dynamic_cast<TServerThread*>(static_cast<TBaseThread*>(clientData));
    bool given = false;
    if (thread) thread->SendCallback(cbPassword, [] {}, [&] { given = thread->UnpackValue<uint8_t>() != 0; });
    return given;
}

// The current value of abort goes out with the percentage and is replaced only by an answer. If
// abort is false and no answer comes, it is still false afterwards.
void TServerThread::AskAbortProgress(uint16_t percent, bool& abort) {
    // A client that cannot answer has gone: the statement is stopped only while stopping undoes it
    // whole, as for every client that leaves (the statement's stop check decides, see
    // StopRequested), never half way because a report could not be sent.
    bool answer = abort;
    SendCallback(
        cbAbortProgress,
        [&] {
            PackValue<uint16_t>(percent);
            PackValue<uint8_t>(abort ? 1 : 0);
        },
        [&] { answer = UnpackValue<uint8_t>() != 0; });
    abort = answer;
}

bool TServerThread::DataLostCallback(void* clientData, uint8_t cause, const std::string& contextInfo,
                                     bool& doContinue, bool& stopAsking) {
    auto* thread = static_cast<TServerThread*>(clientData);
    // A client that cannot answer loses nothing: the operation stops.
    bool answerContinue = false, answerStop = stopAsking;
    thread->SendCallback(
        cbDataLost,
        [&] {
            thread->PackValue<uint8_t>(cause);
            thread->PackString(contextInfo);
            thread->PackValue<uint8_t>(doContinue ? 1 : 0);
            thread->PackValue<uint8_t>(stopAsking ? 1 : 0);
        },
        [&] {
            // The answer holds the continue byte first and the stop byte second. The first is kept
            // aside until the second has been read, so if that read raises an error,
            // answerContinue is still false.
            const bool c = thread->UnpackValue<uint8_t>() != 0;
            answerStop = thread->UnpackValue<uint8_t>() != 0;
            answerContinue = c;
        });
    doContinue = answerContinue;
    stopAsking = answerStop;
    return true;
}

// Common start of the repair, upgrade and optimize handlers: it checks the maintenance right
// before decoding, fills the caller's request and prepares the session's cursor. The caller
// declares the request first because it needs the options after this returns.
TDataCursor& TServerThread::TableCursor(TServerSession& session, uint16_t code, TTableMaintenanceRequest& request) {
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drMaintain), session.UserName());
    request.DecodeFrom(RequestMessage(), code);
    // Client callbacks read their answers with the same unpack functions that handlers use on
    // requests. Everything needed from the request must therefore be decoded before the operation
    // can send a report.
    RequestDecoded();
    cursor.SetTableName(CheckedTableName(request.TableName));
    // Exclusive and writable are set here for all three operations, even for a repair request that
    // only verifies.
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    return cursor;
}

void TServerThread::OnBackup(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    const std::string& user = session.UserName();
    // The database's handle is the first item of the message and is unpacked before the rest is
    // decoded. That lets the right be checked against the actual database, and a refused user's
    // request is decoded no further.
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    CheckRight(directory, RightMask(drBackup), user);
    TBackupRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    const std::string path = DatabaseFilePath(directory, request.BackupName);
    TDatabaseReports reports(directory, this, request.Progress, request.Log);
    // A false result is not raised as an error; it goes to the client as 0 in an otherwise normal
    // reply.
    const bool done = directory.Backup(path, request.Description, request.Compression, request.Tables, false, false);
    ReplyValue<uint8_t>(done ? 1 : 0);
}

void TServerThread::OnBackupInfo(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    const std::string& user = session.UserName();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    // Reading what a backup holds requires the restore right, not the backup right.
    CheckRight(directory, RightMask(drRestore), user);
    TNameRequest request;
    request.DecodeFrom(RequestMessage());
    TBackupInfoReply reply;
    // The call fills the description, date and tables directly in the reply, and its result
    // becomes Done. The reply is sent even when Done is false, so the client has to look at that
    // first.
    reply.Done = directory.BackupInfo(DatabaseFilePath(directory, request.Name), reply.Description, reply.DateTime,
                                      reply.Tables);
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

void TServerThread::OnRestore(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    const std::string& user = session.UserName();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    CheckRight(directory, RightMask(drRestore), user);
    TRestoreRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    const std::string path = DatabaseFilePath(directory, request.BackupName);
    // The reports are hooked only after the right and the file name have passed, so a refused
    // restore never touches the database's callbacks.
    TDatabaseReports reports(directory, this, request.Progress, request.Log);
    ReplyValue<uint8_t>(directory.Restore(path, request.Tables, false, false) ? 1 : 0);
}

// The three flags of the request become the repair options, and the outcome is returned as one
// byte, 1 or 0. An error raised on the way skips that reply, and the hooks are still removed.
void TServerThread::OnRepairTable(uint16_t code, TServerSession& session) {
    TTableMaintenanceRequest request;
    TDataCursor& cursor = TableCursor(session, code, request);
    TRepairOptions options;
    options.VerifyOnly = request.VerifyOnly;
    options.FixBlobSignatures = request.FixBlobSignatures;
    options.ForceIndexRebuild = request.ForceIndexRebuild;
    TCursorReports reports(cursor, this, request.Progress, request.Log);
    ReplyValue<uint8_t>(RepairTable(cursor, options) ? 1 : 0);
}

void TServerThread::OnUpgradeTable(uint16_t code, TServerSession& session) {
    TTableMaintenanceRequest request;
    TDataCursor& cursor = TableCursor(session, code, request);
    TCursorReports reports(cursor, this, request.Progress, request.Log);
    // There is no result to pass on: the empty reply is reached only if the upgrade returns
    // without raising an error.
    UpgradeTable(cursor, false, false);
    ReplyEmpty();
}

void TServerThread::OnOptimizeTable(uint16_t code, TServerSession& session) {
    TTableMaintenanceRequest request;
    TDataCursor& cursor = TableCursor(session, code, request);
    // The log flag is fixed at false, so an optimize request sends progress at most.
    TCursorReports reports(cursor, this, request.Progress, false);
    OptimizeTable(cursor, request.IndexName, request.SuppressBackups, false);
    ReplyEmpty();
}

// Unlike the maintenance handlers this works on the cursor as it stands, without changing its
// table name or its exclusive and read-only settings. The client's position is verified before the
// index is added, and the cursor's new state is the reply.
void TServerThread::OnAddIndex(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drCreate), user);
    VerifyClientPosition(cursor);
    TAddIndexRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    RequestDecoded();
    const TIndexDefinition& definition = request.Definition;
    // Of the cursor handlers, only this one and OnAlterTable can switch on the data-lost question,
    // and only when the request asks for it.
    TCursorReports reports(cursor, this, request.Progress, false, request.DataLost);
    if (code == REQUEST_ADDPRIMARYINDEX)
        cursor.AddPrimaryIndex(definition, false, false, false);
    else
        cursor.AddSecondaryIndex(definition, false, false, false);
    ReplyCursorInfo(cursor);
}

void TServerThread::OnDeleteIndexes(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drDrop), user);
    VerifyClientPosition(cursor);
    // Only the request for a single index carries a name. Nothing is unpacked for the other code,
    // whose message has no such item.
    if (code == REQUEST_DELETEINDEX) {
        std::string name;
        UnpackString(name);
        cursor.DeleteIndex(name);
    } else {
        cursor.DeleteAllIndexes();
    }
    ReplyCursorInfo(cursor);
}

void TServerThread::OnSaveToStream(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    VerifyClientPosition(cursor);
    TStreamRequest request;
    request.DecodeFrom(RequestMessage(), code, ClientVersion());
    RequestDecoded();
    TCursorReports reports(cursor, this, request.Progress, false);
    // The whole stream is built in memory before its size is known, so a table that turns out too
    // large has already cost that work and space when it is refused.
    const std::vector<uint8_t> stream = SaveToStream(cursor, request.Mode);
    // The reply must fit a message.
    if (stream.size() > static_cast<size_t>(FHost.MaxMessageSize()) - 1024) RaiseError(KORVEL_REMOTEINVREQUEST);
    // Packed beside the stream once the session has room for a second copy of it.
    ReplyLarge(session, static_cast<int64_t>(stream.size()) + 1024, [&] {
        // The length goes ahead of the bytes so that the client knows where the stream ends and
        // the cursor's state begins.
        PackValue<int32_t>(static_cast<int32_t>(stream.size()));
        Pack(stream.data(), static_cast<int32_t>(stream.size()));
        PackCursorInfo(cursor);
    });
}

void TServerThread::OnLoadFromStream(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drInsert), user);
    VerifyClientPosition(cursor);
    TStreamRequest request;
    request.DecodeFrom(RequestMessage(), code, ClientVersion());
    RequestDecoded();
    TCursorReports reports(cursor, this, request.Progress, false);
    // The changes of a cached-updates stream that fail are asked about at the client.
    struct TCacheErrors {
        TDataCursor& Cursor;
        TCacheErrors(TDataCursor& cursor, TServerThread* thread, bool send) : Cursor(cursor) {
            cursor.SetCacheErrorCallback(send ? thread : nullptr, send ? TServerThread::CacheErrorCallback : nullptr);
        }
        ~TCacheErrors() { Cursor.SetCacheErrorCallback(nullptr, nullptr); }
    } errors(cursor, this, request.Mode == kStreamChanges && request.SendErrors);
    // The load reads the bytes in place from the request, so the request must stay alive and
    // unchanged until this returns.
    LoadFromStream(cursor, request.Stream.data(), request.Stream.size(), request.Mode);
    ReplyCursorInfo(cursor);
}

void TServerThread::OnImportOrExportTable(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    // Only the import adds records, so only it asks for the insert right.
    if (code == REQUEST_IMPORTTABLE) CheckRight(cursor.DataDirectory(), RightMask(drInsert), user);
    VerifyClientPosition(cursor);
    TDelimitedTextRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    const TDelimitedTextFormat& format = request.Format;
    // An empty entry keeps the place of a skipped column. Field numbers 2, 0, 1 give field 2, a
    // gap and field 1: the import ignores the second column of the text, while the export writes
    // just fields 2 and 1.
    std::vector<std::optional<TFieldDefinition>> columns;
    for (const TFieldDefinition& d : request.Columns) {
        // A column names a field of the cursor by number; 0 skips it (import only).
        if (d.FieldNum == 0)
            columns.emplace_back();
        else if (!cursor.GetFieldDefinitionByNumber(static_cast<int16_t>(d.FieldNum)))
            RaiseError(KORVEL_REMOTEINVREQUEST);
        else
            columns.emplace_back(*cursor.GetFieldDefinitionByNumber(static_cast<int16_t>(d.FieldNum)));
    }
    const bool progress = request.Progress;
    const std::string path = DatabaseFilePath(cursor.DataDirectory(), request.FileName);
    TCursorReports reports(cursor, this, progress, false);
    if (code == REQUEST_IMPORTTABLE) {
        ImportTable(cursor, path, columns, format);
    } else {
        // The export takes plain definitions without gaps, so the empty entries are dropped and
        // the remaining columns keep their order.
        std::vector<TFieldDefinition> written;
        for (const auto& column : columns)
            if (column) written.push_back(*column);
        ExportTable(cursor, path, written, format);
    }
    ReplyCursorInfo(cursor);
}

// Translates the decoded request into the engine's parameters, then runs the change on the
// session's cursor. The strings and the field list are moved out of the request, so those members
// must not be read again further down.
void TServerThread::OnAlterTable(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drAlter), user);
    TAlterTableRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    TAlterTableParams params;
    TTableSettings& s = request.Settings;
    params.LocaleID = s.LocaleID;
    params.UserMajorVersion = s.UserMajorVersion;
    params.UserMinorVersion = s.UserMinorVersion;
    params.Encrypted = s.Encrypted;
    params.Password = std::move(s.Password);
    params.Description = std::move(s.Description);
    params.IndexPageSize = s.IndexPageSize;
    params.BlobBlockSize = s.BlobBlockSize;
    params.LastAutoIncID = s.LastAutoIncID;
    params.TextIndexStopWords = std::move(s.TextIndex.StopWords);
    // The character sets arrive as strings and are converted here; OnTextIndexParams does the
    // reverse when it sends them to a client.
    params.TextIndexSpaceChars = StringToCharSet(s.TextIndex.SpaceChars);
    params.TextIndexIncludeChars = StringToCharSet(s.TextIndex.IncludeChars);
    params.SuppressBackups = request.SuppressBackups;
    params.Fields = std::move(request.Definitions.Fields);
    // Only Fields has been moved out of the definitions at this point, so the index count and the
    // indexes are still intact.
    params.NumberOfIndexes = request.Definitions.IndexCount;
    params.Indexes = request.Definitions.Indexes;
    const bool progress = request.Progress;
    const bool dataLost = request.DataLost;
    // The name is checked before the cursor is changed. If the check raises an error, the cursor
    // keeps its earlier table name and settings.
    cursor.SetTableName(CheckedTableName(std::move(request.TableName)));
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    TCursorReports reports(cursor, this, progress, false, dataLost);
    // The parameters are given up to this call. Failure comes back as a raised error, so the empty
    // reply below stands for success.
    AlterTableOrRaise(cursor, std::move(params));
    ReplyEmpty();
}

void TServerThread::OnCopyTable(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    TCopyTableRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    RequestDecoded();
    const std::string table = CheckedTableName(std::move(request.TableName));
    // A table copy names configured databases only.
    const std::string target = CopyTarget(session, cursor.DataDirectory(), request.DatabaseName);
    TCursorReports reports(cursor, this, request.Progress, false);
    CopyTable(cursor, target, table, request.CopyIndexes, false, request.CopyData);
    ReplyCursorInfo(cursor);
}

void TServerThread::OnTextIndexParams(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    // This has to come before the getters below, which read the stop words and character sets from
    // the cursor.
    cursor.GetTextIndexParams();
    const TLocaleStringList& words = cursor.TextStopWords();
    TTextIndexItems reply;
    // The list is created even if there are no stop words, so the reply then carries an empty list
    // rather than none at all.
    reply.StopWords.emplace();
    for (int32_t i = 0; i < static_cast<int32_t>(words.Count()); ++i) reply.StopWords->push_back(words[i]);
    reply.SpaceChars = CharSetToString(cursor.TextSpaceChars());
    reply.IncludeChars = CharSetToString(cursor.TextIncludeChars());
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

// Handlers entered under two codes, such as those for adding or deleting indexes, choose the
// operation by the code they receive. A new code sent to one of them needs its own test there, or
// it falls into the else branch.
std::span<const TServerThread::TRoute> TServerThread::MaintenanceRoutes() {
    static const TRoute routes[] = {
        {REQUEST_BACKUP, &TServerThread::OnBackup},
        {REQUEST_BACKUPINFO, &TServerThread::OnBackupInfo},
        {REQUEST_RESTORE, &TServerThread::OnRestore},
        {REQUEST_REPAIRTABLE, &TServerThread::OnRepairTable},
        {REQUEST_UPGRADETABLE, &TServerThread::OnUpgradeTable},
        {REQUEST_OPTIMIZETABLE, &TServerThread::OnOptimizeTable},
        {REQUEST_ADDPRIMARYINDEX, &TServerThread::OnAddIndex},
        {REQUEST_ADDSECONDARYINDEX, &TServerThread::OnAddIndex},
        {REQUEST_DELETEINDEX, &TServerThread::OnDeleteIndexes},
        {REQUEST_DELETEALLINDEXES, &TServerThread::OnDeleteIndexes},
        {REQUEST_SAVETOSTREAM, &TServerThread::OnSaveToStream},
        {REQUEST_LOADFROMSTREAM, &TServerThread::OnLoadFromStream},
        {REQUEST_IMPORTTABLE, &TServerThread::OnImportOrExportTable},
        {REQUEST_EXPORTTABLE, &TServerThread::OnImportOrExportTable},
        {REQUEST_ALTERTABLE, &TServerThread::OnAlterTable},
        {REQUEST_COPYTABLE, &TServerThread::OnCopyTable},
        {REQUEST_TEXTINDEXPARAMS, &TServerThread::OnTextIndexParams},
    };
    return routes;
}

}  // namespace korvel
