// The three table files as bytes on disk: sizes, header fields at their offsets, round trips of
// every layout, and the opens that refuse foreign or damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/index_page.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/tables/test_util.h"

using namespace korvel;
using namespace korvel::tftest;
using namespace korvel::tfbytes;

namespace {

// Opens the three files afresh from disk on each call and gives the code of the first engine
// error, or 0 when there is none. The opens inside the TTableFiles constructor and the later
// header checks share one try block, so the result does not tell which of the two steps refused.
// Files are opened and checked in the order data, index, BLOB. An error must also name the table
// in its context.
uint16_t OpenError(TSampleTable& t) {
    try {
        TTableFiles files(t);
        files.CheckHeaders();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.Context.TableName, "customers");
        return e.ErrorCode;
    }
    return 0;
}

// Overwrites bytes in place and rewrites the whole file at its old size. The copy has no bounds
// check, so offset plus the number of bytes must stay within the file.
void Patch(const std::string& path, size_t offset, std::vector<uint8_t> bytes) {
    auto file = ReadBytes(path);
    std::memcpy(file.data() + offset, bytes.data(), bytes.size());
    WriteBytes(path, file);
}

}  // namespace

TEST(TableFiles, NewTableHasExactSizesAndHeaderFieldsAtTheirOffsets) {
    TSampleTable t;
    t.Create();
    auto dat = ReadBytes(t.Path(".dat"));
    auto idx = ReadBytes(t.Path(".idx"));
    auto blb = ReadBytes(t.Path(".blb"));
    // A 512-byte header followed by one 768-byte definition per field: 512 + 3 * 768 = 2816.
    ASSERT_EQ(dat.size(), 512u + 3 * 768);
    // The index file has its full set of 32 slots from the start, used or not: 512 + 32 * 768 =
    // 25088.
    ASSERT_EQ(idx.size(), 25088u);
    ASSERT_EQ(blb.size(), 512u);

    // The signature in a header is the 16-byte MD5 digest of a text, at bytes 9 to 24 of each of
    // the three files.
    uint8_t sig[16];
    MD5DigestToBytes(MD5DigestOfString("KORVEL_SIG"), sig);
    for (const auto* file : {&dat, &idx, &blb}) {
        EXPECT_EQ(GetI32(file->data() + 0), 1) << "update stamp raised by the one header write";
        EXPECT_EQ((*file)[8], 6) << "version";
        EXPECT_EQ(std::memcmp(file->data() + 9, sig, 16), 0) << "signature";
    }
    // Data header.
    EXPECT_EQ(GetI32(&dat[25]), 0);    // NextFreeRecord
    EXPECT_EQ(GetI32(&dat[29]), 1);    // NextEndingRecord
    // Each field takes its data size plus one leading byte, so the sample fields start at 25, 30
    // and 42 and end at 51. The length is then rounded up to a multiple of 8.
    EXPECT_EQ(GetU16(&dat[45]), 56);   // RecordLength: 25 + 5 + 12 + 9 = 51, rounded to 56
    EXPECT_EQ(GetU16(&dat[47]), 3);    // FieldCount
    EXPECT_EQ(GetU16(&dat[49]), 1);    // BlobFieldCount
    EXPECT_EQ(GetI32(&dat[51]), 512);  // BlobBlockSize
    EXPECT_EQ(GetI32(&dat[59]), 4096); // IndexPageSize
    // Strings are stored as a length byte followed by the characters, here the length at 71 and
    // the text from 72.
    EXPECT_EQ(dat[71], 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&dat[72]), 9), "Customers");
    // The two user version numbers that Create passes to UpdateHeader.
    EXPECT_EQ(GetU16(&dat[193]), 1);
    EXPECT_EQ(GetU16(&dat[195]), 2);
    // A date number is stored less 693594, so 44927 becomes -648667 and any value below 693594 is
    // negative on disk.
    EXPECT_LT(GetF64(&dat[63]), 0.0) << "LastUpdated is stored 693594 days low";
    // The last header member is the byte at 197. The rest up to 512 is padding and has to be zero.
    for (size_t i = 198; i < 512; ++i) ASSERT_EQ(dat[i], 0) << i;
    // Second field definition at 512 + 768.
    const uint8_t* f2 = &dat[512 + 768];
    EXPECT_EQ(GetU16(f2 + 0), 2);
    EXPECT_EQ(f2[2], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f2 + 3), 4), "Name");
    // From here the values are those of Field(2, "Name", 1, 0, 10, 11, 30): type 1, length 10,
    // data size 11 and record offset 30.
    EXPECT_EQ(f2[164], 1);
    EXPECT_EQ(GetU16(f2 + 166), 10);
    EXPECT_EQ(GetU16(f2 + 169), 11);
    EXPECT_EQ(GetU16(f2 + 172), 30);
    // Index header and slots: slot 0 the automatic primary index, unused slots all zero, slot 31 text.
    EXPECT_EQ(GetI32(&idx[29]), 1);
    // The count covers secondary indexes only, so it is 0 although slots 0 and 31 are filled.
    EXPECT_EQ(idx[33], 0);
    const uint8_t* s0 = &idx[512];
    EXPECT_EQ(GetU16(s0 + 61), 5);
    EXPECT_EQ(s0[128], 1);
    // Key field numbers are 16-bit values from offset 259 of a slot. 0xFFFF is -1, the number
    // GetFieldNumber returns for the record ID pseudo-field.
    EXPECT_EQ(GetU16(s0 + 259), 0xFFFF);
    for (size_t i = 512 + 768; i < 512 + 31 * 768; ++i) ASSERT_EQ(idx[i], 0) << i;
    const uint8_t* s31 = &idx[512 + 31 * 768];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s31 + 1), s31[0]), "Sys Text");
    EXPECT_EQ(GetU16(s31 + 61), 68);
    EXPECT_EQ(GetI32(&blb[29]), 1);

    EXPECT_EQ(OpenError(t), 0);
}

