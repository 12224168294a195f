// One grouped scenario suite for the abstract dataset, over the vector-backed test dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/dataset/links.h"
#include "tests/platform/dataset/vector_dataset.h"

using namespace platform;
using namespace platform::dstest;

namespace {

// Vector-backed dataset that appends an event's name to Log when its handler fires, so a test can
// compare the order with a literal list. Nothing is recorded until Hook() has run.
class TLoggingDataSet : public TVectorDataSet {
public:
    using TVectorDataSet::TVectorDataSet;
    std::vector<std::string> Log;
    void Hook() {
        // Builds one handler per event name. The inner lambda keeps the bare char pointer, which
        // is fine for string literals, and captures this, so the handlers are valid only while
        // this object stays at its address.
        auto log = [this](const char* name) { return [this, name](TDataSet&) { Log.push_back(name); }; };
        BeforeOpen = log("BeforeOpen");
        AfterOpen = log("AfterOpen");
        BeforeClose = log("BeforeClose");
        AfterClose = log("AfterClose");
        BeforeInsert = log("BeforeInsert");
        AfterInsert = log("AfterInsert");
        BeforeEdit = log("BeforeEdit");
        AfterEdit = log("AfterEdit");
        BeforePost = log("BeforePost");
        AfterPost = log("AfterPost");
        BeforeCancel = log("BeforeCancel");
        AfterCancel = log("AfterCancel");
        BeforeDelete = log("BeforeDelete");
        AfterDelete = log("AfterDelete");
        BeforeScroll = log("BeforeScroll");
        AfterScroll = log("AfterScroll");
        OnNewRecord = log("OnNewRecord");
    }
};

// Gives each test a closed dataset of 20 rows in which ID equals the record number, so a test can
// check its position by reading id. Tests open it themselves, which leaves room to attach links or
// add fields first.
class DataSetScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ds = std::make_unique<TLoggingDataSet>(std::vector<TColumn>{{"ID", TFieldType::ftInteger},
                                                                    {"Name", TFieldType::ftString, 20, true},
                                                                    {"Amount", TFieldType::ftFloat}});
        // Row i holds i, "Row i" and i * 1.5. Row 5 is therefore 5, "Row 5", 7.5, and its
        // calculated Twice is 15.
        for (int i = 1; i <= rows; ++i)
            ds->AddRow({TVariant(i), TVariant("Row " + std::to_string(i)), TVariant(i * 1.5)});
        id = ds->AddField<TIntegerField>("ID");
        name = ds->AddField<TStringField>("Name", TFieldKind::fkData, 20);
        name->SetRequired(true);
        // The label differs from the field name on purpose: the required-value test expects the
        // error text to show "Nome", not "Name".
        name->SetDisplayLabel("Nome");
        amount = ds->AddField<TFloatField>("Amount");
        // Twice has no column in the store; its value comes from the OnCalcFields handler below.
        twice = ds->AddField<TFloatField>("Twice", TFieldKind::fkCalculated);
        ds->OnCalcFields = [this](TDataSet&) {
            ++calcCount;
            // A newly inserted record has no amount yet, so the null check leaves Twice unset
            // instead of calculating from a missing value.
            if (!amount->IsNull()) twice->SetAsFloat(amount->AsFloat() * 2);
        };
        ds->Hook();
    }
    // Returns the events since the previous call and empties the log. Tests also call it without
    // using the result, to drop events from their preparation steps.
    std::vector<std::string> TakeLog() {
        auto log = ds->Log;
        ds->Log.clear();
        return log;
    }

    int rows = 20;
    std::unique_ptr<TLoggingDataSet> ds;
    // Plain pointers returned by AddField; the fixture never deletes them and uses them only while
    // ds exists.
    TField *id = nullptr, *name = nullptr, *amount = nullptr, *twice = nullptr;
    int calcCount = 0;
};

using Log = std::vector<std::string>;

