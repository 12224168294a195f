// Records, pages and blocks through the block cache to disk and back, plain and encrypted.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/index_page.h"
#include "engine/core/tables/record.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/tables/test_util.h"

using namespace korvel;
using namespace korvel::tftest;

namespace {

// Opens an existing table's three files and checks their headers as part of construction, so
// CreateTable must have run first. The cipher has to be the one the table was written with.
struct TOpenTable : TTableFiles {
    TOpenTable(TSampleTable& t, ITableCipher* cipher) : TTableFiles(t, nullptr, cipher) { CheckHeaders(); }
    void Flush() {
        df.FlushBuffers();
        ix.FlushBuffers();
        bf.FlushBuffers();
        // Headers go out as well as buffers because state such as the record count lives there:
        // ExpectRows sees 3 rows after a reopen only if this was written.
        df.WriteHeader(false);
        ix.WriteHeader(false);
        ix.WriteIndexDefinitions(false);
        bf.WriteHeader(false);
    }
};

// Creates the sample table, encrypted when a cipher is given, with a non-unique compressed index on
// Name in slot 1.
void CreateTable(TSampleTable& t, ITableCipher* cipher) {
    t.Create();
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    df.SetCipher(cipher);
    // Create takes no cipher, so the header and field definitions already on disk are plain. Both
    // are written again here, this time with the cipher set.
    if (cipher) {
        df.UpdateHeader(0, 1, 2, true, MD5DigestOfString("digest"), "Customers", 4096, 512, 0);
        df.WriteHeader(true);
        df.SetFieldDefinitions(SampleFields());
        df.WriteFieldDefinitions();
    }
    TIndexFile ix(&t.owner, &df);
    t.Attach(ix, ".idx");
    // The index file is still plain at this point, so it is opened with no cipher. The cipher is
    // set only afterwards, and the header and definitions written below then go out enciphered.
    ix.SetCipher(nullptr);
    ix.OpenFile();
    ix.SetCipher(cipher);
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 2;
    // 12 bytes for the name (a marker byte and 11 characters) plus 4 for the record number that
    // tells equal names apart.
    d.KeySize = 12 + 4;
    d.KeyCompressionType = 3;
    ix.AddSecondaryIndex(d);
    ix.WriteHeader(true);
    ix.WriteIndexDefinitions(true);
    TBlobFile bf(&t.owner, &df);
    t.Open(bf, ".blb");
    bf.SetCipher(cipher);
    bf.WriteHeader(true);
}

// Fills three slots, one index page and one blob block, handing each buffer back with PutBuffer. A
// failed ASSERT leaves only this function, so the calling test still runs on.
void WriteRows(TOpenTable& o) {
    for (int32_t slot = 1; slot <= 3; ++slot) {
        TBuffer* b = nullptr;
        ASSERT_TRUE(o.df.GetBuffer(nullptr, 0, slot, false, 0, b));
        auto* r = static_cast<TRecord*>(b);
        r->SetID(o.df.GetNextRecordID());
        r->Buffer()[25] = 1;
        r->Buffer()[26] = static_cast<uint8_t>(slot);
        r->Buffer()[30] = 1;
        std::memcpy(r->Buffer() + 31, "Cliente", 7);
        o.df.IncRecordCount();
        o.df.PutBuffer(b);
    }
    TBuffer* b = nullptr;
    ASSERT_TRUE(o.ix.GetBuffer(nullptr, 1, 1, false, 0, b));
    auto* page = static_cast<TPage*>(b);
    page->SetPageType(ptRootLeaf);
    for (int32_t i = 1; i <= 3; ++i) {
        // The name is the same in all three keys and only the last byte, the record number,
        // differs. That keeps the keys in ascending order when each is added behind the i - 1
        // already there.
        uint8_t key[16] = {1, 'C', 'l', 'i', 'e', 'n', 't', 'e', 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(i)};
        int32_t at = i - 1;
        page->InsertKey(key, at);
        page->SetRecordNumber(at, i);
        page->UpdateKeyCompression(at, true, false);
    }
    o.ix.SetRootPageNumber(1, 1);
    o.ix.PutBuffer(b);
    ASSERT_TRUE(o.bf.GetBuffer(nullptr, 0, 1, false, 0, b));
    auto* block = static_cast<TBlock*>(b);
    block->SetSignature(o.df.GetNextBlobSignature());
    block->SetTotalLength(5);
    // The length 5 leaves out the literal's closing zero. The block's Length follows from this
    // call.
    block->PutBlockData(0, 5, reinterpret_cast<const uint8_t*>("notes"));
    o.bf.PutBuffer(b);
    o.Flush();
}

// The sample table with the rows of WriteRows flushed to disk.
void CreateFilledTable(TSampleTable& t, ITableCipher* cipher) {
    CreateTable(t, cipher);
    // CreateTable's file objects are gone by now, and this one goes on return, so tests can read
    // or alter the files with no table open on them.
    TOpenTable o(t, cipher);
    WriteRows(o);
}

void ExpectRows(TOpenTable& o) {
    EXPECT_EQ(o.df.RecordCount(), 3);
    TBuffer* b = nullptr;
    ASSERT_TRUE(o.df.GetBuffer(nullptr, 0, 2, false, 0, b));
    EXPECT_EQ(static_cast<TRecord*>(b)->ID(), 2);
    EXPECT_EQ(b->Buffer()[26], 2);
    EXPECT_EQ(GetStringSlot(b->Buffer() + 31, 11), "Cliente");
    o.df.PutBuffer(b);
    ASSERT_TRUE(o.ix.GetBuffer(nullptr, 1, 1, false, 0, b));
    auto* page = static_cast<TPage*>(b);
    ASSERT_EQ(page->NumberOfKeys(), 3);
    EXPECT_EQ(page->GetRecordNumber(3), 3);
    EXPECT_EQ(page->GetKey(3)[15], 3);
    // Keys 2 and 3 agree in bytes 0 to 14 and differ only in byte 15, hence 15 shared bytes.
    EXPECT_EQ(page->GetDuplicateCount(3), 15);
    o.ix.PutBuffer(b);
    ASSERT_TRUE(o.bf.GetBuffer(nullptr, 0, 1, false, 0, b));
    uint8_t text[5];
    // Asking for 400 is fine with a 5-byte array only because no more than the block's Length is
    // copied.
    EXPECT_EQ(static_cast<TBlock*>(b)->GetBlockData(0, 400, text), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 5), "notes");
    o.bf.PutBuffer(b);
}

}  // namespace

