#include "platform/ui/message/message_service.h"

#include "platform/ui/keys/key_navigator.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/overlay/dim_widget.h"

namespace platform::ui {
namespace {

MessagePresenter*& Presenter() { static MessagePresenter* p = nullptr; return p; }
ModalRunner& Runner() { static ModalRunner r; return r; }
QPointer<QWidget>& Main() { static QPointer<QWidget> w; return w; }
const char* const kSuppressProperty = "vermanaMessageDepth";

class DefaultPresenter : public MessagePresenter {
public:
    int Present(const MessageRequest& request) override {
        std::unique_ptr<QDialog> box(BuildMessageBox(request, MessageService::MainWindow()));
        box->adjustSize();
        if (QWidget* main = MessageService::MainWindow()) {
            QRect area = main->frameGeometry();
            QRect r = box->frameGeometry();
            r.moveCenter(area.center());
            box->move(r.topLeft());
        }
        int result = RunModal(*box);
        return MessageBoxResult(*box, result);
    }
};

// Raises the owner's suppression count for the guard's life.
class SuppressGuard {
public:
    explicit SuppressGuard(QWidget* owner) : owner_(owner) {
        if (owner_) owner_->setProperty(kSuppressProperty, owner_->property(kSuppressProperty).toInt() + 1);
    }
    ~SuppressGuard() {
        if (owner_) owner_->setProperty(kSuppressProperty, owner_->property(kSuppressProperty).toInt() - 1);
    }

private:
    QPointer<QWidget> owner_;
};

}  // namespace

void FitTitle(QWidget& window) {
    if (window.windowFlags() & Qt::FramelessWindowHint) return;  // no title bar
    // The title bar's text is bold in most window managers; its icon and three buttons take about
    // 120 pixels beside it.
    QFont font = window.font();
    font.setBold(true);
    int needed = QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 120;
    if (const QScreen* screen = window.screen()) needed = std::min(needed, screen->availableGeometry().width());
    if (window.minimumWidth() >= needed) return;
    if (window.maximumWidth() < needed) window.setMaximumWidth(needed);
    window.setMinimumWidth(needed);
}

namespace {

// Fixes the watched window at its size when it is shown (after the size is settled, before the
// window is mapped, so the window manager sees one size from the start). When its contents ask for
// more or less room later (a box shown or hidden), the fixed size moves by as much.
class ShownSizeKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            // What a resize or a title's width added to (or took from) the contents' own size.
            extra_ = window->size() - window->sizeHint();
            window->setFixedSize(window->size());
            shown_ = true;
        } else if (event->type() == QEvent::LayoutRequest && shown_ && window->layout()) {
            // The layout has had the event first and may have raised the minimum alone.
            const QSize wanted = window->sizeHint() + extra_;
            if (window->minimumSize() != wanted || window->maximumSize() != wanted) window->setFixedSize(wanted);
        }
        return false;
    }

private:
    QSize extra_;
    bool shown_ = false;
};

}  // namespace

void KeepShownSize(QWidget& window) {
    static const QString kName = QStringLiteral("shownSizeKeeper");
    if (window.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* keeper = new ShownSizeKeeper(&window);
    keeper->setObjectName(kName);
    window.installEventFilter(keeper);
}

int RunModal(QDialog& dialog) {
    FitTitle(dialog);
    // Enter walks a modal window's fields and presses its focused button, as in the tab forms;
    // a message box keeps its own keys.
    if (!qobject_cast<QMessageBox*>(&dialog)) KeyNavigator::Ensure(&dialog);
    return Runner() ? Runner()(dialog) : dialog.exec();
}

void SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

int MessageService::Show(const QString& text, const QString& buttons, DialogType type, QWidget* owner) {
    MessageRequest request{text, buttons, type, owner};
    SuppressGuard suppress(owner);
    DimGuard dim(owner && owner->isVisible() ? owner : nullptr);
    static DefaultPresenter fallback;
    MessagePresenter* presenter = Presenter() ? Presenter() : &fallback;
    int result = presenter->Present(request);
    if (request.YesNo()) return result == kResultYes ? kResultYes : kResultNo;
    return kResultOk;
}

void MessageService::SetPresenter(MessagePresenter* presenter) { Presenter() = presenter; }
void MessageService::SetMainWindow(QWidget* window) { Main() = window; }
QWidget* MessageService::MainWindow() { return Main(); }

bool MessageService::ActivationSuppressed(const QWidget* owner) {
    return owner && owner->property(kSuppressProperty).toInt() > 0;
}

QDialog* BuildMessageBox(const MessageRequest& request, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QString::fromUtf8("Atenção"));
    box->setText(QString(request.text).replace('\r', '\n'));
    switch (request.type) {
        case DialogType::Warning: box->setIcon(QMessageBox::Warning); break;
        case DialogType::Error: box->setIcon(QMessageBox::Critical); break;
        case DialogType::Information: box->setIcon(QMessageBox::Information); break;
        case DialogType::Confirmation: box->setIcon(QMessageBox::Question); break;
    }
    if (request.YesNo()) {
        QPushButton* yes = box->addButton(QString::fromUtf8("&Sim"), QMessageBox::YesRole);
        QPushButton* no = box->addButton(QString::fromUtf8("&Não"), QMessageBox::NoRole);
        yes->setObjectName("BotaoSim");
        no->setObjectName("BotaoNao");
        box->setDefaultButton(yes);
        box->setEscapeButton(no);
    } else {
        QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
        ok->setObjectName("BotaoOK");
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    return box;
}

int MessageBoxResult(const QDialog& dialog, int) {
    auto* box = qobject_cast<const QMessageBox*>(&dialog);
    if (!box) return kResultOk;
    QAbstractButton* clicked = box->clickedButton();
    if (!clicked) return box->findChild<QPushButton*>("BotaoNao") ? kResultNo : kResultOk;
    if (clicked->objectName() == "BotaoSim") return kResultYes;
    if (clicked->objectName() == "BotaoNao") return kResultNo;
    return kResultOk;
}

ScriptedMessages::ScriptedMessages() { MessageService::SetPresenter(this); }
ScriptedMessages::~ScriptedMessages() {
    if (Presenter() == this) MessageService::SetPresenter(nullptr);
}

int ScriptedMessages::Present(const MessageRequest& request) {
    shown.push_back(request);
    if (answers_.empty()) {
        ++unanswered;
        return request.YesNo() ? kResultNo : kResultOk;
    }
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace platform::ui
