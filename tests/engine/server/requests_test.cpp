// The request and reply layouts that client and server share, item by item against layouts
// written out by hand here, so that a change to a layout shows even though both sides use the
// same encoder and decoder.
#include "engine/core/remote/requests.h"
#include "engine/core/remote/replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {
namespace {

using TItems = std::vector<std::vector<uint8_t>>;

// The item is the bare bytes of the value, so its type decides the length compared:
// Item<uint8_t>(1) is one byte and Item<int32_t>(1) is four. Name the type at each use, since a
// literal alone would give the size of int.
template <class T>
std::vector<uint8_t> Item(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}
// The item has neither a terminator nor a length of its own, so Text("") is an item of no bytes,
// which is not the same as no item.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The items of a message packed by encode.
TItems ItemsOf(const std::function<void(TMessage&)>& encode) {
    // Packs with the encoder under test, then turns the same message round for reading: the total
    // size becomes the place where packing stopped, and the position goes back to just behind the
    // header. Remaining then covers exactly what encode packed, without padding.
    TMessage m;
    m.BeginPack();
    encode(m);
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    TItems items;
    while (m.Remaining() > 0) {
        // The length of the next item is not known beforehand, so the buffer takes all that
        // remains and is cut to the length Unpack returns. An empty item still moves the position
        // past its length, so the loop goes on.
        std::vector<uint8_t> item(static_cast<size_t>(m.Remaining()), 0);
        item.resize(static_cast<size_t>(m.Unpack(item.data(), static_cast<int32_t>(item.size()))));
        items.push_back(item);
    }
    return items;
}

// A message of the given items, ready to be read.
TMessage MessageOf(const TItems& items) {
    // Packs the items as they are given and rewinds the message the way ItemsOf does. No encoder
    // is involved, so a test can hand a decoder what an older client sends or what no encoder
    // would produce.
    TMessage m;
    m.BeginPack();
    for (const auto& item : items) m.Pack(item.data(), static_cast<int32_t>(item.size()));
    m.Header.TotalSize = m.Pos;
    m.Pos = kMessageHeaderSize;
    return m;
}

// Compares what the encoders for connecting, reading and finding pack with lists written out by
// hand. The sample values differ within a request where their types allow it, so two items that
// changed places would show.
TEST(RequestLayoutTest, EachLayoutPacksItsItemsInOrder) {
    TConnectReply reply;
    reply.Handle = 5;
    reply.EngineVersion = 44300;
    reply.BuildNumber = 1;
    reply.Edition = "ED";
    reply.UniqueID = "{U}";
    // The version is 44300 and an ID is set, yet the ID must not be sent while WithUniqueID is
    // false: the flag decides, not the version or the text.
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
    // The position is a bookmark followed by the marks for the beginning and the end. The two
    // marks differ here so that swapping them is noticed.
    info.Position = {{0xAB, 0xCD}, false, true};
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // The three connect replies come from one filled structure and differ by the client's version.
    // Version 42200 gets the handle, the engine version and the edition; 43700 also gets the build
    // number, placed before the edition; 43800 gets the unique ID at the end as well.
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
             // The flag is set on a copy, as the case before this one needs the shared request
             // without it.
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
    // The block requests in the list start from the same structure {7, {1}, true, 10}, and the
    // code chooses the items. The next block sends the count 10 alone, the absolute one sends 7
    // and 10, and the bookmark one sends 7, the bookmark, its flag and 10.
    for (const Case& c : cases) {
        // The trace adds the name of the case to a failure; the line number alone would be the
        // same for the whole list.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }
}

// The 768-byte item a field or index definition travels as.
std::vector<uint8_t> FieldItem(const TFieldDefinition& d) {
    // The buffer starts as zeros, so bytes that the packing leaves alone are equal on both sides
    // of a comparison.
    std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
    PackFieldDefinition(d, bytes.data(), false);
    return bytes;
}
std::vector<uint8_t> IndexItem(const TIndexDefinition& d) {
    // The size is fixed whatever the definition holds, so a name of a few letters still makes a
    // full item.
    std::vector<uint8_t> bytes(kIndexDefinitionSize, 0);
    PackIndexDefinition(d, bytes.data());
    return bytes;
}

// Splices lists together, because a braced list cannot take in the items of another list. The
// order of the parts is the order on the wire.
TItems Concat(std::initializer_list<TItems> parts) {
    TItems all;
    for (const TItems& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Checks the requests that work through an open cursor. Several of them use one structure for more
// than one code, so the cases also show which fields a code leaves out.
TEST(RequestLayoutTest, CursorRequestsPackTheirItemsInOrder) {
    const std::vector<uint8_t> rec = {1, 2, 3};
    // The same request is packed for an append and a delete. The append sends the key, one flag,
    // the number of BLOBs and then the BLOBs; the delete stops after the flag. A BLOB is its field
    // number, a flag, its length and its bytes, and with length 0, as for field 5, no item follows
    // the length.
    const TWriteRecordRequest write{{9}, true, true, {{4, true, {7, 8}}, {5, false, {}}}};
    // One structure serves the six BLOB requests, and the code picks from it. Mode goes with
    // opening, Offset with getting and putting, and Bytes with putting. Truncating sends Count, so
    // the item there is 2 and not the offset 10.
    TBlobRequest blob;
    blob.FieldNum = 3;
    blob.Record = rec;
    blob.Mode = 2;
    blob.Offset = 10;
    blob.Count = 2;
    blob.Bytes = {0xEE, 0xFF};
    blob.UsePhysicalFields = true;
    // FieldCount says how many entries count, but the whole array travels, so the expected item
    // has the full size of Fields with zeros after the second entry.
    TLocateRequest locate;
    locate.FieldCount = 2;
    locate.Fields[0] = 4;
    locate.Fields[1] = 1;
    locate.Record = rec;
    locate.CaseInsensitive = true;
    locate.LastPartialLength = 5;
    locate.WithRecord = false;
    // The entries are two bytes wide with the low byte first. Field 4 is therefore at byte 0 and
    // field 1 at byte 2.
    std::vector<uint8_t> fields(sizeof locate.Fields, 0);
    fields[0] = 4;
    fields[2] = 1;
    TWriteBlockRequest block;
    block.Record = {1};
    block.Bookmark = {2};
    // The three parameters show the two forms. A plain value is one item. A BLOB is a slot of nine
    // bytes and then its contents: the flag 1 and the length 3 give {1, 3, 0, 0, 0, 0, 0, 0, 0},
    // followed by {5, 6, 7}. An empty BLOB sends a slot of zeros and an empty item, unlike the
    // append above, which sends nothing for it.
    block.Params = {{false, 0, {3, 4}}, {true, 1, {5, 6, 7}}, {true, 0, {}}};
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    const std::vector<Case> cases = {
        {"open cursor", [](TMessage& m) { TOpenCursorRequest{"T", true, false}.EncodeTo(m); },
         {Text("T"), Item<uint8_t>(1), Item<uint8_t>(0)}},
        {"current record", [&](TMessage& m) { TCurrentRecordRequest{rec, true}.EncodeTo(m); },
         {rec, Item<uint8_t>(1)}},
        {"append", [&](TMessage& m) { write.EncodeTo(m, REQUEST_APPENDRECORD); },
         {{9}, Item<uint8_t>(1), Item<int32_t>(2), Item<int32_t>(4), Item<uint8_t>(1), Item<int32_t>(2), {7, 8},
          Item<int32_t>(5), Item<uint8_t>(0), Item<int32_t>(0)}},
        {"modify",
         [](TMessage& m) { TWriteRecordRequest{{9}, true, false, {}}.EncodeTo(m, REQUEST_MODIFYRECORD); },
         {{9}, Item<uint8_t>(1), Item<uint8_t>(0), Item<int32_t>(0)}},
        {"delete", [&](TMessage& m) { write.EncodeTo(m, REQUEST_DELETERECORD); }, {{9}, Item<uint8_t>(1)}},
        {"flush buffers",
         [](TMessage& m) { TFlushBuffersRequest{true, false, true, false, true}.EncodeTo(m); },
         {Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"record block", [](TMessage& m) { TRecordBlockRequest{2, {1, 2, 3, 4}, {5, 6}}.EncodeTo(m); },
         {Item<int32_t>(2), {1, 2, 3, 4}, {5, 6}}},
        {"write block", [&](TMessage& m) { block.EncodeTo(m); },
         {{1}, {2}, {3, 4}, {1, 3, 0, 0, 0, 0, 0, 0, 0}, {5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}}},
        {"open BLOB", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_OPENBLOB); },
         {Item<uint16_t>(3), rec, Item<uint8_t>(2), Item<uint8_t>(1)}},
        {"free BLOB", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_FREEBLOB); },
         {Item<uint16_t>(3), rec, Item<uint8_t>(1)}},
        {"BLOB size", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_GETBLOBSIZE); },
         {Item<uint16_t>(3), rec, Item<uint8_t>(1)}},
        {"get BLOB", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_GETBLOB); },
         {Item<uint16_t>(3), rec, Item<int32_t>(10), Item<int32_t>(2), Item<uint8_t>(1)}},
        {"put BLOB", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_PUTBLOB); },
         {Item<uint16_t>(3), rec, Item<int32_t>(10), Item<int32_t>(2), {0xEE, 0xFF}, Item<uint8_t>(1)}},
        {"truncate BLOB", [&](TMessage& m) { blob.EncodeTo(m, REQUEST_TRUNCATEBLOB); },
         {Item<uint16_t>(3), rec, Item<int32_t>(2), Item<uint8_t>(1)}},
        {"locate", [&](TMessage& m) { locate.EncodeTo(m); },
         {Item<uint16_t>(2), fields, rec, Item<uint8_t>(1), Item<uint16_t>(5), Item<uint8_t>(0)}},
    };
    // Modify differs from append by a second flag between the first one and the BLOB count, which
    // is why its case expects two flags and then 0 for no BLOBs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }
}

