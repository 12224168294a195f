#include "engine/core/database/table_files.h"

#include <cstring>
#include <filesystem>

#include "engine/core/database/file_names.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "platform/os/file_system.h"

namespace korvel {

namespace {

bool HasExtension(const std::string& name, const std::string& extension) {
    return !extension.empty() && name.size() >= extension.size() &&
           SameTextNoCase(name.substr(name.size() - extension.size()), extension);
}

bool HasPrefix(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() && SameTextNoCase(name.substr(0, prefix.size()), prefix);
}

// Whether the folder holds a database: its lock file, a file of the engine's own ("korvel."), or a
// table's data file.
bool IsDatabaseFolder(TDataEngine& engine, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator entries(folder.empty() ? std::string(".") : folder, ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (SameTextNoCase(name, engine.LockFileName()) || HasPrefix(name, kEngineFilePrefix) ||
            HasExtension(name, engine.DataExtension()))
            return true;
    }
    return false;
}

}  // namespace

bool IsTableFileName(TDataEngine& engine, const std::string& path) {
    const std::string name = FileNamePart(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    // The names are the engine's only where they would stand beside a database's files; in any
    // other folder they are free.
    if (!IsDatabaseFolder(engine, folder)) return false;
    // The engine's own files of the folder: the lock file (its name is the engine's setting), and
    // the journal, the swap record and the notes of labelled swaps, all named "korvel.".
    if (SameTextNoCase(name, engine.LockFileName()) || SameTextNoCase(name, FileNamePart(TWriteJournal::JournalFileName(""))) ||
        SameTextNoCase(name, FileNamePart(TTableSwap::RecordFileName(""))) || HasPrefix(name, kEngineFilePrefix))
        return true;
    // A swap's staged files, whatever they stand beside.
    if (HasExtension(name, kStagedNewSuffix) || HasExtension(name, kStagedOldSuffix)) return true;
    // A table's own files are its by their names alone: the table of that name is made over them;
    // so are those staged beside them while a table is created or restored.
    const std::string tableExtensions[] = {engine.DataExtension(),     engine.IndexExtension(),
                                           engine.BlobExtension(),     engine.DataTempExtension(),
                                           engine.IndexTempExtension(), engine.BlobTempExtension()};
    const std::string unstaged =
        HasExtension(name, kCreatedSuffix) ? name.substr(0, name.size() - std::strlen(kCreatedSuffix)) : std::string();
    for (const std::string& extension : tableExtensions)
        if (HasExtension(name, extension) || HasExtension(unstaged, extension)) return true;
    // Its kept and upgrade copies are a table's only beside its data file: a backup named
    // "nightly.dbk" in a folder without a table "nightly" is no file of the engine's.
    for (const std::string& extension :
         {engine.DataBackupExtension(), engine.IndexBackupExtension(), engine.BlobBackupExtension(),
          engine.DataUpgradeExtension(), engine.IndexUpgradeExtension(), engine.BlobUpgradeExtension()})
        if (HasExtension(name, extension) &&
            platform::FileExists(folder + name.substr(0, name.size() - extension.size()) + engine.DataExtension()))
            return true;
    return false;
}

void CheckNotTableFile(TDataEngine& engine, const std::string& path) {
    if (!IsTableFileName(engine, path)) return;
    TErrorContext context;
    context.TableName = path;
    RaiseError(KORVEL_OSEACCES, context);
}

bool StaysInFolder(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return false;
    // A link that names nothing yet would be followed by a create: it is judged by its target.
    constexpr int kMaxLinks = 40;
    for (int links = 0; fs::is_symlink(fs::symlink_status(p, ec)); ++links) {
        if (links == kMaxLinks) return false;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return false;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec) return false;
    std::string root = folder;
    while (root.size() > 1 && IsPathDelimiter(root.back())) root.pop_back();
    const fs::path base = fs::weakly_canonical(fs::absolute(root.empty() ? "." : root, ec), ec);
    if (ec) return false;
    const fs::path relative = resolved.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

void CheckStaysInFolder(const std::string& path, const std::string& folder) {
    if (StaysInFolder(path, folder)) return;
    TErrorContext context;
    context.TableName = path;
    RaiseError(KORVEL_OSEACCES, context);
}

}  // namespace korvel
