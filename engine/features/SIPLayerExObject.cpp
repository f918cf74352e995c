#include "engine/features/SIPLayerExObject.h"

#include "engine/features/CallAMDSIP.h"
#include "engine/features/CallMain.h"
#include "engine/features/CallParkingSIP.h"
#include "engine/features/CallPickUpSIP.h"
#include "engine/features/CallSIP.h"
#include "engine/features/ChatSIP.h"
#include "engine/features/ConfRoomSIP.h"
#include "engine/features/DialToneSIP.h"
#include "engine/features/DigitDTMFSIP.h"
#include "engine/features/DirectProxySIP.h"
#include "engine/features/HoldCallSIP.h"
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/LineSIP.h"
#include "engine/features/MainSIP.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/PlayCallSIP.h"
#include "engine/features/QueueSIP.h"
#include "engine/features/RecordCallSIP.h"
#include "engine/features/RegisterSIP.h"
#include "engine/features/RingGroupSIP.h"
#include "engine/features/ServerNoticesSIP.h"
#include "engine/features/ServerREC.h"
#include "engine/features/StealthSIP.h"
#include "engine/features/TransferCallSIP.h"

namespace {

constexpr int32_t kBadParameter = 247;

}  // namespace

CSIPLayerExObject::CSIPLayerExObject() {
    Build();
    last_error_ = 0;
}

CSIPLayerExObject::~CSIPLayerExObject() {
    Teardown();
}

CKivSIPLayerLibEx* CSIPLayerExObject::Router() const {
    return CNerlowServerRoot::CurrentRouter();
}

void CSIPLayerExObject::Build() {
    Teardown();
    // The main SIP module comes first: its listener root creates the router
    // and with it a fresh SIP layer facade.
    main_sip_ = std::make_unique<CKivMainSIP>();
    main_sip_->SetCore(this);
    register_sip_ = std::make_unique<CKivRegisterSIP>();
    register_sip_->SetCore(this);
    line_sip_ = std::make_unique<CKivLineSIP>();
    line_sip_->SetCore(this);
    direct_proxy_sip_ = std::make_unique<CKivDirectProxySIP>();
    direct_proxy_sip_->SetCore(this);
    // The call-level modules: the first creates the call-session hub.
    call_sip_ = std::make_unique<CKivCallSIP>();
    call_sip_->SetCore(this);
    call_main_ = std::make_unique<CKivCallMain>();
    call_main_->SetCore(this);
    transfer_call_ = std::make_unique<CKivTransferCall>();
    transfer_call_->SetCore(this);
    hold_call_ = std::make_unique<CKivHoldCall>();
    hold_call_->SetCore(this);
    dial_tone_ = std::make_unique<CKivDialTone>();
    dial_tone_->SetCore(this);
    digit_dtmf_ = std::make_unique<CKivDigitDTMF>();
    digit_dtmf_->SetCore(this);
    call_pick_up_ = std::make_unique<CKivCallPickUp>();
    call_pick_up_->SetCore(this);
    call_parking_ = std::make_unique<CKivCallParking>();
    call_parking_->SetCore(this);
    conf_room_ = std::make_unique<CKivConfRoom>();
    conf_room_->SetCore(this);
    play_call_ = std::make_unique<CKivPlayCall>();
    play_call_->SetCore(this);
    record_call_ = std::make_unique<CKivRecordCall>();
    record_call_->SetCore(this);
    call_amd_ = std::make_unique<CKivCallAMD>();
    call_amd_->SetCore(this);
    stealth_ = std::make_unique<CKivStealth>();
    stealth_->SetCore(this);
    ring_group_ = std::make_unique<CKivRingGroup>();
    ring_group_->SetCore(this);
    server_rec_ = std::make_unique<CKivServerREC>();
    server_rec_->SetCore(this);
    chat_sip_ = std::make_unique<CKivChatSIP>();
    chat_sip_->SetCore(this);
    message_waiting_ = std::make_unique<CKivVM>();
    message_waiting_->SetCore(this);
    ticks_ = std::make_unique<CKivTick>();
    ticks_->SetCore(this);
    diagnostic_log_ = std::make_unique<CKivDiagnosticLog>();
    diagnostic_log_->SetCore(this);
    notify_sip_ = std::make_unique<CKivNotifySIP>();
    notify_sip_->SetCore(this);
    busy_lamp_ = std::make_unique<CKivBusyLamp>();
    busy_lamp_->SetCore(this);
    queue_ = std::make_unique<CKivQueue>();
    queue_->SetCore(this);
    built_ = 1;
}

