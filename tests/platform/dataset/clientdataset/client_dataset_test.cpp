// The client dataset through the forms' call sequences, over a provider fake that keeps a table in
// memory, records what it is given, applies changes inside its transactions and fails chosen rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/dataset/links.h"

using namespace platform;

namespace {

// Accepted records wait in FPending, and Commit moves them to Table and Committed; a rollback
// drops them. Table therefore shows what a real database would have kept. While Outer is set
// nothing here commits, so applied records stay pending.
class TFakeProvider : public TCustomProvider {
public:
    using TCustomProvider::TCustomProvider;

    std::vector<TPacketField> Fields;
    std::vector<std::vector<TVariant>> Table;           // committed rows
    // Plays the part of the WHERE clause, because the command text is only recorded and never
    // parsed. By default all rows pass.
    std::function<bool(const std::vector<TVariant>&)> Select = [](const std::vector<TVariant>&) { return true; };
    std::function<bool(const TDeltaRecord&)> Fail;      // rows to refuse
    bool Outer = false;                                 // the caller holds a transaction
    int Starts = 0, Commits = 0, Rollbacks = 0;
    std::vector<std::string> CommandTexts;
    // Filled before Fail is asked, so refused records count too. Comparing its size with the
    // number of changes shows where an application stopped.
    std::vector<TDeltaRecord> Tried;                    // every record handed to ApplyRecord
    std::vector<TDeltaRecord> Committed;
    // Incremented before use, so the first key handed out is 101.
    int32_t LastAutoInc = 100;

    TDataPacket GetRecords(const std::string& commandText, TParams* params) override {
        CommandTexts.push_back(commandText);
        // A null parameter list is recorded as -1 to tell it apart from an empty list, which would
        // give 0.
        LastParams = params ? params->Count() : -1;
        TDataPacket packet;
        packet.Fields = Fields;
        for (const auto& row : Table)
            if (Select(row)) packet.Rows.push_back(row);
        return packet;
    }
    int LastParams = 0;

protected:
    // A refused record raises before it is queued and so can never be committed. Outside a
    // transaction an accepted record is committed at once; inside one it waits for EndTransaction.
    void ApplyRecord(const TDeltaRecord& record) override {
        Tried.push_back(record);
        if (Fail && Fail(record)) throw EUpdateError("Key violation", 9729, "");
        FPending.push_back(record);
        if (!InTransaction()) Commit();
    }
    // A transaction of the caller counts as well as the provider's own, which is how the base
    // class can be made to start none.
    bool InTransaction() override { return Outer || FOwn; }
    void StartTransaction() override {
        ++Starts;
        FOwn = true;
    }
    void EndTransaction(bool commit) override {
        FOwn = false;
        if (commit) {
            ++Commits;
            Commit();
        } else {
            ++Rollbacks;
            FPending.clear();
        }
    }

private:
    // Gives -1 for an unknown name. Commit uses the result directly as an index, so delta records
    // may carry only names found in Fields.
    int Column(const std::string& name) const {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].Name == name) return static_cast<int>(i);
        return -1;
    }
    // Stores the pending records in the table, keyed on the pfInKey field.
    void Commit() {
        for (const TDeltaRecord& r : FPending) {
            Committed.push_back(r);
            // Stays -1 if no field is flagged as key. Inserts still work then, without an
            // automatic key, but updates and deletions need a key to find their row.
            int key = -1;
            for (size_t i = 0; i < Fields.size(); ++i)
                if (Fields[i].ProviderFlags & pfInKey) key = static_cast<int>(i);
            if (r.Kind == TUpdateKind::ukInsert) {
                // Starts with NULL everywhere, so a field missing from the delta ends up NULL in
                // the table. A key that is still NULL afterwards gets the next automatic number.
                std::vector<TVariant> row(Fields.size(), TVariant::Null());
                for (const TDeltaField& f : r.Fields) row[static_cast<size_t>(Column(f.Name))] = f.NewValue;
                if (key >= 0 && row[static_cast<size_t>(key)].IsNull()) row[static_cast<size_t>(key)] = TVariant(++LastAutoInc);
                Table.push_back(row);
                continue;
            }
            // The row is looked up by the key's old value, so an update that changes the key
            // itself still finds it.
            const TVariant old = r.FindField(Fields[static_cast<size_t>(key)].Name)->OldValue;
            for (size_t t = 0; t < Table.size(); ++t) {
                if (Table[t][static_cast<size_t>(key)] != old) continue;
                if (r.Kind == TUpdateKind::ukDelete) {
                    Table.erase(Table.begin() + static_cast<std::ptrdiff_t>(t));
                } else {
                    for (const TDeltaField& f : r.Fields)
                        if (f.Changed) Table[t][static_cast<size_t>(Column(f.Name))] = f.NewValue;
                }
                // Keys are taken as unique, so the search ends at the first match. This also keeps
                // the loop from going on over a vector that has just lost an element.
                break;
            }
        }
        FPending.clear();
    }
    std::vector<TDeltaRecord> FPending;
    bool FOwn = false;
};

