// Password guessing through INVITE (CallWire.h: a raw UDP phone on
// 127.0.0.1, alice bound at its address with a password). The INVITE's
// digest check shares the layer's one back-off with the registrar: after a
// few failures from a source every further guess, the right password too,
// is answered as a wrong one unchecked, so only a few dozen guesses a minute
// are ever checked; failures of REGISTER and INVITE add up; a phone that
// mistyped once and then got it right is not held back; and a name with an
// account gets the very answers a name without one gets. The back-off's
// clock is driven by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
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
using kiv::test::UdpPeer;

constexpr const char* kBadAuth = "SIP/2.0 403 Forbidden (Bad auth)";

class CallGuessingTest : public CallWire {
  protected:
    void SetUp() override {
        CallWire::SetUp();
        BindPhone("secret");
        harness.Run([&] {
            harness.Layer().Credentials().SetClock([now = now_ms] { return now->load(); });
            // A host that refuses every call it is offered, as it would a stranger's.
            for (const char* event : {"OnIncomingCallUser", "OnIncomingCallDirect"}) {
                harness.Sink().On(
                    event, [](kiv::test::ScriptedSipSink& sink, const kiv::test::SipEvent& e) {
                        const int32_t id = std::stoi(e.args[0]);
                        sink.SendCallStatusResponse(id, 403, "Forbidden", "", nullptr, "");
                        sink.CloseCall(id);
                    });
            }
            // And checks the credentials of every REGISTER that waits for it.
            harness.Sink().On("OnRegisterUser",
                              [](kiv::test::ScriptedSipSink& sink, const kiv::test::SipEvent& e) {
                                  sink.AuthRegister(std::stoi(e.args[5]));
                              });
        });
    }
    // The INVITE of a guess from the peer, its challenge already answered:
    // the request with credentials over the challenge's nonce.
    std::optional<Request> Challenged(const std::string& call_id, const std::string& user,
                                      const std::string& password, UdpPeer& from) {
        Request invite;
        invite.call_id = call_id;
        invite.user = user;
        invite.body = "offer";
        from.SendTo(harness.Port(), TextFrom(invite, from));
        const auto challenge = from.Receive(std::chrono::seconds(15));
        if (!challenge || StatusOf(*challenge) != 401) return std::nullopt;
        invite.cseq = 2;
        invite.extra =
            "Authorization: " +
            InviteCredentials(user, password, "127.0.0.1",
                              NonceOf(HeaderOf(*challenge, "WWW-Authenticate")), EngineUri()) +
            "\r\n";
        return invite;
    }
    // A whole guess: the challenge, then the first answer other than 100 to
    // the credentials; "100" when the guess was taken (a 100 and the call
    // offered to the host).
    std::string Guess(const std::string& call_id, const std::string& password) {
        const auto invite = Challenged(call_id, "alice", password, phone);
        if (!invite) return "no challenge";
        const size_t offered = harness.Sink().Count("OnIncomingCallUser");
        Send(*invite);
        const auto answer = Next();
        if (!answer) return "no answer";
        if (StatusOf(*answer) != 100) return StatusLine(*answer);
        if (!harness.Sink().WaitFor("OnIncomingCallUser", offered + 1)) return "not offered";
        Final();  // the host's refusal
        return "100";
    }
    // The text of a request as sent from another peer than the phone.
    std::string TextFrom(const Request& r, const UdpPeer& from) const {
        std::string text = Text(r);
        const std::string own = std::to_string(phone.Port());
        const std::string other = std::to_string(from.Port());
        for (size_t at = text.find(":" + own); at != std::string::npos;
             at = text.find(":" + own, at + 1)) {
            text.replace(at + 1, own.size(), other);
        }
        return text;
    }
    uint64_t FailedProofs() {
        return harness.Run([&] { return harness.Layer().Credentials().FailedProofs(); });
    }
    kiv::CredentialThrottle::Policy Policy() {
        return harness.Run([&] { return harness.Layer().Credentials().Throttle().GetPolicy(); });
    }
    size_t Count(const char* event) { return harness.Sink().Count(event); }

