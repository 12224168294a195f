// The time of a verification and of repairs of a table of 200,000 payables: sound, with 8 bytes
// of its last record damaged, and with 100 records each damaged by one flipped bit. Run it beside a
// build of another commit to compare (each figure is the best of three runs on the same files).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/session.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/support/types.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
// Builds one table through the engine, keeps its files in memory as the sound state, and from then
// on works on rewritten copies. The lambda run in main restores those files, lets a callback
// damage the data file's bytes, and times RepairTable, which reports through Collect into a shared
// list of lines. The damage is placed by slotAt, which works out a record's position from the
// table's own header. The table must be closed before its files are read, or the copies might lack
// data not yet written.
constexpr int32_t kRows = 200000;

TFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint16_t length = 0, uint8_t subType = 0) {
    TFieldDefinition f;
    f.FieldNum = num;
    f.FieldName = name;
    f.DataType = type;
    f.SubType = subType;
    f.Length = length;
    return f;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so nothing remains of a longer file that an earlier repair may have left.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The untyped pointer is the one handed to SetLogCallback, and must be a vector of strings.
bool Collect(void* data, const std::string& line) {
    static_cast<std::vector<std::string>*>(data)->push_back(line);
    return true;
}

}  // namespace

int main() {
    const std::string folder = (std::filesystem::temp_directory_path() / "vermana_bench_repair").string();
    // The folder's name is the same in every run, so leftovers of an interrupted one are cleared
    // first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TEngineInstanceScope scope;
    TDataEngine* engine = scope.Handle();
    engine->SetLargeFileSupport(true);
    engine->Initialize("korvel.lck");
    TDataTable::Install();
    TDataSession session(engine);
    TDataDirectory db(&session, "bench", folder, false);

    const std::vector<TFieldDefinition> fields = {
        Field(1, "Numero", fldINTEGER),          Field(2, "Fornecedor", fldINTEGER), Field(3, "Vencimento", fldDATE),
        Field(4, "Valor", fldFLOAT, 0, fldstMONEY), Field(5, "Pagamento", fldDATE),
        Field(6, "ValorPago", fldFLOAT, 0, fldstMONEY), Field(7, "Operacao", fldSTRING, 3),
        Field(8, "Historico", fldSTRING, 40)};
    TIndexDefinitions defs;
    // The first index, on Numero, is unique and has no name; the second, on Fornecedor, holds
    // about 2,060 records for each of 97 suppliers.
    defs[0].KeyFields[0] = 1;
    defs[0].KeyUnique = true;
    defs[1].IndexName = "ByFornecedor";
    defs[1].KeyFields[0] = 2;
    auto* c = new TDataCursor(db);
    c->SetTableName("pagar");
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 1, defs, true);
    std::vector<uint8_t> r(c->RecordSize(), 0);
    for (int32_t i = 1; i <= kRows; ++i) {
        c->InitRecord(r.data());
        const int32_t supplier = i % 97, due = 739000 + i % 400, paid = due + 3;
        const double amount = 10.5 * (i % 1000);
        const std::string text = "nota fiscal " + std::to_string(i);
        c->PutField(1, r.data(), &i);
        c->PutField(2, r.data(), &supplier);
        c->PutField(3, r.data(), &due);
        c->PutField(4, r.data(), &amount);
        // Every third payable stays unpaid: fields 5 to 7 keep what InitRecord put there.
        if (i % 3 != 0) {
            c->PutField(5, r.data(), &paid);
            c->PutField(6, r.data(), &amount);
            c->PutField(7, r.data(), "PAG");
        }
        c->PutField(8, r.data(), text.c_str());
        c->AppendRecord(r.data(), false);
    }
    c->CloseCursor();
    delete c;

    std::map<std::string, std::vector<uint8_t>> sound;
    // A table is several files with the same stem, and all of them are kept, because a repair may
    // rewrite any of them.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().stem() == "pagar") sound[e.path().string()] = ReadFile(e.path().string());
    std::string dataName;
    for (const auto& [name, bytes] : sound)
        if (dataName.empty() || bytes.size() > sound[dataName].size()) dataName = name;  // the data file is the largest
    const TDataHeader header = UnpackDataHeader(sound[dataName].data());
    const int64_t headerSize = kTableHeaderSize + int64_t{kFieldDefinitionSize} * header.FieldCount;
    // Records are numbered from 1 and lie end to end after the header and the field definitions,
    // so record 1 starts at headerSize and record 3 two record lengths further on. The sum is done
    // in 64 bits.
    auto slotAt = [&](int32_t n) { return static_cast<size_t>(headerSize + int64_t{n - 1} * header.RecordLength); };

    std::vector<std::string> lines;  // the last run's log
    auto run = [&](const char* what, bool verifyOnly, const std::function<void(std::vector<uint8_t>&)>& damage) {
        double best = 1e9;
        for (int k = 0; k < 3; ++k) {
            // Every one of the three runs starts from the sound files, as the run before may have
            // repaired them. Damage is done to the copy b, so the bytes in sound never change.
            for (const auto& [name, bytes] : sound) {
                std::vector<uint8_t> b = bytes;
                if (name == dataName) damage(b);
                WriteFile(name, b);
            }
            auto* t = new TDataCursor(db);
            t->SetTableName("pagar");
            t->SetExclusive(true);
            TRepairOptions o;
            o.VerifyOnly = verifyOnly;
            lines.clear();
            t->SetLogCallback(&lines, Collect);
            // Only RepairTable is timed; rewriting the files and setting up the cursor are left
            // out.
            const auto start = Clock::now();
            RepairTable(*t, o);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
            delete t;
        }
        // Two lines of the log are not counted as findings. The count comes from the last of the
        // three runs, the time from the fastest.
        std::printf("%-44s %8.3f s  (%zu findings)\n", what, best, lines.size() - 2);
    };
    run("verification, sound table", true, [](std::vector<uint8_t>&) {});
    run("repair, sound table", false, [](std::vector<uint8_t>&) {});
    run("repair, 8 bytes of the last record damaged", false, [&](std::vector<uint8_t>& b) {
        // Overwrites bytes 40 to 47 of the last record's slot and leaves the rest of the file
        // sound.
        std::memset(b.data() + slotAt(kRows) + 40, 0x5A, 8);
    });
    run("repair, 100 records with a flipped bit", false, [&](std::vector<uint8_t>& b) {
        // Hits every 2,000th record, each at another byte and bit in turn: k = 1 flips bit 1 of
        // byte 31 in record 2,000, and k = 100 flips bit 4 of byte 70 in record 200,000. Nothing
        // is random, so each run meets the same damage.
        for (int32_t k = 1; k <= 100; ++k) b[slotAt(k * (kRows / 100)) + 30 + k % 60] ^= static_cast<uint8_t>(1u << (k % 8));
    });
    std::filesystem::remove_all(folder);
    return 0;
}
