// The boundary where the program's slots and timer handlers meet Qt: an
// error raised by an engine call (or by a system figure) stops the operation
// under way, is shown in an error box and goes no further, so no exception
// reaches Qt's event loop.
#pragma once

#include <functional>

#include "frontends/common/Prompt.h"

namespace kiv {

// Runs the action; true when it ran to its end. An exception it throws is
// shown through the prompt as an error box with the error's text.
bool RunGuarded(Prompt& prompt, const std::function<void()>& action);

}  // namespace kiv
