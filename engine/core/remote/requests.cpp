/*
 * Turns the bodies of remote requests, and the connect reply and administration settings that go
 * with them, into the item sequence of a TMessage and back. An EncodeTo and its DecodeFrom mirror
 * each other: items carry no names, so both sides must take the same ones in the same order. Where
 * a layout varies, the caller passes the request code or the peer's version, and the two sides
 * lose step if these differ. Sizes such as a record's come from the caller too, while counts and
 * lengths read from the message are bounded before buffers are sized by them.
 */
#include "engine/core/remote/requests.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

// Flags travel as one byte, 0 or 1. UnpackFlag takes any non-zero byte as true, so a peer that
// writes 255 is understood as well.
void PackFlag(TMessage& m, bool flag) { m.PackValue<uint8_t>(flag ? 1 : 0); }
bool UnpackFlag(TMessage& m) { return m.UnpackValue<uint8_t>() != 0; }

namespace {

// Packs the vector as one item with no count in front. The decoder must either know the size
// already (UnpackSized) or take the item's own length (UnpackKey).
void PackBytes(TMessage& m, const std::vector<uint8_t>& bytes) {
    m.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// No statement after a call to this runs, so code below a check may rely on the checked value
// being in range.
[[noreturn]] void Invalid() { RaiseError(KORVEL_REMOTEINVREQUEST); }

// A count of things of at least perItem bytes each that follow in this message.
int32_t UnpackCount(TMessage& m, int32_t perItem) {
    const int32_t count = m.UnpackValue<int32_t>();
    // Dividing what is left, instead of multiplying the count, keeps a huge count from overflowing
    // int32. With 1000 bytes left and 200 per item, 5 passes and 6 is refused. The floor of 1
    // covers a perItem of 0, which would divide by zero, or a negative one.
    if (count < 0 || count > m.Remaining() / std::max<int32_t>(1, perItem)) Invalid();
    return count;
}

}  // namespace

// Reads one item into a zeroed buffer of the size the caller expects; a negative size counts as 0.
// The length that Unpack returns is not used, so the result keeps the expected size. The buffer is
// allocated before the item is looked at, so a size taken from the message must be bounded first.
std::vector<uint8_t> UnpackSized(TMessage& m, int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)), 0);
    m.Unpack(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> UnpackKey(TMessage& m) {
    // Sized by the item's own length where it can be read, so that the many bookmarks of a block
    // of records take no key buffer each; Unpack checks the item as ever (past the end, or longer
    // than a key buffer: 15002).
    int32_t length = 0;
    // The tests keep the four length bytes inside the message: past the header, before TotalSize
    // and within the buffer. If one fails, length stays 0 and the Unpack below meets the bad
    // position. The length is copied with memcpy because Pos may not be aligned.
    if (m.Pos >= kMessageHeaderSize && m.Pos <= m.Header.TotalSize - 4 && m.Header.TotalSize <= m.Buffer.Size())
        std::memcpy(&length, m.Buffer.Data() + m.Pos, 4);
    // The clamp turns a negative length into 0 and caps a large one at kMaxBookmarkSize, so a wild
    // length cannot cause a big allocation. The resize that follows sets the key to the length
    // Unpack returned.
    std::vector<uint8_t> key(static_cast<size_t>(std::clamp<int32_t>(length, 0, kMaxBookmarkSize)), 0);
    key.resize(static_cast<size_t>(m.Unpack(key.data(), static_cast<int32_t>(key.size()))));
    return key;
}

// Brings a key to exactly kMaxBookmarkSize bytes, with zeros at the end, whereas UnpackKey returns
// it at its sent length. A longer key would be cut.
std::vector<uint8_t> PaddedKey(std::vector<uint8_t> key) {
    key.resize(kMaxBookmarkSize, 0);
    return key;
}

void TConnectRequest::EncodeTo(TMessage& m) const {
    m.PackValue<int64_t>(Version);
    PackFlag(m, Encrypted);
    m.PackString(Process);
    m.PackValue<int32_t>(Thread);
}

void TConnectRequest::DecodeFrom(TMessage& m) {
    Version = m.UnpackValue<int64_t>();
    Encrypted = UnpackFlag(m);
    m.UnpackString(Process);
    Thread = m.UnpackValue<int32_t>();
}

// The optional items depend on the client's version, not on the server's own: an older client does
// not expect them and would meet the build number where it looks for the edition.
void TConnectReply::EncodeTo(TMessage& m, int64_t clientVersion) const {
    m.PackValue<int32_t>(Handle);
    m.PackValue<int64_t>(EngineVersion);
    if (clientVersion >= kVersionBuildNumber) m.PackValue<int32_t>(BuildNumber);
    m.PackString(Edition);
    if (clientVersion >= kVersionUniqueID) m.PackString(UniqueID);
}

void TConnectReply::DecodeFrom(TMessage& m) {
    Handle = m.UnpackValue<int32_t>();
    EngineVersion = m.UnpackValue<int64_t>();
    // Decides by the server version read just before, so EngineVersion has to stay ahead of the
    // optional items. What an older server does not send becomes 0 or an empty string.
    BuildNumber = EngineVersion >= kVersionBuildNumber ? m.UnpackValue<int32_t>() : 0;
    m.UnpackString(Edition);
    UniqueID.clear();
    if (EngineVersion >= kVersionUniqueID) m.UnpackString(UniqueID);
}

void TReconnectRequest::EncodeTo(TMessage& m) const {
    m.PackValue<int64_t>(Version);
    m.PackValue<int32_t>(Handle);
    PackFlag(m, Encrypted);
    m.PackString(Process);
    m.PackValue<int32_t>(Thread);
    // No flag for this item is sent; the decoder works WithUniqueID out from Version. The sender
    // must set it exactly when Version is at least kVersionUniqueID, or the receiver reads an item
    // that is not there or leaves one unread.
    if (WithUniqueID) m.PackString(UniqueID);
}

void TReconnectRequest::DecodeFrom(TMessage& m) {
    Version = m.UnpackValue<int64_t>();
    Handle = m.UnpackValue<int32_t>();
    Encrypted = UnpackFlag(m);
    m.UnpackString(Process);
    Thread = m.UnpackValue<int32_t>();
    WithUniqueID = Version >= kVersionUniqueID;
    UniqueID.clear();
    if (WithUniqueID) m.UnpackString(UniqueID);
}

// Nested in the cursor information, the step request and the set-to-cursor request, so a change
// here changes all three layouts.
void TCursorPosition::EncodeTo(TMessage& m) const {
    PackBytes(m, Bookmark);
    PackFlag(m, AtBOF);
    PackFlag(m, AtEOF);
}

void TCursorPosition::DecodeFrom(TMessage& m) {
    Bookmark = UnpackKey(m);
    AtBOF = UnpackFlag(m);
    AtEOF = UnpackFlag(m);
}

// RecordNumber must stay the first item and four bytes wide: the decoder of TOpenedCursorItems
// tells cursor information from a table's definitions, which start with a one-byte flag, by that
// size. Replies put further items after this block, so an item added here also moves theirs.
void TCursorInfo::EncodeTo(TMessage& m) const {
    m.PackValue<int32_t>(RecordNumber);
    m.PackValue<int32_t>(PhysicalRecordNumber);
    m.PackValue<int32_t>(RecordCount);
    m.PackValue<int32_t>(RecordsUsed);
    m.PackValue<int32_t>(LastAutoIncID);
    m.PackValue<double>(LastUpdated);
    m.PackValue<int32_t>(TotalRecordCount);
    Position.EncodeTo(m);
}

void TCursorInfo::DecodeFrom(TMessage& m) {
    RecordNumber = m.UnpackValue<int32_t>();
    PhysicalRecordNumber = m.UnpackValue<int32_t>();
    RecordCount = m.UnpackValue<int32_t>();
    RecordsUsed = m.UnpackValue<int32_t>();
    LastAutoIncID = m.UnpackValue<int32_t>();
    LastUpdated = m.UnpackValue<double>();
    TotalRecordCount = m.UnpackValue<int32_t>();
    Position.DecodeFrom(m);
}

void TStepRequest::EncodeTo(TMessage& m) const {
    Position.EncodeTo(m);
    m.PackValue<int32_t>(Count);
}

void TStepRequest::DecodeFrom(TMessage& m) {
    Position.DecodeFrom(m);
    Count = m.UnpackValue<int32_t>();
}

namespace {

// Asked by both the encoder and the decoder, so they agree on which block reads carry an offset.
// An absolute read sends offset and count, a bookmark read sends offset, bookmark, reset flag and
// count, and other codes send the count alone.
bool HasOffset(uint16_t code) {
    return code == REQUEST_READABSOLUTERECORDBLOCK || code == REQUEST_READBOOKMARKRECORDBLOCK;
}

}  // namespace

void TReadBlockRequest::EncodeTo(TMessage& m, uint16_t code) const {
    if (HasOffset(code)) m.PackValue<int32_t>(Offset);
    if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
        PackBytes(m, Bookmark);
        PackFlag(m, ResetPosition);
    }
    m.PackValue<int32_t>(Count);
}

