#pragma once
// The update component: fetches an update information file over HTTP, compares the version it
// announces with the program's own number and, when asked to, runs a download-and-install wizard
// in Brazilian Portuguese. The downloaded program is checked against the size and SHA-256 that the
// information file gives before it replaces the running program file; any failure leaves the
// program as it was. The restart goes through a settable seam.
//
// Information file (ini text):
//   [Atualizacao]
//   Versao=14
//   Data=01/03/2023
//   Arquivo=<address of the new program file>
//   Tamanho=<size in bytes>
//   SHA256=<64 hex digits>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace platform::update {

// The update server's address (scheme, host and port, no path): the one given at build time
// unless set otherwise (an empty text restores it).
QString UpdateServer();
void SetUpdateServer(const QString& address);

struct UpdateInfo {
    int version = 0;
    QString date;
    QUrl file;
    qint64 size = -1;
    QByteArray sha256;  // raw 32 bytes
};

// Parses an information file; false when a field is missing or malformed.
bool ParseUpdateInfo(const QByteArray& text, UpdateInfo& info);

enum class CheckOutcome { Newer, NotNewer, Unreachable, Missing, Invalid };

// One HTTP GET, answered when it ends (the event loop keeps running meanwhile). Status 0 means the
// server was not reached (refused, unknown host, time-out, cut connection). At most maxBytes are
// kept; more is a failure.
struct FetchResult {
    int status = 0;
    QByteArray body;
    bool complete = false;  // the whole body arrived
    QString host;
};
using Progress = std::function<void(qint64 received, qint64 total)>;
FetchResult Fetch(const QUrl& url, int timeoutMs, qint64 maxBytes, const Progress& progress = {});

// Puts the checked new program file in place of program: written beside it as "<name>.new",
// checked (size and SHA-256), made executable, the old file kept as "<name>.old", then renamed
// over program. False with the reason, and program untouched, on any failure.
bool InstallProgram(const QByteArray& data, const UpdateInfo& info, const QString& program, QString* error);

// Starts program again (default: a detached process, then the application quits).
void Restart(const QString& program);
void SetRestarter(std::function<void(const QString& program)> restarter);  // null restores the default

class AutoUpgrader {
public:
    QString InfoFileUrl;      // address of the information file
    int VersionNumber = 0;    // the running program's version
    QString VersionDate;      // dd/mm/yyyy
    QString ProgramFile;      // the file replaced by an upgrade
    QString AfterUpgradeMessage;
    int TimeoutMs = 5000;
    bool RestartApp = false;  // set by OnEndUpgrade to restart at once

    std::function<void(const QString& address, const QString& host)> OnHostUnreachable;
    std::function<void()> OnNoUpdateAvailable;
    std::function<void()> OnEndUpgrade;

    // Reads the information file and compares versions.
    CheckOutcome Check(UpdateInfo& info);
    // The check alone: whether a newer version exists (nothing shown, no event).
    bool CheckOnly();
    // The full check: events for an unreachable server or no update, own messages for a missing
    // or invalid file; a newer version is offered and, when accepted, downloaded and installed
    // through the wizard; a completed upgrade fires OnEndUpgrade and restarts when asked to.
    void CheckUpdate();
    // The wizard's work: download, check and install. False with the reason on failure.
    bool DownloadAndInstall(const UpdateInfo& info, QString* error, const Progress& progress = {});
};

}  // namespace platform::update
