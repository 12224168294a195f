#include "platform/ui/editors/date_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTimer>

#include "platform/ui/editors/field_check.h"

namespace platform::ui {
namespace {
const char* const kMask = "99/99/9999; ";

// The edit inside a date field. Whatever gives it the focus (the program, Enter, Tab, a click, a
// window closing over it), its whole text is selected, so that the digits typed next replace the
// date shown: a full mask takes no key at its end, and a proposed date would be stored untouched.
class DateLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);  // Tab would put the cursor on the first blank
        selectAll();
        // A click places the cursor after this, when the button is pressed: select on its release.
        clicked_ = event->reason() == Qt::MouseFocusReason;
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        if (clicked_ && !hasSelectedText()) selectAll();  // a drag chose a part: that stays
        clicked_ = false;
    }

private:
    bool clicked_ = false;
};
}  // namespace

DateEdit::DateEdit(QWidget* parent) : QWidget(parent), edit_(new DateLineEdit(this)), button_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    edit_->setInputMask(kMask);
    button_->setText("...");
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    edit_->installEventFilter(this);
    connect(button_, &QToolButton::clicked, this, &DateEdit::OpenCalendar);
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (TextIsValid()) emit DateChanged(Date());
    });
}

bool DateEdit::IsBlank() const {
    for (QChar c : edit_->text())
        if (c.isDigit()) return false;
    return true;
}

QDate DateEdit::Date() const {
    if (IsBlank()) return {};
    return QDate::fromString(edit_->text(), "dd/MM/yyyy");
}

void DateEdit::SetDate(const QDate& date) {
    edit_->setText(date.isValid() ? date.toString("dd/MM/yyyy") : QString());
}

bool DateEdit::TextIsValid() const {
    if (IsBlank()) return true;
    QDate d = Date();
    return d.isValid() && (!minimum_.isValid() || d >= minimum_);
}

QString DateEdit::InvalidText() const {
    const QString text = QString::fromUtf8(kInvalidDateText);
    const QDate d = Date();
    if (!d.isValid() || !minimum_.isValid()) return text;
    return text + " Informe uma data a partir de " + minimum_.toString("dd/MM/yyyy") + ".";
}

bool DateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        // Leaving for another window (a message box) is no exit of the field.
        if (focus->reason() != Qt::ActiveWindowFocusReason && focus->reason() != Qt::PopupFocusReason &&
            !TextIsValid()) {
            RefuseField(edit_, InvalidText(), [this] { return TextIsValid(); });
            emit InvalidDate(edit_->text());
        }
    }
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) {
            OpenCalendar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DateEdit::OpenCalendar() {
    if (calendar_) return;
    calendar_ = new QCalendarWidget(this);
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setWindowTitle(calendarTitle_);
    calendar_->setAttribute(Qt::WA_DeleteOnClose);
    calendar_->setGridVisible(true);
    calendar_->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QTextCharFormat weekend;
    weekend.setForeground(Qt::red);
    calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
    if (minimum_.isValid()) calendar_->setMinimumDate(minimum_);
    const QDate current = Date();
    calendar_->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& date) {
        SetDate(date);
        calendar_->close();
        edit_->setFocus(Qt::PopupFocusReason);
    });
    connect(calendar_, &QObject::destroyed, this, [this] { calendar_ = nullptr; });
    calendar_->move(mapToGlobal(QPoint(0, height())));
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

}  // namespace platform::ui
