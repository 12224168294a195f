#include "app/registers/common/register_steps.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/registers/template/register_templates.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/seams/seams.h"
#include "platform/ui/validators/tax_id.h"

namespace app::registers {
namespace {

using app::shell::TDM;
using platform::ui::DialogType;

// While one document check is asking, the focus moves it causes (to the message, back to the
// edit) start no other check: two invalid numbers would otherwise send the focus back and forth
// for ever.
bool busy = false;

}  // namespace

QWidget* FieldRows::Add(const char* column, const QString& label, QWidget* editor) {
    auto* grid = static_cast<QGridLayout*>(group->layout());
    editor->setObjectName(column);
    auto* caption = new QLabel(label, group);
    caption->setBuddy(editor);
    grid->addWidget(caption, row, 0);
    grid->addWidget(editor, row, 1);
    ++row;
    form.Bind(editor, column);
    editors[column] = editor;
    return editor;
}

QLineEdit* FieldRows::Line(const char* column, const QString& label, int length,
                           std::optional<platform::ui::LetterCase> letterCase) {
    auto* edit = new QLineEdit(group);
    edit->setMaxLength(length);
    if (letterCase) platform::ui::SetLetterCase(*edit, *letterCase);
    return static_cast<QLineEdit*>(Add(column, label, edit));
}

QComboBox* FieldRows::Estado(const char* column) {
    auto* combo = new QComboBox(group);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({"",   "SP", "MG", "RJ", "RS", "SC", "PR", "ES", "DF", "MT", "MS", "GO", "TO", "BA", "SE",
                     "AL", "PB", "PE", "MA", "RN", "CE", "PI", "PA", "AM", "AP", "FN", "AC", "RR", "RO"});
    combo->lineEdit()->setMaxLength(2);
    platform::ui::SetLetterCase(*combo->lineEdit(), platform::ui::LetterCase::Upper);
    Add(column, "UF", combo);
    return combo;
}

QCheckBox* FieldRows::Desativado(const char* column, const QString& caption) {
    auto* box = new QCheckBox(caption, group);
    box->setObjectName(column);
    // Out of the Enter chain, but Tab reaches it and Space ticks it.
    box->setFocusPolicy(Qt::TabFocus);
    platform::ui::SetTabOnly(box);
    static_cast<QGridLayout*>(group->layout())->addWidget(box, row++, 1);
    form.Bind(box, column);
    editors[column] = box;
    return box;
}

void DuasColunas(QGroupBox* group) {
    auto* grid = static_cast<QGridLayout*>(group->layout());
    struct Row {
        QWidget* label;
        QWidget* field;
    };
    std::vector<Row> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QLayoutItem* label = grid->itemAtPosition(r, 0);
        QLayoutItem* field = grid->itemAtPosition(r, 1);
        if (!field || !field->widget()) continue;
        rows.push_back({label ? label->widget() : nullptr, field->widget()});
    }
    for (const Row& row : rows) {
        if (row.label) grid->removeWidget(row.label);
        grid->removeWidget(row.field);
    }
    const QFontMetrics metrics(group->font());
    const int half = int(rows.size() + 1) / 2;
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row& row = rows[i];
        const int line = i < half ? i : i - half;
        const int column = i < half ? 0 : 2;
        if (row.label) grid->addWidget(row.label, line, column);
        if (auto* edit = qobject_cast<QLineEdit*>(row.field)) {
            const int length = std::min(edit->maxLength(), 60);
            edit->setFixedWidth(metrics.averageCharWidth() * length + 2 * metrics.averageCharWidth() + 12);
        }
        grid->addWidget(row.field, line, column + 1, Qt::AlignLeft);
    }
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    platform::ui::SetColumnPanel(group);  // Enter goes down the left column, then down the right
}

bool Grava(platform::TClientDataSet& ds) {
    try {
        return ds.ApplyUpdates(0) == 0;
    } catch (...) {
        return false;
    }
}

QCheckBox* BuscaParcial(TListRegisterForm& form) {
    auto* box = new QCheckBox("localizar em qualquer parte do texto", form.Panel6);
    box->setObjectName("CheckBoxBuscaParcial");
    box->setFocusPolicy(Qt::TabFocus);  // Tab reaches it, Enter passes it by
    platform::ui::SetTabOnly(box);
    static_cast<QHBoxLayout*>(form.Panel6->layout())->insertWidget(2, box);
    form.frFiltro->clear();
    return box;
}

