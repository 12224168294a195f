/*
 * Holds one node of an SQL expression tree and the operations on whole trees built from such
 * nodes. A node keeps its value in a byte buffer of its own but refers to its children by plain
 * pointer, so copying a node shares the children, while the tree functions below duplicate or free
 * them. For storage, a node is written as a flat record of length-prefixed items, and the reader
 * takes the items in that same order and checks them as it goes. Constant lists may sit packed
 * beside the arguments, and comparing, packing and text output treat the packed items as further
 * arguments. The text functions walk the tree recursively and append to one string.
 */
#include "engine/lib/expr/token.h"

#include "engine/lib/expr/const_list.h"
#include "engine/lib/support/types.h"

#include <algorithm>
#include <cstring>

namespace korvel {

namespace {

// Windows-1252 upper case of one byte (the fixed case table of locale 0).
uint8_t UpperChar1252(uint8_t c) {
    // Lower and upper case lie 32 apart, so 'a' (97) gives 'A' (65).
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    // The accented letters keep the same distance of 32, for example 0xE9 to 0xC9. 0xF7 is the
    // division sign and would otherwise become the multiplication sign 0xD7. 0xDF is left out of
    // the range because sharp s has no one-byte upper case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
    // These four letters have their capitals at other distances, so they are mapped one by one;
    // any other byte is returned unchanged.
    switch (c) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return c;
    }
}

// Writes the low n bytes of v, lowest first, whatever the byte order of the machine: 0x0102 with n
// = 2 gives 02 01. n must not exceed 8, as a larger shift is undefined.
void PutLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    // The cast has to come before the shift: a plain uint8_t is promoted to int, which is too
    // narrow for the upper bytes of an 8-byte number.
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Smallest record: 19 lengths, empty literal and column name, no value.
constexpr int32_t kEmptyRecordSize = 19 * 4 + 1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 4;
// Nineteen 4-byte lengths make 76, and the fixed items add 35. An item added to the record must
// change the sum above, this check, CopyToBuffer and CopyFromBuffer together, since the size
// estimate and the argument count limit both rest on it.
static_assert(kEmptyRecordSize == 111);

}  // namespace

