// The date, amount, lookup and letter-case editors, typed into with QTest.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <utility>

#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/field_check.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

// Lays the editor out above a line edit that takes the focus away from it, and shows the window
// active.
bool ShowWithNext(QWidget& window, QWidget* editor, QLineEdit* next) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    layout->addWidget(next);
    return test::ShowAndActivate(window);
}

TEST(Amounts, ParseAndFormatTable) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case parse[] = {
        {"1.234,56", true, 1234.56}, {"1234,5", true, 1234.5}, {"-10", true, -10}, {",5", true, 0.5},
        {"0", true, 0},              {"", false, 0},           {"1,2,3", false, 0}, {"1.23,4", false, 0},
        {"12a", false, 0},           {"1,2.3", false, 0},      {"-", false, 0},     {"1.234.567,00", true, 1234567},
        // Without a comma, a lone "." before one or two digits is the decimal comma (the keypad's
        // key); before three it groups thousands; anything else is no amount.
        {"2500.50", true, 2500.5},   {"250.5", true, 250.5},   {".50", true, 0.5},  {"-2500.50", true, -2500.5},
        {"2.500", true, 2500},       {"2500.505", false, 0},   {"1.234.56", false, 0}, {"250.", false, 0},
        {"2.500.50", false, 0},
    };
    for (const Case& c : parse) {
        auto v = ParseAmount(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        }
    }
    EXPECT_EQ(FormatAmount(1234.5), "1.234,50");
    EXPECT_EQ(FormatAmount(0), "0,00");
    EXPECT_EQ(FormatAmount(-0.001), "0,00");
    EXPECT_EQ(FormatAmount(-1234567.891), "-1.234.567,89");
    EXPECT_EQ(FormatAmount(999.999), "1.000,00");
    EXPECT_EQ(FormatAmount(12, 0), "12");
}

// An amount holds as many decimals as its field keeps: a further digit is no amount, never rounded
// or cut away.
TEST(Amounts, MoreDecimalsThanTheFieldKeepsAreNoAmount) {
    struct Case {
        const char* text;
        int decimals;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"10,555", 2, false, 0}, {"1,005", 2, false, 0},  {"2500,505", 2, false, 0}, {"1.234,567", 2, false, 0},
        {"10,55", 2, true, 10.55}, {"10,5", 2, true, 10.5}, {"10,", 2, true, 10},     {"12,5", 0, false, 0},
        {"12.50", 0, false, 0},  {"1.234", 0, true, 1234}, {"0,1234", 4, true, 0.1234},
    };
    for (const Case& c : cases) {
        auto v = ParseAmount(c.text, c.decimals);
        EXPECT_EQ(v.has_value(), c.ok) << c.text << " " << c.decimals;
        if (v && c.ok) {
            EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(CalcEdit, TypedAmountIsFormattedOnExit) {
    QWidget window;
    auto* calc = new CalcEdit;
    auto* next = new QLineEdit;
    ASSERT_TRUE(ShowWithNext(window, calc, next));
    calc->setFocus();
    QTest::keyClicks(calc, "1234,5x");  // the letter is refused
    EXPECT_EQ(calc->text(), "1234,5");
    EXPECT_EQ(calc->Units(), 123450);
    next->setFocus();
    EXPECT_EQ(calc->text(), "1.234,50");
    EXPECT_TRUE(calc->alignment() & Qt::AlignRight);
    calc->clear();
    EXPECT_EQ(calc->Value(), 0.0);  // empty: no amount typed
}

// An amount that is no amount keeps what was typed; leaving the field says so, naming the field by
// its label, and puts the focus back. A dot typed as the decimal comma reads as one.
TEST(CalcEdit, ATextThatIsNoAmountIsKeptAndRefusedByName) {
    ScriptedMessages messages;
    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* calc = new CalcEdit;
    auto* next = new QLineEdit;
    grid->addWidget(new QLabel("Saldo Inicial"), 0, 0);
    grid->addWidget(calc, 0, 1);
    grid->addWidget(next, 1, 1);
    ASSERT_TRUE(test::ShowAndActivate(window));
    calc->setFocus();
    QTest::keyClicks(calc, "2500.50");
    next->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(calc->text(), "2.500,50");
    EXPECT_TRUE(messages.shown.empty());
    calc->setFocus();
    calc->selectAll();
    QTest::keyClicks(calc, "2500.5.0");
    next->setFocus(Qt::TabFocusReason);
    QTest::qWait(0);
    EXPECT_EQ(calc->text(), "2500.5.0");
    EXPECT_FALSE(calc->IsValid());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("O valor informado em \"Saldo Inicial\" não é válido."));
    EXPECT_EQ(QApplication::focusWidget(), calc);
    // The form's OK finds it too, and says it once.
    next->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(RefuseInvalidInput(&window));
    QTest::qWait(0);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), calc);
    calc->clear();
    EXPECT_FALSE(RefuseInvalidInput(&window));
}