// Creating, altering and exporting carry field definitions of a fixed size next to short settings.
// The definitions are the same for both table requests, so the expected lists share their tail.
TEST(RequestLayoutTest, TableDefinitionRequestsPackTheirItemsInOrder) {
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Code";
    field.DataType = fldINTEGER;
    field.DataSize = 4;
    TTableDefinitions definitions;
    definitions.Fields = {field};
    // The count is 0 and still two index definitions are expected: slot 0 and the full-text slot
    // travel without being counted. The name Primary in slot 0 shows which definition arrived
    // where.
    definitions.IndexCount = 0;
    definitions.Indexes[0].IndexName = "Primary";
    definitions.Indexes[kTextIndexSlot].IndexName = "Text";
    // The fields come first with a two-byte count, then the one-byte index count, then the
    // definitions. The full-text index is last, however far its slot is from the others.
    const TItems definitionItems = {Item<uint16_t>(1), FieldItem(field), Item<uint8_t>(0),
                                    IndexItem(definitions.Indexes[0]), IndexItem(definitions.Indexes[kTextIndexSlot])};

    TCreateTableRequest create;
    create.TableName = "T";
    create.Temporary = true;
    // The settings are given by position, so a new member in the middle would move the values
    // after it. The missing list of stop words is sent as the count -1, which together with the
    // setting -1 before it makes two equal items in a row below.
    create.Settings = {1046, 2, 3, false, "pw", "d", 4096, 512, -1, {std::nullopt, " ", "ab"}};
    create.Overwrite = true;
    create.Definitions = definitions;
    // The name and the temporary flag come before the settings, the overwrite flag after them, and
    // the definitions close the message.
    EXPECT_EQ(ItemsOf([&](TMessage& m) { create.EncodeTo(m); }),
              Concat({{Text("T"), Item<uint8_t>(1), Item<int32_t>(1046), Item<uint16_t>(2), Item<uint16_t>(3),
                       Item<uint8_t>(0), Text("pw"), Text("d"), Item<int32_t>(4096), Item<int32_t>(512),
                       Item<int32_t>(-1), Item<int32_t>(-1), Text(" "), Text("ab"), Item<uint8_t>(1)},
                      definitionItems}));

    TAlterTableRequest alter;
    alter.TableName = "T";
    // This time there is a list of stop words: its count 2 and the words de and a take the place
    // of the single -1. The two empty texts after it still travel as empty items, as the reader
    // goes by position.
    alter.Settings = {1046, 2, 3, true, "pw", "d", 4096, 512, 7, {std::vector<std::string>{"de", "a"}, "", ""}};
    alter.SuppressBackups = true;
    alter.Progress = false;
    alter.DataLost = true;
    alter.Definitions = definitions;
    // An alteration has no temporary flag, so the settings follow the name directly. The flags
    // behind the settings are 1, 0 and 1, so moving Progress out of the middle would be noticed.
    EXPECT_EQ(ItemsOf([&](TMessage& m) { alter.EncodeTo(m); }),
              Concat({{Text("T"), Item<int32_t>(1046), Item<uint16_t>(2), Item<uint16_t>(3), Item<uint8_t>(1),
                       Text("pw"), Text("d"), Item<int32_t>(4096), Item<int32_t>(512), Item<int32_t>(7),
                       Item<int32_t>(2), Text("de"), Text("a"), Text(""), Text(""), Item<uint8_t>(1),
                       Item<uint8_t>(0), Item<uint8_t>(1)},
                      definitionItems}));

    TDelimitedTextRequest text;
    text.FileName = "out.csv";
    // The second column is a default definition. It still takes a full item and counts towards the
    // 2 in front.
    text.Columns = {field, TFieldDefinition{}};
    text.Format.Delimiter = ';';
    text.Format.DateFormat = "dd/mm/yyyy";
    text.Format.TimeFormat = "hh:mm";
    text.Format.DecSeparator = ',';
    text.Format.Headers = true;
    text.Progress = true;
    // The format is not sent in one piece: the delimiter stands before the columns, while the date
    // and time formats, the decimal separator and the two flags follow them. Both separators are
    // single bytes, not texts.
    EXPECT_EQ(ItemsOf([&](TMessage& m) { text.EncodeTo(m); }),
              (TItems{Text("out.csv"), Item<uint8_t>(';'), Item<uint16_t>(2), FieldItem(field),
                      FieldItem(TFieldDefinition{}), Text("dd/mm/yyyy"), Text("hh:mm"), Item<uint8_t>(','),
                      Item<uint8_t>(1), Item<uint8_t>(1)}));

    // What the server reads back is what was sent.
    TMessage m = MessageOf(ItemsOf([&](TMessage& out) { alter.EncodeTo(out); }));
    TAlterTableRequest read;
    read.DecodeFrom(m);
    // Nothing may be left over. A decoder that stopped one item early could have every checked
    // field right and still leave the rest unread.
    EXPECT_EQ(m.Remaining(), 0);
    EXPECT_EQ(read.Settings.TextIndex.StopWords, alter.Settings.TextIndex.StopWords);
    // An assertion, since the next line reads the first element and would be out of range on an
    // empty list.
    ASSERT_EQ(read.Definitions.Fields.size(), 1u);
    EXPECT_EQ(read.Definitions.Fields[0].FieldName, "Code");
    // The full-text index is the second definition on the wire but has to land in its own slot,
    // not in slot 1.
    EXPECT_EQ(read.Definitions.Indexes[kTextIndexSlot].IndexName, "Text");
    EXPECT_TRUE(read.DataLost);
}

