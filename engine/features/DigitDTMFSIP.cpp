#include "engine/features/DigitDTMFSIP.h"

#include <cstdio>

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

// Digit numbers as the SIP layer reports them, 0 to 16.
constexpr char kDigitChars[] = "0123456789*#ABCDR";
constexpr int32_t kDigitCount = static_cast<int32_t>(sizeof(kDigitChars) - 1);

// The channel a request or a digit acts on: 0, or 1 for any other value.
int32_t LegChannel(int32_t channel) {
    return channel == 0 ? 0 : 1;
}

}  // namespace

// ---- timer part ----

CNerlowDigitDTMFWnd::CNerlowDigitDTMFWnd() = default;

CNerlowDigitDTMFWnd::~CNerlowDigitDTMFWnd() {
    Stop();
}

std::string CNerlowDigitDTMFWnd::LegKey(int32_t session, int32_t channel) {
    char key[32];
    std::snprintf(key, sizeof key, "%d-%d", session, channel);
    return key;
}

uint32_t CNerlowDigitDTMFWnd::NextTimerId() {
    ++timer_counter_;
    if (timer_counter_ == 0 || timer_counter_ == 0xFFFFFFFFu) timer_counter_ = 1;
    return timer_counter_;
}

uint32_t CNerlowDigitDTMFWnd::TimerIdOf(int32_t session, int32_t channel) const {
    auto it = timers_by_leg_.find(LegKey(session, channel));
    return it == timers_by_leg_.end() ? 0 : it->second->timer_id;
}

bool CNerlowDigitDTMFWnd::HasLegTimer(int32_t session, int32_t channel) const {
    return timers_by_leg_.count(LegKey(session, channel)) != 0;
}

uint32_t CNerlowDigitDTMFWnd::ArmLegTimer(int32_t session, int32_t channel, uint32_t period_ms) {
    auto record = std::make_unique<CNerlowDigitDTMFWndDetail>();
    record->session = session;
    record->channel = channel;
    record->timer_id = NextTimerId();
    record->key = LegKey(session, channel);
    const uint32_t id = record->timer_id;
    timers_by_leg_[record->key] = record.get();
    timers_by_id_[id] = std::move(record);
    SetTimer(id, period_ms);
    return id;
}

void CNerlowDigitDTMFWnd::StopLegTimer(int32_t session, int32_t channel) {
    auto it = timers_by_leg_.find(LegKey(session, channel));
    if (it == timers_by_leg_.end()) return;
    const uint32_t id = it->second->timer_id;
    KillTimer(id);
    timers_by_leg_.erase(it);
    timers_by_id_.erase(id);
}

void CNerlowDigitDTMFWnd::OnTimer(uint32_t timer_id) {
    auto it = timers_by_id_.find(timer_id);
    if (it == timers_by_id_.end()) return;
    QuietPeriodElapsed(it->second->session, it->second->channel);
}

// ---- module ----

CNerlowDigitDTMF::CNerlowDigitDTMF() {
    RegisterCallSessionRoot(kCallRootDigitDTMF);
}

CNerlowDigitDTMF::~CNerlowDigitDTMF() {
    // No expiry may reach this object's handlers once it is going.
    Stop();
}

int32_t CNerlowDigitDTMF::CopyHubError(int32_t fail_value) {
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return fail_value;
}

bool CNerlowDigitDTMF::StartTimerWindow() {
    CKivTimerUI::Stop();
    return CKivTimerUI::Start();
}

int32_t CNerlowDigitDTMF::SwitchDetection(int32_t session, int32_t channel, int32_t type,
                                          int32_t enable) {
    return DetectSessionDigits(session, channel, type, enable);
}

int32_t CNerlowDigitDTMF::SendDTMFCallSession(int32_t session, int32_t channel, int32_t type,
                                              int32_t digit) {
    return SendSessionDigit(session, channel, type, digit) ? 1 : CopyHubError();
}

int32_t CNerlowDigitDTMF::DetectDigitDTMF(int32_t session, int32_t channel, int32_t type,
                                          int32_t enable, int32_t milli_sec_timeout) {
    const int32_t leg = LegChannel(channel);
    StopLegTimer(session, leg);
    SwitchDetection(session, leg, type, 0);
    if (!enable) return 1;
    if (milli_sec_timeout == -1) {
        return SwitchDetection(session, leg, type, 1) ? 1 : CopyHubError();
    }
    if (!timer_started_) {
        if (!StartTimerWindow()) {
            SwitchDetection(session, leg, type, 0);
            last_error_ = kEnableFailed;
            return 0;
        }
        timer_started_ = 1;
    }
    const uint32_t period = milli_sec_timeout < kMinPeriodMs
                                ? static_cast<uint32_t>(kMinPeriodMs)
                                : static_cast<uint32_t>(milli_sec_timeout);
    ArmLegTimer(session, leg, period);
    if (SwitchDetection(session, leg, type, 1)) return 1;
    CopyHubError();
    StopLegTimer(session, leg);
    SwitchDetection(session, leg, type, 0);
    return 0;
}

std::string CNerlowDigitDTMF::CollectedDigits(int32_t session, int32_t channel) const {
    auto it = collections_.find(LegKey(session, channel));
    return it == collections_.end() ? std::string() : it->second->digits;
}

void CNerlowDigitDTMF::OnSessionDigitDTMF(int32_t session, int32_t channel, int32_t digit) {
    // A number outside the table is never used to index it.
    if (digit < 0 || digit >= kDigitCount) return;
    const char c = kDigitChars[digit];
    const int32_t leg = LegChannel(channel);
    if (!HasLegTimer(session, leg)) {
        const char text[2] = {c, '\0'};
        Detected(session, leg, text);
        return;
    }
    std::unique_ptr<CNerlowDigitDTMFDetails>& entry = collections_[LegKey(session, leg)];
    if (!entry) {
        entry = std::make_unique<CNerlowDigitDTMFDetails>();
        entry->session = session;
        entry->channel = leg;
    }
    entry->digits.push_back(c);
    entry->quiet = 0;
}

void CNerlowDigitDTMF::QuietPeriodElapsed(int32_t session, int32_t channel) {
    auto it = collections_.find(LegKey(session, channel));
    if (it == collections_.end()) return;
    if (!it->second->quiet) {
        it->second->quiet = 1;
        return;
    }
    // Out of the map before the event: the host may ask for more at once.
    const std::string digits = std::move(it->second->digits);
    collections_.erase(it);
    Detected(session, channel, digits.c_str());
}

void CNerlowDigitDTMF::ForgetLeg(int32_t session, int32_t channel) {
    StopLegTimer(session, channel);
    collections_.erase(LegKey(session, channel));
}

void CNerlowDigitDTMF::OnSessionCallRemoved(int32_t session, int32_t channel, int32_t /*peer_type*/,
                                            const char* /*peer_name*/) {
    const int32_t leg = LegChannel(channel);
    ForgetLeg(session, leg);
    SwitchDetection(session, leg, -1, 0);
}

void CNerlowDigitDTMF::OnSessionClosed(int32_t session, int32_t /*channel*/, int32_t /*reason*/) {
    ForgetLeg(session, 0);
    ForgetLeg(session, 1);
}

void CKivDigitDTMF::Detected(int32_t session, int32_t channel, const char* digits) {
    if (core_) core_->OnDetectedDigitDTMF(session, channel, digits);
}
