// The program at the keyboard: the main window shown and active, forms opened by their actions,
// every key sent to the focused widget, and the real message boxes answered by a key (Enter for
// OK or "Sim", Esc for "Não") once they are the active window.
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>

#include "app/access/access_tree.h"
#include "app/access/login_form.h"
#include "app/access/user_forms.h"
#include "app/cheques/cheque_forms.h"
#include "app/entries/common/money.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/multiple/multiple_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/registers/clients/client_forms.h"
#include "app/registers/suppliers/supplier_forms.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "app/shell/style/style_window.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/seams/seams.h"
#include "tests/app/shell/app_fixture.h"

namespace app::shell::test {
namespace {

using Answer = std::function<void(QDialog&)>;

// Presses a key on the dialog's focused widget.
Answer Press(Qt::Key key) {
    return [key](QDialog& d) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == &d ? target : &d, key);
    };
}

class KeyboardTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::ui::MessageService::SetPresenter(nullptr);  // the real boxes
        platform::ui::SetModalRunner([this](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            shown << (box ? box->text() : d.windowTitle());
            Answer answer = Press(Qt::Key_Return);
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            QTimer::singleShot(0, &d, [&d, answer] {
                if (QTest::qWaitForWindowActive(&d)) answer(d);
                if (d.isVisible()) d.reject();  // never left waiting
            });
            QWidget* before = QApplication::activeWindow();
            const int result = d.exec();
            // As a window manager does, the window under the dialog becomes active again, once the
            // dialog is gone.
            if (before)
                QTimer::singleShot(0, before, [before] {
                    before->activateWindow();
                    QApplication::setActiveWindow(before);
                });
            return result;
        });
        dm = std::make_unique<TDM>();
        w = std::make_unique<TForm000>(*dm, locks.path());
        platform::ui::MessageService::SetMainWindow(w.get());
        answers.push_back([](QDialog& d) { d.reject(); });  // the about window
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(50);
        ASSERT_EQ(shown, QStringList{QString::fromUtf8("Apresentação")});
        shown.clear();
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override {
        if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::ui::MessageService::SetMainWindow(nullptr);
        w.reset();
        dm.reset();
        AppTest::TearDown();
    }

    QWidget* Open(const char* action) {
        w->ExecuteAction(action);
        QApplication::processEvents();
        return w->AdvOfficeMDITabSet1->currentWidget();
    }
    static QWidget* Focused() { return platform::ui::FocusStop(QApplication::focusWidget()); }
    static void Keys(const QString& text) {
        QTest::qWait(10);  // a window activated by now is active
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    static void Key(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
    }
    // Enter until the control named name has the focus; false when a button or a full turn came
    // first.
    static bool GoTo(const QString& name) {
        for (int i = 0; i < 80 && Focused(); ++i) {
            if (Focused()->objectName() == name) return true;
            if (qobject_cast<QPushButton*>(Focused())) return false;
            Key(Qt::Key_Return);
        }
        return false;
    }
    // A receivable of the first client (100,00 unless told), opened on the settlement page of
    // "Quitação de Contas a Receber".
    app::entries::TEntrySettlementForm* OpenSettlementOfOneReceivable(const QString& value = "100") {
        Exec("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Parcela, T06_Emissao, T06_Vencimento, "
             "T06_Valor, T06_Total, T06_Historico, T06_NumPlano) Values (1, 'D1', '001/001', '2023-01-02', "
             "'2023-01-05', " + value + ", " + value + ", 'VENDA', 1)");
        auto* form = dynamic_cast<app::entries::TEntrySettlementForm*>(Open("MOV_ContasReceber_Qui"));
        EXPECT_NE(form, nullptr);
        if (!form) return nullptr;
        form->BotaoFiltrarClick();
        EXPECT_TRUE(form->GradeVisivel());
        form->DBGrid1->setFocus();
        Key(Qt::Key_Return);  // the settlement page of the row
        return form;
    }
    std::vector<QString> Rows(const QString& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(ToTable(sql));
        q.Open();
        std::vector<QString> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            for (int i = 0; i < q.Fields().Count(); ++i) values << FromTable(q.Fields()[i]->AsString());
            rows.push_back(values.join('|'));
        }
        q.Close();
        return rows;
    }

    std::unique_ptr<TDM> dm;
    std::unique_ptr<TForm000> w;
    std::deque<Answer> answers;
    QStringList shown;
};

// ---- The focus chain of every form ------------------------------------------------------------

// The controls of root that the keyboard must visit: shown and enabled editors, lists, check and
// radio boxes and push buttons that take Tab focus; the inner edit of a date, combo or spin box
// counts as that control. A control marked for Tab alone counts only withTab.
QList<QWidget*> Controls(QWidget* root, bool withTab = false) {
    QList<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (platform::ui::TabOnly(w) && !withTab) continue;
        QWidget* parent = w->parentWidget();
        const bool inner = qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent) ||
                           dynamic_cast<platform::ui::DateEdit*>(parent);
        if (inner) continue;
        // A choice of radio buttons is one control: its checked button.
        if (auto* radio = qobject_cast<QRadioButton*>(w); radio && !radio->isChecked()) continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            dynamic_cast<platform::ui::DateEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
            qobject_cast<QAbstractButton*>(w))
            controls << w;
    }
    return controls;
}

// Where w stands in root. The filter bar over a list ("Panel6") is one line, whatever heights its
// controls stand at (a choice in a titled box, a field over a check box).
QRect Place(QWidget* w, QWidget* root) {
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (p->objectName() == "Panel6")
            return QRect(QPoint(r.left(), p->mapTo(root, QPoint(0, 0)).y()), QSize(r.width(), p->height()));
    return r;
}

// The sheet laid out in two columns of labels and fields that holds w, or null.
QWidget* TwoColumnSheet(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* grid = qobject_cast<QGridLayout*>(p->layout()); grid && qobject_cast<QGroupBox*>(p) && grid->columnCount() >= 4)
            return p;
    return nullptr;
}

// Whether b may come right after a on the screen: further down, or on the same line (their
// heights overlap) and further right or right under it; on a two-column sheet also at the top of
// the next column.
bool Follows(QWidget* a, QWidget* b, QWidget* root) {
    const QRect ra = Place(a, root), rb = Place(b, root);
    if (TwoColumnSheet(a) && TwoColumnSheet(a) == TwoColumnSheet(b) && rb.left() > ra.right()) return true;
    const bool sameLine = ra.top() < rb.bottom() && rb.top() < ra.bottom();
    // On one line, a control under another at the same left (a check box under its field) comes
    // after it.
    if (sameLine && rb.left() == ra.left()) return b->mapTo(root, QPoint(0, 0)).y() > a->mapTo(root, QPoint(0, 0)).y();
    return sameLine ? rb.left() > ra.left() : rb.top() > ra.top();
}

