/*
 * Reads, writes, checks and mends the header and field definitions of a table's data file, and
 * turns record, table and semaphore locks into byte ranges of that file. OpenFile reads the header
 * first, settles field count and record length, then reads the definitions, and only then sets up
 * the slot buffers, because each step is measured with the result of the one before. Changes
 * gather in FHeader and FFieldDefinitions under two separate dirty flags until WriteHeader and
 * WriteFieldDefinitions store them. The update stamp in the header is raised with each header
 * write, and CheckForChanges compares it to notice what another opener wrote. TTableFile supplies
 * the shared parts: positioned access, the optional cipher, and the version and signature checks.
 */
#include "engine/core/tables/data_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/left_commits.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/header_repair.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "platform/runtime/calendar.h"

namespace korvel {

using namespace tfbytes;

namespace {

// Stored dates are the platform's date less kLastUpdatedBias. UnpackVariableTableInfo subtracts
// the same bias, so LastUpdated has one meaning in memory whichever way it was filled.
double NowAsStoredDate() { return platform::Now() - kLastUpdatedBias; }

}  // namespace

// ---- Layouts ------------------------------------------------------------------------------------

void PackCommonHeader(const TCommonFileHeader& h, uint8_t* out) {
    // Only these four members are written; the buffer is not cleared here, so the caller has to
    // zero whatever lies between and after them.
    PutI32(out + kChUpdateStamp, h.UpdateStamp);
    PutU32(out + kChEmptySpace1, h.EmptySpace1);
    PutU8(out + kChVersionNum, h.VersionNum);
    PutDigest(out + kChFileSignature, h.FileSignature);
}

// Takes the bytes as they come: a wrong version or signature is not noticed here but in
// CheckVersionAndSignature, so the caller must run that before relying on the rest.
TCommonFileHeader UnpackCommonHeader(const uint8_t* in) {
    TCommonFileHeader h;
    h.UpdateStamp = GetI32(in + kChUpdateStamp);
    h.EmptySpace1 = GetU32(in + kChEmptySpace1);
    h.VersionNum = GetU8(in + kChVersionNum);
    h.FileSignature = GetDigest(in + kChFileSignature);
    return h;
}

void PackDataHeader(const TDataHeader& h, uint8_t* out) {
    // Cleared first so that gaps between members and the tail of the header are zero.
    // WriteOnlyMarksChange compares headers byte by byte and would see leftover stack bytes as a
    // change.
    std::memset(out, 0, kTableHeaderSize);
    PackCommonHeader(h.Common, out);
    PutI32(out + kDhNextFreeRecord, h.NextFreeRecord);
    PutI32(out + kDhNextEndingRecord, h.NextEndingRecord);
    PutI32(out + kDhLastRecordID, h.LastRecordID);
    PutI32(out + kDhLastAutoIncID, h.LastAutoIncID);
    PutI32(out + kDhRecordCount, h.RecordCount);
    PutU16(out + kDhRecordLength, h.RecordLength);
    PutU16(out + kDhFieldCount, h.FieldCount);
    PutU16(out + kDhBlobFieldCount, h.BlobFieldCount);
    PutI32(out + kDhBlobBlockSize, h.BlobBlockSize);
    PutI32(out + kDhLastBlobSignature, h.LastBlobSignature);
    PutI32(out + kDhIndexPageSize, h.IndexPageSize);
    PutF64(out + kDhLastUpdated, h.LastUpdated);
    PutShortString(out + kDhDescription, kTextWidth, h.Description);
    PutU8(out + kDhEncrypted, h.Encrypted ? 1 : 0);
    PutDigest(out + kDhDigest, h.Digest);
    PutI32(out + kDhLocaleID, h.LocaleID);
    PutU16(out + kDhUserMajorVersion, h.UserMajorVersion);
    PutU16(out + kDhUserMinorVersion, h.UserMinorVersion);
    // WriteHeader clears the flag only after packing, so a header written because it was dirty
    // carries 1 here. Readers in this class therefore drop the stored value.
    PutU8(out + kDhIsDirty, h.IsDirty ? 1 : 0);
}

TDataHeader UnpackDataHeader(const uint8_t* in) {
    TDataHeader h;
    h.Common = UnpackCommonHeader(in);
    h.NextFreeRecord = GetI32(in + kDhNextFreeRecord);
    h.NextEndingRecord = GetI32(in + kDhNextEndingRecord);
    h.LastRecordID = GetI32(in + kDhLastRecordID);
    h.LastAutoIncID = GetI32(in + kDhLastAutoIncID);
    h.RecordCount = GetI32(in + kDhRecordCount);
    h.RecordLength = GetU16(in + kDhRecordLength);
    h.FieldCount = GetU16(in + kDhFieldCount);
    h.BlobFieldCount = GetU16(in + kDhBlobFieldCount);
    h.BlobBlockSize = GetI32(in + kDhBlobBlockSize);
    h.LastBlobSignature = GetI32(in + kDhLastBlobSignature);
    h.IndexPageSize = GetI32(in + kDhIndexPageSize);
    h.LastUpdated = GetF64(in + kDhLastUpdated);
    h.Description = GetShortString(in + kDhDescription, kTextWidth);
    h.Encrypted = GetU8(in + kDhEncrypted) != 0;
    h.Digest = GetDigest(in + kDhDigest);
    h.LocaleID = GetI32(in + kDhLocaleID);
    h.UserMajorVersion = GetU16(in + kDhUserMajorVersion);
    h.UserMinorVersion = GetU16(in + kDhUserMinorVersion);
    h.IsDirty = GetU8(in + kDhIsDirty) != 0;
    return h;
}

// Both forms take kFieldDefinitionSize bytes. The file form leaves the last five members zero,
// since they describe where a field came from or where it stands rather than how it is stored; the
// long form fills them too.
void PackFieldDefinition(const TFieldDefinition& d, uint8_t* out, bool fileForm) {
    std::memset(out, 0, kFieldDefinitionSize);
    PutU16(out + kFdFieldNum, d.FieldNum);
    PutShortString(out + kFdFieldName, kNameWidth, d.FieldName);
    PutShortString(out + kFdDescription, kTextWidth, d.Description);
    PutU8(out + kFdDataType, d.DataType);
    PutU8(out + kFdSubType, d.SubType);
    PutU16(out + kFdLength, d.Length);
    PutU8(out + kFdDecimals, d.Decimals);
    PutU16(out + kFdDataSize, d.DataSize);
    PutU8(out + kFdDataDecimals, d.DataDecimals);
    PutU16(out + kFdOffset, d.Offset);
    PutU8(out + kFdRequired, d.Required ? 1 : 0);
    PutU8(out + kFdCharCase, d.CharCase);
    PutShortString(out + kFdMinimum, kTextWidth, d.Minimum);
    PutShortString(out + kFdMaximum, kTextWidth, d.Maximum);
    PutShortString(out + kFdDefault, kTextWidth, d.Default);
    PutU8(out + kFdCompression, d.Compression);
    PutU8(out + kFdHidden, d.Hidden ? 1 : 0);
    if (fileForm) return;
    PutU8(out + kFdExpressionField, d.ExpressionField ? 1 : 0);
    PutShortString(out + kFdFieldOrigin, kTextWidth, d.FieldOrigin);
    PutU16(out + kFdOriginFieldNum, d.OriginFieldNum);
    PutU16(out + kFdFieldPos, d.FieldPos);
    PutShortString(out + kFdFieldDatabaseOrigin, kTextWidth, d.FieldDatabaseOrigin);
}

TFieldDefinition UnpackFieldDefinition(const uint8_t* in, bool fileForm) {
    TFieldDefinition d;
    d.FieldNum = GetU16(in + kFdFieldNum);
    d.FieldName = GetShortString(in + kFdFieldName, kNameWidth);
    d.Description = GetShortString(in + kFdDescription, kTextWidth);
    d.DataType = GetU8(in + kFdDataType);
    d.SubType = GetU8(in + kFdSubType);
    d.Length = GetU16(in + kFdLength);
    d.Decimals = GetU8(in + kFdDecimals);
    d.DataSize = GetU16(in + kFdDataSize);
    d.DataDecimals = GetU8(in + kFdDataDecimals);
    d.Offset = GetU16(in + kFdOffset);
    d.Required = GetU8(in + kFdRequired) != 0;
    d.CharCase = GetU8(in + kFdCharCase);
    d.Minimum = GetShortString(in + kFdMinimum, kTextWidth);
    d.Maximum = GetShortString(in + kFdMaximum, kTextWidth);
    d.Default = GetShortString(in + kFdDefault, kTextWidth);
    d.Compression = GetU8(in + kFdCompression);
    d.Hidden = GetU8(in + kFdHidden) != 0;
    // In the file form the remaining members keep the defaults of TFieldDefinition, whatever the
    // bytes hold. FieldPos is among them and is filled in later by the lookups by number and by
    // name.
    if (fileForm) return d;
    d.ExpressionField = GetU8(in + kFdExpressionField) != 0;
    d.FieldOrigin = GetShortString(in + kFdFieldOrigin, kTextWidth);
    d.OriginFieldNum = GetU16(in + kFdOriginFieldNum);
    d.FieldPos = GetU16(in + kFdFieldPos);
    d.FieldDatabaseOrigin = GetShortString(in + kFdFieldDatabaseOrigin, kTextWidth);
    return d;
}

// Adds up the record prefix and, for each field that is not an expression, its data size plus one
// byte, then rounds up to a multiple of 8. Fields of 4 and 16 bytes add 5 + 17 = 22 to the prefix.
uint32_t CalcRecordLength(const std::vector<TFieldDefinition>& defs) {
    uint64_t length = kRecordPrefixSize;
    for (const auto& d : defs)
        if (!d.ExpressionField) length += static_cast<uint64_t>(d.DataSize) + 1;
    // Adding 7 and clearing the low three bits rounds up: 41 becomes 48, and 48 stays 48.
    length = (length + 7) & ~uint64_t{7};
    // The sum is kept in 64 bits and capped here, so an oversized set of definitions still fails
    // the caller's limit check instead of wrapping round to a small length.
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

// ---- Ciphers --------------------------------------------------------------------------------------

TEngineTableCipher::TEngineTableCipher(TDataEngine& engine, const TMD5Digest& key) : FEngine(engine) {
    // The key is handed over as its 16 digest bytes, and the context made from it serves all later
    // calls of this cipher.
    uint8_t bytes[16];
    MD5DigestToBytes(key, bytes);
    FEngine.CryptoInit(bytes, 16, FContext);
}

void TEngineTableCipher::Encrypt(uint8_t* buffer, int32_t size) {
    // Encrypt and Decrypt work on the same FContext, so one mutex keeps two threads from using it
    // at once.
    std::lock_guard<std::mutex> guard(FSection);
    FEngine.Encrypt(FContext, buffer, size);
}

void TEngineTableCipher::Decrypt(uint8_t* buffer, int32_t size) {
    std::lock_guard<std::mutex> guard(FSection);
    FEngine.Decrypt(FContext, buffer, size);
}

// ---- TTableFile -----------------------------------------------------------------------------------

uint64_t TTableFile::NewDefinitionStamp() {
    // One counter for the whole process, so no two calls get the same stamp. The first call
    // returns 1, which leaves 0 free to mean none. Relaxed order is enough because only the number
    // itself must be unique.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TTableFile::EncryptUnit(uint8_t* buffer, int32_t size) const {
    // Without a cipher the buffer stays as it is. Callers decide from the header's flag whether a
    // unit is enciphered; OpenFile refuses an encrypted table that has no cipher, so that this
    // does not silently pass plain bytes through.
    if (FCipher) FCipher->Encrypt(buffer, size);
}

void TTableFile::DecryptUnit(uint8_t* buffer, int32_t size) const {
    if (FCipher) FCipher->Decrypt(buffer, size);
}

// Without an engine the digest is that of kDefaultSignature, so files can be created and opened
// before an engine exists.
TMD5Digest TTableFile::EngineSignatureDigest() {
    if (TDataEngine* engine = GetDataEngine()) return engine->SignatureDigest();
    return MD5DigestOfString(kDefaultSignature);
}

void TTableFile::CheckVersionAndSignature(const TCommonFileHeader& h) const {
    // The version is tested before the signature. Numbers below 7 are reported as an old format,
    // while any other mismatch, such as a higher number, counts as a bad signature.
    if (h.VersionNum != kTableFormatVersion)
        RaiseTableError(h.VersionNum < 7 ? KORVEL_OLDVERSION : KORVEL_BADSIGNATURE);
    // Two signatures are accepted: that of the running engine and the default one. A table made
    // under the default signature thus still opens in an engine that has been given its own.
    if (!MD5DigestsEqual(h.FileSignature, EngineSignatureDigest()) &&
        !MD5DigestsEqual(h.FileSignature, MD5DigestOfString(kDefaultSignature)))
        RaiseTableError(KORVEL_BADSIGNATURE);
}

void TTableFile::ReadAt(int64_t position, uint8_t* buffer, int32_t size) {
    // The read starts where the seek left the file position, so both run inside one hold of the
    // file lock; otherwise another user of the same file could move the position in between.
    UnderFileLock([&] {
        Seek(position, 0);
        Read(buffer, size, false);
    });
}

void TTableFile::WriteAt(int64_t position, const uint8_t* buffer, int32_t size) {
    // Without forced flushing one positioned write is enough. With it, seek, write and flush run
    // as a group under the file lock, so the flush follows this write directly.
    if (!DataTable() || !DataTable()->ForceBufferFlush()) {
        WriteAtPosition(position, buffer, size);
        return;
    }
    UnderFileLock([&] {
        Seek(position, 0);
        Write(buffer, size);
        if (DataTable() && DataTable()->ForceBufferFlush()) Flush();
    });
}

// The update stamp keeps its default here; it starts to count with the first header write.
TCommonFileHeader TTableFile::NewCommonHeader() {
    TCommonFileHeader h;
    h.VersionNum = kTableFormatVersion;
    h.FileSignature = EngineSignatureDigest();
    return h;
}

void TTableFile::ReadHeaderBytes(uint8_t* bytes, bool enciphered) {
    // A file shorter than one header is reported as damage before anything is read, so callers can
    // rely on a full kTableHeaderSize bytes.
    if (GetSize() < kTableHeaderSize) RaiseTableError(KORVEL_HEADERCORRUPT);
    ReadAt(0, bytes, kTableHeaderSize);
    if (enciphered) DecryptUnit(bytes, kTableHeaderSize);
}

void TTableFile::WriteHeaderBytes(uint8_t* bytes, bool enciphered) {
    // Enciphers in place: after the call the caller's buffer holds cipher text and must not be
    // unpacked or written again as plain bytes.
    if (enciphered) EncryptUnit(bytes, kTableHeaderSize);
    WriteAt(0, bytes, kTableHeaderSize);
    if (DataTable()) DataTable()->SetWrittenTo();
}

// Changes only the header in memory. The flag makes the next header write happen, and that write
// raises the stamp once more, so stamps may skip numbers but still differ from what others have
// seen.
void TTableFile::RaiseHeaderStamp(TCommonFileHeader& common, bool& isDirty) {
    common.UpdateStamp = NextStamp(common.UpdateStamp);
    isDirty = true;
    if (DataTable()) DataTable()->SetWrittenTo();
}

// Reads the whole header again and compares stamps for difference, not for order, so a stamp that
// has started over also counts as a change. TDataFile has its own form that keeps the units its
// cache was built on.
bool TTableFile::CheckForChanges() {
    const int32_t stamp = LastUpdateStamp();
    ReadHeader();
    return LastUpdateStamp() != stamp;
}

void TTableFile::CheckMaximumSize() {
    TDataEngine* engine = GetDataEngine();
    // The limit itself is still allowed; only a larger file is full. Without an initialised engine
    // there is no limit to hold the file to.
    if (engine && engine->Initialized() && FileSize() > engine->MaximumFileSize()) RaiseTableError(KORVEL_TABLEFULL);
}

// ---- TDataFile ------------------------------------------------------------------------------------

TDataFile::TDataFile(IBufferedFileOwner* owner) : TTableFile(owner) {
    // These two descriptions make the record's ID and hash look like ordinary fields. They are not
    // in FFieldDefinitions and not counted in FieldCount; the lookups hand them out for -1 and -2
    // or for their names.
    FRecordIDField.FieldNum = kRecordIDFieldNum;
    FRecordIDField.FieldName = "RecordID";
    FRecordIDField.DataType = 6;
    FRecordIDField.DataSize = 4;
    FRecordIDField.Offset = kRecordIDOffset;
    FRecordHashField.FieldNum = kRecordHashFieldNum;
    FRecordHashField.FieldName = "RecordHash";
    FRecordHashField.DataType = 9;
    FRecordHashField.SubType = 100;
    FRecordHashField.Length = 16;
    FRecordHashField.DataSize = 16;
    FRecordHashField.Offset = kRecordHashOffset;
}

TDataFile::~TDataFile() = default;

void TDataFile::OpenFile() {
    TBufferedFile::OpenFile();
    try {
        FHeader = TDataHeader{};
        FFieldDefinitions.clear();
        DefinitionsChanged();
        // Must be cleared before ReadHeader, which would otherwise lay the confirmed units of an
        // earlier open over the header just read.
        FGeometryTaken = false;
        ReadHeader();
        CheckVersionAndSignature(FHeader.Common);
        // Kept before anything is derived: RepairHeader later compares these stored values with
        // the ones in use to report which of them were wrong.
        FStored = {FHeader.FieldCount, FHeader.RecordLength, FHeader.BlobFieldCount, FHeader.BlobBlockSize,
                   FHeader.IndexPageSize};
        // Runs ahead of the two range checks, so a damaged field count or record length can be
        // replaced by derived values and the table still opened.
        if (DeriveGeometry()) TakeGeometryFromFile();
        if (FHeader.FieldCount > kMaxFieldCount) RaiseTableError(KORVEL_HEADERCORRUPT);
        // Slots are read through the cache in RecordLength units: a length that cannot hold the
        // fixed record prefix is damage.
        if (FHeader.RecordLength < kRecordPrefixSize) RaiseTableError(KORVEL_HEADERCORRUPT);
        // Has to come before the definitions are read, since those are enciphered in an encrypted
        // table and would unpack to nonsense without the cipher. The header itself is stored
        // plain, so the flag can be read at this point.
        if (FHeader.Encrypted && !FCipher) RaiseTableError(KORVEL_NOTSUFFTABLERIGHTS);
        ReadFieldDefinitions();
        if (FGeometryTaken) {
            // TakeGeometryFromFile settles only field count and record length. The number of BLOB
            // fields can be counted once the definitions are in memory, and the confirmed set is
            // then taken again to include it.
            FHeader.BlobFieldCount = static_cast<uint16_t>(std::count_if(
                FFieldDefinitions.begin(), FFieldDefinitions.end(), [](const auto& f) { return f.DataType == fldBLOB; }));
            KeepConfirmedGeometry();
        }
        // Last, because the buffers are sized from the record length, which must be final by now.
        InitializeBuffers();
    } catch (...) {
        // A failed open leaves no definitions behind and closes the file before the error goes on
        // to the caller.
        FFieldDefinitions.clear();
        DefinitionsChanged();
        TBufferedFile::CloseFile();
        throw;
    }
}

// Derives field count and record length from the file's size and contents, reading through the
// callback as needed. From here on FGeometryTaken makes ReadHeader put these values back after
// each read.
void TDataFile::TakeGeometryFromFile() {
    const TDataGeometry g = DeriveDataGeometry(FHeader, GetSize(), [this](int64_t at, uint8_t* out, int32_t n) {
        ReadAt(at, out, n);
    });
    FHeader.FieldCount = g.FieldCount;
    FHeader.RecordLength = g.RecordLength;
    FGeometryTaken = true;
    KeepConfirmedGeometry();
}

// Takes a copy of the five units now in FHeader. Whoever changes one of them on purpose while
// FGeometryTaken is set must call this afterwards, or the next ReadHeader brings the old value
// back.
void TDataFile::KeepConfirmedGeometry() {
    FConfirmed = {FHeader.FieldCount, FHeader.RecordLength, FHeader.BlobFieldCount, FHeader.BlobBlockSize,
                  FHeader.IndexPageSize};
}

void TDataFile::CutAfterRecord(int32_t records) {
    // Keeps the header area and the first slots. With records = 3 the file ends after slot 3 and
    // the next slot to be added is 4; with 0 only the header area is left.
    CutFile(HeaderSize() + static_cast<int64_t>(records) * IOBlockSize());
    SetHeaderMember(FHeader.NextEndingRecord, records + 1, FHeader.IsDirty);
}

// Walks back from the last slot while inTail accepts it, and returns the number of slots before
// that tail. For 10 slots of which 9 and 10 belong to the tail, slot 8 is read and refused and the
// result is 8; if all are accepted it is 0. The callback gets the slot number counted from 1, its
// bytes as stored, and its position in the file.
int32_t TDataFile::SlotsBeforeTail(int32_t slots,
                                   const std::function<bool(int32_t, const uint8_t*, int64_t)>& inTail) {
    const int32_t length = IOBlockSize();
    // Without a usable slot length nothing can be read slot by slot, so the count is returned
    // unchanged.
    if (length <= 0) return slots;
    std::vector<uint8_t> slot(static_cast<size_t>(length));
    for (; slots >= 1; --slots) {
        const int64_t at = HeaderSize() + static_cast<int64_t>(slots - 1) * length;
        ReadAt(at, slot.data(), length);
        if (!inTail(slots, slot.data(), at)) break;
    }
    return slots;
}

void TDataFile::SetConfirmedBlobBlockSize(int32_t size) {
    // Set in the header and in the confirmed copy together, so the value survives a later
    // ReadHeader. The header is not marked dirty by this.
    FHeader.BlobBlockSize = size;
    KeepConfirmedGeometry();
}

void TDataFile::SetConfirmedIndexPageSize(int32_t size) {
    FHeader.IndexPageSize = size;
    KeepConfirmedGeometry();
}

void TDataFile::CloseFile() {
    FGeometryTaken = false;
    FreeFieldDefinitions();
    TBufferedFile::CloseFile();
}

void TDataFile::CreateFile() {
    TEngineFile::CreateFile();
    FHeader = TDataHeader{};
    FFieldDefinitions.clear();
    DefinitionsChanged();
    FHeader.Common = NewCommonHeader();
    // Slots are numbered from 1, so a next slot of 1 means that none is in use.
    FHeader.NextEndingRecord = 1;
    // No header bytes are written by this method; the new header stays in memory, marked dirty,
    // until WriteHeader runs.
    MarkDirty();
}

// Replaces FHeader as a whole, so changes that have not been written yet are lost. Write a dirty
// header before reading it again.
void TDataFile::ReadHeader() {
    uint8_t bytes[kTableHeaderSize];
    ReadHeaderBytes(bytes, false);
    FHeader = UnpackDataHeader(bytes);
    // In memory the flag means that changes wait to be written. The stored byte is often 1, and
    // keeping it would make the next WriteHeader write a header nobody had changed.
    FHeader.IsDirty = false;
    // A header read again while the file is open in confirmed units keeps those units.
    if (FGeometryTaken) {
        FHeader.FieldCount = FConfirmed.FieldCount;
        FHeader.RecordLength = FConfirmed.RecordLength;
        FHeader.BlobFieldCount = FConfirmed.BlobFieldCount;
        FHeader.BlobBlockSize = FConfirmed.BlobBlockSize;
        FHeader.IndexPageSize = FConfirmed.IndexPageSize;
    }
}

// Returns whether a write took place. Each write raises the stamp and renews the date, even a
// forced one with nothing else changed, so other openers will see it as a change.
bool TDataFile::WriteHeader(bool forceHeader) {
    if (!forceHeader && !FHeader.IsDirty) return false;
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);
    FHeader.LastUpdated = NowAsStoredDate();
    uint8_t bytes[kTableHeaderSize];
    PackDataHeader(FHeader, bytes);
    WriteHeaderBytes(bytes, false);  // the data header is never enciphered
    FHeader.IsDirty = false;
    return true;
}

// Tells whether a write to the file would alter nothing in the header but its update stamp and
// date. It answers false when in doubt: for another position or size, without a base file, or when
// the stored header cannot be copied.
bool TDataFile::WriteOnlyMarksChange(int64_t position, const uint8_t* bytes, size_t numBytes) {
    if (position != 0 || numBytes != kTableHeaderSize || !BaseFile()) return false;
    // Compared with the header as the file holds it now (its shared mapping).
    uint64_t id = 0;
    uint8_t stored[kTableHeaderSize];
    // The two comparisons leave out the bytes before EmptySpace1, where the stamp lies, and those
    // from LastUpdated up to Description. Moving a member in the layout means looking at these
    // bounds again.
    return BaseFile()->HeadCopy(stored, kTableHeaderSize, id) &&
           std::memcmp(stored + kChEmptySpace1, bytes + kChEmptySpace1, kDhLastUpdated - kChEmptySpace1) == 0 &&
           std::memcmp(stored + kDhDescription, bytes + kDhDescription, kTableHeaderSize - kDhDescription) == 0;
}

void TDataFile::UpdateHeaderStamp() { RaiseHeaderStamp(FHeader.Common, FHeader.IsDirty); }

void TDataFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    // The stamp keeps counting upwards (raised again by the next header write), so that another
    // opener that saw an earlier value still notices that the table was emptied.
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);
    FHeader.NextFreeRecord = 0;
    FHeader.NextEndingRecord = 1;
    FHeader.LastRecordID = 0;
    FHeader.LastAutoIncID = 0;
    FHeader.RecordCount = 0;
    MarkDirty();
}

