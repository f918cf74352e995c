// CNerlowServerRoot: the listener base of every server-level feature module.
//
// The event router (CKivSIPLayerLibEx) hands each server-level event of the
// SIP layer to one listener of its table of eleven by calling one of the event
// operations below; each does nothing unless a module overrides it. The root
// also owns the router's lifetime: the first root constructed on an engine
// thread creates the router, and the router (with the SIP layer facade and all
// its tables) is destroyed when the last listener leaves. Modules reach the
// router only through Router().
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>

class CKivSIPLayerLibEx;

// Fixed places in the router's listener table.
enum KivListenerIndex : int32_t {
    kListenerMainSIP = 0,
    kListenerLines = 1,
    kListenerDirectProxies = 2,
    kListenerChat = 3,
    kListenerRegistration = 4,
    kListenerDiagnosticLog = 5,
    kListenerTicks = 6,
    kListenerMessageWaiting = 7,
    kListenerCallSessions = 8,
    kListenerBusyLamp = 9,
    kListenerNotify = 10,
    kListenerCount = 11,
};

class CNerlowServerRoot {
  public:
    CNerlowServerRoot();
    // Leaves the listener table; the last listener to leave destroys the router.
    virtual ~CNerlowServerRoot();
    CNerlowServerRoot(const CNerlowServerRoot&) = delete;
    CNerlowServerRoot& operator=(const CNerlowServerRoot&) = delete;

    // The router of this engine thread, null while none exists.
    static CKivSIPLayerLibEx* CurrentRouter();