// The control that comes first on the screen.
QWidget* FirstOf(const QList<QWidget*>& controls, QWidget* root) {
    QWidget* first = controls.front();
    for (QWidget* c : controls)
        if (c != first && Follows(c, first, root)) first = c;
    return first;
}

// Walks root's controls from its first (top left) one with Enter (Down on a push button, which
// Enter would press) until the focus comes back, and checks that every control was visited once,
// the fields in screen order and the buttons of the bottom panel (when given) after them.
// With withTab, Tab alone walks: it follows the same order.
void WalkChain(QWidget* root, QWidget* buttonPanel, bool withTab = false) {
    SCOPED_TRACE(root->windowTitle().toStdString() + (withTab ? " (Tab)" : ""));
    const QList<QWidget*> controls = Controls(root, withTab);
    ASSERT_FALSE(controls.isEmpty());
    QList<QWidget*> fields, buttons;
    for (QWidget* c : controls) (buttonPanel && buttonPanel->isAncestorOf(c) ? buttons : fields) << c;
    QWidget* first = FirstOf(fields.isEmpty() ? buttons : fields, root);
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QList<QWidget*> visited;
    bool wrapped = false;  // the keys came back to the first control without leaving the form
    for (int i = 0; i < 200; ++i) {
        QWidget* now = platform::ui::FocusStop(QApplication::focusWidget());
        if (!now || !root->isAncestorOf(now)) break;  // reported below with what was visited
        if (!visited.isEmpty() && now == visited.front()) {
            wrapped = true;
            break;
        }
        ASSERT_FALSE(visited.contains(now)) << now->objectName().toStdString() << " visited twice";
        visited << now;
        // Enter would press a button and is a list's own key: Down and Tab move on from them.
        const Qt::Key key = withTab                                 ? Qt::Key_Tab
                            : qobject_cast<QPushButton*>(now)        ? Qt::Key_Down
                            : qobject_cast<QAbstractItemView*>(now) ? Qt::Key_Tab
                                                                    : Qt::Key_Return;
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
    }
    QStringList names;
    for (QWidget* v : visited) {
        const QRect r = Place(v, root);
        names << QString("%1(%2 %3,%4)").arg(v->objectName(), v->metaObject()->className()).arg(r.x()).arg(r.y());
    }
    names << "| expected:";
    for (QWidget* v : controls) {
        const QRect r = Place(v, root);
        names << QString("%1(%2 %3,%4)").arg(v->objectName(), v->metaObject()->className()).arg(r.x()).arg(r.y());
    }
    SCOPED_TRACE(names.join(" ").toStdString());
    EXPECT_TRUE(wrapped);
    // A button that opens a dialog from within the fields ("...") is clicked, never an Enter stop.
    for (QWidget* v : visited) {
        if (auto* button = qobject_cast<QAbstractButton*>(v)) {
            EXPECT_NE(button->text(), "...") << v->objectName().toStdString();
        }
    }
    ASSERT_EQ(visited.size(), controls.size());
    for (QWidget* c : controls) EXPECT_TRUE(visited.contains(c)) << c->objectName().toStdString();
    for (int i = 1; i < visited.size(); ++i) {
        const bool boundary = i == fields.size();  // from the last field to the first button
        if (!boundary) {
            EXPECT_TRUE(Follows(visited[i - 1], visited[i], root))
                << visited[i - 1]->objectName().toStdString() << " -> " << visited[i]->objectName().toStdString();
        }
        EXPECT_EQ(buttons.contains(visited[i]), i >= fields.size()) << visited[i]->objectName().toStdString();
    }
}

TEST_F(KeyboardTest, EveryFormsChainFollowsTheScreenFromItsFirstField) {
    dm->vLogado = "S";
    dm->vUsuario = "ADMIN";
    const char* tabs[] = {
        "CAD_GruposContas_Inc", "CAD_GruposContas_Alt", "CAD_GruposContas_Exc", "CAD_PlanoContas_Inc",
        "CAD_PlanoContas_Alt", "CAD_PlanoContas_Exc", "CAD_Cliente_Inc", "CAD_Cliente_Alt", "CAD_Cliente_Exc",
        "CAD_Fornecedor_Inc", "CAD_Fornecedor_Alt", "CAD_Fornecedor_Exc", "BAN_Bancos_Inc", "BAN_Bancos_Alt",
        "BAN_Bancos_Exc", "MOV_ContasReceber_Vis", "MOV_ContasReceber_Inc", "MOV_ContasReceber_Alt",
        "MOV_ContasReceber_Exc", "MOV_ContasReceber_Qui", "MOV_ContasReceber_Mul", "MOV_ContasRecebidas_Alt",
        "MOV_ContasRecebidas_Exc", "MOV_ContasPagar_Vis", "MOV_ContasPagar_Inc", "MOV_ContasPagar_Alt",
        "MOV_ContasPagar_Exc", "MOV_ContasPagar_Qui", "MOV_ContasPagar_Mul", "MOV_ContasPagas_Alt",
        "MOV_ContasPagas_Exc", "MOV_ChequePre_Inc", "MOV_ChequePre_Alt", "MOV_ChequePre_Qui", "MOV_ChequePre_Exc",
        "FER_CadastroUsuario_Inc", "FER_CadastroUsuario_Alt", "FER_CadastroUsuario_Exc"};
    for (const char* action : tabs) {
        SCOPED_TRACE(action);
        auto* form = dynamic_cast<app::registers::TRegisterForm*>(Open(action));
        ASSERT_NE(form, nullptr);
        WalkChain(form, form->Panel1);
        WalkChain(form, form->Panel1, true);
        w->AdvOfficeMDITabSet1->CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QImage photo(8, 6, QImage::Format_RGB32);  // the photo the configuration shows
    photo.fill(Qt::green);
    ASSERT_TRUE(photo.save(folder + "foto1.jpg"));
    const char* modals[] = {"BAN_Transferencia", "FER_AlteraSenha", "FER_Backup", "FER_Restore",
                            "FER_ExcluiContasAntigas", "SIS_Configura", "SIS_Skin"};
    for (const char* action : modals) {
        SCOPED_TRACE(action);
        bool walked = false;
        answers.push_back([&walked](QDialog& d) {
            walked = true;
            WalkChain(&d, nullptr);
            WalkChain(&d, nullptr, true);
            d.reject();
        });
        // Messages the dialogs show on their own are answered with Enter.
        w->ExecuteAction(action);
        QTest::qWait(10);
        EXPECT_TRUE(walked);
        answers.clear();
    }
}

TEST_F(KeyboardTest, AClientTypedWithEnterBetweenFieldsIsSavedAndTheCpfQuestionKeepsTheFocus) {
    auto* form = dynamic_cast<app::registers::TForm100*>(Open("CAD_Cliente_Inc"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->frNome);
    Keys("maria da silva");
    // Enter from field to field along the screen's chain, typing where there is something to type
    // (the numbers in their written forms); Enter leaves each date edit for the next stop.
    const std::map<QString, QString> values{{"T04_DATANASC", "10031980"},  {"T04_DATACADASTRO", "09012023"},
                                            {"T04_CIDADE", "campinas"},    {"T04_ESTADO", "sp"},
                                            {"T04_CPF", "529.982.247-25"}, {"T04_CNPJ", "11.222.333/0001-81"}};
    const QList<QWidget*> chain = platform::ui::FocusStops(platform::ui::FocusRoot(form->frNome));
    qsizetype at = chain.indexOf(form->frNome);
    ASSERT_GE(at, 0);
    size_t typed = 0;
    while (++at < chain.size()) {
        Key(Qt::Key_Return);
        ASSERT_EQ(Focused(), chain[at]) << chain[at]->objectName().toStdString();
        if (qobject_cast<QPushButton*>(chain[at])) break;
        const auto value = values.find(chain[at]->objectName());
        if (value == values.end()) continue;
        Keys(value->second);
        ++typed;
    }
    ASSERT_EQ(typed, values.size());
    ASSERT_EQ(Focused(), form->BotaoOK);  // the buttons come after the last field
    Key(Qt::Key_Return);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T04_Cliente, T04_DataNasc, T04_DataCadastro, T04_Cidade, T04_Estado, T04_CPF, T04_CNPJ "
                   "From T04_CLIE"),
              // dates in the engine's month-first text
              std::vector<QString>{"MARIA DA SILVA|03/10/1980|01/09/2023|campinas|SP|52998224725|11222333000181"});
    // The next keys start the next client.
    Keys("jose");
    EXPECT_EQ(form->frNome->text(), "JOSE");

    // An invalid CPF answered "Não": the next keys land in the CPF edit.
    ASSERT_TRUE(GoTo("T04_CPF"));
    Keys("123");
    shown.clear();
    answers.push_back(Press(Qt::Key_Escape));
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("O CPF informado não é válido.\nDeseja prosseguir com o cadastramento ?")});
    Keys("4");
    EXPECT_EQ(form->Campos.T04_CPF->text(), "1234");
    EXPECT_EQ(form->frNome->text(), "JOSE");
}

