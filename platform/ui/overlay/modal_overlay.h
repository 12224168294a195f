#pragma once
// Dims the main window behind every modal window: an application-wide event filter that covers
// the main window with a DimWidget when a modal top-level widget is shown and uncovers it when the
// last one is hidden. It stays idle until enabled (the program enables it after its first
// activation, so the windows shown during start-up get no overlay).
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace platform::ui {

class DimWidget;

class ModalOverlay : public QObject {
public:
    explicit ModalOverlay(QWidget* mainWindow);
    ~ModalOverlay() override;

    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // Whether the overlay covers the main window now.
    bool Shown() const;
    // The sheet, for tests and for its geometry.
    DimWidget* Sheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    QPointer<QWidget> main_;
    DimWidget* sheet_ = nullptr;
    bool enabled_ = false;
    QSet<QObject*> modals_;   // modal windows now shown
    QSet<QObject*> watched_;  // windows whose destruction we follow
};

}  // namespace platform::ui
