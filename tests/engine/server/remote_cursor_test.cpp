// One suite of table and cursor cases run three times: over a local database, over the same tables
// served by the server program on loopback through the remote cursor classes, and through the
// engine's own cursor, database and statement in a remote session (the same code as the local
// run): each case writes a transcript of what it saw (records, flags, counts, error codes), and
// every run must give the transcript the case expects.
#include "engine/core/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "engine/server/config/configuration.h"
#include "engine/core/remote/remote_statement.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/server/local_sql.h"
#include "tests/engine/server/sample_table.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/server_program.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

using Transcript = std::vector<std::string>;

// Where the two cursors differ in their arguments.
bool FindKey(TDataCursor& c, const uint8_t* key, bool soft, uint8_t* record) {
    // Each helper from here on exists as a pair of overloads, one per cursor class, so a case
    // template calls a single name and the cursor's static type picks the right argument list.
    // When a case needs a call whose arguments differ between the classes, add both overloads;
    // with only one, the other instantiation listed in Cases() does not compile.
    return c.Find(true, key, 1, soft, 0, record);
}
bool FindKey(TRemoteCursor& c, const uint8_t* key, bool soft, uint8_t* record) {
    return c.Find(key, 1, soft, 0, record);
}
void Range(TDataCursor& c, const uint8_t* begin, const uint8_t* end) { c.SetRange(true, begin, 1, end, 1); }
void Range(TRemoteCursor& c, const uint8_t* begin, const uint8_t* end) { c.SetRange(begin, 1, end, 1); }
// Opens field 3, the memo column that the "notes" table has after ID and Name. The size comes back
// through the reference, and Blobs starts it at -1 so that a reported 0 can only have been written
// by the call.
void OpenMemo(TDataCursor& c, uint8_t* record, uint8_t mode, int32_t& size) {
    c.OpenBlob(3, record, mode, false, false, size);
}
void OpenMemo(TRemoteCursor& c, uint8_t* record, uint8_t mode, int32_t& size) { c.OpenBlob(3, record, mode, false, size); }

// The local cursor hands the filter handle back through its last argument, the remote one as a
// return value; both overloads return it, so Filters can store it either way. A bad expression
// raises instead of returning a handle, which Filters records through Outcome.
int32_t AddExpr(TDataCursor& c, const std::string& text) {
    int32_t handle = 0;
    c.AddFilter(nullptr, &text, nullptr, false, false, false, false, false, nullptr, handle);
    return handle;
}
int32_t AddExpr(TRemoteCursor& c, const std::string& text) { return c.AddExprFilter(text); }
using RecordTest = std::function<bool(const uint8_t* record)>;
// The local cursor takes a plain function pointer plus a data pointer, so the lambda captures
// nothing and gets the test back by casting the data argument. The filter refers to the caller's
// RecordTest and does not own it: the object must live until the filter is dropped, as Filters
// ensures by dropping everything before its lambda goes out of scope.
int32_t AddCallback(TDataCursor& c, RecordTest* test) {
    int32_t handle = 0;
    c.AddFilter(
        test, nullptr, nullptr, false, false, false, false, false,
        [](void* data, TDataCursor*, uint16_t, int32_t, const uint8_t* record) {
            return (*static_cast<RecordTest*>(data))(record);
        },
        handle);
    return handle;
}
// Here a capturing lambda carries the same raw pointer, so the lifetime rule is the one of the
// local overload: the RecordTest must outlive the filter.
int32_t AddCallback(TRemoteCursor& c, RecordTest* test) {
    return c.AddCallbackFilter([test](int32_t, const uint8_t* record) { return (*test)(record); });
}
// Handle 0 drops every filter of the cursor, active ones included; Filters relies on this when it
// expects all three records back after Drop(*c, 0).
void Drop(TDataCursor& c, int32_t handle) { c.DropFilter(handle, false); }
// Creates the cursor's table with an ID (unique key) and a Name of 20 characters.
void InitRow(TDataCursor& c, uint8_t* record) { c.InitRecord(record); }
// Zeroes RecordSize() bytes of the caller's buffer, so the buffer must be at least that long.
// BlockWrites passes an image of exactly that size.
void InitRow(TRemoteCursor& c, uint8_t* record) { std::memset(record, 0, c.RecordSize()); }
void ReleaseMemo(TDataCursor& c, uint8_t* record) { c.CancelAllBlobs(record); }
// Frees only field 3, while the local overload releases the blobs of the whole image. For the
// sample tables the result is the same, since field 3 is the memo they carry; a table with a
// second blob field would need a further call here.
void ReleaseMemo(TRemoteCursor& c, uint8_t* record) { c.FreeBlob(3, record); }
// The text "made" is the table's description, and SampleFields() supplies two columns: Tables
// reads both back as "header made 2". The two overloads must go on passing the same values, since
// both sides are held to one expected transcript.
void CreateSample(TDataCursor& c) {
    c.CreateTable(0, 1, 0, false, "", "made", 4096, 512, 0, nullptr, {}, {}, false, servertest::SampleFields(), 0,
                  servertest::SampleIndexes(), false);
}
void CreateSample(TRemoteCursor& c) {
    c.CreateTable(0, 1, 0, false, "", "made", 4096, 512, 0, nullptr, {}, {}, false, servertest::SampleFields(), 0,
                  servertest::SampleIndexes());
}
void Drop(TRemoteCursor& c, int32_t handle) { c.DropFilter(handle); }

// What a long operation reported: the steps in order, and the log lines without their figures
// (they carry times and sizes).
struct Reports {
    std::string steps;
    std::vector<std::string> lines;
    // Progress arrives many times per step, so a step is added only when its text followed by a
    // space is not already in the list. Ten calls with "orders (data)" leave one "orders (data) ".
    // The percentage is discarded, which keeps the transcript independent of how often progress is
    // reported.
    void Step(const std::string& step, uint16_t percent) {
        if (steps.empty() || steps.rfind(step + " ") == std::string::npos) steps += step + " ";
        (void)percent;
    }
    // Takes the line by value because the digits are erased in place. The cases compare only how
    // many lines came in, so a change in the wording of the log does not disturb the transcript,
    // but one more or one fewer line does.
    void Line(std::string line) {
        std::erase_if(line, [](char ch) { return ch >= '0' && ch <= '9'; });
        lines.push_back(line);
    }
    // The backup time differs from run to run, so only whether it exceeds 40000 enters the
    // transcript. A file that could not be read leaves an empty description and no tables, which
    // gives "no info  undated" with two spaces; the expected text in Cases() depends on that
    // spacing.
    static std::string Info(bool done, const std::string& description, double when,
                            const std::vector<std::string>& tables) {
        std::string out = std::string(done ? "info " : "no info ") + description + (when > 40000 ? " dated" : " undated");
        for (const std::string& t : tables) out += " " + t;
        return out;
    }
};

