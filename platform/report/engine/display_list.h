#pragma once
// The laid-out report: pages of draw items placed in millimetres from the paper's top left corner.
// Every device (PDF, printer, preview) paints this list; tests read it directly.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/engine/style.h"

namespace platform::report {

struct DrawItem {
    enum class Kind { Text, Line, Box, CheckBox, Fill };
    Kind kind = Kind::Text;
    double x = 0, y = 0, width = 0, height = 0;  // mm
    // Text
    std::string text;
    FontStyle font;
    Align align = Align::Left;
    // Line and Box
    LineStyle lineStyle = LineStyle::Solid;
    double weight = 0.75;  // points
    // CheckBox
    bool checked = false;
    // Fill: a rectangle painted in color (0xRRGGBB) without a frame; with gradient it shades from
    // gradientFrom at its left edge to color at its right edge.
    uint32_t color = 0;
    bool gradient = false;
    uint32_t gradientFrom = 0;
    // The name of the element that produced the item ("" for unnamed elements).
    std::string element;
    // Items of an element drawn in several pieces (a chart) say which piece they are: part names
    // it ("bar", "category", ...), series and category index it where they apply (-1 otherwise).
    std::string part;
    int series = -1, category = -1;
};

struct Page {
    std::vector<DrawItem> items;
};

struct DisplayList {
    std::string documentName;
    double paperWidth = 210, paperHeight = 297;  // mm
    std::vector<Page> pages;

    bool Landscape() const { return paperWidth > paperHeight; }
    // The texts of a page in reading order (top to bottom, then left to right).
    std::vector<const DrawItem*> Texts(size_t page) const;
    // One line per item, pages in order, items in reading order: a stable text for tests and for
    // looking at a layout.
    std::string Dump() const;
};

}  // namespace platform::report
