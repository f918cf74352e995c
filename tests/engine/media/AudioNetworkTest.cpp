#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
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

// What a sequence of send operations puts on the wire, one letter per packet:
// s start-up silence, v conversation audio, w wave, e telephone event, t tone.
struct ArbitrationCase {
    const char* name;
    // The same letters, one per operation (W a pre-encoded wave frame, sent
    // as w); '.' a wave stopping; '-' and '+' the voice path going off and
    // on, as a wave heard alone starts and stops.
    std::string operations;
    std::string wire;
};

std::string OnTheWire(const std::string& operations) {
    auto call = std::make_unique<SentPackets>();
    call->SetTransmit(kiv::kCodecPCMU, 0);
    call->SetRemote(htonl(INADDR_LOOPBACK), 40000);
    // Each kind leaves a payload of its own first byte, so the wire tells them apart.
    auto pcm = [](int16_t level) {
        std::vector<uint8_t> out(320);
        for (size_t i = 0; i < out.size(); i += 2) std::memcpy(&out[i], &level, 2);
        return out;
    };
    const auto silence = pcm(0), voice = pcm(1000), wave = pcm(-1000), tone = pcm(3000);
    for (const char op : operations) {
        auto frame = std::make_unique<CAudioFrameTx>(call.get(), kiv::kCodecPCMU, 0, nullptr, 0);
        switch (op) {
            case 's':
                frame->SetPcm(silence.data(), 320);
                call->SendStartupFrame(*frame);
                break;
            case 'v':
                frame->SetPcm(voice.data(), 320);
                call->SendVoice(*frame);
                break;
            case 'w':
                frame->SetPcm(wave.data(), 320);
                call->SendWavePcm(*frame);
                break;
            case 'W': {
                const std::vector<uint8_t> encoded(160, kiv::LinearToUlaw(-1000));
                call->SendWaveEncoded(encoded.data(), 160);
                break;
            }
            case '-':
            case '+':
                call->SetVoicePath(op == '+');
                break;
            case 't':
                frame->SetPcm(tone.data(), 320);
                call->SendInbandTone(*frame);
                break;
            case 'e': {
                CEventRFC2833 event{};
                event.payload_type = 101;
                call->SendEventFrame(event);
                break;
            }
            case '.':
                call->EndWaveHold();
                break;
        }
    }
    std::string wire;
    for (const auto& packet : call->sent) {
        if (packet.size() == 16) {
            wire += 'e';
            continue;
        }
        const uint8_t code = packet[12];
        wire += code == kiv::LinearToUlaw(0)       ? 's'
                : code == kiv::LinearToUlaw(1000)  ? 'v'
                : code == kiv::LinearToUlaw(-1000) ? 'w'
                : code == kiv::LinearToUlaw(3000)  ? 't'
                                                   : '?';
    }
    return wire;
}

TEST(AudioNetworkTest, StartupSilenceNeverHoldsConversationAudioBack) {
    const ArbitrationCase cases[] = {
        {"silence alone goes out", "sss", "sss"},
        {"voice right after start-up silence goes out, every frame", "ssvvvv", "ssvvvv"},
        {"start-up silence stops once voice flowed", "sssvsvsvs", "sssvvv"},
        {"voice before any silence, then the silence budget runs out unsent", "vvssss", "vv"},
        {"a telephone event still holds the next 20 voice frames back", "e" + std::string(23, 'v'),
         "evvv"},
        {"an in-band tone holds the next 6 voice frames back", "tvvvvvvvv", "tvv"},
        {"a wave's hold ends when the wave stops; voice held for mixing goes out", "wwv.vv",
         "wwvvv"},
        {"a stopped wave ends no event's hold", "e.vvv", "e"},
    };
    for (const ArbitrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnTheWire(c.operations), c.wire);
    }
}

// The hold-off counts frames: a burst of conversation frames (packets that
// waited for a held-up media thread) outnumbers it. A wave heard alone keeps
// the conversation off its stream however many frames come.
TEST(AudioNetworkTest, AWaveHeardAloneKeepsEveryConversationFrameOff) {
    const ArbitrationCase cases[] = {
        {"a wave mixed with the voice lets the 21st voice frame between two wave frames through",
         "w" + std::string(21, 'v') + "w", "wvw"},
        {"a wave heard alone keeps any number of voice frames off the stream",
         "-W" + std::string(25, 'v') + "W" + std::string(40, 'v') + "W", "www"},
        {"voice goes out before the first frame of a wave heard alone", "-vvWv", "vvw"},
        {"the voice comes back at once when the wave heard alone stops", "-WWvv+.vv", "wwvv"},
    };
    for (const ArbitrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnTheWire(c.operations), c.wire);
    }
}

}  // namespace