    // Sends a REGISTER for alice from the phone with the password over a
    // fresh challenge; the answer's status line.
    std::string Register(const std::string& call_id, const std::string& password) {
        const std::string uri = "sip:127.0.0.1:" + std::to_string(harness.Port());
        const auto text = [&](int cseq, const std::string& authorization) {
            const std::string port = std::to_string(phone.Port());
            std::string t = "REGISTER " + uri +
                            " SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:" +
                            port + ";branch=z9hG4bK-reg-" + call_id + std::to_string(cseq) +
                            ";rport\r\n"
                            "Max-Forwards: 70\r\n"
                            "From: <sip:alice@127.0.0.1>;tag=r" +
                            call_id +
                            "\r\n"
                            "To: <sip:alice@127.0.0.1>\r\n"
                            "Call-ID: " +
                            call_id + "\r\nCSeq: " + std::to_string(cseq) +
                            " REGISTER\r\n"
                            "Contact: <sip:alice@127.0.0.1:" +
                            port + ">\r\nExpires: 3600\r\n";
            if (!authorization.empty()) t += "Authorization: " + authorization + "\r\n";
            return t + "Content-Length: 0\r\n\r\n";
        };
        phone.SendTo(harness.Port(), text(1, ""));
        const auto challenge = Final();
        if (!challenge || StatusOf(*challenge) != 401) return "no challenge";
        kiv::DigestHex response;
        const std::string nonce = NonceOf(HeaderOf(*challenge, "WWW-Authenticate"));
        kiv::DigestResponse("alice", password.c_str(), "REGISTER", uri.c_str(), "127.0.0.1",
                            nonce.c_str(), response);
        phone.SendTo(
            harness.Port(),
            text(2, "Digest username=\"alice\", realm=\"127.0.0.1\", nonce=\"" + nonce +
                        "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5"));
        const auto answer = Final();
        return answer ? StatusLine(*answer) : "no answer";
    }

    // The back-off's clock, shared with it: the layer may read it until the harness is gone.
    std::shared_ptr<std::atomic<int64_t>> now_ms = std::make_shared<std::atomic<int64_t>>(5000000);
};

// Many guesses in flight from one source: only the first few are checked,
// every one after them is refused unchecked (the right password too), the
// host hears of it once, and over a whole minute of guessing only a few
// dozen are ever checked. Once the refusal is over the right password goes
// through.
TEST_F(CallGuessingTest, GuessesThroughInviteFromOneSourceAreSlowed) {
    const kiv::CredentialThrottle::Policy policy = Policy();
    constexpr int kInFlight = 40;
    constexpr int kRight = 20;  // the right password, well after the first failures
    std::vector<Request> guesses;
    for (int i = 0; i < kInFlight; ++i) {
        const auto invite = Challenged("flight-" + std::to_string(i) + "@127.0.0.1", "alice",
                                       i == kRight ? "secret" : "guess" + std::to_string(i), phone);
        ASSERT_TRUE(invite) << i;
        guesses.push_back(*invite);
    }
    for (const Request& r : guesses) Send(r);
    for (int i = 0; i < kInFlight; ++i) {
        const auto answer = Next();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(StatusLine(*answer), kBadAuth) << i;
    }
    EXPECT_EQ(FailedProofs(), static_cast<uint64_t>(policy.source_failures));
    EXPECT_EQ(Count("OnIncomingCallUser"), 0u);
    ASSERT_EQ(Count("OnCredentialsRefused"), 1u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnCredentialsRefused")[0].args,
              (std::vector<std::string>{"127.0.0.1", "", "30"}));

    // The guesser keeps going for the rest of the minute, five guesses a
    // second: only those that arrive after a refusal has run out are checked.
    for (int second = 1; second < 60; ++second) {
        *now_ms += 1000;
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(second) + "-" + std::to_string(i);
            EXPECT_EQ(Guess("minute-" + n + "@127.0.0.1", "wrong" + n), kBadAuth) << n;
        }
    }
    // Checked in the minute: the first refusal's few, then the few after it
    // ran out at 30 s; the second refusal of the source (60 s) holds to the
    // minute's end, and the account, which has now failed often enough from
    // anywhere, is refused too.
    EXPECT_EQ(FailedProofs(), static_cast<uint64_t>(2 * policy.source_failures));
    const auto reports = harness.Sink().EventsNamed("OnCredentialsRefused");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].args, (std::vector<std::string>{"127.0.0.1", "", "60"}));
    EXPECT_EQ(reports[2].args, (std::vector<std::string>{"", "alice", "30"}));

    // The right password while refused gets nowhere; once the refusal is
    // over, it is taken.
    EXPECT_EQ(Guess("right-while-refused@127.0.0.1", "secret"), kBadAuth);
    *now_ms += 60000;
    EXPECT_EQ(Guess("right-after@127.0.0.1", "secret"), "100");
    EXPECT_EQ(Count("OnIncomingCallUser"), 1u);
}

