/*
 * Lays out bar charts as a list of text, line and fill items in millimetres, and fills a chart's
 * data from rows. LayOutChart hands the chart to a Builder, whose Run takes the title off the top
 * and the legend off the bottom and gives the strip between them to Vertical or Horizontal. Both
 * turn the range of the values into a Scale and place bars and ticks through it. Items are
 * appended in drawing order, so axes come after the bars they cover. FillChart replaces categories
 * and values and leaves the rest of each series alone.
 */
#include "platform/report/chart/chart.h"

#include <algorithm>
#include <cmath>

#include "platform/report/engine/fonts.h"
#include "platform/report/format/display_format.h"
#include "platform/runtime/exceptions.h"

namespace platform::report {
namespace {

constexpr double kPad = 1.5;         // around the chart and between its parts, mm
constexpr double kTick = 1.0;        // length of the value axis' ticks, mm
constexpr double kGap = 0.5;         // between a label and its axis, mm
constexpr double kGroupShare = 0.7;  // of a category's slot taken by its bars
constexpr double kSwatch = 2.5;      // legend colour square, mm
constexpr double kLegendSpacing = 4; // between legend entries, mm
constexpr double kAxisWeight = 0.5;  // points
constexpr double kLargest = 1e300;   // values are held within this, so that ranges stay finite
constexpr int kMostIntervals = 8;
constexpr double kSmallestFont = 4;  // points: labels shrink to fit their slots down to this

// Infinities and NaN count as no value. Two values at the opposite limits span 2e300, which a
// double still holds.
std::optional<double> Usable(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::clamp(*v, -kLargest, kLargest);
}

// A series may have fewer values than there are categories; the places beyond its end read as no
// value.
std::optional<double> ValueAt(const ChartSeries& series, size_t category) {
    return category < series.values.size() ? Usable(series.values[category]) : std::nullopt;
}

// A value axis from low to high in steps of 1, 2 or 5 times a power of ten; low <= 0 <= high.
struct Scale {
    double low = 0, high = 1, step = 1;
    std::string mask = "#,##0";

