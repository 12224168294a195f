/*
 * Keeps rows as packed byte images in a vector and feeds them to TDataSet through its virtual
 * record methods. FCursor is the position in the vector: GetRecord steps it and copies a row into
 * a record buffer, fields read and write that buffer, and InternalPost copies it back into the
 * vector. Rows are identified by an ID that serves as the bookmark, so a bookmark survives inserts
 * and deletes that shift positions. Rows outlast closing, because only the fields are torn down
 * then.
 */
#pragma once
// A dataset over an in-memory vector of rows, serving the record-buffer protocol for the
// framework's tests. Record buffer: per column a null byte and the native value, then the
// calculated-field area; the record information (row ID as bookmark and its flag) leads the
// buffer so that it stays aligned.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/dataset/dataset.h"

namespace platform::dstest {

struct TColumn {
    std::string Name;
    TFieldType Type;
    int Size = 0;
    bool Required = false;
};

class TVectorDataSet : public TDataSet {
public:
    explicit TVectorDataSet(std::vector<TColumn> columns, TComponent* owner = nullptr)
        : TDataSet(owner), FColumns(std::move(columns)) {
        for (const TColumn& c : FColumns) {
            // Each offset is the size of all columns before it, counted from the start of the row
            // data. A 4-byte integer followed by a 4-byte string slot gives offsets 0 and 5 and a
            // total of 10, with one null byte per column.
            FOffsets.push_back(FDataSize);
            FDataSize += 1 + NativeDataSize(c.Type, c.Size);
        }
    }
    ~TVectorDataSet() override {
        // Closing has to happen here: once this destructor has finished, virtual calls no longer
        // reach the overrides of this class, and FRows and the other members are gone.
        BeginDestroy();
        Close();
    }

    // Rows are added while closed or open (then Refresh shows them).
    void AddRow(const std::vector<TVariant>& values) {
        // The zeroed image makes every column null at first, so skipped, empty or missing trailing
        // values stay null. Values beyond the last column are ignored. IDs start at 1 and are not
        // reused, so the bookmark of a deleted row cannot match a later one.
        TRow row{++FNextID, std::vector<uint8_t>(static_cast<size_t>(FDataSize), 0)};
        for (size_t i = 0; i < values.size() && i < FColumns.size(); ++i) {
            if (values[i].IsEmptyOrNull()) continue;
            // A temporary field does the encoding, which lets rows be added before the dataset has
            // any fields.
            auto field = CreateFieldOfType(FColumns[i].Type, FColumns[i].Size);
            uint8_t* slot = row.Data.data() + FOffsets[i];
            slot[0] = 1;
            Encode(*field, values[i], slot + 1);
        }
        FRows.push_back(std::move(row));
    }
    size_t RowCount() const { return FRows.size(); }
    // The raw position: -1 before the first row, RowCount() after the last.
    int CursorIndex() const { return FCursor; }

    bool GetFieldData(const TField* field, void* buffer) override {
        TRecordBuffer rec = GetActiveRecordBuffer();
        if (!rec) return false;
        const uint8_t* slot = Slot(rec, *field);
        if (!slot[0]) return false;
        // With a null buffer the caller only learns whether the field has a value.
        if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
        return true;
    }
    void SetFieldData(TField* field, const void* buffer) override {
        TRecordBuffer rec = GetActiveRecordBuffer();
        if (!rec) throw EDatabaseError("No record");
        uint8_t* slot = Slot(rec, *field);
        // A null buffer stores null. The stored row stays as it was until InternalPost.
        slot[0] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
        else
            std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
    }
    bool BookmarkValid(const TBookmark& bookmark) override {
        // The size is tested first because IdOf reads four bytes.
        return bookmark.size() == sizeof(int32_t) && IndexOfID(IdOf(bookmark.data())) >= 0;
    }
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
        // Order follows the position in the vector and not the ID, since a row inserted at the
        // front has a higher ID than those after it.
        const int x = IndexOfID(IdOf(a.data())), y = IndexOfID(IdOf(b.data()));
        return x < y ? -1 : x > y ? 1 : 0;
    }

protected:
    struct TRecInfo {
        int32_t ID;
        TBookmarkFlag Flag;
    };
    // Includes the calculated area, so a buffer fits only the CalcFieldsSize() in force when it
    // was allocated.
    int BufferSize() const { return FDataSize + CalcFieldsSize() + static_cast<int>(sizeof(TRecInfo)); }
    static constexpr int kInfo = sizeof(TRecInfo);
    TRecInfo* Info(TRecordBuffer b) const { return reinterpret_cast<TRecInfo*>(b); }
    uint8_t* Slot(TRecordBuffer rec, const TField& field) const {
        if (field.Calculated()) return rec + kInfo + FDataSize + field.Offset();
        // Field numbers start at 1 and follow the column order. A field without a number (0) wraps
        // to a huge index, and at() throws.
        return rec + kInfo + FOffsets.at(static_cast<size_t>(field.FieldNo() - 1));
    }