TEST(TableFiles, OpenRefusesForeignAndDamagedFiles) {
    // Each row overwrites a few bytes of one file of a new table and names the expected code.
    // Version 6 is current: 5 and 0 count as old, 9 as foreign. Offset 24 is the last signature
    // byte, so the whole digest has to match. Numbers are little-endian: {0x01, 0x04} is 0x0401 =
    // 1025 fields. A record length of 8 is less than the 25-byte prefix. Slots 1 to 30 hold
    // secondary indexes, so 31 is one too many. Four fields need 512 + 4 * 768 = 3584 bytes, but
    // the file has 2816.
    struct Case {
        const char* what;
        const char* ext;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint16_t code;
    } cases[] = {
        {"older version", ".dat", 8, {5}, KORVEL_OLDVERSION},
        {"unknown version", ".dat", 8, {9}, KORVEL_BADSIGNATURE},
        {"foreign signature", ".dat", 9, {0x12}, KORVEL_BADSIGNATURE},
        {"1025 fields", ".dat", 47, {0x01, 0x04}, KORVEL_HEADERCORRUPT},
        {"record length below the prefix", ".dat", 45, {8, 0}, KORVEL_HEADERCORRUPT},
        {"index older version", ".idx", 8, {0}, KORVEL_OLDVERSION},
        {"31 secondary indexes", ".idx", 33, {31}, KORVEL_HEADERCORRUPT},
        {"primary key size off the rule", ".idx", 512 + 61, {9, 0}, KORVEL_HEADERCORRUPT},
        {"BLOB foreign signature", ".blb", 24, {0xAA}, KORVEL_BADSIGNATURE},
        {"BLOB free block beyond the file", ".blb", 25, {3, 0, 0, 0}, KORVEL_HEADERCORRUPT},
        {"file shorter than its definitions", ".dat", 47, {4, 0}, KORVEL_HEADERCORRUPT},
    };
    for (const auto& c : cases) {
        // A new table for each row keeps one row's damage from causing the error expected by
        // another.
        TSampleTable t;
        t.Create();
        Patch(t.Path(c.ext), c.offset, c.bytes);
        EXPECT_EQ(OpenError(t), c.code) << c.what;
    }
}

TEST(TableFiles, DefaultSignatureOpensUnderAnyEngineSignature) {
    TEngineInstanceScope engine;
    // The signature has to be set before Create, because the headers are stamped while the files
    // are written.
    engine.Handle()->SetSignature("ACME_SIG");
    auto stamp = [](const char* signature) {
        uint8_t bytes[16];
        MD5DigestToBytes(MD5DigestOfString(signature), bytes);
        return std::vector<uint8_t>(bytes, bytes + 16);
    };
    TSampleTable t;
    t.Create();  // stamped with the engine's signature
    EXPECT_EQ(OpenError(t), 0);
    // All three files go back to the default signature while the engine still uses its own, so
    // this open succeeds only because the default is accepted as well.
    for (const char* ext : {".dat", ".idx", ".blb"}) Patch(t.Path(ext), 9, stamp("KORVEL_SIG"));
    EXPECT_EQ(OpenError(t), 0);
    // One file with a third signature is enough to refuse the table, even though the other two
    // still match.
    Patch(t.Path(".dat"), 9, stamp("OTHER_SIG"));
    EXPECT_EQ(OpenError(t), KORVEL_BADSIGNATURE);
}

