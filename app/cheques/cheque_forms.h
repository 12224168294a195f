#pragma once
// Post-dated cheques: payables to a supplier paid by a cheque of a bank account on their due date,
// stored in T07_APAG with T07_ChequePre True while pending. The inclusion (a single cheque or a
// series with consecutive numbers) builds on the payables' inclusion; the alteration, deletion and
// clearing share one list of pending cheques. Clearing turns a cheque into an ordinary settled
// payable.
#include <QSpinBox>

#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/common/list_form.h"
#include "app/entries/lists/entry_list.h"
#include "app/registers/template/register_templates.h"

namespace app::cheques {

// "Inclusão de Cheque Pré-Datado".
class TForm240 : public app::entries::TEntryInclusionForm {
public:
    explicit TForm240(QWidget* parent = nullptr);

    platform::ui::LookupCombo* NumBanco = nullptr;
    QSpinBox* Cheque = nullptr;

    void FormActivate() override;

protected:
    QString SqlInsercao() const override;
    bool ValidaExtras() override;
    bool ConfirmaInclusao() override;
    void CompletaPrimeira(app::entries::FirstInstalment& first, platform::TClientDataSet& ds) override;
};

// The list of pending cheques with the edit page of the alteration and the clearing.
class TChequeEditForm : public app::entries::TEntryListForm<app::registers::TForm942> {
public:
    platform::ui::DateEdit* Quitacao = nullptr;  // clearing only
    platform::ui::CalcEdit* Valor = nullptr;
    platform::ui::DateEdit* Emissao = nullptr;
    platform::ui::DateEdit* Vencimento = nullptr;
    platform::ui::CaseEdit* Documento = nullptr;
    QLineEdit* Parcela = nullptr;
    platform::ui::LookupCombo* NumFornec = nullptr;
    platform::ui::LookupCombo* NumPlano = nullptr;
    platform::ui::LookupCombo* NumBanco = nullptr;
    QSpinBox* Cheque = nullptr;

    void FormActivate() override;
    void BotaoCancelaClick() override;

protected:
    TChequeEditForm(bool clearing, QWidget* parent);
    // What the page shows, to tell whether anything was changed since the cheque was taken up.
    QStringList PageValues() const;
    // The checks both pages share after their own (account, bank, cheque number, history).
    bool ValidaComuns();
    QStringList taken_;
    bool clearing_;
};

// "Alteração de Cheque Pré-Datado".
class TForm242 : public TChequeEditForm {
public:
    explicit TForm242(QWidget* parent = nullptr);
    void BotaoAlteraClick() override;
    void BotaoOKClick() override;
};

// "Quitação de Cheque Pré-Datado".
class TForm246 : public TChequeEditForm {
public:
    explicit TForm246(QWidget* parent = nullptr);
    void BotaoAlteraClick() override;
    void BotaoOKClick() override;
};

// "Exclusão de Cheque Pré-Datado".
class TForm244 : public app::entries::TEntryDeletionListForm {
public:
    explicit TForm244(QWidget* parent = nullptr);
};

}  // namespace app::cheques
