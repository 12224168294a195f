// The boxes a form shows but does not let the user change, over every tab form of the program:
// which they are, that they stay disabled through loads, row moves and refreshes, and that what a
// user's mouse or keys try on them (a paste from the context menu or with Ctrl+V, a calendar date,
// a lookup choice, typed keys) changes no stored column when the form then saves.
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <map>

#include "app/registers/template/register_templates.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/main/forms.h"
#include "platform/ui/editors/date_edit.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::entries::test {
namespace {

using platform::ui::CalcEdit;
using platform::ui::DateEdit;
using platform::ui::LookupCombo;

// Right-clicks a box and picks its context menu's action, as a user does: true when a menu came up.
bool ContextAction(QWidget* box, const QString& name, const QString& text) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        shown = true;
        for (QAction* action : menu->actions())
            if (action->objectName() == name || action->text().remove('&').startsWith(text)) {
                action->trigger();
                break;
            }
        menu->close();
    });
    const QPoint centre = box->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, box->mapToGlobal(centre));
    QApplication::sendEvent(box, &event);
    QApplication::processEvents();
    return shown;
}

// Everything a user may try on a box: select all and paste from the context menu, Ctrl+A and
// Ctrl+V, typed keys, the calendar's button and a date chosen on it, an arrow key on a lookup.
void TryToChange(QWidget* box, const QString& pasted) {
    QApplication::clipboard()->setText(pasted);
    QLineEdit* edit = qobject_cast<QLineEdit*>(box);
    if (auto* date = qobject_cast<DateEdit*>(box)) {
        edit = date->Edit();
        QTest::mouseClick(date->Button(), Qt::LeftButton);
        if (auto* calendar = qobject_cast<QCalendarWidget*>(QApplication::activePopupWidget())) {
            emit calendar->activated(QDate(2022, 12, 5));
            calendar->close();
        }
    }
    if (auto* combo = qobject_cast<LookupCombo*>(box)) {
        QTest::keyClick(combo, Qt::Key_Down);
        QTest::keyClick(combo, Qt::Key_End);
    }
    if (!edit) return;
    ContextAction(edit, "select-all", "Select All");
    ContextAction(edit, "edit-paste", "Paste");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (edit != box) {  // a date's box: typed over as well
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString(pasted).remove('/'));
    }
}

class DisplayOnly : public EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        dm->vEmiteRecibo = false;
        Exec("Insert Into T10_PLAN (T10_Plano, T10_Tipo, T10_NumGrupo, T10_Desativado) Values ('VENDAS', 1, 1, False)");
        Exec("Insert Into T10_PLAN (T10_Plano, T10_Tipo, T10_NumGrupo, T10_Desativado) Values ('ALUGUEL', 0, 1, False)");
        Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('OUTRO CLIENTE', False)");
        Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('OUTRO FORNECEDOR', False)");
        Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO', False)");
        for (const char* row : {"'R1', 500, 500", "'R2', 300, 300"})
            Exec(QString("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Valor, T06_Total, T06_Parcela, "
                         "T06_Emissao, T06_Vencimento, T06_Juros, T06_Historico, T06_NumPlano) Values (1, %1, "
                         "'001/001', '2023-01-02', '2023-01-05', 0, 'VENDA', 1)")
                     .arg(row));
        for (const char* row : {"'P1', 500, 500", "'P2', 300, 300"})
            Exec(QString("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Valor, T07_Total, T07_Parcela, "
                         "T07_Emissao, T07_Vencimento, T07_Juros, T07_Historico, T07_NumPlano) Values (1, %1, "
                         "'001/001', '2023-01-02', '2023-01-05', 0, 'COMPRA', 2)")
                     .arg(row));
        for (const char* row : {"'C1', 1000, 1001", "'C2', 2000, 1002"})
            Exec(QString("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Valor, T07_Cheque, T07_Parcela, "
                         "T07_Emissao, T07_Vencimento, T07_Juros, T07_Total, T07_Historico, T07_NumPlano, "
                         "T07_NumBanco, T07_ChequePre) Values (1, %1, '001/001', '2023-01-02', '2023-01-05', 0, "
                         "0, 'CHEQUE', 2, 1, True)")
                     .arg(row));
        for (const char* row : {"'S1', 700", "'S2', 800"}) {
            Exec(QString("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Valor, T06_Parcela, T06_Emissao, "
                         "T06_Vencimento, T06_Juros, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco, "
                         "T06_Historico, T06_NumPlano) Values (1, %1, '001/001', '2023-01-02', '2023-01-05', 0, "
                         "100, 100, '2023-01-06', 1, 'VENDA', 1)")
                     .arg(row));
            Exec(QString("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Valor, T07_Parcela, T07_Emissao, "
                         "T07_Vencimento, T07_Juros, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, "
                         "T07_Historico, T07_NumPlano) Values (1, %1, '001/001', '2023-01-02', '2023-01-05', 0, "
                         "100, 100, '2023-01-06', 1, 'COMPRA', 2)")
                     .arg(row));
        }
        app::shell::InstallForms();
    }
    static QWidget* Create(const QString& formClass) {
        const app::shell::FormFactory* factory = app::shell::FindFormClass(formClass);
        return factory && factory->tab ? factory->tab() : nullptr;
    }
};