// The locale test is passed in as a callback: with an engine it decides which locales exist, and
// without one only locale 0 passes. The first code other than 0 is raised as an error.
void TDataFile::CheckHeader() {
    TDataEngine* engine = GetDataEngine();
    uint16_t code = CheckDataHeader(FHeader, FFieldDefinitions, GetSize(), [engine](int32_t id) {
        return engine ? engine->IsValidLocale(id) : id == 0;
    });
    if (code != 0) RaiseTableError(code);
}

// With verifyOnly the findings are only logged. Otherwise the mended header and definitions stay
// in memory, marked dirty, for the later writes, while a cut of the file happens at once. Geometry
// and locale findings make the result false even when they have just been fixed.
bool TDataFile::RepairHeader(TDataCursor*, bool verifyOnly) {
    FRepairBackupName.clear();
    int64_t size = GetSize();
    if (!verifyOnly) {
        // Find out first whether the mend moves the slots or the fields inside them; if so, keep a
        // copy of the file as it was, since every record will be read anew.
        TDataHeader probeHeader = FHeader;
        std::vector<TFieldDefinition> probeFields = FFieldDefinitions;
        // A trial run on copies and without a log, so neither the table's state nor the repair log
        // shows any trace of it.
        TDataRepairResult probe = RepairDataHeader(probeHeader, probeFields, size, false, nullptr);
        if (probe.RecordLengthChanged || probe.FieldsMoved) BackupBeforeRepair();
    }
    // Counts and sizes that the open took from the files in place of the stored ones.
    bool geometryValid = true;
    if (DeriveGeometry()) {
        // Logs one line for each stored value that differs from the one in use and remembers that
        // the header was not valid. The value in use is already in FHeader, so the next header
        // write is what mends the file.
        auto finding = [&](bool differs, const std::string& line) {
            if (!differs) return;
            Log(verifyOnly ? line : line + ", error fixed");
            geometryValid = false;
        };
        finding(FStored.FieldCount != FHeader.FieldCount, "Invalid field count in table header");
        finding(FStored.RecordLength != FHeader.RecordLength, "Invalid physical record length in table header");
        finding(FStored.BlobFieldCount != FHeader.BlobFieldCount, "Invalid BLOB field count in table header");
        finding(FStored.BlobBlockSize != FHeader.BlobBlockSize, "Invalid BLOB block size in table header");
        finding(FStored.IndexPageSize != FHeader.IndexPageSize, "Invalid index page size in table header");
    }
    // A locale that is not installed cannot be confirmed from the files: the table takes the
    // bytewise locale 0 (its indexes are then rebuilt in that order) rather than stay unopenable.
    TDataEngine* engine = GetDataEngine();
    if (FHeader.LocaleID != 0 && engine && !engine->IsValidLocale(FHeader.LocaleID)) {
        const std::string line = "Invalid locale ID of " + std::to_string(FHeader.LocaleID) + " in table header";
        Log(verifyOnly ? line : line + ", error fixed with locale 0");
        geometryValid = false;
        if (!verifyOnly) FHeader.LocaleID = 0;
    }
    TDataRepairResult r = RepairDataHeader(FHeader, FFieldDefinitions, size, verifyOnly, FRepairLog);
    DefinitionsChanged();
    r.Valid = r.Valid && geometryValid;
    if (!verifyOnly) {
        // The repair may have changed the units, so they are confirmed anew; otherwise a later
        // ReadHeader would undo it.
        if (FGeometryTaken) KeepConfirmedGeometry();
        // A negative CutFileTo means that the file keeps its length.
        if (r.CutFileTo >= 0) CutFile(r.CutFileTo);
        MarkDirty();
        // The definitions are written again even if none of them changed, so that the file holds
        // the set which the mended header describes.
        FFieldsAreDirty = true;
    }
    return r.Valid;
}

