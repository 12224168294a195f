// The built program on a real X server (Xvfb, 1280x800): it starts on a seeded folder, shows its
// about window and its main window with the ribbon and status bar drawn, at its client size of
// 1006x701; closing the windows as a window manager does ends the process. Skipped when Xvfb is
// not installed. Then a user at the keyboard under a window manager (openbox), typing through
// xdotool: a client typed with Enter between fields and saved, and the configuration dialog
// closed with Esc; a client, two accounts and a bank's opening balance typed with Enter only,
// read back from the tables; names typed into lookup lists with Shift held over each word and, on
// the Brazilian layout, with a dead-key accent; a paste with the right mouse button's menu into the
// value the settlements only show. Skipped when openbox or xdotool is missing.
#ifdef VERMANA_HAVE_X11
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app/registers/template/register_templates.h"
#include "app/shell/actions/action_list.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/forms.h"
#include "app/shell/main/main_window.h"
#include "app/tables/schema.h"
#include "engine/components/query/query.h"
#include "platform/ui/ribbon/ribbon.h"
#include "tests/app/shell/app_fixture.h"

// Xlib last: its macros (Bool, Status, None) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app::shell::test {
namespace {

using Clock = std::chrono::steady_clock;

// Polls until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

// The mapped top-level window whose name starts with prefix, or 0.
Window FindWindow(Display* d, const std::string& prefix) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        XTextProperty name;
        if (XGetWMName(d, children[i], &name) && name.value) {
            if (std::string(reinterpret_cast<char*>(name.value), name.nitems).rfind(prefix, 0) == 0) found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

// An X error fails the check that caused it (a null image, a zero window) instead of ending the
// test program, whose cleanup then still stops the servers it started.
int NoteXError(Display*, XErrorEvent*) { return 0; }

// How a window manager asks a window to close.
void AskToClose(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// How many different colours a band of the window shows (sampled).
int Colours(Display* d, Window w, int top, int height, int width) {
    XImage* image = XGetImage(d, w, 0, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 3) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return static_cast<int>(colours.size());
}

// The processes running this program file.
int ProcessesOf(const QString& program) {
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget("/proc/" + pid + "/exe") == program) ++count;
    return count;
}

TEST(ProgramUnderXvfb, StartsDrawsItsWindowsAndLeavesNoProcessWhenClosed) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir, home, runtime;
    // A program folder of its own: the program, its ten tables.
    const QString program = dir.filePath("vermana");
    ASSERT_TRUE(QFile::copy(VERMANA_PROGRAM, program));
    app::tables::WriteSchema(app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"),
                             dir.path().toStdString());

    // A display number nobody uses.
    int number = 100 + static_cast<int>(getpid() % 800);
    while (QFile::exists(QString("/tmp/.X%1-lock").arg(number))) ++number;
    const QString display = QString(":%1").arg(number);
    QProcess server;
    server.start(xvfb, {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(5000));
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
            p.waitForFinished(2000);
        }
    } stopServer{server};
    XSetErrorHandler(NoteXError);
    Display* d = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (d = XOpenDisplay(display.toLatin1().constData())) != nullptr; }, 15));
    struct Close {
        Display* d;
        ~Close() { XCloseDisplay(d); }
    } closeDisplay{d};

    QProcess vermana;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());               // no shortcut on the user's desktop
    env.insert("XDG_RUNTIME_DIR", runtime.path());  // a single-instance lock of its own
    vermana.setProcessEnvironment(env);
    vermana.setWorkingDirectory(dir.path());
    vermana.start(program, {});
    ASSERT_TRUE(vermana.waitForStarted(5000));
    struct Kill {
        QProcess& p;
        ~Kill() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(2000);
            }
        }
    } killProgram{vermana};

    // No password asked: the about window stands over the main window, which is already shown.
    Window about = 0;
    ASSERT_TRUE(WaitFor([&] { return (about = FindWindow(d, "Apresenta")) != 0; }, 30))
        << vermana.readAllStandardError().toStdString();
    Window main = 0;
    ASSERT_TRUE(WaitFor([&] { return (main = FindWindow(d, "Vermana 10.4")) != 0; }, 15));
    AskToClose(d, about);
    EXPECT_TRUE(WaitFor([&] { return FindWindow(d, "Apresenta") == 0; }, 15));

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, main, &a));
    EXPECT_EQ(a.width, 1006);
    EXPECT_EQ(a.height, 701);
    // Drawn: the ribbon at the top and the status bar at the bottom are not one flat colour.
    EXPECT_TRUE(WaitFor([&] { return Colours(d, main, 0, 90, a.width) > 3 && Colours(d, main, a.height - 20, 20, a.width) > 3; }, 10));

    AskToClose(d, main);
    ASSERT_TRUE(vermana.waitForFinished(15000));
    EXPECT_EQ(vermana.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vermana.exitCode(), 0);
    EXPECT_EQ(ProcessesOf(program), 0);
}

