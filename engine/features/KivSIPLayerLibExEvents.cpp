// The router's event operations: bookkeeping in the router's tables, the SIP
// layer's identifiers turned into the host's names, and one listener called.
// An event whose identifier resolves to nothing, or whose listener place is
// empty, is dropped without a trace.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowServerRoot.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

// Calls the listener at index when there is one.
#define KIV_ROUTE(index, call)                                               \
    do {                                                                     \
        if (CNerlowServerRoot* listener_ = Listener(index)) listener_->call; \
    } while (0)

// ---- registrations ----

void CKivSIPLayerLibEx::OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                                       const char* from_ip, int32_t from_port, int32_t reg_id) {
    KIV_ROUTE(kListenerRegistration,
              OnRegisterUser(user, domain, user_agent, from_ip, from_port, reg_id));
}

void CKivSIPLayerLibEx::OnRegisterUserSuccess(const char* user, const char* from_ip,
                                              int32_t from_port, int32_t reg_id) {
    users_.SetUserRegistered(Text(user), 1);
    KIV_ROUTE(kListenerRegistration, OnRegisterUserSuccess(user, from_ip, from_port, reg_id));
}

void CKivSIPLayerLibEx::OnRegisterUserFailed(const char* user, const char* from_ip,
                                             int32_t from_port, int32_t reg_id) {
    KIV_ROUTE(kListenerRegistration, OnRegisterUserFailed(user, from_ip, from_port, reg_id));
}

void CKivSIPLayerLibEx::OnCredentialsRefused(const char* source_ip, const char* account,
                                             int32_t seconds) {
    KIV_ROUTE(kListenerRegistration, OnCredentialsRefused(source_ip, account, seconds));
}

void CKivSIPLayerLibEx::OnUnRegisterUser(const char* user) {
    users_.SetUserRegistered(Text(user), 0);
    KIV_ROUTE(kListenerRegistration, OnUnRegisterUser(user));
}

// ---- lines: the id becomes the name ----

#define KIV_LINE_NAME(line_id)                                  \
    const std::string line_name_ = lines_.GetLineName(line_id); \
    if (line_name_.empty()) return

void CKivSIPLayerLibEx::OnLineRegisterTrying(int32_t line_id) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineRegisterTrying(line_name_.c_str()));
}

void CKivSIPLayerLibEx::OnLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineRegisterFailed(line_name_.c_str(), status, reason));
}

void CKivSIPLayerLibEx::OnLineRegisterSuccess(int32_t line_id) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineRegisterSuccess(line_name_.c_str()));
}

void CKivSIPLayerLibEx::OnLineUnRegisterTrying(int32_t line_id) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineUnRegisterTrying(line_name_.c_str()));
}

void CKivSIPLayerLibEx::OnLineUnRegisterFailed(int32_t line_id, int32_t status,
                                               const char* reason) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineUnRegisterFailed(line_name_.c_str(), status, reason));
}

void CKivSIPLayerLibEx::OnLineUnRegisterSuccess(int32_t line_id) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerLines, OnLineUnRegisterSuccess(line_name_.c_str()));
}

// ---- incoming calls ----

