// The client and supplier listings: their statements for each choice, the parties they print in
// name order with the count, the ticked box of a deactivated party, the full sheet's labels, and
// the not-found message.
#include "app/reports/parties/party_listings.h"

#include <QAbstractButton>
#include <algorithm>
#include <gtest/gtest.h>

#include "engine/components/query/query.h"
#include "platform/report/engine/fonts.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

using platform::report::DisplayList;
using platform::report::DrawItem;

// Test data shared by the tests below: three clients and one supplier, added on top of what
// ReportFormTest prepares. The tests drive TFormCadastro by choosing a radio button and clicking
// preview or print, then read the resulting display list or PDF. The two static helpers reduce a
// display list to strings that can be compared directly.
class PartyListingTest : public ReportFormTest {
protected:
    void SetUp() override {
        ReportFormTest::SetUp();
        struct Client {
            const char* name;
            bool off;
            double deleted;
        };
        // The clients go in against name order, so a listing that merely followed insertion order
        // would print BRUNO before ANA. CARLOS carries a deletion date and is not deactivated: if
        // he shows up anywhere, the deletion filter failed, not the choice.
        for (const Client& c : {Client{"CARLOS", false, Day(2023, 1, 2)}, Client{"BRUNO", true, 0}, Client{"ANA", false, 0}})
            Add("T04_CLIE", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T04_Cliente")->SetAsString(c.name);
                t.FieldByName("T04_Desativado")->SetAsBoolean(c.off);
                t.FieldByName("T04_NomeMae")->SetAsString("MARIA");
                t.FieldByName("T04_Telefone1")->SetAsString("(11) 5555-0000");
                t.FieldByName("T04_DataNasc")->SetAsDateTime(Day(1980, 5, 17));
                // Live clients leave the field unset, because the listing statements select them
                // with "T04_Exclusao is Null".
                if (c.deleted > 0) t.FieldByName("T04_Exclusao")->SetAsDateTime(c.deleted);
            });
        // T05_Desativado is not written for DELTA, yet the cases below expect it under choice 0
        // and with an empty box, so an unset flag has to count as False.
        Add("T05_FORN", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T05_Fornecedor")->SetAsString("DELTA");
            t.FieldByName("T05_Fax")->SetAsString("(11) 4444-0000");
        });
    }

    // Names and boxes of the printed parties, in order: "ANA [ ]", "BRUNO [x]".
    static std::vector<std::string> Parties(const DisplayList& list, const std::string& nameField,
                                            const std::string& boxField) {
        // The box is attached to the latest name collected, so this relies on each name coming
        // before its box in item order. A box met before the first name is skipped, as there is no
        // entry to extend.
        std::vector<std::string> out;
        for (const auto& page : list.pages)
            for (const auto& item : page.items) {
                if (item.element == nameField) out.push_back(item.text);
                if (item.element == boxField && item.kind == DrawItem::Kind::CheckBox && !out.empty())
                    out.back() += item.checked ? " [x]" : " [ ]";
            }
        return out;
    }
    static std::string Count(const DisplayList& list) {
        for (const auto& page : list.pages)
            for (const auto& item : page.items)
                if (item.element == "ppContagem") return item.text;
        // A marker instead of an empty string keeps a missing count item distinct from one that
        // printed nothing.
        return "<none>";
    }
};

TEST_F(PartyListingTest, StatementLinesForEachChoice) {
    struct Case {
        CadastroId id;
        int choice;
        QStringList lines;
    };
    // Lines are compared character for character, including trailing blanks and the case of the
    // table name, which differs between T04_CLIE and T04_Clie. Choice 0 keeps active parties and 1
    // deactivated ones, while 2 takes both by dropping the T04_Desativado or T05_Desativado line.
    const Case cases[] = {
        {CadastroId::ClientesResumida, 0,
         {"Select * From T04_CLIE      ", "Where T04_Exclusao is Null  ", "and T04_Desativado = False",
          "Order By T04_Cliente        "}},
        {CadastroId::ClientesResumida, 1,
         {"Select * From T04_CLIE      ", "Where T04_Exclusao is Null  ", "and T04_Desativado = True ",
          "Order By T04_Cliente        "}},
        {CadastroId::ClientesResumida, 2,
         {"Select * From T04_CLIE      ", "Where T04_Exclusao is Null  ", "Order By T04_Cliente        "}},
        {CadastroId::ClientesCompleta, 0,
         {"Select * From T04_Clie      ", "Where T04_Exclusao is Null  ", "and T04_Desativado = False",
          "Order By T04_Cliente        "}},
        {CadastroId::FornecedoresResumida, 1,
         {"Select * From T05_Forn      ", "Where T05_Exclusao is Null  ", "and T05_Desativado = True ",
          "Order By T05_Fornecedor     "}},
        {CadastroId::FornecedoresCompleta, 2,
         {"Select * From T05_Forn      ", "Where T05_Exclusao is Null  ", "Order By T05_Fornecedor     "}},
    };
    for (const Case& c : cases) {
        TFormCadastro form(*dm, c.id);
        form.RadioGroup2->button(c.choice)->setChecked(true);
        // The choice is read back through checkedId, so the button ids have to match the numbers
        // LinhasCadastro expects.
        EXPECT_EQ(LinhasCadastro(form.Definicao(), form.RadioGroup2->checkedId()), c.lines)
            << form.Definicao().forma << " " << c.choice;
    }
    // An untouched form starts on choice 0, active parties only.
    TFormCadastro form(*dm, CadastroId::ClientesResumida);
    EXPECT_EQ(form.RadioGroup2->checkedId(), 0);
}

