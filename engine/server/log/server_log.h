#pragma once
// The server log. The server does not store log records: each one is handed to the host through a
// hook, and reading the log back (count, record by number) goes through hooks too. One lock makes
// building and handing over a record atomic, so records reach the host one at a time, in order,
// and the host's write and read handlers never run at the same time.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/os/system.h"

namespace korvel {

// TLogCategory.
inline constexpr uint8_t lcInformation = 0;
inline constexpr uint8_t lcWarning = 1;
inline constexpr uint8_t lcError = 2;

// TLogEventType.
inline constexpr uint8_t leNone = 0;
inline constexpr uint8_t leServerStart = 1;
inline constexpr uint8_t leServerStop = 2;
inline constexpr uint8_t leConnect = 3;
inline constexpr uint8_t leReconnect = 4;
inline constexpr uint8_t leDisconnect = 5;
inline constexpr uint8_t leLogin = 6;
inline constexpr uint8_t leLogout = 7;
inline constexpr uint8_t leDeadSession = 8;
inline constexpr uint8_t leNoSession = 9;
inline constexpr uint8_t leAddressBlock = 10;
inline constexpr uint8_t leMaxConnect = 11;
inline constexpr uint8_t leInvalidLogin = 12;
inline constexpr uint8_t leLoginDenied = 13;
inline constexpr uint8_t leConfiguration = 14;
inline constexpr uint8_t leScheduledEvent = 15;
inline constexpr uint8_t leEncryptionMismatch = 16;
inline constexpr uint8_t leVersionMismatch = 17;

// TDataLogRecord: 416 bytes, the layout of the host's records and of the administration server's
// log item. Short strings are a length byte and the characters; the bytes after them are zero.
inline constexpr std::size_t kLogRecordSize = 416;
using TDataLogRecordBytes = std::array<uint8_t, kLogRecordSize>;

struct TDataLogRecord {
    double DateTime = 0;  // local date-time, days since 30 December 1899
    uint8_t Category = 0;
    uint8_t EventType = 0;
    std::string Text;  // at most 255
    int64_t ServerVersion = 0;
    int64_t ClientVersion = 0;
    std::string ClientAddress;  // at most 60
    bool ClientEncrypted = false;
    std::string ClientUser;  // at most 30
    uint16_t ClientRequest = 0;
    std::string ClientRequestName;  // at most 30
    int32_t ClientThread = 0;
    int32_t ClientSession = 0;

    // Writes the 416 bytes, cutting texts to their fields.
    TDataLogRecordBytes ToBytes() const;
    // Reads 416 bytes; a length byte beyond its field reads as the whole field.
    static TDataLogRecord FromBytes(const TDataLogRecordBytes& bytes);
};

// Hooks of the host; each gets its client data first.
using TLogEventHook = void (*)(void* clientData, const TDataLogRecordBytes& record);
using TLogCountHook = int32_t (*)(void* clientData);
using TLogRecordHook = void (*)(void* clientData, int32_t number, TDataLogRecordBytes& record);

class TServerLog {
public:
    void SetEventHook(void* clientData, TLogEventHook hook);
    void SetCountHook(void* clientData, TLogCountHook hook);
    void SetRecordHook(void* clientData, TLogRecordHook hook);

    // Builds one record and hands it to the event hook; without one nothing happens. Exceptions of
    // the hook pass to the caller, after the lock is left.
    void LogEvent(double logTime, uint8_t category, uint8_t eventType, const std::string& text, int64_t serverVersion,
                  int64_t clientVersion, const std::string& clientAddress, bool clientEncrypted,
                  const std::string& clientUser, uint16_t clientRequest, int32_t clientThread, int32_t clientSession);
    // The common case of entries not tied to a request: now, version 4.43, no client values.
    void LogServerEvent(uint8_t category, uint8_t eventType, const std::string& text);

    // 0 without a hook.
    int32_t GetLogCount();
    // A zero-filled record that the hook fills; all zeros without a hook.
    TDataLogRecordBytes GetLogRecord(int32_t number);

private:
    std::recursive_mutex FSection;
    void* FEventData = nullptr;
    TLogEventHook FEventHook = nullptr;
    void* FCountData = nullptr;
    TLogCountHook FCountHook = nullptr;
    void* FRecordData = nullptr;
    TLogRecordHook FRecordHook = nullptr;
};

// Local now as a date-time (days since 30 December 1899, the time of day as the fraction).
using platform::LocalNow;

}  // namespace korvel
