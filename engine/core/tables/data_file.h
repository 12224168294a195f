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
struct TCommonFileHeader {
    int32_t UpdateStamp = 0;
    uint32_t EmptySpace1 = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature{};
};
void PackCommonHeader(const TCommonFileHeader& h, uint8_t* out);
TCommonFileHeader UnpackCommonHeader(const uint8_t* in);

// ---- Data header --------------------------------------------------------------------------------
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
    explicit TTableFile(IBufferedFileOwner* owner) : TBufferedFile(owner) {}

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

    ITableCipher* FCipher = nullptr;
    TRepairLog FRepairLog;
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
    int32_t LastUpdateStamp() const override { return FHeader.Common.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 64; }
    // Asked of the cursor whose move missed: the records that follow in its order.
    int32_t GetCursorReadAhead(TDataCursor* dataCursor, uint8_t direction) override;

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
