#include "SIPCallPool.h"

#include <cstring>
#include <utility>

#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "engine/frame/KivRandom.h"

CSIPCallPool::CSIPCallPool(kiv::SipServiceContext& context, kiv::SipCallEvents& events)
    : context_(context),
      events_(events),
      ids_(kiv::SecureRandom32() & 0xFFFFu, kZeroStart),
      admission_(context) {}

CSIPCallPool::~CSIPCallPool() {
    // The calls go with the Call-ID table; no event is raised any more.
    ended_.RemoveAll();
    by_id_.RemoveAll();
}

bool CSIPCallPool::CallIdTable::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

int32_t CSIPCallPool::NewCallId() {
    return ids_.Draw([this](int32_t id) { return FindById(id) != nullptr; });
}

CSIPCall* CSIPCallPool::Insert(std::unique_ptr<CSIPCall> call) {
    CSIPCall* raw = call.get();
    // The key is the call's own Call-ID text, which lives as long as the call.
    if (!by_call_id_.Add(raw->GetCallIdText().c_str(), std::move(call))) return nullptr;
    by_id_.SetAt(static_cast<uint32_t>(raw->GetId()), raw);
    return raw;
}

CSIPCall* CSIPCallPool::CreateCall() {
    const int32_t id = NewCallId();
    if (id == -1) return nullptr;
    // A fresh Call-ID never meets one in the table; should it, the call is not made.
    return Insert(std::make_unique<CSIPCall>(*this, id, nullptr));
}

kiv::SipCallEntry* CSIPCallPool::FindOrCreateCall(const char* call_id, bool& created) {
    created = false;
    // An id is drawn first, also for a Call-ID that is known.
    const int32_t id = NewCallId();
    if (CSIPCall* known = FindByCallId(call_id)) return known;
    if (id == -1 || !call_id || !*call_id) return nullptr;
    CSIPCall* call = Insert(std::make_unique<CSIPCall>(*this, id, call_id));
    created = call != nullptr;
    return call;
}

kiv::SipCallEntry* CSIPCallPool::AdmitInvite(const kiv::SipInbound& in, bool& created) {
    created = false;
    const char* call_id = in.message.GetCallId();
    if (!call_id || !*call_id) return nullptr;
    if (FindByCallId(call_id)) return FindOrCreateCall(call_id, created);
    kiv::CallAdmission::Ticket ticket;
    if (!admission_.Admit(in, ticket)) return nullptr;
    CSIPCall* call = static_cast<CSIPCall*>(FindOrCreateCall(call_id, created));
    if (!call) {
        // No call identifier left: the caller learns at once instead of retrying.
        admission_.Unavailable(in);
        return nullptr;
    }
    call->ticket_ = std::move(ticket);
    admission_.Take(call->ticket_);
    return call;
}

CSIPCall* CSIPCallPool::FindById(int32_t id) const {
    return by_id_.FindValue(static_cast<uint32_t>(id));
}

CSIPCall* CSIPCallPool::FindByCallId(const char* call_id) const {
    if (!call_id) return nullptr;
    return by_call_id_.Find(call_id);
}

int32_t CSIPCallPool::FindCallIdByCallIdText(const char* call_id) {
    const CSIPCall* call = FindByCallId(call_id);
    return call && !call->IsEnded() ? call->GetId() : -1;
}

void CSIPCallPool::MarkEnded(CSIPCall* call) {
    if (!call || call->IsEnded()) return;
    CSIPCall* listed = nullptr;
    if (!by_id_.Lookup(static_cast<uint32_t>(call->GetId()), listed) || listed != call) return;
    by_id_.RemoveKey(static_cast<uint32_t>(call->GetId()));
    call->reap_mark_ = false;
    call->ended_node_ = ended_.AddTail(call);
}

void CSIPCallPool::Remove(CSIPCall* call) {
    if (!call || call->removed_) return;
    const int32_t id = call->GetId();
    CSIPCall* listed = nullptr;
    if (by_id_.Lookup(static_cast<uint32_t>(id), listed) && listed == call)
        by_id_.RemoveKey(static_cast<uint32_t>(id));
    if (call->ended_node_) {
        ended_.RemoveAt(call->ended_node_);
        call->ended_node_ = nullptr;
    }
    std::unique_ptr<CSIPCall> owned = by_call_id_.Take(call->GetCallIdText().c_str());
    call->removed_ = true;
    admission_.Give(call->ticket_);
    events_.RaiseCallRemoved(id);
    if (holds_ > 0) doomed_.push_back(std::move(owned));
}

