// A level meter for voice activity: an envelope of the squared sample
// differences that rises fast and falls slowly, read as a level in dB and a
// score from 0 (silence, -58 dB and below) to 100 (-8 dB and above).
//
// The meter works on blocks of up to 40 samples; a block's level comes from
// the smallest envelope value seen in it, so a single click does not make a
// block loud. The integer arithmetic wraps as 16- and 32-bit values do, and
// the level is computed in double precision, rounded to single precision and
// truncated, so every build gives the same levels. A meter is made for each
// measurement and carries its state from block to block.
#pragma once

#include <cstdint>

class CVoiceActivityDetector {
  public:
    static constexpr int32_t kBlockSamples = 40;

    CVoiceActivityDetector() = default;

    // Meters one block of 1 to 40 samples and returns its level.
    int32_t ProcessBlock(const int16_t* samples, int32_t count);
    // Meters the samples in consecutive blocks of 40 (the last one shorter)
    // and returns the level of the last block (of the previous call when
    // count is 0).
    int32_t Meter(const int16_t* samples, int32_t count);
    int32_t GetLevel() const { return level_; }
    uint32_t GetEnvelope() const { return envelope_; }

    // 2 x (58 - min(|level|, 58)), limited to 0..100.
    static int32_t Score(int32_t level);
    // The level of an envelope value: 10 log10(envelope) - 93.32, through
    // single precision, truncated toward zero; an envelope of 0 counts as 1.
    static int32_t LevelOf(uint32_t envelope);

  private:
    int16_t previous_ = 1700;
    uint32_t envelope_ = 10000;
    bool rising_ = true;
    int32_t level_ = 0;
};
