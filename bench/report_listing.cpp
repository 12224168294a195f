// The receivables listing by due date over 1,000 and 10,000 open receivables in a program folder:
// the form's query into its client dataset, then the layout of the report, timed apart. Both should
// grow linearly with the rows: the ratios 10,000 / 1,000 are printed beside the linear 10.
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "app/reports/listings/listing_forms.h"
#include "app/shell/data/data_module.h"
#include "app/tables/schema.h"
#include "engine/components/table/table.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/seams/seams.h"

using namespace app::reports;

namespace {

// Makes the protected step that fills the report callable from outside, so the query and the
// layout can be timed one after the other. Each call of Run builds a program folder of its own,
// fills clients and receivables through the engine's tables, then drives the form by calling its
// handlers without showing it. The order is fixed: schema, program folder, data module, rows,
// form. main discards a first small run and compares the two that follow.
class Listing : public TFormListagem {
public:
    using TFormListagem::PreparaRelatorio;
    using TFormListagem::TFormListagem;
};

struct Times {
    double query, layout;
};

Times Run(int rows) {
    QTemporaryDir dir;
    app::tables::WriteSchema(app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"),
                             dir.path().toStdString());
    platform::ui::SetProgramFolder(dir.path() + "/");
    app::shell::TDM dm;
    dm.Activate(dir.path() + "/");
    {
        korvel::TKORVELTable clients;
        clients.SetDatabaseName("Database1");
        clients.SetTableName("T04_CLIE");
        clients.Open();
        for (int i = 0; i < 97; ++i) {
            clients.Append();
            clients.FieldByName("T04_Cliente")->SetAsString("CLIENTE " + std::to_string(i));
            clients.FieldByName("T04_Desativado")->SetAsBoolean(false);
            clients.Post();
        }
        clients.Close();
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T06_AREC");
        t.Open();
        const double first = platform::EncodeDate(2024, 1, 1);
        for (int i = 0; i < rows; ++i) {
            t.Append();
            // Points at clients 1 to 97, relying on the 97 above being numbered in the order they
            // were added.
            t.FieldByName("T06_NumCliente")->SetAsInteger(1 + i % 97);
            t.FieldByName("T06_Emissao")->SetAsDateTime(first);
            // Seven receivables fall due each day. With 10,000 rows the last is due on 2027-11-29,
            // well inside the range set on the form below, so the dates cut no row off.
            t.FieldByName("T06_Vencimento")->SetAsDateTime(first + i / 7);
            t.FieldByName("T06_Valor")->SetAsFloat(1234.56 + i);
            t.FieldByName("T06_Documento")->SetAsString("DOC" + std::to_string(i));
            t.FieldByName("T06_Historico")->SetAsString("Parcela de venda a prazo");
            t.Post();
        }
        t.Close();
    }
    Listing form(dm, ListagemId::Receber);
    form.FormActivate();
    form.frData1->SetDate(QDate(2024, 1, 1));
    form.frData2->SetDate(QDate(2030, 12, 31));
    form.CheckBox1->setChecked(true);
    const auto start = std::chrono::steady_clock::now();
    if (!form.PreparaRelatorio()) std::printf("no rows\n");
    // One reading ends the query's time and begins the layout's, so no work falls between the two.
    const auto prepared = std::chrono::steady_clock::now();
    const auto list = form.GeraRelatorio();
    const auto laid = std::chrono::steady_clock::now();
    Times times{std::chrono::duration<double>(prepared - start).count(), std::chrono::duration<double>(laid - prepared).count()};
    std::printf("%6d rows: query %8.1f ms, layout %8.1f ms, %5zu pages\n", rows, times.query * 1000,
                times.layout * 1000, list.pages.size());
    form.FormClose();
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Its times are dropped, so that the 1,000-row run doesn't bear first-use costs which would
    // make the ratios look too small.
    Run(200);  // warm the font caches
    const Times small = Run(1000);
    const Times large = Run(10000);
    std::printf("10,000 rows against 1,000 (linear: about 10): query %.1f, layout %.1f\n", large.query / small.query,
                large.layout / small.layout);
    return 0;
}