// The shown, enabled-to-nobody boxes bound to a column: those the form disabled itself before
// anything was loaded.
QStringList DisplayOnlyBoxes(QWidget& form) {
    QStringList names;
    for (QObject* child : form.findChildren<QObject*>()) {
        auto* binding = dynamic_cast<platform::ui::FieldBinding*>(child);
        if (!binding || !binding->Editor()) continue;
        QWidget* box = binding->Editor();
        if (!box->isHidden() && box->testAttribute(Qt::WA_ForceDisabled)) names << box->objectName();
    }
    names.sort();
    return names;
}

TEST_F(DisplayOnly, EveryFormKeepsItsDisplayOnlyBoxesAndAPasteStoresNothing) {
    // Which boxes each tab form of the program shows only; every other tab form has none.
    const std::map<QString, QStringList> expected = {
        {"TForm206", {"T06_EMISSAO", "T06_NUMCLIENTE", "T06_TOTAL", "T06_VALOR", "T06_VENCIMENTO"}},
        {"TForm226", {"T07_EMISSAO", "T07_NUMFORNEC", "T07_TOTAL", "T07_VALOR", "T07_VENCIMENTO"}},
        {"TForm246", {"T07_EMISSAO", "T07_NUMFORNEC", "T07_VALOR", "T07_VENCIMENTO"}},
        {"TForm152", {"frNumero"}},  // the bank account's number
        {"TForm203", {"T06_VALORPAGO"}},
        {"TForm223", {"T07_VALORPAGO"}},
        {"TForm208", {"T06_TOTAL"}},
        {"TForm228", {"T07_TOTAL"}},
    };
    std::map<QString, QStringList> found;
    for (const app::shell::ActionEntry& action : app::shell::ActionEntries()) {
        if (action.kind != app::shell::OpenKind::Tab) continue;
        QWidget* form = Create(action.formClass);
        if (!form) continue;
        const QStringList boxes = DisplayOnlyBoxes(*form);
        if (!boxes.isEmpty()) found[action.formClass] = boxes;
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(found, expected);

    // The forms that load rows into them: each is walked over a row, another row and back, and
    // a refresh; then every box is tried and the page saved with a change the form allows.
    struct Walk {
        const char* formClass;
        const char* table;
        std::function<void(app::registers::TForm942&)> change;  // a change the form lets be saved
    };
    auto bank = [](app::registers::TForm942& form) {
        auto* combo = form.findChild<LookupCombo*>("T06_NUMBANCO");
        Choose(combo ? combo : form.findChild<LookupCombo*>("T07_NUMBANCO"), 2);
    };
    auto history = [](app::registers::TForm942& form) { Type(form.frNome, "HISTORICO ALTERADO"); };
    const Walk walks[] = {
        {"TForm206", "T06_AREC", bank},
        {"TForm226", "T07_APAG", bank},
        {"TForm246", "T07_APAG", [](app::registers::TForm942&) {}},
        {"TForm203", "T06_AREC", history},
        {"TForm223", "T07_APAG", history},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.formClass);
        const QStringList boxes = expected.at(walk.formClass);
        auto* form = dynamic_cast<app::registers::TForm942*>(Create(walk.formClass));
        ASSERT_NE(form, nullptr);
        form->resize(1024, 700);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        std::vector<QWidget*> widgets;
        for (const QString& name : boxes) widgets.push_back(form->findChild<QWidget*>(name));
        auto allDisabled = [&](const char* when) {
            for (QWidget* w : widgets) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " " << when;
        };
        form->FormActivate();
        form->BotaoFiltrarClick();
        ASSERT_GE(form->ClientDS1->RecordCount(), 2);
        form->ClientDS1->First();
        const int key = form->frNumero->value();
        form->BotaoAlteraClick();
        allDisabled("on the first row");
        form->BotaoCancelaClick();
        form->ClientDS1->Next();
        form->BotaoAlteraClick();
        allDisabled("on the second row");
        form->BotaoCancelaClick();
        form->ClientDS1->First();
        form->BotaoAlteraClick();
        allDisabled("back on the first row");
        form->BotaoCancelaClick();
        form->ClientDS1->Refresh();
        form->BotaoFiltrarClick();
        form->ClientDS1->First();
        ASSERT_EQ(form->frNumero->value(), key);
        form->BotaoAlteraClick();
        allDisabled("after a refresh");

        const QString prefix = QString(walk.table).left(4);
        const QString where = QString(" From %1 Where %2NumTitulo = %3").arg(walk.table, prefix).arg(key);
        const QStringList before = Rows("Select " + boxes.join(", ") + where);
        const QStringList count = Rows(QString("Select Count(*) From ") + walk.table);
        for (QWidget* w : widgets) TryToChange(w, qobject_cast<CalcEdit*>(w) ? "4.500,00" : "05/12/2022");
        allDisabled("after the tries");
        walk.change(*form);
        messages.shown.clear();
        for (int i = 0; i < 3; ++i) messages.Answer(platform::ui::kResultYes);
        form->BotaoOKClick();
        EXPECT_TRUE(Texts().join("\n").contains("sucesso")) << Texts().join("\n").toStdString();
        EXPECT_EQ(Rows("Select " + boxes.join(", ") + where), before);
        EXPECT_EQ(Rows(QString("Select Count(*) From ") + walk.table), count);  // no remainder row
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace app::entries::test
