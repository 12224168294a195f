#include "platform/ui/binding/field_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>

#include "platform/dataset/fields/fields.h"
#include "platform/locale/code_page.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace platform::ui {
namespace {
const char* const kDisplayOnly = "displayOnly";
}  // namespace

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

void MakeDisplayOnly(QWidget* editor) {
    editor->setProperty(kDisplayOnly, true);
    editor->setEnabled(false);
    editor->setFocusPolicy(Qt::NoFocus);
}

bool IsDisplayOnly(const QWidget* editor) { return editor && editor->property(kDisplayOnly).toBool(); }

FieldBinding::FieldBinding(QWidget* editor, platform::TDataSource* source, std::string fieldName)
    : QObject(editor), editor_(editor), fieldName_(std::move(fieldName)) {
    // An editor disabled before it was bound is one the form shows only.
    forced_ = formDisabled_ = editor->testAttribute(Qt::WA_ForceDisabled);
    editor->installEventFilter(this);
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

bool FieldBinding::FormDisabled() const { return formDisabled_ || IsDisplayOnly(editor_); }

bool FieldBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::EnabledChange && !settingEnabled_) {
        // The editor's own switch changed by someone else: the form's decision. A change of a
        // parent's state leaves the editor's own switch as it was and decides nothing.
        const bool forced = editor_->testAttribute(Qt::WA_ForceDisabled);
        if (forced != forced_) formDisabled_ = forced;
        forced_ = forced;
    }
    return false;
}

void FieldBinding::FollowEnabled() {
    if (!editor_) return;
    const bool enable = field_ != nullptr && !FormDisabled();
    settingEnabled_ = true;
    editor_->setEnabled(enable);
    settingEnabled_ = false;
    forced_ = !enable;
}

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
    // A box the form only shows is never written, whatever text reached it.
    if (modified_ && field_ && !FormDisabled()) Store();
    modified_ = false;
}

void FieldBinding::UserEdited() {
    if (loading_ || !field_) return;
    if (FormDisabled()) {  // no change of the user's: show the field's value again
        Load();
        return;
    }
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
    loading_ = false;
    FollowEnabled();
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
        // An empty field leaves the column without a value. A text that is no amount, or one past
        // the field's range, is refused by the field's name: the record is not posted, and
        // never gets a number the field does not hold (nor loses the one it has).
        if (calc->text().trimmed().isEmpty()) {
            field_->Clear();
        } else if (const std::optional<double> value = calc->Value()) {
            field_->SetAsFloat(*value);
        } else {
            throw platform::EConvertError(calc->InvalidText().toStdString());
        }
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
