#pragma once
// Fonts of report layouts. Layouts name Windows fonts ("Courier New", "Arial", "Times New Roman");
// they map to the metric-compatible Liberation fonts (Debian's fonts-liberation), so that texts
// measure the same on every machine. Measuring needs a QGuiApplication (the GUI thread).
#include <QFont>
#include <string>

#include "platform/report/engine/style.h"

namespace platform::report {

// The family a layout's font name is drawn with.
std::string MappedFamily(const std::string& family);
// Registers the substitutions with Qt, so that a QFont naming "Courier New" also finds Liberation
// Mono. Called by the measuring and painting code; harmless when repeated.
void InstallFontSubstitutions();
QFont ToQFont(const FontStyle& style);

// Text metrics in millimetres at the font's true size.
double TextWidthMm(const FontStyle& style, const std::string& text);
double LineHeightMm(const FontStyle& style);
// The longest start of text (whole characters) that fits in width mm.
std::string FitText(const FontStyle& style, const std::string& text, double width);

}  // namespace platform::report