// Clients: key, name, deactivated flag, deletion date.
class ClientDataSetTest : public ::testing::Test {
protected:
    // Provider and dataset share one owner, which frees both. The dataset is given only the
    // provider's name, so the name set here and the one passed to SetProviderName must be the
    // same.
    void SetUp() override {
        provider = new TFakeProvider(&owner);
        provider->SetName("DSprovider1");
        provider->Fields = {{"T04_NumCliente", TFieldType::ftAutoInc, 0, false, false, pfInUpdate | pfInWhere | pfInKey},
                            {"T04_Cliente", TFieldType::ftString, 60},
                            {"T04_Desativado", TFieldType::ftBoolean},
                            {"T04_Exclusao", TFieldType::ftDate}};
        provider->Table = {{TVariant(1), TVariant("BETA"), TVariant(false), TVariant::Null()},
                           {TVariant(2), TVariant("alfa"), TVariant(false), TVariant::Null()},
                           {TVariant(3), TVariant("Gama"), TVariant(true), TVariant::Null()}};
        cds = new TClientDataSet(&owner);
        cds->SetProviderName("DSprovider1");
    }
    // Walks the dataset in its current index order and leaves the cursor at the end. A test that
    // cares about the current row has to check it before calling this. TableColumn reads the
    // provider's committed rows instead and moves nothing.
    std::vector<std::string> Column(const std::string& name) {
        std::vector<std::string> out;
        for (cds->First(); !cds->Eof(); cds->Next())
            out.push_back(cds->FieldByName(name)->IsNull() ? "<null>" : cds->FieldByName(name)->AsString());
        return out;
    }
    std::vector<std::string> TableColumn(int column) {
        std::vector<std::string> out;
        for (const auto& row : provider->Table) out.push_back(row[static_cast<size_t>(column)].IsNull() ? "<null>" : row[static_cast<size_t>(column)].AsString());
        return out;
    }
    TComponent owner;
    TFakeProvider* provider = nullptr;
    TClientDataSet* cds = nullptr;
};

TEST_F(ClientDataSetTest, RegisterInclusionInsertsOnlyTheFieldsSet) {
    const std::string sql = "Select * From T04_CLIE Where T04_Exclusao is Null and T04_NumCliente = -1";
    // No row has the key -1, so the selection is empty at first and also after the insert, whose
    // row gets key 101. This lets a form use the dataset purely for adding rows.
    provider->Select = [](const std::vector<TVariant>& row) { return row[0].AsInteger() == -1; };
    cds->SetCommandText(sql);
    cds->Open();
    EXPECT_TRUE(cds->IsEmpty());
    EXPECT_TRUE(cds->Eof());
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->ProviderFlags() & pfInKey, pfInKey);

    cds->Append();
    cds->FieldByName("T04_Cliente")->SetAsString("ACME LTDA");
    cds->FieldByName("T04_Desativado")->SetAsBoolean(false);
    cds->Post();
    EXPECT_EQ(cds->ChangeCount(), 1);
    EXPECT_EQ(cds->UpdateStatus(), TUpdateStatus::usInserted);

    // The result is the number of errors, so 0 means that the whole log was applied.
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    ASSERT_EQ(provider->Committed.size(), 1u);
    const TDeltaRecord& insert = provider->Committed[0];
    EXPECT_EQ(insert.Kind, TUpdateKind::ukInsert);
    // Fields the user never set are left out of an insert. Had the key been sent along as NULL, a
    // table could not tell "not given" from "set to NULL".
    ASSERT_EQ(insert.Fields.size(), 2u);  // the key and the deletion date are left to the table
    EXPECT_EQ(insert.Fields[0].Name, "T04_Cliente");
    EXPECT_EQ(insert.Fields[0].NewValue, TVariant("ACME LTDA"));
    EXPECT_EQ(insert.Fields[0].DataType, TFieldType::ftString);
    EXPECT_EQ(insert.Fields[1].Name, "T04_Desativado");
    EXPECT_EQ(insert.Fields[1].NewValue, TVariant(false));
    EXPECT_EQ(provider->Starts, 1);
    EXPECT_EQ(provider->Commits, 1);
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(provider->Table.back()[0], TVariant(101));

    // The form reads the empty selection again and starts the next row.
    cds->Refresh();
    EXPECT_EQ(provider->CommandTexts, (std::vector<std::string>{sql, sql}));
    EXPECT_TRUE(cds->IsEmpty());
    cds->Append();
    cds->FieldByName("T04_Cliente")->SetAsString("SECOND");
    // Called without a Post: the dataset is still inserting, and ApplyUpdates posts the row itself
    // before it sends the log. The table then has its 3 first rows and 2 new ones.
    EXPECT_EQ(cds->ApplyUpdates(0), 0);  // the pending row is posted first
    EXPECT_EQ(provider->Table.size(), 5u);
}

TEST_F(ClientDataSetTest, AlterationCarriesOriginalAndChangedValues) {
    cds->Open();
    ASSERT_TRUE(cds->Locate("T04_NumCliente", TVariant(2), 0));
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("ALFA");
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->OldValue(), TVariant("alfa"));
    cds->Post();
    // A second edit of the same row joins the change already in the log. The count stays at 1 and
    // the old value remains "alfa", not the "ALFA" in between.
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("ALFA S.A.");
    cds->Post();
    EXPECT_EQ(cds->ChangeCount(), 1);
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->OldValue(), TVariant("alfa"));  // the first original stays
    EXPECT_EQ(cds->UpdateStatus(), TUpdateStatus::usModified);

    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    ASSERT_EQ(provider->Committed.size(), 1u);
    const TDeltaRecord& update = provider->Committed[0];
    EXPECT_EQ(update.Kind, TUpdateKind::ukModify);
    // Unlike an insert, a modification carries all fields, with Changed telling which to write.
    // The unchanged ones give the provider the original values it needs to find the row.
    ASSERT_EQ(update.Fields.size(), 4u);
    const TDeltaField* key = update.FindField("T04_NumCliente");
    EXPECT_FALSE(key->Changed);
    EXPECT_EQ(key->OldValue, TVariant(2));
    EXPECT_EQ(key->ProviderFlags & pfInKey, pfInKey);
    const TDeltaField* name = update.FindField("T04_Cliente");
    EXPECT_TRUE(name->Changed);
    EXPECT_EQ(name->OldValue, TVariant("alfa"));
    EXPECT_EQ(name->NewValue, TVariant("ALFA S.A."));
    EXPECT_FALSE(update.FindField("T04_Desativado")->Changed);
    EXPECT_TRUE(update.FindField("T04_Exclusao")->NewValue.IsNull());
    EXPECT_EQ(TableColumn(1), (std::vector<std::string>{"BETA", "ALFA S.A.", "Gama"}));
    EXPECT_EQ(cds->ChangeCount(), 0);
    // A successful application makes the new values the originals, so the next edit of this row is
    // compared with "ALFA S.A.".
    EXPECT_EQ(cds->UpdateStatus(), TUpdateStatus::usUnmodified);
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->AsString(), "ALFA S.A.");

    // A row edited back to its original values leaves nothing to apply; a logical deletion sets
    // one field.
    cds->Edit();
    // The row goes to "X" and back to its original in two separate posts. The change is then
    // dropped from the log, so no empty update is sent.
    cds->FieldByName("T04_Cliente")->SetAsString("X");
    cds->Post();
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("ALFA S.A.");
    cds->Post();
    EXPECT_EQ(cds->ChangeCount(), 0);
    cds->Edit();
    cds->FieldByName("T04_Exclusao")->SetAsDateTime(EncodeDate(2024, 1, 2));
    cds->Post();
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    const TDeltaRecord& logical = provider->Committed.back();
    int changed = 0;
    // Only the deletion date may be flagged, even though the same row was already edited and
    // applied earlier in this test.
    for (const TDeltaField& f : logical.Fields) changed += f.Changed ? 1 : 0;
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(logical.FindField("T04_Exclusao")->OldValue.IsNull());
}