    TRecordBuffer AllocRecordBuffer() override {
        auto* b = new uint8_t[static_cast<size_t>(BufferSize())];
        // Zeroed null bytes make a new buffer read as all null.
        std::memset(b, 0, static_cast<size_t>(BufferSize()));
        return b;
    }
    void FreeRecordBuffer(TRecordBuffer& buffer) override {
        delete[] buffer;
        buffer = nullptr;
    }
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
        // When the step finds no row, the buffer is left untouched.
        const TGetResult step = StepCursor(FCursor, static_cast<int>(FRows.size()), mode);
        if (step != TGetResult::grOK) return step;
        const TRow& row = FRows[static_cast<size_t>(FCursor)];
        std::memcpy(buffer + kInfo, row.Data.data(), static_cast<size_t>(FDataSize));
        Info(buffer)->ID = row.ID;
        Info(buffer)->Flag = TBookmarkFlag::bfCurrent;
        // Comes last because calculated values are derived from the row data just copied.
        GetCalcFields(buffer);
        return TGetResult::grOK;
    }
    // Old values come from the stored row.
    TRecordBuffer GetActiveRecordBuffer() override {
        if (State() == TDataSetState::dsOldValue) {
            if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size())) return nullptr;
            // Edits live only in the record buffer until posting, so the row in FRows still holds
            // the old values. Only the data part is copied; the record information and calculated
            // area of the temporary buffer are not refreshed.
            std::memcpy(TempBuffer() + kInfo, FRows[static_cast<size_t>(FCursor)].Data.data(), static_cast<size_t>(FDataSize));
            return TempBuffer();
        }
        return TDataSet::GetActiveRecordBuffer();
    }
    // Clears the column data only and keeps the record information in front of it.
    void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer + kInfo, 0, static_cast<size_t>(FDataSize)); }
    void ClearCalcFields(TRecordBuffer buffer) override {
        std::memset(buffer + kInfo + FDataSize, 0, static_cast<size_t>(CalcFieldsSize()));
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return Info(buffer)->Flag; }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override { Info(buffer)->Flag = value; }
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override {
        std::memcpy(data, &Info(buffer)->ID, sizeof(int32_t));
    }
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override {
        std::memcpy(&Info(buffer)->ID, data, sizeof(int32_t));
    }
    void InternalGotoBookmark(const uint8_t* bookmark) override {
        const int i = IndexOfID(IdOf(bookmark));
        if (i < 0) throw EDatabaseError("Record not found");
        FCursor = i;
    }
    void InternalSetToRecord(TRecordBuffer buffer) override {
        uint8_t bm[4];
        GetBookmarkData(buffer, bm);
        // Goes by ID, so the row is found even if its position has changed, and a row that has
        // been deleted raises.
        InternalGotoBookmark(bm);
    }
    // One before the first row, so that a step forward lands on row 0. InternalLast mirrors this
    // with one past the end.
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
    void InternalInitFieldDefs() override {
        FieldDefs().BeginUpdate();
        // Without clearing, a second open would add the same names again, which the definitions
        // reject. The order of adding sets the field numbers that Slot uses as column indexes.
        FieldDefs().Clear();
        for (const TColumn& c : FColumns) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
        FieldDefs().EndUpdate();
    }
    void InternalOpen() override {
        // The definitions come first because default fields are created from them, and binding
        // needs the fields to exist. InternalClose unbinds before it destroys them.
        InternalInitFieldDefs();
        if (DefaultFields()) CreateFields();
        BindFields(true);
        FBookmarkSize = sizeof(int32_t);
        FCursor = -1;
        FOpen = true;
    }
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        FOpen = false;
    }
    bool IsCursorOpen() const override { return FOpen; }
    void InternalPost() override {
        TDataSet::InternalPost();
        TRecordBuffer b = ActiveBuffer();
        if (State() == TDataSetState::dsEdit) {
            // An edit replaces only the data and keeps the ID, so existing bookmarks remain valid.
            std::memcpy(FRows.at(static_cast<size_t>(FCursor)).Data.data(), b + kInfo, static_cast<size_t>(FDataSize));
            return;
        }
        // A new row goes in front of the cursor row: with the cursor at 2, it becomes index 2 and
        // the old row moves to 3. A buffer flagged bfEOF appends instead, and bfBOF or a cursor of
        // -1, as in an empty dataset, inserts at 0.
        int at = FCursor;
        if (Info(b)->Flag == TBookmarkFlag::bfEOF) at = static_cast<int>(FRows.size());
        if (Info(b)->Flag == TBookmarkFlag::bfBOF || at < 0) at = 0;
        if (at > static_cast<int>(FRows.size())) at = static_cast<int>(FRows.size());
        TRow row{++FNextID, std::vector<uint8_t>(b + kInfo, b + kInfo + FDataSize)};
        FRows.insert(FRows.begin() + at, std::move(row));
        FCursor = at;
    }
    // The cursor index is kept, so it now points at the row that followed, or one past the end if
    // the last row was deleted.
    void InternalDelete() override { FRows.erase(FRows.begin() + FCursor); }
    int GetRecordCount() override { return static_cast<int>(FRows.size()); }
    int GetRecNo() override {
        TRecordBuffer b = ActiveBuffer();
        if (!b || IsEmpty() || Info(b)->Flag != TBookmarkFlag::bfCurrent) return -1;
        // Looks up the ID held in the active buffer instead of using FCursor, which moves whenever
        // GetRecord fills other buffers. The result counts from 1.
        return IndexOfID(Info(b)->ID) + 1;
    }
    void SetRecNoValue(int value) override {
        CheckBrowseMode();
        // Numbers outside 1 to the row count are ignored without an error or scroll events.
        if (value < 1 || value > static_cast<int>(FRows.size())) return;
        DoBeforeScroll();
        FCursor = value - 1;
        // Setting FCursor alone would leave the old rows in the buffers; Resync reloads them
        // around the new position.
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }

private:
    struct TRow {
        int32_t ID;
        std::vector<uint8_t> Data;
    };
    static int32_t IdOf(const uint8_t* bookmark) {
        int32_t id;
        // A bookmark is plain bytes with no promised alignment, hence the copy instead of a cast.
        std::memcpy(&id, bookmark, sizeof id);
        return id;
    }
    int IndexOfID(int32_t id) const {
        // A linear scan, since inserts at any position leave the IDs unsorted. The result is -1 if
        // no row has the ID.
        for (size_t i = 0; i < FRows.size(); ++i)
            if (FRows[i].ID == id) return static_cast<int>(i);
        return -1;
    }
    static void Encode(TField& field, const TVariant& value, uint8_t* dest) { field.EncodeValue(value, dest); }

    std::vector<TColumn> FColumns;
    std::vector<int> FOffsets;
    int FDataSize = 0;
    std::vector<TRow> FRows;
    int32_t FNextID = 0;
    int FCursor = -1;
    bool FOpen = false;
};

}  // namespace platform::dstest