void TDataFile::BackupBeforeRepair() {
    TDataEngine* engine = GetDataEngine();
    std::string dataExt = engine ? engine->DataExtension() : ".dat";
    std::string backupExt = engine ? engine->DataBackupExtension() : ".dbk";
    std::string base = FFileName;
    // The extension is compared without regard to case, and a name that does not end in it is kept
    // whole. With the default extensions, orders.dat is copied to orders.dbk, then to orders_1.dbk
    // if that name is taken, then to orders_2.dbk.
    if (base.size() >= dataExt.size() && CompareTextNoCase(base.substr(base.size() - dataExt.size()), dataExt) == 0)
        base.resize(base.size() - dataExt.size());
    // Never overwrite an earlier backup: number the copies.
    std::string name = base + backupExt;
    for (int n = 1; n < 1000 && Registry().FileExists(name, FInMemory, false); ++n)
        name = base + "_" + std::to_string(n) + backupExt;
    CopyToFile(name, 0, nullptr, nullptr, 0);
    // Set only after the copy. RepairHeader empties the name at its start, so it stays empty when
    // no backup was needed.
    FRepairBackupName = name;
}

// Tries to get the header from the shared mapping. False means only that this shortcut does not
// apply, and the caller must then read the usual way.
bool TDataFile::HeaderFromView(uint8_t* bytes) {
    // Bytes a running commit or a commit of this process left for replay overlay are read the
    // usual way (through those overlays).
    if (FInMemory || !FBaseFile || TLeftCommits::Touches(this)) return false;
    if (TWriteJournal* journal = TWriteJournal::Active(); journal && journal->Touches(this)) return false;
    uint64_t id = 0;
    return FBaseFile->HeadCopy(bytes, kTableHeaderSize, id);
}

