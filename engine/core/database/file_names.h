#pragma once
// Pieces of the file and folder names a database is given; either slash separates folders.
#include <string>

#include "engine/lib/support/keys.h"

namespace korvel {

// The staging name's suffix of a new table's file (created or restored) until the table is complete.
inline constexpr char kCreatedSuffix[] = ".new";

inline bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

// The name after the last folder separator (all of it when there is none).
inline std::string FileNamePart(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !IsPathDelimiter(path[i - 1])) --i;
    return path.substr(i);
}

// The folder of a path, with its trailing separator (empty when there is none).
inline std::string FolderPart(const std::string& path) { return path.substr(0, path.size() - FileNamePart(path).size()); }

// A listed table file as a table name: without its path and without the data extension (matched
// without regard to case; a name that is only the extension keeps it).
inline std::string ListedTableName(const std::string& listed, const std::string& dataExtension) {
    std::string name = FileNamePart(listed);
    if (!dataExtension.empty() && name.size() > dataExtension.size() &&
        CompareTextNoCase(name.substr(name.size() - dataExtension.size()), dataExtension) == 0)
        name.resize(name.size() - dataExtension.size());
    return name;
}

}  // namespace korvel
