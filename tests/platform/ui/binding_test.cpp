// Editors bound to the fields of a dataset: they follow the current record, typing edits the
// record, posting writes the typed values and cancelling shows the stored ones again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <optional>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/platform/dataset/vector_dataset.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using platform::TDataSetState;
using platform::TFieldType;
using platform::TVariant;
using platform::dstest::TColumn;
using platform::dstest::TVectorDataSet;

platform::TDateTime Day(int y, int m, int d) { return platform::EncodeDate(y, m, d); }

struct Form {
    TVectorDataSet ds{std::vector<TColumn>{{"T04_Cliente", TFieldType::ftString, 40},
                                           {"T04_DataNasc", TFieldType::ftDate},
                                           {"T04_Desativado", TFieldType::ftBoolean},
                                           {"T04_NumBanco", TFieldType::ftInteger},
                                           {"T04_Valor", TFieldType::ftFloat}}};
    platform::TDataSource source;
    QWidget window;
    CaseEdit* name = new CaseEdit(LetterCase::Upper, 40);
    DateEdit* birth = new DateEdit;
    QCheckBox* inactive = new QCheckBox("Desativar");
    LookupCombo* bank = new LookupCombo;
    CalcEdit* amount = new CalcEdit;
    MemoryRows banks{{"T08_Banco", "T08_NumBanco"}};

    Form() {
        ds.AddRow({TVariant(std::string("JO\xC3O")), TVariant::FromDate(Day(1980, 5, 17)), TVariant(false),
                   TVariant(int32_t(3)), TVariant(10.5)});  // "JOÃO" in Windows-1252
        ds.AddRow({TVariant(std::string("MARIA")), TVariant::Null(), TVariant(true), TVariant::Null(), TVariant::Null()});
        banks.AddRow({"BRADESCO", 7});
        banks.AddRow({"ITAU", 3});
        bank->SetSource(&banks, "T08_NumBanco", "T08_Banco");
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{name, birth, inactive, bank, amount}) layout->addWidget(w);
        new FieldBinding(name, &source, "T04_Cliente");
        new FieldBinding(birth, &source, "T04_DataNasc");
        new FieldBinding(inactive, &source, "T04_Desativado");
        new FieldBinding(bank, &source, "T04_NumBanco");
        new FieldBinding(amount, &source, "T04_Valor");
        source.SetDataSet(&ds);
        ds.Open();
    }
    ~Form() {
        ds.Close();
        source.SetDataSet(nullptr);
    }
};

TEST(FieldBinding, EditorsFollowTheCurrentRecord) {
    Form f;
    EXPECT_EQ(f.name->text(), QString::fromUtf8("JOÃO"));
    EXPECT_EQ(f.birth->Date(), QDate(1980, 5, 17));
    EXPECT_FALSE(f.inactive->isChecked());
    EXPECT_EQ(f.bank->currentText(), "ITAU");
    EXPECT_EQ(f.amount->text(), "10,50");
    f.ds.Next();
    EXPECT_EQ(f.name->text(), "MARIA");
    EXPECT_TRUE(f.birth->IsBlank());
    EXPECT_TRUE(f.inactive->isChecked());
    EXPECT_EQ(f.bank->Key(), -1);
    EXPECT_EQ(f.amount->text(), "");
    f.ds.Close();
    EXPECT_FALSE(f.name->isEnabled());  // no field while closed
}

TEST(FieldBinding, TypingEditsAndPostingWritesTheValues) {
    Form f;
    ASSERT_TRUE(test::ShowAndActivate(f.window));
    f.name->setFocus();
    f.name->selectAll();
    QTest::keyClicks(f.name, "jose");
    EXPECT_EQ(f.ds.State(), TDataSetState::dsEdit);  // typing put the record into edit mode
    f.birth->Edit()->setFocus();
    f.birth->Edit()->selectAll();
    QTest::keyClicks(f.birth->Edit(), "29022024");
    QTest::mouseClick(f.inactive, Qt::LeftButton, {}, QPoint(6, f.inactive->height() / 2));  // on the box
    f.bank->setFocus();
    QTest::keyClick(f.bank, Qt::Key_Up);  // ITAU -> BRADESCO
    f.amount->setFocus();
    f.amount->selectAll();
    QTest::keyClicks(f.amount, "1.234,5");
    f.ds.Post();
    EXPECT_EQ(f.ds.FieldByName("T04_Cliente")->AsString(), "JOSE");
    EXPECT_EQ(f.ds.FieldByName("T04_DataNasc")->AsDateTime(), Day(2024, 2, 29));
    EXPECT_TRUE(f.ds.FieldByName("T04_Desativado")->AsBoolean());
    EXPECT_EQ(f.ds.FieldByName("T04_NumBanco")->AsInteger(), 7);
    EXPECT_DOUBLE_EQ(f.ds.FieldByName("T04_Valor")->AsFloat(), 1234.5);
    // Accented text is stored as Windows-1252 bytes.
    f.name->selectAll();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("ç"));
    QApplication::sendEvent(f.name, &press);
    f.ds.Post();
    EXPECT_EQ(f.ds.FieldByName("T04_Cliente")->AsString(), "\xC7");
}

