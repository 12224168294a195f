#pragma once
// The listing of entries deleted in a period ("Lançamentos Excluídos"), of one of four kinds: open
// or settled payables, open or settled receivables. Each kind is a block of statement lines in a
// table, with its title.
#include <QButtonGroup>
#include <QStringList>

#include "app/reports/common/report_form.h"

namespace app::reports {

// The statement for the kind: 0 open payables, 1 settled payables, 2 open receivables, 3 settled
// receivables.
QStringList LinhasExcluidos(int kind);

// "Lançamentos Excluídos": the entries of one kind deleted in a period.
class TForm355 : public TReportForm {
public:
    explicit TForm355(shell::TDM& dm, QWidget* parent = nullptr);

    void FormActivate() override;
    QButtonGroup* RadioGroup1;  // " Listar somente: "

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;
};

}  // namespace app::reports
