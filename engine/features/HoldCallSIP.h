// Hold: a leg asks to put the other party on hold (a re-INVITE with a
// sendonly or inactive offer) or to take it off hold. The host is told and
// may accept; accepting hold takes the asking leg out of the session's media
// session and plays the music-on-hold wave into it, so the other party hears
// music; accepting off-hold stops the music and puts both legs back. A
// request stays until a leg of its session leaves, so the host may accept
// hold and off-hold repeatedly. CNerlowHoldCall keeps the logic (hub type 2),
// CKivHoldCall raises the host's events through the engine core.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowHoldCall : public CNerlowCallSessionRoot {
  public:
    CNerlowHoldCall();
    ~CNerlowHoldCall() override;

    int32_t GetLastError() const { return last_error_; }
    int32_t GetMusicWave() const { return music_wave_; }

    // Unloads the music loaded before, then loads the file (or the samples
    // read from it already, when given): 1, or 0 with the wave loader's code
    // and no music loaded.
    int32_t LoadMusicHold(const char* file_name, const void* data = nullptr, int32_t size = 0);
    void UnLoadMusicHold();
    int32_t AcceptOnHoldRequest(int32_t session);
    int32_t AcceptOffHoldRequest(int32_t session);
    // The channel of the session's latest request, or -1.
    int32_t HoldRequestChannel(int32_t session) const;

    void OnSessionHoldRequest(int32_t session, int32_t channel) override;
    void OnSessionUnholdRequest(int32_t session, int32_t channel) override;
    void OnSessionCallRemoved(int32_t session, int32_t channel, int32_t peer_type,
                              const char* peer_name) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

  protected:
    virtual void OnHold(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OffHold(int32_t /*session*/, int32_t /*channel*/) {}

  private:
    int32_t music_wave_ = -1;
    int32_t last_error_ = 0;
    std::unordered_map<int32_t, int32_t> hold_requests_;
};

class CKivHoldCall : public CNerlowHoldCall {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void OnHold(int32_t session, int32_t channel) override;
    void OffHold(int32_t session, int32_t channel) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
