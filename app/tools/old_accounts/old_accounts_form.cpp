/*
 * Replaces the settled entries of the bank accounts, up to a chosen day, by one opening row per
 * account. The form reuses the report template's window and turns its preview button into the
 * trigger of Exclui. Exclui checks the date, asks for confirmation and reads the account numbers;
 * then, for each account, it sums the balance, runs the deletes and inserts the new row, in that
 * order. Query1 and Query0 come from the shared TDM and are reused from step to step, so results
 * needed later are kept in local variables.
 */
#include "app/tools/old_accounts/old_accounts_form.h"

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/entries/common/money.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/ini/ini_file.h"
#include "platform/ui/seams/seams.h"

namespace app::tools {

using app::shell::ToTable;
using platform::ui::DialogType;

namespace {

// Joins SQL fragments with newlines, which SQL reads as white space, so neighbouring fragments
// stay apart even where one lacks a trailing blank.
QString Lines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines) out << l;
    return out.join('\n');
}


}  // namespace

TForm050::TForm050(app::shell::TDM& dm, QWidget* parent) : TForm960(dm, parent) {
    setWindowTitle("Exclusão de Contas Antigas (somente as quitadas)");
    auto* layout = new QVBoxLayout(ScrollBox1);
    auto* group = new QGroupBox(" Excluir todas as contas pagas e recebidas até a data de: ", ScrollBox1);
    auto* groupLayout = new QVBoxLayout(group);
    frData1 = new platform::ui::DateEdit(group);
    frData1->SetCalendarTitle("Selecione a data");
    groupLayout->addWidget(frData1);
    layout->addWidget(group);
    layout->addWidget(new QLabel("Esta opção irá excluir fisicamente do banco de dados todas as contas quitadas", ScrollBox1));
    layout->addWidget(new QLabel("até a data informada, sem a possibilidade de ser desfeito posteriormente.", ScrollBox1));
    BotaoImprime->setEnabled(false);
    BotaoImprime->hide();
    // Drops every connection from this click to the form, whatever slot the template used, so its
    // preview no longer runs. This must come before the connect below, which it would otherwise
    // remove too.
    disconnect(BotaoVisualiza, &QPushButton::clicked, this, nullptr);
    connect(BotaoVisualiza, &QPushButton::clicked, this, [this] { Exclui(); });
    frData1->Edit()->setFocus();
}

