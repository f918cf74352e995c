// The registrar against a guesser and toward real phones: the 200 lists the
// phone's own binding with the granted expiry, a digest URI that names the
// Request-URI in another form is the Request-URI, names without an account
// are answered as accounts with a wrong password, and failed proofs from a
// source (or for an account) are slowed without holding back a phone that
// mistyped. UDP peers on 127.0.0.1 (RegistrarWire.h), the registrar's clock
// driven by hand where time matters.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/sip/RegistrarWire.h"

namespace {

using kiv::test::Credentials;
using kiv::test::HeaderOf;
using kiv::test::NonceOf;
using kiv::test::Register;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

constexpr const char* kBadAuth = "SIP/2.0 403 Forbidden (Bad auth)";

class RegistrarGuessingTest : public kiv::test::RegistrarWire {
  protected:
    // A REGISTER for the user from the peer with its own Call-ID: the
    // challenge, then the answer to credentials with that password.
    struct Exchange {
        std::optional<std::string> challenge;
        std::optional<std::string> answer;
    };
    Exchange Guess(const std::string& user, const std::string& password, const std::string& call_id,
                   UdpPeer& from, const std::string& expires = "3600") {
        Register r;
        r.user = user;
        r.call_id = call_id;
        r.expires = expires;
        Exchange out;
        out.challenge = Send(r, from);
        if (!out.challenge || StatusOf(*out.challenge) != 401) return out;
        out.answer = Send(Answering(r, *out.challenge, password), from);
        return out;
    }
    size_t Count(const char* event) { return harness.Sink().Count(event); }
    void Advance(int64_t ms) { clock_ms += ms; }
};

// What differs between two answers only by who asked: tags, nonces, the
// Call-ID and the name.
std::string Masked(std::string text, const std::string& name, const std::string& call_id) {
    text = std::regex_replace(text, std::regex("tag=[^;>\r\n]*"), "tag=T");
    text = std::regex_replace(text, std::regex("nonce=\"[^\"]*\""), "nonce=\"N\"");
    text = std::regex_replace(text, std::regex("branch=[^;\r\n]*"), "branch=B");
    text = std::regex_replace(text, std::regex(call_id), "CALLID");
    return std::regex_replace(text, std::regex("sip:" + name + "@"), "sip:NAME@");
}

// The 200 carries the Contact the phone registered (its own parameters kept,
// its expires replaced) with ";expires=" the granted value, on the first
// registration, on a refresh and on a removal; "*" lists nothing.
TEST_F(RegistrarGuessingTest, OkListsThePhonesBindingWithTheGrantedExpiry) {
    HostAnswers("accept");
    harness.Run([&] { Records().SetExpiry(60); });
    const std::string at = "<sip:alice@127.0.0.1:" + std::to_string(phone.Port()) + ">";
    struct Case {
        const char* what;
        std::string suffix;
        std::string listed;  // the Contact the 200 lists
    };
    const Case cases[] = {
        {"plain", "", at + ";expires=60"},
        {"own expires", ";expires=3600", at + ";expires=60"},
        {"instance", ";+sip.instance=\"<urn:uuid:1>\";reg-id=1",
         at + ";+sip.instance=\"<urn:uuid:1>\";reg-id=1;expires=60"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register r;
        r.call_id = "binding-" + std::to_string(++n);
        r.contact_suffix = c.suffix;
        const auto answer = SendWithCredentials(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 200);
        EXPECT_EQ(HeaderOf(*answer, "Contact"), c.listed);
        EXPECT_EQ(HeaderOf(*answer, "Expires"), "60");
    }
    // A refresh by the bound phone, answered at once.
    Register refresh = last_credentials;
    refresh.cseq += 1;
    refresh.authorization.clear();
    const auto refreshed = Send(refresh, phone);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(StatusOf(*refreshed), 200);
    EXPECT_EQ(HeaderOf(*refreshed, "Contact"), cases[2].listed);
    // A removal lists the binding with 0.
    Register removal = refresh;
    removal.cseq += 1;
    removal.expires = "0";
    const auto removed = Send(removal, phone);
    ASSERT_TRUE(removed);
    EXPECT_EQ(StatusOf(*removed), 200);
    EXPECT_EQ(HeaderOf(*removed, "Contact"),
              at + ";+sip.instance=\"<urn:uuid:1>\";reg-id=1;expires=0");
    ASSERT_TRUE(harness.Sink().WaitFor("OnUnRegisterUser"));
}

// The digest URI is compared with the Request-URI as SIP URIs compare; any
// other URI stays refused.
TEST_F(RegistrarGuessingTest, DigestUriNamesTheRequestUriInAnyOfItsForms) {
    HostAnswers("auth");
    const std::string port = std::to_string(harness.Port());
    struct Case {
        const char* what;
        std::string request_uri;
        std::string digest_uri;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"same text", "sip:127.0.0.1:" + port, "sip:127.0.0.1:" + port, true},
        {"scheme case", "sip:127.0.0.1:" + port, "SIP:127.0.0.1:" + port, true},
        {"host case", "sip:Registrar.Example:" + port, "sip:registrar.example:" + port, true},
        {"default port", "sip:registrar.example", "sip:registrar.example:5060", true},
        {"parameter order", "sip:127.0.0.1:" + port + ";a=1;b=2",
         "sip:127.0.0.1:" + port + ";b=2;a=1", true},
        {"escaped user", "sip:alice@127.0.0.1:" + port, "sip:%61lice@127.0.0.1:" + port, true},
        {"other host", "sip:127.0.0.1:" + port, "sip:127.0.0.2:" + port, false},
        {"other port", "sip:127.0.0.1:" + port, "sip:127.0.0.1:5999", false},
        {"sips", "sip:127.0.0.1:" + port, "sips:127.0.0.1:" + port, false},
        {"user case", "sip:alice@127.0.0.1:" + port, "sip:Alice@127.0.0.1:" + port, false},
        {"transport only on one", "sip:127.0.0.1:" + port,
         "sip:127.0.0.1:" + port + ";transport=udp", false},
        {"not a uri", "sip:127.0.0.1:" + port, "127.0.0.1", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register r;
        r.call_id = "uri-form-" + std::to_string(++n);
        r.uri = c.request_uri;
        const auto challenge = Send(r, phone);
        ASSERT_TRUE(challenge);
        ASSERT_EQ(StatusOf(*challenge), 401);
        r.cseq += 1;
        r.authorization =
            Credentials("alice", "secret", "127.0.0.1",
                        NonceOf(HeaderOf(*challenge, "WWW-Authenticate")), c.digest_uri);
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), c.accepted ? "SIP/2.0 200 OK" : kBadAuth);
        // Each refusal counts as a failure: start every case afresh.
        harness.Run([&] { Guard().Throttle() = kiv::CredentialThrottle(); });
    }
}