TEST_F(DataSetScenario, OpenAndCloseFireTheirEventsInOrder) {
    ds->Open();
    // AfterScroll comes last because opening lands on a first record; the empty dataset further
    // down opens without it.
    EXPECT_EQ(TakeLog(), (Log{"BeforeOpen", "AfterOpen", "AfterScroll"}));
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(id->AsInteger(), 1);
    EXPECT_THROW(ds->FieldByName("Missing"), EDatabaseError);
    EXPECT_THROW(id->SetSize(4), EDatabaseError);  // open dataset
    ds->Close();
    EXPECT_EQ(TakeLog(), (Log{"BeforeClose", "AfterClose"}));
    EXPECT_FALSE(ds->Active());
    // The try block is used where the message text matters. FAIL() ends the test if the call
    // returns without throwing.
    try {
        ds->First();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }
    // An empty dataset opens at BOF and EOF without a scroll event.
    TLoggingDataSet empty({{"ID", TFieldType::ftInteger}});
    empty.Hook();
    empty.Open();
    EXPECT_EQ(empty.Log, (Log{"BeforeOpen", "AfterOpen"}));
    EXPECT_TRUE(empty.Bof());
    EXPECT_TRUE(empty.Eof());
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(DataSetScenario, NavigationReachesBothEndsWithBofAndEof) {
    ds->Open();
    ds->Next();
    EXPECT_FALSE(ds->Bof());
    EXPECT_EQ(id->AsInteger(), 2);
    ds->Prior();
    EXPECT_EQ(id->AsInteger(), 1);
    // Bof is not simply "on the first record". Moving back from 2 to 1 leaves it false, and only
    // the next Prior(), which has nowhere to go, raises it.
    EXPECT_FALSE(ds->Bof());
    ds->Prior();  // past the first record
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(id->AsInteger(), 1);

    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(id->AsInteger(), rows);
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(id->AsInteger(), rows - 1);
    // The first Next() goes from 19 to 20; the second finds no further record, so Eof is raised
    // while 20 stays current.
    ds->Next();
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(id->AsInteger(), rows);

    ds->First();
    EXPECT_EQ(ds->MoveBy(5), 5);
    EXPECT_EQ(id->AsInteger(), 6);
    // MoveBy returns the distance really covered, with its sign. From record 6 only 14 of the 100
    // steps are possible, and from record 20 only 19 of the 100 steps back.
    EXPECT_EQ(ds->MoveBy(100), rows - 6);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->MoveBy(-100), -(rows - 1));
    EXPECT_TRUE(ds->Bof());

    // A full walk visits every record once.
    std::vector<int> seen;
    // Next() on record 20 raises Eof without changing the record, so the loop stops after pushing
    // 20 once.
    for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(id->AsInteger());
    // ASSERT rather than EXPECT, because the loop below indexes seen up to rows - 1 and would read
    // past the end of a shorter vector.
    ASSERT_EQ(seen.size(), static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
    std::vector<int> back;
    for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(id->AsInteger());
    EXPECT_EQ(back.size(), static_cast<size_t>(rows));
    EXPECT_EQ(back.front(), rows);
    EXPECT_EQ(back.back(), 1);
}

TEST_F(DataSetScenario, BookmarksReturnToTheirRecordAndGoStaleAfterADelete) {
    ds->Open();
    ds->MoveBy(2);
    // Two steps from record 1 give ID 3, and the bookmark taken after Next() belongs to ID 4.
    const TBookmark third = ds->GetBookmark();
    ds->Next();
    const TBookmark fourth = ds->GetBookmark();
    ds->Last();
    ds->GotoBookmark(third);
    EXPECT_EQ(id->AsInteger(), 3);
    EXPECT_TRUE(ds->BookmarkValid(third));
    // A negative result means the first bookmark's record comes before the second's.
    EXPECT_LT(ds->CompareBookmarks(third, fourth), 0);

    TakeLog();
    ds->Delete();
    // The scroll pair is interleaved with the delete pair: BeforeScroll fires before AfterDelete,
    // since the current record changes as part of the deletion.
    EXPECT_EQ(TakeLog(), (Log{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(id->AsInteger(), 4);  // the next record takes its place
    EXPECT_FALSE(ds->BookmarkValid(third));
    EXPECT_TRUE(ds->BookmarkValid(fourth));
    // A bookmark made up by hand, not taken from GetBookmark, is reported as invalid instead of
    // throwing.
    EXPECT_FALSE(ds->BookmarkValid(TBookmark{1, 2}));
    EXPECT_THROW(ds->GotoBookmark(third), EDatabaseError);
    EXPECT_EQ(ds->RecordCount(), rows - 1);

    // Deleting the last record leaves the one before it current.
    ds->Last();
    ds->Delete();
    // IDs 3 and 20 are gone by now, so the last remaining record is 19.
    EXPECT_EQ(id->AsInteger(), rows - 1);
}

TEST_F(DataSetScenario, EditAndPostStoreTheChangeWithEventsInOrder) {
    ds->Open();
    ds->MoveBy(4);
    TakeLog();
    ds->Edit();
    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    // Edit() alone does not count as a change; the first field write sets Modified. That flag
    // decides whether a later move posts or cancels.
    EXPECT_FALSE(ds->Modified());
    name->SetAsString("Changed");
    EXPECT_TRUE(ds->Modified());
    // While the edit is pending both values can be read: OldValue gives the stored one and
    // AsString the new one.
    EXPECT_EQ(name->OldValue(), TVariant("Row 5"));
    EXPECT_EQ(name->AsString(), "Changed");
    ds->Post();
    EXPECT_EQ(TakeLog(), (Log{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(ds->Modified());
    ds->First();
    ds->MoveBy(4);
    EXPECT_EQ(name->AsString(), "Changed");
    EXPECT_EQ(id->AsInteger(), 5);

    // Writing outside an edit state is refused; an edit without changes is cancelled by a move.
    try {
        name->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
    }
    ds->Edit();
    TakeLog();
    // Nothing was written since Edit(), so the move cancels first and scrolls afterwards, with no
    // post events in the log.
    ds->Next();
    EXPECT_EQ(TakeLog(), (Log{"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));
    // A pending change is posted by a move.
    ds->Edit();
    amount->SetAsFloat(99);
    // The edit is on record 6. Next() posts the 99 and goes to 7, and Prior() returns to 6 to read
    // it back.
    ds->Next();
    ds->Prior();
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 99);
}

TEST_F(DataSetScenario, InsertAndCancelLeavesTheDataAsItWas) {
    ds->Open();
    ds->Next();
    TakeLog();
    ds->Insert();
    // OnNewRecord fires between BeforeScroll and AfterInsert, so defaults set there are in place
    // before AfterInsert runs.
    EXPECT_EQ(TakeLog(), (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(id->IsNull());
    id->SetAsInteger(500);
    name->SetAsString("New");
    ds->Cancel();
    EXPECT_EQ(TakeLog(), (Log{"BeforeCancel", "AfterCancel"}));
    EXPECT_EQ(ds->RecordCount(), rows);
    // Cancelling drops the new record and returns to the one that was current before Insert(),
    // without scroll events.
    EXPECT_EQ(id->AsInteger(), 2);

    // Insert then Post puts the record before the current one.
    ds->Insert();
    id->SetAsInteger(500);
    name->SetAsString("New");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), rows + 1);
    EXPECT_EQ(id->AsInteger(), 500);
    // The new record takes position 2 and pushes the old ID 2 to position 3, which is why Next()
    // then finds ID 2.
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Next();
    EXPECT_EQ(id->AsInteger(), 2);
}

TEST_F(DataSetScenario, AppendAndPostAddsAtTheEnd) {
    ds->Open();
    TakeLog();
    ds->Append();
    // Append() fires the same events as Insert(); the two differ in where the record ends up.
    EXPECT_EQ(TakeLog(), (Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
    id->SetAsInteger(21);
    name->SetAsString("Appended");
    amount->SetAsFloat(4);
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 8);  // calculated as soon as a data field changes
    ds->Post();
    EXPECT_EQ(TakeLog(), (Log{"BeforePost", "AfterPost"}));
    EXPECT_EQ(ds->RecordCount(), rows + 1);
    EXPECT_EQ(ds->RecNo(), rows + 1);
    EXPECT_EQ(name->AsString(), "Appended");
    ds->Last();
    EXPECT_EQ(id->AsInteger(), 21);
    ds->Prior();
    EXPECT_EQ(id->AsInteger(), rows);
}

TEST_F(DataSetScenario, RequiredFieldsAreCheckedBeforePosting) {
    ds->Open();
    ds->Append();
    // Name is deliberately left null so that Post() has a required field to refuse.
    id->SetAsInteger(30);
    try {
        ds->Post();
        FAIL() << "posted without a required value";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Nome' must have a value");
    }
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);  // still editable
    name->SetAsString("Now named");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), rows + 1);
    // Clearing a required value in an edit is refused the same way.
    ds->Edit();
    name->Clear();
    // The refused post leaves the dataset in its edit state, so Cancel() is needed to bring back
    // the stored name.
    EXPECT_THROW(ds->Post(), EDatabaseError);
    ds->Cancel();
    EXPECT_EQ(name->AsString(), "Now named");
}

TEST_F(DataSetScenario, CalculatedFieldsFollowEveryRecord) {
    ds->Open();
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 3);
    ds->Next();
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 6);
    ds->Edit();
    amount->SetAsFloat(10);
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 20);
    ds->Cancel();
    // Cancel restores amount to 3.0 and Twice follows it, from 20 back to 6.
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 6);
    // A calculated field is written only while calculating.
    ds->Edit();
    // The dataset is in an edit state here, so the refusal comes from the field being calculated
    // and not from the dataset's mode.
    EXPECT_THROW(twice->SetAsFloat(1), EDatabaseError);
    ds->Cancel();
    // Without automatic calculation the value waits for the post.
    ds->SetAutoCalcFields(false);
    ds->Edit();
    amount->SetAsFloat(50);
    // Twice still shows 6, from the stored amount of 3.0, although amount is now 50; Post()
    // recalculates it to 100.
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 6);
    ds->Post();
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 100);
    EXPECT_GT(calcCount, 0);
}

// A lookup field shows the matching row's value of another dataset, null without a match or a
// key, and forgets a lookup dataset that goes away.
TEST_F(DataSetScenario, LookupFieldsShowTheMatchingRowOfTheirLookupDataSet) {
    // Held by a unique_ptr so that the test can destroy the lookup dataset while the field still
    // refers to it.
    auto groups = std::make_unique<TVectorDataSet>(
        std::vector<TColumn>{{"Code", TFieldType::ftInteger}, {"Label", TFieldType::ftString, 20}});
    groups->AddRow({TVariant(3), TVariant(std::string("three"))});
    groups->AddRow({TVariant(5), TVariant(std::string("five"))});
    groups->AddField<TIntegerField>("Code");
    groups->AddField<TStringField>("Label", TFieldKind::fkData, 20);
    auto* label = ds->AddField<TStringField>("GroupLabel", TFieldKind::fkLookup, 20);
    // The four settings work together: ID of the current record is searched in Code of groups, and
    // Label of the matching row is shown.
    label->SetKeyFields("ID");
    label->SetLookupDataSet(groups.get());
    label->SetLookupKeyFields("Code");
    label->SetLookupResultField("Label");
    // A dataset cannot be its own lookup source. The refused call leaves groups assigned, as the
    // values read below show.
    EXPECT_THROW(label->SetLookupDataSet(ds.get()), EDatabaseError);
    groups->Open();
    ds->Open();
    std::vector<std::string> shown;
    // Stops on ID 6, so only the first five rows are collected; just 3 and 5 have a matching Code.
    for (; !ds->Eof() && id->AsInteger() <= 5; ds->Next()) shown.push_back(label->IsNull() ? "-" : label->AsString());
    EXPECT_EQ(shown, (std::vector<std::string>{"-", "-", "three", "-", "five"}));
    // The loop ended on ID 6, whose amount is 9, hence 18.
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 18);  // the calculation handler still runs after the lookups
    ds->Close();
    groups.reset();
    EXPECT_EQ(label->LookupDataSet(), nullptr);
    ds->Open();
    EXPECT_TRUE(label->IsNull());
}

