#pragma once
// A table of rows with named fields, read by position: what the grid, the lookup combos and the
// title sorting need of a dataset. The client dataset offers it through an adapter; tests and
// small lists use MemoryRows.
#include <QString>
#include <QVariant>
#include <vector>

namespace platform::ui {

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int RowCount() const = 0;
    virtual int FieldCount() const = 0;
    virtual QString FieldName(int field) const = 0;
    // The value at (row, field); an invalid QVariant for null.
    virtual QVariant Value(int row, int field) const = 0;
    // A calculated field: its column cannot be sorted by a title click.
    virtual bool IsCalculated(int /*field*/) const { return false; }
    // The field with this name (ASCII case ignored), or -1.
    int FieldIndex(const QString& name) const;
};

class MemoryRows : public RowSource {
public:
    explicit MemoryRows(std::vector<QString> names, std::vector<bool> calculated = {});
    void AddRow(std::vector<QVariant> row);  // one value per field
    void Clear() { rows_.clear(); }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int FieldCount() const override { return static_cast<int>(names_.size()); }
    QString FieldName(int field) const override { return names_.at(field); }
    QVariant Value(int row, int field) const override { return rows_.at(row).at(field); }
    bool IsCalculated(int field) const override { return field < int(calculated_.size()) && calculated_[field]; }

private:
    std::vector<QString> names_;
    std::vector<bool> calculated_;
    std::vector<std::vector<QVariant>> rows_;
};

}  // namespace platform::ui
