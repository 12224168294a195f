/*
 * Adds filter controls to a register form, opens the list they describe and lays out its grid. The
 * radio items decide whether the text or the date field is enabled; MontaFiltro copies the values
 * and those enabled states into a ListFilter, has the data module open the resulting statement in
 * the form's client dataset, and ends in ConfiguraGrade. The activation and deletion methods work
 * on the same form and use its grid's visibility to tell whether there are rows to act on.
 */
#include "app/entries/lists/entry_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/registers/common/register_steps.h"
#include "app/registers/template/register_templates.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
// The form becomes the QObject parent and so deletes this object. kind is kept by reference and
// must outlive it; Panel6 must already have a horizontal layout, because the cast below is not
// checked.
EntryList::EntryList(app::registers::TListRegisterForm& form, const EntryKind& kind, ListRows rows, ListColumns columns,
                     QString order)
    : QObject(&form), form_(form), kind_(kind), rows_(rows), columns_(columns), order_(std::move(order)) {
    form.Label1->setText(kind.listLabel);
    form.frFiltro->setText("");
    auto* panel = static_cast<QHBoxLayout*>(form.Panel6->layout());
    RadioGroup1 = new QGroupBox(" Filtro Opcional por: ", form.Panel6);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* radios = new QHBoxLayout(RadioGroup1);
    const bool cheques = rows == ListRows::Cheques;
    // Replaces the kind's own label set above, since this list also searches by cheque number.
    if (cheques) {
        form.Label1->setText("Informe as iniciais do fornecedor, No. cheque ou selecionar até a data de:");
        form.frFiltro->setMaxLength(60);
    }
    // The order is fixed: 0 party, 1 date, 2 document or cheque number. ItemIndex returns these
    // positions, and RadioGroup1Click and MontaFiltro test for them. In a settled list the date
    // item is labelled as the settlement date.
    const QString labels[3] = {kind.partyFilterItem,
                               rows == ListRows::Settled ? QString::fromUtf8("Quitação") : "Vencimento",
                               cheques ? "No.Cheque" : "Documento"};
    for (int i = 0; i < 3; ++i) {
        Items[i] = new QRadioButton(labels[i], RadioGroup1);
        radios->addWidget(Items[i]);
        // clicked is emitted for the user's clicks, not by setChecked. The initial setChecked
        // below therefore does not run the handler, which would use frFiltro2 before it is
        // created.
        connect(Items[i], &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    }
    Items[0]->setChecked(true);
    frFiltro2 = new platform::ui::DateEdit(form.Panel6);
    frFiltro2->setObjectName("frFiltro2");
    // Matches the initial party item, as the handler has not run yet.
    frFiltro2->setEnabled(false);
    CheckBoxBuscaParcial = new QCheckBox("localizar em qualquer parte do texto", form.Panel6);
    CheckBoxBuscaParcial->setObjectName("CheckBoxBuscaParcial");
    CheckBoxBuscaParcial->setFocusPolicy(Qt::TabFocus);  // Tab reaches it, Enter passes it by
    platform::ui::SetTabOnly(CheckBoxBuscaParcial);
    // Column titles in a blue, bold, underlined face.
    QFont title = form.DBGrid1->horizontalHeader()->font();
    title.setBold(true);
    title.setUnderline(true);
    form.DBGrid1->horizontalHeader()->setFont(title);
    QPalette colours = form.DBGrid1->horizontalHeader()->palette();
    colours.setColor(QPalette::ButtonText, Qt::blue);
    colours.setColor(QPalette::WindowText, Qt::blue);
    form.DBGrid1->horizontalHeader()->setPalette(colours);
    // Label, filter items, then the text and date fields over the partial-search box, so the whole
    // panel fits the program's default window width without a scroll bar.
    form.Label1->setWordWrap(true);
    // Taken out of the panel's row first, because it is placed again in the nested layout below.
    panel->removeWidget(form.frFiltro);
    auto* fields = new QHBoxLayout;
    fields->addWidget(form.frFiltro, 1);
    fields->addWidget(frFiltro2);
    auto* column = new QVBoxLayout;
    column->addLayout(fields);
    column->addWidget(CheckBoxBuscaParcial);
    // Both inserts count on one item staying ahead of them at position 0. The stretch of 1 gives
    // spare width to the fields column.
    panel->insertWidget(1, RadioGroup1);
    panel->insertLayout(2, column, 1);
}

int EntryList::ItemIndex() const {
    for (int i = 0; i < 3; ++i)
        if (Items[i]->isChecked()) return i;
    // No item is checked; RadioGroup1Click then treats the filter as text.
    return -1;
}

// index must be 0 to 2, as it is not checked. The handler is called by hand because setChecked
// does not emit clicked.
void EntryList::SetItemIndex(int index) {
    Items[index]->setChecked(true);
    RadioGroup1Click();
}

void EntryList::RadioGroup1Click() {
    const bool date = ItemIndex() == 1;
    // Enabling comes before the focus call, since a disabled widget cannot take the focus.
    frFiltro2->setEnabled(date);
    form_.frFiltro->setEnabled(!date);
    (date ? static_cast<QWidget*>(frFiltro2->Edit()) : form_.frFiltro)->setFocus();
}

void EntryList::Query1AfterOpen() { MarkListFields(*form_.Query1, kind_); }

// Returns true also for a list that opened without rows; false means a refused cheque number or a
// failed read. In both of those cases ConfiguraGrade is not reached, so the grid's columns and the
// visibility of the two widgets are left alone.
bool EntryList::MontaFiltro(QWidget* navigation, QWidget* action) {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    form_.frAviso->show();
    ListFilter filter;
    filter.item = ItemIndex();
    filter.text = form_.frFiltro->text();
    // A disabled field keeps its old contents, so the enabled state travels with the value to show
    // which one applies.
    filter.textEnabled = form_.frFiltro->isEnabled();
    filter.date = frFiltro2->Date();
    filter.dateEnabled = frFiltro2->isEnabled();
    filter.anywhere = CheckBoxBuscaParcial->isChecked();
    form_.vCampoChave = kind_.Column("NumTitulo");
    // A blank text passes this test and goes on to the statement; only a non-blank one that
    // ChequeNumberFilter turns down stops here, before the database is read.
    if (rows_ == ListRows::Cheques && filter.item == 2 && filter.textEnabled &&
        !app::shell::Trim(filter.text).isEmpty() && !ChequeNumberFilter(filter.text)) {
        dm.MyMessage(QString::fromUtf8("O filtro por No.Cheque aceita somente números."), "OK",
                     platform::ui::DialogType::Error, &form_);
        form_.frFiltro->setFocus();
        return false;
    }
    if (!dm.AbreTabela(*form_.ClientDS1, ListStatement(kind_, rows_, filter, order_), true)) {
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na leitura dos dados. Tente novamente."), "OK",
                     platform::ui::DialogType::Error, &form_);
        return false;
    }
    ConfiguraGrade(navigation, action);
    return true;
}

