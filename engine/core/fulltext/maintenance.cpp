// Upkeep of the full-text index (index position 31): the words of every full-text field of a
// record, added when the record is appended, replaced where they changed when it is modified and
// removed when it is deleted, plus the build and check of a stored record's words for index
// rebuilds and repair. Key changes made inside a record write go into the write's undo log, so a
// write that fails later takes them back with everything else.
#include <cstring>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/cursor/undo.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/fulltext/words.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Process-wide hook. When set, the three record-level write methods hand it the work with
// operation code 0 (append), 1 (modify) or 2 (delete) and leave the index alone themselves;
// building, verifying and counting never consult it.
TDataCursor::TTextIndexMaintainer gTextIndexMaintainer = nullptr;

// The full-text fields in key order: their physical definitions and positions.
struct TTextField {
    // Points into the vector given to TextFields, so it holds only while that vector lives and is
    // not resized.
    const TFieldDefinition* Def;
    // Counted from 1 in the physical field list, which is not the same as FieldNum; the BLOB calls
    // take this position.
    int16_t Position;
};

// A zero in KeyFields ends the list, and a number without a definition is skipped. With KeyFields
// 5, 2, 0 and field 5 stored second in fields, the first entry gets Position 2.
std::vector<TTextField> TextFields(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields) {
    std::vector<TTextField> out;
    for (uint16_t num : def.KeyFields) {
        if (num == 0) break;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].FieldNum == num) {
                out.push_back({&fields[i], static_cast<int16_t>(i + 1)});
                break;
            }
    }
    return out;
}

// The full-text index of a table, or null when the table is not open or has none.
const TIndexDefinition* TextIndexOf(TDataTable* table) {
    if (!table) return nullptr;
    const TIndexDefinition& def = table->IndexFile().GetIndexDefinition(kTextIndexSlot);
    // A first key field of zero marks an index slot that is not in use, so callers can take null
    // as "nothing to maintain".
    return def.KeyFields[0] == 0 ? nullptr : &def;
}

bool IsStringField(const TFieldDefinition& d) { return d.DataType == fldSTRING; }
bool IsMemoField(const TFieldDefinition& d) { return d.DataType == fldBLOB && d.SubType == fldstMEMO; }

// The text of a string field in a record image; empty (and null) when the field is NULL.
std::string_view StringValue(const TFieldDefinition& d, const uint8_t* record, bool& isNull) {
    // The byte at Offset is the null flag and the text starts right after it. The view points into
    // the record image; strnlen keeps it within DataSize when the text fills the field without a
    // terminating zero.
    isNull = record[d.Offset] == 0;
    if (isNull) return {};
    const char* text = reinterpret_cast<const char*>(record + d.Offset + 1);
    return std::string_view(text, strnlen(text, d.DataSize));
}

std::string_view BytesOf(const std::vector<uint8_t>& v) {
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
}

// Picks the BLOB buffers whose contents the current write changes, matched to the field by its
// offset in the record. A memo the write did not touch has no such buffer, so its words are not
// looked at.
bool IsLiveBuffer(const TBlobBuffer* b, const TFieldDefinition& d) {
    return b && b->IsDirty && b->OpenMode != kBlobOpenCopy && !b->HeldApart && b->FieldOffset == d.Offset;
}

}  // namespace

void TDataCursor::SetTextIndexMaintainer(TTextIndexMaintainer maintainer) { gTextIndexMaintainer = maintainer; }

bool TDataCursor::IsTextIndexField(uint16_t fieldNum) const {
    if (!FDataTable || fieldNum == 0) return false;
    for (uint16_t num : FDataTable->IndexFile().GetIndexDefinition(kTextIndexSlot).KeyFields) {
        if (num == 0) return false;
        if (num == fieldNum) return true;
    }
    return false;
}

// Needs an open table, as FDataTable is used unchecked; the record-level methods make sure of that
// through TextIndexOf before they get here.
TIndexTree TDataCursor::TextTree() {
    const TIndexDefinition& def = FDataTable->IndexFile().GetIndexDefinition(kTextIndexSlot);
    return TIndexTree(FDataTable->IndexFile(), *FPages,
                      DescribeIndexKey(def, PhysicalFields(), static_cast<uint32_t>(FLocaleID), kTextIndexSlot));
}

