// The entry pages as users and their scripts see them: each field's caption, object name and row,
// in order, for every shape of page (inclusion, settlement, alteration, born settled, cheques,
// the multiple settlement's strip).
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <functional>
#include <memory>

#include "app/cheques/cheque_forms.h"
#include "app/entries/alteration/alteration_form.h"
#include "app/entries/born_settled/born_settled_form.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/multiple/multiple_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::entries::test {
namespace {

using EntryPages = EntriesTest;

// The group's grid read row by row, left to right: "caption=name" for each caption and field,
// "=name" for a widget across both columns.
QStringList Page(QGroupBox* group) {
    // The cast is unchecked, so the group passed in must already be laid out by a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(group->layout());
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r) {
        // Columns are taken in pairs, the caption at c and its field at c + 1. With four columns c
        // is 0 and then 2; with a single column the "c == 0" test still lets the first pair be
        // read.
        for (int c = 0; c + 1 < grid->columnCount() || c == 0; c += 2) {
            QLayoutItem* left = grid->itemAtPosition(r, c);
            QLayoutItem* right = grid->itemAtPosition(r, c + 1);
            // An empty left cell skips the pair, so gaps in the grid add nothing to the list. A
            // field with nothing in its caption column would be left out too.
            if (!left || !left->widget()) continue;
            // itemAtPosition gives the same item for each cell a widget spans, so equal widgets on
            // both sides mean one widget lying across the pair.
            if (right && right->widget() == left->widget()) {
                cells << "=" + left->widget()->objectName();
                continue;
            }
            // A left widget that is no QLabel is written with a leading "?" and its object name,
            // so it can't pass for a caption. A caption with no field beside it ends at the "=".
            auto* caption = qobject_cast<QLabel*>(left->widget());
            cells << (caption ? caption->text() : "?" + left->widget()->objectName()) + "=" +
                         (right && right->widget() ? right->widget()->objectName() : QString());
        }
    }
    return cells;
}

