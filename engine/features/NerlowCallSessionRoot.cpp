#include "engine/features/NerlowCallSessionRoot.h"

#include "engine/features/NerlowCallSessionSIP.h"

namespace {

// One hub per engine thread, as with the router.
thread_local CNerlowCallSessionSIP* t_hub = nullptr;

}  // namespace

CNerlowCallSessionSIP* CNerlowCallSessionRoot::CurrentHub() {
    return t_hub;
}

CNerlowCallSessionRoot::CNerlowCallSessionRoot() {
    if (!t_hub) t_hub = new CNerlowCallSessionSIP();
    hub_ = t_hub;
    hub_->AttachRoot(this);
}

CNerlowCallSessionRoot::~CNerlowCallSessionRoot() {
    // The hub goes with the last root alive, whatever the table holds.
    if (hub_->DetachRoot(this) == 0) {
        if (t_hub == hub_) t_hub = nullptr;
        delete hub_;
    }
}

void CNerlowCallSessionRoot::RegisterCallSessionRoot(int32_t type) {
    hub_->RegisterRoot(type, this);
}

int32_t CNerlowCallSessionRoot::DialSessionCall(int32_t ringing_session, const char* caller_name,
                                                const char* caller_id, const char* dial_no,
                                                int32_t peer_type, const char* peer_name,
                                                int32_t timeout) {
    return hub_->DialSessionCall(ringing_session, caller_name, caller_id, dial_no, peer_type,
                                 peer_name, timeout, this);
}

int32_t CNerlowCallSessionRoot::AcceptSessionCall(int32_t session, const char* caller_name,
                                                  const char* caller_id, const char* dial_no,
                                                  int32_t peer_type, const char* peer_name,
                                                  int32_t timeout) {
    return hub_->AcceptSessionCall(session, caller_name, caller_id, dial_no, peer_type, peer_name,
                                   timeout, this);
}

int32_t CNerlowCallSessionRoot::AnswerSessionCall(int32_t session) {
    return hub_->AnswerSessionCall(session, this);
}

int32_t CNerlowCallSessionRoot::RejectSessionCall(int32_t session, int32_t status,
                                                  const char* reason) {
    return hub_->RejectSessionCall(session, status, reason);
}

int32_t CNerlowCallSessionRoot::SendSessionStatus(int32_t session, int32_t status,
                                                  const char* reason, const char* contact) {
    return hub_->SendSessionStatus(session, status, reason, contact);
}

int32_t CNerlowCallSessionRoot::CloseSessionCall(int32_t session, int32_t channel, int32_t reason) {
    return hub_->CloseSessionCall(session, channel, reason);
}

int32_t CNerlowCallSessionRoot::RefreshSessionCall(int32_t session, int32_t channel,
                                                   const char* caller_name, const char* caller_id,
                                                   const char* codec_list, int32_t timeout) {
    return hub_->RefreshSessionCall(session, channel, caller_name, caller_id, codec_list, timeout);
}

int32_t CNerlowCallSessionRoot::GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                                               std::string& peer_name) {
    return hub_->GetSessionPeer(session, channel, peer_type, peer_name);
}

std::string CNerlowCallSessionRoot::GetSessionCallId(int32_t session, int32_t channel_flag) {
    return hub_->GetSessionCallId(session, channel_flag);
}

std::string CNerlowCallSessionRoot::GetSessionUserAgent(int32_t session, int32_t channel) {
    return hub_->GetSessionUserAgent(session, channel);
}

int32_t CNerlowCallSessionRoot::GetSessionCodec(int32_t session, int32_t channel,
                                                int32_t transmit) {
    return hub_->GetSessionCodec(session, channel, transmit);
}

int32_t CNerlowCallSessionRoot::IsSessionCallConnected(int32_t session, int32_t channel) {
    return hub_->IsSessionCallConnected(session, channel);
}

int32_t CNerlowCallSessionRoot::MoveSessionCall(int32_t src_session, int32_t channel,
                                                int32_t dst_session) {
    return hub_->MoveSessionCall(src_session, channel, dst_session);
}

