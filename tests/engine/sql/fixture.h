#pragma once
// Tables for SQL tests, created and filled through the cursor or from the case files' ledger, and the
// rows of a result cursor as text.
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"

namespace korvel::sqltest {

struct Column {
    std::string Name;
    uint8_t Type;
    uint16_t Length = 0;
    uint8_t SubType = 0;
};
using Value = std::variant<std::monostate, int32_t, double, std::string>;

// Creates a table with the columns and indexes (each index a list of column numbers; the first is
// the primary index, empty for the record-ID one) and appends the rows.
inline void MakeTable(TDataDirectory& db, const std::string& name, const std::vector<Column>& columns,
                      const std::vector<std::vector<uint16_t>>& indexes, const std::vector<std::vector<Value>>& rows) {
    std::vector<TFieldDefinition> fields;
    for (size_t i = 0; i < columns.size(); ++i) {
        TFieldDefinition f;
        f.FieldNum = static_cast<uint16_t>(i + 1);
        f.FieldName = columns[i].Name;
        f.DataType = columns[i].Type;
        f.Length = columns[i].Length;
        f.SubType = columns[i].SubType;
        fields.push_back(f);
    }
    TIndexDefinitions defs{};
    uint8_t secondary = 0;
    for (size_t i = 0; i < indexes.size(); ++i) {
        TIndexDefinition& d = defs[i];
        d.IndexName = i == 0 ? "" : "Idx" + std::to_string(i);
        d.KeyUnique = i == 0;
        for (size_t k = 0; k < indexes[i].size(); ++k) d.KeyFields[k] = indexes[i][k];
        d.KeyFieldCount = static_cast<uint8_t>(indexes[i].size());
        if (i > 0) ++secondary;
    }
    if (indexes.empty() || indexes[0].empty()) defs[0] = TIndexDefinition{};
    auto* cursor = new TDataCursor(db);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    cursor->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, TCharSet{}, TCharSet{}, true, fields, secondary,
                        defs, true);
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    for (const auto& row : rows) {
        cursor->InitRecord(record.data());
        for (size_t i = 0; i < row.size(); ++i) {
            const auto field = static_cast<int16_t>(i + 1);
            if (const auto* n = std::get_if<int32_t>(&row[i])) cursor->PutField(field, record.data(), n);
            else if (const auto* d = std::get_if<double>(&row[i])) cursor->PutField(field, record.data(), d);
            else if (const auto* s = std::get_if<std::string>(&row[i])) {
                if (columns[i].Type == fldBLOB) {
                    int32_t size = 0;
                    cursor->OpenBlob(static_cast<uint16_t>(field), record.data(), kBlobOpenWrite, false, false, size);
                    cursor->PutBlob(static_cast<uint16_t>(field), record.data(), 0, s->data(), static_cast<int32_t>(s->size()));
                } else {
                    cursor->PutField(field, record.data(), s->c_str());
                }
            }
            else cursor->PutField(field, record.data(), nullptr);
        }
        cursor->AppendRecord(record.data());
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].Type == fldBLOB && cursor->ValidBlobHandle(static_cast<uint16_t>(i + 1), record.data()))
                cursor->FreeBlob(static_cast<uint16_t>(i + 1), record.data());
    }
    cursor->CloseCursor(false);
    delete cursor;
}

// The fixtures of the SQL case files: tests/sql/fixtures/NAME.txt, one statement a line ("#" lines
// and empty ones skipped).
inline std::string FixtureFile(const std::string& name) { return std::string(VERMANA_SQL_CASES) + "/fixtures/" + name + ".txt"; }

// The statement lines of a fixture; false when its file cannot be read.
inline bool FixtureLines(const std::string& name, std::vector<std::string>& lines) {
    std::ifstream in(FixtureFile(name));
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return true;
}

