// SQL workloads through our statement handle against SQLite, same data, same machine:
//   W1  INSERT ... VALUES (?, ...) of many rows, in one explicit transaction and one statement per row;
//   W2  point SELECT * by primary key with a parameter, prepared once, executed many times;
//   W3  indexed date range (about 1 % of the rows) ordered by the indexed column;
//   W4  full scan with a predicate no index serves (LIKE '%x%' and arithmetic);
//   W6  receivables joined with clients and accounts by comma and WHERE, and a LEFT OUTER JOIN chain;
//   W5  GROUP BY with SUM and COUNT over few groups (banks) and many groups (clients);
//   W7  ORDER BY a column without index, with and without TOP 10 (LIMIT 10);
//   W8  a UNION of five branches (and as UNION ALL), and DISTINCT on a column of few values;
//   W9  UPDATE touching 10 % of the rows, the provider pattern (one transaction per single-row UPDATE
//       by key) and DELETE by a date range, each statement at its default commit interval;
//   W10 COUNT(*), MIN and MAX of an indexed column;
//   R   the program's own report statements, as its forms write them: payables by supplier, the
//       bank-movement union of five branches, the payables listing by due date and the month's
//       receipts and payments per account.
// The reading workloads run first, then the changing ones, in the same order on both engines. For
// each workload the rows read (or, for a change, the rows affected) must be equal on both engines;
// a difference ends the program with an error.
// Tables of the program's shape: clients (T04), suppliers (T05), receivables (T06) with indexes on
// client, due date and settlement date, payables (T07) with the program's indexes, banks (T08),
// chart of accounts (T10); dates are integer day numbers on both engines, flags BOOLEAN here and 0/1
// there. SQLite runs in WAL mode with synchronous=OFF, which
// matches our default of writing to the OS without flushing; both use their default caches. Every
// statement is prepared once and executed several times, and every result row is read. Ratios are
// our time over SQLite's (below 1: we are faster). Sizes: VERMANA_BENCH_ROWS receivables (100000);
// as many payables; VERMANA_BENCH_ONLY=<prefix> runs only the workloads whose name starts with it.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"

namespace {

using namespace bench;
using namespace korvel;

// A generated receivable, the single source for both engines, so that a difference in row counts
// cannot come from the data. Ids start at 1 and have no gaps, and client, bank and account hold
// values that exist as keys in the other tables, which is why the joins find a partner for all
// generated rows.
struct TReceivable {
    // Both loaders turn settled 0 into NULL. Storing the 0 itself would make open rows pass
    // conditions such as T06_Quitacao <= ?.
    int32_t id, client, due, bank, settled, plan;  // settled 0: open (NULL)
    double value;
    std::string document, account;
};

// A generated payable. The three flags exclude one another, because MakeData derives them and the
// operation from one random draw; the branches of the bank-movement statement on this table split
// its rows by the same flags.
struct TPayable {
    int32_t id, supplier, issued, due, settled, bank, plan;  // settled 0: open (NULL)
    double value, paid;
    bool postDated, transfer, opening;
    std::string document, part, history, operation;
};

// Holds all generated rows for the whole run. The SQLite loader binds many of these strings
// without copying them, so the object has to stay alive and unchanged while those inserts are
// stepped; main keeps it const for that reason among others.
struct TData {
    int32_t clients = 10000;
    int32_t suppliers = 2000;
    std::vector<std::string> clientNames, supplierNames;
    std::vector<TReceivable> receivables;
    std::vector<TPayable> payables;
    std::vector<std::string> accounts;
};

// The seed is fixed and the draws are reduced by plain remainders, so a given row count yields the
// same data in each run. The sequence of rng() calls is part of that: an extra draw, or two draws
// in swapped order, changes the values that follow and makes timings incomparable with earlier
// runs.
TData MakeData(int32_t rows) {
    TData d;
    std::mt19937 rng(2026);
    for (int32_t i = 1; i <= d.clients; ++i) {
        std::string name;
        for (int k = 0; k < 16; ++k) name += static_cast<char>('A' + rng() % 26);
        d.clientNames.push_back(name);
    }
    // Builds 200 account codes that serve as the unique key of T10_PLAN. The part after the dot
    // differs for each i, so no two are equal: i = 1 gives "1.101", i = 49 gives "1.149", i = 50
    // gives "2.150" and i = 200 gives "5.300".
    for (int32_t i = 1; i <= 200; ++i) d.accounts.push_back(std::to_string(1 + i / 50) + "." + std::to_string(100 + i));
    for (int32_t i = 1; i <= rows; ++i) {
        TReceivable r;
        r.id = i;
        r.client = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(d.clients));
        // Days are consecutive integers from 20200101 to 20203750, not calendar dates, so adding
        // to them needs no care at month ends. The workloads build their ranges with the same
        // arithmetic; a change of base or span here has to be carried over to them.
        r.due = 20200101 + static_cast<int32_t>(rng() % 3650);  // a day number of ten years
        r.bank = 1 + static_cast<int32_t>(rng() % 20);
        // Amounts run from 0.00 to 999.99 in steps of a cent.
        r.value = static_cast<double>(rng() % 100000) / 100;
        r.document = "NF" + std::to_string(rng() % 1000000);
        r.account = d.accounts[rng() % d.accounts.size()];
        // About three in five receivables are settled, 0 to 19 days after they fall due. The
        // second draw happens for settled rows alone, so the number of draws differs from row to
        // row.
        r.settled = rng() % 5 < 3 ? r.due + static_cast<int32_t>(rng() % 20) : 0;
        r.plan = 1 + static_cast<int32_t>(rng() % 200);
        d.receivables.push_back(r);
    }
    for (int32_t i = 1; i <= d.suppliers; ++i) {
        std::string name;
        for (int k = 0; k < 16; ++k) name += static_cast<char>('A' + rng() % 26);
        d.supplierNames.push_back(name);
    }
    for (int32_t i = 1; i <= rows; ++i) {
        TPayable p;
        p.id = i;
        p.supplier = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(d.suppliers));
        p.issued = 20200101 + static_cast<int32_t>(rng() % 3650);
        // The due day lies 0 to 59 days after the issue, so it can pass the last possible issue
        // day.
        p.due = p.issued + static_cast<int32_t>(rng() % 60);
        p.settled = rng() % 5 < 3 ? p.due + static_cast<int32_t>(rng() % 20) : 0;
        p.bank = 1 + static_cast<int32_t>(rng() % 20);
        p.plan = 1 + static_cast<int32_t>(rng() % 200);
        p.value = static_cast<double>(rng() % 100000) / 100;
        // An open payable has paid 0, not NULL, so T07_VALOR - T07_VALORPAGO gives the full amount
        // for open rows and 0 for settled ones.
        p.paid = p.settled != 0 ? p.value : 0;
        // One draw from 0 to 99 places the row in a single class: 0 to 4 post-dated, 5 and 6
        // transfer, 7 opening balance, 8 to 12 a "Dep" operation, the rest a plain "Pag". A draw
        // of 6, for example, sets transfer, leaves the other flags false and gives the operation
        // "Pag". Separate draws would let the flags overlap and change which report branches a row
        // falls into.
        const uint32_t kind = rng() % 100;
        p.postDated = kind < 5;
        p.transfer = kind >= 5 && kind < 7;
        p.opening = kind == 7;
        p.operation = kind >= 8 && kind < 13 ? "Dep" : "Pag";
        p.document = "NF" + std::to_string(rng() % 1000000);
        p.part = std::to_string(1 + rng() % 6);
        p.history = "PAGAMENTO " + std::to_string(rng() % 1000);
        d.payables.push_back(p);
    }
    return d;
}

