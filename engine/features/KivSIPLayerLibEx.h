// CKivSIPLayerLibEx: the event router. It is the SIP layer's facade with the
// event operations overridden: each server-level event is booked in the
// router's tables (registered users, call records, dial-tone state), its SIP
// layer identifiers are turned into the names the host uses, and it goes to
// one listener of the table of eleven. It is also the one way by which the
// feature modules act on the SIP layer: its operations wrap the facade's and
// keep the router's last error (the facade's code after a failed facade call,
// else 252 duplicate, 253 unknown name or id, 245 call already connected).
//
// Engine thread only; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/features/DetailRegistries.h"
#include "engine/features/EngineCore.h"
#include "engine/sip/KivSIPLayerLib.h"

class CNerlowServerRoot;

namespace kiv {

// An address at a direct proxy's realm for a user (the realm alone for an
// empty user), its user part escaped: as a name-address <sip:user@realm>, or
// as the bare URI sip:user@realm. Empty when it cannot be written.
std::string RealmAddress(const std::string& realm, const char* user, bool bare);

}  // namespace kiv

class CKivSIPLayerLibEx : public CKivSIPLayerLib {
  public:
    static constexpr int32_t kAlreadyExists = 252;
    static constexpr int32_t kDoesNotExist = 253;
    static constexpr int32_t kCallConnected = 245;
    static constexpr int32_t kBadParameter = 247;
    static constexpr const char* kDefaultCodecList = "32401";

    CKivSIPLayerLibEx();
    ~CKivSIPLayerLibEx() override;

    // ---- listener table ----
    void SetListener(int32_t index, CNerlowServerRoot* listener);
    // Clears the first entry that holds the listener; the number of entries left.
    int32_t RemoveListener(CNerlowServerRoot* listener);
    CNerlowServerRoot* GetListener(int32_t index) const;

    int32_t GetLastError() const { return last_error_; }

