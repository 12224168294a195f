/*
 * Turns the server's replies into messages and back, each encoder paired with a decoder that reads
 * the same items in the same order. Whether an optional item is present follows from the other
 * side's version, the request code, flags the caller passes or items read earlier, so both halves
 * of a pair must change together. A count or length taken from a reply is bounded before it sizes
 * anything, and malformed replies raise KORVEL_REMOTEINVREQUEST. Larger replies nest smaller ones:
 * a prepare reply may hold a result set, which holds an opened cursor, which may hold a table
 * description.
 */
#include "engine/core/remote/replies.h"

#include <algorithm>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/expr/pack.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

namespace {

[[noreturn]] void Invalid() { RaiseError(KORVEL_REMOTEINVREQUEST); }

// An item of exactly size bytes: a shorter one is a reply that lies.
std::vector<uint8_t> UnpackExact(TMessage& m, int32_t size) {
    // size must not be negative, as the cast would turn it into an enormous length. Callers pass
    // constants, checked lengths or values raised to at least 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    if (m.Unpack(bytes.data(), size) != size) Invalid();
    return bytes;
}

template <class T, class PackFn>
void PackFixed(TMessage& m, const T& value, int32_t size, PackFn pack) {
    // The buffer starts as zeros, so a byte the pack function leaves alone goes out as 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    pack(value, bytes.data());
    m.Pack(bytes.data(), size);
}

}  // namespace

void TErrorReply::EncodeTo(TMessage& m, int64_t clientVersion) const {
    const TErrorContext& c = Context;
    for (const std::string* name : {&c.UserName, &c.DatabaseName, &c.TableName, &c.FieldName, &c.IndexName,
                                    &c.Message, &c.ProcedureName, &c.EventName})
        m.PackString(*name);
    // Line and column come last and are left out for older clients, whose reply ends after the
    // eight strings.
    if (clientVersion < kVersionLineAndColumn) return;
    m.PackValue<int32_t>(c.Line);
    m.PackValue<int32_t>(c.Column);
}

void TErrorReply::DecodeFrom(TMessage& m, int64_t serverVersion) {
    TErrorContext& c = Context;
    c = TErrorContext{};
    for (std::string* name : {&c.UserName, &c.DatabaseName, &c.TableName, &c.FieldName, &c.IndexName, &c.Message,
                              &c.ProcedureName, &c.EventName})
        m.UnpackString(*name);
    if (serverVersion < kVersionLineAndColumn) return;
    c.Line = m.UnpackValue<int32_t>();
    c.Column = m.UnpackValue<int32_t>();
}

void TRemoteTableInfo::EncodeTo(TMessage& m, int64_t clientVersion) const {
    PackFlag(m, ReadOnly);
    PackFlag(m, MarkedReadOnly);
    PackFixed(m, DataHeader, kTableHeaderSize, PackDataHeader);
    if (clientVersion >= kVersionTablePassword) m.PackString(Password);
    // No count goes ahead of the definitions. The reader takes it from DataHeader.FieldCount, and
    // for the indexes from IndexHeader.IndexCount, so the lists must agree with their headers or
    // every later item is read out of place.
    for (const TFieldDefinition& d : Fields)
        PackFixed(m, d, kFieldDefinitionSize, [](const TFieldDefinition& f, uint8_t* out) { PackFieldDefinition(f, out, false); });
    PackFixed(m, IndexHeader, kTableHeaderSize, PackIndexHeader);
    for (const TIndexDefinition& d : Indexes) PackFixed(m, d, kIndexDefinitionSize, PackIndexDefinition);
    PackFixed(m, TextIndex, kIndexDefinitionSize, PackIndexDefinition);
    PackFixed(m, BlobHeader, kTableHeaderSize, PackBlobHeader);
}