bool TDataFile::CheckForChanges() {
    int32_t stamp = FHeader.Common.UpdateStamp;
    uint8_t bytes[kTableHeaderSize];
    // The mapping shows the page cache as a read would, without the system call.
    if (!HeaderFromView(bytes)) ReadAt(0, bytes, kTableHeaderSize);
    TDataHeader h = UnpackDataHeader(bytes);
    // The geometry the cache and the definitions were built on stays: a stored header that names
    // another record length or field count (damage, or a restructure under way) must not resize the
    // slots of buffers already held.
    h.RecordLength = FHeader.RecordLength;
    h.FieldCount = FHeader.FieldCount;
    h.IsDirty = false;
    // The rest of the header is taken from the file, so counts changed in memory but not yet
    // written are replaced here, just as in ReadHeader.
    FHeader = h;
    return FHeader.Common.UpdateStamp != stamp;
}

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() { return std::make_unique<TRecord>(this); }

void TDataFile::BuffersCorrupt() { RaiseTableError(KORVEL_FILECORRUPT); }

// Gives direct access to the bytes of slot n, counted from 1, without a buffer. It returns null
// when the file did not begin in memory, when the bytes are enciphered, when n is outside the
// slots in use, or when the slot has a cached buffer, which may hold newer contents. The caller
// then has to go through the cache.
const uint8_t* TDataFile::SlotInMemory(int32_t n) {
    TBaseFile* base = BaseFile();
    if (!base || !base->BeganInMemory() || Encrypted() || n <= 0 || n > IOBlocksUsed() || CachedBuffer(n))
        return nullptr;
    return base->MemoryBytes(HeaderSize() + static_cast<int64_t>(n - 1) * IOBlockSize(), IOBlockSize());
}

