// The client list at 10,000 and 100,000 clients: opening the list (every row read into the
// form's client dataset), a title click that sorts it by another column, and the first paint of
// the window, with the same reads and sort run through SQLite side by side. Growth between the
// two sizes is compared with n log n (12.5 from 10,000 to 100,000).
#include <sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/registers/clients/client_forms.h"
#include "app/shell/data/data_module.h"
#include "bench/bench_support.h"
#include "app/tables/schema.h"
#include "engine/components/database/database.h"
#include "engine/components/table/table.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/message/message_service.h"

namespace {

using bench::Clock;
using bench::Milliseconds;

// Deterministic names and telephones.
std::string Name(int i) {
    static const char* first[] = {"ANA", "BRUNO", "CARLA", "DANIEL", "ELISA", "FABIO", "GABRIELA", "HUGO"};
    static const char* last[] = {"SILVA", "SOUZA", "COSTA", "SANTOS", "OLIVEIRA", "PEREIRA", "LIMA", "GOMES"};
    // Unsigned multiplication wraps, which scatters consecutive numbers over the name lists, so
    // rows are not inserted in name order. Client 0 becomes "ANA SILVA 0" and client 1 "BRUNO
    // SOUZA 427799".
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return std::string(first[h % 8]) + " " + last[(h >> 8) % 8] + " " + std::to_string(h % 1000003);
}
// The sum stays between 30000000 and 89999999, so the number has eight digits for every client and
// text order equals numeric order; client 1 gets "(11) 30040503".
std::string Phone(int i) { return "(11) " + std::to_string(30000000 + (static_cast<unsigned>(i) * 40503u) % 60000000); }

// Milliseconds. RunSqlite leaves paint and scroll at 0, since it has no window.
struct Times {
    double open = 0, sort = 0, paint = 0, scroll = 0;
};

// Fills the client table through the engine, then drives the real form; the filling is outside
// every timed span.
Times RunOurs(int n, const QString& folder) {
    app::shell::TDM dm;
    dm.Activate(folder);
    dm.vProgramaAberto = true;
    {
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T04_CLIE");
        t.Open();
        // One transaction around all the rows keeps the filling from committing them one by one.
        dm.Database().StartTransaction();
        for (int i = 0; i < n; ++i) {
            t.Append();
            t.FieldByName("T04_Cliente")->SetAsString(Name(i));
            t.FieldByName("T04_Telefone1")->SetAsString(Phone(i));
            t.FieldByName("T04_Desativado")->SetAsBoolean(false);
            t.Post();
        }
        dm.Database().Commit(true);
        t.Close();
    }
    Times times;
    app::registers::TForm102 form;
    form.resize(1280, 760);
    form.show();
    // Handles the pending show and layout events now, so they are not charged to the opening.
    QApplication::processEvents();
    form.frFiltro->setText("");
    auto start = Clock::now();
    form.BotaoFiltrarClick();
    times.open = Milliseconds(start);
    // A wrong count is only reported and the run goes on; the times printed after such a line
    // belong to a different number of rows.
    if (form.ClientDS1->RecordCount() != n) std::fprintf(stderr, "open read %d rows\n", form.ClientDS1->RecordCount());
    start = Clock::now();
    // Renders the window into a pixmap before returning, so the whole paint falls inside the timed
    // span.
    form.grab();
    times.paint = Milliseconds(start);
    // Each click on "Telefone 1" builds its index anew (ascending, then descending, ...): the best
    // of three.
    times.sort = 1e9;
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        form.DBGrid1TitleClick(2);
        // The first click replaces the starting 1e9; clicks of 40, 35 and 38 ms would leave 35.
        times.sort = std::min(times.sort, Milliseconds(start));
    }
    start = Clock::now();
    form.DBGrid1->scrollToBottom();
    // Scrolling by itself need not paint at once; this forces the last rows to be drawn within the
    // measurement.
    form.grab();
    times.scroll = Milliseconds(start);
    return times;
}

// Builds the same rows in an in-memory database and times one query for each list order.
Times RunSqlite(int n) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The closing "begin" opens the transaction that the "commit" after the inserts ends.
    sqlite3_exec(db, "create table T04_CLIE (T04_NumCliente integer primary key, T04_Cliente varchar(60), "
                     "T04_Telefone1 varchar(18), T04_Telefone2 varchar(18), T04_Desativado integer, T04_Exclusao date);"
                     "create index I04_CLIENTE on T04_CLIE (T04_Cliente); begin",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into T04_CLIE (T04_Cliente, T04_Telefone1, T04_Desativado) values (?, ?, 0)", -1,
                       &insert, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::string name = Name(i), phone = Phone(i);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, phone.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset after stepping before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    // Both lists read every row into memory, as the form does.
    auto read = [&](const char* sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // The pointer is null for a NULL column, such as the second telephone here, and is
                // valid only until the next step, so each value is copied into a string.
                const unsigned char* text = sqlite3_column_text(s, c);
                rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        sqlite3_finalize(s);
        return rows.size();
    };
    Times times;
    auto start = Clock::now();
    // The name column has an index that can supply this order; the telephone column below has
    // none, so that query has to sort.
    read("Select * From T04_CLIE Where T04_Exclusao is Null Order By T04_Cliente");
    times.open = Milliseconds(start);
    start = Clock::now();
    // This time includes reading every row again, not the ordering alone.
    read("Select * From T04_CLIE Where T04_Exclusao is Null Order By T04_Telefone1");
    times.sort = Milliseconds(start);
    sqlite3_close(db);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform when constructed. A platform set
    // by the user is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::ScriptedMessages quiet;  // no dialog ever blocks the run
    const auto schema = app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql");
    Times ours[2], peer[2];
    const int sizes[2] = {10000, 100000};
    for (int k = 0; k < 2; ++k) {
        // A fresh folder for each size, removed at the end of the pass, so the second run does not
        // start with the first one's clients.
        QTemporaryDir dir;
        app::tables::WriteSchema(schema, dir.path().toStdString());
        ours[k] = RunOurs(sizes[k], dir.path() + "/");
        peer[k] = RunSqlite(sizes[k]);
        std::printf("%7d clients: open %8.1f ms (SQLite %7.1f ms, ratio %5.1f)  sort %8.1f ms (SQLite %7.1f ms, "
                    "ratio %5.1f)  first paint %6.1f ms  scroll to the end %6.1f ms\n",
                    sizes[k], ours[k].open, peer[k].open, ours[k].open / peer[k].open, ours[k].sort, peer[k].sort,
                    ours[k].sort / peer[k].sort, ours[k].paint, ours[k].scroll);
    }
    // The base of the logarithm cancels out: 10 times 5/4.
    const double nlogn = (100000.0 * std::log(100000.0)) / (10000.0 * std::log(10000.0));
    std::printf("growth 10,000 -> 100,000: open x%.1f, sort x%.1f, first paint x%.1f (n log n: x%.1f)\n",
                ours[1].open / ours[0].open, ours[1].sort / ours[0].sort, ours[1].paint / ours[0].paint, nlogn);
    return 0;
}
