// The built program on a real X server (Xvfb, 1280x800): it starts on a seeded folder, shows its
// about window and its main window with the ribbon and status bar drawn, at its client size of
// 1006x701; closing the windows as a window manager does ends the process. Skipped when Xvfb is
// not installed.
#ifdef VERMANA_HAVE_X11
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <set>

#include "app/tables/schema.h"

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

}  // namespace
}  // namespace app::shell::test
#endif
