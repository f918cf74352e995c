// The registrar alone: no socket, no engine thread, no layer. A small fake
// stands in for the layer as the registrar's context and events interface; it
// records every datagram the registrar sends and every event it raises, with
// whether the user's binding was stored at the moment the event was raised.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPLayerTick.h"
#include "engine/sip/SIPMessage.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::Replace;
using kiv::test::StatusOf;

constexpr uint32_t kPhoneIp = 0x0100007fu;  // 127.0.0.1
constexpr uint16_t kPhonePort = 5062;

struct Sent {
    std::string text;
    uint32_t ip = 0;
    uint16_t port = 0;
};

struct Raised {
    std::string name;  // the event without its Raise prefix
    std::string user;
    std::string domain;
    std::string user_agent;
    uint32_t ip = 0;
    int32_t port = 0;
    int32_t reg_id = 0;
    // The user's binding (at the event's address, when it names one) was
    // stored when the event was raised.
    bool bound = false;
};

// The layer as the registrar sees it.
class FakeLayer : public kiv::SipServiceContext, public kiv::SipUserEvents {
  public:
    void SendToAddress(const char* text, uint32_t ip, uint16_t port) override {
        sent.push_back({text, ip, port});
    }
    void SendToHost(const char* text, const char*, int32_t) override {
        sent.push_back({text, 0, 0});
    }
    const std::string& GetDomainRealm() const override { return realm; }
    uint32_t ResolveHost(const char*) override { return 0; }
    bool ChooseLocalAddress(uint32_t, kiv::SipLocalAddress&) override { return false; }
    const CUserObject* FindUser(const char* user) override {
        return registrar ? registrar->FindUser(user) : nullptr;
    }
    bool LineProxy(int32_t, std::string&) override { return false; }

    void RaiseRegisterUser(const char* user, const char* domain, const char* user_agent,
                           uint32_t ip, int32_t port, int32_t reg_id) override {
        Raised r = Event("RegisterUser", user, ip, port, reg_id);
        r.domain = domain;
        r.user_agent = user_agent;
        raised.push_back(r);
    }
    void RaiseRegisterUserSuccess(const kiv::SipBinding& b, int32_t reg_id) override {
        raised.push_back(Event("RegisterUserSuccess", b.user, b.source_ip, b.source_port, reg_id));
    }
    void RaiseRegisterUserFailed(const char* user, uint32_t ip, int32_t port,
                                 int32_t reg_id) override {
        raised.push_back(Event("RegisterUserFailed", user, ip, port, reg_id));
    }
    void RaiseUnRegisterUser(const char* user) override {
        raised.push_back(Event("UnRegisterUser", user));
    }
    void RaiseSendSuccessVM(int32_t) override { raised.push_back(Event("SendSuccessVM")); }
    void RaiseSendTimeoutVM(int32_t) override { raised.push_back(Event("SendTimeoutVM")); }

    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const Raised& r : raised) names.push_back(r.name);
        return names;
    }

    std::string realm = "example.org";
    kiv::Registrar* registrar = nullptr;
    std::vector<Sent> sent;
    std::vector<Raised> raised;

  private:
    Raised Event(const char* name, const char* user = nullptr, uint32_t ip = 0, int32_t port = 0,
                 int32_t reg_id = 0) {
        Raised r;
        r.name = name;
        r.user = user ? user : "";
        r.ip = ip;
        r.port = port;
        r.reg_id = reg_id;
        if (!user || !registrar) return r;
        if (port) {
            r.bound = registrar->FindBinding(user, ip, static_cast<uint16_t>(port)) != nullptr;
        } else {
            const CUserObject* account = registrar->FindUser(user);
            r.bound = account && account->IsRegistered();
        }
        return r;
    }
};

struct Register {
    std::string user = "alice";
    std::string call_id = "alone-1@127.0.0.1";
    int cseq = 1;
    std::string expires = "3600";
    std::string authorization;  // the whole header value, or empty
};

std::string NonceOf(const std::string& challenge) {
    std::smatch m;
    if (!std::regex_search(challenge, m, std::regex("nonce=\"([^\"]*)\""))) return "";
    return m[1];
}

// Credentials as a phone computes them over the challenge's nonce.
std::string Credentials(const std::string& user, const std::string& password,
                        const std::string& nonce) {
    const std::string realm = "example.org", uri = "sip:example.org";
    kiv::DigestHex response;
    kiv::DigestResponse(user.c_str(), password.c_str(), "REGISTER", uri.c_str(), realm.c_str(),
                        nonce.c_str(), response);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5";
}

class RegistrarAloneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        layer.registrar = &registrar;
        registrar.AddUser("alice", "secret");
    }

    // Hands the REGISTER to the registrar as the dispatch does; what it sent back.
    std::vector<Sent> Deliver(const Register& r) {
        std::string text =
            "REGISTER sip:example.org SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-{cseq};rport\r\n"
            "Max-Forwards: 70\r\n"
            "From: <sip:{user}@example.org>;tag=f{cseq}\r\n"
            "To: <sip:{user}@example.org>\r\n"
            "Call-ID: {callid}\r\n"
            "CSeq: {cseq} REGISTER\r\n"
            "Contact: <sip:{user}@127.0.0.1:5062>\r\n"
            "User-Agent: test-phone\r\n";
        if (!r.expires.empty()) text += "Expires: " + r.expires + "\r\n";
        if (!r.authorization.empty()) text += "Authorization: " + r.authorization + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        text = Replace(text, "{cseq}", std::to_string(r.cseq));
        text = Replace(text, "{user}", r.user);
        text = Replace(text, "{callid}", r.call_id);

        layer.sent.clear();
        auto arena = std::make_unique<kiv::SipArena>();
        CSIPMessage message;
        EXPECT_TRUE(message.Parse(text.c_str(), *arena));
        const kiv::SipInbound in{message, text.c_str(), kPhoneIp, kPhonePort, *arena};
        kiv::SipLocalAddress local;
        std::snprintf(local.host, sizeof local.host, "127.0.0.1");
        local.port = 5060;
        registrar.OnRequestREGISTER(in, local);
        return layer.sent;
    }

    // The last answer of a delivery, other than 100.
    static std::string FinalOf(const std::vector<Sent>& sent) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (StatusOf(it->text) != 100) return it->text;
        return "";
    }

    // A challenged REGISTER, then the same with credentials: it waits for the
    // host under the id of the RegisterUser event (-1 when none came).
    int32_t WaitingRegister(const std::string& password) {
        Register r;
        const std::string challenge = FinalOf(Deliver(r));
        r.cseq = 2;
        r.authorization =
            Credentials("alice", password, NonceOf(HeaderOf(challenge, "WWW-Authenticate")));
        waiting = r;
        Deliver(r);
        if (layer.raised.empty() || layer.raised.back().name != "RegisterUser") return -1;
        return layer.raised.back().reg_id;
    }

    bool IsBound() { return registrar.FindBinding("alice", kPhoneIp, kPhonePort) != nullptr; }

    FakeLayer layer;
    kiv::Registrar registrar{layer, layer};
    Register waiting;  // the REGISTER of the last WaitingRegister
};

// Over UDP a REGISTER gets no 100 Trying: the challenge is the only answer.
TEST_F(RegistrarAloneTest, FirstRegisterGetsAChallengeOverTheRealmWithoutTrying) {
    const std::vector<Sent> sent = Deliver(Register{});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text.substr(0, sent[0].text.find("\r\n")), "SIP/2.0 401 Unauthorized");
    EXPECT_TRUE(
        std::regex_match(HeaderOf(sent[0].text, "WWW-Authenticate"),
                         std::regex("Digest realm=\"example\\.org\", nonce=\"[0-9a-f]+\"")));
    for (const Sent& s : sent) {
        EXPECT_EQ(s.ip, kPhoneIp);
        EXPECT_EQ(s.port, kPhonePort);
    }
    EXPECT_TRUE(layer.raised.empty());
    EXPECT_FALSE(IsBound());
}