void TDataCursor::NoteTextKey(bool inserted, const uint8_t* key, int32_t recordNumber) {
    // Outside a write with an undo log there is nothing to take back. An inserted key is noted as
    // the new key and a removed one as the old key, so that undoing can reverse either.
    if (!FUndo) return;
    FUndo->NoteKey(inserted ? TWriteUndo::TKeyChange::Inserted : TWriteUndo::TKeyChange::Removed, kTextIndexSlot,
                   inserted ? nullptr : key, inserted ? key : nullptr, kTextIndexKeySize, recordNumber);
}

// ---- Field level ---------------------------------------------------------------------------------------------

void TDataCursor::AddTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber,
                               int32_t recordID, std::string_view text) {
    TLocaleStringList words;
    SplitTextWords(*this, fieldName, text, true, false, false, words);
    if (words.Count() == 0) return;
    TIndexTree tree = TextTree();
    TKeyBuffer key;
    for (const std::string& word : words.Strings()) {
        // Stop words get no key, which is why the verification and the searches leave them out as
        // well.
        if (IsTextStopWord(*this, word)) continue;
        // The key ends in the record ID, so the same word in two records gives two distinct keys;
        // the record number is what the entry leads to.
        BuildTextKey(static_cast<uint32_t>(FLocaleID), fieldNum, word, recordID, key.data());
        tree.InsertKey(key.data(), recordNumber);
        NoteTextKey(true, key.data(), recordNumber);
    }
}

void TDataCursor::RemoveTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber,
                                  int32_t recordID, std::string_view text) {
    TLocaleStringList words;
    SplitTextWords(*this, fieldName, text, true, false, false, words);
    if (words.Count() == 0) return;
    TIndexTree tree = TextTree();
    TKeyBuffer key;
    // Stop words too: the list may have changed since the words were added.
    for (const std::string& word : words.Strings()) {
        BuildTextKey(static_cast<uint32_t>(FLocaleID), fieldNum, word, recordID, key.data());
        // A word may have no key, as with a stop word, or with a second long word cut to the same
        // key as one just removed. Only keys really taken out may reach the undo log.
        if (!tree.KeyExists(key.data())) continue;
        tree.RemoveKey(key.data());
        NoteTextKey(false, key.data(), recordNumber);
    }
}

bool TDataCursor::UpdateTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber,
                                  std::string_view oldText, std::string_view newText, int32_t oldRecordID,
                                  int32_t newRecordID) {
    TLocaleStringList oldWords, newWords;
    SplitTextWords(*this, fieldName, newText, true, false, false, newWords);
    SplitTextWords(*this, fieldName, oldText, true, false, false, oldWords);
    // Keys contain the record ID. If it changed, even words common to both texts need new keys, so
    // both lists stay whole: every old key goes and every new one is added.
    if (oldRecordID == newRecordID) {
        // Words in both texts keep their keys.
        for (int i = oldWords.Count() - 1; i >= 0; --i) {
            int at = 0;
            // Find goes by the list's own comparison, so the lengths are compared too; a pair of
            // different length stays in both lists and has its key replaced.
            if (newWords.Find(oldWords[i], at) && newWords[at].size() == oldWords[i].size()) {
                newWords.Delete(at);
                oldWords.Delete(i);
            }
        }
    }
    if (oldWords.Count() == 0 && newWords.Count() == 0) return false;
    bool changed = false;
    TIndexTree tree = TextTree();
    TKeyBuffer key;
    // Removal has to come before insertion: an old and a new word that differ only beyond the
    // indexed length share one key, and the other order would delete the key just added.
    for (const std::string& word : oldWords.Strings()) {
        BuildTextKey(static_cast<uint32_t>(FLocaleID), fieldNum, word, oldRecordID, key.data());
        if (!tree.KeyExists(key.data())) continue;
        tree.RemoveKey(key.data());
        NoteTextKey(false, key.data(), recordNumber);
        changed = true;
    }
    for (const std::string& word : newWords.Strings()) {
        if (IsTextStopWord(*this, word)) continue;
        BuildTextKey(static_cast<uint32_t>(FLocaleID), fieldNum, word, newRecordID, key.data());
        tree.InsertKey(key.data(), recordNumber);
        NoteTextKey(true, key.data(), recordNumber);
        changed = true;
    }
    return changed;
}

