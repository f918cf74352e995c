// The entry points through which the layer's dispatch, timers and event
// raising reach the services of the layer: registrar and user directory,
// lines, calls, chat, subscriptions, busy lamp, NOTIFY tracking, pending
// requests, INFO digits, recording pairs and the media bridge.
//
// The layer owns one object per service (SipServiceSet). A service that is
// not there is treated as owning nothing: the dispatch then gives the answer
// it gives when no service matches (see CSIPLayerObject::DispatchRequest),
// and never reports success for it. A service reaches the layer only through
// the context and events interface it is built with (SipServiceContext.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ScratchArena.h"

class CSIPMessage;
class CUserObject;  // a registered user's account with its binding
class CLineObject;  // a configured line

namespace kiv {

// The address and port this server advertises towards a peer.
struct SipLocalAddress {
    char host[64] = {};
    int32_t port = 0;
};

// One received message being handled, with where it came from.
struct SipInbound {
    CSIPMessage& message;
    const char* text;      // the datagram as received (NUL-terminated)
    uint32_t source_ip;    // network byte order
    uint16_t source_port;  // host byte order
    ScratchArena& arena;   // the datagram's arena
};

// A registration accepted by the registrar, as the user directory stores it.
struct SipBinding {
    const char* user = nullptr;
    const char* contact_host = nullptr;
    int32_t contact_port = 0;
    uint32_t source_ip = 0;
    uint16_t source_port = 0;
    const char* call_id = nullptr;
    int32_t expires = 0;
};

// Every service hears the layer's periodic timers (ids 201 to 206) in the
// order the layer gives.
class SipService {
  public:
    virtual ~SipService() = default;
    virtual void OnLayerTimer(uint32_t /*timer_id*/) {}
};

// One SIP call, as the dispatch hands it messages of its dialog.
class SipCallEntry {
  public:
    virtual int32_t CallId() const = 0;
    // Sender and local address of a new incoming call.
    virtual void SetAddresses(uint32_t remote_ip, uint16_t remote_port,
                              const SipLocalAddress& local) = 0;
    // Reads the parties of a new INVITE; the peer class comes from ClassifySender.
    virtual void ReadParties(const SipInbound& in) = 0;
    // A new INVITE; false when the call refuses it (the call is then removed).
    virtual bool HandleInvite(const SipInbound& in) = 0;
    virtual void OnReInvite(const SipInbound& in) = 0;
    virtual void OnUpdate(const SipInbound& in) = 0;
    virtual void OnInfo(const SipInbound& in) = 0;
    // The call's media session, -1 when it has none.
    virtual int32_t MediaSessionId() const = 0;
    virtual void OnAck(const SipInbound& in) = 0;
    virtual void OnCancel(const SipInbound& in) = 0;
    virtual void OnBye(const SipInbound& in) = 0;
    virtual void OnRefer(const SipInbound& in) = 0;
    virtual void OnNotify(const SipInbound& in) = 0;
    virtual void OnInviteResponse(const SipInbound& in) = 0;
    virtual void OnCancelResponse(const SipInbound& in) = 0;
    virtual void OnByeResponse(const SipInbound& in) = 0;
    virtual void OnInfoResponse(const SipInbound& in) = 0;
    virtual void OnReferResponse(const SipInbound& in) = 0;
    // True when the response answers a NOTIFY of this call (transfer progress).
    virtual bool OnNotifyResponse(const SipInbound& in) = 0;

  protected:
    ~SipCallEntry() = default;
};

class SipCallService : public SipService {
  public:
    // The call whose Call-ID text matches, or null.
    virtual SipCallEntry* FindCall(const char* call_id) = 0;
    // Null when no call id can be had.
    virtual SipCallEntry* FindOrCreateCall(const char* call_id, bool& created) = 0;
    virtual void RemoveCall(SipCallEntry* call) = 0;
    virtual void RemoveCallById(int32_t call_id) = 0;
    virtual int32_t FindCallIdByCallIdText(const char* call_id) = 0;
    virtual int32_t CallCount() const = 0;
};

class SipRegistrarService : public SipService {
  public:
    virtual void OnRequestREGISTER(const SipInbound& in, const SipLocalAddress& local) = 0;
    // A registered user of that name whose binding is at that source, or null.
    virtual CUserObject* FindBinding(const char* user, uint32_t ip, uint16_t port) = 0;

