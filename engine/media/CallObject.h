// The media side of one leg of a call: its audio and video RTP sockets, the
// receive path into its session, the send path with its arbitration, the
// jitter buffer and the short-term service list of its media thread.
//
// A call is made and destroyed on the engine thread. Until it joins a
// session only the engine thread touches it; from then on its session's
// media thread does, except for the mute flags and the two codec fields,
// which the engine thread reads or writes at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/frame/KivHash.h"
#include "engine/media/AudioCodecList.h"
#include "engine/media/AudioNetwork.h"
#include "engine/media/CallPlayWave.h"
#include "engine/media/CallRecRTP.h"
#include "engine/media/DetectAMD.h"
#include "engine/media/JitterBufferRTP.h"
#include "engine/media/QueueRFC2833.h"
#include "engine/media/RecordCall.h"
#include "engine/media/RingBuffer.h"
#include "engine/media/RtpSourceLatch.h"
#include "engine/media/VideoCodecList.h"

class CCallObject;
class CMediaObject;
class CSessionObject;

// The calls of one media thread that need service in every 10 ms step
// (start-up silence, queued telephone events), and the thread's stream
// offset, which grows by 160 bytes per step. Only its place within a PCM
// frame of any codec matters, so it counts modulo 960 bytes (a whole number
// of 320- and 480-byte frames) and never overflows however long the thread runs.
class CCallObjectTempTickList {
  public:
    static constexpr int32_t kTypeDigit = 1;
    static constexpr int32_t kTypeStartup = 2;
    static constexpr int32_t kOffsetPeriod = 960;

    CCallObjectTempTickList() = default;
    CCallObjectTempTickList(const CCallObjectTempTickList&) = delete;
    CCallObjectTempTickList& operator=(const CCallObjectTempTickList&) = delete;
    ~CCallObjectTempTickList() { RemoveAll(); }

    // Lists the call when it is not listed yet, then adds the budget of the type.
    void Add(CCallObject* call, int32_t type);
    // Unlists the call when listed and clears its budgets.
    void Remove(CCallObject* call);
    // One 10 ms step: every listed call's service; a call whose budgets are
    // both spent leaves the list; then the stream offset moves on.
    void Tick();
    void RemoveAll();
    int32_t GetCount() const { return calls_.GetCount(); }
    int32_t GetOffset() const { return offset_; }

  private:
    CKivList<CCallObject*> calls_;
    int32_t offset_ = 0;
};

// The answering-machine detector of a call, which hands its result to the call.
class CCallDetectAMD : public CDetectAMD {
  public:
    explicit CCallDetectAMD(CCallObject& call) : call_(call) {}
    void OnResult(bool is_human) override;

  private:
    CCallObject& call_;
};

