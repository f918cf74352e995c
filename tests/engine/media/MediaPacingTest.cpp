// The media tick keeps time over minutes: a transcoded 20 ms stream leaves at
// exactly 50 packets a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(MediaPacingTest, TranscodedStreamSendsThreeThousandPacketsInSixtySeconds) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA);
    bench.Bridge({a.call, b.call});
    // In-band detection puts G.711 through the jitter buffer: the far leg is
    // paced by the media tick alone.
    bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
    bench.Sync();

    ToneStream tone(kiv::kCodecPCMU, 160, 8000.0);
    a.peer->StartStream(static_cast<uint16_t>(a.port), 66 * 50, std::chrono::microseconds(20000),
                        [&](int i) { return tone.Packet(i); });
    a.peer->WaitStream();
    const auto packets = b.peer->Received();
    ASSERT_FALSE(packets.empty());

    // Sequence numbers counted on across their 16-bit wrap, with arrival times.
    std::vector<std::pair<int64_t, Clock::time_point>> arrivals;
    int64_t unwrapped = 0;
    bool started = false;
    uint16_t previous = 0;
    for (const ReceivedPacket& p : packets) {
        if (!p.valid || p.header.payload_type != 8) continue;
        if (started) unwrapped += static_cast<uint16_t>(p.header.sequence - previous);
        started = true;
        previous = p.header.sequence;
        arrivals.emplace_back(unwrapped, p.at);
    }
    // A window of 3,000 packets (60 s), well after the start-up: every one of
    // them arrived.
    ASSERT_FALSE(arrivals.empty());
    const int64_t first = arrivals.front().first + 150;
    const int64_t last = first + 2999;
    std::vector<std::pair<int64_t, Clock::time_point>> window;
    for (const auto& arrival : arrivals) {
        if (arrival.first >= first && arrival.first <= last) window.push_back(arrival);
    }
    ASSERT_EQ(window.size(), 3000u) << "packets missing on loopback (of " << arrivals.size() << ")";
    // Each packet's lateness against an exact 20-ms schedule from the first.
    // A busy machine only ever delays an arrival, so the least lateness of the
    // first and of the last 250 packets tells the sender's drift over the
    // minute: less than one packet.
    auto least_lateness = [&](size_t from, size_t count) {
        double least = 1e9;
        for (size_t i = from; i < from + count; ++i) {
            const double elapsed_ms =
                std::chrono::duration<double, std::milli>(window[i].second - window[0].second)
                    .count();
            least =
                std::min(least, elapsed_ms - 20.0 * static_cast<double>(window[i].first - first));
        }
        return least;
    };
    const double at_start = least_lateness(0, 250);
    const double at_end = least_lateness(2750, 250);
    // The far leg sends what reached the engine. When a busy machine holds
    // the test's own sender back longer than the jitter buffer bridges, the
    // far leg has nothing to send for that long and its later packets come
    // that much later: the time the sender stood still inside the window
    // (gaps of more than two packets, beyond the 20 ms each) is not the
    // engine's drift. On a quiet machine it is zero and the bound is 20 ms.
    const std::vector<Clock::time_point> sent = a.peer->StreamSent();
    double held_back_ms = 0.0;
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i] <= window.front().second || sent[i - 1] >= window.back().second) continue;
        const double gap = std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count();
        if (gap > 40.0) held_back_ms += gap - 20.0;
    }
    const double drift = at_end - at_start;
    std::printf("drift %.1f ms over 3000 packets; sender held back %.1f ms\n", drift, held_back_ms);
    EXPECT_GT(drift, -20.0) << "the stream runs ahead: not 50 packets a second";
    EXPECT_LT(drift, 20.0 + held_back_ms)
        << "the stream drifts: not 50 packets a second (least lateness " << at_start << " ms, then "
        << at_end << " ms; the sender was held back " << held_back_ms << " ms)";
}

}  // namespace
}  // namespace kiv::test
