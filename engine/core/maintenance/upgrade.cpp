/*
 * Brings a table of an older file format up to version 6 by writing its content anew into a work
 * table and swapping that in for the old files. UpgradeTable guards the call and hands a local
 * table to TUpgrade::Run, which first reads header, fields and indexes of the old files into
 * members, then creates the work table from them. Records and BLOB blocks are next copied as raw
 * images, without the usual insert path, so the index trees and record counts are left to the
 * repair run that follows. Only after that repair does Commit replace the old files, which until
 * then are just read. The order of the phases matters, because each one relies on members that
 * earlier ones have filled and range-checked.
 */
#include "engine/core/maintenance/upgrade.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/work_table.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/header_repair.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/tables/index_page.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/datetime_text.h"
#include "platform/runtime/number_text.h"
#include "engine/core/engine/locales.h"
#include "engine/core/remote/remote_cursor.h"

namespace korvel {

namespace {

// The description string[50] starts at 35 and takes 51 bytes, so this flag is the byte right
// behind it: 35 + 51 = 86.
constexpr size_t kOldEncryptedAt = 86;
constexpr uint8_t kCurrentVersion = 6;
const char* const kVersionText = "4.00";

std::string Now() { return platform::DateTimeToStr(platform::Now()); }

// Does not return, so callers can use it as the failing branch of a range check and go on with the
// checked values. It names the caller's table, even when the failure came from a buffer of the
// work table.
[[noreturn]] void Corrupt(const std::string& table) {
    TErrorContext context;
    context.TableName = table;
    RaiseError(KORVEL_HEADERCORRUPT, context);
}

// An old file read with every range checked against its size.
class TOldFile {
public:
    // Only sets the name and modes. Nothing is opened yet, so ReadIndexes can ask Exists before it
    // calls Open.
    TOldFile(const std::string& name, bool inMemory, const std::string& table) : FTable(table) {
        FFile.SetFileName(name);
        FFile.SetInMemory(inMemory);
        FFile.SetExclusive(true);
    }
    ~TOldFile() {
        try {
            FFile.CloseFile();
        } catch (...) {
            // A destructor must not throw; the file was only read.
        }
    }
    bool Exists() { return FFile.Exists(); }
    // The size is taken once, here, and Read checks against it. Before Open it is 0, so a Read of
    // one byte or more would raise the corrupt-header error.
    void Open() {
        FFile.OpenFile();
        FSize = FFile.GetSize();
    }
    int64_t Size() const { return FSize; }
    std::vector<uint8_t> Read(int64_t at, int64_t n) {
        // The test subtracts instead of adding at + n, which could overflow for wild values from a
        // file. It needs at <= FSize checked first. With a size of 1000, reading 100 bytes at 900
        // passes and 101 bytes raises.
        if (at < 0 || n < 0 || at > FSize || n > FSize - at) Corrupt(FTable);
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        FFile.Seek(at, 0);
        if (n > 0) FFile.Read(bytes.data(), static_cast<int32_t>(n), false);
        return bytes;
    }

private:
    TEngineFile FFile;
    std::string FTable;
    int64_t FSize = 0;
};

// A value that would reach past the end of the bytes reads as zero instead of raising, so a caller
// that must tell a short buffer from a real zero has to check the size itself.
template <class T>
T At(const std::vector<uint8_t>& b, size_t offset) {
    return offset + sizeof(T) <= b.size() ? ReadValue<T>(b.data() + offset) : T{};
}

// A string[n]: a length byte (at most n) and n character bytes.
std::string ShortString(const std::vector<uint8_t>& b, size_t offset, size_t n) {
    // The whole slot must lie in the buffer, even when the text is shorter, otherwise the result
    // is empty. A length byte above n is cut to n: 200 in a string[30] gives 30 characters.
    if (offset + 1 + n > b.size()) return {};
    const size_t length = std::min<size_t>(b[offset], n);
    return std::string(reinterpret_cast<const char*>(b.data() + offset + 1), length);
}

// One old field: Def holds its definition in current terms and goes to CreateTable, while
// OldOffset and Scale serve only to find and convert the old value in WriteRecords.
struct TOldField {
    TFieldDefinition Def;
    uint16_t OldOffset = 0;
    uint8_t Scale = 0;
};

// Byte offset x of a versions 0 to 4 BLOB file as a block number (0 stays 0).
int32_t BlockNumberOf(int64_t offset, int32_t oldBlockSize) {
    // The division rounds down, so an offset inside a block gives that block. With 512-byte
    // blocks, the header size gives 1, the header size + 512 gives 2 and the header size + 700
    // also gives 2. Offsets inside the header give 0, which means no block.
    if (offset < kTableHeaderSize || oldBlockSize <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>((offset - kTableHeaderSize) / oldBlockSize + 1, INT32_MAX));
}

class TUpgrade {
public:
    TUpgrade(TDataCursor& cursor) : C(cursor), Table(cursor.ProperTableName()) {}
    void Run();

private:
    void ReadDataHeader(const std::vector<uint8_t>& h);
    void ReadFields();
    void ReadIndexes();
    void WriteRecords(TDataCursor& w);
    void WriteBlocks(TDataCursor& w);
    void Log(const std::string& line) { C.DoLog(line); }
    std::string Upgraded(const std::string& what) const {
        return what + " of " + Table + " upgraded to latest table version " + kVersionText;
    }

