// Index dump and space statistics against indexes whose pages the tests read back from the file.
#include <gtest/gtest.h>

#include "engine/core/maintenance/index_dump.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

// Builds small sample tables, reads their index pages straight from the file, and compares what
// the dump and the two statistics calls report with figures worked out from those raw pages.
// Expected walks the tree without using the cursor, so it can disagree with the code under test,
// and ExpectEqual compares the two results. Because it reads the file, a table's pages must be on
// disk first: the tests flush the cursor or close it before they read or patch pages.
class IndexDumpTest : public MaintenanceTest {
protected:
    // The figures of an index computed from its pages as stored in the file: internal entries hold
    // the key, the child page number and the lower-key count.
    TIndexSpaceStats Expected(const std::string& table, uint8_t pos, uint16_t keySize, bool compressed, bool free) {
        TTablePatcher p(dir.path, table);
        TIndexSpaceStats s;
        const int32_t body = kPageSize - kPageHeaderSize;
        // The walk starts at the root without testing for one, so the index must already have a
        // root page. Pages come off the stack last first, which is harmless because the results
        // are only sums.
        std::vector<int32_t> pages{p.IndexHeader().RootPages[pos]};
        while (!pages.empty()) {
            const int32_t n = pages.back();
            pages.pop_back();
            const TPageHeader h = p.Page(n);
            if (h.PageType == ptLeaf || h.PageType == ptRootLeaf) {
                ++s.ExternalCount;
                s.KeyCount += free ? 0 : h.NumberOfKeys;
                // A leaf entry is the key plus 4 bytes: with keySize 20, three keys take 3 * 24 =
                // 72 bytes.
                const int32_t plain = h.NumberOfKeys * (keySize + 4);
                // Used space takes a compressed leaf's stored size whatever its key count. Free
                // space does so only when the leaf holds more keys than would fit uncompressed;
                // otherwise it subtracts the plain size. Used and free therefore need not add up
                // to the page body.
                if (!free)
                    s.ExternalSpace += compressed ? h.CompressedSize : plain;
                else
                    s.ExternalSpace += compressed && h.NumberOfKeys > body / (keySize + 4) ? body - h.CompressedSize
                                                                                           : body - plain;
                continue;
            }
            EXPECT_TRUE(h.PageType == ptRoot || h.PageType == ptInner) << n;
            ++s.InternalCount;
            s.InternalSpace += free ? body - h.NumberOfKeys * (keySize + 8) : h.NumberOfKeys * (keySize + 8);
            const std::vector<uint8_t> bytes = TTablePatcher::Read(p.Index(), TTablePatcher::PageAt(n) + kPageHeaderSize,
                                                                   static_cast<size_t>(body));
            // The child number follows the key: with keySize 20 an entry is 28 bytes, so entry 2
            // has its child at 2 * 28 + 20 = 76.
            for (int32_t i = 0; i < h.NumberOfKeys; ++i)
                pages.push_back(ReadValue<int32_t>(bytes.data() + i * (keySize + 8) + keySize));
        }
        return s;
    }
};

// EXPECT rather than ASSERT, so one run reports every figure that differs.
void ExpectEqual(const TIndexSpaceStats& a, const TIndexSpaceStats& b) {
    EXPECT_EQ(a.InternalCount, b.InternalCount);
    EXPECT_EQ(a.InternalSpace, b.InternalSpace);
    EXPECT_EQ(a.ExternalCount, b.ExternalCount);
    EXPECT_EQ(a.ExternalSpace, b.ExternalSpace);
    EXPECT_EQ(a.KeyCount, b.KeyCount);
}

TEST_F(IndexDumpTest, ARootLeafIndexDumpsAsStored) {
    TDataCursor& c = CreateSample("t");
    for (int32_t i = 1; i <= 3; ++i) Put(c, i, 0);
    c.SetIndexName("ByName");
    // The marker byte is a literal of its own because a hex escape takes in all hex digits after
    // it, and C1001 consists of nothing else.
    const std::string expected =
        "\r\n\r\nRoot/External Page # 2\r\n"
        "==============================\r\n"
        "Key Count: 3\r\n"
        "Total Page Size: 0\r\n"
        "==============================\r\n"
        "\x01" "C1001\r\n\r\nRow/Page Pointer: 1\r\n\r\n"
        "\x01" "C1002\r\n\r\nRow/Page Pointer: 2\r\n\r\n"
        "\x01" "C1003\r\n\r\nRow/Page Pointer: 3\r\n\r\n";
    EXPECT_EQ(DumpIndex(c, 1), expected);
    EXPECT_EQ(c.IndexName(), "ByName") << "the cursor's index is given back";
    // Keys start with their not-NULL marker byte; a key of a non-unique index is cut at its first
    // zero byte (before the record number).
    const std::string byName = DumpIndex(c, 2);
    // The line break right after the name shows that nothing beyond the cut is printed.
    EXPECT_NE(byName.find("\r\n\x01Name 757\r\n\r\nRow/Page Pointer: 3\r\n"), std::string::npos) << byName;
    const TIndexSpaceStats s = GetIndexSpaceStats(c, 1);
    EXPECT_EQ(s.ExternalCount, 1);
    EXPECT_EQ(s.InternalCount, 0);
    EXPECT_EQ(s.KeyCount, 3);
    c.CloseCursor();
    delete &c;
}

