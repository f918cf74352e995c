#include "KivSIPLayerLib.h"

#include <cstring>

#include "SIPLayerLibImpl.h"
#include "SIPLayerObject.h"

namespace {

constexpr int32_t kNotInitialized = 212;
constexpr int32_t kBadCustomHeaderKind = 247;
constexpr int32_t kBadUserName = 225;
constexpr size_t kMaxUserName = 1024;

bool UserNameTooLong(const char* name) {
    return name && std::strlen(name) > kMaxUserName;
}

}  // namespace

CSIPLayerLibImpl::CSIPLayerLibImpl(CKivSIPLayerLib* owner)
    : sink_(owner), layer_(std::make_unique<CSIPLayerObject>()) {}

CSIPLayerLibImpl::~CSIPLayerLibImpl() = default;

bool CSIPLayerLibImpl::Guard() const {
    if (IsInitialized()) return true;
    layer_->SetErrorCode(kNotInitialized);
    return false;
}

bool CSIPLayerLibImpl::KnowsCall(int32_t call_id) const {
    uint32_t value = 0;
    return call_ids_.Lookup(static_cast<uint32_t>(call_id), value);
}

void CSIPLayerLibImpl::AddCall(int32_t call_id) {
    call_ids_.SetAt(static_cast<uint32_t>(call_id), 0xffffffffu);
}

void CSIPLayerLibImpl::AnnounceCall(int32_t call_id) {
    call_ids_.RemoveKey(static_cast<uint32_t>(call_id));
    call_ids_.SetAt(static_cast<uint32_t>(call_id), 0xffffffffu);
}

void CSIPLayerLibImpl::ForgetCall(int32_t call_id) {
    call_ids_.RemoveKey(static_cast<uint32_t>(call_id));
}

CKivSIPLayerLib::CKivSIPLayerLib() : impl_(std::make_unique<CSIPLayerLibImpl>(this)) {}

CKivSIPLayerLib::~CKivSIPLayerLib() {
    // A derived sink is already gone here: what the layer raises while it
    // stops reaches only this class's own (empty) event operations.
    UnInitialize();
    impl_.reset();
}

CSIPLayerObject* CKivSIPLayerLib::GetLayerObject() const {
    return impl_->Layer();
}

bool CKivSIPLayerLib::IsInitialized() const {
    return impl_->IsInitialized();
}

bool CKivSIPLayerLib::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                 int32_t sip_listen_port, const char* rtp_listen_ip,
                                 int32_t rtp_listen_port) {
    impl_->SetSink(this);
    UnInitialize();
    if (impl_->Layer()->Initialize(domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip,
                                   rtp_listen_port, impl_.get())) {
        impl_->SetInitialized(true);
        return true;
    }
    UnInitialize();
    return false;
}

void CKivSIPLayerLib::UnInitialize() {
    impl_->SetInitialized(false);
    impl_->Layer()->UnInitialize();
    impl_->ForgetAllCalls();
}

int32_t CKivSIPLayerLib::GetErrorCode() const {
    return impl_->Layer()->GetErrorCode();
}

// Operations that need the layer running refuse with 212 before anything else.
#define KIV_GUARD(result)                                  \
    do {                                                   \
        if (!impl_->IsInitialized()) {                     \
            impl_->Layer()->SetErrorCode(kNotInitialized); \
            return result;                                 \
        }                                                  \
    } while (0)

bool CKivSIPLayerLib::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    KIV_GUARD(false);
    return impl_->Layer()->AddNetworkRouteSIP(assigned_ip, router_ip);
}

bool CKivSIPLayerLib::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    KIV_GUARD(false);
    return impl_->Layer()->AddNetworkRouteRTP(assigned_ip, router_ip);
}

bool CKivSIPLayerLib::SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port) {
    KIV_GUARD(false);
    return impl_->Layer()->SetListenPortRangeRTP(listen_start_port, listen_end_port);
}

bool CKivSIPLayerLib::VoiceSessionLost(bool enable, int32_t timeout) {
    KIV_GUARD(false);
    impl_->Layer()->VoiceSessionLost(enable, timeout);
    return true;
}

bool CKivSIPLayerLib::SetUserAgentName(const char* name) {
    KIV_GUARD(false);
    impl_->Layer()->SetUserAgentName(name);
    return true;
}

std::string CKivSIPLayerLib::GetUserAgentName() {
    KIV_GUARD(std::string());
    return impl_->Layer()->GetUserAgentName();
}

bool CKivSIPLayerLib::SetSessionNameSDP(const char* name) {
    KIV_GUARD(false);
    impl_->Layer()->SetSessionNameSDP(name);
    return true;
}

