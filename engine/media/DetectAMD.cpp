#include "engine/media/DetectAMD.h"

#include <algorithm>
#include <cstring>

#include "engine/media/VoiceActivityDetector.h"

namespace {

// Feeds bytes of PCM in 10 ms frames to a meter and follows the pauses.
class GapCounter {
  public:
    // Pauses are written to the list (up to its capacity) and those of
    // long_ms or more are counted.
    GapCounter(int32_t* pauses, int32_t capacity, int32_t long_ms)
        : pauses_(pauses), capacity_(capacity), long_ms_(long_ms) {}

    void Add(const uint8_t* pcm, int32_t length) {
        while (length > 0) {
            const int32_t n = std::min(length, CDetectAMD::kFrameBytes - filled_);
            std::memcpy(frame_ + filled_, pcm, static_cast<size_t>(n));
            filled_ += n;
            pcm += n;
            length -= n;
            if (filled_ == CDetectAMD::kFrameBytes) Frame();
        }
    }

    // Ends the buffer: a last partial frame and a pause still open count.
    // Returns the number of pauses.
    int32_t Finish() {
        if (filled_ > 0) Frame();
        if (in_pause_ && pause_ms_ > 0) Keep();
        in_pause_ = false;
        return count_;
    }

    int32_t GetLongPauses() const { return long_pauses_; }

  private:
    void Frame() {
        int16_t samples[CDetectAMD::kFrameBytes / 2];
        std::memcpy(samples, frame_, sizeof samples);
        const int32_t level = meter_.Meter(samples, filled_ / 2);
        filled_ = 0;
        const bool silent = CVoiceActivityDetector::Score(level) == 0;
        if (silent) {
            if (in_pause_) {
                pause_ms_ += 10;
            } else {
                in_pause_ = true;
                pause_ms_ = 0;
            }
        } else if (in_pause_) {
            if (pause_ms_ > 0) Keep();
            in_pause_ = false;
        }
    }

    void Keep() {
        if (count_ < capacity_) pauses_[count_] = pause_ms_;
        ++count_;
        if (pause_ms_ >= long_ms_) ++long_pauses_;
    }

    CVoiceActivityDetector meter_;
    uint8_t frame_[CDetectAMD::kFrameBytes] = {};
    int32_t filled_ = 0;
    bool in_pause_ = false;
    int32_t pause_ms_ = 0;
    int32_t* pauses_;
    int32_t capacity_;
    int32_t long_ms_;
    int32_t count_ = 0;
    int32_t long_pauses_ = 0;
};

}  // namespace

CDetectAMD::CDetectAMD() = default;
CDetectAMD::~CDetectAMD() = default;

void CDetectAMD::Detect(bool enable, int32_t analysis_ms, int32_t silence_ms,
                        int32_t silence_count) {
    Configure(enable, analysis_ms, silence_ms, silence_count);
    if (enable && audio_running_) {
        StartCollect();
    } else {
        StopCollect();
    }
}

void CDetectAMD::Configure(bool enable, int32_t analysis_ms, int32_t silence_ms,
                           int32_t silence_count) {
    speech_started_ = false;
    collecting_ = false;
    enabled_ = enable;
    if (!enable) {
        store_.reset();
        entries_.reset();
        window_bytes_ = 0;
        entry_capacity_ = 0;
        Empty();
        return;
    }
    elapsed_ms_ = 0;
    analysis_ms_ = std::clamp(analysis_ms, 0, kMaxAnalysisMs);
    silence_ms_ = silence_ms;
    silence_count_ = silence_count;
    // 16 bytes per ms of at most 60 s: below a megabyte, no overflow.
    const int64_t window = int64_t{kBytesPerMs} * analysis_ms_;
    window_bytes_ = static_cast<int32_t>((window + kFrameBytes - 1) / kFrameBytes * kFrameBytes);
    entry_capacity_ = window_bytes_ / kBytesPerEntry + 1;
    store_ = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(window_bytes_, 1)));
    entries_ = std::make_unique<Entry[]>(static_cast<size_t>(entry_capacity_));
    Empty();
}

