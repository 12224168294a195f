#pragma once
// Field-by-field copies of one record between two cursors, BLOB values included, as optimisation,
// copy and cached updates do them.
#include <cstdint>
#include <vector>

namespace korvel {

class TDataCursor;

// Copies source field from[i] (numbered physically when sourcePhysical, else in the cursor's field
// numbering) into the target's physical field to[i] (i + 1 when `to` is empty). A blank value is
// written blank; a BLOB value is read whole and written into a new BLOB of the target record (free
// those with FreeTargetBlobs after the record is written). With rewriteBlobs the target image is
// a stored record: its BLOB values are opened and rewritten in place, so their chains are reused.
void CopyFields(TDataCursor& source, uint8_t* sourceImage, bool sourcePhysical, TDataCursor& target,
                uint8_t* targetImage, const std::vector<int16_t>& from, const std::vector<int16_t>& to,
                bool rewriteBlobs = false);

// Frees the BLOB buffers a target image holds.
void FreeTargetBlobs(TDataCursor& target, uint8_t* image);

}  // namespace korvel
