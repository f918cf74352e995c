// Calls: the life of an ordinary call session as the host drives it. An
// incoming call is announced; the host accepts it toward a destination (the
// second leg is dialled and the caller answered once it answers), lets the
// engine answer it, rejects it, or dials a call of its own; the module relays
// the dialled leg's progress and reports connect, failure, timeout, hang-up,
// loss and cancel. CNerlowCallSIP keeps the logic (hub type 0), CKivCallSIP
// raises the host's events through the engine core.
#pragma once

#include <cstdint>
#include <string>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowCallSIP : public CNerlowCallSessionRoot {
  public:
    CNerlowCallSIP();

    int32_t GetLastError() const { return last_error_; }

    int32_t AcceptCallSession(int32_t session, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t to_peer_type, const char* to_peer_name,
                              int32_t timeout);
    // The hub's result as it stands.
    int32_t RejectCallSession(int32_t session, int32_t status, const char* reason);
    // The new SessionId or -1.
    int32_t DialCallSession(const char* caller_name, const char* caller_id, const char* dial_no,
                            int32_t to_peer_type, const char* to_peer_name, int32_t timeout);
    int32_t RefreshCallSession(int32_t session, int32_t channel, const char* caller_name,
                               const char* caller_id, int32_t timeout);
    int32_t GetCallSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                               std::string& peer_name);

    void OnSessionIncoming(int32_t session, const char* caller_name, const char* caller_id,
                           const char* dial_no, int32_t peer_type, const char* peer_name,
                           const char* user_agent, const char* from_ip, int32_t from_port) override;
    void OnSessionCancelled(int32_t session) override;
    void OnSessionConnecting(int32_t session, int32_t channel, int32_t status,
                             const char* reason) override;
    void OnSessionRedirected(int32_t session, int32_t channel, int32_t status, const char* reason,
                             const char* contact) override;
    void OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                         const char* reason) override;
    void OnSessionConfirmed(int32_t session, int32_t channel) override;
    void OnSessionAnswered(int32_t session, int32_t other_channel) override;
    void OnSessionAckTimeout(int32_t session, int32_t channel) override;
    void OnSessionInviteTimeout(int32_t session, int32_t channel) override;
    void OnSessionLost(int32_t session, int32_t channel) override;
    void OnSessionHangup(int32_t session, int32_t channel) override;

  protected:
    // ---- the host's events (empty here) ----
    virtual void IncomingCall(int32_t /*session*/, const char* /*caller_name*/,
                              const char* /*caller_id*/, const char* /*dial_no*/,
                              int32_t /*peer_type*/, const char* /*peer_name*/,
                              const char* /*user_agent*/, const char* /*from_ip*/,
                              int32_t /*from_port*/) {}
    virtual void Connecting(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                            const char* /*reason*/) {}
    virtual void Failed(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                        const char* /*reason*/) {}
    virtual void Connected(int32_t /*session*/) {}
    virtual void Lost(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void HungUp(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void TimedOut(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void Cancelled(int32_t /*session*/) {}

  private:
    int32_t Copied(int32_t result, int32_t fail_value = 0);
    int32_t last_error_ = 0;
};

class CKivCallSIP : public CNerlowCallSIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void IncomingCall(int32_t session, const char* caller_name, const char* caller_id,
                      const char* dial_no, int32_t peer_type, const char* peer_name,
                      const char* user_agent, const char* from_ip, int32_t from_port) override;
    void Connecting(int32_t session, int32_t channel, int32_t status, const char* reason) override;
    void Failed(int32_t session, int32_t channel, int32_t status, const char* reason) override;
    void Connected(int32_t session) override;
    void Lost(int32_t session, int32_t channel) override;
    void HungUp(int32_t session, int32_t channel) override;
    void TimedOut(int32_t session, int32_t channel) override;
    void Cancelled(int32_t session) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
