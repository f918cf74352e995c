// Send arbitration of a call's audio between conversation audio, waves,
// telephone events, in-band tones and start-up silence, and the hand-over of
// received frames to the call's own logic.
//
// Two counters decide what may go out; they count calls of the send
// operations, not time:
//  - the voice hold-off: while positive, each conversation frame is held
//    back (kept for mixing into the next wave frame when that ring exists,
//    else dropped) and the counter goes down by one; waves and telephone
//    events set it to 20, in-band tones to 6. A wave's hold-off ends with
//    the wave: the conversation comes back at once when it stops. While a
//    wave heard alone (play modes other than 1) goes out, conversation
//    frames are dropped whatever the counter says;
//  - the start-up hold-off: while positive, each start-up silence frame is
//    skipped and the counter goes down by one; waves, events and tones set
//    it to 20.
// Start-up silence only fills the time before conversation audio flows: it
// never holds conversation audio back, and once a conversation frame has
// gone out no more start-up silence is sent, so that the stream carries
// the conversation alone (each packet advancing the timestamp by its own
// duration).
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
    // The wave stopped: its hold-off ends, and conversation audio still held
    // for mixing goes out as it is.
    void EndWaveHold();

    void ResetHoldOff() {
        voice_hold_ = 0;
        startup_hold_ = 0;
        hold_by_wave_ = false;
        voice_sent_ = false;
    }
    // A new stream (audio started again): start-up silence may be sent again
    // until conversation audio flows.
    void RestartStream() { voice_sent_ = false; }
    bool HasSentVoice() const { return voice_sent_; }
    int32_t GetVoiceHold() const { return voice_hold_; }
    int32_t GetStartupHold() const { return startup_hold_; }

    void SetRecordTap(bool flag) { record_tap_ = flag; }
    bool GetRecordTap() const { return record_tap_; }
    void SetVoicePath(bool flag) { voice_path_ = flag; }
    bool GetVoicePath() const { return voice_path_; }

  private:
    int32_t voice_hold_ = 0;
    int32_t startup_hold_ = 0;
    // The voice hold-off was set by a wave (not by a telephone event or tone).
    bool hold_by_wave_ = false;
    // A conversation frame went out on this stream.
    bool voice_sent_ = false;
    bool record_tap_ = false;
    bool voice_path_ = true;
    std::unique_ptr<CRingBuffer> pending_voice_;
};
