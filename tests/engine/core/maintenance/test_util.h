#pragma once
// Tables for the maintenance tests: a sample table filled through the cursor's record operations
// (BLOB chains of several blocks, a unique and a non-unique index on a small index page, an
// auto-increment field), a byte patcher that damages its files in the ways repair must handle, and
// runs of verification and repair that collect their log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/table.h"
#include "engine/core/files/base_file.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/tables/index_page.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/cursor/test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::maintest {

using cursortest::F;
using cursortest::Index;

inline constexpr int16_t kID = 1, kCode = 2, kName = 3, kMemo = 4, kSeq = 5;
inline constexpr int32_t kBlockSize = 512;
inline constexpr int32_t kPageSize = 1024;

// A memo of blocks blocks (the data area of a block is kBlockSize - 18 bytes); 0 gives NULL.
inline std::string SampleMemo(int32_t i, int32_t blocks) {
    std::string s;
    const int32_t size = blocks == 0 ? 0 : (blocks - 1) * (kBlockSize - 18) + 10 + i % 50;
    for (int32_t k = 0; k < size; ++k) s += static_cast<char>('a' + (i + k) % 26);
    return s;
}
inline std::string SampleCode(int32_t i) { return "C" + std::to_string(1000 + i); }
inline std::string SampleName(int32_t i) { return "Name " + std::to_string((i * 7919) % 1000); }

// Reads and writes bytes of a closed table's files.
class TTablePatcher {
public:
    TTablePatcher(std::string folder, std::string table) : FBase(std::move(folder) + table) {}
    std::string Data() const { return FBase + ".dat"; }
    std::string Index() const { return FBase + ".idx"; }
    std::string Blob() const { return FBase + ".blb"; }

