// Cached updates on a table component: changes collect in a private copy and reach the table when
// applied; a failing row is retried with the handler's correction, skipped, or ends the apply;
// Refresh discards pending changes.
#include <gtest/gtest.h>

#include <set>

#include "engine/components/error/engine_error.h"
#include "engine/components/query/query.h"
#include "engine/components/record/record.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;

namespace {

using TUpdateAction = TKORVELDataSet::TUpdateAction;
using TUpdateType = TKORVELDataSet::TUpdateType;

class CachedUpdates : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("T09_GRUP", {Fld(1, "T09_NumGrupo", fldINTEGER), Fld(2, "T09_Grupo", fldSTRING, 30)}, {},
               IndexOn("", 1, true));
        t = Table("T09_GRUP");
        t->Open();
        other = Table("T09_GRUP");
        other->Open();
        for (int n = 1; n <= 3; ++n) Add(*t, n, "G" + std::to_string(n));
    }
    static void Add(TKORVELTable& table, int num, const std::string& name) {
        table.Append();
        table.FieldByName("T09_NumGrupo")->SetAsInteger(num);
        table.FieldByName("T09_Grupo")->SetAsString(name);
        table.Post();
    }
    // "num=name" of every row of the table, read through a fresh component.
    std::vector<std::string> Rows() {
        auto r = Table("T09_GRUP");
        r->Open();
        std::vector<std::string> rows;
        for (r->First(); !r->Eof(); r->Next())
            rows.push_back(r->FieldByName("T09_NumGrupo")->AsString() + "=" + r->FieldByName("T09_Grupo")->AsString());
        return rows;
    }
    std::unique_ptr<TKORVELTable> t, other;
};