void TReadBlockRequest::DecodeFrom(TMessage& m, uint16_t code) {
    Offset = HasOffset(code) ? m.UnpackValue<int32_t>() : 0;
    // Reset for the codes that do not carry them, so a reused object does not pass on an old
    // bookmark or reset flag.
    Bookmark.clear();
    ResetPosition = false;
    if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
        Bookmark = UnpackKey(m);
        ResetPosition = UnpackFlag(m);
    }
    Count = m.UnpackValue<int32_t>();
}

void TSetRangeRequest::EncodeTo(TMessage& m) const {
    PackBytes(m, BeginKey);
    m.PackValue<int32_t>(BeginFieldCount);
    PackBytes(m, EndKey);
    m.PackValue<int32_t>(EndFieldCount);
}

// Both keys go through UnpackKey, so a range key has the same size limit as a bookmark,
// kMaxBookmarkSize.
void TSetRangeRequest::DecodeFrom(TMessage& m) {
    BeginKey = UnpackKey(m);
    BeginFieldCount = m.UnpackValue<int32_t>();
    EndKey = UnpackKey(m);
    EndFieldCount = m.UnpackValue<int32_t>();
}

void TFindRequest::EncodeTo(TMessage& m) const {
    PackBytes(m, Key);
    m.PackValue<int32_t>(FieldCount);
    PackFlag(m, SoftSeek);
    m.PackValue<uint16_t>(PartialLength);
    // The reply has no mark for whether a record follows, so the client must give the decoder of
    // TFoundRecordReply the same value it sent here.
    PackFlag(m, WithRecord);
}

void TFindRequest::DecodeFrom(TMessage& m) {
    Key = UnpackKey(m);
    FieldCount = m.UnpackValue<int32_t>();
    SoftSeek = UnpackFlag(m);
    PartialLength = m.UnpackValue<uint16_t>();
    WithRecord = UnpackFlag(m);
}

void TSetToBookmarkRequest::EncodeTo(TMessage& m) const {
    PackBytes(m, Bookmark);
    PackFlag(m, NearSet);
    PackFlag(m, SuppressChangeDetection);
}

void TSetToBookmarkRequest::DecodeFrom(TMessage& m) {
    Bookmark = UnpackKey(m);
    NearSet = UnpackFlag(m);
    SuppressChangeDetection = UnpackFlag(m);
}

void TOpenCursorRequest::EncodeTo(TMessage& m) const {
    m.PackString(TableName);
    PackFlag(m, Exclusive);
    PackFlag(m, ReadOnly);
}

void TOpenCursorRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(TableName);
    Exclusive = UnpackFlag(m);
    ReadOnly = UnpackFlag(m);
}

void TCurrentRecordRequest::EncodeTo(TMessage& m) const {
    PackBytes(m, Record);
    PackFlag(m, LockIt);
}

// The caller supplies recordSize, so the record layout of the cursor's table must be known before
// decoding.
void TCurrentRecordRequest::DecodeFrom(TMessage& m, int32_t recordSize) {
    Record = UnpackSized(m, recordSize);
    LockIt = UnpackFlag(m);
}

