#pragma once
// Report forms over a seeded program folder: the data module active on it, the session texts of the
// page frame set, the preview and print dialogs replaced by a recorder that prints to a PDF file,
// and poppler's tools to read the PDFs back.
#include <QDialog>
#include <QImage>
#include <QPrinter>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <ostream>

#include "app/shell/data/data_module.h"
#include "engine/components/table/table.h"
#include "platform/report/output/output.h"
#include "platform/runtime/calendar.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/platform/report/report_fixture.h"
#include "tests/support/test_output.h"

namespace app::reports::test {

using platform::report::test::InfoField;
using platform::report::test::RunCommand;

class RecordingUi : public platform::report::ReportUi {
public:
    int dialogs = 0, previews = 0;
    bool ExecPrintDialog(QPrinter& printer, QWidget*) override {
        ++dialogs;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    }
    void ShowPreview(QDialog& window) override {
        ++previews;
        if (onPreview) onPreview(window);
    }
    QString file;
    std::function<void(QDialog&)> onPreview;
};

class ReportFormTest : public shell::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dm = std::make_unique<shell::TDM>();
        dm->Activate(folder);
        dm->vCliente = "Padaria Exemplo Ltda";
        dm->vCabecalho = "Vermana 10.4";
        dm->vRodape = "Vermana 10 - Contas a Pagar e Receber";
        dm->vMargemSuperior = 12;
        ui.file = folder + "printed.pdf";
        platform::report::SetReportUi(&ui);
    }
    void TearDown() override {
        platform::report::SetReportUi(nullptr);
        dm.reset();
        AppTest::TearDown();
    }

    static double Day(int y, int m, int d) { return platform::EncodeDate(y, m, d); }

    // The text of a PDF as pdftotext lays it out.
    static std::string PdfText(const std::string& pdf) {
        return RunCommand("pdftotext -layout '" + pdf + "' - 2>&1");
    }

    // Whether one line of the text holds the parts in this order.
    static bool HasLine(const std::string& text, const std::vector<std::string>& parts) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            size_t at = 0;
            bool all = true;
            for (const std::string& part : parts) {
                at = line.find(part, at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
                at += part.size();
            }
            if (all) return true;
            start = end + 1;
        }
        return false;
    }

    // An account of the chart of accounts in a group, of a kind (0 expenses, 1 revenues).
    int Account(const char* name, int group, int kind) {
        return Add("T10_PLAN", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T10_Plano")->SetAsString(name);
            t.FieldByName("T10_NumGrupo")->SetAsInteger(group);
            t.FieldByName("T10_Tipo")->SetAsInteger(kind);
            t.FieldByName("T10_Desativado")->SetAsBoolean(false);
        });
    }

    // Renders page 1 at dpi into the tests' output folder (kept for a look after the run).
    static QImage FirstPage(const std::string& pdf, const std::string& name, int dpi = 50) {
        const std::filesystem::path out = vermana_test::TestOutputFolder("reports");
        const std::string image = (out / name).string();
        RunCommand("pdftoppm -png -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" + image +
                   "' 2>&1");
        return QImage(QString::fromStdString(image + ".png"));
    }

    // Renders page 1 into the tests' output folder and counts its dark pixels.
    static int DarkPixelsOfFirstPage(const std::string& pdf, const std::string& name) {
        const QImage page = FirstPage(pdf, name);
        if (page.isNull()) return -1;
        int dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128) ++dark;
        return dark;
    }

    std::unique_ptr<shell::TDM> dm;
    RecordingUi ui;
};

}  // namespace app::reports::test
