#pragma once
// Cached updates: a dataset collects insertions, changes and deletions in a private in-memory copy
// of a table and applies them to the real table in one step.
//
// The copy lives in the in-memory database of an engine-internal session and has the source's
// physical fields except the hidden ones, the indexes whose key fields all survive, and the source's
// header options (never encrypted). Filling it copies every record the source cursor sees with its
// physical record number, record ID and hash; the copy's cursor runs with cached updates on, so its
// writes mark the slots they touch (changed, inserted, deleted) instead of reusing them. Applying
// walks the copy's slots in physical order and writes each marked one into the real table: a
// deletion or change of an original record by its record number (its hash must still match, so a
// record someone else changed meanwhile fails), an insertion appended. A failing row goes to the
// destination cursor's cache-error callback: response 0 (also without a callback) raises the error,
// 1 ends the apply silently, 2 retries the same row with the image as the callback left it.
#include <memory>

namespace korvel {

class TDataCursor;
class TDataDirectory;
class TDataSession;

class TCachedUpdates {
public:
    // The source cursor is open and outlives this object.
    explicit TCachedUpdates(TDataCursor& source);
    // Closes and frees the copy's cursor, database and session (cancelling discards every change).
    ~TCachedUpdates();
    TCachedUpdates(const TCachedUpdates&) = delete;
    TCachedUpdates& operator=(const TCachedUpdates&) = delete;

    // Creates the copy on first use, fills it from the source and returns the cursor on it.
    TDataCursor& GetCachedUpdatesCursor();
    // Empties the copy and fills it again from the source.
    void PopulateCachedUpdates();
    // Writes the copy's changed records into dest (the source cursor). Nothing happens unless copy
    // runs with cached updates.
    static void ApplyCachedUpdatesToCursor(TDataCursor& copy, TDataCursor& dest);

private:
    void CreateCopy();
    void CloseCacheObjects() noexcept;

    TDataCursor& FSource;
    std::unique_ptr<TDataSession> FSession;
    std::unique_ptr<TDataDirectory> FDatabase;
    TDataCursor* FCopy = nullptr;
};

}  // namespace korvel
