// Waves on call sessions: loading waves into the media engine's wave pool and
// playing them to the legs of a session (ChannelId -1 for both legs). The end
// of a wave this module started is reported with its session, channel and
// wave, unless the leg has left its session by then. CNerlowPlayCall keeps the
// logic (hub type 8), CKivPlayCall raises OnCallSessionPlayWaveDone.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowPlayCall : public CNerlowCallSessionRoot {
  public:
    CNerlowPlayCall();

    int32_t GetLastError() const { return last_error_; }

    // From a file, or from a PCM block when data is given; the wave id or -1.
    int32_t LoadWaveFile(const char* file_name, const void* data, int32_t size);
    // The wave stays with the legs that play it until they let it go.
    void UnLoadWaveFile(int32_t wave_id);
    int32_t PlayWaveStartToCallSession(int32_t session, int32_t channel, int32_t wave_id,
                                       int32_t loop, int32_t position);
    int32_t PlayWaveStopToCallSession(int32_t session, int32_t channel, int32_t wave_id);
    int32_t PlayWaveSetVolumeToCallSession(int32_t session, int32_t channel, int32_t wave_id,
                                           int32_t volume);
    int32_t PlayWaveSetModeTypeToCallSession(int32_t session, int32_t channel, int32_t mode);

    void OnSessionPlayWaveDone(int32_t session, int32_t channel, int32_t wave_id) override;

  protected:
    virtual void PlayWaveDone(int32_t /*session*/, int32_t /*channel*/, int32_t /*wave_id*/) {}

  private:
    int32_t Copied(int32_t result, int32_t fail_value = 0);
    int32_t last_error_ = 0;
};

class CKivPlayCall : public CNerlowPlayCall {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void PlayWaveDone(int32_t session, int32_t channel, int32_t wave_id) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
