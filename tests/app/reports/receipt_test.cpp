// The receipt: one copy per configuration row on a single page, the value in figures and in words,
// the issuer written back to every configuration row, the refusal on an empty configuration, the
// top margin that still lets two copies fit, and the entry point the settlement forms call.
#include "app/reports/receipt/receipt.h"

#include <map>

#include "app/reports/receipt/receipt_lookup.h"
#include "platform/ui/grid/grid_view.h"

#include <gtest/gtest.h>

#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include <QHeaderView>
#include <QTest>

#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "tests/app/reports/reports_fixture.h"
#include "tests/app/shell/write_trace.h"

namespace app::reports::test {
namespace {

using platform::report::DisplayList;
using platform::report::DrawItem;

class ReceiptTest : public ReportFormTest {
protected:
    std::unique_ptr<TForm350> Filled() {
        auto form = std::make_unique<TForm350>(*dm);
        form->FormActivate();
        form->frNome->setText("JOSÉ DA SILVA");
        form->frValor->SetValue(1234.56);
        form->frReferente->setText("Parcela 1/3");
        form->frData->SetDate(QDate(2024, 3, 15));
        form->frObs1->setText("Documento 123");
        form->frObs2->setText("Pago em dinheiro");
        return form;
    }
    static std::vector<const DrawItem*> Items(const DisplayList& list, const std::string& element) {
        std::vector<const DrawItem*> out;
        for (const auto& page : list.pages)
            for (const auto& item : page.items)
                if (item.element == element) out.push_back(&item);
        return out;
    }
    static std::string Text(const DisplayList& list, const std::string& element) {
        auto items = Items(list, element);
        return items.empty() ? "<none>" : items[0]->text;
    }
    void ConfigRows(int wanted) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL("Delete From T03_CONF");
        q.ExecSQL();
        for (int i = 0; i < wanted; ++i)
            Add("T03_CONF", [](korvel::TKORVELTable& t) { t.FieldByName("T03_Emitente")->SetAsString("X"); });
    }
};

// Two configuration rows: two copies, 130 mm apart on one page, with or without the option; the
// value and the amount in words.
TEST_F(ReceiptTest, CopiesPerConfigurationRowAndTheAmount) {
    struct Case {
        int rows;
        bool two;
        int margin;
        size_t copies;
        double top;  // of the page's first frame
    };
    const Case cases[] = {
        {2, true, 12, 2, 12.3},
        {2, false, 12, 1, 12.3},
        {1, true, 12, 1, 12.3},
        {3, true, 12, 2, 12.3},
        // A top margin that leaves no room for the second copy is narrowed to what fits.
        {2, true, 40, 2, 22.3},
        {2, false, 40, 1, 40.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, margin " + std::to_string(c.margin));
        ConfigRows(c.rows);
        dm->vMargemSuperior = c.margin;
        auto form = Filled();
        form->CheckBox1->setChecked(c.two);
        form->BotaoVisualizaClick();
        ASSERT_TRUE(form->UltimoRecibo());
        const DisplayList& list = *form->UltimoRecibo();
        ASSERT_EQ(list.pages.size(), 1u);
        const auto frames = Items(list, "ppMoldura");
        ASSERT_EQ(frames.size(), c.copies);
        EXPECT_NEAR(frames[0]->y, c.top, 1e-6);
        if (c.copies == 2) {
            EXPECT_NEAR(frames[1]->y - frames[0]->y, 130, 1e-6);
        }
        EXPECT_EQ(Items(list, "ppValor").size(), c.copies);
    }
    EXPECT_EQ(ui.previews, 6);
}

TEST_F(ReceiptTest, TextsOfTheReceipt) {
    auto form = Filled();
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRecibo());
    const DisplayList& list = *form->UltimoRecibo();
    EXPECT_EQ(list.documentName, "Emissão do Recibo");
    EXPECT_EQ(Text(list, "ppValor"), "R$ 1.234,56");
    QStringList words;
    ASSERT_TRUE(shell::ValorPorExtenso(words, "", 1234.56, "", 2, 75, '*', 0));
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].size(), 75);
    EXPECT_EQ(words[1].size(), 75);
    EXPECT_TRUE(words[1].endsWith('*'));
    EXPECT_EQ(Text(list, "ppExtenso1"), ("(" + words[0]).toStdString());
    // The second line goes on with "*" as far as its width allows.
    const std::string second = Text(list, "ppExtenso2");
    EXPECT_EQ(second.rfind(words[1].toStdString(), 0), 0u);
    EXPECT_GT(second.size(), 75u);
    EXPECT_EQ(second.find_first_not_of('*', words[1].trimmed().size() + words[1].indexOf(words[1].trimmed())),
              std::string::npos);
    EXPECT_EQ(Text(list, "ppNome").rfind("JOSÉ DA SILVA****", 0), 0u);
    EXPECT_EQ(Text(list, "ppReferenteTexto"), "Parcela 1/3.");
    EXPECT_EQ(Text(list, "ppObs1"), "Obs.: Documento 123");
    EXPECT_EQ(Text(list, "ppObs2"), "      Pago em dinheiro");
    EXPECT_EQ(Text(list, "ppLocalData"), "SÃO PAULO, 15/03/2024");
    EXPECT_EQ(Text(list, "ppEmitente"), "MINHA EMPRESA");
    EXPECT_EQ(Text(list, "ppTitulo"), "===  R E C I B O  ===");
    // Without a first observation neither line prints.
    form->frObs1->clear();
    form->BotaoVisualizaClick();
    EXPECT_EQ(Text(*form->UltimoRecibo(), "ppObs1"), "");
    EXPECT_EQ(Text(*form->UltimoRecibo(), "ppObs2"), "");
}

