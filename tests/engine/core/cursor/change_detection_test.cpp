// A reader in lazy change detection whose step runs on cached index pages while another process
// has deleted the record at the next key and reused its slot: the record read finds the change,
// and the step is made again in the tree as it is now.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/cursor/cursor.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::InOtherProcess;

class CursorChangeDetectionTest : public CursorTest {};

TEST_F(CursorChangeDetectionTest, AStepOverARecordAnotherProcessReplacedFindsTheKeyAfterIt) {
    session.SetStrictChangeDetection(false);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        const std::string name = forward ? "forward" : "backward";
        MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
        TDataCursor& reader = Open(name);
        // IDs 100 down to 1: the record of each next ID lies below the one read, out of reach of
        // the read-ahead of a walk (which reads ahead in record order).
        for (int32_t id = 100; id >= 1; --id) AddRow(reader, id, "", 0, nullptr);
        reader.SetIndexName("ByID");
        reader.FreeBuffers(false, false, false);
        const int32_t start = forward ? 50 : 53, gone = forward ? 51 : 52, expected = forward ? 52 : 51;
        if (forward) {
            ASSERT_TRUE(reader.GoFirstRecord());
            while (IdOf(reader) < start) ASSERT_TRUE(reader.NextRecord());
        } else {
            ASSERT_TRUE(reader.GoLastRecord());
            while (IdOf(reader) > start) ASSERT_TRUE(reader.PriorRecord());
        }
        ASSERT_EQ(IdOf(reader), start);

        // Another process deletes the next ID and appends ID 1000 into its slot.
        ASSERT_EQ(InOtherProcess([&] {
                      TDataSession s(engine);
                      auto other = OpenDatabase(s);
                      TDataCursor& w = Open(name, other.get());
                      w.SetIndexName("ByID");
                      std::vector<uint8_t> r(w.RecordSize(), 0);
                      w.PutField(1, r.data(), &gone);
                      if (!w.Find(false, r.data(), 1, false, 0, nullptr)) return 1;
                      const int32_t slot = w.CurrentRecordNumber();
                      w.GetCurrentRecord(r.data(), false);
                      w.DeleteRecord(r.data());
                      std::vector<uint8_t> n(w.RecordSize(), 0);
                      w.InitRecord(n.data());
                      const int32_t id = 1000;
                      w.PutField(1, n.data(), &id);
                      w.AppendRecord(n.data());
                      return TDataCursor::GetRecordNo(n.data()) == slot ? 0 : 2;
                  }),
                  0);

        ASSERT_TRUE(forward ? reader.NextRecord() : reader.PriorRecord());
        EXPECT_EQ(IdOf(reader), expected);
        // Its rank in the index as it is now: IDs 1 .. 100 without the deleted one, and 1000.
        EXPECT_EQ(reader.RecordNumber(), 51);
        ASSERT_TRUE(forward ? reader.NextRecord() : reader.PriorRecord());
        EXPECT_EQ(IdOf(reader), forward ? 53 : 50);
        delete &reader;
    }
}

}  // namespace
}  // namespace korvel::cursortest
