/*
 * Settles many open entries in one go from a list held in memory. BotaoFiltrarClick copies the
 * query's rows into ClientDS1 with the ticks off and the total at zero; DBGrid1CellClick, reached
 * by click or space, flips a tick and moves total_ with it; BotaoOKClick updates the ticked rows
 * in one transaction and lists again. Ticks and total_ have to change together, since the total is
 * not recounted from the rows. RadioGroup1Click decides which filter edit is enabled, and the
 * query reads that state to choose its condition.
 */
#include "app/entries/multiple/multiple_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <exception>
#include <stdexcept>

#include "app/entries/common/entry_fields.h"
#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/entries/settlement/settlement.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/editors/field_check.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
namespace {
using platform::ui::DialogType;


QString PartyFilterLabel(const EntryKind& kind) {
    return QString::fromUtf8(kind.receivable ? "Filtro: Informe as iniciais do cliente ou até a data de:"
                                             : "Filtro: Informe as iniciais do fornecedor ou até a data de:");
}
}  // namespace

TEntryMultipleForm::TEntryMultipleForm(const EntryKind& k, QWidget* parent) : TForm942(parent), kind(k) {
    setWindowTitle(QString::fromUtf8(kind.receivable ? "Quitação Múltipla de Contas a Receber"
                                                     : "Quitação Múltipla de Contas a Pagar"));
    BotaoAltera->setToolTip(QString::fromUtf8("Quitação"));
    Label1->setText(PartyFilterLabel(kind));
    // The list lives in memory: no provider behind it.
    ClientDS1->SetProvider(nullptr);
    auto& defs = ClientDS1->FieldDefs();
    // The definitions have to stand before CreateDataSet, and BotaoFiltrarClick relies on them
    // again when it recreates the set. Apart from the tick, the names are those of the query's
    // columns, so values can be copied by name.
    defs.Add("SELECIONADO", platform::TFieldType::ftBoolean);
    defs.Add(Field("VENCIMENTO").toStdString(), platform::TFieldType::ftDate);
    defs.Add(Field("VALOR").toStdString(), platform::TFieldType::ftFloat);
    defs.Add(kind.partyName.toUpper().toStdString(), platform::TFieldType::ftString, 60);
    defs.Add(Field("DOCUMENTO").toStdString(), platform::TFieldType::ftString, 10);
    defs.Add(Field("PARCELA").toStdString(), platform::TFieldType::ftString, 10);
    defs.Add(Field("HISTORICO").toStdString(), platform::TFieldType::ftString, 60);
    // The entry number has no grid column; it is carried along for the WHERE clause of the
    // settlement update.
    defs.Add(Field("NUMTITULO").toStdString(), platform::TFieldType::ftInteger);
    ClientDS1->CreateDataSet();
    using platform::ui::GridColumn;
    GridLink->SetColumns({GridColumn("SELECIONADO", " ", Qt::AlignCenter, true),
                          GridColumn(Field("VENCIMENTO"), "Vencimento"),
                          GridColumn(Field("VALOR"), "Valor", Qt::AlignRight | Qt::AlignVCenter, false, 2),
                          GridColumn(kind.partyName.toUpper(), kind.partyLabel),
                          GridColumn(Field("DOCUMENTO"), "Documento"), GridColumn(Field("PARCELA"), "Parcela"),
                          GridColumn(Field("HISTORICO"), QString::fromUtf8("Histórico"))});
    // The tick column as wide as its box, the value as wide as the widest amount the program takes.
    DBGrid1->FitColumn(0, QString());
    DBGrid1->FitColumn(2, platform::ui::FormatUnits(static_cast<int64_t>(platform::ui::kMaxAmount) * 100));
    // The filter panel: the optional filter item and the date up to which entries are due.
    auto* panel = static_cast<QHBoxLayout*>(Panel6->layout());
    RadioGroup1 = new QGroupBox(" Filtro opcional por: ", Panel6);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* radios = new QHBoxLayout(RadioGroup1);
    const QString labels[3] = {kind.receivable ? "Cliente" : "Fornecedor", "Vencimento", "Documento"};
    for (int i = 0; i < 3; ++i) {
        Items[i] = new QRadioButton(labels[i], RadioGroup1);
        radios->addWidget(Items[i]);
        connect(Items[i], &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    }
    // setChecked does not emit clicked, so RadioGroup1Click does not run here and moves no focus.
    // The state it would give for the due date is set by hand: frFiltro is switched off, and
    // frData, created next, is left enabled.
    Items[1]->setChecked(true);
    frFiltro->setEnabled(false);
    frData = new platform::ui::DateEdit(Panel6);
    frData->setObjectName("frData");
    frData->SetDate(platform::ui::Today());
    panel->insertWidget(1, RadioGroup1);
    panel->insertWidget(3, frData);
    // The settlement panel below the grid.
    PanelQuitacao = new QFrame(TabSheet1);
    PanelQuitacao->setObjectName("PanelQuitacao");
    auto* settle = new QGridLayout(PanelQuitacao);
    Label2 = new QLabel("Total", PanelQuitacao);
    frValor = new platform::ui::CalcEdit(PanelQuitacao);
    frValor->setObjectName("frValor");
    frValor->setReadOnly(true);
    frValor->setFocusPolicy(Qt::NoFocus);
    auto* group = new QGroupBox(
        QString::fromUtf8(" Os lançamentos selecionados serão quitados com as seguintes informações: "), PanelQuitacao);
    new QGridLayout(group);
    EntryFields fields(nullptr, group, EntryFields::Direction::Across);
    fields.Date(frQuitacao, "frQuitacao", QString::fromUtf8("Quitação"));
    frQuitacao->SetDate(platform::ui::Today());
    fields.Lookup(frNumBanco, "frNumBanco", QString::fromUtf8("Conta Bancária/Caixa"), "T08_NUMBANCO", 6);
    // For receivables Cheque stays null, and BotaoOKClick takes that as the sign that the update
    // has no cheque parameter.
    if (!kind.receivable) fields.Cheque(Cheque, "Cheque", "Cheque");
    settle->addWidget(Label2, 0, 0);
    settle->addWidget(frValor, 0, 1);
    settle->addWidget(group, 1, 0, 1, 2);
    if (auto* pageLayout = TabSheet1->layout()) pageLayout->addWidget(PanelQuitacao);
    PanelQuitacao->hide();
    SetTotal(0);
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex&) { DBGrid1CellClick(); });
    // The button runs BotaoOKClick only when RefuseInvalidInput lets the form's input pass; a
    // direct call of BotaoOKClick goes without that check.
    connect(BotaoAltera, &QPushButton::clicked, this, [this] {
        if (!platform::ui::RefuseInvalidInput(this)) BotaoOKClick();
    });
    // FormCreate: the bank combo with no bank chosen.
    if (app::shell::TDM* dm = app::shell::TDM::Instance(); dm && dm->Active())
        dm->PreencheDBlookup(*frNumBanco, "T08_BANC", QString::fromUtf8("Inclusão"));
    frNumBanco->SetKey(-1);
}

