// The G.729 Annex A speech core: plain functions on state blocks owned by the
// caller. 80 samples (10 ms) code to one 10-byte frame in the packed RTP
// format (parameters most significant bit first, the first bit in the top bit
// of the first byte). Annex B is off: every frame is a full speech frame and
// no SID frame is ever produced. A frame of ten zero bytes, or one the caller
// marks, is decoded as erased (the standard's concealment).
//
// The coder keeps its working state in memory it allocates itself, so a state
// block holds a reference to that memory: after Init, the owner must call the
// matching Release before it frees or re-initialises the block.
#pragma once

#include <cstdint>

// Byte size of an encoder state block.
int32_t G729EncoderSize();
// Sets up the block with the standard's initial state; 0 on success.
int32_t G729EncoderInit(void* state);
// Encodes 80 samples into 10 bytes and sets output_length to 10. With no
// input nothing is written, output_length is 0 and the result 0. Non-zero
// when the block was never initialised or its set-up failed.
int32_t G729Encode(void* state, const int16_t* input, uint8_t* output, int32_t* output_length);
// Frees what Init acquired; the block may then be freed or set up again.
void G729EncoderRelease(void* state);

int32_t G729DecoderSize();
int32_t G729DecoderInit(void* state);
// Decodes one 10-byte frame into 80 samples; erased non-zero conceals the
// frame. With no input nothing is written and the result is 0.
int32_t G729Decode(void* state, const uint8_t* input, int16_t* output, int32_t erased);
void G729DecoderRelease(void* state);
