// Packet-loss concealment by waveform substitution, for the codecs that
// have no concealment of their own (G.711 and GSM 06.10), after the method
// of ITU-T G.711 Appendix I.
//
// The concealer keeps the last 48.75 ms of decoded output. When audio is
// missing it estimates the pitch period of the most recent 20 ms (the peak
// of the normalised cross-correlation over periods of 5 to 15 ms, searched
// coarsely at half rate, then refined) and repeats the last period; after
// 10 ms of loss it repeats the last two periods, after 20 ms the last three,
// so that a long loss does not buzz, each change blended over a quarter
// period. From 10 ms on the substitute fades by a fifth every 10 ms, which
// reaches silence at 60 ms. The first good audio after a loss is blended
// with the substitute's continuation over a quarter period plus 4 ms for each
// further 10 ms lost (10 ms at most), so the decoder's output continues
// without a click.
//
// Unlike the appendix this form adds no delay: the seam at the start of a
// loss is left as the pitch repetition makes it (the repeated period follows
// on from the last real sample in phase), so decoded audio leaves the
// decoder at once, sample for sample as before, whenever nothing was lost.
#pragma once

#include <cstdint>

namespace kiv {

class WaveformConcealer {
  public:
    static constexpr int32_t kMinPitch = 40;   // 5 ms
    static constexpr int32_t kMaxPitch = 120;  // 15 ms
    static constexpr int32_t kHistory = 3 * kMaxPitch + kMaxPitch / 4;
    static constexpr int32_t kWindow = 160;    // the 20 ms the pitch is found in
    static constexpr int32_t kFullLevel = 80;  // samples substituted at full level
    static constexpr int32_t kFade = 400;      // then the fade to silence
    static constexpr int32_t kMaxBlend = 80;   // the longest blend into good audio

    WaveformConcealer() { Reset(); }

    // Decoded audio (16-bit little-endian PCM, bytes): after a loss its start
    // is blended with the substitute's continuation; then it joins the history.
    void OnGoodAudio(uint8_t* pcm, int32_t bytes);
    // Fills bytes of PCM standing in for audio that never arrived.
    void Conceal(uint8_t* pcm, int32_t bytes);
    void Reset();

    bool InLoss() const { return erased_ > 0; }
    int32_t GetPitch() const { return pitch_; }
    // The pitch period (samples) of the end of the history.
    int32_t FindPitch() const;

  private:
    void StartLoss();
    // One substitute sample, at full level.
    int32_t Substitute();
    int32_t Raw(int32_t periods, int32_t position) const;
    void Remember(const int16_t* samples, int32_t count);

    int16_t history_[kHistory];
    // The history as it was when the loss began.
    int16_t source_[kHistory];
    int32_t pitch_ = kMaxPitch;
    int32_t periods_ = 1;
    int32_t position_ = 0;
    // Blend from the previous number of periods after a change.
    int32_t old_periods_ = 1;
    int32_t old_position_ = 0;
    int32_t blend_left_ = 0;
    int32_t blend_length_ = 0;
    // Samples substituted in the current loss; 0 while none is lost.
    int32_t erased_ = 0;
};

}  // namespace kiv
