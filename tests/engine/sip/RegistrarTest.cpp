// The registrar on the wire: raw REGISTER requests from UDP peers on
// 127.0.0.1 against the SIP layer, with a scripted sink in the host's place
// and the layer's sweeps driven by hand (RegistrarWire.h).
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "engine/sip/SIPGlobals.h"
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

class RegistrarTest : public kiv::test::RegistrarWire {};

TEST_F(RegistrarTest, FirstRegisterGets401WithAFreshNonceAndNoTrying) {
    bool trying = true;
    const auto answer = Send(Register{}, phone, &trying);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(trying);
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 401 Unauthorized");
    const std::string challenge = HeaderOf(*answer, "WWW-Authenticate");
    EXPECT_TRUE(std::regex_match(
        challenge, std::regex("Digest realm=\"127\\.0\\.0\\.1\", nonce=\"[0-9a-f]+\"")))
        << challenge;
    EXPECT_NE(HeaderOf(*answer, "To").find(";tag="), std::string::npos);
    EXPECT_EQ(HeaderOf(*answer, "Contact"), "");
    // Another challenge of the same dialog carries another nonce.
    Register again;
    again.cseq = 2;
    const auto second = Send(again, phone);
    ASSERT_TRUE(second);
    EXPECT_NE(NonceOf(HeaderOf(*second, "WWW-Authenticate")), NonceOf(challenge));
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);
}

TEST_F(RegistrarTest, CredentialsRaiseRegisterUserAndAcceptGrantsExpiry) {
    HostAnswers("accept");
    const auto answer = SendWithCredentials(Register{}, phone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 200 OK");
    // The expiry setting (30 until set) is granted, in Expires and on the
    // phone's own binding.
    EXPECT_EQ(HeaderOf(*answer, "Expires"), "30");
    EXPECT_EQ(HeaderOf(*answer, "Contact"),
              "<sip:alice@127.0.0.1:" + std::to_string(phone.Port()) + ">;expires=30");
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    const auto raised = harness.Sink().EventsNamed("OnRegisterUser");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].args[0], "alice");
    EXPECT_EQ(raised[0].args[1], "127.0.0.1");
    EXPECT_EQ(raised[0].args[2], "test-phone");
    EXPECT_EQ(raised[0].args[3], "127.0.0.1");
    EXPECT_EQ(raised[0].args[4], std::to_string(phone.Port()));
    const auto success = harness.Sink().EventsNamed("OnRegisterUserSuccess");
    EXPECT_EQ(success[0].args,
              (std::vector<std::string>{"alice", "127.0.0.1", std::to_string(phone.Port()),
                                        raised[0].args[5]}));
    EXPECT_TRUE(IsBound("alice", phone));
    EXPECT_EQ(harness.Run([&] { return harness.Sink().GetErrorCode(); }), 0);
}

TEST_F(RegistrarTest, WrongPasswordGets403BadAuth) {
    HostAnswers("auth");
    const auto answer = SendWithCredentials(Register{}, phone, "guess");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 403 Forbidden (Bad auth)");
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnRegisterUserFailed")[0].args[0], "alice");
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 0u);
    EXPECT_FALSE(IsBound("alice", phone));
}