TEST_F(ReceiptTest, PrintedPdfAndPageImage) {
    auto form = Filled();
    form->BotaoImprimeClick();
    ASSERT_EQ(ui.dialogs, 1);
    const std::string pdf = ui.file.toStdString();
    const std::string text = PdfText(pdf);
    SCOPED_TRACE(text);
    EXPECT_TRUE(HasLine(text, {"R$ 1.234,56"}));
    EXPECT_TRUE(HasLine(text, {"Recebemos de", "JOSÉ DA SILVA", "a importância de"}));
    EXPECT_TRUE(HasLine(text, {"SÃO PAULO, 15/03/2024"}));
    size_t copies = 0;
    for (size_t at = text.find("R E C I B O"); at != std::string::npos; at = text.find("R E C I B O", at + 1)) ++copies;
    EXPECT_EQ(copies, 2u);
    const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1");
    EXPECT_EQ(InfoField(info, "Pages"), "1");
    EXPECT_EQ(InfoField(info, "Title"), "Emissão do Recibo");
    EXPECT_GT(DarkPixelsOfFirstPage(pdf, "receipt"), 1000);
}

// The issuer typed on the form goes to every configuration row; an empty name writes nothing.
TEST_F(ReceiptTest, IssuerWrittenToEveryConfigurationRow) {
    for (const char* name : {"PADARIA BOM PÃO", ""}) {
        auto form = Filled();
        form->frEmitente->setText(QString::fromUtf8(name));
        form->frCidade->setText("CAMPINAS/SP");
        form->frCNPJ->setText("12.345.678/0001-90");
        form->BotaoVisualizaClick();
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T03_CONF");
        t.Open();
        int rows = 0;
        for (t.First(); !t.Eof(); t.Next(), ++rows) {
            EXPECT_EQ(shell::FromTable(t.FieldByName("T03_Emitente")->AsString()), "PADARIA BOM PÃO");
            EXPECT_EQ(t.FieldByName("T03_Cidade")->AsString(), "CAMPINAS/SP");
        }
        EXPECT_EQ(rows, 2);
        t.Close();
    }
}

// The issuer's data reach the configuration table in a transaction synced at commit: a power cut
// leaves both rows with the old data or both with the new.
TEST_F(ReceiptTest, IssuerWrittenInATransactionSyncedAtCommit) {
    auto form = Filled();
    form->frEmitente->setText("PADARIA BOM PAO");
    shell::test::WriteTrace trace(dm->Database());
    form->BotaoVisualizaClick();
    EXPECT_TRUE(trace.LastWriteSyncedInTransaction()) << ::testing::PrintToString(trace.events);
}

TEST_F(ReceiptTest, EmptyConfigurationRefusesTheReceipt) {
    ConfigRows(0);
    auto form = Filled();
    form->BotaoImprimeClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "A tabela T03_CONF.DAT precisa ter 2 registros. Contacte o suporte.");
    EXPECT_FALSE(form->UltimoRecibo());
    EXPECT_EQ(ui.dialogs, 0);
}

