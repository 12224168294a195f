#pragma once
// Upgrade of tables written by older engines (format versions 0 to 5) to the current version 6.
//
// The new table is written complete beside the old one as a work table: the data file (header,
// field definitions, every record converted slot by slot), the index file (the index definitions,
// every index empty) and the BLOB file (every block copied, chain pointers turned into block
// numbers). A final repair of the work table rebuilds every index, sets the record count and gives
// the BLOB blocks their records' signatures. Only then do the new files take the table's names
// through the table swap, the old files kept under the upgrade extensions; a failure at any step
// leaves the old table as it was (also a repair that would have to drop a record without a
// data-loss callback allowing it).
//
// Old files are read with every length, count and offset checked against the bytes present.
// Encrypted old tables are refused with 12035 and a log line saying why: their scrambling
// constants are not known.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"

#include "platform/runtime/format_settings.h"

namespace korvel {

// The data header of the older formats (versions 0 to 5).
inline constexpr int32_t kOldDataHeaderSize = 127;

class TDataCursor;

// The cursor is closed and flagged exclusive; its table name and database are set. Tables already
// at version 6 or above are left alone with a log line.
void UpgradeTable(TDataCursor& cursor, bool sendProgress = false, bool sendLog = false);

// The data header of a table of format versions 0 to 5 (h: its first 127 bytes) in the current
// layout, as a closed table presents it: the values as stored (record length, BLOB block size, last
// BLOB signature), its own version, no record count yet, index pages of 4096 bytes, no digest. The
// description of an encrypted one is not shown.
TDataHeader OldFormatDataHeader(const std::vector<uint8_t>& h);

// The minimum, maximum and default texts of versions 0 to 4 in their current SQL forms, read under
// the table locale's formats: the keywords DATE, TIME and NOW become CURRENT_DATE, CURRENT_TIME and
// CURRENT_TIMESTAMP, local dates, times and timestamps their SQL texts; a date or time text that
// reads as none stays as it is. A float or BCD text that does not read raises the conversion error.
std::string UpgradeFieldValueText(const std::string& text, uint8_t dataType, const platform::TFormatSettings& settings);

}  // namespace korvel