TEST_F(RegistrarTest, AuthRegisterWithTheRightPasswordRegisters) {
    HostAnswers("auth");
    const auto answer = SendWithCredentials(Register{}, phone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    EXPECT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
}

// Credentials that are right in every way but the one named: the realm must
// be this server's, the URI the REGISTER's own.
TEST_F(RegistrarTest, CredentialsForAnotherRealmOrUriGet403) {
    HostAnswers("auth");
    struct Case {
        const char* what;
        std::string realm;
        std::string uri;
    } cases[] = {{"realm", "elsewhere.example", ""}, {"uri", "127.0.0.1", "sip:other.example"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register r;
        r.call_id = "reg-other-" + std::to_string(++n);
        const auto challenge = Send(r, phone);
        ASSERT_TRUE(challenge);
        r.cseq = 2;
        r.authorization = Credentials("alice", "secret", c.realm,
                                      NonceOf(HeaderOf(*challenge, "WWW-Authenticate")),
                                      c.uri.empty() ? Uri() : c.uri);
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 403 Forbidden (Bad auth)");
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 0u);
}

TEST_F(RegistrarTest, UnknownOrForgedNonceGetsAFresh401) {
    HostAnswers("accept");
    Register r;
    const auto challenge = Send(r, phone);
    ASSERT_TRUE(challenge);
    const std::string issued = NonceOf(HeaderOf(*challenge, "WWW-Authenticate"));
    // A nonce of another dialog counts as forged too.
    Register other;
    other.call_id = "reg-other@127.0.0.1";
    const auto other_challenge = Send(other, phone);
    ASSERT_TRUE(other_challenge);
    const std::string foreign = NonceOf(HeaderOf(*other_challenge, "WWW-Authenticate"));
    for (const std::string& nonce : {std::string("0123456789abcdef"), foreign}) {
        SCOPED_TRACE(nonce);
        r.cseq += 1;
        r.authorization = Credentials("alice", "secret", "127.0.0.1", nonce, Uri());
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 401);
        const std::string fresh = NonceOf(HeaderOf(*answer, "WWW-Authenticate"));
        EXPECT_FALSE(fresh.empty());
        EXPECT_NE(fresh, nonce);
        EXPECT_NE(fresh, issued);
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);
}

TEST_F(RegistrarTest, UnreadableOrMismatchedCredentialsGet403) {
    struct Case {
        const char* authorization;
        const char* status_line;
    } cases[] = {
        // Digest credentials without nonce and response cannot be checked.
        {"Digest username=\"alice\", realm=\"127.0.0.1\"", "SIP/2.0 403 Forbidden"},
        {"Digest username=\"bob\", realm=\"127.0.0.1\", nonce=\"1\", uri=\"sip:x\", "
         "response=\"00\"",
         "SIP/2.0 403 Does not match"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        Register r;
        r.call_id = "reg-bad-" + std::to_string(++n);
        r.authorization = c.authorization;
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->substr(0, answer->find("\r\n")), c.status_line);
    }
}

TEST_F(RegistrarTest, RefreshWithTheBoundCallIdFromTheBoundAddressIsAnsweredAtOnce) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    harness.Sink().ClearEvents();

    Register refresh;
    refresh.cseq = 3;
    bool trying = true;
    const auto answer = Send(refresh, phone, &trying);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(trying);
    EXPECT_EQ(StatusOf(*answer), 200);
    EXPECT_EQ(HeaderOf(*answer, "Expires"), "30");
    EXPECT_EQ(harness.Sink().Events().size(), 0u);
    EXPECT_TRUE(IsBound("alice", phone));

    // The same from another address is challenged.
    UdpPeer elsewhere;
    const auto challenged = Send(refresh, elsewhere, &trying);
    ASSERT_TRUE(challenged);
    EXPECT_FALSE(trying);
    EXPECT_EQ(StatusOf(*challenged), 401);
}

// The nonce of an authenticated REGISTER is used up: the same REGISTER
// replayed from another address does not register that address.
TEST_F(RegistrarTest, AuthenticatedRegisterReplayedFromAnotherAddressGetsANew401) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    UdpPeer attacker;
    const auto answer = Send(last_credentials, attacker);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 401);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_FALSE(IsBound("alice", attacker));
    EXPECT_TRUE(IsBound("alice", phone));
}

TEST_F(RegistrarTest, ExpiresZeroUnregistersWithItsEvent) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    Register removal;
    removal.cseq = 5;
    removal.expires = "0";
    const auto answer = Send(removal, phone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    EXPECT_EQ(HeaderOf(*answer, "Expires"), "0");
    ASSERT_TRUE(harness.Sink().WaitFor("OnUnRegisterUser"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnUnRegisterUser")[0].args[0], "alice");
    EXPECT_FALSE(IsBound("alice", phone));
}

// A removal in a new dialog (;expires=0 in the Contact) is challenged and,
// with the right credentials, settled without asking the host.
TEST_F(RegistrarTest, AuthenticatedRemovalInANewDialogUnregisters) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    Register removal;
    removal.call_id = "reg-removal@127.0.0.1";
    removal.expires = "";
    removal.contact_suffix = ";expires=0";
    const auto answer = SendWithCredentials(removal, phone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    ASSERT_TRUE(harness.Sink().WaitFor("OnUnRegisterUser"));
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);

    // Wrong credentials for a removal: 403, still nothing for the host.
    removal.call_id = "reg-removal-2@127.0.0.1";
    const auto refused = SendWithCredentials(removal, phone, "guess");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->substr(0, refused->find("\r\n")), "SIP/2.0 403 Forbidden (Bad auth)");
}

