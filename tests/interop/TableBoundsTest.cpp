// The chat, presence and busy-lamp tables are bounded: a new request that
// finds no room is answered 503 "Service Unavailable" and reported to nobody,
// while requests of what is already held are still served.
#include "ChatWire.h"
#include "engine/sip/BusyLampSIP.h"
#include "engine/sip/ChatMsgSIP.h"
#include "engine/sip/ChatSubScrbSIP.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

class TableBoundsTest : public ChatWire {};

TEST_F(TableBoundsTest, TheTablesHoldAtMost65536) {
    harness.Run([&] {
        auto& s = harness.Layer().Services();
        EXPECT_EQ(static_cast<CChatMsgSIP&>(*s.chat_messages).Capacity(), 65536u);
        EXPECT_EQ(static_cast<CBusyLampSIP&>(*s.busy_lamp).Capacity(), 65536u);
        EXPECT_EQ(static_cast<CChatSubScrbSIP&>(*s.chat_subscriptions).Capacity(), 65536u);
    });
}

TEST_F(TableBoundsTest, ANewRequestThatFindsNoRoomGets503AndNoEvent) {
    UdpPeer bob;
    ASSERT_TRUE(RegisterPhone(bob, "bob", "bobpass"));
    harness.Run([&] {
        auto& s = harness.Layer().Services();
        static_cast<CChatMsgSIP&>(*s.chat_messages).SetCapacity(2);
        static_cast<CBusyLampSIP&>(*s.busy_lamp).SetCapacity(2);
        static_cast<CChatSubScrbSIP&>(*s.chat_subscriptions).SetCapacity(2);
    });
    struct Case {
        const char* name;
        std::string method;
        std::string event_header;  // empty: a text MESSAGE
        std::string to_user;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"MESSAGE", "MESSAGE", "", "carol", "OnChatMessageTextUser"},
        {"presence SUBSCRIBE", "SUBSCRIBE", "Event: presence", "carol",
         "OnChatStatusSubscribeUser"},
        {"dialog SUBSCRIBE", "SUBSCRIBE", "Event: dialog", "alice", "OnBusyLampSubscribe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = [&](int n) {
            RawRequest r;
            r.method = c.method;
            r.to_user = c.to_user;
            r.call_id = std::string(c.name) + "-" + std::to_string(n) + "@127.0.0.1";
            r.cseq = 1;
            if (!c.event_header.empty()) {
                r.content_type.clear();
                r.body.clear();
                r.headers = {c.event_header, "Expires: 600"};
            }
            return r;
        };
        for (int n = 1; n <= 2; ++n) {
            Send(bob, request(n));
            ASSERT_TRUE(harness.Sink().WaitFor(c.event, n));
        }
        bob.Drain();
        Send(bob, request(3));
        auto answer = ReceiveStarting(bob, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), "SIP/2.0 503 Service Unavailable");
        EXPECT_EQ(HeaderOf(*answer, "Call-ID"), request(3).call_id);
        EXPECT_FALSE(harness.Sink().WaitFor(c.event, 3, milliseconds(300)));
        // What is held is still served: a request of a held dialog gets no 503.
        Send(bob, request(1));
        if (auto again = bob.Receive(milliseconds(300))) {
            EXPECT_NE(StatusOf(*again), 503);
        }
    }
}

}  // namespace
}  // namespace kiv::test
