#include "engine/core/maintenance/repair.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/btree/tree.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/file_close.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/maintenance/work_table.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/index_page.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/bitmap.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/datetime_text.h"

namespace korvel {

namespace {

constexpr int32_t kMaxRecordID = 2147483647;

std::string Now() { return platform::DateTimeToStr(platform::Now()); }
std::string Num(int64_t v) { return std::to_string(v); }

// The slots (blocks) a file's header counts that the file really holds: a damaged header read in a
// verification is never followed past the file's end.
int32_t UnitsInFile(TTableFile& f) {
    const int64_t unit = f.IOBlockSize();
    const int64_t size = f.GetSize() - f.HeaderSize();
    const int64_t inFile = unit > 0 && size > 0 ? size / unit : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(f.IOBlocksUsed(), inFile), 0, INT32_MAX));
}


// One bit of a record image to flip back.
struct TBitMend {
    int32_t Byte = -1;
    uint8_t Mask = 0;
};

// What a search for the damage that keeps a record's data from bearing out its stored hash found.
enum class TDamageFit { None, Found, Ambiguous, NotSearched };

// The whole run over one opened cursor.
class TRepairRun {
public:
    TRepairRun(TDataCursor& cursor, const TRepairOptions& options)
        : C(cursor), T(*cursor.DataTable()), O(options), Verify(options.VerifyOnly) {}

    bool Run();

private:
    // A finding: the verification text, or in a repair the text with its repair suffix.
    void Finding(const std::string& text, const std::string& repairSuffix = ", error fixed") {
        C.DoLog(Verify ? text : text + repairSuffix);
        TableValid = false;
    }
    std::string RecordTag(int32_t n, int32_t id) const {
        return " for physical record # " + Num(n) + " (logical record ID of " + Num(id) + ")";
    }
    void Stepped(const std::string& verifyStep, const std::string& repairStep, int64_t done, int64_t total) {
        if (total <= 0) return;
        const auto pct = static_cast<uint16_t>(std::min<int64_t>(done * 100 / total, 100));
        if (pct >= LastPercent + std::max<uint16_t>(C.ProgressPercent(), 1) || (pct == 100 && LastPercent != 100)) {
            LastPercent = pct;
            C.DoSteppedProgress(Verify ? verifyStep : repairStep, pct);
        }
    }
    void StepStart(const std::string& verifyStep, const std::string& repairStep) {
        LastPercent = 0;
        C.DoSteppedProgress(Verify ? verifyStep : repairStep, 0);
    }
    void StepEnd(const std::string& verifyStep, const std::string& repairStep) {
        if (LastPercent != 100) C.DoSteppedProgress(Verify ? verifyStep : repairStep, 100);
        LastPercent = 100;
    }

    void Headers();
    void ConvertRecords(const TDataHeader& oldHeader, const std::vector<TFieldDefinition>& oldFields);
    void RecordPass();
    void CheckRecord(int32_t n, TRecord* rec, bool& dirty);
    void CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool& dirty);
    bool CheckBlobChain(int32_t& firstBlock, int32_t id, int32_t n, int32_t signature);
    TBlock* FetchBlock(int32_t number);
    void ReleaseBlock(TBlock* b) {
        if (b) T.BlobFile().PutBuffer(b);
    }
    bool KeysLeadToRecord(const uint8_t* image, int32_t n);
    bool EmptySlot(const TRecord* rec) const;
    bool StatusLive(int32_t n, uint8_t status) const;
    void SlotEvidence();
    bool TailSlot(int32_t n, const uint8_t* bytes);
    bool Uncounted(int32_t n);
    bool HashHolds(const uint8_t* image);
    bool PrefixPlausible(const uint8_t* image) const;
    bool MendEnciphered(uint8_t* image);
    std::vector<bool> UnreadableBlocks(const uint8_t* raw, bool tail) const;
    bool NoFieldWritten(const uint8_t* raw);
    bool ClearUnwritten(int32_t n, int32_t id, uint8_t* image, const std::vector<bool>& unreadable);
    TDamageFit SearchDamage(int32_t n, const uint8_t* image);
    bool TearShown(int32_t n, const uint8_t* image) const;
    bool ClearTornValue(int32_t n, int32_t id, uint8_t* image);
    int32_t RebuiltID(int32_t n, int32_t id) const;
    bool IDHeldElsewhere(int32_t id, int32_t n) const;
    bool MendHash(uint8_t* image, const TMD5Digest& computed, const TMD5Digest& stored);
    bool ClearUndecodableValues(int32_t n, int32_t id, uint8_t* image);
    void CutDamagedTail();
    void CutBlobTail();
    void IndexData();
    void RebuildIndexes();
    void Counters();
    bool LayoutSound() const;

    TDataCursor& C;
    TDataTable& T;
    TRepairOptions O;
    bool Verify;
    bool TableValid = true, DataValid = true, IndexValid = true, BlobValid = true;
    bool ForceRebuild = false;
    bool FieldsSound = true;
    int32_t Slots = 0, BlocksInFile = 0;  // what the files hold of what their headers count
    int32_t CountedBlocks = 0;            // the blocks the BLOB header counted before its repair
    std::unordered_set<int32_t> IDs;
    TDataBitmap Blocks;
    int32_t NextID = 0, StartLastRecordID = 0, MaxRecordID = 0, MaxAutoInc = 0, LiveRecords = 0;
    int32_t MaxBlobSignature = 0;
    bool TextIndexed = false;
    int64_t TextKeys = 0;  // keys the live records' words have in the full-text index
    uint16_t LastPercent = 0;
    std::unique_ptr<TIndexFilePages> Pages;
    std::vector<bool> Hashed;  // the bytes of a slot the record hash covers
    TDataHeader OldHeader;     // the data header as the run found it, before any mend
    // What the slots say before the record pass: each slot's status, free-chain link and record ID
    // as read (an enciphered slot whose first bytes a flipped bit garbled, as mended), whether it
    // is all zeros or could not be read, and whether the free chain of the old header reaches it.
    std::vector<uint8_t> SlotStatus;
    std::vector<int32_t> SlotLink, SlotIDs;
    std::vector<bool> SlotEmpty, SlotUnread, OnChain;
    std::unordered_map<int32_t, int32_t> IDSlots;  // record ID -> how many slots hold it
    bool ChainDecides = false;  // the chain is sound and says which slots are deleted
    // A walk of the free chain: the slots it reaches, whether it is structurally a chain of
    // deleted records, whether it agrees with every status, and whether it is sound.
    struct TChainReading {
        std::vector<int32_t> Reached;
        bool Structural = false, Agrees = false, Sound = false;
    };
    TChainReading ReadChain(const std::vector<int32_t>& path, size_t taken, int32_t next, bool keys);
    // A walk's slots: each slot's place in it; the slots of status 1, and those counted, before each place.
    std::vector<int32_t> PathPos, PathFree, PathCounted;
    bool KeysShowLive(int32_t n);
    bool IndexUsable = false;              // the indexes as found can witness which records are live
    std::vector<int8_t> KeyEvidence;       // per slot: 1 its keys lead to it, -1 they do not, 0 not asked
    std::vector<bool> KeptLive;            // slots the statuses read deleted that other evidence keeps live
    std::vector<uint32_t> WalkMark;        // the walk that last reached each slot
    uint32_t ChainWalk = 0;
    int64_t ChainSteps = 0;
    int32_t Occupied = 0, OccupiedCounted = 0, FreeStatuses = 0;  // non-empty slots, counted ones, status 1
    std::optional<int32_t> CountedLive;     // live records among the slots it counts (none: unreadable)
    bool LiveCounted = false;
    std::unordered_set<int32_t> CountedIDs;  // the record IDs of the slots the old header counts
    int32_t AboveLastID = 0;  // kept slots whose ID is past the old header's last record ID
    int32_t TornSlot = 0;     // the last slot, kept though its data does not bear out its hash
    int32_t LastLiveSlot = 0;  // the last slot that holds a live record, as the evidence reads it
    std::vector<bool> HashFailed;  // live slots whose data did not bear out their hash, unmended
    bool LastTailHashFails = false;
    int64_t MendBudget = 0;                 // bytes the one-bit searches have hashed so far
    // The last search for the damage of the last slot: the slot, what it found, the image searched
    // and the image as written.
    int32_t DamageSlot = 0;
    TDamageFit DamageFound = TDamageFit::NotSearched;
    std::vector<uint8_t> DamageSeen, DamageMended;
};

bool TRepairRun::LayoutSound() const {
    const int32_t size = T.DataFile().BufferSize();
    if (size < kRecordPrefixSize) return false;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        const int64_t width = f.DataType == fldBLOB ? 8 : f.DataSize;
        if (f.Offset < kRecordPrefixSize || f.Offset + 1 + width > size) return false;
    }
    return true;
}

bool TRepairRun::Run() {
    const std::string table = C.ProperTableName();
    C.DoLog((Verify ? "Verification of table " : "Repair of table ") + table + " " + "started at " + Now());
    Headers();
    FieldsSound = LayoutSound();
    Slots = UnitsInFile(T.DataFile());
    SlotEvidence();
    CutDamagedTail();
    BlocksInFile = T.HasBlobs() ? UnitsInFile(T.BlobFile()) : 0;
    Pages = std::make_unique<TIndexFilePages>(T.IndexFile(), nullptr);
    TextIndexed = C.HasTextIndex();
    RecordPass();
    CutBlobTail();
    IndexData();
    if (ForceRebuild || !IndexValid) RebuildIndexes();
    Counters();
    C.DoLog((Verify ? "Verification of table " : "Repair of table ") + table + " " + "completed at " + Now());
    return TableValid;
}

// ---- Headers ----------------------------------------------------------------------------------------------

