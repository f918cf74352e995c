#include "Tick.h"

namespace {

// Seconds after the start of a schedule at which a slot retransmits.
constexpr int32_t kSlotSchedule[] = {0, 2, 4, 6, 8};
constexpr int32_t kSlotSteps = 5;
constexpr int32_t kByeSchedule[] = {0, 2, 4, 6, 8, -1};

}  // namespace

CTick::~CTick() {
    if (destroyed_) *destroyed_ = true;
}

void CTick::StopSlot(Slot& slot) {
    slot.counter = kIdle;
    slot.text1.clear();
    slot.text2.clear();
    ++slot.generation;
}

void CTick::Arm(Slot& slot, int32_t kind, const char* text1, const char* text2, int32_t value,
                bool retransmit, int32_t counter) {
    slot.kind = kind;
    slot.text1 = text1 ? text1 : "";
    slot.text2 = text2 ? text2 : "";
    slot.value = value;
    slot.retransmit = retransmit;
    slot.position = 0;
    slot.counter = counter;
    ++slot.generation;
}

void CTick::ArmTimeout(int32_t kind) {
    Arm(slots_[0], kind, nullptr, nullptr, -1, false, 0);
}

void CTick::ArmRetransmit(int32_t kind, const char* text1, const char* text2, int32_t value) {
    Arm(slots_[0], kind, text1, text2, value, true, -2);
}

void CTick::ArmSecondary(const char* text1, const char* text2, int32_t value) {
    Arm(slots_[1], kSecondaryKind, text1, text2, value, true, 0);
}

void CTick::StartCountdown(int32_t seconds) {
    countdown_stopped_ = 0;
    countdown_ = seconds;
}

bool CTick::StepSlot(int index, const bool& destroyed) {
    Slot& slot = slots_[index];
    if (slot.counter == kIdle) return true;
    if (slot.counter == kTimeoutAt) {
        const int32_t kind = slot.kind;
        StopSlot(slot);  // idle before the handler, which may arm it again
        OnTimeout(kind);
        return !destroyed;
    }
    const uint32_t generation = slot.generation;
    if (slot.retransmit && slot.position < kSlotSteps &&
        slot.counter == kSlotSchedule[slot.position]) {
        ++slot.position;
        // Copies: the handler may stop or re-arm the slot.
        const std::string text1 = slot.text1, text2 = slot.text2;
        OnRetransmit(slot.kind, text1, text2, slot.value);
        if (destroyed) return false;
    }
    if (slot.generation == generation) slot.counter += 2;
    return true;
}

void CTick::Tick() {
    bool destroyed = false;
    destroyed_ = &destroyed;
    if (!StepSlot(0, destroyed) || !StepSlot(1, destroyed)) return;
    if (countdown_stopped_ == 0) {
        countdown_ -= 2;
        if (countdown_ <= 0) {
            countdown_stopped_ = 1;
            OnCountdownEnded();
            if (destroyed) return;
        }
    }
    destroyed_ = nullptr;
}

CTickBYE::~CTickBYE() {
    if (destroyed_) *destroyed_ = true;
}

void CTickBYE::Arm(const char* text1, const char* text2, int32_t value) {
    text1_ = text1 ? text1 : "";
    text2_ = text2 ? text2 : "";
    value_ = value;
    position_ = 0;
    counter_ = -2;
}

void CTickBYE::Tick() {
    if (position_ == -1) return;
    bool destroyed = false;
    destroyed_ = &destroyed;
    counter_ += 2;
    const int32_t entry = kByeSchedule[position_];
    if (entry == -1) {
        const int32_t position = position_;
        position_ = -1;
        OnTimeout(position);
    } else if (entry == counter_) {
        ++position_;
        const std::string text1 = text1_, text2 = text2_;
        OnRetransmit(text1, text2, value_);
    }
    if (!destroyed) destroyed_ = nullptr;
}