void TDataFile::CheckMaximumSize() {
    TDataEngine* engine = GetDataEngine();
    if (!engine || !engine->Initialized()) return;  // the limits exist once the engine is initialised
    // The two limits differ at the edge. With a maximum of 1000 records, 999 slots in use pass and
    // 1000 raise the error, since there must be room for one more; a file of exactly the maximum
    // size still passes.
    if (IOBlocksUsed() < engine->MaximumNumRecords() && FileSize() <= engine->MaximumFileSize()) return;
    RaiseTableError(KORVEL_TABLEFULL);
}

void TDataFile::IncIOBlocksUsed() {
    ++FHeader.NextEndingRecord;
    MarkDirty();
}

int32_t TDataFile::CalcMaxBuffers() {
    TDataEngine* engine = GetDataEngine();
    // Without an engine the fallbacks of 32768 and 8192 apply. The size of a TRecord is passed
    // along so that the buffer object can be counted as well as the record bytes.
    int32_t maxSize = engine ? engine->MaxDataBufferSize() : 32768;
    int32_t maxCount = engine ? engine->MaxDataBufferCount() : 8192;
    return CalcMaxBuffersFor(FHeader.RecordLength, maxSize, maxCount, static_cast<int32_t>(sizeof(TRecord)));
}

int32_t TDataFile::GetCursorReadAhead(TDataCursor* dataCursor, uint8_t direction, int32_t limit) {
    // Without a cursor nothing is known about which records come next, so only one is read.
    return dataCursor ? dataCursor->GetReadAheadRecords(limit, direction) : 1;
}