bool ExprSameText(const std::string& a, const std::string& b) {
    // Case mapping turns one byte into one byte, so texts of different length can't be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperChar1252(static_cast<uint8_t>(a[i])) != UpperChar1252(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// ---- TExpToken ----

TExpToken::TExpToken() { ResizeValueBuffer(MinValueBufferSize); }

// Makes room for size bytes and keeps the old contents as far as they fit. FDataSize is left
// alone; SetDataSize and CopyValue set it.
void TExpToken::ResizeValueBuffer(int32_t size) {
    // The buffer is freed only by the destructor: a size of 0 keeps the minimum, so a NULL literal
    // or an empty value never leaves the node without a buffer.
    int32_t wanted = size <= MinValueBufferSize ? MinValueBufferSize : size;
    // A request above the minimum reuses a buffer that is already larger, while a request at or
    // below the minimum shrinks a larger buffer back to the minimum. When the buffer is reused,
    // bytes past the old value are not cleared.
    if (FValue && (wanted == FValueBufferSize || (size > MinValueBufferSize && FValueBufferSize > size))) return;
    // The new buffer is zero-filled, so bytes past the copied part read as 0. It is allocated
    // before the old one is released, so a failed allocation leaves the node as it was.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(wanted)]());
    if (FValue) std::memcpy(buffer.get(), FValue.get(), static_cast<size_t>(std::min(wanted, FValueBufferSize)));
    FValue = std::move(buffer);
    FValueBufferSize = wanted;
}

void TExpToken::SetDataSize(int32_t size) {
    if (size == FDataSize) return;
    // The buffer is resized before the size is stored, so FDataSize doesn't claim bytes that are
    // missing if the allocation throws.
    ResizeValueBuffer(size);
    FDataSize = size;
}

// Copies one node, not its subtree: the child and argument pointers afterwards name the same nodes
// as in other. Freeing both trees as they stand would delete those children twice, which is why
// CopyTree replaces them at once. ParamExpToken, Line, Column and the pack positions are not
// carried over.
void TExpToken::Copy(const TExpToken& other) {
    // Copying a node onto itself changes nothing.
    if (&other == this) return;
    TokenLiteral = other.TokenLiteral;
    TokenType = other.TokenType;
    TokenOperator = other.TokenOperator;
    OptimizeLevel = other.OptimizeLevel;
    OptimizeCount = other.OptimizeCount;
    OptimizeCost = other.OptimizeCost;
    Level = other.Level;
    FieldName = other.FieldName;
    FieldNumber = other.FieldNumber;
    SourceAlias = other.SourceAlias;
    DataSource = other.DataSource;
    SourceObject = other.SourceObject;
    CopyValue(other);
    PartialLength = other.PartialLength;
    CaseInsensitive = other.CaseInsensitive;
    Descending = other.Descending;
    UpperExpToken = other.UpperExpToken;
    LeftExpToken = other.LeftExpToken;
    RightExpToken = other.RightExpToken;
    ArgumentExpTokens = other.ArgumentExpTokens;
    // The packed list is shared by both nodes, not duplicated.
    ConstList = other.ConstList;
}

void TExpToken::CopyValue(const TExpToken& other) {
    if (&other == this) return;
    // Leaves this buffer at least as large as the other one, so the whole buffer can be copied,
    // including bytes beyond the data size.
    ResizeValueBuffer(other.FValueBufferSize);
    std::memcpy(FValue.get(), other.FValue.get(), static_cast<size_t>(other.FValueBufferSize));
    IsNull = other.IsNull;
    InvalidValue = other.InvalidValue;
    DataType = other.DataType;
    SubType = other.SubType;
    // Assigned directly, not through SetDataSize, because the buffer has already been sized and
    // filled.
    FDataSize = other.FDataSize;
    DataDecimals = other.DataDecimals;
}

// Compares this node alone; CompareExpressions handles the children. The literal text, field
// number and optimizer figures don't take part, while names match without regard to case.
bool TExpToken::Compare(const TExpToken& other) const {
    if (TokenType != other.TokenType || TokenOperator != other.TokenOperator) return false;
    if (!ExprSameText(FieldName, other.FieldName) || !ExprSameText(SourceAlias, other.SourceAlias)) return false;
    if (PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
        Descending != other.Descending || DataType != other.DataType || SubType != other.SubType ||
        FDataSize != other.FDataSize || DataDecimals != other.DataDecimals)
        return false;
    // The value counts for constants alone, so other node kinds can match while their buffers
    // differ.
    if (TokenType == etCONST) {
        if (IsNull != other.IsNull) return false;
        // The sizes are known to be equal here. The clamp turns a negative size into 0 and keeps
        // memcmp inside the smaller of the two buffers.
        int32_t n = std::clamp(FDataSize, 0, std::min(FValueBufferSize, other.FValueBufferSize));
        if (std::memcmp(FValue.get(), other.FValue.get(), static_cast<size_t>(n)) != 0) return false;
    }
    return true;
}

TExpToken* TExpToken::GetArgumentExpToken(int32_t index) const {
    // An index out of range gives null rather than an error, and AppendArg relies on this for
    // arguments that may be absent.
    if (index < 0 || index >= ArgumentCount()) return nullptr;
    return ArgumentExpTokens[static_cast<size_t>(index)];
}

void TExpToken::SetArgumentExpToken(int32_t index, TExpToken* value) {
    if (index < 0) return;
    // Slots skipped over are filled with null: setting index 3 on a node with one argument gives
    // four slots, with 1 and 2 empty. Code that walks the arguments must therefore expect null
    // entries.
    if (index >= ArgumentCount()) ArgumentExpTokens.resize(static_cast<size_t>(index) + 1, nullptr);
    // A pointer already in the slot is replaced without being freed; its node remains the caller's
    // concern.
    ArgumentExpTokens[static_cast<size_t>(index)] = value;
}

int32_t TExpToken::GetTotalPackSize() const {
    // A 3-byte literal, a 3-byte field name and a 4-byte value give 111 + 3 + 3 + 4 = 121 bytes.
    // Children and packed list items are not included.
    return kEmptyRecordSize + static_cast<int32_t>(TokenLiteral.size()) + static_cast<int32_t>(FieldName.size()) +
           std::max(FDataSize, 0);
}

// Writes this node's record at pos and returns the position just after it. Children are not
// written, so the three pack offsets must be set before the call. A listPos below 0 puts packed
// list items straight after the record; the returned position does not include them.
int32_t TExpToken::CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos, int32_t listPos) {
    PackPos = pos;
    auto item = [&](const void* data, uint32_t n) {
        // Appends one item, a 4-byte length and then its bytes, and moves PackPos past it. The
        // buffer grows when needed, but existing bytes are overwritten in place, so records can be
        // written to positions reserved earlier.
        size_t at = static_cast<size_t>(PackPos);
        if (dest.size() < at + 4 + n) dest.resize(at + 4 + n, 0);
        PutLE(dest.data() + at, n, 4);
        if (n) std::memcpy(dest.data() + at + 4, data, n);
        PackPos += static_cast<int32_t>(4 + n);
    };
    auto num = [&](uint64_t v, int n) {
        uint8_t b[8];
        PutLE(b, v, n);
        item(b, static_cast<uint32_t>(n));
    };
    // The order of the items from here on is the format itself: no item carries a name, so
    // CopyFromBuffer must read them in exactly this order and with the same widths.
    item(TokenLiteral.data(), static_cast<uint32_t>(TokenLiteral.size()));
    num(TokenType, 1);
    num(TokenOperator, 1);
    num(OptimizeLevel, 1);
    item(FieldName.data(), static_cast<uint32_t>(FieldName.size()));
    num(FieldNumber, 2);
    num(static_cast<uint32_t>(FDataSize), 4);
    // The length of this item must equal the data size written just before it, or CopyFromBuffer
    // rejects the record.
    item(FValue.get(), static_cast<uint32_t>(std::clamp(FDataSize, 0, FValueBufferSize)));
    num(IsNull ? 1 : 0, 1);
    num(static_cast<uint32_t>(PartialLength), 4);
    num(CaseInsensitive ? 1 : 0, 1);
    num(Descending ? 1 : 0, 1);
    num(DataType, 1);
    num(SubType, 1);
    num(DataDecimals, 1);
    num(static_cast<uint32_t>(LeftPackOffset), 4);
    num(static_cast<uint32_t>(RightPackOffset), 4);
    // Packed list items travel as argument records after the arguments.
    const int32_t listed = ConstList ? ConstList->Count() : 0;
    // The count covers arguments and packed items together, so a reader sees one plain list: 1
    // argument and 200 packed items are written as 201.
    num(static_cast<uint32_t>(ArgumentCount() + listed), 4);
    num(static_cast<uint32_t>(ArgumentsPackOffset), 4);
    if (listed > 0) ConstList->PackItems(dest, listPos < 0 ? PackPos : listPos);
    return PackPos;
}

