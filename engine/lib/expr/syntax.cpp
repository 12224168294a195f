// Function-call syntax (built-in functions, aggregates, CASE, CAST, custom functions) and the SQL
// data type names.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/lib/expr/parser.h"

namespace korvel {

namespace {

// Clears only the all-fields switch: options 6 (all fields plus extended predicates) become 4. The
// other switches, aggregates included, pass on to the arguments unchanged.
constexpr TParseOptions Reduced(TParseOptions options) {
    return static_cast<TParseOptions>(options & ~ParseOption(pmAllowAllFields));
}

// In the shapes below, E1, E5 and E8 stand for ParseExpression1, 5 and 8, and "KW|," for a keyword
// or a comma in its place. ParseFunction deals with Case, NoArguments and Rand before it demands
// an opening parenthesis; the other forms are cases of its switch.
enum class Syntax {
    One,            // (E5)
    TwoKeyword,     // (E5 KW|, E5)
    TwoKeywordE8,   // (E5 KW|, E8)
    TwoComma,       // (E5, E5)
    OptionalE8,     // (E5 [KW|, E8])
    Substring,      // (E5 FROM|, E5 [FOR|, E5])
    Replace,        // (E5 WITH|, E5 IN|, E5)
    Trim,           // (LEADING|TRAILING|BOTH E8 FROM|, E5)
    TrimBlanks,     // (E5) with a made " " constant as argument 0
    Extract,        // (part FROM|, E5)
    NoArguments,    // optional ()
    Rand,           // none, (), (E5) or (RANGE E5)
    Conditional,    // (E1 THEN|, E1 ELSE|, E1)
    NullIf,         // (E1, E1)
    Coalesce,       // (E1 {, E1})
    Case,
    Cast,
    TableName,      // (E8)
};

struct FunctionSyntax {
    const char* Name;
    TExpOperator Op;
    Syntax Form;
    // Zero leaves the node's data type as NewToken made it, as for ABS or COALESCE; the size is
    // then not looked at either.
    uint8_t Type;
    int32_t Size;
    const char* Keyword;  // the keyword alternative to the comma
    const char* Words;    // the words of the error when neither is there
};

// Names the same ten parts, in the same order, as kParts in ParseFunction; a change to one list
// needs the same change in the other.
constexpr const char* kExtractWords =
    "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND";

using namespace exprtype;

// Searched from the top, ignoring case, and the first match wins. An alias is a row of its own
// with the same operator, such as CEIL and CEILING. The operators given for TRIM and EXTRACT are
// only starting values, since the word after the parenthesis replaces them.
const FunctionSyntax kFunctions[] = {
    {"LOWER", eoLOWER, Syntax::One, String, 0, nullptr, nullptr},
    {"LCASE", eoLOWER, Syntax::One, String, 0, nullptr, nullptr},
    {"UPPER", eoUPPER, Syntax::One, String, 0, nullptr, nullptr},
    {"UCASE", eoUPPER, Syntax::One, String, 0, nullptr, nullptr},
    {"LEFT", eoLEFT, Syntax::TwoKeyword, String, 0, "FOR", "FOR or ,"},
    {"RIGHT", eoRIGHT, Syntax::TwoKeyword, String, 0, "FOR", "FOR or ,"},
    {"REPEAT", eoREPEAT, Syntax::TwoKeyword, String, 0, "FOR", "FOR or ,"},
    {"CONCAT", eoCONCAT, Syntax::TwoKeyword, String, 0, "WITH", "WITH or ,"},
    {"LENGTH", eoLENGTH, Syntax::One, Integer, 4, nullptr, nullptr},
    {"SUBSTRING", eoSUBSTRING, Syntax::Substring, String, 0, "FROM", "FROM or ,"},
    {"REPLACE", eoREPLACE, Syntax::Replace, String, 0, "WITH", "WITH or ,"},
    {"POS", eoPOS, Syntax::TwoKeyword, Integer, 4, "IN", "IN or ,"},
    {"POSITION", eoPOS, Syntax::TwoKeyword, Integer, 4, "IN", "IN or ,"},
    {"OCCURS", eoOCCURS, Syntax::TwoKeyword, Integer, 4, "IN", "IN or ,"},
    {"CAST", eoCAST, Syntax::Cast, 0, 0, "AS", "AS or ,"},
    {"TRIM", eoTRIMBOTH, Syntax::Trim, String, 0, "FROM", "FROM or ,"},
    {"ALLTRIM", eoTRIMBOTH, Syntax::TrimBlanks, String, 0, nullptr, nullptr},
    {"LTRIM", eoTRIMLEADING, Syntax::TrimBlanks, String, 0, nullptr, nullptr},
    {"RTRIM", eoTRIMTRAILING, Syntax::TrimBlanks, String, 0, nullptr, nullptr},
    {"EXTRACT", eoEXTRACTYEAR, Syntax::Extract, Integer, 4, "FROM", "FROM or ,"},
    {"YEARSFROMMSECS", eoMSECSYEARS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"DAYSFROMMSECS", eoMSECSDAYS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"HOURSFROMMSECS", eoMSECSHOURS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"MINSFROMMSECS", eoMSECSMINS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"SECSFROMMSECS", eoMSECSSECS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"MSECSFROMMSECS", eoMSECSMSECS, Syntax::One, Integer, 4, nullptr, nullptr},
    {"ABS", eoABS, Syntax::One, 0, 0, nullptr, nullptr},
    {"ROUND", eoROUND, Syntax::OptionalE8, 0, 0, "TO", nullptr},
    {"MOD", eoMOD, Syntax::TwoComma, 0, 0, nullptr, nullptr},
    {"ACOS", eoACOS, Syntax::One, Float, 8, nullptr, nullptr},
    {"ASIN", eoASIN, Syntax::One, Float, 8, nullptr, nullptr},
    {"ATAN", eoATAN, Syntax::One, Float, 8, nullptr, nullptr},
    {"ATAN2", eoATAN2, Syntax::TwoComma, Float, 8, nullptr, nullptr},
    {"CEILING", eoCEILING, Syntax::One, LargeInt, 8, nullptr, nullptr},
    {"CEIL", eoCEILING, Syntax::One, LargeInt, 8, nullptr, nullptr},
    {"COS", eoCOS, Syntax::One, Float, 8, nullptr, nullptr},
    {"COT", eoCOT, Syntax::One, Float, 8, nullptr, nullptr},
    {"DEGREES", eoDEGREES, Syntax::One, Float, 8, nullptr, nullptr},
    {"EXP", eoEXP, Syntax::One, Float, 8, nullptr, nullptr},
    {"FLOOR", eoFLOOR, Syntax::One, LargeInt, 8, nullptr, nullptr},
    {"LOG", eoLOG, Syntax::One, Float, 8, nullptr, nullptr},
    {"LOG10", eoLOG10, Syntax::One, Float, 8, nullptr, nullptr},
    {"PI", eoPI, Syntax::NoArguments, Float, 8, nullptr, nullptr},
    {"POWER", eoPOWER, Syntax::TwoKeyword, Float, 8, "TO", "TO or ,"},
    {"RADIANS", eoRADIANS, Syntax::One, Float, 8, nullptr, nullptr},
    {"RAND", eoRAND, Syntax::Rand, Float, 8, nullptr, nullptr},
    {"SIGN", eoSIGN, Syntax::One, Integer, 4, nullptr, nullptr},
    {"SIN", eoSIN, Syntax::One, Float, 8, nullptr, nullptr},
    {"SQRT", eoSQRT, Syntax::One, Float, 8, nullptr, nullptr},
    {"TAN", eoTAN, Syntax::One, Float, 8, nullptr, nullptr},
    {"TRUNCATE", eoTRUNCATE, Syntax::OptionalE8, 0, 0, "TO", nullptr},
    {"TRUNC", eoTRUNCATE, Syntax::OptionalE8, 0, 0, "TO", nullptr},
    {"IF", eoIF, Syntax::Conditional, 0, 0, nullptr, nullptr},
    {"IFNULL", eoIFNULL, Syntax::Conditional, 0, 0, nullptr, nullptr},
    {"NULLIF", eoNULLIF, Syntax::NullIf, 0, 0, nullptr, nullptr},
    {"COALESCE", eoCOALESCE, Syntax::Coalesce, 0, 0, nullptr, nullptr},
    {"CASE", eoCASE, Syntax::Case, 0, 0, nullptr, nullptr},
    {"TEXTSEARCH", eoTEXTSEARCH, Syntax::TwoKeywordE8, Boolean, 0, "IN", "IN or ,"},
    {"TEXTOCCURS", eoTEXTOCCURS, Syntax::TwoKeywordE8, Word, 0, "IN", "IN or ,"},
    {"LASTAUTOINC", eoLASTAUTOINC, Syntax::TableName, Integer, 4, nullptr, nullptr},
    {"IDENT_CURRENT", eoIDENTCURRENT, Syntax::TableName, Integer, 4, nullptr, nullptr},
    {"CURRENT_DATE", eoCURDATE, Syntax::NoArguments, Date, 4, nullptr, nullptr},
    {"CURRENT_TIME", eoCURTIME, Syntax::NoArguments, Time, 4, nullptr, nullptr},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, Syntax::NoArguments, TimeStamp, 8, nullptr, nullptr},
    {"CURRENT_GUID", eoCURGUID, Syntax::NoArguments, String, 39, nullptr, nullptr},
};

// One SQL type name and what it writes into a node. SubType is a signed int so that -1 stays
// distinct from the subtypes, which are stored as uint8_t.
struct DataTypeName {
    const char* Name;
    uint8_t Type;
    int SubType;  // -1: the node keeps its subtype
    // What may come after the name: Identity is an optional word IDENTITY, PrecisionScale an
    // optional "(precision, scale)", and Length a "(length)" that must be there.
    enum { Nothing, Identity, PrecisionScale, Length } Follows;
};

const DataTypeName kDataTypeNames[] = {
    {"SMALLINT", SmallInt, -1, DataTypeName::Nothing},
    {"WORD", Word, -1, DataTypeName::Nothing},
    {"INTEGER", Integer, -1, DataTypeName::Identity},
    {"INT", Integer, -1, DataTypeName::Identity},
    {"LARGEINT", LargeInt, -1, DataTypeName::Nothing},
    {"AUTOINC", Integer, exprsubtype::AutoInc, DataTypeName::Nothing},
    {"DECIMAL", Bcd, -1, DataTypeName::PrecisionScale},
    {"NUMERIC", Bcd, -1, DataTypeName::PrecisionScale},
    {"FLOAT", Float, -1, DataTypeName::PrecisionScale},
    {"MONEY", Float, exprsubtype::Money, DataTypeName::Nothing},
    {"CHARACTER", String, exprsubtype::FixedChar, DataTypeName::Length},
    {"CHAR", String, exprsubtype::FixedChar, DataTypeName::Length},
    {"VARCHAR", String, exprsubtype::None, DataTypeName::Length},
    {"WIDECHAR", String, exprsubtype::WideChar, DataTypeName::Length},
    {"GUID", String, exprsubtype::Guid, DataTypeName::Nothing},
    {"BYTES", Bytes, -1, DataTypeName::Length},
    {"BINARY", Bytes, -1, DataTypeName::Length},
    {"VARBYTES", VarBytes, -1, DataTypeName::Length},
    {"VARBINARY", VarBytes, -1, DataTypeName::Length},
    {"DATE", Date, -1, DataTypeName::Nothing},
    {"TIME", Time, -1, DataTypeName::Nothing},
    {"TIMESTAMP", TimeStamp, -1, DataTypeName::Nothing},
    {"BOOLEAN", Boolean, -1, DataTypeName::Nothing},
    {"BOOL", Boolean, -1, DataTypeName::Nothing},
    {"BIT", Boolean, -1, DataTypeName::Nothing},
    {"BLOB", Blob, exprsubtype::None, DataTypeName::Nothing},
    {"LONGVARBINARY", Blob, exprsubtype::None, DataTypeName::Nothing},
    {"LONGVARCHAR", Blob, exprsubtype::Memo, DataTypeName::Nothing},
    {"MEMO", Blob, exprsubtype::Memo, DataTypeName::Nothing},
    {"GRAPHIC", Blob, exprsubtype::Graphic, DataTypeName::Nothing},
};

// Result size of a custom function by its result type.
int32_t DataTypeMaxSize(uint8_t type, uint8_t subType) {
    // Strings depend on the subtype: 256 for WideChar, 39 for Guid (the size CURRENT_GUID has in
    // kFunctions) and 513 for the rest. A type without a case gives 0.
    switch (type) {
        case String:
            return subType == exprsubtype::WideChar ? 256 : subType == exprsubtype::Guid ? 39 : 513;
        case Blob: case Bytes: case VarBytes: return 513;
        case Date: case Integer: case Time: return 4;
        case Boolean: case SmallInt: case Word: return 2;
        case Float: case TimeStamp: case LargeInt: return 8;
        case Bcd: return 34;
        default: return 0;
    }
}

// Nodes of a tree (iterative: the tree may be a long chain).
int64_t CountNodes(const TExpToken* root) {
    // Pending nodes wait in a heap vector, so the depth of the tree costs no call stack. A null
    // root gives 0, and "a + 1" gives 3: the operator and its two operands.
    int64_t count = 0;
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        ++count;
        if (node->LeftExpToken) pending.push_back(node->LeftExpToken);
        if (node->RightExpToken) pending.push_back(node->RightExpToken);
        // Children hang in three places, left, right and the argument list, and an argument slot
        // may be null. Missing one of them would make ParseCase undercount what its copies add.
        for (const TExpToken* arg : node->ArgumentExpTokens)
            if (arg) pending.push_back(arg);
    }
    return count;
}

}  // namespace