// Chooses the columns by columns_ alone, while the statement was built from rows_. The form that
// creates the list must pass a matching pair, or the grid would name fields the query does not
// return.
void EntryList::ConfiguraGrade(QWidget* navigation, QWidget* action) {
    using platform::ui::GridColumn;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString party = kind_.partyName;
    // Builds the kind's own column name. The party name and T08_Banco are used as they stand.
    auto c = [&](const char* column) { return kind_.Column(column); };
    std::vector<GridColumn> columns;
    switch (columns_) {
        case ListColumns::Cheques:
            columns = {GridColumn("T08_Banco", QString::fromUtf8("Banco/Agência")),
                       GridColumn(c("Cheque"), "Cheque"),
                       GridColumn(c("Vencimento"), "Vencimento"),
                       GridColumn(c("Valor"), "Valor", right, false, 2),
                       GridColumn(party, kind_.partyLabel),
                       GridColumn(c("Documento"), "Documento"),
                       GridColumn(c("Parcela"), "Parcela")};
            break;
        case ListColumns::Open:
            columns = {
                GridColumn(party, kind_.partyLabel),       GridColumn(c("Emissao"), QString::fromUtf8("Emissão")),
                GridColumn(c("Vencimento"), "Vencimento"), GridColumn(c("Valor"), "Valor", right, false, 2),
                GridColumn(c("Documento"), "Documento"),   GridColumn(c("Parcela"), "Parcela")};
            break;
        // Shows the original value, the interest or discount and the amount paid side by side.
        case ListColumns::SettledAlteration:
            columns = {GridColumn(party, kind_.partyLabel),
                       GridColumn(c("Vencimento"), "Vencimento"),
                       GridColumn(c("Quitacao"), QString::fromUtf8("Quitação")),
                       GridColumn(c("Valor"), "Valor", right, false, 2),
                       GridColumn(c("Juros"), "Juros/Desc.", right, false, 2),
                       GridColumn(c("ValorPago"), "Total", right, false, 2),
                       GridColumn(c("Documento"), "Documento"),
                       GridColumn(c("Parcela"), "Parcela")};
            break;
        // Here the column titled "Valor" is the amount paid, not the entry's original value.
        case ListColumns::SettledDeletion:
            columns = {GridColumn(party, kind_.partyLabel),
                       GridColumn(c("Vencimento"), "Vencimento"),
                       GridColumn(c("Quitacao"), QString::fromUtf8("Quitação")),
                       GridColumn(c("ValorPago"), "Valor", right, false, 2),
                       GridColumn(c("Documento"), "Documento"),
                       GridColumn(c("Parcela"), "Parcela")};
            break;
    }
    form_.GridLink->SetColumns(std::move(columns));
    // A closed dataset counts as empty; Active is tested first so that IsEmpty is asked only of an
    // open one.
    const bool empty = !form_.ClientDS1->Active() || form_.ClientDS1->IsEmpty();
    form_.DBGrid1->setVisible(!empty);
    if (navigation) navigation->setVisible(!empty);
    if (action) action->setVisible(!empty);
    if (empty) {
        form_.frAviso->setText(QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
        // With the date item chosen the text filter is disabled, and the focus stays where it was.
        if (form_.frFiltro->isEnabled()) form_.frFiltro->setFocus();
    } else {
        form_.frAviso->setText("");
        // Works only because the grid was made visible above: a hidden widget does not receive the
        // focus at once.
        form_.DBGrid1->setFocus();
    }
}

void EntryList::AtivaAlteracao(app::registers::TForm942& form) {
    // On another page an alteration may be in progress, so activating the form again leaves it
    // untouched.
    if (form.PageControl1->currentWidget() != form.TabSheet1) return;
    if (form.GradeVisivel()) {
        // The qualified name runs TForm942's own version and no override; an override that calls
        // AtivaAlteracao would otherwise call itself without end.
        form.TForm942::FormActivate();
        form.BotaoFiltrarClick();
    } else {
        form.MostraAlteracao(false);
        if (form.frFiltro->isEnabled()) form.frFiltro->setFocus();
    }
}

void EntryList::AtivaExclusao() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    // Does nothing until the data module exists and the program is marked open.
    if (!dm || !dm->vProgramaAberto) return;
    // Set before the list is read again, so a filter by date uses today and not the date left from
    // earlier use.
    frFiltro2->SetDate(platform::ui::Today());
    if (form_.GradeVisivel())
        form_.BotaoFiltrarClick();
    else if (form_.frFiltro->isEnabled())
        form_.frFiltro->setFocus();
}

// Needs both the form's vExclui flag and a visible grid, which ConfiguraGrade hides when there are
// no rows.
void EntryList::Exclui(app::registers::TForm944& form) {
    if (!form.vExclui || !form.GradeVisivel()) return;
    // The deletion is logical: the row stays in the table, marked in the kind's own Exclusao
    // column.
    app::registers::ExcluiLogicamente(form, kind_.Column("Exclusao").toStdString(), {});
}

}  // namespace app::entries
