// Tab host, key navigation and the style registry, driven through their widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QProxyStyle>
#include <QStyleOption>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/grid/grid_view.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/style/style_registry.h"
#include "platform/ui/tabs/tab_host.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

TEST(TabHost, OneTabPerCaptionAndClosingRemovesIt) {
    QMainWindow main;
    auto* host = new TabHost;
    main.setCentralWidget(host);
    main.resize(1000, 700);
    ASSERT_TRUE(test::ShowAndActivate(main));
    int created = 0;
    QList<QWidget*> activated;
    QObject::connect(host, &TabHost::FormActivated, [&](QWidget* w) { activated << w; });
    auto make = [&] { ++created; return new QWidget; };
    const QString clients = QString::fromUtf8("Inclusão de Clientes");
    QWidget* first = host->Open(clients, make);
    QWidget* other = host->Open(QString::fromUtf8("Alteração de Clientes"), make);
    EXPECT_EQ(host->currentWidget(), other);
    QWidget* again = host->Open(clients, make);  // the same action twice: the existing tab
    EXPECT_EQ(again, first);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(host->count(), 2);
    EXPECT_EQ(host->currentWidget(), first);
    EXPECT_EQ(host->tabText(0), clients);
    ASSERT_FALSE(activated.isEmpty());
    EXPECT_EQ(activated.back(), first);
    // The close button carries the hint "Fechar" and closes the form.
    QWidget* close = host->tabBar()->tabButton(0, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Fechar");
    QPointer<QWidget> watch(first);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(host->count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // After closing, the same caption opens a new form.
    host->Open(clients, make);
    EXPECT_EQ(created, 3);
    // A form that closes itself takes its tab along once deleted.
    host->currentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->IndexOf(clients), -1);
    EXPECT_TRUE(host->CloseAll());
    EXPECT_EQ(host->count(), 0);
}

TEST(TabHost, ActivationIsHeldBackWhileTheFormOwnsAMessage) {
    QMainWindow main;
    auto* host = new TabHost;
    main.setCentralWidget(host);
    ASSERT_TRUE(test::ShowAndActivate(main));
    QWidget* form = host->Open("A", [] { return new QWidget; });
    int count = 0;
    QObject::connect(host, &TabHost::FormActivated, [&](QWidget*) { ++count; });
    struct Probe : MessagePresenter {
        TabHost* host;
        int Present(const MessageRequest&) override { host->WindowActivated(); return kResultOk; }
    } probe;
    probe.host = host;
    MessageService::SetPresenter(&probe);
    MessageService::Show("x", "OK", DialogType::Information, form);
    MessageService::SetPresenter(nullptr);
    EXPECT_EQ(count, 0);
    host->WindowActivated();
    EXPECT_EQ(count, 1);
}

// A window with an edit, a spin box, a lookup combo, a grid and a second edit, in focus order.
struct NavWindow {
    QDialog window;
    QLineEdit* first = new QLineEdit;
    QSpinBox* spin = new QSpinBox;
    LookupCombo* combo = new LookupCombo;
    QLineEdit* second = new QLineEdit;
    GridView* grid = new GridView;
    QPushButton* ok = new QPushButton("OK");
    MemoryRows rows{{"Nome", "Num"}};
    bool accepted = false;
    NavWindow() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{first, spin, combo, second, grid, ok}) layout->addWidget(w);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &window, [this] { accepted = true; });
        rows.AddRow({"BANCO A", 1});
        rows.AddRow({"BANCO B", 2});
        combo->SetSource(&rows, "Num", "Nome");
        grid->Model()->SetSource(&rows);
    }
};

