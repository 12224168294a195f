#pragma once
// The lookup of settled receivables ("Consulta Contas Recebidas") from which a receipt is filled:
// the receivables settled and live, of the clients whose names start with the typed letters, the
// latest settlement first.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <memory>

#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"

namespace platform::ui {
class GridView;
class MemoryRows;
}  // namespace platform::ui

namespace app::shell {
class TDM;
}

namespace app::reports {

// The statement of the lookup; with a name, the clients whose names start with it.
QStringList LinhasConsultaRecebidas(bool comNome);

// "Consulta Contas Recebidas": picks the settled receivable a receipt is filled from.
class TForm351 : public QDialog {
public:
    explicit TForm351(shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm351() override;

    // Lists the settled receivables of the typed name; none: the grid is hidden and the user told.
    void BotaoOKClick();

    // The chosen row's value of a field (null when the list has no current row).
    QVariant Valor(const QString& field) const;
    bool TemLinhaCorrente() const;

    QLabel* Label11;
    QLineEdit* frNome;
    QPushButton* BotaoOK;
    platform::ui::GridView* DBGrid1;

private:
    // Widens the dialog so that every column of the list shows whole.
    void MostraColunas();
    shell::TDM& dm_;
    platform::TDataSetProvider provider_;
    platform::TClientDataSet list_;
    std::unique_ptr<platform::ui::MemoryRows> rows_;
};

}  // namespace app::reports
