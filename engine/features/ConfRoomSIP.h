// Conference rooms: named mixing rooms of the SIP layer into which the host
// puts whole call sessions, every leg mixed under its voice type; waves are
// played into a room and a room is recorded. CNerlowRoomRegistry keeps the
// rooms by name (without regard to letter case), by member session and by
// media session; CNerlowConfRoom keeps the logic (hub type 4) and also serves
// AdjustCallSessionVoiceType; CKivConfRoom raises the room events through the
// engine core, with the room name in the letter case the host gave.
//
// A session is a member of one room at a time: added to a second room it
// leaves the first, in the registry as in its audio.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/features/EngineCore.h"
#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

struct CNerlowRoomDetails {
    int32_t media_session = -1;
    std::string name;  // as the host gave it
    int64_t custom_data = 0;
    std::unordered_set<int32_t> members;
};

class CNerlowRoomRegistry {
  public:
    // Null when no room of that name (any letter case) exists.
    CNerlowRoomDetails* FindByName(const std::string& name) const;
    CNerlowRoomDetails* FindByMedia(int32_t media) const;
    CNerlowRoomDetails* FindByMember(int32_t session) const;
    CNerlowRoomDetails* Add(const std::string& name, int32_t media);
    // Frees the room; its members must have left it.
    void Remove(CNerlowRoomDetails* room);
    // Makes the session a member of the room, leaving any other room first.
    void SetMember(int32_t session, CNerlowRoomDetails* room);
    // The room the session left, or null when it was in none.
    CNerlowRoomDetails* RemoveMember(int32_t session);
    int32_t GetCount() const { return static_cast<int32_t>(by_name_.size()); }
    // The keys (lower-cased names) of every room.
    std::vector<std::string> Keys() const;

    static std::string Key(const std::string& name);

  private:
    std::unordered_map<std::string, std::unique_ptr<CNerlowRoomDetails>> by_name_;
    std::unordered_map<int32_t, CNerlowRoomDetails*> by_member_;
    std::unordered_map<int32_t, CNerlowRoomDetails*> by_media_;
};

class CNerlowConfRoom : public CNerlowCallSessionRoot {
  public:
    CNerlowConfRoom();

    int32_t GetLastError() const { return last_error_; }
    const CNerlowRoomRegistry& Rooms() const { return rooms_; }

    int32_t OpenConferenceRoom(const char* name);
    void CloseConferenceRoom(const char* name);
    int32_t AddCallSessionToConferenceRoom(const char* name, int32_t session, int32_t voice_type);
    int32_t RemoveCallSessionFromConferenceRoom(int32_t session);
    int32_t PlayWaveStartToConferenceRoom(const char* name, int32_t wave, int32_t loop,
                                          int32_t position);
    int32_t PlayWaveStopToConferenceRoom(const char* name, int32_t wave);
    int32_t PlayWaveSetVolumeToConferenceRoom(const char* name, int32_t wave, int32_t volume);
    int32_t RecordWaveStartToConferenceRoom(const char* name, const char* file_name);
    int32_t RecordWaveStopToConferenceRoom(const char* name);
    int32_t RecordWavePauseToConferenceRoom(const char* name, int32_t enable);
    int32_t SetConferenceRoomData(const char* name, int64_t value);
    int32_t GetConferenceRoomData(const char* name, int64_t& value);
    int32_t TrvsConferenceRoomStart(kiv::NameList& names);
    int32_t GetConferenceRoomCount() const { return rooms_.GetCount(); }
    int32_t AdjustCallSessionVoiceType(int32_t session, int32_t channel, int32_t voice_type);

    void OnRoomPlayWaveDone(int32_t media_id, int32_t wave_id) override;
    void OnRoomRecordedPCM(int32_t media_id, std::unique_ptr<uint8_t[]> data,
                           int32_t size) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

  protected:
    // ---- the host's events (empty here) ----
    virtual void RoomPlayWaveDone(const char* /*name*/, int32_t /*wave_id*/) {}
    virtual void RoomRecordedPCM(const char* /*name*/, const uint8_t* /*data*/, int32_t /*size*/) {}

  private:
    // Whether the session's close has begun. The SIP layer may still be
    // ending its legs, but a host that closed a session finds it in no room
    // from then on and cannot put it into one: its membership goes at once.
    bool Closing(int32_t session);
    // The room's media session, or -1 with 253 for an unknown room.
    int32_t MediaOf(const char* name);
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    int32_t Copied(int32_t result, int32_t fail_value = 0);

    CNerlowRoomRegistry rooms_;
    int32_t last_error_ = 0;
};

class CKivConfRoom : public CNerlowConfRoom {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void RoomPlayWaveDone(const char* name, int32_t wave_id) override;
    void RoomRecordedPCM(const char* name, const uint8_t* data, int32_t size) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
