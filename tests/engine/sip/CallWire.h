// Calls on the wire, as the call tests drive them: a SIP layer on a free port
// of 127.0.0.1 with its real media bridge, a scripted sink in the host's
// place and the layer's timers driven by hand; a phone that is a UDP peer
// sending raw requests and answers, with a second UDP peer as its RTP port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/PacketRTP.h"
#include "engine/sip/Digest.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPCall.h"
#include "engine/sip/SIPCallPool.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

// An SDP offer of the phone; its RTP port is filled in when it is sent.
struct Offer {
    std::string codecs = "8 0 101";
    std::string rtpmaps =
        "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";
    std::string address = "127.0.0.1";
    std::string direction = "sendrecv";  // empty: no direction line
};

// An INVITE (or any request of the dialog) of the phone.
struct Request {
    std::string method = "INVITE";
    std::string call_id = "call-1@127.0.0.1";
    int cseq = 1;
    std::string from_tag = "ph1";
    std::string to_tag;  // empty: none
    std::string user = "alice";
    std::string display = "Alice";
    std::string request_user = "service";
    std::string extra;  // more header lines, each ending in CRLF
    std::string body;   // as sent; "offer" puts the phone's SDP offer
    Offer offer;
    std::string branch;  // the top Via branch; empty: a fresh one
};

inline std::string NonceOf(const std::string& challenge) {
    std::smatch m;
    if (!std::regex_search(challenge, m, std::regex("nonce=\"([^\"]*)\""))) return "";
    return m[1];
}

inline std::string StatusLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

// Credentials for an INVITE as a phone computes them (no qop: none is offered).
inline std::string InviteCredentials(const std::string& user, const std::string& password,
                                     const std::string& realm, const std::string& nonce,
                                     const std::string& uri) {
    kiv::DigestHex response;
    kiv::DigestResponse(user.c_str(), password.c_str(), "INVITE", uri.c_str(), realm.c_str(),
                        nonce.c_str(), response);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5";
}

inline SipLayerHarness::Options CallHarness() {
    SipLayerHarness::Options options;
    options.outbound_log = true;
    return options;
}

class CallWire : public ::testing::Test {
  protected:
    explicit CallWire(SipLayerHarness::Options options = CallHarness())
        : harness(std::move(options)) {}
    void SetUp() override { ASSERT_TRUE(harness.Start()); }

    std::string EngineUri(const std::string& user = "service") const {
        return "sip:" + user + "@127.0.0.1:" + std::to_string(harness.Port());
    }

    std::string Sdp(const Offer& o) const {
        std::string sdp = "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 " + o.address +
                          "\r\nt=0 0\r\nm=audio " + std::to_string(media.Port()) + " RTP/AVP " +
                          o.codecs + "\r\n" + o.rtpmaps;
        if (!o.direction.empty()) sdp += "a=" + o.direction + "\r\n";
        return sdp;
    }

    std::string Text(const Request& r) const {
        const std::string body = r.body == "offer" ? Sdp(r.offer) : r.body;
        const std::string method = r.method;
        std::string text =
            method + " " + EngineUri(r.request_user) +
            " SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:{port};branch=z9hG4bK-{branch};rport\r\n"
            "From: \"" +
            r.display + "\" <sip:" + r.user + "@127.0.0.1:{port}>;tag=" + r.from_tag +
            "\r\n"
            "To: <" +
            EngineUri(r.request_user) + ">" + (r.to_tag.empty() ? "" : ";tag=" + r.to_tag) +
            "\r\n"
            "Call-ID: " +
            r.call_id + "\r\nCSeq: " + std::to_string(r.cseq) + " " +
            (method == "ACK" ? "ACK" : method) +
            "\r\n"
            "Contact: <sip:" +
            r.user +
            "@127.0.0.1:{port}>\r\n"
            "Max-Forwards: 70\r\n"
            "User-Agent: test-phone\r\n" +
            r.extra;
        if (!body.empty() && r.extra.find("Content-Type:") == std::string::npos)
            text += "Content-Type: application/sdp\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        text = Replace(text, "{port}", std::to_string(phone.Port()));
        const std::string branch =
            r.branch.empty() ? std::to_string(r.cseq) + r.method + std::to_string(++branch_count)
                             : r.branch;
        return Replace(text, "{branch}", branch);
    }