// The local database and a cursor on it.
struct LocalSide {
    // A borrowed pointer: the test body opens and closes the database, except for a side made by
    // OpenMemory(), which closes its own in the destructor.
    TDataDirectory* db = nullptr;
    // Returns the cursor named but not yet opened, because exclusive and read-only mode have to be
    // set before OpenCursor(). The cursor refers to *db and must be gone before the database is
    // closed.
    std::unique_ptr<TDataCursor> Cursor(const std::string& table) {
        auto c = std::make_unique<TDataCursor>(*db);
        c->SetTableName(table);
        return c;
    }
    // Sorted, so that the transcript does not depend on the order in which the engine lists the
    // tables.
    std::vector<std::string> Tables() {
        std::vector<std::string> names;
        db->ListTableNames(names, false);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<servertest::LocalSql> Sql() { return std::make_unique<servertest::LocalSql>(*db); }
    // Files of the database: a path here, a name for the server.
    std::string File(const std::string& name) const { return db->Directory() + name; }
    // Backups with their reports: the steps and the log lines.
    Reports* reports = nullptr;
    // The callbacks are plain function pointers, so the Reports object travels as their data
    // argument, and the pointer is taken at the moment Hook() runs. Set reports before calling
    // Backup or Restore, and keep the object alive while the database can still report; to start
    // afresh, clear the object rather than pointing to another one.
    void Hook() {
        db->SetSteppedProgressCallback(reports, [](void* r, const std::string& step, uint16_t percent) {
            static_cast<Reports*>(r)->Step(step, percent);
        });
        db->SetLogCallback(reports, [](void* r, const std::string& line) { static_cast<Reports*>(r)->Line(line); });
    }
    // Builds a full path from the database's directory, where the remote side passes the bare
    // name. Hook() is called before the operation starts, or its first steps would not be
    // recorded.
    bool Backup(const std::string& name, const std::vector<std::string>& tables) {
        Hook();
        return db->Backup(db->Directory() + name, "copy", 6, tables, true, true);
    }
    bool Restore(const std::string& name, const std::vector<std::string>& tables) {
        Hook();
        return db->Restore(db->Directory() + name, tables, true, true);
    }
    std::string BackupInfo(const std::string& name) {
        std::string description;
        double when = 0;
        std::vector<std::string> tables;
        const bool done = db->BackupInfo(db->Directory() + name, description, when, tables);
        return Reports::Info(done, description, when, tables);
    }
    // Uses a cursor of its own that is named and set exclusive but never opened here, so the case
    // must have closed its cursors on the table first. The reports hang on this cursor and not on
    // the database, so Hook() would not serve. The result is true when there were no findings.
    bool Verify(const std::string& table) {
        TDataCursor c(*db);
        c.SetTableName(table);
        c.SetExclusive(true);
        c.SetSteppedProgressCallback(reports, [](void* r, const std::string& step, uint16_t percent) {
            static_cast<Reports*>(r)->Step(step, percent);
            return true;
        });
        c.SetLogCallback(reports, [](void* r, const std::string& line) {
            static_cast<Reports*>(r)->Line(line);
            return true;
        });
        TRepairOptions options;
        return RepairTable(c, options);
    }
    // A null table list starts a transaction over the whole database; StartOn passes the address
    // of a list to restrict it. RestrictedTransactions gives a temporary list, which exists only
    // until StartOn returns.
    void Start() { db->StartTransaction(false, nullptr); }
    void StartOn(const std::vector<std::string>& tables) { db->StartTransaction(false, &tables); }
    void Commit() { db->CommitTransaction(false, true, false); }
    void Rollback() { db->RollbackTransaction(false); }
    // The session's in-memory database, closed with the returned side.
    bool closes = false;
    ~LocalSide() {
        if (closes) db->DataSession()->CloseDataDirectory(db, true);
    }
    // Opens the in-memory database in the same session as the side it is called on and marks the
    // new side as its owner. The returned side must outlive every cursor and statement made from
    // it, so a case declares it first and it is destroyed last.
    std::unique_ptr<LocalSide> OpenMemory() {
        auto m = std::make_unique<LocalSide>();
        m->db = static_cast<TDataDirectory*>(db->DataSession()->OpenDataDirectory("Memory", "", false, false, true));
        m->closes = true;
        return m;
    }
    void CloneCurrent(TDataCursor& c, uint8_t* record) { c.CloneCurrentRecord(record); }
};

struct RemoteSide {
    // Owned here, unlike the pointer in LocalSide, so it goes with the side. It refers to the
    // session it was made from, which therefore has to live longer.
    std::unique_ptr<TRemoteDatabase> db;
    std::unique_ptr<TRemoteCursor> Cursor(const std::string& table) {
        auto c = std::make_unique<TRemoteCursor>(*db);
        c->SetTableName(table);
        return c;
    }
    std::vector<std::string> Tables() {
        std::vector<std::string> names;
        db->ListTableNames(names);
        std::sort(names.begin(), names.end());
        return names;
    }
    // A fresh statement per call. LocalSql offers the same calls for the other side, which lets
    // Statements and MemoryDatabase be written once.
    std::unique_ptr<TRemoteStatement> Sql() { return std::make_unique<TRemoteStatement>(*db); }
    // The server places the file in the database's folder by itself and refuses a name that holds
    // a path with error 11308, as BackupFilesStayInTheDatabaseFolder checks.
    std::string File(const std::string& name) const { return name; }
    Reports* reports = nullptr;
    // The lambdas capture the side and read its reports pointer when they are called, not when
    // they are installed. The side must therefore outlive the database or cursor whose hooks these
    // are, and reports must be set before the operation runs.
    void Hook(TRemoteReportHooks& hooks) {
        hooks.SteppedProgress = [this](const std::string& step, uint16_t percent) { reports->Step(step, percent); };
        hooks.Log = [this](const std::string& line) { reports->Line(line); };
    }
    bool Backup(const std::string& name, const std::vector<std::string>& tables) {
        Hook(db->Reports());
        return db->Backup(name, "copy", 6, tables);
    }
    bool Restore(const std::string& name, const std::vector<std::string>& tables) {
        Hook(db->Reports());
        return db->Restore(name, tables);
    }
    std::string BackupInfo(const std::string& name) {
        std::string description;
        double when = 0;
        std::vector<std::string> tables;
        const bool done = db->BackupInfo(name, description, when, tables);
        return Reports::Info(done, description, when, tables);
    }
    // Hooks the cursor's own Reports(), since the repair runs through the cursor; hooks on the
    // database belong to Backup and Restore.
    bool Verify(const std::string& table) {
        TRemoteCursor c(*db);
        c.SetTableName(table);
        Hook(c.Reports());
        return c.RepairTable(true);
    }
    void Start() { db->StartTransaction(); }
    void StartOn(const std::vector<std::string>& tables) { db->StartTransaction(&tables); }
    void Commit() { db->CommitTransaction(); }
    void Rollback() { db->RollbackTransaction(); }
    // Needs no registration by the administrator: "Memory" is a name the server knows by itself.
    // It uses the same session as this side, because the tables in it belong to that one server
    // session.
    std::unique_ptr<RemoteSide> OpenMemory() {
        auto m = std::make_unique<RemoteSide>();
        m->db = std::make_unique<TRemoteDatabase>(db->Session(), "Memory");
        return m;
    }
};

// A record image of the sample table: ID and Name set, everything else zero.
template <class C>
std::vector<uint8_t> Row(C& c, int32_t id, const std::string& name) {
    // Each field takes one leading byte, set to 1 here, followed by its value at Offset + 1.
    // Zeroing the image first also terminates the name, so the name must be shorter than the
    // field's storage; nothing here checks that. The cursor has to be open, or the field
    // definitions and the record size are not there to use.
    std::vector<uint8_t> r(c.RecordSize(), 0);
    const auto* idField = c.GetFieldDefinition(1);
    const auto* nameField = c.GetFieldDefinition(2);
    r[idField->Offset] = 1;
    std::memcpy(r.data() + idField->Offset + 1, &id, 4);
    r[nameField->Offset] = 1;
    std::memcpy(r.data() + nameField->Offset + 1, name.data(), name.size());
    return r;
}

// The reverse of Row: skips the leading byte of each field and reads the ID and the
// zero-terminated name, giving for example "10 Ana". It does not look at the leading byte, so a
// field without a value shows whatever bytes stand there. Cases depend on the exact form, and
// Filters even indexes into it.
template <class C>
std::string Show(C& c, const uint8_t* r) {
    const auto* idField = c.GetFieldDefinition(1);
    const auto* nameField = c.GetFieldDefinition(2);
    int32_t id = 0;
    std::memcpy(&id, r + idField->Offset + 1, 4);
    return std::to_string(id) + " " + std::string(reinterpret_cast<const char*>(r + nameField->Offset + 1));
}

// Every record the cursor passes from the start, then its count.
template <class C>
std::string Scan(C& c) {
    // Moves the cursor to the end, so a case that needs a position afterwards has to set it again.
    // Filters, ranges and the chosen index apply to both the records and the count: with the
    // filter ID > 15 the text is "20 Bruno;30 Carla; count 2". With no record it is " count 0",
    // and the leading space explains double spaces such as "emptied  count 0".
    std::vector<uint8_t> r(c.RecordSize());
    std::string out;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) out += Show(c, r.data()) + ";";
    return out + " count " + std::to_string(c.RecordCount());
}

