#pragma once
// Delimited text files of a table: export writes the cursor's visible records one line each
// (CR LF), string values in double quotes with inner quotes doubled, other values by the chosen
// date, time and number formats, BLOBs and blank values as empty columns; import appends a record
// per line read back by the same rules, with an optional header line naming the columns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"

namespace korvel {

class TDataCursor;

struct TDelimitedTextFormat {
    char Delimiter = ',';
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
    char DecSeparator = '.';
    bool Headers = false;  // export: write the column names first; import: the first line names them
};

// The columns name the cursor's fields by FieldNum, in file order. Raises 11310 without columns or
// for a value that does not convert. Answers the number of records written.
int32_t ExportTable(TDataCursor& cursor, const std::string& fileName, const std::vector<TFieldDefinition>& columns,
                    const TDelimitedTextFormat& format);

// An empty entry skips that column; with Headers the header line replaces the columns. Raises 11309
// (with line and column) for a line that does not read, 9985 for a header name the table lacks;
// records appended before a failure stay. Answers the number of records appended.
int32_t ImportTable(TDataCursor& cursor, const std::string& fileName,
                    std::vector<std::optional<TFieldDefinition>> columns, const TDelimitedTextFormat& format);

}  // namespace korvel
