// DTMF: the host sends digits on a session's legs and has the engine detect
// the digits a leg sends, in band, as RFC 2833 events or as SIP INFO.
// Detected digits are reported one by one as they arrive, or collected: the
// host gives a quiet time, a periodic timer runs for the leg, and the leg's
// digits are reported together once a whole period passed without a new
// one. The timer part, CNerlowDigitDTMFWnd, keeps one timer per collecting
// leg on the engine thread's timer service; CNerlowDigitDTMF keeps the logic
// (hub type 1), CKivDigitDTMF raises the host's event through the engine core.
//
// A leg's timer and collection are keyed by the leg's real channel (0 or 1):
// a request for channel -1 acts on channel 1, and so does its timer, so the
// digits that leg sends find it. Both go when the leg leaves its session or
// the session closes.
//
// Engine thread only: timer expiries come to the thread that started them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/frame/KivTimerUI.h"

class CSIPLayerExObject;

struct CNerlowDigitDTMFWndDetail {
    int32_t session = 0;
    int32_t channel = 0;
    uint32_t timer_id = 0;
    std::string key;
};

struct CNerlowDigitDTMFDetails {
    int32_t session = 0;
    int32_t channel = 0;
    std::string digits;
    int32_t quiet = 0;
};

class CNerlowDigitDTMFWnd : public CKivTimerUI {
  public:
    CNerlowDigitDTMFWnd();
    ~CNerlowDigitDTMFWnd() override;

    // Finds the leg of the timer and hands the period to QuietPeriodElapsed.
    void OnTimer(uint32_t timer_id) override;
    virtual void QuietPeriodElapsed(int32_t /*session*/, int32_t /*channel*/) {}

    // The id of the leg's collecting timer, or 0.
    uint32_t TimerIdOf(int32_t session, int32_t channel) const;

    static std::string LegKey(int32_t session, int32_t channel);

  protected:
    // Arms a periodic timer for the leg; the new id.
    uint32_t ArmLegTimer(int32_t session, int32_t channel, uint32_t period_ms);
    // Kills the leg's timer and frees its record; its collection stays.
    void StopLegTimer(int32_t session, int32_t channel);
    bool HasLegTimer(int32_t session, int32_t channel) const;
    uint32_t NextTimerId();

    std::unordered_map<uint32_t, std::unique_ptr<CNerlowDigitDTMFWndDetail>> timers_by_id_;
    std::unordered_map<std::string, CNerlowDigitDTMFWndDetail*> timers_by_leg_;
    std::unordered_map<std::string, std::unique_ptr<CNerlowDigitDTMFDetails>> collections_;

  private:
    uint32_t timer_counter_ = 0;
};

class CNerlowDigitDTMF : public CNerlowCallSessionRoot, public CNerlowDigitDTMFWnd {
  public:
    static constexpr int32_t kEnableFailed = 255;
    static constexpr int32_t kMinPeriodMs = 500;

    CNerlowDigitDTMF();
    ~CNerlowDigitDTMF() override;

    int32_t GetLastError() const { return last_error_; }

    int32_t SendDTMFCallSession(int32_t session, int32_t channel, int32_t type, int32_t digit);
    int32_t DetectDigitDTMF(int32_t session, int32_t channel, int32_t type, int32_t enable,
                            int32_t milli_sec_timeout);

    // The digits the leg has collected and not yet reported (tests, host views).
    std::string CollectedDigits(int32_t session, int32_t channel) const;

    void OnSessionDigitDTMF(int32_t session, int32_t channel, int32_t digit) override;
    void OnSessionCallRemoved(int32_t session, int32_t channel, int32_t peer_type,
                              const char* peer_name) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;
    void QuietPeriodElapsed(int32_t session, int32_t channel) override;

  protected:
    virtual void Detected(int32_t /*session*/, int32_t /*channel*/, const char* /*digits*/) {}
    // Binds the timer service to the engine thread (a seam for tests).
    virtual bool StartTimerWindow();
    // Switches the SIP layer's detection of a type for the leg (a seam for tests).
    virtual int32_t SwitchDetection(int32_t session, int32_t channel, int32_t type, int32_t enable);

  private:
    void ForgetLeg(int32_t session, int32_t channel);
    int32_t CopyHubError(int32_t fail_value = 0);

    int32_t timer_started_ = 0;
    int32_t last_error_ = 0;
};

class CKivDigitDTMF : public CNerlowDigitDTMF {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void Detected(int32_t session, int32_t channel, const char* digits) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