// A length limit counts the digits typed, never the marks the display adds: a number shown with its
// thousands marks is whole, and a digit past the limit, typed or pasted, is refused, never cut. A
// number beyond the field's range is kept as typed and refused by the field's name; by default the
// range is what an amount field holds to the cent.
TEST(CalcEdit, ALengthLimitCountsDigitsAndANumberBeyondTheRangeIsRefusedByName) {
    ScriptedMessages messages;
    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* cheque = new CalcEdit(nullptr, 0);
    auto* amount = new CalcEdit;
    auto* next = new QLineEdit;
    cheque->SetMaxDigits(10);
    cheque->SetRange(0, 2147483647);
    grid->addWidget(new QLabel("No. do Cheque"), 0, 0);
    grid->addWidget(cheque, 0, 1);
    grid->addWidget(new QLabel("Valor"), 1, 0);
    grid->addWidget(amount, 1, 1);
    grid->addWidget(next, 2, 1);
    ASSERT_TRUE(test::ShowAndActivate(window));
    struct Case {
        CalcEdit* field;
        const char* typed;
        const char* shown;  // after leaving the field
        bool valid;
    };
    const Case cases[] = {
        {cheque, "123456789", "123.456.789", true},
        {cheque, "1234567890", "1.234.567.890", true},
        {cheque, "2147483647", "2.147.483.647", true},
        {cheque, "12345678901", "1.234.567.890", true},  // the eleventh digit is not taken
        {cheque, "3000000001", "3000000001", false},    // beyond the integer column
        {cheque, "-5", "-5", false},
        {amount, "69999999999999,99", "69.999.999.999.999,99", true},
        {amount, "-69999999999999,99", "-69.999.999.999.999,99", true},
        {amount, "70000000000000,01", "70000000000000,01", false},
        {amount, "123456789012345678,99", "123456789012345678,99", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        cheque->clear();
        amount->clear();
        c.field->setFocus();
        messages.shown.clear();
        QTest::keyClicks(c.field, c.typed);
        next->setFocus(Qt::TabFocusReason);
        QTest::qWait(0);
        EXPECT_EQ(c.field->text(), c.shown);
        EXPECT_EQ(c.field->IsValid(), c.valid);
        if (c.valid) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            const QString caption = c.field == cheque ? "No. do Cheque" : "Valor";
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("O valor informado em \"%1\" não é válido.").arg(caption));
            // Never read as a number: the reader has none to take.
            EXPECT_FALSE(c.field->Value().has_value());
            EXPECT_FALSE(c.field->Units().has_value());
        }
    }
    // Pasted digits past the limit are refused whole.
    cheque->clear();
    cheque->setFocus();
    cheque->insert("12345678901");
    EXPECT_EQ(cheque->text(), "");
    cheque->insert("1.234.567.890");
    EXPECT_EQ(cheque->text(), "1.234.567.890");
    EXPECT_EQ(cheque->Value(), 1234567890);
    // Without a limit, any number of digits is taken.
    amount->clear();
    amount->setFocus();
    QTest::keyClicks(amount, "123456789012345678");
    EXPECT_EQ(amount->text(), "123456789012345678");
    amount->clear();
    next->setFocus();
}

