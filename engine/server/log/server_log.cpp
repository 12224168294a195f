/*
 * Packs log events into fixed-size records for the host's hooks and unpacks such records again.
 * ToBytes and FromBytes go through the same offset table, so a field written by one is found by
 * the other. LogEvent fills a TDataLogRecord, converts it and calls the event hook, while
 * GetLogCount and GetLogRecord ask the other two hooks. The setters and these calls share
 * FSection, which stays held while a hook runs.
 */
#include "engine/server/log/server_log.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/message.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

// Field offsets of the 416-byte record.
constexpr std::size_t oDateTime = 0, oCategory = 8, oEventType = 9, oText = 10, oServerVersion = 266,
                      oClientVersion = 274, oClientAddress = 282, oClientEncrypted = 343, oClientUser = 344,
                      oClientRequest = 375, oClientRequestName = 377, oClientThread = 408, oClientSession = 412;
// The last field ends the record: 412 + 4 = 416.
static_assert(oClientSession + 4 == kLogRecordSize);
// A short string takes its maximum length plus the length byte: 10 + 256 = 266, 282 + 61 = 343,
// 344 + 31 = 375, 377 + 31 = 408.
static_assert(oText + 256 == oServerVersion && oClientAddress + 61 == oClientEncrypted &&
              oClientUser + 31 == oClientRequest && oClientRequestName + 31 == oClientThread);

// Copies bytes instead of casting the pointer, because offsets such as 266 and 375 are not aligned
// for the types stored there.
template <class T>
void Put(uint8_t* out, const T& value) {
    std::memcpy(out, &value, sizeof value);  // the host is little-endian, as the layout
}

template <class T>
T Get(const uint8_t* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// The limit must not exceed 255, as the length has one byte. A 70-byte address with a limit of 60
// is stored as length 60 and its first 60 bytes. Bytes after the text are not touched, so the
// caller supplies a zeroed buffer.
void PutShortString(uint8_t* out, const std::string& text, std::size_t maxLength) {
    const std::size_t n = std::min(text.size(), maxLength);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, text.data(), n);
}

// The clamp keeps a bad length inside its field: 200 in a 30-byte field gives 30 bytes, not the
// fields that follow.
std::string GetShortString(const uint8_t* in, std::size_t maxLength) {
    const std::size_t n = std::min<std::size_t>(in[0], maxLength);
    return std::string(reinterpret_cast<const char*>(in + 1), n);
}

}  // namespace

TDataLogRecordBytes TDataLogRecord::ToBytes() const {
    // Zeroed first, since PutShortString leaves the rest of each text field as it finds it.
    TDataLogRecordBytes b{};
    Put(b.data() + oDateTime, DateTime);
    b[oCategory] = Category;
    b[oEventType] = EventType;
    PutShortString(b.data() + oText, Text, 255);
    Put(b.data() + oServerVersion, ServerVersion);
    Put(b.data() + oClientVersion, ClientVersion);
    PutShortString(b.data() + oClientAddress, ClientAddress, 60);
    b[oClientEncrypted] = ClientEncrypted ? 1 : 0;
    PutShortString(b.data() + oClientUser, ClientUser, 30);
    Put(b.data() + oClientRequest, ClientRequest);
    PutShortString(b.data() + oClientRequestName, ClientRequestName, 30);
    Put(b.data() + oClientThread, ClientThread);
    Put(b.data() + oClientSession, ClientSession);
    return b;
}

TDataLogRecord TDataLogRecord::FromBytes(const TDataLogRecordBytes& b) {
    TDataLogRecord r;
    r.DateTime = Get<double>(b.data() + oDateTime);
    r.Category = b[oCategory];
    r.EventType = b[oEventType];
    r.Text = GetShortString(b.data() + oText, 255);
    r.ServerVersion = Get<int64_t>(b.data() + oServerVersion);
    r.ClientVersion = Get<int64_t>(b.data() + oClientVersion);
    r.ClientAddress = GetShortString(b.data() + oClientAddress, 60);
    r.ClientEncrypted = b[oClientEncrypted] != 0;
    r.ClientUser = GetShortString(b.data() + oClientUser, 30);
    r.ClientRequest = Get<uint16_t>(b.data() + oClientRequest);
    r.ClientRequestName = GetShortString(b.data() + oClientRequestName, 30);
    r.ClientThread = Get<int32_t>(b.data() + oClientThread);
    r.ClientSession = Get<int32_t>(b.data() + oClientSession);
    return r;
}

// Hook and data change under one lock, so an event never meets a new hook with the old data. A
// null hook turns the events off.
void TServerLog::SetEventHook(void* clientData, TLogEventHook hook) {
    std::lock_guard lock(FSection);
    FEventData = clientData;
    FEventHook = hook;
}

void TServerLog::SetCountHook(void* clientData, TLogCountHook hook) {
    std::lock_guard lock(FSection);
    FCountData = clientData;
    FCountHook = hook;
}

void TServerLog::SetRecordHook(void* clientData, TLogRecordHook hook) {
    std::lock_guard lock(FSection);
    FRecordData = clientData;
    FRecordHook = hook;
}

void TServerLog::LogEvent(double logTime, uint8_t category, uint8_t eventType, const std::string& text,
                          int64_t serverVersion, int64_t clientVersion, const std::string& clientAddress,
                          bool clientEncrypted, const std::string& clientUser, uint16_t clientRequest,
                          int32_t clientThread, int32_t clientSession) {
    // The mutex is recursive, so a hook may call the log again on its own thread. Other threads
    // wait until the hook returns.
    std::lock_guard lock(FSection);
    if (!FEventHook) return;
    TDataLogRecord r;
    r.DateTime = logTime;
    r.Category = category;
    r.EventType = eventType;
    r.Text = text;
    r.ServerVersion = serverVersion;
    r.ClientVersion = clientVersion;
    r.ClientAddress = clientAddress;
    r.ClientEncrypted = clientEncrypted;
    r.ClientUser = clientUser;
    r.ClientRequest = clientRequest;
    r.ClientRequestName = TranslateRequestConstant(clientRequest);
    r.ClientThread = clientThread;
    r.ClientSession = clientSession;
    FEventHook(FEventData, r.ToBytes());
}

void TServerLog::LogServerEvent(uint8_t category, uint8_t eventType, const std::string& text) {
    // The time is taken before LogEvent gets the lock, so records of two threads can arrive
    // slightly out of time order.
    LogEvent(LocalNow(), category, eventType, text, kEngineVersion, 0, {}, false, {}, 0, 0, 0);
}

// The lock ends with the call, so the count may have changed by the time GetLogRecord is called.
int32_t TServerLog::GetLogCount() {
    std::lock_guard lock(FSection);
    return FCountHook ? FCountHook(FCountData) : 0;
}

TDataLogRecordBytes TServerLog::GetLogRecord(int32_t number) {
    std::lock_guard lock(FSection);
    TDataLogRecordBytes record{};
    if (FRecordHook) FRecordHook(FRecordData, number, record);
    return record;
}

}  // namespace korvel
