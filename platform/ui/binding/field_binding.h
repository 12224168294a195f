#pragma once
// Binds an editor to one field of the dataset behind a data source: the editor shows the field
// of the current record and follows every move; typing puts the dataset into edit mode, and the
// typed value is written into the field when the record is posted. Texts travel as the field's
// 8-bit Windows-1252 bytes and are shown as Unicode.
//
// Editors: QLineEdit (and CaseEdit) for text, CalcEdit for amounts, DateEdit for dates, QCheckBox
// for Booleans, LookupCombo for an integer key, QComboBox for text (typed or chosen), QSpinBox
// for integers.
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/dataset/dataset/links.h"
#include "platform/runtime/calendar.h"

namespace platform::ui {

// A field's 8-bit Windows-1252 text as Unicode, and back; the date part of a date-time value
// (a null QDate when it cannot be decoded).
QString FromField(const std::string& bytes);
std::string ToField(const QString& text);
QDate DateOf(platform::TDateTime value);
// A calendar date as a date value; false for a null or impossible date.
bool ValueOfDate(const QDate& date, platform::TDateTime& value);

// Makes a bound editor display-only: shown, disabled and out of the focus chain for good. Its
// binding never enables it again, whatever it loads, and never writes it into the record, whatever
// text reaches it. (A form's own setEnabled on a bound editor is followed too; this also holds when
// the binding has the editor disabled for want of a field at the time.)
void MakeDisplayOnly(QWidget* editor);
bool IsDisplayOnly(const QWidget* editor);

class FieldBinding : public QObject, public platform::TDataLink {
public:
    FieldBinding(QWidget* editor, platform::TDataSource* source, std::string fieldName);
    ~FieldBinding() override;

    platform::TField* Field() const { return field_; }
    QWidget* Editor() const { return editor_; }
    // Whether the editor holds a typed value not yet written into the field.
    bool Modified() const { return modified_; }
    // Whether the form made the editor display-only (or disabled it for the time being): the
    // binding then neither enables it nor writes it.
    bool FormDisabled() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(platform::TField* field) override;
    void UpdateData() override;

private:
    void ResolveField();
    void Load();       // field -> editor
    void Store();      // editor -> field
    void UserEdited(); // the user changed the editor
    // Enables the editor when it has a field and the form has not disabled it.
    void FollowEnabled();

    QPointer<QWidget> editor_;
    std::string fieldName_;
    platform::TField* field_ = nullptr;
    bool loading_ = false;
    bool entering_ = false;
    bool modified_ = false;
    // The enabled state the form chose: a setEnabled made by anyone but this binding changes it.
    bool formDisabled_ = false;
    bool forced_ = false;           // whether the editor was explicitly disabled when last seen
    bool settingEnabled_ = false;   // this binding is changing the enabled state
};

}  // namespace platform::ui
