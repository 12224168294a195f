#pragma once
// The node of every expression tree (filters, computed fields, SQL clauses) and the whole-tree
// operations over it: deep copy, structural comparison, freeing, searches and the rendering of a
// tree back to text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

struct TFunctionDefinition;
class TExpConstList;

// Engine data type and subtype codes as the expression engine uses them (code 0: not known yet).
namespace exprtype {
constexpr uint8_t Unknown = 0, String = 1, Date = 2, Blob = 3, Boolean = 4, SmallInt = 5, Integer = 6,
                  Float = 7, Bcd = 8, Bytes = 9, Time = 10, TimeStamp = 11, Word = 12, VarBytes = 15,
                  LargeInt = 18;
}
namespace exprsubtype {
constexpr uint8_t None = 0, Money = 21, Memo = 22, Graphic = 26, AutoInc = 29, FixedChar = 31,
                  WideChar = 32, Guid = 50;
}

// Node kinds; the ordinals travel in packed trees.
enum TExpTokenType : uint8_t {
    etNULL = 0, etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFIELD, etCONST, etTUPLE, etFUNC
};

// Set over the node kinds (bit n = kind n).
using TExpTokenTypeSet = uint16_t;
constexpr TExpTokenTypeSet TokenTypeBit(TExpTokenType t) { return static_cast<TExpTokenTypeSet>(1u << t); }

// Operators and functions; the ordinals travel in packed trees and must not change.
enum TExpOperator : uint8_t {
    eoNOTDEFINED = 0, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoNOT, eoAND, eoOR,
    eoTUPLE, eoFIELD, eoCONST, eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL, eoDIV, eoSUM, eoRUNSUM, eoCOUNT,
    eoMIN, eoMAX, eoAVG, eoSTDDEV, eoLIKE, eoIN, eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN,
    eoNOTLIKE, eoNOTIN, eoNOTSUBIN, eoSUBSTRING, eoREPLACE, eoPOS, eoOCCURS, eoTRIMLEADING,
    eoTRIMTRAILING, eoTRIMBOTH, eoLENGTH, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT, eoCAST, eoEXTRACTYEAR,
    eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK, eoEXTRACTDAYOFYEAR,
    eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND, eoEXTRACTMSECOND, eoMSECSYEARS, eoMSECSDAYS,
    eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS, eoIF, eoCOALESCE, eoIFNULL, eoABS, eoROUND,
    eoMOD, eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING, eoCOS, eoCOT, eoDEGREES, eoEXP, eoFLOOR, eoLOG,
    eoLOG10, eoPI, eoPOWER, eoRADIANS, eoRAND, eoSIGN, eoSIN, eoSQRT, eoTAN, eoTRUNCATE, eoTEXTSEARCH,
    eoTEXTOCCURS, eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC, eoCURDATE, eoCURTIME, eoCURTIMESTAMP,
    eoCURGUID, eoSUBEXISTS, eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT, eoLIST
};
static_assert(eoLIST == 109, "operator ordinals are stored and must not change");

enum TOptimizeLevel : uint8_t { olNone = 0, olPartial, olFull };

// One expression node. A node owns its value buffer and its argument list, not the nodes that its
// links and list point to: a tree as a whole owns its nodes (FreeExpression).
class TExpToken {
public:
    static constexpr int32_t MinValueBufferSize = 1024;

    TExpToken();
    ~TExpToken() = default;
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    std::string TokenLiteral;
    TExpTokenType TokenType = etNULL;
    TExpOperator TokenOperator = eoNOTDEFINED;
    TOptimizeLevel OptimizeLevel = olNone;
    int32_t OptimizeCount = 0;
    int64_t OptimizeCost = 0;
    int32_t Level = 0;
    std::string FieldName;
    uint16_t FieldNumber = 0;
    std::string SourceAlias;
    void* DataSource = nullptr;    // source table of a column or LASTAUTOINC call; not owned
    void* SourceObject = nullptr;  // object context of the parser, or a sub-select's query; not owned
    bool IsNull = false;
    bool InvalidValue = false;
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    bool Descending = false;
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    uint8_t DataDecimals = 0;
    int32_t Line = 0;
    int32_t Column = 0;
    TExpToken* UpperExpToken = nullptr;
    TExpToken* LeftExpToken = nullptr;
    TExpToken* RightExpToken = nullptr;
    TExpToken* ParamExpToken = nullptr;  // join planner's extra link: not copied, not packed
    std::vector<TExpToken*> ArgumentExpTokens;
    // IN and NOT IN: the literal items of the list, packed, after the arguments; shared by copies.
    std::shared_ptr<const TExpConstList> ConstList;
    int32_t LeftPackOffset = 0;
    int32_t RightPackOffset = 0;
    int32_t ExtraPackOffset = 0;
    int32_t ArgumentsPackOffset = 0;
    int32_t PackPos = 0;
    int32_t UnpackPos = 0;
    const TFunctionDefinition* FunctionDefinition = nullptr;  // not owned

