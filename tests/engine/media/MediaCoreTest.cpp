// The media core driven from the engine-thread side: thread assignment,
// moving calls, the RTP-loss check, events of closed calls and ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <random>
#include <vector>

#include "engine/frame/KivTimerUI.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/MediaObject.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
constexpr auto k20ms = std::chrono::microseconds(20000);

int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

std::vector<uint8_t> NumberedPacket(uint8_t tag, int i) {
    std::vector<uint8_t> payload(160, 0x55);
    payload[0] = tag;
    payload[1] = static_cast<uint8_t>(i);
    return MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(160 * i), 0x4242, payload);
}

// A short periodic timer on the engine thread that notes when each expiry
// ran: what a gap between two expiries exceeds the period by is time the
// thread was held up, by which any timer of that thread fired late.
class EngineHoldUps : public CKivTimerUI {
  public:
    static constexpr int64_t kPeriodMs = 10;

    explicit EngineHoldUps(MediaBench& bench) {
        bench.Run([&] {
            Start();
            SetTimer(1, kPeriodMs);
        });
    }
    ~EngineHoldUps() override { Stop(); }
    void OnTimer(uint32_t) override {
        std::lock_guard lock(mu_);
        runs_.push_back(Clock::now());
    }
    // The time the engine thread was held up between the two points.
    int64_t HeldMs(Clock::time_point from, Clock::time_point to) const {
        return Held(from, to, false);
    }
    // The same, less what of a hold-up lies before `from`: a test that holds
    // the engine thread itself until `from` measures only what came after.
    int64_t HeldSinceMs(Clock::time_point from, Clock::time_point to) const {
        return Held(from, to, true);
    }

  private:
    int64_t Held(Clock::time_point from, Clock::time_point to, bool since) const {
        std::lock_guard lock(mu_);
        int64_t held = 0;
        for (size_t i = 1; i < runs_.size(); ++i) {
            if (runs_[i] <= from || runs_[i - 1] >= to) continue;
            int64_t late = Ms(runs_[i] - runs_[i - 1]) - kPeriodMs;
            if (since) late = std::min(late, Ms(runs_[i] - from));
            held += std::max<int64_t>(0, late);
        }
        return held;
    }

    mutable std::mutex mu_;
    std::vector<Clock::time_point> runs_;
};

size_t CountTagged(const RtpPeer& peer, uint8_t tag) {
    size_t n = 0;
    for (const ReceivedPacket& p : peer.Received()) {
        if (p.valid && p.header.payload_length == 160 && p.Payload()[0] == tag) ++n;
    }
    return n;
}

TEST(MediaThreadPoolTest, SessionsAreAssignedToMediaThreadsRoundRobin) {
    MediaBench bench(3);
    bench.Run([&] {
        CMediaThreadPool& pool = bench.Lib().GetCore()->GetThreadPool();
        ASSERT_EQ(pool.GetCount(), 3);
        for (int32_t i = 0; i < 7; ++i) {
            CSessionPoolObject* session = bench.Lib().CreateSession(100 + i);
            EXPECT_EQ(session->GetMediaThread(), pool.GetThread(i % 3)) << i;
        }
    });
}

// A pool starts its first thread when it opens and each other one when the
// round robin first hands it out; only threads that run are ticked, and a
// thread that starts late knows the waves loaded before it.
TEST(MediaThreadPoolTest, ThreadsStartWhenTheRoundRobinFirstReachesThem) {
    MediaBench bench(3);
    CMediaThreadPool* pool = nullptr;
    CPlayWaveFile* wave = nullptr;
    bench.Run([&] {
        pool = &bench.Lib().GetCore()->GetThreadPool();
        EXPECT_EQ(pool->GetCount(), 3);
        EXPECT_EQ(pool->GetStartedCount(), 1);
        std::vector<int16_t> pcm(1600, 100);
        wave = bench.Lib().LoadWave("", reinterpret_cast<const uint8_t*>(pcm.data()),
                                    static_cast<int32_t>(pcm.size() * 2));
    });
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(bench.WaitSteps(3));
    EXPECT_GT(pool->GetThread(0)->GetStepCount(), 0u);
    EXPECT_EQ(pool->GetThread(1)->GetStepCount(), 0u);
    EXPECT_EQ(pool->GetThread(2)->GetStepCount(), 0u);
    for (int32_t i = 0; i < 3; ++i) {
        bench.Run([&] {
            bench.Lib().CreateSession(100 + i);
            EXPECT_EQ(pool->GetStartedCount(), std::max(1, i + 1)) << i;
        });
    }
    ASSERT_TRUE(bench.WaitSteps(3));
    bench.Run([&] {
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_GT(pool->GetThread(i)->GetStepCount(), 0u) << i;
            EXPECT_EQ(pool->GetThread(i)->GetWaveCount(), 1) << i;
        }
    });
}

