/*
 * Paints a half-transparent black sheet over a parent widget; DimWidget follows the parent's size
 * through an event filter, and DimGuard ties one sheet to a scope.
 */
#include "platform/ui/overlay/dim_widget.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace platform::ui {

DimWidget::DimWidget(QWidget* covered) : QWidget(covered) {
    setObjectName("DimWidget");
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (covered) covered->installEventFilter(this);
}

void DimWidget::Cover() {
    if (QWidget* p = parentWidget()) setGeometry(p->rect());
    raise();
    show();
}

void DimWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

bool DimWidget::eventFilter(QObject* watched, QEvent* event) {
    // Resizes are followed only while the sheet shows; one missed while hidden is made up by
    // Cover, which takes the parent's rectangle afresh.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) setGeometry(parentWidget()->rect());
    return false;
}

DimGuard::DimGuard(QWidget* covered) {
    if (!covered) return;
    sheet_ = new DimWidget(covered);
    sheet_->Cover();
}

DimGuard::~DimGuard() { delete sheet_; }

}  // namespace platform::ui