// The error an operation raises, as a transcript line ("ok" when none).
std::string Outcome(const std::function<void()>& operation) {
    // Catches engine errors only and keeps just the code, so a change in a message's wording does
    // not show. Another kind of exception passes through to the loop in
    // LocalAndRemoteGiveTheSameResults, which writes it down as a "raised" line. Whatever the
    // operation changed before it failed stays changed.
    try {
        operation();
    } catch (const EEngineError& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
    return "ok";
}

// The cases: each is run once per side.
template <class Side>
void ReadAndNavigate(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    // The records were inserted as 30, 10, 20, so reading them as 10, 20, 30 shows that the cursor
    // follows the ID index and not the order of insertion.
    t.push_back(Scan(*c));
    std::vector<uint8_t> r(c->RecordSize());
    // SetToEnd stands behind the last record, so the first GetPriorRecord gives 30 Carla. Stepping
    // back from 10 Ana returns 8705, which ends the loop with the cursor before the first record,
    // and IsBOF() must agree.
    c->SetToEnd();
    std::string back;
    uint16_t status = 0;
    while ((status = c->GetPriorRecord(r.data())) == 0) back += Show(*c, r.data()) + ";";
    t.push_back(back + " " + std::to_string(status) + (c->IsBOF() ? " BOF" : ""));
    c->SetToBegin();
    // Right after SetToBegin no record is current, so the read reports 8705 and the buffer must
    // not be used; that is why only the status is written here. Two steps forward then make 20
    // Bruno current.
    t.push_back("current " + std::to_string(c->GetCurrentRecord(r.data(), false)));
    c->GetNextRecord(r.data());
    c->GetNextRecord(r.data());
    const uint16_t current = c->GetCurrentRecord(r.data(), false);
    t.push_back("current " + std::to_string(current) + " " + Show(*c, r.data()));
    // A bookmark taken here brings the cursor back from anywhere.
    std::vector<uint8_t> mark(c->BookmarkSize());
    c->GetBookmark(mark.data());
    // Moving away first is what gives the test its meaning: if the cursor stayed on 20, a bookmark
    // that did nothing would still seem to work.
    c->SetToEnd();
    t.push_back(std::string("bookmark ") + (c->SetToBookmark(mark.data(), false, false) ? "found" : "lost"));
    c->GetCurrentRecord(r.data(), false);
    t.push_back(Show(*c, r.data()));
    t.push_back("table " + std::to_string(c->FieldCount()) + " fields, " + c->GetFieldDefinition(2)->FieldName);
}

template <class Side>
void WriteRecords(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    auto r = Row(*c, 15, "Eva");
    t.push_back("append " + Outcome([&] { c->AppendRecord(r.data()); }));
    std::vector<uint8_t> at(c->RecordSize());
    // After an append the cursor stands on the new record, so this reads 15 Eva without any move.
    c->GetCurrentRecord(at.data(), false);
    t.push_back("stands on " + Show(*c, at.data()));
    auto dup = Row(*c, 20, "Twin");
    // ID 20 exists already and the index on ID is unique, so the append fails with 9729 and adds
    // nothing; the scan at the end would show a second 20 otherwise.
    t.push_back("duplicate " + Outcome([&] { c->AppendRecord(dup.data()); }));
    // Ana (10) becomes 11 Anabela: only under the record's lock.
    c->SetToBegin();
    c->GetNextRecord(at.data());
    auto changed = Row(*c, 11, "Anabela");
    std::memcpy(changed.data(), at.data(), c->GetFieldDefinition(1)->Offset);  // the record's own header
    t.push_back("lock " + Outcome([&] { c->GetCurrentRecord(at.data(), true); }));
    // Copied again because the locking read has just refilled the buffer: the bytes in front of
    // the first field must be those of the record as it was read under the lock. They come from
    // the engine and not from Row, which leaves them zero.
    std::memcpy(changed.data(), at.data(), c->GetFieldDefinition(1)->Offset);
    t.push_back("modify " + Outcome([&] { c->ModifyRecord(changed.data()); }));
    // Bruno (20) goes.
    c->SetToBegin();
    c->GetNextRecord(at.data());
    c->GetNextRecord(at.data());
    // Three steps, since the table now reads 11 Anabela, 15 Eva, 20 Bruno. The text of the line is
    // built before the delete, while the buffer surely holds the record that goes.
    c->GetNextRecord(at.data());
    const std::string deleted = "delete " + Show(*c, at.data());
    t.push_back(deleted + " " + Outcome([&] { c->DeleteRecord(at.data()); }));
    t.push_back(Scan(*c));
    // Another cursor on the same table sees the same rows.
    auto d = side.Cursor("orders");
    d->SetReadOnly(true);
    d->OpenCursor();
    t.push_back(Scan(*d));
}

template <class Side>
void Blocks(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    const int32_t size = c->RecordSize();
    // Room for eight records and eight bookmarks, with eight spare bytes behind the marks. The
    // largest request below is five, so raise the factor before asking for more than eight.
    // Records are packed RecordSize() apart and bookmarks BookmarkSize() apart.
    std::vector<uint8_t> records(static_cast<size_t>(size) * 8), marks(static_cast<size_t>(c->BookmarkSize()) * 8 + 8);
    // The count goes in as the number wanted and comes out as the number read. A block cut short
    // by the end of the table still delivers what it found: "next" asks for 5 after 10 and 20 and
    // gives 8706 with the single record 30. Going back likewise gives 8705 with 10 and 20, in
    // table order.
    auto read = [&](const std::string& what, auto&& call) {
        int32_t n = 0;
        const uint16_t status = call(n);
        std::string line = what + " " + std::to_string(status) + ":";
        for (int32_t i = 0; i < n; ++i) line += " " + Show(*c, records.data() + i * size);
        t.push_back(line);
    };
    read("first", [&](int32_t& n) { n = 2; return c->ReadFirstRecordBlock(n, records.data(), marks.data()); });
    read("next", [&](int32_t& n) { n = 5; return c->ReadNextRecordBlock(n, records.data(), marks.data()); });
    read("last", [&](int32_t& n) { n = 1; return c->ReadLastRecordBlock(n, records.data(), marks.data()); });
    read("prior", [&](int32_t& n) { n = 5; return c->ReadPriorRecordBlock(n, records.data(), marks.data()); });
    read("absolute", [&](int32_t& n) {
        n = 2;
        return c->ReadAbsoluteRecordBlock(1, n, records.data(), marks.data());
    });
    // From the bookmark of the first record read (20 Bruno), then those records as they are now.
    read("first", [&](int32_t& n) { n = 2; return c->ReadFirstRecordBlock(n, records.data(), marks.data()); });
    // Copies the second entry of the marks, from BookmarkSize() to twice that. The block just read
    // holds 10 Ana and 20 Bruno, so the entry belongs to 20. A copy is needed because the next
    // read overwrites the array that the mark would otherwise point into.
    const std::vector<uint8_t> mark(marks.begin() + c->BookmarkSize(), marks.begin() + 2 * c->BookmarkSize());
    read("from bookmark", [&](int32_t& n) {
        n = 5;
        return c->ReadBookmarkRecordBlock(0, mark.data(), false, n, records.data(), marks.data());
    });
    auto other = side.Cursor("orders");
    other->OpenCursor();
    other->SetToBookmark(mark.data(), false, false);
    std::vector<uint8_t> r(other->RecordSize());
    other->GetCurrentRecord(r.data(), false);
    // The modify needs the record's lock, so the record is read once more with locking, and its
    // leading bytes then go into the changed image. The first cursor still holds the block with 20
    // Bruno and 30 Carla at this point.
    other->GetCurrentRecord(r.data(), true);
    auto changed = Row(*other, 20, "Bea");
    std::memcpy(changed.data(), r.data(), other->GetFieldDefinition(1)->Offset);
    other->ModifyRecord(changed.data());
    // Reads both records again by their bookmarks into the same buffer. The first was changed
    // through the other cursor, so 20 Bruno has to turn into 20 Bea while 30 Carla stays; without
    // the change in between, a refresh that did nothing would pass.
    c->RefreshRecordBlock(2, records.data(), marks.data());
    t.push_back("refreshed " + Show(*c, records.data()) + " " + Show(*c, records.data() + size));
    // One cursor put where the other stands.
    other->SetToEnd();
    other->GetPriorRecord(r.data());
    c->SetToDataCursor(*other);
    c->GetCurrentRecord(r.data(), false);
    t.push_back("set to cursor " + Show(*c, r.data()));
}

template <class Side>
void FindLocateRanges(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    std::vector<uint8_t> r(c->RecordSize());
    // The keys of 10 and 30 are the bookmarks of their records in the primary index.
    std::vector<uint8_t> key10(c->BookmarkSize()), key30(c->BookmarkSize());
    c->SetToBegin();
    c->GetNextRecord(r.data());
    c->GetBookmark(key10.data());
    c->SetToEnd();
    c->GetPriorRecord(r.data());
    c->GetBookmark(key30.data());
    c->SetToBegin();
    t.push_back(std::string("find 30 ") + (FindKey(*c, key30.data(), false, r.data()) ? Show(*c, r.data()) : "no"));
    // Lists the fields to compare, here only field 2, the name. Locate is told that one field
    // counts, so the ID of 0 in the sought image plays no part.
    TKeyFields fields{};
    fields[0] = 2;
    auto sought = Row(*c, 0, "bruno");
    t.push_back(std::string("locate bruno nocase ") +
                (c->Locate(1, fields, sought.data(), true, 0, r.data()) ? Show(*c, r.data()) : "no"));
    t.push_back(std::string("locate bruno case ") +
                (c->Locate(1, fields, sought.data(), false, 0, r.data()) ? Show(*c, r.data()) : "no"));
    // The 2 passed below limits the comparison to two characters, so "Ca" finds Carla, where 0
    // compares the whole value. The case-sensitive search for "bruno" fails because the table
    // holds "Bruno".
    auto partial = Row(*c, 0, "Ca");
    t.push_back(std::string("locate Ca partial ") +
                (c->Locate(1, fields, partial.data(), false, 2, r.data()) ? Show(*c, r.data()) : "no"));
    // 20 lies between the keys: the range keeps 10, 20 and 30, a range from 30 keeps 30.
    Range(*c, key10.data(), key30.data());
    t.push_back("range " + Scan(*c));
    // Both ends of a range belong to it, so equal ends keep exactly the record with that key: 30
    // Carla, count 1.
    Range(*c, key30.data(), key30.data());
    t.push_back("range " + Scan(*c));
    c->ResetRange();
    t.push_back("reset " + Scan(*c));
}

template <class Side>
void LocksAndSemaphores(Side& side, Transcript& t) {
    auto a = side.Cursor("orders");
    auto b = side.Cursor("orders");
    a->OpenCursor();
    b->OpenCursor();
    std::vector<uint8_t> r(a->RecordSize());
    // Semaphores answer with a flag instead of an error. Taking number 5 a second time gives 0
    // even for the cursor that holds it, releasing it gives 1, and releasing number 6, which
    // nobody took, gives 0.
    t.push_back("semaphore a " + std::to_string(a->LockSemaphore(5)));
    t.push_back("semaphore again " + std::to_string(a->LockSemaphore(5)));
    t.push_back("unlock semaphore " + std::to_string(a->UnlockSemaphore(5)));
    t.push_back("unlock unheld " + std::to_string(a->UnlockSemaphore(6)));
    t.push_back("lock table " + Outcome([&] { a->LockTable(); }));
    t.push_back("unlock table " + Outcome([&] { a->UnlockTable(); }));
    a->SetToBegin();
    a->GetNextRecord(r.data());
    t.push_back("record lock " + Outcome([&] { a->GetCurrentRecord(r.data(), true); }));
    t.push_back("unlock record " + Outcome([&] { a->UnlockRecord(0); }));
    // Read through the second cursor after every lock has been released: the locking must leave
    // the other user's view of the table unchanged.
    t.push_back(Scan(*b));
}

template <class Side>
void Blobs(Side& side, Transcript& t) {
    auto c = side.Cursor("notes");
    c->OpenCursor();
    auto r = Row(*c, 1, "memo");
    int32_t size = -1;
    OpenMemo(*c, r.data(), kBlobOpenWrite, size);
    t.push_back("opened empty " + std::to_string(size));
    const std::string text = "hello remote world";
    c->PutBlob(3, r.data(), 0, text.data(), static_cast<int32_t>(text.size()));
    c->AppendRecord(r.data());
    // The blob stays open until the append has stored the record, because the text put into it is
    // written with that record. Only then is it freed; freeing it earlier would give up the text
    // before it reached the table.
    c->FreeBlob(3, r.data());
    t.push_back(Scan(*c));
    std::vector<uint8_t> back(c->RecordSize());
    c->SetToBegin();
    const uint16_t status = c->GetNextRecord(back.data());
    t.push_back("read " + std::to_string(status) + " " + Show(*c, back.data()));
    OpenMemo(*c, back.data(), kBlobOpenRead, size);
    int32_t stored = 0;
    c->GetBlobSize(3, back.data(), stored);
    t.push_back("size " + std::to_string(size) + " " + std::to_string(stored));
    std::string part(6, '\0');
    int32_t actual = 0;
    // Reads 6 bytes from offset 6 of "hello remote world", which is "remote". The actual count
    // tells how much of the buffer is valid.
    c->GetBlob(3, back.data(), 6, part.data(), 6, actual);
    t.push_back("part " + std::to_string(actual) + " " + part.substr(0, static_cast<size_t>(actual)));
    // Asks for 100 bytes from offset 13, but the text has 18, so 18 - 13 = 5 come back and the
    // request is cut at the end of the blob. The buffer holds 6 bytes, so keep the offset at 12 or
    // above unless the buffer grows.
    c->GetBlob(3, back.data(), 13, part.data(), 100, actual);
    t.push_back("tail " + std::to_string(actual));
    c->FreeBlob(3, back.data());
    // Truncated and written back through a modify, under the record's lock.
    c->GetCurrentRecord(back.data(), true);
    OpenMemo(*c, back.data(), kBlobOpenWrite, size);
    c->TruncateBlob(3, back.data(), 5);
    // Order matters here: lock, open for writing, cut to 5 bytes, write the record, and only then
    // free the blob. The record is read afresh below, so that "hello" comes from the table and not
    // from the image that was changed.
    c->ModifyRecord(back.data());
    c->FreeBlob(3, back.data());
    c->SetToBegin();
    c->GetNextRecord(back.data());
    OpenMemo(*c, back.data(), kBlobOpenRead, size);
    std::string all(16, '\0');
    c->GetBlob(3, back.data(), 0, all.data(), 16, actual);
    t.push_back("after truncate " + all.substr(0, static_cast<size_t>(actual)));
    c->FreeAllBlobs(true);
}

template <class Side>
void Tables(Side& side, Transcript& t) {
    auto names = [&] {
        std::string s;
        for (const auto& n : side.Tables()) s += n + ",";
        return s;
    };
    t.push_back(names());
    auto c = side.Cursor("extra");
    // Set before the table is created and kept for the whole case, since emptying, renaming and
    // deleting the table all go through this same cursor.
    c->SetExclusive(true);
    CreateSample(*c);
    t.push_back("created " + names());
    t.push_back("again " + Outcome([&] { CreateSample(*c); }));
    TDataHeader header;
    std::string password;
    c->GetDataHeader(header, password);
    t.push_back("header " + header.Description + " " + std::to_string(header.FieldCount));
    c->OpenCursor();
    for (int32_t i = 1; i <= 3; ++i) {
        auto r = Row(*c, i, "n" + std::to_string(i));
        c->AppendRecord(r.data());
    }
    t.push_back(Scan(*c));
    t.push_back(std::string("size ") + (c->TableSize() > 0 ? "some" : "none"));
    c->EmptyTable();
    t.push_back("emptied " + Scan(*c));
    // The table is closed before it is renamed. The cursor follows the new name, so DeleteTable()
    // below removes "renamed", and the listing is back to the three tables the folder started
    // with.
    c->CloseCursor();
    c->RenameTable("renamed");
    t.push_back("renamed " + names());
    c->DeleteTable();
    t.push_back("deleted " + names());
    auto missing = side.Cursor("missing");
    t.push_back("open missing " + Outcome([&] { missing->OpenCursor(); }));
}

template <class Side>
void Filters(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    // Adding a filter only gives a handle; it has no effect until it is activated, and
    // deactivating keeps it for later use. The handle is activated a second time further down.
    const int32_t above = AddExpr(*c, "ID > 15");
    c->ActivateFilter(above);
    t.push_back("ID > 15: " + Scan(*c));
    c->DeactivateFilter(above);
    t.push_back("inactive: " + Scan(*c));
    RecordTest vowel = [&](const uint8_t* record) {
        // Show gives "10 Ana", so index 3 is the first letter of the name, but only while IDs have
        // two digits. The test lets through names that begin with A or C, that is 10 Ana and 30
        // Carla.
        const char first = Show(*c, record)[3];
        return first == 'A' || first == 'C';
    };
    const int32_t asked = AddCallback(*c, &vowel);
    c->ActivateFilter(asked);
    t.push_back("callback: " + Scan(*c));
    c->ActivateFilter(above);
    // Active filters combine, and a record must pass each of them. The callback leaves 10 and 30,
    // ID > 15 leaves 20 and 30, so only 30 Carla remains. Dropping the callback then brings 20
    // back.
    t.push_back("both: " + Scan(*c));
    Drop(*c, asked);
    t.push_back("one dropped: " + Scan(*c));
    Drop(*c, 0);
    t.push_back("all dropped: " + Scan(*c));
    // An unknown column and an expression that is not a condition are both refused when the filter
    // is added, with the same code 10051, so neither ever gets a handle.
    t.push_back("bad expression " + Outcome([&] { AddExpr(*c, "Missing > 1"); }));
    t.push_back("not boolean " + Outcome([&] { AddExpr(*c, "ID + 1"); }));
    t.push_back("unknown handle " + Outcome([&] { c->ActivateFilter(99); }));
}

template <class Side>
void BackupAndMaintenance(Side& side, Transcript& t) {
    // Every reporting call of the side writes into this one object, so the pointer is set before
    // the first backup. Between operations the contents are reset by assignment; the object itself
    // has to stay, because installed callbacks point to it.
    Reports reports;
    side.reports = &reports;
    t.push_back(std::string("backup ") + (side.Backup("shop.bkp", {"orders", "notes"}) ? "done" : "failed"));
    t.push_back("steps " + reports.steps);
    t.push_back("log lines " + std::to_string(reports.lines.size()));
    t.push_back(side.BackupInfo("shop.bkp"));
    t.push_back(side.BackupInfo("missing.bkp"));
    {
        auto c = side.Cursor("orders");
        // Empties the table, so that the restore has something to bring back. The block ends the
        // cursor and with it the exclusive hold on "orders" before the restore needs the table.
        c->SetExclusive(true);
        c->OpenCursor();
        c->EmptyTable();
        t.push_back("emptied " + Scan(*c));
    }
    reports = {};
    // The backup holds two tables but only one is asked for, so the steps must name "orders"
    // alone: its data, then its indexes.
    t.push_back(std::string("restore ") + (side.Restore("shop.bkp", {"orders"}) ? "done" : "failed"));
    t.push_back("steps " + reports.steps);
    {
        auto c = side.Cursor("orders");
        c->OpenCursor();
        t.push_back("restored " + Scan(*c));
    }
    reports = {};
    t.push_back(std::string("verify ") + (side.Verify("orders") ? "clean" : "findings"));
    t.push_back(std::string("verify reported ") + (reports.steps.empty() ? "nothing" : "steps"));
}

void AddIndex(TDataCursor& c, const TIndexDefinition& d) { c.AddSecondaryIndex(d, false); }
void AddIndex(TRemoteCursor& c, const TIndexDefinition& d) { c.AddSecondaryIndex(d); }
void DropIndex(TDataCursor& c, const std::string& name) { c.DeleteIndex(name); }
void DropIndex(TRemoteCursor& c, const std::string& name) { c.DeleteIndex(name); }
std::vector<uint8_t> Save(TDataCursor& c) { return SaveToStream(c, kStreamPlain); }
std::vector<uint8_t> Save(TRemoteCursor& c) { return c.SaveToStream(kStreamPlain); }
void Load(TDataCursor& c, const std::vector<uint8_t>& s) { LoadFromStream(c, s.data(), s.size(), kStreamPlain); }
void Load(TRemoteCursor& c, const std::vector<uint8_t>& s) { c.LoadFromStream(s, kStreamPlain); }

void Export(TDataCursor& c, const std::string& file, const std::vector<TFieldDefinition>& columns,
            const TDelimitedTextFormat& format) {
    ExportTable(c, file, columns, format);
}
void Export(TRemoteCursor& c, const std::string& file, const std::vector<TFieldDefinition>& columns,
            const TDelimitedTextFormat& format) {
    c.ExportTable(file, columns, format);
}
void Import(TDataCursor& c, const std::string& file, const std::vector<std::optional<TFieldDefinition>>& columns,
            const TDelimitedTextFormat& format) {
    ImportTable(c, file, columns, format);
}
void Import(TRemoteCursor& c, const std::string& file, const std::vector<std::optional<TFieldDefinition>>& columns,
            const TDelimitedTextFormat& format) {
    c.ImportTable(file, columns, format);
}

// A stopped alteration is a failure on every side: the error of what stopped it comes back.
void Alter(TDataCursor& c, const TAlterTableParams& params) { AlterTableOrRaise(c, params); }
void Alter(TRemoteCursor& c, const TAlterTableParams& params) { c.AlterTable(params); }
// Data-lost questions answered "go on", counted.
void AnswerDataLost(TDataCursor& c, int* asked) {
    c.SetDataLostCallback(asked, [](void* data, uint8_t, const std::string&, bool& doContinue, bool&) {
        ++*static_cast<int*>(data);
        doContinue = true;
        return true;
    });
}
void AnswerDataLost(TRemoteCursor& c, int* asked) {
    c.Reports().DataLost = [asked](uint8_t, const std::string&, bool& doContinue, bool&) {
        ++*asked;
        doContinue = true;
    };
}

template <class Side>
void Alteration(Side& side, Transcript& t) {
    std::vector<TFieldDefinition> fields;
    {
        auto c = side.Cursor("orders");
        c->OpenCursor();
        // Copies the definitions by value, since they belong to the cursor that goes at the end of
        // this block. Ending it here also closes the table, which the alteration below wants
        // exclusively.
        fields = {*c->GetFieldDefinition(1), *c->GetFieldDefinition(2)};
    }
    TAlterTableParams params;
    params.Fields = fields;
    params.Fields.push_back(testutil::Field(3, "City", fldSTRING, 10));
    // Entry 0 is the primary index and is not counted by NumberOfIndexes; that is why the
    // secondary index added later goes into entry 1 with a count of 1. The new layout replaces the
    // old one as a whole, so the key on ID has to be stated again to be kept.
    params.Indexes[0].KeyFieldCount = 1;
    params.Indexes[0].KeyFields[0] = 1;
    params.Indexes[0].KeyUnique = true;
    auto c = side.Cursor("orders");
    c->SetExclusive(true);
    t.push_back("add a field " + Outcome([&] { Alter(*c, params); }));
    c->OpenCursor();
    t.push_back(std::to_string(c->FieldCount()) + " fields, " + Scan(*c));
    c->CloseCursor();
    // Names of two characters: a cut value is lost data, so without an answer to the data-lost
    // question nothing changes; with "go on" below (three names cut, two records dropped) it does.
    params.Fields[1].Length = 2;
    t.push_back("shorten " + Outcome([&] { Alter(*c, params); }));
    c->OpenCursor();
    t.push_back(Scan(*c));
    c->CloseCursor();
    // A unique index on the blank cities keeps one record: without an answer to the data-lost
    // question nothing changes, with "go on" the others go.
    params.NumberOfIndexes = 1;
    params.Indexes[1].IndexName = "ByCity";
    params.Indexes[1].KeyFieldCount = 1;
    params.Indexes[1].KeyFields[0] = 3;
    params.Indexes[1].KeyUnique = true;
    t.push_back("unique city " + Outcome([&] { Alter(*c, params); }));
    c->OpenCursor();
    t.push_back(Scan(*c));
    c->CloseCursor();
    int asked = 0;
    AnswerDataLost(*c, &asked);
    // The answer is now "go on", and five questions come: three for Ana, Bruno and Carla cut to
    // two characters, two for records that repeat the blank city. One record is left, 30 Ca.
    t.push_back("unique city, go on " + Outcome([&] { Alter(*c, params); }));
    t.push_back("asked " + std::to_string(asked));
    c->OpenCursor();
    t.push_back(Scan(*c));
}

void Copy(TDataCursor& c, const std::string& table) { CopyTable(c, "", table, true); }
void Copy(TRemoteCursor& c, const std::string& table) { c.CopyTable("", table, true); }

template <class Side>
void CopyOfTable(Side& side, Transcript& t) {
    auto orders = side.Cursor("orders");
    orders->OpenCursor();
    t.push_back("copy " + Outcome([&] { Copy(*orders, "copied"); }));
    auto copied = side.Cursor("copied");
    copied->OpenCursor();
    t.push_back(Scan(*copied));
    copied->CloseCursor();
    // Copying onto a table that already exists is no error on either side and is expected to end
    // in "ok". The target was closed just before, so no cursor of this case holds it.
    t.push_back("again " + Outcome([&] { Copy(*orders, "copied"); }));
}

template <class Side>
void DelimitedText(Side& side, Transcript& t) {
    auto orders = side.Cursor("orders");
    orders->OpenCursor();
    TDelimitedTextFormat format;
    format.Delimiter = ';';
    format.Headers = true;
    // Name comes first and ID second, the reverse of the table's order, so the export has to
    // follow the given list. The import names its columns in the same reversed order; with the two
    // lists out of step, values would land in the wrong fields.
    const std::vector<TFieldDefinition> columns = {*orders->GetFieldDefinition(2), *orders->GetFieldDefinition(1)};
    t.push_back("export " + Outcome([&] { Export(*orders, side.File("orders.txt"), columns, format); }));
    auto lines = side.Cursor("lines");
    lines->OpenCursor();
    const std::vector<std::optional<TFieldDefinition>> back = {*lines->GetFieldDefinition(2),
                                                              *lines->GetFieldDefinition(1)};
    // The file was written by the same side a moment ago, and "lines" starts out empty, so the
    // scan shows exactly what came through the text. A file that does not exist gives 11010, the
    // code that opening an absent table gives too.
    t.push_back("import " + Outcome([&] { Import(*lines, side.File("orders.txt"), back, format); }));
    t.push_back(Scan(*lines));
    t.push_back("missing file " + Outcome([&] { Import(*lines, side.File("none.txt"), back, format); }));
}

template <class Side>
void IndexesAndStreams(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->SetExclusive(true);
    c->OpenCursor();
    TIndexDefinition byName;
    byName.IndexName = "ByName";
    byName.KeyFieldCount = 1;
    byName.KeyFields[0] = 2;
    // Both the flag for the index and the one for its first field are set. With them the scan by
    // name runs from Carla down to Ana.
    byName.KeyDescending = true;
    byName.KeyDescendingFields[0] = true;
    t.push_back("add " + Outcome([&] { AddIndex(*c, byName); }));
    c->SetIndexName("ByName");
    t.push_back("by name " + Scan(*c));
    t.push_back("again " + Outcome([&] { AddIndex(*c, byName); }));
    // Back to the primary index before the drop, so the cursor does not stand on the index that is
    // being deleted.
    c->SetIndexName("");
    t.push_back("drop " + Outcome([&] { DropIndex(*c, "ByName"); }));
    t.push_back("drop missing " + Outcome([&] { DropIndex(*c, "ByName"); }));
    const std::vector<uint8_t> stream = Save(*c);
    t.push_back("stream " + std::string(stream.size() > 40 ? "made" : "short"));
    auto lines = side.Cursor("lines");
    lines->OpenCursor();
    Load(*lines, stream);
    t.push_back("loaded " + Scan(*lines));
    // The first 20 bytes of a valid stream, so the start is right and the rest is cut off. Loading
    // must fail with 11312; the size check above, more than 40 bytes, makes sure there is
    // something to cut.
    std::vector<uint8_t> damaged(stream.begin(), stream.begin() + 20);
    t.push_back("damaged " + Outcome([&] { Load(*lines, damaged); }));
}

template <class Side>
void Transactions(Side& side, Transcript& t) {
    auto c = side.Cursor("orders");
    c->OpenCursor();
    side.Start();
    // One image serves both transactions. The second append with ID 40 can only succeed if the
    // rollback really removed the first; otherwise it would raise 9729 and the transcript would
    // end with a "raised" line.
    auto r = Row(*c, 40, "Dora");
    c->AppendRecord(r.data());
    t.push_back("inside " + Scan(*c));
    side.Rollback();
    t.push_back("rolled back " + Scan(*c));
    side.Start();
    c->AppendRecord(r.data());
    side.Commit();
    t.push_back("committed " + Scan(*c));
}

// A transaction restricted to one table: another table's writes are not part of it.
template <class Side>
void RestrictedTransactions(Side& side, Transcript& t) {
    auto orders = side.Cursor("orders");
    auto lines = side.Cursor("lines");
    orders->OpenCursor();
    lines->OpenCursor();
    // Only "orders" belongs to the transaction. The append to "lines" takes effect at once and
    // outlives the rollback, while 40 Dora disappears.
    side.StartOn({"orders"});
    auto r = Row(*orders, 40, "Dora");
    orders->AppendRecord(r.data());
    auto l = Row(*lines, 1, "kept");
    lines->AppendRecord(l.data());
    side.Rollback();
    t.push_back("orders " + Scan(*orders));
    t.push_back("lines " + Scan(*lines));
}

// The in-memory database: a table made, filled, listed, queried and dropped there.
template <class Side>
void MemoryDatabase(Side& side, Transcript& t) {
    auto memory = side.OpenMemory();
    auto c = memory->Cursor("scratch");
    c->SetExclusive(true);
    t.push_back("create " + Outcome([&] { CreateSample(*c); }));
    // Exclusive use is wanted only for creating the table. It is given up before opening, since
    // the statement below reads the same table while this cursor is still open.
    c->SetExclusive(false);
    c->OpenCursor();
    for (int32_t i : {3, 1, 2}) {
        auto r = Row(*c, i, "m" + std::to_string(i));
        c->AppendRecord(r.data());
    }
    t.push_back(Scan(*c));
    std::string names;
    for (const std::string& n : memory->Tables()) names += n + ",";
    t.push_back("tables " + names);
    auto s = memory->Sql();
    s->Prepare("SELECT ID, Name FROM scratch WHERE ID >= 2");
    s->Execute();
    t.push_back("select " + Scan(*s->ResultSet()));
    // The statement and its result set are let go before the table is closed and deleted, so
    // nothing still refers to "scratch" when it is dropped.
    s.reset();
    c->CloseCursor();
    t.push_back("drop " + Outcome([&] { c->DeleteTable(); }));
    t.push_back(std::string("left ") + std::to_string(memory->Tables().size()));
}

// Records added, changed and deleted by blocks, and a copy of the current record with its memo.
template <class Side>
void BlockWrites(Side& side, Transcript& t) {
    auto c = side.Cursor("notes");
    c->OpenCursor();
    const std::string memo = "block memo";
    std::vector<uint8_t> param;
    // Builds one packed parameter block in the order of the fields: ID, name, memo. The name is
    // copied from a zero-filled array of 64 bytes, so its DataSize must not exceed that. Each call
    // replaces the bytes in param, and a pointer from param.data() holds only until the next call.
    auto params = [&](int32_t id, const char* text) {
        testutil::TBlockParams p;
        p.Value(&id, c->GetFieldDefinition(1)->DataSize);
        char name[64] = {};
        std::strncpy(name, text, sizeof name - 1);
        p.Value(name, c->GetFieldDefinition(2)->DataSize);
        p.Blob(memo);
        param = std::move(p.Bytes);
    };
    std::vector<uint8_t> image(c->RecordSize(), 0), mark(c->BookmarkSize() + 8, 0);
    // The same ID twice: the first block adds one record with status 0, the second repeats the key
    // and adds none. The block call does not raise for that; it reports 0 added and leaves status
    // 2 in the record image, so a caller has to look at both.
    for (int32_t id : {7, 7}) {
        params(id, "block");
        InitRow(*c, image.data());
        int32_t added = -1;
        c->AddRecordBlock(added, param.data(), image.data(), mark.data());
        t.push_back("add " + std::to_string(id) + " " + std::to_string(added) + " status " +
                    std::to_string(GetRecordStatus(image.data())));
    }
    t.push_back(Scan(*c));
    c->SetToBegin();
    c->GetNextRecord(image.data());
    c->GetBookmark(mark.data());
    // Changes the key as well as the name. The image and the bookmark were read just before and
    // say which record is meant, while the parameter block carries the new values.
    params(8, "changed");
    int32_t updated = -1;
    c->UpdateRecordBlock(updated, param.data(), image.data(), mark.data());
    t.push_back("update " + std::to_string(updated) + " " + Scan(*c));
    std::vector<uint8_t> copy(c->RecordSize(), 0);
    c->SetToBegin();
    c->GetNextRecord(image.data());
    // The copy comes with a memo of its own, which can be read without opening it first and has to
    // be given back through ReleaseMemo. Its text must equal the one sent in the block update.
    const uint16_t cloned = c->CloneCurrentRecord(copy.data());
    t.push_back("clone " + std::to_string(cloned) + " " + Show(*c, copy.data()));
    int32_t size = 0;
    c->GetBlobSize(3, copy.data(), size);
    std::string text(static_cast<size_t>(size), '\0');
    int32_t got = 0;
    c->GetBlob(3, copy.data(), 0, text.data(), size, got);
    t.push_back("clone memo " + text.substr(0, static_cast<size_t>(got)));
    ReleaseMemo(*c, copy.data());
    // Taken again because the record's key went from 7 to 8 since the first bookmark. The cursor
    // stands on the record from the read above, so the image and the mark describe the same one.
    c->GetBookmark(mark.data());
    int32_t deleted = -1;
    c->DeleteRecordBlock(1, deleted, image.data(), mark.data());
    t.push_back("delete " + std::to_string(deleted) + " " + Scan(*c));
}

TRemoteParam IntegerParam(int32_t value) {
    TRemoteParam p;
    p.Definition.DataType = fldINTEGER;
    p.Definition.DataSize = 4;
    p.Value.resize(4);
    std::memcpy(p.Value.data(), &value, 4);
    return p;
}

// The declared length is 20 characters and the size 21, with room for the final zero that is
// appended here. Nothing shortens a longer value, so keep test values to 20 characters.
TRemoteParam TextParam(const std::string& value) {
    TRemoteParam p;
    p.Definition.DataType = fldSTRING;
    p.Definition.Length = 20;
    p.Definition.DataSize = 21;
    p.Value.assign(value.begin(), value.end());
    p.Value.push_back(0);
    return p;
}

template <class Side>
void Statements(Side& side, Transcript& t) {
    // The inner push_back runs while the argument of the outer one is still being worked out, so
    // the rows stand in the transcript before the line with the SQL text. The expected lists
    // follow that order. If Prepare or Execute fails, only the line with the error appears.
    auto select = [&](const std::string& sql, bool live) {
        auto s = side.Sql();
        t.push_back(sql + (live ? " live: " : ": ") + Outcome([&] {
                        s->Prepare(sql, live);
                        s->Execute();
                        t.push_back(std::string("type ") + std::to_string(s->StatementType()) +
                                    (s->IsLiveResult() ? " live " : " canned ") + Scan(*s->ResultSet()));
                    }));
    };
    select("SELECT ID, Name FROM orders ORDER BY Name DESC", false);
    select("SELECT * FROM orders", true);
    select("SELECT ID, Name FROM orders WHERE ID >= 20", false);
    auto change = [&](const std::string& sql, const std::vector<TRemoteParam>& params) {
        auto s = side.Sql();
        std::string line = sql + ": ";
        // The lambda extends the line as it goes, so an error leaves the text up to the point it
        // was raised. A failure in Prepare gives "SELEC nothing: error 11949", while a failure in
        // Execute keeps the type, the parameter count and the table in front of the code.
        line += Outcome([&] {
            s->Prepare(sql);
            line += "type " + std::to_string(s->StatementType()) + " params " + std::to_string(s->ParametersCount()) +
                    " on " + s->TableName() + " ";
            s->Execute(params);
            line += "rows " + std::to_string(s->RowsAffected()) + " ";
        });
        t.push_back(line);
    };
    change("INSERT INTO orders (ID, Name) VALUES (40, 'Dora')", {});
    change("INSERT INTO orders (ID, Name) VALUES (40, 'Again')", {});
    // Values are matched to the question marks by position: the text for Name first, then the
    // integer for ID. After this, record 20 is Bea, which the later scan depends on.
    change("UPDATE orders SET Name = ? WHERE ID = ?", {TextParam("Bea"), IntegerParam(20)});
    change("DELETE FROM orders WHERE ID > 25", {});
    change("SELEC nothing", {});
    change("SELECT Missing FROM orders", {});
    // The condition holds for the first row and overflows on the second: the statement fails and
    // no row goes.
    change("DELETE FROM orders WHERE ID * 1E307 > 1", {});
    select("SELECT ID, Name FROM orders", false);
    // A statement prepared once runs again with new values.
    auto s = side.Sql();
    s->Prepare("INSERT INTO orders (ID, Name) VALUES (?, ?)");
    // Each run counts for itself, so RowsAffected() gives 1 after the second insert and not 2. The
    // select below shows that both records, 50 and 60, went in.
    for (int32_t id : {50, 60}) s->Execute({IntegerParam(id), TextParam("n" + std::to_string(id))});
    t.push_back("rows " + std::to_string(s->RowsAffected()));
    select("SELECT ID, Name FROM orders WHERE ID >= 50", false);
}

// Holds one case with its two instantiations. The LocalSide function is called twice, once on a
// local database and once on a database of the engine's remote session; the RemoteSide one is
// called once. All three runs are compared with the single expected transcript.
struct Case {
    // Used in folder names and as the name of a database on the server, so it has to be unique
    // among the cases and usable as both.
    std::string name;
    void (*local)(LocalSide&, Transcript&);
    void (*remote)(RemoteSide&, Transcript&);
    Transcript expected;
};

// Expands to two initializers, local first and remote second, in the order in which Case declares
// them. Swapping those fields would no longer compile, since the two function types differ.
#define SIDES(fn) &fn<LocalSide>, &fn<RemoteSide>

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"navigate",
         SIDES(ReadAndNavigate),
         {"10 Ana;20 Bruno;30 Carla; count 3", "30 Carla;20 Bruno;10 Ana; 8705 BOF", "current 8705",
          "current 0 20 Bruno", "bookmark found", "20 Bruno", "table 2 fields, Name"}},
        {"write",
         SIDES(WriteRecords),
         {"append ok", "stands on 15 Eva", "duplicate error 9729", "lock ok", "modify ok", "delete 20 Bruno ok",
          "11 Anabela;15 Eva;30 Carla; count 3", "11 Anabela;15 Eva;30 Carla; count 3"}},
        {"blocks",
         SIDES(Blocks),
         {"first 0: 10 Ana 20 Bruno", "next 8706: 30 Carla", "last 0: 30 Carla", "prior 8705: 10 Ana 20 Bruno",
          "absolute 0: 10 Ana 20 Bruno", "first 0: 10 Ana 20 Bruno", "from bookmark 8706: 20 Bruno 30 Carla",
          "refreshed 20 Bea 30 Carla", "set to cursor 30 Carla"}},
        {"find",
         SIDES(FindLocateRanges),
         {"find 30 30 Carla", "locate bruno nocase 20 Bruno", "locate bruno case no", "locate Ca partial 30 Carla",
          "range 10 Ana;20 Bruno;30 Carla; count 3", "range 30 Carla; count 1",
          "reset 10 Ana;20 Bruno;30 Carla; count 3"}},
        {"locks",
         SIDES(LocksAndSemaphores),
         {"semaphore a 1", "semaphore again 0", "unlock semaphore 1", "unlock unheld 0", "lock table ok",
          "unlock table ok", "record lock ok", "unlock record ok", "10 Ana;20 Bruno;30 Carla; count 3"}},
        {"blobs",
         SIDES(Blobs),
         {"opened empty 0", "1 memo; count 1", "read 0 1 memo", "size 18 18", "part 6 remote", "tail 5", "after truncate hello"}},
        {"tables",
         SIDES(Tables),
         {"lines,notes,orders,", "created extra,lines,notes,orders,", "again error 13060", "header made 2",
          "1 n1;2 n2;3 n3; count 3", "size some", "emptied  count 0", "renamed lines,notes,orders,renamed,",
          "deleted lines,notes,orders,", "open missing error 11010"}},
        {"statements",
         SIDES(Statements),
         {"type 1 canned 30 Carla;20 Bruno;10 Ana; count 3", "SELECT ID, Name FROM orders ORDER BY Name DESC: ok",
          "type 1 live 10 Ana;20 Bruno;30 Carla; count 3", "SELECT * FROM orders live: ok",
          "type 1 canned 20 Bruno;30 Carla; count 2", "SELECT ID, Name FROM orders WHERE ID >= 20: ok",
          "INSERT INTO orders (ID, Name) VALUES (40, 'Dora'): type 2 params 0 on orders rows 1 ok",
          "INSERT INTO orders (ID, Name) VALUES (40, 'Again'): type 2 params 0 on orders error 9729",
          "UPDATE orders SET Name = ? WHERE ID = ?: type 3 params 2 on orders rows 1 ok",
          "DELETE FROM orders WHERE ID > 25: type 4 params 0 on orders rows 2 ok", "SELEC nothing: error 11949",
          "SELECT Missing FROM orders: error 11949",
          "DELETE FROM orders WHERE ID * 1E307 > 1: type 4 params 0 on orders error 11950",
          "type 1 canned 10 Ana;20 Bea; count 2",
          "SELECT ID, Name FROM orders: ok", "rows 1", "type 1 canned 50 n50;60 n60; count 2",
          "SELECT ID, Name FROM orders WHERE ID >= 50: ok"}},
        {"filters",
         SIDES(Filters),
         {"ID > 15: 20 Bruno;30 Carla; count 2", "inactive: 10 Ana;20 Bruno;30 Carla; count 3",
          "callback: 10 Ana;30 Carla; count 2", "both: 30 Carla; count 1", "one dropped: 20 Bruno;30 Carla; count 2",
          "all dropped: 10 Ana;20 Bruno;30 Carla; count 3", "bad expression error 10051", "not boolean error 10051",
          "unknown handle error 10050"}},
        {"backup",
         SIDES(BackupAndMaintenance),
         {"backup done", "steps orders (data) orders (indexes) notes (data) notes (indexes) notes (BLOBs) ",
          "log lines 12", "info copy dated orders notes", "no info  undated", "emptied  count 0", "restore done",
          "steps orders (data) orders (indexes) ", "restored 10 Ana;20 Bruno;30 Carla; count 3", "verify clean",
          "verify reported steps"}},
        {"indexes",
         SIDES(IndexesAndStreams),
         {"add ok", "by name 30 Carla;20 Bruno;10 Ana; count 3", "again error 10027", "drop ok",
          "drop missing error 10022", "stream made", "loaded 10 Ana;20 Bruno;30 Carla; count 3",
          "damaged error 11312"}},
        {"alter",
         SIDES(Alteration),
         {"add a field ok", "3 fields, 10 Ana;20 Bruno;30 Carla; count 3", "shorten error 10000",
          "10 Ana;20 Bruno;30 Carla; count 3", "unique city error 10000", "10 Ana;20 Bruno;30 Carla; count 3",
          "unique city, go on ok", "asked 5", "30 Ca; count 1"}},
        {"copy",
         SIDES(CopyOfTable),
         {"copy ok", "10 Ana;20 Bruno;30 Carla; count 3", "again ok"}},
        {"text",
         SIDES(DelimitedText),
         {"export ok", "import ok", "10 Ana;20 Bruno;30 Carla; count 3", "missing file error 11010"}},
        {"restricted",
         SIDES(RestrictedTransactions),
         {"orders 10 Ana;20 Bruno;30 Carla; count 3", "lines 1 kept; count 1"}},
        {"scratchpad",
         SIDES(MemoryDatabase),
         {"create ok", "1 m1;2 m2;3 m3; count 3", "tables scratch,", "select 2 m2;3 m3; count 2", "drop ok", "left 0"}},
        {"blockwrites",
         SIDES(BlockWrites),
         {"add 7 1 status 0", "add 7 0 status 2", "7 block; count 1", "update 1 8 changed; count 1",
          "clone 0 8 changed", "clone memo block memo", "delete 1  count 0"}},
        {"transactions",
         SIDES(Transactions),
         {"inside 10 Ana;20 Bruno;30 Carla;40 Dora; count 4", "rolled back 10 Ana;20 Bruno;30 Carla; count 3",
          "committed 10 Ana;20 Bruno;30 Carla;40 Dora; count 4"}},
    };
    return cases;
}

