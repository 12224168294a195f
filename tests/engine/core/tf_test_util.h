/*
 * Writes a sample customers table as three files in a temporary folder, so that a test can open
 * them through the engine classes or change their raw bytes. Create makes the data file first,
 * because the index and BLOB file objects are constructed with a pointer to it; all three share
 * one registry and one fake owner. The owner answers what the buffered files ask of their table.
 * ReadBytes and WriteBytes work on a path directly, past the engine classes.
 */
#pragma once
// A small table on disk for the table-file tests: INTEGER, VARCHAR(10) and MEMO fields, automatic
// primary index, 4096-byte index pages and 512-byte BLOB blocks.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/file_registry.h"
#include "engine/core/tf_blob_file.h"
#include "engine/core/tf_data_file.h"
#include "engine/core/tf_index_file.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::tftest {

// The flag is the only state: SetWrittenTo turns it on and nothing here turns it off, so a test
// that uses the owner again has to clear it.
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

// One byte stays free between neighbouring fields: ID fills 25 to 28 and Name starts at 30, Name
// fills 30 to 40 and Notes starts at 42. A changed size moves the offsets after it.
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

// A file that does not open gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation replaces the whole file, so shorter data leaves no old tail.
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

    void Create(std::vector<TFieldDefinition> fields = SampleFields()) {
        TDataFile df(&owner);
        df.SetRegistry(reg);
        df.SetFileName(Path(".dat"));
        df.CreateFile();
        df.SetFieldDefinitions(fields);
        df.UpdateHeader(0, 1, 2, false, TMD5Digest{}, "Customers", 4096, 512, 0);
        df.WriteHeader(true);
        df.WriteFieldDefinitions();

        TIndexFile ix(&owner, &df);
        ix.SetRegistry(reg);
        ix.SetFileName(Path(".idx"));
        ix.CreateFile();
        ix.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
        ix.SetIndexDefinition(kTextIndexSlot, TextIndexDefinition());
        ix.WriteHeader(true);
        ix.WriteIndexDefinitions(true);

        TBlobFile bf(&owner, &df);
        bf.SetRegistry(reg);
        bf.SetFileName(Path(".blb"));
        bf.CreateFile();
        bf.WriteHeader(true);
        // Closing runs backwards, so the data file is still open while the two objects that point
        // to it close.
        bf.CloseFile();
        ix.CloseFile();
        df.CloseFile();
    }
};

}  // namespace korvel::tftest
