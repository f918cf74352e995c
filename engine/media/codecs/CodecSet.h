// One instance of each of the five codecs, reached by codec number.
#pragma once

#include <cstdint>

#include "engine/media/codecs/G610Codec.h"
#include "engine/media/codecs/G711Codec.h"
#include "engine/media/codecs/G729Codec.h"
#include "engine/media/codecs/iLBC.h"

class CCodecSet {
  public:
    CCodecSet();
    CCodecSet(const CCodecSet&) = delete;
    CCodecSet& operator=(const CCodecSet&) = delete;

    // The codec of a number, or null for an unknown number.
    CCodec* Get(int32_t codec) const;

  private:
    CG610Codec gsm_;
    CiLBC ilbc_;
    CG711aCodec alaw_;
    CG711uCodec ulaw_;
    CG729Codec g729_;
    CCodec* table_[5];
};
