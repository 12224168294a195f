// The devices: a PDF read back with poppler's tools, the printer after the print dialog and the
// preview window, the dialogs replaced through the ReportUi seam.
#include "platform/report/output/output.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGraphicsView>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/report/engine/report.h"
#include "platform/runtime/calendar.h"
#include "tests/platform/report/report_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/test_output.h"

namespace platform::report {
namespace {

using test::DBText;
using test::InfoField;
using test::Label;
using test::RunCommand;

// The folder where tests leave page images for review.
std::filesystem::path OutputFolder() { return vermana_test::TestOutputFolder("report"); }

// Serves as both the printed title and the document name, so the tests look for it in the page
// text, the PDF's Title field, the print job name and the preview's window title.
const char* const kTitle = "Relação das contas a receber com o vencimento no período de 01/01/2024 a 31/03/2024";
const char* const kCaption =
    "Vencimento Emissão/Doc  Nome do Cliente / Histórico                                Valor";

// A listing in the shape of the report forms: the template's page frame, a caption, two-line
// details, subtotals per due date and a total.
void BuildListing(Report& r, bool landscape = false) {
    // The hook runs inside Generate, after BuildListing has returned, so it takes landscape by
    // value; a reference to the parameter would dangle.
    r.beforePrint = [landscape](Report& rep) { rep.page.SetA4(landscape); };
    r.pageHeader.height = 22;
    r.pageHeader.Add(test::Rule(0.265, 186.002));
    Element client = Label("Cliente Exemplo Ltda", 1.058, 1.323);
    client.font.pointSize = 9;
    r.pageHeader.Add(client);
    Element date;
    date.kind = ElementKind::SystemVar;
    date.var = SystemVarKind::PrintDate;
    date.left = 164.307;
    date.top = 1.323;
    r.pageHeader.Add(date);
    // Copied once date is filled in, so the page count keeps the same kind and left edge and
    // differs only in its variable and top.
    Element page = date;
    page.var = SystemVarKind::PageNofN;
    page.top = 5.556;
    r.pageHeader.Add(page);
    // Left empty here; the beforeGenerate hook below finds it by name and sets its text, so the
    // two spellings of ppRelator must match.
    Element title = Label("", 1.058, 9.79);
    title.name = "ppRelator";
    title.font.pointSize = 9;
    title.font.bold = true;
    r.pageHeader.Add(title);
    r.pageHeader.Add(test::Rule(14.023, 186.002));
    r.pageHeader.Add(Label(kCaption, 0, 14.6));
    r.pageHeader.Add(Label("---------- -----------  -------------------------------------------------  -------------", 0, 18.3));
    r.pageHeader.beforeGenerate = [](Report& rep) {
        rep.FindElement("ppRelator").text = kTitle;
        rep.documentName = kTitle;
    };
    r.pageFooter.height = 5.292;
    r.pageFooter.Add(test::Rule(0.265, 186.002));
    Element footer = Label("Vermana - contas a pagar e a receber", 0, 1.058, 186.002);
    footer.align = Align::Center;
    footer.font.pointSize = 9;
    r.pageFooter.Add(footer);
    Group& g = r.AddGroup("T06_VENCIMENTO");
    g.footer.height = 5;
    g.footer.Add(Label("Sub-Total", 120, 0.5));
    // With 0 the sum restarts for each due date, while the total in the summary passes -1 and runs
    // over all rows. For the three default rows that gives 1.334,56 and 2.500,50 against 3.835,06.
    Element sub = test::Calc("sub", "T06_VALOR", 0, "###,###,##0.00");
    sub.left = 146;
    sub.top = 0.5;
    r.pageHeader.elements.reserve(16);
    g.footer.Add(sub);
    r.detail.height = 9;
    r.detail.Add(DBText("T06_VENCIMENTO", 0, 0.5, 22));
    r.detail.Add(DBText("T06_EMISSAO", 24, 0.5, 22));
    r.detail.Add(DBText("T04_CLIENTE", 48, 0.5, 100));
    Element value = DBText("T06_VALOR", 146, 0.5, 40, "##,###,##0.00");
    value.align = Align::Right;
    r.detail.Add(value);
    // The second line of the detail: 4.7 mm down instead of 0.5, under the same left edges of 24
    // and 48 as the issue date and the client.
    r.detail.Add(DBText("T06_DOCUMENTO", 24, 4.7, 22));
    r.detail.Add(DBText("T06_HISTORICO", 48, 4.7, 100));
    r.summary.height = 8;
    r.summary.Add(Label("Total", 120, 2));
    Element total = test::Calc("total", "T06_VALOR", -1, "###,###,##0.00");
    total.left = 146;
    total.top = 2;
    r.summary.Add(total);
}

// Dates advance by i / 2 in integer division, so rows pair up under one due date: rows 0 and 1
// fall on 10/01/2024 and row 2 on 11/01/2024. 80 rows therefore make 40 groups. Rows come out
// already ordered by due date.
MemoryRowSource ListingRows(int count = 3) {
    // AddRow fills the columns by position, so this order must match the order of the values
    // below.
    MemoryRowSource rows({"T06_VENCIMENTO", "T06_EMISSAO", "T04_CLIENTE", "T06_VALOR", "T06_DOCUMENTO", "T06_HISTORICO"});
    // Used in rotation by i % 3. The amounts expected by the tests follow from them: 1234.56 + 100
    // = 1334.56, and with 2500.5 the total is 3835.06.
    const double values[] = {1234.56, 100, 2500.5};
    for (int i = 0; i < count; ++i)
        rows.AddRow({FieldValue::Date(EncodeDate(2024, 1, 10) + i / 2), FieldValue::Date(EncodeDate(2023, 12, 1)),
                     FieldValue::Text(i % 2 ? "JOSÉ DA SILVA" : "MARIA APARECIDA"), FieldValue::Float(values[i % 3]),
                     FieldValue::Text("NF" + std::to_string(100 + i)), FieldValue::Text("Venda a prazo nº " + std::to_string(i))});
    return rows;
}

class ReportOutput : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        // Freezes the clock at noon on 2 April 2024, half a day being 0.5, so the print date in
        // the page header is a fixed 02/04/2024.
        SetClockForTesting([] { return EncodeDate(2024, 4, 2) + 0.5; });
    }
    // The clock and the ReportUi are global. A test's fake is a local object, already destroyed
    // when this runs, so its pointer must not stay registered for the next test.
    void TearDown() override {
        SetClockForTesting(nullptr);
        SetReportUi(nullptr);
    }
    // The report and its row source live only for this call; what the tests hand to the output
    // functions is the generated display list alone.
    DisplayList Listing(bool landscape = false, int rows = 3) {
        Report r;
        BuildListing(r, landscape);
        MemoryRowSource source = ListingRows(rows);
        return r.Generate(source);
    }
    // As a member it covers the whole test, so amounts and dates come out in Brazilian form, such
    // as 1.234,56 and 10/01/2024.
    TFormatSettingsScope settings{test::Brazilian()};
    vermana_test::TempFolder folder;
};

