#include "engine/media/codecs/G729Core.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <cstring>

namespace {

constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusNoState = 1;

struct EncoderBlock {
    int32_t status;
    bcg729EncoderChannelContextStruct* channel;
};

struct DecoderBlock {
    int32_t status;
    bcg729DecoderChannelContextStruct* channel;
};

}  // namespace

int32_t G729EncoderSize() {
    return sizeof(EncoderBlock);
}

int32_t G729EncoderInit(void* state) {
    auto* block = static_cast<EncoderBlock*>(state);
    block->channel = initBcg729EncoderChannel(0);  // 0: no voice-activity detection (Annex B off)
    block->status = block->channel ? kStatusOk : kStatusNoState;
    return block->status;
}

int32_t G729Encode(void* state, const int16_t* input, uint8_t* output, int32_t* output_length) {
    auto* block = static_cast<EncoderBlock*>(state);
    *output_length = 0;
    if (!input) {
        block->status = kStatusOk;
        return block->status;
    }
    if (!block->channel) {
        block->status = kStatusNoState;
        return block->status;
    }
    uint8_t frame[10] = {};
    uint8_t length = 0;
    bcg729Encoder(block->channel, input, frame, &length);
    // Without voice-activity detection every frame is a 10-byte speech frame.
    std::memcpy(output, frame, sizeof frame);
    *output_length = 10;
    block->status = length == 10 ? kStatusOk : kStatusNoState;
    return block->status;
}

void G729EncoderRelease(void* state) {
    auto* block = static_cast<EncoderBlock*>(state);
    if (block->channel) closeBcg729EncoderChannel(block->channel);
    block->channel = nullptr;
}

int32_t G729DecoderSize() {
    return sizeof(DecoderBlock);
}

int32_t G729DecoderInit(void* state) {
    auto* block = static_cast<DecoderBlock*>(state);
    block->channel = initBcg729DecoderChannel();
    block->status = block->channel ? kStatusOk : kStatusNoState;
    return block->status;
}

int32_t G729Decode(void* state, const uint8_t* input, int16_t* output, int32_t erased) {
    auto* block = static_cast<DecoderBlock*>(state);
    if (!input) {
        block->status = kStatusOk;
        return block->status;
    }
    if (!block->channel) {
        std::memset(output, 0, 80 * sizeof(int16_t));
        block->status = kStatusNoState;
        return block->status;
    }
    bool all_zero = true;
    for (int i = 0; i < 10; ++i) all_zero = all_zero && input[i] == 0;
    const uint8_t erasure = (erased != 0 || all_zero) ? 1 : 0;
    bcg729Decoder(block->channel, input, 10, erasure, 0, 0, output);
    block->status = kStatusOk;
    return block->status;
}

void G729DecoderRelease(void* state) {
    auto* block = static_cast<DecoderBlock*>(state);
    if (block->channel) closeBcg729DecoderChannel(block->channel);
    block->channel = nullptr;
}
