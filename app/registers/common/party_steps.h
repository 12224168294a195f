#pragma once
// The steps the client, supplier, account group and account registers take alike, driven by a description of the register:
// opening the inclusion on an empty list, recording an inclusion or an alteration, the list of the
// alteration and deletion forms, and the deletion refused while the party is in use.
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QWidget;

namespace app::registers {

class TForm940;
class TForm942;
class TForm944;
class TListRegisterForm;

// What tells one register from another.
struct Cadastro {
    const char* chave = "";       // the key column
    const char* vazio = "";       // the statement of the empty list the inclusion appends to
    const char* desativado = "";  // the deactivation column, cleared by the inclusion
    const char* exclusao = "";    // the logical deletion's date column
    const char* flag = "";        // the change flag set after each write
    const char* semNome = "";     // the message when the name is blank
    const char* emUso = "";       // the message when the party to delete is in use
    QStringList uso{};            // the usage search, :P0 the party's key
};

// Inclusion: on activation the form focuses the name when its list is open, or opens the empty
// list and starts a new row.
void AtivaInclusao(TForm940& form, const Cadastro& c);
// Appends a new row and focuses the name.
void NovaInclusao(TForm940& form);
// Whether the name holds text; otherwise says so and focuses it.
bool NomeInformado(QLineEdit* frNome, const Cadastro& c, QWidget* owner);
// Marks the row active, posts and applies it, sets the change flag and starts a new row (novo, or
// NovaInclusao when empty); a failed write says so and keeps the row.
void GravaInclusao(TForm940& form, const Cadastro& c, const std::function<void()>& novo = {});
// "Confirma o cancelamento da inclusão ?": Yes drops the row and starts a new one (as above).
void CancelaInclusao(TForm940& form, const std::function<void()>& novo = {});

// Alteration: on activation of the list page, the list is read again when it shows rows,
// otherwise the filter is focused.
void AtivaAlteracao(TForm942& form);
// When the row holds no change, leaves the alteration page and returns true.
bool SemAlteracao(TForm942& form);
// Posts and applies the altered row, sets the change flag and returns to the list.
void GravaAlteracao(TForm942& form, const Cadastro& c);

// Opens a list form's statement with the register's key, or says the reading failed.
bool AbreLista(TListRegisterForm& form, const Cadastro& c, const QString& sql);

// Deletion: on activation the list is read again when it shows rows, otherwise the filter is
// focused.
void AtivaExclusao(TForm944& form);
// After the deletion button: refuses a party in use, otherwise deletes it logically.
void ExcluiSemUso(TForm944& form, const Cadastro& c);

}  // namespace app::registers
