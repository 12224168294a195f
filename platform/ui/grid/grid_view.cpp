#include "platform/ui/grid/grid_view.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "platform/ui/keys/key_navigator.h"

namespace platform::ui {

GridView::GridView(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setTabKeyNavigation(false);  // Tab leaves the grid instead of walking its cells
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // uniform rows: no per-row measuring
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (OnTitleClick) {
            OnTitleClick(column);
            return;
        }
        if (model_->TitleClick(column)) {
            if (currentIndex().isValid()) scrollTo(currentIndex());
            emit RowChanged();
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { emit RowDoubleClicked(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { emit RowChanged(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (model_->rowCount() > 0) setCurrentIndex(model_->index(0, 0));
        emit RowChanged();
    });
}

int GridView::CurrentSourceRow() const {
    QModelIndex current = currentIndex();
    return current.isValid() ? model_->SourceRow(current.row()) : -1;
}

int GridView::CurrentRowNumber() const {
    QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

bool GridView::GotoSourceRow(int sourceRow) {
    int row = model_->ViewRow(sourceRow);
    if (row < 0) return false;
    setCurrentIndex(model_->index(row, 0));
    scrollTo(currentIndex());
    return true;
}

QString GridView::Position() const { return PositionText(CurrentRowNumber(), model_->rowCount()); }

bool GridView::focusNextPrevChild(bool next) {
    // The form's own Tab order, as Tab goes everywhere else in it.
    return KeyNavigator::MoveFocus(next, FocusKeys::Tab) || QTableView::focusNextPrevChild(next);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Delete:
            if (!ctrl) emit DeletePressed();
            event->accept();  // Ctrl+Delete is swallowed
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit EnterPressed();
            event->accept();
            return;
        default:
            QTableView::keyPressEvent(event);
    }
}

}  // namespace platform::ui
