// Ring groups through the whole engine, the paths that end within seconds:
// ring all with a first answer and with a caller who gives up, and every
// hunting mode after a refusal.
#include <set>

#include "tests/interop/RingGroupInterop.h"

namespace {

// 20 ms of a 1 kHz tone at 8 kHz in G.711 A-law: eight samples a period.
std::string AlawTone1kHz() {
    static const int16_t period[8] = {0, 5793, 8192, 5793, 0, -5793, -8192, -5793};
    std::string payload;
    for (int i = 0; i < 160; ++i) {
        const int16_t sample = period[i % 8];
        // A-law: sign, 3-bit segment, 4-bit mantissa, even bits inverted.
        int value = sample < 0 ? -sample - 1 : sample;
        const uint8_t sign = sample < 0 ? 0x00 : 0x80;
        value >>= 3;
        uint8_t segment = 0;
        while (value >= 32 && segment < 7) {
            value >>= 1;
            ++segment;
        }
        const uint8_t mantissa = static_cast<uint8_t>(segment == 0 ? value >> 1 : value & 0x0F);
        const uint8_t code = static_cast<uint8_t>(sign | (segment << 4) | (mantissa & 0x0F));
        payload.push_back(static_cast<char>(code ^ 0x55));
    }
    return payload;
}

// A payload of the 1 kHz tone: the same eight bytes over and over, and not silence.
bool IsAlawTone1kHz(const std::string& payload) {
    if (payload.size() < 80) return false;
    for (size_t i = 8; i < payload.size(); ++i) {
        if (payload[i] != payload[i - 8]) return false;
    }
    return std::set<char>(payload.begin(), payload.begin() + 8).size() >= 4;
}

using kiv::test::ChildProcess;
using kiv::test::RingGroupInteropTest;
using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace kiv::test;

// Ring all over three agents: one answers a second after ringing, two ring
// until cancelled. The caller hears one 180 and one 183 whatever the agents
// send, is connected with the answering agent (a 1 kHz tone sent for the
// caller comes back to it through the agent's echo), the others are
// cancelled, and Success follows the caller's ACK.
TEST_F(RingGroupInteropTest, RingAllConnectsTheFirstAnswerAndCancelsTheOthers) {
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "Sales"));
    for (const char* name : {"agent1", "agent2", "agent3"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddAgent("Sales", name));
    }
    ASSERT_TRUE(SetMode("Sales", 0, 0));
    StartAgent("agent1", "ring-agent-ringing.xml");
    StartAgent("agent2", "ring-agent-answer.xml");
    StartAgent("agent3", "ring-agent-ringing.xml");
    // The test talks for the caller: a 1 kHz tone to the engine's media port
    // (from the 200 in the caller's log), and what comes back is read at the
    // port the caller's offer named.
    kiv::test::RtpEndpoint media;
    StartCaller("ring-caller-media.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    const std::string tone = AlawTone1kHz();
    std::vector<kiv::test::RtpPacket> heard;
    uint16_t engine_port = 0;
    int sent = 0;
    const auto until = std::chrono::steady_clock::now() + seconds(60);
    while (caller_.Running() && std::chrono::steady_clock::now() < until) {
        kiv::PumpUntil([] { return false; }, milliseconds(20));
        if (engine_port == 0) engine_port = AnsweredMediaPort();
        if (engine_port != 0 && sent < 150 && media.Send(engine_port, tone)) ++sent;
        while (auto packet = media.Receive(milliseconds(0))) heard.push_back(*packet);
    }
    EXPECT_EQ(caller_.Wait(seconds(5)), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process), 0) << agent.process.Output();
    }
    // The agent sessions are the module's own, never announced to the host:
    // their closes (2009) are shown in process; here each agent's SIPp has
    // passed only on a CANCEL.
    ASSERT_TRUE(kiv::test::PumpFor([&] { return ClosedWith("2001").size() == 1; }, seconds(10)))
        << Closes();
    kiv::test::PumpAll();

    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    const auto success = sink_->Of(kOnRingGroupSuccess);
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].args[0], "sales");
    EXPECT_EQ(success[0].args[1], CallerSession());
    EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());
    EXPECT_EQ(CallerReceived("SIP/2.0 180"), 1);
    EXPECT_EQ(CallerReceived("SIP/2.0 183"), 1);
    EXPECT_NE(engine_port, 0);
    size_t tones = 0;
    for (const kiv::test::RtpPacket& packet : heard) {
        if (packet.payload_type == 8 && IsAlawTone1kHz(packet.payload)) ++tones;
    }
    EXPECT_GT(tones, 50u) << "the caller hears the tone back through the answering agent";
}

