// Moving 100,000 records in and out of a table, ours against SQLite's C API, same machine, one run:
//   1. export to a delimited text file (quoted names, CR LF lines);
//   2. import that file into an empty table with a primary and a secondary index;
//   3. a copy of the table into another table through memory (ours: save to a stream and load it;
//      SQLite: every row read into memory, then inserted);
//   4. adding a field with a default by rewriting every record (ours: AlterTable's full rewrite;
//      SQLite: a new table filled by INSERT ... SELECT, the old one dropped and the new renamed,
//      which is what SQLite itself does for changes its ALTER TABLE cannot make in place).
// SQLite parses the text with a small reader of the same format and inserts through a prepared
// statement inside one transaction; our tables are opened exclusively. Ratios are our time over
// SQLite's (below 1: we are faster).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/lib/support/types.h"

namespace {

using namespace bench;
// Each of the import, the copy and the rewrite must end with this many records. NameOf multiplies
// in 32 bits, which holds up to i = 271,181.
constexpr int32_t kRecords = 100000;

// Seconds for each of the four tasks. count adds up the records found after import, copy and
// rewrite, so a complete run gives 3 * 100,000 = 300,000.
struct TTimes {
    double exportText = 0, importText = 0, copy = 0, alter = 0;
    long count = 0;
};

// 7919 and 100003 share no factor, so the numbers differ for all i up to kRecords and reach the
// name index in scattered order. Every tenth name carries quotes to exercise the escaping: i = 20
// gives 158380 % 100003 = 58377, hence Fornecedor 58377 "filial".
std::string NameOf(int32_t i) {
    std::string s = "Fornecedor " + std::to_string(i * 7919 % 100003);
    if (i % 10 == 0) s += " \"filial\"";
    return s;
}

// Fills one source table, then times export, import, copy and rewrite in that order. The import
// needs the file the export wrote, and the rewrite comes last because it changes the source that
// the earlier steps read.
TTimes RunOurs(const std::string& folder) {
    using namespace korvel;
    TTimes t;
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    StartEngine(engine);
    TDataSession session(engine);
    TDataDirectory db(&session, "bench", folder, false);

    const std::vector<TFieldDefinition> fields = IdNameAmountFields(40);
    const TIndexDefinitions defs = IdNameIndexes();
    // Returns a cursor the caller owns; all three are closed and deleted at the end of the
    // function, before db and the session go out of scope.
    auto create = [&](const std::string& name) {
        auto* c = new TDataCursor(db);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 1, defs, true);
        return c;
    };
    TDataCursor* source = create("origem");
    std::vector<uint8_t> r(source->RecordSize(), 0);
    for (int32_t i = 1; i <= kRecords; ++i) {
        const std::string name = NameOf(i);
        // Multiples of 1.25 are exact in binary, and the largest, 125,000, needs few digits, so
        // the amounts lose nothing on the way through text.
        const double amount = i * 1.25;
        source->InitRecord(r.data());
        source->PutField(1, r.data(), &i);
        source->PutField(2, r.data(), name.c_str());
        source->PutField(3, r.data(), &amount);
        source->AppendRecord(r.data(), false);
    }
    source->FlushBuffers(true, false, true, true, false);

    TDelimitedTextFormat format;
    // Copied from the source's own definitions and used for both export and import, so the columns
    // of the text meet the same fields in the same order.
    std::vector<TFieldDefinition> columns = {*source->GetFieldDefinitionByPos(1), *source->GetFieldDefinitionByPos(2),
                                             *source->GetFieldDefinitionByPos(3)};
    auto start = Clock::now();
    ExportTable(*source, folder + "ours.txt", columns, format);
    t.exportText = Seconds(start);

    TDataCursor* imported = create("importada");
    start = Clock::now();
    // The value returned by the import is its share of the record total.
    t.count += ImportTable(*imported, folder + "ours.txt", {columns.begin(), columns.end()}, format);
    // Flushing is inside the clock here and after the copy, as COMMIT is on the SQLite side.
    imported->FlushBuffers(true, false, true, true, false);
    t.importText = Seconds(start);

    TDataCursor* copy = create("copia");
    start = Clock::now();
    // The whole table is held in memory as one byte vector before loading starts. Saving and
    // loading must name the same stream kind.
    const std::vector<uint8_t> stream = SaveToStream(*source, kStreamPlain);
    LoadFromStream(*copy, stream.data(), stream.size(), kStreamPlain);
    copy->FlushBuffers(true, false, true, true, false);
    t.copy = Seconds(start);
    t.count += copy->TotalRecordCount();

