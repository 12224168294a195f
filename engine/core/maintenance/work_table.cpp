/*
 * Builds a replacement for a table under a spare name in the same directory and then either swaps
 * it in or deletes it. The constructor picks the name, and the work files are filled by copying
 * the table's own files or through a work cursor that is made on first use. A commit closes that
 * cursor before it hands the file names to the swap, and a discard closes it before it deletes the
 * files. FDone records that one of the two has happened, so the destructor discards only work that
 * was left undecided.
 */
#include "engine/core/maintenance/work_table.h"

#include <stdexcept>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/file_names.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/write_journal.h"
#include "platform/os/os_error.h"

namespace korvel {

// Call this only from inside a catch block: the bare throw needs an exception in flight, and
// without one the program terminates. An error that names a work, journal or swap file is raised
// again with the same code under the caller's table name; others pass on with their own type and
// context.
void RaiseNamingTable(const EEngineError& e, const std::string& tableName) {
    const std::string& named = e.Context.TableName;
    const std::string file = FileNamePart(named);
    // The size test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the tail.
    auto endsWith = [&file](const std::string& tail) {
        return file.size() >= tail.size() && CompareTextNoCase(file.substr(file.size() - tail.size()), tail) == 0;
    };
    // The journal is synced by the swap before the new files go in: its failure is the table's too.
    const bool madeOnTheWay = IsWorkTableName(file) || file == TTableSwap::RecordFileName("") ||
                              CompareTextNoCase(file, FileNamePart(TWriteJournal::JournalFileName(""))) == 0 ||
                              endsWith(kCreatedSuffix) || endsWith(".swapnew") || endsWith(".swapold");
    if (named.empty() || !madeOnTheWay) throw;
    TErrorContext context = e.Context;
    context.TableName = tableName;
    // The OS error of the failure goes with it (a full disk is told by it).
    if (const auto* engineError = dynamic_cast<const EKORVELEngineError*>(&e)) {
        platform::SetLastOSError(engineError->OSErrorNumber());
        if (TDataEngine* engine = GetDataEngine()) engine->OSError();
    }
    RaiseError(e.ErrorCode, context);
}

namespace {

// Throws rather than returning null, so callers use the result unchecked.
TDataEngine& Engine() {
    TDataEngine* engine = GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

bool Exists(const std::string& name, bool inMemory) {
    TEngineFile f;
    f.SetFileName(name);
    f.SetInMemory(inMemory);
    return f.Exists();
}

void DeleteQuietly(const std::string& name, bool inMemory) noexcept {
    try {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(inMemory);
        if (f.Exists()) f.DeleteFile();
    } catch (...) {
        // Best effort: a work file left behind goes at the database's next open.
    }
}

}  // namespace

TWorkTable::TWorkTable(TDataDirectory& database, const std::string& tableName)
    : FDatabase(database), FTableName(tableName) {
    // A name none of whose three files exists yet.
    const std::string stem = "_work" + std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
    // The stem comes from the object's address: one ending in 12345 (decimal) tries
    // "_work12345_0", then "_work12345_1" if even one of the three files exists under the first
    // name.
    for (int n = 0;; ++n) {
        FName = stem + "_" + std::to_string(n);
        const TTableFileNames f = Files();
        if (!Exists(f.Data, database.InMemory()) && !Exists(f.Index, database.InMemory()) &&
            !Exists(f.Blob, database.InMemory()))
            break;
    }
}

// A commit that threw leaves FDone false, so its work files are removed here as well.
TWorkTable::~TWorkTable() {
    if (!FDone) Discard();
}

TTableFileNames TWorkTable::Files() const {
    return TableFileNames(Engine(), FDatabase.Directory(), FName, TTableFileKind::Table);
}

TTableFileNames TWorkTable::TableFiles() const {
    return TableFileNames(Engine(), FDatabase.Directory(), FTableName, TTableFileKind::Table);
}

void TWorkTable::CopyFromTable() {
    const TTableFileNames from = TableFiles(), to = Files();
    const std::pair<std::string, std::string> pairs[] = {{from.Data, to.Data}, {from.Index, to.Index},
                                                         {from.Blob, to.Blob}};
    // A commit left for replay (a full disk) lies only in the journal: it goes in place first, or
    // the copy is refused.
    if (!FDatabase.InMemory()) {
        TWriteJournal::ReplayLeftJournalWriting(
            FolderPart(from.Data), {FileNamePart(from.Data), FileNamePart(from.Index), FileNamePart(from.Blob)});
    }
    // A file the table does not have is skipped, so the work table lacks it too.
    for (const auto& [source, target] : pairs) {
        TEngineFile f;
        f.SetFileName(source);
        f.SetInMemory(FDatabase.InMemory());
        if (!f.Exists()) continue;
        f.SetExclusive(true);
        f.OpenFile();
        try {
            f.CopyToFile(target, 0, nullptr, nullptr, 100);
        } catch (...) {
            f.CloseFile();
            throw;
        }
        f.CloseFile();
    }
}

// The cursor belongs to this object and is set up but not opened here. References to it are dead
// after CloseCursor; a later call makes a new one without the forwarded callbacks.
TDataCursor& TWorkTable::Cursor() {
    if (!FCursor) {
        FCursor = new TDataCursor(FDatabase);
        FCursor->SetTableName(FName);
        FCursor->SetErrorTableName(FTableName);
        FCursor->SetExclusive(true);
        FCursor->SetWrittenBeside(true);
    }
    return *FCursor;
}

void TWorkTable::CloseCursor() {
    if (!FCursor) return;
    TDataCursor* c = FCursor;
    // Cleared before closing, so that if the close throws, a later CloseCursor finds nothing and
    // cannot delete the cursor twice.
    FCursor = nullptr;
    try {
        c->CloseCursor();
    } catch (...) {
        delete c;
        throw;
    }
    delete c;
}

namespace {
// The target of these forwarders must be a TDataCursor, since the cast back from void* is
// unchecked.
bool ForwardLog(void* target, const std::string& line) {
    static_cast<TDataCursor*>(target)->DoLog(line);
    return true;
}
bool ForwardStepped(void* target, const std::string& step, uint16_t pct) {
    static_cast<TDataCursor*>(target)->DoSteppedProgress(step, pct);
    return true;
}
bool ForwardDataLost(void* target, uint8_t cause, const std::string& info, bool& doContinue, bool& stopAsking) {
    static_cast<TDataCursor*>(target)->DoDataLost(cause, info, doContinue, stopAsking);
    return true;
}
}  // namespace

// The work cursor keeps a plain pointer to the caller, which must therefore outlive it or at least
// its last callback.
void TWorkTable::ForwardCallbacks(TDataCursor& caller) {
    TDataCursor& w = Cursor();
    w.SetLogCallback(&caller, ForwardLog);
    w.SetSteppedProgressCallback(&caller, ForwardStepped);
    // Only a caller's own data-loss callback is asked: without one the work cursor has none either.
    if (caller.HasDataLostCallback()) w.SetDataLostCallback(&caller, ForwardDataLost);
}

// True means that a copy was found, even if deleting it failed quietly.
bool TWorkTable::DropDataRepairCopies() {
    bool any = false;
    const std::string base = FDatabase.Directory() + FName;
    const std::string extension = Engine().DataBackupExtension();
    // The names run base, base_1, base_2 up to base_999, each with the extension. The search ends
    // at the first gap: with base and base_2 present, only base goes.
    for (int n = 0; n < 1000; ++n) {
        const std::string name = n == 0 ? base + extension : base + "_" + std::to_string(n) + extension;
        if (!Exists(name, FDatabase.InMemory())) break;
        DeleteQuietly(name, FDatabase.InMemory());
        any = true;
    }
    return any;
}

// keepBackups keeps all three old files; keepDataBackup alone keeps just the data file.
void TWorkTable::Commit(bool keepBackups, bool keepDataBackup, TTableFileKind backupKind) {
    CommitKeeping(keepBackups || keepDataBackup, keepBackups, keepBackups, backupKind);
}

void TWorkTable::CommitKeeping(bool dataBackup, bool indexBackup, bool blobBackup, TTableFileKind backupKind) {
    // A failing close throws here, before the swap has touched the table.
    CloseCursor();
    // The table's own objects must not hold its files open across the swap.
    FDatabase.CloseUnusedDataTables();
    const TTableFileNames table = TableFiles(), work = Files();
    const TTableFileNames backup = TableFileNames(Engine(), FDatabase.Directory(), FTableName, backupKind);
    const bool inMemory = FDatabase.InMemory();
    TTableSwap swap(inMemory);
    swap.Add(table.Data, work.Data, dataBackup ? backup.Data : "");
    // Index and BLOB work files are named only if they exist, while the data file is passed on
    // without a check.
    swap.Add(table.Index, Exists(work.Index, inMemory) ? work.Index : "", indexBackup ? backup.Index : "");
    swap.Add(table.Blob, Exists(work.Blob, inMemory) ? work.Blob : "", blobBackup ? backup.Blob : "");
    swap.Run();
    // Set only once the swap has returned; any earlier and a failed swap would leave the work
    // files behind.
    FDone = true;
}

void TWorkTable::Discard() noexcept {
    // Set first, so the destructor does not discard a second time.
    FDone = true;
    try {
        CloseCursor();
    } catch (...) {
        // A cursor that fails to close must not keep the work files: they are deleted below.
    }
    const TTableFileNames work = Files();
    for (const std::string& name : {work.Data, work.Index, work.Blob}) DeleteQuietly(name, FDatabase.InMemory());
    // Repair copies carry the work name with a different extension, so the deletion of the three
    // files above does not reach them.
    DropDataRepairCopies();
}

}  // namespace korvel
