#pragma once
// A bank account's opening balance: not a column of the account but one row of T07_APAG
// ("SALDO INICIAL", settled on its date for its amount), written in the same transaction as the
// account itself so that neither is stored without the other.
#include <QDate>
#include <QString>
#include <cstdint>

class QLineEdit;
class QWidget;

namespace platform {
class TClientDataSet;
}

namespace app::shell {
class TDM;
}

namespace app::banks {

// Whether a live account other than exceptNumber (-1: none) already has this description.
bool BankNameTaken(app::shell::TDM& dm, const QString& name, int exceptNumber = -1);

// The forms' check of the typed description: when it is taken (a failed search counts as taken),
// says so and focuses the edit; true then.
bool RecusaNomeUsado(app::shell::TDM& dm, QWidget* form, QLineEdit* frNome, int exceptNumber = -1);

// Applies the client dataset's posted new account, reads the number the engine gave it and
// inserts its opening-balance row, all in one transaction committed with the buffers forced to
// disk. On failure everything is rolled back, the pending updates are cancelled, false is returned
// and error holds the engine's message.
bool IncludeBankAccount(app::shell::TDM& dm, platform::TClientDataSet& ds, double saldo, const QDate& data,
                        QString& error);

// The opening-balance row of an account that the alteration form shows and changes: the first one
// (lowest number), or -1 when the account has none. Its amount and date go to saldo and data.
int32_t LoadOpeningBalance(app::shell::TDM& dm, int32_t bank, double& saldo, QDate& data);

// Inside the caller's transaction: changes the amounts and dates of the opening-balance row
// `existing` (its history is kept), or inserts a new "SALDO INICIAL" row for the account when
// existing is -1. Only that one row changes, even when an account has several opening rows.
void WriteOpeningBalance(app::shell::TDM& dm, int32_t bank, int32_t existing, double saldo, const QDate& data);

// The usage guard of a deletion: whether a live receivable, payable, transfer or cheque names the
// account (its own opening balance does not count).
bool BankInUse(app::shell::TDM& dm, int32_t bank);

}  // namespace app::banks
