// Login, password change and the access tree headless: the program ends on the third failure
// (asked for before the message), the tree mirrors the action table, and saving writes the rows
// that the main window's access check reads, checked by SQL on the tables.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "app/access/access_tree.h"
#include "app/access/login_form.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/main/main_window.h"
#include "app/access/user_forms.h"
#include "platform/ui/style/style_registry.h"
#include "tests/app/registers/register_fixture.h"

namespace app::access::test {
namespace {

using app::shell::ActionEntries;

// Drives the login, password-change and access-tree forms without a user: a test fills the fields,
// calls the handlers directly or sends key and mouse events, then compares messages, session
// values in dm and table rows. SetUp seeds two users whose numbers come from insertion order, and
// the tests use them as literals: 1 for ADMIN, 2 for JOÃO. A request to end the program is only
// recorded, so the form's code carries on after it and the test can see what follows.
class Access : public app::registers::test::RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        Exec(QString::fromUtf8("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ADMIN', 'SEGREDO')"));
        Exec(QString::fromUtf8("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('JOÃO', 'AÇÃO')"));
        // Each end of the program notes how many messages had been shown by then.
        platform::ui::SetTerminate([this](int code) {
            terminated.push_back(code);
            shownAtEnd.push_back(int(messages.shown.size()));
        });
    }
    void TearDown() override {
        // Startup() is not part of the fixture object, so what a test's main window leaves in it
        // would reach the next test.
        app::shell::Startup() = {};
        RegisterTest::TearDown();
    }
    // Runs parallel to terminated, one entry for each recorded end. {2} reads as a single end,
    // requested when two messages had been shown.
    std::vector<int> shownAtEnd;
};

TEST_F(Access, LoginEndsTheProgramOnTheThirdFailureBeforeItsMessage) {
    TForm070 form(*dm);
    const QString wrong = QString::fromUtf8("Usuário inexistente ou senha inválida.");
    for (int i = 0; i < 2; ++i) {
        form.frNome->setText("ADMIN");
        form.frSenha->setText("ERRADA");
        form.BotaoOKClick();
    }
    EXPECT_TRUE(terminated.empty());
    // The same form object must get all three tries. Two failures leave the program running, and
    // this third one is the first to request the end.
    form.BotaoOKClick();
    ASSERT_EQ(terminated.size(), 1u);
    // Two messages at the moment of the end and three in total show that the end is requested
    // first; with the message first this would be {3}.
    EXPECT_EQ(shownAtEnd, std::vector<int>{2});
    EXPECT_EQ(Texts(), QStringList({wrong, wrong, wrong}).join(" / "));
    EXPECT_FALSE(form.Validado());
    EXPECT_TRUE(dm->vLogado.isEmpty());
}

TEST_F(Access, LoginTypedInLowerCaseSetsTheSessionAndClosingWithoutOneEndsTheProgram) {
    {
        // The inner block destroys the validated form before the second one exists. The single end
        // counted at the bottom therefore belongs to the second form alone.
        TForm070 form(*dm);
        // Key events pass through the edit's own input handling, which setText would skip.
        // Lower-case typing has to match the upper-case rows.
        QTest::keyClicks(form.frNome, "admin");
        QTest::keyClicks(form.frSenha, "segredo");
        form.BotaoOKClick();
        EXPECT_TRUE(form.Validado());
        EXPECT_TRUE(terminated.empty());
        EXPECT_EQ(dm->vNumUsuario, 1);
        EXPECT_EQ(dm->vUsuario, "ADMIN");
        EXPECT_EQ(dm->vLogado, "S");
    }
    TForm070 form(*dm);
    form.reject();  // the window's close control or Esc
    EXPECT_EQ(terminated.size(), 1u);
}

