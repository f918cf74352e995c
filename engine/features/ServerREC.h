// The SIP recording client's module: the host has a session's leg recorded
// by an outside recording server. CNerlowServerREC (the hub's root of type
// 13) turns the session and channel into the recorded call and asks the hub
// to place the recording leg or to store the extension data for the
// recording metadata; CKivServerREC raises the five recording events on the
// recorded leg's session and channel. The pairing of a recorded call with
// its recording leg lives in the SIP layer; the module keeps no state.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowServerREC : public CNerlowCallSessionRoot {
  public:
    CNerlowServerREC();

    int32_t GetLastError() const { return last_error_; }
    // ChannelId 0 names channel 0, any other value channel 1.
    int32_t ConnectToServerREC(int32_t session, int32_t channel, const char* caller_name,
                               const char* caller_id, const char* dial_no, int32_t peer_type,
                               const char* peer_name, int32_t timeout);
    int32_t SetExtDataREC(int32_t session, int32_t channel, const char* ext_data);

  private:
    int32_t FailFromHub();

    int32_t last_error_ = 0;
};

class CKivServerREC : public CNerlowServerREC {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

    void OnSessionConnectingREC(int32_t session, int32_t channel, int32_t status,
                                const char* reason) override;
    void OnSessionConnectedREC(int32_t session, int32_t channel) override;
    void OnSessionFailedREC(int32_t session, int32_t channel, int32_t status,
                            const char* reason) override;
    void OnSessionTimeoutREC(int32_t session, int32_t channel) override;
    void OnSessionHungupREC(int32_t session, int32_t channel) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