TEST(DateEdit, TypingCalendarAndExitCheck) {
    QWidget window;
    auto* date = new DateEdit;
    auto* next = new QLineEdit;
    ASSERT_TRUE(ShowWithNext(window, date, next));
    EXPECT_TRUE(date->IsBlank());
    EXPECT_FALSE(date->Date().isValid());
    EXPECT_EQ(date->Edit()->displayText(), "  /  /    ");  // a null date shows no digits
    date->Edit()->setFocus();
    date->Edit()->home(false);
    QTest::keyClicks(date->Edit(), "09012023");
    EXPECT_EQ(date->Date(), QDate(2023, 1, 9));
    next->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), next);
    // An impossible date keeps the focus and is reported, and said.
    ScriptedMessages messages;
    QSignalSpy invalid(date, &DateEdit::InvalidDate);
    date->Edit()->setFocus();
    date->Edit()->selectAll();
    QTest::keyClicks(date->Edit(), "31022023");
    next->setFocus();
    EXPECT_EQ(invalid.count(), 1);
    QTest::qWait(0);
    EXPECT_EQ(QApplication::focusWidget(), date->Edit());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("A data informada não é válida."));
    // A date before the minimum too.
    date->SetMinimumDate(QDate(2020, 1, 1));
    date->SetDate(QDate(2019, 12, 31));
    next->setFocus();
    EXPECT_EQ(invalid.count(), 2);
    QTest::qWait(0);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, QString::fromUtf8("A data informada não é válida. Informe uma data a partir de 01/01/2020."));
    date->SetDate({});
    EXPECT_TRUE(date->IsBlank());
    // The calendar button opens the titled calendar; choosing a day fills the field.
    QTest::mouseClick(date->Button(), Qt::LeftButton);
    QCalendarWidget* calendar = date->Calendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->windowTitle(), "Selecione a Data");
    EXPECT_EQ(calendar->weekdayTextFormat(Qt::Sunday).foreground().color(), QColor(Qt::red));
    calendar->setSelectedDate(QDate(2024, 2, 29));
    QTest::keyClick(calendar->findChild<QAbstractItemView*>(), Qt::Key_Return);
    EXPECT_EQ(date->Date(), QDate(2024, 2, 29));
    QTest::qWait(0);
    EXPECT_EQ(date->Calendar(), nullptr);
}

// However the date field gets the focus, the digits typed next replace the date it shows (a full
// mask would take no key at its end).
TEST(DateEdit, DigitsTypedAfterTheFocusArrivesReplaceTheDateShown) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* date = new DateEdit;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(date);
    layout->addWidget(after);
    ASSERT_TRUE(test::ShowAndActivate(window));
    QWidget other;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"by the program", [&] { date->Edit()->setFocus(); }},
        {"by Tab", [&] { QTest::keyClick(before, Qt::Key_Tab); }},
        {"by Shift+Tab",
         [&] {
             after->setFocus();
             QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
         }},
        {"by a click", [&] { QTest::mouseClick(date->Edit(), Qt::LeftButton, {}, date->Edit()->rect().center()); }},
        {"by its window's return",
         [&] {
             ASSERT_TRUE(test::ShowAndActivate(other));
             date->Edit()->setFocus();  // the focus it will have when its window is active again
             other.hide();
             ASSERT_TRUE(test::ShowAndActivate(window));
         }},
    };
    for (const auto& [name, focus] : ways) {
        SCOPED_TRACE(name);
        before->setFocus();
        date->SetDate(QDate(2026, 12, 15));
        date->Edit()->end(false);
        focus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), date->Edit());
        QTest::keyClicks(date->Edit(), "14122026");
        EXPECT_EQ(date->Date(), QDate(2026, 12, 14));
    }
}

// The part of the date a drag chooses with the click that gives the field its focus stays chosen:
// only a plain click selects the whole date.
TEST(DateEdit, APartChosenByDraggingWithTheFocusingClickStaysSelected) {
    QWidget window;
    auto* before = new QLineEdit;
    auto* date = new DateEdit;
    ASSERT_TRUE(ShowWithNext(window, date, before));
    QLineEdit* edit = date->Edit();
    // The point of the edit nearest before the character at position n.
    auto at = [&](int n) {
        for (int x = 0; x < edit->width(); ++x)
            if (edit->cursorPositionAt(QPoint(x, edit->height() / 2)) == n) return QPoint(x, edit->height() / 2);
        ADD_FAILURE() << "no point of the edit before position " << n;
        return QPoint();
    };
    auto drag = [&](QPoint to) {
        QMouseEvent e(QEvent::MouseMove, to, edit->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &e);
    };
    struct TCase {
        const char* what;
        int from, to;
        std::string selected;
    };
    for (const TCase& t : {TCase{"day to month", 0, 4, "15/1"}, TCase{"month to year", 3, 8, "12/20"},
                           TCase{"a plain click", 4, 4, "15/12/2026"}}) {
        SCOPED_TRACE(t.what);
        before->setFocus();
        date->SetDate(QDate(2026, 12, 15));
        QApplication::processEvents();
        ASSERT_NE(QApplication::focusWidget(), edit);
        QTest::mousePress(edit, Qt::LeftButton, {}, at(t.from));
        if (t.to != t.from) drag(at(t.to));
        QTest::mouseRelease(edit, Qt::LeftButton, {}, at(t.to));
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        EXPECT_EQ(edit->selectedText().toStdString(), t.selected);
    }
}