TEST(TableCache, RecordsPagesAndBlocksReachTheDiskAndComeBack) {
    TSampleTable t;
    CreateFilledTable(t, nullptr);
    auto dat = ReadBytes(t.Path(".dat"));
    // A 512-byte header, three field definitions of 768 and three slots of 56 make 2984 bytes.
    // Slot 2 therefore starts at 512 + 2304 + 56 = 2872.
    ASSERT_EQ(dat.size(), 512u + 3 * 768 + 3 * 56);
    const uint8_t* slot2 = &dat[512 + 3 * 768 + 56];
    EXPECT_EQ(slot2[5], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot2 + 31), 7), "Cliente");
    auto idx = ReadBytes(t.Path(".idx"));
    // Page 1 starts at 25088 and takes 4096 bytes; its first byte is the page type.
    ASSERT_EQ(idx.size(), 25088u + 4096);
    EXPECT_EQ(idx[25088], ptRootLeaf);
    EXPECT_EQ(ReadBytes(t.Path(".blb")).size(), 512u + 512);
    TOpenTable o(t, nullptr);
    ExpectRows(o);
}

TEST(TableCache, EncryptedTableKeepsOnlyTheDataHeaderPlain) {
    // Declared before the cipher, which uses its handle, so that it is destroyed after it.
    TEngineInstanceScope engine;
    TEngineTableCipher cipher(*engine.Handle(), MD5DigestOfString("segredo"));
    TSampleTable t;
    CreateFilledTable(t, &cipher);
    auto dat = ReadBytes(t.Path(".dat"));
    EXPECT_EQ(dat[8], 6) << "the data header stays plain";
    EXPECT_EQ(dat[172], 1);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&dat[512 + 768 + 3]), 4), "Name") << "definitions enciphered";
    const uint8_t* slot2 = &dat[512 + 3 * 768 + 56];
    EXPECT_NE(std::string(reinterpret_cast<const char*>(slot2 + 31), 7), "Cliente") << "slots enciphered";
    auto idx = ReadBytes(t.Path(".idx"));
    EXPECT_NE(idx[8], 6) << "the index header is enciphered";
    {
        // The inner scope closes this table before the files are opened again without a cipher.
        TOpenTable o(t, &cipher);
        ExpectRows(o);
    }
    TDataFile df(&t.owner);
    t.Attach(df, ".dat");
    try {
        df.OpenFile();
        ADD_FAILURE() << "opened without the password";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_NOTSUFFTABLERIGHTS);
    }
}

