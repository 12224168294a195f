// Bar charts in a band: their geometry in the display list, the data they are filled from, and the
// bars a PDF shows when poppler renders it.
#include "platform/report/chart/chart.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/report/engine/fonts.h"
#include "platform/report/engine/report.h"
#include "platform/report/output/output.h"
#include "platform/runtime/exceptions.h"
#include "tests/platform/report/report_fixture.h"
#include "tests/support/scratch.h"

namespace platform::report {
namespace {

const std::vector<std::string> kMonths = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                                          "Jul", "Ago", "Set", "Out", "Nov", "Dez"};

// Wraps plain numbers so that each one counts as present, zero included. A gap in the middle of a
// series has to be written as std::nullopt in a list of optionals. A list shorter than the
// categories leaves the later ones without a bar.
std::vector<std::optional<double>> Values(std::initializer_list<double> list) {
    return std::vector<std::optional<double>>(list.begin(), list.end());
}

// The monthly chart of the bar chart forms: two series, red and blue, over the months.
std::shared_ptr<Chart> Monthly(std::vector<std::optional<double>> first, std::vector<std::optional<double>> second) {
    // The value lists arrive by value and are moved into the series, so the shared constants
    // kPayables and kReceivables stay intact when a test passes them in.
    auto chart = std::make_shared<Chart>();
    chart->title = {"Demonstrativo de Contas a Pagar x Contas a Receber", "Ano de 2024"};
    chart->categories = kMonths;
    chart->series = {{"Contas a Pagar", kChartRed, std::nullopt, std::move(first)},
                     {"Contas a Receber", kChartBlue, std::nullopt, std::move(second)}};
    return chart;
}

// A one-page report in the shape of the chart forms: header with the title, the chart filling a
// detail band that prints once, the footer.
DisplayList ChartReport(std::shared_ptr<Chart> chart, double height = 136, int rowCount = 1) {
    Report r;
    // One page is the limit whatever the row count, so a caller can pass several rows and still
    // expect a single chart.
    r.pageLimit = 1;
    r.documentName = "Gráfico";
    r.pageHeader.height = 14;
    r.pageHeader.Add(test::Rule(0.265, 186));
    r.pageHeader.Add(test::Label("Gráfico", 1, 9.8));
    r.pageFooter.height = 5.3;
    r.pageFooter.Add(test::Rule(0.265, 186));
    r.detail.height = height;
    Element e;
    e.kind = ElementKind::Chart;
    e.name = "Chart2";
    e.width = 186;
    e.height = height;
    e.chart = std::move(chart);
    r.detail.Add(e);
    MemoryRowSource rows({"X"});
    // The chart does not read these rows; its data is already in place. Their number alone
    // matters, because the detail band is due once for each row.
    for (int i = 0; i < rowCount; ++i) rows.AddRow({FieldValue::Int(i)});
    return r.Generate(rows);
}

// Google Test builds a new fixture for each test, so the Brazilian number settings are in force
// before SetUp runs and the temporary folder is not shared between tests. The expected texts such
// as "3.500" and the helper Parse both rely on a dot for thousands and a comma for decimals.
class ReportChart : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
    TFormatSettingsScope settings{test::Brazilian()};
    vermana_test::TempFolder folder;
};

// The items of one part of a chart, in the order they were laid out.
std::vector<const DrawItem*> Parts(const std::vector<DrawItem>& items, const std::string& part) {
    // The pointers refer into the caller's vector. It must outlive them and must not grow in the
    // meantime; a temporary may be passed only if the result is used up within the same
    // expression.
    std::vector<const DrawItem*> out;
    for (const DrawItem& i : items)
        if (i.part == part) out.push_back(&i);
    return out;
}

// The bars by category, then series.
std::vector<const DrawItem*> Bars(const std::vector<DrawItem>& items) {
    std::vector<const DrawItem*> bars = Parts(items, "bar");
    // With two complete series, category c and series s end up at index 2 * c + s, which the tests
    // use to pick bars. Once a value is missing, the later bars move down by one and that formula
    // no longer holds.
    std::sort(bars.begin(), bars.end(), [](const DrawItem* a, const DrawItem* b) {
        return std::pair(a->category, a->series) < std::pair(b->category, b->series);
    });
    return bars;
}

// A number as the chart prints it ("1.234,5", "12,34 %").
double Parse(std::string text) {
    // Thousands dots are dropped before the comma becomes the decimal point, so "1.234,5" turns
    // into "1234.5" and "12,34 %" into "12.34". A minus sign is kept. Text without digits makes
    // std::stod throw, which fails the test.
    std::string plain;
    for (char c : text)
        if (c == ',') plain += '.';
        else if (c != '.' && c != ' ' && c != '%') plain += c;
    return std::stod(plain);
}

