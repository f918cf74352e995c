#include "LineRegPool.h"

#include "SIPMessage.h"
#include "engine/frame/KivRandom.h"

CLineRegPool::Busy::~Busy() {
    if (--pool_.busy_ == 0) pool_.retired_.clear();
}

CLineRegPool::CLineRegPool(kiv::SipServiceContext& context, kiv::SipLineEvents& events)
    : context_(context), events_(events) {}

CLineRegPool::~CLineRegPool() {
    by_call_id_.RemoveAll();
    by_line_.RemoveAll();
}

int32_t CLineRegPool::NextCSeq() {
    if (cseq_ == 0) {
        // A start nobody can predict, with room below 2^31 for the counting.
        cseq_ = static_cast<int32_t>(1 + kiv::SecureRandom32() % 0x40000000u);
    }
    const int32_t number = cseq_;
    cseq_ = cseq_ >= INT32_MAX - 1 ? 1 : cseq_ + 1;
    return number;
}

void CLineRegPool::Retire(std::unique_ptr<CLineReg> reg) {
    if (!reg) return;
    by_call_id_.RemoveKey(reg->CallId());
    reg->removed = true;
    if (busy_ == 0) return;  // nothing of it is in use: it goes now
    retired_.push_back(std::move(reg));
}

void CLineRegPool::RemoveLineReg(int32_t line_id) {
    Retire(by_line_.Take(line_id));
}

void CLineRegPool::RemoveAll() {
    std::vector<int32_t> ids;
    by_line_.ForEach([&](int32_t id, CLineReg&) { ids.push_back(id); });
    for (const int32_t id : ids) RemoveLineReg(id);
}

int32_t CLineRegPool::RegisterLine(int32_t line_id, int32_t expiry, const char* address_of_record,
                                   const CLineRegAccount& account,
                                   const kiv::SipLineTarget& target) {
    Busy busy(*this);
    RemoveLineReg(line_id);
    auto fresh = std::make_unique<CLineReg>(*this, line_id, address_of_record);
    CLineReg* reg = fresh.get();
    by_line_.Add(line_id, std::move(fresh));
    by_call_id_.SetAt(reg->CallId(), reg);
    if (!reg->Register(expiry, account, target)) {
        RemoveLineReg(line_id);
        return kCannotBuildRegister;
    }
    return 0;
}

int32_t CLineRegPool::UnRegisterLine(int32_t line_id, const CLineRegAccount& account,
                                     const kiv::SipLineTarget& target) {
    Busy busy(*this);
    CLineReg* reg = Find(line_id);
    if (!reg) return kNotRegistered;
    return reg->UnRegister(account, target) ? 0 : kCannotBuildUnRegister;
}

void CLineRegPool::OnResponse(const kiv::SipInbound& in) {
    const char* call_id = in.message.GetCallId();
    if (!call_id) return;
    Busy busy(*this);
    CLineReg* reg = by_call_id_.FindValue(call_id);
    if (reg) reg->OnResponse(in);
}

void CLineRegPool::Tick() {
    Busy busy(*this);
    // What the events of one registration do to the others (a removed line,
    // a line registered anew) is seen by the walk: taken-out registrations
    // are skipped, new ones wait for the next tick.
    std::vector<CLineReg*> regs;
    regs.reserve(static_cast<size_t>(by_line_.GetCount()));
    by_line_.ForEach([&](int32_t, CLineReg& reg) { regs.push_back(&reg); });
    for (CLineReg* reg : regs) {
        if (!reg->removed) reg->Tick(counter_);
    }
    counter_ += 2;
}

void CLineRegPool::KeepAlive() {
    Busy busy(*this);
    by_line_.ForEach([](int32_t, CLineReg& reg) { reg.KeepAlive(); });
}
