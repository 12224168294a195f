// A repair over the table shapes of the program cuts a slot only when the table's own files prove
// it never held a committed record: zeros only, a record ID of zeros, or an append the data header
// does not count. Every other record stays: torn updates and appends the header counts are named,
// flipped bits are put back, a damaged status keeps a live row live, and values the engine cannot
// read back become NULL. Each state has one right outcome, stated here.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/core/maintenance/optimize.h"
#include "engine/lib/support/convert.h"
#include "tests/engine/core/maintenance/test_util.h"

// The shapes and helpers live in a namespace of their own: test files are compiled in batches.
namespace korvel::maintest::torn_records {
namespace {

constexpr int32_t kDay = 739000;  // a day of 2024

// A table shape: its fields and indexes, whether it is enciphered, its rows and an update of its
// last row.
struct TShape {
    std::string Name;
    std::vector<TFieldDefinition> Fields;
    std::vector<TIndexDefinition> Indexes;  // the primary first
    bool Encrypted = false;
    int32_t Rows = 0;
    std::function<void(TDataCursor&, uint8_t*, int32_t)> Fill;  // row i, from 1
    std::function<void(TDataCursor&, uint8_t*)> Update;
    int32_t Stride = 1;  // the offsets a sweep tries (with every sector edge): 1 for every one
};

void PutDouble(TDataCursor& c, int16_t f, uint8_t* r, double v) { c.PutField(f, r, &v); }
void PutInt(TDataCursor& c, int16_t f, uint8_t* r, int32_t v) { c.PutField(f, r, &v); }
void PutText(TDataCursor& c, int16_t f, uint8_t* r, const std::string& v) { c.PutField(f, r, v.c_str()); }

TFieldDefinition Required(TFieldDefinition f) {
    f.Required = true;
    return f;
}

// Payables: eleven settled ones (operation 'PAG', paid on a date and amount) and an ordinary twelfth
// left NULL in those fields; the update settles the last one.
TShape Payables(const std::string& name, int32_t rows = 12, bool encrypted = false, bool lastAllNull = false) {
    TShape s;
    s.Name = name;
    s.Fields = {F(1, "Numero", fldINTEGER),           F(2, "Fornecedor", fldINTEGER),
                F(3, "Vencimento", fldDATE),          F(4, "Valor", fldFLOAT, 0, fldstMONEY),
                F(5, "Pagamento", fldDATE),           F(6, "ValorPago", fldFLOAT, 0, fldstMONEY),
                F(7, "Operacao", fldSTRING, 3),       F(8, "Historico", fldSTRING, 40)};
    s.Indexes = {Index("ByNumero", {1}, true), Index("ByFornecedor", {2})};
    s.Encrypted = encrypted;
    s.Rows = rows;
    s.Fill = [rows, lastAllNull](TDataCursor& c, uint8_t* r, int32_t i) {
        if (lastAllNull && i == rows) return;
        PutInt(c, 1, r, i);
        PutInt(c, 2, r, 3 + i % 4);
        PutInt(c, 3, r, kDay + i);
        PutDouble(c, 4, r, 100.25 * i);
        PutText(c, 8, r, "nota fiscal " + std::to_string(1000 + i));
        if (i < rows) {
            PutInt(c, 5, r, kDay + i + 2);
            PutDouble(c, 6, r, 100.25 * i);
            PutText(c, 7, r, "PAG");
        }
    };
    s.Update = [](TDataCursor& c, uint8_t* r) {
        PutInt(c, 5, r, kDay + 40);
        PutDouble(c, 6, r, 1234.5);
        PutDouble(c, 4, r, 1234.5);
    };
    return s;
}

// Receivables: a timestamp, a time, a flag and an amount; the update receives the last one.
TShape Receivables() {
    TShape s;
    s.Name = "receber";
    s.Fields = {F(1, "Numero", fldINTEGER), F(2, "Cliente", fldSTRING, 30),  F(3, "Emissao", fldTIMESTAMP),
                F(4, "Hora", fldTIME),      F(5, "Recebido", fldBOOLEAN), F(6, "Valor", fldFLOAT, 0, fldstMONEY),
                F(7, "Vencimento", fldDATE)};
    s.Indexes = {Index("ByNumero", {1}, true), Index("ByCliente", {2})};
    s.Rows = 6;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutText(c, 2, r, "cliente " + std::to_string(i));
        PutDouble(c, 3, r, (kDay + i) * 86400000.0 + 3600000.0 * i);
        PutInt(c, 4, r, 60000 * (i + 7));
        const uint16_t no = 0;
        c.PutField(5, r, &no);
        PutDouble(c, 6, r, 55.5 * i);
        PutInt(c, 7, r, kDay + 30 + i);
    };
    s.Update = [](TDataCursor& c, uint8_t* r) {
        const uint16_t yes = 1;
        c.PutField(5, r, &yes);
        PutInt(c, 4, r, 60000 * 100);
        PutDouble(c, 6, r, 999.75);
    };
    return s;
}

// An auto-increment key and required fields; the last row leaves its note NULL.
TShape AutoIncRequired() {
    TShape s;
    s.Name = "contas";
    s.Fields = {F(1, "Id", fldINTEGER, 0, fldstAUTOINC), Required(F(2, "Nome", fldSTRING, 30)),
                Required(F(3, "Abertura", fldDATE)), F(4, "Obs", fldSTRING, 20)};
    s.Indexes = {Index("ById", {1}, true), Index("ByNome", {2})};
    s.Rows = 5;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutText(c, 2, r, "conta " + std::to_string(i));
        PutInt(c, 3, r, kDay - i);
        if (i < 5) PutText(c, 4, r, "obs");
    };
    s.Update = [](TDataCursor& c, uint8_t* r) {
        PutText(c, 2, r, "conta renomeada");
        PutInt(c, 3, r, kDay + 9);
    };
    return s;
}

// A memo beside a name and an amount.
TShape Memos() {
    TShape s;
    s.Name = "memos";
    s.Fields = {F(1, "Id", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Texto", fldBLOB, 0, fldstMEMO),
                F(4, "Valor", fldFLOAT)};
    s.Indexes = {Index("ById", {1}, true)};
    s.Rows = 4;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutText(c, 2, r, "memo " + std::to_string(i));
        PutDouble(c, 4, r, 1.5 * i);
        const std::string text(static_cast<size_t>(30 * i), static_cast<char>('a' + i));
        int32_t size = 0;
        c.OpenBlob(3, r, kBlobOpenWrite, false, false, size);
        c.PutBlob(3, r, 0, text.data(), static_cast<int32_t>(text.size()));
    };
    s.Update = [](TDataCursor& c, uint8_t* r) {
        PutText(c, 2, r, "memo alterado");
        PutDouble(c, 4, r, 77.0);
    };
    return s;
}

// Records of 4,608 bytes: nine long texts.
TShape Wide() {
    TShape s;
    s.Name = "largo";
    s.Fields = {F(1, "Id", fldINTEGER), F(2, "Valor", fldINTEGER)};
    for (uint16_t k = 0; k < 9; ++k) s.Fields.push_back(F(static_cast<uint16_t>(3 + k), "Texto" + std::to_string(k), fldSTRING, 506));
    s.Indexes = {Index("ById", {1}, true)};
    s.Rows = 3;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutInt(c, 2, r, 10 * i);
        for (int16_t k = 0; k < 9; ++k) PutText(c, static_cast<int16_t>(3 + k), r, "texto " + std::to_string(i * 10 + k));
    };
    s.Update = [](TDataCursor& c, uint8_t* r) {
        PutInt(c, 2, r, 31);
        PutText(c, 3, r, "texto alterado");
    };
    s.Stride = 61;
    return s;
}

// No key of its own: the primary index holds the record IDs; a name and an amount beside them.
TShape Keyless(const std::string& name, int32_t rows) {
    TShape s;
    s.Name = name;
    s.Fields = {F(1, "Nome", fldSTRING, 20), F(2, "Valor", fldFLOAT, 0, fldstMONEY), F(3, "Data", fldDATE)};
    s.Indexes = {TIndexDefinition{}, Index("ByNome", {1})};
    s.Rows = rows;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutText(c, 1, r, "lancamento " + std::to_string(i));
        PutDouble(c, 2, r, 12.5 * i);
        PutInt(c, 3, r, kDay + 3 * i);
    };
    s.Update = [](TDataCursor& c, uint8_t* r) { PutDouble(c, 2, r, 1.0); };
    return s;
}

// An auto-increment key and required fields, of any number of rows.
TShape AutoIncRows(const std::string& name, int32_t rows) {
    TShape s = AutoIncRequired();
    s.Name = name;
    s.Rows = rows;
    return s;
}

