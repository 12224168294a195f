// The client register driven through its forms' handlers and widgets, checked in the tables.
#include <QKeyEvent>
#include <QScrollArea>
#include <set>
#include <QTest>

#include "app/registers/clients/client_forms.h"
#include "app/shell/data/statements.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "tests/app/registers/register_fixture.h"

namespace app::registers::test {
namespace {

using platform::ui::kResultNo;
using platform::ui::kResultYes;

// AddClient and Flags go straight to the tables, while Type and Listed go through the widgets. A
// test can so prepare or check stored rows without relying on the form it is testing.
class ClientTest : public RegisterTest {
protected:
    // The pieces are pasted into the statement as they are. Both extra and values must begin with
    // a comma and name the same number of columns, as in ", T04_CPF" with ", '52998224725'". An
    // apostrophe in the name must come already doubled.
    void AddClient(const QString& name, const QString& extra = {}, const QString& values = {}) {
        Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado" + extra + ") Values ('" + name + "', False" + values + ")");
    }
    // Typing as the user does (through the edit's case rule and length); accents included.
    static void Type(QLineEdit* line, const QString& text) {
        // The old text is removed first, so typing an empty text simply clears the edit. setText
        // would not count as an edit by the user.
        line->selectAll();
        line->del();
        line->insert(text);
    }
    static QStringList Listed(TListRegisterForm& form) {
        QStringList names;
        // A hidden grid counts as an empty list, whatever its model still holds. isHidden tells an
        // explicit hide, so it works for forms that are never shown, where isVisible would be
        // false for every widget.
        if (form.DBGrid1->isHidden()) return names;
        const auto* model = form.DBGrid1->Model();
        for (int r = 0; r < model->rowCount(); ++r) names << model->data(model->index(r, 0), Qt::DisplayRole).toString();
        return names;
    }
    // One entry for each row of T03_CONF, so "True,True" proves both that there are two rows and
    // that each one is set.
    QString Flags() {
        QStringList flags;
        for (const QString& r : Rows("Select T03_AtualizaCliente From T03_CONF")) flags << r;
        return flags.join(",");
    }
};

// On a 1366x768 screen the whole inclusion form shows: two columns of label and field, no
// horizontal scrolling, each edit as wide as its length; a field taking the focus below the fold
// scrolls into view.
TEST_F(ClientTest, InclusionFormFitsTheScreenAndTheFocusedFieldScrollsIntoView) {
    auto* form = new TForm100;
    form->resize(1366, 768 - 200);  // the tab's area under the ribbon and above the status bar
    form->show();
    // Sizes and positions are only settled once the window is on screen, so nothing is measured
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->FormActivate();
    QCoreApplication::processEvents();
    QScrollArea* scroll = form->ScrollBox1;
    EXPECT_LE(form->GroupBox1->width(), scroll->viewport()->width());
    // Labels of one column share the same x, and the set keeps each x once; two or more entries
    // mean at least two columns.
    std::set<int> labelColumns;
    for (QLabel* label : form->GroupBox1->findChildren<QLabel*>())
        if (label->isVisible()) labelColumns.insert(label->x());
    EXPECT_GE(labelColumns.size(), 2u);
    for (const char* column : {"T04_OBS1", "T04_ENDERECO", "T04_CEP"}) {
        QLineEdit* edit = form->Campos.Line(column);
        ASSERT_NE(edit, nullptr) << column;
        // The least width is the average character width times the length limit: at 7 pixels a
        // character, a limit of 8 would need 56 pixels.
        EXPECT_GE(edit->width(), edit->fontMetrics().averageCharWidth() * edit->maxLength()) << column;
    }
    QLineEdit* last = form->Campos.Line("T04_NOMECONTATO");
    last->setFocus();
    QCoreApplication::processEvents();
    // The edit's rectangle is moved into the viewport's coordinates, so being contained means the
    // whole field is in sight, not just its top edge. Focusing frNome afterwards checks the
    // scrolling back up.
    const QRect seen(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << seen.y() << " " << scroll->viewport()->height();
    form->frNome->setFocus();
    QCoreApplication::processEvents();
    const QRect top(form->frNome->mapTo(scroll->viewport(), QPoint(0, 0)), form->frNome->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(top));
    form->close();
}

TEST_F(ClientTest, InclusionStoresTheRowAndSetsTheChangeFlagOnBothConfigurationRows) {
    TForm100 form;
    form.FormActivate();
    // FormActivate must come first: it leaves the dataset inserting, ready for the typed fields.
    ASSERT_EQ(form.ClientDS1->State(), platform::TDataSetState::dsInsert);
    // Typed in small letters and expected in capitals, with Ç and Ã converted too. The internet
    // address goes the other way, into small letters.
    Type(form.frNome, "maria da conceição");
    Type(form.Campos.Line("T04_INTERNET"), "Maria@Exemplo.COM");
    Type(form.Campos.T04_CPF, "52998224725");
    Type(form.Campos.Line("T04_Telefone1"), "(11) 5555-0000");
    form.BotaoOKClick();
    // The whole text is compared, so any question or second message would fail here.
    EXPECT_EQ(Texts(), "Inclusão efetuada com sucesso.");
    // Rows joins the columns with "|". The two empty places at the end are the deletion date and
    // the CNPJ, which were never filled in.
    EXPECT_EQ(Rows("Select T04_Cliente, T04_INTERNET, T04_CPF, T04_Telefone1, T04_Desativado, T04_Exclusao, T04_CNPJ "
                   "From T04_CLIE"),
              std::vector<QString>{"MARIA DA CONCEIÇÃO|maria@exemplo.com|52998224725|(11) 5555-0000|False||"});
    EXPECT_EQ(Flags(), "True,True");
    // A fresh row waits for the next client.
    EXPECT_EQ(form.ClientDS1->State(), platform::TDataSetState::dsInsert);
    EXPECT_EQ(form.frNome->text(), "");

    // An empty name is refused.
    form.BotaoOKClick();
    // The success message of the first inclusion is still in the list, so only the last one is
    // looked at.
    EXPECT_EQ(messages.shown.back().text, "O nome do cliente precisa ser informado.");
    EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE").size(), 1u);
}

// The cases build on each other, since the clients stored by one are there for the next. The
// questions come in the order name, CPF, CNPJ, and the first No ends the inclusion.
TEST_F(ClientTest, DuplicatesAreAskedAboutInOrderAndNoStoresNothing) {
    AddClient("JOSE", ", T04_CPF, T04_CNPJ", ", '52998224725', '11222333000181'");
    struct Case {
        const char* name;
        const char* cpf;
        const char* cnpj;
        std::vector<int> answers;
        QStringList asked;
        bool stored;
    };
    const QString name = "Um cliente com este nome já foi cadastrado anteriormente.\rDeseja prosseguir com o cadastramento ?";
    const QString cpf = "Um cliente com este CPF já foi cadastrado anteriormente.\rDeseja prosseguir com o cadastramento ?";
    const QString cnpj = "Um cliente com este CNPJ já foi cadastrado anteriormente.\rDeseja prosseguir com o cadastramento ?";
    // By the last case there are clients with an empty CPF or an empty CNPJ, yet MARIA, with both
    // empty, raises no question: an empty number is not a duplicate. OUTRO shows that a CNPJ alone
    // is enough to ask.
    const Case cases[] = {
        {"JOSE", "", "", {kResultNo}, {name}, false},
        {"JOSE", "52998224725", "11222333000181", {kResultYes, kResultYes, kResultNo}, {name, cpf, cnpj}, false},
        {"OUTRO", "", "11222333000181", {kResultYes}, {cnpj}, true},
        {"JOSE", "52998224725", "", {kResultYes, kResultYes}, {name, cpf}, true},
        {"MARIA", "", "", {}, {}, true},
    };
    // Starts at 1 for the JOSE added above and grows by one for each case that stores: 1, 1, 2, 3,
    // 4 after the five cases.
    size_t stored = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        // The answers have to be queued before the click, because the questions are asked while
        // BotaoOKClick runs.
        for (int a : c.answers) messages.Answer(a);
        TForm100 form;
        form.FormActivate();
        Type(form.frNome, c.name);
        Type(form.Campos.T04_CPF, c.cpf);
        Type(form.Campos.T04_CNPJ, c.cnpj);
        form.BotaoOKClick();
        QStringList asked;
        // A stored client also leaves a success message in the list, so only the confirmations are
        // gathered.
        for (const auto& m : messages.shown)
            if (m.type == platform::ui::DialogType::Confirmation) asked << m.text;
        EXPECT_EQ(asked, c.asked);
        stored += c.stored;
        EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE").size(), stored);
    }
}

// Every row the duplicate search finds is looked at: a CNPJ held by a later row is asked about
// also when an earlier row matched the name only; each question comes once.
TEST_F(ClientTest, ADuplicateHeldByAnyRowFoundIsAskedAbout) {
    // ANA matches by name alone, while BETO and CAIO both hold the CNPJ. Stopping at the first row
    // found would miss the CNPJ question, and asking row by row would bring it twice.
    AddClient("ANA");
    AddClient("BETO", ", T04_CNPJ", ", '11222333000181'");
    AddClient("CAIO", ", T04_CNPJ", ", '11222333000181'");
    const QString name = "Um cliente com este nome já foi cadastrado anteriormente.\rDeseja prosseguir com o cadastramento ?";
    const QString cnpj = "Um cliente com este CNPJ já foi cadastrado anteriormente.\rDeseja prosseguir com o cadastramento ?";
    messages.Answer(kResultYes);
    messages.Answer(kResultNo);
    TForm100 form;
    form.FormActivate();
    Type(form.frNome, "ANA");
    Type(form.Campos.T04_CNPJ, "11222333000181");
    form.BotaoOKClick();
    QStringList asked;
    for (const auto& m : messages.shown)
        if (m.type == platform::ui::DialogType::Confirmation) asked << m.text;
    EXPECT_EQ(asked, (QStringList{name, cnpj}));
    EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE").size(), 3u);
}

// First the exit handlers are called directly, to check which numbers raise the question; then
// real focus changes check that leaving an edit runs them and where the focus ends up.
TEST_F(ClientTest, InvalidCpfOrCnpjAsksOnExit) {
    TForm100 form;
    form.show();
    form.FormActivate();
    struct Case {
        QLineEdit* edit;
        const char* text;
        bool asks;
    };
    // 11111111111 has check digits that add up, and is refused all the same for being one repeated
    // digit. 529982247 has the check digits 25, so a hyphen before them does no harm and an ending
    // in 24 asks. The CNPJ pair differs only in its last digit, 1 being the right one.
    const Case cases[] = {{form.Campos.T04_CPF, "", false},          {form.Campos.T04_CPF, "11111111111", true},
                          {form.Campos.T04_CPF, "529982247-25", false}, {form.Campos.T04_CPF, "529.982.247-24", true},
                          {form.Campos.T04_CNPJ, "11222333000181", false}, {form.Campos.T04_CNPJ, "11222333000180", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        messages.shown.clear();
        Type(c.edit, c.text);
        if (c.edit == form.Campos.T04_CPF)
            form.T04_CPFExit();
        else
            form.T04_CNPJExit();
        QCoreApplication::processEvents();  // the focus goes back to the edit after a No
        // ASSERT, because the text of the first message is read below and must exist.
        ASSERT_EQ(messages.shown.size(), c.asks ? 1u : 0u);
        if (!c.asks) continue;
        EXPECT_EQ(messages.shown[0].text, QString("O ") + (c.edit == form.Campos.T04_CPF ? "CPF" : "CNPJ") +
                                              " informado não é válido.\rDeseja prosseguir com o cadastramento ?");
    }
    // Leaving the edit runs the check; No puts the focus back.
    Type(form.Campos.T04_CNPJ, "");
    // Focus only moves for real in an active window; without this hasFocus would stay false and no
    // edit would be left.
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The CNPJ was emptied just above, as the last case left an invalid one there; now only the
    // CPF can ask.
    form.Campos.T04_CPF->setFocus();
    ASSERT_TRUE(form.Campos.T04_CPF->hasFocus());
    // The check digits of 123456789 are 09, so 00 fails on the second one.
    Type(form.Campos.T04_CPF, "12345678900");
    messages.shown.clear();
    messages.Answer(kResultNo);
    // Moving the focus away is what runs the check, so the answer is queued before it. The events
    // are then processed because the focus comes back only afterwards.
    form.Campos.Line("T04_INSCRICAO")->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(form.Campos.T04_CPF->hasFocus());
    // Both numbers invalid: leaving one for the other asks once, and the focus stays put.
    Type(form.Campos.T04_CNPJ, "11222333000180");
    messages.shown.clear();
    messages.Answer(kResultNo);
    // The focus passes through the CNPJ edit on its way back to the CPF. Leaving that edit must
    // not raise its own question, or the two would send the focus back and forth.
    form.Campos.T04_CNPJ->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(form.Campos.T04_CPF->hasFocus());
}

TEST_F(ClientTest, ListFiltersByPrefixOrAnywhereAndTypedTextNeverBreaksTheStatement) {
    for (const char* name : {"ANA", "ANTONIO", "JOANA", "BRUNO", "MARIANA", "D'AVILA", "JOÃO", "100% FERRO", "A_B"})
        AddClient(QString(name).replace("'", "''"));
    // ANDRE carries a deletion date and begins with "AN", yet appears in none of the expected
    // lists: deleted clients are left out under any filter.
    Exec("Insert Into T04_CLIE (T04_Cliente, T04_Exclusao) Values ('ANDRE', '2023-01-02')");
    TForm102 form;
    struct Case {
        const char* filter;
        bool anywhere;
        QStringList listed;
    };
    const Case cases[] = {
        {"", false, {"100% FERRO", "ANA", "ANTONIO", "A_B", "BRUNO", "D'AVILA", "JOANA", "JOÃO", "MARIANA"}},
        {"AN", false, {"ANA", "ANTONIO"}},
        {"AN", true, {"ANA", "ANTONIO", "JOANA", "MARIANA"}},
        {"D'A", false, {"D'AVILA"}},
        {"JOÃ", false, {"JOÃO"}},
        {"%", false, {}},
        {"0%", true, {"100% FERRO"}},
        {"A_", false, {"A_B"}},
        {"_", true, {"A_B"}},
        {"' OR 'A' = 'A", false, {}},
        {"\\", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        messages.shown.clear();
        form.frFiltro->setText(c.filter);
        form.CheckBoxBuscaParcial->setChecked(c.anywhere);
        form.BotaoFiltrarClick();
        // A statement broken by the typed text would show up here as a message.
        EXPECT_TRUE(messages.shown.empty()) << Texts().toStdString();
        EXPECT_EQ(Listed(form), c.listed);
        EXPECT_EQ(form.frAviso->text(),
                  c.listed.isEmpty() ? "Não há informações cadastradas que atendam ao filtro solicitado." : "Aguarde ...");
        // With nothing listed there is no row to alter, so the button goes away along with the
        // grid.
        EXPECT_EQ(form.BotaoAltera->isHidden(), c.listed.isEmpty());
    }
    // The apostrophe is doubled and the closing % makes it a prefix search. Searching anywhere
    // adds a % in front, and a typed % becomes \% with an escape clause, which the first operand
    // does without.
    EXPECT_EQ(app::shell::LikeOperand("D'A", false), "'D''A%'");
    EXPECT_EQ(app::shell::LikeOperand("A%", true), "'%A\\%%' escape '\\'");
}

// CARLOS is saved with his name and CPF unchanged, so the duplicate search has to leave out the
// row being altered.
TEST_F(ClientTest, AlterationSavesWithoutQuestionsAboutItselfAndSortsByTitles) {
    AddClient("CARLOS", ", T04_CPF", ", '52998224725'");
    AddClient("BEATRIZ");
    AddClient("ALICE");
    TForm102 form;
    form.frFiltro->setText("CARLOS");
    form.BotaoFiltrarClick();
    EXPECT_EQ(form.Label5->text(), "1 de 1");
    form.BotaoAlteraClick();
    ASSERT_TRUE(form.EmAlteracao());
    Type(form.Campos.Line("T04_Telefone2"), "3333-4444");
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), "Alteração efetuada com sucesso.");
    EXPECT_FALSE(form.EmAlteracao());
    EXPECT_EQ(Rows("Select T04_Telefone2, T04_CPF From T04_CLIE Where T04_Cliente = 'CARLOS'"),
              std::vector<QString>{"3333-4444|52998224725"});
    EXPECT_EQ(Flags(), "True,True");

    // Renaming to another client's name asks; No writes nothing.
    form.frFiltro->setText("");
    // The list still held only CARLOS from the first filter; the empty one brings everybody back
    // in name order.
    form.BotaoFiltrarClick();
    EXPECT_EQ(Listed(form), QStringList({"ALICE", "BEATRIZ", "CARLOS"}));
    // The second click on the same title turns the order round, which leaves the names descending.
    form.DBGrid1TitleClick(0);
    form.DBGrid1TitleClick(0);
    EXPECT_EQ(Listed(form), QStringList({"CARLOS", "BEATRIZ", "ALICE"}));
    // Sorting needn't leave the first row current, and BotaoAlteraClick opens the current one. The
    // name is checked next, to be sure that CARLOS was loaded.
    form.DBGrid1->setCurrentIndex(form.DBGrid1->Model()->index(0, 0));  // the user picks the first row
    form.BotaoAlteraClick();
    EXPECT_EQ(form.frNome->text(), "CARLOS");
    Type(form.frNome, "alice");
    messages.shown.clear();
    messages.Answer(kResultNo);
    form.BotaoOKClick();
    // Texts gives the line break as "\n", where the message's own text has "\r".
    EXPECT_EQ(Texts(), "Um cliente com este nome já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?");
    EXPECT_TRUE(form.EmAlteracao());
    // The one ALICE is the client added at the start; a stored renaming would make two.
    EXPECT_EQ(Rows("Select T04_Cliente From T04_CLIE Where T04_Cliente = 'ALICE'").size(), 1u);
    // Cancel goes back to the list, read again.
    form.BotaoCancelaClick();
    EXPECT_FALSE(form.EmAlteracao());
    // The names are ascending again, although the list was left descending: it was read anew and
    // not just shown again.
    EXPECT_EQ(Listed(form), QStringList({"ALICE", "BEATRIZ", "CARLOS"}));
}

TEST_F(ClientTest, DeletionIsRefusedWhileALiveReceivableExists) {
    AddClient("COM CONTA");
    AddClient("COM CONTA EXCLUIDA");
    AddClient("SEM CONTA");
    // The receivables point to clients by number and rely on the order of insertion: COM CONTA is
    // 1 and COM CONTA EXCLUIDA is 2. The first is settled, the second deleted.
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Valor, T06_Quitacao) Values (1, 10, '2023-01-05')");
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Valor, T06_Exclusao) Values (2, 10, '2023-01-05')");
    TForm104 form;
    form.frFiltro->setText("COM");
    form.BotaoFiltrarClick();
    ASSERT_EQ(Listed(form), QStringList({"COM CONTA", "COM CONTA EXCLUIDA"}));
    // A settled but live receivable refuses the deletion.
    form.BotaoExcluiClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("Este cliente possui contas cadastradas (quitadas ou não).\r"));
    // The refusal leaves the dataset on the same client, so the Next below moves to number 2.
    EXPECT_EQ(form.ClientDS1->FieldByName("T04_NumCliente")->AsInteger(), 1);
    // Ctrl+Delete does nothing; Delete asks; No keeps the row.
    form.ClientDS1->Next();
    QKeyEvent ctrlDelete(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    // sendEvent delivers the key before returning, so the count can be checked at once.
    QApplication::sendEvent(form.DBGrid1, &ctrlDelete);
    EXPECT_EQ(messages.shown.size(), 1u);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // No answer is queued, and an unanswered question here counts as No.
    QApplication::sendEvent(form.DBGrid1, &del);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, "Confirma a exclusão ?");
    // SEM CONTA is counted too: the filter hides it from the list, not from the table.
    EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE Where T04_Exclusao is Null").size(), 3u);
    // Yes: only deleted receivables, so the row gets today's date and leaves the list.
    messages.Answer(kResultYes);
    form.BotaoExcluiClick();
    // Deleting writes a date into T04_Exclusao and keeps the row. Only number 2 has it, so the
    // refused client was left untouched.
    EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE Where T04_Exclusao = '2023-01-09'"), std::vector<QString>{"2"});
    EXPECT_EQ(Flags(), "True,True");
    EXPECT_EQ(Listed(form), QStringList({"COM CONTA"}));
}

TEST_F(ClientTest, DeletingTheOnlyClientListedShowsTheEmptyNotice) {
    AddClient("UNICO");
    TForm104 form;
    form.frFiltro->setText("UNI");
    form.BotaoFiltrarClick();
    messages.Answer(kResultYes);
    // The list goes from one row to none without a new click on the filter, so the deletion itself
    // must bring the notice and hide the grid.
    form.BotaoExcluiClick();
    EXPECT_TRUE(form.DBGrid1->isHidden());
    EXPECT_EQ(form.frAviso->text(), "Não há informações cadastradas que atendam ao filtro solicitado.");
    EXPECT_EQ(Rows("Select T04_NumCliente From T04_CLIE Where T04_Exclusao is Null").size(), 0u);
}

}  // namespace
}  // namespace app::registers::test