// The value axis' labels from the bottom up, and where each label's middle lies.
std::vector<std::pair<double, double>> AxisLabels(const std::vector<DrawItem>& items, bool horizontal = false) {
    // Page coordinates grow downwards, so a vertical axis is sorted by the negated middle: labels
    // at 100 and 80 become -100 and -80, and the lower one comes first. The sign is taken off only
    // after sorting, which works because positions inside the chart are not negative.
    std::vector<std::pair<double, double>> labels;  // position, value
    for (const DrawItem* i : Parts(items, "value"))
        labels.emplace_back(horizontal ? i->x + i->width / 2 : -(i->y + i->height / 2), Parse(i->text));
    std::sort(labels.begin(), labels.end());
    for (auto& l : labels) l.first = std::abs(l.first);
    return labels;
}

// The chart's axis lines: horizontal ones (width > 0) and vertical ones.
std::vector<const DrawItem*> Axes(const std::vector<DrawItem>& items, bool horizontalLines) {
    // The lines keep their layout order. Where a chart has both a bottom axis and a zero line,
    // compare their y values instead of relying on the index.
    std::vector<const DrawItem*> out;
    for (const DrawItem* i : Parts(items, "axis"))
        if ((i->width > 0) == horizontalLines) out.push_back(i);
    return out;
}

// Every item lies inside the chart's rectangle.
void ExpectInside(const std::vector<DrawItem>& items, double left, double top, double width, double height) {
    // The whole box of each item is tested, text boxes included, with a millionth of a millimetre
    // allowed for rounding. An empty list passes, so callers that expect items must count them
    // separately.
    for (const DrawItem& i : items) {
        EXPECT_TRUE(i.x >= left - 1e-6 && i.y >= top - 1e-6 && i.x + i.width <= left + width + 1e-6 &&
                    i.y + i.height <= top + height + 1e-6)
            << i.part << " \"" << i.text << "\" at " << i.x << "," << i.y << " " << i.width << "x" << i.height;
    }
}

// April's payables are 0 on purpose: a present zero still yields a bar, of height 0, so both
// series together give 24 bars.
const auto kPayables = Values({1200, 3400.5, 800, 0, 1500, 2200, 2600, 1900, 3100, 2500, 1700, 900});
const auto kReceivables = Values({2100, 1800, 2900, 3500, 1200, 1600, 2400, 2800, 1000, 3000, 2000, 1500});