void CSIPLayerExObject::Teardown() {
    if (!built_) return;
    built_ = 0;
    // The last listener to leave deletes the router, its tables and the facade.
    main_sip_.reset();
    register_sip_.reset();
    line_sip_.reset();
    direct_proxy_sip_.reset();
    call_sip_.reset();
    call_main_.reset();
    transfer_call_.reset();
    hold_call_.reset();
    dial_tone_.reset();
    digit_dtmf_.reset();
    call_pick_up_.reset();
    call_parking_.reset();
    conf_room_.reset();
    play_call_.reset();
    record_call_.reset();
    call_amd_.reset();
    stealth_.reset();
    queue_.reset();
    ring_group_.reset();
    server_rec_.reset();
    chat_sip_.reset();
    message_waiting_.reset();
    ticks_.reset();
    diagnostic_log_.reset();
    notify_sip_.reset();
    busy_lamp_.reset();
}

int32_t CSIPLayerExObject::Copy(int32_t module_code, int32_t fail_value) {
    last_error_ = module_code != 0 ? module_code : kBadParameter;
    return fail_value;
}

// ---- start and stop ----

int32_t CSIPLayerExObject::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                      int32_t sip_listen_port, const char* rtp_listen_ip,
                                      int32_t rtp_listen_port, kiv::EngineEventSink* event_sink) {
    // Stored first: events raised while the layer starts already reach the sink.
    sink_ = event_sink;
    if (CKivSIPLayerLibEx* router = Router()) router->SetErrorLogSink(event_sink);
    if (main_sip_->Initialize(domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip,
                              rtp_listen_port)) {
        return 1;
    }
    return Copy(main_sip_->GetLastError());
}

void CSIPLayerExObject::UnInitialize() {
    main_sip_->UnInitialize();
    Build();
}

int32_t CSIPLayerExObject::GetKivErrorCode() {
    return last_error_;
}

// ---- main SIP module ----