    // high - low is a whole number of steps but for rounding, which lround takes off.
    int Intervals() const { return static_cast<int>(std::lround((high - low) / step)); }
    double Tick(int i) const {
        const double v = low + i * step;
        // Rounding can leave a speck where zero is meant. Anything below a billionth of a step
        // becomes exactly 0, so that the label is that of a plain zero.
        return std::abs(v) < step * 1e-9 ? 0 : v;
    }
    std::string Label(int i) const { return FormatFloatMask(mask, Tick(i)); }
    // Where v lies between low (0) and high (1).
    double Fraction(double v) const { return (v - low) / (high - low); }
};

// Picks the smallest round step that is not below the range divided by wanted, then moves both
// ends outwards to whole steps. For 0 to 87 in 8 intervals the raw step is 10.875, magnitude 10
// and f 1.0875, so the step is 20 and the axis runs from 0 to 100 in five intervals. Moving both
// ends can also give one interval more than wanted: -0.5 to 7.5 in 8 becomes -1 to 8, nine steps.
Scale MakeScale(double low, double high, int wanted) {
    // A range too small to show (all zeros, or nothing but specks) gets the axis 0 to 1.
    if (!(high - low >= 1e-100)) {
        low = std::min(low, 0.0);
        high = low + 1;
    }
    wanted = std::clamp(wanted, 1, kMostIntervals);
    // The check above leaves high clearly above low, so raw is positive and its logarithm finite.
    const double raw = (high - low) / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    // The 1e-9 lets a ratio that is 2 but for rounding count as 2 instead of jumping to 5.
    const double nice = f <= 1 + 1e-9 ? 1 : f <= 2 + 1e-9 ? 2 : f <= 5 + 1e-9 ? 5 : 10;
    Scale s;
    s.step = nice * magnitude;
    // The same allowance keeps an end that already lies on a step from being pushed out by a whole
    // one.
    s.low = std::floor(low / s.step + 1e-9) * s.step;
    s.high = std::ceil(high / s.step - 1e-9) * s.step;
    if (s.high <= s.low) s.high = s.low + s.step;
    // As many decimals as the step needs: 0.5 gives ceil(0.30) = 1, and 0.02 gives ceil(1.70) = 2
    // and the mask "#,##0.00".
    const int decimals = s.step >= 1 ? 0 : std::min(15, static_cast<int>(std::ceil(-std::log10(s.step) - 1e-9)));
    if (decimals > 0) s.mask += "." + std::string(static_cast<size_t>(decimals), '0');
    return s;
}

// The values' range, always including zero, where the bars start.
std::pair<double, double> ValueRange(const Chart& chart, size_t categories) {
    // Starting at zero keeps it in the range: values from 40 to 90 give 0 to 90. A chart without
    // values gives 0 to 0, which MakeScale widens to 0 to 1.
    double low = 0, high = 0;
    for (const ChartSeries& s : chart.series)
        for (size_t c = 0; c < categories; ++c)
            if (std::optional<double> v = ValueAt(s, c)) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
    return {low, high};
}

// The same font, smaller when its lines are higher than room (not below kSmallestFont).
FontStyle FontFitting(const FontStyle& font, double room) {
    const double line = LineHeightMm(font);
    if (!(room < line) || line <= 0) return font;
    FontStyle smaller = font;
    // Line height is taken to follow the point size: 10 points with 4 mm lines in a room of 3 mm
    // become 7.5 points.
    smaller.pointSize = std::max(kSmallestFont, font.pointSize * room / line);
    return smaller;
}

// Lays out one chart, once, as Run moves the collected items out. The chart is held by reference
// and must outlive the builder.
class Builder {
public:
    Builder(const Chart& chart, double width, double height) : chart_(chart), width_(width), height_(height) {}
    std::vector<DrawItem> Run();

private:
    // part names the item's role in the chart; series and category tie it to the data, with -1
    // where it belongs to none.
    void Text(std::string text, const FontStyle& font, double x, double y, double width, Align align,
              const char* part, int series = -1, int category = -1);
    void Rule(double x, double y, double width, double height, const char* part);
    void Bar(const ChartSeries& s, double x, double y, double width, double height, const char* part,
             int series, int category);
    // Returns where the space below the title begins.
    double Title();
    double Legend(double top);  // returns the legend's top
    void Vertical(double top, double bottom);
    void Horizontal(double top, double bottom);

