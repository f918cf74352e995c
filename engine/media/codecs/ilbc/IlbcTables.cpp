#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {
namespace tables {

namespace {
constexpr float kScalars[] = {
#include "engine/media/codecs/ilbc/data/scalars.inc"
};
}  // namespace

const float kLsfCb[] = {
#include "engine/media/codecs/ilbc/data/lsf_cb.inc"
};
const int kLsfCbDims[kLsfSplits] = {
#include "engine/media/codecs/ilbc/data/lsf_cb_dims.inc"
};
const int kLsfCbSizes[kLsfSplits] = {
#include "engine/media/codecs/ilbc/data/lsf_cb_sizes.inc"
};
const float kLsfMean[kOrder] = {
#include "engine/media/codecs/ilbc/data/lsf_mean.inc"
};
const float kLsfWeight20[4] = {
#include "engine/media/codecs/ilbc/data/lsf_weight_20ms.inc"
};
const float kLsfWeight30[6] = {
#include "engine/media/codecs/ilbc/data/lsf_weight_30ms.inc"
};
const float kLpcWindow[kWindowLen] = {
#include "engine/media/codecs/ilbc/data/lpc_win.inc"
};
const float kLpcAsymWindow[kWindowLen] = {
#include "engine/media/codecs/ilbc/data/lpc_asymwin.inc"
};
const float kLpcLagWindow[kOrder + 1] = {
#include "engine/media/codecs/ilbc/data/lpc_lagwin.inc"
};
const float kStateScale[64] = {
#include "engine/media/codecs/ilbc/data/state_frgq.inc"
};
const float kStateLevels[8] = {
#include "engine/media/codecs/ilbc/data/state_sq3.inc"
};
const float kGainSq3[8] = {
#include "engine/media/codecs/ilbc/data/gain_sq3.inc"
};
const float kGainSq4[16] = {
#include "engine/media/codecs/ilbc/data/gain_sq4.inc"
};
const float kGainSq5[32] = {
#include "engine/media/codecs/ilbc/data/gain_sq5.inc"
};
const float kCbExpansion[8] = {
#include "engine/media/codecs/ilbc/data/cb_expansion_filter.inc"
};
const float kAugmentedWeights[5] = {
#include "engine/media/codecs/ilbc/data/augmented_cb_weights.inc"
};
const int kSearchRange[5][kStages] = {
#include "engine/media/codecs/ilbc/data/search_range.inc"
};
const float kHpOut[6] = {
#include "engine/media/codecs/ilbc/data/hp_out.inc"
};
const float kEnhDownsample[7] = {
#include "engine/media/codecs/ilbc/data/enh_downsample_lp.inc"
};
const float kEnhPolyphase[4][7] = {
#include "engine/media/codecs/ilbc/data/enh_polyphase.inc"
};
const float kEnhBlockCentres[8] = {
#include "engine/media/codecs/ilbc/data/enh_plocs.inc"
};
const float kEnhPssqWeights[7] = {
#include "engine/media/codecs/ilbc/data/enh_pssq_weights.inc"
};
const float kStartEdgeWeights[5] = {
#include "engine/media/codecs/ilbc/data/start_edge_weights.inc"
};
const float kStartPositionWeights20[3] = {
#include "engine/media/codecs/ilbc/data/start_position_weights_20ms.inc"
};
const float kStartPositionWeights30[5] = {
#include "engine/media/codecs/ilbc/data/start_position_weights_30ms.inc"
};
const PackField kPacking20[] = {
#include "engine/media/codecs/ilbc/data/packing_20ms.inc"
};
const PackField kPacking30[] = {
#include "engine/media/codecs/ilbc/data/packing_30ms.inc"
};
const int kPacking20Fields = sizeof kPacking20 / sizeof kPacking20[0];
const int kPacking30Fields = sizeof kPacking30 / sizeof kPacking30[0];

const float kChirpSynthesis = kScalars[0];
const float kChirpWeighting = kScalars[1];
const float kLsfMinGap = kScalars[2];
const float kLsfNudge = kScalars[3];
const float kLsfMin = kScalars[4];
const float kLsfMax = kScalars[5];
const float kCbMaxGain = kScalars[6];

static_assert(sizeof kScalars / sizeof kScalars[0] == 7);
static_assert(sizeof kLsfCb / sizeof kLsfCb[0] == 64 * 3 + 128 * 3 + 128 * 4);

}  // namespace tables

const Mode* ModeFor(int ms) {
    static const Mode modes[2] = {
        {20, 160, 4, 2, 1, 57, 38, tables::kPacking20, tables::kPacking20Fields},
        {30, 240, 6, 4, 2, 58, 50, tables::kPacking30, tables::kPacking30Fields}};
    if (ms == 20) return &modes[0];
    if (ms == 30) return &modes[1];
    return nullptr;
}

}  // namespace kiv::ilbc