// Records that end in zeros of their own, each with its last field: a FALSE flag, a small number
// (its high bytes), a required quantity of 0 beside an auto-increment key, and a date after nine
// long texts (4,608 bytes, its padding), plain or enciphered.
// Payables whose last row ends in a text that fills its field (Operacao 'PAG', Historico NULL).
TShape EndsFilledText() {
    TShape s = Payables("quitados");
    const int32_t rows = s.Rows;
    s.Fill = [rows](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutInt(c, 2, r, 3 + i % 4);
        PutInt(c, 3, r, kDay + i);
        PutDouble(c, 4, r, 100.25 * i);
        PutInt(c, 5, r, kDay + i + 2);
        PutDouble(c, 6, r, 100.25 * i);
        PutText(c, 7, r, "PAG");
        if (i < rows) PutText(c, 8, r, "nota fiscal " + std::to_string(1000 + i));
    };
    return s;
}

TShape EndsFalse() {
    TShape s;
    s.Name = "clientes";
    s.Fields = {F(1, "Codigo", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Limite", fldFLOAT, 0, fldstMONEY),
                F(4, "Desativado", fldBOOLEAN)};
    s.Indexes = {Index("ByCodigo", {1}, true)};
    s.Rows = 6;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutText(c, 2, r, "cliente " + std::to_string(i));
        PutDouble(c, 3, r, 250.5 * i);
        const uint16_t no = 0;
        c.PutField(4, r, &no);
    };
    return s;
}

TShape EndsSmallNumber() {
    TShape s;
    s.Name = "numeros";
    s.Fields = {F(1, "Id", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "N", fldINTEGER)};
    s.Indexes = {Index("ById", {1}, true)};
    s.Rows = 6;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, 100 + i);
        PutText(c, 2, r, "nome " + std::to_string(i));
        PutInt(c, 3, r, 3 * i);
    };
    return s;
}

TShape EndsRequiredZero() {
    TShape s;
    s.Name = "estoque";
    s.Fields = {F(1, "Id", fldINTEGER, 0, fldstAUTOINC), Required(F(2, "Produto", fldSTRING, 20)),
                Required(F(3, "Qtd", fldINTEGER))};
    s.Indexes = {Index("ById", {1}, true), Index("ByProduto", {2})};
    s.Rows = 6;
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutText(c, 2, r, "produto " + std::to_string(i));
        PutInt(c, 3, r, 0);
    };
    return s;
}

TShape WideDated(const std::string& name, bool encrypted) {
    TShape s = Wide();
    s.Name = name;
    s.Encrypted = encrypted;
    for (uint16_t k = 0; k < 9; ++k) s.Fields[2 + k] = F(static_cast<uint16_t>(3 + k), "Texto" + std::to_string(k), fldSTRING, 505);
    s.Fields.push_back(F(12, "Data", fldDATE));
    s.Fill = [](TDataCursor& c, uint8_t* r, int32_t i) {
        PutInt(c, 1, r, i);
        PutInt(c, 2, r, 10 * i);
        for (int16_t k = 0; k < 9; ++k) PutText(c, static_cast<int16_t>(3 + k), r, "texto " + std::to_string(i * 10 + k));
        PutInt(c, 12, r, kDay + i);
    };
    return s;
}

// A row's values as Values gives them, one per field.
std::vector<std::string> SplitRow(const std::string& row) {
    std::vector<std::string> values;
    for (size_t from = 0, to; (to = row.find('|', from)) != std::string::npos; from = to + 1)
        values.push_back(row.substr(from, to - from));
    return values;
}

// The four shapes whose last record IDs the free-chain, ID and counter cases take: payables, an
// auto-increment key with required fields, no key, and enciphered payables.
std::vector<TShape> CounterShapes(int32_t rows) {
    const std::string n = std::to_string(rows);
    return {Payables("pagar" + n, rows), AutoIncRows("contas" + n, rows), Keyless("livre" + n, rows),
            Payables("cifrado" + n, rows, true)};
}

// Wrong outcomes per shape and family, printed at the end of a test (the counts a change is
// measured by: run against the engine before it, they give the wrong states it mends).
class TTally {
public:
    explicit TTally(std::string family) : FFamily(std::move(family)) {}
    ~TTally() {
        for (const auto& [shape, c] : FCounts)
            std::printf("counts %s / %s: %d wrong of %d\n", FFamily.c_str(), shape.c_str(), c.first, c.second);
    }
    // Counts one state; answers `right`.
    bool Add(const std::string& shape, bool right) {
        auto& c = FCounts[shape];
        c.first += right ? 0 : 1;
        ++c.second;
        return right;
    }

private:
    std::string FFamily;
    std::map<std::string, std::pair<int, int>> FCounts;
};

class TornRecordTest : public MaintenanceTest {
public:
    void Make(const TShape& s, int32_t rows) {
        TIndexDefinitions defs;
        for (size_t i = 0; i < s.Indexes.size(); ++i) defs[i] = s.Indexes[i];
        const auto secondary = static_cast<uint8_t>(s.Indexes.size() - 1);
        const std::string password = s.Encrypted ? "segredo" : "";
        if (s.Encrypted) session.AddPassword(password);
        std::vector<TFieldDefinition> fields = s.Fields;
        std::unique_ptr<TDataCursor> checker(&Closed(s.Name));
        checker->ValidateTableDefinition(0, s.Encrypted, false, defs, secondary, fields, 512, 4096, password);
        ISharedTable* t = Db().CreateDataTable(s.Name, false, [&](ISharedTable& sh) {
            static_cast<TDataTable&>(sh).CreateTable(0, 1, 0, s.Encrypted, password, "T", 4096, 512, 0, fields,
                                                     secondary, defs, false, false);
        });
        Db().CloseDataTable(t, false, false, false, false);
        for (int32_t i = 1; i <= rows; ++i) AddRow(s, i);
    }
    void AddRow(const TShape& s, int32_t i) {
        TDataCursor& c = Open(s.Name);
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        s.Fill(c, r.data(), i);
        c.AppendRecord(r.data());
        if (c.DataTable()->HasBlobs())
            for (const TFieldDefinition& f : s.Fields)
                if (f.DataType == fldBLOB && c.ValidBlobHandle(f.FieldNum, r.data())) c.FreeBlob(f.FieldNum, r.data());
        c.CloseCursor();
        delete &c;
    }
    // Deletes the record in physical slot n.
    void DeleteSlot(const TShape& s, int32_t n) {
        TDataCursor& c = Closed(s.Name);
        c.OpenCursor();
        c.SetIndexPos(kPhysicalIndexPos);
        bool ok = c.GoFirstRecord();
        while (ok && c.CurrentRecordNumber() != n) ok = c.NextRecord();
        ASSERT_TRUE(ok) << "slot " << n;
        std::vector<uint8_t> r(c.RecordSize(), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        c.DeleteRecord(r.data());
        c.CloseCursor();
        delete &c;
    }
    // Updates the row in the last slot.
    void UpdateLast(const TShape& s) {
        TDataCursor& c = Open(s.Name);
        c.SetIndexPos(kPhysicalIndexPos);
        ASSERT_TRUE(c.GoLastRecord());
        std::vector<uint8_t> r(c.RecordSize(), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        s.Update(c, r.data());
        c.ModifyRecord(r.data());
        c.CloseCursor();
        delete &c;
    }
    // Each row in physical order as its values ("-" for NULL, "?" for a value the engine cannot
    // read back, a memo by its length), and whether every value read back.
    std::vector<std::string> Values(const std::string& table, bool* readable = nullptr) {
        TDataCursor& c = Open(table);
        std::vector<std::string> rows;
        if (readable) *readable = true;
        c.SetIndexPos(kPhysicalIndexPos);
        std::vector<uint8_t> value(1024);
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            std::string row;
            for (const TFieldDefinition& f : c.DataTable()->DataFile().FieldDefinitions()) {
                bool blank = true;
                std::fill(value.begin(), value.end(), 0);
                c.GetField(static_cast<int16_t>(f.FieldNum), c.CurrentRecordBuffer(), value.data(), blank);
                std::string text = "-";
                if (!blank && f.DataType == fldBLOB) {
                    text = "blob";
                } else if (!blank && f.DataType == fldSTRING) {
                    text = reinterpret_cast<const char*>(value.data());
                } else if (!blank) {
                    if (ConvertFieldValue(f.DataType, static_cast<uint16_t>(f.DataSize), 0, fldSTRING, 600, 0, value.data()))
                        text = reinterpret_cast<const char*>(value.data());
                    else
                        text = "?";
                    if (text == "?" && readable) *readable = false;
                }
                row += text + "|";
            }
            rows.push_back(row);
        }
        CheckResult = testing::CheckTable(c);
        c.CloseCursor();
        delete &c;
        return rows;
    }
    std::map<std::string, std::vector<uint8_t>> Files(const std::string& table) {
        TTablePatcher p(dir.path, table);
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : {p.Data(), p.Index(), p.Blob()})
            if (std::filesystem::exists(name)) files[name] = TTablePatcher::Read(name, 0, std::filesystem::file_size(name));
        return files;
    }
    static void PutBack(const std::map<std::string, std::vector<uint8_t>>& files) {
        for (const auto& [name, bytes] : files) {
            std::filesystem::resize_file(name, 0);
            TTablePatcher::Write(name, 0, bytes);
        }
    }
    // Repairs the table and answers its rows; the repair leaves a table that verifies clean, holds
    // what its files should, and every value reads back.
    std::vector<std::string> Repaired(const std::string& table, std::vector<std::string>* log = nullptr) {
        TRun r = Repair(table);
        if (log) *log = r.Log;
        bool readable = false;
        std::vector<std::string> rows = Values(table, &readable);
        EXPECT_TRUE(readable) << ::testing::PrintToString(rows);
        for (const std::string& problem : CheckResult.Problems)  // memos of cut appends stay behind
            EXPECT_NE(problem.find("BLOB blocks neither in a chain nor free"), std::string::npos) << problem;
        TRun again = Verify(table);
        EXPECT_TRUE(again.Valid) << (again.Log.empty() ? std::string() : again.Log.front());
        return rows;
    }
    // Whether the repair deleted record n for a key another record holds in a unique index (the one
    // loss a repair makes, and names).
    static bool KeyClash(const std::vector<std::string>& log, int32_t n) {
        const std::string line = "Error rebuilding index keys for physical record # " + std::to_string(n) + " ";
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    }
    static bool Names(const std::vector<std::string>& log, int32_t n) {
        const std::string tag = "physical record # " + std::to_string(n) + " ";
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(tag) != std::string::npos; });
    }
    // The offsets a sweep over a slot of `length` bytes tries.
    static std::vector<int64_t> Offsets(const TShape& s, int64_t length, int64_t slotAt) {
        std::set<int64_t> at;
        for (int64_t k = 0; k <= length; k += s.Stride) at.insert(k);
        for (int64_t sector = (slotAt / 512 + 1) * 512; sector < slotAt + length; sector += 512)
            for (int64_t d : {-1, 0, 1}) at.insert(sector - slotAt + d);
        for (int64_t k : {0, 1, 4, 5, 6, 8, 9, 10, 24, 25, 26}) at.insert(k);
        at.insert(length);
        return {at.begin(), at.end()};
    }
};

