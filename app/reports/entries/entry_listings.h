#pragma once
// The listings of payables or receivables, open and settled together or one kind only, over a
// period applied to the issue, due or settlement date: by date, by document, by party, by account
// of the chart of accounts and by account group. One form class serves the ten; each is a row of a
// table with its texts, its statement lines, its optional filter and its grouping. The group
// listings print a second report of their own with its own page frame.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QStringList>
#include <vector>

#include "app/reports/common/report_form.h"

namespace app::reports {

// What the optional filter chooses: a party, account or group in a lookup combo, or a document.
enum class FiltroLancamentos { Combo, Documento };
// How the entries are grouped.
enum class GrupoLancamentos { Data, Documento, Parte, Conta, GrupoEConta };

struct ListagemLancamentos {
    const char* forma;
    const char* caption;
    const char* titulos[3];  // by the date kind: issue, due, settlement
    bool pagar;              // payables (T07) or receivables (T06)
    FiltroLancamentos filtro;
    const char* caixaFiltro;
    const char* tabelaLookup;  // combo: the data module's lookup table and mode, the key column
    const char* modoLookup;
    const char* chave;
    GrupoLancamentos grupo;
    const char* subtotal;         // CheckBox1, "" when the form has none
    bool relabelSubtotal;         // the date kind also relabels CheckBox1
    const char* caixasData[3];    // GroupBox1 by the date kind
    std::vector<const char*> selecao;  // select list, tables and fixed conditions
    const char* linhaFiltro;           // added when a filter is chosen
    const char* ordens[3];             // by the date kind
    const char* legenda;               // column captions
};

enum class LancamentosId {
    PagarPorData = 0, PagarPorDocumento, PagarPorFornecedor, ReceberPorData, ReceberPorDocumento, ReceberPorCliente,
    PagarPorPlano, PagarPorGrupo, ReceberPorPlano, ReceberPorGrupo,
};
const ListagemLancamentos& DefinicaoLancamentos(LancamentosId id);
inline constexpr int kListagensLancamentos = 10;

struct OpcoesLancamentos {
    int tipoData = 0;   // 0 issue, 1 due, 2 settlement
    int incluir = 0;    // 0 both, 1 open only, 2 settled only
    bool filtro = false;
};

// The statement lines for the options.
QStringList LinhasLancamentos(const ListagemLancamentos& listagem, const OpcoesLancamentos& opcoes);

// A listing of receivables or payables grouped by date, document, party, account or group.
class TFormLancamentos : public TReportForm {
public:
    TFormLancamentos(shell::TDM& dm, LancamentosId id, QWidget* parent = nullptr);

    void FormActivate() override;
    // Relabels the period box (and the subtotal box of the date listings) after the date kind.
    void RadioGroup2Click();

    platform::ui::LookupCombo* frCombo = nullptr;  // party, account or group
    QLineEdit* frDocumento = nullptr;
    QButtonGroup* RadioGroup2;  // " Selecionar por data de: "
    QGroupBox* GroupBox1;       // the period
    QCheckBox* CheckBox1 = nullptr;  // subtotals
    QCheckBox* CheckBox2;            // "Incluir observações"
    QButtonGroup* RadioGroup1;       // " Incluir no relatório "

    // The group listings' own report, with its own page frame.
    platform::report::Report ppReport2;

    const ListagemLancamentos& Definicao() const { return def_; }
    OpcoesLancamentos Opcoes() const;

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    void MontaRelatorio(platform::report::Report& r);
    const ListagemLancamentos& def_;
};

}  // namespace app::reports
