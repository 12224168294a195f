/*
 * Reads an SQL script, checks its statements and runs them through the engine to create the tables
 * a folder lacks. ReadSchemaFile feeds ParseSchema, which splits the text and ties each statement
 * to its table through TableOf; WriteSchema then walks that list in order. Because it remembers
 * just one table to skip at a time, a table's indexes and rows must follow its own CREATE TABLE
 * before the next one starts.
 */
#include "app/tables/schema.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "engine/components/query/query.h"
#include "platform/locale/code_page.h"

namespace app::tables {
namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("schema line " + std::to_string(line) + ": " + what);
}

// The words of a statement's head, up to its first parenthesis.
std::vector<std::string> HeadWords(const std::string& sql) {
    std::istringstream in(sql.substr(0, sql.find('(')));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The table a statement works on: CREATE TABLE t, CREATE INDEX i ON t, INSERT INTO t.
std::string TableOf(const std::string& sql) {
    // The exact word counts are part of the check: an INSERT must list its columns, since the head
    // of INSERT INTO t VALUES (1) has four words and gives an empty result.
    const std::vector<std::string> w = HeadWords(sql);
    auto is = [&](size_t i, const char* word) { return i < w.size() && Upper(w[i]) == word; };
    if (is(0, "CREATE") && is(1, "TABLE") && w.size() == 3) return w[2];
    if (is(0, "CREATE") && is(1, "INDEX") && is(3, "ON") && w.size() == 5) return w[4];
    if (is(0, "INSERT") && is(1, "INTO") && w.size() == 3) return w[2];
    return {};
}

void RemoveTableFiles(const std::string& folder, const std::string& table) {
    std::error_code ec;
    // Paths are collected first and removed afterwards, because it is unspecified whether a
    // directory_iterator notices entries deleted during its walk.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = Upper(entry.path().filename().string());
        for (const char* ext : {".DAT", ".IDX", ".BLB"})
            if (file == Upper(table) + ext) doomed.push_back(entry.path());
    }
    for (const auto& path : doomed) std::filesystem::remove(path, ec);
}

}  // namespace

std::vector<SchemaStatement> ParseSchema(const std::string& text) {
    std::vector<SchemaStatement> statements;
    std::vector<std::string> created;
    std::string current;
    int start = 0, number = 0;
    bool quoted = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // A line inside an open quote is kept even when it is blank or starts with "--", as it
        // belongs to the string.
        if (!quoted && (first == std::string::npos || line.compare(first, 2, "--") == 0)) continue;
        if (current.empty()) start = number;
        for (char c : line) {
            // A doubled quote inside a string flips the state twice, so the string stays open and
            // a ";" in it ends nothing.
            if (c == '\'') quoted = !quoted;
            if (c == ';' && !quoted) {
                const std::string table = TableOf(current);
                if (table.empty()) Fail(start, "a statement that creates no table, index or row");
                // Index 1 exists here: TableOf gave a name, so the head has at least three words.
                // WriteSchema relies on the same.
                const bool creates = Upper(HeadWords(current)[1]) == "TABLE";
                bool known = false;
                for (const std::string& t : created) known = known || Upper(t) == Upper(table);
                if (creates && known) Fail(start, "table " + table + " created twice");
                if (!creates && !known) Fail(start, "table " + table + " not created before");
                if (creates) created.push_back(table);
                statements.push_back({table, current, start});
                current.clear();
                continue;
            }
            if (current.empty() && std::isspace(static_cast<unsigned char>(c))) continue;
            if (current.empty()) start = number;
            current += c;
        }
        // The line break keeps words on neighbouring lines apart.
        if (!current.empty()) current += '\n';
    }
    // An unclosed quote ends up here too, because it hides the semicolons after it.
    if (current.find_first_not_of(" \t\n") != std::string::npos) Fail(start, "a statement without its \";\"");
    return statements;
}

std::vector<SchemaStatement> ReadSchemaFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSchema(text.str());
}

bool TableExists(const std::string& folder, const std::string& table) {
    std::error_code ec;
    const std::string wanted = Upper(table + ".dat");
    // A folder that cannot be opened yields no entries and so gives false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (Upper(entry.path().filename().string()) == wanted) return true;
    }
    return false;
}

std::vector<std::string> WriteSchema(const std::vector<SchemaStatement>& schema, const std::string& folder) {
    std::vector<std::string> created;
    korvel::TComponentLayerScope scope;
    korvel::TKORVELDatabase db;
    db.SetDatabaseName("VermanaEsquema");
    db.SetDirectory(folder);
    db.Open();
    std::string skipping;  // a table already there: its statements are left out
    std::string writing;   // the table being created
    for (const SchemaStatement& s : schema) {
        if (Upper(HeadWords(s.sql)[1]) == "TABLE") {
            // A table counts as created only once the next CREATE TABLE, or the end of the list,
            // is reached without a failure.
            if (!writing.empty()) created.push_back(writing);
            writing.clear();
            skipping.clear();
            if (TableExists(folder, s.table))
                skipping = s.table;
            else
                writing = s.table;
        }
        if (Upper(s.table) == Upper(skipping)) continue;
        try {
            // Lives inside the try block, so it is destroyed before the handler closes the
            // database.
            korvel::TKORVELQuery q;
            q.SetDatabaseName("VermanaEsquema");
            // The script is UTF-8; the engine takes Windows-1252.
            q.SetSQL(platform::Utf8ToCp1252(s.sql));
            q.ExecSQL();
        } catch (const std::exception& e) {
            // The table is removed, so that the next run writes it again.
            db.Close();
            RemoveTableFiles(folder, s.table);
            // Tables finished before this one keep their files, and a later run skips them.
            Fail(s.line, e.what());
        }
    }
    if (!writing.empty()) created.push_back(writing);
    db.Close();
    return created;
}

}  // namespace app::tables
