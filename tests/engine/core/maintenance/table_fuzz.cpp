/*
 * Builds good sample tables once as byte vectors, then for each input damages a copy and runs the
 * engine's upgrade, verification and repair over it. MakeFuzzTables must run first, since its
 * result is the unchanged source of every later FuzzDamagedTable call. Both work on the same
 * in-memory files, fuzz.dat, fuzz.idx and fuzz.blb, and clear that database when they finish, so
 * runs do not see each other's files. Engine errors count as an invalid table and do not end a
 * run.
 */
#include "tests/engine/core/maintenance/table_fuzz.h"

#include <cstdlib>
#include <stdexcept>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/upgrade.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/maintenance/old_tables.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// The files live in the in-memory database: no disk syncs, so the fuzzer runs fast.
std::vector<uint8_t> ReadAll(const std::string& name) {
    TEngineFile f;
    f.SetFileName(name);
    f.SetInMemory(true);
    // A missing file and an empty one both give an empty vector, which WriteAll later turns into
    // no file at all.
    if (!f.Exists()) return {};
    f.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(f.GetSize()));
    f.Seek(0, 0);
    if (!bytes.empty()) f.Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    f.CloseFile();
    return bytes;
}

// Creates nothing for empty bytes, so a file cut to length zero is absent from the table. This
// relies on the earlier files having been deleted, or an old one would stand in for it.
void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    TEngineFile f;
    f.SetFileName(name);
    f.SetInMemory(true);
    f.CreateFile();
    f.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    f.CloseFile();
}

void DeleteAllMemoryFiles() {
    std::vector<std::string> names;
    // The names are collected before anything is deleted, so the list does not change during the
    // loop.
    GetFileRegistry().GetFileNames(true, "*.*", true, true, names);
    for (const std::string& name : names) GetFileRegistry().DeleteFile(name, true);
}

using testutil::Field;

bool AcceptLoss(void*, uint8_t, const std::string&, bool& doContinue, bool&) {
    doContinue = true;
    return true;
}

// Each pass opens its own exclusive cursor. An engine error leaves valid false, so the caller
// cannot tell it from a table found invalid.
bool RunOnce(TDataDirectory& db, bool verifyOnly) {
    auto* c = new TDataCursor(db);
    c->SetTableName("fuzz");
    c->SetExclusive(true);
    c->SetDataLostCallback(nullptr, AcceptLoss);
    TRepairOptions o;
    o.VerifyOnly = verifyOnly;
    bool valid = false;
    try {
        valid = RepairTable(*c, o);
    } catch (const EEngineError&) {
    }
    delete c;
    return valid;
}

}  // namespace

