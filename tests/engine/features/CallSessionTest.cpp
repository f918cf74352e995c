// The call-session model and hub without a running SIP layer: session ids,
// moving and splitting legs, and closes. Calls are plain ids here; the router
// refuses every close (the layer is not started), so a close finishes at once;
// the started core below ends unanswered calls inside the close request.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/CallMain.h"
#include "engine/features/CallSIP.h"
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivThreadUI.h"
#include "tests/engine/features/RecordingEngineEventSink.h"
#include "tests/support/UdpPeer.h"

namespace {

struct Closed {
    int32_t session;
    int32_t channel;
    int32_t reason;
};

class RecordingCallMain : public CNerlowCallMain {
  public:
    std::vector<Closed> closed;

  protected:
    void SessionClosed(int32_t session, int32_t channel, int32_t reason) override {
        closed.push_back({session, channel, reason});
    }
};

class CallSessionTest : public ::testing::Test {
  protected:
    void TearDown() override {
        call_main_.reset();
        call_sip_.reset();
        EXPECT_EQ(CNerlowCallSessionRoot::CurrentHub(), nullptr);
        EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
    }
    CNerlowCallSessionSIP& Hub() { return *CNerlowCallSessionRoot::CurrentHub(); }
    // A session with the given calls on channels 0 and 1 (-1 for a free channel).
    int32_t Session(int32_t call0, int32_t call1) {
        int32_t session = -1;
        if (call0 != -1) session = Hub().AttachCall(session, 0, call0);
        if (call1 != -1) session = Hub().AttachCall(session, 1, call1);
        return session;
    }

    std::unique_ptr<CNerlowCallSIP> call_sip_ = std::make_unique<CNerlowCallSIP>();
    std::unique_ptr<RecordingCallMain> call_main_ = std::make_unique<RecordingCallMain>();
};

TEST_F(CallSessionTest, SessionIdsSkipZeroMinusOneAndIdsInUseAndWrap) {
    // A fresh hub starts somewhere in 1..32768.
    const int32_t first = Hub().NextSessionId();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 32768);
    struct Case {
        int32_t counter;
        int32_t next;
    };
    for (const Case& c : {Case{1, 2}, Case{2147483646, 2147483647}, Case{INT32_MAX, INT32_MIN},
                          Case{-2, 1}, Case{-1, 1}, Case{0, 1}}) {
        SCOPED_TRACE(c.counter);
        Hub().SetSessionCounter(c.counter);
        EXPECT_EQ(Hub().NextSessionId(), c.next);
    }
    Hub().SetSessionCounter(100);
    const int32_t a = Session(11, -1);
    const int32_t b = Session(12, -1);
    EXPECT_EQ(a, 101);
    EXPECT_EQ(b, 102);
    Hub().SetSessionCounter(100);
    EXPECT_EQ(Hub().NextSessionId(), 103);
}

TEST_F(CallSessionTest, AttachRefusesTakenChannelsCallsInUseAndMinusOne) {
    const int32_t session = Session(21, -1);
    ASSERT_NE(session, 0);
    EXPECT_EQ(Hub().AttachCall(session, 0, 22), 0);  // channel taken
    EXPECT_EQ(Hub().AttachCall(-1, 0, 21), 0);       // call already in a session
    EXPECT_EQ(Hub().AttachCall(-1, 0, -1), 0);
    EXPECT_EQ(Hub().AttachCall(12345, 0, 23), 0);  // unknown session
    EXPECT_EQ(Hub().AttachCall(session, 1, 22), session);
    EXPECT_EQ(Hub().GetChannelCall(session, 5), 22);  // any channel but 0 is channel 1
    EXPECT_EQ(Hub().GetFreeChannel(session), -1);
}