TEST_F(ClientDataSetTest, DeletionCarriesTheOriginalValues) {
    cds->Open();
    ASSERT_TRUE(cds->Locate("T04_NumCliente", TVariant(3), 0));
    cds->Edit();
    // Editing first checks that the deletion replaces the modification in the log and carries
    // "Gama", the value the table still has, not "CHANGED".
    cds->FieldByName("T04_Cliente")->SetAsString("CHANGED");
    cds->Post();
    cds->Delete();
    EXPECT_EQ(cds->RecordCount(), 2);
    // A row inserted and deleted again never reaches the provider.
    cds->Append();
    cds->FieldByName("T04_Cliente")->SetAsString("TEMP");
    cds->Post();
    // The insert and its deletion cancel out, so the count below is 1, for the deletion of row 3
    // alone.
    cds->Delete();
    EXPECT_EQ(cds->ChangeCount(), 1);

    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    ASSERT_EQ(provider->Committed.size(), 1u);
    const TDeltaRecord& del = provider->Committed[0];
    EXPECT_EQ(del.Kind, TUpdateKind::ukDelete);
    EXPECT_EQ(del.FindField("T04_NumCliente")->OldValue, TVariant(3));
    EXPECT_EQ(del.FindField("T04_Cliente")->OldValue, TVariant("Gama"));
    EXPECT_EQ(TableColumn(0), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ClientDataSetTest, AFailingRowStaysInTheLogAndIsRetried) {
    cds->Open();
    std::vector<std::string> reconciled;
    // This handler leaves the action as it was passed in. With that default the failed change
    // stays in the log and can be applied again.
    cds->OnReconcileError = [&](TClientDataSet&, const EUpdateError& e, TUpdateKind kind, TReconcileAction&) {
        reconciled.push_back(std::string(e.what()) + (kind == TUpdateKind::ukInsert ? " insert" : " other"));
    };
    provider->Fail = [](const TDeltaRecord& r) { return r.Kind == TUpdateKind::ukInsert; };
    // A settlement and its remainder row in one application: all or nothing.
    cds->First();
    cds->Edit();
    cds->FieldByName("T04_Desativado")->SetAsBoolean(true);
    cds->Post();
    cds->Append();
    cds->FieldByName("T04_Cliente")->SetAsString("DUP");
    cds->Post();

    // The modification goes first and succeeds, then the insert fails. One error is above the
    // permitted 0, so the provider's own transaction is rolled back and takes the modification
    // with it. That is why both changes are still in the log.
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(reconciled, (std::vector<std::string>{"Key violation insert"}));
    EXPECT_EQ(cds->ChangeCount(), 2);
    EXPECT_EQ(provider->Rollbacks, 1);
    EXPECT_TRUE(provider->Committed.empty());
    EXPECT_EQ(TableColumn(2), (std::vector<std::string>{"False", "False", "True"}));
    // The rollback concerns the provider only. The user's edited and added rows stay visible in
    // the dataset.
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"BETA", "alfa", "Gama", "DUP"}));

    provider->Fail = nullptr;
    // With the fault removed the same log goes through without being entered again.
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    ASSERT_EQ(provider->Committed.size(), 2u);
    EXPECT_EQ(provider->Committed[0].Kind, TUpdateKind::ukModify);  // log order
    EXPECT_EQ(provider->Committed[1].Kind, TUpdateKind::ukInsert);
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(provider->Table.size(), 4u);
}

TEST_F(ClientDataSetTest, OuterTransactionKeepsAppliedRowsOutOfTheLog) {
    cds->Open();
    // With a transaction held by the caller the provider neither starts nor ends one, and the
    // three counters stay at 0. An applied row cannot be rolled back here, so it has to leave the
    // log.
    provider->Outer = true;
    provider->Fail = [](const TDeltaRecord& r) { return r.Kind == TUpdateKind::ukDelete; };
    cds->First();
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("B2");
    cds->Post();
    // Deletes row 3 and then row 2, which has become the last. The log now holds the change of row
    // 1 followed by two deletions.
    cds->Last();
    cds->Delete();
    cds->Last();
    cds->Delete();
    // Beyond MaxErrors nothing more is tried; the applied row leaves the log, the failed ones stay.
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(provider->Tried.size(), 2u);
    EXPECT_EQ(provider->Starts + provider->Commits + provider->Rollbacks, 0);
    EXPECT_EQ(cds->ChangeCount(), 2);
    // A limit of -1 means no limit: both deletions are tried again and both fail, which brings the
    // number of tried records from 2 to 4.
    EXPECT_EQ(cds->ApplyUpdates(-1), 2);
    EXPECT_EQ(provider->Tried.size(), 4u);
    EXPECT_EQ(cds->ChangeCount(), 2);  // the deletions
    EXPECT_EQ(cds->RecordCount(), 1);

    // An update-error handler that raises ends the application with the log untouched.
    provider->OnUpdateError = [](EUpdateError& e, TUpdateKind, TResolverResponse&) { throw EDatabaseError(e.what()); };
    EXPECT_THROW(cds->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(cds->ChangeCount(), 2);
    // CancelUpdates brings the deleted rows back in their places.
    cds->CancelUpdates();
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"B2", "alfa", "Gama"}));
}

