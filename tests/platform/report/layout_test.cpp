/*
 * Runs the report engine from definition to finished pages: the tests build a Report in code, feed
 * it rows from a MemoryRowSource, call Generate and compare the texts, positions and fonts in the
 * DisplayList. Positions are millimetres from the top left corner of the paper, and the default
 * margins of 12 mm (15 at the bottom) account for the 12s in the expected values. Handlers are
 * stored in the report and run inside Generate, so whatever they capture by reference has to
 * outlive that call. A clock set for a test is shared state and is put back afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/report/engine/fonts.h"
#include "platform/report/engine/report.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"
#include "tests/platform/report/report_fixture.h"

namespace platform::report {
namespace {

using test::AllTexts;
using test::Calc;
using test::DBText;
using test::FindItem;
using test::Label;
using test::PageTexts;
using test::Rule;
using Texts = std::vector<std::string>;

// Generate takes no format settings, so the Brazilian ones are held in a member, which lasts from
// before SetUp until the test body has ended. Without them the expected commas, dots and
// dd/mm/yyyy dates would depend on the settings of the machine.
class ReportLayout : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
    TFormatSettingsScope settings{test::Brazilian()};
};

// Builds an element that prints a value of the report itself, so it needs no field. Width and
// alignment keep their defaults; a test that needs a box, like the one for right-aligned page
// numbers, sets them on the returned copy.
Element PageVar(SystemVarKind var, double left, double top) {
    Element e;
    e.kind = ElementKind::SystemVar;
    e.var = var;
    e.left = left;
    e.top = top;
    return e;
}

// Page frame: the header and footer on every page, the title on the first, the summary after the
// last row, "page n of N" and the page limit. The body of a page holds 297 - 12 - 15 - 10 - 5 =
// 255 mm: five detail bands of 50 mm.
TEST_F(ReportLayout, PageFrameAndPageCount) {
    // The entries of rowsPerPage add up to rows unless the page limit drops some: 16 rows under a
    // limit of 2 give 5 + 5. A page may hold 0 rows when only the summary moved onto it.
    struct Case {
        int rows;
        double titleHeight, summaryHeight;
        int pageLimit;
        size_t pages;
        std::vector<int> rowsPerPage;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, {0}},
        {5, 0, 0, 0, 1, {5}},
        {6, 0, 0, 0, 2, {5, 1}},
        {5, 0, 5, 0, 1, {5}},        // the summary fits exactly under the fifth row
        {5, 0, 5.01, 0, 2, {5, 0}},  // a summary that does not fit moves to a new page
        {5, 10, 0, 0, 2, {4, 1}},    // the title takes room on the first page only
        {16, 0, 10, 0, 4, {5, 5, 5, 1}},
        {16, 0, 10, 2, 2, {5, 5}},   // the page limit drops what follows
        {3, 0, 0, 1, 1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, title " << c.titleHeight << ", summary "
                                        << c.summaryHeight << ", limit " << c.pageLimit);
        Report r;
        r.pageLimit = c.pageLimit;
        r.pageHeader.height = 10;
        r.pageHeader.Add(Label("HEADER", 0, 0));
        r.pageHeader.Add(PageVar(SystemVarKind::PageNofN, 150, 0));
        Element printed = PageVar(SystemVarKind::PrintDate, 150, 5);
        r.pageHeader.Add(printed);
        r.pageFooter.height = 5;
        r.pageFooter.Add(Label("FOOTER", 0, 0));
        Element number = PageVar(SystemVarKind::PageNumber, 100, 0);
        r.pageFooter.Add(number);
        r.title.height = c.titleHeight;
        r.title.Add(Label("TITLE", 0, 0));
        r.detail.height = 50;
        r.detail.Add(DBText("NAME", 0, 0, 50));
        r.summary.height = c.summaryHeight;
        r.summary.Add(Label("SUMMARY", 0, 0));
        MemoryRowSource source({"NAME"});
        for (int i = 0; i < c.rows; ++i) source.AddRow({FieldValue::Text("row" + std::to_string(i))});
        // Noon of a fixed day keeps the printed date the same on every run, and the half day also
        // shows that the time does not reach the text.
        SetClockForTesting([] { return EncodeDate(2024, 3, 31) + 0.5; });
        DisplayList list = r.Generate(source);
        // The clock goes back right after Generate, before the first ASSERT, since a failing
        // ASSERT leaves the test at once and would carry the fixed date into later tests.
        SetClockForTesting(nullptr);
        ASSERT_EQ(list.pages.size(), c.pages);
        // Counts rows across pages, so the second page goes on with row5 and not with row0 again.
        int row = 0;
        for (size_t p = 0; p < list.pages.size(); ++p) {
            // The total is the number of pages really produced: with 16 rows and a limit of 2, the
            // first page reads "Página 1 de 2", not "de 4".
            const std::string n = std::to_string(p + 1), total = std::to_string(c.pages);
            Texts expected{"HEADER", "Página " + n + " de " + total, "31/03/2024"};
            if (p == 0 && c.titleHeight > 0) expected.push_back("TITLE");
            for (int k = 0; k < c.rowsPerPage[p]; ++k) expected.push_back("row" + std::to_string(row++));
            // The summary is due only when every row was printed. Under the limit of 2 pages row
            // stops at 10 of 16, so the last page is expected to end without one.
            const bool last = p + 1 == c.pages && row == c.rows;
            if (last && c.summaryHeight > 0) expected.push_back("SUMMARY");
            expected.push_back("FOOTER");
            expected.push_back(n);
            EXPECT_EQ(PageTexts(list)[p], expected) << "page " << n;
            const DrawItem* footer = FindItem(list, p, "FOOTER");
            ASSERT_NE(footer, nullptr);
            // The footer hangs from the bottom margin, 297 - 15 - 5 = 277 mm down, however few
            // rows the page holds.
            EXPECT_DOUBLE_EQ(footer->y, 297 - 15 - 5);  // on the bottom margin
            EXPECT_DOUBLE_EQ(FindItem(list, p, "HEADER")->y, 12);
        }
    }
}

// Groups break on the printed text of their field, which need not be shown; headers see the
// first row of their group and footers the last.
TEST_F(ReportLayout, GroupsBreakOnPrintedText) {
    struct Case {
        const char* breakFormat;
        Texts expected;
    };
    const Case cases[] = {
        // The times of day differ, the printed dates do not: one group per day.
        {"dd/mm/yyyy", {"H 01/03/2024 a", "a", "b", "F 01/03/2024 b", "H 02/03/2024 c", "c", "F 02/03/2024 c",
                        "H 02/04/2024 d", "d", "F 02/04/2024 d"}},
        // Printed as month and year: March forms one group.
        {"mm/yyyy", {"H 03/2024 a", "a", "b", "c", "F 03/2024 c", "H 04/2024 d", "d", "F 04/2024 d"}},
        // The full date-time text differs on every row.
        {"dd/mm/yyyy hh:nn", {"H 01/03/2024 08:00 a", "a", "F 01/03/2024 08:00 a", "H 01/03/2024 18:00 b", "b",
                              "F 01/03/2024 18:00 b", "H 02/03/2024 08:00 c", "c", "F 02/03/2024 08:00 c",
                              "H 02/04/2024 08:00 d", "d", "F 02/04/2024 08:00 d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakFormat);
        Report r;
        // The reference stays usable because no further group is added to this report before
        // Generate.
        Group& g = r.AddGroup("WHEN");
        g.breakFormat = c.breakFormat;
        g.header.height = 5;
        // The label starts empty and gets a name, by which the handler finds it again for each
        // group and writes the text of the moment.
        g.header.Add(Label("", 0, 0)).name = "head";
        g.header.beforePrint = [&](Report& rep) {
            rep.FindElement("head").text =
                "H " + DisplayText(rep.Value("WHEN"), c.breakFormat) + " " + rep.Value("NAME").text;
        };
        g.footer.height = 5;
        g.footer.Add(Label("", 0, 0)).name = "foot";
        // In a footer handler Value still gives the closing group's last row, although the break
        // was caused by the row after it. That is why the March footer reads "F 03/2024 c" and not
        // d.
        g.footer.beforePrint = [&](Report& rep) {
            rep.FindElement("foot").text =
                "F " + DisplayText(rep.Value("WHEN"), c.breakFormat) + " " + rep.Value("NAME").text;
        };
        r.detail.height = 5;
        r.detail.Add(DBText("NAME", 0, 0, 50));
        MemoryRowSource source({"WHEN", "NAME"});
        const double march1 = EncodeDate(2024, 3, 1);
        // Times are fractions of a day: march1 + 1 + 8.0 / 24 is 2 March at 08:00. Rows a and b
        // share a date but not a time, and c shares only the month with them, so each break format
        // cuts the same four rows differently.
        for (auto [when, name] : std::vector<std::pair<double, const char*>>{
                 {march1 + 8.0 / 24, "a"}, {march1 + 18.0 / 24, "b"}, {march1 + 1 + 8.0 / 24, "c"},
                 {EncodeDate(2024, 4, 2) + 8.0 / 24, "d"}})
            source.AddRow({FieldValue::DateTime(when), FieldValue::Text(name)});
        EXPECT_EQ(AllTexts(r.Generate(source)), c.expected);
    }
}

// Square brackets mark the outer group's bands and round ones the inner's, so the flat list of
// texts shows the nesting. Going from A/y to B/y closes the inner group before the outer one and
// opens them in the opposite order, even though y itself did not change. An empty source prints no
// group bands.
TEST_F(ReportLayout, NestedGroupsCloseInnerFirst) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;  // (outer, inner)
        Texts expected;
    };
    const Case cases[] = {
        {{{"A", "x"}, {"A", "x"}, {"A", "y"}, {"B", "y"}},
         {"[A", "(x", "x", "x", "x)", "(y", "y", "y)", "A]", "[B", "(y", "y", "y)", "B]"}},
        // The same inner value under a new outer value still opens a new inner group.
        {{{"A", "x"}, {"B", "x"}}, {"[A", "(x", "x", "x)", "A]", "[B", "(x", "x", "x)", "B]"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Report r;
        Group& outer = r.AddGroup("OUTER");
        Group& inner = r.AddGroup("INNER");
        // Gives a group band one element and a handler that brackets the group's value. The
        // element starts as a field and becomes a label when the handler first runs, so that the
        // text set there is what prints. The names, such as OUTERh and OUTERf, keep header and
        // footer elements apart.
        auto frame = [](Band& band, std::string field, bool open) {
            band.height = 4;
            Element e = DBText(field, 0, 0, 0);
            band.Add(e).name = field + (open ? "h" : "f");
            // Field and open are captured by value because they are parameters of frame, which has
            // returned long before Generate calls the handler.
            band.beforeGenerate = [field, open](Report& rep) {
                Element& el = rep.FindElement(field + (open ? "h" : "f"));
                el.kind = ElementKind::Label;
                el.text = field == "OUTER" ? (open ? "[" + rep.Value(field).text : rep.Value(field).text + "]")
                                           : (open ? "(" + rep.Value(field).text : rep.Value(field).text + ")");
            };
        };
        frame(outer.header, "OUTER", true);
        frame(outer.footer, "OUTER", false);
        frame(inner.header, "INNER", true);
        frame(inner.footer, "INNER", false);
        r.detail.height = 4;
        r.detail.Add(DBText("INNER", 0, 0, 0));
        MemoryRowSource source({"OUTER", "INNER"});
        for (const auto& [o, i] : c.rows) source.AddRow({FieldValue::Text(o), FieldValue::Text(i)});
        EXPECT_EQ(AllTexts(r.Generate(source)), c.expected);
    }
}

// Sums per group (reset at each new group), running sums (never reset) and counts.
TEST_F(ReportLayout, SumsAndCounts) {
    // One calculated element is tried in the group footer or in the detail band. In the footer
    // cases a copy goes into the summary as well, and its value is the last entry of expected.
    struct Case {
        const char* what;
        Element calc;
        bool inFooter;
        Texts expected;  // footer values in order, then the summary's
    };
    // The number after the field is the index of the group at which the value restarts, with -1
    // for never. The first day holds 1000, a null and 500.25, so its sum is 1.500,25. A count
    // without a field counts rows and gives 3, while a count of VALUE skips the null and gives 2.
    // In the detail band the null row repeats 1.000,00.
    const Case cases[] = {
        {"sum per group", Calc("c", "VALUE", 0, "###,###,##0.00"), true, {"1.500,25", "2.000,00", "3.500,25"}},
        {"running sum", Calc("c", "VALUE", -1, "###,###,##0.00"), true, {"1.500,25", "3.500,25", "3.500,25"}},
        {"count per group", Calc("c", "", 0, "###,##0", CalcKind::Count), true, {"3", "1", "4"}},
        {"count of non-null values", Calc("c", "VALUE", -1, "###,##0", CalcKind::Count), true, {"2", "3", "3"}},
        // A running sum in the detail band includes the row it prints on.
        {"running sum in the detail", Calc("c", "VALUE", -1, "#,##0.00"), false,
         {"1.000,00", "1.000,00", "1.500,25", "3.500,25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        Group& g = r.AddGroup("DATE");
        g.footer.height = 5;
        r.detail.height = 5;
        r.summary.height = 5;
        if (c.inFooter) {
            g.footer.Add(c.calc);
            Element total = c.calc;
            // The summary covers the whole report, so its copy must not restart at a group. Left
            // at 0 it would start again on the second day, where 3.500,25 is expected.
            total.resetGroup = -1;
            r.summary.Add(total);
        } else {
            r.detail.Add(c.calc);
        }
        MemoryRowSource source({"DATE", "VALUE"});
        const double d1 = EncodeDate(2024, 3, 1), d2 = EncodeDate(2024, 3, 2);
        source.AddRow({FieldValue::Date(d1), FieldValue::Float(1000)});
        source.AddRow({FieldValue::Date(d1), FieldValue::Null()});
        source.AddRow({FieldValue::Date(d1), FieldValue::Float(500.25)});
        source.AddRow({FieldValue::Date(d2), FieldValue::Float(2000)});
        EXPECT_EQ(AllTexts(r.Generate(source)), c.expected);
    }
}

// A sum of amounts is the sum of the amounts to the cent: these eight, added one by one as floats,
// come to 49.612.197.531.402,48, a cent short.
TEST_F(ReportLayout, ASumOfAmountsIsExactToTheCent) {
    Report r;
    r.detail.height = 5;
    r.summary.height = 5;
    r.summary.Add(Calc("c", "VALUE", -1, "###,###,##0.00"));
    MemoryRowSource source({"VALUE"});
    // Near 5e13 neighbouring doubles lie 1/128 apart, so each addition may be off by up to 1/256,
    // about 0.4 of a cent. Over eight amounts such errors can pass half a cent and change the
    // printed digit.
    for (double v : {3370978394897.34, 9682870440249.18, 5450170374918.93, 6770716590390.91, 8183424118714.97,
                     26741928390.50, 8674550064079.86, 7452745619760.80})
        source.AddRow({FieldValue::Float(v)});
    EXPECT_EQ(AllTexts(r.Generate(source)), Texts{"49.612.197.531.402,49"});
}

// Keep-together groups and group headers kept with the band after them. Each page's body holds
// 255 mm (header 10, footer 5); the filler rows take 240 mm of the first page.
TEST_F(ReportLayout, KeepTogetherAndKeepHeaderWithNext) {
    // With four entries groupPage names the pages of the header, both rows and the footer. With
    // two it covers only the header and first row, which is enough for the cases with one row or
    // thirty.
    struct Case {
        const char* what;
        bool keepTogether, keepWithNext;
        int groupRows;
        std::vector<int> groupPage;  // page (0-based) of the group's header, its rows and footer
        double filler = 240;         // what the first group takes of the first page
    };
    // After 240 mm of filler 15 mm are left. The 10 mm header fits alone, so without a rule it
    // stays behind while its first row moves on. Kept with the next band it needs 10 + 10 = 20 mm
    // and moves too. Kept together the whole group needs 10 + 20 + 5 = 35 mm. Thirty rows need 315
    // mm, more than the 255 of an empty page, so there the rule gives way.
    const Case cases[] = {
        {"no rule: the header is orphaned", false, false, 2, {0, 1, 1, 1}},
        {"header kept with the first row", false, true, 2, {1, 1, 1, 1}},
        {"group kept together", true, false, 2, {1, 1, 1, 1}},
        // 24 mm are left: header and row (20 mm) fit, with the footer (25 mm) they do not.
        {"the footer belongs to the kept group", true, false, 1, {1, 1}, 231},
        {"without the rule the footer alone moves on", false, false, 1, {0, 0}, 231},
        // A group taller than a page cannot be kept together: it starts where it is.
        {"group too tall for a page", true, false, 30, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.pageHeader.height = 10;
        r.pageFooter.height = 5;
        Group& g = r.AddGroup("GROUP");
        g.keepTogether = c.keepTogether;
        g.keepHeaderWithNext = c.keepWithNext;
        g.header.height = 10;
        g.header.Add(DBText("GROUP", 0, 0, 0));
        g.footer.height = 5;
        g.footer.Add(Label("end", 0, 0));
        // Each footer names its group, so that the filler's footer and the tested group's footer
        // can be told apart when looking up their pages.
        g.footer.beforeGenerate = [](Report& rep) { rep.FindElement("endlabel").text = "end " + rep.Value("GROUP").text; };
        g.footer.elements[0].name = "endlabel";
        r.detail.height = 10;
        r.detail.Add(DBText("NAME", 0, 0, 0));
        // One row stands in for all the filler: 240 - 15 leaves 225 mm for it, the 15 being its
        // group's own header and footer. The height is a plain member that keeps its last value,
        // so the other rows must set it back to 10.
        r.detail.beforePrint = [&c](Report& rep) { rep.detail.height = rep.Value("GROUP").text == "filler" ? c.filler - 15 : 10; };
        MemoryRowSource source({"GROUP", "NAME"});
        source.AddRow({FieldValue::Text("filler"), FieldValue::Text("f")});  // 10 + 225 + 5 = 240 mm
        for (int i = 0; i < c.groupRows; ++i) source.AddRow({FieldValue::Text("G"), FieldValue::Text("g" + std::to_string(i))});
        DisplayList list = r.Generate(source);
        // Gives the first page on which the text appears, or -1, which equals no expected page and
        // so fails the check.
        auto pageOf = [&](const std::string& text) -> int {
            for (size_t p = 0; p < list.pages.size(); ++p)
                if (FindItem(list, p, text)) return static_cast<int>(p);
            return -1;
        };
        // Confirms the starting point of the case: the filler group must end on the first page, or
        // the space left for the next group would not be what the case assumes.
        EXPECT_EQ(pageOf("end filler"), 0);
        EXPECT_EQ(pageOf("G"), c.groupPage[0]) << list.Dump();
        EXPECT_EQ(pageOf("g0"), c.groupPage[1]);
        if (c.groupPage.size() > 2) {
            EXPECT_EQ(pageOf("g1"), c.groupPage[2]);
            EXPECT_EQ(pageOf("end G"), c.groupPage[3]);
        }
    }
}

// Stretching bands, memos and zero-height bands: the y of the band after the one under test shows
// the height it took.
TEST_F(ReportLayout, StretchingAndZeroHeightBands) {
    // Memo heights are worked out from the measured line height of the default font, so the
    // expectations hold without fixing that height as a number.
    const double line = LineHeightMm(FontStyle{});
    const std::string longText = "uma descrição longa que não cabe numa só linha do memorando estreito";
    // A height of -1 marks the one case whose height depends on how the memo wraps. It is checked
    // by a separate branch, which does not use items.
    struct Case {
        const char* what;
        std::function<void(Band&)> setUp;
        double height;  // the height the band takes
        size_t items;   // items the band prints
    };
    const Case cases[] = {
        {"fixed band", [](Band& b) { b.height = 12; b.Add(Label("a", 0, 0)); }, 12, 1},
        {"zero-height band prints nothing", [](Band& b) { b.height = 0; b.Add(Label("a", 0, 0)); }, 0, 0},
        {"stretching band keeps its space below the lowest element",
         [](Band& b) { b.height = 10; b.stretch = true; b.Add(Label("a", 0, 1, 20)).height = 4; b.Add(Label("b", 0, 5, 20)).height = 4; },
         10, 2},
        {"a hidden last line shrinks a stretching band",
         [](Band& b) { b.height = 10; b.stretch = true; b.Add(Label("a", 0, 1, 20)).height = 4; b.Add(Label("b", 0, 5, 20)).height = 4;
                       // The lowest bottom edge falls from 5 + 4 = 9 mm to 1 + 4 = 5 mm, and the 1
                       // mm designed below it is kept: 5 + 1 = 6.
                       b.elements[1].visible = false; },
         6, 1},
        {"texts without a height: the band keeps its designed height",
         [](Band& b) { b.height = 13.2; b.stretch = true; b.Add(Label("a", 0, 0.3, 20)); b.Add(Label("b", 0, 4.5, 20));
                       // The three tops lie 4.2 mm apart and no element has a height, so the band
                       // has to be judged by the distance between its lines rather than by bottom
                       // edges.
                       b.Add(Label("c", 0, 8.7, 20)); },
         13.2, 3},
        {"texts without a height: a hidden last line takes its line pitch away",
         [](Band& b) { b.height = 13.2; b.stretch = true; b.Add(Label("a", 0, 0.3, 20)); b.Add(Label("b", 0, 4.5, 20));
                       // Hiding the last of three lines removes one pitch, 8.7 - 4.5 = 4.2 mm, and
                       // 13.2 - 4.2 = 9.0.
                       b.Add(Label("c", 0, 8.7, 20)).visible = false; },
         9.0, 2},
        {"all elements hidden: the band vanishes",
         [](Band& b) { b.height = 10; b.stretch = true; b.Add(Label("a", 0, 1, 20)).visible = false; }, 0, 0},
        {"a hidden line does not shrink a fixed band",
         [](Band& b) { b.height = 10; b.Add(Label("a", 0, 1, 20)).height = 4; b.Add(Label("b", 0, 5, 20)).visible = false; },
         10, 1},
        {"a memo grows a stretching band and pushes what lies below it",
         [&](Band& b) {
             b.height = 10;
             b.stretch = true;
             // The memo is designed one line tall with the label right below it. Each further line
             // must therefore push both that label and the end of the band down by one line
             // height.
             Element memo = Label(longText, 10, 1, 40);
             memo.kind = ElementKind::Memo;
             memo.height = line;
             b.Add(memo);
             b.Add(Label("below", 0, 1 + line, 20)).height = 3;
         },
         -1, 0},
        {"a memo is cut at the bottom of a fixed band",
         [&](Band& b) {
             // The memo starts 1 mm down, so exactly two of its lines fit. Together with the label
             // that keeps its place, this makes the three items expected.
             b.height = 1 + 2 * line;
             Element memo = Label(longText, 10, 1, 40);
             memo.kind = ElementKind::Memo;
             memo.height = line;
             b.Add(memo);
             b.Add(Label("below", 0, 1 + line, 20)).height = 3;  // stays in place
         },
         1 + 2 * line, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.detail.height = 5;
        // With a single row the group header prints once, at the top of the page, and the detail
        // band follows directly.
        Group& g = r.AddGroup("NAME");  // the band under test is the group header
        c.setUp(g.header);
        r.detail.Add(Label("next", 0, 0));
        MemoryRowSource source({"NAME"});
        source.AddRow({FieldValue::Text("x")});
        DisplayList list = r.Generate(source);
        // The label sits at the very top of the detail band, so its y less the 12 mm margin is the
        // height the band before it took, including 0 for a band that vanished.
        const DrawItem* next = FindItem(list, 0, "next");
        ASSERT_NE(next, nullptr);
        // Leaves out the label of the detail band, which is on the page in every case.
        const size_t printed = list.pages[0].items.size() - 1;
        if (c.height >= 0) {
            EXPECT_NEAR(next->y - 12, c.height, 1e-9);
            EXPECT_EQ(printed, c.items);
            // Among the cases with a known height, only the cut memo has this label, and there it
            // must stay where it was designed.
            if (const DrawItem* below = FindItem(list, 0, "below")) {
                EXPECT_NEAR(below->y - 12, 1 + line, 1e-9);
            }
        } else {
            // The memo wraps into several lines of its width, each a text of its own, and the band
            // grows by what the memo needs beyond its designed line.
            std::vector<const DrawItem*> lines;
            // The memo has no name to search by, so its lines are what remains once the two known
            // labels are taken away.
            for (const DrawItem& item : list.pages[0].items)
                if (item.element.empty() && item.text != "next" && item.text != "below") lines.push_back(&item);
            ASSERT_GE(lines.size(), 2u);
            std::string joined;
            for (const DrawItem* l : lines) {
                EXPECT_LE(TextWidthMm(FontStyle{}, l->text), 40 + 0.01);
                // Wrapping drops the blank at each line end, so joining the lines with single
                // blanks must give back the whole text, with no word lost or split.
                joined += (joined.empty() ? "" : " ") + l->text;
            }
            EXPECT_EQ(joined, longText);
            // The first line already has its place in the design, so only the further ones add
            // height: three lines would grow the band by two line heights.
            const double grow = (static_cast<double>(lines.size()) - 1) * line;
            EXPECT_NEAR(FindItem(list, 0, "below")->y - 12, 1 + line + grow, 1e-9);
            EXPECT_NEAR(next->y - 12, 10 + grow, 1e-9);
        }
    }
}

// Handlers decide band heights and visibility while the report runs.
TEST_F(ReportLayout, HandlersSetHeightsAndVisibility) {
    struct Case {
        const char* what;
        std::function<void(Report&)> setUp;
        Texts expected;
        size_t pages;
    };
    // Two copies of 130 mm take 260 of the 270 mm, and after one of 230 mm a second finds no room.
    // A row of exactly 270 mm needs an untouched page, so a, b and c land on three pages. The row
    // of 400 mm fits nowhere and does the same. Handlers that set a height per row also set the
    // ordinary 10 again for the other rows.
    const Case cases[] = {
        {"receipt: two copies of 130 mm fit on the one page",
         [](Report& r) { r.pageLimit = 1; r.beforePrint = [](Report& rep) { rep.detail.height = 130; }; },
         {"a 1.000,00", "b 0,00"}, 1},  // the third copy and the summary find no room
        {"receipt: copies of 230 mm and a limit of one page print one",
         [](Report& r) { r.pageLimit = 1; r.beforePrint = [](Report& rep) { rep.detail.height = 230; }; },
         {"a 1.000,00"}, 1},
        {"detail hidden from the row's value",
         [](Report& r) { r.detail.beforePrint = [](Report& rep) { rep.detail.visible = rep.Value("VALUE").AsFloat() != 0; }; },
         {"a 1.000,00", "c 2.000,00"}, 1},
        {"detail height set per row",
         [](Report& r) { r.detail.beforePrint = [](Report& rep) { rep.detail.height = rep.Value("NAME").text == "b" ? 270 : 10; }; },
         {"a 1.000,00", "b 0,00", "c 2.000,00"}, 3},
        {"a band taller than the page takes a page of its own",
         [](Report& r) { r.detail.beforePrint = [](Report& rep) { rep.detail.height = rep.Value("NAME").text == "b" ? 400 : 10; }; },
         {"a 1.000,00", "b 0,00", "c 2.000,00"}, 3},
        {"summary hidden by its handler",
         [](Report& r) { r.summary.beforePrint = [](Report& rep) { rep.summary.visible = false; }; },
         {"a 1.000,00", "b 0,00", "c 2.000,00"}, 1},
        {"label text set before the band is generated",
         [](Report& r) { r.detail.beforeGenerate = [](Report& rep) { rep.FindElement("name").text = rep.Value("NAME").text + "!"; }; },
         {"a! 1.000,00", "b! 0,00", "c! 2.000,00"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.detail.height = 10;
        r.detail.Add(Label("", 0, 0)).name = "name";
        r.detail.Add(DBText("VALUE", 30, 0, 30, "##,###,##0.00"));
        r.detail.beforeGenerate = nullptr;
        r.summary.height = 5;
        r.summary.Add(Calc("total", "VALUE", -1, "#,##0.00"));
        c.setUp(r);
        // The usual handler goes in only after the case's own setup, so that a case bringing its
        // own text handler keeps it.
        if (!r.detail.beforeGenerate)
            r.detail.beforeGenerate = [](Report& rep) { rep.FindElement("name").text = rep.Value("NAME").text; };
        MemoryRowSource source({"NAME", "VALUE"});
        source.AddRow({FieldValue::Text("a"), FieldValue::Float(1000)});
        source.AddRow({FieldValue::Text("b"), FieldValue::Float(0)});
        source.AddRow({FieldValue::Text("c"), FieldValue::Float(2000)});
        DisplayList list = r.Generate(source);
        Texts texts;
        const Texts all = AllTexts(list);
        // Each printed row gives two texts, name and amount, which are joined to one. Three rows
        // and the summary make seven texts, so the odd one left at the end is the total; when the
        // summary is missing or hidden the number is even.
        for (size_t i = 0; i + 1 < all.size(); i += 2) texts.push_back(all[i] + " " + all[i + 1]);
        if (all.size() % 2 == 1) {
            EXPECT_EQ(all.back(), "3.000,00");  // the summary sums hidden rows too
        }
        EXPECT_EQ(texts, c.expected);
        EXPECT_EQ(list.pages.size(), c.pages);
    }
}

// The sums per key are 3, 3 and -3 + 3 = 0, so only the footer of c disappears when zero sums are
// hidden. The total stays 6,00 in each case, since hiding a footer takes nothing out of the sums.
TEST_F(ReportLayout, GroupFooterVisibleFromItsSumOrACheckBox) {
    struct Case {
        bool subtotals;         // the form's check box
        bool onlyNonZero;       // hide footers whose group sum is zero
        Texts expected;
    };
    const Case cases[] = {
        {false, false, {"1", "2", "3", "-3", "3", "Total 6,00"}},
        {true, false, {"1", "2", "Sub-Total 3,00", "3", "Sub-Total 3,00", "-3", "3", "Sub-Total 0,00", "Total 6,00"}},
        {true, true, {"1", "2", "Sub-Total 3,00", "3", "Sub-Total 3,00", "-3", "3", "Total 6,00"}},
    };
    for (const Case& c : cases) {
        Report r;
        Group& g = r.AddGroup("KEY");
        g.footer.height = 5;
        g.footer.Add(Label("Sub-Total", 0, 0));
        g.footer.Add(Calc("sub", "VALUE", 0, "#,##0.00"));
        // The handler reads the finished sum of the closing group from the element's value, before
        // the footer is printed. It assigns visible both ways each time, because a footer hidden
        // for one group would otherwise stay hidden for the next.
        g.footer.beforePrint = [&c](Report& rep) {
            Band& footer = rep.groups[0].footer;
            footer.visible = c.subtotals && (!c.onlyNonZero || rep.FindElement("sub").value != 0);
        };
        r.detail.height = 5;
        r.detail.Add(DBText("VALUE", 0, 0, 0));
        r.summary.height = 5;
        r.summary.Add(Label("Total", 0, 0));
        r.summary.Add(Calc("total", "VALUE", -1, "#,##0.00"));
        MemoryRowSource source({"KEY", "VALUE"});
        // Three keys are enough: one with two rows, one with a single row and one whose rows
        // cancel out.
        for (auto [key, value] : std::vector<std::pair<const char*, int>>{{"a", 1}, {"a", 2}, {"b", 3}, {"c", -3}, {"c", 3}})
            source.AddRow({FieldValue::Text(key), FieldValue::Int(value)});
        Texts texts = AllTexts(r.Generate(source));
        // Join each label with the amount beside it.
        Texts joined;
        // The label and its sum are separate elements and come out as neighbouring texts. The
        // check on i + 1 covers a label at the end of the list.
        for (size_t i = 0; i < texts.size(); ++i) {
            if ((texts[i] == "Sub-Total" || texts[i] == "Total") && i + 1 < texts.size()) {
                joined.push_back(texts[i] + " " + texts[i + 1]);
                ++i;
            } else {
                joined.push_back(texts[i]);
            }
        }
        EXPECT_EQ(joined, c.expected) << c.subtotals << c.onlyNonZero;
    }
}

// Texts: masks, blank when zero, alignment, fonts, cutting at a set width.
TEST_F(ReportLayout, TextElements) {
    const FontStyle courier;
    // The default font gives every character the same width, so the expected widths can be written
    // as a number of characters times this one.
    const double charWidth = TextWidthMm(courier, "0");
    struct Case {
        const char* what;
        Element element;
        FieldValue value;
        std::string text;
        double x, width;
    };
    // Takes the element by value and returns the changed copy, so an adjustment can stand inside
    // the table.
    auto with = [](Element e, std::function<void(Element&)> f) { f(e); return e; };
    // The x values include the left margin: left 10 gives 22, and the sums at 112 are designed at
    // 100. An element of width 0 takes the width of its text, counted in characters and not bytes,
    // so "Relação" is 7 wide although it takes 9 bytes. Cutting also keeps to whole characters,
    // and a box short by 0.02 mm loses the last one.
    const Case cases[] = {
        {"mask", DBText("F", 10, 0, 40, "##,###,##0.00"), FieldValue::Float(1234.56), "1.234,56", 22, 40},
        {"mask, zero", DBText("F", 10, 0, 40, "##,###,##0.00"), FieldValue::Float(0), "0,00", 22, 40},
        {"blank when zero", with(DBText("F", 10, 0, 40, "##,###,##0.00"), [](Element& e) { e.blankWhenZero = true; }),
         FieldValue::Float(0), "", 22, 40},
        {"blank mask", DBText("F", 10, 0, 40, "########"), FieldValue::Int(0), "", 22, 40},
        {"date", DBText("F", 0, 0, 0), FieldValue::Date(EncodeDate(2024, 1, 1)), "01/01/2024", 12, 10 * charWidth},
        {"right aligned", with(DBText("F", 10, 0, 40, "###,###"), [](Element& e) { e.align = Align::Right; }),
         FieldValue::Int(1234567), "1.234.567", 22, 40},
        {"cut at its width", DBText("F", 0, 0, 5 * charWidth), FieldValue::Text("NOME MUITO LONGO"), "NOME ", 12, 5 * charWidth},
        {"a character that does not wholly fit is cut", DBText("F", 0, 0, 5 * charWidth - 0.02),
         FieldValue::Text("NOME MUITO LONGO"), "NOME", 12, 5 * charWidth - 0.02},
        {"cut after accents", DBText("F", 0, 0, 3 * charWidth), FieldValue::Text("ÇÃOX"), "ÇÃO", 12, 3 * charWidth},
        {"as wide as its text", DBText("F", 0, 0, 0), FieldValue::Text("Relação"), "Relação", 12, 7 * charWidth},
        {"sum", Calc("c", "F", -1, "#,##0.00"), FieldValue::Float(-2.5), "-2,50", 112, 40},
        {"sum, zero", Calc("c", "F", -1, "#,##0.00"), FieldValue::Float(0), "0,00", 112, 40},
        {"sum, blank when zero", with(Calc("c", "F", -1, "#,##0.00"), [](Element& e) { e.blankWhenZero = true; }),
         FieldValue::Float(0), "", 112, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.detail.height = 5;
        r.detail.Add(c.element);
        MemoryRowSource source({"F"});
        source.AddRow({c.value});
        DisplayList list = r.Generate(source);
        // A blank text still gives a draw item with its place and width, so the blank cases can be
        // checked like the others.
        ASSERT_EQ(list.pages[0].items.size(), 1u);
        const DrawItem& item = list.pages[0].items[0];
        EXPECT_EQ(item.text, c.text);
        EXPECT_NEAR(item.x, c.x, 1e-9);
        EXPECT_NEAR(item.width, c.width, 1e-6);
        EXPECT_EQ(item.align, c.element.align);
    }
    // Fonts by name and size: Courier New is Liberation Mono, 0.6 em wide; Arial is proportional.
    EXPECT_NEAR(charWidth, 10 * 0.6 * 25.4 / 72, 0.01);
    // Courier New and Arial are replaced by the Liberation families, while a family like DejaVu
    // Sans keeps its own name.
    EXPECT_EQ(MappedFamily("Courier New"), "Liberation Mono");
    EXPECT_EQ(MappedFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(MappedFamily("DejaVu Sans"), "DejaVu Sans");
    // The two flags are bold and underline, in that order, as the checks on the printed item
    // further down confirm.
    FontStyle arial{"Arial", 10, true, true};
    EXPECT_LT(TextWidthMm(arial, "iiii"), TextWidthMm(arial, "WWWW"));
    EXPECT_GT(TextWidthMm(FontStyle{"Courier New", 9}, "a"), 0.9 * 9 * 0.6 * 25.4 / 72);
    Report r;
    r.detail.height = 5;
    Element bold = Label("Total", 0, 0);
    bold.font = arial;
    r.detail.Add(bold);
    MemoryRowSource one({"F"});
    one.AddRow({FieldValue::Null()});
    const DisplayList list = r.Generate(one);
    const DrawItem& item = list.pages[0].items[0];
    EXPECT_TRUE(item.font.bold);
    EXPECT_TRUE(item.font.underline);
    // The draw item keeps the family that was asked for; the replacement family does not show up
    // in the display list.
    EXPECT_EQ(item.font.family, "Arial");
}

// A figure never loses characters: an amount, count, date or page number, or any right-aligned
// or centred text, wider than its box grows away from its alignment into the free space beside
// it, keeping a gap from its neighbours, and, where they leave too little, prints in a font just small
// enough; free left-aligned text is cut at its end.
TEST_F(ReportLayout, FiguresPrintWhole) {
    const FontStyle courier;
    // The width of one character is the unit for the boxes below, so whether a text fits can be
    // told by counting its characters.
    const double c = TextWidthMm(courier, "0");
    // The element is named so that its draw item can be found even when the text came out wrong.
    auto amount = [](double left, double width, Align align = Align::Right) {
        Element e = DBText("V", left, 0, width, "###,###,##0.00");
        e.name = "amount";
        e.align = align;
        return e;
    };
    // The field right is measured from the left margin. It is -1 for left-aligned figures, which
    // keep their left edge and move the right one.
    struct Case {
        const char* what;
        std::vector<Element> elements;
        FieldValue value;
        std::string text;          // the text of the element named "amount"
        double right;              // where its box ends (-1: not checked)
        bool shrinks;              // its font is smaller than designed
    };
    // The text has 14 characters and starts at the margin, so it leaves nothing free before 14 *
    // c. A top of 4.2 puts it on the next line, out of the figure's way.
    auto neighbour = [&](double left, double top = 0) {
        Element e = Label("SALDO ANTERIOR", left, top);
        return e;
    };
    // Thirteen characters in a box from 15 * c to 25 * c would have to start at 12 * c, but the
    // neighbour reaches 14 * c, so the font shrinks. In the last case the figure would start at 10
    // * c + 0.2, just 0.2 mm after the other number, and shrinks to keep its distance. Centred
    // text of 12 characters in 6 grows by 3 on each side, which puts its end at 50 + 9 * c. The
    // box from 180 to 200 is held to the printable width of 186 mm.
    const Case cases[] = {
        {"fits: unchanged", {amount(50, 20 * c)}, FieldValue::Float(-300068.84), "-300.068,84", 50 + 20 * c, false},
        {"grows to the left into free space", {amount(50, 8 * c)}, FieldValue::Float(-300068.84), "-300.068,84",
         50 + 8 * c, false},
        {"grows up to its neighbour, then shrinks", {neighbour(0), amount(15 * c, 10 * c)},
         FieldValue::Float(-4736378.6), "-4.736.378,60", 25 * c, true},
        {"a neighbour on the next line leaves room", {neighbour(0, 4.2), amount(10 * c, 10 * c)},
         FieldValue::Float(-4736378.6), "-4.736.378,60", 20 * c, false},
        {"grows up to the left margin, then shrinks", {amount(0, 10 * c)}, FieldValue::Float(98765432.1),
         "98.765.432,10", 10 * c, true},
        {"a left-aligned number grows to the right", {amount(0, 5 * c, Align::Left)}, FieldValue::Float(1234567),
         "1.234.567,00", -1, false},
        {"a left-aligned date is not cut", {[&] { Element e = DBText("V", 0, 0, 6 * c); e.name = "amount"; return e; }()},
         FieldValue::Date(EncodeDate(2024, 12, 31)), "31/12/2024", -1, false},
        {"a label reaching into the box pushes the figure back", {Label("Total Geral", 0, 0), amount(10 * c, 13 * c)},
         FieldValue::Float(99999989.99), "99.999.989,99", 23 * c, true},
        {"a box past the right margin ends at it", {amount(180, 20)}, FieldValue::Float(1), "1,00", 186, false},
        {"free text is cut at its end", {[&] { Element e = DBText("V", 0, 0, 6 * c); e.name = "amount"; return e; }()},
         FieldValue::Text("IMOBILIÁRIA CENTRAL"), "IMOBIL", 6 * c, false},
        {"centred text grows both ways", {amount(50, 6 * c, Align::Center)}, FieldValue::Text("CASA CENTRAL"),
         "CASA CENTRAL", 50 + 9 * c, false},
        {"a figure growing up to a neighbour's box that ends just before it would start keeps a gap",
         {Label("1.200,00", 2 * c, 0, 8 * c), amount(11 * c + 0.2, 12 * c)}, FieldValue::Float(12346093.9),
         "12.346.093,90", 23 * c + 0.2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Report r;
        r.detail.height = 10;
        for (const Element& e : k.elements) r.detail.Add(e);
        MemoryRowSource source({"V"});
        source.AddRow({k.value});
        const DisplayList list = r.Generate(source);
        const DrawItem* item = nullptr;
        for (const DrawItem& i : list.pages[0].items)
            if (i.element == "amount") item = &i;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, k.text);
        const double ink = TextWidthMm(item->font, item->text);
        // Whether the box grew or the font shrank, the text as measured in its final font has to
        // fit the final box; the 0.02 mm only allows for rounding.
        EXPECT_LE(ink, item->width + 0.02);
        EXPECT_GE(item->x, 12 - 1e-6);  // never into the left margin
        EXPECT_LE(item->x + item->width, 210 - 12 + 1e-6);
        if (k.right >= 0) {
            EXPECT_NEAR(item->x + item->width, 12 + k.right, 1e-6);
        }
        EXPECT_EQ(item->font.pointSize < courier.pointSize, k.shrinks);
        if (k.shrinks) {
            // Shrinking is a last resort after growing, so in these cases more than half of the
            // designed size must remain.
            EXPECT_GT(item->font.pointSize, 0.5 * courier.pointSize);
        }
        // Nothing overlaps the neighbour's ink; a figure grown up to a neighbouring figure stays
        // most of a blank away from it, not to read as one number with it.
        for (const char* label : {"SALDO ANTERIOR", "Total Geral", "1.200,00"})
            if (const DrawItem* n = FindItem(list, 0, label); n && std::abs(n->y - item->y) < 1) {
                // Another number needs a wider gap than a word does: 0.8 of a blank is about 1.7
                // mm at this size, against 0.4 mm beside a label.
                const double gap = std::string(label) == "1.200,00" ? 0.8 * TextWidthMm(courier, " ") : 0.4;
                EXPECT_GE(item->x, n->x + TextWidthMm(courier, n->text) + gap);
            }
    }
}

// The page number ends where its box ends; a count longer than the box foresaw grows it leftwards.
TEST_F(ReportLayout, PageNumberRightAlignedNeverCut) {
    const double c = TextWidthMm(FontStyle{}, "0");
    Report r;
    r.pageHeader.height = 5;
    // The box ends at 186 mm, the width between the side margins, and holds the 13 characters of
    // "Página 1 de 1".
    Element page = PageVar(SystemVarKind::PageNofN, 186 - 13 * c, 0);
    page.width = 13 * c;  // room for "Página n de N" only
    page.align = Align::Right;
    page.name = "page";
    r.pageHeader.Add(page);
    r.detail.height = 25;
    MemoryRowSource source({"V"});
    // The body holds 297 - 12 - 15 - 5 = 265 mm, ten rows of 25 mm, so 120 rows make 12 pages.
    // "Página 1 de 12" then has 14 characters and "Página 12 de 12" has 15, both more than the box
    // was made for.
    for (int i = 0; i < 120; ++i) source.AddRow({FieldValue::Int(i)});
    const DisplayList list = r.Generate(source);
    ASSERT_GE(list.pages.size(), 10u);
    // The first page has only the total longer than planned, the last page also its own number.
    for (size_t p : {size_t(0), list.pages.size() - 1}) {
        const DrawItem* item = FindItem(list, p, "Página " + std::to_string(p + 1) + " de " + std::to_string(list.pages.size()));
        ASSERT_NE(item, nullptr) << p;
        EXPECT_NEAR(item->x + item->width, 12 + 186, 1e-6);
        EXPECT_GE(item->width + 1e-6, TextWidthMm(item->font, item->text));
    }
}

// The print date comes from the report when it names one, else from the platform clock.
TEST_F(ReportLayout, PrintDateFromTheReport) {
    Report r;
    r.detail.height = 5;
    r.detail.Add(PageVar(SystemVarKind::PrintDate, 0, 0));
    MemoryRowSource source({"V"});
    source.AddRow({FieldValue::Int(1)});
    SetClockForTesting([] { return EncodeDate(2024, 3, 31) + 0.5; });
    EXPECT_EQ(PageTexts(r.Generate(source))[0], Texts{"31/03/2024"});
    // The fixed clock is still set here, so the other date can only have come from the report.
    r.printDate = EncodeDate(2023, 1, 9);
    EXPECT_EQ(PageTexts(r.Generate(source))[0], Texts{"09/01/2023"});
    SetClockForTesting(nullptr);
}

// A null counts as not checked, a nonzero integer as checked, and a text goes by its wording, not
// by being filled: "False" leaves the box empty.
TEST_F(ReportLayout, CheckBoxesFollowBooleans) {
    struct Case {
        FieldValue value;
        bool checked;
    };
    const Case cases[] = {
        {FieldValue::Bool(true), true}, {FieldValue::Bool(false), false}, {FieldValue::Null(), false},
        {FieldValue::Int(1), true},     {FieldValue::Text("True"), true},   {FieldValue::Text("False"), false},
    };
    for (const Case& c : cases) {
        Report r;
        r.detail.height = 5;
        Element box;
        box.kind = ElementKind::CheckBox;
        box.field = "DESATIVADO";
        box.left = 110;
        box.top = 0.5;
        r.detail.Add(box);
        MemoryRowSource source({"DESATIVADO"});
        source.AddRow({c.value});
        DisplayList list = r.Generate(source);
        ASSERT_EQ(list.pages[0].items.size(), 1u);
        const DrawItem& item = list.pages[0].items[0];
        EXPECT_EQ(item.kind, DrawItem::Kind::CheckBox);
        EXPECT_EQ(item.checked, c.checked) << DisplayText(c.value);
        EXPECT_NEAR(item.x, 122, 1e-9);
        EXPECT_NEAR(item.y, 12.5, 1e-9);
        // The element sets no width, so the engine has to give the box a size of its own, or
        // nothing would be drawn.
        EXPECT_GT(item.width, 0);
    }
}

TEST_F(ReportLayout, LinesAndBoxes) {
    struct Case {
        Element element;
        DrawItem::Kind kind;
        LineStyle style;
        double weight;
    };
    // The box starts from a rule and is then changed in kind, left edge, height and weight. The
    // detail band of 130 mm has room for its 119.9 mm.
    Element box = Rule(0.3, 185.5);
    box.kind = ElementKind::Box;
    box.left = 0.3;
    box.height = 119.9;
    box.weight = 0.75;
    // A rule made without style and weight comes out solid at 1.5. The first case checks those
    // defaults and the next two that other choices reach the draw item unchanged.
    const Case cases[] = {
        {Rule(0.265, 186.002), DrawItem::Kind::Line, LineStyle::Solid, 1.5},
        {Rule(2, 186, LineStyle::Dashed, 0.75), DrawItem::Kind::Line, LineStyle::Dashed, 0.75},
        {Rule(2, 186, LineStyle::Double, 1), DrawItem::Kind::Line, LineStyle::Double, 1},
        {box, DrawItem::Kind::Box, LineStyle::Solid, 0.75},
    };
    for (const Case& c : cases) {
        Report r;
        r.detail.height = 130;
        r.detail.Add(c.element);
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Null()});
        DisplayList list = r.Generate(source);
        ASSERT_EQ(list.pages[0].items.size(), 1u);
        const DrawItem& item = list.pages[0].items[0];
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.lineStyle, c.style);
        EXPECT_DOUBLE_EQ(item.weight, c.weight);
        EXPECT_NEAR(item.x, 12 + c.element.left, 1e-9);
        EXPECT_NEAR(item.y, 12 + c.element.top, 1e-9);
        EXPECT_DOUBLE_EQ(item.width, c.element.width);
        EXPECT_DOUBLE_EQ(item.height, c.element.height);
    }
}

// Paper, margins and the document name, also when handlers set them.
TEST_F(ReportLayout, PageSetupAndDocumentName) {
    // The value firstY is the top margin, where the page header starts, so the first row stands 5
    // mm lower. The footer's y depends only on the paper height and the bottom margin.
    struct Case {
        const char* what;
        std::function<void(Report&)> setUp;
        double width, height, firstY, footerY;
        std::string documentName;
    };
    // Turning the paper in the report's handler must take effect before the page is measured: the
    // footer moves to 210 - 15 - 5 = 190 mm. The document name is set only while the first header
    // is being generated, and still has to reach the finished list.
    const Case cases[] = {
        {"A4 portrait", [](Report&) {}, 210, 297, 12, 297 - 15 - 5, ""},
        {"A4 landscape set before printing",
         [](Report& r) { r.beforePrint = [](Report& rep) { rep.page.SetA4(true); }; }, 297, 210, 12, 210 - 15 - 5, ""},
        {"top margin from the configuration", [](Report& r) { r.page.marginTop = 25.5; }, 210, 297, 25.5, 297 - 15 - 5, ""},
        {"document name from the header's title",
         [](Report& r) {
             r.pageHeader.beforeGenerate = [](Report& rep) {
                 rep.FindElement("title").text = "Relação das contas";
                 rep.documentName = rep.FindElement("title").text;
             };
         },
         210, 297, 12, 297 - 15 - 5, "Relação das contas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.pageHeader.height = 5;
        r.pageHeader.Add(Label("", 0, 0)).name = "title";
        r.pageFooter.height = 5;
        r.pageFooter.Add(Label("foot", 0, 0));
        r.detail.height = 5;
        r.detail.Add(Label("row", 0, 0));
        // Runs after the bands are built, so a case can change any part of the finished definition
        // or attach handlers to it.
        c.setUp(r);
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Null()});
        DisplayList list = r.Generate(source);
        EXPECT_EQ(list.paperWidth, c.width);
        EXPECT_EQ(list.paperHeight, c.height);
        EXPECT_EQ(list.Landscape(), c.width > c.height);
        EXPECT_DOUBLE_EQ(FindItem(list, 0, "row")->y, c.firstY + 5);
        EXPECT_DOUBLE_EQ(FindItem(list, 0, "foot")->y, c.footerY);
        EXPECT_EQ(list.documentName, c.documentName);
    }
}

// A definition that cannot be laid out must end in an Exception whose message names the trouble.
// Most cases fail because of the definition itself; the last fails inside a handler during the
// run, and its error must reach the caller of Generate too.
TEST_F(ReportLayout, BadDefinitionsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Report&)> setUp;
        const char* message;
    };
    // Fields are checked even in a hidden band, since a handler could show it later. Group 0 does
    // not exist in a report without groups, so no sum can restart there. A left margin of 200 plus
    // 12 on the right exceeds the 210 mm of paper. Header and footer of 200 + 70 take all 270 mm
    // between the margins and leave a body of nothing.
    const Case cases[] = {
        {"unknown field", [](Report& r) { r.detail.Add(DBText("NOPE", 0, 0, 0)); }, "Field 'NOPE' not found in the report's data"},
        {"unknown group field", [](Report& r) { r.AddGroup("NOPE"); }, "Field 'NOPE' not found in the report's data"},
        {"unknown field in a hidden band",
         [](Report& r) { r.summary.visible = false; r.summary.Add(DBText("NOPE", 0, 0, 0)); }, "Field 'NOPE' not found"},
        {"sum resetting at a missing group", [](Report& r) { r.summary.Add(Calc("c", "F", 0, "")); }, "resets at a group"},
        {"margins wider than the paper", [](Report& r) { r.page.marginLeft = 200; }, "leave no room"},
        {"zero paper", [](Report& r) { r.page.paperHeight = 0; }, "leave no room"},
        {"header and footer fill the page", [](Report& r) { r.pageHeader.height = 200; r.pageFooter.height = 70; }, "no room"},
        {"unknown element", [](Report& r) { r.detail.beforePrint = [](Report& rep) { rep.FindElement("x"); }; },
         "no element named 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.detail.height = 5;
        c.setUp(r);
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Int(1)});
        try {
            r.Generate(source);
            // Reached only when Generate returned normally; without it a definition that was
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // The table holds only a telling part of most messages, so the text is searched for it
            // rather than compared whole.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The report can run again once mended.
        EXPECT_THROW(r.Value("F"), Exception);
    }
}

// An inner group's sum starts again when an outer group breaks, even where the inner printed
// text stays the same; a zero-height detail prints nothing but still counts in the sums.
TEST_F(ReportLayout, InnerSumsRestartAtOuterBreaksAndZeroHeightDetails) {
    struct Case {
        double detailHeight;
        Texts expected;
    };
    // The inner value is x in all three rows, so only the change from A to B can end its sum: 1 +
    // 2 = 3, then 4. Without the restart the second inner footer would read 7. Both cases give the
    // same sums, and the height of 0 only removes the texts 1, 2 and 4.
    const Case cases[] = {
        {0, {"x 3", "A 3", "x 4", "B 4", "7"}},
        {4, {"1", "2", "x 3", "A 3", "4", "x 4", "B 4", "7"}},
    };
    for (const Case& c : cases) {
        Report r;
        Group& outer = r.AddGroup("OUTER");
        Group& inner = r.AddGroup("INNER");
        outer.footer.height = 4;
        outer.footer.Add(DBText("OUTER", 0, 0, 10));
        outer.footer.Add(Calc("outer", "VALUE", 0, "0"));
        inner.footer.height = 4;
        inner.footer.Add(DBText("INNER", 0, 0, 10));
        // Group 1 is the inner one, as groups are numbered in the order they were added, from the
        // outside in.
        inner.footer.Add(Calc("inner", "VALUE", 1, "0"));
        r.detail.height = c.detailHeight;
        r.detail.Add(DBText("VALUE", 0, 0, 10));
        r.summary.height = 4;
        r.summary.Add(Calc("total", "VALUE", -1, "0"));
        MemoryRowSource source({"OUTER", "INNER", "VALUE"});
        source.AddRow({FieldValue::Text("A"), FieldValue::Text("x"), FieldValue::Int(1)});
        source.AddRow({FieldValue::Text("A"), FieldValue::Text("x"), FieldValue::Int(2)});
        source.AddRow({FieldValue::Text("B"), FieldValue::Text("x"), FieldValue::Int(4)});
        Texts texts = AllTexts(r.Generate(source));
        Texts joined;
        for (size_t i = 0; i < texts.size(); ++i) {
            // Only footer labels are joined with the sum after them; detail values and the total
            // stand alone.
            const bool label = texts[i] == "A" || texts[i] == "B" || texts[i] == "x";
            if (label && i + 1 < texts.size()) {
                joined.push_back(texts[i] + " " + texts[i + 1]);
                ++i;
            } else {
                joined.push_back(texts[i]);
            }
        }
        EXPECT_EQ(joined, c.expected);
    }
}

// Two reports over one row source (two layouts of one form): each walks all the rows.
TEST_F(ReportLayout, TwoReportsShareOneRowSource) {
    MemoryRowSource source({"NAME"});
    source.AddRow({FieldValue::Text("a")});
    source.AddRow({FieldValue::Text("b")});
    Report first, second;
    first.detail.height = 5;
    first.detail.Add(DBText("NAME", 0, 0, 0));
    second.detail.height = 8;
    second.detail.Add(DBText("NAME", 10, 0, 0));
    second.page.marginTop = 30;
    // The first run leaves the source at its end, so the second Generate must start again from the
    // first row to print anything.
    EXPECT_EQ(AllTexts(first.Generate(source)), (Texts{"a", "b"}));
    DisplayList list = second.Generate(source);
    EXPECT_EQ(AllTexts(list), (Texts{"a", "b"}));
    // The second report's own settings apply: its margin of 30 plus one row of 8 mm puts b at 38.
    EXPECT_DOUBLE_EQ(FindItem(list, 0, "b")->y, 38);
}

// Page header and footer handlers run once per page; they see the page number and the row of the
// first band on their page.
TEST_F(ReportLayout, PageBandsSeeTheirPageAndRow) {
    Report r;
    r.pageHeader.height = 5;
    r.pageHeader.Add(Label("", 0, 0, 60)).name = "head";
    // The header of page 2 already shows c, the row that did not fit on page 1, and not b, the
    // last one printed there.
    r.pageHeader.beforeGenerate = [](Report& rep) {
        rep.FindElement("head").text = "head " + std::to_string(rep.PageNumber()) + " " + rep.Value("NAME").text;
    };
    r.pageFooter.height = 5;
    r.pageFooter.Add(Label("", 0, 0, 60)).name = "foot";
    // Counted outside the report to show that the handler ran once for each of the three pages,
    // and not again for any measuring.
    int footers = 0;
    r.pageFooter.beforePrint = [&footers](Report& rep) {
        ++footers;
        rep.FindElement("foot").text = "foot " + std::to_string(rep.PageNumber());
    };
    r.detail.height = 100;  // two rows a page
    r.detail.Add(DBText("NAME", 0, 0, 0));
    MemoryRowSource source({"NAME"});
    for (const char* name : {"a", "b", "c", "d", "e"}) source.AddRow({FieldValue::Text(name)});
    EXPECT_EQ(PageTexts(r.Generate(source)),
              (std::vector<Texts>{{"head 1 a", "a", "b", "foot 1"}, {"head 2 c", "c", "d", "foot 2"}, {"head 3 e", "e", "foot 3"}}));
    EXPECT_EQ(footers, 3);
    EXPECT_EQ(r.PageNumber(), 0);  // outside a layout
}

// Handlers may change the report while it runs; what would leave the layout without its footing
// is refused with an error, and adding elements beside a sum keeps the sum.
TEST_F(ReportLayout, HandlersChangingTheReport) {
    {
        Report r;
        r.detail.height = 5;
        r.summary.height = 5;
        r.summary.Add(Calc("total", "F", -1, "0"));
        // Each row adds 50 labels to the band that holds the sum, so its element list has to move
        // to larger storage while the sum is running. The engine therefore must not hold on to an
        // element's old address; the sum of 2 + 3 still has to arrive in the element.
        r.detail.beforePrint = [](Report& rep) {
            for (int i = 0; i < 50; ++i) rep.summary.Add(Label("", 0, 0));  // moves the sum in memory
        };
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Int(2)});
        source.AddRow({FieldValue::Int(3)});
        EXPECT_EQ(r.Generate(source).pages[0].items[0].text, "5");
    }
    {
        Report r;
        r.AddGroup("F");
        r.detail.height = 5;
        // This removes the group while it is still open, so its footer and break text are gone
        // when the next row arrives.
        r.detail.beforePrint = [](Report& rep) { rep.groups.clear(); };
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Int(2)});
        source.AddRow({FieldValue::Int(3)});
        EXPECT_THROW(r.Generate(source), Exception);
    }
    {
        Report r;
        r.detail.height = 5;
        // Starts a second layout of the same report inside the first one. The two would share the
        // report's running state, so the inner call is refused and the error passes through the
        // handler to the outer caller.
        r.detail.beforePrint = [](Report& rep) {
            MemoryRowSource inner({"F"});
            rep.Generate(inner);
        };
        MemoryRowSource source({"F"});
        source.AddRow({FieldValue::Int(2)});
        EXPECT_THROW(r.Generate(source), Exception);
    }
}

// Texts far longer than any line: a memo of one huge word is cut into lines that fit, a field
// into one line, in time that does not grow with the square of the length; bad UTF-8 bytes print
// as replacement characters.
TEST_F(ReportLayout, HugeAndMalformedTexts) {
    const std::string huge(200000, 'x');
    Report r;
    r.detail.height = 5;
    r.detail.stretch = true;
    Element memo = Label("", 0, 0, 21.2);  // ten characters of Courier New 10
    memo.kind = ElementKind::Memo;
    memo.field = "TEXT";
    r.detail.Add(memo);
    // The field stands beside the memo and prints the same text, but on a single line cut to ten
    // characters.
    Element field = DBText("TEXT", 50, 0, 21.2);
    field.top = 0;
    r.detail.Add(field);
    MemoryRowSource source({"TEXT"});
    source.AddRow({FieldValue::Text(huge)});
    // The bytes ff and fe never occur in UTF-8, and c3 announces a second byte that does not
    // follow. The blank after each escape also ends it, so that a following letter such as c is
    // not read as another hex digit.
    source.AddRow({FieldValue::Text("ab\xff\xfe cd \xc3")});
    r.pageLimit = 1;
    DisplayList list = r.Generate(source);
    ASSERT_EQ(list.pages.size(), 1u);
    // The band is 20,000 lines tall: it takes the page, and the next row finds none left.
    size_t memoLines = 0, fields = 0;
    for (const DrawItem& item : list.pages[0].items) {
        EXPECT_EQ(item.text, std::string(10, 'x'));
        // The memo's lines start at 12 mm and the field at 62, so the x alone tells them apart.
        if (item.x < 50) ++memoLines;
        else ++fields;
    }
    // 200,000 characters at ten to a line.
    EXPECT_EQ(memoLines, 20000u);
    EXPECT_EQ(fields, 1u);
    // The width of the whole must agree with the sum of its characters to within 1 mm, so rounding
    // must not pile up over a long text.
    EXPECT_NEAR(TextWidthMm(FontStyle{}, huge), 200000 * TextWidthMm(FontStyle{}, "x"), 1);
    // Bad UTF-8 bytes print as replacement characters, also where the memo wraps.
    MemoryRowSource bad({"TEXT"});
    bad.AddRow({FieldValue::Text("ab\xff\xfe cd \xc3 efghijklmnopq")});
    // Takes the field away again, so the list of texts that follows holds memo lines only.
    r.detail.elements.pop_back();
    EXPECT_EQ(AllTexts(r.Generate(bad)), (Texts{"ab\uFFFD\uFFFD cd \uFFFD", "efghijklmn", "opq"}));
}

// The text dump: pages in order, items by their top and then their left edge, every attribute.
TEST_F(ReportLayout, DumpListsEveryItemInReadingOrder) {
    // The amount is added first and the name second, yet the name has to come first in the dump
    // because it stands further left. This shows that items are sorted by position and not by the
    // order in which they were added.
    Report r;
    r.documentName = "Doc";
    r.detail.height = 10;
    Element value = DBText("V", 150, 1, 36, "##,###,##0.00");
    value.align = Align::Right;
    value.height = 4;
    r.detail.Add(value);
    Element name = DBText("N", 0, 1, 100);
    name.height = 4;
    name.font = FontStyle{"Arial", 10, true, true};
    r.detail.Add(name);
    // Set at 9 mm in a band of 10 mm, the line prints at 12 + 9 = 21 mm and, one row later, at 31.
    r.detail.Add(Rule(9, 186, LineStyle::Dashed, 0.75));
    Element box;
    box.kind = ElementKind::CheckBox;
    box.field = "B";
    box.left = 110;
    box.top = 1;
    // Only the width is set; the dump shows the check box as 3.00x3.00, so the height follows it.
    box.width = 3;
    r.detail.Add(box);
    MemoryRowSource source({"N", "V", "B"});
    source.AddRow({FieldValue::Text("Ana"), FieldValue::Float(1234.5), FieldValue::Bool(true)});
    source.AddRow({FieldValue::Text("Bia"), FieldValue::Float(0), FieldValue::Bool(false)});
    // A dump line starts with the top edge, then the left edge, then width and height. The first
    // row's name at 13.00 12.00 is the 12 mm margin plus its top of 1, with its left edge on the
    // margin.
    EXPECT_EQ(r.Generate(source).Dump(),
              "page 1\n"
              "13.00 12.00 100.00x4.00 text L Arial 10.00 bold underline \"Ana\"\n"
              "13.00 122.00 3.00x3.00 checkbox on\n"
              "13.00 162.00 36.00x4.00 text R Courier New 10.00 \"1.234,50\"\n"
              "21.00 12.00 186.00x0.00 line dashed 0.75\n"
              "23.00 12.00 100.00x4.00 text L Arial 10.00 bold underline \"Bia\"\n"
              "23.00 122.00 3.00x3.00 checkbox off\n"
              "23.00 162.00 36.00x4.00 text R Courier New 10.00 \"0,00\"\n"
              "31.00 12.00 186.00x0.00 line dashed 0.75\n");
}

// The fixture prepares the application on the thread that runs the test, so that thread may lay
// out reports and the worker may not.
TEST_F(ReportLayout, LaidOutOnlyOnTheGuiThread) {
    Report r;
    r.detail.height = 5;
    MemoryRowSource source({"F"});
    source.AddRow({FieldValue::Int(1)});
    std::string error;
    // The exception has to be caught within the worker, because one that leaves a thread's
    // function ends the whole program. Its message is passed out through error instead.
    std::thread worker([&] {
        try {
            r.Generate(source);
        } catch (const Exception& e) {
            error = e.what();
        }
    });
    // Joining first makes it sound to read error here and to use the report again on this thread.
    worker.join();
    EXPECT_EQ(error, "Reports are laid out on the GUI thread");
    // The refused attempt must leave no trace: the same report and source still give their one
    // page.
    EXPECT_EQ(r.Generate(source).pages.size(), 1u);
}

TEST_F(ReportLayout, FieldNamesIgnoreCase) {
    Report r;
    r.detail.height = 5;
    // The element names the field in lower case and the source in upper case, and the lookup has
    // to bring the two together.
    r.detail.Add(DBText("t06_valor", 0, 0, 0, "#,##0.00"));
    MemoryRowSource source({"T06_VALOR"});
    source.AddRow({FieldValue::Float(1234.5)});
    EXPECT_EQ(AllTexts(r.Generate(source)), Texts{"1.234,50"});
}

}  // namespace
}  // namespace platform::report