// The expected geometry is derived from the drawing itself: the axis line supplies the zero level
// and the month width, and the tallest bar supplies the scale. The test therefore pins down
// proportions and alignment without fixing margins inside the chart.
TEST_F(ReportChart, MonthlyBarsStandInPairsOverTheirMonthsWithTitleLegendAndAxis) {
    DisplayList list = ChartReport(Monthly(kPayables, kReceivables));
    ASSERT_EQ(list.pages.size(), 1u);
    const std::vector<DrawItem>& items = list.pages[0].items;
    std::vector<DrawItem> chart;
    for (const DrawItem& i : items)
        if (i.element == "Chart2") chart.push_back(i);
    // The rectangle's top is 12 mm plus the 14 mm header, its left edge 12 mm.
    ExpectInside(chart, 12, 26, 186, 136);  // the band starts under the 14 mm page header

    const std::vector<const DrawItem*> bottom = Axes(items, true);
    ASSERT_EQ(bottom.size(), 1u);
    const double zero = bottom[0]->y, plotLeft = bottom[0]->x, slot = bottom[0]->width / 12;
    const std::vector<const DrawItem*> bars = Bars(items);
    ASSERT_EQ(bars.size(), 24u);
    // Index 7 is category 3, series 1. Dividing its height by its value gives millimetres per
    // unit, against which all the other bars are measured.
    const double perUnit = bars[7]->height / 3500;  // April's receivables, the largest value
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawItem& bar = *bars[i];
        const size_t c = i / 2, s = i % 2;
        EXPECT_EQ(bar.category, static_cast<int>(c));
        EXPECT_EQ(bar.series, static_cast<int>(s));
        EXPECT_EQ(bar.color, s == 0 ? kChartRed : kChartBlue);
        EXPECT_FALSE(bar.gradient);
        EXPECT_NEAR(bar.y + bar.height, zero, 1e-6);  // standing on the axis
        EXPECT_NEAR(bar.height, *(s == 0 ? kPayables : kReceivables)[c] * perUnit, 1e-6);
        EXPECT_NEAR(bar.width, bars[0]->width, 1e-9);
    }
    const std::vector<const DrawItem*> months = Parts(items, "category");
    ASSERT_EQ(months.size(), 12u);
    for (size_t c = 0; c < 12; ++c) {
        SCOPED_TRACE(kMonths[c]);
        const DrawItem& first = *bars[2 * c];
        const DrawItem& second = *bars[2 * c + 1];
        EXPECT_NEAR(first.x + first.width, second.x, 1e-9);  // side by side, payables on the left
        const double middle = (first.x + second.x + second.width) / 2;
        EXPECT_NEAR(middle, plotLeft + (static_cast<double>(c) + 0.5) * slot, 1e-6);  // centred in its month
        EXPECT_EQ(months[c]->text, kMonths[c]);
        EXPECT_NEAR(months[c]->x + months[c]->width / 2, middle, 1e-6);
        EXPECT_GE(months[c]->y, zero);
    }

    const std::vector<const DrawItem*> title = Parts(items, "title");
    ASSERT_EQ(title.size(), 2u);
    EXPECT_EQ(title[0]->text, "Demonstrativo de Contas a Pagar x Contas a Receber");
    EXPECT_EQ(title[1]->text, "Ano de 2024");
    EXPECT_EQ(title[0]->align, Align::Center);
    // The centre is the 12 mm left edge plus half of the 186 mm chart width.
    EXPECT_NEAR(title[0]->x + title[0]->width / 2, 12 + 93, 1e-6);
    EXPECT_NEAR(title[1]->y, title[0]->y + title[0]->height, 1e-6);
    // Even the tallest bar must stay below the second title line; a smaller y would mean that it
    // runs into the text.
    for (const DrawItem* bar : bars) EXPECT_GE(bar->y, title[1]->y + title[1]->height);

    const std::vector<const DrawItem*> legend = Parts(items, "legend");
    const std::vector<const DrawItem*> swatches = Parts(items, "swatch");
    ASSERT_EQ(legend.size(), 2u);
    ASSERT_EQ(swatches.size(), 2u);
    EXPECT_EQ(legend[0]->text, "Contas a Pagar");
    EXPECT_EQ(legend[1]->text, "Contas a Receber");
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_GT(legend[s]->y, months[0]->y + months[0]->height - 1e-6);  // below the months
        EXPECT_EQ(swatches[s]->color, s == 0 ? kChartRed : kChartBlue);
        EXPECT_LE(swatches[s]->x + swatches[s]->width, legend[s]->x);
        // The swatch must lie strictly within the height of its text line, both at the top and at
        // the bottom.
        EXPECT_GT(swatches[s]->y, legend[s]->y);
        EXPECT_LT(swatches[s]->y + swatches[s]->height, legend[s]->y + legend[s]->height);
    }
    EXPECT_NEAR(legend[0]->y, legend[1]->y, 1e-9);  // one line, centred under the chart
    // The centred span runs from the left edge of the first swatch to the right edge of the last
    // text, so the swatches count as part of the legend's width.
    EXPECT_NEAR((swatches[0]->x + legend[1]->x + legend[1]->width) / 2, 12 + 93, 1e-6);

    // The value axis: 0 on the axis, even steps of a round size up to the largest value.
    const auto labels = AxisLabels(items);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels.front().second, 0);
    EXPECT_NEAR(labels.front().first, zero, 1e-6);
    const double step = labels[1].second - labels[0].second;
    // Seven steps of 500 reach 3500 exactly, so the largest value needs no further step above it.
    EXPECT_EQ(step, 500);
    for (size_t i = 1; i < labels.size(); ++i) {
        EXPECT_NEAR(labels[i].second - labels[i - 1].second, step, 1e-9);
        // Label spacing is checked against the scale taken from the bars. Without this, labels
        // could be evenly spaced and still not match the bar heights.
        EXPECT_NEAR(labels[i - 1].first - labels[i].first, step * perUnit, 1e-6);
    }
    EXPECT_EQ(labels.back().second, 3500);
    EXPECT_NE(test::FindItem(list, 0, "3.500"), nullptr);  // Brazilian thousands separator
    EXPECT_NE(test::FindItem(list, 0, "1.000"), nullptr);
}

