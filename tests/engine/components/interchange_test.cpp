// Delimited text and table streams through the table component, with their progress events.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/components/params/params.h"
#include "platform/dataset/classes/stream.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// Checks the two ways a table's rows leave and enter the component: delimited text files, and a
// binary table stream passed either directly or inside a parameter. The fixture reads and writes
// files in binary mode, so line ends are compared exactly as stored. Rows made by MakeClients go
// out of T04_CLIE; text comes back into that same table, while streams load into an empty
// T04_COPIA with the same fields. The copy is opened only after its load, and its rows are then
// found by name.
class TableInterchange : public TableTest {
protected:
    std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
};

TEST_F(TableInterchange, ExportAndImportDelimitedTextWithProgress) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    std::vector<uint16_t> progress;
    t->OnExportProgress = [&](TKORVELDataSet&, uint16_t p) { progress.push_back(p); };
    TStringList fields;
    fields.Add("T04_NumCliente");
    fields.Add("T04_Cliente");
    const std::string file = dir.Path() + "/clientes.txt";
    TDelimitedOptions options;
    options.Delimiter = ';';
    options.Headers = true;
    EXPECT_EQ(t->ExportTable(file, &fields, options), 3);  // the table is closed: a temporary cursor
    EXPECT_FALSE(t->Active());
    // Text is quoted while numbers and the header names are not, and each line ends in CR LF, the
    // last one included.
    EXPECT_EQ(Read(file), "T04_NumCliente;T04_Cliente\r\n1;\"CLIENTE Y\"\r\n2;\"CLIENTE X\"\r\n3;\"CLIENTE W\"\r\n");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    fields.Add("Nada");
    // Only the first 20 characters are compared, the prefix of an engine error, so the code and
    // wording after it may vary.
    EXPECT_EQ(ErrorOf([&] { t->ExportTable(file, &fields, options); }).substr(0, 20), "KORVEL Engine Error ");

    // Import into the open table: a named field the table lacks leaves its column out.
    t->Open();
    Write(file, "\"NOVO A\";\"ignorado\";\"Itu\"\r\n\"NOVO B\";\"x\";\"Ubatuba\"\r\n");
    TStringList into;
    into.Add("T04_Cliente");
    into.Add("Nada");
    into.Add("T04_CIDADE");
    // This file starts directly with a row. The delimiter set for the export still applies.
    options.Headers = false;
    EXPECT_EQ(t->ImportTable(file, &into, options), 2);
    EXPECT_EQ(t->RecordCount(), 5);
    EXPECT_TRUE(t->Locate("T04_Cliente", TVariant("NOVO B"), 0));
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Ubatuba");
    // The number is not among the imported columns, so the table assigns it: NOVO B is the second
    // row added after clients 1 to 3.
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
}

TEST_F(TableInterchange, AStreamSavedFromOneTableLoadsIntoAnother) {
    MakeClients(4);
    Create("T04_COPIA", ClientFields(), {}, IndexOn("", kNumCliente, true));
    auto source = Table("T04_CLIE");
    source->Open();
    source->SetIndexFieldNames("T04_Cliente");
    TMemoryStream stream;
    stream.WriteBuffer("lixo", 4);  // emptied first
    source->SaveToStream(stream);
    EXPECT_GT(stream.Size(), 4);
    EXPECT_EQ(source->FieldByName("T04_Cliente")->AsString(), "CLIENTE Y");  // still on its row
    // Client 1 has the greatest name, so there is no row after it. In number order this step would
    // have reached CLIENTE X, so the check also shows that the save kept the index order.
    source->Next();
    EXPECT_EQ(source->FieldByName("T04_Cliente")->AsString(), "CLIENTE Y");  // the last in name order
    auto copy = Table("T04_COPIA");
    int reports = 0;
    copy->OnLoadFromStreamProgress = [&](TKORVELDataSet&, uint16_t) { ++reports; };
    // The stream is handed over as the save left it, with no rewind, and the copy is still closed.
    copy->LoadFromStream(stream);
    EXPECT_GT(reports, 0);
    copy->Open();
    EXPECT_EQ(copy->RecordCount(), 4);
    EXPECT_TRUE(copy->Locate("T04_Cliente", TVariant("CLIENTE W"), 0));
    EXPECT_EQ(copy->FieldByName("T04_CIDADE")->AsString(), "CAMPINAS");
}

// A parameter carries a whole table: assigned from one table it holds the table stream as a
// BLOB, and a second table loads itself from it; a field takes the parameter's value.
TEST_F(TableInterchange, AParameterCarriesATableAndGivesAFieldItsValue) {
    MakeClients(3);
    Create("T04_COPIA", ClientFields(), {}, IndexOn("", kNumCliente, true));
    auto source = Table("T04_CLIE");
    source->Open();
    TKORVELParams params;
    TKORVELParam& p = *params.CreateParam(TFieldType::ftUnknown, "tabela");
    p.AssignDataSet(*source);
    EXPECT_EQ(p.DataType(), TFieldType::ftBlob);
    TMemoryStream saved;
    source->SaveToStream(saved);
    // A second save of the unchanged table gives the same bytes that the parameter took.
    EXPECT_EQ(p.AsString(), std::string(saved.Data().begin(), saved.Data().end()));
    auto copy = Table("T04_COPIA");
    p.AssignToDataSet(*copy);
    copy->Open();
    EXPECT_EQ(copy->RecordCount(), 3);
    EXPECT_TRUE(copy->Locate("T04_Cliente", TVariant("CLIENTE X"), 0));

    copy->Edit();
    TKORVELParam& city = *params.CreateParam(TFieldType::ftUnknown, "cidade");
    city.SetAsString("Ubatuba");
    city.AssignTo(*copy->FieldByName("T04_CIDADE"));
    // A parameter with a type but no value sets the field to null.
    params.CreateParam(TFieldType::ftString, "nada")->AssignTo(*copy->FieldByName("T04_ESTADO"));
    copy->Post();
    EXPECT_EQ(copy->FieldByName("T04_CIDADE")->AsString(), "Ubatuba");
    EXPECT_TRUE(copy->FieldByName("T04_ESTADO")->IsNull());
}

}  // namespace
