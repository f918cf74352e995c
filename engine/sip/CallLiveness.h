// CallLiveness: how a connected call learns that its peer is gone when no
// BYE ever comes, whatever the host does.
//
// Two bounds, one per call:
//  - Session timer (RFC 4028), for an incoming call whose caller supports
//    it (Supported or Require naming "timer") and does not ask this side to
//    refresh: the 2xx names the interval with the caller as refresher
//    ("Session-Expires: N;refresher=uac" and "Require: timer"), every 2xx'd
//    re-INVITE or UPDATE of the dialog starts the interval again, and when
//    none has come by the interval less min(32 s, a third of it) the session
//    has expired. An interval asked below Min-SE (90 s) is refused with 422
//    and Min-SE. The interval is counted in the layer's 10-s steps.
//  - RTP inactivity, for every other call: the packets its RTP socket takes
//    are looked at every minute, and a call that has taken none for the
//    limit (an hour unless set otherwise) has lost its peer. Recording legs,
//    which only send, are not watched.
// Either way the call ends as a lost call: a BYE goes out and the host hears
// OnCallLost (CSIPCall::EndDeadCall).
#pragma once

#include <cstdint>
#include <string>

#include "ScratchArena.h"

class CSIPMessage;

namespace kiv {

// The text with more header lines (each ending in CR LF) after its other
// headers, in the arena; null when the text has no end of headers.
const char* WithHeaderLines(const char* text, const char* lines, ScratchArena& arena);

// Whether a header of that name (or its compact form, may be null) in the
// message text lists the option token, compared without regard to case.
bool HeaderListsToken(const char* text, const char* name, const char* compact, const char* token);

class CallLiveness {
  public:
    static constexpr int32_t kMinInterval = 90;                  // our Min-SE
    static constexpr const char* kMinSeLine = "Min-SE: 90\r\n";  // the 422's header
    static constexpr int32_t kDefaultInterval = 1800;            // when the caller names none
    static constexpr int32_t kStepSeconds = 10;                  // the session timer's step
    static constexpr int32_t kWatchSeconds = 60;                 // the RTP watch's step
    static constexpr int32_t kDefaultRtpLimit = 3600;            // seconds without RTP

    // ---- session timer ----
    // Reads the session-timer headers of an INVITE this side is to answer
    // (the first one or a re-INVITE): 0 to go on, or 422 when the interval
    // asked is below Min-SE. Starts, changes or leaves the timer as asked.
    int32_t ReadInvite(const CSIPMessage& invite, const char* text);
    // A refresh (a re-INVITE or UPDATE of the dialog) was answered 2xx.
    void Refreshed();
    bool TimerRunning() const { return interval_ > 0; }
    int32_t Interval() const { return interval_; }
    // The header lines a 2xx to an INVITE carries while the timer runs
    // (empty otherwise).
    std::string AnswerLines() const;
    // One 10-s step of a connected call: true once the session has expired.
    bool StepTimer();

    // ---- RTP inactivity ----
    // One minute's look at the call's RTP packet count: true once the call
    // has taken no packet for the limit.
    bool StepWatch(uint32_t packets, int32_t limit_seconds);

  private:
    int32_t interval_ = 0;  // seconds; 0: no session timer
    int32_t elapsed_ = 0;   // seconds since the last refresh, in steps
    bool seen_ = false;     // a packet count has been read
    uint32_t packets_ = 0;
    int32_t silent_ = 0;  // seconds without a new packet, in steps
};

}  // namespace kiv
