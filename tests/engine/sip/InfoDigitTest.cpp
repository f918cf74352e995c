// DTMF digits by INFO on the wire (DialogWire.h): the dtmf-relay bodies that
// are digits and those that are not, copies of an INFO and the 60-s sweep,
// detection per call and per room, the host's switch; and requests with a
// known Call-ID but foreign tags, which reach no call. The bound of the seen
// INFOs is shown on the service alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sip/DetectDigitINFO.h"
#include "engine/sip/SIPMessage.h"
#include "tests/engine/sip/DialogWire.h"

namespace {

using kiv::test::DialogWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;

class InfoDigitTest : public DialogWire {
  protected:
    void SetUp() override {
        DialogWire::SetUp();
        id = ConnectIncoming("digits@127.0.0.1", dialog);
        ASSERT_NE(id, -1);
        harness.Sink().ClearEvents();
    }
    CDetectDigitINFO& Digits() { return *harness.Layer().InfoDigits(); }
    bool Detect(int32_t type, bool enable) {
        return harness.Run([&] { return harness.Sink().DetectDigitDTMF(type, id, enable); });
    }
    // An INFO of the phone with a dtmf-relay body, and its 200.
    std::optional<std::string> Info(int cseq, const std::string& body,
                                    const std::string& call_id = "") {
        Request info = InDialog(dialog, "INFO", cseq);
        if (!call_id.empty()) info.call_id = call_id;
        info.body = body;
        phone.SendTo(harness.Port(),
                     kiv::test::Replace(Text(info), "application/sdp", "application/dtmf-relay"));
        return Next();
    }
    // The digits reported so far, each as room, call, digit.
    std::vector<std::vector<std::string>> Reported() {
        std::vector<std::vector<std::string>> digits;
        EXPECT_TRUE(Settled());
        for (const auto& e : harness.Sink().EventsNamed("OnDetectedDigitDTMF"))
            digits.push_back(e.args);
        return digits;
    }
    std::vector<std::string> Digit(int32_t digit, int32_t room = -1) const {
        return {std::to_string(room), std::to_string(id), std::to_string(digit)};
    }

    Request dialog;
    int32_t id = -1;
};

// Which bodies are digits: "Signal=" to the line end, spaces and letter case
// ignored; 0-9, * and #, nothing else.
TEST_F(InfoDigitTest, OnlyTheDigitsOfADtmfRelayBodyAreReported) {
    ASSERT_TRUE(Detect(2, true));
    struct Case {
        const char* name;
        const char* body;
        int32_t digit;  // -1: nothing reported
    } cases[] = {
        {"5", "Signal=5\r\nDuration=160\r\n", 5},
        {"spaces and case", "SIGNAL = 5 \r\nDuration= 250\r\n", 5},
        {"after another line", "Duration=100\r\nsignal=9\r\n", 9},
        {"0", "Signal=0\r\n", 0},
        {"#", "Signal=#\r\n", 11},
        {"*", "Signal=*\r\n", 10},
        {"letter B", "Signal=B\r\n", -1},
        {"letter d", "Signal=d\r\n", -1},
        {"no line end", "Signal=5", -1},
        {"x", "Signal=x\r\n", -1},
        {"empty", "Signal=\r\n", -1},
        {"huge number", "Signal=99999999999\r\n", -1},
        {"16", "Signal=16\r\n", -1},
        {"minus", "Signal=-1\r\n", -1},
        {"digit and text", "Signal=5x\r\n", -1},
        {"no signal", "Duration=160\r\n", -1},
        {"no body", "", -1},
    };
    int cseq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        const auto ok = Info(++cseq, c.body);
        ASSERT_TRUE(ok);
        EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
        EXPECT_EQ(HeaderOf(*ok, "CSeq"), std::to_string(cseq) + " INFO");
        const auto digits = Reported();
        if (c.digit == -1) {
            EXPECT_TRUE(digits.empty());
        } else {
            EXPECT_EQ(digits, (std::vector<std::vector<std::string>>{Digit(c.digit)}));
        }
    }
}

