// The look over every received datagram before the message library reads
// it: each cap lets through a message right at it and refuses one item
// more, on the wire with 400 (headers) or 488 (SDP), from a short copy of
// the request; responses and ACKs over a cap get no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sip/InboundScan.h"
#include "engine/sip/SIPMessage.h"
#include "engine/sip/ScratchArena.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::InboundFault;
using kiv::InboundLimits;
using kiv::test::HeaderOf;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;

// The request every shape starts from: seven header lines, one Via.
struct Shape {
    std::string method = "OPTIONS";
    std::string via = "127.0.0.1:5070";
    int extra_headers = 0;   // one-line headers added
    int values_in_one = 0;   // values of one Supported header (0: none)
    int via_lines = 1;       // Via lines, one entry each
    int to_params = 0;       // parameters on the To
    int contact_params = 0;  // parameters on a Contact (0: no Contact)
    int uri_params = 0;      // parameters on the Request-URI
    int media_lines = 0;     // SDP media lines (0 and no types: no body)
    int payload_types = 0;   // on the first media line
    int sdp_attributes = 0;  // a= lines
    bool response = false;   // a 200 instead of a request
    std::string call_id = "scan-1@127.0.0.1";

    std::string Text() const {
        std::string uri = "sip:service@127.0.0.1";
        for (int i = 0; i < uri_params; ++i) uri += ";p" + std::to_string(i);
        std::string text = response ? "SIP/2.0 200 OK\r\n" : method + " " + uri + " SIP/2.0\r\n";
        for (int i = 0; i < via_lines; ++i) {
            text +=
                "Via: SIP/2.0/UDP " + via + ";branch=z9hG4bK-scan-" + std::to_string(i) + "\r\n";
        }
        text += "From: <sip:alice@127.0.0.1>;tag=f1\r\n";
        text += "To: <sip:service@127.0.0.1>";
        for (int i = 0; i < to_params; ++i) text += ";q" + std::to_string(i);
        text += "\r\nCall-ID: " + call_id + "\r\n";
        text += "CSeq: 1 " + (response ? std::string("INVITE") : method) + "\r\n";
        text += "Max-Forwards: 70\r\n";
        if (contact_params > 0) {
            text += "Contact: <sip:alice@127.0.0.1>";
            for (int i = 0; i < contact_params; ++i) text += ";c" + std::to_string(i);
            text += "\r\n";
        }
        for (int i = 0; i < extra_headers; ++i) text += "X-H" + std::to_string(i) + ": v\r\n";
        if (values_in_one > 0) {
            text += "Supported: v0";
            for (int i = 1; i < values_in_one; ++i) text += ",v" + std::to_string(i);
            text += "\r\n";
        }
        std::string body;
        if (media_lines > 0 || payload_types > 0 || sdp_attributes > 0) {
            body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
            for (int m = 0; m < std::max(media_lines, 1); ++m) {
                body += "m=audio " + std::to_string(40000 + 2 * m) + " RTP/AVP";
                const int types = m == 0 ? std::max(payload_types, 1) : 1;
                for (int t = 0; t < types; ++t) body += " " + std::to_string(t % 128);
                body += "\r\n";
            }
            for (int a = 0; a < sdp_attributes; ++a) body += "a=x" + std::to_string(a) + "\r\n";
            text += "Content-Type: application/sdp\r\n";
        }
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }
};

// The base request's header lines (Via, From, To, Call-ID, CSeq,
// Max-Forwards, Content-Length).
constexpr int kBaseHeaders = 7;

struct Case {
    const char* name;
    Shape at_cap;        // passes
    Shape over_cap;      // refused
    InboundFault fault;  // of over_cap
};

std::vector<Case> Cases() {
    Shape headers;
    headers.extra_headers = InboundLimits::kHeaderLines - kBaseHeaders;
    Shape values;
    values.values_in_one = InboundLimits::kValuesPerHeader;
    Shape vias;
    vias.via_lines = InboundLimits::kVias;
    Shape params;
    params.contact_params = InboundLimits::kParameters;
    Shape uri;
    uri.uri_params = InboundLimits::kParameters;
    Shape media;
    media.method = "INVITE";
    media.media_lines = InboundLimits::kMediaLines;
    Shape types;
    types.method = "INVITE";
    types.payload_types = InboundLimits::kPayloadTypes;
    Shape lines;
    lines.method = "INVITE";
    // v o s c t m and the attributes.
    lines.sdp_attributes = InboundLimits::kSdpLines - 6;

    std::vector<Case> cases;
    auto more = [](Shape s, auto change) {
        change(s);
        return s;
    };
    cases.push_back({"header lines", headers, more(headers, [](Shape& s) { ++s.extra_headers; }),
                     InboundFault::kHeaderLines});
    cases.push_back({"values of one header", values,
                     more(values, [](Shape& s) { ++s.values_in_one; }),
                     InboundFault::kHeaderValues});
    cases.push_back(
        {"via entries", vias, more(vias, [](Shape& s) { ++s.via_lines; }), InboundFault::kVias});
    cases.push_back({"parameters of one value", params,
                     more(params, [](Shape& s) { ++s.contact_params; }),
                     InboundFault::kParameters});
    cases.push_back({"parameters of the request line", uri,
                     more(uri, [](Shape& s) { ++s.uri_params; }), InboundFault::kParameters});
    cases.push_back({"media lines", media, more(media, [](Shape& s) { ++s.media_lines; }),
                     InboundFault::kMediaLines});
    cases.push_back({"payload types of one media line", types,
                     more(types, [](Shape& s) { ++s.payload_types; }),
                     InboundFault::kPayloadTypes});
    cases.push_back({"lines of the SDP", lines, more(lines, [](Shape& s) { ++s.sdp_attributes; }),
                     InboundFault::kSdpLines});
    return cases;
}