// Checks that each word that is not a stop word has its key, stopping at the first that fails.
// Keys left over from words no longer in the text are not noticed here. keyCount may be null; it
// is added to, not reset, and keeps what was counted before a failure.
bool TDataCursor::VerifyTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber,
                                  int32_t recordID, std::string_view text, int64_t* keyCount) {
    TLocaleStringList words;
    SplitTextWords(*this, fieldName, text, true, false, false, words);
    if (words.Count() == 0) return true;
    TIndexTree tree = TextTree();
    TKeyBuffer key;
    TTreePosition pos;
    for (const std::string& word : words.Strings()) {
        if (IsTextStopWord(*this, word)) continue;
        BuildTextKey(static_cast<uint32_t>(FLocaleID), fieldNum, word, recordID, key.data());
        // Finding the key proves only the word and record ID; the entry must also lead to this
        // very record slot.
        if (!tree.PositionOnKey(key.data(), pos) || pos.RecordNumber() != recordNumber) return false;
        if (keyCount) ++*keyCount;
    }
    return true;
}

// ---- Record level: the writes -----------------------------------------------------------------------------------

void TDataCursor::AddTextIndexEntries(int32_t recordNumber, const uint8_t* record) {
    if (gTextIndexMaintainer) {
        gTextIndexMaintainer(*this, 0, recordNumber, record, nullptr);
        return;
    }
    const TIndexDefinition* def = TextIndexOf(FDataTable);
    if (!def) return;
    const int32_t id = GetRecordID(record);
    for (const TTextField& f : TextFields(*def, PhysicalFields())) {
        const TFieldDefinition& d = *f.Def;
        if (IsStringField(d)) {
            bool isNull = false;
            const std::string_view text = StringValue(d, record, isNull);
            if (!isNull) AddTextWords(d.FieldNum, d.FieldName, recordNumber, id, text);
        } else if (IsMemoField(d)) {
            // A memo's text is not in the record image, so the words come from the buffers this
            // write has filled.
            for (const auto& b : FBlobBuffers)
                if (IsLiveBuffer(b.get(), d)) AddTextWords(d.FieldNum, d.FieldName, recordNumber, id, BytesOf(b->Buffer));
        }
    }
}

// Answers whether any key was removed or inserted; with a maintainer installed, the answer is the
// maintainer's.
bool TDataCursor::UpdateTextIndexEntries(int32_t recordNumber, const uint8_t* record, const uint8_t* oldRecord) {
    if (gTextIndexMaintainer) return gTextIndexMaintainer(*this, 1, recordNumber, record, oldRecord);
    const TIndexDefinition* def = TextIndexOf(FDataTable);
    if (!def) return false;
    const int32_t id = GetRecordID(record), oldID = GetRecordID(oldRecord);
    bool changed = false;
    for (const TTextField& f : TextFields(*def, PhysicalFields())) {
        const TFieldDefinition& d = *f.Def;
        if (IsStringField(d)) {
            bool isNull = false, wasNull = false;
            const std::string_view text = StringValue(d, record, isNull);
            const std::string_view oldText = StringValue(d, oldRecord, wasNull);
            // If only one side is NULL, its text is empty and the update turns into a plain add or
            // remove of the other side's words.
            if (isNull && wasNull) continue;
            if (UpdateTextWords(d.FieldNum, d.FieldName, recordNumber, oldText, text, oldID, id)) changed = true;
        } else if (IsMemoField(d)) {
            for (const auto& b : FBlobBuffers) {
                if (!IsLiveBuffer(b.get(), d)) continue;
                // Without a loaded old value the old text counts as empty, so no key is removed
                // and all the new words are inserted.
                const std::string_view old = b->HasOldBuffer ? BytesOf(b->OldBuffer) : std::string_view();
                if (UpdateTextWords(d.FieldNum, d.FieldName, recordNumber, old, BytesOf(b->Buffer), oldID, id))
                    changed = true;
            }
        }
    }
    return changed;
}

void TDataCursor::RemoveTextIndexEntries(int32_t recordNumber, const uint8_t* record) {
    if (gTextIndexMaintainer) {
        gTextIndexMaintainer(*this, 2, recordNumber, record, nullptr);
        return;
    }
    const TIndexDefinition* def = TextIndexOf(FDataTable);
    if (!def) return;
    // The keys were built with the record's ID, so the image passed in must still carry it.
    const int32_t id = GetRecordID(record);
    for (const TTextField& f : TextFields(*def, PhysicalFields())) {
        const TFieldDefinition& d = *f.Def;
        if (IsStringField(d)) {
            bool isNull = false;
            const std::string_view text = StringValue(d, record, isNull);
            if (!isNull) RemoveTextWords(d.FieldNum, d.FieldName, recordNumber, id, text);
        } else if (IsMemoField(d)) {
            // The delete has opened and emptied every BLOB of the record: the words are those of the
            // value as loaded.
            for (const auto& b : FBlobBuffers)
                if (IsLiveBuffer(b.get(), d) && b->HasOldBuffer)
                    RemoveTextWords(d.FieldNum, d.FieldName, recordNumber, id, BytesOf(b->OldBuffer));
        }
    }
}

