#include "engine/features/CallAMDSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowCallAMD::CNerlowCallAMD() {
    RegisterCallSessionRoot(kCallRootCallAMD);
}

int32_t CNerlowCallAMD::CallSessionDetectAMD(int32_t session, int32_t channel, int32_t enable,
                                             int32_t analysis_time, int32_t silence_time,
                                             int32_t silence_count) {
    if (Hub().DetectSessionAMD(session, channel, enable, analysis_time, silence_time,
                               silence_count)) {
        return 1;
    }
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return 0;
}

void CNerlowCallAMD::OnSessionDetectedAMD(int32_t session, int32_t channel, int32_t is_human) {
    DetectedAMD(session, channel, is_human);
}

void CKivCallAMD::DetectedAMD(int32_t session, int32_t channel, int32_t is_human) {
    if (core_) core_->OnCallSessionDetectedAMD(session, channel, is_human);
}
