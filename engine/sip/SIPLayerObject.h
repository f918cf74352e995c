// CSIPLayerObject: the one central object of the SIP signalling layer.
//
// It owns the layer's services, transport, timers, custom headers and log,
// keeps the layer's settings and last error, routes every received datagram
// to the service that owns it, and raises every event of the layer towards
// the interface (CKivSIPLayerLib), doing the bookkeeping that goes with each.
// The services reach it only as their context and events interface
// (SipServiceContext.h). Everything runs on the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CredentialGuard.h"
#include "CustomHeader.h"
#include "HostCache.h"
#include "LogSIP.h"
#include "NetworkRoutePool.h"
#include "SIPServices.h"
#include "SipRequestTarget.h"
#include "SipServiceContext.h"
#include "SocketSIP.h"
#include "SourceRateLimit.h"

class CChatMsgSIP;
class CDetectDigitINFO;
class CKivSIPLayerLib;
class CNerlowTickWnd;
class CSIPCall;
class CSIPCallPool;
class CSIPLayerLibImpl;
class CSIPLayerTick;
class CSIPMessage;
class CVideoCodecList;
namespace kiv {
struct InboundScan;
}

class CSIPLayerObject : public kiv::SipDatagramSink,
                        public kiv::SipLogReporter,
                        public kiv::SipServiceContext,
                        public kiv::SipUserEvents,
                        public kiv::SipLineEvents,
                        public kiv::SipMediaEvents,
                        public kiv::SipCallEvents,
                        public kiv::SipDigitEvents,
                        public kiv::SipChatEvents,
                        public kiv::SipPresenceEvents,
                        public kiv::SipBusyLampEvents,
                        public kiv::SipNotifyEvents {
  public:
    CSIPLayerObject();
    virtual ~CSIPLayerObject();
    CSIPLayerObject(const CSIPLayerObject&) = delete;
    CSIPLayerObject& operator=(const CSIPLayerObject&) = delete;

    // The layer object of the process (the last one constructed and alive).
    static CSIPLayerObject* Instance();

    // ---- start, stop, settings ----
    bool Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                    const char* rtp_listen_ip, int32_t rtp_listen_port, CSIPLayerLibImpl* sink);
    void UnInitialize();
    int32_t GetErrorCode() const { return last_error_; }
    void SetErrorCode(int32_t code) { last_error_ = code; }
    const std::string& GetDomainRealm() const override { return domain_realm_; }
    const std::string& GetSipListenIP() const { return sip_listen_ip_; }
    const std::string& GetRtpListenIP() const { return rtp_listen_ip_; }
    int32_t GetSipPort() const { return routes_.GetSipPort(); }
    void SetUserAgentName(const char* name);
    std::string GetUserAgentName() const;
    void SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP() const;
    void VideoCOMM(bool enable) { video_ = enable ? 1 : 0; }
    int32_t GetVideoFlag() const { return video_; }
    void SetRegisterExpiry(int32_t expiry);
    int32_t GetRegisterExpiry() const { return register_expiry_; }
    bool AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    bool AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    // The SIP and RTP route tables and the choice of the address to advertise.
    CNetworkRoutePool& Routes() { return routes_; }
    // A dotted quad or host name through the layer's cache of resolved
    // names; 0 when it does not resolve.
    uint32_t ResolveHost(const char* host) override;
    int32_t GetMediaWorkerCount() const;
    // The media bridge's RTP port range; false with its error code.
    bool SetListenPortRangeRTP(int32_t first_port, int32_t last_port);
    // Arms (timeout in seconds) or stops the check for calls whose RTP has stopped.
    void VoiceSessionLost(bool enable, int32_t timeout);
    void DiagnosticLogSIP(bool inbound, bool outbound) { log_->Configure(inbound, outbound); }
    void StartNerlowTick(int32_t tick_id, int32_t elapse_ms);
    void StopNerlowTick(int32_t tick_id);
    CCustomHeader& CustomHeaders() { return custom_headers_; }
    int32_t GetCallCount() const;

    // ---- users and registrations (each sets the error code when it fails) ----
    bool AddUser(const char* user, const char* password);
    void RemoveUser(const char* user);
    // These three set the error code to 0 when they succeed.
    bool AuthRegister(int32_t reg_id);
    bool AcceptRegister(int32_t reg_id);
    bool RejectRegister(int32_t reg_id, int32_t status, const char* reason);
    // The message-waiting NOTIFY to a registered user; its request id, or -1.
    int32_t SendInfoVM(const char* user, int32_t new_messages, int32_t old_messages, bool waiting);

    // ---- lines (SIPLayerLines.cpp; each sets the error code when it fails) ----
    bool AddLine(const kiv::SipLineConfig& line);
    // Drops the line and its registration; no un-REGISTER is sent.
    void RemoveLine(int32_t line_id);
    // What the line's failure event tells when its proxy's name did not resolve.
    static constexpr int32_t kLookupFailedStatus = 503;
    static constexpr const char* kLookupFailedReason = "Host name lookup failed";
    // A fresh REGISTER exchange with the expiry in seconds.
    bool RegisterLine(int32_t line_id, int32_t expiry);
    bool UnRegisterLine(int32_t line_id);

    // ---- calls (SIPLayerCalls.cpp; each sets the error code when it fails) ----
    // The layer's call pool; null when another call service is installed.
    CSIPCallPool* CallPool() const;
    // The layer's INFO digit detection; null when another service is installed.
    CDetectDigitINFO* InfoDigits() const;
    // The new call's id, or -1.
    // A call carried on from a line or a direct proxy names that trunk's
    // address (from_host, from_port) as the host of its From, never the realm.
    int32_t DialCallToUser(const char* user, const char* caller_name, const char* caller_id,
                           const char* dial_no, const char* audio_codecs, const char* video_codecs,
                           int32_t timeout, const char* from_host = nullptr, int32_t from_port = 0);
    // The address a call's peer sends from; false with 222 for an unknown call.
    bool GetCallRemoteAddress(int32_t call_id, std::string& ip, int32_t& port);
    int32_t DialCallToLine(int32_t line_id, const char* caller_name, const char* caller_id,
                           const char* dial_no, const char* audio_codecs, const char* video_codecs,
                           int32_t timeout);
    int32_t DialCallToURI(const char* from_uri, const char* to_uri, const char* request_uri,
                          const char* auth_user, const char* auth_password,
                          const char* audio_codecs, const char* video_codecs, int32_t timeout);
    bool AcceptCall(int32_t call_id, const char* audio_codecs, const char* video_codecs,
                    const char* auth_user, const char* auth_password, int32_t timeout);
    // final_sent becomes 1 when a final 3xx-6xx answer went out.
    bool SendCallStatusResponse(int32_t call_id, int32_t status, const char* reason,
                                const char* contact, int32_t* final_sent, const char* audio_codecs);
    bool DialToneToCall(int32_t call_id, int32_t room_id);
    bool StopDialToneToCall(int32_t call_id);
    bool RefreshCallSession(int32_t call_id, const char* caller_name, const char* caller_id,
                            const char* audio_codecs, int32_t timeout);
    bool CloseCall(int32_t call_id);
    // The host's answer to a REFER received on the call, and the final
    // status of the call it referred to.
    bool AcceptTransfer(int32_t call_id);
    bool RejectTransfer(int32_t call_id);
    bool ReportTransferResult(int32_t call_id, int32_t status, const char* reason);
    // A REFER to the user at the call's peer (the realm for a registered
    // user), or one that replaces this call by the other connected call.
    bool SendReqTransferCallBlind(int32_t call_id, const char* to_user);
    bool SendReqTransferCallConsult(int32_t call_id, int32_t to_call_id);
    bool SendDTMF(int32_t type, int32_t call_id, int32_t digit);
    bool DetectDigitDTMF(int32_t type, int32_t call_id, bool enable);
    bool CallDetectAMD(int32_t call_id, bool enable, int32_t analysis_time, int32_t silence_time,
                       int32_t silence_count);
    // listen mutes what the call hears from its peer, speak what it sends.
    bool CallMuteVoice(int32_t call_id, bool listen, bool speak);
    int32_t GetCallTxCodec(int32_t call_id);
    int32_t GetCallRxCodec(int32_t call_id);
    std::string GetCallHeaderCallId(int32_t call_id);
    std::string GetCallAudioCodecList(int32_t call_id, bool remote);
    std::string GetCallVideoCodecList(int32_t call_id, bool remote);
    std::string GetUserAgentNameCall(int32_t call_id);
    bool SetExtDataREC(int32_t call_id, const char* ext_data);
    // ---- recording legs (SIPLayerRecording.cpp) ----
    // A recording leg for the recorded call, dialled as the matching dial
    // with the call's extension data, and paired with it; false with 222 for
    // an unknown call, the dial's code, or the media bridge's code when the
    // fork cannot be made (the new leg is closed again then).
    bool ConnectToServerRECUser(int32_t call_id, const char* user, const char* caller_name,
                                const char* caller_id, const char* dial_no,
                                const char* audio_codecs, int32_t timeout);
    bool ConnectToServerRECLine(int32_t call_id, int32_t line_id, const char* caller_name,
                                const char* caller_id, const char* dial_no,
                                const char* audio_codecs, int32_t timeout);
    bool ConnectToServerRECURI(int32_t call_id, const char* from_uri, const char* to_uri,
                               const char* request_uri, const char* auth_user,
                               const char* auth_password, const char* audio_codecs,
                               int32_t timeout);

    // ---- chat, presence, busy lamp and tracked NOTIFYs (SIPLayerChat.cpp,
    // SIPLayerSubscriptions.cpp; each sets the error code when it fails) ----
    // The layer's chat service; null before Initialize.
    CChatMsgSIP* ChatMessages() const;
    // New message ids, or -1.
    int32_t SendChatMessageTextToUser(const char* from_user, const char* user, const char* text,
                                      const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatMessageTextToLine(int32_t line_id, const char* to_user, const char* text,
                                      const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatMessageTextToURI(const char* from, const char* to, const char* destination,
                                     const char* auth_user, const char* auth_password,
                                     const char* text, const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatTypingStatusToUser(const char* from_user, const char* user, bool typing,
                                       const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatTypingStatusToLine(int32_t line_id, const char* to_user, bool typing);
    int32_t SendChatTypingStatusToURI(const char* from, const char* to, const char* destination,
                                      const char* auth_user, const char* auth_password,
                                      bool typing);
    // The host's answers to a received MESSAGE: 202, a final 4xx-6xx, or a
    // digest challenge (direct peers only).
    bool AcceptChatMessage(int32_t msg_id);
    bool RejectChatMessage(int32_t msg_id, int32_t status, const char* reason);
    bool ChallengeChatMessage(int32_t msg_id, const char* user, const char* password);

    // Tracked NOTIFYs with the host's kind-6 headers: the new message id, or -1.
    int32_t SendNotifyMsgToUser(const char* user, const char* from_user, const char* to_user);
    int32_t SendNotifyMsgToLine(int32_t line_id, const char* from_user, const char* to_user);
    int32_t SendNotifyMsgToURI(const char* from, const char* to, const char* destination);

    // Presence: a held watcher SUBSCRIBE carried on toward a registered user,
    // a line or an address, or refused (249 for an unknown id).
    bool AcceptChatStatusSubscribeUser(int32_t subscrb_id, const char* from_user, const char* user);
    bool AcceptChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id, const char* to_user);
    bool AcceptChatStatusSubscribeURI(int32_t subscrb_id, const char* from, const char* to,
                                      const char* destination, const char* auth_user,
                                      const char* auth_password);
    bool RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status, const char* reason);
    // The host's own presence subscriptions: the new id, or -1.
    int32_t SendChatStatusSubscribeToUser(const char* from_user, const char* user);
    int32_t SendChatStatusSubscribeToLine(int32_t line_id, const char* to_user);
    int32_t SendChatStatusSubscribeToURI(const char* from, const char* to, const char* destination,
                                         const char* auth_user, const char* auth_password);

    // The host's answers to a held dialog SUBSCRIBE (251 for an unknown id).
    bool BusyLampSubscribeAccept(int32_t subscrb_id, bool authenticate, int32_t expires);
    bool BusyLampSubscribeReject(int32_t subscrb_id, int32_t status, const char* reason);

    // ---- rooms and waves (the media bridge) ----
    int32_t OpenConferenceRoom();
    bool CloseConferenceRoom(int32_t room_id);
    bool AddCallToConferenceRoom(int32_t call_id, int32_t room_id, int32_t voice_type);
    bool RemoveCallFromConferenceRoom(int32_t call_id);
    bool AdjustCallVoiceType(int32_t call_id, int32_t voice_type);
    int32_t LoadWaveFile(const char* file_name, const uint8_t* pcm, int32_t pcm_size);
    bool UnLoadWaveFile(int32_t wave_id);
    bool PlayWaveSetModeType(int32_t call_id, int32_t mode);
    bool PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, bool loop,
                       int32_t position);
    bool PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id);
    bool PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id, int32_t volume);
    bool RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id);
    bool RecordWaveStopToConferenceRoom(int32_t room_id);
    bool RecordWavePauseToConferenceRoom(bool pause, int32_t room_id);
    bool RecordWaveStartToCall(const char* file_name, int32_t call_id);
    bool RecordWaveStopToCall(int32_t call_id);
    bool RecordWavePauseToCall(bool pause, int32_t call_id);

    // ---- incoming traffic ----
    // How a source refused by the rate limit is reported (OnKivErrorLog).
    static constexpr const char* kRefusedSourceName = "SourceRateLimit";
    static constexpr int32_t kRefusedSourceCode = 247;
    void OnDatagram(const char* text, uint32_t ip, uint16_t port) override;
    // The per-source limit every datagram passes first.
    kiv::SourceRateLimit& RateLimit() { return rate_limit_; }
    // A line's provider or a direct proxy: a trunk, with the higher allowance.
    bool IsTrunkSource(uint32_t ip, uint16_t port);
    void DispatchRequest(const kiv::SipInbound& in);
    void DispatchResponse(const kiv::SipInbound& in);
    // 1 registered user (binding given out), 2 line (line given out), 3 any other.
    int32_t ClassifySender(const CSIPMessage& message, uint32_t ip, uint16_t port,
                           CUserObject** binding, CLineObject** line) override;
    bool DescribeLine(const CLineObject* line, kiv::SipLineAccount& out) override;
    bool IsDirectPeer(uint32_t ip, uint16_t port) override;
    kiv::SipMediaBridge* MediaBridge() override { return services_.media.get(); }
    // The back-off on failed credentials that every digest check shares.
    bool CredentialsRefused(uint32_t ip, const char* account) override {
        return credentials_.Refused(ip, account);
    }
    void CredentialsFailed(uint32_t ip, const char* account) override {
        credentials_.Failed(ip, account);
    }
    void CredentialsPassed(uint32_t ip, const char* account) override {
        credentials_.Passed(ip, account);
    }
    kiv::CredentialGuard& Credentials() { return credentials_; }
    // True when the feature layer knows the source as a direct proxy.
    bool IsDirectProxySource(uint32_t ip, uint16_t port) const override;
    // The address this server advertises towards a peer; false when none.
    bool ChooseLocalAddress(uint32_t destination_ip, kiv::SipLocalAddress& out) override;
    // The directory, through the registrar and the lines (none when absent).
    const CUserObject* FindUser(const char* user) override;
    bool LineProxy(int32_t line_id, std::string& proxy) override;
    // Answers a request to where its top Via and source say; false when unanswered.
    bool AnswerTopVia(const kiv::SipInbound& in, int32_t status, const char* reason);

    // ---- sending ----
    // A host name is looked up off the engine thread: the message leaves
    // when the address is known, at once when it is already.
    void SendToHost(const char* text, const char* host, int32_t port) override;
    // How a failed name lookup is reported (OnKivErrorLog).
    static constexpr const char* kFailedLookupName = "ResolveHost";
    static constexpr int32_t kFailedLookupCode = 243;
    kiv::HostCache& Hosts() { return hosts_; }
    void SendToAddress(const char* text, uint32_t ip, uint16_t port) override;

    // ---- timers ----
    void OnLayerTimer(uint32_t timer_id);

    // ---- services, transport, hooks for harnesses ----
    kiv::SipServiceSet& Services() { return services_; }
    CSocketSIP& Socket() { return *socket_; }
    // Messages leave through this transport instead of the socket (null: the socket).
    void SetTransport(kiv::SipTransport* transport);
    // The six timers stay unarmed; the owner calls OnLayerTimer itself.
    void SetManualTick(bool manual) { manual_tick_ = manual; }
    // The listen settings of Initialize without opening anything (offline use).
    void StoreListenSettings(const char* domain_realm, const char* sip_listen_ip,
                             int32_t sip_listen_port, const char* rtp_listen_ip);
    void SetSink(CSIPLayerLibImpl* sink) { sink_ = sink; }
    // True while the layer's periodic timers are bound (between Initialize and UnInitialize).
    bool IsTickStarted() const;

    // ---- event raising: the services report here ----
    void RaiseRegisterUser(const char* user, const char* domain, const char* user_agent,
                           uint32_t ip, int32_t port, int32_t reg_id) override;
    // The event, then the busy lamp learns the user is online.
    void RaiseRegisterUserSuccess(const kiv::SipBinding& binding, int32_t reg_id) override;
    void RaiseRegisterUserFailed(const char* user, uint32_t ip, int32_t port,
                                 int32_t reg_id) override;
    // The event, then the busy lamp learns the user is offline.
    void RaiseUnRegisterUser(const char* user) override;
    void RaiseCredentialsRefused(uint32_t ip, const char* account, int32_t seconds) override;
    void RaiseLineRegisterTrying(int32_t line_id) override;
    void RaiseLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void RaiseLineRegisterSuccess(int32_t line_id, uint32_t ip, uint16_t port) override;
    void RaiseLineUnRegisterTrying(int32_t line_id) override;
    void RaiseLineUnRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void RaiseLineUnRegisterSuccess(int32_t line_id) override;
    void RaiseIncomingCall(const kiv::SipIncomingCall& call) override;
    void RaiseCallCancelled(int32_t call_id) override;
    void RaiseCallConnected(int32_t call_id, const kiv::SipCallPeer& peer) override;
    void RaiseIncomingCallConnected(int32_t call_id, const kiv::SipCallPeer& peer) override;
    void RaiseCallHangup(int32_t call_id) override;
    void RaiseCallConnecting(int32_t call_id, int32_t status, const char* reason) override;
    void RaiseCallFailed(int32_t call_id, int32_t status, const char* reason) override;
    void RaiseCallRedirected(int32_t call_id, int32_t status, const char* reason,
                             const char* contact) override;
    // wave_id -1 (a wave the bridge never filed) is dropped.
    void RaisePlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) override;
    void RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) override;
    // Releases the call's media, then raises the event.
    void RaiseCallLost(int32_t call_id) override;
    void RaiseTransferBlindRequest(int32_t call_id, const char* referred_by, const char* refer_to,
                                   const char* refer_to_header) override;
    // The Call-ID named by Replaces is looked up among the calls.
    void RaiseTransferConsultRequest(int32_t call_id, const char* replaced_call_id) override;
    void RaiseCallOnHold(int32_t call_id) override;
    void RaiseCallOffHold(int32_t call_id) override;
    void RaiseCallTimeout(int32_t call_id) override;
    void RaiseIncomingCallTimeout(int32_t call_id) override;
    void RaiseNerlowTick(int32_t tick_id);
    void RaiseSendTimeoutVM(int32_t req_id) override;
    void RaiseSendSuccessVM(int32_t req_id) override;
    void RaiseSendReqTransferTimeout(int32_t call_id) override;
    void RaiseSendReqTransferAccepted(int32_t call_id) override;
    void RaiseSendReqTransferFailed(int32_t call_id, int32_t status, const char* reason) override;
    void RaiseDetectedAMD(int32_t call_id, int32_t is_human) override;
    void RaiseRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> data,
                          int32_t size) override;
    void RaiseChatMessageSuccess(int32_t msg_id, int64_t user_data) override;
    void RaiseChatMessageTimeout(int32_t msg_id, int64_t user_data) override;
    void RaiseChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                                int64_t user_data) override;
    void RaiseChatMessageProvisional(int32_t msg_id, int32_t status, const char* reason,
                                     int64_t user_data) override;
    void RaiseChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) override;
    void RaiseChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) override;
    void RaiseChatTypingProvisional(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                    const char* reason) override;
    void RaiseChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                               const char* reason) override;
    void RaiseChatMessageAuthSuccess(int32_t msg_id, const char* auth_user, const char* msg_to,
                                     const char* body) override;
    void RaiseChatMessageAuthFailed(int32_t msg_id, const char* auth_user) override;
    // peer_class picks the Line, User or Direct event.
    void RaiseChatMessageText(int32_t msg_id, int32_t peer_class, int32_t line_id, const char* user,
                              const char* msg_from, const char* msg_to, const char* from_header,
                              const char* to_header, const char* text, uint32_t ip,
                              int32_t port) override;
    void RaiseChatMessageTyping(int32_t msg_id, int32_t is_typing_start, int32_t peer_class,
                                int32_t line_id, const char* user, const char* msg_from,
                                const char* msg_to, const char* from_header, const char* to_header,
                                uint32_t ip, int32_t port) override;
    void RaiseChatStatusSubscribe(int32_t subscrb_id, int32_t peer_class, int32_t line_id,
                                  const char* user, const char* msg_from, const char* msg_to,
                                  const char* from_header, const char* to_header, uint32_t ip,
                                  int32_t port) override;
    void RaiseChatStatusSubscribeAuthSuccess(int32_t subscrb_id, const char* auth_user) override;
    void RaiseChatStatusSubscribeAuthFailed(int32_t subscrb_id, const char* auth_user) override;
    void RaiseChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;
    void RaiseChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                            const char* reason) override;
    void RaiseBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                uint32_t ip, int32_t port) override;
    void RaiseBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                  uint32_t ip, int32_t port) override;
    void RaiseBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) override;
    void RaiseBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) override;
    void RaiseBusyLampSendStatus(const char* from_user, const char* to_user,
                                 int32_t state_id) override;
    void RaiseQualityReportPUBLISH(const char* msg, const char* sdp, uint32_t ip, int32_t port);
    // Reason 3 (this side's BYE answered 2xx) removes the call afterwards.
    void RaiseCallEnded(int32_t call_id, int32_t reason) override;
    // From the call pool's notice that a call object is being destroyed.
    void RaiseCallRemoved(int32_t call_id) override;
    void RaiseSendNotifyMsgSuccess(int32_t msg_id) override;
    void RaiseSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) override;

    // Busy lamp: sends a watched user's state (false when nobody watches).
    bool BusyLampSendStatus(const char* from_user, const char* to_user, int32_t state_id);

  private:
    // SipLogReporter
    void ReportIncoming(const char* text, const char* ip, int32_t port) override;
    void ReportOutgoing(const char* text, const char* host, int32_t port) override;

    CKivSIPLayerLib* Events() const;
    // The event sink when the call id is one the interface announced, else null.
    CKivSIPLayerLib* CallEvents(int32_t call_id) const;
    void ReportRecordingLeg(int32_t call_id, int which, int32_t status, const char* reason);
    void ReleaseMedia(int32_t call_id);
    void CallEndedForBusyLamp(int32_t call_id);

    // The call of an id; null with 222 when there is none.
    CSIPCall* CallOrFail(int32_t call_id);
    kiv::SipMediaBridge* MediaOrFail();
    bool FailMedia();
    // Closes a recording leg; the layer's last error stays as it was.
    void CloseRecordingLeg(int32_t leg_call_id) { CloseFoundCall(leg_call_id); }
    // The close of CloseCall without the recording pairs' part; nothing for
    // an unknown id.
    void CloseFoundCall(int32_t call_id);
    // Pairs the new leg with the recorded call, or closes it again.
    bool PairRecordingLeg(int32_t call_id, int32_t leg_call_id);
    // The parts every dial shares: a new call with media and ports, dialled.
    struct DialCore;
    int32_t Dial(const DialCore& core);
    // The addresses toward the host of an address text (a line's proxy, a
    // Request-URI) into the dial; a name still being looked up is left for
    // the dial to wait on. False with 243 when it does not parse or its
    // name is known not to resolve, or the route tables' error.
    bool DialRoute(const char* address, DialCore& core);
    // The call's parameters set and its INVITE sent; false with the call's code.
    bool SendDial(CSIPCall& call, const DialCore& core, int32_t audio_port, int32_t video_port,
                  const CVideoCodecList& video);
    // The rest of a dial once its name is known; false (243) when nothing
    // can wait for the name.
    bool DialAfterLookup(int32_t call_id, const DialCore& core, int32_t audio_port,
                         int32_t video_port, const CVideoCodecList& video);
    // The media and ports of a call and its RTP address towards its peer.
    bool PrepareCallMedia(CSIPCall& call, bool video, int32_t& audio_port, int32_t& video_port,
                          std::string& media_address);
    // 183 with the SDP answer, then the early-media room when one is set.
    bool SendEarlyMedia(CSIPCall& call, const char* reason, const char* audio_codecs);
    // Where a line's requests go and the address advertised towards it;
    // false with 226, 241, 243 or the route tables' error, or with
    // kLookupPending while the proxy's name is being looked up.
    static constexpr int32_t kLookupPending = -1;
    bool LineTarget(int32_t line_id, std::string& proxy_host, kiv::SipLineTarget& target);
    // Runs again() once the proxy host's lookup answers; a failure, of the
    // lookup or of again(), reaches the host as the line's failure event.
    // False (243) when nothing can wait for the name.
    bool AfterLookup(const std::string& host, int32_t line_id, bool unregister,
                     std::function<bool()> again);

    // Where a request outside any dialog goes; false with the error code.
    // The To names to_user (empty: the user) at the user's binding; the
    // From names from_user at from_host and port (null: at the realm).
    bool TargetForUser(const char* from_user, const char* user, kiv::SipRequestTarget& out,
                       const char* to_user = nullptr, const char* from_host = nullptr,
                       int32_t from_port = 0);
    bool TargetForLine(int32_t line_id, const char* from_user, const char* to_user,
                       kiv::SipRequestTarget& out);
    bool TargetForUri(const char* from, const char* to, const char* destination,
                      const char* auth_user, const char* auth_password, kiv::SipRequestTarget& out);
    int32_t SendChat(const kiv::SipRequestTarget& target, int32_t kind, const char* text,
                     const kiv::ChatRelay* relay = nullptr);
    int32_t SendNotifyMsg(const kiv::SipRequestTarget& target);

    kiv::SipCallEntry* MatchingCall(const CSIPMessage& message);
    // A request over one of the scan's caps: 400 or 488 from its short copy.
    void RefuseOversized(const char* text, const kiv::InboundScan& scan, uint32_t ip,
                         uint16_t port);
    void ReportRefusedSource(uint32_t ip);
    void ReportFailedLookup(const std::string& host, const char* why);
    // A request refused because the name it goes to is still being looked up.
    void ReportLookupRunning(const std::string& host);
    void OnRequestINVITE(const kiv::SipInbound& in);
    void OnRequestSUBSCRIBE(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    void OnRequestPUBLISH(const kiv::SipInbound& in);
    // A request that requires an extension the engine lacks is answered 420
    // with Unsupported; true when it was refused.
    bool RefuseUnsupported(const kiv::SipInbound& in);

    CCustomHeader custom_headers_;
    CNetworkRoutePool routes_;
    int32_t last_error_ = 0;
    std::unique_ptr<CSocketSIP> socket_;
    std::unique_ptr<CNerlowTickWnd> tick_window_;
    std::unique_ptr<CSIPLayerTick> tick_;
    std::unique_ptr<CLogSIP> log_;
    CSIPLayerLibImpl* sink_ = nullptr;
    kiv::SipServiceSet services_;
    std::string domain_realm_;
    std::string sip_listen_ip_;
    std::string rtp_listen_ip_;
    int32_t video_ = 0;
    int32_t register_expiry_ = 30;
    kiv::SipTransport* transport_ = nullptr;
    kiv::HostCache hosts_;
    kiv::SourceRateLimit rate_limit_;
    kiv::CredentialGuard credentials_{*this};
    bool manual_tick_ = false;
    // Set while a recording leg is dialled: the dial core makes it one.
    bool dial_recording_ = false;
    std::string dial_ext_data_;
};
