#pragma once
// The seam between a client dataset and the source of its rows: a provider hands out a data packet
// (field descriptions and all rows) for a command text and parameters, and applies a change log
// (the delta) inside a transaction it owns unless one is already open. The apply loop, with its
// error count, the update-error event and the transaction rule, lives here; a concrete provider
// serves the fetch, one record's application and the transaction calls.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/classes/component.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/fields/field_types.h"
#include "platform/dataset/params/params.h"
#include "platform/dataset/variant/variant.h"

namespace platform {

// One column of a data packet, as the source described it when the rows were read.
struct TPacketField {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
    bool ReadOnly = false;
    uint8_t ProviderFlags = pfInUpdate | pfInWhere;
};

// Field descriptions and every row; a row holds one value per field (Null for a null value).
struct TDataPacket {
    std::vector<TPacketField> Fields;
    std::vector<std::vector<TVariant>> Rows;
    // The table the rows come from, captured when they were read (empty when unknown).
    std::string TableName;
};

// One field of a logged change. An insert carries only the fields that hold a value (so that the
// table's column defaults apply to the others); a modification and a deletion carry every data
// field with its original value, and a modification its new value and whether it changed.
struct TDeltaField {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    uint8_t ProviderFlags = 0;
    TVariant OldValue;  // Empty for an insert
    TVariant NewValue;  // Empty for a deletion
    bool Changed = false;
};

struct TDeltaRecord {
    TUpdateKind Kind = TUpdateKind::ukModify;
    std::vector<TDeltaField> Fields;
    const TDeltaField* FindField(const std::string& name) const;
};

// A change that could not be applied: the source's message, an error code when the source has
// one, and the message of the error before it in the same application, when there was one.
class EUpdateError : public EDatabaseError {
public:
    EUpdateError(const std::string& message, int errorCode, const std::string& previousError)
        : EDatabaseError(message), FErrorCode(errorCode), FPreviousError(previousError) {}
    int ErrorCode() const { return FErrorCode; }
    const std::string& PreviousError() const { return FPreviousError; }

private:
    int FErrorCode;
    std::string FPreviousError;
};

// What the update-error handler decides for a failed record: count it and go on (rrSkip), count
// it and stop (rrAbort), or take it as applied (rrIgnore).
enum class TResolverResponse { rrSkip, rrAbort, rrIgnore };

// The fate of each record of a delta after an application.
enum class TApplyStatus { asPending, asApplied, asFailed };
struct TApplyResult {
    TApplyStatus Status = TApplyStatus::asPending;
    std::string Message;  // of the failure
    int ErrorCode = 0;
};

class TCustomProvider : public TComponent {
public:
    using TUpdateErrorEvent = std::function<void(EUpdateError& error, TUpdateKind kind, TResolverResponse& response)>;

    explicit TCustomProvider(TComponent* owner = nullptr) : TComponent(owner) {}

    // Every row the command text (when not empty, it replaces the source's own) yields with the
    // parameters (nullptr: the source's own).
    virtual TDataPacket GetRecords(const std::string& commandText, TParams* params) = 0;

    // Applies the delta in its order and returns the number of records that failed. Stops once
    // more than `maxErrors` failed (-1: never). In a transaction of its own it commits only when no
    // record failed, and a rolled-back record counts as not applied. An exception raised by the
    // update-error handler rolls back its own transaction and propagates. `results` gets one entry
    // per delta record.
    int ApplyUpdates(const std::vector<TDeltaRecord>& delta, int maxErrors, std::vector<TApplyResult>& results);

    TUpdateErrorEvent OnUpdateError;

protected:
    // Applies one record; raises when it cannot (a record the source no longer holds as it was is a
    // failure too).
    virtual void ApplyRecord(const TDeltaRecord& record) = 0;
    virtual bool InTransaction() = 0;
    virtual void StartTransaction() = 0;
    virtual void EndTransaction(bool commit) = 0;
};

}  // namespace platform