TEST_F(RegistrarAloneTest, RightPasswordStoresTheBindingBeforeTheSuccessEvent) {
    const int32_t reg_id = WaitingRegister("secret");
    ASSERT_NE(reg_id, -1);
    const Raised& waiting = layer.raised.back();
    EXPECT_EQ(waiting.user, "alice");
    EXPECT_EQ(waiting.domain, "example.org");
    EXPECT_EQ(waiting.user_agent, "test-phone");
    EXPECT_EQ(waiting.ip, kPhoneIp);
    EXPECT_EQ(waiting.port, kPhonePort);
    EXPECT_FALSE(waiting.bound);
    EXPECT_TRUE(layer.sent.empty());  // nothing yet: the host decides

    layer.sent.clear();
    EXPECT_EQ(registrar.AuthRegister(reg_id), 0);
    ASSERT_EQ(layer.sent.size(), 1u);
    EXPECT_EQ(layer.sent[0].text.substr(0, layer.sent[0].text.find("\r\n")), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(layer.sent[0].text, "Expires"), "30");
    EXPECT_EQ(layer.sent[0].ip, kPhoneIp);
    EXPECT_EQ(layer.sent[0].port, kPhonePort);
    EXPECT_EQ(layer.EventNames(),
              (std::vector<std::string>{"RegisterUser", "RegisterUserSuccess"}));
    const Raised& success = layer.raised.back();
    EXPECT_EQ(success.user, "alice");
    EXPECT_EQ(success.ip, kPhoneIp);
    EXPECT_EQ(success.port, kPhonePort);
    EXPECT_EQ(success.reg_id, reg_id);
    EXPECT_TRUE(success.bound);
    EXPECT_TRUE(IsBound());
    // Answered: nothing more to answer.
    EXPECT_EQ(registrar.AcceptRegister(reg_id), 232);
}

TEST_F(RegistrarAloneTest, WrongPasswordGets403AndStoresNothing) {
    const int32_t reg_id = WaitingRegister("guess");
    ASSERT_NE(reg_id, -1);
    layer.sent.clear();
    EXPECT_EQ(registrar.AuthRegister(reg_id), 0);
    ASSERT_EQ(layer.sent.size(), 1u);
    EXPECT_EQ(layer.sent[0].text.substr(0, layer.sent[0].text.find("\r\n")),
              "SIP/2.0 403 Forbidden (Bad auth)");
    EXPECT_EQ(layer.EventNames(), (std::vector<std::string>{"RegisterUser", "RegisterUserFailed"}));
    const Raised& failed = layer.raised.back();
    EXPECT_EQ(failed.user, "alice");
    EXPECT_EQ(failed.ip, kPhoneIp);
    EXPECT_EQ(failed.port, kPhonePort);
    EXPECT_EQ(failed.reg_id, reg_id);
    EXPECT_FALSE(failed.bound);
    EXPECT_FALSE(IsBound());
}

// Whichever way a binding ends, it is dropped before UnRegisterUser is raised.
TEST_F(RegistrarAloneTest, BindingIsDroppedBeforeTheUnRegisterEvent) {
    struct Case {
        const char* how;
        bool by_phone;  // else the binding ages out
    } cases[] = {{"removal by the phone", true}, {"ageing out on the 10-s sweep", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        layer.raised.clear();
        const int32_t reg_id = WaitingRegister("secret");
        ASSERT_NE(reg_id, -1);
        ASSERT_EQ(registrar.AcceptRegister(reg_id), 0);
        ASSERT_TRUE(IsBound());
        if (c.by_phone) {
            Register removal;
            removal.cseq = 5;
            removal.expires = "0";
            EXPECT_EQ(StatusOf(FinalOf(Deliver(removal))), 200);
        } else {
            // Granted 30 s, it ends at the sixth sweep.
            for (int i = 0; i < 5; ++i) registrar.OnLayerTimer(kiv::kTimer10s);
            EXPECT_TRUE(IsBound());
            registrar.OnLayerTimer(kiv::kTimer10s);
        }
        ASSERT_EQ(layer.raised.back().name, "UnRegisterUser");
        EXPECT_EQ(layer.raised.back().user, "alice");
        EXPECT_FALSE(layer.raised.back().bound);
        EXPECT_FALSE(IsBound());
    }
}

// An answered record keeps its answer for retransmissions, and goes at the
// first sweep after its nonce has expired (the phone has stopped
// retransmitting by then), taking every byte it kept.
TEST_F(RegistrarAloneTest, AnsweredRecordKeepsItsAnswerUntilItsNonceHasExpired) {
    const int64_t start = 1000000;
    int64_t now = start;
    CUserRegPool& records = registrar.Registrations();
    records.SetClock([&] { return now; });
    const int32_t reg_id = WaitingRegister("guess");
    ASSERT_NE(reg_id, -1);
    EXPECT_EQ(records.GetCount(), 1);
    EXPECT_GT(records.GetKeptBytes(), 0u);
    layer.sent.clear();
    ASSERT_EQ(registrar.AuthRegister(reg_id), 0);
    ASSERT_EQ(layer.sent.size(), 1u);
    const std::string answer = layer.sent[0].text;

    struct Step {
        const char* what;
        int64_t later_ms;
        int32_t records;
    } steps[] = {
        {"just answered", 0, 1},
        {"a millisecond before its nonce expires", CUserRegPool::kNonceLifetimeMs - 1, 1},
        {"its nonce has expired", CUserRegPool::kNonceLifetimeMs, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        now = start + step.later_ms;
        registrar.OnLayerTimer(kiv::kTimer60s);
        EXPECT_EQ(records.GetCount(), step.records);
        if (step.records == 0) break;
        const std::vector<Sent> again = Deliver(waiting);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].text, answer);
    }
    EXPECT_EQ(records.GetKeptBytes(), 0u);
    // Gone with its record, the retransmission's nonce is too old: a fresh challenge.
    EXPECT_EQ(StatusOf(FinalOf(Deliver(waiting))), 401);
    EXPECT_EQ(layer.EventNames(), (std::vector<std::string>{"RegisterUser", "RegisterUserFailed"}));
}