// A copy of an INFO (the same CSeq and Call-ID) reports nothing until two
// sweeps have passed; a new CSeq reports again. Every copy is answered.
TEST_F(InfoDigitTest, ACopyOfAnInfoReportsNothingUntilTwoSweepsPassed) {
    ASSERT_TRUE(Detect(2, true));
    ASSERT_TRUE(Info(5, "Signal=3\r\n"));
    ASSERT_TRUE(Info(5, "Signal=3\r\n"));
    EXPECT_EQ(Reported().size(), 1u);
    harness.Tick(202);
    const auto ok = Info(5, "Signal=3\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(Reported().size(), 1u);
    ASSERT_TRUE(Info(6, "Signal=4\r\n"));
    EXPECT_EQ(Reported(), (std::vector<std::vector<std::string>>{Digit(3), Digit(4)}));
    harness.Tick(202);
    ASSERT_TRUE(Info(5, "Signal=3\r\n"));
    EXPECT_EQ(Reported(), (std::vector<std::vector<std::string>>{Digit(3), Digit(4), Digit(3)}));
}

// Detection on for the room the call is in reports the call's digits with
// both ids; off for both reports nothing, and the INFO is still answered.
TEST_F(InfoDigitTest, DetectionForTheRoomReportsTheDigitWithBothIds) {
    const int32_t room = harness.Run([&] { return harness.Sink().OpenConferenceRoom(); });
    ASSERT_NE(room, -1);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AddCallToConferenceRoom(id, room, 100); }));
    ASSERT_TRUE(Info(2, "Signal=1\r\n"));
    EXPECT_TRUE(Reported().empty());
    ASSERT_TRUE(harness.Run([&] { return Digits().EnableRoom(room, true); }));
    ASSERT_TRUE(Info(3, "Signal=2\r\n"));
    EXPECT_EQ(Reported(), (std::vector<std::vector<std::string>>{Digit(2, room)}));
    ASSERT_TRUE(harness.Run([&] { return Digits().EnableRoom(room, false); }));
    const auto ok = Info(4, "Signal=3\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(Reported().size(), 1u);
    // Closing the room drops it from the detection.
    ASSERT_TRUE(harness.Run([&] { return Digits().EnableRoom(room, true); }));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().CloseConferenceRoom(room); }));
    EXPECT_FALSE(harness.Run([&] { return Digits().IsRoomEnabled(room); }));
}

// The host's switch: type 2 is the INFO detection of the call; -1 off
// switches every kind off, -1 on is no type.
TEST_F(InfoDigitTest, TheHostSwitchesTheCallsInfoDetection) {
    ASSERT_TRUE(Detect(2, true));
    EXPECT_TRUE(harness.Run([&] { return Digits().IsCallEnabled(id); }));
    ASSERT_TRUE(Info(2, "Signal=7\r\n"));
    EXPECT_EQ(Reported().size(), 1u);
    const auto [on, error] = harness.Run([&] {
        const bool result = harness.Sink().DetectDigitDTMF(-1, id, true);
        return std::make_pair(result, harness.Sink().GetErrorCode());
    });
    EXPECT_FALSE(on);
    EXPECT_EQ(error, 235);
    EXPECT_TRUE(harness.Run([&] { return Digits().IsCallEnabled(id); }));
    ASSERT_TRUE(Detect(-1, false));
    EXPECT_FALSE(harness.Run([&] { return Digits().IsCallEnabled(id); }));
    ASSERT_TRUE(Info(3, "Signal=8\r\n"));
    EXPECT_EQ(Reported().size(), 1u);
    ASSERT_TRUE(Detect(2, true));
    ASSERT_TRUE(Detect(2, false));
    ASSERT_TRUE(Info(4, "Signal=9\r\n"));
    EXPECT_EQ(Reported().size(), 1u);
    // Closing the call drops it from the detection.
    ASSERT_TRUE(Detect(2, true));
    ASSERT_TRUE(Close(id));
    EXPECT_FALSE(harness.Run([&] { return Digits().IsCallEnabled(id); }));
}

