#include "app/tables/schema.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/types.h"
#include "platform/locale/code_page.h"
#include "platform/runtime/calendar.h"

namespace app::tables {
using namespace korvel;
namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

const std::set<std::string> kTypes = {"AUTOINC", "INTEGER", "SMALLINT", "FLOAT", "DATE", "BOOLEAN", "VARCHAR"};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("schema line " + std::to_string(line) + ": " + what);
}

int ColumnIndex(const SchemaTable& t, const std::string& name) {
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (Upper(t.columns[i].name) == Upper(name)) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<SchemaTable> ParseSchema(const std::string& text) {
    std::vector<SchemaTable> tables;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("ROW ", 0) == 0) {
            if (tables.empty()) Fail(number, "a row outside a table");
            SchemaTable& t = tables.back();
            std::vector<std::pair<std::string, std::string>> row;
            std::istringstream parts(line.substr(4));
            for (std::string part; std::getline(parts, part, '|');) {
                const size_t eq = part.find('=');
                if (eq == std::string::npos) Fail(number, "a value without a column: " + part);
                const std::string column = part.substr(0, eq);
                if (ColumnIndex(t, column) < 0) Fail(number, "unknown column " + column);
                row.emplace_back(column, part.substr(eq + 1));
            }
            t.rows.push_back(std::move(row));
            continue;
        }
        const std::vector<std::string> w = Words(line);
        if (w[0] == "TABLE") {
            if (w.size() != 2) Fail(number, "TABLE takes one name");
            tables.push_back(SchemaTable{w[1], {}, {}, {}});
        } else if (w[0] == "INDEX") {
            if (tables.empty() || w.size() != 3) Fail(number, "INDEX takes a name and a column");
            if (ColumnIndex(tables.back(), w[2]) < 0) Fail(number, "unknown column " + w[2]);
            tables.back().indexes.emplace_back(w[1], w[2]);
        } else {
            if (tables.empty()) Fail(number, "a column outside a table");
            if (w.size() < 2 || !kTypes.count(w[1])) Fail(number, "a column needs a known type");
            SchemaColumn c{w[0], w[1], 0, {}};
            size_t next = 2;
            if (c.type == "VARCHAR") {
                if (w.size() < 3) Fail(number, "VARCHAR needs a width");
                int width = 0;
                try { width = std::stoi(w[2]); } catch (const std::exception&) { width = 0; }
                if (width < 1 || width > 1024) Fail(number, "bad width " + w[2]);
                c.length = static_cast<uint16_t>(width);
                next = 3;
            }
            if (next < w.size()) {
                if (w[next] != "DEFAULT" || next + 2 != w.size()) Fail(number, "expected DEFAULT value");
                c.defaultValue = w[next + 1];
            }
            if (ColumnIndex(tables.back(), c.name) >= 0) Fail(number, "duplicate column " + c.name);
            tables.back().columns.push_back(c);
        }
    }
    return tables;
}

std::vector<SchemaTable> ReadSchemaFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSchema(text.str());
}

bool TableExists(const std::string& folder, const std::string& table) {
    std::error_code ec;
    const std::string wanted = Upper(table + ".dat");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (Upper(entry.path().filename().string()) == wanted) return true;
    }
    return false;
}

namespace {

TFieldDefinition Definition(const SchemaColumn& c, uint16_t number) {
    TFieldDefinition f;
    f.FieldNum = number;
    f.FieldName = c.name;
    f.Default = c.defaultValue;
    if (c.type == "AUTOINC") {
        f.DataType = fldINTEGER;
        f.SubType = fldstAUTOINC;
        f.Required = true;  // the engine fills it in
    } else if (c.type == "INTEGER") {
        f.DataType = fldINTEGER;
    } else if (c.type == "SMALLINT") {
        f.DataType = fldSMALLINT;
    } else if (c.type == "FLOAT") {
        f.DataType = fldFLOAT;
    } else if (c.type == "DATE") {
        f.DataType = fldDATE;
    } else if (c.type == "BOOLEAN") {
        f.DataType = fldBOOLEAN;
    } else {
        f.DataType = fldSTRING;
        f.Length = c.length;
    }
    return f;
}

TIndexDefinition IndexOn(const std::string& name, uint16_t field, bool unique) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeyUnique = unique;
    d.KeyFields[0] = field;
    d.KeyFieldCount = 1;
    return d;
}