// An answered record keeps what its answer was, not the texts: fewer bytes
// than the answer itself. A retransmission of the answered REGISTER gets the
// same bytes again, whatever the answer was; a repeat over the same nonce
// and CSeq whose text differs gets nothing.
TEST_F(RegistrarAloneTest, RetransmissionGetsTheSameBytesAndAChangedRepeatNothing) {
    CUserRegPool& records = registrar.Registrations();
    struct Case {
        const char* what;
        const char* password;
        int32_t status;  // the answer to the REGISTER with credentials
        bool removal;    // a removal, settled without the host
        bool by_host;    // else the host's AuthRegister decides
    } cases[] = {
        {"wrong password", "guess", 403, false, false},
        {"refused by the host with its reason", "secret", 486, false, true},
        {"removal settled at once", "secret", 200, true, false},
    };
    int call = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register r;
        r.call_id = "answered-" + std::to_string(++call) + "@127.0.0.1";
        if (c.removal) r.expires = "0";
        const std::string challenge = FinalOf(Deliver(r));
        r.cseq = 2;
        r.authorization =
            Credentials("alice", c.password, NonceOf(HeaderOf(challenge, "WWW-Authenticate")));
        std::string answer = FinalOf(Deliver(r));
        if (!c.removal) {
            ASSERT_EQ(layer.raised.back().name, "RegisterUser");
            const int32_t reg_id = layer.raised.back().reg_id;
            layer.sent.clear();
            ASSERT_EQ(c.by_host ? registrar.RejectRegister(reg_id, 486, "Busy Here Now")
                                : registrar.AuthRegister(reg_id),
                      0);
            ASSERT_EQ(layer.sent.size(), 1u);
            answer = layer.sent[0].text;
        }
        ASSERT_EQ(StatusOf(answer), c.status);
        if (c.by_host) {
            EXPECT_NE(answer.find(" 486 Busy Here Now\r\n"), std::string::npos);
        }
        EXPECT_EQ(records.GetCount(), call);
        EXPECT_LT(records.GetKeptBytes(), static_cast<size_t>(call) * answer.size());

        const std::vector<Sent> again = Deliver(r);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].text, answer);
        Register changed = r;
        changed.expires = "1800";
        EXPECT_TRUE(Deliver(changed).empty());
    }
}

}  // namespace

namespace {

// A record's key: eight hexadecimal digits of the address and four of the
// port, then at most kMaxCallId bytes of the Call-ID.
TEST(RegistrarKeyTest, KeyIsAddressPortAndTheCallIdCutToItsBound) {
    const std::string longest(CUserRegPool::kMaxCallId, 'c');
    struct Case {
        std::string call_id;
        uint32_t ip;
        uint16_t port;
        std::string key;
    } cases[] = {
        {"abc@h", 0x0100007fu, 5060, "0100007f13c4abc@h"},
        {"", 0, 0, "000000000000"},
        {"x", 0xffffffffu, 0xffff, "ffffffffffffx"},
        {longest, 0x0a000001u, 1, "0a0000010001" + longest},
        {longest + "tail", 0x0a000001u, 1, "0a0000010001" + longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char key[CUserRegPool::kKeySize];
        CUserRegPool::MakeKey(c.call_id.c_str(), c.ip, c.port, key);
        EXPECT_EQ(std::string(key), c.key);
    }
    char key[CUserRegPool::kKeySize];
    CUserRegPool::MakeKey(nullptr, 0x0100007fu, 5060, key);
    EXPECT_EQ(std::string(key), "0100007f13c4");
}

}  // namespace
