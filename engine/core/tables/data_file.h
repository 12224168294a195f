#pragma once
// The table data file (".dat"): the 25-byte header common to the data, index and BLOB files, the
// 512-byte data header, the 768-byte field definitions and the file object that keeps them, the
// record counters and the record, table and semaphore locks. Record slots follow the definitions.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/files/buffer_cache.h"
#include "engine/core/engine/hooks.h"
#include "engine/lib/crypto/md5.h"

namespace korvel {

class TDataEngine;

// ---- Sizes and limits --------------------------------------------------------------------------
inline constexpr int32_t kTableHeaderSize = 512;  // data, index and BLOB header
inline constexpr int32_t kCommonHeaderSize = 25;
inline constexpr int32_t kFieldDefinitionSize = 768;
inline constexpr uint16_t kMaxFieldCount = 1024;
inline constexpr uint16_t kMaxBlobFieldCount = 256;
inline constexpr uint32_t kMaxRecordLength = 65534;
inline constexpr int32_t kRecordPrefixSize = 25;  // status, link or number, record ID, hash
inline constexpr double kLastUpdatedBias = 693594.0;
inline constexpr uint8_t kTableFormatVersion = 6;
// Field numbers of the pseudo fields, as stored in 16 bits.
inline constexpr uint16_t kRecordIDFieldNum = 0xFFFF;    // -1
inline constexpr uint16_t kRecordHashFieldNum = 0xFFFE;  // -2
// Largest key or bookmark: a 4106-byte key sum plus the 4-byte record part of non-unique indexes.
inline constexpr int32_t kMaxKeyBufferSize = 4110;

// ---- Common header (first 25 bytes of every table file) ---------------------------------------
// Numbers are little-endian; a short string is a length byte and its characters, zero after the
// text.
//
//   Offset  Size  Field          Meaning
//        0     4  UpdateStamp    raised by every header write; another opener that finds a new value
//                                drops what it cached of the file
//        4     4  EmptySpace1    zero
//        8     1  VersionNum     table format version (kTableFormatVersion)
//        9    16  FileSignature  MD5 digest of the engine's signature
inline constexpr int32_t kChUpdateStamp = 0;
inline constexpr int32_t kChEmptySpace1 = 4;
inline constexpr int32_t kChVersionNum = 8;
inline constexpr int32_t kChFileSignature = 9;
static_assert(kChFileSignature + 16 == kCommonHeaderSize);

struct TCommonFileHeader {
    int32_t UpdateStamp = 0;
    uint32_t EmptySpace1 = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature{};
};
void PackCommonHeader(const TCommonFileHeader& h, uint8_t* out);
TCommonFileHeader UnpackCommonHeader(const uint8_t* in);

// ---- Data header --------------------------------------------------------------------------------
// The first kTableHeaderSize bytes of the data file; never enciphered.
//
//   Offset  Size  Field              Meaning
//        0    25  (common header)
//       25     4  NextFreeRecord     first slot of the chain of free slots; 0 when none is free
//       29     4  NextEndingRecord   slots in the file + 1: the slot an append adds
//       33     4  LastRecordID       the record ID given last
//       37     4  LastAutoIncID      the autoincrement value given last
//       41     4  RecordCount        records in use (slots not on the free chain)
//       45     2  RecordLength       bytes per slot: the record prefix and the fields, a multiple of 8
//       47     2  FieldCount         field definitions that follow the header (at most 1024)
//       49     2  BlobFieldCount     of those, the BLOB fields (at most 256)
//       51     4  BlobBlockSize      block size of the BLOB file (64 to 65536)
//       55     4  LastBlobSignature  the BLOB signature given last
//       59     4  IndexPageSize      page size of the index file (1024 to 16384)
//       63     8  LastUpdated        double: days since 30 December 1899 minus 693594
//       71   101  Description        short string of at most 100 characters
//      172     1  Encrypted          1 when the table is enciphered (everything but this header)
//      173    16  Digest             the table password's digest, by which a session finds the password
//      189     4  LocaleID           the collation of the table's string keys; 0 bytewise
//      193     2  UserMajorVersion   the table's version as its user numbers it
//      195     2  UserMinorVersion
//      197     1  IsDirty            the header's changed flag as it stood when written
//      198   314  EmptySpace2        zero
inline constexpr int32_t kDhNextFreeRecord = 25;
inline constexpr int32_t kDhNextEndingRecord = 29;
inline constexpr int32_t kDhLastRecordID = 33;
inline constexpr int32_t kDhLastAutoIncID = 37;
inline constexpr int32_t kDhRecordCount = 41;
inline constexpr int32_t kDhRecordLength = 45;
inline constexpr int32_t kDhFieldCount = 47;
inline constexpr int32_t kDhBlobFieldCount = 49;
inline constexpr int32_t kDhBlobBlockSize = 51;
inline constexpr int32_t kDhLastBlobSignature = 55;
inline constexpr int32_t kDhIndexPageSize = 59;
inline constexpr int32_t kDhLastUpdated = 63;
inline constexpr int32_t kDhDescription = 71;
inline constexpr int32_t kDhEncrypted = 172;
inline constexpr int32_t kDhDigest = 173;
inline constexpr int32_t kDhLocaleID = 189;
inline constexpr int32_t kDhUserMajorVersion = 193;
inline constexpr int32_t kDhUserMinorVersion = 195;
inline constexpr int32_t kDhIsDirty = 197;
inline constexpr int32_t kDhEmptySpace2 = 198;
// Characters of a description, a limit, a default or an origin.
inline constexpr int32_t kTextWidth = 100;
static_assert(kCommonHeaderSize == kDhNextFreeRecord && kDhRecordCount + 4 == kDhRecordLength);
static_assert(kDhBlobFieldCount + 2 == kDhBlobBlockSize && kDhIndexPageSize + 4 == kDhLastUpdated);
static_assert(kDhLastUpdated + 8 == kDhDescription && kDhDescription + 1 + kTextWidth == kDhEncrypted);
static_assert(kDhDigest + 16 == kDhLocaleID && kDhUserMinorVersion + 2 == kDhIsDirty);
static_assert(kDhEmptySpace2 + 314 == kTableHeaderSize);

struct TDataHeader {
    TCommonFileHeader Common;
    int32_t NextFreeRecord = 0;
    int32_t NextEndingRecord = 0;
    int32_t LastRecordID = 0;
    int32_t LastAutoIncID = 0;
    int32_t RecordCount = 0;
    uint16_t RecordLength = 0;
    uint16_t FieldCount = 0;
    uint16_t BlobFieldCount = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastBlobSignature = 0;
    int32_t IndexPageSize = 0;
    double LastUpdated = 0;  // stored: days since 30 December 1899 minus 693594
    std::string Description;  // at most 100 characters
    bool Encrypted = false;
    TMD5Digest Digest{};
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool IsDirty = false;
};
// 512 bytes each way.
void PackDataHeader(const TDataHeader& h, uint8_t* out);
TDataHeader UnpackDataHeader(const uint8_t* in);

// ---- Field definition ---------------------------------------------------------------------------
// FieldCount definitions of kFieldDefinitionSize bytes follow the data header, enciphered with the
// table. The file form keeps the members up to Hidden; the rest are written only in the full form.
//
//   Offset  Size  Field                Meaning
//        0     2  FieldNum             1-based number of the field
//        2    61  FieldName            short string of at most 60 characters
//       63   101  Description          short string of at most 100 characters
//      164     1  DataType             field type code
//      165     1  SubType              subtype code
//      166     2  Length               declared length (strings, bytes)
//      168     1  Decimals             declared decimals
//      169     2  DataSize             bytes of the value slot (after its null byte)
//      171     1  DataDecimals         decimals as stored
//      172     2  Offset               the field's null byte in the record slot
//      174     1  Required             1 when a value is required
//      175     1  CharCase             letter case a value takes
//      176   101  Minimum              short strings of at most 100 characters: the lowest and the
//      277   101  Maximum              highest value allowed, and the default value
//      378   101  Default
//      479     1  Compression          BLOB compression: 0 none, 1-9 level
//      480     1  ExpressionField      full form: a calculated column
//      481     4  (expression tokens)  always zero
//      485     1  Hidden               1 for a hidden field
//      486   101  FieldOrigin          full form: the table and field a column comes from
//      587     2  OriginFieldNum       full form
//      589     2  FieldPos             full form: the position among the cursor's fields
//      591   101  FieldDatabaseOrigin  full form: the database of FieldOrigin
//      692    76  EmptySpace           zero
inline constexpr int32_t kFdFieldNum = 0;
inline constexpr int32_t kFdFieldName = 2;
inline constexpr int32_t kFdDescription = 63;
inline constexpr int32_t kFdDataType = 164;
inline constexpr int32_t kFdSubType = 165;
inline constexpr int32_t kFdLength = 166;
inline constexpr int32_t kFdDecimals = 168;
inline constexpr int32_t kFdDataSize = 169;
inline constexpr int32_t kFdDataDecimals = 171;
inline constexpr int32_t kFdOffset = 172;
inline constexpr int32_t kFdRequired = 174;
inline constexpr int32_t kFdCharCase = 175;
inline constexpr int32_t kFdMinimum = 176;
inline constexpr int32_t kFdMaximum = 277;
inline constexpr int32_t kFdDefault = 378;
inline constexpr int32_t kFdCompression = 479;
inline constexpr int32_t kFdExpressionField = 480;
inline constexpr int32_t kFdHidden = 485;
inline constexpr int32_t kFdFieldOrigin = 486;
inline constexpr int32_t kFdOriginFieldNum = 587;
inline constexpr int32_t kFdFieldPos = 589;
inline constexpr int32_t kFdFieldDatabaseOrigin = 591;
inline constexpr int32_t kFdEmptySpace = 692;
inline constexpr int32_t kNameWidth = 60;  // characters of a field, index or table name
static_assert(kFdFieldName + 1 + kNameWidth == kFdDescription);
static_assert(kFdDescription + 1 + kTextWidth == kFdDataType && kFdCharCase + 1 == kFdMinimum);
static_assert(kFdMinimum + 101 == kFdMaximum && kFdDefault + 101 == kFdCompression);
static_assert(kFdExpressionField + 5 == kFdHidden && kFdFieldOrigin + 101 == kFdOriginFieldNum);
static_assert(kFdFieldDatabaseOrigin + 101 == kFdEmptySpace && kFdEmptySpace + 76 == kFieldDefinitionSize);

struct TFieldDefinition {
    uint16_t FieldNum = 0;
    std::string FieldName;    // at most 60
    std::string Description;  // at most 100
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    uint16_t Length = 0;
    uint8_t Decimals = 0;
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    uint16_t Offset = 0;
    bool Required = false;
    uint8_t CharCase = 0;
    std::string Minimum;  // at most 100 each
    std::string Maximum;
    std::string Default;
    uint8_t Compression = 0;
    // Members meaningful in memory only (calculated and result columns); zero in files.
    bool ExpressionField = false;
    void* ExpressionTokens = nullptr;  // never serialised: 4 zero bytes
    bool Hidden = false;
    std::string FieldOrigin;  // at most 100
    uint16_t OriginFieldNum = 0;
    uint16_t FieldPos = 0;
    std::string FieldDatabaseOrigin;  // at most 100
};
// 768 bytes. The file form keeps only the stored members (the rest zero); the full form, used
// between the engine's own layers and remote peers, keeps every member but ExpressionTokens.
void PackFieldDefinition(const TFieldDefinition& d, uint8_t* out, bool fileForm);
TFieldDefinition UnpackFieldDefinition(const uint8_t* in, bool fileForm);

// The record-length rule: 25 + the null byte and value slot of each stored field, rounded up to 8.
uint32_t CalcRecordLength(const std::vector<TFieldDefinition>& defs);

// ---- Encryption of table files -------------------------------------------------------------------
// The table's cipher: enciphers or deciphers one unit (a whole number of 8-byte blocks) in place,
// each unit chained from the initial value.
class ITableCipher {
public:
    virtual ~ITableCipher() = default;
    virtual void Encrypt(uint8_t* buffer, int32_t size) = 0;
    virtual void Decrypt(uint8_t* buffer, int32_t size) = 0;
};

// The engine's cipher (Blowfish-CBC or the crypto hooks) keyed with a password's MD5 digest.
class TEngineTableCipher final : public ITableCipher {
public:
    TEngineTableCipher(TDataEngine& engine, const TMD5Digest& key);
    void Encrypt(uint8_t* buffer, int32_t size) override;
    void Decrypt(uint8_t* buffer, int32_t size) override;

private:
    TDataEngine& FEngine;
    TCryptoContext FContext;
    std::mutex FSection;
};

// Sets a member of a header; a change marks the header dirty.
template <class T>
void SetHeaderMember(T& member, std::type_identity_t<T> value, bool& isDirty) {
    if (member == value) return;
    member = value;
    isDirty = true;
}

// A line of a header verification or repair report.
using TRepairLog = std::function<void(const std::string& line)>;

// ---- What the three table files share -------------------------------------------------------------
class TTableFile : public TBufferedFile {
public:
    explicit TTableFile(IBufferedFileOwner* owner) : TBufferedFile(owner), FDefinitionStamp(NewDefinitionStamp()) {}

