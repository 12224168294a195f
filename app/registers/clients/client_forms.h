#pragma once
// The client register: inclusion (TForm100), list and alteration (TForm102), list and deletion
// (TForm104) of the rows of T04_CLIE. Clients are deleted logically (T04_Exclusao), duplicates of
// name, CPF or CNPJ are only warned about, and a client with live receivables cannot be deleted.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <map>
#include <optional>

#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/date_edit.h"

namespace app::registers {

// The edit controls of a client, built into a form's group box and bound to its columns.
struct ClientFields {
    // Builds the controls below the name row of group; the check box only for the alteration.
    void Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero, bool alteration);
    // The editor of a column (exact column names of T04_CLIE), or null.
    QWidget* Editor(const char* column) const;
    QLineEdit* Line(const char* column) const { return qobject_cast<QLineEdit*>(Editor(column)); }

    platform::ui::DateEdit* T04_DATANASC = nullptr;
    platform::ui::DateEdit* T04_DATACADASTRO = nullptr;
    QComboBox* T04_SEXO2 = nullptr;
    QComboBox* T04_ESTADO = nullptr;
    QLineEdit* T04_CPF = nullptr;
    QLineEdit* T04_CNPJ = nullptr;
    QCheckBox* T04_Desativado = nullptr;
    std::map<QString, QWidget*> editors;
};

// Inclusion.
class TForm100 : public TForm940 {
public:
    explicit TForm100(QWidget* parent = nullptr);
    ClientFields Campos;

    void FormActivate() override;
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
    void T04_CPFExit();
    void T04_CNPJExit();
};

// List and alteration.
class TForm102 : public TForm942 {
public:
    explicit TForm102(QWidget* parent = nullptr);
    ClientFields Campos;
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
    void T04_CPFExit();
    void T04_CNPJExit();
};

// List and deletion.
class TForm104 : public TForm944 {
public:
    explicit TForm104(QWidget* parent = nullptr);
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoExcluiClick() override;
};

}  // namespace app::registers
