// The table component over tables shaped like the program's: opening, reading, editing with record
// locks, appending, deleting, indexes, keys, ranges, master/detail, filters, Locate and Lookup,
// properties of a closed table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "platform/dataset/dataset/links.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// Adds nothing to TableTest; it gives the tests below a suite name of their own.
class TableComponent : public TableTest {};

TEST_F(TableComponent, OpensByNameOrPathAndReadsEveryRow) {
    MakeClients(5);
    // Two clients with three documents each make the 6 rows checked below. A document is named
    // D<client>-<number>, so "D2-1" is the first one of client 2.
    MakeReceivables(2, 3);
    auto t = Table("T06_AREC");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 6);
    EXPECT_EQ(t->FieldCount(), 16);
    std::vector<std::string> docs;
    for (t->First(); !t->Eof(); t->Next()) docs.push_back(t->FieldByName("T06_Documento")->AsString());
    EXPECT_EQ(docs, (std::vector<std::string>{"D1-1", "D1-2", "D1-3", "D2-1", "D2-2", "D2-3"}));
    t->First();
    EXPECT_DOUBLE_EQ(t->FieldByName("T06_Valor")->AsFloat(), 101.25);
    EXPECT_DOUBLE_EQ(t->FieldByName("T06_Vencimento")->AsDateTime(), EncodeDate(2024, 2, 2));
    EXPECT_EQ(t->FieldByName("T06_Vencimento")->AsString(), "02/02/2024");
    EXPECT_TRUE(t->FieldByName("T06_Quitacao")->IsNull());
    EXPECT_EQ(t->FieldByName("T06_NumTitulo")->AsInteger(), 1);
    t->Close();

    // A path names the folder and the table file.
    auto p = std::make_unique<TKORVELTable>();
    // The path is split at its last slash: the folder, slash included, becomes the database name,
    // and the rest, extension included, becomes the table name. No SetDatabaseName call is needed.
    p->SetTableName(dir.Path() + "/T04_CLIE.dat");
    EXPECT_EQ(p->TableName(), "T04_CLIE.dat");
    EXPECT_EQ(p->DatabaseName(), dir.Path() + "/");
    p->Open();
    EXPECT_EQ(p->RecordCount(), 5);
    // The client names run backwards from "CLIENTE Y" for client 1, then X, W, V and so on. Name
    // order and number order are therefore opposite, which the index tests below rely on.
    EXPECT_EQ(p->FieldByName("T04_Cliente")->AsString(), "CLIENTE Y");
    EXPECT_EQ(p->FullTableName(), dir.Path() + "/T04_CLIE.dat");
    EXPECT_EQ(ErrorOf([&] { p->SetTableName("T06_AREC"); }), "Cannot perform this operation on an open dataset");
    p->Close();

    auto unnamed = std::make_unique<TKORVELTable>();
    unnamed->SetDatabaseName("Dados");
    EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }), "Missing table name");
    // An open that fails leaves the component closed, not halfway open.
    EXPECT_FALSE(unnamed->Active());
}

TEST_F(TableComponent, AutoIncrementFieldsAreNeverRequiredAndHiddenFieldsGetNoField) {
    MakeClients(2);
    auto t = Table("T04_CLIE");
    t->Open();
    TField* number = t->FieldByName("T04_NumCliente");
    EXPECT_EQ(number->DataType(), TFieldType::ftAutoInc);
    EXPECT_FALSE(number->Required());
    EXPECT_EQ(t->FieldByName("T04_Desativado")->DataType(), TFieldType::ftBoolean);
    t->Append();
    t->FieldByName("T04_Cliente")->SetAsString("NOVO");
    t->Post();  // the engine numbers the row
    // number was fetched before the append. A field object belongs to the open table and reads
    // whichever row is current, so it now shows the number given to the new row.
    EXPECT_EQ(number->AsInteger(), 3);
    t->Close();

    // A field the cursor marks hidden (as result tables mark theirs) has no definition and no field.
    class THidingTable : public TKORVELTable {
    protected:
        // The definition is marked after the base class has made the cursor and before the
        // component builds its fields from it. Marking it later would leave the field in place. Of
        // the table's 31 fields, 30 remain.
        TDataCursor* CreateHandle() override {
            TDataCursor* c = TKORVELTable::CreateHandle();
            c->GetFieldDefinition(kEndereco)->Hidden = true;
            return c;
        }
    } h;
    h.SetDatabaseName("Dados");
    h.SetTableName("T04_CLIE");
    h.Open();
    EXPECT_EQ(h.FieldCount(), 30);
    EXPECT_EQ(h.FindField("T04_ENDERECO"), nullptr);
    EXPECT_EQ(h.FieldByName("T04_CIDADE")->AsString(), "Campinas");
}