QString TEntryMultipleForm::Field(const char* column) const { return kind.prefix + "_" + column; }

// The one place that changes total_ after construction, so the number kept and the number shown
// stay the same.
void TEntryMultipleForm::SetTotal(int64_t cents) {
    total_ = cents;
    // Shown from the cents themselves: a sum past what a float holds to the cent is still exact.
    frValor->SetUnits(cents);
}

int TEntryMultipleForm::ItemIndex() const {
    for (int i = 0; i < 3; ++i)
        if (Items[i]->isChecked()) return i;
    return -1;
}

// Checking the button from code emits no clicked signal, so the click handler is called here by
// hand. The index must be 0 to 2, as it goes straight into Items.
void TEntryMultipleForm::SetItemIndex(int index) {
    Items[index]->setChecked(true);
    RadioGroup1Click();
}

// Leaves just one of the two filter edits enabled: text for party and document, date for the due
// date. BotaoFiltrarClick takes its condition from the enabled edit, so a value left in the
// disabled one has no effect.
void TEntryMultipleForm::RadioGroup1Click() {
    switch (ItemIndex()) {
        case 0:
            Label1->setText(PartyFilterLabel(kind));
            frData->setEnabled(false);
            frFiltro->setEnabled(true);
            frFiltro->setFocus();
            break;
        case 1:
            frData->setEnabled(true);
            frFiltro->setEnabled(false);
            frData->Edit()->setFocus();
            break;
        case 2:
            Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do documento ou até a data de:"));
            frData->setEnabled(false);
            frFiltro->setEnabled(true);
            frFiltro->setFocus();
            break;
    }
}