// Enter from the name of a sheet laid out in two columns: the names of the stops up to the first
// button.
QStringList EnterChain(QWidget* form, QLineEdit* name) {
    name->setFocus();
    QStringList chain;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        QWidget* now = platform::ui::FocusStop(QApplication::focusWidget());
        if (!now || !form->isAncestorOf(now) || qobject_cast<QPushButton*>(now)) break;
        chain << now->objectName();
    }
    return chain;
}

// The client and supplier sheets stand in two columns, the fields in their order down the left
// column and on down the right one: Enter follows that order, never across the columns.
TEST_F(KeyboardTest, TwoColumnSheetsTakeEnterDownTheLeftColumnThenTheRight) {
    auto* clients = dynamic_cast<app::registers::TForm100*>(Open("CAD_Cliente_Inc"));
    ASSERT_NE(clients, nullptr);
    EXPECT_EQ(EnterChain(clients, clients->frNome),
              (QStringList{"T04_DATANASC", "T04_DATACADASTRO", "T04_ESCOLARIDADE", "T04_NATURALIDADE", "T04_SEXO2",
                           "T04_NOMEPAI", "T04_NOMEMAE", "T04_CONJUGE", "T04_ENDERECO", "T04_PONTOREFER",
                           "T04_INTERNET", "T04_CIDADE", "T04_BAIRRO", "T04_CEP", "T04_ESTADO", "T04_SITE",
                           "T04_OBS1", "T04_OBS2", "T04_IDENTIDADE", "T04_CPF", "T04_CNPJ", "T04_INSCRICAO",
                           "T04_Telefone1", "T04_Telefone2", "T04_FONECONTATO", "T04_NOMECONTATO"}));
    // Typed as a user does: name, Enter, birth date, Enter, registration date; then on to OK.
    clients->frNome->setFocus();
    Keys("ana");
    Key(Qt::Key_Return);
    Keys("10051985");
    Key(Qt::Key_Return);
    Keys("15122026");
    ASSERT_TRUE(GoTo("T04_CEP"));
    Keys("13010-000");
    ASSERT_TRUE(GoTo("BotaoOK") || Focused() == clients->BotaoOK);
    Key(Qt::Key_Return);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T04_Cliente, T04_DataNasc, T04_DataCadastro, T04_CEP From T04_CLIE"),
              std::vector<QString>{"ANA|05/10/1985|12/15/2026|13010-000"});  // dates month first
    w->AdvOfficeMDITabSet1->CloseAll();
    auto* suppliers = dynamic_cast<app::registers::TForm110*>(Open("CAD_Fornecedor_Inc"));
    ASSERT_NE(suppliers, nullptr);
    EXPECT_EQ(EnterChain(suppliers, suppliers->frNome),
              (QStringList{"T05_DATACADASTRO", "T05_CONTATO", "T05_CNPJ", "T05_INSCRICAO", "T05_ENDERECO",
                           "T05_PONTOREFER", "T05_INTERNET", "T05_CIDADE", "T05_BAIRRO", "T05_CEP", "T05_ESTADO",
                           "T05_SITE", "T05_OBS1", "T05_OBS2", "T05_TELEFONE1", "T05_TELEFONE2", "T05_FAX"}));
}

// An amount typed with "." as the decimal comma (the keypad's key) is stored as typed; a text that
// is no amount is refused by the field's name, kept, and never saved as zero.
TEST_F(KeyboardTest, AnAmountTypedWithADotIsStoredAsTypedOrRefusedByNameNeverAsZero) {
    auto* form = dynamic_cast<app::registers::TForm940*>(Open("BAN_Bancos_Inc"));
    ASSERT_NE(form, nullptr);
    auto* saldo = form->findChild<platform::ui::CalcEdit*>("T08_Saldo");
    ASSERT_NE(saldo, nullptr);
    ASSERT_EQ(Focused(), form->frNome);
    Keys("caixa economica");
    ASSERT_TRUE(GoTo("T08_Saldo"));
    Keys("2500.5.0");
    Key(Qt::Key_Return);
    QTest::qWait(20);
    const QString refused = QString::fromUtf8("O valor informado em \"Saldo Inicial\" não é válido.");
    EXPECT_EQ(shown, QStringList{refused});
    EXPECT_EQ(Focused(), saldo);
    EXPECT_EQ(saldo->text(), "2500.5.0");
    // OK with the text still there: refused the same way, nothing stored.
    shown.clear();
    QTest::mouseClick(form->findChild<QPushButton*>("BotaoOK"), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{refused});
    EXPECT_TRUE(Rows("Select T08_Banco From T08_BANC").empty());
    // Focused and selected once the form's window is active again, which a loaded machine may take
    // a while for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focused() == saldo && saldo->selectedText() == "2500.5.0"; }, 5000));
    EXPECT_EQ(Focused(), saldo);
    EXPECT_EQ(saldo->selectedText(), "2500.5.0");
    // The keys typed next replace it; a lone "." before two digits is the decimal comma.
    Keys("2500.50");
    Key(Qt::Key_Return);
    EXPECT_EQ(saldo->text(), "2.500,50");
    shown.clear();
    ASSERT_TRUE(GoTo("BotaoOK"));
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T07_Valor From T07_APAG Where T07_SaldoInicial = True"), std::vector<QString>{"2500.5"});
}

