#include "engine/media/codecs/G711Codec.h"

#include <array>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "PCM is handled as little-endian");

namespace kiv {
namespace {

// Both laws quantise a negative value by its ones' complement (-value - 1):
// the negative decision levels lie one step below the mirrored positive
// ones, so -1 is the law's negative zero and a negative value on a decision
// level belongs to the interval above it, as the law defines them.
constexpr int32_t Magnitude(int32_t value) {
    return value < 0 ? ~value : value;
}

// µ-law: magnitude clipped to 32635, biased by 132, then a 3-bit segment (the
// position of the highest set bit from bit 7 to bit 14) and the four bits
// below it; the code is sent inverted.
constexpr uint8_t QuantizeUlaw(int32_t value) {
    const bool negative = value < 0;
    int32_t magnitude = Magnitude(value);
    if (magnitude > 32635) magnitude = 32635;
    magnitude += 132;
    int32_t segment = 7;
    for (int32_t mask = 0x4000; (magnitude & mask) == 0 && segment > 0; mask >>= 1) --segment;
    const int32_t mantissa = (magnitude >> (segment + 3)) & 0x0F;
    const int32_t code = (negative ? 0x80 : 0) | (segment << 4) | mantissa;
    return static_cast<uint8_t>(~code & 0xFF);
}

// A-law: sign and magnitude with the sign of the value (0 counts as
// positive), segment 0 linear in steps of 16, then the highest set bit from
// bit 8 to bit 14; even bits are inverted on the line.
constexpr uint8_t QuantizeAlaw(int32_t value) {
    const bool negative = value < 0;
    int32_t magnitude = Magnitude(value);
    if (magnitude > 32767) magnitude = 32767;
    int32_t segment = 0;
    int32_t mantissa = 0;
    if (magnitude < 256) {
        mantissa = magnitude >> 4;
    } else {
        segment = 7;
        for (int32_t mask = 0x4000; (magnitude & mask) == 0; mask >>= 1) --segment;
        mantissa = (magnitude >> (segment + 3)) & 0x0F;
    }
    const int32_t code = (negative ? 0 : 0x80) | (segment << 4) | mantissa;
    return static_cast<uint8_t>(code ^ 0x55);
}

constexpr int16_t ReconstructUlaw(uint8_t code) {
    const int32_t c = ~code & 0xFF;
    const int32_t segment = (c >> 4) & 0x07;
    const int32_t magnitude = ((((c & 0x0F) << 3) + 132) << segment) - 132;
    return static_cast<int16_t>((c & 0x80) ? -magnitude : magnitude);
}

constexpr int16_t ReconstructAlaw(uint8_t code) {
    const int32_t c = code ^ 0x55;
    const int32_t segment = (c >> 4) & 0x07;
    const int32_t mantissa = c & 0x0F;
    const int32_t magnitude =
        segment == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (segment - 1);
    return static_cast<int16_t>((c & 0x80) ? magnitude : -magnitude);
}

// Index i of the encoding tables is the 14-bit two's-complement form of
// sample >> 2 (rounded toward minus infinity): neither law looks at the two
// lowest bits, and the ones' complement keeps that true for negative values.
template <uint8_t (*Quantize)(int32_t)>
constexpr std::array<uint8_t, 16384> MakeEncodeTable() {
    std::array<uint8_t, 16384> table{};
    for (int32_t i = 0; i < 16384; ++i) {
        const int32_t index = i < 8192 ? i : i - 16384;
        table[static_cast<size_t>(i)] = Quantize(index * 4);
    }
    return table;
}

template <int16_t (*Reconstruct)(uint8_t)>
constexpr std::array<int16_t, 256> MakeDecodeTable() {
    std::array<int16_t, 256> table{};
    for (int32_t code = 0; code < 256; ++code) {
        table[static_cast<size_t>(code)] = Reconstruct(static_cast<uint8_t>(code));
    }
    return table;
}

constexpr auto kUlawEncode = MakeEncodeTable<QuantizeUlaw>();
constexpr auto kAlawEncode = MakeEncodeTable<QuantizeAlaw>();
constexpr auto kUlawDecode = MakeDecodeTable<ReconstructUlaw>();
constexpr auto kAlawDecode = MakeDecodeTable<ReconstructAlaw>();

static_assert(kUlawEncode[0] == 0xFF && kAlawEncode[0] == 0xD5);
static_assert(kAlawEncode[16383] == 0x55);
static_assert(kUlawDecode[0] == -32124 && kAlawDecode[0] == -5504);

constexpr size_t TableIndex(int16_t sample) {
    return static_cast<size_t>((sample >> 2) & 0x3FFF);
}

int16_t LoadSample(const uint8_t* p) {
    int16_t s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

void StoreSample(uint8_t* p, int16_t s) {
    std::memcpy(p, &s, sizeof s);
}

int32_t EncodeWith(const std::array<uint8_t, 16384>& table, const uint8_t* pcm, int32_t pcm_length,
                   uint8_t* output, int32_t capacity) {
    const int32_t n = pcm_length / 2;
    if (n <= 0 || n > capacity) return 0;
    for (int32_t i = 0; i < n; ++i) output[i] = table[TableIndex(LoadSample(pcm + 2 * i))];
    return n;
}

int32_t DecodeWith(const std::array<int16_t, 256>& table, const uint8_t* input, int32_t length,
                   uint8_t* pcm, int32_t capacity) {
    if (length <= 0 || 2 * length > capacity) return 0;
    for (int32_t i = 0; i < length; ++i) StoreSample(pcm + 2 * i, table[input[i]]);
    return 2 * length;
}

// Decodes, then the concealer keeps the audio (and blends it in after a loss).
int32_t DecodeKept(const std::array<int16_t, 256>& table, WaveformConcealer& concealer,
                   const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    const int32_t n = DecodeWith(table, input, length, pcm, capacity);
    concealer.OnGoodAudio(pcm, n);
    return n;
}

// Any whole number of samples can be concealed.
int32_t ConcealWith(WaveformConcealer& concealer, uint8_t* pcm, int32_t pcm_length) {
    if (pcm_length <= 0 || pcm_length % 2 != 0) return 0;
    concealer.Conceal(pcm, pcm_length);
    return pcm_length;
}

}  // namespace

uint8_t LinearToAlaw(int16_t sample) {
    return kAlawEncode[TableIndex(sample)];
}
uint8_t LinearToUlaw(int16_t sample) {
    return kUlawEncode[TableIndex(sample)];
}
int16_t AlawToLinear(uint8_t code) {
    return kAlawDecode[code];
}
int16_t UlawToLinear(uint8_t code) {
    return kUlawDecode[code];
}

}  // namespace kiv

int32_t CG711aCodec::Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                            int32_t capacity) {
    return kiv::EncodeWith(kiv::kAlawEncode, pcm, pcm_length, output, capacity);
}

int32_t CG711aCodec::GetPcmSize(int32_t encoded_length) {
    return encoded_length > 0 ? 2 * encoded_length : 0;
}

int32_t CG711aCodec::Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    return kiv::DecodeKept(kiv::kAlawDecode, concealer_, input, length, pcm, capacity);
}

int32_t CG711aCodec::Conceal(uint8_t* pcm, int32_t pcm_length) {
    return kiv::ConcealWith(concealer_, pcm, pcm_length);
}

int32_t CG711uCodec::Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                            int32_t capacity) {
    return kiv::EncodeWith(kiv::kUlawEncode, pcm, pcm_length, output, capacity);
}

int32_t CG711uCodec::GetPcmSize(int32_t encoded_length) {
    return encoded_length > 0 ? 2 * encoded_length : 0;
}

int32_t CG711uCodec::Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    return kiv::DecodeKept(kiv::kUlawDecode, concealer_, input, length, pcm, capacity);
}

int32_t CG711uCodec::Conceal(uint8_t* pcm, int32_t pcm_length) {
    return kiv::ConcealWith(concealer_, pcm, pcm_length);
}
