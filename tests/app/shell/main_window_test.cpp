#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include "app/access/access_tree.h"
#include "app/access/login_form.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/reports/receipt/receipt_lookup.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "app/shell/style/style_window.h"
#include "engine/components/table/table.h"
#include "platform/ui/instance/single_instance.h"
#include "platform/ui/overlay/modal_overlay.h"
#include "platform/ui/style/style_registry.h"
#include "tests/app/shell/app_fixture.h"

namespace app::shell::test {
namespace {

class MainWindowTest : public AppTest {
protected:
    // Names the background picture in the configuration of the test folder.
    void SetBackgroundPicture(const char* file) {
        TDM dm;
        dm.Activate(folder);
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T03_CONF");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName("T03_ArqFoto")->SetAsString(file);
            t.Post();
        }
        t.Close();
    }
};

TEST_F(MainWindowTest, StartOnASeededFolderShowsCaptionStatusBarAndAboutWindow) {
    TDM dm;
    QString aboutTitle;
    QPoint aboutCentre, mainCentre;
    onModal = [&](QDialog& d) {
        if (auto* about = dynamic_cast<TForm080*>(&d)) {
            aboutTitle = about->frTitulo->text();
            about->show();
            aboutCentre = about->frameGeometry().center();
            mainCentre = about->parentWidget()->frameGeometry().center();
            about->hide();
        }
        return int(QDialog::Accepted);
    };
    TForm000 w(dm, locks.path());
    ASSERT_TRUE(w.InstanceOk());
    EXPECT_EQ(w.windowTitle(), "Vermana 10.4");
    EXPECT_EQ(w.StatusPanels[0]->text(), "Pasta: " + folder);
    EXPECT_EQ(w.StatusPanels[1]->text(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(w.StatusPanels[2]->text(), "09/01/2023");
    EXPECT_EQ(w.StatusPanels[0]->width(), 500);
    EXPECT_EQ(w.Ribbon1->count(), 3);
    EXPECT_EQ(w.Ribbon1->tabText(w.Ribbon1->currentIndex()), "Principal");
    EXPECT_TRUE(dm.vProgramaAberto);
    EXPECT_TRUE(dm.Active());
    // The stored position 4 names the style applied.
    EXPECT_EQ(dm.vSkin, 4);
    EXPECT_EQ(platform::ui::CurrentStyle(), platform::ui::StyleNames()[4]);

    EXPECT_FALSE(w.Overlay()->Enabled());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A password is not asked: the about window is shown instead.
    EXPECT_EQ(modals, QStringList{"Apresentação"});
    EXPECT_EQ(aboutTitle, "Vermana 10.4 - Jan/2023");
    // The about window stands in the middle of the main window.
    EXPECT_LE((aboutCentre - mainCentre).manhattanLength(), 2);
    EXPECT_EQ(dm.vMargemSuperior, 10);
    EXPECT_TRUE(dm.vEmiteRecibo);
    EXPECT_TRUE(dm.vCheckRelat);
    EXPECT_EQ(dm.vRodape, "Vermana 10 - Contas a Pagar e Receber");
    EXPECT_TRUE(QFile::exists(desktop.filePath("Vermana 10.desktop")));
    // A screen of 1280 is wide enough: no message at all.
    EXPECT_TRUE(messages.shown.empty());

    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_TRUE(w.vFlag);
    ASSERT_NE(w.Overlay(), nullptr);
    EXPECT_TRUE(w.Overlay()->Enabled());

    // The window as drawn: its size, and not one flat colour.
    const QImage image = w.grab().toImage();
    EXPECT_EQ(image.size(), w.size());
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7)
        for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);

    w.close();
    EXPECT_FALSE(dm.vProgramaAberto);
    EXPECT_FALSE(dm.Active());
    EXPECT_EQ(terminated, std::vector<int>{0});
}

// Every caption of the ribbon and of the status bar shows whole at the window's default size, on
// each page: buttons and groups are as wide as their text in the font in use, the groups stay
// inside the page, side by side without overlapping, and a menu button's arrow sits beside its text.
TEST_F(MainWindowTest, RibbonAndStatusBarTextsFitAtTheDefaultSize) {
    TDM dm;
    onModal = [](QDialog&) { return int(QDialog::Accepted); };
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.width(), 1006);
    for (int page = 0; page < w.Ribbon1->count(); ++page) {
        w.Ribbon1->setCurrentIndex(page);
        QCoreApplication::processEvents();
        QWidget* p = w.Ribbon1->widget(page);
        SCOPED_TRACE(w.Ribbon1->tabText(page).toStdString());
        int right = -1;
        for (auto* group : p->findChildren<platform::ui::RibbonGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(group->Caption().toStdString());
            auto* caption = group->findChild<QLabel*>("RibbonGroupCaption");
            ASSERT_NE(caption, nullptr);
            EXPECT_LE(caption->fontMetrics().horizontalAdvance(group->Caption()), caption->width());
            EXPECT_GT(group->x(), right);
            right = group->geometry().right();
            EXPECT_LE(right, p->width());
            for (QToolButton* b : group->Buttons()) {
                auto* button = static_cast<platform::ui::RibbonButton*>(b);
                SCOPED_TRACE(button->Caption().toStdString());
                EXPECT_LE(button->text().count('\n'), 1);
                for (const QString& line : button->text().split('\n'))
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(line) + 6, button->width());
                // The text is centred; the arrow sits in the bottom corner, below the text.
                const int text = button->fontMetrics().size(0, button->text()).height();
                EXPECT_LE((button->height() + text) / 2, button->height() - button->ArrowRoom() + 4);
            }
        }
    }
    for (QLabel* panel : w.StatusPanels)
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width())
            << panel->text().toStdString();
    w.close();
}

