// The hostile datagram shapes of the flood benchmarks, each as large as the
// 16,000-byte datagram allows, and the normal request they are held against.
#pragma once

#include <string>

namespace kiv::bench {

inline std::string Head(const std::string& method, const std::string& call_id, int port) {
    return method + " sip:service@127.0.0.1:5060 SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bK-flood-" +
           call_id + ";rport\r\n" + "From: <sip:flood@127.0.0.1>;tag=f1\r\n" +
           "To: <sip:service@127.0.0.1:5060>\r\n" + "Call-ID: " + call_id + "\r\n" + "CSeq: 1 " +
           method + "\r\n" + "Max-Forwards: 70\r\n";
}

// A plain OPTIONS, as a phone sends it.
inline std::string NormalOptions(const std::string& call_id, int port) {
    return Head("OPTIONS", call_id, port) +
           "Contact: <sip:flood@127.0.0.1:" + std::to_string(port) +
           ">\r\nContent-Length: 0\r\n\r\n";
}

// About 3,000 one-line headers.
inline std::string ManyHeaders(const std::string& call_id, int port) {
    std::string text = Head("OPTIONS", call_id, port);
    for (int i = 0; text.size() < 15900; ++i) text += "X:" + std::to_string(i % 10) + "\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

// One header of about 5,000 values.
inline std::string ManyValues(const std::string& call_id, int port) {
    std::string text = Head("OPTIONS", call_id, port) + "Supported: a";
    while (text.size() < 15900) text += ",a";
    return text + "\r\nContent-Length: 0\r\n\r\n";
}

// Via entries on as many lines as fit.
inline std::string ManyVias(const std::string& call_id, int port) {
    std::string text = Head("OPTIONS", call_id, port);
    while (text.size() < 15900) text += "v:SIP/2.0/UDP a\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

// An INVITE whose SDP lists about 5,000 payload types on one media line.
inline std::string ManyPayloadTypes(const std::string& call_id, int port) {
    std::string body =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP";
    const std::string head = Head("INVITE", call_id, port) + "Content-Type: application/sdp\r\n";
    while (head.size() + body.size() < 15850) body += " 0";
    body += "\r\n";
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An INVITE as a phone sends it, for the Call-ID flood.
inline std::string PlainInvite(const std::string& call_id, int port) {
    const std::string body =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n";
    return Head("INVITE", call_id, port) + "Contact: <sip:flood@127.0.0.1:" + std::to_string(port) +
           ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The n-th of 2^20 Call-IDs that share one h * 33 + c hash: the blocks "ab"
// and "bA" add the same amount.
inline std::string CollidingCallId(unsigned n) {
    std::string id = "c";
    for (int i = 0; i < 20; ++i) id += (n >> i) & 1 ? "bA" : "ab";
    return id;
}

}  // namespace kiv::bench
