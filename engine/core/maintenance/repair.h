#pragma once
// Verification and repair of a closed table: one pass over the headers, every physical record
// (record ID, hash, key paths, auto-increment values, BLOB chains with a block-ownership bitmap),
// every index tree, an index rebuild when the indexes are unsound, and the header counters. Each
// finding becomes one line of the cursor's log; each phase reports stepped progress.
//
// A verification reads the table in place and changes nothing. A repair works on a copy of the
// table's files beside them (a work table of the same database) and puts the repaired files in
// place of the old ones through the table swap only when the whole run has succeeded, so a failure
// at any step, or a repair that would have to delete a record while no data-loss callback allows it,
// leaves the old table as it was.
//
// Every length, count, chain and page link the run follows is checked against the files: block
// chains and free chains are guarded against cycles, tree walks are depth-bounded, and per-record
// failures become "Unexpected error" lines instead of ending the run.
#include <string>

namespace korvel {

class TDataCursor;

// The stepped-progress step of an index rebuild forced by the caller.
inline constexpr const char* kRebuildIndexesStep = "Rebuilding indexes";

struct TRepairOptions {
    bool VerifyOnly = true;
    // A first BLOB block whose signature differs from the record's slot takes the slot's signature.
    bool FixBlobSignatures = false;
    // Skip the index checks and rebuild every index.
    bool ForceIndexRebuild = false;
    // Every deleted record becomes live again (implies ForceIndexRebuild).
    bool RecoverDeletedRecords = false;
    // Set by RepairTable: the table's index file was missing, and the run works on a copy whose
    // index file was made anew at its open (the run reports it).
    bool IndexFileMissing = false;
    // A record whose key clashes in a unique index is dropped only when the data-loss callback
    // allows it (an upgrade); otherwise the repair deletes it, logs it and goes on, unless a
    // callback that is set refuses.
    bool DropOnlyWithLeave = false;
};

// The cursor must be closed and flagged exclusive; its table name and database are set. Returns
// true when nothing was found. Guard errors and errors opening the table are raised; a repair that
// cannot complete raises its error with the old table kept.
bool RepairTable(TDataCursor& cursor, const TRepairOptions& options);

// The same on an already copied work table: runs the pass in place on the cursor's own files (used
// by the repair above on its work copy, and by the upgrade on its freshly written files).
bool RepairTableInPlace(TDataCursor& cursor, const TRepairOptions& options);

// The data-loss cause a repair reports when a record's key collides in a unique index.
inline constexpr uint8_t kDataLostKeyViolation = 1;

}  // namespace korvel