// A name no account has gets the very answers an account with a wrong
// password gets, for a registration and for a removal.
TEST_F(RegistrarGuessingTest, UnknownAndKnownNamesGetTheSameAnswers) {
    HostAnswers("auth");
    for (const char* expires : {"3600", "0"}) {
        SCOPED_TRACE(expires);
        const std::string e = expires;
        const Exchange known = Guess("alice", "wrong", "known-" + e, phone, e);
        const Exchange unknown = Guess("nobody", "wrong", "unknown-" + e, phone, e);
        ASSERT_TRUE(known.challenge && known.answer && unknown.challenge && unknown.answer);
        EXPECT_EQ(StatusLine(*known.answer), kBadAuth);
        EXPECT_EQ(Masked(*known.challenge, "alice", "known-" + e),
                  Masked(*unknown.challenge, "nobody", "unknown-" + e));
        EXPECT_EQ(Masked(*known.answer, "alice", "known-" + e),
                  Masked(*unknown.answer, "nobody", "unknown-" + e));
    }
}

// Many guesses in flight from one source: after the first failures every
// guess is refused unchecked, the right password too; the host hears of it
// once; the refusal ends and grows when failures go on.
TEST_F(RegistrarGuessingTest, GuessesFromOneSourceAreSlowed) {
    UseTestClock();
    HostAnswers("auth");
    constexpr int kGuesses = 40;
    // Every guess gets its challenge first, then all credentials go at once.
    std::vector<Register> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        Register r;
        r.call_id = "guess-" + std::to_string(i);
        const auto challenge = Send(r, phone);
        ASSERT_TRUE(challenge);
        guesses.push_back(Answering(r, *challenge, "guess" + std::to_string(i)));
    }
    for (const Register& r : guesses) phone.SendTo(harness.Port(), Text(r, phone));
    int refused = 0;
    for (int i = 0; i < kGuesses; ++i) {
        const auto answer = phone.Receive(std::chrono::milliseconds(5000));
        ASSERT_TRUE(answer) << i;
        if (StatusLine(*answer) == kBadAuth) ++refused;
    }
    EXPECT_EQ(refused, kGuesses);
    const auto policy = harness.Run([&] { return Guard().Throttle().GetPolicy(); });
    EXPECT_EQ(Count("OnRegisterUserFailed"), static_cast<size_t>(policy.source_failures));
    ASSERT_EQ(Count("OnCredentialsRefused"), 1u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnCredentialsRefused")[0].args,
              (std::vector<std::string>{"127.0.0.1", "", "30"}));

    // The right password while refused gets nowhere.
    const Exchange right = Guess("alice", "secret", "right-while-refused", phone);
    ASSERT_TRUE(right.answer);
    EXPECT_EQ(StatusLine(*right.answer), kBadAuth);
    EXPECT_FALSE(IsBound("alice", phone));

    // Once the refusal is over, the right password registers.
    Advance(30000);
    const Exchange later = Guess("alice", "secret", "right-after", phone);
    ASSERT_TRUE(later.answer);
    EXPECT_EQ(StatusOf(*later.answer), 200);
    EXPECT_TRUE(IsBound("alice", phone));

    // Failures go on: the next refusal is twice as long, reported again.
    for (int i = 0; i < policy.source_failures; ++i) {
        const Exchange wrong = Guess("alice", "again", "again-" + std::to_string(i), phone);
        ASSERT_TRUE(wrong.answer);
    }
    ASSERT_EQ(Count("OnCredentialsRefused"), 2u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnCredentialsRefused")[1].args[2], "60");
    Advance(59000);
    EXPECT_EQ(StatusLine(*Guess("alice", "secret", "still-refused", phone).answer), kBadAuth);
    Advance(1000);
    EXPECT_EQ(StatusOf(*Guess("alice", "secret", "free-again", phone).answer), 200);
}