std::vector<TShape> UpdateShapes() {
    return {Payables("pagar"), Receivables(), AutoIncRequired(), Memos(), Wide(), Payables("cifrado", 6, true),
            Payables("nulos", 3, false, true)};
}

// An update of the last record that a power cut stopped part-way leaves its new bytes up to a
// point and its old ones after it, or the other way round: the row stays (old, new or torn, named
// when torn), every other row stays as it was.
TEST_F(TornRecordTest, ATornUpdateOfTheLastRecordKeepsItsRow) {
    for (const TShape& s : UpdateShapes()) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const int32_t n = p.DataHeader().NextEndingRecord - 1;
        ASSERT_EQ(n, s.Rows);
        const std::vector<std::string> oldRows = Values(s.Name);
        const std::vector<uint8_t> before = p.Slot(n);
        UpdateLast(s);
        const auto files = Files(s.Name);
        const std::vector<std::string> newRows = Values(s.Name);
        const std::vector<uint8_t> after = p.Slot(n);
        const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
        ASSERT_NE(before, after);
        ASSERT_NE(oldRows, newRows);
        std::set<std::vector<uint8_t>> tried;
        for (int64_t k : Offsets(s, static_cast<int64_t>(after.size()), p.SlotAt(n)))
            for (bool newFirst : {true, false}) {
                std::vector<uint8_t> torn = newFirst ? after : before;
                const std::vector<uint8_t>& rest = newFirst ? before : after;
                if (k >= static_cast<int64_t>(torn.size())) continue;
                std::copy(rest.begin() + k, rest.end(), torn.begin() + k);
                if (torn == before || torn == after || !tried.insert(torn).second) continue;
                SCOPED_TRACE("torn at " + std::to_string(k) + (newFirst ? ", new bytes first" : ", old bytes first"));
                PutBack(files);
                p.SetSlot(n, torn);
                std::vector<std::string> log;
                const std::vector<std::string> rows = Repaired(s.Name, &log);
                // A slot holding no value but a hash that is none of its data's (the row had no
                // values and only the new record's prefix reached the disk) cannot be told from
                // an append whose values never reached it: it is cut, named.
                if (NoFieldWritten(torn, fields, s.Encrypted) && torn[kRecordHashOffset + 15] != before[kRecordHashOffset + 15]) {
                    EXPECT_EQ(rows, std::vector<std::string>(newRows.begin(), newRows.end() - 1));
                    continue;
                }
                ASSERT_EQ(rows.size(), newRows.size());
                EXPECT_TRUE(std::equal(newRows.begin(), newRows.end() - 1, rows.begin()));
                if (rows.back() != oldRows.back() && rows.back() != newRows.back())
                    EXPECT_TRUE(Names(log, n)) << ::testing::PrintToString(log);
            }
        EXPECT_GT(tried.size(), 3u);
    }
}

// Bits flipped by a damaged disk. One flipped bit of any record, of any size, plain or enciphered,
// is put back byte for byte; two flipped bits of the last record
// keep its row, unless they make its unique key another row's: the repair then deletes it, named.
TEST_F(TornRecordTest, FlippedBitsKeepTheRowAndOneIsPutBack) {
    TTally tally("one flipped bit put back");
    for (const TShape& s : UpdateShapes()) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        TDataCursor& c = Open(s.Name);
        std::vector<std::pair<int32_t, int32_t>> covered;  // the value bytes of the fields the hash covers
        for (const TFieldDefinition& f : c.DataTable()->DataFile().FieldDefinitions())
            if (f.DataType != fldBLOB) covered.emplace_back(f.Offset, f.Offset + 1 + static_cast<int32_t>(f.DataSize));
        c.CloseCursor();
        delete &c;
        std::mt19937 random(7);
        auto coveredByte = [&] {
            const auto& [from, to] = covered[random() % covered.size()];
            return from + static_cast<int32_t>(random() % static_cast<uint32_t>(to - from));
        };
        const int flips = s.Stride > 1 ? 2 : 12;  // a search over a long record takes a while
        for (int32_t n : {std::max(1, s.Rows / 2), s.Rows}) {
            const std::vector<uint8_t> slot = p.Slot(n);
            for (int i = 0; i < flips; ++i) {
                const int32_t b = s.Encrypted ? kRecordPrefixSize + static_cast<int32_t>(random() % (slot.size() - kRecordPrefixSize)) : coveredByte();
                const int bit = static_cast<int>(random() % 8);
                SCOPED_TRACE("record " + std::to_string(n) + " byte " + std::to_string(b) + " bit " + std::to_string(bit));
                PutBack(files);
                std::vector<uint8_t> damaged = slot;
                damaged[static_cast<size_t>(b)] ^= static_cast<uint8_t>(1u << bit);
                p.SetSlot(n, damaged);
                std::vector<std::string> log;
                const std::vector<std::string> rows = Repaired(s.Name, &log);
                EXPECT_TRUE(tally.Add(s.Name, Names(log, n) && rows == original && p.Slot(n) == slot))
                    << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
            }
        }
        const std::vector<uint8_t> last = p.Slot(s.Rows);
        for (int i = 0; i < flips; ++i) {
            std::vector<uint8_t> damaged = last;
            const int32_t a = coveredByte(), b = kRecordHashOffset + static_cast<int32_t>(random() % (last.size() - kRecordHashOffset));
            damaged[static_cast<size_t>(a)] ^= static_cast<uint8_t>(1u << (random() % 8));
            damaged[static_cast<size_t>(b)] ^= static_cast<uint8_t>(1u << (random() % 8));
            if (damaged == last) continue;
            SCOPED_TRACE("two bits at " + std::to_string(a) + " and " + std::to_string(b));
            PutBack(files);
            p.SetSlot(s.Rows, damaged);
            std::vector<std::string> log;
            const std::vector<std::string> rows = Repaired(s.Name, &log);
            if (KeyClash(log, s.Rows)) {  // a flipped key that another row holds
                EXPECT_EQ(rows, std::vector<std::string>(original.begin(), original.end() - 1));
                continue;
            }
            ASSERT_EQ(rows.size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end() - 1, rows.begin()));
        }
    }
}

