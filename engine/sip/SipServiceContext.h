// What a service of the SIP layer may ask of the layer that owns it.
//
// A service never holds the layer object itself: it is given a
// SipServiceContext (sending, the realm, host lookup, the address to
// advertise, the directory of users and lines) and the events interface of
// its family, through which it raises the layer's events. CSIPLayerObject
// implements both; a test gives a service a small fake instead and runs it
// alone, without socket or engine thread.
//
// Each family of services raises its events through one interface of its
// own (SipUserEvents for the registrar, the user directory and the
// message-waiting requests; SipLineEvents for the line registrations;
// SipMediaEvents for the media bridge; SipCallEvents for the calls), so a
// service and its fakes see only the events of their family. The layer does
// the bookkeeping that goes with an event (telling the busy lamp, filtering
// call events) when it is raised; what the raising service keeps itself (a
// binding, a pending request) is settled before it raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SIPServices.h"

class CLineObject;
class CSIPMessage;
class CUserObject;

namespace kiv {

class SipServiceContext {
  public:
    // ---- sending ----
    // The text as one datagram to an address (ip in network order, port in host order).
    virtual void SendToAddress(const char* text, uint32_t ip, uint16_t port) = 0;
    // The same to a dotted quad or host name, resolved through the layer's
    // host cache; nothing leaves when the name does not resolve.
    virtual void SendToHost(const char* text, const char* host, int32_t port) = 0;

    // ---- settings ----
    // The realm of the layer's digest challenges and of its own requests.
    virtual const std::string& GetDomainRealm() const = 0;

    // ---- addresses ----
    // A dotted quad or host name through the layer's host cache; 0 when it
    // does not resolve.
    virtual uint32_t ResolveHost(const char* host) = 0;
    // The address and port this server advertises towards a peer; false
    // when the system has no route to it.
    virtual bool ChooseLocalAddress(uint32_t destination_ip, SipLocalAddress& out) = 0;

    // ---- directory ----
    // A user's account, registered or not; null when there is no such user.
    virtual const CUserObject* FindUser(const char* user) = 0;
    // The proxy address text of a line; false when there is no such line.
    virtual bool LineProxy(int32_t line_id, std::string& proxy) = 0;

    // ---- calls ----
    // Who sent a request: 1 a registered user at its bound address (binding
    // given out), 2 a line's provider (line given out), 3 any other peer.
    virtual int32_t ClassifySender(const CSIPMessage& /*message*/, uint32_t /*ip*/,
                                   uint16_t /*port*/, CUserObject** binding, CLineObject** line) {
        if (binding) *binding = nullptr;
        if (line) *line = nullptr;
        return 3;
    }
    // Whether an address is a direct proxy's (one that carries many calls).
    virtual bool IsDirectProxySource(uint32_t /*ip*/, uint16_t /*port*/) const { return false; }
    // Whether a peer that is neither a registered user at its bound address
    // nor a line's provider may speak to the chat and presence services as
    // a direct peer. A layer alone trusts every such peer; a host that keeps
    // a table of direct proxies names only those (a stranger is refused).
    virtual bool IsDirectPeer(uint32_t /*ip*/, uint16_t /*port*/) { return true; }
    // The account of a line a call runs through; false when it is gone.
    virtual bool DescribeLine(const CLineObject* /*line*/, SipLineAccount& /*out*/) {
        return false;
    }
    // The media bridge; null when the layer has none.
    virtual SipMediaBridge* MediaBridge() { return nullptr; }

    // ---- credentials ----
    // The layer's one back-off on failed proofs (CredentialGuard.h), which
    // every digest check obeys and feeds: whether credentials from the
    // source ip for the account are refused now (they are then answered as
    // a wrong password is, unchecked), and a proof that failed or passed.
    // Without a layer nothing is refused or counted.
    virtual bool CredentialsRefused(uint32_t /*ip*/, const char* /*account*/) { return false; }
    virtual void CredentialsFailed(uint32_t /*ip*/, const char* /*account*/) {}
    virtual void CredentialsPassed(uint32_t /*ip*/, const char* /*account*/) {}

