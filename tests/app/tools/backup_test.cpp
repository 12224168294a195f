// Backup and restore through the engine's backup files, on a seeded program folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/shell/actions/action_list.h"
#include "app/tools/backup/backup_forms.h"
#include "engine/core/database/table_swap.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::tools::test {
namespace {

class BackupTest : public app::entries::test::EntriesTest {
protected:
    QString DayFile() const { return folder + "Backup/b10VQ-2023-01-09.bkp"; }
    QStringList BackupFiles() const { return QDir(folder + "Backup").entryList({"*.bkp"}, QDir::Files); }
};

TEST_F(BackupTest, DailyBackupRunsOncePerDayAndSilentlyTheSecondTime) {
    BackupDiario(*dm);
    ASSERT_TRUE(QFileInfo::exists(DayFile()));
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].startsWith("Backup diário realizado com sucesso.\r\rO nome do arquivo gerado foi: "
                                      "b10VQ-2023-01-09.bkp\rna pasta "));
    const qint64 size = QFileInfo(DayFile()).size();
    BackupDiario(*dm);  // a second start on the same day
    EXPECT_EQ(Texts().size(), 1);
    EXPECT_EQ(BackupFiles(), QStringList{"b10VQ-2023-01-09.bkp"});
    EXPECT_EQ(QFileInfo(DayFile()).size(), size);
    EXPECT_FALSE(QFileInfo::exists(folder + "b10VQ-2023-01-09.bkp"));  // moved out of the program folder
}

TEST_F(BackupTest, ManualBackupAsksBeforeReplacingTheDaysFile) {
    BackupDiario(*dm);
    QFile::resize(DayFile(), 3);  // marks the existing file
    {
        TForm015 form(*dm);
        form.frDestino2->setText(app::shell::BackupFileName(platform::ui::Today()));
        messages.Answer(platform::ui::kResultNo);
        form.BotaoOKClick();
    }
    EXPECT_EQ(QFileInfo(DayFile()).size(), 3);
    EXPECT_EQ(Texts().last(), "Já existe um arquivo de backup com este nome.\rDeseja excluir este arquivo e fazer um "
                              "novo backup ?");
    TForm015 form(*dm);
    form.frDestino2->setText(app::shell::BackupFileName(platform::ui::Today()));
    messages.Answer(platform::ui::kResultYes);
    form.BotaoOKClick();
    EXPECT_EQ(Texts().last(), "Backup realizado com sucesso.");
    EXPECT_GT(QFileInfo(DayFile()).size(), 3);
}

TEST_F(BackupTest, AnEngineFailureIsReportedWithTheFixedMessage) {
    TForm015 form(*dm);
    form.frDestino2->setText("sem-pasta/b10VQ-2023-01-09.bkp");  // the engine cannot create this file
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{"Não foi possível realizar o backup dos dados."});
    EXPECT_TRUE(BackupFiles().isEmpty());
}

TEST_F(BackupTest, SecondFolderGetsACopyUnlessEmptyOrAlreadyThere) {
    QTemporaryDir second;
    dm->vPastaAlternat = second.path();
    BackupDiario(*dm);
    const QString copy = second.path() + "/b10VQ-2023-01-09.bkp";
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(DayFile()));
    // The day's file already in the second folder: the copy is left out, the backup still moves.
    QFile::remove(DayFile());
    QFile::resize(copy, 5);
    BackupDiario(*dm);
    EXPECT_EQ(QFileInfo(copy).size(), 5);
    EXPECT_TRUE(QFileInfo::exists(DayFile()));
    EXPECT_TRUE(Texts().last().endsWith(QString::fromUtf8("já existe nela um arquivo com este nome:\r") + copy))
        << Texts().last().toStdString();
    // An empty second folder makes no copy anywhere (not at the file system's root either).
    QFile::remove(DayFile());
    dm->vPastaAlternat.clear();
    BackupDiario(*dm);
    EXPECT_TRUE(QFileInfo::exists(DayFile()));
    EXPECT_FALSE(QFileInfo::exists("/b10VQ-2023-01-09.bkp"));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/b10VQ-2023-01-09.bkp"));
}