// A status byte is 0 for a live record and 1 for a deleted one: any other value is damage, not a
// deletion, read by its low bit. A live row stays live, a deleted one deleted, and the record is
// named. In an enciphered table any bit of the first cipher block garbles the status: the row stays.
TEST_F(TornRecordTest, AFlippedStatusBitKeepsALiveRow) {
    for (const TShape& s : {Payables("pagar"), Payables("cifrado", 6, true), Memos()}) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        for (int32_t n : {2, s.Rows}) {
            const std::vector<uint8_t> slot = p.Slot(n);
            // Plain, bit 0 makes the status 1, a deletion's own: the others.
            for (int bit = s.Encrypted ? 0 : 1; bit < (s.Encrypted ? 64 : 8); ++bit) {
                SCOPED_TRACE("record " + std::to_string(n) + " bit " + std::to_string(bit));
                PutBack(files);
                std::vector<uint8_t> damaged = slot;
                damaged[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
                p.SetSlot(n, damaged);
                std::vector<std::string> log;
                EXPECT_EQ(Repaired(s.Name, &log), original);
                EXPECT_TRUE(Names(log, n)) << ::testing::PrintToString(log);
            }
        }
    }
    // A deleted record's status bits other than the lowest leave it deleted.
    const TShape s = Payables("apagado");
    Make(s, s.Rows);
    TDataCursor& c = Closed(s.Name);
    c.OpenCursor();
    c.SetIndexPos(kPhysicalIndexPos);
    ASSERT_TRUE(c.GoFirstRecord());
    ASSERT_TRUE(c.NextRecord());
    std::vector<uint8_t> r(c.RecordSize(), 0);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    c.DeleteRecord(r.data());
    c.CloseCursor();
    delete &c;
    TTablePatcher p(dir.path, s.Name);
    const auto files = Files(s.Name);
    const std::vector<std::string> original = Values(s.Name);
    ASSERT_EQ(original.size(), static_cast<size_t>(s.Rows - 1));
    const std::vector<uint8_t> slot = p.Slot(2);
    ASSERT_EQ(slot[0], rsFree);
    for (int bit = 1; bit < 8; ++bit) {
        SCOPED_TRACE("deleted record, bit " + std::to_string(bit));
        PutBack(files);
        std::vector<uint8_t> damaged = slot;
        damaged[0] ^= static_cast<uint8_t>(1u << bit);
        p.SetSlot(2, damaged);
        EXPECT_EQ(Repaired(s.Name), original);
    }
}

std::vector<TShape> AppendShapes() {
    return {Payables("vazia", 0),  Payables("uma", 1),   Payables("duas", 2), Payables("pagar"), Receivables(),
            AutoIncRequired(),     Memos(),              Wide(),              Payables("cifrado", 6, true),
            Payables("nulos", 3, false, true)};
}

// An append a power cut stopped part-way: the slot's start reached the disk and zeros follow, or
// zeros and then its end. When the data header's write did not reach the disk, the append was never
// committed: no row is left, whatever the slot holds, in a table of any size. When the header
// counts it, the slot is cut only for a record ID of zeros or when none of its values reached the
// disk; otherwise its row stays, whole or named.
TEST_F(TornRecordTest, ATornAppendLeavesARowOnlyWhenTheHeaderCountsIt) {
    for (const TShape& s : AppendShapes()) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto before = Files(s.Name);
        const std::vector<std::string> rows0 = Values(s.Name);
        AddRow(s, s.Rows + 1);
        const auto after = Files(s.Name);
        const std::vector<std::string> rows1 = Values(s.Name);
        ASSERT_EQ(rows1.size(), rows0.size() + 1);
        const int32_t n = s.Rows + 1;
        const std::vector<uint8_t> slot = p.Slot(n);
        const int64_t at = p.SlotAt(n);
        const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
        std::set<std::pair<std::vector<uint8_t>, bool>> tried;
        int counted = 0, uncounted = 0;
        for (int64_t k : Offsets(s, static_cast<int64_t>(slot.size()), at))
            for (bool startFirst : {true, false})
                for (bool headerWritten : {false, true}) {
                    // Past the record's prefix, a sample of the offsets; uncounted, the slot's
                    // bytes do not matter: a thinner one.
                    if (k > 32 && k % (headerWritten ? 5 : 11) != 0 && k != static_cast<int64_t>(slot.size())) continue;
                    std::vector<uint8_t> torn = slot;
                    if (startFirst) std::fill(torn.begin() + k, torn.end(), 0);
                    else std::fill(torn.begin(), torn.begin() + k, 0);
                    if (!tried.insert({torn, headerWritten}).second) continue;
                    SCOPED_TRACE("torn at " + std::to_string(k) + (startFirst ? ", start first" : ", end first") +
                                 (headerWritten ? ", header written" : ", header not written"));
                    if (headerWritten) {
                        PutBack(after);
                    } else {
                        // The old files, the index pages written or not, and the slot.
                        PutBack(before);
                        if (k % 2 == 1) PutBack({{p.Index(), after.at(p.Index())}});
                        TTablePatcher::Write(p.Data(), at, std::vector<uint8_t>(slot.size(), 0));
                    }
                    p.SetSlot(n, torn);
                    std::vector<std::string> log;
                    const std::vector<std::string> rows = Repaired(s.Name, &log);
                    const bool idGone = std::all_of(torn.begin() + kRecordIDOffset, torn.begin() + kRecordIDOffset + 4,
                                                    [](uint8_t b) { return b == 0; });
                    // A torn slot none of whose values reached the disk holds nothing committed.
                    const bool cut = !HashedBytesWhole(torn, slot, s.Encrypted) &&
                                     (idGone || NoFieldWritten(torn, fields, s.Encrypted));
                    if (!headerWritten || cut) {
                        EXPECT_EQ(rows, rows0);
                        ++uncounted;
                    } else if (KeyClash(log, n)) {
                        // A partial row whose key another row holds in a unique index is deleted, named.
                        EXPECT_EQ(rows, rows0);
                    } else {
                        ASSERT_EQ(rows.size(), rows1.size()) << ::testing::PrintToString(rows);
                        EXPECT_TRUE(std::equal(rows0.begin(), rows0.end(), rows.begin()));
                        if (rows.back() != rows1.back()) EXPECT_TRUE(Names(log, n)) << ::testing::PrintToString(log);
                        ++counted;
                    }
                }
        EXPECT_GT(counted, 0);
        EXPECT_GT(uncounted, 0);
    }
}

// A slot count in the data header that damage lowered is no append the header did not count: the
// records past it are live ones the header's record count holds, and every one stays.
TEST_F(TornRecordTest, ADamagedSlotCountCutsNoRecord) {
    const TShape s = Payables("pagar");
    Make(s, s.Rows);
    TTablePatcher p(dir.path, s.Name);
    const auto files = Files(s.Name);
    const std::vector<std::string> original = Values(s.Name);
    for (int32_t counted : {s.Rows - 1, s.Rows - 3, 1, 0}) {
        SCOPED_TRACE("slot count " + std::to_string(counted));
        PutBack(files);
        TDataHeader h = p.DataHeader();
        h.NextEndingRecord = counted + 1;
        p.SetDataHeader(h);
        EXPECT_EQ(Repaired(s.Name), original);
    }
}