// Live parties in name order, the deactivated one ticked, the count of printed parties.
TEST_F(PartyListingTest, PartiesPrintedWithTheirBoxAndCount) {
    struct Case {
        CadastroId id;
        int choice;
        std::vector<std::string> parties;
        const char* count;
    };
    // The count follows the printed parties, not the table rows: choice 2 gives "2" for clients
    // although the table holds three, since CARLOS is deleted.
    const Case cases[] = {
        {CadastroId::ClientesResumida, 0, {"ANA [ ]"}, "1"},
        {CadastroId::ClientesResumida, 1, {"BRUNO [x]"}, "1"},
        {CadastroId::ClientesResumida, 2, {"ANA [ ]", "BRUNO [x]"}, "2"},
        {CadastroId::ClientesCompleta, 2, {"ANA [ ]", "BRUNO [x]"}, "2"},
        {CadastroId::FornecedoresResumida, 2, {"DELTA [ ]"}, "1"},
        {CadastroId::FornecedoresCompleta, 0, {"DELTA [ ]"}, "1"},
    };
    for (const Case& c : cases) {
        // A new form for each case means the report examined below cannot be left over from the
        // previous choice.
        TFormCadastro form(*dm, c.id);
        SCOPED_TRACE(form.Definicao().forma);
        form.RadioGroup2->button(c.choice)->setChecked(true);
        form.BotaoVisualizaClick();
        ASSERT_TRUE(form.UltimoRelatorio());
        const bool clients = c.id == CadastroId::ClientesResumida || c.id == CadastroId::ClientesCompleta;
        EXPECT_EQ(Parties(*form.UltimoRelatorio(), clients ? "T04_CLIENTE" : "T05_FORNECEDOR",
                          clients ? "T04_DESATIVADO" : "T05_DESATIVADO"),
                  c.parties);
        EXPECT_EQ(Count(*form.UltimoRelatorio()), c.count);
        EXPECT_EQ(form.UltimoRelatorio()->documentName, form.Definicao().titulo);
    }
}

TEST_F(PartyListingTest, FullSheetAndShortListInThePdf) {
    TFormCadastro sheet(*dm, CadastroId::ClientesCompleta);
    sheet.RadioGroup2->button(2)->setChecked(true);
    sheet.BotaoImprimeClick();
    std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Número ......:", "Cadastrado em:"})) << text;
    EXPECT_TRUE(HasLine(text, {"Cliente .....:", "ANA"}));
    EXPECT_TRUE(HasLine(text, {"Data Nasc. ..:", "17/05/1980", "Sexo ........:"}));
    EXPECT_TRUE(HasLine(text, {"Nome da Mãe .:", "MARIA"}));
    EXPECT_TRUE(HasLine(text, {"Bairro ......:", "Desativado"}));
    // ANA and BRUNO make up the total under choice 2.
    EXPECT_TRUE(HasLine(text, {"Total ...:", "2"}));
    TFormCadastro list(*dm, CadastroId::ClientesResumida);
    // No button is chosen here, so the short list prints with the default choice 0. The PDF text
    // is read again afterwards because the variable still holds the full sheet.
    list.BotaoImprimeClick();
    text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Relação dos clientes (resumida)"})) << text;
    EXPECT_TRUE(HasLine(text, {"Nome do Cliente", "Desat.", "Data Nasc.", "Telefone 1"}));
    EXPECT_TRUE(HasLine(text, {"ANA", "17/05/1980", "(11) 5555-0000"}));
}