// Reads one record at pos and returns the position after it, or -1 if the record is cut short or
// inconsistent. Fields are filled in as they are read, so after -1 the node may hold a mixture of
// old and new values.
int32_t TExpToken::CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos) {
    if (!source || pos < 0 || static_cast<size_t>(pos) > size) return -1;
    UnpackPos = pos;
    bool ok = true;
    // Returns the item's bytes when the item lies whole within the source and, for fixed items,
    // has the expected length.
    auto item = [&](int32_t fixedLength) -> const uint8_t* {
        // Once an item has failed, later ones are not read, so the code below can read several in
        // a row and test ok once.
        if (!ok) return nullptr;
        size_t at = static_cast<size_t>(UnpackPos);
        // UnpackPos does not pass size, so this subtraction can't wrap around.
        if (size - at < 4) return ok = false, nullptr;
        uint64_t n = GetLE(source + at, 4);
        // The length is compared with the bytes that remain instead of being added to the
        // position, so a huge length can't overflow the test.
        if (n > size - at - 4 || (fixedLength >= 0 && n != static_cast<uint64_t>(fixedLength))) return ok = false, nullptr;
        UnpackPos += static_cast<int32_t>(4 + n);
        return source + at + 4;
    };
    auto text = [&](std::string& out) {
        // The position is kept because item returns just the bytes; the length is read again from
        // there. An empty text still yields a non-null pointer and so clears out.
        size_t at = static_cast<size_t>(UnpackPos);
        const uint8_t* p = item(-1);
        if (p) out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(GetLE(source + at, 4)));
    };
    auto num = [&](int n) -> uint64_t {
        const uint8_t* p = item(n);
        return p ? GetLE(p, n) : 0;
    };
    text(TokenLiteral);
    uint64_t type = num(1);
    uint64_t op = num(1);
    uint64_t optimize = num(1);
    text(FieldName);
    FieldNumber = static_cast<uint16_t>(num(2));
    int32_t dataSize = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    size_t valueAt = static_cast<size_t>(UnpackPos);
    const uint8_t* value = item(-1);
    // The range tests need etFUNC, eoLIST and olFull to be the last values of their enums; a value
    // added after one of them would be refused here. Testing ok first matters, because the length
    // at valueAt can be read only if that item was found whole.
    if (!ok || type > etFUNC || op > eoLIST || optimize > olFull || dataSize < 0 ||
        GetLE(source + valueAt, 4) != static_cast<uint64_t>(dataSize))
        return -1;
    TokenType = static_cast<TExpTokenType>(type);
    TokenOperator = static_cast<TExpOperator>(op);
    OptimizeLevel = static_cast<TOptimizeLevel>(optimize);
    // Makes room before the value is copied in; the test above has made sure that size and item
    // length agree.
    SetDataSize(dataSize);
    if (dataSize) std::memcpy(FValue.get(), value, static_cast<size_t>(dataSize));
    IsNull = num(1) != 0;
    PartialLength = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    CaseInsensitive = num(1) != 0;
    Descending = num(1) != 0;
    DataType = static_cast<uint8_t>(num(1));
    SubType = static_cast<uint8_t>(num(1));
    DataDecimals = static_cast<uint8_t>(num(1));
    LeftPackOffset = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    RightPackOffset = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    int32_t count = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    ArgumentsPackOffset = static_cast<int32_t>(static_cast<uint32_t>(num(4)));
    // Every argument needs at least one empty record after this one.
    if (!ok || count < 0 || static_cast<uint64_t>(count) * kEmptyRecordSize > size - static_cast<size_t>(UnpackPos))
        return -1;
    // The slots start as null, to be filled once the argument records themselves are read. Packed
    // items come back as ordinary arguments, and ConstList is not set here.
    ArgumentExpTokens.assign(static_cast<size_t>(count), nullptr);
    return UnpackPos;
}

