#include "app/tools/backup/backup_forms.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QTreeView>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "platform/dataset/classes/strings.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::tools {

using app::shell::ToTable;
using platform::ui::DialogType;

namespace {

const char* const kBackupFailed = "Não foi possível realizar o backup dos dados.";
const char* const kRestoreFailed = "Não foi possível restaurar o backup dos dados.";

QString BackupFolder() { return platform::ui::ProgramFolder() + "Backup"; }

// The hourglass for the lifetime of the object.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Closes and opens Database1 again, so that no table of the program stays open.
void Reconnect(app::shell::TDM& dm) {
    dm.Deactivate();
    dm.Activate(platform::ui::ProgramFolder());
}

QLineEdit* AddEdit(QVBoxLayout* layout, const QString& label, QWidget* parent) {
    layout->addWidget(new QLabel(label, parent));
    auto* edit = new QLineEdit(parent);
    layout->addWidget(edit);
    return edit;
}

// The OK and "Cancela" row closing a backup window: OK runs ok, "Cancela" rejects.
void AddButtons(QDialog& dialog, QVBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel,
                const std::function<void()>& onOk) {
    auto* buttons = new QHBoxLayout;
    ok = new QPushButton("OK", &dialog);
    cancel = new QPushButton("Cancela", &dialog);
    for (QPushButton* b : {ok, cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, onOk);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

}  // namespace

TForm015::TForm015(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Realiza Cópia de Segurança (Backup)");
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    auto* origem = new QGroupBox(" Origem dos Arquivos ", this);
    auto* origemLayout = new QVBoxLayout(origem);
    frOrigem1 = new QLineEdit(origem);
    origemLayout->addWidget(frOrigem1);
    layout->addWidget(origem);
    frDestino1 = AddEdit(layout, "Nome da Pasta", this);
    frDestino2 = AddEdit(layout, "Nome do arquivo a ser gerado com o backup dos dados", this);
    frDestino3 = AddEdit(layout, "Pasta alternativa para a gravação do backup", this);
    frDestino3->setToolTip(
        "O caminho da pasta de destino não pode conter espaços ou caracteres especiais.\rInformado na tela de "
        "configuração do sistema.");
    for (const char* text : {"Atenção", "Normalmente não é necessário alterar nada nesta tela, bastando o OK.",
                             "O backup das fotos (quando houver) devem ser realizadas manualmente."})
        layout->addWidget(new QLabel(QString::fromUtf8(text), this));
    AddButtons(*this, layout, BotaoOK, BotaoCancela, [this] { BotaoOKClick(); });
    // Enter and the down arrow move to the next field, the up arrow to the previous one.
    new platform::ui::KeyNavigator(this);
    // FormCreate.
    Reconnect(dm_);
    vBackupAutomatico = false;
    frOrigem1->setText(platform::ui::ProgramFolder() + "T*.dat");
    frDestino1->setText(BackupFolder());
    frDestino3->setText(dm_.vPastaAlternat);
    BotaoOK->setFocus();
}

void TForm015::BotaoOKClick() {
    const QString folder = frDestino1->text();
    const QString name = frDestino2->text();
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        dm_.MyMessage(
            "Não foi possível criar a pasta de destino para realizar o backup.\rVerifique se você possui permissões "
            "para isso e tente novamente. ",
            "OK", DialogType::Error);
    const QString existing = folder + "/" + name;
    if (QFileInfo::exists(existing)) {
        if (vBackupAutomatico) return;  // one automatic backup per day
        if (dm_.MyMessage("Já existe um arquivo de backup com este nome.\rDeseja excluir este arquivo e fazer um novo "
                          "backup ?",
                          "YesNo", DialogType::Confirmation) != platform::ui::kResultYes)
            return;
        QFile::remove(existing);
    }
    // The table files the mask names, in the order the folder lists them.
    const QFileInfo mask(frOrigem1->text());
    platform::TStringList tables;
    for (const QString& file : QDir(mask.path()).entryList({mask.fileName()}, QDir::Files | QDir::NoDotAndDotDot,
                                                            QDir::Unsorted))
        tables.Add(ToTable(file));
    bool ok = false;
    try {
        WaitCursor wait;
        ok = dm_.Database().Backup(ToTable(platform::ui::ProgramFolder() + name),
                                   ToTable("Backup do dia " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss")),
                                   6, tables);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        dm_.MyMessage(QString::fromUtf8(kBackupFailed), "OK", DialogType::Error);
        return;
    }
    // The file is placed first, so that the message can tell a copy that could not be made.
    const QString copyFailure = CopiaBackupAlternativo(name);
    QString text = vBackupAutomatico
                       ? "Backup diário realizado com sucesso.\r\rO nome do arquivo gerado foi: " + name + "\r" +
                             "na pasta " + folder + "\r\rCopie este arquivo para um pendrive para se prevenir\r"
                             "de um problema no seu computador, exclusão acidental\rde arquivos ou por ataque de vírus."
                             "\r\rÉ sua responsabilidade manter uma cópia do backup em um pendrive ou CD."
                       : QString("Backup realizado com sucesso.");
    if (!copyFailure.isEmpty()) text += "\r\r" + copyFailure;
    dm_.MyMessage(text, "OK", copyFailure.isEmpty() ? DialogType::Information : DialogType::Warning);
}

QString TForm015::CopiaBackupAlternativo(const QString& name) {
    const QString made = platform::ui::ProgramFolder() + name;
    const QString target = frDestino1->text() + "/" + name;
    // Without a second folder there is no copy: the file never lands in the file system's root.
    const QString second = frDestino3->text().trimmed();
    QString failure;
    // The backup folder named again as the second one gets its file by the move below.
    const bool backupFolder = QFileInfo::exists(second) &&
                              QFileInfo(second).canonicalFilePath() == QFileInfo(frDestino1->text()).canonicalFilePath();
    if (!second.isEmpty() && !backupFolder) {
        // A missing folder is made as the backup folder is (one level): a pen drive that is not
        // plugged in stays missing rather than being stood in for by a folder on this disk.
        const bool there = QFileInfo(second).isDir() || QDir().mkdir(second);
        const QString copy = QDir(second).filePath(name);
        if (there && QFileInfo::exists(copy))  // never overwritten
            failure = "A cópia do backup não foi gravada na pasta alternativa, pois já existe nela um arquivo com "
                      "este nome:\r" + copy;
        else if (!there || !QFile::copy(made, copy))
            failure = "Não foi possível gravar a cópia do backup na pasta alternativa:\r" + second +
                      "\rVerifique se a pasta existe (o pendrive está conectado) e se você possui permissões para "
                      "gravar nela.";
    }
    if (!QFile::rename(made, target) && QFile::copy(made, target)) QFile::remove(made);
    return failure;
}

TForm016::TForm016(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Restaura Cópia de Segurança (Restore)");
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    // "Explorer": the folder tree on the left, the folder's backup files beside it.
    auto* explorer = new QGroupBox("Explorer", this);
    auto* explorerLayout = new QHBoxLayout(explorer);
    Pastas = new QFileSystemModel(this);
    Pastas->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    Pastas->setRootPath(QDir::rootPath());
    JvDirectoryListBox1 = new QTreeView(explorer);
    JvDirectoryListBox1->setModel(Pastas);
    for (int column = 1; column < Pastas->columnCount(); ++column) JvDirectoryListBox1->hideColumn(column);
    JvDirectoryListBox1->setHeaderHidden(true);
    JvDirectoryListBox1->setMinimumWidth(260);
    explorerLayout->addWidget(JvDirectoryListBox1, 1);
    JvFileListBox1 = new QListWidget(explorer);
    // Two columns of names, filled top to bottom.
    JvFileListBox1->setFlow(QListView::TopToBottom);
    JvFileListBox1->setWrapping(true);
    JvFileListBox1->setResizeMode(QListView::Adjust);
    JvFileListBox1->setMinimumWidth(320);
    explorerLayout->addWidget(JvFileListBox1, 1);
    layout->addWidget(explorer, 1);
    auto* origem = new QGroupBox(" Selecione o backup a ser restaurado ", this);
    auto* origemLayout = new QVBoxLayout(origem);
    frOrigem = new QLineEdit(origem);
    origemLayout->addWidget(frOrigem);
    layout->addWidget(origem);
    for (const char* text : {"Exemplo de arquivo de backup criado pelo sistema: xxx-2023-01-25.bkp",
                             "Onde 2023 é o ano, 01 o mês e 25 o dia que foi gerado o backup.", "Atenção",
                             "Ao restaurar um backup, o banco de dados retorna ao estado em que",
                             "estava no momento em que o backup foi gerado."})
        layout->addWidget(new QLabel(QString::fromUtf8(text), this));
    auto* destino = new QGroupBox(" Pasta destino aonde o backup vai ser restaurado  ", this);
    auto* destinoLayout = new QVBoxLayout(destino);
    frDestino = new QLineEdit(destino);
    frDestino->setReadOnly(true);
    destinoLayout->addWidget(frDestino);
    layout->addWidget(destino);
    AddButtons(*this, layout, BotaoOK, BotaoCancela, [this] { BotaoOKClick(); });
    // A file chosen in the list, by a click or with the keys (an arrow, Space, Enter), is the one
    // to restore.
    connect(JvFileListBox1, &QListWidget::itemClicked, this, [this] { JvFileListBox1Click(); });
    connect(JvFileListBox1, &QListWidget::itemActivated, this, [this] { JvFileListBox1Click(); });
    connect(JvFileListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!JvFileListBox1->selectedItems().isEmpty()) JvFileListBox1Click();
    });
    connect(JvDirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                startShown_ = false;
                MostraPasta(Pastas->filePath(current));
            });
    // The folders above the backup folder are read in the background: as they come in and are
    // sorted, the backup folder is kept in view until the user moves in the tree.
    for (auto changed : {&QFileSystemModel::rowsInserted, &QFileSystemModel::rowsRemoved})
        connect(Pastas, changed, this, [this] { MostraPastaInicialDepois(); });
    connect(Pastas, &QFileSystemModel::layoutChanged, this, [this] { MostraPastaInicialDepois(); });
    connect(Pastas, &QFileSystemModel::directoryLoaded, this, [this] { MostraPastaInicialDepois(); });
    // A scroll of the user's own (the wheel, the scroll bar) leaves the tree where the user put it.
    connect(JvDirectoryListBox1->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { startShown_ = false; });
    // FormCreate: the folder list and the files at the backup folder; the program folder.
    MostraPasta(BackupFolder());
    const QModelIndex start = Pastas->index(BackupFolder());
    if (start.isValid()) {
        QSignalBlocker quiet(JvDirectoryListBox1->selectionModel());
        for (QModelIndex above = start.parent(); above.isValid(); above = above.parent())
            JvDirectoryListBox1->expand(above);
        JvDirectoryListBox1->setCurrentIndex(start);
        JvDirectoryListBox1->expand(start);
        startShown_ = true;
    }
    MostraPastaInicial();
    frDestino->setText(platform::ui::ProgramFolder());
    vListaTabelas = app::shell::RestoreFiles();
}