TEST_F(CallSessionTest, MoveCallCases) {
    struct Case {
        const char* name;
        int32_t src_calls[2];
        int32_t channel;
        int32_t dst_calls[2];  // {0, 0}: an unknown destination
        bool same_session;
        int32_t result;
        int32_t error;
        int32_t dst_channel_after;  // where the call lands (-1: nowhere)
        bool source_closed;
    };
    const Case cases[] = {
        {"into a full session", {31, -1}, 0, {32, 33}, false, 0, 259, -1, false},
        {"into an unknown session", {31, -1}, 0, {0, 0}, false, 0, 259, -1, false},
        {"from an empty channel", {31, -1}, 1, {-1, 32}, false, 0, 251, -1, false},
        {"within one session", {31, -1}, 0, {-1, -1}, true, 0, 247, -1, false},
        {"the only call", {31, -1}, 0, {-1, 32}, false, 1, 0, 0, true},
        {"one of two calls", {31, 34}, 1, {32, -1}, false, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call_main_.reset();
        call_sip_.reset();
        call_sip_ = std::make_unique<CNerlowCallSIP>();
        call_main_ = std::make_unique<RecordingCallMain>();
        const int32_t src = Session(c.src_calls[0], c.src_calls[1]);
        int32_t dst = c.same_session ? src : 777777;
        if (!c.same_session && c.dst_calls[0] != 0) dst = Session(c.dst_calls[0], c.dst_calls[1]);
        const int32_t moved = c.src_calls[c.channel];
        EXPECT_EQ(call_main_->MoveCall(src, c.channel, dst), c.result);
        if (c.result == 0) {
            EXPECT_EQ(call_main_->GetLastError(), c.error);
            // Nothing changed.
            EXPECT_EQ(Hub().GetChannelCall(src, 0), c.src_calls[0]);
            EXPECT_EQ(Hub().GetChannelCall(src, 1), c.src_calls[1]);
            EXPECT_TRUE(call_main_->closed.empty());
            continue;
        }
        EXPECT_EQ(Hub().GetSessionOfCall(moved), dst);
        EXPECT_EQ(Hub().GetChannelOfCall(moved), c.dst_channel_after);
        if (c.source_closed) {
            ASSERT_EQ(call_main_->closed.size(), 1u);
            EXPECT_EQ(call_main_->closed[0].session, src);
            EXPECT_EQ(call_main_->closed[0].reason, 2003);
            EXPECT_EQ(Hub().FindSession(src), nullptr);
        } else {
            EXPECT_TRUE(call_main_->closed.empty());
            EXPECT_NE(Hub().FindSession(src), nullptr);
        }
    }
}

TEST_F(CallSessionTest, SplitWithoutAMediaSessionFailsAndKeepsTheCall) {
    EXPECT_EQ(call_main_->SplitCallSession(424242, 0), -1);
    EXPECT_EQ(call_main_->GetLastError(), 253);
    const int32_t both = Session(41, 42);
    EXPECT_EQ(call_main_->SplitCallSession(both, 5), -1);
    // The layer is not started: the new session gets no media session (254),
    // but the call stays in a session rather than in none.
    EXPECT_EQ(call_main_->SplitCallSession(both, 1), -1);
    EXPECT_EQ(call_main_->GetLastError(), 254);
    EXPECT_NE(Hub().GetSessionOfCall(42), -1);
    EXPECT_NE(Hub().GetSessionOfCall(42), both);
}

TEST_F(CallSessionTest, CloseIsReportedOnceWithItsReasonAndUnknownSessionsCloseQuietly) {
    const int32_t session = Session(51, 52);
    EXPECT_EQ(call_main_->CloseCallSession(session, 2009), 1);
    ASSERT_EQ(call_main_->closed.size(), 1u);
    EXPECT_EQ(call_main_->closed[0].session, session);
    EXPECT_EQ(call_main_->closed[0].reason, 2009);
    EXPECT_EQ(Hub().GetSessionOfCall(51), -1);
    EXPECT_EQ(Hub().GetSessionOfCall(52), -1);
    EXPECT_EQ(call_main_->CloseCallSession(session, 2009), 1);
    EXPECT_EQ(call_main_->CloseCallSession(-1, 2009), 1);
    EXPECT_EQ(call_main_->closed.size(), 1u);
}

TEST_F(CallSessionTest, RequestsOnSessionsWithoutTheNeededCallFailWithTheirCodes) {
    const int32_t dialled = Session(-1, 61);
    std::string text;
    int32_t peer_type = 0;
    // Codec queries: unknown session 222, channel -1 gives -1, empty channel 211.
    EXPECT_EQ(call_main_->GetCallSessionCodecNo(999999, 0, 1), -1);
    EXPECT_EQ(call_main_->GetLastError(), 222);
    EXPECT_EQ(call_main_->GetCallSessionCodecNo(dialled, 0, 1), -1);
    EXPECT_EQ(call_main_->GetLastError(), 211);
    EXPECT_EQ(call_main_->GetCallSessionCodecNo(dialled, -1, 0), -1);
    // Peer of an empty channel: 251. Status response without channel 0: 253.
    EXPECT_EQ(call_sip_->GetCallSessionPeer(dialled, 0, peer_type, text), 0);
    EXPECT_EQ(call_sip_->GetLastError(), 251);
    EXPECT_EQ(call_main_->CallSessionSendStatusResponse(dialled, 486, "Busy Here", ""), 0);
    EXPECT_EQ(call_main_->GetLastError(), 253);
    // Accepting toward no kind of peer fails and leaves the session as it was.
    const int32_t incoming = Session(62, -1);
    EXPECT_EQ(call_sip_->AcceptCallSession(incoming, "", "", "200", 3004, "bob", 30), 0);
    EXPECT_EQ(Hub().GetChannelCall(incoming, 0), 62);
    EXPECT_EQ(Hub().GetFreeChannel(incoming), 1);
    // A session with two legs has no channel for another: 252.
    const int32_t full = Session(63, 64);
    EXPECT_EQ(call_sip_->AcceptCallSession(full, "", "", "200", 3001, "bob", 30), 0);
    EXPECT_EQ(call_sip_->GetLastError(), 252);
    // An unconfigured user cannot be dialled: -1 with 253.
    EXPECT_EQ(call_sip_->DialCallSession("a", "1", "200", 3001, "nobody", 30), -1);
    EXPECT_EQ(call_sip_->GetLastError(), 253);
    // A session that no longer exists (or never did) has no caller to answer
    // or reject: 251; a second leg for it finds no free channel: 252.
    const int32_t gone = Session(65, -1);
    EXPECT_EQ(call_main_->CloseCallSession(gone, 2009), 1);
    ASSERT_EQ(Hub().FindSession(gone), nullptr);
    for (const int32_t session : {gone, 999999}) {
        SCOPED_TRACE(session);
        EXPECT_EQ(call_sip_->AcceptCallSession(session, "", "", "", -1, "", 30), 0);
        EXPECT_EQ(call_sip_->GetLastError(), 251);
        EXPECT_EQ(call_sip_->AcceptCallSession(session, "", "", "200", 3001, "bob", 30), 0);
        EXPECT_EQ(call_sip_->GetLastError(), 252);
        EXPECT_EQ(call_sip_->RejectCallSession(session, 486, "Busy Here"), 0);
        EXPECT_EQ(call_sip_->GetLastError(), 251);
    }
}

// A root that takes the place of a type and records what the hub sends to
// that place; it may also dial, as a module does.
class TypedRoot final : public CNerlowCallSessionRoot {
  public:
    explicit TypedRoot(int32_t type) {
        if (type >= 0) RegisterCallSessionRoot(type);
    }
    void OnSessionClosedMain(int32_t session, int32_t, int32_t) override {
        closed_main.push_back(session);
    }
    using CNerlowCallSessionRoot::DialSessionCall;

    std::vector<int32_t> closed_main;
};

// Two roots of one type and nothing else: the newer serves the type while it
// lives, the older takes the place back when the newer goes, and the hub
// lives until the last of the two is gone, whichever goes first. Under ASan a
// hub freed under a live root shows as a use after free.
TEST(CallSessionHubRoots, TwoRootsOfOneTypeKeepTheHubUntilBothAreGone) {
    for (const bool newer_goes_first : {true, false}) {
        SCOPED_TRACE(newer_goes_first ? "the newer goes first" : "the older goes first");
        ASSERT_EQ(CNerlowCallSessionRoot::CurrentHub(), nullptr);
        auto older = std::make_unique<TypedRoot>(kCallRootCallMain);
        CNerlowCallSessionSIP* hub = CNerlowCallSessionRoot::CurrentHub();
        ASSERT_NE(hub, nullptr);
        auto newer = std::make_unique<TypedRoot>(kCallRootCallMain);
        EXPECT_EQ(CNerlowCallSessionRoot::CurrentHub(), hub);
        EXPECT_EQ(hub->RootCount(), 2);
        // A session closed through the hub, with a call id of its own.
        int32_t next_call = 100;
        auto close_a_session = [&] {
            CNerlowCallSessionSIP& current = *CNerlowCallSessionRoot::CurrentHub();
            const int32_t session = current.AttachCall(-1, 0, ++next_call);
            EXPECT_NE(session, 0);
            current.CloseSessionCall(session, 0, 2009);
            EXPECT_EQ(current.FindSession(session), nullptr);
            return session;
        };
        const int32_t first = close_a_session();
        EXPECT_EQ(newer->closed_main, std::vector<int32_t>{first});
        EXPECT_TRUE(older->closed_main.empty()) << "the newer holds the place";

        std::unique_ptr<TypedRoot>& goes = newer_goes_first ? newer : older;
        std::unique_ptr<TypedRoot>& stays = newer_goes_first ? older : newer;
        goes.reset();
        ASSERT_EQ(CNerlowCallSessionRoot::CurrentHub(), hub) << "the hub lives on";
        EXPECT_EQ(hub->RootCount(), 1);
        stays->closed_main.clear();
        const int32_t second = close_a_session();
        EXPECT_EQ(stays->closed_main, std::vector<int32_t>{second})
            << "the root left serves its type";

        stays.reset();
        EXPECT_EQ(CNerlowCallSessionRoot::CurrentHub(), nullptr);
    }
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
}

// The same model inside a started engine core, where sessions get their
// media sessions from the SIP layer.
class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

class StartedCallSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(thread_.Start(32000000));
        const int32_t port = kiv::test::FreeUdpPort();
        int32_t ok = 0;
        thread_.Run([&] {
            core_ = std::make_unique<CSIPLayerExObject>();
            ok = core_->Initialize("", "127.0.0.1", port, "", kiv::test::kEngineRtpPorts, &sink_);
        });
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        thread_.Run([&] { core_.reset(); });
    }
    CNerlowCallSessionSIP& Hub() { return *CNerlowCallSessionRoot::CurrentHub(); }

    EngineThread thread_;
    kiv::test::RecordingEngineEventSink sink_;
    std::unique_ptr<CSIPLayerExObject> core_;
};