TEST_F(Access, TheMainWindowsLoginStepShowsTheLoginAndAppliesTheUsersRows) {
    Exec("Update T03_CONF Set T03_PedeSenha = True");
    Exec(QString::fromUtf8("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (2, 'Inclusão de Clientes', 'N')"));
    // onModal answers for a modal dialog in place of its event loop. The login is filled and its
    // OK handler called, and result() hands back what that handler set. It has to be in place
    // before the window is shown.
    onModal = [](QDialog& d) {
        auto* login = dynamic_cast<TForm070*>(&d);
        if (!login) return int(QDialog::Rejected);
        login->frNome->setText(QString::fromUtf8("JOÃO"));
        login->frSenha->setText(QString::fromUtf8("AÇÃO"));
        login->BotaoOKClick();
        return login->result();
    };
    app::shell::TForm000 w(*dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(dm->vNumUsuario, 2);
    // Access is open unless a row forbids it: the 'N' row for 'Inclusão de Clientes' disables this
    // action, while the alteration, which has no row, stays enabled.
    EXPECT_FALSE(w.Action1->Find("CAD_Cliente_Inc")->isEnabled());
    EXPECT_TRUE(w.Action1->Find("CAD_Cliente_Alt")->isEnabled());
    w.close();
}

TEST_F(Access, TheTreeHoldsEveryActionButTwoWithItsCaption) {
    TForm066 form(*dm);
    QStringList leaves;
    for (const auto& entry : ActionEntries()) {
        const QString name = entry.name;
        if (name == "SIS_Historico" || name == "SIS_Sobre") continue;
        // Node texts are the captions without the '&' that marks the shortcut letter, so the mark
        // has to go before the lookup.
        QTreeWidgetItem* node = form.Node(entry.Caption().remove('&'));
        ASSERT_NE(node, nullptr) << entry.name;
        // Catches a caption that finds a group line instead of the action's own line.
        EXPECT_EQ(node->childCount(), 0) << entry.name;
        leaves << node->text(0);
    }
    // The loop adds one leaf for each entry it does not skip, so this holds only if exactly two
    // entries were skipped. It fails when either skipped name disappears from the action table.
    EXPECT_EQ(leaves.size(), int(ActionEntries().size()) - 2);
    EXPECT_EQ(form.Node(QString::fromUtf8("Sobre ...")), nullptr);
    EXPECT_EQ(form.Node(QString::fromUtf8("Atualização de Versão"))->parent(), nullptr);
    EXPECT_EQ(form.Node(QString::fromUtf8("Transferência entre Contas"))->parent()->text(0), "- Cadastros Gerais");
    EXPECT_EQ(form.TreeMenu->topLevelItem(3)->text(0), QString::fromUtf8("Cheques Pré-Datados"));
}

// The tree of about a hundred lines opens big enough to show them: all, or at least half the
// screen's height of them.
TEST_F(Access, TheTreeOpensBigEnoughToShowItsLines) {
    TForm066 form(*dm);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int lines = 0, shown = 0;
    // A line counts as shown only when its whole rectangle lies inside the viewport. One cut by
    // the edge, or hidden in a collapsed group, adds to lines but not to shown.
    for (QTreeWidgetItemIterator it(form.TreeMenu); *it; ++it, ++lines)
        if (form.TreeMenu->viewport()->rect().contains(form.TreeMenu->visualItemRect(*it))) ++shown;
    const int row = form.TreeMenu->visualItemRect(form.TreeMenu->topLevelItem(0)).height();
    ASSERT_GT(row, 0);
    // With 1000 pixels available and rows of 20, half the height holds 1000 / 2 / 20 = 25 rows, so
    // a tree of 100 lines must show at least 25 and a tree of 10 lines all 10.
    EXPECT_GE(shown, std::min(lines, form.screen()->availableGeometry().height() / 2 / row));
    EXPECT_LE(form.frameGeometry().height(), form.screen()->availableGeometry().height());
}

TEST_F(Access, MarkingALeafMarksItsGroupAndSavingWritesTheRows) {
    // vConsulta names the user whose rows the tree reads and writes; it is separate from
    // vNumUsuario, the user who is logged in.
    dm->vConsulta = 2;
    Exec("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (2, 'Gráficos', 'N')");
    Exec("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (1, 'Altera Senha', 'N')");
    TForm066 form(*dm);
    // The form is never shown in this test, so its show handler is called by hand to mark the
    // nodes from the rows.
    form.FormShow();
    QTreeWidgetItem* graficos = form.Node(QString::fromUtf8("Gráficos"));
    EXPECT_TRUE(TForm066::Selecionado(graficos));
    EXPECT_FALSE(TForm066::Selecionado(form.Node("Altera Senha")));  // another user's row
    // Clearing a group clears its leaves.
    form.TreeMenuClick(form.Node(QString::fromUtf8("Gráf. Movimento Bancário")));
    // The group came in marked from its row and one of its leaves has just been marked, so this
    // click clears both.
    form.TreeMenuClick(graficos);
    for (int i = 0; i < graficos->childCount(); ++i) EXPECT_FALSE(TForm066::Selecionado(graficos->child(i)));
    EXPECT_FALSE(TForm066::Selecionado(graficos));
    // A leaf takes its group along; clearing the leaf leaves the group marked.
    QTreeWidgetItem* inclusao = form.Node(QString::fromUtf8("Inclusão de Clientes"));
    form.TreeMenuClick(inclusao);
    EXPECT_TRUE(TForm066::Selecionado(inclusao->parent()));
    form.TreeMenuClick(form.Node(QString::fromUtf8("Exclusão de Clientes")));
    // A click toggles, so the second one undoes the first, and this leaf must not appear among the
    // saved rows.
    form.TreeMenuClick(form.Node(QString::fromUtf8("Exclusão de Clientes")));
    form.BotaoOKClick();
    // Saving replaces the rows of user 2 only: the 'Gráficos' row cleared above is gone, the
    // marked leaf and its group have an 'N' row each, and user 1 keeps his.
    EXPECT_EQ(Rows("Select T02_NumUsuario, T02_Acao, T02_Acesso From T02_ACES Order By T02_NumUsuario, T02_Acao"),
              (std::vector<QString>{"1|Altera Senha|N", "2|- Cadastros Gerais|N",
                                    QString::fromUtf8("2|Inclusão de Clientes|N")}));
    EXPECT_EQ(Texts(), QString::fromUtf8(
                           "As alterações nas permissões estarão disponíveis na próxima vez que você entrar no programa."));
}

// Each node shows the picture of its state (0 free, 1 forbidden); a left click marks or clears it,
// a right click only selects it.
TEST_F(Access, TreePicturesFollowTheMarksAndARightClickOnlySelects) {
    dm->vConsulta = 2;
    Exec(QString::fromUtf8("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (2, 'Gráficos', 'N')"));
    TForm066 form(*dm);
    form.resize(500, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage livre = TForm066::Figura(0).pixmap(16).toImage();
    const QImage proibida = TForm066::Figura(1).pixmap(16).toImage();
    // Were both pictures equal, every comparison below would hold whatever the state, so the test
    // stops here.
    ASSERT_NE(livre, proibida);
    auto figura = [](QTreeWidgetItem* node) { return node->icon(0).pixmap(16).toImage(); };
    EXPECT_EQ(figura(form.Node(QString::fromUtf8("Gráficos"))), proibida);
    QTreeWidgetItem* inclusao = form.Node(QString::fromUtf8("Inclusão de Clientes"));
    EXPECT_EQ(figura(inclusao), livre);
    // Item rectangles are in viewport coordinates and need the laid-out window, hence the wait
    // above and the clicks sent to the viewport instead of the tree.
    const QPoint at = form.TreeMenu->visualItemRect(inclusao).center();
    QTest::mouseClick(form.TreeMenu->viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(form.TreeMenu->currentItem(), inclusao);
    EXPECT_FALSE(TForm066::Selecionado(inclusao));
    EXPECT_EQ(figura(inclusao), livre);
    QTest::mouseClick(form.TreeMenu->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(TForm066::Selecionado(inclusao));
    EXPECT_EQ(figura(inclusao), proibida);
    EXPECT_EQ(figura(inclusao->parent()), proibida);
    QTest::mouseClick(form.TreeMenu->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(figura(inclusao), livre);
}

// The password edits of the login, the password change and the user forms show '#' for each
// character, whatever look is applied.
TEST_F(Access, PasswordsShowHashes) {
    for (const char* look : {"Cyan Night", "Windows"}) {
        ASSERT_TRUE(platform::ui::ApplyStyle(look));
        TForm070 login(*dm);
        QTest::keyClicks(login.frSenha, "abc");
        EXPECT_EQ(login.frSenha->displayText(), "###") << look;
        TForm013 change(*dm);
        change.frNovaSenha->setText("XY");
        EXPECT_EQ(change.frNovaSenha->displayText(), "##") << look;
    }
    TForm060 users;
    int passwords = 0;
    // The password edits are found by echo mode, not by name. The count guards against a loop that
    // matches none and so checks nothing.
    for (QLineEdit* edit : users.findChildren<QLineEdit*>()) {
        if (edit->echoMode() != QLineEdit::Password) continue;
        ++passwords;
        edit->setText("A1");
        EXPECT_EQ(edit->displayText(), "##");
    }
    EXPECT_GT(passwords, 0);
}

TEST_F(Access, EveryNodeTextRoundTripsThroughTheAccessRows) {
    // The longest captions fill the column: an encoding of more than a byte per character would cut them.
    dm->vConsulta = 2;
    TForm066 form(*dm);
    QStringList texts;
    for (int i = 0; i < form.TreeMenu->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = form.TreeMenu->topLevelItem(i);
        // Marks the last leaf of each group, or the top line itself when it has no children. The
        // group is marked along with its leaf.
        form.TreeMenuClick(top->childCount() ? top->child(top->childCount() - 1) : top);
    }
    form.BotaoOKClick();
    // A second form has only the tables to read from, so its marks prove the stored text and not
    // the first form's memory.
    TForm066 again(*dm);
    again.FormShow();
    for (int i = 0; i < again.TreeMenu->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = again.TreeMenu->topLevelItem(i);
        QTreeWidgetItem* last = top->childCount() ? top->child(top->childCount() - 1) : top;
        EXPECT_TRUE(TForm066::Selecionado(top)) << top->text(0).toStdString();
        EXPECT_TRUE(TForm066::Selecionado(last)) << last->text(0).toStdString();
    }
    QTreeWidgetItem* longest = again.Node(QString::fromUtf8("Relação das Contas a Receber/Recebidas - Por Plano de Contas"));
    ASSERT_NE(longest, nullptr);
    // A click toggles, so this caption must not be the last of its group: the first pass would
    // have marked it, and the click would clear it.
    again.TreeMenuClick(longest);
    again.BotaoOKClick();
    // The prefix search would also find a caption cut short by the column, and the comparison with
    // the full text then exposes the cut.
    EXPECT_EQ(Rows(QString::fromUtf8("Select T02_Acao From T02_ACES Where T02_Acao like 'Relação das Contas a Receber%'")),
              std::vector<QString>{QString::fromUtf8("Relação das Contas a Receber/Recebidas - Por Plano de Contas")});
}

TEST_F(Access, PasswordChange) {
    dm->vNumUsuario = 2;
    dm->vUsuario = QString::fromUtf8("JOÃO");
    dm->vSenha = QString::fromUtf8("AÇÃO");
    {
        TForm013 form(*dm);
        EXPECT_EQ(form.frUsuario->text(), QString::fromUtf8("JOÃO"));
        form.frSenha->setText(QString::fromUtf8("AÇÃO"));
        form.frNovaSenha->setText("   ");
        form.BotaoOKClick();
        form.frNovaSenha->setText(QString::fromUtf8("NOVA Ç"));
        form.BotaoOKClick();
        EXPECT_EQ(Texts(), QString::fromUtf8("Informe a nova senha. / Senha alterada com sucesso."));
        // Sorted by password, NOVA Ç comes before SEGREDO, so the one query shows both the new
        // password and ADMIN's unchanged one.
        EXPECT_EQ(Rows("Select T01_Senha From T01_USUA Order By T01_Senha"),
                  (std::vector<QString>{QString::fromUtf8("NOVA Ç"), "SEGREDO"}));
        EXPECT_EQ(dm->vSenha, QString::fromUtf8("NOVA Ç"));
    }
    // shownAtEnd counts the messages in this list. With the two from the first form left in it,
    // the end below would be noted at 4 instead of 2.
    messages.shown.clear();
    TForm013 form(*dm);
    form.frSenha->setText(QString::fromUtf8("AÇÃO"));  // the old one
    form.frNovaSenha->setText("X");
    form.BotaoOKClick();
    form.BotaoOKClick();
    EXPECT_TRUE(terminated.empty());
    form.BotaoOKClick();
    EXPECT_EQ(shownAtEnd, std::vector<int>{2});
    EXPECT_EQ(Rows("Select T01_Senha From T01_USUA Where T01_NumUsuario = 2"),
              std::vector<QString>{QString::fromUtf8("NOVA Ç")});
}

}  // namespace
}  // namespace app::access::test