void TRepairRun::Headers() {
    StepStart("Verifying headers", "Repairing headers");
    TRepairLog log = [this](const std::string& line) { C.DoLog(line); };
    T.DataFile().SetRepairLog(log);
    T.IndexFile().SetRepairLog(log);
    T.BlobFile().SetRepairLog(log);
    bool dataHeaderValid = true;
    const TDataHeader oldHeader = T.DataFile().Header();
    OldHeader = oldHeader;
    const std::vector<TFieldDefinition> oldFields = T.DataFile().FieldDefinitions();
    TBufferedFile* const files[] = {&T.DataFile(), &T.IndexFile(), &T.BlobFile()};
    int32_t oldSizes[3] = {};
    for (int i = 0; i < 3; ++i) oldSizes[i] = files[i]->BufferSize();
    CountedBlocks = T.HasBlobs() ? T.BlobFile().IOBlocksUsed() : 0;
    T.RepairHeaders(&C, Verify, dataHeaderValid, IndexValid, BlobValid);
    // Records, pages or blocks cached before a mend that changed their size (the free chain's
    // slots, read above) are no buffers of the mended file: they go, and are read again at the new size.
    for (int i = 0; i < 3; ++i)
        if (files[i]->BufferSize() != oldSizes[i]) files[i]->FreeBuffers();
    DataValid = DataValid && dataHeaderValid;
    // A mend that moved the fields or changed the record length: the slots are converted from the
    // layout they were written in, read from the copy the header repair kept.
    if (!Verify && !T.DataFile().RepairBackupName().empty()) ConvertRecords(oldHeader, oldFields);
    // The cursor was opened on the header as it was: it takes the mended record size and fields,
    // and a mended locale, under which the indexes are built anew.
    if (!Verify) {
        C.ReloadFieldMapping();
        if (C.LocaleID() != T.DataFile().LocaleID()) {
            C.ReloadLocale(T.DataFile().LocaleID());
            IndexValid = false;
            ForceRebuild = true;
        }
    }
    T.DataFile().SetRepairLog(nullptr);
    T.IndexFile().SetRepairLog(nullptr);
    T.BlobFile().SetRepairLog(nullptr);
    // The index file must hold the pages its header counts.
    TIndexFile& ix = T.IndexFile();
    const int64_t pageSize = ix.IOBlockSize();
    const int64_t fileSize = ix.GetSize();
    const int64_t pagesInFile = pageSize > 0 && fileSize > ix.HeaderSize() ? (fileSize - ix.HeaderSize()) / pageSize : 0;
    // Pages whose size nothing in the file bore out are rebuilt from the records.
    if (!ix.PageSizeConfirmed()) {
        IndexValid = false;
        if (!Verify) ForceRebuild = true;
    }
    if (static_cast<int64_t>(ix.IOBlocksUsed()) > pagesInFile) {
        C.DoLog(Verify ? "Invalid next available index page of " + Num(ix.IOBlocksUsed() + 1)
                       : "Invalid next available index page of " + Num(ix.IOBlocksUsed() + 1) + ", error fixed");
        IndexValid = false;
        if (!Verify) ForceRebuild = true;  // the pages are rebuilt from the records
    }
    if (O.IndexFileMissing) {
        // Its index definitions are lost: the new file holds the primary index only.
        Finding("Index file missing", ", error fixed by creating it anew with the primary index only");
        IndexValid = false;
        if (!Verify) ForceRebuild = true;
    }
    TableValid = TableValid && DataValid && IndexValid && BlobValid;
    try {
        C.GetTextIndexParams();
    } catch (const std::exception&) {
        Finding("Invalid or corrupt text indexing parameters in index");
        if (!Verify) C.SetTextIndexParams(nullptr, TCharSet{}, TCharSet{});
        IndexValid = false;
    }
    StepEnd("Verifying headers", "Repairing headers");
}

// The slots of the data file copy as the old header describes them, when that description is one
// the file bears out: the record length divides the slot area into the slots the header counts and
// the fields follow each other inside a slot. Otherwise the slots already have the mended layout (the header
// alone was damaged) and nothing is converted.
void TRepairRun::ConvertRecords(const TDataHeader& oldHeader, const std::vector<TFieldDefinition>& oldFields) {
    TDataFile& df = T.DataFile();
    if (df.Encrypted() || oldFields.size() != df.FieldDefinitions().size()) return;
    TEngineFile copy;
    copy.SetFileName(df.RepairBackupName());
    copy.SetInMemory(df.InMemory());
    copy.OpenFile();
    TCloseFileQuietly close{copy};
    const int64_t oldLength = oldHeader.RecordLength;
    const int64_t headerSize = kTableHeaderSize + int64_t{kFieldDefinitionSize} * oldHeader.FieldCount;
    const int64_t area = copy.GetSize() - headerSize;
    if (oldLength < kRecordPrefixSize || area < 0 || area % oldLength != 0 ||
        area / oldLength != int64_t{oldHeader.NextEndingRecord} - 1)
        return;
    // Each old value ends where the next field starts (a damaged length cannot make it overlap).
    std::vector<uint32_t> oldSizes;
    for (size_t i = 0; i < oldFields.size(); ++i) {
        const TFieldDefinition& f = oldFields[i];
        const int64_t end = i + 1 < oldFields.size() ? oldFields[i + 1].Offset : oldLength;
        if (f.Offset < kRecordPrefixSize || f.Offset + 1 > end) return;
        const int64_t width = f.DataType == fldBLOB ? 8 : FieldDataSize(f.DataType, f.SubType, f.Length);
        oldSizes.push_back(static_cast<uint32_t>(std::min<int64_t>(width, end - f.Offset - 1)));
    }
    const auto count = static_cast<int32_t>(area / oldLength);
    const std::vector<TFieldDefinition>& fields = df.FieldDefinitions();
    df.FreeBuffers();
    df.UnpackVariableTableInfo(0, df.GetLastAutoIncID(), df.LastUpdated(), df.RecordCount());
    std::vector<uint8_t> old(static_cast<size_t>(oldLength)), image(static_cast<size_t>(df.BufferSize()));
    for (int32_t n = 1; n <= count; ++n) {
        copy.Seek(headerSize + int64_t{n - 1} * oldLength, 0);
        copy.Read(old.data(), static_cast<int32_t>(oldLength), false);
        std::fill(image.begin(), image.end(), 0);
        std::memcpy(image.data(), old.data(), kRecordPrefixSize);
        for (size_t i = 0; i < fields.size(); ++i) {
            const TFieldDefinition& f = fields[i];
            const uint32_t newWidth = f.DataType == fldBLOB ? 8u : f.DataSize;
            const uint32_t width = std::min(oldSizes[i], newWidth);
            std::memcpy(image.data() + f.Offset, old.data() + oldFields[i].Offset, 1 + width);
            // A shortened text keeps its terminator.
            if (f.DataType == fldSTRING && width > 0 && width == newWidth) image[f.Offset + width] = 0;
        }
        TBuffer* b = nullptr;
        if (!df.GetBuffer(nullptr, 0, df.IOBlocksUsed() + 1, false, 0, b) || !b) C.RaiseCursorError(KORVEL_FILECORRUPT);
        std::memcpy(b->Buffer(), image.data(), image.size());
        b->SetIsDirty(true);
        df.PutBuffer(b);
    }
    // Slots of the old length beyond the converted ones are cut away.
    df.UnderFileLock([&] {
        df.Seek(df.HeaderSize() + int64_t{count} * df.BufferSize(), 0);
        df.Write(nullptr, 0);
    });
}

// ---- Record pass ------------------------------------------------------------------------------------------

TBlock* TRepairRun::FetchBlock(int32_t number) {
    TBlobFile& bf = T.BlobFile();
    if (number <= 0 || number > BlocksInFile) return nullptr;
    TBuffer* b = nullptr;
    try {
        if (!bf.GetBuffer(nullptr, 0, number, false, 0, b)) return nullptr;
    } catch (const EEngineError&) {
        return nullptr;  // a block header that cannot be sound
    }
    return static_cast<TBlock*>(b);
}

bool TRepairRun::CheckBlobChain(int32_t& firstBlock, int32_t id, int32_t n, int32_t signature) {
    const std::string tail = " for physical record # " + Num(n);
    const std::string idTail = " (logical record ID of " + Num(id) + ")";
    auto finding = [&](const std::string& text) { Finding(text + tail + idTail); };
    // The chain cannot start where the record says: repair drops the BLOB from the record.
    auto badStart = [&] {
        finding("Invalid BLOB offset in BLOB file");
        if (!Verify) firstBlock = 0;
        return false;
    };
    const int32_t used = BlocksInFile;
    TBlock* first = FetchBlock(firstBlock);
    if (!first) return badStart();
    bool sound = true;
    // The chain goes wrong after block: repair ends it there.
    auto cutChain = [&](TBlock* block, const char* text) {
        finding(text);
        sound = false;
        if (!Verify) {
            block->SetNextNumber(0);
            block->SetIsDirty(true);
        }
    };
    if (first->Signature() != signature) {
        if (!O.FixBlobSignatures) {
            ReleaseBlock(first);
            return badStart();
        }
        first->SetSignature(signature);
        first->SetIsDirty(true);
    }
    if (!Verify && first->PrevNumber() != 0) {
        first->SetPrevNumber(0);
        first->SetIsDirty(true);
    }
    if (Blocks.BitSet(firstBlock)) {
        ReleaseBlock(first);
        return badStart();
    }
    Blocks.SetBit(firstBlock);
    const int32_t area = C.BlobBlockBufferSize();
    int64_t accumulated = 0;
    const int64_t total = first->TotalLength();
    TBlock* current = first;
    while (total > 0) {
        if (accumulated < total) {
            const int64_t expected = std::min<int64_t>(area, total - accumulated);
            if (current->Length() != expected) {
                finding("Invalid block size in BLOB file");
                sound = false;
                if (!Verify) {
                    current->SetLength(static_cast<uint16_t>(expected));
                    current->SetIsDirty(true);
                }
            }
        }
        const int32_t next = current->NextNumber();
        if (next == 0) break;
        if (next < 0 || next > used) {
            cutChain(current, "Invalid intra-block pointer in BLOB file");
            break;
        }
        TBlock* following = Blocks.BitSet(next) ? nullptr : FetchBlock(next);
        if (!following) {
            cutChain(current, "Recursive intra-block pointer in BLOB file");
            break;
        }
        Blocks.SetBit(next);
        if (accumulated < total) accumulated += current->Length();
        if (!Verify && following->PrevNumber() != current->Number()) {
            following->SetPrevNumber(current->Number());
            following->SetIsDirty(true);
        }
        if (current != first) ReleaseBlock(current);
        current = following;
    }
    if (accumulated < total) accumulated += current->Length();
    if (current != first) ReleaseBlock(current);
    if (accumulated != total) {
        finding("BLOB size mismatch in BLOB file");
        sound = false;
        if (!Verify) {
            first->SetTotalLength(static_cast<int32_t>(std::min<int64_t>(accumulated, INT32_MAX)));
            first->SetIsDirty(true);
        }
    }
    ReleaseBlock(first);
    return sound;
}

void TRepairRun::CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool& dirty) {
    if (!T.HasBlobs() || !FieldsSound) return;
    const int32_t used = BlocksInFile;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        if (f.DataType != fldBLOB) continue;
        uint8_t* slot = image + f.Offset;
        int32_t first = ReadValue<int32_t>(slot + 1);
        const int32_t signature = ReadValue<int32_t>(slot + 5);
        const bool blank = slot[0] == 0;
        if (!blank && first != 0) MaxBlobSignature = std::max(MaxBlobSignature, signature);
        const std::string offsetLine = "Invalid BLOB offset into BLOB file" + RecordTag(n, id);
        if (first != 0 && (first < 0 || first > used)) {
            Finding(offsetLine);
            if (!Verify) first = 0;
        } else if (first != 0) {
            if (!CheckBlobChain(first, id, n, signature)) TableValid = false;
        } else if (!blank) {
            Finding(offsetLine);
        }
        if (!Verify) {
            const int32_t stored = ReadValue<int32_t>(slot + 1);
            if (stored != first || (first == 0 && !blank)) {
                WriteValue(slot + 1, first);
                if (first == 0) {
                    slot[0] = 0;
                    WriteValue(slot + 5, int32_t{0});
                }
                dirty = true;
            }
        }
    }
}

bool TRepairRun::KeysLeadToRecord(const uint8_t* image, int32_t n) {
    for (uint8_t pos = 0; pos <= C.IndexCount(); ++pos) {
        C.SelectIndex(pos);
        TKeyBuffer key{};
        C.GetKeyValues(image, key.data());
        TIndexTree tree(T.IndexFile(), *Pages, C.KeyDescription());
        if (!tree.VerifyKeyPath(key.data(), n)) return false;
    }
    return true;
}