    // Value buffer: never smaller than MinValueBufferSize while the node lives.
    uint8_t* Value() { return FValue.get(); }
    const uint8_t* Value() const { return FValue.get(); }
    int32_t ValueBufferSize() const { return FValueBufferSize; }
    int32_t DataSize() const { return FDataSize; }
    // Resizes the buffer first when the size changes.
    void SetDataSize(int32_t size);
    // Sizes up to the minimum (0 and negatives included) give exactly the minimum; larger sizes grow
    // the buffer and never shrink it. Kept bytes stay, added bytes are zero.
    void ResizeValueBuffer(int32_t size);

    // Takes over another node's attributes, links and argument references (not Line, Column,
    // ParamExpToken, pack offsets or FunctionDefinition).
    void Copy(const TExpToken& other);
    // Value buffer, IsNull, InvalidValue, data type, subtype, size and decimals only.
    void CopyValue(const TExpToken& other);
    // Node-level equality (children are not compared).
    bool Compare(const TExpToken& other) const;

    int32_t ArgumentCount() const { return static_cast<int32_t>(ArgumentExpTokens.size()); }
    // nil when index is outside the list.
    TExpToken* GetArgumentExpToken(int32_t index) const;
    // Extends the list with nil entries up to index + 1 when needed.
    void SetArgumentExpToken(int32_t index, TExpToken* value);

    // Pack record: 19 length-prefixed items, little-endian.
    int32_t GetTotalPackSize() const;
    // Writes the record at pos, growing dest to exactly the bytes written; returns the end position.
    // The record counts a packed list's items among the arguments, and writes them as the constant
    // records they stand for at listPos (where the tree puts them, after the other arguments'
    // records) or, when listPos is negative, right after the record: either way each argument the
    // record counts has a record behind it.
    int32_t CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos, int32_t listPos = -1);
    // Reads a record at pos from size bytes; returns the end position, or -1 when the record does
    // not lie whole within the bytes or holds values no writer produces. The argument list gets the
    // packed number of nil entries.
    int32_t CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos);

    // Value views given to custom functions. A string longer than 512 characters counts as a long
    // string and is shown like a memo BLOB: a 16-byte slot {uint32 length, uint32 0, uint64 address}.
    static constexpr int32_t FunctionBlobSlotSize = 16;
    bool IsLongString() const { return DataType == exprtype::String && FDataSize > 513; }
    uint8_t GetFunctionDataType() const;
    uint8_t GetFunctionSubType() const;
    int32_t GetFunctionDataSize() const;
    void GetFunctionValue(uint8_t* dest) const;

private:
    int32_t FValueBufferSize = 0;
    std::unique_ptr<uint8_t[]> FValue;
    int32_t FDataSize = 0;
};

// Kind tests.
bool IsCaseFunctionToken(const TExpToken* token);
bool IsCaseFunctionOfField(const TExpToken* token);
bool IsTextSearchToken(const TExpToken* token);

// Whole-tree operations.
TExpToken* CopyExpression(const TExpToken* token);
// A copy whose nodes point up at their copied parents and keep their links to the statement's
// values (a prepared filter tree copied for another execution).
TExpToken* CopyLinkedExpression(const TExpToken* token);
bool CompareExpressions(const TExpToken* a, const TExpToken* b);
void FreeExpression(TExpToken*& token);
TExpToken* FindFirstFieldToken(TExpToken* token);
const TExpToken* LastTokenInText(const TExpToken* token);
TExpOperator AggregateOperatorFromName(const std::string& name);
void ExpressionToText(const TExpToken* token, std::string& text);
std::string ExpressionToText(const TExpToken* token);

// Owning handle of a whole tree: frees it on destruction unless released.
struct TExpTreeDeleter {
    void operator()(TExpToken* token) const { FreeExpression(token); }
};
using TExpTree = std::unique_ptr<TExpToken, TExpTreeDeleter>;

// Equality ignoring case of Windows-1252 names and keywords.
bool ExprSameText(const std::string& a, const std::string& b);  // ignoring case

}  // namespace korvel