// In a child process: tries to lock the first record of T04_CLIE; exits with 0 when the lock
// attempt failed with 10258, 1 when it succeeded, 2 on any other outcome.
int ChildLockAttempt(const std::string& folder) {
    // The attempt runs in a forked process and comes back as an exit code. The child must leave
    // through _exit, which skips exit handlers and static destructors, so it neither carries on
    // with the tests nor cleans up what belongs to the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 2 unless the lock attempt itself decides otherwise, so a failure to open or read
        // the table isn't mistaken for a refused lock.
        int code = 2;
        try {
            // The child begins with a copy of the parent's memory, including the registry of files
            // the parent has open. It must let go of those entries before it opens the table
            // through a session of its own.
            GetFileRegistry().ForgetInheritedFiles();
            TDataEngine* engine = GetKORVELEngineInstance()->Handle();
            TDataSession s(engine);
            // Few retries and a small wait make a refused lock fail soon instead of holding up the
            // test.
            s.SetLockRetries(2);
            s.SetLockWait(1);
            TDataDirectory d(&s, "outro", folder + "/", false);
            TDataCursor c(d);
            c.SetTableName("T04_CLIE");
            c.OpenCursor();
            // The cursor has to stand on a record before it can lock one. This is the same first
            // record the parent edits straight after opening.
            c.SetToBegin();
            std::vector<uint8_t> r(c.RecordSize(), 0);
            c.GetNextRecord(r.data());
            // A try of its own keeps errors of the lock attempt apart from the others: 10258 gives
            // 0, another engine error here gives 2, and anything else goes to the outer handler.
            try {
                c.LockRecord();
                c.UnlockRecord();
                code = 1;
            } catch (const EEngineError& e) {
                code = e.ErrorCode == 10258 ? 0 : 2;
            }
            c.CloseCursor(false);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 3 means that the child didn't end normally, for example because of a signal. The child
    // itself uses only 0, 1 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(TableComponent, EditTakesTheRecordLockUntilPostAndAnotherProcessSeesIt) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    t->Open();
    // Shows that the record can be locked from outside before the edit, so the 0 during the edit
    // is due to the edit alone.
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    t->Edit();
    EXPECT_TRUE(t->RecordIsLocked());
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 0);  // 10258 while the edit holds the record
    t->FieldByName("T04_CIDADE")->SetAsString("Jundiaí");
    // Until the post, OldValue keeps the value from before the edit while AsString gives the new
    // one.
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->OldValue(), TVariant("Campinas"));
    t->Post();
    EXPECT_FALSE(t->RecordIsLocked());
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    // Cancel releases the lock too.
    t->Edit();
    t->Cancel();
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    // Closing and opening again makes the check read the stored row. The cancelled edit in between
    // must not have changed it.
    t->Close();
    t->Open();
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Jundiaí");
}

TEST_F(TableComponent, AppendWithAndWithoutCopyOnAppendAndDelete) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    t->Open();
    t->Next();  // client 2, "CLIENTE X", Santos
    t->Append();
    EXPECT_TRUE(t->FieldByName("T04_CIDADE")->IsNull());  // the engine's defaults
    t->FieldByName("T04_Cliente")->SetAsString("QUARTO");
    t->Post();
    EXPECT_EQ(t->RecordCount(), 4);
    // The number was assigned during the post, and the new row is the current one afterwards.
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);

    t->SetCopyOnAppend(true);
    // The row to be copied is the one current at the Append. After the post above that was client
    // 4, so the test moves back to client 2 first.
    t->First();
    t->Next();
    t->Append();
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Santos");  // a copy of client 2
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE X");
    EXPECT_TRUE(t->FieldByName("T04_NumCliente")->IsNull());  // numbered anew on post
    t->FieldByName("T04_Cliente")->SetAsString("QUINTO");
    t->Post();
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Santos");

    // Delete removes the row; the next one becomes current.
    t->First();
    t->Delete();
    // The two appends made 5 rows out of 3, and the delete leaves 4.
    EXPECT_EQ(t->RecordCount(), 4);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
    t->Close();
    // The second open repeats the count on the stored table, and the Locate shows that client 1 is
    // the row that went.
    t->Open();
    EXPECT_EQ(t->RecordCount(), 4);
    EXPECT_FALSE(t->Locate("T04_NumCliente", TVariant(int32_t{1}), 0));
}

