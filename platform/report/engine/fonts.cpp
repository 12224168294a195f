#include "platform/report/engine/fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "platform/runtime/exceptions.h"

namespace platform::report {
namespace {

struct Mapping {
    const char* name;
    const char* family;
};
constexpr Mapping kMappings[] = {
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
};

// Metrics are taken on an image of 2540 dots per inch: one dot is 0.01 mm, fine enough that
// hinting and rounding to whole dots do not show.
constexpr double kDotsPerMm = 100.0;

const QImage& MeasuringDevice() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(static_cast<int>(kDotsPerMm * 1000));
        i.setDotsPerMeterY(static_cast<int>(kDotsPerMm * 1000));
        return i;
    }();
    return image;
}

const QFontMetricsF& Metrics(const FontStyle& style) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw Exception("Reports need a running GUI application");
    using Key = std::tuple<std::string, double, bool, bool>;
    static std::map<Key, std::unique_ptr<QFontMetricsF>> cache;
    const Key key{style.family, style.pointSize, style.bold, style.underline};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_unique<QFontMetricsF>(ToQFont(style), &MeasuringDevice())).first;
    return *it->second;
}

}  // namespace

std::string MappedFamily(const std::string& family) {
    for (const Mapping& m : kMappings)
        if (QString::fromUtf8(family.c_str()).compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return m.family;
    return family;
}

void InstallFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const Mapping& m : kMappings) QFont::insertSubstitution(m.name, m.family);
}

QFont ToQFont(const FontStyle& style) {
    InstallFontSubstitutions();
    QFont font(QString::fromStdString(MappedFamily(style.family)));
    // Sizes outside what any report prints are held to sane bounds (and NaN to the default).
    font.setPointSizeF(style.pointSize >= 1 ? std::min(style.pointSize, 200.0) : style.pointSize > 0 ? 1 : 10);
    font.setBold(style.bold);
    font.setUnderline(style.underline);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

double TextWidthMm(const FontStyle& style, const std::string& text) {
    // Qt measures in 26.6 fixed point, which overflows past some ten thousand characters at this
    // resolution: long texts are measured in pieces (never splitting a surrogate pair).
    constexpr qsizetype kPiece = 512;
    const QString q = QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
    const QFontMetricsF& m = Metrics(style);
    double width = 0;
    for (qsizetype at = 0; at < q.size();) {
        qsizetype n = std::min(kPiece, q.size() - at);
        if (at + n < q.size() && q[at + n - 1].isHighSurrogate()) --n;
        width += m.horizontalAdvance(q.mid(at, n));
        at += n;
    }
    return width / kDotsPerMm;
}

double LineHeightMm(const FontStyle& style) { return Metrics(style).height() / kDotsPerMm; }

std::string FitText(const FontStyle& style, const std::string& text, double width) {
    // No printed line holds more than a few hundred characters: measuring only the start keeps a
    // huge text from costing time in proportion to its length on every line.
    constexpr qsizetype kLongestLine = 512;
    const QString whole = QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
    const QString q = whole.left(kLongestLine);
    const QFontMetricsF& m = Metrics(style);
    const double limit = width * kDotsPerMm + 1;  // one dot of slack against rounding
    auto fits = [&](qsizetype n) { return m.horizontalAdvance(q.left(n)) <= limit; };
    if (q.size() == whole.size() && fits(q.size())) return text;
    // The longest start that fits: doubling, then halving, so short lines cost little.
    qsizetype low = 0, high = 1;
    while (high <= q.size() && fits(high)) {
        low = high;
        high *= 2;
    }
    high = std::min(high - 1, q.size());
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(mid)) low = mid;
        else high = mid - 1;
    }
    if (low > 0 && low < q.size() && q[low - 1].isHighSurrogate()) --low;
    return q.left(low).toStdString();
}

}  // namespace platform::report
