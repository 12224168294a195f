// What the template gives every report form: the page frame with the session's texts, the title as
// the document name, the preview maximised or over the main window, printing that closes the form,
// the activation that runs once, and the refusal when the configuration cannot be read.
#include "app/reports/template/report_template.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/reports/listings/listing_forms.h"
#include "platform/report/engine/fonts.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/message/message_service.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

class ReportTemplateTest : public ReportFormTest {
protected:
    void SetUp() override {
        ReportFormTest::SetUp();
        const int client = Add("T04_CLIE", [](korvel::TKORVELTable& t) {
            t.FieldByName("T04_Cliente")->SetAsString("ANA");
            t.FieldByName("T04_Desativado")->SetAsBoolean(false);
        });
        Add("T06_AREC", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T06_NumCliente")->SetAsInteger(client);
            t.FieldByName("T06_Vencimento")->SetAsDateTime(Day(2023, 1, 9));
            t.FieldByName("T06_Valor")->SetAsFloat(10);
        });
    }
};

TEST_F(ReportTemplateTest, PageFrameFromTheSessionValues) {
    TFormListagem form(*dm, ListagemId::Receber);
    form.FormActivate();
    form.BotaoVisualizaClick();
    ASSERT_TRUE(form.UltimoRelatorio());
    const platform::report::DisplayList& list = *form.UltimoRelatorio();
    const std::string title = "Relação das contas a receber com o vencimento no período de 11/10/2022 a 08/02/2023";
    EXPECT_EQ(list.documentName, title);
    auto text = [&](const std::string& element) {
        for (const auto& item : list.pages.at(0).items)
            if (item.element == element) return item;
        return platform::report::DrawItem{};
    };
    EXPECT_EQ(text("ppRelator").text, title);
    EXPECT_TRUE(text("ppRelator").font.bold);
    EXPECT_EQ(text("ppCliente").text, "Padaria Exemplo Ltda");
    EXPECT_EQ(text("ppSistema").text, "Vermana 10.4");
    EXPECT_EQ(text("ppPagina").text, "Página 1 de 1");
    // The page text ends at the right margin, with room for "Página 99999 de 99999"; the print
    // date is the program's today.
    EXPECT_NEAR(text("ppPagina").x + text("ppPagina").width, 12 + 186, 0.01);
    EXPECT_GE(text("ppPagina").width + 1e-6,
              platform::report::TextWidthMm(text("ppPagina").font, "Página 99999 de 99999"));
    EXPECT_EQ(text("ppData").text, "09/01/2023");
    EXPECT_EQ(text("ppRodape").text, "Vermana 10 - Contas a Pagar e Receber");
    // The configured top margin moves the frame; the footer stands on the bottom margin.
    EXPECT_NEAR(text("ppCliente").y, 12 + 1.323, 1e-6);
    EXPECT_NEAR(text("ppRodape").y, 297 - 15 - 5.292 + 1.058, 1e-6);
    dm->vMargemSuperior = 30;
    form.BotaoVisualizaClick();
    for (const auto& item : form.UltimoRelatorio()->pages.at(0).items)
        if (item.element == "ppCliente") {
            EXPECT_NEAR(item.y, 30 + 1.323, 1e-6);
        }
}

TEST_F(ReportTemplateTest, PreviewKeepsTheFormOpenAndPrintingClosesIt) {
    QWidget main;
    main.setGeometry(40, 50, 800, 600);
    platform::ui::MessageService::SetMainWindow(&main);
    for (bool overMain : {false, true}) {
        dm->vCheckRelat = overMain;
        TFormListagem form(*dm, ListagemId::Receber);
        form.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(dm->Config().Active());
        bool seen = false;
        ui.onPreview = [&](QDialog& window) {
            seen = true;
            EXPECT_EQ(window.windowState().testFlag(Qt::WindowMaximized), !overMain);
            if (overMain) {
                EXPECT_EQ(window.geometry(), main.geometry());
            }
        };
        form.BotaoVisualiza->click();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(form.isVisible());
        form.BotaoImprime->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(dm->Config().Active());
        EXPECT_FALSE(dm->Query1().Active());
    }
    EXPECT_EQ(ui.dialogs, 2);
    platform::ui::MessageService::SetMainWindow(nullptr);
}

TEST_F(ReportTemplateTest, EscapeClosesTheFormAndItsTables) {
    TFormListagem form(*dm, ListagemId::Receber);
    form.show();
    QCoreApplication::processEvents();
    form.BotaoVisualizaClick();
    ASSERT_TRUE(dm->Config().Active());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(dm->Config().Active());
    EXPECT_FALSE(dm->Query1().Active());
}

// The activation puts the default dates once: coming back to the form keeps the user's period.
TEST_F(ReportTemplateTest, ActivationRunsOnce) {
    TFormListagem form(*dm, ListagemId::Receber);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.frData1->Date(), QDate(2022, 10, 11));
    form.frData1->SetDate(QDate(2023, 1, 1));
    form.hide();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.frData1->Date(), QDate(2023, 1, 1));
}

TEST_F(ReportTemplateTest, UnreadableConfigurationClosesTheForm) {
    dm->Deactivate();
    for (const char* ext : {".DAT", ".IDX", ".BLB", ".dat", ".idx", ".blb"}) QFile::remove(folder + "T03_CONF" + ext);
    dm->Activate(folder);
    TFormListagem form(*dm, ListagemId::Receber);
    form.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Não foi possível acessar os arquivos de dados. Tente novamente.");
    EXPECT_FALSE(form.isVisible());
}

// A table that cannot be read, or a configured margin that leaves no room on the page, is told to
// the user: nothing is printed and the form stays open.
TEST_F(ReportTemplateTest, FailuresAreToldAndTheFormStaysOpen) {
    for (int margin : {400, 12}) {
        TFormListagem form(*dm, ListagemId::Receber);
        form.show();
        QCoreApplication::processEvents();
        dm->vMargemSuperior = margin;
        if (margin == 12) {
            dm->Deactivate();
            for (const char* ext : {".DAT", ".IDX", ".dat", ".idx"}) QFile::remove(folder + "T06_AREC" + ext);
            dm->Activate(folder);
        }
        messages.shown.clear();
        form.BotaoImprime->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(messages.shown.size(), 1u) << margin;
        EXPECT_FALSE(messages.shown[0].text.isEmpty());
        EXPECT_NE(messages.shown[0].text, QString::fromUtf8("Contas a receber não encontradas."));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(ui.dialogs, 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
}  // namespace app::reports::test
