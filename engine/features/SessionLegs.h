// The rule by which a request for both legs of a session switches a per-call
// function (answering-machine detection) on the SIP layer: channel 0 first,
// then channel 1, an empty channel skipped. When channel 1 refuses after
// channel 0 was switched, channel 0 is switched back off, so a failed request
// leaves no leg half-armed. The SIP layer is reached through a callable, so
// the rule can be driven by a script in tests.
#pragma once

#include <cstdint>

namespace kiv {

// switch_leg(call, enable) gives the SIP layer's answer for one call. True
// when every present leg took the request.
template <typename SwitchLeg>
bool SwitchBothLegs(int32_t call0, int32_t call1, bool enable, SwitchLeg&& switch_leg) {
    if (call0 != -1 && !switch_leg(call0, enable)) return false;
    if (call1 != -1 && !switch_leg(call1, enable)) {
        // The leg switched on before the refusal goes off again; the refusal
        // stays the request's answer.
        if (call0 != -1 && enable) switch_leg(call0, false);
        return false;
    }
    return true;
}

}  // namespace kiv
