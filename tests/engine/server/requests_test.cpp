// The request and reply layouts that client and server share, item by item against layouts
// written out by hand here, so that a change to a layout shows even though both sides use the
// same encoder and decoder.
#include "engine/core/remote/requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {
namespace {

using TItems = std::vector<std::vector<uint8_t>>;

template <class T>
std::vector<uint8_t> Item(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The items of a message packed by encode.
TItems ItemsOf(const std::function<void(TMessage&)>& encode) {
    TMessage m;
    m.BeginPack();
    encode(m);
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    TItems items;
    while (m.Remaining() > 0) {
        std::vector<uint8_t> item(static_cast<size_t>(m.Remaining()), 0);
        item.resize(static_cast<size_t>(m.Unpack(item.data(), static_cast<int32_t>(item.size()))));
        items.push_back(item);
    }
    return items;
}

// A message of the given items, ready to be read.
TMessage MessageOf(const TItems& items) {
    TMessage m;
    m.BeginPack();
    for (const auto& item : items) m.Pack(item.data(), static_cast<int32_t>(item.size()));
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    return m;
}

TEST(RequestLayoutTest, EachLayoutPacksItsItemsInOrder) {
    TConnectReply reply;
    reply.Handle = 5;
    reply.EngineVersion = 44300;
    reply.BuildNumber = 1;
    reply.Edition = "ED";
    reply.UniqueID = "{U}";
    TReconnectRequest reconnect;
    reconnect.Version = 44300;
    reconnect.Handle = 9;
    reconnect.Encrypted = true;
    reconnect.Process = "p";
    reconnect.Thread = 3;
    reconnect.UniqueID = "{U}";
    TCursorInfo info;
    info.RecordNumber = 1;
    info.PhysicalRecordNumber = 2;
    info.RecordCount = 3;
    info.RecordsUsed = 4;
    info.LastAutoIncID = 5;
    info.LastUpdated = 6.5;
    info.TotalRecordCount = 7;
    info.Position = {{0xAB, 0xCD}, false, true};
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    const std::vector<Case> cases = {
        {"connect", [](TMessage& m) { TConnectRequest{44300, true, "host", 7}.EncodeTo(m); },
         {Item<int64_t>(44300), Item<uint8_t>(1), Text("host"), Item<int32_t>(7)}},
        {"connect reply to a 4.22 client", [&](TMessage& m) { reply.EncodeTo(m, 42200); },
         {Item<int32_t>(5), Item<int64_t>(44300), Text("ED")}},
        {"connect reply to a 4.37 client", [&](TMessage& m) { reply.EncodeTo(m, 43700); },
         {Item<int32_t>(5), Item<int64_t>(44300), Item<int32_t>(1), Text("ED")}},
        {"connect reply to a 4.38 client", [&](TMessage& m) { reply.EncodeTo(m, 43800); },
         {Item<int32_t>(5), Item<int64_t>(44300), Item<int32_t>(1), Text("ED"), Text("{U}")}},
        {"re-connect without the unique ID", [&](TMessage& m) { reconnect.EncodeTo(m); },
         {Item<int64_t>(44300), Item<int32_t>(9), Item<uint8_t>(1), Text("p"), Item<int32_t>(3)}},
        {"re-connect with the unique ID",
         [&](TMessage& m) {
             TReconnectRequest r = reconnect;
             r.WithUniqueID = true;
             r.EncodeTo(m);
         },
         {Item<int64_t>(44300), Item<int32_t>(9), Item<uint8_t>(1), Text("p"), Item<int32_t>(3), Text("{U}")}},
        {"cursor information", [&](TMessage& m) { info.EncodeTo(m); },
         {Item<int32_t>(1), Item<int32_t>(2), Item<int32_t>(3), Item<int32_t>(4), Item<int32_t>(5), Item<double>(6.5),
          Item<int32_t>(7), {0xAB, 0xCD}, Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"step", [](TMessage& m) { TStepRequest{{{5}, true, false}, 3}.EncodeTo(m); },
         {{5}, Item<uint8_t>(1), Item<uint8_t>(0), Item<int32_t>(3)}},
        {"next block", [](TMessage& m) { TReadBlockRequest{7, {1}, true, 10}.EncodeTo(m, REQUEST_READNEXTRECORDBLOCK); },
         {Item<int32_t>(10)}},
        {"absolute block",
         [](TMessage& m) { TReadBlockRequest{7, {1}, true, 10}.EncodeTo(m, REQUEST_READABSOLUTERECORDBLOCK); },
         {Item<int32_t>(7), Item<int32_t>(10)}},
        {"bookmark block",
         [](TMessage& m) { TReadBlockRequest{7, {1}, true, 10}.EncodeTo(m, REQUEST_READBOOKMARKRECORDBLOCK); },
         {Item<int32_t>(7), {1}, Item<uint8_t>(1), Item<int32_t>(10)}},
        {"set range", [](TMessage& m) { TSetRangeRequest{{1}, 2, {3, 4}, 5}.EncodeTo(m); },
         {{1}, Item<int32_t>(2), {3, 4}, Item<int32_t>(5)}},
        {"find", [](TMessage& m) { TFindRequest{{9, 8}, 2, true, 4, false}.EncodeTo(m); },
         {{9, 8}, Item<int32_t>(2), Item<uint8_t>(1), Item<uint16_t>(4), Item<uint8_t>(0)}},
        {"set to bookmark", [](TMessage& m) { TSetToBookmarkRequest{{7}, false, true}.EncodeTo(m); },
         {{7}, Item<uint8_t>(0), Item<uint8_t>(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }
}

// What is optional is read by the version the message itself declares; keys and bookmarks come
// as sent, at most kMaxBookmarkSize bytes, and are padded for the engine.
TEST(RequestLayoutTest, DecodersReadOptionalItemsByTheDeclaredVersionAndBoundKeys) {
    const TItems older = {Item<int64_t>(43700), Item<int32_t>(9), Item<uint8_t>(1), Text("p"), Item<int32_t>(3)};
    TMessage m = MessageOf(older);
    TReconnectRequest r;
    r.DecodeFrom(m);
    EXPECT_EQ(r.Handle, 9);
    EXPECT_FALSE(r.WithUniqueID);
    EXPECT_EQ(m.Remaining(), 0);
    TItems newer = older;
    newer[0] = Item<int64_t>(43800);
    newer.push_back(Text("{U}"));
    m = MessageOf(newer);
    r.DecodeFrom(m);
    EXPECT_TRUE(r.WithUniqueID);
    EXPECT_EQ(r.UniqueID, "{U}");

    m = MessageOf({Item<int32_t>(5), Item<int64_t>(42200), Text("ED")});
    TConnectReply reply;
    reply.DecodeFrom(m);
    EXPECT_EQ(reply.Edition, "ED");
    EXPECT_EQ(reply.BuildNumber, 0);
    EXPECT_EQ(m.Remaining(), 0);

    m = MessageOf({{1, 2, 3}, Item<uint8_t>(1), Item<uint8_t>(0)});
    TCursorPosition position;
    position.DecodeFrom(m);
    EXPECT_EQ(position.Bookmark, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(position.AtBOF);
    const std::vector<uint8_t> padded = PaddedKey(position.Bookmark);
    ASSERT_EQ(padded.size(), static_cast<size_t>(kMaxBookmarkSize));
    EXPECT_EQ(padded[2], 3);
    EXPECT_EQ(padded.back(), 0);

    m = MessageOf({std::vector<uint8_t>(kMaxBookmarkSize + 1, 1), Item<uint8_t>(0), Item<uint8_t>(0)});
    uint16_t code = 0;
    try {
        position.DecodeFrom(m);
    } catch (const EEngineError& e) {
        code = e.ErrorCode;
    }
    EXPECT_EQ(code, KORVEL_UNCOMPRESS);
}

}  // namespace
}  // namespace korvel
