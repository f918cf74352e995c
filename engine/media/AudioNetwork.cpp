#include "engine/media/AudioNetwork.h"

#include <algorithm>
#include <cstring>

#include "engine/media/codecs/CodecTables.h"

void CAudioNetwork::OnFrame(CAudioFrameRx& frame) {
    OnFrameAMD(frame);
    if (voice_path_ || record_tap_) OnFrameVoice(frame);
}

void CAudioNetwork::SendVoice(CAudioFrameTx& frame) {
    // A wave heard alone (voice path off) that has begun to go out keeps the
    // conversation off the stream for as long as it plays, not only for the
    // next 20 frames: a burst of more frames than that between two wave
    // frames (packets that waited for a held-up media thread, or a peer's
    // backlog) would otherwise reach the far end in the middle of the wave.
    if (!voice_path_ && hold_by_wave_) {
        if (voice_hold_ > 0) --voice_hold_;
        return;
    }
    if (voice_hold_ <= 0) {
        startup_hold_ = 0;
        hold_by_wave_ = false;
        voice_sent_ = true;
        if (pending_voice_) pending_voice_->Clear();
        SendFrame(frame);
        return;
    }
    --voice_hold_;
    if (pending_voice_) {
        int32_t length = 0;
        const uint8_t* pcm = frame.GetPcm(&length);
        // A silenced frame (mute sending, a hidden caller) keeps its PCM for
        // the length only: what is mixed into the wave must be silence too.
        static constexpr uint8_t kSilence[CAudioFrameRTP::kMaxPcm] = {};
        pending_voice_->Write(frame.IsSilent() ? kSilence : pcm, length);
    }
}

void CAudioNetwork::SendWavePcm(CAudioFrameTx& frame) {
    voice_hold_ = kHoldAfterWave;
    startup_hold_ = kHoldAfterWave;
    hold_by_wave_ = true;
    if (!pending_voice_) {
        pending_voice_ = std::make_unique<CRingBuffer>();
        pending_voice_->SetCapacity(kPendingVoiceBytes);
    }
    int32_t length = 0;
    const uint8_t* wave = frame.GetPcm(&length);
    if (length > 0 && pending_voice_->HasAtLeast(length)) {
        int16_t held[CAudioFrameRTP::kMaxPcm / 2];
        int16_t mixed[CAudioFrameRTP::kMaxPcm / 2];
        pending_voice_->Read(held, length);
        std::memcpy(mixed, wave, static_cast<size_t>(length));
        for (int32_t i = 0; i < length / 2; ++i) {
            const int32_t sum = static_cast<int32_t>(mixed[i]) + held[i];
            mixed[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        }
        frame.SetPcm(reinterpret_cast<const uint8_t*>(mixed), length);
    }
    SendFrame(frame);
}

void CAudioNetwork::SendWaveEncoded(const uint8_t* payload, int32_t length) {
    voice_hold_ = kHoldAfterWave;
    startup_hold_ = kHoldAfterWave;
    hold_by_wave_ = true;
    SendEncodedPayload(payload, length);
}

void CAudioNetwork::SendEventFrame(const CEventRFC2833& event) {
    voice_hold_ = kHoldAfterWave;
    startup_hold_ = kHoldAfterWave;
    hold_by_wave_ = false;
    SendEventPacket(event);
}

void CAudioNetwork::SendInbandTone(CAudioFrameTx& frame) {
    voice_hold_ = kHoldAfterTone;
    startup_hold_ = kHoldAfterWave;
    hold_by_wave_ = false;
    SendFrame(frame);
}

void CAudioNetwork::SendStartupFrame(CAudioFrameTx& frame) {
    if (startup_hold_ > 0) {
        --startup_hold_;
        return;
    }
    // Conversation audio flows: it is what the far end hears, not silence.
    if (voice_sent_) return;
    SendFrame(frame);
}

void CAudioNetwork::EndWaveHold() {
    if (!hold_by_wave_) return;
    hold_by_wave_ = false;
    voice_hold_ = 0;
    startup_hold_ = 0;
    if (!pending_voice_ || pending_voice_->IsEmpty()) return;
    // What was held for the next wave frame goes out whole frames at a time.
    const int32_t codec = GetTxCodec();
    const int32_t frame_bytes = CodecPcmFrameBytes(codec);
    uint8_t pcm[CAudioFrameRTP::kMaxPcm];
    while (frame_bytes > 0 && frame_bytes <= CAudioFrameRTP::kMaxPcm &&
           pending_voice_->HasAtLeast(frame_bytes)) {
        pending_voice_->Read(pcm, frame_bytes);
        CAudioFrameTx voice(this, codec, GetTxPayloadType(), pcm, frame_bytes);
        voice_sent_ = true;
        SendFrame(voice);
    }
    pending_voice_->Clear();
}