int32_t CSIPLayerExObject::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    return main_sip_->AddNetworkRouteSIP(assigned_ip, router_ip) ? 1
                                                                 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    return main_sip_->AddNetworkRouteRTP(assigned_ip, router_ip) ? 1
                                                                 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::SetListenPortRangeRTP(int32_t listen_start_port,
                                                 int32_t listen_end_port) {
    return main_sip_->SetListenPortRangeRTP(listen_start_port, listen_end_port)
               ? 1
               : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::VoiceSessionLost(int32_t enable, int32_t timeout) {
    return main_sip_->VoiceSessionLost(enable, timeout) ? 1 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::SetUserAgentName(const char* name) {
    return main_sip_->SetUserAgentName(name) ? 1 : Copy(main_sip_->GetLastError());
}

std::string CSIPLayerExObject::GetUserAgentName() {
    std::string name = main_sip_->GetUserAgentName();
    if (name.empty()) Copy(main_sip_->GetLastError());
    return name;
}

int32_t CSIPLayerExObject::SetSessionNameSDP(const char* name) {
    return main_sip_->SetSessionNameSDP(name) ? 1 : Copy(main_sip_->GetLastError());
}

std::string CSIPLayerExObject::GetSessionNameSDP() {
    std::string name = main_sip_->GetSessionNameSDP();
    if (name.empty()) Copy(main_sip_->GetLastError());
    return name;
}

int32_t CSIPLayerExObject::AddCustomHeader(int32_t req_id, const char* name, const char* value) {
    return main_sip_->AddCustomHeader(req_id, name, value) ? 1 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::RemoveCustomHeader(int32_t req_id, const char* name) {
    return main_sip_->RemoveCustomHeader(req_id, name) ? 1 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::RemoveCustomHeaderAll(int32_t req_id) {
    return main_sip_->RemoveCustomHeaderAll(req_id) ? 1 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::VideoCOMM(int32_t enable) {
    // A failure reports the module's own code rather than an older failure's.
    return main_sip_->VideoCOMM(enable) ? 1 : Copy(main_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetCallCount() {
    return main_sip_->GetCallCount();
}

// ---- users and registration ----

int32_t CSIPLayerExObject::AddUser(const char* user_name, const char* password,
                                   const char* codec_list) {
    return register_sip_->AddUser(user_name, password, codec_list)
               ? 1
               : Copy(register_sip_->GetLastError());
}

void CSIPLayerExObject::RemoveUser(const char* user_name) {
    register_sip_->RemoveUser(user_name);
}

int32_t CSIPLayerExObject::RegisterUserExpiry(int32_t expiry) {
    return register_sip_->RegisterUserExpiry(expiry) ? 1 : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::AcceptRegister(int32_t reg_id) {
    return register_sip_->AcceptRegister(reg_id) ? 1 : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::RejectRegister(int32_t reg_id, int32_t status_code,
                                          const char* reason_phrase) {
    return register_sip_->RejectRegister(reg_id, status_code, reason_phrase)
               ? 1
               : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::AuthRegister(int32_t reg_id) {
    return register_sip_->AuthRegister(reg_id) ? 1 : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::SetUserData(const char* user_name, int64_t custom_data) {
    return register_sip_->SetUserData(user_name, custom_data) ? 1
                                                              : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetUserData(const char* user_name, int64_t& value) {
    value = 0;
    return register_sip_->GetUserData(user_name, value) ? 1 : Copy(register_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetUserCount() {
    return register_sip_->GetUserCount();
}

int32_t CSIPLayerExObject::TrvsUserStart(kiv::NameList& names) {
    register_sip_->TrvsUserStart(names);
    return 1;
}

// ---- lines ----

int32_t CSIPLayerExObject::AddLine(const char* line_name, const char* display_name,
                                   const char* user_name, const char* auth_user,
                                   const char* auth_pwd, const char* domain_realm,
                                   const char* proxy_sip, const char* outbound_proxy_sip,
                                   const char* codec_list) {
    return line_sip_->AddLine(line_name, display_name, user_name, auth_user, auth_pwd, domain_realm,
                              proxy_sip, outbound_proxy_sip, codec_list)
               ? 1
               : Copy(line_sip_->GetLastError());
}

void CSIPLayerExObject::RemoveLine(const char* line_name) {
    line_sip_->RemoveLine(line_name);
}

int32_t CSIPLayerExObject::RegisterLine(const char* line_name, int32_t expire) {
    return line_sip_->RegisterLine(line_name, expire) ? 1 : Copy(line_sip_->GetLastError());
}

int32_t CSIPLayerExObject::UnRegisterLine(const char* line_name) {
    return line_sip_->UnRegisterLine(line_name) ? 1 : Copy(line_sip_->GetLastError());
}

int32_t CSIPLayerExObject::SetLineData(const char* line_name, int64_t custom_data) {
    return line_sip_->SetLineData(line_name, custom_data) ? 1 : Copy(line_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetLineData(const char* line_name, int64_t& value) {
    value = 0;
    return line_sip_->GetLineData(line_name, value) ? 1 : Copy(line_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetLineCount() {
    return line_sip_->GetLineCount();
}

int32_t CSIPLayerExObject::TrvsLineStart(kiv::NameList& names) {
    line_sip_->TrvsLineStart(names);
    return 1;
}

// ---- direct proxies ----

int32_t CSIPLayerExObject::AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                             const char* auth_pwd, const char* domain_realm,
                                             const char* proxy_ip, int32_t proxy_port,
                                             const char* codec_list) {
    return direct_proxy_sip_->AddDirectProxySIP(proxy_name, auth_login, auth_pwd, domain_realm,
                                                proxy_ip, proxy_port, codec_list)
               ? 1
               : Copy(direct_proxy_sip_->GetLastError());
}

void CSIPLayerExObject::RemoveDirectProxySIP(const char* proxy_name) {
    direct_proxy_sip_->RemoveDirectProxySIP(proxy_name);
}

int32_t CSIPLayerExObject::SetDirectProxyData(const char* proxy_name, int64_t custom_data) {
    return direct_proxy_sip_->SetDirectProxyData(proxy_name, custom_data)
               ? 1
               : Copy(direct_proxy_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetDirectProxyData(const char* proxy_name, int64_t& value) {
    value = 0;
    return direct_proxy_sip_->GetDirectProxyData(proxy_name, value)
               ? 1
               : Copy(direct_proxy_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetDirectProxyCount() {
    return direct_proxy_sip_->GetDirectProxyCount();
}

int32_t CSIPLayerExObject::TrvsDirectProxyStart(kiv::NameList& names) {
    direct_proxy_sip_->TrvsDirectProxyStart(names);
    return 1;
}

// ---- ring groups, chat, message waiting, ticks, diagnostic log, busy lamp,
// queues, pick-up, parking and the recording client ----
// Each request goes to its module; a failure keeps the module's code.
// clang-format off
int32_t CSIPLayerExObject::AddRingGroup(const char* g) { return ring_group_->AddRingGroup(g) ? 1 : Copy(ring_group_->GetLastError()); }
void CSIPLayerExObject::RemoveRingGroup(const char* g) { ring_group_->RemoveRingGroup(g); }
int32_t CSIPLayerExObject::AddRingGroupAgent(const char* g, const char* u) { return ring_group_->AddRingGroupAgent(g, u) ? 1 : Copy(ring_group_->GetLastError()); }
void CSIPLayerExObject::RemoveRingGroupAgent(const char* g, const char* u) { ring_group_->RemoveRingGroupAgent(g, u); }
int32_t CSIPLayerExObject::AddCallSessionToRingGroup(int32_t s, const char* n, const char* i, const char* g) { return ring_group_->AddCallSessionToRingGroup(g, n, i, s) ? 1 : Copy(ring_group_->GetLastError()); }
int32_t CSIPLayerExObject::RemoveCallSessionFromRingGroup(int32_t s) { return ring_group_->RemoveCallSessionFromRingGroup(s) ? 1 : Copy(ring_group_->GetLastError()); }
int32_t CSIPLayerExObject::SetRingGroupProcessMode(const char* g, int32_t m, int32_t t) { return ring_group_->SetRingGroupProcessMode(g, m, t) ? 1 : Copy(ring_group_->GetLastError()); }
int32_t CSIPLayerExObject::AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type, const char* to_peer_name) {
    return chat_sip_->AcceptChatMessage(chat_msg_id, to_peer_type, to_peer_name) ? 1 : Copy(chat_sip_->GetLastError());
}
void CSIPLayerExObject::RejectChatMessage(int32_t chat_msg_id, int32_t, const char*) {
    chat_sip_->RejectChatMessage(chat_msg_id);
}
int32_t CSIPLayerExObject::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to, int32_t to_peer_type, const char* to_peer_name) {
    return chat_sip_->AcceptChatStatusSubscribe(subscrb_id, msg_from, msg_to, to_peer_type, to_peer_name) ? 1 : Copy(chat_sip_->GetLastError());
}
void CSIPLayerExObject::RejectChatStatusSubscribe(int32_t subscrb_id, const char*, const char*) {
    chat_sip_->RejectChatStatusSubscribe(subscrb_id);
}
int32_t CSIPLayerExObject::SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count, int32_t msg_waiting) {
    const int32_t msg_id = message_waiting_->SendInfoVM(user_login, new_msg_count, old_msg_count, msg_waiting);
    return msg_id != -1 ? msg_id : Copy(message_waiting_->GetLastError(), -1);
}
int32_t CSIPLayerExObject::StartNerlowTick(int32_t tick_id, int32_t elapse) {
    return ticks_->StartNerlowTick(tick_id, elapse) ? 1 : Copy(ticks_->GetLastError());
}
int32_t CSIPLayerExObject::StopNerlowTick(int32_t tick_id) {
    return ticks_->StopNerlowTick(tick_id) ? 1 : Copy(ticks_->GetLastError());
}
int32_t CSIPLayerExObject::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    return diagnostic_log_->DiagnosticLogSIP(inbound, outbound) ? 1 : Copy(diagnostic_log_->GetLastError());
}
int32_t CSIPLayerExObject::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires) {
    return busy_lamp_->BusyLampSubscribeAccept(subscrb_id, authenticate, expires) ? 1 : Copy(busy_lamp_->GetLastError());
}
int32_t CSIPLayerExObject::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code, const char* reason_phrase) {
    return busy_lamp_->BusyLampSubscribeReject(subscrb_id, status_code, reason_phrase) ? 1 : Copy(busy_lamp_->GetLastError());
}
int32_t CSIPLayerExObject::SendChatMessageText(int32_t, int32_t, const char* msg_from, const char* msg_to, const char* msg_text, int32_t to_peer_type, const char* to_peer_name) {
    const int32_t msg_id = chat_sip_->SendChatMessageText(msg_from, msg_to, msg_text, to_peer_type, to_peer_name);
    return msg_id != -1 ? msg_id : Copy(chat_sip_->GetLastError(), -1);
}
int32_t CSIPLayerExObject::AddQueue(const char* q) { return queue_->AddQueue(q) ? 1 : Copy(queue_->GetLastError()); }
void CSIPLayerExObject::RemoveQueue(const char* q) { queue_->RemoveQueue(q); }
int32_t CSIPLayerExObject::AddQueueAgent(const char* q, const char* u) { return queue_->AddQueueAgent(q, u) ? 1 : Copy(queue_->GetLastError()); }
void CSIPLayerExObject::RemoveQueueAgent(const char* q, const char* u) { queue_->RemoveQueueAgent(q, u); }
int32_t CSIPLayerExObject::AddCallSessionToQueue(const char* q, const char* i, const char* n, int32_t s, int32_t t) { return queue_->AddCallSessionToQueue(q, n, i, s, t) ? 1 : Copy(queue_->GetLastError()); }
int32_t CSIPLayerExObject::SetQueueProcessMode(const char* q, int32_t m, int32_t t) { return queue_->SetQueueProcessMode(q, m, t) ? 1 : Copy(queue_->GetLastError()); }
int32_t CSIPLayerExObject::SetQueueAgentPriority(const char* q, const char* u, int32_t p) { return queue_->SetQueueAgentPriority(q, u, p) ? 1 : Copy(queue_->GetLastError()); }
int32_t CSIPLayerExObject::AddCallPickUpGroup(const char* group_name) { return call_pick_up_->AddCallPickUpGroup(group_name) ? 1 : Copy(call_pick_up_->GetLastError()); }
void CSIPLayerExObject::RemoveCallPickUpGroup(const char* group_name) { call_pick_up_->RemoveCallPickUpGroup(group_name); }
int32_t CSIPLayerExObject::AddCallPickUpGroupMember(const char* group_name, const char* user_name) { return call_pick_up_->AddCallPickUpGroupMember(group_name, user_name) ? 1 : Copy(call_pick_up_->GetLastError()); }
void CSIPLayerExObject::RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) { call_pick_up_->RemoveCallPickUpGroupMember(group_name, user_name); }
int32_t CSIPLayerExObject::PickUpCall(int32_t session_id, const char* user_name) { return call_pick_up_->PickUpCall(session_id, user_name) ? 1 : Copy(call_pick_up_->GetLastError()); }
int32_t CSIPLayerExObject::ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) { return call_parking_->ParkCallSession(session_id, channel_id, slot_id) ? 1 : Copy(call_parking_->GetLastError()); }
int32_t CSIPLayerExObject::ConnectToParkedCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) { return call_parking_->ConnectToParkedCallSession(session_id, channel_id, slot_id) ? 1 : Copy(call_parking_->GetLastError()); }
int32_t CSIPLayerExObject::SetRingGroupAgentPriority(const char* g, const char* u, int32_t p) { return ring_group_->SetRingGroupAgentPriority(g, u, p) ? 1 : Copy(ring_group_->GetLastError()); }
int32_t CSIPLayerExObject::ConnectToServerREC(int32_t session_id, int32_t channel_id, const char* caller_name, const char* caller_id, const char* dial_no, int32_t to_peer_type, const char* to_peer_name, int32_t timeout) { return server_rec_->ConnectToServerREC(session_id, channel_id, caller_name, caller_id, dial_no, to_peer_type, to_peer_name, timeout) ? 1 : Copy(server_rec_->GetLastError()); }
int32_t CSIPLayerExObject::SetExtDataREC(int32_t session_id, int32_t channel_id, const char* ext_data) { return server_rec_->SetExtDataREC(session_id, channel_id, ext_data) ? 1 : Copy(server_rec_->GetLastError()); }
int32_t CSIPLayerExObject::BusyLampSendStatus(const char* from_user_name, const char* to_user_name, int32_t state_id) {
    return busy_lamp_->BusyLampSendStatus(from_user_name, to_user_name, state_id) ? 1 : Copy(busy_lamp_->GetLastError());
}
int32_t CSIPLayerExObject::SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type, const char* to_peer_name) {
    const int32_t msg_id = notify_sip_->SendNotifyMsgSIP(msg_from, msg_to, to_peer_type, to_peer_name);
    return msg_id != -1 ? msg_id : Copy(notify_sip_->GetLastError(), -1);
}
int32_t CSIPLayerExObject::RemoveCallSessionFromQueue(int32_t s) { return queue_->RemoveCallSessionFromQueue(s) ? 1 : Copy(queue_->GetLastError()); }
int32_t CSIPLayerExObject::SetQueueAgentStatus(const char* q, const char* a, int32_t s) { return queue_->SetQueueAgentStatus(q, a, s) ? 1 : Copy(queue_->GetLastError()); }
// clang-format on

// ---- call sessions ----

int32_t CSIPLayerExObject::AcceptCallSession(int32_t session_id, const char* caller_name,
                                             const char* caller_id, const char* dial_no,
                                             int32_t to_peer_type, const char* to_peer_name,
                                             int32_t timeout) {
    return call_sip_->AcceptCallSession(session_id, caller_name, caller_id, dial_no, to_peer_type,
                                        to_peer_name, timeout)
               ? 1
               : Copy(call_sip_->GetLastError());
}

int32_t CSIPLayerExObject::RejectCallSession(int32_t session_id, int32_t status_code,
                                             const char* reason_phrase) {
    // The module's code is kept on failure, so the host never reads the code
    // of an earlier failure.
    return call_sip_->RejectCallSession(session_id, status_code, reason_phrase)
               ? 1
               : Copy(call_sip_->GetLastError());
}

int32_t CSIPLayerExObject::CloseCallSession(int32_t session_id, int32_t reason_code) {
    return call_main_->CloseCallSession(session_id, reason_code);
}

int32_t CSIPLayerExObject::DialCallSession(const char* caller_name, const char* caller_id,
                                           const char* dial_no, int32_t to_peer_type,
                                           const char* to_peer_name, int32_t timeout) {
    const int32_t session = call_sip_->DialCallSession(caller_name, caller_id, dial_no,
                                                       to_peer_type, to_peer_name, timeout);
    return session != -1 ? session : Copy(call_sip_->GetLastError(), -1);
}

int32_t CSIPLayerExObject::RefreshCallSession(int32_t session_id, int32_t channel_id,
                                              const char* caller_name, const char* caller_id,
                                              const char*, const char*, int32_t timeout) {
    return call_sip_->RefreshCallSession(session_id, channel_id, caller_name, caller_id, timeout)
               ? 1
               : Copy(call_sip_->GetLastError());
}

int32_t CSIPLayerExObject::GetCallSessionPeer(int32_t session_id, int32_t channel_id,
                                              int32_t& peer_type, std::string& peer_name) {
    return call_sip_->GetCallSessionPeer(session_id, channel_id, peer_type, peer_name)
               ? 1
               : Copy(call_sip_->GetLastError());
}

int32_t CSIPLayerExObject::CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                                         const char* reason_phrase,
                                                         const char* contact_uri) {
    return call_main_->CallSessionSendStatusResponse(session_id, status_code, reason_phrase,
                                                     contact_uri)
               ? 1
               : Copy(call_main_->GetLastError());
}

int32_t CSIPLayerExObject::GetCallSessionCodecNo(int32_t session_id, int32_t channel_id,
                                                 int32_t direction) {
    const int32_t codec = call_main_->GetCallSessionCodecNo(session_id, channel_id, direction);
    return codec != -1 ? codec : Copy(call_main_->GetLastError(), -1);
}

std::string CSIPLayerExObject::GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id) {
    std::string id = call_main_->GetCallSessionHeaderCallId(session_id, channel_id);
    if (id.empty()) Copy(call_main_->GetLastError());
    return id;
}

std::string CSIPLayerExObject::GetUserAgentNameCall(int32_t session_id, int32_t channel_id) {
    std::string agent = call_main_->GetUserAgentNameCall(session_id, channel_id);
    if (agent.empty()) Copy(call_main_->GetLastError());
    return agent;
}

int32_t CSIPLayerExObject::MoveCall(int32_t src_session_id, int32_t channel_id,
                                    int32_t dsc_session_id) {
    return call_main_->MoveCall(src_session_id, channel_id, dsc_session_id)
               ? 1
               : Copy(call_main_->GetLastError());
}

int32_t CSIPLayerExObject::SplitCallSession(int32_t session_id, int32_t channel_id) {
    const int32_t session = call_main_->SplitCallSession(session_id, channel_id);
    return session != -1 ? session : Copy(call_main_->GetLastError(), -1);
}

// ---- transfer, hold, dial tone, mute and digits ----

int32_t CSIPLayerExObject::AcceptTransferBlind(int32_t transferer_session_id,
                                               const char* caller_name, const char* caller_id,
                                               const char* transfer_to, int32_t to_peer_type,
                                               const char* to_peer_name, int32_t timeout) {
    return transfer_call_->AcceptTransferBlind(transferer_session_id, caller_name, caller_id,
                                               transfer_to, to_peer_type, to_peer_name, timeout)
               ? 1
               : Copy(transfer_call_->GetLastError());
}

int32_t CSIPLayerExObject::AcceptTransferConsult(int32_t transferer_session_id,
                                                 int32_t transfer_to_session_id) {
    return transfer_call_->AcceptTransferConsult(transferer_session_id, transfer_to_session_id)
               ? 1
               : Copy(transfer_call_->GetLastError());
}

void CSIPLayerExObject::RejectTransfer(int32_t session_id) {
    transfer_call_->RejectTransfer(session_id);
}

int32_t CSIPLayerExObject::SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                                    const char* to_user_name) {
    return transfer_call_->SendReqTransferCallBlind(session_id, channel_id, to_user_name)
               ? 1
               : Copy(transfer_call_->GetLastError());
}

int32_t CSIPLayerExObject::SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                                      int32_t to_call_session_id,
                                                      int32_t to_channel_id) {
    return transfer_call_->SendReqTransferCallConsult(session_id, channel_id, to_call_session_id,
                                                      to_channel_id)
               ? 1
               : Copy(transfer_call_->GetLastError());
}

int32_t CSIPLayerExObject::LoadMusicHold(const char* file_name, const void* data_pcm,
                                         int32_t size_pcm) {
    return hold_call_->LoadMusicHold(file_name, data_pcm, size_pcm)
               ? 1
               : Copy(hold_call_->GetLastError());
}

void CSIPLayerExObject::UnLoadMusicHold() {
    hold_call_->UnLoadMusicHold();
}

int32_t CSIPLayerExObject::AcceptOnHoldRequest(int32_t session_id) {
    return hold_call_->AcceptOnHoldRequest(session_id) ? 1 : Copy(hold_call_->GetLastError());
}

int32_t CSIPLayerExObject::AcceptOffHoldRequest(int32_t session_id) {
    return hold_call_->AcceptOffHoldRequest(session_id) ? 1 : Copy(hold_call_->GetLastError());
}

int32_t CSIPLayerExObject::DialToneToCallSession(int32_t enable, int32_t session_id,
                                                 int32_t wave_id) {
    return dial_tone_->DialToneToCallSession(enable, session_id, wave_id)
               ? 1
               : Copy(dial_tone_->GetLastError());
}

int32_t CSIPLayerExObject::CallSessionMuteVoice(int32_t session_id, int32_t channel_id,
                                                int32_t listen, int32_t speak) {
    if (call_main_->CallSessionMuteVoice(session_id, channel_id, listen, speak)) return 1;
    // A refusal of the SIP layer leaves the last error as it was.
    if (call_main_->GetLastError() != 0) last_error_ = call_main_->GetLastError();
    return 0;
}

int32_t CSIPLayerExObject::SendDTMFCallSession(int32_t session_id, int32_t channel_id,
                                               int32_t type_dtmf, int32_t digit) {
    return digit_dtmf_->SendDTMFCallSession(session_id, channel_id, type_dtmf, digit)
               ? 1
               : Copy(digit_dtmf_->GetLastError());
}

int32_t CSIPLayerExObject::DetectDigitDTMF(int32_t session_id, int32_t channel_id,
                                           int32_t type_dtmf, int32_t enable,
                                           int32_t milli_sec_timeout) {
    return digit_dtmf_->DetectDigitDTMF(session_id, channel_id, type_dtmf, enable,
                                        milli_sec_timeout)
               ? 1
               : Copy(digit_dtmf_->GetLastError());
}