std::string CKivSIPLayerLib::GetSessionNameSDP() {
    KIV_GUARD(std::string());
    return impl_->Layer()->GetSessionNameSDP();
}

bool CKivSIPLayerLib::VideoCOMM(bool enable) {
    KIV_GUARD(false);
    impl_->Layer()->VideoCOMM(enable);
    return true;
}

bool CKivSIPLayerLib::DiagnosticLogSIP(bool inbound, bool outbound) {
    KIV_GUARD(false);
    impl_->Layer()->DiagnosticLogSIP(inbound, outbound);
    return true;
}

bool CKivSIPLayerLib::StartNerlowTick(int32_t tick_id, int32_t elapse_ms) {
    KIV_GUARD(false);
    impl_->Layer()->StartNerlowTick(tick_id, elapse_ms);
    return true;
}

bool CKivSIPLayerLib::StopNerlowTick(int32_t tick_id) {
    KIV_GUARD(false);
    impl_->Layer()->StopNerlowTick(tick_id);
    return true;
}

int32_t CKivSIPLayerLib::GetCallCount() {
    KIV_GUARD(0);
    return impl_->Layer()->GetCallCount();
}

bool CKivSIPLayerLib::SetRegisterExpiry(int32_t expiry) {
    impl_->Layer()->SetRegisterExpiry(expiry);
    return true;
}

bool CKivSIPLayerLib::AddUser(const char* user_name, const char* password) {
    if (UserNameTooLong(user_name)) {
        impl_->Layer()->SetErrorCode(kBadUserName);
        return false;
    }
    KIV_GUARD(false);
    return impl_->Layer()->AddUser(user_name, password);
}

void CKivSIPLayerLib::RemoveUser(const char* user_name) {
    if (UserNameTooLong(user_name)) return;
    KIV_GUARD();
    impl_->Layer()->RemoveUser(user_name);
}

bool CKivSIPLayerLib::AuthRegister(int32_t reg_id) {
    KIV_GUARD(false);
    return impl_->Layer()->AuthRegister(reg_id);
}

bool CKivSIPLayerLib::AcceptRegister(int32_t reg_id) {
    KIV_GUARD(false);
    return impl_->Layer()->AcceptRegister(reg_id);
}

bool CKivSIPLayerLib::RejectRegister(int32_t reg_id, int32_t status_code,
                                     const char* reason_phrase) {
    KIV_GUARD(false);
    return impl_->Layer()->RejectRegister(reg_id, status_code, reason_phrase);
}

int32_t CKivSIPLayerLib::SendInfoVM(const char* user_name, int32_t new_msg_count,
                                    int32_t old_msg_count, int32_t msg_waiting) {
    KIV_GUARD(-1);
    return impl_->Layer()->SendInfoVM(user_name, new_msg_count, old_msg_count, msg_waiting != 0);
}

bool CKivSIPLayerLib::AddCustomHeader(int32_t kind, const char* name, const char* value) {
    KIV_GUARD(false);
    if (static_cast<uint32_t>(kind) >= CCustomHeader::kKinds) {
        impl_->Layer()->SetErrorCode(kBadCustomHeaderKind);
        return false;
    }
    return impl_->Layer()->CustomHeaders().Add(static_cast<uint32_t>(kind), name, value);
}

bool CKivSIPLayerLib::RemoveCustomHeader(int32_t kind, const char* name) {
    KIV_GUARD(false);
    if (static_cast<uint32_t>(kind) >= CCustomHeader::kKinds) {
        impl_->Layer()->SetErrorCode(kBadCustomHeaderKind);
        return false;
    }
    impl_->Layer()->CustomHeaders().Remove(static_cast<uint32_t>(kind), name);
    return true;
}

bool CKivSIPLayerLib::RemoveCustomHeaderAll(int32_t kind) {
    KIV_GUARD(false);
    if (static_cast<uint32_t>(kind) >= CCustomHeader::kKinds) {
        impl_->Layer()->SetErrorCode(kBadCustomHeaderKind);
        return false;
    }
    impl_->Layer()->CustomHeaders().RemoveAll(static_cast<uint32_t>(kind));
    return true;
}

bool CKivSIPLayerLib::BusyLampSendStatus(const char* from_user, const char* to_user,
                                         int32_t state_id) {
    KIV_GUARD(false);
    return impl_->Layer()->BusyLampSendStatus(from_user, to_user, state_id);
}

void CKivSIPLayerLib::OnBusyLampSendStatus(const char* from_user, const char* to_user,
                                           int32_t state_id) {
    BusyLampSendStatus(from_user, to_user, state_id);
}
