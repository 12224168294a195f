// Preparation of the definition and maintenance statements: the cursor on the named table in its
// database, and the field and index definitions of CREATE TABLE, CREATE INDEX and ALTER TABLE.
#include <algorithm>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/files/session.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"
#include "engine/sql/definition/definition.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

// Turns a parsed definition statement into a TDefinitionState: a cursor placed on the named table,
// plus the field and index definitions that result. PrepareDefinitionStatement places the cursor
// once and then fills the definitions; RefreshDefinitions fills them again on the same cursor.
// CREATE TABLE works from the statement alone, while CREATE INDEX and ALTER TABLE open the table
// for the step and read its present structure. Fields are settled before indexes, because an index
// stores field numbers looked up in that list. For ALTER TABLE, query.StructureAltered gathers
// whether anything differs from the table.
constexpr size_t kMaxNameLength = 60;
constexpr size_t kMaxDescriptionLength = 100;
constexpr size_t kMaxValueTextLength = 100;
constexpr size_t kMaxFields = 1024;
const char* const kTextIndexName = "Sys Text";

TExpressionVerifier& Verifier(TDataQuery& query) { return *query.QueryStatement()->ExpressionVerifier(); }

// Opens the cursor of a prepared statement for the time of a preparation step; closed again also on
// failure.
class TPreparationOpen {
public:
    // The flags are set before OpenCursor so that they hold for this open. If the open throws, the
    // destructor does not run, since the object was never fully constructed.
    explicit TPreparationOpen(TDataCursor& cursor) : FCursor(cursor) {
        cursor.SetSystemOpen(true);
        cursor.SetExclusive(true);
        cursor.SetTemporary(false);
        cursor.SetResultSet(false);
        cursor.OpenCursor();
    }
    ~TPreparationOpen() {
        try {
            FCursor.CloseCursor(false);
        } catch (...) {
            // A close failing after a failed step must not hide that step's error.
        }
    }
    TPreparationOpen(const TPreparationOpen&) = delete;
    TPreparationOpen& operator=(const TPreparationOpen&) = delete;

private:
    // Not owned: the cursor must outlive this object, as the one held by the definition state
    // does.
    TDataCursor& FCursor;
};

// Finds the database the statement's table name points to and creates, but does not open, a cursor
// on that table. On a server the folder part is a database name; otherwise it is a folder path.
// Without a folder part, or with one naming the query's own database, that database is used.
void PlaceCursor(TDataQuery& query, TDefinitionState& state) {
    TDataDirectory* own = query.DataDirectory();
    TDataSession* session = own->DataSession();
    TSourceTable target(&query);
    target.SetTableName(query.ResultTableName);
    // A reference into target where DirectoryName gives one, so target has to stay alive as long
    // as folder is used.
    const std::string& folder = target.DirectoryName();
    // Brought to one form, as the statement's folder is below, so that another delimiter style or
    // a trailing delimiter does not make the same folder look different.
    const std::string ownFolder = StripTrailingPathDelimiters(NormalizePathDelimiters(own->Directory()));
    const bool server = session && session->IsServer();
    TDataDirectory* database = own;
    if (server) {
        if (!folder.empty() && CompareTextNoCase(folder, own->Name()) != 0) {
            std::string path;
            session->DoGetPath(folder, path);
            // A name the server does not know must not fall back to its working folder.
            if (path.empty()) query.ExecuteError("The database " + folder + " does not exist");
            // "Memory" is the client session's own in-memory folder.
            const bool memory = IsMemoryDirectory(folder);
            state.OwnedDatabase =
                std::make_unique<TDataDirectory>(session, folder, NormaliseFolder(path, !memory), memory);
            database = state.OwnedDatabase.get();
        }
        // Checked for the query's own database as well as a named one, and before the cursor
        // exists, so a refusal that throws leaves the state without a cursor.
        query.CheckStatementRights(database);
    } else if (!folder.empty() && !(own->InMemory() && folder == "Memory") &&
               CompareTextNoCase(StripTrailingPathDelimiters(NormalizePathDelimiters(folder)), ownFolder) != 0) {
        state.OwnedDatabase = OpenFolderDatabase(session, folder);
        database = state.OwnedDatabase.get();
    }
    // A plain pointer, either to the query's own database or to the one OwnedDatabase holds; only
    // the latter is freed with the state.
    state.Database = database;
    // Owned by the state, whose destructor closes and deletes it.
    state.Cursor = new TDataCursor(*database);
    state.Cursor->SetTableName(target.TableName());
}

