#include "engine/core/database/table_swap.h"

#include <utility>

#include "engine/core/database/file_names.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/engine_file.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "platform/os/file_system.h"

namespace korvel {

namespace {

const char* const kStagedNewSuffix = ".swapnew";
const char* const kStagedOldSuffix = ".swapold";

std::string FolderPart(const std::string& path) { return path.substr(0, path.size() - FileNamePart(path).size()); }

[[noreturn]] void RaiseNamed(uint16_t code, const std::string& fileName) {
    TErrorContext context;
    context.TableName = fileName;
    RaiseError(code, context);
}

class TSwapRun {
public:
    explicit TSwapRun(bool inMemory) : FInMemory(inMemory) {}

    bool Exists(const std::string& name) const {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(FInMemory);
        return f.Exists();
    }
    void Delete(const std::string& name) const {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(FInMemory);
        f.DeleteFile();
    }
    // A rename that the undo log can take back.
    void Rename(const std::string& from, const std::string& to) {
        TEngineFile f;
        f.SetFileName(from);
        f.SetInMemory(FInMemory);
        f.RenameFile(to);
        FDone.emplace_back(from, to);
    }
    // Forces a complete file's bytes to disk.
    void FlushFile(const std::string& name) const {
        if (FInMemory) return;
        TEngineFile f;
        f.SetFileName(name);
        f.SetExclusive(true);
        f.OpenFile();
        const bool flushed = f.BaseFile() && f.BaseFile()->Flush(f.Handle());
        f.CloseFile();
        if (!flushed) RaiseNamed(KORVEL_WRITEERR, name);
    }
    void SyncFolderOf(const std::string& name) const {
        if (FInMemory) return;
        if (!platform::SyncFolderOf(name)) RaiseNamed(KORVEL_WRITEERR, FolderPart(name));
    }
    // Puts every renamed file back, newest first; best effort (one failure does not stop the rest).
    void Undo() noexcept {
        for (auto it = FDone.rbegin(); it != FDone.rend(); ++it) {
            try {
                TEngineFile f;
                f.SetFileName(it->second);
                f.SetInMemory(FInMemory);
                f.RenameFile(it->first);
            } catch (...) {
            }
        }
        FDone.clear();
    }

private:
    bool FInMemory;
    std::vector<std::pair<std::string, std::string>> FDone;
};

}  // namespace

void TTableSwap::Run() {
    TSwapRun run(FInMemory);
    struct TPlan {
        const TSwapFile* File;
        std::string Staged;    // where the new file waits beside the table file
        std::string OldPlace;  // where the old file goes (backup or staging name; empty: no old file)
        bool Backup = false;
        std::string OlderBackupAside;  // an older backup moved out of the way (deleted at the end)
    };
    std::vector<TPlan> plans;
    plans.reserve(FFiles.size());
    for (const TSwapFile& file : FFiles) {
        TPlan plan{&file, {}, {}, false, {}};
        // Leftovers of an interrupted earlier swap: harmless once the table file is in place.
        for (const char* suffix : {kStagedNewSuffix, kStagedOldSuffix}) {
            const std::string leftover = file.TableFile + suffix;
            if (!run.Exists(leftover)) continue;
            if (!run.Exists(file.TableFile)) RaiseNamed(KORVEL_OSEACCES, leftover);
            run.Delete(leftover);
        }
        plans.push_back(std::move(plan));
    }
    try {
        // 1-2: new files complete on disk beside the table files.
        for (TPlan& plan : plans) {
            const TSwapFile& file = *plan.File;
            if (file.NewFile.empty()) continue;
            run.FlushFile(file.NewFile);
            if (FInMemory || CompareTextNoCase(FolderPart(file.NewFile), FolderPart(file.TableFile)) == 0) {
                plan.Staged = file.NewFile;
            } else {
                plan.Staged = file.TableFile + kStagedNewSuffix;
                run.Rename(file.NewFile, plan.Staged);
                run.FlushFile(plan.Staged);
            }
        }
        for (const TPlan& plan : plans) run.SyncFolderOf(plan.File->TableFile);
        // 3: old files out of the way.
        for (TPlan& plan : plans) {
            const TSwapFile& file = *plan.File;
            if (!run.Exists(file.TableFile)) continue;
            plan.Backup = !file.BackupFile.empty();
            plan.OldPlace = plan.Backup ? file.BackupFile : file.TableFile + kStagedOldSuffix;
            if (plan.Backup && run.Exists(plan.OldPlace)) {
                plan.OlderBackupAside = file.TableFile + kStagedOldSuffix;
                run.Rename(plan.OldPlace, plan.OlderBackupAside);
            }
            run.Rename(file.TableFile, plan.OldPlace);
        }
        // 4: new files under the table's names.
        for (const TPlan& plan : plans)
            if (!plan.Staged.empty()) run.Rename(plan.Staged, plan.File->TableFile);
        for (const TPlan& plan : plans) {
            run.SyncFolderOf(plan.File->TableFile);
            if (plan.Backup) run.SyncFolderOf(plan.OldPlace);
        }
    } catch (...) {
        run.Undo();
        throw;
    }
    // 5: the old files nobody keeps.
    for (const TPlan& plan : plans) {
        const std::string& stale = plan.Backup ? plan.OlderBackupAside : plan.OldPlace;
        if (stale.empty()) continue;
        try {
            run.Delete(stale);
        } catch (...) {
        }
    }
}

TTableFileNames TableFileNames(TDataEngine& engine, const std::string& folder, const std::string& tableName,
                               TTableFileKind kind) {
    const std::string base = folder + tableName;
    switch (kind) {
        case TTableFileKind::Temporary:
            return {base + engine.DataTempExtension(), base + engine.IndexTempExtension(),
                    base + engine.BlobTempExtension()};
        case TTableFileKind::Backup:
            return {base + engine.DataBackupExtension(), base + engine.IndexBackupExtension(),
                    base + engine.BlobBackupExtension()};
        case TTableFileKind::Upgrade:
            return {base + engine.DataUpgradeExtension(), base + engine.IndexUpgradeExtension(),
                    base + engine.BlobUpgradeExtension()};
        case TTableFileKind::Table:
            break;
    }
    return {base + engine.DataExtension(), base + engine.IndexExtension(), base + engine.BlobExtension()};
}

}  // namespace korvel