void CKivSIPLayerLibEx::OnIncomingCallLine(int32_t call_id, int32_t line_id,
                                           const char* caller_name, const char* caller_id,
                                           const char* dial_no, const char* from_header,
                                           const char* to_header, const char* user_agent,
                                           const char* from_ip, int32_t from_port) {
    const CNerlowLineDetails* line = lines_.FindById(line_id);
    if (!line) return RefuseIncomingCall(call_id);
    const std::string line_name = line->name;
    const std::string peer_codecs = line->codec_list;
    calls_.PutCallDetails(call_id, Text(caller_name), Text(caller_id), Text(dial_no), peer_codecs,
                          ChooseCodecList(peer_codecs, OfferedAudioCodecs(call_id)), 1);
    KIV_ROUTE(kListenerCallSessions,
              OnIncomingCallLine(call_id, line_name.c_str(), caller_name, caller_id, dial_no,
                                 from_header, to_header, user_agent, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnIncomingCallUser(int32_t call_id, const char* user,
                                           const char* caller_name, const char* caller_id,
                                           const char* dial_no, const char* from_header,
                                           const char* to_header, const char* user_agent,
                                           const char* from_ip, int32_t from_port) {
    const CNerlowUserDetails* record = users_.Find(Text(user));
    if (!record) return RefuseIncomingCall(call_id);
    const std::string peer_codecs = record->codec_list;
    calls_.PutCallDetails(call_id, Text(caller_name), Text(caller_id), Text(dial_no), peer_codecs,
                          ChooseCodecList(peer_codecs, OfferedAudioCodecs(call_id)), 1);
    user_calls_.AddUserCall(call_id, Text(user));
    KIV_ROUTE(kListenerCallSessions,
              OnIncomingCallUser(call_id, user, caller_name, caller_id, dial_no, from_header,
                                 to_header, user_agent, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnIncomingCallDirect(int32_t call_id, const char* caller_name,
                                             const char* caller_id, const char* dial_no,
                                             const char* from_header, const char* to_header,
                                             const char* user_agent, const char* from_ip,
                                             int32_t from_port) {
    const CDirectProxyDetails* proxy = proxies_.GetDirectProxyByAddress(Text(from_ip), from_port);
    // A direct proxy added with 255.255.255.255 and port 0 takes every call
    // from an address that no other direct proxy holds.
    if (!proxy) proxy = proxies_.GetDirectProxyByAddress("255.255.255.255", 0);
    if (!proxy) return RefuseIncomingCall(call_id);
    const std::string proxy_name = proxy->name;
    const std::string peer_codecs = proxy->codec_list;
    calls_.PutCallDetails(call_id, Text(caller_name), Text(caller_id), Text(dial_no), peer_codecs,
                          ChooseCodecList(peer_codecs, OfferedAudioCodecs(call_id)), 1);
    KIV_ROUTE(kListenerCallSessions,
              OnIncomingCallDirect(call_id, proxy_name.c_str(), caller_name, caller_id, dial_no,
                                   from_header, to_header, user_agent, from_ip, from_port));
}

// ---- call progress ----

void CKivSIPLayerLibEx::OnCallCancelled(int32_t call_id) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnCallCancelled(call_id));
}

void CKivSIPLayerLibEx::OnCallConnected(int32_t call_id) {
    calls_.SetCallConnected(call_id, 1);
    KIV_ROUTE(kListenerCallSessions, OnCallConnected(call_id));
}

// An answered incoming call got its ACK.
void CKivSIPLayerLibEx::OnIncomingCallConnected(int32_t call_id) {
    StopDialTone(call_id);
    calls_.SetCallConnected(call_id, 1);
    KIV_ROUTE(kListenerCallSessions, OnCallConfirmed(call_id));
}

void CKivSIPLayerLibEx::OnCallHangup(int32_t call_id) {
    calls_.SetCallConnected(call_id, 0);
    KIV_ROUTE(kListenerCallSessions, OnCallHangup(call_id));
}

void CKivSIPLayerLibEx::OnCallConnecting(int32_t call_id, int32_t status, const char* reason) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnCallConnecting(call_id, status, reason));
}

void CKivSIPLayerLibEx::OnCallFailed(int32_t call_id, int32_t status, const char* reason) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnCallFailed(call_id, status, reason));
}

void CKivSIPLayerLibEx::OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                                         const char* contact) {
    KIV_ROUTE(kListenerCallSessions, OnCallRedirected(call_id, status, reason, contact));
}

void CKivSIPLayerLibEx::OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnPlayWaveDone(wave_id, room_id, call_id));
}

void CKivSIPLayerLibEx::OnDetectedDigitDTMF(int32_t /*room_id*/, int32_t call_id, int32_t digit) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnDetectedDigitDTMF(call_id, digit));
}

void CKivSIPLayerLibEx::OnCallLost(int32_t call_id) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnCallLost(call_id));
}