// A removal for a name no account has is challenged, and its credentials
// refused, as an account's with a wrong password.
TEST_F(RegistrarTest, RemovalForAnUnknownAccountIsChallengedLikeAnyOther) {
    for (const char* how : {"header", "contact"}) {
        SCOPED_TRACE(how);
        Register r;
        r.user = "nobody";
        r.call_id = std::string("reg-nobody-") + how;
        if (std::string(how) == "header") {
            r.expires = "0";
        } else {
            r.expires = "";
            r.contact_suffix = ";expires=0";
        }
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 401 Unauthorized");
        const auto refused = Send(Answering(r, *answer, "anything"), phone);
        ASSERT_TRUE(refused);
        EXPECT_EQ(StatusLine(*refused), "SIP/2.0 403 Forbidden (Bad auth)");
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);
}

// A binding granted 30 s and never refreshed ends at the sixth 10-s sweep.
TEST_F(RegistrarTest, BindingThatAgesOutEndsOnTheSweepWithItsEvent) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    harness.Tick(203, 5);
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 0u);
    EXPECT_TRUE(IsBound("alice", phone));
    harness.Tick(203);
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
    EXPECT_FALSE(IsBound("alice", phone));
    harness.Tick(203, 3);
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
}

TEST_F(RegistrarTest, RefreshRestartsTheExpiry) {
    HostAnswers("accept");
    ASSERT_TRUE(SendWithCredentials(Register{}, phone));
    harness.Tick(203, 5);
    Register refresh;
    refresh.cseq = 7;
    ASSERT_TRUE(Send(refresh, phone));
    harness.Tick(203, 5);
    EXPECT_TRUE(IsBound("alice", phone));
    harness.Tick(203);
    EXPECT_FALSE(IsBound("alice", phone));
}

TEST_F(RegistrarTest, GrantedExpiryFollowsTheSetting) {
    struct Case {
        int32_t setting;
        std::string asked;  // empty: no Expires header
        std::string granted;
    } cases[] = {
        {30, "3600", "30"}, {120, "3600", "120"}, {-1, "3600", "3600"},
        {-1, "", "30"},     {120, "", "30"},
    };
    HostAnswers("accept");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " asked " + c.asked);
        harness.Run([&] { harness.Sink().SetRegisterExpiry(c.setting); });
        Register r;
        r.call_id = "reg-expiry-" + std::to_string(++n);
        r.expires = c.asked;
        const auto answer = SendWithCredentials(r, phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(HeaderOf(*answer, "Expires"), c.granted);
        EXPECT_NE(HeaderOf(*answer, "Contact").find(";expires=" + c.granted), std::string::npos);
    }
}

// A malformed expiry is 3600 (never a removal) and values cap at 2^32-1;
// then the expiry setting decides, and what is stored fits 32 bits.
TEST_F(RegistrarTest, ExpiresTableWithTheExpirySetting) {
    struct Case {
        const char* what;
        std::string expires;  // empty: no Expires header
        std::string extra;
        std::string contact_suffix;
        std::string granted_asked;  // with the setting -1
        std::string granted_fixed;  // with the setting 120
    } cases[] = {
        {"abc", "abc", "", "", "3600", "120"},
        {"empty", "", "Expires: \r\n", "", "3600", "120"},
        {"0x10", "0x10", "", "", "3600", "120"},
        {"2^32", "4294967296", "", "", "2147483647", "120"},
        {"2^32-1", "4294967295", "", "", "2147483647", "120"},
        {"3600", "3600", "", "", "3600", "120"},
        {"0", "0", "", "", "0", "0"},
        {"absent", "", "", "", "30", "30"},
        {"Contact ;expires=abc", "", "", ";expires=abc", "30", "30"},
        {"Contact ;expires=0x10", "3600", "", ";expires=0x10", "3600", "120"},
    };
    HostAnswers("accept");
    int n = 0;
    for (const int32_t setting : {-1, 120}) {
        harness.Run([&] { harness.Sink().SetRegisterExpiry(setting); });
        for (const Case& c : cases) {
            const std::string granted = setting == -1 ? c.granted_asked : c.granted_fixed;
            SCOPED_TRACE(std::string(c.what) + ", setting " + std::to_string(setting));
            Register r;
            r.call_id = "reg-expires-" + std::to_string(++n);
            r.expires = c.expires;
            r.extra = c.extra;
            r.contact_suffix = c.contact_suffix;
            const auto answer = SendWithCredentials(r, phone);
            ASSERT_TRUE(answer);
            EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
            EXPECT_EQ(HeaderOf(*answer, "Expires"), granted);
            EXPECT_NE(HeaderOf(*answer, "Contact").find(";expires=" + granted), std::string::npos);
            if (granted == "0") {
                EXPECT_FALSE(IsBound("alice", phone));
                continue;
            }
            EXPECT_TRUE(IsBound("alice", phone));
            EXPECT_EQ(std::to_string(harness.Run([&] {
                          return harness.Layer().Services().registrar->FindUser("alice")->expiry;
                      })),
                      granted);
        }
    }
}