TEST_F(StartedCallSessionTest, SplitOfChannelOneGivesASessionWhoseChannelZeroIsFree) {
    thread_.Run([&] {
        int32_t both = Hub().AttachCall(-1, 0, 41);
        both = Hub().AttachCall(both, 1, 42);
        ASSERT_NE(both, 0);
        ASSERT_NE(Hub().FindSession(both)->media_session, -1);
        const int32_t split = core_->SplitCallSession(both, 1);
        ASSERT_NE(split, -1);
        EXPECT_NE(split, both);
        EXPECT_EQ(Hub().GetChannelCall(split, 0), -1);
        EXPECT_EQ(Hub().GetChannelCall(split, 1), 42);
        EXPECT_NE(Hub().FindSession(split)->media_session, -1);
        EXPECT_EQ(Hub().GetChannelCall(both, 0), 41);
        EXPECT_TRUE(sink_.Of("OnCallSessionClosed").empty());
        // An empty channel gives -1.
        EXPECT_EQ(core_->SplitCallSession(both, 1), -1);
        // The only call split out closes its old session with 2003.
        const int32_t again = core_->SplitCallSession(both, 0);
        ASSERT_NE(again, -1);
        EXPECT_EQ(Hub().GetChannelCall(again, 0), 41);
        const auto closed = sink_.Of("OnCallSessionClosed");
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[0], std::to_string(both));
        EXPECT_EQ(closed[0].args[2], "2003");
    });
}

