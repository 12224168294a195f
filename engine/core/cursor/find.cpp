// Searches by key (Find, ExactFind, CompareFind) and by field values (Locate: through an index that
// fits, else by a walk through the records).
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/locales.h"
#include "engine/lib/expr/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

int32_t TDataCursor::PrepareSearchKey(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                                      uint16_t partialLength, uint8_t* key) {
    KeyOf(keyProvided, buffer, key);
    const bool partial = (searchFieldCount > 0 && searchFieldCount < FKeyFieldCount) || !FKeyUnique ||
                         (searchFieldCount == 0 && partialLength != 0);
    if (!partial) return 0;
    if (!FKeyUnique && searchFieldCount == 0 && partialLength == 0) searchFieldCount = FKeyFieldCount;
    const int32_t length = PartialKeyLength(FKeyDesc, searchFieldCount, partialLength);
    FillKeyTail(key, length, false);
    return length;
}

// Positions on the prepared key; compareLength 0 is a whole-key search of a unique index. Then the
// record is loaded; a cursor that found no key at or after the one sought shows the last record.
bool TDataCursor::SearchPrepared(const uint8_t* key, int32_t compareLength, bool isSoftSeek) {
    TIndexTree tree = Tree();
    bool found;
    const bool aboveRange = FRangeInEffect && CompareKeys(FKeyDesc, key, FEndBuffer.data()) > 0;
    bool moved = true;
    if (compareLength > 0) {
        tree.SearchKey(key, true, View(), *FPos);
        found = RecordCount() > 0 && FPos->HasRecord() &&
                CompareKeys(FKeyDesc, FPos->Key(), key, compareLength) == 0;
        NoteTree(tree);
        TakePosition();
    } else {
        // A key outside the range moves the cursor to the range's first or last record even
        // without a soft seek.
        const bool outside = aboveRange || (FRangeInEffect && CompareKeys(FKeyDesc, key, FBeginBuffer.data()) < 0);
        found = tree.SearchKey(key, isSoftSeek, View(), *FPos);
        NoteTree(tree);
        moved = found || isSoftSeek || outside;
        if (moved) TakePosition();
    }
    if (found) FBOF = FEOF = false;
    VerifyCurrentRecord(1);
    if (moved && ((FEOF && !FBOF) || aboveRange)) StandAfterLastRecord();
    if (found && !isSoftSeek) found = CompareCurrentRecordToKey(key, compareLength > 0 ? compareLength : FKeySize);
    return found;
}

// A search that found no key at or after the one sought: the cursor shows the last record of its
// view from after it, as a step off the end leaves it (EOF), so that the caller can tell, and a step
// back reads that last record, the nearest key below the one sought.
void TDataCursor::StandAfterLastRecord() {
    TIndexTree last = Tree();
    const bool any = last.MoveToLast(View(), *FPos);
    NoteTree(last);
    if (!any) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return;
    }
    FSequenceNumber = FPos->Sequence;
    FFilterOrdinal = 0;
    FBOF = FEOF = false;
    RefreshCurrentRecord(2);
    VerifyCurrentRecord(2);
    if (FBOF && FEOF) return;
    FBOF = false;
    FEOF = FPos->AtEOF = true;
}

