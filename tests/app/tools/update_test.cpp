// The update check and install against an HTTP server on loopback run by the test.
#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWizard>
#include <map>

#include "app/shell/main/main_window.h"
#include "app/tools/update/update_form.h"
#include "platform/ui/instance/single_instance.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::tools::test {
namespace {

using platform::update::UpdateInfo;

// Answers GET requests from a table of paths: status, body, and optionally a connection cut
// after part of the body.
class LoopbackHttp {
public:
    // The defaults describe a complete, successful reply, so a test sets just the fields that
    // differ.
    struct Answer {
        int status = 200;
        QByteArray body;
        bool cut = false;
    };
    // Port 0 lets the system pick a free port, so parallel runs do not collide. Replies are sent
    // from Qt signal handlers, which means they go out only while the event loop is running.
    LoopbackHttp() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The buffer lives on the heap because it must outlast this handler and collect
                // data over several readyRead signals. The disconnected handler frees it.
                auto* buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // A request can arrive in pieces, and the blank line marks the end of its
                    // headers. Until then nothing is answered.
                    if (!buffer->contains("\r\n\r\n")) return;
                    // In "GET /programa HTTP/1.1" the second word, split at spaces, is the path.
                    const QByteArray path = buffer->split(' ').value(1);
                    requests << QString::fromLatin1(path);
                    const auto it = answers.find(QString::fromLatin1(path));
                    const Answer a = it == answers.end() ? Answer{404, "not found"} : it->second;
                    // Content-Length states the full body size even for a cut reply, which is how
                    // the client can tell that bytes are missing: 50000 announced, 25000 sent.
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error") +
                                       "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                                       "\r\nConnection: close\r\n\r\n";
                    reply += a.cut ? a.body.left(a.body.size() / 2) : a.body;
                    socket->write(reply);
                    // disconnectFromHost closes the socket after the pending bytes are written, so
                    // the reply is not lost.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
    }
    QString Address() const { return "http://127.0.0.1:" + QString::number(server_.serverPort()); }
    // Publishes a release as two entries, the description file and the program it points to. The
    // size and hash are taken from the program itself unless a hash is passed in, which lets a
    // test announce one that does not match.
    void Info(int version, const QByteArray& program, const QByteArray& announcedHash = {}) {
        const QByteArray hash =
            announcedHash.isEmpty() ? QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() : announcedHash;
        answers["/atualiza/Vermana10.inf"] = {200, "[Atualizacao]\r\nVersao=" + QByteArray::number(version) +
                                                       "\r\nData=01/03/2023\r\nArquivo=" + Address().toLatin1() +
                                                       "/programa\r\nTamanho=" + QByteArray::number(program.size()) +
                                                       "\r\nSHA256=" + hash + "\r\n"};
        // The whole entry is replaced, so a cut flag or altered body from an earlier case is
        // cleared here.
        answers["/programa"] = {200, program};
    }
    std::map<QString, Answer> answers;
    QStringList requests;

private:
    QTcpServer server_;
};

// A port nobody listens on.
QString ClosedAddress() {
    // Binding to port 0 finds a port that was free a moment ago, and closing the probe makes
    // connections to it fail.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString address = "http://127.0.0.1:" + QString::number(probe.serverPort());
    probe.close();
    return address;
}

class UpdateTest : public app::entries::test::EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        // The server address and the restarter are set for the whole process, so TearDown has to
        // put both back.
        platform::update::SetUpdateServer(http.Address());
        // The restart is recorded instead of starting a program. The lambda holds this fixture's
        // pointer and must be removed before the fixture goes away.
        platform::update::SetRestarter([this](const QString& program) { restarted << program; });
        program = folder + "vermana";
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old program");
    }
    void TearDown() override {
        platform::update::SetRestarter(nullptr);
        platform::update::SetUpdateServer("");
        EntriesTest::TearDown();
    }
    QByteArray Program() const {
        QFile f(program);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The visible dialog, with the user going through the wizard's transfer page.
    void VisibleCheck() {
        // Wizards are driven here without a user, and other dialogs are rejected. restart() puts
        // the wizard on its first page, next() moves on, and the dialog counts as accepted only if
        // page 1 was reached.
        onModal = [](QDialog& d) {
            auto* wizard = dynamic_cast<QWizard*>(&d);
            if (!wizard) return int(QDialog::Rejected);
            wizard->restart();
            wizard->next();
            return int(wizard->currentId() == 1 ? QDialog::Accepted : QDialog::Rejected);
        };
        TForm005 form(*dm);
        // The upgrade is pointed at the file made in SetUp, so that is the one replaced.
        form.AutoUpgrader1.ProgramFile = program;
        form.show();
        form.BotaoOKClick();
    }
    LoopbackHttp http;
    QString program;
    QStringList restarted;
};