// Functions receive long strings as memo blobs; the type, subtype, size and value methods apply
// the same test, so a change to one must be made in all four.
uint8_t TExpToken::GetFunctionDataType() const { return IsLongString() ? exprtype::Blob : DataType; }

uint8_t TExpToken::GetFunctionSubType() const { return IsLongString() ? exprsubtype::Memo : SubType; }

int32_t TExpToken::GetFunctionDataSize() const {
    return (IsLongString() || DataType == exprtype::Blob) ? FunctionBlobSlotSize : FDataSize;
}

// Writes the value in the form functions expect. A blob or long string takes 16 bytes: a 4-byte
// length, 4 zero bytes and an 8-byte pointer. The pointer refers to this node's own buffer, so it
// holds only until that buffer is replaced or the node is deleted.
void TExpToken::GetFunctionValue(uint8_t* dest) const {
    if (IsLongString() || DataType == exprtype::Blob) {
        // An empty memo (size 0) has length 0, not -1 read as 4 GB; the length never exceeds the buffer.
        const int32_t bytes = SubType == exprsubtype::Memo ? FDataSize - 1 : FDataSize;
        // A memo's data size counts one byte more than its text, so size 6 gives length 5.
        const auto length = static_cast<uint32_t>(std::clamp(bytes, 0, FValueBufferSize));
        PutLE(dest, length, 4);
        PutLE(dest + 4, 0, 4);
        PutLE(dest + 8, reinterpret_cast<uintptr_t>(FValue.get()), 8);
        return;
    }
    std::memcpy(dest, FValue.get(), static_cast<size_t>(std::clamp(FDataSize, 0, FValueBufferSize)));
}