    static std::vector<uint8_t> Read(const std::string& file, int64_t at, size_t n) {
        std::vector<uint8_t> b(n, 0);
        std::ifstream in(file, std::ios::binary);
        in.seekg(at);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
        return b;
    }
    static void Write(const std::string& file, int64_t at, const std::vector<uint8_t>& b) {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(at);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    TDataHeader DataHeader() const { return UnpackDataHeader(Read(Data(), 0, kTableHeaderSize).data()); }
    void SetDataHeader(const TDataHeader& h) {
        std::vector<uint8_t> b(kTableHeaderSize, 0);
        PackDataHeader(h, b.data());
        Write(Data(), 0, b);
    }
    int64_t SlotAt(int32_t n) const {
        const TDataHeader h = DataHeader();
        return kTableHeaderSize + static_cast<int64_t>(kFieldDefinitionSize) * h.FieldCount +
               static_cast<int64_t>(n - 1) * h.RecordLength;
    }
    std::vector<uint8_t> Slot(int32_t n) const { return Read(Data(), SlotAt(n), DataHeader().RecordLength); }
    void SetSlot(int32_t n, const std::vector<uint8_t>& b) { Write(Data(), SlotAt(n), b); }
    template <class T>
    T SlotValue(int32_t n, int32_t offset) const {
        return ReadValue<T>(Slot(n).data() + offset);
    }
    template <class T>
    void SetSlotValue(int32_t n, int32_t offset, T v) {
        std::vector<uint8_t> b(sizeof(T));
        WriteValue(b.data(), v);
        Write(Data(), SlotAt(n) + offset, b);
    }

    static int64_t BlockAt(int32_t n) { return kTableHeaderSize + static_cast<int64_t>(n - 1) * kBlockSize; }
    TBlockHeader Block(int32_t n) const { return UnpackBlockHeader(Read(Blob(), BlockAt(n), kBlockHeaderSize).data()); }
    void SetBlock(int32_t n, const TBlockHeader& h) {
        std::vector<uint8_t> b(kBlockHeaderSize, 0);
        PackBlockHeader(h, b.data());
        Write(Blob(), BlockAt(n), b);
    }

    static int64_t PageAt(int32_t n) { return kIndexFileHeaderSize + static_cast<int64_t>(n - 1) * kPageSize; }
    TIndexHeader IndexHeader() const { return UnpackIndexHeader(Read(Index(), 0, kTableHeaderSize).data()); }
    TPageHeader Page(int32_t n) const { return UnpackPageHeader(Read(Index(), PageAt(n), kPageHeaderSize).data()); }

    void Truncate(const std::string& file, int64_t size) { std::filesystem::resize_file(file, size); }

private:
    std::string FBase;
};

// Fails the n-th physical file operation (counting from 1) while installed.
inline int gFailAt = 0, gSeen = 0;
inline bool FailNth(TFileOperation, const std::string&) { return ++gSeen == gFailAt; }

// Runs step with its k-th file operation failing, k = 1, 2, ..., until a run goes through or k
// reaches limit; checkFailed(k) looks at what each run that failed with an engine error left. The
// k of the run that went through, limit when none did.
template <class Step, class Check>
int FailEachFileOperation(int limit, Step step, Check checkFailed) {
    int k = 1;
    for (; k < limit; ++k) {
        gSeen = 0;
        gFailAt = k;
        SetFileFaultHook(FailNth);
        bool failed = false;
        try {
            step();
        } catch (const EEngineError&) {
            failed = true;
        }
        SetFileFaultHook(nullptr);
        if (!failed) break;
        checkFailed(k);
    }
    return k;
}

// Which fields of a slot torn by a power cut hold what was written to them. Bytes that are zeros on
// disk were never written (a field whose bytes run into them may hold only part of its value);
// enciphered, a cipher block with such bytes cannot be deciphered, and neither can the block after
// it (its chaining value is gone).
inline std::vector<bool> WrittenFields(const std::vector<uint8_t>& torn, const std::vector<TFieldDefinition>& fields,
                                bool encrypted) {
    const auto length = static_cast<int32_t>(torn.size());
    int32_t start = 0, end = length;
    while (start < length && torn[static_cast<size_t>(start)] == 0) ++start;
    while (end > 0 && torn[static_cast<size_t>(end - 1)] == 0) --end;
    std::vector<bool> written;
    for (const TFieldDefinition& f : fields) {
        const int32_t width = f.DataType == fldBLOB ? 8 : static_cast<int32_t>(f.DataSize);
        if (!encrypted) {
            written.push_back(f.Offset >= start && f.Offset + 1 + width <= end);
            continue;
        }
        auto lost = [&](int32_t b) { return b >= 0 && (8 * b < start || 8 * b + 8 > end); };
        bool readable = true;
        for (int32_t b = f.Offset / 8; b <= (f.Offset + width) / 8 && b < length / 8; ++b)
            readable = readable && !lost(b) && !lost(b - 1);
        written.push_back(readable);
    }
    return written;
}

// Whether none of a torn slot's fields holds what was written to it.
inline bool NoFieldWritten(const std::vector<uint8_t>& torn, const std::vector<TFieldDefinition>& fields, bool encrypted) {
    const std::vector<bool> written = WrittenFields(torn, fields, encrypted);
    return std::none_of(written.begin(), written.end(), [](bool w) { return w; });
}

// Whether a torn slot still holds the record's hashed bytes as they were written, so that its data
// bears out its hash: plain, the bytes from the hash on; enciphered, every cipher block (each is
// chained from the one before).
inline bool HashedBytesWhole(const std::vector<uint8_t>& torn, const std::vector<uint8_t>& slot, bool encrypted) {
    if (encrypted) return torn == slot;
    return std::equal(torn.begin() + kRecordHashOffset, torn.end(), slot.begin() + kRecordHashOffset);
}

class MaintenanceTest : public cursortest::CursorTest {
protected:
    // ID integer, Code varchar(12) (unique index ByCode), Name varchar(20) (index ByName), Memo
    // (uncompressed memo), Seq (auto-increment).
    static std::vector<TFieldDefinition> SampleFields() {
        return {F(kID, "ID", fldINTEGER), F(kCode, "Code", fldSTRING, 12), F(kName, "Name", fldSTRING, 20),
                F(kMemo, "Memo", fldBLOB, 0, fldstMEMO), F(kSeq, "Seq", fldINTEGER, 0, fldstAUTOINC)};
    }

    TDataCursor& CreateSample(const std::string& name, bool leaveOpen = true, uint8_t nameCompression = 0) {
        TIndexDefinitions defs;
        defs[1] = Index("ByCode", {kCode}, true);
        defs[2] = Index("ByName", {kName});
        defs[2].KeyCompressionType = nameCompression;
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Amostra", kPageSize, kBlockSize, 0, nullptr, {}, {}, false,
                       SampleFields(), 2, defs, leaveOpen);
        return *c;
    }

    // The stored fields of a closed table, as its data file holds them.
    std::vector<TFieldDefinition> FieldsOf(const std::string& table) {
        TDataCursor& c = Open(table);
        std::vector<TFieldDefinition> fields = c.DataTable()->DataFile().FieldDefinitions();
        c.CloseCursor();
        delete &c;
        return fields;
    }

