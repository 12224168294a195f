#include "engine/core/database/table_files.h"

#include "engine/core/database/file_names.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

bool HasExtension(const std::string& name, const std::string& extension) {
    return !extension.empty() && name.size() >= extension.size() &&
           SameTextNoCase(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

bool IsTableFileName(TDataEngine& engine, const std::string& path) {
    const std::string name = FileNamePart(path);
    if (SameTextNoCase(name, engine.LockFileName()) || SameTextNoCase(name, FileNamePart(TWriteJournal::JournalFileName(""))))
        return true;
    const std::string extensions[] = {engine.DataExtension(),        engine.IndexExtension(),
                                      engine.BlobExtension(),        engine.DataBackupExtension(),
                                      engine.IndexBackupExtension(), engine.BlobBackupExtension(),
                                      engine.DataUpgradeExtension(), engine.IndexUpgradeExtension(),
                                      engine.BlobUpgradeExtension(), engine.DataTempExtension(),
                                      engine.IndexTempExtension(),   engine.BlobTempExtension()};
    for (const std::string& extension : extensions)
        if (HasExtension(name, extension)) return true;
    return false;
}

void CheckNotTableFile(TDataEngine& engine, const std::string& path) {
    if (!IsTableFileName(engine, path)) return;
    TErrorContext context;
    context.TableName = path;
    RaiseError(KORVEL_OSEACCES, context);
}

}  // namespace korvel