    // ---- event operations, in the order the router's table names them ----
    virtual void OnUnRegisterUser(const char* /*user*/) {}
    virtual void OnCredentialsRefused(const char* /*source_ip*/, const char* /*account*/,
                                      int32_t /*seconds*/) {}
    virtual void OnRegisterUser(const char* /*user*/, const char* /*domain*/,
                                const char* /*user_agent*/, const char* /*from_ip*/,
                                int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnRegisterUserSuccess(const char* /*user*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnRegisterUserFailed(const char* /*user*/, const char* /*from_ip*/,
                                      int32_t /*from_port*/, int32_t /*reg_id*/) {}
    virtual void OnLineRegisterTrying(const char* /*line_name*/) {}
    virtual void OnLineRegisterFailed(const char* /*line_name*/, int32_t /*status*/,
                                      const char* /*reason*/) {}
    virtual void OnLineRegisterSuccess(const char* /*line_name*/) {}
    virtual void OnLineUnRegisterTrying(const char* /*line_name*/) {}
    virtual void OnLineUnRegisterFailed(const char* /*line_name*/, int32_t /*status*/,
                                        const char* /*reason*/) {}
    virtual void OnLineUnRegisterSuccess(const char* /*line_name*/) {}
    virtual void OnIncomingCallUser(int32_t /*call_id*/, const char* /*user*/,
                                    const char* /*caller_name*/, const char* /*caller_id*/,
                                    const char* /*dial_no*/, const char* /*from_header*/,
                                    const char* /*to_header*/, const char* /*user_agent*/,
                                    const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnIncomingCallLine(int32_t /*call_id*/, const char* /*line_name*/,
                                    const char* /*caller_name*/, const char* /*caller_id*/,
                                    const char* /*dial_no*/, const char* /*from_header*/,
                                    const char* /*to_header*/, const char* /*user_agent*/,
                                    const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnIncomingCallDirect(int32_t /*call_id*/, const char* /*proxy_name*/,
                                      const char* /*caller_name*/, const char* /*caller_id*/,
                                      const char* /*dial_no*/, const char* /*from_header*/,
                                      const char* /*to_header*/, const char* /*user_agent*/,
                                      const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnCallCancelled(int32_t /*call_id*/) {}
    virtual void OnCallLost(int32_t /*call_id*/) {}
    virtual void OnCallConnecting(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/) {
    }
    virtual void OnCallRedirected(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/,
                                  const char* /*contact*/) {}
    virtual void OnCallFailed(int32_t /*call_id*/, int32_t /*status*/, const char* /*reason*/) {}
    virtual void OnCallConfirmed(int32_t /*call_id*/) {}
    virtual void OnCallConnected(int32_t /*call_id*/) {}
    virtual void OnCallHangup(int32_t /*call_id*/) {}
    virtual void OnTransferBlindRequest(int32_t /*call_id*/, const char* /*transferer*/,
                                        const char* /*transfer_to*/, const char* /*refer_to*/) {}
    virtual void OnTransferConsultRequest(int32_t /*call_id*/, int32_t /*other_call_id*/) {}
    virtual void OnCallInviteTimeout(int32_t /*call_id*/) {}
    virtual void OnCallAckTimeout(int32_t /*call_id*/) {}
    virtual void OnDetectedAMD(int32_t /*call_id*/, int32_t /*is_human*/) {}
    virtual void OnChatMessageTextLine(int32_t /*msg_id*/, const char* /*line_name*/,
                                       const char* /*msg_from*/, const char* /*msg_to*/,
                                       const char* /*text*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnChatMessageTextUser(int32_t /*msg_id*/, const char* /*user*/,
                                       const char* /*msg_from*/, const char* /*msg_to*/,
                                       const char* /*text*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnChatMessageTextDirect(int32_t /*msg_id*/, const char* /*proxy_name*/,
                                         const char* /*msg_from*/, const char* /*msg_to*/,
                                         const char* /*text*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingLine(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                         const char* /*line_name*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingUser(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                         const char* /*user*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnChatMessageTypingDirect(int32_t /*msg_id*/, int32_t /*is_typing_start*/,
                                           const char* /*proxy_name*/, const char* /*msg_from*/,
                                           const char* /*msg_to*/, const char* /*from_ip*/,
                                           int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeLine(int32_t /*subscrb_id*/, const char* /*line_name*/,
                                           const char* /*msg_from*/, const char* /*msg_to*/,
                                           const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeUser(int32_t /*subscrb_id*/, const char* /*user*/,
                                           const char* /*msg_from*/, const char* /*msg_to*/,
                                           const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSubscribeDirect(int32_t /*subscrb_id*/, const char* /*proxy_name*/,
                                             const char* /*msg_from*/, const char* /*msg_to*/,
                                             const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnChatStatusSendSubscribeSuccess(int32_t /*subscrb_id*/) {}
    virtual void OnChatStatusSendSubscribeFailed(int32_t /*subscrb_id*/, int32_t /*status*/,
                                                 const char* /*reason*/) {}
    virtual void OnChatMessageSuccess(int32_t /*msg_id*/) {}
    virtual void OnChatMessageFailed(int32_t /*msg_id*/, int32_t /*status*/,
                                     const char* /*reason*/) {}
    virtual void OnChatMessageTimeout(int32_t /*msg_id*/) {}
    virtual void OnCallOnHold(int32_t /*call_id*/) {}
    virtual void OnCallOffHold(int32_t /*call_id*/) {}
    virtual void OnSendTimeoutVM(int32_t /*msg_id*/) {}
    virtual void OnSendSuccessVM(int32_t /*msg_id*/) {}
    virtual void OnOutgoingDiagnosticLog(const char* /*msg*/, const char* /*to_ip*/,
                                         int32_t /*to_port*/) {}
    virtual void OnIncomingDiagnosticLog(const char* /*msg*/, const char* /*from_ip*/,
                                         int32_t /*from_port*/) {}
    virtual void OnNerlowTick(int32_t /*tick_id*/) {}
    virtual void OnDetectedDigitDTMF(int32_t /*call_id*/, int32_t /*digit*/) {}
    virtual void OnPlayWaveDone(int32_t /*wave_id*/, int32_t /*room_id*/, int32_t /*call_id*/) {}
    // The PCM block belongs to the receiver.
    virtual void OnRecordedPCM(int32_t /*room_id*/, int32_t /*call_id*/,
                               std::unique_ptr<uint8_t[]> /*data*/, int32_t /*size*/) {}
    virtual void OnDialToneStart(int32_t /*call_id*/, int32_t /*wave_id*/) {}
    virtual void OnDialToneStop(int32_t /*call_id*/, int32_t /*wave_id*/) {}
    virtual void OnBusyLampSubscribe(int32_t /*subscrb_id*/, const char* /*user*/,
                                     const char* /*to_user*/, const char* /*from_ip*/,
                                     int32_t /*from_port*/) {}
    virtual void OnBusyLampUnSubscribe(int32_t /*subscrb_id*/, const char* /*user*/,
                                       const char* /*to_user*/, const char* /*from_ip*/,
                                       int32_t /*from_port*/) {}
    virtual void OnBusyLampSubscribeSuccess(int32_t /*subscrb_id*/, const char* /*user*/) {}
    virtual void OnBusyLampSubscribeFailed(int32_t /*subscrb_id*/, const char* /*user*/) {}
    virtual void OnBusyLampSendStatus(const char* /*from_user*/, const char* /*to_user*/,
                                      int32_t /*state_id*/) {}
    virtual void OnUserAdded(const char* /*user*/) {}
    virtual void OnUserRemoved(const char* /*user*/) {}
    virtual void OnCallEnded(int32_t /*call_id*/) {}
    virtual void OnServerConnectingREC(int32_t /*call_id*/, int32_t /*status*/,
                                       const char* /*reason*/) {}
    virtual void OnServerConnectedREC(int32_t /*call_id*/) {}
    virtual void OnServerFailedREC(int32_t /*call_id*/, int32_t /*status*/,
                                   const char* /*reason*/) {}
    virtual void OnServerTimeoutREC(int32_t /*call_id*/) {}
    virtual void OnServerHungupREC(int32_t /*call_id*/) {}
    virtual void OnSendReqTransferCallTimeout(int32_t /*call_id*/) {}
    virtual void OnSendReqTransferCallAccepted(int32_t /*call_id*/) {}
    virtual void OnSendReqTransferCallFailed(int32_t /*call_id*/, int32_t /*status*/,
                                             const char* /*reason*/) {}
    virtual void OnQualityReportPUBLISH(const char* /*msg*/, const char* /*sdp*/,
                                        const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void OnSendNotifyMsgSuccess(int32_t /*msg_id*/) {}
    virtual void OnSendNotifyMsgFailed(int32_t /*msg_id*/, int32_t /*status*/,
                                       const char* /*reason*/) {}

  protected:
    // Takes the place at index in the router's listener table (replacing what
    // was there). Called by each derived constructor.
    void RegisterListener(int32_t index);
    // The router; it exists from this root's construction to its destruction.
    CKivSIPLayerLibEx& Router() const { return *router_; }
    // The router's last error, for a module that copies it after a failure.
    int32_t GetRouterLastError() const;

  private:
    CKivSIPLayerLibEx* router_;
};