// Each case brings its own data and its own check. The charts are laid out directly by
// LayOutChart, without a report around them, so coordinates start at 0,0 instead of at the page
// margins.
TEST_F(ReportChart, VerticalEdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::string> categories;
        std::vector<std::optional<double>> first, second;
        std::function<void(const std::vector<DrawItem>&)> check;
    };
    std::vector<std::string> longNames;
    for (int c = 0; c < 12; ++c)
        longNames.push_back("Fornecedores diversos de material de escritório nº " + std::to_string(c));
    std::vector<Case> cases = {
        {"all values zero", kMonths, std::vector<std::optional<double>>(12, 0.0), std::vector<std::optional<double>>(12, 0.0),
         [](const std::vector<DrawItem>& items) {
             const auto bars = Bars(items);
             // Zeros are values, not gaps, so all twelve months keep both bars.
             ASSERT_EQ(bars.size(), 24u);
             for (const DrawItem* bar : bars) {
                 EXPECT_EQ(bar->height, 0);
                 EXPECT_NEAR(bar->y, Axes(items, true)[0]->y, 1e-6);
             }
             const auto labels = AxisLabels(items);
             ASSERT_GE(labels.size(), 2u);
             EXPECT_EQ(labels.front().second, 0);
             // With no spread in the data, the axis must still get a range above zero, or there
             // would be no scale to place anything on.
             EXPECT_GT(labels.back().second, 0);
         }},
        {"negative values hang below the zero line", kMonths, Values({1000, -1500, 500}), Values({2000, 300, -200}),
         [](const std::vector<DrawItem>& items) {
             const auto axes = Axes(items, true);
             ASSERT_EQ(axes.size(), 2u);  // the bottom axis and the zero line
             // The zero line is the higher of the two lines and therefore has the smaller y.
             const double zeroLine = std::min(axes[0]->y, axes[1]->y);
             const auto labels = AxisLabels(items);
             EXPECT_EQ(labels.front().second, -1500);
             for (const auto& [y, value] : labels) {
                 if (value == 0) {
                     EXPECT_NEAR(y, zeroLine, 1e-6);
                 }
             }
             const auto bars = Bars(items);
             // Three values in each series give six bars, although twelve months are listed.
             ASSERT_EQ(bars.size(), 6u);
             EXPECT_NEAR(bars[0]->y + bars[0]->height, zeroLine, 1e-6);
             EXPECT_NEAR(bars[2]->y, zeroLine, 1e-6);  // -1500 starts at zero and goes down
             // Index 2 is February's first series. Its -1500 must be one and a half times as long
             // as January's 1000, so both directions share one scale.
             EXPECT_NEAR(bars[2]->height, bars[0]->height * 1.5, 1e-6);
             // The lowest value equals the lowest axis label, so this bar reaches exactly down to
             // the bottom axis.
             EXPECT_NEAR(bars[2]->y + bars[2]->height, std::max(axes[0]->y, axes[1]->y), 1e-6);
             EXPECT_NEAR(bars[5]->y, zeroLine, 1e-6);
         }},
        {"a single category is centred", {"Jan"}, Values({1000}), Values({2000}),
         [](const std::vector<DrawItem>& items) {
             const auto bars = Bars(items);
             ASSERT_EQ(bars.size(), 2u);
             const DrawItem& axis = *Axes(items, true)[0];
             EXPECT_NEAR((bars[0]->x + bars[1]->x + bars[1]->width) / 2, axis.x + axis.width / 2, 1e-6);
             // The pair fills 70 % of its category's slot, which leaves 15 % free on either side.
             // With a single category the slot is the whole axis.
             EXPECT_NEAR(bars[0]->width + bars[1]->width, axis.width * 0.7, 1e-6);
             EXPECT_NEAR(bars[1]->height, 2 * bars[0]->height, 1e-6);
         }},
        {"long labels are cut to their month's width", longNames, kPayables, kReceivables,
         [&longNames](const std::vector<DrawItem>& items) {
             const auto labels = Parts(items, "category");
             ASSERT_EQ(labels.size(), 12u);
             const DrawItem& axis = *Axes(items, true)[0];
             for (size_t c = 0; c < 12; ++c) {
                 // The text is measured in its own font; the extra 0.01 mm absorbs rounding in the
                 // measurement.
                 EXPECT_LE(TextWidthMm(labels[c]->font, labels[c]->text), axis.width / 12 + 0.01);
                 EXPECT_FALSE(labels[c]->text.empty());
                 EXPECT_LT(labels[c]->text.size(), longNames[c].size());
                 // rfind with position 0 can match only at the start, so the shortened label must
                 // be a prefix of the full name, with nothing such as an ellipsis appended.
                 EXPECT_EQ(longNames[c].rfind(labels[c]->text, 0), 0u);
             }
         }},
        {"values only up to March: three bars, the other months keep their places", kMonths, Values({700, 900, 400}),
         kReceivables,
         [](const std::vector<DrawItem>& items) {
             const auto bars = Bars(items);
             // Three payables and twelve receivables; the nine missing payables leave no empty
             // bars behind.
             ASSERT_EQ(bars.size(), 15u);
             int red = 0;
             for (const DrawItem* bar : bars)
                 if (bar->color == kChartRed) {
                     ++red;
                     EXPECT_LT(bar->category, 3);
                 }
             EXPECT_EQ(red, 3);
             const DrawItem& axis = *Axes(items, true)[0];
             const double slot = axis.width / 12;
             // The last bar is December's receivables. It ends at 85 % of the slot, 15 % margin
             // plus 70 % for the pair, just as it would with its neighbour present: a missing bar
             // neither widens nor shifts the other one.
             EXPECT_NEAR(bars[14]->x + bars[14]->width, axis.x + 11 * slot + slot * 0.85, 1e-6);  // December
             EXPECT_EQ(Parts(items, "category").size(), 12u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Monthly always fills in the twelve months, so the chart is copied and the case's own
        // categories are put in afterwards.
        Chart chart = *Monthly(c.first, c.second);
        chart.categories = c.categories;
        const std::vector<DrawItem> items = LayOutChart(chart, 186, 136);
        ExpectInside(items, 0, 0, 186, 136);
        c.check(items);
    }
    // Rectangles with little or no room draw what fits, never outside.
    for (auto [w, h] : {std::pair(0.0, 0.0), {3.0, 3.0}, {186.0, 6.0}, {6.0, 136.0}, {-10.0, 50.0}, {20.0, 15.0}, {30.0, 80.0}, {40.0, 80.0}, {50.0, 80.0}, {60.0, 30.0}}) {
        for (ChartKind kind : {ChartKind::VerticalBars, ChartKind::HorizontalBars}) {
            Chart chart = *Monthly(kPayables, kReceivables);
            chart.kind = kind;
            // Marks add more text that has to find room, which makes the small rectangles harder
            // to satisfy.
            chart.percentMarks = true;
            // A negative width or height is treated as zero here, so a chart of -10 by 50 may draw
            // nothing that has any width.
            ExpectInside(LayOutChart(chart, w, h), 0, 0, std::max(0.0, w), std::max(0.0, h));
        }
    }
}

// Covers how the step, the range and the decimals of the labels follow from the values, for both
// directions of bars.
TEST_F(ReportChart, ValueAxisTakesRoundStepsCoveringTheValues) {
    struct Case {
        std::vector<double> values;
        std::vector<std::string> labels;  // lowest, next, highest
        size_t count;
    };
    // The count is the number of steps plus one. For -250 and 980 the step is 200, and the range
    // widens to whole steps, -400 to 1000: seven steps, eight labels. For 0.3 the step 0.05 needs
    // two decimals, and every label compared shows them, so zero reads "0,00". Zeros alone get the
    // range 0 to 1.
    const Case cases[] = {
        {{4321}, {"0", "1.000", "5.000"}, 6},
        {{1234567.89, 10}, {"0", "200.000", "1.400.000"}, 8},
        {{99999}, {"0", "20.000", "100.000"}, 6},
        {{-250, 980}, {"-400", "-200", "1.000"}, 8},
        {{0.3}, {"0,00", "0,05", "0,30"}, 7},
        {{-0.5}, {"-0,5", "-0,4", "0,0"}, 6},
        {{0, 0}, {"0,0", "0,2", "1,0"}, 6},
    };
    for (const Case& c : cases) {
        for (ChartKind kind : {ChartKind::VerticalBars, ChartKind::HorizontalBars}) {
            SCOPED_TRACE(testing::PrintToString(c.values) + (kind == ChartKind::VerticalBars ? " vertical" : " horizontal"));
            Chart chart;
            chart.kind = kind;
            // No categories are set, so the axis has only the series to go by.
            chart.series = {{"s", kChartRed, std::nullopt, std::vector<std::optional<double>>(c.values.begin(), c.values.end())}};
            // Texts are kept instead of parsed numbers, because the number of decimals is part of
            // what is compared. Vertical positions are negated so that sorting puts the lowest
            // value first in both directions.
            std::vector<std::pair<double, std::string>> labels;
            const auto items = LayOutChart(chart, 186, 136);
            for (const DrawItem* i : Parts(items, "value"))
                labels.emplace_back(kind == ChartKind::VerticalBars ? -i->y : i->x, i->text);
            std::sort(labels.begin(), labels.end());
            ASSERT_EQ(labels.size(), c.count);
            EXPECT_EQ(labels[0].second, c.labels[0]);
            EXPECT_EQ(labels[1].second, c.labels[1]);
            EXPECT_EQ(labels.back().second, c.labels[2]);
        }
    }
}

// The expense chart of the account forms: one blue series shading from the left, each bar marked
// with its percentage, no title and no legend.
Chart Accounts(std::vector<std::string> names, std::vector<std::optional<double>> totals) {
    Chart chart;
    chart.kind = ChartKind::HorizontalBars;
    chart.legend = false;
    chart.percentMarks = true;
    chart.categories = std::move(names);
    // A colour in the third field turns the gradient on and is where it starts; Monthly passes
    // std::nullopt there and gets plain bars.
    chart.series = {{"", kChartBlue, 0xC0C0FF, std::move(totals)}};
    return chart;
}

// Uses a tall chart with one very long name to check bar lengths, the alignment of names and
// marks, and the shares printed beside the bars.
TEST_F(ReportChart, HorizontalBarsWithGradientAndPercentageMarks) {
    const std::string longName(120, 'X');
    const auto totals = Values({1500, 320.4, 89.9, 8000, 600});
    const Chart chart = Accounts({"Aluguel", "Energia elétrica", "Material de escritório", "Salários", longName}, totals);
    const std::vector<DrawItem> items = LayOutChart(chart, 186, 227);
    ExpectInside(items, 0, 0, 186, 227);
    EXPECT_TRUE(Parts(items, "title").empty());
    EXPECT_TRUE(Parts(items, "legend").empty());
    EXPECT_TRUE(Parts(items, "swatch").empty());

    const auto bars = Bars(items);
    const auto names = Parts(items, "category");
    const auto marks = Parts(items, "mark");
    ASSERT_EQ(bars.size(), 5u);
    ASSERT_EQ(names.size(), 5u);
    ASSERT_EQ(marks.size(), 5u);
    // Salários has the largest total, so its bar gives the scale for the others.
    const double perUnit = bars[3]->width / 8000;
    const DrawItem& axis = *Axes(items, true)[0];
    for (size_t c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        const DrawItem& bar = *bars[c];
        EXPECT_TRUE(bar.gradient);
        EXPECT_EQ(bar.gradientFrom, 0xC0C0FFu);
        EXPECT_EQ(bar.color, kChartBlue);
        EXPECT_NEAR(bar.x, axis.x, 1e-6);  // every bar starts at zero on the left
        EXPECT_NEAR(bar.width, *totals[c] * perUnit, 1e-6);
        if (c > 0) {
            EXPECT_NEAR(bar.y - bars[c - 1]->y, bars[1]->y - bars[0]->y, 1e-6);  // top to bottom
        }
        EXPECT_GT(bar.height, 0);
        const double middle = bar.y + bar.height / 2;
        // The name right-aligned left of the axis, the mark right of the bar's end, both level with it.
        EXPECT_EQ(names[c]->align, Align::Right);
        EXPECT_LE(names[c]->x + names[c]->width, axis.x);
        EXPECT_NEAR(names[c]->y + names[c]->height / 2, middle, 1e-6);
        EXPECT_GE(marks[c]->x, bar.x + bar.width);
        // The mark begins less than 1 mm after the end of its bar, so it follows the bar's length
        // instead of standing in a fixed column.
        EXPECT_LT(marks[c]->x, bar.x + bar.width + 1);
        EXPECT_NEAR(marks[c]->y + marks[c]->height / 2, middle, 1e-6);
    }
    // The equal spacing checked in the loop would also hold for bars running upwards; this
    // comparison fixes the order as top to bottom.
    EXPECT_GT(bars[1]->y, bars[0]->y);
    EXPECT_EQ(names[0]->text, "Aluguel");
    EXPECT_EQ(names[3]->text, "Salários");
    // A long name is cut, so that the bars keep most of the width.
    EXPECT_LT(names[4]->text.size(), longName.size());
    // Names may take up to 35 % of the chart's width, here 65.1 mm.
    EXPECT_LE(TextWidthMm(names[4]->font, names[4]->text), 186 * 0.35 + 0.01);
    // The totals add up to 10510.3, so 1500 is 14.27 % of them and 8000 is 76.12 %.
    EXPECT_EQ(marks[0]->text, "14,27 %");
    EXPECT_EQ(marks[3]->text, "76,12 %");
    // The value axis along the bottom, rising to the right.
    const auto labels = AxisLabels(items, true);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels.front().second, 0);
    EXPECT_NEAR(labels.front().first, axis.x, 1e-6);
    EXPECT_GE(labels.back().second, 8000);
    for (size_t i = 1; i < labels.size(); ++i) EXPECT_GT(labels[i].first, labels[i - 1].first);
}

TEST_F(ReportChart, PercentageMarksAddUpToOneHundred) {
    const std::vector<std::vector<double>> cases = {
        {1, 1, 1},          {1, 2},       {5},   {0.01, 99999.99}, {7, 7, 7, 7, 7, 7},
        {1500, 320.4, 89.9, 8000}, {-1, 3}, {2, 1, 1, 1, 1, 1, 1, 1, 1}, {1e-3, 2e-3, 3e-3},
    };
    for (const std::vector<double>& values : cases) {
        SCOPED_TRACE(testing::PrintToString(values));
        std::vector<std::optional<double>> totals(values.begin(), values.end());
        double magnitude = 0;
        // Shares are taken of the sum of absolute values, so a negative total still gets a
        // positive percentage: -1 and 3 show as 25 % and 75 %.
        for (double v : values) magnitude += std::abs(v);
        const std::vector<DrawItem> items =
            LayOutChart(Accounts(std::vector<std::string>(values.size(), "Conta"), totals), 186, 227);
        const auto marks = Parts(items, "mark");
        ASSERT_EQ(marks.size(), values.size());
        double sum = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const double shown = Parse(marks[i]->text);
            EXPECT_NEAR(shown, std::abs(values[i]) / magnitude * 100, 0.005 + 1e-9) << marks[i]->text;
            sum += shown;
        }
        // Two decimals put each mark off by at most 0.005, so the sum may miss 100 by that much
        // per mark. Three equal values print 33,33 % each and add up to 99.99, within the 0.015
        // allowed.
        EXPECT_NEAR(sum, 100, 0.005 * static_cast<double>(values.size()) + 1e-9);
    }
    // A series of zeros has nothing to share out.
    const auto zeroItems = LayOutChart(Accounts({"A", "B"}, Values({0, 0})), 186, 227);
    const auto zeros = Parts(zeroItems, "mark");
    ASSERT_EQ(zeros.size(), 2u);
    // The sum of zeros cannot serve as a divisor, so each share is shown as plain zero.
    EXPECT_EQ(zeros[0]->text, "0 %");
    // Missing values have neither bar nor mark.
    const auto some = LayOutChart(Accounts({"A", "B", "C"}, {1.0, std::nullopt, 3.0}), 186, 227);
    EXPECT_EQ(Parts(some, "mark").size(), 2u);
    // The missing value takes no part in the sum: 3 out of 4 is 75 %. The second mark therefore
    // belongs to category C, not B.
    EXPECT_EQ(Parts(some, "mark")[1]->text, "75 %");
    EXPECT_EQ(Bars(some).size(), 2u);
}