    // Appends a row through AppendRecord with a memo of `blocks` blocks.
    static int32_t Put(TDataCursor& c, int32_t i, int32_t blocks) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        const std::string code = SampleCode(i), name = SampleName(i), memo = SampleMemo(i, blocks);
        c.PutField(kID, r.data(), &i);
        c.PutField(kCode, r.data(), code.c_str());
        c.PutField(kName, r.data(), name.c_str());
        if (!memo.empty()) {
            int32_t size = 0;
            c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
            c.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        }
        c.AppendRecord(r.data());
        if (c.ValidBlobHandle(kMemo, r.data())) c.FreeBlob(kMemo, r.data());
        return GetRecordNo(r.data());
    }

    // A closed sample table of `count` rows: memos of 0 to 3 blocks, and `deleted` rows deleted
    // (those with i % 7 == 3, up to that many).
    void MakeSample(const std::string& name, int32_t count, int32_t deleted = 0) {
        TDataCursor& c = CreateSample(name);
        for (int32_t i = 1; i <= count; ++i) Put(c, i, i % 4);
        c.SetIndexName("ByCode");
        int32_t gone = 0;
        for (int32_t i = 3; i <= count && gone < deleted; i += 7, ++gone) {
            std::vector<uint8_t> r(c.RecordSize(), 0);
            const std::string code = SampleCode(i);
            c.PutField(kCode, r.data(), code.c_str());
            ASSERT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr));
            ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
            c.DeleteRecord(r.data());
        }
        c.CloseCursor();
        delete &c;
    }

    struct TRun {
        bool Valid = false;
        std::vector<std::string> Log;  // the lines between the start and completion lines
        std::vector<std::string> All;
    };
    static bool Collect(void* data, const std::string& line) {
        static_cast<std::vector<std::string>*>(data)->push_back(line);
        return true;
    }
    TRun RunRepair(const std::string& name, TRepairOptions options) {
        TRun run;
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->SetLogCallback(&run.All, Collect);
        if (AllowDataLoss) c->SetDataLostCallback(nullptr, AcceptLoss);
        if (RefuseDataLoss) c->SetDataLostCallback(nullptr, RefuseLoss);
        try {
            run.Valid = RepairTable(*c, options);
        } catch (...) {
            delete c;
            throw;
        }
        delete c;
        for (size_t i = 1; i + 1 < run.All.size(); ++i) run.Log.push_back(run.All[i]);
        return run;
    }
    TRun Verify(const std::string& name) { return RunRepair(name, TRepairOptions{}); }
    TRun Repair(const std::string& name, bool forceIndexRebuild = false) {
        TRepairOptions o;
        o.VerifyOnly = false;
        o.ForceIndexRebuild = forceIndexRebuild;
        return RunRepair(name, o);
    }
    static bool AcceptLoss(void*, uint8_t, const std::string&, bool& doContinue, bool&) {
        doContinue = true;
        return true;
    }
    static bool RefuseLoss(void*, uint8_t, const std::string&, bool& doContinue, bool&) {
        doContinue = false;
        return true;
    }

    // The table's live rows as "ID/Code/Name/memo size", in physical order, and the check of the
    // consistency checker.
    std::map<int32_t, std::string> Rows(const std::string& name, TDataDirectory* database = nullptr) {
        TDataCursor& c = Open(name, database);
        std::map<int32_t, std::string> rows;
        c.SetIndexPos(kPhysicalIndexPos);
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            int32_t size = 0;
            bool blank = true;
            c.GetField(kMemo, r.data(), nullptr, blank);
            if (!blank) {
                PutRecordNo(r.data(), c.CurrentRecordNumber());
                c.OpenBlob(kMemo, r.data(), kBlobOpenRead, false, false, size);
                c.FreeBlob(kMemo, r.data());
            }
            int32_t seq = 0;
            c.GetField(kSeq, r.data(), &seq, blank);
            rows[c.CurrentRecordNumber()] = std::to_string(IdOf(c)) + "/" + NameOf(c, kCode) + "/" +
                                            NameOf(c, kName) + "/" + std::to_string(seq) + "/" + std::to_string(size);
        }
        CheckResult = testing::CheckTable(c);
        c.CloseCursor();
        delete &c;
        return rows;
    }

    bool AllowDataLoss = false;
    bool RefuseDataLoss = false;
    testing::TTableCheck CheckResult;
};

}  // namespace korvel::maintest
