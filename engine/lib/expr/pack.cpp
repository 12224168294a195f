/*
 * Turns expression trees into a flat string of node records and back. Packing reserves room for a
 * node's own record, packs the children behind it while noting where they start, and writes the
 * record last, when its offsets are known. Unpacking runs one cursor through the bytes in the same
 * order and raises an engine error when a record, its links or its offsets disagree with that
 * walk. For old peers, kinds are translated in a finished tree or in a private copy of the bytes.
 */
#include "engine/lib/expr/pack.h"

#include <cstring>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

namespace {

[[noreturn]] void BadPackedExpression() {
    TErrorContext context;
    context.Message = "Invalid expression data";
    RaiseError(PackedExpressionErrorCode, context);
}

// Built from single bytes, so neither alignment nor the host's byte order matters: 01 02 00 00
// gives 513. The casts precede the shifts because a high byte shifted by 24 may not fit a signed
// int.
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool IsPredicate(TExpOperator op) {
    switch (op) {
        case eoLIKE:
        case eoNOTLIKE:
        case eoIN:
        case eoNOTIN:
        case eoSUBIN:
        case eoNOTSUBIN:
        case eoBETWEEN:
        case eoNOTBETWEEN: return true;
        default: return false;
    }
}

// Whether the operator belongs to the node kind, and the node's links fit its kind.
bool WellFormed(const TExpToken& t, bool hasLeft, bool hasRight) {
    const TExpOperator op = t.TokenOperator;
    const bool args = t.ArgumentCount() > 0;
    switch (t.TokenType) {
        case etUNARY: return (op == eoNOT || op == eoMINUS || op == eoPLUS) && hasLeft && !hasRight && !args;
        case etBINARY:
            // The ranges follow the order of the enumeration, so an operator inserted between
            // their ends is accepted here too. eoNOT is taken out by name because it has one
            // operand.
            return ((op >= eoEQ && op <= eoOR && op != eoNOT) || (op >= eoADD && op <= eoDIV) || op == eoMOD) &&
                   hasLeft && hasRight && !args;
        case etCOMPARE: return op >= eoEQ && op <= eoLE && hasLeft && hasRight && !args;
        case etEXTBINARY: return IsPredicate(op) && !hasLeft && !hasRight;
        case etFUNC: return (op >= eoSUM || op == eoMOD) && !IsPredicate(op) && !hasLeft && !hasRight;
        default: return !hasLeft && !hasRight;  // leaves; a tuple may hold arguments
    }
}

// Kind numbering of peers of version 40500 or lower; 255 for an ordinal that has no kind.
uint8_t KindFromOld(uint8_t old) {
    switch (old) {
        case 0:
        case 1:
        case 2:
        case 3: return old;
        case 4: return etFIELD;
        case 5: return etCONST;
        case 6: return etTUPLE;
        case 10: return etFUNC;
        case 12: return etEXTBINARY;
        default: return 255;
    }
}

uint8_t KindToOld(uint8_t kind) {
    switch (kind) {
        case etEXTBINARY: return 12;
        case etFIELD: return 4;
        case etCONST: return 5;
        case etTUPLE: return 6;
        case etFUNC: return 10;
        default: return kind;
    }
}

// Data points into Renumbered when that copy is in use, so the vector must not be resized
// afterwards. A non-empty Renumbered is also what tells UnpackTree to translate kinds.
struct Reader {
    const uint8_t* Data;
    size_t Size;
    std::vector<uint8_t> Renumbered;  // a copy with the kinds renumbered, for old peers
};

// The position of a record's kind byte: after the literal item and the kind item's length.
bool KindBytePosition(const Reader& r, size_t pos, size_t& at) {
    if (pos > r.Size || r.Size - pos < 4) return false;
    const uint64_t literal = GetLE32(r.Data + pos);
    // Summed in 64 bits, as a literal length near 4 GB would wrap in 32. With pos 0 and a 3-byte
    // literal the kind item starts at 7, its byte is at 11, and at least 12 bytes are needed.
    const uint64_t kindItem = pos + 4 + literal;
    if (kindItem > r.Size || r.Size - kindItem < 5 || GetLE32(r.Data + kindItem) != 1) return false;
    at = static_cast<size_t>(kindItem + 4);
    return true;
}

// Reads the subtree whose root record starts at pos and moves pos past its last record, which
// tells the parent where the next child must start. The root has depth 1, so 64 levels pass and a
// 65th raises. The node stays in a TExpTree until the end, so an error in a child does not leak
// it.
TExpToken* UnpackTree(Reader& r, int32_t& pos, int depth) {
    if (depth > PackedExpressionMaxDepth) BadPackedExpression();
    if (!r.Renumbered.empty()) {
        size_t at;
        if (!KindBytePosition(r, static_cast<size_t>(pos), at)) BadPackedExpression();
        const uint8_t kind = KindFromOld(r.Renumbered[at]);
        if (kind == 255) BadPackedExpression();
        r.Renumbered[at] = kind;
    }
    TExpTree node(new TExpToken);
    const int32_t end = node->CopyFromBuffer(r.Data, r.Size, pos);
    if (end < 0) BadPackedExpression();
    const bool hasLeft = node->LeftPackOffset != 0, hasRight = node->RightPackOffset != 0;
    if (!WellFormed(*node, hasLeft, hasRight)) BadPackedExpression();
    if ((node->ArgumentsPackOffset != 0) != (node->ArgumentCount() > 0)) BadPackedExpression();
    pos = end;
    // The subtrees follow one another; each stored position must be where it actually starts.
    if (hasLeft) {
        // If this record ends at 40, the left offset must be 40; if the left subtree then ends at
        // 95, the right offset must be 95. Overlaps, gaps and backward links fail these tests.
        if (node->LeftPackOffset != pos) BadPackedExpression();
        node->LeftExpToken = UnpackTree(r, pos, depth + 1);
        node->LeftExpToken->UpperExpToken = node.get();
    }
    if (hasRight) {
        if (node->RightPackOffset != pos) BadPackedExpression();
        node->RightExpToken = UnpackTree(r, pos, depth + 1);
        node->RightExpToken->UpperExpToken = node.get();
    }
    if (node->ArgumentCount() > 0 && node->ArgumentsPackOffset != pos) BadPackedExpression();
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
        TExpToken* arg = UnpackTree(r, pos, depth + 1);
        arg->UpperExpToken = node.get();
        node->SetArgumentExpToken(i, arg);
    }
    return node.release();
}

