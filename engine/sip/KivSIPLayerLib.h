// CKivSIPLayerLib: the whole boundary of the SIP signalling layer.
//
// Downward it offers operations that the feature layer calls on the engine
// thread; every operation but Initialize, UnInitialize, GetErrorCode and
// SetRegisterExpiry is refused with error 212 while the layer is not
// initialised. Upward it is an event interface: virtual operations that do
// nothing by default (except OnBusyLampSendStatus, which sends the state),
// overridden by the feature layer's event router. Call events marked "map"
// below reach the overrides only for call ids this interface has announced
// (dialled calls and announced incoming calls).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SipRequestTarget.h"

class CSIPLayerLibImpl;
class CSIPLayerObject;

class CKivSIPLayerLib {
  public:
    CKivSIPLayerLib();
    virtual ~CKivSIPLayerLib();
    CKivSIPLayerLib(const CKivSIPLayerLib&) = delete;
    CKivSIPLayerLib& operator=(const CKivSIPLayerLib&) = delete;

    // ---- set-up and settings ----
    bool Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                    const char* rtp_listen_ip, int32_t rtp_listen_port);
    void UnInitialize();
    int32_t GetErrorCode() const;
    bool AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    bool AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    // The range the media engine takes RTP ports from (-1 or a port outside
    // 1024..65535: 1024 for the first, 65535 for the last).
    bool SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port);
    // Arms the check that reports calls whose RTP has stopped (OnCallLost,
    // within one to two timeouts, in seconds), or stops it.
    bool VoiceSessionLost(bool enable, int32_t timeout);
    bool SetUserAgentName(const char* name);
    std::string GetUserAgentName();
    bool SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP();
    bool VideoCOMM(bool enable);
    bool DiagnosticLogSIP(bool inbound, bool outbound);
    bool StartNerlowTick(int32_t tick_id, int32_t elapse_ms);
    bool StopNerlowTick(int32_t tick_id);
    int32_t GetCallCount();
    bool SetRegisterExpiry(int32_t expiry);

    // ---- users and registrations ----
    // A name longer than 1,024 characters is refused with 225 (also before
    // Initialize); an existing name only gets the new password.
    bool AddUser(const char* user_name, const char* password);
    void RemoveUser(const char* user_name);
    // The host's answers to a pending REGISTER (OnRegisterUser). Each sets
    // the error code to 0 when it succeeds.
    bool AuthRegister(int32_t reg_id);
    bool AcceptRegister(int32_t reg_id);
    bool RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase);
    // The message-waiting NOTIFY to a registered user: its request id
    // (OnSendSuccessVM / OnSendTimeoutVM), or -1.
    int32_t SendInfoVM(const char* user_name, int32_t new_msg_count, int32_t old_msg_count,
                       int32_t msg_waiting);

    // ---- lines (accounts this server registers at outside providers) ----
    // The line id is the caller's; an id in use is refused with 230.
    bool AddLine(int32_t line_id, const char* user_name, const char* auth_user,
                 const char* auth_pwd, const char* display_name, const char* domain_realm,
                 const char* proxy_sip, const char* outbound_proxy_sip);
    // Drops the line and its registration state; no un-REGISTER is sent.
    void RemoveLine(int32_t line_id);
    // A fresh REGISTER exchange (OnLineRegister... events): 226 unknown line,
    // 241 a proxy that does not parse, 243 one that does not resolve.
    bool RegisterLine(int32_t line_id, int32_t expire);
    // REGISTER with expiry 0: as RegisterLine, and 242 when the line has no registration.
    bool UnRegisterLine(int32_t line_id);

    // ---- calls ----
    // The new call's id (its events reach this interface), or -1.
    // A call carried on from a trunk names its address as the From host.
    int32_t DialCallToUser(const char* user_name, const char* caller_name, const char* caller_id,
                           const char* dial_no, const char* audio_codec_list,
                           const char* video_codec_list, int32_t timeout,
                           const char* from_host = nullptr, int32_t from_port = 0);
    // Through a line's proxy, with the line's credentials; 226 unknown line.
    int32_t DialCallToLine(int32_t line_id, const char* caller_name, const char* caller_id,
                           const char* dial_no, const char* audio_codec_list,
                           const char* video_codec_list, int32_t timeout);
    int32_t DialCallToURI(const char* from_uri, const char* to_uri, const char* request_uri,
                          const char* auth_user, const char* auth_pwd, const char* audio_codec_list,
                          const char* video_codec_list, int32_t timeout);
    // final_out (may be null) becomes 1 when a final 3xx-6xx answer went out.
    bool SendCallStatusResponse(int32_t call_id, int32_t status_code, const char* reason_phrase,
                                const char* contact_uri, int32_t* final_out,
                                const char* audio_codec_list);
    bool AcceptCall(int32_t call_id, const char* audio_codec_list, const char* video_codec_list,
                    const char* auth_user, const char* auth_pwd, int32_t timeout);
    bool CloseCall(int32_t call_id);
    // The answer to a transfer the peer asked for (OnTransferBlindRequest,
    // OnTransferConsultRequest). Accepting reports "100 Trying" to the peer;
    // ReportTransferResult reports the referred call's final status (200-699)
    // once, and ends the peer's subscription to the transfer.
    bool AcceptTransfer(int32_t call_id);
    bool RejectTransfer(int32_t call_id);
    bool ReportTransferResult(int32_t call_id, int32_t status, const char* reason);
    // Asks the peer to call the user (blind), or to call the other call's
    // peer in place of it (attended, with Replaces).
    bool SendReqTransferCallBlind(int32_t call_id, const char* to_user_name);
    bool SendReqTransferCallConsult(int32_t call_id, int32_t to_call_id);
    bool RefreshCallSession(int32_t call_id, const char* caller_name, const char* caller_id,
                            const char* audio_codec_list, int32_t timeout);
    // A digit above 11 is refused with 240, a type other than 0 and 1 with 235.
    bool SendDTMF(int32_t type_dtmf, int32_t call_id, int32_t digit);
    // False without an error code for call id -1.
    bool DetectDigitDTMF(int32_t type_dtmf, int32_t call_id, bool enable);
    bool CallDetectAMD(int32_t call_id, bool enable, int32_t analysis_time, int32_t silence_time,
                       int32_t silence_count);
    // listen mutes what the call hears from its peer, speak what it sends.
    bool CallMuteVoice(int32_t call_id, bool listen, bool speak);
    bool DialToneToCall(int32_t call_id, int32_t room_id);
    bool StopDialToneToCall(int32_t call_id);
    // Codec numbers; -1 for an unknown call.
    int32_t GetCallTxCodec(int32_t call_id);
    int32_t GetCallRxCodec(int32_t call_id);
    std::string GetCallHeaderCallId(int32_t call_id);
    // The address the call's peer sends from (dotted text and port).
    bool GetCallRemoteAddress(int32_t call_id, std::string& ip, int32_t& port);
    std::string GetCallRemoteAudioCodecList(int32_t call_id);
    std::string GetCallLocalAudioCodecList(int32_t call_id);
    std::string GetCallRemoteVideoCodecList(int32_t call_id);
    std::string GetCallLocalVideoCodecList(int32_t call_id);
    std::string GetUserAgentNameCall(int32_t call_id);
    bool SetExtDataREC(int32_t call_id, const char* ext_data);
    // A recording leg of the call toward a recording server, forked the
    // call's audio; its events come as the five recording events on the
    // recorded call's id, never as events of its own.
    bool ConnectToServerRECUser(int32_t call_id, const char* user_name, const char* caller_name,
                                const char* caller_id, const char* dial_no,
                                const char* audio_codec_list, int32_t timeout);
    bool ConnectToServerRECLine(int32_t call_id, int32_t line_id, const char* caller_name,
                                const char* caller_id, const char* dial_no,
                                const char* audio_codec_list, int32_t timeout);
    bool ConnectToServerRECURI(int32_t call_id, const char* from_uri, const char* to_uri,
                               const char* request_uri, const char* auth_user, const char* auth_pwd,
                               const char* audio_codec_list, int32_t timeout);

    // ---- rooms and waves ----
    int32_t OpenConferenceRoom();
    bool CloseConferenceRoom(int32_t room_id);
    bool AddCallToConferenceRoom(int32_t call_id, int32_t room_id, int32_t voice_type_id);
    bool AdjustCallVoiceType(int32_t call_id, int32_t voice_type_id);
    bool RemoveCallFromConferenceRoom(int32_t call_id);
    int32_t LoadWaveFile(const char* file_name, const uint8_t* data_pcm, int32_t size_pcm);
    bool UnLoadWaveFile(int32_t wave_id);
    bool PlayWaveSetModeType(int32_t call_id, int32_t play_mode_type);
    bool PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, bool loop_play,
                       int32_t play_pos);
    bool PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id);
    bool PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id, int32_t volume);
    bool RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id);
    bool RecordWaveStopToConferenceRoom(int32_t room_id);
    bool RecordWavePauseToConferenceRoom(bool enable, int32_t room_id);
    bool RecordWaveStartToCall(const char* file_name, int32_t call_id);
    bool RecordWaveStopToCall(int32_t call_id);
    bool RecordWavePauseToCall(bool enable, int32_t call_id);

    // ---- custom headers (kinds 0 to 6) ----
    bool AddCustomHeader(int32_t kind, const char* name, const char* value);
    bool RemoveCustomHeader(int32_t kind, const char* name);
    bool RemoveCustomHeaderAll(int32_t kind);

    // ---- chat messages (KivSIPLayerLibChat.cpp) ----
    // Text or typing state (active when the flag is 1) to a registered user,
    // through a line or to an explicit address: the message id, or -1. A
    // relay keeps what ChatRelay says of the message it relays.
    int32_t SendChatMessageTextToUser(const char* from_user, const char* user_name,
                                      const char* text, const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatMessageTextToLine(int32_t line_id, const char* to_user, const char* text,
                                      const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatMessageTextToURI(const char* from_uri, const char* to_uri, const char* target,
                                     const char* auth_user, const char* auth_pwd, const char* text,
                                     const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatTypingStatusToUser(const char* from_user, const char* user_name,
                                       int32_t is_typing_start,
                                       const kiv::ChatRelay* relay = nullptr);
    int32_t SendChatTypingStatusToLine(int32_t line_id, const char* to_user,
                                       int32_t is_typing_start);
    int32_t SendChatTypingStatusToURI(const char* from_uri, const char* to_uri, const char* target,
                                      const char* auth_user, const char* auth_pwd,
                                      int32_t is_typing_start);
    // Answers to a received MESSAGE: 202, a final 400-699, or (direct peers
    // only) a digest challenge; 248 for an unknown id.
    bool AcceptChatMessage(int32_t chat_msg_id);
    bool RejectChatMessage(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase);
    bool ChallengeChatMessage(int32_t chat_msg_id, const char* user_name, const char* password);
    // The Content-Type a received MESSAGE came with; empty when none is known.
    std::string ReceivedChatContentType(int32_t chat_msg_id);

    // ---- presence subscriptions ----
    bool AcceptChatStatusSubscribeUser(int32_t subscrb_id, const char* from_user,
                                       const char* user_name);
    bool AcceptChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id, const char* to_user);
    bool AcceptChatStatusSubscribeURI(int32_t subscrb_id, const char* from_uri, const char* to_uri,
                                      const char* target, const char* auth_user,
                                      const char* auth_pwd);
    // 400 to 499; 249 for an unknown id.
    bool RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status_code,
                                   const char* reason_phrase);
    int32_t SendChatStatusSubscribeToUser(const char* from_user, const char* user_name);
    int32_t SendChatStatusSubscribeToLine(int32_t line_id, const char* to_user);
    int32_t SendChatStatusSubscribeToURI(const char* from_uri, const char* to_uri,
                                         const char* target, const char* auth_user,
                                         const char* auth_pwd);

    // ---- busy lamp ----
    bool BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    bool BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                 const char* reason_phrase);
    // State 0 terminated, 1 early, 2 confirmed, 3 unknown (others: 247).
    bool BusyLampSendStatus(const char* from_user, const char* to_user, int32_t state_id);

    // ---- tracked NOTIFYs with the custom headers of kind 6 ----
    int32_t SendNotifyMsgToUser(const char* user_name, const char* from_user, const char* to_user);
    int32_t SendNotifyMsgToLine(int32_t line_id, const char* from_user, const char* to_user);
    int32_t SendNotifyMsgToURI(const char* from_uri, const char* to_uri, const char* target);

    // The layer object, for the services built on it and for test harnesses.
    CSIPLayerObject* GetLayerObject() const;
    // True while Initialize has succeeded and UnInitialize not run.
    bool IsInitialized() const;

    // ---- events, in the order of the event table ----
    virtual void OnRegisterUser(const char* /*user*/, const char* /*domain*/,
                                const char* /*user_agent*/, const char* /*from_ip*/,
                                int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnRegisterUserSuccess(const char* /*user*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnRegisterUserFailed(const char* /*user*/, const char* /*from_ip*/,
                                      int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnUnRegisterUser(const char* /*user*/) {}
    // Credentials are refused for a while after repeated failures: from the
    // source (dotted text) when it is not empty, for the account otherwise.
    virtual void OnCredentialsRefused(const char* /*source_ip*/, const char* /*account*/,
                                      int32_t /*seconds*/) {}
    virtual void OnLineRegisterTrying(int32_t /*line_id*/) {}
    virtual void OnLineRegisterFailed(int32_t /*line_id*/, int32_t /*status*/,
                                      const char* /*reason*/) {}
    virtual void OnLineRegisterSuccess(int32_t /*line_id*/) {}
    virtual void OnLineUnRegisterTrying(int32_t /*line_id*/) {}
    virtual void OnLineUnRegisterFailed(int32_t /*line_id*/, int32_t /*status*/,
                                        const char* /*reason*/) {}
    virtual void OnLineUnRegisterSuccess(int32_t /*line_id*/) {}
    virtual void OnIncomingCallLine(int32_t /*call_id*/, int32_t /*line_id*/,
                                    const char* /*caller_name*/, const char* /*caller_id*/,
                                    const char* /*dial_no*/, const char* /*from_header*/,
                                    const char* /*to_header*/, const char* /*user_agent*/,
                                    const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnIncomingCallUser(int32_t /*call_id*/, const char* /*user*/,
                                    const char* /*caller_name*/, const char* /*caller_id*/,
                                    const char* /*dial_no*/, const char* /*from_header*/,
                                    const char* /*to_header*/, const char* /*user_agent*/,
                                    const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnIncomingCallDirect(int32_t /*call_id*/, const char* /*caller_name*/,
                                      const char* /*caller_id*/, const char* /*dial_no*/,
                                      const char* /*from_header*/, const char* /*to_header*/,
                                      const char* /*user_agent*/, const char* /*from_ip*/,
                                      int32_t /*from_port*/) {}
    virtual void OnCallCancelled(int32_t /*call_id*/) {}          // map
    virtual void OnCallConnected(int32_t /*call_id*/) {}          // map
    virtual void OnIncomingCallConnected(int32_t /*call_id*/) {}  // map
    virtual void OnCallHangup(int32_t /*call_id*/) {}             // map
    virtual void OnCallConnecting(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/) {
    }  // map
    virtual void OnCallFailed(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/) {
    }  // map
    virtual void OnCallRedirected(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/,
                                  const char* /*contact*/) {}  // map
    virtual void OnPlayWaveDone(int32_t /*wave_id*/, int32_t /*room_id*/, int32_t /*call_id*/) {}
    virtual void OnDetectedDigitDTMF(int32_t /*room_id*/, int32_t /*call_id*/, int32_t /*digit*/) {
    }                                                // map
    virtual void OnCallLost(int32_t /*call_id*/) {}  // map
    virtual void OnTransferBlindRequest(int32_t /*call_id*/, const char* /*referred_by*/,
                                        const char* /*refer_to*/, const char* /*refer_to_header*/) {
    }  // map
    virtual void OnTransferConsultRequest(int32_t /*call_id*/, int32_t /*replaced_call_id*/) {
    }                                                           // map
    virtual void OnCallOnHold(int32_t /*call_id*/) {}           // map
    virtual void OnCallOffHold(int32_t /*call_id*/) {}          // map
    virtual void OnCallTimeout(int32_t /*call_id*/) {}          // map
    virtual void OnIncomingCallTimeout(int32_t /*call_id*/) {}  // map
    virtual void OnNerlowTick(int32_t /*tick_id*/) {}
    virtual void OnSendTimeoutVM(int32_t /*req_id*/) {}
    virtual void OnSendSuccessVM(int32_t /*req_id*/) {}
    virtual void OnOutgoingDiagnosticLog(const char* /*msg*/, const char* /*to_ip*/,
                                         int32_t /*to_port*/) {}
    virtual void OnIncomingDiagnosticLog(const char* /*msg*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnSendReqTransferTimeout(int32_t /*call_id*/) {}
    virtual void OnSendReqTransferAccepted(int32_t /*call_id*/) {}
    virtual void OnSendReqTransferFailed(int32_t /*call_id*/, int32_t /*status*/,
                                         const char* /*reason*/) {}
    virtual void OnDetectedAMD(int32_t /*call_id*/, int32_t /*is_human*/) {}
    // The PCM block belongs to the receiver.
    virtual void OnRecordedPCM(int32_t /*session_id*/, int32_t /*call_id*/,
                               std::unique_ptr<uint8_t[]> /*data*/, int32_t /*size*/) {}
    virtual void OnChatMessageSuccess(int32_t /*msg_id*/, int64_t /*user_data*/) {}
    virtual void OnChatMessageTimeout(int32_t /*msg_id*/, int64_t /*user_data*/) {}
    virtual void OnChatMessageFailed(int32_t /*msg_id*/, int32_t /*status*/, const char* /*reason*/,
                                     int64_t /*user_data*/) {}
    virtual void OnChatMessageProvisional(int32_t /*msg_id*/, int32_t /*status*/,
                                          const char* /*reason*/, int64_t /*user_data*/) {}
    virtual void OnChatTypingSuccess(int32_t /*msg_id*/, int32_t /*is_typing_start*/) {}
    virtual void OnChatTypingTimeout(int32_t /*msg_id*/, int32_t /*is_typing_start*/) {}
    virtual void OnChatTypingProvisional(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                         int32_t /*status*/, const char* /*reason*/) {}
    virtual void OnChatTypingFailed(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                    int32_t /*status*/, const char* /*reason*/) {}
    virtual void OnChatMessageAuthSuccess(int32_t /*msg_id*/, int32_t /*code*/,
                                          const char* /*auth_user*/, const char* /*msg_to*/,
                                          const char* /*body*/) {}
    virtual void OnChatMessageAuthFailed(int32_t /*msg_id*/, int32_t /*code*/,
                                         const char* /*auth_user*/) {}
    virtual void OnChatMessageTextLine(int32_t /*msg_id*/, int32_t /*line_id*/,
                                       const char* /*msg_from*/, const char* /*msg_to*/,
                                       const char* /*from_header*/, const char* /*to_header*/,
                                       const char* /*text*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnChatMessageTextUser(int32_t /*msg_id*/, const char* /*user*/,
                                       const char* /*msg_from*/, const char* /*msg_to*/,
                                       const char* /*from_header*/, const char* /*to_header*/,
                                       const char* /*text*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnChatMessageTextDirect(int32_t /*msg_id*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, const char* /*from_header*/,
                                         const char* /*to_header*/, const char* /*text*/,
                                         const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingLine(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                         int32_t /*line_id*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, const char* /*from_header*/,
                                         const char* /*to_header*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingUser(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                         const char* /*user*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, const char* /*from_header*/,
                                         const char* /*to_header*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingDirect(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                           const char* /*msg_from*/, const char* /*msg_to*/,
                                           const char* /*from_header*/, const char* /*to_header*/,
                                           const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeLine(int32_t /*subscrb_id*/, int32_t /*line_id*/,
                                           const char* /*msg_from*/, const char* /*msg_to*/,
                                           const char* /*from_header*/, const char* /*to_header*/,
                                           const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeUser(int32_t /*subscrb_id*/, const char* /*user*/,
                                           const char* /*msg_from*/, const char* /*msg_to*/,
                                           const char* /*from_header*/, const char* /*to_header*/,
                                           const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeDirect(int32_t /*subscrb_id*/, const char* /*msg_from*/,
                                             const char* /*msg_to*/, const char* /*from_header*/,
                                             const char* /*to_header*/, const char* /*from_ip*/,
                                             int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeAuthSuccess(int32_t /*subscrb_id*/, int32_t /*code*/,
                                                  const char* /*auth_user*/) {}
    virtual void OnChatStatusSubscribeAuthFailed(int32_t /*subscrb_id*/, int32_t /*code*/,
                                                 const char* /*auth_user*/) {}
    virtual void OnChatStatusSendSubscribeSuccess(int32_t /*subscrb_id*/) {}
    virtual void OnChatStatusSendSubscribeFailed(int32_t /*subscrb_id*/, int32_t /*status*/,
                                                 const char* /*reason*/) {}
    virtual void OnBusyLampSubscribe(int32_t /*subscrb_id*/, const char* /*user*/,
                                     const char* /*to_user*/, const char* /*from_ip*/,
                                     int32_t /*from_port*/) {}
    virtual void OnBusyLampUnSubscribe(int32_t /*subscrb_id*/, const char* /*user*/,
                                       const char* /*to_user*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnBusyLampSubscribeSuccess(int32_t /*subscrb_id*/, const char* /*user*/) {}
    virtual void OnBusyLampSubscribeFailed(int32_t /*subscrb_id*/, const char* /*user*/) {}
    // Default: sends the state to the watcher.
    virtual void OnBusyLampSendStatus(const char* from_user, const char* to_user, int32_t state_id);
    virtual void OnServerConnectingREC(int32_t /*call_id*/, int32_t /*status*/,
                                       const char* /*reason*/) {}
    virtual void OnServerConnectedREC(int32_t /*call_id*/) {}
    virtual void OnServerFailedREC(int32_t /*call_id*/, int32_t /*status*/,
                                   const char* /*reason*/) {}
    virtual void OnServerTimeoutREC(int32_t /*call_id*/) {}
    virtual void OnServerHungupREC(int32_t /*call_id*/) {}
    virtual void OnQualityReportPUBLISH(const char* /*msg*/, const char* /*sdp*/,
                                        const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnCallEnded(int32_t /*call_id*/, int32_t /*reason*/) {}
    virtual void OnCallRemoved(int32_t /*call_id*/) {}
    virtual void OnSendNotifyMsgSuccess(int32_t /*msg_id*/) {}
    virtual void OnSendNotifyMsgFailed(int32_t /*msg_id*/, int32_t /*status*/,
                                       const char* /*reason*/) {}
    // What the layer reports to the host on its own (a flooding source, a
    // failed name lookup): OnKivErrorLog with a name, a code and a text.
    virtual void OnKivErrorLog(const char* /*func_name*/, int32_t /*code*/, const char* /*text*/) {}

    // ---- what the layer asks of the feature layer ----
    // True when the address (dotted text) and port are those of a configured
    // direct proxy; the layer trusts such a peer as it trusts a registered
    // user's bound address and a line's provider.
    virtual bool IsDirectProxyAddress(const char* /*ip*/, int32_t /*port*/) { return false; }
    // True when a peer at the address (not a registered user, not a line's
    // provider) may use chat and presence as a direct peer. The layer alone
    // takes every such peer; a host with a table of direct proxies names only
    // those at their exact address (the catch-all proxy does not count), and
    // the layer then refuses every other at once, keeping nothing.
    virtual bool IsDirectProxyPeer(const char* /*ip*/, int32_t /*port*/) { return true; }

  private:
    std::unique_ptr<CSIPLayerLibImpl> impl_;
};