// ---- Record level: stored records ------------------------------------------------------------------------------

namespace {

// Runs fn(field, text) for every full-text field of a stored record that has a value; a memo is
// read from its chain into an engine-owned buffer, freed again also on failure. Stops when fn
// answers false; the answer is false then.
template <class Fn>
bool ForEachStoredText(TDataCursor& cursor, const std::vector<TTextField>& fields, int32_t recordNumber,
                       const uint8_t* record, uint16_t recordSize, Fn&& fn) {
    for (const TTextField& f : fields) {
        const TFieldDefinition& d = *f.Def;
        if (IsStringField(d)) {
            bool isNull = false;
            const std::string_view text = StringValue(d, record, isNull);
            if (!isNull && !fn(d, text)) return false;
        } else if (IsMemoField(d)) {
            if (record[d.Offset] == 0) continue;
            // The BLOB calls work on a private copy, because the record number has to be written
            // into the image and the caller's record is const. All calls for one memo use this
            // same copy.
            std::vector<uint8_t> image(record, record + recordSize);
            PutRecordNo(image.data(), recordNumber);
            const uint16_t position = static_cast<uint16_t>(f.Position);
            int32_t size = 0;
            cursor.OpenBlob(position, image.data(), kBlobOpenRead, true, true, size);
            bool ok = false;
            try {
                // A size below zero is taken as empty; for an empty memo nothing is read, yet fn
                // still runs with an empty text.
                std::vector<uint8_t> value(static_cast<size_t>(std::max(size, 0)));
                int32_t got = 0;
                if (size > 0) cursor.GetBlob(position, image.data(), 0, value.data(), size, got, true);
                // Cuts the buffer to the bytes really read, so unread zeros never become part of
                // the text.
                value.resize(static_cast<size_t>(std::max(got, 0)));
                ok = fn(d, BytesOf(value));
            } catch (...) {
                cursor.FreeBlob(position, image.data(), true, true);
                throw;
            }
            // Freed before the answer is looked at, so that stopping early leaves no BLOB open.
            // The text passed to fn lived only for that call.
            cursor.FreeBlob(position, image.data(), true, true);
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

// Works from the stored record alone: memos are read from the table, not from the cursor's open
// buffers as in AddTextIndexEntries. Existing keys are not removed first.
void TDataCursor::BuildTextIndexEntries(int32_t recordNumber, const uint8_t* record) {
    const TIndexDefinition* def = TextIndexOf(FDataTable);
    if (!def) return;
    const int32_t id = GetRecordID(record);
    ForEachStoredText(*this, TextFields(*def, PhysicalFields()), recordNumber, record, PhysicalRecordSize(),
                      [&](const TFieldDefinition& d, std::string_view text) {
                          AddTextWords(d.FieldNum, d.FieldName, recordNumber, id, text);
                          // Never stops early, so every field with a value is indexed.
                          return true;
                      });
}

// A table without a text index counts as correct. Otherwise the first field with a missing or
// misdirected key ends the check, and keyCount then covers only the keys confirmed so far.
bool TDataCursor::VerifyTextIndexEntries(int32_t recordNumber, const uint8_t* record, int64_t* keyCount) {
    const TIndexDefinition* def = TextIndexOf(FDataTable);
    if (!def) return true;
    const int32_t id = GetRecordID(record);
    return ForEachStoredText(*this, TextFields(*def, PhysicalFields()), recordNumber, record, PhysicalRecordSize(),
                             [&](const TFieldDefinition& d, std::string_view text) {
                                 return VerifyTextWords(d.FieldNum, d.FieldName, recordNumber, id, text, keyCount);
                             });
}

bool TDataCursor::HasTextIndex() const { return TextIndexOf(FDataTable) != nullptr; }

// Counts by stepping through the index key by key, so the cost grows with its size. The result is
// the number of word keys, not of records.
int64_t TDataCursor::TextIndexKeyCount() {
    if (!TextIndexOf(FDataTable)) return 0;
    TIndexTree tree = TextTree();
    TTreePosition pos;
    int64_t count = 0;
    if (!tree.MoveToFirst(TTreeView{}, pos)) return 0;
    while (!pos.AtEOF) {
        ++count;
        tree.MoveBy(1, TTreeView{}, pos);
    }
    return count;
}

}  // namespace korvel
