#include "engine/media/codecs/CodecTables.h"

#include "engine/media/codecs/ILbcCore.h"

namespace kiv {

bool CodecAvailable(int32_t codec) {
    if (codec == kCodecILBC) return InstalledILbcCore() != nullptr;
    return codec >= 0 && codec < kCodecCount;
}

int32_t CodecPcmSize(int32_t codec, int32_t n) {
    if (n <= 0) return 0;
    switch (codec) {
        case kCodecGSM:
            return n % 33 == 0 ? n / 33 * 320 : 0;
        case kCodecILBC:
            if (n % 50 == 0) return n / 50 * 480;
            if (n % 38 == 0) return n / 38 * 320;
            return 0;
        case kCodecPCMA:
        case kCodecPCMU:
            return 2 * n;
        case kCodecG729:
            return n % 10 == 0 ? 16 * n : 0;
        default:
            return 0;
    }
}

}  // namespace kiv

int32_t CodecPcmFrameBytes(int32_t codec) {
    if (codec == kiv::kCodecILBC) return 480;
    if (codec >= 0 && codec < kiv::kCodecCount) return 320;
    return -1;
}

int32_t CodecUnitBytes(int32_t codec) {
    static constexpr int32_t kBytes[kiv::kCodecCount] = {33, 50, 1, 1, 10};
    return codec >= 0 && codec < kiv::kCodecCount ? kBytes[codec] : -1;
}

int32_t CodecUnitMicros(int32_t codec) {
    static constexpr int32_t kMicros[kiv::kCodecCount] = {20000, 30000, 125, 125, 10000};
    return codec >= 0 && codec < kiv::kCodecCount ? kMicros[codec] : -1;
}

int32_t CodecEncodedSize(int32_t codec, int32_t m) {
    if (m <= 0 || !kiv::CodecAvailable(codec)) return 0;
    switch (codec) {
        case kiv::kCodecGSM:
            return m % 320 == 0 ? m / 320 * 33 : 0;
        case kiv::kCodecILBC:
            return m % 480 == 0 ? m / 480 * 50 : 0;
        case kiv::kCodecPCMA:
        case kiv::kCodecPCMU:
            return m % 320 == 0 ? m / 2 : 0;
        case kiv::kCodecG729:
            return m % 160 == 0 ? m / 160 * 10 : 0;
        default:
            return 0;
    }
}

int32_t CodecsCompatible(int32_t a, int32_t b) {
    if (a < 0 || a >= kiv::kCodecCount || b < 0 || b >= kiv::kCodecCount) return 0;
    return CodecPcmFrameBytes(a) == CodecPcmFrameBytes(b) ? 1 : 0;
}

int32_t CodecFromPayloadType(int32_t payload_type) {
    switch (payload_type) {
        case 0:
            return kiv::kCodecPCMU;
        case 3:
            return kiv::kCodecGSM;
        case 8:
            return kiv::kCodecPCMA;
        case 18:
            return kiv::kCodecG729;
        case 98:
            return kiv::kCodecILBC;
        default:
            return -1;
    }
}

int32_t VideoCodecFromPayloadType(int32_t payload_type) {
    switch (payload_type) {
        case 34:
            return 0;
        case 115:
            return 1;
        case 96:
            return 2;
        case 99:
            return 3;
        default:
            return -1;
    }
}

int32_t CodecPayloadType(int32_t codec) {
    static constexpr int32_t kTypes[kiv::kCodecCount] = {3, 98, 8, 0, 18};
    return codec >= 0 && codec < kiv::kCodecCount ? kTypes[codec] : -1;
}
