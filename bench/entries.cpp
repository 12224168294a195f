// The main road's heavy steps against SQLite run side by side on the same rows: a series of 999
// instalments written in one transaction flushed to disk, the list of open receivables read whole
// into the settlement form, and the bank balances of every account from the bank movement
// selection over settled receivables and payables.
#include <sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/entries/common/entry_kind.h"
#include "app/entries/inclusion/series.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/shell/data/data_module.h"
#include "bench/bench_support.h"
#include "app/tables/schema.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"

namespace {

using bench::Clock;
using bench::Check;
using bench::Milliseconds;

// Both sides write this many instalments. The first one's text, 001/999, is written out in RunOurs
// and has to be changed along with it.
constexpr int kInstalments = 999;
// Rows are dealt out in turn by 1 + i % kBanks, which relies on the banks being numbered from 1 in
// the order they are inserted.
constexpr int kBanks = 5;

// The day of row i, spread over two years from 2023-01-01.
std::string DayText(int i) { return QDate(2023, 1, 1).addDays(i % 730).toString("yyyy-MM-dd").toStdString(); }

// Times are in milliseconds. The balances are whole cents by bank name, so main can compare the
// two maps exactly, without a tolerance for floating-point sums.
struct Times {
    double series = 0, list = 0, balance = 0;
    int listed = 0;
    std::map<std::string, int64_t> cents;
};

// Fills the database in folder, whose tables must already exist, and then times the three steps.
// Their order matters: the series adds 999 open receivables that the list afterwards has to show,
// and RunSqlite follows the same order.
Times RunOurs(int n, const QString& folder) {
    Times times;
    app::shell::TDM dm;
    dm.Activate(folder);
    dm.vProgramaAberto = true;
    auto exec = [](const std::string& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(sql);
        q.ExecSQL();
    };
    exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    // One transaction covers the whole fill and is committed before the first clock starts, so
    // SaveSeries begins with none left open by the fill.
    dm.Database().StartTransaction();
    for (int b = 1; b <= kBanks; ++b)
        exec("Insert Into T08_BANC (T08_Banco) Values ('BANCO " + std::to_string(b) + "')");
    for (int i = 0; i < n; ++i) {
        // Row 7, for example, goes to bank 3, is dated 2023-01-08 and is worth 17; being odd, its
        // receivable is settled. The paid value is filled in on open receivables too, so it is the
        // settlement date alone that separates the two kinds.
        const std::string bank = std::to_string(1 + i % kBanks), day = DayText(i), value = std::to_string(10 + i % 90);
        // Half the receivables are open; every payable is settled.
        exec(
            "Insert Into T06_AREC (T06_NumCliente, T06_Emissao, T06_Vencimento, T06_Valor, T06_Total, T06_ValorPago, "
            "T06_NumBanco, T06_Historico" +
            std::string(i % 2 ? ", T06_Quitacao" : "") + ") Values (1, '" + day + "', '" + day + "', " + value + ", " +
            value + ", " + value + ", " + bank + ", 'VENDA'" + (i % 2 ? ", '" + day + "'" : "") + ")");
        exec(
            "Insert Into T07_APAG (T07_NumFornec, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Valor, T07_Total, "
            "T07_ValorPago, T07_NumBanco, T07_Historico) Values (1, '" +
            day + "', '" + day + "', '" + day + "', 5, 5, 5, " + bank + ", 'COMPRA')");
    }
    dm.Database().Commit(true);

    // A series of 999 instalments, as the inclusion form writes it.
    {
        korvel::TKORVELQuery query;
        query.SetDatabaseName("Database1");
        platform::TDataSetProvider provider;
        provider.SetDataSet(&query);
        platform::TClientDataSet ds;
        ds.SetProvider(&provider);
        // No row inserted here has number -1, so the dataset opens empty but with the table's
        // columns, ready for the first instalment to be appended.
        dm.AbreTabela(ds, "Select * From T06_AREC Where T06_Exclusao is Null and T06_NumTitulo = -1", false);
        app::entries::FirstInstalment first;
        first.vencimento = first.emissao = QDate(2024, 1, 31);
        first.party = 1;
        first.valor = 100;
        first.documento = "SERIE";
        first.historico = "PARCELAMENTO";
        first.plano = 1;
        // The first instalment is posted to the dataset with the same dates, client and value as
        // in first, because SaveSeries is given both.
        ds.Append();
        platform::TDateTime day = 0;
        platform::ui::ValueOfDate(first.vencimento, day);
        ds.FieldByName("T06_Vencimento")->SetAsDateTime(day);
        ds.FieldByName("T06_Emissao")->SetAsDateTime(day);
        ds.FieldByName("T06_NumCliente")->SetAsInteger(1);
        ds.FieldByName("T06_Valor")->SetAsFloat(100);
        ds.FieldByName("T06_Total")->SetAsFloat(100);
        ds.FieldByName("T06_Parcela")->SetAsString("001/999");
        ds.Post();
        bool applied = false;
        // Only SaveSeries is timed; opening the dataset and posting the first instalment are not.
        // A failure is reported on stderr and the run goes on.
        const auto start = Clock::now();
        if (!app::entries::SaveSeries(dm, app::entries::EntryKind::Receivable(), ds, first, kInstalments, 0, applied))
            std::fprintf(stderr, "series failed\n");
        times.series = Milliseconds(start);
        ds.Close();
    }

    // The settlement form's list of every open receivable.
    {
        // The form is built and activated before the clock starts, so the time is that of the
        // filter button's handler alone.
        app::entries::TEntrySettlementForm form(app::entries::EntryKind::Receivable());
        form.FormActivate();
        const auto start = Clock::now();
        form.BotaoFiltrarClick();
        times.list = Milliseconds(start);
        times.listed = form.ClientDS1->RecordCount();
    }

    // Every bank's balance at the end of the period.
    const auto start = Clock::now();
    // The selection is left in Query1, which is opened and read here. Preparing it, running it and
    // adding up the rows are all within the time. The latest day DayText can give is 2024-12-30,
    // so the closing date leaves out no settled row.
    dm.SelecionaMovBancaria(QDate(2024, 12, 31), 0, true);
    korvel::TKORVELQuery& q = dm.Query1();
    q.Open();
    // Each value is rounded to cents before it is added, so the totals do not depend on the order
    // in which the rows arrive.
    for (q.First(); !q.Eof(); q.Next())
        times.cents[q.FieldByName("MEM_BANCO")->AsString()] +=
            std::llround(q.FieldByName("MEM_VALOR")->AsFloat() * 100);
    q.Close();
    times.balance = Milliseconds(start);
    return times;
}

Times RunSqlite(int n, const std::string& file) {
    Times times;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The defaults matter: the fill does not name T07_ChequePre, T07_Transferencia or
    // T07_SaldoInicial, and the balance query tests them with = 0 or = 1, which a null would never
    // pass. Full synchronous makes each commit wait for the disk.
    Check(sqlite3_exec(db,
                       "pragma synchronous=full;"
                       "create table T04_CLIE (T04_NumCliente integer primary key, T04_Cliente varchar(60), "
                       "T04_Exclusao date);"
                       "create table T08_BANC (T08_NumBanco integer primary key, T08_Banco varchar(40), "
                       "T08_AGENCIA varchar(10), T08_Exclusao date);"
                       "create table T06_AREC (T06_NumTitulo integer primary key, T06_NumCliente integer, "
                       "T06_Documento varchar(10), T06_Parcela varchar(10), T06_Emissao date, T06_Vencimento date, "
                       "T06_Valor float, T06_Juros float, T06_Total float, T06_ValorPago float default 0, "
                       "T06_Quitacao date, T06_Historico varchar(60), T06_NumBanco integer default 0, "
                       "T06_NumPlano integer default 1, T06_Exclusao date);"
                       "create index I06_VENCIMENTO on T06_AREC (T06_Vencimento);"
                       "create index I06_QUITACAO on T06_AREC (T06_Quitacao);"
                       "create index I06_NUMBANCO on T06_AREC (T06_NumBanco);"
                       "create table T07_APAG (T07_NumTitulo integer primary key, T07_NumFornec integer, "
                       "T07_Emissao date, T07_Vencimento date, T07_Valor float, T07_Total float, "
                       "T07_ValorPago float default 0, T07_Quitacao date, T07_Historico varchar(60), "
                       "T07_NumBanco integer default 0, T07_Exclusao date, T07_ChequePre integer default 0, "
                       "T07_Transferencia integer default 0, T07_SaldoInicial integer default 0, "
                       "T07_Operacao varchar(3));"
                       "create index I07_QUITACAO on T07_APAG (T07_Quitacao);"
                       "create index I07_NUMBANCO on T07_APAG (T07_NumBanco);"
                       "insert into T04_CLIE (T04_Cliente) values ('ACME');",
                       nullptr, nullptr, nullptr),
          db, "schema");
    // Without this transaction every statement of the fill would be a commit of its own, flushed
    // to disk.
    Check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db, "begin");
    for (int b = 1; b <= kBanks; ++b)
        Check(sqlite3_exec(db, ("insert into T08_BANC (T08_Banco) values ('BANCO " + std::to_string(b) + "')").c_str(),
                           nullptr, nullptr, nullptr),
              db, "bank");
    for (int i = 0; i < n; ++i) {
        const std::string bank = std::to_string(1 + i % kBanks), day = DayText(i), value = std::to_string(10 + i % 90);
        // Two statements in one string, which sqlite3_exec runs one after the other. The values
        // follow the same formulas as in RunOurs and must stay equal to them, or the row counts
        // and balances would differ.
        const std::string sql =
            "insert into T06_AREC (T06_NumCliente, T06_Emissao, T06_Vencimento, T06_Valor, T06_Total, T06_ValorPago, "
            "T06_NumBanco, T06_Historico, T06_Quitacao) values (1, '" +
            day + "', '" + day + "', " + value + ", " + value + ", " + value + ", " + bank + ", 'VENDA', " +
            (i % 2 ? "'" + day + "'" : "null") + ");" +
            "insert into T07_APAG (T07_NumFornec, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Valor, T07_Total, "
            "T07_ValorPago, T07_NumBanco, T07_Historico) values (1, '" +
            day + "', '" + day + "', '" + day + "', 5, 5, 5, " + bank + ", 'COMPRA')";
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "rows");
    }
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");

    // The series: 999 parameterised inserts in one transaction, flushed at commit.
    auto start = Clock::now();
    Check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(
        sqlite3_prepare_v2(db,
                           "insert into T06_AREC (T06_Vencimento, T06_Parcela, T06_Emissao, T06_NumCliente, T06_Valor, "
                           "T06_Documento, T06_Historico, T06_Total, T06_NumPlano) values (?, ?, ?, 1, 100, 'SERIE', "
                           "'PARCELAMENTO', 100, 1)",
                           -1, &insert, nullptr),
        db, "prepare");
    for (int k = 1; k <= kInstalments; ++k) {
        // Each due date is counted from the first one and not from the one before. addMonths stops
        // at the end of a shorter month, so 2024-01-31 is followed by 2024-02-29 and then by
        // 2024-03-31; counting on from February would stay at 29.
        const std::string due = QDate(2024, 1, 31).addMonths(k - 1).toString("yyyy-MM-dd").toStdString();
        const std::string parcel = app::entries::ParcelText(k, kInstalments).toStdString();
        // Both strings are locals of this pass, so SQLite copies them. The issue date below is a
        // literal that lives as long as the program and needs no copy.
        sqlite3_bind_text(insert, 1, due.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, parcel.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "2024-01-31", -1, SQLITE_STATIC);
        Check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The flush to disk happens in this commit, so it has to come before the clock is read.
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
    times.series = Milliseconds(start);

    // The open list, every row read.
    start = Clock::now();
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and "
                             "T06_Quitacao is Null and T06_NumCliente = T04_NumCliente Order By T06_Vencimento",
                             -1, &s, nullptr),
          db, "list");
    // Every column of every row is copied out as text, because SQLite produces rows only as they
    // are stepped through, and our side reads the whole list into a dataset.
    std::vector<std::string> values;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // With 2,000 rows this reaches 1,999: the 1,000 receivables with even i, which are open,
        // and the 999 instalments.
        ++times.listed;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const unsigned char* text = sqlite3_column_text(s, c);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(s);
    times.list = Milliseconds(start);

    // The bank movement selection's branches that these rows reach (settled receivables, payments).
    start = Clock::now();
    // UNION drops equal rows, so the title number is selected to keep them apart, and it is
    // negated for receivables so that receivable 5 and payable 5 cannot merge. The payables have
    // no operation and pass the last branch through its is null test, as null <> 'Dep' is not
    // true. The instalments have no settlement date and drop out.
    Check(
        sqlite3_prepare_v2(
            db,
            "Select (T06_NUMTITULO * -1), T06_VALORPAGO, T08_AGENCIA, T08_BANCO From T06_AREC, T08_BANC Where "
            "T08_Exclusao is Null and T06_Exclusao is Null and T06_NumBanco = T08_NumBanco and T06_Quitacao <= "
            "'2024-12-31' UNION Select T07_NUMTITULO, (T07_VALOR * -1), T08_AGENCIA, T08_BANCO From T07_APAG, "
            "T08_BANC Where T07_SaldoInicial = 0 and T07_Transferencia = 0 and T07_ChequePre = 1 and T08_Exclusao is "
            "Null and T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_Vencimento <= '2024-12-31' UNION "
            "Select T07_NUMTITULO, T07_VALORPAGO, T08_AGENCIA, T08_BANCO From T07_APAG, T08_BANC Where "
            "(T07_SaldoInicial = 1 or T07_Transferencia = 1) and T07_ChequePre = 0 and T08_Exclusao is Null and "
            "T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_Quitacao <= '2024-12-31' UNION Select "
            "T07_NUMTITULO, T07_VALORPAGO, T08_AGENCIA, T08_BANCO From T07_APAG, T08_BANC Where T07_SaldoInicial = 0 "
            "and T07_Transferencia = 0 and T07_ChequePre = 0 and T08_Exclusao is Null and T07_Exclusao is Null and "
            "T07_Operacao = 'Dep' and T07_NumBanco = T08_NumBanco and T07_Quitacao <= '2024-12-31' UNION Select "
            "T07_NUMTITULO, (T07_VALORPAGO * -1), T08_AGENCIA, T08_BANCO From T07_APAG, T08_BANC Where "
            "T07_SaldoInicial = 0 and T07_Transferencia = 0 and T07_ChequePre = 0 and T08_Exclusao is Null and "
            "T07_Exclusao is Null and (T07_Operacao is null or T07_Operacao <> 'Dep') and T07_NumBanco = T08_NumBanco "
            "and T07_Quitacao <= '2024-12-31' Order By 4",
            -1, &s, nullptr),
        db, "balance");
    // Column 3 is the bank's name and column 1 the signed value. With 2,000 rows, BANCO 1 gets 200
    // settled receivables worth 10,930 and 400 payables of 5, which leaves 8,930.00, or 893,000
    // cents.
    while (sqlite3_step(s) == SQLITE_ROW)
        times.cents[reinterpret_cast<const char*>(sqlite3_column_text(s, 3))] +=
            std::llround(sqlite3_column_double(s, 1) * 100);
    sqlite3_finalize(s);
    times.balance = Milliseconds(start);
    sqlite3_close(db);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so the variable has to be set
    // before that. A value already in the environment is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::ScriptedMessages quiet;  // no dialog ever blocks the run
    // The schema is read once and written afresh into the folder of each size.
    const auto schema = app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql");
    for (int n : {2000, 20000}) {
        // A new folder for each size, deleted at the end of the pass, so the larger run does not
        // start with the rows of the smaller one.
        QTemporaryDir dir;
        app::tables::WriteSchema(schema, dir.path().toStdString());
        // The schema has to be written before this call, since RunOurs only inserts. The slash is
        // added because path() returns the folder without one.
        const Times ours = RunOurs(n, dir.path() + "/");
        const Times peer = RunSqlite(n, dir.filePath("peer.sqlite").toStdString());
        std::printf("%6d receivables and payables:\n", n);
        std::printf("  series of %d instalments %9.1f ms (SQLite %7.1f ms, ratio %6.1f)\n", kInstalments, ours.series,
                    peer.series, ours.series / peer.series);
        // A different row count or balance is marked at the end of its line, but neither stops the
        // run nor changes the exit code. Ratios are our time over SQLite's, so above 1 means that
        // ours took longer.
        std::printf("  open list of %6d rows     %9.1f ms (SQLite %7.1f ms, ratio %6.1f)%s\n", ours.listed, ours.list,
                    peer.list, ours.list / peer.list, ours.listed == peer.listed ? "" : "  ROW COUNTS DIFFER");
        std::printf("  balances of %d banks        %9.1f ms (SQLite %7.1f ms, ratio %6.1f)%s\n", kBanks, ours.balance,
                    peer.balance, ours.balance / peer.balance, ours.cents == peer.cents ? "" : "  BALANCES DIFFER");
    }
    return 0;
}