TEST(InboundScanTest, EachCapLetsItsLimitThroughAndRefusesOneMore) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string at = c.at_cap.Text();
        const std::string over = c.over_cap.Text();
        ASSERT_LE(over.size(), 16000u) << "a shape must fit in one datagram";
        EXPECT_TRUE(kiv::ScanInbound(at.c_str()).ok());
        const kiv::InboundScan scan = kiv::ScanInbound(over.c_str());
        EXPECT_EQ(scan.fault, c.fault);
        EXPECT_TRUE(scan.request);
        // What passes still parses as it did.
        kiv::SipArena arena;
        CSIPMessage message;
        EXPECT_TRUE(message.Parse(at.c_str(), arena));
    }
}

// A header of n values, named by its number.
std::string ListHeader(int number, int n) {
    std::string line = "X-L" + std::to_string(number) + ": a";
    for (int i = 1; i < n; ++i) line += ",a";
    return line + "\r\n";
}

TEST(InboundScanTest, ValuesOfAllHeadersTogetherAreCapped) {
    // The base request's seven headers hold one value each; lists of at most
    // 64 values fill the rest up to the total, then one value more.
    std::string lists;
    int left = InboundLimits::kTotalValues - kBaseHeaders;
    for (int h = 0; left > 0; ++h) {
        const int n = std::min(left, InboundLimits::kValuesPerHeader);
        lists += ListHeader(h, n);
        left -= n;
    }
    std::string text = Shape{}.Text();
    text.insert(text.find("Content-Length"), lists);
    EXPECT_TRUE(kiv::ScanInbound(text.c_str()).ok());
    text.insert(text.find("Content-Length"), "X-One: a\r\n");
    EXPECT_EQ(kiv::ScanInbound(text.c_str()).fault, InboundFault::kTotalValues);
}

TEST(InboundScanTest, QuotedAndBracketedCommasAreNotValues) {
    std::string text = Shape{}.Text();
    const size_t end = text.find("Content-Length");
    std::string quoted = "Contact: \"";
    for (int i = 0; i < 200; ++i) quoted += "a,";
    quoted += "\" <sip:a@127.0.0.1;x=1,2>\r\n";
    text.insert(end, quoted);
    EXPECT_TRUE(kiv::ScanInbound(text.c_str()).ok());
}

TEST(InboundScanTest, AFoldedHeaderCountsWithTheLineItContinues) {
    // The cap's values spread over a line and lines folded into it.
    auto folded = [](int values) {
        std::string header = "Supported: a";
        for (int i = 1; i < values; ++i) header += i % 16 ? ",a" : ",\r\n a";
        return header + "\r\n";
    };
    for (const int values :
         {InboundLimits::kValuesPerHeader, InboundLimits::kValuesPerHeader + 1}) {
        SCOPED_TRACE(values);
        std::string text = Shape{}.Text();
        text.insert(text.find("Content-Length"), folded(values));
        EXPECT_EQ(kiv::ScanInbound(text.c_str()).fault, values > InboundLimits::kValuesPerHeader
                                                            ? InboundFault::kHeaderValues
                                                            : InboundFault::kNone);
    }
}

TEST(InboundScanTest, AChatBodyIsNotReadAsSdp) {
    Shape s;
    s.method = "MESSAGE";
    std::string text = s.Text();
    std::string body;
    for (int i = 0; i < InboundLimits::kSdpLines + 50; ++i) body += "m=line\r\n";
    const size_t end = text.find("Content-Length");
    text = text.substr(0, end) +
           "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
    EXPECT_TRUE(kiv::ScanInbound(text.c_str()).ok());
}