    // The state of the file's definitions (the data file's fields, the index file's indexes) as a
    // number unique in the process: every change of them, and every read of them from the file,
    // takes a new one. A cursor keeps what it derived from a definition while the stamp holds.
    uint64_t DefinitionStamp() const { return FDefinitionStamp; }

    // Errors about a table's files (missing, in use, unreadable) name the table, not the path.
    std::string ProperFileName() const override {
        return DataTable() ? TableName() : TBufferedFile::ProperFileName();
    }

    // The cipher of an encrypted table (not owned); nullptr leaves the files as they are.
    void SetCipher(ITableCipher* cipher) { FCipher = cipher; }
    ITableCipher* Cipher() const { return FCipher; }
    // Where RepairHeader writes its lines (the cursor's log).
    void SetRepairLog(TRepairLog log) { FRepairLog = std::move(log); }

    void EncryptUnit(uint8_t* buffer, int32_t size) const;
    void DecryptUnit(uint8_t* buffer, int32_t size) const;

    // The engine's signature digest (MD5 of "KORVEL_SIG" without an engine).
    static TMD5Digest EngineSignatureDigest();
    // Raises 12035 for a known older version, 12036 for an unknown version or a foreign signature.
    void CheckVersionAndSignature(const TCommonFileHeader& h) const;