class CCallObject : public CAudioNetwork,
                    public CVideoSocket,
                    public CCallPlayWave,
                    public CCallRecRTP,
                    public CRecordCall {
  public:
    static constexpr int32_t kStartupSteps = 14;
    static constexpr int32_t kDigitSteps = 26;
    static constexpr int32_t kRingBytes = 480;
    static constexpr int32_t kVideoBufferBytes = 8000000;
    // The least silence between two in-band tones, in PCM bytes (40 ms).
    static constexpr int32_t kToneGapBytes = 640;

    CCallObject(int32_t call_id, uint32_t generation, CMediaObject* core);
    ~CCallObject() override;
    CCallObject(const CCallObject&) = delete;
    CCallObject& operator=(const CCallObject&) = delete;

    CAudioSocket& AudioSocket() { return *this; }
    CVideoSocket& VideoSocket() { return *this; }
    const CAudioSocket& AudioSocket() const { return *this; }
    const CVideoSocket& VideoSocket() const { return *this; }

    // Binds the audio (or video) socket to the listen address and port,
    // without receiving; false, with the socket closed, when that fails.
    bool OpenAudioSocket(const std::string& ip, int32_t port);
    bool OpenVideoSocket(const std::string& ip, int32_t port);
    void CloseSockets();

    // Life in a session (on the session's media thread). Joining arms the
    // sockets' receiving on this thread; with discard it first drops what
    // waits on them, else that was done when the join was asked for
    // (DiscardQueuedMedia) and what came since is kept.
    void AttachToSession(CSessionObject* session, int32_t voice_type, bool discard = true);
    // Drops what waits on the sockets now; for a call no thread receives for.
    void DiscardQueuedMedia();
    void DetachFromSession();
    void ResetMedia();
    // Arms the sockets' receiving on this thread again (a socket opened since
    // the join), keeping what waits on them: the engine thread dropped what
    // was there when it asked for this.
    void RearmSockets();

    // Streams.
    void StartAudio(int32_t leg_index, uint32_t remote_ip, int32_t remote_port,
                    const CAudioCodecList& codecs, int32_t event_payload_type);
    void StopAudio();
    void StartVideo(uint32_t remote_ip, int32_t remote_port, const CVideoCodecList& local,
                    const CVideoCodecList& negotiated);
    void StopVideo();

    // Digits and tones.
    bool QueueDigitRFC2833(int32_t digit);
    // Sends a digit's 120 ms tone at once, frame after frame of the transmit
    // codec with consecutive timestamps; nothing without a transmit codec or
    // for a code outside 0-11. A tone that would directly follow the
    // previous one in the stream gets 40 ms of silence or more ahead of it,
    // so that the far end hears two digits, not one long tone.
    void SendDigitInband(int32_t digit);

    // Suspends (or resumes) answering-machine collection and the RTP-loss check.
    void SetMediaSuspended(bool suspended);

    // Answering-machine detection: configured by media command 122, fed
    // with every received frame while collecting, stepped by the session.
    CDetectAMD& DetectorAMD() { return amd_; }
    const CDetectAMD& DetectorAMD() const { return amd_; }
    void OnFrameAMD(CAudioFrameRx& frame) override;
    // The detector's result: media event 105.
    virtual void OnDetectedAMD(bool is_human);
    void OnTimerCheck(uint32_t timer_id);

    // Service budgets of the media thread's temp tick list.
    void AddTempTicks(int32_t type);
    void ClearTempTicks();
    bool HasTempTicks() const { return digit_budget_ > 0 || startup_budget_ > 0; }
    void OnTempTick(int32_t offset);
    void SendStartupSilence(int32_t offset);

    // What the session does with the call each frame and step.
    void AddToPlayout(CAudioFrameRx& frame);
    bool ReadPlayout(uint8_t* block);
    void PutMixFrame(const uint8_t* block);
    bool HasMixFrame() const;
    void GetMixFrame(uint8_t* block);
    void SendFrameToPeer(CAudioFrameTx& frame);
    void SendPcmToPeer(const uint8_t* block);
    void SendVideoPacket(const uint8_t* packet, int32_t length);
    bool AcceptsVideoCodec(int32_t codec) const;

    // Overrides of the socket and network slots.
    void OnVoiceLost() override;
    void OnFrame(CAudioFrameRx& frame) override;
    void OnFrameVoice(CAudioFrameRx& frame) override;
    // Concealed audio joins the playout (and the call recording) where the
    // stream's frames go through the jitter buffer; a bridge that relays
    // payloads leaves the concealment to the far end.
    void OnConcealed(int32_t codec, uint16_t sequence, uint32_t timestamp, const uint8_t* pcm,
                     int32_t length) override;
    void OnDigitEvent(int32_t digit, bool report) override;
    void OnDigitInband(int32_t digit) override;
    bool OnVideoPacket(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) override;

    // Overrides of the RTP fork's slots.
    void OnForkPacket(int32_t direction, const uint8_t* data, int32_t length) override;
    void OnForked(int32_t direction, int32_t codec, const uint8_t* packet, int32_t length) override;
    // Stream 0 leaves from the audio port, stream 1 from the second port the
    // leg advertised (its video socket, which a recording leg has no other
    // use for) when that is bound.
    void OnSendLeg(int32_t leg, const uint8_t* packet, int32_t length, uint32_t ip,
                   int32_t port) override;

    // Overrides of the wave player's slots.
    void OnWaveInUse(CPlayWave* wave) override;
    void OnWaveReleased(CPlayWave* wave) override;
    void OnWaveDone(CPlayWave* wave, bool session_owned) override;
    void OnSendEncoded(const uint8_t* payload, int32_t length) override;
    void OnSendPcm(const uint8_t* pcm, int32_t length) override;
    void OnPlayingChanged(bool playing, int32_t mode) override;

    CMediaObject* GetCore() const { return core_; }
    int32_t GetCallId() const { return call_id_; }
    uint32_t GetGeneration() const { return generation_; }
    CSessionObject* GetSession() const { return session_; }
    int32_t GetVoiceType() const { return voice_type_; }
    void SetVoiceType(int32_t voice_type) { voice_type_ = voice_type; }
    int32_t GetBridgeState() const { return bridge_state_; }
    void SetBridgeState(int32_t state) { bridge_state_ = state; }
    int32_t GetRxCodec() const { return rx_codec_.load(std::memory_order_relaxed); }
    int32_t GetTxCodecCopy() const { return tx_codec_copy_.load(std::memory_order_relaxed); }
    bool IsAudioActive() const { return AudioSocket().IsActive(); }
    bool IsVideoActive() const { return video_active_; }
    void SetMute(bool mute_sending, bool mute_receiving) {
        mute_sending_.store(mute_sending, std::memory_order_relaxed);
        mute_receiving_.store(mute_receiving, std::memory_order_relaxed);
    }
    const CAudioCodecList& GetAudioCodecs() const { return audio_codecs_; }
    int32_t GetDigitBudget() const { return digit_budget_; }
    int32_t GetStartupBudget() const { return startup_budget_; }
    int32_t GetQueuedEventPackets() const { return event_queue_.GetCount(); }
    const CJitterBufferRTP& GetJitterBuffer() const { return jitter_; }

    // Nodes of the lists that hold the call, kept for direct removal.
    CKivList<CCallObject*>::CNode* session_node = nullptr;
    CKivList<CCallObject*>::CNode* temp_node = nullptr;

  protected:
    CMediaObject* core_;

  private:
    void ResumeVoiceAfterWaves();
    // The far end's audio to the call recorder, before any muting.
    void RecordReceived(CAudioFrameRx& frame);

    int32_t call_id_;
    uint32_t generation_;
    int32_t digit_budget_ = 0;
    int32_t startup_budget_ = 0;
    CSessionObject* session_ = nullptr;
    int32_t voice_type_ = 100;
    CJitterBufferRTP jitter_;
    CRingBuffer mix_ring_;
    CRingBuffer gather_ring_;
    kiv::RtpSourceLatch video_latch_;
    std::atomic<int32_t> rx_codec_{-1};
    std::atomic<int32_t> tx_codec_copy_{-1};
    int32_t event_payload_type_ = kiv::kPayloadTypeTelephoneEvent;
    std::atomic<bool> mute_receiving_{false};
    std::atomic<bool> mute_sending_{false};
    CQueueRFC2833 event_queue_;
    CVideoCodecList video_local_;
    CVideoCodecList video_negotiated_;
    CAudioCodecList audio_codecs_;
    int32_t bridge_state_ = 0;
    // The latest received frame went into the jitter buffer.
    bool latest_to_playout_ = false;
    CCallDetectAMD amd_{*this};
    // Where the last in-band tone ended in the RTP stream.
    uint32_t tone_end_timestamp_ = 0;
    bool tone_sent_ = false;
    bool video_active_ = false;
};
