// Per-codec constants the media engine computes with: frame sizes, payload
// sizes, durations, payload types and which codecs share a PCM frame size.
//
// Codec numbers: 0 GSM 06.10, 1 iLBC, 2 G.711 A-law, 3 G.711 µ-law,
// 4 G.729 Annex A. PCM sizes are in bytes of 16-bit samples at 8000 Hz.
#pragma once

#include <cstdint>

namespace kiv {

constexpr int32_t kCodecGSM = 0;
constexpr int32_t kCodecILBC = 1;
constexpr int32_t kCodecPCMA = 2;
constexpr int32_t kCodecPCMU = 3;
constexpr int32_t kCodecG729 = 4;
constexpr int32_t kCodecCount = 5;

// The payload type of telephone events, which belongs to no codec.
constexpr int32_t kPayloadTypeTelephoneEvent = 101;

// Whether the engine can run the codec. iLBC is available only while an
// iLBC core is installed (see ILbcCore.h); the other codecs always are.
bool CodecAvailable(int32_t codec);

// PCM bytes a payload of n bytes decodes to, from the size rules alone
// (0 when n is not a whole number of frames, or for an unknown codec).
int32_t CodecPcmSize(int32_t codec, int32_t n);

}  // namespace kiv

// The unit in which PCM is cut before encoding: 320 bytes, 480 for iLBC; -1 unknown.
int32_t CodecPcmFrameBytes(int32_t codec);
// A payload lasts (CodecUnitMicros x bytes / CodecUnitBytes) µs; -1 unknown.
int32_t CodecUnitBytes(int32_t codec);
int32_t CodecUnitMicros(int32_t codec);
// Bytes that m bytes of PCM encode to; 0 when m is not a whole number of the
// codec's encoding blocks, for an unknown codec, and for a codec that is not
// available (a caller that gets 0 does not encode).
int32_t CodecEncodedSize(int32_t codec, int32_t m);
// 1 when a decoded frame of one codec can be encoded by the other without
// re-framing (same PCM frame size); 0 otherwise or for unknown numbers.
int32_t CodecsCompatible(int32_t a, int32_t b);
// Codec number of a received audio payload type, -1 for any other.
int32_t CodecFromPayloadType(int32_t payload_type);
// Video codec number (0 H263, 1 H263-1998, 2 VP8, 3 H264) of a payload type, -1 otherwise.
int32_t VideoCodecFromPayloadType(int32_t payload_type);
// The default RTP payload type of a codec, -1 unknown.
int32_t CodecPayloadType(int32_t codec);
