/*
 * Builds tables for the interchange tests and moves rows between text and stored records. A test
 * creates a table, adds rows given as maps from field name to text, and reads them back in the
 * same form, so tables with different field types or orders can be compared directly. Writing goes
 * through SetText and reading through GetText, which are inverse to each other, with "<null>" for
 * a blank in both directions. BLOB values skip the text conversion and need their own open and
 * free steps.
 */
#pragma once
// Tables for the interchange tests: one field of every stored type, values set and read as text
// through the engine's own conversions, BLOB values read and written whole.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::interchangetest {

using cursortest::F;
using cursortest::Index;

// A row: field name to text; a missing name or "<null>" is a blank value.
using TRow = std::map<std::string, std::string>;

inline std::vector<TFieldDefinition> AllTypeFields() {
    TFieldDefinition price = F(4, "Price", fldBCD, 0);
    // F is given no decimals, so the scale of the BCD field is set on the definition before it
    // joins the list.
    price.Decimals = 2;
    return {F(1, "ID", fldINTEGER),      F(2, "Name", fldSTRING, 20),     F(3, "Amount", fldFLOAT),
            price,                       F(5, "Born", fldDATE),           F(6, "At", fldTIME),
            F(7, "Stamp", fldTIMESTAMP), F(8, "Active", fldBOOLEAN),      F(9, "Small", fldSMALLINT),
            F(10, "Count", fldWORD),     F(11, "Big", fldLARGEINT),       F(12, "Memo", fldBLOB, 0, fldstMEMO)};
}