    // The index and BLOB files: a change by another opener shows as another stored update stamp
    // (the header is read anew). The data file keeps its cache geometry and overrides this.
    bool CheckForChanges() override;
    // The index and BLOB files: 9479 (table full) once the file outgrows the engine's maximum
    // file size (no limit before the engine is initialised).
    void CheckMaximumSize() override;

protected:
    // Reads exactly size bytes at a position under the file lock.
    void ReadAt(int64_t position, uint8_t* buffer, int32_t size);
    void WriteAt(int64_t position, const uint8_t* buffer, int32_t size);
    // The common header of a new file: this format version and the engine's signature.
    static TCommonFileHeader NewCommonHeader();
    // The kTableHeaderSize header bytes at the start of the file (8961 when the file is shorter),
    // deciphered when the table is enciphered.
    void ReadHeaderBytes(uint8_t* bytes, bool enciphered);
    // Writes the packed header bytes (enciphered in place when asked) and notes the table as
    // written to.
    void WriteHeaderBytes(uint8_t* bytes, bool enciphered);
    // A header change that raises the update stamp, marks the header dirty and notes the write.
    void RaiseHeaderStamp(TCommonFileHeader& common, bool& isDirty);
    void Log(const std::string& line) const {
        if (FRepairLog) FRepairLog(line);
    }
    // Every header write and stamp change raises the update stamp; emptying a table keeps it
    // counting upwards so that other openers still see a change.
    static int32_t NextStamp(int32_t stamp) { return static_cast<int32_t>(static_cast<uint32_t>(stamp) + 1u); }