// Values the engine cannot read back (a date, time or timestamp outside the calendar, whether the
// hash was taken over them or not) are stored as NULL and named; the other values stay, and so do
// the calendar's own first and last values.
TEST_F(TornRecordTest, UndecodableValuesComeBackNullAndNamed) {
    const TShape s = Receivables();
    Make(s, s.Rows);
    TTablePatcher p(dir.path, s.Name);
    const auto files = Files(s.Name);
    const std::vector<std::string> original = Values(s.Name);
    TDataCursor& c = Open(s.Name);
    const TFieldDefinition emissao = *c.GetFieldDefinition(3), hora = *c.GetFieldDefinition(4),
                           vencimento = *c.GetFieldDefinition(7);
    c.CloseCursor();
    delete &c;
    const int32_t n = 3, id = p.SlotValue<int32_t>(n, kRecordIDOffset);
    auto bytesOf = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    struct TCase {
        const TFieldDefinition* Field;
        std::vector<uint8_t> Value;
        const char* Text;  // how the value reads back, or none
    };
    const double day = 86400000.0;
    const TCase cases[] = {
        {&emissao, bytesOf(std::nan("")), nullptr},      {&emissao, bytesOf(1e300), nullptr},
        {&emissao, bytesOf(-5.0), nullptr},              {&emissao, bytesOf(day - 1), nullptr},
        {&emissao, bytesOf(3652060 * day), nullptr},     {&emissao, bytesOf(day), "0001-01-01 00:00"},
        {&hora, bytesOf(int32_t{-1}), nullptr},          {&hora, bytesOf(int32_t{86400000}), nullptr},
        {&hora, bytesOf(int32_t{86399999}), "23:59:59.999"},
        {&vencimento, bytesOf(int32_t{0}), nullptr},     {&vencimento, bytesOf(int32_t{3652060}), nullptr},
        {&vencimento, bytesOf(int32_t{-739000}), nullptr}, {&vencimento, bytesOf(int32_t{1}), "0001-01-01"},
        {&vencimento, bytesOf(int32_t{3652059}), "9999-12-31"}};
    for (const TCase& bad : cases)
        for (bool rehashed : {false, true}) {
            if (bad.Text && !rehashed) continue;  // a readable value under an old hash is a damaged record
            SCOPED_TRACE(bad.Field->FieldName + " " + (bad.Text ? bad.Text : "unreadable") +
                         (rehashed ? ", hash taken over it" : ", hash of the old value"));
            PutBack(files);
            std::vector<uint8_t> slot = p.Slot(n);
            std::copy(bad.Value.begin(), bad.Value.end(), slot.begin() + bad.Field->Offset + 1);
            if (rehashed) {
                TDataCursor& h = Open(s.Name);
                PutRecordHash(slot.data(), h.CalcRecordHash(slot.data()));
                h.CloseCursor();
                delete &h;
            }
            p.SetSlot(n, slot);
            // The row as it must come back: the value NULL, or as it reads.
            std::vector<std::string> expected = original;
            std::string& row = expected[static_cast<size_t>(n - 1)];
            size_t from = 0;
            for (uint16_t f = 1; f < bad.Field->FieldNum; ++f) from = row.find('|', from) + 1;
            row.replace(from, row.find('|', from) - from, bad.Text ? bad.Text : "-");
            const std::string line = "Invalid value of field " + bad.Field->FieldName + " for physical record # " +
                                     std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
            TRun v = Verify(s.Name);
            if (bad.Text) {
                EXPECT_TRUE(v.Valid) << ::testing::PrintToString(v.Log);
                EXPECT_EQ(Repaired(s.Name), expected);
                continue;
            }
            EXPECT_FALSE(v.Valid);
            EXPECT_NE(std::find(v.Log.begin(), v.Log.end(), line), v.Log.end()) << ::testing::PrintToString(v.Log);
            std::vector<std::string> log;
            EXPECT_EQ(Repaired(s.Name, &log), expected);
            EXPECT_NE(std::find(log.begin(), log.end(), line + ", error fixed by storing NULL"), log.end())
                << ::testing::PrintToString(log);
        }
}


// A record ID is outside the record's hash: a flipped bit of it says nothing about the record, whose
// data still bears out its hash. Every bit of the last record's ID, in tables whose last IDs are 1,
// 2, 3 and 8: the row stays, its ID is rebuilt from the header's last record ID (the slot comes
// back byte for byte) and the record is named.
TEST_F(TornRecordTest, EveryFlippedBitOfTheLastRecordIDKeepsTheRow) {
    TTally tally("record ID bit of the last record"), lost("record ID bit of the last record, row lost");
    for (int32_t rows : {1, 2, 3, 8})
        for (const TShape& s : CounterShapes(rows)) {
            SCOPED_TRACE(s.Name);
            Make(s, s.Rows);
            TTablePatcher p(dir.path, s.Name);
            const auto files = Files(s.Name);
            const std::vector<std::string> original = Values(s.Name);
            const std::vector<uint8_t> slot = p.Slot(rows);
            for (int bit = 0; bit < 32; ++bit) {
                SCOPED_TRACE("bit " + std::to_string(bit));
                PutBack(files);
                std::vector<uint8_t> damaged = slot;
                damaged[static_cast<size_t>(kRecordIDOffset + bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
                p.SetSlot(rows, damaged);
                std::vector<std::string> log;
                const std::vector<std::string> after = Repaired(s.Name, &log);
                const bool right = after == original && p.Slot(rows) == slot && Names(log, rows);
                const std::string key = s.Name.substr(0, s.Name.size() - std::to_string(rows).size()) + ", last ID " +
                                        std::to_string(rows);
                lost.Add(key, after.size() == original.size());
                EXPECT_TRUE(tally.Add(key, right))
                    << ::testing::PrintToString(after) << ::testing::PrintToString(log);
            }
        }
}

// Where the free chain is sound it says which records are deleted, over their status bytes, in
// plain and enciphered tables alike: a deleted record whose status reads live stays deleted, a live
// one whose status reads deleted stays live, and each is named. With that, the header's counters
// cannot be balanced by a record brought back: a slot count one bit lower, or a slot count and a
// record count lowered together, cut no committed row (the last record ID still counts them).
TEST_F(TornRecordTest, ASoundFreeChainDecidesWhichRecordsAreDeleted) {
    TTally tally("free chain and counters");
    struct TCase {
        std::string Name;
        std::function<void(TTablePatcher&, int32_t rows)> Damage;
        int32_t Named;  // the slot the repair must name, or 0
    };
    auto flipStatus = [](int32_t n) {
        return [n](TTablePatcher& p, int32_t) {
            std::vector<uint8_t> slot = p.Slot(n);
            slot[0] ^= 1;
            p.SetSlot(n, slot);
        };
    };
    auto counters = [](int32_t ner, int32_t count) {
        return [ner, count](TTablePatcher& p, int32_t) {
            TDataHeader h = p.DataHeader();
            if (ner >= 0) h.NextEndingRecord &= ~(1 << ner);
            if (count >= 0) h.RecordCount &= ~(1 << count);
            p.SetDataHeader(h);
        };
    };
    const std::vector<TCase> cases = {
        {"no damage", [](TTablePatcher&, int32_t) {}, 0},
        {"bit 0 of a deleted record's status", flipStatus(2), 2},
        {"bit 0 of the other deleted record's status", flipStatus(5), 5},
        {"bit 0 of a live record's status", flipStatus(3), 3},
        {"bit 0 of the last record's status", flipStatus(8), 8},
        {"slot count one bit lower, a deleted record's status bit 0",
         [&](TTablePatcher& p, int32_t rows) {
             counters(0, -1)(p, rows);
             flipStatus(5)(p, rows);
         },
         5},
        {"slot count and record count lowered: bits 0 and 1", counters(0, 1), 0},
        {"slot count and record count lowered: bits 0 and 2", counters(0, 2), 0},
        {"slot count and record count lowered: bits 3 and 1", counters(3, 1), 0},
        {"slot count and record count lowered: bits 3 and 2", counters(3, 2), 0},
    };
    for (const TShape& s : CounterShapes(8)) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        DeleteSlot(s, 5);
        DeleteSlot(s, 2);
        TTablePatcher p(dir.path, s.Name);
        ASSERT_EQ(p.DataHeader().RecordCount, 6);
        ASSERT_EQ(p.DataHeader().NextFreeRecord, 2);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        ASSERT_EQ(original.size(), 6u);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            PutBack(files);
            c.Damage(p, s.Rows);
            std::vector<std::string> log;
            const std::vector<std::string> after = Repaired(s.Name, &log);
            const bool right = after == original && (c.Named == 0 || Names(log, c.Named));
            EXPECT_TRUE(tally.Add(s.Name.substr(0, s.Name.size() - 1), right))
                << ::testing::PrintToString(after) << ::testing::PrintToString(log);
        }
    }
    // Twelve rows, none deleted: every pair of bits that lowers the slot count (13) and the record
    // count (12) together; with 9 and 8, or 5 and 4, the slots counted hold the count of live rows.
    for (const TShape& s : CounterShapes(12)) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        for (int ner : {0, 2, 3})
            for (int count : {2, 3}) {
                SCOPED_TRACE("slot count bit " + std::to_string(ner) + ", record count bit " + std::to_string(count));
                PutBack(files);
                TDataHeader h = p.DataHeader();
                h.NextEndingRecord &= ~(1 << ner);
                h.RecordCount &= ~(1 << count);
                p.SetDataHeader(h);
                std::vector<std::string> log;
                const std::vector<std::string> after = Repaired(s.Name, &log);
                EXPECT_TRUE(tally.Add(s.Name.substr(0, s.Name.size() - 2) + ", 12 rows", after == original))
                    << ::testing::PrintToString(after) << ::testing::PrintToString(log);
            }
    }
}