// An amount with a third decimal is refused by the field's name and kept as typed; nothing is
// stored until the amount is one the field holds.
TEST_F(KeyboardTest, AThirdDecimalIsRefusedByNameNeverCutAway) {
    auto* form = dynamic_cast<app::registers::TForm940*>(Open("BAN_Bancos_Inc"));
    ASSERT_NE(form, nullptr);
    auto* saldo = form->findChild<platform::ui::CalcEdit*>("T08_Saldo");
    ASSERT_NE(saldo, nullptr);
    Keys("caixa geral");
    const QString refused = QString::fromUtf8("O valor informado em \"Saldo Inicial\" não é válido.");
    for (const char* typed : {"10,555", "1,005"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(GoTo("T08_Saldo"));
        saldo->selectAll();
        Keys(typed);
        shown.clear();
        Key(Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(shown, QStringList{refused});
        EXPECT_EQ(Focused(), saldo);
        EXPECT_EQ(saldo->text(), typed);
        shown.clear();
        QTest::mouseClick(form->findChild<QPushButton*>("BotaoOK"), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(shown, QStringList{refused});
        EXPECT_TRUE(Rows("Select T08_Banco From T08_BANC").empty());
    }
    saldo->selectAll();
    Keys("10,55");
    shown.clear();
    ASSERT_TRUE(GoTo("BotaoOK"));
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T07_Valor From T07_APAG Where T07_SaldoInicial = True"), std::vector<QString>{"10.55"});
}

// In the settlement, a surcharge that is no amount is refused by name and works out nothing: the
// total and the amount received stay as they were.
TEST_F(KeyboardTest, ASettlementAmountThatIsNoAmountChangesNoTotal) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    app::entries::TEntrySettlementForm* form = nullptr;
    ASSERT_NE(form = OpenSettlementOfOneReceivable(), nullptr);
    ASSERT_TRUE(GoTo(form->Juros->objectName()));
    Keys("5");
    Key(Qt::Key_Return);
    ASSERT_EQ(form->Total->text(), "105,00");
    Key(Qt::Key_Up);
    ASSERT_EQ(Focused(), form->Juros);
    form->Juros->selectAll();
    Keys("1.5.0");
    shown.clear();
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("O valor informado em \"Desconto/Acréscimo\" não é válido.")});
    EXPECT_EQ(Focused(), form->Juros);
    EXPECT_EQ(form->Juros->text(), "1.5.0");
    EXPECT_EQ(form->Total->text(), "105,00");
    EXPECT_EQ(form->ValorPago->text(), "105,00");
    Keys("1.50");
    Key(Qt::Key_Return);
    EXPECT_EQ(form->Total->text(), "101,50");
}

// At the ceiling, the settlement page's Total follows every surcharge typed, to the cent; a
// surcharge that takes it past the ceiling is refused by its own name, proposes no amount received,
// and leaves the page to the next surcharge, which the Total and the amount follow again. Saving a
// total past the ceiling is refused the same way; one within it is stored to the cent.
TEST_F(KeyboardTest, AtTheCeilingTheSettlementTotalFollowsEverySurchargeToTheCent) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    app::entries::TEntrySettlementForm* form = nullptr;
    ASSERT_NE(form = OpenSettlementOfOneReceivable("70000000000000"), nullptr);
    EXPECT_EQ(form->Total->text(), "70.000.000.000.000,00");
    ASSERT_TRUE(GoTo(form->Juros->objectName()));
    const QString refused = QString::fromUtf8("O valor informado em \"Desconto/Acréscimo\" não é válido.");
    const struct {
        const char* typed;
        const char* total;
        const char* received;
        bool refused;
    } steps[] = {
        {"0,01", "70.000.000.000.000,01", "70.000.000.000.000,00", true},
        {"-0,01", "69.999.999.999.999,99", "69.999.999.999.999,99", false},
        {"70000000000000", "140.000.000.000.000,00", "69.999.999.999.999,99", true},
        {"-69999999999999,99", "0,01", "0,01", false},
        {"0,02", "70.000.000.000.000,02", "0,01", true},
        {"0", "70.000.000.000.000,00", "70.000.000.000.000,00", false},
        {"0,01", "70.000.000.000.000,01", "70.000.000.000.000,00", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        if (Focused() != form->Juros) Key(Qt::Key_Up);
        ASSERT_EQ(Focused(), form->Juros);
        form->Juros->selectAll();
        Keys(step.typed);
        shown.clear();
        Key(Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(form->Total->text(), step.total);
        EXPECT_EQ(form->ValorPago->text(), step.received);
        EXPECT_EQ(shown, step.refused ? QStringList{refused} : QStringList{});
        EXPECT_EQ(Focused() == form->Juros, step.refused);
    }
    // The surcharge keeps the focus: Enter cannot leave it for OK. OK reached otherwise (its
    // shortcut) refuses it by its name, and nothing is stored.
    form->NumBanco->SetKey(1);
    emit form->NumBanco->activated(form->NumBanco->currentIndex());
    dm->vEmiteRecibo = false;
    shown.clear();
    form->BotaoOKClick();
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{refused});
    EXPECT_EQ(Rows("Select T06_Quitacao From T06_AREC"), std::vector<QString>{""});
    // A discount of a cent: stored to the cent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focused() == form->Juros; }, 5000));
    form->Juros->selectAll();
    Keys("-0,01");
    Key(Qt::Key_Return);
    EXPECT_EQ(form->Total->text(), "69.999.999.999.999,99");
    shown.clear();
    QTest::mouseClick(form->BotaoOK, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Confirma a quitação da conta ?"),
                                  QString::fromUtf8("Quitação efetuada com sucesso.")}));
    const std::vector<QString> stored = Rows("Select T06_Juros, T06_Total, T06_ValorPago From T06_AREC");
    ASSERT_EQ(stored.size(), 1u);
    const QStringList amounts = stored[0].split('|');
    ASSERT_EQ(amounts.size(), 3);
    EXPECT_EQ(app::entries::ToCents(amounts[0].toDouble()), -1);
    EXPECT_EQ(app::entries::ToCents(amounts[1].toDouble()), 6999999999999999);
    EXPECT_EQ(app::entries::ToCents(amounts[2].toDouble()), 6999999999999999);
}

