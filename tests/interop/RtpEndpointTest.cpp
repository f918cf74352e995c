#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CallInterop.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::RtpEndpoint;
using kiv::test::UdpPeer;
using kiv::test::WaitingBytes;
using kiv::test::WaitUntil;
using std::chrono::milliseconds;

// Tests count what a phone heard by reading its endpoint until nothing is
// returned, often right after the engine reported that it sent the last of
// it. That drain must get every RTP packet that waits in the socket: also
// when the reader was held up past its deadline before it looked (a busy
// machine) and when datagrams that are no RTP come first. A wait that has
// run out is a timeout below zero here, as the reader finds it when it was
// held up.
TEST(RtpEndpointTest, ADrainAfterItsDeadlineReadsEveryWaitingPacketPastDatagramsThatAreNoRtp) {
    for (const milliseconds timeout : {milliseconds(-5), milliseconds(0)}) {
        SCOPED_TRACE("timeout " + std::to_string(timeout.count()) + " ms");
        RtpEndpoint endpoint;
        RtpEndpoint phone;
        UdpPeer stranger;
        const std::string payload(160, '\xd5');
        // Of the RTP packets' length, with version 0 in the first byte.
        const std::string no_rtp(payload.size() + 12, '\0');
        ASSERT_TRUE(stranger.SendTo(endpoint.Port(), no_rtp));
        ASSERT_TRUE(WaitUntil([&] { return WaitingBytes(endpoint.Port()) > 0; }));
        const long one = WaitingBytes(endpoint.Port());
        constexpr int kPackets = 5;
        for (int i = 0; i < kPackets; ++i) {
            ASSERT_TRUE(stranger.SendTo(endpoint.Port(), no_rtp));
            ASSERT_TRUE(phone.Send(endpoint.Port(), payload));
        }
        ASSERT_TRUE(
            WaitUntil([&] { return WaitingBytes(endpoint.Port()) >= (2 * kPackets + 1) * one; }));

        std::vector<uint16_t> sequences;
        while (auto packet = endpoint.Receive(timeout)) {
            EXPECT_EQ(packet->payload, payload);
            EXPECT_EQ(packet->from_port, phone.Port());
            sequences.push_back(packet->sequence);
        }
        ASSERT_EQ(sequences.size(), static_cast<size_t>(kPackets));
        for (size_t i = 1; i < sequences.size(); ++i)
            EXPECT_EQ(static_cast<uint16_t>(sequences[i] - sequences[i - 1]), 1u);
        EXPECT_EQ(WaitingBytes(endpoint.Port()), 0);
    }
}

}  // namespace