// Every form the ribbon opens in a tab fits the window's default size across: no form scrolls
// sideways to reach a field or a button of its filter panel.
TEST_F(MainWindowTest, EveryTabFormFitsTheDefaultWidth) {
    TDM dm;
    onModal = [](QDialog&) { return int(QDialog::Accepted); };
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.width(), 1006);
    int opened = 0;
    for (const ActionEntry& entry : ActionEntries()) {
        if (entry.kind != OpenKind::Tab) continue;
        SCOPED_TRACE(entry.name);
        w.ExecuteAction(QString::fromLatin1(entry.name));
        QCoreApplication::processEvents();
        QWidget* form = w.AdvOfficeMDITabSet1->currentWidget();
        if (!form) continue;
        ++opened;
        for (auto* area : form->findChildren<QScrollArea*>()) {
            if (!area->isVisible()) continue;
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
                << "needs " << area->widget()->minimumSizeHint().width() << " px, has " << area->viewport()->width();
        }
        w.AdvOfficeMDITabSet1->CloseAll();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(opened, 20);
    w.close();
}

// The modal windows of fields keep one size, as the message boxes do, so that a window manager
// draws no resize handle under their buttons; the buttons lie wholly inside, also once a box of
// fields has been shown in a window already up.
TEST_F(MainWindowTest, SmallModalWindowsHaveAFixedSizeWithTheirButtonsInside) {
    TDM dm;
    QStringList checked;
    const auto fixedWithButtonsInside = [](QDialog& d) {
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        EXPECT_EQ(d.size(), d.minimumSize());
        for (QPushButton* button : d.findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            EXPECT_TRUE(d.rect().contains(QRect(button->mapTo(&d, QPoint(0, 0)), button->size())))
                << button->text().toStdString();
        }
    };
    const auto inspect = [&](QDialog& d) {
        SCOPED_TRACE(d.windowTitle().toStdString());
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        fixedWithButtonsInside(d);
        checked << d.windowTitle();
        d.hide();
    };
    onModal = [&](QDialog& d) {
        if (!dynamic_cast<TForm080*>(&d)) inspect(d);  // not the about window
        return int(QDialog::Rejected);
    };
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    dm.vLogado = "S";
    dm.vUsuario = "ADMIN";
    for (const char* action : {"REL_FluxoRealizar", "REL_ContasReceberCliente", "FER_ExcluiContasAntigas",
                               "BAN_Transferencia", "SIS_Configura", "FER_AlteraSenha", "FER_Backup", "SIS_Skin",
                               "SIS_Atualiza", "REL2_Recibo", "FER_Restore", "FER_Reordena"})
        w.ExecuteAction(action);
    app::access::TForm066 tree(dm, &w);
    inspect(tree);
    app::reports::TForm351 received(dm, &w);
    inspect(received);
    app::access::TForm070 login(dm, &w);
    inspect(login);
    // The instalments' window shows the box of days only for a period in days: the window grows
    // by the box and stays of one size.
    app::entries::TForm201 series(&w);
    inspect(series);
    series.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&series));
    const int before = series.height();
    series.NoDeDias->click();
    ASSERT_TRUE(series.GroupBoxDias->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return series.height() > before && series.maximumSize() == series.size(); }))
        << series.height() << " " << before;
    EXPECT_GE(series.height(), series.sizeHint().height());  // not squeezed into the old size
    fixedWithButtonsInside(series);
    EXPECT_TRUE(series.rect().contains(QRect(series.GroupBoxDias->pos(), series.GroupBoxDias->size())));
    // And shrinks back when the box goes, leaving no empty band above OK.
    series.Mensal->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return series.size() == series.sizeHint() && series.maximumSize() == series.size(); }))
        << series.height() << " " << series.sizeHint().height();
    fixedWithButtonsInside(series);
    series.hide();
    EXPECT_EQ(checked.size(), 16) << checked.join(" / ").toStdString();
    w.close();
}