// Builds a definition from a column clause without giving it a number: CREATE TABLE and ADD set
// FieldNum themselves, and REDEFINE only takes the type values. Texts that are too long are cut,
// not refused: a name of 70 characters keeps its first 60.
TFieldDefinition FieldFromItem(const TCreateField& item) {
    TFieldDefinition d;
    d.DataType = item.DataType;
    d.SubType = item.SubType;
    // For other types a length in the clause is ignored and the definition keeps its default, as
    // Decimals does for types other than fldBCD.
    if (item.DataType == fldSTRING || item.DataType == fldBYTES || item.DataType == fldVARBYTES)
        d.Length = item.Length;
    if (item.DataType == fldBCD) d.Decimals = item.Decimals;
    d.FieldName = item.FieldName.substr(0, kMaxNameLength);
    d.Description = item.Description.substr(0, kMaxDescriptionLength);
    d.ExpressionField = false;
    d.CharCase = item.CharCase;
    d.Required = item.Required;
    d.Default = item.DefaultValue.substr(0, kMaxValueTextLength);
    d.Minimum = item.MinimumValue.substr(0, kMaxValueTextLength);
    d.Maximum = item.MaximumValue.substr(0, kMaxValueTextLength);
    d.Compression = item.Compression;
    return d;
}

// Position (0-based) of the field of that name, without case; -1 when none.
int32_t FindField(const std::vector<TFieldDefinition>& fields, const std::string& name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (CompareTextNoCase(fields[i].FieldName, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Real columns are tried before the two pseudo column names, so a table's own column called
// RecordID wins. There is no return after the error call, so that call must not come back.
uint16_t ResolveIndexField(TDataQuery& query, const std::vector<TFieldDefinition>& fields,
                           const TCreateIndexField& column) {
    const int32_t pos = FindField(fields, column.FieldName);
    // The number, not the position: once columns are dropped or moved the two differ. With fields
    // numbered 1, 2 and 4, the third one gives 4.
    if (pos >= 0) return fields[static_cast<size_t>(pos)].FieldNum;
    if (CompareTextNoCase(column.FieldName, "RecordID") == 0) return kRecordIDFieldNum;
    if (CompareTextNoCase(column.FieldName, "RecordHash") == 0) return kRecordHashFieldNum;
    Verifier(query).ExpectedExpressionError(column.ExpressionTokens.get(), "column name");
}

// Fills the key part of a definition, for ordinary and text indexes alike. The count is checked
// first because the loop writes KeyFields by position and the count is narrowed to eight bits.
void ResolveIndexFields(TDataQuery& query, const std::vector<TFieldDefinition>& fields, const TCreateIndex& item,
                        TIndexDefinition& d) {
    if (item.FieldsList.size() > static_cast<size_t>(kMaxKeyFields))
        Verifier(query).GeneralError(item.Line, item.Column,
                                     "Maximum number of index columns (" + std::to_string(kMaxKeyFields) +
                                         ") exceeded");
    d.KeyFieldCount = static_cast<uint8_t>(item.FieldsList.size());
    for (size_t k = 0; k < item.FieldsList.size(); ++k) {
        const TCreateIndexField& column = *item.FieldsList[k];
        d.KeyFields[k] = ResolveIndexField(query, fields, column);
        // KeyDescending tells that at least one column descends. For (A, B DESC) only
        // KeyDescendingFields[1] and KeyDescending are set here.
        if (column.Descending) {
            d.KeyDescendingFields[k] = true;
            d.KeyDescending = true;
        }
    }
}

TIndexDefinition IndexFromItem(TDataQuery& query, const std::vector<TFieldDefinition>& fields,
                               const TCreateIndex& item) {
    TIndexDefinition d;
    d.IndexName = item.IndexName.substr(0, kMaxNameLength);
    d.KeyUnique = item.Unique;
    d.KeyCaseInsensitive = item.CaseInsensitive;
    d.KeyCompressionType = item.CompressionLevel;
    d.NoKeyStatistics = item.NoKeyStats;
    ResolveIndexFields(query, fields, item, d);
    return d;
}

// A text index has a fixed name and fixed settings: whatever the clause says about name,
// uniqueness, case, compression or statistics is not used, only its columns.
TIndexDefinition TextIndexFromItem(TDataQuery& query, const std::vector<TFieldDefinition>& fields,
                                   const TCreateIndex& item) {
    TIndexDefinition d;
    d.IndexName = kTextIndexName;
    d.KeyUnique = false;
    d.KeyCaseInsensitive = false;
    d.KeyCompressionType = 3;
    d.NoKeyStatistics = true;
    ResolveIndexFields(query, fields, item, d);
    // ResolveIndexFields may just have set these from a DESC in the clause, so they have to be
    // cleared after it, not before.
    d.KeyDescending = false;
    d.KeyDescendingFields.fill(false);
    return d;
}

// Needs no open cursor, since the table's structure comes from the statement alone. All fields
// must be in state.Fields with their numbers before the first index is resolved.
void PrepareCreateTable(TDataQuery& query, TDefinitionState& state) {
    if (query.CreateFields.size() > kMaxFields)
        query.ExecuteError("Maximum number of columns (" + std::to_string(kMaxFields) + ") exceeded");
    for (size_t i = 0; i < query.CreateFields.size(); ++i) {
        TFieldDefinition d = FieldFromItem(*query.CreateFields[i]);
        // Numbers start at 1, so in a new table a field's number equals its 1-based position.
        d.FieldNum = static_cast<uint16_t>(i + 1);
        state.Fields.push_back(std::move(d));
    }
    if (query.CreateIndexes.empty()) {
        // IndexCount stays 0 as PrepareDefinitions left it, since it does not count the primary
        // index.
        state.Indexes[0] = AutoPrimaryIndexDefinition();
    } else {
        // The first index is the primary one; each further one takes the next secondary slot.
        if (query.CreateIndexes.size() > kTextIndexSlot) {
            // The first index that would land in the slot kept for the text index; the error
            // points at it. The limit in the message counts secondary indexes, hence one less than
            // the slot number.
            const TCreateIndex& extra = *query.CreateIndexes[kTextIndexSlot];
            Verifier(query).GeneralError(extra.Line, extra.Column,
                                         "Maximum number of indexes (" + std::to_string(kTextIndexSlot - 1) +
                                             ") exceeded");
        }
        for (size_t i = 0; i < query.CreateIndexes.size(); ++i)
            state.Indexes[i] = IndexFromItem(query, state.Fields, *query.CreateIndexes[i]);
        // Secondary indexes only: three index clauses give a count of 2. The text index is not
        // counted either; it has its own slot.
        state.IndexCount = static_cast<uint8_t>(query.CreateIndexes.size() - 1);
    }
    if (query.CreateTextIndex)
        state.Indexes[kTextIndexSlot] = TextIndexFromItem(query, state.Fields, *query.CreateTextIndex);
}

// Copies the definitions in the table's order, so the list can be changed freely and stays valid
// after the cursor is closed. Positions at the cursor start at 1.
std::vector<TFieldDefinition> TableFields(TDataCursor& cursor, bool visibleOnly) {
    std::vector<TFieldDefinition> fields;
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
        if (visibleOnly && d.Hidden) continue;
        fields.push_back(d);
    }
    return fields;
}

// The new index goes into slot 0 of the state whatever slot it gets in the table, and only the
// first clause is read. Hidden fields are kept in the list, so their names can be resolved too.
void PrepareCreateIndex(TDataQuery& query, TDefinitionState& state) {
    if (query.CreateIndexes.empty()) return;
    // Stays open to the end of the function and is closed also when a column name is refused.
    TPreparationOpen open(*state.Cursor);
    state.Fields = TableFields(*state.Cursor, false);
    state.Indexes[0] = IndexFromItem(query, state.Fields, *query.CreateIndexes.front());
}

// Gives the next multiple of 8: 1 becomes 8, 8 stays 8, 13 becomes 16. Zero and negative values
// come back as they are, and so do values so near the maximum that adding 7 would overflow.
int32_t RoundUpTo8(int32_t value) { return value <= 0 || value > INT32_MAX - 7 ? value : (value + 7) / 8 * 8; }

bool SameCharSet(const TCharSet& a, const TCharSet& b) { return a == b; }

// ALTER TABLE's table options: a given option that differs from the table's value changes the
// structure; an option not given keeps the table's value.
void PrepareAlterOptions(TDataQuery& query, TDataCursor& cursor) {
    // Only ever raised here, never cleared, so a change found earlier is kept.
    bool& altered = query.StructureAltered;
    const bool encrypted = cursor.Encrypted();
    const std::string password = encrypted ? cursor.Password() : std::string();
    if (query.EncryptedSet) {
        // The passwords matter only when the statement asks for encryption; taking encryption away
        // already differs by the first test.
        if (query.Encrypted != encrypted || (query.Encrypted && query.EncryptionPassword != password)) altered = true;
    } else {
        query.Encrypted = encrypted;
        query.EncryptionPassword = password;
    }
    if (query.LocaleIDSet) altered = altered || query.LocaleID != cursor.LocaleID();
    else query.LocaleID = cursor.LocaleID();
    // Compared after rounding, so asking for 4093 on a table with pages of 4096 is no change. The
    // statement's own value is not rounded here.
    if (query.IndexPageSizeSet) altered = altered || RoundUpTo8(query.IndexPageSize) != cursor.IndexPageSize();
    else query.IndexPageSize = cursor.IndexPageSize();
    if (query.BlobBlockSizeSet) altered = altered || RoundUpTo8(query.BlobBlockSize) != cursor.BlobBlockSize();
    else query.BlobBlockSize = cursor.BlobBlockSize();
    if (query.DescriptionSet) altered = altered || query.Description != cursor.Description();
    else query.Description = cursor.Description();
    if (query.UserMajorVersionSet) altered = altered || query.UserMajorVersion != cursor.UserMajorVersion();
    else query.UserMajorVersion = cursor.UserMajorVersion();
    if (query.UserMinorVersionSet) altered = altered || query.UserMinorVersion != cursor.UserMinorVersion();
    else query.UserMinorVersion = cursor.UserMinorVersion();
    // Unlike the options above, the three text settings are only compared: when one is not given,
    // nothing is copied from the table into the query.
    if (query.StopWordsSet) {
        // The table keeps its words sorted: the same words in another order are no change.
        std::vector<std::string> given = query.StopWords, current = cursor.TextStopWords().Strings();
        // Both lists are copies, so the statement keeps its own order. Repeated words still count:
        // a, a, b differs from a, b.
        std::sort(given.begin(), given.end());
        std::sort(current.begin(), current.end());
        altered = altered || given != current;
    }
    if (query.SpaceCharsSet) altered = altered || !SameCharSet(query.SpaceChars, cursor.TextSpaceChars());
    if (query.IncludeCharsSet) altered = altered || !SameCharSet(query.IncludeChars, cursor.TextIncludeChars());
}

// Raises altered only for a real difference, so a REDEFINE that repeats the present values does
// not by itself change the structure.
template <class T>
void Replace(T& member, const T& value, bool& altered) {
    if (member == value) return;
    member = value;
    altered = true;
}

// Moves the field at from to position at (1-based; beyond the end: to the end).
void MoveField(std::vector<TFieldDefinition>& fields, size_t from, uint16_t at, bool& altered) {
    // The list must not be empty and at must be 1 or more. The target is the place after removal:
    // moving A of A, B, C, D to position 3 gives to = 2, and inserting there after the erase gives
    // B, C, A, D.
    const size_t to = std::min<size_t>(at - 1u, fields.size() - 1);
    if (to == from) return;
    TFieldDefinition moved = std::move(fields[from]);
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(from));
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    altered = true;
}

// Applies the column clauses in turn to state.Fields. Each one sees the list as the clauses before
// it left it, so a name or position refers to that state and not to the table's original one.
// highestFieldNum is a local copy that grows with each added column.
void AlterColumns(TDataQuery& query, TDefinitionState& state, uint16_t highestFieldNum) {
    bool& altered = query.StructureAltered;
    std::vector<TFieldDefinition>& fields = state.Fields;
    for (const auto& owned : query.CreateFields) {
        const TCreateField& item = *owned;
        const int32_t found = FindField(fields, item.FieldName);
        if (item.AddField) {
            if (found >= 0) {
                if (item.OnlyIfNotExists) continue;
                // The column must not be added after this, so the call is relied on not to return.
                Verifier(query).GeneralError(item.ExpressionTokens.get(),
                                             "Duplicate " + item.FieldName + " column not allowed");
            }
            // Counts the list at this moment, so a drop earlier in the statement makes room for an
            // add.
            if (fields.size() >= kMaxFields)
                query.ExecuteError("Maximum number of columns (" + std::to_string(kMaxFields) + ") exceeded");
            TFieldDefinition d = FieldFromItem(item);
            // Field numbers are never reused: a dropped field's number may still name its data.
            d.FieldNum = ++highestFieldNum;
            // With three columns, positions 1 to 4 insert there, 4 being the end; 0 (no position)
            // or 9 appends.
            if (item.AtPos >= 1 && item.AtPos <= fields.size() + 1)
                fields.insert(fields.begin() + (item.AtPos - 1), std::move(d));
            else
                fields.push_back(std::move(d));
            altered = true;
            continue;
        }
        if (found < 0) {
            if (item.OnlyIfExists) continue;
            // found is still -1 here and is used as an index below, so this call must not return.
            Verifier(query).ExpectedExpressionError(item.ExpressionTokens.get(), "column name");
        }
        if (item.DropField) {
            fields.erase(fields.begin() + found);
            altered = true;
            continue;
        }
        // REDEFINE: each value given replaces the old one; the field keeps its number.
        TFieldDefinition& d = fields[static_cast<size_t>(found)];
        // A type of 0 means the clause names no type, and the old type, length and decimals stay.
        // Otherwise all four are taken together, so a string column turned into another kind does
        // not keep its old length.
        if (item.DataType != 0) {
            const TFieldDefinition typed = FieldFromItem(item);
            Replace(d.DataType, typed.DataType, altered);
            Replace(d.SubType, typed.SubType, altered);
            Replace(d.Length, typed.Length, altered);
            Replace(d.Decimals, typed.Decimals, altered);
        }
        // From here on, later clauses find the column by its new name only.
        if (!item.NewFieldName.empty()) Replace(d.FieldName, item.NewFieldName.substr(0, kMaxNameLength), altered);
        if (item.DescriptionSet) Replace(d.Description, item.Description.substr(0, kMaxDescriptionLength), altered);
        if (item.CharCaseSet) Replace(d.CharCase, item.CharCase, altered);
        if (item.RequiredSet) Replace(d.Required, item.Required, altered);
        if (item.DefaultValueSet) Replace(d.Default, item.DefaultValue.substr(0, kMaxValueTextLength), altered);
        if (item.MinimumValueSet) Replace(d.Minimum, item.MinimumValue.substr(0, kMaxValueTextLength), altered);
        if (item.MaximumValueSet) Replace(d.Maximum, item.MaximumValue.substr(0, kMaxValueTextLength), altered);
        if (item.CompressionSet) Replace(d.Compression, item.Compression, altered);
        // Has to come last: the move shifts the elements of the vector, after which d may refer to
        // another column.
        if (item.AtPos >= 1) MoveField(fields, static_cast<size_t>(found), item.AtPos, altered);
    }
}

// Goes through the primary index clauses in order, tracking whether the primary index is the
// automatic one at that point. A DROP followed by an ADD in one statement therefore works, while
// an ADD over a defined index is refused.
void AlterPrimaryIndex(TDataQuery& query, TDefinitionState& state, bool primaryIsAutomatic) {
    for (const auto& owned : query.CreateIndexes) {
        const TCreateIndex& item = *owned;
        // Any clause counts as a change, even one that describes the index the table already has.
        query.StructureAltered = true;
        if (item.DropIndex) {
            state.Indexes[0] = AutoPrimaryIndexDefinition();
            primaryIsAutomatic = true;
            continue;
        }
        if (item.AddIndex && !primaryIsAutomatic)
            Verifier(query).GeneralError(item.Line, item.Column,
                                         "Cannot REDEFINE an existing primary index using the ADD keyword");
        // Resolved against the altered fields: a column added by the same statement can be a key
        // column, a dropped one cannot.
        state.Indexes[0] = IndexFromItem(query, state.Fields, item);
        primaryIsAutomatic = false;
    }
}

// Whether a text index clause asks for the text index the table has.
bool SameTextIndex(const TIndexDefinition& a, const TIndexDefinition& b) {
    // The descending flags are left out because TextIndexFromItem clears them for the clause's
    // definition.
    if (a.IndexName != b.IndexName || a.KeyFieldCount != b.KeyFieldCount || a.KeyUnique != b.KeyUnique ||
        a.KeyCaseInsensitive != b.KeyCaseInsensitive || a.KeyCompressionType != b.KeyCompressionType ||
        a.NoKeyStatistics != b.NoKeyStatistics)
        return false;
    // Compared position by position, so the same columns in another order make a different index.
    for (size_t k = 0; k < a.KeyFieldCount && k < a.KeyFields.size(); ++k)
        if (a.KeyFields[k] != b.KeyFields[k]) return false;
    return true;
}

// Reads the table's structure and applies the clauses to it in a fixed order: options, columns,
// primary index, text index. Both index steps look up column names in the list AlterColumns has
// finished.
void PrepareAlterTable(TDataQuery& query, TDefinitionState& state) {
    TDataCursor& cursor = *state.Cursor;
    // With IF EXISTS a missing table is no error: the function leaves before the open, with no
    // fields and StructureAltered as parsed.
    if (query.OnlyIfExists && !state.Database->DataTableExists(cursor.TableName(), false, false)) return;
    TPreparationOpen open(cursor);
    PrepareAlterOptions(query, cursor);
    state.Fields = TableFields(cursor, true);
    // Taken over all fields, hidden ones too, although state.Fields holds only the visible ones.
    // With visible fields 1 and 2 and a hidden field 3, an added column gets 4, not 3.
    uint16_t highest = 0;
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos)
        highest = std::max(highest, cursor.GetFieldDefinitionByPos(pos)->FieldNum);
    AlterColumns(query, state, highest);
    state.IndexCount = cursor.IndexCount();
    // Slot 0 is the primary index, so the loop includes IndexCount itself; the second test keeps
    // it out of the text index slot, which is read on its own below.
    for (uint8_t pos = 0; pos <= state.IndexCount && pos < kTextIndexSlot; ++pos)
        state.Indexes[pos] = cursor.GetIndexDefinition(pos);
    AlterPrimaryIndex(query, state, cursor.AutoPrimaryIndex());
    state.Indexes[kTextIndexSlot] = cursor.GetIndexDefinition(kTextIndexSlot);
    if (query.CreateTextIndex) {
        // A copy, because the slot is overwritten next and the old definition is still needed for
        // the comparison.
        const TIndexDefinition current = state.Indexes[kTextIndexSlot];
        state.Indexes[kTextIndexSlot] = TextIndexFromItem(query, state.Fields, *query.CreateTextIndex);
        if (!SameTextIndex(current, state.Indexes[kTextIndexSlot])) query.StructureAltered = true;
    }
}

}  // namespace

