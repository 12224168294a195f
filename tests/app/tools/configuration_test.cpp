// The configuration dialog: both rows saved alike, the data module's copies, the photo copy.
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QApplication>
#include <QTest>

#include "app/tools/configuration/configuration_forms.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::tools::test {
namespace {

class ConfigurationTest : public app::entries::test::EntriesTest {};

TEST_F(ConfigurationTest, OkWritesTheSameValuesOnBothRowsAndIntoTheDataModule) {
    ASSERT_EQ(Rows("Select T03_Rodape From T03_CONF").size(), 2);
    TForm010 form(*dm);
    form.CarregaConfiguracao();
    EXPECT_EQ(form.frRodape->text(), "Vermana 10 - Contas a Pagar e Receber");
    EXPECT_EQ(form.frArquivo->text(), "foto1.jpg");  // no photo loaded at start-up
    form.frRodape->setText("Padaria São João - Rodapé");
    form.frMargem->setValue(95);  // beyond the limit
    EXPECT_EQ(form.frMargem->value(), 90);
    form.frMargem->setValue(25);
    form.frRecibo->setChecked(false);
    form.frCheckRelat->setChecked(true);
    form.frDestino3->setText("");
    form.BotaoOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const QStringList rows = Rows("Select T03_Rodape, T03_MarSup, T03_EmiteRecibo, T03_Relatorio, T03_ArqFoto From T03_CONF");
    EXPECT_EQ(rows, (QStringList{"Padaria São João - Rodapé|25|False|True|foto1.jpg",
                                 "Padaria São João - Rodapé|25|False|True|foto1.jpg"}));
    const QStringList folders = Rows("Select T03_PastaBackup From T03_CONF");
    for (const QString& f : folders) EXPECT_TRUE(f == "-" || f.isEmpty()) << f.toStdString();
    EXPECT_EQ(dm->vRodape, "Padaria São João - Rodapé");
    EXPECT_EQ(dm->vMargemSuperior, 25);
    EXPECT_FALSE(dm->vEmiteRecibo);
    EXPECT_TRUE(dm->vCheckRelat);
    EXPECT_TRUE(dm->vPastaAlternat.isEmpty());
    // The next load shows what was stored.
    TForm010 again(*dm);
    again.CarregaConfiguracao();
    EXPECT_EQ(again.frRodape->text(), "Padaria São João - Rodapé");
    EXPECT_EQ(again.frMargem->value(), 25);
}

TEST_F(ConfigurationTest, ChosenPhotoIsCopiedIntoTheProgramFolderByItsBareName) {
    QTemporaryDir elsewhere;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(elsewhere.path() + "/praia.png"));
    dm->vArqFoto = "praia.png";
    TForm010 form(*dm);
    form.CopiaFoto(elsewhere.path() + "/praia.png");
    EXPECT_EQ(form.frArquivo->text(), "praia.png");
    EXPECT_TRUE(QFile::exists(folder + "praia.png"));
    EXPECT_FALSE(form.Image1->isHidden());
    EXPECT_TRUE(messages.shown.empty());
    // A file that is no picture: the message, and the name stays to be stored.
    QFile text(elsewhere.path() + "/nota.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("texto");
    text.close();
    form.CopiaFoto(text.fileName());
    EXPECT_EQ(form.frArquivo->text(), "nota.txt");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("Não foi possível exibir a foto selecionada."));
    form.BotaoOKClick();
    EXPECT_EQ(Rows("Select T03_ArqFoto From T03_CONF"), (QStringList{"nota.txt", "nota.txt"}));
}

// The dialog loads when it first comes up; coming back to it (after a message box, or from another
// window) does not replace what was typed. The default photo missing from the folder is no error:
// the dialog just shows no picture.
TEST_F(ConfigurationTest, LoadsOncePerOpeningAndKeepsWhatWasTyped) {
    ASSERT_FALSE(QFile::exists(folder + "foto1.jpg"));
    TForm010 form(*dm);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form.Image1->isHidden());
    EXPECT_EQ(form.frArquivo->text(), "foto1.jpg");
    form.frRodape->setText("Rodapé digitado");
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.frRodape->text(), "Rodapé digitado");
    // A new opening loads again; with the photo in the folder there is no message.
    QImage photo(8, 6, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    ASSERT_TRUE(photo.save(folder + "foto1.jpg", "JPG"));
    form.hide();
    TForm010 again(*dm);
    again.show();
    again.activateWindow();
    QApplication::setActiveWindow(&again);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(again.frRodape->text(), "Vermana 10 - Contas a Pagar e Receber");
    EXPECT_FALSE(again.Image1->isHidden());
}

TEST(VersionHistory, NewestFirstWithTheSeparatorAfterTheTenSeries) {
    const QStringList lines = HistoricoVersoes();
    EXPECT_EQ(lines.first(), "10.4 - Correções diversas.");
    EXPECT_EQ(lines.indexOf(QString(90, '=')), lines.indexOf("     - Revisão geral.") + 1);
    TForm020 form;
    EXPECT_EQ(form.windowTitle(), "Histórico das Últimas Versões do Vermana");
    EXPECT_TRUE(form.Memo1->isReadOnly());
}

}  // namespace
}  // namespace app::tools::test