TEST_F(MainWindowTest, SecondCopyIsRefusedWithTheExactTextAndTouchesNoTable) {
    platform::ui::SingleInstance first("QuenorVermana10.OnlyOne", locks.path());
    ASSERT_TRUE(first.Acquire());
    TDM dm;
    TForm000 w(dm, locks.path());
    EXPECT_FALSE(w.InstanceOk());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              QString::fromUtf8("Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas."));
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Error);
    EXPECT_EQ(terminated, std::vector<int>{0});
    EXPECT_FALSE(dm.Active());
    w.show();
    EXPECT_TRUE(modals.isEmpty());  // no show work: no about window
    EXPECT_FALSE(w.vFlag);
}

// A background picture that cannot be read leaves its area empty: the ribbon keeps its own height
// instead of stretching down the window.
TEST_F(MainWindowTest, MissingBackgroundPictureLeavesTheAreaEmptyAndDoubleClickTellsTheSize) {
    SetBackgroundPicture("nada.jpg");
    TDM dm;
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(dm.vArqFoto, "nada.jpg");
    QTest::qWait(20);  // the layout done again after the picture was looked for
    EXPECT_TRUE(w.Image1->pixmap().isNull());
    EXPECT_LE(w.Ribbon1->height(), w.Ribbon1->sizeHint().height());
    EXPECT_GT(w.Image1->height(), w.height() / 2);
    EXPECT_TRUE(messages.shown.empty());
    w.Image1DblClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("A imagem para ocupar toda a área de trabalho desse programa "
                                                        "deverá ter a dimensão de ") +
                                          QString::number(w.Image1->width()) + "x" +
                                          QString::number(w.Image1->height()));
    w.close();
}