// ---- At the keyboard, under a window manager ------------------------------------------------------

// Runs xdotool with these arguments on the display; false when it failed.
bool XDo(const QString& display, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The first shown window whose name matches the pattern, or 0; a window manager's frames hide the
// programs' windows from a look at the root's children, xdotool searches the whole tree.
Window Shown(const QString& display, const QString& pattern) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable("xdotool"), {"search", "--onlyvisible", "--name", pattern});
    if (!p.waitForFinished(10000)) return 0;
    const QList<QByteArray> ids = p.readAllStandardOutput().split('\n');
    return ids.isEmpty() ? 0 : static_cast<Window>(ids.front().trimmed().toULong());
}

// Where the client area of w starts on the screen.
QPoint ClientOrigin(Display* d, Window w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
}

// Whether a window manager has announced itself on the root window.
bool ManagerRunning(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data) == Success &&
                       count > 0;
    if (data) XFree(data);
    return found;
}

class ProgramAtTheKeyboard : public AppTest {
protected:
    // Where the ribbon's buttons of page "Principal" ("Plano de Contas", "Bancos", "Clientes"), its
    // "Ferramentas" page tab and that page's "Configuração do Sistema" button lie in the main
    // window's client area: the program's own main window laid out here, offscreen, at the same
    // default size with the same fonts.
    struct RibbonPoints {
        QPoint planoContas, bancos, clientes, ferramentas, configuracao, contasReceber, contasPagar, chequesPre;
    };
    RibbonPoints MeasureRibbon() {
        TDM dm;
        onModal = [](QDialog&) { return int(QDialog::Accepted); };
        TForm000 w(dm, locks.path());
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        const auto centre = [&](QWidget* x) { return x ? x->mapTo(&w, x->rect().center()) : QPoint(-1, -1); };
        RibbonPoints p;
        p.planoContas = centre(w.Ribbon1->Button("Principal", "Cadastros Gerais", "Plano de Contas"));
        p.bancos = centre(w.Ribbon1->Button("Principal", "Cadastros Gerais", "Bancos"));
        p.clientes = centre(w.Ribbon1->Button("Principal", "Cadastros Gerais", "Clientes"));
        p.contasReceber = centre(w.Ribbon1->Button("Principal", QString::fromUtf8("Lançamentos"), "Contas a Receber"));
        p.contasPagar = centre(w.Ribbon1->Button("Principal", QString::fromUtf8("Lançamentos"), "Contas a Pagar"));
        p.chequesPre = centre(w.Ribbon1->Button("Principal", QString::fromUtf8("Lançamentos"), QString::fromUtf8("Cheques Pré")));
        int page = 0;
        while (page < w.Ribbon1->count() && w.Ribbon1->tabText(page) != "Ferramentas") ++page;
        QTabBar* tabs = w.Ribbon1->tabBar();
        p.ferramentas = tabs->mapTo(&w, tabs->tabRect(page).center());
        w.Ribbon1->setCurrentIndex(page);
        QCoreApplication::processEvents();
        p.configuracao = centre(w.Ribbon1->Button("Ferramentas", "Diversos", QString::fromUtf8("Configuração do Sistema")));
        w.close();
        onModal = nullptr;
        return p;
    }

