/*
 * Walks an expression tree from the leaves up, gives nodes their result type, subtype, size and
 * decimals, and raises an error where an operand does not fit its operator. VerifyExpression
 * stores two flags that the whole walk reads, then VerifyToken recurses: operands come first, then
 * the checks on them, then the result derived from them. The field callback supplies what is known
 * about a column, so it has to be set beforehand if columns are to be resolved. The walk also
 * edits the tree: text constants that meet dates become dates, and bare boolean operands may
 * become comparisons with TRUE. Errors go through GeneralError to RaiseError, and the code after a
 * failed check relies on that call not returning.
 */
#include "engine/lib/expr/verifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

using namespace exprtype;

namespace {

// Size of a value of a fixed-size type; -1 for the others.
int32_t FixedTypeSize(uint8_t type) {
    switch (type) {
        case Boolean: case SmallInt: case Word: return 2;
        case Integer: case Date: case Time: return 4;
        case Float: case LargeInt: case TimeStamp: return 8;
        case Bcd: return 34;
        // The -1 must not reach a node as its size. Callers test for a size above 0, clamp it to
        // 0, or ask about date and time types only, which have a fixed size.
        default: return -1;
    }
}

bool IsStringOrBlob(uint8_t type) { return type == String || type == Blob; }

// A count or length held by a node, read as a 32-bit integer; other types count 0.
int32_t ValueAsInt32(const TExpToken& token) {
    // The value is raw bytes, so it is copied out with memcpy rather than read through a cast
    // pointer, which could break alignment and aliasing rules.
    const uint8_t* v = token.Value();
    switch (token.DataType) {
        case SmallInt: { int16_t x; std::memcpy(&x, v, 2); return x; }
        case Word: { uint16_t x; std::memcpy(&x, v, 2); return x; }
        case Integer:
        case LargeInt: { int32_t x; std::memcpy(&x, v, 4); return x; }
        default: return 0;
    }
}

// A length or scale held by a node, read whole (a largeint is not cut to its low half, so a
// length of 2^32 + 10 is refused rather than taken as 10); other types count 0.
int64_t ValueAsInt64(const TExpToken& token) {
    // A largeint is the one type that needs all 8 bytes; the narrower ones widen from the 32-bit
    // read without loss, a Word of 65535 staying 65535.
    if (token.DataType == LargeInt) {
        int64_t x;
        std::memcpy(&x, token.Value(), 8);
        return x;
    }
    return ValueAsInt32(token);
}

// The set named in the error when a text cannot be read as a date or time. It is built on the
// first call and shared afterwards, so callers get a constant reference.
const TTypePair& DateTimeTypes() {
    static const TTypePair pair({Date, Time, TimeStamp}, {0});
    return pair;
}

// Converts the text of a string node into a value of Type; false (node unchanged) when the text
// does not read.
bool ConvertStringToDateTime(TExpToken* token, uint8_t type) {
    // The conversion works in place, so it runs on a copy and a failed attempt leaves the node as
    // it was. The copy is zero-filled and longer than the text by MinValueBufferSize, which ends
    // the text with zeros and leaves room for the converted value even when the text is short.
    std::vector<uint8_t> work(static_cast<size_t>(std::max(token->DataSize(), 0)) + TExpToken::MinValueBufferSize, 0);
    // The copy is bounded by the node's buffer as well as by its data size, so a size larger than
    // the buffer does not cause a read past its end; a negative size copies nothing.
    std::memcpy(work.data(), token->Value(), static_cast<size_t>(std::clamp(token->DataSize(), 0, token->ValueBufferSize())));
    // A NULL node holds no text to convert and counts as a failure, the same as text that does not
    // read.
    if (token->IsNull || !SqlTextToDateTimeValue(work.data(), type)) return false;
    const int32_t size = FixedTypeSize(type);
    token->SetDataSize(size);
    std::memcpy(token->Value(), work.data(), static_cast<size_t>(size));
    // The type changes only after the conversion has succeeded, together with size, subtype and
    // decimals, so the node is not left half text and half date.
    token->DataType = type;
    token->SubType = 0;
    token->DataDecimals = 0;
    return true;
}

}  // namespace

TExpressionVerifier::TExpressionVerifier(void* owner) : FOwner(owner) {}

// The client data is handed back on each field callback, and also to the query host when a
// function names a table. Set both before VerifyExpression, since the callback runs during the
// walk.
void TExpressionVerifier::SetFieldCallback(void* clientData, pVerifyFieldCallback fieldCallback) {
    FFieldClientData = clientData;
    FFieldCallback = fieldCallback;
}

// The flags are kept in members so that the recursion need not pass them along. The root gets a
// null parent, which TransformBoolean takes to mean that the expression itself is a condition. A
// null expression is accepted and does nothing.
void TExpressionVerifier::VerifyExpression(TExpToken* expression, bool transformBooleans, bool allowUnknownTypes) {
    FTransformBooleans = transformBooleans;
    FAllowUnknownTypes = allowUnknownTypes;
    if (expression) VerifyToken(expression, nullptr);
}

// ---- errors ----

void TExpressionVerifier::GeneralError(int32_t line, int32_t column, const std::string& message) {
    TErrorContext context;
    context.DatabaseName = ErrorDBName;
    context.TableName = ErrorTableName;
    context.Message = message + " in " + ErrorContext;
    context.Line = line;
    context.Column = column;
    RaiseError(ErrorCode, context);
}