// Types text character by character as key events carrying the text (accents included).
void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

TEST(CaseEdit, UpperAndLowerCaseWithMaximumLength) {
    CaseEdit upper(LetterCase::Upper, 10), lower(LetterCase::Lower, 40);
    upper.show();
    lower.show();
    Type(&upper, QString::fromUtf8("joão da conceição"));
    EXPECT_EQ(upper.text(), QString::fromUtf8("JOÃO DA CO"));
    Type(&lower, QString::fromUtf8("Fulano@Exemplo.COM.br ÇÃ"));
    EXPECT_EQ(lower.text(), QString::fromUtf8("fulano@exemplo.com.br çã"));
}

// A lookup combo over rows of bank names and keys, shown in a window with a line edit after it.
struct ShownLookup {
    explicit ShownLookup(std::initializer_list<std::pair<const char*, int>> names)
        : rows({"T08_Banco", "T08_NumBanco"}), combo(new LookupCombo), next(new QLineEdit) {
        for (const auto& [name, key] : names) rows.AddRow({QString::fromUtf8(name), key});
        shown = ShowWithNext(window, combo, next);
        combo->SetSource(&rows, "T08_NumBanco", "T08_Banco");
    }
    MemoryRows rows;
    QWidget window;
    LookupCombo* combo;
    QLineEdit* next;
    bool shown = false;
};

TEST(LookupCombo, KeyAndDisplayColumns) {
    MemoryRows rows({"T08_Banco", "T08_NumBanco"});
    rows.AddRow({"BRADESCO", 7});
    rows.AddRow({"ITAU", 3});
    LookupCombo combo;
    combo.SetSource(&rows, "T08_NumBanco", "T08_Banco");
    EXPECT_EQ(combo.Key(), -1);
    EXPECT_EQ(combo.count(), 2);
    QSignalSpy changed(&combo, &LookupCombo::KeyChanged);
    combo.SetKey(3);
    EXPECT_EQ(combo.currentText(), "ITAU");
    EXPECT_EQ(combo.Key(), 3);
    combo.SetKey(99);  // no such row
    EXPECT_EQ(combo.Key(), -1);
    EXPECT_EQ(combo.currentText(), "");
    ASSERT_GE(changed.count(), 2);
    EXPECT_EQ(changed.back().at(0).toLongLong(), -1);
    combo.SetSource(&rows, "Falta", "T08_Banco");  // no key field: rows show, keys are -1
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.Key(), -1);
}