    // Where a box of an entry page lies in the main window's client area, for each action: the
    // program's own main window laid out here, offscreen, at the same size with the same fonts,
    // the action's form opened as a tab and its first row (of the seed statements, run here too)
    // taken up on its edit page.
    std::vector<QPoint> MeasureBoxes(const QStringList& seed, const std::vector<std::pair<QString, QString>>& boxes) {
        TDM dm;
        onModal = [](QDialog&) { return int(QDialog::Accepted); };
        app::shell::InstallForms();
        TForm000 w(dm, locks.path());
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        for (const QString& statement : seed) Exec(statement);
        std::vector<QPoint> points;
        for (const auto& [action, box] : boxes) {
            w.Action1->Find(action)->trigger();
            QTest::qWait(300);
            QWidget* field = w.findChild<QWidget*>(box);
            app::registers::TForm942* form = nullptr;
            for (QWidget* up = field; up && !form; up = up->parentWidget())
                form = dynamic_cast<app::registers::TForm942*>(up);
            if (!form) {
                ADD_FAILURE() << box.toStdString() << " not found";
                points.emplace_back(-1, -1);
                continue;
            }
            form->BotaoFiltrarClick();
            form->ClientDS1->First();
            form->BotaoAlteraClick();
            QTest::qWait(300);  // the page laid out and centred
            points.push_back(field->mapTo(&w, field->rect().center()));
            form->BotaoCancelaClick();
            form->close();
            QCoreApplication::processEvents();
        }
        w.close();
        onModal = nullptr;
        return points;
    }

