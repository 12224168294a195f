/*
 * Answers the verifier's type questions from fixed sets and a result table. An operator's left
 * operand is held against one pair of sets, and the left operand's type then picks the pair for
 * the right operand; TypesFit makes the actual test. The result functions work from type codes
 * alone and do not repeat those checks, so they can give a type for operands that the pairs turn
 * down. A null pair means that nothing is checked, and a result type of 0 means that the table has
 * no entry. The same pairs are turned into words for error messages, and nothing here changes
 * after its first use.
 */
#include "engine/lib/expr/typerules.h"

namespace korvel {

using namespace exprtype;

// Codes must lie between 0 and 255: bitset::set throws out_of_range for others, and a negative
// code becomes a huge index and throws too.
TTypePair::TTypePair(std::initializer_list<int> types, std::initializer_list<int> subTypes) {
    for (int t : types) Types.set(static_cast<size_t>(t));
    for (int s : subTypes) SubTypes.set(static_cast<size_t>(s));
}

namespace typepairs {
// Each pair is a local static behind a function, built on the first call. Other static objects can
// therefore use it during start-up, whatever the order of initialization.
#define KORVEL_TYPE_PAIR(name, types, subtypes)          \
    const TTypePair& name() {                            \
        static const TTypePair pair(types, subtypes);    \
        return pair;                                     \
    }
// The parentheses keep the commas of a list together, so that it passes as one macro argument and
// becomes a braced initializer. L() gives an empty set.
#define L(...) {__VA_ARGS__}
// Wide-character strings (subtype 32) hold 8-bit text like the other strings: they compare,
// concatenate and take values as strings do.
KORVEL_TYPE_PAIR(STR, L(1), L(0, 31, 32, 50))
KORVEL_TYPE_PAIR(STR_OR_MEMO, L(1, 3), L(0, 22, 31, 32, 50))
KORVEL_TYPE_PAIR(MEMO, L(3), L(22))
KORVEL_TYPE_PAIR(ANY_BLOB, L(3), L(0, 22, 26))
KORVEL_TYPE_PAIR(NONE, L(), L())
KORVEL_TYPE_PAIR(DATE_TS, L(2, 11), L(0))
KORVEL_TYPE_PAIR(DT, L(2, 10, 11), L(0))
KORVEL_TYPE_PAIR(TIME, L(10), L(0))
KORVEL_TYPE_PAIR(BOOL, L(4), L(0))
KORVEL_TYPE_PAIR(BOOL_INT, L(4, 5, 6, 12, 18), L(0, 29))
KORVEL_TYPE_PAIR(INT, L(5, 6, 12, 18), L(0, 29))
KORVEL_TYPE_PAIR(NUM, L(5, 6, 7, 8, 12, 18), L(0, 21, 29))
KORVEL_TYPE_PAIR(NUM_BOOL, L(4, 5, 6, 7, 8, 12, 18), L(0, 21, 29))
KORVEL_TYPE_PAIR(NUM_DT, L(2, 5, 6, 7, 8, 10, 11, 12, 18), L(0, 21, 29))
KORVEL_TYPE_PAIR(STR_NUM_DT, L(1, 2, 5, 6, 7, 8, 10, 11, 12, 18), L(0, 21, 29, 31, 32, 50))
KORVEL_TYPE_PAIR(BYTES, L(9, 15), L(0))
KORVEL_TYPE_PAIR(ALL, L(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18), L(0, 21, 22, 26, 29, 31, 32, 50))
KORVEL_TYPE_PAIR(ORDERED, L(1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18), L(0, 21, 22, 29, 31, 32, 50))
KORVEL_TYPE_PAIR(ADDABLE, L(1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 18), L(0, 21, 22, 29, 31, 32, 50))
#undef L
#undef KORVEL_TYPE_PAIR
}  // namespace typepairs

namespace {

bool IsIntType(uint8_t t) { return t == SmallInt || t == Integer || t == Word || t == LargeInt; }
// Leaves out LargeInt, unlike IsIntType, so the table can tell an Integer result from a LargeInt
// one.
bool IsSmallInt(uint8_t t) { return t == SmallInt || t == Integer || t == Word; }  // "INT" of the result table
bool IsNumber(uint8_t t) { return IsIntType(t) || t == Float || t == Bcd; }

const TTypePair* StringOrMemoRight(const TExpToken& right) {
    // A string on the right gets the narrow pair, which has no memo subtype. The wide pair would
    // also let through a String with subtype 22, because types and subtypes are tested apart.
    return right.DataType == String ? &typepairs::STR() : &typepairs::STR_OR_MEMO();
}

// The right-hand types that go with a left operand that is neither a text nor a BLOB.
const TTypePair* ScalarRightPair(uint8_t t) {
    // Date and TimeStamp fit each other, while Time fits only Time.
    if (t == Date || t == TimeStamp) return &typepairs::DATE_TS();
    if (t == Boolean) return &typepairs::BOOL_INT();
    // Integers accept a Boolean on the right, but Float and Bcd below do not.
    if (IsIntType(t)) return &typepairs::NUM_BOOL();
    if (t == Float || t == Bcd) return &typepairs::NUM();
    if (t == Bytes || t == VarBytes) return &typepairs::BYTES();
    if (t == Time) return &typepairs::TIME();
    return nullptr;
}

const TTypePair* EqualRightPair(const TExpToken& left, const TExpToken& right) {
    const uint8_t t = left.DataType;
    if (t == String || (t == Blob && left.SubType == exprsubtype::Memo)) return StringOrMemoRight(right);
    // The empty pair turns down every known type, so beside a BLOB that is not a memo only an
    // operand of type 0 can pass, and only when unknown types are allowed.
    if (t == Blob) return &typepairs::NONE();
    return ScalarRightPair(t);
}

// One direction of the result-type table; 0 when it has no entry.
uint8_t ResultTypeEntry(TExpOperator op, uint8_t a, uint8_t b) {
    const bool intOrLarge = IsIntType(a);
    // Entries are written for one operand order where possible; BinaryResultType looks again with
    // the operands swapped. Integer + Date finds nothing here but matches as Date + Integer and
    // gives Date.
    if (op == eoADD) {
        if (a == String && b == String) return String;
        if ((a == String || a == Blob) && b == Blob) return Blob;
        if ((a == Date || a == Time || a == TimeStamp) && IsIntType(b)) return a;
    }
    if (op == eoADD || op == eoSUB || op == eoMUL) {
        // Two small integer types widen to Integer, so SmallInt + Word is Integer. With a LargeInt
        // on either side the result is LargeInt.
        if (IsSmallInt(a) && IsSmallInt(b)) return Integer;
        if (intOrLarge && b == LargeInt) return LargeInt;
        // Float wins over Bcd: Bcd + Float has no entry of its own and is found swapped, as Float
        // + Bcd.
        if (a == Float && (IsIntType(b) || b == Float || b == Bcd)) return Float;
        if (a == Bcd && (IsIntType(b) || b == Bcd)) return Bcd;
    }
    if (op == eoSUB) {
        if (a == Date && b == Date) return Integer;
        if (a == Time && b == Time) return Integer;
        if ((a == Date || a == Time || a == TimeStamp) && IsIntType(b)) return a;
        // A difference that involves a TimeStamp is a Float, while Date - Date and Time - Time
        // above give an Integer.
        if (a == TimeStamp && (b == Date || b == Time || b == TimeStamp)) return Float;
        if ((a == Date || a == Time) && b == TimeStamp) return Float;
    }
    if (op == eoDIV) {
        // Dividing two integers gives a Float, so 1 / 2 is not typed as a whole number.
        if (intOrLarge && IsIntType(b)) return Float;
        if (a == Float && IsNumber(b)) return Float;
        if (a == Bcd && (IsIntType(b) || b == Bcd)) return Bcd;
    }
    if (op == eoMOD) {
        if (IsSmallInt(a) && IsSmallInt(b)) return Integer;
        if (intOrLarge && b == LargeInt) return LargeInt;
    }
    return 0;
}

}  // namespace

bool TypesFit(const TExpToken& token, const TTypePair& pair, bool allowUnknownTypes) {
    if (allowUnknownTypes && token.DataType == 0) return true;
    // The pair does not tie a subtype to a type: NUM passes subtype 21 on an Integer as well as on
    // a Float. Both codes are single bytes, so they stay within the 256 bits.
    return pair.Types.test(token.DataType) && pair.SubTypes.test(token.SubType);
}

const TTypePair* BinaryLeftPair(TExpOperator op) {
    switch (op) {
        case eoEQ: case eoNE: return &typepairs::ALL();
        // ORDERED is ALL without Boolean and without subtype 26, so those pass on the left of =
        // and <> but not of < or >.
        case eoGT: case eoLT: case eoGE: case eoLE: return &typepairs::ORDERED();
        case eoAND: case eoOR: return &typepairs::BOOL();
        case eoADD: return &typepairs::ADDABLE();
        case eoSUB: return &typepairs::NUM_DT();
        case eoMUL: case eoDIV: return &typepairs::NUM();
        case eoMOD: return &typepairs::INT();
        default: return nullptr;
    }
}

const TTypePair* BinaryRightPair(TExpOperator op, const TExpToken& left, const TExpToken& right) {
    // Subtraction takes more than the named pairs offer: Date minus Date or an integer, Time minus
    // Time or an integer, and TimeStamp minus any of the three or an integer.
    static const TTypePair kSubDate({2, 5, 6, 12, 18}, {0, 29});
    static const TTypePair kSubTime({5, 6, 10, 12, 18}, {0, 29});
    static const TTypePair kSubTimeStamp({2, 5, 6, 10, 11, 12, 18}, {0, 29});
    const uint8_t t = left.DataType;
    switch (op) {
        case eoEQ: case eoNE:
            return EqualRightPair(left, right);
        case eoGT: case eoLT: case eoGE: case eoLE:
            // Narrower than for equality, where an integer also accepts a Boolean: n = TRUE passes
            // and n > TRUE does not.
            if (IsIntType(t)) return &typepairs::NUM();
            if (t == Bytes || t == VarBytes) return nullptr;
            return EqualRightPair(left, right);
        case eoAND: case eoOR:
            return t == Boolean ? &typepairs::BOOL() : nullptr;
        case eoADD:
            if (t == String || (t == Blob && left.SubType == exprsubtype::Memo)) return StringOrMemoRight(right);
            if (t == Blob) return &typepairs::NONE();
            // A date or time can only be moved by an integer; adding two dates is turned down.
            // With the integer on the left, NUM_DT below allows the date on the right.
            if (t == Date || t == Time || t == TimeStamp) return &typepairs::INT();
            if (IsIntType(t)) return &typepairs::NUM_DT();
            if (t == Float || t == Bcd) return &typepairs::NUM();
            return nullptr;
        case eoSUB:
            if (t == Date) return &kSubDate;
            if (t == Time) return &kSubTime;
            if (t == TimeStamp) return &kSubTimeStamp;
            if (IsNumber(t)) return &typepairs::NUM();
            return nullptr;
        case eoMUL: case eoDIV:
            return IsNumber(t) ? &typepairs::NUM() : nullptr;
        case eoMOD:
            return IsIntType(t) ? &typepairs::INT() : nullptr;
        default:
            return nullptr;
    }
}

const TTypePair* ArgumentRightPair(const TExpToken& left, const TExpToken& right) {
    const uint8_t t = left.DataType;
    if (t == String) return StringOrMemoRight(right);
    // BLOBs are where this differs from EqualRightPair. A memo beside anything but a string asks
    // for MEMO alone, and other BLOBs accept any BLOB instead of none.
    if (t == Blob && left.SubType == exprsubtype::Memo)
        return right.DataType == String ? &typepairs::STR() : &typepairs::MEMO();
    if (t == Blob) return &typepairs::ANY_BLOB();
    return ScalarRightPair(t);
}

const TTypePair* CastSourcePair(uint8_t targetType) {
    static const TTypePair kToNumber({1, 4, 5, 6, 7, 8, 9, 12, 15, 18}, {0, 21, 29, 31});
    // Text and byte sources suit all three date targets. A Date target also takes a TimeStamp but
    // no Time, a Time target takes a TimeStamp but no Date, and a TimeStamp target takes both.
    static const TTypePair kToDate({1, 2, 9, 11, 15}, {0, 31});
    static const TTypePair kToTime({1, 9, 10, 11, 15}, {0, 31});
    static const TTypePair kToTimeStamp({1, 2, 9, 10, 11, 15}, {0, 31});
    switch (targetType) {
        case Boolean: case SmallInt: case Integer: case Float: case Bcd: case Word: case LargeInt:
            return &kToNumber;
        case Date: return &kToDate;
        case Time: return &kToTime;
        case TimeStamp: return &kToTimeStamp;
        default: return nullptr;
    }
}

// NOT gives Boolean whatever its operand is, while a sign keeps the operand's type.
uint8_t UnaryResultType(TExpOperator op, uint8_t type) {
    if (op == eoNOT) return Boolean;
    if (op == eoMINUS || op == eoPLUS) return type;
    return 0;
}

uint8_t UnaryResultSubType(TExpOperator op, uint8_t subType) {
    return (op == eoMINUS || op == eoPLUS) ? subType : 0;
}

uint8_t BinaryResultType(TExpOperator op, uint8_t leftType, uint8_t rightType) {
    // The range test relies on the six comparison operators standing together in the enum, from
    // eoEQ to eoLE; an operator put between them would become Boolean as well.
    if ((op >= eoEQ && op <= eoLE) || op == eoAND || op == eoOR) return Boolean;
    if (uint8_t t = ResultTypeEntry(op, leftType, rightType)) return t;
    // The swap ignores that subtraction has an order: Integer - Date finds the entry for Date -
    // Integer and gives Date. BinaryRightPair is what turns that case down, since a number on the
    // left of eoSUB accepts only NUM.
    return ResultTypeEntry(op, rightType, leftType);
}

uint8_t BinaryResultSubType(TExpOperator op, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType) {
    if (op == eoADD) {
        // Called in both orders, this is true as soon as either operand is a BLOB, whatever its
        // subtype. It comes before the Money test, so a sum with a BLOB is a Memo even when the
        // other side is Money.
        auto memo = [](uint8_t a, uint8_t b) { return a == Blob || (a == String && b == Blob); };
        if (memo(leftType, rightType) || memo(rightType, leftType)) return exprsubtype::Memo;
    }
    if ((op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) &&
        (leftSubType == exprsubtype::Money || rightSubType == exprsubtype::Money))
        return exprsubtype::Money;
    // Reached by eoMOD, for instance, which drops Money.
    return 0;
}

std::string DataTypeNames(const TTypePair& pair) {
    // A subtype of -1 matches whatever subtypes the pair has. The table's order is the order of
    // the names in the message.
    static const struct { int Type; int SubType; const char* Name; } kNames[] = {
        {1, 31, "FixedChar"}, {1, 50, "GUID"},     {1, 0, "String"},     {9, -1, "Bytes"},
        {15, -1, "VarBytes"}, {4, -1, "Boolean"},  {5, -1, "SmallInt"},  {12, -1, "Word"},
        {6, 29, "AutoInc"},   {6, 0, "Integer"},   {18, -1, "LargeInt"}, {7, 21, "Currency"},
        {7, 0, "Float"},      {8, -1, "BCD"},      {2, -1, "Date"},      {10, -1, "Time"},
        {11, -1, "Timestamp"}, {3, 22, "Memo"},    {3, 26, "Graphic"},   {3, 0, "BLOB"}};
    std::string text = "NULL";
    int appended = 0;
    for (const auto& n : kNames) {
        if (!pair.Types.test(static_cast<size_t>(n.Type))) continue;
        if (n.SubType >= 0 && !pair.SubTypes.test(static_cast<size_t>(n.SubType))) continue;
        text += ", ";
        text += n.Name;
        ++appended;
    }
    // Replaces the blank before the last name: "NULL, Date, Timestamp" becomes "NULL, Date, or
    // Timestamp". This works because no name in the table contains a blank. With one name or none
    // the text stays as it is, and the empty pair gives "NULL expression".
    if (appended > 1) text.replace(text.rfind(' '), 1, " or ");
    return text + " expression";
}

std::string TokenTypeNames(TExpTokenTypeSet tokenTypes) {
    // etNULL and etTUPLE have no wording, so a set that holds them is described by its other kinds
    // alone.
    static const struct { TExpTokenType Type; const char* Name; } kNames[] = {
        {etUNARY, "unary operator"}, {etBINARY, "binary operator"},  {etCOMPARE, "compare operator"},
        {etEXTBINARY, "extended binary operator"}, {etFIELD, "column name"}, {etCONST, "constant value"},
        {etFUNC, "function name"}};
    std::string text;
    int count = 0;
    for (const auto& n : kNames) {
        if (!(tokenTypes & TokenTypeBit(n.Type))) continue;
        if (count++) text += ", ";
        text += n.Name;
    }
    // These names contain blanks, so the last ", " is searched for and the blank after its comma
    // replaced: "unary operator, column name, constant value" becomes "unary operator, column
    // name, or constant value".
    if (count > 1) text.replace(text.rfind(", ") + 1, 1, " or ");
    return text;
}

}  // namespace korvel
