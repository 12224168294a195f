#pragma once
// Keeping the tables usable. TForm040 upgrades tables written by older versions (older file
// format; columns added later, chosen by each table's field count), re-indexes the checked
// tables (verify, repair up to three times, drop every index and create the program's indexes)
// and shows the record counts. The upgrade alone runs at every start; TForm041 runs the whole job
// once a week before the login.
#include <cstdint>

#include <QDate>
#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvel {
class TKORVELTable;
}
namespace app::shell {
class TDM;
}

namespace app::tools {

constexpr int kMaintenanceTables = 10;

// Whether an engine error of a table's check reports the table's own files damaged (or not a
// table's at all): the user is told to restore the backup, where any other failure names itself.
bool TableDamaged(uint16_t code);

// The maintenance of the tables: upgrade, re-indexing and record counts.
class TForm040 : public QDialog {
public:
    explicit TForm040(app::shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm040() override;

    // The schema upgrade. True when every table was handled without a failure.
    bool NovosCamposNasTabelas();
    // Upgrades a table file of the engine's older format (its index file is deleted first).
    void AtualizaTabelasVersao4(const QString& vTabela, const QString& vIndice);
    // Upgrade, re-indexing of the checked tables and record counts.
    void BotaoOKClick();
    // The same with every box checked, for the weekly run.
    void ReordenaSemanal();

    QCheckBox* Marcar[kMaintenanceTables] = {};
    QLabel* Status[kMaintenanceTables] = {};
    QLineEdit* Contagem[kMaintenanceTables] = {};
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoFechar = nullptr;

private:
    bool VerificaTabela(const QString& file);
    bool AbreTabelaExclusiva(const QString& name);
    app::shell::TDM& dm_;
    std::unique_ptr<korvel::TKORVELTable> table_;
};

// Whether the weekly maintenance is due today after a last run on lastRun (null: never ran):
// only when today is more than seven days later.
bool ReordenacaoDevida(const QDate& lastRun, const QDate& today);

// The small borderless window of the weekly run.
class TForm041 : public QDialog {
public:
    // Reads the date of the last run; Devida() tells whether the run is due.
    explicit TForm041(app::shell::TDM& dm, QWidget* parent = nullptr);
    bool Devida() const { return due_; }
    // The run: the whole maintenance, the date of this run stored, then the silent update check.
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    app::shell::TDM& dm_;
    bool due_ = false;
    bool ran_ = false;
};

// The start-up steps: the upgrade alone (failures ignored) and the weekly run when it is due.
void AtualizaColunas(app::shell::TDM& dm);
void ReordenacaoSemanal(app::shell::TDM& dm);

void InstallMaintenanceForms();

}  // namespace app::tools
