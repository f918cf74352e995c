// The assembly of the test module: the engine library's module and entry
// points over the scriptable engine core's factory, and the core's script for
// the test host.
#include "engine/api/BrennicExports.h"
#include "tests/support/ScriptableEngineCore.h"

KIV_BRENNIC_ENTRY_POINTS(kiv::test::ScriptableEngineFactory())

extern "C" __attribute__((visibility("default"))) kiv::test::CoreScript* KivTestCoreScript() {
    return &kiv::test::Script();
}
