/*
 * Builds small tables on disk for the component tests and hands out table components tied to them
 * by name. TableTest opens a database component on the scratch folder in SetUp; MakeClients and
 * MakeReceivables then create a table and append its rows through a TDataCursor on that database's
 * handle, without using a table component. The handle is needed for both steps, so the database
 * must be open first, and a table must be created before AddRow can open it.
 */
#pragma once
// Tables shaped like the program's clients (T04_CLIE), receivables (T06_AREC) and configuration
// (T03_CONF), made and filled through the cursor, and a database component on a scratch folder.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/table/table.h"
#include "engine/core/cursor/cursor.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/calendar.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::tabletest {

inline TFieldDefinition Fld(uint16_t num, const std::string& name, uint8_t type, uint16_t length = 0,
                            uint8_t subType = 0) {
    return testutil::Field(num, name, type, length, subType);
}

// KeyFields takes field numbers, which count from 1, not positions in the field list. KeySize
// keeps its default, as no width is given here.
inline TIndexDefinition IndexOn(const std::string& name, uint16_t field, bool unique = false) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeyUnique = unique;
    d.KeyFields[0] = field;
    d.KeyFieldCount = 1;
    return d;
}

// Field numbers of the clients table used by the tests.
enum : uint16_t { kNumCliente = 1, kCliente = 2, kEndereco = 3, kCidade = 6, kEstado = 7, kDataNasc = 19, kDesativado = 30 };
// Of the receivables table.
enum : uint16_t { kNumTitulo = 1, kTitCliente = 2, kDocumento = 3, kEmissao = 5, kVencimento = 6, kValor = 7, kQuitacao = 11, kHistorico = 12 };

inline std::vector<TFieldDefinition> ClientFields() {
    std::vector<TFieldDefinition> f = {
        Fld(1, "T04_NumCliente", fldINTEGER, 0, fldstAUTOINC), Fld(2, "T04_Cliente", fldSTRING, 60),
        Fld(3, "T04_ENDERECO", fldSTRING, 40), Fld(4, "T04_PONTOREFER", fldSTRING, 40),
        Fld(5, "T04_BAIRRO", fldSTRING, 20), Fld(6, "T04_CIDADE", fldSTRING, 30), Fld(7, "T04_ESTADO", fldSTRING, 2),
        Fld(8, "T04_CEP", fldSTRING, 10), Fld(9, "T04_INTERNET", fldSTRING, 40), Fld(10, "T04_SITE", fldSTRING, 40),
        Fld(11, "T04_IDENTIDADE", fldSTRING, 15), Fld(12, "T04_CPF", fldSTRING, 13), Fld(13, "T04_CNPJ", fldSTRING, 15),
        Fld(14, "T04_INSCRICAO", fldSTRING, 20), Fld(15, "T04_Telefone1", fldSTRING, 18),
        Fld(16, "T04_Telefone2", fldSTRING, 18), Fld(17, "T04_FONECONTATO", fldSTRING, 18),
        Fld(18, "T04_NOMECONTATO", fldSTRING, 18), Fld(19, "T04_DATANASC", fldDATE),
        Fld(20, "T04_DATACADASTRO", fldDATE), Fld(21, "T04_ESCOLARIDADE", fldSTRING, 30),
        Fld(22, "T04_NATURALIDADE", fldSTRING, 30), Fld(23, "T04_SEXO", fldINTEGER), Fld(24, "T04_SEXO2", fldSTRING, 1),
        Fld(25, "T04_NOMEPAI", fldSTRING, 40), Fld(26, "T04_NOMEMAE", fldSTRING, 40),
        Fld(27, "T04_CONJUGE", fldSTRING, 40), Fld(28, "T04_OBS1", fldSTRING, 60), Fld(29, "T04_OBS2", fldSTRING, 60),
        Fld(30, "T04_Desativado", fldBOOLEAN), Fld(31, "T04_Exclusao", fldDATE)};
    f[0].Required = true;  // the engine fills it; the dataset must not ask for it
    return f;
}

inline std::vector<TFieldDefinition> ReceivableFields() {
    std::vector<TFieldDefinition> f = {
        Fld(1, "T06_NumTitulo", fldINTEGER, 0, fldstAUTOINC), Fld(2, "T06_NumCliente", fldINTEGER),
        Fld(3, "T06_Documento", fldSTRING, 10), Fld(4, "T06_Parcela", fldSTRING, 10), Fld(5, "T06_Emissao", fldDATE),
        Fld(6, "T06_Vencimento", fldDATE), Fld(7, "T06_Valor", fldFLOAT), Fld(8, "T06_Juros", fldFLOAT),
        Fld(9, "T06_Total", fldFLOAT), Fld(10, "T06_ValorPago", fldFLOAT), Fld(11, "T06_Quitacao", fldDATE),
        Fld(12, "T06_Historico", fldSTRING, 60), Fld(13, "T06_NumBanco", fldINTEGER), Fld(14, "T06_NumPlano", fldINTEGER),
        Fld(15, "T06_ORIGEMPARCIAL", fldINTEGER), Fld(16, "T06_Exclusao", fldDATE)};
    // The list counts from 0 and field numbers from 1, so f[13] is field 14, T06_NumPlano. The
    // default is written as text although the field is an integer.
    f[13].Default = "1";
    return f;
}

