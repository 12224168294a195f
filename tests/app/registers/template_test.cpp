// The register templates driven through their handlers on a small list of account groups.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <memory>

#include "app/registers/template/register_templates.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "tests/app/registers/register_fixture.h"

namespace app::registers::test {
namespace {

const char* const kList = "Select * From T09_GRUP Where T09_Exclusao is Null Order By T09_Grupo ";

// The smallest descendants: the key column, one statement, the grid shown when there are rows.
template <class Base>
class GroupList : public Base {
public:
    GroupList() { this->Bind(this->frNome, "T09_Grupo"); }
    QString statement = kList;
    bool Abre() {
        this->vCampoChave = "T09_NumGrupo";
        if (!app::shell::TDM::Instance()->AbreTabela(*this->ClientDS1, statement, true)) return false;
        this->DBGrid1->setVisible(this->ClientDS1->RecordCount() > 0);
        return true;
    }
};
template <>
GroupList<TForm944>::GroupList() {}

class TemplateTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        for (const char* name : {"CAIXA", "BANCOS", "ALUGUEL", "ZELADORIA"})
            Exec(QString("Insert Into T09_GRUP (T09_Grupo, T09_Desativado) Values ('%1', False)").arg(name));
    }
    // The names in the order the grid shows them.
    static QStringList Shown(const TListRegisterForm& form) {
        QStringList names;
        const auto* model = form.DBGrid1->Model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->Column(c).field.compare("T09_Grupo", Qt::CaseInsensitive) == 0) column = c;
        for (int r = 0; r < model->rowCount(); ++r) names << model->data(model->index(r, column), Qt::DisplayRole).toString();
        return names;
    }
    static int ColumnOf(const TListRegisterForm& form, const QString& field) {
        const auto* model = form.DBGrid1->Model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->Column(c).field.compare(field, Qt::CaseInsensitive) == 0) return c;
        return -1;
    }
};

TEST_F(TemplateTest, TitleClicksSortLikeNamedIndexes) {
    GroupList<TForm942> form;
    ASSERT_TRUE(form.Abre());
    const QStringList byName{"ALUGUEL", "BANCOS", "CAIXA", "GERAL", "ZELADORIA"};
    const QStringList byNameDown{"ZELADORIA", "GERAL", "CAIXA", "BANCOS", "ALUGUEL"};
    const QStringList byNumber{"GERAL", "CAIXA", "BANCOS", "ALUGUEL", "ZELADORIA"};
    ASSERT_EQ(Shown(form), byName);  // the statement's own order
    const int name = ColumnOf(form, "T09_Grupo"), number = ColumnOf(form, "T09_NumGrupo");
    struct Step { int column; QStringList expected; std::string index; };
    for (const Step& step : {Step{number, byNumber, "T09_NumGrupo"}, Step{name, byName, "T09_Grupo"},
                             Step{name, byNameDown, "T09_Grupo"}, Step{name, byName, "T09_Grupo"},
                             Step{name, byNameDown, "T09_Grupo"}, Step{number, byNumber, "T09_NumGrupo"},
                             Step{number, {byNumber.rbegin(), byNumber.rend()}, "T09_NumGrupo"},
                             Step{name, byNameDown, "T09_Grupo"}}) {
        // a column sorted before but not current returns to its last direction
        form.DBGrid1TitleClick(step.column);
        EXPECT_EQ(Shown(form), step.expected) << step.column;
        EXPECT_EQ(form.ClientDS1->IndexName(), step.index);
    }
    // A new list starts in the statement's order again.
    ASSERT_TRUE(form.Abre());
    EXPECT_EQ(Shown(form), byName);
}

