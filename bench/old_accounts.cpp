// Deletion of old settled accounts on 100,000 settled rows over 10 bank accounts, against SQLite
// doing the same work side by side: per account the balance up to the date, the four deletions and
// the new opening row, all in one transaction. Both must leave the same balances.
#include <sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "bench/bench_support.h"
#include "app/tables/schema.h"
#include "app/tools/old_accounts/old_accounts_form.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace {

using bench::Clock;
using bench::Check;
using bench::Milliseconds;

// Times the same job twice, once through the application's form and once as plain SQL. Both loads
// derive each row from its number alone, through DayText and Value, so the two databases start
// with equal data. RunOurs reads the balances before and after the timed call and RunPeer reads
// its own after it; main then sets the three lists side by side. Balances travel as whole cents,
// so the lists can be compared with ==. The schema files and the scripted answer must be in place
// before RunOurs starts.
constexpr int kRows = 100000;
// An even count ties each bank to one kind of row, as i % 10 has the parity of i: odd-numbered
// banks hold receivables and even-numbered ones payments, so half the balances are negative.
constexpr int kBanks = 10;
// Day 365 of the 730 that DayText yields. The peer deletes up to and including it, which is 366
// days of 730, or about half of the rows.
const QDate kCut(2024, 1, 1);

// Repeats after 730 rows and runs from 2023-01-01 to 2024-12-30, so a balance taken on 2025-01-01
// takes in every row.
std::string DayText(int i) { return QDate(2023, 1, 1).addDays(i % 730).toString("yyyy-MM-dd").toStdString(); }

// Row i: a settled receivable (even) or a settled payment (odd), on bank 1 + i % kBanks.
std::string Value(int i) { return std::to_string(10 + i % 90) + "." + std::to_string(i % 100 / 10) + "5"; }

struct Result {
    double ms = 0;
    std::vector<int64_t> later;  // balances on a later day, per bank
};

// Leaves each bank's movements in the module's Query1 and adds them up here. Each amount is turned
// into cents before it is added, so no floating-point error builds up over thousands of rows.
std::vector<int64_t> OurBalances(app::shell::TDM& dm, const QDate& day) {
    std::vector<int64_t> out;
    for (int b = 1; b <= kBanks; ++b) {
        dm.SelecionaMovBancaria(day, b, false);
        korvel::TKORVELQuery& q = dm.Query1();
        q.Open();
        int64_t cents = 0;
        for (q.First(); !q.Eof(); q.Next()) cents += app::entries::ToCents(q.FieldByName("MEM_Valor")->AsFloat());
        q.Close();
        out.push_back(cents);
    }
    return out;
}

Result RunOurs(const QString& folder, std::vector<int64_t>& before) {
    app::shell::TDM dm;
    dm.Activate(folder);
    // A new query for each statement, tied to the database by name and not through dm.
    auto exec = [](const std::string& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(sql);
        q.ExecSQL();
    };
    dm.Database().StartTransaction();
    // No number is given for a bank, yet the rows below refer to banks 1 to 10, so the load relies
    // on them being numbered in the order of insertion.
    for (int b = 1; b <= kBanks; ++b) exec("Insert Into T08_BANC (T08_Banco) Values ('BANCO " + std::to_string(b) + "')");
    for (int i = 0; i < kRows; ++i) {
        // Row 137, for example, falls on bank 8 and 2023-05-18 with the value 57.35, and being odd
        // it becomes a payment.
        const std::string bank = std::to_string(1 + i % kBanks), day = DayText(i), v = Value(i);
        if (i % 2 == 0)
            exec("Insert Into T06_AREC (T06_NumCliente, T06_Vencimento, T06_Total, T06_ValorPago, T06_Quitacao, "
                 "T06_NumBanco, T06_Historico) Values (1, '" + day + "', " + v + ", " + v + ", '" + day + "', " + bank +
                 ", 'VENDA')");
        else
            exec("Insert Into T07_APAG (T07_NumFornec, T07_Vencimento, T07_Total, T07_ValorPago, T07_Quitacao, "
                 "T07_NumBanco, T07_Historico, T07_Operacao) Values (1, '" + day + "', " + v + ", " + v + ", '" + day +
                 "', " + bank + ", 'COMPRA', 'Pag')");
    }
    dm.Database().Commit(true);
    // Taken outside the timed part. The deletion replaces old rows with an opening balance, so the
    // same question asked afterwards must give the same list.
    before = OurBalances(dm, QDate(2025, 1, 1));
    Result r;
    app::tools::TForm050 form(dm);
    form.frData1->SetDate(kCut);
    const auto start = Clock::now();
    // Called directly, with no click. It asks for a confirmation, which the answer queued in main
    // supplies, so the time includes that exchange.
    form.Exclui();
    r.ms = Milliseconds(start);
    r.later = OurBalances(dm, QDate(2025, 1, 1));
    return r;
}

