// The message service, its Portuguese dialog and the modal overlay.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/message/message_service.h"
#include "platform/ui/message/standard_texts.h"
#include "platform/ui/overlay/dim_widget.h"
#include "platform/ui/overlay/modal_overlay.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

// Replaces the modal runner for the life of the guard.
struct RunnerGuard {
    explicit RunnerGuard(ModalRunner r) { SetModalRunner(std::move(r)); }
    // Null brings back the default runner, not the one that was set before, so guards can't be
    // nested.
    ~RunnerGuard() { SetModalRunner(nullptr); }
};

// Sorting makes the result independent of the order in which the box created or laid out its
// buttons; the expected lists are written in sorted order, with &Não before &Sim.
QStringList ButtonTexts(QDialog& box) {
    QStringList texts;
    for (QPushButton* b : box.findChildren<QPushButton*>()) texts << b->text();
    texts.sort();
    return texts;
}

TEST(MessageService, DefaultDialogButtonsAndResults) {
    struct Case {
        const char* buttons;
        const char* click;  // object name of the button to click, or "" to press Escape
        int result;
        QStringList texts;
    };
    const Case cases[] = {
        {"OK", "BotaoOK", kResultOk, {"OK"}},
        {"ok", "BotaoOK", kResultOk, {"OK"}},  // the word is matched in upper case
        {"YesNo", "BotaoSim", kResultYes, {QString::fromUtf8("&Não"), "&Sim"}},
        {"SimNão", "BotaoNao", kResultNo, {QString::fromUtf8("&Não"), "&Sim"}},
        {"YesNo", "", kResultNo, {QString::fromUtf8("&Não"), "&Sim"}},  // Escape answers No
    };
    for (const Case& c : cases) {
        QString title, text;
        QStringList texts;
        bool modal = false;
        // The guard is declared after the locals its lambda refers to, so it is destroyed first in
        // each round and the runner never outlives them.
        RunnerGuard guard([&](QDialog& box) {
            title = box.windowTitle();
            texts = ButtonTexts(box);
            // The cast holds because the default presenter shows a QMessageBox; a different dialog
            // class there would make it invalid.
            text = static_cast<QMessageBox&>(box).text();
            // The click has to be queued before exec(), which blocks until the box closes. The
            // zero timer fires once the box's own loop runs, and having the box as context drops
            // the call if the box is gone by then.
            QTimer::singleShot(0, &box, [&box, click = QString(c.click)] {
                if (click.isEmpty())
                    QTest::keyClick(&box, Qt::Key_Escape);
                else
                    QTest::mouseClick(box.findChild<QPushButton*>(click), Qt::LeftButton);
            });
            modal = true;
            return box.exec();  // returns once the timer clicked
        });
        // The carriage return separates lines in the caller's text and reaches the box as a line
        // feed, which is why the expected text holds \n.
        int result = MessageService::Show("Primeira\rSegunda", c.buttons, DialogType::Confirmation);
        EXPECT_TRUE(modal);
        EXPECT_EQ(result, c.result) << c.buttons << " " << c.click;
        EXPECT_EQ(title, QString::fromUtf8("Atenção"));
        EXPECT_EQ(text, "Primeira\nSegunda");
        EXPECT_EQ(texts, c.texts) << c.buttons;
    }
}

TEST(MessageService, ScriptedAnswersRecordTheRequestsAndDimTheOwner) {
    QWidget owner;
    owner.resize(400, 300);
    ASSERT_TRUE(test::ShowAndActivate(owner));
    ScriptedMessages messages;
    // Answers are used up in order: the first question gets Yes and the second No. The third
    // request finds none left and is counted in unanswered, yet it is still recorded in shown.
    messages.Answer(kResultYes);
    messages.Answer(kResultNo);
    bool dimmed = false, suppressed = false;
    // Looks at the owner while the message is being presented, the only time the sheet and the
    // suppression exist, then passes the request on to the scripted presenter.
    struct Probe : MessagePresenter {
        MessagePresenter* inner;
        std::function<void()> look;
        int Present(const MessageRequest& r) override { look(); return inner->Present(r); }
    } probe;
    probe.inner = &messages;
    probe.look = [&] {
        auto* sheet = owner.findChild<DimWidget*>();
        // The sheet is a child of the owner, so its geometry is in the owner's coordinates and
        // must equal rect(), not the owner's place on the screen.
        dimmed = sheet && sheet->isVisible() && sheet->geometry() == owner.rect();
        suppressed = MessageService::ActivationSuppressed(&owner);
    };
    MessageService::SetPresenter(&probe);
    EXPECT_EQ(MessageService::Show("Pergunta ?", "YesNo", DialogType::Confirmation, &owner), kResultYes);
    EXPECT_TRUE(dimmed);
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(MessageService::Show("Outra ?", "YesNo", DialogType::Confirmation, &owner), kResultNo);
    // An OK box always answers 1, whatever the presenter says.
    EXPECT_EQ(MessageService::Show("Erro.", "OK", DialogType::Error, &owner), kResultOk);
    // The sheet and the suppression are gone afterwards.
    EXPECT_EQ(owner.findChild<DimWidget*>(), nullptr);
    EXPECT_FALSE(MessageService::ActivationSuppressed(&owner));
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].text, "Pergunta ?");
    EXPECT_EQ(messages.shown[2].type, DialogType::Error);
    EXPECT_EQ(messages.unanswered, 1);
    MessageService::SetPresenter(&messages);
}

