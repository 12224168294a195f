#include "app/registers/common/party_steps.h"

#include "app/registers/common/register_steps.h"
#include "app/registers/template/register_templates.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"

namespace app::registers {
namespace {

using app::shell::TDM;
using platform::ui::DialogType;

const char* const kReadError = "Ocorreu um erro na leitura dos dados. Tente novamente.";
const char* const kWriteError = "Ocorreu um erro na gravação dos dados. Tente novamente.";

}  // namespace

void AtivaInclusao(TForm940& form, const Cadastro& c) {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    if (form.ClientDS1->Active()) {
        Foco(form.frNome);
        return;
    }
    form.vCampoChave = c.chave;
    if (!dm->AbreTabela(*form.ClientDS1, c.vazio, true)) Mensagem(kReadError, "OK", DialogType::Error, &form);
    NovaInclusao(form);
}

void NovaInclusao(TForm940& form) {
    try {
        form.ClientDS1->Append();
    } catch (...) {
        // Without a new row the page stays empty, and saving it reports the failure.
    }
    Foco(form.frNome);
}

bool NomeInformado(QLineEdit* frNome, const Cadastro& c, QWidget* owner) {
    if (!app::shell::Trim(frNome->text()).isEmpty()) return true;
    Mensagem(c.semNome, "OK", DialogType::Error, owner);
    Foco(frNome);
    return false;
}

namespace {

// The form's own next inclusion, or the caller's when it gave one.
void ProximaInclusao(TForm940& form, const std::function<void()>& novo) {
    if (novo)
        novo();
    else
        NovaInclusao(form);
}

}  // namespace

void GravaInclusao(TForm940& form, const Cadastro& c, const std::function<void()>& novo) {
    platform::TClientDataSet& ds = *form.ClientDS1;
    try {
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        ds.FieldByName(c.desativado)->SetAsBoolean(false);
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    if (Grava(ds)) {
        TDM::Instance()->AtualizaFlagBancoDados(c.flag, true);
        Mensagem("Inclusão efetuada com sucesso.", "OK", DialogType::Information, &form);
        try {
            ds.Refresh();
        } catch (...) {
            // A list that cannot be read again keeps the rows it shows.
        }
        ProximaInclusao(form, novo);
    } else {
        Mensagem(kWriteError, "OK", DialogType::Error, &form);
        Foco(form.frNome);
    }
}

void CancelaInclusao(TForm940& form, const std::function<void()>& novo) {
    if (Mensagem("Confirma o cancelamento da inclusão ?", "YesNo", DialogType::Confirmation, &form) ==
        platform::ui::kResultYes) {
        try {
            form.ClientDS1->Cancel();
        } catch (...) {
            // Dropping the pending change is best effort: none of it was stored.
        }
        ProximaInclusao(form, novo);
    } else {
        Foco(form.frNome);
    }
}

void AtivaAlteracao(TForm942& form) {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto || form.PageControl1->currentWidget() != form.TabSheet1) return;
    if (form.GradeVisivel()) {
        form.TForm942::FormActivate();
        form.BotaoFiltrarClick();
    } else {
        form.MostraAlteracao(false);
        Foco(form.frFiltro);
    }
}

bool SemAlteracao(TForm942& form) {
    if (Alterado(*form.ClientDS1)) return false;
    form.MostraAlteracao(false);
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    return true;
}

void GravaAlteracao(TForm942& form, const Cadastro& c) {
    platform::TClientDataSet& ds = *form.ClientDS1;
    try {
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    if (Grava(ds)) {
        TDM::Instance()->AtualizaFlagBancoDados(c.flag, true);
        Mensagem("Alteração efetuada com sucesso.", "OK", DialogType::Information, &form);
        form.MostraAlteracao(false);
        form.PageControl1->setCurrentWidget(form.TabSheet1);
    } else {
        Mensagem(kWriteError, "OK", DialogType::Error, &form);
    }
}

bool AbreLista(TListRegisterForm& form, const Cadastro& c, const QString& sql) {
    form.frAviso->show();
    form.vCampoChave = c.chave;
    if (TDM::Instance()->AbreTabela(*form.ClientDS1, sql, true)) return true;
    Mensagem(kReadError, "OK", DialogType::Error, &form);
    return false;
}

void AtivaExclusao(TForm944& form) {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    if (form.GradeVisivel())
        form.BotaoFiltrarClick();
    else
        Foco(form.frFiltro);
}

void ExcluiSemUso(TForm944& form, const Cadastro& c) {
    if (!form.vExclui || !form.GradeVisivel()) return;
    const int number = form.ClientDS1->FieldByName(c.chave)->AsInteger();
    if (TemLinhas(*form.Query0, c.uso,
                  [number](korvel::TKORVELQuery& q) { q.ParamByName("P0")->SetAsInteger(number); })) {
        Mensagem(c.emUso, "OK", DialogType::Error, &form);
        form.PosicionaRegistroDBgrid();
        return;
    }
    ExcluiLogicamente(form, c.exclusao, c.flag);
}

}  // namespace app::registers