TEST_F(ReportChart, FilledFromRows) {
    MemoryRowSource rows({"MEM_Total", "MEM_Plano"});
    auto row = [&](FieldValue total, const char* name) { rows.AddRow({std::move(total), FieldValue::Text(name)}); };
    row(FieldValue::Float(1500), "Aluguel");
    row(FieldValue::Float(0), "Bancos");
    row(FieldValue::Float(320.4), "Energia");
    row(FieldValue::Int(-50), "Estorno");
    row(FieldValue::Null(), "Juros");
    row(FieldValue::Int(8000), "Salários");
    // The old category and its value must be gone after filling; if rows were appended instead,
    // the comparisons below would find them.
    Chart chart = Accounts({"velho"}, Values({1}));
    for (int pass = 0; pass < 2; ++pass) {  // a second filling replaces the first
        // Field names are matched without regard to case. The last argument keeps only rows with a
        // total above zero, so Bancos (0), Estorno (-50) and Juros (null) drop out together with
        // their names. The second pass also needs the row source to be readable again from its
        // start.
        FillChart(chart, rows, "mem_plano", {"MEM_TOTAL"}, true);
        EXPECT_EQ(chart.categories, (std::vector<std::string>{"Aluguel", "Energia", "Salários"}));
        EXPECT_EQ(chart.series[0].values, Values({1500, 320.4, 8000}));
    }
    // Without the last argument all six rows stay. A null total becomes a missing value, which is
    // kept apart from the 0 of Bancos.
    FillChart(chart, rows, "MEM_Plano", {"MEM_Total"});
    EXPECT_EQ(chart.categories.size(), 6u);
    EXPECT_EQ(chart.series[0].values,
              (std::vector<std::optional<double>>{1500.0, 0.0, 320.4, -50.0, std::nullopt, 8000.0}));

    // Two series from two fields, one category per row.
    MemoryRowSource months({"Mes", "Saques", "Depositos"});
    months.AddRow({FieldValue::Text("Jan"), FieldValue::Float(10), FieldValue::Float(20)});
    months.AddRow({FieldValue::Text("Fev"), FieldValue::Null(), FieldValue::Float(30)});
    // Both series start without values, but the twelve month names are already there; filling must
    // cut them down to the two rows.
    Chart monthly = *Monthly({}, {});
    FillChart(monthly, months, "Mes", {"Saques", "Depositos"});
    EXPECT_EQ(monthly.categories, (std::vector<std::string>{"Jan", "Fev"}));
    EXPECT_EQ(monthly.series[0].values, (std::vector<std::optional<double>>{10.0, std::nullopt}));
    EXPECT_EQ(monthly.series[1].values, Values({20, 30}));
    // Two months of two series make four places, less the missing withdrawal in February. The
    // temporary item list lives until the end of the expression, long enough for the count.
    EXPECT_EQ(Bars(LayOutChart(monthly, 186, 136)).size(), 3u);

    // Errors leave the chart as it was.
    EXPECT_THROW(FillChart(monthly, months, "Conta", {"Saques", "Depositos"}), platform::Exception);
    EXPECT_THROW(FillChart(monthly, months, "Mes", {"Saques", "Valor"}), platform::Exception);
    EXPECT_THROW(FillChart(monthly, months, "Mes", {"Saques"}), platform::Exception);  // two series, one field
    EXPECT_EQ(monthly.categories.size(), 2u);
    EXPECT_EQ(monthly.series[1].values.size(), 2u);
    // Clearing removes the categories but keeps the two series, so the same chart can be filled
    // again with the same number of fields.
    monthly.Clear();
    EXPECT_EQ(monthly.CategoryCount(), 0u);
    EXPECT_EQ(monthly.series.size(), 2u);

    // A chart element must hold a chart.
    Report r;
    r.detail.height = 50;
    Element e;
    e.kind = ElementKind::Chart;
    e.name = "Chart1";
    e.width = 100;
    e.height = 50;
    r.detail.Add(e);
    // The element's chart pointer was left null, and Generate must refuse it with an exception.
    EXPECT_THROW(r.Generate(rows), platform::Exception);
}