TForm016::~TForm016() = default;

void TForm016::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    MostraPastaInicial();
}

void TForm016::MostraPastaInicialDepois() {
    // Once the tree has laid the change out.
    if (startShown_) QTimer::singleShot(0, this, [this] { MostraPastaInicial(); });
}

void TForm016::MostraPastaInicial() {
    if (!startShown_) return;
    const QModelIndex current = JvDirectoryListBox1->currentIndex();
    if (current.isValid()) JvDirectoryListBox1->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TForm016::MostraPasta(const QString& folder) {
    pasta_ = folder;
    JvFileListBox1->clear();
    // Read-only and normal files; hidden ones are left out.
    const QDir dir(folder);
    for (const QString& file : dir.entryList({"*.bkp"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        JvFileListBox1->addItem(file);
}

QString TForm016::PastaAtual() const { return pasta_; }

void TForm016::JvFileListBox1Click() {
    if (QListWidgetItem* item = JvFileListBox1->currentItem())
        frOrigem->setText(QDir(pasta_).filePath(item->text()));
}

void TForm016::BotaoOKClick() {
    QString file = frOrigem->text();
    // A quoted path pasted into the edit.
    if (file.startsWith('"')) file = file.mid(1, file.size() - 2);
    if (!QFileInfo(file).isFile()) {
        dm_.MyMessage("Arquivo de origem do backup a ser restaurado não foi encontrado.", "OK", DialogType::Error);
        return;
    }
    bool ok = false;
    try {
        WaitCursor wait;
        Reconnect(dm_);
        platform::TStringList tables;
        for (const QString& t : vListaTabelas) tables.Add(ToTable(t));
        ok = dm_.Database().Restore(ToTable(file), tables);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        dm_.MyMessage(QString::fromUtf8(kRestoreFailed), "OK", DialogType::Error);
        return;
    }
    dm_.MyMessage("O backup dos dados foi restaurado com sucesso.", "OK", DialogType::Information);
    dm_.MyMessage("A execução será encerrada e será necessário acessar novamente o programa.", "OK",
                  DialogType::Information);
    platform::ui::Terminate(0);
}

void TForm016::done(int result) {
    // FormClose: Database1 is disconnected and connected again.
    try {
        Reconnect(dm_);
    } catch (...) {
        // The dialog closes either way; a database left closed is told by the next form that reads it.
    }
    QDialog::done(result);
}

void BackupDiario(app::shell::TDM& dm) {
    TForm015 form(dm);
    form.frDestino2->setText(app::shell::BackupFileName(platform::ui::Today()));
    form.vBackupAutomatico = true;
    form.BotaoOKClick();
}

void InstallBackupForms() {
    using app::shell::FormFactory;
    using app::shell::TDM;
    app::shell::RegisterFormClass("TForm015", FormFactory{{}, [](QWidget* parent) -> QDialog* {
                                                             auto* form = new TForm015(*TDM::Instance(), parent);
                                                             form->frDestino2->setText(
                                                                 app::shell::BackupFileName(platform::ui::Today()));
                                                             return form;
                                                         }});
    app::shell::RegisterFormClass(
        "TForm016", FormFactory{{}, [](QWidget* parent) -> QDialog* { return new TForm016(*TDM::Instance(), parent); }});
}

}  // namespace app::tools
