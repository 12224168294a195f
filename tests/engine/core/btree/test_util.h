#pragma once
// An index file on disk for the B-tree tests: a data file with the given fields and index page size,
// the given secondary indexes (slots 1, 2, ...), and page sources (the cache itself, or one that
// reports a change by another process on every n-th fetch).
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/btree/tree.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/tables/test_util.h"
#include "tests/engine/error_code.h"

namespace korvel::bttest {

// Reports "the table changed" on the period-th fetch, then again after twice as many fetches, and so
// on (another process writing now and then), else answers with the cache page.
class TFlakyPages : public IIndexPageSource {
public:
    TFlakyPages(IIndexPageSource& inner, int32_t period) : FInner(inner), FPeriod(period) {}
    bool GetIndexPage(uint8_t indexPos, int32_t pageNumber, TPage*& page) override {
        if (FPeriod > 0 && ++FCalls == FPeriod) {
            FCalls = 0;
            FPeriod *= 2;
            ++Changes;
            page = nullptr;
            return false;
        }
        return FInner.GetIndexPage(indexPos, pageNumber, page);
    }
    void PutIndexPage(TPage* page) override { FInner.PutIndexPage(page); }
    int32_t Changes = 0;

private:
    IIndexPageSource& FInner;
    int32_t FPeriod;
    int64_t FCalls = 0;
};

struct TTreeTable {
    testutil::TempFolder folder;
    TFileRegistry reg;
    tftest::TFakeTable owner;
    std::vector<TFieldDefinition> fields;
    std::unique_ptr<TDataFile> df;
    std::unique_ptr<TIndexFile> ix;
    std::unique_ptr<TIndexFilePages> pages;

    TTreeTable(int32_t pageSize, std::vector<TFieldDefinition> fieldDefs, const std::vector<TIndexDefinition>& indexes)
        : fields(std::move(fieldDefs)) {
        const std::string base = folder.path + "tree";
        df = std::make_unique<TDataFile>(&owner);
        df->SetRegistry(reg);
        df->SetFileName(base + ".dat");
        df->CreateFile();
        df->SetFieldDefinitions(fields);
        df->UpdateHeader(0, 1, 0, false, TMD5Digest{}, "Tree", pageSize, 512, 0);
        df->WriteHeader(true);
        df->WriteFieldDefinitions();
        ix = std::make_unique<TIndexFile>(&owner, df.get());
        ix->SetRegistry(reg);
        ix->SetFileName(base + ".idx");
        ix->CreateFile();
        ix->SetIndexDefinition(0, AutoPrimaryIndexDefinition());
        for (const TIndexDefinition& d : indexes) ix->AddSecondaryIndex(d);
        ix->WriteHeader(true);
        ix->WriteIndexDefinitions(true);
        pages = std::make_unique<TIndexFilePages>(*ix, nullptr);
    }

    // Writes the cache and the header to disk and opens the index file afresh (an empty cache).
    void Reopen() {
        ix->FlushBuffers();
        ix->WriteHeader(true);
        ix->WriteIndexDefinitions(true);
        const std::string name = ix->FileName();
        ix->CloseFile();
        ix = std::make_unique<TIndexFile>(&owner, df.get());
        ix->SetRegistry(reg);
        ix->SetFileName(name);
        ix->OpenFile();
        pages = std::make_unique<TIndexFilePages>(*ix, nullptr);
    }

    TKeyDescription Describe(uint8_t pos, uint32_t locale = 0) {
        return DescribeIndexKey(ix->GetIndexDefinition(pos), fields, locale, pos);
    }
    TIndexTree Tree(uint8_t pos, uint32_t locale = 0) { return TIndexTree(*ix, *pages, Describe(pos, locale)); }

    TPage* Page(int32_t number, uint8_t pos) {
        TPage* p = nullptr;
        pages->GetIndexPage(pos, number, p);
        return p;
    }
    void Put(TPage* p) { pages->PutIndexPage(p); }

    // Pages of a tree (walked by its child numbers, bounded) and of the free list.
    int32_t CountTreePages(int32_t number, uint8_t pos, int32_t depth = 1) {
        if (number == 0 || depth > 64) return 0;
        TPage* p = Page(number, pos);
        int32_t count = 1;
        if (!p->IsLeaf()) {
            std::vector<int32_t> children;
            for (int32_t i = 1; i <= p->NumberOfKeys(); ++i) children.push_back(p->GetRecordNumber(i));
            Put(p);
            for (int32_t c : children) count += CountTreePages(c, pos, depth + 1);
            return count;
        }
        Put(p);
        return count;
    }
    // Levels from the root to the leaves along the first children.
    int32_t Depth(uint8_t pos) {
        int32_t depth = 0;
        for (int32_t n = ix->GetRootPageNumber(pos); n != 0 && depth < 64; ++depth) {
            TPage* p = Page(n, pos);
            n = p->IsLeaf() ? 0 : p->GetRecordNumber(1);
            Put(p);
        }
        return depth;
    }
    int32_t CountFreePages() {
        int32_t count = 0;
        std::set<int32_t> seen;
        for (int32_t n = ix->Header().NextFreePage; n != 0 && seen.insert(n).second; ++count) {
            TPage* p = Page(n, 0);
            n = p->RightNumber();
            Put(p);
        }
        return count;
    }
};

inline TIndexDefinition IndexOn(const std::string& name, std::vector<uint16_t> fieldNums, uint16_t keySize, bool unique,
                                uint8_t compression, std::vector<bool> descending = {}, bool noStatistics = false) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeySize = keySize;
    d.KeyUnique = unique;
    d.KeyCompressionType = compression;
    d.NoKeyStatistics = noStatistics;
    d.KeyFieldCount = static_cast<uint8_t>(fieldNums.size());
    for (size_t i = 0; i < fieldNums.size(); ++i) {
        d.KeyFields[i] = fieldNums[i];
        d.KeyDescendingFields[i] = i < descending.size() && descending[i];
    }
    return d;
}

using vermana_test::ErrorCodeOf;

}  // namespace korvel::bttest
