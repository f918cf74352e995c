// Answering-machine detection on call legs: switched on or off per leg, or on
// both legs with ChannelId -1 (a refusal on channel 1 switches channel 0 off
// again); the media engine's verdict reaches the host as
// OnCallSessionDetectedAMD. CNerlowCallAMD keeps the logic (hub type 7),
// CKivCallAMD raises the event.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowCallAMD : public CNerlowCallSessionRoot {
  public:
    CNerlowCallAMD();

    int32_t GetLastError() const { return last_error_; }

    int32_t CallSessionDetectAMD(int32_t session, int32_t channel, int32_t enable,
                                 int32_t analysis_time, int32_t silence_time,
                                 int32_t silence_count);

    void OnSessionDetectedAMD(int32_t session, int32_t channel, int32_t is_human) override;

  protected:
    virtual void DetectedAMD(int32_t /*session*/, int32_t /*channel*/, int32_t /*is_human*/) {}

  private:
    int32_t last_error_ = 0;
};

class CKivCallAMD : public CNerlowCallAMD {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void DetectedAMD(int32_t session, int32_t channel, int32_t is_human) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
