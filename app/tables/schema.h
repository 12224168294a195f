#pragma once
// The program's tables as a schema description (columns, defaults, indexes, seed rows), read from
// a text and written into a folder through the engine. A fresh installation gets its ten tables
// this way; tables already present are never touched.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace app::tables {

struct SchemaColumn {
    std::string name;
    std::string type;  // AUTOINC, INTEGER, SMALLINT, FLOAT, DATE, BOOLEAN or VARCHAR
    uint16_t length = 0;
    std::string defaultValue;
};

struct SchemaTable {
    std::string name;
    std::vector<SchemaColumn> columns;
    std::vector<std::pair<std::string, std::string>> indexes;  // name, column
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;  // column, value (UTF-8)
};

// Reads a schema description; throws std::runtime_error naming the line of the first fault.
std::vector<SchemaTable> ParseSchema(const std::string& text);
std::vector<SchemaTable> ReadSchemaFile(const std::string& path);

// True when folder holds the table's data file (name compared without regard to case).
bool TableExists(const std::string& folder, const std::string& table);

// Creates every table that folder lacks, with its indexes and seed rows, and returns their names.
// Tables already there are left as they are. Throws std::exception on an engine failure.
std::vector<std::string> WriteSchema(const std::vector<SchemaTable>& schema, const std::string& folder);

}  // namespace app::tables