class RemoteCursorSuite : public ::testing::Test {
protected:
    void SetUp() override {
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
        engine().SetLargeFileSupport(true);
        engine().Initialize("korvel.lck");
        // Port 0 lets the system choose free ports, and the real numbers are asked from the
        // program afterwards, so parallel runs do not collide. The configuration file is in the
        // scratch folder, so each test starts with a server that knows no databases from another
        // one.
        program = std::make_unique<test::ServerProgram>(
            std::vector<std::string>{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"},
            std::getenv("KVSRVR_TEST_LOG") ? std::getenv("KVSRVR_TEST_LOG") : "/dev/null");
        // A failed assertion leaves SetUp early, with the connections and the session still null,
        // and TearDown runs all the same. That is why TearDown checks the session before closing
        // it.
        ASSERT_GT(program->MainPort(), 0);
        admin = Open(program->AdminPort(), true);
        main = Open(program->MainPort(), false);
        session = engine().StartDataSession();
    }
    void TearDown() override {
        if (session) engine().CloseDataSession(session);
        main.reset();
        admin.reset();
        // The factories are static and would stay in place for whatever test runs next in this
        // process, so they are taken out once the sessions that use them are gone.
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    std::unique_ptr<TRemoteSession> Open(uint16_t port, bool encrypted) {
        return test::OpenRemote(engine(), port, encrypted);
    }
    // The sample tables in a fresh folder.
    std::string Folder(const std::string& name) {
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        // Inserted out of order on purpose of the scans: a transcript that reads 10, 20, 30 can
        // only come from the index. "lines" stays empty for cases that load into it, and the last
        // argument for "notes" gives it the memo field.
        servertest::CreateTable(engine(), folder, "orders", {{30, "Carla"}, {10, "Ana"}, {20, "Bruno"}});
        servertest::CreateTable(engine(), folder, "lines");
        servertest::CreateTable(engine(), folder, "notes", {}, true);
        return folder;
    }
    TDataEngine& engine() { return *scope.Handle(); }

    // Members are destroyed from the last to the first, so the connections go before the server
    // program, the program before the engine, and the folder goes last, when nobody has files open
    // in it any more. Keep this order when adding members.
    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    std::unique_ptr<test::ServerProgram> program;
    std::unique_ptr<TRemoteSession> admin, main;
    TDataSession* session = nullptr;
};

TEST_F(RemoteCursorSuite, LocalAndRemoteGiveTheSameResults) {
    // The engine's session in remote mode, sending its requests through the main connection.
    TDataSession* remoteSession = engine().StartDataSession();
    remoteSession->SetIsRemote(true);
    remoteSession->SetRemoteState(true, true);
    // The same connection also serves the RemoteSide run below. It is only lent: the fixture keeps
    // ownership, so it is taken out again before this session is closed.
    remoteSession->SetRemoteConnection(main.get());
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Transcript local, remote, engineRemote;
        {
            LocalSide side;
            // Each run gets a folder of its own with newly made tables, because most cases write
            // to them. Sharing one would let a run see what the run before it left behind.
            side.db = static_cast<TDataDirectory*>(
                session->OpenDataDirectory("local", Folder("local-" + c.name), false, true, true));
            try {
                c.local(side, local);
            } catch (const std::exception& e) {
                // Becomes part of the transcript instead of ending the test, so the comparison
                // fails with the text in view and the cases that follow still run.
                local.push_back(std::string("raised ") + e.what());
            }
            session->CloseDataDirectory(side.db, true);
        }
        {
            admin->AddDatabase(c.name, "", Folder("remote-" + c.name));
            RemoteSide side;
            side.db = std::make_unique<TRemoteDatabase>(*main, c.name);
            try {
                c.remote(side, remote);
            } catch (const std::exception& e) {
                remote.push_back(std::string("raised ") + e.what());
            }
        }
        {
            // The server already has a database under the plain case name from the run before, so
            // this one adds "2" to the name and points to a third folder.
            admin->AddDatabase(c.name + "2", "", Folder("engine-" + c.name));
            LocalSide side;
            side.db = static_cast<TDataDirectory*>(remoteSession->OpenDataDirectory(c.name + "2", "", false, false, false));
            // Without this check the third run could pass while working on local files, since it
            // uses the same classes and the same functions as the first.
            ASSERT_TRUE(side.db->IsRemote());
            try {
                c.local(side, engineRemote);
            } catch (const std::exception& e) {
                engineRemote.push_back(std::string("raised ") + e.what());
            }
            remoteSession->CloseDataDirectory(side.db, true);
        }
        EXPECT_EQ(local, c.expected);
        EXPECT_EQ(remote, c.expected);
        EXPECT_EQ(engineRemote, c.expected);
    }
    remoteSession->SetRemoteConnection(nullptr);
    engine().CloseDataSession(remoteSession);
}

// A user with the read right only reads through cursors and SELECT, and is refused every write,
// whether through a cursor or a statement.
TEST_F(RemoteCursorSuite, ARightToReadOnlyRefusesEveryWrite) {
    admin->AddDatabase("shop", "", Folder("shop"));
    admin->AddUser("clerk", "pw", "", false, 10);
    // Only the read right is in the mask. Listing tables, opening cursors and SELECT must work
    // with it, and each writing call must come back with 11288.
    admin->AddDatabaseUser("shop", "clerk", RightMask(drRead));
    TRemoteSessionSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = program->MainPort();
    settings.UserName = "clerk";
    settings.Password = "pw";
    settings.TimeOut = 10;
    // Declared ahead of the database and the cursors that use it, so it is destroyed after them.
    TRemoteSession clerk(engine(), settings);
    clerk.Connect();
    clerk.Login();
    TRemoteDatabase db(clerk, "shop");
    // With the cursor's default settings the table opens, read-only.
    TRemoteCursor writer(db);
    writer.SetTableName("orders");
    EXPECT_EQ(Outcome([&] { writer.OpenCursor(); }), "ok");
    // Built only after the cursor is open, since Row takes the record size and the field offsets
    // from it.
    auto written = Row(writer, 40, "Dora");
    EXPECT_EQ(Outcome([&] { writer.AppendRecord(written.data()); }), "error 11288");
    writer.CloseCursor();
    TRemoteCursor reader(db);
    reader.SetTableName("orders");
    reader.SetReadOnly(true);
    reader.OpenCursor();
    EXPECT_EQ(Scan(reader), "10 Ana;20 Bruno;30 Carla; count 3");
    auto row = Row(reader, 40, "Dora");
    EXPECT_EQ(Outcome([&] { reader.AppendRecord(row.data()); }), "error 11288");
    // Block writes and BLOB writes are writes too.
    size_t width = 0;
    // Adds up the widths of all fields, so that the block has its full, correct length. The
    // refusal then comes from the right that is lacking and not from a malformed block. Field
    // numbers start at 1.
    for (int16_t f = 1; f <= reader.FieldCount(); ++f)
        width += static_cast<size_t>(TDataCursor::BlockParamWidth(*reader.GetFieldDefinition(f)));
    std::vector<uint8_t> params(width, 0), mark(reader.BookmarkSize() + 8, 0);
    int32_t done = -1;
    EXPECT_EQ(Outcome([&] { reader.AddRecordBlock(done, params.data(), row.data(), mark.data()); }), "error 11288");
    EXPECT_EQ(Outcome([&] { reader.DeleteRecordBlock(1, done, row.data(), mark.data()); }), "error 11288");
    TRemoteCursor notes(db);
    notes.SetTableName("notes");
    notes.SetReadOnly(true);
    notes.OpenCursor();
    std::vector<uint8_t> memo(notes.RecordSize(), 0);
    int32_t size = 0;
    EXPECT_EQ(Outcome([&] { notes.OpenBlob(3, memo.data(), kBlobOpenWrite, false, size); }), "error 11288");
    TRemoteStatement select(db);
    select.Prepare("SELECT ID, Name FROM orders WHERE ID > 15");
    select.Execute();
    EXPECT_EQ(Scan(*select.ResultSet()), "20 Bruno;30 Carla; count 2");
    for (const std::string sql : {"INSERT INTO orders (ID, Name) VALUES (40, 'Dora')", "DELETE FROM orders",
                                  "UPDATE orders SET Name = 'X'", "CREATE TABLE more (ID INTEGER)"}) {
        TRemoteStatement change(db);
        EXPECT_EQ(Outcome([&] {
                      // Prepare and Execute stand in one operation because the test does not care
                      // which of them refuses, only that the statement as a whole ends in 11288.
                      change.Prepare(sql);
                      change.Execute();
                  }),
                  "error 11288")
            << sql;
    }
    // An error code alone would not show that nothing was written, so the rows are read once more
    // after all the refused writes.
    EXPECT_EQ(Scan(reader), "10 Ana;20 Bruno;30 Carla; count 3");
    EXPECT_EQ(Outcome([&] { db.Backup("shop.bkp", "", 0, {}); }), "error 11288");
    std::vector<std::string> names;
    db.ListTableNames(names);
    EXPECT_EQ(names.size(), 3u);
}

// "Memory" over the wire is the server session's own: its tables work like any, and another
// session of the same client sees none of them.
TEST_F(RemoteCursorSuite, TheMemoryDatabaseBelongsToTheServerSession) {
    TRemoteDatabase memory(*main, "Memory");
    TRemoteCursor c(memory);
    c.SetTableName("scratch");
    TFieldDefinition id;
    id.FieldNum = 1;
    id.FieldName = "ID";
    id.DataType = fldINTEGER;
    TFieldDefinition name = id;
    name.FieldNum = 2;
    name.FieldName = "Name";
    name.DataType = fldSTRING;
    name.Length = 20;
    TIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    c.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, {id, name}, 0, indexes);
    c.OpenCursor();
    // Added as 2 and then 1, so the scan in the order 1, 2 shows that the index on ID works in
    // memory as well.
    for (int32_t i : {2, 1}) {
        auto r = Row(c, i, "m" + std::to_string(i));
        c.AppendRecord(r.data());
    }
    EXPECT_EQ(Scan(c), "1 m1;2 m2; count 2");
    std::vector<std::string> names;
    memory.ListTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"scratch"});
    TRemoteStatement select(memory);
    select.Prepare("SELECT ID, Name FROM scratch WHERE ID > 1");
    select.Execute();
    EXPECT_EQ(Scan(*select.ResultSet()), "2 m2; count 1");

    auto other = Open(program->MainPort(), false);
    TRemoteDatabase theirs(*other, "Memory");
    // The list still holds "scratch" from the first session, so an empty result also shows that
    // the call replaces the contents and does not add to them.
    theirs.ListTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(theirs.DataTableExists("scratch"));
}

