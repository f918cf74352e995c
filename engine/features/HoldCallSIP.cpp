#include "engine/features/HoldCallSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowHoldCall::CNerlowHoldCall() {
    RegisterCallSessionRoot(kCallRootHoldCall);
}

CNerlowHoldCall::~CNerlowHoldCall() {
    UnLoadMusicHold();
}

int32_t CNerlowHoldCall::LoadMusicHold(const char* file_name, const void* data, int32_t size) {
    UnLoadMusicHold();
    const int32_t wave = LoadWave(file_name, static_cast<const uint8_t*>(data), size);
    if (wave == -1) {
        last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
        return 0;
    }
    music_wave_ = wave;
    return 1;
}

void CNerlowHoldCall::UnLoadMusicHold() {
    if (music_wave_ == -1) return;
    UnloadWave(music_wave_);
    music_wave_ = -1;
}

int32_t CNerlowHoldCall::HoldRequestChannel(int32_t session) const {
    auto it = hold_requests_.find(session);
    return it == hold_requests_.end() ? -1 : it->second;
}

int32_t CNerlowHoldCall::AcceptOnHoldRequest(int32_t session) {
    const int32_t channel = HoldRequestChannel(session);
    if (channel == -1) {
        last_error_ = CNerlowCallSessionSIP::kDoesNotExist;
        return 0;
    }
    const int32_t media = GetSessionMedia(session);
    // The leg that stays is (again) in the session's media session; the one
    // that asked leaves it; the music plays into it. Without music or a media
    // session the leg still leaves, and the request succeeds.
    if (media != -1) BindSessionMedia(session, channel == 0 ? 1 : 0);
    RemoveSessionFromRoom(session, channel);
    if (media != -1 && music_wave_ != -1) PlayRoomWave(media, music_wave_, 1, 0);
    return 1;
}

int32_t CNerlowHoldCall::AcceptOffHoldRequest(int32_t session) {
    if (HoldRequestChannel(session) == -1) {
        last_error_ = CNerlowCallSessionSIP::kDoesNotExist;
        return 0;
    }
    const int32_t media = GetSessionMedia(session);
    if (media != -1 && music_wave_ != -1) StopRoomWave(media, music_wave_);
    BindSessionMedia(session, -1);
    return 1;
}

void CNerlowHoldCall::OnSessionHoldRequest(int32_t session, int32_t channel) {
    hold_requests_[session] = channel;
    OnHold(session, channel);
}

void CNerlowHoldCall::OnSessionUnholdRequest(int32_t session, int32_t channel) {
    hold_requests_[session] = channel;
    OffHold(session, channel);
}

void CNerlowHoldCall::OnSessionCallRemoved(int32_t session, int32_t /*channel*/,
                                           int32_t /*peer_type*/, const char* /*peer_name*/) {
    auto it = hold_requests_.find(session);
    if (it == hold_requests_.end()) return;
    hold_requests_.erase(it);
    const CCallSessionData* record = CurrentHub()->FindSession(session);
    if (record && record->media_session != -1 && music_wave_ != -1) {
        StopRoomWave(record->media_session, music_wave_);
    }
}

void CNerlowHoldCall::OnSessionClosed(int32_t session, int32_t /*channel*/, int32_t /*reason*/) {
    hold_requests_.erase(session);
}

void CKivHoldCall::OnHold(int32_t session, int32_t channel) {
    if (core_) core_->OnCallSessionOnHold(session, channel);
}

void CKivHoldCall::OffHold(int32_t session, int32_t channel) {
    if (core_) core_->OnCallSessionOffHold(session, channel);
}
