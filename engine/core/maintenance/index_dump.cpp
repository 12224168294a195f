/*
 * Reads one index's B-tree page by page, either to render it as text or to total the bytes its
 * entries use or leave free. The public functions hand WithIndex a callback, which gets the root
 * page number under the table lock and starts a TPageWalk there. The walk pins a page and passes
 * it to the function's visitor, which adds to the captured result and fills in the child page
 * numbers; the walk then unpins the page and descends. Pages are read throughout, so a walk must
 * finish inside the callback.
 */
#include "engine/core/maintenance/index_dump.h"

#include <exception>
#include <functional>
#include <set>

#include "engine/core/btree/tree.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/tables/index_page.h"

namespace korvel {

namespace {

constexpr int32_t kMaxDepth = TIndexTree::kMaxLevels;

// Runs walk(root) with the table read-locked and the requested index selected; the cursor's index
// position is restored and the lock released also after an error.
void WithIndex(TDataCursor& cursor, uint8_t indexPos, const std::function<void(int32_t root)>& walk) {
    // Taken before the try block, so a lock that could not be had is not released by the handler.
    cursor.ReadLockTable();
    const uint8_t saved = cursor.IndexPos();
    try {
        cursor.SelectIndex(indexPos);
        const int32_t root = cursor.DataTable()->IndexFile().GetRootPageNumber(indexPos);
        if (root > 0) walk(root);
    } catch (...) {
        if (saved != cursor.IndexPos()) cursor.SelectIndex(saved);
        cursor.ReadUnlockTable();
        throw;
    }
    if (saved != cursor.IndexPos()) cursor.SelectIndex(saved);
    cursor.ReadUnlockTable();
}

// One page pinned for the length of a scope.
class TPinnedPage {
public:
    // A page that is not delivered leaves FPage null, which the bool conversion reports and the
    // destructor skips: only a page that was obtained is put back.
    TPinnedPage(IIndexPageSource& pages, uint8_t indexPos, int32_t number) : FPages(pages) {
        if (!pages.GetIndexPage(indexPos, number, FPage)) FPage = nullptr;
    }
    ~TPinnedPage() {
        if (FPage) FPages.PutIndexPage(FPage);
    }
    // A copy would put the same page back twice.
    TPinnedPage(const TPinnedPage&) = delete;
    TPinnedPage& operator=(const TPinnedPage&) = delete;
    TPage* operator->() const { return FPage; }
    explicit operator bool() const { return FPage != nullptr; }

private:
    IIndexPageSource& FPages;
    TPage* FPage = nullptr;
};

// The walk shared by the three diagnostics: each page once, children in entry order, at most 64
// levels deep.
class TPageWalk {
public:
    TPageWalk(TDataCursor& cursor, uint8_t indexPos)
        : FPages(cursor.DataTable()->IndexFile(), nullptr), FIndexPos(indexPos),
          FLastPage(cursor.DataTable()->IndexFile().IOBlocksUsed()) {}

    // visit(page, children): handles one page and answers its children (in entry order).
    template <class Visit>
    void Walk(int32_t pageNumber, int32_t depth, Visit&& visit) {
        // The root comes in at depth 1, so kMaxDepth levels are read and the next is refused. The
        // insert stands last so that only numbers from 1 to FLastPage are recorded; a page reached
        // by a second pointer fails it and is skipped with its subtree.
        if (depth > kMaxDepth || pageNumber < 1 || pageNumber > FLastPage || !FSeen.insert(pageNumber).second) return;
        std::vector<int32_t> children;
        try {
            // The pin ends with the try block, before the recursion below, so a walk holds one
            // page at a time however deep it goes. That is why the child numbers are copied out
            // first.
            TPinnedPage page(FPages, FIndexPos, pageNumber);
            if (!page) return;
            visit(*page.operator->(), pageNumber, children);
        } catch (const std::exception&) {
            return;  // a page that cannot be read ends its own branch; the walk goes on
        }
        for (int32_t child : children) Walk(child, depth + 1, visit);
    }

private:
    TIndexFilePages FPages;
    uint8_t FIndexPos;
    int32_t FLastPage;
    // A number stays here even when its page could not be read, so a second pointer to it is not
    // tried again. Each new walk needs a new object.
    std::set<int32_t> FSeen;
};

// Reads one child per entry, counted from 1. On a leaf the same number is a row, not a page, so a
// leaf must answer no children.
std::vector<int32_t> ChildrenOf(TPage& page) {
    std::vector<int32_t> children;
    if (page.IsLeaf()) return children;
    for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) children.push_back(page.GetRecordNumber(i));
    return children;
}

}  // namespace