// A second folder that is missing is made, as the backup folder is, and gets its copy. One that
// cannot be made (under a regular file; two levels missing, as on a pen drive not plugged in) is
// named in the message after the success text, of the daily backup as of the manual one, and the
// backup still lands in the backup folder.
TEST_F(BackupTest, AMissingSecondFolderIsMadeOrNamedInTheMessage) {
    QTemporaryDir parent;
    const QString made = parent.path() + "/copias";
    dm->vPastaAlternat = made;
    BackupDiario(*dm);
    EXPECT_TRUE(QFileInfo(made + "/b10VQ-2023-01-09.bkp").isFile());
    EXPECT_EQ(QFileInfo(made + "/b10VQ-2023-01-09.bkp").size(), QFileInfo(DayFile()).size());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(Texts()[0].endsWith(QString::fromUtf8("É sua responsabilidade manter uma cópia do backup em um pendrive ou CD.")));
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Information);

    QFile file(parent.path() + "/arquivo");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        QString second;
        bool automatic;
    } cases[] = {{file.fileName() + "/copias", true}, {file.fileName() + "/copias", false},
                 {parent.path() + "/pendrive/copias", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.toStdString() + (c.automatic ? " daily" : " manual"));
        QFile::remove(DayFile());
        dm->vPastaAlternat = c.second;
        if (c.automatic) {
            BackupDiario(*dm);
        } else {
            TForm015 form(*dm);
            form.frDestino2->setText(app::shell::BackupFileName(platform::ui::Today()));
            form.BotaoOKClick();
        }
        EXPECT_TRUE(QFileInfo::exists(DayFile()));
        const QString text = Texts().last();
        EXPECT_TRUE(text.startsWith(c.automatic ? QString::fromUtf8("Backup diário realizado com sucesso.")
                                                : QString::fromUtf8("Backup realizado com sucesso.\r\r")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8("Não foi possível gravar a cópia do backup na pasta alternativa:\r") +
                                  c.second + "\r"))
            << text.toStdString();
        EXPECT_EQ(messages.shown.back().type, platform::ui::DialogType::Warning);
    }
    EXPECT_FALSE(QFileInfo::exists(parent.path() + "/pendrive"));  // one level only, as the backup folder
}

// A backup folder on another file system (where a plain rename fails) still receives the whole
// backup, and the program folder keeps no copy of it.
TEST_F(BackupTest, ABackupFolderOnAnotherFileSystemGetsTheFile) {
    QTemporaryDir other(QDir::tempPath() == "/dev/shm" ? "/run/vermana-XXXXXX" : "/dev/shm/vermana-XXXXXX");
    if (!other.isValid()) GTEST_SKIP() << "no second file system for temporary folders";
    {
        TForm015 local(*dm);
        local.frDestino1->setText(folder + "Backup");
        local.frDestino2->setText("mesmo.bkp");
        local.BotaoOKClick();
    }
    const qint64 size = QFileInfo(folder + "Backup/mesmo.bkp").size();
    ASSERT_GT(size, 0);
    TForm015 form(*dm);
    form.frDestino1->setText(other.path());
    form.frDestino2->setText("outro.bkp");
    form.BotaoOKClick();
    EXPECT_EQ(Texts().last(), "Backup realizado com sucesso.");
    EXPECT_EQ(QFileInfo(other.path() + "/outro.bkp").size(), size);
    EXPECT_FALSE(QFileInfo::exists(folder + "outro.bkp"));
}