void TExpressionParser::ErrorIfNotSkipSymbolOrComma(std::string_view keyword, const std::string& words) {
    // Either separator gives the same tree, so POS(a IN b) and POS(a, b) parse alike. The error
    // call does not return, so NextToken only ever skips an accepted separator.
    if (!CheckTokenSymbol(keyword) && FToken != ',') ExpectedExpressionError(words);
    NextToken();
}

TExpToken* TExpressionParser::ParseFunction(TParseOptions options) {
    // Entered with the function's name as the current token. For an unknown name it returns
    // nullptr before reading a token or moving the save mark, so the caller can still try another
    // meaning. Otherwise it stops at the first token after the call. The partial tree stays in a
    // TExpTree until release, so an error raised midway does not leave it without an owner.
    const std::string name = TokenLiteralString();
    const TParseOptions args = Reduced(options);

    if (TExpOperator aggregate = AggregateOperatorFromName(name); aggregate != eoNOTDEFINED) {
        // An aggregate name where aggregates are not allowed is an error at once; it does not
        // return nullptr and so cannot be taken for something else by the caller.
        if (!HasParseOption(options, pmAllowAggregates)) InvalidExpressionError(false);
        // Set while the name is still the current token, so the mark lies on the name and not on
        // the parenthesis.
        MarkSaveToken();
        TExpTree node(NewToken(etFUNC, aggregate));
        NextToken();
        ErrorIfNotSkipToken('(');
        // COUNT gains the all-fields switch even if the caller lacks it, which is what lets
        // COUNT(*) through, while other aggregates lose it. With options 1, COUNT's argument is
        // parsed with 3 and that of another aggregate with 1.
        const TParseOptions countOptions = static_cast<TParseOptions>(options | ParseOption(pmAllowAllFields));
        node->SetArgumentExpToken(0, ParseExpression5(aggregate == eoCOUNT ? countOptions : args));
        // Only LIST may have a second argument; after any other aggregate a comma fails the check
        // for the closing parenthesis.
        if (aggregate == eoLIST && SkipToken(',')) node->SetArgumentExpToken(1, ParseExpression5(args));
        ErrorIfNotSkipToken(')');
        return node.release();
    }

    const FunctionSyntax* f = nullptr;
    for (const FunctionSyntax& candidate : kFunctions)
        if (ExprSameText(name, candidate.Name)) {
            f = &candidate;
            break;
        }
    if (!f) return nullptr;

    MarkSaveToken();
    TExpTree node(NewToken(etFUNC, f->Op));
    // The fixed result type is set before the arguments are read. Functions with Type 0 keep the
    // type undecided here, except CAST, whose type name supplies it further down.
    if (f->Type) {
        node->DataType = f->Type;
        if (f->Size) node->SetDataSize(f->Size);
    }
    // CASE has no parentheses, and ParseCase needs CASE to be still the current token, so this
    // must come before the NextToken below. The node's ownership moves along with it.
    if (f->Form == Syntax::Case) return ParseCase(std::move(node), options);

    TExpTree blank;
    // With the blank as argument 0, LTRIM(x) gets the same operator and argument order as
    // TRIM(LEADING ' ' FROM x), so both can be evaluated alike.
    if (f->Form == Syntax::TrimBlanks) {
        // The characters to remove: one blank, made at the function's position.
        blank.reset(NewToken(etCONST, eoNOTDEFINED));
        blank->TokenLiteral = " ";
        blank->DataType = String;
        // Two bytes, the blank and its closing zero. The size is set before the value is written.
        blank->SetDataSize(2);
        blank->Value()[0] = ' ';
        blank->Value()[1] = 0;
    }
    NextToken();

    if (f->Form == Syntax::NoArguments || f->Form == Syntax::Rand) {
        // The parentheses are optional, so PI and PI() give the same node. RAND without a value
        // has no arguments, while RAND(10) and RAND(RANGE 10) both have one; the word RANGE leaves
        // no trace in the tree.
        if (SkipToken('(')) {
            if (f->Form == Syntax::Rand && FToken != ')') {
                if (CheckTokenSymbol("RANGE")) NextToken();
                node->SetArgumentExpToken(0, ParseExpression5(args));
            }
            ErrorIfNotSkipToken(')');
        }
        return node.release();
    }

    ErrorIfNotSkipToken('(');
    // Appends at the next free index, so the order of the add calls below is the order of the
    // node's arguments.
    auto add = [&](TExpToken* arg) { node->SetArgumentExpToken(node->ArgumentCount(), arg); };
    switch (f->Form) {
        case Syntax::One:
            add(ParseExpression5(args));
            break;
        case Syntax::TwoKeyword:
        case Syntax::TwoKeywordE8:
            add(ParseExpression5(args));
            ErrorIfNotSkipSymbolOrComma(f->Keyword, f->Words);
            add(f->Form == Syntax::TwoKeyword ? ParseExpression5(args) : ParseExpression8(args));
            break;
        case Syntax::TwoComma:
            add(ParseExpression5(args));
            ErrorIfNotSkipToken(',');
            add(ParseExpression5(args));
            break;
        case Syntax::OptionalE8:
            add(ParseExpression5(args));
            // The second argument may be missing, and only the argument count records that:
            // ROUND(x) has one, while ROUND(x TO 2) and ROUND(x, 2) both have two.
            if (CheckTokenSymbol(f->Keyword) || FToken == ',') {
                NextToken();
                add(ParseExpression8(args));
            }
            break;
        case Syntax::Substring:
            add(ParseExpression5(args));
            ErrorIfNotSkipSymbolOrComma("FROM", "FROM or ,");
            add(ParseExpression5(args));
            // SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3) both give s, 2 and 3 as arguments 0
            // to 2. Without the length there are just two arguments.
            if (CheckTokenSymbol("FOR") || FToken == ',') {
                NextToken();
                add(ParseExpression5(args));
            }
            break;
        case Syntax::Replace:
            add(ParseExpression5(args));
            // Arguments keep their written order: REPLACE(a WITH b IN c) stores a, b and c as 0, 1
            // and 2, so the text after IN comes last.
            ErrorIfNotSkipSymbolOrComma("WITH", "WITH or ,");
            add(ParseExpression5(args));
            ErrorIfNotSkipSymbolOrComma("IN", "IN or ,");
            add(ParseExpression5(args));
            break;
        case Syntax::Trim:
            // One of the three words is required, and it decides the operator. TRIM(x) alone is
            // therefore an error; ALLTRIM, LTRIM and RTRIM are the forms that take a lone value.
            if (CheckTokenSymbol("LEADING")) node->TokenOperator = eoTRIMLEADING;
            else if (CheckTokenSymbol("TRAILING")) node->TokenOperator = eoTRIMTRAILING;
            else if (CheckTokenSymbol("BOTH")) node->TokenOperator = eoTRIMBOTH;
            else ExpectedExpressionError("LEADING, TRAILING, or BOTH");
            NextToken();
            add(ParseExpression8(args));
            ErrorIfNotSkipSymbolOrComma("FROM", "FROM or ,");
            add(ParseExpression5(args));
            break;
        case Syntax::TrimBlanks:
            // Released here because add takes a plain pointer and the node becomes the owner. The
            // blank must go in before the text to keep the argument order of TRIM.
            add(blank.release());
            add(ParseExpression5(args));
            break;
        case Syntax::Extract: {
            static const char* const kParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                 "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
            int part = -1;
            for (int i = 0; i < 10 && part < 0; ++i)
                if (CheckTokenSymbol(kParts[i])) part = i;
            if (part < 0) ExpectedExpressionError(kExtractWords);
            // The part's index is added to the first operator, so MONTH, at index 1, gives
            // eoEXTRACTYEAR + 1. The ten extract operators must therefore stay consecutive in
            // TExpOperator and in the order of kParts.
            node->TokenOperator = static_cast<TExpOperator>(eoEXTRACTYEAR + part);
            NextToken();
            ErrorIfNotSkipSymbolOrComma("FROM", "FROM or ,");
            add(ParseExpression5(args));
            break;
        }
        case Syntax::Conditional: {
            // IF takes the caller's options as given, plus the extended predicates.
            const TParseOptions conditional =
                f->Op == eoIF ? static_cast<TParseOptions>(options | ParseOption(pmAllowExtPredicates)) : args;
            // IF and IFNULL both take three arguments, and IF(a > 0 THEN 1 ELSE 2) equals IF(a >
            // 0, 1, 2). Their options differ: from options 2, IF parses its arguments with 6 and
            // IFNULL with 0.
            add(ParseExpression1(conditional));
            ErrorIfNotSkipSymbolOrComma("THEN", "THEN or ,");
            add(ParseExpression1(conditional));
            ErrorIfNotSkipSymbolOrComma("ELSE", "ELSE or ,");
            add(ParseExpression1(conditional));
            break;
        }
        case Syntax::NullIf:
            add(ParseExpression1(args));
            if (FToken != ',') ExpectedExpressionError(",");
            NextToken();
            add(ParseExpression1(args));
            break;
        case Syntax::Coalesce:
            // One argument is enough, and there is no upper limit here; each further comma must be
            // followed by another expression.
            add(ParseExpression1(args));
            while (SkipToken(',')) add(ParseExpression1(args));
            break;
        case Syntax::Cast:
            add(ParseExpression1(args));
            ErrorIfNotSkipSymbolOrComma("AS", "AS or ,");
            // The type is written into the CAST node itself. Argument 0 already holds the value,
            // which is why a type's own arguments start at 1: CAST(x AS DECIMAL(10, 2)) ends with
            // x, 10 and 2. An unknown type name raises an error, so the result need not be tested.
            ParseDataTypeExpression(node.get(), options, false);
            break;
        case Syntax::TableName:
            add(ParseExpression8(args));
            break;
        default:
            break;
    }
    // Shared by all forms of the switch, so no case may consume the closing parenthesis itself.
    ErrorIfNotSkipToken(')');
    return node.release();
}