  protected:
    ~SipServiceContext() = default;
};

// The events of the registrar, the user directory and the message-waiting
// requests. Addresses are in network order.
class SipUserEvents {
  public:
    // A REGISTER with credentials waits for the host's answer under reg_id.
    virtual void RaiseRegisterUser(const char* user, const char* domain, const char* user_agent,
                                   uint32_t ip, int32_t port, int32_t reg_id) = 0;
    // The registrar has answered 200 and stored the binding.
    virtual void RaiseRegisterUserSuccess(const SipBinding& binding, int32_t reg_id) = 0;
    // The kept credentials were wrong: the REGISTER was answered 403.
    virtual void RaiseRegisterUserFailed(const char* user, uint32_t ip, int32_t port,
                                         int32_t reg_id) = 0;
    // The registrar has dropped the user's binding (removal or expiry).
    virtual void RaiseUnRegisterUser(const char* user) = 0;
    // Credentials are refused for seconds after repeated failures: from the
    // source ip when ip is not 0, for the account when account is not null.
    virtual void RaiseCredentialsRefused(uint32_t /*ip*/, const char* /*account*/,
                                         int32_t /*seconds*/) {}
    // A message-waiting NOTIFY was answered, or ran out of sends.
    virtual void RaiseSendSuccessVM(int32_t req_id) = 0;
    virtual void RaiseSendTimeoutVM(int32_t req_id) = 0;

  protected:
    ~SipUserEvents() = default;
};

// The events of the line registrations, by line id. The layer drops the
// line's registration before it raises a failure or the end of an
// un-registration, and stores the provider's address (the source of the
// 2xx, network order) before it raises a success; a success for a line that
// no longer exists is not raised.
class SipLineEvents {
  public:
    // The first 100 of an exchange.
    virtual void RaiseLineRegisterTrying(int32_t line_id) = 0;
    virtual void RaiseLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) = 0;
    virtual void RaiseLineRegisterSuccess(int32_t line_id, uint32_t ip, uint16_t port) = 0;
    virtual void RaiseLineUnRegisterTrying(int32_t line_id) = 0;
    virtual void RaiseLineUnRegisterFailed(int32_t line_id, int32_t status, const char* reason) = 0;
    virtual void RaiseLineUnRegisterSuccess(int32_t line_id) = 0;

  protected:
    ~SipLineEvents() = default;
};

// The events of the media bridge: the media engine's events with its objects
// already turned into the layer's ids (-1 for none).
class SipMediaEvents {
  public:
    // A wave that plays once has ended in a room or on a call.
    virtual void RaisePlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) = 0;
    virtual void RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) = 0;
    // The call's RTP has stopped; the bridge has released the call's media.
    virtual void RaiseCallLost(int32_t call_id) = 0;
    virtual void RaiseDetectedAMD(int32_t call_id, int32_t is_human) = 0;
    // Recorded audio; the block passes to the receiver.
    virtual void RaiseRecordedPCM(int32_t room_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                                  int32_t size) = 0;

  protected:
    ~SipMediaEvents() = default;
};

// What the raising of an incoming call needs of the call.
struct SipIncomingCall {
    int32_t call_id = -1;
    int32_t peer_class = 3;  // 1 registered user, 2 line, 3 any other peer
    int32_t line_id = -1;
    const char* user = nullptr;  // the registered user (class 1)
    const char* caller_name = nullptr;
    const char* caller_id = nullptr;
    const char* dial_no = nullptr;
    const char* from_header = nullptr;
    const char* to_header = nullptr;
    const char* user_agent = nullptr;
    uint32_t source_ip = 0;
    uint16_t source_port = 0;
};

// The peer of a call, for the busy-lamp notices.
struct SipCallPeer {
    int32_t peer_class = 3;
    const char* user = nullptr;
};

// The events of the calls, by call id. The layer does what goes with each
// (releasing the call's media, the busy lamp, the recording pairs) and
// passes the call events on only for call ids the interface announced.
class SipCallEvents {
  public:
    // A new INVITE offered to the host; announces the call id.
    virtual void RaiseIncomingCall(const SipIncomingCall& call) = 0;
    // Dropped before it connected (media released first).
    virtual void RaiseCallCancelled(int32_t call_id) = 0;
    virtual void RaiseCallConnected(int32_t call_id, const SipCallPeer& peer) = 0;
    virtual void RaiseIncomingCallConnected(int32_t call_id, const SipCallPeer& peer) = 0;
    virtual void RaiseCallHangup(int32_t call_id) = 0;
    virtual void RaiseCallConnecting(int32_t call_id, int32_t status, const char* reason) = 0;
    // These two release the call's media first.
    virtual void RaiseCallFailed(int32_t call_id, int32_t status, const char* reason) = 0;
    virtual void RaiseCallRedirected(int32_t call_id, int32_t status, const char* reason,
                                     const char* contact) = 0;
    virtual void RaiseCallOnHold(int32_t call_id) = 0;
    virtual void RaiseCallOffHold(int32_t call_id) = 0;
    // These two release the call's media first.
    virtual void RaiseCallTimeout(int32_t call_id) = 0;
    virtual void RaiseIncomingCallTimeout(int32_t call_id) = 0;
    // Reason 3 (this side's BYE answered 2xx) removes the call afterwards.
    virtual void RaiseCallEnded(int32_t call_id, int32_t reason) = 0;
    // The call object is being destroyed.
    virtual void RaiseCallRemoved(int32_t call_id) = 0;
    // A connected call whose peer is gone (no session refresh, or no RTP
    // for long): its BYE has gone out, and the host ends it as a lost call.
    virtual void RaiseCallLost(int32_t /*call_id*/) {}