// The three branches on apag exclude one another, so no payment counts twice. An opening row is
// caught by the first of them whatever its Operacao, which matters because RunPeer inserts it
// without one; the loaded 'Pag' rows fall in the last branch and are subtracted. COALESCE gives 0
// for a bank with no rows.
const char* const kPeerBalance =
    "SELECT COALESCE(SUM(v), 0) FROM ("
    " SELECT ValorPago AS v FROM arec WHERE Quitacao <= ?1 AND NumBanco = ?2"
    " UNION ALL SELECT ValorPago FROM apag WHERE (SaldoInicial OR Transferencia) AND NOT ChequePre AND Quitacao <= ?1"
    "   AND NumBanco = ?2"
    " UNION ALL SELECT ValorPago FROM apag WHERE NOT SaldoInicial AND NOT Transferencia AND NOT ChequePre"
    "   AND Operacao = 'Dep' AND Quitacao <= ?1 AND NumBanco = ?2"
    " UNION ALL SELECT -ValorPago FROM apag WHERE NOT SaldoInicial AND NOT Transferencia AND NOT ChequePre"
    "   AND Operacao <> 'Dep' AND Quitacao <= ?1 AND NumBanco = ?2)";

std::vector<int64_t> PeerBalances(sqlite3* db, const std::string& day) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, kPeerBalance, -1, &st, nullptr), db, "prepare balance");
    std::vector<int64_t> out;
    for (int b = 1; b <= kBanks; ++b) {
        sqlite3_bind_text(st, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, b);
        Check(sqlite3_step(st), db, "balance");
        out.push_back(app::entries::ToCents(sqlite3_column_double(st, 0)));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next bank depends on this.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return out;
}

