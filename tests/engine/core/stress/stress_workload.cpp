/*
 * Fills a folder with an accounts table and a journal table, runs randomised operations on them
 * from one or more processes, and then checks the tables against what those processes logged. The
 * database has to be created first. Each worker then opens its own connection and brackets its
 * journal changes with notes in its own log file, while transfers rely only on the sum of the
 * balances staying constant. Verification rereads the logs, turns the last note of each code into
 * a required, forbidden or undecided row, and compares that with what both indexes show. Memos are
 * computed from the code, so a row can be checked in full without storing its expected content
 * anywhere.
 */
#include "tests/engine/core/stress/stress_workload.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::stress {

namespace {

using TClock = std::chrono::steady_clock;

// Accounts: ID (unique index ByID), Balance.
constexpr int16_t kAccountID = 1, kBalance = 2;
// Journal: Code (unique index ByCode), Worker, Memo; the primary index is the record ID.
constexpr int16_t kCode = 1, kWorker = 2, kMemo = 3;
// Long enough, with the terminating zero, for the codes built below: worker 2000 gives
// w2000-000001, which is 12 characters.
constexpr int32_t kCodeLength = 16;

using testutil::Field;

TIndexDefinition UniqueIndex(const std::string& name, uint16_t field) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeyUnique = true;
    d.KeyFields[0] = field;
    return d;
}

// Zero padding makes text order follow the number, and the leading letter keeps these codes apart
// from those of WorkerCode. Row 42 is i-00042.
std::string InitialCode(int32_t i) {
    char text[kCodeLength];
    std::snprintf(text, sizeof text, "i-%05d", i);
    return text;
}

std::string WorkerCode(int32_t worker, int32_t seq) {
    char text[kCodeLength];
    std::snprintf(text, sizeof text, "w%d-%06d", worker, seq);
    return text;
}

// The worker that may delete an initial row.
int32_t OwnerOfInitial(int32_t i, int32_t workers) { return i % workers + 1; }

// A memo derived from the code: from empty to a few BLOB blocks, partly compressible.
std::string MemoFor(const std::string& code) {
    // An FNV-1a hash of the code picks the length, 0 to 1399 bytes, and then seeds the letters.
    // Writer and checker must compute the same memo in different processes, so nothing but the
    // code may enter here.
    uint32_t h = 2166136261u;
    for (char ch : code) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
    const size_t length = h % 1400;
    std::string memo;
    memo.reserve(length);
    for (size_t k = 0; k < length; ++k) {
        h = h * 1103515245u + 12345u;
        // Every third byte is a pseudo-random letter and the others repeat characters of the code:
        // for k = 4 and a 7-character code, the byte is code[4].
        memo += k % 3 == 0 ? static_cast<char>('a' + (h >> 16) % 26) : code[k % code.size()];
    }
    return memo;
}

// Errors that only say another process held a lock for too long: the operation is dropped.
bool IsBusy(const EEngineError& e) {
    // Run does not count these as failures. An error code added here would stop failing the test
    // whenever a worker meets it.
    switch (e.ErrorCode) {
        case KORVEL_LOCKREADLOCK:
        case KORVEL_LOCKWRITELOCK:
        case KORVEL_READLOCK:
        case KORVEL_WRITELOCK:
        case KORVEL_TRANSLOCK:
        case KORVEL_LOCKED:
        case KORVEL_RECLOCKFAILED:
            return true;
        default:
            return false;
    }
}

// One process's view of the folder: a session, the database and the cursors.
struct TConnection {
    // The session settings are made before the database object is built on the session.
    TConnection(TDataEngine* engine, const TStressOptions& o) : Session(engine), Exclusive(o.Exclusive) {
        Session.SetStrictChangeDetection(o.StrictChangeDetection);
        Session.SetForceBufferFlush(o.ForceFlush);
        Session.SetLockRetries(200);
        Session.SetLockWait(1);
        Db = std::make_unique<TDataDirectory>(&Session, "dados", o.Folder, false);
    }
    // Cursors go before the database they were built on, and the database before Session, which as
    // the first member is destroyed last.
    ~TConnection() {
        Cursors.clear();
        Db.reset();
    }
    // The reference stays valid while the connection lives: the vector holds pointers, so its
    // growth does not move a cursor. With Exclusive set, a second call for the same table also
    // changes the index, and thus the order, seen through the reference returned earlier.
    TDataCursor& Open(const std::string& table, const std::string& index) {
        // A table opened exclusively has one cursor in the process: the uses share it.
        if (Exclusive)
            for (auto& open : Cursors)
                if (open->TableName() == table) {
                    open->SetIndexName(index);
                    return *open;
                }
        // The cursor joins Cursors only once it is open with its index set; if one of these calls
        // throws, the local pointer destroys it.
        auto c = std::make_unique<TDataCursor>(*Db);
        c->SetTableName(table);
        c->SetExclusive(Exclusive);
        c->OpenCursor();
        c->SetIndexName(index);
        Cursors.push_back(std::move(c));
        return *Cursors.back();
    }

