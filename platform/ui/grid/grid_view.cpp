/*
 * Joins a table view to the GridModel it creates, and turns clicks, keys and model resets into
 * signals for the surrounding form. A header click runs OnTitleClick when that is set, otherwise
 * it sorts the model. Positions come in two kinds: view rows follow the shown order, source rows
 * belong to the row source, and the model translates between them.
 */
#include "platform/ui/grid/grid_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

#include "platform/ui/keys/key_navigator.h"

namespace platform::ui {

GridView::GridView(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    // Has to run before the connections below: it creates the selection model they use, and it
    // lets the view handle a model reset before the handler here does.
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
        // A sort can give the current row a new place, so it is scrolled into view and reported; a
        // click that sorted nothing stays silent.
        if (model_->TitleClick(column)) {
            if (currentIndex().isValid()) scrollTo(currentIndex());
            emit RowChanged();
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { emit RowDoubleClicked(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { emit RowChanged(); });
    // A new set of columns takes its sizes afresh; the fitted ones get theirs again.
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] { SizeFittedColumns(); });
    // Making row 0 current already emits RowChanged through the selection model, so listeners may
    // hear it twice; the explicit emit also covers an empty model.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        SizeFittedColumns();
        if (model_->rowCount() > 0) setCurrentIndex(model_->index(0, 0));
        emit RowChanged();
    });
}

// The column need not exist yet: its text is kept and applied once the header has that many
// sections.
void GridView::FitColumn(int column, const QString& widest) {
    fitted_[column] = widest;
    SizeFittedColumns();
}

void GridView::SizeFittedColumns() {
    QHeaderView* header = horizontalHeader();
    // A cell's text stands between the focus frame's margins, one pixel in from each, with the
    // grid line beside it.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + margins;
    for (const auto& [column, widest] : fitted_) {
        if (column >= header->count()) continue;
        // With margins of 8, a text 60 wide, a title 50 wide and a header margin of 4, the text
        // needs 68 and the title 66, so the column becomes 68.
        int width = std::max(fontMetrics().horizontalAdvance(widest) + margins, header->fontMetrics().horizontalAdvance(model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) + margins + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header));
        // Column() throws past the model's last column, hence the range check first.
        if (column < model_->columnCount() && model_->Column(column).checkBox) width = std::max(width, box);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
}

void GridView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) SizeFittedColumns();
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
    // An out-of-range source row comes back as -1, and the current row then stays as it was.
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