void TForm050::Exclui() {
    if (frData1->IsBlank()) {
        dm_.MyMessage("A data precisa ser informada.", "OK", DialogType::Error);
        frData1->Edit()->setFocus();
        return;
    }
    const QDate date = frData1->Date();
    // A field that is not blank can still yield no valid date; both cases end with the same
    // message and the focus back on the field.
    if (!date.isValid()) {
        dm_.MyMessage("A data precisa ser informada.", "OK", DialogType::Error);
        frData1->Edit()->setFocus();
        return;
    }
    if (dm_.MyMessage("Confirma a exclusão de todas as contas pagas e recebidas até a data informada ?", "YesNo",
                      DialogType::Confirmation) != platform::ui::kResultYes)
        return;
    korvel::TKORVELQuery& q1 = dm_.Query1();
    korvel::TKORVELQuery& q0 = dm_.Query0();
    korvel::TKORVELDatabase& db = dm_.Database();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Tells the catch block whether to roll back. It is true from a successful StartTransaction
    // until Commit has returned, so a Commit that throws is followed by a rollback as well.
    bool started = false;
    try {
        // The accounts, deleted and deactivated ones too, read into memory before anything changes.
        q1.Close();
        q1.SetSQL("Select * from T08_BANC ");
        ClientDS1.Close();
        DSprovider1.SetDataSet(&q1);
        ClientDS1.SetProvider(&DSprovider1);
        ClientDS1.Open();
        // The numbers are copied out because Query1, which feeds ClientDS1, is given other
        // statements inside the loop below.
        std::vector<int> banks;
        for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next())
            banks.push_back(ClientDS1.FieldByName("T08_NumBanco")->AsInteger());
        db.StartTransaction();
        started = true;
        platform::TDateTime day = 0;
        platform::ui::ValueOfDate(date, day);
        // Rows with bank number 0 match whichever account comes first, so later passes find none
        // of them left. The three T07_APAG statements do not overlap: opening balances and
        // transfers, then other rows with operation 'Dep', then other rows with a different
        // operation. All three require T07_ChequePre = False. The date test is inclusive, so a row
        // settled on the chosen day goes too.
        const QString deletes[] = {
            Lines({"Delete From T06_AREC ", "Where ", "T06_Quitacao  <= :pData1 and ",
                   "(T06_NumBanco  = :pNumBanco or T06_NumBanco  = 0)"}),
            Lines({"Delete From T07_APAG ", "Where ", "(T07_SaldoInicial  = True or     ", " T07_Transferencia = True )  and ",
                   "T07_ChequePre      = False   and ", "T07_Quitacao <= :pData1      and ",
                   "(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)"}),
            Lines({"Delete From T07_APAG ", "Where ", "T07_SaldoInicial  = False  and ", "T07_Transferencia = False  and ",
                   "T07_ChequePre     = False  and ", "T07_Operacao  = 'Dep' and ", "T07_Quitacao <= :pData1    and ",
                   "(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)"}),
            Lines({"Delete From T07_APAG ", "Where ", "T07_SaldoInicial  = False  and ", "T07_Transferencia = False  and ",
                   "T07_ChequePre     = False  and ", "T07_Operacao <> 'Dep' and ", "T07_Quitacao <= :pData1    and ",
                   "(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)"}),
        };
        for (const int bank : banks) {
            // The balance at the end of the day, summed in cents.
            dm_.SelecionaMovBancaria(date, bank, false);
            q1.Open();
            // The sum has to be complete before the deletes remove the rows it comes from. Whole
            // cents avoid the drift of adding doubles: 0.10 and 0.20 add up as 10 + 20 = 30, which
            // becomes 0.30 again.
            int64_t cents = 0;
            for (q1.First(); !q1.Eof(); q1.Next()) cents += app::entries::ToCents(q1.FieldByName("MEM_Valor")->AsFloat());
            q1.Close();
            for (const QString& sql : deletes) {
                q1.Close();
                q1.SetSQL(ToTable(sql));
                q1.ParamByName("pData1")->SetAsDate(day);
                q1.ParamByName("pNumBanco")->SetAsInteger(bank);
                q1.ExecSQL();
            }
            q1.Close();
            q0.Close();
            // Inserted after the deletes, because the second one targets opening rows up to and
            // including this same day. For account 3 with a balance of 1234.56 on 31/12/2022, the
            // three dates become that day, the three amounts 1234.56 and T07_NumBanco 3. A zero or
            // negative balance gets its row as well.
            q0.SetSQL(ToTable(Lines({"Insert into T07_APAG ", "( T07_Emissao   , T07_Valor    , T07_Total    , T07_ValorPago, ",
                                     "  T07_Vencimento, T07_Quitacao , T07_NumBanco , T07_Historico, ",
                                     "  T07_SaldoInicial )", "Values ",
                                     "( :P0 , :P1 , :P2 , :P3 , :P4 , :P5 , :P6 , :P7 , True )"})));
            const double balance = app::entries::FromCents(cents);
            for (const char* p : {"P0", "P4", "P5"}) q0.ParamByName(p)->SetAsDate(day);
            for (const char* p : {"P1", "P2", "P3"}) q0.ParamByName(p)->SetAsFloat(balance);
            q0.ParamByName("P6")->SetAsInteger(bank);
            q0.ParamByName("P7")->SetAsString("SALDO INICIAL");
            q0.ExecSQL();
            q0.Close();
        }
        db.Commit(true);
        started = false;
    } catch (...) {
        // Restored before the message, so the box does not appear under the wait cursor. Each
        // override needs one restore, and the successful path has its own below.
        QApplication::restoreOverrideCursor();
        try {
            q1.Close();
            q0.Close();
            if (started) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        // The form stays open so the user can try again with the same date; a ClientDS1 left open
        // here is closed at the start of the next run.
        dm_.MyMessage("Ocorreu um erro na exclusão dos dados. Tente novamente.", "OK", DialogType::Error);
        return;
    }
    QApplication::restoreOverrideCursor();
    // Written only after the commit, so a deletion that was rolled back leaves no such note.
    platform::ui::WriteIniString(app::shell::TDM::IniPath(), "Zera", "Data",
                                 "Lançamentos excluídos em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss"));
    dm_.MyMessage("Exclusão realizada com sucesso.", "OK", DialogType::Information);
    ClientDS1.Close();
    accept();
}

void InstallOldAccountsForm() {
    app::shell::RegisterFormClass("TForm050", app::shell::FormFactory{{}, [](QWidget* parent) -> QDialog* {
                                                                          return new TForm050(*app::shell::TDM::Instance(),
                                                                                              parent);
                                                                      }});
}

}  // namespace app::tools