// A slot of zero bytes only (a file grown past what was written to it) holds no record: it has
// neither an ID nor a status.
bool TRepairRun::EmptySlot(const TRecord* rec) const {
    const uint8_t* image = rec->Buffer();
    return std::none_of(image, image + T.DataFile().BufferSize(), [](uint8_t b) { return b != 0; });
}

// The bytes of a slot the record hash covers.
std::vector<bool> HashedBytes(const TDataTable& table, const std::vector<TFieldDefinition>& fields, int32_t length) {
    std::vector<bool> hashed(static_cast<size_t>(std::max(length, 0)), false);
    if (length <= kRecordPrefixSize) return hashed;
    if (!table.HasBlobs()) {
        std::fill(hashed.begin() + kRecordPrefixSize, hashed.end(), true);
        return hashed;
    }
    for (const TFieldDefinition& f : fields)
        if (RecordHashCovers(f, static_cast<uint16_t>(length)))
            std::fill_n(hashed.begin() + f.Offset, f.DataSize + 1, true);
    return hashed;
}

// Whether two digests differ in exactly one bit.
bool OneBitApart(const TMD5Digest& a, const TMD5Digest& b) {
    return std::popcount(a.A ^ b.A) + std::popcount(a.B ^ b.B) + std::popcount(a.C ^ b.C) + std::popcount(a.D ^ b.D) == 1;
}

// The one bit of the covered bytes whose flip makes a record's data bear out its stored hash, or a
// hash one bit from it (a second bit flipped in the stored hash): damage on disk, not a write. Its
// byte and mask, or no byte. Each try hashes again from the 64-byte
// block of its bit on, so a search costs about 256 times the square of the record's blocks in
// bytes hashed; `spent` counts them, and a search that would take the run past `budget` is not made.
TBitMend OneBitMend(const uint8_t* image, const std::vector<bool>& hashed, const TMD5Digest& stored, int64_t& spent,
                    int64_t budget) {
    const size_t length = hashed.size();
    if (length <= static_cast<size_t>(kRecordPrefixSize)) return {};
    const size_t size = length - kRecordPrefixSize;
    const auto blocks = static_cast<int64_t>((size + 63) / 64);
    const int64_t cost = 256 * blocks * (blocks + 1) * 64;
    if (spent + cost > budget) return {};
    spent += cost;
    std::vector<uint8_t> area(size);
    for (size_t i = 0; i < size; ++i) area[i] = hashed[kRecordPrefixSize + i] ? image[kRecordPrefixSize + i] : 0;
    std::vector<TMD5Context> before(static_cast<size_t>(blocks));
    TMD5Context running;
    MD5Init(running);
    for (size_t b = 0; b < before.size(); ++b) {
        before[b] = running;
        MD5Update(running, area.data() + b * 64, std::min<size_t>(64, size - b * 64));
    }
    for (size_t i = 0; i < size; ++i) {
        if (!hashed[kRecordPrefixSize + i]) continue;
        const size_t block = i / 64;
        for (int bit = 0; bit < 8; ++bit) {
            const auto mask = static_cast<uint8_t>(1u << bit);
            area[i] ^= mask;
            TMD5Context c = before[block];
            MD5Update(c, area.data() + block * 64, size - block * 64);
            TMD5Digest d;
            MD5Final(d, c);
            area[i] ^= mask;
            if (MD5DigestsEqual(d, stored) || OneBitApart(d, stored))
                return {static_cast<int32_t>(kRecordPrefixSize + i), mask};
        }
    }
    return {};
}

// The bytes the one-bit searches of one run may hash: a few seconds of work, enough for every
// damaged record of a damaged file of ordinary records and for dozens of records of several pages.
constexpr int64_t kOneBitSearchBudget = int64_t{4} << 30;

bool Decodable(const TFieldDefinition& f, const uint8_t* value);

// Whether a digest differs from a stored one only as damage to the stored hash leaves it: in a few
// bits (two flipped bits, a damaged byte and a bit). The digests of two different records differ in
// about half of their 128 bits, in 16 or fewer about once in 10^18.
bool HashNear(const TMD5Digest& a, const TMD5Digest& b) {
    return std::popcount(a.A ^ b.A) + std::popcount(a.B ^ b.B) + std::popcount(a.C ^ b.C) + std::popcount(a.D ^ b.D) <= 16;
}

// Whether a field's bytes in a record image, up to byte `upTo` of the slot, hold what no write of
// the engine leaves: a null flag other than 0 and 1, a NULL with bytes, a text with bytes after its
// end or none before it, a boolean other than 0 and 1, a date, time or timestamp outside the calendar.
bool ValueShowsDamage(const TFieldDefinition& f, const uint8_t* image, int32_t upTo) {
    if (f.DataType == fldBLOB || f.DataSize == 0) return false;
    const int32_t from = f.Offset, to = std::min<int32_t>(f.Offset + 1 + f.DataSize, upTo);
    if (to <= from) return false;
    const uint8_t flag = image[from];
    if (flag > 1) return true;
    const uint8_t* value = image + from + 1;
    const int32_t seen = to - from - 1;  // the value bytes the image holds
    if (flag == 0) return std::any_of(value, value + seen, [](uint8_t b) { return b != 0; });
    switch (f.DataType) {
        case fldSTRING: {
            if (seen > 0 && value[0] == 0) return true;  // an empty text is stored as NULL
            const auto* zero = std::find(value, value + seen, uint8_t{0});
            return std::any_of(zero, value + seen, [](uint8_t b) { return b != 0; });
        }
        case fldBOOLEAN:
            return (seen > 0 && value[0] > 1) || (seen > 1 && value[1] != 0);
        case fldDATE:
        case fldTIME:
            return seen >= 4 && f.DataSize >= 4 && !Decodable(f, value);
        case fldTIMESTAMP:
            return seen >= 8 && f.DataSize >= 8 && !Decodable(f, value);
        default:
            return false;
    }
}

// The bytes a search over one slot may hash: a fraction of a second.
constexpr int64_t kDamageSearchBudget = int64_t{1} << 27;

// The damage a damaged disk can have done to a plain record whose data does not bear out its stored
// hash, found by trying it: the stored hash alone damaged (a few of its bits), one bit of the data
// beside a damaged hash, two bits of the data, or one byte of the data beside a damaged hash. Each
// kind is taken only when exactly one candidate of it fits; `mended` is then the record as written.
// The bits tried are those whose flip leaves their field as a write leaves it, and every bit of a
// field that shows damage: a flip elsewhere shows in the image. Each try hashes again from the
// 64-byte block of its first change on; a search that would hash more than its budget, or take the
// run past `budget`, is not made.
TDamageFit FindDamage(const uint8_t* image, const std::vector<bool>& hashed, const std::vector<TFieldDefinition>& fields,
                      const TMD5Digest& stored, std::vector<uint8_t>& mended, int64_t& spent, int64_t budget) {
    const size_t length = hashed.size();
    if (length <= static_cast<size_t>(kRecordPrefixSize)) return TDamageFit::None;
    const size_t size = length - kRecordPrefixSize;
    std::vector<uint8_t> area(size);
    for (size_t i = 0; i < size; ++i) area[i] = hashed[kRecordPrefixSize + i] ? image[kRecordPrefixSize + i] : 0;
    auto accept = [&](const TMD5Digest& d) { return HashNear(d, stored); };
    const auto blocks = (size + 63) / 64;
    std::vector<TMD5Context> before(blocks);
    TMD5Context running;
    MD5Init(running);
    for (size_t b = 0; b < blocks; ++b) {
        before[b] = running;
        MD5Update(running, area.data() + b * 64, std::min<size_t>(64, size - b * 64));
    }
    TMD5Digest whole;
    MD5Final(whole, running);
    mended.assign(image, image + length);
    if (accept(whole)) return TDamageFit::Found;  // the stored hash alone is damaged
    // The candidate bits, in slot order, and the bytes that hold one.
    std::vector<int32_t> bits;
    std::vector<int32_t> bytes;
    std::vector<uint8_t> probe(image, image + length);
    for (const TFieldDefinition& f : fields) {
        if (f.DataType == fldBLOB || f.DataSize == 0 || f.Offset < kRecordPrefixSize ||
            static_cast<size_t>(f.Offset) + 1 + f.DataSize > length || !hashed[static_cast<size_t>(f.Offset)])
            continue;
        const int32_t end = f.Offset + 1 + static_cast<int32_t>(f.DataSize);
        const bool damaged = ValueShowsDamage(f, probe.data(), end);
        for (int32_t at = f.Offset; at < end; ++at) {
            bool any = false;
            for (int bit = 0; bit < 8; ++bit) {
                probe[static_cast<size_t>(at)] ^= static_cast<uint8_t>(1u << bit);
                const bool fits = damaged || !ValueShowsDamage(f, probe.data(), end);
                probe[static_cast<size_t>(at)] ^= static_cast<uint8_t>(1u << bit);
                if (!fits) continue;
                bits.push_back(at * 8 + bit);
                any = true;
            }
            if (any) bytes.push_back(at);
        }
    }
    std::sort(bits.begin(), bits.end());
    std::sort(bytes.begin(), bytes.end());
    // What hashing from a slot byte's block to the end costs.
    auto tail = [&](int32_t at) { return static_cast<int64_t>(size - (static_cast<size_t>(at - kRecordPrefixSize) / 64) * 64) + 64; };
    int64_t cost = 0;
    for (size_t k = 0; k < bits.size(); ++k) cost += static_cast<int64_t>(k + 1) * tail(bits[k] / 8);
    for (int32_t at : bytes) cost += 256 * tail(at);
    if (cost > kDamageSearchBudget || spent + cost > budget) return TDamageFit::NotSearched;
    spent += cost;
    auto hashFrom = [&](const TMD5Context& state, size_t block) {
        TMD5Context c = state;
        MD5Update(c, area.data() + block * 64, size - block * 64);
        TMD5Digest d;
        MD5Final(d, c);
        return d;
    };
    auto flip = [&](int32_t bit) { area[static_cast<size_t>(bit / 8 - kRecordPrefixSize)] ^= static_cast<uint8_t>(1u << (bit % 8)); };
    auto blockOf = [&](int32_t bit) { return static_cast<size_t>(bit / 8 - kRecordPrefixSize) / 64; };
    auto found = [&](const std::vector<int32_t>& flips, int32_t byteAt, uint8_t byteValue) {
        mended.assign(image, image + length);
        for (int32_t bit : flips) mended[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
        if (byteAt >= 0) mended[static_cast<size_t>(byteAt)] = byteValue;
    };
    // One bit of the data, beside a damaged hash.
    int matches = 0;
    for (int32_t bit : bits) {
        flip(bit);
        const bool fits = accept(hashFrom(before[blockOf(bit)], blockOf(bit)));
        flip(bit);
        if (fits && ++matches == 1) found({bit}, -1, 0);
    }
    if (matches == 1) return TDamageFit::Found;
    if (matches > 1) return TDamageFit::Ambiguous;
    // Two bits of the data: the states with the first flipped are kept from its block on.
    std::vector<TMD5Context> withFirst(blocks);
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t bi = blockOf(bits[i]);
        flip(bits[i]);
        TMD5Context c = before[bi];
        for (size_t b = bi; b < blocks; ++b) {
            withFirst[b] = c;
            MD5Update(c, area.data() + b * 64, std::min<size_t>(64, size - b * 64));
        }
        for (size_t j = i + 1; j < bits.size() && matches < 2; ++j) {
            const size_t bj = blockOf(bits[j]);
            flip(bits[j]);
            const bool fits = accept(hashFrom(withFirst[bj], bj));
            flip(bits[j]);
            if (fits && ++matches == 1) found({bits[i], bits[j]}, -1, 0);
        }
        flip(bits[i]);
        if (matches > 1) break;
    }
    if (matches == 1) return TDamageFit::Found;
    if (matches > 1) return TDamageFit::Ambiguous;
    // One byte of the data beside a damaged hash (the values one or two bits away are tried above).
    for (int32_t at : bytes) {
        uint8_t& b = area[static_cast<size_t>(at - kRecordPrefixSize)];
        const uint8_t was = b;
        const size_t block = static_cast<size_t>(at - kRecordPrefixSize) / 64;
        for (int v = 0; v < 256; ++v) {
            if (std::popcount(static_cast<unsigned>(v ^ was)) <= 2) continue;
            b = static_cast<uint8_t>(v);
            if (accept(hashFrom(before[block], block)) && ++matches == 1) found({}, at, static_cast<uint8_t>(v));
        }
        b = was;
        if (matches > 1) break;
    }
    if (matches == 1) return TDamageFit::Found;
    return matches > 1 ? TDamageFit::Ambiguous : TDamageFit::None;
}