// A name typed into the combo, spaces included, chooses the first row that begins with it, in any
// case and without its accents; in the open list too. A name nothing begins with keeps the choice.
TEST(LookupCombo, ATypedNameChoosesTheRowThatBeginsWithIt) {
    ShownLookup shown(
        {{"BRADESCO", 1}, {"CAIXA ECONÔMICA FEDERAL", 2}, {"CAIXA GERAL", 3}, {"CAIXA GERAL DA LOJA", 4}});
    ASSERT_TRUE(shown.shown);
    LookupCombo* combo = shown.combo;
    QLineEdit* next = shown.next;
    struct Case {
        const char* typed;
        qint64 key;
    };
    const Case cases[] = {
        {"caixa", 2},       {"CAIXA G", 3},         {"caixa geral da", 4}, {"caixa geral da lojas", 4},
        {"caixa econo", 2}, {"CAIXA ECONÔMICA", 2}, {"b", 1},              {"x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        next->setFocus();
        combo->SetKey(-1);
        combo->setFocus();
        QSignalSpy chosen(combo, &QComboBox::activated);  // what a form stores
        Type(combo, QString::fromUtf8(c.typed));
        EXPECT_EQ(combo->Key(), c.key);
        EXPECT_EQ(chosen.isEmpty(), c.key == -1);
        EXPECT_FALSE(combo->view()->isVisible());  // a space opens no list
    }
    // Backspace takes back the last key.
    next->setFocus();
    combo->setFocus();
    Type(combo, "caixa geral d");
    EXPECT_EQ(combo->Key(), 4);
    QTest::keyClick(combo, Qt::Key_Backspace);
    QTest::keyClick(combo, Qt::Key_Backspace);
    EXPECT_EQ(combo->Key(), 3);  // the first row that begins with "caixa geral"
    Type(combo, " d");
    EXPECT_EQ(combo->Key(), 4);
    // In the open list the typed name moves the list's row as well.
    next->setFocus();
    combo->setFocus();
    combo->showPopup();
    ASSERT_TRUE(combo->view()->isVisible());
    Type(combo->view(), "caixa g");
    EXPECT_EQ(combo->Key(), 3);
    EXPECT_EQ(combo->view()->currentIndex().row(), 2);
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
}

// A name typed again after a pause chooses the row it names: after a pause (the application's
// keyboard input interval), a key that alone begins a row's name starts a new name, even where the
// old name with it would still begin a row; a key that begins none continues the old name. Without
// a pause every key adds to the name. The same in the open list.
TEST(LookupCombo, ANameTypedAgainAfterAPauseChoosesTheRowItNames) {
    ShownLookup shown({{"BANCO DO BRASIL 1234-5", 1}, {"BANCO ITAU 5678-9", 2}, {"CAIXA ECONÔMICA", 3},
                       {"CAIXA GERAL", 4}, {"PAPELARIA CENTRAL", 5}, {"PAPELARIA DO ZE", 6}});
    ASSERT_TRUE(shown.shown);
    LookupCombo* combo = shown.combo;
    qint64 now = 1000;
    SetTicks([&now] { return now; });
    struct Restore {
        ~Restore() { SetTicks(nullptr); }
    } restore;
    const int pause = QApplication::keyboardInputInterval();
    struct Case {
        const char* first;
        int pause;  // after the first keys
        const char* then;
        qint64 key;
    };
    const Case cases[] = {
        {"banco", pause + 1, "caixa g", 4},
        {"caixa e", pause + 1, "caixa g", 4},  // "caixa ec" would still begin a row: a new name all the same
        {"pa", pause + 1, "papelaria d", 6},   // and so would "pap"
        {"caixa", pause + 1, "caixa", 3},      // the same name typed again
        {"caixa", pause + 1, " g", 4},         // a blank begins no name: it continues the old one
        {"banco", pause + 1, " i", 2},
        {"caixa g", pause + 1, "eral", 4},
        {"banco", pause + 1, "xyz", 1},        // nothing begins with the key either: the choice stays
        {"banco", 0, "caixa g", 1},            // no pause: the keys add to the name
        {"banco", pause, "caixa g", 1},        // no longer than the interval: no pause
        {"bancox", pause + 1, "c", 3},          // a name that began no row before the pause
    };
    for (const bool open : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.first) + " / " + std::to_string(c.pause) + " / " + c.then +
                         (open ? " in the open list" : ""));
            shown.next->setFocus();
            combo->SetKey(-1);
            combo->setFocus();
            if (open) combo->showPopup();
            QWidget* target = open ? static_cast<QWidget*>(combo->view()) : combo;
            for (QChar ch : QString(c.first)) {
                now += 150;  // a slow typist's keys
                Type(target, ch);
            }
            now += c.pause;
            bool first = true;
            for (QChar ch : QString(c.then)) {
                if (!first) now += 150;
                first = false;
                Type(target, ch);
            }
            EXPECT_EQ(combo->Key(), c.key);
            combo->hidePopup();
        }
    }
}

