// CCallSessionSIP: the session and channel model of calls.
//
// A call session is what the host sees of a call: one SessionId with up to two
// legs, channel 0 and channel 1, each a SIP-layer call. This class issues the
// session ids, keeps the legs of every session, creates and removes sessions,
// moves legs between them and runs the orderly close of a session: the other
// leg is closed first, then the leg that began it, and only when the SIP layer
// has reported both ends is the session finished. It is the base of the
// call-session hub and tells it of every change through five notifications.
//
// The SIP layer may report a call's end from inside the close request, so the
// close may finish and free the session before the request returns: no step
// holds a record across a close request; each looks the session up again.
//
// Engine thread only; the router's listener 8.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/features/NerlowServerRoot.h"

struct CCallSessionData {
    int32_t call[2] = {-1, -1};
    int32_t session_id = 0;
    int32_t media_session = -1;
    int32_t answer_timeout = 30;
    int32_t closing = 0;
    int32_t other_leg_closing = 0;
    int32_t close_reason = -1;
    int32_t closing_call = -1;
};

class CCallSessionSIP : public CNerlowServerRoot {
  public:
    CCallSessionSIP();
    ~CCallSessionSIP() override;

    // The next free SessionId: never 0 or -1, wrapping through the negative
    // range after 2147483647 and skipping ids in use.
    int32_t NextSessionId();
    // Sets the counter NextSessionId counts on from (a seam for tests).
    void SetSessionCounter(int32_t value) { counter_ = value; }

    CCallSessionData* CreateSession();
    // Puts a call on a channel; session -1 makes a new session. The session id,
    // or 0 when the call is -1 or in a session, the session is unknown or the
    // channel taken.
    int32_t AttachCall(int32_t session, int32_t channel, int32_t call);
    // Out of its session without closing it in the SIP layer; an emptied
    // session is removed (session emptied).
    int32_t DetachCall(int32_t call, int32_t reason);
    // Closes one call through the router and takes it out of its session.
    int32_t CloseSessionLeg(int32_t call, int32_t reason);
    // The orderly close of the call's whole session; 1 when it waits for the
    // SIP layer, 0 when it could not begin or finished at once.
    int32_t BeginSessionClose(int32_t call, int32_t reason);
    // A call of the session ended in the SIP layer.
    void ContinueSessionClose(int32_t call);

    // ---- queries ----
    CCallSessionData* FindSession(int32_t session) const;
    int32_t GetSessionOfCall(int32_t call) const;
    int32_t GetChannelOfCall(int32_t call) const;
    // Channel 0 for 0, channel 1 for any other value; -1 when missing.
    int32_t GetChannelCall(int32_t session, int32_t channel) const;
    int32_t GetFreeChannel(int32_t session) const;
    int32_t GetFirstCall(int32_t session) const;
    int32_t GetAnswerTimeout(int32_t session) const;
    void SetAnswerTimeout(int32_t session, int32_t timeout);
    int32_t GetSessionCount() const { return static_cast<int32_t>(sessions_.size()); }

  protected:
    // ---- notifications, implemented by the hub ----
    virtual void OnCallBound(int32_t /*session*/, int32_t /*call*/, int32_t /*channel*/,
                             int32_t /*media*/) {}
    virtual void OnCallRemovedFromSession(int32_t /*session*/, int32_t /*channel*/,
                                          int32_t /*reason*/, int32_t /*call*/) {}
    virtual void OnSessionCreatedNotify(CCallSessionData& /*record*/) {}
    virtual void OnSessionClosedNotify(int32_t /*session*/, int32_t /*channel*/, int32_t /*reason*/,
                                       int32_t /*media*/, int32_t /*call0*/, int32_t /*call1*/) {}
    virtual void OnSessionEmptied(int32_t /*session*/, int32_t /*channel*/, int32_t /*reason*/,
                                  int32_t /*media*/) {}

  private:
    void RemoveCallFromRecord(CCallSessionData& record, int32_t call);
    void FinishSessionClose(int32_t session);

    std::unordered_map<int32_t, std::unique_ptr<CCallSessionData>> sessions_;
    std::unordered_map<int32_t, CCallSessionData*> calls_;
    int32_t counter_ = 0;
};