TEST_F(DataSetScenario, RecNoAndRecordCount) {
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), rows);
    EXPECT_EQ(ds->RecNo(), 1);
    ds->SetRecNo(7);
    EXPECT_EQ(id->AsInteger(), 7);
    EXPECT_EQ(ds->RecNo(), 7);
    ds->Last();
    EXPECT_EQ(ds->RecNo(), rows);
    ds->Append();
    EXPECT_EQ(ds->RecNo(), -1);  // a new record has no number yet
    ds->Cancel();
    // Cancelling the append returns to record 20, which was current before it.
    EXPECT_EQ(ds->RecNo(), rows);
}

// Link that counts the notifications it receives and can list the IDs of the records it currently
// shows.
class TWindowLink : public TDataLink {
public:
    int changes = 0, scrolls = 0, activeChanges = 0;
    // IDs of the records in the window, read through the link's active record.
    std::vector<int> Window(TField* id) {
        std::vector<int> ids;
        // A field reads whichever record the link has made active, so the loop moves that position
        // through the window. It must be put back afterwards, or later field reads would come from
        // the wrong record.
        const int saved = ActiveRecord();
        for (int i = 0; i < RecordCount(); ++i) {
            SetActiveRecord(i);
            ids.push_back(id->AsInteger());
        }
        SetActiveRecord(saved);
        return ids;
    }

protected:
    void ActiveChanged() override { ++activeChanges; }
    void DataSetChanged() override { ++changes; }
    void DataSetScrolled(int) override { ++scrolls; }
};