// A counted append a power cut tore, at every offset, the start of the slot first or its end first:
// a value stays only where its bytes reached the disk whole, every other field is NULL (never
// zeros read as a value, nor enciphered zeros deciphered into noise) but a required one, which keeps
// what of it reached the disk, named, and a slot none of whose
// values reached the disk is cut like zeros, named. The rows before it stay as they were.
TEST_F(TornRecordTest, ACountedTornAppendKeepsOnlyWrittenValues) {
    TTally tally("counted torn append");
    for (const TShape& s : {Payables("pagar"), Payables("cifrado", 6, true), AutoIncRequired()}) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const std::vector<std::string> rows0 = Values(s.Name);
        AddRow(s, s.Rows + 1);
        const auto files = Files(s.Name);
        const std::vector<std::string> rows1 = Values(s.Name);
        ASSERT_EQ(rows1.size(), rows0.size() + 1);
        const int32_t n = s.Rows + 1;
        const std::vector<uint8_t> slot = p.Slot(n);
        const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
        std::vector<std::string> committed;  // the appended row's values
        for (size_t from = 0, to; (to = rows1.back().find('|', from)) != std::string::npos; from = to + 1)
            committed.push_back(rows1.back().substr(from, to - from));
        ASSERT_EQ(committed.size(), fields.size());
        std::set<std::vector<uint8_t>> tried;
        for (int64_t k = 0; k <= static_cast<int64_t>(slot.size()); ++k)
            for (bool startFirst : {true, false}) {
                std::vector<uint8_t> torn = slot;
                if (startFirst) std::fill(torn.begin() + k, torn.end(), 0);
                else std::fill(torn.begin(), torn.begin() + k, 0);
                if (!tried.insert(torn).second) continue;
                SCOPED_TRACE("torn at " + std::to_string(k) + (startFirst ? ", start first" : ", end first"));
                PutBack(files);
                p.SetSlot(n, torn);
                std::vector<std::string> log;
                const std::vector<std::string> rows = Repaired(s.Name, &log);
                const bool idGone = std::all_of(torn.begin() + kRecordIDOffset, torn.begin() + kRecordIDOffset + 4,
                                                [](uint8_t b) { return b == 0; });
                const std::vector<bool> written = WrittenFields(torn, fields, s.Encrypted);
                const bool whole = HashedBytesWhole(torn, slot, s.Encrypted);
                const bool none = std::none_of(written.begin(), written.end(), [](bool w) { return w; });
                // A required value the tear cut keeps what of it reached the disk: never NULL.
                std::vector<bool> cutRequired(fields.size());
                for (size_t f = 0; f < fields.size(); ++f)
                    cutRequired[f] = !whole && !written[f] && fields[f].Required &&
                                     std::any_of(torn.begin() + fields[f].Offset + 1,
                                                 torn.begin() + fields[f].Offset + 1 + fields[f].DataSize,
                                                 [](uint8_t b) { return b != 0; });
                std::vector<std::string> expected = rows0;
                if (whole || (!idGone && !none)) {
                    std::string row;
                    for (size_t f = 0; f < fields.size(); ++f) row += (whole || written[f] ? committed[f] : "-") + "|";
                    expected.push_back(row);
                }
                const bool anyCut = expected.size() > rows0.size() &&
                                    std::find(cutRequired.begin(), cutRequired.end(), true) != cutRequired.end();
                bool right = rows == expected && !anyCut;
                if (anyCut && rows.size() == expected.size() && expected.size() > rows0.size() &&
                    std::equal(rows0.begin(), rows0.end(), rows.begin())) {
                    const std::vector<std::string> got = SplitRow(rows.back()), want = SplitRow(expected.back());
                    right = got.size() == want.size();
                    for (size_t f = 0; right && f < fields.size(); ++f)
                        right = cutRequired[f] ? got[f] != "-" : got[f] == want[f];
                }
                // Each value of which some bytes but not all were written is named with its field.
                for (size_t f = 0; right && rows.size() > rows0.size() && f < fields.size(); ++f)
                    if (!whole && !written[f] && committed[f] != "-" &&
                        std::any_of(torn.begin() + fields[f].Offset, torn.begin() + fields[f].Offset + 1 + fields[f].DataSize,
                                    [](uint8_t b) { return b != 0; }))
                        right = std::any_of(log.begin(), log.end(), [&](const std::string& l) {
                            return l.find("value of field " + fields[f].FieldName + " for physical record # " + std::to_string(n) + " ") !=
                                   std::string::npos;
                        });
                // A tear that cut a byte or two bits is put back from the record's hash: the row as committed.
                if (!right && !whole && !idGone && rows == rows1 && Names(log, n)) right = true;
                if (!right && !whole && KeyClash(log, n)) right = rows == rows0;  // a key another row holds
                if (rows != rows1 && rows.size() == rows1.size() && !Names(log, n)) right = false;
                if (rows.size() == rows0.size() && !whole && !Names(log, n) && log.end() == std::find_if(log.begin(), log.end(), [](const std::string& l) {
                        return l.find("are empty or partly written") != std::string::npos;
                    }))
                    right = false;
                EXPECT_TRUE(tally.Add(s.Name, right))
                    << ::testing::PrintToString(rows) << " expected " << ::testing::PrintToString(expected);
            }
    }
}