Result RunPeer(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    auto exec = [db](const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str()); };
    exec("CREATE TABLE arec (NumTitulo INTEGER PRIMARY KEY, Vencimento TEXT, Total REAL, ValorPago REAL,"
         " Quitacao TEXT, NumBanco INTEGER, Historico TEXT)");
    exec("CREATE TABLE apag (NumTitulo INTEGER PRIMARY KEY, Emissao TEXT, Vencimento TEXT, Valor REAL, Total REAL,"
         " ValorPago REAL, Quitacao TEXT, NumBanco INTEGER, Historico TEXT, Operacao TEXT, SaldoInicial INTEGER DEFAULT 0,"
         " Transferencia INTEGER DEFAULT 0, ChequePre INTEGER DEFAULT 0)");
    // Made before the load, so they exist during the timed part, where the deletions must keep
    // them up to date as well as search by them.
    for (const char* index : {"CREATE INDEX a1 ON arec (Quitacao)", "CREATE INDEX a2 ON arec (NumBanco)",
                              "CREATE INDEX p1 ON apag (Quitacao)", "CREATE INDEX p2 ON apag (NumBanco)"})
        exec(index);
    exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        const std::string bank = std::to_string(1 + i % kBanks), day = DayText(i), v = Value(i);
        if (i % 2 == 0)
            exec("INSERT INTO arec (Vencimento, Total, ValorPago, Quitacao, NumBanco, Historico) VALUES ('" + day + "', " +
                 v + ", " + v + ", '" + day + "', " + bank + ", 'VENDA')");
        else
            exec("INSERT INTO apag (Vencimento, Total, ValorPago, Quitacao, NumBanco, Historico, Operacao) VALUES ('" +
                 day + "', " + v + ", " + v + ", '" + day + "', " + bank + ", 'COMPRA', 'Pag')");
    }
    exec("COMMIT");
    const std::string cut = kCut.toString("yyyy-MM-dd").toStdString();
    Result r;
    // The clock runs from BEGIN to the end of COMMIT, so the balances, the deletions and the
    // writing to disk all count.
    const auto start = Clock::now();
    exec("BEGIN");
    // All balances are read before the first deletion, since the rows they are summed from are
    // about to go.
    const std::vector<int64_t> balances = PeerBalances(db, cut);
    for (int b = 1; b <= kBanks; ++b) {
        const std::string bank = std::to_string(b);
        // Dates in the form yyyy-MM-dd sort as text in calendar order, so a plain <= is enough.
        // Rows of bank 0 go in the first pass of the loop.
        const std::string where = " Quitacao <= '" + cut + "' AND (NumBanco = " + bank + " OR NumBanco = 0)";
        exec("DELETE FROM arec WHERE" + where);
        exec("DELETE FROM apag WHERE (SaldoInicial OR Transferencia) AND NOT ChequePre AND" + where);
        exec("DELETE FROM apag WHERE NOT SaldoInicial AND NOT Transferencia AND NOT ChequePre AND Operacao = 'Dep' AND" + where);
        exec("DELETE FROM apag WHERE NOT SaldoInicial AND NOT Transferencia AND NOT ChequePre AND Operacao <> 'Dep' AND" + where);
        // The list starts at 0 and the banks at 1. An even-numbered bank gets a negative opening
        // value.
        const std::string v = std::to_string(app::entries::FromCents(balances[b - 1]));
        // Must follow this bank's deletions: the row is dated on the cut itself and marked
        // SaldoInicial, so the second of them would remove it. Later passes leave it alone because
        // they look for another bank number.
        exec("INSERT INTO apag (Emissao, Valor, Total, ValorPago, Vencimento, Quitacao, NumBanco, Historico, SaldoInicial)"
             " VALUES ('" + cut + "', " + v + ", " + v + ", " + v + ", '" + cut + "', '" + cut + "', " + bank +
             ", 'SALDO INICIAL', 1)");
    }
    exec("COMMIT");
    r.ms = Milliseconds(start);
    r.later = PeerBalances(db, "2025-01-01");
    sqlite3_close(db);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is made, so it has to be set first; a value
    // already given from outside is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::ScriptedMessages answers;
    answers.Answer(platform::ui::kResultYes);  // the confirmation
    QTemporaryDir dir;
    platform::ui::SetProgramFolder(dir.path() + "/");
    app::tables::WriteSchema(app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"),
                             dir.path().toStdString());
    std::vector<int64_t> before;
    const Result ours = RunOurs(dir.path() + "/", before);
    const Result peer = RunPeer(dir.filePath("peer.sqlite").toStdString());
    std::printf("deletion of old accounts, %d settled rows over %d banks:\n", kRows, kBanks);
    // The first check compares our balances with those before the deletion, the second with
    // SQLite's. A mismatch shows in this text and does not alter the exit code.
    std::printf("  ours %10.1f ms (SQLite %8.1f ms, ratio %6.1f)%s%s\n", ours.ms, peer.ms, ours.ms / peer.ms,
                ours.later == before ? "" : "  BALANCES CHANGED", ours.later == peer.later ? "" : "  BALANCES DIFFER");
    for (const auto& m : answers.shown) std::printf("  message: %s\n", m.text.toUtf8().constData());
    return 0;
}
