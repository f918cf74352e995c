// The feature layer's engine factory, which the engine library's assembly
// hands to its module.
#include <memory>

#include "engine/features/CustomDataListStore.h"
#include "engine/features/EngineCore.h"
#include "engine/features/SIPLayerExObject.h"

namespace kiv {
namespace {

std::unique_ptr<EngineCore> MakeFeatureCore() {
    return std::make_unique<CSIPLayerExObject>();
}

std::unique_ptr<CustomListStore> MakeFeatureCustomLists() {
    return std::make_unique<CCustomDataListStore>();
}

}  // namespace

EngineFactory FeatureEngineFactory() {
    return EngineFactory{&MakeFeatureCore, &MakeFeatureCustomLists};
}

}  // namespace kiv
