#include "engine/core/database/directory.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/database/file_names.h"
#include "engine/core/database/table_files.h"
#include "engine/core/database/table_swap.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"

namespace korvel {

namespace {

TDataDirectory::TSharedTableFactory& SharedTableFactory() {
    static TDataDirectory::TSharedTableFactory factory;
    return factory;
}

TDataEngine& Engine() {
    TDataEngine* engine = GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

int CompareTableNames(const std::string& a, const std::string& b) {
    return CompareTextNoCase(TrimBlanks(a), TrimBlanks(b));
}

// Position of the extension's dot in a name without path, or npos.
size_t ExtensionStart(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

std::string WithoutExtension(const std::string& name) {
    size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
    size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

void TDataDirectory::SetSharedTableFactory(TSharedTableFactory factory) { SharedTableFactory() = std::move(factory); }

void TDataDirectory::InstallSessionFactory() {
    TDataSession::SetDataDirectoryFactory(
        [](TDataSession* session, const std::string& name, const std::string& directory, bool inMemory) {
            return std::make_unique<TDataDirectory>(session, name, directory, inMemory);
        });
}

namespace {

// On a server a statement names another database by its configured name, which the session's
// path hook turns into the folder (a name the user may not use raises there), and "Memory" is
// the client session's own in-memory folder; anything else is a folder already. Answers the
// folder, or empty when the directory is not such a name.
std::string ServerDatabasePath(TDataSession* session, const std::string& name, const std::string& directory,
                               bool inMemory) {
    if (!session || !session->IsServer() || !name.empty() || directory.empty() ||
        directory.find_first_of("/\\:") != std::string::npos || (inMemory && CompareTextNoCase(directory, "Memory") != 0))
        return {};
    std::string path;
    session->DoGetPath(directory, path);
    return path.empty() ? path : NormaliseFolder(path, !inMemory);
}

std::string ResolvedName(TDataSession* session, const std::string& name, const std::string& directory, bool inMemory) {
    return ServerDatabasePath(session, name, directory, inMemory).empty() ? name : directory;
}

// A folder on disk always ends with its delimiter, however the caller wrote it, so that table
// and lock file names joined to it land inside it ("/x/other" + "t.dat" is "/x/other/t.dat").
std::string ResolvedDirectory(TDataSession* session, const std::string& name, const std::string& directory,
                              bool inMemory) {
    std::string path = ServerDatabasePath(session, name, directory, inMemory);
    if (!path.empty()) return path;
    if (inMemory || TrimBlanks(directory).empty()) return directory;
    return NormaliseFolder(directory, true);
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession* session, const std::string& name, const std::string& directory,
                               bool inMemory)
    : TSessionDataDirectory(session, ResolvedName(session, name, directory, inMemory).substr(0, kMaxNameLength),
                            ResolvedDirectory(session, name, directory, inMemory), inMemory) {
    if (!IsRemote()) {
        // A server's session says whether its client may reach the folder at all, before the lock
        // file is opened (or created) in it.
        if (TDataSession* session = DataSession()) session->DoCheckFolder(Directory(), InMemory());
        // What a server serves of the folder is the folder's own files: from now on every file of
        // its tables is opened, created, renamed and deleted beneath it, following no link.
        if (const std::string folder = ClientFileFolder(); !folder.empty())
            FServedFolder = std::make_unique<TServedFolder>(GetFileRegistry(), folder);
        try {
            RemoveDeadWorkTables();
        } catch (...) {
            // Best effort: a work table still held, or not deletable now, goes at a later open.
        }
        FLocks = std::make_unique<TDataDirectoryLocks>(this);
        FLocks->Open();
        FReadOnly = FLocks->ReadOnly();
        // Tables left half-written by a writer that died are mended before anyone here reads them
        // (a failure leaves that to the first lock taken).
        try {
            FLocks->RecoverJournal(true);
        } catch (...) {
            // Left to the first lock taken, which replays the journal again and reports a failure.
        }
    }
}

TDataDirectory::~TDataDirectory() {
    try {
        Reset(false);
    } catch (...) {
        // A destructor must not throw: what cannot be reset goes with the object.
    }
    FFreeing = true;
    while (!FQueryStatementList.empty()) {
        delete FQueryStatementList.back();
        FQueryStatementList.pop_back();
    }
    while (!FDataCursorList.empty()) {
        delete FDataCursorList.back();
        FDataCursorList.pop_back();
    }
    while (!FDataTableList.empty()) FDataTableList.pop_back();
    // After the statements, whose result tables lived in it.
    FResultDirectory.reset();
    FLocks.reset();
    FRemoteDatabase.reset();  // after the cursors and statements made on it
    // The empty journal kept open for the folder's next commit goes with the database.
    if (!FInMemory) TWriteJournal::LetGoKept(FDirectory);
}


bool TDataDirectory::IsRemote() const { return FDataSession && FDataSession->IsRemote(); }

uint16_t TDataDirectory::ProgressPercent() const { return FDataSession ? FDataSession->ProgressPercent() : 5; }

std::string TDataDirectory::ProperDataDirectoryName() const {
    if (IsRemote() || (FDataSession && FDataSession->IsServer())) return FName;
    std::string dir = TrimBlanks(FDirectory);
    if (!dir.empty() && IsPathDelimiter(dir.back())) dir.pop_back();
    return dir;
}

void TDataDirectory::RaiseTableError(uint16_t code, const std::string& tableName) const {
    TErrorContext context;
    context.TableName = tableName;
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

void TDataDirectory::Reset(bool resetCursors) {
    SetResetting(true);
    struct Clear {
        TDataDirectory* d;
        ~Clear() { d->SetResetting(false); }
    } clear{this};
    FCallbackDatabaseObject.reset();
    // A transaction left running would keep its changes cached and its lock-file regions held.
    if (!IsRemote()) RollbackTransaction(false);
    for (IDirectoryStatement* s : FQueryStatementList) s->Reset();
    if (resetCursors) {
        for (IDirectoryCursor* c : FDataCursorList) c->Reset();
        for (auto& t : FDataTableList) t->Reset();
    }
}

void TDataDirectory::CheckCallbacks(void* newClientData) {
    if (FSteppedProgressCallback) FSteppedProgressClientData = newClientData;
    for (IDirectoryCursor* c : FDataCursorList) c->CheckCallbacks(newClientData);
    for (IDirectoryStatement* s : FQueryStatementList) s->CheckCallbacks(newClientData);
}

void TDataDirectory::RemoveDataCursor(IDirectoryCursor* cursor) {
    if (FFreeing) return;
    auto it = std::find(FDataCursorList.begin(), FDataCursorList.end(), cursor);
    if (it != FDataCursorList.end()) FDataCursorList.erase(it);
}

void TDataDirectory::RemoveQueryStatement(IDirectoryStatement* statement) {
    if (FFreeing) return;
    auto it = std::find(FQueryStatementList.begin(), FQueryStatementList.end(), statement);
    if (it != FQueryStatementList.end()) FQueryStatementList.erase(it);
}

void TDataDirectory::LetIdleStatementsGoOf(const std::string& tableName) {
    // A statement letting go may not touch the list, but a copy costs nothing here.
    const std::vector<IDirectoryStatement*> statements = FQueryStatementList;
    for (IDirectoryStatement* s : statements) s->LetGoOfTable(tableName);
}

IDirectoryCursor* TDataDirectory::FindCursorByRemoteID(int32_t id) const {
    for (IDirectoryCursor* c : FDataCursorList)
        if (c->RemoteID() == id) return c;
    return nullptr;
}

void TDataDirectory::ListTableNames(std::vector<std::string>& tableNameList, bool) {
    tableNameList.clear();
    if (IsRemote()) {
        RemoteListTableNames(tableNameList);
        return;
    }
    ListDataFileTableNames(FDirectory, FInMemory, tableNameList);
    std::erase_if(tableNameList, [](const std::string& name) { return IsWorkTableName(name); });
}

// Only the "_work" prefix marks a work table (an alteration's new table carries it too): a name of
// digits alone could be one a user gave a table (a year, a month), and those are never hidden or
// removed.
bool IsWorkTableName(const std::string& name) {
    return name.size() >= 5 && CompareTextNoCase(name.substr(0, 5), "_work") == 0;
}

namespace {

// A file of digits alone and no bytes: what a result kept in memory had on disk when results were
// named by digits alone (builds before the work tables' prefix).
bool IsEmptyResultFile(const std::string& fileName, const std::string& path) {
    const std::string name = WithoutExtension(fileName);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size == 0;
}

}  // namespace

void TDataDirectory::RemoveDeadWorkTables() {
    if (FInMemory) return;
    TDataEngine& engine = Engine();
    // While this open holds the lock file exclusively no one else can open the database, so no
    // maintenance of another opener can be under way.
    TEngineFile lock;
    lock.SetFileName(FDirectory + engine.LockFileName());
    lock.SetHidden(true);
    lock.SetExclusive(true);
    if (lock.Exists()) {
        try {
            lock.OpenFile();
        } catch (const EEngineError&) {
            return;  // another opener
        }
        if (lock.ReadOnly()) {
            lock.CloseFile();
            return;
        }
    }
    // A swap record left by a process that died may name a work table's or a staged file as the
    // new file of a table: it is settled first (the files a settled swap leaves are leftovers
    // too), and while it cannot be, they stay.
    if (platform::ExactFileSize(TTableSwap::RecordFileName(FDirectory)) >= 0) {
        bool settled = false;
        try {
            settled = TTableSwap::DeadSwapLeft(FDirectory) && TTableSwap::RecoverLeftSwap(FDirectory);
        } catch (const EEngineError&) {
        }
        if (!settled) {
            if (lock.IsOpen()) lock.CloseFile();
            return;
        }
    }
    const std::string extensions[] = {engine.DataExtension(),       engine.IndexExtension(),
                                      engine.BlobExtension(),       engine.DataTempExtension(),
                                      engine.IndexTempExtension(),  engine.BlobTempExtension(),
                                      engine.DataBackupExtension(), engine.IndexBackupExtension(),
                                      engine.BlobBackupExtension()};
    auto isTableExtension = [&](const std::string& extension) {
        return std::any_of(std::begin(extensions), std::end(extensions), [&](const std::string& e) {
            return !e.empty() && CompareTextNoCase(e, extension) == 0;
        });
    };
    auto stagedTableFile = [&](const std::string& name) {
        const std::string suffix = kCreatedSuffix;
        return CompareTextNoCase(ExtensionOf(name), suffix) == 0 &&
               isTableExtension(ExtensionOf(WithoutExtension(name)));
    };
    std::vector<std::string> names;
    GetFileRegistry().GetFileNames(false, FDirectory + "*", false, true, names);
    for (const std::string& name : names) {
        const std::string extension = ExtensionOf(name);
        const bool tableFile = isTableExtension(extension);
        // Repair copies of a work table's data file carry a number after its name. The staged
        // files of a table being created or restored (a table file's name with ".new") are left
        // by a process that died while making them, whatever the table. A result held in memory
        // leaves only its empty files (holding its name, of digits alone) when its process dies; a
        // table of that name that holds anything is never touched.
        const bool dead = tableFile && (IsWorkTableName(WithoutExtension(name)) || IsEmptyResultFile(name, FDirectory + name));
        if (!dead && !stagedTableFile(name)) continue;
        try {
            TEngineFile f;
            f.SetFileName(FDirectory + name);
            f.DeleteFile();  // refused while anyone holds the file
        } catch (const EEngineError&) {
            // Held by another process: the file goes at a later open.
        }
    }
    if (lock.IsOpen()) lock.CloseFile();
}

TSwapOutcome TDataDirectory::TakeInterruptedRestore() {
    if (FInMemory || IsRemote()) return TSwapOutcome::None;
    const std::string name = TTableSwap::NoteFileName(FDirectory, kRestoreLabel);
    // Absent, held by a restore under way, or waiting for its swap to be settled.
    if (platform::ExactFileSize(name) < 0 || platform::FileInUse(name) || TTableSwap::DeadSwapLeft(FDirectory))
        return TSwapOutcome::None;
    platform::File note;
    if (!OpenFolderFile(note, name, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive))
        return TSwapOutcome::None;
    char text[16] = {};
    const int64_t got = note.ReadAt(0, text, sizeof text - 1);
    // Anything but a finished swap ("started": the process died before its swap began) left the
    // tables as they were.
    const bool finished = got > 0 && std::string(text, static_cast<size_t>(got)) ==
                                         TTableSwap::NoteText(TSwapOutcome::Finished);
    note.RemoveHeldName();
    note.Close();
    return finished ? TSwapOutcome::Finished : TSwapOutcome::Undone;
}

void TDataDirectory::CheckNotReadOnly(const std::string& tableName) const {
    if (FReadOnly) RaiseTableError(KORVEL_OSEACCES, tableName);
}

std::unique_ptr<ISharedTable> TDataDirectory::NewSharedTable() {
    if (!SharedTableFactory()) throw std::logic_error("no shared-table class is installed");
    std::unique_ptr<ISharedTable> table = SharedTableFactory()(*this);
    if (!table) throw std::logic_error("the shared-table factory made no table");
    return table;
}

bool TDataDirectory::FindDataTable(const std::string& tableName, size_t& position) const {
    size_t lo = 0, hi = FDataTableList.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = CompareTableNames(FDataTableList[mid]->TableName(), tableName);
        if (c == 0) {
            position = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    position = lo;
    return false;
}

void TDataDirectory::RemoveDataTable(ISharedTable* table) {
    FTransactionDataTableList.erase(
        std::remove(FTransactionDataTableList.begin(), FTransactionDataTableList.end(), table),
        FTransactionDataTableList.end());
    for (auto it = FDataTableList.begin(); it != FDataTableList.end(); ++it) {
        if (it->get() == table) {
            FDataTableList.erase(it);
            return;
        }
    }
}

ISharedTable* TDataDirectory::CreateDataTable(const std::string& newTableName, bool isTemporary,
                                              const std::function<void(ISharedTable&)>& createTable) {
    CheckNotReadOnly(newTableName);
    size_t position = 0;
    if (FindDataTable(newTableName, position)) {
        ISharedTable* table = FDataTableList[position].get();
        if (table->UseCount() > 0 || table->InTransaction()) RaiseTableError(KORVEL_OSEACCES, newTableName);
        table->SetExclusive(true);
        table->SetTemporary(isTemporary);
        createTable(*table);
        return table;
    }
    std::unique_ptr<ISharedTable> table = NewSharedTable();
    table->SetTableName(newTableName);
    table->SetExclusive(true);
    table->SetTemporary(isTemporary);
    createTable(*table);  // on failure the new object goes and the list stays as it was
    ISharedTable* result = table.get();
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(position), std::move(table));
    return result;
}

std::string TDataDirectory::ClientFileFolder() const {
    TDataSession* session = DataSession();
    if (InMemory() || !session || !session->ConfinedToFolders()) return std::string();
    return Directory();
}

ISharedTable* TDataDirectory::OpenDataTable(const std::string& existingTableName,
                                            const std::string& existingErrorTableName, bool isExclusive,
                                            bool isTemporary, bool isResultSet, bool isSourceTable, bool isSystemOpen,
                                            bool doHeaderChecks) {
    const bool clientUse = CountsAsClientUse(isResultSet, isSourceTable);
    const bool joinTransaction = FInTransaction && !FRestrictedTransaction && !isResultSet;
    size_t position = 0;
    if (FindDataTable(existingTableName, position)) {
        ISharedTable* table = FDataTableList[position].get();
        if (isSystemOpen) return table;
        if (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen) {
            if ((table->Exclusive() || isExclusive) && (table->UseCount() > 0 || !table->InTransaction()))
                RaiseTableError(KORVEL_OSEACCES, existingTableName);
            table->OpenTable(false, doHeaderChecks);
            if (clientUse) table->IncClientUseCount();
            return table;
        }
        table->SetExclusive(isExclusive);
        table->SetTemporary(isTemporary);
        table->OpenTable(false, doHeaderChecks);
        if (clientUse) table->IncClientUseCount();
        if (joinTransaction) table->StartTransaction();
        return table;
    }
    std::unique_ptr<ISharedTable> table = NewSharedTable();
    table->SetTableName(existingTableName);
    table->SetErrorTableName(existingErrorTableName);
    table->SetExclusive(isExclusive);
    table->SetTemporary(isTemporary);
    table->SetReadOnly(FReadOnly);
    table->OpenTable(isSystemOpen, doHeaderChecks);
    if (!isSystemOpen && clientUse) table->IncClientUseCount();
    if (joinTransaction) table->StartTransaction();
    ISharedTable* result = table.get();
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(position), std::move(table));
    return result;
}

void TDataDirectory::CloseDataTable(ISharedTable* existingDataTable, bool freeIfTemporary, bool isResultSet,
                                    bool isSourceTable, bool isSystemOpen) {
    bool registered = false;
    for (const auto& t : FDataTableList) registered = registered || t.get() == existingDataTable;
    // An object not in the list may already be gone: it is not looked at.
    if (!registered) RaiseTableError(KORVEL_OSENOENT, std::string());
    ISharedTable* table = existingDataTable;
    if (isSystemOpen) {
        table->CloseTable(freeIfTemporary, true);
        if (table->UseCount() == 0 && !table->InTransaction()) RemoveDataTable(table);
        return;
    }
    // Each open is closed once: a close of a table no one has open is a fault of its caller.
    assert(table->UseCount() > 0);
    if (table->UseCount() > 0) table->CloseTable(freeIfTemporary, false);
    if (table->UseCount() == 0 && !table->InTransaction() && (!FKeepTablesOpen || table->Exclusive()))
        RemoveDataTable(table);
    else if (CountsAsClientUse(isResultSet, isSourceTable))
        table->DecClientUseCount();
}

void TDataDirectory::RenameOrDelete(const std::string& existingTableName,
                                    const std::function<void(ISharedTable&)>& action, bool removeAfter) {
    CheckNotReadOnly(existingTableName);
    size_t position = 0;
    if (!FindDataTable(existingTableName, position)) {
        std::unique_ptr<ISharedTable> table = NewSharedTable();
        table->SetTableName(existingTableName);
        action(*table);
        return;
    }
    ISharedTable* table = FDataTableList[position].get();
    if (table->UseCount() > 0) RaiseTableError(KORVEL_OSEACCES, existingTableName);
    if (FKeepTablesOpen) {
        // The kept files must be closed before they can be renamed or deleted.
        FKeepTablesOpen = false;
        struct Restore {
            TDataDirectory* d;
            ~Restore() { d->FKeepTablesOpen = true; }
        } restore{this};
        // No one has it open (checked above): a close with no use to count off.
        table->CloseTable(true, true);
    }
    action(*table);
    if (removeAfter) RemoveDataTable(table);
}

void TDataDirectory::RenameDataTable(const std::string& existingTableName, TDataDirectory* newDataDirectory,
                                     const std::string& newTableName, bool backupExtensions) {
    size_t position = 0;
    const bool shared = FindDataTable(existingTableName, position);
    RenameOrDelete(
        existingTableName,
        [&](ISharedTable& t) { t.RenameTable(newDataDirectory, newTableName, backupExtensions); }, false);
    if (!shared) return;
    // The object keeps its place in this database's list under its new name.
    std::unique_ptr<ISharedTable> moved = std::move(FDataTableList[position]);
    FDataTableList.erase(FDataTableList.begin() + static_cast<ptrdiff_t>(position));
    moved->SetTableName(newTableName);
    FindDataTable(newTableName, position);
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(position), std::move(moved));
}

void TDataDirectory::DeleteDataTable(const std::string& existingTableName) {
    RenameOrDelete(existingTableName, [](ISharedTable& t) { t.DeleteTable(); }, true);
}

bool TDataDirectory::DataTableExists(const std::string& searchTableName, bool openOnly, bool isTemporary) {
    if (IsRemote()) return RemoteTableExists(TrimBlanks(searchTableName));
    std::string fileName = FileNamePart(TrimBlanks(searchTableName));
    TDataEngine& engine = Engine();
    // Only the data extension names the table's file; any other extension is part of the name.
    const std::string dataExtension = isTemporary ? engine.DataTempExtension() : engine.DataExtension();
    std::string name = CompareTextNoCase(ExtensionOf(fileName), dataExtension) == 0 ? WithoutExtension(fileName)
                                                                                   : fileName;
    name = name.substr(0, kMaxNameLength);
    size_t position = 0;
    if (FindDataTable(name, position)) return true;
    if (openOnly) return false;
    std::string dataFile =
        WithoutExtension(fileName) + (isTemporary ? engine.DataTempExtension() : engine.DataExtension());
    return GetFileRegistry().FileExists(FDirectory + dataFile, FInMemory, false);
}


TDataDirectory* TDataDirectory::ResultDirectory(const std::string& folder) {
    if (!FResultDirectory) {
        FResultDirectory = std::make_unique<TDataDirectory>(DataSession(), "", folder, false);
        FResultFolder = folder;
    }
    return FResultFolder == folder ? FResultDirectory.get() : nullptr;
}

// The work tables' prefix, the thread's digits, a "t" (which keeps these apart from the maintenance
// work tables' "_work<digits>_<n>") and a counter. The counter goes on from the name given last, so
// that the tables still in use under earlier names are not probed again and again.
std::string TDataDirectory::GetTempDataTableName() {
    std::string digits = std::to_string(std::abs(static_cast<int64_t>(CurrentThreadID())));
    if (digits.size() > 5) digits.resize(5);
    const std::string prefix = "_work" + digits + "t";
    const std::string extension = Engine().DataExtension();
    for (uint32_t i = 0; i <= 0xFFFF; ++i) {
        const uint32_t n = (FNextTableNumber + i) & 0xFFFF;
        std::string candidate = prefix + std::to_string(n) + extension;
        if (DataTableExists(candidate, false, true)) continue;
        FNextTableNumber = (n + 1) & 0xFFFF;
        return candidate;
    }
    RaiseTableError(KORVEL_OSEACCES, prefix);
}

void TDataDirectory::DoLog(const std::string& text) {
    if (FLogCallback) FLogCallback(FLogClientData, text);
}

void TDataDirectory::DoCopyProgress(const std::string& fileName, uint16_t percentDone) {
    if (!FSteppedProgressCallback) return;
    if (IsRemote()) {
        FSteppedProgressCallback(FSteppedProgressClientData, fileName, percentDone);
        return;
    }
    TDataEngine& engine = Engine();
    std::string name = FileNamePart(fileName);
    std::string extension = ExtensionOf(name);
    std::string suffix;
    if (CompareTextNoCase(extension, engine.DataExtension()) == 0)
        suffix = " (data)";
    else if (CompareTextNoCase(extension, engine.IndexExtension()) == 0)
        suffix = " (indexes)";
    else if (CompareTextNoCase(extension, engine.BlobExtension()) == 0)
        suffix = " (BLOBs)";
    else
        return;
    FSteppedProgressCallback(FSteppedProgressClientData, WithoutExtension(name) + suffix, percentDone);
}

}  // namespace korvel