void TRemoteTableInfo::DecodeFrom(TMessage& m, int64_t serverVersion) {
    ReadOnly = UnpackFlag(m);
    MarkedReadOnly = UnpackFlag(m);
    DataHeader = UnpackDataHeader(UnpackExact(m, kTableHeaderSize).data());
    Password.clear();
    if (serverVersion >= kVersionTablePassword) m.UnpackString(Password);
    // The reply carries every definition it announces: a count beyond its bytes is refused
    // before anything is made for it.
    const int32_t fieldCount = DataHeader.FieldCount;
    // A table without fields or with a zero record length is refused as well. The division gives
    // only an upper bound on the count; UnpackExact still refuses a definition that turns out
    // short.
    if (fieldCount < 1 || fieldCount > m.Remaining() / kFieldDefinitionSize || DataHeader.RecordLength == 0)
        Invalid();
    Fields.clear();
    for (int32_t i = 0; i < fieldCount; ++i) {
        const TFieldDefinition& d =
            Fields.emplace_back(UnpackFieldDefinition(UnpackExact(m, kFieldDefinitionSize).data(), false));
        // A field must lie inside the record image the server sends.
        if (d.Offset + static_cast<int32_t>(d.DataSize) + 1 > DataHeader.RecordLength) Invalid();
    }
    IndexHeader = UnpackIndexHeader(UnpackExact(m, kTableHeaderSize).data());
    // The count is capped below the text index's slot because that definition follows as an item
    // of its own. The loop includes the count itself: an IndexCount of 2 reads slots 0, 1 and 2,
    // so the sender's Indexes needs three entries.
    const uint8_t count = std::min<uint8_t>(IndexHeader.IndexCount, kTextIndexSlot - 1);
    Indexes.clear();
    for (int slot = 0; slot <= count; ++slot)
        Indexes.push_back(UnpackIndexDefinition(UnpackExact(m, kIndexDefinitionSize).data()));
    TextIndex = UnpackIndexDefinition(UnpackExact(m, kIndexDefinitionSize).data());
    BlobHeader = UnpackBlobHeader(UnpackExact(m, kTableHeaderSize).data());
}

void TOpenDatabaseReply::EncodeTo(TMessage& m) const {
    m.PackValue<int32_t>(Handle);
    PackFlag(m, ReadOnly);
}

void TOpenDatabaseReply::DecodeFrom(TMessage& m) {
    Handle = m.UnpackValue<int32_t>();
    ReadOnly = UnpackFlag(m);
}

void TDatabaseInfoReply::EncodeTo(TMessage& m) const {
    m.PackString(Description);
    m.PackString(Path);
}

void TDatabaseInfoReply::DecodeFrom(TMessage& m) {
    m.UnpackString(Description);
    m.UnpackString(Path);
}

void TSessionInfoReply::EncodeTo(TMessage& m) const {
    PackFlag(m, Found);
    if (!Found) return;
    m.PackValue<int32_t>(Session.SessionID);
    m.PackValue<double>(Session.CreatedOn);
    m.PackValue<double>(Session.LastConnectedOn);
    m.PackString(Session.UserName);
    m.PackString(Session.UserAddress);
    PackFlag(m, Session.IsEncrypted);
    m.PackString(Session.LastUserAddress);
}

void TSessionInfoReply::DecodeFrom(TMessage& m) {
    // Cleared before the flag is read, so a reply that found no session leaves no details of an
    // earlier one.
    Session = {};
    Found = UnpackFlag(m);
    if (!Found) return;
    Session.SessionID = m.UnpackValue<int32_t>();
    Session.CreatedOn = m.UnpackValue<double>();
    Session.LastConnectedOn = m.UnpackValue<double>();
    m.UnpackString(Session.UserName);
    m.UnpackString(Session.UserAddress);
    Session.IsEncrypted = UnpackFlag(m);
    m.UnpackString(Session.LastUserAddress);
}

void TBackupInfoReply::EncodeTo(TMessage& m) const {
    PackFlag(m, Done);
    m.PackString(Description);
    m.PackValue<double>(DateTime);
    PackNames(m, Tables);
}

void TBackupInfoReply::DecodeFrom(TMessage& m, int32_t maxTables) {
    Done = UnpackFlag(m);
    m.UnpackString(Description);
    DateTime = m.UnpackValue<double>();
    Tables = UnpackNames(m, maxTables);
}

void TDataHeaderReply::EncodeTo(TMessage& m) const {
    PackFixed(m, Header, kTableHeaderSize, PackDataHeader);
    m.PackString(Password);
}

void TDataHeaderReply::DecodeFrom(TMessage& m) {
    Header = UnpackDataHeader(UnpackExact(m, kTableHeaderSize).data());
    m.UnpackString(Password);
}