// The restore form's "Explorer": a folder tree that starts at the backup folder, and beside it the
// chosen folder's backup files (no other files, no hidden ones); a click takes the file's path.
TEST_F(BackupTest, RestoreFormBrowsesFoldersAndListsTheirBackupFiles) {
    BackupDiario(*dm);
    const QString other = folder + "Outra";
    ASSERT_TRUE(QDir().mkpath(other));
    for (const char* name : {"b.bkp", "a.bkp", "notas.txt", ".oculto.bkp"}) {
        QFile f(other + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TForm016 form(*dm);
    EXPECT_EQ(form.Pastas->filePath(form.JvDirectoryListBox1->currentIndex()), folder + "Backup");
    EXPECT_EQ(form.PastaAtual(), folder + "Backup");
    ASSERT_EQ(form.JvFileListBox1->count(), 1);
    EXPECT_TRUE(form.JvFileListBox1->isWrapping());
    // Choosing another folder in the tree lists its backup files.
    form.JvDirectoryListBox1->setCurrentIndex(form.Pastas->index(other));
    EXPECT_EQ(form.PastaAtual(), other);
    QStringList names;
    for (int i = 0; i < form.JvFileListBox1->count(); ++i) names << form.JvFileListBox1->item(i)->text();
    EXPECT_EQ(names, (QStringList{"a.bkp", "b.bkp"}));
    form.JvFileListBox1->setCurrentRow(1);
    form.JvFileListBox1Click();
    EXPECT_EQ(form.frOrigem->text(), other + "/b.bkp");
}

// The restore form at the keyboard: the folder tree shows the backup folder as its current item,
// highlighted and in view, also once the folders above it are read; in the file list, the arrows
// with Enter or Space choose a backup, whose path fills the file name.
TEST_F(BackupTest, RestoreFormStartsInViewAtTheBackupFolderAndTakesAFileChosenWithTheKeys) {
    BackupDiario(*dm);
    ASSERT_TRUE(QFile::copy(DayFile(), folder + "Backup/b10VQ-2023-01-08.bkp"));
    TForm016 form(*dm);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView* tree = form.JvDirectoryListBox1;
    const QModelIndex start = tree->currentIndex();
    EXPECT_EQ(form.Pastas->filePath(start), folder + "Backup");
    EXPECT_TRUE(tree->selectionModel()->isSelected(start));
    for (QModelIndex above = start.parent(); above.isValid(); above = above.parent())
        EXPECT_TRUE(tree->isExpanded(above)) << form.Pastas->filePath(above).toStdString();
    // In view once the folders above are read, and kept there meanwhile (a loaded machine may take
    // a while to read them).
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(start).center()); }, 5000));
    QListWidget* files = form.JvFileListBox1;
    ASSERT_EQ(files->count(), 2);
    tree->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tree, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), files);
    EXPECT_TRUE(form.frOrigem->text().isEmpty());  // nothing chosen by coming in
    QTest::keyClick(files, Qt::Key_Down);
    QTest::keyClick(files, Qt::Key_Return);
    ASSERT_NE(files->currentItem(), nullptr);
    EXPECT_EQ(form.frOrigem->text(), folder + "Backup/" + files->currentItem()->text());
    const QString first = form.frOrigem->text();
    QTest::keyClick(files, files->currentRow() == 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(files, Qt::Key_Space);
    EXPECT_NE(form.frOrigem->text(), first);
    EXPECT_EQ(form.frOrigem->text(), folder + "Backup/" + files->currentItem()->text());
    EXPECT_EQ(form.Pastas->filePath(tree->currentIndex()), folder + "Backup");
}

// The folder tree keeps the backup folder in view as the folders above it are read, until the user
// scrolls it: from then on folders coming in (a folder made, the tree sorted anew) leave the tree
// where the user put it.
TEST_F(BackupTest, RestoreFormLeavesTheTreeWhereTheUserScrolledIt) {
    BackupDiario(*dm);
    TForm016 form(*dm);
    QTreeView* tree = form.JvDirectoryListBox1;
    tree->setMinimumHeight(0);
    tree->setFixedHeight(60);  // fewer rows than the folders above the backup folder
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPersistentModelIndex start(tree->currentIndex());  // kept through the sorts
    auto inView = [&] { return tree->viewport()->rect().contains(tree->visualRect(start).center()); };
    ASSERT_TRUE(QTest::qWaitFor(inView, 5000));
    QTest::qWait(1000);  // the folders above are read meanwhile
    ASSERT_TRUE(inView());
    QScrollBar* bar = tree->verticalScrollBar();
    // The user takes the scroll bar to the top, as a click or a drag of it does.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_EQ(bar->value(), bar->minimum());
    ASSERT_FALSE(inView());
    ASSERT_TRUE(QDir(folder).mkdir("Nova pasta"));
    form.Pastas->sort(0, Qt::DescendingOrder);
    form.Pastas->sort(0, Qt::AscendingOrder);
    QTest::qWait(1500);  // the watcher's report of the new folder
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_FALSE(inView());
    EXPECT_EQ(form.Pastas->filePath(tree->currentIndex()), folder + "Backup");
}