TEST_F(ClientDataSetTest, APendingRowThatCannotBePostedIsOneError) {
    // Changed before Open, since the field definitions reach the dataset inside the packet it
    // reads then.
    provider->Fields[1].Required = true;
    cds->Open();
    cds->Append();
    cds->FieldByName("T04_Desativado")->SetAsBoolean(false);
    // The post inside ApplyUpdates fails on the empty required name. It is reported as one error
    // and not raised, and nothing is sent to the provider.
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(cds->State(), TDataSetState::dsInsert);  // the user can still complete it
    EXPECT_TRUE(provider->Tried.empty());
    cds->FieldByName("T04_Cliente")->SetAsString("NAMED");
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(cds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(provider->Committed.size(), 1u);
}

// A grid's window of several records over the ring follows inserts, deletes and re-sorting.
TEST_F(ClientDataSetTest, GridWindowFollowsEditsAndOrder) {
    // Brings the table to six rows, more than the four records the grid shows, so that the window
    // has to scroll.
    for (int i = 4; i <= 6; ++i)
        provider->Table.push_back({TVariant(i), TVariant("R" + std::to_string(i)), TVariant(false), TVariant::Null()});
    TDataSource source;
    source.SetDataSet(cds);
    TDataLink grid;
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    cds->Open();
    // Reads the visible rows by pointing the link at each in turn, which makes the field values
    // come from that row. The active record has to be put back at the end, or later reads would
    // come from the wrong row. The dataset's own position does not move.
    auto window = [&] {
        std::vector<std::string> out;
        const int active = grid.ActiveRecord();
        for (int i = 0; i < grid.RecordCount(); ++i) {
            grid.SetActiveRecord(i);
            out.push_back(cds->FieldByName("T04_NumCliente")->IsNull() ? "new" : cds->FieldByName("T04_NumCliente")->AsString());
        }
        grid.SetActiveRecord(active);
        return out;
    };
    EXPECT_EQ(window(), (std::vector<std::string>{"1", "2", "3", "4"}));
    // Row 3 was already visible, but the window still moves by one and puts it in second place.
    cds->SetRecNo(3);
    EXPECT_EQ(window(), (std::vector<std::string>{"2", "3", "4", "5"}));
    // The new row opens before the current row 3. Its key is empty, so the helper shows it as
    // "new", and it still does after the post because no key has been assigned.
    cds->Insert();
    EXPECT_EQ(window(), (std::vector<std::string>{"2", "new", "3", "4"}));
    cds->FieldByName("T04_Cliente")->SetAsString("INSERTED");
    cds->Post();
    EXPECT_EQ(cds->RecNo(), 3);
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->AsString(), "INSERTED");
    EXPECT_EQ(window(), (std::vector<std::string>{"2", "new", "3", "4"}));
    cds->Last();
    // Row 6 goes, and with nothing after it row 5 becomes the current one. The window fills up
    // from above.
    cds->Delete();
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_EQ(window(), (std::vector<std::string>{"new", "3", "4", "5"}));
    cds->AddIndex("Desc", "T04_NumCliente", ixDescending);
    // Changing the order keeps the current row and not its number: row 5 is now the first of six.
    cds->SetIndexName("Desc");
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_EQ(cds->RecNo(), 1);
    cds->First();
    EXPECT_EQ(window(), (std::vector<std::string>{"5", "4", "3", "2"}));
    cds->Last();
    EXPECT_EQ(window(), (std::vector<std::string>{"3", "2", "1", "new"}));  // nulls first, reversed
    grid.SetDataSource(nullptr);
}

TEST_F(ClientDataSetTest, ReconcileCancelUndoesTheFailedChange) {
    cds->Open();
    provider->Fail = [](const TDeltaRecord&) { return true; };
    // Cancelling undoes the failed change in the dataset. The row still counts as an error in the
    // result, although the log is empty afterwards.
    cds->OnReconcileError = [](TClientDataSet&, const EUpdateError&, TUpdateKind, TReconcileAction& a) { a = TReconcileAction::raCancel; };
    cds->First();
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("B2");
    cds->Post();
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"BETA", "alfa", "Gama"}));

    // A handler that changes the log itself (here undoing all of it) leaves nothing dangling.
    cds->Append();
    cds->FieldByName("T04_Cliente")->SetAsString("NEW");
    cds->Post();
    cds->First();
    cds->Delete();
    // Two changes fail, so the handler runs twice. Its first call empties the whole log, so the
    // second failure refers to a change that no longer exists, and merging it must have no effect.
    int calls = 0;
    cds->OnReconcileError = [&](TClientDataSet& ds, const EUpdateError&, TUpdateKind, TReconcileAction& a) {
        if (++calls == 1) ds.CancelUpdates();
        a = TReconcileAction::raMerge;
    };
    EXPECT_EQ(cds->ApplyUpdates(-1), 2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"BETA", "alfa", "Gama"}));
}