// ---- Ours -------------------------------------------------------------------------------------------

void MakeOurTable(TDataDirectory& db, const std::string& name, const std::vector<std::pair<std::string, uint8_t>>& columns,
                  const std::vector<std::vector<uint16_t>>& indexes,
                  const std::function<void(TDataCursor&, uint8_t*, size_t)>& fill, size_t rows) {
    // Field numbers follow the position in columns, counted from 1. The index lists and the
    // PutField calls of the fill callbacks use these numbers, so inserting a column in the middle
    // means renumbering both.
    std::vector<TFieldDefinition> fields;
    for (size_t i = 0; i < columns.size(); ++i) {
        TFieldDefinition f;
        f.FieldNum = static_cast<uint16_t>(i + 1);
        f.FieldName = columns[i].first;
        f.DataType = columns[i].second;
        // Strings get 20 characters, which covers the longest generated text, the 16-letter client
        // and supplier names. The other types pass length 0.
        f.Length = f.DataType == fldSTRING ? 20 : 0;
        fields.push_back(f);
    }
    TIndexDefinitions defs{};
    for (size_t i = 0; i < indexes.size(); ++i) {
        // The first list in indexes becomes the unique key, and the later ones are named Idx1,
        // Idx2 and so on and accept duplicates. The unique key therefore has to come first at each
        // call.
        defs[i].IndexName = i == 0 ? "" : "Idx" + std::to_string(i);
        defs[i].KeyUnique = i == 0;
        // These are field numbers counted from 1, not positions in columns: {6} for T07_APAG means
        // T07_Vencimento, the sixth column.
        for (size_t k = 0; k < indexes[i].size(); ++k) defs[i].KeyFields[k] = indexes[i][k];
        defs[i].KeyFieldCount = static_cast<uint8_t>(indexes[i].size());
    }
    auto* c = new TDataCursor(db);
    c->SetTableName(name);
    c->SetExclusive(true);
    // The index count passed here leaves out the first, unique index: T07_APAG lists six and
    // passes 5. The caller must give at least one list, because with none the unsigned size minus
    // one would wrap and arrive as 255.
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, TCharSet{}, TCharSet{}, true, fields,
                   static_cast<uint8_t>(indexes.size() - 1), defs, true);
    // The record size is read after the table is created from the field list. One buffer then
    // serves all rows of the load.
    std::vector<uint8_t> record(c->RecordSize(), 0);
    for (size_t i = 0; i < rows; ++i) {
        // The buffer still holds the previous row, and the callbacks skip the fields that are to
        // be NULL. Without starting each row afresh, an open title could carry over the settlement
        // day of the row before it.
        c->InitRecord(record.data());
        fill(*c, record.data(), i);
        c->AppendRecord(record.data());
    }
    c->CloseCursor(false);
    delete c;
}

// Up to eight integer parameters, each a flag byte and four bytes.
struct TParam {
    // Eight descriptors over one 40-byte buffer. Slot i starts at byte 5 * i with its flag, and
    // its value follows in the next four bytes; slot 2 has its flag at byte 10 and its value at 11
    // to 14. Offset points at the flag, not at the value.
    TFieldDefinition def[8];
    // These pointers refer to the def array of the same object. A copied TParam would still point
    // into the original, so the object is created where it is used and handed on by its members.
    const TFieldDefinition* defs[8] = {};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(40, 0);
    TParam() {
        for (int i = 0; i < 8; ++i) {
            def[i].DataType = fldINTEGER;
            def[i].DataSize = 4;
            def[i].Offset = static_cast<decltype(def[i].Offset)>(5 * i);
            defs[i] = &def[i];
        }
    }
    // Marks the slot as filled and writes the value behind the flag. index must be from 0 to 7.
    // The value is copied with memcpy because its position, such as byte 1 or 6, is not aligned
    // for an int32_t. A slot keeps its value until it is set again.
    void Set(int index, int32_t value) {
        buffer[static_cast<size_t>(index * 5)] = 1;
        std::memcpy(buffer.data() + index * 5 + 1, &value, 4);
    }
};

// Counts a result by fetching each row into a buffer, the counterpart of StepAll. Starting from
// SetToBegin makes the count independent of where the cursor stood. The loop ends at the first
// return value other than 0, whatever its reason.
long ReadAll(TDataCursor* result) {
    long n = 0;
    std::vector<uint8_t> record(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++n;
    return n;
}

// ---- SQLite -----------------------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
    // Setup and transaction statements have to succeed for the timings to mean anything, so a
    // failure ends the program with code 1. The message pointer starts as null and is tested
    // before printing, as a failure need not supply a text.
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s in %s\n", error ? error : "", sql);
        std::exit(1);
    }
}