// Relies on the definition kinds standing together in stmtkind, with CreateTable first and
// DropIndex last; a kind placed between them is taken as a definition statement.
bool IsDefinitionStatement(uint8_t kind) { return kind >= stmtkind::CreateTable && kind <= stmtkind::DropIndex; }

// The cursor goes before the database, since it was created on that database, which may be the one
// OwnedDatabase holds.
TDefinitionState::~TDefinitionState() {
    if (Cursor) {
        try {
            if (Cursor->IsOpen()) Cursor->CloseCursor(false);
        } catch (...) {
            // Closing never throws out of a destructor.
        }
        delete Cursor;
    }
    OwnedDatabase.reset();
}

namespace {

// Starts from empty definitions each time, so it can run repeatedly on one state. Kinds other than
// the three listed need only the placed cursor.
void PrepareDefinitions(TDataQuery& query, TDefinitionState& state) {
    state.Fields.clear();
    state.IndexCount = 0;
    state.Indexes = TIndexDefinitions{};
    // The steps only ever raise this flag, so it is put back to the parser's value; otherwise a
    // difference found in an earlier run would still count after the table has come to match.
    query.StructureAltered = state.ParsedStructureAltered;
    state.Stale = false;
    switch (query.QueryType) {
        case stmtkind::CreateTable: PrepareCreateTable(query, state); break;
        case stmtkind::CreateIndex: PrepareCreateIndex(query, state); break;
        case stmtkind::AlterTable: PrepareAlterTable(query, state); break;
        default: break;
    }
}

}  // namespace

void PrepareDefinitionStatement(TDataQuery& query) {
    query.Definition.reset();
    auto state = std::make_shared<TDefinitionState>();
    // Must be saved before any step can raise the flag, since every refresh returns to this value.
    state->ParsedStructureAltered = query.StructureAltered;
    PlaceCursor(query, *state);
    // Stored only after PlaceCursor succeeds: if that throws, the query has no definition state,
    // while an error in the next step leaves the state and its cursor with the query.
    query.Definition = state;
    PrepareDefinitions(query, *state);
}

// Uses the database and cursor already placed, so the table name is not resolved again. Does
// nothing for a query without a definition state.
void RefreshDefinitions(TDataQuery& query) {
    if (query.Definition) PrepareDefinitions(query, *query.Definition);
}

}  // namespace korvel
