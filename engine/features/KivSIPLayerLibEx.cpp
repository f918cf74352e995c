// The router's operations: wrappers of the facade, users, the table side of
// lines, direct proxies and call records.
#include "engine/features/KivSIPLayerLibEx.h"

#include "engine/features/NerlowServerRoot.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

bool IsTableCode(int32_t code) {
    return code >= 200 && code <= 260;
}

}  // namespace

CKivSIPLayerLibEx::CKivSIPLayerLibEx() = default;

CKivSIPLayerLibEx::~CKivSIPLayerLibEx() {
    // The layer stops before the tables go, so no event of it finds them gone.
    CKivSIPLayerLib::UnInitialize();
}

// ---- listener table ----

void CKivSIPLayerLibEx::SetListener(int32_t index, CNerlowServerRoot* listener) {
    if (index < 0 || index >= kListenerCount) return;
    listeners_[static_cast<size_t>(index)] = listener;
}

int32_t CKivSIPLayerLibEx::RemoveListener(CNerlowServerRoot* listener) {
    for (CNerlowServerRoot*& entry : listeners_) {
        if (entry == listener) {
            entry = nullptr;
            break;
        }
    }
    int32_t left = 0;
    for (CNerlowServerRoot* entry : listeners_) {
        if (entry) ++left;
    }
    return left;
}

CNerlowServerRoot* CKivSIPLayerLibEx::GetListener(int32_t index) const {
    if (index < 0 || index >= kListenerCount) return nullptr;
    return listeners_[static_cast<size_t>(index)];
}

// ---- error keeping ----

void CKivSIPLayerLibEx::BeginFacadeCall() {
    GetLayerObject()->SetErrorCode(0);
}

int32_t CKivSIPLayerLibEx::CopyFacadeError(int32_t fail_value) {
    const int32_t code = GetErrorCode();
    last_error_ = IsTableCode(code) ? code : kBadParameter;
    return fail_value;
}

int32_t CKivSIPLayerLibEx::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

// ---- wrappers ----

int32_t CKivSIPLayerLibEx::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                      int32_t sip_listen_port, const char* rtp_listen_ip,
                                      int32_t rtp_listen_port) {
    BeginFacadeCall();
    if (CKivSIPLayerLib::Initialize(Text(domain_realm), Text(sip_listen_ip), sip_listen_port,
                                    Text(rtp_listen_ip), rtp_listen_port)) {
        return 1;
    }
    return CopyFacadeError();
}

void CKivSIPLayerLibEx::UnInitialize() {
    CKivSIPLayerLib::UnInitialize();
}

