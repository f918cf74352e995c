// In-band DTMF: the tone of a digit as 16-bit PCM, for sending a digit inside
// the audio of a call.
//
// A digit's tone lasts 120 ms (960 samples). Each sample is the sum of the
// row and the column sine scaled to 8-bit range around 128 and moved to the
// high byte, so the low byte is always 0 and the values lie within
// -32256..32256. The phase steps use 3.14 for pi, which puts every tone about
// 0.05 % below its nominal frequency, far inside what receivers accept. The
// arithmetic is double precision as written, so every build produces the
// same samples. Used on one media thread for one send command.
#pragma once

#include <cstdint>

#include "engine/media/RingBuffer.h"

class CToneGeneratorDTMF {
  public:
    static constexpr int32_t kToneSamples = 960;
    static constexpr int32_t kToneBytes = kToneSamples * 2;
    static constexpr int32_t kRingBytes = 128000;
    // Digit codes 0-9, 10 for '*', 11 for '#'.
    static constexpr int32_t kCodes = 12;

    CToneGeneratorDTMF();
    CToneGeneratorDTMF(const CToneGeneratorDTMF&) = delete;
    CToneGeneratorDTMF& operator=(const CToneGeneratorDTMF&) = delete;

    // Appends the code's 120 ms tone to the ring; false, with nothing added,
    // for a code outside 0-11 or when the ring is full.
    bool Generate(int32_t code);
    bool HasData() const { return !ring_.IsEmpty(); }
    // Zero-fills the frame, then reads up to its length from the ring;
    // returns the bytes read.
    int32_t Read(uint8_t* frame, int32_t length);

    // The row and column frequency of a code in Hz; false outside 0-11.
    static bool Frequencies(int32_t code, int32_t* row, int32_t* column);
    // Sample n (from 0) of the code's tone; 0 for a code outside 0-11.
    static int16_t Sample(int32_t code, int32_t n);

  private:
    CRingBuffer ring_;
};