// Three layouts share this type. A delete sends the record and RefreshFilter; a modify puts
// UnlockIt between the two and adds the BLOB values; any other code sends the record,
// RefreshFilter and the BLOB values.
void TWriteRecordRequest::EncodeTo(TMessage& m, uint16_t code) const {
    PackBytes(m, Record);
    if (code == REQUEST_MODIFYRECORD) PackFlag(m, UnlockIt);
    PackFlag(m, RefreshFilter);
    if (code == REQUEST_DELETERECORD) return;
    m.PackValue<int32_t>(static_cast<int32_t>(BlobValues.size()));
    for (const TBlobValueItem& v : BlobValues) {
        m.PackValue<int32_t>(v.Handle);
        PackFlag(m, v.EngineAllocated);
        m.PackValue<int32_t>(static_cast<int32_t>(v.Contents.size()));
        // An empty BLOB is a size of 0 with no contents item behind it, and the decoder skips the
        // read in the same way. A five-byte value is sent as handle, flag, 5 and the bytes; an
        // empty one as handle, flag, 0.
        if (!v.Contents.empty()) PackBytes(m, v.Contents);
    }
}

void TWriteRecordRequest::DecodeFrom(TMessage& m, uint16_t code, int32_t recordSize) {
    Record = UnpackSized(m, recordSize);
    UnlockIt = code == REQUEST_MODIFYRECORD ? UnpackFlag(m) : false;
    RefreshFilter = UnpackFlag(m);
    BlobValues.clear();
    if (code == REQUEST_DELETERECORD) return;
    const int32_t count = m.UnpackValue<int32_t>();
    // Checked before the loop because each round appends an entry. Without the first test a
    // negative count would pass as a request with no BLOB values.
    if (count < 0 || count > static_cast<int32_t>(kMaxBlobBuffers)) Invalid();
    for (int32_t i = 0; i < count; ++i) {
        TBlobValueItem& v = BlobValues.emplace_back();
        v.Handle = m.UnpackValue<int32_t>();
        v.EngineAllocated = UnpackFlag(m);
        const int32_t size = m.UnpackValue<int32_t>();
        // The contents follow in this very message: a size beyond what is left is a lie.
        if (size < 0 || size > m.Remaining()) Invalid();
        if (size > 0) v.Contents = UnpackSized(m, size);
    }
}

void TFlushBuffersRequest::EncodeTo(TMessage& m) const {
    // The order of this list is the order in the message and must match the pointer list in
    // DecodeFrom. Two swapped flags would raise no error.
    for (bool flag : {ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader}) PackFlag(m, flag);
}

void TFlushBuffersRequest::DecodeFrom(TMessage& m) {
    for (bool* flag : {&ForceFlush, &AdjustBuffers, &ForceDataHeader, &ForceIndexHeader, &ForceBlobHeader})
        *flag = UnpackFlag(m);
}

void TRecordBlockRequest::EncodeTo(TMessage& m) const {
    m.PackValue<int32_t>(Count);
    // Records and Bookmarks are one item each, holding their entries end to end. Their sizes must
    // be Count times the record and bookmark sizes that the decoder is given.
    PackBytes(m, Records);
    PackBytes(m, Bookmarks);
}

void TRecordBlockRequest::DecodeFrom(TMessage& m, int32_t recordSize, int32_t bookmarkSize) {
    // The records come with the request: no more than it can carry.
    Count = UnpackCount(m, recordSize);
    // The check above holds Count times a positive recordSize to what is left in the message, so
    // this product fits an int32. With 200-byte records and 1000 bytes left, Count is at most 5
    // and Records at most 1000 bytes.
    Records = UnpackSized(m, Count * std::max(recordSize, 0));
    Bookmarks = UnpackSized(m, Count * std::max(bookmarkSize, 0));
}

namespace {

// Size of the slot ahead of a BLOB's value: the flag at offset 0, the value's size as an i32 at
// offsets 1 to 4, and four more bytes that the encoder sends as zeros and the decoder ignores.
constexpr int32_t kBlobSlotSize = 9;

}  // namespace

void TWriteBlockRequest::EncodeTo(TMessage& m) const {
    PackBytes(m, Record);
    PackBytes(m, Bookmark);
    for (const TBlockParam& p : Params) {
        if (p.IsBlob) {
            uint8_t slot[kBlobSlotSize] = {};
            slot[0] = p.BlobFlag;
            const auto size = static_cast<int32_t>(p.Value.size());
            // Offset 1 is not aligned for an int32_t, so the size is copied bytewise. On a
            // little-endian machine a 300-byte value with flag 1 gives the slot 1, 44, 1, 0, 0 and
            // four more zeros.
            std::memcpy(slot + 1, &size, 4);
            m.Pack(slot, kBlobSlotSize);
        }
        // Packed for an empty BLOB too, unlike the values of TWriteRecordRequest. The decoder
        // reads an item here whatever the size, so leaving it out on one side would shift the
        // fields after it.
        PackBytes(m, p.Value);
    }
}

// Nothing in the message tells how many parameters there are or which are BLOBs. The fields
// argument does, and must list the same fields in the same order as the sender's Params. For a
// 4-byte field and then a BLOB, this reads a 4-byte item, a slot and the value.
void TWriteBlockRequest::DecodeFrom(TMessage& m, int32_t recordSize, const std::vector<TBlockFieldShape>& fields) {
    Record = UnpackSized(m, recordSize);
    Bookmark = UnpackKey(m);
    Params.clear();
    Params.reserve(fields.size());
    for (const TBlockFieldShape& shape : fields) {
        TBlockParam& p = Params.emplace_back();
        p.IsBlob = shape.IsBlob;
        if (!shape.IsBlob) {
            p.Value = UnpackSized(m, shape.Width);
            continue;
        }
        uint8_t slot[kBlobSlotSize] = {};
        m.Unpack(slot, kBlobSlotSize);
        p.BlobFlag = slot[0];
        int32_t size = 0;
        std::memcpy(&size, slot + 1, 4);
        // The negative test matters as much as the other: UnpackSized would treat a negative size
        // as 0 and hide a broken slot.
        if (size < 0 || size > m.Remaining()) Invalid();
        p.Value = UnpackSized(m, size);
    }
}

