#pragma once
// Deletion of old settled accounts: every settled receivable and payable (with opening balances,
// transfers and deposits) up to a chosen date is removed, and each bank account gets one
// "SALDO INICIAL" row on that date carrying its balance, so that every later balance stays what it
// was. Open entries and pending post-dated cheques stay. One transaction covers every account.
#include "app/reports/template/report_template.h"

namespace platform::ui {
class DateEdit;
}

namespace app::tools {

// The deletion of old settled accounts up to a date, keeping every balance.
class TForm050 : public app::reports::TForm960 {
public:
    explicit TForm050(app::shell::TDM& dm, QWidget* parent = nullptr);

    platform::ui::DateEdit* frData1 = nullptr;

    // The deletion (the template's preview button runs it).
    void Exclui();
};

void InstallOldAccountsForm();

}  // namespace app::tools