    void DefinitionsChanged() { FDefinitionStamp = NewDefinitionStamp(); }

    ITableCipher* FCipher = nullptr;
    TRepairLog FRepairLog;

private:
    static uint64_t NewDefinitionStamp();
    uint64_t FDefinitionStamp;
};

// ---- The data file --------------------------------------------------------------------------------
class TDataFile : public TTableFile {
public:
    explicit TDataFile(IBufferedFileOwner* owner);
    ~TDataFile() override;

    void OpenFile() override;
    void CloseFile() override;
    void CreateFile() override;
    void ReadHeader() override;
    bool WriteHeader(bool forceHeader) override;
    void UpdateHeaderStamp() override;
    void ClearHeader() override;
    void CheckHeader() override;
    bool RepairHeader(TDataCursor* dataCursor, bool verifyOnly) override;
    bool CheckForChanges() override;
    // The header write that changes only the update stamp and the time of the last write.
    bool WriteOnlyMarksChange(int64_t position, const uint8_t* bytes, size_t numBytes) override;

    // Block hooks of the cache.
    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void BuffersCorrupt() override;
    void CheckMaximumSize() override;
    void IncIOBlocksUsed() override;
    int32_t CalcMaxBuffers() override;
    int32_t CalcReadAheadBuffers() override;
    int32_t IOBlockSize() const override { return FHeader.RecordLength; }
    int32_t BufferSize() const override { return FHeader.RecordLength; }
    int64_t HeaderSize() const override {
        return kTableHeaderSize + static_cast<int64_t>(kFieldDefinitionSize) * FHeader.FieldCount;
    }
    int32_t IOBlocksUsed() const override { return FHeader.NextEndingRecord - 1; }
    // Cuts the file after its first `records` slots (a repair's cut of slots that hold nothing).
    void CutAfterRecord(int32_t records);
    // How many of the first `slots` slots remain when those at the end that `inTail` takes (given the
    // slot's number, its bytes as the file has them and its position in the file) are left out.
    int32_t SlotsBeforeTail(int32_t slots, const std::function<bool(int32_t, const uint8_t*, int64_t)>& inTail);
    int32_t LastUpdateStamp() const override { return FHeader.Common.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 64; }
    bool CachesSmallFileWhole() const override { return true; }
    // Asked of the cursor whose move missed: the records that follow in its order.
    int32_t GetCursorReadAhead(TDataCursor* dataCursor, uint8_t direction, int32_t limit) override;
    void DecodeBlock(uint8_t* block) override {
        if (Encrypted()) DecryptUnit(block, BufferSize());
    }
    bool DecodesBlocks() const override { return Encrypted(); }
    // The stored bytes of slot n where the file holds them in memory and no cached buffer stands
    // for the slot (a buffer may hold a newer image); else nullptr. Valid until the next write.
    const uint8_t* SlotInMemory(int32_t n);

