#pragma once
// Tables for the cursor tests: created from field and index lists through the cursor's own
// definition checks, filled by appending record images through the data file's cache with their
// hash and a key in every index (as the record writer stores them), and opened through cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/database/test_util.h"

namespace korvel::cursortest {

inline TFieldDefinition F(uint16_t num, const std::string& name, uint8_t type, uint16_t length = 0,
                          uint8_t subType = 0) {
    return testutil::Field(num, name, type, length, subType);
}

inline TIndexDefinition Index(const std::string& name, std::vector<uint16_t> fields, bool unique = false,
                              bool caseInsensitive = false, std::vector<bool> descending = {}) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeyUnique = unique;
    d.KeyCaseInsensitive = caseInsensitive;
    for (size_t i = 0; i < fields.size(); ++i) {
        d.KeyFields[i] = fields[i];
        if (i < descending.size()) d.KeyDescendingFields[i] = descending[i];
    }
    return d;
}

// The fields of the sample table: ID integer, Name varchar(20), Amount float, City varchar(10).
inline std::vector<TFieldDefinition> SampleFields() {
    return {F(1, "ID", fldINTEGER), F(2, "Name", fldSTRING, 20), F(3, "Amount", fldFLOAT), F(4, "City", fldSTRING, 10)};
}

class CursorTest : public dbtest::DatabaseTest {
protected:
    // Creates a table; primary.KeyFields empty gives the record-ID primary index.
    void MakeTable(const std::string& name, std::vector<TFieldDefinition> fields,
                   std::vector<TIndexDefinition> secondary = {}, TIndexDefinition primary = {},
                   int32_t pageSize = 4096, int32_t locale = 0) {
        TIndexDefinitions defs;
        defs[0] = primary;
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        auto* checker = new TDataCursor(Db());
        checker->SetTableName(name);
        checker->ValidateTableDefinition(locale, false, false, defs, static_cast<uint8_t>(secondary.size()), fields,
                                         512, pageSize, "");
        ISharedTable* t = Db().CreateDataTable(name, false, [&](ISharedTable& s) {
            static_cast<TDataTable&>(s).CreateTable(locale, 1, 0, false, "", "Tabela", pageSize, 512, 0, fields,
                                                    static_cast<uint8_t>(secondary.size()), defs, false, false);
        });
        Db().CloseDataTable(t, false, false, false, false);
        delete checker;
    }

    TDataCursor& Open(const std::string& name, TDataDirectory* d = nullptr) {
        auto* c = new TDataCursor(d ? *d : Db());
        c->SetTableName(name);
        c->OpenCursor();
        return *c;
    }
    // A closed cursor on the table, exclusive, for the operations that open the table themselves.
    TDataCursor& Closed(const std::string& name) {
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        return *c;
    }

    // Appends one record filled by fill (which gets the cursor and a cleared image) with its hash
    // and its keys in every index, under the table write lock, and flushes.
    static int32_t Append(TDataCursor& c, const std::function<void(TDataCursor&, uint8_t*)>& fill) {
        TDataTable& t = *c.DataTable();
        c.WriteLockTable();
        std::vector<uint8_t> image(c.RecordSize(), 0);
        c.InitRecord(image.data());
        fill(c, image.data());
        c.SetRecordID(image.data(), false);
        c.SetAutoIncFields(image.data(), false);
        PutRecordHash(image.data(), c.CalcRecordHash(image.data()));
        TDataFile& df = t.DataFile();
        const int32_t number = df.IOBlocksUsed() + 1;
        TBuffer* b = nullptr;
        EXPECT_TRUE(df.GetBuffer(nullptr, 0, number, false, 0, b));
        std::memcpy(b->Buffer(), image.data(), static_cast<size_t>(df.BufferSize()));
        b->SetIsDirty(true);
        df.PutBuffer(b);
        df.IncRecordCount();
        c.SetRecordID(image.data(), true);
        c.SetAutoIncFields(image.data(), true);
        const uint8_t saved = c.IndexPos();
        TIndexFilePages pages(t.IndexFile(), nullptr);
        for (uint8_t pos = 0; pos <= c.IndexCount(); ++pos) {
            c.SelectIndex(pos);
            TKeyBuffer key{};
            c.GetKeyValues(image.data(), key.data());
            TIndexTree(t.IndexFile(), pages, c.KeyDescription()).InsertKey(key.data(), number);
        }
        c.SelectIndex(saved);
        c.FlushBuffers(true, false, true, true, t.HasBlobs());
        c.WriteUnlockTable();
        return number;
    }

    // A row of the sample table.
    static int32_t AddRow(TDataCursor& c, int32_t id, const char* name, double amount, const char* city = nullptr) {
        return Append(c, [&](TDataCursor& cc, uint8_t* r) {
            cc.PutField(1, r, &id);
            cc.PutField(2, r, name);
            cc.PutField(3, r, &amount);
            cc.PutField(4, r, city);
        });
    }

    static int32_t IdOf(TDataCursor& c) {
        int32_t v = 0;
        bool blank = true;
        c.GetField(1, c.CurrentRecordBuffer(), &v, blank);
        return blank ? -1 : v;
    }
    static std::string NameOf(TDataCursor& c, int16_t field = 2) {
        char text[600] = {};
        bool blank = true;
        c.GetField(field, c.CurrentRecordBuffer(), text, blank);
        return blank ? std::string("<null>") : std::string(text);
    }

    // IDs in the cursor's order, from the first record on.
    static std::vector<int32_t> Walk(TDataCursor& c) {
        std::vector<int32_t> ids;
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) ids.push_back(IdOf(c));
        return ids;
    }
};

}  // namespace korvel::cursortest
