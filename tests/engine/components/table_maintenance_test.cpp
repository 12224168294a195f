// Table maintenance through the table component: the re-index sequence the program runs on its ten
// tables (verify, repair while damaged, delete every index, add the primary index without a name,
// then the secondaries) on tables of the program's layout and on a damaged copy, and the
// index operations, renames and emptying on open and closed tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/lib/support/keys.h"
#include "engine/core/tables/data_file.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// One program table as data for the tests: CreateProgramTable parses Columns, Fill writes through
// TextColumn, and ReIndex builds the indexes from Primary and Secondary. The char pointers hold
// string literals. Use "" rather than null for an absent primary index, because the code reads
// *t.Primary to test it.
struct TProgramTable {
    const char* Name;
    const char* Columns;
    const char* Primary;                   // empty: no primary index
    std::vector<std::pair<std::string, std::string>> Secondary;  // name, column
    const char* TextColumn;                // filled with a distinct text per row
};

// The list is built on the first call and then lives for the whole run, so callers may keep
// references to its entries. Order matters: the damaged-copy test takes entry 3 by position and
// expects the T04_CLIE layout there, so add new tables at the end.
const std::vector<TProgramTable>& ProgramTables() {
    static const std::vector<TProgramTable> tables = {
        {"T01_USUA", "T01_NumUsuario AUTOINC, T01_Usuario VARCHAR(20), T01_Senha VARCHAR(20)", "T01_NUMUSUARIO", {},
         "T01_Usuario"},
        {"T02_ACES", "T02_NUMACESSO AUTOINC, T02_NumUsuario INTEGER, T02_Acao VARCHAR(60), T02_Acesso VARCHAR(1)",
         "T02_NUMACESSO", {}, "T02_Acao"},
        {"T03_CONF",
         "T03_Rodape VARCHAR(60), T03_MarSup INTEGER, T03_PedeSenha BOOLEAN, T03_Emitente VARCHAR(40), "
         "T03_Cidade VARCHAR(40), T03_EmiteRecibo BOOLEAN DEFAULT TRUE, T03_CNPJ VARCHAR(40), T03_Skin SMALLINT DEFAULT 4, "
         "T03_ArqFoto VARCHAR(60), T03_EXIGIRBANCO BOOLEAN DEFAULT TRUE, T03_UltReordena DATE, "
         "T03_AtualizaCliente BOOLEAN DEFAULT FALSE, T03_AtualizaFornec BOOLEAN DEFAULT FALSE, "
         "T03_AtualizaGrupo BOOLEAN DEFAULT FALSE, T03_AtualizaPlano BOOLEAN DEFAULT FALSE, "
         "T03_AtualizaBanco BOOLEAN DEFAULT FALSE, T03_PastaBackup VARCHAR(100), T03_Relatorio BOOLEAN DEFAULT TRUE",
         "", {}, "T03_Rodape"},
        {"T04_CLIE",
         "T04_NumCliente AUTOINC, T04_Cliente VARCHAR(60), T04_ENDERECO VARCHAR(40), T04_PONTOREFER VARCHAR(40), "
         "T04_BAIRRO VARCHAR(20), T04_CIDADE VARCHAR(30), T04_ESTADO VARCHAR(2), T04_CEP VARCHAR(10), "
         "T04_INTERNET VARCHAR(40), T04_SITE VARCHAR(40), T04_IDENTIDADE VARCHAR(15), T04_CPF VARCHAR(13), "
         "T04_CNPJ VARCHAR(15), T04_INSCRICAO VARCHAR(20), T04_Telefone1 VARCHAR(18), T04_Telefone2 VARCHAR(18), "
         "T04_FONECONTATO VARCHAR(18), T04_NOMECONTATO VARCHAR(18), T04_DATANASC DATE, T04_DATACADASTRO DATE, "
         "T04_ESCOLARIDADE VARCHAR(30), T04_NATURALIDADE VARCHAR(30), T04_SEXO INTEGER, T04_SEXO2 VARCHAR(01), "
         "T04_NOMEPAI VARCHAR(40), T04_NOMEMAE VARCHAR(40), T04_CONJUGE VARCHAR(40), T04_OBS1 VARCHAR(60), "
         "T04_OBS2 VARCHAR(60), T04_Desativado BOOLEAN, T04_Exclusao DATE",
         "T04_NUMCLIENTE", {{"I04_CLIENTE", "T04_CLIENTE"}}, "T04_Cliente"},
        {"T05_FORN",
         "T05_NumFornec AUTOINC, T05_Fornecedor VARCHAR(60), T05_ENDERECO VARCHAR(40), T05_PONTOREFER VARCHAR(40), "
         "T05_BAIRRO VARCHAR(20), T05_CIDADE VARCHAR(30), T05_ESTADO VARCHAR(2), T05_CEP VARCHAR(10), "
         "T05_INTERNET VARCHAR(40), T05_SITE VARCHAR(40), T05_CNPJ VARCHAR(15), T05_Inscricao VARCHAR(20), "
         "T05_Telefone1 VARCHAR(18), T05_TELEFONE2 VARCHAR(18), T05_FAX VARCHAR(18), T05_Contato VARCHAR(40), "
         "T05_DATACADASTRO DATE, T05_OBS1 VARCHAR(60), T05_OBS2 VARCHAR(60), T05_Desativado BOOLEAN DEFAULT FALSE, "
         "T05_Exclusao DATE",
         "T05_NUMFORNEC", {{"I05_FORNECEDOR", "T05_FORNECEDOR"}}, "T05_Fornecedor"},
        {"T06_AREC",
         "T06_NumTitulo AUTOINC, T06_NumCliente INTEGER, T06_Documento VARCHAR(10), T06_Parcela VARCHAR(10), "
         "T06_Emissao DATE, T06_Vencimento DATE, T06_Valor FLOAT, T06_Juros FLOAT, T06_Total FLOAT, "
         "T06_ValorPago FLOAT DEFAULT 0, T06_Quitacao DATE, T06_Historico VARCHAR(60), T06_NumBanco INTEGER DEFAULT 0, "
         "T06_NumPlano INTEGER DEFAULT 1, T06_ORIGEMPARCIAL INTEGER DEFAULT 0, T06_Exclusao DATE",
         "T06_NUMTITULO",
         {{"I06_NUMCLIENTE", "T06_NUMCLIENTE"}, {"I06_VENCIMENTO", "T06_VENCIMENTO"}, {"I06_QUITACAO", "T06_QUITACAO"},
          {"I06_NUMBANCO", "T06_NUMBANCO"}, {"I06_NUMPLANO", "T06_NUMPLANO"}},
         "T06_Historico"},
        {"T07_APAG",
         "T07_NumTitulo AUTOINC, T07_NumFornec INTEGER, T07_Documento VARCHAR(10), T07_Parcela VARCHAR(10), "
         "T07_Emissao DATE, T07_Vencimento DATE, T07_Valor FLOAT, T07_Juros FLOAT, T07_Total FLOAT, "
         "T07_ValorPago FLOAT DEFAULT 0, T07_Quitacao DATE, T07_Historico VARCHAR(60), T07_NumBanco INTEGER DEFAULT 0, "
         "T07_NumPlano INTEGER DEFAULT 2, T07_ORIGEMPARCIAL INTEGER DEFAULT 0, T07_Exclusao DATE, "
         "T07_Cheque INTEGER DEFAULT 0, T07_ChequePre BOOLEAN DEFAULT FALSE, T07_Transferencia BOOLEAN DEFAULT FALSE, "
         "T07_SaldoInicial BOOLEAN DEFAULT FALSE, T07_Operacao VARCHAR(03)",
         "T07_NUMTITULO",
         {{"I07_NUMFORNEC", "T07_NUMFORNEC"}, {"I07_VENCIMENTO", "T07_VENCIMENTO"}, {"I07_QUITACAO", "T07_QUITACAO"},
          {"I07_NUMBANCO", "T07_NUMBANCO"}, {"I07_NUMPLANO", "T07_NUMPLANO"}},
         "T07_Historico"},
        {"T08_BANC",
         "T08_NumBanco AUTOINC, T08_Banco VARCHAR(40), T08_AGENCIA VARCHAR(10), T08_Desativado BOOLEAN DEFAULT FALSE, "
         "T08_Exclusao DATE",
         "T08_NUMBANCO", {{"I08_BANCO", "T08_BANCO"}}, "T08_Banco"},
        {"T09_GRUP", "T09_NumGrupo AUTOINC, T09_Grupo VARCHAR(30), T09_Desativado BOOLEAN, T09_Exclusao DATE",
         "T09_NUMGRUPO", {{"I09_GRUPO", "T09_GRUPO"}}, "T09_Grupo"},
        {"T10_PLAN",
         "T10_NumPlano AUTOINC, T10_Plano VARCHAR(30), T10_NumGrupo INTEGER, T10_Tipo INTEGER, T10_Obs VARCHAR(60), "
         "T10_Desativado BOOLEAN, T10_Exclusao DATE",
         "T10_NUMPLANO", {{"I10_PLANO", "T10_PLANO"}, {"I10_NUMGRUPO", "T10_NUMGRUPO"}}, "T10_Plano"},
    };
    return tables;
}

