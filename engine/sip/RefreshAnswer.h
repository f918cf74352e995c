// The answer the registrar gave to a refresh or a removal from the phone
// that holds a binding, kept while that phone may still send the request
// again.
//
// Such a request is answered at once and leaves no REGISTER record behind,
// so without this a copy of it (sent because the 200 was lost) would be
// handled as a new request: a refresh applied again under a new To tag, a
// removal challenged because the binding it ended is gone. A copy is the
// same transaction: it gets the same bytes again and changes nothing. It is
// a copy when it comes from the same source with the same Call-ID, CSeq and
// top Via branch (byte for byte when the request has no branch), within
// 64 times T1 of the answer. An account keeps one such answer, its latest.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

struct SipInbound;

class RefreshAnswer {
  public:
    // Keeps the answer sent to the request, good until until_ms.
    RefreshAnswer(const SipInbound& in, const char* answer, int64_t until_ms);

    // Whether the request is a copy of the answered one, still in time.
    bool Repeats(const SipInbound& in, int64_t now_ms) const;
    bool Expired(int64_t now_ms) const { return now_ms >= until_ms_; }
    const std::string& Answer() const { return answer_; }

  private:
    uint32_t source_ip_;
    uint16_t source_port_;
    std::string call_id_;
    std::string cseq_;
    std::string branch_;     // empty: the request had none
    uint64_t request_hash_;  // of the request's text
    std::string answer_;
    int64_t until_ms_;
};

}  // namespace kiv