    // Whether a popup (a context menu) is up: an unmanaged window of some size on the screen.
    bool PopupShown() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool shown = false;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
                a.width > 40 && a.height > 40)
                shown = true;
        }
        if (children) XFree(children);
        return shown;
    }
    void RightClick(QPoint at) {
        ASSERT_TRUE(XDo(display, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QThread::msleep(700);
    }
    // Right-clicks the box, and where its menu comes up takes "Selecionar tudo" (the last item);
    // then right-clicks again and takes "Colar" (by its underlined letter, "C_olar"). Returns
    // whether a menu came up.
    bool PasteWithTheMouse(QPoint at) {
        RightClick(at);
        if (!PopupShown()) return false;
        Key({"Up", "Return"});
        QThread::msleep(300);
        RightClick(at);
        if (!PopupShown()) return true;
        Key({"o"});
        QThread::msleep(300);
        return true;
    }

    struct Stop {
        QProcess& p;
        ~Stop() {
            if (p.state() == QProcess::NotRunning) return;
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
            p.waitForFinished(2000);
        }
    };

    // Starts Xvfb, openbox and the program on a fresh program folder as the run command makes it
    // (the program, its tables, its photo, and the rows the seed statements insert); then closes
    // the about window with Esc and the daily backup's message with Enter. Sets skip when a tool is
    // missing.
    void StartDesktop(const QStringList& seed = {}) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
            skip = true;
            return;
        }
        ribbon = MeasureRibbon();
        ASSERT_GE(ribbon.clientes.x(), 0);
        ASSERT_GE(ribbon.configuracao.x(), 0);
        const QString program = fresh.filePath("vermana");
        ASSERT_TRUE(QFile::copy(VERMANA_PROGRAM, program));
        ASSERT_TRUE(QFile::copy(QFileInfo(VERMANA_PROGRAM).dir().filePath("foto1.jpg"), fresh.filePath("foto1.jpg")));
        app::tables::WriteSchema(app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"),
                                 fresh.path().toStdString());
        if (!seed.isEmpty()) {
            app::shell::TDM seeding;
            seeding.Activate(fresh.path() + "/");
            for (const QString& statement : seed) Exec(statement);
        }
        int number = 100 + static_cast<int>((getpid() + 400) % 800);
        while (QFile::exists(QString("/tmp/.X%1-lock").arg(number))) ++number;
        display = QString(":%1").arg(number);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        server.start(xvfb, {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ASSERT_TRUE(server.waitForStarted(5000));
        XSetErrorHandler(NoteXError);
        ASSERT_TRUE(WaitFor([&] { return (d = XOpenDisplay(display.toLatin1().constData())) != nullptr; }, 15));
        manager.setProcessEnvironment(env);
        manager.start(openbox, {});
        ASSERT_TRUE(manager.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return ManagerRunning(d); }, 15));
        vermana.setProcessEnvironment(env);
        vermana.setWorkingDirectory(fresh.path());
        vermana.start(program, {});
        ASSERT_TRUE(vermana.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Apresenta") != 0; }, 30))
            << vermana.readAllStandardError().toStdString();
        Key({"Escape"});
        ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Aten") != 0; }, 15));
        Key({"Return"});
        ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Aten") == 0; }, 10));
        main = Shown(display, "^Vermana 10.4$");
        ASSERT_NE(main, 0u);
        origin = ClientOrigin(d, main);
    }
    // Closes the program as the window manager does, then opens its folder's tables here.
    void CloseProgram() {
        AskToClose(d, main);
        ASSERT_TRUE(vermana.waitForFinished(15000));
        dm = std::make_unique<app::shell::TDM>();
        dm->Activate(fresh.path() + "/");
    }
    void TearDown() override {
        dm.reset();
        {
            Stop program{vermana}, wm{manager};
        }
        if (d) XCloseDisplay(d);
        Stop{server};
        AppTest::TearDown();
    }

    void Key(const QStringList& keys) { ASSERT_TRUE(XDo(display, QStringList{"key", "--delay", "40"} + keys)); }
    void Type(const QString& text) { ASSERT_TRUE(XDo(display, {"type", "--delay", "30", "--", text})); }
    // Types words as people type capitals: Shift pressed before each word, held over its letters
    // and let go before the space.
    void TypeWithShiftHeld(const QStringList& words) {
        for (int i = 0; i < words.size(); ++i) {
            if (i > 0) Key({"space"});
            QStringList letters;
            for (QChar c : words[i]) letters << QString(c.toLower());
            ASSERT_TRUE(XDo(display, QStringList{"keydown", "Shift_L", "key", "--delay", "40"} + letters +
                                         QStringList{"keyup", "Shift_L"}));
        }
    }
    void Click(QPoint at) {
        ASSERT_TRUE(XDo(display, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    }
    // The first item of a ribbon button's menu: a form opening as a tab.
    void OpenFirstItem(QPoint button) { OpenItem(button, 1); }
    // The item of a ribbon button's menu that many Down keys reach (separators are skipped).
    void OpenItem(QPoint button, int item) {
        Click(origin + button);
        QThread::msleep(700);
        for (int i = 0; i < item; ++i) Key({"Down"});
        Key({"Return"});
        QThread::msleep(1500);  // the form opens its empty selection
    }
    // Waits for a message, answers it with key and waits until it is gone (another may follow).
    void Answer(const QString& key) {
        Window message = 0;
        ASSERT_TRUE(WaitFor([&] { return (message = Shown(display, "^Aten")) != 0; }, 10));
        Key({key});
        ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Aten") != message; }, 10));
    }
    // Enter until a message comes up.
    void EnterUntilAsked() {
        bool asked = false;
        for (int i = 0; i < 60 && !asked; ++i) {
            Key({"Return"});
            asked = WaitFor([&] { return Shown(display, "^Aten") != 0; }, 0);
        }
        ASSERT_TRUE(asked || WaitFor([&] { return Shown(display, "^Aten") != 0; }, 10));
    }
    // Enter until a message comes up (the save's), then Enter on it.
    void EnterUntilSaved() {
        bool saved = false;
        for (int i = 0; i < 60 && !saved; ++i) {
            Key({"Return"});
            saved = WaitFor([&] { return Shown(display, "^Aten") != 0; }, 0);
        }
        ASSERT_TRUE(saved || WaitFor([&] { return Shown(display, "^Aten") != 0; }, 10));
        Key({"Return"});
        ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Aten") == 0; }, 10));
    }
    // Every row of a SELECT on the closed program's tables, columns joined by "|".
    std::vector<std::string> Stored(const char* sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> rows;
        for (; !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.Fields().Count(); ++i) row += (i ? "|" : "") + q.Fields()[i]->AsString();
            rows.push_back(row);
        }
        q.Close();
        return rows;
    }

    QTemporaryDir fresh, home, runtime;
    QProcess server, manager, vermana;
    QString display;
    Display* d = nullptr;
    Window main = 0;
    QPoint origin;
    RibbonPoints ribbon;
    bool skip = false;
    std::unique_ptr<app::shell::TDM> dm;
};

TEST_F(ProgramAtTheKeyboard, AClientTypedAtTheKeyboardIsSavedAndTheConfigurationClosesWithEsc) {
    StartDesktop();
    if (skip) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
    if (HasFatalFailure()) return;

    // "Inclusão de Clientes": the name, then Enter from field to field until OK is reached and
    // pressed: the saved message.
    OpenFirstItem(ribbon.clientes);
    Type("maria da silva");
    EnterUntilSaved();

    // "Configuração do Sistema" (page "Ferramentas") comes up and goes with Esc.
    Click(origin + ribbon.ferramentas);
    QThread::msleep(700);
    Click(origin + ribbon.configuracao);
    ASSERT_TRUE(WaitFor([&] { return Shown(display, "^Configura") != 0; }, 10));
    EXPECT_EQ(Shown(display, "^Aten"), 0u);  // the shipped photo is shown without a message
    Key({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return Shown(display, "^Configura") == 0; }, 5));

    CloseProgram();
    EXPECT_EQ(Stored("Select T04_Cliente From T04_CLIE"), std::vector<std::string>{"MARIA DA SILVA"});
}