// True when a single line holds all the parts in the given order. Parts spread over two lines do
// not count, which is how the tests tie an amount to its own row.
bool HasLineWith(const std::string& text, std::initializer_list<const char*> parts) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = 0;
        bool all = true;
        for (const char* part : parts) {
            // The search resumes at the start of the previous match, not after its end, so a part
            // may overlap the one before it; what is ruled out is a part that first appears
            // further left.
            at = line.find(part, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

TEST_F(ReportOutput, PdfShowsTitleRowsMasksAndA4) {
    struct Case {
        bool landscape;
        const char* pageSize;
    };
    // A4 is 210 x 297 mm; at 72 points to the inch that rounds to 595 x 842, and landscape swaps
    // the two.
    for (const Case& c : {Case{false, "595 x 842 pts (A4)"}, Case{true, "842 x 595 pts (A4)"}}) {
        SCOPED_TRACE(c.landscape ? "landscape" : "portrait");
        const std::string pdf = folder / (c.landscape ? "landscape.pdf" : "listing.pdf");
        QString error;
        ASSERT_TRUE(WritePdf(Listing(c.landscape), QString::fromStdString(pdf), &error)) << error.toStdString();
        int status = 0;
        // Error output is merged in, so a failing tool's message appears in the assertion text.
        const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_EQ(InfoField(info, "Title"), kTitle);
        EXPECT_EQ(InfoField(info, "Pages"), "1");
        EXPECT_EQ(InfoField(info, "Page size"), c.pageSize);
        // The layout option keeps cells that stand side by side on one text line, which
        // HasLineWith depends on; the final dash sends the text to standard output.
        const std::string text = RunCommand("pdftotext -layout '" + pdf + "' - 2>&1", &status);
        ASSERT_EQ(status, 0) << text;
        EXPECT_TRUE(HasLineWith(text, {"Cliente Exemplo Ltda", "02/04/2024"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Página 1 de 1"})) << text;
        EXPECT_TRUE(HasLineWith(text, {kTitle})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Vencimento Emissão/Doc", "Nome do Cliente / Histórico", "Valor"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"10/01/2024", "01/12/2023", "MARIA APARECIDA", "1.234,56"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"NF100", "Venda a prazo nº 0"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"10/01/2024", "01/12/2023", "JOSÉ DA SILVA", "100,00"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Sub-Total", "1.334,56"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"11/01/2024", "MARIA APARECIDA", "2.500,50"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Sub-Total", "2.500,50"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Total", "3.835,06"})) << text;
        EXPECT_TRUE(HasLineWith(text, {"Vermana - contas a pagar e a receber"})) << text;
        // The summary follows the rows and the title precedes them.
        EXPECT_LT(text.find(kTitle), text.find("MARIA APARECIDA"));
        // find gives the first occurrence, so this compares the detail row of 2.500,50, not its
        // subtotal, with the grand total.
        EXPECT_LT(text.find("2.500,50"), text.find("3.835,06"));
    }
}

TEST_F(ReportOutput, PdfOfManyPagesCountsThem) {
    DisplayList list = Listing(false, 80);  // 80 rows of 9 mm and 40 subtotals: several pages
    // The rows and subtotals alone take 80 x 9 + 40 x 5 = 920 mm, more than three A4 heights of
    // 297 mm.
    ASSERT_GT(list.pages.size(), 2u);
    const std::string pdf = folder / "long.pdf";
    ASSERT_TRUE(WritePdf(list, QString::fromStdString(pdf)));
    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_EQ(InfoField(info, "Pages"), std::to_string(list.pages.size()));
    const std::string n = std::to_string(list.pages.size());
    // The same number as first and last page extracts the last page only.
    const std::string last = RunCommand("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' -");
    EXPECT_NE(last.find("Página " + n + " de " + n), std::string::npos) << last;
    EXPECT_NE(last.find("Total"), std::string::npos) << last;
}

TEST_F(ReportOutput, PdfErrorsAreReported) {
    QString error;
    // The parent folder does not exist, so the file cannot be created; the call must return false
    // and fill in the message.
    EXPECT_FALSE(WritePdf(Listing(), QString::fromStdString(folder / "missing/folder/x.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A list without pages must be refused too. error still holds the earlier message, so only the
    // return value tells here.
    DisplayList empty;
    EXPECT_FALSE(WritePdf(empty, QString::fromStdString(folder / "empty.pdf"), &error));
}

// Page 1 rendered into the tests' output folder for review; it must show ink, in the places the
// layout puts it.
TEST_F(ReportOutput, RenderedPageIsNotBlank) {
    const std::string pdf = folder / "listing.pdf";
    ASSERT_TRUE(WritePdf(Listing(), QString::fromStdString(pdf)));
    const std::filesystem::path image = OutputFolder() / "listing-page1";
    int status = 0;
    // 50 dots per inch keeps the image small; singlefile leaves the page number out of the name,
    // so the result is exactly the given path plus .png.
    RunCommand("pdftoppm -png -r 50 -f 1 -l 1 -singlefile '" + pdf + "' '" + image.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    QImage page(QString::fromStdString(image.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    // 210 mm at 50 dots per inch is about 413 pixels; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(page.width(), 210 / 25.4 * 50, 2);
    int dark = 0, darkMiddle = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                ++dark;
                // The band from 40% to 90% of the height, about 119 to 267 mm. The three-row
                // listing ends near 79 mm: 12 of margin, 22 of header, 27 of rows, 10 of subtotals
                // and 8 of summary. The multiplication comes first so that integer division does
                // not give zero.
                if (y > page.height() * 2 / 5 && y < page.height() * 9 / 10) ++darkMiddle;
            }
    EXPECT_GT(dark, 500);
    EXPECT_EQ(darkMiddle, 0);  // rows and totals in the top third, the footer at the bottom
    // The header rule at 12.265 mm spans the column from 12 mm to 198 mm.
    const int ruleY = static_cast<int>(12.265 / 25.4 * 50 + 0.5);
    int ruleInk = 0;
    // The rule falls on pixel row 24; its neighbours are counted as well, and with a lighter
    // threshold than above, because a thin line may be smoothed into grey across two rows.
    for (int y = ruleY - 1; y <= ruleY + 1; ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 160) ++ruleInk;
    // 180 mm is about 354 pixels, slightly less than the 186 mm of the rule.
    EXPECT_GT(ruleInk, static_cast<int>(180 / 25.4 * 50));
}

// A print dialog that prints to a PDF file (as the dialog's "print to file" does), or is cancelled.
class FakeUi : public ReportUi {
public:
    bool accept = true;
    std::string file;
    int dialogs = 0, previews = 0;
    QString docName, proposed;
    std::function<void(QDialog&)> onPreview;
    // Notes the name and file the printer arrived with before overwriting the file. The printer is
    // redirected even when the answer is a cancel, so a file that still does not exist shows that
    // nothing was printed.
    bool ExecPrintDialog(QPrinter& printer, QWidget*) override {
        ++dialogs;
        docName = printer.docName();
        proposed = printer.outputFileName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return accept;
    }
    // Returns without running the window's event loop, so a preview test does not wait for a user;
    // onPreview does the inspecting.
    void ShowPreview(QDialog& window) override {
        ++previews;
        if (onPreview) onPreview(window);
    }
};

TEST_F(ReportOutput, PrintingGoesThroughThePrintDialog) {
    FakeUi ui;
    SetReportUi(&ui);
    ui.file = folder / "printed.pdf";
    ui.accept = false;
    EXPECT_FALSE(PrintReport(Listing()));
    EXPECT_EQ(ui.dialogs, 1);
    EXPECT_FALSE(std::filesystem::exists(ui.file));
    ui.accept = true;
    EXPECT_TRUE(PrintReport(Listing()));
    EXPECT_EQ(ui.docName.toStdString(), kTitle);  // the print job is named after the report
    const std::string text = RunCommand("pdftotext -layout '" + ui.file + "' -");
    EXPECT_TRUE(HasLineWith(text, {"Total", "3.835,06"})) << text;
    EXPECT_NE(RunCommand("pdfinfo '" + ui.file + "'").find("(A4)"), std::string::npos);
}

// Printing to a file proposes the report's title as a valid file name, PDF, in the program's folder:
// the "/" of a title's dates and the other characters a file name cannot hold become "-".
TEST_F(ReportOutput, PrintToFileProposesAValidPdfNameInTheProgramFolder) {
    struct Case {
        const char* title;
        const char* file;
    } cases[] = {
        {"Relação das Contas a Receber de 12/12/2026 a 28/02/2027",
         "Relação das Contas a Receber de 12-12-2026 a 28-02-2027.pdf"},
        {"A:B*C?\"D\"<E>|F\\G", "A-B-C--D--E--F-G.pdf"},
        {"  ", "Relatorio.pdf"},
    };
    // Each forbidden character becomes its own dash and runs are not merged: ?" turns into two
    // dashes. A title of blanks only falls back to Relatorio.
    for (const Case& c : cases)
        EXPECT_EQ(ProposedFileName(QString::fromUtf8(c.title), "/programa"), "/programa/" + QString::fromUtf8(c.file))
            << c.title;
    FakeUi ui;
    SetReportUi(&ui);
    ui.file = folder / "printed.pdf";
    ui.accept = true;
    DisplayList list = Listing();
    // Replaces the name set while generating; the proposal is taken from the list's documentName,
    // not from the title printed on the page.
    list.documentName = "Saldo de 01/01/2024 a 31/01/2024";
    ASSERT_TRUE(PrintReport(list));
    EXPECT_EQ(ui.proposed, QCoreApplication::applicationDirPath() + "/Saldo de 01-01-2024 a 31-01-2024.pdf");
    // The proposed file can be written there.
    const std::string proposed = folder / "Saldo de 01-01-2024 a 31-01-2024.pdf";
    // Moves the proposal from the program's folder to the scratch folder, so the file really
    // written lands there.
    SetPrintFolder(QString::fromStdString(folder.Path()));
    ui.file.clear();
    QString written;
    // Accepts the proposed name as a user would by just confirming. A local class cannot use the
    // test's local variables, so the name goes out through a pointer that must be set before
    // printing.
    struct Keep : FakeUi {
        QString* seen;
        bool ExecPrintDialog(QPrinter& printer, QWidget*) override {
            *seen = printer.outputFileName();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(*seen);
            return true;
        }
    } keep;
    keep.seen = &written;
    SetReportUi(&keep);
    EXPECT_TRUE(PrintReport(list));
    // TearDown does not reset the print folder, so the test clears it itself.
    SetPrintFolder({});
    EXPECT_EQ(written.toStdString(), proposed);
    EXPECT_TRUE(std::filesystem::exists(proposed));
}

TEST_F(ReportOutput, PreviewAtFullSizeMaximisedOrOverTheMainWindow) {
    FakeUi ui;
    SetReportUi(&ui);
    QWidget main;
    main.setGeometry(40, 50, 800, 600);
    struct Case {
        QWidget* over;
        bool maximised;
    };
    for (const Case& c : {Case{nullptr, true}, Case{&main, false}}) {
        bool seen = false;
        // Captures the loop's locals by reference, so it is set anew for each case and called only
        // within that round.
        ui.onPreview = [&](QDialog& window) {
            seen = true;
            EXPECT_EQ(window.windowTitle().toStdString(), kTitle);
            EXPECT_EQ(window.windowState().testFlag(Qt::WindowMaximized), c.maximised);
            if (c.over) {
                EXPECT_EQ(window.geometry(), main.geometry());
            }
            auto* pages = window.findChild<QPrintPreviewWidget*>("pages");
            // A failed ASSERT leaves only this lambda, not the test; the dialog count checked
            // after PreviewReport then fails as well, because the button was never clicked.
            ASSERT_NE(pages, nullptr);
            EXPECT_EQ(pages->zoomMode(), QPrintPreviewWidget::CustomZoom);
            EXPECT_DOUBLE_EQ(pages->zoomFactor(), 1.0);
            EXPECT_EQ(pages->pageCount(), 1);
            // Shown, it stands at the top of the first page.
            window.show();
            // Several rounds of events with short pauses let the shown window finish its layout
            // and any delayed scrolling before the position is read.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
            auto* view = pages->findChild<QGraphicsView*>();
            ASSERT_NE(view, nullptr);
            // The page must be taller than the view; with nothing to scroll, the check for the top
            // position would pass trivially.
            EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->minimum());
            // The preview's print button goes through the print dialog.
            ui.file = folder / "from-preview.pdf";
            window.findChild<QPushButton*>("print")->click();
        };
        // The counter runs on across both cases, so each one is measured against its own starting
        // value.
        const int before = ui.dialogs;
        PreviewReport(Listing(), PreviewOptions{c.over, nullptr});
        // Guards against a preview that never reaches the callback, where none of the checks above
        // would have run.
        EXPECT_TRUE(seen);
        EXPECT_EQ(ui.dialogs, before + 1);
        EXPECT_TRUE(std::filesystem::exists(folder / "from-preview.pdf"));
        // Without this the second case would find the first one's file and pass without printing.
        std::filesystem::remove(folder / "from-preview.pdf");
    }
    EXPECT_EQ(ui.previews, 2);
}

}  // namespace
}  // namespace platform::report
