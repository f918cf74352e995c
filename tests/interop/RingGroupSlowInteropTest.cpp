// Ring groups through the whole engine, the paths that wait for the SIP
// timers: an agent call that rings out (30 s) and a caller who never
// acknowledges the module's answer.
#include "tests/interop/RingGroupInterop.h"

namespace {

using namespace kiv::test;
using std::chrono::seconds;

// Ring all with two agents: one rejects (the offer goes on), the other rings
// out: Failure, and the host turns the caller away.
TEST_F(RingGroupInteropTest, RingAllOneRejectsTheOtherRingsOutFails) {
    reject_on_failure_ = true;
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "sales"));
    for (const char* name : {"agent1", "agent2"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddAgent("sales", name));
    }
    ASSERT_TRUE(SetMode("sales", 0, 0));
    StartAgent("agent1", "bridge-callee-busy.xml");
    StartAgent("agent2", "ring-agent-ringing.xml");
    StartCaller("ring-caller-rejected.xml", {});
    EXPECT_EQ(WaitFor(caller_, seconds(90)), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process, seconds(30)), 0) << agent.process.Output();
    }
    kiv::test::PumpAll();
    const auto failed = sink_->Of(kOnRingGroupFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].args[0], "sales");
    EXPECT_EQ(failed[0].args[1], CallerSession());
    EXPECT_TRUE(sink_->Of(kOnRingGroupSuccess).empty());
}

// The caller never acknowledges the module's 200: Failure, and ring all
// splits the connected agent's leg off and closes it (the agent gets BYE).
TEST_F(RingGroupInteropTest, RingAllCallerWithoutAckFailsAndTheAgentLegIsClosed) {
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "sales"));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddAgent("sales", "agent1"));
    ASSERT_TRUE(SetMode("sales", 0, 0));
    StartAgent("agent1", "ring-agent-answer.xml");
    StartCaller("ring-caller-no-ack.xml", {});
    EXPECT_EQ(WaitFor(caller_, seconds(90)), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(agents_["agent1"].process, seconds(30)), 0)
        << agents_["agent1"].process.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnRingGroupFailed).empty(); }, seconds(10)));
    kiv::test::PumpAll();
    const auto failed = sink_->Of(kOnRingGroupFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].args[1], CallerSession());
    EXPECT_TRUE(sink_->Of(kOnRingGroupSuccess).empty());
}

}  // namespace