class TableMaintenance : public TableTest {
protected:
    // The table from its column list ("name TYPE[(length)] [DEFAULT value]", comma-separated), with
    // the engine's default primary index; the re-index gives it the program's indexes.
    void CreateProgramTable(const TProgramTable& t, const std::string& name) {
        std::vector<TFieldDefinition> fields;
        // The extra comma closes the last column, so the loop below handles it like the others and
        // needs no tail case.
        std::string columns = std::string(t.Columns) + ",";
        // comma gets its value in the condition, before the body or the step reads it. The split
        // knows nothing of brackets, so a type with a comma inside them, such as a length and a
        // scale, would be cut in two.
        for (size_t start = 0, comma; (comma = columns.find(',', start)) != std::string::npos; start = comma + 1) {
            std::istringstream in(columns.substr(start, comma - start));
            // Words that a column lacks stay empty: "T01_NumUsuario AUTOINC" leaves keyword and
            // value as "". Extraction also skips the blank after each comma. A default value has
            // to be a single word, since only one is read.
            std::string fieldName, type, keyword, value;
            in >> fieldName >> type >> keyword >> value;
            uint16_t length = 0;
            // For "VARCHAR(20)" the bracket is at position 7. stoi reads "20)" and stops at the
            // bracket, giving 20, and the resize leaves "VARCHAR" for the map lookup. A leading
            // zero does no harm: "VARCHAR(03)" gives 3.
            if (const size_t open = type.find('('); open != std::string::npos) {
                length = static_cast<uint16_t>(std::stoi(type.substr(open + 1)));
                type.resize(open);
            }
            // Each type word maps to a field type and a subtype; AUTOINC is an ordinary integer
            // told apart only by its subtype. The lookup uses at(), so a type word not listed here
            // throws instead of creating a field of the wrong kind.
            static const std::map<std::string, std::pair<uint8_t, uint8_t>> kinds = {
                {"AUTOINC", {fldINTEGER, fldstAUTOINC}}, {"INTEGER", {fldINTEGER, 0}}, {"SMALLINT", {fldSMALLINT, 0}},
                {"VARCHAR", {fldSTRING, 0}}, {"BOOLEAN", {fldBOOLEAN, 0}}, {"DATE", {fldDATE, 0}}, {"FLOAT", {fldFLOAT, 0}}};
            const auto kind = kinds.at(type);
            // Field numbers count from 1 in column order, so the first column, added while fields
            // is still empty, gets number 1.
            TFieldDefinition f = Fld(static_cast<uint16_t>(fields.size() + 1), fieldName, kind.first, length, kind.second);
            if (keyword == "DEFAULT") f.Default = value;
            fields.push_back(f);
        }
        Create(name, fields, {}, TIndexDefinition());
    }
    // rows rows, each with the text "ROW <n>" (names in the reverse order of n) in the table's text
    // column; returns the texts in the primary order.
    std::vector<std::string> Fill(const TProgramTable& t, const std::string& name, int rows) {
        auto tbl = Table(name);
        tbl->Open();
        std::vector<std::string> texts;
        for (int i = 0; i < rows; ++i) {
            tbl->Append();
            // Row 0 gets "ROW 1000", row 1 "ROW 999" and row 39 "ROW 961". Compared as text, "ROW
            // 1000" comes before "ROW 961", so the sorted order is 1000, 961, 962 up to 999. That
            // is neither the insertion order nor its reverse, so a read through the wrong index
            // shows. The longest text has 8 characters and fits the shortest text column,
            // VARCHAR(20).
            const std::string text = "ROW " + std::to_string(1000 - i);
            tbl->FieldByName(t.TextColumn)->SetAsString(text);
            tbl->Post();
            texts.push_back(text);
        }
        return texts;
    }
    // An empty index name reads in the table's primary order. Comparing the returned list with an
    // expected one checks the number of rows, their texts and their order at once.
    std::vector<std::string> Texts(const std::string& name, const std::string& column, const std::string& index = {}) {
        auto tbl = Table(name);
        tbl->SetIndexName(index);
        tbl->Open();
        std::vector<std::string> texts;
        for (tbl->First(); !tbl->Eof(); tbl->Next()) texts.push_back(tbl->FieldByName(column)->AsString());
        return texts;
    }
    // The program's re-index of one table: verify, repair up to three times while damage is
    // reported, delete every index, add the primary index without a name, then the secondaries.
    void ReIndex(TKORVELTable& tbl, const TProgramTable& t, const std::string& name, int* repairs = nullptr) {
        // The name of an open table can't be changed, so the close comes first. This lets one
        // component go through several tables in turn.
        tbl.Close();
        tbl.SetTableName(name);
        tbl.SetExclusive(true);
        // A failed ASSERT leaves only this helper, not the test that called it. The caller then
        // goes on to its own checks with the table in whatever state the re-index had reached.
        ASSERT_TRUE(tbl.Exists());
        bool sound = tbl.VerifyTable();
        int runs = 0;
        // runs counts the repair calls made. A table that verifies gives 0, one made sound by the
        // first repair gives 1, and three repairs without success end the loop with runs at 3 and
        // sound still false.
        for (; !sound && runs < 3; ++runs) sound = tbl.RepairTable(false);
        // Stored ahead of the assertion, so the caller has the count even when the repairs failed.
        if (repairs) *repairs = runs;
        ASSERT_TRUE(sound) << name;
        tbl.DeleteAllIndexes();
        // T03_CONF has an empty Primary, so nothing is added for it after the delete. The primary
        // index is added before the secondaries, and the first test relies on finding it at
        // position 0.
        if (*t.Primary) tbl.AddIndex("", t.Primary, ixPrimary);
        for (const auto& [index, column] : t.Secondary) tbl.AddIndex(index, column, 0);
    }
};