TEST_F(UpdateTest, SilentCheckSpeaksOnlyWhenANewerVersionExists) {
    http.Info(14, "new");
    VerificaAtualizacaoSilenciosa(*dm);
    EXPECT_EQ(Texts(), QStringList{"Existe uma nova versão disponível. Utilize a opção Atualização de Versão."});
    EXPECT_EQ(http.requests.value(0), "/atualiza/Vermana10.inf");
    // Version 13 counts as current and 14 as newer. Neither this check nor the one with the closed
    // port may add a message, so the count stays at one.
    http.Info(13, "same");
    VerificaAtualizacaoSilenciosa(*dm);
    platform::update::SetUpdateServer(ClosedAddress());
    VerificaAtualizacaoSilenciosa(*dm);
    EXPECT_EQ(Texts().size(), 1);
    EXPECT_EQ(Program(), "old program");
}

TEST_F(UpdateTest, VisibleCheckReportsNoUpdateAndAnUnreachableServer) {
    http.Info(13, "same");
    VisibleCheck();
    platform::update::SetUpdateServer(ClosedAddress());
    VisibleCheck();
    EXPECT_EQ(Texts(), (QStringList{"Não existe atualização disponível no momento.",
                                    "Ocorreu um erro na atualização.\rCausas possíveis:\rNão existe conexão com a "
                                    "internet ou foi desconectado."}));
    // Without an update to offer, the wizard must not open at all.
    EXPECT_TRUE(modals.isEmpty());
}

TEST_F(UpdateTest, AcceptedUpgradeReplacesTheProgramAfterCheckingItAndRestarts) {
    const QByteArray fresh(100000, 'N');
    http.Info(14, fresh);
    messages.Answer(platform::ui::kResultYes);
    VisibleCheck();
    EXPECT_EQ(Program(), fresh);
    // SetUp creates the program as a plain data file, so the execute permission has to come from
    // the upgrade.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // The previous program is kept beside the new one under the .old suffix.
    QFile old(program + ".old");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old program");
    EXPECT_EQ(restarted, QStringList{program});
}

TEST_F(UpdateTest, AFailedOrCutDownloadChangesNothing) {
    // Each case prepares a release that is announced as newer but cannot be installed. In the
    // first, the hash has a valid form, 64 hex digits, but belongs to other content.
    struct Case {
        const char* what;
        std::function<void(LoopbackHttp&)> prepare;
    } cases[] = {
        {"wrong hash", [](LoopbackHttp& h) { h.Info(14, "new program", QByteArray(64, 'a')); }},
        {"cut transfer", [](LoopbackHttp& h) {
             h.Info(14, QByteArray(50000, 'x'));
             // The flag is set after Info, which would otherwise overwrite it.
             h.answers["/programa"].cut = true;
         }},
        {"missing file", [](LoopbackHttp& h) {
             h.Info(14, "new program");
             h.answers.erase("/programa");
         }},
        {"size differs", [](LoopbackHttp& h) {
             h.Info(14, "new program");
             // The description announces 11 bytes and the server sends 12 with a matching
             // Content-Length, so the transfer itself completes and the mismatch shows only
             // against the description.
             h.answers["/programa"].body = "new program!";
         }},
    };
    for (const Case& c : cases) {
        c.prepare(http);
        messages.Answer(platform::ui::kResultYes);
        // Messages pile up over the cases, so each one is measured from its own starting count.
        const size_t before = messages.shown.size();
        VisibleCheck();
        EXPECT_EQ(Program(), "old program") << c.what;
        // A partly downloaded or refused file must not be left beside the program.
        EXPECT_FALSE(QFile::exists(program + ".new")) << c.what;
        EXPECT_EQ(messages.shown.size(), before + 2) << c.what;  // the question and the failure
        EXPECT_EQ(messages.shown.back().type, platform::ui::DialogType::Error) << c.what;
    }
    EXPECT_TRUE(restarted.isEmpty());
}

