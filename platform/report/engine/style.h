#pragma once
// Styles shared by report elements and draw items.
#include <string>

namespace platform::report {

enum class Align { Left, Center, Right };
enum class LineStyle { Solid, Dashed, Double };

struct FontStyle {
    std::string family = "Courier New";  // the name the layout asks for; see fonts.h for the mapping
    double pointSize = 10;
    bool bold = false;
    bool underline = false;

    bool operator==(const FontStyle&) const = default;
};

}  // namespace platform::report