// All ten tables are created and filled before the first is re-indexed, and one component then
// handles them in turn. A setting carried over from one table to the next would therefore show in
// the checks that follow.
TEST_F(TableMaintenance, ReIndexOfTheProgramsTenTablesKeepsEveryRecordAndRebuildsTheirIndexes) {
    std::map<std::string, std::vector<std::string>> before;
    for (const TProgramTable& t : ProgramTables()) {
        CreateProgramTable(t, t.Name);
        // The configuration table gets 2 rows and the other nine get 40 each. The texts are kept
        // by table name for the comparison after the re-index.
        before[t.Name] = Fill(t, t.Name, std::string(t.Name) == "T03_CONF" ? 2 : 40);
    }
    TKORVELTable tbl;
    tbl.SetDatabaseName("Dados");
    for (const TProgramTable& t : ProgramTables()) ReIndex(tbl, t, t.Name);
    tbl.Close();

    for (const TProgramTable& t : ProgramTables()) {
        SCOPED_TRACE(t.Name);
        // Equal lists mean that no row was lost, doubled or moved in the primary order. For
        // T03_CONF, which has no primary of its own, the unnamed index gives that order.
        EXPECT_EQ(Texts(t.Name, t.TextColumn), before[t.Name]);
        auto check = Table(t.Name);
        check->Open();
        check->UpdateIndexDefs();
        TKORVELIndexDefs& defs = check->IndexDefs();
        // One unnamed index comes on top of the secondaries: T06_AREC with five secondaries must
        // report 6, and T03_CONF with none must still report 1. The check is an ASSERT because the
        // lines below index into the list.
        ASSERT_EQ(defs.Count(), static_cast<int>(t.Secondary.size()) + 1);
        EXPECT_EQ(defs.Items(0)->Name, "");
        if (*t.Primary) {
            // Letter case is ignored because the column list writes T01_NumUsuario while the
            // primary is given as T01_NUMUSUARIO.
            EXPECT_EQ(CompareTextNoCase(defs.Items(0)->Fields, t.Primary), 0) << defs.Items(0)->Fields;
            EXPECT_TRUE(defs.Items(0)->Options & ixPrimary);
        }
        for (size_t i = 0; i < t.Secondary.size(); ++i) {
            // The secondaries follow the primary in the order ReIndex added them, so entry i of
            // the list is expected at position i + 1.
            EXPECT_EQ(defs.Items(static_cast<int>(i) + 1)->Name, t.Secondary[i].first);
            EXPECT_EQ(defs.Items(static_cast<int>(i) + 1)->Options & (ixUnique | ixDescending | ixCaseInsensitive), 0);
        }
        check->Close();
        // A secondary index on the text column reads the rows in text order.
        if (!t.Secondary.empty() && CompareTextNoCase(t.Secondary[0].second, t.TextColumn) == 0) {
            // Five tables reach this point: T04_CLIE, T05_FORN, T08_BANC, T09_GRUP and T10_PLAN.
            // T01 to T03 have no secondaries, and the first secondary of T06_AREC and T07_APAG is
            // on a number column.
            std::vector<std::string> sorted = before[t.Name];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(Texts(t.Name, t.TextColumn, t.Secondary[0].first), sorted);
        }
    }
}