// Reads one column from the first row to the last in the current order, within the range, filter
// and master link in force. It leaves the table at its end, so a test that needs a certain row
// must move there afterwards.
std::vector<std::string> Column(TKORVELTable& t, const std::string& field) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
    return out;
}

TEST_F(TableComponent, IndexesKeysAndNearestKeys) {
    MakeClients(4);
    auto t = Table("T04_CLIE");
    t->Open();
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"1", "2", "3", "4"}));
    // The primary index has no name and is listed first as an empty string.
    std::vector<std::string> names;
    t->GetIndexNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"", "I04_CLIENTE"}));
    EXPECT_EQ(t->IndexDefs().Items(0)->Fields, "T04_NumCliente");
    EXPECT_EQ(t->IndexDefs().Items(0)->Options & (ixPrimary | ixUnique), ixPrimary | ixUnique);

    t->SetIndexFieldNames("t04_cliente");  // found without regard to case
    // IndexFieldNames and IndexName exclude each other: setting one clears the other, as the
    // checks here and after SetIndexName show. The text is returned as it was typed, in lower
    // case.
    EXPECT_EQ(t->IndexFieldNames(), "t04_cliente");
    EXPECT_EQ(t->IndexName(), "");
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"4", "3", "2", "1"}));
    EXPECT_TRUE(t->FindKey({TVariant("CLIENTE X")}));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
    EXPECT_FALSE(t->FindKey({TVariant("CLIENTE A")}));
    // A key that isn't found leaves the current row alone, so it is still the row of the search
    // before.
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);  // stays
    t->FindNearest({TVariant("CLIENTE W")});  // between V (4) and X (2): the next key
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE W");
    // "CLIENTE W" exists and was hit exactly. "CLIENTE WA" doesn't: it falls between W and X, so
    // the search stops at X, the next key up.
    t->FindNearest({TVariant("CLIENTE WA")});
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE X");
    t->FindNearest({TVariant("ZZZ")});  // beyond every key: the last one
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE Y");

    // SetKey / GotoKey through the key fields, in the key-editing state.
    t->SetKey();
    // In this state assignments go to the key buffer and not to the row. That is why a field
    // outside the current index, such as T04_CIDADE, is refused.
    EXPECT_EQ(t->State(), TDataSetState::dsSetKey);
    t->FieldByName("T04_Cliente")->SetAsString("CLIENTE V");
    EXPECT_EQ(ErrorOf([&] { t->FieldByName("T04_CIDADE")->SetAsString("x"); }),
              "Field 'T04_CIDADE' is not in the current index");
    EXPECT_TRUE(t->GotoKey());
    EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);
    t->SetKey();
    t->FieldByName("T04_Cliente")->SetAsString("nada");
    // The key goes back to "CLIENTE V" from the earlier search, so the GotoKey below finds client
    // 4 again. Had "nada" stayed in the buffer, it would have found nothing.
    t->Cancel();  // the key buffer is put back
    EXPECT_TRUE(t->GotoKey());
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);

    t->SetIndexName("I04_CLIENTE");
    EXPECT_EQ(t->IndexName(), "I04_CLIENTE");
    EXPECT_EQ(t->IndexFieldNames(), "");
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);  // the row is kept
    t->SetIndexFieldNames("");  // the primary index
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"1", "2", "3", "4"}));
    // Key values follow the fields of the active index. The table is back on its primary index, so
    // the key is now a client number and no longer a name.
    EXPECT_TRUE(t->FindKey({TVariant(int32_t{3})}));
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE W");
    EXPECT_EQ(ErrorOf([&] { t->SetIndexFieldNames("T04_CIDADE"); }), "No index for fields 'T04_CIDADE'");
    // Compares only the first 20 characters, which are exactly "KORVEL Engine Error ", so the
    // error number and the text after it aren't fixed here.
    EXPECT_EQ(ErrorOf([&] { t->SetIndexName("NADA"); }).substr(0, 20), "KORVEL Engine Error ");
}