// ---- kind tests ----

bool IsCaseFunctionToken(const TExpToken* token) {
    return token && token->TokenType == etFUNC &&
           (token->TokenOperator == eoUPPER || token->TokenOperator == eoLOWER);
}

bool IsCaseFunctionOfField(const TExpToken* token) {
    // The argument itself must be a field: UPPER(Name) qualifies, UPPER(Name + 'x') does not.
    if (!IsCaseFunctionToken(token) || token->ArgumentCount() != 1) return false;
    const TExpToken* arg = token->GetArgumentExpToken(0);
    return arg && arg->TokenType == etFIELD;
}

bool IsTextSearchToken(const TExpToken* token) {
    return token && token->TokenType == etFUNC && token->TokenOperator == eoTEXTSEARCH;
}

// ---- whole trees ----

namespace {

// The tree copy. Linked: each node points up at its copied parent (upper for the root) and keeps
// its link to the statement's value (ParamExpToken).
TExpToken* CopyTree(const TExpToken* token, bool linked, TExpToken* upper) {
    if (!token) return nullptr;
    // The owning pointer holds the node until release, so an exception in a deeper call doesn't
    // leak it.
    TExpTree copy(new TExpToken);
    copy->Copy(*token);
    if (linked) {
        copy->UpperExpToken = upper;
        copy->ParamExpToken = token->ParamExpToken;
    }
    // The copy still points at the source's children; replace them one by one so that a failure
    // part-way frees only what the copy owns.
    copy->LeftExpToken = nullptr;
    copy->RightExpToken = nullptr;
    // All slots exist as null before the first child is copied, so the partly built tree can be
    // freed at any moment.
    copy->ArgumentExpTokens.assign(token->ArgumentExpTokens.size(), nullptr);
    copy->LeftExpToken = CopyTree(token->LeftExpToken, linked, copy.get());
    copy->RightExpToken = CopyTree(token->RightExpToken, linked, copy.get());
    for (size_t i = 0; i < token->ArgumentExpTokens.size(); ++i)
        copy->ArgumentExpTokens[i] = CopyTree(token->ArgumentExpTokens[i], linked, copy.get());
    return copy.release();
}

}  // namespace

// The nodes keep the UpperExpToken values of the source and get no ParamExpToken;
// CopyLinkedExpression is the one to use where those links matter.
TExpToken* CopyExpression(const TExpToken* token) { return CopyTree(token, false, nullptr); }

TExpToken* CopyLinkedExpression(const TExpToken* token) { return CopyTree(token, true, nullptr); }

namespace {

// Argument Index of a node, counting packed list items after the arguments (loaded into Scratch).
const TExpToken* ArgumentOrItem(const TExpToken* node, size_t index, TExpToken& scratch) {
    // The index must be below the number of arguments and packed items together. A packed item
    // overwrites scratch, so the result lasts until the next load into the same token.
    if (index < node->ArgumentExpTokens.size()) return node->ArgumentExpTokens[index];
    node->ConstList->Load(static_cast<int32_t>(index - node->ArgumentExpTokens.size()), scratch);
    return &scratch;
}

}  // namespace