// A quarter of the buffers, so that reading ahead cannot push out the whole cache: 10 buffers give
// 2, and 3 give 0, which is raised to 1.
int32_t TDataFile::CalcReadAheadBuffers() { return std::max(BufferCapacity() / 4, 1); }

void TDataFile::UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                             bool newEncrypted, const TMD5Digest& newDigest, const std::string& newDescription,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID) {
    FHeader.LocaleID = newLocaleID;
    FHeader.UserMajorVersion = newUserMajorVersion;
    FHeader.UserMinorVersion = newUserMinorVersion;
    // WriteFieldDefinitions looks at this flag to decide whether to encipher, so it must be set
    // before the definitions are written.
    FHeader.Encrypted = newEncrypted;
    FHeader.Digest = newDigest;
    // Cut to the width that PutShortString stores, so the text in memory equals the one read back
    // later.
    FHeader.Description = newDescription.substr(0, kTextWidth);
    FHeader.IndexPageSize = newIndexPageSize;
    FHeader.BlobBlockSize = newBlobBlockSize;
    FHeader.LastAutoIncID = newLastAutoIncID;
    MarkDirty();
}

// Works on a copy and installs it only after all limits have been checked, so a refused set leaves
// the table's definitions and header as they were. The offsets are taken from the caller and not
// worked out here.
void TDataFile::SetFieldDefinitions(const std::vector<TFieldDefinition>& defs) {
    if (defs.size() > kMaxFieldCount) RaiseTableError(KORVEL_FLDLIMIT);
    std::vector<TFieldDefinition> installed;
    installed.reserve(defs.size());
    uint16_t blobFields = 0;
    for (const auto& d : defs) {
        if (d.DataType == 3) {
            if (blobFields == kMaxBlobFieldCount) RaiseTableError(KORVEL_BLOBLIMIT);
            ++blobFields;
        }
        installed.push_back(d);
    }
    uint32_t length = CalcRecordLength(installed);
    // Checked while the length still has 32 bits; below it is narrowed to the 16 bits of the
    // header member.
    if (length > kMaxRecordLength) RaiseTableError(KORVEL_RECTOOBIG);
    FFieldDefinitions = std::move(installed);
    DefinitionsChanged();
    FHeader.FieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
    FHeader.BlobFieldCount = blobFields;
    FHeader.RecordLength = static_cast<uint16_t>(length);
    MarkDirty();
    FFieldsAreDirty = true;
}

