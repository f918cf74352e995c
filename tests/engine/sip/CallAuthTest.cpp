// INVITEs of a registered user with a password (CallWire.h): challenged
// with a nonce of the call, taken only with credentials for a nonce the
// call issued, for this server's realm and for the request's own URI, and
// refused with the answer that names what was wrong.
#include <gtest/gtest.h>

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
    // Sends the INVITE; the challenge it gets (after the 100).
    std::string Challenged(const Request& invite) {
        Send(invite);
        const auto trying = Next();
        EXPECT_TRUE(trying && StatusOf(*trying) == 100);
        const auto challenge = Next();
        EXPECT_TRUE(challenge);
        return challenge ? *challenge : std::string();
    }
};

TEST_F(CallAuthTest, ChallengeCarriesTheRealmAndANonceOfTwoFifteenBitValues) {
    Request invite;
    invite.body = "offer";
    const std::string challenge = Challenged(invite);
    EXPECT_EQ(StatusLine(challenge), "SIP/2.0 401 Unauthorized");
    const std::string header = HeaderOf(challenge, "WWW-Authenticate");
    EXPECT_TRUE(std::regex_match(
        header, std::regex("Digest realm=\"127\\.0\\.0\\.1\", nonce=\"[0-9a-f]{2,8}\"")))
        << header;
    EXPECT_NE(HeaderOf(challenge, "To").find(";tag="), std::string::npos);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallUser"), 0u);
}

// One table: what the credentials of the second INVITE get.
TEST_F(CallAuthTest, CredentialsAreCheckedAgainstTheCallsNoncesRealmAndRequestUri) {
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
    const std::vector<Case> cases = {
        {"right credentials", "alice", "secret", "127.0.0.1", "", "", "", "offered"},
        {"wrong password", "alice", "guess", "127.0.0.1", "", "", "",
         "SIP/2.0 403 Forbidden (Bad auth)"},
        {"another user name", "bob", "secret", "127.0.0.1", "", "", "",
         "SIP/2.0 403 Does not match"},
        {"unreadable credentials", "", "", "", "", "", "Digest garbage", "SIP/2.0 403 Forbidden"},
        {"credentials without realm or uri", "", "", "", "", "",
         "Digest username=\"alice\", nonce=\"1\", response=\"0\"", "SIP/2.0 403 Forbidden"},
        {"a nonce this call never issued", "alice", "secret", "127.0.0.1", "7a3f12c", "", "",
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
        const std::string nonce = NonceOf(HeaderOf(Challenged(invite), "WWW-Authenticate"));
        ASSERT_FALSE(nonce.empty());
        Request again = invite;
        again.cseq = 2;
        const std::string header =
            !c.header.empty()
                ? c.header
                : InviteCredentials(c.user, c.password, c.realm, c.nonce.empty() ? nonce : c.nonce,
                                    c.uri.empty() ? EngineUri() : c.uri);
        again.extra = "Authorization: " + header + "\r\n";
        const size_t offered = harness.Sink().Count("OnIncomingCallUser");
        const int32_t calls = CallCount();
        Send(again);
        const auto trying = Next();
        ASSERT_TRUE(trying);
        EXPECT_EQ(StatusOf(*trying), 100);
        if (std::string(c.answer) == "offered") {
            ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser", offered + 1));
            const auto e = harness.Sink().EventsNamed("OnIncomingCallUser").back();
            EXPECT_EQ(e.args[1], "alice");
            continue;
        }
        const auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), c.answer);
        EXPECT_EQ(harness.Sink().Count("OnIncomingCallUser"), offered);
        if (StatusOf(*answer) == 403) {
            EXPECT_EQ(CallCount(), calls - 1);  // the refused call is gone
        } else {
            // A fresh challenge, of a nonce this call keeps: answering it passes.
            const std::string fresh = NonceOf(HeaderOf(*answer, "WWW-Authenticate"));
            EXPECT_NE(fresh, nonce);
            Request third = invite;
            third.cseq = 3;
            third.extra = "Authorization: " +
                          InviteCredentials("alice", "secret", "127.0.0.1", fresh, EngineUri()) +
                          "\r\n";
            Send(third);
            const auto trying_again = Next();
            ASSERT_TRUE(trying_again);
            EXPECT_EQ(StatusOf(*trying_again), 100);
            ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser", offered + 1));
        }
    }
}

// A call keeps the last eight nonces it issued: credentials for an older one
// are challenged afresh (which issues one more).
TEST_F(CallAuthTest, TheLastEightNoncesOfACallAreKept) {
    Request invite;
    invite.body = "offer";
    std::vector<std::string> nonces;
    for (int i = 0; i < 10; ++i) {
        invite.cseq = i + 1;
        nonces.push_back(NonceOf(HeaderOf(Challenged(invite), "WWW-Authenticate")));
    }
    Request again = invite;
    again.cseq = 20;
    again.extra = "Authorization: " +
                  InviteCredentials("alice", "secret", "127.0.0.1", nonces[1], EngineUri()) +
                  "\r\n";
    const std::string answer = Challenged(again);
    EXPECT_EQ(StatusLine(answer), "SIP/2.0 401 Unauthorized");
    // Eleven issued: the oldest kept is the fourth.
    again.cseq = 21;
    again.extra = "Authorization: " +
                  InviteCredentials("alice", "secret", "127.0.0.1", nonces[3], EngineUri()) +
                  "\r\n";
    Send(again);
    EXPECT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser"));
}

}  // namespace
