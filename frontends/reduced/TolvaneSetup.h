// Tolvane: the operator program without queues, ring groups, call pick-up and
// call parking. It is the full program's window, model and pages, made with
// the reduced edition and its page options.
#pragma once

#include "frontends/full/MainForm.h"

namespace kiv {

// The full program's setup with the reduced edition; tests hand in their own
// engine creator, prompt and figure readers on the result.
inline ProjectSetup TolvaneSetup(ProjectSetup setup = ProjectSetup()) {
    setup.edition = KivEdition::Reduced();
    return setup;
}

}  // namespace kiv
