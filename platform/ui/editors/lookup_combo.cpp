#include "platform/ui/editors/lookup_combo.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QKeyEvent>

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

}  // namespace

LookupCombo::LookupCombo(QWidget* parent) : QComboBox(parent), model_(new LookupModel(this)) {
    setModel(model_);
    setEditable(false);
    setCurrentIndex(-1);
    view()->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit KeyChanged(Key()); });
}

bool LookupCombo::TypeKey(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (key.key() == Qt::Key_Backspace) {
        typed_.chop(1);
    } else {
        const QString text = key.text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;
        typed_ += text;
    }
    if (typed_.isEmpty()) return true;
    // A name nothing begins with leaves the choice where it was.
    const int row = FirstRowBeginningWith(*model_, typed_);
    if (row >= 0) {
        setCurrentIndex(row);
        if (view()->isVisible()) view()->setCurrentIndex(model_->index(row));
        // A choice of the user's, as one made with the arrows or the mouse.
        emit activated(row);
        emit textActivated(itemText(row));
    }
    return true;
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
    // Space types a blank of the name instead of opening the list.
    if (TypeKey(*event)) {
        event->accept();
        return;
    }
    typed_.clear();  // a move through the list starts a new name
    QComboBox::keyPressEvent(event);
}

void LookupCombo::focusInEvent(QFocusEvent* event) {
    typed_.clear();
    QComboBox::focusInEvent(event);
}

bool LookupCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress) {
        if (TypeKey(*static_cast<QKeyEvent*>(event))) return true;
        typed_.clear();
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
