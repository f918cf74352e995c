// Whether two SIP or SIPS URIs name the same resource, by the comparison
// rules of SIP rather than as texts: scheme and host without regard to
// letter case, user and password exactly, an escaped character equal to
// itself, parameters in any order (user, ttl, method, maddr and transport
// must agree when either URI has them, others only when both have them,
// their names and values without regard to case), headers in any order.
// A port left out equals the scheme's default port (5060, 5061 for sips).
// A text that does not parse as a sip or sips URI equals nothing.
#pragma once

#include "ScratchArena.h"

namespace kiv {

bool SipUrisEquivalent(const char* a, const char* b, ScratchArena& arena);

}  // namespace kiv
