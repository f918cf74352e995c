// The chat, presence and busy-lamp services on the wire: a SIP layer on a
// free port of 127.0.0.1 (manual tick, scripted sink) and phones that are UDP
// peers sending raw requests and answering the layer's. A phone registers
// with digest credentials like a real one; the sink accepts every
// registration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

inline std::string ParamOf(const std::string& header, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(header, m, std::regex(name + "=\"([^\"]*)\""))) return "";
    return m[1];
}

inline std::string DigestCredentials(const std::string& method, const std::string& user,
                                     const std::string& password, const std::string& realm,
                                     const std::string& nonce, const std::string& uri) {
    kiv::DigestHex response;
    kiv::DigestResponse(user.c_str(), password.c_str(), method.c_str(), uri.c_str(), realm.c_str(),
                        nonce.c_str(), response);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5";
}

inline std::string FirstLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

// A request line by line: the start line and headers, a body.
struct RawRequest {
    std::string method = "MESSAGE";
    std::string request_uri;  // empty: sip:<to user>@127.0.0.1:<layer port>
    std::string from_user = "bob";
    std::string to_user = "carol";
    std::string call_id = "chat-1@127.0.0.1";
    int cseq = 1;
    std::string branch;  // empty: made from the CSeq and port
    std::string content_type = "text/plain";
    std::string body = "hello";
    std::vector<std::string> headers;  // more "Name: value" lines
};

class ChatWire : public ::testing::Test {
  protected:
    ChatWire() = default;
    explicit ChatWire(SipLayerHarness::Options options) : harness(std::move(options)) {}

    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        harness.Run([&] {
            harness.Sink().AddUser("alice", "secret");
            harness.Sink().AddUser("bob", "bobpass");
            harness.Sink().On("OnRegisterUser", [](ScriptedSipSink& sink, const SipEvent& e) {
                sink.AuthRegister(std::stoi(e.args[5]));
            });
        });
    }

    std::string LayerUri(const std::string& user) const {
        return "sip:" + user + "@127.0.0.1:" + std::to_string(harness.Port());
    }

    std::string Text(const RawRequest& r, const UdpPeer& from) const {
        const std::string port = std::to_string(from.Port());
        const std::string uri = r.request_uri.empty() ? LayerUri(r.to_user) : r.request_uri;
        const std::string branch =
            r.branch.empty() ? "z9hG4bK-" + std::to_string(r.cseq) + "-" + port : r.branch;
        std::string text = r.method + " " + uri + " SIP/2.0\r\n";
        text += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=" + branch + ";rport\r\n";
        text += "Max-Forwards: 70\r\n";
        text += "From: <sip:" + r.from_user + "@127.0.0.1>;tag=f" + port + "\r\n";
        text += "To: <sip:" + r.to_user + "@127.0.0.1>\r\n";
        text += "Call-ID: " + r.call_id + "\r\n";
        text += "CSeq: " + std::to_string(r.cseq) + " " + r.method + "\r\n";
        text += "Contact: <sip:" + r.from_user + "@127.0.0.1:" + port + ">\r\n";
        for (const std::string& h : r.headers) text += h + "\r\n";
        if (!r.content_type.empty()) text += "Content-Type: " + r.content_type + "\r\n";
        text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
        return text;
    }

    void Send(UdpPeer& from, const RawRequest& r) {
        ASSERT_TRUE(from.SendTo(harness.Port(), Text(r, from)));
    }

    // The next datagram whose first line starts with the prefix (others are skipped).
    std::optional<std::string> ReceiveStarting(
        UdpPeer& peer, const std::string& prefix,
        std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        for (int i = 0; i < 20; ++i) {
            auto got = peer.Receive(timeout);
            if (!got) return std::nullopt;
            if (got->rfind(prefix, 0) == 0) return got;
        }
        return std::nullopt;
    }

    // The phone registers as the user with digest credentials; true once bound.
    bool RegisterPhone(UdpPeer& phone, const std::string& user, const std::string& password) {
        const std::string port = std::to_string(phone.Port());
        const std::string uri = "sip:127.0.0.1:" + std::to_string(harness.Port());
        auto text = [&](int cseq, const std::string& auth) {
            std::string t = "REGISTER " + uri + " SIP/2.0\r\n";
            t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-reg" +
                 std::to_string(cseq) + "-" + port + ";rport\r\n";
            t += "Max-Forwards: 70\r\n";
            t += "From: <sip:" + user + "@127.0.0.1>;tag=r" + port + "\r\n";
            t += "To: <sip:" + user + "@127.0.0.1>\r\n";
            t += "Call-ID: reg-" + user + "-" + port + "@127.0.0.1\r\n";
            t += "CSeq: " + std::to_string(cseq) + " REGISTER\r\n";
            t += "Contact: <sip:" + user + "@127.0.0.1:" + port + ">\r\n";
            t += "Expires: 3600\r\n";
            if (!auth.empty()) t += "Authorization: " + auth + "\r\n";
            t += "Content-Length: 0\r\n\r\n";
            return t;
        };
        if (!phone.SendTo(harness.Port(), text(1, ""))) return false;
        auto challenge = ReceiveStarting(phone, "SIP/2.0 401");
        if (!challenge) return false;
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        const std::string auth = DigestCredentials(
            "REGISTER", user, password, ParamOf(www, "realm"), ParamOf(www, "nonce"), uri);
        const size_t before = harness.Sink().Count("OnRegisterUserSuccess");
        if (!phone.SendTo(harness.Port(), text(2, auth))) return false;
        if (!ReceiveStarting(phone, "SIP/2.0 200")) return false;
        return harness.Sink().WaitFor("OnRegisterUserSuccess", before + 1);
    }

    int32_t LastError() {
        return harness.Run([&] { return harness.Layer().GetErrorCode(); });
    }

    SipLayerHarness harness;
};

}  // namespace kiv::test
