/*
 * Walks an open table's data, index and BLOB files block by block and collects every disagreement
 * it meets as text, instead of stopping at the first. The slot scan comes first and sorts slots
 * into live images and free numbers; the index and BLOB passes are then judged against those two
 * sets. Index keys are rebuilt from the live images, and BLOB chains are followed from the fields
 * of live and free slots alike, marking each block with its slot. What the chains leave over is
 * compared with the BLOB file's own free chain.
 */
#include "tests/engine/core/table_checker.h"

#include <cstring>
#include <map>
#include <set>

#include "engine/core/database/table.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/types.h"

namespace korvel::testing {

// One problem per line, each ended by a newline; a table with no problems gives an empty string.
std::string TTableCheck::Report() const {
    std::string out;
    for (const std::string& p : Problems) out += p + "\n";
    return out;
}

namespace {

// State of one check, used once. Live and Free are filled by Records() and read by the later
// passes; BlockOwner is filled by Chain() and read when the free blocks are walked.
struct TChecker {
    TDataCursor& C;
    TDataTable& T;
    TTableCheck R;
    std::map<int32_t, std::vector<uint8_t>> Live;
    std::set<int32_t> Free;
    std::map<int32_t, int32_t> BlockOwner;  // block -> slot

    void Problem(const std::string& s) {
        // A badly damaged table could yield a message per slot and key, so the list stops at 50; a
        // full list may therefore be incomplete.
        if (R.Problems.size() < 50) R.Problems.push_back(s);
    }

    // Copies out the header, and the contents if asked for, so the buffer can be given back before
    // returning. Block numbers run from 1 to IOBlocksUsed(); a link outside that range returns
    // false without a read.
    bool Block(int32_t n, TBlockHeader& h, std::vector<uint8_t>* data) {
        TBlobFile& bf = T.BlobFile();
        if (n <= 0 || n > bf.IOBlocksUsed()) return false;
        TBuffer* b = nullptr;
        if (!bf.GetBuffer(nullptr, 0, n, false, 0, b) || !b) return false;
        auto* block = static_cast<TBlock*>(b);
        h = block->Header();
        if (data) data->assign(block->Buffer(), block->Buffer() + h.Length);
        bf.PutBuffer(block);
        return true;
    }

    void Records() {
        TDataFile& df = T.DataFile();
        for (int32_t n = 1; n <= df.IOBlocksUsed(); ++n) {
            TBuffer* b = nullptr;
            if (!df.GetBuffer(nullptr, 0, n, false, 0, b) || !b) {
                Problem("slot " + std::to_string(n) + " unreadable");
                // An unreadable slot goes into neither set, so index keys pointing at it are
                // reported as well.
                continue;
            }
            std::vector<uint8_t> image(b->Buffer(), b->Buffer() + df.BufferSize());
            df.PutBuffer(b);
            if (image[0] == rsFree)
                Free.insert(n);
            else
                Live[n] = std::move(image);
        }
        R.LiveRecords = static_cast<int32_t>(Live.size());
        R.FreeSlots = static_cast<int32_t>(Free.size());
        if (df.RecordCount() != R.LiveRecords)
            Problem("record count " + std::to_string(df.RecordCount()) + " but " + std::to_string(R.LiveRecords) +
                    " live slots");
        // The free chain: from the header's head through the links, only free slots, each once.
        std::set<int32_t> chained;
        int32_t next = df.Header().NextFreeRecord;
        // The chain ends at 0 or at the slot just past the file: with 10 slots used, a link to 11
        // is a normal end, while 12 is reported.
        while (next != 0 && next != df.IOBlocksUsed() + 1) {
            if (!Free.count(next) || !chained.insert(next).second) {
                Problem("free chain reaches slot " + std::to_string(next) + " that is live, missing or seen");
                break;
            }
            TBuffer* b = nullptr;
            if (!df.GetBuffer(nullptr, 0, next, false, 0, b) || !b) break;
            next = static_cast<TRecord*>(b)->NextFreeNumber();
            df.PutBuffer(b);
        }
        // The walk admits only free slots and each once, so equal sizes prove that the chain holds
        // exactly the free slots.
        if (chained.size() != Free.size())
            Problem("free chain holds " + std::to_string(chained.size()) + " of " + std::to_string(Free.size()) +
                    " free slots");
    }

    void Indexes() {
        TIndexFile& ix = T.IndexFile();
        TIndexFilePages pages(ix, nullptr);
        // Position 0 is the primary index, so the loop runs through IndexCount() inclusive: two
        // secondary indexes mean three passes.
        for (uint8_t pos = 0; pos <= C.IndexCount(); ++pos) {
            C.SelectIndex(pos);
            const std::string name = pos == 0 ? std::string("primary") : C.IndexName();
            TIndexTree tree(ix, pages, C.KeyDescription());
            TTreePosition p;
            std::set<int32_t> seen;
            std::vector<uint8_t> previous;
            int32_t keys = 0;
            const bool any = tree.MoveToFirst(TTreeView{}, p);
            while (any && p.HasRecord()) {
                ++keys;
                const int32_t n = p.RecordNumber();
                const uint8_t* key = p.Key();
                auto live = Live.find(n);
                if (live == Live.end()) {
                    Problem(name + ": key points at slot " + std::to_string(n) + " that is not live");
                } else {
                    TKeyBuffer rebuilt{};
                    C.GetKeyValues(live->second.data(), rebuilt.data());
                    if (std::memcmp(rebuilt.data(), key, C.KeySize()) != 0)
                        Problem(name + ": key of slot " + std::to_string(n) + " differs from its record");
                }
                if (!seen.insert(n).second) Problem(name + ": slot " + std::to_string(n) + " has two keys");
                // Equal neighbours pass, since only a previous key greater than this one is out of
                // order.
                if (!previous.empty() && CompareKeys(C.KeyDescription(), previous.data(), key, C.KeySize()) > 0)
                    Problem(name + ": keys out of order at slot " + std::to_string(n));
                previous.assign(key, key + C.KeySize());
                // Running off the end keeps the last key with AtEOF.
                tree.MoveBy(1, TTreeView{}, p);
                if (p.AtEOF) break;
            }
            // Keys were already checked for dead slots and repeats, so this count exposes the
            // remaining case, a live record that has no key.
            if (keys != R.LiveRecords)
                Problem(name + ": " + std::to_string(keys) + " keys for " + std::to_string(R.LiveRecords) +
                        " live records");
        }
    }

