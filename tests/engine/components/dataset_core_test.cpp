// The dataset core's less travelled roads: searching through filters, counting with and without
// filtered counts, a failing filter handler, read-only tables, partial keys, positioning on another
// table's record and the detail link fields.
#include <gtest/gtest.h>

#include <functional>

#include "engine/components/instance/engine_instance.h"
#include "engine/components/query/query.h"
#include "platform/dataset/dataset/links.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// Runs table and query components over real tables that each test builds for itself, then checks
// the record position, the counts, the states and the exact error texts. A test first creates its
// rows through the fixture, then takes a closed component from Table(), sets what has to be set
// before opening, and opens it. The fixture's database is shared by the components of one test, so
// a change to it reaches them all. The engine instance's count setting and the application
// exception handler outlive a component, so the tests that change them put them back.
class DataSetCore : public TableTest {};

// Clients 2 and 6 of the six are in Santos. The first argument of FindRecord restarts the search
// from an end of the table, the second gives the direction. From the start forward it finds 2,
// continuing finds 6, and continuing again fails and leaves the position on 6.
TEST_F(DataSetCore, FindRecordSearchesThroughTheFiltersWithoutFiltering) {
    MakeClients(6);
    auto t = Table("T04_CLIE");
    t->Open();
    t->SetFilter("T04_CIDADE = 'Santos'");  // not filtered: nothing installed, no move
    t->Next();
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
    EXPECT_TRUE(t->FindRecord(true, true));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
    EXPECT_TRUE(t->FindRecord(false, true));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    EXPECT_FALSE(t->FindRecord(false, true));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    // Restarting with a backward search begins at the end of the table, so it meets client 6
    // before client 2.
    EXPECT_TRUE(t->FindRecord(true, false));  // the last match
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    EXPECT_EQ(t->RecordCount(), 6);  // the filter is off again
}

TEST_F(DataSetCore, CountsFollowTheFilteredCountsSetting) {
    MakeClients(6);
    auto t = Table("T04_CLIE");
    t->Open();
    t->SetFilter("T04_CIDADE = 'Santos'");
    t->SetFiltered(true);
    EXPECT_EQ(t->RecordCount(), 2);
    // With the filtered count in use the table no longer offers record numbers as positions; it
    // does again once RecordCount gives the total.
    EXPECT_FALSE(t->IsSequenced());
    GetKORVELEngineInstance()->SetFilterRecordCounts(false);
    EXPECT_EQ(t->RecordCount(), 6);  // the table's total
    EXPECT_EQ(t->FilterRecordCount(), 2);
    EXPECT_TRUE(t->IsSequenced());
    // The setting belongs to the engine instance and not to the table, so it has to go back to
    // true for the tests that run later.
    GetKORVELEngineInstance()->SetFilterRecordCounts(true);
}

TEST_F(DataSetCore, AFailingFilterHandlerIsReportedAndTheRecordAccepted) {
    MakeClients(4);
    auto t = Table("T04_CLIE");
    std::vector<std::string> shown;
    SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
    // Client 1 is accepted by the handler's answer, 2 and 4 are refused by it, and 3 throws before
    // accept is assigned. A thrown error counts as acceptance, which gives 1 and 3.
    t->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        if (ds.FieldByName("T04_NumCliente")->AsInteger() == 3) throw EDatabaseError("falhou");
        accept = ds.FieldByName("T04_NumCliente")->AsInteger() == 1;
    });
    t->SetFiltered(true);
    t->Open();
    std::vector<int> ids;
    for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("T04_NumCliente")->AsInteger());
    // Taken off before the checks, because the handler refers to the local vector and ASSERT_FALSE
    // can leave the test early.
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "falhou");
}