// A phone that mistyped once or twice, then got it right, is never held
// back, however often that happens.
TEST_F(RegistrarGuessingTest, APhoneThatMistypedIsNotHeldBack) {
    UseTestClock();
    HostAnswers("auth");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        EXPECT_EQ(StatusLine(*Guess("alice", "secrte", "typo-a-" + n, phone).answer), kBadAuth);
        EXPECT_EQ(StatusLine(*Guess("alice", "secert", "typo-b-" + n, phone).answer), kBadAuth);
        EXPECT_EQ(StatusOf(*Guess("alice", "secret", "typed-" + n, phone).answer), 200);
        Advance(1000);
    }
    EXPECT_EQ(Count("OnCredentialsRefused"), 0u);
}

// Failures for one account from many sources refuse that account wherever
// the next proof comes from; other accounts and the host's log are told apart.
TEST_F(RegistrarGuessingTest, FailuresForOneAccountFromManySourcesRefuseIt) {
    UseTestClock();
    HostAnswers("auth");
    harness.Run([&] { harness.Sink().AddUser("bob", "bobpass"); });
    const auto policy = harness.Run([&] { return Guard().Throttle().GetPolicy(); });
    std::vector<std::unique_ptr<UdpPeer>> sources;
    for (int i = 0; i < policy.account_failures; ++i) {
        // Each source an address of its own, below its own limit.
        if (i % (policy.source_failures - 1) == 0) {
            sources.push_back(std::make_unique<UdpPeer>(
                ("127.0.0." + std::to_string(2 + sources.size())).c_str()));
        }
        Guess("alice", "wrong", "spread-" + std::to_string(i), *sources.back());
    }
    ASSERT_EQ(Count("OnCredentialsRefused"), 1u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnCredentialsRefused")[0].args,
              (std::vector<std::string>{"", "alice", "30"}));
    UdpPeer fresh("127.0.0.20");
    EXPECT_EQ(StatusLine(*Guess("ALICE", "secret", "fresh-alice", fresh).answer), kBadAuth);
    EXPECT_EQ(StatusOf(*Guess("bob", "bobpass", "fresh-bob", fresh).answer), 200);
}

}  // namespace
