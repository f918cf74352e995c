#include "NotifyMsgPool.h"

#include <atomic>

#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "engine/frame/KivRandom.h"

namespace {

constexpr int32_t kCannotBuild = 229;

// Message ids: process-wide, from a random start; -1 and 0 are skipped.
std::atomic<int32_t> g_notify_id{-1};

int32_t NextNotifyId() {
    int32_t current = g_notify_id.load();
    if (current == -1) {
        const int32_t start = kiv::Rand15();
        g_notify_id.compare_exchange_strong(current, start ? start : 1742);
    }
    for (;;) {
        const int32_t id = g_notify_id.fetch_add(1) + 1;
        if (id != -1 && id != 0) return id;
    }
}

}  // namespace

CNotifyMsg::CNotifyMsg(kiv::SipServiceContext& context, CNotifyMsgPool& pool, int32_t id)
    : CObjNOTIFY(context), pool_(pool), id_(id) {
    char call_id[kiv::kCallIdSize];
    kiv::MakeCallId(call_id, sizeof call_id);
    call_id_ = call_id;
}

void CNotifyMsg::OnNotifyTimeout() {
    pool_.OnTimeout(*this);
}

CNotifyMsgPool::CNotifyMsgPool(kiv::SipServiceContext& context, kiv::SipNotifyEvents& events)
    : context_(context), events_(events) {}

CNotifyMsgPool::~CNotifyMsgPool() = default;

int32_t CNotifyMsgPool::SendNotifyMsg(const kiv::SipRequestTarget& target,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& values) {
    auto msg = std::make_unique<CNotifyMsg>(context_, *this, NextNotifyId());
    msg->SetNotifyHeaders(names, values);
    kiv::ArenaBuffer<16384> arena;
    const char* uri = kiv::BareUri(target.to.c_str(), arena);
    CObjNOTIFY::Notify n;
    n.call_id = msg->CallId().c_str();
    n.from = target.from.c_str();
    n.to = target.to.c_str();
    n.request_uri = uri;
    n.dest_host = target.dest_host.c_str();
    n.dest_host_port = target.dest_host_port;
    n.dest_ip = target.dest_ip;
    n.dest_port = target.dest_port;
    n.local_host = target.local_host.c_str();
    n.local_port = target.local_port;
    if (!uri || !msg->SendNotify(n)) {
        last_error_ = kCannotBuild;
        return -1;
    }
    const int32_t id = msg->Id();
    messages_[msg->CallId()] = std::move(msg);
    return id;
}

bool CNotifyMsgPool::OnResponseNOTIFY(const kiv::SipInbound& in) {
    const char* call_id = in.message.GetCallId();
    if (!call_id) return false;
    const auto found = messages_.find(call_id);
    if (found == messages_.end()) return false;
    CNotifyMsg& msg = *found->second;
    const CObjNOTIFY::Outcome outcome = msg.OnNotifyResponse(in);
    // An answer that does not name the request (CSeq and branch) is not taken.
    if (outcome == CObjNOTIFY::Outcome::kNone) return false;
    if (outcome == CObjNOTIFY::Outcome::kProvisional) return true;
    const int32_t id = msg.Id();
    const int32_t status = in.message.GetStatusCode();
    const std::string reason = in.message.GetReasonPhrase() ? in.message.GetReasonPhrase() : "";
    messages_.erase(found);
    if (status >= 200 && status < 300) {
        events_.RaiseSendNotifyMsgSuccess(id);
    } else {
        events_.RaiseSendNotifyMsgFailed(id, status, reason.c_str());
    }
    return true;
}

void CNotifyMsgPool::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) OnTick();
}

void CNotifyMsgPool::OnTick() {
    retired_.clear();
    // An event may make the host send or stop: step a snapshot, looked up afresh.
    std::vector<std::string> call_ids;
    call_ids.reserve(messages_.size());
    for (const auto& entry : messages_) call_ids.push_back(entry.first);
    for (const std::string& call_id : call_ids) {
        const auto found = messages_.find(call_id);
        if (found != messages_.end()) found->second->OnNotifyTick();
    }
}

void CNotifyMsgPool::OnTimeout(CNotifyMsg& msg) {
    const auto found = messages_.find(msg.CallId());
    if (found == messages_.end()) return;
    const int32_t id = msg.Id();
    retired_.push_back(std::move(found->second));
    messages_.erase(found);
    events_.RaiseSendNotifyMsgFailed(id, 408, "Request Timeout");
}

void CNotifyMsgPool::Clear() {
    messages_.clear();
    retired_.clear();
}