// The SIP layer ends a call that has no answer yet inside the close request
// itself: each leg's OnCallEnded comes back through the router before
// CloseCall returns, and the second one finishes and frees the session while
// the close that began it is still on the stack. Under ASan any record held
// across a close request shows up as a use after free; the host hears one
// OnCallSessionClosed with the channel that began the close and its reason.
TEST_F(StartedCallSessionTest, CallEndReportedInsideTheCloseRequestClosesTheSessionOnce) {
    kiv::test::UdpPeer far;  // takes the INVITEs and never answers
    ASSERT_NE(far.Port(), 0);
    struct Case {
        const char* name;
        bool both_legs;
        int32_t closing_channel;
        int32_t reason;
    };
    const Case cases[] = {
        {"both legs, closed from channel 0", true, 0, 2009},
        {"both legs, closed from channel 1", true, 1, 2009},
        {"one dialled leg", false, 1, 2009},
        {"both legs, another reason", true, 0, 2003},
    };
    thread_.Run([&] {
        ASSERT_EQ(core_->AddDirectProxySIP("far", "", "", "far.test", "127.0.0.1", far.Port(), ""),
                  1);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = sink_.Of("OnCallSessionClosed").size();
        thread_.Run([&] {
            CKivSIPLayerLibEx& router = *CNerlowServerRoot::CurrentRouter();
            // A dialled session holds its call on channel 1.
            const int32_t session = core_->DialCallSession("a", "1", "200", 3003, "far", 30);
            ASSERT_NE(session, -1);
            const int32_t dialled = Hub().GetChannelCall(session, 1);
            ASSERT_NE(dialled, -1);
            int32_t other = -1;
            if (c.both_legs) {
                other = router.DialCallToDirect("far", "b", "2", "", "", "201", 30);
                ASSERT_NE(other, -1);
                ASSERT_EQ(Hub().AttachCall(session, 0, other), session);
            }
            ASSERT_EQ(sink_.Of("OnCallSessionClosed").size(), before);

            EXPECT_EQ(Hub().CloseSessionCall(session, c.closing_channel, c.reason), 1);

            // Finished inside the request: nothing waits for the wire.
            EXPECT_EQ(Hub().FindSession(session), nullptr);
            EXPECT_EQ(Hub().GetSessionOfCall(dialled), -1);
            EXPECT_EQ(Hub().GetSessionOfCall(other), -1);
            const auto closed = sink_.Of("OnCallSessionClosed");
            ASSERT_EQ(closed.size(), before + 1);
            EXPECT_EQ(closed.back().args[0], std::to_string(session));
            EXPECT_EQ(closed.back().args[1], std::to_string(c.closing_channel));
            EXPECT_EQ(closed.back().args[2], std::to_string(c.reason));
            // The SIP layer has let both calls go: closing them again is refused.
            EXPECT_EQ(router.CloseCall(dialled), 0);
            if (other != -1) {
                EXPECT_EQ(router.CloseCall(other), 0);
            }
            // A second close of the gone session changes nothing.
            EXPECT_EQ(core_->CloseCallSession(session, c.reason), 1);
            EXPECT_EQ(sink_.Of("OnCallSessionClosed").size(), before + 1);
        });
    }
}

}  // namespace

// A root that dialled a call and went before the call's outcome: the hub
// forgets it as the call's owner, so the events of the call reach nobody
// instead of a freed module (ASan would show the use after free).
TEST_F(StartedCallSessionTest, EventsOfACallWhoseDiallingRootIsGoneReachNobody) {
    kiv::test::UdpPeer far;  // takes the INVITE and never answers
    ASSERT_NE(far.Port(), 0);
    thread_.Run([&] {
        ASSERT_EQ(core_->AddDirectProxySIP("far", "", "", "far.test", "127.0.0.1", far.Port(), ""),
                  1);
        // A root beside the core's modules, with no place in the table.
        auto root = std::make_unique<TypedRoot>(-1);
        const int32_t session = root->DialSessionCall(-1, "a", "1", "200", 3003, "far", 30);
        ASSERT_NE(session, -1);
        const int32_t call = Hub().GetChannelCall(session, 1);
        ASSERT_NE(call, -1);
        root.reset();
        ASSERT_NE(CNerlowCallSessionRoot::CurrentHub(), nullptr);
        Hub().OnCallConnecting(call, 180, "Ringing");
        Hub().OnCallConnected(call);
        EXPECT_EQ(core_->CloseCallSession(session, 2009), 1);
    });
}
