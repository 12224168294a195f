// Parameter lists as they travel: what a hostile sender can put in them is refused before it is
// used, and what comes through can be used safely.
#include "engine/core/remote/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/engine/errors.h"
#include "engine/core/remote/message.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

using vermana_test::ErrorCodeOf;

// The bytes of one parameter list: a count, the definitions and the value items as given.
TMessage Message(uint16_t count, const std::vector<TFieldDefinition>& definitions,
                 const std::vector<std::vector<uint8_t>>& items) {
    // The count is written as given, whatever the number of definitions, so a list can announce
    // 60000 parameters and carry none.
    TMessage m;
    m.BeginPack();
    m.PackValue<uint16_t>(count);
    std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
    for (const TFieldDefinition& d : definitions) {
        // The buffer serves every definition, so it is cleared to keep bytes of the previous one
        // out of the next.
        std::fill(bytes.begin(), bytes.end(), 0);
        PackFieldDefinition(d, bytes.data(), false);
        m.Pack(bytes.data(), kFieldDefinitionSize);
    }
    for (const auto& item : items) m.Pack(item.data(), static_cast<int32_t>(item.size()));
    // The message is never sent: its size is set by hand to the write position, then the position
    // goes back to just after the header, where reading starts.
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    return m;
}

TFieldDefinition Definition(uint8_t type, uint16_t size) {
    TFieldDefinition d;
    d.DataType = type;
    d.DataSize = size;
    return d;
}

// Packs four kinds of parameter and reads them back from the same message, then feeds UnpackParams
// malformed lists, and last a string it has to repair.
TEST(RemoteParams, WhatTravelsComesBackAndHostileListsAreRefused) {
    TRemoteParam number;
    number.Definition = Definition(fldINTEGER, 4);
    number.Value = {7, 0, 0, 0};
    TRemoteParam text;
    text.Definition = Definition(fldSTRING, 6);
    // Five letters and the closing zero make up the declared size of 6.
    text.Value = {'h', 'e', 'l', 'l', 'o', 0};
    TRemoteParam memo;
    // A BLOB is declared with size 0; its three bytes are carried by the value alone.
    memo.Definition = Definition(fldBLOB, 0);
    memo.Value = {1, 2, 3};
    TRemoteParam nothing;
    nothing.Definition = Definition(fldINTEGER, 4);
    nothing.IsNull = true;
    TMessage m;
    m.BeginPack();
    PackParams(m, {number, text, memo, nothing});
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    const std::vector<TRemoteParam> back = UnpackParams(m);
    // Stops the test here on a wrong count, since the lines below index up to back[3].
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].Value, number.Value);
    EXPECT_EQ(back[1].Value, text.Value);
    EXPECT_EQ(back[2].Value, memo.Value);
    EXPECT_TRUE(back[3].IsNull);
    EXPECT_FALSE(back[0].IsNull);

    struct Case {
        const char* what;
        uint16_t count;
        std::vector<TFieldDefinition> definitions;
        std::vector<std::vector<uint8_t>> items;
    };
    // After the leading 1, the bytes ff ff ff 7f read as little-endian give 0x7fffffff, while only
    // two bytes of data follow in the case that uses this.
    const std::vector<uint8_t> blobSlot = {1, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};  // 2 GiB announced
    // Where a fixed-size value is given, its item is one leading byte plus the declared size, such
    // as 1 + 2 for the short integer or 1 + 60000 for the long string, so the item agrees with its
    // definition and the definition itself is what must be refused.
    const Case cases[] = {
        {"more parameters than the message holds", 60000, {}, {}},
        {"an unknown type", 1, {Definition(99, 4)}, {{1, 0, 0, 0, 0}}},
        {"an integer of two bytes", 1, {Definition(fldINTEGER, 2)}, {{1, 0, 0}}},
        {"a string without room for its end", 1, {Definition(fldSTRING, 0)}, {{1}}},
        {"a string beyond the largest", 1, {Definition(fldSTRING, 60000)}, {std::vector<uint8_t>(60001, 'x')}},
        {"a BLOB larger than the message", 1, {Definition(fldBLOB, 0)}, {blobSlot, {1, 2}}},
        {"a value the message does not hold", 1, {Definition(fldINTEGER, 4)}, {}},
    };
    for (const Case& c : cases) {
        TMessage hostile = Message(c.count, c.definitions, c.items);
        EXPECT_EQ(ErrorCodeOf([&] { UnpackParams(hostile); }), KORVEL_REMOTEINVREQUEST) << c.what;
    }
    // A string that fills its value without a terminator gets one.
    TMessage unterminated = Message(1, {Definition(fldSTRING, 4)}, {{1, 'a', 'b', 'c', 'd'}});
    // The value keeps its declared size of 4: the leading 1 is dropped and the zero replaces 'd'
    // instead of being added after it.
    const auto strings = UnpackParams(unterminated);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].Value, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
}

}  // namespace
}  // namespace korvel
