#pragma once
// A small table on disk for the table-file tests: INTEGER, VARCHAR(10) and MEMO fields, automatic
// primary index, 4096-byte index pages and 512-byte BLOB blocks.
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/files/file_registry.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::tftest {

struct TFakeTable : IBufferedFileOwner {
    bool writtenTo = false;
    bool InTransaction() const override { return false; }
    bool WrittenTo() const override { return writtenTo; }
    void SetWrittenTo() override { writtenTo = true; }
    bool StrictChangeDetection() const override { return true; }
    bool ForceBufferFlush() const override { return false; }
    bool LockBeforeMiss(TDataCursor*) override { return true; }
    std::string TableName() const override { return "customers"; }
    std::string DatabaseName() const override { return "shop"; }
};

inline TFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type, uint8_t subType, uint16_t length,
                              uint16_t dataSize, uint16_t offset) {
    TFieldDefinition f;
    f.FieldNum = num;
    f.FieldName = name;
    f.DataType = type;
    f.SubType = subType;
    f.Length = length;
    f.DataSize = dataSize;
    f.Offset = offset;
    return f;
}

inline std::vector<TFieldDefinition> SampleFields() {
    return {Field(1, "ID", 6, 0, 0, 4, 25), Field(2, "Name", 1, 0, 10, 11, 30), Field(3, "Notes", 3, 22, 0, 8, 42)};
}

inline TIndexDefinition TextIndexDefinition() {
    TIndexDefinition t;
    t.IndexName = kTextIndexName;
    t.KeySize = kTextIndexKeySize;
    t.KeyCompressionType = 3;
    t.NoKeyStatistics = true;
    return t;
}

// The code of the engine error that fn raised, 0 when it raised none.
template <class Fn>
uint16_t RaisedCode(Fn&& fn) {
    try {
        fn();
    } catch (const EEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Creates customers.dat/.idx/.blb in the folder.
struct TSampleTable {
    testutil::TempFolder folder;
    TFileRegistry reg;
    TFakeTable owner;
    std::string Path(const char* ext) const { return folder.path + "customers" + ext; }
    // Points a file object at the table's file with that extension, through another registry when
    // one is given (a second opener).
    void Attach(TTableFile& f, const char* ext, TFileRegistry* registry = nullptr) {
        f.SetRegistry(registry ? *registry : reg);
        f.SetFileName(Path(ext));
    }
    void Open(TTableFile& f, const char* ext, TFileRegistry* registry = nullptr) {
        Attach(f, ext, registry);
        f.OpenFile();
    }

    void Create(std::vector<TFieldDefinition> fields = SampleFields()) {
        TDataFile df(&owner);
        Attach(df, ".dat");
        df.CreateFile();
        df.SetFieldDefinitions(fields);
        df.UpdateHeader(0, 1, 2, false, TMD5Digest{}, "Customers", 4096, 512, 0);
        df.WriteHeader(true);
        df.WriteFieldDefinitions();

        TIndexFile ix(&owner, &df);
        Attach(ix, ".idx");
        ix.CreateFile();
        ix.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
        ix.SetIndexDefinition(kTextIndexSlot, TextIndexDefinition());
        ix.WriteHeader(true);
        ix.WriteIndexDefinitions(true);

        TBlobFile bf(&owner, &df);
        Attach(bf, ".blb");
        bf.CreateFile();
        bf.WriteHeader(true);
        bf.CloseFile();
        ix.CloseFile();
        df.CloseFile();
    }
};

// The three files of a sample table opened (data file first) through its registry or another one,
// each with the cipher when one is given.
struct TTableFiles {
    TDataFile df;
    TIndexFile ix;
    TBlobFile bf;
    explicit TTableFiles(TSampleTable& t, TFileRegistry* registry = nullptr, ITableCipher* cipher = nullptr)
        : df(&t.owner), ix(&t.owner, &df), bf(&t.owner, &df) {
        const char* exts[] = {".dat", ".idx", ".blb"};
        for (size_t i = 0; i < 3; ++i) {
            t.Attach(*All()[i], exts[i], registry);
            All()[i]->SetCipher(cipher);
        }
        df.OpenFile();
        ix.OpenFile();
        bf.OpenFile();
    }
    std::array<TTableFile*, 3> All() { return {&df, &ix, &bf}; }
    void CheckHeaders() {
        df.CheckHeader();
        ix.CheckHeader();
        bf.CheckHeader();
    }
};

}  // namespace korvel::tftest
