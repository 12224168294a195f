#pragma once
// A work table beside a table of the same database: the files a data-changing maintenance writes
// before they take the table's place. It lies in the table's own folder (or the in-memory database
// the table belongs to), so that the final swap is a rename on one file system. Commit puts its
// files in place of the table's through the table swap; Discard (also run by the destructor when
// neither was called) deletes them. The table's own files are never touched before Commit.
#include <string>

#include "engine/core/database/table_swap.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

// Raises e again, naming tableName where e names a file that a maintenance of that table makes on
// its way (a work table's, a staged new file, the swap record): a user knows the table, not those.
// Errors naming anything else go on as they are.
[[noreturn]] void RaiseNamingTable(const EEngineError& e, const std::string& tableName);

// Runs body, its engine errors naming tableName as RaiseNamingTable does.
template <class Body>
auto NamingTable(const std::string& tableName, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const EEngineError& e) {
        RaiseNamingTable(e, tableName);
    }
}

class TDataCursor;
class TDataDirectory;

class TWorkTable {
public:
    TWorkTable(TDataDirectory& database, const std::string& tableName);
    ~TWorkTable();
    TWorkTable(const TWorkTable&) = delete;
    TWorkTable& operator=(const TWorkTable&) = delete;

    // The work table's name (no extension) and its file names.
    const std::string& Name() const { return FName; }
    TTableFileNames Files() const;
    TTableFileNames TableFiles() const;
    // Copies the table's files (those present) under the work table's names, byte for byte.
    void CopyFromTable();
    // A closed, exclusive cursor on the work table (made on first use, owned here). Its errors name
    // the table.
    TDataCursor& Cursor();
    // Passes the work cursor's log, stepped-progress and data-loss callbacks on to the caller's
    // cursor, so that a maintenance run on the work table reports to the caller.
    void ForwardCallbacks(TDataCursor& caller);
    // Deletes the copies the header repair keeps of a data file whose slots it moved; true when
    // there was one.
    bool DropDataRepairCopies();
    // Closes the cursor and swaps the work files in. keepBackups keeps the table's old files under
    // the extensions of backupKind (an older copy is replaced); keepDataBackup keeps only the data
    // file.
    void Commit(bool keepBackups, bool keepDataBackup = false, TTableFileKind backupKind = TTableFileKind::Backup);
    // The same, keeping each old file under its backup name as asked.
    void CommitKeeping(bool dataBackup, bool indexBackup, bool blobBackup,
                       TTableFileKind backupKind = TTableFileKind::Backup);
    void Discard() noexcept;

private:
    void CloseCursor();
    TDataDirectory& FDatabase;
    std::string FTableName;
    std::string FName;
    TDataCursor* FCursor = nullptr;
    bool FDone = false;
};

}  // namespace korvel
