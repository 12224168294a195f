/*
 * Checks the server log through the hooks a host installs: the bytes of a record, what an entry
 * holds when no client caused it, and that hook calls do not overlap. A log call packs its values
 * into one fixed-size record and hands it to the event hook; counting and reading back go through
 * two hooks of their own. Each hook is a static function given a data pointer, here to a local
 * object that must live as long as the log may call it.
 */
#include "engine/server/log/server_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/engine/request_codes.h"

namespace korvel {
namespace {

struct Sink {
    std::vector<TDataLogRecordBytes> records;
    static void Log(void* data, const TDataLogRecordBytes& r) { static_cast<Sink*>(data)->records.push_back(r); }
    static int32_t Count(void* data) { return static_cast<int32_t>(static_cast<Sink*>(data)->records.size()); }
    static void Record(void* data, int32_t n, TDataLogRecordBytes& r) {
        auto& all = static_cast<Sink*>(data)->records;
        // Record numbers start at 1, so n = 1 reads all[0]; a number out of range leaves r as the
        // caller passed it.
        if (n >= 1 && n <= static_cast<int32_t>(all.size())) r = all[n - 1];
    }
};

TEST(ServerLogTest, RecordBytesSitAtTheirOffsetsAndTextsAreCut) {
    Sink sink;
    TServerLog log;
    log.SetEventHook(&sink, Sink::Log);
    const std::string longText(300, 'x');
    log.LogEvent(45000.5, lcError, leConfiguration, longText, 44300, 41100, std::string(70, '1'), true,
                 std::string(40, 'u'), REQUEST_GETADMINTHREADCACHESIZE, 77, 9);
    ASSERT_EQ(sink.records.size(), 1u);
    const TDataLogRecordBytes& b = sink.records[0];
    double dt;
    std::memcpy(&dt, b.data(), 8);
    EXPECT_EQ(dt, 45000.5);
    EXPECT_EQ(b[8], lcError);
    EXPECT_EQ(b[9], leConfiguration);
    EXPECT_EQ(b[10], 255);
    // The length byte is at 10 and the 255 characters fill 11 to 265, so the next value starts at
    // 266.
    EXPECT_EQ(b[265], 'x');
    int64_t v;
    // Copied out because 266 is not aligned for an int64_t.
    std::memcpy(&v, b.data() + 266, 8);
    EXPECT_EQ(v, 44300);
    std::memcpy(&v, b.data() + 274, 8);
    EXPECT_EQ(v, 41100);
    EXPECT_EQ(b[282], 60);
    EXPECT_EQ(b[343], 1);
    EXPECT_EQ(b[344], 30);
    uint16_t request;
    std::memcpy(&request, b.data() + 375, 2);
    EXPECT_EQ(request, REQUEST_GETADMINTHREADCACHESIZE);
    EXPECT_EQ(b[377], 30);
    // The name has 31 characters and its field holds 30, so the final E is cut.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 378), 30), "REQUEST_GETADMINTHREADCACHESIZ");
    int32_t i;
    std::memcpy(&i, b.data() + 408, 4);
    EXPECT_EQ(i, 77);
    std::memcpy(&i, b.data() + 412, 4);
    EXPECT_EQ(i, 9);
    const TDataLogRecord r = TDataLogRecord::FromBytes(b);
    EXPECT_EQ(r.Text, std::string(255, 'x'));
    EXPECT_EQ(r.ClientUser, std::string(30, 'u'));
}

TEST(ServerLogTest, ServerEntriesCarryRequestZeroAndReadBackGoesThroughTheHooks) {
    TServerLog log;
    EXPECT_EQ(log.GetLogCount(), 0);
    EXPECT_EQ(log.GetLogRecord(1), TDataLogRecordBytes{});
    log.LogServerEvent(lcInformation, leServerStart, "dropped without a hook");

    Sink sink;
    log.SetEventHook(&sink, Sink::Log);
    log.SetCountHook(&sink, Sink::Count);
    log.SetRecordHook(&sink, Sink::Record);
    log.LogServerEvent(lcInformation, leServerStart, "Starting server on address 127.0.0.1 and port 12005");
    // One and not two: the entry logged before the hooks were set was dropped, not kept for later.
    EXPECT_EQ(log.GetLogCount(), 1);
    const TDataLogRecord r = TDataLogRecord::FromBytes(log.GetLogRecord(1));
    EXPECT_EQ(r.Text, "Starting server on address 127.0.0.1 and port 12005");
    EXPECT_EQ(r.ClientRequest, 0);
    EXPECT_EQ(r.ClientRequestName, "REQUEST_CONNECTPARAMS");
    EXPECT_EQ(r.ClientThread, 0);
    EXPECT_EQ(r.ClientSession, 0);
    EXPECT_EQ(r.ServerVersion, 44300);
    // The caller passes no time, so only a lower bound can be checked.
    EXPECT_GT(r.DateTime, 40000.0);
}

TEST(ServerLogTest, RecordsFromManyThreadsReachTheHostOneAtATime) {
    struct Counting {
        std::atomic<int> inside{0};
        int maxInside = 0;
        int count = 0;
        static void Log(void* data, const TDataLogRecordBytes&) {
            auto& c = *static_cast<Counting*>(data);
            // A second thread in the hook would raise inside to 2, and maxInside would keep that.
            c.maxInside = std::max(c.maxInside, ++c.inside);
            ++c.count;
            // Lets other threads run while inside is still raised, so that overlapping calls are
            // likelier to show.
            std::this_thread::yield();
            --c.inside;
        }
    } counting;
    TServerLog log;
    log.SetEventHook(&counting, Counting::Log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) log.LogServerEvent(lcWarning, leDeadSession, "Dead session removed");
        });
    for (auto& t : threads) t.join();
    // 4 threads x 200 entries; count is a plain int, so an exact total also relies on calls coming
    // one at a time.
    EXPECT_EQ(counting.count, 800);
    EXPECT_EQ(counting.maxInside, 1);
}

}  // namespace
}  // namespace korvel