void MostraGrade(TListRegisterForm& form, QWidget* navigation, QWidget* action) {
    const bool empty = !form.ClientDS1->Active() || form.ClientDS1->IsEmpty();
    form.DBGrid1->setVisible(!empty);
    if (navigation) navigation->setVisible(!empty);
    form.frAviso->setVisible(empty);
    if (empty) {
        form.frAviso->setText(QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
        Foco(form.frFiltro);
    } else {
        Foco(form.DBGrid1);
    }
    if (action) action->setVisible(form.GradeVisivel());
}

bool Alterado(platform::TClientDataSet& ds) {
    if (ds.State() == platform::TDataSetState::dsEdit) {
        try {
            ds.UpdateRecord();
        } catch (...) {
            // A box holds a text its column cannot take (an amount past its range): that is a
            // change, which the checks that follow refuse by the box's name.
            return true;
        }
    }
    try {
        return ds.Modified();
    } catch (...) {
        return false;
    }
}

bool TemLinhas(korvel::TKORVELQuery& q, const QStringList& lines,
               const std::function<void(korvel::TKORVELQuery&)>& setParams) {
    q.Close();
    q.SetSQL(app::shell::ToTable(lines.join('\n')));
    if (setParams) setParams(q);
    q.Open();
    const bool found = !q.Eof();
    q.Close();
    return found;
}

void ExcluiLogicamente(TForm944& form, const std::string& dateField, const QString& flag) {
    platform::TClientDataSet& ds = *form.ClientDS1;
    if (Mensagem(QString::fromUtf8("Confirma a exclusão ?"), "YesNo", DialogType::Confirmation, &form) !=
        platform::ui::kResultYes) {
        form.PosicionaRegistroDBgrid();
        return;
    }
    int errors = 1;
    try {
        const QDate today = platform::ui::Today();
        ds.Edit();
        ds.FieldByName(dateField)->SetAsDateTime(platform::EncodeDate(today.year(), today.month(), today.day()));
        ds.Post();
        errors = ds.ApplyUpdates(0);
    } catch (...) {
        // An exception is a failed write: errors stays above zero and the failure is told.
    }
    if (errors > 0) {
        try {
            ds.Cancel();
            ds.CancelUpdates();
        } catch (...) {
            // Dropping the pending change is best effort: none of it was stored.
        }
        Mensagem(QString::fromUtf8("Ocorreu um erro na exclusão do registro. Tente novamente."), "OK", DialogType::Error,
                &form);
        Foco(form.DBGrid1);
        return;
    }
    if (!flag.isEmpty()) TDM::Instance()->AtualizaFlagBancoDados(flag, true);
    if (ds.Eof() || ds.RecordCount() == 1) {
        form.BotaoFiltrarClick();
        return;
    }
    try {
        ds.Refresh();
    } catch (...) {
        // A list that cannot be read again keeps the rows it shows.
    }
    form.PosicionaRegistroDBgrid();
}

bool ConfirmaDuplicados(korvel::TKORVELQuery& q, QStringList lines, int firstText, const Duplicado (&values)[3],
                        QWidget* owner, const std::function<void(korvel::TKORVELQuery&)>& setKey) {
    bool typed[3] = {true, false, false};
    for (int i = 1; i < 3; ++i) {
        typed[i] = !app::shell::Trim(values[i].typed).isEmpty();
        if (typed[i]) lines << values[i].line.arg(firstText + i);
    }
    lines << " ) ";
    q.Close();
    q.SetSQL(app::shell::ToTable(lines.join('\n')));
    if (setKey) setKey(q);
    for (int i = 0; i < 3; ++i)
        if (typed[i])
            q.ParamByName("P" + std::to_string(firstText + i))->SetAsString(app::shell::ToTable(values[i].typed));
    q.Open();
    // Every row found counts: a row found by its name may stand before the one that holds the
    // typed CNPJ. An empty typed value is no duplicate of an empty stored one: the search did not
    // look for it, and a row found by another value must not raise its question.
    bool equal[3] = {false, false, false};
    for (q.First(); !q.Eof(); q.Next())
        for (int i = 0; i < 3; ++i)
            equal[i] = equal[i] || (typed[i] && app::shell::FromTable(q.FieldByName(values[i].column.toStdString())
                                                                         ->AsString()) == values[i].typed);
    q.Close();
    for (int i = 0; i < 3; ++i) {
        if (!equal[i]) continue;
        if (Mensagem(values[i].question, "YesNo", DialogType::Confirmation, owner) != platform::ui::kResultYes) return false;
    }
    return true;
}

void ConfereDocumento(QLineEdit* edit, bool cpf, const QString& lineBreak, QWidget* owner) {
    if (busy) return;
    const QString text = edit->text();
    if (cpf ? platform::ui::IsValidCpf(text) : platform::ui::IsValidCnpj(text)) return;
    busy = true;
    const QString question = QString("O ") + (cpf ? "CPF" : "CNPJ") + " informado não é válido." + lineBreak +
                             "Deseja prosseguir com o cadastramento ?";
    if (Mensagem(question, "YesNo", DialogType::Confirmation, owner) == platform::ui::kResultYes) {
        busy = false;
        return;
    }
    // The focus goes back once the move that left the edit is over (a move made while the focus
    // is leaving would be overridden by it).
    QPointer<QLineEdit> back(edit);
    QTimer::singleShot(0, edit, [back] {
        Foco(back);
        busy = false;
    });
}

}  // namespace app::registers