    const TDataHeader& Header() const { return FHeader; }
    void GetHeader(TDataHeader& header) const { header = FHeader; }
    void UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                      bool newEncrypted, const TMD5Digest& newDigest, const std::string& newDescription,
                      int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID);

    // Installs a new set of definitions (table creation): 9492 for more than 1024 fields, 9498 for a
    // 257th BLOB field, 9477 when the record length exceeds 65534.
    void SetFieldDefinitions(const std::vector<TFieldDefinition>& defs);
    void ReadFieldDefinitions();
    bool WriteFieldDefinitions();
    void FreeFieldDefinitions();
    std::vector<TFieldDefinition>& FieldDefinitions() { return FFieldDefinitions; }
    bool FieldsAreDirty() const { return FFieldsAreDirty; }

    // Positions and numbers are 1-based; -1 and -2 give the RecordID and RecordHash pseudo fields.
    TFieldDefinition* GetFieldDefinitionByPos(int16_t fieldIndex);
    TFieldDefinition* GetFieldDefinitionByNumber(int16_t fieldNum);
    TFieldDefinition* GetFieldDefinitionByName(const std::string& nameOfField);
    int16_t GetFieldNumber(const std::string& nameOfField);
    void UpdateFieldDefinitionByPos(int16_t fieldIndex, const TFieldDefinition& buffer);