// "Tipo da Conta" is a stop of Enter on every record of the chart of accounts, the first and the
// next ones alike; the history typed after it is stored with its account.
TEST_F(KeyboardTest, TheAccountTypeStaysInTheEnterChainOnEveryRecord) {
    auto* form = dynamic_cast<app::registers::TForm940*>(Open("CAD_PlanoContas_Inc"));
    ASSERT_NE(form, nullptr);
    auto* type = form->findChild<QGroupBox*>("T10_TIPO");
    ASSERT_NE(type, nullptr);
    for (const char* name : {"ALUGUEL", "LUZ"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Focused(), form->frNome);
        Keys(name);
        Key(Qt::Key_Return);
        ASSERT_EQ(Focused()->objectName(), "T10_NUMGRUPO");
        Key(Qt::Key_Down);  // the first group
        Key(Qt::Key_Return);
        ASSERT_TRUE(type->isAncestorOf(Focused())) << Focused()->objectName().toStdString();
        if (QString(name) == "ALUGUEL") Key(Qt::Key_Right);  // an income account: the second button
        Key(Qt::Key_Return);
        ASSERT_EQ(Focused()->objectName(), "T10_OBS");
        Keys(QString("pagamento de ") + name);
        Key(Qt::Key_Return);
        ASSERT_EQ(Focused()->objectName(), "BotaoOK");
        shown.clear();
        Key(Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    }
    EXPECT_EQ(Rows("Select T10_Plano, T10_Obs From T10_PLAN Where T10_NumPlano > 2 Order By T10_Plano"),
              (std::vector<QString>{"ALUGUEL|pagamento de ALUGUEL", "LUZ|pagamento de LUZ"}));
}

// A date that does not exist says so and keeps the focus; the keys typed next replace it.
TEST_F(KeyboardTest, ADateThatDoesNotExistSaysSoAndKeepsTheFocus) {
    auto* form = dynamic_cast<app::registers::TForm100*>(Open("CAD_Cliente_Inc"));
    ASSERT_NE(form, nullptr);
    Keys("bia");
    ASSERT_TRUE(GoTo("T04_DATANASC"));
    Keys("31022025");
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("A data informada não é válida.")});
    EXPECT_EQ(Focused(), form->Campos.T04_DATANASC);
    Keys("28022025");
    Key(Qt::Key_Return);
    EXPECT_EQ(Focused(), form->Campos.T04_DATACADASTRO);
    EXPECT_EQ(form->Campos.T04_DATANASC->Date(), QDate(2025, 2, 28));
}

// Enter in the password logs in; Enter on a focused button presses it, in the about window shown
// at start-up as anywhere.
TEST_F(KeyboardTest, EnterInThePasswordLogsInAndEnterPressesAFocusedButtonEverywhere) {
    Exec("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('CAIXA1', '000')");
    app::access::TForm070 login(*dm);
    answers.push_back([](QDialog& d) {
        Keys("caixa1");
        Key(Qt::Key_Return);
        Keys("000");
        Key(Qt::Key_Return);
        QTest::qWait(10);
        EXPECT_FALSE(d.isVisible());
    });
    platform::ui::RunModal(login);
    EXPECT_TRUE(login.Validado());
    EXPECT_EQ(dm->vUsuario, "CAIXA1");
    TForm080 about(*dm, w.get());
    answers.push_back([](QDialog& d) {
        QApplication::setActiveWindow(&d);  // as the window manager leaves it, over the main window
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        Press(Qt::Key_Return)(d);
    });
    EXPECT_EQ(platform::ui::RunModal(about), QDialog::Accepted);
}

TEST_F(KeyboardTest, AReceivableInThreeInstalmentsThenTheNextKeysLandInTheValue) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    auto* form = dynamic_cast<app::entries::TEntryInclusionForm*>(Open("MOV_ContasReceber_Inc"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->Valor);
    // Three monthly instalments, chosen in "Replicar Contas".
    answers.push_back([](QDialog& d) {
        auto* dialog = dynamic_cast<app::entries::TForm201*>(&d);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog->frParcelas, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->frParcelas, "3");
        QTest::keyClick(dialog->BotaoOK, Qt::Key_Space);
    });
    const int width = form->GroupBox1->width();
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    QTest::qWait(20);
    ASSERT_EQ(shown, QStringList{"Replicar Contas"});
    EXPECT_EQ(form->CheckBox1->text(), QString::fromUtf8("Lançamento múltiplo (003) parcelas."));
    EXPECT_EQ(form->GroupBox1->width(), width);  // the shorter caption narrows nothing
    ASSERT_EQ(Focused(), form->Valor);  // the dialog gave the focus back where it was
    Keys("150,25");
    ASSERT_TRUE(GoTo(form->Vencimento->objectName()));
    Keys("10022023");
    ASSERT_TRUE(GoTo(form->Documento->objectName()));
    Keys("nf10");
    ASSERT_TRUE(GoTo(form->NumParte->objectName()));
    Key(Qt::Key_Down);
    ASSERT_GT(form->NumParte->Key(), 0);
    ASSERT_TRUE(GoTo(form->NumPlano->objectName()));
    Key(Qt::Key_Down);
    ASSERT_GT(form->NumPlano->Key(), 0);
    ASSERT_TRUE(GoTo("frNome"));
    form->frNome->selectAll();
    Keys("venda a prazo");
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), form->BotaoOK);
    shown.clear();
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T06_Parcela, T06_Vencimento, T06_Valor, T06_Documento, T06_NumCliente From T06_AREC "
                   "Order By T06_Parcela"),
              (std::vector<QString>{"001/003|02/10/2023|150.25|NF10|1", "002/003|03/10/2023|150.25|NF10|1",
                                    "003/003|04/10/2023|150.25|NF10|1"}));  // the engine's texts
    Keys("5");
    EXPECT_EQ(form->Valor->text(), "5");
    EXPECT_TRUE(form->frNome->text().isEmpty());
}

TEST_F(KeyboardTest, AMessageBoxOverAListLeavesItsCurrentRow) {
    for (const char* name : {"ANA", "BIA", "CAIO", "DANI"})
        Exec(QString("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('%1', False)").arg(name));
    auto* form = dynamic_cast<app::registers::TForm102*>(Open("CAD_Cliente_Alt"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->frFiltro);
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), form->BotaoFiltrar);
    Key(Qt::Key_Return);  // a focused button is pressed
    ASSERT_TRUE(form->GradeVisivel());
    ASSERT_EQ(Focused(), form->DBGrid1);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    ASSERT_EQ(form->ClientDS1->RecNo(), 3);
    Key(Qt::Key_Return);  // the alteration of CAIO
    ASSERT_EQ(Focused(), form->frNome);
    ASSERT_TRUE(GoTo("T04_Telefone1"));
    Keys("3333-4444");
    ASSERT_TRUE(GoTo("BotaoOK"));
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Alteração efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T04_Telefone1 From T04_CLIE Where T04_Cliente = 'CAIO'"), std::vector<QString>{"3333-4444"});
    EXPECT_EQ(form->ClientDS1->RecNo(), 3);
    EXPECT_EQ(form->DBGrid1->CurrentRowNumber(), 3);
    EXPECT_EQ(Focused(), form->DBGrid1);
}

