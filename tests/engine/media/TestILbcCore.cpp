#include "tests/engine/media/TestILbcCore.h"

struct iLBC_Enc_Inst_t {
    int mode;
    int frames;
};

struct iLBC_Dec_Inst_t {
    int mode;
    int enhancer;
};

namespace kiv::test {
namespace {

TestILbcCounters g_counts;

short InitEncode(iLBC_Enc_Inst_t* instance, int mode) {
    ++g_counts.init_encode_calls;
    g_counts.last_encode_mode = mode;
    instance->mode = mode;
    instance->frames = 0;
    return static_cast<short>(mode == 20 ? 160 : 240);
}

void Encode(unsigned char* bytes, float* block, iLBC_Enc_Inst_t* instance) {
    const int length = instance->mode == 20 ? 38 : 50;
    for (int i = 0; i < length; ++i) bytes[i] = 0;
    bytes[0] = static_cast<unsigned char>(static_cast<int>(block[0]) & 0xff);
    bytes[1] = static_cast<unsigned char>(instance->mode);
    bytes[2] = static_cast<unsigned char>(++instance->frames);
}

short InitDecode(iLBC_Dec_Inst_t* instance, int mode, int use_enhancer) {
    ++g_counts.init_decode_calls;
    g_counts.last_decode_mode = mode;
    instance->mode = mode;
    instance->enhancer = use_enhancer;
    return static_cast<short>(mode == 20 ? 160 : 240);
}

void Decode(float* decblock, unsigned char* bytes, iLBC_Dec_Inst_t* instance, int /*mode*/) {
    ++g_counts.decoded_frames;
    const int samples = instance->mode == 20 ? 160 : 240;
    for (int i = 0; i < samples; ++i) decblock[i] = (bytes[0] - 128) * 300.7f;
}

const ILbcCore kCore = {
    sizeof(iLBC_Enc_Inst_t), sizeof(iLBC_Dec_Inst_t), InitEncode, Encode, InitDecode, Decode};

}  // namespace

const ILbcCore& TestILbcCore() {
    return kCore;
}
TestILbcCounters& TestILbcCounts() {
    return g_counts;
}

ScopedTestILbcCore::ScopedTestILbcCore() : previous_(InstalledILbcCore()) {
    InstallILbcCore(&kCore);
    g_counts = TestILbcCounters{};
}

ScopedTestILbcCore::~ScopedTestILbcCore() {
    InstallILbcCore(previous_);
}

}  // namespace kiv::test
