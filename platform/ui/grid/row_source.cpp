/*
 * Looks fields up by name and fills the in-memory table.
 */
#include "platform/ui/grid/row_source.h"

#include <stdexcept>

namespace platform::ui {

int RowSource::FieldIndex(const QString& name) const {
    // When names repeat, the lowest position wins.
    for (int i = 0; i < FieldCount(); ++i)
        if (FieldName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

MemoryRows::MemoryRows(std::vector<QString> names, std::vector<bool> calculated)
    : names_(std::move(names)), calculated_(std::move(calculated)) {}

void MemoryRows::AddRow(std::vector<QVariant> row) {
    // Value() reads every row by field position, so a short row would otherwise throw only later,
    // when read.
    if (row.size() != names_.size()) throw std::invalid_argument("MemoryRows: row has the wrong number of values");
    rows_.push_back(std::move(row));
}

}  // namespace platform::ui