    const Chart& chart_;
    const double width_, height_;
    std::vector<DrawItem> items_;
};

void Builder::Text(std::string text, const FontStyle& font, double x, double y, double width, Align align,
                   const char* part, int series, int category) {
    if (text.empty()) return;
    DrawItem item;
    item.kind = DrawItem::Kind::Text;
    // The width is held at zero or more, since in a narrow chart the callers' sums may fall below
    // it. When FitText leaves nothing, no item is added, so a caller cannot count on one item per
    // call.
    item.text = FitText(font, text, std::max(0.0, width));
    if (item.text.empty()) return;
    item.font = font;
    item.align = align;
    item.x = x;
    item.y = y;
    item.width = std::max(0.0, width);
    item.height = LineHeightMm(font);
    item.part = part;
    item.series = series;
    item.category = category;
    items_.push_back(std::move(item));
}

// A line runs from x, y by width and height. For every axis and tick one of the two is 0, which
// makes it upright or level.
void Builder::Rule(double x, double y, double width, double height, const char* part) {
    DrawItem item;
    item.kind = DrawItem::Kind::Line;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.weight = kAxisWeight;
    item.part = part;
    items_.push_back(std::move(item));
}

void Builder::Bar(const ChartSeries& s, double x, double y, double width, double height, const char* part,
                  int series, int category) {
    DrawItem item;
    item.kind = DrawItem::Kind::Fill;
    item.x = x;
    item.y = y;
    item.width = std::max(0.0, width);
    item.height = std::max(0.0, height);
    // Just the low 24 bits are kept as the colour, here and for the gradient.
    item.color = s.color & 0xFFFFFF;
    if (s.gradientFrom) {
        item.gradient = true;
        item.gradientFrom = *s.gradientFrom & 0xFFFFFF;
    }
    item.part = part;
    item.series = series;
    item.category = category;
    items_.push_back(std::move(item));
}

double Builder::Title() {
    double y = kPad;
    if (chart_.title.empty()) return y;
    const double line = LineHeightMm(chart_.titleFont);
    for (const std::string& text : chart_.title) {
        // The first line that would pass the chart's bottom edge ends the title, and those after
        // it are dropped too. An empty line draws nothing but still takes its height.
        if (y + line > height_) break;
        Text(text, chart_.titleFont, 0, y, width_, Align::Center, "title");
        y += line;
    }
    return y + kPad;
}

// Works in two passes: the first spreads the entries over rows, the second centres each row and
// places it, with the last row ending kPad above the chart's bottom. Without a legend that bottom
// line itself is returned, so the caller can treat the result alike in both cases.
double Builder::Legend(double top) {
    const double bottom = height_ - kPad;
    if (!chart_.legend || chart_.series.empty()) return bottom;
    const double line = LineHeightMm(chart_.font);
    const double room = std::max(0.0, width_ - 2 * kPad);
    // Entries fill rows from the left; each row is centred. Rows that find no room are left out.
    struct Entry {
        size_t series;
        double textWidth;
    };
    std::vector<std::vector<Entry>> rows(1);
    double used = 0;
    for (size_t s = 0; s < chart_.series.size(); ++s) {
        // The title's width is held to what a row leaves beside the swatch, so that a single long
        // title cannot make an entry wider than its row.
        const double textWidth =
            std::min(TextWidthMm(chart_.font, chart_.series[s].title), std::max(0.0, room - kSwatch - 1));
        const double entry = kSwatch + 1 + textWidth;
        // The first entry of a row is taken without a test, so no row stays empty. With 50 mm of
        // room and entries of 20 mm, the first two use 20 + 4 + 20 = 44 mm; a third would need 68
        // and opens a new row.
        if (!rows.back().empty() && used + kLegendSpacing + entry > room) {
            rows.emplace_back();
            used = 0;
        }
        used += (rows.back().empty() ? 0 : kLegendSpacing) + entry;
        rows.back().push_back({s, textWidth});
    }
    // A tall title can leave less than nothing between top and bottom. The max turns that into 0
    // before the cast to an unsigned count.
    const size_t fitting = static_cast<size_t>(std::max(0.0, std::floor((bottom - top) / line)));
    // Cuts from the end, so the first series keep their entries.
    if (rows.size() > fitting) rows.resize(fitting);
    if (rows.empty()) return bottom;
    const double legendTop = bottom - static_cast<double>(rows.size()) * line;
    for (size_t r = 0; r < rows.size(); ++r) {
        double total = 0;
        // total > 0 stands for "not the first entry", as each entry adds at least the swatch's
        // width. The sum must match the steps of x below, or the row would sit off centre.
        for (const Entry& e : rows[r]) total += (total > 0 ? kLegendSpacing : 0) + kSwatch + 1 + e.textWidth;
        double x = (width_ - total) / 2;
        const double y = legendTop + static_cast<double>(r) * line;
        for (const Entry& e : rows[r]) {
            const ChartSeries& s = chart_.series[e.series];
            // A copy without the gradient, so that the swatch shows the series' one plain colour.
            ChartSeries plain = s;
            plain.gradientFrom.reset();
            Bar(plain, x, y + (line - kSwatch) / 2, kSwatch, kSwatch, "swatch", static_cast<int>(e.series), -1);
            Text(s.title, chart_.font, x + kSwatch + 1, y, e.textWidth, Align::Left, "legend",
                 static_cast<int>(e.series));
            x += kSwatch + 1 + e.textWidth + kLegendSpacing;
        }
    }
    return legendTop;
}

// Draws upright bars, with the value axis on the left and the categories below. The height fixes
// the number of intervals, their labels fix the left edge, and only then are the slots cut from
// the width that remains.
void Builder::Vertical(double top, double bottom) {
    const FontStyle& font = chart_.font;
    const double line = LineHeightMm(font);
    const double plotTop = top + line / 2;  // the top tick's label is centred on it
    const double plotBottom = bottom - kTick - line;
    // Where less than 2 mm would remain for the plot, nothing of it is drawn; the title and legend
    // stay.
    if (plotBottom - plotTop < 2) return;
    const size_t categories = chart_.CategoryCount();
    const auto [low, high] = ValueRange(chart_, categories);
    // Allows one interval for each one and a half lines of height, so that labels stay apart: 30
    // mm with 4 mm lines gives 5. A very low plot gives 0, which MakeScale raises to 1.
    const Scale scale = MakeScale(low, high, static_cast<int>((plotBottom - plotTop) / (1.5 * line)));
    const int intervals = scale.Intervals();
    std::vector<std::string> labels;
    double labelWidth = 0;
    for (int i = 0; i <= intervals; ++i) {
        labels.push_back(scale.Label(i));
        labelWidth = std::max(labelWidth, TextWidthMm(font, labels.back()));
    }
    // Labels get at most a quarter of the chart's width; longer ones are left to FitText.
    labelWidth = std::min(labelWidth, width_ / 4);
    const double plotLeft = kPad + labelWidth + kGap + kTick;
    const double plotRight = width_ - kPad;
    if (plotRight - plotLeft < 2) return;
    // y grows downwards, so the scale's low end lands on plotBottom and its high end on plotTop.
    auto yOf = [&](double v) { return plotBottom - scale.Fraction(v) * (plotBottom - plotTop); };

    if (categories > 0) {
        // Each category gets an equal slot. Of a 10 mm slot the bars take 7 mm, with 1.5 mm free
        // on either side, and two series get 3.5 mm each.
        const double slot = (plotRight - plotLeft) / static_cast<double>(categories);
        const double group = slot * kGroupShare;
        const double bar = group / static_cast<double>(std::max<size_t>(1, chart_.series.size()));
        const FontStyle labelFont = FontFitting(font, bottom - plotBottom - kTick);
        for (size_t c = 0; c < categories; ++c) {
            const double slotLeft = plotLeft + static_cast<double>(c) * slot;
            for (size_t s = 0; s < chart_.series.size(); ++s) {
                const std::optional<double> v = ValueAt(chart_.series[s], c);
                // A missing value leaves its place in the group empty; the bars beside it do not
                // move.
                if (!v) continue;
                // A bar spans from its value to zero. For 30, y0 is the bar's end and y1 the zero
                // line; for -30, y0 is the zero line and y1 the end. y0 is the upper edge either
                // way, so the height does not turn negative.
                const double y0 = yOf(std::max(*v, 0.0)), y1 = yOf(std::min(*v, 0.0));
                Bar(chart_.series[s], slotLeft + (slot - group) / 2 + static_cast<double>(s) * bar, y0, bar, y1 - y0,
                    "bar", static_cast<int>(s), static_cast<int>(c));
            }
            // A series longer than the category list adds slots that have no label.
            if (c < chart_.categories.size())
                Text(chart_.categories[c], labelFont, slotLeft, plotBottom + kTick, slot, Align::Center, "category", -1,
                     static_cast<int>(c));
        }
    }
    // Axes over the bars' ends.
    Rule(plotLeft, plotTop, 0, plotBottom - plotTop, "axis");
    Rule(plotLeft, plotBottom, plotRight - plotLeft, 0, "axis");
    // With negative values the bottom line is no longer zero, so the line the bars stand on gets
    // its own rule.
    if (scale.low < 0) Rule(plotLeft, yOf(0), plotRight - plotLeft, 0, "axis");
    for (int i = 0; i <= intervals; ++i) {
        const double y = yOf(scale.Tick(i));
        Rule(plotLeft - kTick, y, kTick, 0, "tick");
        Text(labels[static_cast<size_t>(i)], font, kPad, y - line / 2, labelWidth, Align::Right, "value");
    }
}

// Draws level bars, with the categories on the left and the value axis below. The order of steps
// matters: category labels and percentage marks narrow the plot first, and the number of intervals
// is then chosen for the width that is left.
void Builder::Horizontal(double top, double bottom) {
    const FontStyle& font = chart_.font;
    const double line = LineHeightMm(font);
    const double plotTop = top;
    const double plotBottom = bottom - kTick - line;
    if (plotBottom - plotTop < 2) return;
    const size_t categories = chart_.CategoryCount();

    double categoryWidth = 0;
    for (size_t c = 0; c < std::min(categories, chart_.categories.size()); ++c)
        categoryWidth = std::max(categoryWidth, TextWidthMm(font, chart_.categories[c]));
    // Category labels get at most 35% of the width, so that long names leave room for bars.
    categoryWidth = std::min(categoryWidth, width_ * 0.35);
    double plotLeft = kPad + categoryWidth + kGap + kTick;
    double plotRight = width_ - kPad;

    // Percentage marks beyond the bars' ends: room on the right for bars above zero, on the left
    // for bars below it.
    const double slot = categories > 0 ? (plotBottom - plotTop) / static_cast<double>(categories) : 0;
    const double group = slot * kGroupShare;
    const double bar = group / static_cast<double>(std::max<size_t>(1, chart_.series.size()));
    const FontStyle labelFont = categories > 0 ? FontFitting(font, slot) : font;
    // A mark stands beside its own bar, so its line has to fit the height of one bar, not of the
    // whole slot.
    const FontStyle markFont = FontFitting(font, bar);
    std::vector<std::vector<std::string>> marks(chart_.series.size());
    double markRoom = 0;
    if (chart_.percentMarks) {
        double& markWidth = markRoom;
        bool above = false, below = false;
        for (size_t s = 0; s < chart_.series.size(); ++s) {
            // Shares are taken within each series, not across the series of a category.
            const std::vector<std::optional<double>> shares = SeriesPercentages(chart_.series[s]);
            marks[s].resize(categories);
            for (size_t c = 0; c < categories && c < shares.size(); ++c) {
                // A share is present exactly where ValueAt gives a value, since both go through
                // Usable. The dereference below depends on that.
                if (!shares[c]) continue;
                marks[s][c] = FormatFloatMask("##0.## %", *shares[c]);
                markWidth = std::max(markWidth, TextWidthMm(markFont, marks[s][c]));
                (*ValueAt(chart_.series[s], c) < 0 ? below : above) = true;
            }
        }
        markWidth = std::min(markWidth, width_ / 4);
        // Just the sides that have bars lose width, with a gap on both sides of the mark; a value
        // of zero counts as above. A bar reaching the plot's edge thus still has room for its
        // mark.
        if (above) plotRight -= markWidth + kGap * 2;
        if (below) plotLeft += markWidth + kGap * 2;
    }

    const auto [low, high] = ValueRange(chart_, categories);
    // As many intervals as leave each tick's label room beside its neighbours.
    Scale scale;
    std::vector<std::string> labels;
    double labelWidth = 0;
    // Starts with the most intervals and goes down until each is at least 2 mm wider than the
    // widest label. The labels change with the step, so they are rebuilt on every try. If no try
    // fits, the last one, made for a single interval, is kept.
    for (int wanted = kMostIntervals; wanted >= 1; --wanted) {
        scale = MakeScale(low, high, wanted);
        labels.clear();
        labelWidth = 0;
        for (int i = 0; i <= scale.Intervals(); ++i) {
            labels.push_back(scale.Label(i));
            labelWidth = std::max(labelWidth, TextWidthMm(font, labels.back()));
        }
        if ((plotRight - plotLeft) / scale.Intervals() >= labelWidth + 2) break;
    }
    labelWidth = std::min(labelWidth, width_ / 4);
    plotRight = std::min(plotRight, width_ - kPad - labelWidth / 2);  // the last label is centred on its tick
    if (plotRight - plotLeft < 2) return;
    auto xOf = [&](double v) { return plotLeft + scale.Fraction(v) * (plotRight - plotLeft); };

    const double lineOf = LineHeightMm(labelFont), markLine = LineHeightMm(markFont);
    for (size_t c = 0; c < categories; ++c) {
        const double slotTop = plotTop + static_cast<double>(c) * slot;
        for (size_t s = 0; s < chart_.series.size(); ++s) {
            const std::optional<double> v = ValueAt(chart_.series[s], c);
            if (!v) continue;
            // x grows with the value, so min and max are swapped against Vertical: x0 is the left
            // edge for either sign and the width does not turn negative.
            const double x0 = xOf(std::min(*v, 0.0)), x1 = xOf(std::max(*v, 0.0));
            const double y = slotTop + (slot - group) / 2 + static_cast<double>(s) * bar;
            Bar(chart_.series[s], x0, y, x1 - x0, bar, "bar", static_cast<int>(s), static_cast<int>(c));
            // Without percentage marks the inner lists are empty, and the size test skips this
            // step.
            if (c < marks[s].size() && !marks[s][c].empty()) {
                const double markY = y + bar / 2 - markLine / 2;
                const double markWidth = std::min(TextWidthMm(markFont, marks[s][c]), markRoom);
                // The mark goes beyond the bar's far end and is aligned towards it: left of the
                // bar for a negative value, right of it otherwise.
                if (*v < 0)
                    Text(marks[s][c], markFont, x0 - kGap - markWidth, markY, markWidth, Align::Right, "mark",
                         static_cast<int>(s), static_cast<int>(c));
                else
                    Text(marks[s][c], markFont, x1 + kGap, markY, markWidth, Align::Left, "mark", static_cast<int>(s),
                         static_cast<int>(c));
            }
        }
        if (c < chart_.categories.size())
            Text(chart_.categories[c], labelFont, kPad, slotTop + slot / 2 - lineOf / 2, categoryWidth, Align::Right,
                 "category", -1, static_cast<int>(c));
    }
    Rule(plotLeft, plotTop, 0, plotBottom - plotTop, "axis");
    Rule(plotLeft, plotBottom, plotRight - plotLeft, 0, "axis");
    // As in Vertical, zero gets its own line when the axis starts below it.
    if (scale.low < 0) Rule(xOf(0), plotTop, 0, plotBottom - plotTop, "axis");
    for (int i = 0; i <= scale.Intervals(); ++i) {
        const double x = xOf(scale.Tick(i));
        Rule(x, plotBottom, 0, kTick, "tick");
        const std::string& text = labels[static_cast<size_t>(i)];
        // The width is limited before x is worked out from it, so a shortened label is still
        // centred on its tick.
        const double w = std::min(TextWidthMm(font, text), labelWidth);
        Text(text, font, x - w / 2, plotBottom + kTick, w, Align::Center, "value");
    }
}

std::vector<DrawItem> Builder::Run() {
    // Written as a negated test so that a NaN size is turned away too. A side must exceed its two
    // margins, 3 mm together, and may be at most 10,000 mm.
    if (!(width_ > 2 * kPad && height_ > 2 * kPad && width_ <= 10000 && height_ <= 10000)) return {};
    const double top = Title();
    // The title comes first because the legend needs its lower edge to know how many rows fit.
    const double bottom = Legend(top) - kPad;
    if (chart_.kind == ChartKind::VerticalBars) Vertical(top, bottom);
    else Horizontal(top, bottom);
    // A member is not moved by a plain return; without std::move the whole list would be copied.
    return std::move(items_);
}

}  // namespace

// Takes the longest of the label list and the value lists: three labels and a series of five
// values make five categories.
size_t Chart::CategoryCount() const {
    size_t n = categories.size();
    for (const ChartSeries& s : series) n = std::max(n, s.values.size());
    return n;
}

// The series themselves stay, so their number still matches the value fields of a later FillChart.
void Chart::Clear() {
    categories.clear();
    for (ChartSeries& s : series) s.values.clear();
}

std::vector<DrawItem> LayOutChart(const Chart& chart, double width, double height) {
    return Builder(chart, width, height).Run();
}

// Measures each value against the sum of absolute values, so signs do not cancel out: 30, -10 and
// a missing value give 75, 25 and no share. The result keeps the length and order of the values,
// so the same index serves both. A sum of zero, or one that overflows, gives 0 for each value
// present instead of a meaningless quotient.
std::vector<std::optional<double>> SeriesPercentages(const ChartSeries& series) {
    double total = 0;
    for (const std::optional<double>& v : series.values)
        if (std::optional<double> u = Usable(v)) total += std::abs(*u);
    std::vector<std::optional<double>> shares;
    shares.reserve(series.values.size());
    for (const std::optional<double>& v : series.values) {
        const std::optional<double> u = Usable(v);
        if (!u) shares.emplace_back();
        else shares.emplace_back(total > 0 && std::isfinite(total) ? std::abs(*u) / total * 100 : 0.0);
    }
    return shares;
}

// Pairs valueFields with the chart's series by position, hence the check of the counts. Rows are
// gathered in local lists and moved into the chart at the end, so an exception while finding
// fields or reading rows leaves the chart as it was.
void FillChart(Chart& chart, RowSource& rows, std::string_view labelField, const std::vector<std::string>& valueFields,
               bool positiveOnly) {
    if (chart.series.size() != valueFields.size())
        throw Exception("The chart has " + std::to_string(chart.series.size()) + " series for " +
                        std::to_string(valueFields.size()) + " value fields");
    auto index = [&rows](std::string_view field) {
        const int i = rows.FieldIndex(field);
        if (i < 0) throw Exception("Field '" + std::string(field) + "' not found in the chart's data");
        return i;
    };
    const int label = index(labelField);
    std::vector<int> fields;
    for (const std::string& f : valueFields) fields.push_back(index(f));

    std::vector<std::string> categories;
    std::vector<std::vector<std::optional<double>>> values(fields.size());
    for (rows.First(); !rows.Eof(); rows.Next()) {
        std::vector<std::optional<double>> row;
        bool any = false;
        for (int f : fields) {
            const FieldValue v = rows.Value(f);
            std::optional<double> number;
            if (!v.IsNull()) number = v.AsFloat();
            // The negated test drops NaN along with zero and negative numbers.
            if (positiveOnly && number && !(*number > 0)) number.reset();
            any = any || number.has_value();
            row.push_back(number);
        }
        // With positiveOnly, a row left without numbers is dropped together with its label.
        // Otherwise such a row stays as a category without bars.
        if (positiveOnly && !any) continue;
        categories.push_back(DisplayText(rows.Value(label)));
        // Missing values are stored as well, so each list stays as long as the categories and an
        // index means the same row in all of them.
        for (size_t s = 0; s < row.size(); ++s) values[s].push_back(row[s]);
    }
    chart.categories = std::move(categories);
    for (size_t s = 0; s < values.size(); ++s) chart.series[s].values = std::move(values[s]);
}

}  // namespace platform::report