    // The user directory. A registrar that keeps no accounts finds none and
    // refuses to add them.
    virtual CUserObject* FindUser(const char* /*user*/) { return nullptr; }
    virtual bool AddUser(const char* /*user*/, const char* /*password*/) { return false; }
    virtual void RemoveUser(const char* /*user*/) {}
    // The expiry granted to REGISTER requests that ask for one (-1: what they ask).
    virtual void SetExpiry(int32_t /*expiry*/) {}
    // The host's answers to a pending REGISTER; each gives 0 or the error code.
    static constexpr int32_t kNoSuchRegistration = 231;
    virtual int32_t AcceptRegister(int32_t /*reg_id*/) { return kNoSuchRegistration; }
    virtual int32_t AuthRegister(int32_t /*reg_id*/) { return kNoSuchRegistration; }
    virtual int32_t RejectRegister(int32_t /*reg_id*/, int32_t /*status*/, const char* /*reason*/) {
        return kNoSuchRegistration;
    }
};

class SipLineService : public SipService {
  public:
    // The proxy address text of a line; false when there is no such line.
    virtual bool LineProxy(int32_t /*line_id*/, std::string& /*proxy*/) { return false; }
    virtual void OnResponseREGISTER(const SipInbound& in) = 0;
    // The line a request came through, by its provider's address and the user.
    virtual CLineObject* FindLine(const char* user, uint32_t ip, uint16_t port) = 0;
    // Stores the provider address; false when the line no longer exists.
    virtual bool SetProviderAddress(int32_t line_id, uint32_t ip, uint16_t port) = 0;
    virtual void RemoveRegistration(int32_t line_id) = 0;
};

class SipChatMessageService : public SipService {
  public:
    virtual void OnRequestMESSAGE(const SipInbound& in, const SipLocalAddress& local) = 0;
    virtual void OnResponseMESSAGE(const SipInbound& in) = 0;
};

class SipChatSubscriptionService : public SipService {
  public:
    virtual void OnRequestSUBSCRIBE(const SipInbound& in, const SipLocalAddress& local) = 0;
    virtual void OnRequestNOTIFY(const SipInbound& in) = 0;
    virtual void OnResponseSUBSCRIBE(const SipInbound& in) = 0;
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
};

class SipBusyLampService : public SipService {
  public:
    virtual void OnRequestSUBSCRIBE(const SipInbound& in, CUserObject* binding,
                                    const SipLocalAddress& local) = 0;
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    virtual void UserOnline(const char* user) = 0;
    virtual void UserOffline(const char* user) = 0;
    virtual void CallStarted(int32_t call_id, const char* user) = 0;
    virtual void CallConnected(int32_t call_id, const char* user) = 0;
    // The state a watched user's watchers are to be sent; false when the
    // user has no watchers.
    virtual bool SendStatus(const char* from_user, const char* to_user, int32_t state) = 0;
};

class SipNotifyTracker : public SipService {
  public:
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    virtual void Clear() = 0;
};

class SipPendingRequests : public SipService {
  public:
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    // Tracks a request sent outside any dialog and sends it; its id.
    virtual int32_t Add(const char* /*call_id*/, const char* /*text*/, uint32_t /*ip*/,
                        uint16_t /*port*/) {
        return -1;
    }
};

class SipInfoDigitService : public SipService {
  public:
    virtual void ReadInfo(const SipInbound& in, int32_t session_id, int32_t call_id) = 0;
};

class SipRecordingPairs : public SipService {
  public:
    // The recorded call whose recording leg this call is, -1 when none.
    virtual int32_t RecordedCallOf(int32_t leg_call_id) = 0;
    // Undoes the media fork and closes the recording leg.
    virtual void Dissolve(int32_t leg_call_id) = 0;
    virtual void Clear() = 0;
};

// The SIP layer's only road to the media engine.
class SipMediaBridge : public SipService {
  public:
    // 0 when started, else the error code of the failure.
    virtual int32_t Start(int32_t workers, const char* rtp_ip, int32_t rtp_port) = 0;
    virtual void Stop() = 0;
    virtual void ReleaseCallMedia(int32_t call_id) = 0;
    virtual void SuspendMediaChecks(int32_t call_id) = 0;
    virtual void ResumeMediaChecks(int32_t call_id) = 0;
};

struct SipServiceSet {
    std::unique_ptr<SipCallService> calls;
    std::unique_ptr<SipRegistrarService> registrar;
    std::unique_ptr<SipLineService> lines;
    std::unique_ptr<SipChatMessageService> chat_messages;
    std::unique_ptr<SipChatSubscriptionService> chat_subscriptions;
    std::unique_ptr<SipBusyLampService> busy_lamp;
    std::unique_ptr<SipNotifyTracker> notify_tracker;
    std::unique_ptr<SipPendingRequests> pending_requests;
    std::unique_ptr<SipInfoDigitService> info_digits;
    std::unique_ptr<SipRecordingPairs> recording_pairs;
    std::unique_ptr<SipMediaBridge> media;
};

}  // namespace kiv