// BYE, REFER, NOTIFY and INFO under the call's Call-ID with tags of another
// dialog are requests without a call: each gets 481, nothing is hung up, no
// transfer, no digit.
TEST_F(InfoDigitTest, RequestsWithForeignTagsReachNoCall) {
    ASSERT_TRUE(Detect(2, true));
    struct Case {
        const char* name;
        std::string from_tag;
        std::string to_tag;
    } cases[] = {
        {"foreign From tag", "stranger", dialog.to_tag},
        {"foreign To tag", dialog.from_tag, "stranger"},
    };
    int cseq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request foreign = dialog;
        foreign.from_tag = c.from_tag;
        foreign.to_tag = c.to_tag;
        Request bye = InDialog(foreign, "BYE", ++cseq);
        Send(bye);
        Request refer = InDialog(foreign, "REFER", ++cseq);
        refer.extra = "Refer-To: <sip:carol@127.0.0.1>\r\n";
        Send(refer);
        Request notify = InDialog(foreign, "NOTIFY", ++cseq);
        notify.extra = "Event: refer\r\n";
        notify.body = "SIP/2.0 200 OK\r\n";
        Send(notify);
        Request info = InDialog(foreign, "INFO", ++cseq);
        info.body = "Signal=5\r\n";
        Send(info);
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        // Each gets 481, as without a call.
        std::vector<std::string> answered;
        for (const std::string& message : before)
            answered.push_back(StatusLine(message) + " / " + HeaderOf(message, "CSeq"));
        const std::string none = "SIP/2.0 481 Call/Transaction Does Not Exist / ";
        EXPECT_EQ(answered, (std::vector<std::string>{none + std::to_string(cseq - 3) + " BYE",
                                                      none + std::to_string(cseq - 2) + " REFER",
                                                      none + std::to_string(cseq - 1) + " NOTIFY",
                                                      none + std::to_string(cseq) + " INFO"}));
    }
    std::vector<std::string> names;
    for (const auto& e : harness.Sink().Events())
        if (e.name != "OnOutgoingDiagnosticLog") names.push_back(e.name);
    EXPECT_TRUE(names.empty()) << names.front();
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    // The dialog's own INFO still counts.
    ASSERT_TRUE(Info(40, "Signal=5\r\n"));
    EXPECT_EQ(Reported(), (std::vector<std::vector<std::string>>{Digit(5)}));
}

// The service alone: the seen INFOs are bounded, the oldest going first, and
// every key is taken once.
class RecordedDigits : public kiv::SipDigitEvents {
  public:
    void RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) override {
        digits.push_back({room_id, call_id, digit});
    }
    std::vector<std::vector<int32_t>> digits;
};

bool ReadInfo(CDetectDigitINFO& service, int cseq, const std::string& body) {
    kiv::SipArena arena;
    const std::string text =
        "INFO sip:service@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-" +
        std::to_string(cseq) +
        "\r\n"
        "From: <sip:alice@127.0.0.1>;tag=a\r\n"
        "To: <sip:service@127.0.0.1>;tag=b\r\n"
        "Call-ID: bounded@127.0.0.1\r\n"
        "CSeq: " +
        std::to_string(cseq) +
        " INFO\r\n"
        "Content-Type: application/dtmf-relay\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    CSIPMessage message;
    if (!message.Parse(text.c_str(), arena)) return false;
    const kiv::SipInbound in{message, text.c_str(), 0x0100007fu, 5070, arena};
    service.ReadInfo(in, -1, 9);
    return true;
}

TEST(DetectDigitINFOTest, TheSeenInfosAreBoundedTheOldestGoingFirst) {
    RecordedDigits events;
    CDetectDigitINFO service(events);
    service.EnableCall(9, true);
    const int total = static_cast<int>(CDetectDigitINFO::kMaxSeen) + 10;
    for (int cseq = 1; cseq <= total; ++cseq) ASSERT_TRUE(ReadInfo(service, cseq, "Signal=1\r\n"));
    EXPECT_EQ(service.SeenCount(), CDetectDigitINFO::kMaxSeen);
    EXPECT_EQ(events.digits.size(), static_cast<size_t>(total));
    // The newest are still known; the oldest ten were let go.
    ASSERT_TRUE(ReadInfo(service, total, "Signal=2\r\n"));
    EXPECT_EQ(events.digits.size(), static_cast<size_t>(total));
    ASSERT_TRUE(ReadInfo(service, 1, "Signal=2\r\n"));
    ASSERT_EQ(events.digits.size(), static_cast<size_t>(total) + 1);
    EXPECT_EQ(events.digits.back(), (std::vector<int32_t>{-1, 9, 2}));
    EXPECT_EQ(service.SeenCount(), CDetectDigitINFO::kMaxSeen);
    // Two sweeps forget everything.
    service.SweepSeen();
    EXPECT_EQ(service.SeenCount(), CDetectDigitINFO::kMaxSeen);
    service.SweepSeen();
    EXPECT_EQ(service.SeenCount(), 0u);
}

}  // namespace