// Compares two trees by shape and content, children first and the node itself last. Two null trees
// are equal, a null and a non-null one are not. Argument order counts, so IN (1, 2) differs from
// IN (2, 1).
bool CompareExpressions(const TExpToken* a, const TExpToken* b) {
    if (!a || !b) return a == b;
    if (!CompareExpressions(a->LeftExpToken, b->LeftExpToken)) return false;
    if (!CompareExpressions(a->RightExpToken, b->RightExpToken)) return false;
    // Shortcut for two packed lists: if they are the same object or hold the same items, just the
    // arguments remain to be compared. If this fails, the item-by-item comparison below still
    // decides.
    if (a->ConstList && b->ConstList && a->ArgumentExpTokens.size() == b->ArgumentExpTokens.size() &&
        (a->ConstList == b->ConstList || a->ConstList->SameItems(*b->ConstList))) {
        for (size_t i = 0; i < a->ArgumentExpTokens.size(); ++i)
            if (!CompareExpressions(a->ArgumentExpTokens[i], b->ArgumentExpTokens[i])) return false;
        return a->Compare(*b);
    }
    // A packed list equals the same items held as arguments.
    const size_t count = a->ArgumentExpTokens.size() + (a->ConstList ? a->ConstList->Count() : 0);
    // One argument with two packed items equals three arguments in number, so the totals are
    // compared and not the two parts.
    if (count != b->ArgumentExpTokens.size() + (b->ConstList ? b->ConstList->Count() : 0)) return false;
    if (a->ConstList || b->ConstList) {
        // Two scratch tokens are needed because both sides may have an item loaded at the same
        // time.
        TExpToken itemA, itemB;
        for (size_t i = 0; i < count; ++i)
            if (!CompareExpressions(ArgumentOrItem(a, i, itemA), ArgumentOrItem(b, i, itemB))) return false;
        return a->Compare(*b);
    }
    for (size_t i = 0; i < count; ++i)
        if (!CompareExpressions(a->ArgumentExpTokens[i], b->ArgumentExpTokens[i])) return false;
    return a->Compare(*b);
}

// Deletes the whole tree and sets the caller's pointer to null. A node must be reachable by one
// path only, or it would be deleted twice. Links to the parent and to parameter values are not
// followed.
void FreeExpression(TExpToken*& token) {
    // Iterative, so that a long chain of operators cannot exhaust the stack.
    std::vector<TExpToken*> pending;
    if (token) pending.push_back(token);
    token = nullptr;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        // The children are collected before the node is deleted, since their pointers are gone
        // afterwards.
        if (node->LeftExpToken) pending.push_back(node->LeftExpToken);
        if (node->RightExpToken) pending.push_back(node->RightExpToken);
        for (TExpToken* arg : node->ArgumentExpTokens)
            if (arg) pending.push_back(arg);
        delete node;
    }
}

// Searches depth first, from left to right, so Price * Qty gives Price. Packed list items are not
// searched.
TExpToken* FindFirstFieldToken(TExpToken* token) {
    if (!token) return nullptr;
    switch (token->TokenType) {
        case etFIELD: return token;
        case etUNARY: return FindFirstFieldToken(token->LeftExpToken);
        case etBINARY:
        case etCOMPARE:
            if (TExpToken* found = FindFirstFieldToken(token->LeftExpToken)) return found;
            return FindFirstFieldToken(token->RightExpToken);
        case etEXTBINARY:
        case etFUNC:
            for (TExpToken* arg : token->ArgumentExpTokens)
                if (TExpToken* found = FindFirstFieldToken(arg)) return found;
            return nullptr;
        default: return nullptr;
    }
}

// Finds the operand that stands last in the source text, by line and then column. A function or
// other node without left and right operands stands for itself, so its arguments are not examined.
const TExpToken* LastTokenInText(const TExpToken* token) {
    if (!token) return nullptr;
    switch (token->TokenType) {
        case etUNARY:
            return token->LeftExpToken ? LastTokenInText(token->LeftExpToken) : token;
        case etBINARY:
        case etCOMPARE: {
            const TExpToken* l = LastTokenInText(token->LeftExpToken);
            const TExpToken* r = LastTokenInText(token->RightExpToken);
            if (!l) return r ? r : token;
            if (!r) return l;
            if (r->Line < l->Line || (r->Line == l->Line && r->Column < l->Column)) return l;
            return r;
        }
        default: return token;
    }
}