// What lies between the record and the closing flag depends on the code: open sends the mode, get
// the offset and count, put those two and the bytes, truncate the count, and other codes nothing.
void TBlobRequest::EncodeTo(TMessage& m, uint16_t code) const {
    m.PackValue<uint16_t>(FieldNum);
    PackBytes(m, Record);
    if (code == REQUEST_OPENBLOB) m.PackValue<uint8_t>(Mode);
    if (code == REQUEST_GETBLOB || code == REQUEST_PUTBLOB) m.PackValue<int32_t>(Offset);
    if (code == REQUEST_GETBLOB || code == REQUEST_PUTBLOB || code == REQUEST_TRUNCATEBLOB)
        m.PackValue<int32_t>(Count);
    // Count is sent from its own field, not from the size of Bytes, and the decoder sizes its
    // buffer by Count. The caller must keep the two equal.
    if (code == REQUEST_PUTBLOB) PackBytes(m, Bytes);
    PackFlag(m, UsePhysicalFields);
}

void TBlobRequest::DecodeFrom(TMessage& m, uint16_t code, int32_t recordSize) {
    FieldNum = m.UnpackValue<uint16_t>();
    Record = UnpackSized(m, recordSize);
    Mode = code == REQUEST_OPENBLOB ? m.UnpackValue<uint8_t>() : 0;
    Offset = code == REQUEST_GETBLOB || code == REQUEST_PUTBLOB ? m.UnpackValue<int32_t>() : 0;
    Count = code == REQUEST_GETBLOB || code == REQUEST_PUTBLOB || code == REQUEST_TRUNCATEBLOB
                ? m.UnpackValue<int32_t>()
                : 0;
    Bytes.clear();
    if (code == REQUEST_PUTBLOB) {
        // The bytes follow in this message: a count beyond what is left is a lie.
        if (Count < 0 || Count > m.Remaining()) Invalid();
        Bytes = UnpackSized(m, Count);
    }
    UsePhysicalFields = UnpackFlag(m);
}

void TLocateRequest::EncodeTo(TMessage& m) const {
    m.PackValue<uint16_t>(FieldCount);
    // The whole array goes as one item whatever FieldCount says, so changing its length or element
    // type changes the message layout.
    m.Pack(Fields.data(), static_cast<int32_t>(sizeof Fields));
    PackBytes(m, Record);
    PackFlag(m, CaseInsensitive);
    m.PackValue<uint16_t>(LastPartialLength);
    PackFlag(m, WithRecord);
}

void TLocateRequest::DecodeFrom(TMessage& m, int32_t recordSize) {
    FieldCount = m.UnpackValue<uint16_t>();
    // Refused before the array is read, so that code walking the first FieldCount entries stays
    // within kMaxKeyFields.
    if (FieldCount > kMaxKeyFields) Invalid();
    Fields.fill(0);
    m.Unpack(Fields.data(), static_cast<int32_t>(sizeof Fields));
    Record = UnpackSized(m, recordSize);
    CaseInsensitive = UnpackFlag(m);
    LastPartialLength = m.UnpackValue<uint16_t>();
    WithRecord = UnpackFlag(m);
}

void TTextIndexItems::EncodeTo(TMessage& m) const {
    // An absent list and an empty one differ: -1 asks for the default stop words, 0 says that
    // there are none. The decoder keeps the difference by creating the vector even for a count of
    // 0.
    m.PackValue<int32_t>(StopWords ? static_cast<int32_t>(StopWords->size()) : -1);
    if (StopWords)
        for (const std::string& w : *StopWords) m.PackString(w);
    m.PackString(SpaceChars);
    m.PackString(IncludeChars);
}

void TTextIndexItems::DecodeFrom(TMessage& m) {
    // -1 stop words: the engine's default list.
    const int32_t count = m.UnpackValue<int32_t>();
    // A string takes at least the four bytes of its length, so with 40 bytes left at most 10 words
    // are accepted.
    if (count < -1 || count > m.Remaining() / 4) Invalid();
    StopWords.reset();
    if (count >= 0) {
        StopWords.emplace();
        for (int32_t i = 0; i < count; ++i) m.UnpackString(StopWords->emplace_back());
    }
    m.UnpackString(SpaceChars);
    m.UnpackString(IncludeChars);
}

namespace {

void PackFieldDefinitions(TMessage& m, const std::vector<TFieldDefinition>& fields) {
    // The count is sent as a u16; unchecked, 65536 definitions would be announced as 0.
    if (fields.size() > UINT16_MAX) Invalid();
    m.PackValue<uint16_t>(static_cast<uint16_t>(fields.size()));
    std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
    for (const TFieldDefinition& d : fields) {
        // One buffer serves all the definitions. Clearing it keeps bytes that PackFieldDefinition
        // may not write from carrying over from the field before.
        std::fill(bytes.begin(), bytes.end(), 0);
        PackFieldDefinition(d, bytes.data(), false);
        m.Pack(bytes.data(), kFieldDefinitionSize);
    }
}

// Every definition is in this message: no more than it can carry, nor than maxCount.
std::vector<TFieldDefinition> UnpackFieldDefinitions(TMessage& m, int32_t maxCount) {
    const auto count = m.UnpackValue<uint16_t>();
    if (count > maxCount || count > m.Remaining() / kFieldDefinitionSize) Invalid();
    std::vector<TFieldDefinition> fields;
    fields.reserve(count);
    // The buffer that UnpackSized returns is a temporary that lives to the end of the statement,
    // long enough for the call that parses it.
    for (uint16_t i = 0; i < count; ++i)
        fields.push_back(UnpackFieldDefinition(UnpackSized(m, kFieldDefinitionSize).data(), false));
    return fields;
}

}  // namespace

void TTableDefinitions::EncodeTo(TMessage& m) const {
    // Tested before anything is packed, so a refused table leaves the message as it was. With an
    // IndexCount of kTextIndexSlot or more, the ordinary slots would run into the one kept for the
    // full-text index.
    if (Fields.size() > UINT16_MAX || IndexCount >= kTextIndexSlot) Invalid();
    PackFieldDefinitions(m, Fields);
    m.PackValue<uint8_t>(IndexCount);
    std::vector<uint8_t> bytes(kIndexDefinitionSize, 0);
    // Takes slots 0 to IndexCount and then, in one extra round, the full-text index. With an
    // IndexCount of 2 the rounds send slots 0, 1, 2 and kTextIndexSlot, four definitions in all.
    for (int slot = 0; slot <= IndexCount + 1; ++slot) {
        std::fill(bytes.begin(), bytes.end(), 0);
        PackIndexDefinition(Indexes[slot <= IndexCount ? static_cast<size_t>(slot) : kTextIndexSlot], bytes.data());
        m.Pack(bytes.data(), kIndexDefinitionSize);
    }
}

