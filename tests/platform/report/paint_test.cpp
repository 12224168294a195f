// Painting the display list: each kind of item leaves its ink where the layout put it. Pages are
// painted onto an image of 10 dots per millimetre.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

#include "platform/report/engine/fonts.h"
#include "platform/report/output/output.h"
#include "tests/platform/report/report_fixture.h"

namespace platform::report {
namespace {

// One pixel covers 0.1 mm, so a position in millimetres becomes a pixel index by multiplying by
// 10: 12.2 mm is column 122.
constexpr int kDotsPerMm = 10;

// Puts the item alone on a one-page list and paints it on a white canvas of 2100 by 600 pixels, so
// any ink a check finds belongs to that item.
QImage Paint(const DrawItem& item) {
    DisplayList list;
    list.pages.emplace_back();
    list.pages[0].items.push_back(item);
    QImage image(210 * kDotsPerMm, 60 * kDotsPerMm, QImage::Format_RGB32);
    // 10 dots per millimetre are 10000 per metre. The resolution is set before the painter opens,
    // because a painter takes its device's metrics and the lookups below assume this scale.
    image.setDotsPerMeterX(kDotsPerMm * 1000);
    image.setDotsPerMeterY(kDotsPerMm * 1000);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPage(list, 0, painter);
    // The painter is closed before the image is handed out, since an image must not be copied or
    // moved while a painter is active on it.
    painter.end();
    return image;
}

// A point outside the image counts as paper. The grey limit of 160 ignores faint smoothed edges
// but still takes pure blue as ink, whose qGray is 39.
bool Ink(const QImage& image, double xMm, double yMm) {
    const int x = static_cast<int>(xMm * kDotsPerMm), y = static_cast<int>(yMm * kDotsPerMm);
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 160;
}

// Dark pixels in a rectangle given in millimetres.
int InkIn(const QImage& image, double x0, double y0, double x1, double y1) {
    int n = 0;
    // The right and bottom edges are excluded, so 40 to 50 mm by 20 to 50 mm covers exactly 100 by
    // 300 pixels.
    for (int y = static_cast<int>(y0 * kDotsPerMm); y < static_cast<int>(y1 * kDotsPerMm); ++y)
        for (int x = static_cast<int>(x0 * kDotsPerMm); x < static_cast<int>(x1 * kDotsPerMm); ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 160) ++n;
    return n;
}

// Changes between ink and paper along a horizontal or vertical run.
int Transitions(const QImage& image, bool horizontal, double fixedMm, double fromMm, double toMm) {
    int changes = 0;
    bool last = false;
    for (double t = fromMm; t < toMm; t += 1.0 / kDotsPerMm) {
        const bool ink = horizontal ? Ink(image, t, fixedMm) : Ink(image, fixedMm, t);
        // The first sample has nothing before it and counts no change. A run that starts and ends
        // on paper therefore gives 2 for one bar crossed and 4 for two.
        if (t > fromMm && ink != last) ++changes;
        last = ink;
    }
    return changes;
}

DrawItem Item(DrawItem::Kind kind, double x, double y, double w, double h) {
    DrawItem item;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.width = w;
    item.height = h;
    return item;
}

TEST(ReportPaint, EachItemLeavesItsInk) {
    // Must come before any painting or measuring of text, because Qt fonts need a running GUI
    // application.
    test::EnsureApplication();
    struct Case {
        const char* what;
        DrawItem item;
        std::function<void(const QImage&)> check;
    };
    // A horizontal rule has no height: it starts at 12 mm and ends at 12 + 186 = 198 mm. The
    // vertical one below has no width and runs from 5 to 45 mm.
    DrawItem solid = Item(DrawItem::Kind::Line, 12, 10, 186, 0);
    solid.weight = 1.5;
    DrawItem dashed = solid;
    dashed.lineStyle = LineStyle::Dashed;
    DrawItem twin = solid;
    twin.lineStyle = LineStyle::Double;
    // 3 points are about 1.06 mm, some 10 pixels, which leaves room for two strokes and a visible
    // gap.
    twin.weight = 3;
    DrawItem vertical = Item(DrawItem::Kind::Line, 50, 5, 0, 40);
    DrawItem box = Item(DrawItem::Kind::Box, 20, 10, 100, 30);
    DrawItem ticked = Item(DrawItem::Kind::CheckBox, 30, 20, 5, 5);
    ticked.checked = true;
    // Differs from the ticked box in the flag alone, so ink inside the frame can come from nothing
    // but the tick.
    DrawItem empty = ticked;
    empty.checked = false;
    DrawItem right = Item(DrawItem::Kind::Text, 20, 10, 100, 4.2);
    // Eight characters of Courier New 10 advance 6 points each, about 16.9 mm in all. In a box
    // from 20 to 120 mm that puts the ink at about 103 to 120 when right-aligned, 20 to 37
    // left-aligned and 61.5 to 78.5 centred.
    right.text = "1.234,56";
    right.align = Align::Right;
    DrawItem left = right;
    left.align = Align::Left;
    DrawItem centred = right;
    centred.align = Align::Center;
    DrawItem big = left;
    big.font = FontStyle{"Arial", 16, true, false};
    big.height = 7;
    DrawItem fill = Item(DrawItem::Kind::Fill, 40, 20, 10, 30);
    // Blue is the low byte, as the pixel check against qRgb(0, 0, 255) confirms.
    fill.color = 0x0000FF;
    DrawItem flat = fill;
    flat.height = 0;
    const Case cases[] = {
        {"solid rule across its width", solid,
         [](const QImage& i) {
             EXPECT_EQ(Transitions(i, true, 10, 5, 205), 2);  // ink from 12 to 198 mm only
             EXPECT_TRUE(Ink(i, 12.2, 10));
             EXPECT_TRUE(Ink(i, 197.8, 10));
             EXPECT_FALSE(Ink(i, 100, 11));  // 1.5 pt is about half a millimetre
         }},
        {"filled rectangle: all of it and nothing else", fill,
         [](const QImage& i) {
             EXPECT_EQ(InkIn(i, 40, 20, 50, 50), 100 * 300);
             // The same count over the whole page as inside the rectangle proves that nothing was
             // painted outside it.
             EXPECT_EQ(InkIn(i, 0, 0, 210, 60), 100 * 300);
             EXPECT_EQ(i.pixel(450, 350), qRgb(0, 0, 255));
         }},
        {"a fill of no height paints nothing", flat, [](const QImage& i) { EXPECT_EQ(InkIn(i, 0, 0, 210, 60), 0); }},
        {"dashed rule", dashed, [](const QImage& i) { EXPECT_GT(Transitions(i, true, 10, 5, 205), 20); }},
        {"double rule: two thin rules with paper between", twin,
         [](const QImage& i) {
             EXPECT_EQ(Transitions(i, false, 100, 8, 12), 4);
             EXPECT_FALSE(Ink(i, 100, 10));
         }},
        {"vertical rule", vertical,
         [](const QImage& i) {
             EXPECT_EQ(Transitions(i, false, 50, 1, 55), 2);
             EXPECT_EQ(Transitions(i, true, 20, 40, 60), 2);
         }},
        {"box: a frame, empty inside", box,
         [](const QImage& i) {
             EXPECT_EQ(Transitions(i, true, 25, 10, 130), 4);
             EXPECT_EQ(Transitions(i, false, 70, 5, 45), 4);
             // The rectangle is drawn in by 2 mm on each side to stay clear of the frame's own
             // strokes.
             EXPECT_EQ(InkIn(i, 22, 12, 118, 38), 0);
         }},
        {"ticked check box", ticked, [](const QImage& i) { EXPECT_GT(InkIn(i, 30.5, 20.5, 34.5, 24.5), 10); }},
        {"empty check box", empty,
         [](const QImage& i) {
             // Half a millimetre inside the frame there must be no ink; the next check goes half a
             // millimetre outside to catch the frame itself.
             EXPECT_EQ(InkIn(i, 30.5, 20.5, 34.5, 24.5), 0);
             EXPECT_GT(InkIn(i, 29.5, 19.5, 35.5, 25.5), 10);
         }},
        {"right-aligned text", right,
         [](const QImage& i) {
             EXPECT_GT(InkIn(i, 103, 10, 120, 14.2), 20);
             EXPECT_EQ(InkIn(i, 0, 0, 102, 60), 0);
         }},
        {"left-aligned text", left,
         [](const QImage& i) {
             EXPECT_GT(InkIn(i, 20, 10, 37, 14.2), 20);
             EXPECT_EQ(InkIn(i, 38, 0, 210, 60), 0);
         }},
        {"centred text", centred,
         [](const QImage& i) {
             EXPECT_GT(InkIn(i, 61, 10, 79, 14.2), 20);
             EXPECT_EQ(InkIn(i, 0, 0, 60, 60) + InkIn(i, 80, 0, 210, 60), 0);
         }},
        {"a larger font is painted as wide as it was measured", big,
         [&big](const QImage& i) {
             // The expected end comes from the measuring function, so painting and measuring must
             // agree: ink in the last 2 mm before it, none from 0.3 mm after it.
             const double end = 20 + TextWidthMm(big.font, big.text);
             EXPECT_GT(end, 38);  // wider than the same text in Courier New 10
             EXPECT_GT(InkIn(i, end - 2, 10, end, 17), 0);
             EXPECT_EQ(InkIn(i, end + 0.3, 0, 210, 60), 0);
             EXPECT_GT(InkIn(i, 20, 14.5, end, 17), 0);  // and taller
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Paint(c.item));
    }
}

}  // namespace
}  // namespace platform::report