TExpOperator AggregateOperatorFromName(const std::string& name) {
    static const struct { const char* Name; TExpOperator Op; } kAggregates[] = {
        {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG}, {"STDDEV", eoSTDDEV},
        {"MIN", eoMIN}, {"MAX", eoMAX}, {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
    // The whole name has to match, in any case: "sum" gives eoSUM, while "SUMX" gives
    // eoNOTDEFINED.
    for (const auto& a : kAggregates)
        if (ExprSameText(name, a.Name)) return a.Op;
    return eoNOTDEFINED;
}

namespace {

void AppendText(const TExpToken* token, std::string& out);

void AppendArg(const TExpToken* token, int32_t index, std::string& out) {
    AppendText(token->GetArgumentExpToken(index), out);
}

void AppendText(const TExpToken* token, std::string& out) {
    if (!token) return;
    const std::string& lit = token->TokenLiteral;
    const int32_t count = token->ArgumentCount();
    switch (token->TokenType) {
        case etUNARY:
            out += lit;
            if (token->TokenOperator == eoNOT) {
                out += ' ';
                AppendText(token->LeftExpToken, out);
            }
            return;
        case etBINARY:
        case etCOMPARE:
            AppendText(token->LeftExpToken, out);
            out += ' ';
            out += lit;
            out += ' ';
            AppendText(token->RightExpToken, out);
            return;
        case etEXTBINARY:
            AppendArg(token, 0, out);
            out += ' ';
            out += lit;
            switch (token->TokenOperator) {
                case eoLIKE:
                case eoNOTLIKE:
                case eoSUBIN:
                case eoNOTSUBIN:
                    for (int32_t i = 1; i < count; ++i) {
                        out += ' ';
                        AppendArg(token, i, out);
                    }
                    return;
                case eoIN:
                case eoNOTIN:
                    out += " (";
                    // If all values are packed there is no argument 1, and this call adds nothing.
                    AppendArg(token, 1, out);
                    for (int32_t i = 2; i < count; ++i) {
                        out += " , ";
                        AppendArg(token, i, out);
                    }
                    if (token->ConstList) {
                        TExpToken item;
                        for (int32_t i = 0; i < token->ConstList->Count(); ++i) {
                            // The first packed item needs a separator only if an argument was
                            // written before it. With one listed argument 1 and packed 2 and 3,
                            // the result is (1 , 2 , 3).
                            if (i > 0 || count > 1) out += " , ";
                            token->ConstList->Load(i, item);
                            out += item.TokenLiteral;
                        }
                    }
                    out += ')';
                    return;
                case eoBETWEEN:
                case eoNOTBETWEEN:
                    out += ' ';
                    AppendArg(token, 1, out);
                    for (int32_t i = 2; i < count; ++i) {
                        out += " AND ";
                        AppendArg(token, i, out);
                    }
                    return;
                default: return;
            }
        case etFUNC: {
            out += lit;
            out += '(';
            TExpOperator op = token->TokenOperator;
            if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
                out += op == eoTRIMLEADING ? "LEADING" : op == eoTRIMTRAILING ? "TRAILING" : "BOTH";
                out += ' ';
                AppendArg(token, 0, out);
                out += ',';
                AppendArg(token, 1, out);
            } else if (op == eoCAST) {
                // The target type isn't an argument of the cast; its name is built from the node's
                // own type, subtype, size and decimals. The size is clamped because it is passed
                // as 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
                AppendArg(token, 0, out);
                out += ',';
                out += DataTypeToSqlName(token->DataType, token->SubType,
                                         static_cast<uint16_t>(std::clamp(token->DataSize(), 0, 65535)),
                                         token->DataDecimals);
            } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
                static const char* const kParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                     "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
                // The operator's distance from eoEXTRACTYEAR is the index, so the enum values in
                // this range must follow the order of the table; the third one gives WEEK.
                out += kParts[op - eoEXTRACTYEAR];
                out += ',';
                AppendArg(token, 0, out);
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    if (i) out += ',';
                    AppendArg(token, i, out);
                }
            }
            out += ')';
            return;
        }
        default: out += lit; return;
    }
}

}  // namespace

// Replaces the former contents of text, so a caller can reuse one string for many expressions. A
// null tree gives an empty text.
void ExpressionToText(const TExpToken* token, std::string& text) {
    text.clear();
    AppendText(token, text);
}

std::string ExpressionToText(const TExpToken* token) {
    std::string text;
    AppendText(token, text);
    return text;
}

}  // namespace korvel
