// Fuzz target over the receive side of the media: a stream of datagrams as
// they come off an RTP socket, each parsed, decoded by the codec its payload
// type names, staged in a jitter buffer and read back in 10 ms frames,
// offered to the telephone-event receiver, and passed through towards
// another call as the two-call bridge does (every other packet silenced).
//
// Input: records of [length high byte][length low byte][datagram bytes].
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/media/AudioFrame.h"
#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/JitterBufferRTP.h"
#include "engine/media/QueueRFC2833.h"
#include "engine/media/codecs/AudioCodecPool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* pool = new CAudioCodecPool();
    auto frame = std::make_unique<CAudioFrameRx>(pool);
    auto jitter = std::make_unique<CJitterBufferRTP>();
    kiv::TelephoneEventReceiver events;
    CAudioPacketTxRTP sender(1);
    pool->ResetAll();

    uint8_t out[CJitterBufferRTP::kFrameBytes];
    auto built = std::make_unique<uint8_t[]>(CAudioFrameRTP::kMaxPacket);
    size_t at = 0;
    bool silence = false;
    while (at + 2 <= size) {
        const size_t length = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        const uint8_t* packet = data + at;
        at += take;

        events.OnPacket(packet, static_cast<int32_t>(take));
        if (!frame->SetPacket(packet, static_cast<int32_t>(take))) continue;
        int32_t pcm_length = 0;
        const uint8_t* pcm = frame->GetPcm(&pcm_length);
        if (pcm && pcm_length > 0) {
            jitter->AddPacket(frame->GetSequence(), frame->GetCodec(), frame->GetTimestamp(), pcm,
                              pcm_length);
        }
        for (int i = 0; i < 3; ++i) jitter->ReadFrame(out);

        auto pass = std::make_unique<CAudioFrameTx>(pool, frame->GetCodec(),
                                                    frame->GetPayloadType(), pcm, pcm_length);
        if (pass->SetPassThrough(packet, static_cast<int32_t>(take))) {
            if (silence) pass->SetSilent();
            int32_t built_length = 0;
            pass->BuildPacket(&sender, built.get(), CAudioFrameRTP::kMaxPacket, &built_length);
        }
        silence = !silence;
    }
    return 0;
}