    TAlterTableParams p;
    // The parameters describe the complete new table rather than the change: the three old fields
    // and the index definitions are given again, with the new field appended as number 4.
    p.Fields = fields;
    TFieldDefinition extra;
    extra.FieldNum = 4;
    extra.FieldName = "Extra";
    extra.DataType = fldSTRING;
    extra.Length = 10;
    // The same default as in the SQLite table, so both sides fill the new column with equal text.
    extra.Default = "novo";
    p.Fields.push_back(extra);
    p.NumberOfIndexes = 1;
    p.Indexes = defs;
    p.SuppressBackups = true;
    // The cursor is closed while AlterTable works on its table and opened again to read the count;
    // both calls stay outside the clock.
    source->CloseCursor();
    start = Clock::now();
    AlterTable(*source, p);
    t.alter = Seconds(start);
    source->OpenCursor();
    t.count += source->TotalRecordCount();
    for (TDataCursor* c : {source, imported, copy}) {
        c->CloseCursor();
        delete c;
    }
    return t;
}

// The statement text doubles as the label handed to Check. Callers may pass c_str() of a temporary
// string, which lives until the call has returned.
void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// One line of the text: columns split at commas outside double quotes, doubled quotes made single.
std::vector<std::string> SplitLine(const std::string& line) {
    // Starting with one empty column keeps back() valid, and an empty line yields a single empty
    // column.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Runs the same four tasks on one connection, in the order RunOurs uses. The insert handle serves
// three statements in turn, each finalized before the next is prepared.
TTimes RunSqlite(const std::string& folder) {
    TTimes t;
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "peer.sqlite").c_str(), &db), db, "open");
    const char* schema = "(id INTEGER PRIMARY KEY, name TEXT, amount REAL)";
    // All three tables get their name index while empty, so the import and the copy pay for
    // keeping it up with each row.
    for (const char* table : {"origem", "importada", "copia"}) {
        Exec(db, (std::string("CREATE TABLE ") + table + schema).c_str());
        Exec(db, (std::string("CREATE INDEX ") + table + "_byname ON " + table + "(name)").c_str());
    }
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO origem VALUES(?,?,?)", -1, &insert, nullptr), db, "prepare");
    for (int32_t i = 1; i <= kRecords; ++i) {
        const std::string name = NameOf(i);
        sqlite3_bind_int(insert, 1, i);
        // name dies at the end of each pass, so SQLite is told to take its own copy.
        sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i * 1.25);
        Check(sqlite3_step(insert), db, "insert");
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");

    auto start = Clock::now();
    {
        FILE* out = std::fopen((folder + "peer.txt").c_str(), "wb");
        // The stream uses this buffer until fclose, so it has to live as long as the file is open.
        // setvbuf must also come before the first read or write.
        std::vector<char> buffer(65536);
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        sqlite3_stmt* scan = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT id, name, amount FROM origem", -1, &scan, nullptr), db, "scan");
        std::string quoted;
        while (sqlite3_step(scan) == SQLITE_ROW) {
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(scan, 1));
            quoted.assign(1, '"');
            for (const char* p = name; *p; ++p) {
                // A quote inside the name is written twice, the form SplitLine turns back into
                // one.
                if (*p == '"') quoted += '"';
                quoted += *p;
            }
            quoted += '"';
            // Fifteen significant digits hold every amount exactly; 99,999 * 1.25 prints as
            // 124998.75. The file is opened in binary mode, so the CR LF is written as given on
            // any platform.
            std::fprintf(out, "%d,%s,%.15g\r\n", sqlite3_column_int(scan, 0), quoted.c_str(),
                         sqlite3_column_double(scan, 2));
        }
        sqlite3_finalize(scan);
        // Closing writes out what is still buffered, so it belongs inside the timed stretch.
        std::fclose(out);
    }
    t.exportText = Seconds(start);

    start = Clock::now();
    {
        FILE* in = std::fopen((folder + "peer.txt").c_str(), "rb");
        std::vector<char> buffer(65536);
        std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
        Exec(db, "BEGIN");
        Check(sqlite3_prepare_v2(db, "INSERT INTO importada VALUES(?,?,?)", -1, &insert, nullptr), db, "prepare");
        std::string line;
        // c is an int so that EOF stays distinct from every byte value. A record is inserted when
        // its LF arrives, so the last line needs one too, and the export above ends each line that
        // way. Names hold no line breaks, which lets lines be cut before quotes are looked at.
        for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
            if (c == '\r') continue;
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            const std::vector<std::string> cols = SplitLine(line);
            line.clear();
            // The three columns are read without checking how many SplitLine found, which relies
            // on the file having been written by the export just above.
            sqlite3_bind_int(insert, 1, std::atoi(cols[0].c_str()));
            sqlite3_bind_text(insert, 2, cols[1].c_str(), static_cast<int>(cols[1].size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, std::strtod(cols[2].c_str(), nullptr));
            Check(sqlite3_step(insert), db, "import");
            sqlite3_reset(insert);
            // Counted as rows go in, which is why importada is left out of the SELECT COUNT(*)
            // loop at the end.
            ++t.count;
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        std::fclose(in);
    }
    t.importText = Seconds(start);

    // Row by row through memory, as a stream moves them (INSERT ... SELECT between tables of one
    // schema copies whole pages and would not compare the same work).
    start = Clock::now();
    {
        // The name is a string of its own because the pointer from sqlite3_column_text is lost at
        // the next step.
        struct TRowCopy {
            int32_t id;
            std::string name;
            double amount;
        };
        std::vector<TRowCopy> held;
        sqlite3_stmt* scan = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT id, name, amount FROM origem", -1, &scan, nullptr), db, "scan");
        while (sqlite3_step(scan) == SQLITE_ROW)
            held.push_back({sqlite3_column_int(scan, 0), reinterpret_cast<const char*>(sqlite3_column_text(scan, 1)),
                            sqlite3_column_double(scan, 2)});
        sqlite3_finalize(scan);
        Exec(db, "BEGIN");
        Check(sqlite3_prepare_v2(db, "INSERT INTO copia VALUES(?,?,?)", -1, &insert, nullptr), db, "prepare");
        for (const TRowCopy& row : held) {
            sqlite3_bind_int(insert, 1, row.id);
            // held stays unchanged until the statement is finalized, so the names can be bound
            // without another copy.
            sqlite3_bind_text(insert, 2, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.amount);
            Check(sqlite3_step(insert), db, "copy");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
    }
    t.copy = Seconds(start);

    start = Clock::now();
    // The order matters: the rows must be copied before origem is dropped, and its name must be
    // free before novo can take it. Dropping the table also removes its index, so origem_byname is
    // created again, in one go over the filled table.
    Exec(db, "BEGIN");
    Exec(db, "CREATE TABLE novo(id INTEGER PRIMARY KEY, name TEXT, amount REAL, extra TEXT DEFAULT 'novo')");
    // extra is not in the column list, so each row receives the default from the new table.
    Exec(db, "INSERT INTO novo(id, name, amount) SELECT id, name, amount FROM origem");
    Exec(db, "DROP TABLE origem");
    Exec(db, "ALTER TABLE novo RENAME TO origem");
    Exec(db, "CREATE INDEX origem_byname ON origem(name)");
    Exec(db, "COMMIT");
    t.alter = Seconds(start);

    for (const char* table : {"copia", "origem"}) {
        sqlite3_stmt* count = nullptr;
        Check(sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &count, nullptr), db,
              "count");
        if (sqlite3_step(count) == SQLITE_ROW) t.count += sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    // Every statement has been finalized by this point; sqlite3_close refuses to close a
    // connection that still has open ones.
    sqlite3_close(db);
    return t;
}

}  // namespace

