// Recording call legs: one leg of a session (ChannelId 0 for channel 0, any
// other value, -1 too, for channel 1) is recorded to a wave file, or to
// memory when the file name is empty; the blocks of a memory recording reach
// the host as OnCallSessionRecordedPCM. CNerlowRecordCall keeps the logic (hub
// type 9), CKivRecordCall raises the event.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowRecordCall : public CNerlowCallSessionRoot {
  public:
    CNerlowRecordCall();

    int32_t GetLastError() const { return last_error_; }

    int32_t RecordWaveStartToCallSession(int32_t session, int32_t channel, const char* file_name);
    int32_t RecordWaveStopToCallSession(int32_t session, int32_t channel);
    int32_t RecordWavePauseToCallSession(int32_t session, int32_t channel, int32_t enable);

    void OnSessionRecordedPCM(int32_t session, int32_t channel, std::unique_ptr<uint8_t[]> data,
                              int32_t size) override;

  protected:
    virtual void RecordedPCM(int32_t /*session*/, int32_t /*channel*/,
                             std::unique_ptr<uint8_t[]> /*data*/, int32_t /*size*/) {}

  private:
    int32_t Copied(int32_t result);
    int32_t last_error_ = 0;
};

class CKivRecordCall : public CNerlowRecordCall {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void RecordedPCM(int32_t session, int32_t channel, std::unique_ptr<uint8_t[]> data,
                     int32_t size) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