// A record whose data does not bear out its stored hash gets back the one bit of its data that
// explains the hash, where one does; a flipped bit of the stored hash itself leaves the data as it
// is. The caller then stores the hash of the data.
bool TRepairRun::MendHash(uint8_t* image, const TMD5Digest& computed, const TMD5Digest& stored) {
    if (OneBitApart(computed, stored)) return true;
    const int32_t length = T.DataFile().IOBlockSize();
    if (Hashed.size() != static_cast<size_t>(length)) Hashed = HashedBytes(T, T.DataFile().FieldDefinitions(), length);
    const TBitMend mend = OneBitMend(image, Hashed, stored, MendBudget, kOneBitSearchBudget);
    if (mend.Byte >= 0) image[mend.Byte] ^= mend.Mask;
    return mend.Byte >= 0;
}

// Whether a value of a field's type is one the engine can read back: a date, time or timestamp
// inside the calendar. Other types read any bytes.
bool Decodable(const TFieldDefinition& f, const uint8_t* value) {
    switch (f.DataType) {
        case fldDATE: {
            const int32_t day = ReadValue<int32_t>(value);
            return day >= platform::MinDayNumber && day <= platform::MaxDayNumber;
        }
        case fldTIME: {
            const int32_t ms = ReadValue<int32_t>(value);
            return ms >= 0 && ms < MSecsPerDay;
        }
        case fldTIMESTAMP: {
            platform::TTimeStamp stamp;
            return TryValueToTimeStamp(ReadValue<double>(value), stamp);
        }
        default:
            return true;
    }
}

// The values of a live record that the engine cannot read back (damage, or a torn write) are stored
// as NULL, each named; answers whether any was.
bool TRepairRun::ClearUndecodableValues(int32_t n, int32_t id, uint8_t* image) {
    const int32_t length = T.DataFile().IOBlockSize();
    bool cleared = false;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        if (f.DataType != fldDATE && f.DataType != fldTIME && f.DataType != fldTIMESTAMP) continue;
        const int32_t width = f.DataType == fldTIMESTAMP ? 8 : 4;
        if (f.Offset < kRecordPrefixSize || f.Offset + 1 + width > length || f.DataSize < width) continue;
        if (image[f.Offset] == 0 || Decodable(f, image + f.Offset + 1)) continue;
        Finding("Invalid value of field " + f.FieldName + RecordTag(n, id), ", error fixed by storing NULL");
        if (!Verify) {
            image[f.Offset] = 0;
            std::memset(image + f.Offset + 1, 0, static_cast<size_t>(f.DataSize));
            cleared = true;
        }
    }
    return cleared;
}

// Whether a status byte is one a deletion could have left: 1, or 1 with one bit flipped.
bool DeletionStatus(uint8_t status) { return std::popcount(static_cast<unsigned>(status ^ rsFree)) <= 1; }

// Whether a record of status `status` in slot n is live. Where the free chain of the old header is
// sound (as found, or with one bit of a link put back), it decides: the slots it reaches are
// deleted, every other one is live, whatever their status bytes say (a flipped bit turns 1 into 0
// and 0 into 1). Otherwise a record whose keys lead to it in the indexes is live, and so is one the
// header's record count says is live where the statuses and the chain do not say which (kept and
// named: a row brought back can be deleted again, a committed row deleted is gone). Else the
// status decides: 0 live, 1 deleted; any other value is damage, not a deletion: the slot is
// deleted when the chain reaches it, and otherwise read by the low bit of its status (one flipped
// bit leaves it as it was). An enciphered slot whose first cipher block is damaged has a status of
// chance, whose low bit says nothing: it is live unless the chain reaches it.
bool TRepairRun::StatusLive(int32_t n, uint8_t status) const {
    const auto k = static_cast<size_t>(n);
    const bool reached = n >= 0 && k < OnChain.size() && OnChain[k];
    if (ChainDecides) return !reached;
    if (status == 0) return true;
    if (n >= 0 && k < KeptLive.size() && KeptLive[k]) return true;
    if (reached || status == rsFree) return false;
    return T.DataFile().Encrypted() || (status & 1) == 0;
}

// Whether a slot's record ID, status and chain link are ones a record of this table can hold.
bool TRepairRun::PrefixPlausible(const uint8_t* image) const {
    const uint8_t status = GetRecordStatus(image);
    const int32_t id = GetRecordID(image), link = GetRecordNo(image);
    const int32_t lastID = std::max(OldHeader.LastRecordID, 1);
    return (status == rsLive || status == rsFree) && id > 0 && id <= lastID && link >= 0 &&
           link <= std::max(Slots, OldHeader.NextEndingRecord);
}

// Whether the keys of slot n's record lead to it in every index as found: a live record's do, a
// deleted record's were taken out with it, and damage does not make them. Asked only where the
// free chain and the statuses disagree; no evidence where the indexes cannot be read.
bool TRepairRun::KeysShowLive(int32_t n) {
    const auto k = static_cast<size_t>(n);
    if (n < 1 || k >= KeyEvidence.size() || SlotUnread[k] || SlotEmpty[k] || !IndexUsable) return false;
    if (KeyEvidence[k] != 0) return KeyEvidence[k] > 0;
    bool leads = false;
    TRecord* rec = nullptr;
    try {
        if (C.GetRecordBuffer(n, false, 0, rec, false) && rec) {
            if (!Pages) Pages = std::make_unique<TIndexFilePages>(T.IndexFile(), nullptr);
            leads = KeysLeadToRecord(rec->Buffer(), n);
        }
    } catch (const std::exception&) {
        leads = false;
    }
    C.PutRecordBuffer(rec);
    KeyEvidence[k] = leads ? 1 : -1;
    return leads;
}

