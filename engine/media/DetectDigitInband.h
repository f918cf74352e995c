// In-band DTMF detection for one call: finds digits in the received audio and
// keeps their tones out of the audio passed on.
//
// Audio arrives in 10 ms pieces of 160 bytes. Four pieces make a 40 ms block,
// which is decoded with Goertzel filters at the eight DTMF frequencies over
// its first 205 samples; a filter detects its frequency at a power of 1e11 or
// more (about -17 dBm0 per tone). A block decodes to a digit when exactly one
// row and one column detect, the pair carries at least 70 % of the window's
// energy as the filters measure it, and the twist is within limits: the row
// tone at most 8 dB above the column tone, the column at most 4 dB above the
// row. Speech whose harmonics happen to pass one row and one column filter
// fails the energy share or the twist. Two consecutive blocks of the same
// digit confirm it; a confirmation is reported only when 12 or more 10 ms
// steps have passed since the previous one, so a held tone is reported once.
//
// The block doubles as a 40 ms delay line: each step passes on the piece
// received four steps earlier, or silence when its block held a digit (A-D
// included, which are muted but never reported), so the tone does not reach
// the other parties. Used on the call's media thread only.
#pragma once

#include <cstdint>

class CDetectDigitInband {
  public:
    static constexpr int32_t kPieceBytes = 160;
    static constexpr int32_t kPieces = 4;
    static constexpr int32_t kBlockBytes = kPieceBytes * kPieces;
    static constexpr int32_t kWindowSamples = 205;
    static constexpr double kThreshold = 1e11;
    // Share of the window's energy the pair must carry, and the largest
    // power ratios of row to column (8 dB) and column to row (4 dB).
    static constexpr double kToneShare = 0.7;
    static constexpr double kRowTwist = 6.3096;
    static constexpr double kColumnTwist = 2.5119;
    static constexpr int32_t kReportSteps = 12;
    // Codes of A, B, C, D, which are decoded (and muted) but not reported.
    static constexpr int32_t kCodeA = 12;

    enum PieceState : uint8_t { kMute = 1, kPending = 2, kPass = 3 };

    CDetectDigitInband() { Reset(); }

    void Reset();
    // The oldest piece of the delay line and its state; the piece is then
    // pending until the block that holds it is decoded.
    PieceState NextDelayedPiece(const uint8_t** piece);
    // Adds a received piece; a confirmed digit 0-11, or -1.
    int32_t AddPiece(const uint8_t* piece);
    // True when 12 or more steps passed since the last confirmation; the
    // count starts again in either case.
    bool ReportDue();

    // The code 0-15 of a block of 320 samples (little-endian 16-bit), or -1.
    static int32_t DecodeDigitBlock(const int16_t* samples);
    // Goertzel power of the window at one coefficient.
    static double GoertzelPower(const int16_t* samples, int32_t count, double coefficient);

    int32_t GetPreviousDigit() const { return previous_digit_; }
    int32_t GetPiecesSinceDigit() const { return pieces_since_digit_; }

  private:
    int16_t previous_digit_ = -1;
    int16_t collected_ = 0;
    alignas(int16_t) uint8_t block_[kBlockBytes] = {};
    PieceState states_[kPieces] = {kMute, kMute, kMute, kMute};
    uint8_t piece_index_ = 0;
    int32_t pieces_since_digit_ = 0;
};