// A committed last record whose bytes end in zeros of its own (a FALSE, a small number, a required
// 0, a text's padding, a date's high byte), damaged on disk: two bits of one field, two bits of its
// stored hash, or a damaged byte beside a flipped bit (of the hash, or of the data where the byte
// shows damage). No tear made that: the record keeps every value the damage left alone, judged
// field by field, and is named; where a search of the flips explains the damage (small records),
// the slot comes back byte for byte.
TEST_F(TornRecordTest, DamageToALastRecordEndingInZerosClearsNoValueItLeftAlone) {
    TTally tally("damaged last record ending in zeros");
    for (const TShape& s : {Payables("pagar"), EndsFilledText(), EndsFalse(), EndsSmallNumber(), EndsRequiredZero(),
                            WideDated("largo", false)}) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        const int32_t n = s.Rows;
        const std::vector<uint8_t> slot = p.Slot(n);
        const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
        const std::vector<std::string> committed = SplitRow(original.back());
        ASSERT_EQ(committed.size(), fields.size());
        const bool searched = slot.size() < 1024;  // two flips of a long record are not searched for
        auto fieldOf = [&](int32_t b) {
            for (size_t f = 0; f < fields.size(); ++f)
                if (b >= fields[f].Offset && b < fields[f].Offset + 1 + static_cast<int32_t>(fields[f].DataSize))
                    return static_cast<int>(f);
            return -1;
        };
        // The zeros the record ends with begin inside a value.
        int32_t end = static_cast<int32_t>(slot.size());
        while (slot[static_cast<size_t>(end - 1)] == 0) --end;
        ASSERT_GE(fieldOf(end), 0);
        ASSERT_NE(committed[static_cast<size_t>(fieldOf(end))], "-");
        const TFieldDefinition& last = fields[static_cast<size_t>(fieldOf(end))];
        const bool filled = last.DataType == fldSTRING && end == last.Offset + static_cast<int32_t>(last.DataSize);
        std::mt19937 random(11);
        auto pick = [&](int32_t from, int32_t to) { return from + static_cast<int32_t>(random() % static_cast<uint32_t>(to - from)); };
        std::vector<int32_t> valued;  // the bytes of the fields that hold a value
        for (const TFieldDefinition& f : fields)
            if (committed[static_cast<size_t>(fieldOf(f.Offset))] != "-")
                for (int32_t b = f.Offset; b < f.Offset + 1 + static_cast<int32_t>(f.DataSize); ++b) valued.push_back(b);
        auto valuedByte = [&] { return valued[random() % valued.size()]; };
        // The bytes before those zeros that no write leaves other than zero: a NULL value's, a
        // text's after its end.
        std::vector<int32_t> showing;
        for (const TFieldDefinition& f : fields) {
            const bool null = slot[static_cast<size_t>(f.Offset)] == 0;
            bool ended = false;
            for (int32_t b = f.Offset + 1; b < f.Offset + 1 + static_cast<int32_t>(f.DataSize) && b < end; ++b) {
                if (ended || null) showing.push_back(b);
                ended = ended || (f.DataType == fldSTRING && slot[static_cast<size_t>(b)] == 0);
            }
        }
        auto fieldByte = [&] {
            const TFieldDefinition& f = fields[random() % fields.size()];
            return pick(f.Offset, f.Offset + 1 + static_cast<int32_t>(f.DataSize));
        };
        struct TDamage {
            std::string Kind, Name;
            std::vector<uint8_t> Bytes;
            bool Whole;  // the search explains it
        };
        std::vector<TDamage> damages;
        auto flipped = [&](std::vector<uint8_t> b, int32_t at, int bit) {
            b[static_cast<size_t>(at)] ^= static_cast<uint8_t>(1u << bit);
            return b;
        };
        // A damaged byte; never the rows' column separator, which would shift the fields judged.
        auto byteSet = [&](std::vector<uint8_t> b, int32_t at) {
            const uint8_t was = b[static_cast<size_t>(at)];
            do b[static_cast<size_t>(at)] = static_cast<uint8_t>(was ^ (1 + random() % 255));
            while (b[static_cast<size_t>(at)] == '|');
            return b;
        };
        for (int i = 0; i < 4; ++i) {
            const TFieldDefinition& f = fields[static_cast<size_t>(fieldOf(valuedByte()))];
            const int32_t bits = 8 * (1 + static_cast<int32_t>(f.DataSize));
            const int32_t a = pick(0, bits), b = (a + 1 + pick(0, bits - 1)) % bits;
            damages.push_back({"two bits of a field", "two bits of " + f.FieldName, flipped(flipped(slot, f.Offset + a / 8, a % 8), f.Offset + b / 8, b % 8), searched});
            const int32_t h = pick(0, 128), g = (h + 1 + pick(0, 127)) % 128;
            damages.push_back({"two bits of the hash", "two bits of the hash", flipped(flipped(slot, kRecordHashOffset + h / 8, h % 8), kRecordHashOffset + g / 8, g % 8), true});
            damages.push_back({"a byte of the hash and a bit", "a damaged byte of the hash and a bit of the data",
                               flipped(byteSet(slot, pick(kRecordHashOffset, kRecordPrefixSize)), valuedByte(), pick(0, 8)), searched});
            damages.push_back({"a byte and a bit of the hash", "a damaged byte of the data and a bit of the hash",
                               flipped(byteSet(slot, fieldByte()), pick(kRecordHashOffset, kRecordPrefixSize), pick(0, 8)), searched});
            // Not searched for: a record damaged where the damage shows.
            if (!showing.empty())
                damages.push_back({"a byte where it shows and a bit", "a damaged byte where it shows and a bit of the data",
                                   flipped(byteSet(slot, showing[random() % showing.size()]), valuedByte(), pick(0, 8)), false});
            // Nor a damaged byte and a bit of the data anywhere, where the zeros begin at the end of a
            // text that fills its field: no tear cut that text, whatever else the bytes show.
            for (int k = 0; filled && k < 6; ++k)
                damages.push_back({"a byte and a bit of the data", "a damaged byte and a bit of the data",
                                   flipped(byteSet(slot, valuedByte()), valuedByte(), pick(0, 8)), false});
        }
        for (const TDamage& d : damages) {
            SCOPED_TRACE(d.Name);
            if (d.Bytes == slot) continue;
            PutBack(files);
            p.SetSlot(n, d.Bytes);
            std::vector<std::string> log;
            const std::vector<std::string> rows = Repaired(s.Name, &log);
            bool right = rows.size() == original.size() && std::equal(original.begin(), original.end() - 1, rows.begin()) &&
                         Names(log, n);
            if (right) {
                const std::vector<std::string> after = SplitRow(rows.back());
                for (size_t f = 0; f < fields.size(); ++f) {
                    bool touched = false;
                    for (int32_t b = fields[f].Offset; b < fields[f].Offset + 1 + static_cast<int32_t>(fields[f].DataSize); ++b)
                        touched = touched || d.Bytes[static_cast<size_t>(b)] != slot[static_cast<size_t>(b)];
                    if (!touched && after[f] != committed[f]) right = false;
                }
            }
            if (d.Whole && p.Slot(n) != slot) right = false;
            EXPECT_TRUE(tally.Add(s.Name + ", " + d.Kind, right))
                << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
        }
    }
}

// An enciphered record of 4,608 bytes, the last one, with one 8-byte cipher block in its middle
// zeros on disk (never written): that block and the next, chained from it, cannot be deciphered
// into what was written. The values they touch come back NULL, each named with its field; every
// other value comes back as written.
TEST_F(TornRecordTest, ANeverWrittenCipherBlockLosesTheValuesOfItAndTheNextBlock) {
    const TShape s = WideDated("cifrado", true);
    Make(s, s.Rows);
    TTablePatcher p(dir.path, s.Name);
    const std::vector<std::string> original = Values(s.Name);
    const int32_t n = s.Rows;
    const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
    std::vector<uint8_t> slot = p.Slot(n);
    ASSERT_EQ(slot.size(), 4608u);
    const int32_t id = n;  // the records took IDs 1, 2, 3 (the slot's bytes are enciphered)
    // The block before the one where the second text begins: the first text's padding only.
    const TFieldDefinition& second = fields[3];
    const int32_t block = second.Offset / 8 - 1;
    ASSERT_GE(block * 8, fields[2].Offset + 1 + 20);
    std::fill(slot.begin() + block * 8, slot.begin() + block * 8 + 8, 0);
    p.SetSlot(n, slot);
    std::vector<std::string> log;
    const std::vector<std::string> rows = Repaired(s.Name, &log);
    ASSERT_EQ(rows.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end() - 1, rows.begin()));
    // The first text, whose padding the zeroed block held, is not judged.
    std::vector<std::string> expected = SplitRow(original.back()), after = SplitRow(rows.back());
    ASSERT_EQ(after.size(), expected.size());
    expected[static_cast<size_t>(second.FieldNum - 1)] = "-";
    after[2] = expected[2];
    EXPECT_EQ(after, expected);
    const std::string line = "Unreadable value of field " + second.FieldName + " for physical record # " + std::to_string(n) +
                             " (logical record ID of " + std::to_string(id) + "), error fixed by storing NULL";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line << ::testing::PrintToString(log);
}


// In a clash of unique keys during the index rebuild, the record whose data bears out its hash keeps
// its key, wherever it stands in the file: a record that two flipped bits gave another row's key
// (one in the key, one in another field) is the one deleted, named, whether it stands before that
// row or after it. A key bit with a bit of the stored hash, or two bits of the last record, are put
// back: nothing is deleted.
TEST_F(TornRecordTest, AKeyClashDeletesTheDamagedRecordNotTheIntactOne) {
    TTally tally("key clash with a damaged record");
    struct TCase {
        int32_t Damaged, Holder;  // the slot whose key bit flips, and the slot whose key it takes
    };
    const TCase cases[] = {{28, 30}, {30, 28}, {1, 3}, {3, 1}, {4, 12}, {12, 4}};
    for (const TShape& s : {Payables("pagar30", 30), AutoIncRows("contas30", 30)}) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        TTablePatcher p(dir.path, s.Name);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        const std::vector<TFieldDefinition> fields = FieldsOf(s.Name);
        const int32_t key = fields[0].Offset + 1, other = fields[1].Offset + 1;
        for (const TCase& c : cases)
            for (bool hashBit : {false, true}) {
                SCOPED_TRACE("record " + std::to_string(c.Damaged) + " takes the key of " + std::to_string(c.Holder) +
                             (hashBit ? ", a bit of its hash" : ", a bit of another field"));
                PutBack(files);
                std::vector<uint8_t> slot = p.Slot(c.Damaged);
                const int32_t own = ReadValue<int32_t>(slot.data() + key);
                ASSERT_EQ(own, c.Damaged);
                ASSERT_EQ(std::popcount(static_cast<uint32_t>(c.Damaged ^ c.Holder)), 1);
                WriteValue(slot.data() + key, c.Holder);
                slot[static_cast<size_t>(hashBit ? kRecordHashOffset + 3 : other)] ^= 1;
                p.SetSlot(c.Damaged, slot);
                std::vector<std::string> log;
                const std::vector<std::string> rows = Repaired(s.Name, &log);
                // A key bit beside a bit of the hash is put back; so are two bits of the last
                // record, which the repair searches for its two flipped bits.
                const bool putBack = hashBit || c.Damaged == s.Rows;
                std::vector<std::string> expected = original;
                if (!putBack) expected.erase(expected.begin() + (c.Damaged - 1));
                const bool right = rows == expected && !KeyClash(log, c.Holder) && KeyClash(log, c.Damaged) == !putBack;
                EXPECT_TRUE(tally.Add(s.Name, right)) << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
            }
    }
}