TEST(TableFiles, DefinitionsRoundTripByteForByte) {
    TFieldDefinition f = Field(7, "Valor", 8, 0, 0, 34, 100);
    f.Description = "Valor do título";
    f.Decimals = 2;
    f.DataDecimals = 2;
    f.Required = true;
    f.CharCase = 1;
    f.Minimum = "0";
    f.Maximum = "99999";
    f.Default = "1.5";
    f.Compression = 6;
    f.Hidden = true;
    f.ExpressionField = true;
    f.FieldOrigin = "contas.valor";
    f.OriginFieldNum = 3;
    f.FieldPos = 7;
    f.FieldDatabaseOrigin = "Vermana";
    uint8_t bytes[768];
    // The comparison is between packed bytes, not structs: pack, unpack, pack again. The buffers
    // start uninitialised, so the two can be relied on to match over 768 bytes only if packing
    // writes every byte, padding included.
    PackFieldDefinition(f, bytes, false);
    uint8_t again[768];
    PackFieldDefinition(UnpackFieldDefinition(bytes, false), again, false);
    EXPECT_EQ(std::memcmp(bytes, again, 768), 0);
    // The file form leaves the in-memory members zero.
    PackFieldDefinition(f, bytes, true);
    // The buffer still holds the full form from the first packing, so these bytes are zero only if
    // the file form clears them itself. Byte 485 below is kept in both forms.
    for (size_t i : {480u, 486u, 487u, 587u, 589u, 591u}) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[485], 1);

    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeySize = 20;
    d.KeyCaseInsensitive = true;
    d.KeyCompressionType = 3;
    d.KeyFieldCount = 2;
    d.KeyFields[0] = 2;
    d.KeyFields[1] = kRecordHashFieldNum;
    d.KeyDescendingFields[1] = true;
    d.NoKeyStatistics = true;
    PackIndexDefinition(d, bytes);
    // The second key field sits at 259 + 1 * 2, and 0xFFFE is -2, the record hash pseudo-field.
    // Its descending flag is one byte at 131 + 1.
    EXPECT_EQ(GetU16(bytes + 259 + 2), 0xFFFE);
    EXPECT_EQ(bytes[131 + 1], 1);
    PackIndexDefinition(UnpackIndexDefinition(bytes), again);
    EXPECT_EQ(std::memcmp(bytes, again, 768), 0);

    // A stored string length above its width never reads past the member.
    bytes[0] = 200;
    // The name takes its length byte plus 60 characters, bytes 0 to 60, with the key size right
    // behind at 61. A stored length of 200 is therefore cut to 60.
    EXPECT_EQ(UnpackIndexDefinition(bytes).IndexName.size(), 60u);
}

TEST(TableFiles, RecordLengthLimitAndBlobFieldLimit) {
    TSampleTable t;
    // Builds two fields whose sum lands next to the limit. The second starts at 25 + 65001 =
    // 65026. With a last size of 501 the record is 65026 + 502 = 65528 bytes, already a multiple
    // of 8. With 503 it is 65530, which rounds to 65536 and no longer fits the 16-bit
    // RecordLength.
    auto bigTable = [](uint16_t lastSize) {
        // 25 + (65000 + 1) + (lastSize + 1) bytes of fields.
        return std::vector<TFieldDefinition>{Field(1, "A", 9, 0, 65000, 65000, 25),
                                             Field(2, "B", 9, 0, lastSize, lastSize, 65026)};
    };
    TDataFile df(&t.owner);
    t.Attach(df, ".dat");
    df.CreateFile();
    auto code = [&](const std::vector<TFieldDefinition>& fields) {
        return RaisedCode([&] { df.SetFieldDefinitions(fields); });
    };
    EXPECT_EQ(code(bigTable(501)), 0);  // 65528
    EXPECT_EQ(df.RecordLength(), 65528);
    EXPECT_EQ(code(bigTable(503)), KORVEL_RECTOOBIG);  // 65530 rounds to 65536
    // 257 BLOB fields are refused and, after one is removed, 256 are accepted, which fixes the
    // limit at 256. Their record offsets are left at 0, and that does not affect the outcome.
    std::vector<TFieldDefinition> blobs;
    for (uint16_t i = 1; i <= 257; ++i) blobs.push_back(Field(i, "B" + std::to_string(i), 3, 22, 0, 8, 0));
    EXPECT_EQ(code(blobs), KORVEL_BLOBLIMIT);
    blobs.pop_back();
    EXPECT_EQ(code(blobs), 0);
}

TEST(TableFiles, CountersAndLookups) {
    TSampleTable t;
    t.Create();
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    // Lookup ignores case. The pseudo-fields have negative numbers, ordinary fields start at 1,
    // and 0 means that no such field exists.
    EXPECT_EQ(df.GetFieldNumber("recordid"), -1);
    EXPECT_EQ(df.GetFieldNumber("RECORDHASH"), -2);
    EXPECT_EQ(df.GetFieldNumber("name"), 2);
    EXPECT_EQ(df.GetFieldNumber("missing"), 0);
    // The 16-byte hash fills bytes 9 to 24 of a record, which is why the first real field starts
    // at 25.
    EXPECT_EQ(df.GetFieldDefinitionByPos(-2)->Offset, 9);
    // The highest 32-bit ID is followed by 1, so the counter wraps around instead of overflowing
    // into negative numbers.
    df.SetLastRecordID(2147483647);
    EXPECT_EQ(df.GetNextRecordID(), 1);
    // Changing the record ID counter made the header dirty, so the first call writes it. That
    // write clears the mark and the second call has nothing to do.
    EXPECT_TRUE(df.WriteHeader(false));
    EXPECT_FALSE(df.WriteHeader(false)) << "clean header: nothing written";
    const int32_t stamp = df.Header().Common.UpdateStamp;
    df.ClearHeader();
    EXPECT_TRUE(df.WriteHeader(false));
    EXPECT_GT(df.Header().Common.UpdateStamp, stamp) << "emptying keeps the stamp counting upwards";
    EXPECT_EQ(df.Header().NextEndingRecord, 1);
}

