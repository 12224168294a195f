/*
 * Moves one record's values between two cursors' record images. Ordinary values pass through a
 * zeroed buffer, while BLOB values are read whole from the source and written through a BLOB
 * opened on the target image. Those target BLOBs stay open when CopyFields returns or throws, so
 * the caller writes the record first and then calls FreeTargetBlobs, also on failure.
 */
#include "engine/core/maintenance/record_copy.h"

#include <algorithm>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/support/types.h"

namespace korvel {

void CopyFields(TDataCursor& source, uint8_t* sourceImage, bool sourcePhysical, TDataCursor& target,
                uint8_t* targetImage, const std::vector<int16_t>& from, const std::vector<int16_t>& to,
                bool rewriteBlobs) {
    std::vector<uint8_t> value;
    for (size_t i = 0; i < from.size(); ++i) {
        const int16_t s = from[i];
        // With from = {2, 5} and an empty `to`, source field 2 goes to target field 1 and field 5
        // to field 2. A filled `to` needs an entry for each one in `from`.
        const auto t = to.empty() ? static_cast<int16_t>(i + 1) : to[i];
        const TFieldDefinition& def =
            sourcePhysical ? *source.GetPhysicalFieldDefinition(s) : *source.GetFieldDefinition(s);
        // Zeroed anew for each field, so no bytes of the previous value remain.
        value.assign(static_cast<size_t>(def.DataSize) + 8, 0);
        bool blank = true;
        if (sourcePhysical)
            source.GetPhysicalField(s, sourceImage, value.data(), blank);
        else
            source.GetField(s, sourceImage, value.data(), blank);
        const bool rewrite = rewriteBlobs && def.DataType == fldBLOB;
        // Emptied before the blank test: a blank source value then needs no further write, and a
        // shorter new value leaves no old bytes behind it.
        if (rewrite) {
            int32_t size = 0;
            target.OpenBlob(static_cast<uint16_t>(t), targetImage, kBlobOpenWrite, true, false, size);
            target.TruncateBlob(static_cast<uint16_t>(t), targetImage, 0, true);
        }
        if (blank) {
            if (!rewrite) target.PutPhysicalField(t, targetImage, nullptr);
            continue;
        }
        if (def.DataType != fldBLOB) {
            target.PutPhysicalField(t, targetImage, value.data());
            continue;
        }
        int32_t size = 0, got = 0;
        source.OpenBlob(static_cast<uint16_t>(s), sourceImage, kBlobOpenRead, sourcePhysical, false, size);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
        try {
            // An empty BLOB skips the read and leaves got at 0. The source BLOB is freed on both
            // paths, before a read error is passed on.
            if (size > 0) source.GetBlob(static_cast<uint16_t>(s), sourceImage, 0, bytes.data(), size, got, sourcePhysical);
        } catch (...) {
            source.FreeBlob(static_cast<uint16_t>(s), sourceImage, sourcePhysical);
            throw;
        }
        source.FreeBlob(static_cast<uint16_t>(s), sourceImage, sourcePhysical);
        int32_t newSize = 0;
        if (!rewrite) target.OpenBlob(static_cast<uint16_t>(t), targetImage, kBlobOpenWrite, true, false, newSize);
        // Writes the count actually read, not the size announced when the source was opened.
        target.PutBlob(static_cast<uint16_t>(t), targetImage, 0, bytes.data(), got, true);
    }
}

// Fields without a valid handle are skipped, so this also works on an image that CopyFields filled
// only partly before failing.
void FreeTargetBlobs(TDataCursor& target, uint8_t* image) {
    for (uint16_t i = 1; i <= target.PhysicalFieldCount(); ++i)
        if (target.GetPhysicalFieldDefinition(static_cast<int16_t>(i))->DataType == fldBLOB &&
            target.ValidBlobHandle(i, image, true))
            target.FreeBlob(i, image, true);
}

}  // namespace korvel
