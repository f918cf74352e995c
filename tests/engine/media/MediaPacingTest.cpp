// The media tick keeps time over minutes: a transcoded 20 ms stream leaves at
// exactly 50 packets a second.
#include <gtest/gtest.h>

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

    // A window of 60 s, well after the start-up.
    const Clock::time_point from = packets.front().at + seconds(3);
    const Clock::time_point to = from + seconds(60);
    int64_t first_sequence = -1, last_sequence = -1, unwrapped = 0, received = 0;
    bool started = false;
    uint16_t previous = 0;
    for (const ReceivedPacket& p : packets) {
        if (!p.valid || p.header.payload_type != 8) continue;
        // Sequence numbers counted on across their 16-bit wrap.
        if (started) unwrapped += static_cast<uint16_t>(p.header.sequence - previous);
        started = true;
        previous = p.header.sequence;
        if (p.at < from || p.at >= to) continue;
        if (first_sequence < 0) first_sequence = unwrapped;
        last_sequence = unwrapped;
        ++received;
    }
    ASSERT_GE(first_sequence, 0);
    const int64_t counted = last_sequence - first_sequence + 1;
    EXPECT_NEAR(static_cast<double>(counted), 3000.0, 2.0);
    EXPECT_EQ(received, counted) << "packets missing on loopback";
}

}  // namespace
}  // namespace kiv::test