// The grid's title click: the first click sorts ascending, each further click on the same column
// reverses, and "DEFAULT ORDER" returns to the statement's order.
void TitleClick(TClientDataSet& cds, const std::string& field) {
    // The index to select at the end. It stays on the default order if the column has no index and
    // none can be created.
    std::string working = DefaultOrderIndexName;
    uint8_t nextOptions = 0;
    std::string nextDesc;
    const bool current = field == cds.IndexName();
    cds.IndexDefs().Update();
    bool found = false;
    for (int i = 0; i < cds.IndexDefs().Count(); ++i) {
        const TIndexDef* def = cds.IndexDefs().Items(i);
        if (def->Name != field) continue;
        found = true;
        working = field;
        // The next direction is the reverse of the existing definition's. The first click finds
        // none and creates an ascending index, the second finds that one and asks for descending,
        // the third goes back to ascending.
        if (def->Options & ixDescending) {
            nextOptions = 0;
            nextDesc.clear();
        } else {
            nextOptions = ixDescending;
            nextDesc = field;
        }
    }
    // A column that has an index but is not the current one skips this block, so it comes back in
    // its last direction without being reversed.
    if (current || !found) {
        bool deleted = false;
        if (current) {
            // The old index has to go first because the new one takes the same name, which is the
            // field's.
            try {
                cds.DeleteIndex(field);
                deleted = true;
            } catch (const EDatabaseError&) {
            }
        }
        try {
            cds.AddIndex(field, field, nextOptions, nextDesc);
            working = field;
        } catch (const EDatabaseError&) {
            // The old index is gone and the new one failed, so there is nothing left under this
            // name to select.
            if (deleted) working = DefaultOrderIndexName;
        }
    }
    // Needed even when the name is unchanged, because deleting the active index leaves the dataset
    // without a selected one.
    cds.SetIndexName(working);
}

TEST_F(ClientDataSetTest, TitleClickSortsAscendingDescendingAndBack) {
    cds->Open();
    cds->Locate("T04_NumCliente", TVariant(2), 0);
    TitleClick(*cds, "T04_NumCliente");
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->AsInteger(), 2);  // stays on its row
    EXPECT_EQ(cds->RecNo(), 2);
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"1", "2", "3"}));
    TitleClick(*cds, "T04_NumCliente");
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"3", "2", "1"}));
    TitleClick(*cds, "T04_NumCliente");
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"1", "2", "3"}));
    // Names sort by the locale, letter case counting after the letters.
    TitleClick(*cds, "T04_Cliente");
    // A comparison by character codes would put the upper-case names first and give BETA, Gama,
    // alfa.
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"alfa", "BETA", "Gama"}));
    TitleClick(*cds, "T04_Cliente");
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"Gama", "BETA", "alfa"}));
    cds->SetIndexName(DefaultOrderIndexName);
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"BETA", "alfa", "Gama"}));
    // A column sorted before returns in its last direction; an edit keeps the order.
    TitleClick(*cds, "T04_NumCliente");
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"1", "2", "3"}));
    cds->First();
    cds->Edit();
    // Under the ascending order, changing key 1 to 9 moves the row from first place to last, and
    // the cursor goes with it.
    cds->FieldByName("T04_NumCliente")->SetAsInteger(9);
    cds->Post();
    EXPECT_EQ(cds->RecNo(), 3);
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"2", "3", "9"}));
    EXPECT_THROW(cds->SetIndexName("NoSuchIndex"), EDatabaseError);
    EXPECT_THROW(cds->AddIndex("Bad", "NoSuchField", 0), EDatabaseError);
    // The failed AddIndex must not leave a definition behind, or the next title click would find
    // an index that cannot be used.
    EXPECT_EQ(cds->IndexDefs().IndexOf("Bad"), -1);
}

