#pragma once
// The byte string in which an expression tree travels between a remote client and the database
// server: node records in pre-order (a node, its left subtree, its right subtree, its arguments),
// and the older numbering of node kinds that peers of engine version 40500 or lower use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/lib/expr/token.h"

namespace korvel {

// Engine error raised for a packed tree that does not read (an invalid request or reply).
constexpr uint16_t PackedExpressionErrorCode = 11308;
// Deepest tree a packed string may hold.
constexpr int PackedExpressionMaxDepth = 64;

// Packs the tree into Buffer (replacing its contents) and returns its size; 0 for a nil tree
// (Buffer untouched). Leaves the three pack offsets in the packed nodes.
int32_t PackExpression(TExpToken* token, std::vector<uint8_t>& buffer);
// Packs the subtree at DestBufferPos; returns the position after it.
int32_t PackExpressionTree(TExpToken* token, std::vector<uint8_t>& destBuffer, int32_t destBufferPos);

// Reads a packed tree from the first Size bytes; returns the position after it (its size) and
// hands the new tree to the caller; 0 for a nil Buffer (Token untouched). Every length, offset,
// count, node kind, operator and the depth are checked against the bytes received: bad input
// raises engine error PackedExpressionErrorCode and leaves Token untouched. OldNumbering reads the
// node kinds of a peer of version 40500 or lower (the tree comes back in the current numbering).
int32_t UnpackExpression(const uint8_t* buffer, size_t size, TExpToken*& token, bool oldNumbering = false);

// Renumber a whole tree in place between the current and the older kind numbering; nil is
// ignored.
void ConvertTokenTypesToOldVersion(TExpToken* token);
void ConvertTokenTypesFromOldVersion(TExpToken* token);

}  // namespace korvel