void TExpressionVerifier::GeneralError(const TExpToken* token, const std::string& message) {
    // The position reported is that of the token LastTokenInText picks for this node, or 0 and 0
    // when it finds none.
    const TExpToken* last = LastTokenInText(token);
    GeneralError(last ? last->Line : 0, last ? last->Column : 0, message);
}

// Unlike GeneralError for a token, this uses the node's own line and column, because the message
// quotes that same node's literal as the thing found.
void TExpressionVerifier::ExpectedExpressionError(const TExpToken* token, const std::string& expected) {
    GeneralError(token->Line, token->Column, "Expected " + expected + " but instead found " + token->TokenLiteral);
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken* token, const TTypePair& expected) {
    ExpectedExpressionError(token, DataTypeNames(expected));
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken* token, TExpTokenTypeSet expected) {
    ExpectedExpressionError(token, TokenTypeNames(expected));
}

// ---- checks ----

void TExpressionVerifier::CheckTypes(TExpToken* token, const TTypePair& valid, bool allowUnknownTypes) {
    if (!TypesFit(*token, valid, allowUnknownTypes)) ExpectedTypesError(token, valid);
}

void TExpressionVerifier::CheckStringTypes(TExpToken* token, bool allowUnknownTypes) {
    // The set is chosen by the node's own type: a String is held against the string set and
    // anything else against the memo set. An Integer therefore fails against MEMO, and the message
    // names the memo types.
    CheckTypes(token, token->DataType == String ? typepairs::STR() : typepairs::MEMO(), allowUnknownTypes);
}

void TExpressionVerifier::CheckBlobTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::ANY_BLOB(), allowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::STR_NUM_DT(), allowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::BOOL_INT(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::NUM(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::NUM_DT(), allowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::INT(), allowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(TExpToken* token, bool allowUnknownTypes) {
    CheckTypes(token, typepairs::DT(), allowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator op, TExpToken* left, bool allowUnknownTypes) {
    // Other operators pass without a check here, so a new unary operator needs its own branch if
    // its operand is to be restricted.
    if (op == eoNOT) CheckTypes(left, typepairs::BOOL(), allowUnknownTypes);
    else if (op == eoMINUS || op == eoPLUS) CheckTypes(left, typepairs::NUM(), allowUnknownTypes);
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, TExpToken* left, TExpToken* right, bool allowUnknownTypes) {
    const TTypePair* leftPair = BinaryLeftPair(op);
    // No left pair means the operator puts no limit on its operands, so the right one is not
    // looked at either.
    if (!leftPair) return;
    CheckTypes(left, *leftPair, allowUnknownTypes);
    // The right set depends on what the left operand really is, so it is worked out after the left
    // one has passed its own check.
    if (const TTypePair* rightPair = BinaryRightPair(op, *left, *right)) CheckTypes(right, *rightPair, allowUnknownTypes);
}

// Checks whether two values can stand side by side, as the alternatives of IF or a parameter and
// its argument. The left one sets the terms: it must be of a known kind, and the set for the right
// one follows from it.
void TExpressionVerifier::CheckArgumentTypes(TExpToken* left, TExpToken* right, bool allowUnknownTypes) {
    CheckTypes(left, typepairs::ALL(), allowUnknownTypes);
    if (const TTypePair* rightPair = ArgumentRightPair(*left, *right)) CheckTypes(right, *rightPair, allowUnknownTypes);
}

void TExpressionVerifier::CheckCastTypes(TExpToken* source, TExpToken* dest, bool allowUnknownTypes) {
    // A wide-character string is in none of the type sets, yet it is a target CAST can make.
    static const TTypePair targets = [] {
        TTypePair p = typepairs::ALL();
        p.SubTypes.set(32);
        return p;
    }();
    // The target is checked first because it selects the set for the source. If CastSourcePair
    // gives no set for the target type, the source is left unchecked.
    CheckTypes(dest, targets, allowUnknownTypes);
    if (const TTypePair* sourcePair = CastSourcePair(dest->DataType)) CheckTypes(source, *sourcePair, allowUnknownTypes);
}

void TExpressionVerifier::CheckFieldTokenType(TExpToken* token) {
    if (token->TokenType != etFIELD) ExpectedTokenTypesError(token, TokenTypeBit(etFIELD));
}

void TExpressionVerifier::CheckConstantTokenType(TExpToken* token) {
    if (token->TokenType != etCONST) ExpectedTokenTypesError(token, TokenTypeBit(etCONST));
}

void TExpressionVerifier::CheckFieldConstantTokenType(TExpToken* token) {
    if (token->TokenType != etFIELD && token->TokenType != etCONST)
        ExpectedTokenTypesError(token, TokenTypeBit(etFIELD) | TokenTypeBit(etCONST));
}

// ---- conversions and sizes ----

void TExpressionVerifier::VerifyDateTimeLiteral(TExpToken* left, TExpToken* right) {
    if (!left || !right) return;
    if (left->DataType != Date && left->DataType != Time && left->DataType != TimeStamp) return;
    if (right->TokenType != etCONST || right->DataType != String) return;
    // A constant that does not read as the other side's type is an error here, rather than being
    // left as text to be compared with a date.
    if (!ConvertStringToDateTime(right, left->DataType)) ExpectedTypesError(right, DateTimeTypes());
    right->SetDataSize(left->DataSize());
    right->DataDecimals = left->DataDecimals;
}

void TExpressionVerifier::SetSize(TExpToken* node, int64_t size) {
    // Sizes are computed in 64 bits; a value that large could never be held.
    if (size > MaxValueSize)
        GeneralError(node, "Expression result size must be less than or equal to " + std::to_string(MaxValueSize));
    // A negative size is stored as 0. The narrowing cast loses nothing, because larger values were
    // refused above.
    node->SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 0)));
}