TEST(InboundScanTest, TheAnswerableCoreKeepsOnlyWhatAnAnswerNeeds) {
    Shape s;
    s.extra_headers = 500;
    s.via_lines = 3;
    kiv::SipArena arena;
    const char* core = kiv::AnswerableCore(s.Text().c_str(), arena);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(std::string(core),
              "OPTIONS sip:service@127.0.0.1 SIP/2.0\r\n"
              "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-scan-0\r\n"
              "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-scan-1\r\n"
              "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-scan-2\r\n"
              "From: <sip:alice@127.0.0.1>;tag=f1\r\n"
              "To: <sip:service@127.0.0.1>\r\n"
              "Call-ID: scan-1@127.0.0.1\r\n"
              "CSeq: 1 OPTIONS\r\n"
              "Content-Length: 0\r\n\r\n");
    // Vias past the cap are left out; a To over the parameter cap leaves
    // nothing to answer with.
    s.via_lines = InboundLimits::kVias + 5;
    core = kiv::AnswerableCore(s.Text().c_str(), arena);
    ASSERT_NE(core, nullptr);
    CSIPMessage message;
    ASSERT_TRUE(message.Parse(core, arena));
    EXPECT_EQ(message.GetViaCount(), InboundLimits::kVias);
    // Refusing too many Vias, the answer goes to the sender's own alone.
    s.via_lines = 3;
    core = kiv::AnswerableCore(s.Text().c_str(), arena, true);
    ASSERT_NE(core, nullptr);
    CSIPMessage top;
    ASSERT_TRUE(top.Parse(core, arena));
    EXPECT_EQ(top.GetViaCount(), 1);
    s.via_lines = 1;
    s.to_params = InboundLimits::kParameters + 10;
    EXPECT_EQ(kiv::AnswerableCore(s.Text().c_str(), arena), nullptr);
}

TEST(InboundScanTest, AHeaderBehindMaxHeadersIsFound) {
    Shape s;
    s.extra_headers = InboundLimits::kHeaderLines - kBaseHeaders - 1;
    std::string text = s.Text();
    text.insert(text.find("Content-Length"), "Event: presence\r\n");
    ASSERT_TRUE(kiv::ScanInbound(text.c_str()).ok());
    kiv::SipArena arena;
    CSIPMessage message;
    ASSERT_TRUE(message.Parse(text.c_str(), arena));
    EXPECT_STREQ(message.GetEvent(), "presence");
    EXPECT_STREQ(message.GetHeader("x-h0"), "v");
    EXPECT_EQ(message.GetHeader("X-Absent"), nullptr);
}

// ---- on the wire ----

class InboundScanWireTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness.Start()); }
    std::string Via() const { return "127.0.0.1:" + std::to_string(peer.Port()); }

    SipLayerHarness harness;
    UdpPeer peer;
};

TEST_F(InboundScanWireTest, ARequestOverACapIsRefusedWithItsStatusAndReason) {
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Shape over = c.over_cap;
        over.via = Via();
        over.call_id = "scan-wire-" + std::to_string(++n) + "@127.0.0.1";
        peer.SendTo(harness.Port(), over.Text());
        const std::string answer = peer.Receive().value_or("");
        const int want = kiv::RefusalStatus(c.fault);
        EXPECT_EQ(StatusOf(answer), want) << answer;
        EXPECT_NE(answer.find(kiv::RefusalReason(c.fault)), std::string::npos) << answer;
        EXPECT_EQ(HeaderOf(answer, "Call-ID"), over.call_id);
        EXPECT_EQ(HeaderOf(answer, "CSeq"), "1 " + over.method);
        EXPECT_NE(HeaderOf(answer, "Via").find("branch=z9hG4bK-scan-0"), std::string::npos);
        // Nothing else follows (no 100, no second answer).
        EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(200)).has_value());
    }
    // Right at the caps the requests are handled as ever: OPTIONS gets 200.
    Shape at = Cases().front().at_cap;
    at.via = Via();
    peer.SendTo(harness.Port(), at.Text());
    EXPECT_EQ(StatusOf(peer.Receive().value_or("")), 200);
}

TEST_F(InboundScanWireTest, AResponseOrAnAckOverACapGetsNoAnswer) {
    Shape response;
    response.response = true;
    response.via = Via();
    response.extra_headers = InboundLimits::kHeaderLines;
    Shape ack;
    ack.method = "ACK";
    ack.via = Via();
    ack.payload_types = InboundLimits::kPayloadTypes + 1;
    for (const Shape& s : {response, ack}) {
        peer.SendTo(harness.Port(), s.Text());
        EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(500)).has_value());
    }
    // The layer goes on answering.
    Shape options;
    options.via = Via();
    peer.SendTo(harness.Port(), options.Text());
    EXPECT_EQ(StatusOf(peer.Receive().value_or("")), 200);
}

TEST_F(InboundScanWireTest, AnInviteWithACallIdLongerThanARegistrationsIsRefused) {
    for (const size_t length : {size_t{257}, size_t{256}}) {
        SCOPED_TRACE(length);
        Shape invite;
        invite.method = "INVITE";
        invite.via = Via();
        invite.call_id = std::string(length, 'c');
        invite.payload_types = 1;
        peer.SendTo(harness.Port(), invite.Text());
        const std::string answer = peer.Receive().value_or("");
        if (length > 256) {
            EXPECT_EQ(StatusOf(answer), 400) << answer;
            EXPECT_NE(answer.find("Call-ID too long"), std::string::npos);
            // No call was made for it.
            EXPECT_EQ(harness.Sink().Count("OnCallRemoved"), 0u);
        } else {
            // Within the cap the call table takes it (a stranger's call is
            // made, refused and removed again).
            EXPECT_NE(StatusOf(answer), 400) << answer;
            EXPECT_TRUE(harness.Sink().WaitFor("OnCallRemoved"));
        }
        peer.Drain();
    }
}

}  // namespace
