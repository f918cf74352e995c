#include "engine/features/ConfRoomSIP.h"

#include <cctype>

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

constexpr int32_t kBadParameter = 247;
constexpr int32_t kAlreadyExists = 252;
constexpr int32_t kDoesNotExist = 253;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

// ---- registry ----

std::string CNerlowRoomRegistry::Key(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

CNerlowRoomDetails* CNerlowRoomRegistry::FindByName(const std::string& name) const {
    auto it = by_name_.find(Key(name));
    return it == by_name_.end() ? nullptr : it->second.get();
}

CNerlowRoomDetails* CNerlowRoomRegistry::FindByMedia(int32_t media) const {
    auto it = by_media_.find(media);
    return it == by_media_.end() ? nullptr : it->second;
}

CNerlowRoomDetails* CNerlowRoomRegistry::FindByMember(int32_t session) const {
    auto it = by_member_.find(session);
    return it == by_member_.end() ? nullptr : it->second;
}

CNerlowRoomDetails* CNerlowRoomRegistry::Add(const std::string& name, int32_t media) {
    auto room = std::make_unique<CNerlowRoomDetails>();
    room->media_session = media;
    room->name = name;
    CNerlowRoomDetails* raw = room.get();
    by_name_[Key(name)] = std::move(room);
    by_media_[media] = raw;
    return raw;
}

void CNerlowRoomRegistry::Remove(CNerlowRoomDetails* room) {
    for (int32_t member : room->members) by_member_.erase(member);
    by_media_.erase(room->media_session);
    by_name_.erase(Key(room->name));
}

void CNerlowRoomRegistry::SetMember(int32_t session, CNerlowRoomDetails* room) {
    CNerlowRoomDetails*& entry = by_member_[session];
    if (entry && entry != room) entry->members.erase(session);
    entry = room;
    room->members.insert(session);
}

CNerlowRoomDetails* CNerlowRoomRegistry::RemoveMember(int32_t session) {
    auto it = by_member_.find(session);
    if (it == by_member_.end()) return nullptr;
    CNerlowRoomDetails* room = it->second;
    by_member_.erase(it);
    room->members.erase(session);
    return room;
}

std::vector<std::string> CNerlowRoomRegistry::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(by_name_.size());
    for (const auto& [key, room] : by_name_) keys.push_back(key);
    return keys;
}

// ---- module ----

CNerlowConfRoom::CNerlowConfRoom() {
    RegisterCallSessionRoot(kCallRootConfRoom);
}

int32_t CNerlowConfRoom::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

int32_t CNerlowConfRoom::Copied(int32_t result, int32_t fail_value) {
    if (result != fail_value) return result;
    return Fail(GetHubError() != 0 ? GetHubError() : kBadParameter, fail_value);
}

int32_t CNerlowConfRoom::MediaOf(const char* name) {
    const CNerlowRoomDetails* room = rooms_.FindByName(Text(name));
    return room ? room->media_session : Fail(kDoesNotExist, -1);
}

int32_t CNerlowConfRoom::OpenConferenceRoom(const char* name) {
    // A room needs a name to be found again by.
    if (!*Text(name)) return Fail(kBadParameter);
    const int32_t media = Hub().OpenMediaSession();
    if (media == -1) return Copied(0);
    if (rooms_.FindByName(name)) {
        Hub().CloseMediaSession(media);
        return Fail(kAlreadyExists);
    }
    rooms_.Add(name, media);
    return 1;
}

void CNerlowConfRoom::CloseConferenceRoom(const char* name) {
    CNerlowRoomDetails* room = rooms_.FindByName(Text(name));
    if (!room) return;
    Hub().CloseMediaSession(room->media_session);
    const std::vector<int32_t> members(room->members.begin(), room->members.end());
    for (int32_t member : members) {
        rooms_.RemoveMember(member);
        // The member's legs stay up, outside any media session.
        Hub().RemoveSessionFromRoom(member, -1);
    }
    rooms_.Remove(room);
}

bool CNerlowConfRoom::Closing(int32_t session) {
    const CCallSessionData* record = Hub().FindSession(session);
    if (!record || !record->closing) return false;
    // The close ends the legs and with them their place in the room; the
    // registry lets the session go now, as it would when the close ends.
    rooms_.RemoveMember(session);
    return true;
}

