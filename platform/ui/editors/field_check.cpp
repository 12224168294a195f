#include "platform/ui/editors/field_check.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/message/message_service.h"

namespace platform::ui {
namespace {

// The field whose refusal is pending or showing.
QPointer<QLineEdit> refusing;

QString Clean(QString text) {
    text.remove('&');
    text = text.trimmed();
    if (text.endsWith(':')) text.chop(1);
    return text.trimmed();
}

// Selects an edit's text once its window gives it the focus again (after the edit's own handling
// of that focus), unless keys reach it first: the window under a closed message is activated by
// the window manager a moment later, and the edit's selection does not survive until then.
class SelectAtFocus : public QObject {
public:
    explicit SelectAtFocus(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (done_) return false;
        if (event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, edit_, [edit = edit_] { edit->selectAll(); });
            done_ = true;
        } else if (event->type() == QEvent::KeyPress) {
            done_ = true;
        }
        if (done_) deleteLater();
        return false;
    }

private:
    QLineEdit* edit_;
    bool done_ = false;
};

// Shows the message now and puts the focus back into the field, its text selected so that the
// next keys replace it.
void Refuse(QLineEdit* edit, const QString& text) {
    MessageService::Show(text, "OK", DialogType::Warning, edit->window());
    if (!edit->isVisible()) return;
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (!edit->isActiveWindow()) new SelectAtFocus(edit);
}

}  // namespace

QString FieldCaption(QWidget* field) {
    for (QLabel* label : field->window()->findChildren<QLabel*>())
        if (label->buddy() == field) return Clean(label->text());
    if (QWidget* parent = field->parentWidget()) {
        if (auto* grid = qobject_cast<QGridLayout*>(parent->layout())) {
            const int at = grid->indexOf(field);
            int row = 0, column = 0, rows = 0, columns = 0;
            if (at >= 0) grid->getItemPosition(at, &row, &column, &rows, &columns);
            QLayoutItem* left = at >= 0 && column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
            if (auto* label = qobject_cast<QLabel*>(left ? left->widget() : nullptr)) return Clean(label->text());
        }
    }
    return Clean(field->accessibleName());
}

void RefuseField(QLineEdit* edit, const QString& text, std::function<bool()> valid) {
    if (refusing) return;
    refusing = edit;
    QTimer::singleShot(0, edit, [edit, text, valid = std::move(valid)] {
        if (edit->isVisible() && !valid()) Refuse(edit, text);
        refusing = nullptr;
    });
}

bool RefuseInvalidInput(QWidget* root) {
    for (QWidget* stop : FocusStops(root)) {
        QLineEdit* edit = nullptr;
        QString text;
        if (auto* date = qobject_cast<DateEdit*>(stop); date && !date->IsValid()) {
            edit = date->Edit();
            text = date->InvalidText();
        } else if (auto* amount = qobject_cast<CalcEdit*>(stop); amount && !amount->IsValid()) {
            edit = amount;
            text = amount->InvalidText();
        }
        if (!edit) continue;
        // The field's own refusal, when pending, says it.
        if (refusing != edit) {
            const QPointer<QLineEdit> was = refusing;
            refusing = edit;
            Refuse(edit, text);
            refusing = was;
        }
        return true;
    }
    return false;
}

}  // namespace platform::ui
