// A connected incoming call on the wire (CallWire.h): hold and unhold by
// re-INVITE, a re-INVITE whose SDP does not parse, and requests of strangers
// who learnt the Call-ID but are no party of the dialog.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaThread.h"
#include "engine/sip/MediaLayer.h"
#include "tests/engine/sip/CallWire.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::WaitUntil;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Holds one thread of this process still from outside, wherever it is: a
// signal sent to it runs a handler there that waits until the test lets it
// go. The handler also lets go by itself after a while, so that a thread
// stopped while it held a lock the test needs holds nothing up for long.
class ThreadStall {
  public:
    explicit ThreadStall(uint32_t thread_id) {
        static const bool installed = [] {
            struct sigaction action = {};
            action.sa_handler = &ThreadStall::Handler;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            return sigaction(Signal(), &action, nullptr) == 0;
        }();
        released_.store(false);
        entered_.store(false);
        sent_ = installed && syscall(SYS_tgkill, getpid(), thread_id, Signal()) == 0;
    }
    ~ThreadStall() {
        Release();
        WaitUntil([] { return !inside_.load(); }, seconds(30));
    }
    ThreadStall(const ThreadStall&) = delete;
    ThreadStall& operator=(const ThreadStall&) = delete;

    // Whether the thread stands in the handler.
    bool Stalled() const {
        return sent_ && WaitUntil([] { return entered_.load(); }, seconds(15)) && inside_.load();
    }
    void Release() { released_.store(true); }

  private:
    static int Signal() { return SIGRTMIN + 6; }
    static void Handler(int) {
        constexpr time_t kLongestStall = 20;
        timespec start = {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        inside_.store(true);
        entered_.store(true);
        timespec now = start;
        while (!released_.load() && now.tv_sec - start.tv_sec < kLongestStall) {
            const timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
            clock_gettime(CLOCK_MONOTONIC, &now);
        }
        inside_.store(false);
    }

    static inline std::atomic<bool> released_{true};
    static inline std::atomic<bool> entered_{false};
    static inline std::atomic<bool> inside_{false};
    bool sent_ = false;
};

class CallDialogTest : public CallWire {
  protected:
    // A call answered and acknowledged, alone in a room (so that it sends).
    void SetUp() override {
        CallWire::SetUp();
        HostOffers("accept");
        invite.body = "offer";
        Send(invite);
        std::optional<std::string> answer;
        while ((answer = Final()) && StatusOf(*answer) != 200) {
        }
        ASSERT_TRUE(answer);
        ack = AckOf(invite, *answer);
        engine_media_port = AudioPortOf(*answer);
        ASSERT_NE(engine_media_port, 0);
        Send(ack);
        ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
        id = Offered().at(0);
        ASSERT_TRUE(harness.Run([&] {
            auto& sink = harness.Sink();
            return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100);
        }));
        media.Drain();
    }

    // A re-INVITE of the phone; its answer (after any 100).
    std::optional<std::string> Reinvite(Request r) {
        r.cseq = ++cseq;
        Send(r);
        return Final();
    }
    Request InDialog() const {
        Request r = ack;
        r.method = "INVITE";
        r.body = "offer";
        return r;
    }
    void Acknowledge(const Request& r) {
        Request a = r;
        a.method = "ACK";
        a.cseq = cseq;
        a.body.clear();
        Send(a);
    }
    // Whether the call's RTP reaches the phone: a telephone-event digit is
    // sent and looked for among what arrives. One that goes out comes within
    // milliseconds on an idle machine and may take seconds on a busy one, so
    // the wait for it is long and ends at its first packet; one held back is
    // looked for a while only.
    //
    // While it waits for one that goes out, the phone speaks, as a phone in a
    // call does: its own RTP keeps the call's answers at its port. On this
    // shared host, RTP that another test's peer still sends to a port the
    // engine has taken since comes from another port of the phone's address,
    // and takes the answers of a call whose phone never sends.
    bool DigitReachesThePhone() { return DigitArrivesWithin(seconds(15), true); }
    bool DigitStaysAway() { return !DigitArrivesWithin(milliseconds(600), false); }
    bool DigitArrivesWithin(milliseconds wait, bool speaking) {
        media.Drain();
        if (speaking) SendRtp(engine_media_port);
        if (!harness.Run([&] { return harness.Sink().SendDTMF(0, id, 5); })) return false;
        return EventArrivesWithin(wait, speaking);
    }
    bool EventArrivesWithin(milliseconds wait, bool speaking = false) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (speaking) SendRtp(engine_media_port);
            const int32_t type = NextRtp(milliseconds(100)).payload_type;
            if (type == 101) return true;
        }
        return false;
    }
    // The media thread that runs the call's streams.
    CMediaThread* MediaThreadOfCall() {
        return harness.Run([&] {
            auto* media = static_cast<CMediaLayer*>(harness.Layer().MediaBridge());
            CCallPoolObject* call = media->FindCall(id);
            return call ? call->GetMediaThread() : nullptr;
        });
    }
    size_t Holds() { return harness.Sink().Count("OnCallOnHold"); }
    size_t Unholds() { return harness.Sink().Count("OnCallOffHold"); }

    Request invite;
    Request ack;
    int32_t id = -1;
    int cseq = 1;
    uint16_t engine_media_port = 0;  // the call's RTP port, from its answer
};

