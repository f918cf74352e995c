// Queues through the whole engine, the path that waits for a SIP timer: a
// caller who never acknowledges the queue's answer.
#include "tests/interop/QueueInterop.h"

namespace {

using namespace kiv::test;
using std::chrono::seconds;

// The queue answers the caller, whose ACK never comes: the call never waits
// and the host hears OnAddCallSessionToQueueFailed.
TEST_F(QueueInteropTest, CallerNeverAcknowledgingFailsTheHandOver) {
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddQueueAgent("agent1"));
    StartCaller("ring-caller-no-ack.xml", {});
    EXPECT_EQ(WaitFor(caller_, seconds(90)), 0) << caller_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnQueueAddFailed).empty(); }, seconds(60)));
    kiv::test::PumpAll();
    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    EXPECT_EQ(Trace(), std::vector<std::string>{"AddFailed"});
}

}  // namespace
