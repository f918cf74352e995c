#include "engine/media/DetectDigitInband.h"

#include <cstring>

namespace {

// 2 cos(2 pi k / 205) to six decimals: k = 18, 20, 22, 24 (697, 770, 852,
// 941 Hz) and 31, 34, 38, 42 (1209, 1336, 1477, 1633 Hz).
constexpr double kRowCoefficients[4] = {1.703275, 1.635859, 1.562297, 1.482867};
constexpr double kColumnCoefficients[4] = {1.163138, 1.008835, 0.790074, 0.559454};

// Row by row: 1 2 3 A, 4 5 6 B, 7 8 9 C, * 0 # D.
constexpr int32_t kCodeTable[4][4] = {{1, 2, 3, 12}, {4, 5, 6, 13}, {7, 8, 9, 14}, {10, 0, 11, 15}};

}  // namespace

void CDetectDigitInband::Reset() {
    previous_digit_ = -1;
    collected_ = 0;
    std::memset(block_, 0, sizeof block_);
    for (PieceState& state : states_) state = kMute;
    piece_index_ = 0;
    pieces_since_digit_ = 0;
}

CDetectDigitInband::PieceState CDetectDigitInband::NextDelayedPiece(const uint8_t** piece) {
    if (piece_index_ >= kPieces) piece_index_ = 0;
    const PieceState state = states_[piece_index_];
    *piece = block_ + piece_index_ * kPieceBytes;
    states_[piece_index_] = kPending;
    // Bounded: the count only matters up to the report limit.
    if (pieces_since_digit_ < kReportSteps) ++pieces_since_digit_;
    ++piece_index_;
    return state;
}

int32_t CDetectDigitInband::AddPiece(const uint8_t* piece) {
    std::memcpy(block_ + collected_, piece, kPieceBytes);
    collected_ = static_cast<int16_t>(collected_ + kPieceBytes);
    if (collected_ < kBlockBytes) return -1;
    collected_ = 0;
    int16_t samples[kBlockBytes / 2];
    std::memcpy(samples, block_, sizeof samples);
    const int32_t code = DecodeDigitBlock(samples);
    if (code < 0) {
        for (PieceState& state : states_) state = kPass;
        previous_digit_ = -1;
        return -1;
    }
    for (PieceState& state : states_) state = kMute;
    if (code != previous_digit_) {
        previous_digit_ = static_cast<int16_t>(code);
        return -1;
    }
    previous_digit_ = -1;
    return code < kCodeA ? code : -1;
}

bool CDetectDigitInband::ReportDue() {
    const bool due = pieces_since_digit_ >= kReportSteps;
    pieces_since_digit_ = 0;
    return due;
}

double CDetectDigitInband::GoertzelPower(const int16_t* samples, int32_t count,
                                         double coefficient) {
    double s1 = 0.0;
    double s2 = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double s0 = coefficient * s1 - s2 + samples[i];
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

int32_t CDetectDigitInband::DecodeDigitBlock(const int16_t* samples) {
    int32_t row = -1;
    int32_t column = -1;
    double row_power = 0.0;
    double column_power = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
        const double power = GoertzelPower(samples, kWindowSamples, kRowCoefficients[i]);
        if (power >= kThreshold) {
            if (row >= 0) return -1;
            row = i;
            row_power = power;
        }
    }
    if (row < 0) return -1;
    for (int32_t i = 0; i < 4; ++i) {
        const double power = GoertzelPower(samples, kWindowSamples, kColumnCoefficients[i]);
        if (power >= kThreshold) {
            if (column >= 0) return -1;
            column = i;
            column_power = power;
        }
    }
    if (column < 0) return -1;
    // A pure tone of energy E over the window gives a filter power of
    // E x N / 2 at its frequency: the pair must carry most of the energy.
    double energy = 0.0;
    for (int32_t i = 0; i < kWindowSamples; ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (row_power + column_power < kToneShare * energy * (kWindowSamples / 2.0)) return -1;
    if (row_power > column_power * kRowTwist || column_power > row_power * kColumnTwist) {
        return -1;
    }
    return kCodeTable[row][column];
}