// Walks the free chain: the first `taken` slots of `path` (a walk already made) and from `next` on:
// the slots it reaches and whether it is sound. Sound means: it stays in range and ends, reaches no
// slot twice, and every slot it reaches is one a deletion could have left (a status of 1, or 1 with
// one bit flipped; with `keys`, none whose keys show it live, and where the indexes cannot tell,
// none reading live); its slots and the others' statuses disagree one way only (slots it reaches
// that read live, or slots it does not reach that read deleted, not both: a pointer that went
// astray does both); and the slots it leaves live are the header's record count.
TRepairRun::TChainReading TRepairRun::ReadChain(const std::vector<int32_t>& path, size_t taken, int32_t next, bool keys) {
    TChainReading r;
    ++ChainWalk;
    bool structural = true;
    const int32_t counted = std::min(OldHeader.NextEndingRecord - 1, Slots);
    int32_t reachedLive = 0, reachedFree = 0, reachedCounted = 0;
    if (taken > 0) {
        reachedFree = PathFree[taken];
        reachedLive = static_cast<int32_t>(taken) - reachedFree;
        reachedCounted = PathCounted[taken];
    }
    for (; next != 0 && next != OldHeader.NextEndingRecord && next != Slots + 1;) {
        const auto k = static_cast<size_t>(next);
        const bool inRange = next > 0 && next <= Slots;
        const bool again = inRange && (WalkMark[k] == ChainWalk ||
                                       (taken > 0 && PathPos[k] >= 0 && static_cast<size_t>(PathPos[k]) < taken));
        if (!inRange || again || SlotUnread[k] || SlotEmpty[k] || !DeletionStatus(SlotStatus[k])) {
            structural = false;
            break;
        }
        if (keys && ((SlotStatus[k] == rsLive && !IndexUsable) || KeysShowLive(next))) {
            structural = false;
            break;
        }
        ++ChainSteps;
        WalkMark[k] = ChainWalk;
        r.Reached.push_back(next);
        if (SlotStatus[k] == rsFree) ++reachedFree;
        else ++reachedLive;
        if (next <= counted) ++reachedCounted;
        next = SlotLink[k];
    }
    const auto reached = static_cast<int32_t>(taken + r.Reached.size());
    const int32_t strayDeleted = FreeStatuses - reachedFree;
    const int32_t liveAll = Occupied - reached, liveCounted = OccupiedCounted - reachedCounted;
    r.Structural = structural;
    r.Agrees = structural && reachedLive == 0 && strayDeleted == 0;
    r.Sound = structural && (reachedLive == 0 || strayDeleted == 0) &&
              (liveAll == OldHeader.RecordCount || liveCounted == OldHeader.RecordCount);
    if (taken > 0) r.Reached.insert(r.Reached.begin(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(taken));
    return r;
}

// The steps the searches for one flipped link bit may walk: far past any ordinary free chain.
constexpr int64_t kChainMendBudget = int64_t{1} << 26;

// Reads what each slot says before the record pass: its status, link and ID, and then which slots
// the free chain of the header as found says are deleted. A chain that agrees with every status and
// the record count decides. One that does not is read again with the indexes as a witness (a slot
// it reaches whose keys lead to it is live: the chain went astray); where it is then unsound, each
// single bit of its head and of the links it walked is put back in turn, as a record's flipped bit
// is: one chain alone that comes out sound decides. Where none or several do, the statuses decide,
// each record whose keys lead to it is live, and where they still leave fewer live records than the
// header counts, every slot reading deleted that not every sound chain reaches is kept live.
void TRepairRun::SlotEvidence() {
    const auto size = static_cast<size_t>(std::max(Slots, 0)) + 1;
    SlotStatus.assign(size, 0);
    SlotLink.assign(size, 0);
    SlotIDs.assign(size, 0);
    SlotEmpty.assign(size, false);
    SlotUnread.assign(size, false);
    OnChain.assign(size + 1, false);
    KeptLive.assign(size, false);
    KeyEvidence.assign(size, 0);
    WalkMark.assign(size, 0);
    IndexUsable = IndexValid && !ForceRebuild && FieldsSound;
    const bool enciphered = T.DataFile().Encrypted();
    std::vector<uint8_t> copy;
    for (int32_t n = 1; n <= Slots; ++n) {
        const auto k = static_cast<size_t>(n);
        TRecord* rec = nullptr;
        try {
            if (!C.GetRecordBuffer(n, false, 0, rec, false) || !rec) {
                SlotUnread[k] = true;
            } else {
                const uint8_t* image = rec->Buffer();
                SlotEmpty[k] = EmptySlot(rec);
                if (enciphered && FieldsSound && !SlotEmpty[k] && !PrefixPlausible(image)) {
                    copy.assign(image, image + T.DataFile().BufferSize());
                    if (MendEnciphered(copy.data())) image = copy.data();
                }
                SlotStatus[k] = GetRecordStatus(image);
                SlotLink[k] = GetRecordNo(image);
                SlotIDs[k] = GetRecordID(image);
                if (!SlotEmpty[k]) ++IDSlots[SlotIDs[k]];
            }
        } catch (const std::exception&) {
            SlotUnread[k] = true;
        }
        C.PutRecordBuffer(rec);
    }
    const int32_t counted = std::min(OldHeader.NextEndingRecord - 1, Slots);
    for (int32_t n = 1; n <= Slots; ++n) {
        const auto k = static_cast<size_t>(n);
        if (SlotEmpty[k]) continue;
        ++Occupied;
        if (n <= counted) ++OccupiedCounted;
        if (SlotStatus[k] == rsFree) ++FreeStatuses;
    }
    const int32_t head = OldHeader.NextFreeRecord;
    const std::vector<int32_t> none;
    TChainReading found = ReadChain(none, 0, head, false);
    bool agrees = found.Agrees;
    bool mended = false;
    std::vector<int32_t> confirmed;  // the slots every sound chain reaches
    if (!found.Sound || !agrees) {
        // Read again with the indexes as a witness. A chain still in step with every status, but
        // not with the record count, stands: the count is what damage changed.
        found = ReadChain(none, 0, head, true);
        agrees = found.Agrees;
        if (!found.Sound && !agrees) {
            // Each bit of the head, then of each link the walk took, put back in turn; a walk past
            // a link takes the slots before it as walked.
            const std::vector<int32_t> path = found.Reached;
            PathPos.assign(size, -1);
            PathFree.assign(path.size() + 1, 0);
            PathCounted.assign(path.size() + 1, 0);
            for (size_t i = 0; i < path.size(); ++i) {
                const auto k = static_cast<size_t>(path[i]);
                PathPos[k] = static_cast<int32_t>(i);
                PathFree[i + 1] = PathFree[i] + (SlotStatus[k] == rsFree ? 1 : 0);
                PathCounted[i + 1] = PathCounted[i] + (path[i] <= counted ? 1 : 0);
            }
            int sound = 0;
            TChainReading only;
            // Every sound chain is looked at (the right one among them), unless two already
            // confirm no deletion in common.
            for (size_t c = 0; c <= path.size() && !(sound >= 2 && confirmed.empty()); ++c) {
                const int32_t link = c == 0 ? head : SlotLink[static_cast<size_t>(path[c - 1])];
                for (int bit = 0; bit < 32; ++bit) {
                    if (ChainSteps > kChainMendBudget) {
                        sound = 0;  // too long a search: no chain is taken, none confirms a deletion
                        confirmed.clear();
                        c = path.size();
                        break;
                    }
                    const auto flipped = static_cast<int32_t>(static_cast<uint32_t>(link) ^ (1u << bit));
                    TChainReading r = ReadChain(path, c, flipped, true);
                    if (!r.Sound) continue;
                    std::sort(r.Reached.begin(), r.Reached.end());
                    if (sound > 0 && r.Reached == only.Reached) continue;  // another way to the same chain
                    if (sound++ == 0) {
                        confirmed = r.Reached;
                    } else {
                        std::vector<int32_t> both;
                        std::set_intersection(confirmed.begin(), confirmed.end(), r.Reached.begin(), r.Reached.end(),
                                              std::back_inserter(both));
                        confirmed.swap(both);
                    }
                    only = std::move(r);
                }
            }
            if (sound == 1) {
                found = std::move(only);
                mended = true;
            } else if (sound == 0) {
                confirmed.clear();
            }
        }
    }
    ChainDecides = found.Sound;
    for (int32_t n : found.Reached) OnChain[static_cast<size_t>(n)] = true;
    if (!ChainDecides && !agrees) {
        // The chain cannot say which slots are deleted: records whose keys lead to them are live,
        // and where the statuses still leave fewer live records than the header counts, so is
        // every slot reading deleted that not every sound chain reaches.
        int32_t live = 0;
        for (int32_t n = 1; n <= Slots; ++n) {
            const auto k = static_cast<size_t>(n);
            if (SlotEmpty[k]) continue;
            if (!SlotUnread[k] && !StatusLive(n, SlotStatus[k]) && KeysShowLive(n)) KeptLive[k] = true;
            if (StatusLive(n, SlotStatus[k])) ++live;
        }
        if (live < OldHeader.RecordCount)
            for (int32_t n = 1; n <= Slots; ++n) {
                const auto k = static_cast<size_t>(n);
                if (!SlotEmpty[k] && !StatusLive(n, SlotStatus[k]) &&
                    !std::binary_search(confirmed.begin(), confirmed.end(), n))
                    KeptLive[k] = true;
            }
    }
    // The chain is named when it is not in step with every status (a status it overrides is named
    // with its record); the header check names a head out of range.
    const bool headerReports = head < 0 || head > OldHeader.NextEndingRecord - 1;
    if ((!ChainDecides || mended) && !agrees && !headerReports) Finding("Invalid next free record pointer");
}

// Whether slot n lies past the slots the data header as found counts, and every counter of that
// header leaves it out: the slots it counts hold its count of live records (as the free chain, or
// where it is unsound the statuses, decide), and the slot's record ID is none the last record ID
// counts (zero, past it, or one a counted slot holds). That is an append whose header write never
// reached the disk: it was never committed, whatever the slot holds. Where the counters disagree
// (damage lowered the slot count, or the slot count and the record count together) the slot stays.
bool TRepairRun::Uncounted(int32_t n) {
    const int32_t counted = OldHeader.NextEndingRecord - 1;
    if (counted < 0 || n <= counted) return false;
    if (!LiveCounted) {
        LiveCounted = true;
        int32_t live = 0;
        for (int32_t m = 1; m <= counted && m <= Slots; ++m) {
            const auto k = static_cast<size_t>(m);
            if (SlotUnread[k]) return false;  // a slot that cannot be read: the count proves nothing
            if (SlotEmpty[k]) continue;
            CountedIDs.insert(SlotIDs[k]);
            if (StatusLive(m, SlotStatus[k])) ++live;
        }
        CountedLive = live;
    }
    if (CountedLive != OldHeader.RecordCount) return false;  // never when a slot could not be read
    const int32_t id = n <= Slots ? SlotIDs[static_cast<size_t>(n)] : 0;
    return id <= 0 || id > OldHeader.LastRecordID || CountedIDs.count(id) > 0;
}

// Whether a slot image's data bears out its stored hash.
bool TRepairRun::HashHolds(const uint8_t* image) {
    const TMD5Digest computed = C.CalcRecordHash(image), stored = GetRecordHash(image);
    return std::memcmp(&computed, &stored, sizeof computed) == 0;
}

// The 8-byte cipher blocks of an enciphered slot (its bytes on disk) that cannot be deciphered into
// what was written: blocks of zeros (never written: no committed cipher block is zeros but once in
// 2^64), and each block after one, whose chaining value is gone. In the last slot of the file, a
// block that a run of zeros at the slot's end or start reaches into is a block a tear cut too.
std::vector<bool> TRepairRun::UnreadableBlocks(const uint8_t* raw, bool tail) const {
    const int32_t length = T.DataFile().IOBlockSize();
    const auto blocks = static_cast<size_t>(length / 8);
    std::vector<bool> lost(blocks, false);
    for (size_t b = 0; b < blocks; ++b)
        lost[b] = std::all_of(raw + b * 8, raw + b * 8 + 8, [](uint8_t v) { return v == 0; });
    if (tail && blocks > 0) {
        int32_t end = length, start = 0;
        while (end > 0 && raw[end - 1] == 0) --end;
        while (start < length && raw[start] == 0) ++start;
        if (end > 0 && end < length) lost[static_cast<size_t>(end / 8)] = lost[static_cast<size_t>(end / 8)] || end % 8 != 0;
        if (start > 0 && start < length) lost[static_cast<size_t>(start / 8)] = true;
    }
    std::vector<bool> unreadable = lost;
    for (size_t b = 1; b < blocks; ++b)
        if (lost[b - 1]) unreadable[b] = true;
    return unreadable;
}

// Whether none of a torn slot's fields holds a value that was written whole: each runs into the
// zeros on disk at the slot's end or start (bytes never written), or enciphered, touches a cipher
// block that cannot be deciphered.
bool TRepairRun::NoFieldWritten(const uint8_t* raw) {
    const int32_t length = T.DataFile().IOBlockSize();
    if (!T.DataFile().Encrypted()) {
        // Values all NULL under a hash whose last byte is theirs: an update of a record without
        // values torn inside its hash, whose data is still the record's.
        if (std::all_of(raw + kRecordPrefixSize, raw + length, [](uint8_t v) { return v == 0; })) {
            const TMD5Digest computed = C.CalcRecordHash(raw), stored = GetRecordHash(raw);
            if (reinterpret_cast<const uint8_t*>(&computed)[15] == reinterpret_cast<const uint8_t*>(&stored)[15])
                return false;
        }
        int32_t start = 0, end = length;
        while (start < length && raw[start] == 0) ++start;
        while (end > 0 && raw[end - 1] == 0) --end;
        for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
            const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
            if (f.Offset >= start && f.Offset + 1 + width <= end) return false;
        }
        return true;
    }
    const std::vector<bool> unreadable = UnreadableBlocks(raw, true);
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
        bool readable = true;
        for (int32_t b = f.Offset / 8; readable && b <= (f.Offset + width) / 8 && b < length / 8; ++b)
            readable = !unreadable[static_cast<size_t>(b)];
        if (readable) return false;
    }
    return true;
}

