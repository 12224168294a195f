#pragma once
// A date field: a masked edit "dd/mm/aaaa" (blanks where nothing is typed, so a null date shows
// no digits) with a button that opens a calendar titled "Selecione a Data", weekends coloured.
// The date is checked when the focus leaves: an impossible date (or one before the minimum)
// keeps the focus in the field, is reported through InvalidDate and said in a message. The field
// selects its text whenever it gets the focus: the digits typed then replace the date shown.
#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace platform::ui {

// What the program says of a typed date that does not exist.
inline constexpr const char* kInvalidDateText = "A data informada não é válida.";

class DateEdit : public QWidget {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);

    // The typed date; a null QDate when nothing (or something impossible) is typed.
    QDate Date() const;
    void SetDate(const QDate& date);  // a null date clears the field
    bool IsBlank() const;
    void SetMinimumDate(const QDate& date) { minimum_ = date; }
    QDate MinimumDate() const { return minimum_; }
    // Whether the field is blank or holds a real date not before the minimum.
    bool IsValid() const { return TextIsValid(); }
    // The message for a text that is not valid: the date does not exist, or it lies before the
    // minimum (which the message then names).
    QString InvalidText() const;
    // The calendar's title ("Selecione a Data" unless set).
    void SetCalendarTitle(const QString& title) { calendarTitle_ = title; }

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    // The calendar while it is open, else null.
    QCalendarWidget* Calendar() const { return calendar_; }
    void OpenCalendar();

signals:
    void DateChanged(const QDate& date);
    void InvalidDate(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TextIsValid() const;

    QLineEdit* edit_;
    QToolButton* button_;
    QCalendarWidget* calendar_ = nullptr;
    QDate minimum_;
    QString calendarTitle_ = "Selecione a Data";
};

}  // namespace platform::ui
