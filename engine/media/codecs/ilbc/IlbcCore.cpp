#include "engine/media/codecs/ilbc/IlbcCore.h"

#include <cstdint>
#include <new>

#include "engine/media/codecs/ilbc/IlbcDecoder.h"
#include "engine/media/codecs/ilbc/IlbcEncoder.h"

namespace kiv::ilbc {
namespace {

EncoderState* Encoder(iLBC_Enc_Inst_t* instance) {
    return std::launder(reinterpret_cast<EncoderState*>(instance));
}

DecoderState* Decoder(iLBC_Dec_Inst_t* instance) {
    return std::launder(reinterpret_cast<DecoderState*>(instance));
}

short InitEncodeCall(iLBC_Enc_Inst_t* instance, int mode) {
    auto* state = new (instance) EncoderState{};
    return static_cast<short>(InitEncoder(*state, mode));
}

void EncodeCall(unsigned char* bytes, float* block, iLBC_Enc_Inst_t* instance) {
    EncodeFrame(*Encoder(instance), block, bytes);
}

short InitDecodeCall(iLBC_Dec_Inst_t* instance, int mode, int use_enhancer) {
    auto* state = new (instance) DecoderState{};
    return static_cast<short>(InitDecoder(*state, mode, use_enhancer != 0));
}

void DecodeCall(float* decblock, unsigned char* bytes, iLBC_Dec_Inst_t* instance, int mode) {
    DecodeFrame(*Decoder(instance), mode == 1 ? bytes : nullptr, decblock);
}

const ILbcCore kCore = {sizeof(EncoderState), sizeof(DecoderState), InitEncodeCall,
                        EncodeCall,           InitDecodeCall,       DecodeCall};

}  // namespace

const ILbcCore& Core() {
    return kCore;
}

void InstallCore() {
    InstallILbcCore(&kCore);
}

}  // namespace kiv::ilbc