// Sends the keys a script names to w: a character is a key that types it (a capital with Shift
// held), "{Name}" a key that types nothing (Shift, Ctrl, Alt, AltGr, Caps, Num, a level shift that
// X reports with no key of Qt's own and no text, the dead accents "~" and "´", Down), "{+text}" an
// input method's composition under way and "{=text}" its commit.
void Keys(QWidget* w, const QString& script) {
    static const std::map<QString, std::pair<int, Qt::KeyboardModifiers>> named = {
        {"Shift", {Qt::Key_Shift, Qt::ShiftModifier}},   {"Ctrl", {Qt::Key_Control, Qt::ControlModifier}},
        {"Alt", {Qt::Key_Alt, Qt::AltModifier}},         {"AltGr", {Qt::Key_AltGr, Qt::NoModifier}},
        {"Caps", {Qt::Key_CapsLock, Qt::NoModifier}},    {"Num", {Qt::Key_NumLock, Qt::NoModifier}},
        {"Level5", {Qt::Key_unknown, Qt::NoModifier}},
        {"~", {Qt::Key_Dead_Tilde, Qt::NoModifier}},     {QString::fromUtf8("´"), {Qt::Key_Dead_Acute, Qt::NoModifier}},
        {"Down", {Qt::Key_Down, Qt::NoModifier}},
    };
    for (int i = 0; i < script.size(); ++i) {
        if (script[i] != '{') {
            const QChar c = script[i];
            QKeyEvent press(QEvent::KeyPress, 0, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            continue;
        }
        const int end = script.indexOf('}', i);
        const QString name = script.mid(i + 1, end - i - 1);
        i = end;
        if (name.startsWith('+') || name.startsWith('=')) {
            QInputMethodEvent compose(name.startsWith('+') ? name.mid(1) : QString(), {});
            if (name.startsWith('=')) compose.setCommitString(name.mid(1));
            QApplication::sendEvent(w, &compose);
            continue;
        }
        const auto [key, modifiers] = named.at(name);
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(w, &press);
    }
}

// Keys that only modify or compose keep the name typed so far, in the combo and in its open list:
// capitals typed with Shift pressed before each word, a dead accent before its letter, the accented
// letter composed by a key or committed by an input method. A move through the list or a click
// starts a new name.
TEST(LookupCombo, ShiftDeadKeysAndCompositionsKeepTheTypedName) {
    ShownLookup shown({{"BANCO DO BRASIL 1234-5", 1}, {"BANCO ITAU 5678-9", 2}, {"CAIXA ECONÔMICA", 3},
                       {"CAIXA GERAL", 4}, {"JOANA SOUZA", 5}, {"JOÃO SOUZA", 6}, {"JOSÉ LIMA", 7}});
    ASSERT_TRUE(shown.shown);
    LookupCombo* combo = shown.combo;
    QLineEdit* next = shown.next;
    struct Case {
        const char* keys;
        qint64 key;
    };
    const Case cases[] = {
        {"{Shift}BANCO {Shift}I", 2},
        {"{Shift}CAIXA {Shift}G", 4},
        {"{Caps}CAIXA G", 4},
        {"banco {Ctrl}{Alt}{AltGr}{Num}i", 2},
        {"banco {Level5}i", 2},         // a fifth-level shift
        {"jo{~}ao", 6},                 // the dead key, then the letter as typed
        {"jo{~}ão", 6},                 // the letter composed by the key
        {"jo{+~}{=ã}o", 6},             // composed by an input method
        {"{Shift}JOS{´}{Shift}{=É}", 7},
        {"caixa{Down}j", 5},            // a move starts a new name
    };
    for (const bool open : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QString::fromUtf8(c.keys).toStdString() + (open ? " in the open list" : ""));
            next->setFocus();
            combo->SetKey(-1);
            combo->setFocus();
            if (open) combo->showPopup();
            Keys(open ? static_cast<QWidget*>(combo->view()) : combo, QString::fromUtf8(c.keys));
            EXPECT_EQ(combo->Key(), c.key);
            combo->hidePopup();
        }
    }
    // A click that opens the list starts a new name as well.
    next->setFocus();
    combo->setFocus();
    Keys(combo, "caixa");
    QTest::mouseClick(combo, Qt::LeftButton);
    ASSERT_TRUE(combo->view()->isVisible());
    Keys(combo->view(), "j");
    EXPECT_EQ(combo->Key(), 5);
    combo->hidePopup();
}

}  // namespace
}  // namespace platform::ui
