#include "DetectDigitINFO.h"

#include <cstring>

#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "engine/frame/KivText.h"

namespace {

constexpr int32_t kStar = 10;
constexpr int32_t kHash = 11;
constexpr int32_t kMaxReported = 11;
// More digits than any code has: the rest of such a number is not read.
constexpr size_t kMaxNumberDigits = 4;

}  // namespace

bool CDetectDigitINFO::EnableRoom(int32_t room_id, bool enable) {
    if (enable) {
        rooms_.insert(room_id);
    } else {
        rooms_.erase(room_id);
    }
    return true;
}

bool CDetectDigitINFO::EnableCall(int32_t call_id, bool enable) {
    if (enable) {
        calls_.insert(call_id);
    } else {
        calls_.erase(call_id);
    }
    return true;
}

bool CDetectDigitINFO::SignalText(const char* body, std::string& text) {
    if (!body || !*body) return false;
    std::string flat;
    for (const char* p = body; *p; ++p)
        if (*p != ' ') flat += kiv::LowerAscii(*p);
    const size_t signal = flat.find("signal=");
    if (signal == std::string::npos) return false;
    const size_t start = signal + std::strlen("signal=");
    const size_t end = flat.find("\r\n", start);
    if (end == std::string::npos) return false;
    text = flat.substr(start, end - start);
    return true;
}

int32_t CDetectDigitINFO::DigitCode(const std::string& text) {
    if (text == "*") return kStar;
    if (text == "#") return kHash;
    // A decimal number alone; letters (A-D) and other texts are no digit here.
    if (text.empty() || text.size() > kMaxNumberDigits) return kNoDigit;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return kNoDigit;
        value = value * 10 + (c - '0');
    }
    return value <= kMaxReported ? value : kNoDigit;
}

bool CDetectDigitINFO::Remember(const std::string& key) {
    if (seen_.count(key)) return false;
    if (order_.size() >= kMaxSeen) {
        seen_.erase(order_.front());
        order_.pop_front();
        if (aged_ > 0) --aged_;
    }
    seen_.insert(key);
    order_.push_back(key);
    return true;
}

void CDetectDigitINFO::OnInfo(const kiv::SipInbound& in, int32_t room_id, int32_t call_id) {
    const bool room_on = room_id != -1 && IsRoomEnabled(room_id);
    if (!room_on && !IsCallEnabled(call_id)) return;
    const char* cseq = in.message.GetCSeq();
    const char* call_id_text = in.message.GetCallId();
    std::string key = cseq ? cseq : "";
    key += call_id_text ? call_id_text : "";
    if (!Remember(key)) return;  // a retransmission
    std::string text;
    if (!SignalText(in.message.GetBody(), text)) return;
    const int32_t digit = DigitCode(text);
    if (digit != kNoDigit) events_.RaiseDetectedDigitDTMF(room_id, call_id, digit);
}

void CDetectDigitINFO::SweepSeen() {
    for (size_t i = 0; i < aged_ && !order_.empty(); ++i) {
        seen_.erase(order_.front());
        order_.pop_front();
    }
    aged_ = order_.size();
}

void CDetectDigitINFO::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer60s) SweepSeen();
}
