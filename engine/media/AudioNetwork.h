// Send arbitration of a call's audio between conversation audio, waves,
// telephone events, in-band tones and start-up silence, and the hand-over of
// received frames to the call's own logic.
//
// Two counters decide what may go out; they count calls of the send
// operations, not time:
//  - the voice hold-off: while positive, each conversation frame is held
//    back (kept for mixing into the next wave frame when that ring exists,
//    else dropped) and the counter goes down by one; waves, telephone events
//    and start-up silence set it to 20, in-band tones to 6;
//  - the start-up hold-off: while positive, each start-up silence frame is
//    skipped and the counter goes down by one; everything but conversation
//    audio sets it to 20, and conversation audio that goes out clears it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/AudioCOMM.h"
#include "engine/media/RingBuffer.h"

class CAudioNetwork : public CAudioCOMM {
  public:
    static constexpr int32_t kHoldAfterWave = 20;
    static constexpr int32_t kHoldAfterTone = 6;
    static constexpr int32_t kPendingVoiceBytes = 8000;

    CAudioNetwork() = default;

    void OnFork(int32_t direction, const uint8_t* data, int32_t length) override {
        OnForkPacket(direction, data, length);
    }
    void OnFrame(CAudioFrameRx& frame) override;
    void OnInbandDigit(int32_t digit) override { OnDigitInband(digit); }
    void OnEventDigit(int32_t digit, bool report) override { OnDigitEvent(digit, report); }

    // Every received frame passes OnFrameAMD (the call's answering-machine
    // detector) and every packet sent or received reaches OnForkPacket (the
    // call's session decides what its RTP fork gets).
    virtual void OnFrameAMD(CAudioFrameRx& /*frame*/) {}
    virtual void OnFrameVoice(CAudioFrameRx& /*frame*/) {}
    virtual void OnDigitEvent(int32_t /*digit*/, bool /*report*/) {}
    virtual void OnDigitInband(int32_t /*digit*/) {}
    virtual void OnForkPacket(int32_t /*direction*/, const uint8_t* /*data*/, int32_t /*length*/) {}

    void SendVoice(CAudioFrameTx& frame);
    void SendWavePcm(CAudioFrameTx& frame);
    void SendWaveEncoded(const uint8_t* payload, int32_t length);
    void SendEventFrame(const CEventRFC2833& event);
    void SendInbandTone(CAudioFrameTx& frame);
    void SendStartupFrame(CAudioFrameTx& frame);

    void ResetHoldOff() {
        voice_hold_ = 0;
        startup_hold_ = 0;
    }
    int32_t GetVoiceHold() const { return voice_hold_; }
    int32_t GetStartupHold() const { return startup_hold_; }

    void SetRecordTap(bool flag) { record_tap_ = flag; }
    bool GetRecordTap() const { return record_tap_; }
    void SetVoicePath(bool flag) { voice_path_ = flag; }
    bool GetVoicePath() const { return voice_path_; }

  private:
    int32_t voice_hold_ = 0;
    int32_t startup_hold_ = 0;
    bool record_tap_ = false;
    bool voice_path_ = true;
    std::unique_ptr<CRingBuffer> pending_voice_;
};
