// kiv::CallSessionPort: what a call-distribution module (ring groups, queues)
// asks of the call-session hub and of the user tables behind it, as one
// narrow interface, so that a module can be driven in a test by a fake hub
// that scripts the results and records the requests.
//
// HubCallSessionPort is the real one: it passes each request to the hub of
// the engine thread with the module's root as the owner of what it starts,
// so the hub reports back to that root, and reads the user tables through
// the event router. Results are those of the hub (1 or an id on success, 0
// or -1 on failure, GetHubError for the code).
//
// Engine thread only.
#pragma once

#include <cstdint>

class CNerlowCallSessionRoot;

namespace kiv {

class CallSessionPort {
  public:
    virtual ~CallSessionPort() = default;

    // A new session with one leg dialled to the peer; the session id or -1.
    virtual int32_t DialSessionCall(int32_t ringing_session, const char* caller_name,
                                    const char* caller_id, const char* dial_no, int32_t peer_type,
                                    const char* peer_name, int32_t timeout) = 0;
    // A further leg on the session's free channel, dialled to the peer.
    virtual int32_t AcceptSessionCall(int32_t session, const char* caller_name,
                                      const char* caller_id, const char* dial_no, int32_t peer_type,
                                      const char* peer_name, int32_t timeout) = 0;
    virtual int32_t AnswerSessionCall(int32_t session) = 0;
    virtual int32_t SendSessionStatus(int32_t session, int32_t status, const char* reason,
                                      const char* contact) = 0;
    // Begins closing the whole session the channel's call is in.
    virtual int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) = 0;
    virtual int32_t MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session) = 0;
    // The new session that takes the channel's call, or -1.
    virtual int32_t SplitSession(int32_t session, int32_t channel) = 0;
    virtual int32_t IsSessionCallConnected(int32_t session, int32_t channel) = 0;
    virtual int32_t GetHubError() const = 0;

    // ---- the user tables ----
    virtual int32_t IsUserRegistered(const char* user) const = 0;
    virtual int32_t GetUserCallCount(const char* user) const = 0;
    // Seconds since 1970 of the user's last registration change; 0 when the
    // user is not configured.
    virtual int64_t GetUserRegisterTime(const char* user) const = 0;
};

class HubCallSessionPort final : public CallSessionPort {
  public:
    // owner: the module's root, the owner of the legs it dials and answers.
    explicit HubCallSessionPort(CNerlowCallSessionRoot* owner) : owner_(owner) {}

    int32_t DialSessionCall(int32_t ringing_session, const char* caller_name, const char* caller_id,
                            const char* dial_no, int32_t peer_type, const char* peer_name,
                            int32_t timeout) override;
    int32_t AcceptSessionCall(int32_t session, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t peer_type, const char* peer_name,
                              int32_t timeout) override;
    int32_t AnswerSessionCall(int32_t session) override;
    int32_t SendSessionStatus(int32_t session, int32_t status, const char* reason,
                              const char* contact) override;
    int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) override;
    int32_t MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session) override;
    int32_t SplitSession(int32_t session, int32_t channel) override;
    int32_t IsSessionCallConnected(int32_t session, int32_t channel) override;
    int32_t GetHubError() const override;
    int32_t IsUserRegistered(const char* user) const override;
    int32_t GetUserCallCount(const char* user) const override;
    int64_t GetUserRegisterTime(const char* user) const override;

  private:
    CNerlowCallSessionRoot* owner_;
};

}  // namespace kiv