TEST(TableFiles, IndexDefinitionsAddAndDrop) {
    TSampleTable t;
    t.Create();
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    TIndexFile ix(&t.owner, &df);
    t.Open(ix, ".idx");
    // One definition is reused throughout, with a single member changed between most attempts, so
    // each code can be traced to that change.
    TIndexDefinition d;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    d.KeySize = 9;
    d.IndexName = "1st";
    EXPECT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), KORVEL_INVALIDINDEXNAME);
    d.IndexName = "";
    EXPECT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), KORVEL_INDEXNAMEREQUIRED);
    // Field 3 is the BLOB field, which cannot be an ordinary key column.
    d.KeyFields[0] = 3;
    d.IndexName = "_notes";
    EXPECT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), KORVEL_SEARCHCOLREQD);
    d.KeyFields[0] = 1;
    // Fills slots 1 to 30. Each index gets root page 100 + i, so a root can be matched to its
    // index after slots move.
    for (int i = 1; i <= 30; ++i) {
        d.IndexName = "_ix" + std::to_string(i);
        ASSERT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), 0) << i;
        ix.SetRootPageNumber(static_cast<uint8_t>(i), 100 + i);
    }
    // This name is already taken, yet the limit is what gets reported: a full table is detected
    // before a duplicate name.
    d.IndexName = "_ix5";
    EXPECT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), KORVEL_INDEXLIMIT);
    // Deleting slot 2 moves the later slots down by one together with their roots: _ix3 with root
    // 103 goes from slot 3 to slot 2. Slot 1 stays as it was, and the vacated slot 30 is cleared.
    ix.DeleteIndex(2, true);
    EXPECT_EQ(ix.IndexCount(), 29);
    EXPECT_EQ(ix.GetRootPageNumber(1), 101);
    EXPECT_EQ(ix.GetRootPageNumber(2), 103);
    EXPECT_EQ(ix.GetIndexDefinition(2).IndexName, "_ix3");
    EXPECT_EQ(ix.GetRootPageNumber(30), 0);
    EXPECT_EQ(ix.GetIndexDefinition(30).KeySize, 0);
    // There is room again with 29 indexes, so the duplicate check is reached. It ignores case and
    // finds _ix3 in its new slot.
    d.IndexName = "_IX3";
    EXPECT_EQ(RaisedCode([&] { ix.AddSecondaryIndex(d); }), KORVEL_INDEXEXISTS);
    // A primary index may have an empty name, unlike a secondary one. Only the automatic primary
    // index can be replaced; once an explicit one is in place, a second attempt is refused.
    d.KeySize = 5;
    d.IndexName = "";
    EXPECT_EQ(RaisedCode([&] { ix.AddPrimaryIndex(d); }), 0) << "replaces the automatic primary index";
    EXPECT_EQ(RaisedCode([&] { ix.AddPrimaryIndex(d); }), KORVEL_PRIMARYKEYREDEFINE);
}

