// Fuzz target over our iLBC decoder: frames of both modes, lost frames and
// mode changes interleaved, with the enhancer on and off. Every sample must
// be finite, and within 16 bits once limited as the codec wrapper limits.
//
// Input: records of [control byte][frame bytes]. Control bits 0-1: 0 a
// 50-byte (30 ms) frame, 1 a 38-byte (20 ms) frame, 2 a lost frame in the
// current mode, 3 a 50-byte frame whose last bit (empty frame) is forced on.
// Bit 2 turns the enhancer on for the next set-up. A frame of another mode
// than the decoder's sets the decoder up again, as the wrapper does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/media/codecs/ilbc/IlbcDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv::ilbc;
    static DecoderState decoder;
    int mode = 30;
    bool enhance = true;
    InitDecoder(decoder, mode, enhance);
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const int kind = control & 3;
        enhance = (control & 4) != 0;
        uint8_t frame[kMaxBytes];
        const uint8_t* bytes = nullptr;
        int frame_mode = mode;
        if (kind != 2) {
            frame_mode = kind == 1 ? 20 : 30;
            const size_t length = frame_mode == 20 ? 38 : 50;
            if (size - at < length) break;
            std::memcpy(frame, data + at, length);
            at += length;
            if (kind == 3) frame[length - 1] |= 1;
            bytes = frame;
        }
        if (frame_mode != mode) {
            mode = frame_mode;
            InitDecoder(decoder, mode, enhance);
        }
        float out[kMaxBlockLen];
        DecodeFrame(decoder, bytes, out);
        for (int i = 0; i < decoder.mode->block_len; ++i) {
            if (!std::isfinite(out[i])) std::abort();
            const float limited = out[i] > 32767.0f    ? 32767.0f
                                  : out[i] < -32768.0f ? -32768.0f
                                                       : out[i];
            const long sample = static_cast<long>(limited);
            if (sample < -32768 || sample > 32767) std::abort();
        }
    }
    return 0;
}
