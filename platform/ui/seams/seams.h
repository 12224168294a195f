#pragma once
// Points where the program meets the machine, replaceable by tests: the program folder, today's
// date, a steady clock and the end of the program. Each holds a process-wide hook; a null hook means the default.
#include <QDate>
#include <QString>
#include <functional>

namespace platform::ui {

// The folder of the program's own file, with a trailing "/".
QString ProgramFolder();
void SetProgramFolder(QString folder);  // an empty text restores the default

// Today's local date.
QDate Today();
void SetClock(std::function<QDate()> clock);  // null restores the system clock

// Milliseconds on a steady clock, for the pauses between a user's keys.
qint64 Ticks();
void SetTicks(std::function<qint64()> ticks);  // null restores the steady clock

// Ends the program: by default the application's event loop ends with the code, also when the
// loop starts only after this call.
void Terminate(int code = 0);
void SetTerminate(std::function<void(int)> hook);  // null restores the default

}  // namespace platform::ui