    // The caller's cursor, not owned. It supplies the directory and table name and receives the
    // log lines and progress, while the writing goes to the work table's cursor.
    TDataCursor& C;
    std::string Table;
    std::unique_ptr<TOldFile> Data;
    uint8_t Version = 0;
    // NextEndingRecord is one past the last physical record, so the table holds NextEndingRecord -
    // 1 of them.
    int32_t OldBlobBlockSize = 0, NextEndingRecord = 0, LastRecordID = 0, LastBlobSignature = 0, UpdateStamp = 0;
    uint16_t OldRecordLength = 0, FieldCount = 0, BlobFieldCount = 0;
    double LastUpdated = 0;
    std::string Description;
    uint32_t LocaleID = 0;
    uint16_t UserMajor = 0, UserMinor = 0;
    std::vector<TOldField> Fields;
    // Slot 0 is the primary index, slots 1 to SecondaryCount are the secondary ones, and
    // kTextIndexSlot holds the text index.
    TIndexDefinitions Indexes{};
    uint8_t SecondaryCount = 0;
    bool HasTextParams = false;
    TTextIndexParams TextParams;
    // An old block size the current format must round up: every BLOB value is copied into a new
    // chain of the new size instead of block for block.
    bool Repack = false;
    int32_t NewBlobBlockSize = 0;
    std::unique_ptr<TOldFile> Blob;
    // Both are block numbers whatever the version, since OpenBlob converts the byte offsets of
    // versions up to 4. The ending block is one past the last block in use.
    int32_t OldNextFreeBlock = 0, OldNextEndingBlock = 0;
    void OpenBlob();
    int32_t RepackChain(TDataCursor& w, int32_t first, int32_t signature);
};

void TUpgrade::ReadDataHeader(const std::vector<uint8_t>& h) {
    const TDataHeader old = OldFormatDataHeader(h);
    UpdateStamp = old.Common.UpdateStamp;
    OldBlobBlockSize = old.BlobBlockSize;
    NextEndingRecord = old.NextEndingRecord;
    LastRecordID = old.LastRecordID;
    OldRecordLength = old.RecordLength;
    FieldCount = old.FieldCount;
    BlobFieldCount = old.BlobFieldCount;
    LastUpdated = old.LastUpdated;
    Description = old.Description;
    LocaleID = static_cast<uint32_t>(old.LocaleID);
    UserMajor = old.UserMajorVersion;
    UserMinor = old.UserMinorVersion;
    // Versions below 4 get 0 here. ReadFields works the value out for them once the BLOB field
    // count has been confirmed.
    LastBlobSignature = Version >= 4 ? old.LastBlobSignature : 0;
    // Later code leans on these limits: percentages divide by FieldCount, WriteRecords copies a
    // 9-byte record prefix, the record count is NextEndingRecord - 1, and a block must be larger
    // than its header to have any data area.
    if (FieldCount == 0 || OldRecordLength < 9 || NextEndingRecord < 1 ||
        (BlobFieldCount > 0 && (OldBlobBlockSize <= kBlockHeaderSize || OldBlobBlockSize > kMaxBlobBlockSize)))
        Corrupt(Table);
    // Blocks are copied one for one unless the current format must round the block size up (to a
    // multiple of 8, or to its smallest size): copied blocks would then have a longer data area than
    // the data the old chain put in them, so the values are copied into new chains instead.
    Repack = BlobFieldCount > 0 && (OldBlobBlockSize % 8 != 0 || OldBlobBlockSize < kMinBlobBlockSize);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 1001 becomes 1008,
    // and 1008 stays 1008. The minimum size is applied after that.
    NewBlobBlockSize = Repack ? std::max((OldBlobBlockSize + 7) & ~7, kMinBlobBlockSize) : OldBlobBlockSize;
}

// The table locale's formats as the text routines take them.
platform::TFormatSettings FormatsOf(uint32_t localeID) {
    TLocaleSettings l;
    GetDataEngine()->GetDefaultLocaleSettings(static_cast<int32_t>(localeID), l);
    platform::TFormatSettings f;
    f.DecimalSeparator = l.DecimalSeparator;
    f.ThousandSeparator = l.ThousandSeparator;
    f.DateSeparator = l.DateSeparator;
    f.TimeSeparator = l.TimeSeparator;
    // An empty format or AM/PM text keeps the default of TFormatSettings, while the separators
    // above are taken as they come.
    if (!l.ShortDateFormat.empty()) f.ShortDateFormat = l.ShortDateFormat;
    if (!l.LongDateFormat.empty()) f.LongDateFormat = l.LongDateFormat;
    if (!l.ShortTimeFormat.empty()) f.ShortTimeFormat = l.ShortTimeFormat;
    if (!l.LongTimeFormat.empty()) f.LongTimeFormat = l.LongTimeFormat;
    if (!l.TimeAMString.empty()) f.TimeAMString = l.TimeAMString;
    if (!l.TimePMString.empty()) f.TimePMString = l.TimePMString;
    return f;
}

void TUpgrade::ReadFields() {
    const platform::TFormatSettings formats = FormatsOf(LocaleID);
    // One field definition takes 768 bytes from version 3 on and 265 before. WriteRecords repeats
    // these sizes to find the first record, so the two places must agree.
    const int64_t size = Version >= 3 ? 768 : 265;
    const std::vector<uint8_t> all = Data->Read(kOldDataHeaderSize, size * FieldCount);
    const int64_t recordsAt = kOldDataHeaderSize + size * FieldCount;
    // All records the header counts must be in the file in full. With NextEndingRecord at 11, ten
    // whole records are needed. The Read above has already proved that the file reaches recordsAt,
    // so the difference is not negative.
    if ((Data->Size() - recordsAt) / OldRecordLength < NextEndingRecord - 1) Corrupt(Table);
    uint16_t blobs = 0, lastPercent = 0;
    for (uint16_t i = 0; i < FieldCount; ++i) {
        const std::vector<uint8_t> b(all.begin() + static_cast<ptrdiff_t>(i * size),
                                     all.begin() + static_cast<ptrdiff_t>((i + 1) * size));
        // Both layouts agree up to byte 87. From version 3 on, the scale has its own byte at 89
        // and the parts behind it sit two bytes later, for example the field offset at 90 instead
        // of 88. The three value texts follow each other at 51 bytes each: 94, 145, 196.
        const bool wide = Version >= 3;
        TOldField f;
        TFieldDefinition& d = f.Def;
        d.FieldNum = static_cast<uint16_t>(i + 1);
        d.FieldName = ShortString(b, 2, 30);
        d.Description = ShortString(b, 33, 50);
        d.DataType = b[84];
        d.SubType = b[85];
        d.Length = b[86];
        d.Decimals = b[87];
        f.Scale = wide ? b[89] : b[87];
        f.OldOffset = At<uint16_t>(b, wide ? 90 : 88);
        d.Required = b[wide ? 92 : 90] != 0;
        d.CharCase = Version >= 4 ? b[93] : 0;
        d.Minimum = ShortString(b, wide ? 94 : 92, 50);
        d.Maximum = ShortString(b, wide ? 145 : 143, 50);
        d.Default = ShortString(b, wide ? 196 : 194, 50);
        // A BLOB subtype other than memo or graphic becomes plain 0 instead of being carried into
        // the new definition.
        if (d.DataType == fldBLOB && d.SubType != 0 && d.SubType != fldstMEMO && d.SubType != fldstGRAPHIC) d.SubType = 0;
        // Up to version 4 these texts are read by the table locale's formats and turned into SQL
        // text. Version 5 texts are taken over unchanged.
        if (Version <= 4) {
            d.Minimum = UpgradeFieldValueText(d.Minimum, d.DataType, formats);
            d.Maximum = UpgradeFieldValueText(d.Maximum, d.DataType, formats);
            d.Default = UpgradeFieldValueText(d.Default, d.DataType, formats);
        }
        // Only the name changes. Index keys refer to fields by number and WriteRecords pairs
        // fields by position, so neither is affected. The name has at most 30 characters here, so
        // the cut at 60 does not shorten it.
        if (CompareTextNoCase(d.FieldName, "RecordID") == 0 || CompareTextNoCase(d.FieldName, "RecordHash") == 0) {
            const std::string renamed = ("_" + d.FieldName).substr(0, 60);
            Log("Field name '" + d.FieldName + "'" + " is a reserved field name and has been changed to " + "'" +
                renamed + "'");
            d.FieldName = renamed;
        }
        // The old value must lie inside the old record.
        int64_t oldWidth = 1;
        // An auto-increment value has no status byte in the old record, just 4 bytes. A BLOB slot
        // is the status byte and a 4-byte block link, plus a 4-byte signature after version 3. An
        // old BCD is the status byte and an 8-byte scaled integer.
        if (d.DataType == fldINTEGER && d.SubType == fldstAUTOINC)
            oldWidth = 4;
        else if (d.DataType == fldBLOB)
            oldWidth = Version <= 3 ? 5 : 9;
        else if (d.DataType == fldBCD && Version <= 4)
            oldWidth = 9;
        else
            oldWidth = 1 + static_cast<int64_t>(FieldDataSize(d.DataType, d.SubType, d.Length));
        // WriteRecords reads old values through plain pointers with no check of its own, so it
        // depends on this one. The first 9 bytes belong to the record prefix, and a field may not
        // overlap them.
        if (f.OldOffset < 9 || f.OldOffset + oldWidth > OldRecordLength) Corrupt(Table);
        if (d.DataType == fldBLOB) ++blobs;
        Fields.push_back(f);
        const auto pct = static_cast<uint16_t>((i + 1) * 100 / FieldCount);
        // Reports only when progress has moved by at least the cursor's step, or at 100. The floor
        // of 1 keeps a step of 0 from reporting the same percentage again and again.
        if (pct >= lastPercent + std::max<uint16_t>(C.ProgressPercent(), 1) || pct == 100) {
            lastPercent = pct;
            C.DoSteppedProgress("Upgrading field definitions for " + Table, pct);
        }
    }
    // The header's count must match the definitions, because WriteRecords derives the signatures
    // of old BLOBs from BlobFieldCount.
    if (blobs != BlobFieldCount) Corrupt(Table);
    // Versions up to 3 store no signatures, so WriteRecords numbers the BLOB slots through. This
    // is the last number it hands out: 10 records with 3 BLOB fields end at 30, which is (10 - 1)
    // * 3 + 3.
    if (Version <= 3) LastBlobSignature = BlobFieldCount * (NextEndingRecord - 1);
}

void TUpgrade::ReadIndexes() {
    TOldFile index(TableFileNames(*GetDataEngine(), C.DataDirectory().Directory(), C.TableName(), TTableFileKind::Table).Index,
                   C.DataDirectory().InMemory(), Table);
    Indexes[0] = AutoPrimaryIndexDefinition();
    // A missing index file does not stop the upgrade. The table then gets the automatic primary
    // index and no secondary ones.
    if (!index.Exists()) return;
    index.Open();
    const bool wide = Version >= 3;
    const int64_t headerSize = wide ? 4096 : 2560, defSize = wide ? 120 : 76;
    const std::vector<uint8_t> h = index.Read(0, headerSize);
    const uint8_t count = h[13];
    // The definitions for the primary and all secondary indexes must fit in the header that was
    // read. With 120-byte entries, 33 secondary indexes end at 14 + 34 * 120 = 4094 and fit in
    // 4096, while 34 would not. This keeps the slices below inside h.
    if (count > kMaxSecondaryIndexes || 14 + (count + 1) * defSize > headerSize) Corrupt(Table);
    for (uint8_t s = 0; s <= count; ++s) {
        const std::vector<uint8_t> b(h.begin() + static_cast<ptrdiff_t>(14 + s * defSize),
                                     h.begin() + static_cast<ptrdiff_t>(14 + (s + 1) * defSize));
        TIndexDefinition d;
        d.IndexName = s == 0 ? std::string() : ShortString(b, 0, 30);
        d.KeySize = wide ? At<uint16_t>(b, 31) : b[31];
        d.KeyDescending = b[wide ? 33 : 32] != 0;
        d.KeyCaseInsensitive = b[wide ? 34 : 33] != 0;
        d.KeyUnique = s == 0 || b[wide ? 35 : 34] != 0;
        d.KeyCompressionType = wide ? static_cast<uint8_t>(b[36] & 3) : 0;
        // Capped at 16, the number of key field entries that the loop below fills.
        d.KeyFieldCount = std::min<uint8_t>(b[wide ? 37 : 35], 16);
        for (size_t k = 0; k < 16; ++k) {
            d.KeyFields[k] = At<uint16_t>(b, (wide ? 54 : 36) + 2 * k);
            // The old format has one direction for the whole index, so every key field takes it.
            d.KeyDescendingFields[k] = d.KeyDescending;
        }
        Indexes[s] = d;
        // Besides skipping the primary index, s > 0 means count is at least 1, so the division is
        // sound.
        if (s > 0) C.DoSteppedProgress("Upgrading index definitions for " + Table, static_cast<uint16_t>(s * 100 / count));
    }
    SecondaryCount = count;
    // A non-zero byte here puts the automatic definition in place of the stored primary index. It
    // has to come after the loop, which fills slot 0.
    if (wide && h[3978] != 0) Indexes[0] = AutoPrimaryIndexDefinition();
    // The text index is defined for older versions too, but gets key fields only from version 5.
    // Its key size is set here because Run recalculates sizes only up to SecondaryCount.
    TIndexDefinition text;
    text.IndexName = kTextIndexName;
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = 3;
    text.NoKeyStatistics = true;
    if (Version == 5) {
        text.KeyFieldCount = std::min<uint8_t>(h[3891], 16);
        for (size_t k = 0; k < 16; ++k) text.KeyFields[k] = At<uint16_t>(h, 3908 + 2 * k);
        // The full-text parameters: a chain of 4096-byte pages (page n at n * 4096, its next page
        // number at offset 7), read within the file and each page once. A chain that cannot be read
        // leaves the engine's defaults.
        constexpr int64_t kOldPage = 4096;
        std::vector<std::vector<uint8_t>> bodies;
        std::set<int32_t> seen;
        bool sound = true;
        for (int32_t page = At<int32_t>(h, 3950); page != 0 && sound;) {
            // The page must end within the file: in a file of 20480 bytes page 4 ends exactly at
            // the end and passes, page 5 does not. A page number met twice means a cycle and also
            // ends the walk.
            if (page < 1 || (page + 1) * kOldPage > index.Size() || !seen.insert(page).second) {
                sound = false;
                break;
            }
            const std::vector<uint8_t> bytes = index.Read(page * kOldPage, kOldPage);
            bodies.emplace_back(bytes.begin() + kPageHeaderSize, bytes.end());
            page = At<int32_t>(bytes, 7);
        }
        // All three must hold, otherwise Run creates the table without stop words or character
        // sets of its own.
        HasTextParams = sound && !bodies.empty() && UnpackTextIndexParams(bodies, TextParams);
    }
    Indexes[kTextIndexSlot] = text;
}

// Converts every physical record in file order, skipping none whatever its state, so record n of
// the old file is record n of the new one.
void TUpgrade::WriteRecords(TDataCursor& w) {
    TDataFile& df = w.DataTable()->DataFile();
    const std::vector<TFieldDefinition>& newFields = df.FieldDefinitions();
    const int64_t recordsAt = kOldDataHeaderSize + int64_t{Version >= 3 ? 768 : 265} * FieldCount;
    const int32_t records = NextEndingRecord - 1;
    std::vector<uint8_t> image(static_cast<size_t>(df.BufferSize()));
    uint16_t last = 0;
    for (int32_t n = 1; n <= records; ++n) {
        const std::vector<uint8_t> old = Data->Read(recordsAt + int64_t{n - 1} * OldRecordLength, OldRecordLength);
        // The one buffer serves all records, so it is cleared each time. Otherwise bytes of the
        // previous record could remain where the current one writes nothing.
        std::fill(image.begin(), image.end(), 0);
        std::memcpy(image.data(), old.data(), 9);
        int32_t k = 0;
        for (size_t i = 0; i < Fields.size(); ++i) {
            const TOldField& f = Fields[i];
            // Old and new fields are paired by position, which works because Run passed the
            // definitions to CreateTable in the order of Fields.
            const TFieldDefinition& d = newFields[i];
            uint8_t* slot = image.data() + d.Offset;
            const uint8_t* from = old.data() + f.OldOffset;
            if (d.DataType == fldINTEGER && d.SubType == fldstAUTOINC) {
                // The old value has no status byte, so the new slot is always marked as holding a
                // value.
                slot[0] = 1;
                std::memcpy(slot + 1, from, 4);
            } else if (d.DataType == fldBLOB) {
                ++k;
                slot[0] = from[0];
                int32_t first = 0, signature = 0;
                if (Version <= 4) {
                    first = BlockNumberOf(ReadValue<int32_t>(from + 1), OldBlobBlockSize);
                    // k counts the BLOB fields of this record from 1. For record 2 of a table with
                    // 3 BLOB fields the signatures are 4, 5 and 6. Later versions store the
                    // signature in the slot.
                    signature = Version <= 3 ? (n - 1) * BlobFieldCount + k : ReadValue<int32_t>(from + 5);
                } else {
                    first = ReadValue<int32_t>(from + 1);
                    signature = ReadValue<int32_t>(from + 5);
                }
                // When blocks are copied one for one the block number stays valid. When they are
                // repacked the value moves, so the slot must take the first block of its new
                // chain. The signature stays the same and is written into each new block.
                if (Repack && first != 0) first = RepackChain(w, first, signature);
                WriteValue(slot + 1, first);
                WriteValue(slot + 5, signature);
            } else if (d.DataType == fldBCD && Version <= 4) {
                slot[0] = from[0];
                TBcd bcd;
                // A value outside the currency range raises: the upgrade stops rather than drop it.
                if (from[0] != 0) CurrencyToBcd(f.Scale, bcd, ScaledIntegerToCurrency(ReadValue<int64_t>(from + 1)));
                std::memcpy(slot + 1, &bcd, sizeof bcd);
            } else {
                // The remaining types have the same layout in both formats, so the status byte and
                // the data are copied as they stand.
                std::memcpy(slot, from, static_cast<size_t>(d.DataSize) + 1);
            }
        }
        // The hash is taken over the image, so it can be calculated only after all slots are
        // filled. The BLOB links must already be the new ones.
        const TMD5Digest hash = CalcRecordHash(image.data(), static_cast<uint16_t>(image.size()), newFields,
                                               BlobFieldCount > 0, false);
        std::memcpy(image.data() + kRecordHashOffset, &hash, sizeof hash);
        TBuffer* b = nullptr;
        // Asking for the number just past the last one in use appends a record.
        if (!df.GetBuffer(nullptr, 0, df.IOBlocksUsed() + 1, false, 0, b) || !b) Corrupt(Table);
        std::memcpy(b->Buffer(), image.data(), image.size());
        b->SetIsDirty(true);
        df.PutBuffer(b);
        // The product is taken in 64 bits, since n * 100 would overflow 32 bits from about 21.5
        // million records.
        const auto pct = static_cast<uint16_t>(int64_t{n} * 100 / records);
        if (pct >= last + std::max<uint16_t>(C.ProgressPercent(), 1)) {
            last = pct;
            C.DoSteppedProgress("Upgrading records for " + Table, pct);
        }
    }
    // Sends the final 100 if the steps missed it, as with a step of 30 that stops at 90. An empty
    // table also gets it, since its loop does not run.
    if (last != 100) C.DoSteppedProgress("Upgrading records for " + Table, 100);
    Log(std::to_string(records) + " records of " + Table + " upgraded to latest table version " + kVersionText);
}

void TUpgrade::OpenBlob() {
    Blob = std::make_unique<TOldFile>(
        TableFileNames(*GetDataEngine(), C.DataDirectory().Directory(), C.TableName(), TTableFileKind::Table).Blob,
        C.DataDirectory().InMemory(), Table);
    Blob->Open();
    const std::vector<uint8_t> h = Blob->Read(0, kTableHeaderSize);
    const bool offsets = Version <= 4;
    OldNextFreeBlock = offsets ? BlockNumberOf(At<int32_t>(h, 9), OldBlobBlockSize) : At<int32_t>(h, 9);
    OldNextEndingBlock = offsets ? BlockNumberOf(At<int32_t>(h, 13), OldBlobBlockSize) : At<int32_t>(h, 13);
    const int64_t inFile = (Blob->Size() - kTableHeaderSize) / OldBlobBlockSize;
    // Every block below the ending number must be in the file in full, which lets WriteBlocks read
    // them all by number.
    if (OldNextEndingBlock < 1 || OldNextEndingBlock - 1 > inFile) Corrupt(Table);
}

// Reads an old chain (within the old file, each block once, up to its total length) and writes its
// value into a new chain at the end of the new BLOB file; answers the new first block.
int32_t TUpgrade::RepackChain(TDataCursor& w, int32_t first, int32_t signature) {
    const int32_t oldArea = OldBlobBlockSize - kBlockHeaderSize;
    std::vector<uint8_t> value;
    std::set<int32_t> seen;
    // Stays -1 until a first block has been read, which tells a value that cannot be found from
    // one of length 0.
    int64_t total = -1;
    // A link out of range or to a block already seen ends the walk without an error. What was read
    // so far is kept, and the new chain states that shorter length.
    for (int32_t b = first; b > 0 && b < OldNextEndingBlock && seen.insert(b).second;) {
        const std::vector<uint8_t> old = Blob->Read(kTableHeaderSize + int64_t{b - 1} * OldBlobBlockSize, OldBlobBlockSize);
        const TBlockHeader h = UnpackBlockHeader(old.data());
        if (total < 0) total = std::max(h.TotalLength, 0);
        // Takes no more than the block's data area and no more than the value still lacks. A total
        // of 1000 in blocks that each claim 400 gives 400, 400 and 200.
        const int64_t take = std::min<int64_t>({std::clamp<int64_t>(h.Length, 0, oldArea), total - int64_t(value.size())});
        value.insert(value.end(), old.begin() + kBlockHeaderSize, old.begin() + kBlockHeaderSize + take);
        if (int64_t(value.size()) >= total) break;
        b = Version <= 4 ? BlockNumberOf(h.NextNumber, OldBlobBlockSize) : h.NextNumber;
    }
    if (total < 0) return 0;  // the first block is not in the file: the value cannot be read
    TBlobFile& bf = w.DataTable()->BlobFile();
    const int32_t area = NewBlobBlockSize - kBlockHeaderSize;
    const auto size = static_cast<int32_t>(value.size());
    // Rounds up, and gives an empty value one block. With an area of 488, 1000 bytes need (1000 +
    // 487) / 488 = 3 blocks, holding 488, 488 and 24 bytes.
    const int32_t count = std::max(1, (size + area - 1) / area);
    // Fixed before the loop, since the block count grows as blocks are added. The chain takes
    // consecutive numbers, so each block's next link is known before that block exists.
    const int32_t start = bf.IOBlocksUsed() + 1;
    for (int32_t i = 0; i < count; ++i) {
        TBuffer* b = nullptr;
        if (!bf.GetBuffer(nullptr, 0, start + i, false, 0, b) || !b) Corrupt(Table);
        auto* block = static_cast<TBlock*>(b);
        block->SetPrevNumber(i == 0 ? 0 : start + i - 1);
        block->SetNextNumber(i + 1 < count ? start + i + 1 : 0);
        block->SetSignature(signature);
        // Only the first block carries the total length, and the reading loop above takes it from
        // there too.
        block->SetTotalLength(i == 0 ? size : 0);
        const int32_t length = std::min(area, size - i * area);
        block->PutBlockData(0, static_cast<uint16_t>(std::max(length, 0)), value.data() + int64_t{i} * area);
        block->SetIsDirty(true);
        bf.PutBuffer(block);
    }
    return start;
}

void TUpgrade::WriteBlocks(TDataCursor& w) {
    const int32_t nextFree = OldNextFreeBlock;
    const int32_t nextEnding = OldNextEndingBlock;
    TBlobFile& bf = w.DataTable()->BlobFile();
    if (Repack) {
        // The values were copied into new chains with the records.
        Log("BLOB header of " + Table + " upgraded to latest table version " + kVersionText);
        Log(std::to_string(bf.IOBlocksUsed()) + " BLOB blocks of " + Table + " upgraded to latest table version " +
            kVersionText);
        return;
    }
    Log("BLOB header of " + Table + " upgraded to latest table version " + kVersionText);
    const int32_t area = OldBlobBlockSize - kBlockHeaderSize;
    auto number = [&](int32_t v) { return Version <= 4 ? BlockNumberOf(v, OldBlobBlockSize) : v; };
    uint16_t last = 0;
    // Blocks are copied in order, free ones included, so block n stays block n. The links between
    // blocks and the first-block numbers already written into the records depend on that.
    for (int32_t n = 1; n < nextEnding; ++n) {
        const std::vector<uint8_t> old = Blob->Read(kTableHeaderSize + int64_t{n - 1} * OldBlobBlockSize, OldBlobBlockSize);
        TBlockHeader oh = UnpackBlockHeader(old.data());
        TBuffer* b = nullptr;
        if (!bf.GetBuffer(nullptr, 0, bf.IOBlocksUsed() + 1, false, 0, b) || !b) Corrupt(Table);
        auto* block = static_cast<TBlock*>(b);
        // The links are turned from offsets into numbers where needed, and a negative one becomes
        // 0, which ends the chain.
        block->SetPrevNumber(std::max(number(oh.PrevNumber), 0));
        block->SetNextNumber(std::max(number(oh.NextNumber), 0));
        block->SetSignature(oh.Signature);
        block->SetTotalLength(std::max(oh.TotalLength, 0));
        // A length beyond the data area is cut to it; the repair then checks the chain.
        block->PutBlockData(0, static_cast<uint16_t>(std::clamp<int32_t>(oh.Length, 0, area)), old.data() + kBlockHeaderSize);
        block->SetIsDirty(true);
        bf.PutBuffer(block);
        const auto pct = static_cast<uint16_t>(int64_t{n} * 100 / (nextEnding - 1));
        if (pct >= last + std::max<uint16_t>(C.ProgressPercent(), 1)) {
            last = pct;
            C.DoSteppedProgress("Upgrading BLOB blocks for " + Table, pct);
        }
    }
    // The free chain keeps its head because its blocks were copied to the same numbers. A head
    // outside the copied range becomes 0, so the new table starts without a free chain.
    bf.SetNextFreeBlockNumber(nextFree >= 1 && nextFree < nextEnding ? nextFree : 0);
    Log(std::to_string(nextEnding - 1) + " BLOB blocks of " + Table + " upgraded to latest table version " + kVersionText);
}

void TUpgrade::Run() {
    TDataEngine& engine = *GetDataEngine();
    TDataDirectory& db = C.DataDirectory();
    const TTableFileNames names = TableFileNames(engine, db.Directory(), C.TableName(), TTableFileKind::Table);
    Data = std::make_unique<TOldFile>(names.Data, db.InMemory(), Table);
    Data->Open();
    const std::vector<uint8_t> header = Data->Read(0, std::min<int64_t>(Data->Size(), kOldDataHeaderSize));
    if (header.size() < static_cast<size_t>(kOldDataHeaderSize)) Corrupt(Table);
    // The version decides the layout of nearly everything read after this, so it must be set
    // before the Read methods run.
    Version = header[8];
    // A current or newer table is no error: the call returns normally, the files are unchanged,
    // and only the log tells that nothing was done.
    if (Version == kCurrentVersion) {
        Log(Table + " is already at the highest " + "table version of " + kVersionText + ", upgrade aborted");
        return;
    }
    if (Version > kCurrentVersion) {
        Log(Table + " is already at a higher " + "table version then the current engine version" + ", upgrade aborted");
        return;
    }
    if (header[kOldEncryptedAt] != 0) {
        // The scrambling of encrypted old tables is not known: refuse rather than misread, and say why.
        Log(Table + " is an encrypted table of an older version and cannot be upgraded, upgrade aborted");
        C.RaiseCursorError(KORVEL_OLDVERSION);
    }
    Log("Upgrade of table " + Table + " to version " + kVersionText + " started at " + Now());
    ReadDataHeader(header);
    ReadFields();
    ReadIndexes();
    std::vector<TFieldDefinition> defs;
    for (const TOldField& f : Fields) {
        defs.push_back(f.Def);
        RecomputeFieldSizes(defs.back());
    }
    // Key sizes follow the current key layout of the fields (older engines sized some keys apart).
    for (uint8_t s = 0; s <= SecondaryCount; ++s) {
        TIndexDefinition& d = Indexes[s];
        // Needs both fields and indexes, so it runs after the two have been read. A key that is
        // not unique takes 4 bytes more: fields summing to 21 give 21 for a unique index and 25
        // otherwise.
        d.KeySize = static_cast<uint16_t>(CalcKeySizeSum(d, defs) + (d.KeyUnique ? 0 : 4));
    }
    TWorkTable work(db, C.TableName());
    TDataCursor& w = work.Cursor();
    // Errors raised through the work cursor then name the table the caller knows instead of the
    // work table.
    w.SetErrorTableName(Table);
    // ReadDataHeader checks the old block size only when there are BLOB fields, so a table without
    // them is created with 512 instead of this value.
    const int32_t blockSize = NewBlobBlockSize;
    if (HasTextParams)
        w.CreateTable(static_cast<int32_t>(LocaleID), UserMajor, UserMinor, false, "", Description, 4096,
                      BlobFieldCount > 0 ? blockSize : 512, LastRecordID, &TextParams.StopWords, TextParams.SpaceChars,
                      TextParams.IncludeChars, true, defs, SecondaryCount, Indexes, true);
    else
        w.CreateTable(static_cast<int32_t>(LocaleID), UserMajor, UserMinor, false, "", Description, 4096,
                      BlobFieldCount > 0 ? blockSize : 512, LastRecordID, nullptr, {}, {}, true, defs, SecondaryCount,
                      Indexes, true);
    Log("Field definitions of " + Table + " upgraded to latest table version " + kVersionText);
    Log("Index definitions of " + Table + " upgraded to latest table version " + kVersionText);
    w.WriteLockTable();
    try {
        TDataFile& df = w.DataTable()->DataFile();
        // Records are written as finished images, so the counters are carried over here
        // explicitly. The old header has no separate auto-increment counter, and the last record
        // ID stands in for it.
        df.SetLastRecordID(LastRecordID);
        df.SetLastAutoIncID(LastRecordID);
        df.SetLastBlobSignature(LastBlobSignature);
        // Must come before WriteRecords, which reads old chains through this file when it repacks.
        // WriteBlocks follows the records because its log line counts the blocks they created.
        if (BlobFieldCount > 0) OpenBlob();
        WriteRecords(w);
        if (BlobFieldCount > 0) WriteBlocks(w);
        // Written out while the write lock is still held. On failure the lock is released and the
        // error passed on before Commit is reached.
        w.FlushBuffers(true, false, true, true, BlobFieldCount > 0);
    } catch (...) {
        w.WriteUnlockTable();
        throw;
    }
    w.WriteUnlockTable();
    // The repair requires a closed cursor and opens the table itself.
    w.CloseCursor();
    Data.reset();  // the old files are closed before the swap
    Blob.reset();
    work.ForwardCallbacks(C);  // (closing the cursor dropped its callbacks)
    // The final repair rebuilds the indexes, counts the records and signs the BLOB blocks.
    TRepairOptions repair;
    repair.VerifyOnly = false;
    // Copied blocks keep the signature from the old file, while the slots of versions up to 3
    // carry numbers calculated here. This lets the first block take over the slot's number.
    repair.FixBlobSignatures = true;
    repair.DropOnlyWithLeave = true;
    // The result is not used: findings go to the log and the upgrade continues. Only an error
    // raised by the repair keeps Commit from running.
    RepairTableInPlace(w, repair);
    work.DropDataRepairCopies();
    work.Commit(true, false, TTableFileKind::Upgrade);
    Log("Upgrade of table " + Table + " to version " + kVersionText + " completed at " + Now());
}

}  // namespace

TDataHeader OldFormatDataHeader(const std::vector<uint8_t>& h) {
    TDataHeader d;
    d.Common.UpdateStamp = At<int32_t>(h, 0);
    d.Common.VersionNum = h.size() > 8 ? h[8] : 0;
    d.Common.FileSignature = TTableFile::EngineSignatureDigest();
    d.BlobBlockSize = At<int32_t>(h, 4);
    d.NextFreeRecord = At<int32_t>(h, 9);
    d.NextEndingRecord = At<int32_t>(h, 13);
    d.LastRecordID = At<int32_t>(h, 17);
    // The old header has one counter for both, so the auto-increment value continues from the last
    // record ID.
    d.LastAutoIncID = d.LastRecordID;
    d.RecordLength = At<uint16_t>(h, 21);
    d.FieldCount = At<uint16_t>(h, 23);
    d.BlobFieldCount = At<uint16_t>(h, 25);
    // A date-time there; the current header stores it less its bias.
    d.LastUpdated = At<double>(h, 27) - kLastUpdatedBias;
    d.Encrypted = h.size() > kOldEncryptedAt && h[kOldEncryptedAt] != 0;
    // An encrypted table's description is scrambled in a way not known here: none is shown.
    if (!d.Encrypted) d.Description = ShortString(h, 35, 50);
    d.LocaleID = static_cast<int32_t>(MakeLocaleID(At<uint16_t>(h, 103), At<uint16_t>(h, 105)));
    d.UserMajorVersion = At<uint16_t>(h, 107);
    d.UserMinorVersion = At<uint16_t>(h, 109);
    d.LastBlobSignature = At<int32_t>(h, 112);
    d.IndexPageSize = 4096;
    return d;
}

// Turns a stored limit or default into the text form of the current format. Keywords are tested
// before parsing, and date or time text that cannot be parsed is returned as it was.
std::string UpgradeFieldValueText(const std::string& text, uint8_t dataType, const platform::TFormatSettings& settings) {
    if (text.empty()) return text;
    const auto is = [&](const char* word) { return CompareTextNoCase(text, word) == 0; };
    platform::TDateTime v = 0;
    std::string out = text;
    switch (dataType) {
        case fldDATE:
            if (is("DATE"))
                out = "CURRENT_DATE";
            else if (platform::TryStrToDate(text, v, settings))
                out = DateToSqlText(v);
            break;
        case fldTIME:
            if (is("TIME"))
                out = "CURRENT_TIME";
            else if (platform::TryStrToTime(text, v, settings))
                out = TimeToSqlText(v, true);
            break;
        case fldTIMESTAMP:
            // After the keywords the fullest form is tried first, then date alone, then time
            // alone, so a text with both parts is not reduced to one of them.
            if (is("NOW"))
                out = "CURRENT_TIMESTAMP";
            else if (is("DATE"))
                out = "CURRENT_DATE";
            else if (is("TIME"))
                out = "CURRENT_TIME";
            else if (platform::TryStrToDateTime(text, v, settings))
                out = TimeStampToSqlText(v, true);
            else if (platform::TryStrToDate(text, v, settings))
                out = DateToSqlText(v);
            else if (platform::TryStrToTime(text, v, settings))
                out = TimeToSqlText(v, true);
            break;
        case fldFLOAT:
            // There is no fallback to the original text here, unlike for dates: a number text is
            // returned only in converted form.
            out = FloatToSqlText(platform::StrToFloat(text, settings));
            break;
        case fldBCD:
            out = CurrencyToSqlText(platform::StrToCurr(text, settings));
            break;
        default:
            break;
    }
    return out.substr(0, 100);
}

// The two flags are accepted but have no effect. The checks come first, so a cursor that is open,
// not exclusive or read-only is turned away before any file is touched.
void UpgradeTable(TDataCursor& cursor, bool, bool) {
    cursor.CheckTransaction();
    cursor.CheckNotOpen();
    cursor.CheckExclusive();
    cursor.CheckNotReadOnly();
    // For a remote table the request is passed on, and none of the local conversion runs here.
    if (cursor.IsRemote()) {
        cursor.RemoteRequests().UpgradeTable();
        return;
    }
    // The object lives for this one statement, so its old files are closed at the end of it even
    // when Run raises.
    TUpgrade(cursor).Run();
}

}  // namespace korvel
