// What a stranger's MESSAGE and presence SUBSCRIBE flood costs the SIP layer
// in a release build: the process's resident size, and how a registered
// user is served meanwhile. The layer runs on its engine thread with its
// real timers, on 127.0.0.1; its host names no direct proxy (so a sender
// that is no registered user and no line is a stranger), accepts every text
// of a user at once (202) and refuses every presence subscription of a user
// at once (480). bob is bound at a socket of his own.
//
// One socket sends N MESSAGEs and N SUBSCRIBEs (Event: presence, Expires
// 86400) under new Call-IDs, alternating, at RATE pairs a second (the
// report's attacker sent 70,000 of each in about 13 s: 5,400 pairs a
// second), and reads what comes back. Every 200 ms during the flood bob
// sends a MESSAGE and a SUBSCRIBE of his own and times each to its final
// answer. Printed: the answers the stranger got by status, bob's answers
// and their round trips (median and highest), the RSS before, at its
// highest during the flood and after it, and what the layer keeps.
//   sip_stranger_flood_bench [N] [RATE]   (defaults 70000 and 5400)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/ChatMsgSIP.h"
#include "engine/sip/ChatSubScrbSIP.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

using kiv::bench::EngineThread;
using kiv::bench::HeaderLine;
using kiv::bench::RssKb;
using kiv::bench::StatusOf;

using Clock = std::chrono::steady_clock;

// The host: no direct proxies; a user's text accepted, a user's presence
// subscription refused, at once.
class Host : public CKivSIPLayerLib {
  public:
    bool IsDirectProxyPeer(const char*, int32_t) override { return false; }
    void OnChatMessageTextUser(int32_t msg_id, const char*, const char*, const char*, const char*,
                               const char*, const char*, const char*, int32_t) override {
        AcceptChatMessage(msg_id);
    }
    void OnChatStatusSubscribeUser(int32_t subscrb_id, const char*, const char*, const char*,
                                   const char*, const char*, const char*, int32_t) override {
        RejectChatStatusSubscribe(subscrb_id, 480, "Temporarily Unavailable");
    }
    void OnChatMessageTextDirect(int32_t, const char*, const char*, const char*, const char*,
                                 const char*, const char*, int32_t) override {
        ++strangers_heard;
    }
    int64_t strangers_heard = 0;
};

