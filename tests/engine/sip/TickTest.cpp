// Retransmission schedules counted in 2-s ticks, driven by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerTick.h"
#include "engine/sip/Tick.h"
#include "tests/support/SipLayerHarness.h"

namespace {

// Records at which tick each handler ran.
class RecordingTick : public CTick {
  public:
    void OnRetransmit(int32_t kind, const std::string& text1, const std::string&,
                      int32_t) override {
        log.push_back(std::string("R") + std::to_string(kind) + "@" + std::to_string(now) + ":" +
                      text1);
    }
    void OnTimeout(int32_t kind) override {
        log.push_back(std::string("T") + std::to_string(kind) + "@" + std::to_string(now));
    }
    void OnCountdownEnded() override { log.push_back(std::string("C@") + std::to_string(now)); }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ++now;
            Tick();
        }
    }
    int now = 0;  // the number of the tick being run
    std::vector<std::string> log;
};

std::vector<std::string> L(std::initializer_list<const char*> items) {
    return {items.begin(), items.end()};
}

TEST(TickTest, SlotSchedules) {
    struct Case {
        const char* name;
        void (*arm)(RecordingTick&);
        std::vector<std::string> want;
    } cases[] = {
        // Armed between ticks: first resend at the second tick, time-out one tick after the fifth.
        {"retransmit", [](RecordingTick& t) { t.ArmRetransmit(5, "msg", "", 0); },
         L({"R5@2:msg", "R5@3:msg", "R5@4:msg", "R5@5:msg", "R5@6:msg", "T5@7"})},
        // The secondary slot resends at the next tick: 0, 2, 4, 6, 8 s, and times out at 10 s.
        {"secondary", [](RecordingTick& t) { t.ArmSecondary("bye", "", 0); },
         L({"R9@1:bye", "R9@2:bye", "R9@3:bye", "R9@4:bye", "R9@5:bye", "T9@6"})},
        {"timeout only", [](RecordingTick& t) { t.ArmTimeout(3); }, L({"T3@6"})},
    };
    for (const Case& c : cases) {
        RecordingTick tick;
        c.arm(tick);
        tick.Run(10);
        EXPECT_EQ(tick.log, c.want) << c.name;
        EXPECT_TRUE(tick.IsSlotIdle(0) && tick.IsSlotIdle(1)) << c.name;
    }
}

TEST(TickTest, RearmingRestartsTheScheduleAndStopEndsIt) {
    RecordingTick tick;
    tick.ArmRetransmit(1, "a", "", 0);
    tick.Run(3);  // resends at 2 and 3
    tick.ArmRetransmit(1, "b", "", 0);
    tick.Run(8);
    EXPECT_EQ(tick.log,
              L({"R1@2:a", "R1@3:a", "R1@5:b", "R1@6:b", "R1@7:b", "R1@8:b", "R1@9:b", "T1@10"}));
    RecordingTick stopped;
    stopped.ArmSecondary("x", "", 0);
    stopped.Run(2);
    stopped.StopSlot1();
    stopped.Run(10);
    EXPECT_EQ(stopped.log, L({"R9@1:x", "R9@2:x"}));
}

TEST(TickTest, CountdownEndsWhenItsSecondsAreUsed) {
    struct Case {
        int32_t seconds;
        int ends_at;
    } cases[] = {{3, 2}, {2, 1}, {1, 1}, {0, 1}, {10, 5}};
    for (const Case& c : cases) {
        RecordingTick tick;
        tick.StartCountdown(c.seconds);
        tick.Run(8);
        EXPECT_EQ(tick.log, std::vector<std::string>{"C@" + std::to_string(c.ends_at)})
            << c.seconds;
    }
}

// A handler may stop its own slot or destroy the record.
class SelfStoppingTick : public CTick {
  public:
    void OnRetransmit(int32_t kind, const std::string&, const std::string&, int32_t) override {
        ++resends;
        if (kind != kSecondaryKind) StopSlot0();
    }
    int resends = 0;
};

TEST(TickTest, AHandlerMayStopOrDestroyItsRecord) {
    SelfStoppingTick tick;
    tick.ArmSecondary("s", "", 0);
    tick.ArmRetransmit(1, "x", "", 0);
    for (int i = 0; i < 12; ++i) tick.Tick();
    EXPECT_EQ(tick.resends, 5 + 0 + 1);  // slot 1 all along; slot 0 once, then stopped
    EXPECT_TRUE(tick.IsSlotIdle(0));

    struct Deleting : CTick {
        std::unique_ptr<Deleting>* owner = nullptr;
        void OnTimeout(int32_t) override { owner->reset(); }
    };
    auto doomed = std::make_unique<Deleting>();
    doomed->owner = &doomed;
    doomed->ArmTimeout(2);
    doomed->StartCountdown(100);
    for (int i = 0; i < 6 && doomed; ++i) doomed->Tick();
    EXPECT_EQ(doomed, nullptr);
}

class RecordingBye : public CTickBYE {
  public:
    void OnTimeout(int32_t position) override {
        log.push_back(std::string("T") + std::to_string(position) + "@" + std::to_string(now));
    }
    void OnRetransmit(const std::string& text1, const std::string&, int32_t) override {
        log.push_back(std::string("R@") + std::to_string(now) + ":" + text1);
    }
    int now = 0;
    std::vector<std::string> log;
};

TEST(TickTest, ByeResendsFiveTimesAndTimesOutAtTheSixthTick) {
    RecordingBye bye;
    bye.Arm("BYE", "", 0);
    for (bye.now = 1; bye.now <= 9; ++bye.now) bye.Tick();
    EXPECT_EQ(bye.log, L({"R@1:BYE", "R@2:BYE", "R@3:BYE", "R@4:BYE", "R@5:BYE", "T5@6"}));
    EXPECT_TRUE(bye.IsIdle());
}

// A call service of the test whose only call is a CTick, ticked on timer 201.
class TickingCalls : public kiv::SipCallService {
  public:
    void OnLayerTimer(uint32_t id) override {
        if (id == kiv::kTimer2s) record.Run(1);
    }
    kiv::SipCallEntry* FindCall(const char*) override { return nullptr; }
    kiv::SipCallEntry* FindOrCreateCall(const char*, bool&) override { return nullptr; }
    void RemoveCall(kiv::SipCallEntry*) override {}
    void RemoveCallById(int32_t) override {}
    int32_t FindCallIdByCallIdText(const char*) override { return -1; }
    int32_t CallCount() const override { return 1; }
    RecordingTick record;
};

TEST(TickTest, TheLayersTwoSecondTimerDrivesTheScheduleByHand) {
    TickingCalls* calls = nullptr;
    kiv::test::SipLayerHarness::Options options;
    options.prepare = [&](CSIPLayerObject& layer) {
        auto service = std::make_unique<TickingCalls>();
        calls = service.get();
        layer.Services().calls = std::move(service);
    };
    kiv::test::SipLayerHarness harness(options);
    ASSERT_TRUE(harness.Start());
    harness.Run([&] { calls->record.ArmSecondary("INVITE", "", 0); });
    harness.Tick(kiv::kTimer60s, 3);  // other timers leave the schedule alone
    harness.Tick(kiv::kTimer2s, 7);
    const auto log = harness.Run([&] { return calls->record.log; });
    EXPECT_EQ(log, L({"R9@1:INVITE", "R9@2:INVITE", "R9@3:INVITE", "R9@4:INVITE", "R9@5:INVITE",
                      "T9@6"}));
}

}  // namespace
