// The user register headless: inclusion with its refusals and the access tree offered for the new
// user, the password switch in the configuration, the alteration's duplicate check, and the
// deletion that spares user 1 and leaves a deleted user's access rows, checked by SQL.
#include "app/access/access_tree.h"
#include "app/access/user_forms.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "tests/app/registers/register_fixture.h"

namespace app::access::test {
namespace {

using platform::ui::kResultNo;
using platform::ui::kResultYes;

// Runs the user register's three forms against the test tables: TForm060 adds a user, TForm062
// alters one and TForm064 deletes one. A test activates a form, types or picks a row, calls a
// button's handler and compares the messages and the rows. Type emits textEdited itself because
// setText does not, and a form that listens for typing would miss the change. Numbers follow
// insertion order, so the seeded users are 1 and 2 and the first inclusion gets 3.
void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

class Users : public app::registers::test::RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        Exec("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ADMIN', 'SEGREDO')");
        Exec(QString::fromUtf8("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('JOÃO', 'AÇÃO')"));
        Exec("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (2, 'Altera Senha', 'N')");
    }
    void TearDown() override {
        // An object released with deleteLater goes only when its deletion event is delivered.
        // Doing that here removes such forms before the base fixture takes down what they use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RegisterTest::TearDown();
    }
    static void Pick(app::registers::TListRegisterForm& form, int number) {
        // A failed ASSERT leaves only this helper and not the calling test; the number in the
        // output tells which pick went wrong.
        ASSERT_TRUE(form.ClientDS1->Locate("T01_NumUsuario", platform::TVariant(int32_t(number)), 0)) << number;
    }
};

TEST_F(Users, InclusionRefusesBlanksAndTakenNamesThenOffersTheAccessTree) {
    int treeFor = 0;
    onModal = [&](QDialog& d) {
        // vConsulta is read while the tree is being opened, so the form must have set it by then.
        // Zero afterwards means that no tree was offered.
        if (dynamic_cast<TForm066*>(&d)) treeFor = dm->vConsulta;
        return int(QDialog::Rejected);
    };
    auto* form = new TForm060;
    form->FormActivate();
    EXPECT_FALSE(form->CheckBox1->isChecked());
    struct Case {
        const char* name;
        const char* senha;
        const char* message;
    } cases[] = {
        {"  ", "X", "O nome do usuário precisa ser informado."},
        {"MARIA", " ", "A senha precisa ser informada."},
        {"JOÃO", "X", "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode ser "
                      "efetuada."},
    };
    // Each case breaks one rule and keeps the others, so exactly one message is due. 'JOÃO' is
    // taken by the seeded user 2.
    for (const Case& c : cases) {
        messages.shown.clear();
        Type(form->frNome, QString::fromUtf8(c.name));
        Type(form->frSenha, QString::fromUtf8(c.senha));
        form->BotaoOKClick();
        EXPECT_EQ(Texts(), QString::fromUtf8(c.message));
    }
    messages.shown.clear();
    Type(form->frNome, QString::fromUtf8("MARIA JOSÉ"));
    Type(form->frSenha, QString::fromUtf8("SEÇÃO"));
    // The answer is queued before the click because the question is asked inside the handler.
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8(
                           "Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário não pode acessar ?"));
    // The three refused tries stored no user, so the new one follows the two seeded users as
    // number 3.
    EXPECT_EQ(treeFor, 3);
    EXPECT_EQ(Rows("Select T01_NumUsuario, T01_Usuario, T01_Senha From T01_USUA Where T01_NumUsuario = 3"),
              std::vector<QString>{QString::fromUtf8("3|MARIA JOSÉ|SEÇÃO")});
    // The password switch is written at once.
    messages.shown.clear();
    form->CheckBox1->click();
    // The configuration table has two rows and both must change, with no click on OK.
    EXPECT_EQ(Rows("Select T03_PedeSenha From T03_CONF"), (std::vector<QString>{"True", "True"}));
    form->close();
}

TEST_F(Users, AlterationRefusesAnotherUsersNameAndOpensTheChosenUsersAccessTree) {
    QString treeShows;
    onModal = [&](QDialog& d) {
        if (auto* tree = dynamic_cast<TForm066*>(&d)) {
            // The tree is not really run, so its show handler is called here to load the marks.
            // The result reads "user:marked", and "2:1" comes from the 'Altera Senha' row seeded
            // for user 2.
            tree->FormShow();
            treeShows = QString::number(dm->vConsulta) + ":" +
                        QString::number(TForm066::Selecionado(tree->Node("Altera Senha")));
        }
        return int(QDialog::Rejected);
    };
    auto* form = new TForm062;
    form->FormActivate();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    Pick(*form, 2);
    form->BotaoAcessosClick();
    EXPECT_EQ(treeShows, "2:1");
    Pick(*form, 2);
    form->BotaoAlteraClick();
    form->frNome->setText("ADMIN");
    emit form->frNome->textEdited("ADMIN");
    messages.shown.clear();
    form->BotaoOKClick();
    // The refusal is recognised by its count and error type; its wording is left unchecked.
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Error);
    form->frNome->setText("PEDRO");
    emit form->frNome->textEdited("PEDRO");
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Alteração efetuada com sucesso."));
    EXPECT_EQ(Rows("Select T01_Usuario From T01_USUA Order By T01_Usuario"),
              (std::vector<QString>{"ADMIN", "PEDRO"}));
    form->close();
}

TEST_F(Users, UserOneIsNeverDeletedAndADeletedUsersRowsStay) {
    auto* form = new TForm064;
    form->FormActivate();
    Pick(*form, 1);
    messages.shown.clear();
    form->BotaoExcluiClick();
    EXPECT_EQ(Texts(), QString::fromUtf8(
                           "Este usuário (001) não pode ser excluído.\rVocê pode alterar o nome e senha ao invés de "
                           "excluí-lo."));
    Pick(*form, 2);
    // With No the row must survive, so the count stays at 2; the same click answered Yes then
    // removes it.
    messages.Answer(kResultNo);
    form->BotaoExcluiClick();
    EXPECT_EQ(Rows("Select Count(*) From T01_USUA"), std::vector<QString>{"2"});
    Pick(*form, 2);
    messages.Answer(kResultYes);
    form->BotaoExcluiClick();
    EXPECT_EQ(Rows("Select T01_NumUsuario From T01_USUA"), std::vector<QString>{"1"});
    // The only access row was seeded for user 2, so finding it here shows that the deletion
    // touches T01_USUA alone.
    EXPECT_EQ(Rows("Select T02_NumUsuario From T02_ACES"), std::vector<QString>{"2"});
    form->close();
}

}  // namespace
}  // namespace app::access::test