// Rendering and the conversion from millimetres to pixels must use the same resolution, or the
// tests would sample the wrong places.
constexpr int kDpi = 72;

// Turns the first page of a PDF into an image through pdftoppm. With -singlefile the output is
// named stem plus ".png", without a page number. Both paths stand in single quotes for the shell,
// so they must not contain one themselves.
QImage Render(const std::string& pdf, const std::string& stem) {
    int status = 0;
    const std::string out =
        test::RunCommand("pdftoppm -png -r " + std::to_string(kDpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" + stem + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // If the command fails, the failure is recorded but the function still returns, with a null
    // image when there is no file to load; callers check isNull before reading pixels.
    return QImage(QString::fromStdString(stem + ".png"));
}

// An inch is 25.4 mm, and adding 0.5 before the cut rounds to the nearest pixel: 100 mm gives 283.
// The rounding holds only for positions that are not negative.
int Pixel(double mm) { return static_cast<int>(mm * kDpi / 25.4 + 0.5); }

TEST_F(ReportChart, PdfHasOnePageShowingEachBarInItsColour) {
    struct Case {
        const char* what;
        std::vector<std::optional<double>> withdrawals, deposits;
        int red, blue;
    };
    // April's payables are 2000 here instead of the 0 in kPayables, because a bar of height 0
    // would leave no red run to count.
    const Case cases[] = {
        {"twelve months of both series", Values({1200, 3400.5, 800, 2000, 1500, 2200, 2600, 1900, 3100, 2500, 1700, 900}),
         kReceivables, 12, 12},
        {"withdrawals only up to March", Values({700, 900, 400}), kReceivables, 3, 12},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three rows would print the band three times: the page limit keeps the report to one page.
        Report r;
        DisplayList list = ChartReport(Monthly(c.withdrawals, c.deposits), 136, 3);
        ASSERT_EQ(list.pages.size(), 1u);
        // The counter is raised here and read again for the image name below, so each case writes
        // its own pair of files.
        const std::string pdf = folder / ("chart" + std::to_string(++n) + ".pdf");
        QString error;
        ASSERT_TRUE(WritePdf(list, QString::fromStdString(pdf), &error)) << error.toStdString();
        EXPECT_EQ(test::InfoField(test::RunCommand("pdfinfo '" + pdf + "'"), "Pages"), "1");
        const QImage page = Render(pdf, folder / ("chart" + std::to_string(n)));
        ASSERT_FALSE(page.isNull());
        // A row of pixels just above the axis crosses every bar.
        const double axis = Axes(list.pages[0].items, true)[0]->y;
        // The row lies 2 mm above the axis, low enough to cross even the shortest bar, so each bar
        // shows up as one run of its colour.
        const test::Runs runs = test::CountRuns(page, Pixel(axis - 2));
        EXPECT_EQ(runs.red, c.red);
        EXPECT_EQ(runs.blue, c.blue);
        EXPECT_EQ(runs.red + runs.blue, c.red + c.blue);
        // Higher up only the bars that reach there: the tallest deposit bar (April, 3500).
        const test::Runs top = test::CountRuns(page, Pixel(Bars(list.pages[0].items).back()->y - 20));
        EXPECT_LT(top.red + top.blue, c.red + c.blue);
    }
}

TEST_F(ReportChart, PdfBarsShadeFromLeftToRight) {
    DisplayList list = ChartReport(std::make_shared<Chart>(Accounts({"Aluguel", "Salários"}, Values({1500, 8000}))), 227);
    const std::string pdf = folder / "accounts.pdf";
    ASSERT_TRUE(WritePdf(list, QString::fromStdString(pdf)));
    EXPECT_EQ(test::InfoField(test::RunCommand("pdfinfo '" + pdf + "'"), "Pages"), "1");
    const QImage page = Render(pdf, folder / "accounts");
    ASSERT_FALSE(page.isNull());
    // The second bar is Salários, the longer of the two, which gives the gradient the most room.
    const DrawItem& bar = *Bars(list.pages[0].items)[1];
    const int y = Pixel(bar.y + bar.height / 2);
    // Both samples are taken 1 mm inside the bar, halfway up, to stay clear of blurred edge
    // pixels.
    const QRgb left = page.pixel(Pixel(bar.x + 1), y), right = page.pixel(Pixel(bar.x + bar.width - 1), y);
    EXPECT_GT(qBlue(left), 200);
    EXPECT_GT(qBlue(right), 200);
    // Blue is strong at both ends, so red tells them apart: it starts near 192, the C0 of the
    // gradient's first colour, and falls towards the right.
    EXPECT_GT(qRed(left), 150);  // light at the left
    EXPECT_LT(qRed(right), 40);  // full blue at the right
    const auto text = test::RunCommand("pdftotext -layout '" + pdf + "' -");
    // 8000 out of 9500 is 84.21 %. Finding it with pdftotext shows that the marks are stored as
    // text in the PDF, not merely drawn as shapes.
    EXPECT_NE(text.find("84,21 %"), std::string::npos) << text;
    EXPECT_NE(text.find("Salários"), std::string::npos) << text;
}
}  // namespace
}  // namespace platform::report
