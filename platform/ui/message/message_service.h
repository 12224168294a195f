#pragma once
// The program's only message box. Every message goes through MessageService::Show, which hands it
// to a presenter: by default a Portuguese QMessageBox run through the modal runner; tests install
// a presenter that answers from a script, so no test ever blocks on a dialog.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

namespace platform::ui {

enum class DialogType { Warning, Error, Information, Confirmation };

// The platform's modal results that callers test.
constexpr int kResultOk = 1;
constexpr int kResultYes = 6;
constexpr int kResultNo = 7;

struct MessageRequest {
    QString text;
    QString buttons;  // "OK" (any case) gives one OK button; any other word gives Yes and No
    DialogType type = DialogType::Information;
    QWidget* owner = nullptr;
    bool YesNo() const { return buttons.toUpper() != "OK"; }
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the message and returns kResultOk, kResultYes or kResultNo.
    virtual int Present(const MessageRequest& request) = 0;
};

// Runs a modal dialog and returns its result. The default calls exec(); tests replace it to fill
// in and close the dialog without an event loop of its own.
using ModalRunner = std::function<int(QDialog&)>;
// Widens a window whose title bar would cut its caption (up to the screen's width).
void FitTitle(QWidget& window);
// Keeps a window at the size it is shown with (its layout's or the one given by resize), moved by
// as much as its contents grow or shrink later, as the message boxes: the user cannot resize it, so
// a window manager draws no resize handle (openbox draws one as a strip under the buttons). For
// windows whose fields never need more room than they ask for.
void KeepShownSize(QWidget& window);
// Runs a modal window, its title made to fit first.
int RunModal(QDialog& dialog);
void SetModalRunner(ModalRunner runner);  // null restores exec()

class MessageService {
public:
    // Shows vMsg with the buttons named by vBotao and the type vIcone; the owner form is dimmed
    // while the box is up and its activation work is suppressed. Returns 1 (OK), 6 (Yes) or 7 (No).
    static int Show(const QString& text, const QString& buttons, DialogType type, QWidget* owner = nullptr);
    // The presenter; null restores the default dialog.
    static void SetPresenter(MessagePresenter* presenter);
    // The window the box is centred on.
    static void SetMainWindow(QWidget* window);
    static QWidget* MainWindow();
    // True while a message owned by this widget is up: the owner's activation handler must not run.
    static bool ActivationSuppressed(const QWidget* owner);
};

// The default presenter's dialog, built but not shown: title "Atenção", the type's icon, and the
// buttons "OK" or "&Sim"/"&Não". Exposed so tests can check what the user would see.
QDialog* BuildMessageBox(const MessageRequest& request, QWidget* parent);
// Maps a finished box's result to 1, 6 or 7.
int MessageBoxResult(const QDialog& box, int execResult);

// A presenter that answers from a queue and records every request. An empty queue answers
// 1 for an OK box and 7 (No) for a question, and counts the miss.
class ScriptedMessages : public MessagePresenter {
public:
    ScriptedMessages();  // installs itself
    ~ScriptedMessages() override;  // restores the default
    void Answer(int result) { answers_.push_back(result); }
    int Present(const MessageRequest& request) override;

    std::vector<MessageRequest> shown;
    int unanswered = 0;

private:
    std::deque<int> answers_;
};

}  // namespace platform::ui