bool TDataCursor::Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount, bool isSoftSeek,
                       uint16_t partialLength, uint8_t* newRecordBuffer) {
    if (!buffer || !FIsOpen || IsPhysicalNavigation()) return false;
    if (FRemote) {
        // The key is built here from the record; the server fills its tail as its search needs.
        TKeyBuffer key{};
        KeyOf(keyProvided, buffer, key.data());
        uint8_t* into = newRecordBuffer ? newRecordBuffer : FScratchRecord.data();
        const bool found = FRemote->Find(key.data(), searchFieldCount, isSoftSeek, partialLength, into);
        KeepRemoteRecord(into, 0);
        return found;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    TKeyBuffer key;
    const int32_t length = PrepareSearchKey(keyProvided, buffer, searchFieldCount, partialLength, key.data());
    const bool found = SearchPrepared(key.data(), length, isSoftSeek);
    if (newRecordBuffer) std::memcpy(newRecordBuffer, CurrentImage(), FRecordSize);
    return found;
}

bool TDataCursor::ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer) {
    if (!buffer || !FIsOpen || IsPhysicalNavigation()) return false;
    if (FRemote) return Find(false, buffer, FKeyFieldCount, false, 0, newRecordBuffer);
    // No read lock of its own and no change detection; one that a cache miss takes is let go.
    TReadLockScope missLock(*this, TReadLockScope::TEntry::Nothing, true);
    TKeyBuffer key;
    GetKeyValues(buffer, key.data());
    // A second pass when the record read found the table changed since the pages the first one
    // used: the read lock that read took is held from then on.
    for (int pass = 0;; ++pass) {
        TIndexTree tree = Tree();
        const bool found = tree.FindExactKey(key.data(), *FPos);
        NoteTree(tree);
        if (!found) {
            if (!FPos->HasRecord()) ClearPosition();
            // The key went away since the first pass: so did the record that pass loaded.
            if (pass > 0) {
                ClearPosition();
                RefreshCurrentRecord(0);
            }
            return false;
        }
        FBOF = FEOF = false;
        RefreshCurrentRecord(0);
        if (pass == 0 && PositionOutOfDate()) continue;
        if (newRecordBuffer) std::memcpy(newRecordBuffer, CurrentImage(), FRecordSize);
        return true;
    }
}

bool TDataCursor::CompareFind(const uint8_t* buffer, int32_t searchFieldCount) {
    if (!buffer || !FIsOpen || IsPhysicalNavigation()) return false;
    TKeyBuffer key;
    GetKeyValues(buffer, key.data());
    TIndexTree tree = Tree();
    bool result;
    if (searchFieldCount > 0 && searchFieldCount < FKeyFieldCount) {
        const int32_t length = PartialKeyLength(FKeyDesc, searchFieldCount, 0);
        FillKeyTail(key.data(), length, false);
        tree.SearchKey(key.data(), true, View(), *FPos);
        result = RecordCount() > 0 && FPos->HasRecord() && CompareKeys(FKeyDesc, FPos->Key(), key.data(), length) <= 0;
    } else {
        result = tree.SearchKey(key.data(), true, View(), *FPos);
    }
    NoteTree(tree);
    if (FPos->HasRecord()) {
        FSequenceNumber = FPos->Sequence;
        FFilterOrdinal = 0;
        FBOF = FPos->AtBOF;
        FEOF = FPos->AtEOF;
    } else {
        ClearPosition();
    }
    if (FPos->HasRecord() &&
        ((FEOF && !FBOF) || (FRangeInEffect && CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) > 0)))
        StandAfterLastRecord();
    else
        RefreshCurrentRecord(0);
    ReadUnlockTable();
    return result;
}