TExpToken* TExpressionParser::ParseCase(TExpTree node, TParseOptions options) {
    // Builds a node with two lists: argument 0 holds the conditions and argument 1 the results,
    // paired by index. The results have one entry more, the ELSE value. CASE WHEN a THEN 1 WHEN b
    // THEN 2 END gives conditions a, b and results 1, 2, NULL.
    const TParseOptions args = Reduced(options);
    // Conditions and results, both made at the CASE keyword.
    TExpToken* conditions = NewToken(etFUNC, eoCASEOPTION);
    // Attached at once, so the node owns both lists while they are filled; conditions and results
    // are only borrowed pointers from here on.
    node->SetArgumentExpToken(0, conditions);
    TExpToken* results = NewToken(etFUNC, eoCASERESULT);
    node->SetArgumentExpToken(1, results);
    NextToken();
    TExpTree operand;
    int64_t operandNodes = 0;
    // Anything but WHEN after CASE starts an operand to compare with each WHEN value. Without one,
    // operand stays empty and each WHEN holds a full condition.
    if (!CheckTokenSymbol("WHEN")) {
        operand.reset(ParseExpression1(args));
        CheckTreeDepth(operand.get());  // it is copied once per WHEN
        operandNodes = CountNodes(operand.get());
    }
    if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN");
    int64_t copiedNodes = 0;
    while (CheckTokenSymbol("WHEN")) {
        // The copy is charged before it is made, so the limit holds before memory is spent. An
        // operand of 3 nodes allows 21845 WHENs (65535 nodes); the next one would reach 65538 and
        // raises the error. Without an operand nothing is charged.
        copiedNodes += operandNodes;
        if (copiedNodes > MaxCaseCopyNodes) InvalidExpressionError(false);
        MarkSaveToken();
        if (operand) {
            // Turns CASE x WHEN 1 into the condition x = 1. The new node joins the conditions
            // before its sides are parsed, so it already has an owner if parsing fails.
            TExpToken* equal = NewToken(etBINARY, eoEQ);
            conditions->SetArgumentExpToken(conditions->ArgumentCount(), equal);
            equal->TokenLiteral = "=";
            // Each comparison needs a tree of its own, as a node has one owner. The parsed operand
            // serves only as the pattern and is not itself put into the result.
            equal->LeftExpToken = CopyExpression(operand.get());
            NextToken();
            equal->RightExpToken = ParseExpression1(args);
        } else {
            NextToken();
            conditions->SetArgumentExpToken(conditions->ArgumentCount(), ParseExpression1(args));
        }
        // Only the word THEN is accepted here, unlike in IF, where a comma may replace it.
        if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN");
        NextToken();
        results->SetArgumentExpToken(results->ArgumentCount(), ParseExpression1(args));
    }
    if (CheckTokenSymbol("ELSE")) {
        NextToken();
        results->SetArgumentExpToken(results->ArgumentCount(), ParseExpression1(args));
    } else {
        // A missing ELSE becomes a made NULL constant, so the results always have that one extra
        // entry and later code need not treat its absence as a special case.
        MarkSaveToken();
        TExpToken* otherwise = NewToken(etCONST, eoNOTDEFINED);
        otherwise->TokenLiteral = "NULL";
        otherwise->IsNull = true;
        results->SetArgumentExpToken(results->ArgumentCount(), otherwise);
    }
    if (!CheckTokenSymbol("END")) ExpectedExpressionError("END");
    NextToken();
    return node.release();
}