int32_t CNerlowConfRoom::AddCallSessionToConferenceRoom(const char* name, int32_t session,
                                                        int32_t voice_type) {
    CNerlowRoomDetails* room = rooms_.FindByName(Text(name));
    if (!room) return Fail(kDoesNotExist);
    if (Closing(session)) return Fail(CNerlowCallSessionSIP::kInvalidId);
    if (!Hub().AddSessionToRoom(session, -1, room->media_session, voice_type)) return Copied(0);
    rooms_.SetMember(session, room);
    return 1;
}

int32_t CNerlowConfRoom::RemoveCallSessionFromConferenceRoom(int32_t session) {
    if (Closing(session) || !rooms_.RemoveMember(session)) return Fail(kDoesNotExist);
    Hub().RemoveSessionFromRoom(session, -1);
    return 1;
}

int32_t CNerlowConfRoom::PlayWaveStartToConferenceRoom(const char* name, int32_t wave, int32_t loop,
                                                       int32_t position) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().PlayRoomWave(media, wave, loop, position, this));
}

int32_t CNerlowConfRoom::PlayWaveStopToConferenceRoom(const char* name, int32_t wave) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().StopRoomWave(media, wave));
}

int32_t CNerlowConfRoom::PlayWaveSetVolumeToConferenceRoom(const char* name, int32_t wave,
                                                           int32_t volume) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().SetRoomWaveVolume(media, wave, volume));
}

int32_t CNerlowConfRoom::RecordWaveStartToConferenceRoom(const char* name, const char* file_name) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().RecordRoomStart(media, Text(file_name), this));
}

int32_t CNerlowConfRoom::RecordWaveStopToConferenceRoom(const char* name) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().RecordRoomStop(media));
}

int32_t CNerlowConfRoom::RecordWavePauseToConferenceRoom(const char* name, int32_t enable) {
    const int32_t media = MediaOf(name);
    if (media == -1) return 0;
    return Copied(Hub().RecordRoomPause(media, enable));
}

int32_t CNerlowConfRoom::SetConferenceRoomData(const char* name, int64_t value) {
    CNerlowRoomDetails* room = rooms_.FindByName(Text(name));
    if (!room) return Fail(kDoesNotExist);
    room->custom_data = value;
    return 1;
}

int32_t CNerlowConfRoom::GetConferenceRoomData(const char* name, int64_t& value) {
    const CNerlowRoomDetails* room = rooms_.FindByName(Text(name));
    if (!room) return Fail(kDoesNotExist);
    value = room->custom_data;
    return 1;
}

int32_t CNerlowConfRoom::TrvsConferenceRoomStart(kiv::NameList& names) {
    for (const std::string& key : rooms_.Keys()) names.AddTail(key);
    return 1;
}

int32_t CNerlowConfRoom::AdjustCallSessionVoiceType(int32_t session, int32_t channel,
                                                    int32_t voice_type) {
    return Copied(Hub().AdjustSessionVoiceType(session, channel, voice_type));
}

void CNerlowConfRoom::OnRoomPlayWaveDone(int32_t media_id, int32_t wave_id) {
    if (const CNerlowRoomDetails* room = rooms_.FindByMedia(media_id)) {
        RoomPlayWaveDone(room->name.c_str(), wave_id);
    }
}

void CNerlowConfRoom::OnRoomRecordedPCM(int32_t media_id, std::unique_ptr<uint8_t[]> data,
                                        int32_t size) {
    // The event delivers a copy of its own; the block goes when this returns.
    if (const CNerlowRoomDetails* room = rooms_.FindByMedia(media_id)) {
        RoomRecordedPCM(room->name.c_str(), data.get(), size);
    }
}

void CNerlowConfRoom::OnSessionClosed(int32_t session, int32_t /*channel*/, int32_t /*reason*/) {
    if (!rooms_.RemoveMember(session)) return;
    // Legs still held by the session leave the room with it.
    if (Hub().FindSession(session)) Hub().RemoveSessionFromRoom(session, -1);
}

void CKivConfRoom::RoomPlayWaveDone(const char* name, int32_t wave_id) {
    if (core_) core_->OnConferenceRoomPlayWaveDone(name, wave_id);
}

void CKivConfRoom::RoomRecordedPCM(const char* name, const uint8_t* data, int32_t size) {
    if (core_) core_->OnConferenceRoomRecordedPCM(name, data, size);
}
