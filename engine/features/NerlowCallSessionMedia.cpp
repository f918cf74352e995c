// The hub's media operations: media sessions of rooms, joining session legs to
// rooms, waves and recordings on legs and rooms, answering-machine detection,
// and the events that come back to the module that started each of them.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SessionLegs.h"

// ---- media sessions and rooms ----

int32_t CNerlowCallSessionSIP::OpenMediaSession() {
    const int32_t media = Router().OpenMediaSession();
    return media != -1 ? media : CopyRouterError(-1);
}

void CNerlowCallSessionSIP::CloseMediaSession(int32_t media) {
    if (media == -1) return;
    room_play_owner_.erase(media);
    room_record_owner_.erase(media);
    Router().CloseMediaSession(media);
}

int32_t CNerlowCallSessionSIP::AddSessionToRoom(int32_t session, int32_t channel, int32_t media,
                                                int32_t voice_type) {
    const CCallSessionData* record = FindSession(session);
    if (!record) return Fail(kInvalidId);
    // A leg the SIP layer refuses stays where it is; the others join.
    for (int32_t leg = 0; leg < 2; ++leg) {
        const int32_t call = record->call[leg];
        if (call != -1 && (channel == -1 || channel == leg)) {
            Router().AddCallToConferenceRoom(call, media, voice_type);
        }
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::RemoveSessionFromRoom(int32_t session, int32_t channel) {
    const CCallSessionData* record = FindSession(session);
    if (!record) return Fail(kInvalidId);
    for (int32_t leg = 0; leg < 2; ++leg) {
        const int32_t call = record->call[leg];
        if (call != -1 && (channel == -1 || channel == leg)) {
            Router().RemoveCallFromConferenceRoom(call);
        }
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::AdjustSessionVoiceType(int32_t session, int32_t channel,
                                                      int32_t voice_type) {
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kInvalidId);
        const int32_t calls[2] = {record->call[0], record->call[1]};
        for (int32_t call : calls) {
            if (call != -1) Router().AdjustCallVoiceType(call, voice_type);
        }
        return 1;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().AdjustCallVoiceType(call, voice_type) ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::AddStealthToSession(int32_t listener, int32_t /*channel*/,
                                                   int32_t captured, int32_t voice_type) {
    const CCallSessionData* target = FindSession(captured);
    if (!target || target->media_session == -1) return Fail(kDoesNotExist);
    const int32_t media = target->media_session;
    const CCallSessionData* record = FindSession(listener);
    if (!record) return 1;
    const int32_t calls[2] = {record->call[0], record->call[1]};
    for (int32_t call : calls) {
        if (call == -1) continue;
        // A listener hears the captured call and is never heard in it, whatever
        // voice type it joins with: what its phone sends is not taken in.
        if (Router().AddCallToConferenceRoom(call, media, voice_type)) {
            Router().CallMuteVoice(call, true, false);
        }
    }
    return 1;
}

// ---- waves on legs ----

int32_t CNerlowCallSessionSIP::PlaySessionWave(int32_t session, int32_t channel, int32_t wave,
                                               int32_t loop, int32_t position,
                                               CNerlowCallSessionRoot* owner) {
    int32_t calls[2] = {-1, -1};
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kDoesNotExist);
        calls[0] = record->call[0];
        calls[1] = record->call[1];
    } else {
        calls[0] = GetChannelCall(session, channel);
        if (calls[0] == -1) return Fail(kInvalidId);
    }
    for (int32_t call : calls) {
        if (call == -1) continue;
        // A leg started before a refusal goes on playing.
        if (!Router().PlayWaveStart(wave, -1, call, loop, position)) return CopyRouterError();
        call_play_owner_.erase(call);
        if (owner) call_play_owner_[call] = LegOwner{owner, GetSessionOfCall(call)};
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::StopSessionWave(int32_t session, int32_t channel, int32_t wave) {
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kDoesNotExist);
        const int32_t calls[2] = {record->call[0], record->call[1]};
        for (int32_t call : calls) {
            if (call == -1) continue;
            Router().PlayWaveStop(wave, -1, call);
            call_play_owner_.erase(call);
        }
        return 1;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    if (!Router().PlayWaveStop(wave, -1, call)) return CopyRouterError();
    call_play_owner_.erase(call);
    return 1;
}

int32_t CNerlowCallSessionSIP::SetSessionWaveVolume(int32_t session, int32_t channel, int32_t wave,
                                                    int32_t volume) {
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kDoesNotExist);
        const int32_t calls[2] = {record->call[0], record->call[1]};
        for (int32_t call : calls) {
            if (call != -1) Router().PlayWaveSetVolume(wave, -1, call, volume);
        }
        return 1;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().PlayWaveSetVolume(wave, -1, call, volume) ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::SetSessionPlayMode(int32_t session, int32_t channel, int32_t mode) {
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kDoesNotExist);
        const int32_t calls[2] = {record->call[0], record->call[1]};
        for (int32_t call : calls) {
            if (call != -1 && !Router().PlayWaveSetModeType(call, mode)) return CopyRouterError();
        }
        return 1;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().PlayWaveSetModeType(call, mode) ? 1 : CopyRouterError();
}

// ---- waves in rooms ----

int32_t CNerlowCallSessionSIP::PlayRoomWave(int32_t media, int32_t wave, int32_t loop,
                                            int32_t position, CNerlowCallSessionRoot* owner) {
    if (!Router().PlayWaveStart(wave, media, -1, loop, position)) return CopyRouterError();
    room_play_owner_.erase(media);
    if (owner) room_play_owner_[media] = owner;
    return 1;
}

int32_t CNerlowCallSessionSIP::StopRoomWave(int32_t media, int32_t wave) {
    if (!Router().PlayWaveStop(wave, media, -1)) return CopyRouterError();
    room_play_owner_.erase(media);
    return 1;
}

int32_t CNerlowCallSessionSIP::SetRoomWaveVolume(int32_t media, int32_t wave, int32_t volume) {
    return Router().PlayWaveSetVolume(wave, media, -1, volume) ? 1 : CopyRouterError();
}

// ---- recording ----

int32_t CNerlowCallSessionSIP::RecordSessionStart(int32_t session, int32_t channel,
                                                  const char* file_name,
                                                  CNerlowCallSessionRoot* owner) {
    // One leg always: -1 selects channel 1, as any value but 0 does.
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    if (!Router().RecordWaveStartToCall(file_name, call)) return CopyRouterError();
    call_record_owner_.erase(call);
    if (owner) call_record_owner_[call] = LegOwner{owner, GetSessionOfCall(call)};
    return 1;
}

int32_t CNerlowCallSessionSIP::RecordSessionStop(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().RecordWaveStopToCall(call) ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::RecordSessionPause(int32_t session, int32_t channel,
                                                  int32_t enable) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().RecordWavePauseToCall(enable, call) ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::RecordRoomStart(int32_t media, const char* file_name,
                                               CNerlowCallSessionRoot* owner) {
    if (!Router().RecordWaveStartToConferenceRoom(file_name, media)) return CopyRouterError();
    room_record_owner_.erase(media);
    if (owner) room_record_owner_[media] = owner;
    return 1;
}

int32_t CNerlowCallSessionSIP::RecordRoomStop(int32_t media) {
    // The owner stays: the media engine hands out the last gathered audio of a
    // memory recording after the stop, and it must still reach the host.
    return Router().RecordWaveStopToConferenceRoom(media) ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::RecordRoomPause(int32_t media, int32_t enable) {
    return Router().RecordWavePauseToConferenceRoom(enable, media) ? 1 : CopyRouterError();
}

// ---- waves ----

int32_t CNerlowCallSessionSIP::LoadWave(const char* file_name, const uint8_t* pcm, int32_t size) {
    const int32_t wave = Router().LoadWaveFile(file_name, pcm, size);
    return wave != -1 ? wave : CopyRouterError(-1);
}

void CNerlowCallSessionSIP::UnloadWave(int32_t wave) {
    Router().UnLoadWaveFile(wave);
}

// ---- answering-machine detection ----

int32_t CNerlowCallSessionSIP::DetectSessionAMD(int32_t session, int32_t channel, int32_t enable,
                                                int32_t analysis_time, int32_t silence_time,
                                                int32_t silence_count) {
    auto switch_leg = [&](int32_t call, bool on) {
        if (Router().CallDetectAMD(call, on ? 1 : 0, analysis_time, silence_time, silence_count)) {
            return true;
        }
        CopyRouterError();
        return false;
    };
    if (channel == -1) {
        const CCallSessionData* record = FindSession(session);
        if (!record) return Fail(kNoSession);
        return kiv::SwitchBothLegs(record->call[0], record->call[1], enable != 0, switch_leg) ? 1
                                                                                              : 0;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return switch_leg(call, enable != 0) ? 1 : 0;
}

// ---- events of waves and recordings ----

CNerlowCallSessionRoot* CNerlowCallSessionSIP::LegOwnerOf(
    const std::unordered_map<int32_t, LegOwner>& map, int32_t call) const {
    auto it = map.find(call);
    if (it == map.end()) return nullptr;
    const int32_t session = GetSessionOfCall(call);
    return session != -1 && session == it->second.session ? it->second.root : nullptr;
}

void CNerlowCallSessionSIP::OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) {
    if (call_id != -1) {
        if (CNerlowCallSessionRoot* owner = LegOwnerOf(call_play_owner_, call_id)) {
            owner->OnSessionPlayWaveDone(GetSessionOfCall(call_id), GetChannelOfCall(call_id),
                                         wave_id);
        }
        return;
    }
    if (room_id == -1) return;
    if (CNerlowCallSessionRoot* owner = Owner(room_play_owner_, room_id)) {
        owner->OnRoomPlayWaveDone(room_id, wave_id);
    }
}

void CNerlowCallSessionSIP::OnRecordedPCM(int32_t room_id, int32_t call_id,
                                          std::unique_ptr<uint8_t[]> data, int32_t size) {
    // A block without an owner is freed here.
    if (room_id == -1) {
        if (CNerlowCallSessionRoot* owner = LegOwnerOf(call_record_owner_, call_id)) {
            owner->OnSessionRecordedPCM(GetSessionOfCall(call_id), GetChannelOfCall(call_id),
                                        std::move(data), size);
        }
        return;
    }
    if (CNerlowCallSessionRoot* owner = Owner(room_record_owner_, room_id)) {
        owner->OnRoomRecordedPCM(room_id, std::move(data), size);
    }
}