TExpToken* TExpressionParser::ParseCustomFunction(const TFunctionDefinition& definition, TParseOptions options) {
    const TParseOptions args = Reduced(options);
    MarkSaveToken();
    TExpTree node(NewToken(etFUNC, eoCUSTOMFUNC));
    node->DataType = definition.ResultType;
    node->SubType = definition.ResultSubType;
    // The size comes from the declared result type alone, as the definition carries none; an
    // unlisted type gives 0.
    node->SetDataSize(DataTypeMaxSize(definition.ResultType, definition.ResultSubType));
    NextToken();
    // The parentheses are required even for a function without parameters, unlike for PI or
    // CURRENT_DATE.
    ErrorIfNotSkipToken('(');
    // ParamCount can hold up to 255, but ParamDefinitions has 64 rows, so the count is capped
    // there.
    const int count = std::min<int>(definition.ParamCount, TFunctionDefinition::MaxParams);
    for (int i = 0; i < count; ++i) {
        node->SetArgumentExpToken(i, ParseExpression1(args));
        // A comma is demanded between arguments but not after the last, so with two parameters
        // F(a, b) passes, while F(a) fails at the comma and F(a, b, c) at the closing parenthesis.
        if (i < count - 1) ErrorIfNotSkipToken(',');
    }
    ErrorIfNotSkipToken(')');
    return node.release();
}