TFuzzTables MakeFuzzTables(TDataSession& session) {
    DeleteAllMemoryFiles();
    {
        TDataDirectory db(&session, "Memory", "", true);
        TIndexDefinitions defs;
        // Entry 0, the primary index, keeps its defaults; entries 1 and 2 are the two secondary
        // indexes counted in the CreateTable call.
        defs[1].IndexName = "ByCode";
        defs[1].KeyUnique = true;
        defs[1].KeyFields[0] = 2;
        defs[2].IndexName = "ByName";
        defs[2].KeyFields[0] = 3;
        std::vector<TFieldDefinition> fields = {Field(1, "ID", fldINTEGER), Field(2, "Code", fldSTRING, 12),
                                                Field(3, "Name", fldSTRING, 20), Field(4, "Memo", fldBLOB, 0, fldstMEMO),
                                                Field(5, "Seq", fldINTEGER, 0, fldstAUTOINC)};
        auto* c = new TDataCursor(db);
        c->SetTableName("fuzz");
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Fuzz", 1024, 128, 0, nullptr, {}, {}, false, fields, 2, defs, true);
        for (int32_t i = 1; i <= 40; ++i) {
            std::vector<uint8_t> r(c->RecordSize(), 0);
            c->InitRecord(r.data());
            // Codes run from C101 to C140, as the unique index needs. Names are scattered, N37,
            // N24, N11 and so on, so ByName gets its keys out of order.
            const std::string code = "C" + std::to_string(100 + i), name = "N" + std::to_string((i * 37) % 50);
            // Lengths cycle through 100, 200, 300 and 0: row 3 has 300 bytes, which need several
            // 128-byte blocks, and row 4 has no memo.
            std::string memo(static_cast<size_t>((i % 4) * 100), static_cast<char>('a' + i % 26));
            c->PutField(1, r.data(), &i);
            c->PutField(2, r.data(), code.c_str());
            c->PutField(3, r.data(), name.c_str());
            if (!memo.empty()) {
                int32_t size = 0;
                c->OpenBlob(4, r.data(), kBlobOpenWrite, false, false, size);
                c->PutBlob(4, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
            }
            c->AppendRecord(r.data());
            if (c->ValidBlobHandle(4, r.data())) c->FreeBlob(4, r.data());
        }
        c->CloseCursor();
        delete c;
    }
    TFuzzTables tables;
    // Read only after the cursor and directory above are gone, so the bytes are those of a closed
    // table.
    tables.Current = TFuzzTableFiles{ReadAll("fuzz.dat"), ReadAll("fuzz.idx"), ReadAll("fuzz.blb")};
    DeleteAllMemoryFiles();
    const std::vector<maintest::TOldRow> rows = {{1, "Ana", "", 11, 1050, "r1"},
                                                 {2, "Bruno", std::string(300, 'b'), 12, -725, "r2"},
                                                 {3, "Carla", std::string(40, 'c'), 13, 0, "r3", true},
                                                 {4, "Ana", std::string(120, 'd'), 14, 99, "r4"}};
    maintest::TOldTableWriter(2).Build(rows, tables.Version2.Data, tables.Version2.Index, tables.Version2.Blob);
    maintest::TOldTableWriter(5).Build(rows, tables.Version5.Data, tables.Version5.Index, tables.Version5.Blob);
    return tables;
}

bool FuzzDamagedTable(TDataSession& session, const TFuzzTables& tables, const uint8_t* data, size_t size) {
    // Empty input takes the current sample; a first byte of 7 gives 7 % 3 = 1, version 2.
    const uint8_t pick = size > 0 ? data[0] % 3 : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    // A copy, because the samples serve every later input.
    TFuzzTableFiles damaged = pick == 0 ? tables.Current : pick == 1 ? tables.Version2 : tables.Version5;
    std::vector<uint8_t>* targets[3] = {&damaged.Data, &damaged.Index, &damaged.Blob};
    // Each patch: a selector byte (file, and with bit 7 a cut instead of a byte), a 3-byte offset and
    // a value. Offsets fall on the first 1024 bytes of a file (headers, definitions) as often as on
    // the rest.
    for (size_t i = 0; i + 5 <= size && i < 5 * 32; i += 5) {
        // Bit 6 also counts towards the file: selector 0xC1 gives 0x41 = 65, and 65 % 3 = 2 is the
        // BLOB file, cut within its first 1024 bytes.
        std::vector<uint8_t>& f = *targets[(data[i] & 0x7F) % 3];
        // An earlier cut at 0 may have emptied the file, and the remainder below would then divide
        // by zero.
        if (f.empty()) continue;
        uint32_t at = data[i + 1] | (data[i + 2] << 8) | (static_cast<uint32_t>(data[i + 3]) << 16);
        // The offset is always below the file's size, so a byte patch stays in range and a cut
        // always shortens.
        at = (data[i] & 0x40) ? at % std::min<size_t>(f.size(), 1024) : at % f.size();
        if (data[i] & 0x80)
            f.resize(at);
        else
            f[at] = data[i + 4];
    }
    WriteAll("fuzz.dat", damaged.Data);
    WriteAll("fuzz.idx", damaged.Index);
    WriteAll("fuzz.blb", damaged.Blob);
    bool valid = false;
    {
        TDataDirectory db(&session, "Memory", "", true);
        if (pick != 0) {
            auto* c = new TDataCursor(db);
            c->SetTableName("fuzz");
            c->SetExclusive(true);
            // A failed upgrade does not end the run: verification then meets whatever it left.
            try {
                UpgradeTable(*c);
            } catch (const EEngineError&) {
            } catch (const platform::Exception&) {
            }
            delete c;
        }
        valid = RunOnce(db, true);
        // Repair runs only on a table not found valid, and the last verification only when the
        // repair pass answers false. Neither changes the answer returned.
        if (!valid && !RunOnce(db, false)) RunOnce(db, true);
    }
    DeleteAllMemoryFiles();
    return valid;
}

}  // namespace korvel

#ifdef VERMANA_LIBFUZZER
namespace {
// Members are destroyed in reverse order, so the session goes before the engine scope whose handle
// it was given.
struct TFuzzWorld {
    korvel::TEngineInstanceScope Scope;
    std::unique_ptr<korvel::TDataSession> Session;
    korvel::TFuzzTables Tables;
    TFuzzWorld() {
        Scope.Handle()->Initialize("korvel.lck");
        korvel::TDataTable::Install();
        Session = std::make_unique<korvel::TDataSession>(Scope.Handle());
        Tables = korvel::MakeFuzzTables(*Session);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the process, so the engine starts and the samples are
    // made once.
    static TFuzzWorld world;
    (void)korvel::FuzzDamagedTable(*world.Session, world.Tables, data, size);
    return 0;
}
#endif
