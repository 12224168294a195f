/*
 * Feeds a grid from the active client dataset behind a data source and keeps the two on the same
 * row. The grid's model gets its cells through the RowSource methods, while dataset notifications
 * lead to a rebuild, a repaint or a move of the grid's current cell. syncing_ breaks the loop
 * between the two sides: it is set while either one moves the other. Grid rows count from 0, RecNo
 * from 1.
 */
#include "platform/ui/binding/grid_binding.h"

#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"

namespace platform::ui {
namespace {

// Null and array values become an invalid QVariant, a date-time keeps only its date, and types
// without a case of their own are read as 64-bit integers.
QVariant ToQVariant(const platform::TVariant& v) {
    using platform::TVarType;
    switch (v.Type()) {
        case TVarType::Empty:
        case TVarType::Null:
            return {};
        case TVarType::Boolean:
            return v.AsBoolean();
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Currency:
            return v.AsDouble();
        case TVarType::Date: {
            const platform::TDateTime t = v.AsDateTime();
            return DateOf(t);
        }
        case TVarType::AnsiString:
        case TVarType::String:  // a field's text: the table's 8-bit characters
            return FromField(v.AsString());
        case TVarType::Array:
            return {};
        default:
            return QVariant(qint64(v.AsInt64()));
    }
}

}  // namespace

GridBinding::GridBinding(GridView* grid, platform::TDataSource* source) : QObject(grid), grid_(grid) {
    connect(grid, &GridView::RowChanged, this, [this] { UserMoved(); });
    SetDataSource(source);
    Rebuild();
}

GridBinding::~GridBinding() = default;

// Null for no dataset, another dataset type or a closed one, so the methods built on it answer
// with no rows and empty values.
platform::TClientDataSet* GridBinding::ClientDataSet() const {
    auto* ds = dynamic_cast<platform::TClientDataSet*>(DataSet());
    return ds && ds->Active() ? ds : nullptr;
}

void GridBinding::SetColumns(std::vector<GridColumn> columns) {
    columns_ = std::move(columns);
    Rebuild();
}

int GridBinding::RowCount() const {
    platform::TClientDataSet* ds = ClientDataSet();
    return ds ? ds->ViewCount() : 0;
}

int GridBinding::FieldCount() const {
    platform::TClientDataSet* ds = ClientDataSet();
    return ds ? ds->Fields().Count() : 0;
}

QString GridBinding::FieldName(int field) const {
    platform::TClientDataSet* ds = ClientDataSet();
    return ds ? FromField(ds->Fields()[field]->FieldName()) : QString();
}

QVariant GridBinding::Value(int row, int field) const {
    platform::TClientDataSet* ds = ClientDataSet();
    if (!ds || field < 0 || field >= ds->Fields().Count()) return {};
    const platform::TField* f = ds->Fields()[field];
    if (f->Calculated()) return {};
    // FieldNo counts from 1 and the columns of ValueAt from 0, so field number 3 is read at index
    // 2.
    return ToQVariant(ds->ValueAt(row, f->FieldNo() - 1));
}

bool GridBinding::IsCalculated(int field) const {
    platform::TClientDataSet* ds = ClientDataSet();
    return ds && field >= 0 && field < ds->Fields().Count() && ds->Fields()[field]->Calculated();
}

void GridBinding::Rebuild() {
    if (!grid_) return;
    // Defaults are filled into a copy, so columns_ keeps only what SetColumns gave and a later
    // dataset supplies its own fields and labels.
    std::vector<GridColumn> columns = columns_;
    if (platform::TClientDataSet* ds = ClientDataSet()) {
        if (columns.empty())
            for (int i = 0; i < ds->Fields().Count(); ++i)
                if (ds->Fields()[i]->Visible()) columns.emplace_back(FromField(ds->Fields()[i]->FieldName()));
        for (GridColumn& c : columns) {
            if (!c.title.isEmpty()) continue;
            if (platform::TField* f = ds->FindField(ToField(c.field))) c.title = FromField(f->DisplayLabel());
        }
    }
    // A RowChanged raised while the model changes its source must not reach the dataset as a
    // user's move.
    syncing_ = true;
    grid_->Model()->SetSource(this, std::move(columns));
    shownRows_ = RowCount();
    syncing_ = false;
    FollowDataSet();
}

void GridBinding::FollowDataSet() {
    platform::TClientDataSet* ds = ClientDataSet();
    if (!grid_ || !ds) return;
    const int recNo = ds->RecNo();
    const int row = recNo - 1;
    const QModelIndex current = grid_->currentIndex();
    // RecNo 5 is grid row 4, and a RecNo of 0 gives -1, which leaves the grid alone.
    if (row < 0 || (current.isValid() && current.row() == row)) return;
    syncing_ = true;
    grid_->setCurrentIndex(grid_->Model()->index(row, current.isValid() ? current.column() : 0));
    grid_->scrollTo(grid_->currentIndex());
    syncing_ = false;
}

void GridBinding::UserMoved() {
    if (syncing_ || !grid_) return;
    platform::TClientDataSet* ds = ClientDataSet();
    // Outside browse state, as during an edit, picking a row leaves the dataset where it is.
    if (!ds || ds->State() != platform::TDataSetState::dsBrowse) return;
    const int row = grid_->CurrentRowNumber();
    if (row < 1 || row == ds->RecNo()) return;
    syncing_ = true;
    try {
        ds->SetRecNo(row);
    } catch (...) {
        // A move the dataset refuses leaves it on its record.
    }
    // Reached after a refused move too, since the catch swallows the exception; left set, the flag
    // would make UserMoved ignore later picks.
    syncing_ = false;
}

void GridBinding::ActiveChanged() { Rebuild(); }

void GridBinding::LayoutChanged() { Rebuild(); }

void GridBinding::DataSetChanged() {
    // Rows added, removed, re-read or re-ordered; an edited row only needs a repaint, and so does
    // the dataset following a row the user made current here: rebuilding the grid's model under
    // that click would lose the click (and the double click) on the row.
    platform::TClientDataSet* ds = ClientDataSet();
    if (syncing_ && ds && RowCount() == shownRows_) {
        if (grid_) grid_->viewport()->update();
        return;
    }
    // With 10 rows shown and still 10 in the view, an edit in progress falls through to the
    // repaint; the same notification in browse state rebuilds, because the order may have changed.
    if (!ds || RowCount() != shownRows_ || ds->State() == platform::TDataSetState::dsBrowse) {
        Rebuild();
        return;
    }
    if (grid_) grid_->viewport()->update();
}

void GridBinding::DataSetScrolled(int /*distance*/) { FollowDataSet(); }

}  // namespace platform::ui