TEST(MessageService, PresenterExceptionStillUndimsTheOwner) {
    QWidget owner;
    ASSERT_TRUE(test::ShowAndActivate(owner));
    struct Thrower : MessagePresenter {
        int Present(const MessageRequest&) override { throw std::runtime_error("x"); }
    } thrower;
    MessageService::SetPresenter(&thrower);
    // The exception passes through Show to the caller, so the sheet and the suppression have to be
    // undone during unwinding and not by statements after the presenter's call.
    EXPECT_THROW(MessageService::Show("t", "OK", DialogType::Error, &owner), std::runtime_error);
    MessageService::SetPresenter(nullptr);
    EXPECT_EQ(owner.findChild<DimWidget*>(), nullptr);
    EXPECT_FALSE(MessageService::ActivationSuppressed(&owner));
}

// A modal window runs wide enough for its whole caption; a wide one keeps its width.
TEST(RunModal, WidensAWindowWhoseTitleWouldBeCut) {
    int seen = 0;
    // This runner starts no loop: it shows the dialog, notes its width and hides it. RunModal must
    // therefore have widened the window by the time it is shown.
    SetModalRunner([&](QDialog& d) {
        d.show();
        seen = d.width();
        d.hide();
        return 0;
    });
    QDialog small;
    small.setWindowTitle(QString::fromUtf8("Marque somente as opções que o usuário NÃO pode acessar"));
    // A fixed size sets both the minimum and the maximum to 200 pixels, so a plain resize would be
    // clamped; the limits themselves have to give way.
    small.setFixedSize(200, 100);
    RunModal(small);
    QFont bold = small.font();
    bold.setBold(true);
    // The caption is measured in bold, which is usually wider than the dialog's normal font, with
    // 100 pixels on top.
    EXPECT_GE(seen, QFontMetrics(bold).horizontalAdvance(small.windowTitle()) + 100);
    QDialog wide;
    wide.setWindowTitle("Curto");
    wide.resize(700, 100);
    RunModal(wide);
    EXPECT_EQ(seen, 700);
    SetModalRunner(nullptr);
}

TEST(StandardTexts, ButtonBoxSpeaksPortuguese) {
    // Runs before the box is built, because buttons receive their texts when they are created.
    InstallStandardTexts();
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel |
                         QDialogButtonBox::Close | QDialogButtonBox::Help | QDialogButtonBox::YesToAll |
                         QDialogButtonBox::NoToAll | QDialogButtonBox::Abort | QDialogButtonBox::Retry |
                         QDialogButtonBox::Ignore | QDialogButtonBox::Ok);
    auto text = [&](QDialogButtonBox::StandardButton b) { return box.button(b)->text(); };
    EXPECT_EQ(text(QDialogButtonBox::Yes), "&Sim");
    EXPECT_EQ(text(QDialogButtonBox::No), QString::fromUtf8("&Não"));
    EXPECT_EQ(text(QDialogButtonBox::Cancel), "Cancelar");
    EXPECT_EQ(text(QDialogButtonBox::Ok), "OK");
    EXPECT_EQ(text(QDialogButtonBox::Close), "&Fechar");
    EXPECT_EQ(text(QDialogButtonBox::Help), "Ajuda");
    EXPECT_EQ(text(QDialogButtonBox::YesToAll), "Sim para &Tudo");
    EXPECT_EQ(text(QDialogButtonBox::NoToAll), "N&ao para Tudo");
    EXPECT_EQ(text(QDialogButtonBox::Abort), "&Abortar");
    EXPECT_EQ(text(QDialogButtonBox::Retry), "&Repetir");
    EXPECT_EQ(text(QDialogButtonBox::Ignore), "&Ignorar");
    // The toolkit's own dialogs (print, page setup, files) speak Portuguese too.
    ASSERT_TRUE(InstallToolkitTranslation());
    // translate() returns the source text when no translator knows it, so a missing translation
    // would show up here as Print.
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Imprimir");
    EXPECT_EQ(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"),
              QString::fromUtf8("Visualizar impressão"));
}

TEST(ModalOverlay, CoversTheMainWindowOnlyWhileEnabledAndAModalIsUp) {
    QMainWindow main;
    main.resize(800, 600);
    ASSERT_TRUE(test::ShowAndActivate(main));
    ModalOverlay overlay(&main);
    QDialog before(&main);
    before.setModal(true);
    before.show();
    EXPECT_FALSE(overlay.Shown());  // not yet enabled: start-up windows get no overlay
    before.hide();
    overlay.SetEnabled(true);
    // These dialogs are declared after main and so destroyed before it; main never tries to delete
    // a child that lives on the stack.
    QDialog outer(&main), inner(&main), modeless(&main);
    outer.setModal(true);
    inner.setModal(true);
    modeless.show();
    EXPECT_FALSE(overlay.Shown());  // a modeless window does not dim
    outer.show();
    EXPECT_TRUE(overlay.Shown());
    EXPECT_EQ(overlay.Sheet()->geometry(), main.rect());
    inner.show();
    inner.hide();
    EXPECT_TRUE(overlay.Shown());  // the outer modal is still up
    // Allocated on the heap so that it can be deleted while still visible.
    auto* dying = new QDialog(&main);
    dying->setModal(true);
    dying->show();
    outer.hide();
    EXPECT_TRUE(overlay.Shown());
    // With outer hidden, this is the last modal window up. No hide() is called on it, so the
    // overlay has to notice the destruction itself or the main window would stay covered.
    delete dying;  // deleted while shown
    EXPECT_FALSE(overlay.Shown());
    // A real exec() through the modal runner.
    QTimer::singleShot(0, &outer, [&] {
        EXPECT_TRUE(overlay.Shown());
        outer.accept();
    });
    // Blocks until the queued lambda accepts the dialog from inside the loop, so the overlay is
    // checked both during the run and after it.
    EXPECT_EQ(RunModal(outer), QDialog::Accepted);
    EXPECT_FALSE(overlay.Shown());
}

}  // namespace
}  // namespace platform::ui
