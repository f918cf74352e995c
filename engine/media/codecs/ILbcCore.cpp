#include "engine/media/codecs/ILbcCore.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace kiv {
namespace {

std::atomic<const ILbcCore*> g_core{nullptr};
// Written only while installing, before the core pointer is published.
uint8_t g_silence30[50];
uint8_t g_silence20[38];

// Encodes a few frames of zero samples with a fresh encoder and keeps the
// last, which is the coder's settled encoding of silence.
void EncodeSilence(const ILbcCore& core, int mode, uint8_t* frame, int32_t bytes) {
    std::unique_ptr<unsigned char[]> memory(new unsigned char[core.encoder_size]());
    auto* instance = reinterpret_cast<iLBC_Enc_Inst_t*>(memory.get());
    const short samples = core.initEncode(instance, mode);
    float block[240] = {};
    unsigned char out[50] = {};
    if (samples <= 0 || samples > 240) {
        std::memset(frame, 0, static_cast<size_t>(bytes));
        return;
    }
    for (int i = 0; i < 4; ++i) core.iLBC_encode(out, block, instance);
    std::memcpy(frame, out, static_cast<size_t>(bytes));
}

}  // namespace

const ILbcCore* InstalledILbcCore() {
    return g_core.load(std::memory_order_acquire);
}

void InstallILbcCore(const ILbcCore* core) {
    if (core) {
        EncodeSilence(*core, 30, g_silence30, sizeof g_silence30);
        EncodeSilence(*core, 20, g_silence20, sizeof g_silence20);
    }
    g_core.store(core, std::memory_order_release);
}

const uint8_t* ILbcSilenceFrame(int mode) {
    if (!InstalledILbcCore()) return nullptr;
    if (mode == 30) return g_silence30;
    if (mode == 20) return g_silence20;
    return nullptr;
}

}  // namespace kiv
