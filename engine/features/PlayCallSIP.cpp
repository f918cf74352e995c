#include "engine/features/PlayCallSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowPlayCall::CNerlowPlayCall() {
    RegisterCallSessionRoot(kCallRootPlayCall);
}

int32_t CNerlowPlayCall::Copied(int32_t result, int32_t fail_value) {
    if (result != fail_value) return result;
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return result;
}

int32_t CNerlowPlayCall::LoadWaveFile(const char* file_name, const void* data, int32_t size) {
    // A block of 16-bit samples has an even, positive length; anything else
    // is refused before a byte of it is read.
    if (data && size != 0 && (size < 0 || size % 2 != 0)) {
        last_error_ = CNerlowCallSessionSIP::kBadParameter;
        return -1;
    }
    return Copied(Hub().LoadWave(file_name, static_cast<const uint8_t*>(data), size), -1);
}

void CNerlowPlayCall::UnLoadWaveFile(int32_t wave_id) {
    Hub().UnloadWave(wave_id);
}

int32_t CNerlowPlayCall::PlayWaveStartToCallSession(int32_t session, int32_t channel,
                                                    int32_t wave_id, int32_t loop,
                                                    int32_t position) {
    return Copied(Hub().PlaySessionWave(session, channel, wave_id, loop, position, this));
}

int32_t CNerlowPlayCall::PlayWaveStopToCallSession(int32_t session, int32_t channel,
                                                   int32_t wave_id) {
    return Copied(Hub().StopSessionWave(session, channel, wave_id));
}

int32_t CNerlowPlayCall::PlayWaveSetVolumeToCallSession(int32_t session, int32_t channel,
                                                        int32_t wave_id, int32_t volume) {
    return Copied(Hub().SetSessionWaveVolume(session, channel, wave_id, volume));
}

int32_t CNerlowPlayCall::PlayWaveSetModeTypeToCallSession(int32_t session, int32_t channel,
                                                          int32_t mode) {
    return Copied(Hub().SetSessionPlayMode(session, channel, mode));
}

void CNerlowPlayCall::OnSessionPlayWaveDone(int32_t session, int32_t channel, int32_t wave_id) {
    PlayWaveDone(session, channel, wave_id);
}

void CKivPlayCall::PlayWaveDone(int32_t session, int32_t channel, int32_t wave_id) {
    if (core_) core_->OnCallSessionPlayWaveDone(session, channel, wave_id);
}