// With the grid showing, the list is read again, which drops the ticks and sets the total to zero.
// Otherwise the focus goes to whichever filter edit is enabled.
void TEntryMultipleForm::FormActivate() {
    TForm942::FormActivate();
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto || PageControl1->currentWidget() != TabSheet1) return;
    if (GradeVisivel()) {
        TForm942::FormActivate();
        BotaoFiltrarClick();
    } else {
        MostraAlteracao(false);
        if (frFiltro->isEnabled())
            frFiltro->setFocus();
        else
            frData->Edit()->setFocus();
    }
}

// Reads the open entries that match the filter into ClientDS1, then shows either the grid with its
// buttons and settlement panel or the notice that nothing was found. A failing query is reported
// first, and the visibility is then set from whatever the list holds.
void TEntryMultipleForm::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    DBGrid1->hide();
    SetTotal(0);
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    platform::TClientDataSet& list = *ClientDS1;
    try {
        korvel::TKORVELQuery& q = dm.Query2();
        q.Close();
        QStringList lines;
        if (kind.receivable)
            lines << "Select T06_Vencimento, T06_Valor  , " << "       T06_Documento , T06_Parcela, "
                  << "       T06_NumTitulo , T04_Cliente, " << "       T06_Historico " << "  From T06_AREC, T04_CLIE  "
                  << "Where " << "T06_Exclusao  is Null  and " << "T06_Quitacao  is Null  and "
                  << "T06_NumCliente = T04_NumCliente     ";
        else
            lines << "Select T07_Vencimento, T07_Valor    , " << "       T07_Documento , T07_Parcela  , "
                  << "       T07_NumTitulo , T07_Historico, " << "       T05_Fornecedor " << "  From T07_APAG, T05_FORN  "
                  << "Where " << "T07_Exclusao  is Null  and " << "T07_Quitacao  is Null  and "
                  << "T07_ChequePre  = False and " << "T07_NumFornec  = T05_NumFornec ";
        enum { None, Text, Date } param = None;
        // At most one condition is added, and its parameter is named p00 in either case. Blanks
        // alone count as no text; with neither filter given, the list holds every entry the base
        // text selects.
        if (frFiltro->isEnabled() && !app::shell::Trim(frFiltro->text()).isEmpty()) {
            lines << (ItemIndex() == 0 ? " and " + kind.partyName + (kind.receivable ? "   like :p00 " : " like :p00 ")
                                       : " and " + Field("Documento") + " like :p00 ");
            param = Text;
        } else if (frData->isEnabled() && !frData->IsBlank()) {
            lines << " and " + Field("Vencimento") + " <=  :p00 ";
            param = Date;
        }
        lines << (kind.receivable ? "Order By T06_Vencimento, T04_Cliente" : "Order By T07_Vencimento, T05_Fornecedor ");
        q.SetSQL(app::shell::ToTable(lines.join('\n')));
        // The value is bound as a parameter, so an apostrophe needs no doubling here. Typing "abc"
        // binds "%abc%", which matches the text anywhere in the column.
        if (param == Text) q.ParamByName("p00")->SetAsString(app::shell::ToTable("%" + frFiltro->text() + "%"));
        if (param == Date) q.ParamByName("p00")->SetAsDate(DateValue(frData->Date()));
        q.Open();
        list.Close();
        list.CreateDataSet();
        const std::string party = kind.partyName.toUpper().toStdString();
        for (q.First(); !q.Eof(); q.Next()) {
            list.Append();
            list.FieldByName("SELECIONADO")->SetAsBoolean(false);
            for (const char* column : {"VENCIMENTO", "VALOR", "DOCUMENTO", "PARCELA", "HISTORICO", "NUMTITULO"})
                list.FieldByName(Field(column).toStdString())->SetValue(q.FieldByName(Field(column).toStdString())->Value());
            // The party name is copied on its own because its column carries the party table's
            // prefix: T04_CLIENTE beside T06_VALOR, for example.
            list.FieldByName(party)->SetValue(q.FieldByName(party)->Value());
            list.Post();
        }
        q.Close();
    } catch (const std::exception& e) {
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na consulta ao banco de dados.\rMensagem de erro original: ") +
                         app::shell::FromTable(e.what()),
                     "OK", DialogType::Error, this);
        frData->Edit()->setFocus();
    }
    const bool empty = !list.Active() || list.IsEmpty();
    DBGrid1->setVisible(!empty);
    BotaoAltera->setVisible(!empty);
    PanelNavegacao->setVisible(!empty);
    if (empty) {
        frAviso->setText(QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
        frAviso->show();
        if (frFiltro->isEnabled()) frFiltro->setFocus();
    } else {
        frAviso->setText("");
        DBGrid1->setFocus();
    }
    try {
        if (list.Active()) list.First();
    } catch (...) {
        // The grid shows the list where it stands.
    }
    PanelQuitacao->setVisible(GradeVisivel());
}