void TTableDefinitions::DecodeFrom(TMessage& m) {
    Fields = UnpackFieldDefinitions(m, kMaxFieldCount);
    IndexCount = m.UnpackValue<uint8_t>();
    if (IndexCount >= kTextIndexSlot) Invalid();
    // Slots between IndexCount and the full-text one are not in the message, so they are reset
    // here instead of keeping earlier definitions.
    Indexes = {};
    for (int slot = 0; slot <= IndexCount + 1; ++slot)
        Indexes[slot <= IndexCount ? static_cast<size_t>(slot) : kTextIndexSlot] =
            UnpackIndexDefinition(UnpackSized(m, kIndexDefinitionSize).data());
}

// The create and alter requests both embed this block, and it takes no peer version. An item added
// here would therefore go out in both requests to peers of any version.
void TTableSettings::EncodeTo(TMessage& m) const {
    m.PackValue<int32_t>(LocaleID);
    m.PackValue<uint16_t>(UserMajorVersion);
    m.PackValue<uint16_t>(UserMinorVersion);
    PackFlag(m, Encrypted);
    m.PackString(Password);
    m.PackString(Description);
    m.PackValue<int32_t>(IndexPageSize);
    m.PackValue<int32_t>(BlobBlockSize);
    m.PackValue<int32_t>(LastAutoIncID);
    TextIndex.EncodeTo(m);
}

void TTableSettings::DecodeFrom(TMessage& m) {
    LocaleID = m.UnpackValue<int32_t>();
    UserMajorVersion = m.UnpackValue<uint16_t>();
    UserMinorVersion = m.UnpackValue<uint16_t>();
    Encrypted = UnpackFlag(m);
    m.UnpackString(Password);
    m.UnpackString(Description);
    IndexPageSize = m.UnpackValue<int32_t>();
    BlobBlockSize = m.UnpackValue<int32_t>();
    LastAutoIncID = m.UnpackValue<int32_t>();
    TextIndex.DecodeFrom(m);
}

void TCreateTableRequest::EncodeTo(TMessage& m) const {
    m.PackString(TableName);
    PackFlag(m, Temporary);
    Settings.EncodeTo(m);
    // Overwrite stands between the settings and the definitions, where the alter request has three
    // flags. The two layouts are not interchangeable, although they share both blocks.
    PackFlag(m, Overwrite);
    Definitions.EncodeTo(m);
}

void TCreateTableRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(TableName);
    Temporary = UnpackFlag(m);
    Settings.DecodeFrom(m);
    Overwrite = UnpackFlag(m);
    Definitions.DecodeFrom(m);
}

void TAlterTableRequest::EncodeTo(TMessage& m) const {
    m.PackString(TableName);
    Settings.EncodeTo(m);
    PackFlag(m, SuppressBackups);
    PackFlag(m, Progress);
    PackFlag(m, DataLost);
    Definitions.EncodeTo(m);
}

void TAlterTableRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(TableName);
    Settings.DecodeFrom(m);
    SuppressBackups = UnpackFlag(m);
    Progress = UnpackFlag(m);
    DataLost = UnpackFlag(m);
    Definitions.DecodeFrom(m);
}

void TDelimitedTextRequest::EncodeTo(TMessage& m) const {
    if (Columns.size() > UINT16_MAX) Invalid();
    m.PackString(FileName);
    // Going through uint8_t keeps the byte value of a delimiter above 127 whether char is signed
    // or not; the decoder casts it back.
    m.PackValue<uint8_t>(static_cast<uint8_t>(Format.Delimiter));
    PackFieldDefinitions(m, Columns);
    m.PackString(Format.DateFormat);
    m.PackString(Format.TimeFormat);
    m.PackValue<uint8_t>(static_cast<uint8_t>(Format.DecSeparator));
    PackFlag(m, Format.Headers);
    PackFlag(m, Progress);
}

void TDelimitedTextRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(FileName);
    Format.Delimiter = static_cast<char>(m.UnpackValue<uint8_t>());
    // A u16 count cannot exceed UINT16_MAX, so the limit that takes effect here is the space left
    // in the message, not kMaxFieldCount as for a table.
    Columns = UnpackFieldDefinitions(m, UINT16_MAX);
    m.UnpackString(Format.DateFormat);
    m.UnpackString(Format.TimeFormat);
    Format.DecSeparator = static_cast<char>(m.UnpackValue<uint8_t>());
    Format.Headers = UnpackFlag(m);
    Progress = UnpackFlag(m);
}

namespace {

// A byte string as its size (i32) and an item of its bytes, which must lie in the message.
void PackSizedBytes(TMessage& m, const void* data, size_t size) {
    // The size is sent as an item of its own as well as being the length of the next one, which
    // lets UnpackSizedBytes compare the two.
    m.PackValue<int32_t>(static_cast<int32_t>(size));
    m.Pack(data, static_cast<int32_t>(size));
}
std::vector<uint8_t> UnpackSizedBytes(TMessage& m) {
    const int32_t size = m.UnpackValue<int32_t>();
    if (size < 0 || size > m.Remaining()) Invalid();
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    // An item shorter than the announced size is refused, where UnpackSized would leave zeros at
    // the end. A truncated expression, statement or stream therefore does not pass as a whole one.
    if (m.Unpack(bytes.data(), size) != size) Invalid();
    return bytes;
}

}  // namespace

void TAddExprFilterRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    PackSizedBytes(m, Expression.data(), Expression.size());
    PackFlag(m, FreeTokens);
    PackFlag(m, UseExisting);
    // Servers before kVersionNoExtraFilterByte read one more byte at this place. Without the zero
    // they would take CalculateCosts for that byte and find nothing for the last flag.
    if (serverVersion < kVersionNoExtraFilterByte) PackFlag(m, false);
    PackFlag(m, CalculateCosts);
}

void TAddExprFilterRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    Expression = UnpackSizedBytes(m);
    FreeTokens = UnpackFlag(m);
    UseExisting = UnpackFlag(m);
    if (clientVersion < kVersionNoExtraFilterByte) m.UnpackValue<uint8_t>();
    CalculateCosts = UnpackFlag(m);
}

void TAddCallbackFilterRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    PackFlag(m, UseExisting);
    if (serverVersion < kVersionNoExtraFilterByte) PackFlag(m, false);
    PackFlag(m, CalculateCosts);
}

void TAddCallbackFilterRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    UseExisting = UnpackFlag(m);
    // The filler byte is read and dropped, as in the expression filter's request, to bring the
    // read position to CalculateCosts.
    if (clientVersion < kVersionNoExtraFilterByte) m.UnpackValue<uint8_t>();
    CalculateCosts = UnpackFlag(m);
}

void TPrepareRequest::EncodeTo(TMessage& m) const {
    PackSizedBytes(m, SQL.data(), SQL.size());
    PackFlag(m, WantLiveResult);
    m.PackValue<int32_t>(MaxRows);
    m.PackValue<int32_t>(Line);
    m.PackValue<int32_t>(Column);
}

void TPrepareRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    const std::vector<uint8_t> sql = UnpackSizedBytes(m);
    SQL.assign(sql.begin(), sql.end());
    WantLiveResult = UnpackFlag(m);
    MaxRows = m.UnpackValue<int32_t>();
    Line = Column = 1;
    if (clientVersion >= kVersionSQLOffsets) {
        Line = m.UnpackValue<int32_t>();
        Column = m.UnpackValue<int32_t>();
    }
}

void TExecuteRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    PackParams(m, Params);
    // Three more flags follow, so a wrong version test would shift them: a decoder expecting a
    // plan flag that was not sent would read Progress as GeneratePlan and DataLost as Progress.
    // The client also needs GeneratePlan again as the withPlan argument when it decodes
    // TExecuteReply.
    if (serverVersion >= kVersionPlan) PackFlag(m, GeneratePlan);
    PackFlag(m, Progress);
    PackFlag(m, DataLost);
    PackFlag(m, Log);
}

void TExecuteRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    Params = UnpackParams(m);
    GeneratePlan = clientVersion >= kVersionPlan ? UnpackFlag(m) : false;
    Progress = UnpackFlag(m);
    DataLost = UnpackFlag(m);
    Log = UnpackFlag(m);
}

void TSaveResultRequest::EncodeTo(TMessage& m) const {
    m.PackString(DatabaseName);
    m.PackString(TableName);
    PackFlag(m, Progress);
}

void TSaveResultRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(DatabaseName);
    m.UnpackString(TableName);
    Progress = UnpackFlag(m);
}

void PackNames(TMessage& m, const std::vector<std::string>& names) {
    m.PackValue<int32_t>(static_cast<int32_t>(names.size()));
    for (const std::string& n : names) m.PackString(n);
}

std::vector<std::string> UnpackNames(TMessage& m, int32_t maxCount) {
    // Each name is an item of this message: no more than it can hold.
    const int32_t count = UnpackCount(m, 4);
    // Two limits apply before the vector is allocated: the space in the message, at four bytes or
    // more per name, and the caller's maxCount. With 4000 bytes left and a maxCount of 500, 1000
    // names pass the first and fail the second.
    if (count > maxCount) Invalid();
    std::vector<std::string> names(static_cast<size_t>(count));
    for (std::string& n : names) m.UnpackString(n);
    return names;
}

void TBackupRequest::EncodeTo(TMessage& m) const {
    m.PackString(BackupName);
    m.PackString(Description);
    m.PackValue<uint8_t>(Compression);
    PackNames(m, Tables);
    PackFlag(m, Progress);
    PackFlag(m, Log);
}

void TBackupRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(BackupName);
    m.UnpackString(Description);
    Compression = m.UnpackValue<uint8_t>();
    // With no limit given, the default maxCount of UnpackNames applies to the table list.
    Tables = UnpackNames(m);
    Progress = UnpackFlag(m);
    Log = UnpackFlag(m);
}

void TRestoreRequest::EncodeTo(TMessage& m) const {
    m.PackString(BackupName);
    PackNames(m, Tables);
    PackFlag(m, Progress);
    PackFlag(m, Log);
}

void TRestoreRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(BackupName);
    Tables = UnpackNames(m);
    Progress = UnpackFlag(m);
    Log = UnpackFlag(m);
}

// A repair sends five flags after the table name and an upgrade two; any other code takes the last
// branch, with an index name and two flags. A new code with another layout needs its own branch
// both here and in DecodeFrom.
void TTableMaintenanceRequest::EncodeTo(TMessage& m, uint16_t code) const {
    m.PackString(TableName);
    if (code == REQUEST_REPAIRTABLE) {
        PackFlag(m, VerifyOnly);
        PackFlag(m, FixBlobSignatures);
        PackFlag(m, Progress);
        PackFlag(m, Log);
        PackFlag(m, ForceIndexRebuild);
    } else if (code == REQUEST_UPGRADETABLE) {
        PackFlag(m, Progress);
        PackFlag(m, Log);
    } else {
        m.PackString(IndexName);
        PackFlag(m, SuppressBackups);
        PackFlag(m, Progress);
    }
}

// Resets the whole object first, because a code fills just its own fields: an upgrade decoded
// after a repair would otherwise keep the repair's VerifyOnly.
void TTableMaintenanceRequest::DecodeFrom(TMessage& m, uint16_t code) {
    *this = {};
    m.UnpackString(TableName);
    if (code == REQUEST_REPAIRTABLE) {
        VerifyOnly = UnpackFlag(m);
        FixBlobSignatures = UnpackFlag(m);
        Progress = UnpackFlag(m);
        Log = UnpackFlag(m);
        ForceIndexRebuild = UnpackFlag(m);
    } else if (code == REQUEST_UPGRADETABLE) {
        Progress = UnpackFlag(m);
        Log = UnpackFlag(m);
    } else {
        m.UnpackString(IndexName);
        SuppressBackups = UnpackFlag(m);
        Progress = UnpackFlag(m);
    }
}

void TAddIndexRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    std::vector<uint8_t> bytes(kIndexDefinitionSize, 0);
    PackIndexDefinition(Definition, bytes.data());
    m.Pack(bytes.data(), kIndexDefinitionSize);
    PackFlag(m, Progress);
    if (serverVersion >= kVersionIndexDataLost) PackFlag(m, DataLost);
}

void TAddIndexRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    Definition = UnpackIndexDefinition(UnpackSized(m, kIndexDefinitionSize).data());
    Progress = UnpackFlag(m);
    // The version test must stand first: UnpackFlag moves the read position, and && skips it for a
    // client that did not send the flag. SendErrors and KeepTablesOpen are read in the same way.
    DataLost = clientVersion >= kVersionIndexDataLost && UnpackFlag(m);
}

// A load starts with the stream's bytes; other codes send none. To a server from
// kVersionStreamModes on, a load is size, bytes, mode, Progress and SendErrors; to an older one it
// is size, bytes and Progress.
void TStreamRequest::EncodeTo(TMessage& m, uint16_t code, int64_t serverVersion) const {
    const bool modes = serverVersion >= kVersionStreamModes;
    if (code == REQUEST_LOADFROMSTREAM) PackSizedBytes(m, Stream.data(), Stream.size());
    if (modes) m.PackValue<uint8_t>(Mode);
    PackFlag(m, Progress);
    if (code == REQUEST_LOADFROMSTREAM && modes) PackFlag(m, SendErrors);
}

void TStreamRequest::DecodeFrom(TMessage& m, uint16_t code, int64_t clientVersion) {
    Stream.clear();
    if (code == REQUEST_LOADFROMSTREAM) Stream = UnpackSizedBytes(m);
    const bool modes = clientVersion >= kVersionStreamModes;
    Mode = modes ? m.UnpackValue<uint8_t>() : 0;
    Progress = UnpackFlag(m);
    SendErrors = code == REQUEST_LOADFROMSTREAM && modes && UnpackFlag(m);
}

void TCopyTableRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    m.PackString(DatabaseName);
    m.PackString(TableName);
    PackFlag(m, CopyIndexes);
    PackFlag(m, Progress);
    if (serverVersion >= kVersionCopyData) PackFlag(m, CopyData);
}

void TCopyTableRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    m.UnpackString(DatabaseName);
    m.UnpackString(TableName);
    CopyIndexes = UnpackFlag(m);
    Progress = UnpackFlag(m);
    // Absent means true here, while the other version-dependent flags fall back to false: a client
    // too old to send CopyData is treated as asking for the data.
    CopyData = clientVersion >= kVersionCopyData ? UnpackFlag(m) : true;
}

void TUserSettings::EncodeTo(TMessage& m, int64_t peerVersion) const {
    m.PackString(Password);
    m.PackString(Description);
    PackFlag(m, Administrator);
    if (peerVersion >= kVersionMaxConnections) m.PackValue<uint16_t>(MaxConnections);
}

void TUserSettings::DecodeFrom(TMessage& m, int64_t peerVersion, uint16_t absentMaxConnections) {
    m.UnpackString(Password);
    m.UnpackString(Description);
    Administrator = UnpackFlag(m);
    MaxConnections = peerVersion >= kVersionMaxConnections ? m.UnpackValue<uint16_t>() : absentMaxConnections;
}

void TUserRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    m.PackString(Name);
    Settings.EncodeTo(m, serverVersion);
}

void TUserRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    m.UnpackString(Name);
    // 100 is the MaxConnections given to a user when the client is older than
    // kVersionMaxConnections; a value that was sent is kept as it is.
    Settings.DecodeFrom(m, clientVersion, 100);
}

void TDatabaseRequest::EncodeTo(TMessage& m) const {
    m.PackString(Name);
    m.PackString(Description);
    m.PackString(Path);
}

void TDatabaseRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(Name);
    m.UnpackString(Description);
    m.UnpackString(Path);
}

void TProcedureRequest::EncodeTo(TMessage& m) const {
    m.PackString(Name);
    m.PackString(Description);
}

void TProcedureRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(Name);
    m.UnpackString(Description);
}

namespace {

// Adding or modifying a user of a database or procedure carries rights. For any other code the
// request ends after the user name and decodes with Rights 0.
bool CarriesRights(uint16_t code) {
    return code == REQUEST_ADDDBUSER || code == REQUEST_MODIFYDBUSER || code == REQUEST_ADDPROCUSER ||
           code == REQUEST_MODIFYPROCUSER;
}

}  // namespace

void TGrantRequest::EncodeTo(TMessage& m, uint16_t code) const {
    m.PackString(Name);
    m.PackString(User);
    if (CarriesRights(code)) m.PackValue<int32_t>(Rights);
}

void TGrantRequest::DecodeFrom(TMessage& m, uint16_t code) {
    m.UnpackString(Name);
    m.UnpackString(User);
    Rights = CarriesRights(code) ? m.UnpackValue<int32_t>() : 0;
}

void EncodeEventSettings(TMessage& m, const TServerEventSettings& e) {
    m.PackString(e.Description);
    m.PackValue<uint8_t>(e.RunType);
    m.PackValue<double>(e.StartDate);
    m.PackValue<double>(e.EndDate);
    m.PackValue<double>(e.StartTime);
    m.PackValue<double>(e.EndTime);
    m.PackValue<uint16_t>(e.Interval);
    // Copying to byte arrays makes the sent form 0 or 1 per entry, independent of how Days and
    // Months are stored. Each array is one item, with DayOfMonth and DayOfWeek between them.
    uint8_t days[7], months[12];
    for (size_t i = 0; i < 7; ++i) days[i] = e.Days[i] ? 1 : 0;
    for (size_t i = 0; i < 12; ++i) months[i] = e.Months[i] ? 1 : 0;
    m.Pack(days, 7);
    m.PackValue<uint8_t>(e.DayOfMonth);
    m.PackValue<uint8_t>(e.DayOfWeek);
    m.Pack(months, 12);
}

void DecodeEventSettings(TMessage& m, TServerEventSettings& e) {
    m.UnpackString(e.Description);
    e.RunType = m.UnpackValue<uint8_t>();
    e.StartDate = m.UnpackValue<double>();
    e.EndDate = m.UnpackValue<double>();
    e.StartTime = m.UnpackValue<double>();
    e.EndTime = m.UnpackValue<double>();
    e.Interval = m.UnpackValue<uint16_t>();
    uint8_t days[7] = {}, months[12] = {};
    m.Unpack(days, 7);
    e.DayOfMonth = m.UnpackValue<uint8_t>();
    e.DayOfWeek = m.UnpackValue<uint8_t>();
    m.Unpack(months, 12);
    for (size_t i = 0; i < 7; ++i) e.Days[i] = days[i] != 0;
    for (size_t i = 0; i < 12; ++i) e.Months[i] = months[i] != 0;
}