// Runs a fixture's statements on the database; an engine error of one of them is raised as it is.
inline void RunFixture(TDataDirectory& db, const std::string& name) {
    std::vector<std::string> lines;
    if (!FixtureLines(name, lines)) throw std::runtime_error("cannot read " + FixtureFile(name));
    for (const std::string& line : lines) {
        auto statement = std::make_unique<TQueryStatement>(&db);
        statement->PrepareStatement(line, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    }
}

// The case files' ledger (clients, banks, chart of accounts, receivables and payables).
inline void MakeProgramTables(TDataDirectory& db) { RunFixture(db, "ledger"); }

// A value of a result cursor's field as the case files write it; NULL as "<null>".
inline std::string FieldText(TDataCursor& cursor, int16_t field, const uint8_t* record) {
    const TFieldDefinition& def = *cursor.GetFieldDefinition(field);
    std::vector<uint8_t> value(static_cast<size_t>(def.DataSize) + 8, 0);
    bool blank = true;
    if (def.DataType == fldBLOB) {
        // A memo's text; a value longer than 40 characters by its length.
        int32_t size = 0;
        std::vector<uint8_t> copy(record, record + cursor.RecordSize());
        cursor.OpenBlob(static_cast<uint16_t>(field), copy.data(), kBlobOpenRead, false, false, size);
        std::string text(static_cast<size_t>(size), 0);
        int32_t got = 0;
        if (size > 0) cursor.GetBlob(static_cast<uint16_t>(field), copy.data(), 0, text.data(), size, got);
        cursor.FreeBlob(static_cast<uint16_t>(field), copy.data());
        if (size <= 0) return "<null>";
        return text.size() > 40 ? "<" + std::to_string(text.size()) + " bytes>" : text;
    }
    cursor.GetField(field, record, value.data(), blank);
    if (blank) return "<null>";
    std::ostringstream out;
    out.precision(15);
    switch (def.DataType) {
        case fldSTRING: return std::string(reinterpret_cast<const char*>(value.data()));
        case fldBOOLEAN: { int16_t b; std::memcpy(&b, value.data(), 2); return b ? "TRUE" : "FALSE"; }
        case fldSMALLINT: { int16_t v; std::memcpy(&v, value.data(), 2); out << v; break; }
        case fldWORD: { uint16_t v; std::memcpy(&v, value.data(), 2); out << v; break; }
        case fldINTEGER: { int32_t v; std::memcpy(&v, value.data(), 4); out << v; break; }
        case fldLARGEINT: { int64_t v; std::memcpy(&v, value.data(), 8); out << v; break; }
        case fldFLOAT: { double v; std::memcpy(&v, value.data(), 8); out << v; break; }
        default: { for (int i = 0; i < def.DataSize; ++i) out << std::hex << int(value[static_cast<size_t>(i)]); }
    }
    return out.str();
}

// Header line (visible column names) and one line per row, values joined by "|".
inline std::vector<std::string> ResultLines(TDataCursor& cursor) {
    std::vector<std::string> lines;
    std::string header;
    std::vector<int16_t> visible;
    for (int16_t f = 1; f <= static_cast<int16_t>(cursor.FieldCount()); ++f) {
        const TFieldDefinition& def = *cursor.GetFieldDefinition(f);
        if (def.Hidden) continue;
        header += (visible.empty() ? "" : "|") + def.FieldName;
        visible.push_back(f);
    }
    lines.push_back(header);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        std::string line;
        for (size_t i = 0; i < visible.size(); ++i) line += (i ? "|" : "") + FieldText(cursor, visible[i], record.data());
        lines.push_back(line);
    }
    return lines;
}

// Runs a statement once through its own component, its result (if any) discarded.
inline void RunStatement(TDataDirectory& database, const std::string& text) {
    TQueryStatement s(&database);
    s.PrepareStatement(text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    s.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
}

// Runs a prepared statement (again) and gives its result as ResultLines does.
inline std::vector<std::string> ExecutedLines(TQueryStatement& s) {
    TDataCursor* result = nullptr;
    std::string plan;
    s.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    return ResultLines(*result);
}

}  // namespace korvel::sqltest
