/*
 * Looks on a server for a newer program, downloads it, checks it and puts it in place of the
 * installed one. CheckUpdate leads the way: Check fetches and parses the information file, the
 * user agrees, the wizard runs DownloadAndInstall, and the restart follows only when the
 * installation succeeded. Fetch serves both transfers and waits in a local event loop, so windows
 * keep repainting while its caller is held. CheckOnly takes just the first step, without messages
 * or callbacks.
 */
#include "platform/update/auto_upgrader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>

#include "platform/ui/ini/ini_file.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

#ifndef VERMANA_UPDATE_SERVER
// Used only when the build does not define the macro; an address given to SetUpdateServer comes
// before either.
#define VERMANA_UPDATE_SERVER "http://127.0.0.1:8080"
#endif

namespace platform::update {

using platform::ui::DialogType;
using platform::ui::MessageService;

namespace {

// The body is held in memory, so each transfer has a limit; this one is for the information file.
constexpr qint64 kMaxInfoBytes = 64 * 1024;
// The largest size the information file may announce, 536,870,912 bytes. The announced size then
// becomes the limit of the program's own transfer.
constexpr qint64 kMaxProgramBytes = qint64(512) * 1024 * 1024;

std::function<void(const QString&)>& Restarter() {
    static std::function<void(const QString&)> restarter;
    return restarter;
}

}  // namespace

QString& ServerOverride() {
    static QString address;
    return address;
}

QString UpdateServer() { return ServerOverride().isEmpty() ? QStringLiteral(VERMANA_UPDATE_SERVER) : ServerOverride(); }

void SetUpdateServer(const QString& address) { ServerOverride() = address; }

// Fields are filled in as they are read, so after false info may be partly set and must not be
// used.
bool ParseUpdateInfo(const QByteArray& text, UpdateInfo& info) {
    const QString ini = QString::fromUtf8(text);
    const QString section = "Atualizacao";
    bool ok = false;
    info.version = platform::ui::ReadIniText(ini, section, "Versao").toInt(&ok);
    if (!ok || info.version <= 0) return false;
    info.date = platform::ui::ReadIniText(ini, section, "Data");
    info.file = QUrl(platform::ui::ReadIniText(ini, section, "Arquivo"), QUrl::StrictMode);
    // Relative addresses and other schemes, such as "file", are refused here.
    if (!info.file.isValid() || (info.file.scheme() != "http" && info.file.scheme() != "https")) return false;
    info.size = platform::ui::ReadIniText(ini, section, "Tamanho").toLongLong(&ok);
    if (!ok || info.size <= 0 || info.size > kMaxProgramBytes) return false;
    const QByteArray hex = platform::ui::ReadIniText(ini, section, "SHA256").toLatin1();
    // Length and characters are checked before decoding because fromHex skips what is not a hex
    // digit; 64 digits give the 32 bytes of a SHA-256.
    if (hex.size() != 64) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    info.sha256 = QByteArray::fromHex(hex);
    return info.sha256.size() == 32;
}

// Blocks until the transfer ends, and reports failure through the result: status 0 means that no
// HTTP answer came, and complete is true only when the whole body arrived without an error.
FetchResult Fetch(const QUrl& url, int timeoutMs, qint64 maxBytes, const Progress& progress) {
    FetchResult result;
    result.host = url.host();
    QNetworkAccessManager manager;
    // A server on this machine is reached directly, never through a proxy from the environment.
    const QHostAddress address(url.host());
    if (url.host() == "localhost" || (!address.isNull() && address.isLoopback())) manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // Limits the time without any data moving, not the whole transfer, so a slow but steady
    // download goes on.
    request.setTransferTimeout(timeoutMs);
    // Follows redirects, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > maxBytes) {
            tooLarge = true;
            // Aborting makes the reply finish, which ends the loop. With a limit of 65,536,
            // exactly that many bytes pass and one more stops the transfer; tooLarge then keeps
            // the partial body out of the result.
            reply->abort();
            return;
        }
        if (progress) progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would wait
    // forever.
    if (!reply->isFinished()) loop.exec();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!tooLarge) result.body = reply->readAll();
    result.complete = !tooLarge && reply->error() == QNetworkReply::NoError;
    // A declared length that did not all arrive is a cut transfer.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A header of 1000 with 990 bytes read makes the result incomplete even though no error was
    // reported.
    if (result.complete && length.isValid() && length.toLongLong() != result.body.size()) result.complete = false;
    reply->deleteLater();
    return result;
}

