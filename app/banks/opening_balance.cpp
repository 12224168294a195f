/*
 * Reads and writes bank accounts' opening balances, which are kept as rows of T07_APAG marked
 * T07_SaldoInicial, and answers whether an account's name or number is in use. The functions share
 * the data module's Query0, so each one closes it before setting its own statement, and none may
 * be called while another's result is still being read. IncludeBankAccount runs its own
 * transaction around the account row and its balance. WriteOpeningBalance starts none and reports
 * failure by exception, so its caller must hold the transaction and roll it back.
 */
#include "app/banks/opening_balance.h"

#include <QLineEdit>
#include <stdexcept>

#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"

namespace app::banks {

// Looks for a live account with exactly this name. A negative exceptNumber searches them all; 7,
// for example, adds a condition that leaves account 7 out.
bool BankNameTaken(app::shell::TDM& dm, const QString& name, int exceptNumber) {
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    std::string sql = "Select T08_NumBanco From T08_BANC Where T08_Exclusao is Null and T08_Banco = :P0";
    if (exceptNumber >= 0) sql += " and T08_NumBanco <> :P1";
    q.SetSQL(sql);
    q.ParamByName("P0")->SetAsString(app::shell::ToTable(name));
    // P1 exists in the statement under this same condition, so the two tests must stay alike.
    if (exceptNumber >= 0) q.ParamByName("P1")->SetAsInteger(exceptNumber);
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    return taken;
}

// Returns true when the caller must stop; by then the user has been told and the focus is back on
// the name.
bool RecusaNomeUsado(app::shell::TDM& dm, QWidget* form, QLineEdit* frNome, int exceptNumber) {
    bool taken = true;
    try {
        taken = BankNameTaken(dm, frNome->text(), exceptNumber);
    } catch (...) {
        // A search that fails counts as a name taken: nothing is written on its word.
    }
    if (!taken) return false;
    dm.MyMessage(QString::fromUtf8("Uma conta bancária com esta descrição já foi cadastrada anteriormente.\rA gravação "
                                   "dos dados não pode ser efetuada."),
                 "OK", platform::ui::DialogType::Error, form);
    frNome->setFocus();
    return true;
}

// Returns true once everything is committed. On failure it fills error, drops the pending row from
// ds and rolls back, so the caller has to append a row again before another attempt.
bool IncludeBankAccount(app::shell::TDM& dm, platform::TClientDataSet& ds, double saldo, const QDate& data,
                        QString& error) {
    korvel::TKORVELDatabase& db = dm.Database();
    korvel::TKORVELQuery& q = dm.Query0();
    try {
        if (!data.isValid()) throw std::runtime_error("Invalid date");
        // Exactly one pending change is expected, the new row: with 0 there is nothing to insert,
        // and with 2 the number read below could not be tied to one account.
        if (ds.ChangeCount() != 1) throw std::runtime_error("No new bank account to write");
        db.StartTransaction();
        if (ds.ApplyUpdates(0) > 0) throw std::runtime_error("The bank account could not be written");
        q.Close();
        // The account's number is generated by the insert, so it can be read only after
        // ApplyUpdates. One row is enough, since the value does not depend on the row.
        q.SetSQL("Select LastAutoInc( 'T08_BANC' ) as qUltimoNumero from T08_BANC \nTop 1");
        q.Open();
        if (q.Eof()) throw std::runtime_error("The bank account's number could not be read");
        const int32_t number = q.FieldByName("qUltimoNumero")->AsInteger();
        q.Close();
        // -1 asks for an insert, as a new account has no balance row yet.
        WriteOpeningBalance(dm, number, -1, saldo, data);
        db.Commit(true);
        return true;
    } catch (const std::exception& e) {
        error = app::shell::FromTable(e.what());
    } catch (...) {
        error = "?";
    }
    try {
        ds.CancelUpdates();
    } catch (...) {
        // Dropping the pending change is best effort: none of it was stored.
    }
    // Kept apart from the step above, so that a failure in cancelling does not prevent the
    // rollback.
    try {
        q.Close();
        if (db.InTransaction()) db.Rollback();
    } catch (...) {
        // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
    }
    return false;
}

// Returns the row's T07_NumTitulo, or -1 when there is none, in which case saldo and data are left
// untouched. If several rows match, the lowest number is taken.
int32_t LoadOpeningBalance(app::shell::TDM& dm, int32_t bank, double& saldo, QDate& data) {
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    q.SetSQL("Select * From T07_APAG Where T07_NumBanco = :P0 and T07_SaldoInicial = True Order By T07_NumTitulo");
    q.ParamByName("P0")->SetAsInteger(bank);
    q.Open();
    int32_t number = -1;
    if (!q.Eof()) {
        number = q.FieldByName("T07_NumTitulo")->AsInteger();
        saldo = q.FieldByName("T07_Valor")->AsFloat();
        data = platform::ui::DateOf(q.FieldByName("T07_Emissao")->AsDateTime());
    }
    q.Close();
    return number;
}

void WriteOpeningBalance(app::shell::TDM& dm, int32_t bank, int32_t existing, double saldo, const QDate& data) {
    platform::TDateTime day = 0;
    if (!platform::ui::ValueOfDate(data, day)) throw std::runtime_error("Invalid date");
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    if (existing < 0) {
        q.SetSQL(
            "Insert Into T07_APAG (T07_Emissao, T07_Valor, T07_Total, T07_ValorPago, T07_Vencimento, T07_Quitacao, "
            "T07_NumBanco, T07_Historico, T07_SaldoInicial)\nValues (:P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, True)");
        q.ParamByName("P6")->SetAsInteger(bank);
        q.ParamByName("P7")->SetAsString("SALDO INICIAL");
    } else {
        q.SetSQL(
            "Update T07_APAG Set T07_Emissao = :P0, T07_Valor = :P1, T07_Total = :P2, T07_ValorPago = :P3, "
            "T07_Vencimento = :P4, T07_Quitacao = :P5\nWhere T07_NumTitulo = :P6 and T07_NumBanco = :P7 and "
            "T07_SaldoInicial = True");
        // P6 and P7 change meaning between the statements: the insert takes the account and the
        // text, the update the row's number and the account.
        q.ParamByName("P6")->SetAsInteger(existing);
        q.ParamByName("P7")->SetAsInteger(bank);
    }
    const double amount = app::entries::RoundCents(saldo);
    // One date and one rounded amount fill three columns each: a balance of 150.00 is stored with
    // T07_Valor, T07_Total and T07_ValorPago all at 150.00.
    for (const char* p : {"P0", "P4", "P5"}) q.ParamByName(p)->SetAsDate(day);
    for (const char* p : {"P1", "P2", "P3"}) q.ParamByName(p)->SetAsFloat(amount);
    q.ExecSQL();
    const int32_t changed = q.RowsAffected();
    q.Close();
    // An update that matches no row raises no error by itself; the count of 0 is what reveals that
    // the row is gone.
    if (changed != 1) throw std::runtime_error("The opening balance was changed or removed by another user");
}

// One live row in either table is enough. Opening balances are left out because the inclusion
// writes one for each account, which would otherwise count as in use from the start.
bool BankInUse(app::shell::TDM& dm, int32_t bank) {
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    q.SetSQL(
        "Select T06_Valor as MEM_Valor From T06_AREC Where T06_Exclusao is Null and T06_NumBanco = :pNumBanco\n"
        "Union\n"
        "Select T07_Valor as MEM_Valor From T07_APAG Where T07_Exclusao is Null and T07_SaldoInicial = False and "
        "T07_NumBanco = :pNumBanco");
    q.ParamByName("pNumBanco")->SetAsInteger(bank);
    q.Open();
    const bool used = !q.Eof();
    q.Close();
    return used;
}

}  // namespace app::banks
