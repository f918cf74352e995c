#include "InboundScan.h"

#include <cstring>

#include "engine/frame/KivText.h"

namespace kiv {
namespace {

using L = InboundLimits;

// One line of the text: [begin, end) without its CR LF.
struct Line {
    const char* begin = nullptr;
    const char* end = nullptr;
    const char* next = nullptr;  // where the following line starts (null: none)
    bool Empty() const { return begin == end; }
};

Line ReadLine(const char* at) {
    Line line;
    line.begin = at;
    const char* nl = std::strchr(at, '\n');
    const char* stop = nl ? nl : at + std::strlen(at);
    line.end = stop > at && stop[-1] == '\r' ? stop - 1 : stop;
    line.next = nl ? nl + 1 : nullptr;
    return line;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool StartsWithNoCase(const char* begin, const char* end, const char* prefix) {
    for (; *prefix; ++prefix, ++begin) {
        if (begin == end || LowerAscii(*begin) != *prefix) return false;
    }
    return true;
}

// The counts of one header (its line and the lines folded into it), kept as
// the text goes by, outside quoted strings and angle brackets as the
// library splits them.
struct HeaderCount {
    int32_t values = 0;      // commas + 1 once something was seen
    int32_t parameters = 0;  // of the current value
    bool quoted = false;
    bool escaped = false;
    int32_t angle = 0;
    bool any = false;

    // False when a cap is exceeded.
    bool Feed(const char* begin, const char* end, InboundFault& fault) {
        for (const char* p = begin; p != end; ++p) {
            const char c = *p;
            if (quoted) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    quoted = false;
                }
                continue;
            }
            if (!IsBlank(c) && values == 0) values = 1;
            if (c == '"') {
                quoted = true;
            } else if (c == '<') {
                ++angle;
            } else if (c == '>') {
                if (angle > 0) --angle;
            } else if (c == ',' && angle == 0) {
                parameters = 0;
                if (++values > L::kValuesPerHeader) {
                    fault = InboundFault::kHeaderValues;
                    return false;
                }
            } else if (c == ';' || c == '&') {
                if (++parameters > L::kParameters) {
                    fault = InboundFault::kParameters;
                    return false;
                }
            }
        }
        return true;
    }
};

enum class HeaderKind { kOther, kVia, kContentType };

HeaderKind KindOf(const char* name, const char* colon) {
    const char* end = colon;
    while (end > name && IsBlank(end[-1])) --end;
    const size_t n = static_cast<size_t>(end - name);
    auto is = [&](const char* word) {
        return n == std::strlen(word) && StartsWithNoCase(name, end, word);
    };
    if (is("via") || is("v")) return HeaderKind::kVia;
    if (is("content-type") || is("c")) return HeaderKind::kContentType;
    return HeaderKind::kOther;
}

// The body's SDP counts: media lines, payload types per media line, lines,
// and in a multipart body the parts.
bool ScanBody(const char* body, bool multipart, InboundFault& fault) {
    int32_t lines = 0, media = 0, parts = 0;
    for (const char* at = body; at && *at;) {
        const Line line = ReadLine(at);
        at = line.next;
        if (++lines > L::kSdpLines) {
            fault = InboundFault::kSdpLines;
            return false;
        }
        const size_t n = static_cast<size_t>(line.end - line.begin);
        if (multipart && n >= 2 && line.begin[0] == '-' && line.begin[1] == '-' &&
            ++parts > L::kBodyParts + 1) {  // the closing delimiter is one more
            fault = InboundFault::kBodyParts;
            return false;
        }
        if (n < 2 || line.begin[0] != 'm' || line.begin[1] != '=') continue;
        if (++media > L::kMediaLines) {
            fault = InboundFault::kMediaLines;
            return false;
        }
        // m=<media> <port> <proto> <fmt> ...: the words after the third.
        int32_t words = 0;
        bool in_word = false;
        for (const char* p = line.begin + 2; p != line.end; ++p) {
            const bool blank = IsBlank(*p);
            if (!blank && !in_word && ++words > 3 + L::kPayloadTypes) {
                fault = InboundFault::kPayloadTypes;
                return false;
            }
            in_word = !blank;
        }
    }
    return true;
}

}  // namespace

InboundScan ScanInbound(const char* text) {
    InboundScan scan;
    if (!text || !*text) return scan;
    Line line = ReadLine(text);
    scan.request = !StartsWithNoCase(line.begin, line.end, "sip/");
    {
        // The request line's URI: its parameters and headers are lists too.
        HeaderCount start;
        start.values = 1;
        for (const char* p = line.begin; p != line.end; ++p) {
            if ((*p == ';' || *p == '&') && ++start.parameters > L::kParameters) {
                scan.fault = InboundFault::kParameters;
                return scan;
            }
        }
    }

    int32_t header_lines = 0, total_values = 0, vias = 0;
    HeaderCount current;
    HeaderKind kind = HeaderKind::kOther;
    bool sdp = true;  // a body without a Content-Type is read as SDP where SDP is expected
    bool multipart = false;
    auto close_header = [&]() {
        total_values += current.values;
        if (kind == HeaderKind::kVia) vias += current.values;
        if (total_values > L::kTotalValues) {
            scan.fault = InboundFault::kTotalValues;
        } else if (vias > L::kVias) {
            scan.fault = InboundFault::kVias;
        }
        current = HeaderCount{};
        kind = HeaderKind::kOther;
        return scan.fault == InboundFault::kNone;
    };

    const char* body = nullptr;
    bool open = false;  // a header is being counted
    for (const char* at = line.next; at;) {
        line = ReadLine(at);
        at = line.next;
        if (line.Empty()) {
            body = at;
            break;
        }
        if (open && IsBlank(*line.begin)) {
            // A folded line continues the header.
            if (!current.Feed(line.begin, line.end, scan.fault)) return scan;
            continue;
        }
        if (open && !close_header()) return scan;
        if (++header_lines > L::kHeaderLines) {
            scan.fault = InboundFault::kHeaderLines;
            return scan;
        }
        open = true;
        const char* colon = static_cast<const char*>(
            std::memchr(line.begin, ':', static_cast<size_t>(line.end - line.begin)));
        if (!colon) continue;  // the library refuses it; nothing to count
        kind = KindOf(line.begin, colon);
        if (kind == HeaderKind::kContentType) {
            const char* v = colon + 1;
            while (v != line.end && IsBlank(*v)) ++v;
            multipart = StartsWithNoCase(v, line.end, "multipart/");
            sdp = multipart || StartsWithNoCase(v, line.end, "application/sdp");
        }
        if (!current.Feed(colon + 1, line.end, scan.fault)) return scan;
    }
    if (open && !close_header()) return scan;
    if (body && *body && sdp) ScanBody(body, multipart, scan.fault);
    return scan;
}

