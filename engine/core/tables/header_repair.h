#pragma once
// Verification and repair of the headers and definitions of a table's three files against each
// other and against the files' sizes. The checks raise nothing themselves: CheckXxx answers the
// engine error code of the first inconsistency (0 when none), RepairXxx writes one log line per
// finding, mends what can be mended unless verifyOnly, and answers True only when it found nothing.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/tables/index_page.h"

namespace korvel {

// Recomputes DataSize from DataType, SubType and Length, and DataDecimals from Decimals.
void RecomputeFieldSizes(TFieldDefinition& def);

using TLocaleInstalled = std::function<bool(int32_t localeID)>;

// 15878 for a locale that is not installed, 8961 for any other inconsistency, else 0.
uint16_t CheckDataHeader(const TDataHeader& header, std::vector<TFieldDefinition>& fields, int64_t fileSize,
                         const TLocaleInstalled& localeInstalled);

struct TDataRepairResult {
    bool Valid = true;
    int64_t CutFileTo = -1;            // the size to cut the file to, or -1
    bool RecordLengthChanged = false;  // slots move: the table must be backed up before the mend
    bool FieldsMoved = false;          // a field's offset is mended: every record is read anew
};
TDataRepairResult RepairDataHeader(TDataHeader& header, std::vector<TFieldDefinition>& fields, int64_t fileSize,
                                   bool verifyOnly, const TRepairLog& log);

uint16_t CheckIndexHeader(const TIndexHeader& header, const TIndexDefinitions& defs,
                          const std::vector<TFieldDefinition>& fields, int32_t indexPageSize);
bool RepairIndexHeader(TIndexHeader& header, TIndexDefinitions& defs, const std::vector<TFieldDefinition>& fields,
                       int32_t indexPageSize, bool verifyOnly, const TRepairLog& log);

uint16_t CheckBlobHeader(const TBlobHeader& header);
struct TBlobRepairResult {
    bool Valid = true;
    int64_t CutFileTo = -1;
};
TBlobRepairResult RepairBlobHeader(TBlobHeader& header, int64_t fileSize, int32_t blobBlockSize, bool verifyOnly,
                                   const TRepairLog& log);

}  // namespace korvel
