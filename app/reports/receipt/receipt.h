#pragma once
// The receipt for an amount received ("Emissão do Recibo"): who paid, how much in figures and in
// words, what for, where and when, and the issuer with its CPF/CNPJ. One copy prints per row of
// the configuration table on a single A4 page: two copies on one sheet when "Emitir 2 recibos por
// folha" is ticked, one otherwise. The issuer's data are read from the configuration table and
// written back to every row of it when a receipt is produced.
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <optional>

#include "platform/report/engine/report.h"

namespace platform::ui {
class CalcEdit;
class DateEdit;
class KeyNavigator;
}  // namespace platform::ui

namespace app::shell {
class TDM;
}

namespace app::reports {

// "Emissão do Recibo": the receipt dialog and its one-page report.
class TForm350 : public QDialog {
public:
    explicit TForm350(shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm350() override;

    // Loads the issuer's data from the configuration table; when it cannot be read, tells the user
    // and closes the form.
    void FormActivate();

    // Preview and print: when the preparation succeeds, the receipt is laid out and previewed, or
    // printed after the print dialog (the form then closes).
    void BotaoVisualizaClick();
    void BotaoImprimeClick();
    // Opens the lookup of settled receivables; its current row, when it ends with one, fills the
    // name, the value received, the history, the settlement date and the document.
    void BotaoConsultaClick();

    // Writes the issuer's data to every configuration row (when a name is given) and reads the
    // rows the copies print from. False, after telling the user, when the table has no row.
    bool PreparaRecibo();
    // Lays the receipt out over the configuration rows read by PreparaRecibo.
    platform::report::DisplayList GeraRecibo();
    const std::optional<platform::report::DisplayList>& UltimoRecibo() const { return last_; }

    QLineEdit* frEmitente;
    QLineEdit* frCNPJ;
    QLineEdit* frCidade;
    QLineEdit* frNome;
    platform::ui::CalcEdit* frValor;
    QLineEdit* frReferente;
    platform::ui::DateEdit* frData;
    QLineEdit* frObs1;
    QLineEdit* frObs2;
    QCheckBox* CheckBox1;
    QPushButton* BotaoConsulta;
    QPushButton* BotaoVisualiza;
    QPushButton* BotaoImprime;

    platform::report::Report ppReport1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc ends the dialog without a close event: the configuration table is closed there too.
    void done(int result) override;

private:
    // The amount the receipt prints, as PreparaRecibo read it.
    double vValor = 0;
    // The dialog's controls and buttons.
    void MontaDialogo();
    // The receipt's page and detail band.
    void MontaRelatorio();
    void ppDetailBand1BeforePrint();

    shell::TDM& dm_;
    bool activated_ = false;
    std::optional<platform::report::DisplayList> last_;
    std::unique_ptr<platform::ui::KeyNavigator> navigator_;
};

// The receipt offered after a receivable is settled or included as settled: the form opens with
// the entry's date, history, amount and party, and "Documento " + the document as its first
// observation when there is a document; it is shown modally and freed when it closes.
void EmiteRecibo(shell::TDM& dm, const QDate& data, const QString& referente, double valor, const QString& nome,
                 const QString& documento, QWidget* parent = nullptr);

}  // namespace app::reports