// With Enter only between fields: a client's dates land in their own fields; two accounts, the
// first of income, each keep their type and history; an opening balance typed with the keypad's
// "." is stored as typed.
TEST_F(ProgramAtTheKeyboard, AClientAccountsAndAnAmountWithADotTypedWithEnterOnlyAreStoredAsTyped) {
    StartDesktop();
    if (skip) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
    if (HasFatalFailure()) return;

    OpenFirstItem(ribbon.clientes);
    Type("joao pereira");
    Key({"Return"});
    Type("10051985");
    Key({"Return"});
    Type("15122026");
    EnterUntilSaved();

    OpenFirstItem(ribbon.planoContas);
    Type("aluguel");
    Key({"Return", "Down", "Return", "Right", "Return"});  // group, type: income, history
    Type("pagamento do aluguel");
    EnterUntilSaved();
    Type("luz");
    Key({"Return", "Down", "Return", "Return"});  // group, type (expense, the default), history
    Type("conta de luz");
    EnterUntilSaved();

    OpenFirstItem(ribbon.bancos);
    Type("caixa");
    Key({"Return", "Return"});  // branch, opening balance
    Type("2500.50");
    EnterUntilSaved();

    CloseProgram();
    EXPECT_EQ(Stored("Select T04_Cliente, T04_DataNasc, T04_DataCadastro From T04_CLIE"),
              std::vector<std::string>{"JOAO PEREIRA|05/10/1985|12/15/2026"});  // dates month first
    EXPECT_EQ(Stored("Select T10_Plano, T10_Tipo, T10_Obs From T10_PLAN Where T10_NumPlano > 2 Order By T10_Plano"),
              (std::vector<std::string>{"ALUGUEL|1|pagamento do aluguel", "LUZ|0|conta de luz"}));
    EXPECT_EQ(Stored("Select T07_Valor From T07_APAG Where T07_SaldoInicial = True"), std::vector<std::string>{"2500.5"});
}

