#include "engine/media/codecs/CodecSilence.h"

#include <cstring>

#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G610Codec.h"
#include "engine/media/codecs/G711Codec.h"
#include "engine/media/codecs/G729Codec.h"
#include "engine/media/codecs/ILbcCore.h"
#include "engine/media/codecs/iLBC.h"

namespace kiv {
namespace {

// The settled encoding of silence: a few silent frames through a fresh
// encoder, keeping the last.
struct SilentFrames {
    uint8_t gsm[CG610Codec::kFrameBytes] = {};
    uint8_t g729[CG729Codec::kFrameBytes] = {};

    SilentFrames() {
        uint8_t pcm[4 * 320] = {};
        uint8_t out[4 * CG610Codec::kFrameBytes] = {};
        CG610Codec gsm_codec;
        if (gsm_codec.Encode(pcm, sizeof pcm, out, sizeof out) == sizeof out) {
            std::memcpy(gsm, out + 3 * CG610Codec::kFrameBytes, sizeof gsm);
        }
        CG729Codec g729_codec;
        if (g729_codec.Encode(pcm, 8 * CG729Codec::kPcmBlock, out, sizeof out) ==
            8 * CG729Codec::kFrameBytes) {
            std::memcpy(g729, out + 7 * CG729Codec::kFrameBytes, sizeof g729);
        }
    }
};

const SilentFrames& Frames() {
    static const SilentFrames frames;
    return frames;
}

void Repeat(const uint8_t* frame, int32_t frame_bytes, uint8_t* output, int32_t length) {
    for (int32_t offset = 0; offset < length; offset += frame_bytes) {
        std::memcpy(output + offset, frame, static_cast<size_t>(frame_bytes));
    }
}

}  // namespace

bool FillCodecSilence(int32_t codec, uint8_t* output, int32_t length) {
    if (length <= 0 || !CodecAvailable(codec)) return false;
    switch (codec) {
        case kCodecPCMA:
            std::memset(output, kAlawSilence, static_cast<size_t>(length));
            return true;
        case kCodecPCMU:
            std::memset(output, kUlawSilence, static_cast<size_t>(length));
            return true;
        case kCodecGSM:
            if (length % CG610Codec::kFrameBytes != 0) return false;
            Repeat(Frames().gsm, CG610Codec::kFrameBytes, output, length);
            return true;
        case kCodecG729:
            if (length % CG729Codec::kFrameBytes != 0) return false;
            Repeat(Frames().g729, CG729Codec::kFrameBytes, output, length);
            return true;
        case kCodecILBC: {
            const int32_t mode = CiLBC::ModeFromLength(length);
            const uint8_t* frame = ILbcSilenceFrame(mode);
            if (!frame) return false;
            Repeat(frame, mode == 30 ? 50 : 38, output, length);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kiv
