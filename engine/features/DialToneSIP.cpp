#include "engine/features/DialToneSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowDialTone::CNerlowDialTone() {
    RegisterCallSessionRoot(kCallRootDialTone);
}

int32_t CNerlowDialTone::DialToneToCallSession(int32_t enable, int32_t session, int32_t wave) {
    const int32_t ok = enable ? StartSessionDialTone(session, wave) : StopSessionDialTone(session);
    if (ok) return 1;
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return 0;
}

void CNerlowDialTone::OnSessionDialToneStart(int32_t session, int32_t channel, int32_t wave) {
    if (wave != -1) PlaySessionWave(session, channel, wave, 1, 0);
    Started(session, channel, wave);
}

void CNerlowDialTone::OnSessionDialToneStop(int32_t session, int32_t channel, int32_t wave) {
    if (wave != -1) StopSessionWave(session, channel, wave);
    Stopped(session, channel, wave);
}

void CKivDialTone::Started(int32_t session, int32_t channel, int32_t wave) {
    if (core_) core_->OnCallSessionDialToneStart(session, channel, wave);
}

void CKivDialTone::Stopped(int32_t session, int32_t channel, int32_t wave) {
    if (core_) core_->OnCallSessionDialToneStop(session, channel, wave);
}
