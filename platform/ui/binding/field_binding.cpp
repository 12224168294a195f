#include "platform/ui/binding/field_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>

#include "platform/dataset/fields/fields.h"
#include "platform/locale/code_page.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace platform::ui {

QString FromField(const std::string& bytes) {
    std::u16string text = platform::Cp1252ToUtf16(bytes);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::string ToField(const QString& text) {
    return platform::Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QDate DateOf(platform::TDateTime value) {
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!platform::TryDecodeDateTime(value, y, m, d, h, mi, s, ms)) return {};
    return QDate(y, m, d);
}

bool ValueOfDate(const QDate& date, platform::TDateTime& value) {
    return date.isValid() && platform::TryEncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0, value);
}

FieldBinding::FieldBinding(QWidget* editor, platform::TDataSource* source, std::string fieldName)
    : QObject(editor), editor_(editor), fieldName_(std::move(fieldName)) {
    if (auto* lookup = qobject_cast<LookupCombo*>(editor)) {
        connect(lookup, &QComboBox::activated, this, [this](int) { UserEdited(); });
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        connect(combo, &QComboBox::activated, this, [this](int) { UserEdited(); });
        if (combo->lineEdit()) connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] { UserEdited(); });
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        connect(line, &QLineEdit::textEdited, this, [this] { UserEdited(); });
    } else if (auto* date = qobject_cast<DateEdit*>(editor)) {
        connect(date->Edit(), &QLineEdit::textEdited, this, [this] { UserEdited(); });
        connect(date, &DateEdit::DateChanged, this, [this] { if (!loading_) UserEdited(); });
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        connect(check, &QCheckBox::clicked, this, [this] { UserEdited(); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        connect(spin, &QSpinBox::valueChanged, this, [this] { if (!loading_) UserEdited(); });
    }
    SetDataSource(source);
}

FieldBinding::~FieldBinding() { SetDataSource(nullptr); }

void FieldBinding::ResolveField() {
    field_ = nullptr;
    if (Active() && DataSet()) field_ = DataSet()->FindField(fieldName_);
}

void FieldBinding::ActiveChanged() {
    ResolveField();
    modified_ = false;
    Load();
}

void FieldBinding::LayoutChanged() {
    ResolveField();
    Load();
}

void FieldBinding::EditingChanged() {
    if (!Editing()) modified_ = false;
}

void FieldBinding::RecordChanged(platform::TField* field) {
    if (entering_ || (field && field != field_)) return;
    modified_ = false;
    Load();
}

void FieldBinding::UpdateData() {
    if (modified_ && field_) Store();
    modified_ = false;
}

void FieldBinding::UserEdited() {
    if (loading_ || !field_) return;
    // Entering edit mode refreshes every bound editor; this one already holds the user's change,
    // which a refresh would wipe, so it sits the refresh out.
    entering_ = true;
    const bool editing = Editing() || Edit();
    entering_ = false;
    if (!editing) {  // a dataset that cannot be edited: show its value again
        Load();
        return;
    }
    modified_ = true;
}

void FieldBinding::Load() {
    if (!editor_) return;
    loading_ = true;
    const bool has = field_ != nullptr;
    const bool null = !has || field_->IsNull();
    if (auto* lookup = qobject_cast<LookupCombo*>(editor_)) {
        lookup->SetKey(null ? -1 : field_->AsInteger());
    } else if (auto* combo = qobject_cast<QComboBox*>(editor_)) {
        const QString text = null ? QString() : FromField(field_->AsString());
        int index = combo->findText(text);
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(index);
    } else if (auto* calc = qobject_cast<CalcEdit*>(editor_)) {
        if (null)
            calc->clear();
        else
            calc->SetValue(field_->AsFloat());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
        line->setText(null ? QString() : FromField(field_->AsString()));
    } else if (auto* date = qobject_cast<DateEdit*>(editor_)) {
        date->SetDate(null ? QDate() : DateOf(field_->AsDateTime()));
    } else if (auto* check = qobject_cast<QCheckBox*>(editor_)) {
        check->setChecked(!null && field_->AsBoolean());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor_)) {
        spin->setValue(null ? 0 : field_->AsInteger());
    }
    editor_->setEnabled(has);
    loading_ = false;
}

void FieldBinding::Store() {
    if (!editor_ || !field_) return;
    if (auto* lookup = qobject_cast<LookupCombo*>(editor_)) {
        qint64 key = lookup->Key();
        if (key == -1)
            field_->Clear();
        else
            field_->SetAsInteger(static_cast<int32_t>(key));
    } else if (auto* combo = qobject_cast<QComboBox*>(editor_)) {
        field_->SetAsString(ToField(combo->currentText()));
    } else if (auto* calc = qobject_cast<CalcEdit*>(editor_)) {
        // An empty field, and one holding no amount (which the form refuses before it stores the
        // row), leave the column without a value: never a number the field does not hold.
        const std::optional<double> value = calc->Value();
        if (value && !calc->text().trimmed().isEmpty())
            field_->SetAsFloat(*value);
        else
            field_->Clear();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
        const QString text = line->text();
        if (text.isEmpty())
            field_->Clear();
        else
            field_->SetAsString(ToField(text));
    } else if (auto* date = qobject_cast<DateEdit*>(editor_)) {
        const QDate d = date->Date();
        platform::TDateTime value = 0;
        if (ValueOfDate(d, value))
            field_->SetAsDateTime(value);
        else
            field_->Clear();
    } else if (auto* check = qobject_cast<QCheckBox*>(editor_)) {
        field_->SetAsBoolean(check->isChecked());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor_)) {
        field_->SetAsInteger(spin->value());
    }
}

}  // namespace platform::ui
