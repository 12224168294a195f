/*
 * Puts the items of a page into reading order and writes them out as text. Texts and Dump share
 * one ordering and differ in which items they let through. Dump fixes the number of decimals and
 * the order of the lines, so that equal layouts give equal text.
 */
#include "platform/report/engine/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::report {
namespace {

// The pointers lead into page.items and hold only while that vector is neither changed nor
// destroyed.
std::vector<const DrawItem*> ReadingOrder(const Page& page, bool textsOnly) {
    std::vector<const DrawItem*> items;
    for (const DrawItem& item : page.items)
        if (!textsOnly || item.kind == DrawItem::Kind::Text) items.push_back(&item);
    // Stable, so that items at the same place keep the order in which they were added to the page.
    std::stable_sort(items.begin(), items.end(), [](const DrawItem* a, const DrawItem* b) {
        // Tops at most 0.0005 mm apart count as one line: texts at 10.0000 and 10.0004 are ordered
        // by their x alone.
        if (std::abs(a->y - b->y) > 0.0005) return a->y < b->y;
        return a->x < b->x;
    });
    return items;
}

// The mask keeps the text at six digits whatever the top byte holds; 0x0000FF gives "#0000ff".
std::string Colour(uint32_t rgb) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buffer;
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

}  // namespace

std::vector<const DrawItem*> DisplayList::Texts(size_t page) const {
    // Pages count from 0 here, while Dump prints their numbers from 1.
    if (page >= pages.size()) return {};
    return ReadingOrder(pages[page], true);
}

std::string DisplayList::Dump() const {
    std::string out;
    for (size_t p = 0; p < pages.size(); ++p) {
        out += "page " + std::to_string(p + 1) + "\n";
        for (const DrawItem* item : ReadingOrder(pages[p], false)) {
            out += Number(item->y) + " " + Number(item->x) + " " + Number(item->width) + "x" +
                   Number(item->height) + " ";
            switch (item->kind) {
                case DrawItem::Kind::Text:
                    out += "text ";
                    out += item->align == Align::Left ? "L" : item->align == Align::Right ? "R" : "C";
                    out += " " + item->font.family + " " + Number(item->font.pointSize);
                    if (item->font.bold) out += " bold";
                    if (item->font.underline) out += " underline";
                    out += " \"" + item->text + "\"";
                    break;
                case DrawItem::Kind::Line:
                case DrawItem::Kind::Box:
                    out += item->kind == DrawItem::Kind::Line ? "line " : "box ";
                    out += item->lineStyle == LineStyle::Solid    ? "solid"
                           : item->lineStyle == LineStyle::Dashed ? "dashed"
                                                                  : "double";
                    out += " " + Number(item->weight);
                    break;
                case DrawItem::Kind::CheckBox:
                    out += item->checked ? "checkbox on" : "checkbox off";
                    break;
                case DrawItem::Kind::Fill:
                    out += "fill ";
                    if (item->gradient) out += Colour(item->gradientFrom) + ">";
                    out += Colour(item->color);
                    break;
            }
            // An index of -1 is left out: the bar of series 0 in category 2 prints its part as
            // "bar s0 c2", a part without indexes prints its name alone.
            if (!item->part.empty()) {
                out += " <" + item->part;
                if (item->series >= 0) out += " s" + std::to_string(item->series);
                if (item->category >= 0) out += " c" + std::to_string(item->category);
                out += ">";
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace platform::report
