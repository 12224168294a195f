#pragma once
// The configuration dialog (report footer and margin, receipt question, report size, background
// photo, second backup folder), saved on both configuration rows and handed to the data module at
// once, and the dialog with the program's version history.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace app::shell {
class TDM;
}

namespace app::tools {

// The configuration dialog.
class TForm010 : public QDialog {
public:
    explicit TForm010(app::shell::TDM& dm, QWidget* parent = nullptr);

    QLineEdit* frRodape = nullptr;
    QSpinBox* frMargem = nullptr;
    QCheckBox* frRecibo = nullptr;
    QCheckBox* frCheckRelat = nullptr;
    QLineEdit* frArquivo = nullptr;
    QLineEdit* frDestino3 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;

    // Loads the stored values into the controls (once, when the dialog first becomes active).
    void CarregaConfiguracao();
    // A photo chosen in the file dialog: copied into the program folder and shown.
    void CopiaFoto(const QString& file);
    // Saves in one transaction; the dialog closes on success.
    void BotaoOKClick();

protected:
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    void MostraFoto();
    app::shell::TDM& dm_;
    bool carregado_ = false;
};

// The version history, newest first.
QStringList HistoricoVersoes();

// The program's version history.
class TForm020 : public QDialog {
public:
    explicit TForm020(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1 = nullptr;
};

void InstallConfigurationForms();

}  // namespace app::tools