TEST_F(IndexDumpTest, AnIndexWithoutRootPageDumpsNothing) {
    TDataCursor& c = CreateSample("t");
    EXPECT_EQ(DumpIndex(c, 1), "");
    // No row was put in, so there is no page to count: free space is zero too, not one empty page
    // body.
    const TIndexSpaceStats s = GetIndexSpaceStats(c, 2), f = GetIndexFreeSpaceStats(c, 2);
    ExpectEqual(s, TIndexSpaceStats{});
    ExpectEqual(f, TIndexSpaceStats{});
    c.CloseCursor();
    delete &c;
}

TEST_F(IndexDumpTest, SpaceStatisticsMatchThePagesOnDisk) {
    for (uint8_t compression : {uint8_t{0}, uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(compression));
        const std::string name = "t" + std::to_string(compression);
        TDataCursor& c = CreateSample(name, true, compression);
        for (int32_t i = 1; i <= 400; ++i) Put(c, i, 0);
        // Expected reads the file, so the pages have to be written out before the comparison.
        c.FlushBuffers(true, false, true, true, true);
        c.SelectIndex(2);
        const uint16_t keySize = c.KeySize();
        const TIndexSpaceStats used = GetIndexSpaceStats(c, 2), free = GetIndexFreeSpaceStats(c, 2);
        // Without an internal page, the internal-entry arithmetic in Expected would go untested.
        EXPECT_GT(used.InternalCount, 0) << "the index has more than one level";
        EXPECT_EQ(used.KeyCount, 400);
        ExpectEqual(used, Expected(name, 2, keySize, compression != 0, false));
        ExpectEqual(free, Expected(name, 2, keySize, compression != 0, true));
        // The dump names every page once.
        const std::string text = DumpIndex(c, 2);
        size_t pages = 0;
        // The number sign keeps the "Row/Page Pointer" lines out of the count.
        for (size_t at = text.find(" Page # "); at != std::string::npos; at = text.find(" Page # ", at + 1)) ++pages;
        EXPECT_EQ(pages, static_cast<size_t>(used.InternalCount + used.ExternalCount));
        c.CloseCursor();
        delete &c;
    }
}

// A damaged page (an unknown page type, a key count beyond the page) ends its own branch only.
TEST_F(IndexDumpTest, ADamagedPageEndsOnlyItsBranch) {
    uint16_t keySize = 0;
    {
        TDataCursor& c = CreateSample("t");
        for (int32_t i = 1; i <= 400; ++i) Put(c, i, 0);
        c.SelectIndex(2);
        keySize = c.KeySize();
        c.CloseCursor();
        delete &c;
        db.reset();  // nothing of the table stays cached
    }
    TTablePatcher p(dir.path, "t");
    const int32_t root = p.IndexHeader().RootPages[2];
    // A root that is itself a leaf has no child entries, and the child number read below would be
    // meaningless, so the test stops here.
    ASSERT_EQ(p.Page(root).PageType, ptRoot);
    const std::vector<uint8_t> body = TTablePatcher::Read(p.Index(), TTablePatcher::PageAt(root) + kPageHeaderSize, 64);
    const int32_t firstChild = ReadValue<int32_t>(body.data() + keySize);
    TTablePatcher::Write(p.Index(), TTablePatcher::PageAt(firstChild), {0x09, 0xFF, 0xFF});
    TDataCursor& c = Open("t");
    const std::string text = DumpIndex(c, 2);
    EXPECT_NE(text.find("Root Page # " + std::to_string(root)), std::string::npos);
    // The line break ends the number; without it page 3 would also match page 31.
    EXPECT_EQ(text.find("External Page # " + std::to_string(firstChild) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("External Page # "), std::string::npos) << "the other leaves are dumped";
    const TIndexSpaceStats s = GetIndexSpaceStats(c, 2);
    EXPECT_GT(s.ExternalCount, 0);
    // The keys of the damaged branch are missing from the sum, while the other leaves still count.
    EXPECT_LT(s.KeyCount, 400);
    c.CloseCursor();
    delete &c;
}

}  // namespace
}  // namespace korvel::maintest
