// INVITEs of a registered user with a password (CallWire.h): challenged
// without the layer keeping anything, with a nonce that proves itself;
// taken only with credentials for a nonce issued to that Call-ID, for this
// server's realm and for the request's own URI; otherwise refused with the
// answer that names what was wrong, again keeping nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/sip/CallWire.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::InviteCredentials;
using kiv::test::NonceOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;

class CallAuthTest : public CallWire {
  protected:
    void SetUp() override {
        CallWire::SetUp();
        BindPhone("secret");
    }
    // Sends the INVITE; the answer it gets.
    std::string Answered(const Request& invite) {
        Send(invite);
        const auto answer = Next();
        EXPECT_TRUE(answer);
        return answer ? *answer : std::string();
    }
    // Every call the layer holds, ended ones included.
    int32_t TableCount() {
        return harness.Run([&] { return harness.Layer().CallPool()->GetTableCount(); });
    }
    Request WithCredentials(Request invite, const std::string& nonce, int cseq) const {
        invite.cseq = cseq;
        invite.extra = "Authorization: " +
                       InviteCredentials("alice", "secret", "127.0.0.1", nonce, EngineUri()) +
                       "\r\n";
        return invite;
    }
};

TEST_F(CallAuthTest, AChallengeKeepsNothingAndCarriesANonceThatProvesItself) {
    Request invite;
    invite.body = "offer";
    for (int copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        const std::string challenge = Answered(invite);
        EXPECT_EQ(StatusLine(challenge), "SIP/2.0 401 Unauthorized");
        const std::string header = HeaderOf(challenge, "WWW-Authenticate");
        EXPECT_TRUE(std::regex_match(
            header, std::regex("Digest realm=\"127\\.0\\.0\\.1\", nonce=\"[0-9a-f]{64}\"")))
            << header;
        EXPECT_NE(HeaderOf(challenge, "To").find(";tag="), std::string::npos);
        EXPECT_EQ(TableCount(), 0);
    }
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallUser"), 0u);
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 0u);
}

// A phone that keeps calling without credentials (each INVITE a new
// Call-ID) is challenged every time and leaves no call behind.
TEST_F(CallAuthTest, AFloodOfInvitesWithoutCredentialsLeavesNoCall) {
    constexpr int kInvites = 300;
    int challenges = 0;
    for (int i = 0; i < kInvites; ++i) {
        Request invite;
        invite.call_id = "flood-" + std::to_string(i) + "@127.0.0.1";
        invite.body = "offer";
        Send(invite);
        const auto answer = Next();
        ASSERT_TRUE(answer) << "after " << challenges << " challenges";
        challenges += StatusOf(*answer) == 401 ? 1 : 0;
    }
    EXPECT_EQ(challenges, kInvites);
    EXPECT_EQ(TableCount(), 0);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallUser"), 0u);
}