void CDetectAMD::Empty() {
    entry_count_ = 0;
    buffered_bytes_ = 0;
}

void CDetectAMD::StartCollect() {
    if (!enabled_) return;
    collecting_ = true;
    elapsed_ms_ = 0;
    speech_started_ = false;
    Empty();
}

void CDetectAMD::StopCollect() {
    if (!enabled_) return;
    collecting_ = false;
    elapsed_ms_ = 0;
    speech_started_ = false;
    Empty();
}

void CDetectAMD::Suspend(bool suspend) {
    if (suspend) {
        StopCollect();
    } else {
        StartCollect();
    }
}

bool CDetectAMD::SpeechStarts(const uint8_t* pcm, int32_t length) {
    if (!pcm || length < 2) return false;
    int16_t samples[CVoiceActivityDetector::kBlockSamples];
    CVoiceActivityDetector meter;
    const int32_t count = length / 2;
    for (int32_t at = 0; at < count; at += CVoiceActivityDetector::kBlockSamples) {
        const int32_t n = std::min(CVoiceActivityDetector::kBlockSamples, count - at);
        std::memcpy(samples, pcm + 2 * at, static_cast<size_t>(n) * 2);
        meter.ProcessBlock(samples, n);
    }
    return CVoiceActivityDetector::Score(meter.GetLevel()) >= kSpeechScore;
}

void CDetectAMD::Collect(int32_t /*sequence*/, int32_t /*codec*/, uint32_t timestamp,
                         const uint8_t* pcm, int32_t length) {
    if (!enabled_ || !collecting_ || !pcm || length <= 0) return;
    if (!speech_started_) {
        speech_started_ = SpeechStarts(pcm, length);
        if (!speech_started_) return;
    }
    // Only what fits in the analysis window is kept.
    const int32_t kept = std::min(length, window_bytes_ - buffered_bytes_);
    if (kept <= 0 || entry_count_ >= entry_capacity_) return;
    std::memcpy(store_.get() + buffered_bytes_, pcm, static_cast<size_t>(kept));
    entries_[entry_count_] = Entry{timestamp, buffered_bytes_, kept, entry_count_};
    ++entry_count_;
    buffered_bytes_ += kept;
}

void CDetectAMD::Tick(int32_t elapsed_ms) {
    if (!speech_started_ || !enabled_) return;
    elapsed_ms_ += elapsed_ms;
    if (elapsed_ms_ >= analysis_ms_) Analyze();
}

int32_t CDetectAMD::AnalyzeGaps(const uint8_t* pcm, int32_t length, int32_t* pauses,
                                int32_t capacity) {
    GapCounter gaps(pauses, capacity, 0);
    gaps.Add(pcm, length);
    return gaps.Finish();
}

void CDetectAMD::Analyze() {
    speech_started_ = false;
    collecting_ = false;
    // Oldest timestamp first, counted from the first packet kept (serial
    // order within the window); equal timestamps in arrival order.
    const uint32_t origin = entry_count_ > 0 ? entries_[0].timestamp : 0;
    std::sort(entries_.get(), entries_.get() + entry_count_,
              [origin](const Entry& a, const Entry& b) {
                  const auto da = static_cast<int32_t>(a.timestamp - origin);
                  const auto db = static_cast<int32_t>(b.timestamp - origin);
                  return da != db ? da < db : a.arrival < b.arrival;
              });
    // The packets end to end, then silence up to the window's size.
    GapCounter gaps(nullptr, 0, silence_ms_);
    for (int32_t i = 0; i < entry_count_; ++i) {
        gaps.Add(store_.get() + entries_[i].offset, entries_[i].length);
    }
    static constexpr uint8_t kSilence[kFrameBytes] = {};
    const int32_t size = std::max(buffered_bytes_, window_bytes_);
    for (int32_t padded = buffered_bytes_; padded < size; padded += kFrameBytes) {
        gaps.Add(kSilence, std::min(kFrameBytes, size - padded));
    }
    last_pause_count_ = gaps.Finish();
    Empty();
    OnResult(gaps.GetLongPauses() >= silence_count_);
}