    // Follows one chain from its first block, claiming each block for the slot. A block already
    // claimed ends the walk, which catches blocks shared between slots and also a chain that loops
    // back on itself.
    void Chain(int32_t slot, int32_t first, int32_t signature, bool checkSignature) {
        TBlockHeader h;
        int32_t n = first, length = 0, total = -1;
        const int32_t area = C.BlobBlockBufferSize();
        while (n != 0) {
            auto owner = BlockOwner.find(n);
            if (owner != BlockOwner.end()) {
                Problem("block " + std::to_string(n) + " in the chains of slots " + std::to_string(owner->second) +
                        " and " + std::to_string(slot));
                return;
            }
            BlockOwner[n] = slot;
            ++R.BlobBlocksInChains;
            if (!Block(n, h, nullptr)) {
                Problem("slot " + std::to_string(slot) + ": block " + std::to_string(n) + " unreadable");
                return;
            }
            if (total < 0) {
                // The first block's header gives the total for the whole chain; -1 marks it as not
                // read yet.
                total = h.TotalLength;
                if (checkSignature && h.Signature != signature)
                    Problem("slot " + std::to_string(slot) + ": chain signature differs from the record's");
            }
            // A block counts for no more than its usable area, so an inflated Length cannot hide
            // missing blocks. With a total of 1000 and an area of 400, blocks of 400, 400 and 200
            // suffice; a chain ending after two reaches 800 and is reported.
            if (length < total) length += std::min<int32_t>(h.Length, area);
            n = h.NextNumber;
        }
        if (total > length) Problem("slot " + std::to_string(slot) + ": chain shorter than its total length");
    }

    void Blobs() {
        if (!T.HasBlobs()) return;
        for (auto& [slot, image] : Live)
            for (const TFieldDefinition& d : T.DataFile().FieldDefinitions()) {
                if (d.DataType != fldBLOB) continue;
                // The first block number sits one byte into the field and the signature four bytes
                // after it: for a field at offset 20, they are read from 21 and 25. Zero means no
                // chain to follow.
                const int32_t first = ReadValue<int32_t>(image.data() + d.Offset + 1);
                if (first < 0) Problem("slot " + std::to_string(slot) + ": a BLOB handle stored in the record");
                if (first > 0) Chain(slot, first, ReadValue<int32_t>(image.data() + d.Offset + 5), true);
            }
        // Chains kept by free slots for reuse.
        TDataFile& df = T.DataFile();
        for (int32_t slot : Free) {
            TBuffer* b = nullptr;
            if (!df.GetBuffer(nullptr, 0, slot, false, 0, b) || !b) continue;
            std::vector<uint8_t> image(b->Buffer(), b->Buffer() + df.BufferSize());
            df.PutBuffer(b);
            for (const TFieldDefinition& d : df.FieldDefinitions()) {
                if (d.DataType != fldBLOB) continue;
                const int32_t first = ReadValue<int32_t>(image.data() + d.Offset + 1);
                // No signature is compared for a free slot, but its blocks are claimed all the
                // same; otherwise they would be counted as lost below.
                if (first > 0) Chain(slot, first, 0, false);
            }
        }
        // Has to follow both chain passes, because a free block is recognised as in use by its
        // entry in BlockOwner.
        TBlobFile& bf = T.BlobFile();
        int32_t n = bf.Header().NextFreeBlock;
        std::set<int32_t> seen;
        while (n != 0 && n != bf.IOBlocksUsed() + 1) {
            if (BlockOwner.count(n) || !seen.insert(n).second) {
                Problem("free block " + std::to_string(n) + " is in use or seen twice");
                break;
            }
            ++R.FreeBlobBlocks;
            TBlockHeader h;
            if (!Block(n, h, nullptr)) break;
            n = h.NextNumber;
        }
        // Every block of the file is in a chain or on the free chain: none is lost.
        if (R.BlobBlocksInChains + R.FreeBlobBlocks != bf.IOBlocksUsed())
            Problem(std::to_string(bf.IOBlocksUsed() - R.BlobBlocksInChains - R.FreeBlobBlocks) +
                    " BLOB blocks neither in a chain nor free");
    }
};

}  // namespace

// Needs a cursor with its table open. Records() must run first, as the other passes read its sets.
// The index pass changes the cursor's selected index, so the caller's is put back at the end, or
// position 0 if none was selected; the row position is not kept, and the cursor is left at the
// beginning.
TTableCheck CheckTable(TDataCursor& cursor) {
    TChecker k{cursor, *cursor.DataTable(), {}, {}, {}, {}};
    const uint8_t saved = cursor.IndexPos();
    k.Records();
    k.Indexes();
    k.Blobs();
    const uint8_t checked = cursor.IndexPos();
    cursor.SelectIndex(checked);
    cursor.SetIndexPos(saved == kNoIndexSelected ? 0 : saved);
    cursor.SetToBegin();
    return k.R;
}

}  // namespace korvel::testing
