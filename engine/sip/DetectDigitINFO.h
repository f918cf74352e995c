// CDetectDigitINFO: DTMF digits that a peer sends as SIP INFO requests
// (application/dtmf-relay bodies, "Signal=5" and a line end) turned into the
// digit event the media engine raises for the other kinds of digits.
//
// The host switches the detection on per call or per conference room; an
// INFO on a call counts when either is on, and the digit is reported with
// both ids. Each INFO is taken once: its key (CSeq value and Call-ID) is
// remembered for 60 to 120 s, so that a retransmission reports nothing.
// The remembered keys are bounded, the oldest going first, so that a flood
// of INFOs with new keys cannot grow them without end. Only the digits 0-9,
// * (10) and # (11) are reported: a text that is no such digit reports
// nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KeyedHash.h"

class CDetectDigitINFO : public kiv::SipInfoDigitService {
  public:
    // The most INFO keys remembered at once.
    static constexpr size_t kMaxSeen = 4096;
    static constexpr int32_t kNoDigit = -1;

    explicit CDetectDigitINFO(kiv::SipDigitEvents& events) : events_(events) {}

    bool EnableRoom(int32_t room_id, bool enable);
    bool EnableCall(int32_t call_id, bool enable);
    bool IsRoomEnabled(int32_t room_id) const { return rooms_.count(room_id) != 0; }
    bool IsCallEnabled(int32_t call_id) const { return calls_.count(call_id) != 0; }
    void RemoveRoom(int32_t room_id) { rooms_.erase(room_id); }
    void RemoveCall(int32_t call_id) { calls_.erase(call_id); }

    // Reads an INFO of the call (room_id -1: the call is in no room).
    void OnInfo(const kiv::SipInbound& in, int32_t room_id, int32_t call_id);
    // The 60-s step: keys seen before the last step are forgotten.
    void SweepSeen();
    size_t SeenCount() const { return seen_.size(); }

    // The digit code of the text between "signal=" and the line end (lower
    // case, without spaces): 0-11, or kNoDigit.
    static int32_t DigitCode(const std::string& text);
    // The digit text of a dtmf-relay body; false when it has none.
    static bool SignalText(const char* body, std::string& text);

    // ---- kiv::SipInfoDigitService ----
    void ReadInfo(const kiv::SipInbound& in, int32_t session_id, int32_t call_id) override {
        OnInfo(in, session_id, call_id);
    }
    void OnLayerTimer(uint32_t timer_id) override;

  private:
    // Whether the key is new; a new key is remembered.
    bool Remember(const std::string& key);

    kiv::SipDigitEvents& events_;
    std::unordered_set<int32_t> rooms_;
    std::unordered_set<int32_t> calls_;
    // The keys in the order seen; the first aged_ of them were seen before
    // the last sweep.
    std::unordered_set<std::string, kiv::KeyedStringHash> seen_;
    std::deque<std::string> order_;
    size_t aged_ = 0;
};
