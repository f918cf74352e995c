#include "bench/engine/media/RtpengineControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace kiv::bench {
namespace {

std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

std::string OfferSdp(uint16_t port) {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio " +
           std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";
}

// Skips one bencoded value at text[*at]; false when it is malformed.
bool SkipValue(const std::string& text, size_t* at) {
    if (*at >= text.size()) return false;
    const char c = text[*at];
    if (c == 'i') {
        const size_t end = text.find('e', *at);
        if (end == std::string::npos) return false;
        *at = end + 1;
        return true;
    }
    if (c == 'l' || c == 'd') {
        ++*at;
        while (*at < text.size() && text[*at] != 'e') {
            if (!SkipValue(text, at)) return false;
        }
        if (*at >= text.size()) return false;
        ++*at;
        return true;
    }
    const size_t colon = text.find(':', *at);
    if (colon == std::string::npos || colon == *at) return false;
    for (size_t i = *at; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const size_t length = std::strtoul(text.c_str() + *at, nullptr, 10);
    if (length > text.size() - colon - 1) return false;
    *at = colon + 1 + length;
    return true;
}

// The string values of a bencoded dictionary's keys (other values skipped).
std::map<std::string, std::string> StringsOf(const std::string& dict) {
    std::map<std::string, std::string> out;
    if (dict.empty() || dict[0] != 'd') return out;
    size_t at = 1;
    while (at < dict.size() && dict[at] != 'e') {
        size_t key_end = at;
        if (!SkipValue(dict, &key_end)) break;
        const std::string key_token = dict.substr(at, key_end - at);
        const std::string key = key_token.substr(key_token.find(':') + 1);
        size_t value_end = key_end;
        if (!SkipValue(dict, &value_end)) break;
        const char first = dict[key_end];
        if (first >= '0' && first <= '9') {
            const std::string token = dict.substr(key_end, value_end - key_end);
            out[key] = token.substr(token.find(':') + 1);
        }
        at = value_end;
    }
    return out;
}

}  // namespace

RtpengineControl::~RtpengineControl() {
    if (fd_ >= 0) close(fd_);
}

bool RtpengineControl::Connect(const std::string& address) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        error_ = "no port in " + address;
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1)));
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1) {
        error_ = "not an IPv4 address: " + address;
        return false;
    }
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        error_ = "cannot reach " + address;
        return false;
    }
    // rtpengine may still be starting: it is given ten seconds to answer.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto reply = StringsOf(Request(Str("command") + Str("ping"), 1, 200));
        if (reply.count("result") && reply.at("result") == "pong") return true;
        usleep(200000);
    }
    error_ = "no pong from " + address;
    return false;
}

std::string RtpengineControl::Request(const std::string& body, int attempts, int wait_ms) {
    const std::string cookie = "kiv" + std::to_string(++serial_);
    const std::string message = cookie + " d" + body + "e";
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (send(fd_, message.data(), message.size(), 0) < 0) continue;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, wait_ms) > 0) {
            char buf[65536];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            const std::string reply(buf, static_cast<size_t>(n));
            // An answer to an earlier attempt carries an older cookie.
            if (reply.compare(0, cookie.size() + 1, cookie + " ") != 0) continue;
            return reply.substr(cookie.size() + 1);
        }
    }
    error_ = "no answer from rtpengine";
    return "";
}

uint16_t RtpengineControl::MediaPortOf(const std::string& reply) {
    const auto values = StringsOf(reply);
    const auto result = values.find("result");
    if (result == values.end() || result->second != "ok") {
        const auto reason = values.find("error-reason");
        error_ = reason != values.end() ? reason->second : "rtpengine refused the request";
        return 0;
    }
    const auto sdp = values.find("sdp");
    const size_t m = sdp == values.end() ? std::string::npos : sdp->second.find("m=audio ");
    if (m == std::string::npos) {
        error_ = "no audio in rtpengine's SDP";
        return 0;
    }
    return static_cast<uint16_t>(std::atoi(sdp->second.c_str() + m + 8));
}

bool RtpengineControl::Bridge(const std::string& call_id, uint16_t port_a, uint16_t port_b,
                              uint16_t* engine_port_a, uint16_t* engine_port_b) {
    // Keys in bencode's sorted order.
    const std::string id = Str("call-id") + Str(call_id);
    *engine_port_b = MediaPortOf(Request(id + Str("command") + Str("offer") + Str("from-tag") +
                                         Str("a") + Str("sdp") + Str(OfferSdp(port_a))));
    if (*engine_port_b == 0) return false;
    *engine_port_a =
        MediaPortOf(Request(id + Str("command") + Str("answer") + Str("from-tag") + Str("a") +
                            Str("sdp") + Str(OfferSdp(port_b)) + Str("to-tag") + Str("b")));
    return *engine_port_a != 0;
}

bool RtpengineControl::Delete(const std::string& call_id) {
    const auto reply =
        StringsOf(Request(Str("call-id") + Str(call_id) + Str("command") + Str("delete") +
                          Str("delete-delay") + "i0e" + Str("from-tag") + Str("a")));
    return reply.count("result") && reply.at("result") == "ok";
}

}  // namespace kiv::bench
