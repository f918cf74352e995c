// Answering-machine detection for one call.
//
// Once configured and started, the detector waits for the far end to speak
// (a received packet whose level scores 30 or more, about -43 dB), keeps
// what it says from then on, and after AnalysisTime ms of 10 ms session
// steps counts the pauses in it: a person answers briefly and waits, so
// SilenceCount pauses of SilenceTime ms or more mean a person, fewer a
// machine. The result is given once to OnResult; detection then rests until
// it is started again (Detect, or resuming after a suspension).
//
// The kept audio is bounded: AnalysisTime is capped at 60 s, and at most 16
// bytes per ms of it (the analysis window) are kept, in a store allocated
// when detection is switched on; packets beyond the window are dropped, so
// neither a packet flood nor a huge AnalysisTime grows memory. Packets are
// put in RTP timestamp order for the analysis, laid end to end; audio that
// never came leaves silence at the end of the window.
//
// Used on the call's media thread only (or by the engine thread while the
// call has none).
#pragma once

#include <cstdint>
#include <memory>

class CDetectAMD {
  public:
    static constexpr int32_t kMaxAnalysisMs = 60000;
    static constexpr int32_t kBytesPerMs = 16;
    static constexpr int32_t kFrameBytes = 160;
    // Packets kept per 5 ms of the window: shorter packets fill the index
    // before the window.
    static constexpr int32_t kBytesPerEntry = 80;
    static constexpr int32_t kSpeechScore = 30;

    CDetectAMD();
    virtual ~CDetectAMD();
    CDetectAMD(const CDetectAMD&) = delete;
    CDetectAMD& operator=(const CDetectAMD&) = delete;

    // The result of an analysis; the call reports it.
    virtual void OnResult(bool /*is_human*/) {}

    // Configures detection and starts waiting for speech when enabled and
    // the call's audio runs; otherwise it does not collect.
    void Detect(bool enable, int32_t analysis_ms, int32_t silence_ms, int32_t silence_count);
    void Configure(bool enable, int32_t analysis_ms, int32_t silence_ms, int32_t silence_count);
    void StartCollect();
    void StopCollect();
    // Suspension stops collecting; resuming starts it again.
    void Suspend(bool suspend);
    void SetAudioRunning(bool running) { audio_running_ = running; }

    // A received frame's decoded PCM.
    void Collect(int32_t sequence, int32_t codec, uint32_t timestamp, const uint8_t* pcm,
                 int32_t length);
    // One session step of elapsed_ms; runs the analysis when its time has come.
    void Tick(int32_t elapsed_ms);

    // True when the packet's level scores 30 or more.
    static bool SpeechStarts(const uint8_t* pcm, int32_t length);
    // Pauses of a PCM buffer metered in 10 ms frames, in ms; at most
    // capacity are written, all are counted.
    static int32_t AnalyzeGaps(const uint8_t* pcm, int32_t length, int32_t* pauses,
                               int32_t capacity);

    bool IsEnabled() const { return enabled_; }
    bool IsCollecting() const { return collecting_; }
    bool IsAudioRunning() const { return audio_running_; }
    bool HasSpeechStarted() const { return speech_started_; }
    int32_t GetElapsed() const { return elapsed_ms_; }
    int32_t GetBufferedBytes() const { return buffered_bytes_; }
    int32_t GetAnalysisMs() const { return analysis_ms_; }
    int32_t GetWindowBytes() const { return window_bytes_; }
    int32_t GetLastPauseCount() const { return last_pause_count_; }

  private:
    struct Entry {
        uint32_t timestamp;
        int32_t offset;
        int32_t length;
        int32_t arrival;
    };

    void Empty();
    void Analyze();

    bool audio_running_ = false;
    std::unique_ptr<uint8_t[]> store_;
    std::unique_ptr<Entry[]> entries_;
    int32_t window_bytes_ = 0;
    int32_t entry_capacity_ = 0;
    int32_t entry_count_ = 0;
    int32_t buffered_bytes_ = 0;
    int32_t analysis_ms_ = 0;
    int32_t silence_ms_ = 0;
    int32_t silence_count_ = 0;
    bool speech_started_ = false;
    bool enabled_ = false;
    bool collecting_ = false;
    int32_t elapsed_ms_ = 0;
    int32_t last_pause_count_ = 0;
};
