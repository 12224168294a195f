/*
 * Lets the report engine read a dataset of the program: the engine's row calls go to the dataset's
 * own cursor, and field values are converted by data type. The dataset is held by reference, so it
 * must outlive the adapter, and generating a report moves its current row.
 */
#include "app/reports/common/dataset_rows.h"

#include "app/shell/data/data_module.h"
#include "platform/dataset/dataset/dataset.h"

namespace app::reports {

using platform::TFieldType;
using platform::report::FieldValue;

void DataSetRows::First() { dataSet_.First(); }
void DataSetRows::Next() { dataSet_.Next(); }
// A closed dataset counts as finished, so a walk over it ends at once.
bool DataSetRows::Eof() const { return !dataSet_.Active() || dataSet_.Eof(); }
int DataSetRows::FieldCount() const { return dataSet_.Fields().Count(); }
std::string DataSetRows::FieldName(int index) const { return dataSet_.Fields()[index]->FieldName(); }

FieldValue DataSetRows::Value(int index) const {
    const platform::TField& f = *dataSet_.Fields()[index];
    // Nulls are sorted out before the typed reads, keeping an empty amount distinct from zero.
    if (f.IsNull()) return FieldValue::Null();
    switch (f.DataType()) {
        case TFieldType::ftBoolean: return FieldValue::Bool(f.AsBoolean());
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint: return FieldValue::Int(f.AsLargeInt());
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD: return FieldValue::Float(f.AsFloat());
        case TFieldType::ftDate: return FieldValue::Date(f.AsDateTime());
        case TFieldType::ftDateTime:
        case TFieldType::ftTime: return FieldValue::DateTime(f.AsDateTime());
        default: return FieldValue::Text(shell::FromTable(f.AsString()).toStdString());
    }
}

platform::TFormatSettings BrazilianSettings() {
    platform::TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.ShortDateFormat = "dd/mm/yyyy";
    return s;
}

platform::report::DisplayList LayOut(platform::report::Report& report, platform::report::RowSource& rows) {
    // The settings stay in force until the function returns, so they cover the whole of Generate.
    platform::TFormatSettingsScope brazilian(BrazilianSettings());
    return report.Generate(rows);
}

}  // namespace app::reports
