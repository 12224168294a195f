#pragma once
// The program's tables as a checked-in SQL script (CREATE TABLE, CREATE INDEX and the seed rows'
// INSERT statements), run through the engine's SQL into a folder. A fresh installation gets its
// ten tables this way; tables already present are never touched.
#include <string>
#include <vector>

namespace app::tables {

// One statement of the script and the table it belongs to.
struct SchemaStatement {
    std::string table;
    std::string sql;
    int line = 0;  // where the statement starts in the script
};

// Splits a script into its statements (each ends with ";" outside quotes; lines starting with
// "--" are comments). Every statement must create a table, or create an index on or insert into
// a table created before it. Throws std::runtime_error naming the line of the first fault.
std::vector<SchemaStatement> ParseSchema(const std::string& text);
std::vector<SchemaStatement> ReadSchemaFile(const std::string& path);

// True when folder holds the table's data file (name compared without regard to case).
bool TableExists(const std::string& folder, const std::string& table);

// Runs the statements of every table that folder lacks and returns the tables' names. Tables
// already there are left as they are. A failing statement leaves no file of its table behind and
// throws std::runtime_error with its line and the engine's message.
std::vector<std::string> WriteSchema(const std::vector<SchemaStatement>& schema, const std::string& folder);

}  // namespace app::tables