void TDataFile::ReadFieldDefinitions() {
    FFieldDefinitions.clear();
    DefinitionsChanged();
    const int32_t count = FHeader.FieldCount;
    if (count == 0) return;
    const int64_t areaSize = static_cast<int64_t>(count) * kFieldDefinitionSize;
    // The header may name more definitions than the file has room for; that is reported as damage
    // before the area is read.
    if (GetSize() < kTableHeaderSize + areaSize) RaiseTableError(KORVEL_HEADERCORRUPT);
    std::vector<uint8_t> area(static_cast<size_t>(areaSize));
    ReadAt(kTableHeaderSize, area.data(), static_cast<int32_t>(areaSize));
    // The whole area is one cipher unit, as WriteFieldDefinitions enciphers it in one call.
    // Definitions cannot be deciphered one at a time.
    if (FHeader.Encrypted) DecryptUnit(area.data(), static_cast<int32_t>(areaSize));
    FFieldDefinitions.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        FFieldDefinitions.push_back(UnpackFieldDefinition(area.data() + static_cast<size_t>(i) * kFieldDefinitionSize, true));
    FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
    if (!FFieldsAreDirty) return false;
    const size_t areaSize = FFieldDefinitions.size() * kFieldDefinitionSize;
    std::vector<uint8_t> area(areaSize, 0);
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        PackFieldDefinition(FFieldDefinitions[i], area.data() + i * kFieldDefinitionSize, true);
    // Only the packed copy is enciphered; the definitions in memory stay readable.
    if (FHeader.Encrypted) EncryptUnit(area.data(), static_cast<int32_t>(areaSize));
    if (areaSize > 0) WriteAt(kTableHeaderSize, area.data(), static_cast<int32_t>(areaSize));
    FFieldsAreDirty = false;
    return true;
}

void TDataFile::FreeFieldDefinitions() {
    FFieldDefinitions.clear();
    DefinitionsChanged();
}