    TDataSession Session;
    bool Exclusive;
    std::unique_ptr<TDataDirectory> Db;
    std::vector<std::unique_ptr<TDataCursor>> Cursors;
};

// A blank field reads as 0, so a lost balance shows up as a wrong sum rather than as an error
// here.
int32_t IntField(TDataCursor& c, const uint8_t* record, int16_t field) {
    int32_t v = 0;
    bool blank = true;
    c.GetField(field, record, &v, blank);
    return blank ? 0 : v;
}

// The buffer is zeroed and one byte longer than the field, which leaves room for a terminator
// after a code of 16 characters.
std::string TextField(TDataCursor& c, const uint8_t* record, int16_t field) {
    char text[kCodeLength + 1] = {};
    bool blank = true;
    c.GetField(field, record, text, blank);
    return blank ? std::string() : std::string(text);
}

// Reads the memo of the record c stands on, through a private copy of the record image, so the
// cursor's own buffer is not handed to the BLOB calls. The result is cut to the bytes really read:
// a short read gives a shorter text, which then differs from MemoFor.
std::string MemoOf(TDataCursor& c) {
    std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    PutRecordNo(r.data(), c.CurrentRecordNumber());
    int32_t size = 0, got = 0;
    c.OpenBlob(kMemo, r.data(), kBlobOpenRead, false, false, size);
    std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0) c.GetBlob(kMemo, r.data(), 0, out.data(), size, got);
    c.FreeBlob(kMemo, r.data());
    return out.substr(0, static_cast<size_t>(got));
}

// The memo is written into the record image first and AppendRecord stores the row afterwards. An
// empty memo opens no BLOB at all, which is why the handle is tested before it is freed.
void AppendJournal(TDataCursor& c, const std::string& code, int32_t worker) {
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.InitRecord(r.data());
    c.PutField(kCode, r.data(), code.c_str());
    c.PutField(kWorker, r.data(), &worker);
    const std::string memo = MemoFor(code);
    if (!memo.empty()) {
        int32_t size = 0;
        c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
        c.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
    }
    try {
        c.AppendRecord(r.data());
    } catch (...) {
        // The handle has to be freed on failure too, since r goes away with this call; the
        // exception then goes on to the caller, who decides about the transaction.
        if (c.ValidBlobHandle(kMemo, r.data())) c.FreeBlob(kMemo, r.data());
        throw;
    }
    if (c.ValidBlobHandle(kMemo, r.data())) c.FreeBlob(kMemo, r.data());
}

// Positions c (on its unique index over field) on the record with this value; the record image
// in r. False when there is none.
bool Position(TDataCursor& c, int16_t field, const void* value, std::vector<uint8_t>& r, bool lockIt) {
    // The image starts out zeroed with just the key filled in, and the first GetCurrentRecord
    // replaces it with the stored record. With lockIt, a nonzero result of the second read also
    // gives false, so false then does not prove that the row is absent.
    r.assign(c.RecordSize(), 0);
    c.PutField(field, r.data(), value);
    if (!c.Find(false, r.data(), 1, false, 0, nullptr) || c.GetCurrentRecord(r.data(), false) != 0) return false;
    // Locking compares the image with the record as stored once the lock is held.
    return !lockIt || c.GetCurrentRecord(r.data(), true) == 0;
}

