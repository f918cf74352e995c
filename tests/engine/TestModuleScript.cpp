// What the test module adds to the engine library's sources: the script of
// its scriptable engine core, for the test host.
#include "tests/support/ScriptableEngineCore.h"

extern "C" __attribute__((visibility("default"))) kiv::test::CoreScript* KivTestCoreScript() {
    return &kiv::test::Script();
}
