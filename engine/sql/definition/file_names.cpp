// The files EXPORT and IMPORT read and write, and the confinement of a remote client's file names
// to its database folder.
#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/definition/definition.h"

namespace korvel {

namespace {

// Does not return, so the checks in the caller need no branch of their own after a refusal. The
// message quotes the name as the client gave it.
[[noreturn]] void RefuseFileName(TDataDirectory& database, const std::string& fileName) {
    TErrorContext context;
    context.DatabaseName = database.ProperDataDirectoryName();
    context.Message = "The file " + fileName + " is outside the folder of the database";
    RaiseError(KORVEL_SQLEXEC, context);
}

}  // namespace

std::string ResolveInterchangeFileName(TDataDirectory& database, const std::string& fileName) {
    TDataSession* session = database.DataSession();
    if (!session || !session->IsServer()) return fileName;
    const std::string name = NormalizePathDelimiters(fileName);
    // The name is normalized first because these checks look only for '/'. The test for empty must
    // precede front().
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos || database.InMemory())
        RefuseFileName(database, fileName);
    size_t start = 0;
    // Walks the steps between slashes: "a/../b" is refused at its second step, while "a..b" is one
    // step and passes. Blanks around the dots do not hide a step.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (TrimBlanks(name.substr(start, end - start)) == "..") RefuseFileName(database, fileName);
        start = end + 1;
    }
    // A trailing slash names a folder, not a file.
    if (name.back() == '/') RefuseFileName(database, fileName);
    return AddTrailingPathDelimiter(database.Directory()) + name;
}

}  // namespace korvel
