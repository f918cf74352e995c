#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/AudioNetwork.h"
#include "engine/media/codecs/G711Codec.h"

namespace {

// The send side of one call with its sent packets kept (the socket is never
// opened, so nothing reaches the wire).
class SentPackets : public CAudioNetwork {
  public:
    void OnForkPacket(int32_t direction, const uint8_t* data, int32_t length) override {
        if (direction == 1) sent.emplace_back(data, data + length);
    }
    std::vector<std::vector<uint8_t>> sent;
};

std::vector<uint8_t> Loud(int32_t bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int32_t i = 0; i < bytes / 2; ++i) {
        const int16_t s = i % 2 == 0 ? 12000 : -12000;
        std::memcpy(&pcm[static_cast<size_t>(2 * i)], &s, 2);
    }
    return pcm;
}

TEST(AudioNetworkTest, MutedVoiceHeldDuringAWaveIsMixedInAsSilence) {
    auto call = std::make_unique<SentPackets>();
    call->SetTransmit(kiv::kCodecPCMU, 0);
    call->SetRemote(htonl(INADDR_LOOPBACK), 40000);
    const std::vector<uint8_t> quiet(320, 0);
    const std::vector<uint8_t> loud = Loud(320);

    // The first wave frame starts the hold-off of conversation audio.
    auto wave = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, quiet.data(), 320);
    call->SendWavePcm(*wave);
    ASSERT_EQ(call->sent.size(), 1u);

    // Conversation audio with mute sending on is held back, not sent.
    auto voice = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, loud.data(), 320);
    voice->SetSilent();
    call->SendVoice(*voice);
    ASSERT_EQ(call->sent.size(), 1u);

    // The next wave frame carries the held audio mixed in: silence.
    wave = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, quiet.data(), 320);
    call->SendWavePcm(*wave);
    ASSERT_EQ(call->sent.size(), 2u);
    const std::vector<uint8_t>& packet = call->sent[1];
    ASSERT_EQ(packet.size(), 12u + 160u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 12, packet.end()),
              std::vector<uint8_t>(160, kiv::kUlawSilence));

    // Audio that is not muted is mixed in as it is.
    voice = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, loud.data(), 320);
    call->SendVoice(*voice);
    wave = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, quiet.data(), 320);
    call->SendWavePcm(*wave);
    ASSERT_EQ(call->sent.size(), 3u);
    EXPECT_EQ(call->sent[2][12], kiv::LinearToUlaw(12000));
}

}  // namespace
