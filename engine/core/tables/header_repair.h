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

// ---- Geometry a repair takes from the files ----------------------------------------------------------
// A damaged count or size in a header must not make a repair read the slots, pages or blocks in the
// wrong units: each is taken from what the definitions and the files confirm. Reads n bytes at a
// position of the file (raising on a read error).
using TByteReader = std::function<void(int64_t at, uint8_t* out, int32_t n)>;

struct TDataGeometry {
    uint16_t FieldCount = 0;
    uint16_t RecordLength = 0;
};
// The field count and record length of a data file: the stored ones when the definitions and the
// file's size bear them out; otherwise the count of definitions that follow each other soundly
// (numbers and offsets in sequence) whose record length divides the slot area into the slots the
// header counts, or is the stored length; the stored values when nothing confirms another count.
TDataGeometry DeriveDataGeometry(const TDataHeader& header, int64_t fileSize, const TByteReader& read);

// The block size of a BLOB file: the stored one when it divides the block area into the blocks the
// header counts; else the size that does; else, when the header's count is damaged too, the size
// under which the blocks' headers and chain links are sound (the stored one when it is among them).
// Bytes past the last whole block are a damaged tail, never a sign of another size: the stored size
// stands when the header's count agrees with its whole blocks. Answers the stored size when nothing
// confirms a valid size.
int32_t DeriveBlobBlockSize(int32_t stored, int32_t nextEndingBlock, int64_t fileSize, const TByteReader& read);

// The page size of an index file, the same way from the pages' headers; confirmed tells whether the
// file bore the answer out (when not, the pages cannot be trusted and the indexes are rebuilt).
int32_t DeriveIndexPageSize(int32_t stored, int32_t nextEndingPage, int64_t fileSize, const TByteReader& read,
                            bool& confirmed);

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
