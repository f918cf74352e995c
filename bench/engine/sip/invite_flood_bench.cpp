// What one sender's INVITE flood costs the SIP layer, in memory and in calls
// kept. The layer runs on its engine thread with its real timers, on
// 127.0.0.1; its host refuses every call from a stranger at once (403 and
// close, as the feature layer does with a source no table names); the user
// alice, with a password, is bound at the flooding socket's address. One
// socket then sends, at the given rate:
//   strangers  N INVITEs under new Call-IDs from a stranger, never
//              acknowledging an answer (the costliest way to be refused)
//   acked      the same, each refusal acknowledged as a phone would
//   phone      N INVITEs from alice's address without credentials
// and keeps reading what comes back. Printed per phase: the answers by
// status, the process's RSS before, at its highest and after, the most calls
// the table held, and how long after the flood the table took to empty.
//   sip_invite_flood_bench [N] [RATE]   (defaults 20000 and 2000 a second)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPCallPool.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

using kiv::bench::EngineThread;
using kiv::bench::HeaderLine;
using kiv::bench::RssKb;
using kiv::bench::StatusOf;

using Clock = std::chrono::steady_clock;

// The host: a stranger's call is refused at once.
class Host : public CKivSIPLayerLib {
  public:
    void OnIncomingCallDirect(int32_t call_id, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, int32_t) override {
        SendCallStatusResponse(call_id, 403, "Forbidden", "", nullptr, "");
        CloseCall(call_id);
    }
    void OnIncomingCallUser(int32_t call_id, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, int32_t) override {
        CloseCall(call_id);
    }
};

std::string Invite(int port, int local_port, const std::string& user, const std::string& call_id,
                   int n) {
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 8 0 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\n";
    const std::string local = "127.0.0.1:" + std::to_string(local_port);
    return "INVITE sip:service@127.0.0.1:" + std::to_string(port) +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " +
           local + ";branch=z9hG4bK-flood-" + std::to_string(n) +
           ";rport\r\n"
           "From: <sip:" +
           user + "@" + local + ">;tag=f" + std::to_string(n) +
           "\r\n"
           "To: <sip:service@127.0.0.1>\r\n"
           "Call-ID: " +
           call_id +
           "\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:" +
           user + "@" + local +
           ">\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " +
           std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

struct Phase {
    const char* name;
    const char* user;
    bool acknowledge;
};

// The ACK of a final error answer to one of the flood's INVITEs.
std::string AckOf(const std::string& answer, int port) {
    const std::string cseq = HeaderLine(answer, "CSeq");
    return "ACK sip:service@127.0.0.1:" + std::to_string(port) +
           " SIP/2.0\r\nVia: " + HeaderLine(answer, "Via") +
           "\r\nFrom: " + HeaderLine(answer, "From") + "\r\nTo: " + HeaderLine(answer, "To") +
           "\r\nCall-ID: " + HeaderLine(answer, "Call-ID") +
           "\r\nCSeq: " + cseq.substr(0, cseq.find(' ')) +
           " ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 2000;
    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    Host* layer = nullptr;
    const int port = kiv::bench::StartLayer(engine, layer);
    if (port == 0) return 1;
    int local_port = 0;
    const int sock = kiv::bench::LoopbackSocket(local_port);
    if (sock < 0) return 1;
    engine.Run([&] {
        kiv::bench::BindUser(*layer->GetLayerObject(), "alice", "secret", local_port,
                             "bound@127.0.0.1");
    });
    sockaddr_in server = kiv::bench::Loopback(port);
    const auto table = [&] {
        int32_t calls = 0;
        engine.Run([&] { calls = layer->GetLayerObject()->CallPool()->GetTableCount(); });
        return calls;
    };

    std::printf("flood of %d INVITEs a phase at %d a second, one source\n", count, rate);
    const Phase phases[] = {
        {"strangers", "mallory", false}, {"acked", "mallory", true}, {"phone", "alice", false}};
    char buffer[65536];
    for (const Phase& phase : phases) {
        std::map<int, long> answers;
        const long rss_before = RssKb();
        long rss_peak = rss_before;
        int32_t table_peak = 0;
        const auto drain = [&] {
            for (;;) {
                const ssize_t got = recv(sock, buffer, sizeof buffer - 1, 0);
                if (got <= 0) return;
                const int status = StatusOf(buffer, got);
                ++answers[status];
                if (phase.acknowledge && status >= 300 && status != 503) {
                    const std::string ack = AckOf(std::string(buffer, got), port);
                    sendto(sock, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&server),
                           sizeof server);
                }
            }
        };
        const auto start = Clock::now();
        for (int n = 0; n < count; ++n) {
            const auto due = start + std::chrono::microseconds(1000000LL * n / rate);
            while (Clock::now() < due) {
                drain();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const std::string text =
                Invite(port, local_port, phase.user,
                       std::string(phase.name) + "-" + std::to_string(n) + "@flood", n);
            sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server),
                   sizeof server);
            if (n % 500 == 0) {
                rss_peak = std::max(rss_peak, RssKb());
                table_peak = std::max(table_peak, table());
            }
        }
        const auto flood_end = Clock::now();
        // After the flood: until the table is empty (at most 90 s).
        double empty_after = -1;
        while (Clock::now() - flood_end < std::chrono::seconds(90)) {
            drain();
            rss_peak = std::max(rss_peak, RssKb());
            const int32_t held = table();
            table_peak = std::max(table_peak, held);
            if (held == 0) {
                empty_after = std::chrono::duration<double>(Clock::now() - flood_end).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        drain();
        std::printf("%s: answers", phase.name);
        for (const auto& [status, n] : answers) std::printf(" %d:%ld", status, n);
        std::printf("\n  RSS before %ld kB, highest %ld kB (+%ld kB), after %ld kB\n", rss_before,
                    rss_peak, rss_peak - rss_before, RssKb());
        std::printf("  most calls held %d, table empty %.1f s after the flood\n", table_peak,
                    empty_after);
    }
    close(sock);
    engine.Run([&] {
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
