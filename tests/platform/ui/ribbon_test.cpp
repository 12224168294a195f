// The action table and the ribbon built from a description: disabling an action by its caption
// greys its menu item and its button, and only those.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "platform/ui/ribbon/ribbon.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using Kind = RibbonButtonEntry::Kind;

// Shared setup for the ribbon tests: the constructor fills an action table, builds a ribbon of two
// pages from a literal description, and collects the names it could not resolve. The tests then
// disable actions in the table and watch the buttons and menus. Member order matters: members are
// destroyed in reverse, so the ribbon goes while the actions its menus refer to still exist.
struct RibbonFixture {
    ActionTable actions;
    Ribbon ribbon;
    QStringList missing;
    RibbonFixture() {
        // The actions have to be in the table before Build, which resolves the description's names
        // against it.
        actions.Add("CAD_Cliente_Inc", "Cadastros", QString::fromUtf8("Inclusão de Clientes"));
        // The caption, not the name, is what DisableCaption compares, so these accented texts must
        // match those used in the tests letter for letter.
        actions.Add("CAD_Cliente_Alt", "Cadastros", QString::fromUtf8("Alteração de Clientes"));
        actions.Add("CAD_Cliente_Exc", "Cadastros", QString::fromUtf8("Exclusão de Clientes"));
        actions.Add("MOV_ContasReceber_Inc", "Movimentacao", "Inclusão de Contas a Receber");
        actions.Add("FER_Backup", "Ferramenta", QString::fromUtf8("Realiza Cópia de Segurança (Backup)"));
        actions.Add("SIS_Sobre", "Sistema", "Sobre ...");
        ribbon.Build(
            {
                {QString::fromUtf8("Principal"), "Cadastros Gerais", Kind::Menu, "Clientes",
                 {"CAD_Cliente_Inc", "CAD_Cliente_Alt", "-", "CAD_Cliente_Exc", "NAO_EXISTE"}, {}, false},
                {"Principal", QString::fromUtf8("Lançamentos"), Kind::Menu, "Contas a Receber",
                 {"MOV_ContasReceber_Inc"}, {}, true},
                {"Principal", "Sair", Kind::Command, "Sair", {}, QString::fromUtf8("Encerra a execução do programa.")},
                {"Ferramentas", QString::fromUtf8("Usuários, Backup e Restore"), Kind::Action, {}, {"FER_Backup"}, {}, false},
                {"Ferramentas", "Diversos", Kind::Action, {}, {"SIS_Sobre"}, {}, false},
            },
            actions, &missing);
    }
};

TEST(ActionTable, NamesAreUniqueAndCaptionsMatchExactly) {
    ActionTable t;
    // Asserted, because the lines below dereference Find("A").
    ASSERT_NE(t.Add("A", "Cadastros", QString::fromUtf8("Inclusão de Clientes")), nullptr);
    // A second Add under a taken name returns null and leaves the first entry as it was, which the
    // category check on the next line shows.
    EXPECT_EQ(t.Add("A", "Outra", "x"), nullptr);
    EXPECT_EQ(t.Find("A")->property("category").toString(), "Cadastros");
    EXPECT_EQ(t.DisableCaption(QString::fromUtf8("inclusão de clientes")), 0);  // case counts
    EXPECT_EQ(t.DisableCaption("Inclusao de Clientes"), 0);                    // accents count
    EXPECT_EQ(t.DisableCaption(QString::fromUtf8("Inclusão de Clientes ")), 0);  // whole text
    EXPECT_EQ(t.DisableCaption(QString::fromUtf8("- Cadastros Gerais")), 0);     // a group row
    // The result is the number of actions matched, so the near misses above give 0 and the exact
    // caption gives 1.
    EXPECT_EQ(t.DisableCaption(QString::fromUtf8("Inclusão de Clientes")), 1);
    EXPECT_FALSE(t.Find("A")->isEnabled());
    t.EnableAll();
    EXPECT_TRUE(t.Find("A")->isEnabled());
}

TEST(Ribbon, BuiltFromADescription) {
    RibbonFixture f;
    EXPECT_EQ(f.missing, QStringList({"NAO_EXISTE"}));
    // Five entries name only two distinct pages, so two tabs appear, in the order the pages are
    // first mentioned.
    ASSERT_EQ(f.ribbon.count(), 2);
    EXPECT_EQ(f.ribbon.tabText(0), "Principal");
    EXPECT_EQ(f.ribbon.tabText(1), "Ferramentas");
    QToolButton* clients = f.ribbon.Button("Principal", "Cadastros Gerais", "Clientes");
    ASSERT_NE(clients, nullptr);
    ASSERT_NE(clients->menu(), nullptr);
    const QList<QAction*> items = clients->menu()->actions();
    // Five names give four items: "-" becomes a separator and the unknown name adds nothing. The
    // size is asserted because the lines below index up to 3.
    ASSERT_EQ(items.size(), 4);
    // Pointers are compared, not captions: the menu holds the table's own actions, which is how
    // disabling one in the table reaches its menu item.
    EXPECT_EQ(items[0], f.actions.Find("CAD_Cliente_Inc"));
    EXPECT_EQ(items[1], f.actions.Find("CAD_Cliente_Alt"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3], f.actions.Find("CAD_Cliente_Exc"));
    QToolButton* backup = f.ribbon.Button("Ferramentas", QString::fromUtf8("Usuários, Backup e Restore"),
                                          QString::fromUtf8("Realiza Cópia de Segurança (Backup)"));
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->menu(), nullptr);  // a direct button has no drop-down arrow
    QToolButton* quit = f.ribbon.Button("Principal", "Sair", "Sair");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->toolTip(), QString::fromUtf8("Encerra a execução do programa."));
}