// The order protects the installed program: the data is checked, written to ".new", the present
// program copied to ".old", and only then does a rename replace it. A failure at an earlier step
// leaves the program file as it was, with error saying why.
bool InstallProgram(const QByteArray& data, const UpdateInfo& info, const QString& program, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (data.size() != info.size) return fail("O arquivo recebido não tem o tamanho esperado.");
    if (QCryptographicHash::hash(data, QCryptographicHash::Sha256) != info.sha256)
        return fail("O arquivo recebido está corrompido.");
    const QString fresh = program + ".new";
    const QString old = program + ".old";
    QFile::remove(fresh);
    {
        QSaveFile file(fresh);
        // The steps stop at the first failure; the file takes its final name only at commit, so a
        // short write does not leave a partial ".new".
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            QFile::remove(fresh);
            return fail("Não foi possível gravar o novo programa.");
        }
    }
    // A newly written file is not executable on Unix. The mode, 0755, is set before the rename, so
    // the program is ready to run as soon as it has its name.
    QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
    // The old program is kept beside; the running process keeps its own file open.
    QFile::remove(old);
    if (QFileInfo::exists(program) && !QFile::copy(program, old)) {
        QFile::remove(fresh);
        return fail("Não foi possível guardar o programa atual.");
    }
    // On POSIX systems this replaces the existing file in one step, whereas QFile::rename refuses
    // a target that exists.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(program).constData()) != 0) {
        QFile::remove(fresh);
        return fail("Não foi possível substituir o programa.");
    }
    return true;
}

void SetRestarter(std::function<void(const QString& program)> restarter) { Restarter() = std::move(restarter); }

// A hook takes over both the start and the ending. By default the new process is started detached,
// so it outlives this one, with the program's folder as its working directory.
void Restart(const QString& program) {
    if (Restarter()) {
        Restarter()(program);
        return;
    }
    QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
    platform::ui::Terminate(0);
}

CheckOutcome AutoUpgrader::Check(UpdateInfo& info) {
    const FetchResult fetched = Fetch(QUrl(InfoFileUrl), TimeoutMs, kMaxInfoBytes);
    if (fetched.status == 0) return CheckOutcome::Unreachable;
    // Tested before complete, because a 404 also counts as a reply error and would otherwise be
    // taken for an unreachable server.
    if (fetched.status == 404) return CheckOutcome::Missing;
    if (!fetched.complete || fetched.status != 200) return CheckOutcome::Unreachable;
    if (!ParseUpdateInfo(fetched.body, info)) return CheckOutcome::Invalid;
    // With VersionNumber 12, a file announcing 13 is newer; 12 or 11 is not.
    return info.version > VersionNumber ? CheckOutcome::Newer : CheckOutcome::NotNewer;
}

bool AutoUpgrader::CheckOnly() {
    UpdateInfo info;
    return Check(info) == CheckOutcome::Newer;
}

bool AutoUpgrader::DownloadAndInstall(const UpdateInfo& info, QString* error, const Progress& progress) {
    // The announced size is the limit, so a longer body is cut off and ends in the second message
    // below.
    const FetchResult fetched = Fetch(info.file, TimeoutMs, info.size, progress);
    if (fetched.status == 404) {
        if (error) *error = "O arquivo da atualização não foi encontrado no servidor.";
        return false;
    }
    if (fetched.status != 200 || !fetched.complete) {
        if (error) *error = "A conexão com o servidor foi perdida durante a transferência.";
        return false;
    }
    return InstallProgram(fetched.body, info, ProgramFile, error);
}

