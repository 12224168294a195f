#include "app/entries/deletion/deletion_form.h"

#include "app/shell/data/data_module.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {

TEntryDeletionForm::TEntryDeletionForm(const EntryKind& k, ListRows r, QWidget* parent)
    : TForm944(parent), kind(k), rows(r) {
    const bool open = rows == ListRows::Open;
    setWindowTitle(QString::fromUtf8(kind.receivable ? (open ? "Exclusão de Contas a Receber" : "Exclusão de Contas Recebidas")
                                                     : (open ? "Exclusão de Contas a Pagar" : "Exclusão de Contas Pagas")));
    List = new EntryList(*this, kind, rows, open ? ListColumns::Open : ListColumns::SettledDeletion,
                         open ? " Order By " + kind.Column("Vencimento") + " "
                              : " Order By " + kind.Column("Quitacao") + " Desc ");
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TEntryDeletionForm::Query1AfterOpen() {
    TForm944::Query1AfterOpen();
    List->Query1AfterOpen();
}

void TEntryDeletionForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    List->frFiltro2->SetDate(platform::ui::Today());
    if (GradeVisivel())
        BotaoFiltrarClick();
    else if (frFiltro->isEnabled())
        frFiltro->setFocus();
}

void TEntryDeletionForm::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    List->MontaFiltro(nullptr, nullptr);
}

void TEntryDeletionForm::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    if (!vExclui || !GradeVisivel()) return;
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    platform::TClientDataSet& ds = *ClientDS1;
    if (dm.MyMessage(QString::fromUtf8("Confirma a exclusão ?"), "YesNo", platform::ui::DialogType::Confirmation,
                     this) == platform::ui::kResultNo) {
        PosicionaRegistroDBgrid();
        return;
    }
    int errors = 1;
    try {
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        ds.Edit();
        ds.FieldByName(kind.Column("Exclusao").toStdString())->SetAsDateTime(today);
        ds.Post();
        errors = ds.ApplyUpdates(0);
    } catch (...) {
    }
    if (errors > 0) {
        try {
            ds.Cancel();
            ds.CancelUpdates();
        } catch (...) {
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na exclusão do registro. Tente novamente."), "OK",
                     platform::ui::DialogType::Error, this);
        DBGrid1->setFocus();
        return;
    }
    if (ds.Eof() || ds.RecordCount() == 1) {
        BotaoFiltrarClick();
        return;
    }
    try {
        ds.Refresh();
    } catch (...) {
    }
    PosicionaRegistroDBgrid();
}

}  // namespace app::entries