TEST(Ribbon, DisablingAnActionGreysItsMenuItemAndButtonOnly) {
    RibbonFixture f;
    f.ribbon.resize(1000, 140);
    // The ribbon has to be on screen, since the test sends real clicks and keys and opens a popup.
    ASSERT_TRUE(test::ShowAndActivate(f.ribbon));
    EXPECT_EQ(f.actions.DisableCaption(QString::fromUtf8("Alteração de Clientes")), 1);
    EXPECT_EQ(f.actions.DisableCaption(QString::fromUtf8("Realiza Cópia de Segurança (Backup)")), 1);
    QToolButton* clients = f.ribbon.Button("Principal", "Cadastros Gerais", "Clientes");
    const QList<QAction*> items = clients->menu()->actions();
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[3]->isEnabled());
    EXPECT_TRUE(clients->isEnabled());  // the menu button stays usable
    // The page is switched first so that the buttons clicked below are on the visible tab.
    f.ribbon.ShowPage("Ferramentas");
    QToolButton* backup = f.ribbon.Button("Ferramentas", QString::fromUtf8("Usuários, Backup e Restore"),
                                          QString::fromUtf8("Realiza Cópia de Segurança (Backup)"));
    QToolButton* about = f.ribbon.Button("Ferramentas", "Diversos", "Sobre ...");
    EXPECT_FALSE(backup->isEnabled());
    EXPECT_TRUE(about->isEnabled());
    // A click on the greyed button runs nothing; on the other it runs its action.
    int backups = 0, abouts = 0;
    // Counting the triggered signals proves that the action itself ran or stayed silent, beyond
    // what isEnabled reports.
    QObject::connect(f.actions.Find("FER_Backup"), &QAction::triggered, [&] { ++backups; });
    QObject::connect(f.actions.Find("SIS_Sobre"), &QAction::triggered, [&] { ++abouts; });
    QTest::mouseClick(backup, Qt::LeftButton);
    QTest::mouseClick(about, Qt::LeftButton);
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(abouts, 1);
    // The menu opens on a click; a disabled item in it cannot be chosen.
    f.ribbon.ShowPage("Principal");
    int alterations = 0, inclusions = 0;
    QObject::connect(f.actions.Find("CAD_Cliente_Alt"), &QAction::triggered, [&] { ++alterations; });
    QObject::connect(f.actions.Find("CAD_Cliente_Inc"), &QAction::triggered, [&] { ++inclusions; });
    bool opened = false;
    // Queued before the click, because the open menu keeps the click from returning: the timer
    // fires in the event loop that runs while the menu is up, and its keys are what closes it
    // again.
    QTimer::singleShot(0, [&] {
        // The cast gives null when no popup is open or the popup is not a menu; opened then stays
        // false and the check after the click fails.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened = menu == clients->menu();
        if (!menu) return;
        // Down from the top: the disabled second item is skipped, so two Downs reach "Exclusão".
        QTest::keyClick(menu, Qt::Key_Down);
        // Nothing is selected at first, so the first Down lands on item 0. The second passes both
        // the disabled item 1 and the separator at 2 and lands on item 3.
        EXPECT_EQ(menu->activeAction(), f.actions.Find("CAD_Cliente_Inc"));
        QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_EQ(menu->activeAction(), f.actions.Find("CAD_Cliente_Exc"));
        // Up skips the same two items back to item 0, and Return triggers it and closes the menu.
        // That gives the one inclusion and no alteration expected below.
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(clients, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(alterations, 0);
    EXPECT_EQ(inclusions, 1);
}

TEST(Ribbon, ContextMenuOnTheEntryButtons) {
    RibbonFixture f;
    ASSERT_TRUE(test::ShowAndActivate(f.ribbon));
    QToolButton* receivables = f.ribbon.Button("Principal", QString::fromUtf8("Lançamentos"), "Contas a Receber");
    ASSERT_NE(receivables, nullptr);
    EXPECT_EQ(receivables->contextMenuPolicy(), Qt::CustomContextMenu);
    // The signal is emitted directly in place of a right click. The next line runs while the popup
    // is still open, so the handler must show the menu without waiting for it to close.
    emit receivables->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(QApplication::activePopupWidget(), receivables->menu());
    // Closed here so that no popup stays active after the test.
    receivables->menu()->close();
}

}  // namespace
}  // namespace platform::ui
