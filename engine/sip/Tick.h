// Retransmission records of the SIP layer. There are no per-transaction
// timers: every record is advanced by the layer's 2-s tick, and its schedule
// is counted in those ticks.
//
// CTick is the base of every SIP call: two schedule slots and a countdown.
// A slot sends its stored message again at 0, 2, 4, 6 and 8 s after the start
// of its schedule and times out at 10 s. CTickBYE is the base of a call's BYE
// transaction with the same schedule.
//
// Handlers may re-arm or stop the record, and may even destroy it: the tick
// touches nothing of the record once a handler has destroyed it.
#pragma once

#include <cstdint>
#include <string>

class CTick {
  public:
    static constexpr int32_t kIdle = -128;
    static constexpr int32_t kTimeoutAt = 10;
    static constexpr int32_t kSecondaryKind = 9;

    CTick() = default;
    virtual ~CTick();
    CTick(const CTick&) = delete;
    CTick& operator=(const CTick&) = delete;

    // Send the stored message again.
    virtual void OnRetransmit(int32_t /*kind*/, const std::string& /*text1*/,
                              const std::string& /*text2*/, int32_t /*value*/) {}
    virtual void OnTimeout(int32_t /*kind*/) {}
    virtual void OnCountdownEnded() {}

    // Slot 0, only a time-out (at the 6th tick).
    void ArmTimeout(int32_t kind);
    // Slot 0 with retransmissions; the first comes at the second tick after arming.
    void ArmRetransmit(int32_t kind, const char* text1, const char* text2, int32_t value);
    // Slot 1 (kind 9) with retransmissions; the first comes at the next tick.
    void ArmSecondary(const char* text1, const char* text2, int32_t value);
    void StopSlot0() { StopSlot(slots_[0]); }
    void StopSlot1() { StopSlot(slots_[1]); }
    void StartCountdown(int32_t seconds);
    void StopCountdown() { countdown_stopped_ = 1; }

    // One 2-s step: slot 0, slot 1, then the countdown.
    void Tick();

    bool IsSlotIdle(int index) const { return slots_[index].counter == kIdle; }
    // The kind channel 0 is armed with; -1 while it is idle.
    int32_t Slot0Kind() const { return IsSlotIdle(0) ? -1 : slots_[0].kind; }
    bool IsCountdownRunning() const { return countdown_stopped_ == 0; }

  private:
    struct Slot {
        int32_t counter = kIdle;
        int32_t kind = 0;
        std::string text1;
        std::string text2;
        int32_t value = 0;
        int32_t position = 0;
        bool retransmit = false;
        uint32_t generation = 0;  // changes whenever the slot is armed or stopped
    };

    static void StopSlot(Slot& slot);
    void Arm(Slot& slot, int32_t kind, const char* text1, const char* text2, int32_t value,
             bool retransmit, int32_t counter);
    // False when a handler destroyed the record (destroyed lives on the
    // caller's stack, so it can be read after the record is gone).
    bool StepSlot(int index, const bool& destroyed);

    Slot slots_[2];
    int32_t countdown_ = 0;
    int32_t countdown_stopped_ = 1;
    bool* destroyed_ = nullptr;  // set while Tick runs
};

class CTickBYE {
  public:
    CTickBYE() = default;
    virtual ~CTickBYE();
    CTickBYE(const CTickBYE&) = delete;
    CTickBYE& operator=(const CTickBYE&) = delete;

    virtual void OnTimeout(int32_t /*position*/) {}
    virtual void OnRetransmit(const std::string& /*text1*/, const std::string& /*text2*/,
                              int32_t /*value*/) {}

    // Retransmits at the 1st to 5th tick after arming, times out at the 6th.
    void Arm(const char* text1, const char* text2, int32_t value);
    void Stop() { position_ = -1; }
    void Tick();
    bool IsIdle() const { return position_ == -1; }

  private:
    std::string text1_;
    std::string text2_;
    int32_t value_ = 0;
    int32_t position_ = -1;
    int32_t counter_ = 0;
    bool* destroyed_ = nullptr;
};
