/*
 * Exercises a table that gives objects numbered handles, finds them by number and can lock them.
 * The tests follow an object from AddObject through lookup and locking to RemoveObject or
 * FreeObjects, and count destructor calls to pin down ownership: FreeObjects deletes what is still
 * in the table, while removed or cleared objects stay with the caller. Handles start at 1, and 0
 * marks an object without a place in the table.
 */
#include "engine/lib/support/handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/runtime/exceptions.h"

namespace korvel {
namespace {

// Counts destructions so that tests see which objects the table freed.
struct Counted : THandleObject {
    explicit Counted(int* deaths) : Deaths(deaths) {}
    ~Counted() override { ++*Deaths; }
    // Not owned: the counter must outlive the object, because the destructor writes to it.
    int* Deaths;
};

// Returns a marker text when nothing is thrown, so a missing exception shows up as a failed string
// comparison. Exceptions of other types pass through to the test framework.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(HandleObjects, LowestFreeHandleAndReuse) {
    int deaths = 0;
    THandleObjects table(64, false);
    std::vector<Counted*> objs;
    for (int i = 0; i < 3; ++i) {
        objs.push_back(new Counted(&deaths));
        table.AddObject(objs.back(), false);
    }
    EXPECT_EQ(objs[0]->Handle(), 1);
    EXPECT_EQ(objs[2]->Handle(), 3);
    EXPECT_TRUE(table.RemoveObject(objs[1], false));
    EXPECT_EQ(objs[1]->Handle(), 0);
    EXPECT_FALSE(table.ObjectExists(2));
    EXPECT_FALSE(table.RemoveObject(objs[1], false)) << "handle 0: nothing to remove";
    auto* again = new Counted(&deaths);
    table.AddObject(again, false);
    // Handle 2 was freed by the removal above and is taken before the unused 4.
    EXPECT_EQ(again->Handle(), 2);
    EXPECT_EQ(table.FindObject(2), again);
    EXPECT_EQ(table.FindObject(0), nullptr);
    EXPECT_EQ(table.FindObject(65), nullptr);
    // Gives 4 with three objects in the table and 3 as the highest handle, so it must not be read
    // as the number of live objects.
    EXPECT_EQ(table.NumObjects(), 4);

    std::vector<int32_t> seen;
    // Starting from 0, each call moves h on to the next occupied handle and sets o, until the call
    // returns false.
    int32_t h = 0;
    THandleObject* o = nullptr;
    while (table.NextObject(h, o)) {
        seen.push_back(h);
        EXPECT_EQ(o->Handle(), h);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));

    table.FreeObjects();
    EXPECT_EQ(deaths, 3) << "the removed object is not the table's to free";
    EXPECT_FALSE(table.ObjectExists(1));
    delete objs[1];
}

TEST(HandleObjects, RemoveTwiceAndClearKeepsHandle) {
    int deaths = 0;
    THandleObjects table(16, false);
    // This object is on the stack, so the table must be emptied with RemoveObject or ClearObjects,
    // not FreeObjects, which would delete it.
    Counted a(&deaths);
    table.AddObject(&a, false);
    table.ClearObject(&a);
    EXPECT_EQ(a.Handle(), 1) << "ClearObject keeps the object's number";
    EXPECT_FALSE(table.ObjectExists(1));
    // SetObject takes the slot from the handle the object kept, so it returns to 1 instead of
    // being given a new number.
    table.SetObject(&a);
    EXPECT_EQ(table.FindObject(1), &a);
    EXPECT_TRUE(table.RemoveObject(&a, false));
    EXPECT_FALSE(table.RemoveObject(&a, false));
    table.ClearObjects();
    EXPECT_EQ(deaths, 0);
}

TEST(HandleObjects, CapacityExceededMessage) {
    int deaths = 0;
    THandleObjects table(64, false);
    for (int i = 0; i < 64; ++i) table.AddObject(new Counted(&deaths), false);
    Counted extra(&deaths);
    EXPECT_EQ(MessageOf([&] { table.AddObject(&extra, false); }),
              "Handle objects container capacity (64) exceeded");
    // The failed add leaves the object unnumbered and outside the table, which is why FreeObjects
    // below destroys 64 objects and not the one on the stack.
    EXPECT_EQ(extra.Handle(), 0);
    table.FreeObjects();
    EXPECT_EQ(deaths, 64);
}

TEST(HandleObjects, LockableTable) {
    int deaths = 0;
    THandleObjects table(4096, true);
    auto* a = new Counted(&deaths);
    table.AddObject(a, true);
    EXPECT_FALSE(table.LockObject(a, 1, 0)) << "already locked by AddObject";
    EXPECT_TRUE(table.UnlockObject(a));
    EXPECT_FALSE(table.UnlockObject(a));
    EXPECT_TRUE(table.LockObject(a, 3, 1));
    // Passing true gives up the lock taken just before along with the entry.
    EXPECT_TRUE(table.RemoveObject(a, true));
    // The lock was released on removal: the next object on handle 1 can be locked at once.
    auto* b = new Counted(&deaths);
    table.AddObject(b, true);
    EXPECT_EQ(b->Handle(), 1);
    EXPECT_TRUE(table.UnlockObject(b));
    delete a;

    THandleObjects plain(64, false);
    Counted c(&deaths);
    plain.AddObject(&c, true);  // AcquireLock on a table without locks does nothing
    EXPECT_FALSE(plain.LockObject(&c, 1, 0));
    EXPECT_FALSE(plain.UnlockObject(&c));
    // c is destroyed before plain, being declared later, so the entry is dropped first and the
    // table is not left pointing to a dead object.
    plain.ClearObjects();
}

TEST(HandleObjects, FailedLockLeavesNoEntryBehind) {
    int deaths = 0;
    THandleObjects table(64, true);
    // Handle 1 stays locked after its object was removed without releasing the lock.
    auto* first = new Counted(&deaths);
    table.AddObject(first, true);
    table.RemoveObject(first, false);
    delete first;

    auto* second = new Counted(&deaths);
    EXPECT_EQ(MessageOf([&] { table.AddObject(second, true); }), "Cannot lock new handle object (1)");
    // The handle is taken back when locking fails, so the object looks as if it had never been
    // added.
    EXPECT_EQ(second->Handle(), 0);
    EXPECT_FALSE(table.ObjectExists(1));
    EXPECT_EQ(table.FindObject(1), nullptr);
    delete second;  // what a caller does on the exception: the table must not free it again
    table.FreeObjects();
    EXPECT_EQ(deaths, 2);
}

TEST(HandleObjects, ObjectRemovingItselfWhileTableFrees) {
    struct SelfRemoving : THandleObject {
        SelfRemoving(THandleObjects* t, int* d) : Table(t), Deaths(d) {}
        ~SelfRemoving() override {
            EXPECT_TRUE(Table->Freeing());
            // Runs from within FreeObjects. The refusal keeps a destructor that deregisters its
            // object from changing the table during the sweep.
            EXPECT_FALSE(Table->RemoveObject(this, true));
            ++*Deaths;
        }
        THandleObjects* Table;
        int* Deaths;
    };
    int deaths = 0;
    THandleObjects table(64, true);
    for (int i = 0; i < 3; ++i) table.AddObject(new SelfRemoving(&table, &deaths), false);
    table.FreeObjects();
    EXPECT_EQ(deaths, 3);
    EXPECT_FALSE(table.Freeing());
}

}  // namespace
}  // namespace korvel