TEST(TableFiles, BlobChainsAreReadWithinTheirBoundsOnly) {
    // A block header takes 18 bytes, which leaves 64 - 18 = 46 for data.
    constexpr int32_t kBlock = 64;  // 46-byte data areas
    struct TStoredBlock {
        TBlockHeader h;
        std::vector<uint8_t> data = std::vector<uint8_t>(kBlock - kBlockHeaderSize, 0);
    };
    // Builds the chain 1 -> 2 -> 3 -> 0 with data of 'a', 'b' and 'c'. The signature and total
    // length are set on the first block only. The last block takes what two full blocks leave
    // over: for a total of 100 that is 100 - 92 = 8 bytes. The total must lie between 92 and 138
    // for that length to fit.
    auto chain = [](int32_t total) {
        std::vector<TStoredBlock> blocks(3);
        for (int32_t i = 0; i < 3; ++i) {
            blocks[static_cast<size_t>(i)].h.NextNumber = i < 2 ? i + 2 : 0;
            blocks[static_cast<size_t>(i)].h.Length = 46;
            for (auto& b : blocks[static_cast<size_t>(i)].data) b = static_cast<uint8_t>('a' + i);
        }
        blocks[0].h.Signature = 77;
        blocks[0].h.TotalLength = total;
        blocks[2].h.Length = static_cast<uint16_t>(total - 92);
        return blocks;
    };
    // Folds the three outcomes into one number: 1 when the value was read, 0 when the chain no
    // longer belongs to the expected signature 77, and otherwise the engine error code raised by
    // the corruption callback.
    auto read = [](std::vector<TStoredBlock>& blocks, std::vector<uint8_t>& value) -> int {
        // Block numbers start at 1, so block n is element n - 1. The data pointer refers into the
        // caller's vector, which must stay unchanged while the chain is read.
        TBlockReader reader = [&](int32_t n, TBlockHeader& h, const uint8_t*& data) {
            if (n < 1 || n > static_cast<int32_t>(blocks.size())) return false;
            h = blocks[static_cast<size_t>(n - 1)].h;
            data = blocks[static_cast<size_t>(n - 1)].data.data();
            return true;
        };
        try {
            return ReadBlobChain(1, 77, kBlock, static_cast<int32_t>(blocks.size()), reader, value,
                                 [] { RaiseError(KORVEL_MEMOCORRUPT); })
                       ? 1
                       : 0;
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
    };
    std::vector<uint8_t> value;
    auto good = chain(100);
    ASSERT_EQ(read(good, value), 1);
    EXPECT_EQ(value.size(), 100u);
    EXPECT_EQ(value[99], 'c');

    // A wrong signature means the value was replaced and gives 0, not an error; the other rows are
    // corruption. In the cycle, 1 -> 2 -> 1 adds up to 3 * 46 = 138, exactly the announced total,
    // so comparing lengths would not reveal it. In the last row the blocks supply 46 + 46 + 10 =
    // 102 of the announced 138 bytes. Three blocks hold at most 138 bytes, which makes 1 << 30
    // impossible.
    struct Case {
        const char* what;
        void (*damage)(std::vector<TStoredBlock>&);
        int result;
    } cases[] = {
        {"replaced value", [](auto& b) { b[0].h.Signature = 78; }, 0},
        {"negative total", [](auto& b) { b[0].h.TotalLength = -1; }, KORVEL_MEMOCORRUPT},
        {"total beyond the file", [](auto& b) { b[0].h.TotalLength = 1 << 30; }, KORVEL_MEMOCORRUPT},
        {"cycle", [](auto& b) { b[1].h.NextNumber = 1; b[0].h.TotalLength = 138; }, KORVEL_MEMOCORRUPT},
        {"link outside the file", [](auto& b) { b[1].h.NextNumber = 9; }, KORVEL_MEMOCORRUPT},
        {"length beyond the data area", [](auto& b) { b[1].h.Length = 47; }, KORVEL_MEMOCORRUPT},
        {"chain shorter than the total", [](auto& b) { b[2].h.NextNumber = 0; b[0].h.TotalLength = 138; b[2].h.Length = 10; }, KORVEL_MEMOCORRUPT},
    };
    for (const auto& c : cases) {
        auto blocks = chain(100);
        c.damage(blocks);
        // A new vector for each row, so that its capacity reflects only what this read reserved.
        std::vector<uint8_t> fresh;
        EXPECT_EQ(read(blocks, fresh), c.result) << c.what;
        // A damaged header is refused before any buffer of its announced length is taken.
        EXPECT_LE(fresh.capacity(), 3u * 46u) << c.what;
    }
}

TEST(TableFiles, RecordHashLeavesBlobsAndHiddenFieldsOut) {
    auto fields = SampleFields();
    // Two sample records of 56 bytes. Byte 25 is the leading byte of the ID field and its value
    // starts at 26. The BLOB field starts at 42, so its slot begins at 43.
    std::vector<uint8_t> a(56, 0), b(56, 0);
    a[25] = b[25] = 1;
    a[26] = b[26] = 42;
    b[43] = 9;  // only the BLOB slot differs
    // With BLOB fields left out, the difference in byte 43 has no influence on the hash. With them
    // included in the next check, the same two records give different hashes.
    EXPECT_TRUE(MD5DigestsEqual(CalcRecordHash(a.data(), 56, fields, true, false), CalcRecordHash(b.data(), 56, fields, true, false)));
    EXPECT_FALSE(MD5DigestsEqual(CalcRecordHash(a.data(), 56, fields, false, false), CalcRecordHash(b.data(), 56, fields, false, false)));
    uint8_t slot[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(GetStringSlot(slot, 4), "abcd") << "no terminator: the slot width and no more";
}

TEST(TableFiles, RecordTableAndSemaphoreLocksHoldAgainstAnotherProcess) {
    TEngineInstanceScope engine;
    engine.Handle()->Initialize("korvel.lck");
    TSampleTable t;
    t.Create();
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    ASSERT_TRUE(df.LockRecord(5));
    ASSERT_TRUE(df.LockSemaphore(3));
    // Runs a lock attempt in a child process and returns 1 if the lock was granted. The child
    // opens the data file through its own registry, so it shares no open file with the parent and
    // the locks really compete.
    auto other = [&](auto probe) {
        return testutil::InChild([&] {
            TFileRegistry reg;
            TDataFile mine(&t.owner);
            t.Open(mine, ".dat", &reg);
            return probe(mine) ? 1 : 0;
        });
    };
    EXPECT_EQ(other([](TDataFile& f) { return f.LockRecord(5); }), 0);
    EXPECT_EQ(other([](TDataFile& f) { return f.LockRecord(6); }), 1);
    EXPECT_EQ(other([](TDataFile& f) { return f.LockSemaphore(3); }), 0);
    EXPECT_EQ(other([](TDataFile& f) { return f.LockTable(); }), 0) << "the table lock covers record 5";
    // Semaphore 3 is still held at this point. The table lock succeeds anyway, so it covers record
    // locks but not semaphores.
    ASSERT_TRUE(df.UnlockRecord(5));
    EXPECT_EQ(other([](TDataFile& f) { return f.LockTable(); }), 1);
}

TEST(TableFiles, TextIndexParametersSpanPagesWithoutSplittingItems) {
    TTextIndexParams params;
    for (int i = 0; i < 40; ++i) params.StopWords.push_back("palavra" + std::to_string(i));
    // An empty stop word is an item too: it brings the count to 41 and has to survive the round
    // trip.
    params.StopWords.push_back("");
    params.SpaceChars.set(' ');
    // A character above 0x7F, so the upper half of the character set is stored and restored as
    // well.
    params.SpaceChars.set(0xA0);
    params.IncludeChars.set('-');
    // Small enough to force several bodies: the count plus five 12-byte items already make 4 + 5 *
    // 12 = 64 bytes.
    const int32_t body = 64;
    auto bodies = PackTextIndexParams(params, body);
    ASSERT_GT(bodies.size(), 1u);
    // The first body: the count, then "palavra0" (4 + 8), "palavra1" ... each item whole.
    EXPECT_EQ(GetI32(bodies[0].data()), 41);
    EXPECT_EQ(GetI32(bodies[0].data() + 4), 8);
    TTextIndexParams back;
    ASSERT_TRUE(UnpackTextIndexParams(bodies, back));
    EXPECT_EQ(back.StopWords, params.StopWords);
    EXPECT_EQ(back.SpaceChars, params.SpaceChars);
    EXPECT_EQ(back.IncludeChars, params.IncludeChars);

    // Damaged chains are refused.
    auto damaged = bodies;
    // Three kinds of damage, each made on a new copy: a count far beyond what the bodies can hold,
    // an item length of 500 in a 64-byte body, and a missing last body.
    PutI32(damaged[0].data(), 1 << 30);
    EXPECT_FALSE(UnpackTextIndexParams(damaged, back));
    damaged = bodies;
    PutI32(damaged[0].data() + 4, 500);
    EXPECT_FALSE(UnpackTextIndexParams(damaged, back));
    damaged = bodies;
    damaged.pop_back();
    EXPECT_FALSE(UnpackTextIndexParams(damaged, back));
}

TEST(TableFiles, RemoteTableInformationIsTakenWithinItsBytes) {
    TSampleTable t;
    t.Create();
    auto dat = ReadBytes(t.Path(".dat"));
    TDataFile df(&t.owner);
    // Takes the header and field definitions from memory in the same layout as the file. The full
    // 2816 bytes are needed, and one byte less is refused below.
    df.UnpackStaticTableInfo(dat.data(), dat.size());
    EXPECT_EQ(df.FieldCount(), 3);
    EXPECT_EQ(df.GetFieldDefinitionByPos(3)->FieldName, "Notes");
    // The first argument, 7, becomes a next-ending number of 7 + 1 = 8. The date is kept in its
    // stored form, 44927 - 693594 = -648667, and LastUpdated() adds the difference back.
    df.UnpackVariableTableInfo(7, 3, 44927.0, 6);
    EXPECT_EQ(df.Header().NextEndingRecord, 8);
    EXPECT_EQ(df.Header().LastUpdated, -648667.0);
    EXPECT_EQ(df.LastUpdated(), 44927.0);
    EXPECT_EQ(RaisedCode([&] { df.UnpackStaticTableInfo(dat.data(), dat.size() - 1); }), KORVEL_HEADERCORRUPT);
    auto idx = ReadBytes(t.Path(".idx"));
    TIndexFile ix(&t.owner, &df);
    // Only used slots are carried: the header, slot 0 and slot 31, 512 + 2 * 768 = 2048 bytes. The
    // text index directly follows the last index in use but still ends up in slot 31.
    std::vector<uint8_t> info(idx.begin(), idx.begin() + 512 + 768);  // header and slot 0
    info.insert(info.end(), idx.begin() + 512 + 31 * 768, idx.end());  // slot 31
    ix.UnpackStaticTableInfo(info.data(), info.size());
    EXPECT_TRUE(ix.AutoPrimaryIndex());
    EXPECT_EQ(ix.GetIndexDefinition(31).IndexName, "Sys Text");
    // With a count of 2 the block would need 2048 + 2 * 768 = 3584 bytes.
    info[33] = 2;  // announces two secondary indexes it does not carry
    EXPECT_EQ(RaisedCode([&] { ix.UnpackStaticTableInfo(info.data(), info.size()); }), KORVEL_HEADERCORRUPT);
}

TEST(TableFiles, GrowthCheckRefusesBeyondTheEngineLimits) {
    // The counters in the headers say how large each file is; the check runs before a slot, page or
    // block is appended. Sample table: 56-byte slots after 2816 header bytes, 4096-byte pages after
    // 25088, 512-byte blocks after 512.
    struct Case {
        const char* what;
        bool largeFiles;
        const char* ext;
        int32_t nextEnding;  // the header's next-ending counter: blocks in use + 1
        uint16_t code;
    } cases[] = {
        {"data file of 3999999992 bytes", false, ".dat", 71428521 + 1, 0},
        {"data file of 4000000048 bytes", false, ".dat", 71428522 + 1, KORVEL_TABLEFULL},
        {"999999999 records with large files", true, ".dat", 999999999 + 1, 0},
        {"1000000000 records with large files", true, ".dat", 1000000000 + 1, KORVEL_TABLEFULL},
        {"index file of 3999998464 bytes", false, ".idx", 976556 + 1, 0},
        {"index file of 4000002560 bytes", false, ".idx", 976557 + 1, KORVEL_TABLEFULL},
        {"BLOB file of exactly 4000000000 bytes", false, ".blb", 7812499 + 1, 0},
        {"BLOB file of 4000000512 bytes", false, ".blb", 7812500 + 1, KORVEL_TABLEFULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineInstanceScope engine;
        engine.Handle()->SetLargeFileSupport(c.largeFiles);
        engine.Handle()->Initialize("korvel.lck");
        TSampleTable t;
        t.Create();
        // Only the counter at offset 29, which has the same place in all three headers, is
        // changed. The size is computed from it, so the files on disk stay small.
        std::vector<uint8_t> counter(4);
        PutI32(counter.data(), c.nextEnding);
        Patch(t.Path(c.ext), 29, counter);
        TTableFiles files(t);
        // Wrapping one side in std::string compares the text; comparing the two char pointers
        // would compare addresses.
        TTableFile* file = c.ext == std::string(".dat") ? files.All()[0]
                           : c.ext == std::string(".idx") ? files.All()[1]
                                                          : files.All()[2];
        uint16_t code = 0;
        try {
            file->CheckMaximumSize();
        } catch (const EEngineError& e) {
            code = e.ErrorCode;
            EXPECT_EQ(e.Context.TableName, "customers");
        }
        EXPECT_EQ(code, c.code);
        // Rows within the limit end here; the rest of the loop is about a refused append.
        if (c.code == 0) continue;
        // Appending through the cache is refused the same way, before anything changes.
        TBuffer* b = nullptr;
        try {
            // Asks for the first block number past those in use, which means appending. The
            // refusal must leave the number of used blocks as it was.
            file->GetBuffer(nullptr, 0, c.nextEnding, false, 0, b);
            ADD_FAILURE() << "appended beyond the limit";
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORVEL_TABLEFULL);
        }
        EXPECT_EQ(file->IOBlocksUsed(), c.nextEnding - 1);
    }
}

TEST(TableFiles, EmptyingATableIsSeenByAnotherOpener) {
    // A fresh table's headers carry stamp 1. Emptying used to restart the stamp at 0, so the next
    // write gave 1 again and an opener holding 1 missed the change.
    TSampleTable t;
    t.Create();
    // A separate registry makes the second set of files act as another opener of the same table.
    TFileRegistry otherRegistry;
    // Both sets are opened before the table is emptied, so the first one holds stamp 1 in memory
    // when the second writes a new stamp.
    TTableFiles mine(t), other(t, &otherRegistry);
    ASSERT_EQ(mine.df.Header().Common.UpdateStamp, 1);
    ASSERT_EQ(mine.ix.Header().Common.UpdateStamp, 1);
    ASSERT_EQ(mine.bf.Header().Common.UpdateStamp, 1);
    for (TTableFile* f : other.All()) {
        f->ClearHeader();
        EXPECT_TRUE(f->WriteHeader(false));
    }
    EXPECT_TRUE(mine.df.CheckForChanges()) << "data file";
    EXPECT_TRUE(mine.ix.CheckForChanges()) << "index file";
    EXPECT_TRUE(mine.bf.CheckForChanges()) << "BLOB file";
    EXPECT_EQ(mine.ix.Header().NextEndingPage, 1);
    EXPECT_EQ(mine.bf.Header().NextEndingBlock, 1);
}

TEST(TableFiles, UnusedIndexSlotsAreWrittenAsZeros) {
    TSampleTable t;
    t.Create();
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    TIndexFile ix(&t.owner, &df);
    t.Open(ix, ".idx");
    // A slot beyond IndexCount that holds something in memory (a dropped or half-built index).
    TIndexDefinition stale;
    stale.IndexName = "Leftover";
    stale.KeySize = 9;
    stale.KeyFieldCount = 1;
    stale.KeyFields[0] = 1;
    // Filling a slot directly does not raise IndexCount, so slot 5 is occupied in memory but
    // counts as unused.
    ix.SetIndexDefinition(5, stale);
    ASSERT_EQ(ix.IndexCount(), 0);
    ASSERT_TRUE(ix.WriteIndexDefinitions(true));
    auto idx = ReadBytes(t.Path(".idx"));
    // Covers slots 1 to 30. Slot 5 would start at 512 + 5 * 768 = 4352, so the leftover name would
    // show up there.
    for (size_t i = 512 + 768; i < 512 + 31 * 768; ++i) ASSERT_EQ(idx[i], 0) << i;
}

TEST(TableFiles, LayoutsPutEveryMemberAtItsOffset) {
    // The numeric members have mostly different values, so a swapped or shifted member shows up at
    // the wrong offset. The negative stamp checks that the sign is kept.
    TDataHeader h;
    h.Common.UpdateStamp = -2;
    h.Common.VersionNum = 6;
    h.NextFreeRecord = 11;
    h.NextEndingRecord = 12;
    h.LastRecordID = 13;
    h.LastAutoIncID = 14;
    h.RecordCount = 15;
    h.RecordLength = 16;
    h.FieldCount = 17;
    h.BlobFieldCount = 18;
    h.BlobBlockSize = 19;
    h.LastBlobSignature = 20;
    h.IndexPageSize = 21;
    h.LastUpdated = -648667.0;
    h.Description = "d";
    h.Encrypted = true;
    h.Digest = MD5DigestOfString("x");
    h.LocaleID = 1046;
    h.UserMajorVersion = 22;
    h.UserMinorVersion = 23;
    h.IsDirty = true;
    uint8_t b[512];
    PackDataHeader(h, b);
    EXPECT_EQ(GetI32(b + 0), -2);
    EXPECT_EQ(b[8], 6);
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{25, 11}, {29, 12}, {33, 13}, {37, 14}, {41, 15}, {51, 19}, {55, 20}, {59, 21}, {189, 1046}};
    for (const auto& c : ints) EXPECT_EQ(GetI32(b + c.offset), c.value) << c.offset;
    const struct {
        size_t offset;
        uint16_t value;
    } words[] = {{45, 16}, {47, 17}, {49, 18}, {193, 22}, {195, 23}};
    for (const auto& c : words) EXPECT_EQ(GetU16(b + c.offset), c.value) << c.offset;
    EXPECT_EQ(GetF64(b + 63), -648667.0);
    EXPECT_EQ(b[71], 1);
    EXPECT_EQ(b[72], 'd');
    // The description has 100 bytes, 72 to 171. The digest behind this flag runs from 173 to 188,
    // and the locale follows at 189.
    EXPECT_EQ(b[172], 1);
    uint8_t digest[16];
    MD5DigestToBytes(MD5DigestOfString("x"), digest);
    EXPECT_EQ(std::memcmp(b + 173, digest, 16), 0);
    EXPECT_EQ(b[197], 1);

    TIndexHeader ih;
    ih.NextFreePage = 5;
    ih.NextEndingPage = 6;
    ih.IndexCount = 7;
    // Setting the last element checks the array bounds: 32 roots of 4 bytes run from 34 to 161 and
    // the second array from 162 to 289, which puts the dirty byte at 290.
    ih.RootPages[31] = 8;
    ih.DataRootPages[31] = 9;
    ih.IsDirty = true;
    PackIndexHeader(ih, b);
    EXPECT_EQ(GetI32(b + 25), 5);
    EXPECT_EQ(GetI32(b + 29), 6);
    EXPECT_EQ(b[33], 7);
    EXPECT_EQ(GetI32(b + 34 + 124), 8);
    EXPECT_EQ(GetI32(b + 162 + 124), 9);
    EXPECT_EQ(b[290], 1);

    TBlobHeader bh;
    bh.NextFreeBlock = 3;
    bh.NextEndingBlock = 4;
    bh.IsDirty = true;
    PackBlobHeader(bh, b);
    EXPECT_EQ(GetI32(b + 25), 3);
    EXPECT_EQ(GetI32(b + 29), 4);
    EXPECT_EQ(b[33], 1);

    // The members are packed without gaps, 4 + 4 + 2 + 4 + 4 = 18 bytes. 494 is the data area of a
    // 512-byte block, 512 - 18.
    TBlockHeader kh{-1, 2, 494, 77, 1000};
    PackBlockHeader(kh, b);
    EXPECT_EQ(GetI32(b + 0), -1);
    EXPECT_EQ(GetI32(b + 4), 2);
    EXPECT_EQ(GetU16(b + 8), 494);
    EXPECT_EQ(GetI32(b + 10), 77);
    EXPECT_EQ(GetI32(b + 14), 1000);

    // Packed without alignment as well: the 16-bit member sits at the odd offset 1, and the header
    // ends after 13 bytes.
    TPageHeader ph{3, 300, 4, 5, 600};
    PackPageHeader(ph, b);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(GetU16(b + 1), 300);
    EXPECT_EQ(GetI32(b + 3), 4);
    EXPECT_EQ(GetI32(b + 7), 5);
    EXPECT_EQ(GetU16(b + 11), 600);
}