// The first and third names differ only in case. With eight clients, an exact match on "Campinas"
// finds clients 1 and 5, while one that ignores case also finds 3 and 7.
inline const char* kCities[] = {"Campinas", "Santos", "CAMPINAS", "Sorocaba"};

class TableTest : public comptest::ComponentTest {
protected:
    // The name and the directory are set before Open. The name must stay the one that Table()
    // gives its components.
    void SetUp() override {
        ComponentTest::SetUp();
        db = new TKORVELDatabase();
        db->SetDatabaseName("Dados");
        db->SetDirectory(dir.Path());
        db->Open();
    }
    void TearDown() override { delete db; }

    // Slot 0 of the definitions belongs to the primary index, so the secondary ones move up by
    // one: for the receivables, I06_NUMCLIENTE lands in slot 1 and I06_VENCIMENTO in slot 2. The
    // count passed to CreateTable leaves the primary out, so it is 2 there.
    void Create(const std::string& name, const std::vector<TFieldDefinition>& fields,
                const std::vector<TIndexDefinition>& secondary, TIndexDefinition primary) {
        TIndexDefinitions defs{};
        defs[0] = primary;
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", name, 4096, 512, 0, nullptr, TCharSet(), TCharSet(), false, fields,
                       static_cast<uint8_t>(secondary.size()), defs, false);
    }
    // Appends one row through a cursor of its own. The buffer is sized once the cursor is open,
    // and InitRecord runs before fill, so fields that fill doesn't touch keep their initial state.
    template <class Fill>
    void AddRow(const std::string& table, Fill fill) {
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(table);
        c->OpenCursor();
        std::vector<uint8_t> r(c->RecordSize(), 0);
        c->InitRecord(r.data());
        fill(*c, r.data());
        c->AppendRecord(r.data());
        c->CloseCursor(false);
    }
    static void PutText(TDataCursor& c, uint16_t field, uint8_t* r, const std::string& text) {
        c.PutField(static_cast<int16_t>(field), r, text.c_str());
    }
    // Passes the address of the value, so T must have the width the field is stored in: int16_t
    // for a boolean, int32_t for an integer or a date, double for a float.
    template <class T>
    static void PutValue(TDataCursor& c, uint16_t field, uint8_t* r, T value) {
        c.PutField(static_cast<int16_t>(field), r, &value);
    }
    // The result of the encoding isn't checked, so callers must pass days that exist.
    static int32_t Day(int y, int m, int d) {
        int32_t n = 0;
        platform::TryEncodeDate(y, m, d, n);
        return n;
    }

    // Clients 1..n: "CLIENTE <n>" (names sort in the reverse order of numbers), cities in turn.
    void MakeClients(int n) {
        Create("T04_CLIE", ClientFields(), {IndexOn("I04_CLIENTE", kCliente)}, IndexOn("", kNumCliente, true));
        for (int i = 1; i <= n; ++i)
            AddRow("T04_CLIE", [&](TDataCursor& c, uint8_t* r) {
                // Client 1 gets 'Y' and client 3 gets 'W'. Letters last up to client 25, which
                // gets 'A', so n should not exceed 25.
                PutText(c, kCliente, r, "CLIENTE " + std::string(1, static_cast<char>('Z' - i)));
                PutText(c, kCidade, r, kCities[(i - 1) % 4]);
                PutText(c, kEstado, r, "SP");
                PutValue(c, kDataNasc, r, Day(1980, 1, i));
                // The type is spelled out because a bare 0 would be deduced as int and hand over a
                // value of the wrong width.
                PutValue<int16_t>(c, kDesativado, r, 0);
            });
    }
    // Receivables: for each client 1..clients, `per` entries of 100 * client + k.
    void MakeReceivables(int clients, int per) {
        Create("T06_AREC", ReceivableFields(), {IndexOn("I06_NUMCLIENTE", kTitCliente), IndexOn("I06_VENCIMENTO", kVencimento)},
               IndexOn("", kNumTitulo, true));
        for (int cl = 1; cl <= clients; ++cl)
            for (int k = 1; k <= per; ++k)
                AddRow("T06_AREC", [&](TDataCursor& c, uint8_t* r) {
                    PutValue<int32_t>(c, kTitCliente, r, cl);
                    PutText(c, kDocumento, r, "D" + std::to_string(cl) + "-" + std::to_string(k));
                    PutValue(c, kEmissao, r, Day(2024, 1, 1));
                    // Entry 2 of client 1 and entry 1 of client 2 both fall due on 3 February, so
                    // the due date index holds duplicates. February 2024 has 29 days, which bounds
                    // clients + per.
                    PutValue(c, kVencimento, r, Day(2024, 2, k + cl));
                    // Entry 3 of client 2 is worth 203.25. The quarter is exact in binary, so sums
                    // can be compared without a tolerance.
                    PutValue(c, kValor, r, 100.0 * cl + k + 0.25);
                    PutText(c, kHistorico, r, "Venda");
                });
    }

    // The component comes back unopened and belongs to the caller.
    std::unique_ptr<TKORVELTable> Table(const std::string& name) {
        auto t = std::make_unique<TKORVELTable>();
        t->SetDatabaseName("Dados");
        t->SetTableName(name);
        return t;
    }

    TKORVELDatabase* db = nullptr;
};

}  // namespace korvel::tabletest