    // Transfer: a REFER received on the call (blind, or with Replaces naming
    // a call by its Call-ID), and the outcome of one this side sent.
    virtual void RaiseTransferBlindRequest(int32_t /*call_id*/, const char* /*referred_by*/,
                                           const char* /*refer_to*/,
                                           const char* /*refer_to_header*/) {}
    virtual void RaiseTransferConsultRequest(int32_t /*call_id*/,
                                             const char* /*replaced_call_id*/) {}
    virtual void RaiseSendReqTransferAccepted(int32_t /*call_id*/) {}
    virtual void RaiseSendReqTransferFailed(int32_t /*call_id*/, int32_t /*status*/,
                                            const char* /*reason*/) {}
    virtual void RaiseSendReqTransferTimeout(int32_t /*call_id*/) {}

  protected:
    ~SipCallEvents() = default;
};

// The event of the INFO digit detection: a digit (0 to 11) on a call, with
// the room the call is in (-1 when none).
class SipDigitEvents {
  public:
    virtual void RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) = 0;

  protected:
    ~SipDigitEvents() = default;
};

// The events of the chat message service (sent and received MESSAGEs).
// Addresses are in network order; peer_class 1 registered user (user
// given), 2 line (line_id given), 3 any other peer.
class SipChatEvents {
  public:
    virtual void RaiseChatMessageSuccess(int32_t msg_id, int64_t user_data) = 0;
    virtual void RaiseChatMessageTimeout(int32_t msg_id, int64_t user_data) = 0;
    virtual void RaiseChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                                        int64_t user_data) = 0;
    virtual void RaiseChatMessageProvisional(int32_t msg_id, int32_t status, const char* reason,
                                             int64_t user_data) = 0;
    virtual void RaiseChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) = 0;
    virtual void RaiseChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) = 0;
    virtual void RaiseChatTypingProvisional(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                            const char* reason) = 0;
    virtual void RaiseChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                       const char* reason) = 0;
    virtual void RaiseChatMessageAuthSuccess(int32_t msg_id, const char* auth_user,
                                             const char* msg_to, const char* body) = 0;
    virtual void RaiseChatMessageAuthFailed(int32_t msg_id, const char* auth_user) = 0;
    virtual void RaiseChatMessageText(int32_t msg_id, int32_t peer_class, int32_t line_id,
                                      const char* user, const char* msg_from, const char* msg_to,
                                      const char* from_header, const char* to_header,
                                      const char* text, uint32_t ip, int32_t port) = 0;
    virtual void RaiseChatMessageTyping(int32_t msg_id, int32_t is_typing_start, int32_t peer_class,
                                        int32_t line_id, const char* user, const char* msg_from,
                                        const char* msg_to, const char* from_header,
                                        const char* to_header, uint32_t ip, int32_t port) = 0;

  protected:
    ~SipChatEvents() = default;
};

// The events of the presence subscriptions (watcher side and target side).
class SipPresenceEvents {
  public:
    virtual void RaiseChatStatusSubscribe(int32_t subscrb_id, int32_t peer_class, int32_t line_id,
                                          const char* user, const char* msg_from,
                                          const char* msg_to, const char* from_header,
                                          const char* to_header, uint32_t ip, int32_t port) = 0;
    virtual void RaiseChatStatusSubscribeAuthSuccess(int32_t subscrb_id, const char* auth_user) = 0;
    virtual void RaiseChatStatusSubscribeAuthFailed(int32_t subscrb_id, const char* auth_user) = 0;
    virtual void RaiseChatStatusSendSubscribeSuccess(int32_t subscrb_id) = 0;
    virtual void RaiseChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                                    const char* reason) = 0;

  protected:
    ~SipPresenceEvents() = default;
};

// The events of the busy lamp.
class SipBusyLampEvents {
  public:
    virtual void RaiseBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                        uint32_t ip, int32_t port) = 0;
    virtual void RaiseBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                          uint32_t ip, int32_t port) = 0;
    virtual void RaiseBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) = 0;
    virtual void RaiseBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) = 0;
    virtual void RaiseBusyLampSendStatus(const char* from_user, const char* to_user,
                                         int32_t state_id) = 0;

  protected:
    ~SipBusyLampEvents() = default;
};

// The events of the tracked out-of-dialog NOTIFYs.
class SipNotifyEvents {
  public:
    virtual void RaiseSendNotifyMsgSuccess(int32_t msg_id) = 0;
    virtual void RaiseSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) = 0;

  protected:
    ~SipNotifyEvents() = default;
};

}  // namespace kiv