TEST_F(TableComponent, RangesAndMasterDetail) {
    MakeClients(3);
    MakeReceivables(3, 4);
    auto rec = Table("T06_AREC");
    // A range applies to the fields of the active index, so the index on the client number has to
    // be chosen before SetRange.
    rec->SetIndexName("I06_NUMCLIENTE");
    rec->Open();
    // Both bounds belong to the range: 2 to 2 gives the 4 rows of client 2, and 2 to 3 below gives
    // 8 of the 12.
    rec->SetRange({TVariant(int32_t{2})}, {TVariant(int32_t{2})});
    EXPECT_TRUE(rec->Ranged());
    EXPECT_EQ(Column(*rec, "T06_Documento"), (std::vector<std::string>{"D2-1", "D2-2", "D2-3", "D2-4"}));
    EXPECT_EQ(rec->RecordCount(), 4);
    rec->SetRange({TVariant(int32_t{2})}, {TVariant(int32_t{3})});
    EXPECT_EQ(rec->RecordCount(), 8);
    rec->CancelRange();
    EXPECT_FALSE(rec->Ranged());
    EXPECT_EQ(rec->RecordCount(), 12);
    // Range by editing the start and end keys.
    rec->SetRangeStart();
    // After SetRangeStart an assignment fills the start key, and after SetRangeEnd it fills the
    // end key. The table is narrowed only at ApplyRange, which also puts it on the first row of
    // the range.
    rec->FieldByName("T06_NumCliente")->SetAsInteger(3);
    rec->SetRangeEnd();
    rec->FieldByName("T06_NumCliente")->SetAsInteger(3);
    rec->ApplyRange();
    EXPECT_EQ(rec->RecordCount(), 4);
    EXPECT_EQ(rec->FieldByName("T06_Documento")->AsString(), "D3-1");
    rec->CancelRange();
    rec->Close();

    // The receivables follow the current client.
    auto clients = Table("T04_CLIE");
    clients->Open();
    TDataSource source;
    source.SetDataSet(clients.get());
    rec->SetMasterSource(&source);
    // Names the client field whose value selects the receivables. It is matched with the first
    // field of the detail's active index, still I06_NUMCLIENTE from above, so T04_NumCliente is
    // paired with T06_NumCliente.
    rec->SetMasterFields("T04_NumCliente");
    rec->Open();
    EXPECT_EQ(rec->RecordCount(), 4);
    EXPECT_EQ(rec->FieldByName("T06_Documento")->AsString(), "D1-1");
    // Moving the master is enough: the receivables take on the new client's range without a call
    // of their own.
    clients->Next();
    EXPECT_EQ(Column(*rec, "T06_Documento"), (std::vector<std::string>{"D2-1", "D2-2", "D2-3", "D2-4"}));
    // A new detail row takes the master's key.
    rec->Append();
    EXPECT_EQ(rec->FieldByName("T06_NumCliente")->AsInteger(), 2);
    rec->FieldByName("T06_Documento")->SetAsString("D2-5");
    rec->Post();
    EXPECT_EQ(rec->RecordCount(), 5);
    clients->Last();
    EXPECT_EQ(rec->RecordCount(), 4);
    EXPECT_EQ(rec->FieldByName("T06_NumCliente")->AsInteger(), 3);
    TDataSource own;
    // This source shows rec itself, so using it as the master would make the table its own detail.
    own.SetDataSet(rec.get());
    EXPECT_EQ(ErrorOf([&] { rec->SetMasterSource(&own); }), "Circular data links are not allowed");
    clients->Close();  // the master closes: the whole table shows
    // The 12 rows made at the start plus "D2-5", appended through the link.
    EXPECT_EQ(rec->RecordCount(), 13);
    rec->Close();
}