// The picture gives way to the tabs while any is open and comes back when the last one closes,
// whether by its tab's close button or by the form closing itself.
TEST_F(MainWindowTest, TheBackgroundPictureComesBackWhenTheLastTabCloses) {
    QImage photo(8, 6, QImage::Format_RGB32);
    photo.fill(Qt::green);
    ASSERT_TRUE(photo.save(folder + "fundo.png"));
    SetBackgroundPicture("fundo.png");
    TDM dm;
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(20);
    ASSERT_FALSE(w.Image1->pixmap().isNull());
    ASSERT_TRUE(w.Image1->isVisible());
    for (bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "the tab's close button" : "the form closes itself");
        QWidget* a = w.AbreFormulario("Inclusão de Clientes", [] { return new QWidget; });
        QWidget* b = w.AbreFormulario("Inclusão de Fornecedores", [] { return new QWidget; });
        EXPECT_FALSE(w.Image1->isVisible());
        EXPECT_TRUE(w.AdvOfficeMDITabSet1->isVisible());
        for (QWidget* form : {a, b}) {
            if (byButton)
                emit w.AdvOfficeMDITabSet1->tabCloseRequested(w.AdvOfficeMDITabSet1->indexOf(form));
            else
                form->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_EQ(w.Image1->isVisible(), form == b);
            EXPECT_EQ(w.AdvOfficeMDITabSet1->isVisible(), form == a);
        }
        EXPECT_FALSE(w.Image1->pixmap().isNull());
    }
    w.close();
}

// The window opens at its design size where the screen's free area holds it with a frame, and is
// fitted into that area (maximised) where it does not.
TEST_F(MainWindowTest, TheWindowFitsTheScreensFreeArea) {
    struct Case {
        QRect available;
        bool fits;
    };
    const Case cases[] = {
        {{0, 0, 1366, 768}, true},  {{0, 0, 1280, 800}, true},  {{0, 0, 1024, 600}, false},
        {{0, 0, 1024, 728}, false},  // 1024 x 768 less a panel of 40
        {{0, 0, 1366, 745}, true},  {{0, 30, 1366, 700}, false}, {{0, 0, 1010, 768}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsOnScreen(QSize(1006, 701), c.available), c.fits)
            << c.available.width() << "x" << c.available.height();
    TDM dm;
    TForm000 w(dm, locks.path());
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);  // the test screen is 1280 x 800
    EXPECT_EQ(w.size(), QSize(1006, 701));
    w.close();
}

TEST_F(MainWindowTest, SameCaptionActivatesTheOpenTab) {
    TDM dm;
    TForm000 w(dm, locks.path());
    int created = 0;
    auto make = [&] { ++created; return new QWidget; };
    QWidget* a = w.AbreFormulario("Inclusão de Clientes", make);
    EXPECT_EQ(w.AbreFormulario("Inclusão de Clientes", make), a);
    EXPECT_EQ(created, 1);
    w.AbreFormulario("Inclusão de Fornecedores", make);
    EXPECT_EQ(w.AdvOfficeMDITabSet1->count(), 2);
    w.close();
    EXPECT_EQ(w.AdvOfficeMDITabSet1->count(), 0);
}

TEST_F(MainWindowTest, StyleWindowStoresThePositionOnlyOnOK) {
    TDM dm;
    dm.Activate(folder);
    dm.vSkin = 4;
    auto stored = [&] {
        std::vector<int> v;
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T03_CONF");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName("T03_Skin")->AsInteger());
        return v;
    };
    {
        TForm090 f(dm);
        EXPECT_EQ(f.windowTitle(), "Skin");
        EXPECT_EQ(f.ComboBox1->currentIndex(), 4);
        f.ComboBox1->setCurrentIndex(2);
        f.BotaoFechar->click();
        EXPECT_EQ(f.SelectedStyle(), platform::ui::StyleNames()[2]);
    }
    EXPECT_EQ(stored(), (std::vector<int>{4, 4}));
    {
        TForm090 f(dm);
        f.ComboBox1->setCurrentIndex(7);
        f.BotaoOK->click();
        EXPECT_EQ(f.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(stored(), (std::vector<int>{7, 7}));
    EXPECT_TRUE(messages.shown.empty());
    // A stored position outside the list: the reading error.
    dm.vSkin = 99;
    TForm090 bad(dm);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              QString::fromUtf8("Ocorreu um erro na abertura do arquivo. Reordene os arquivos e tente novamente."));
}

}  // namespace
}  // namespace app::shell::test