TEST_F(TableMaintenance, ADamagedCopyIsRepairedAndReIndexedWithNoRecordLost) {
    // Entry 3 is the T04_CLIE layout, with a primary on its number and one secondary on the
    // client's name, which is also the text column.
    const TProgramTable& clients = ProgramTables()[3];
    CreateProgramTable(clients, "T04_CLIE");
    const std::vector<std::string> rows = Fill(clients, "T04_CLIE", 300);
    {
        auto src = Table("T04_CLIE");
        src->CopyTable("", "T04_COPY", true);
    }
    // The copy is compared while still undamaged, so a difference found at the end can only come
    // from the damage or its repair.
    EXPECT_EQ(Texts("T04_COPY", "T04_Cliente"), rows);

    // Damage to the closed copy: a record count three too high, the record ID of the second record
    // given to the fifth as well, and garbage over half of the index file's pages.
    const std::string base = dir.Path() + "/T04_COPY";
    {
        // Opening for both reading and writing keeps the file's contents; an output stream without
        // the in flag would cut the file to zero length.
        std::fstream dat(base + ".dat", std::ios::in | std::ios::out | std::ios::binary);
        std::vector<uint8_t> raw(kTableHeaderSize);
        dat.read(reinterpret_cast<char*>(raw.data()), kTableHeaderSize);
        TDataHeader h = UnpackDataHeader(raw.data());
        // Checks that the header unpacks as expected before anything is written. The count then
        // becomes 303 while the file still holds 300 rows.
        ASSERT_EQ(h.RecordCount, 300);
        h.RecordCount += 3;
        PackDataHeader(h, raw.data());
        dat.seekp(0);
        dat.write(reinterpret_cast<const char*>(raw.data()), kTableHeaderSize);
        // Byte offset of the record ID of the n-th record, with n counted from 1: the header, then
        // one definition for each field, then n - 1 whole records, then 5 bytes into the record.
        // slot(5) therefore lies three record lengths after slot(2). The casts make the
        // multiplications run in the wide offset type.
        const auto slot = [&](int n) {
            return static_cast<std::streamoff>(kTableHeaderSize) + static_cast<std::streamoff>(kFieldDefinitionSize) * h.FieldCount +
                   static_cast<std::streamoff>(n - 1) * h.RecordLength + 5;
        };
        char id[4];
        dat.seekg(slot(2));
        dat.read(id, 4);
        // A file stream needs a seek between reading and writing. This one gives that and also
        // moves from the second record to the fifth.
        dat.seekp(slot(5));
        dat.write(id, 4);
        std::fstream idx(base + ".idx", std::ios::in | std::ios::out | std::ios::binary);
        idx.seekp(0, std::ios::end);
        const std::streamoff size = idx.tellp();
        // Makes sure that the half overwritten below is more than 4096 bytes. The junk starts at
        // size / 2 and is size / 2 long, so it ends within the file and doesn't make it longer.
        ASSERT_GT(size, 8192);
        idx.seekp(size / 2);
        const std::string junk(static_cast<size_t>(size / 2), '\xA5');
        idx.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        // A failed read or write leaves its mark on the stream, so one check at the end covers all
        // the steps above. Both streams close at the end of this block, which puts the damage on
        // disk before the component opens the copy.
        ASSERT_TRUE(dat.good() && idx.good());
    }
    TKORVELTable tbl;
    tbl.SetDatabaseName("Dados");
    std::vector<std::string> log;
    // The lines are only gathered. The test asks that there be some and doesn't fix their wording.
    tbl.OnRepairLog = [&](TKORVELDataSet&, const std::string& line) { log.push_back(line); };
    int repairs = 0;
    ReIndex(tbl, clients, "T04_COPY", &repairs);
    tbl.Close();
    // At least one repair run proves that VerifyTable noticed the damage. With 0 the checks below
    // would say nothing about repairing.
    EXPECT_GE(repairs, 1);
    EXPECT_FALSE(log.empty());
    // The order can be compared as well, because the rebuilt primary index is on T04_NUMCLIENTE
    // and not on the record ID that was damaged.
    EXPECT_EQ(Texts("T04_COPY", "T04_Cliente"), rows);
    std::vector<std::string> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Texts("T04_COPY", "T04_Cliente", "I04_CLIENTE"), sorted);
    tbl.SetTableName("T04_COPY");
    EXPECT_TRUE(tbl.VerifyTable());
}

