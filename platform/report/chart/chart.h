#pragma once
// Bar charts printed inside a report band. A chart element holds a Chart; the layout turns it into
// draw items (filled bars, rules, texts) in the band's rectangle, so that every device paints it
// and tests read its geometry from the display list.
//
// Two kinds:
// - vertical bars: the categories side by side along the bottom, the bars of every series grouped
//   over each category in series order, a value axis on the left;
// - horizontal bars: the categories from top to bottom along the left, the value axis at the
//   bottom, optionally each bar marked with its percentage of its series' total.
// Both may carry a centred title of several lines at the top and a legend of the series below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/data/row_source.h"
#include "platform/report/engine/display_list.h"
#include "platform/report/engine/style.h"

namespace platform::report {

constexpr uint32_t kChartRed = 0xFF0000;
constexpr uint32_t kChartBlue = 0x0000FF;

enum class ChartKind { VerticalBars, HorizontalBars };

struct ChartSeries {
    std::string title;            // the legend's text
    uint32_t color = kChartBlue;  // 0xRRGGBB
    // Bars shade from this colour at their left edge to color at their right edge.
    std::optional<uint32_t> gradientFrom;
    // One value per category, in category order. A missing value, and every category past the
    // last value, has no bar; the bar's place stays empty. Values that are not finite count as
    // missing.
    std::vector<std::optional<double>> values;
};

struct Chart {
    ChartKind kind = ChartKind::VerticalBars;
    std::vector<std::string> title;  // lines, centred at the top; none: no title
    bool legend = true;              // the series' colours and titles, centred at the bottom
    // Horizontal bars: each bar marked with its share of the series' total in percent. Shares are
    // of the bars' sizes (magnitudes), so that the marks of a series add up to 100 also when a
    // value is negative.
    bool percentMarks = false;
    std::vector<std::string> categories;  // the category labels
    std::vector<ChartSeries> series;
    FontStyle font{"Arial", 8, false, false};       // axis labels, legend and marks
    FontStyle titleFont{"Arial", 10, true, false};  // title lines

    // The number of categories drawn: the labels, or the longest series when it has more values.
    size_t CategoryCount() const;
    // Removes the categories and every series' values, keeping the series themselves.
    void Clear();
};

// Replaces the chart's categories and values with the rows of a source: one category per row,
// labelled with the printed text of labelField; series i takes its values from valueFields[i]
// (a null value gives no bar). With positiveOnly a value that is not above zero gives no bar either,
// and a row without any bar adds no category. Raises platform::Exception for a field the source
// lacks and when the chart has not one series per value field.
void FillChart(Chart& chart, RowSource& rows, std::string_view labelField,
               const std::vector<std::string>& valueFields, bool positiveOnly = false);

// The chart laid out in a rectangle of width x height mm with its top left corner at (0, 0). Needs
// a running QGuiApplication (texts are measured). Parts of the items: "title", "legend" and
// "swatch" (series), "axis", "tick" and "value" (the value axis' labels), "category" (category),
// "bar" (series and category), "mark" (series and category).
std::vector<DrawItem> LayOutChart(const Chart& chart, double width, double height);

// Each bar's share of its series in percent, as its mark prints it: |value| / sum of |values| x 100;
// 0 for every bar when the series holds nothing but zeros. Missing values stay missing.
std::vector<std::optional<double>> SeriesPercentages(const ChartSeries& series);

}  // namespace platform::report
