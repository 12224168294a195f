// Lays out a listing of receivables (two-line detail, a group per due date with its subtotal,
// a grand total, page header and footer with "page n of N") over 1,000 and 10,000 rows, and
// prints the layout times. Layout should grow linearly: the time per row stays about the same.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/report/engine/report.h"
#include "platform/runtime/calendar.h"

using namespace platform::report;

namespace {

// Builds a report from small element helpers, feeds it rows made up in memory and times nothing
// but the layout. Fields find their data by column name, so the names in BuildListing must match
// those given to the row source in LayoutSeconds. main runs a small layout first and discards its
// time, then compares two sizes.
Element Text(std::string text, double left, double top) {
    Element e;
    e.text = std::move(text);
    e.left = left;
    e.top = top;
    return e;
}

Element Field(std::string field, double left, double top, double width, std::string format = {}) {
    Element e;
    e.kind = ElementKind::DBText;
    e.field = std::move(field);
    e.left = left;
    e.top = top;
    e.width = width;
    e.displayFormat = std::move(format);
    // A display format is given just for amounts here, so its presence also decides the alignment.
    if (!e.displayFormat.empty()) e.align = Align::Right;
    return e;
}

void BuildListing(Report& r) {
    r.documentName = "Relação das contas a receber";
    r.pageHeader.height = 20;
    r.pageHeader.Add(Text("Relação das contas a receber", 1, 1));
    Element page;
    page.kind = ElementKind::SystemVar;
    page.var = SystemVarKind::PageNofN;
    page.left = 150;
    page.top = 6;
    r.pageHeader.Add(page);
    r.pageFooter.height = 5.3;
    r.pageFooter.Add(Text("Vermana", 80, 1));
    Group& g = r.AddGroup("DUE");
    g.footer.height = 5;
    Element sub = Field("VALUE", 150, 0.5, 36, "###,###,##0.00");
    sub.kind = ElementKind::Calc;
    // Group 0 is the one on DUE added above, so the sum starts again with each due date.
    sub.resetGroup = 0;
    g.footer.Add(Text("Sub-Total", 120, 0.5));
    g.footer.Add(sub);
    r.detail.height = 9;
    r.detail.Add(Field("DUE", 0, 0.5, 22));
    r.detail.Add(Field("CLIENT", 48, 0.5, 100));
    r.detail.Add(Field("VALUE", 150, 0.5, 36, "##,###,##0.00"));
    r.detail.Add(Field("DOC", 24, 4.7, 22));
    r.detail.Add(Field("HISTORY", 48, 4.7, 100));
    r.summary.height = 6;
    // The same sum as the subtotal, but with -1 in place of a group it runs on through the whole
    // report.
    Element total = sub;
    total.resetGroup = -1;
    r.summary.Add(Text("Total", 120, 1));
    r.summary.Add(total);
}

double LayoutSeconds(int rows) {
    MemoryRowSource source({"DUE", "CLIENT", "VALUE", "DOC", "HISTORY"});
    const double first = platform::EncodeDate(2024, 1, 1);
    // Seven rows in a row share a due date, so 1,000 rows make 143 groups and 10,000 make 1,429.
    // The groups grow in step with the rows, which keeps the two sizes comparable.
    for (int i = 0; i < rows; ++i)
        source.AddRow({FieldValue::Date(first + i / 7), FieldValue::Text("CLIENTE " + std::to_string(i % 97)),
                       FieldValue::Float(1234.56 + i), FieldValue::Text("DOC" + std::to_string(i)),
                       FieldValue::Text("Parcela de venda a prazo")});
    Report report;
    BuildListing(report);
    // Started after the rows and the report are built, so it measures Generate alone.
    const auto start = std::chrono::steady_clock::now();
    DisplayList list = report.Generate(source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%6d rows: %8.1f ms, %5zu pages, %7.2f us per row\n", rows, seconds * 1000, list.pages.size(),
                seconds * 1e6 / rows);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LayoutSeconds(200);  // warm the font caches
    const double small = LayoutSeconds(1000);
    const double large = LayoutSeconds(10000);
    std::printf("10,000 rows take %.1f times as long as 1,000 rows (linear: about 10)\n", large / small);
    return 0;
}