// What a provider asks of a table: the order its rows come in, its index definitions by kind, and
// the range its parameters give.
TEST_F(TableComponent, ProviderOrderIndexDefinitionsAndRangeParameters) {
    MakeClients(3);
    MakeReceivables(3, 4);
    auto rec = Table("T06_AREC");
    std::unique_ptr<TIndexDef> order = rec->PSGetDefaultOrder();
    // Stops the test on a null result, since the next lines read through the pointer.
    ASSERT_TRUE(order);
    EXPECT_EQ(order->Fields, "T06_NumTitulo");
    EXPECT_TRUE(order->Options & ixPrimary);
    rec->SetIndexName("I06_VENCIMENTO");
    // The order reported follows the active index, whether it was chosen by name or, as below, by
    // its fields.
    EXPECT_EQ(rec->PSGetDefaultOrder()->Fields, "T06_Vencimento");
    rec->SetIndexFieldNames("T06_NumCliente");
    EXPECT_EQ(rec->PSGetDefaultOrder()->Name, "I06_NUMCLIENTE");
    // Options of 0 ask for all kinds: the primary and the two secondaries, I06_NUMCLIENTE and
    // I06_VENCIMENTO. Passing ixPrimary returns the primary alone.
    EXPECT_EQ(rec->PSGetIndexDefs(0)->Count(), 3);
    std::unique_ptr<TIndexDefs> primary = rec->PSGetIndexDefs(ixPrimary);
    ASSERT_EQ(primary->Count(), 1);
    EXPECT_EQ(primary->Items(0)->Fields, "T06_NumTitulo");

    // An unnamed parameter takes the n-th index field, a named one its field.
    TParams unnamed;
    // The first parameter has no name, so it goes to the first field of the active index,
    // T06_NumCliente, which was chosen above.
    unnamed.CreateParam(TFieldType::ftInteger, "", TParamType::ptInput)->SetValue(TVariant(int32_t{2}));
    rec->PSSetParams(&unnamed);
    // The test never opened this table; setting the parameters did.
    ASSERT_TRUE(rec->Active());
    EXPECT_EQ(Column(*rec, "T06_Documento"), (std::vector<std::string>{"D2-1", "D2-2", "D2-3", "D2-4"}));
    TParams named;
    named.CreateParam(TFieldType::ftInteger, "T06_NumCliente", TParamType::ptInput)->SetValue(TVariant(int32_t{3}));
    // The new parameters replace the earlier range and don't narrow it further: going from client
    // 2 to client 3 gives 4 rows, not none.
    rec->PSSetParams(&named);
    EXPECT_EQ(rec->RecordCount(), 4);
    EXPECT_EQ(rec->FieldByName("T06_Documento")->AsString(), "D3-1");
    rec->PSSetParams(nullptr);  // no parameters: the whole table
    EXPECT_EQ(rec->RecordCount(), 12);
}

// A table that notes how many rows per read its cursor asks for while the record ring fills.
class TReadSizeTable : public TKORVELTable {
public:
    using TKORVELTable::TKORVELTable;
    // One entry for each GetRecord call since the last clear, in call order.
    std::vector<int32_t> seen;

protected:
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
        // Noted before the base class reads, so the entry is the read size in force for that very
        // record.
        seen.push_back(Handle()->RecordsToRead());
        return TKORVELTable::GetRecord(buffer, mode, doCheck);
    }
};

TEST_F(TableComponent, TheRingFillsWithAReadSizeOfAtLeastItsBufferCount) {
    MakeClients(8);
    TReadSizeTable t;
    t.SetDatabaseName(db->DatabaseName());
    t.SetTableName("T04_CLIE");
    TDataSource source;
    TDataLink link;
    // A table keeps at least as many row buffers as its links ask for. The link reaches the table
    // through the source, and all of it is joined before the open so that the first fill already
    // uses the larger ring.
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    source.SetDataSet(&t);
    t.Open();
    // The smallest element is read through an iterator below, which an empty list wouldn't allow.
    ASSERT_FALSE(t.seen.empty());
    // If the smallest size equals the buffer count, no read during the fill used a smaller one.
    EXPECT_EQ(*std::min_element(t.seen.begin(), t.seen.end()), t.BufferCount());
    EXPECT_GE(t.BufferCount(), 5);
    EXPECT_EQ(t.Handle()->RecordsToRead(), 1);  // put back afterwards
    t.SetRemoteReadSize(20);
    // Drops the entries of the open, so that only the reads made by Last are judged.
    t.seen.clear();
    t.Last();
    EXPECT_EQ(*std::min_element(t.seen.begin(), t.seen.end()), 20);
    // The read size set on the table is what the cursor returns to after a fill. Earlier it went
    // back to 1 because none had been set.
    EXPECT_EQ(t.Handle()->RecordsToRead(), 20);
    t.Close();
}