// A restore cut short (the program closed, a power cut) was finished or undone as the folder was
// next opened, which leaves its note there: the next activation tells the user which, once.
TEST_F(BackupTest, AnInterruptedRestoreIsToldOnceAsItEnded) {
    const struct {
        const char* note;
        const char* text;
    } cases[] = {{"finished", "Uma restauração de backup que foi interrompida foi concluída: os dados estão como no "
                              "backup restaurado."},
                 {"started", "Uma restauração de backup que foi interrompida foi desfeita: os dados estão como estavam "
                             "antes dela. Restaure o backup novamente."}};
    for (const auto& c : cases) {
        dm->Deactivate();
        QFile note(QString::fromStdString(korvel::TTableSwap::NoteFileName(folder.toStdString(), korvel::kRestoreLabel)));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(c.note);
        note.close();
        const qsizetype shown = Texts().size();
        dm->Activate(folder);
        ASSERT_EQ(Texts().size(), shown + 1) << c.note;
        EXPECT_EQ(Texts().last(), QString::fromUtf8(c.text));
        EXPECT_FALSE(note.exists());
        dm->Deactivate();
        dm->Activate(folder);
        EXPECT_EQ(Texts().size(), shown + 1) << c.note << ": told again";
    }
}

TEST_F(BackupTest, RestoreBringsBackEveryRowAndEndsTheProgram) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('JOÃO', False)");
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Valor, T06_Total) Values (1, 'Inclusão', 10, 10)");
    const QStringList clients = Rows("Select T04_NumCliente, T04_Cliente From T04_CLIE");
    const QStringList entries = Rows("Select * From T06_AREC");
    BackupDiario(*dm);
    Exec("Delete From T04_CLIE");
    Exec("Delete From T06_AREC");
    Exec("Insert Into T04_CLIE (T04_Cliente) Values ('OUTRO')");
    {
        TForm016 form(*dm);
        ASSERT_EQ(form.JvFileListBox1->count(), 1);
        form.JvFileListBox1->setCurrentRow(0);
        form.JvFileListBox1Click();
        EXPECT_EQ(form.frOrigem->text(), DayFile());
        form.frOrigem->setText("\"" + DayFile() + "\"");  // a quoted path pasted into the edit
        form.BotaoOKClick();
    }
    EXPECT_EQ(terminated, std::vector<int>{0});
    EXPECT_EQ(Texts().mid(1), (QStringList{"O backup dos dados foi restaurado com sucesso.",
                                           "A execução será encerrada e será necessário acessar novamente o programa."}));
    dm->Activate(folder);
    EXPECT_EQ(Rows("Select T04_NumCliente, T04_Cliente From T04_CLIE"), clients);
    EXPECT_EQ(Rows("Select * From T06_AREC"), entries);
}

TEST_F(BackupTest, RestoreOfAMissingOrForeignFileChangesNothing) {
    Exec("Insert Into T04_CLIE (T04_Cliente) Values ('JOÃO')");
    const QStringList clients = Rows("Select T04_Cliente From T04_CLIE");
    QFile junk(folder + "junk.bkp");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a backup file at all");
    junk.close();
    TForm016 form(*dm);
    form.frOrigem->setText(folder + "missing.bkp");
    form.BotaoOKClick();
    form.frOrigem->setText(junk.fileName());
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{"Arquivo de origem do backup a ser restaurado não foi encontrado.",
                                    "Não foi possível restaurar o backup dos dados."}));
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(Rows("Select T04_Cliente From T04_CLIE"), clients);
}

}  // namespace
}  // namespace app::tools::test