// The free chain and the status bytes both say which records are deleted; damage to one of each
// must not delete a live row. Over every pair of one bit of the chain (the header's head or the
// link of either deleted record) and bit 0 of any record's status, live or deleted: every live row
// stays, a deleted row that comes back is named, and so is every row deleted. Two more rows: a
// status that is neither 0 nor 1 is read by its low bit where the chain cannot be read (its head
// out of range), and a chain that leaves live the slots the header counts decides beside an
// append the header never counted.
TEST_F(TornRecordTest, OneChainBitWithOneStatusBitDeletesNoLiveRow) {
    TTally tally("chain bit with a status bit"), back("chain bit with a status bit, deleted row back");
    for (const TShape& s : {Payables("pagar8", 8), AutoIncRows("contas8", 8), Keyless("livre8", 8)}) {
        SCOPED_TRACE(s.Name);
        Make(s, s.Rows);
        const std::vector<std::string> all = Values(s.Name);  // slot n's row is all[n - 1]
        DeleteSlot(s, 5);
        DeleteSlot(s, 2);
        TTablePatcher p(dir.path, s.Name);
        ASSERT_EQ(p.DataHeader().NextFreeRecord, 2);
        ASSERT_EQ(p.SlotValue<int32_t>(2, kRecordNumberOffset), 5);
        ASSERT_EQ(p.SlotValue<int32_t>(5, kRecordNumberOffset), 0);
        const auto files = Files(s.Name);
        const std::vector<std::string> original = Values(s.Name);
        ASSERT_EQ(original.size(), 6u);
        // Every live row back, each row that was deleted named, nothing else.
        auto judge = [&](const std::vector<std::string>& rows, const std::vector<std::string>& log, bool noneBack) {
            bool right = true;
            int returned = 0;
            for (int32_t n = 1; n <= s.Rows; ++n) {
                const bool deleted = n == 2 || n == 5;
                const bool present = std::count(rows.begin(), rows.end(), all[static_cast<size_t>(n - 1)]) == 1;
                if (!deleted && !present) right = false;
                if (!deleted && !present && !Names(log, n)) right = false;  // a deletion is named as well
                if (deleted && present) {
                    ++returned;
                    if (!Names(log, n) || noneBack) right = false;
                }
            }
            return std::make_pair(right && rows.size() == original.size() + static_cast<size_t>(returned), returned);
        };
        for (int32_t chainSlot : {0, 2, 5})  // 0: the header's head
            for (int bit = 0; bit < 32; ++bit)
                for (int32_t statusSlot = 1; statusSlot <= s.Rows; ++statusSlot) {
                    SCOPED_TRACE((chainSlot == 0 ? std::string("head") : "link of " + std::to_string(chainSlot)) +
                                 " bit " + std::to_string(bit) + ", status bit 0 of " + std::to_string(statusSlot));
                    PutBack(files);
                    if (chainSlot == 0) {
                        TDataHeader h = p.DataHeader();
                        h.NextFreeRecord ^= static_cast<int32_t>(1u << bit);
                        p.SetDataHeader(h);
                    }
                    std::vector<uint8_t> slot = p.Slot(chainSlot == 0 ? statusSlot : chainSlot);
                    if (chainSlot != 0)
                        slot[static_cast<size_t>(kRecordNumberOffset + bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
                    if (chainSlot != 0 && chainSlot != statusSlot) {
                        p.SetSlot(chainSlot, slot);
                        slot = p.Slot(statusSlot);
                    }
                    slot[0] ^= 1;
                    p.SetSlot(statusSlot, slot);
                    std::vector<std::string> log;
                    const std::vector<std::string> rows = Repaired(s.Name, &log);
                    const auto [right, returned] = judge(rows, log, false);
                    back.Add(s.Name, returned == 0);
                    EXPECT_TRUE(tally.Add(s.Name, right)) << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
                }
        // The chain's head out of range by more than a bit: no chain is read. A live record's status
        // 2 is live, a deleted one's 3 deleted, both named; nothing comes back.
        for (const auto& [n, status] : {std::pair<int32_t, uint8_t>{3, 2}, {5, 3}, {8, 4}, {2, 129}}) {
            SCOPED_TRACE("head out of range, record " + std::to_string(n) + " status " + std::to_string(status));
            PutBack(files);
            TDataHeader h = p.DataHeader();
            h.NextFreeRecord = s.Rows + 100;
            p.SetDataHeader(h);
            std::vector<uint8_t> slot = p.Slot(n);
            slot[0] = status;
            p.SetSlot(n, slot);
            std::vector<std::string> log;
            const std::vector<std::string> rows = Repaired(s.Name, &log);
            EXPECT_TRUE(tally.Add(s.Name + ", head out of range", judge(rows, log, true).first && Names(log, n)))
                << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
        }
    }
    // An append the header never counted (slot 9: the slot count, record count and last record ID
    // are those before it; its keys reached the index) beside the first deleted record, whose status
    // bit 0 flipped: the chain leaves live the count of the slots counted, so it decides; the
    // deleted row stays deleted, named, and the append is cut.
    const TShape s = Payables("pagar9", 9);
    Make(s, s.Rows);
    DeleteSlot(s, 5);
    DeleteSlot(s, 2);
    TTablePatcher p(dir.path, s.Name);
    TDataHeader h = p.DataHeader();
    ASSERT_EQ(h.RecordCount, 7);
    h.NextEndingRecord = 9;
    h.RecordCount = 6;
    h.LastRecordID = 8;
    p.SetDataHeader(h);
    std::vector<uint8_t> slot = p.Slot(2);
    slot[0] ^= 1;
    p.SetSlot(2, slot);
    std::vector<std::string> log;
    const std::vector<std::string> rows = Repaired(s.Name, &log);
    ASSERT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows) << ::testing::PrintToString(log);
    const int numbers[] = {1, 3, 4, 6, 7, 8};  // the live rows' own, in physical order
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind(std::to_string(numbers[i]) + "|", 0), 0u) << rows[i];
    EXPECT_TRUE(Names(log, 2)) << ::testing::PrintToString(log);
}

// A record ID the repair rebuilds comes from the last record ID only for the last live slot, or
// where the neighbours give nothing. Twelve rows, none deleted, or the twelfth deleted and the table
// optimised (its last record ID stays 12, held by no slot): each bit of a record's ID whose flip
// gives an ID no record can have (0, negative, past the last one) is put back, the slot byte for
// byte; a slot amid the others keeps every index as it was. The last live slot of the optimised
// table takes the last record ID: its row stays, named.
TEST_F(TornRecordTest, ARebuiltRecordIDComesFromTheNeighboursAmidTheRecords) {
    TTally tally("record ID bit, rebuilt from the neighbours");
    for (bool optimised : {false, true})
        for (const TShape& s : {Payables("pagar12", 12), AutoIncRows("contas12", 12), Keyless("livre12", 12)}) {
            SCOPED_TRACE(s.Name + (optimised ? ", the twelfth deleted and optimised" : ""));
            Make(s, s.Rows);
            if (optimised) {
                DeleteSlot(s, s.Rows);
                TDataCursor& c = Closed(s.Name);
                OptimizeTable(c, "", true);  // in the order of the primary index
                delete &c;
            }
            TTablePatcher p(dir.path, s.Name);
            const int32_t slots = p.DataHeader().NextEndingRecord - 1;
            ASSERT_EQ(slots, optimised ? s.Rows - 1 : s.Rows);
            ASSERT_EQ(p.DataHeader().LastRecordID, s.Rows);
            const auto files = Files(s.Name);
            const std::vector<std::string> original = Values(s.Name);
            for (int32_t n : {1, 2, 5, slots - 1, slots}) {  // the first two, one amid the others, the last two
                const std::vector<uint8_t> slot = p.Slot(n);
                const int32_t id = ReadValue<int32_t>(slot.data() + kRecordIDOffset);
                ASSERT_EQ(id, n);
                for (int bit = 0; bit < 32; ++bit) {
                    const auto flipped = static_cast<int32_t>(static_cast<uint32_t>(id) ^ (1u << bit));
                    if (flipped > 0 && flipped <= s.Rows) continue;  // an ID a record may have
                    SCOPED_TRACE("record " + std::to_string(n) + " ID " + std::to_string(flipped));
                    PutBack(files);
                    std::vector<uint8_t> damaged = slot;
                    WriteValue(damaged.data() + kRecordIDOffset, flipped);
                    p.SetSlot(n, damaged);
                    std::vector<std::string> log;
                    const std::vector<std::string> rows = Repaired(s.Name, &log);
                    const bool lastOfOptimised = optimised && n == slots;
                    const bool rebuilt = std::any_of(log.begin(), log.end(), [](const std::string& l) {
                        return l.find("Indexes do not match record data") != std::string::npos;
                    });
                    bool right = rows == original && Names(log, n);
                    if (!lastOfOptimised) right = right && p.Slot(n) == slot && (n == slots || !rebuilt);
                    EXPECT_TRUE(tally.Add(s.Name + (optimised ? ", optimised" : ""), right))
                        << ::testing::PrintToString(log);
                }
            }
        }
}

}  // namespace
}  // namespace korvel::maintest::torn_records
