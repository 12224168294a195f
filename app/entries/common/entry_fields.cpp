/*
 * Gives the entry forms their common refusals and checks, and the builder of their field grid.
 * Refusals end in Falha, which shows the message, moves the focus and answers false, so a form
 * stops at the first failure. EntryFields keeps a row and a column that advance with every field
 * placed, so the order of the calls is the order on screen. A field is created, stored in the
 * form's member, named, placed and then bound.
 */
#include "app/entries/common/entry_fields.h"

#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/registers/template/register_templates.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "platform/ui/message/message_service.h"

namespace app::entries {

bool Falha(QWidget* owner, const QString& text, QWidget* control) {
    app::shell::TDM::Instance()->MyMessage(text, "OK", platform::ui::DialogType::Error, owner);
    control->setFocus();
    return false;
}

// Takes the UTF-8 literals of the source; texts already held as QString, such as those of
// EntryKind, go to the other overload.
bool Falha(QWidget* owner, const char* text, QWidget* control) {
    return Falha(owner, QString::fromUtf8(text), control);
}

std::optional<int64_t> LeValor(QWidget* owner, platform::ui::CalcEdit* field) {
    const std::optional<int64_t> cents = field->Units();
    // Falha's answer is dropped because the empty optional already tells the caller to stop; an
    // empty field gives 0, which is a value and not a failure.
    if (!cents) Falha(owner, field->InvalidText(), field);
    return cents;
}

std::optional<int64_t> ConfereTotal(QWidget* owner, std::initializer_list<int64_t> parts,
                                    platform::ui::CalcEdit* changed) {
    const std::optional<int64_t> total = TotalCents(parts);
    if (!total) Falha(owner, changed->InvalidText(), changed);
    return total;
}

bool ConfereAno(QWidget* owner, const QDate& date, EntryDate which, QWidget* control) {
    // The first day itself passes: 2001-01-01 is accepted, 2000-12-31 is refused.
    if (date.isValid() && date >= kFirstDay) return true;
    // Indexed by EntryDate, so the texts must stay in the order of its enumerators (0 issue, 1
    // due, 2 settlement); a new enumerator needs its text here or the index runs past the array.
    const char* const texts[] = {"A data da emissão não pode ser anterior ao ano de 2001.",
                                 "A data de vencimento não pode ser anterior ao ano de 2001.",
                                 "A data da quitação não pode ser anterior ao ano de 2001."};
    return Falha(owner, texts[int(which)], control);
}

bool ConfereClassificacao(QWidget* owner, const EntryKind& kind, platform::ui::LookupCombo* parte,
                          platform::ui::LookupCombo* plano, QLineEdit* historico) {
    // Text and key are both tested: a name shown without a key counts as missing, while key 0
    // passes.
    if (parte->currentText().isEmpty() || parte->Key() < 0) return Falha(owner, kind.partyMissing, parte);
    if (plano->currentText().isEmpty() || plano->Key() < 0)
        return Falha(owner, "É necessário a escolha da conta do plano de contas.", plano);
    // Trimmed first, so a history made of spaces counts as missing.
    if (app::shell::Trim(historico->text()).isEmpty())
        return Falha(owner, "É necessário informar o histórico do lançamento.", historico);
    return true;
}

// The group must already have a QGridLayout: the cast is not checked at run time.
EntryFields::EntryFields(app::registers::TRegisterForm* form, QGroupBox* group, Direction direction)
    : form_(form), group_(group), grid_(static_cast<QGridLayout*>(group->layout())), direction_(direction) {}

EntryFields::EntryFields(app::registers::TRegisterForm* form, QGroupBox* group, QLabel* nameLabel, QLineEdit* name)
    : EntryFields(form, group) {
    nameLabel_ = nameLabel;
    name_ = name;
    // Leaving the layout does not destroy the widgets: they stay children of their parent until
    // Historico places them again.
    grid_->removeWidget(nameLabel);
    grid_->removeWidget(name);
}

platform::ui::CaseEdit* EntryFields::Documento(platform::ui::CaseEdit*& member, const QString& column) {
    return Add(member, column, "Documento", platform::ui::LetterCase::Upper, 10);
}

// member is a reference to the form's own pointer, so the form holds the editor before it is
// placed and bound.
QLineEdit* EntryFields::Parcela(QLineEdit*& member, const QString& column) {
    member = new QLineEdit(group_);
    member->setMaxLength(7);
    Place(member, column, "Parcela");
    return member;
}

platform::ui::LookupCombo* EntryFields::Lookup(platform::ui::LookupCombo*& member, const QString& column,
                                               const QString& label, const QString& keyField, int rows) {
    member = new platform::ui::LookupCombo(group_);
    member->setProperty("KeyField", keyField);
    // With 0 rows the combo keeps its default list length.
    if (rows > 0) member->setMaxVisibleItems(rows);
    Place(member, column, label);
    return member;
}

QSpinBox* EntryFields::Cheque(QSpinBox*& member, const QString& column, const QString& label) {
    member = new QSpinBox(group_);
    member->setRange(0, 9999999);
    Place(member, column, label);
    return member;
}

// Needs the constructor that takes the name row, since the other leaves both pointers null. The
// edit already exists, so it skips Place and keeps the object name it had.
void EntryFields::Historico(const QString& column) {
    nameLabel_->setText(QString::fromUtf8("Histórico"));
    name_->setMaxLength(60);
    Put(nameLabel_, name_);
    if (form_) form_->Bind(name_, column.toUpper().toStdString());
}

void EntryFields::Span(QWidget* widget) { grid_->addWidget(widget, row_++, 0, 1, 2); }

void EntryFields::Place(QWidget* editor, const QString& column, const QString& label) {
    editor->setObjectName(column);
    Put(new QLabel(label, group_), editor);
    // The object name keeps the column as the caller wrote it; the binding takes it in capitals.
    if (form_) form_->Bind(editor, column.toUpper().toStdString());
}

void EntryFields::Put(QWidget* label, QWidget* editor) {
    grid_->addWidget(label, row_, column_);
    grid_->addWidget(editor, row_, column_ + 1);
    // Down keeps columns 0 and 1 and moves a row on; Across keeps the row and moves two columns,
    // so labels fall on 0, 2, 4 and editors on 1, 3, 5.
    if (direction_ == Direction::Down)
        ++row_;
    else
        column_ += 2;
}

}  // namespace app::entries