TEST_F(CallDialogTest, HoldIsAnsweredReceiveOnlyStopsTheRtpAndUnholdStartsItAgain) {
    EXPECT_TRUE(DigitReachesThePhone());

    Request hold = InDialog();
    hold.offer.direction = "sendonly";
    auto answer = Reinvite(hold);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    EXPECT_NE(answer->find("\r\na=recvonly\r\n"), std::string::npos);
    Acknowledge(hold);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOnHold"));
    EXPECT_TRUE(DigitStaysAway());

    // The other way to hold, while held: answered receive-only, no second event.
    Request zero = InDialog();
    zero.offer.address = "0.0.0.0";
    answer = Reinvite(zero);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\r\na=recvonly\r\n"), std::string::npos);
    Acknowledge(zero);
    EXPECT_TRUE(DigitStaysAway());
    EXPECT_EQ(Holds(), 1u);

    answer = Reinvite(InDialog());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\r\na=sendrecv\r\n"), std::string::npos);
    Acknowledge(InDialog());
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOffHold"));
    // The stream runs again.
    EXPECT_TRUE(DigitReachesThePhone());

    // Neither inactive nor receive-only puts the call on hold.
    for (const char* direction : {"inactive", "recvonly"}) {
        SCOPED_TRACE(direction);
        Request other = InDialog();
        other.offer.direction = direction;
        answer = Reinvite(other);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 200);
        Acknowledge(other);
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Holds(), 1u);
    EXPECT_EQ(Unholds(), 1u);
}

// The call's media thread is held still while it has the call's digits to
// send and a tick waits in its queue; the hold comes meanwhile. The answer
// to the hold waits for the thread to stop the streams, so whatever the
// thread sends when it runs again arrives before the answer, and nothing
// after it.
TEST_F(CallDialogTest, NothingOfTheCallReachesThePhoneAfterTheHoldIsAnswered) {
    for (int32_t digit = 0; digit < 10; ++digit)
        ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendDTMF(0, id, digit); }));
    ASSERT_TRUE(EventArrivesWithin(seconds(15), true));
    CMediaThread* thread = MediaThreadOfCall();
    ASSERT_NE(thread, nullptr);
    ThreadStall stall(thread->GetThreadId());
    ASSERT_TRUE(stall.Stalled());
    ASSERT_TRUE(WaitUntil([&] { return thread->GetPendingTicks() > 0; }, seconds(15)));

    Request hold = InDialog();
    hold.offer.direction = "sendonly";
    hold.cseq = ++cseq;
    Send(hold);
    // An engine that answers while the thread stands has not stopped it.
    auto answer = Final(seconds(1));
    if (answer) media.Drain();
    stall.Release();
    if (!answer) {
        answer = Final();
        media.Drain();
    }
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\r\na=recvonly\r\n"), std::string::npos);
    EXPECT_EQ(NextRtp(milliseconds(600)).payload_type, -1) << "RTP after the hold's answer";
    Acknowledge(hold);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOnHold"));
    EXPECT_TRUE(DigitStaysAway());
}

TEST_F(CallDialogTest, ReinviteWhoseSdpDoesNotParseGets488AndTheCallStays) {
    Request broken = InDialog();
    broken.body = "this is no SDP\r\n";
    const auto answer = Reinvite(broken);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 488 Not Acceptable Here");
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_TRUE(DigitReachesThePhone());
}

// A stranger knows the Call-ID but not both tags: an INVITE gets 481, an ACK
// or anything else is taken as for a Call-ID without a call; the call's
// media stay where they are.
TEST_F(CallDialogTest, RequestsOfStrangersDoNotReachTheCall) {
    struct Case {
        const char* name;
        std::string from_tag;
        std::string to_tag;
    } cases[] = {
        {"another From tag", "stranger", ack.to_tag},
        {"another To tag", ack.from_tag, "not-ours"},
        {"no To tag", ack.from_tag, ""},
        {"no tags at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request hold = InDialog();
        hold.from_tag = c.from_tag;
        hold.to_tag = c.to_tag;
        hold.offer.direction = "sendonly";
        const auto answer = Reinvite(hold);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 481 Call/Transaction Does Not Exist");
        Request update = hold;
        update.method = "UPDATE";
        update.body.clear();
        Send(update);
        const auto refused = Next();
        ASSERT_TRUE(refused);
        EXPECT_EQ(StatusOf(*refused), 481);  // as for a Call-ID without a call
        EXPECT_EQ(HeaderOf(*refused, "Contact"),
                  "<sip:service@127.0.0.1:" + std::to_string(harness.Port()) + ">");
    }
    EXPECT_EQ(Holds(), 0u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_TRUE(DigitReachesThePhone());
}

}  // namespace