// The amount's limits, 0,01 to 99999999: outside them no receipt is laid out and the message says
// why; the limits themselves pass.
TEST_F(ReceiptTest, AmountOutsideItsLimitsIsRefused) {
    const QString refusal = QString::fromUtf8("O valor do recibo deve estar entre 0,01 e 99.999.999,00.");
    for (const char* typed : {"-50,00", "0,00", "1234567890,12", "abc"}) {
        auto form = Filled();
        form->frValor->setText(typed);
        messages.shown.clear();
        EXPECT_FALSE(form->PreparaRecibo()) << typed;
        ASSERT_EQ(messages.shown.size(), 1u) << typed;
        EXPECT_EQ(messages.shown[0].text, refusal);
        form->BotaoVisualizaClick();
        EXPECT_FALSE(form->UltimoRecibo()) << typed;
    }
    for (const char* typed : {"0,01", "99.999.999,00"}) {
        auto form = Filled();
        form->frValor->setText(typed);
        messages.shown.clear();
        EXPECT_TRUE(form->PreparaRecibo()) << typed;
        EXPECT_TRUE(messages.shown.empty()) << typed;
    }
}

TEST_F(ReceiptTest, EntryPointFillsTheFormFromTheEntry) {
    for (const char* document : {"NF-77", ""}) {
        TForm350* seen = nullptr;
        QString obs;
        onModal = [&](QDialog& d) {
            seen = dynamic_cast<TForm350*>(&d);
            if (seen) {
                EXPECT_EQ(seen->frData->Date(), QDate(2024, 5, 2));
                EXPECT_EQ(seen->frReferente->text(), "Aluguel de maio");
                EXPECT_EQ(seen->frValor->Units(), 85050);
                EXPECT_EQ(seen->frNome->text(), "ANA");
                obs = seen->frObs1->text();
            }
            return int(QDialog::Rejected);
        };
        EmiteRecibo(*dm, QDate(2024, 5, 2), "Aluguel de maio", 850.5, "ANA", document);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(obs, *document ? QString("Documento NF-77") : QString());
    }
}

class ReceiptLookupTest : public ReceiptTest {
protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        struct Entry {
            const char* client;
            double settled, paid, deleted;
            const char* doc;
            const char* history;
        };
        std::map<std::string, int> clients;
        for (const char* name : {"ANA", "ANTONIO", "BRUNO"})
            clients[name] = Add("T04_CLIE", [&](korvel::TKORVELTable& t) { t.FieldByName("T04_Cliente")->SetAsString(name); });
        const Entry entries[] = {
            {"ANA", Day(2024, 2, 1), 100, 0, "NF1", "Venda de pães"},
            {"ANTONIO", Day(2024, 3, 1), 200, 0, "", "Bolos"},
            {"BRUNO", Day(2024, 1, 1), 300, 0, "", "Doces"},
            {"ANA", 0, 0, 0, "", "Aberta"},
            {"ANA", Day(2024, 4, 1), 400, Day(2024, 4, 2), "", "Excluída"},
        };
        for (const Entry& e : entries)
            Add("T06_AREC", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T06_NumCliente")->SetAsInteger(clients[e.client]);
                t.FieldByName("T06_Valor")->SetAsFloat(e.paid + 1);
                t.FieldByName("T06_Documento")->SetAsString(e.doc);
                t.FieldByName("T06_Historico")->SetAsString(shell::ToTable(QString::fromUtf8(e.history)));
                if (e.settled > 0) {
                    t.FieldByName("T06_Quitacao")->SetAsDateTime(e.settled);
                    t.FieldByName("T06_ValorPago")->SetAsFloat(e.paid);
                }
                if (e.deleted > 0) t.FieldByName("T06_Exclusao")->SetAsDateTime(e.deleted);
            });
    }
    static std::vector<QString> Names(TForm351& lookup) {
        std::vector<QString> out;
        auto* model = lookup.DBGrid1->Model();
        for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->index(r, 6).data().toString());
        return out;
    }
};