void TAddFilterReply::EncodeTo(TMessage& m, uint16_t code) const {
    m.PackValue<int32_t>(Handle);
    // Only an expression filter's reply carries the optimize level. The decoder needs the same
    // request code and sets 0 for other filters.
    if (code == REQUEST_ADDEXPRFILTER) m.PackValue<uint8_t>(OptimizeLevel);
}

void TAddFilterReply::DecodeFrom(TMessage& m, uint16_t code) {
    Handle = m.UnpackValue<int32_t>();
    OptimizeLevel = code == REQUEST_ADDEXPRFILTER ? m.UnpackValue<uint8_t>() : 0;
}

void TActivateFilterReply::EncodeTo(TMessage& m, int64_t clientVersion) const {
    if (clientVersion >= kVersionExecutionTime) m.PackValue<double>(ExecutionTime);
    Info.EncodeTo(m);
}

void TActivateFilterReply::DecodeFrom(TMessage& m, int64_t serverVersion) {
    ExecutionTime = serverVersion >= kVersionExecutionTime ? m.UnpackValue<double>() : 0;
    Info.DecodeFrom(m);
}

void TFoundRecordReply::EncodeTo(TMessage& m, bool withRecord) const {
    PackFlag(m, Found);
    Info.EncodeTo(m);
    // The record goes out even when Found is false, because the decoder asks for recordSize bytes
    // without looking at the flag. Record has to have that size either way.
    if (withRecord) m.Pack(Record.data(), static_cast<int32_t>(Record.size()));
}

void TFoundRecordReply::DecodeFrom(TMessage& m, bool withRecord, int32_t recordSize) {
    Found = UnpackFlag(m);
    Info.DecodeFrom(m);
    Record.clear();
    if (withRecord) Record = UnpackExact(m, std::max(recordSize, 0));
}

void TOpenedCursorItems::EncodeTo(TMessage& m, int64_t clientVersion) const {
    if (Table) Table->EncodeTo(m, clientVersion);
    Info.EncodeTo(m);
    m.PackValue<uint8_t>(IndexPos);
}

void TOpenedCursorItems::DecodeFrom(TMessage& m, int64_t serverVersion) {
    // Nothing announces a table description, so the length of the first item decides: a
    // description opens with a one-byte flag, and any other length is taken as the start of Info.
    // The position is then put back so that the chosen decoder reads the item again. Info's own
    // encoding must therefore not begin with a one-byte item.
    const int32_t mark = m.Pos;
    uint8_t first[4] = {};
    const bool withTable = m.Unpack(first, 4) == 1;
    m.Pos = mark;
    Table.reset();
    if (withTable) Table.emplace().DecodeFrom(m, serverVersion);
    Info.DecodeFrom(m);
    IndexPos = m.UnpackValue<uint8_t>();
}

void TResultSetItems::EncodeTo(TMessage& m, int64_t clientVersion, bool withFields) const {
    m.PackValue<int32_t>(Handle);
    m.PackString(TableName);
    PackFlag(m, Exclusive);
    PackFlag(m, Temporary);
    PackFlag(m, ResultSet);
    PackFlag(m, SourceTable);
    Cursor.EncodeTo(m, clientVersion);
    if (!withFields) return;
    m.PackValue<uint16_t>(static_cast<uint16_t>(Fields.size()));
    for (const TFieldDefinition& d : Fields) {
        PackFixed(m, d, kFieldDefinitionSize, [](const TFieldDefinition& f, uint8_t* out) { PackFieldDefinition(f, out, false); });
        if (!d.ExpressionField) continue;
        // The tree stays the server's: an older client gets it in its numbering, and the tree is
        // put back at once.
        auto* tree = static_cast<TExpToken*>(d.ExpressionTokens);
        const bool old = clientVersion <= kVersionOldTokens;
        if (old) ConvertTokenTypesToOldVersion(tree);
        std::vector<uint8_t> packed;
        int32_t size = 0;
        // A failure while packing must still restore the tree, or the server would go on using it
        // with the old numbering.
        try {
            size = PackExpression(tree, packed);
        } catch (...) {
            if (old) ConvertTokenTypesFromOldVersion(tree);
            throw;
        }
        if (old) ConvertTokenTypesFromOldVersion(tree);
        m.PackValue<int32_t>(size);
        m.Pack(packed.data(), size);
    }
}

