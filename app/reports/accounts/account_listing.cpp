/*
 * Lists the accounts that are neither deleted nor deactivated, under their account group and kind,
 * and counts them at the end. The constructor lays out a three-way choice and the report bands;
 * PreparaRelatorio later turns the current choice into a statement and opens it. The bands refer
 * to columns by name, so the statement must keep returning T09_GRUPO, T10_TIPO, T10_PLANO and
 * T10_NUMPLANO.
 */
#include "app/reports/accounts/account_listing.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"

namespace app::reports {

using namespace platform::report;

QStringList LinhasPlanoDeContas(int escolha) {
    QStringList lines{"Select * From T09_GRUP, T10_PLAN ", "Where ", "T10_Exclusao  is Null        and ",
                      "T10_Desativado = False       and ", "T10_NumGrupo   = T09_NumGrupo    "};
    // Only 0 and 1 add the :P0 filter; 2, or -1 when no button is checked, lists both kinds.
    // PreparaRelatorio repeats this test when binding, so change the two together.
    if (escolha == 0 || escolha == 1) lines << "and T10_Tipo = :P0 ";
    // The report groups break on a change of value, so the sort has to begin with the two group
    // columns in nesting order.
    lines << "Order By T09_Grupo, T10_Tipo, T10_Plano ";
    return lines;
}

TForm398::TForm398(shell::TDM& dm, QWidget* parent) : TReportForm(dm, parent) {
    setObjectName("TForm398");
    setWindowTitle("Listagem do Plano de Contas");
    auto* box = new QGroupBox(" Exibir somente as contas de: ", ScrollBox1);
    auto* grid = new QGridLayout(box);
    RadioGroup1 = new QButtonGroup(box);
    int index = 0;
    for (const char* item : {"Despesas", "Receitas", "Tudo"}) {
        auto* button = new QRadioButton(item, box);
        // The button id is the choice itself, and 0 and 1 are also the T10_Tipo values bound to
        // :P0.
        RadioGroup1->addButton(button, index);
        grid->addWidget(button, index / 2, index % 2);
        ++index;
    }
    RadioGroup1->button(2)->setChecked(true);
    ScrollBox1->layout()->addWidget(box);

    Report& r = ppReport1;
    Legendas(r.pageHeader, "Grupo de Contas                 Tipo      Descrição da Conta",
             "------------------------------  --------  ----------------------------------------------", 15.1);
    Group& groups = r.AddGroup("T09_GRUPO");
    groups.header.Add(CampoNaColuna("T09_GRUPO", 0, 30, 0.6));
    groups.header.height = kLinha + 0.9;
    Group& kinds = r.AddGroup("T10_TIPO");
    kinds.keepTogether = true;
    kinds.header.Add(TextoNaColuna("", 32, 0.3)).name = "ppTipo";
    kinds.header.height = kLinha + 0.3;
    // The header sees the first account of its kind.
    kinds.header.beforePrint = [](Report& rep) {
        rep.FindElement("ppTipo").text = rep.Value("T10_TIPO").AsFloat() == 0 ? "DESPESAS" : "RECEITAS";
    };
    r.detail.Add(CampoNaColuna("T10_PLANO", 42, 46, 0.3));
    r.detail.height = kLinha + 0.3;
    r.summary.Add(TextoNaColuna("Total de Contas ...:", 0, 1.0));
    // Reset group -1 ties the count to no group, so it covers the whole report.
    r.summary.Add(SomaNaColuna("ppContagem", "T10_NUMPLANO", -1, 21, 8, 1.0, "###,###", CalcKind::Count));
    r.summary.height = kLinha + 1.6;
}

bool TForm398::PreparaRelatorio() {
    const int choice = RadioGroup1->checkedId();
    ClientDS1.SetIndexName("");
    return AbreDados(
        dm_.Query0(), LinhasPlanoDeContas(choice),
        [choice](korvel::TKORVELQuery& q) {
            if (choice == 0 || choice == 1) q.Params().ItemAt(0)->SetAsInteger(choice);
        },
        QString::fromUtf8("Não existem contas cadastradas no Plano de Contas."));
}

}  // namespace app::reports