// A phone that mistyped its password once, then got it right, is never held
// back, however often that happens.
TEST_F(CallGuessingTest, APhoneThatFailsOnceAndThenSucceedsIsNotHeldBack) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        EXPECT_EQ(Guess("typo-" + n + "@127.0.0.1", "secrte"), kBadAuth);
        EXPECT_EQ(Guess("typed-" + n + "@127.0.0.1", "secret"), "100");
        *now_ms += 1000;
    }
    EXPECT_EQ(Count("OnCredentialsRefused"), 0u);
    EXPECT_EQ(Count("OnIncomingCallUser"), 8u);
}

// REGISTER and INVITE failures from one source add up in the one back-off,
// and the refusal holds for both methods.
TEST_F(CallGuessingTest, FailuresOfRegisterAndInviteAddUpAndTheRefusalHoldsForBoth) {
    const int32_t limit = Policy().source_failures;
    for (int registers = 0; registers <= limit; ++registers) {
        SCOPED_TRACE(registers);
        const std::string n = std::to_string(registers);
        for (int i = 0; i < limit; ++i) {
            const std::string k = n + "-" + std::to_string(i);
            if (i < registers) {
                EXPECT_EQ(Register("reg-" + k + "@127.0.0.1", "wrong"), kBadAuth);
            } else {
                EXPECT_EQ(Guess("inv-" + k + "@127.0.0.1", "wrong"), kBadAuth);
            }
        }
        EXPECT_EQ(Count("OnCredentialsRefused"), static_cast<size_t>(registers + 1));
        EXPECT_EQ(Guess("inv-right-" + n + "@127.0.0.1", "secret"), kBadAuth);
        EXPECT_EQ(Register("reg-right-" + n + "@127.0.0.1", "secret"), kBadAuth);
        // The refusal grows each time; the next round starts once it is over.
        *now_ms += 16 * 60000;
    }
}

// What the answers tell about names: an INVITE with credentials for a name
// that has an account (bob, bound nowhere; alice from a source she is not
// bound at) gets byte for byte what one for a name without an account gets,
// apart from tags; nobody's credentials are checked or counted.
TEST_F(CallGuessingTest, NamesWithAndWithoutAccountsGetTheSameAnswers) {
    harness.Run([&] {
        static_cast<kiv::Registrar&>(*harness.Layer().Services().registrar)
            .AddUser("bob", "bobpass");
    });
    UdpPeer elsewhere;
    struct Case {
        const char* what;
        UdpPeer* from;
        std::string known;
    };
    const Case cases[] = {
        {"from alice's address", &phone, "bob"},
        {"from another address", &elsewhere, "alice"},
        {"from another address, bob", &elsewhere, "bob"},
    };
    const auto mask = [](std::string text, const std::string& name, const std::string& call_id) {
        text = std::regex_replace(text, std::regex("tag=[^;>\r\n]*"), "tag=T");
        text = std::regex_replace(text, std::regex("branch=[^;\r\n]*"), "branch=B");
        text = std::regex_replace(text, std::regex(call_id), "CALLID");
        return std::regex_replace(text, std::regex("sip:" + name + "@"), "sip:NAME@");
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> answers[2];
        const std::string names[2] = {c.known, "nobody"};
        for (int k = 0; k < 2; ++k) {
            Request invite;
            invite.call_id = "names-" + std::to_string(++n) + "@127.0.0.1";
            invite.user = names[k];
            invite.body = "offer";
            invite.extra = "Authorization: " +
                           InviteCredentials(names[k], "guess", "127.0.0.1", std::string(64, 'a'),
                                             EngineUri()) +
                           "\r\n";
            c.from->SendTo(harness.Port(), TextFrom(invite, *c.from));
            for (int i = 0; i < 2; ++i) {
                const auto answer = c.from->Receive(std::chrono::seconds(15));
                ASSERT_TRUE(answer) << names[k] << " " << i;
                answers[k].push_back(mask(*answer, names[k], invite.call_id));
            }
        }
        EXPECT_EQ(StatusOf(answers[0][0]), 100);
        EXPECT_EQ(StatusLine(answers[0][1]), "SIP/2.0 403 Forbidden");
        EXPECT_EQ(answers[0], answers[1]);
    }
    EXPECT_EQ(FailedProofs(), 0u);
}

}  // namespace