// Works out the size and decimals of a CAST result from its target type. Argument 0 is the value,
// argument 1 an optional length and argument 2 an optional scale. The node's own DataType and
// SubType must already hold the target, as they select the branch.
void TExpressionVerifier::VerifyDataTypeToken(TExpToken* token) {
    const std::string lengthError = "Length argument must be greater than 0 and less than or equal to 512";
    TExpToken* value = token->GetArgumentExpToken(0);
    TExpToken* length = token->GetArgumentExpToken(1);
    TExpToken* scale = token->GetArgumentExpToken(2);
    switch (token->DataType) {
        case String: {
            if (token->SubType == exprsubtype::Guid) {
                token->SetDataSize(39);
            } else if (length) {
                // The flag is false whatever the walk allows: a length has to be a real integer,
                // because its value is read on the next lines.
                CheckIntegerTypes(length, false);
                const int64_t count = ValueAsInt64(*length);
                // The limit of 512 is in bytes and a wide character counts as two, so a wide
                // length of 256 gives 512 and passes, while 257 gives 514 and is refused.
                const int64_t bytes = token->SubType == exprsubtype::WideChar ? count * 2 : count;
                // The extra unit holds the terminator: a plain string of length 10 gets size 11.
                const int64_t size = count + 1;
                // The range is tested on the 64-bit numbers before the cast below, so a huge
                // length cannot wrap round into the valid range.
                if (bytes < 1 || bytes > 512) GeneralError(token, lengthError);
                token->SetDataSize(static_cast<int32_t>(size));
            } else {
                token->SetDataSize(value ? value->DataSize() : 10);
            }
            break;
        }
        case Bytes:
        case VarBytes: {
            int64_t size;
            if (length) {
                CheckIntegerTypes(length, false);
                size = ValueAsInt64(*length);
            } else {
                size = value ? value->DataSize() : 10;
            }
            // Byte types have no terminator, so the length itself is the size. The test also
            // covers a size taken from the value, so an empty value or one over 512 bytes is
            // refused when no length is given.
            if (size < 1 || size > 512) GeneralError(token, lengthError);
            token->SetDataSize(static_cast<int32_t>(size));
            break;
        }
        case Bcd:
            token->SetDataSize(34);
            // The scale is looked at only when a length was given too; otherwise the node keeps
            // the decimals it already has.
            if (length && scale) {
                CheckIntegerTypes(scale, false);
                // Checked before it is narrowed to a byte, so that 260 is refused rather than taken as 4.
                const int64_t decimals = ValueAsInt64(*scale);
                if (decimals < 0 || decimals > 4)
                    GeneralError(scale, "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
                token->DataDecimals = static_cast<uint8_t>(decimals);
            }
            break;
        case Blob:
            // A BLOB target has no declared length and takes the size of the value; without a
            // value the node keeps its present size.
            if (value) token->SetDataSize(value->DataSize());
            break;
        default:
            if (int32_t size = FixedTypeSize(token->DataType); size > 0) token->SetDataSize(size);
            break;
    }
}

// ---- the walk ----

TExpToken* TExpressionVerifier::Argument(TExpToken* node, int32_t index) {
    TExpToken* arg = node->GetArgumentExpToken(index);
    // Only a damaged tree (one not made by the parser) lacks an operand.
    if (!arg) ExpectedExpressionError(node, "expression");
    return arg;
}

void TExpressionVerifier::VerifyArgument(TExpToken* node, int32_t index) { VerifyToken(Argument(node, index), node); }

// Rewrites a bare boolean or integer value that stands as a condition into a comparison: in Active
// AND X > 1 the node Active becomes Active = TRUE. The rewrite happens inside the node, so the
// parent's pointer to it stays good. UpperExpToken, type and size must be set before the call, as
// they decide the case and are copied to the new left operand.
void TExpressionVerifier::TransformBoolean(TExpToken* node) {
    if (!FTransformBooleans) return;
    const uint8_t t = node->DataType;
    if (t != Boolean && t != SmallInt && t != Integer && t != Word && t != LargeInt) return;
    const TExpToken* parent = node->UpperExpToken;
    // The value is a condition only at the root or under NOT, AND or OR. Under another operator,
    // such as the = in Active = FALSE, it is an ordinary operand. This also keeps a second
    // verification from wrapping the copy again, since its parent is then the = node.
    if (parent && parent->TokenOperator != eoNOT && parent->TokenOperator != eoAND && parent->TokenOperator != eoOR)
        return;
    // Both new nodes are made and filled while smart pointers own them, and the original is
    // changed only afterwards. A failed allocation here leaves the tree as it was and leaks
    // nothing.
    TExpTree copy(new TExpToken);
    TExpTree trueToken(new TExpToken);
    copy->Copy(*node);
    copy->Line = node->Line;
    copy->Column = node->Column;
    copy->UpperExpToken = node;
    trueToken->TokenLiteral = "TRUE";
    trueToken->TokenType = etCONST;
    trueToken->DataType = Boolean;
    trueToken->SetDataSize(2);
    // A Boolean is stored in 2 bytes, so TRUE is written as a 16-bit 1 to match the size set
    // above.
    const uint16_t one = 1;
    std::memcpy(trueToken->Value(), &one, 2);
    trueToken->UpperExpToken = node;
    trueToken->Line = node->Line;
    trueToken->Column = node->Column;

    // From here the node itself is the = operator. What described the column or function now
    // belongs to the copy, so it is cleared here, and the result is a plain 2-byte Boolean.
    node->TokenType = etBINARY;
    node->TokenOperator = eoEQ;
    node->TokenLiteral = "=";
    node->FieldName.clear();
    node->FieldNumber = 0;
    node->SourceAlias.clear();
    node->DataSource = nullptr;
    node->IsNull = false;
    node->DataType = Boolean;
    node->SubType = 0;
    node->DataDecimals = 0;
    node->SetDataSize(2);
    node->ArgumentExpTokens.clear();
    node->LeftExpToken = copy.release();
    node->RightExpToken = trueToken.release();
    // The copy owns the node's former children now; their parent is the copy.
    TExpToken* moved = node->LeftExpToken;
    if (moved->LeftExpToken) moved->LeftExpToken->UpperExpToken = moved;
    if (moved->RightExpToken) moved->RightExpToken->UpperExpToken = moved;
    for (TExpToken* arg : moved->ArgumentExpTokens)
        if (arg) arg->UpperExpToken = moved;
}

// Verifies one node after its operands, because its type is derived from theirs. The parent link
// is set first, as TransformBoolean reads it. An operand may be rewritten while it is verified,
// but it stays at the same address, so pointers taken before the call remain usable.
void TExpressionVerifier::VerifyToken(TExpToken* node, TExpToken* parent) {
    node->UpperExpToken = parent;
    const bool unknown = FAllowUnknownTypes;
    switch (node->TokenType) {
        case etUNARY: {
            TExpToken* operand = node->LeftExpToken;
            if (!operand) ExpectedExpressionError(node, "expression");
            VerifyToken(operand, node);
            CheckUnaryTypes(node->TokenOperator, operand, unknown);
            node->DataType = UnaryResultType(node->TokenOperator, operand->DataType);
            node->SubType = UnaryResultSubType(node->TokenOperator, operand->SubType);
            node->SetDataSize(operand->DataSize());
            node->DataDecimals = operand->DataDecimals;
            break;
        }
        case etBINARY: {
            TExpToken* left = node->LeftExpToken;
            TExpToken* right = node->RightExpToken;
            if (!left || !right) ExpectedExpressionError(node, "expression");
            VerifyToken(left, node);
            VerifyToken(right, node);
            // The texts must become dates before CheckBinaryTypes and the result type are worked
            // out, as both look at the operand types. Calling it both ways round covers a constant
            // on either side.
            VerifyDateTimeLiteral(left, right);
            VerifyDateTimeLiteral(right, left);
            CheckBinaryTypes(node->TokenOperator, left, right, unknown);
            node->DataType = BinaryResultType(node->TokenOperator, left->DataType, right->DataType);
            node->SubType = BinaryResultSubType(node->TokenOperator, left->DataType, left->SubType, right->DataType,
                                                right->SubType);
            node->DataDecimals = 0;
            // Each text size counts one terminator and the joined text needs just one, hence the
            // minus 1: sizes 3 and 4 for two and three characters give 6, five characters and a
            // terminator. The sum is made in 64 bits so that two large blobs cannot overflow it.
            if (node->TokenOperator == eoADD && IsStringOrBlob(left->DataType) && IsStringOrBlob(right->DataType)) {
                SetSize(node, static_cast<int64_t>(left->DataSize()) + right->DataSize() - 1);
            } else if (node->DataType == String) {
                node->SetDataSize(std::max(left->DataSize(), right->DataSize()));
            } else {
                // A result type without a fixed size gives -1, stored here as 0.
                node->SetDataSize(std::max(FixedTypeSize(node->DataType), 0));
                // A Bcd result keeps the finer scale of its operands: 2 and 4 decimals give 4.
                if (node->DataType == Bcd) node->DataDecimals = std::max(left->DataDecimals, right->DataDecimals);
            }
            break;
        }
        case etEXTBINARY: {
            const TExpOperator op = node->TokenOperator;
            if (op == eoLIKE || op == eoNOTLIKE) {
                const int32_t count = std::min(node->ArgumentCount(), 3);
                // At least two operands are visited and at most three. With one argument the loop
                // still reaches index 1, where the missing operand is reported; a third is checked
                // if present.
                for (int32_t i = 0; i < std::max(count, 2); ++i) {
                    VerifyArgument(node, i);
                    CheckStringTypes(Argument(node, i), unknown);
                }
            } else {
                TExpToken* first = Argument(node, 0);
                VerifyToken(first, node);
                const bool packed = node->ConstList != nullptr;
                // SUBIN looks at its first two arguments. A packed list may leave the first
                // operand as the sole argument, so its count is taken as it is; otherwise the
                // minimum of 2 makes a missing operand an error.
                const int32_t count = (op == eoSUBIN || op == eoNOTSUBIN) ? 2
                                      : packed                            ? node->ArgumentCount()
                                                                          : std::max(node->ArgumentCount(), 2);
                // Remembered because the loop below may turn a text first operand into a date, and
                // the arguments already passed were compared with the text.
                const uint8_t firstType = first->DataType;
                for (int32_t i = 1; i < count; ++i) {
                    TExpToken* arg = Argument(node, i);
                    VerifyToken(arg, node);
                    VerifyDateTimeLiteral(first, arg);
                    VerifyDateTimeLiteral(arg, first);
                    // Each argument is compared with the first operand, so the rules of = apply
                    // whatever the node's own operator is.
                    CheckBinaryTypes(eoEQ, first, arg, unknown);
                }
                // A text first operand that a later date or time argument made a date: the texts
                // of the arguments before that one become dates too, so that every argument meets
                // the operand in one type, as a filter on the rows would compare them.
                if (first->DataType != firstType)
                    for (int32_t i = 1; i < count; ++i) {
                        TExpToken* arg = Argument(node, i);
                        VerifyDateTimeLiteral(first, arg);
                        CheckBinaryTypes(eoEQ, first, arg, unknown);
                    }
                if (packed) {
                    // Each packed item is checked as an argument would be. Only a date or time
                    // operand changes items (texts become dates): those go into a new list, as
                    // copies of the tree may share the old one.
                    const TExpConstList& items = *node->ConstList;
                    const bool changes = first->DataType == Date || first->DataType == Time ||
                                         first->DataType == TimeStamp;
                    std::shared_ptr<TExpConstList> verified;
                    if (changes) {
                        verified = std::make_shared<TExpConstList>();
                        // The new list keeps the old one's SourceObject, so the replacement
                        // differs in its items alone.
                        verified->SourceObject = items.SourceObject;
                    }
                    // A packed item goes through the same steps as a separate argument. It gets
                    // this node as its parent, whose operator is not a logical one, so a boolean
                    // item is not rewritten as a comparison.
                    auto check = [&](TExpToken& item) {
                        VerifyToken(&item, node);
                        VerifyDateTimeLiteral(first, &item);
                        VerifyDateTimeLiteral(&item, first);
                        CheckBinaryTypes(eoEQ, first, &item, unknown);
                    };
                    TExpToken reused;
                    for (int32_t i = 0; i < items.Count(); ++i) {
                        if (verified) {
                            // A converted text leaves bytes past the date behind: a node of its own.
                            TExpToken item;
                            items.Load(i, item);
                            check(item);
                            verified->Append(item);
                        } else {
                            items.Load(i, reused);
                            check(reused);
                        }
                    }
                    // The list is replaced only after the loop: items refers to the old list, and
                    // dropping this node's share earlier could destroy it while it is being read.
                    // If an item fails its check, the node still has its old list.
                    if (verified) node->ConstList = std::move(verified);
                }
            }
            // The comparison yields a Boolean whatever its operands are, and being a condition
            // already it needs no TransformBoolean.
            node->DataType = Boolean;
            node->SubType = 0;
            node->DataDecimals = 0;
            node->SetDataSize(2);
            break;
        }
        case etFIELD:
            // The name * stands for no single column and is not looked up. Without a callback, a
            // field keeps the type it came with.
            if (node->FieldName != "*" && FFieldCallback) {
                if (!FFieldCallback(FFieldClientData, node)) ExpectedTokenTypesError(node, TokenTypeBit(etFIELD));
            }
            // This has to follow the callback, which may be what tells that the column is a
            // boolean or an integer.
            TransformBoolean(node);
            break;
        case etCONST:
            TransformBoolean(node);
            break;
        case etFUNC:
            VerifyFunction(node);
            break;
        default:
            break;
    }
}

// Gives a node the common shape of arguments first to last, both included, which the caller must
// have verified already. The steps are: refuse a list of nothing but NULL constants, check
// neighbours against each other, then take type and size from the widest argument.
void TExpressionVerifier::VerifyAlternatives(TExpToken* node, const std::string& name, int32_t first, int32_t last) {
    TExpToken* firstArg = Argument(node, first);
    // Only a NULL constant counts as NULL here: a column's flag tells about the row its buffer
    // holds now (none yet, when a turned-round join builds its filter), not about the expression.
    bool anyValue = false;
    for (int32_t i = first; i <= last; ++i) {
        const TExpToken* arg = Argument(node, i);
        if (arg->TokenType != etCONST || !arg->IsNull) anyValue = true;
    }
    if (!anyValue) GeneralError(firstArg, "At least one of the " + name + " expression arguments must be a non-NULL value");
    // Neighbours are compared, not every pair: arguments 0 to 2 give the pairs 0-1 and 1-2. A
    // single argument gives no pair and passes.
    for (int32_t i = first; i < last; ++i) {
        TExpToken* a = Argument(node, i);
        TExpToken* b = Argument(node, i + 1);
        VerifyDateTimeLiteral(a, b);
        VerifyDateTimeLiteral(b, a);
        // Unknown types are accepted here regardless of the walk's flag, so an alternative without
        // a type does not fail the list.
        CheckArgumentTypes(a, b, true);
    }
    auto take = [node](const TExpToken* arg) {
        node->DataType = arg->DataType;
        node->SubType = arg->SubType;
        node->SetDataSize(arg->DataSize());
        node->DataDecimals = arg->DataDecimals;
    };
    take(firstArg);
    for (int32_t i = first; i <= last; ++i) {
        const TExpToken* arg = Argument(node, i);
        // A larger size or more decimals is enough for an argument to replace the whole shape, not
        // just the larger number. For an Integer of 4 bytes followed by a Float of 8, the result
        // becomes a Float of 8; on equal terms the earlier argument stays.
        if (arg->DataSize() > node->DataSize() || arg->DataDecimals > node->DataDecimals) take(arg);
    }
    // The rewrite copies the node's type and size to its left operand, so it comes after the shape
    // has been settled.
    TransformBoolean(node);
}

// Holds the rules for functions, one case per operator. A case verifies its arguments, checks
// their types and sets the result; the small helpers below cover the common forms of these steps.
// Functions that can yield a boolean end with TransformBoolean, so that they can stand as a
// condition.
void TExpressionVerifier::VerifyFunction(TExpToken* node) {
    const bool unknown = FAllowUnknownTypes;
    const int32_t count = node->ArgumentCount();
    // Verifies an argument and hands it back, so a check can wrap the call. A missing argument is
    // reported in VerifyArgument, so the returned pointer can be used directly.
    auto verified = [&](int32_t index) {
        VerifyArgument(node, index);
        return Argument(node, index);
    };
    auto result = [node](uint8_t type, uint8_t subType = 0) {
        node->DataType = type;
        node->SubType = subType;
        node->DataDecimals = 0;
        // A type without a fixed size keeps the node's present size, and its case has to set one
        // if needed.
        if (int32_t size = FixedTypeSize(type); size > 0) node->SetDataSize(size);
    };
    // Result type, subtype and size of an argument; a BLOB gives a memo.
    auto likeArgument = [node](const TExpToken* arg) {
        node->DataType = arg->DataType;
        node->SubType = arg->DataType == Blob ? exprsubtype::Memo : arg->SubType;
        node->SetDataSize(arg->DataSize());
        node->DataDecimals = 0;
    };
    // Small integers are widened so that a total can outgrow the type of its input: SmallInt and
    // Word give Integer, Integer gives LargeInt. An argument of unknown type gives Float, and the
    // others keep their own shape.
    auto sumResult = [node, &result](const TExpToken* arg) {
        if (arg->DataType == SmallInt || arg->DataType == Word) result(Integer);
        else if (arg->DataType == Integer) result(LargeInt);
        else if (arg->DataType == 0) result(Float);
        else {
            node->DataType = arg->DataType;
            node->SubType = arg->SubType;
            node->SetDataSize(arg->DataSize());
            node->DataDecimals = arg->DataDecimals;
        }
    };

    const TExpOperator op = node->TokenOperator;
    switch (op) {
        case eoSUM:
        case eoRUNSUM: {
            TExpToken* a = verified(0);
            CheckNumericTypes(a, unknown);
            sumResult(a);
            break;
        }
        case eoAVG: {
            TExpToken* a = verified(0);
            // Dates and times are accepted here but not by SUM; sumResult passes them on in their
            // own type.
            CheckNumericDateTimeTypes(a, unknown);
            sumResult(a);
            break;
        }
        case eoCOUNT:
            // The argument's type does not matter for a count, so it is verified but not checked.
            verified(0);
            result(Integer);
            break;
        case eoMIN:
        case eoMAX: {
            TExpToken* a = verified(0);
            CheckStringNumericDateTimeTypes(a, unknown);
            if (a->DataType == 0) {
                result(Float);
            } else {
                node->DataType = a->DataType;
                // The result is an ordinary number, not an auto-increment column, so that subtype
                // is dropped while others are kept.
                node->SubType = a->SubType == exprsubtype::AutoInc ? 0 : a->SubType;
                node->SetDataSize(a->DataSize());
                node->DataDecimals = a->DataDecimals;
            }
            break;
        }
        case eoSTDDEV:
            CheckNumericTypes(verified(0), unknown);
            result(Float);
            break;
        case eoLIST:
            CheckStringTypes(verified(0), unknown);
            // The second argument is optional, so it is touched only when the count shows that it
            // is there.
            if (count > 1) CheckStringTypes(verified(1), unknown);
            node->DataType = Blob;
            node->SubType = exprsubtype::Memo;
            node->DataDecimals = 0;
            break;
        case eoUPPER:
        case eoLOWER: {
            TExpToken* a = verified(0);
            CheckStringTypes(a, unknown);
            likeArgument(a);
            break;
        }
        case eoSUBSTRING: {
            TExpToken* a = verified(0);
            CheckStringTypes(a, unknown);
            CheckIntegerTypes(verified(1), unknown);
            if (count > 2) CheckIntegerTypes(verified(2), unknown);
            likeArgument(a);
            break;
        }
        case eoREPLACE:
            for (int32_t i = 0; i < 3; ++i) CheckStringTypes(verified(i), unknown);
            // The result takes its shape from argument 2, not from the first one as in SUBSTRING
            // or LEFT.
            likeArgument(Argument(node, 2));
            break;
        case eoPOS:
        case eoOCCURS:
            CheckStringTypes(verified(0), unknown);
            CheckStringTypes(verified(1), unknown);
            result(Integer);
            break;
        case eoTRIMLEADING:
        case eoTRIMTRAILING:
        case eoTRIMBOTH:
            CheckStringTypes(verified(0), unknown);
            CheckStringTypes(verified(1), unknown);
            // Here argument 1 gives the result its shape; argument 0 is only checked to be text.
            likeArgument(Argument(node, 1));
            break;
        case eoLENGTH:
            CheckStringTypes(verified(0), unknown);
            result(Integer);
            break;
        case eoLEFT:
        case eoRIGHT: {
            TExpToken* a = verified(0);
            CheckStringTypes(a, unknown);
            CheckIntegerTypes(verified(1), unknown);
            likeArgument(a);
            break;
        }
        case eoREPEAT: {
            TExpToken* a = verified(0);
            CheckStringTypes(a, unknown);
            TExpToken* times = verified(1);
            CheckIntegerTypes(times, unknown);
            likeArgument(a);
            // The size can be worked out in advance only when the count is a constant. A text of
            // size 3, two characters and a terminator, repeated 4 times gives (3 - 1) * 4 + 1 = 9.
            // With a computed count the result keeps the size of the argument.
            if (times->TokenType == etCONST)
                SetSize(node, (static_cast<int64_t>(a->DataSize()) - 1) * ValueAsInt32(*times) + 1);
            break;
        }
        case eoCONCAT: {
            TExpToken* a = verified(0);
            TExpToken* b = verified(1);
            CheckStringTypes(a, unknown);
            CheckStringTypes(b, unknown);
            // Typed and sized exactly as the + operator on two texts; keep the two in step when
            // either changes.
            node->DataType = BinaryResultType(eoADD, a->DataType, b->DataType);
            node->SubType = BinaryResultSubType(eoADD, a->DataType, a->SubType, b->DataType, b->SubType);
            node->DataDecimals = 0;
            SetSize(node, static_cast<int64_t>(a->DataSize()) + b->DataSize() - 1);
            break;
        }
        case eoCAST: {
            TExpToken* a = verified(0);
            // A NULL constant has no value to convert, so it may be cast without the type check.
            // The node stands for the target, since its DataType names it.
            if (!(a->TokenType == etCONST && a->IsNull)) CheckCastTypes(a, node, unknown);
            // The size and decimals are settled before TransformBoolean, which may turn this node
            // into a comparison and move the cast to its left operand.
            VerifyDataTypeToken(node);
            TransformBoolean(node);
            break;
        }
        case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY:
        case eoEXTRACTDAYOFWEEK: case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE:
        case eoEXTRACTSECOND: case eoEXTRACTMSECOND: {
            TExpToken* a = verified(0);
            // The text is tried as Date, then Time, then TimeStamp, stopping at the first that
            // reads. A failed attempt leaves the node unchanged, so the next one starts from the
            // same text; the error is raised when all three fail.
            if (a->DataType == String && !ConvertStringToDateTime(a, Date) && !ConvertStringToDateTime(a, Time) &&
                !ConvertStringToDateTime(a, TimeStamp))
                ExpectedTypesError(a, DateTimeTypes());
            CheckDateTimeTypes(a, unknown);
            result(Integer);
            break;
        }
        case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS:
        case eoMSECSMSECS:
            CheckNumericTypes(verified(0), unknown);
            result(Integer);
            break;
        case eoIF:
            CheckBooleanTypes(verified(0), unknown);
            verified(1);
            verified(2);
            // The condition is held to be boolean or integer above; only the two branches,
            // arguments 1 and 2, decide the result.
            VerifyAlternatives(node, "IF", 1, 2);
            break;
        case eoIFNULL:
            for (int32_t i = 0; i < 3; ++i) verified(i);
            VerifyAlternatives(node, "IFNULL", 1, 2);
            break;
        case eoCOALESCE:
            // The minimum of 1 makes an empty list fail on its missing first operand instead of
            // passing with nothing verified.
            for (int32_t i = 0; i < std::max(count, 1); ++i) verified(i);
            VerifyAlternatives(node, "COALESCE", 0, std::max(count, 1) - 1);
            break;
        case eoNULLIF: {
            verified(0);
            verified(1);
            VerifyAlternatives(node, "NULLIF", 0, 1);
            // Scratch node of the evaluator; a second verification reuses it.
            if (!node->GetArgumentExpToken(2)) {
                TExpTree scratch(new TExpToken);
                node->SetArgumentExpToken(2, scratch.release());
            }
            TExpToken* scratch = node->GetArgumentExpToken(2);
            scratch->DataType = Boolean;
            scratch->SetDataSize(2);
            scratch->UpperExpToken = node;
            break;
        }
        case eoABS: {
            TExpToken* a = verified(0);
            CheckNumericTypes(a, unknown);
            node->DataType = a->DataType;
            node->SubType = a->SubType;
            node->SetDataSize(a->DataSize());
            node->DataDecimals = a->DataDecimals;
            break;
        }
        case eoROUND:
        case eoTRUNCATE: {
            TExpToken* a = verified(0);
            CheckNumericTypes(a, unknown);
            // The second argument is optional and does not affect the result's type, which follows
            // the number being rounded.
            if (count > 1) CheckIntegerTypes(verified(1), unknown);
            node->DataType = a->DataType;
            node->SubType = a->SubType;
            node->SetDataSize(a->DataSize());
            node->DataDecimals = a->DataDecimals;
            break;
        }
        case eoMOD: {
            TExpToken* a = verified(0);
            TExpToken* b = verified(1);
            CheckIntegerTypes(a, unknown);
            CheckIntegerTypes(b, unknown);
            node->DataType = BinaryResultType(eoMOD, a->DataType, b->DataType);
            node->SubType = BinaryResultSubType(eoMOD, a->DataType, a->SubType, b->DataType, b->SubType);
            node->DataDecimals = 0;
            node->SetDataSize(std::max(FixedTypeSize(node->DataType), 0));
            break;
        }
        case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP: case eoLOG:
        case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN:
            CheckNumericTypes(verified(0), unknown);
            result(Float);
            break;
        case eoATAN2:
        case eoPOWER:
            CheckNumericTypes(verified(0), unknown);
            CheckNumericTypes(verified(1), unknown);
            result(Float);
            break;
        case eoCEILING:
        case eoFLOOR:
            CheckNumericTypes(verified(0), unknown);
            result(LargeInt);
            break;
        case eoPI:
            result(Float);
            break;
        case eoRAND:
            if (count > 0) CheckIntegerTypes(verified(0), unknown);
            result(Float);
            break;
        case eoSIGN:
            CheckNumericTypes(verified(0), unknown);
            result(Integer);
            break;
        case eoTEXTSEARCH:
        case eoTEXTOCCURS: {
            CheckStringTypes(verified(0), unknown);
            TExpToken* column = verified(1);
            CheckStringTypes(column, unknown);
            // A computed text is not accepted as argument 1: it must be a field node, even though
            // its type already fits.
            CheckFieldTokenType(column);
            if (op == eoTEXTSEARCH) {
                result(Boolean);
                // The result is a Boolean, so a search standing alone or under NOT, AND or OR is
                // turned into a comparison with TRUE; the count in the other branch is not.
                TransformBoolean(node);
            } else {
                result(Integer);
            }
            break;
        }
        case eoLASTAUTOINC:
        case eoIDENTCURRENT: {
            TExpToken* table = verified(0);
            CheckStringTypes(table, unknown);
            // The table name is read during this verification, so it has to be a constant: a
            // column's text could differ from row to row.
            CheckConstantTokenType(table);
            result(Integer);
            // The table is added only while the node has no data source, so a repeated
            // verification does not add it again once one is set. Without a query host or client
            // data the node stays unbound.
            if (!node->DataSource && FQueryHost && FFieldClientData) {
                const char* text = reinterpret_cast<const char*>(table->Value());
                // The name ends at the first zero byte or at the end of the buffer, so a value
                // without a terminator is not read past its end.
                const std::string name(text, strnlen(text, static_cast<size_t>(table->ValueBufferSize())));
                node->DataSource = FQueryHost->AddExtraSourceTable(FFieldClientData, name);
            }
            break;
        }
        case eoCUSTOMFUNC: {
            const TFunctionDefinition* definition = ExprFunctionDefinitionByName(node->TokenLiteral);
            if (!definition) break;
            // The declared count is capped at MaxParams, which keeps the index into
            // ParamDefinitions within that bound.
            const int32_t params = std::min<int32_t>(definition->ParamCount, TFunctionDefinition::MaxParams);
            for (int32_t i = 0; i < std::min(count, params); ++i) {
                TExpToken* arg = verified(i);
                // A temporary node with the declared type and subtype takes the left side of the
                // check, so the argument is compared with the parameter as with a neighbouring
                // value. It borrows the argument's line and column so that an error points at the
                // call.
                TExpToken parameter;
                parameter.DataType = definition->ParamDefinitions[i][0];
                parameter.SubType = definition->ParamDefinitions[i][1];
                parameter.Line = arg->Line;
                parameter.Column = arg->Column;
                CheckArgumentTypes(&parameter, arg, unknown);
            }
            TransformBoolean(node);
            break;
        }
        case eoCASE: {
            verified(0);
            // The results node has its type only after its own verification, where the CASERESULT
            // case picks a shape from its alternatives; this node then takes over that shape.
            TExpToken* results = verified(1);
            node->DataType = results->DataType;
            node->SubType = results->SubType;
            node->SetDataSize(results->DataSize());
            node->DataDecimals = results->DataDecimals;
            break;
        }
        case eoCASEOPTION:
            // Each WHEN condition must be boolean or integer. This node gets no result type here,
            // as CASE takes its shape from the results node.
            for (int32_t i = 0; i < count; ++i) CheckBooleanTypes(verified(i), unknown);
            break;
        case eoCASERESULT:
            for (int32_t i = 0; i < std::max(count, 1); ++i) verified(i);
            // The results are matched like the arguments of COALESCE: with three of them the range
            // is 0 to 2, and at least one must not be a NULL constant.
            VerifyAlternatives(node, "CASE..THEN", 0, std::max(count, 1) - 1);
            break;
        default:
            break;
    }
}

}  // namespace korvel