TEST_F(KeyboardTest, MultipleSettlementTicksARowAtItsFirstClick) {
    for (int i = 1; i <= 3; ++i)
        Exec(QString("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Parcela, T06_Emissao, T06_Vencimento, "
                     "T06_Valor, T06_Total, T06_Historico, T06_NumPlano) Values (1, 'D%1', '001/001', '2023-01-02', "
                     "'2023-01-0%1', %1, %1, 'VENDA', 1)")
                 .arg(i));
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    auto* form = dynamic_cast<app::entries::TEntryMultipleForm*>(Open("MOV_ContasReceber_Mul"));
    ASSERT_NE(form, nullptr);
    form->BotaoFiltrarClick();
    ASSERT_TRUE(form->GradeVisivel());
    QApplication::processEvents();
    auto click = [&](int row) {
        QTableView* grid = form->DBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(row, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
    };
    click(2);  // not the current row
    EXPECT_EQ(form->TotalCents(), 300);
    click(0);
    EXPECT_EQ(form->TotalCents(), 400);
    click(2);  // a ticked row, clicked again: unticked
    EXPECT_EQ(form->TotalCents(), 100);
    // Space on the current row ticks and unticks it as well.
    ASSERT_EQ(Focused(), form->DBGrid1);
    Key(Qt::Key_Up);  // the second row, 2,00
    Key(Qt::Key_Space);
    EXPECT_EQ(form->TotalCents(), 300);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->TotalCents(), 100);
}

// A settlement at the keyboard: the digits typed over the date the program proposes are stored;
// the bank is chosen by two words of its name, and Enter takes it and moves on, so that the
// discount typed next lands in its own field.
TEST_F(KeyboardTest, ASettlementStoresTheTypedDateAndTheBankChosenByItsName) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    for (const char* bank : {"CAIXA ECONOMICA FEDERAL", "CAIXA GERAL", "BRADESCO"})
        Exec(QString("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('%1', False)").arg(bank));
    app::entries::TEntrySettlementForm* form = nullptr;
    ASSERT_NE(form = OpenSettlementOfOneReceivable(), nullptr);
    ASSERT_EQ(Focused(), form->Quitacao);
    ASSERT_EQ(form->Quitacao->Date(), platform::ui::Today());
    Keys("20062024");
    ASSERT_TRUE(GoTo(form->NumBanco->objectName()));
    Keys("caixa g");
    EXPECT_EQ(form->NumBanco->currentText(), "CAIXA GERAL");
    EXPECT_FALSE(form->NumBanco->view()->isVisible());
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), form->Juros);
    Keys("-10");
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), form->ValorPago);
    EXPECT_EQ(form->ValorPago->text(), "90,00");
    Keys("12,34");
    Key(Qt::Key_Return);
    EXPECT_EQ(form->NumBanco->currentText(), "CAIXA GERAL");
    ASSERT_TRUE(GoTo("BotaoOK"));
    shown.clear();
    answers.push_back(Press(Qt::Key_Return));  // the confirmation: yes
    answers.push_back(Press(Qt::Key_Escape));  // no receipt
    Key(Qt::Key_Return);
    QTest::qWait(20);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QString::fromUtf8("Confirma a quitação parcial da conta ?"));
    EXPECT_TRUE(shown[1].startsWith(QString::fromUtf8("Quitação efetuada com sucesso."))) << shown[1].toStdString();
    EXPECT_EQ(Rows("Select T06_Quitacao, T06_NumBanco, T06_Juros, T06_ValorPago, T06_Valor From T06_AREC "
                   "Order By T06_Valor Desc"),
              (std::vector<QString>{"06/20/2024|2|-10|12.34|100", "|0||0|77.66"}));  // the engine's texts
}

// A bank typed again after a pause, in the settlement of a payable: the name typed after the pause
// chooses its row, which is stored; a name continued after a pause is not cut.
TEST_F(KeyboardTest, ABankNameTypedAgainAfterAPauseIsTheOneStored) {
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('PAPELARIA', False)");
    for (const char* bank : {"BANCO DO BRASIL 1234-5", "CAIXA ECONOMICA FEDERAL", "CAIXA GERAL"})
        Exec(QString("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('%1', False)").arg(bank));
    qint64 now = 0;
    platform::ui::SetTicks([&now] { return now; });
    struct Restore {
        ~Restore() { platform::ui::SetTicks(nullptr); }
    } restore;
    const struct {
        const char* document;
        const char* first;
        const char* then;
    } cases[] = {{"NF1", "banco", "caixa g"}, {"NF2", "caixa", " g"}, {"NF3", "caixa e", "caixa g"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Exec(QString("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Parcela, T07_Emissao, T07_Vencimento, "
                     "T07_Valor, T07_Total, T07_Historico, T07_NumPlano) Values (1, '%1', '001/001', '2023-01-02', "
                     "'2023-01-05', 100, 100, 'COMPRA', 2)")
                 .arg(c.document));
        auto* form = dynamic_cast<app::entries::TEntrySettlementForm*>(Open("MOV_ContasPagar_Qui"));
        ASSERT_NE(form, nullptr);
        form->BotaoFiltrarClick();
        ASSERT_TRUE(form->GradeVisivel());
        form->DBGrid1->setFocus();
        Key(Qt::Key_Return);  // the settlement page of the one open entry
        ASSERT_TRUE(GoTo(form->NumBanco->objectName()));
        Keys(c.first);
        now += 2000;  // a pause of two seconds
        Keys(c.then);
        EXPECT_EQ(form->NumBanco->currentText(), "CAIXA GERAL");
        Key(Qt::Key_Return);
        ASSERT_TRUE(GoTo("BotaoOK"));  // settled in full
        shown.clear();
        answers.push_back(Press(Qt::Key_Return));  // the confirmation: yes
        answers.push_back(Press(Qt::Key_Return));  // done
        Key(Qt::Key_Return);
        QTest::qWait(20);
        ASSERT_EQ(shown.size(), 2) << shown.join(" / ").toStdString();
        EXPECT_TRUE(shown[1].startsWith(QString::fromUtf8("Quitação efetuada com sucesso."))) << shown[1].toStdString();
        w->AdvOfficeMDITabSet1->CloseAll();
    }
    EXPECT_EQ(Rows("Select T07_Documento, T07_NumBanco, T07_ValorPago From T07_APAG Where T07_Quitacao Is Not Null "
                   "Order By T07_Documento"),
              (std::vector<QString>{"NF1|3|100", "NF2|3|100", "NF3|3|100"}));
}

// A payable's inclusion at the keyboard: an amount the program cannot hold is refused by the
// field's name and nothing is stored; a supplier typed again after a pause, though its first key
// would continue the name typed before, is the one stored.
TEST_F(KeyboardTest, APayableTakesTheSupplierTypedAfterAPauseAndRefusesAnAmountItCannotHold) {
    for (const char* supplier : {"PAPELARIA CENTRAL", "PAPELARIA DO ZE"})
        Exec(QString("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('%1', False)").arg(supplier));
    qint64 now = 0;
    platform::ui::SetTicks([&now] { return now; });
    struct Restore {
        ~Restore() { platform::ui::SetTicks(nullptr); }
    } restore;
    auto* form = dynamic_cast<app::entries::TEntryInclusionForm*>(Open("MOV_ContasPagar_Inc"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->Valor);
    Keys("123456789012345678,99");
    Key(Qt::Key_Return);
    QTest::qWait(20);
    const QString refused = QString::fromUtf8("O valor informado em \"Valor\" não é válido.");
    EXPECT_EQ(shown, QStringList{refused});
    EXPECT_EQ(Focused(), form->Valor);
    EXPECT_EQ(form->Valor->text(), "123456789012345678,99");
    shown.clear();
    QTest::mouseClick(form->BotaoOK, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{refused});
    EXPECT_TRUE(Rows("Select T07_Valor From T07_APAG").empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focused() == form->Valor && form->Valor->hasSelectedText(); }, 5000));
    Keys("150,25");
    ASSERT_TRUE(GoTo(form->Vencimento->objectName()));
    Keys("10022023");
    ASSERT_TRUE(GoTo(form->NumParte->objectName()));
    Keys("pa");
    now += 2000;  // a pause of two seconds
    Keys("papelaria d");
    EXPECT_EQ(form->NumParte->currentText(), "PAPELARIA DO ZE");
    ASSERT_TRUE(GoTo(form->NumPlano->objectName()));
    Key(Qt::Key_Down);
    ASSERT_GT(form->NumPlano->Key(), 0);
    ASSERT_TRUE(GoTo("frNome"));
    form->frNome->selectAll();
    Keys("resmas");
    ASSERT_TRUE(GoTo("BotaoOK"));
    shown.clear();
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T07_NumFornec, T07_Valor, T07_Total From T07_APAG"), std::vector<QString>{"2|150.25|150.25"});
}

