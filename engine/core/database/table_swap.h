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
//
// A process killed during steps 3 to 5 cannot undo its renames itself. So, on disk, the swap first
// writes and syncs a record ("korvel.swp" in the table's folder: every rename of steps 3 and 4 in
// order, the new files and the files step 5 deletes, closed by a CRC-32), holds it open exclusively
// while it renames, and removes it after step 5. A record that no live process holds was left by a
// process that died: whoever finds it (the next swap in the folder, a database or table opened for
// writing) settles it. When the last rename was done, the new table is whole and only step 5 is
// finished; otherwise the renames done are undone newest first (a rename is done when its target
// exists and its source does not) and the new files deleted (the record first rewritten to name
// only them: a new file gone would make its rename look done), so the old table is back. A record cut
// short or damaged was never complete, and no rename happens before it is: it is dropped. Swaps in
// one folder take turns on the record (each holds it for a few renames and syncs). A record may
// carry a label: its settling notes its outcome in the folder (see SetLabel).
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class TDataEngine;

// How a swap that its swapper could not finish ended.
enum class TSwapOutcome { None, Finished, Undone };

// The label of a restore's swap and note.
inline constexpr char kRestoreLabel[] = "restore";
// The start of the names of the engine's own files in a folder (the swap record, a swap's note, the
// commit journal): no export or backup is written under one.
inline constexpr char kEngineFilePrefix[] = "korvel.";
// Where a swap stages a table's new file beside it, and puts the old one until it goes.
inline constexpr char kStagedNewSuffix[] = ".swapnew";
inline constexpr char kStagedOldSuffix[] = ".swapold";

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
    // A swap with a label ("restore") has the outcome of a settling by another process noted in
    // its folder (see NoteFileName), and calls onComplete once its last rename is durable, before
    // its record goes: the swapper notes there that it finished.
    void SetLabel(const std::string& label, std::function<void()> onComplete = {}) {
        FLabel = label;
        FOnComplete = std::move(onComplete);
    }
    // Runs the steps above; raises the engine error of a failing step with the old files restored.
    void Run();

    const std::vector<TSwapFile>& Files() const { return FFiles; }

    // The swap record's name in a folder (the folder with its trailing separator).
    static std::string RecordFileName(const std::string& folder);
    // A swap record lies in the folder and no live process holds it.
    static bool DeadSwapLeft(const std::string& folder);
    // Settles a swap record left in the folder by a process that died (see above). False when a
    // live swapper holds it (left untouched); true when there is none left. Raises when a rename
    // or deletion fails (the record then stays for the next try: settling again is harmless).
    static bool RecoverLeftSwap(const std::string& folder);

    // The note of a labelled swap's outcome in a folder: "korvel." + label, holding "finished" or
    // "undone" (or what its swapper wrote before the swap began).
    static std::string NoteFileName(const std::string& folder, const std::string& label);
    static void WriteNote(const std::string& folder, const std::string& label, TSwapOutcome outcome);
    static const char* NoteText(TSwapOutcome outcome) { return outcome == TSwapOutcome::Finished ? "finished" : "undone"; }

private:
    bool FInMemory;
    std::vector<TSwapFile> FFiles;
    std::string FLabel;
    std::function<void()> FOnComplete;
};

// The three file names of a table: folder (with a trailing delimiter) + table name + each extension.
struct TTableFileNames {
    std::string Data, Index, Blob;
};
enum class TTableFileKind { Table, Temporary, Backup, Upgrade };
TTableFileNames TableFileNames(TDataEngine& engine, const std::string& folder, const std::string& tableName,
                               TTableFileKind kind);

}  // namespace korvel