TEST_F(ClientDataSetTest, IndexOptionsOnSeveralFields) {
    provider->Table = {{TVariant(1), TVariant("b"), TVariant(true), TVariant::Null()},
                       {TVariant(2), TVariant("A"), TVariant(false), TVariant::Null()},
                       {TVariant(3), TVariant("a"), TVariant(true), TVariant::Null()},
                       {TVariant(4), TVariant("B"), TVariant(false), TVariant::Null()}};
    cds->Open();
    // The last two arguments name the fields that sort descending and those that ignore case. The
    // true flags come first with "a" (3) and "b" (1), then the false ones with "A" (2) and "B"
    // (4), which gives 3, 1, 2, 4.
    cds->AddIndex("ByFlagDescName", "T04_Desativado;T04_Cliente", 0, "T04_Desativado", "T04_Cliente");
    cds->SetIndexName("ByFlagDescName");
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"3", "1", "2", "4"}));
    cds->AddIndex("ByNameCaseIns", "T04_Cliente", ixCaseInsensitive);
    cds->SetIndexName("ByNameCaseIns");  // equal keys keep the statement's order
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"2", "3", "1", "4"}));
    cds->AddIndex("ByNameDesc", "T04_Cliente", ixDescending);
    // Without the case option, equal letters are separated by case. Ascending would be a, A, b, B,
    // and this index is the exact reverse.
    cds->SetIndexName("ByNameDesc");
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"B", "b", "A", "a"}));
    cds->DeleteIndex("ByNameDesc");
    // Deleting the index in use clears the name and brings back the statement's order.
    EXPECT_EQ(cds->IndexName(), "");
    EXPECT_EQ(Column("T04_NumCliente"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(ClientDataSetTest, ReportPostProcessing) {
    provider->Fields = {{"MEM_NumPlano", TFieldType::ftInteger},
                        {"MEM_Plano", TFieldType::ftString, 40},
                        {"MEM_Grupo", TFieldType::ftString, 40},
                        {"MEM_Realizado", TFieldType::ftFloat},
                        {"MEM_Tipo", TFieldType::ftString, 3}};
    provider->Table = {{TVariant(1), TVariant("Vendas"), TVariant("Receitas"), TVariant(0.0), TVariant("Rec")},
                       {TVariant(2), TVariant("Luz"), TVariant("Fixas"), TVariant(0.0), TVariant("Des")},
                       {TVariant(3), TVariant("Aluguel"), TVariant("Fixas"), TVariant(0.0), TVariant("Des")},
                       {TVariant(4), TVariant("Juros"), TVariant("Financeiras"), TVariant(0.0), TVariant("Rec")}};
    cds->Open();
    // Realised amounts located by the key's text and edited in the client dataset only.
    const std::pair<const char*, double> settled[] = {{"3", -1200.0}, {"1", 5000.0}, {"3", -100.0}};
    for (const auto& [key, amount] : settled) {
        ASSERT_TRUE(cds->Locate("MEM_NumPlano", TVariant(key), 0));
        cds->Edit();
        cds->FieldByName("MEM_Realizado")->SetAsFloat(cds->FieldByName("MEM_Realizado")->AsFloat() + amount);
        cds->Post();
    }
    EXPECT_FALSE(cds->Locate("MEM_NumPlano", TVariant("9"), 0));
    // The balance row goes before the first row, type left empty.
    cds->First();
    cds->Insert();
    // Number and type of this row are left NULL. NULL sorts before "Des" and "Rec", which keeps
    // the balance row on top once the index is active.
    cds->FieldByName("MEM_Plano")->SetAsString("Saldo Anterior");
    cds->FieldByName("MEM_Grupo")->SetAsString("Saldo Anterior");
    cds->FieldByName("MEM_Realizado")->SetAsFloat(250.0);
    cds->Post();
    EXPECT_EQ(Column("MEM_Plano"), (std::vector<std::string>{"Saldo Anterior", "Vendas", "Luz", "Aluguel", "Juros"}));

    cds->IndexDefs().Update();
    cds->IndexDefs().Clear();
    // The index is defined through the definition list and not with AddIndex, and selecting it by
    // name must still work. "Des" with "Fixas" gives Aluguel and Luz, then "Rec" gives Juros under
    // "Financeiras" before Vendas under "Receitas".
    cds->IndexDefs().Add("Indice1", "MEM_Tipo;MEM_Grupo;MEM_Plano", 0);
    cds->SetIndexName("Indice1");
    EXPECT_EQ(Column("MEM_Plano"), (std::vector<std::string>{"Saldo Anterior", "Aluguel", "Luz", "Juros", "Vendas"}));
    EXPECT_EQ(Column("MEM_Realizado"), (std::vector<std::string>{"250", "-1300", "0", "0", "5000"}));
    // Edits under the index: a computed column keeps the row in place, a key field moves it.
    ASSERT_TRUE(cds->Locate("MEM_NumPlano", TVariant("2"), 0));
    cds->Edit();
    cds->FieldByName("MEM_Realizado")->SetAsFloat(-80.0);
    cds->Post();
    EXPECT_EQ(cds->RecNo(), 3);
    cds->Edit();
    // "Agua e Luz" sorts before "Aluguel" within the same type and group, so the row moves from
    // third to second place and stays current.
    cds->FieldByName("MEM_Plano")->SetAsString("Agua e Luz");
    cds->Post();
    EXPECT_EQ(cds->RecNo(), 2);
    EXPECT_EQ(Column("MEM_Realizado"), (std::vector<std::string>{"250", "-80", "-1300", "0", "5000"}));
    // ApplyUpdates is never called, so all these edits remain in the dataset and the provider sees
    // none of them.
    EXPECT_TRUE(provider->Tried.empty());
    EXPECT_EQ(cds->Lookup("MEM_NumPlano", TVariant(3), "MEM_Plano"), TVariant("Aluguel"));
}

TEST_F(ClientDataSetTest, StandaloneListFromFieldDefinitions) {
    TClientDataSet list;
    list.FieldDefs().Add("SELECIONADO", TFieldType::ftBoolean);
    list.FieldDefs().Add("T06_VENCIMENTO", TFieldType::ftDate);
    list.FieldDefs().Add("T06_VALOR", TFieldType::ftFloat);
    list.FieldDefs().Add("T04_CLIENTE", TFieldType::ftString, 60);
    list.FieldDefs().Add("T06_NUMTITULO", TFieldType::ftInteger);
    // Builds the dataset from the definitions above, which must be complete by now, and opens it
    // without a provider.
    list.CreateDataSet();
    EXPECT_TRUE(list.IsEmpty());
    for (int i = 1; i <= 3; ++i) {
        list.Append();
        list.FieldByName("SELECIONADO")->SetAsBoolean(false);
        list.FieldByName("T06_VENCIMENTO")->SetAsDateTime(EncodeDate(2024, 3, i));
        list.FieldByName("T06_VALOR")->SetAsFloat(10.5 * i);
        list.FieldByName("T04_CLIENTE")->SetAsString("Cliente " + std::to_string(i));
        list.FieldByName("T06_NUMTITULO")->SetAsInteger(i);
        list.Post();
    }
    EXPECT_EQ(list.RecordCount(), 3);
    list.SetRecNo(2);
    list.Edit();
    list.FieldByName("SELECIONADO")->SetAsBoolean(!list.FieldByName("SELECIONADO")->AsBoolean());
    list.Post();
    double total = 0;
    for (list.First(); !list.Eof(); list.Next())
        if (list.FieldByName("SELECIONADO")->AsBoolean()) total += list.FieldByName("T06_VALOR")->AsFloat();
    // The amounts are 10.5, 21 and 31.5. Only the second row was switched to selected, so the
    // total is 21.
    EXPECT_DOUBLE_EQ(total, 21.0);
    // Applying and refreshing both need a provider. A standalone list raises instead of reporting
    // 0 errors for changes that went nowhere.
    EXPECT_THROW(list.ApplyUpdates(0), EDatabaseError);
    EXPECT_THROW(list.Refresh(), EDatabaseError);
    // Closing and reopening empties it.
    list.Close();
    list.Open();
    EXPECT_TRUE(list.IsEmpty());
    // The rows are gone but the five field definitions outlive the close, so the list can be
    // filled again without defining it anew.
    EXPECT_EQ(list.FieldCount(), 5);

    TClientDataSet nothing;
    EXPECT_THROW(nothing.CreateDataSet(), EDatabaseError);
    // Values kept outside the record are refused, not dropped.
    TClientDataSet memo;
    memo.FieldDefs().Add("Notes", TFieldType::ftMemo);
    EXPECT_THROW(memo.CreateDataSet(), EDatabaseError);
    // The refused creation must not leave the dataset half open.
    EXPECT_FALSE(memo.Active());
    EXPECT_THROW(nothing.Open(), EDatabaseError);
    EXPECT_FALSE(nothing.Active());
}

TEST_F(ClientDataSetTest, RefreshReadsAgainAndKeepsTheRow) {
    cds->Open();
    EXPECT_EQ(provider->LastParams, -1);  // none of its own: the source keeps its parameters
    cds->Close();
    cds->Params().CreateParam(TFieldType::ftInteger, "p00", TParamType::ptInput)->SetAsInteger(0);
    cds->SetCommandText("Select * From T04_CLIE Where T04_NumCliente > :p00");
    cds->Open();
    EXPECT_EQ(provider->LastParams, 1);
    ASSERT_TRUE(cds->Locate("T04_NumCliente", TVariant(3), 0));
    const TBookmark mark = cds->GetBookmark();
    provider->Table.insert(provider->Table.begin(), {TVariant(7), TVariant("NEW"), TVariant(false), TVariant::Null()});
    // The new row was put in front, so index 3 is the row with key 3. Its position and its name
    // have both changed, and Refresh must still return to it by something other than its record
    // number.
    provider->Table[3][1] = TVariant("GAMA 2");
    cds->Refresh();
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->AsInteger(), 3);
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->AsString(), "GAMA 2");
    EXPECT_EQ(cds->RecNo(), 4);
    EXPECT_EQ(cds->RecordCount(), 4);
    EXPECT_FALSE(cds->BookmarkValid(mark));  // rows read again are new rows
    EXPECT_EQ(provider->LastParams, 1);
    EXPECT_EQ(provider->CommandTexts.back(), "Select * From T04_CLIE Where T04_NumCliente > :p00");

    // The row gone: the place is kept. Pending changes refuse a refresh.
    provider->Table.pop_back();
    cds->Refresh();
    EXPECT_EQ(cds->RecordCount(), 3);
    EXPECT_EQ(cds->RecNo(), 3);
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("PENDING");
    // The edit is posted before the refresh is refused, which is why one change is counted. The
    // provider was read four times, for two opens and two refreshes; the refused one never reached
    // it.
    EXPECT_THROW(cds->Refresh(), EDatabaseError);
    EXPECT_EQ(cds->ChangeCount(), 1);
    EXPECT_EQ(provider->CommandTexts.size(), 4u);
}