// The journal log of one worker: one write per line, so that a line is whole or absent.
class TLog {
public:
    // O_APPEND without truncation: notes already in the file are kept. A failed open is not
    // reported here but by the first Note, which throws.
    TLog(const std::string& name) { FFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644); }
    ~TLog() {
        if (FFd >= 0) ::close(FFd);
    }
    // The line goes to the kernel in one call with no buffer in the process, so a note that was
    // written outlives a SIGKILL that comes right after it. Buffering it would break the rule that
    // a change is noted before it starts.
    void Note(char what, const std::string& code) {
        const std::string line = std::string(1, what) + " " + code + "\n";
        if (FFd < 0 || ::write(FFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write the worker log");
    }

private:
    int FFd = -1;
};

// The folder name is used as a plain prefix, so it must end with its separator.
std::string LogName(const TStressOptions& o, int32_t worker) { return o.Folder + "worker-" + std::to_string(worker) + ".log"; }

// Adds delta to the balance of account id.
void MoveBalance(TDataCursor& accounts, int32_t id, int32_t delta) {
    // The balance is read from the image fetched under the lock, so the new value is not based on
    // one that another process has since replaced. The caller provides the transaction.
    std::vector<uint8_t> r;
    if (!Position(accounts, kAccountID, &id, r, true)) throw std::runtime_error("account not found");
    const int32_t balance = IntField(accounts, r.data(), kBalance) + delta;
    accounts.PutField(kBalance, r.data(), &balance);
    accounts.ModifyRecord(r.data());
}

// One worker process: it repeats random operations on its connection and remembers in FOwnRows
// which journal rows it should find. No other worker deletes those rows, so it can treat a missing
// one as an error without asking anybody.
class TWorker {
public:
    TWorker(TDataEngine* engine, const TStressOptions& o, int32_t worker, uint32_t seed)
        : FOptions(o), FWorker(worker), FRng(seed), FConnection(engine, o), FLog(LogName(o, worker)) {
        // The walkers are separate cursors, so a walk does not move the position of the writing
        // ones. With exclusive opens Open returns the same cursor for both uses; each operation
        // therefore positions its cursor itself and relies on no earlier position.
        FAccounts = &FConnection.Open(kAccountsTable, "ByID");
        FJournal = &FConnection.Open(kJournalTable, "ByCode");
        FWalker = &FConnection.Open(kJournalTable, "ByCode");
        FAccountWalker = &FConnection.Open(kAccountsTable, "ByID");
        // Splits the initial rows so that each has one possible deleter. With 4 workers row 5
        // belongs to worker 5 % 4 + 1 = 2; with 2000 workers and 400 rows, worker 2 owns just row
        // 1 and worker 1 owns none.
        for (int32_t i = 1; i <= o.InitialRows; ++i)
            if (OwnerOfInitial(i, o.Workers) == worker) FOwnRows.push_back(InitialCode(i));
    }

    // Time is looked at only between operations, so a run can last longer than Seconds by the
    // operation in progress. Five failures end it early, and a single one is enough for the result
    // 1.
    int Run() {
        const auto deadline = TClock::now() + std::chrono::duration<double>(FOptions.Seconds);
        while (TClock::now() < deadline && FFailures < 5) {
            // One draw chooses both the operation and, for some, the kind of transaction by its
            // parity: 24 is a restricted transfer, 25 an append, 60 a restricted sum, 61 a
            // database-wide one, and 74 to 99 are walks.
            const uint32_t pick = FRng() % 100;
            try {
                if (pick < 25)
                    Transfer(pick % 2 == 0);
                else if (pick < 45)
                    Append();
                else if (pick < 60)
                    Delete();
                else if (pick < 68)
                    ConsistentSum(pick % 2 == 0);
                else if (pick < 74)
                    ReadOwnRows(pick % 2 == 0);
                else
                    Walk();
            } catch (const EEngineError& e) {
                // A busy error drops the operation without counting it. In both handlers the
                // transaction must still be ended, or the next operation would start inside the
                // one left open.
                if (!IsBusy(e)) Fail(std::string("engine error ") + std::to_string(e.ErrorCode) + ": " + e.what());
                EndTransaction();
            } catch (const std::exception& e) {
                Fail(std::string("exception: ") + e.what());
                EndTransaction();
            }
        }
        return FFailures == 0 ? 0 : 1;
    }

private:
    TDataDirectory& Db() { return *FConnection.Db; }

    void Fail(const std::string& what) {
        ++FFailures;
        std::fprintf(stderr, "stress worker %d: %s\n", FWorker, what.c_str());
    }

    // Database-wide, or restricted to one table.
    void Start(bool restricted, const char* table) {
        // A null list means the whole database. The vector lives only until this method returns.
        const std::vector<std::string> tables{table};
        Db().StartTransaction(false, restricted ? &tables : nullptr);
    }
    // Does nothing when no transaction is open, so handlers can call it without knowing how far
    // the operation got. A failing rollback is counted and not thrown, which lets the caller still
    // write its note and rethrow the first error.
    void EndTransaction() {
        if (!Db().InTransaction()) return;
        try {
            Db().RollbackTransaction(false);
        } catch (const std::exception& e) {
            Fail(std::string("rollback failed: ") + e.what());
        }
    }

    void Transfer(bool restricted) {
        int32_t a = static_cast<int32_t>(FRng() % FOptions.Accounts) + 1;
        // Draws one of the other accounts evenly by skipping a: with 10 accounts and a = 4, draws
        // 1 to 3 stay and 4 to 9 become 5 to 10. Needs at least two accounts, as the divisor is
        // Accounts - 1.
        int32_t b = static_cast<int32_t>(FRng() % (FOptions.Accounts - 1)) + 1;
        if (b >= a) ++b;
        const int32_t amount = static_cast<int32_t>(FRng() % 50) + 1;
        const bool rollback = FRng() % 5 == 0;
        Start(restricted, kAccountsTable);
        // Locks taken in ID order: no two transfers wait for each other.
        for (int32_t id : {std::min(a, b), std::max(a, b)}) {
            std::vector<uint8_t> r;
            if (!Position(*FAccounts, kAccountID, &id, r, true)) {
                Fail("account " + std::to_string(id) + " not found");
                break;
            }
            // What leaves a arrives at b, so the total is the same after a commit as after a
            // rollback. Nothing stops a balance from going below zero, and no check depends on it.
            const int32_t balance = IntField(*FAccounts, r.data(), kBalance) + (id == a ? -amount : amount);
            FAccounts->PutField(kBalance, r.data(), &balance);
            FAccounts->ModifyRecord(r.data());
        }
        if (rollback)
            Db().RollbackTransaction(false);
        else
            Db().CommitTransaction(false, true, false);
    }

    // 0: no transaction, 1: database-wide, 2: restricted to the journal.
    void WithTransaction(uint32_t mode, bool rollback, const std::function<void()>& body) {
        // If body throws, the transaction stays open and the caller has to end it, as Append and
        // Delete do before they write their closing note. In mode 0 rollback has no effect, so
        // callers pass false with it.
        if (mode != 0) Start(mode == 2, kJournalTable);
        body();
        if (mode == 0) return;
        if (rollback)
            Db().RollbackTransaction(false);
        else
            Db().CommitTransaction(false, true, false);
    }

    void Append() {
        // The number advances even if the append fails or is rolled back, so a worker never uses a
        // code twice. FSeq starts at 0 in each process, so two runs on one folder need different
        // worker numbers.
        const std::string code = WorkerCode(FWorker, ++FSeq);
        const uint32_t mode = FRng() % 3;
        const bool rollback = mode != 0 && FRng() % 4 == 0;
        // Must come before the change: a worker killed from here on leaves P as its last note, and
        // the check then accepts the row as present or absent.
        FLog.Note('P', code);
        try {
            WithTransaction(mode, rollback, [&] { AppendJournal(*FJournal, code, FWorker); });
        } catch (...) {
            // The rollback comes before the X, because X promises that the row is gone. A kill
            // between the two leaves P, which is still true.
            EndTransaction();
            FLog.Note('X', code);
            throw;
        }
        // Outside a transaction an exclusive table writes at its next flush: the row stays in doubt.
        if (mode != 0 || !FOptions.Exclusive) FLog.Note(rollback ? 'X' : 'A', code);
        // Recorded only after the append has ended without error, so ReadOwnRows and Delete may
        // expect the row to be there.
        if (!rollback) FOwnRows.push_back(code);
    }

    void Delete() {
        if (FOwnRows.empty()) return;
        const size_t at = FRng() % FOwnRows.size();
        const std::string code = FOwnRows[at];
        const uint32_t mode = FRng() % 3;
        const bool rollback = mode != 0 && FRng() % 4 == 0;
        // The lower-case p opens a delete as P opens an append. It is closed by D when the row is
        // gone or by K when it is kept, and until then the row counts as in doubt.
        FLog.Note('p', code);
        bool found = true;
        try {
            WithTransaction(mode, rollback, [&] {
                std::vector<uint8_t> r;
                found = Position(*FJournal, kCode, code.c_str(), r, false);
                if (found) FJournal->DeleteRecord(r.data());
            });
        } catch (...) {
            EndTransaction();
            FLog.Note('K', code);
            throw;
        }
        if (!found) {
            // K still demands the row, so a later verification also reports it if it remains
            // missing.
            FLog.Note('K', code);
            Fail("committed row " + code + " not found");
            return;
        }
        if (mode != 0 || !FOptions.Exclusive) FLog.Note(rollback ? 'K' : 'D', code);
        // A rolled back delete leaves the code in the list, so the row can be read again or
        // deleted by a later operation.
        if (!rollback) FOwnRows.erase(FOwnRows.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Inside a transaction nobody else writes the accounts: their sum is the one they started with.
    void ConsistentSum(bool restricted) {
        Start(restricted, kAccountsTable);
        int64_t sum = 0;
        int32_t count = 0;
        for (bool ok = FAccounts->GoFirstRecord(); ok; ok = FAccounts->NextRecord()) {
            sum += IntField(*FAccounts, FAccounts->CurrentRecordBuffer(), kBalance);
            ++count;
        }
        // The product is taken in 64 bits, as the sum is. Transfers only move amounts, so a
        // difference means that half a transfer was seen or an account was skipped or read twice.
        if (count != FOptions.Accounts || sum != static_cast<int64_t>(FOptions.Accounts) * FOptions.InitialBalance)
            Fail("inside a transaction: " + std::to_string(count) + " accounts summing to " + std::to_string(sum));
        // Nothing was written, so both endings must leave the data alone; choosing by chance
        // exercises both on a transaction that only reads.
        if (FRng() % 2)
            Db().CommitTransaction(false, true, false);
        else
            Db().RollbackTransaction(false);
    }

    // Inside a transaction nobody else writes the journal: rows this worker committed are there
    // with their memos.
    void ReadOwnRows(bool restricted) {
        if (FOwnRows.empty()) return;
        Start(restricted, kJournalTable);
        for (int i = 0; i < 5; ++i) {
            // Draws with repetition: the five reads may hit the same row more than once, and a
            // list of one row is enough.
            const std::string& code = FOwnRows[FRng() % FOwnRows.size()];
            std::vector<uint8_t> r;
            if (!Position(*FJournal, kCode, code.c_str(), r, false))
                Fail("committed row " + code + " not found");
            else if (MemoOf(*FJournal) != MemoFor(code))
                Fail("the memo of " + code + " differs");
        }
        Db().CommitTransaction(false, true, false);
    }

    // Without any lock while the others commit: the keys still come in order, each once.
    void Walk() {
        // 0 walks the journal forward and 1 backward, both with refreshes on the way; 2 walks
        // forward with index changes; 3 walks the accounts.
        const uint32_t how = FRng() % 4;
        if (how == 3) {
            // The accounts, one by one in ID order.
            int32_t previous = 0;
            for (bool ok = FAccountWalker->GoFirstRecord(); ok; ok = FAccountWalker->NextRecord()) {
                const int32_t id = IntField(*FAccountWalker, FAccountWalker->CurrentRecordBuffer(), kAccountID);
                // IDs start at 1, so 0 is below the first. Equality counts as an error too, which
                // catches an account returned twice.
                if (id <= previous) Fail("accounts walked out of order");
                previous = id;
            }
            return;
        }
        const bool forward = how != 1;
        // Now and then the walk is repositioned on its record: through a search of another index
        // and back (how 2), or by bringing the cursor up to date.
        const uint32_t every = 40 + FRng() % 80;
        std::string previous;
        int32_t steps = 0;
        for (bool ok = forward ? FWalker->GoFirstRecord() : FWalker->GoLastRecord(); ok;
             ok = forward ? FWalker->NextRecord() : FWalker->PriorRecord()) {
            const std::string code = TextField(*FWalker, FWalker->CurrentRecordBuffer(), kCode);
            // Strict comparison again, in either direction: a repeated key fails like a misplaced
            // one. Keys that other workers add or remove during the walk are no error, so no row
            // count is compared.
            if (!previous.empty() && (forward ? code <= previous : code >= previous))
                Fail("journal walked out of order: " + previous + " then " + code);
            previous = code;
            if (++steps % every != 0) continue;
            if (how == 2) {
                FWalker->SetIndexName("");
                FWalker->SetIndexName("ByCode");
            } else {
                FWalker->ForceRefresh();
            }
        }
        // The database must be set up with enough initial rows that deletes do not empty the
        // journal.
        if (steps == 0) Fail("journal walk saw no rows");
    }

    // A reference: the options must outlive the worker.
    const TStressOptions& FOptions;
    int32_t FWorker;
    std::mt19937 FRng;
    TConnection FConnection;
    TLog FLog;
    TDataCursor* FAccounts = nullptr;
    TDataCursor* FJournal = nullptr;
    TDataCursor* FWalker = nullptr;
    TDataCursor* FAccountWalker = nullptr;
    // Codes this worker expects to find in the journal, its share of the initial rows included.
    std::vector<std::string> FOwnRows;
    int32_t FSeq = 0;
    int32_t FFailures = 0;
};

// The journal codes each state requires, from the logs.
struct TExpected {
    // Must be found; starts as all the initial rows, and the logs then move codes out of it or add
    // to it.
    std::set<std::string> Present;
    // Must not be found: rolled back appends and finished deletes.
    std::set<std::string> Absent;
    // Changes begun with no closing note, where either outcome is accepted. A code found in the
    // journal but in none of the three sets was never written.
    std::set<std::string> Either;
};

}  // namespace

// An unset variable, text that is no number, zero and negative values all give the default. Text
// after the number is ignored: 5s counts as 5.
double SecondsSetting(const char* variable, double byDefault) {
    const char* text = std::getenv(variable);
    if (!text) return byDefault;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && v > 0 ? v : byDefault;
}

double StressSeconds(double byDefault) { return SecondsSetting("VERMANA_STRESS_SECONDS", byDefault); }

// Counts the rows by walking them rather than from a stored count. The cursor is left past the
// last row with this index selected.
int32_t Walk(TDataCursor& c, const std::string& index) {
    c.SetIndexName(index);
    int32_t n = 0;
    for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) ++n;
    return n;
}

// Many attempts with short waits, since several processes compete for the same locks and a lock
// given up too early would only drop operations.
void ConfigureEngine(TDataEngine& engine) {
    engine.SetReadLockRetries(20000);
    engine.SetReadLockWaitTime(1);
    engine.SetWriteLockRetries(20000);
    engine.SetWriteLockWaitTime(1);
    engine.SetTransLockRetries(20000);
    engine.SetTransLockWaitTime(1);
}

TDataEngine* StartStressEngine(TEngineInstanceScope& scope) {
    TDataEngine* engine = scope.Handle();
    engine->SetLargeFileSupport(true);
    engine->Initialize("korvel.lck");
    ConfigureEngine(*engine);
    TDataTable::Install();
    return engine;
}

void CreateStressDatabase(TDataEngine* engine, const TStressOptions& o) {
    TConnection connection(engine, o);
    auto create = [&](const std::string& name, std::vector<TFieldDefinition> fields, TIndexDefinition index) {
        TIndexDefinitions defs;
        defs[1] = std::move(index);
        // Local to the lambda, so the exclusive open ends before the table is opened again below
        // through the connection.
        TDataCursor c(*connection.Db);
        c.SetTableName(name);
        c.SetExclusive(true);
        // Small index pages: the journal's tree gets several levels and many leaves.
        c.CreateTable(0, 1, 0, false, "", name, 1024, 512, 0, nullptr, {}, {}, false, std::move(fields), 1, defs,
                      false);
    };
    TFieldDefinition memo = Field(kMemo, "Memo", fldBLOB, 0, fldstMEMO);
    memo.Compression = 6;
    create(kAccountsTable, {Field(kAccountID, "ID", fldINTEGER), Field(kBalance, "Balance", fldINTEGER)},
           UniqueIndex("ByID", kAccountID));
    create(kJournalTable, {Field(kCode, "Code", fldSTRING, kCodeLength), Field(kWorker, "Worker", fldINTEGER), memo},
           UniqueIndex("ByCode", kCode));

    TDataCursor& accounts = connection.Open(kAccountsTable, "ByID");
    TDataCursor& journal = connection.Open(kJournalTable, "ByCode");
    // One transaction covers the rows of both tables.
    connection.Db->StartTransaction(false, nullptr);
    for (int32_t id = 1; id <= o.Accounts; ++id) {
        std::vector<uint8_t> r(accounts.RecordSize(), 0);
        accounts.InitRecord(r.data());
        accounts.PutField(kAccountID, r.data(), &id);
        accounts.PutField(kBalance, r.data(), &o.InitialBalance);
        accounts.AppendRecord(r.data());
    }
    // Worker 0 marks the initial rows; the numbers of real workers start at 1.
    for (int32_t i = 1; i <= o.InitialRows; ++i) AppendJournal(journal, InitialCode(i), 0);
    connection.Db->CommitTransaction(true, true, false);
}

TStressOptions CreateOneWorkerDatabase(TDataEngine* engine, const std::string& folder, int32_t rows) {
    TStressOptions options;
    options.Folder = folder;
    // With a single worker, i % 1 + 1 is 1 for each i, so worker 1 owns all the initial rows.
    options.Workers = 1;
    options.InitialRows = rows;
    std::filesystem::create_directory(options.Folder);
    CreateStressDatabase(engine, options);
    return options;
}

// Runs op in a child process and returns its exit status: 0 when op returned step or more, 3 when
// it returned less, 4 on an exception. If op ends the process itself, the status it chose comes
// back instead, so it should differ from these. A failed fork or a death by signal gives -1.
int RunDyingAtStep(int32_t step, const std::function<int32_t()>& op) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int result = 0;
        try {
            GetFileRegistry().ForgetInheritedFiles();
            result = op() < step ? 3 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            result = 4;
        }
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Returns 0 for a clean run, 1 when operations failed and 2 when an exception escaped, for
// instance while the connection was being opened.
int RunStressWorker(TDataEngine* engine, const TStressOptions& options, int32_t worker, uint32_t seed) {
    try {
        TWorker w(engine, options, worker, seed);
        return w.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stress worker %d stopped: %s\n", worker, e.what());
        return 2;
    }
}

std::string WorkerLogName(const TStressOptions& options, int32_t worker) { return LogName(options, worker); }

// Mode 0 appends only the row, without a transaction and without using amount. Mode 1 wraps row
// and transfer in a database-wide transaction, and any other mode but 2 does the same; mode 2
// names both tables.
void WriteTransferWithRow(TDataEngine* engine, const TStressOptions& options, uint32_t mode, const std::string& code,
                          int32_t amount) {
    TConnection connection(engine, options);
    TDataCursor& accounts = connection.Open(kAccountsTable, "ByID");
    TDataCursor& journal = connection.Open(kJournalTable, "ByCode");
    if (mode == 0) {
        AppendJournal(journal, code, 0);
        // An exclusive table writes at a flush: the one a program calls to make its writes last.
        if (options.Exclusive) journal.FlushBuffers(true, false, true, true, true);
        return;
    }
    const std::vector<std::string> tables{kAccountsTable, kJournalTable};
    connection.Db->StartTransaction(false, mode == 2 ? &tables : nullptr);
    try {
        // The row goes in between the two balance changes, so an interruption at any of the three
        // steps would show unless the transaction holds: as a wrong sum, or as a row without its
        // transfer.
        MoveBalance(accounts, 1, -amount);
        AppendJournal(journal, code, 0);
        MoveBalance(accounts, 2, amount);
        connection.Db->CommitTransaction(false, true, false);
    } catch (...) {
        // An error from the rollback is swallowed so that the caller gets the exception that
        // caused it.
        try {
            connection.Db->RollbackTransaction(false);
        } catch (...) {
        }
        throw;
    }
}

// Reads the two facts that must agree after WriteTransferWithRow in a transaction. Starting from a
// balance of 1000 and moving 30, the row goes with 970 and its absence with 1000; a mix means half
// a transaction. An account that is not found gives -1.
void ReadRowAndBalance(TDataEngine* engine, const TStressOptions& options, const std::string& code, bool& present,
                       int32_t& balance) {
    TConnection connection(engine, options);
    TDataCursor& accounts = connection.Open(kAccountsTable, "ByID");
    TDataCursor& journal = connection.Open(kJournalTable, "ByCode");
    std::vector<uint8_t> r;
    present = Position(journal, kCode, code.c_str(), r, false);
    const int32_t id = 1;
    balance = Position(accounts, kAccountID, &id, r, false) ? IntField(accounts, r.data(), kBalance) : -1;
}

std::string TStressReport::Report() const {
    std::ostringstream out;
    out << JournalRows << " journal rows; " << CommittedAppends << " appends and " << CommittedDeletes
        << " deletes committed, " << RolledBack << " rolled back, " << InDoubt << " in doubt";
    for (const std::string& p : Problems) out << "\n  " << p;
    return out.str();
}

namespace {

// The counts of the workers' logs in report, and the journal codes each state requires.
TExpected TallyLogs(const TStressOptions& o, TStressReport& report) {
    auto problem = [&](const std::string& p) {
        // Keeps the first 40 problems, so that one broken index does not bury the output.
        if (report.Problems.size() < 40) report.Problems.push_back(p);
    };
    TExpected expected;
    for (int32_t i = 1; i <= o.InitialRows; ++i) expected.Present.insert(InitialCode(i));
    // The order of the logs does not matter: a code is noted only by the worker that made it or
    // owns it.
    for (int32_t w = 1; w <= o.Workers; ++w) {
        std::ifstream log(LogName(o, w));
        if (!log) continue;
        // A later note replaces an earlier one: the notes P, A, p, D leave D, which counts as one
        // committed delete and no committed append.
        std::map<std::string, char> state;  // the last note of each code
        char what = 0;
        std::string code;
        while (log >> what >> code) state[code] = what;
        for (const auto& [c, last] : state) {
            // Takes an initial row out of the required set before its last note decides; K puts it
            // back, D and X forbid it.
            expected.Present.erase(c);
            switch (last) {
                case 'A':
                    ++report.CommittedAppends;
                    expected.Present.insert(c);
                    break;
                case 'K':
                    expected.Present.insert(c);
                    break;
                case 'X':
                    ++report.RolledBack;
                    expected.Absent.insert(c);
                    break;
                case 'D':
                    ++report.CommittedDeletes;
                    expected.Absent.insert(c);
                    break;
                case 'P':
                case 'p':
                    ++report.InDoubt;
                    expected.Either.insert(c);
                    break;
                default:
                    problem("log of worker " + std::to_string(w) + ": unknown note for " + c);
            }
        }
    }
    return expected;
}

}  // namespace

// Reads just the logs and opens no table, so it is cheap enough to call between rounds.
// JournalRows is not filled in.
TStressReport TallyStressLogs(const TStressOptions& options) {
    TStressReport report;
    TallyLogs(options, report);
    return report;
}

// The workers must have ended: the logs are read first and the tables afterwards, so a change made
// in between would look like a contradiction.
TStressReport VerifyStressDatabase(TDataEngine* engine, const TStressOptions& o) {
    TStressReport report;
    auto problem = [&](const std::string& p) {
        if (report.Problems.size() < 40) report.Problems.push_back(p);
    };

    // What the logs require.
    const TExpected expected = TallyLogs(o, report);

    TConnection connection(engine, o);
    TDataCursor& accounts = connection.Open(kAccountsTable, "ByID");
    TDataCursor& byCode = connection.Open(kJournalTable, "ByCode");
    TDataCursor& byID = connection.Open(kJournalTable, "");

    int64_t sum = 0;
    int32_t count = 0;
    for (bool ok = accounts.GoFirstRecord(); ok; ok = accounts.NextRecord()) {
        sum += IntField(accounts, accounts.CurrentRecordBuffer(), kBalance);
        ++count;
    }
    if (count != o.Accounts) problem(std::to_string(count) + " accounts");
    if (sum != static_cast<int64_t>(o.Accounts) * o.InitialBalance)
        problem("the balances sum to " + std::to_string(sum));

    std::vector<std::string> codes, byIDCodes;
    // With exclusive opens byCode and byID are one cursor, and opening byID has just switched it
    // to the primary index. Without this line the walk would follow record IDs and report a false
    // disorder.
    byCode.SetIndexName("ByCode");
    for (bool ok = byCode.GoFirstRecord(); ok; ok = byCode.NextRecord()) {
        const std::string code = TextField(byCode, byCode.CurrentRecordBuffer(), kCode);
        if (!codes.empty() && code <= codes.back()) problem("ByCode out of order: " + codes.back() + ", " + code);
        codes.push_back(code);
        // Applies to rows in doubt as well: they may be missing, but a row that is there must have
        // its whole memo.
        if (MemoOf(byCode) != MemoFor(code)) problem("the memo of " + code + " differs");
    }
    byID.SetIndexName("");
    for (bool ok = byID.GoFirstRecord(); ok; ok = byID.NextRecord())
        byIDCodes.push_back(TextField(byID, byID.CurrentRecordBuffer(), kCode));
    // This walk came in record ID order while codes came in key order, so sorting makes the two
    // lists comparable. Duplicates are kept, so a row that one index lists twice also shows.
    std::sort(byIDCodes.begin(), byIDCodes.end());
    if (byIDCodes != codes)
        problem("the two indexes disagree: " + std::to_string(byIDCodes.size()) + " and " +
                std::to_string(codes.size()) + " rows");
    // The stored count is a third witness beside the two indexes.
    if (byCode.TotalRecordCount() != static_cast<int32_t>(codes.size()))
        problem("record count " + std::to_string(byCode.TotalRecordCount()) + " for " +
                std::to_string(codes.size()) + " rows");
    report.JournalRows = static_cast<int32_t>(codes.size());

    const std::set<std::string> found(codes.begin(), codes.end());
    for (const std::string& c : expected.Present)
        if (!found.count(c)) problem("committed row " + c + " is missing");
    for (const std::string& c : expected.Absent)
        if (found.count(c)) problem("row " + c + " is visible after its rollback or delete");
    // Forbidden codes are let through here because the loop above has already reported them.
    for (const std::string& c : found)
        if (!expected.Present.count(c) && !expected.Either.count(c) && !expected.Absent.count(c))
            problem("row " + c + " was never written");

    // The walk by record ID may have left this same cursor on the primary index.
    byCode.SetIndexName("ByCode");
    for (TDataCursor* c : {&accounts, &byCode}) {
        testing::TTableCheck check = testing::CheckTable(*c);
        if (!check.Ok()) problem(c->TableName() + ": " + check.Report());
    }
    return report;
}

// Starts one process per worker and returns a line for each that did not end well; an empty list
// means that all returned 0. The parent only waits and leaves checking the tables to its caller.
std::vector<std::string> RunStressProcesses(TDataEngine* engine, const TStressOptions& options, uint32_t seed) {
    std::vector<pid_t> pids;
    for (int32_t w = 1; w <= options.Workers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int result = 3;
            try {
                // A new process knows none of the parent's files (nor their locks).
                GetFileRegistry().ForgetInheritedFiles();
                // Gives each worker its own repeatable choices: seed 1 yields 7920 for worker 1
                // and 7921 for worker 2. The interleaving of the processes still differs from run
                // to run.
                result = RunStressWorker(engine, options, w, seed * 7919u + static_cast<uint32_t>(w));
            } catch (...) {
            }
            // The process leaves through _exit, which skips the parent's inherited destructors and
            // exit handlers but also the flushing of streams.
            std::fflush(stderr);
            ::_exit(result);
        }
        // A failed fork is stored as well, so that index i remains worker i + 1.
        pids.push_back(pid);
    }
    std::vector<std::string> failures;
    const auto limit = TClock::now() + std::chrono::duration<double>(options.Seconds + 120);
    std::vector<bool> done(pids.size(), false);
    // Polls without blocking, so a worker that hangs does not delay noticing how the others ended,
    // and the limit is still reached.
    for (size_t left = pids.size(); left > 0;) {
        for (size_t i = 0; i < pids.size(); ++i) {
            if (done[i]) continue;
            if (pids[i] <= 0) {
                failures.push_back("worker " + std::to_string(i + 1) + " could not be started");
                done[i] = true;
                --left;
                continue;
            }
            int status = 0;
            const pid_t r = ::waitpid(pids[i], &status, WNOHANG);
            if (r == 0) continue;
            done[i] = true;
            --left;
            const std::string who = "worker " + std::to_string(i + 1);
            // Here waitpid itself failed, so status holds nothing to examine.
            if (r != pids[i])
                failures.push_back(who + " was lost");
            else if (WIFSIGNALED(status))
                failures.push_back(who + " ended by signal " + std::to_string(WTERMSIG(status)));
            else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                failures.push_back(who + " returned " + std::to_string(WEXITSTATUS(status)));
        }
        if (left == 0) break;
        if (TClock::now() > limit) {
            // Kills and reaps whatever is still running, so no worker goes on writing to the
            // folder while the caller verifies it.
            for (size_t i = 0; i < pids.size(); ++i)
                if (!done[i] && pids[i] > 0) {
                    ::kill(pids[i], SIGKILL);
                    ::waitpid(pids[i], nullptr, 0);
                    failures.push_back("worker " + std::to_string(i + 1) + " hung and was killed");
                }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return failures;
}

}  // namespace korvel::stress
