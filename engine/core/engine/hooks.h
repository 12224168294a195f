#pragma once
// The engine's hooks: callbacks through which the host replaces encryption, compression and text-
// index filtering, evaluates custom functions and observes records, transactions and SQL. Each hook
// is a client-data pointer and a callback that receives it first; an unset hook means the built-in
// behaviour (Blowfish, zlib, no text filtering) or no notification.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/expr/seams.h"  // TFunctionDefinition

namespace korvel {

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFieldDefinition;

// Slots for custom-function definitions that the get-custom-functions hook fills.
inline constexpr std::size_t kMaxFunctionDefinitions = 1024;
using TFunctionDefinitionSlots = std::array<std::unique_ptr<TFunctionDefinition>, kMaxFunctionDefinitions>;

// Size of the built-in cipher context (Blowfish key schedule and chain value).
inline constexpr int32_t kCryptoContextSize = 4184;

// A cipher context as CryptoInit creates it; its bytes belong to whoever made it (the built-in
// Blowfish or the crypto hooks).
using TCryptoContext = std::vector<uint8_t>;

// Trigger codes.
inline constexpr uint8_t ttBeforeInsert = 0;
inline constexpr uint8_t ttAfterInsert = 1;
inline constexpr uint8_t ttBeforeUpdate = 2;
inline constexpr uint8_t ttAfterUpdate = 3;
inline constexpr uint8_t ttBeforeDelete = 4;
inline constexpr uint8_t ttAfterDelete = 5;
// Error hook codes.
inline constexpr uint8_t etInsertError = 0;
inline constexpr uint8_t etUpdateError = 1;
inline constexpr uint8_t etDeleteError = 3;
// Error hook responses.
inline constexpr uint8_t erFail = 0;
inline constexpr uint8_t erAbort = 1;
inline constexpr uint8_t erRetry = 2;
// Transaction trigger codes.
inline constexpr uint8_t trStartTransaction = 0;
inline constexpr uint8_t trCommit = 1;
inline constexpr uint8_t trRollback = 2;

// Callbacks. Every callback returns a Boolean that the engine ignores.
using TCryptoInitCallback = bool (*)(void* clientData, const uint8_t* key, int32_t keyLen, TCryptoContext& outData);
using TCryptoBlockCallback = bool (*)(void* clientData, uint8_t* data, uint8_t* blockBuffer);  // 8 bytes in place
using TCryptoResetCallback = bool (*)(void* clientData, uint8_t* data);
using TCompressCallback = bool (*)(void* clientData, const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                                   std::vector<uint8_t>& outBuffer);
// Space for inflated bytes (see TDataEngine::DecompressInto).
using TInflateSpace = std::function<uint8_t*(std::size_t wanted, std::size_t& given)>;
using TDecompressCallback = bool (*)(void* clientData, const uint8_t* inBuffer, int32_t inBytes,
                                     std::vector<uint8_t>& outBuffer);
using TTextIndexFilterCallback = bool (*)(void* clientData, const std::string& tableName, const std::string& fieldName,
                                          std::string& textToIndex);
using TTextIndexTokenFilterCallback = bool (*)(void* clientData, const std::string& tableName,
                                               const std::string& fieldName, const std::string& textIndexToken,
                                               bool& include);
// Fills the first FunctionCount slots with definitions it allocates.
using TGetCustomFunctionsCallback = bool (*)(void* clientData, uint16_t& functionCount,
                                             TFunctionDefinitionSlots& functionDefinitions);
// Allocates the result into ResultBuffer and sets ResultSize.
using TCustomFunctionCallback = bool (*)(void* clientData, const std::string& functionName, uint16_t inParamCount,
                                         const TFieldDefinition* const* inParamDefinitions,
                                         const uint8_t* inRecordBuffer, uint8_t resultDataType,
                                         uint8_t resultSubType, int32_t& resultSize,
                                         std::unique_ptr<uint8_t[]>& resultBuffer);
using TTriggerCallback = bool (*)(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                                  TDataDirectory* dataDirectory, TDataCursor* dataCursor, int32_t recordNumber,
                                  const uint8_t* recordBuffer, const uint8_t* oldRecordBuffer);
using TErrorCallback = bool (*)(void* clientData, uint8_t errorType, TDataSession* dataSession,
                                TDataDirectory* dataDirectory, TDataCursor* dataCursor, int32_t recordNumber,
                                const uint8_t* recordBuffer, const std::exception& e, uint8_t& response);
// Tables lists the transaction's tables when it covers a list of them, nullptr otherwise.
using TTransactionTriggerCallback = bool (*)(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                                             TDataDirectory* dataDirectory, const std::vector<std::string>* tables);
using TSQLTriggerCallback = bool (*)(void* clientData, TDataSession* dataSession, TDataDirectory* dataDirectory,
                                     uint8_t statementType, const std::string& sql, double executionTime,
                                     int32_t rowsAffected);

template <class TCallback>
struct THook {
    void* ClientData = nullptr;
    TCallback Callback = nullptr;
    explicit operator bool() const { return Callback != nullptr; }
};

}  // namespace korvel
