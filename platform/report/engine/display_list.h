#pragma once
// The laid-out report: pages of draw items placed in millimetres from the paper's top left corner.
// Every device (PDF, printer, preview) paints this list; tests read it directly.
#include <string>
#include <vector>

#include "platform/report/engine/style.h"

namespace platform::report {

struct DrawItem {
    enum class Kind { Text, Line, Box, CheckBox };
    Kind kind = Kind::Text;
    double x = 0, y = 0, width = 0, height = 0;  // mm
    // Text
    std::string text;
    FontSpec font;
    Align align = Align::Left;
    // Line and Box
    LineStyle lineStyle = LineStyle::Solid;
    double weight = 0.75;  // points
    // CheckBox
    bool checked = false;
    // The name of the element that produced the item ("" for unnamed elements).
    std::string element;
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