// Settling at the keyboard: the settlement's date, proposed as today, takes the date typed over
// it; a bank account is chosen by two words of its name and the amounts typed next land in their
// fields; in the multiple settlement, Tab leaves the grid for the settlement's date and bank.
TEST_F(ProgramAtTheKeyboard, SettlementsTakeTheTypedDatesBanksByNameAndTabOutOfTheGrid) {
    QStringList seed = {"Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)",
                        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA ECONOMICA FEDERAL', False)",
                        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA GERAL', False)"};
    for (const char* row : {"'D1', '2023-01-05', 100", "'D2', '2023-01-06', 30", "'D3', '2023-02-10', 40"})
        seed << QString("Insert Into T06_AREC (T06_NumCliente, T06_Parcela, T06_Emissao, T06_Historico, T06_NumPlano, "
                        "T06_Documento, T06_Vencimento, T06_Valor, T06_Total) Values (1, '001/001', '2023-01-02', "
                        "'VENDA', 1, %1, %2)")
                    .arg(row, QString(row).section(", ", 2));
    StartDesktop(seed);
    if (skip) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
    if (HasFatalFailure()) return;

    // "Quitação de Contas a Receber": the list, the first entry's page with today proposed.
    OpenItem(ribbon.contasReceber, 5);
    Key({"Return", "Return"});  // the filter button, pressed
    QThread::msleep(1500);
    Key({"Return"});  // the grid's first row, due first
    QThread::msleep(1500);
    Type("20062024");
    Key({"Return", "Return"});  // the account, the bank
    Type("caixa g");
    Key({"Return"});
    Type("-2,5");  // the discount
    Key({"Return"});
    Type("12,34");  // received, of 97,50
    EnterUntilAsked();
    Answer("Return");  // the partial settlement confirmed
    Answer("Escape");  // no receipt

    // "Quitação Múltipla de Contas a Receber": entries due by the date typed, the second ticked.
    OpenItem(ribbon.contasReceber, 6);
    Type("06012023");
    Key({"Return", "Return"});  // the filter button, pressed
    QThread::msleep(1500);
    Key({"Down", "space", "Tab"});
    Type("07012023");
    Key({"Tab"});
    Type("caixa e");
    Key({"Return", "Return"});  // the settlement button, pressed
    Answer("Return");           // confirmed
    Answer("Return");           // done

    CloseProgram();
    EXPECT_EQ(Stored("Select T06_Documento, T06_Quitacao, T06_NumBanco, T06_Juros, T06_ValorPago, T06_Valor "
                     "From T06_AREC Order By T06_Documento, T06_Valor Desc"),
              (std::vector<std::string>{"D1|06/20/2024|2|-2.5|12.34|100", "D1||0||0|85.16", "D2|01/07/2023|1||30|30",
                                        "D3||0||0|40"}));  // dates month first
}

// Names typed into lookup lists as people type them choose the rows they name: a bank account by
// words typed with Shift held over each, after another name and a pause, in a payable's
// settlement; a client by a name with the Brazilian layout's dead-key tilde, in a receivable's
// inclusion. The rows are read back.
TEST_F(ProgramAtTheKeyboard, LookupNamesTypedWithShiftOrADeadKeyChooseTheirRows) {
    const QStringList seed = {
        "Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('PAPELARIA CENTRAL', False)",
        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO DO BRASIL 1234-5', False)",
        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO ITAU 5678-9', False)",
        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA GERAL', False)",
        QString::fromUtf8("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('JOANA SOUZA', False)"),
        QString::fromUtf8("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('JOÃO SOUZA', False)"),
        "Insert Into T07_APAG (T07_NumFornec, T07_Parcela, T07_Emissao, T07_Historico, T07_NumPlano, T07_Documento, "
        "T07_Vencimento, T07_Valor, T07_Total) Values (1, '001/001', '2023-01-02', 'COMPRA', 2, 'NF1', '2023-01-05', "
        "100, 100)"};
    StartDesktop(seed);
    if (skip) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
    if (HasFatalFailure()) return;
    const QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
    if (setxkbmap.isEmpty()) GTEST_SKIP() << "setxkbmap is not installed (scripts/install-deps.sh installs it)";

    // "Quitação de Contas a Pagar": the entry's page, then the bank typed as "caixa" and, after a
    // pause, typed again as "BANCO I".
    OpenItem(ribbon.contasPagar, 5);
    Key({"Return", "Return"});  // the filter button, pressed
    QThread::msleep(1500);
    Key({"Return"});  // the grid's first row
    QThread::msleep(1500);
    Key({"Return", "Return"});  // the settlement's date, the account: the bank
    Type("caixa");
    QThread::msleep(1500);
    TypeWithShiftHeld({"BANCO", "I"});
    Key({"Return", "Return"});  // the discount, left as it is
    Type("12,34");              // paid, of 100,00
    EnterUntilAsked();
    Answer("Return");  // the partial settlement confirmed
    Answer("Return");  // done

    // "Inclusão de Contas a Receber" on the Brazilian layout: the client typed "jo~ao".
    QProcess layout;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    layout.setProcessEnvironment(env);
    layout.start(setxkbmap, {"br"});
    ASSERT_TRUE(layout.waitForFinished(10000) && layout.exitCode() == 0) << layout.readAllStandardError().toStdString();
    OpenItem(ribbon.contasReceber, 2);
    Type("60");
    Key({"Return", "Return"});  // the emission date
    Type("21122026");           // due
    Key({"Return"});
    Type("nf2");
    Key({"Return", "Return"});  // the instalment, the client
    Key({"j", "o", "dead_tilde", "a", "o"});
    Key({"Return", "Down", "Return"});  // the account: the first one
    Type("venda");
    EnterUntilSaved();

    CloseProgram();
    EXPECT_EQ(Stored("Select T07_Documento, T07_NumBanco, T07_ValorPago From T07_APAG Where T07_Quitacao Is Not Null"),
              std::vector<std::string>{"NF1|2|12.34"});
    EXPECT_EQ(Stored("Select T06_Documento, T06_NumCliente, T06_Valor From T06_AREC"), std::vector<std::string>{"NF2|2|60"});
}

// The settlements' shown values stay as the entry holds them whatever the mouse does: a text
// copied from another box and pasted into "Valor" with the right mouse button's menu, on the
// payables' and the receivables' settlement and on a post-dated cheque's clearing. No menu comes
// up on the disabled box, each settles its whole value, and the rows are read back.
TEST_F(ProgramAtTheKeyboard, APasteWithTheRightMouseButtonLeavesTheSettledValuesAlone) {
    const QStringList seed = {
        "Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)",
        "Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('PAPELARIA', False)",
        "Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)",
        "Insert Into T07_APAG (T07_NumFornec, T07_Parcela, T07_Emissao, T07_Historico, T07_NumPlano, T07_Documento, "
        "T07_Vencimento, T07_Valor, T07_Total) Values (1, '001/001', '2023-01-02', 'COMPRA', 2, 'NF-500', "
        "'2023-01-05', 500, 500)",
        "Insert Into T06_AREC (T06_NumCliente, T06_Parcela, T06_Emissao, T06_Historico, T06_NumPlano, T06_Documento, "
        "T06_Vencimento, T06_Valor, T06_Total) Values (1, '001/001', '2023-01-02', 'VENDA', 1, 'D1', '2023-01-05', "
        "300, 300)",
        "Insert Into T07_APAG (T07_NumFornec, T07_Parcela, T07_Emissao, T07_Historico, T07_NumPlano, T07_Documento, "
        "T07_Vencimento, T07_Valor, T07_Juros, T07_Total, T07_NumBanco, T07_Cheque, T07_ChequePre) Values (1, "
        "'001/001', '2023-01-02', 'CHEQUE', 2, 'CH1', '2023-01-05', 1000, 0, 0, 1, 1001, True)"};
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
    const std::vector<QPoint> valor = MeasureBoxes(
        seed, {{"MOV_ContasPagar_Qui", "T07_VALOR"}, {"MOV_ContasReceber_Qui", "T06_VALOR"},
               {"MOV_ChequePre_Qui", "T07_VALOR"}});
    StartDesktop(seed);
    if (HasFatalFailure()) return;

    // A settlement of the first row of the list opened from `item`: the bank typed, `amount` typed
    // into the adjustment and copied, the adjustment put back to 0,00; then pasted into "Valor"
    // with the mouse.
    const auto settleWithAPastedValue = [&](QPoint item, const char* amount, QPoint value, const char* what) {
        OpenItem(item, 5);
        Key({"Return", "Return"});  // the filter button, pressed
        QThread::msleep(1500);
        Key({"Return"});  // the grid's first row
        QThread::msleep(1500);
        Key({"Return", "Return"});  // the settlement's date, the account: the bank
        Type("caixa");
        Key({"Return"});
        Type(amount);
        Key({"ctrl+a", "ctrl+c", "ctrl+a"});
        Type("0,00");
        Key({"Tab"});
        EXPECT_FALSE(PasteWithTheMouse(origin + value)) << "a menu on the " << what << "'s value";
        EnterUntilAsked();
    };
    // "Quitação de Contas a Pagar" with "4.500,00".
    settleWithAPastedValue(ribbon.contasPagar, "4.500,00", valor[0], "payable");
    Answer("Return");  // the settlement confirmed
    Answer("Return");  // done

    // "Quitação de Contas a Receber": the same with "3.000,00".
    settleWithAPastedValue(ribbon.contasReceber, "3.000,00", valor[1], "receivable");
    Answer("Return");  // the settlement confirmed
    Answer("Escape");  // no receipt

    // "Quitação de Cheque Pré-Datado": "1,00" typed into the document and copied, the document
    // put back; then pasted into "Valor" with the mouse.
    OpenItem(ribbon.chequesPre, 3);
    Key({"Return", "Return"});
    QThread::msleep(1500);
    Key({"Return"});
    QThread::msleep(1500);
    Key({"Tab"});  // from the clearing date to the document
    Key({"ctrl+a"});
    Type("1,00");
    Key({"ctrl+a", "ctrl+c", "ctrl+a"});
    Type("CH1");
    EXPECT_FALSE(PasteWithTheMouse(origin + valor[2])) << "a menu on the cheque's value";
    EnterUntilAsked();
    Answer("Return");  // the clearing confirmed
    Answer("Return");  // done

    CloseProgram();
    EXPECT_EQ(Stored("Select T07_Documento, T07_Valor, T07_Total, T07_ValorPago, T07_ChequePre, T07_NumFornec "
                     "From T07_APAG Order By T07_Documento"),
              (std::vector<std::string>{"CH1|1000|1000|1000|False|1", "NF-500|500|500|500|False|1"}));
    EXPECT_EQ(Stored("Select T06_Documento, T06_Valor, T06_Total, T06_ValorPago, T06_NumCliente From T06_AREC"),
              std::vector<std::string>{"D1|300|300|300|1"});
}

}  // namespace
}  // namespace app::shell::test
#endif
