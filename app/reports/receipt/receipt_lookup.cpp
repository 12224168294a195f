/*
 * Runs a modal search over receivables that are settled and not excluded, and keeps the user's
 * pick for the caller to read. A search sets the SQL on the data module's shared query, pulls the
 * result through the provider into a read-only client dataset, then copies it into memory rows
 * that feed the grid. Enter or a double click in the grid accepts the dialog. Afterwards the
 * caller asks for fields of the current row by name, which works while the dialog object lives
 * because the rows belong to it.
 */
#include "app/reports/receipt/receipt_lookup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/grid/grid_view.h"
#include "platform/ui/message/message_service.h"

namespace app::reports {

// The parameter :P1 exists only when comNome is true, so a caller must bind it under the same
// condition. The name filter goes in before Order By, which has to stay the last clause.
QStringList LinhasConsultaRecebidas(bool comNome) {
    QStringList lines{"Select * From T06_AREC, T04_Clie ", "Where                           ",
                      "T06_Exclusao  is     Null and   ", "T06_Quitacao  is not Null and   ",
                      "T06_NumCliente = T04_NumCliente "};
    if (comNome) lines << "and T04_Cliente Like :P1 ";
    lines << "Order By T06_Quitacao Desc      ";
    return lines;
}

TForm351::TForm351(shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName("TForm351");
    setWindowTitle("Consulta Contas Recebidas");
    setModal(true);
    platform::ui::KeepShownSize(*this);
    Label11 = new QLabel("Informe as iniciais do nome do cliente", this);
    frNome = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 50, this);
    BotaoOK = new QPushButton("OK", this);
    BotaoOK->setToolTip("Filtrar");
    BotaoOK->setAutoDefault(false);
    DBGrid1 = new platform::ui::GridView(this);
    // Room for the seven columns of the list, kept while it is hidden: the dialog keeps one size
    // (it widens further when the columns found need it).
    DBGrid1->setMinimumSize(840, 330);
    QSizePolicy policy = DBGrid1->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    DBGrid1->setSizePolicy(policy);
    DBGrid1->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(frNome, 1);
    row->addWidget(BotaoOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label11);
    layout->addLayout(row);
    layout->addWidget(DBGrid1, 1);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(frNome, &QLineEdit::returnPressed, this, [this] { BotaoOKClick(); });
    connect(DBGrid1, &platform::ui::GridView::EnterPressed, this, [this] { accept(); });
    connect(DBGrid1, &platform::ui::GridView::RowDoubleClicked, this, [this] { accept(); });
    list_.SetProvider(&provider_);
    list_.SetReadOnly(true);
}

TForm351::~TForm351() {
    // The grid is a child widget, deleted by the QDialog base after this class's members are gone.
    // Without this detachment its model would still point at rows_ once that had been destroyed.
    DBGrid1->Model()->SetSource(nullptr);
    try {
        list_.Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
}

void TForm351::BotaoOKClick() {
    korvel::TKORVELQuery& q = dm_.Query0();
    const QString name = frNome->text().trimmed();
    q.Close();
    // The shared query may hold another statement, so it is closed and its text cleared before the
    // new one is set.
    q.SetSQL("");
    q.SetSQL(shell::ToTable(LinhasConsultaRecebidas(!name.isEmpty()).join('\n')));
    // The typed letters start the name.
    if (!name.isEmpty()) q.Params().ItemAt(0)->SetAsString(shell::ToTable(frNome->text() + "%"));
    // The grid must let go of the old rows before rows_ is replaced below, since that assignment
    // frees them. It also stays without a source when the search finds nothing.
    DBGrid1->Model()->SetSource(nullptr);
    list_.SetIndexName("");
    list_.Close();
    provider_.SetDataSet(&q);
    list_.Open();
    const platform::TFields& fields = list_.Fields();
    std::vector<QString> names;
    // Column names come from the result itself, so Valor can return any selected field, not just
    // the seven the grid shows.
    for (int i = 0; i < fields.Count(); ++i) names.push_back(shell::FromTable(fields[i]->FieldName()));
    rows_ = std::make_unique<platform::ui::MemoryRows>(names);
    for (list_.First(); !list_.Eof(); list_.Next()) {
        std::vector<QVariant> values;
        for (int i = 0; i < fields.Count(); ++i) values.push_back(shell::FieldToVariant(*fields[i]));
        rows_->AddRow(std::move(values));
    }
    if (rows_->RowCount() == 0) {
        DBGrid1->hide();
        dm_.MyMessage("Nenhuma informação encontrada.", "OK", platform::ui::DialogType::Error, this);
        frNome->setFocus();
        return;
    }
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // The model gets a plain pointer; rows_ keeps ownership and must outlive this use.
    DBGrid1->Model()->SetSource(rows_.get(), {{"T06_QUITACAO", "Quitação"},
                                              {"T06_VENCIMENTO", "Vencimento"},
                                              {"T06_VALOR", "Valor", right, false, 2},
                                              {"T06_JUROS", "Juros", right, false, 2},
                                              {"T06_TOTAL", "Total", right, false, 2},
                                              {"T06_VALORPAGO", "Recebido", right, false, 2},
                                              {"T04_CLIENTE", "Nome do Cliente"}});
    DBGrid1->GotoSourceRow(0);
    DBGrid1->show();
    MostraColunas();
    DBGrid1->setFocus();
}

void TForm351::MostraColunas() {
    // Every column whole: the list, and the dialog with it, widens to the columns' width, up to the
    // screen's.
    DBGrid1->resizeColumnsToContents();
    QHeaderView* header = DBGrid1->horizontalHeader();
    // The right edge of the last section is the full width of the columns: a last column starting
    // at 700 and 140 wide gives 840.
    const int columns = header->sectionPosition(header->count() - 1) + header->sectionSize(header->count() - 1);
    int wanted = columns + 2 * DBGrid1->frameWidth() + DBGrid1->verticalScrollBar()->sizeHint().width() +
                 (DBGrid1->verticalHeader()->isVisible() ? DBGrid1->verticalHeader()->width() : 0);
    const QMargins margins = layout()->contentsMargins();
    if (const QScreen* screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width() - margins.left() - margins.right());
    // The minimum only grows. A later search with narrower columns leaves the dialog as wide as it
    // was.
    if (wanted > DBGrid1->minimumWidth()) DBGrid1->setMinimumWidth(wanted);
}

bool TForm351::TemLinhaCorrente() const { return rows_ && DBGrid1->CurrentSourceRow() >= 0; }

// A null variant comes back both when no row is current and when the field name is not in the
// result, so callers can't tell the two apart.
QVariant TForm351::Valor(const QString& field) const {
    if (!TemLinhaCorrente()) return {};
    const int index = rows_->FieldIndex(field);
    return index < 0 ? QVariant() : rows_->Value(DBGrid1->CurrentSourceRow(), index);
}

}  // namespace app::reports