TEST_F(RegistrarTest, AccountNamesMatchWithoutRegardToCase) {
    harness.Run([&] { return harness.Sink().AddUser("Bob", "pw"); });
    HostAnswers("auth");
    Register r;
    r.user = "bOB";
    r.call_id = "reg-bob";
    const auto answer = SendWithCredentials(r, phone, "pw");
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    EXPECT_TRUE(IsBound("BOB", phone));
    EXPECT_TRUE(IsBound("bob", phone));
}

class RegistrarHostTest : public RegistrarTest {
  protected:
    // A REGISTER that waits for the host; its registration id.
    int32_t Waiting(const std::string& call_id) {
        Register r;
        r.call_id = call_id;
        return RegistrarWire::Waiting(r, phone);
    }
    int32_t Error() {
        return harness.Run([&] { return harness.Sink().GetErrorCode(); });
    }
};

TEST_F(RegistrarHostTest, RejectRegisterChecksTheStatus) {
    const int32_t id = Waiting("reg-reject");
    ASSERT_NE(id, -1);
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().RejectRegister(id, 603, "Decline"); }));
    EXPECT_EQ(Error(), 228);
    EXPECT_FALSE(phone.Receive(milliseconds(300)));
    EXPECT_TRUE(harness.Run([&] { return harness.Sink().RejectRegister(id, -1, "ignored"); }));
    EXPECT_EQ(Error(), 0);
    const auto answer = phone.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 403 Forbidden");
    // Answered: nothing more to answer.
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
    EXPECT_EQ(Error(), 232);
}

TEST_F(RegistrarHostTest, UnknownIdAndRemovedAccountAreErrors) {
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AcceptRegister(12345); }));
    EXPECT_EQ(Error(), 231);
    const int32_t id = Waiting("reg-removed");
    ASSERT_NE(id, -1);
    harness.Run([&] { harness.Sink().RemoveUser("ALICE"); });
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
    EXPECT_EQ(Error(), 224);
    const auto answer = phone.Receive();
    ASSERT_TRUE(answer);
    // Answered as a wrong password is: no answer tells which names exist.
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 403 Forbidden (Bad auth)");
}

// A pending REGISTER lives until the second 60-s sweep after it last moved.
TEST_F(RegistrarHostTest, PendingRegisterIsDroppedAtTheSecondSweep) {
    const int32_t id = Waiting("reg-swept");
    ASSERT_NE(id, -1);
    harness.Tick(202);
    const int32_t kept = Waiting("reg-kept");
    harness.Tick(202);
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
    EXPECT_EQ(Error(), 231);
    EXPECT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(kept); }));
    EXPECT_EQ(Error(), 0);
}

TEST_F(RegistrarHostTest, LongNamesAreRefusedBeforeAnythingElse) {
    const std::string longest(1024, 'a'), too_long(1025, 'a');
    EXPECT_TRUE(harness.Run([&] { return harness.Sink().AddUser(longest.c_str(), "x"); }));
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AddUser(too_long.c_str(), "x"); }));
    EXPECT_EQ(Error(), 225);
    harness.Run([&] { harness.Sink().RemoveUser(too_long.c_str()); });
    EXPECT_TRUE(harness.Run([&] {
        return harness.Layer().Services().registrar->FindUser(longest.c_str()) != nullptr;
    }));
}

// The 200 to a REGISTER that waited names the server as it is named when the
// host decides, also when the name changed while the REGISTER waited.
TEST_F(RegistrarHostTest, AcceptedAnswerCarriesTheUserAgentOfTheDecision) {
    struct Case {
        const char* name;
        const char* set_while_waiting;  // null: unchanged
        const char* expected;
    };
    const Case cases[] = {
        {"unchanged", nullptr, "KivServerSDK/5.6"},
        {"renamed", "Renamed/2.0", "Renamed/2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = Waiting(std::string("reg-agent-") + c.name);
        ASSERT_NE(id, -1);
        if (c.set_while_waiting) harness.Run([&] { kiv::SetUserAgentText(c.set_while_waiting); });
        EXPECT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
        harness.Run([] { kiv::SetUserAgentText("KivServerSDK/5.6"); });
        const auto answer = phone.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 200);
        EXPECT_EQ(HeaderOf(*answer, "User-Agent"), c.expected);
    }
}

}  // namespace
