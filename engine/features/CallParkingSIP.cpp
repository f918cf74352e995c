#include "engine/features/CallParkingSIP.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int32_t kBadParameter = 247;
constexpr int32_t kInvalidId = 251;
constexpr int32_t kAlreadyExists = 252;
constexpr int32_t kDoesNotExist = 253;
constexpr int32_t kNoFreeChannel = 259;

}  // namespace

// ---- root ----

CNerlowCallParkingRoot::CNerlowCallParkingRoot() : hub_join_(Hub(), this) {
    RegisterCallSessionRoot(kCallRootParking);
}

int32_t CNerlowCallParkingRoot::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

int32_t CNerlowCallParkingRoot::FailFromHub(int32_t fail_value) {
    const int32_t code = Join().GetHubError();
    return Fail(code != 0 ? code : kBadParameter, fail_value);
}

// ---- slots ----

void CKivCallParkingData::PutSlot(int32_t slot, const CCallParkingSessionDetails& parked) {
    slots_.Add(slot, std::make_unique<CCallParkingSessionDetails>(parked));
    std::vector<int32_t>& numbers = by_session_[parked.session];
    if (std::find(numbers.begin(), numbers.end(), slot) == numbers.end()) numbers.push_back(slot);
}

void CKivCallParkingData::FreeSlot(int32_t slot) {
    std::unique_ptr<CCallParkingSessionDetails> parked = slots_.Take(slot);
    if (!parked) return;
    auto it = by_session_.find(parked->session);
    if (it == by_session_.end()) return;
    std::vector<int32_t>& numbers = it->second;
    numbers.erase(std::remove(numbers.begin(), numbers.end(), slot), numbers.end());
    if (numbers.empty()) {
        by_session_.erase(it);
        kiv::ShrinkIndex(by_session_);
    }
}

const CCallParkingSessionDetails* CKivCallParkingData::FindParked(int32_t slot) {
    const CCallParkingSessionDetails* parked = slots_.Find(slot);
    if (!parked) return nullptr;
    if (Join().IsLegThere(parked->session, parked->channel, parked->call)) return parked;
    FreeSlot(slot);
    return nullptr;
}

template <class GONE>
void CKivCallParkingData::FreeSlotsOf(int32_t session, GONE gone) {
    auto it = by_session_.find(session);
    if (it == by_session_.end()) return;
    const std::vector<int32_t> numbers = it->second;
    for (int32_t slot : numbers) {
        const CCallParkingSessionDetails* parked = slots_.Find(slot);
        if (parked && parked->session == session && gone(*parked)) FreeSlot(slot);
    }
}

void CKivCallParkingData::OnSessionCallRemoved(int32_t session, int32_t channel, int32_t,
                                               const char*) {
    FreeSlotsOf(session, [&](const CCallParkingSessionDetails& parked) {
        return parked.channel == channel;
    });
}

void CKivCallParkingData::OnSessionClosed(int32_t session, int32_t, int32_t) {
    FreeSlotsOf(session, [](const CCallParkingSessionDetails&) { return true; });
}

// ---- requests ----

int32_t CNerlowCallParking::ParkCallSession(int32_t session, int32_t channel, int32_t slot) {
    CCallParkingSessionDetails parked;
    parked.session = session;
    parked.channel = channel;
    parked.call = Join().CallOnChannel(session, channel);
    if (parked.call == -1) return Fail(kInvalidId);
    if (FindParked(slot)) return Fail(kAlreadyExists);
    PutSlot(slot, parked);
    return 1;
}

int32_t CNerlowCallParking::ConnectToParkedCallSession(int32_t session, int32_t /*channel*/,
                                                       int32_t slot) {
    const CCallParkingSessionDetails* found = FindParked(slot);
    if (!found) return Fail(kDoesNotExist);
    const CCallParkingSessionDetails parked = *found;
    // Refusals that leave the parked caller where it is keep the slot.
    if (parked.session == session) return Fail(kBadParameter);
    if (Join().GetFreeChannel(session) == -1) return Fail(kNoFreeChannel);
    FreeSlot(slot);
    if (!Join().MoveSessionCall(parked.session, parked.channel, session)) return FailFromHub();
    // The retrieving call is answered unless it is already.
    if (!Join().WaitsForAnswer(session)) return 1;
    return Join().AnswerSessionCall(session) ? 1 : FailFromHub();
}
