/*
 * Tracks the modal windows now shown, through a filter on the application, and covers the main
 * window while that set is not empty. Show and Hide events change the set, and Update turns the
 * set and the enabled flag into the sheet's visibility.
 */
#include "platform/ui/overlay/modal_overlay.h"

#include <QApplication>
#include <QEvent>

#include "platform/ui/overlay/dim_widget.h"

namespace platform::ui {

ModalOverlay::ModalOverlay(QWidget* mainWindow) : QObject(mainWindow), main_(mainWindow) {
    sheet_ = new DimWidget(mainWindow);
    sheet_->setObjectName("ModalOverlay");
    qApp->installEventFilter(this);
}

ModalOverlay::~ModalOverlay() { qApp->removeEventFilter(this); }

void ModalOverlay::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

bool ModalOverlay::Shown() const { return sheet_ && sheet_->isVisible(); }

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // The sheet is a child, not a window, so its own Show and Hide stop here and do not re-enter
    // Update.
    if (!w->isWindow() || w == main_) return false;
    if (type == QEvent::Show && w->windowModality() != Qt::NonModal) {
        modals_.insert(w);
        // A dialog deleted while shown never reports its hiding.
        if (!watched_.contains(w)) {
            watched_.insert(w);
            connect(w, &QObject::destroyed, this, [this, w] {
                watched_.remove(w);
                if (modals_.remove(w)) Update();
            });
        }
        Update();
    } else if (type == QEvent::Hide && modals_.remove(w)) {
        Update();
    }
    return false;
}

void ModalOverlay::Update() {
    if (!sheet_) return;
    // Windows are recorded even while disabled, so enabling with a modal one open covers at once.
    if (enabled_ && !modals_.isEmpty() && main_)
        sheet_->Cover();
    else
        sheet_->hide();
}

}  // namespace platform::ui