// The caller gives up while every agent rings: each agent call is cancelled
// (the agent's SIPp passes only on a CANCEL) and no ring-group event fires.
TEST_F(RingGroupInteropTest, RingAllCallerCancelClosesEveryAgentCall) {
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "sales"));
    for (const char* name : {"agent1", "agent2"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddAgent("sales", name));
        StartAgent(name, "ring-agent-ringing.xml");
    }
    ASSERT_TRUE(SetMode("sales", 0, 1));
    StartCaller("ring-caller-cancel.xml", {});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process), 0) << agent.process.Output();
    }
    ASSERT_TRUE(kiv::test::PumpFor([&] { return ClosedWith("2007").size() == 1; }, seconds(10)))
        << Closes();
    kiv::test::PumpAll();
    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    EXPECT_TRUE(sink_->Of(kOnRingGroupSuccess).empty());
    EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());
}

// Each hunting mode: the first agent rung answers 486 (or, once, 302), the
// next is rung, answers, and Success follows. Which agent comes first follows the mode
// (agent1 before agent2 in the table's walk; equal figures at the start).
// Under least answered a second call then rings agent1 first: agent2's
// answered count grew with the first call.
TEST_F(RingGroupInteropTest, HuntingModesRingTheNextAgentAfterA486) {
    for (const char* name : {"agent1", "agent2"}) RegisterAgent(name);
    struct Mode {
        LONG id;
        const char* busy;    // rung first
        const char* answer;  // rung next
        const char* refusal = "bridge-callee-busy.xml";
    };
    const std::vector<Mode> modes = {{2, "agent1", "agent2"},
                                     {3, "agent1", "agent2"},
                                     {4, "agent2", "agent1"},
                                     {5, "agent1", "agent2"},
                                     {6, "agent2", "agent1"},
                                     {1, "agent1", "agent2"},
                                     // Prioritized hunt moves on after a redirect as well.
                                     {6, "agent2", "agent1", "ring-agent-moved.xml"}};
    int32_t round = 0;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.id) + " " + mode.refusal);
        group_ = "hunt" + std::to_string(++round);
        ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, group_));
        ASSERT_TRUE(AddAgent(group_, "agent1"));
        ASSERT_TRUE(AddAgent(group_, "agent2"));
        ASSERT_TRUE(SetPriority(group_, "agent2", 5));
        ASSERT_TRUE(SetMode(group_, mode.id, 1));
        const size_t before = sink_->Of(kOnRingGroupSuccess).size();
        StartAgent(mode.busy, mode.refusal);
        StartAgent(mode.answer, "ring-agent-answer.xml");
        StartCaller("bridge-caller.xml", {});
        EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
        EXPECT_EQ(WaitFor(agents_[mode.answer].process), 0)
            << agents_[mode.answer].process.Output();
        if (mode.id == 1) {
            // Random order: the busy agent may never have been rung.
            if (agents_[mode.busy].process.Running()) agents_[mode.busy].process.Kill();
            agents_[mode.busy].process.Wait(seconds(5));
        } else {
            EXPECT_EQ(WaitFor(agents_[mode.busy].process), 0)
                << agents_[mode.busy].process.Output();
        }
        ASSERT_TRUE(kiv::test::PumpFor(
            [&] { return sink_->Of(kOnRingGroupSuccess).size() == before + 1; }, seconds(10)));
        EXPECT_EQ(sink_->Of(kOnRingGroupSuccess).back().args[1], CallerSession());
        EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());

        if (mode.id == 3) {
            // agent2 answered once: least answered now rings agent1 first.
            StartAgent("agent1", "ring-agent-answer.xml");
            StartCaller("bridge-caller.xml", {});
            EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
            EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
            ASSERT_TRUE(kiv::test::PumpFor(
                [&] { return sink_->Of(kOnRingGroupSuccess).size() == before + 2; }, seconds(10)));
        }
    }
}

}  // namespace