TEST_F(TableComponent, FiltersLocateLookupAndRecordHash) {
    MakeClients(8);
    auto t = Table("T04_CLIE");
    t->Open();
    t->SetFilter("T04_CIDADE = 'campinas'");
    EXPECT_EQ(t->RecordCount(), 8);  // not filtered yet
    t->SetFilterOptions(foCaseInsensitive);
    t->SetFiltered(true);
    // Without regard to case, clients 1, 3, 5 and 7 match. By exact spelling "Campinas" matches
    // only 1 and 5, and "campinas" matches none.
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"1", "3", "5", "7"}));
    t->SetFilterOptions(0);
    EXPECT_EQ(t->RecordCount(), 0);
    t->SetFilter("T04_CIDADE = 'Campinas'");
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"1", "5"}));
    // Clearing the expression while Filtered stays on leaves the callback below as the only
    // filter.
    t->SetFilter("");
    // A callback filter, alone and with an expression.
    t->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("T04_NumCliente")->AsInteger() % 2 == 0;
    });
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"2", "4", "6", "8"}));
    t->SetFilter("T04_CIDADE = 'Sorocaba'");
    // A row must pass both filters. Clients 4 and 8 live in Sorocaba, and both have even numbers,
    // so the callback accepts them too.
    EXPECT_EQ(Column(*t, "T04_NumCliente"), (std::vector<std::string>{"4", "8"}));
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), 8);

    // Locate: exact, partial, case-insensitive, several fields; Lookup does not move.
    EXPECT_TRUE(t->Locate("T04_Cliente", TVariant("CLIENTE U"), 0));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_FALSE(t->Locate("T04_Cliente", TVariant("cliente t"), 0));
    // The failed search for the lower-case name leaves the table on client 5.
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_TRUE(t->Locate("T04_Cliente", TVariant("cliente t"), loCaseInsensitive));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    // The search covers the whole table and not only the rows after the current one: it starts on
    // client 6 and finds client 4.
    EXPECT_TRUE(t->Locate("T04_CIDADE", TVariant("Soro"), loPartialKey));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);
    EXPECT_FALSE(t->Locate("T04_CIDADE", TVariant("Soro"), 0));
    // Several fields are separated by semicolons, and their values come as an array in the same
    // order. Clients 2 and 6 both live in Santos, so the number decides.
    EXPECT_TRUE(t->Locate("T04_CIDADE;T04_NumCliente", TVariant::FromArray({TVariant("Santos"), TVariant(int32_t{6})}), 0));
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    EXPECT_EQ(t->Lookup("T04_NumCliente", TVariant(int32_t{7}), "T04_Cliente"), TVariant("CLIENTE S"));
    EXPECT_TRUE(t->Lookup("T04_NumCliente", TVariant(int32_t{70}), "T04_Cliente").IsNull());
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 6);
    EXPECT_EQ(ErrorOf([&] { t->Locate("", TVariant(1), 0); }), "No fields specified for locate");
    // One name plus 128 more makes 129 fields, which is over the limit. A single value is passed
    // with them, yet the error reported is the number of fields.
    std::string many = "T04_Cliente";
    for (int i = 0; i < 128; ++i) many += ";T04_Cliente";
    EXPECT_EQ(ErrorOf([&] { t->Locate(many, TVariant(1), 0); }), "Too many fields for locate");

    const std::string hash = t->RecordHash();
    ASSERT_EQ(hash.size(), 32u);
    // The hash is written in digits and upper-case letters A to F. The cast is needed because
    // isdigit is undefined for negative char values.
    for (char c : hash) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hash;
    t->Next();
    EXPECT_NE(t->RecordHash(), hash);
    EXPECT_GT(t->RecordID(), 0);
}