// One table: what the credentials of the second INVITE get.
TEST_F(CallAuthTest, CredentialsAreCheckedAgainstTheNonceRealmAndRequestUriBeforeACallIsMade) {
    struct Case {
        const char* name;
        std::string user = "alice";
        std::string password = "secret";
        std::string realm = "127.0.0.1";
        std::string nonce;   // empty: the challenge's
        std::string uri;     // empty: the request's URI
        std::string header;  // a whole header value instead of credentials
        const char* answer;
    };
    const std::string forged(64, 'a');
    const std::vector<Case> cases = {
        {"right credentials", "alice", "secret", "127.0.0.1", "", "", "", "offered"},
        {"wrong password", "alice", "guess", "127.0.0.1", "", "", "",
         "SIP/2.0 403 Forbidden (Bad auth)"},
        {"another user name", "bob", "secret", "127.0.0.1", "", "", "",
         "SIP/2.0 403 Does not match"},
        {"unreadable credentials", "", "", "", "", "", "Digest garbage", "SIP/2.0 403 Forbidden"},
        {"credentials without realm or uri", "", "", "", "", "",
         "Digest username=\"alice\", nonce=\"1\", response=\"0\"", "SIP/2.0 403 Forbidden"},
        {"a nonce this server never issued", "alice", "secret", "127.0.0.1", forged, "", "",
         "SIP/2.0 401 Unauthorized"},
        {"a nonce issued to another Call-ID", "alice", "secret", "127.0.0.1", "other", "", "",
         "SIP/2.0 401 Unauthorized"},
        {"another realm", "alice", "secret", "example.org", "", "", "",
         "SIP/2.0 403 Forbidden (Bad auth)"},
        {"another digest uri", "alice", "secret", "127.0.0.1", "", "sip:other@127.0.0.1", "",
         "SIP/2.0 403 Forbidden (Bad auth)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request invite;
        invite.call_id = "auth-" + std::to_string(++n) + "@127.0.0.1";
        invite.body = "offer";
        const std::string nonce = NonceOf(HeaderOf(Answered(invite), "WWW-Authenticate"));
        ASSERT_FALSE(nonce.empty());
        std::string used = c.nonce.empty() ? nonce : c.nonce;
        if (c.nonce == "other") {
            Request elsewhere = invite;
            elsewhere.call_id = "elsewhere-" + std::to_string(n) + "@127.0.0.1";
            used = NonceOf(HeaderOf(Answered(elsewhere), "WWW-Authenticate"));
        }
        Request again = invite;
        again.cseq = 2;
        const std::string header = !c.header.empty()
                                       ? c.header
                                       : InviteCredentials(c.user, c.password, c.realm, used,
                                                           c.uri.empty() ? EngineUri() : c.uri);
        again.extra = "Authorization: " + header + "\r\n";
        const size_t offered = harness.Sink().Count("OnIncomingCallUser");
        const int32_t held = TableCount();
        Send(again);
        const auto answer = Next();
        ASSERT_TRUE(answer);
        if (std::string(c.answer) == "offered") {
            EXPECT_EQ(StatusOf(*answer), 100);
            ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser", offered + 1));
            const auto e = harness.Sink().EventsNamed("OnIncomingCallUser").back();
            EXPECT_EQ(e.args[1], "alice");
            EXPECT_EQ(TableCount(), held + 1);
            continue;
        }
        EXPECT_EQ(StatusLine(*answer), c.answer);
        EXPECT_EQ(harness.Sink().Count("OnIncomingCallUser"), offered);
        EXPECT_EQ(TableCount(), held);  // nothing of the refused INVITE is kept
        if (StatusOf(*answer) == 401) {
            // A fresh challenge for this Call-ID: answering it passes.
            const std::string fresh = NonceOf(HeaderOf(*answer, "WWW-Authenticate"));
            EXPECT_NE(fresh, used);
            Send(WithCredentials(invite, fresh, 3));
            const auto trying = Next();
            ASSERT_TRUE(trying);
            EXPECT_EQ(StatusOf(*trying), 100);
            ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser", offered + 1));
        }
    }
}

// A nonce is good for a minute: credentials for an older one are
// challenged afresh.
TEST_F(CallAuthTest, ANonceOlderThanAMinuteIsChallengedAfresh) {
    std::atomic<int64_t> now{1000000};
    harness.Run([&] {
        harness.Layer().CallPool()->Admission().SetClock([&now] { return now.load(); });
        return true;
    });
    Request invite;
    invite.body = "offer";
    const std::string nonce = NonceOf(HeaderOf(Answered(invite), "WWW-Authenticate"));
    now += 60001;
    const std::string answer = Answered(WithCredentials(invite, nonce, 2));
    EXPECT_EQ(StatusLine(answer), "SIP/2.0 401 Unauthorized");
    EXPECT_EQ(TableCount(), 0);
    const std::string fresh = NonceOf(HeaderOf(answer, "WWW-Authenticate"));
    now += 59000;
    Send(WithCredentials(invite, fresh, 3));
    EXPECT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser"));
    harness.Run([&] {
        harness.Layer().CallPool()->Admission().SetClock(nullptr);
        return true;
    });
}

}  // namespace
