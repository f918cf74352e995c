// Waves played to a whole session: every member call plays the wave (marked
// as the session's), a call that joins later starts it too, and the session
// keeps a running position for each wave so that a late joiner can start
// where the others are. The session reports a non-looping wave done once,
// when no member plays it any more.
//
// Runs on the session's media thread; the thread's list of players is given
// at attach, so that member players with waves are stepped.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/frame/KivHash.h"

class CCallObject;
class CCallPlayWave;
class CCallPlayWavePool;
class CPlayWave;

struct CSessionPlayWaveData {
    bool loop = false;
    CPlayWave* wave = nullptr;
    int32_t start = -1;  // -1: none given
    int32_t running = 0;
    bool done_reported = false;
};

class CSessionPlayWave {
  public:
    CSessionPlayWave() = default;
    virtual ~CSessionPlayWave();
    CSessionPlayWave(const CSessionPlayWave&) = delete;
    CSessionPlayWave& operator=(const CSessionPlayWave&) = delete;

    // The session-level wave-done slot.
    virtual void OnSessionWaveDone(CPlayWave* /*wave*/) {}

    void SetCallList(CKivList<CCallObject*>* calls) { calls_ = calls; }
    // The media thread's players; null plays on the members' players alone.
    void SetPlayers(CCallPlayWavePool* players) { players_ = players; }

    void StartForSession(CPlayWave* wave, bool loop, int32_t start_position);
    // That wave (every wave when null) on every member, and its record.
    void StopForSession(CPlayWave* wave);
    void RewindForSession(CPlayWave* wave);
    void SetVolumeForSession(CPlayWave* wave, int32_t volume);
    void StartOnJoiningCall(CCallObject* call);
    void StopOnLeavingCall(CCallObject* call);
    // Every running position 10 ms on, back to 0 at the wave's end.
    void AdvancePositions();
    // A member finished the wave: done when no member plays it any more.
    void CheckDone(CPlayWave* wave);

    CSessionPlayWaveData* FindWaveRecord(CPlayWave* wave) const;
    int32_t GetWaveRecordCount() const { return records_.GetCount(); }

  private:
    void StartOn(CCallPlayWave* player, CPlayWave* wave, bool loop, int32_t start);
    void StopOn(CCallPlayWave* player, CPlayWave* wave);

    CKivList<CCallObject*>* calls_ = nullptr;
    CCallPlayWavePool* players_ = nullptr;
    CKivList<std::unique_ptr<CSessionPlayWaveData>> records_;
};
