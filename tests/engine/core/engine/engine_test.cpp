/*
 * Exercises the engine object through its public calls: default settings, signature, table
 * versions, lock layout, custom functions, compression, encryption, text-index filter and server
 * creation. Many tests install a callback with a client-data pointer, call the engine, and check
 * both the result and what the callback noted. The built-in behaviour is tested beside the hooks,
 * as are failures, since a hook that throws must still leave the engine's output or chain in a
 * defined state. Functions and the server come into being at Initialize and go at Reset, so those
 * tests follow that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/engine/server_factory.h"
#include "engine/lib/crypto/blowfish.h"
#include "engine/lib/crypto/md5.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

TEST(DataEngine, NewObjectHasTheDefaultSettings) {
    TDataEngine e;
    EXPECT_FALSE(e.Initialized());
    EXPECT_EQ(e.Signature(), "KORVEL_SIG");
    // The 10 is the length of the signature text, so the digest covers its characters without the
    // terminating zero.
    EXPECT_TRUE(MD5DigestsEqual(e.SignatureDigest(), MD5DigestOfBuffer("KORVEL_SIG", 10)));
    EXPECT_EQ(e.LockFileName(), "korvel.lck");
    const std::pair<std::string, std::string> extensions[] = {
        {e.DataExtension(), ".dat"},        {e.IndexExtension(), ".idx"},        {e.BlobExtension(), ".blb"},
        {e.DataBackupExtension(), ".dbk"},  {e.IndexBackupExtension(), ".ibk"},  {e.BlobBackupExtension(), ".bbk"},
        {e.DataUpgradeExtension(), ".dup"}, {e.IndexUpgradeExtension(), ".iup"}, {e.BlobUpgradeExtension(), ".bup"},
        {e.DataTempExtension(), ".dat"},    {e.IndexTempExtension(), ".idx"},    {e.BlobTempExtension(), ".blb"}};
    for (const auto& [actual, expected] : extensions) EXPECT_EQ(actual, expected);
    EXPECT_EQ(e.MaxDataBufferSize(), 32768);
    EXPECT_EQ(e.MaxDataBufferCount(), 8192);
    EXPECT_EQ(e.MaxIndexBufferSize(), 65536);
    EXPECT_EQ(e.MaxIndexBufferCount(), 8192);
    EXPECT_EQ(e.MaxBlobBufferSize(), 32768);
    EXPECT_EQ(e.MaxBlobBufferCount(), 8192);
    EXPECT_EQ(e.FilterIndexThreshhold(), 1);
    EXPECT_EQ(e.ReadLockWaitTime(), 3);
    EXPECT_EQ(e.ReadLockRetries(), 32768);
    EXPECT_EQ(e.WriteLockWaitTime(), 3);
    EXPECT_EQ(e.WriteLockRetries(), 32768);
    EXPECT_EQ(e.TransLockWaitTime(), 3);
    EXPECT_EQ(e.TransLockRetries(), 32768);
    EXPECT_EQ(e.MaxReadLockCount(), 100);
    EXPECT_FALSE(e.TempTablesInDataDirectory());
    EXPECT_FALSE(e.LargeFileSupport());
    EXPECT_FALSE(e.IsServer());
    EXPECT_STREQ(kDefaultEncryptionPassword, "quinbortaxe");
}

TEST(DataEngine, WritingTheSignatureRecomputesItsDigest) {
    TDataEngine e;
    for (const char* signature : {"MY_OWN_SIG", "", "KORVEL_SIG"}) {
        // One engine takes all three values in turn, so a digest left over from the previous
        // signature would fail the comparison.
        e.SetSignature(signature);
        EXPECT_EQ(e.Signature(), signature);
        EXPECT_TRUE(MD5DigestsEqual(e.SignatureDigest(), MD5DigestOfString(signature))) << signature;
    }
}

TEST(DataEngine, VersionNames) {
    const struct {
        uint8_t Byte;
        const char* Name;
    } cases[] = {{0, "1.00"}, {1, "1.02"}, {2, "1.04"}, {3, "1.08"}, {4, "2.00"},
                 {5, "3.00"}, {6, "4.00"}, {7, ""},     {255, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(VersionToStr(c.Byte), c.Name) << int(c.Byte);
        // Validity and name must agree: bytes 0 to 6 have a name and are valid, while 7, the first
        // past the current version, and 255, the largest byte, have neither.
        EXPECT_EQ(ValidVersion(c.Byte), *c.Name != '\0') << int(c.Byte);
    }
    EXPECT_EQ(kCurrentTableVersion, 6);
}

// Expected lock layout of one file-size mode. ReadWriteBase stands for three values at once, as
// the read, write and transaction-write locks start at the same byte.
struct TLayoutCase {
    bool LargeFiles;
    int64_t MaximumFileSize, MaximumNumRecords, FileLockByte, RecordLockByte, TransWriteLockRange, RecordLockRange,
        TransLockByte, ReadWriteBase, SemaphoreLockByte;
};

TEST(DataEngine, InitializeComputesTheLockLayoutOfBothModes) {
    // The positions hang together. In the small mode the file lock byte is 4294967295; less the
    // range 0xFFFF it gives the transaction lock byte 0xFFFF0000, and less another 0x1000 the
    // shared base 4294897664. The semaphore byte is 4294967295 - 200000000 = 4094967295, below the
    // record lock range. The large mode follows the same steps from 0x7FFFFFFFFFFFFFFF with
    // 1000000000 records, so a change to one range moves the values that depend on it.
    const TLayoutCase cases[] = {
        {false, 4000000000LL, 200000000, 0xFFFFFFFFLL, 0xFFFFFFFFLL, 0x0FFFF000, 200000000, 0xFFFF0000LL,
         4294897664LL, 4094967295LL},
        {true, 0x1DCD650000LL, 1000000000, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x0FFFF000, 1000000000,
         0x7FFFFFFFFFFF0000LL, 0x7FFFFFFFFFFEF000LL, 0x7FFFFFFFC46535FFLL},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.LargeFiles);
        TDataEngine e;
        e.SetLargeFileSupport(c.LargeFiles);
        e.Initialize("other.lck");
        EXPECT_TRUE(e.Initialized());
        EXPECT_EQ(e.LockFileName(), "other.lck");
        EXPECT_EQ(e.MaximumFileSize(), c.MaximumFileSize);
        EXPECT_EQ(e.MaximumNumRecords(), c.MaximumNumRecords);
        EXPECT_EQ(e.FileLockByte(), c.FileLockByte);
        EXPECT_EQ(e.RecordLockByte(), c.RecordLockByte);
        EXPECT_EQ(e.FileLockRange(), 0xFFFF);
        EXPECT_EQ(e.TransLockRange(), 0x1000);
        EXPECT_EQ(e.ReadLockRange(), 0xFFFF);
        EXPECT_EQ(e.WriteLockRange(), 0xFFFF);
        EXPECT_EQ(e.TransWriteLockRange(), c.TransWriteLockRange);
        EXPECT_EQ(e.RecordLockRange(), c.RecordLockRange);
        EXPECT_EQ(e.TransLockByte(), c.TransLockByte);
        EXPECT_EQ(e.ReadLockByte(), c.ReadWriteBase);
        EXPECT_EQ(e.WriteLockByte(), c.ReadWriteBase);
        EXPECT_EQ(e.TransWriteLockByte(), c.ReadWriteBase);
        EXPECT_EQ(e.SemaphoreLockByte(), c.SemaphoreLockByte);
        EXPECT_EQ(e.SemaphoreLockRange(), 1024);
        // Every lock region lies above the largest file, so locks never cover stored data.
        EXPECT_GT(e.SemaphoreLockByte() - e.SemaphoreLockRange(), e.MaximumFileSize());
        // The product 0x1000 * 0xFFFF is 0x0FFFF000, the transaction-write range. In the small
        // mode 4294897664 - 268431360 = 4026466304, which leaves about 26 million bytes above the
        // largest file of 4000000000; raising the file size or the ranges can use that up.
        EXPECT_GT(e.ReadLockByte() - 0x1000 * e.WriteLockRange(), e.MaximumFileSize());
        e.Reset();
        EXPECT_FALSE(e.Initialized());
        EXPECT_TRUE(e.LocaleList().empty());
    }
}

// ---- Custom functions ----------------------------------------------------------------------------

struct TFunctionSource {
    int Count = 0;          // definitions the hook allocates
    int Claimed = 0;        // count the hook reports
    // Copied into each definition unchecked, so a case can ask for more parameters than a
    // definition has room for.
    uint8_t ParamCount = 2;
};

// Plays the application's part in loading functions: it allocates definitions named Func1, Func2
// and so on, and moves them into the slots, which own them from then on. The count it reports is
// taken from Claimed, independent of how many slots it filled, so a test can make the two
// disagree.
bool ProvideFunctions(void* clientData, uint16_t& functionCount, TFunctionDefinitionSlots& slots) {
    auto* source = static_cast<TFunctionSource*>(clientData);
    // The second condition keeps the hook inside the slots however large Count is.
    for (int i = 0; i < source->Count && i < static_cast<int>(slots.size()); ++i) {
        auto def = std::make_unique<TFunctionDefinition>();
        def->FunctionName = "Func" + std::to_string(i + 1);
        def->ResultType = 6;
        def->ParamCount = source->ParamCount;
        slots[static_cast<size_t>(i)] = std::move(def);
    }
    functionCount = static_cast<uint16_t>(source->Claimed);
    return true;
}

TEST(DataEngine, CustomFunctionsLoadAtInitializeAndGoAtReset) {
    TDataEngine e;
    TFunctionSource source{3, 3};
    e.SetGetCustomFunctionsCallback(&source, ProvideFunctions);
    e.Initialize("korvel.lck");
    ASSERT_EQ(e.FunctionCount(), 3);
    // Positions count from 1. With three functions, 0 and 4 lie just outside and give null, while
    // 3 gives Func3.
    EXPECT_EQ(e.GetFunctionDefinitionByPos(0), nullptr);
    ASSERT_NE(e.GetFunctionDefinitionByPos(3), nullptr);
    EXPECT_EQ(e.GetFunctionDefinitionByPos(3)->FunctionName, "Func3");
    EXPECT_EQ(e.GetFunctionDefinitionByPos(4), nullptr);
    // The hook named it Func2, so finding it as FUNC2 shows that the lookup ignores case.
    EXPECT_EQ(e.GetFunctionDefinitionByName("FUNC2"), e.GetFunctionDefinitionByPos(2));
    EXPECT_EQ(e.GetFunctionDefinitionByName("Func9"), nullptr);
    // The expression engine finds them through its seam.
    EXPECT_EQ(ExprFunctionDefinitionByName("func1"), e.GetFunctionDefinitionByPos(1));
    e.Reset();
    EXPECT_EQ(e.FunctionCount(), 0);
    EXPECT_EQ(e.GetFunctionDefinitionByPos(1), nullptr);
    EXPECT_EQ(e.GetFunctionDefinitionByName("Func1"), nullptr);
}

TEST(DataEngine, ResetDeletesTemporaryFilesStillOpenAndKeepsOthers) {
    testutil::TempFolder dir;
    TDataEngine e;
    e.Initialize("korvel.lck");
    TFileRegistry& reg = GetFileRegistry();
    TBaseFile *temp = nullptr, *kept = nullptr, *memory = nullptr;
    // The fourth argument sets the temporary files apart from keep.dat: true for t1.dat and the
    // memory file, false for the one that must survive.
    ASSERT_GT(reg.CreateFile(dir.path + "t1.dat", false, temp, true, false), 0);
    ASSERT_GT(reg.CreateFile(dir.path + "keep.dat", false, kept, false, false), 0);
    ASSERT_GT(reg.CreateFile("Memory/t1.dat", true, memory, true, false), 0);
    e.Reset();
    EXPECT_FALSE(std::filesystem::exists(dir.path + "t1.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir.path + "keep.dat"));
    // Both counts fall to 0, so keep.dat has left the registry as well, although its file stays on
    // disk.
    EXPECT_EQ(reg.Count(false), 0u);
    EXPECT_EQ(reg.Count(true), 0u);
}

TEST(DataEngine, LoadingCustomFunctionsIsBoundedByTheSlotsAndTheTypePairs) {
    const struct {
        TFunctionSource Source;
        uint16_t ExpectedCount;
    } cases[] = {
        {{1024, 60000, 2}, 1024},  // claims more than the slots hold
        {{2, 5, 2}, 2},            // claims slots it never filled
        {{1, 1, 200}, 1},          // more parameters than type pairs
    };
    for (const auto& c : cases) {
        TDataEngine e;
        // A copy, because the cases are const and the callback takes its client data as a plain
        // void pointer.
        TFunctionSource source = c.Source;
        e.SetGetCustomFunctionsCallback(&source, ProvideFunctions);
        e.Initialize("korvel.lck");
        // The count must be the smaller of what was claimed and what was filled: 60000 claimed
        // with 1024 filled gives 1024, and 5 claimed with 2 filled gives 2. The third case keeps
        // its one function, but its 200 parameters have to come down to MaxParams at most.
        EXPECT_EQ(e.FunctionCount(), c.ExpectedCount);
        for (uint16_t i = 1; i <= e.FunctionCount(); ++i)
            ASSERT_LE(e.GetFunctionDefinitionByPos(i)->ParamCount, TFunctionDefinition::MaxParams);
    }
}

// Returns the function's name as the result. The bytes carry no terminating zero, so a caller must
// go by resultSize.
bool EchoFunction(void*, const std::string& name, uint16_t, const TFieldDefinition* const*, const uint8_t*, uint8_t,
                  uint8_t, int32_t& resultSize, std::unique_ptr<uint8_t[]>& resultBuffer) {
    resultSize = static_cast<int32_t>(name.size());
    resultBuffer = std::make_unique<uint8_t[]>(name.size());
    std::memcpy(resultBuffer.get(), name.data(), name.size());
    return true;
}

TEST(DataEngine, CustomFunctionWithoutHookGivesNoResult) {
    TDataEngine e;
    int32_t size = 0;
    // Starts out holding a buffer, so that null afterwards proves the call cleared it instead of
    // leaving an old result behind.
    auto result = std::make_unique<uint8_t[]>(4);
    e.CustomFunction("F", 0, nullptr, nullptr, 1, 0, size, result);
    EXPECT_EQ(result, nullptr);
    e.SetCustomFunctionCallback(nullptr, EchoFunction);
    e.CustomFunction("Echo", 0, nullptr, nullptr, 1, 0, size, result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.get()), static_cast<size_t>(size)), "Echo");
}

// ---- Compression ---------------------------------------------------------------------------------

TEST(DataEngine, CompressionRoundTripsAtEveryLevel) {
    TDataEngine e;
    std::mt19937 random(7);
    std::vector<uint8_t> input(200000);
    // In each run of 97 bytes, 50 are the letter a and 47 are random, so the data can shrink but
    // is not trivial. The fixed seed gives the same bytes on each run.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 97 < 50 ? 'a' : random());
    for (uint8_t level = 0; level <= 9; ++level) {
        std::vector<uint8_t> packed, unpacked;
        e.Compress(input.data(), static_cast<int32_t>(input.size()), level, packed);
        // No spare room may remain from growing the vector while packing.
        EXPECT_EQ(packed.capacity(), packed.size());
        e.Decompress(packed.data(), static_cast<int32_t>(packed.size()), unpacked);
        EXPECT_EQ(unpacked, input) << int(level);
        // Level 0 has to survive the round trip but is not required to make the data smaller.
        if (level > 0) {
            EXPECT_LT(packed.size(), input.size());
        }
    }
    std::vector<uint8_t> packed, unpacked;
    // Null with size 0 is valid input; whatever it packs to must unpack to nothing.
    e.Compress(nullptr, 0, 6, packed);
    e.Decompress(packed.data(), static_cast<int32_t>(packed.size()), unpacked);
    EXPECT_TRUE(unpacked.empty());
}

bool ThrowingCompress(void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>&) {
    throw std::runtime_error("hook failed");
}

using vermana_test::ErrorCodeOf;

TEST(DataEngine, CompressionFailuresRaise15001And15002) {
    TDataEngine e;
    std::vector<uint8_t> out;
    const uint8_t data[] = {1, 2, 3, 4, 5};
    e.SetCompressCallback(nullptr, ThrowingCompress);
    // Caught by hand because the whole message is compared, not just its number. The hook's
    // runtime_error must arrive as an engine error; were it passed on unchanged, this catch would
    // miss it and the test would fail.
    try {
        e.Compress(data, 5, 6, out);
        FAIL();
    } catch (const EKORVELEngineError& err) {
        EXPECT_STREQ(err.what(), "KORVEL Engine Error # 15001 Error compressing data");
    }
    // Removing the hook brings back the built-in compression, which has to refuse level 10 with
    // the same code that a failing hook gets.
    e.SetCompressCallback(nullptr, nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { e.Compress(data, 5, 10, out); }), 15001);  // no such level

    std::vector<uint8_t> packed;
    std::vector<uint8_t> text(5000, 'q');
    e.Compress(text.data(), static_cast<int32_t>(text.size()), 9, packed);
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    std::vector<uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0xFF;
    std::vector<uint8_t> garbage = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // Three kinds of bad input: a stream cut at half its length, one with all bits of its middle
    // byte flipped, and five bytes that were never packed. The first two begin like good data, so
    // the empty output means that no partly unpacked text reaches the caller.
    for (const std::vector<uint8_t>* input : {&truncated, &damaged, &garbage}) {
        EXPECT_EQ(ErrorCodeOf([&] { e.Decompress(input->data(), static_cast<int32_t>(input->size()), out); }), 15002);
        EXPECT_TRUE(out.empty());
    }
    // The data is good here; the negative size alone must cause the error.
    EXPECT_EQ(ErrorCodeOf([&] { e.Decompress(packed.data(), -1, out); }), 15002);
}

// Pins that 83886080 bytes of output are too many, not where the cap itself lies. A cap raised
// past that size makes this test fail.
TEST(DataEngine, DecompressionStopsAtItsSizeCap) {
    TDataEngine e;
    // 80 MiB of zeros compress to a few kilobytes.
    std::vector<uint8_t> zeros(80u * 1024 * 1024, 0);
    std::vector<uint8_t> packed, out;
    e.Compress(zeros.data(), static_cast<int32_t>(zeros.size()), 9, packed);
    // Lets go of the 80 MiB before unpacking, so that input and output need not be in memory
    // together; clear alone would keep the capacity.
    zeros.clear();
    zeros.shrink_to_fit();
    EXPECT_EQ(ErrorCodeOf([&] { e.Decompress(packed.data(), static_cast<int32_t>(packed.size()), out); }), 15002);
}

// ---- Encryption ----------------------------------------------------------------------------------

TEST(DataEngine, DefaultEncryptionEqualsBlowfishCbcFromTheInitialChain) {
    TDataEngine e;
    uint8_t key[16];
    // The 16-byte key is the MD5 digest of the password, not the password's own characters.
    MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
    TCryptoContext context;
    e.CryptoInit(key, 16, context);
    ASSERT_EQ(context.size(), static_cast<size_t>(kCryptoContextSize));

    // Twenty bytes are two whole blocks of 8 and a rest of 4, so one buffer covers both the
    // chaining and the incomplete end.
    std::vector<uint8_t> plain(20);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> expected = plain;
    TBlowfishContext direct;
    BlowfishCryptoInit(direct, key, 16, nullptr);
    // The expected bytes come from the cipher called directly. The chain lives in the context, so
    // the two blocks have to be encrypted in this order.
    BlowfishEncryptBlock(direct, expected.data(), expected.data());
    BlowfishEncryptBlock(direct, expected.data() + 8, expected.data() + 8);

    std::vector<uint8_t> buffer = plain;
    e.Encrypt(context, buffer.data(), 20);
    EXPECT_EQ(buffer, expected);  // bytes 16 to 19 stay as they were
    // The chain starts again for every buffer.
    std::vector<uint8_t> again = plain;
    e.Encrypt(context, again.data(), 20);
    EXPECT_EQ(again, buffer);
    e.Decrypt(context, buffer.data(), 20);
    EXPECT_EQ(buffer, plain);

    // Shorter than one block, so there is nothing to encrypt and the 7 bytes stay readable as they
    // are.
    std::vector<uint8_t> shortBuffer(plain.begin(), plain.begin() + 7);
    e.Encrypt(context, shortBuffer.data(), 7);
    EXPECT_EQ(shortBuffer, std::vector<uint8_t>(plain.begin(), plain.begin() + 7));
}

struct TCryptoLog {
    int Blocks = 0;
    int Resets = 0;
};

// Stands in for the cipher and fails on its second call. The throw comes before the loop, so the
// failing block stays untouched.
bool XorBlockHook(void* clientData, uint8_t*, uint8_t* block) {
    auto* log = static_cast<TCryptoLog*>(clientData);
    if (++log->Blocks == 2) throw std::runtime_error("block failed");
    for (int i = 0; i < 8; ++i) block[i] ^= 0x5A;
    return true;
}

bool CountReset(void* clientData, uint8_t*) {
    ++static_cast<TCryptoLog*>(clientData)->Resets;
    return true;
}

// The 24 bytes make three blocks. The first becomes 0x5A in each byte, the second throws, and the
// third is never reached. The reset must still run exactly once, or the next buffer would start
// from a chain left in mid-buffer.
TEST(DataEngine, EncryptResetsTheChainAlsoWhenABlockFails) {
    TDataEngine e;
    TCryptoLog log;
    e.SetEncryptBlockCallback(&log, XorBlockHook);
    e.SetCryptoResetCallback(&log, CountReset);
    // The size does not matter here, since both callbacks ignore the context.
    TCryptoContext context(8);
    std::vector<uint8_t> buffer(24, 0);
    EXPECT_THROW(e.Encrypt(context, buffer.data(), 24), std::runtime_error);
    EXPECT_EQ(log.Resets, 1);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[8], 0);
}

TEST(DataEngine, BlockStepsRefuseAForeignContext) {
    TDataEngine e;
    // Not of the size CryptoInit produces, so using it as a cipher context must throw. The checks
    // accept any exception type.
    TCryptoContext tooSmall(16);
    uint8_t block[8] = {};
    EXPECT_ANY_THROW(e.EncryptBlock(tooSmall, block));
    EXPECT_ANY_THROW(e.CryptoInit(nullptr, 0, tooSmall));
}

// ---- Text-index hooks ----------------------------------------------------------------------------

bool UpperFilter(void*, const std::string&, const std::string&, std::string& text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Makes the text longer, so the test also sees that the returned view has the filtered length.
    text += "!";
    return true;
}

bool ThrowingFilter(void*, const std::string&, const std::string&, std::string&) { throw std::runtime_error("x"); }

TEST(DataEngine, TextIndexFilterReturnsTheCallersTextWithoutAHook) {
    TDataEngine e;
    const std::string input = "some text";
    std::string storage;
    std::string_view out = e.TextIndexFilter("t", "f", input, storage);
    // Comparing the pointers, not the text, proves that no copy is made without a hook. The view
    // therefore lives only as long as the input, or as the storage once a filter has run.
    EXPECT_EQ(out.data(), input.data());
    EXPECT_EQ(out.size(), input.size());
    e.SetTextIndexFilterCallback(nullptr, UpperFilter);
    EXPECT_EQ(e.TextIndexFilter("t", "f", input, storage), "SOME TEXT!");
    e.SetTextIndexFilterCallback(nullptr, ThrowingFilter);
    // A throwing filter must not break indexing: the exception stays inside the engine and the
    // caller's own text comes back.
    EXPECT_EQ(e.TextIndexFilter("t", "f", input, storage).data(), input.data());
}

// ---- Server factory ------------------------------------------------------------------------------

struct TFakeServer : IDataServer {
    // Number of servers alive: the factory adds one and the destructor takes one away. It is
    // static because the engine owns the server and the test holds no object of its own to ask.
    static inline int Created = 0;
    static inline std::string Name;
    ~TFakeServer() override { --Created; }
};

std::unique_ptr<IDataServer> MakeFakeServer(TDataEngine&, const TServerSettings& settings) {
    ++TFakeServer::Created;
    // Kept so the test can see that the settings given to Initialize reach the factory.
    TFakeServer::Name = settings.ServerName;
    return std::make_unique<TFakeServer>();
}

TEST(DataEngine, AServerProcessCreatesItsServerThroughTheFactory) {
    InstallDataServerFactory(MakeFakeServer);
    {
        TDataEngine local;
        local.Initialize("korvel.lck");
        // The factory is already installed here, so null shows that an engine not marked as a
        // server does not call it.
        EXPECT_EQ(local.Server(), nullptr);
        TDataEngine server;
        server.SetIsServer(true);
        TServerSettings settings;
        settings.ServerName = "KORVELSRV";
        server.Initialize("korvel.lck", settings);
        EXPECT_NE(server.Server(), nullptr);
        EXPECT_EQ(TFakeServer::Created, 1);
        EXPECT_EQ(TFakeServer::Name, "KORVELSRV");
        // Called while the engine is still in scope, so the count of 0 below is owed to Reset and
        // not to the engine's destructor.
        server.Reset();
        EXPECT_EQ(server.Server(), nullptr);
        EXPECT_EQ(TFakeServer::Created, 0);
    }
    // The factory is installed outside any engine, so it is removed again to keep it from later
    // tests. The rest shows that a server engine without a factory initializes without error and
    // simply has no server.
    InstallDataServerFactory(nullptr);
    TDataEngine withoutFactory;
    withoutFactory.SetIsServer(true);
    withoutFactory.Initialize("korvel.lck");
    EXPECT_EQ(withoutFactory.Server(), nullptr);
}

}  // namespace
}  // namespace korvel