TEST(KeyNavigator, EnterAndArrowsMoveTheFocus) {
    NavWindow w;
    KeyNavigator nav(&w.window);
    ASSERT_TRUE(test::ShowAndActivate(w.window));
    w.first->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.spin);
    EXPECT_FALSE(w.accepted);  // Enter moved the focus instead of pressing the default button
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), w.first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), w.spin);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);  // keypad Enter
    EXPECT_EQ(QApplication::focusWidget(), w.combo);
    // In the lookup combo, Down browses the list and Delete clears the choice.
    QTest::keyClick(w.combo, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), w.combo);
    EXPECT_EQ(w.combo->Key(), 1);
    // Enter while the list is open picks the row and moves on, as in the closed list.
    w.combo->showPopup();
    ASSERT_TRUE(w.combo->view()->isVisible());
    QTest::keyClicks(w.combo->view(), "banco b");
    ASSERT_TRUE(w.combo->view()->isVisible());
    QTest::keyClick(w.combo->view(), Qt::Key_Return);
    EXPECT_FALSE(w.combo->view()->isVisible());
    EXPECT_EQ(w.combo->Key(), 2);
    EXPECT_EQ(QApplication::focusWidget(), w.second);
    QTest::keyClick(w.second, Qt::Key_Up);
    ASSERT_EQ(QApplication::focusWidget(), w.combo);
    QTest::keyClick(w.combo, Qt::Key_Delete);
    EXPECT_EQ(w.combo->Key(), -1);
    EXPECT_EQ(w.combo->currentText(), "");
    QTest::keyClick(w.combo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
    // In the grid the keys keep their meaning: Down moves the row, Enter is the grid's.
    int enters = 0;
    QObject::connect(w.grid, &GridView::EnterPressed, [&] { ++enters; });
    QTest::keyClick(w.grid, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
    EXPECT_EQ(w.grid->CurrentRowNumber(), 2);
    QTest::keyClick(w.grid, Qt::Key_Return);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
    // Switched off, Enter reaches the dialog's default button.
    nav.SetEnabled(false);
    w.second->setFocus();
    QTest::keyClick(w.second, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.second);
    EXPECT_TRUE(w.accepted);
}

// Tab and Shift+Tab leave a grid for the next and previous control, whether the navigator is on
// or switched off (as a form does while its grid has the focus); they never walk its cells.
TEST(KeyNavigator, TabLeavesAGrid) {
    NavWindow w;
    KeyNavigator nav(&w.window);
    ASSERT_TRUE(test::ShowAndActivate(w.window));
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "on" : "off");
        nav.SetEnabled(enabled);
        w.grid->setFocus();
        w.grid->setCurrentIndex(w.grid->model()->index(0, 0));
        QTest::keyClick(w.grid, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.ok);
        EXPECT_EQ(w.grid->currentIndex().column(), 0);
        w.grid->setFocus();
        QTest::keyClick(w.grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), w.second);
    }
}

// Enter follows the screen, not the order the controls were made in: a date edit (an edit inside
// a widget) is one stop, a two-column row is read left to right, and the buttons come last.
TEST(KeyNavigator, EnterFollowsTheScreenAndLeavesADateEdit) {
    QDialog window;
    auto* ok = new QPushButton("OK");  // made first, shown last
    auto* right = new QLineEdit;
    auto* date = new DateEdit;
    auto* left = new QLineEdit;
    auto* below = new QLineEdit;
    auto* grid = new QGridLayout(&window);
    grid->addWidget(left, 0, 0);
    grid->addWidget(right, 0, 1);
    grid->addWidget(date, 1, 0);
    grid->addWidget(below, 2, 0, 1, 2);
    grid->addWidget(ok, 3, 1);
    KeyNavigator nav(&window);
    ASSERT_TRUE(test::ShowAndActivate(window));
    left->setFocus();
    const QList<QWidget*> expected = {right, date, below, ok};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(FocusStop(QApplication::focusWidget()), next) << next->metaObject()->className();
    }
    // Enter presses the focused button; Down goes round to the first field.
    bool pressed = false;
    QObject::connect(ok, &QPushButton::clicked, [&] { pressed = true; });
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_TRUE(pressed);
    QTest::keyClick(ok, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), left);
    // Up goes back, also out of the date edit; Tab follows the same order.
    date->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusStop(QApplication::focusWidget()), date);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), below);
}

