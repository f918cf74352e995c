#include "engine/media/codecs/CodecSet.h"

CCodecSet::CCodecSet() : table_{&gsm_, &ilbc_, &alaw_, &ulaw_, &g729_} {}

CCodec* CCodecSet::Get(int32_t codec) const {
    return codec >= 0 && codec < 5 ? table_[codec] : nullptr;
}