    // ---- wrappers of the facade (the facade's code on failure) ----
    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port);
    void UnInitialize();
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    int32_t SetListenPortRangeRTP(int32_t start_port, int32_t end_port);
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout);
    int32_t SetUserAgentName(const char* name);
    std::string GetUserAgentName();
    int32_t SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP();
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound);
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse_ms);
    int32_t StopNerlowTick(int32_t tick_id);
    int32_t AddCustomHeader(int32_t kind, const char* name, const char* value);
    int32_t RemoveCustomHeader(int32_t kind, const char* name);
    int32_t RemoveCustomHeaderAll(int32_t kind);
    int32_t VideoCOMM(int32_t enable);
    int32_t BusyLampSendStatus(const char* from_user, const char* to_user, int32_t state_id);
    void RegisterUserExpiry(int32_t expiry);
    int32_t GetCallCount();
    int32_t AcceptRegister(int32_t reg_id);
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase);
    int32_t AuthRegister(int32_t reg_id);

    // ---- users ----
    int32_t AddUser(const char* user_name, const char* password, const char* codec_list);
    void RemoveUser(const char* user_name);
    int32_t SetUserData(const char* user_name, int64_t value);
    int32_t GetUserData(const char* user_name, int64_t& value);
    int32_t IsUserRegistered(const char* user_name) const;
    int64_t GetUserRegisterTime(const char* user_name) const;
    int32_t GetUserCallCount(const char* user_name) const;
    int32_t GetUserCount() const { return users_.GetCount(); }
    int32_t ListUserNames(kiv::NameList& names) const;

    // ---- lines: the router's table, then the SIP layer under the table's id ----
    // 252 for an empty or present name; the SIP layer's code (212, 230) otherwise.
    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                    const char* auth_user, const char* auth_pwd, const char* domain_realm,
                    const char* proxy_sip, const char* outbound_proxy_sip, const char* codec_list);
    // Out of the SIP layer (no un-REGISTER) and the table; an unknown name does nothing.
    void RemoveLine(const char* line_name);
    // 253 for an unknown name; the SIP layer's code otherwise.
    int32_t RegisterLine(const char* line_name, int32_t expire);
    int32_t UnRegisterLine(const char* line_name);
    int32_t SetLineData(const char* line_name, int64_t value);
    int32_t GetLineData(const char* line_name, int64_t& value);
    int32_t GetLineUser(const char* line_name, std::string& user_name, std::string& display_name);
    int32_t GetLineCount() const { return lines_.GetCount(); }
    int32_t ListLineNames(kiv::NameList& names) const;

    // ---- direct proxies (known to the router alone) ----
    int32_t AddDirectProxy(const char* proxy_name, const char* auth_login, const char* auth_pwd,
                           const char* domain_realm, const char* proxy_ip, int32_t proxy_port,
                           const char* codec_list);
    void RemoveDirectProxy(const char* proxy_name);
    int32_t SetDirectProxyData(const char* proxy_name, int64_t value);
    int32_t GetDirectProxyData(const char* proxy_name, int64_t& value);
    int32_t GetDirectProxyCount() const { return proxies_.GetCount(); }
    int32_t ListDirectProxyNames(kiv::NameList& names) const;

    // ---- chat, presence, notify, message waiting (KivSIPLayerLibExChat.cpp) ----
    // Peer types 3001 user, 3002 line, 3003 direct proxy; another type fails
    // with 247, a name the tables do not hold with 253, else the facade's code.
    // A text (typing -1) or typing notice (typing 0 idle, 1 active) to a peer:
    // the SIP layer's message id, or -1. A relayed one names where it came
    // from: a text keeps its sender's content type, and one from a line or a
    // direct proxy reaches a user with the address it came from as the host
    // of its From (never the realm, which is the local users' own).
    struct ChatOrigin {
        int32_t incoming_id = -1;
        int32_t peer_type = -1;
        std::string ip;
        int32_t port = 0;
    };
    int32_t SendChatToPeer(int32_t peer_type, const char* peer_name, const char* msg_from,
                           const char* msg_to, const char* text, int32_t typing,
                           const ChatOrigin* origin = nullptr);
    // 202 for a status of 2xx, else the final status given (400-699).
    int32_t AnswerChatMessage(int32_t msg_id, int32_t status, const char* reason);
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                      int32_t peer_type, const char* peer_name);
    int32_t RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status, const char* reason);
    // The tracked NOTIFY's id, or -1.
    int32_t SendNotifyToPeer(int32_t peer_type, const char* peer_name, const char* msg_from,
                             const char* msg_to);
    // The message-summary NOTIFY's id, or -1.
    int32_t SendInfoVM(const char* user_name, int32_t new_count, int32_t old_count,
                       int32_t waiting);
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status, const char* reason);

    // ---- calls to lines and direct proxies (253 for an unknown name; -1 on failure) ----
    // Through the line's proxy with the line's credentials.
    int32_t DialCallToLine(const char* line_name, const char* caller_name, const char* caller_id,
                           const char* codec_list, const char* video_codec_list,
                           const char* dial_no, int32_t timeout);
    // To the proxy's ip:port, From and To on its realm, its login for challenges.
    int32_t DialCallToDirect(const char* proxy_name, const char* caller_name, const char* caller_id,
                             const char* codec_list, const char* video_codec_list,
                             const char* dial_no, int32_t timeout);

    // ---- calls ----
    // 253 for an unknown user; the new call id or -1. A call carried on
    // from a trunk names the trunk's address as its From host.
    int32_t DialCallToUser(const char* user_name, const char* caller_name, const char* caller_id,
                           const char* codec_list, const char* video_codec_list,
                           const char* dial_no, int32_t timeout, const char* from_host = nullptr,
                           int32_t from_port = 0);
    // Answers an incoming call with its record's codec list, or with the list
    // chosen from the peer's and the given one; the peer's credentials.
    int32_t AcceptCall(int32_t call_id, int32_t timeout);
    int32_t AcceptCallWithCodecs(int32_t call_id, const char* codec_list,
                                 const char* video_codec_list, int32_t timeout);
    // 253 for call -1, 245 for a connected call; final_out (may be null)
    // becomes 1 when the response ended the call (300 to 699).
    int32_t SendCallStatusResponse(int32_t call_id, int32_t status, const char* reason,
                                   const char* contact, int32_t* final_out);
    // 0 at once for -1 (the last error unchanged).
    int32_t CloseCall(int32_t call_id);
    // An empty codec list offers the default list.
    int32_t RefreshCallSession(int32_t call_id, const char* caller_name, const char* caller_id,
                               const char* codec_list, int32_t timeout);
    int32_t BindCallToSession(int32_t call_id, int32_t media_session);
    int32_t OpenMediaSession();
    void CloseMediaSession(int32_t media_session);
    // The transmit (flag set) or receive codec number, or -1.
    int32_t GetCallCodec(int32_t call_id, int32_t transmit);
    std::string GetCallHeaderCallId(int32_t call_id);
    std::string GetUserAgentNameCall(int32_t call_id);
    std::string GetCallRemoteAudioCodecList(int32_t call_id);
    std::string GetCallLocalAudioCodecList(int32_t call_id);
    std::string GetCallRemoteVideoCodecList(int32_t call_id);
    std::string GetCallLocalVideoCodecList(int32_t call_id);

    // ---- rooms, waves, recording and detection (the facade's code on failure) ----
    int32_t AddCallToConferenceRoom(int32_t call_id, int32_t room_id, int32_t voice_type_id);
    int32_t RemoveCallFromConferenceRoom(int32_t call_id);
    int32_t AdjustCallVoiceType(int32_t call_id, int32_t voice_type_id);
    // The new wave id or -1.
    int32_t LoadWaveFile(const char* file_name, const uint8_t* data_pcm, int32_t size_pcm);
    int32_t PlayWaveSetModeType(int32_t call_id, int32_t play_mode_type);
    int32_t PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, int32_t loop_play,
                          int32_t play_pos);
    int32_t PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id);
    int32_t PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id, int32_t volume);
    int32_t RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id);
    int32_t RecordWaveStopToConferenceRoom(int32_t room_id);
    int32_t RecordWavePauseToConferenceRoom(int32_t enable, int32_t room_id);
    int32_t RecordWaveStartToCall(const char* file_name, int32_t call_id);
    int32_t RecordWaveStopToCall(int32_t call_id);
    int32_t RecordWavePauseToCall(int32_t enable, int32_t call_id);
    int32_t CallDetectAMD(int32_t call_id, int32_t enable, int32_t analysis_time,
                          int32_t silence_time, int32_t silence_count);
    // ---- recording legs (253 for an unknown call record or server) ----
    int32_t SetExtDataREC(int32_t call_id, const char* ext_data);
    int32_t ConnectToServerRECUser(int32_t call_id, const char* user_name, const char* caller_name,
                                   const char* caller_id, const char* dial_no, int32_t timeout);
    int32_t ConnectToServerRECLine(int32_t call_id, const char* line_name, const char* caller_name,
                                   const char* caller_id, const char* dial_no, int32_t timeout);
    int32_t ConnectToServerRECDirect(int32_t call_id, const char* proxy_name,
                                     const char* caller_name, const char* caller_id,
                                     const char* dial_no, int32_t timeout);

    // ---- call records ----
    int32_t IsCallConnected(int32_t call_id) const { return calls_.IsCallConnected(call_id); }
    int32_t IsCallIncoming(int32_t call_id) const { return calls_.IsCallIncoming(call_id); }
    int32_t SetCallPeer(int32_t call_id, int32_t peer_type, const char* peer_name);
    int32_t GetCallPeer(int32_t call_id, int32_t& peer_type, std::string& peer_name);
    // The caller name and id (flag set) or the dialled number twice (flag clear).
    int32_t GetCallCallerIdOrDialNo(int32_t call_id, int32_t caller_flag, std::string& first,
                                    std::string& second);
    int32_t GetCallInfo(int32_t call_id, std::string& caller_id, std::string& dial_no,
                        int32_t& incoming);
    // Records on the call that a dial tone is wanted, with its wave id.
    int32_t SetDialToneWanted(int32_t call_id, int32_t wave_id);
    // The dial-tone start when a provisional 180 or 183 went out for the call.
    void StartDialTone(int32_t call_id);
    // The dial-tone stop of a call whose tone is playing.
    void StopDialTone(int32_t call_id);

    // The tables themselves (for modules that only look, and for tests).
    kiv::UserDetailsTable& Users() { return users_; }
    kiv::CallDetailsTable& Calls() { return calls_; }
    kiv::UserCallTable& UserCalls() { return user_calls_; }
    kiv::LineDetailsTable& Lines() { return lines_; }
    kiv::DirectProxyDetailsTable& Proxies() { return proxies_; }

    // The call's codec list: the peer's, else the offered one, else the default.
    static std::string ChooseCodecList(const std::string& peer_list,
                                       const std::string& offered_list);
    // Whether two codec lists (digit strings) name a codec in common.
    static bool SharesCodec(const std::string& a, const std::string& b);
    // Whether an incoming call's offer names codecs and none of them is on
    // the list its caller is answered with (her login's, line's or proxy's).
    bool OfferSharesNoCodec(int32_t call_id);

    // ---- events of the SIP layer ----
    void OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                        const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnRegisterUserSuccess(const char* user, const char* from_ip, int32_t from_port,
                               int32_t reg_id) override;
    void OnRegisterUserFailed(const char* user, const char* from_ip, int32_t from_port,
                              int32_t reg_id) override;
    void OnUnRegisterUser(const char* user) override;
    void OnCredentialsRefused(const char* source_ip, const char* account, int32_t seconds) override;
    void OnLineRegisterTrying(int32_t line_id) override;
    void OnLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void OnLineRegisterSuccess(int32_t line_id) override;
    void OnLineUnRegisterTrying(int32_t line_id) override;
    void OnLineUnRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void OnLineUnRegisterSuccess(int32_t line_id) override;
    void OnIncomingCallLine(int32_t call_id, int32_t line_id, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallUser(int32_t call_id, const char* user, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallDirect(int32_t call_id, const char* caller_name, const char* caller_id,
                              const char* dial_no, const char* from_header, const char* to_header,
                              const char* user_agent, const char* from_ip,
                              int32_t from_port) override;
    void OnCallCancelled(int32_t call_id) override;
    void OnCallConnected(int32_t call_id) override;
    void OnIncomingCallConnected(int32_t call_id) override;
    void OnCallHangup(int32_t call_id) override;
    void OnCallConnecting(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                          const char* contact) override;
    void OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) override;
    void OnDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) override;
    void OnCallLost(int32_t call_id) override;
    void OnTransferBlindRequest(int32_t call_id, const char* referred_by, const char* refer_to,
                                const char* refer_to_header) override;
    void OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) override;
    void OnCallOnHold(int32_t call_id) override;
    void OnCallOffHold(int32_t call_id) override;
    void OnCallTimeout(int32_t call_id) override;
    void OnIncomingCallTimeout(int32_t call_id) override;
    void OnNerlowTick(int32_t tick_id) override;
    void OnSendTimeoutVM(int32_t req_id) override;
    void OnSendSuccessVM(int32_t req_id) override;
    void OnOutgoingDiagnosticLog(const char* msg, const char* to_ip, int32_t to_port) override;
    void OnIncomingDiagnosticLog(const char* msg, const char* from_ip, int32_t from_port) override;
    void OnSendReqTransferTimeout(int32_t call_id) override;
    void OnSendReqTransferAccepted(int32_t call_id) override;
    void OnSendReqTransferFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnDetectedAMD(int32_t call_id, int32_t is_human) override;
    void OnRecordedPCM(int32_t room_id, int32_t call_id, std::unique_ptr<uint8_t[]> data,
                       int32_t size) override;
    void OnChatMessageSuccess(int32_t msg_id, int64_t user_data) override;
    void OnChatMessageTimeout(int32_t msg_id, int64_t user_data) override;
    void OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                             int64_t user_data) override;
    void OnChatMessageTextLine(int32_t msg_id, int32_t line_id, const char* msg_from,
                               const char* msg_to, const char* from_header, const char* to_header,
                               const char* text, const char* from_ip, int32_t from_port) override;
    void OnChatMessageTextUser(int32_t msg_id, const char* user, const char* msg_from,
                               const char* msg_to, const char* from_header, const char* to_header,
                               const char* text, const char* from_ip, int32_t from_port) override;
    void OnChatMessageTextDirect(int32_t msg_id, const char* msg_from, const char* msg_to,
                                 const char* from_header, const char* to_header, const char* text,
                                 const char* from_ip, int32_t from_port) override;
    void OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start, int32_t line_id,
                                 const char* msg_from, const char* msg_to, const char* from_header,
                                 const char* to_header, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start, const char* user,
                                 const char* msg_from, const char* msg_to, const char* from_header,
                                 const char* to_header, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                     const char* from_header, const char* to_header,
                                     const char* from_ip, int32_t from_port) override;
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                         const char* reason) override;
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                             const char* from_ip, int32_t from_port) override;
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                               const char* from_ip, int32_t from_port) override;
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) override;
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) override;
    void OnBusyLampSendStatus(const char* from_user, const char* to_user,
                              int32_t state_id) override;
    void OnServerConnectingREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerConnectedREC(int32_t call_id) override;
    void OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerTimeoutREC(int32_t call_id) override;
    void OnServerHungupREC(int32_t call_id) override;
    void OnQualityReportPUBLISH(const char* msg, const char* sdp, const char* from_ip,
                                int32_t from_port) override;
    // A configured direct proxy at that address, or the one that takes every
    // address (255.255.255.255, port 0).
    bool IsDirectProxyAddress(const char* ip, int32_t port) override;
    bool IsDirectProxyPeer(const char* ip, int32_t port) override;
    void OnCallEnded(int32_t call_id, int32_t reason) override;
    void OnCallRemoved(int32_t call_id) override;
    // Outcomes of sent typing notices go to the chat listener as message outcomes.
    void OnChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) override;
    void OnChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) override;
    void OnChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                            const char* reason) override;
    void OnSendNotifyMsgSuccess(int32_t msg_id) override;
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) override;
    // What the layer reports on its own goes straight to the engine's sink.
    void OnKivErrorLog(const char* func_name, int32_t code, const char* text) override;
    void SetErrorLogSink(kiv::EngineEventSink* sink) { error_log_sink_ = sink; }

  private:
    // Clears the facade's code before a wrapped call, so that a failure that
    // sets no code of its own cannot be read with an older failure's code.
    void BeginFacadeCall();
    // A failed facade call: the router's last error becomes the facade's code
    // (247 when the facade gave none). Returns fail_value.
    int32_t CopyFacadeError(int32_t fail_value = 0);
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    CNerlowServerRoot* Listener(int32_t index) const {
        return listeners_[static_cast<size_t>(index)];
    }
    // The SIP layer's user directory (false with the facade's code on failure).
    bool AddDirectoryUser(const char* name, const char* password);
    void RemoveDirectoryUser(const char* name);
    // The user and password of a call's peer (two empty strings without one).
    void CallCredentials(int32_t call_id, std::string& user, std::string& password) const;
    int32_t AnswerCall(int32_t call_id, const std::string& codec_list, int32_t timeout);
    // A string getter's result: empty copies the facade's code.
    std::string CallText(std::string text);
    // An incoming call no table names: 403 and ended.
    void RefuseIncomingCall(int32_t call_id);
    // A recording leg's list: the server's, else the recorded call's offer.
    std::string RecordingCodecList(int32_t call_id, const std::string& peer_list);
    // The codec list the far end offered on a call, as the SIP layer reports it.
    std::string OfferedAudioCodecs(int32_t call_id);

    std::array<CNerlowServerRoot*, 11> listeners_{};
    kiv::UserDetailsTable users_;
    kiv::CallDetailsTable calls_;
    kiv::LineDetailsTable lines_;
    kiv::DirectProxyDetailsTable proxies_;
    kiv::UserCallTable user_calls_;
    int32_t last_error_ = 0;
    kiv::EngineEventSink* error_log_sink_ = nullptr;
};
