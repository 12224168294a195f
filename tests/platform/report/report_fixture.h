#pragma once
// Helpers of the report tests: the offscreen GUI application that layout needs, element builders
// and a look at the texts of a laid-out report.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/report/engine/report.h"
#include "platform/runtime/format_settings.h"

namespace platform::report::test {

inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_platform_report";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
}

// The application's Brazilian number and date conventions.
inline TFormatSettings Brazilian() {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.ShortDateFormat = "dd/mm/yyyy";
    return s;
}

inline Element Label(std::string text, double left, double top, double width = 0) {
    Element e;
    e.text = std::move(text);
    e.left = left;
    e.top = top;
    e.width = width;
    return e;
}

inline Element DBText(std::string field, double left, double top, double width, std::string format = {}) {
    Element e;
    e.kind = ElementKind::DBText;
    e.field = std::move(field);
    e.left = left;
    e.top = top;
    e.width = width;
    e.displayFormat = std::move(format);
    return e;
}

inline Element Calc(std::string name, std::string field, int resetGroup, std::string format,
                    CalcKind kind = CalcKind::Sum) {
    Element e;
    e.kind = ElementKind::Calc;
    e.name = std::move(name);
    e.field = std::move(field);
    e.resetGroup = resetGroup;
    e.displayFormat = std::move(format);
    e.calc = kind;
    e.left = 100;
    e.width = 40;
    e.align = Align::Right;
    return e;
}

inline Element Rule(double top, double width, LineStyle style = LineStyle::Solid, double weight = 1.5) {
    Element e;
    e.kind = ElementKind::Line;
    e.top = top;
    e.width = width;
    e.lineStyle = style;
    e.weight = weight;
    return e;
}

// Runs a command and returns what it wrote on its standard output; exit status in *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

// The value of one "Name: value" line of pdfinfo.
inline std::string InfoField(const std::string& info, const std::string& name) {
    std::istringstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) {
            const size_t start = line.find_first_not_of(' ', name.size() + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    return "<" + name + " missing>";
}

// The texts of every page, each page's in reading order.
inline std::vector<std::vector<std::string>> PageTexts(const DisplayList& list) {
    std::vector<std::vector<std::string>> pages;
    for (size_t p = 0; p < list.pages.size(); ++p) {
        pages.emplace_back();
        for (const DrawItem* item : list.Texts(p)) pages.back().push_back(item->text);
    }
    return pages;
}

// All texts of the report in reading order, pages one after the other.
inline std::vector<std::string> AllTexts(const DisplayList& list) {
    std::vector<std::string> all;
    for (const auto& page : PageTexts(list)) all.insert(all.end(), page.begin(), page.end());
    return all;
}

inline const DrawItem* FindItem(const DisplayList& list, size_t page, const std::string& text) {
    if (page >= list.pages.size()) return nullptr;
    for (const DrawItem& item : list.pages[page].items)
        if (item.kind == DrawItem::Kind::Text && item.text == text) return &item;
    return nullptr;
}

// Runs of each colour along one row of pixels: how many red and blue bars the row crosses.
struct Runs {
    int red = 0, blue = 0;
};
inline Runs CountRuns(const QImage& image, int y) {
    Runs runs;
    char last = ' ';
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        const char now = qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90    ? 'r'
                         : qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90 ? 'b'
                                                                             : ' ';
        if (now != last) {
            if (now == 'r') ++runs.red;
            if (now == 'b') ++runs.blue;
        }
        last = now;
    }
    return runs;
}

}  // namespace platform::report::test
