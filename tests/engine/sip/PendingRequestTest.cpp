// The pending-request table: the message-waiting NOTIFY to a registered
// user, sent again on the 2-s tick until an answer comes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/sip/Registrar.h"
#include "engine/sip/UserRegPool.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::SipLayerHarness;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

TEST(NextRegIdTest, ZeroAndMinusOneNeverAppear) {
    struct Case {
        int32_t counter;
        int32_t next;
    } cases[] = {{-2, 1}, {-1, 1}, {0, 1}, {5, 6}, {INT_MAX, INT_MIN}, {-3, -2}};
    for (const Case& c : cases) {
        int32_t counter = c.counter;
        EXPECT_EQ(kiv::NextRegId(counter), c.next) << c.counter;
        EXPECT_EQ(counter, c.next);
    }
}

class PendingRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        harness.Run([&] {
            harness.Sink().AddUser("alice", "secret");
            harness.Sink().AddUser("carol", "secret");
            kiv::SipBinding binding;
            binding.user = "alice";
            binding.contact_host = "127.0.0.1";
            binding.contact_port = phone.Port();
            binding.source_ip = 0x0100007fu;
            binding.source_port = phone.Port();
            binding.call_id = "bound@127.0.0.1";
            binding.expires = 3600;
            static_cast<kiv::Registrar&>(*harness.Layer().Services().registrar)
                .Users()
                .StoreBinding(binding);
        });
    }

    int32_t SendInfoVM(const char* user) {
        return harness.Run([&] { return harness.Sink().SendInfoVM(user, 2, 1, 1); });
    }
    int32_t Error() {
        return harness.Run([&] { return harness.Sink().GetErrorCode(); });
    }
    // NOTIFYs that arrive within a short wait.
    int Received() {
        int n = 0;
        while (auto m = phone.Receive(milliseconds(200))) {
            if (m->rfind("NOTIFY ", 0) == 0) ++n;
        }
        return n;
    }

    SipLayerHarness harness;
    UdpPeer phone;
};

TEST_F(PendingRequestTest, AnsweredNotifyReportsSuccessOnceAndStops) {
    const int32_t id = SendInfoVM("alice");
    ASSERT_NE(id, -1);
    EXPECT_NE(id, 0);
    const auto notify = phone.Receive();
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->rfind("NOTIFY sip:alice@127.0.0.1 SIP/2.0", 0), 0u) << *notify;
    EXPECT_EQ(HeaderOf(*notify, "Event"), "message-summary");
    EXPECT_NE(notify->find("Messages-Waiting: yes\r\nvoice-message: 2/1"), std::string::npos);
    const std::string answer =
        "SIP/2.0 200 OK\r\nVia: " + HeaderOf(*notify, "Via") +
        "\r\nFrom: " + HeaderOf(*notify, "From") + "\r\nTo: " + HeaderOf(*notify, "To") +
        ";tag=p1\r\nCall-ID: " + HeaderOf(*notify, "Call-ID") +
        "\r\nCSeq: " + HeaderOf(*notify, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
    phone.SendTo(harness.Port(), answer);
    ASSERT_TRUE(harness.Sink().WaitFor("OnSendSuccessVM"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnSendSuccessVM")[0].args[0], std::to_string(id));
    harness.Tick(201, 6);
    EXPECT_EQ(Received(), 0);
    EXPECT_EQ(harness.Sink().Count("OnSendSuccessVM"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnSendTimeoutVM"), 0u);
}

// A provisional answer keeps the request waiting; the final answer after it
// decides: a 2xx is the success, any other final answer the failure (the
// timeout event, the one failing way the host knows for this request).
TEST_F(PendingRequestTest, ProvisionalAnswerWaitsAndTheFinalAnswerDecides) {
    struct Case {
        const char* provisional;
        const char* final_answer;
        const char* expected;
        const char* other;
    };
    const Case cases[] = {
        {"100 Trying", "200 OK", "OnSendSuccessVM", "OnSendTimeoutVM"},
        {"180 Ringing", "202 Accepted", "OnSendSuccessVM", "OnSendTimeoutVM"},
        {"100 Trying", "404 Not Found", "OnSendTimeoutVM", "OnSendSuccessVM"},
        {"183 Progress", "603 Decline", "OnSendTimeoutVM", "OnSendSuccessVM"},
        {"100 Trying", "302 Moved Temporarily", "OnSendTimeoutVM", "OnSendSuccessVM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provisional) + " then " + c.final_answer);
        harness.Sink().ClearEvents();
        const int32_t id = SendInfoVM("alice");
        ASSERT_NE(id, -1);
        const auto notify = phone.Receive();
        ASSERT_TRUE(notify);
        const auto answer = [&](const char* status) {
            return std::string("SIP/2.0 ") + status + "\r\nVia: " + HeaderOf(*notify, "Via") +
                   "\r\nFrom: " + HeaderOf(*notify, "From") + "\r\nTo: " + HeaderOf(*notify, "To") +
                   "\r\nCall-ID: " + HeaderOf(*notify, "Call-ID") +
                   "\r\nCSeq: " + HeaderOf(*notify, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
        };
        phone.SendTo(harness.Port(), answer(c.provisional));
        phone.SendTo(harness.Port(), answer(c.final_answer));
        ASSERT_TRUE(harness.Sink().WaitFor(c.expected));
        EXPECT_EQ(harness.Sink().EventsNamed(c.expected)[0].args[0], std::to_string(id));
        EXPECT_EQ(harness.Sink().Count(c.expected), 1u);
        EXPECT_EQ(harness.Sink().Count(c.other), 0u);
        harness.Tick(201, 6);
        EXPECT_EQ(Received(), 0);
        EXPECT_EQ(harness.Sink().Count(c.expected), 1u);
        EXPECT_EQ(harness.Sink().Count(c.other), 0u);
    }
}

// Sent at once and at the second, third and fourth ticks; timed out at the fifth.
TEST_F(PendingRequestTest, UnansweredNotifyIsSentFourTimesThenTimesOut) {
    const int32_t id = SendInfoVM("alice");
    ASSERT_NE(id, -1);
    EXPECT_EQ(Received(), 1);
    const int expected[] = {0, 1, 1, 1};
    for (int tick = 0; tick < 4; ++tick) {
        harness.Tick(201);
        EXPECT_EQ(Received(), expected[tick]) << "tick " << tick + 1;
        EXPECT_EQ(harness.Sink().Count("OnSendTimeoutVM"), 0u);
    }
    harness.Tick(201);
    EXPECT_EQ(harness.Sink().Count("OnSendTimeoutVM"), 1u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnSendTimeoutVM")[0].args[0], std::to_string(id));
    harness.Tick(201, 3);
    EXPECT_EQ(Received(), 0);
    EXPECT_EQ(harness.Sink().Count("OnSendTimeoutVM"), 1u);
}

TEST_F(PendingRequestTest, UnknownOrUnregisteredUsersAreErrors) {
    EXPECT_EQ(SendInfoVM("nobody"), -1);
    EXPECT_EQ(Error(), 224);
    EXPECT_EQ(SendInfoVM("carol"), -1);
    EXPECT_EQ(Error(), 233);
}

TEST_F(PendingRequestTest, IdsAreDistinct) {
    const int32_t a = SendInfoVM("alice");
    const int32_t b = SendInfoVM("alice");
    EXPECT_NE(a, b);
    EXPECT_NE(a, -1);
    EXPECT_NE(b, -1);
}

}  // namespace