// Positions count from 1, with -1 and -2 for the record's ID and hash, and null for anything else
// outside the list. The pointer leads into the vector, so it must not be kept across calls that
// replace or clear the definitions.
TFieldDefinition* TDataFile::GetFieldDefinitionByPos(int16_t fieldIndex) {
    if (fieldIndex == -1) return &FRecordIDField;
    if (fieldIndex == -2) return &FRecordHashField;
    if (fieldIndex < 1 || fieldIndex > static_cast<int32_t>(FFieldDefinitions.size())) return nullptr;
    return &FFieldDefinitions[static_cast<size_t>(fieldIndex - 1)];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(int16_t fieldNum) {
    if (fieldNum == -1) return &FRecordIDField;
    if (fieldNum == -2) return &FRecordHashField;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        if (FFieldDefinitions[i].FieldNum == static_cast<uint16_t>(fieldNum)) {
            // The file form does not store the position, so it is filled in on each find. A field
            // with number 7 that stands second in the list gets FieldPos 2.
            FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
            return &FFieldDefinitions[i];
        }
    return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(const std::string& nameOfField) {
    if (CompareTextNoCase(nameOfField, "RecordID") == 0) return &FRecordIDField;
    if (CompareTextNoCase(nameOfField, "RecordHash") == 0) return &FRecordHashField;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        if (CompareTextNoCase(FFieldDefinitions[i].FieldName, nameOfField) == 0) {
            FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
            return &FFieldDefinitions[i];
        }
    return nullptr;
}

// Returns the position in the list counted from 1, not the FieldNum member, so the result belongs
// with GetFieldDefinitionByPos. 0 means that no field has the name.
int16_t TDataFile::GetFieldNumber(const std::string& nameOfField) {
    if (CompareTextNoCase(nameOfField, "RecordID") == 0) return -1;
    if (CompareTextNoCase(nameOfField, "RecordHash") == 0) return -2;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        if (CompareTextNoCase(FFieldDefinitions[i].FieldName, nameOfField) == 0) return static_cast<int16_t>(i + 1);
    return 0;
}

void TDataFile::UpdateFieldDefinitionByPos(int16_t fieldIndex, const TFieldDefinition& buffer) {
    if (fieldIndex < 1 || fieldIndex > static_cast<int32_t>(FFieldDefinitions.size())) return;
    // Only members that leave the record layout alone are copied. Data type, sizes and offset
    // stay, so the record length and the stored records remain valid; a change to those goes
    // through SetFieldDefinitions.
    TFieldDefinition& d = FFieldDefinitions[static_cast<size_t>(fieldIndex - 1)];
    d.FieldNum = buffer.FieldNum;
    d.FieldName = buffer.FieldName;
    d.SubType = buffer.SubType;
    d.Description = buffer.Description;
    d.Required = buffer.Required;
    d.Minimum = buffer.Minimum;
    d.Maximum = buffer.Maximum;
    d.Default = buffer.Default;
    FFieldsAreDirty = true;
}

void TDataFile::IncRecordCount() {
    ++FHeader.RecordCount;
    MarkDirty();
}

void TDataFile::DecRecordCount() {
    --FHeader.RecordCount;
    MarkDirty();
}

void TDataFile::SetRecordCount(int32_t v) { SetHeaderMember(FHeader.RecordCount, v, FHeader.IsDirty); }

int32_t TDataFile::GetNextFreeRecordNumber() const {
    // A freed slot is used before the file grows. With NextFreeRecord 5 and NextEndingRecord 12
    // the answer is 5; with 0, which means no free slot, it is 12. Nothing is reserved: two calls
    // in a row give the same slot until the header is changed.
    return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t v) { SetHeaderMember(FHeader.NextFreeRecord, v, FHeader.IsDirty); }

void TDataFile::SetLastRecordID(int32_t v) { SetHeaderMember(FHeader.LastRecordID, v, FHeader.IsDirty); }

int32_t TDataFile::GetNextRecordID() {
    // The number is used up in the header in memory at once, so a caller that drops it leaves a
    // gap. It reaches the file with the next header write.
    FHeader.LastRecordID = NextSequenceNumber(FHeader.LastRecordID);
    MarkDirty();
    return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t v) { SetHeaderMember(FHeader.LastAutoIncID, v, FHeader.IsDirty); }

void TDataFile::SetLastBlobSignature(int32_t v) { SetHeaderMember(FHeader.LastBlobSignature, v, FHeader.IsDirty); }

int32_t TDataFile::GetNextBlobSignature() {
    FHeader.LastBlobSignature = NextSequenceNumber(FHeader.LastBlobSignature);
    MarkDirty();
    return FHeader.LastBlobSignature;
}

// Takes header and definitions from one block of memory instead of the file. The definitions here
// are in the long form, with origin and position. Everything is checked and unpacked into locals
// first, so a block that is too short leaves the object unchanged.
void TDataFile::UnpackStaticTableInfo(const uint8_t* info, size_t size) {
    if (size < static_cast<size_t>(kTableHeaderSize)) RaiseTableError(KORVEL_HEADERCORRUPT);
    TDataHeader h = UnpackDataHeader(info);
    // The subtraction is unsigned and relies on the size check above; for a shorter block it would
    // wrap to a huge number and pass.
    if (h.FieldCount > kMaxFieldCount ||
        size - kTableHeaderSize < static_cast<size_t>(h.FieldCount) * kFieldDefinitionSize)
        RaiseTableError(KORVEL_HEADERCORRUPT);
    std::vector<TFieldDefinition> defs;
    defs.reserve(h.FieldCount);
    for (size_t i = 0; i < h.FieldCount; ++i)
        defs.push_back(UnpackFieldDefinition(info + kTableHeaderSize + i * kFieldDefinitionSize, false));
    h.IsDirty = false;
    FHeader = h;
    FFieldDefinitions = std::move(defs);
    FFieldsAreDirty = false;
}

void TDataFile::UnpackVariableTableInfo(int32_t slotsInUse, int32_t lastAutoIncID, double lastUpdated,
                                        int32_t recordCount) {
    // The next slot is one past those in use. The addition is done unsigned because signed
    // overflow at the largest int32_t would be undefined.
    FHeader.NextEndingRecord = static_cast<int32_t>(static_cast<uint32_t>(slotsInUse) + 1u);
    FHeader.LastAutoIncID = lastAutoIncID;
    FHeader.LastUpdated = lastUpdated - kLastUpdatedBias;
    FHeader.RecordCount = recordCount;
}

// Each record is locked through one byte that lies n below RecordLockByte: with a base of 1000,
// record 5 is byte 995. Without an engine the base is unknown and the lock fails.
bool TDataFile::LockRecord(int32_t recordToLock) {
    TDataEngine* engine = GetDataEngine();
    return engine && LockRegion(engine->RecordLockByte() - recordToLock, 1, true);
}

bool TDataFile::UnlockRecord(int32_t recordToUnlock) {
    TDataEngine* engine = GetDataEngine();
    return engine && LockRegion(engine->RecordLockByte() - recordToUnlock, 1, false);
}

bool TDataFile::UnlockRecords(int32_t first, int32_t count) {
    TDataEngine* engine = GetDataEngine();
    // Record n's byte lies below record n - 1's: the run's lowest byte is its last record's.
    return engine && count > 0 && UnlockCoveredRegion(engine->RecordLockByte() - (first + (count - 1)), count);
}

bool TDataFile::LockRecords(int32_t first, int32_t count) {
    TDataEngine* engine = GetDataEngine();
    // Locks the run as a single region, so it is held as a whole or not at all. To release one
    // record out of it, call IsolateRecordLock first.
    return engine && count > 0 && LockRegion(engine->RecordLockByte() - (first + (count - 1)), count, true);
}

bool TDataFile::IsolateRecordLock(int32_t n) {
    TDataEngine* engine = GetDataEngine();
    if (!engine) return false;
    // Its byte starts a region, and the byte above it (record n - 1's) starts the next one when it
    // is held at all.
    const int64_t byte = engine->RecordLockByte() - n;
    if (!SplitLockedRegion(byte)) return false;
    // The result is ignored on purpose: when record n - 1 is not locked there is nothing to split
    // above, and record n already ends its region.
    SplitLockedRegion(byte + 1);
    return true;
}

// Covers the bytes of records 1 up to RecordLockRange in one region. With a base of 1000 and a
// range of 100 that is 900 to 999, where record 100 and record 1 lie, so a table lock and a lock
// on any of these records overlap.
bool TDataFile::LockTable() {
    TDataEngine* engine = GetDataEngine();
    return engine &&
           LockRegion(engine->RecordLockByte() - engine->RecordLockRange(), engine->RecordLockRange(), true);
}

// Must name exactly the region that LockTable took, so both have to be changed together.
bool TDataFile::UnlockTable() {
    TDataEngine* engine = GetDataEngine();
    return engine &&
           LockRegion(engine->RecordLockByte() - engine->RecordLockRange(), engine->RecordLockRange(), false);
}

// Semaphores are laid out like records, one byte each counting down, but from a base of their own.
bool TDataFile::LockSemaphore(int32_t semaphoreToLock) {
    TDataEngine* engine = GetDataEngine();
    return engine && LockRegion(engine->SemaphoreLockByte() - semaphoreToLock, 1, true);
}

bool TDataFile::UnlockSemaphore(int32_t semaphoreToUnlock) {
    TDataEngine* engine = GetDataEngine();
    return engine && LockRegion(engine->SemaphoreLockByte() - semaphoreToUnlock, 1, false);
}

}  // namespace korvel
