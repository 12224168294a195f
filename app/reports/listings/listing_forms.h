#pragma once
// The listings of entries over a period: open receivables and payables by due date, settled ones
// by settlement date. One form class serves them all; each listing is a row of a table holding
// its texts, its statement lines with the option that adds each, its parameters and its layout.
#include <QButtonGroup>
#include <QCheckBox>
#include <QStringList>
#include <vector>

#include "app/reports/common/report_form.h"

namespace app::reports {

// When a statement line is added.
enum class Quando {
    Sempre,          // always
    ParteEscolhida,  // a client or supplier is chosen in the combo
    SoAtivos,        // the filter asks for active parties only
    SoDesativados,   // the filter asks for deactivated parties only
    SemChequesPre,   // post-dated cheques are left out
};

struct LinhaSQL {
    const char* texto;
    Quando quando = Quando::Sempre;
};

// A field of the detail band: the character column (Courier New 10) and the line it prints on.
struct CampoDetalhe {
    const char* campo;
    int coluna;
    int linha;
    int largura;  // in characters
    bool valor = false;
};

struct Listagem {
    const char* forma;  // the form's class name
    const char* caption;
    int diasAntes, diasDepois;  // default period around today
    const char* naoEncontrado;
    const char* titulo;  // before the period
    const char* caixaParte;
    const char* tabelaParte;
    const char* chaveParte;  // key column of the party, the combo's key field
    const char* caixaDatas;
    const char* subtotal;     // caption of CheckBox1
    bool filtroAtivos;        // RadioGroup1 " Filtro "
    bool opcaoChequesPre;     // CheckBox3 "Incluir os cheques pré-datados"
    std::vector<LinhaSQL> linhas;
    const char* legenda;  // column captions in the page header
    const char* regua;
    std::vector<CampoDetalhe> detalhe;
    bool reguaNoDetalhe;  // a rule closes each entry
    const char* campoGrupo;
    const char* campoSoma;
    // The appropriation listings: subtotals asked by default, the subtotal between two rules, and
    // the amount settled printed (and summed) in place of the nominal amount of a settled entry.
    bool subtotalMarcado = false;
    bool regrasSubtotal = false;
    const char* campoPago = nullptr;
};

// The listings: by due date (receivables, payables), by settlement date (received, paid), and by
// issue date with the amounts settled (receivables, payables).
enum class ListagemId { Receber = 0, Pagar = 1, Recebidas = 2, Pagas = 3, ApropriacaoReceber = 4, ApropriacaoPagar = 5 };
const Listagem& DefinicaoListagem(ListagemId id);

struct OpcoesListagem {
    bool parte = false;       // a party is chosen
    int filtro = 0;           // 0 all, 1 active, 2 deactivated parties
    bool chequesPre = false;  // include post-dated cheques
};

// The statement lines of a listing for the chosen options.
QStringList LinhasListagem(const Listagem& listagem, const OpcoesListagem& opcoes);

// A listing of receivables or payables by due, settlement or issue date.
class TFormListagem : public TReportForm {
public:
    TFormListagem(shell::TDM& dm, ListagemId id, QWidget* parent = nullptr);

    void FormActivate() override;

    platform::ui::LookupCombo* frParte;  // T04_NUMCLIENTE or T05_NUMFORNEC
    QCheckBox* CheckBox1;                // subtotal per date
    QCheckBox* CheckBox3 = nullptr;      // include post-dated cheques
    QButtonGroup* RadioGroup1 = nullptr; // active/deactivated filter

    const Listagem& Definicao() const { return def_; }
    OpcoesListagem Opcoes() const;

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override { return TituloPeriodo(QString::fromUtf8(def_.titulo)); }

private:
    void MontaRelatorio();
    const Listagem& def_;
};

}  // namespace app::reports
