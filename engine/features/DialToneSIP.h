// Dial tone: a wave the engine plays to a waiting caller while the
// destination rings. The host names the wave for a session's incoming call;
// the router reports the tone started when a 180 or 183 went out on that call
// (the SIP layer answers the 180 with a 183 and SDP) and stopped on answer,
// close or the host's stop; this module plays and stops the wave on the
// caller's leg. CNerlowDialTone keeps the logic (hub type 3), CKivDialTone
// raises the host's events through the engine core.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowDialTone : public CNerlowCallSessionRoot {
  public:
    CNerlowDialTone();

    int32_t GetLastError() const { return last_error_; }

    // enable set: the session's ringing incoming call gets the tone from its
    // next 180 or 183; clear: the tone stops. 253 for a session without an
    // unanswered incoming call.
    int32_t DialToneToCallSession(int32_t enable, int32_t session, int32_t wave);

    void OnSessionDialToneStart(int32_t session, int32_t channel, int32_t wave) override;
    void OnSessionDialToneStop(int32_t session, int32_t channel, int32_t wave) override;

  protected:
    virtual void Started(int32_t /*session*/, int32_t /*channel*/, int32_t /*wave*/) {}
    virtual void Stopped(int32_t /*session*/, int32_t /*channel*/, int32_t /*wave*/) {}

  private:
    int32_t last_error_ = 0;
};

class CKivDialTone : public CNerlowDialTone {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void Started(int32_t session, int32_t channel, int32_t wave) override;
    void Stopped(int32_t session, int32_t channel, int32_t wave) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