void TResultSetItems::DecodeFrom(TMessage& m, int64_t serverVersion, bool withFields) {
    Handle = m.UnpackValue<int32_t>();
    m.UnpackString(TableName);
    Exclusive = UnpackFlag(m);
    Temporary = UnpackFlag(m);
    ResultSet = UnpackFlag(m);
    SourceTable = UnpackFlag(m);
    Cursor.DecodeFrom(m, serverVersion);
    Fields.clear();
    Expressions.clear();
    if (!withFields) return;
    // Every definition is in this reply: no more than it can carry.
    const auto count = m.UnpackValue<uint16_t>();
    if (count > m.Remaining() / kFieldDefinitionSize) Invalid();
    for (uint16_t i = 0; i < count; ++i) {
        TFieldDefinition d = UnpackFieldDefinition(UnpackExact(m, kFieldDefinitionSize).data(), false);
        d.ExpressionTokens = nullptr;
        if (d.ExpressionField) {
            const auto size = m.UnpackValue<int32_t>();
            // Checked before the buffer is made: with 40 bytes left, a length of 41 or -1 is
            // refused.
            if (size < 0 || size > m.Remaining()) Invalid();
            const std::vector<uint8_t> packed = UnpackExact(m, size);
            TExpToken* tree = nullptr;
            if (size > 0) UnpackExpression(packed.data(), packed.size(), tree, serverVersion <= kVersionOldTokens);
            // Expressions owns the tree and the field only points to it, so the field's pointer
            // must not be used after Expressions is cleared. A length of 0 gives a null tree but
            // still adds an entry.
            Expressions.emplace_back(tree, TExpTreeDeleter{});
            d.ExpressionTokens = tree;
        }
        Fields.push_back(std::move(d));
    }
}

namespace {

// Must match kSelect in remote_statement.cpp: this value decides whether a prepare reply holds a
// result set, and that one whether an execution's reply may hold cursor details.
constexpr uint8_t kSelectStatement = 1;

}  // namespace

void TPrepareReply::EncodeTo(TMessage& m, int64_t clientVersion) const {
    m.PackValue<uint8_t>(StatementType);
    PackFlag(m, IsLiveResult);
    PackFlag(m, InPlaceResult);
    PackFlag(m, SelectAllColumns);
    if (clientVersion >= kVersionParametersCount) m.PackValue<int32_t>(ParametersCount);
    // The decoder branches on the statement type and not on Result, so Result has to be set for a
    // SELECT and for no other type, or the two sides disagree on the items that follow.
    if (!Result) {
        m.PackString(TableName);
        return;
    }
    if (IsLiveResult) {
        m.PackString(DatabaseName);
        if (clientVersion >= kVersionResultDatabaseHandle) m.PackValue<int32_t>(DatabaseHandle);
    }
    // Field definitions go along only for a live result that does not select all columns. The
    // decoder works out the same condition from the flags read earlier.
    Result->EncodeTo(m, clientVersion, IsLiveResult && !SelectAllColumns);
}

void TPrepareReply::DecodeFrom(TMessage& m, int64_t serverVersion) {
    StatementType = m.UnpackValue<uint8_t>();
    IsLiveResult = UnpackFlag(m);
    InPlaceResult = UnpackFlag(m);
    SelectAllColumns = UnpackFlag(m);
    // A 0 here can also mean that the server is too old to report the number.
    ParametersCount = serverVersion >= kVersionParametersCount ? m.UnpackValue<int32_t>() : 0;
    TableName.clear();
    DatabaseName.clear();
    DatabaseHandle = 0;
    Result.reset();
    if (StatementType != kSelectStatement) {
        m.UnpackString(TableName);
        return;
    }
    if (IsLiveResult) {
        m.UnpackString(DatabaseName);
        if (serverVersion >= kVersionResultDatabaseHandle) DatabaseHandle = m.UnpackValue<int32_t>();
    }
    Result.emplace().DecodeFrom(m, serverVersion, IsLiveResult && !SelectAllColumns);
}

void TExecuteReply::EncodeTo(TMessage& m, int64_t clientVersion, bool withPlan) const {
    m.PackValue<double>(ExecutionTime);
    m.PackValue<int32_t>(RowsAffected);
    if (withPlan && clientVersion >= kVersionPlan) {
        m.PackValue<int32_t>(static_cast<int32_t>(Plan.size()));
        m.Pack(Plan.data(), static_cast<int32_t>(Plan.size()));
    }
    // At most one of the two parts goes out, cursor details before transaction tables; the decoder
    // tests withResult and withTables in that same order.
    if (ResultInfo) ResultInfo->EncodeTo(m);
    else if (TransactionTables && clientVersion >= kVersionTransactionTables) PackNames(m, *TransactionTables);
}

