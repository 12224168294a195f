#pragma once
// The report's data pipeline over a dataset of the program (a client dataset or a query): the
// report walks the dataset's rows and reads its fields, texts turned from the tables' Windows-1252
// into the report's UTF-8.
#include "platform/report/data/row_source.h"
#include "platform/report/engine/report.h"
#include "platform/runtime/format_settings.h"

namespace platform {
class TDataSet;
}

namespace app::reports {

class DataSetRows : public platform::report::RowSource {
public:
    explicit DataSetRows(platform::TDataSet& dataSet) : dataSet_(dataSet) {}
    void First() override;
    void Next() override;
    bool Eof() const override;
    int FieldCount() const override;
    std::string FieldName(int index) const override;
    platform::report::FieldValue Value(int index) const override;

private:
    platform::TDataSet& dataSet_;
};

// The program's Brazilian conventions for numbers and dates ("1.234,56", "31/03/2024").
platform::TFormatSettings BrazilianSettings();

// Lays the report out over the rows with the Brazilian conventions in force.
platform::report::DisplayList LayOut(platform::report::Report& report, platform::report::RowSource& rows);

}  // namespace app::reports
