#include "CallLiveness.h"

#include <algorithm>
#include <cstring>

#include "SIPMessage.h"
#include "SIPText.h"

namespace kiv {
namespace {

// The longest interval this side grants, whatever a caller asks: a peer
// cannot make its call outlive the bound by asking for a long one.
constexpr int32_t kMaxInterval = 3600;

// Whether the line opens with the header name (case ignored) and a colon;
// value is then the text behind the colon.
bool LineNames(const char* line, const char* name, const char*& value) {
    if (!name) return false;
    size_t i = 0;
    while (name[i] && LowerAscii(line[i]) == LowerAscii(name[i])) ++i;
    if (name[i]) return false;
    const char* p = line + i;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ':') return false;
    value = p + 1;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The leading decimal number of text (blanks skipped), at most 9 digits;
// -1 when there is none.
int32_t LeadingSeconds(const char* text) {
    while (IsBlank(*text)) ++text;
    int32_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (++digits > 9) return -1;
        value = value * 10 + (*text - '0');
    }
    return digits > 0 ? value : -1;
}

// Whether the Session-Expires value names this side ("uas") as refresher.
bool AsksUasToRefresh(const char* value) {
    static constexpr char kParam[] = "refresher";
    for (const char* p = std::strchr(value, ';'); p; p = std::strchr(p + 1, ';')) {
        const char* q = p + 1;
        while (IsBlank(*q)) ++q;
        size_t i = 0;
        while (kParam[i] && LowerAscii(q[i]) == kParam[i]) ++i;
        if (kParam[i]) continue;
        q += i;
        while (IsBlank(*q)) ++q;
        if (*q != '=') continue;
        ++q;
        while (IsBlank(*q)) ++q;
        return (LowerAscii(q[0]) == 'u' && LowerAscii(q[1]) == 'a' && LowerAscii(q[2]) == 's' &&
                (q[3] == '\0' || q[3] == ';' || IsBlank(q[3]) || q[3] == '\r'));
    }
    return false;
}

}  // namespace

const char* WithHeaderLines(const char* text, const char* lines, ScratchArena& arena) {
    const char* end = text ? std::strstr(text, "\r\n\r\n") : nullptr;
    if (!end) return nullptr;
    const int head = static_cast<int>(end - text) + 2;
    return arena.Printf("%.*s%s%s", head, text, lines, text + head);
}

bool HeaderListsToken(const char* text, const char* name, const char* compact, const char* token) {
    const size_t token_length = std::strlen(token);
    const char* line = text ? std::strchr(text, '\n') : nullptr;  // past the start line
    while (line && *++line) {
        if (line[0] == '\r' || line[0] == '\n') return false;  // the end of the headers
        const char* value = nullptr;
        if (LineNames(line, name, value) || LineNames(line, compact, value)) {
            const char* p = value;
            while (*p && *p != '\r' && *p != '\n') {
                while (IsBlank(*p) || *p == ',') ++p;
                const char* start = p;
                while (*p && *p != ',' && *p != '\r' && *p != '\n' && !IsBlank(*p)) ++p;
                if (static_cast<size_t>(p - start) == token_length) {
                    size_t i = 0;
                    while (i < token_length && LowerAscii(start[i]) == LowerAscii(token[i])) ++i;
                    if (i == token_length) return true;
                }
                while (IsBlank(*p)) ++p;
            }
        }
        line = std::strchr(line, '\n');
    }
    return false;
}

int32_t CallLiveness::ReadInvite(const CSIPMessage& invite, const char* text) {
    const bool supported = HeaderListsToken(text, "Supported", "k", "timer") ||
                           HeaderListsToken(text, "Require", nullptr, "timer");
    if (!supported) {
        // A caller that cannot refresh gets no session timer; the RTP watch
        // bounds its call instead.
        interval_ = 0;
        return 0;
    }
    const char* expires = invite.GetHeader("Session-Expires");
    if (!expires) expires = invite.GetHeader("x");
    const int32_t asked = expires ? LeadingSeconds(expires) : -1;
    if (expires && asked >= 0 && asked < kMinInterval) return 422;
    if (expires && AsksUasToRefresh(expires)) {
        // This side does not refresh sessions: none is timed.
        interval_ = 0;
        return 0;
    }
    int32_t interval = asked > 0 ? asked : kDefaultInterval;
    if (const char* min_se = invite.GetHeader("Min-SE")) {
        const int32_t floor = LeadingSeconds(min_se);
        if (floor > interval) interval = floor;
    }
    interval_ = std::clamp(interval, kMinInterval, kMaxInterval);
    elapsed_ = 0;
    return 0;
}

void CallLiveness::Refreshed() {
    elapsed_ = 0;
}

std::string CallLiveness::AnswerLines() const {
    if (interval_ <= 0) return std::string();
    return "Session-Expires: " + std::to_string(interval_) + ";refresher=uac\r\nRequire: timer\r\n";
}

bool CallLiveness::StepTimer() {
    if (interval_ <= 0) return false;
    elapsed_ += kStepSeconds;
    // The side that does not refresh ends the session a little before it
    // expires: by the smaller of 32 s and a third of the interval.
    return elapsed_ >= interval_ - std::min(32, interval_ / 3);
}

bool CallLiveness::StepWatch(uint32_t packets, int32_t limit_seconds) {
    if (!seen_ || packets != packets_) {
        seen_ = true;
        packets_ = packets;
        silent_ = 0;
        return false;
    }
    silent_ += kWatchSeconds;
    return silent_ >= limit_seconds;
}

}  // namespace kiv