TEST(MediaThreadPoolTest, TickRunsThreeStepsPerThirtyMilliseconds) {
    MediaBench bench(2);
    CMediaThread* thread = nullptr;
    bench.Run([&] {
        // The second thread runs once it has been handed a session.
        bench.Lib().CreateSession(1);
        bench.Lib().CreateSession(2);
        thread = bench.Lib().GetCore()->GetThreadPool().GetThread(1);
    });
    const uint64_t before = thread->GetStepCount();
    const auto start = Clock::now();
    std::this_thread::sleep_for(milliseconds(900));
    const double steps = static_cast<double>(thread->GetStepCount() - before);
    const double expected = static_cast<double>(Ms(Clock::now() - start)) / 10.0;
    EXPECT_NEAR(steps, expected, 9.0);
    EXPECT_LE(thread->GetPendingTicks(), CMediaThread::kMaxPendingTicks);
}

// A media thread that can be held busy by a message of the test's own.
class StallableThread : public CMediaThread {
  public:
    static constexpr int32_t kStall = 9999;
    StallableThread() : CMediaThread(0) {}
    ~StallableThread() override {
        released.store(true);
        Stop();
    }
    void OnThreadMessage(int32_t id, void* first, void* second) override {
        if (id != kStall) return CMediaThread::OnThreadMessage(id, first, second);
        stalled.store(true);
        while (!released.load()) std::this_thread::sleep_for(milliseconds(1));
    }
    // Sends the stall message and waits until the thread has taken it off its
    // queue, so that everything queued afterwards stays queued until release.
    bool Stall() {
        return SendMsg(kStall, nullptr, nullptr, false) &&
               WaitUntil([&] { return stalled.load(); });
    }
    std::atomic<bool> stalled{false};
    std::atomic<bool> released{false};
};

// A busy thread gets at most 20 tick commands queued; when it resumes it
// runs them all, three steps each.
TEST(MediaThreadPoolTest, BusyThreadQueuesAtMostTwentyTicks) {
    StallableThread thread;
    ASSERT_TRUE(thread.StartQueued());
    ASSERT_TRUE(thread.Stall());
    for (int i = 0; i < 50; ++i) thread.PostTick(CMediaThread::kStepsPerTick, 0);
    EXPECT_EQ(thread.GetPendingTicks(), CMediaThread::kMaxPendingTicks);
    thread.released.store(true);
    ASSERT_TRUE(WaitUntil([&] { return thread.GetPendingTicks() == 0; }))
        << thread.GetPendingTicks() << " " << thread.GetStepCount();
    EXPECT_EQ(thread.GetStepCount(), 60u);
    thread.PostTick(CMediaThread::kStepsPerTick, 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.GetStepCount() == 63u; }));
}

// A removal that must run before its objects are freed waits while the
// thread's queue is full, where a plain synchronous send would be refused.
TEST(MediaThreadPoolTest, RequiredCommandWaitsForRoomInAFullQueue) {
    StallableThread thread;
    ASSERT_TRUE(thread.StartQueued());
    ASSERT_TRUE(thread.Stall());
    int queued = 0;
    while (thread.SendMsg(1, nullptr, nullptr, false)) ++queued;
    EXPECT_EQ(queued, CMediaThread::kQueueLimit);
    EXPECT_FALSE(thread.SendMsg(1, nullptr, nullptr, true));
    std::atomic<bool> done{false};
    std::thread sender([&] { done = thread.SendRequired(1, nullptr, nullptr); });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(done.load());
    thread.released.store(true);
    sender.join();
    EXPECT_TRUE(done.load());
}

