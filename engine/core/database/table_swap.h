#pragma once
// Puts complete new files in place of a table's files so that a failure at any step leaves the old
// table whole and openable. Every data-changing maintenance (optimisation, repair with rebuilt
// files, upgrade, alteration) writes its new files beside the old ones and then calls Run:
//
//   1. each new file is flushed to disk; one lying in another folder is first moved beside the
//      table file it replaces under a staging name (a move across file systems copies and syncs);
//   2. the folders are synced, so the complete new files survive a crash under their staging names;
//   3. each old file is renamed to its backup name (an older backup of that name is first moved to
//      a staging name) or, when no backup is kept, to a staging name;
//   4. each new file is renamed to the table's file name; the folders are synced again;
//   5. files under a staging name (old files nobody keeps, older backups) are deleted.
//
// A failure in steps 1 to 4 undoes the renames done so far in reverse order (the old files are back
// under the table's names, the new files back where the caller wrote them) and raises the error of
// the failing step. A failure in step 5 leaves a stray staging file and is not reported: the
// table is already complete under its names.
//
// The caller closes every file involved first (an open file cannot be renamed).
#include <string>
#include <vector>

namespace korvel {

class TDataEngine;

struct TSwapFile {
    // The name the table opens the file under. It may be missing (the table had no such file).
    std::string TableFile;
    // The complete replacement. Empty: the table is to have no such file any more (the old one,
    // when present, goes to BackupFile or is deleted).
    std::string NewFile;
    // Where the old file is kept. Empty: the old file is deleted once the swap is complete.
    std::string BackupFile;
};

class TTableSwap {
public:
    // inMemory: the files belong to the in-memory database (no disk sync, no staging moves).
    explicit TTableSwap(bool inMemory = false) : FInMemory(inMemory) {}

    void Add(const TSwapFile& file) { FFiles.push_back(file); }
    void Add(const std::string& tableFile, const std::string& newFile, const std::string& backupFile) {
        FFiles.push_back({tableFile, newFile, backupFile});
    }
    // Runs the steps above; raises the engine error of a failing step with the old files restored.
    void Run();

    const std::vector<TSwapFile>& Files() const { return FFiles; }

private:
    bool FInMemory;
    std::vector<TSwapFile> FFiles;
};

// The three file names of a table: folder (with a trailing delimiter) + table name + each extension.
struct TTableFileNames {
    std::string Data, Index, Blob;
};
enum class TTableFileKind { Table, Temporary, Backup, Upgrade };
TTableFileNames TableFileNames(TDataEngine& engine, const std::string& folder, const std::string& tableName,
                               TTableFileKind kind);

}  // namespace korvel
