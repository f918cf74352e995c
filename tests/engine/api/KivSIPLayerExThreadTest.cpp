#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/api/KivSIPLayerExThread.h"
#include "tests/support/ScriptableEngineCore.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::CoreCall;
using kiv::test::Script;
using kiv::test::WaitUntil;
using Args = std::vector<std::string>;

class EngineThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Script().Reset();
        ASSERT_TRUE(thread_.Start());
    }
    void TearDown() override { Script().Reset(); }

    // The one recorded call of op.
    CoreCall Only(const std::string& op) {
        auto calls = Script().CallsOf(op);
        EXPECT_EQ(calls.size(), 1u) << op;
        return calls.empty() ? CoreCall{} : calls.front();
    }

    CKivSIPLayerExThread thread_{kiv::test::ScriptableEngineFactory()};
};

TEST_F(EngineThreadTest, CoreIsBuiltOnStartAndFreedOnStop) {
    // The thread builds its core, then makes itself the engine thread.
    EXPECT_TRUE(WaitUntil(
        [&] { return Script().LiveCores() == 1 && CKivSIPLayerExThread::Instance() == &thread_; }));
    thread_.Stop();
    EXPECT_EQ(Script().LiveCores(), 0);
    EXPECT_EQ(CKivSIPLayerExThread::Instance(), nullptr);
}

TEST_F(EngineThreadTest, RequestsReachTheCoreOnTheEngineThreadWithArgumentsInOrder) {
    Script().SetResult("DialCallSession", 4711);
    EXPECT_EQ(thread_.AddUser("alice", "secret", "32"), 1);
    EXPECT_EQ(thread_.DialCallSession("Al", "100", "200", 3002, "line1", 30), 4711);
    EXPECT_EQ(thread_.CloseCallSession(4711, 2009), 1);
    CoreCall add = Only("AddUser");
    EXPECT_TRUE(add.on_engine_thread);
    EXPECT_EQ(add.args, (Args{"alice", "secret", "32"}));
    EXPECT_EQ(Only("DialCallSession").args, (Args{"Al", "100", "200", "3002", "line1", "30"}));
    EXPECT_EQ(Only("CloseCallSession").args, (Args{"4711", "2009"}));
}

// A wave file (a wave or the music on hold) is read on the caller's thread:
// the engine thread is handed its samples, never a file to read. A file that
// does not read goes on by name, so that the engine reports why.
TEST_F(EngineThreadTest, AWaveFileReachesTheEngineThreadAsSamplesReadBeforehand) {
    kiv::test::TempDir dir;
    const std::string path = dir / "prompt.wav";
    {
        // 8 kHz 16-bit mono, 1000 samples.
        std::vector<uint8_t> wav;
        auto put = [&](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
        put(36 + 2000, 4);
        wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(8000, 4);
        put(16000, 4);
        put(2, 2);
        put(16, 2);
        wav.insert(wav.end(), {'d', 'a', 't', 'a'});
        put(2000, 4);
        for (int i = 0; i < 1000; ++i) put(static_cast<uint32_t>(i * 7), 2);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(wav.data(), 1, wav.size(), f), wav.size());
        fclose(f);
    }
    const std::string missing = dir / "missing.wav";
    EXPECT_EQ(thread_.LoadWaveFile(path.c_str(), nullptr, 0), 1);
    EXPECT_EQ(thread_.LoadWaveFile(missing.c_str(), nullptr, 0), 1);
    const auto calls = Script().CallsOf("LoadWaveFile");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].on_engine_thread);
    ASSERT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(calls[0].args[0], path);
    EXPECT_NE(calls[0].args[1], "0");  // the samples, already in memory
    EXPECT_EQ(calls[0].args[2], "2000");
    EXPECT_EQ(calls[1].args, (Args{missing, "0", "0"}));

    EXPECT_EQ(thread_.LoadMusicHold(path.c_str()), 1);
    EXPECT_EQ(thread_.LoadMusicHold(missing.c_str()), 1);
    const auto music = Script().CallsOf("LoadMusicHold");
    ASSERT_EQ(music.size(), 2u);
    EXPECT_TRUE(music[0].on_engine_thread);
    ASSERT_EQ(music[0].args.size(), 3u);
    EXPECT_EQ(music[0].args[0], path);
    EXPECT_NE(music[0].args[1], "0");
    EXPECT_EQ(music[0].args[2], "2000");
    EXPECT_EQ(music[1].args, (Args{missing, "0", "0"}));
}

