#include "platform/ui/editors/lookup_combo.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/ui/seams/seams.h"

namespace platform::ui {

// The display field of every row, read from the source on demand (no copies of the items).
class LookupModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void Set(const RowSource* rows, int keyField, int displayField) {
        beginResetModel();
        rows_ = rows;
        key_ = keyField;
        display_ = displayField;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !rows_ || display_ < 0 ? 0 : rows_->RowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!rows_ || !index.isValid() || index.row() >= rows_->RowCount()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole) return rows_->Value(index.row(), display_).toString();
        if (role == Qt::UserRole) return key_ >= 0 ? rows_->Value(index.row(), key_) : QVariant();
        return {};
    }

private:
    const RowSource* rows_ = nullptr;
    int key_ = -1;
    int display_ = -1;
};

namespace {

// A text as a typed name is compared with it: upper case, accents dropped.
QString Folded(const QString& text) {
    QString folded;
    for (QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) folded += c;
    return folded.toUpper();
}

// The first row of model whose text begins with prefix, or -1.
int FirstRowBeginningWith(const QAbstractItemModel& model, const QString& prefix) {
    const QString wanted = Folded(prefix);
    for (int row = 0; row < model.rowCount(); ++row)
        if (Folded(model.index(row, 0).data().toString()).startsWith(wanted)) return row;
    return -1;
}

// Whether the key only modifies or composes the next one (Shift, Control, Alt, AltGr, the locks, a
// dead accent, the compose key): it types nothing and leaves the name typed so far as it is.
bool OnlyModifiesOrComposes(const QKeyEvent& key) {
    const int k = key.key();
    switch (k) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_Multi_key:
    case Qt::Key_Codeinput:
    case Qt::Key_SingleCandidate:
    case Qt::Key_MultipleCandidate:
    case Qt::Key_PreviousCandidate:
        return true;
    default:
        // Dead keys, and a press X reports with no key of Qt's own and no text (a level shift).
        return (k >= Qt::Key_Dead_Grave && k <= Qt::Key_Dead_Longsolidusoverlay) ||
               ((k == 0 || k == Qt::Key_unknown) && key.text().isEmpty());
    }
}

}  // namespace

LookupCombo::LookupCombo(QWidget* parent) : QComboBox(parent), model_(new LookupModel(this)) {
    setModel(model_);
    setEditable(false);
    setCurrentIndex(-1);
    // Dead accents and an input method's compositions reach the combo as their composed text.
    setAttribute(Qt::WA_InputMethodEnabled);
    view()->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit KeyChanged(Key()); });
}

bool LookupCombo::TypeKey(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (key.key() == Qt::Key_Backspace) {
        lastTyped_ = Ticks();
        typed_.chop(1);
        ChooseTyped();
        return true;
    }
    const QString text = key.text();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    TypeText(text);
    return true;
}

void LookupCombo::TypeText(const QString& text) {
    QString added;
    for (QChar c : text)
        if (c.isPrint()) added += c;
    // A pause as long as the one after which the toolkit's own lists start a new search.
    const qint64 now = Ticks();
    const bool afterPause = !typed_.isEmpty() && now - lastTyped_ > QApplication::keyboardInputInterval();
    lastTyped_ = now;
    // After a pause, a key that alone begins a name starts a new name (a name typed again, as the
    // toolkit's own lists do); a key that begins none (a blank, a later letter) continues the old one.
    const QString fresh = added.normalized(QString::NormalizationForm_C);
    if (afterPause && !fresh.isEmpty() && FirstRowBeginningWith(*model_, fresh) >= 0)
        typed_ = fresh;
    else
        typed_ = (typed_ + added).normalized(QString::NormalizationForm_C);
    ChooseTyped();
}

void LookupCombo::ChooseTyped() {
    if (typed_.isEmpty()) return;
    // A name nothing begins with leaves the choice where it was.
    const int row = FirstRowBeginningWith(*model_, typed_);
    if (row < 0) return;
    setCurrentIndex(row);
    if (view()->isVisible()) view()->setCurrentIndex(model_->index(row));
    // A choice of the user's, as one made with the arrows or the mouse.
    emit activated(row);
    emit textActivated(itemText(row));
}

void LookupCombo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && !(event->modifiers() & ~Qt::KeypadModifier)) {
        typed_.clear();
        if (currentIndex() >= 0) {
            setCurrentIndex(-1);
            emit activated(-1);
        }
        event->accept();
        return;
    }
    if (OnlyModifiesOrComposes(*event)) {  // the name typed so far stays
        QComboBox::keyPressEvent(event);
        return;
    }
    // Space types a blank of the name instead of opening the list.
    if (TypeKey(*event)) {
        event->accept();
        return;
    }
    typed_.clear();  // a move through the list starts a new name
    QComboBox::keyPressEvent(event);
}

void LookupCombo::inputMethodEvent(QInputMethodEvent* event) {
    // A composition under way leaves the name as it is; its commit is typed into it.
    if (!event->commitString().isEmpty()) TypeText(event->commitString());
    event->accept();
}

QVariant LookupCombo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // No text to edit around the cursor: an input method composes at the combo and commits.
    if (query == Qt::ImEnabled) return isEnabled();
    return QComboBox::inputMethodQuery(query);
}

void LookupCombo::mousePressEvent(QMouseEvent* event) {
    typed_.clear();  // a click starts a new name
    QComboBox::mousePressEvent(event);
}

void LookupCombo::focusInEvent(QFocusEvent* event) {
    typed_.clear();
    QComboBox::focusInEvent(event);
}

bool LookupCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!OnlyModifiesOrComposes(key)) {
            if (TypeKey(key)) return true;
            typed_.clear();
        }
    }
    if (watched == view() && event->type() == QEvent::InputMethod) {
        inputMethodEvent(static_cast<QInputMethodEvent*>(event));
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void LookupCombo::SetSource(const RowSource* rows, const QString& keyField, const QString& displayField) {
    int key = rows ? rows->FieldIndex(keyField) : -1;
    int display = rows ? rows->FieldIndex(displayField) : -1;
    model_->Set(rows, key, display);
    setCurrentIndex(-1);
}

qint64 LookupCombo::Key() const {
    int row = currentIndex();
    if (row < 0) return -1;
    QVariant v = model_->data(model_->index(row), Qt::UserRole);
    bool ok = false;
    qint64 key = v.toLongLong(&ok);
    return ok ? key : -1;
}

void LookupCombo::SetKey(qint64 key) {
    int found = -1;
    if (key != -1) {
        for (int row = 0; row < model_->rowCount(QModelIndex()); ++row) {
            bool ok = false;
            if (model_->data(model_->index(row), Qt::UserRole).toLongLong(&ok) == key && ok) {
                found = row;
                break;
            }
        }
    }
    setCurrentIndex(found);
}

}  // namespace platform::ui