TEST_F(CachedUpdates, ChangesReachTheTableOnlyWhenAppliedAndFailingRowsAreRetriedOrSkipped) {
    t->BeginCachedUpdates();
    EXPECT_TRUE(t->CachingUpdates());
    EXPECT_EQ(t->RecordCount(), 3);
    t->First();
    t->Edit();
    t->FieldByName("T09_Grupo")->SetAsString("PRIMEIRO");
    t->Post();
    t->Last();
    t->Delete();
    Add(*t, 10, "DEZ");
    Add(*t, 11, "ONZE");
    EXPECT_EQ(t->RecordCount(), 4);
    // Nothing reached the table yet; meanwhile someone else takes the keys 10 and 11.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=G1", "2=G2", "3=G3"}));
    Add(*other, 10, "OUTRO");
    Add(*other, 11, "OUTRO");

    std::vector<std::string> seen;
    t->OnCachedUpdateError = [&](TKORVELDataSet& sender, TKORVELRecord& r, const std::exception& e, TUpdateType type,
                                 TUpdateAction& action) {
        EXPECT_EQ(&sender, t.get());
        EXPECT_NE(dynamic_cast<const EKORVELEngineError*>(&e), nullptr);
        EXPECT_EQ(type, TUpdateType::utInsert);
        const int num = r.FieldByName("T09_NumGrupo")->AsInteger();
        seen.push_back(std::to_string(num) + " " + r.FieldByName("T09_Grupo")->AsString());
        if (num == 10) {
            r.FieldByName("T09_NumGrupo")->SetAsInteger(20);
            action = TUpdateAction::uaRetry;
        } else {
            action = TUpdateAction::uaSkip;
        }
    };
    t->ApplyCachedUpdates();
    EXPECT_FALSE(t->CachingUpdates());
    EXPECT_EQ(seen, (std::vector<std::string>{"10 DEZ", "11 ONZE"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=PRIMEIRO", "2=G2", "10=OUTRO", "11=OUTRO", "20=DEZ"}));
    // The component shows the table again.
    EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(CachedUpdates, AbortEndsTheApplyAfterTheRowsBeforeAndAFailureWithoutHandlerRaises) {
    t->BeginCachedUpdates();
    Add(*t, 5, "CINCO");
    Add(*t, 12, "DOZE");
    Add(*t, 30, "TRINTA");
    Add(*other, 12, "OUTRO");
    int calls = 0;
    t->OnCachedUpdateError = [&](TKORVELDataSet&, TKORVELRecord&, const std::exception&, TUpdateType,
                                 TUpdateAction& action) {
        ++calls;
        action = TUpdateAction::uaAbort;
    };
    EXPECT_THROW(t->ApplyCachedUpdates(), EAbort);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(t->CachingUpdates());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=G1", "2=G2", "3=G3", "5=CINCO", "12=OUTRO"}));

    t->OnCachedUpdateError = nullptr;
    t->BeginCachedUpdates();
    Add(*t, 40, "QUARENTA");
    Add(*other, 40, "OUTRO");
    EXPECT_THROW(t->ApplyCachedUpdates(), EKORVELEngineError);
    EXPECT_FALSE(t->CachingUpdates());
    EXPECT_EQ(Rows().back(), "40=OUTRO");
}

TEST_F(CachedUpdates, RefreshDiscardsPendingChangesAndCancelLeavesTheTableAlone) {
    t->BeginCachedUpdates();
    t->First();
    t->Edit();
    t->FieldByName("T09_Grupo")->SetAsString("MUDADO");
    t->Post();
    Add(*t, 9, "NOVE");
    Add(*other, 50, "DE FORA");
    t->Refresh();
    EXPECT_TRUE(t->CachingUpdates());
    // The copy is filled again from the table: the pending changes are gone, the other's row is in.
    EXPECT_EQ(t->RecordCount(), 4);
    t->First();
    EXPECT_EQ(t->FieldByName("T09_Grupo")->AsString(), "G1");
    EXPECT_FALSE(t->Locate("T09_NumGrupo", TVariant(9), 0));
    EXPECT_TRUE(t->Locate("T09_NumGrupo", TVariant(50), 0));
    t->Edit();
    t->FieldByName("T09_Grupo")->SetAsString("X");
    t->Post();
    t->CancelCachedUpdates();
    EXPECT_FALSE(t->CachingUpdates());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=G1", "2=G2", "3=G3", "50=DE FORA"}));
    // Closing while caching ends caching too.
    t->BeginCachedUpdates();
    t->Close();
    EXPECT_FALSE(t->CachingUpdates());
    t->Open();
    EXPECT_EQ(t->RecordCount(), 4);
}

}  // namespace

namespace {

// While caching, the copy holds only the rows that passed the filters and the range: they are set
// aside (so that filter changes work on the copy) and come back, working, when caching ends, also
// when the dataset is closed meanwhile.
TEST_F(CachedUpdates, FiltersAndTheRangeAreSetAsideWhileCachingAndComeBack) {
    for (int n = 4; n <= 6; ++n) Add(*t, n, n % 2 ? "IMPAR" : "PAR");
    t->SetRange({TVariant(int32_t{2})}, {TVariant(int32_t{6})});
    t->SetFilter("T09_Grupo <> 'PAR'");
    t->SetFiltered(true);
    t->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("T09_NumGrupo")->AsInteger() != 3;
    });
    EXPECT_EQ(t->RecordCount(), 2);  // 2 and 5: 4 and 6 are PAR, 3 refused by the handler

    t->BeginCachedUpdates();
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(t->Filter(), "");
    EXPECT_EQ(t->RecordCount(), 2);
    // A filter set while caching works on the copy and leaves the table's filters alone.
    t->SetFilter("T09_NumGrupo > 100");
    t->SetFiltered(true);
    EXPECT_EQ(t->RecordCount(), 0);
    t->SetFiltered(false);
    t->Last();
    t->Edit();
    t->FieldByName("T09_Grupo")->SetAsString("CINCO");
    t->Post();
    t->ApplyCachedUpdates();

    EXPECT_TRUE(t->Filtered());
    EXPECT_EQ(t->Filter(), "T09_Grupo <> 'PAR'");
    std::vector<int> shown;
    for (t->First(); !t->Eof(); t->Next()) shown.push_back(t->FieldByName("T09_NumGrupo")->AsInteger());
    EXPECT_EQ(shown, (std::vector<int>{2, 5}));  // 3 passes the text but not the handler
    EXPECT_EQ(Rows()[4], "5=CINCO");
    t->CancelRange();
    EXPECT_EQ(t->RecordCount(), 3);  // 1, 2 and 5

    t->BeginCachedUpdates();
    t->Close();  // closing while caching keeps the dataset's filter settings
    EXPECT_TRUE(t->Filtered());
    EXPECT_EQ(t->Filter(), "T09_Grupo <> 'PAR'");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 3);
}

// A row inserted into the copy and edited there stays an insert: the edit does not turn it into an
// update of the table record that happens to share its place in the copy.
TEST_F(CachedUpdates, ARowInsertedAndThenEditedWhileCachingIsInserted) {
    t->BeginCachedUpdates();
    Add(*t, 7, "SETE");
    t->Last();
    ASSERT_EQ(t->FieldByName("T09_NumGrupo")->AsInteger(), 7);
    t->Edit();
    t->FieldByName("T09_Grupo")->SetAsString("SETE MUDADO");
    t->Post();
    t->ApplyCachedUpdates();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=G1", "2=G2", "3=G3", "7=SETE MUDADO"}));
}

// A canned result computes its rows' hashes where they are read: while caching, the copy shows each
// row with the hash the result showed for it, and a row failing the apply comes to the error
// handler with that hash too.
TEST_F(CachedUpdates, ARowOfACannedResultKeepsItsHashWhileCaching) {
    TKORVELQuery q;
    q.SetDatabaseName("Dados");
    q.SetSQL("SELECT T09_NumGrupo, T09_Grupo FROM T09_GRUP WHERE T09_NumGrupo >= 2");
    q.Open();
    const auto hashes = [&] {
        std::vector<std::string> all;
        for (q.First(); !q.Eof(); q.Next()) all.push_back(q.RecordHash());
        return all;
    };
    const std::vector<std::string> before = hashes();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(std::set<std::string>(before.begin(), before.end()).size(), 2u);
    for (const std::string& hash : before) EXPECT_NE(hash, std::string(32, '0'));

    TDataCursor* own = q.Handle();
    q.BeginCachedUpdates();
    EXPECT_EQ(hashes(), before);
    // The first row is changed in the copy and meanwhile deleted from the result itself: its update
    // fails.
    q.First();
    q.Edit();
    q.FieldByName("T09_Grupo")->SetAsString("MUDADO");
    q.Post();
    std::vector<uint8_t> record(own->RecordSize(), 0);
    own->SetToBegin();
    ASSERT_EQ(own->GetNextRecord(record.data()), 0);
    own->DeleteRecord(record.data());
    std::vector<std::string> seen;
    q.OnCachedUpdateError = [&](TKORVELDataSet&, TKORVELRecord& r, const std::exception&, TUpdateType type,
                                TUpdateAction& action) {
        EXPECT_EQ(type, TUpdateType::utUpdate);
        seen.push_back(r.RecordHash());
        action = TUpdateAction::uaSkip;
    };
    q.ApplyCachedUpdates();
    EXPECT_EQ(seen, std::vector<std::string>{before[0]});
    EXPECT_EQ(hashes(), std::vector<std::string>{before[1]});
}

// A row inserted while caching is hashed as the result hashes its rows: a row of the same values as
// one of the result's has that row's hash.
TEST_F(CachedUpdates, ARowInsertedIntoACannedResultWhileCachingIsHashedAsTheResultsRows) {
    TKORVELQuery q;
    q.SetDatabaseName("Dados");
    q.SetSQL("SELECT T09_NumGrupo, T09_Grupo FROM T09_GRUP WHERE T09_NumGrupo >= 2");
    q.Open();
    std::vector<std::string> before;
    for (q.First(); !q.Eof(); q.Next()) before.push_back(q.RecordHash());
    ASSERT_EQ(before.size(), 2u);
    q.BeginCachedUpdates();
    q.Append();
    q.FieldByName("T09_NumGrupo")->SetAsInteger(3);
    q.FieldByName("T09_Grupo")->SetAsString("G3");
    q.Post();
    std::vector<std::string> seen;
    for (q.First(); !q.Eof(); q.Next()) seen.push_back(q.RecordHash());
    EXPECT_EQ(seen, (std::vector<std::string>{before[0], before[1], before[1]}));
}

// A row deleted while caching is gone from the copy at once: not counted, not walked, not found by
// key, by a search or by its sequence number.
TEST_F(CachedUpdates, ARowDeletedWhileCachingCannotBeReadBeforeTheApply) {
    t->BeginCachedUpdates();
    t->First();
    t->Next();
    ASSERT_EQ(t->FieldByName("T09_NumGrupo")->AsInteger(), 2);
    t->Delete();
    const auto walk = [&] {
        std::vector<int> nums;
        for (t->First(); !t->Eof(); t->Next()) nums.push_back(t->FieldByName("T09_NumGrupo")->AsInteger());
        return nums;
    };
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(walk(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(t->Locate("T09_NumGrupo", TVariant(2), 0));
    EXPECT_FALSE(t->FindKey({TVariant(2)}));
    t->Last();
    t->Prior();
    EXPECT_EQ(t->FieldByName("T09_NumGrupo")->AsInteger(), 1);
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("T09_NumGrupo")->AsInteger(), 3);
    EXPECT_EQ(t->RecNo(), 2);
    t->ApplyCachedUpdates();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=G1", "3=G3"}));
}

}  // namespace