TEST_F(EngineThreadTest, DispatcherReordersWhereTheCoreWantsIt) {
    thread_.AddCallSessionToQueue("q1", "Name", "Id", 7, 20);
    thread_.SendChatMessageText("a", "b", "hello", 3001, "b");
    EXPECT_EQ(Only("AddCallSessionToQueue").args, (Args{"q1", "Id", "Name", "7", "20"}));
    EXPECT_EQ(Only("SendChatMessageText").args, (Args{"1", "0", "a", "b", "hello", "3001", "b"}));
}

TEST_F(EngineThreadTest, NullTextArrivesAsEmptyString) {
    thread_.AddUser(nullptr, "", nullptr);
    EXPECT_EQ(Only("AddUser").args, (Args{"", "", ""}));
}

TEST_F(EngineThreadTest, ResultsOfEveryKindTravelBack) {
    Script().SetText("GetCallSessionHeaderCallId", "abc@host");
    Script().SetResult("GetUserData", -99);
    Script().SetResult("GetCallSessionPeer", 3003);
    Script().SetText("GetCallSessionPeer", "proxyA");
    Script().SetResult("GetUserCount", 12);
    Script().SetResult("CustomListFindData", 1LL << 40);
    EXPECT_EQ(thread_.GetCallSessionHeaderCallId(1, 0), "abc@host");
    int64_t value = 0;
    EXPECT_EQ(thread_.GetUserData("bob", value), 1);
    EXPECT_EQ(value, -99);
    int32_t type = 0;
    std::string name;
    EXPECT_EQ(thread_.GetCallSessionPeer(5, 1, type, name), 1);
    EXPECT_EQ(type, 3003);
    EXPECT_EQ(name, "proxyA");
    EXPECT_EQ(thread_.GetUserCount(), 12);
    EXPECT_EQ(thread_.CustomListFindData(3, "k"), 1LL << 40);
    EXPECT_EQ(thread_.SetUserData("bob", 5), 1);
    EXPECT_EQ(Only("SetUserData").args, (Args{"bob", "5"}));
    EXPECT_EQ(thread_.GetUserAgentName(), "KivServerSDK/5.6");
    EXPECT_EQ(thread_.GetSessionNameSDP(), "Zentrav");
}

