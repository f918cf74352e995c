// A linear look at every received datagram before the message library reads it.
//
// The library's parsers append each item they find (a header, a header's
// value, a Via, a parameter, an SDP line, a payload type) by walking its
// list from the head, so a datagram of thousands of small items costs time
// in the square of their number: a few thousand one-line headers took the
// engine thread milliseconds per datagram. One pass over the text counts
// what the library would build and refuses what exceeds caps set far above
// what real peers send. A request is refused with 400, or with 488 when
// only its SDP is too large; a response that exceeds is dropped. What
// passes costs the library at most a few times a normal request.
//
// The refusal itself is built from a short copy of the request that keeps
// only the lines an answer needs (kiv::AnswerableCore), so answering never
// hands the library what the scan refused.
#pragma once

#include <cstdint>

#include "ScratchArena.h"

namespace kiv {

// The caps. Real peers send 10 to 40 header lines, up to about 15 values in
// one header (Allow, Supported, digest credentials), a handful of Vias, one
// or two media lines with up to about 20 payload types, and SDPs of about 40
// lines.
struct InboundLimits {
    // Header lines of one message; a folded line counts with the line it continues.
    static constexpr int32_t kHeaderLines = 200;
    // Comma-separated values of one header line.
    static constexpr int32_t kValuesPerHeader = 64;
    // Values of all header lines together.
    static constexpr int32_t kTotalValues = 512;
    // Via entries over all Via lines: the sender and 70 hops of Max-Forwards.
    static constexpr int32_t kVias = 71;
    // Parameters (';' and the URI headers' '&') of one value, or of the request line.
    static constexpr int32_t kParameters = 64;
    // SDP media lines.
    static constexpr int32_t kMediaLines = 16;
    // Payload types of one media line: every RTP payload type once.
    static constexpr int32_t kPayloadTypes = 128;
    // Lines of an SDP body (all parts of a multipart body together).
    static constexpr int32_t kSdpLines = 1024;
    // Parts of a multipart body.
    static constexpr int32_t kBodyParts = 16;
};

enum class InboundFault {
    kNone,
    kHeaderLines,
    kHeaderValues,
    kTotalValues,
    kVias,
    kParameters,
    kMediaLines,
    kPayloadTypes,
    kSdpLines,
    kBodyParts,
};

struct InboundScan {
    InboundFault fault = InboundFault::kNone;
    bool request = false;  // the start line is not a status line
    bool ok() const { return fault == InboundFault::kNone; }
};

// Counts the datagram's items; stops at the first cap exceeded.
InboundScan ScanInbound(const char* text);

// 400 for what is wrong in the headers, 488 for the SDP.
int32_t RefusalStatus(InboundFault fault);
// The reason phrase of the refusal, naming what was too large.
const char* RefusalReason(InboundFault fault);

// A copy of the request with its request line and only the lines an answer
// needs: the Vias up to the cap (only the top one when top_via_only: a
// request with too many Vias is answered to its sender alone), From, To,
// Call-ID and CSeq (the first of each, in full or compact form), and an
// empty body. Null when the request line or one of those lines is missing
// or is itself over a cap: such a request is not answered.
const char* AnswerableCore(const char* text, ScratchArena& arena, bool top_via_only = false);

}  // namespace kiv
