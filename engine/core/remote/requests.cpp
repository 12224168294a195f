#include "engine/core/remote/requests.h"

#include "engine/core/engine/request_codes.h"

namespace korvel {

namespace {

void PackFlag(TMessage& m, bool flag) { m.PackValue<uint8_t>(flag ? 1 : 0); }
bool UnpackFlag(TMessage& m) { return m.UnpackValue<uint8_t>() != 0; }
void PackBytes(TMessage& m, const std::vector<uint8_t>& bytes) {
    m.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

std::vector<uint8_t> UnpackKey(TMessage& m) {
    std::vector<uint8_t> key(kMaxBookmarkSize, 0);
    key.resize(static_cast<size_t>(m.Unpack(key.data(), kMaxBookmarkSize)));
    return key;
}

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

}  // namespace korvel
