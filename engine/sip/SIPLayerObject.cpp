#include "SIPLayerObject.h"

#include "BusyLampSIP.h"
#include "ChatMsgSIP.h"
#include "ChatSubScrbSIP.h"
#include "DetectDigitINFO.h"
#include "LineService.h"
#include "MediaLayer.h"
#include "MediaWorkerCount.h"
#include "NotifyMsgPool.h"
#include "RecordCallPoolREC.h"
#include "Registrar.h"
#include "ReqGeneral.h"
#include "SIPCallPool.h"
#include "SIPGlobals.h"
#include "SIPLayerLibImpl.h"
#include "SIPLayerTick.h"
#include "engine/frame/KivClock.h"
#include "engine/frame/KivSocketUDP.h"

namespace {

constexpr int32_t kSocketFailed = 216;
constexpr int32_t kTickFailed = 217;
constexpr int32_t kRouteRefused = 257;

CSIPLayerObject* g_layer = nullptr;

}  // namespace

CSIPLayerObject::CSIPLayerObject()
    : routes_(kiv::SystemNetworkInfo(), this),
      socket_(std::make_unique<CSocketSIP>(this)),
      tick_window_(std::make_unique<CNerlowTickWnd>(
          [this](uint32_t tick_id) { RaiseNerlowTick(static_cast<int32_t>(tick_id)); })),
      tick_(std::make_unique<CSIPLayerTick>([this](uint32_t timer_id) { OnLayerTimer(timer_id); })),
      log_(std::make_unique<CLogSIP>(this)),
      hosts_([](const char* host) { return CKivSocketUDP::ResolveHost(host); }) {
    g_layer = this;
    transport_ = socket_.get();
    rate_limit_.SetTrunkTest(
        [this](uint32_t ip, uint16_t port) { return IsTrunkSource(ip, port); });
    hosts_.SetFailureReport(
        [this](const std::string& host, const char* why) { ReportFailedLookup(host, why); });
    services_.calls = std::make_unique<CSIPCallPool>(*this, *this);
    services_.registrar = std::make_unique<kiv::Registrar>(*this, *this);
    services_.lines = std::make_unique<kiv::LineService>(*this, *this);
    services_.pending_requests = std::make_unique<CReqGENERAL>(*this, *this);
    services_.media = std::make_unique<CMediaLayer>(*this);
    services_.info_digits = std::make_unique<CDetectDigitINFO>(*this);
    services_.notify_tracker = std::make_unique<CNotifyMsgPool>(*this, *this);
    services_.busy_lamp = std::make_unique<CBusyLampSIP>(*this, *this);
    services_.chat_subscriptions = std::make_unique<CChatSubScrbSIP>(*this, *this);
    services_.recording_pairs = std::make_unique<CRecordCallPoolREC>(
        *this, [this](int32_t leg_call_id) { CloseRecordingLeg(leg_call_id); });
}

CSIPLayerObject::~CSIPLayerObject() {
    tick_->Stop();
    socket_->Close();
    tick_window_->Stop();
    if (services_.media) services_.media->Stop();
    services_ = kiv::SipServiceSet{};
    if (g_layer == this) g_layer = nullptr;
}

CSIPLayerObject* CSIPLayerObject::Instance() {
    return g_layer;
}

void CSIPLayerObject::StoreListenSettings(const char* domain_realm, const char* sip_listen_ip,
                                          int32_t sip_listen_port, const char* rtp_listen_ip) {
    const std::string sip_ip = sip_listen_ip ? sip_listen_ip : "";
    const std::string rtp_ip = rtp_listen_ip && *rtp_listen_ip ? rtp_listen_ip : sip_ip;
    const std::string realm = domain_realm && *domain_realm ? domain_realm : sip_ip;
    sip_listen_ip_ = sip_ip;
    rtp_listen_ip_ = rtp_ip;
    domain_realm_ = realm;
    routes_.Reset();
    routes_.SetSipPort(sip_listen_port);
    if (!sip_listen_ip_.empty()) routes_.AddRouteSIP(sip_listen_ip_, "");
    if (!rtp_listen_ip_.empty()) routes_.AddRouteRTP(rtp_listen_ip_, "");
}

bool CSIPLayerObject::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                 int32_t sip_listen_port, const char* rtp_listen_ip,
                                 int32_t rtp_listen_port, CSIPLayerLibImpl* sink) {
    sink_ = sink;
    routes_.Reset();
    const std::string sip_ip = sip_listen_ip ? sip_listen_ip : "";
    const std::string rtp_ip = rtp_listen_ip && *rtp_listen_ip ? rtp_listen_ip : sip_ip;
    const std::string realm = domain_realm && *domain_realm ? domain_realm : sip_ip;

    if (!tick_->Start(manual_tick_) || !tick_window_->Start()) {
        UnInitialize();
        last_error_ = kTickFailed;
        return false;
    }
    if (!socket_->Open(sip_ip.c_str(), sip_listen_port)) {
        UnInitialize();
        last_error_ = kSocketFailed;
        return false;
    }
    // Port 0 asks for any free port: the layer then advertises the one it got.
    const int32_t port = sip_listen_port != 0 ? sip_listen_port : socket_->GetLocalPort();
    sip_listen_ip_ = sip_ip;
    rtp_listen_ip_ = rtp_ip;
    domain_realm_ = realm;
    if (services_.media) {
        const int32_t code =
            services_.media->Start(GetMediaWorkerCount(), rtp_listen_ip_.c_str(), rtp_listen_port);
        if (code != 0) {
            last_error_ = code;
            return false;
        }
    }
    log_->Configure(false, false);
    services_.chat_messages = std::make_unique<CChatMsgSIP>(*this, *this);
    routes_.SetSipPort(port);
    if (!sip_listen_ip_.empty()) routes_.AddRouteSIP(sip_listen_ip_, "");
    if (!rtp_listen_ip_.empty()) routes_.AddRouteRTP(rtp_listen_ip_, "");
    return true;
}