// The multiple settlement at the keyboard: the filter date typed over today's lists the entries
// due by then; Tab leaves the grid for the settlement's date, and a bank typed by name is taken.
TEST_F(KeyboardTest, MultipleSettlementTakesTypedDatesAndTabLeavesItsGrid) {
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    for (const char* bank : {"CAIXA ECONOMICA FEDERAL", "CAIXA GERAL"})
        Exec(QString("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('%1', False)").arg(bank));
    for (int i = 1; i <= 3; ++i)
        Exec(QString("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Parcela, T06_Emissao, T06_Vencimento, "
                     "T06_Valor, T06_Total, T06_Historico, T06_NumPlano) Values (1, 'D%1', '001/001', '2023-01-02', "
                     "'2023-01-0%1', %1, %1, 'VENDA', 1)")
                 .arg(i));
    auto* form = dynamic_cast<app::entries::TEntryMultipleForm*>(Open("MOV_ContasReceber_Mul"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->frData);
    Keys("02012023");
    ASSERT_TRUE(GoTo("BotaoFiltrar"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(form->GradeVisivel());
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 2);  // due on or before the typed date
    ASSERT_EQ(Focused(), form->DBGrid1);
    Key(Qt::Key_Down);
    Key(Qt::Key_Space);  // D2
    ASSERT_EQ(form->TotalCents(), 200);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->frQuitacao);
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Focused(), form->DBGrid1);
    EXPECT_EQ(form->DBGrid1->CurrentRowNumber(), 2);  // the keys moved no row
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->frQuitacao);
    Keys("06012023");
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->frNumBanco);
    Keys("caixa g");
    Key(Qt::Key_Return);
    EXPECT_EQ(form->frNumBanco->currentText(), "CAIXA GERAL");
    ASSERT_TRUE(GoTo("BotaoAltera"));
    shown.clear();
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Confirma a quitação múltipla ?"),
                                  QString::fromUtf8("Quitação realizada com sucesso.")}));
    EXPECT_EQ(Rows("Select T06_Documento, T06_Quitacao, T06_NumBanco From T06_AREC Order By T06_Documento"),
              (std::vector<QString>{"D1||0", "D2|01/06/2023|2", "D3||0"}));
}

TEST_F(KeyboardTest, LoginEnterMovesFromTheNameToThePassword) {
    app::access::TForm070 login(*dm);
    login.show();
    login.activateWindow();
    QApplication::setActiveWindow(&login);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    login.frNome->setFocus();
    Keys("caixa1");
    Key(Qt::Key_Return);
    Keys("000");
    EXPECT_EQ(login.frNome->text(), "CAIXA1");
    EXPECT_EQ(login.frSenha->text(), "000");
    EXPECT_EQ(QApplication::focusWidget(), login.frSenha);
    login.hide();
}