// Whether a slot at the end of the data file is one that the table's own files prove never held a
// committed record, so that the repair cuts it: zeros only (the file was grown and nothing written);
// an append every counter of the header leaves out; or, unless its data bears out its hash (then it
// was written whole and stays, whatever its ID or status), a record ID of zeros on disk (every
// committed record has one, and enciphered bytes are zeros four at a time by chance once in four
// billion: the start of an append never reached the disk) or no field written (a torn append whose
// values never reached the disk). Nothing else is cut: a torn update, a torn append with written
// values and a damaged record stay, and the record pass mends and names them.
bool TRepairRun::TailSlot(int32_t n, const uint8_t* bytes) {
    const int32_t length = T.DataFile().IOBlockSize();
    LastTailHashFails = false;
    auto zero = [](uint8_t b) { return b == 0; };
    if (std::all_of(bytes, bytes + length, zero)) return true;
    if (Uncounted(n)) return true;
    if (FieldsSound) {
        std::vector<uint8_t> image(bytes, bytes + length);
        if (T.DataFile().Encrypted()) T.DataFile().DecryptUnit(image.data(), length);
        if (HashHolds(image.data())) return false;
        LastTailHashFails = true;
        // A record one flipped bit from whole stays: the record pass puts the bit back.
        bool mended = false;
        if (T.DataFile().Encrypted()) {
            mended = MendEnciphered(image.data());
        } else {
            const TMD5Digest computed = C.CalcRecordHash(image.data()), stored = GetRecordHash(image.data());
            if (Hashed.size() != static_cast<size_t>(length)) Hashed = HashedBytes(T, T.DataFile().FieldDefinitions(), length);
            mended = OneBitApart(computed, stored) ||
                     OneBitMend(image.data(), Hashed, stored, MendBudget, kOneBitSearchBudget).Byte >= 0;
        }
        if (mended) {
            LastTailHashFails = false;
            return false;
        }
    }
    if (length >= kRecordIDOffset + 4 && std::all_of(bytes + kRecordIDOffset, bytes + kRecordIDOffset + 4, zero))
        return true;
    // A record with an ID that damage on disk explains (two flipped bits, a damaged hash) stays.
    if (FieldsSound && !T.DataFile().Encrypted() && SearchDamage(n, bytes) == TDamageFit::Found) {
        LastTailHashFails = false;
        return false;
    }
    return FieldsSound && NoFieldWritten(bytes);
}

// Slots at the end of the data file that hold no whole record are a damaged tail (appends a power
// cut stopped): the repair cuts them, before the record pass gives them IDs and keeps them as
// records or they clash with each other in the unique indexes. Slots a header mend converted are
// still in the cache only: those stay, and the record pass deletes empty ones.
void TRepairRun::CutDamagedTail() {
    TDataFile& df = T.DataFile();
    if (!Verify && !df.RepairBackupName().empty()) return;
    int32_t lastAsked = 0;
    const int32_t last = df.SlotsBeforeTail(Slots, [&](int32_t n, const uint8_t* bytes, int64_t) {
        lastAsked = n;
        return TailSlot(n, bytes);
    });
    if (last >= 1 && lastAsked == last && LastTailHashFails) TornSlot = last;
    // Slots the old slot count leaves out that another counter holds stay, named.
    const int32_t counted = std::max(OldHeader.NextEndingRecord - 1, 0);
    if (last > counted)
        Finding("Physical records # " + Num(counted + 1) + " to " + Num(last) + " lie past the physical record count",
                ", error fixed and records kept");
    if (last == Slots) return;
    Finding("Physical records # " + Num(last + 1) + " to " + Num(Slots) + " are empty or partly written",
            ", error fixed by cutting them from the file");
    Slots = last;
    if (Verify) return;
    df.FreeBuffers();  // clean ones only: nothing was written to the slots yet
    df.CutAfterRecord(last);
}

// A record ID for slot n, whose own is zero, held twice or past every ID the table gave, taken
// from what the files say: for the last live slot the header's last record ID when no other slot
// holds it (the last record's own); else one past the ID of the slot before when no other slot
// holds that and the slot after's comes later (a record between its neighbours), for the first
// slot one before the ID of the slot after it; else, for any slot, the last record ID when no
// other slot holds it; 0 when nothing fits.
int32_t TRepairRun::RebuiltID(int32_t n, int32_t id) const {
    auto free = [&](int64_t v) {
        return v > 0 && v <= OldHeader.LastRecordID && v != id && !IDs.count(static_cast<int32_t>(v)) &&
               !IDHeldElsewhere(static_cast<int32_t>(v), n);
    };
    // The last record ID is the last live slot's own; an earlier slot's only when its neighbours
    // give nothing (an ID taken from the free chain's slot, or no neighbour to go by).
    const bool lastLive = n >= LastLiveSlot;
    if (lastLive && free(OldHeader.LastRecordID)) return OldHeader.LastRecordID;
    const auto k = static_cast<size_t>(n);
    if (n > 1 && k < SlotIDs.size()) {
        const int64_t after = SlotIDs[k - 1] + int64_t{1};
        const bool before = n >= Slots || SlotEmpty[k + 1] || SlotIDs[k + 1] > after;
        if (before && free(after)) return static_cast<int32_t>(after);
    }
    // The first slot: one before the ID of the slot after it.
    if (n == 1 && n < Slots && k + 1 < SlotIDs.size() && !SlotEmpty[k + 1] && free(SlotIDs[k + 1] - int64_t{1}))
        return SlotIDs[k + 1] - 1;
    if (!lastLive && free(OldHeader.LastRecordID)) return OldHeader.LastRecordID;
    return 0;
}

// Whether a slot other than n held record ID id when the run began.
bool TRepairRun::IDHeldElsewhere(int32_t id, int32_t n) const {
    const auto it = IDSlots.find(id);
    if (it == IDSlots.end()) return false;
    const auto k = static_cast<size_t>(n);
    const bool own = k < SlotIDs.size() && !SlotEmpty[k] && SlotIDs[k] == id;
    return it->second - (own ? 1 : 0) > 0;
}

// The values of a live enciphered record that touch a cipher block that cannot be deciphered into
// what was written are stored as NULL, each named: bytes nobody wrote are never read as a value.
bool TRepairRun::ClearUnwritten(int32_t n, int32_t id, uint8_t* image, const std::vector<bool>& unreadable) {
    const int32_t length = T.DataFile().IOBlockSize();
    bool cleared = false;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
        bool lost = false;
        for (int32_t b = f.Offset / 8; !lost && b <= (f.Offset + width) / 8 && b < length / 8; ++b)
            lost = unreadable[static_cast<size_t>(b)];
        if (!lost) continue;
        uint8_t* value = image + f.Offset;
        if (std::any_of(value, value + width + 1, [](uint8_t b) { return b != 0; }))
            Finding("Unreadable value of field " + f.FieldName + RecordTag(n, id), ", error fixed by storing NULL");
        std::memset(value, 0, static_cast<size_t>(width) + 1);
        cleared = true;
    }
    return cleared;
}

// The search for the damage of slot n (the last), made once for the image it was made on.
TDamageFit TRepairRun::SearchDamage(int32_t n, const uint8_t* image) {
    const int32_t length = T.DataFile().IOBlockSize();
    if (length <= kRecordPrefixSize) return TDamageFit::None;
    if (DamageSlot == n && DamageSeen.size() == static_cast<size_t>(length) &&
        std::equal(image + kRecordHashOffset, image + length, DamageSeen.begin() + kRecordHashOffset))
        return DamageFound;
    if (Hashed.size() != static_cast<size_t>(length)) Hashed = HashedBytes(T, T.DataFile().FieldDefinitions(), length);
    DamageSlot = n;
    DamageSeen.assign(image, image + length);
    DamageFound = FindDamage(image, Hashed, T.DataFile().FieldDefinitions(), GetRecordHash(image), DamageMended,
                             MendBudget, kOneBitSearchBudget);
    return DamageFound;
}

// Whether the zeros from byte `end` of a slot begin at the terminator of a text whose characters
// fill its field: such a text was written whole (no longer one fits), so no tear cut it there.
bool TextFilled(const TFieldDefinition& f, int32_t end) {
    return f.DataType == fldSTRING && f.SubType != fldstWIDESTRING && f.DataSize > 1 &&
           end == f.Offset + static_cast<int32_t>(f.DataSize);
}

// Whether the last slot, whose data does not bear out its hash and which no damage a search tried
// explains, shows a write a power cut stopped: the header counts it as its last slot and gave its
// record ID last (an append, or an update of the record appended last); zeros run from inside a
// value (not from the terminator of a text that fills its field) to the end of the slot, where the
// write stopped; and no value before them, nor the bytes of that value before them, holds what no
// write leaves. Zeros a record ends with (a FALSE, a 0, the high bytes of a small number, a text's
// padding) beside damage anywhere else are no tear.
bool TRepairRun::TearShown(int32_t n, const uint8_t* image) const {
    const auto k = static_cast<size_t>(n);
    if (n != OldHeader.NextEndingRecord - 1 || k >= SlotIDs.size() || SlotIDs[k] != OldHeader.LastRecordID) return false;
    const int32_t length = T.DataFile().IOBlockSize();
    int32_t end = length;
    while (end > kRecordPrefixSize && image[end - 1] == 0) --end;
    if (end <= kRecordPrefixSize || end == length) return false;
    bool inValue = false;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        if (f.Offset >= end) continue;
        if (ValueShowsDamage(f, image, end)) return false;
        const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
        if (f.Offset + 1 + width > end && !TextFilled(f, end)) inValue = true;
    }
    return inValue;
}

// The last slot of the file, torn by a power cut (see TearShown): the value in which the zeros at
// its end begin may have been cut by it (an amount, a key or a text of which only the first bytes
// reached the disk): it is stored as NULL, named. The values before it were written whole; those
// after it are zeros, NULL already. A required value is never made NULL: what of it reached the
// disk stays, named (one of which only the null flag was written is NULL, as nothing of it came).
bool TRepairRun::ClearTornValue(int32_t n, int32_t id, uint8_t* image) {
    const int32_t length = T.DataFile().IOBlockSize();
    int32_t end = length;
    while (end > kRecordPrefixSize && image[end - 1] == 0) --end;
    if (end <= kRecordPrefixSize || end == length) return false;
    for (const TFieldDefinition& f : T.DataFile().FieldDefinitions()) {
        const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
        if (f.Offset >= end || f.Offset + 1 + width <= end) continue;
        if (f.Required && std::any_of(image + f.Offset + 1, image + end, [](uint8_t b) { return b != 0; })) {
            Finding("Incomplete value of field " + f.FieldName + RecordTag(n, id), ", error fixed and value kept");
            return false;
        }
        Finding("Incomplete value of field " + f.FieldName + RecordTag(n, id), ", error fixed by storing NULL");
        std::memset(image + f.Offset, 0, static_cast<size_t>(width) + 1);
        return true;
    }
    return false;
}