TEST_F(UpdateTest, AFinishedUpgradeFreesTheSingleInstanceLockForTheRestartedProgram) {
    app::shell::TForm000 w(*dm, locks.path());
    ASSERT_TRUE(w.InstanceOk());
    platform::ui::MessageService::SetMainWindow(&w);
    TForm005 form(*dm);
    // The handler is called directly, so the release of the lock is tested without a download.
    form.AutoUpgrader1.OnEndUpgrade();
    EXPECT_TRUE(form.AutoUpgrader1.RestartApp);
    // The same lock name and folder are used while the window is still alive, so Acquire can
    // succeed only if the handler has already released the lock.
    platform::ui::SingleInstance next("QuenorVermana10.OnlyOne", locks.path());
    EXPECT_TRUE(next.Acquire());
    // The window is destroyed at the end of the test, so the message service must not keep its
    // pointer.
    platform::ui::MessageService::SetMainWindow(nullptr);
}

// The dialog's note is read-only and each of its lines is centred: the short first line starts
// further in than the long ones, at the middle of the room beside it.
TEST_F(UpdateTest, TheNoteIsReadOnlyAndCentred) {
    TForm005 form(*dm);
    form.show();
    // The text lines measured below exist only once the note has been laid out, so the test waits
    // for the window to be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* note = form.findChild<QPlainTextEdit*>();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isReadOnly());
    QTest::keyClicks(note, "x");
    EXPECT_TRUE(note->toPlainText().startsWith(QString::fromUtf8("LEIA COM ATENÇÃO\n\nEsta operação")));
    const QTextBlock first = note->document()->firstBlock();
    // Block 0 is the heading, block 1 the empty line and block 2 the first long sentence.
    const QTextBlock longest = note->document()->findBlockByNumber(2);
    ASSERT_EQ(longest.text(), QString::fromUtf8("Esta operação verifica se existe alguma atualização deste software."));
    const QTextLine line = first.layout()->lineAt(0);
    const QTextLine longLine = longest.layout()->lineAt(0);
    EXPECT_GT(line.naturalTextRect().left(), longLine.naturalTextRect().left() + 50);
    // The line's width is the room it was given, not the length of its text, so this is the centre
    // of the available space. A tolerance of 4 pixels allows for rounding.
    const qreal middle = line.x() + line.width() / 2;
    EXPECT_NEAR(line.naturalTextRect().center().x(), middle, 4);
    EXPECT_NEAR(longLine.naturalTextRect().center().x(), middle, 4);
    form.hide();
}

TEST(UpdateInfoFile, MalformedFieldsAreRefused) {
    const QByteArray hash(64, '0');
    const QByteArray good = "[Atualizacao]\nVersao=14\nData=01/03/2023\nArquivo=http://127.0.0.1/p\nTamanho=10\nSHA256=" + hash;
    UpdateInfo info;
    // The intact text must parse first. Otherwise the refusals below could come from something
    // other than the field that was changed.
    ASSERT_TRUE(platform::update::ParseUpdateInfo(good, info));
    EXPECT_EQ(info.version, 14);
    EXPECT_EQ(info.size, 10);
    // Each pair spoils one thing: a version that is not a number, a negative size, a huge one, a
    // hash one digit short, an address that is not HTTP, and a missing section.
    const std::pair<QByteArray, QByteArray> broken[] = {
        {"Versao=14", "Versao=x"},       {"Tamanho=10", "Tamanho=-1"},         {"Tamanho=10", "Tamanho=999999999999"},
        {hash, hash.left(63)},           {"http://127.0.0.1/p", "file:///etc/passwd"}, {"[Atualizacao]", "[Outra]"},
    };
    for (const auto& [from, to] : broken) {
        // A fresh copy is taken each time because replace changes the text in place, and the
        // faults must not add up.
        QByteArray text = good;
        text.replace(from, to);
        EXPECT_FALSE(platform::update::ParseUpdateInfo(text, info)) << to.toStdString();
    }
}

}  // namespace
}  // namespace app::tools::test
