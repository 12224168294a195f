#pragma once
// The pieces of an entry page the entry and cheque forms share: a failed check (its message shown,
// its control focused) and the builder that lays an entry page out one field a row.
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "app/entries/common/entry_kind.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::registers {
class TRegisterForm;
}

namespace app::entries {

// Shows text as an error over owner and sends the focus to control; always false, so that a check
// reads `return Falha(...)`.
bool Falha(QWidget* owner, const QString& text, QWidget* control);
bool Falha(QWidget* owner, const char* text, QWidget* control);

// An amount field read for a check or a write: its amount in cents, 0 when it is empty. When it
// holds no amount within its range there is none: its refusal, naming it, is shown over owner and
// the focus goes to it.
std::optional<int64_t> LeValor(QWidget* owner, platform::ui::CalcEdit* field);

// A total formed from amounts in cents (typed, stored or both), checked before anything is stored:
// the total, or, when it passes the ceiling, nothing, with the refusal shown over owner naming
// `changed` (the field the user can change to bring it back) and the focus put there.
std::optional<int64_t> ConfereTotal(QWidget* owner, std::initializer_list<int64_t> parts,
                                    platform::ui::CalcEdit* changed);

// The entry dates whose year is checked.
enum class EntryDate { Emissao, Vencimento, Quitacao };
// The check that no entry date lies before 2001 (an invalid date neither): true when date passes;
// otherwise false, with that date's message shown and control focused.
bool ConfereAno(QWidget* owner, const QDate& date, EntryDate which, QWidget* control);

// The checks that follow an entry's dates, in their order: the party, the account and the history
// are given. True when all pass; otherwise false, with the first failure shown and its control
// focused.
bool ConfereClassificacao(QWidget* owner, const EntryKind& kind, platform::ui::LookupCombo* parte,
                          platform::ui::LookupCombo* plano, QLineEdit* historico);

// Lays an entry page out, one call a field: the call creates the editor into the form's member,
// gives it its object name (the field's column, as users' scripts and the tests find it), puts it
// with its label on the next row of the group's grid and binds it to the column in capitals. The
// rows go down the grid, or across one row (label, field, label, field ...) for a strip of fields.
// Without a form the fields are named and placed but bound to nothing.
class EntryFields {
public:
    enum class Direction { Down, Across };

    EntryFields(app::registers::TRegisterForm* form, QGroupBox* group, Direction direction = Direction::Down);
    // The same, taking the template's name row (label and edit) out of the grid; Historico puts
    // it back, below the entry's own fields.
    EntryFields(app::registers::TRegisterForm* form, QGroupBox* group, QLabel* nameLabel, QLineEdit* name);

    platform::ui::CalcEdit* Calc(platform::ui::CalcEdit*& member, const QString& column, const QString& label) {
        return Add(member, column, label);
    }
    platform::ui::DateEdit* Date(platform::ui::DateEdit*& member, const QString& column, const QString& label) {
        return Add(member, column, label);
    }
    // "Documento": 10 characters in capitals.
    platform::ui::CaseEdit* Documento(platform::ui::CaseEdit*& member, const QString& column);
    // "Parcela": 7 characters ("001/012").
    QLineEdit* Parcela(QLineEdit*& member, const QString& column);
    // A lookup combo answering keyField; rows > 0 sets how many items its list shows.
    platform::ui::LookupCombo* Lookup(platform::ui::LookupCombo*& member, const QString& column, const QString& label,
                                      const QString& keyField, int rows = 0);
    // A cheque number, 0 to 9999999.
    QSpinBox* Cheque(QSpinBox*& member, const QString& column, const QString& label = "No. Cheque");
    // The name row taken out at construction, back as "Histórico" (60 characters) bound to column.
    void Historico(const QString& column);
    // A caption across both columns of the next row (down only).
    void Span(QWidget* widget);

    // The next field goes on this row.
    void SetRow(int row) { row_ = row; }

private:
    template <class Editor, class... Args>
    Editor* Add(Editor*& member, const QString& column, const QString& label, Args&&... args) {
        member = new Editor(std::forward<Args>(args)..., group_);
        Place(member, column, label);
        return member;
    }
    void Place(QWidget* editor, const QString& column, const QString& label);
    void Put(QWidget* label, QWidget* editor);

    app::registers::TRegisterForm* form_;
    QGroupBox* group_;
    QGridLayout* grid_;
    Direction direction_;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* name_ = nullptr;
    int row_ = 0, column_ = 0;
};

}  // namespace app::entries
