#pragma once
// The form every report form descends from: a small modal window with the preview, print and close
// buttons under a panel for the descendant's parameters, an A4 portrait banded report in
// millimetres with the program's page header (client, system, title, print date, page n of N) and
// footer, and the data chain from a scratch query of the data module through a provider into the
// form's client dataset, which the report walks.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/report/engine/report.h"
#include "platform/report/output/output.h"

namespace platform::ui {
class KeyNavigator;
}

namespace app::shell {
class TDM;
}

namespace app::reports {

// The report template: modal window, report settings, page header and footer, data chain.
class TForm960 : public QDialog {
public:
    explicit TForm960(shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm960() override;

    // Opens the configuration table; when it cannot be opened, tells the user and closes the form.
    // Runs at the first activation; descendants extend it (lookups, default dates).
    virtual void FormActivate();
    // Closes the configuration table and the data module's Query1.
    void FormClose();

    // Preview: prepares the report (descendants check their parameters and read their rows), lays
    // it out and shows it at 100 % in the preview window, maximised or over the main window as the
    // configuration says. Print: the same to the printer after the print dialog, then the form
    // closes. Nothing runs when the preparation refuses.
    void BotaoVisualizaClick();
    void BotaoImprimeClick();
    // Where the preview window stands: maximised, or over the main window when vCheckRelat is on.
    platform::report::PreviewOptions AjustaPreview() const;

    // Lays the report out over the client dataset (when the pipeline is attached) with the top
    // margin from the configuration. The last laid-out report stays readable.
    platform::report::DisplayList GeraRelatorio();
    const std::optional<platform::report::DisplayList>& UltimoRelatorio() const { return last_; }

    platform::report::Report ppReport1;
    platform::TDataSetProvider DSprovider1;
    platform::TClientDataSet ClientDS1;

    QWidget* Panel1;      // bottom: the buttons
    QScrollArea* Panel2;  // middle: the descendant's parameters go into ScrollBox1
    QWidget* ScrollBox1;
    QPushButton* BotaoVisualiza;
    QPushButton* BotaoImprime;
    QPushButton* BotaoFechar;

protected:
    // The descendant's checks and data; true when the report may run.
    virtual bool PreparaRelatorio() { return true; }
    // The report's title, set into "ppRelator" each time the page header prints.
    virtual QString Titulo() { return {}; }
    // The pipeline: attached once the descendant's data are ready.
    void AnexaPipeline(bool attached) { pipelineAttached_ = attached; }

    // Gives a report the program's page frame, its labels named with the suffix ("ppCliente",
    // "ppCliente11", ...): A4 portrait with the template's margins, the header (client, system,
    // title, print date, page n of N between rules, the title also the document name) and the
    // footer text under a rule. The footer of a second report reads the configuration table.
    void MontaMoldura(platform::report::Report& report, const std::string& suffix);
    // The report the buttons lay out; a form with a second report prints that one instead, its
    // preview always maximised.
    void ImprimeRelatorio(platform::report::Report& report) { printed_ = &report; }

    // The first show opens the window at a size that shows all of the parameters.
    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc ends the dialog without a close event: the form's tables are closed there too.
    void done(int result) override;

    shell::TDM& dm_;

private:
    bool activated_ = false;
    bool sized_ = false;
    bool pipelineAttached_ = false;
    platform::report::Report* printed_ = &ppReport1;
    std::optional<platform::report::DisplayList> last_;
    std::unique_ptr<platform::ui::KeyNavigator> navigator_;
};

}  // namespace app::reports
