// The interface between the iLBC codec wrapper (CiLBC) and an iLBC speech
// core: instance sizes and the four operations of the iLBC reference coder.
//
// The engine carries iLBC only while a core is installed; until then the codec
// layer reports iLBC as unavailable, so that it is never offered or accepted in
// SDP, never decoded and never encoded.
#pragma once

#include <cstddef>
#include <cstdint>

// Instances are plain memory of the size the core reports, owned by the caller.
struct iLBC_Enc_Inst_t;
struct iLBC_Dec_Inst_t;

namespace kiv {

struct ILbcCore {
    size_t encoder_size;
    size_t decoder_size;
    // Sets up an encoder for frames of mode ms (20 or 30); returns the PCM samples per frame.
    short (*initEncode)(iLBC_Enc_Inst_t* instance, int mode);
    // Encodes one frame of samples (240 or 160 floats) into 50 or 38 bytes.
    void (*iLBC_encode)(unsigned char* bytes, float* block, iLBC_Enc_Inst_t* instance);
    // Sets up a decoder for frames of mode ms; use_enhancer 1 turns the enhancer on.
    short (*initDecode)(iLBC_Dec_Inst_t* instance, int mode, int use_enhancer);
    // Decodes one frame; mode 1 is a normal frame, 0 conceals a lost one.
    void (*iLBC_decode)(float* decblock, unsigned char* bytes, iLBC_Dec_Inst_t* instance, int mode);
};

// The installed core, or null when iLBC is unavailable.
const ILbcCore* InstalledILbcCore();

// Installs a core (null removes it). The core must outlive its use; install it
// before any media thread runs, as codec instances keep using the core they
// were made with. Installing also encodes the core's silence frames.
void InstallILbcCore(const ILbcCore* core);

// One encoded frame of silence of the installed core for a frame mode (20 or
// 30 ms), or null when no core is installed.
const uint8_t* ILbcSilenceFrame(int mode);

}  // namespace kiv