template <typename Map>
void Renumber(TExpToken* token, Map map, int depth) {
    if (!token || depth > 100000) return;
    if (token->ConstList) {
        // Packed items carry no kind of their own: they become argument nodes to be renumbered.
        for (int32_t i = 0; i < token->ConstList->Count(); ++i) {
            TExpTree item(new TExpToken);
            token->ConstList->Load(i, *item);
            item->UpperExpToken = token;
            // ArgumentCount() grows with each call, so the items land behind the existing
            // arguments in list order.
            token->SetArgumentExpToken(token->ArgumentCount(), item.release());
        }
        // Dropped because PackExpressionTree would otherwise count and write the same items twice.
        token->ConstList.reset();
    }
    Renumber(token->LeftExpToken, map, depth + 1);
    Renumber(token->RightExpToken, map, depth + 1);
    for (TExpToken* arg : token->ArgumentExpTokens) Renumber(arg, map, depth + 1);
    token->TokenType = static_cast<TExpTokenType>(map(static_cast<uint8_t>(token->TokenType)));
}

}  // namespace

// Returns the position after the subtree, summed in 64 bits so that passing INT32_MAX is noticed
// before narrowing. With a 40-byte record at position 0 the left child goes to 40; if that takes
// 55 bytes, the right child goes to 95.
int32_t PackExpressionTree(TExpToken* token, std::vector<uint8_t>& destBuffer, int32_t destBufferPos) {
    int64_t pos = static_cast<int64_t>(destBufferPos) + token->GetTotalPackSize();
    if (pos > INT32_MAX) BadPackedExpression();
    auto child = [&](TExpToken* sub) {
        if (sub) {
            pos = PackExpressionTree(sub, destBuffer, static_cast<int32_t>(pos));
        } else {
            // An empty argument entry travels as a NULL literal so that the count stays right.
            TExpToken empty;
            empty.TokenType = etCONST;
            empty.IsNull = true;
            pos = PackExpressionTree(&empty, destBuffer, static_cast<int32_t>(pos));
        }
    };
    token->LeftPackOffset = token->LeftExpToken ? static_cast<int32_t>(pos) : 0;
    if (token->LeftExpToken) child(token->LeftExpToken);
    token->RightPackOffset = token->RightExpToken ? static_cast<int32_t>(pos) : 0;
    if (token->RightExpToken) child(token->RightExpToken);
    const int32_t listed = token->ConstList ? token->ConstList->Count() : 0;
    // Set also when the node has packed list items but no arguments, since UnpackTree wants offset
    // and count to agree.
    token->ArgumentsPackOffset = token->ArgumentCount() + listed > 0 ? static_cast<int32_t>(pos) : 0;
    for (TExpToken* arg : token->ArgumentExpTokens) child(arg);
    // Packed list items follow the arguments as the constant records they stand for; the node's
    // own record writer puts them there.
    const int32_t listAt = static_cast<int32_t>(pos);
    if (listed) {
        pos += token->ConstList->PackSize();
        if (pos > INT32_MAX) BadPackedExpression();
    }
    token->CopyToBuffer(destBuffer, destBufferPos, listAt);
    return static_cast<int32_t>(pos);
}

int32_t PackExpression(TExpToken* token, std::vector<uint8_t>& buffer) {
    if (!token) return 0;
    buffer.clear();
    const int32_t size = PackExpressionTree(token, buffer, 0);
    buffer.resize(static_cast<size_t>(size));
    return size;
}

int32_t UnpackExpression(const uint8_t* buffer, size_t size, TExpToken*& token, bool oldNumbering) {
    if (!buffer) return 0;
    Reader r{buffer, size, {}};
    if (oldNumbering) {
        // Kinds are renumbered in a private copy while reading, record by record.
        r.Renumbered.assign(buffer, buffer + size);
        // An empty copy would look to UnpackTree like the current numbering, so it is refused
        // here.
        if (r.Renumbered.empty()) BadPackedExpression();
        r.Data = r.Renumbered.data();
    }
    int32_t pos = 0;
    TExpToken* tree = UnpackTree(r, pos, 1);
    token = tree;
    return pos;
}

void ConvertTokenTypesToOldVersion(TExpToken* token) { Renumber(token, KindToOld, 0); }

void ConvertTokenTypesFromOldVersion(TExpToken* token) {
    // An old number without a kind keeps its value here, whereas UnpackTree raises for it.
    Renumber(token, [](uint8_t kind) {
        const uint8_t current = KindFromOld(kind);
        return current == 255 ? kind : current;
    }, 0);
}

}  // namespace korvel