void TEntryMultipleForm::DBGrid1CellClick() {
    platform::TClientDataSet& list = *ClientDS1;
    try {
        if (!list.Active() || list.IsEmpty()) return;
        list.Edit();
        platform::TField* tick = list.FieldByName("SELECIONADO");
        const bool ticked = !tick->AsBoolean();
        tick->SetAsBoolean(ticked);
        const int64_t value = ToCents(list.FieldByName(Field("VALOR").toStdString())->AsFloat());
        int64_t total = 0;
        // A sum 64 bits cannot count (beyond any real list) leaves the tick and the total as they were.
        if (__builtin_add_overflow(total_, ticked ? value : -value, &total)) throw std::overflow_error("total");
        // Post comes before SetTotal: if the row cannot be stored, the exception skips the new
        // total and the tick is taken back.
        list.Post();
        SetTotal(total);
    } catch (...) {
        // A row that cannot be ticked stays as it was, and so does the total.
        try {
            if (list.State() == platform::TDataSetState::dsEdit) list.Cancel();
        } catch (...) {
            // Nothing was posted: the row shows what it held.
        }
    }
}

bool TEntryMultipleForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so it does not hinder the key; with Shift, Ctrl or Alt
        // held, space goes on to the inherited filter. Returning true ends the event, so the grid
        // does not act on the space itself.
        if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            DBGrid1CellClick();
            return true;
        }
    }
    return TForm942::eventFilter(watched, event);
}