TEST_F(EngineThreadTest, FailedOperationLeavesItsCodeForTheErrorRequest) {
    EXPECT_EQ(thread_.GetKivErrorCode(), 0);
    Script().SetFailure("AddLine", 230);
    EXPECT_EQ(thread_.AddLine("l", "", "", "", "", "", "", "", ""), 0);
    EXPECT_EQ(thread_.GetKivErrorCode(), 230);
    Script().SetFailure("GetLineData", 226);
    int64_t value = 7;
    EXPECT_EQ(thread_.GetLineData("l", value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(EngineThreadTest, CodecRequestsCarryTheirDirection) {
    thread_.GetCallSessionCodecNo(3, 1, 1);
    thread_.GetCallSessionCodecNo(3, 1, 0);
    auto calls = Script().CallsOf("GetCallSessionCodecNo");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (Args{"3", "1", "1"}));
    EXPECT_EQ(calls[1].args, (Args{"3", "1", "0"}));
}

TEST_F(EngineThreadTest, InitializedFlagFollowsInitializeAndReset) {
    EXPECT_EQ(thread_.IsInitialized(), 0);
    Script().SetFailure("Initialize", 216);
    EXPECT_EQ(thread_.Initialize("realm", "127.0.0.1", 5070, "127.0.0.1", 6000, nullptr), 0);
    EXPECT_EQ(thread_.IsInitialized(), 0);
    Script().Reset();
    EXPECT_EQ(thread_.Initialize("realm", "127.0.0.1", 5070, "127.0.0.1", 6000, nullptr), 1);
    EXPECT_EQ(thread_.IsInitialized(), 1);
    EXPECT_EQ(Only("Initialize").args, (Args{"realm", "127.0.0.1", "5070", "127.0.0.1", "6000"}));
    thread_.Reset();
    EXPECT_EQ(thread_.IsInitialized(), 0);
    EXPECT_EQ(Script().CallsOf("UnInitialize").size(), 1u);
}

TEST_F(EngineThreadTest, TraversalHandsOutEachNameOnceThenEmpty) {
    Script().SetNames("TrvsUserStart", {"alice", "bob"});
    EXPECT_EQ(thread_.TrvsUserNext(), "");  // nothing before a start
    EXPECT_EQ(thread_.TrvsUserStart(), 1);
    EXPECT_EQ(thread_.TrvsUserNext(), "alice");
    EXPECT_EQ(thread_.TrvsUserStart(), 1);  // starts over
    EXPECT_EQ(thread_.TrvsUserNext(), "alice");
    EXPECT_EQ(thread_.TrvsUserNext(), "bob");
    EXPECT_EQ(thread_.TrvsUserNext(), "");
    EXPECT_EQ(thread_.TrvsUserNext(), "");
    // The four lists are separate, and a reset empties them all.
    Script().SetNames("TrvsLineStart", {"l1"});
    Script().SetNames("TrvsDirectProxyStart", {"p1"});
    Script().SetNames("TrvsConferenceRoomStart", {"r1"});
    thread_.TrvsUserStart();
    thread_.TrvsLineStart();
    thread_.TrvsDirectProxyStart();
    thread_.TrvsConferenceRoomStart();
    EXPECT_EQ(thread_.TrvsLineNext(), "l1");
    thread_.Reset();
    EXPECT_EQ(thread_.TrvsUserNext(), "");
    EXPECT_EQ(thread_.TrvsDirectProxyNext(), "");
    EXPECT_EQ(thread_.TrvsConferenceRoomNext(), "");
}

TEST_F(EngineThreadTest, CustomListRequestsGoToTheStoreAndSurviveReset) {
    Script().SetResult("CustomListOpen", 17);
    EXPECT_EQ(thread_.CustomListOpen(64), 17);
    thread_.Reset();
    EXPECT_EQ(thread_.CustomListAddData(17, "Key", 99), 1);
    thread_.CustomListTrvsStart(17);
    thread_.CustomListTrvsNext(17);
    thread_.CustomListReset(-5);
    EXPECT_EQ(Only("CustomListOpen").args, (Args{"64"}));
    EXPECT_EQ(Only("CustomListAddData").args, (Args{"17", "Key", "99"}));
    EXPECT_EQ(Only("CustomListTrvsStart").args, (Args{"17"}));
    EXPECT_EQ(Only("CustomListTrvsNext").args, (Args{"17"}));
    EXPECT_EQ(Only("CustomListReset").args, (Args{"-5"}));
    EXPECT_TRUE(Only("CustomListReset").on_engine_thread);
}

TEST_F(EngineThreadTest, UnknownRequestLeavesTheResultAlone) {
    int32_t result = 1234;
    CKivEngineRequest request;
    EXPECT_TRUE(thread_.SendMsg(1062, &request, &result, true));
    EXPECT_EQ(result, 1234);
    EXPECT_TRUE(Script().Calls().empty());
}

TEST_F(EngineThreadTest, RefusedRequestsGiveTheFailureValueOfTheirResult) {
    thread_.Stop();
    int64_t value = 5;
    int32_t type = 0;
    std::string name = "x";
    EXPECT_EQ(thread_.AddUser("a", "b", "c"), 0);
    EXPECT_EQ(thread_.DialCallSession("", "", "", 3001, "", 1), -1);
    EXPECT_EQ(thread_.GetUserCount(), 0);
    EXPECT_EQ(thread_.GetUserAgentName(), "");
    EXPECT_EQ(thread_.TrvsUserNext(), "");
    EXPECT_EQ(thread_.GetCallSessionHeaderCallId(1, 1), "");
    EXPECT_EQ(thread_.CustomListFindData(1, "k"), 0);
    EXPECT_EQ(thread_.GetUserData("a", value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(thread_.GetCallSessionPeer(1, 1, type, name), 0);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(thread_.Initialize("", "", 0, "", 0, nullptr), 0);
    EXPECT_EQ(thread_.IsInitialized(), 0);
    // A thread that cannot answer reports 212, never 0.
    EXPECT_EQ(thread_.GetKivErrorCode(), CKivSIPLayerExThread::kDeadThreadError);
}

// A factory that builds nothing leaves a running thread whose requests fail as
// refused ones do; no other core takes the place of the missing one.
TEST(EngineThreadFactoryTest, ThreadWhoseFactoryBuildsNothingRefusesItsRequests) {
    struct Case {
        const char* name;
        kiv::EngineFactory factory;
    };
    const Case cases[] = {
        {"no functions", kiv::EngineFactory{}},
        {"null parts",
         kiv::EngineFactory{[]() -> std::unique_ptr<kiv::EngineCore> { return nullptr; },
                            []() -> std::unique_ptr<kiv::CustomListStore> { return nullptr; }}},
    };
    Script().Reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKivSIPLayerExThread thread(c.factory);
        ASSERT_TRUE(thread.Start());
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_EQ(thread.Initialize("", "127.0.0.1", 5060, "", 0, nullptr), 0);
        EXPECT_EQ(thread.IsInitialized(), 0);
        EXPECT_EQ(thread.AddUser("a", "b", "c"), 0);
        EXPECT_EQ(thread.DialCallSession("", "", "", 3001, "", 1), -1);
        EXPECT_EQ(thread.CustomListOpen(16), -1);
        EXPECT_EQ(thread.GetKivErrorCode(), CKivSIPLayerExThread::kDeadThreadError);
        EXPECT_EQ(Script().LiveCores(), 0);
        EXPECT_TRUE(Script().Calls().empty());
    }
}

struct DeferLog {
    std::atomic<int> ran{0};
    std::atomic<int> released{0};
    std::atomic<bool> on_engine_thread{false};
    std::atomic<int64_t> value{0};
};

void RunDeferred(void* context, int64_t value) {
    auto* log = static_cast<DeferLog*>(context);
    log->on_engine_thread = CKivSIPLayerExThread::Instance()->IsCurrentThread();
    log->value = value;
    ++log->ran;
}

void ReleaseDeferred(void* context, int64_t) {
    ++static_cast<DeferLog*>(context)->released;
}

TEST_F(EngineThreadTest, DeferredCallRunsOnEngineThreadOnlyWhileInitialized) {
    DeferLog dropped;
    ASSERT_TRUE(thread_.SendDeferred(
        std::make_unique<CKivDeferredCall>(RunDeferred, &dropped, 1, ReleaseDeferred)));
    EXPECT_TRUE(WaitUntil([&] { return dropped.released == 1; }));
    EXPECT_EQ(dropped.ran, 0);

    thread_.Initialize("r", "127.0.0.1", 1, "127.0.0.1", 2, nullptr);
    DeferLog run;
    ASSERT_TRUE(thread_.SendDeferred(
        std::make_unique<CKivDeferredCall>(RunDeferred, &run, int64_t{1} << 50, ReleaseDeferred)));
    EXPECT_TRUE(WaitUntil([&] { return run.ran == 1; }));
    EXPECT_TRUE(run.on_engine_thread);
    EXPECT_EQ(run.value, int64_t{1} << 50);
    EXPECT_EQ(run.released, 0);

    thread_.Stop();
    DeferLog refused;
    EXPECT_FALSE(thread_.SendDeferred(
        std::make_unique<CKivDeferredCall>(RunDeferred, &refused, 1, ReleaseDeferred)));
    EXPECT_EQ(refused.released, 1);
    EXPECT_EQ(refused.ran, 0);
}

TEST_F(EngineThreadTest, StopRunsQueuedDeferredCallsBeforeFreeingTheCore) {
    thread_.Initialize("r", "127.0.0.1", 1, "127.0.0.1", 2, nullptr);
    DeferLog logs[20];
    for (DeferLog& log : logs) {
        thread_.SendDeferred(
            std::make_unique<CKivDeferredCall>(RunDeferred, &log, 0, ReleaseDeferred));
    }
    thread_.Stop();
    for (DeferLog& log : logs) EXPECT_EQ(log.ran + log.released, 1);
}

// The order in which the engine thread handled things, and a gate its first
// item waits at.
struct OrderLog {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::vector<int64_t> order;
    void Add(int64_t value) {
        std::lock_guard lock(mu);
        order.push_back(value);
    }
};

void HoldThenLog(void* context, int64_t value) {
    auto* log = static_cast<OrderLog*>(context);
    std::unique_lock lock(log->mu);
    log->cv.wait_for(lock, std::chrono::seconds(30), [&] { return log->open; });
    log->order.push_back(value);
}

void LogValue(void* context, int64_t value) {
    static_cast<OrderLog*>(context)->Add(value);
}

// A host's request waits for its answer: the engine thread takes it before
// the work that was posted to it earlier, which then runs in its order.
TEST_F(EngineThreadTest, HostRequestOvertakesPostedWork) {
    thread_.Initialize("r", "127.0.0.1", 1, "127.0.0.1", 2, nullptr);
    OrderLog log;
    Script().SetHook("GetCallCount", [&](kiv::EngineEventSink*) { log.Add(-1); });
    ASSERT_TRUE(
        thread_.SendDeferred(std::make_unique<CKivDeferredCall>(HoldThenLog, &log, 0, nullptr)));
    ASSERT_TRUE(WaitUntil([&] { return thread_.QueuedCount() == 0; }));
    for (int64_t i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(
            thread_.SendDeferred(std::make_unique<CKivDeferredCall>(LogValue, &log, i, nullptr)));
    }
    auto request = std::async(std::launch::async, [&] { return thread_.GetCallCount(); });
    ASSERT_TRUE(WaitUntil([&] { return thread_.QueuedCount() == 1001; }));
    {
        std::lock_guard lock(log.mu);
        log.open = true;
    }
    log.cv.notify_all();
    request.get();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(log.mu);
        return log.order.size() == 1002;
    }));
    std::vector<int64_t> expected{0, -1};
    for (int64_t i = 1; i <= 1000; ++i) expected.push_back(i);
    std::lock_guard lock(log.mu);
    EXPECT_EQ(log.order, expected);
}

}  // namespace
