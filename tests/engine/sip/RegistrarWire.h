// The registrar on the wire, as the registrar tests drive it: a SIP layer on
// a free port of 127.0.0.1 with a scripted sink in the host's place, phones
// that are UDP peers sending raw REGISTER requests, and the layer's sweeps
// driven by hand. No REGISTER over UDP is ever answered 100 Trying: every
// test checks that at its end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "engine/sip/Digest.h"
#include "engine/sip/Registrar.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

struct Register {
    std::string user = "alice";
    std::string call_id = "reg-1@127.0.0.1";
    int cseq = 1;
    std::string expires = "3600";  // empty: no Expires header
    std::string contact_suffix;    // after the Contact address, e.g. ";expires=0"
    std::string authorization;     // the whole header value, or empty
    std::string extra;             // more header lines, each ending in CRLF
    std::string uri;               // the Request-URI; empty: the server's address
};

inline std::string NonceOf(const std::string& challenge) {
    std::smatch m;
    if (!std::regex_search(challenge, m, std::regex("nonce=\"([^\"]*)\""))) return "";
    return m[1];
}

// Credentials as a phone computes them (no qop: the server offers none).
inline std::string Credentials(const std::string& user, const std::string& password,
                               const std::string& realm, const std::string& nonce,
                               const std::string& uri) {
    kiv::DigestHex response;
    kiv::DigestResponse(user.c_str(), password.c_str(), "REGISTER", uri.c_str(), realm.c_str(),
                        nonce.c_str(), response);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5";
}

inline std::string StatusLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

class RegistrarWire : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        harness.Run([&] { return harness.Sink().AddUser("alice", "secret"); });
    }
    void TearDown() override { EXPECT_EQ(tryings, 0) << "a REGISTER over UDP got 100 Trying"; }

    std::string Uri() const { return "sip:127.0.0.1:" + std::to_string(harness.Port()); }

    std::string Text(const Register& r, const UdpPeer& from) const {
        std::string text =
            "REGISTER {uri} SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:{port};branch=z9hG4bK-{cseq}-{port};rport\r\n"
            "Max-Forwards: 70\r\n"
            "From: <sip:{user}@127.0.0.1>;tag=f{cseq}\r\n"
            "To: <sip:{user}@127.0.0.1>\r\n"
            "Call-ID: {callid}\r\n"
            "CSeq: {cseq} REGISTER\r\n"
            "Contact: <sip:{user}@127.0.0.1:{port}>{suffix}\r\n"
            "User-Agent: test-phone\r\n";
        if (!r.expires.empty()) text += "Expires: " + r.expires + "\r\n";
        if (!r.authorization.empty()) text += "Authorization: " + r.authorization + "\r\n";
        text += r.extra;
        text += "Content-Length: 0\r\n\r\n";
        text = Replace(text, "{uri}", r.uri.empty() ? Uri() : r.uri);
        text = Replace(text, "{port}", std::to_string(from.Port()));
        text = Replace(text, "{cseq}", std::to_string(r.cseq));
        text = Replace(text, "{user}", r.user);
        text = Replace(text, "{callid}", r.call_id);
        return Replace(text, "{suffix}", r.contact_suffix);
    }

    // Sends the REGISTER; the first answer other than 100 (and whether a 100 came first).
    std::optional<std::string> Send(const Register& r, UdpPeer& from, bool* trying = nullptr) {
        from.SendTo(harness.Port(), Text(r, from));
        if (trying) *trying = false;
        for (int i = 0; i < 3; ++i) {
            auto answer = from.Receive(std::chrono::milliseconds(3000));
            if (!answer) return answer;
            if (StatusOf(*answer) != 100) return answer;
            ++tryings;
            if (trying) *trying = true;
        }
        return std::nullopt;
    }

    // The request over the nonce of a challenge: the next CSeq, with credentials.
    Register Answering(Register r, const std::string& challenge,
                       const std::string& password = "secret") const {
        r.cseq += 1;
        r.authorization = Credentials(r.user, password, "127.0.0.1",
                                      NonceOf(HeaderOf(challenge, "WWW-Authenticate")),
                                      r.uri.empty() ? Uri() : r.uri);
        return r;
    }

    // A 401 then the answer to the credentials over its nonce.
    std::optional<std::string> SendWithCredentials(Register r, UdpPeer& from,
                                                   const std::string& password = "secret") {
        const auto challenge = Send(r, from);
        if (!challenge || StatusOf(*challenge) != 401) return std::nullopt;
        last_credentials = Answering(r, *challenge, password);
        return Send(last_credentials, from);
    }

    // Sends credentials over a fresh challenge and waits until the REGISTER
    // waits for the host; its registration id, or -1.
    int32_t Waiting(Register r, UdpPeer& from, const std::string& password = "secret") {
        const auto challenge = Send(r, from);
        if (!challenge || StatusOf(*challenge) != 401) return -1;
        last_credentials = Answering(r, *challenge, password);
        const size_t before = harness.Sink().Count("OnRegisterUser");
        from.SendTo(harness.Port(), Text(last_credentials, from));
        if (!harness.Sink().WaitFor("OnRegisterUser", before + 1)) return -1;
        return std::stoi(harness.Sink().EventsNamed("OnRegisterUser").back().args[5]);
    }

    // The sink answers every REGISTER that waits for it.
    void HostAnswers(const std::string& how) {
        harness.Run([&] {
            harness.Sink().On("OnRegisterUser", [how](ScriptedSipSink& sink, const SipEvent& e) {
                const int32_t id = std::stoi(e.args[5]);
                if (how == "accept") sink.AcceptRegister(id);
                if (how == "auth") sink.AuthRegister(id);
            });
        });
    }

    bool IsBound(const std::string& user, const UdpPeer& at) {
        return harness.Run([&] {
            return harness.Layer().Services().registrar->FindBinding(user.c_str(), 0x0100007fu,
                                                                     at.Port()) != nullptr;
        });
    }

    // The registrar's table of REGISTER records (on the engine thread only).
    CUserRegPool& Records() {
        auto* registrar = dynamic_cast<kiv::Registrar*>(harness.Layer().Services().registrar.get());
        return registrar->Registrations();
    }
    int32_t RecordCount() {
        return harness.Run([&] { return Records().GetCount(); });
    }
    size_t KeptBytes() {
        return harness.Run([&] { return Records().GetKeptBytes(); });
    }

    // The layer's back-off on failed credentials (on the engine thread only).
    kiv::CredentialGuard& Guard() { return harness.Layer().Credentials(); }

    // The registrar and the back-off read clock_ms from here on.
    void UseTestClock() {
        harness.Run([&] {
            Records().SetClock([this] { return clock_ms.load(); });
            Guard().SetClock([this] { return clock_ms.load(); });
        });
    }

    // Before the harness: the registrar may read it until the harness is gone.
    std::atomic<int64_t> clock_ms{1000000};
    SipLayerHarness harness;
    UdpPeer phone;
    Register last_credentials;
    int tryings = 0;
};

}  // namespace kiv::test