// Opens the dataset under a link that shows five records at a time.
void OpenUnderWindow(TDataSet& dataSet, TDataSource& source, TWindowLink& link) {
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    source.SetDataSet(&dataSet);
    dataSet.Open();
}

TEST_F(DataSetScenario, ADataLinkOfFiveBuffersSeesTheRightWindow) {
    TDataSource source;
    TWindowLink link;
    OpenUnderWindow(*ds, source, link);
    EXPECT_EQ(link.activeChanges, 1);
    // The dataset takes its number of buffers from the attached link.
    EXPECT_EQ(ds->BufferCount(), 5);
    EXPECT_EQ(link.Window(id), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(link.ActiveRecord(), 0);

    ds->MoveBy(7);  // record 8: the ring scrolls, the active record is last in the window
    EXPECT_EQ(id->AsInteger(), 8);
    // The window moves only as far as needed: from 1 to 5 it shifts by three, which brings record
    // 8 in at the bottom.
    EXPECT_EQ(link.Window(id), (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_EQ(link.ActiveRecord(), 4);
    EXPECT_GT(link.scrolls, 0);

    ds->Resync(rmCenter);
    // Centring puts two records on each side of 8, so its index in the window becomes 2.
    EXPECT_EQ(link.Window(id), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(link.ActiveRecord(), 2);
    EXPECT_EQ(id->AsInteger(), 8);

    ds->Resync(0);  // keeps the active record where it is in the window
    EXPECT_EQ(link.Window(id), (std::vector<int>{6, 7, 8, 9, 10}));
    ds->MoveBy(-1);  // inside the window: no fetch
    EXPECT_EQ(link.Window(id), (std::vector<int>{6, 7, 8, 9, 10}));
    // Moving from 8 to 7 only lowers the active index from 2 to 1; the window itself stays put.
    EXPECT_EQ(link.ActiveRecord(), 1);

    ds->Last();
    EXPECT_EQ(link.Window(id), (std::vector<int>{16, 17, 18, 19, 20}));
    EXPECT_EQ(link.ActiveRecord(), 4);
    ds->Close();
    // One change for the opening and one for the closing.
    EXPECT_EQ(link.activeChanges, 2);
    EXPECT_FALSE(link.Active());
}

TEST_F(DataSetScenario, SettingRecNoUnderAWindowMovesToThatRecord) {
    TDataSource source;
    TWindowLink link;
    OpenUnderWindow(*ds, source, link);
    ds->MoveBy(7);  // record 8, last in the window 4 to 8
    ds->SetRecNo(6);  // a record inside the window
    EXPECT_EQ(id->AsInteger(), 6);
    EXPECT_EQ(ds->RecNo(), 6);
    ds->SetRecNo(15);  // and one outside it
    EXPECT_EQ(id->AsInteger(), 15);
    EXPECT_EQ(ds->RecNo(), 15);
}

TEST_F(DataSetScenario, DataSourcesRefuseCircularLinks) {
    // Reports a settable source as its master, which is what the circularity check has to follow.
    class TDetail : public TVectorDataSet {
    public:
        using TVectorDataSet::TVectorDataSet;
        TDataSource* Master = nullptr;
        TDataSource* GetDataSource() const override { return Master; }
    };
    TDetail a({{"ID", TFieldType::ftInteger}}), b({{"ID", TFieldType::ftInteger}});
    TDataSource sa, sb;
    sa.SetDataSet(&a);
    b.Master = &sa;  // b draws from a
    a.Master = &sb;
    try {
        // This call would close the ring: b draws from sa, sa shows a, a draws from sb, and sb
        // would show b. Assigning Master directly runs no check, so the error appears only here.
        sb.SetDataSet(&b);  // a would draw from b
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Circular data links are not allowed");
    }
}

TEST_F(DataSetScenario, AMasterLinkFollowsTheMastersMoves) {
    TDataSource source;
    source.SetDataSet(ds.get());
    TVectorDataSet detail({{"ID", TFieldType::ftInteger}});
    detail.Open();
    TMasterDataLink link(&detail);
    std::vector<int> masterIds;
    // Records the master's ID at each notification; Fields() holds the master fields named by
    // SetFieldNames.
    link.OnMasterChange = [&] { masterIds.push_back(link.Fields().at(0)->AsInteger()); };
    int disabled = 0;
    link.OnMasterDisable = [&] { ++disabled; };
    link.SetFieldNames("ID");
    link.SetDataSource(&source);
    ds->Open();
    ds->Next();
    ds->Last();
    // Opening counts as a master change too, so there is one entry for Open, Next and Last: 1, 2
    // and 20.
    EXPECT_EQ(masterIds, (std::vector<int>{1, 2, static_cast<int>(rows)}));
    ds->Close();
    EXPECT_EQ(disabled, 1);
}

}  // namespace

namespace {

TEST_F(DataSetScenario, LocateAndLookupWalkTheRecords) {
    ds->Open();
    ds->MoveBy(3);
    EXPECT_TRUE(ds->Locate("Name", TVariant("row 12"), loCaseInsensitive));
    EXPECT_EQ(id->AsInteger(), 12);
    // Several key fields are separated by semicolons and the values are given as an array in the
    // same order. Both must match, and 10.5 is row 7's amount, 7 * 1.5. The match lies before the
    // current record 12, so the search is not limited to later records.
    EXPECT_TRUE(ds->Locate("ID;Amount", TVariant::FromArray({TVariant(int32_t{7}), TVariant(10.5)}), 0));
    EXPECT_EQ(id->AsInteger(), 7);
    EXPECT_TRUE(ds->Locate("ID", TVariant("15"), 0));  // compared after conversion to the field's kind
    EXPECT_EQ(id->AsInteger(), 15);
    EXPECT_FALSE(ds->Locate("Name", TVariant("row 12"), 0));  // case matters without the option
    EXPECT_EQ(id->AsInteger(), 15);  // stays where it was
    // "Row 20" also begins with "Row 2", but record 2 is found although the search was called from
    // record 15, so it goes from the start of the data.
    EXPECT_TRUE(ds->Locate("Name", TVariant("Row 2"), loPartialKey));
    EXPECT_EQ(id->AsInteger(), 2);
    EXPECT_EQ(ds->Lookup("ID", TVariant(int32_t{9}), "Name"), TVariant("Row 9"));
    EXPECT_EQ(id->AsInteger(), 2);  // Lookup does not move
    // A key without a match gives a null variant, while a field name that does not exist throws,
    // as the next line shows for Locate.
    EXPECT_TRUE(ds->Lookup("ID", TVariant(int32_t{99}), "Name").IsNull());
    EXPECT_THROW(ds->Locate("Nope", TVariant(1), 0), EDatabaseError);
}

}  // namespace

namespace {

TEST(DataSetLifetime, ADatasetFreedBeforeItsSourceAndLinks) {
    TDataSource source;
    class TCountingLink : public TDataLink {
    public:
        int activeChanges = 0;

    protected:
        void ActiveChanged() override { ++activeChanges; }
    } link;
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    {
        // The inner scope destroys the dataset while the source and the link are still alive.
        TVectorDataSet ds({{"ID", TFieldType::ftInteger}});
        for (int i = 0; i < 5; ++i) ds.AddRow({TVariant(i)});
        source.SetDataSet(&ds);
        ds.Open();
        // Five rows exist, but the link counts only the records its three buffers can show.
        EXPECT_EQ(link.RecordCount(), 3);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    // The second change comes from the destruction itself, as Close() is never called here.
    EXPECT_EQ(link.activeChanges, 2);
    EXPECT_EQ(link.RecordCount(), 0);
}

}  // namespace

namespace {

TEST_F(DataSetScenario, ResizingALinksBufferCountKeepsTheActiveRecordInView) {
    TDataSource source;
    TWindowLink link;
    OpenUnderWindow(*ds, source, link);
    ds->MoveBy(7);
    link.SetBufferCount(2);
    EXPECT_EQ(ds->BufferCount(), 2);
    // The window was 4 to 8 with 8 at the bottom; shrinking it to two drops the records above 7 so
    // that 8 stays visible.
    EXPECT_EQ(link.Window(id), (std::vector<int>{7, 8}));
    EXPECT_EQ(id->AsInteger(), 8);
    link.SetBufferCount(5);
    // Growing keeps 7 at the top and fills downwards to 11, so the active record stays at index 1.
    EXPECT_EQ(link.Window(id), (std::vector<int>{7, 8, 9, 10, 11}));
    EXPECT_EQ(id->AsInteger(), 8);
    ds->Next();
    EXPECT_EQ(id->AsInteger(), 9);
}

TEST(DataSetEmpty, InsertIntoAnEmptyDatasetAndDeleteTheLastRecord) {
    TVectorDataSet ds({{"ID", TFieldType::ftInteger}});
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    // With no current record there is nothing to delete, and the call throws instead of being
    // ignored.
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    ds.Insert();
    // No field was added with AddField, yet the open dataset offers one for its column under the
    // column's name.
    ds.FieldByName("ID")->SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_FALSE(ds.IsEmpty());
    ds.Edit();  // an edit of an empty dataset would insert; here it edits
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.Cancel();
    // Removing the only record brings back the empty state, with Bof and Eof both true.
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    ds.Edit();  // nothing to edit: inserts
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    // The insert that Edit() started is discarded, so the dataset stays empty.
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 0);
}

}  // namespace