TEST_F(TableMaintenance, IndexOperationsRenameAndEmptyOnOpenAndClosedTables) {
    MakeClients(5);
    auto t = Table("T04_CLIE");
    t->SetExclusive(true);
    t->Open();
    // Operations that need a closed table refuse an open one before reaching the engine.
    for (auto op : std::vector<std::function<void()>>{[&] { t->VerifyTable(); }, [&] { t->RepairTable(); },
                                                      [&] { t->DeleteTable(); }, [&] { t->RenameTable("X"); },
                                                      [&] { t->OptimizeTable("", true); }, [&] { t->UpgradeTable(); }})
        EXPECT_EQ(ErrorOf(op), "Cannot perform this operation on an open dataset");

    // A descending index with no descending fields: every key field descends.
    t->AddIndex("ByCity", "T04_CIDADE;T04_Cliente", ixDescending);
    // Refreshes the component's list of definitions so that Find sees the index just added.
    t->UpdateIndexDefs();
    TKORVELIndexDef* d = t->IndexDefs().Find("ByCity");
    EXPECT_EQ(d->DescFields, "T04_CIDADE;T04_Cliente");
    t->SetIndexName("ByCity");
    t->First();
    // Client 4 lives in Sorocaba. With both key fields descending, that city comes first although
    // the row was the fourth entered.
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Sorocaba");
    // Deleting the active index puts the table on its primary index.
    t->DeleteIndex("bycity");
    // The index was deleted as "bycity" though it was created as "ByCity", so the name is matched
    // without regard to case. Deleting it a second time, below, throws.
    EXPECT_EQ(t->IndexName(), "");
    t->First();
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 1);
    EXPECT_THROW(t->DeleteIndex("ByCity"), std::exception);
    // An unknown field is refused before the engine builds anything.
    EXPECT_EQ(ErrorOf([&] { t->AddIndex("Bad", "T04_NADA", 0); }), "Field 'T04_NADA' not found");

    // Emptying works on the open table, unlike the operations refused above. The table stays open
    // with no rows, at its end.
    t->EmptyTable();
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_TRUE(t->Eof());
    t->Close();

    // The component takes over the new name, so the open, the delete and the last Exists below all
    // act on T04_NOVO.
    t->RenameTable("T04_NOVO");
    EXPECT_EQ(t->TableName(), "T04_NOVO");
    EXPECT_FALSE(std::ifstream(dir.Path() + "/T04_CLIE.dat").good());
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();
    t->DeleteTable();
    EXPECT_FALSE(t->Exists());
}

}  // namespace

