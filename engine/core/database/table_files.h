#pragma once
// The files a database folder keeps its tables in, which no export or backup may write over: a
// table's data, index and BLOB files (and the kept, upgrade, temporary and staged copies of them),
// and the engine's own files of the folder (its lock file, commit journal, swap record and a swap's
// note). Replacing them is dropping a table, not exporting it; a file of such a name in another
// case would stand beside the engine's own and hold up its work.
#include <string>

namespace korvel {

class TDataEngine;

// Whether path names such a file (extensions and names without case) in a folder that holds a
// database (its lock file, a "korvel." file or a table's data file): the lock file, any name
// beginning "korvel." (the journal, the swap record, a swap's note), a data, index or BLOB file, a
// swap's staged file (".swapnew", ".swapold"), a table file staged under ".new", or a kept or
// upgrade copy of a table whose data file lies in path's folder. In any other folder every name is
// free.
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