TEST(FieldBinding, CancelShowsTheStoredValuesAgainAndClearedValuesStoreNull) {
    Form f;
    ASSERT_TRUE(test::ShowAndActivate(f.window));
    f.name->setFocus();
    QTest::keyClicks(f.name, "X");
    f.birth->Edit()->setFocus();
    f.birth->Edit()->selectAll();
    QTest::keyClick(f.birth->Edit(), Qt::Key_Delete);
    EXPECT_EQ(f.ds.State(), TDataSetState::dsEdit);
    f.ds.Cancel();
    EXPECT_EQ(f.name->text(), QString::fromUtf8("JOÃO"));
    EXPECT_EQ(f.birth->Date(), QDate(1980, 5, 17));
    // A cleared date stores null.
    f.birth->Edit()->selectAll();
    QTest::keyClick(f.birth->Edit(), Qt::Key_Delete);
    f.ds.Post();
    EXPECT_TRUE(f.ds.FieldByName("T04_DataNasc")->IsNull());
    // So does a choice cleared with Delete.
    f.bank->setFocus();
    QTest::keyClick(f.bank, Qt::Key_Delete);
    EXPECT_EQ(f.bank->Key(), -1);
    f.ds.Post();
    EXPECT_TRUE(f.ds.FieldByName("T04_NumBanco")->IsNull());
    // Moving to another record without typing writes nothing.
    f.ds.Next();
    EXPECT_EQ(f.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(f.ds.FieldByName("T04_Cliente")->AsString(), "MARIA");
}

// What an amount field holds when the record is posted, however the text got there (pasted here,
// as a user's Ctrl+V puts it in): an empty field leaves the column empty, an amount within the
// field's range is stored, and anything else is refused by the field's name: the post fails and
// the column keeps what it had.
TEST(FieldBinding, AnAmountIsStoredAsTheFieldReadsItOrRefusedByItsName) {
    struct Case {
        const char* text;
        double minimum, maximum;     // the field's range
        std::optional<double> want;  // the stored value; nothing for an empty column
        bool refused;
    };
    const double big = kMaxAmount;
    const Case cases[] = {
        {"", -big, big, std::nullopt, false},
        {"1.234,5", -big, big, 1234.5, false},
        {"-0,01", -big, big, -0.01, false},
        {"70.000.000.000.000,00", -big, big, 70'000'000'000'000.0, false},
        {"-70.000.000.000.000,00", -big, big, -70'000'000'000'000.0, false},
        {"70.000.000.000.000,01", -big, big, std::nullopt, true},
        {"-70.000.000.000.000,01", -big, big, std::nullopt, true},
        {"1,005", -big, big, std::nullopt, true},
        {"1.2.3", -big, big, std::nullopt, true},
        {"12,345", -big, big, std::nullopt, true},
        {"1.000,00", 0, 1000, 1000.0, false},
        {"1.000,01", 0, 1000, std::nullopt, true},
        {"-1", 0, 1000, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Form f;
        f.amount->SetRange(c.minimum, c.maximum);
        ASSERT_TRUE(test::ShowAndActivate(f.window));
        f.amount->setFocus();
        QApplication::clipboard()->setText(QString::fromUtf8(c.text));
        QTest::keyClick(f.amount, Qt::Key_A, Qt::ControlModifier);
        if (*c.text)
            QTest::keyClick(f.amount, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(f.amount, Qt::Key_Delete);
        ASSERT_EQ(f.amount->text(), QString::fromUtf8(c.text));
        ASSERT_EQ(f.ds.State(), TDataSetState::dsEdit);
        if (c.refused) {
            try {
                f.ds.Post();
                ADD_FAILURE() << "posted";
            } catch (const std::exception& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), f.amount->InvalidText());
            }
            EXPECT_EQ(f.ds.State(), TDataSetState::dsEdit);
            f.ds.Cancel();
            EXPECT_DOUBLE_EQ(f.ds.FieldByName("T04_Valor")->AsFloat(), 10.5);
        } else {
            f.ds.Post();
            platform::TField* stored = f.ds.FieldByName("T04_Valor");
            if (c.want)
                EXPECT_DOUBLE_EQ(stored->AsFloat(), *c.want);
            else
                EXPECT_TRUE(stored->IsNull());
        }
    }
}

// An editor the form shows but does not let the user change, whether it was made so before the
// dataset opened (when the binding had it disabled for want of a field) or by the form's own
// setEnabled while it showed a record: no load, move, close and reopen enables it again, and a
// text that reaches it is never written into the record. An editor the form enables again is
// enabled on the next load.
TEST(FieldBinding, AnEditorTheFormDisabledStaysDisabledAndIsNeverWritten) {
    for (const bool beforeOpen : {true, false}) {
        SCOPED_TRACE(beforeOpen ? "made display-only while closed" : "disabled by the form while open");
        Form f;
        if (beforeOpen) {
            f.ds.Close();
            MakeDisplayOnly(f.amount);
            f.ds.Open();
        }
        f.name->setEnabled(false);
        if (!beforeOpen) f.amount->setEnabled(false);
        auto disabled = [&] { return !f.amount->isEnabled() && !f.name->isEnabled(); };
        EXPECT_TRUE(disabled());
        f.ds.Next();
        EXPECT_TRUE(disabled());
        f.ds.First();
        EXPECT_TRUE(disabled());
        f.ds.Close();
        f.ds.Open();
        EXPECT_TRUE(disabled());
        f.ds.Edit();
        f.ds.Cancel();
        EXPECT_TRUE(disabled());
        EXPECT_TRUE(f.birth->isEnabled());
        // Texts put into them as an edit would (a paste, a drop) store nothing.
        f.amount->setText("4.500,00");
        emit f.amount->textEdited(f.amount->text());
        f.name->setText("OUTRO");
        emit f.name->textEdited(f.name->text());
        f.birth->SetDate(QDate(2001, 1, 1));  // an edit of an enabled editor, so that a post stores
        emit f.birth->Edit()->textEdited(f.birth->Edit()->text());
        ASSERT_EQ(f.ds.State(), TDataSetState::dsEdit);
        f.ds.Post();
        EXPECT_DOUBLE_EQ(f.ds.FieldByName("T04_Valor")->AsFloat(), 10.5);
        EXPECT_EQ(f.ds.FieldByName("T04_Cliente")->AsString(), "JO\xC3O");
        EXPECT_EQ(f.ds.FieldByName("T04_DataNasc")->AsDateTime(), Day(2001, 1, 1));
        // Enabled again by the form: the binding follows.
        f.name->setEnabled(true);
        f.ds.Next();
        EXPECT_TRUE(f.name->isEnabled());
        f.ds.Close();
        EXPECT_FALSE(f.name->isEnabled());
        f.ds.Open();
        EXPECT_TRUE(f.name->isEnabled());
        EXPECT_FALSE(f.amount->isEnabled());
    }
}

// A click on a row that is not the current one makes it current and is still a click (and so is
// the first click of a double click): following the dataset to the row must not rebuild the rows
// under the mouse.
TEST(GridBinding, AClickOnAnotherRowIsAClick) {
    platform::TClientDataSet ds;
    ds.FieldDefs().Add("NOME", TFieldType::ftString, 20);
    ds.CreateDataSet();
    for (const char* name : {"ANA", "BIA", "CAIO"}) {
        ds.Append();
        ds.FieldByName("NOME")->SetAsString(name);
        ds.Post();
    }
    ds.First();
    platform::TDataSource source;
    source.SetDataSet(&ds);
    GridView grid;
    new GridBinding(&grid, &source);
    grid.resize(400, 300);
    ASSERT_TRUE(test::ShowAndActivate(grid));
    QSignalSpy clicks(&grid, &QAbstractItemView::clicked);
    const QRect third = grid.visualRect(grid.model()->index(2, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(clicks.count(), 1);
    source.SetDataSet(nullptr);
}

}  // namespace
}  // namespace platform::ui