bool TExpressionParser::ParseDataTypeExpression(TExpToken* fieldToken, TParseOptions options, bool ignoreMissing) {
    const DataTypeName* type = nullptr;
    for (const DataTypeName& candidate : kDataTypeNames)
        if (CheckTokenSymbol(candidate.Name)) {
            type = &candidate;
            break;
        }
    if (!type) {
        // Returns before the field token is changed or a token is read, so the caller can go on
        // from the same place.
        if (ignoreMissing) return false;
        ExpectedExpressionError("SQL data type");
    }
    const TParseOptions args = Reduced(options);
    fieldToken->DataType = type->Type;
    // With -1 the subtype the node already has stays in force.
    if (type->SubType >= 0) fieldToken->SubType = static_cast<uint8_t>(type->SubType);
    NextToken();
    switch (type->Follows) {
        case DataTypeName::Identity:
            // INTEGER IDENTITY ends with the same type and subtype as AUTOINC.
            if (CheckTokenSymbol("IDENTITY")) {
                fieldToken->SubType = exprsubtype::AutoInc;
                NextToken();
            }
            break;
        case DataTypeName::PrecisionScale:
            // DECIMAL may stand alone, but once the parenthesis is open both numbers are required:
            // DECIMAL(10) fails at the missing comma.
            if (SkipToken('(')) {
                fieldToken->SetArgumentExpToken(1, ParseExpression8(args));
                ErrorIfNotSkipToken(',');
                fieldToken->SetArgumentExpToken(2, ParseExpression8(args));
                ErrorIfNotSkipToken(')');
            }
            break;
        case DataTypeName::Length:
            // No default length exists: CHAR without "(length)" is an error.
            ErrorIfNotSkipToken('(');
            fieldToken->SetArgumentExpToken(1, ParseExpression8(args));
            ErrorIfNotSkipToken(')');
            break;
        case DataTypeName::Nothing:
            break;
    }
    return true;
}

}  // namespace korvel