// The full sheets print every value whole: a field without a right-hand neighbour has the line up
// to the margin, one beside a neighbour ends before the neighbour's label, and the block keeps its
// height.
TEST_F(PartyListingTest, FullSheetsPrintWholeValues) {
    const std::string name60 = "EDP SÃO PAULO DISTRIBUIÇÃO DE ENERGIA S.A. - FILIAL INTERIOR";
    const std::string obs60(60, 'O');
    const std::string school30 = "ENSINO SUPERIOR COMPLETO EM AD";
    const std::string street = std::string(40, 'R');
    Add("T04_CLIE", [&](korvel::TKORVELTable& t) {
        // The name is converted with ToTable for storage but compared below with the original
        // UTF-8 string, so its accents must survive the way through the table and back.
        t.FieldByName("T04_Cliente")->SetAsString(shell::ToTable(QString::fromStdString(name60)).c_str());
        t.FieldByName("T04_Desativado")->SetAsBoolean(false);
        t.FieldByName("T04_Escolaridade")->SetAsString(school30);
        t.FieldByName("T04_Endereco")->SetAsString(street);
        t.FieldByName("T04_Obs1")->SetAsString(obs60);
        t.FieldByName("T04_CNPJ")->SetAsString("123456789012345");
    });
    Add("T05_FORN", [&](korvel::TKORVELTable& t) {
        t.FieldByName("T05_Fornecedor")->SetAsString(shell::ToTable(QString::fromStdString(name60)).c_str());
        t.FieldByName("T05_Obs2")->SetAsString(obs60);
    });
    for (CadastroId id : {CadastroId::ClientesCompleta, CadastroId::FornecedoresCompleta}) {
        TFormCadastro form(*dm, id);
        SCOPED_TRACE(form.Definicao().forma);
        form.RadioGroup2->button(2)->setChecked(true);
        form.BotaoVisualizaClick();
        ASSERT_TRUE(form.UltimoRelatorio());
        std::vector<std::string> texts;
        std::vector<double> rules;
        for (const auto& page : form.UltimoRelatorio()->pages)
            for (const auto& item : page.items) {
                if (item.kind == DrawItem::Kind::Text) {
                    texts.push_back(item.text);
                    // The right limit is 12 + 186.002 = 198.002 mm from the page's left edge.
                    // Adding the measured width to x treats x as the left end of the text, and the
                    // small tolerance absorbs rounding.
                    EXPECT_LE(item.x + platform::report::TextWidthMm(item.font, item.text), 12 + 186.002 + 1e-6)
                        << item.text;
                }
                // Keeps lines strictly between 26.552 mm (12 + 14.552) and 276.708 mm (297 - 15 -
                // 5.292).
                const bool body = item.y > 12 + 14.552 && item.y < 297 - 15 - 5.292;  // not the page frame
                if (item.kind == DrawItem::Kind::Line && body) rules.push_back(item.y);
            }
        // Whole-string equality: a value cut short or split over two items does not match.
        auto printed = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
        EXPECT_TRUE(printed(name60));
        EXPECT_TRUE(printed(obs60));
        // These three fields were filled only for the client, so the supplier sheet has nothing to
        // look for.
        if (id == CadastroId::ClientesCompleta) {
            EXPECT_TRUE(printed(school30));  // beside "CNPJ ........:"
            EXPECT_TRUE(printed(street));
            EXPECT_TRUE(printed("123456789012345"));
        }
        // One block per party, each as high as designed.
        ASSERT_GE(rules.size(), 2u);
        // The distance between the first two body lines is one block's height, 94 mm for clients
        // and 61 mm for suppliers. The parties from SetUp are listed too, so there is more than
        // one block to measure.
        EXPECT_NEAR(rules[1] - rules[0], id == CadastroId::ClientesCompleta ? 94 : 61, 1e-6);
    }
}

TEST_F(PartyListingTest, NothingFound) {
    TFormCadastro form(*dm, CadastroId::FornecedoresResumida);
    // DELTA is the only supplier and is not deactivated, so choice 1 selects nobody.
    form.RadioGroup2->button(1)->setChecked(true);
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Fornecedores não encontrados."));
    // An empty result must stop before layout: the message is shown, no report is kept and no
    // preview opens.
    EXPECT_FALSE(form.UltimoRelatorio());
    EXPECT_EQ(ui.previews, 0);
}

}  // namespace
}  // namespace app::reports::test
