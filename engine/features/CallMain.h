// Call main: the session-wide requests (close, status response, Call-ID, user
// agent and codec queries, moving and splitting legs) and the host's
// OnCallSessionClosed. CNerlowCallMain keeps the logic (hub type 6),
// CKivCallMain raises the event through the engine core.
#pragma once

#include <cstdint>
#include <string>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowCallMain : public CNerlowCallSessionRoot {
  public:
    CNerlowCallMain();

    int32_t GetLastError() const { return last_error_; }

    // Closes both channels with the reason; always 1.
    int32_t CloseCallSession(int32_t session, int32_t reason);
    int32_t CallSessionSendStatusResponse(int32_t session, int32_t status, const char* reason,
                                          const char* contact);
    std::string GetCallSessionHeaderCallId(int32_t session, int32_t channel);
    std::string GetUserAgentNameCall(int32_t session, int32_t channel);
    int32_t GetCallSessionCodecNo(int32_t session, int32_t channel, int32_t transmit);
    int32_t MoveCall(int32_t src_session, int32_t channel, int32_t dst_session);
    int32_t SplitCallSession(int32_t session, int32_t channel);
    // Mutes what a leg hears (listen) and what it sends (speak); channel 0 acts
    // on channel 0, any other value on channel 1. 253 for an unknown session;
    // a refusal of the SIP layer stores no code.
    int32_t CallSessionMuteVoice(int32_t session, int32_t channel, int32_t listen, int32_t speak);

    void OnSessionClosedMain(int32_t session, int32_t channel, int32_t reason) override;
    void OnSessionCallAddedMain(int32_t session, int32_t channel, int32_t peer_type,
                                const char* peer_name) override;
    void OnSessionCallRemovedMain(int32_t session, int32_t channel, int32_t peer_type,
                                  const char* peer_name) override;

  protected:
    virtual void SessionClosed(int32_t /*session*/, int32_t /*channel*/, int32_t /*reason*/) {}
    virtual void CallAdded(int32_t /*session*/, int32_t /*channel*/, int32_t /*peer_type*/,
                           const char* /*peer_name*/) {}
    virtual void CallRemoved(int32_t /*session*/, int32_t /*channel*/, int32_t /*peer_type*/,
                             const char* /*peer_name*/) {}

  private:
    int32_t Copied(int32_t result, int32_t fail_value = 0);
    int32_t last_error_ = 0;
};

class CKivCallMain : public CNerlowCallMain {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void SessionClosed(int32_t session, int32_t channel, int32_t reason) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