void CSIPLayerObject::UnInitialize() {
    tick_->Stop();
    if (services_.media) services_.media->Stop();
    socket_->Close();
    tick_window_->Stop();
    if (services_.recording_pairs) services_.recording_pairs->Clear();
    if (services_.notify_tracker) services_.notify_tracker->Clear();
    // Registration exchanges end with the socket they ran on; the lines stay.
    if (services_.lines) services_.lines->DropRegistrations();
    custom_headers_.Clear();
    services_.chat_messages.reset();
    // What waited for a name lookup had nowhere to go any more.
    hosts_.Clear();
}

void CSIPLayerObject::SetUserAgentName(const char* name) {
    kiv::SetUserAgentText(name);
}
std::string CSIPLayerObject::GetUserAgentName() const {
    return kiv::UserAgentText();
}
void CSIPLayerObject::SetSessionNameSDP(const char* name) {
    kiv::SetSessionNameSDP(name);
}
std::string CSIPLayerObject::GetSessionNameSDP() const {
    return kiv::SessionNameSDP();
}

bool CSIPLayerObject::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    if (!assigned_ip || !*assigned_ip || !sip_listen_ip_.empty()) {
        last_error_ = kRouteRefused;
        return false;
    }
    // True once past these checks, whether or not the table takes the pair.
    routes_.AddRouteSIP(assigned_ip, router_ip ? router_ip : "");
    return true;
}

bool CSIPLayerObject::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    if (!assigned_ip || !*assigned_ip || !rtp_listen_ip_.empty()) {
        last_error_ = kRouteRefused;
        return false;
    }
    routes_.AddRouteRTP(assigned_ip, router_ip ? router_ip : "");
    return true;
}

void CSIPLayerObject::SetRegisterExpiry(int32_t expiry) {
    register_expiry_ = expiry;
    if (services_.registrar) services_.registrar->SetExpiry(expiry);
}

uint32_t CSIPLayerObject::ResolveHost(const char* host) {
    return host ? hosts_.Resolve(host, kiv::TickCount()) : 0;
}

const CUserObject* CSIPLayerObject::FindUser(const char* user) {
    return services_.registrar ? services_.registrar->FindUser(user) : nullptr;
}

bool CSIPLayerObject::LineProxy(int32_t line_id, std::string& proxy) {
    return services_.lines && services_.lines->LineProxy(line_id, proxy);
}

int32_t CSIPLayerObject::GetMediaWorkerCount() const {
    return kiv::MediaWorkerCount(kiv::ReadProcessorInfo());
}

bool CSIPLayerObject::SetListenPortRangeRTP(int32_t first_port, int32_t last_port) {
    if (!services_.media) {
        last_error_ = kiv::SipMediaBridge::kUnknownId;
        return false;
    }
    if (services_.media->SetPortRangeRTP(first_port, last_port)) return true;
    last_error_ = services_.media->GetErrorCode();
    return false;
}

void CSIPLayerObject::VoiceSessionLost(bool enable, int32_t timeout) {
    if (services_.media) services_.media->SetVoiceLostTimer(enable, timeout);
}

void CSIPLayerObject::StartNerlowTick(int32_t tick_id, int32_t elapse_ms) {
    tick_window_->SetTimer(static_cast<uint32_t>(tick_id), static_cast<uint32_t>(elapse_ms));
}

void CSIPLayerObject::StopNerlowTick(int32_t tick_id) {
    tick_window_->KillTimer(static_cast<uint32_t>(tick_id));
}

int32_t CSIPLayerObject::GetCallCount() const {
    return services_.calls ? services_.calls->CallCount() : 0;
}

bool CSIPLayerObject::IsTickStarted() const {
    return tick_->IsStarted();
}

void CSIPLayerObject::SetTransport(kiv::SipTransport* transport) {
    transport_ = transport ? transport : socket_.get();
}

void CSIPLayerObject::OnLayerTimer(uint32_t timer_id) {
    kiv::SipServiceSet& s = services_;
    // Each service is looked up when its turn comes: an event raised by an
    // earlier one may have made the host stop the layer, which drops the chat
    // message service.
    auto run = [timer_id](auto& service) {
        if (service) service->OnLayerTimer(timer_id);
    };
    // Each timer runs its services in this order.
    switch (timer_id) {
        case kiv::kTimer2s:
            run(s.calls);
            run(s.lines);
            run(s.pending_requests);
            run(s.notify_tracker);
            run(s.chat_messages);
            run(s.busy_lamp);
            run(s.chat_subscriptions);
            break;
        case kiv::kTimer60s:
            credentials_.Sweep();
            run(s.registrar);
            run(s.info_digits);
            run(s.chat_messages);
            run(s.calls);  // the RTP watch of connected calls
            break;
        case kiv::kTimer10s:
            run(s.lines);
            run(s.registrar);
            run(s.calls);  // session timers
            break;
        case kiv::kTimer30s:
            run(s.chat_subscriptions);
            break;
        case kiv::kTimer20s:
        case kiv::kTimer240s:
            run(s.calls);
            break;
        default:
            break;
    }
}