TEST_F(TableComponent, BookmarksAndRecNo) {
    MakeClients(5);
    auto t = Table("T04_CLIE");
    t->Open();
    t->MoveBy(2);
    const TBookmark third = t->GetBookmark();
    t->Next();
    const TBookmark fourth = t->GetBookmark();
    // Row numbers count from 1: moving by 2 from the first row reached row 3, and Next made it 4.
    EXPECT_EQ(t->RecNo(), 4);
    t->First();
    t->GotoBookmark(third);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 3);
    EXPECT_EQ(t->CompareBookmarks(third, fourth), -1);
    EXPECT_EQ(t->CompareBookmarks(fourth, third), 1);
    EXPECT_EQ(t->CompareBookmarks({}, {}), 0);
    // An empty bookmark sorts after a real one, and two empty ones are equal. The result is -1, 0
    // or 1, and swapping the arguments turns the sign around.
    EXPECT_EQ(t->CompareBookmarks(third, {}), -1);
    EXPECT_EQ(t->CompareBookmarks({}, third), 1);
    t->SetRecNo(5);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
    t->GotoBookmark(third);
    t->Delete();
    // Deleting a row makes only its own bookmark invalid; the one for row 4 can still be used.
    EXPECT_FALSE(t->BookmarkValid(third));
    EXPECT_TRUE(t->BookmarkValid(fourth));
}

TEST_F(TableComponent, PropertiesOfAClosedTableAreReadWithoutOpeningIt) {
    MakeClients(2);
    auto t = Table("T04_CLIE");
    EXPECT_TRUE(t->Exists());
    // Two separate components must give the same version for one table.
    EXPECT_EQ(t->VersionNum(), Table("T04_CLIE")->VersionNum());
    EXPECT_FALSE(t->VersionNum().empty());
    EXPECT_EQ(t->UserMajorVersion(), 1);
    EXPECT_EQ(t->Description(), "T04_CLIE");
    EXPECT_EQ(t->IndexPageSize(), 4096);
    // The last number handed out, 2 after two clients, and not the next one.
    EXPECT_EQ(t->LastAutoIncValue(), 2);
    EXPECT_FALSE(t->Active());
    EXPECT_FALSE(db->Handle()->HasOpenTables());  // nothing was opened for the answers
    auto missing = Table("T99_NADA");
    // A table that isn't there, or a component without a table name, gives a plain false here and
    // no error.
    EXPECT_FALSE(missing->Exists());
    auto unnamed = std::make_unique<TKORVELTable>();
    EXPECT_FALSE(unnamed->Exists());
    EXPECT_EQ(ErrorOf([&] { t->LockTable(); }), "Cannot perform this operation on a closed dataset");
    t->Open();
    EXPECT_TRUE(t->Exists());
    EXPECT_EQ(t->PhysicalRecordCount(), 2);
    t->LockTable();
    EXPECT_TRUE(t->TableIsLocked());
    t->UnlockTable();
    EXPECT_TRUE(t->LockSemaphore(3));
    EXPECT_TRUE(t->UnlockSemaphore(3));
}

TEST_F(TableComponent, FirstRowOfTheConfigurationTableIsEditedAndPosted) {
    // The configuration table has no index of its own; both rows hold the same values.
    Create("T03_CONF",
           {Fld(1, "T03_Rodape", fldSTRING, 60), Fld(2, "T03_MarSup", fldINTEGER), Fld(3, "T03_PedeSenha", fldBOOLEAN),
            Fld(4, "T03_UltReordena", fldDATE)},
           {}, {});
    // Only the first two fields get values, so T03_UltReordena starts out null in both rows.
    for (int i = 0; i < 2; ++i)
        AddRow("T03_CONF", [&](TDataCursor& c, uint8_t* r) {
            PutText(c, 1, r, "Rodapé");
            PutValue<int32_t>(c, 2, r, 15);
        });
    auto config = Table(dir.Path() + "/T03_CONF.dat");
    config->Open();
    EXPECT_TRUE(config->FieldByName("T03_UltReordena")->IsNull());
    config->Edit();
    config->FieldByName("T03_UltReordena")->SetAsDateTime(EncodeDate(2026, 12, 12));
    config->Post();
    config->Close();
    // Opening again reads the stored row and not the buffer of the edit. The other field still
    // holding 15 shows that the post changed only what was assigned.
    config->Open();
    EXPECT_EQ(config->FieldByName("T03_UltReordena")->AsString(), "12/12/2026");
    EXPECT_EQ(config->FieldByName("T03_MarSup")->AsInteger(), 15);
    config->Next();
    // The two rows began with equal values, so an update that found its row by comparing values
    // could have hit this one as well. It is still null, so the post changed only the row being
    // edited.
    EXPECT_TRUE(config->FieldByName("T03_UltReordena")->IsNull());
    EXPECT_EQ(config->RecordCount(), 2);
}

}  // namespace