TEST_F(ClientDataSetTest, ReadOnlyBookmarksAndLookup) {
    cds->SetReadOnly(true);
    cds->Open();
    EXPECT_THROW(cds->Edit(), EDatabaseError);
    EXPECT_THROW(cds->Append(), EDatabaseError);
    EXPECT_THROW(cds->Delete(), EDatabaseError);
    EXPECT_EQ(cds->RecordCount(), 3);
    cds->Last();
    const TBookmark mark = cds->GetBookmark();
    cds->First();
    EXPECT_TRUE(cds->BookmarkValid(mark));
    EXPECT_EQ(cds->Lookup("T04_Cliente", TVariant("Gama"), "T04_NumCliente"), TVariant(3));
    EXPECT_TRUE(cds->Lookup("T04_Cliente", TVariant("gama"), "T04_NumCliente").IsNull());  // exact
    EXPECT_EQ(cds->RecNo(), 1);  // lookup does not move
    EXPECT_TRUE(cds->Locate("T04_Cliente", TVariant("gama"), loCaseInsensitive));
    EXPECT_EQ(cds->RecNo(), 3);
    cds->GotoBookmark(mark);
    EXPECT_EQ(cds->FieldByName("T04_NumCliente")->AsInteger(), 3);
    // Switching the filter on raises, and the property must still read false afterwards instead of
    // claiming a filter that does nothing.
    EXPECT_THROW(cds->SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(cds->Filtered());
    cds->Close();
    EXPECT_FALSE(cds->BookmarkValid(mark));

    // A packet that does not fit its fields fails the open and leaves the dataset closed.
    struct Case {
        std::vector<TPacketField> fields;
        std::vector<TVariant> row;
    } bad[] = {
        {{{"A", TFieldType::ftInteger}, {"A", TFieldType::ftInteger}}, {TVariant(1), TVariant(2)}},  // duplicate name
        {{{"A", TFieldType::ftInteger}}, {TVariant(1), TVariant(2)}},                              // row too long
        {{{"A", TFieldType::ftSmallint}}, {TVariant(70000)}},                                       // out of range
        {{{"A", TFieldType::ftMemo}}, {TVariant("text")}},                                          // BLOB
    };
    // Kept so that the last open runs against the good table again. It shows that the failed opens
    // left nothing behind that spoils a later one.
    const auto fields = provider->Fields;
    const auto table = provider->Table;
    for (const Case& c : bad) {
        provider->Fields = c.fields;
        provider->Table = {c.row};
        EXPECT_ANY_THROW(cds->Open());
        EXPECT_FALSE(cds->Active());
        // Fields may have been created before the bad row or name was found. None may remain, or
        // the next open would meet them.
        EXPECT_EQ(cds->FieldCount(), 0);
    }
    provider->Fields = fields;
    provider->Table = table;
    cds->Open();
    EXPECT_EQ(cds->FieldCount(), 4);
    cds->Close();

    // The provider going away leaves the dataset without one.
    delete provider;
    cds->SetReadOnly(false);
    EXPECT_THROW(cds->Open(), EDatabaseError);
    EXPECT_FALSE(cds->Active());
}

TEST_F(ClientDataSetTest, MergeChangeLogAndCancelUpdates) {
    cds->Open();
    cds->First();
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("B1");
    cds->Post();
    cds->Next();
    // Deletes "alfa", the row after the edited one. With the insert that follows, the log holds
    // one change of each kind.
    cds->Delete();
    cds->First();
    cds->Insert();
    cds->FieldByName("T04_Cliente")->SetAsString("FIRST");
    cds->Post();
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"FIRST", "B1", "Gama"}));
    EXPECT_EQ(cds->ChangeCount(), 3);
    cds->CancelUpdates();
    EXPECT_EQ(Column("T04_Cliente"), (std::vector<std::string>{"BETA", "alfa", "Gama"}));
    EXPECT_EQ(cds->ChangeCount(), 0);

    cds->First();
    cds->Edit();
    cds->FieldByName("T04_Cliente")->SetAsString("B1");
    cds->Post();
    // Accepts the changes locally, without the provider. "B1" becomes the original value and the
    // log is empty, so the application that follows has nothing to send.
    cds->MergeChangeLog();
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(cds->FieldByName("T04_Cliente")->OldValue(), TVariant("B1"));
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_TRUE(provider->Tried.empty());
}

}  // namespace

