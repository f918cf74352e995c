// kiv::CallJoinContext: what call pick-up and call parking ask of the
// call-session hub, and nothing more.
//
// Both modules keep records of legs that wait (a caller ringing a user, a
// parked caller) and later join such a leg to another session. A record names
// the leg by session, channel and the SIP-layer call on that channel, so a
// leg that hung up, was closed, moved or split away is recognised as gone
// even when its channel holds another call by then. Behind this interface the
// modules run against the real hub (HubJoinContext) or, in tests and
// benchmarks, against a fake one.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <string>

class CNerlowCallSessionSIP;
class CNerlowCallSessionRoot;

namespace kiv {

class CallJoinContext {
  public:
    virtual ~CallJoinContext() = default;

    // The SIP-layer call on the channel of the session, -1 when none.
    virtual int32_t CallOnChannel(int32_t session, int32_t channel) const = 0;
    // 1 when the call on the channel is answered, 0 when not or when there is
    // no call there (error 253).
    virtual int32_t IsSessionCallConnected(int32_t session, int32_t channel) = 0;
    virtual int32_t GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                                   std::string& peer_name) = 0;
    // A free channel of the session; -1 when both are taken or it is unknown.
    virtual int32_t GetFreeChannel(int32_t session) const = 0;
    // Whether the session holds an incoming call that is not answered yet.
    virtual bool WaitsForAnswer(int32_t session) const = 0;
    virtual int32_t AnswerSessionCall(int32_t session) = 0;
    virtual int32_t MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session) = 0;
    virtual int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) = 0;
    virtual int32_t GetHubError() const = 0;

    // Whether the call is still on that channel of that session.
    bool IsLegThere(int32_t session, int32_t channel, int32_t call) const {
        return call != -1 && CallOnChannel(session, channel) == call;
    }
};

// Gives back the buckets of an index by session once it holds under a
// sixteenth of them, so a burst of calls leaves no table of its size behind
// (the index doubles again as it fills: the cost stays amortised).
template <class MAP>
void ShrinkIndex(MAP& index) {
    if (index.bucket_count() > 64 && index.size() * 16 < index.bucket_count()) index.rehash(0);
}

// The real hub; answers are made with the owning root as the call's owner.
class HubJoinContext final : public CallJoinContext {
  public:
    HubJoinContext(CNerlowCallSessionSIP& hub, CNerlowCallSessionRoot* owner)
        : hub_(hub), owner_(owner) {}

    int32_t CallOnChannel(int32_t session, int32_t channel) const override;
    int32_t IsSessionCallConnected(int32_t session, int32_t channel) override;
    int32_t GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                           std::string& peer_name) override;
    int32_t GetFreeChannel(int32_t session) const override;
    bool WaitsForAnswer(int32_t session) const override;
    int32_t AnswerSessionCall(int32_t session) override;
    int32_t MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session) override;
    int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) override;
    int32_t GetHubError() const override;

  private:
    CNerlowCallSessionSIP& hub_;
    CNerlowCallSessionRoot* owner_;
};

}  // namespace kiv
