#pragma once
// A translucent black sheet laid over a widget (alpha 128 of 255), so that the widget looks
// dimmed behind a dialog. It is a child of the widget, follows its size and needs no compositor.
#include <QWidget>

namespace platform::ui {

class DimWidget : public QWidget {
public:
    explicit DimWidget(QWidget* covered);
    // Covers the parent's whole area, raises itself above the other children and shows.
    void Cover();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Dims a widget for the life of the guard; the sheet goes away whatever happens. A null widget
// dims nothing.
class DimGuard {
public:
    explicit DimGuard(QWidget* covered);
    ~DimGuard();
    DimGuard(const DimGuard&) = delete;
    DimGuard& operator=(const DimGuard&) = delete;

private:
    DimWidget* sheet_ = nullptr;
};

}  // namespace platform::ui
