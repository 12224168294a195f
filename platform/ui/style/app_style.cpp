/*
 * Lets Fusion draw first and then paints the extra frames on top, so they are not covered by the
 * base drawing. The painter is saved and restored around each addition because the caller goes on
 * using it.
 */
#include "platform/ui/style/app_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace platform::ui {

// The proxy takes ownership of the Fusion style it wraps.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !(option->state & State_HasFocus)) return;
    painter->save();
    painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width: on a button 80 wide it
    // runs from column 3 to 76, leaving three free on each side.
    painter->drawRect(option->rect.adjusted(3, 3, -4, -4));
    painter->restore();
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A grid cell's check box is drawn through this element too.
    if (element != PE_IndicatorCheckBox) return;
    painter->save();
    QColor border = option->palette.color(QPalette::Text);
    // A disabled box gets a fainter border from the same text colour.
    border.setAlpha(option->state & State_Enabled ? 200 : 90);
    painter->setPen(QPen(border, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

}  // namespace platform::ui
