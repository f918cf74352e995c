// A connected call whose peer has vanished ends without the host (CallWire.h):
// a caller that supports session timers is given an interval and must
// refresh within it; any other call must keep sending RTP. Either way the
// engine sends BYE and reports the call lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sip/CallLiveness.h"
#include "engine/sip/SIPLayerTick.h"
#include "tests/engine/sip/CallWire.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;

TEST(CallLivenessHeaderTest, AnOptionTokenIsFoundInAnyHeaderOfItsNameOrCompactForm) {
    struct Case {
        const char* name;
        std::string headers;
        bool found;
    };
    const std::vector<Case> cases = {
        {"alone", "Supported: timer\r\n", true},
        {"in a list", "Supported: replaces, timer,100rel\r\n", true},
        {"any case, no blank", "supported:TIMER\r\n", true},
        {"compact form", "k: timer\r\n", true},
        {"in a second header", "Supported: replaces\r\nSupported: timer\r\n", true},
        {"a longer token", "Supported: timers\r\n", false},
        {"another header", "Require: timer\r\n", false},
        {"in the body only", "Content-Length: 17\r\n\r\nSupported: timer\r\n", false},
        {"none", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n" + c.headers +
                                 (c.headers.find("\r\n\r\n") == std::string::npos ? "\r\n" : "");
        EXPECT_EQ(kiv::HeaderListsToken(text.c_str(), "Supported", "k", "timer"), c.found);
    }
}

class CallLivenessTest : public CallWire {
  protected:
    void SetUp() override {
        CallWire::SetUp();
        HostOffers("accept");
    }
    // A call from the phone with these header lines, answered and
    // acknowledged: its id and the 200.
    int32_t Connect(const std::string& extra, std::string* answer = nullptr,
                    const std::string& call_id = "live-1@127.0.0.1") {
        Request invite;
        invite.call_id = call_id;
        invite.body = "offer";
        invite.extra = extra;
        Send(invite);
        const auto final_answer = FinalAnswer();
        if (!final_answer || StatusOf(*final_answer) != 200) return -1;
        const Request ack = AckOf(invite, *final_answer);
        const size_t connected = harness.Sink().Count("OnIncomingCallConnected");
        Send(ack);
        to_tag_ = ack.to_tag;
        if (answer) *answer = *final_answer;
        if (!harness.Sink().WaitFor("OnIncomingCallConnected", connected + 1)) return -1;
        return Offered().back();
    }
    // The next final answer (provisional ones are passed over).
    std::optional<std::string> FinalAnswer() {
        auto answer = Final();
        while (answer && StatusOf(*answer) < 200) answer = Final();
        return answer;
    }
    // Whether a BYE reached the phone (other messages are passed over).
    bool ByeArrived() {
        std::vector<std::string> messages;
        if (!Settled(&messages)) return false;
        for (const std::string& m : messages) {
            if (m.rfind("BYE ", 0) == 0) return true;
        }
        return false;
    }
    // The RTP packets the call's audio socket has taken.
    uint32_t Taken(int32_t id) {
        return harness.Run([&] {
            uint32_t count = 0;
            harness.Layer().Services().media->RtpPacketsTaken(id, count);
            return count;
        });
    }
    std::string to_tag_;
    uint32_t sent_ = 0;  // RTP packets sent to the call
};

// One table: the interval an INVITE is answered with, or its refusal.
TEST_F(CallLivenessTest, TheAnswerNamesTheIntervalWithTheCallerAsRefresher) {
    struct Case {
        const char* name;
        std::string headers;
        std::string session_expires;  // of the 200; empty: none; "422": refused
    };
    const std::vector<Case> cases = {
        {"no support named", "", ""},
        {"support, no interval asked", "Supported: timer\r\n", "1800;refresher=uac"},
        {"an interval asked", "Supported: timer\r\nSession-Expires: 90;refresher=uac\r\n",
         "90;refresher=uac"},
        {"compact forms", "k: timer\r\nx: 100\r\n", "100;refresher=uac"},
        {"required", "Require: timer\r\nSession-Expires: 120\r\n", "120;refresher=uac"},
        {"a longer one than granted", "Supported: timer\r\nSession-Expires: 86400\r\n",
         "3600;refresher=uac"},
        {"this side asked to refresh", "Supported: timer\r\nSession-Expires: 600;refresher=uas\r\n",
         ""},
        {"below Min-SE", "Supported: timer\r\nSession-Expires: 60\r\n", "422"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request invite;
        invite.call_id = "interval-" + std::to_string(++n) + "@127.0.0.1";
        invite.body = "offer";
        invite.extra = c.headers;
        const size_t offered = Offered().size();
        Send(invite);
        const auto answer = FinalAnswer();
        ASSERT_TRUE(answer);
        if (c.session_expires == "422") {
            EXPECT_EQ(StatusLine(*answer), "SIP/2.0 422 Session Interval Too Small");
            EXPECT_EQ(HeaderOf(*answer, "Min-SE"), "90");
            EXPECT_EQ(Offered().size(), offered);
            continue;
        }
        ASSERT_EQ(StatusOf(*answer), 200);
        EXPECT_EQ(HeaderOf(*answer, "Session-Expires"), c.session_expires);
        EXPECT_EQ(HeaderOf(*answer, "Require"), c.session_expires.empty() ? "" : "timer");
        Send(AckOf(invite, *answer));
    }
}

// The caller asked for 90 s: it refreshes once with an UPDATE, then stops.
// The session ends 30 s (a third of the interval) before it would expire.
TEST_F(CallLivenessTest, ACallerThatStopsRefreshingIsSentByeAndTheCallIsLost) {
    const std::string timer = "Supported: timer\r\nSession-Expires: 90\r\n";
    const int32_t id = Connect(timer);
    ASSERT_NE(id, -1);
    harness.Tick(kiv::kTimer10s, 5);
    EXPECT_FALSE(ByeArrived());

    Request update;
    update.call_id = "live-1@127.0.0.1";
    update.method = "UPDATE";
    update.cseq = 2;
    update.to_tag = to_tag_;
    update.extra = timer;
    Send(update);
    const auto refreshed = Next();
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(StatusOf(*refreshed), 200);
    EXPECT_EQ(HeaderOf(*refreshed, "Session-Expires"), "90;refresher=uac");

    harness.Tick(kiv::kTimer10s, 5);
    EXPECT_FALSE(ByeArrived());
    EXPECT_EQ(harness.Sink().Count("OnCallLost"), 0u);
    harness.Tick(kiv::kTimer10s);
    EXPECT_TRUE(ByeArrived());
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallLost"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnCallLost").front().args[0], std::to_string(id));
}