// A post-dated cheque saved at the keyboard: the next Esc closes its tab, as in every other form.
TEST_F(KeyboardTest, TheFirstEscAfterSavingAChequeClosesItsTab) {
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('ACME', False)");
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    auto* form = dynamic_cast<app::cheques::TForm240*>(Open("MOV_ChequePre_Inc"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Focused(), form->Valor);
    Keys("80");
    ASSERT_TRUE(GoTo(form->Vencimento->objectName()));
    Keys("20012023");
    ASSERT_TRUE(GoTo(form->NumParte->objectName()));
    Key(Qt::Key_Down);
    ASSERT_TRUE(GoTo(form->NumPlano->objectName()));
    Key(Qt::Key_Down);
    ASSERT_TRUE(GoTo("frNome"));
    form->frNome->selectAll();
    Keys("aluguel");
    ASSERT_TRUE(GoTo(form->NumBanco->objectName()));
    Key(Qt::Key_Down);
    ASSERT_TRUE(GoTo(form->Cheque->objectName()));
    Keys("123");
    ASSERT_TRUE(GoTo("BotaoOK") || Focused() == form->BotaoOK);
    shown.clear();
    Key(Qt::Key_Return);  // "Sim", then OK
    QTest::qWait(20);
    ASSERT_EQ(shown, (QStringList{QString::fromUtf8("Confirma a inclusão do cheque ?"),
                                  QString::fromUtf8("Inclusão efetuada com sucesso.")}));
    EXPECT_EQ(Rows("Select T07_Valor, T07_Cheque, T07_ChequePre From T07_APAG"), std::vector<QString>{"80|123|True"});
    ASSERT_EQ(w->AdvOfficeMDITabSet1->count(), 1);
    Key(Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_EQ(w->AdvOfficeMDITabSet1->count(), 0);
}

// The check boxes that Enter passes by ("Lançamento automático para mais de uma parcela",
// "Exibir tela de senha ao entrar no sistema") are reached by Tab and ticked by Space; Enter on
// them moves on without ticking.
TEST_F(KeyboardTest, TabReachesTheCheckBoxesThatEnterPassesByAndSpaceTicksThem) {
    auto* form = dynamic_cast<app::entries::TEntryInclusionForm*>(Open("MOV_ContasReceber_Inc"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(GoTo("frNome"));
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), form->BotaoOK);  // Enter: from the history to OK
    Key(Qt::Key_Up);
    ASSERT_EQ(Focused(), form->frNome);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->CheckBox1);
    Key(Qt::Key_Return);  // moves on, ticks nothing
    EXPECT_EQ(Focused(), form->BotaoOK);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(shown.isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(Focused(), form->CheckBox1);
    answers.push_back([](QDialog& d) {
        auto* dialog = dynamic_cast<app::entries::TForm201*>(&d);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog->frParcelas, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->frParcelas, "2");
        QTest::keyClick(dialog->BotaoOK, Qt::Key_Space);
    });
    Key(Qt::Key_Space);
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{"Replicar Contas"});
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->CheckBox1->text(), QString::fromUtf8("Lançamento múltiplo (002) parcelas."));
    w->AdvOfficeMDITabSet1->CloseAll();

    // The user's box asks for the password at the next start, and stops asking.
    auto* users = dynamic_cast<app::access::TForm060*>(Open("FER_CadastroUsuario_Inc"));
    ASSERT_NE(users, nullptr);
    users->frNome->setFocus();
    QApplication::processEvents();
    QList<QWidget*> tabs;
    for (int i = 0; i < 6 && Focused() != users->CheckBox1; ++i) {
        Key(Qt::Key_Tab);
        tabs << Focused();
    }
    ASSERT_EQ(Focused(), users->CheckBox1);
    shown.clear();
    Key(Qt::Key_Space);
    QTest::qWait(20);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8("Você ativou o acesso ao sistema através de senha.")));
    EXPECT_EQ(Rows("Select T03_PedeSenha From T03_CONF"), (std::vector<QString>{"True", "True"}));
    Key(Qt::Key_Space);
    QTest::qWait(20);
    EXPECT_EQ(Rows("Select T03_PedeSenha From T03_CONF"), (std::vector<QString>{"False", "False"}));
    // Enter never stops at it.
    users->frNome->setFocus();
    for (int i = 0; i < 6 && !qobject_cast<QPushButton*>(Focused()); ++i) {
        Key(Qt::Key_Return);
        EXPECT_NE(Focused(), users->CheckBox1);
    }
    w->AdvOfficeMDITabSet1->CloseAll();

    // The client list's "localizar em qualquer parte do texto" and, on a client's page,
    // "Desativar Cliente Temporariamente": Tab reaches them from the field before them and Space
    // ticks them; Enter walks the form without stopping at them. The ticked box is stored.
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
    auto* clients = dynamic_cast<app::registers::TForm102*>(Open("CAD_Cliente_Alt"));
    ASSERT_NE(clients, nullptr);
    const auto reachedByTabOnly = [&](QWidget* from, QCheckBox* box) {
        SCOPED_TRACE(box->text().toStdString());
        from->setFocus();
        QApplication::processEvents();
        for (int i = 0; i < 40 && !qobject_cast<QPushButton*>(Focused()); ++i) {
            Key(Qt::Key_Return);
            EXPECT_NE(Focused(), box);
        }
        from->setFocus();
        QApplication::processEvents();
        for (int i = 0; i < 40 && Focused() != box; ++i) Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), box);
        Key(Qt::Key_Space);
        EXPECT_TRUE(box->isChecked());
    };
    reachedByTabOnly(clients->frFiltro, clients->CheckBoxBuscaParcial);
    clients->CheckBoxBuscaParcial->setChecked(false);
    clients->BotaoFiltrarClick();
    clients->DBGrid1->setFocus();
    Key(Qt::Key_Return);  // the client's page
    ASSERT_NE(clients->Campos.T04_Desativado, nullptr);
    ASSERT_TRUE(clients->Campos.T04_Desativado->isVisible());
    reachedByTabOnly(Focused(), clients->Campos.T04_Desativado);
    ASSERT_TRUE(GoTo("BotaoOK"));
    Key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(Rows("Select T04_Cliente, T04_Desativado From T04_CLIE"), std::vector<QString>{"ACME|True"});
}

// In the access tree, Space marks the current option (with the groups above it) and clears it
// again; Tab then reaches OK, which stores the marks.
TEST_F(KeyboardTest, SpaceMarksAndClearsTheAccessTreesOptions) {
    Exec("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('CAIXA1', '000')");
    dm->vConsulta = 1;
    app::access::TForm066 tree(*dm, w.get());
    answers.push_back([](QDialog& d) {
        auto* form = dynamic_cast<app::access::TForm066*>(&d);
        ASSERT_NE(form, nullptr);
        QApplication::setActiveWindow(&d);  // as the window manager leaves it, over the main window
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QTreeWidget* menu = form->TreeMenu;
        menu->setFocus();
        QTreeWidgetItem* backup = form->Node(QString::fromUtf8("Realiza Cópia de Segurança (Backup)"));
        QTreeWidgetItem* clientes = form->Node(QString::fromUtf8("Inclusão de Clientes"));
        ASSERT_NE(backup, nullptr);
        ASSERT_NE(clientes, nullptr);
        menu->setCurrentItem(clientes);
        QTest::keyClick(menu, Qt::Key_Space);
        EXPECT_TRUE(app::access::TForm066::Selecionado(clientes));
        EXPECT_TRUE(app::access::TForm066::Selecionado(clientes->parent()));
        QTest::keyClick(menu, Qt::Key_Space);
        EXPECT_FALSE(app::access::TForm066::Selecionado(clientes));
        menu->setCurrentItem(backup);
        QTest::keyClick(menu, Qt::Key_Space);
        EXPECT_TRUE(app::access::TForm066::Selecionado(backup));
        QTest::keyClick(menu, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form->BotaoOK);
        QTest::keyClick(form->BotaoOK, Qt::Key_Return);
    });
    platform::ui::RunModal(tree);
    QTest::qWait(20);
    EXPECT_EQ(Rows("Select T02_Acao From T02_ACES Order By T02_Acao"),
              (std::vector<QString>{"- Cadastros Gerais", "- Ferramentas",
                                    QString::fromUtf8("Realiza Cópia de Segurança (Backup)")}));
}

}  // namespace
}  // namespace app::shell::test
