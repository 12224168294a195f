/*
 * Turns the name of a look into a palette and puts it on the application. ApplyStyle asks
 * StylePalette first, so an unknown name ends before anything is changed; then it makes sure an
 * AppStyle is in place, sets the palette and records the name. One table supplies both the colours
 * and the order of StyleNames.
 */
#include "platform/ui/style/style_registry.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "platform/ui/style/app_style.h"

namespace platform::ui {
namespace {

// A null window colour marks a look without colours of its own. StylePalette tests that field
// alone, so a row that sets it must set the other colours too.
struct Look {
    const char* name;
    const char* window;
    const char* text;
    const char* base;
    const char* button;
    const char* highlight;
};

// Window, text, field, button and selection colours of each look (the "Windows" look has none).
const Look kLooks[] = {
    {"Amakrits", "#3b3b3b", "#f0e6d2", "#2a2a2a", "#4a4036", "#c47f2c"},
    {"Aqua Light Slate", "#e4eaf0", "#1e2a36", "#ffffff", "#cfd9e3", "#3f8fd2"},
    {"Cyan Night", "#1f2a33", "#e0f4f7", "#162028", "#27404d", "#00a5b8"},
    {"Luna", "#ece9d8", "#000000", "#ffffff", "#d4d0c8", "#316ac5"},
    {"Slate Classico", "#d6d9de", "#1a1a1a", "#fafafa", "#c3c8cf", "#56708f"},
    {"Smokey Quartz Kamri", "#4b4646", "#efe9e4", "#3a3636", "#5c5555", "#a17f6a"},
    {"Turquoise Gray", "#d9e0e0", "#1c2626", "#ffffff", "#c2d1d1", "#2a9d9d"},
    {"Windows", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Windows10 Blue", "#f0f0f0", "#000000", "#ffffff", "#e1e1e1", "#0078d7"},
};

QString& Current() { static QString name = "Windows"; return name; }

QPalette FusionPalette() {
    // The factory hands over a new style, which is deleted once its palette has been copied.
    QStyle* fusion = QStyleFactory::create("Fusion");
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    return p;
}

}  // namespace

const QStringList& StyleNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const Look& look : kLooks) list << QString::fromUtf8(look.name);
        return list;
    }();
    return names;
}

bool StylePalette(const QString& name, QPalette& palette) {
    for (const Look& look : kLooks) {
        if (name != QString::fromUtf8(look.name)) continue;
        if (!look.window) {
            palette = FusionPalette();
            return true;
        }
        const QColor window(look.window), text(look.text), base(look.base), button(look.button),
            highlight(look.highlight);
        QPalette p;
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        // Alternate rows move slightly away from the field colour: white (lightness 255) is
        // darkened to about 243, while "#162028" (lightness 31) is made lighter.
        p.setColor(QPalette::AlternateBase, base.lightness() > 128 ? base.darker(105) : base.lighter(115));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Highlight, highlight);
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, base);
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, text.lightness() > 128 ? text.darker(150) : text.lighter(200));
        // Disabled text shifts from the window colour towards the middle: darker on a light
        // window, lighter on a dark one. It must be set after the calls above, which give a role
        // the same colour in every state.
        const QColor muted = window.lightness() > 128 ? window.darker(160) : window.lighter(170);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, muted);
        palette = p;
        return true;
    }
    return false;
}

bool ApplyStyle(const QString& name) {
    QPalette palette;
    if (!StylePalette(name, palette)) return false;
    // An AppStyle already in place is kept, so changing looks only swaps the palette. The
    // application owns the style it is given.
    if (!dynamic_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
    // Follows the style, so that the look's colours are laid over whatever palette a new style
    // brings.
    QApplication::setPalette(palette);
    Current() = name;
    return true;
}

QString CurrentStyle() { return Current(); }

}  // namespace platform::ui
