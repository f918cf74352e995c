// The assembly of the engine library, libBrennic.so: its module gives every
// automation object the feature layer's engine factory, so that each engine
// thread runs the real core (CSIPLayerExObject) and custom-data lists.
#include "engine/api/BrennicExports.h"
#include "engine/features/EngineCore.h"

KIV_BRENNIC_ENTRY_POINTS(kiv::FeatureEngineFactory())