// Asks for confirmation, checks date and account, checks the ticked values, then writes the batch.
// A check that fails returns before the transaction starts. A failure inside the transaction leads
// to a rollback and keeps ticks and total, so the user can try again; success goes through
// BotaoCancelaClick to a fresh list.
void TEntryMultipleForm::BotaoOKClick() {
    if (!GradeVisivel()) return;
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    if (dm.MyMessage(QString::fromUtf8("Confirma a quitação múltipla ?"), "YesNo", DialogType::Confirmation, this) ==
        platform::ui::kResultNo) {
        DBGrid1->setFocus();
        return;
    }
    const QDate quitacao = frQuitacao->Date();
    if (frQuitacao->IsBlank() || !quitacao.isValid() || quitacao == QDate(1899, 12, 30))
        return void(Falha(this, "A data da quitação precisa ser informada.", frQuitacao->Edit()));
    // Both bounds are inclusive: kFirstDay itself and today are accepted.
    if (quitacao < kFirstDay)
        return void(Falha(this, "A data da quitação não pode ser anterior a 01/01/2001.", frQuitacao->Edit()));
    if (quitacao > platform::ui::Today())
        return void(
            Falha(this, "A quitação não pode ser realizada com data posterior ao dia de hoje.", frQuitacao->Edit()));
    if (frNumBanco->currentText().isEmpty() || frNumBanco->Key() < 0)
        return void(Falha(this, "A conta bancária precisa ser informada.", frNumBanco));
    korvel::TKORVELDatabase& db = dm.Database();
    platform::TClientDataSet& list = *ClientDS1;
    // Each ticked row's total is its stored value, checked before anything is stored: a row
    // whose value the program does not hold to the cent stops the batch at that row.
    try {
        for (list.First(); !list.Eof(); list.Next()) {
            if (!list.FieldByName("SELECIONADO")->AsBoolean()) continue;
            // The namespace is spelled out because the form's own TotalCents() would hide the free
            // function. Returning here leaves the offending row current in the list.
            if (!app::entries::TotalCents({ToCents(list.FieldByName(Field("VALOR").toStdString())->AsFloat())}))
                return void(Falha(this, QString::fromUtf8("O valor informado em \"Valor\" não é válido."), DBGrid1));
        }
    } catch (const std::exception&) {
        // The rows are read again below, where a failure is told.
    }
    try {
        db.StartTransaction();
        korvel::TKORVELQuery& q = dm.Query1();
        QStringList lines{"Update " + kind.table, "Set   "};
        if (kind.receivable)
            lines << "T06_Quitacao  = :p00 , T06_Total = :p01 , T06_ValorPago = :p02 , " << "T06_NumBanco  = :p03 ";
        else
            lines << "T07_Quitacao  = :p00 , T07_Total = :p01 , T07_ValorPago = :p02 , "
                  << "T07_NumBanco  = :p03 , T07_Cheque= :p04 ";
        // Only a row still open and live is settled: one that another user settled or deleted
        // since the list was read is left alone, and the whole batch with it.
        lines << "Where " << QString("%1_NumTitulo = :%2 ").arg(kind.prefix, kind.receivable ? "p04" : "p05")
              << "and " + Field("Quitacao") + " is Null and " + Field("Exclusao") + " is Null ";
        const std::string sql = app::shell::ToTable(lines.join('\n'));
        for (list.First(); !list.Eof(); list.Next()) {
            if (!list.FieldByName("SELECIONADO")->AsBoolean()) continue;
            const double value = RoundCents(list.FieldByName(Field("VALOR").toStdString())->AsFloat());
            q.Close();
            q.SetSQL(sql);
            // Parameters are bound by position, in the order of their names in the text.
            // Receivables have p00 to p04 with the entry number last; payables put the cheque at
            // p04, which moves the number to p05. A change to the SET list has to be matched here.
            q.Params().Items(0)->SetAsDate(DateValue(quitacao));
            q.Params().Items(1)->SetAsFloat(value);
            // Total and amount paid get the same value: this form settles in full, with no
            // adjustment.
            q.Params().Items(2)->SetAsFloat(value);
            q.Params().Items(3)->SetAsInteger(int32_t(frNumBanco->Key()));
            if (Cheque) q.Params().Items(4)->SetAsInteger(Cheque->value());
            q.Params().Items(Cheque ? 5 : 4)->SetAsInteger(list.FieldByName(Field("NUMTITULO").toStdString())->AsInteger());
            q.ExecSQL();
            // No row affected means the WHERE clause no longer found the entry open and live.
            // Throwing leads to the rollback below, so rows already updated in this batch are
            // undone too. The message goes through ToTable because the handler passes what()
            // through FromTable.
            if (q.RowsAffected() != 1) throw std::runtime_error(app::shell::ToTable(NoLongerOpenMessage()));
        }
        q.Close();
        db.Commit(true);
    } catch (const std::exception& e) {
        try {
            // StartTransaction may itself have failed, in which case there is nothing to roll
            // back.
            if (db.InTransaction()) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação do registro no banco de dados.\rMensagem de erro "
                                       "original: ") +
                         app::shell::FromTable(e.what()),
                     "OK", DialogType::Error, this);
        return;
    }
    dm.MyMessage(QString::fromUtf8("Quitação realizada com sucesso."), "OK", DialogType::Information, this);
    BotaoCancelaClick();
}

// Lists again after the inherited cancel. After a settlement the settled entries drop out, since
// the query asks for a null Quitacao.
void TEntryMultipleForm::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

}  // namespace app::entries
