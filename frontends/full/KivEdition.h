// Which features a build of the program offers. The full program has them
// all; the reduced one leaves out queues, ring groups, pick-up groups, the
// call-park music and the parking of calls ("#2#", "#3#"). A feature that is off has no registry in
// the model, and its operations answer as for an unknown group (false, nothing listed) without
// reaching the engine.
#pragma once

namespace kiv {

struct KivEdition {
    bool queues = true;
    bool ring_groups = true;
    bool pick_up = true;
    bool park_music = true;
    bool call_parking = true;

    static KivEdition Full() { return KivEdition{}; }
    static KivEdition Reduced() { return KivEdition{false, false, false, false, false}; }
};

}  // namespace kiv