void CKivSIPLayerLibEx::OnTransferBlindRequest(int32_t call_id, const char* referred_by,
                                               const char* refer_to, const char* refer_to_header) {
    KIV_ROUTE(kListenerCallSessions,
              OnTransferBlindRequest(call_id, referred_by, refer_to, refer_to_header));
}

void CKivSIPLayerLibEx::OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) {
    KIV_ROUTE(kListenerCallSessions, OnTransferConsultRequest(call_id, replaced_call_id));
}

void CKivSIPLayerLibEx::OnCallOnHold(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnCallOnHold(call_id));
}

void CKivSIPLayerLibEx::OnCallOffHold(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnCallOffHold(call_id));
}

// An outgoing call was not answered in time.
void CKivSIPLayerLibEx::OnCallTimeout(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnCallInviteTimeout(call_id));
}

// An answered incoming call got no ACK.
void CKivSIPLayerLibEx::OnIncomingCallTimeout(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnCallAckTimeout(call_id));
}

// ---- ticks, message waiting, diagnostic log ----

void CKivSIPLayerLibEx::OnNerlowTick(int32_t tick_id) {
    KIV_ROUTE(kListenerTicks, OnNerlowTick(tick_id));
}

void CKivSIPLayerLibEx::OnSendTimeoutVM(int32_t req_id) {
    KIV_ROUTE(kListenerMessageWaiting, OnSendTimeoutVM(req_id));
}

void CKivSIPLayerLibEx::OnSendSuccessVM(int32_t req_id) {
    KIV_ROUTE(kListenerMessageWaiting, OnSendSuccessVM(req_id));
}

void CKivSIPLayerLibEx::OnOutgoingDiagnosticLog(const char* msg, const char* to_ip,
                                                int32_t to_port) {
    KIV_ROUTE(kListenerDiagnosticLog, OnOutgoingDiagnosticLog(msg, to_ip, to_port));
}

void CKivSIPLayerLibEx::OnIncomingDiagnosticLog(const char* msg, const char* from_ip,
                                                int32_t from_port) {
    KIV_ROUTE(kListenerDiagnosticLog, OnIncomingDiagnosticLog(msg, from_ip, from_port));
}

// ---- transfers this side requested, detection, recording ----

void CKivSIPLayerLibEx::OnSendReqTransferTimeout(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnSendReqTransferCallTimeout(call_id));
}

void CKivSIPLayerLibEx::OnSendReqTransferAccepted(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnSendReqTransferCallAccepted(call_id));
}

void CKivSIPLayerLibEx::OnSendReqTransferFailed(int32_t call_id, int32_t status,
                                                const char* reason) {
    KIV_ROUTE(kListenerCallSessions, OnSendReqTransferCallFailed(call_id, status, reason));
}

void CKivSIPLayerLibEx::OnDetectedAMD(int32_t call_id, int32_t is_human) {
    KIV_ROUTE(kListenerCallSessions, OnDetectedAMD(call_id, is_human));
}

void CKivSIPLayerLibEx::OnRecordedPCM(int32_t room_id, int32_t call_id,
                                      std::unique_ptr<uint8_t[]> data, int32_t size) {
    // Without a listener the block is freed here.
    KIV_ROUTE(kListenerCallSessions, OnRecordedPCM(room_id, call_id, std::move(data), size));
}

// ---- chat results ----

void CKivSIPLayerLibEx::OnChatMessageSuccess(int32_t msg_id, int64_t /*user_data*/) {
    KIV_ROUTE(kListenerChat, OnChatMessageSuccess(msg_id));
}

void CKivSIPLayerLibEx::OnChatMessageTimeout(int32_t msg_id, int64_t /*user_data*/) {
    KIV_ROUTE(kListenerChat, OnChatMessageTimeout(msg_id));
}

void CKivSIPLayerLibEx::OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                                            int64_t /*user_data*/) {
    KIV_ROUTE(kListenerChat, OnChatMessageFailed(msg_id, status, reason));
}

// ---- received chat: the sender resolved to a name, two header texts dropped ----