// An enciphered slot: a flipped bit on disk garbles the plain bytes of its cipher block and flips
// the same bit of the next block's. The one bit of the bytes on disk whose flip back makes the data
// bear out its hash: each candidate deciphers only the blocks it touches. When the data already
// bears out its hash but the record ID, status or chain link cannot be a record's, the flip was in
// the first cipher block and its echo landed on the ID's last byte, outside the hash: the one flip
// of that byte that gives a record's ID, status and link. Answers whether the image was put back.
bool TRepairRun::MendEnciphered(uint8_t* image) {
    TDataFile& df = T.DataFile();
    const int32_t length = df.IOBlockSize();
    const int32_t blocks = length / 8;
    if (blocks < 2) return false;
    const bool holds = HashHolds(image);
    const int64_t cost = holds ? int64_t{8} * length : int64_t{8} * length * (length + 24);
    if (MendBudget + cost > kOneBitSearchBudget) return false;
    MendBudget += cost;
    std::vector<uint8_t> raw(image, image + length);
    df.EncryptUnit(raw.data(), length);
    std::vector<uint8_t> candidate(image, image + length), window(24), found;
    int matches = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t from = b > 0 ? b - 1 : 0, to = std::min(b + 1, blocks - 1);
        const int32_t count = to - from + 1;
        for (int bit = 0; bit < (holds && b == 0 ? 8 : holds ? 0 : 64); ++bit) {
            std::memcpy(window.data(), raw.data() + from * 8, static_cast<size_t>(count) * 8);
            window[static_cast<size_t>((b - from) * 8 + bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
            df.DecryptUnit(window.data(), count * 8);
            std::memcpy(candidate.data() + b * 8, window.data() + (b - from) * 8, static_cast<size_t>(to - b + 1) * 8);
            const bool fits = holds ? PrefixPlausible(candidate.data()) : HashHolds(candidate.data());
            if (fits) {
                ++matches;
                found = candidate;
                if (!holds) break;
            }
            std::memcpy(candidate.data() + b * 8, image + b * 8, static_cast<size_t>(to - b + 1) * 8);
        }
        if (!holds && matches > 0) break;
    }
    if (matches != 1) return false;
    std::memcpy(image, found.data(), found.size());
    return true;
}

void TRepairRun::CheckRecord(int32_t n, TRecord* rec, bool& dirty) {
    // An empty slot amid the records is taken as deleted (it takes an ID below, as any slot must).
    const bool empty = EmptySlot(rec);
    if (empty) Finding("Physical record # " + Num(n) + " is empty", ", error fixed and physical record deleted");
    uint8_t* image = rec->Buffer();
    const int32_t length = T.DataFile().IOBlockSize();
    const bool enciphered = T.DataFile().Encrypted();
    // 0. An enciphered record whose data does not bear out its hash, or whose ID, status or link
    // cannot be a record's, gets back the bit a damaged disk flipped; where none explains it, the
    // cipher blocks never written (or chained from one) are known, and nothing is read from them.
    std::vector<bool> unreadable;
    if (enciphered && FieldsSound && !empty && length >= 32) {
        const bool plausible = PrefixPlausible(image);
        const bool holds = HashHolds(image);
        if (!plausible || (!holds && rec->Status() != rsFree)) {
            std::vector<uint8_t> raw(image, image + length);
            T.DataFile().EncryptUnit(raw.data(), length);
            if (MendEnciphered(image)) {
                Finding("Checksum for physical record # " + Num(n) + " (logical record ID of " + Num(rec->ID()) +
                        ") is invalid and " + "the data is most likely corrupted");
                dirty = true;
            } else if (!holds) {
                unreadable = UnreadableBlocks(raw.data(), n == TornSlot);
            }
        }
    }
    const bool idUnreadable = !unreadable.empty() && (unreadable[0] || unreadable[1]);
    const bool statusUnreadable = !unreadable.empty() && unreadable[0];
    int32_t id = rec->ID();
    // 1. Record ID: zero or negative, held by an earlier slot, unreadable, or past every ID the
    // table gave while the header's last record ID is borne out by every other slot.
    bool invalidID = id <= 0 || IDs.count(id) || idUnreadable;
    if (!invalidID && id > OldHeader.LastRecordID && AboveLastID == 1) {
        const int32_t rebuilt = RebuiltID(n, id);
        invalidID = rebuilt != 0 && rebuilt != id;
    }
    if (invalidID) {
        Finding("Record ID " + Num(id) + " for physical record # " + Num(n) + " is invalid");
        const int32_t rebuilt = RebuiltID(n, id);
        if (Verify) {
            if (rebuilt > 0) {
                id = rebuilt;
            } else {
                do NextID = NextID >= kMaxRecordID ? 1 : NextID + 1;
                while (IDs.count(NextID));
                id = NextID;
            }
        } else {
            if (rebuilt > 0) {
                id = rebuilt;
            } else {
                do id = C.NextRecordID();
                while (IDs.count(id));
            }
            rec->SetID(id);
            dirty = true;
        }
    }
    IDs.insert(id);
    MaxRecordID = std::max(MaxRecordID, id);
    // A status the evidence overrides (a sound free chain, or a status that is neither live nor
    // deleted) is damage: the record takes the status it had.
    const uint8_t status = statusUnreadable ? (OnChain[static_cast<size_t>(n)] ? rsFree : rsLive) : rec->Status();
    bool live = !empty && StatusLive(n, status);
    if (!empty && status != (live ? rsLive : rsFree)) {
        Finding("Invalid record status of " + Num(status) + RecordTag(n, id),
                live ? ", error fixed and record kept" : ", error fixed and physical record deleted");
    }
    if (!Verify && live && rec->Status() != rsLive) {
        rec->SetStatus(0);
        dirty = true;
    }
    // 2. Recovery of deleted records.
    if (!empty && O.RecoverDeletedRecords && !live && !Verify) {
        rec->SetStatus(0);
        live = true;
        dirty = true;
    }
    // 3. Deleted records go back on the free chain (the header repair emptied it).
    if (!live) {
        if (!Verify) {
            C.ReturnRecordToFreeList(rec);
            dirty = true;
        }
        CheckBlobFields(n, id, image, dirty);
        return;
    }
    // 4. Live records.
    ++LiveRecords;
    if (FieldsSound) {
        const TMD5Digest computed = C.CalcRecordHash(image);
        const TMD5Digest stored = rec->Hash();
        if (std::memcmp(&computed, &stored, sizeof computed) != 0) {
            Finding("Checksum for physical record # " + Num(n) + " (logical record ID of " + Num(id) +
                    ") is invalid and " + "the data is most likely corrupted");
            if (!Verify) {
                // Unmended, bytes never written are read as NULL.
                if (!(!enciphered && MendHash(image, computed, stored))) {
                    // A record whose data still fails its hash after every mend is marked: in a key
                    // clash of the index rebuild it gives way to the record its key is taken from.
                    if (!unreadable.empty()) {
                        HashFailed[static_cast<size_t>(n)] = true;
                        ClearUnwritten(n, id, image, unreadable);
                    } else if (!enciphered && n == Slots) {
                        // The last slot: damage a search explains is put back; a tear the slot and
                        // the counters show loses the value it cut; any other record keeps its values.
                        const TDamageFit fit = SearchDamage(n, image);
                        if (fit == TDamageFit::Found) {
                            std::copy(DamageMended.begin() + kRecordPrefixSize, DamageMended.end(), image + kRecordPrefixSize);
                        } else {
                            HashFailed[static_cast<size_t>(n)] = true;
                            if (fit == TDamageFit::None && n == TornSlot && TearShown(n, image))
                                ClearTornValue(n, id, image);
                        }
                    } else {
                        HashFailed[static_cast<size_t>(n)] = true;
                    }
                }
                rec->SetHash(C.CalcRecordHash(image));
                dirty = true;
            }
        }
        if (ClearUndecodableValues(n, id, image)) {
            rec->SetHash(C.CalcRecordHash(image));
            dirty = true;
        }
        if (!ForceRebuild && IndexValid) {
            try {
                if (!KeysLeadToRecord(image, n)) IndexValid = false;
            } catch (const std::exception&) {
                IndexValid = false;
            }
        }
        if (C.HasAutoIncFields())
            for (const TFieldDefinition& f : T.DataFile().FieldDefinitions())
                if (f.DataType == fldINTEGER && f.SubType == fldstAUTOINC && image[f.Offset] != 0) {
                    const int32_t v = ReadValue<int32_t>(image + f.Offset + 1);
                    if (v != 0) MaxAutoInc = std::max(MaxAutoInc, v);
                }
    }
    CheckBlobFields(n, id, image, dirty);
    // The words of its full-text fields (memos read from their chains) each lead to it.
    if (!ForceRebuild && IndexValid && FieldsSound && TextIndexed) {
        try {
            if (!C.VerifyTextIndexEntries(n, image, &TextKeys)) IndexValid = false;
        } catch (const std::exception&) {
            IndexValid = false;
        }
    }
}

void TRepairRun::RecordPass() {
    ForceRebuild = ForceRebuild || O.ForceIndexRebuild || O.RecoverDeletedRecords;
    TDataFile& df = T.DataFile();
    const int32_t used = Slots;
    StartLastRecordID = df.GetLastRecordID();
    NextID = StartLastRecordID;
    IDs.reserve(static_cast<size_t>(std::max(used, 0)));
    for (int32_t n = 1; n <= used && static_cast<size_t>(n) < SlotIDs.size(); ++n)
        if (!SlotEmpty[static_cast<size_t>(n)] && SlotIDs[static_cast<size_t>(n)] > OldHeader.LastRecordID) ++AboveLastID;
    for (int32_t n = std::min<int32_t>(used, static_cast<int32_t>(SlotIDs.size()) - 1); n >= 1 && LastLiveSlot == 0; --n) {
        const auto k = static_cast<size_t>(n);
        if (!SlotEmpty[k] && !SlotUnread[k] && StatusLive(n, SlotStatus[k])) LastLiveSlot = n;
    }
    HashFailed.assign(static_cast<size_t>(std::max(used, 0)) + 1, false);
    Blocks.SetBitCount(T.HasBlobs() ? BlocksInFile + 1 : 1);
    LastPercent = 0;
    for (int32_t n = 1; n <= used; ++n) {
        TRecord* rec = nullptr;
        int32_t id = 0;
        try {
            if (!C.GetRecordBuffer(n, false, 0, rec, false) || !rec) C.RaiseCursorError(KORVEL_FILECORRUPT);
            id = rec->ID();
            bool dirty = false;
            CheckRecord(n, rec, dirty);
            if (dirty && !Verify) rec->SetIsDirty(true);
        } catch (const std::exception& e) {
            C.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                    (Verify ? " during verification" : " during repair") + RecordTag(n, id) + ", " +
                    (Verify ? "continuing with verification" : "continuing with repair"));
            TableValid = false;
        }
        C.PutRecordBuffer(rec);
        Stepped("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data", n, used);
    }
    StepEnd("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data");
}

// Blocks past those the header counted, when no chain reaches past them either, are a damaged tail
// of the file (bytes appended to it): the repair cuts them, unless the free chain holds them. A
// count that the chains do not bear out cuts nothing.
void TRepairRun::CutBlobTail() {
    if (Verify || !T.HasBlobs() || !FieldsSound || CountedBlocks < 1) return;
    TBlobFile& bf = T.BlobFile();
    int32_t keep = std::min(CountedBlocks, BlocksInFile);
    for (int32_t n = BlocksInFile; n > keep; --n)
        if (Blocks.BitSet(n)) return;
    std::unordered_set<int32_t> seen;
    for (int32_t n = bf.Header().NextFreeBlock; n >= 1 && n <= BlocksInFile && seen.insert(n).second;) {
        keep = std::max(keep, n);
        TBlock* b = FetchBlock(n);
        if (!b) break;
        n = b->NextNumber();
        ReleaseBlock(b);
    }
    if (keep >= BlocksInFile) return;
    bf.CutAfterBlock(keep);
    BlocksInFile = keep;
}