TEST_F(TemplateTest, AlterationNavigationAndPositionLabel) {
    GroupList<TForm942> form;
    form.statement = "Select * From T09_GRUP Where T09_Grupo = 'NADA' ";
    ASSERT_TRUE(form.Abre());
    form.DBGrid1->setVisible(true);
    form.BotaoAlteraClick();  // an empty list: nothing happens
    EXPECT_FALSE(form.EmAlteracao());
    EXPECT_TRUE(form.BotaoOK->isHidden());
    EXPECT_EQ(form.Label5->text(), "");

    form.statement = "Select * From T09_GRUP Where T09_Grupo = 'CAIXA' ";
    ASSERT_TRUE(form.Abre());
    EXPECT_EQ(form.Label5->text(), "1 de 1");
    form.ClientDS1->Next();  // past the only row
    form.BotaoAlteraClick();
    EXPECT_TRUE(form.EmAlteracao());
    EXPECT_EQ(form.frNome->text(), "CAIXA");

    form.statement = kList;
    ASSERT_TRUE(form.Abre());
    EXPECT_EQ(form.Label5->text(), "1 de 5");
    form.BotaoUltimoClick();
    EXPECT_EQ(form.Label5->text(), "5 de 5");
    form.BotaoAlteraClick();
    ASSERT_TRUE(form.EmAlteracao());
    EXPECT_FALSE(form.BotaoOK->isHidden());
    EXPECT_TRUE(form.BotaoAltera->isHidden());
    EXPECT_EQ(form.ClientDS1->State(), platform::TDataSetState::dsEdit);
    // Moving while editing discards the edit of the row being left.
    form.ClientDS1->FieldByName("T09_Grupo")->SetAsString("MUDADO");
    form.BotaoAnteriorClick();
    EXPECT_EQ(form.Label5->text(), "4 de 5");
    EXPECT_EQ(form.ClientDS1->State(), platform::TDataSetState::dsBrowse);
    form.BotaoProximoClick();
    EXPECT_EQ(form.ClientDS1->FieldByName("T09_Grupo")->AsString(), "ZELADORIA");
    // Back to the list: the edit tab goes, the alteration button comes back, the row is kept.
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    EXPECT_FALSE(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.TabSheet2)));
    EXPECT_FALSE(form.BotaoAltera->isHidden());
    EXPECT_TRUE(form.BotaoCancela->isHidden());
    EXPECT_EQ(form.Label5->text(), "5 de 5");
    EXPECT_EQ(form.DBGrid1->CurrentRowNumber(), 5);
    EXPECT_EQ(Rows("Select T09_Grupo From T09_GRUP Where T09_Grupo = 'MUDADO'").size(), 0u);
}

TEST_F(TemplateTest, KeyMarkingWritesByTheKeyAlone) {
    GroupList<TForm942> form;
    ASSERT_TRUE(form.Abre());
    form.ClientDS1->Last();  // ZELADORIA
    form.ClientDS1->Edit();
    form.ClientDS1->FieldByName("T09_Grupo")->SetAsString("ZELADORIA NOVA");
    form.ClientDS1->Post();
    // Another user changes a column the form did not touch: a key-only update still finds the row.
    Exec("Update T09_GRUP Set T09_Desativado = True Where T09_Grupo = 'ZELADORIA'");
    EXPECT_EQ(form.ClientDS1->ApplyUpdates(0), 0);
    EXPECT_EQ(Rows("Select T09_Grupo, T09_Desativado From T09_GRUP Where T09_NumGrupo = 5"),
              std::vector<QString>{"ZELADORIA NOVA|True"});
    // A list without its key column does not open.
    form.statement = "Select T09_Grupo From T09_GRUP ";
    EXPECT_FALSE(form.Abre());
}

TEST_F(TemplateTest, DeletionSelectsTheCurrentRowOrSaysThereIsNone) {
    GroupList<TForm944> form;
    form.statement = "Select * From T09_GRUP Where T09_Grupo = 'NADA' ";
    ASSERT_TRUE(form.Abre());
    form.DBGrid1->setVisible(true);
    form.BotaoExcluiClick();
    EXPECT_FALSE(form.vExclui);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Não há registro selecionado para ser excluído.");
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Information);

    form.statement = kList;
    ASSERT_TRUE(form.Abre());
    form.ClientDS1->Last();
    form.ClientDS1->Next();  // past the end: the last row is taken
    form.BotaoExcluiClick();
    EXPECT_TRUE(form.vExclui);
    form.ClientDS1->First();
    form.PosicionaRegistroDBgrid();
    EXPECT_EQ(form.ClientDS1->FieldByName("T09_Grupo")->AsString(), "ZELADORIA");
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(TemplateTest, EscClosesAndFreesTheForm) {
    QPointer<TForm940> form = new TForm940;
    form->show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &esc);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

// An exit handler runs each time the focus leaves its control, and no longer once the form is
// being destroyed, when deleting the focused editor takes the focus from it.
TEST_F(TemplateTest, ExitHandlersRunWhenTheFocusLeavesAndNotWhileTheFormIsDestroyed) {
    int exits = 0;
    auto form = std::make_unique<GroupList<TForm940>>();
    auto* other = new QLineEdit(form->GroupBox1);
    form->OnExit(form->frNome, [&] { ++exits; });
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->frNome->setFocus();
    ASSERT_TRUE(form->frNome->hasFocus());
    EXPECT_EQ(exits, 0);
    other->setFocus();
    EXPECT_EQ(exits, 1);
    form->frNome->setFocus();
    EXPECT_EQ(exits, 1);
    form.reset();
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace app::registers::test
