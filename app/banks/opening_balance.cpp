#include "app/banks/opening_balance.h"

#include <stdexcept>

#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"

namespace app::banks {

bool BankNameTaken(app::shell::TDM& dm, const QString& name, int exceptNumber) {
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    std::string sql = "Select T08_NumBanco From T08_BANC Where T08_Exclusao is Null and T08_Banco = :P0";
    if (exceptNumber >= 0) sql += " and T08_NumBanco <> :P1";
    q.SetSQL(sql);
    q.ParamByName("P0")->SetAsString(app::shell::ToTable(name));
    if (exceptNumber >= 0) q.ParamByName("P1")->SetAsInteger(exceptNumber);
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    return taken;
}

bool IncludeBankAccount(app::shell::TDM& dm, platform::TClientDataSet& ds, double saldo, const QDate& data,
                        QString& error) {
    korvel::TKORVELDatabase& db = dm.Database();
    korvel::TKORVELQuery& q = dm.Query0();
    try {
        platform::TDateTime day = 0;
        if (!platform::ui::ValueOfDate(data, day)) throw std::runtime_error("Invalid date");
        if (ds.ChangeCount() != 1) throw std::runtime_error("No new bank account to write");
        db.StartTransaction();
        if (ds.ApplyUpdates(0) > 0) throw std::runtime_error("The bank account could not be written");
        q.Close();
        q.SetSQL("Select LastAutoInc( 'T08_BANC' ) as qUltimoNumero from T08_BANC \nTop 1");
        q.Open();
        if (q.Eof()) throw std::runtime_error("The bank account's number could not be read");
        const int32_t number = q.FieldByName("qUltimoNumero")->AsInteger();
        q.Close();
        q.SetSQL(
            "Insert Into T07_APAG (T07_Emissao, T07_Valor, T07_Total, T07_ValorPago, T07_Vencimento, T07_Quitacao, "
            "T07_NumBanco, T07_Historico, T07_SaldoInicial)\nValues (:P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, True)");
        const double amount = app::entries::RoundCents(saldo);
        for (const char* p : {"P0", "P4", "P5"}) q.ParamByName(p)->SetAsDate(day);
        for (const char* p : {"P1", "P2", "P3"}) q.ParamByName(p)->SetAsFloat(amount);
        q.ParamByName("P6")->SetAsInteger(number);
        q.ParamByName("P7")->SetAsString("SALDO INICIAL");
        q.ExecSQL();
        q.Close();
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
    }
    try {
        q.Close();
        if (db.InTransaction()) db.Rollback();
    } catch (...) {
    }
    return false;
}

}  // namespace app::banks