// SQLite runs first and our engine second in one temporary folder, under different file names
// (peer.txt and ours.txt), so neither overwrites the other's text.
int main() {
    char tmpl[] = "/tmp/vermana-bench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(tmpl)) + "/";
    const TTimes peer = RunSqlite(folder);
    const TTimes ours = RunOurs(folder);
    std::filesystem::remove_all(folder);

    std::printf("%-46s %9s %9s %8s\n", "work (100,000 records)", "sqlite s", "ours s", "ratio");
    // Takes the SQLite time first, although the ratio divides ours by it: 0.5 s against 0.25 s of
    // ours prints 0.50.
    auto line = [](const char* what, double peerTime, double oursTime) {
        std::printf("%-46s %9.3f %9.3f %8.2f\n", what, peerTime, oursTime, oursTime / peerTime);
    };
    line("export to delimited text", peer.exportText, ours.exportText);
    line("import delimited text, primary + secondary", peer.importText, ours.importText);
    line("copy into another table through memory", peer.copy, ours.copy);
    line("add a field by rewriting every record", peer.alter, ours.alter);
    std::printf("ratio = our time / SQLite's time (below 1: faster)\n");
    // Comparing with the fixed total as well catches the case where both sides lose the same
    // number of records. The exit code of 1 lets a script notice it.
    if (ours.count != peer.count || ours.count != 3L * kRecords) {
        std::printf("record counts differ: %ld vs %ld\n", ours.count, peer.count);
        return 1;
    }
    return 0;
}