// ---- Index data and rebuild -------------------------------------------------------------------------------

void TRepairRun::IndexData() {
    if (!IndexValid || ForceRebuild) return;
    const uint8_t count = C.IndexCount();
    LastPercent = 0;
    for (uint8_t pos = 0; pos <= count && IndexValid; ++pos) {
        try {
            C.SelectIndex(pos);
            TIndexTree tree(T.IndexFile(), *Pages, C.KeyDescription());
            const int32_t root = tree.RootPageNumber();
            // Without live records an index holds no key and has no root page: keys left over (of
            // records a repair cut from the file) lead to no record.
            if (root == 0 ? LiveRecords > 0 : !tree.VerifySubtree(root, nullptr, LiveRecords, Slots))
                IndexValid = false;
        } catch (const std::exception&) {
            IndexValid = false;
        }
        if (count > 0) Stepped("Verifying index data", "Repairing index data", pos, count);
    }
    // The full-text index holds the live records' words and nothing else.
    if (IndexValid && TextIndexed) {
        try {
            if (C.TextIndexKeyCount() != TextKeys) IndexValid = false;
        } catch (const std::exception&) {
            IndexValid = false;
        }
    }
    StepEnd("Verifying index data", "Repairing index data");
}

void TRepairRun::RebuildIndexes() {
    if (Verify) {
        C.DoLog("Indexes do not match record data and are invalid");
        TableValid = false;
        return;
    }
    if (!ForceRebuild) C.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    const std::string step = ForceRebuild ? kRebuildIndexesStep : "Repairing indexes";
    // The full-text parameters are written again with the emptied index file.
    const TLocaleStringList& words = C.TextStopWords();
    std::vector<std::string> stopWords = words.Strings();
    const TCharSet spaces = C.TextSpaceChars(), includes = C.TextIncludeChars();
    C.EmptyIndex();
    Pages = std::make_unique<TIndexFilePages>(T.IndexFile(), nullptr);
    C.SetTextIndexParams(&stopWords, spaces, includes);
    const int32_t used = Slots;
    bool stopAsking = false, continueAll = false;
    LastPercent = 0;
    C.DoSteppedProgress(step, 0);
    // The records whose data bears out their hash take their keys first, wherever they stand in the
    // file: in a clash of unique keys, the record whose data damage changed (its key may be one a
    // flipped bit made) is the one that cannot keep its place, never the intact record it collides with.
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(std::max(used, 0)));
    for (int32_t n = 1; n <= used; ++n)
        if (static_cast<size_t>(n) >= HashFailed.size() || !HashFailed[static_cast<size_t>(n)]) order.push_back(n);
    for (int32_t n = 1; n <= used; ++n)
        if (static_cast<size_t>(n) < HashFailed.size() && HashFailed[static_cast<size_t>(n)]) order.push_back(n);
    for (size_t done = 0; done < order.size(); ++done) {
        const int32_t n = order[done];
        TRecord* rec = nullptr;
        int32_t id = 0;
        try {
            if (!C.GetRecordBuffer(n, false, 0, rec, false) || !rec) C.RaiseCursorError(KORVEL_FILECORRUPT);
            id = rec->ID();
            if (rec->Status() != rsFree) {
                const uint8_t* image = rec->Buffer();
                std::string clash;
                for (uint8_t pos = 0; pos <= C.IndexCount() && clash.empty(); ++pos) {
                    C.SelectIndex(pos);
                    if (!C.KeyUnique()) continue;
                    TKeyBuffer key{};
                    C.GetKeyValues(image, key.data());
                    if (TIndexTree(T.IndexFile(), *Pages, C.KeyDescription()).KeyExists(key.data()))
                        clash = pos == 0 ? std::string("Primary") : C.IndexName();
                }
                if (!clash.empty()) {
                    // The record cannot keep its place: it is deleted and logged, and the repair goes
                    // on. A data-loss callback, when one is set, may refuse that and stop the repair.
                    bool doContinue = continueAll || (!O.DropOnlyWithLeave && !C.HasDataLostCallback());
                    if (!stopAsking) C.DoDataLost(kDataLostKeyViolation, clash, doContinue, stopAsking);
                    if (stopAsking) continueAll = doContinue;
                    if (!doContinue) {
                        C.PutRecordBuffer(rec);
                        rec = nullptr;
                        TIndexTree(T.IndexFile(), *Pages, C.KeyDescription()).RaiseKeyViolation(clash);
                    }
                    C.DoLog("Error rebuilding index keys" + RecordTag(n, id) + ", " +
                            "error fixed but physical record deleted");
                    C.PurgeRecord(rec, 0);
                    --LiveRecords;
                    TableValid = false;
                } else {
                    for (uint8_t pos = 0; pos <= C.IndexCount(); ++pos) {
                        C.SelectIndex(pos);
                        TKeyBuffer key{};
                        C.GetKeyValues(image, key.data());
                        TIndexTree(T.IndexFile(), *Pages, C.KeyDescription()).InsertKey(key.data(), n);
                    }
                    // The words of the stored values, memos read from their chains.
                    C.BuildTextIndexEntries(n, image);
                }
            }
        } catch (const EEngineError& e) {
            if (e.ErrorCode == KORVEL_KEYVIOL) {
                C.PutRecordBuffer(rec);
                throw;  // refused by the data-loss decision: the repair stops, the old table stays
            }
            C.DoLog("Unexpected error '" + std::string(e.what()) + "'" + " during rebuild of index keys" +
                    RecordTag(n, id) + ", " + "continuing with repair");
            TableValid = false;
        } catch (const std::exception& e) {
            C.DoLog("Unexpected error '" + std::string(e.what()) + "'" + " during rebuild of index keys" +
                    RecordTag(n, id) + ", " + "continuing with repair");
            TableValid = false;
        }
        C.PutRecordBuffer(rec);
        Stepped(step, step, static_cast<int64_t>(done) + 1, used);
    }
    if (LastPercent != 100) C.DoSteppedProgress(step, 100);
    if (!ForceRebuild) {
        C.DoLog("Invalid indexes fixed");
        TableValid = false;
    }
}

// ---- Counters ---------------------------------------------------------------------------------------------

void TRepairRun::Counters() {
    TDataFile& df = T.DataFile();
    if (Verify) {
        if (NextID < MaxRecordID || NextID == kMaxRecordID) {
            C.DoLog("Invalid next available record ID of " + Num(NextID));
            TableValid = false;
        }
    } else if (df.GetLastRecordID() < MaxRecordID || StartLastRecordID == kMaxRecordID) {
        C.DoLog("Invalid next available record ID of " + Num(df.GetLastRecordID()) + ", error fixed");
        df.SetLastRecordID(MaxRecordID);
        TableValid = false;
    }
    const int32_t lastAutoInc = df.GetLastAutoIncID();
    if (lastAutoInc < MaxAutoInc || lastAutoInc == kMaxRecordID) {
        Finding("Invalid next available auto-increment value of " + Num(lastAutoInc));
        if (!Verify) df.SetLastAutoIncID(MaxAutoInc);
    }
    // A BLOB signature below one in use would let a new value pass for an old one.
    const int32_t lastSignature = df.GetLastBlobSignature();
    if (T.HasBlobs() && lastSignature < MaxBlobSignature) {
        Finding("Invalid next available BLOB signature of " + Num(lastSignature));
        if (!Verify) df.SetLastBlobSignature(MaxBlobSignature);
    }
    if (df.RecordCount() != LiveRecords) {
        if (O.RecoverDeletedRecords && !Verify) {
            C.DoLog("Record count adjusted to reflect undeleted records");
            TableValid = false;
        } else {
            Finding("Invalid total record count of " + Num(df.RecordCount()));
        }
        if (!Verify) df.SetRecordCount(LiveRecords);
    }
}

}  // namespace

bool RepairTableInPlace(TDataCursor& cursor, const TRepairOptions& options) {
    cursor.SetRepairing(true);
    try {
        cursor.OpenCursor();
    } catch (...) {
        cursor.SetRepairing(false);
        throw;
    }
    bool valid = false;
    try {
        if (!options.VerifyOnly) cursor.WriteLockTable();
        try {
            TRepairRun run(cursor, options);
            valid = run.Run();
        } catch (...) {
            if (!options.VerifyOnly) cursor.WriteUnlockTable();
            throw;
        }
        if (!options.VerifyOnly) {
            cursor.FlushBuffers(true, false, true, true, cursor.DataTable()->HasBlobs());
            cursor.WriteUnlockTable();
        }
    } catch (...) {
        try {
            cursor.CloseCursor();
        } catch (...) {
            // The repair's error is rethrown below; a failing close adds nothing.
        }
        cursor.SetRepairing(false);
        throw;
    }
    cursor.CloseCursor();
    cursor.SetRepairing(false);
    return valid;
}

namespace {

// Whether the table's data file is there but its index file is not.
bool IndexFileMissing(TDataCursor& cursor) {
    TDataEngine* engine = GetDataEngine();
    if (!engine) return false;
    TDataDirectory& db = cursor.DataDirectory();
    const TTableFileNames names = TableFileNames(*engine, db.Directory(), cursor.TableName(), TTableFileKind::Table);
    auto exists = [&](const std::string& name) {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(db.InMemory());
        return f.Exists();
    };
    return exists(names.Data) && !exists(names.Index);
}

}  // namespace

namespace {
bool RepairOnWorkTable(TDataCursor& cursor, const TRepairOptions& o);
}

bool RepairTable(TDataCursor& cursor, const TRepairOptions& options) {
    cursor.CheckTransaction();
    cursor.CheckNotOpen();
    cursor.CheckExclusive();
    // A remote table is checked and repaired by the server; its reports come back to the cursor.
    if (cursor.IsRemote())
        return cursor.RemoteRequests().RepairTable(options.VerifyOnly, options.FixBlobSignatures,
                                                   options.ForceIndexRebuild || options.RecoverDeletedRecords);
    TRepairOptions o = options;
    o.IndexFileMissing = IndexFileMissing(cursor);
    // A verification reads the table in place, unless its index file is missing: opening the table
    // would make a new one, so the verification runs on a copy that it throws away.
    if (o.VerifyOnly && !o.IndexFileMissing) return RepairTableInPlace(cursor, o);
    if (!o.VerifyOnly) cursor.CheckNotReadOnly();
    return NamingTable(cursor.ProperTableName(), [&] { return RepairOnWorkTable(cursor, o); });
}

namespace {

bool RepairOnWorkTable(TDataCursor& cursor, const TRepairOptions& o) {
    TWorkTable work(cursor.DataDirectory(), cursor.TableName());
    work.CopyFromTable();
    bool valid = false;
    try {
        TDataCursor& w = work.Cursor();
        w.SetErrorTableName(cursor.ProperTableName());
        work.ForwardCallbacks(cursor);
        valid = RepairTableInPlace(w, o);
        if (o.VerifyOnly) {
            work.Discard();
            return valid;
        }
        // The header repair keeps a copy of a data file whose slots it had to move; the swap keeps
        // the old data file as the table's backup instead.
        work.Commit(false, work.DropDataRepairCopies());
    } catch (...) {
        work.Discard();
        throw;
    }
    return valid;
}

}  // namespace

}  // namespace korvel