// Tables a statement creates or fills in "Memory" are the server session's own too.
TEST_F(RemoteCursorSuite, StatementsWriteIntoTheSessionsOwnMemoryDatabase) {
    admin->AddDatabase("shop", "", Folder("shop"));
    TRemoteDatabase db(*main, "shop");
    // The statements run against "shop", and the quoted name with "Memory" in front sends the new
    // table elsewhere. One table is created empty and one is filled from "orders", so both ways
    // for a statement to make a table are covered.
    for (const std::string sql : {"CREATE TABLE \"Memory\\scratch\" (ID INTEGER)",
                                  "SELECT ID, Name INTO \"Memory\\sel\" FROM orders WHERE ID > 15"}) {
        TRemoteStatement s(db);
        EXPECT_EQ(Outcome([&] {
                      s.Prepare(sql);
                      s.Execute();
                  }),
                  "ok")
            << sql;
    }
    TRemoteDatabase memory(*main, "Memory");
    std::vector<std::string> names;
    memory.ListTableNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"scratch", "sel"}));
    TRemoteCursor c(memory);
    c.SetTableName("sel");
    c.OpenCursor();
    // The condition ID > 15 picks 20 and 30 out of the three records, which shows that rows were
    // carried from the database on disk into memory.
    EXPECT_EQ(Scan(c), "20 Bruno;30 Carla; count 2");
    auto other = Open(program->MainPort(), false);
    TRemoteDatabase theirs(*other, "Memory");
    theirs.ListTableNames(names);
    EXPECT_TRUE(names.empty());
}