// A new session, and closing calls and sessions hand their work to the media
// thread and return without waiting for it, even while the thread is busy;
// the thread then runs it in order, and a closed call or session is deleted
// there (its sockets with it). Events naming a closed call find nothing from
// the moment it is closed. A join is posted too, for the thread's next step,
// and runs before anything asked of the thread after it (what a peer sends
// meanwhile waits in the call's socket: MediaDigitTest).
TEST(MediaThreadPoolTest, ClosingDoesNotWaitForTheMediaThreadAndAJoinRunsBeforeWhatFollows) {
    MediaBench bench(1);
    StallableThread busy;
    ASSERT_TRUE(busy.StartQueued());
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    CSessionPoolObject* session = nullptr;
    bench.Run([&] {
        // A session as CreateSession makes it, but on a thread of the test's
        // own, one it can hold busy.
        session = bench.Lib().GetCore()->AddSession(7);
        session->SetMediaThread(&busy);
        EXPECT_TRUE(busy.PostForNextStep(MediaCmdAttachSession, session, nullptr));
        EXPECT_TRUE(bench.Lib().AddCallToSession(session, a.call, 100));
        EXPECT_TRUE(bench.Lib().AddCallToSession(session, b.call, 100));
        // A question sent after the joins is answered after both have run.
        EXPECT_EQ(bench.Lib().GetCallSession(b.call), session);
        EXPECT_EQ(busy.QueuedCount(), 0);
        EXPECT_EQ(a.call->GetSession(), session);
        EXPECT_EQ(b.call->GetSession(), session);
    });
    ASSERT_TRUE(busy.Stall());
    auto work = std::async(std::launch::async, [&] {
        bench.Run([&] {
            const uint32_t generation = a.call->GetGeneration();
            bench.Lib().CloseCall(a.call);
            EXPECT_EQ(bench.Lib().GetCore()->GetCallPool().Find(1, generation), nullptr);
            bench.Lib().CloseCall(b.call);
            bench.Lib().CloseSession(session);
        });
    });
    // All of it returned while the thread was still held.
    EXPECT_TRUE(
        WaitUntil([&] { return work.wait_for(milliseconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(busy.released.load());
    EXPECT_FALSE(kiv::test::UdpPortFree(static_cast<uint16_t>(a.port)));
    EXPECT_FALSE(kiv::test::UdpPortFree(static_cast<uint16_t>(b.port)));
    EXPECT_GE(busy.QueuedCount(), 3);
    busy.released.store(true);
    work.get();
    // The thread ran the releases: the calls' ports are free.
    EXPECT_TRUE(WaitUntil([&] {
        return kiv::test::UdpPortFree(static_cast<uint16_t>(a.port)) &&
               kiv::test::UdpPortFree(static_cast<uint16_t>(b.port));
    }));
    // The queue is empty as soon as its last item (the session's release)
    // starts to run, not when it ends: the test waits for what it leaves.
    EXPECT_TRUE(WaitUntil([&] {
        return busy.QueuedCount() == 0 && busy.GetSessionCount() == 0 &&
               busy.GetTempTickCount() == 0;
    }));
    EXPECT_EQ(busy.GetSessionCount(), 0);
    EXPECT_EQ(busy.GetTempTickCount(), 0);
}

TEST(MediaSessionTest, CallMovesBetweenSessionsOnDifferentThreads) {
    MediaBench bench(2);
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto x = bench.MakeLeg(2, kiv::kCodecPCMU);
    auto y = bench.MakeLeg(3, kiv::kCodecPCMU);
    CSessionPoolObject* first = bench.Bridge({a.call, x.call}, 1);
    CSessionPoolObject* second = bench.Bridge({y.call}, 2);
    ASSERT_NE(first->GetMediaThread(), second->GetMediaThread());

    a.peer->StartStream(static_cast<uint16_t>(a.port), 150, k20ms,
                        [](int i) { return NumberedPacket(0xA1, i); });
    WaitUntil([&] { return CountTagged(*x.peer, 0xA1) > 10; });
    ASSERT_GT(CountTagged(*x.peer, 0xA1), 10u);
    EXPECT_EQ(CountTagged(*y.peer, 0xA1), 0u);

    bool moved = false;
    CSessionPoolObject* now_in = nullptr;
    bench.Run([&] {
        moved = bench.Lib().AddCallToSession(second, a.call, 100);
        now_in = bench.Lib().GetCallSession(a.call);
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(now_in, second);
    EXPECT_EQ(a.call->GetMediaThread(), second->GetMediaThread());
    // What the first session still had for x goes out in its next steps.
    ASSERT_TRUE(bench.WaitSteps(10));
    ASSERT_TRUE(x.peer->Flush());
    const size_t at_x = CountTagged(*x.peer, 0xA1);
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(x.peer->Flush());
    ASSERT_TRUE(y.peer->Flush());
    EXPECT_EQ(CountTagged(*x.peer, 0xA1), at_x);
    EXPECT_GT(CountTagged(*y.peer, 0xA1), 20u);

    bench.Run([&] {
        bench.Lib().RemoveCallFromSession(a.call);
        now_in = bench.Lib().GetCallSession(a.call);
    });
    EXPECT_EQ(now_in, nullptr);
}

// With the check's period T, silence is reported once between T and 2T after
// the last packet, then every 2T while it lasts; nothing while packets flow,
// nothing for a call whose check is not armed.
TEST(MediaVoiceLostTest, SilenceIsReportedBetweenTAndTwoT) {
    constexpr int64_t kT = 400;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto quiet = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call});
    bench.Bridge({quiet.call}, 2);
    EngineHoldUps held(bench);
    bench.Run([&] {
        bench.Lib().SuspendCallMedia(a.call, 0, 0);
        bench.Lib().SetVoiceLostTimer(true, static_cast<uint32_t>(kT));
    });
    bench.Sync();
    a.peer->StartStream(static_cast<uint16_t>(a.port), 60, k20ms,
                        [](int i) { return NumberedPacket(0x01, i); });
    a.peer->WaitStream();
    const Clock::time_point last = a.peer->LastSent();
    ASSERT_TRUE(WaitUntil([&] { return bench.Lib().VoiceLost().size() >= 2; }, milliseconds(4000)));
    const auto events = bench.Lib().VoiceLost();
    for (const auto& e : events) EXPECT_EQ(e.call_id, 1);
    // Each check runs a whole period after the previous one as it actually
    // ran, so a held-up engine thread makes the reports later by as much; a
    // report reaches this sink after a hop through the media thread.
    const int64_t first = Ms(events[0].at - last);
    EXPECT_GE(first, kT - 40);
    EXPECT_LE(first, 2 * kT + 150 + held.HeldMs(last, events[0].at));
    const int64_t again = Ms(events[1].at - events[0].at);
    const int64_t late_first = held.HeldMs(events[0].at - milliseconds(kT), events[0].at) +
                               static_cast<int64_t>(bench.MaxTickLatenessMs());
    EXPECT_GE(again, 2 * kT - 40 - late_first);
    EXPECT_LE(again, 2 * kT + 150 + held.HeldMs(events[0].at, events[1].at));

    // Suspended: the check is disarmed.
    bench.Run([&] { bench.Lib().SuspendCallMedia(a.call, 1, 0); });
    bench.Sync();
    const size_t count = bench.Lib().VoiceLost().size();
    std::this_thread::sleep_for(milliseconds(3 * kT));
    EXPECT_EQ(bench.Lib().VoiceLost().size(), count);
}

// A check that a busy engine thread holds up is followed by a whole period
// before the next one. The engine thread arms the timer and stays busy across
// its first check, until half a period after it; the peer's packet is taken
// shortly before that. The held-up check runs as the thread is free again,
// and the silence is reported by the next one: no sooner than T after the
// held-up check, nor within T of the packet.
TEST(MediaVoiceLostTest, CheckHeldUpByBusyEngineThreadIsFollowedByAWholePeriod) {
    constexpr int64_t kT = 400;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    bench.Bridge({a.call});
    bench.Run([&] { bench.Lib().SuspendCallMedia(a.call, 0, 0); });
    bench.Sync();
    EngineHoldUps held(bench);
    Clock::time_point last;
    Clock::time_point held_until;
    bool taken = false;
    bench.Run([&] {
        bench.Lib().SetVoiceLostTimer(true, static_cast<uint32_t>(kT));
        const Clock::time_point mid = Clock::now() + milliseconds(kT + kT / 2);
        std::this_thread::sleep_until(mid - milliseconds(100));
        const uint32_t before = a.call->AudioSocket().PacketsTaken();
        a.peer->SendTo(static_cast<uint16_t>(a.port), NumberedPacket(0x01, 0));
        last = Clock::now();
        taken = WaitUntil([&] { return a.call->AudioSocket().PacketsTaken() > before; },
                          milliseconds(4000));
        std::this_thread::sleep_until(mid);
        held_until = Clock::now();
    });
    ASSERT_TRUE(taken);
    ASSERT_TRUE(WaitUntil([&] { return !bench.Lib().VoiceLost().empty(); }, milliseconds(4000)));
    const VoiceLostEvent report = bench.Lib().VoiceLost()[0];
    EXPECT_EQ(report.call_id, 1);
    EXPECT_GE(Ms(report.at - held_until), kT);
    EXPECT_GE(Ms(report.at - last), kT);
    // The held-up check itself still ran: the report is the check after it,
    // later by as much as the engine thread was held up after this test let
    // it go (its own hold before that is not counted).
    EXPECT_LT(Ms(report.at - held_until), 2 * kT + held.HeldSinceMs(held_until, report.at));
}

// An event names its call by id and generation: one posted for a call that
// is closed before it arrives is dropped, even when a new call with the same
// id (and perhaps the same address) exists by then.
TEST(MediaEventTest, EventOfClosedCallIsDropped) {
    MediaBench bench;
    CCallPoolObject* replacement = nullptr;
    bench.Run([&] {
        CCallPoolObject* call = bench.Lib().CreateCall(7);
        bench.Lib().GetCore()->PostVoiceLost(*call);
        bench.Lib().GetCore()->PostDigitDetected(*call, 3);
        bench.Lib().CloseCall(call);
        replacement = bench.Lib().CreateCall(7);
    });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(bench.Lib().VoiceLost().empty());
    EXPECT_TRUE(bench.Lib().Digits().empty());
    bench.Run([&] { bench.Lib().GetCore()->PostVoiceLost(*replacement); });
    ASSERT_TRUE(WaitUntil([&] { return bench.Lib().VoiceLost().size() == 1; }));
    EXPECT_EQ(bench.Lib().VoiceLost()[0].call_id, 7);
}

// Before a call joins a session the engine thread works on it directly;
// digits need a media thread.
TEST(MediaCallTest, CallWithoutMediaThreadStartsAudioAtOnceButSendsNoDigit) {
    MediaBench bench;
    bench.Run([&] {
        CMediaObjectLib& lib = bench.Lib();
        CCallPoolObject* call = lib.CreateCall(5);
        EXPECT_EQ(lib.GetTxCodec(call), -1);
        CAudioCodecList codecs;
        codecs.Add(kiv::kCodecPCMA, 8);
        codecs.Add(kiv::kCodecPCMU, 0);
        lib.StartAudioStream(call, 0, RtpPeer::LoopbackIp(), 4000, codecs, 101);
        EXPECT_EQ(lib.GetTxCodec(call), kiv::kCodecPCMA);
        EXPECT_EQ(lib.GetRxCodec(call), -1);
        EXPECT_FALSE(lib.SendDigitDTMF(0, call, 5));
        EXPECT_EQ(lib.GetLastError(), 211);
        EXPECT_EQ(lib.GetCallSession(call), nullptr);

        CSessionPoolObject* session = lib.CreateSession(1);
        ASSERT_TRUE(lib.AddCallToSession(session, call, 100));
        EXPECT_TRUE(lib.SendDigitDTMF(0, call, 5));
        EXPECT_TRUE(lib.SendDigitDTMF(1, call, 5));
        // Neither telephone events nor in-band tones: refused with 235.
        EXPECT_FALSE(lib.SendDigitDTMF(2, call, 5));
        EXPECT_EQ(lib.GetLastError(), 235);
        lib.CloseSession(session);
        EXPECT_EQ(lib.GetCallSession(call), nullptr);
        lib.CloseCall(call);
    });
}

// Each call's RTP stream has its own random 32-bit SSRC.
TEST(MediaCallTest, SsrcsAreRandom32BitValues) {
    MediaBench bench;
    std::vector<uint32_t> ssrcs;
    bench.Run([&] {
        for (int i = 0; i < 16; ++i) ssrcs.push_back(bench.Lib().CreateCall(i)->GetSSRC());
    });
    std::sort(ssrcs.begin(), ssrcs.end());
    EXPECT_EQ(std::unique(ssrcs.begin(), ssrcs.end()), ssrcs.end());
    EXPECT_GT(ssrcs.back(), 0xFFFFu);
}

// A run of even ports bound by the test on the given loopback address, or
// -1 when none is found.
class PortBlock {
  public:
    explicit PortBlock(int count, const char* ip = "127.0.0.1") {
        inet_pton(AF_INET, ip, &ip_);
        std::mt19937 random(static_cast<uint32_t>(getpid()) ^ static_cast<uint32_t>(time(nullptr)));
        for (int attempt = 0; attempt < 200 && base_ < 0; ++attempt) {
            const int base = 20000 + 2 * static_cast<int>(random() % 5000);
            Release();
            bool all = true;
            for (int i = 0; i < count && all; ++i) all = Bind(base + 2 * i);
            if (all) base_ = base;
        }
    }
    ~PortBlock() { Release(); }
    int Base() const { return base_; }
    // Frees the port at the index.
    void Free(int index) {
        close(fds_[static_cast<size_t>(index)]);
        fds_[static_cast<size_t>(index)] = -1;
    }

  private:
    bool Bind(int port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr = ip_;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return false;
        }
        fds_.push_back(fd);
        return true;
    }
    void Release() {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
        fds_.clear();
    }

    in_addr ip_{};
    std::vector<int> fds_;
    int base_ = -1;
};

TEST(MediaPortTest, SequentialPortsAreEvenAndAnExhaustedRangeFailsWith200) {
    PortBlock block(3);
    ASSERT_GE(block.Base(), 0);
    const int base = block.Base();
    MediaBench bench(1, base);
    bench.Run([&] {
        CMediaObjectLib& lib = bench.Lib();
        lib.SetListenPortRangeRTP(base, base + 5);
        // Every port of the range is taken.
        CCallPoolObject* call = lib.CreateCall(1);
        std::string ip;
        int32_t audio = 0, video = 0;
        const auto start = Clock::now();
        EXPECT_FALSE(lib.OpenCallPorts(call, false, &ip, &audio, &video));
        EXPECT_LT(Ms(Clock::now() - start), 5000);
        EXPECT_EQ(lib.GetLastError(), 200);
        EXPECT_EQ(audio, -1);

        block.Free(1);
        EXPECT_TRUE(lib.OpenCallPorts(call, false, &ip, &audio, &video));
        EXPECT_EQ(ip, "127.0.0.1");
        EXPECT_EQ(audio, base + 2);
        EXPECT_EQ(video, -1);
        // The port stays the call's.
        EXPECT_TRUE(lib.OpenCallPorts(call, false, &ip, &audio, &video));
        EXPECT_EQ(audio, base + 2);
        block.Free(0);
        block.Free(2);
        CCallPoolObject* second = lib.CreateCall(2);
        CCallPoolObject* third = lib.CreateCall(3);
        EXPECT_TRUE(lib.OpenCallPorts(second, false, &ip, &audio, &video));
        EXPECT_EQ(audio, base + 4);
        // The video port finds no room: both sockets close again.
        EXPECT_FALSE(lib.OpenCallPorts(third, true, &ip, &audio, &video));
        EXPECT_EQ(lib.GetLastError(), 200);
        EXPECT_EQ(audio, -1);
        EXPECT_EQ(video, -1);
        lib.CloseCall(second);
        CCallPoolObject* fourth = lib.CreateCall(4);
        EXPECT_TRUE(lib.OpenCallPorts(fourth, false, &ip, &audio, &video));
        EXPECT_TRUE(audio == base || audio == base + 4) << audio;
    });
}

// A range whose first thousand ports are held elsewhere (another engine
// started at the same port, another program) still gives a call the port it
// has free, in either mode: only when every port is held is the call refused.
TEST(MediaPortTest, ACrowdedRangeGivesACallThePortItHasFree) {
    // 1200 even ports, all held by the test but the last one or two. They are
    // taken on a loopback address of their own: a run of 1200 even ports free
    // on 127.0.0.1 is rare while other programs hold media ports there.
    constexpr int kPorts = 1200;
    constexpr const char* kIp = "127.0.46.1";
    struct Case {
        const char* mode;
        int32_t start;          // -1: random
        std::vector<int> free;  // indexes of the ports left free
    };
    const Case cases[] = {
        {"sequential, the last port free", 0, {kPorts - 1}},
        {"random, one port free", -1, {kPorts / 2 + 7}},
        {"random, two ports free", -1, {3, kPorts - 2}},
        {"sequential, none free", 0, {}},
        {"random, none free", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PortBlock block(kPorts, kIp);
        ASSERT_GE(block.Base(), 0);
        const int base = block.Base();
        std::vector<int32_t> expected;
        for (int index : c.free) {
            block.Free(index);
            expected.push_back(base + 2 * index);
        }
        MediaBench bench(1, c.start < 0 ? -1 : base, kIp);
        bench.Run([&] {
            CMediaObjectLib& lib = bench.Lib();
            lib.SetListenPortRangeRTP(base, base + 2 * kPorts - 1);
            CCallPoolObject* call = lib.CreateCall(1);
            std::string ip;
            int32_t audio = 0, video = 0;
            const bool opened = lib.OpenCallPorts(call, false, &ip, &audio, &video);
            EXPECT_EQ(opened, !expected.empty());
            if (expected.empty()) {
                EXPECT_EQ(lib.GetLastError(), 200);
                EXPECT_EQ(audio, -1);
            } else {
                EXPECT_NE(std::find(expected.begin(), expected.end(), audio), expected.end())
                    << audio;
            }
        });
    }
}

TEST(MediaPortTest, RangeWithoutEvenPortFailsAtOnce) {
    MediaBench bench(1, 30001);
    bench.Run([&] {
        CMediaObjectLib& lib = bench.Lib();
        lib.SetListenPortRangeRTP(30001, 30001);
        CCallPoolObject* call = lib.CreateCall(1);
        std::string ip;
        int32_t audio = 0, video = 0;
        const auto start = Clock::now();
        EXPECT_FALSE(lib.OpenCallPorts(call, false, &ip, &audio, &video));
        EXPECT_LT(Ms(Clock::now() - start), 500);
        EXPECT_EQ(lib.GetLastError(), 200);
    });
}

TEST(MediaPortTest, RandomPortsAreEvenAndInTheDrawableRange) {
    MediaBench bench(1, -1);
    bench.Run([&] {
        CMediaObjectLib& lib = bench.Lib();
        for (int i = 0; i < 20; ++i) {
            CCallPoolObject* call = lib.CreateCall(i);
            std::string ip;
            int32_t audio = 0, video = 0;
            ASSERT_TRUE(lib.OpenCallPorts(call, true, &ip, &audio, &video));
            EXPECT_EQ(audio % 2, 0);
            EXPECT_EQ(video % 2, 0);
            EXPECT_GE(audio, 1024);
            EXPECT_LE(audio, 1024 + 32767);
            EXPECT_NE(audio, video);
        }
    });
}

}  // namespace
}  // namespace kiv::test