int32_t RefusalStatus(InboundFault fault) {
    switch (fault) {
        case InboundFault::kMediaLines:
        case InboundFault::kPayloadTypes:
        case InboundFault::kSdpLines:
        case InboundFault::kBodyParts:
            return 488;
        default:
            return 400;
    }
}

const char* RefusalReason(InboundFault fault) {
    switch (fault) {
        case InboundFault::kHeaderLines:
            return "Too Many Header Lines";
        case InboundFault::kHeaderValues:
            return "Too Many Values In One Header";
        case InboundFault::kTotalValues:
            return "Too Many Header Values";
        case InboundFault::kVias:
            return "Too Many Via Entries";
        case InboundFault::kParameters:
            return "Too Many Parameters";
        case InboundFault::kMediaLines:
            return "Not Acceptable Here (Too Many Media Lines)";
        case InboundFault::kPayloadTypes:
            return "Not Acceptable Here (Too Many Payload Types)";
        case InboundFault::kSdpLines:
            return "Not Acceptable Here (SDP Too Long)";
        case InboundFault::kBodyParts:
            return "Not Acceptable Here (Too Many Body Parts)";
        case InboundFault::kNone:
            break;
    }
    return "Bad Request";
}

const char* AnswerableCore(const char* text, ScratchArena& arena, bool top_via_only) {
    if (!text || !*text) return nullptr;
    const size_t length = std::strlen(text);
    // The copy takes fewer than 100 lines of the text, each perhaps a CR
    // longer than it was, and its own closing lines.
    constexpr const char kClose[] = "Content-Length: 0\r\n\r\n";
    char* out = static_cast<char*>(arena.Alloc(length + 128 + sizeof kClose));
    if (!out) return nullptr;
    char* w = out;
    auto append = [&](const char* begin, const char* end) {
        std::memcpy(w, begin, static_cast<size_t>(end - begin));
        w += end - begin;
        *w++ = '\r';
        *w++ = '\n';
    };

    Line line = ReadLine(text);
    if (line.Empty()) return nullptr;
    append(line.begin, line.end);
    bool from = false, to = false, call_id = false, cseq = false;
    int32_t vias = 0;
    bool vias_done = false;  // the Vias kept are the top ones, in order
    for (const char* at = line.next; at;) {
        line = ReadLine(at);
        at = line.next;
        if (line.Empty()) break;
        // Only unfolded lines are taken: a folded header is not copied.
        const bool folded = at && IsBlank(*at);
        const char* colon = static_cast<const char*>(
            std::memchr(line.begin, ':', static_cast<size_t>(line.end - line.begin)));
        if (!colon) continue;
        const char* name_end = colon;
        while (name_end > line.begin && IsBlank(name_end[-1])) --name_end;
        const size_t n = static_cast<size_t>(name_end - line.begin);
        auto is = [&](const char* full, const char* compact) {
            return (n == std::strlen(full) && StartsWithNoCase(line.begin, name_end, full)) ||
                   (n == std::strlen(compact) && StartsWithNoCase(line.begin, name_end, compact));
        };
        bool* seen = nullptr;
        const bool via = is("via", "v");
        if (via && vias_done) continue;
        if (!via) {
            if (is("from", "f")) seen = &from;
            if (is("to", "t")) seen = &to;
            if (is("call-id", "i")) seen = &call_id;
            if (is("cseq", "cseq")) seen = &cseq;
            if (!seen || *seen) continue;
        }
        HeaderCount count;
        InboundFault fault = InboundFault::kNone;
        const bool fits = !folded && count.Feed(colon + 1, line.end, fault);
        if (via && top_via_only && vias == 0 && !folded) {
            // The top value alone: the line up to its first comma outside
            // quotes and brackets (a Via has neither before it).
            const char* comma = static_cast<const char*>(
                std::memchr(colon, ',', static_cast<size_t>(line.end - colon)));
            append(line.begin, comma ? comma : line.end);
            vias = 1;
            vias_done = true;
            continue;
        }
        if (via) {
            // Whole Via lines while they fit in the cap; the answer needs the top one.
            if (vias_done || !fits || vias + count.values > L::kVias) {
                if (vias == 0) return nullptr;
                vias_done = true;
                continue;
            }
            vias += count.values;
        } else {
            if (!fits) return nullptr;
            *seen = true;
        }
        append(line.begin, line.end);
        // Vias come first in what real peers and proxies send: once the
        // other four are found after them, the rest is not read.
        if (vias > 0 && !via && from && to && call_id && cseq) break;
    }
    if (vias == 0 || !from || !to || !call_id || !cseq) return nullptr;
    std::memcpy(w, kClose, sizeof kClose);  // with its NUL
    return out;
}

}  // namespace kiv
