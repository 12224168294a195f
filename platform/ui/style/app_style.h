#pragma once
// The program's widget style: Fusion with three marks of its own that every look shares. Password
// edits show '#' for each typed character; the button with the keyboard focus carries a dotted
// frame inside its border; and a check box (also in a grid cell) keeps a border in the text's
// colour, so that an unticked box shows on dark looks too.
#include <QProxyStyle>

namespace platform::ui {

class AppStyle : public QProxyStyle {
public:
    AppStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace platform::ui