// Live settled receivables of the clients whose names start with the typed letters, latest first.
TEST_F(ReceiptLookupTest, ListsSettledReceivablesByTheTypedLetters) {
    TForm351 lookup(*dm);
    struct Case {
        const char* typed;
        std::vector<QString> names;
    };
    for (const Case& c : {Case{"AN", {"ANTONIO", "ANA"}}, Case{"", {"ANTONIO", "ANA", "BRUNO"}}, Case{"ZZ", {}}}) {
        SCOPED_TRACE(c.typed);
        messages.shown.clear();
        lookup.frNome->setText(c.typed);
        lookup.BotaoOKClick();
        EXPECT_EQ(QString::fromStdString(dm->Query0().SQL()).trimmed(),
                  LinhasConsultaRecebidas(*c.typed != 0).join('\n').trimmed());
        EXPECT_EQ(lookup.DBGrid1->isVisibleTo(&lookup), !c.names.empty());
        if (c.names.empty()) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Nenhuma informação encontrada."));
            continue;
        }
        EXPECT_EQ(Names(lookup), c.names);
        auto* model = lookup.DBGrid1->Model();
        EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Quitação"));
        EXPECT_EQ(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Recebido");
        EXPECT_EQ(model->index(0, 5).data().toString(), c.names[0] == "ANTONIO" ? "200,00" : "100,00");
        EXPECT_EQ(model->index(0, 0).data().toString(), "01/03/2024");
    }
}

// Every column of the lookup's list lies whole inside the grid.
void ExpectEveryColumnWhole(TForm351& lookup) {
    QHeaderView* header = lookup.DBGrid1->horizontalHeader();
    ASSERT_EQ(header->count(), 7);
    const int last = header->sectionPosition(6) + header->sectionSize(6);
    EXPECT_LE(last, lookup.DBGrid1->viewport()->width());
    for (int c = 0; c < 7; ++c) {
        const QString title = lookup.DBGrid1->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    }
}

// The lookup's list has every column whole inside the grid, whether it was filled before the
// dialog was shown or after; the dialog keeps one size (no resize handle) and widens only by as
// much as the columns need.
TEST_F(ReceiptLookupTest, OpensWideEnoughForEveryColumn) {
    // A name of 50 wide letters: wider than the room the dialog has at first.
    const int client =
        Add("T04_CLIE", [](korvel::TKORVELTable& t) { t.FieldByName("T04_Cliente")->SetAsString(std::string(50, 'W')); });
    Add("T06_AREC", [&](korvel::TKORVELTable& t) {
        t.FieldByName("T06_NumCliente")->SetAsInteger(client);
        t.FieldByName("T06_Valor")->SetAsFloat(1234567.89);
        t.FieldByName("T06_Quitacao")->SetAsDateTime(Day(2024, 5, 1));
        t.FieldByName("T06_ValorPago")->SetAsFloat(1234567.89);
    });
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "filled before shown" : "filled once shown");
        TForm351 lookup(*dm);
        lookup.frNome->setText("");
        if (before) lookup.BotaoOKClick();
        lookup.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&lookup));
        const QSize shown = lookup.size();
        if (!before) {
            lookup.BotaoOKClick();
            EXPECT_TRUE(QTest::qWaitFor([&] { return lookup.width() > shown.width(); }));  // for the long name
            EXPECT_EQ(lookup.height(), shown.height());  // the list had its room already
        }
        EXPECT_EQ(lookup.minimumSize(), lookup.maximumSize());
        EXPECT_EQ(lookup.size(), lookup.minimumSize());
        ExpectEveryColumnWhole(lookup);
    }
}

// The row chosen in the lookup fills the receipt.
TEST_F(ReceiptLookupTest, ChosenRowFillsTheReceipt) {
    TForm350 form(*dm);
    form.FormActivate();
    onModal = [](QDialog& d) {
        auto* lookup = dynamic_cast<TForm351*>(&d);
        if (!lookup) return int(QDialog::Rejected);
        lookup->frNome->setText("ANA");
        lookup->BotaoOKClick();
        return int(QDialog::Accepted);
    };
    form.BotaoConsultaClick();
    EXPECT_EQ(form.frNome->text(), "ANA");
    EXPECT_EQ(form.frValor->Units(), 10000);
    EXPECT_EQ(form.frReferente->text(), QString::fromUtf8("Venda de pães"));
    EXPECT_EQ(form.frData->Date(), QDate(2024, 2, 1));
    EXPECT_EQ(form.frObs1->text(), "Documento NF1");
    // A lookup closed without a list leaves the receipt as it was.
    onModal = [](QDialog&) { return int(QDialog::Rejected); };
    form.frNome->setText("OUTRO");
    form.BotaoConsultaClick();
    EXPECT_EQ(form.frNome->text(), "OUTRO");
}

}  // namespace
}  // namespace app::reports::test