// Covers filters, statements, and the requests that work on whole tables. Most are packed for
// kEngineVersion; a stream for server 4.16 stands for the shorter layouts.
TEST(RequestLayoutTest, StatementFilterAndMaintenanceRequestsPackTheirItemsInOrder) {
    TRemoteParam param;
    param.Definition.DataType = fldINTEGER;
    param.Definition.DataSize = 4;
    // The value is the four raw bytes of the number, as many as DataSize says.
    param.Value = Item<int32_t>(42);
    // These items come from PackParams itself, so the execute case checks where the parameters
    // stand in the request and not how a parameter is laid out.
    const TItems params = ItemsOf([&](TMessage& m) { PackParams(m, {param}); });
    TIndexDefinition index;
    index.IndexName = "ByCode";
    // One structure serves three requests. Repair sends the name and five flags, upgrade the name
    // and two flags, and optimize is the one of the three that sends the index name. The flags are
    // a mixture of true and false, so a flag taken from the wrong field is likely to show.
    TTableMaintenanceRequest maintenance;
    maintenance.TableName = "T";
    maintenance.VerifyOnly = true;
    maintenance.FixBlobSignatures = false;
    maintenance.ForceIndexRebuild = true;
    maintenance.IndexName = "I";
    maintenance.SuppressBackups = true;
    maintenance.Progress = true;
    maintenance.Log = false;
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // Texts and bytes of free length are announced by a separate item: the expression {5, 6}
    // follows a 2, and SELECT 1 follows an 8. Lists of names work alike, so a restore with no
    // tables sends the count 0 and goes straight on to its flags.
    const std::vector<Case> cases = {
        {"expression filter", [](TMessage& m) { TAddExprFilterRequest{{5, 6}, true, false, true}.EncodeTo(m, kEngineVersion); },
         {Item<int32_t>(2), {5, 6}, Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"callback filter", [](TMessage& m) { TAddCallbackFilterRequest{true, false}.EncodeTo(m, kEngineVersion); },
         {Item<uint8_t>(1), Item<uint8_t>(0)}},
        {"prepare", [](TMessage& m) { TPrepareRequest{"SELECT 1", true, 10, 3, 4}.EncodeTo(m); },
         {Item<int32_t>(8), Text("SELECT 1"), Item<uint8_t>(1), Item<int32_t>(10), Item<int32_t>(3),
          Item<int32_t>(4)}},
        {"execute", [&](TMessage& m) { TExecuteRequest{{param}, true, false, true, false}.EncodeTo(m, kEngineVersion); },
         Concat({params, {Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(0)}})},
        {"save result", [](TMessage& m) { TSaveResultRequest{"DB", "T", true}.EncodeTo(m); },
         {Text("DB"), Text("T"), Item<uint8_t>(1)}},
        {"backup", [](TMessage& m) { TBackupRequest{"b.bkp", "d", 6, {"A", "B"}, true, false}.EncodeTo(m); },
         {Text("b.bkp"), Text("d"), Item<uint8_t>(6), Item<int32_t>(2), Text("A"), Text("B"), Item<uint8_t>(1),
          Item<uint8_t>(0)}},
        {"restore", [](TMessage& m) { TRestoreRequest{"b.bkp", {}, false, true}.EncodeTo(m); },
         {Text("b.bkp"), Item<int32_t>(0), Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"repair", [&](TMessage& m) { maintenance.EncodeTo(m, REQUEST_REPAIRTABLE); },
         {Text("T"), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"upgrade", [&](TMessage& m) { maintenance.EncodeTo(m, REQUEST_UPGRADETABLE); },
         {Text("T"), Item<uint8_t>(1), Item<uint8_t>(0)}},
        {"optimize", [&](TMessage& m) { maintenance.EncodeTo(m, REQUEST_OPTIMIZETABLE); },
         {Text("T"), Text("I"), Item<uint8_t>(1), Item<uint8_t>(1)}},
        {"add index", [&](TMessage& m) { TAddIndexRequest{index, false, true}.EncodeTo(m, kEngineVersion); },
         {IndexItem(index), Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"save to stream",
         [](TMessage& m) { TStreamRequest{{9}, 2, true}.EncodeTo(m, REQUEST_SAVETOSTREAM, kEngineVersion); },
         {Item<uint8_t>(2), Item<uint8_t>(1)}},
        {"load from stream",
         [](TMessage& m) { TStreamRequest{{9}, 2, true, true}.EncodeTo(m, REQUEST_LOADFROMSTREAM, kEngineVersion); },
         {Item<int32_t>(1), {9}, Item<uint8_t>(2), Item<uint8_t>(1), Item<uint8_t>(1)}},
        {"load from stream, server 4.16",
         [](TMessage& m) { TStreamRequest{{9}, 2, true, true}.EncodeTo(m, REQUEST_LOADFROMSTREAM, 41600); },
         {Item<int32_t>(1), {9}, Item<uint8_t>(1)}},
        {"copy table", [](TMessage& m) { TCopyTableRequest{"DB", "T", true, false, true}.EncodeTo(m, kEngineVersion); },
         {Text("DB"), Text("T"), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)}},
    };
    // The stream cases show both a code and a version at work. Saving leaves out the stream {9}
    // although the structure holds it. Loading sends length, stream, mode and two flags to a
    // current server, and length, stream and one flag to 41600.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }
}

// Covers the administration requests, where the settings of users, events and the server are
// packed, and checks that a few of them can be read back.
TEST(RequestLayoutTest, AdministrationRequestsPackTheirItemsInOrder) {
    TServerEventSettings event;
    event.Description = "nightly";
    event.RunType = 2;
    event.StartDate = 1.5;
    event.EndDate = 2.5;
    event.StartTime = 0.25;
    event.EndTime = 0.75;
    event.Interval = 30;
    // The days go as a single item of seven bytes, one for each day, so setting the first and the
    // last gives {1, 0, 0, 0, 0, 0, 1}. The months work the same way with twelve bytes.
    event.Days[0] = true;
    event.Days[6] = true;
    event.DayOfMonth = 15;
    event.DayOfWeek = 3;
    event.Months[11] = true;
    TServerConfigSettings config;
    config.DenyLogins = true;
    config.MaxConnections = 10;
    config.ConnectTimeout = 300;
    config.DeadSessionInterval = 30;
    config.DeadSessionExpires = 600;
    config.MaxDeadSessions = 8;
    config.TempDirectory = "/tmp";
    // One address is authorized and none is blocked, so the expected tail has the count 1 with its
    // text and then a bare 0. The second count is needed even for an empty list.
    config.AuthorizedAddresses = {"10.0.0.*"};
    // The maximum of 7 connections is sent as a last item from version 40900 on; for 40800 the
    // message ends with the administrator flag.
    const TUserRequest user{"ana", {"pw", "Ana", true, 7}};
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // The rights of a grant go with adding and changing. The requests to get and to delete pack
    // the two names alone, although the same structure with rights 5 is given to them. Database
    // and procedure users share this layout.
    const std::vector<Case> cases = {
        {"user to a 4.09 server", [&](TMessage& m) { user.EncodeTo(m, 40900); },
         {Text("ana"), Text("pw"), Text("Ana"), Item<uint8_t>(1), Item<uint16_t>(7)}},
        {"user to a 4.08 server", [&](TMessage& m) { user.EncodeTo(m, 40800); },
         {Text("ana"), Text("pw"), Text("Ana"), Item<uint8_t>(1)}},
        {"database", [](TMessage& m) { TDatabaseRequest{"DB", "d", "/data"}.EncodeTo(m); },
         {Text("DB"), Text("d"), Text("/data")}},
        {"procedure", [](TMessage& m) { TProcedureRequest{"P", "d"}.EncodeTo(m); }, {Text("P"), Text("d")}},
        {"add database user", [](TMessage& m) { TGrantRequest{"DB", "ana", 5}.EncodeTo(m, REQUEST_ADDDBUSER); },
         {Text("DB"), Text("ana"), Item<int32_t>(5)}},
        {"modify procedure user",
         [](TMessage& m) { TGrantRequest{"P", "ana", 5}.EncodeTo(m, REQUEST_MODIFYPROCUSER); },
         {Text("P"), Text("ana"), Item<int32_t>(5)}},
        {"get database user", [](TMessage& m) { TGrantRequest{"DB", "ana", 5}.EncodeTo(m, REQUEST_GETDBUSER); },
         {Text("DB"), Text("ana")}},
        {"delete procedure user",
         [](TMessage& m) { TGrantRequest{"P", "ana", 5}.EncodeTo(m, REQUEST_DELETEPROCUSER); },
         {Text("P"), Text("ana")}},
        {"event", [&](TMessage& m) { TEventRequest{"E", event}.EncodeTo(m); },
         {Text("E"), Text("nightly"), Item<uint8_t>(2), Item<double>(1.5), Item<double>(2.5), Item<double>(0.25),
          Item<double>(0.75), Item<uint16_t>(30), {1, 0, 0, 0, 0, 0, 1}, Item<uint8_t>(15), Item<uint8_t>(3),
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
        {"server settings", [&](TMessage& m) { EncodeServerConfig(m, config); },
         {Item<uint8_t>(1), Item<uint16_t>(10), Item<uint16_t>(300), Item<uint16_t>(30), Item<uint16_t>(600),
          Item<uint16_t>(8), Text("/tmp"), Item<int32_t>(1), Text("10.0.0.*"), Item<int32_t>(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }

    // An older client's user has the default maximum connections.
    TMessage m = MessageOf({Text("ana"), Text("pw"), Text("Ana"), Item<uint8_t>(0)});
    TUserRequest read;
    read.DecodeFrom(m, 40800);
    // The message has no item for this number, so 100 comes from the reading side and not from the
    // client.
    EXPECT_EQ(read.Settings.MaxConnections, 100);
    EXPECT_EQ(m.Remaining(), 0);
    // The event goes through the encoder and back through the decoder, which the hand-written list
    // above does not test.
    m = MessageOf(ItemsOf([&](TMessage& out) { TEventRequest{"E", event}.EncodeTo(out); }));
    TEventRequest readEvent;
    readEvent.DecodeFrom(m);
    // The arrays are compared whole, so a day or month set by mistake fails as much as a lost one.
    EXPECT_EQ(readEvent.Event.Days, event.Days);
    EXPECT_EQ(readEvent.Event.Months, event.Months);
    EXPECT_EQ(readEvent.Event.DayOfWeek, 3);
}

// Covers the requests of a few items, where a wrong width is the likeliest slip, and then reads
// three of them back.
TEST(RequestLayoutTest, FewItemRequestsPackTheirItemsInOrder) {
    TRemoteParam param;
    param.Definition.DataType = fldINTEGER;
    param.Definition.DataSize = 4;
    // As in the statement test, the parameter serves to show where the parameters stand, here
    // right after the procedure's name.
    param.Value = Item<int32_t>(42);
    const TItems params = ItemsOf([&](TMessage& m) { PackParams(m, {param}); });
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // The three table requests are given both names, T and U. Renaming is the one that sends U, so
    // the other two must not pass on a second name that happens to be filled in.
    const std::vector<Case> cases = {
        {"name", [](TMessage& m) { TNameRequest{"ByCode"}.EncodeTo(m); }, {Text("ByCode")}},
        {"number", [](TMessage& m) { TNumberRequest{-7}.EncodeTo(m); }, {Item<int32_t>(-7)}},
        {"delete table", [](TMessage& m) { TTableNameRequest{"T", "U"}.EncodeTo(m, REQUEST_DELETETABLE); },
         {Text("T")}},
        {"rename table", [](TMessage& m) { TTableNameRequest{"T", "U"}.EncodeTo(m, REQUEST_RENAMETABLE); },
         {Text("T"), Text("U")}},
        {"table exists", [](TMessage& m) { TTableNameRequest{"T", "U"}.EncodeTo(m, REQUEST_TABLEEXISTS); },
         {Text("T")}},
        {"free all BLOBs", [](TMessage& m) { TFreeBlobsRequest{true}.EncodeTo(m); }, {Item<uint8_t>(1)}},
        {"set to cursor", [](TMessage& m) { TSetToCursorRequest{12, {{3, 4}, false, true}}.EncodeTo(m); },
         {Item<int32_t>(12), {3, 4}, Item<uint8_t>(0), Item<uint8_t>(1)}},
        {"open database", [](TMessage& m) { TOpenDatabaseRequest{"DB", true}.EncodeTo(m, kEngineVersion); },
         {Text("DB"), Item<uint8_t>(1)}},
        {"session parameters", [](TMessage& m) { TSessionParamsRequest{true, false, 5, 300, 2, 1000}.EncodeTo(m); },
         {Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(5), Item<uint16_t>(300), Item<uint8_t>(2),
          Item<uint16_t>(1000)}},
        {"procedure", [&](TMessage& m) { TProcedureCallRequest{"P", {param}}.EncodeTo(m); },
         Concat({{Text("P")}, params})},
    };
    // The values 300 and 1000 of the session parameters do not fit in one byte, so packing either
    // as a single byte would change the value as well as the length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }

    // The server reads back what was sent, to the last item.
    TMessage m = MessageOf({Item<int32_t>(12), {3, 4}, Item<uint8_t>(0), Item<uint8_t>(1)});
    TSetToCursorRequest cursor;
    // The cursor number is read first and the nested position takes the three items behind it: the
    // bookmark and its two marks.
    cursor.DecodeFrom(m);
    EXPECT_EQ(cursor.SourceCursor, 12);
    EXPECT_EQ(cursor.SourcePosition.Bookmark, (std::vector<uint8_t>{3, 4}));
    EXPECT_TRUE(cursor.SourcePosition.AtEOF);
    EXPECT_EQ(m.Remaining(), 0);
    m = MessageOf({Text("T"), Text("U")});
    TTableNameRequest rename;
    // The decoder needs the request code, because the same structure has one name for some codes
    // and two for renaming.
    rename.DecodeFrom(m, REQUEST_RENAMETABLE);
    EXPECT_EQ(rename.NewTableName, "U");
    EXPECT_EQ(m.Remaining(), 0);
    m = MessageOf({Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(5), Item<uint16_t>(300), Item<uint8_t>(2),
                   Item<uint16_t>(1000)});
    TSessionParamsRequest session;
    session.DecodeFrom(m);
    // The first flag of the message is 0 and the second is 1, so this holds only if the strict
    // setting is read from the second.
    EXPECT_TRUE(session.StrictChangeDetection);
    EXPECT_EQ(session.LockWait, 300);
    EXPECT_EQ(session.LockProtocol, 2);
    EXPECT_EQ(session.Progress, 1000);
    EXPECT_EQ(m.Remaining(), 0);
}

// Checks the start of a transaction with and without a list of tables, and the commit with its two
// flags.
TEST(RequestLayoutTest, TransactionRequestsPackTheirItemsInOrder) {
    EXPECT_EQ(ItemsOf([](TMessage& m) { TStartTransactionRequest{{"A", "B"}}.EncodeTo(m, kEngineVersion); }),
              (TItems{Item<int32_t>(2), Text("A"), Text("B")}));
    // Without tables the count 0 is still sent to a server of this version, so an empty list and a
    // missing item stay distinct.
    EXPECT_EQ(ItemsOf([](TMessage& m) { TStartTransactionRequest{}.EncodeTo(m, kEngineVersion); }), (TItems{Item<int32_t>(0)}));
    // The two commits have opposite flags. One case alone would not reveal an encoder that writes
    // the same field twice.
    EXPECT_EQ(ItemsOf([](TMessage& m) { TCommitTransactionRequest{true, false}.EncodeTo(m); }),
              (TItems{Item<uint8_t>(1), Item<uint8_t>(0)}));
    EXPECT_EQ(ItemsOf([](TMessage& m) { TCommitTransactionRequest{false, true}.EncodeTo(m); }),
              (TItems{Item<uint8_t>(0), Item<uint8_t>(1)}));

    TMessage m = MessageOf({Item<int32_t>(1), Text("A")});
    TStartTransactionRequest start;
    start.DecodeFrom(m, kEngineVersion);
    EXPECT_EQ(start.Tables, (std::vector<std::string>{"A"}));
    EXPECT_EQ(m.Remaining(), 0);
    m = MessageOf({Item<uint8_t>(1), Item<uint8_t>(1)});
    TCommitTransactionRequest commit;
    commit.DecodeFrom(m);
    // The second flag, which the decoder has to reach after reading the first.
    EXPECT_TRUE(commit.ForceFlush);
    EXPECT_EQ(m.Remaining(), 0);
}

// The kTableHeaderSize-byte item a file header travels as.
template <class H>
std::vector<uint8_t> HeaderItem(const H& header, void (*pack)(const H&, uint8_t*)) {
    // The header item has the full header size whatever the packing function fills in. The
    // function is passed as a pointer, so one helper serves the data, index and BLOB headers.
    std::vector<uint8_t> bytes(kTableHeaderSize, 0);
    pack(header, bytes.data());
    return bytes;
}

// Checks the replies about tables, sessions, backups and filters, together with the items that
// depend on the version of the client. Then the client's side reads three of them.
TEST(RequestLayoutTest, RepliesPackTheirItemsInOrder) {
    // The first text of the context is left empty and is not sent: the expected list begins with
    // u. The two numbers at the end, 3 and 4, go to clients from 40900 on.
    TErrorReply error{{"", "u", "db", "t", "f", "i", "msg", "p", "e", 3, 4}};
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Code";
    field.DataType = fldINTEGER;
    field.DataSize = 4;
    // The field covers bytes 1 to 4 of a record of 6. The position matters here, because the table
    // is decoded further down and the decoder checks fields against the record length.
    field.Offset = 1;
    TRemoteTableInfo table;
    table.ReadOnly = true;
    table.DataHeader.FieldCount = 1;
    table.DataHeader.RecordLength = 6;
    table.Password = "pw";
    table.Fields = {field};
    // The count is 1 but two index definitions are in the list: slot 0 is not counted, so a count
    // of n means n + 1 definitions. The full-text index is kept apart from both.
    table.IndexHeader.IndexCount = 1;
    table.Indexes = {TIndexDefinition{}, TIndexDefinition{}};
    table.Indexes[1].IndexName = "ByCode";
    table.TextIndex.IndexName = "Text";
    const TItems tableItems = {Item<uint8_t>(1), Item<uint8_t>(0), HeaderItem(table.DataHeader, PackDataHeader),
                               Text("pw"), FieldItem(field), HeaderItem(table.IndexHeader, PackIndexHeader),
                               IndexItem(table.Indexes[0]), IndexItem(table.Indexes[1]), IndexItem(table.TextIndex),
                               HeaderItem(table.BlobHeader, PackBlobHeader)};
    TItems tableItemsTo415 = tableItems;
    // Position 3 is the password, after the two flags and the data header. It is the one item a
    // 4.15 client does not get; the rest keeps its order.
    tableItemsTo415.erase(tableItemsTo415.begin() + 3);
    TSessionInfoReply session;
    session.Found = true;
    session.Session = {7, 1.5, 2.5, "ana", "10.0.0.1", true, "10.0.0.2"};
    TCursorInfo info;
    info.RecordNumber = 1;
    info.Position = {{9}, true, false};
    // The items of the cursor information are taken from its own encoder. Their layout is written
    // out by hand in the first test, so here they are just a block with a known place.
    const TItems infoItems = ItemsOf([&](TMessage& m) { info.EncodeTo(m); });
    TTextIndexItems text;
    text.StopWords = std::vector<std::string>{"de"};
    text.SpaceChars = " ";
    text.IncludeChars = "_";
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // Several replies drop items on purpose. A session that was not found is the single byte 0.
    // The second value of a filter reply goes with an expression and not with a callback. The time
    // 0.5 of an activated filter starts with version 40600.
    const std::vector<Case> cases = {
        {"error to a 4.09 client", [&](TMessage& m) { error.EncodeTo(m, 40900); },
         {Text("u"), Text("db"), Text("t"), Text("f"), Text("i"), Text("msg"), Text("p"), Text("e"), Item<int32_t>(3),
          Item<int32_t>(4)}},
        {"error to a 4.08 client", [&](TMessage& m) { error.EncodeTo(m, 40800); },
         {Text("u"), Text("db"), Text("t"), Text("f"), Text("i"), Text("msg"), Text("p"), Text("e")}},
        {"table to a 4.16 client", [&](TMessage& m) { table.EncodeTo(m, 41600); }, tableItems},
        {"table to a 4.15 client", [&](TMessage& m) { table.EncodeTo(m, 41500); }, tableItemsTo415},
        {"open database", [](TMessage& m) { TOpenDatabaseReply{4, true}.EncodeTo(m); },
         {Item<int32_t>(4), Item<uint8_t>(1)}},
        {"database", [](TMessage& m) { TDatabaseInfoReply{"d", "/data"}.EncodeTo(m); }, {Text("d"), Text("/data")}},
        {"session found", [&](TMessage& m) { session.EncodeTo(m); },
         {Item<uint8_t>(1), Item<int32_t>(7), Item<double>(1.5), Item<double>(2.5), Text("ana"), Text("10.0.0.1"),
          Item<uint8_t>(1), Text("10.0.0.2")}},
        {"session not found", [](TMessage& m) { TSessionInfoReply{}.EncodeTo(m); }, {Item<uint8_t>(0)}},
        {"backup", [](TMessage& m) { TBackupInfoReply{true, "d", 2.5, {"A", "B"}}.EncodeTo(m); },
         {Item<uint8_t>(1), Text("d"), Item<double>(2.5), Item<int32_t>(2), Text("A"), Text("B")}},
        {"data header", [&](TMessage& m) { TDataHeaderReply{table.DataHeader, "pw"}.EncodeTo(m); },
         {HeaderItem(table.DataHeader, PackDataHeader), Text("pw")}},
        {"expression filter", [](TMessage& m) { TAddFilterReply{5, 2}.EncodeTo(m, REQUEST_ADDEXPRFILTER); },
         {Item<int32_t>(5), Item<uint8_t>(2)}},
        {"callback filter", [](TMessage& m) { TAddFilterReply{5, 2}.EncodeTo(m, REQUEST_ADDCALLBACKFILTER); },
         {Item<int32_t>(5)}},
        {"activate filter for a 4.06 client", [&](TMessage& m) { TActivateFilterReply{0.5, info}.EncodeTo(m, 40600); },
         Concat({{Item<double>(0.5)}, infoItems})},
        {"activate filter for a 4.05 client", [&](TMessage& m) { TActivateFilterReply{0.5, info}.EncodeTo(m, 40500); },
         infoItems},
        {"found with the record", [&](TMessage& m) { TFoundRecordReply{true, info, {1, 2}}.EncodeTo(m, true); },
         Concat({{Item<uint8_t>(1)}, infoItems, {{1, 2}}})},
        {"found without the record", [&](TMessage& m) { TFoundRecordReply{false, info, {1, 2}}.EncodeTo(m, false); },
         Concat({{Item<uint8_t>(0)}, infoItems})},
        {"text index", [&](TMessage& m) { text.EncodeTo(m); }, {Item<int32_t>(1), Text("de"), Text(" "), Text("_")}},
    };
    // For a found record the second argument of EncodeTo decides whether the record follows.
    // Without it the bytes {1, 2} stay out, while the flag and the cursor information are still
    // sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }

    // The client reads back what the server sent, by the server's version.
    TMessage m = MessageOf(tableItemsTo415);
    TRemoteTableInfo read;
    // The version passed here is the sender's. With a later one the decoder would take the field
    // definition for the password.
    read.DecodeFrom(m, 41500);
    EXPECT_EQ(m.Remaining(), 0);
    EXPECT_TRUE(read.Password.empty());
    ASSERT_EQ(read.Fields.size(), 1u);
    EXPECT_EQ(read.Fields[0].FieldName, "Code");
    // Two definitions are read for an index count of 1, the same rule of one uncounted slot that
    // the encoder followed.
    ASSERT_EQ(read.Indexes.size(), 2u);
    EXPECT_EQ(read.Indexes[1].IndexName, "ByCode");
    EXPECT_EQ(read.TextIndex.IndexName, "Text");
    m = MessageOf({Text("u"), Text("db"), Text("t"), Text("f"), Text("i"), Text("msg"), Text("p"), Text("e")});
    TErrorReply readError;
    // At 40800 the message ends after the eight texts, so the decoder must not look for the two
    // numbers.
    readError.DecodeFrom(m, 40800);
    EXPECT_EQ(readError.Context.Message, "msg");
    EXPECT_EQ(readError.Context.EventName, "e");
    EXPECT_EQ(m.Remaining(), 0);
    m = MessageOf(ItemsOf([&](TMessage& out) { session.EncodeTo(out); }));
    TSessionInfoReply readSession;
    readSession.DecodeFrom(m);
    // The two addresses stand on either side of the encryption flag in the message. They differ
    // here so that mixing them up would fail.
    EXPECT_EQ(readSession.Session.UserAddress, "10.0.0.1");
    EXPECT_TRUE(readSession.Session.IsEncrypted);
    EXPECT_EQ(readSession.Session.LastUserAddress, "10.0.0.2");
    EXPECT_EQ(m.Remaining(), 0);
}

// Covers the replies that nest others: a prepared SELECT holds a result set, which holds an opened
// cursor, which may hold a table. Then the client's side reads the nested forms back.
TEST(RequestLayoutTest, CursorAndStatementRepliesPackTheirItemsInOrder) {
    TCursorInfo info;
    info.RecordNumber = 1;
    info.Position = {{9}, true, false};
    // The inner items come from their own encoders, as other tests check those layouts. What
    // counts here is the order of the blocks and what stands between them.
    const TItems infoItems = ItemsOf([&](TMessage& m) { info.EncodeTo(m); });
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Code";
    field.DataType = fldINTEGER;
    field.DataSize = 4;
    field.Offset = 1;
    TRemoteTableInfo table;
    table.DataHeader.FieldCount = 1;
    table.DataHeader.RecordLength = 6;
    table.Fields = {field};
    // One definition in slot 0 goes with an index count left at its default, since that slot is
    // not counted.
    table.Indexes = {TIndexDefinition{}};
    const TItems tableItems = ItemsOf([&](TMessage& m) { table.EncodeTo(m, kEngineVersion); });
    TOpenedCursorItems opened{table, info, 2};
    // This form leaves the table out, for a client that already knows its definitions.
    TOpenedCursorItems openedWithout{std::nullopt, info, 2};
    // The opened cursor in the result has no table, so the chosen columns at the end are the only
    // field definitions in the message. The flags 0, 1, 1, 0 follow the handle 7 and the name.
    TResultSetItems result{7, "T", false, true, true, false, openedWithout, {field}, {}};
    TPrepareReply select;
    select.StatementType = 1;
    select.IsLiveResult = true;
    select.ParametersCount = 2;
    select.DatabaseName = "DB";
    select.DatabaseHandle = 3;
    select.Result = result;
    // A statement that is not a SELECT has no result set. Its reply ends with the name of the
    // table in place of the database and the result.
    TPrepareReply update;
    update.StatementType = 3;
    update.ParametersCount = 1;
    update.TableName = "T";
    TExecuteReply execute;
    execute.ExecutionTime = 0.5;
    execute.RowsAffected = 4;
    execute.Plan = "plan";
    // The two variants add one optional part each to the same base, so a difference between their
    // cases comes from that part alone.
    TExecuteReply start = execute;
    start.TransactionTables = std::vector<std::string>{"A"};
    TExecuteReply selected = execute;
    selected.ResultInfo = info;
    struct Case {
        const char* what;
        std::function<void(TMessage&)> encode;
        TItems items;
    };
    // Older clients get shorter replies: 42300 no database handle, 40300 no parameter count, and
    // 40500 no transaction tables. A plan is sent when asked for, as the length 4 and the text.
    // The block replies choose by code: refreshing leaves out the number 9, deleting leaves out
    // the bookmarks {5}, and adding sends both.
    const std::vector<Case> cases = {
        {"opened cursor with its table", [&](TMessage& m) { opened.EncodeTo(m, kEngineVersion); },
         Concat({tableItems, infoItems, {Item<uint8_t>(2)}})},
        {"opened cursor of a known table", [&](TMessage& m) { openedWithout.EncodeTo(m, kEngineVersion); },
         Concat({infoItems, {Item<uint8_t>(2)}})},
        {"result set of chosen columns", [&](TMessage& m) { result.EncodeTo(m, kEngineVersion, true); },
         Concat({{Item<int32_t>(7), Text("T"), Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(1), Item<uint8_t>(0)},
                 infoItems,
                 {Item<uint8_t>(2), Item<uint16_t>(1), FieldItem(field)}})},
        {"prepared live SELECT", [&](TMessage& m) { select.EncodeTo(m, kEngineVersion); },
         Concat({{Item<uint8_t>(1), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(0), Item<int32_t>(2), Text("DB"),
                  Item<int32_t>(3)},
                 ItemsOf([&](TMessage& m) { result.EncodeTo(m, kEngineVersion, true); })})},
        {"prepared live SELECT for a 4.23 client", [&](TMessage& m) { select.EncodeTo(m, 42300); },
         Concat({{Item<uint8_t>(1), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(0), Item<int32_t>(2), Text("DB")},
                 ItemsOf([&](TMessage& m) { result.EncodeTo(m, kEngineVersion, true); })})},
        {"prepared UPDATE", [&](TMessage& m) { update.EncodeTo(m, kEngineVersion); },
         {Item<uint8_t>(3), Item<uint8_t>(0), Item<uint8_t>(0), Item<uint8_t>(0), Item<int32_t>(1), Text("T")}},
        {"prepared UPDATE for a 4.03 client", [&](TMessage& m) { update.EncodeTo(m, 40300); },
         {Item<uint8_t>(3), Item<uint8_t>(0), Item<uint8_t>(0), Item<uint8_t>(0), Text("T")}},
        {"executed with a plan", [&](TMessage& m) { execute.EncodeTo(m, kEngineVersion, true); },
         {Item<double>(0.5), Item<int32_t>(4), Item<int32_t>(4), Text("plan")}},
        {"executed without a plan", [&](TMessage& m) { execute.EncodeTo(m, kEngineVersion, false); },
         {Item<double>(0.5), Item<int32_t>(4)}},
        {"executed SELECT", [&](TMessage& m) { selected.EncodeTo(m, kEngineVersion, false); },
         Concat({{Item<double>(0.5), Item<int32_t>(4)}, infoItems})},
        {"started transaction", [&](TMessage& m) { start.EncodeTo(m, 40600, false); },
         {Item<double>(0.5), Item<int32_t>(4), Item<int32_t>(1), Text("A")}},
        {"started transaction for a 4.05 client", [&](TMessage& m) { start.EncodeTo(m, 40500, false); },
         {Item<double>(0.5), Item<int32_t>(4)}},
        {"record", [&](TMessage& m) { TRecordReply{3, info, {1, 2}}.EncodeTo(m); },
         Concat({{Item<uint16_t>(3)}, infoItems, {{1, 2}}})},
        {"block read", [&](TMessage& m) { TReadBlockReply{0, info, 2, {1, 2, 3, 4}, {5, 6}}.EncodeTo(m); },
         Concat({{Item<uint16_t>(0)}, infoItems, {Item<int32_t>(2), {1, 2, 3, 4}, {5, 6}}})},
        {"block refreshed",
         [&](TMessage& m) { TRecordBlockReply{info, 9, {1, 2}, {5}}.EncodeTo(m, REQUEST_REFRESHRECORDBLOCK); },
         Concat({infoItems, {{1, 2}, {5}}})},
        {"block deleted",
         [&](TMessage& m) { TRecordBlockReply{info, 9, {1, 2}, {5}}.EncodeTo(m, REQUEST_DELETERECORDBLOCK); },
         Concat({infoItems, {Item<int32_t>(9), {1, 2}}})},
        {"block added", [&](TMessage& m) { TRecordBlockReply{info, 9, {1, 2}, {5}}.EncodeTo(m, REQUEST_ADDRECORDBLOCK); },
         Concat({infoItems, {Item<int32_t>(9), {1, 2}, {5}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemsOf(c.encode), c.items);
    }

    // The client tells an opened cursor with its table's definitions from one without.
    for (const TOpenedCursorItems& sent : {opened, openedWithout}) {
        TMessage m = MessageOf(ItemsOf([&](TMessage& out) { sent.EncodeTo(out, kEngineVersion); }));
        TOpenedCursorItems read;
        read.DecodeFrom(m, kEngineVersion);
        EXPECT_EQ(read.Table.has_value(), sent.Table.has_value());
        EXPECT_EQ(read.Info.Position.Bookmark, info.Position.Bookmark);
        EXPECT_EQ(read.IndexPos, 2);
        // This is the check that the right form was taken: reading a table that is not there, or
        // skipping one that is, would not end exactly at the last item.
        EXPECT_EQ(m.Remaining(), 0);
    }
    TMessage m = MessageOf(ItemsOf([&](TMessage& out) { select.EncodeTo(out, kEngineVersion); }));
    TPrepareReply readSelect;
    readSelect.DecodeFrom(m, kEngineVersion);
    // An assertion, because the lines below go through the optional result.
    ASSERT_TRUE(readSelect.Result.has_value());
    EXPECT_EQ(readSelect.Result->Handle, 7);
    ASSERT_EQ(readSelect.Result->Fields.size(), 1u);
    EXPECT_EQ(readSelect.Result->Fields[0].FieldName, "Code");
    EXPECT_EQ(m.Remaining(), 0);
    // Written by hand with both a plan and transaction tables, a combination the encoder cases
    // above do not contain.
    m = MessageOf({Item<double>(0.5), Item<int32_t>(4), Item<int32_t>(4), Text("plan"), Item<int32_t>(1), Text("A")});
    TExecuteReply readStart;
    // The message does not mark its optional parts, so the caller states what it asked for. The
    // first flag stands for the plan and the last for the tables; the one between them is false,
    // as no cursor information is in the message.
    readStart.DecodeFrom(m, kEngineVersion, true, false, true);
    EXPECT_EQ(readStart.Plan, "plan");
    EXPECT_EQ(readStart.TransactionTables, (std::vector<std::string>{"A"}));
    EXPECT_EQ(m.Remaining(), 0);
}

// A reply the client cannot trust is refused before anything is made for it.
TEST(RequestLayoutTest, ReplyDecodersRefuseWhatTheReplyCannotCarry) {
    TDataHeader header;
    // Three fields are announced at first, and the count is lowered to 1 further down to reuse the
    // same header.
    header.FieldCount = 3;
    header.RecordLength = 6;
    TFieldDefinition inside;
    inside.DataSize = 4;
    inside.Offset = 1;
    TFieldDefinition outside = inside;
    // Offset 2 with four bytes ends at 6, the record length itself, and this is already refused.
    // Offset 1, which ends at 5, is accepted when the replies test decodes its table.
    outside.Offset = 2;
    // Gives the code of the error, or 0 when the decoder accepted the message, which matches none
    // of the expected codes. Other exceptions are not caught and fail the test by themselves.
    const auto refused = [](TItems items, const std::function<void(TMessage&)>& decode) {
        TMessage m = MessageOf(items);
        try {
            decode(m);
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
        return uint16_t{0};
    };
    const auto table = [](TMessage& m) { TRemoteTableInfo().DecodeFrom(m, kEngineVersion); };
    // Three fields announced, one sent.
    EXPECT_EQ(refused({Item<uint8_t>(0), Item<uint8_t>(0), HeaderItem(header, PackDataHeader), Text(""),
                       FieldItem(inside)},
                      table),
              KORVEL_REMOTEINVREQUEST);
    // Now the number of fields is right, so what is refused is the place of the field. The items
    // missing after it are not the cause: those would give KORVEL_UNCOMPRESS.
    header.FieldCount = 1;
    EXPECT_EQ(refused({Item<uint8_t>(0), Item<uint8_t>(0), HeaderItem(header, PackDataHeader), Text(""),
                       FieldItem(outside)},
                      table),
              KORVEL_REMOTEINVREQUEST);
    // The item for the data header has three bytes instead of the full header size.
    EXPECT_EQ(refused({Item<uint8_t>(0), Item<uint8_t>(0), {1, 2, 3}}, table), KORVEL_REMOTEINVREQUEST);
    // The record is one byte long while the caller expects four. Replies are held to the exact
    // size here, unlike the record items of requests, which are filled with zeros.
    EXPECT_EQ(refused(Concat({{Item<uint8_t>(1)}, ItemsOf([](TMessage& m) { TCursorInfo{}.EncodeTo(m); }), {{1}}}),
                      [](TMessage& m) { TFoundRecordReply().DecodeFrom(m, true, 4); }),
              KORVEL_REMOTEINVREQUEST);
    // All three names are present, so the message agrees with itself. It is refused because the
    // caller allows two at most.
    EXPECT_EQ(refused({Item<uint8_t>(1), Text("d"), Item<double>(0), Item<int32_t>(3), Text("A"), Text("B"), Text("C")},
                      [](TMessage& m) { TBackupInfoReply().DecodeFrom(m, 2); }),
              KORVEL_REMOTEINVREQUEST);
    // The reply says that a session was found and stops after its number. A message that simply
    // ends too early gets the other code, KORVEL_UNCOMPRESS.
    EXPECT_EQ(refused({Item<uint8_t>(1), Item<int32_t>(7)}, [](TMessage& m) { TSessionInfoReply().DecodeFrom(m); }),
              KORVEL_UNCOMPRESS);
    const TItems info = ItemsOf([](TMessage& m) { TCursorInfo{}.EncodeTo(m); });
    // Three records and three bookmarks of one byte each match the announced 3. The refusal comes
    // from the first argument, the limit of two records.
    EXPECT_EQ(refused(Concat({{Item<uint16_t>(0)}, info, {Item<int32_t>(3), {1, 2, 3}, {4, 5, 6}}}),
                      [](TMessage& m) { TReadBlockReply().DecodeFrom(m, 2, 1, 1); }),
              KORVEL_REMOTEINVREQUEST);
    // A negative count with empty items must be caught before it is multiplied by a size.
    EXPECT_EQ(refused(Concat({{Item<uint16_t>(0)}, info, {Item<int32_t>(-1), {}, {}}}),
                      [](TMessage& m) { TReadBlockReply().DecodeFrom(m, 2, 1, 1); }),
              KORVEL_REMOTEINVREQUEST);
    // The record of two bytes is right, but the bookmark has one byte where two are expected.
    EXPECT_EQ(refused(Concat({info, {Item<int32_t>(1), {1, 2}, {5}}}),
                      [](TMessage& m) { TRecordBlockReply().DecodeFrom(m, REQUEST_ADDRECORDBLOCK, 2, 2); }),
              KORVEL_REMOTEINVREQUEST);
    // The plan is announced with 100 bytes and has four.
    EXPECT_EQ(refused({Item<double>(0), Item<int32_t>(0), Item<int32_t>(100), Text("plan")},
                      [](TMessage& m) { TExecuteReply().DecodeFrom(m, kEngineVersion, true, false, false); }),
              KORVEL_REMOTEINVREQUEST);
    // The items are written out down to the cursor information so that the decoder gets as far as
    // the columns. There two are announced and one definition is sent.
    EXPECT_EQ(refused({Item<int32_t>(1), Text("T"), Item<uint8_t>(0), Item<uint8_t>(0), Item<uint8_t>(1),
                       Item<uint8_t>(0), Item<int32_t>(0), Item<int32_t>(0), Item<int32_t>(0), Item<int32_t>(0),
                       Item<int32_t>(0), Item<double>(0), Item<int32_t>(0), {}, Item<uint8_t>(0), Item<uint8_t>(0),
                       Item<uint8_t>(0), Item<uint16_t>(2), FieldItem(TFieldDefinition{})},
                      [](TMessage& m) { TResultSetItems().DecodeFrom(m, kEngineVersion, true); }),
              KORVEL_REMOTEINVREQUEST);
}

// Older clients send fewer items: each decoder reads what the client's version sends, and
// nothing is left over.
TEST(RequestLayoutTest, DecodersReadWhatOlderClientsSend) {
    // Besides decoding, this checks that the message was used up, which is what shows that the
    // decoder took the layout of the right version.
    const auto read = [](const TItems& items, const std::function<void(TMessage&)>& decode) {
        TMessage m = MessageOf(items);
        decode(m);
        EXPECT_EQ(m.Remaining(), 0);
    };
    // At 41000 four flags follow the expression, against three at kEngineVersion. The callback
    // filter below likewise has three instead of two. The checks on the flags show that the extra
    // one does not shift the others.
    TAddExprFilterRequest expr;
    read({Item<int32_t>(1), {5}, Item<uint8_t>(1), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)},
         [&](TMessage& m) { expr.DecodeFrom(m, 41000); });
    EXPECT_TRUE(expr.UseExisting);
    EXPECT_TRUE(expr.CalculateCosts);
    TAddCallbackFilterRequest callback;
    read({Item<uint8_t>(0), Item<uint8_t>(1), Item<uint8_t>(1)}, [&](TMessage& m) { callback.DecodeFrom(m, 41000); });
    EXPECT_TRUE(callback.CalculateCosts);
    // The message ends before the line and the column. Both are then 1, the start of the
    // statement, and not 0.
    TPrepareRequest prepare;
    read({Item<int32_t>(3), Text("SQL"), Item<uint8_t>(0), Item<int32_t>(-1)},
         [&](TMessage& m) { prepare.DecodeFrom(m, 40800); });
    EXPECT_EQ(prepare.SQL, "SQL");
    EXPECT_EQ(prepare.Line, 1);
    EXPECT_EQ(prepare.Column, 1);
    // The first item is the count of parameters, 0, and takes two bytes. Three flags follow where
    // a current client sends four.
    TExecuteRequest execute;
    read({Item<uint16_t>(0), Item<uint8_t>(1), Item<uint8_t>(0), Item<uint8_t>(1)},
         [&](TMessage& m) { execute.DecodeFrom(m, 41000); });
    EXPECT_FALSE(execute.GeneratePlan);
    EXPECT_TRUE(execute.Progress);
    EXPECT_TRUE(execute.Log);
    // A client of 42400 sends one flag after the index definition. It has to be read as Progress,
    // and DataLost stays false.
    TAddIndexRequest index;
    read({std::vector<uint8_t>(kIndexDefinitionSize, 0), Item<uint8_t>(1)},
         [&](TMessage& m) { index.DecodeFrom(m, 42400); });
    EXPECT_TRUE(index.Progress);
    EXPECT_FALSE(index.DataLost);
    // The stream is followed by a single flag here. It must not be taken for the mode, which stays
    // at 0.
    TStreamRequest stream;
    read({Item<int32_t>(2), {7, 8}, Item<uint8_t>(1)},
         [&](TMessage& m) { stream.DecodeFrom(m, REQUEST_LOADFROMSTREAM, 41600); });
    EXPECT_EQ(stream.Stream, (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(stream.Mode, 0);
    EXPECT_TRUE(stream.Progress);
    // This client cannot say whether rows are to be copied. The missing flag counts as true, so a
    // copy made by it still contains the data.
    TCopyTableRequest copy;
    read({Text("DB"), Text("T"), Item<uint8_t>(0), Item<uint8_t>(0)}, [&](TMessage& m) { copy.DecodeFrom(m, 43400); });
    EXPECT_TRUE(copy.CopyData);
    // Only the name is sent at 41600, and keeping tables open is then off.
    TOpenDatabaseRequest open;
    read({Text("DB")}, [&](TMessage& m) { open.DecodeFrom(m, 41600); });
    EXPECT_EQ(open.Name, "DB");
    EXPECT_FALSE(open.KeepTablesOpen);
    TStartTransactionRequest start;
    // The list is filled beforehand so that the decoder has to clear it. At 40500 the request has
    // no items, and a list left from earlier use would otherwise look like the client's choice.
    start.Tables = {"left over"};
    read({}, [&](TMessage& m) { start.DecodeFrom(m, 40500); });
    EXPECT_TRUE(start.Tables.empty());
}

// A record item shorter than the reader's record leaves zeros; a BLOB slot's contents follow it.
TEST(RequestLayoutTest, RecordItemsAreReadToTheReadersSizes) {
    TMessage m = MessageOf({Item<uint16_t>(3), {1, 2}, Item<int32_t>(0), Item<int32_t>(3), {7, 8, 9}, Item<uint8_t>(1)});
    TBlobRequest blob;
    // The last argument is the record size of the reader, 4. The two bytes sent are followed by
    // two zeros, while the BLOB's own bytes keep the announced length of 3.
    blob.DecodeFrom(m, REQUEST_PUTBLOB, 4);
    EXPECT_EQ(blob.Record, (std::vector<uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(blob.Bytes, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(blob.UsePhysicalFields);
    EXPECT_EQ(m.Remaining(), 0);

    m = MessageOf({{1}, {2}, {3}, {1, 2, 0, 0, 0, 0, 0, 0, 0}, {5, 6}});
    TWriteBlockRequest block;
    // The arguments are the record size 2 and, for each parameter, its size and whether it is a
    // BLOB slot. The record {1} becomes {1, 0} and the plain value {3} becomes {3, 0}, but the
    // bookmark stays as sent. The nine bytes {1, 2, 0, ...} give the flag 1 and the length 2, so
    // {5, 6} is read as the contents.
    block.DecodeFrom(m, 2, {{2, false}, {9, true}});
    EXPECT_EQ(block.Record, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(block.Bookmark, (std::vector<uint8_t>{2}));
    // An assertion, as both parameters are read by index below.
    ASSERT_EQ(block.Params.size(), 2u);
    EXPECT_EQ(block.Params[0].Value, (std::vector<uint8_t>{3, 0}));
    EXPECT_EQ(block.Params[1].BlobFlag, 1);
    EXPECT_EQ(block.Params[1].Value, (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(m.Remaining(), 0);
}

// Counts and sizes a request announces are checked against what it can carry before anything is
// made for them.
TEST(RequestLayoutTest, DecodersRefuseCountsBeyondTheMessage) {
    // As in the test of the replies, 0 stands for a message that was accepted, so a missing check
    // fails the comparison instead of passing unnoticed.
    const auto refused = [](TItems items, const std::function<void(TMessage&)>& decode) {
        TMessage m = MessageOf(items);
        try {
            decode(m);
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
        return uint16_t{0};
    };
    struct Case {
        const char* what;
        TItems items;
        std::function<void(TMessage&)> decode;
    };
    // Each message announces more than it holds or more than a limit allows. Putting 50 bytes with
    // two sent is of the first kind; a BLOB count of kMaxBlobBuffers + 1 is of the second. For
    // stop words -2 is tried because -1 is valid and means that there is no list.
    const std::vector<Case> cases = {
        {"BLOB values beyond the cursor's buffers",
         {{1}, Item<uint8_t>(0), Item<int32_t>(static_cast<int32_t>(kMaxBlobBuffers) + 1)},
         [](TMessage& m) { TWriteRecordRequest().DecodeFrom(m, REQUEST_APPENDRECORD, 1); }},
        {"BLOB value larger than the message",
         {{1}, Item<uint8_t>(0), Item<int32_t>(1), Item<int32_t>(1), Item<uint8_t>(0), Item<int32_t>(100), {1}},
         [](TMessage& m) { TWriteRecordRequest().DecodeFrom(m, REQUEST_APPENDRECORD, 1); }},
        {"records beyond the message", {Item<int32_t>(4), {1, 2, 3, 4}, {}},
         [](TMessage& m) { TRecordBlockRequest().DecodeFrom(m, 4, 1); }},
        {"negative record count", {Item<int32_t>(-1), {}, {}},
         [](TMessage& m) { TRecordBlockRequest().DecodeFrom(m, 4, 1); }},
        {"block BLOB larger than the message", {{1}, {2}, {1, 100, 0, 0, 0, 0, 0, 0, 0}, {5}},
         [](TMessage& m) { TWriteBlockRequest().DecodeFrom(m, 1, {{9, true}}); }},
        {"put beyond the message",
         {Item<uint16_t>(1), {1}, Item<int32_t>(0), Item<int32_t>(50), {1, 2}, Item<uint8_t>(0)},
         [](TMessage& m) { TBlobRequest().DecodeFrom(m, REQUEST_PUTBLOB, 1); }},
        {"locate on too many fields", {Item<uint16_t>(kMaxKeyFields + 1)},
         [](TMessage& m) { TLocateRequest().DecodeFrom(m, 1); }},
        {"stop words beyond the message", {Item<int32_t>(100), Text("a")},
         [](TMessage& m) { TTextIndexItems().DecodeFrom(m); }},
        {"stop word count below -1", {Item<int32_t>(-2)}, [](TMessage& m) { TTextIndexItems().DecodeFrom(m); }},
        {"field definitions beyond the message", {Item<uint16_t>(2), std::vector<uint8_t>(kFieldDefinitionSize, 0)},
         [](TMessage& m) { TTableDefinitions().DecodeFrom(m); }},
        {"expression beyond the message", {Item<int32_t>(10), {1, 2}},
         [](TMessage& m) { TAddExprFilterRequest().DecodeFrom(m, kEngineVersion); }},
        {"SQL of negative length", {Item<int32_t>(-1)},
         [](TMessage& m) { TPrepareRequest().DecodeFrom(m, kEngineVersion); }},
        {"stream beyond the message", {Item<int32_t>(10), {1}},
         [](TMessage& m) { TStreamRequest().DecodeFrom(m, REQUEST_LOADFROMSTREAM, kEngineVersion); }},
        {"names beyond the message", {Text("b"), Item<int32_t>(1000), Text("A")},
         [](TMessage& m) { TRestoreRequest().DecodeFrom(m); }},
        {"addresses beyond the list limit",
         {Item<uint8_t>(0), Item<uint16_t>(1), Item<uint16_t>(1), Item<uint16_t>(1), Item<uint16_t>(1),
          Item<uint16_t>(1), Text(""), Item<int32_t>(3), Text("a"), Text("b"), Text("c"), Item<int32_t>(0)},
         [](TMessage& m) {
             TServerConfigSettings c;
             // The limit is two addresses for a list and three are sent, complete, so the limit
             // itself is what refuses them.
             DecodeServerConfig(m, c, 2);
         }},
        {"index count on the full-text slot", {Item<uint16_t>(0), Item<uint8_t>(kTextIndexSlot)},
         [](TMessage& m) { TTableDefinitions().DecodeFrom(m); }},
        {"transaction tables beyond the message", {Item<int32_t>(3), Text("A")},
         [](TMessage& m) { TStartTransactionRequest().DecodeFrom(m, kEngineVersion); }},
        {"negative transaction table count", {Item<int32_t>(-1)},
         [](TMessage& m) { TStartTransactionRequest().DecodeFrom(m, kEngineVersion); }},
    };
    // The index count equal to kTextIndexSlot is the first one refused for its meaning: a count of
    // n fills the slots 0 to n, so the last ordinary index would land on the full-text slot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refused(c.items, c.decode), KORVEL_REMOTEINVREQUEST);
    }

    // A message that ends before its request does gets 15002, whatever the request.
    const std::vector<Case> shortOnes = {
        {"no number", {}, [](TMessage& m) { TNumberRequest().DecodeFrom(m); }},
        {"number of eight bytes", {Item<int64_t>(1)}, [](TMessage& m) { TNumberRequest().DecodeFrom(m); }},
        {"renamed to nothing", {Text("T")}, [](TMessage& m) { TTableNameRequest().DecodeFrom(m, REQUEST_RENAMETABLE); }},
        {"source cursor without its position", {Item<int32_t>(1)},
         [](TMessage& m) { TSetToCursorRequest().DecodeFrom(m); }},
        {"session parameters cut short", {Item<uint8_t>(1), Item<uint8_t>(1), Item<uint8_t>(1)},
         [](TMessage& m) { TSessionParamsRequest().DecodeFrom(m); }},
        {"commit without force flush", {Item<uint8_t>(1)}, [](TMessage& m) { TCommitTransactionRequest().DecodeFrom(m); }},
        {"open database without keep tables open", {Text("DB")},
         [](TMessage& m) { TOpenDatabaseRequest().DecodeFrom(m, kEngineVersion); }},
        {"procedure without parameters", {Text("P")}, [](TMessage& m) { TProcedureCallRequest().DecodeFrom(m); }},
    };
    // The code differs from the loop above: there a count did not fit, here an expected item is
    // missing or has the wrong size. A number sent with eight bytes instead of four belongs here
    // too.
    for (const Case& c : shortOnes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refused(c.items, c.decode), KORVEL_UNCOMPRESS);
    }
}

// What is optional is read by the version the message itself declares; keys and bookmarks come
// as sent, at most kMaxBookmarkSize bytes, and are padded for the engine.
TEST(RequestLayoutTest, DecodersReadOptionalItemsByTheDeclaredVersionAndBoundKeys) {
    // These five items are the layout before 43800. The version is their first item, and the
    // decoder gets no version from outside.
    const TItems older = {Item<int64_t>(43700), Item<int32_t>(9), Item<uint8_t>(1), Text("p"), Item<int32_t>(3)};
    TMessage m = MessageOf(older);
    TReconnectRequest r;
    r.DecodeFrom(m);
    EXPECT_EQ(r.Handle, 9);
    // The flag is set by the decoder, so the server can tell a client that sent no ID from one
    // that sent an empty text.
    EXPECT_FALSE(r.WithUniqueID);
    EXPECT_EQ(m.Remaining(), 0);
    TItems newer = older;
    // Only the version and the added ID differ from the message before. Without the higher version
    // the last item would be left unread.
    newer[0] = Item<int64_t>(43800);
    newer.push_back(Text("{U}"));
    m = MessageOf(newer);
    // The same structure is used again, so this also shows that the flag is brought up to date by
    // each decoding.
    r.DecodeFrom(m);
    EXPECT_TRUE(r.WithUniqueID);
    EXPECT_EQ(r.UniqueID, "{U}");

    m = MessageOf({Item<int32_t>(5), Item<int64_t>(42200), Text("ED")});
    TConnectReply reply;
    // The engine version is the second item here, after the handle. At 42200 the decoder must take
    // the third item for the edition, and the build number remains 0.
    reply.DecodeFrom(m);
    EXPECT_EQ(reply.Edition, "ED");
    EXPECT_EQ(reply.BuildNumber, 0);
    EXPECT_EQ(m.Remaining(), 0);

    m = MessageOf({{1, 2, 3}, Item<uint8_t>(1), Item<uint8_t>(0)});
    TCursorPosition position;
    position.DecodeFrom(m);
    // The bookmark keeps the three bytes that were sent. Padding is a separate step, made by
    // PaddedKey when the key goes to the engine.
    EXPECT_EQ(position.Bookmark, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(position.AtBOF);
    const std::vector<uint8_t> padded = PaddedKey(position.Bookmark);
    ASSERT_EQ(padded.size(), static_cast<size_t>(kMaxBookmarkSize));
    // Byte 2 is the last one that was sent, and the zeros after it reach to the end of the buffer.
    EXPECT_EQ(padded[2], 3);
    EXPECT_EQ(padded.back(), 0);

    // One byte over the limit, the smallest size that has to be refused.
    m = MessageOf({std::vector<uint8_t>(kMaxBookmarkSize + 1, 1), Item<uint8_t>(0), Item<uint8_t>(0)});
    // Stays 0 if the decoder accepts the bookmark, so the comparison at the end fails in that
    // case. The refusal uses the code for an item of the wrong size, not the one for a wrong
    // count.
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
