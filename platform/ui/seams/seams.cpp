/*
 * Gives the program its folder, date, tick count and ending through replaceable hooks. The hooks
 * live in function-local statics, so each exists from its first use whatever order other static
 * objects are built in. Readers consult the hook on every call, so a replacement or a reset takes
 * effect at once.
 */
#include "platform/ui/seams/seams.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace platform::ui {
namespace {
QString& FolderOverride() { static QString folder; return folder; }
std::function<QDate()>& ClockHook() { static std::function<QDate()> hook; return hook; }
std::function<qint64()>& TicksHook() { static std::function<qint64()> hook; return hook; }
std::function<void(int)>& TerminateHook() { static std::function<void(int)> hook; return hook; }
}  // namespace

QString ProgramFolder() {
    QString folder = FolderOverride();
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
    // "/opt/app" becomes "/opt/app/", so a caller can append a file name directly; a folder that
    // already ends in "/" is unchanged.
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

void SetProgramFolder(QString folder) { FolderOverride() = std::move(folder); }

QDate Today() { return ClockHook() ? ClockHook()() : QDate::currentDate(); }

void SetClock(std::function<QDate()> clock) { ClockHook() = std::move(clock); }

qint64 Ticks() {
    if (TicksHook()) return TicksHook()();
    // Starts counting at the first call made without a hook, so only the difference between two
    // readings has a meaning.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void SetTicks(std::function<qint64()> ticks) { TicksHook() = std::move(ticks); }

void Terminate(int code) {
    if (TerminateHook()) {
        TerminateHook()(code);
        return;
    }
    // Ends a running event loop now, and one that has not started yet (a refusal at start-up)
    // as soon as it starts.
    QCoreApplication::exit(code);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void SetTerminate(std::function<void(int)> hook) { TerminateHook() = std::move(hook); }

}  // namespace platform::ui