TEST_F(DataSetCore, AReadOnlyTableRefusesChanges) {
    MakeClients(2);
    auto t = Table("T04_CLIE");
    // Set while the table is still closed; line for line the same test shows that SetExclusive is
    // refused once it is open.
    t->SetReadOnly(true);
    t->Open();
    EXPECT_FALSE(t->CanModify());
    EXPECT_EQ(ErrorOf([&] { t->Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { t->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
}

// A table or a query that is not editing refuses a field write and a Post in the engine datasets'
// own words, also where the framework's check runs first.
TEST_F(DataSetCore, WritesOutsideEditingSayTheEngineDatasetsText) {
    MakeClients(2);
    auto table = Table("T04_CLIE");
    TKORVELQuery query;
    query.SetDatabaseName("Dados");
    query.SetSQL("SELECT T04_NumCliente, T04_CIDADE FROM T04_CLIE ORDER BY T04_NumCliente");
    // The list's type is spelled out because the two pointers have different classes and no common
    // type would be deduced.
    for (TDataSet* ds : std::initializer_list<TDataSet*>{table.get(), &query}) {
        SCOPED_TRACE(ds == &query ? "query" : "table");
        ds->Open();
        ds->First();
        // Every lambda has a type of its own, so std::function lets them share an array. They
        // refer to the loop's ds and are run within the same pass.
        const std::function<void()> writes[] = {
            [&] { ds->FieldByName("T04_NumCliente")->SetAsInteger(5); },
            [&] { ds->FieldByName("T04_CIDADE")->SetAsString("Natal"); },
            [&] { ds->FieldByName("T04_CIDADE")->Clear(); },
            [&] { ds->Post(); },
        };
        for (const auto& write : writes) EXPECT_EQ(ErrorOf(write), "Dataset is not in edit or insert mode");
        // Still 1 and not 5: the refused writes changed neither the value nor the position.
        EXPECT_EQ(ds->FieldByName("T04_NumCliente")->AsInteger(), 1);
    }
}

TEST_F(DataSetCore, PartialKeysOfATwoFieldIndexAndTheDetailLinkFields) {
    // IndexOn gives a one-field index here, so the second key field and the field count are both
    // filled in by hand.
    std::vector<TIndexDefinition> secondary = {IndexOn("I06_CLIVENC", kTitCliente)};
    secondary[0].KeyFields[1] = kVencimento;
    secondary[0].KeyFieldCount = 2;
    Create("T06_AREC", ReceivableFields(), secondary, IndexOn("", kNumTitulo, true));
    // Rows go in backwards, 3/3 first and 1/1 last, so reading 1/1 first shows that the index
    // orders them and not the order of insertion.
    for (int cl = 3; cl >= 1; --cl)
        for (int k = 3; k >= 1; --k)
            AddRow("T06_AREC", [&](TDataCursor& c, uint8_t* r) {
                PutValue<int32_t>(c, kTitCliente, r, cl);
                PutText(c, kDocumento, r, std::to_string(cl) + "/" + std::to_string(k));
                PutValue(c, kVencimento, r, Day(2024, 3, k));
            });
    auto t = Table("T06_AREC");
    t->SetIndexFieldNames("T06_NumCliente");  // an index whose fields begin with it
    t->Open();
    EXPECT_EQ(t->IndexFieldCount(), 2);
    EXPECT_EQ(t->FieldByName("T06_Documento")->AsString(), "1/1");
    t->SetKey();
    t->FieldByName("T06_NumCliente")->SetAsInteger(2);
    // Only the client number takes part in the search and the due date is ignored, so GotoKey
    // stops at the first of client 2's three rows, 2/1.
    t->SetKeyFieldCount(1);
    EXPECT_EQ(t->KeyFieldCount(), 1);
    EXPECT_TRUE(t->GotoKey());
    EXPECT_EQ(t->FieldByName("T06_Documento")->AsString(), "2/1");
    EXPECT_TRUE(t->FindKey({TVariant(int32_t{3}), TVariant::FromDate(EncodeDate(2024, 3, 2))}));
    EXPECT_EQ(t->FieldByName("T06_Documento")->AsString(), "3/2");
    // The key count can be read only while a key is being set. The searches above have ended that
    // state, so the call is refused.
    EXPECT_EQ(ErrorOf([&] { t->KeyFieldCount(); }), "Dataset is not in edit or insert mode");
    // Index fields count from 0: 1 is the second field, and 2 is already past the end of this
    // two-field index.
    EXPECT_EQ(t->GetIndexField(1)->FieldName(), "T06_Vencimento");
    EXPECT_EQ(ErrorOf([&] { t->GetIndexField(2); }), "Field index out of range");

    // Another table on the same file takes this one's record.
    auto other = Table("T06_AREC");
    other->Open();
    other->GotoCurrent(*t);
    EXPECT_EQ(other->FieldByName("T06_Documento")->AsString(), "3/2");
    auto clients = Table("T04_CLIE");
    MakeClients(1);
    clients->Open();
    EXPECT_EQ(ErrorOf([&] { clients->GotoCurrent(*t); }), "Source and destination tables are incompatible");

    TDataSource source;
    source.SetDataSet(clients.get());
    t->SetMasterSource(&source);
    t->SetMasterFields("T04_NumCliente");
    std::vector<TField*> master, detail;
    // Master fields pair with index fields by position. One master field is named, so only the
    // first of the two index fields becomes a link.
    t->GetDetailLinkFields(master, detail);
    ASSERT_EQ(master.size(), 1u);
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(master[0]->FieldName(), "T04_NumCliente");
    EXPECT_EQ(detail[0]->FieldName(), "T06_NumCliente");
    // Client 1 owns three of the nine rows.
    EXPECT_EQ(t->RecordCount(), 3);  // the detail follows client 1
    // The source is declared after the table and is destroyed before it, so the link is cut while
    // both still exist.
    t->SetMasterSource(nullptr);
}

TEST_F(DataSetCore, DisplayLabelsOptimiseLevelsAndProviderAnswers) {
    std::vector<TFieldDefinition> fields = ClientFields();
    // Field numbers start at 1 and the vector at 0, hence the subtraction.
    fields[kCliente - 1].Description = "Nome do cliente";
    Create("T04_CLIE", fields, {IndexOn("I04_CLIENTE", kCliente)}, IndexOn("", kNumCliente, true));
    auto t = Table("T04_CLIE");
    t->Open();
    EXPECT_EQ(t->FieldByName("T04_Cliente")->DisplayLabel(), "T04_Cliente");
    t->SetAutoDisplayLabels(true);
    EXPECT_EQ(t->FieldByName("T04_Cliente")->DisplayLabel(), "Nome do cliente");
    // A field without a description keeps its name as the label.
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->DisplayLabel(), "T04_CIDADE");

    t->SetFilter("T04_Cliente = 'A'");
    t->SetFiltered(true);
    // T04_Cliente has an index of its own, which can answer the whole condition. T04_CIDADE has
    // none, so the next filter gets no help.
    EXPECT_EQ(t->FilterOptimizeLevel(), TKORVELDataSet::TFilterOptimizeLevel::foFull);
    t->SetFilter("T04_CIDADE = 'A'");
    EXPECT_EQ(t->FilterOptimizeLevel(), TKORVELDataSet::TFilterOptimizeLevel::foNone);

    EXPECT_EQ(t->PSGetTableName(), "T04_CLIE");
    EXPECT_EQ(t->PSGetKeyFields(), "T04_NumCliente");
    t->Close();
    t->PSSetCommandText("T06_AREC");
    EXPECT_EQ(t->TableName(), "T06_AREC");
    // This test never creates T06_AREC, and asking for its key gives an empty text instead of an
    // error.
    EXPECT_EQ(t->PSGetKeyFields(), "");  // no such table
}

TEST_F(DataSetCore, DatasetsHoldTheirDatabaseWhileOpenAndCloseWithIt) {
    MakeClients(2);
    // Without this the database would stay connected after its last dataset lets go, and the check
    // after the last Close relies on it disconnecting.
    db->SetKeepConnection(false);
    auto a = Table("T04_CLIE");
    auto b = Table("T04_CLIE");
    a->Open();
    b->Open();
    EXPECT_EQ(db->RefCount(), 2);
    EXPECT_EQ(db->DataSetCount(), 2);
    EXPECT_FALSE(a->SetDatabaseFlag(6, true));  // already held: not opened again
    EXPECT_EQ(db->RefCount(), 2);
    // Giving the flag up by hand does not upset the Close that follows: the count ends at 1, the
    // share of the other table.
    EXPECT_TRUE(a->SetDatabaseFlag(6, false));
    a->Close();
    EXPECT_EQ(db->RefCount(), 1);
    EXPECT_TRUE(db->Connected());
    a->Open();
    db->Close();  // closes its datasets first
    EXPECT_FALSE(a->Active());
    EXPECT_FALSE(b->Active());
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DataSetCount(), 0);
    a->Open();  // opens the database again
    EXPECT_TRUE(db->Connected());
    a->Close();
    EXPECT_FALSE(db->Connected());  // released with the last flag

    // A dataset naming a folder gets a temporary database of its own.
    auto byPath = std::make_unique<TKORVELTable>();
    byPath->SetTableName(dir.Path() + "/T04_CLIE");
    byPath->Open();
    // An ASSERT, since the next line goes through the pointer. The temporary database lasts only
    // while the table is open, and Close sets the pointer back to null.
    ASSERT_NE(byPath->Database(), nullptr);
    EXPECT_TRUE(byPath->Database()->Temporary());
    EXPECT_EQ(byPath->RecordCount(), 2);
    byPath->Close();
    EXPECT_EQ(byPath->Database(), nullptr);
}

TEST_F(DataSetCore, AFilterThatDoesNotBuildLeavesTheDatasetUnfiltered) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    t->Open();
    t->Next();
    // Storing a malformed text raises nothing while filtering is off; the filter is built, and
    // fails, when SetFiltered turns it on.
    t->SetFilter("T04_CIDADE = = 'x'");
    EXPECT_NE(ErrorOf([&] { t->SetFiltered(true); }), "");
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(t->RecordCount(), 3);
    t->SetFilter("T04_CIDADE = 'Santos'");
    t->SetFiltered(true);
    EXPECT_EQ(t->RecordCount(), 1);
    // With filtering on, a new text is built at once. The failure keeps the old text, its count of
    // 1 and the position on client 2.
    EXPECT_NE(ErrorOf([&] { t->SetFilter("Nada = 1"); }), "");
    EXPECT_EQ(t->Filter(), "T04_CIDADE = 'Santos'");  // the working filter stays
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
}

TEST_F(DataSetCore, FullTextIndexSettingsOfAClosedTable) {
    TIndexDefinitions defs{};
    // The primary key goes in slot 0 and the text index in a slot of its own, where the order of
    // KeyFields gives the order of the names read back.
    defs[0] = IndexOn("", kNumCliente, true);
    defs[kTextIndexSlot].KeyFields[0] = kCliente;
    defs[kTextIndexSlot].KeyFields[1] = kEndereco;
    const std::vector<std::string> stopWords = {"DA", "DE"};
    TCharSet space, include;
    space.set(' ');
    space.set(',');
    include.set('-');
    {
        // The block ends the exclusive cursor's life before the table component reads the
        // settings.
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName("T04_CLIE");
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, &stopWords, space, include, false, ClientFields(), 0,
                       defs, false);
    }
    auto t = Table("T04_CLIE");
    EXPECT_EQ(t->TextIndexFields(), "T04_Cliente;T04_ENDERECO");
    EXPECT_EQ(t->TextIndexStopWords(), stopWords);
    EXPECT_EQ(t->TextIndexSpaceChars(), " ,");
    EXPECT_EQ(t->TextIndexIncludeChars(), "-");
    // The settings were read from the table's file without leaving the component open.
    EXPECT_FALSE(t->Active());
}

}  // namespace
