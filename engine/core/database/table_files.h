#pragma once
// The files a database folder keeps its tables in, which no export or backup may write over: a
// table's data, index and BLOB files (and the kept, upgrade and temporary copies of them), the
// folder's lock file and its commit journal. Replacing them is dropping a table, not exporting it.
#include <string>

namespace korvel {

class TDataEngine;

// Whether path names such a file (extensions and names without case): the lock file, the
// journal, a data, index or BLOB file, or a kept or upgrade copy of a table whose data file lies in
// path's folder.
bool IsTableFileName(TDataEngine& engine, const std::string& path);

// Raises KORVEL_OSEACCES naming path when it is such a file.
void CheckNotTableFile(TDataEngine& engine, const std::string& path);

// Whether path, with its symbolic links followed (the last one too, even when what it names does
// not exist yet), stays inside folder.
bool StaysInFolder(const std::string& path, const std::string& folder);

// Raises KORVEL_OSEACCES naming path when it leads out of folder: what a server serves of a
// database's folder is that folder, whatever links lie in it.
void CheckStaysInFolder(const std::string& path, const std::string& folder);

}  // namespace korvel