int32_t CKivSIPLayerLibEx::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AddNetworkRouteSIP(Text(assigned_ip), Text(router_ip))
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AddNetworkRouteRTP(Text(assigned_ip), Text(router_ip))
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::SetListenPortRangeRTP(int32_t start_port, int32_t end_port) {
    BeginFacadeCall();
    return CKivSIPLayerLib::SetListenPortRangeRTP(start_port, end_port) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::VoiceSessionLost(int32_t enable, int32_t timeout) {
    BeginFacadeCall();
    return CKivSIPLayerLib::VoiceSessionLost(enable != 0, timeout) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::SetUserAgentName(const char* name) {
    BeginFacadeCall();
    return CKivSIPLayerLib::SetUserAgentName(Text(name)) ? 1 : CopyFacadeError();
}

std::string CKivSIPLayerLibEx::GetUserAgentName() {
    BeginFacadeCall();
    std::string name = CKivSIPLayerLib::GetUserAgentName();
    if (name.empty()) CopyFacadeError();
    return name;
}

int32_t CKivSIPLayerLibEx::SetSessionNameSDP(const char* name) {
    BeginFacadeCall();
    return CKivSIPLayerLib::SetSessionNameSDP(Text(name)) ? 1 : CopyFacadeError();
}

std::string CKivSIPLayerLibEx::GetSessionNameSDP() {
    BeginFacadeCall();
    std::string name = CKivSIPLayerLib::GetSessionNameSDP();
    if (name.empty()) CopyFacadeError();
    return name;
}

int32_t CKivSIPLayerLibEx::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    BeginFacadeCall();
    return CKivSIPLayerLib::DiagnosticLogSIP(inbound != 0, outbound != 0) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::StartNerlowTick(int32_t tick_id, int32_t elapse_ms) {
    BeginFacadeCall();
    return CKivSIPLayerLib::StartNerlowTick(tick_id, elapse_ms) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::StopNerlowTick(int32_t tick_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::StopNerlowTick(tick_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::AddCustomHeader(int32_t kind, const char* name, const char* value) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AddCustomHeader(kind, Text(name), Text(value)) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RemoveCustomHeader(int32_t kind, const char* name) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RemoveCustomHeader(kind, Text(name)) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RemoveCustomHeaderAll(int32_t kind) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RemoveCustomHeaderAll(kind) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::VideoCOMM(int32_t enable) {
    BeginFacadeCall();
    return CKivSIPLayerLib::VideoCOMM(enable != 0) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::BusyLampSendStatus(const char* from_user, const char* to_user,
                                              int32_t state_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::BusyLampSendStatus(Text(from_user), Text(to_user), state_id)
               ? 1
               : CopyFacadeError();
}

void CKivSIPLayerLibEx::RegisterUserExpiry(int32_t expiry) {
    CKivSIPLayerLib::SetRegisterExpiry(expiry);
}

int32_t CKivSIPLayerLibEx::GetCallCount() {
    return CKivSIPLayerLib::GetCallCount();
}

// ---- users ----

void CKivSIPLayerLibEx::RemoveUser(const char* user_name) {
    const std::string name = Text(user_name);
    users_.RemoveUserDetails(name);
    RemoveDirectoryUser(name.c_str());
    if (CNerlowServerRoot* hub = Listener(kListenerCallSessions)) hub->OnUserRemoved(name.c_str());
}

int32_t CKivSIPLayerLibEx::AddUser(const char* user_name, const char* password,
                                   const char* codec_list) {
    const std::string name = Text(user_name);
    if (users_.IsUserConfigured(name)) return Fail(kAlreadyExists);
    BeginFacadeCall();
    if (!AddDirectoryUser(name.c_str(), Text(password))) return CopyFacadeError();
    users_.AddUserDetails(name, Text(password), Text(codec_list));
    if (CNerlowServerRoot* hub = Listener(kListenerCallSessions)) hub->OnUserAdded(name.c_str());
    return 1;
}

int32_t CKivSIPLayerLibEx::SetUserData(const char* user_name, int64_t value) {
    return users_.SetUserCustomData(Text(user_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetUserData(const char* user_name, int64_t& value) {
    value = 0;
    return users_.GetUserCustomData(Text(user_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::IsUserRegistered(const char* user_name) const {
    return users_.IsUserRegistered(Text(user_name));
}

int64_t CKivSIPLayerLibEx::GetUserRegisterTime(const char* user_name) const {
    return users_.GetUserRegisterTime(Text(user_name));
}

int32_t CKivSIPLayerLibEx::GetUserCallCount(const char* user_name) const {
    return user_calls_.GetUserCallCount(Text(user_name));
}

int32_t CKivSIPLayerLibEx::ListUserNames(kiv::NameList& names) const {
    users_.ListDetailNames(names);
    return 1;
}

// ---- lines ----

int32_t CKivSIPLayerLibEx::SetLineData(const char* line_name, int64_t value) {
    return lines_.SetLineCustomData(Text(line_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetLineData(const char* line_name, int64_t& value) {
    value = 0;
    return lines_.GetLineCustomData(Text(line_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetLineUser(const char* line_name, std::string& user_name,
                                       std::string& display_name) {
    return lines_.GetLineUser(Text(line_name), user_name, display_name) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::ListLineNames(kiv::NameList& names) const {
    lines_.ListLineNames(names);
    return 1;
}

// ---- direct proxies ----

int32_t CKivSIPLayerLibEx::AddDirectProxy(const char* proxy_name, const char* auth_login,
                                          const char* auth_pwd, const char* domain_realm,
                                          const char* proxy_ip, int32_t proxy_port,
                                          const char* codec_list) {
    return proxies_.AddDirectProxyDetails(Text(proxy_name), Text(auth_login), Text(auth_pwd),
                                          Text(domain_realm), Text(codec_list), Text(proxy_ip),
                                          proxy_port)
               ? 1
               : Fail(kAlreadyExists);
}

void CKivSIPLayerLibEx::RemoveDirectProxy(const char* proxy_name) {
    proxies_.RemoveDirectProxyDetails(Text(proxy_name));
}

int32_t CKivSIPLayerLibEx::SetDirectProxyData(const char* proxy_name, int64_t value) {
    return proxies_.SetDirectProxyCustomData(Text(proxy_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetDirectProxyData(const char* proxy_name, int64_t& value) {
    value = 0;
    return proxies_.GetDirectProxyCustomData(Text(proxy_name), value) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::ListDirectProxyNames(kiv::NameList& names) const {
    proxies_.ListDetailNames(names);
    return 1;
}

// ---- call records ----

std::string CKivSIPLayerLibEx::ChooseCodecList(const std::string& peer_list,
                                               const std::string& offered_list) {
    if (!peer_list.empty()) return peer_list;
    if (!offered_list.empty()) return offered_list;
    return kDefaultCodecList;
}

bool CKivSIPLayerLibEx::SharesCodec(const std::string& a, const std::string& b) {
    return a.find_first_of(b) != std::string::npos;
}

bool CKivSIPLayerLibEx::OfferSharesNoCodec(int32_t call_id) {
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return false;
    const std::string offered = OfferedAudioCodecs(call_id);
    return !offered.empty() && !SharesCodec(record->call_codec_list, offered);
}

int32_t CKivSIPLayerLibEx::SetCallPeer(int32_t call_id, int32_t peer_type, const char* peer_name) {
    return calls_.SetCallPeer(call_id, peer_type, Text(peer_name)) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetCallPeer(int32_t call_id, int32_t& peer_type,
                                       std::string& peer_name) {
    return calls_.GetCallPeer(call_id, peer_type, peer_name) ? 1 : Fail(kDoesNotExist);
}

int32_t CKivSIPLayerLibEx::GetCallCallerIdOrDialNo(int32_t call_id, int32_t caller_flag,
                                                   std::string& first, std::string& second) {
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return Fail(kDoesNotExist);
    if (caller_flag) {
        first = record->caller_name;
        second = record->caller_id;
    } else {
        first = record->dial_no;
        second = record->dial_no;
    }
    return 1;
}

int32_t CKivSIPLayerLibEx::GetCallInfo(int32_t call_id, std::string& caller_id,
                                       std::string& dial_no, int32_t& incoming) {
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return Fail(kDoesNotExist);
    caller_id = record->caller_id;
    dial_no = record->dial_no;
    incoming = record->incoming;
    return 1;
}

int32_t CKivSIPLayerLibEx::SetDialToneWanted(int32_t call_id, int32_t wave_id) {
    CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return Fail(kDoesNotExist);
    record->dial_tone_enabled = 1;
    record->dial_tone_wave = wave_id;
    return 1;
}

void CKivSIPLayerLibEx::StartDialTone(int32_t call_id) {
    CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record || !record->dial_tone_enabled || record->dial_tone_playing) return;
    record->dial_tone_playing = 1;
    const int32_t wave_id = record->dial_tone_wave;
    if (CNerlowServerRoot* hub = Listener(kListenerCallSessions)) {
        hub->OnDialToneStart(call_id, wave_id);
    }
}

void CKivSIPLayerLibEx::StopDialTone(int32_t call_id) {
    CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record || !record->dial_tone_enabled || !record->dial_tone_playing) return;
    record->dial_tone_playing = 0;
    const int32_t wave_id = record->dial_tone_wave;
    if (CNerlowServerRoot* hub = Listener(kListenerCallSessions)) {
        hub->OnDialToneStop(call_id, wave_id);
    }
}

std::string CKivSIPLayerLibEx::OfferedAudioCodecs(int32_t call_id) {
    // The list the far end offered, as the SIP layer read it from the offer.
    return CKivSIPLayerLib::GetCallRemoteAudioCodecList(call_id);
}
