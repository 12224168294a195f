// The full-text index parameters (stop words, space and include characters): read once from the
// chain of raw pages named by the full-text slot of the index header (engine defaults without
// one), written back at close after a change.
#include <cstring>
#include <set>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/textwords.h"
#include "engine/core/tables/index_page.h"
#include "engine/core/remote/remote_cursor.h"

namespace korvel {

// Loads the parameters on first use and keeps them in the cursor: the three getters call this
// first, and FTextParamsRead makes later calls return at once. An open remote cursor asks its
// server, any other reads the local page chain. The flag is set only after the load succeeds, so a
// load that raises is tried again on the next call. SetTextIndexParams fills the same fields
// without a read and marks them dirty, and WriteTextIndexParams packs them into pages and clears
// that mark.
void TDataCursor::GetTextIndexParams() {
    if (FTextParamsRead) return;
    if (FRemote && FIsOpen)
        RemoteGetTextIndexParams();
    else
        ReadTextIndexParams();
    FTextParamsRead = true;
}

const TLocaleStringList& TDataCursor::TextStopWords() {
    GetTextIndexParams();
    return FTextStopWords;
}

TCharSet TDataCursor::TextSpaceChars() {
    GetTextIndexParams();
    return FTextSpaceChars;
}

TCharSet TDataCursor::TextIncludeChars() {
    GetTextIndexParams();
    return FTextIncludeChars;
}

// A null stopWords leaves the list empty; it does not bring back the engine defaults. Setting
// FTextParamsRead as well keeps a later getter from loading the stored values over these.
void TDataCursor::SetTextIndexParams(const std::vector<std::string>* stopWords, const TCharSet& spaceChars,
                                     const TCharSet& includeChars) {
    FTextStopWords.Clear();
    FTextStopWords.SetLocaleID(static_cast<uint32_t>(FLocaleID));
    if (stopWords)
        for (const std::string& w : *stopWords) FTextStopWords.Add(w);
    FTextSpaceChars = spaceChars;
    FTextIncludeChars = includeChars;
    FTextParamsDirty = true;
    FTextParamsRead = true;
}

void TDataCursor::ReadTextIndexParams() {
    FTextStopWords.SetLocaleID(static_cast<uint32_t>(FLocaleID));
    FTextStopWords.Clear();
    FTextSpaceChars.reset();
    FTextIncludeChars.reset();
    if (!FDataTable) return;
    // A page read may take the read lock (a cache miss): it is dropped again, unless the caller
    // held it already.
    TReadLockScope unlock(*this, TReadLockScope::TEntry::Nothing, true);
    TIndexFile& ix = FDataTable->IndexFile();
    int32_t number = ix.GetDataRootPageNumber(kTextIndexSlot);
    // Root page 0 means that no parameters are stored, so the defaults fill the fields and nothing
    // is marked for writing.
    if (number == 0) {
        GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
        FTextParamsDirty = false;
        return;
    }
    const int32_t bodySize = ix.BufferSize();
    std::vector<std::vector<uint8_t>> bodies;
    // Page numbers already met: a link back to one of them raises an error instead of looping
    // forever. A right number of zero or less ends the chain.
    std::set<int32_t> visited;
    while (number > 0) {
        if (!ix.IsValidPageNumber(number) || !visited.insert(number).second) RaiseCursorError(KORVEL_INDEXCORRUPT);
        TPage* page = nullptr;
        for (int attempt = 0; attempt < 8 && !page; ++attempt)
            if (!FPages->GetIndexPage(kTextIndexSlot, number, page)) page = nullptr;
        if (!page) RaiseCursorError(KORVEL_INDEXCORRUPT);
        if (page->PageType() != ptRaw || !page->Buffer()) {
            FPages->PutIndexPage(page);
            RaiseCursorError(KORVEL_INDEXCORRUPT);
        }
        // The body is copied because the page goes back to the cache before unpacking. A page
        // shorter than bodySize leaves zeros at the end.
        std::vector<uint8_t> body(static_cast<size_t>(bodySize), 0);
        std::memcpy(body.data(), page->Buffer(), static_cast<size_t>(std::min(bodySize, page->Size())));
        bodies.push_back(std::move(body));
        number = page->RightNumber();
        FPages->PutIndexPage(page);
    }
    TTextIndexParams params;
    if (!UnpackTextIndexParams(bodies, params)) RaiseCursorError(KORVEL_INDEXCORRUPT);
    for (const std::string& w : params.StopWords) FTextStopWords.Add(w);
    FTextSpaceChars = params.SpaceChars;
    FTextIncludeChars = params.IncludeChars;
    FTextParamsDirty = false;
}

void TDataCursor::WriteTextIndexParams() {
    TIndexFile& ix = FDataTable->IndexFile();
    TTextIndexParams params;
    params.StopWords = FTextStopWords.Strings();
    params.SpaceChars = FTextSpaceChars;
    params.IncludeChars = FTextIncludeChars;
    const int32_t bodySize = ix.BufferSize();
    const std::vector<std::vector<uint8_t>> bodies = PackTextIndexParams(params, bodySize);
    WriteLockTable();
    // Releases the write lock on every way out, including an error raised by fetch.
    struct TUnlock {
        TDataCursor& C;
        ~TUnlock() {
            try {
                C.WriteUnlockTable();
            } catch (...) {
                // Runs while another error may unwind: that error is the one to report.
            }
        }
    } unlock{*this};
    TIndexFilePages pages(ix, nullptr);
    TIndexTree tree(ix, pages, FKeyDesc);
    auto fetch = [&](int32_t number) {
        TPage* page = nullptr;
        if (!ix.IsValidPageNumber(number) || !pages.GetIndexPage(kTextIndexSlot, number, page) || !page)
            RaiseCursorError(KORVEL_INDEXCORRUPT);
        return page;
    };
    TPage* page = nullptr;
    const int32_t first = ix.GetDataRootPageNumber(kTextIndexSlot);
    if (first > 0) {
        page = fetch(first);
    } else {
        page = tree.AllocateRawPage();
        // The new page becomes the root in the header, where the next read starts.
        ix.SetDataRootPageNumber(kTextIndexSlot, page->Number());
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        page->SetPageType(ptRaw);
        page->AllocateBuffer();
        std::memcpy(page->Buffer(), bodies[i].data(), std::min<size_t>(bodies[i].size(), static_cast<size_t>(page->Size())));
        page->SetIsDirty(true);
        if (i + 1 == bodies.size()) break;
        // Existing pages are reused first: three bodies over a chain of two pages overwrite both
        // and allocate one more. The next page is obtained before this one is put back, because
        // its number must be stored here.
        TPage* next = page->RightNumber() < 1 ? tree.AllocateRawPage() : fetch(page->RightNumber());
        page->SetRightNumber(next->Number());
        page->SetIsDirty(true);
        pages.PutIndexPage(page);
        page = next;
    }
    pages.PutIndexPage(page);
    // The flush comes before the guard drops the write lock, and the dirty mark is cleared only
    // once it has succeeded.
    FDataTable->FlushBuffers(false, false, true, false, false);
    FTextParamsDirty = false;
}

}  // namespace korvel