namespace {

TEST(ClientDataSetFields, PersistentAndCalculatedFieldsOfAStandaloneList) {
    TClientDataSet list;
    TIntegerField* n = list.AddField<TIntegerField>("N");
    TIntegerField* twice = list.AddField<TIntegerField>("Twice", TFieldKind::fkCalculated);
    // The calculated value is set only if N has one; on a new row that is still empty it is left
    // alone.
    list.OnCalcFields = [&](TDataSet&) {
        if (!n->IsNull()) twice->SetAsInteger(n->AsInteger() * 2);
    };
    list.CreateDataSet();  // definitions taken from the data fields
    // The calculated field gets no definition, because its value is worked out by the handler and
    // not stored in the record.
    ASSERT_EQ(list.FieldDefs().Count(), 1);
    for (int i : {3, 1, 2}) {
        list.Append();
        n->SetAsInteger(i);
        list.Post();
    }
    list.AddIndex("ByN", "N", 0);
    list.SetIndexName("ByN");
    std::vector<int> seen;
    // Sorting by N reorders the rows 3, 1, 2, and the calculated values have to follow their rows:
    // 2, 4, 6.
    for (list.First(); !list.Eof(); list.Next()) seen.push_back(twice->AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(list.Lookup("N", TVariant(3), "Twice"), TVariant(6));
    EXPECT_TRUE(list.Locate("Twice", TVariant(4), 0));
    EXPECT_EQ(n->AsInteger(), 2);
    EXPECT_THROW(list.AddIndex("ByTwice", "NoSuchField", 0), EDatabaseError);
}

// Fails chosen calls by their position and ignores what the records contain. It notes how its
// transactions start and end, so a test can check the base class's decisions without any data.
class TScriptedProvider : public TCustomProvider {
public:
    std::vector<bool> Fails;
    std::vector<std::string> Events;
    bool Outer = false;
    TDataPacket GetRecords(const std::string&, TParams*) override { return {}; }

protected:
    void ApplyRecord(const TDeltaRecord&) override {
        // Counts calls over the provider's whole life and never starts again, so a case that
        // scripts its failures from 0 needs a new provider. Calls beyond the list succeed.
        const size_t i = FNext++;
        if (i < Fails.size() && Fails[i]) throw EDatabaseError("row " + std::to_string(i) + " failed");
    }
    bool InTransaction() override { return Outer; }
    void StartTransaction() override { Events.push_back("start"); }
    void EndTransaction(bool commit) override { Events.push_back(commit ? "commit" : "rollback"); }

private:
    size_t FNext = 0;
};

TEST(ProviderApply, ResponsesOfTheUpdateErrorHandler) {
    struct Case {
        TResolverResponse response;
        int maxErrors;
        int errors;
        std::vector<TApplyStatus> statuses;
        std::vector<std::string> events;
    };
    using S = TApplyStatus;
    const Case cases[] = {
        // Own transaction with a failure: rolled back, nothing counts as applied.
        {TResolverResponse::rrSkip, -1, 2, {S::asPending, S::asFailed, S::asFailed}, {"start", "rollback"}},
        {TResolverResponse::rrSkip, 0, 1, {S::asPending, S::asFailed, S::asPending}, {"start", "rollback"}},
        {TResolverResponse::rrAbort, -1, 1, {S::asPending, S::asFailed, S::asPending}, {"start", "rollback"}},
        // Failures taken as applied leave nothing to roll back.
        {TResolverResponse::rrIgnore, 0, 0, {S::asApplied, S::asApplied, S::asApplied}, {"start", "commit"}},
    };
    for (const Case& c : cases) {
        TScriptedProvider provider;
        // The first record succeeds and the other two fail. Under skip with no limit both failures
        // are counted; with a limit of 0, or under abort, the third record is never tried and
        // stays pending.
        provider.Fails = {false, true, true};
        std::vector<std::string> previous;
        provider.OnUpdateError = [&](EUpdateError& e, TUpdateKind, TResolverResponse& r) {
            // The earlier failure's message is passed along with the next one: empty for the first
            // failure, "row 1 failed" for the second.
            previous.push_back(e.PreviousError());
            r = c.response;
        };
        std::vector<TApplyResult> results;
        EXPECT_EQ(provider.ApplyUpdates(std::vector<TDeltaRecord>(3), c.maxErrors, results), c.errors);
        ASSERT_EQ(results.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i].Status, c.statuses[i]) << i;
        EXPECT_EQ(provider.Events, c.events);
        if (c.response == TResolverResponse::rrSkip && c.maxErrors < 0) {
            EXPECT_EQ(previous, (std::vector<std::string>{"", "row 1 failed"}));
        }
    }
    // Inside the caller's transaction the applied rows stay applied.
    TScriptedProvider outer;
    // The provider must leave the caller's transaction alone, so the first record counts as
    // applied despite the later failure, and no start, commit or rollback is noted.
    outer.Outer = true;
    outer.Fails = {false, true};
    std::vector<TApplyResult> results;
    EXPECT_EQ(outer.ApplyUpdates(std::vector<TDeltaRecord>(2), 0, results), 1);
    EXPECT_EQ(results[0].Status, TApplyStatus::asApplied);
    EXPECT_EQ(results[1].Status, TApplyStatus::asFailed);
    EXPECT_TRUE(outer.Events.empty());
}

}  // namespace