namespace {

// The wizard: welcome (version and date), transfer with its progress, and the closing message.
class UpgradeWizard : public QWizard {
public:
    // The wizard keeps a reference to the upgrader, which must outlive it, and its own copy of
    // info. The transfer hangs on leaving the first page, so the closing page is reached only
    // after a successful installation.
    UpgradeWizard(AutoUpgrader& upgrader, const UpdateInfo& info) : upgrader_(upgrader), info_(info) {
        setWindowTitle("Atualização do Software");
        setButtonText(QWizard::NextButton, "&Avançar >");
        setButtonText(QWizard::BackButton, "< &Voltar");
        setButtonText(QWizard::CancelButton, "Cancelar");
        setButtonText(QWizard::FinishButton, "&Concluir");
        auto* welcome = new Page(*this);
        welcome->setTitle("Existe uma nova versão disponível");
        auto* layout = new QVBoxLayout(welcome);
        layout->addWidget(new QLabel("Versão " + QString::number(info.version) + " de " + info.date +
                                         ".\nClique em Avançar para transferir e instalar a atualização.",
                                     welcome));
        bar_ = new QProgressBar(welcome);
        layout->addWidget(bar_);
        addPage(welcome);
        auto* finish = new QWizardPage;
        finish->setTitle("Atualização concluída");
        auto* finishLayout = new QVBoxLayout(finish);
        auto* text = new QLabel(upgrader.AfterUpgradeMessage, finish);
        text->setWordWrap(true);
        finishLayout->addWidget(text);
        addPage(finish);
    }
    // Tells CheckUpdate whether the program was replaced, whichever button closed the wizard.
    bool installed = false;

private:
    class Page : public QWizardPage {
    public:
        explicit Page(UpgradeWizard& wizard) : wizard_(wizard) {}
        // False keeps the wizard on this page, where the user can try again or cancel.
        bool validatePage() override { return wizard_.Transfer(); }

    private:
        UpgradeWizard& wizard_;
    };

    bool Transfer() {
        QString error;
        installed = upgrader_.DownloadAndInstall(info_, &error, [this](qint64 received, qint64 total) {
            // Counting in units of 1024 bytes keeps the numbers within int: the largest program
            // gives 524,288. An unknown total arrives as -1 and sets the maximum to 0, which shows
            // a busy bar.
            bar_->setMaximum(total > 0 ? int(total / 1024) : 0);
            bar_->setValue(int(received / 1024));
        });
        if (!installed) MessageService::Show(error, "OK", DialogType::Error, this);
        return installed;
    }

    AutoUpgrader& upgrader_;
    UpdateInfo info_;
    QProgressBar* bar_ = nullptr;
};

}  // namespace

// The callbacks are optional; an unset one makes its outcome pass silently. Missing or invalid
// information is reported by a message here instead.
void AutoUpgrader::CheckUpdate() {
    UpdateInfo info;
    switch (Check(info)) {
    case CheckOutcome::Unreachable:
        if (OnHostUnreachable) OnHostUnreachable(InfoFileUrl, QUrl(InfoFileUrl).host());
        return;
    case CheckOutcome::NotNewer:
        if (OnNoUpdateAvailable) OnNoUpdateAvailable();
        return;
    case CheckOutcome::Missing:
        MessageService::Show("O arquivo de informações da atualização não foi encontrado no servidor.", "OK",
                             DialogType::Error);
        return;
    case CheckOutcome::Invalid:
        MessageService::Show("As informações da atualização recebidas do servidor são inválidas.", "OK",
                             DialogType::Error);
        return;
    case CheckOutcome::Newer:
        break;
    }
    if (MessageService::Show("Existe uma nova versão deste programa (" + QString::number(info.version) + " de " +
                                 info.date + ").\rDeseja atualizar agora ?",
                             "YesNo", DialogType::Confirmation) != platform::ui::kResultYes)
        return;
    UpgradeWizard wizard(*this, info);
    platform::ui::RunModal(wizard);
    if (!wizard.installed) return;
    // Runs before the restart, which by default ends this process.
    if (OnEndUpgrade) OnEndUpgrade();
    if (RestartApp) Restart(ProgramFile);
}

}  // namespace platform::update
