/*
 * Lays out a report in two stages and returns its pages as a display list. Run walks the rows once
 * and turns each band that prints into an instance, whose items are placed relative to the band
 * itself. Paginate then stacks the instances on pages and makes the page header and footer afresh
 * for each page, and at the end Run writes the page count into the texts that wait for it. Field
 * lookups read row_, so it must hold the right row before a band is made. Report::Generate
 * registers the running layout with the report, which lets handlers read values and the page
 * number meanwhile.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include <QGuiApplication>
#include <QString>
#include <QThread>

#include "platform/report/chart/chart.h"
#include "platform/report/engine/fonts.h"
#include "platform/report/engine/report.h"
#include "platform/report/format/display_format.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"

namespace platform::report {

namespace {

// Slack in mm for sums of heights, so that rounding does not send a band that just fits to the
// next page.
constexpr double kEpsilon = 1e-6;
using Row = std::shared_ptr<const std::vector<FieldValue>>;

// Folds ASCII letters only, as the row source's own name match does; the bytes of other UTF-8
// characters stay as they are.
std::string UpperName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, since an empty text is found at every position.
std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Greedy word wrap of a text into lines no wider than width mm; a word wider than a line is cut.
std::vector<std::string> WrapText(const FontStyle& font, const std::string& input, double width) {
    // Byte counts below follow UTF-8 characters: bad bytes become replacement characters first.
    const std::string text = QString::fromUtf8(input.c_str(), static_cast<qsizetype>(input.size())).toStdString();
    std::vector<std::string> lines;
    size_t start = 0;
    // The test with <= lets an empty text, or the empty rest after a final line break, through as
    // one empty paragraph; the loop ends at the break below.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        // Lines may end in CR LF; a CR left in place would be measured and printed with the text.
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::string line;
        size_t pos = 0;
        bool any = false;
        while (pos < paragraph.size()) {
            size_t next = paragraph.find(' ', pos);
            if (next == std::string::npos) next = paragraph.size();
            std::string word = paragraph.substr(pos, next - pos);
            // Two blanks in a row give an empty word, which joins the line as the second blank.
            // Blanks at the start of a line vanish, because an empty line takes the next word
            // without a separator.
            pos = next + 1;
            std::string candidate = line.empty() ? word : line + " " + word;
            // A width of zero or less means no limit: only line breaks in the text end a line.
            if (width <= 0 || TextWidthMm(font, candidate) <= width + 0.01) {
                line = std::move(candidate);
                continue;
            }
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            // A word wider than the line is cut into pieces that fit (at least one character each).
            size_t from = 0;
            while (from < word.size()) {
                // At most 1024 bytes are copied per piece, so that a huge word is not copied whole
                // each time; the loop below moves the cut back to the start of a character.
                size_t take = std::min<size_t>(1024, word.size() - from);
                while (from + take < word.size() && (static_cast<unsigned char>(word[from + take]) & 0xC0) == 0x80) --take;
                std::string part = FitText(font, word.substr(from, take), width);
                if (part.empty()) {
                    size_t n = 1;  // one whole UTF-8 character
                    while (from + n < word.size() && (static_cast<unsigned char>(word[from + n]) & 0xC0) == 0x80) ++n;
                    part = word.substr(from, n);
                }
                // The last piece is not stored yet: it becomes the open line, so that the next
                // word can follow it.
                if (from + part.size() >= word.size()) {
                    line = std::move(part);
                    break;
                }
                // part holds at least one character, so the loop moves on every time. Its size is
                // read before the move empties it.
                from += part.size();
                lines.push_back(std::move(part));
            }
            any = true;
        }
        // An empty paragraph prints as a blank line. any prevents an extra blank line when the
        // text is already stored and only a blank that no longer fitted came after it.
        if (!line.empty() || !any) lines.push_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The height an element takes as designed: a text without a set height takes one line of its font,
// a check box without one is as tall as it is wide.
double DesignedHeight(const Element& e) {
    if (e.height > 0) return e.height;
    switch (e.kind) {
        case ElementKind::Label:
        case ElementKind::DBText:
        case ElementKind::Calc:
        case ElementKind::SystemVar:
        case ElementKind::Memo:
            return LineHeightMm(e.font);
        case ElementKind::CheckBox:
            // Must agree with the default size that Make gives a check box, or the room below the
            // lowest element comes out wrong.
            return e.width > 0 ? e.width : 3.5;
        default:
            return 0;
    }
}

// Whether an element's text is a figure that must print whole: amounts, counts, dates and page
// numbers, and every right-aligned or centred text. Only free left-aligned text may be cut.
bool KeepsWhole(const Element& e, const FieldValue* value) {
    if (e.align != Align::Left) return true;
    switch (e.kind) {
        case ElementKind::Calc:
        case ElementKind::SystemVar:
            return true;
        case ElementKind::DBText:
            // What remains are integers, floats, dates and date-times: a number with digits cut
            // off would read as another number.
            return value && value->kind != FieldValue::Kind::Text && value->kind != FieldValue::Kind::Boolean &&
                   !value->IsNull();
        default:
            return false;
    }
}

// The horizontal extent a text item covers on the paper (its drawn text, not its box).
std::pair<double, double> InkSpan(const DrawItem& item) {
    // A text wider than its box counts as filling the box, no more.
    const double ink = std::min(item.width, TextWidthMm(item.font, item.text));
    switch (item.align) {
        case Align::Left: return {item.x, item.x + ink};
        case Align::Right: return {item.x + item.width - ink, item.x + item.width};
        case Align::Center: break;
    }
    const double middle = item.x + item.width / 2;
    return {middle - ink / 2, middle + ink / 2};
}

bool SharesLine(const DrawItem& a, const DrawItem& b) {
    constexpr double kOverlap = 0.3;  // texts of adjacent lines may touch
    // With heights of 4 mm, tops at 10 and 13.5 share a line, while tops at 10 and 13.8 do not.
    return a.y < b.y + b.height - kOverlap && b.y < a.y + a.height - kOverlap;
}

// Gives a whole figure the room it needs without running into its neighbours: a text wider than
// its box grows away from its anchor (to the left for right-aligned text) into the free space
// beside it, up to about a blank's width from the neighbouring texts and up to the margins (0 to
// right); a neighbour that reaches into the box pushes the text back. Where the room left is too
// small, the font shrinks just enough to fit.
void MakeRoom(DrawItem& item, const std::vector<DrawItem>& others, size_t self, double right) {
    // Measured in the font as designed; the font shrinks only at the end, when moving and widening
    // the box were not enough.
    const double needed = TextWidthMm(item.font, item.text);
    // A figure that grows keeps most of a blank from its neighbours: closer, two figures read as
    // one number ("1.200,0012.346.093,90"). One that fits its box keeps the design's spacing.
    const double kGap = needed > item.width + 0.01 ? std::max(0.5, 0.9 * TextWidthMm(item.font, " ")) : 0.5;
    const double middle = item.x + item.width / 2;
    // Where the text would print if nothing were in the way.
    const double wishFrom = item.align == Align::Left    ? item.x
                            : item.align == Align::Right ? item.x + item.width - needed
                                                         : middle - needed / 2;
    const double wishTo = wishFrom + needed;
    // The free span around the text, narrowed by each neighbour below. It is measured from the
    // left margin, so 0 is the margin itself.
    double low = 0, high = right;
    bool blocked = wishFrom < 0 || wishTo > right;
    for (size_t i = 0; i < others.size(); ++i) {
        const DrawItem& o = others[i];
        // item is itself an element of others, so it must be skipped or it would block its own
        // growth.
        if (i == self || !SharesLine(item, o)) continue;
        if (o.kind != DrawItem::Kind::Text && o.kind != DrawItem::Kind::CheckBox) continue;
        if (o.kind == DrawItem::Kind::Text && o.text.empty()) continue;
        // A text's ink lies within its box (a figure's box grows with it): boxes a gap apart, inks
        // a gap apart; a box that ends where the text would start still keeps the gap.
        if (o.x >= wishTo + kGap || o.x + o.width <= wishFrom - kGap) continue;
        const auto [from, to] = o.kind == DrawItem::Kind::Text ? InkSpan(o) : std::pair{o.x, o.x + o.width};
        // The side a neighbour limits depends on where its ink lies from the middle of the box.
        // Ink that spans the middle limits neither side but still marks the text as blocked.
        if (to <= middle) low = std::max(low, to + kGap);
        else if (from >= middle) high = std::min(high, from - kGap);
        blocked |= from < wishTo + kGap && to > wishFrom - kGap;
    }
    // A text that fits its box with nothing in its way keeps the box exactly as designed.
    if (!blocked && needed <= item.width + 0.01) return;
    // A neighbour over the text's anchor leaves no sensible room: the designed box stays the text's.
    if (high - low < std::min(needed, item.width) / 2) {
        // The limits are widened to the designed box, accepting an overlap. For a text of 20 mm in
        // a box of 12 mm this happens when less than 6 mm are free.
        low = std::min(low, item.x);
        high = std::max(high, item.x + item.width);
    }
    double from = std::max(low, wishFrom), to = std::min(high, wishTo);
    // Example: a right-aligned text of 26 mm in a box from 50 to 70 would start at 44. With a
    // neighbour ending at 45 and a gap of 1, low is 46, so the box becomes 46 to 70 and a 10 point
    // font shrinks to about 9.2.
    if (to - from < needed) {
        switch (item.align) {
            case Align::Right: to = std::min(high, item.x + item.width); from = std::max(low, to - needed); break;
            case Align::Left: from = std::max(low, item.x); to = std::min(high, from + needed); break;
            case Align::Center: {
                // The nearer limit sets both halves, so that the text stays centred on the middle
                // of its designed box.
                const double half = std::min({needed / 2, middle - low, high - middle});
                from = middle - half;
                to = middle + half;
                break;
            }
        }
    }
    item.x = from;
    item.width = to - from;
    if (needed <= item.width + 0.01) return;
    FontStyle font = item.font;
    // Width grows nearly in step with the font size, so this lands close; the steps of 0.05 points
    // below remove what is left over and stop at about 1 point.
    font.pointSize = item.font.pointSize * item.width / needed;
    while (font.pointSize > 1 && TextWidthMm(font, item.text) > item.width + 0.01) font.pointSize -= 0.05;
    item.font = font;
}

}  // namespace

// One printed band: its items relative to the band's top left, and what pagination must know.
struct Instance {
    double height = 0;
    std::vector<DrawItem> items;
    // Items whose text holds page numbers: index, pattern, whether its width follows the text.
    struct PageText {
        // An index into items, which Put turns into an index on the page.
        size_t item;
        // Here %n stands for the page number and %N for the page count; the two differ only in
        // case.
        std::string pattern;
        bool autoWidth;
    };
    std::vector<PageText> pageTexts;
    // Positions in instances_, which Paginate reads to measure the whole group before it places
    // the first instance.
    std::vector<size_t> keepEnds;  // last instances of keep-together groups starting here
    bool keepWithNext = false;
    // The row the band was made with. When this instance opens a page, the page header and footer
    // read their fields from it.
    Row row;
};

// Serves a single run: Run moves the finished list out and leaves calcs_ and pending_ filled. The
// report and the rows are held by reference and must outlive it.
class Layout {
public:
    Layout(Report& report, RowSource& rows) : report_(report), rows_(rows) {}

    DisplayList Run();
    const FieldValue& Value(std::string_view field);
    int page() const { return pageNumber_; }

private:
    int FieldIndex(std::string_view field);
    void CheckDefinition();
    bool Make(Band& band, Instance& out);
    void Emit(Band& band, bool keepWithNext = false);
    void Paginate();
    bool NewPage(const Row& row);
    void Put(const Instance& in, double top);

    Report& report_;
    RowSource& rows_;
    // Column indexes by upper-case name. They are kept for the whole run, so the source must not
    // reorder its fields meanwhile.
    std::map<std::string, int> fields_;
    // The row that fields are read from; empty when there is none, and then fields read as null.
    Row row_;
    std::vector<Instance> instances_;
    // Calculations by band and position, so that handlers adding elements to a band leave no
    // dangling pointer behind.
    struct CalcRef {
        Band* band;
        size_t index;
    };
    std::vector<CalcRef> calcs_;
    // Checks position and kind again on each use, because a handler may have removed or replaced
    // the element since it was collected.
    template <class Fn>
    void ForEachCalc(Fn fn) {
        for (const CalcRef& ref : calcs_)
            if (ref.index < ref.band->elements.size() && ref.band->elements[ref.index].kind == ElementKind::Calc)
                fn(ref.band->elements[ref.index]);
    }
    int pageNumber_ = 0;

    // Pagination state.
    DisplayList list_;
    // All in mm from the paper's top: where the next band goes, where the body starts below the
    // page header, and where it ends above the page footer.
    double y_ = 0, bodyTop_ = 0, bottom_ = 0;
    // A page text that still lacks the page count. It is found by indexes, since pointers would
    // not survive the growth of the page and item vectors.
    struct Pending {
        size_t page, item;
        std::string pattern;
        bool autoWidth;
    };
    std::vector<Pending> pending_;
};

int Layout::FieldIndex(std::string_view field) {
    const std::string key = UpperName(field);
    auto it = fields_.find(key);
    if (it != fields_.end()) return it->second;
    const int index = rows_.FieldIndex(field);
    if (index < 0) throw Exception("Field '" + std::string(field) + "' not found in the report's data");
    fields_.emplace(key, index);
    return index;
}

// The reference points into row_ and holds only as long as that row is kept. An unknown field
// raises even when there is no row, because the name is looked up first.
const FieldValue& Layout::Value(std::string_view field) {
    static const FieldValue null;
    const int index = FieldIndex(field);
    if (!row_ || index >= static_cast<int>(row_->size())) return null;
    return (*row_)[index];
}

// Besides checking, this fills calcs_, which the resets and totals in Run depend on. A wrong field
// name is thus reported before any band is made.
void Layout::CheckDefinition() {
    const PageSetup& p = report_.page;
    // Written as a negated list of conditions so that a NaN, for which each comparison is false,
    // is refused as well.
    if (!(p.paperWidth > 0 && p.paperHeight > 0 && p.marginTop >= 0 && p.marginLeft >= 0 &&
          p.marginRight >= 0 && p.marginBottom >= 0 && p.marginLeft + p.marginRight < p.paperWidth &&
          p.marginTop + p.marginBottom < p.paperHeight && p.paperWidth <= 10000 && p.paperHeight <= 10000))
        throw Exception("The report's paper size and margins leave no room to print");
    std::vector<Band*> bands{&report_.title, &report_.pageHeader, &report_.detail, &report_.summary,
                             &report_.pageFooter};
    for (Group& g : report_.groups) {
        FieldIndex(g.breakField);
        bands.push_back(&g.header);
        bands.push_back(&g.footer);
    }
    for (Band* band : bands) {
        for (size_t index = 0; index < band->elements.size(); ++index) {
            Element& e = band->elements[index];
            const bool usesField = e.kind == ElementKind::DBText || e.kind == ElementKind::CheckBox ||
                                   ((e.kind == ElementKind::Memo || e.kind == ElementKind::Calc) && !e.field.empty());
            if (usesField) FieldIndex(e.field);
            if (e.kind == ElementKind::Chart && !e.chart)
                throw Exception("Chart element '" + e.name + "' has no chart");
            if (e.kind == ElementKind::Calc) {
                // A resetGroup of -1 matches no group in Run, so that calculation runs on over the
                // whole report.
                if (e.resetGroup < -1 || e.resetGroup >= static_cast<int>(report_.groups.size()))
                    throw Exception("Calculation '" + e.name + "' resets at a group the report does not have");
                if (e.calc == CalcKind::Sum && e.field.empty())
                    throw Exception("Sum '" + e.name + "' names no field");
                calcs_.push_back({band, index});
            }
        }
    }
}

// Builds the band for the current row_ and returns false when it prints nothing. beforePrint is
// called for hidden bands too and may show them; beforeGenerate is called only for visible ones
// and may still hide them.
bool Layout::Make(Band& band, Instance& out) {
    if (band.beforePrint) band.beforePrint(report_);
    if (!band.visible) return false;
    if (band.beforeGenerate) band.beforeGenerate(report_);
    if (!band.visible) return false;
    if (!band.stretch && band.height <= 0) return false;  // a zero-height band prints nothing

    out.items.clear();
    out.pageTexts.clear();
    // Element positions count from the left margin, so this is the printable width; Put adds the
    // margin later.
    const double right = report_.page.paperWidth - report_.page.marginLeft - report_.page.marginRight;
    out.row = row_;
    const double designed = std::max(0.0, band.height);

    // Visible elements in the order of their tops; stretched memos push down what lies below them.
    std::vector<Element*> shown;
    // Hidden elements count here too: hiding the lowest element gives up its room instead of
    // leaving a gap.
    double lowestDesigned = 0;  // only a stretching band needs it
    for (Element& e : band.elements) {
        if (band.stretch) lowestDesigned = std::max(lowestDesigned, e.top + DesignedHeight(e));
        if (e.visible) shown.push_back(&e);
    }
    // A memo must be measured before the elements below it are placed, hence the order by top.
    // Elements with the same top keep their order in the band.
    std::stable_sort(shown.begin(), shown.end(), [](const Element* a, const Element* b) { return a->top < b->top; });
    struct Grown {
        double bottom, push;  // designed bottom; how far everything below it moves
    };
    std::vector<Grown> grown;
    std::vector<size_t> whole;  // items holding figures wider than their boxes
    double lowest = 0;
    for (Element* e : shown) {
        double shift = 0;
        // The largest push applies, not the sum, because a push already includes the shift of its
        // own memo. If one memo ends at 5 and grows by 4, and a second from 6 to 10 grows by 3,
        // their pushes are 4 and 7, and an element designed at 11 moves by 7. An element beside a
        // memo does not move.
        for (const Grown& g : grown)
            if (g.bottom <= e->top + kEpsilon) shift = std::max(shift, g.push);
        const double top = e->top + shift;
        const double height = std::max(0.0, e->height);
        double bottom = top + height;
        DrawItem item;
        item.element = e->name;
        item.x = e->left;
        item.y = top;
        item.width = std::max(0.0, e->width);
        item.height = height;
        item.font = e->font;
        item.align = e->align;
        item.lineStyle = e->lineStyle;
        item.weight = e->weight;
        // Adds a one-line text in one of three ways. Without a set width the box takes the width
        // of the text; a figure goes in uncut and its index is noted for MakeRoom; other text is
        // cut to the box.
        auto addText = [&](std::string text, const FieldValue* value = nullptr) {
            item.kind = DrawItem::Kind::Text;
            if (item.height <= 0) item.height = LineHeightMm(e->font);
            // A box that reaches past the right margin ends at it.
            if (e->width > 0 && e->left < right) item.width = std::min(e->width, right - e->left);
            if (e->width <= 0) item.width = TextWidthMm(e->font, text);
            else if (KeepsWhole(*e, value)) whole.push_back(out.items.size());
            else text = FitText(e->font, text, item.width);
            item.text = std::move(text);
            bottom = std::max(bottom, top + item.height);
            out.items.push_back(item);
        };
        switch (e->kind) {
            case ElementKind::Label: addText(e->text); break;
            case ElementKind::DBText: {
                const FieldValue& value = Value(e->field);
                addText(DisplayText(value, e->displayFormat, e->blankWhenZero), &value);
                break;
            }
            case ElementKind::Calc:
                addText(e->blankWhenZero && e->value == 0 ? std::string()
                                                          : FormatFloatMask(e->displayFormat, e->value));
                break;
            case ElementKind::SystemVar:
                if (e->var == SystemVarKind::PrintDate) {
                    // A printDate of zero or less means today's date.
                    const double day = report_.printDate > 0 ? report_.printDate : platform::Date();
                    addText(DisplayText(FieldValue::Date(day),
                                        e->displayFormat.empty() ? "dd/mm/yyyy" : e->displayFormat));
                } else {
                    // The page number is not known yet, so the pattern itself is stored and
                    // measured in its place.
                    std::string pattern = e->var == SystemVarKind::PageNumber  ? "%n"
                                          : e->var == SystemVarKind::PageCount ? "%N"
                                          : e->text.empty()                    ? "Página %n de %N"
                                                                               : e->text;
                    addText(pattern);
                    // Must follow addText, as it refers to the item just added.
                    out.pageTexts.push_back({out.items.size() - 1, pattern, e->width <= 0});
                }
                break;
            case ElementKind::Memo: {
                const std::string text = e->field.empty() ? e->text : DisplayText(Value(e->field));
                const double lineHeight = LineHeightMm(e->font);
                std::vector<std::string> lines = WrapText(e->font, text, e->width);
                item.kind = DrawItem::Kind::Text;
                item.height = lineHeight;
                for (size_t i = 0; i < lines.size(); ++i) {
                    // Each line is an item of its own, cut from the same template with only its
                    // top, text and possibly width changed.
                    item.y = top + static_cast<double>(i) * lineHeight;
                    if (!band.stretch && item.y + lineHeight > designed + kEpsilon) break;  // no room
                    item.text = FitText(e->font, lines[i], e->width > 0 ? e->width : 1e9);
                    if (e->width <= 0) item.width = TextWidthMm(e->font, item.text);
                    out.items.push_back(item);
                }
                const double needed = static_cast<double>(lines.size()) * lineHeight;
                if (needed > height && band.stretch) {  // a fixed band keeps its height: lines are cut
                    bottom = top + needed;
                    // The designed bottom is stored, not the moved one, because later elements are
                    // compared by their designed tops.
                    grown.push_back({e->top + height, shift + needed - height});
                }
                break;
            }
            case ElementKind::Line:
                item.kind = DrawItem::Kind::Line;
                out.items.push_back(item);
                break;
            case ElementKind::Box:
                item.kind = DrawItem::Kind::Box;
                out.items.push_back(item);
                break;
            case ElementKind::Chart:
                if (!e->chart) break;  // a handler took it away
                // The parts are placed from the corner of the chart's own rectangle, so the
                // element's position is added. Their part, series and category stay as the chart
                // set them.
                for (DrawItem& part : LayOutChart(*e->chart, item.width, item.height)) {
                    part.x += item.x;
                    part.y += item.y;
                    part.element = e->name;
                    out.items.push_back(std::move(part));
                }
                break;
            case ElementKind::CheckBox:
                item.kind = DrawItem::Kind::CheckBox;
                if (item.width <= 0) item.width = 3.5;
                if (item.height <= 0) item.height = item.width;
                item.checked = Value(e->field).AsBoolean();
                bottom = top + item.height;
                out.items.push_back(item);
                break;
        }
        lowest = std::max(lowest, bottom);
    }
    // Waits until all elements are placed, because a figure must see its neighbours on both sides.
    // A box changed here counts in its new extent for the figures that follow.
    for (size_t i : whole) MakeRoom(out.items[i], out.items, i, right);
    if (band.stretch) {
        // The designed space under the lowest element is kept: in a band of 20 mm whose lowest
        // element was designed to end at 17, content that now reaches 25 gives a height of 28.
        out.height = shown.empty() ? 0 : lowest + std::max(0.0, designed - lowestDesigned);
        if (out.height <= 0) return false;
    } else {
        // A fixed band keeps its height even when an item reaches below it.
        out.height = designed;
    }
    return true;
}

// A band that prints nothing leaves no instance, so its position in instances_ goes to the next
// band that does print.
void Layout::Emit(Band& band, bool keepWithNext) {
    Instance in;
    if (!Make(band, in)) return;
    in.keepWithNext = keepWithNext;
    instances_.push_back(std::move(in));
}

void Layout::Put(const Instance& in, double top) {
    Page& page = list_.pages.back();
    for (const DrawItem& item : in.items) {
        DrawItem placed = item;
        placed.x += report_.page.marginLeft;
        placed.y += top;
        page.items.push_back(std::move(placed));
    }
    // The items were added at the end of the page, so this is the index of the first of them, and
    // t.item counts from there.
    const size_t base = page.items.size() - in.items.size();
    for (const Instance::PageText& t : in.pageTexts) {
        // On page 2 the pattern "Página %n de %N" becomes "Página 2 de %N"; %N stays until the
        // number of pages is known.
        const std::string pattern = ReplaceAll(t.pattern, "%n", std::to_string(pageNumber_));
        pending_.push_back({list_.pages.size() - 1, base + t.item, pattern, t.autoWidth});
        page.items[base + t.item].text = pattern;
    }
}

// Returns false once pageLimit is reached; a limit of zero or less means none.
bool Layout::NewPage(const Row& row) {
    if (report_.pageLimit > 0 && static_cast<int>(list_.pages.size()) >= report_.pageLimit) return false;
    list_.pages.emplace_back();
    // Raised before the header and footer are made, since their handlers may ask for the page
    // number.
    ++pageNumber_;
    // Header and footer fields print from the row of the instance that opens the page.
    row_ = row;
    const PageSetup& p = report_.page;
    y_ = p.marginTop;
    Instance header;
    if (Make(report_.pageHeader, header)) {
        Put(header, y_);
        y_ += header.height;
    }
    Instance footer;
    double footerHeight = 0;
    if (Make(report_.pageFooter, footer)) {
        footerHeight = footer.height;
        // Stands on the bottom margin, so a taller footer takes its room from the body.
        Put(footer, p.paperHeight - p.marginBottom - footerHeight);
    }
    bottom_ = p.paperHeight - p.marginBottom - footerHeight;
    bodyTop_ = y_;
    if (bottom_ - bodyTop_ <= kEpsilon) throw Exception("The page header and footer leave no room to print");
    return true;
}

void Layout::Paginate() {
    const size_t n = instances_.size();
    // Gives the height of any run of instances by one subtraction: heights 5, 10 and 8 give 0, 5,
    // 15, 23, and the last two together take 23 - 5 = 18.
    std::vector<double> before(n + 1, 0);  // total height of the instances before each one
    for (size_t i = 0; i < n; ++i) before[i + 1] = before[i] + instances_[i].height;

    // A report without any instance still gets one page with its header and footer.
    if (!NewPage(n > 0 ? instances_[0].row : row_)) return;
    for (size_t i = 0; i < n; ++i) {
        const Instance& in = instances_[i];
        // Taken anew for each instance, because the header and footer are made per page and their
        // heights may differ.
        const double capacity = bottom_ - bodyTop_;
        double need = in.height;
        // The chain runs through the instances marked keepWithNext up to and including the first
        // one without the mark. A chain taller than a page cannot be kept together, so then only
        // the band's own height counts.
        if (in.keepWithNext) {
            size_t j = i;
            while (j + 1 < n && instances_[j].keepWithNext) ++j;
            const double chain = before[j + 1] - before[i];
            if (chain <= capacity + kEpsilon) need = chain;
        }
        // Groups that start here work the same way: one that fits on a page moves to the next page
        // whole, a longer one breaks where the page ends.
        for (size_t end : in.keepEnds) {
            const double group = before[end + 1] - before[i];
            if (group <= capacity + kEpsilon) need = std::max(need, group);
        }
        // The second test matters for a band taller than the body: without it, such a band at the
        // top of a page would leave that page empty.
        if (y_ + need > bottom_ + kEpsilon && y_ > bodyTop_ + kEpsilon) {
            if (!NewPage(in.row)) return;  // the page limit drops the rest
        }
        Put(in, y_);
        y_ += in.height;
    }
}

DisplayList Layout::Run() {
    // The handler may still change the report's definition, so it comes before the check, which in
    // turn collects the calculations reset after it.
    if (report_.beforePrint) report_.beforePrint(report_);
    CheckDefinition();
    ForEachCalc([](Element& c) { c.ResetCalc(); });

    const int fieldCount = rows_.FieldCount();
    // Copies the whole row, because the source only moves forward while footers and page headers
    // need earlier rows again. The bands of a row share the one copy.
    auto load = [&] {
        auto row = std::make_shared<std::vector<FieldValue>>();
        row->reserve(static_cast<size_t>(std::max(0, fieldCount)));
        for (int i = 0; i < fieldCount; ++i) row->push_back(rows_.Value(i));
        return Row(std::move(row));
    };

    std::deque<Group>& groups = report_.groups;
    // The vectors below are sized by this count, which is why a change in the number of groups
    // raises an error later.
    const size_t groupCount = groups.size();
    std::vector<size_t> groupStart(groupCount, 0);
    std::vector<int> breakIndex(groupCount);
    for (size_t g = 0; g < groupCount; ++g) breakIndex[g] = FieldIndex(groups[g].breakField);

    auto closeGroups = [&](size_t level) {  // footers from the innermost group out to level
        // The comparison comes before the decrement: with three groups and level 1 this visits
        // group 2, then group 1.
        for (size_t g = groupCount; g-- > level;) {
            Emit(groups[g].footer);
            // When no band of the group printed, groupStart points past the end of instances_ and
            // there is nothing to keep together.
            if (groups[g].keepTogether && instances_.size() > groupStart[g])
                instances_[groupStart[g]].keepEnds.push_back(instances_.size() - 1);
        }
    };

    rows_.First();
    // Loaded before the title is made, so that fields in the title print the first row.
    row_ = rows_.Eof() ? Row() : load();
    Emit(report_.title);

    std::vector<std::string> keys(groupCount), previousKeys;
    Row previous;
    while (!rows_.Eof()) {
        if (groups.size() != groupCount) throw Exception("The report's groups changed while it was laid out");
        Row current = row_ ? row_ : load();
        // Groups break on the printed text, not on the value: with a break format of "mm/yyyy" all
        // days of a month form one group.
        for (size_t g = 0; g < groupCount; ++g)
            keys[g] = DisplayText((*current)[breakIndex[g]], groups[g].breakFormat);
        // The outermost group that changes; groupCount means none. Groups inside it restart even
        // when their own keys are equal: going from keys (A, X) to (B, X) gives level 0 and
        // restarts both.
        size_t level = groupCount;
        if (!previous) {
            level = 0;
        } else {
            for (size_t g = 0; g < groupCount; ++g)
                if (keys[g] != previousKeys[g]) {
                    level = g;
                    break;
                }
        }
        if (previous && level < groupCount) {
            // Footers belong to the group that ends, so they are made with its last row, before
            // its totals are reset and the new row is added to the others.
            row_ = previous;
            closeGroups(level);
        }
        row_ = current;
        for (size_t g = level; g < groupCount; ++g) {
            ForEachCalc([g](Element& c) {
                if (c.resetGroup == static_cast<int>(g)) c.ResetCalc();
            });
            // Taken before the header is made, so it is the position of the header or, when that
            // prints nothing, of the next band that does.
            groupStart[g] = instances_.size();
            Emit(groups[g].header, groups[g].keepHeaderWithNext);
        }
        // Runs before the detail band is made, so a running total printed there includes its own
        // row. Group headers were made above and do not include it yet.
        ForEachCalc([this](Element& c) {
            if (c.calc == CalcKind::Count) {
                // A count without a field counts rows; with one it counts the rows where that
                // field is not null.
                if (c.field.empty() || !Value(c.field).IsNull()) c.value += 1;
            } else if (!c.field.empty()) {
                const FieldValue& v = Value(c.field);
                if (!v.IsNull()) c.AddToCalc(v.AsFloat());
            }
        });
        Emit(report_.detail);
        previous = current;
        previousKeys = keys;
        rows_.Next();
        // Next comes first, so this is already the following row; after the last one it is empty.
        row_ = rows_.Eof() ? Row() : load();
    }
    // The last footers and the summary read the last row. Without any rows it stays empty, their
    // fields are null and only the summary is made.
    row_ = previous;
    if (groups.size() != groupCount) throw Exception("The report's groups changed while it was laid out");
    if (previous) closeGroups(0);
    Emit(report_.summary);

    list_.paperWidth = report_.page.paperWidth;
    list_.paperHeight = report_.page.paperHeight;
    Paginate();

    // Pass 2: the page count into the page texts.
    const std::string count = std::to_string(list_.pages.size());
    for (const Pending& p : pending_) {
        DrawItem& item = list_.pages[p.page].items[p.item];
        item.text = ReplaceAll(p.pattern, "%N", count);
        // The box was measured for the pattern, and the finished text may be wider or narrower.
        const double needed = TextWidthMm(item.font, item.text);
        if (p.autoWidth) {
            item.width = needed;
        } else if (needed > item.width) {  // a page number is never cut
            // Keeps the right edge in place: a box at 100 with width 10 and a text of 12 moves to
            // 98 and still ends at 110. A centred one moves to 99.
            if (item.align == Align::Right) item.x -= needed - item.width;
            else if (item.align == Align::Center) item.x -= (needed - item.width) / 2;
            item.width = needed;
        }
    }
    list_.documentName = report_.documentName;
    instances_.clear();
    // A member is not moved on return by itself; without std::move all pages would be copied.
    return std::move(list_);
}

Report::Report() = default;
Report::~Report() = default;

// groups is a deque, so the returned reference stays valid when more groups are added at its end.
Group& Report::AddGroup(std::string breakField) {
    groups.emplace_back();
    groups.back().breakField = std::move(breakField);
    return groups.back();
}

// Searches the five fixed bands first, then the groups from the outermost in, and returns the
// first match. Names are compared exactly, including case.
Element& Report::FindElement(std::string_view name) {
    auto search = [&](Band& band) -> Element* {
        for (Element& e : band.elements)
            if (e.name == name) return &e;
        return nullptr;
    };
    for (Band* band : {&title, &pageHeader, &detail, &summary, &pageFooter})
        if (Element* e = search(*band)) return *e;
    for (Group& g : groups) {
        if (Element* e = search(g.header)) return *e;
        if (Element* e = search(g.footer)) return *e;
    }
    throw Exception("The report has no element named '" + std::string(name) + "'");
}

const FieldValue& Report::Value(std::string_view field) const {
    if (!layout_) throw Exception("Report values are read only while the report is laid out");
    return layout_->Value(field);
}

// Also 0 while the title, group, detail and summary bands are made, because pages start only after
// the walk over the rows.
int Report::PageNumber() const { return layout_ ? layout_->page() : 0; }

DisplayList Report::Generate(RowSource& rows) {
    // Refuses a handler that starts the same report again while it is being laid out.
    if (layout_) throw Exception("The report is already being laid out");
    // Handlers read the forms' widgets, which only the GUI thread may touch.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<const QGuiApplication*>(app)) throw Exception("Reports need a running GUI application");
    if (QThread::currentThread() != app->thread()) throw Exception("Reports are laid out on the GUI thread");
    Layout layout(*this, rows);
    // Clears the pointer also when Run raises; otherwise layout_ would point at a destroyed object
    // and the next Generate would be refused.
    struct Guard {
        Report& r;
        ~Guard() { r.layout_ = nullptr; }
    } guard{*this};
    layout_ = &layout;
    return layout.Run();
}

}  // namespace platform::report