namespace {

// A table of number, name and city defined on the component.
void DefineClients(TKORVELTable& t) {
    // Starting from an empty list keeps repeated calls from adding the three fields twice. The
    // rows in the test set only Name: Num is numbered by the engine and City falls back to
    // "Santos".
    t.FieldDefs().Clear();
    t.FieldDefs().Add("Num", TFieldType::ftAutoInc);
    t.FieldDefs().Add("Name", TFieldType::ftString, 40, true);
    t.FieldDefs().Add("City", TFieldType::ftString, 30, false, "Santos");
}

// Keeps the long argument list in one place. The fields and indexes come from the component's own
// FieldDefs and IndexDefs, so those must be filled in before the call. "clients" becomes the
// table's description.
void CreateDefault(TKORVELTable& t) { t.CreateTable(0, 1, 0, false, "", "clients", 4096, 512, -1, "", nullptr, "", ""); }

TEST_F(TableMaintenance, CreateTablePutsThePrimaryDefinitionFirstAndRefusesTwo) {
    TKORVELTable t;
    t.SetDatabaseName("Dados");
    t.SetTableName("CLI");
    DefineClients(t);
    // The secondary is added ahead of the primary on purpose: the created table must list "Key" at
    // position 0 and "ByName" at position 1.
    t.IndexDefs().Add("ByName", "Name", 0);
    t.IndexDefs().Add("Key", "Num", ixPrimary);
    CreateDefault(t);
    t.Open();
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs().Count(), 2);
    EXPECT_TRUE(t.IndexDefs().Items(0)->Options & ixPrimary);
    EXPECT_EQ(t.IndexDefs().Items(0)->Fields, "Num");
    EXPECT_EQ(t.IndexDefs().Items(1)->Name, "ByName");
    for (const char* name : {"Rui", "Ana"}) {
        t.Append();
        t.FieldByName("Name")->SetAsString(name);
        t.Post();
    }
    t.First();
    EXPECT_EQ(t.FieldByName("City")->AsString(), "Santos");  // the stored default
    EXPECT_EQ(t.Description(), "clients");
    t.Close();