// Runs the statement to its end and returns the rows read, which is 0 for INSERT, UPDATE and
// DELETE; their count comes from sqlite3_changes. Asking for the value of each column keeps the
// reading comparable with our side, which fetches whole records.
long StepAll(sqlite3_stmt* s) {
    long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) sqlite3_column_value(s, i);
        ++n;
    }
    // A stepped statement must be reset before new values can be bound to it. The reset also ends
    // its read or write before a COMMIT that follows, and leaves the bound values in place.
    sqlite3_reset(s);
    return n;
}

// One measured statement in both dialects. The list in main fills the members by position, so a
// new member belongs at the end with a default, as the last three have. Both engine loops
// interpret a workload in the same way, and a change to its meaning has to be made in both.
struct TWorkload {
    // VERMANA_BENCH_ONLY is compared with the start of this text, so W1 keeps the W10 workloads
    // too.
    const char* name;
    std::string ours, theirs;
    int repeats;
    int params;  // 0 to 8 integer parameters; each takes the first or second value of `values` by `slots`
    // Receives the repeat number and fills the two values. It is called once per repeat by each
    // engine's loop, so its result must depend on the repeat number and fixed data alone; a random
    // draw here would give the engines different parameters. It is empty for statements without
    // parameters.
    std::function<void(int, int32_t&, int32_t&)> values;
    bool change = false;  // counts rows affected instead of rows read
    // With 0 no explicit transaction is opened, and each execution is committed by the engine's
    // own rule.
    int transaction = 0;  // 1: one explicit transaction around all repeats, 2: one per execution
    // Entry k says which value goes into parameter k, so the list needs at least params entries.
    // The default serves up to two parameters; statements with more give their own list.
    std::vector<int> slots = {0, 1};
};

}  // namespace