int32_t CNerlowCallSessionRoot::SplitSession(int32_t session, int32_t channel) {
    return hub_->SplitSession(session, channel);
}

int32_t CNerlowCallSessionRoot::GetHubError() const {
    return hub_->GetHubError();
}

int32_t CNerlowCallSessionRoot::GetSessionMedia(int32_t session) {
    return hub_->GetSessionMedia(session);
}

int32_t CNerlowCallSessionRoot::BindSessionMedia(int32_t session, int32_t channel) {
    return hub_->BindSessionMedia(session, channel);
}

int32_t CNerlowCallSessionRoot::RemoveSessionFromRoom(int32_t session, int32_t channel) {
    return hub_->RemoveSessionFromRoom(session, channel);
}

int32_t CNerlowCallSessionRoot::PlayRoomWave(int32_t media, int32_t wave, int32_t loop,
                                             int32_t position) {
    return hub_->PlayRoomWave(media, wave, loop, position, this);
}

int32_t CNerlowCallSessionRoot::StopRoomWave(int32_t media, int32_t wave) {
    return hub_->StopRoomWave(media, wave);
}

int32_t CNerlowCallSessionRoot::PlaySessionWave(int32_t session, int32_t channel, int32_t wave,
                                                int32_t loop, int32_t position) {
    return hub_->PlaySessionWave(session, channel, wave, loop, position, this);
}

int32_t CNerlowCallSessionRoot::StopSessionWave(int32_t session, int32_t channel, int32_t wave) {
    return hub_->StopSessionWave(session, channel, wave);
}

int32_t CNerlowCallSessionRoot::LoadWave(const char* file_name, const uint8_t* pcm, int32_t size) {
    return hub_->LoadWave(file_name, pcm, size);
}

void CNerlowCallSessionRoot::UnloadWave(int32_t wave) {
    hub_->UnloadWave(wave);
}

int32_t CNerlowCallSessionRoot::StartSessionDialTone(int32_t session, int32_t wave) {
    return hub_->StartSessionDialTone(session, wave);
}

int32_t CNerlowCallSessionRoot::StopSessionDialTone(int32_t session) {
    return hub_->StopSessionDialTone(session);
}

int32_t CNerlowCallSessionRoot::MuteSessionVoice(int32_t session, int32_t channel_flag,
                                                 int32_t listen, int32_t speak) {
    return hub_->MuteSessionVoice(session, channel_flag, listen, speak);
}

int32_t CNerlowCallSessionRoot::SendSessionDigit(int32_t session, int32_t channel, int32_t type,
                                                 int32_t digit) {
    return hub_->SendSessionDigit(session, channel, type, digit);
}

int32_t CNerlowCallSessionRoot::DetectSessionDigits(int32_t session, int32_t channel, int32_t type,
                                                    int32_t enable) {
    return hub_->DetectSessionDigits(session, channel, type, enable);
}

int32_t CNerlowCallSessionRoot::AcceptSessionTransfer(int32_t session, int32_t channel) {
    return hub_->AcceptSessionTransfer(session, channel);
}

int32_t CNerlowCallSessionRoot::RejectSessionTransfer(int32_t session, int32_t channel) {
    return hub_->RejectSessionTransfer(session, channel);
}

int32_t CNerlowCallSessionRoot::AcceptSessionTransferConsult(int32_t session,
                                                             int32_t target_session,
                                                             int32_t channel,
                                                             int32_t target_channel) {
    return hub_->AcceptSessionTransferConsult(session, target_session, channel, target_channel);
}

int32_t CNerlowCallSessionRoot::SendSessionTransferBlind(int32_t session, int32_t channel,
                                                         const char* to_user) {
    return hub_->SendSessionTransferBlind(session, channel, to_user);
}

int32_t CNerlowCallSessionRoot::SendSessionTransferConsult(int32_t session, int32_t channel,
                                                           int32_t to_session, int32_t to_channel) {
    return hub_->SendSessionTransferConsult(session, channel, to_session, to_channel);
}