    // Without index definitions: the engine's record-ID primary index and nothing else.
    TKORVELTable plain;
    plain.SetDatabaseName("Dados");
    plain.SetTableName("PLAIN");
    DefineClients(plain);
    CreateDefault(plain);
    plain.Open();
    // This brings in the definitions of the stored table. The component was given none, yet one on
    // RecordID is there afterwards.
    plain.UpdateIndexDefs();
    ASSERT_EQ(plain.IndexDefs().Count(), 1);
    EXPECT_EQ(plain.IndexDefs().Items(0)->Fields, "RecordID");
    plain.Close();

    TKORVELTable bad;
    bad.SetDatabaseName("Dados");
    bad.SetTableName("BAD");
    DefineClients(bad);
    bad.IndexDefs().Add("Key", "Num", ixPrimary);
    // Two definitions marked primary stop the creation. After the Clear below, the second attempt
    // fails on its unknown field alone.
    bad.IndexDefs().Add("Key2", "Name", ixPrimary);
    EXPECT_EQ(ErrorOf([&] { CreateDefault(bad); }), "Only one primary index allowed per table");
    bad.IndexDefs().Clear();
    bad.IndexDefs().Add("ByX", "Nowhere", 0);
    EXPECT_EQ(ErrorOf([&] { CreateDefault(bad); }), "Field 'Nowhere' not found");
    // Covers both failed attempts: neither left a table behind.
    EXPECT_FALSE(bad.Exists());
    // An existing table is not overwritten.
    EXPECT_THROW(CreateDefault(t), std::exception);
    // The refused creation left the two rows posted earlier in place.
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(TableMaintenance, AlterTableNumbersANewFieldAfterTheHighestAndKeepsTheData) {
    MakeClients(4);
    auto t = Table("T04_CLIE");
    t->SetExclusive(true);
    // Opening and closing fills FieldDefs from the stored table. The count of 31 checked below and
    // the new field added after it depend on this.
    t->Open();
    t->Close();
    ASSERT_EQ(t->FieldDefs().Count(), 31);
    t->FieldDefs().Add("T04_EMAIL2", TFieldType::ftString, 50);
    // A definition added by hand has number 0 until AlterTable assigns one. The highest number in
    // use is 31, so it becomes 32.
    EXPECT_EQ(t->FieldDefs().Items(31)->FieldNo(), 0);
    // Loads the existing index definitions before the alteration; the check on I04_CLIENTE further
    // down shows that the index came through.
    t->UpdateIndexDefs();
    std::vector<std::string> progress;
    t->AlterTable(0, 1, 0, false, "", "clientes", 4096, 512, -1, "", nullptr, "", "", true);
    EXPECT_EQ(t->FieldDefs().Items(31)->FieldNo(), 32);
    t->Open();
    EXPECT_EQ(t->RecordCount(), 4);
    t->First();
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Campinas");
    // The new field was defined without a default, so the rows that were there before have no
    // value in it.
    EXPECT_TRUE(t->FieldByName("T04_EMAIL2")->IsNull());
    t->FieldDefs();
    t->UpdateIndexDefs();
    EXPECT_GE(t->IndexDefs().IndexOf("I04_CLIENTE"), 0);
    t->Close();
    EXPECT_EQ(t->Description(), "clientes");
    // An open table is refused.
    t->Open();
    EXPECT_EQ(ErrorOf([&] { t->AlterTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", true); }),
              "Cannot perform this operation on an open dataset");
}

// An alteration that would lose data stops with the table as it was, and the component raises the
// error of what stopped it: without a data-lost event, and with one that answers not to go on.
TEST_F(TableMaintenance, AStoppedAlterationRaisesAndKeepsTheTable) {
    MakeClients(5);  // the fifth client lives in the first one's city
    // Each case edits the definitions in memory only, and AlterTable then tries to apply them.
    // error is a part of the expected message, and answerStop says whether a data-lost handler is
    // attached.
    struct Case {
        const char* what;
        std::function<void(TKORVELTable&)> change;
        bool answerStop;
        const char* error;
    } cases[] = {
        {"narrowed city", [](TKORVELTable& t) { t.FieldDefs().Find("T04_CIDADE")->SetSize(3); }, false,
         "# 10000 Invalid field definition specified for the field 'T04_CIDADE'"},
        {"narrowed city, stop", [](TKORVELTable& t) { t.FieldDefs().Find("T04_CIDADE")->SetSize(3); }, true,
         "# 10000 Invalid field definition specified for the field 'T04_CIDADE'"},
        {"unique city", [](TKORVELTable& t) { t.IndexDefs().Add("ByCity", "T04_CIDADE", ixUnique); }, false,
         "# 9729 Duplicate key found in the index 'ByCity'"},
        {"unique city, stop", [](TKORVELTable& t) { t.IndexDefs().Add("ByCity", "T04_CIDADE", ixUnique); }, true,
         "# 9729 Duplicate key found in the index 'ByCity'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with a fresh component, because the change made by the case before is
        // still in the definitions of the old one.
        auto t = Table("T04_CLIE");
        t->SetExclusive(true);
        t->Open();
        t->Close();
        // The open and close above loaded the fields and this loads the indexes. Both lists must
        // be complete before the case changes one of them.
        t->UpdateIndexDefs();
        c.change(*t);
        int asked = 0;
        if (c.answerStop)
            t->OnDataLost = [&](TKORVELDataSet&, uint8_t, const std::string&, bool& go, bool&) {
                // Counts the questions and answers the first with a stop. All five cities are
                // longer than 3 characters, yet exactly one question is expected, because the stop
                // ends the alteration.
                ++asked;
                go = false;
            };
        const std::string error =
            ErrorOf([&] { t->AlterTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", true); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(asked, c.answerStop ? 1 : 0);
        // A second component reads the stored table, so the edited definitions still held by t
        // can't hide a change on disk.
        auto kept = Table("T04_CLIE");
        kept->Open();
        EXPECT_EQ(kept->RecordCount(), 5);
        kept->First();
        EXPECT_EQ(kept->FieldByName("T04_CIDADE")->AsString(), "Campinas");
        kept->UpdateIndexDefs();
        // A negative position means that the name isn't in the list, so the failed unique index
        // left nothing behind.
        EXPECT_LT(kept->IndexDefs().IndexOf("ByCity"), 0);
        kept->Close();
    }
}

}  // namespace