std::string Request(const char* method, int port, int local_port, const std::string& user,
                    const std::string& call_id) {
    const std::string local = "127.0.0.1:" + std::to_string(local_port);
    const bool message = std::strcmp(method, "MESSAGE") == 0;
    const std::string body = message ? "hello" : "";
    std::string text = std::string(method) + " sip:carol@127.0.0.1:" + std::to_string(port) +
                       " SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP " +
                       local + ";branch=z9hG4bK-" + call_id +
                       ";rport\r\n"
                       "From: <sip:" +
                       user + "@127.0.0.1>;tag=f" + std::to_string(local_port) +
                       "\r\n"
                       "To: <sip:carol@127.0.0.1>\r\n"
                       "Call-ID: " +
                       call_id + "\r\nCSeq: 1 " + method +
                       "\r\n"
                       "Contact: <sip:" +
                       user + "@" + local + ">\r\nMax-Forwards: 70\r\n";
    if (message) {
        text += "Content-Type: text/plain\r\n";
    } else {
        text += "Event: presence\r\nExpires: 86400\r\n";
    }
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 70000;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 5400;
    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    Host* layer = nullptr;
    const int port = kiv::bench::StartLayer(engine, layer);
    if (port == 0) return 1;
    int stranger_port = 0;
    int bob_port = 0;
    // Room for the answers that come back between two reads.
    constexpr int kReceiveBuffer = 8 << 20;
    const int stranger = kiv::bench::LoopbackSocket(stranger_port, kReceiveBuffer);
    const int bob = kiv::bench::LoopbackSocket(bob_port, kReceiveBuffer);
    if (stranger < 0 || bob < 0) return 1;
    engine.Run([&] {
        kiv::bench::BindUser(*layer->GetLayerObject(), "bob", "bobpass", bob_port,
                             "bob-bound@127.0.0.1");
    });
    sockaddr_in server = kiv::bench::Loopback(port);
    const auto send = [&](int sock, const std::string& text) {
        sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server),
               sizeof server);
    };
    const auto kept = [&] {
        std::pair<size_t, size_t> out;
        engine.Run([&] {
            const kiv::SipServiceSet& s = layer->GetLayerObject()->Services();
            out.first = static_cast<CChatMsgSIP&>(*s.chat_messages).ReceivedCount();
            out.second = static_cast<CChatSubScrbSIP&>(*s.chat_subscriptions).Count();
        });
        return out;
    };

    char buffer[65536];
    std::map<int, long> stranger_answers;
    const auto drain_stranger = [&] {
        for (;;) {
            const ssize_t got = recv(stranger, buffer, sizeof buffer - 1, 0);
            if (got <= 0) return;
            ++stranger_answers[StatusOf(buffer, got)];
        }
    };
    // bob's requests in flight by Call-ID, and the round trips of the answered.
    std::map<std::string, Clock::time_point> bob_pending;
    std::map<int, long> bob_answers;
    std::vector<double> bob_rtt_ms;
    int bob_sent = 0;
    const auto drain_bob = [&] {
        for (;;) {
            const ssize_t got = recv(bob, buffer, sizeof buffer - 1, 0);
            if (got <= 0) return;
            const int status = StatusOf(buffer, got);
            if (status < 200) continue;
            const auto it = bob_pending.find(HeaderLine(std::string(buffer, got), "Call-ID"));
            if (it == bob_pending.end()) continue;  // a copy of an answer already counted
            ++bob_answers[status];
            bob_rtt_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - it->second).count());
            bob_pending.erase(it);
        }
    };
    const auto bob_asks = [&] {
        for (const char* method : {"MESSAGE", "SUBSCRIBE"}) {
            const std::string call_id = "bob-" + std::to_string(++bob_sent) + "@127.0.0.1";
            bob_pending[call_id] = Clock::now();
            send(bob, Request(method, port, bob_port, "bob", call_id));
        }
    };

    std::printf("stranger flood: %d MESSAGEs and %d SUBSCRIBEs at %d pairs a second, one source\n",
                count, count, rate);
    // Everything the layer allocates at start is in place before the baseline.
    bob_asks();
    for (int i = 0; i < 100 && !bob_pending.empty(); ++i) {
        drain_bob();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bob_rtt_ms.clear();
    bob_answers.clear();
    const long rss_before = RssKb();
    long rss_peak = rss_before;
    const auto start = Clock::now();
    auto next_probe = start;
    for (int n = 0; n < count; ++n) {
        const auto due = start + std::chrono::microseconds(1000000LL * n / rate);
        while (Clock::now() < due) {
            drain_stranger();
            drain_bob();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        send(stranger, Request("MESSAGE", port, stranger_port, "mallory" + std::to_string(n % 1000),
                               "m-" + std::to_string(n) + "@flood"));
        send(stranger,
             Request("SUBSCRIBE", port, stranger_port, "mallory" + std::to_string(n % 1000),
                     "s-" + std::to_string(n) + "@flood"));
        if (Clock::now() >= next_probe) {
            bob_asks();
            next_probe += std::chrono::milliseconds(200);
        }
        if (n % 1000 == 0) rss_peak = std::max(rss_peak, RssKb());
    }
    const double flood_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Until bob's last requests are answered (at most 30 s).
    const auto flood_end = Clock::now();
    while (!bob_pending.empty() && Clock::now() - flood_end < std::chrono::seconds(30)) {
        drain_stranger();
        drain_bob();
        rss_peak = std::max(rss_peak, RssKb());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain_stranger();
    const long rss_after = RssKb();
    const auto [messages_kept, subscriptions_kept] = kept();

    std::printf("flood sent in %.1f s\n", flood_seconds);
    std::printf("stranger's answers:");
    for (const auto& [status, n] : stranger_answers) std::printf(" %d:%ld", status, n);
    std::printf("\nbob: %zu answered of %d,", bob_rtt_ms.size(), bob_sent - 2);
    for (const auto& [status, n] : bob_answers) std::printf(" %d:%ld", status, n);
    std::printf(", round trip median %.2f ms, p99 %.2f ms, highest %.2f ms\n",
                Percentile(bob_rtt_ms, 0.5), Percentile(bob_rtt_ms, 0.99),
                Percentile(bob_rtt_ms, 1.0));
    std::printf("RSS before %ld kB, highest %ld kB (+%ld kB), after %ld kB (+%ld kB)\n", rss_before,
                rss_peak, rss_peak - rss_before, rss_after, rss_after - rss_before);
    std::printf(
        "kept: %zu received MESSAGEs (bob's), %zu subscriptions; strangers heard by the "
        "host: %lld\n",
        messages_kept, subscriptions_kept, static_cast<long long>(layer->strangers_heard));
    close(stranger);
    close(bob);
    engine.Run([&] {
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