void TEventRequest::EncodeTo(TMessage& m) const {
    m.PackString(Name);
    EncodeEventSettings(m, Event);
}

void TEventRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(Name);
    DecodeEventSettings(m, Event);
}

void EncodeServerConfig(TMessage& m, const TServerConfigSettings& c) {
    PackFlag(m, c.DenyLogins);
    m.PackValue<uint16_t>(c.MaxConnections);
    m.PackValue<uint16_t>(c.ConnectTimeout);
    m.PackValue<uint16_t>(c.DeadSessionInterval);
    m.PackValue<uint16_t>(c.DeadSessionExpires);
    m.PackValue<uint16_t>(c.MaxDeadSessions);
    m.PackString(c.TempDirectory);
    // The two address lists have the same shape, so swapping them on one side would raise no error
    // and exchange their contents.
    PackNames(m, c.AuthorizedAddresses);
    PackNames(m, c.BlockedAddresses);
}

void DecodeServerConfig(TMessage& m, TServerConfigSettings& c, int32_t maxListCount) {
    c.DenyLogins = UnpackFlag(m);
    c.MaxConnections = m.UnpackValue<uint16_t>();
    c.ConnectTimeout = m.UnpackValue<uint16_t>();
    c.DeadSessionInterval = m.UnpackValue<uint16_t>();
    c.DeadSessionExpires = m.UnpackValue<uint16_t>();
    c.MaxDeadSessions = m.UnpackValue<uint16_t>();
    m.UnpackString(c.TempDirectory);
    // maxListCount applies to each list by itself, so both together may hold twice that many
    // addresses.
    c.AuthorizedAddresses = UnpackNames(m, maxListCount);
    c.BlockedAddresses = UnpackNames(m, maxListCount);
}

void TNameRequest::EncodeTo(TMessage& m) const { m.PackString(Name); }

void TNameRequest::DecodeFrom(TMessage& m) { m.UnpackString(Name); }

void TNumberRequest::EncodeTo(TMessage& m) const { m.PackValue<int32_t>(Number); }

void TNumberRequest::DecodeFrom(TMessage& m) { Number = m.UnpackValue<int32_t>(); }

void TTableNameRequest::EncodeTo(TMessage& m, uint16_t code) const {
    m.PackString(TableName);
    if (code == REQUEST_RENAMETABLE) m.PackString(NewTableName);
}

void TTableNameRequest::DecodeFrom(TMessage& m, uint16_t code) {
    m.UnpackString(TableName);
    // Cleared first, so an object reused after a rename does not keep the earlier new name.
    NewTableName.clear();
    if (code == REQUEST_RENAMETABLE) m.UnpackString(NewTableName);
}

void TFreeBlobsRequest::EncodeTo(TMessage& m) const { PackFlag(m, ForceFree); }

void TFreeBlobsRequest::DecodeFrom(TMessage& m) { ForceFree = UnpackFlag(m); }

void TSetToCursorRequest::EncodeTo(TMessage& m) const {
    m.PackValue<int32_t>(SourceCursor);
    SourcePosition.EncodeTo(m);
}

void TSetToCursorRequest::DecodeFrom(TMessage& m) {
    SourceCursor = m.UnpackValue<int32_t>();
    SourcePosition.DecodeFrom(m);
}

void TOpenDatabaseRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    m.PackString(Name);
    if (serverVersion >= kVersionKeepTablesOpen) PackFlag(m, KeepTablesOpen);
}

void TOpenDatabaseRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    m.UnpackString(Name);
    KeepTablesOpen = clientVersion >= kVersionKeepTablesOpen && UnpackFlag(m);
}

// Item widths differ: LockRetries and LockProtocol take one byte, LockWait and Progress two. The
// template arguments set these widths and must stay the same as in DecodeFrom, even if a member's
// type changes.
void TSessionParamsRequest::EncodeTo(TMessage& m) const {
    PackFlag(m, ForceBufferFlush);
    PackFlag(m, StrictChangeDetection);
    m.PackValue<uint8_t>(LockRetries);
    m.PackValue<uint16_t>(LockWait);
    m.PackValue<uint8_t>(LockProtocol);
    m.PackValue<uint16_t>(Progress);
}

void TSessionParamsRequest::DecodeFrom(TMessage& m) {
    ForceBufferFlush = UnpackFlag(m);
    StrictChangeDetection = UnpackFlag(m);
    LockRetries = m.UnpackValue<uint8_t>();
    LockWait = m.UnpackValue<uint16_t>();
    LockProtocol = m.UnpackValue<uint8_t>();
    Progress = m.UnpackValue<uint16_t>();
}

void TProcedureCallRequest::EncodeTo(TMessage& m) const {
    m.PackString(Name);
    // The parameters have the same form as in TExecuteRequest, so a change to PackParams affects
    // both requests.
    PackParams(m, Params);
}

void TProcedureCallRequest::DecodeFrom(TMessage& m) {
    m.UnpackString(Name);
    Params = UnpackParams(m);
}

void TStartTransactionRequest::EncodeTo(TMessage& m, int64_t serverVersion) const {
    // An older server is sent no items at all, even when Tables is filled.
    if (serverVersion >= kVersionRestrictedTransactions) PackNames(m, Tables);
}

void TStartTransactionRequest::DecodeFrom(TMessage& m, int64_t clientVersion) {
    // An empty list afterwards can mean an older client, which sends no list, or a newer one that
    // sent a count of 0; the two look alike from here on.
    Tables.clear();
    if (clientVersion >= kVersionRestrictedTransactions) Tables = UnpackNames(m, kMaxListCount);
}

void TCommitTransactionRequest::EncodeTo(TMessage& m) const {
    PackFlag(m, ReleaseLocks);
    PackFlag(m, ForceFlush);
}

void TCommitTransactionRequest::DecodeFrom(TMessage& m) {
    ReleaseLocks = UnpackFlag(m);
    ForceFlush = UnpackFlag(m);
}

}  // namespace korvel