// ---- Locate ---------------------------------------------------------------------------------------------

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& first, const TIndexDefinition& second,
                                          bool partialFieldsMatch, bool descendingFieldsMatch) const {
    if (!partialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
    if (descendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
    bool hasString = false;
    for (size_t i = 0; i < first.KeyFields.size() && first.KeyFields[i] != 0; ++i) {
        const TFieldDefinition* d = FindFieldByNumber(PhysicalFields(), first.KeyFields[i]);
        if (d && d->DataType == fldSTRING) hasString = true;
    }
    if (hasString && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
    for (size_t i = 0; i < first.KeyFields.size() && first.KeyFields[i] != 0; ++i) {
        if (second.KeyFields[i] != first.KeyFields[i]) return false;
        if (descendingFieldsMatch && second.KeyDescendingFields[i] != first.KeyDescendingFields[i]) return false;
    }
    return true;
}

bool TDataCursor::IndexAvailableForFields(uint16_t numberOfFields, const TKeyFields& fields, bool isCaseInsensitive,
                                          bool matchDescending, uint8_t& availableIndexPos) {
    if (!FIsOpen || numberOfFields == 0) return false;
    TIndexDefinition wanted;
    wanted.KeyFieldCount = static_cast<uint8_t>(std::min<int32_t>(numberOfFields, kMaxKeyFields));
    for (int32_t i = 0; i < wanted.KeyFieldCount; ++i) wanted.KeyFields[static_cast<size_t>(i)] = fields[static_cast<size_t>(i)];
    wanted.KeyCaseInsensitive = isCaseInsensitive;
    for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
        if (CompareIndexDefinitions(wanted, FDataTable->IndexFile().GetIndexDefinition(pos), true, matchDescending)) {
            availableIndexPos = pos;
            return true;
        }
    }
    return false;
}

bool TDataCursor::LocateByIndex(uint8_t indexPos, const uint8_t* recordBuffer, uint8_t* newRecordBuffer,
                                uint16_t partialLength, bool softSeek, int32_t fieldCount) {
    const uint8_t saved = FIndexPos;
    const bool other = indexPos != saved;
    TKeyBuffer key{};
    int32_t length = 0;
    bool found = false;
    try {
        if (other) SelectIndex(indexPos);
        const int32_t searchFields = partialLength != 0 ? fieldCount - 1 : fieldCount;
        length = PrepareSearchKey(false, recordBuffer, searchFields, partialLength, key.data());
        found = SearchPrepared(key.data(), length, softSeek);
        if (found && softSeek) found = CompareCurrentRecordToKey(key.data(), length > 0 ? length : FKeySize);
    } catch (...) {
        if (other) {
            FIndexPos = kNoIndexSelected;
            SelectIndex(saved);
            RepositionCurrentRecord();
        }
        throw;
    }
    if (other) {
        // Back in the cursor's own order, on the record reached.
        FIndexPos = kNoIndexSelected;
        SelectIndex(saved);
        if (IsPhysicalNavigation()) {
            FCurRecordNumber = FCurrentRecordNumber;
            if (FCurrentRecordNumber == 0) ClearPosition();
        } else if (FCurrentRecordNumber != 0) {
            TKeyBuffer own;
            GetKeyValues(CurrentImage(), own.data());
            TIndexTree tree = Tree();
            tree.SearchKey(own.data(), true, View(), *FPos);
            NoteTree(tree);
            TakePosition();
            if (found) found = CompareCurrentRecordToKey(own.data(), FKeySize);
        } else {
            ClearPosition();
        }
    }
    if (found) {
        FBOF = FEOF = false;
        if (newRecordBuffer) std::memcpy(newRecordBuffer, CurrentImage(), FRecordSize);
    }
    return found;
}

// Through a temporary filter: the AND of "field = value" (IS NULL for a NULL value; the last field
// may be matched on its first lastPartialLength characters), then the first record that passes in
// the cursor's order. The filter is dropped again in any case; without a match the cursor returns
// to where it stood.
bool TDataCursor::LocateByFilter(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                                 bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
    TKeyBuffer bookmark{};
    GetBookmark(bookmark.data());
    const bool wasBOF = FBOF, wasEOF = FEOF;
    const int32_t count = std::min<int32_t>(numberOfFields, kMaxKeyFields);
    TExpToken* tree = nullptr;
    try {
        for (int32_t i = 0; i < count; ++i) {
            const TFieldDefinition& d =
                *GetPhysicalFieldDefinitionByNumber(static_cast<int16_t>(fields[static_cast<size_t>(i)]));
            auto field = std::make_unique<TExpToken>();
            field->TokenType = etFIELD;
            field->TokenOperator = eoFIELD;
            field->FieldName = d.FieldName;
            field->TokenLiteral = d.FieldName;
            field->FieldNumber = d.FieldNum;
            field->DataType = d.DataType;
            field->SubType = d.SubType;
            field->SetDataSize(d.DataSize);
            field->DataDecimals = d.DataDecimals;
            auto node = std::make_unique<TExpToken>();
            node->DataType = fldBOOLEAN;
            node->SetDataSize(2);
            if (recordBuffer[d.Offset] == 0) {
                // field IS NULL
                auto null = std::make_unique<TExpToken>();
                null->TokenType = etCONST;
                null->IsNull = true;
                node->TokenType = etBINARY;
                node->TokenOperator = eoEQ;
                node->TokenLiteral = "IS NULL";
                node->LeftExpToken = field.release();
                node->RightExpToken = null.release();
            } else {
                auto value = std::make_unique<TExpToken>();
                value->TokenType = etCONST;
                value->TokenOperator = eoCONST;
                value->DataType = d.DataType;
                value->SubType = d.SubType;
                value->DataDecimals = d.DataDecimals;
                if (d.DataType == fldSTRING) {
                    const auto* text = reinterpret_cast<const char*>(recordBuffer + d.Offset + 1);
                    const size_t length = d.DataSize > 0 ? strnlen(text, d.DataSize - 1u) : 0;
                    value->SetDataSize(static_cast<int32_t>(length + 1));
                    std::memcpy(value->Value(), text, length);
                    value->Value()[length] = 0;
                } else {
                    value->SetDataSize(d.DataSize);
                    std::memcpy(value->Value(), recordBuffer + d.Offset + 1, d.DataSize);
                }
                const bool partial = d.DataType == fldSTRING && i == count - 1 && lastPartialLength != 0;
                const bool ci = d.DataType == fldSTRING && isCaseInsensitive;
                node->TokenType = partial || ci ? etCOMPARE : etBINARY;
                node->TokenOperator = eoEQ;
                node->TokenLiteral = "=";
                node->CaseInsensitive = ci;
                if (partial) node->PartialLength = lastPartialLength;
                node->LeftExpToken = field.release();
                node->RightExpToken = value.release();
            }
            AppendAndCondition(tree, node.release());
        }
    } catch (...) {
        FreeExpression(tree);
        throw;
    }
    // The tree is built in its prepared form (typed nodes, prefix and case flags) and added as is.
    const int32_t handle = AddPreparedFilter(tree, true, true);
    struct TDrop {
        TDataCursor& C;
        int32_t Handle;
        bool Armed = true;
        ~TDrop() {
            if (!Armed) return;
            try {
                C.DropFilter(Handle);
            } catch (...) {
                // The filter was the search's own; the search's result or error is what counts.
            }
        }
    } drop{*this, handle};
    ActivateFilter(handle);
    bool found = false;
    if (RecordCount() > 0 && GoFirstRecord()) {
        FBOF = FEOF = false;
        VerifyCurrentRecord(1);
        found = RecordCount() > 0 && FCurrentRecordNumber != 0 && !(FBOF && FEOF);
    }
    const int32_t n = found ? FCurrentRecordNumber : 0;
    drop.Armed = false;
    // Dropping the filter repositions on the record found.
    DropFilter(handle);
    if (found && n == FCurrentRecordNumber) {
        FBOF = FEOF = false;
        if (newRecordBuffer) std::memcpy(newRecordBuffer, CurrentImage(), FRecordSize);
        return true;
    }
    SetToBookmark(bookmark.data(), true, true);
    if (wasBOF || wasEOF) {
        FBOF = wasBOF;
        FEOF = wasEOF;
    }
    return false;
}

bool TDataCursor::Locate(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                         bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
    if (!recordBuffer || !FIsOpen || numberOfFields == 0) return false;
    if (FRemote) {
        uint8_t* into = newRecordBuffer ? newRecordBuffer : FScratchRecord.data();
        const bool found =
            FRemote->Locate(numberOfFields, fields, recordBuffer, isCaseInsensitive, lastPartialLength, into);
        KeepRemoteRecord(into, 0);
        return found;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    uint8_t pos = 0;
    if (IndexAvailableForFields(numberOfFields, fields, isCaseInsensitive, false, pos) &&
        (!FRangeInEffect || pos == FIndexPos)) {
        return LocateByIndex(pos, recordBuffer, newRecordBuffer, lastPartialLength, lastPartialLength != 0,
                             numberOfFields);
    }
    return LocateByFilter(numberOfFields, fields, recordBuffer, isCaseInsensitive, lastPartialLength,
                          newRecordBuffer);
}

}  // namespace korvel