    void IncRecordCount();
    void DecRecordCount();
    int32_t RecordCount() const { return FHeader.RecordCount; }
    void SetRecordCount(int32_t v);
    int32_t GetNextFreeRecordNumber() const;
    void SetNextFreeRecordNumber(int32_t v);
    int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
    void SetLastRecordID(int32_t v);
    int32_t GetNextRecordID();
    int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
    void SetLastAutoIncID(int32_t v);
    int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
    void SetLastBlobSignature(int32_t v);
    int32_t GetNextBlobSignature();

    bool LockRecord(int32_t recordToLock);
    bool UnlockRecord(int32_t recordToUnlock);
    // Releases the locks of records first .. first + count - 1, each taken on its own, with one call.
    bool UnlockRecords(int32_t first, int32_t count);
    // Locks records first .. first + count - 1 with one call, as one region.
    bool LockRecords(int32_t first, int32_t count);
    // Makes record n's lock, taken as part of such a region, a lock of its own (nothing is released).
    bool IsolateRecordLock(int32_t n);
    bool LockTable();
    bool UnlockTable();
    bool LockSemaphore(int32_t semaphoreToLock);
    bool UnlockSemaphore(int32_t semaphoreToUnlock);

    uint16_t FieldCount() const { return FHeader.FieldCount; }
    uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
    int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
    int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
    int32_t LocaleID() const { return FHeader.LocaleID; }
    uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
    uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
    uint8_t VersionNum() const { return FHeader.Common.VersionNum; }
    const std::string& Description() const { return FHeader.Description; }
    double LastUpdated() const { return FHeader.LastUpdated + kLastUpdatedBias; }
    bool Encrypted() const { return FHeader.Encrypted; }
    uint16_t RecordLength() const { return FHeader.RecordLength; }

    // A table that lives on a server: the header and definitions as the server's table information
    // carries them (512 header bytes, then FieldCount definitions of 768 bytes in the full form), and
    // the changing counters of a reply. Bytes that cannot hold what they announce raise 8961.
    void UnpackStaticTableInfo(const uint8_t* info, size_t size);
    void UnpackVariableTableInfo(int32_t slotsInUse, int32_t lastAutoIncID, double lastUpdated, int32_t recordCount);

    // The name of the backup that the last repair made before moving the record slots or the fields
    // inside them (record length or field offsets mended), or empty.
    const std::string& RepairBackupName() const { return FRepairBackupName; }

    // An open for verification or repair: the field count, record length, BLOB field count, BLOB
    // block size and index page size are those that the definitions and the files confirm
    // (header_repair.h), whatever one header field says; the values as stored are kept for the
    // header repair, which reports each one that differs and writes the confirmed one.
    void SetDeriveGeometry(bool v) { FDeriveGeometry = v; }
    bool DeriveGeometry() const { return FDeriveGeometry && !FHeader.Encrypted; }
    bool GeometryTaken() const { return FGeometryTaken; }
    struct TStoredGeometry {
        uint16_t FieldCount = 0, RecordLength = 0, BlobFieldCount = 0;
        int32_t BlobBlockSize = 0, IndexPageSize = 0;
    };
    const TStoredGeometry& StoredGeometry() const { return FStored; }
    // Set by the BLOB and index files' opens from what their files confirm (in memory only).
    void SetConfirmedBlobBlockSize(int32_t size);
    void SetConfirmedIndexPageSize(int32_t size);

private:
    void MarkDirty() { FHeader.IsDirty = true; }
    // The stored header's bytes through the file's shared mapping of its head; false when the
    // file has none or the bytes must be read through a commit's overlay.
    bool HeaderFromView(uint8_t* bytes);
    void BackupBeforeRepair();
    void TakeGeometryFromFile();
    void KeepConfirmedGeometry();

    TDataHeader FHeader;
    bool FFieldsAreDirty = false;
    std::vector<TFieldDefinition> FFieldDefinitions;
    TFieldDefinition FRecordIDField;
    TFieldDefinition FRecordHashField;
    std::string FRepairBackupName;
    bool FDeriveGeometry = false;
    TStoredGeometry FStored;
    TStoredGeometry FConfirmed;  // the units the open took, kept when the header is read again
    bool FGeometryTaken = false;
};

}  // namespace korvel