// Runs in four stages: generate the data, list the workloads, load and measure our engine, then
// load and measure SQLite. Results are printed after both are closed, so output does not fall into
// a measured time. The exit code is 1 when a row count differs or a SQLite statement fails.
int main() {
    const char* env = std::getenv("VERMANA_BENCH_ROWS");
    // At least 1000 rows are used. A text that is not a number is read as 0 by atoi and so ends up
    // at 1000 as well.
    const int32_t rows = env ? std::max(1000, std::atoi(env)) : 100000;
    // VERMANA_BENCH_CACHE=<bytes>: our data and index buffers per table (default: the engine's own).
    const char* cacheEnv = std::getenv("VERMANA_BENCH_CACHE");
    // 0 stands for the engine's default and is also what the report tests to choose its heading.
    const int32_t cacheBytes = cacheEnv ? std::atoi(cacheEnv) : 0;
    const TData data = MakeData(rows);
    // The process number in the name keeps simultaneous runs apart. The folder is deleted first,
    // since a process number can recur and leave an earlier run's files under the same name.
    const std::string root = (std::filesystem::temp_directory_path() / ("vermana_bench_sql-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/ours/private");

    // A generator of its own, so that the keys do not depend on how many draws MakeData made. The
    // keys lie from 1 to rows and may repeat. Workloads index this list by repeat number, so a
    // workload using it can have at most 100000 repeats.
    std::mt19937 rng(7);
    std::vector<int32_t> keys;
    for (int i = 0; i < 100000; ++i) keys.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)));
    // The bank-movement shape: one branch per bank, the same columns, duplicates merged.
    const auto Union5 = [](const char* kind = " UNION ") {
        // Covers banks 1 to 5 of the 20, about a quarter of the receivables. The separator is
        // passed in so that the merging and the non-merging form read exactly the same rows, and
        // their difference in time is the cost of removing duplicates.
        std::string text;
        for (int k = 1; k <= 5; ++k)
            text += std::string(k > 1 ? kind : "") + "SELECT T06_NumCliente, T06_Conta FROM T06_AREC WHERE T06_NumBanco = " +
                    std::to_string(k);
        return text;
    };
    // Payables by supplier with the due-date period (the form's lines, the period appended).
    const auto PayablesBySupplier = [] {
        // Takes two parameters, the first and last due day. T07_Exclusao is left NULL in all rows,
        // so that test removes nothing, while the three flag tests drop about 8 % of the payables.
        return std::string(
            "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, "
            "       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , "
            "       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec, "
            "      (T07_VALOR - T07_VALORPAGO) AS qValorRec "
            "From T07_APAG, T05_FORN Where T07_Exclusao  is Null and T07_NumFornec = T05_NumFornec and "
            "T07_Transferencia = False and T07_ChequePre = False and T07_SaldoInicial = False "
            "and T07_Vencimento >= ? and T07_Vencimento <= ? "
            "Order By T05_Fornecedor, T05_NumFornec, T07_Vencimento");
    };
    // The bank movement up to a day over all banks, post-dated cheques included.
    const auto MovBancaria = [] {
        // The shared pieces keep the five branches in step: a UNION needs the same number of
        // columns in each. The statement has one parameter per branch, five in all, and its
        // workload sends the same day to each through slots of zeros.
        const std::string bank = "T08_AGENCIA AS MEM_AGENCIA, T08_BANCO AS MEM_BANCO ";
        const std::string flags = "T07_SaldoInicial = False and T07_Transferencia = False and T07_ChequePre = False and ";
        const std::string live = "T08_Exclusao is Null and T07_Exclusao is Null and ";
        // Receivable numbers are negated because both tables count from 1. Receipt 12 becomes -12
        // and so cannot equal payable 12, which the UNION would otherwise merge into one row when
        // value and bank agree too.
        return "Select (T06_NUMTITULO * -1) AS MEM_NUMTITULO, T06_VALORPAGO AS MEM_VALOR, " + bank +
               "From T06_AREC, T08_BANC Where T08_Exclusao is Null and T06_Exclusao is Null and "
               "T06_NumBanco = T08_NumBanco and T06_Quitacao <= ? UNION "
               "Select T07_NUMTITULO AS MEM_NUMTITULO, (T07_VALOR * -1) AS MEM_VALOR, " + bank +
               "From T07_APAG, T08_BANC Where T07_SaldoInicial = False and T07_Transferencia = False and "
               "T07_ChequePre = True and " + live + "T07_NumBanco = T08_NumBanco and T07_Vencimento <= ? UNION "
               "Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, " + bank +
               "From T07_APAG, T08_BANC Where (T07_SaldoInicial = True or T07_Transferencia = True) and "
               "T07_ChequePre = False and " + live + "T07_NumBanco = T08_NumBanco and T07_Quitacao <= ? UNION "
               "Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, " + bank +
               "From T07_APAG, T08_BANC Where " + flags + live +
               "T07_Operacao = 'Dep' and T07_NumBanco = T08_NumBanco and T07_Quitacao <= ? UNION "
               "Select T07_NUMTITULO AS MEM_NUMTITULO, (T07_VALORPAGO * -1) AS MEM_VALOR, " + bank +
               "From T07_APAG, T08_BANC Where " + flags + live +
               "T07_Operacao <> 'Dep' and T07_NumBanco = T08_NumBanco and T07_Quitacao <= ? Order By T08_Banco";
    };
    // The open payables listing of a due-date period.
    const auto PayablesByDueDate = [] {
        // Open payables are those whose T07_Quitacao is NULL, so this relies on both loaders
        // storing NULL and not 0. All generated suppliers exist, so the outer join finds a partner
        // for each row.
        return std::string(
            "Select * From T07_APAG Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec Where "
            "T07_Exclusao is Null and T07_Quitacao is Null and T07_Transferencia = False and "
            "T07_SaldoInicial = False and T07_Vencimento >= ? and T07_Vencimento <= ? "
            "Order By T07_Vencimento, T05_Fornecedor");
    };
    // The month's receipts and payments per account of the chart.
    const auto MonthlyStatement = [] {
        // Group By 2 refers to the second output column, the plan number. Payments are summed with
        // the sign turned, and a plan with both receipts and payments yields a row from each
        // branch. The four parameters are two pairs of the same period, hence the slots {0, 1, 0,
        // 1}.
        return std::string(
            "Select Sum(T06_ValorPago) as vTotal, T06_NumPlano as MEM_NumPlano From T06_AREC, T08_BANC Where "
            "T06_Quitacao is not Null and T06_Exclusao is Null and T06_NumBanco = T08_NumBanco and "
            "T06_Quitacao >= ? and T06_Quitacao <= ? Group By 2 UNION "
            "Select Sum(T07_ValorPago * -1) as vTotal, T07_NumPlano as MEM_NumPlano From T07_APAG, T08_BANC Where "
            "T07_Transferencia = False and T07_SaldoInicial = False and T07_Quitacao is not Null and "
            "T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_Quitacao >= ? and T07_Quitacao <= ? "
            "Group By 2");
    };
    const auto Insert = [] {
        // The fixed day and bank keep inserted rows away from the later changes: 20250101 lies
        // beyond the deleted ranges, and bank 21 beyond banks 1 to 6 of the range UPDATE. The
        // counts of the W9 workloads are therefore the same whether or not the inserts ran before.
        return std::string("INSERT INTO T06_AREC (T06_NumTitulo, T06_NumCliente, T06_Documento, T06_Valor, "
                           "T06_Vencimento, T06_NumBanco, T06_Conta) VALUES (?, ?, 'NF1', 10.5, 20250101, 21, '1.101')");
    };
    // Repeat numbers are turned into ranges by fixed arithmetic: W3 at repeat 2 asks for 20200295
    // to 20200331, 37 of 3650 days or about 1 %. The bulk UPDATE takes banks 1-2, 3-4 and 5-6,
    // each two of twenty. The two inserting workloads use ids from rows + 1 and from rows +
    // 100001; with 20000 repeats in the first they cannot collide.
    std::vector<TWorkload> workloads = {
        {"W2 point SELECT by key", "SELECT * FROM T06_AREC WHERE T06_NumTitulo = ?",
         "SELECT * FROM T06_AREC WHERE T06_NumTitulo = ?", 5000, 1,
         [&](int i, int32_t& a, int32_t&) { a = keys[static_cast<size_t>(i)]; }},
        {"W3 date range, ordered by it",
         "SELECT T06_NumTitulo, T06_Vencimento, T06_Valor FROM T06_AREC WHERE T06_Vencimento BETWEEN ? AND ? "
         "ORDER BY T06_Vencimento",
         "SELECT T06_NumTitulo, T06_Vencimento, T06_Valor FROM T06_AREC WHERE T06_Vencimento BETWEEN ? AND ? "
         "ORDER BY T06_Vencimento",
         50, 2, [&](int i, int32_t& a, int32_t& b) { a = 20200101 + (i * 97) % 3500; b = a + 36; }},
        {"W4 full scan, LIKE and arithmetic",
         "SELECT T06_NumTitulo, T06_Documento FROM T06_AREC WHERE T06_Documento LIKE '%77%' AND T06_Valor * 2 > 500",
         "SELECT T06_NumTitulo, T06_Documento FROM T06_AREC WHERE T06_Documento LIKE '%77%' AND T06_Valor * 2 > 500",
         5, 0, nullptr},
        {"W6 comma join of three tables",
         "SELECT r.T06_NumTitulo, c.T04_Cliente, p.T10_Descricao FROM T06_AREC r, T04_CLIE c, T10_PLAN p "
         "WHERE c.T04_NumCliente = r.T06_NumCliente AND p.T10_Conta = r.T06_Conta AND r.T06_Vencimento BETWEEN ? AND ?",
         "SELECT r.T06_NumTitulo, c.T04_Cliente, p.T10_Descricao FROM T06_AREC r, T04_CLIE c, T10_PLAN p "
         "WHERE c.T04_NumCliente = r.T06_NumCliente AND p.T10_Conta = r.T06_Conta AND r.T06_Vencimento BETWEEN ? AND ?",
         20, 2, [&](int i, int32_t& a, int32_t& b) { a = 20200101 + (i * 131) % 3000; b = a + 365; }},
        {"W6 LEFT OUTER JOIN chain",
         "SELECT c.T04_Cliente, r.T06_NumTitulo, b.T08_Banco FROM T04_CLIE c LEFT OUTER JOIN T06_AREC r ON "
         "c.T04_NumCliente = r.T06_NumCliente LEFT OUTER JOIN T08_BANC b ON r.T06_NumBanco = b.T08_NumBanco",
         "SELECT c.T04_Cliente, r.T06_NumTitulo, b.T08_Banco FROM T04_CLIE c LEFT OUTER JOIN T06_AREC r ON "
         "c.T04_NumCliente = r.T06_NumCliente LEFT OUTER JOIN T08_BANC b ON r.T06_NumBanco = b.T08_NumBanco",
         3, 0, nullptr},
        {"W7 ORDER BY without index", "SELECT T06_NumTitulo, T06_Valor FROM T06_AREC ORDER BY T06_Valor",
         "SELECT T06_NumTitulo, T06_Valor FROM T06_AREC ORDER BY T06_Valor", 3, 0, nullptr},
        {"W7 ... TOP 10", "SELECT T06_NumTitulo, T06_Valor FROM T06_AREC ORDER BY T06_Valor TOP 10",
         "SELECT T06_NumTitulo, T06_Valor FROM T06_AREC ORDER BY T06_Valor LIMIT 10", 3, 0, nullptr},
        {"W5 GROUP BY bank, SUM and COUNT",
         "SELECT T06_NumBanco, SUM(T06_Valor), COUNT(*) FROM T06_AREC GROUP BY T06_NumBanco",
         "SELECT T06_NumBanco, SUM(T06_Valor), COUNT(*) FROM T06_AREC GROUP BY T06_NumBanco", 3, 0, nullptr},
        {"W5 GROUP BY client, SUM and COUNT",
         "SELECT T06_NumCliente, SUM(T06_Valor), COUNT(*) FROM T06_AREC GROUP BY T06_NumCliente",
         "SELECT T06_NumCliente, SUM(T06_Valor), COUNT(*) FROM T06_AREC GROUP BY T06_NumCliente", 3, 0, nullptr},
        {"W8 UNION of five branches", Union5(), Union5(), 3, 0, nullptr},
        {"W8 UNION ALL of five branches", Union5(" UNION ALL "), Union5(" UNION ALL "), 3, 0, nullptr},
        {"W8 DISTINCT on the bank", "SELECT DISTINCT T06_NumBanco FROM T06_AREC",
         "SELECT DISTINCT T06_NumBanco FROM T06_AREC", 3, 0, nullptr},
        {"W10 COUNT(*)", "SELECT COUNT(*) FROM T06_AREC", "SELECT COUNT(*) FROM T06_AREC", 1000, 0, nullptr},
        {"W10 MIN of an indexed column", "SELECT MIN(T06_Vencimento) FROM T06_AREC",
         "SELECT MIN(T06_Vencimento) FROM T06_AREC", 1000, 0, nullptr},
        {"W10 MAX of an indexed column", "SELECT MAX(T06_Vencimento) FROM T06_AREC",
         "SELECT MAX(T06_Vencimento) FROM T06_AREC", 1000, 0, nullptr},
        // The program's report statements (named parameters written as "?", one slot each).
        {"R payables by supplier", PayablesBySupplier(), PayablesBySupplier(), 3, 2,
         [&](int i, int32_t& a, int32_t& b) { a = 20200101 + (i * 211) % 3000; b = a + 180; }},
        {"R SelecionaMovBancaria", MovBancaria(), MovBancaria(), 3, 5,
         [&](int i, int32_t& a, int32_t&) { a = 20203000 - i * 300; }, false, 0, {0, 0, 0, 0, 0}},
        {"R payables listing by due date", PayablesByDueDate(), PayablesByDueDate(), 3, 2,
         [&](int i, int32_t& a, int32_t& b) { a = 20200101 + (i * 307) % 3000; b = a + 30; }},
        {"R monthly statement", MonthlyStatement(), MonthlyStatement(), 3, 4,
         [&](int i, int32_t& a, int32_t& b) { a = 20200401 + i * 900; b = a + 30; }, false, 0, {0, 1, 0, 1}},
        // Changes last: they alter the table the reading workloads use.
        {"W1 INSERT rows, one transaction", Insert(), Insert(), 20000, 2,
         [&](int i, int32_t& a, int32_t& b) { a = rows + 1 + i; b = 1 + i % 10000; }, true, 1},
        {"W1 INSERT rows, one per statement", Insert(), Insert(), 2000, 2,
         [&](int i, int32_t& a, int32_t& b) { a = rows + 100001 + i; b = 1 + i % 10000; }, true, 0},
        {"W9 UPDATE 10 % of the rows",
         "UPDATE T06_AREC SET T06_Valor = T06_Valor + 1 WHERE T06_NumBanco BETWEEN ? AND ?",
         "UPDATE T06_AREC SET T06_Valor = T06_Valor + 1 WHERE T06_NumBanco BETWEEN ? AND ?", 3, 2,
         [&](int i, int32_t& a, int32_t& b) { a = 1 + 2 * i; b = a + 1; }, true, 0},
        {"W9 UPDATE by key, a transaction each", "UPDATE T06_AREC SET T06_NumBanco = ? WHERE T06_NumTitulo = ?",
         "UPDATE T06_AREC SET T06_NumBanco = ? WHERE T06_NumTitulo = ?", 2000, 2,
         [&](int i, int32_t& a, int32_t& b) { a = 1 + i % 20; b = keys[static_cast<size_t>(i)]; }, true, 2},
        {"W9 DELETE by date range", "DELETE FROM T06_AREC WHERE T06_Vencimento BETWEEN ? AND ?",
         "DELETE FROM T06_AREC WHERE T06_Vencimento BETWEEN ? AND ?", 5, 2,
         [&](int i, int32_t& a, int32_t& b) { a = 20200101 + 500 * i; b = a + 36; }, true, 0},
    };
    // VERMANA_BENCH_ONLY=W6 keeps the workloads whose name starts with it.
    if (const char* only = std::getenv("VERMANA_BENCH_ONLY"))
        workloads.erase(std::remove_if(workloads.begin(), workloads.end(),
                                       [&](const TWorkload& w) { return std::string(w.name).rfind(only, 0) != 0; }),
                        workloads.end());
    // These four lists run parallel to workloads. Each loop must add exactly one entry per
    // workload, in order, because the report joins them by index.
    std::vector<double> ourTimes, theirTimes;
    std::vector<long> ourRows, theirRows;

    {
        // Declared before the session so that it is destroyed after it. The enclosing block ends
        // our engine's work before SQLite is opened, so the two do not run side by side.
        TEngineInstanceScope scope;
        TDataEngine* engine = scope.Handle();
        StartEngine(engine, cacheBytes);
        TDataSession session(engine);
        session.SetPrivateDirectory(root + "/ours/private");
        auto db = std::make_unique<TDataDirectory>(&session, "bench", root + "/ours", false);
        MakeOurTable(*db, "T04_CLIE", {{"T04_NumCliente", fldINTEGER}, {"T04_Cliente", fldSTRING}}, {{1}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         // Positions count from 0 and ids from 1, as in the SQLite loader.
                         // PutField gets the address of a variable, so the id needs one of the
                         // field's own width.
                         const int32_t id = static_cast<int32_t>(i + 1);
                         c.PutField(1, r, &id);
                         c.PutField(2, r, data.clientNames[i].c_str());
                     },
                     data.clientNames.size());
        // The fourth field is not filled, to match the literal NULL in the SQLite insert; the
        // reports test it with is Null.
        MakeOurTable(*db, "T08_BANC",
                     {{"T08_NumBanco", fldINTEGER}, {"T08_Banco", fldSTRING}, {"T08_AGENCIA", fldSTRING},
                      {"T08_Exclusao", fldINTEGER}},
                     {{1}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         const int32_t id = static_cast<int32_t>(i + 1);
                         const std::string name = "BANCO " + std::to_string(i + 1);
                         const std::string agency = std::to_string(1000 + i);
                         c.PutField(1, r, &id);
                         c.PutField(2, r, name.c_str());
                         c.PutField(3, r, agency.c_str());
                     },
                     20);
        // The second index, on the supplier's name, corresponds to T05_I1 in SQLite. Both sides
        // need the same indexes for the times to compare planners and storage and not the schema.
        MakeOurTable(*db, "T05_FORN",
                     {{"T05_NumFornec", fldINTEGER}, {"T05_Fornecedor", fldSTRING}, {"T05_Exclusao", fldINTEGER},
                      {"T05_Desativado", fldBOOLEAN}},
                     {{1}, {2}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         const int32_t id = static_cast<int32_t>(i + 1);
                         // A BOOLEAN field is given a two-byte value here, while SQLite stores the
                         // same flag as an integer 0.
                         const int16_t no = 0;
                         c.PutField(1, r, &id);
                         c.PutField(2, r, data.supplierNames[i].c_str());
                         c.PutField(4, r, &no);
                     },
                     data.supplierNames.size());
        // The five indexes after the key are on supplier, due day, settlement day, bank and plan,
        // the same columns in the same order as T07_I1 to T07_I5 below.
        MakeOurTable(*db, "T07_APAG",
                     {{"T07_NumTitulo", fldINTEGER}, {"T07_NumFornec", fldINTEGER}, {"T07_Documento", fldSTRING},
                      {"T07_Parcela", fldSTRING}, {"T07_Emissao", fldINTEGER}, {"T07_Vencimento", fldINTEGER},
                      {"T07_Valor", fldFLOAT}, {"T07_ValorPago", fldFLOAT}, {"T07_Quitacao", fldINTEGER},
                      {"T07_Historico", fldSTRING}, {"T07_NumBanco", fldINTEGER}, {"T07_NumPlano", fldINTEGER},
                      {"T07_Exclusao", fldINTEGER}, {"T07_ChequePre", fldBOOLEAN}, {"T07_Transferencia", fldBOOLEAN},
                      {"T07_SaldoInicial", fldBOOLEAN}, {"T07_Operacao", fldSTRING}},
                     {{1}, {2}, {6}, {9}, {11}, {12}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         const TPayable& x = data.payables[i];
                         // The flags are widened from bool to two bytes first, because PutField is
                         // handed an address and the address of a one-byte bool would not do for
                         // the field.
                         const int16_t postDated = x.postDated, transfer = x.transfer, opening = x.opening;
                         c.PutField(1, r, &x.id);
                         c.PutField(2, r, &x.supplier);
                         c.PutField(3, r, x.document.c_str());
                         c.PutField(4, r, x.part.c_str());
                         c.PutField(5, r, &x.issued);
                         c.PutField(6, r, &x.due);
                         c.PutField(7, r, &x.value);
                         c.PutField(8, r, &x.paid);
                         // Skipping the call leaves the field as InitRecord prepared it. Writing
                         // the 0 would count an open payable as settled before any day asked for.
                         if (x.settled != 0) c.PutField(9, r, &x.settled);
                         c.PutField(10, r, x.history.c_str());
                         c.PutField(11, r, &x.bank);
                         c.PutField(12, r, &x.plan);
                         // Field 13, T07_Exclusao, is passed over on purpose: its counterpart in
                         // SQLite is the literal NULL in the insert.
                         c.PutField(14, r, &postDated);
                         c.PutField(15, r, &transfer);
                         c.PutField(16, r, &opening);
                         c.PutField(17, r, x.operation.c_str());
                     },
                     data.payables.size());
        MakeOurTable(*db, "T10_PLAN", {{"T10_Conta", fldSTRING}, {"T10_Descricao", fldSTRING}}, {{1}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         const std::string text = "CONTA " + data.accounts[i];
                         c.PutField(1, r, data.accounts[i].c_str());
                         c.PutField(2, r, text.c_str());
                     },
                     data.accounts.size());
        // The indexes after the key are on client, due day and settlement day, matching T06_I1 to
        // T06_I3.
        MakeOurTable(*db, "T06_AREC",
                     {{"T06_NumTitulo", fldINTEGER}, {"T06_NumCliente", fldINTEGER}, {"T06_Documento", fldSTRING},
                      {"T06_Valor", fldFLOAT}, {"T06_Vencimento", fldINTEGER}, {"T06_NumBanco", fldINTEGER},
                      {"T06_Conta", fldSTRING}, {"T06_ValorPago", fldFLOAT}, {"T06_Quitacao", fldINTEGER},
                      {"T06_Exclusao", fldINTEGER}, {"T06_NumPlano", fldINTEGER}},
                     {{1}, {2}, {5}, {9}},
                     [&](TDataCursor& c, uint8_t* r, size_t i) {
                         const TReceivable& x = data.receivables[i];
                         c.PutField(1, r, &x.id);
                         c.PutField(2, r, &x.client);
                         c.PutField(3, r, x.document.c_str());
                         c.PutField(4, r, &x.value);
                         c.PutField(5, r, &x.due);
                         c.PutField(6, r, &x.bank);
                         c.PutField(7, r, x.account.c_str());
                         // Unlike the settlement day, the paid amount of an open receivable is
                         // stored as 0, and the SQLite loader binds the same.
                         const double paid = x.settled != 0 ? x.value : 0;
                         c.PutField(8, r, &paid);
                         if (x.settled != 0) c.PutField(9, r, &x.settled);
                         c.PutField(11, r, &x.plan);
                     },
                     data.receivables.size());
        // Parsing lies outside the measured time here and in the SQLite loop. Setting parameters,
        // transactions, execution and reading the rows lie inside it, so a step added to one loop
        // has to be added to the other.
        for (const TWorkload& w : workloads) {
            auto* s = new TQueryStatement(db.get());
            s->PrepareStatement(w.ours);
            TParam p;
            long n = 0;
            const auto start = Clock::now();
            if (w.transaction == 1) db->StartTransaction(false, nullptr);
            for (int i = 0; i < w.repeats; ++i) {
                int32_t a = 0, b = 0;
                if (w.values) w.values(i, a, b);
                // Spreads two values over all parameters. For the monthly statement at repeat 0, a
                // is 20200401 and b is 20200431, and slots {0, 1, 0, 1} fills the four places with
                // a, b, a, b.
                for (int k = 0; k < w.params; ++k) p.Set(k, w.slots[static_cast<size_t>(k)] == 0 ? a : b);
                // Starts as null for each execution, so that a statement which sets no cursor adds
                // no rows and an earlier cursor is not read again.
                TDataCursor* result = nullptr;
                std::string plan;
                if (w.transaction == 2) db->StartTransaction(false, nullptr);
                s->ExecuteStatement(result, static_cast<uint16_t>(w.params), p.defs, p.buffer.data(), false, plan,
                                    false, false, false);
                if (w.transaction == 2) db->CommitTransaction(false, true, false);
                if (w.change)
                    n += s->RowsAffected();
                else if (result != nullptr)
                    n += ReadAll(result);
            }
            // The commit falls before the clock is read, as its cost is part of the workload.
            if (w.transaction == 1) db->CommitTransaction(false, true, false);
            ourTimes.push_back(Seconds(start));
            ourRows.push_back(n);
            delete s;
        }
        // The directory was built on the session, so it is released explicitly here, before the
        // session and the engine scope are destroyed at the end of the block.
        db.reset();
    }

    sqlite3* peer = nullptr;
    sqlite3_open((root + "/peer.db").c_str(), &peer);
    Exec(peer, "PRAGMA journal_mode=WAL");
    Exec(peer, "PRAGMA synchronous=OFF");
    // An INTEGER PRIMARY KEY is SQLite's own row number, so a lookup by it needs no separate
    // index.
    Exec(peer, "CREATE TABLE T04_CLIE (T04_NumCliente INTEGER PRIMARY KEY, T04_Cliente TEXT)");
    Exec(peer, "CREATE TABLE T08_BANC (T08_NumBanco INTEGER PRIMARY KEY, T08_Banco TEXT, T08_AGENCIA TEXT, "
               "T08_Exclusao INTEGER)");
    Exec(peer, "CREATE TABLE T05_FORN (T05_NumFornec INTEGER PRIMARY KEY, T05_Fornecedor TEXT, T05_Exclusao INTEGER, "
               "T05_Desativado INTEGER)");
    Exec(peer, "CREATE INDEX T05_I1 ON T05_FORN (T05_Fornecedor)");
    Exec(peer,
         "CREATE TABLE T07_APAG (T07_NumTitulo INTEGER PRIMARY KEY, T07_NumFornec INTEGER, T07_Documento TEXT, "
         "T07_Parcela TEXT, T07_Emissao INTEGER, T07_Vencimento INTEGER, T07_Valor REAL, T07_ValorPago REAL, "
         "T07_Quitacao INTEGER, T07_Historico TEXT, T07_NumBanco INTEGER, T07_NumPlano INTEGER, "
         "T07_Exclusao INTEGER, T07_ChequePre INTEGER, T07_Transferencia INTEGER, T07_SaldoInicial INTEGER, "
         "T07_Operacao TEXT)");
    Exec(peer, "CREATE INDEX T07_I1 ON T07_APAG (T07_NumFornec)");
    Exec(peer, "CREATE INDEX T07_I2 ON T07_APAG (T07_Vencimento)");
    Exec(peer, "CREATE INDEX T07_I3 ON T07_APAG (T07_Quitacao)");
    Exec(peer, "CREATE INDEX T07_I4 ON T07_APAG (T07_NumBanco)");
    Exec(peer, "CREATE INDEX T07_I5 ON T07_APAG (T07_NumPlano)");
    // A text key is not the row number; SQLite builds an automatic index for it, which the join by
    // account can use.
    Exec(peer, "CREATE TABLE T10_PLAN (T10_Conta TEXT PRIMARY KEY, T10_Descricao TEXT)");
    Exec(peer,
         "CREATE TABLE T06_AREC (T06_NumTitulo INTEGER PRIMARY KEY, T06_NumCliente INTEGER, T06_Documento TEXT, "
         "T06_Valor REAL, T06_Vencimento INTEGER, T06_NumBanco INTEGER, T06_Conta TEXT, T06_ValorPago REAL, "
         "T06_Quitacao INTEGER, T06_Exclusao INTEGER, T06_NumPlano INTEGER)");
    Exec(peer, "CREATE INDEX T06_I1 ON T06_AREC (T06_NumCliente)");
    Exec(peer, "CREATE INDEX T06_I2 ON T06_AREC (T06_Vencimento)");
    Exec(peer, "CREATE INDEX T06_I3 ON T06_AREC (T06_Quitacao)");
    // One transaction around the whole load spares a commit per row. None of the loading is
    // measured.
    Exec(peer, "BEGIN");
    {
        sqlite3_stmt* s = nullptr;
        // The same handle is used for one table after another. It has to be finalized before the
        // next prepare overwrites it, or the old statement would be lost and keep the connection
        // from closing.
        sqlite3_prepare_v2(peer, "INSERT INTO T04_CLIE VALUES (?, ?)", -1, &s, nullptr);
        for (size_t i = 0; i < data.clientNames.size(); ++i) {
            sqlite3_bind_int(s, 1, static_cast<int>(i + 1));
            // SQLITE_STATIC makes SQLite use the string in place, which is valid because data
            // outlives the load.
            sqlite3_bind_text(s, 2, data.clientNames[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(peer, "INSERT INTO T08_BANC VALUES (?, ?, ?, NULL)", -1, &s, nullptr);
        for (int i = 1; i <= 20; ++i) {
            const std::string name = "BANCO " + std::to_string(i);
            // This loop counts from 1 and ours from 0, hence the minus 1: bank 1 gets "1000" on
            // both sides.
            const std::string agency = std::to_string(1000 + i - 1);
            sqlite3_bind_int(s, 1, i);
            // The name is a local of this pass of the loop while the binding lasts beyond it, so
            // SQLite is told to take its own copy.
            sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, agency.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(peer, "INSERT INTO T10_PLAN VALUES (?, ?)", -1, &s, nullptr);
        for (const std::string& a : data.accounts) {
            const std::string text = "CONTA " + a;
            sqlite3_bind_text(s, 1, a.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(peer, "INSERT INTO T05_FORN VALUES (?, ?, NULL, 0)", -1, &s, nullptr);
        for (size_t i = 0; i < data.supplierNames.size(); ++i) {
            sqlite3_bind_int(s, 1, static_cast<int>(i + 1));
            sqlite3_bind_text(s, 2, data.supplierNames[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // The thirteenth column is a literal NULL, so from there on the parameter number is one
        // less than the column number: parameter 13 fills column 14, T07_ChequePre, and parameter
        // 16 fills column 17.
        sqlite3_prepare_v2(peer, "INSERT INTO T07_APAG VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)", -1,
                           &s, nullptr);
        for (const TPayable& x : data.payables) {
            sqlite3_bind_int(s, 1, x.id);
            sqlite3_bind_int(s, 2, x.supplier);
            sqlite3_bind_text(s, 3, x.document.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, x.part.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(s, 5, x.issued);
            sqlite3_bind_int(s, 6, x.due);
            sqlite3_bind_double(s, 7, x.value);
            sqlite3_bind_double(s, 8, x.paid);
            // The NULL has to be bound explicitly. A reset keeps the bindings, so an open payable
            // would otherwise take the settlement day of the row before it.
            if (x.settled != 0)
                sqlite3_bind_int(s, 9, x.settled);
            else
                sqlite3_bind_null(s, 9);
            sqlite3_bind_text(s, 10, x.history.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(s, 11, x.bank);
            sqlite3_bind_int(s, 12, x.plan);
            sqlite3_bind_int(s, 13, x.postDated);
            sqlite3_bind_int(s, 14, x.transfer);
            sqlite3_bind_int(s, 15, x.opening);
            sqlite3_bind_text(s, 16, x.operation.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // Column 10 is the literal NULL, so parameter 10 fills column 11, the plan.
        sqlite3_prepare_v2(peer, "INSERT INTO T06_AREC VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)", -1, &s, nullptr);
        for (const TReceivable& x : data.receivables) {
            sqlite3_bind_int(s, 1, x.id);
            sqlite3_bind_int(s, 2, x.client);
            sqlite3_bind_text(s, 3, x.document.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(s, 4, x.value);
            sqlite3_bind_int(s, 5, x.due);
            sqlite3_bind_int(s, 6, x.bank);
            sqlite3_bind_text(s, 7, x.account.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(s, 8, x.settled != 0 ? x.value : 0);
            if (x.settled != 0)
                sqlite3_bind_int(s, 9, x.settled);
            else
                sqlite3_bind_null(s, 9);
            sqlite3_bind_int(s, 10, x.plan);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    // The load must be committed before the workloads, since some of them issue their own BEGIN
    // and SQLite does not nest transactions.
    Exec(peer, "COMMIT");
    for (const TWorkload& w : workloads) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(peer, w.theirs.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(peer));
            return 1;
        }
        long n = 0;
        const auto start = Clock::now();
        if (w.transaction == 1) Exec(peer, "BEGIN");
        for (int i = 0; i < w.repeats; ++i) {
            int32_t a = 0, b = 0;
            if (w.values) w.values(i, a, b);
            // SQLite numbers parameters from 1, while p.Set on our side counts from 0; the slots
            // are the same.
            for (int k = 0; k < w.params; ++k) sqlite3_bind_int(s, k + 1, w.slots[static_cast<size_t>(k)] == 0 ? a : b);
            if (w.transaction == 2) Exec(peer, "BEGIN");
            const long read = StepAll(s);
            if (w.transaction == 2) Exec(peer, "COMMIT");
            // sqlite3_changes reports the last completed INSERT, UPDATE or DELETE and is not
            // altered by COMMIT, so it can be asked after it. It is not asked for reading
            // workloads, where it would return the count of an earlier change.
            n += w.change ? sqlite3_changes(peer) : read;
        }
        if (w.transaction == 1) Exec(peer, "COMMIT");
        theirTimes.push_back(Seconds(start));
        theirRows.push_back(n);
        sqlite3_finalize(s);
    }
    sqlite3_close(peer);
    std::filesystem::remove_all(root);

    std::printf("%d receivables, %d clients; our buffers per table %s; times in seconds for all repeats\n", rows,
                data.clients, cacheBytes > 0 ? (std::to_string(cacheBytes) + " bytes").c_str() : "at the defaults");
    std::printf("%-36s %8s %10s %10s %8s %10s\n", "workload", "repeats", "ours", "sqlite", "ratio", "rows");
    bool differ = false;
    for (size_t i = 0; i < workloads.size(); ++i) {
        // The ratio is printed as 0.00 if SQLite's time was measured as 0, to avoid a division by
        // zero. A difference in rows is marked on the line itself.
        std::printf("%-36s %8d %10.4f %10.4f %8.2f %10ld%s\n", workloads[i].name, workloads[i].repeats, ourTimes[i],
                    theirTimes[i], theirTimes[i] > 0 ? ourTimes[i] / theirTimes[i] : 0.0, ourRows[i],
                    ourRows[i] == theirRows[i] ? "" : "  (row counts differ!)");
        // A difference is also sent to the error stream and remembered, and the loop goes on, so
        // the whole table is printed before the program returns 1.
        if (ourRows[i] != theirRows[i]) {
            std::fprintf(stderr, "%s: %ld rows here, %ld in SQLite\n", workloads[i].name, ourRows[i], theirRows[i]);
            differ = true;
        }
    }
    return differ ? 1 : 0;
}
