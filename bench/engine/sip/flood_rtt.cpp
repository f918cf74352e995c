// Another source's OPTIONS round trip while one sender floods the layer.
//
// The layer runs on its engine thread with its socket on 127.0.0.1, as in
// the engine. A flooder on 127.0.0.1 sends one hostile shape at a fixed
// rate; a prober on 127.0.0.2 sends an OPTIONS every 10 ms and times each
// answer. Loopback is not rate-limited, so the flood rows show what the
// scan and the keyed hash alone keep the engine thread at; the last row
// turns the limit on for loopback and shows the flooder refused.
//   sip_flood_rtt [SECONDS_PER_ROW]      (default 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerObject.h"
#include "flood_shapes.h"

namespace {

using kiv::bench::EngineThread;

using Clock = std::chrono::steady_clock;

int Bound(const char* ip) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(2);
    const int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

void SendTo(int fd, const std::string& text, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

struct Row {
    const char* name;
    int rate;  // datagrams a second
    std::function<std::string(unsigned n, int port)> make;
    bool limit_loopback = false;
};

struct Result {
    int probes = 0, answered = 0;
    double p50 = 0, p99 = 0, max = 0;
    long flood = 0;
};

Result RunRow(const Row& row, int server_port, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> flood_sent{0};
    std::thread flooder([&] {
        if (row.rate == 0) return;
        const int fd = Bound("127.0.0.1");
        const int port = PortOf(fd);
        // Precomputed texts where the shape does not change per datagram.
        const auto start = Clock::now();
        unsigned n = 0;
        while (!stop.load()) {
            const double due =
                std::chrono::duration<double>(Clock::now() - start).count() * row.rate;
            while (n < due && !stop.load()) SendTo(fd, row.make(n++, port), server_port);
            flood_sent.store(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Drain answers.
        char buf[65536];
        while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        close(fd);
    });

    const int probe = Bound("127.0.0.2");
    const int probe_port = PortOf(probe);
    std::vector<double> rtts;
    Result r;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The flood gets a head start of half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (Clock::now() < end) {
        const std::string id = "probe-" + std::to_string(r.probes) + "@127.0.0.2";
        std::string text = kiv::bench::NormalOptions(id, probe_port);
        // The Via names the prober's own address.
        const size_t at = text.find("127.0.0.1:" + std::to_string(probe_port));
        if (at != std::string::npos) text.replace(at, 9, "127.0.0.2");
        const auto sent = Clock::now();
        SendTo(probe, text, server_port);
        ++r.probes;
        // Wait up to 1 s for this probe's answer.
        char buf[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                sent + std::chrono::seconds(1) - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{probe, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t got = recv(probe, buf, sizeof buf - 1, 0);
            if (got <= 0) continue;
            buf[got] = '\0';
            if (!std::strstr(buf, id.c_str())) continue;  // a late answer to an earlier probe
            rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            ++r.answered;
            break;
        }
        std::this_thread::sleep_until(sent + std::chrono::milliseconds(10));
    }
    stop.store(true);
    flooder.join();
    close(probe);
    r.flood = flood_sent.load();
    if (!rtts.empty()) {
        std::sort(rtts.begin(), rtts.end());
        r.p50 = rtts[rtts.size() / 2];
        r.p99 = rtts[std::min(rtts.size() - 1, rtts.size() * 99 / 100)];
        r.max = rtts.back();
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    using namespace kiv::bench;
    // Shapes that do not change per datagram are built once.
    const std::string headers = ManyHeaders("flood-h@127.0.0.1", 1);
    const std::string values = ManyValues("flood-v@127.0.0.1", 1);
    const std::string vias = ManyVias("flood-w@127.0.0.1", 1);
    const std::string types = ManyPayloadTypes("flood-t@127.0.0.1", 1);
    const std::vector<Row> rows = {
        {"no flood", 0, nullptr},
        {"3,000 header lines, 150/s", 150, [&](unsigned, int) { return headers; }},
        {"3,000 header lines, 1,000/s", 1000, [&](unsigned, int) { return headers; }},
        {"5,000 values in one header, 1,000/s", 1000, [&](unsigned, int) { return values; }},
        {"900 Via lines, 1,000/s", 1000, [&](unsigned, int) { return vias; }},
        {"5,000 payload types, 1,000/s", 1000, [&](unsigned, int) { return types; }},
        {"colliding Call-IDs, 400 INVITEs/s", 400,
         [](unsigned n, int port) { return PlainInvite(CollidingCallId(n), port); }},
        {"normal OPTIONS, 5,000/s, limit on", 5000,
         [](unsigned n, int port) {
             return NormalOptions("flood-" + std::to_string(n) + "@127.0.0.1", port);
         },
         true},
    };

    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    CKivSIPLayerLib* layer = nullptr;
    int port = 0;
    engine.Run([&] {
        layer = new CKivSIPLayerLib();
        if (layer->Initialize("127.0.0.1", "127.0.0.1", 0, "", 0))
            port = layer->GetLayerObject()->Socket().GetLocalPort();
    });
    if (port == 0) return 1;
    std::printf("%-38s %8s %7s %9s %8s %8s %8s %9s %9s\n", "flood", "sent", "probes", "answered",
                "p50 ms", "p99 ms", "max ms", "refused", "calls");
    for (const Row& row : rows) {
        uint64_t refused_before = 0;
        engine.Run([&] {
            layer->GetLayerObject()->RateLimit().SetLimitLoopback(row.limit_loopback);
            refused_before = layer->GetLayerObject()->RateLimit().RefusedCount();
        });
        const Result r = RunRow(row, port, seconds);
        uint64_t refused = 0;
        int32_t calls = 0;
        engine.Run([&] {
            refused = layer->GetLayerObject()->RateLimit().RefusedCount() - refused_before;
            calls = layer->GetLayerObject()->GetCallCount();
        });
        std::printf("%-38s %8ld %7d %9d %8.2f %8.2f %8.2f %9llu %9d\n", row.name, r.flood, r.probes,
                    r.answered, r.p50, r.p99, r.max, static_cast<unsigned long long>(refused),
                    calls);
        std::fflush(stdout);
    }
    engine.Run([&] {
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
