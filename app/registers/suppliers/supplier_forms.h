#pragma once
// The supplier register: inclusion (TForm110), list and alteration (TForm112), list and deletion
// (TForm114) of the rows of T05_FORN, the parties of the payables. Suppliers are deleted
// logically (T05_Exclusao), duplicates of name, state registration or CNPJ are only warned about,
// and a supplier with live payables cannot be deleted.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <map>

#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/date_edit.h"

namespace app::registers {

// The edit controls of a supplier, built into a form's group box and bound to its columns.
struct SupplierFields {
    // Builds the controls below the name row of group; the check box only for the alteration.
    void Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero, bool alteration);
    // The editor of a column (exact column names of T05_FORN), or null.
    QWidget* Editor(const char* column) const;
    QLineEdit* Line(const char* column) const { return qobject_cast<QLineEdit*>(Editor(column)); }

    platform::ui::DateEdit* T05_DATACADASTRO = nullptr;
    QComboBox* T05_ESTADO = nullptr;
    QLineEdit* T05_CNPJ = nullptr;
    QLineEdit* T05_INSCRICAO = nullptr;
    QCheckBox* T05_Desativado = nullptr;
    std::map<QString, QWidget*> editors;
};

// Inclusion.
class TForm110 : public TForm940 {
public:
    explicit TForm110(QWidget* parent = nullptr);
    SupplierFields Campos;

    void FormActivate() override;
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
    void T05_CNPJExit();
};

// List and alteration.
class TForm112 : public TForm942 {
public:
    explicit TForm112(QWidget* parent = nullptr);
    SupplierFields Campos;
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
    void T05_CNPJExit();
};

// List and deletion.
class TForm114 : public TForm944 {
public:
    explicit TForm114(QWidget* parent = nullptr);
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoExcluiClick() override;
};

}  // namespace app::registers