void PutValue(TDataCursor& cursor, const SchemaTable& t, const std::string& column, const std::string& value,
              uint8_t* record) {
    const int i = ColumnIndex(t, column);
    const std::string& type = t.columns[static_cast<size_t>(i)].type;
    const auto field = static_cast<int16_t>(i + 1);
    if (value.empty()) return;  // left null
    auto bad = [&] { throw std::runtime_error("bad value for " + t.name + "." + column + ": " + value); };
    try {
        if (type == "VARCHAR") {
            const std::string text = platform::Utf8ToCp1252(value);
            if (text.size() > t.columns[static_cast<size_t>(i)].length) bad();
            cursor.PutField(field, record, text.c_str());
        } else if (type == "INTEGER" || type == "AUTOINC") {
            int32_t v = std::stoi(value);
            cursor.PutField(field, record, &v);
        } else if (type == "SMALLINT") {
            int16_t v = static_cast<int16_t>(std::stoi(value));
            cursor.PutField(field, record, &v);
        } else if (type == "FLOAT") {
            double v = std::stod(value);
            cursor.PutField(field, record, &v);
        } else if (type == "BOOLEAN") {
            const std::string u = Upper(value);
            if (u != "TRUE" && u != "FALSE") bad();
            int16_t v = u == "TRUE" ? 1 : 0;
            cursor.PutField(field, record, &v);
        } else {  // DATE as yyyy-mm-dd
            int y = 0, m = 0, d = 0;
            int32_t day = 0;
            if (std::sscanf(value.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || !platform::TryEncodeDate(y, m, d, day)) bad();
            cursor.PutField(field, record, &day);
        }
    } catch (const std::invalid_argument&) {
        bad();
    } catch (const std::out_of_range&) {
        bad();
    }
}

}  // namespace

std::vector<std::string> WriteSchema(const std::vector<SchemaTable>& schema, const std::string& folder) {
    std::vector<std::string> created;
    korvel::TComponentLayerScope scope;
    korvel::TKORVELDatabase db;
    db.SetDatabaseName("VermanaEsquema");
    db.SetDirectory(folder);
    db.Open();
    for (const SchemaTable& t : schema) {
        if (TableExists(folder, t.name)) continue;
        std::vector<TFieldDefinition> fields;
        int primary = -1;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            fields.push_back(Definition(t.columns[i], static_cast<uint16_t>(i + 1)));
            if (primary < 0 && t.columns[i].type == "AUTOINC") primary = static_cast<int>(i);
        }
        TIndexDefinitions defs{};
        defs[0] = primary >= 0 ? IndexOn("", static_cast<uint16_t>(primary + 1), true) : AutoPrimaryIndexDefinition();
        if (t.indexes.size() + 1 >= kTextIndexSlot) throw std::runtime_error("too many indexes on " + t.name);
        for (size_t i = 0; i < t.indexes.size(); ++i)
            defs[i + 1] = IndexOn(t.indexes[i].first, static_cast<uint16_t>(ColumnIndex(t, t.indexes[i].second) + 1), false);
        {
            auto c = std::make_unique<TDataCursor>(*db.Handle());
            c->SetTableName(t.name);
            c->SetExclusive(true);
            c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, TCharSet(), TCharSet(), false, fields,
                           static_cast<uint8_t>(t.indexes.size()), defs, false);
        }
        if (!t.rows.empty()) try {
            auto c = std::make_unique<TDataCursor>(*db.Handle());
            c->SetTableName(t.name);
            c->SetExclusive(true);
            c->OpenCursor();
            for (const auto& row : t.rows) {
                std::vector<uint8_t> r(c->RecordSize(), 0);
                c->InitRecord(r.data());
                for (const auto& [column, value] : row) PutValue(*c, t, column, value, r.data());
                c->AppendRecord(r.data());
            }
            c->CloseCursor(false);
        } catch (...) {
            // A table whose seed rows failed is removed, so that the next run writes it again.
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                const std::string file = Upper(entry.path().filename().string());
                for (const char* ext : {".DAT", ".IDX", ".BLB"})
                    if (file == Upper(t.name) + ext) std::filesystem::remove(entry.path(), ec);
            }
            throw;
        }
        created.push_back(t.name);
    }
    db.Close();
    return created;
}

}  // namespace app::tables