void TExecuteReply::DecodeFrom(TMessage& m, int64_t serverVersion, bool withPlan, bool withResult, bool withTables) {
    ExecutionTime = m.UnpackValue<double>();
    RowsAffected = m.UnpackValue<int32_t>();
    Plan.clear();
    if (withPlan && serverVersion >= kVersionPlan) {
        const int32_t length = m.UnpackValue<int32_t>();
        // The length is checked before the string is sized, and the text must then fill it
        // exactly, so a plan cut short is not taken for a whole one.
        if (length < 0 || length > m.Remaining()) Invalid();
        Plan.assign(static_cast<size_t>(length), '\0');
        if (m.Unpack(Plan.data(), length) != length) Invalid();
    }
    ResultInfo.reset();
    TransactionTables.reset();
    if (withResult) ResultInfo.emplace().DecodeFrom(m);
    else if (withTables && serverVersion >= kVersionTransactionTables) TransactionTables = UnpackNames(m, kMaxReplyListCount);
}

void TRecordReply::EncodeTo(TMessage& m) const {
    m.PackValue<uint16_t>(Status);
    Info.EncodeTo(m);
    m.Pack(Record.data(), static_cast<int32_t>(Record.size()));
}

void TRecordReply::DecodeFrom(TMessage& m, int32_t recordSize) {
    Status = m.UnpackValue<uint16_t>();
    Info.DecodeFrom(m);
    // Status is not looked at here: a record image of recordSize bytes is required with any
    // status, and judging the status is left to the caller.
    Record = UnpackExact(m, std::max(recordSize, 0));
}

void TReadBlockReply::EncodeTo(TMessage& m) const {
    m.PackValue<uint16_t>(Status);
    Info.EncodeTo(m);
    m.PackValue<int32_t>(Count);
    m.Pack(Records.data(), static_cast<int32_t>(Records.size()));
    m.Pack(Bookmarks.data(), static_cast<int32_t>(Bookmarks.size()));
}

void TReadBlockReply::DecodeFrom(TMessage& m, int32_t maxCount, int32_t recordSize, int32_t bookmarkSize) {
    Status = m.UnpackValue<uint16_t>();
    Info.DecodeFrom(m);
    Count = m.UnpackValue<int32_t>();
    // No more than the reader's buffers hold.
    if (Count < 0 || Count > maxCount || Count > kMaxBlockRecords) Invalid();
    // All records come as one item and all bookmarks as another, sized by Count: 3 records of 120
    // bytes with bookmarks of 14 need 360 and 42 bytes.
    Records = UnpackExact(m, Count * std::max(recordSize, 0));
    Bookmarks = UnpackExact(m, Count * std::max(bookmarkSize, 0));
}

void TRecordBlockReply::EncodeTo(TMessage& m, uint16_t code) const {
    Info.EncodeTo(m);
    // The request code shapes the reply: a refresh sends no Done, a deletion sends no bookmarks,
    // and other codes send both. The decoder must be given the same code.
    if (code != REQUEST_REFRESHRECORDBLOCK) m.PackValue<int32_t>(Done);
    m.Pack(Records.data(), static_cast<int32_t>(Records.size()));
    if (code != REQUEST_DELETERECORDBLOCK) m.Pack(Bookmarks.data(), static_cast<int32_t>(Bookmarks.size()));
}

void TRecordBlockReply::DecodeFrom(TMessage& m, uint16_t code, int32_t recordsSize, int32_t bookmarksSize) {
    Info.DecodeFrom(m);
    Done = code != REQUEST_REFRESHRECORDBLOCK ? m.UnpackValue<int32_t>() : 0;
    // The sizes given here are for the whole block, not for one record as in TReadBlockReply, and
    // the Done just read does not change them.
    Records = UnpackExact(m, std::max(recordsSize, 0));
    Bookmarks.clear();
    if (code != REQUEST_DELETERECORDBLOCK) Bookmarks = UnpackExact(m, std::max(bookmarksSize, 0));
}

}  // namespace korvel
