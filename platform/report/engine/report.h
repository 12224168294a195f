#pragma once
// A banded report: page set-up, bands with their elements, nested groups and handlers, laid out
// over a row source into a display list. Everything is in millimetres.
//
// Layout runs in two passes. Pass 1 walks the rows once, runs the handlers, keeps the sums and
// places the bands on pages; pass 2 writes the page count into the "page n of N" texts. Handlers
// therefore run exactly once per printed band.
//
// Which row is current while a handler runs: a group header's handlers see the first row of the
// group, a group footer's the last row of its group, a detail band's its own row, the summary's
// the last row. Page header and footer handlers see the row being laid out when the page began.
// Handlers read it with Report::Value.
//
// A report is generated on the GUI thread: measuring texts needs the running QGuiApplication.
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/data/row_source.h"
#include "platform/report/engine/display_list.h"
#include "platform/report/engine/style.h"

namespace platform::report {

class Report;
struct Chart;  // platform/report/chart/chart.h
using Handler = std::function<void(Report&)>;

enum class ElementKind {
    Label,      // text
    DBText,     // field printed with displayFormat
    Calc,       // sum or count over rows, printed with displayFormat
    Memo,       // text or field wrapped over as many lines as it needs; grows its band
    Line,       // a rule: horizontal when width >= height, else vertical
    Box,        // a frame
    CheckBox,   // a ticked or empty box bound to a Boolean field
    SystemVar,  // print date or page numbers
    Chart,      // a bar chart filling the element's rectangle
};

enum class CalcKind { Sum, Count };
enum class SystemVarKind { PrintDate, PageNumber, PageCount, PageNofN };

struct Element {
    ElementKind kind = ElementKind::Label;
    std::string name;
    // Position and size inside the band. A text element of width 0 is as wide as its text; a set
    // width that reaches past the right margin ends at it. Free text wider than its box is cut at
    // its end; a figure (an amount, count, date or page number) and any right-aligned or centred
    // text is never cut: its box grows away from its alignment into the free space beside it (a
    // neighbour's text reaching into the box pushes it back), and where the room is too small its
    // font shrinks just enough.
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    std::string text;           // Label and Memo text; SystemVar PageNofN pattern ("%n", "%N")
    std::string field;          // DBText, Memo (instead of text), Calc, CheckBox
    std::string displayFormat;  // DBText and Calc: number mask or date pattern; PrintDate pattern
    bool blankWhenZero = false;
    FontStyle font;
    Align align = Align::Left;
    // Calc: a sum of the field, or a count of the rows (of those where the field is not null when
    // a field is named), taken over every row, also rows whose detail band is hidden or of height
    // 0. resetGroup is the index of the group at whose every new group the value starts again from
    // zero (an outer group's break restarts it too); -1 never resets it (a running value over the
    // whole report).
    CalcKind calc = CalcKind::Sum;
    int resetGroup = -1;
    // Line and Box
    LineStyle lineStyle = LineStyle::Solid;
    double weight = 0.75;  // points
    SystemVarKind var = SystemVarKind::PrintDate;
    // Chart: the chart drawn, as it stands when its band is laid out (its data may be filled
    // before Generate or by the band's handlers). Copies of the element share it.
    std::shared_ptr<Chart> chart;

    // Calc: the value so far (kept by the layout; handlers may read it).
    double value = 0;
    // Calc: the running sum and the low-order part its additions rounded away, so that a total of
    // many amounts is the sum of the amounts, not of their roundings (kept by the layout).
    double sum = 0, carry = 0;

    // Calc: starts the value again from zero.
    void ResetCalc() { value = sum = carry = 0; }
    // Calc: adds x to the value (a compensated sum).
    void AddToCalc(double x) {
        const double t = sum + x;
        carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
        value = sum + carry;
    }
};

struct Band {
    double height = 0;
    bool visible = true;
    // A stretching band's height follows its visible elements: it grows with stretched memos and
    // shrinks when elements at its bottom are hidden, keeping its space below the lowest element.
    bool stretch = false;
    std::vector<Element> elements;
    // Run before the band is laid out: beforePrint first, then beforeGenerate when the band is
    // still visible. Both may change the band's height and visibility and its elements.
    Handler beforePrint;
    Handler beforeGenerate;

    Element& Add(Element e) { elements.push_back(std::move(e)); return elements.back(); }
};

struct Group {
    // The group breaks when the printed text of this field changes (the field need not be shown).
    std::string breakField;
    std::string breakFormat;  // display format of that printed text
    Band header, footer;
    // Keep the whole group on one page when it fits on one.
    bool keepTogether = false;
    // Never leave the header alone at the foot of a page: it moves on with the band after it.
    bool keepHeaderWithNext = false;
};

struct PageSetup {
    double paperWidth = 210, paperHeight = 297;  // A4 portrait; swap for landscape
    double marginTop = 12, marginLeft = 12, marginRight = 12, marginBottom = 15;

    void SetA4(bool landscape) {
        paperWidth = landscape ? 297 : 210;
        paperHeight = landscape ? 210 : 297;
    }
};

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    PageSetup page;
    std::string documentName;  // the title of the PDF, the print job and the preview
    int pageLimit = 0;         // 0: no limit; otherwise bands past the last allowed page are dropped
    Band title, pageHeader, detail, summary, pageFooter;
    std::deque<Group> groups;  // outermost first; AddGroup keeps earlier references valid
    Handler beforePrint;        // run once before anything is laid out (paper size, margins)
    // The day PrintDate elements print (a TDateTime); 0 takes today from the platform clock.
    double printDate = 0;

    Group& AddGroup(std::string breakField);

    // The element of this name in any band; raises platform::Exception when there is none.
    Element& FindElement(std::string_view name);

    // While laying out: the current row's value of a field (raises for an unknown field), the page
    // being laid out (1-based).
    const FieldValue& Value(std::string_view field) const;
    int PageNumber() const;

    // Lays the report out over the rows. Raises platform::Exception for a field that the source
    // lacks, for a page set-up without room for bands, and when no GUI application runs.
    DisplayList Generate(RowSource& rows);

private:
    friend class Layout;
    class Layout* layout_ = nullptr;
};

}  // namespace platform::report