CSIPCallPool::RemovalHold::~RemovalHold() {
    if (--pool_.holds_ == 0) pool_.doomed_.clear();
}

void CSIPCallPool::RemoveCall(kiv::SipCallEntry* call) {
    Remove(static_cast<CSIPCall*>(call));
}

void CSIPCallPool::RemoveCallById(int32_t call_id) {
    Remove(FindById(call_id));
}

std::vector<CSIPCall*> CSIPCallPool::Snapshot() const {
    std::vector<CSIPCall*> calls;
    calls.reserve(static_cast<size_t>(by_call_id_.GetCount()));
    by_call_id_.ForEach([&](const char*, CSIPCall& call) { calls.push_back(&call); });
    return calls;
}

void CSIPCallPool::TickCalls() {
    if (ticking_) return;
    const std::vector<CSIPCall*> calls = Snapshot();
    ticking_ = true;
    {
        const RemovalHold hold(*this);
        for (CSIPCall* call : calls) {
            if (!call->removed_) call->Tick();
            if (!call->removed_) call->TickBye();
            if (!call->removed_) SettleEnded(call);
        }
    }
    ticking_ = false;
}

void CSIPCallPool::SettleEnded(CSIPCall* call) {
    if (!call->IsEnded()) return;
    if (call->RefusalOver()) {
        Remove(call);
    } else if (!call->HoldsRefusal()) {
        admission_.Give(call->ticket_);
    }
}

void CSIPCallPool::SweepCalls() {
    const std::vector<CSIPCall*> calls = Snapshot();
    const RemovalHold hold(*this);
    for (CSIPCall* call : calls) {
        if (call->removed_) continue;
        if (call->IsActive() || call->IsEnded()) {
            call->sweep_mark1_ = false;
        } else if (call->sweep_mark2_) {
            // Reported cancelled at the sweep before: now out of the host's reach.
            MarkEnded(call);
        } else if (call->sweep_mark1_) {
            call->sweep_mark2_ = true;
            if (context_.MediaBridge()) context_.MediaBridge()->ReleaseCallMedia(call->GetId());
            events_.RaiseCallCancelled(call->GetId());
        } else {
            call->sweep_mark1_ = true;
        }
    }
}

void CSIPCallPool::StepSessionTimers() {
    const std::vector<CSIPCall*> calls = Snapshot();
    const RemovalHold hold(*this);
    for (CSIPCall* call : calls) {
        if (!call->removed_) call->StepSessionTimer();
    }
}

void CSIPCallPool::WatchRtp() {
    const std::vector<CSIPCall*> calls = Snapshot();
    const RemovalHold hold(*this);
    for (CSIPCall* call : calls) {
        if (!call->removed_) call->WatchRtp(rtp_limit_);
    }
}

void CSIPCallPool::ReapEndedCalls() {
    const RemovalHold hold(*this);
    std::vector<CSIPCall*> ripe;
    for (auto pos = ended_.GetHeadPosition(); pos;) {
        CSIPCall* call = *ended_.GetNext(pos);
        if (call->reap_mark_) {
            ripe.push_back(call);
        } else {
            call->reap_mark_ = true;
        }
    }
    for (CSIPCall* call : ripe) Remove(call);
}

void CSIPCallPool::OnLayerTimer(uint32_t timer_id) {
    switch (timer_id) {
        case kiv::kTimer2s:
            TickCalls();
            break;
        case kiv::kTimer10s:
            StepSessionTimers();
            break;
        case kiv::kTimer20s:
            ReapEndedCalls();
            break;
        case kiv::kTimer60s:
            WatchRtp();
            break;
        case kiv::kTimer240s:
            SweepCalls();
            break;
        default:
            break;
    }
}

namespace kiv {

// A call service without an admission of its own takes every INVITE.
SipCallEntry* SipCallService::AdmitInvite(const SipInbound& in, bool& created) {
    return FindOrCreateCall(in.message.GetCallId(), created);
}

}  // namespace kiv