// The keyboard's order of a form's controls, on controls placed by hand: rows read left to right
// whatever small differences of height they have, a choice of radio buttons is one stop ticked or
// not, the button panel comes after the fields wherever it stands, and a panel laid out in columns
// is read down each column.
TEST(FocusOrder, ScreenOrderTable) {
    struct Case {
        const char* what;
        std::function<QList<QWidget*>(QWidget& root)> build;  // places the controls, returns the order
    };
    auto edit = [](QWidget* parent, int x, int y, int w = 100) {
        auto* e = new QLineEdit(parent);
        e->setGeometry(x, y, w, 24);
        return static_cast<QWidget*>(e);
    };
    auto panel = [](QWidget* parent, QRect r) {
        auto* p = new QWidget(parent);
        p->setGeometry(r);
        return p;
    };
    const Case cases[] = {
        {"a control 4 px higher on the same row comes after the one on its left",
         [&](QWidget& root) {
             QWidget* left = edit(&root, 10, 20);
             QWidget* right = edit(&root, 150, 16);
             QWidget* below = edit(&root, 10, 60);
             return QList<QWidget*>{left, right, below};
         }},
        {"unticked radio buttons of one choice are one stop, its first",
         [&](QWidget& root) {
             QWidget* before = edit(&root, 10, 10);
             auto* box = new QGroupBox(" Tipo ", &root);
             box->setGeometry(10, 40, 400, 50);
             QList<QRadioButton*> radios;
             for (int i = 0; i < 3; ++i) {
                 radios << new QRadioButton(QString("R%1").arg(i), box);
                 radios.back()->setGeometry(10 + 120 * i, 20, 100, 24);
             }
             QWidget* after = edit(&root, 10, 100);
             return QList<QWidget*>{before, radios[0], after};
         }},
        {"the button panel comes after the fields, above them or right of them",
         [&](QWidget& root) {
             QWidget* top = panel(&root, QRect(0, 0, 300, 30));
             SetButtonPanel(top);
             auto* ok = new QPushButton("OK", top);
             ok->setGeometry(0, 0, 80, 24);
             QWidget* side = panel(&root, QRect(400, 40, 100, 100));
             SetButtonPanel(side);
             auto* close = new QPushButton("Fechar", side);
             close->setGeometry(0, 0, 80, 24);
             QWidget* field1 = edit(&root, 10, 40);
             QWidget* field2 = edit(&root, 10, 80);
             return QList<QWidget*>{field1, field2, ok, close};
         }},
        {"a panel in columns is read down the left column, then down the right",
         [&](QWidget& root) {
             QWidget* before = edit(&root, 10, 0);
             QWidget* sheet = panel(&root, QRect(0, 30, 600, 100));
             SetColumnPanel(sheet);
             QWidget* l1 = edit(sheet, 10, 0, 200);
             QWidget* r1 = edit(sheet, 300, 0, 80);
             QWidget* l2 = edit(sheet, 10, 30, 120);
             QWidget* r2 = edit(sheet, 300, 30);
             QWidget* l3 = edit(sheet, 10, 60);
             QWidget* after = edit(&root, 10, 140);
             return QList<QWidget*>{before, l1, l2, l3, r1, r2, after};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget root;
        root.resize(600, 300);
        const QList<QWidget*> expected = c.build(root);
        EXPECT_EQ(FocusStops(&root), expected);
    }
}

TEST(Screen, TestsRunOnA1280x800Screen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_GE(screen->geometry().width(), 1280);
    EXPECT_GE(screen->geometry().height(), 800);
}

// On every look an unticked check box shows its box: its border stands out from the field colour.
TEST(StyleRegistry, UntickedCheckBoxesShowOnEveryLook) {
    for (const QString& look : StyleNames()) {
        ASSERT_TRUE(ApplyStyle(look));
        QCheckBox box;
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QColor base = box.palette().color(QPalette::Base);
        int contrast = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                if (std::abs(qGray(image.pixel(x, y)) - qGray(base.rgb())) > 60) ++contrast;
        EXPECT_GE(contrast, indicator.width() * 2) << look.toStdString();
    }
    ApplyStyle(kStartStyle);
}

TEST(StyleRegistry, FrozenListAndApplying) {
    const QStringList expected = {"Amakrits", "Aqua Light Slate", "Cyan Night", "Luna", "Slate Classico",
                                  "Smokey Quartz Kamri", "Turquoise Gray", "Windows", "Windows10 Blue"};
    EXPECT_EQ(StyleNames(), expected);
    EXPECT_EQ(StyleNames().at(kDefaultStylePosition), "Slate Classico");
    ASSERT_TRUE(ApplyStyle(kStartStyle));
    EXPECT_EQ(CurrentStyle(), "Cyan Night");
    // The program's own style over Fusion.
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#1f2a33"));
    EXPECT_FALSE(ApplyStyle("Inexistente"));
    EXPECT_EQ(CurrentStyle(), "Cyan Night");  // unchanged
    // Every name gives its own look.
    QSet<QRgb> windows;
    for (const QString& name : StyleNames()) {
        QPalette p;
        ASSERT_TRUE(StylePalette(name, p)) << name.toStdString();
        windows.insert(p.color(QPalette::Window).rgb());
    }
    EXPECT_EQ(windows.size(), StyleNames().size());
    ASSERT_TRUE(ApplyStyle("Windows"));
}

}  // namespace
}  // namespace platform::ui
