// The in-band DTMF filter of a call's receive side, fed by a test with
// 10 ms pieces of PCM as a jitter buffer that never runs dry would deliver
// them, recording each reported digit with the step it came in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/media/AudioCOMM.h"

namespace kiv::test {

class InbandListener : public CAudioCOMM {
  public:
    struct Report {
        int32_t digit;
        int64_t step;
    };

    InbandListener() { SetDetectInband(true); }

    void OnInbandDigit(int32_t digit) override { reports.push_back({digit, step_}); }

    // Feeds the samples in pieces of 80 (the last one padded with silence).
    void Feed(const std::vector<int16_t>& pcm) {
        for (size_t at = 0; at < pcm.size(); at += 80) {
            int16_t piece[80] = {};
            const size_t n = std::min<size_t>(80, pcm.size() - at);
            std::memcpy(piece, pcm.data() + at, n * 2);
            FilterInband(reinterpret_cast<uint8_t*>(piece), true);
            ++step_;
        }
    }

    int64_t GetStep() const { return step_; }

    std::vector<Report> reports;

  private:
    int64_t step_ = 0;
};

}  // namespace kiv::test