// A backup is a file of the database's folder: the client names a file, never a path.
TEST_F(RemoteCursorSuite, BackupFilesStayInTheDatabaseFolder) {
    const std::string folder = Folder("shop");
    admin->AddDatabase("shop", "", folder);
    TRemoteDatabase db(*main, "shop");
    // Covers a step up, an absolute path, a subfolder, the parent folder itself, an empty name and
    // a drive prefix. Each is refused with the same code before a file is made.
    for (const std::string name : {"../escape.bkp", "/tmp/escape.bkp", "sub/x.bkp", "..", "", "c:x.bkp"})
        EXPECT_EQ(Outcome([&] { db.Backup(name, "", 0, {}); }), "error 11308") << name;
    std::string description;
    double when = 0;
    std::vector<std::string> tables;
    // This path leads back into the database's own folder and is still refused: the name is judged
    // as written, not by where it would end up.
    EXPECT_EQ(Outcome([&] { db.BackupInfo("../shop/x.bkp", description, when, tables); }), "error 11308");
    EXPECT_EQ(Outcome([&] { db.Restore("/etc/passwd", {}); }), "error 11308");
    // Import and export files likewise.
    TRemoteCursor c(db);
    c.SetTableName("orders");
    c.OpenCursor();
    TDelimitedTextFormat format;
    EXPECT_EQ(Outcome([&] { c.ExportTable("../escape.txt", {*c.GetFieldDefinition(1)}, format); }), "error 11308");
    EXPECT_EQ(Outcome([&] { c.ImportTable("/etc/passwd", {*c.GetFieldDefinition(1)}, format); }), "error 11308");
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
    // A copy goes to a database the configuration names or to the session's own memory, never to a
    // folder.
    EXPECT_EQ(Outcome([&] { c.CopyTable(dir.Path(), "escape"); }), "error 11294");
    EXPECT_EQ(Outcome([&] { c.CopyTable("nowhere", "escape"); }), "error 11294");
    EXPECT_EQ(Outcome([&] { c.CopyTable("Memory", "kept"); }), "ok");
    TRemoteDatabase memory(*main, "Memory");
    std::vector<std::string> names;
    memory.ListTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    auto other = Open(program->MainPort(), false);
    TRemoteDatabase theirs(*other, "Memory");
    EXPECT_FALSE(theirs.DataTableExists("kept"));
    // The place where "../escape.bkp" would have landed, seen from the "shop" folder inside the
    // scratch folder. It is looked up on disk, so the test does not rest on the error code alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.bkp"));
    // The counterpart to the refusals: a plain name succeeds and the file appears in the
    // database's folder. Without it, a server that refused every backup would pass the checks
    // above.
    EXPECT_TRUE(db.Backup("inside.bkp", "", 0, {}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/inside.bkp"));
}

}  // namespace
}  // namespace korvel