void CKivSIPLayerLibEx::OnChatMessageTextLine(int32_t msg_id, int32_t line_id, const char* msg_from,
                                              const char* msg_to, const char*, const char*,
                                              const char* text, const char* from_ip,
                                              int32_t from_port) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerChat, OnChatMessageTextLine(msg_id, line_name_.c_str(), msg_from, msg_to,
                                                   text, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatMessageTextUser(int32_t msg_id, const char* user,
                                              const char* msg_from, const char* msg_to, const char*,
                                              const char*, const char* text, const char* from_ip,
                                              int32_t from_port) {
    const CNerlowUserDetails* record = users_.Find(Text(user));
    if (!record) return;
    const std::string name = record->name;
    KIV_ROUTE(kListenerChat, OnChatMessageTextUser(msg_id, name.c_str(), msg_from, msg_to, text,
                                                   from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatMessageTextDirect(int32_t msg_id, const char* msg_from,
                                                const char* msg_to, const char*, const char*,
                                                const char* text, const char* from_ip,
                                                int32_t from_port) {
    const CDirectProxyDetails* proxy = proxies_.GetDirectProxyByAddress(Text(from_ip), from_port);
    if (!proxy) return;
    const std::string name = proxy->name;
    KIV_ROUTE(kListenerChat, OnChatMessageTextDirect(msg_id, name.c_str(), msg_from, msg_to, text,
                                                     from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start,
                                                int32_t line_id, const char* msg_from,
                                                const char* msg_to, const char*, const char*,
                                                const char* from_ip, int32_t from_port) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerChat, OnChatMessageTypingLine(msg_id, is_typing_start, line_name_.c_str(),
                                                     msg_from, msg_to, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start,
                                                const char* user, const char* msg_from,
                                                const char* msg_to, const char*, const char*,
                                                const char* from_ip, int32_t from_port) {
    const CNerlowUserDetails* record = users_.Find(Text(user));
    if (!record) return;
    const std::string name = record->name;
    KIV_ROUTE(kListenerChat, OnChatMessageTypingUser(msg_id, is_typing_start, name.c_str(),
                                                     msg_from, msg_to, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start,
                                                  const char* msg_from, const char* msg_to,
                                                  const char*, const char*, const char* from_ip,
                                                  int32_t from_port) {
    const CDirectProxyDetails* proxy = proxies_.GetDirectProxyByAddress(Text(from_ip), from_port);
    if (!proxy) return;
    const std::string name = proxy->name;
    KIV_ROUTE(kListenerChat, OnChatMessageTypingDirect(msg_id, is_typing_start, name.c_str(),
                                                       msg_from, msg_to, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id,
                                                  const char* msg_from, const char* msg_to,
                                                  const char*, const char*, const char* from_ip,
                                                  int32_t from_port) {
    KIV_LINE_NAME(line_id);
    KIV_ROUTE(kListenerChat, OnChatStatusSubscribeLine(subscrb_id, line_name_.c_str(), msg_from,
                                                       msg_to, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user,
                                                  const char* msg_from, const char* msg_to,
                                                  const char*, const char*, const char* from_ip,
                                                  int32_t from_port) {
    const CNerlowUserDetails* record = users_.Find(Text(user));
    if (!record) return;
    const std::string name = record->name;
    KIV_ROUTE(kListenerChat, OnChatStatusSubscribeUser(subscrb_id, name.c_str(), msg_from, msg_to,
                                                       from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* msg_from,
                                                    const char* msg_to, const char*, const char*,
                                                    const char* from_ip, int32_t from_port) {
    const CDirectProxyDetails* proxy = proxies_.GetDirectProxyByAddress(Text(from_ip), from_port);
    if (!proxy) return;
    const std::string name = proxy->name;
    KIV_ROUTE(kListenerChat, OnChatStatusSubscribeDirect(subscrb_id, name.c_str(), msg_from, msg_to,
                                                         from_ip, from_port));
}

void CKivSIPLayerLibEx::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    KIV_ROUTE(kListenerChat, OnChatStatusSendSubscribeSuccess(subscrb_id));
}

void CKivSIPLayerLibEx::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                                        const char* reason) {
    KIV_ROUTE(kListenerChat, OnChatStatusSendSubscribeFailed(subscrb_id, status, reason));
}

// ---- busy lamp ----

void CKivSIPLayerLibEx::OnBusyLampSubscribe(int32_t subscrb_id, const char* user,
                                            const char* to_user, const char* from_ip,
                                            int32_t from_port) {
    KIV_ROUTE(kListenerBusyLamp,
              OnBusyLampSubscribe(subscrb_id, user, to_user, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user,
                                              const char* to_user, const char* from_ip,
                                              int32_t from_port) {
    KIV_ROUTE(kListenerBusyLamp,
              OnBusyLampUnSubscribe(subscrb_id, user, to_user, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) {
    KIV_ROUTE(kListenerBusyLamp, OnBusyLampSubscribeSuccess(subscrb_id, user));
}

void CKivSIPLayerLibEx::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) {
    KIV_ROUTE(kListenerBusyLamp, OnBusyLampSubscribeFailed(subscrb_id, user));
}

// Replaces the facade's default, which sends the state itself: the host decides.
void CKivSIPLayerLibEx::OnBusyLampSendStatus(const char* from_user, const char* to_user,
                                             int32_t state_id) {
    KIV_ROUTE(kListenerBusyLamp, OnBusyLampSendStatus(from_user, to_user, state_id));
}

// ---- recording server ----

void CKivSIPLayerLibEx::OnServerConnectingREC(int32_t call_id, int32_t status, const char* reason) {
    KIV_ROUTE(kListenerCallSessions, OnServerConnectingREC(call_id, status, reason));
}

void CKivSIPLayerLibEx::OnServerConnectedREC(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnServerConnectedREC(call_id));
}

void CKivSIPLayerLibEx::OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) {
    KIV_ROUTE(kListenerCallSessions, OnServerFailedREC(call_id, status, reason));
}

void CKivSIPLayerLibEx::OnServerTimeoutREC(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnServerTimeoutREC(call_id));
}

void CKivSIPLayerLibEx::OnServerHungupREC(int32_t call_id) {
    KIV_ROUTE(kListenerCallSessions, OnServerHungupREC(call_id));
}

// ---- the rest ----

void CKivSIPLayerLibEx::OnQualityReportPUBLISH(const char* msg, const char* sdp,
                                               const char* from_ip, int32_t from_port) {
    KIV_ROUTE(kListenerMainSIP, OnQualityReportPUBLISH(msg, sdp, from_ip, from_port));
}

void CKivSIPLayerLibEx::OnCallEnded(int32_t call_id, int32_t /*reason*/) {
    if (!calls_.Find(call_id)) return;
    KIV_ROUTE(kListenerCallSessions, OnCallEnded(call_id));
}

void CKivSIPLayerLibEx::OnCallRemoved(int32_t call_id) {
    calls_.RemoveCallDetails(call_id);
}

void CKivSIPLayerLibEx::OnSendNotifyMsgSuccess(int32_t msg_id) {
    KIV_ROUTE(kListenerNotify, OnSendNotifyMsgSuccess(msg_id));
}

void CKivSIPLayerLibEx::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) {
    KIV_ROUTE(kListenerNotify, OnSendNotifyMsgFailed(msg_id, status, reason));
}

void CKivSIPLayerLibEx::OnKivErrorLog(const char* func_name, int32_t code, const char* text) {
    if (error_log_sink_) error_log_sink_->OnKivErrorLog(func_name, code, text);
}

bool CKivSIPLayerLibEx::IsDirectProxyPeer(const char* ip, int32_t port) {
    return proxies_.GetDirectProxyByAddress(Text(ip), port) != nullptr;
}

bool CKivSIPLayerLibEx::IsDirectProxyAddress(const char* ip, int32_t port) {
    return proxies_.GetDirectProxyByAddress(Text(ip), port) ||
           proxies_.GetDirectProxyByAddress("255.255.255.255", 0);
}