std::string DumpIndex(TDataCursor& cursor, uint8_t indexPosToDump) {
    std::string text;
    WithIndex(cursor, indexPosToDump, [&](int32_t root) {
        const std::string ruler(30, '=');
        TPageWalk walk(cursor, indexPosToDump);
        walk.Walk(root, 1, [&](TPage& page, int32_t number, std::vector<int32_t>& children) {
            // A page that cannot be rendered keeps the text built so far; the walk goes on.
            try {
                // Indexed by the page type, so the order of these texts must follow the type
                // values.
                static const char* const kHeadings[4] = {"\r\n\r\nRoot Page # ", "\r\n\r\nInternal Page # ",
                                                         "\r\n\r\nExternal Page # ", "\r\n\r\nRoot/External Page # "};
                // A type above ptRootLeaf has no heading: the page adds no text and, as children
                // stays empty, its branch ends here.
                if (page.PageType() > ptRootLeaf) return;
                text += kHeadings[page.PageType()] + std::to_string(number);
                text += "\r\n" + ruler;
                text += "\r\n" + std::string("Key Count: ") + std::to_string(page.NumberOfKeys());
                text += "\r\n" + std::string("Total Page Size: ") + std::to_string(page.CompressedSize());
                text += "\r\n" + ruler + "\r\n";
                const int32_t keySize = page.Format().KeySize;
                for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) {
                    const uint8_t* key = page.GetKey(i);
                    // The key is printed up to its first zero byte or its full size. With a
                    // KeySize of 10 and the bytes A, B, 0, the length is 2 and "AB" is written.
                    int32_t length = 0;
                    while (length < keySize && key[length] != 0) ++length;
                    text.append(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
                    text += "\r\n";
                    text += "\r\n" + std::string("Row/Page Pointer: ") + std::to_string(page.GetRecordNumber(i));
                    text += "\r\n" + std::string("\r\n");
                }
                // Filled in last, so a page whose rendering throws is not descended into.
                children = ChildrenOf(page);
            } catch (const std::exception&) {
                // The page's text stops where it failed; the walk goes on.
            }
        });
    });
    return text;
}

// An uncompressed leaf entry takes the key plus 4 bytes, an internal one the key plus 8. With
// 12-byte keys, 10 entries count 160 bytes in a leaf and 200 in an internal page.
TIndexSpaceStats GetIndexSpaceStats(TDataCursor& cursor, uint8_t indexPosToCheck) {
    TIndexSpaceStats s;
    WithIndex(cursor, indexPosToCheck, [&](int32_t root) {
        TPageWalk walk(cursor, indexPosToCheck);
        walk.Walk(root, 1, [&](TPage& page, int32_t, std::vector<int32_t>& children) {
            const int32_t keySize = page.Format().KeySize;
            if (page.IsLeaf()) {
                ++s.ExternalCount;
                s.ExternalSpace += page.Format().KeyCompressionType != 0 ? page.CompressedSize()
                                                                        : page.NumberOfKeys() * (keySize + 4);
                // Counted on leaves only; the keys of internal pages would otherwise inflate the
                // total.
                s.KeyCount += page.NumberOfKeys();
            } else {
                ++s.InternalCount;
                s.InternalSpace += page.NumberOfKeys() * (keySize + 8);
                children = ChildrenOf(page);
            }
        });
    });
    return s;
}

// Subtracts the entries from the page body: with a body of 1000 bytes and 10 keys of 12 bytes, a
// leaf has 840 left and an internal page 800.
TIndexSpaceStats GetIndexFreeSpaceStats(TDataCursor& cursor, uint8_t indexPosToCheck) {
    TIndexSpaceStats s;
    WithIndex(cursor, indexPosToCheck, [&](int32_t root) {
        const int32_t body = cursor.IndexPageBufferSize();
        TPageWalk walk(cursor, indexPosToCheck);
        walk.Walk(root, 1, [&](TPage& page, int32_t, std::vector<int32_t>& children) {
            const int32_t keySize = page.Format().KeySize;
            if (page.IsLeaf()) {
                ++s.ExternalCount;
                // The compressed size counts only once a leaf holds more than MaximumKeys; up to
                // that number its keys are measured at full width, even under a compressing
                // format.
                if (page.Format().KeyCompressionType != 0 && page.NumberOfKeys() > page.MaximumKeys())
                    s.ExternalSpace += body - page.CompressedSize();
                else
                    s.ExternalSpace += body - page.NumberOfKeys() * (keySize + 4);
            } else {
                ++s.InternalCount;
                s.InternalSpace += body - page.NumberOfKeys() * (keySize + 8);
                children = ChildrenOf(page);
            }
        });
    });
    return s;
}

}  // namespace korvel
