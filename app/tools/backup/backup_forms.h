#pragma once
// Backup and restore of the program's tables with the engine's backup files. TForm015 writes the
// day's backup file into the "Backup" folder beside the program (and a copy into the second
// folder of the configuration), either silently once per start or as a modal dialog; TForm016
// puts the ten tables back from a chosen backup file and ends the program.
#include <QDate>
#include <QDialog>
#include <QFileSystemModel>
#include <QTreeView>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace app::shell {
class TDM;
}

namespace app::tools {

// The backup of the tables into the day's backup file.
class TForm015 : public QDialog {
public:
    explicit TForm015(app::shell::TDM& dm, QWidget* parent = nullptr);

    QLineEdit* frOrigem1 = nullptr;   // mask of the table files
    QLineEdit* frDestino1 = nullptr;  // folder that keeps the backups
    QLineEdit* frDestino2 = nullptr;  // name of the backup file
    QLineEdit* frDestino3 = nullptr;  // second folder (may be empty)
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;
    bool vBackupAutomatico = false;

    void BotaoOKClick();

private:
    // Copies the finished file to the second folder (made when missing) and moves it into the
    // backup folder; returns what the message must say of a copy that could not be made, or "".
    QString CopiaBackupAlternativo(const QString& name);
    app::shell::TDM& dm_;
};

// The restore of the tables from a chosen backup file.
class TForm016 : public QDialog {
public:
    explicit TForm016(app::shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm016() override;

    QFileSystemModel* Pastas = nullptr;
    QTreeView* JvDirectoryListBox1 = nullptr;  // the folders, starting at the backup folder
    QListWidget* JvFileListBox1 = nullptr;     // the backup files of the folder chosen there
    QLineEdit* frOrigem = nullptr;          // backup file to restore
    QLineEdit* frDestino = nullptr;         // the program folder, for information only
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;
    QStringList vListaTabelas;  // the tables a restore puts back

    // Shows the backup files of a folder in the file list.
    void MostraPasta(const QString& folder);
    QString PastaAtual() const;
    void JvFileListBox1Click();
    void BotaoOKClick();

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    // Keeps the backup folder, the tree's first current item, in view until the user moves.
    void MostraPastaInicial();
    void MostraPastaInicialDepois();

    app::shell::TDM& dm_;
    QString pasta_;
    bool startShown_ = false;  // the tree's current item is still the backup folder it started at
};

// The automatic backup of the first activation: at most one backup file per day, no questions.
void BackupDiario(app::shell::TDM& dm);

// Registers TForm015 and TForm016 for their actions (the backup form gets today's file name).
void InstallBackupForms();

}  // namespace app::tools