class InterchangeTest : public cursortest::CursorTest {
protected:
    // text: the full-text index (none when it names no field).
    TDataCursor& Create(const std::string& name, std::vector<TFieldDefinition> fields,
                        std::vector<TIndexDefinition> secondary = {}, TIndexDefinition primary = {},
                        TIndexDefinition text = {}) {
        // Slot 0 holds the primary index and the secondary ones follow from slot 1. They are
        // written last, so there must be fewer of them than kTextIndexSlot or they would replace
        // the text index.
        TIndexDefinitions defs;
        defs[0] = primary;
        defs[kTextIndexSlot] = text;
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        // The database owns the cursor, so callers keep the reference and must not delete it.
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Contas", 4096, 512, 0, nullptr, {}, {}, false, std::move(fields),
                       static_cast<uint8_t>(secondary.size()), defs, true);
        return *c;
    }

    // Positions start at 1 and names must match exactly. An unknown name marks the test as failed
    // but returns 1, a usable position, so the caller can carry on.
    static int16_t Pos(TDataCursor& c, const std::string& name) {
        for (int32_t p = 1; p <= c.FieldCount(); ++p)
            if (c.GetFieldDefinitionByPos(p)->FieldName == name) return static_cast<int16_t>(p);
        ADD_FAILURE() << "no field " << name;
        return 1;
    }

    // Sets one field of the record buffer; nothing reaches the table until the caller appends or
    // modifies the record. A BLOB stays open on return, so the caller must free it after storing
    // the record, as AddRow does.
    static void SetText(TDataCursor& c, uint8_t* r, const std::string& name, const std::string& text) {
        const int16_t pos = Pos(c, name);
        const TFieldDefinition& d = *c.GetFieldDefinitionByPos(pos);
        if (text == "<null>") {
            c.PutField(pos, r, nullptr);
            return;
        }
        if (d.DataType == fldBLOB) {
            int32_t size = 0;
            c.OpenBlob(static_cast<uint16_t>(pos), r, kBlobOpenWrite, false, false, size);
            // Emptied first, so that a text shorter than the old value leaves no tail of it
            // behind.
            c.TruncateBlob(static_cast<uint16_t>(pos), r, 0);
            c.PutBlob(static_cast<uint16_t>(pos), r, 0, text.data(), static_cast<int32_t>(text.size()));
            return;
        }
        // The conversion works in place: the buffer holds the text going in and the field's value
        // coming out, so it must be large enough for both. The zero fill ends the text, which must
        // fit in 513 bytes with its terminator.
        std::vector<uint8_t> buffer(std::max<size_t>(600, d.DataSize + 1u), 0);
        std::memcpy(buffer.data(), text.data(), text.size());
        ASSERT_TRUE(ConvertFieldValue(fldSTRING, 513, 0, d.DataType, d.DataSize, d.DataDecimals, buffer.data()))
            << name << " = " << text;
        c.PutField(pos, r, buffer.data());
    }

    static std::string GetText(TDataCursor& c, const uint8_t* record, int32_t recordNo, const std::string& name) {
        const int16_t pos = Pos(c, name);
        const TFieldDefinition& d = *c.GetFieldDefinitionByPos(pos);
        // Each field starts with a flag byte, 0 for blank, and its value begins one byte later.
        if (record[d.Offset] == 0) return "<null>";
        if (d.DataType == fldBLOB) {
            // The record is copied because the BLOB calls take a writable one and the record
            // number has to be put into it.
            std::vector<uint8_t> r(record, record + c.RecordSize());
            PutRecordNo(r.data(), recordNo);
            int32_t size = 0, got = 0;
            c.OpenBlob(static_cast<uint16_t>(pos), r.data(), kBlobOpenRead, false, false, size);
            std::string out(static_cast<size_t>(size), '\0');
            // An empty BLOB skips the read and gives an empty string, which stays distinct from
            // the "<null>" of a blank.
            if (size > 0) c.GetBlob(static_cast<uint16_t>(pos), r.data(), 0, out.data(), size, got);
            c.FreeBlob(static_cast<uint16_t>(pos), r.data());
            return out;
        }
        std::vector<uint8_t> buffer(std::max<size_t>(600, d.DataSize + 1u), 0);
        std::memcpy(buffer.data(), record + d.Offset + 1, d.DataSize);
        EXPECT_TRUE(ConvertFieldValue(d.DataType, d.DataSize, d.DataDecimals, fldSTRING, 513, 0, buffer.data()))
            << name;
        return std::string(reinterpret_cast<const char*>(buffer.data()));
    }

    // Fields the row does not name stay as InitRecord left them. The BLOBs are freed only after
    // the append, which still needs them.
    static void AddRow(TDataCursor& c, const TRow& row) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        for (const auto& [name, text] : row) SetText(c, r.data(), name, text);
        c.AppendRecord(r.data());
        c.FreeAllBlobs(true);
    }

    // Every record in the cursor's order, each field by name.
    static std::vector<TRow> Rows(TDataCursor& c) {
        std::vector<TRow> out;
        std::vector<uint8_t> r(c.RecordSize(), 0);
        // Starts from the beginning wherever the cursor was, and leaves it at the end.
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            TRow row;
            for (int32_t p = 1; p <= c.FieldCount(); ++p) {
                const std::string name = c.GetFieldDefinitionByPos(p)->FieldName;
                row[name] = GetText(c, r.data(), c.CurrentRecordNumber(), name);
            }
            out.push_back(row);
        }
        return out;
    }

    // The rows restricted to the named fields.
    static std::vector<TRow> Only(const std::vector<TRow>& rows, const std::vector<std::string>& names) {
        std::vector<TRow> out;
        for (const TRow& r : rows) {
            TRow k;
            // Each result has exactly the given names, with "<null>" for a missing one, so rows
            // from tables with different fields can compare equal.
            for (const std::string& n : names) k[n] = r.count(n) ? r.at(n) : "<null>";
            out.push_back(k);
        }
        return out;
    }

    // Sample rows over every type, blanks included.
    static std::vector<TRow> SampleRows() {
        // The first row has every value, which the stream tests rely on to find the memo's bytes;
        // the second lacks only Memo and the third has only ID. Some values sit on limits: 65535
        // is the largest 16-bit count, and -9007199254740993 is one past 2^53 in size, so passing
        // through a double would change it.
        return {
            {{"ID", "1"}, {"Name", "Ana \"Bia\", Lda"}, {"Amount", "1234.5"}, {"Price", "10.25"},
             {"Born", "1980-02-29"}, {"At", "13:45:10.250"}, {"Stamp", "2024-12-31 23:59:59.999"},
             {"Active", "True"}, {"Small", "-12"}, {"Count", "65535"}, {"Big", "-9007199254740993"},
             {"Memo", "linha 1\r\nlinha 2"}},
            {{"ID", "2"}, {"Name", "x;y\r\nz"}, {"Amount", "-0.125"}, {"Price", "-3.5"}, {"Born", "2001-01-01"},
             {"At", "00:00:00.000"}, {"Stamp", "1900-01-01 00:00:00.000"}, {"Active", "False"}, {"Small", "7"},
             {"Count", "0"}, {"Big", "42"}},
            {{"ID", "3"}},
        };
    }
};

}  // namespace korvel::interchangetest