// A re-INVITE refreshes the session too, and its 200 names the interval again.
TEST_F(CallLivenessTest, AReInviteRefreshesTheSession) {
    const std::string timer = "Supported: timer\r\nSession-Expires: 90\r\n";
    ASSERT_NE(Connect(timer), -1);
    harness.Tick(kiv::kTimer10s, 5);
    Request reinvite;
    reinvite.call_id = "live-1@127.0.0.1";
    reinvite.cseq = 2;
    reinvite.to_tag = to_tag_;
    reinvite.body = "offer";
    reinvite.extra = timer;
    Send(reinvite);
    const auto answer = Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(StatusOf(*answer), 200);
    EXPECT_EQ(HeaderOf(*answer, "Session-Expires"), "90;refresher=uac");
    Send(AckOf(reinvite, *answer));
    harness.Tick(kiv::kTimer10s, 5);
    EXPECT_FALSE(ByeArrived());
    harness.Tick(kiv::kTimer10s);
    EXPECT_TRUE(ByeArrived());
}

// Without session timers the call's RTP is watched every minute; the limit
// is set to two minutes here (an hour by default).
TEST_F(CallLivenessTest, ACallThatTakesNoRtpForTheLimitIsSentByeAndTheCallIsLost) {
    harness.Run([&] {
        harness.Layer().CallPool()->SetRtpLimit(120);
        return true;
    });
    std::string answer;
    const int32_t id = Connect("", &answer);
    ASSERT_NE(id, -1);
    const uint16_t engine_port = AudioPortOf(answer);
    ASSERT_NE(engine_port, 0);
    // In a room, the call's media run on a media thread that reads its socket.
    ASSERT_TRUE(harness.Run([&] {
        auto& sink = harness.Sink();
        return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100);
    }));

    // Packets keep the call alive: each minute that saw one starts the count again.
    for (int minute = 0; minute < 4; ++minute) {
        SCOPED_TRACE(minute);
        const uint32_t before = Taken(id);
        ASSERT_TRUE(kiv::test::WaitUntil(
            [&] {
                if (SendRtp(engine_port)) ++sent_;
                return Taken(id) > before;
            },
            std::chrono::seconds(10)));
        // Every packet sent is taken before the minute ends: one still queued
        // on a loaded machine would count for the minute after.
        ASSERT_TRUE(
            kiv::test::WaitUntil([&] { return Taken(id) >= sent_; }, std::chrono::seconds(10)))
            << Taken(id) << " of " << sent_;
        harness.Tick(kiv::kTimer60s);
    }
    EXPECT_FALSE(ByeArrived());
    harness.Tick(kiv::kTimer60s);  // a minute without RTP
    EXPECT_FALSE(ByeArrived());
    EXPECT_EQ(harness.Sink().Count("OnCallLost"), 0u);
    harness.Tick(kiv::kTimer60s);  // two
    EXPECT_TRUE(ByeArrived());
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallLost"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnCallLost").front().args[0], std::to_string(id));
}

// A call with a session timer proves itself by its refreshes: no RTP does
// not end it.
TEST_F(CallLivenessTest, ATimedSessionIsNotEndedForWantOfRtp) {
    harness.Run([&] {
        harness.Layer().CallPool()->SetRtpLimit(120);
        return true;
    });
    ASSERT_NE(Connect("Supported: timer\r\nSession-Expires: 1800\r\n"), -1);
    harness.Tick(kiv::kTimer60s, 4);
    EXPECT_FALSE(ByeArrived());
    EXPECT_EQ(harness.Sink().Count("OnCallLost"), 0u);
}

}  // namespace
