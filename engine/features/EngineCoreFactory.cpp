// The engine thread builds the feature layer's core and custom-list store.
#include <memory>

#include "engine/features/CustomDataListStore.h"
#include "engine/features/EngineCore.h"
#include "engine/features/SIPLayerExObject.h"

namespace kiv {

std::unique_ptr<EngineCore> CreateEngineCore() {
    return std::make_unique<CSIPLayerExObject>();
}

std::unique_ptr<CustomListStore> CreateCustomListStore() {
    return std::make_unique<CCustomDataListStore>();
}

}  // namespace kiv
