// The iLBC core's constants: frame geometry of the two modes and RFC 3951's
// numeric tables. The tables are data files in data/, written by
// tools/gen-ilbc-tables; this header gives them names and sizes.
#pragma once

#include <cstdint>

namespace kiv::ilbc {

constexpr int kOrder = 10;          // LPC filter order
constexpr int kSubLen = 40;         // samples per sub-block
constexpr int kStateLen = 80;       // the two sub-blocks that hold the start state
constexpr int kCbMemLen = 147;      // codebook memory for 40-sample targets
constexpr int kExtraMemLen = 85;    // codebook memory for the 22/23-sample target
constexpr int kStages = 3;          // codebook stages per target
constexpr int kMaxBlockLen = 240;   // samples of a 30 ms frame
constexpr int kMaxSub = 6;          // sub-blocks of a 30 ms frame
constexpr int kMaxBytes = 50;       // bytes of a 30 ms frame
constexpr int kMaxStateShort = 58;  // scalar-coded start-state samples (30 ms)
constexpr int kLookback = 60;       // older samples kept for the LPC analysis
constexpr int kAnalysisLen = kLookback + kMaxBlockLen;
constexpr int kWindowLen = 240;  // samples under each LPC analysis window
constexpr int kLsfSplits = 3;
constexpr int kAugmentedVectors = 20;  // delays 20..39 for 40-sample targets

// Parameter slots of one frame, the numbering of the packing tables.
constexpr int kSlotLsf = 0;         // 6 LSF split indices (3 used in 20 ms mode)
constexpr int kSlotStart = 6;       // start-state position, 1..NSUB-1
constexpr int kSlotStateFirst = 7;  // 1: the scalar state is the first part of the pair
constexpr int kSlotScale = 8;       // start-state scale index
constexpr int kSlotState = 9;       // 58 start-state sample indices
constexpr int kSlotExtraCb = 67;    // codebook indices of the 22/23-sample block
constexpr int kSlotExtraGain = 70;  // gain indices of the 22/23-sample block
constexpr int kSlotCb = 73;         // codebook indices, sub-block * 3 + stage
constexpr int kSlotGain = 85;       // gain indices, sub-block * 3 + stage
constexpr int kSlotEmpty = 97;      // the empty-frame indicator
constexpr int kSlots = 98;

// One run of bits in the packed frame: bits hi..lo of a slot's index.
struct PackField {
    uint8_t slot;
    uint8_t hi;
    uint8_t lo;
};

// The geometry of one frame mode.
struct Mode {
    int ms;           // 20 or 30
    int block_len;    // 160 or 240 samples
    int nsub;         // 4 or 6 sub-blocks
    int nasub;        // 40-sample sub-blocks coded with the codebook: 2 or 4
    int lpc_n;        // LPC analyses per frame: 1 or 2
    int state_short;  // 57 or 58 scalar-coded state samples
    int bytes;        // 38 or 50
    const PackField* packing;
    int packing_fields;
};

// The mode for 20 or 30 ms, or null for any other value.
const Mode* ModeFor(int ms);

namespace tables {
extern const float kLsfCb[];  // the three split codebooks one after another
extern const int kLsfCbDims[kLsfSplits];
extern const int kLsfCbSizes[kLsfSplits];
extern const float kLsfMean[kOrder];
extern const float kLsfWeight20[4];
extern const float kLsfWeight30[6];
extern const float kLpcWindow[kWindowLen];
extern const float kLpcAsymWindow[kWindowLen];
extern const float kLpcLagWindow[kOrder + 1];
extern const float kStateScale[64];  // log10 of the start state's largest sample
extern const float kStateLevels[8];
extern const float kGainSq3[8];
extern const float kGainSq4[16];
extern const float kGainSq5[32];
extern const float kCbExpansion[8];
extern const float kAugmentedWeights[5];
extern const int kSearchRange[5][kStages];
extern const float kHpOut[6];  // b0 b1 b2, 1 a1 a2
extern const float kEnhDownsample[7];
extern const float kEnhPolyphase[4][7];
extern const float kEnhBlockCentres[8];
extern const float kEnhPssqWeights[7];
extern const float kStartEdgeWeights[5];
extern const float kStartPositionWeights20[3];
extern const float kStartPositionWeights30[5];
extern const PackField kPacking20[];
extern const PackField kPacking30[];
extern const int kPacking20Fields;
extern const int kPacking30Fields;

// Scalars: bandwidth expansion of the analysed LPC, weighting-filter chirp,
// LSF stability limits and the largest codebook gain searched.
extern const float kChirpSynthesis;
extern const float kChirpWeighting;
extern const float kLsfMinGap;
extern const float kLsfNudge;
extern const float kLsfMin;
extern const float kLsfMax;
extern const float kCbMaxGain;
}  // namespace tables

}  // namespace kiv::ilbc
