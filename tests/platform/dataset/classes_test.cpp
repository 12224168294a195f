/*
 * Tests the base classes that the dataset code builds on: components, string lists, memory streams
 * and owned collections. The component test records notifications in a shared log, so that it can
 * check who hears of a deletion and in what order. The others work on local objects and count
 * change events or compare contents after a series of calls. No state passes from one test to the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/classes/collection.h"
#include "platform/dataset/classes/component.h"
#include "platform/dataset/classes/stream.h"
#include "platform/dataset/classes/strings.h"

using namespace platform;

namespace {

// Returns the message of a refused rename, or an empty string if the name was accepted.
std::string ErrorOf_Name(TComponent* c, const std::string& name) {
    try {
        c->SetName(name);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<std::string>* log = nullptr;
    // Called here while the object is still a TWatcher. Once the base destructor runs, virtual
    // calls no longer reach the Notification override below.
    ~TWatcher() override { BeginDestroy(); }

protected:
    void Notification(TComponent* c, TOperation op) override {
        if (log) log->push_back((op == TOperation::opInsert ? "+" : "-") + c->Name() + "@" + Name());
    }
};

TEST(Components, OwnersFreeTheirComponentsAndObserversHearOfIt) {
    std::vector<std::string> log;
    auto* owner = new TWatcher();
    owner->SetName("Owner");
    owner->log = &log;
    auto* a = new TWatcher(owner);
    a->SetName("A");
    auto* b = new TWatcher(owner);
    b->SetName("B");
    b->log = &log;
    EXPECT_EQ(ErrorOf_Name(b, "a"), "A component named a already exists");
    TWatcher observer;
    observer.SetName("Obs");
    observer.log = &log;
    observer.FreeNotification(a);
    log.clear();
    delete a;  // the observer, the owner and the sibling hear of it
    EXPECT_EQ(log, (std::vector<std::string>{"-A@Obs", "-A@Owner", "-A@B"}));
    EXPECT_EQ(owner->ComponentCount(), 1u);
    EXPECT_EQ(owner->FindComponent("b"), b);
    log.clear();
    b->log = nullptr;
    observer.FreeNotification(b);
    // The owner's log is still set, so an entry "-B@Owner" would show up if it were told. Only the
    // observer reports.
    delete owner;  // frees B too; the owner, already going, hears nothing
    EXPECT_EQ(log, (std::vector<std::string>{"-B@Obs"}));
}

TEST(StringLists, TextSortingDuplicatesAndEvents) {
    TStringList list;
    int changes = 0;
    list.OnChange = [&](TStringList&) { ++changes; };
    list.SetText("one\r\ntwo\nthree");
    EXPECT_EQ(changes, 1);  // one bracket
    EXPECT_EQ(list.Text(), "one\ntwo\nthree\n");
    EXPECT_EQ(list.IndexOf("TWO"), 1);
    list.SetSorted(true);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_EQ(list.Add("Two"), 2);  // dupIgnore: the existing one
    EXPECT_EQ(list.Count(), 3);
    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("one"), EListError);
    EXPECT_THROW(list.Insert(0, "x"), EListError);
    EXPECT_THROW((void)list[3], EListError);
    EXPECT_EQ(list.DelimitedText(';'), "one;three;two");
}

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(2);
    char buf[8] = {};
    // Four bytes remain after position 2, so Read returns 4 when asked for 10. ReadBuffer treats a
    // short read as an error.
    EXPECT_EQ(s.Read(buf, 10), 4);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_THROW(s.ReadBuffer(buf, 1), EStreamError);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    TMemoryStream copy;
    // A count of 0 copies the whole source from its start, although `s` is standing at its end.
    EXPECT_EQ(copy.CopyFrom(s, 0), 3);
    EXPECT_EQ(copy.Data(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(Collections, ChangesAreReportedOutsideUpdateBrackets) {
    struct TItem : TCollectionItem {
        int Value = 0;
        void Assign(const TCollectionItem& s) override { Value = static_cast<const TItem&>(s).Value; }
    };
    TOwnedCollection<TItem> c;
    int changes = 0;
    c.OnChange = [&](TCollectionItem*) { ++changes; };
    c.BeginUpdate();
    c.AddItem()->Value = 1;
    c.AddItem()->Value = 2;
    EXPECT_EQ(changes, 0);
    c.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c.Items(1)->Index(), 1);
    TOwnedCollection<TItem> copy;
    copy.Assign(c);
    EXPECT_EQ(copy.Items(1)->Value, 2);
    EXPECT_THROW(c.Delete(2), EListError);
    // Items after the deleted one move up, so the value 2 is now at index 0.
    c.Delete(0);
    EXPECT_EQ(c.Items(0)->Value, 2);
}

}  // namespace
