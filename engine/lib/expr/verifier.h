#pragma once
// The expression verifier: links every node to its parent, resolves columns through the caller's
// callback, checks operand types, gives every node its result type, subtype, size and decimals,
// turns date and time strings compared with such values into typed constants, sizes CAST targets
// and, when asked, turns bare boolean or integer operands into comparisons with TRUE.
#include <cstdint>
#include <string>

#include "engine/lib/expr/seams.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/expr/typerules.h"

namespace korvel {

class TExpressionVerifier {
public:
    explicit TExpressionVerifier(void* owner = nullptr);
    virtual ~TExpressionVerifier() = default;

    void* Owner() const { return FOwner; }
    uint16_t ErrorCode = 0;
    std::string ErrorDBName;
    std::string ErrorTableName;
    std::string ErrorContext;

    void SetFieldCallback(void* clientData, pVerifyFieldCallback fieldCallback);
    void* FieldClientData() const { return FFieldClientData; }
    // Set by an SQL statement; LASTAUTOINC and IDENT_CURRENT make their source tables through it.
    void SetQueryHost(IExprQueryHost* queryHost) { FQueryHost = queryHost; }

    // Verifies the whole tree. Verification stops at the first error; the tree stays as far as it
    // was verified and the caller frees it. Verifying a verified tree again changes nothing.
    void VerifyExpression(TExpToken* expression, bool transformBooleans, bool allowUnknownTypes);
    // Sizes a node carrying a target type (a CAST node or an SQL column definition) from its
    // length, or precision and scale, arguments 1 and 2.
    void VerifyDataTypeToken(TExpToken* token);
    // A string constant compared with a date, time or timestamp becomes a value of that type.
    void VerifyDateTimeLiteral(TExpToken* left, TExpToken* right);

    // Type checks; each raises the expected-types error for the node on failure.
    void CheckTypes(TExpToken* token, const TTypePair& valid, bool allowUnknownTypes);
    void CheckStringTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckBlobTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckStringNumericDateTimeTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckBooleanTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckNumericTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckNumericDateTimeTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckIntegerTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckDateTimeTypes(TExpToken* token, bool allowUnknownTypes);
    void CheckUnaryTypes(TExpOperator op, TExpToken* left, bool allowUnknownTypes);
    void CheckBinaryTypes(TExpOperator op, TExpToken* left, TExpToken* right, bool allowUnknownTypes);
    void CheckArgumentTypes(TExpToken* left, TExpToken* right, bool allowUnknownTypes);
    void CheckCastTypes(TExpToken* source, TExpToken* dest, bool allowUnknownTypes);
    void CheckFieldTokenType(TExpToken* token);
    void CheckConstantTokenType(TExpToken* token);
    void CheckFieldConstantTokenType(TExpToken* token);

    [[noreturn]] void ExpectedTypesError(const TExpToken* token, const TTypePair& expected);
    [[noreturn]] void ExpectedTokenTypesError(const TExpToken* token, TExpTokenTypeSet expected);
    [[noreturn]] void ExpectedExpressionError(const TExpToken* token, const std::string& expected);
    [[noreturn]] void GeneralError(int32_t line, int32_t column, const std::string& message);
    // At the position of the subtree's last operand.
    [[noreturn]] void GeneralError(const TExpToken* token, const std::string& message);

    // Largest value size a verified node may announce.
    static constexpr int64_t MaxValueSize = 64 * 1024 * 1024;

private:
    void VerifyToken(TExpToken* node, TExpToken* parent);
    void VerifyFunction(TExpToken* node);
    void VerifyArgument(TExpToken* node, int32_t index);
    TExpToken* Argument(TExpToken* node, int32_t index);
    void VerifyAlternatives(TExpToken* node, const std::string& name, int32_t first, int32_t last);
    void TransformBoolean(TExpToken* node);
    void SetSize(TExpToken* node, int64_t size);

    void* FOwner;
    void* FFieldClientData = nullptr;
    pVerifyFieldCallback FFieldCallback = nullptr;
    IExprQueryHost* FQueryHost = nullptr;
    bool FTransformBooleans = false;
    bool FAllowUnknownTypes = true;
};

}  // namespace korvel
