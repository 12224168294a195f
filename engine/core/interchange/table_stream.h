#pragma once
// Table streams: a cursor's records with their field values and BLOBs in one memory buffer, led
// by the engine's signature, its version and the list of fields by name, so that a stream loads
// into any table that has fields of those names (in any order, of other sizes or types).
//
// Layout (little-endian): signature digest (16), engine version x 10000 (8), field count (2), per
// field type (1), data size (2; 1 below version 40200), decimals (1), name length (1) and name;
// then records up to the end. A record in the exact-copy mode starts with its record number (4),
// record ID (4), hash (16, from version 41800) and status (1). Each value is a flag byte (0 blank)
// and, after a 1, a BLOB's length (4) and contents or exactly the field's data-size bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel {

class TDataCursor;

inline constexpr int64_t kStreamEngineVersion = 44300;
inline constexpr uint8_t kStreamPlain = 0;      // the records in the cursor's order
inline constexpr uint8_t kStreamExactCopy = 1;  // every visible record with number, ID, hash and status
inline constexpr uint8_t kStreamChanges = 2;    // the changed slots of a cached-updates copy

// Writes the cursor's visible records (its order, range and filters apply) into a new stream; in
// the changes mode every record slot whose status is not 0, in physical order.
std::vector<uint8_t> SaveToStream(TDataCursor& cursor, uint8_t mode);
// Adds the stream's records to the cursor's table (mode 1 keeps their record IDs and hashes); in
// the changes mode deletes, modifies or appends each record by its number and status, asking the
// cursor's cache-error callback about a change that fails. A damaged stream raises 11312 with the
// check that failed; records loaded before it stay.
void LoadFromStream(TDataCursor& cursor, const uint8_t* source, size_t sourceSize, uint8_t mode);

}  // namespace korvel