    void Send(const Request& r) { phone.SendTo(harness.Port(), Text(r)); }
    // The next datagram the phone receives (the wait is generous: the
    // machine may be busy many times over; nothing waits it out in passing).
    std::optional<std::string> Next(std::chrono::milliseconds wait = std::chrono::seconds(15)) {
        return phone.Receive(wait);
    }
    // The next answer other than 100 Trying.
    std::optional<std::string> Final(std::chrono::milliseconds wait = std::chrono::seconds(15)) {
        for (int i = 0; i < 4; ++i) {
            auto answer = Next(wait);
            if (!answer || StatusOf(*answer) != 100) return answer;
        }
        return std::nullopt;
    }
    // Every datagram the phone sent before has been handled: the layer takes
    // a socket's datagrams in order, so the answer to an OPTIONS sent now
    // comes after them. What came before it is kept in before.
    bool Settled(std::vector<std::string>* before = nullptr) {
        Request options;
        options.method = "OPTIONS";
        options.call_id = "settled-" + std::to_string(++branch_count) + "@127.0.0.1";
        Send(options);
        for (int i = 0; i < 8; ++i) {
            const auto answer = Next();
            if (!answer) return false;
            if (HeaderOf(*answer, "Call-ID") == options.call_id) return true;
            if (before) before->push_back(*answer);
        }
        return false;
    }
    // Nothing arrives for a while (what a stopped schedule sends is nothing).
    bool Quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
        return !phone.Receive(wait);
    }

    // The ACK of an answer to a request of the dialog.
    Request AckOf(const Request& invite, const std::string& answer) const {
        Request ack = invite;
        ack.method = "ACK";
        ack.body.clear();
        std::smatch m;
        const std::string to = HeaderOf(answer, "To");
        if (std::regex_search(to, m, std::regex("tag=([^;>]+)"))) ack.to_tag = m[1];
        return ack;
    }

    // The call of an id (engine thread only).
    CSIPCall* Call(int32_t id) { return harness.Layer().CallPool()->FindById(id); }
    int32_t State(int32_t id) {
        return harness.Run([&] { return Call(id) ? Call(id)->GetState() : -1; });
    }
    int32_t CallCount() {
        return harness.Run([&] { return harness.Layer().GetCallCount(); });
    }
    // Every call id the host was offered, in order.
    std::vector<int32_t> Offered(const std::string& event = "OnIncomingCallDirect") {
        std::vector<int32_t> ids;
        for (const SipEvent& e : harness.Sink().EventsNamed(event))
            ids.push_back(std::stoi(e.args[0]));
        return ids;
    }
    // The sink answers each new call as told ("accept": AcceptCall with
    // PCMA and PCMU; "close": CloseCall; "": nothing).
    void HostOffers(const std::string& how, const std::string& event = "OnIncomingCallDirect",
                    int32_t timeout = 30) {
        harness.Run([&] {
            harness.Sink().On(event, [how, timeout](ScriptedSipSink& sink, const SipEvent& e) {
                const int32_t id = std::stoi(e.args[0]);
                if (how == "accept") sink.AcceptCall(id, "23", "", "", "", timeout);
                if (how == "close") sink.CloseCall(id);
            });
        });
    }
    // Binds alice (with her password) at the phone's address.
    void BindPhone(const std::string& password) {
        harness.Run([&] {
            auto& registrar = static_cast<kiv::Registrar&>(*harness.Layer().Services().registrar);
            registrar.AddUser("alice", password.c_str());
            kiv::SipBinding binding;
            binding.user = "alice";
            binding.contact_host = "127.0.0.1";
            binding.contact_port = phone.Port();
            binding.source_ip = 0x0100007fu;
            binding.source_port = phone.Port();
            binding.call_id = "bound@127.0.0.1";
            binding.expires = 3600;
            registrar.Users().StoreBinding(binding);
        });
    }

    // The next RTP packet at the phone's RTP port (-1 payload type: none).
    kiv::HeaderRTP NextRtp(std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto datagram =
                media.Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()));
            if (!datagram) break;
            kiv::HeaderRTP header;
            if (ParseHeaderRTP(reinterpret_cast<const uint8_t*>(datagram->data()),
                               static_cast<int32_t>(datagram->size()), &header))
                return header;
        }
        return kiv::HeaderRTP{};
    }

    // The call's RTP port, from the m=audio line of its SDP (0: none).
    static uint16_t AudioPortOf(const std::string& message) {
        std::smatch port;
        if (!std::regex_search(message, port, std::regex("\r\nm=audio ([0-9]+) "))) return 0;
        return static_cast<uint16_t>(std::stoi(port[1]));
    }
    // One packet of A-law silence from the phone's RTP port to the call's,
    // as a phone in a call sends every 20 ms; whether it went out.
    bool SendRtp(uint16_t call_port) {
        std::string packet(12 + 160, static_cast<char>(0xD5));
        packet[0] = static_cast<char>(0x80);
        packet[1] = 8;
        packet[2] = static_cast<char>(rtp_sequence_ >> 8);
        packet[3] = static_cast<char>(rtp_sequence_ & 0xFF);
        const uint32_t timestamp = rtp_sequence_ * 160u;
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
            packet[8 + i] = static_cast<char>(0x11 * (i + 1));
        }
        ++rtp_sequence_;
        return media.SendTo(call_port, packet);
    }

    SipLayerHarness harness;
    UdpPeer phone;
    UdpPeer media;
    mutable int branch_count = 0;
    uint16_t rtp_sequence_ = 1;  // of the phone's RTP
};

}  // namespace kiv::test
