#pragma once
// A bank account's opening balance: not a column of the account but one row of T07_APAG
// ("SALDO INICIAL", settled on its date for its amount), written in the same transaction as the
// account itself so that neither is stored without the other.
#include <QDate>
#include <QString>

namespace platform {
class TClientDataSet;
}

namespace app::shell {
class TDM;
}

namespace app::banks {

// Whether a live account other than exceptNumber (-1: none) already has this description.
bool BankNameTaken(app::shell::TDM& dm, const QString& name, int exceptNumber = -1);

// Applies the client dataset's posted new account, reads the number the engine gave it and
// inserts its opening-balance row, all in one transaction committed with the buffers forced to
// disk. On failure everything is rolled back, the pending updates are cancelled, false is returned
// and error holds the engine's message.
bool IncludeBankAccount(app::shell::TDM& dm, platform::TClientDataSet& ds, double saldo, const QDate& data,
                        QString& error);

}  // namespace app::banks