TEST(TableCache, DamagedPageAndBlockOnDiskAreRefusedThroughTheCache) {
    TSampleTable t;
    CreateFilledTable(t, nullptr);
    auto idx = ReadBytes(t.Path(".idx"));
    // The count sits right after the type byte. With both bytes 0xFF it cannot match any number of
    // entries a 4096-byte page could hold.
    idx[25088 + 1] = 0xFF;  // NumberOfKeys
    idx[25088 + 2] = 0xFF;
    WriteBytes(t.Path(".idx"), idx);
    auto blb = ReadBytes(t.Path(".blb"));
    // The low byte comes first, so the two bytes read as 0x01FF = 511.
    blb[512 + 8] = 0xFF;  // block 1 Length beyond its 494-byte data area
    blb[512 + 9] = 0x01;
    WriteBytes(t.Path(".blb"), blb);
    TOpenTable o(t, nullptr);
    TBuffer* b = nullptr;
    EXPECT_EQ(RaisedCode([&] { o.ix.GetBuffer(nullptr, 1, 1, false, 0, b); }), KORVEL_INDEXCORRUPT);
    EXPECT_EQ(RaisedCode([&] { o.bf.GetBuffer(nullptr, 0, 1, false, 0, b); }), KORVEL_MEMOCORRUPT);
}

TEST(TableCache, BlockDataStaysInsideTheDataArea) {
    TSampleTable t;
    CreateTable(t, nullptr);
    TOpenTable o(t, nullptr);
    TBuffer* b = nullptr;
    ASSERT_TRUE(o.bf.GetBuffer(nullptr, 0, 1, false, 0, b));
    auto* block = static_cast<TBlock*>(b);
    std::vector<uint8_t> bytes(600, 'x');
    EXPECT_EQ(RaisedCode([&] { block->PutBlockData(0, 495, bytes.data()); }), KORVEL_INVALIDBLOBLEN) << "494-byte area";
    // Offset and length count together: 400 + 100 = 500 passes 494, though neither does alone.
    EXPECT_EQ(RaisedCode([&] { block->PutBlockData(400, 100, bytes.data()); }), KORVEL_INVALIDBLOBLEN);
    EXPECT_EQ(block->PutBlockData(0, 494, bytes.data()), 494);
    // The block holds exactly 494 bytes here, and cutting it to that same length is refused.
    EXPECT_EQ(RaisedCode([&] { block->TruncateBlockData(494); }), KORVEL_INVALIDBLOBLEN);
    block->TruncateBlockData(12);
    EXPECT_EQ(block->Length(), 12);
    EXPECT_EQ(block->GetBlockData(0, 400, bytes.data()), 12) << "only what the block holds";
    // The requested length is checked against the 494-byte area, not the 12 bytes held: 400 was
    // accepted above, 495 raises.
    EXPECT_EQ(RaisedCode([&] { block->GetBlockData(0, 495, bytes.data()); }), KORVEL_INVALIDBLOBLEN);
    // The buffer's used size follows Length, so the whole-buffer copies take the block's data only.
    EXPECT_EQ(block->Size(), 12);
    block->SetLength(5);
    EXPECT_EQ(block->Size(), 5);
    std::vector<uint8_t> out(5);
    // No size is passed, so the target must have room for Size() bytes, here 5.
    block->CopyToBuffer(out.data());
    EXPECT_EQ(std::string(out.begin(), out.end()), "xxxxx");
    // Writing at offset 5, the current end, appends: 5 + 20 = 25.
    EXPECT_EQ(block->PutBlockData(5, 20, bytes.data()), 20);
    EXPECT_EQ(block->Size(), 25);
    TBlock copy(&o.bf);
    copy.Copy(*block);
    EXPECT_EQ(copy.Length(), 25);
    EXPECT_EQ(copy.Size(), 25);
    EXPECT_EQ(copy.Buffer()[24], 'x');
    o.bf.PutBuffer(b);
}

TEST(TableCache, BlockReadFromDiskUsesItsLength) {
    TSampleTable t;
    CreateFilledTable(t, nullptr);
    TOpenTable o(t, nullptr);
    TBuffer* b = nullptr;
    ASSERT_TRUE(o.bf.GetBuffer(nullptr, 0, 1, false, 0, b));
    EXPECT_EQ(static_cast<TBlock*>(b)->Length(), 5);
    // Size is set from the stored Length when the block is loaded, not from the 512 bytes it takes
    // on disk.
    EXPECT_EQ(b->Size(), 5);
    o.bf.PutBuffer(b);
}
