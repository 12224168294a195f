#pragma once
// The steps every register (clients, suppliers, account groups, chart of accounts) takes alike:
// the application of a form's changes, the partial-search box of the lists, the grid shown or the
// empty-list notice, the "nothing changed" test of the alteration, the usage guard's query, and the
// logical deletion with its change flag.
#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QComboBox>
#include <QGroupBox>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/editors/case_edit.h"

namespace korvel {
class TKORVELQuery;
}
namespace platform {
class TClientDataSet;
}

namespace app::registers {

class TListRegisterForm;
class TForm944;
class TRegisterForm;

// Adds labelled editors, one row each, to a register's group box, binds each to its column and
// keeps it by column name.
struct FieldRows {
    TRegisterForm& form;
    QGroupBox* group;
    std::map<QString, QWidget*>& editors;
    int row = 1;  // below the name row

    QWidget* Add(const char* column, const QString& label, QWidget* editor);
    QLineEdit* Line(const char* column, const QString& label, int length,
                    std::optional<platform::ui::LetterCase> letterCase = std::nullopt);
    // The "UF" combo: the 27 units, "FN" and an empty item, free upper-case text of 2 characters.
    QComboBox* Estado(const char* column);
    // The deactivation check box of the alteration forms.
    QCheckBox* Desativado(const char* column, const QString& caption);
};

// Lays a group box's rows of label and field (one grid row each) out again in two columns of label
// and field: the first half of the rows on the left, the rest on the right, so that a long form
// fits the screen. Each line edit is as wide as its length in the font in use (up to 60
// characters), left-aligned in its column. The keyboard visits the fields in that order.
void DuasColunas(QGroupBox* group);

// Applies the posted changes with no error allowed; an exception counts as a failure.
bool Grava(platform::TClientDataSet& ds);

// Adds "localizar em qualquer parte do texto" to a list form's filter panel.
QCheckBox* BuscaParcial(TListRegisterForm& form);

// Shows the grid (with navigation and action, when given) for a list with rows, or hides them and
// shows the empty-list notice; the focus goes to the grid or the filter edit.
void MostraGrade(TListRegisterForm& form, QWidget* navigation, QWidget* action);

// Whether the row being altered holds a change (the editors' values taken into it first).
bool Alterado(platform::TClientDataSet& ds);

// Whether a query of the given lines, its parameters set by setParams, returns any row.
bool TemLinhas(korvel::TKORVELQuery& q, const QStringList& lines,
               const std::function<void(korvel::TKORVELQuery&)>& setParams);

// "Confirma a exclusão ?", then the logical deletion of the current row: dateField gets today, the
// change is applied and the change flag (when named) set; a failure cancels the change and says
// so. The list is read again when it held only this row, otherwise refreshed, and the grid returns
// to the row.
void ExcluiLogicamente(TForm944& form, const std::string& dateField, const QString& flag);

// The duplicate questions of clients and suppliers: lines hold the search up to its name
// comparison; the second and third documents (CPF or state registration, and CNPJ) join the search
// when typed. Asks, in the order name, second, third, once about each typed value that a row found
// holds; false when the user answers No.
struct Duplicado {
    QString column;    // exact column name
    QString typed;     // the value as typed
    QString question;  // asked when the stored value equals the typed one
    QString line;      // the search line, with %1 for the parameter's number (empty: the name)
};
bool ConfirmaDuplicados(korvel::TKORVELQuery& q, QStringList lines, int firstText, const Duplicado (&values)[3],
                        QWidget* owner, const std::function<void(korvel::TKORVELQuery&)>& setKey);

// The CPF or CNPJ check when the focus leaves its edit: an invalid number asks whether to go on,
// and No sends the focus back to the edit.
void ConfereDocumento(QLineEdit* edit, bool cpf, const QString& lineBreak, QWidget* owner);

}  // namespace app::registers
