// Tracked NOTIFYs: the host's kind-6 headers on the wire and frozen for the
// resends, final answers reported, provisional ones only stop resending,
// silence reported as 408 on the sixth tick, a host not looked up refused.
#include "ChatWire.h"
#include "engine/sip/SIPLayerTick.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

class NotifyTrackerTest : public ChatWire {
  protected:
    int32_t SendTo(const std::string& destination) {
        const std::string to = "<sip:desk@" + destination + ">";
        return harness.Run([&] {
            return harness.Layer().SendNotifyMsgToURI("<sip:server@127.0.0.1>", to.c_str(),
                                                      destination.c_str());
        });
    }
    std::string Destination() const { return "127.0.0.1:" + std::to_string(peer.Port()); }

    void Answer(const std::string& request, int status, const std::string& reason,
                const std::string& via_override = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Via: " + (via_override.empty() ? HeaderOf(request, "Via") : via_override) + "\r\n";
        text += "From: " + HeaderOf(request, "From") + "\r\n";
        text += "To: " + HeaderOf(request, "To") + ";tag=n1\r\n";
        text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
        text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(peer.SendTo(harness.Port(), text));
    }

    UdpPeer peer;
};

TEST_F(NotifyTrackerTest, TheHostsHeadersGoOutAndStayAsTheyWereInResends) {
    harness.Run([&] {
        harness.Layer().CustomHeaders().Add(6, "Event", "check-sync");
        harness.Layer().CustomHeaders().Add(6, "X-Reason", "config");
    });
    const int32_t id = SendTo(Destination());
    ASSERT_NE(id, -1);
    auto first = peer.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(FirstLine(*first), "NOTIFY sip:desk@" + Destination() + " SIP/2.0");
    EXPECT_EQ(HeaderOf(*first, "Event"), "check-sync");
    EXPECT_EQ(HeaderOf(*first, "X-Reason"), "config");
    EXPECT_EQ(HeaderOf(*first, "Subscription-State"), "");
    EXPECT_EQ(HeaderOf(*first, "Content-Type"), "");
    EXPECT_NE(HeaderOf(*first, "Contact"), "");
    EXPECT_NE(HeaderOf(*first, "Allow"), "");
    EXPECT_EQ(HeaderOf(*first, "Max-Forwards"), "70");
    // Added later: not in this message's resends, only in later messages.
    harness.Run([&] { harness.Layer().CustomHeaders().Add(6, "X-Late", "1"); });
    harness.Tick(kiv::kTimer2s);
    auto again = peer.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    ASSERT_NE(SendTo(Destination()), -1);
    auto second = peer.Receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(HeaderOf(*second, "X-Late"), "1");
    // Two NOTIFYs, two Call-IDs.
    EXPECT_NE(HeaderOf(*second, "Call-ID"), HeaderOf(*first, "Call-ID"));
}

TEST_F(NotifyTrackerTest, AnswersAndSilenceAreReported) {
    struct Case {
        const char* name;
        int status;  // 0: no answer
        std::string reason;
        bool forged_branch;
        std::string event;
        std::vector<std::string> args_after_id;
        int ticks;  // ticks until the event
    };
    const std::vector<Case> cases = {
        {"200", 200, "OK", false, "OnSendNotifyMsgSuccess", {}, 0},
        {"481",
         481,
         "Call/Transaction Does Not Exist",
         false,
         "OnSendNotifyMsgFailed",
         {"481", "Call/Transaction Does Not Exist"},
         0},
        {"silence", 0, "", false, "OnSendNotifyMsgFailed", {"408", "Request Timeout"}, 6},
        {"180 then silence",
         180,
         "Ringing",
         false,
         "OnSendNotifyMsgFailed",
         {"408", "Request Timeout"},
         6},
        {"200 of another branch",
         200,
         "OK",
         true,
         "OnSendNotifyMsgFailed",
         {"408", "Request Timeout"},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        const int32_t id = SendTo(Destination());
        ASSERT_NE(id, -1);
        auto request = peer.Receive();
        ASSERT_TRUE(request);
        if (c.status != 0) {
            Answer(*request, c.status, c.reason,
                   c.forged_branch ? "SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKother" : "");
        }
        if (c.ticks == 0) {
            ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        } else {
            // Let the answer arrive first: a tick then sees its effect.
            harness.Run([] {});
            EXPECT_FALSE(harness.Sink().WaitFor(c.event, 1, milliseconds(200)));
            harness.Tick(kiv::kTimer2s, c.ticks - 1);
            EXPECT_EQ(harness.Sink().Count(c.event), 0u);
            harness.Tick(kiv::kTimer2s);
            ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        }
        std::vector<std::string> expected = {std::to_string(id)};
        expected.insert(expected.end(), c.args_after_id.begin(), c.args_after_id.end());
        EXPECT_EQ(harness.Sink().EventsNamed(c.event)[0].args, expected);
        // Nothing more for it.
        harness.Tick(kiv::kTimer2s, 7);
        EXPECT_EQ(harness.Sink().Events().size(), 1u);
        peer.Drain();
    }
}

TEST_F(NotifyTrackerTest, ANotifyTowardAHostNotYetLookedUpIsRefusedAtOnceAndReported) {
    // The request cannot wait for the lookup (its id goes back at once), and
    // nothing is ever sent toward an address not known: it fails clearly.
    EXPECT_EQ(SendTo("nowhere.invalid"), -1);
    EXPECT_EQ(LastError(), 243);
    // The refusal is reported at once; the lookup's own failure is reported
    // apart when it comes, which on a loaded machine may be before this looks.
    const auto reports = harness.Sink().EventsNamed("OnKivErrorLog");
    ASSERT_GE(reports.size(), 1u);
    EXPECT_LE(reports.size(), 2u);
    EXPECT_NE(reports[0].args.back().find("nowhere.invalid"), std::string::npos)
        << reports[0].args.back();
    EXPECT_NE(reports[0].args.back().find("has not answered yet"), std::string::npos)
        << reports[0].args.back();
    harness.Tick(kiv::kTimer2s, 7);
    EXPECT_EQ(harness.Sink().Count("OnSendNotifyMsgFailed"), 0u);
}

TEST_F(NotifyTrackerTest, UnknownTargetsAreRefused) {
    EXPECT_EQ(harness.Run([&] { return harness.Layer().SendNotifyMsgToUser("nobody", "", ""); }),
              -1);
    EXPECT_EQ(LastError(), 224);
    EXPECT_EQ(harness.Run([&] { return harness.Layer().SendNotifyMsgToUser("alice", "", ""); }),
              -1);
    EXPECT_EQ(LastError(), 233);
    EXPECT_EQ(harness.Run([&] { return harness.Layer().SendNotifyMsgToLine(99, "", ""); }), -1);
    EXPECT_EQ(LastError(), 226);
    for (const char* to : {"<sip:@>", "<sip:desk@>"}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(harness.Run([&] {
            return harness.Layer().SendNotifyMsgToURI("<sip:a@127.0.0.1>", to, "127.0.0.1");
        }),
                  -1);
        EXPECT_EQ(LastError(), 243);
    }
}

}  // namespace
}  // namespace kiv::test
