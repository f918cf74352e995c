// Our iLBC speech core behind the codec layer's core interface (ILbcCore.h):
// the encoder and decoder of this folder, with instances in the memory the
// caller provides.
#pragma once

#include "engine/media/codecs/ILbcCore.h"

namespace kiv::ilbc {

// The core; it lives for the whole program.
const ILbcCore& Core();

// Installs the core for the codec layer (see InstallILbcCore).
void InstallCore();

}  // namespace kiv::ilbc