// The lists are compared in order, so a row that moves fails just as a renamed field or a changed
// caption does. Visibility isn't looked at: a hidden widget still in the grid is listed.
TEST_F(EntryPages, EachFieldKeepsItsCaptionNameAndPlace) {
    using Make = std::function<std::pair<QWidget*, QGroupBox*>()>;
    // Turning each form type into QWidget* gives all the lambdas one return type, so they fit the
    // same Make.
    auto form = [](auto* f, QGroupBox* group) { return std::pair<QWidget*, QGroupBox*>{f, group}; };
    const struct {
        const char* page;
        // A function rather than a ready form: each page is built only when its turn comes in the
        // loop, and its failures carry its name.
        Make make;
        QStringList cells;
    } cases[] = {
        {"receivable inclusion",
         [&] {
             auto* f = new TEntryInclusionForm(EntryKind::Receivable());
             return form(f, f->GroupBox1);
         },
         {"Valor=T06_VALOR", "Data da Emissão=T06_EMISSAO", "Vencimento=T06_VENCIMENTO", "Documento=T06_DOCUMENTO",
          "Parcela=T06_PARCELA", "Nome do Cliente=T06_NUMCLIENTE", "Plano de Contas=T06_NUMPLANO",
          "Histórico=frNome", "=CheckBox1"}},
        {"payable settlement",
         [&] {
             auto* f = new TEntrySettlementForm(EntryKind::Payable());
             return form(f, f->GroupBox1);
         },
         {"Quitação=T07_Quitacao", "Data da Emissão=T07_EMISSAO", "Vencimento=T07_VENCIMENTO",
          "Nome do Fornecedor=T07_NUMFORNEC", "Plano de Contas=T07_NUMPLANO", "Conta Bancária / Caixa=T07_NUMBANCO",
          "Valor=T07_VALOR", "Desconto/Acréscimo=T07_JUROS", "Total=T07_TOTAL", "Valor Recebido=T07_VALORPAGO",
          "Documento=T07_Documento", "Parcela=T07_Parcela", "Histórico=frNome", "No. Cheque=T07_Cheque"}},
        {"open payable alteration",
         [&] {
             auto* f = new TEntryAlterationForm(EntryKind::Payable(), ListRows::Open);
             return form(f, f->GroupBox1);
         },
         {"Valor=T07_VALOR", "Data da Emissão=T07_EMISSAO", "Vencimento=T07_VENCIMENTO", "Documento=T07_Documento",
          "Parcela=T07_Parcela", "Nome do Fornecedor=T07_NUMFORNEC", "Plano de Contas=T07_NUMPLANO",
          "Histórico=frNome"}},
        {"settled receivable alteration",
         [&] {
             // The same class as the case above; the ListRows argument decides which rows the
             // group holds, here with the settlement date and the amount received.
             auto* f = new TEntryAlterationForm(EntryKind::Receivable(), ListRows::Settled);
             return form(f, f->GroupBox1);
         },
         {"Vencimento=T06_VENCIMENTO", "Quitação=T06_QUITACAO", "Valor Recebido=T06_VALORPAGO",
          "Documento=T06_Documento", "Parcela=T06_Parcela", "Nome do Cliente=T06_NUMCLIENTE",
          "Plano de Contas=T06_NUMPLANO", "Histórico=frNome", "=Label2"}},
        {"payable born settled, its settlement group",
         [&] {
             auto* f = new TEntryBornSettledForm(EntryKind::Payable());
             return form(f, f->GroupBox3);
         },
         {"Desconto/Acréscimo=T07_JUROS", "Total=T07_TOTAL", "Conta Bancária / Caixa=T07_NUMBANCO",
          "Data da Quitação=T07_QUITACAO", "No. Cheque=T07_Cheque"}},
        {"cheque inclusion",
         [&] {
             auto* f = new app::cheques::TForm240;
             return form(f, f->GroupBox1);
         },
         {"Valor=T07_VALOR", "Data da Emissão=T07_EMISSAO", "Vencimento=T07_VENCIMENTO", "Documento=T07_DOCUMENTO",
          "Parcela=T07_PARCELA", "Nome do Fornecedor=T07_NUMFORNEC", "Plano de Contas=T07_NUMPLANO",
          "Histórico=frNome", "=CheckBox1", "Conta Bancária / Caixa=T07_NUMBANCO", "No. Cheque=T07_Cheque"}},
        {"cheque clearing",
         [&] {
             auto* f = new app::cheques::TForm246;
             return form(f, f->GroupBox1);
         },
         {"Quitação=T07_Quitacao", "Valor=T07_VALOR", "Data da Emissão=T07_EMISSAO", "Vencimento=T07_VENCIMENTO",
          "Documento=T07_DOCUMENTO", "Parcela=T07_PARCELA", "Nome do Fornecedor=T07_NUMFORNEC",
          "Plano de Contas=T07_NUMPLANO", "Conta Bancária / Caixa=T07_NUMBANCO", "No. Cheque=T07_Cheque",
          "Histórico=frNome"}},
        {"payable multiple settlement, its strip",
         [&] {
             auto* f = new TEntryMultipleForm(EntryKind::Payable());
             // The strip is reached through one of its fields, which needs frQuitacao to be a
             // direct child of the group box.
             return form(f, static_cast<QGroupBox*>(f->frQuitacao->parentWidget()));
         },
         {"Quitação=frQuitacao", "Conta Bancária/Caixa=frNumBanco", "Cheque=Cheque"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const auto [made, group] = c.make();
        // The form is owned before anything is checked and goes at the end of each pass. The group
        // belongs to that form's page, so it must not be used after the pass.
        std::unique_ptr<QWidget> owner(made);
        // EXPECT rather than ASSERT, so one wrong page doesn't keep the later ones from being
        // checked.
        EXPECT_EQ(Page(group), c.cells);
    }
}

}  // namespace
}  // namespace app::entries::test
