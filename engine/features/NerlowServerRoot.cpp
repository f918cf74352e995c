#include "engine/features/NerlowServerRoot.h"

#include "engine/features/KivSIPLayerLibEx.h"

namespace {

// One router per engine thread: the modules of one engine core share it, and
// two engine objects in one process each keep their own.
thread_local CKivSIPLayerLibEx* t_router = nullptr;

}  // namespace

CKivSIPLayerLibEx* CNerlowServerRoot::CurrentRouter() {
    return t_router;
}

CNerlowServerRoot::CNerlowServerRoot() {
    if (!t_router) t_router = new CKivSIPLayerLibEx();
    router_ = t_router;
}

CNerlowServerRoot::~CNerlowServerRoot() {
    if (router_->RemoveListener(this) == 0) {
        if (t_router == router_) t_router = nullptr;
        delete router_;
    }
}

void CNerlowServerRoot::RegisterListener(int32_t index) {
    router_->SetListener(index, this);
}

int32_t CNerlowServerRoot::GetRouterLastError() const {
    return router_->GetLastError();
}
