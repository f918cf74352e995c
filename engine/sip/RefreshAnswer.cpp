#include "RefreshAnswer.h"

#include <cstring>

#include "SIPMessage.h"
#include "SIPServices.h"
#include "SIPVia.h"
#include "engine/frame/KeyedHash.h"

namespace kiv {
namespace {

const char* BranchOf(const CSIPMessage& message) {
    ViaParts via;
    return message.GetTopVia(via) && via.branch ? via.branch : "";
}

uint64_t TextHash(const char* text) {
    return KeyedHash(text, std::strlen(text));
}

}  // namespace

RefreshAnswer::RefreshAnswer(const SipInbound& in, const char* answer, int64_t until_ms)
    : source_ip_(in.source_ip),
      source_port_(in.source_port),
      call_id_(in.message.GetCallId() ? in.message.GetCallId() : ""),
      cseq_(in.message.GetCSeq() ? in.message.GetCSeq() : ""),
      branch_(BranchOf(in.message)),
      request_hash_(TextHash(in.text)),
      answer_(answer ? answer : ""),
      until_ms_(until_ms) {}

bool RefreshAnswer::Repeats(const SipInbound& in, int64_t now_ms) const {
    const CSIPMessage& m = in.message;
    if (Expired(now_ms) || in.source_ip != source_ip_ || in.source_port != source_port_) {
        return false;
    }
    if (!m.GetCallId() || call_id_ != m.GetCallId() || !m.GetCSeq() || cseq_ != m.GetCSeq()) {
        return false;
    }
    const char* branch = BranchOf(m);
    if (branch_.empty() || !*branch) return TextHash(in.text) == request_hash_;
    return branch_ == branch;
}

}  // namespace kiv
