// The settings file writer, the single-instance lock, the desktop entry and the seams.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/ui/desktop/desktop_entry.h"
#include "platform/ui/ini/ini_file.h"
#include "platform/ui/instance/single_instance.h"
#include "platform/ui/seams/seams.h"

namespace platform::ui {
namespace {

// Checks settings files, the instance lock, desktop entries and the replaceable program folder,
// clock and terminate hook, with the file cases working on real files in temporary folders.
// ReadAll and WriteAll move raw bytes past the code under test, so line endings are compared
// exactly as they lie on disk. ReadAll gives an empty array when the file can't be opened, which
// makes a missing file look like an empty one. The seams are shared by the whole process, so their
// test puts each one back.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves only this helper, so the calling test records the failure and still
    // goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(IniFile, FreshFileHoldsOnlyTheSectionAndKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Vermana10.ini");
    ASSERT_TRUE(WriteIniInteger(path, "INDICE", "Local", 9));
    EXPECT_EQ(ReadAll(path), QByteArray("[INDICE]\r\nLocal=9\r\n"));
    EXPECT_EQ(ReadIniString(path, "indice", "LOCAL"), "9");
}

TEST(IniFile, ReplacesOrAppendsAndKeepsTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // The input ends its lines with a bare LF and the expected result has CRLF throughout, so
    // writing one key also converts the lines it doesn't change.
    WriteAll(path, "; comment\n[INDICE]\nLocal=3\nOutra=x\n\n[Zera]\nData=antiga\n");
    // Section and key are matched without regard to case. The header keeps its spelling but the
    // key takes the caller's, so Local=3 becomes local=9.
    ASSERT_TRUE(WriteIniString(path, "indice", "local", "9"));
    // A new key goes after the last entry of its section and before the blank line, so Nova=1
    // follows Outra=x.
    ASSERT_TRUE(WriteIniString(path, "INDICE", "Nova", "1"));
    ASSERT_TRUE(WriteIniString(path, "Zera", "Data", "Lançamentos excluídos em 01/02/2026 10:00:00"));
    ASSERT_TRUE(WriteIniString(path, "Fim", "K", "v"));
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)),
              QString("; comment\r\n[INDICE]\r\nlocal=9\r\nOutra=x\r\nNova=1\r\n\r\n[Zera]\r\n"
                      "Data=Lançamentos excluídos em 01/02/2026 10:00:00\r\n\r\n[Fim]\r\nK=v\r\n"));
    EXPECT_EQ(ReadIniString(path, "Zera", "Data"), "Lançamentos excluídos em 01/02/2026 10:00:00");
    EXPECT_EQ(ReadIniString(path, "Zera", "Nada", "padrão"), "padrão");
    EXPECT_EQ(ReadIniString(dir.filePath("none.ini"), "A", "B", "f"), "f");
}

TEST(IniFile, UnwritableFolderReportsFalse) {
    EXPECT_FALSE(WriteIniString("/nonexistent-folder/x.ini", "A", "B", "C"));
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    SingleInstance first("Lock.OnlyOne", dir.path());
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.Acquire());  // again in the same holder
    // Another process is refused while the first holds it.
    pid_t pid = fork();
    // The child leaves through _exit so that the destructors of its copied objects don't run; the
    // copy of dir would otherwise delete the folder the parent still uses. Exit code 0 means the
    // lock was refused.
    if (pid == 0) {
        SingleInstance other("Lock.OnlyOne", dir.path());
        _exit(other.Acquire() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A second holder in this process is refused too (flock locks belong to the open file).
    SingleInstance second("Lock.OnlyOne", dir.path());
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
    EXPECT_EQ(QString::fromUtf8(kAlreadyRunningText),
              QString::fromUtf8("Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas."));
}

TEST(DesktopEntry, WritesTheShortcutAndOverwritesAnOldOne) {
    QTemporaryDir dir;
    const QString desktop = dir.filePath("Desktop");
    EXPECT_FALSE(WriteDesktopEntry("Vermana 10", "/opt/ver mana/vermana", desktop));  // no desktop folder
    // mkdir fails on an existing folder, so its success also shows that the refused call above
    // created nothing.
    ASSERT_TRUE(QDir().mkdir(desktop));
    WriteAll(desktop + "/Vermana 10.desktop", "old");
    ASSERT_TRUE(WriteDesktopEntry("Vermana 10", "/opt/ver mana/vermana", desktop));
    const QString text = QString::fromUtf8(ReadAll(desktop + "/Vermana 10.desktop"));
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Vermana 10\nComment=Vermana 10\n"
                    "Exec=\"/opt/ver mana/vermana\"\nPath=/opt/ver mana\nTerminal=false\n"
                    "Icon=/opt/ver mana/vermana.png\n");
    EXPECT_TRUE(QFile::permissions(desktop + "/Vermana 10.desktop") & QFileDevice::ExeOwner);
    ASSERT_TRUE(WriteDesktopEntry("Atalho.lnk", "/p/prog", desktop));  // the extension is replaced
    EXPECT_TRUE(QFile::exists(desktop + "/Atalho.desktop"));
}

TEST(Seams, ReplaceAndRestore) {
    SetProgramFolder("/tmp/prog");
    EXPECT_EQ(ProgramFolder(), "/tmp/prog/");
    SetProgramFolder({});
    EXPECT_TRUE(ProgramFolder().endsWith('/'));
    SetClock([] { return QDate(2023, 1, 9); });
    EXPECT_EQ(Today(), QDate(2023, 1, 9));
    SetClock(nullptr);
    EXPECT_EQ(Today(), QDate::currentDate());
    int ended = -1;
    // The lambda refers to the local ended, so the hook must be cleared before this test returns.
    SetTerminate([&](int code) { ended = code; });
    Terminate(3);
    EXPECT_EQ(ended, 3);
    SetTerminate(nullptr);
    // Without a hook, a loop started after the call ends at once with the code.
    QTimer safety;  // a slip must fail the test, not hang it
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    safety.start(5000);
    // QCoreApplication::exit does nothing before a loop runs, so the request has to stay pending
    // until exec() starts. If it were lost, safety would end the loop after 5000 ms with -1
    // instead of 5.
    Terminate(5);
    EXPECT_EQ(QCoreApplication::exec(), 5);
}

}  // namespace
}  // namespace platform::ui
