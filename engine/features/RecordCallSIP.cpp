#include "engine/features/RecordCallSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowRecordCall::CNerlowRecordCall() {
    RegisterCallSessionRoot(kCallRootRecordCall);
}

int32_t CNerlowRecordCall::Copied(int32_t result) {
    if (result != 0) return result;
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return 0;
}

int32_t CNerlowRecordCall::RecordWaveStartToCallSession(int32_t session, int32_t channel,
                                                        const char* file_name) {
    return Copied(Hub().RecordSessionStart(session, channel, file_name ? file_name : "", this));
}

int32_t CNerlowRecordCall::RecordWaveStopToCallSession(int32_t session, int32_t channel) {
    return Copied(Hub().RecordSessionStop(session, channel));
}

int32_t CNerlowRecordCall::RecordWavePauseToCallSession(int32_t session, int32_t channel,
                                                        int32_t enable) {
    return Copied(Hub().RecordSessionPause(session, channel, enable));
}

void CNerlowRecordCall::OnSessionRecordedPCM(int32_t session, int32_t channel,
                                             std::unique_ptr<uint8_t[]> data, int32_t size) {
    RecordedPCM(session, channel, std::move(data), size);
}

void CKivRecordCall::RecordedPCM(int32_t session, int32_t channel, std::unique_ptr<uint8_t[]> data,
                                 int32_t size) {
    if (core_) core_->OnCallSessionRecordedPCM(session, channel, std::move(data), size);
}
