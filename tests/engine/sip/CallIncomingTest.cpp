// Incoming calls on the wire (CallWire.h): INVITEs the layer refuses before a
// dialog exists, the answers sent again to a retransmitted INVITE, the
// retransmission schedule of an unacknowledged 200, and the host's own
// provisional and final responses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/sip/CallWire.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using std::chrono::milliseconds;

class CallIncomingTest : public CallWire {};

// Refused before a dialog exists: the answer, no event, no call; the INVITE
// sent again gets the same answer.
TEST_F(CallIncomingTest, RefusedInvitesGetTheirAnswerNoEventAndLeaveNoCall) {
    struct Case {
        const char* name;
        std::string extra;
        std::string body;
        const char* answer;
    };
    Request unknown_codecs;
    unknown_codecs.offer.codecs = "97 96";
    unknown_codecs.offer.rtpmaps = "a=rtpmap:97 opus/48000/2\r\na=rtpmap:96 speex/8000\r\n";
    const Case cases[] = {
        {"Accept without application/sdp", "Accept: text/plain, application/json\r\n", "offer",
         "SIP/2.0 406 Cannot proceed with media types in the Accept header field"},
        {"Accept-Encoding without identity", "Accept-Encoding: gzip\r\n", "offer",
         "SIP/2.0 406 Cannot proceed with encoding types in the Accept-Encoding header field"},
        {"an offer of unknown codecs only", "", Sdp(unknown_codecs.offer),
         "SIP/2.0 488 Not Acceptable Here"},
        {"a body that is no SDP", "", "hello there\r\n", "SIP/2.0 488 Not Acceptable Here"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request invite;
        invite.call_id = "refused-" + std::to_string(++n) + "@127.0.0.1";
        invite.extra = c.extra;
        invite.body = c.body;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Send(invite);
            const auto answer = Next();
            ASSERT_TRUE(answer);
            EXPECT_EQ(StatusLine(*answer), c.answer);
            EXPECT_EQ(CallCount(), 0);
        }
    }
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallDirect"), 0u);
}

TEST_F(CallIncomingTest, InviteWithoutBodyIsOfferedAndItsAckCarriesTheAnswer) {
    HostOffers("accept");
    Request invite;
    Send(invite);
    const auto ok = Final();
    ASSERT_TRUE(ok);
    ASSERT_EQ(StatusLine(*ok), "SIP/2.0 180 Ringing");
    const auto answer = Final();
    ASSERT_TRUE(answer);
    ASSERT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    // The 200 carries this side's offer; the ACK the phone's answer.
    EXPECT_NE(answer->find("m=audio "), std::string::npos);
    Request ack = AckOf(invite, *answer);
    ack.body = "offer";
    Send(ack);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
    const int32_t id = Offered().at(0);
    EXPECT_EQ(harness.Run([&] { return harness.Sink().GetCallTxCodec(id); }), kiv::kCodecPCMA);
    EXPECT_EQ(harness.Run([&] { return harness.Sink().GetCallRemoteAudioCodecList(id); }), "23");
}

TEST_F(CallIncomingTest, ARetransmittedInviteGetsTheSameAnswerOrRejectionWithoutTrying) {
    struct Case {
        const char* how;
        const char* final;
    } cases[] = {{"accept", "SIP/2.0 200 OK"}, {"close", "SIP/2.0 480 Temporarily Unavailable"}};
    std::string how;
    harness.Run([&] {
        harness.Sink().On("OnIncomingCallDirect", [&how](ScriptedSipSink& sink, const SipEvent& e) {
            const int32_t id = std::stoi(e.args[0]);
            if (how == "accept") sink.AcceptCall(id, "23", "", "", "", 30);
            if (how == "close") sink.CloseCall(id);
        });
    });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        harness.Run([&] {
            how = c.how;
            harness.Sink().ClearEvents();
        });
        Request invite;
        invite.call_id = "again-" + std::to_string(++n) + "@127.0.0.1";
        invite.body = "offer";
        invite.branch = "again-" + std::to_string(n);  // the copy keeps its transaction's branch
        Send(invite);
        std::optional<std::string> first;
        while ((first = Final()) && StatusOf(*first) == 180) {
        }
        ASSERT_TRUE(first);
        EXPECT_EQ(StatusLine(*first), c.final);
        // The same final again and nothing before it: a caller that has its
        // answer takes a provisional after it for a fault and ends the call.
        Send(invite);
        const auto again = Next();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(Offered().size(), 1u);
    }
}

TEST_F(CallIncomingTest, UnacknowledgedAnswerIsResentOnTicksTwoToSixAndGoesIdleAtSeven) {
    HostOffers("accept", "OnIncomingCallDirect", 60);
    Request invite;
    invite.body = "offer";
    Send(invite);
    ASSERT_TRUE(Final());  // 180
    const auto answer = Final();
    ASSERT_TRUE(answer);
    ASSERT_EQ(StatusOf(*answer), 200);
    const int32_t id = Offered().at(0);
    for (int tick = 1; tick <= 7; ++tick) {
        SCOPED_TRACE(tick);
        harness.Tick(201);
        if (tick >= 2 && tick <= 6) {
            const auto again = Next();
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *answer);
        } else {
            EXPECT_TRUE(Quiet());
        }
        EXPECT_EQ(State(id), tick < 7 ? CSIPCall::kAnswered : CSIPCall::kIdle);
    }
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallTimeout"), 0u);
}

TEST_F(CallIncomingTest, NoAckWithinTheAnswerTimeoutRaisesIncomingCallTimeout) {
    HostOffers("accept", "OnIncomingCallDirect", 4);
    Request invite;
    invite.body = "offer";
    Send(invite);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    harness.Tick(201);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallTimeout"), 0u);
    harness.Tick(201);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallTimeout"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnIncomingCallTimeout")[0].args[0],
              std::to_string(Offered().at(0)));
}

// The host's own responses to a waiting INVITE.
TEST_F(CallIncomingTest, HostResponsesFollowTheirRules) {
    struct Step {
        int status;
        bool ok;
        int32_t error;      // when it fails
        int32_t final_out;  // the out flag
        const char* sent;   // the start line that goes out, or "" for none
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"180 twice", {{180, true, 0, 0, "SIP/2.0 180 Ringing"}, {180, true, 0, 0, ""}}},
        {"486 then 603", {{486, true, 0, 1, "SIP/2.0 486 Busy Here"}, {603, false, 227, 0, ""}}},
        {"486 then 180", {{486, true, 0, 1, "SIP/2.0 486 Busy Here"}, {180, false, 227, 0, ""}}},
        {"302 then 183",
         {{302, true, 0, 1, "SIP/2.0 302 Moved Temporarily"}, {183, false, 227, 0, ""}}},
        {"100 while offered", {{100, true, 0, 0, ""}}},
        {"99", {{99, false, 228, 0, ""}}},
        {"700", {{700, false, 228, 0, ""}}},
        {"401", {{401, false, 227, 0, ""}}},
        {"302", {{302, true, 0, 1, "SIP/2.0 302 Moved Temporarily"}}},
        {"183", {{183, true, 0, 0, "SIP/2.0 183 Session Progress"}}},
    };
    const auto reason = [](int status) {
        switch (status) {
            case 180:
                return "Ringing";
            case 486:
                return "Busy Here";
            case 302:
                return "Moved Temporarily";
            case 183:
                return "Session Progress";
            default:
                return "Whatever";
        }
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request invite;
        invite.call_id = "host-" + std::to_string(++n) + "@127.0.0.1";
        invite.body = "offer";
        const size_t before = Offered().size();
        Send(invite);
        const auto trying = Next();
        ASSERT_TRUE(trying);
        ASSERT_EQ(StatusOf(*trying), 100);
        ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect", before + 1));
        const int32_t id = Offered().back();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.status);
            int32_t final_out = -1;
            int32_t error = 0;
            const bool ok = harness.Run([&] {
                const bool done = harness.Sink().SendCallStatusResponse(
                    id, step.status, reason(step.status), "", &final_out, "23");
                error = harness.Sink().GetErrorCode();
                return done;
            });
            EXPECT_EQ(ok, step.ok);
            if (!step.ok) {
                EXPECT_EQ(error, step.error);
            }
            EXPECT_EQ(final_out, step.final_out);
            if (*step.sent) {
                const auto sent = Next();
                ASSERT_TRUE(sent);
                EXPECT_EQ(StatusLine(*sent), step.sent);
                if (step.status == 183) {
                    EXPECT_EQ(HeaderOf(*sent, "P-Early-Media"), "sendrecv");
                    EXPECT_NE(sent->find("\r\nm=audio "), std::string::npos);
                    // Early media: the offer reached the call's media at once.
                    EXPECT_EQ(harness.Run([&] { return harness.Sink().GetCallTxCodec(id); }),
                              kiv::kCodecPCMA);
                }
            } else {
                EXPECT_TRUE(Quiet());
            }
        }
    }
}

// The host's ringing that comes after its own answer (the 200 sent, its ACK
// not yet in) is refused and nothing goes out: no provisional response
// follows a final one on the wire.
TEST_F(CallIncomingTest, AStatusAfterTheAnswerIsRefusedAndNotSent) {
    HostOffers("accept");
    Request invite;
    invite.body = "offer";
    Send(invite);
    const auto ringing = Final();
    ASSERT_TRUE(ringing);
    ASSERT_EQ(StatusOf(*ringing), 180);
    const auto answer = Final();
    ASSERT_TRUE(answer);
    ASSERT_EQ(StatusOf(*answer), 200);
    const int32_t id = Offered().at(0);
    for (const int status : {180, 183}) {
        SCOPED_TRACE(status);
        int32_t error = 0;
        int32_t final_out = -1;
        EXPECT_FALSE(harness.Run([&] {
            const bool done =
                harness.Sink().SendCallStatusResponse(id, status, "Ringing", "", &final_out, "23");
            error = harness.Sink().GetErrorCode();
            return done;
        }));
        EXPECT_EQ(error, 227);
        EXPECT_EQ(final_out, 0);
    }
    EXPECT_TRUE(Quiet());
}

// With an early-media room set, a 180 is followed by a 183 with SDP and the
// call joins the room: its RTP reaches the phone.
TEST_F(CallIncomingTest, RingingWithADialToneRoomSendsEarlyMediaAndJoinsTheRoom) {
    Request invite;
    invite.body = "offer";
    Send(invite);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().at(0);
    const bool ok = harness.Run([&] {
        auto& sink = harness.Sink();
        const int32_t room = sink.OpenConferenceRoom();
        int32_t final_out = 0;
        return sink.DialToneToCall(id, room) &&
               sink.SendCallStatusResponse(id, 180, "Ringing", "", &final_out, "23");
    });
    ASSERT_TRUE(ok);
    const auto ringing = Next();
    const auto progress = Next();
    ASSERT_TRUE(ringing && progress);
    EXPECT_EQ(StatusLine(*ringing), "SIP/2.0 180 Ringing");
    EXPECT_EQ(StatusLine(*progress), "SIP/2.0 183 Session Progress");
    EXPECT_NE(progress->find("a=sendrecv"), std::string::npos);
    EXPECT_EQ(NextRtp().payload_type, 8);
}

// The host's custom headers go into the messages of their kind: kind 4
// into the 200 of AcceptCall, kind 5 into the host's other responses, and
// neither into the other's; closing an offered call answers 480 and ends it.
TEST_F(CallIncomingTest, CustomHeadersOfEachKindGoIntoTheirResponses) {
    harness.Run([&] {
        auto& sink = harness.Sink();
        sink.AddCustomHeader(4, "X-Answer", "four");
        sink.AddCustomHeader(5, "X-Progress", "five");
        sink.AddCustomHeader(5, "X-Progress", "again");
    });
    Request invite;
    invite.body = "offer";
    Send(invite);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().at(0);
    harness.Run([&] {
        int32_t final_out = 0;
        harness.Sink().SendCallStatusResponse(id, 180, "Ringing", "", &final_out, "");
        harness.Sink().AcceptCall(id, "2", "", "", "", 30);
    });
    const auto ringing = Next();
    const auto answer = Next();
    ASSERT_TRUE(ringing && answer);
    EXPECT_NE(ringing->find("\r\nX-Progress: five\r\nX-Progress: again\r\n"), std::string::npos);
    EXPECT_EQ(HeaderOf(*ringing, "X-Answer"), "");
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*answer, "X-Answer"), "four");
    EXPECT_EQ(HeaderOf(*answer, "X-Progress"), "");
}

TEST_F(CallIncomingTest, ClosingAnOfferedCallAnswers480AndEndsIt) {
    Request invite;
    invite.body = "offer";
    Send(invite);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().at(0);
    EXPECT_TRUE(harness.Run([&] { return harness.Sink().CloseCall(id); }));
    const auto rejected = Next();
    ASSERT_TRUE(rejected);
    EXPECT_EQ(StatusLine(*rejected), "SIP/2.0 480 Temporarily Unavailable");
    const auto ended = harness.Sink().EventsNamed("OnCallEnded");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].args, (std::vector<std::string>{std::to_string(id), "0"}));
    // The closed call is no longer addressed by id.
    const auto [closed_again, error] = harness.Run([&] {
        const bool done = harness.Sink().CloseCall(id);
        return std::make_pair(done, harness.Sink().GetErrorCode());
    });
    EXPECT_FALSE(closed_again);
    EXPECT_EQ(error, 222);
    // Its ACK still reaches it by Call-ID and ends the 480's retransmissions.
    Send(AckOf(invite, *rejected));
    ASSERT_TRUE(Settled());
    harness.Tick(201, 7);
    EXPECT_TRUE(Quiet());
}

// The call operations' checks on an offered call whose peer sends no
// telephone events, and the getters.
TEST_F(CallIncomingTest, CallOperationsCheckTheirArgumentsAndReadTheCall) {
    Request invite;
    invite.body = "offer";
    invite.offer.codecs = "0 8";
    invite.offer.rtpmaps = "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n";
    Send(invite);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().at(0);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptCall(id, "23", "", "", "", 30); }));
    struct Case {
        const char* name;
        std::function<bool(ScriptedSipSink&)> op;
        bool ok;
        int32_t error;  // when it fails; -1: the error code stays as it was
    };
    const std::vector<Case> cases = {
        {"a digit above 11", [&](ScriptedSipSink& s) { return s.SendDTMF(0, id, 12); }, false, 240},
        {"digit 12 with type 5: the digit first",
         [&](ScriptedSipSink& s) { return s.SendDTMF(5, id, 12); }, false, 240},
        {"a DTMF type other than 0 and 1", [&](ScriptedSipSink& s) { return s.SendDTMF(2, id, 1); },
         false, 235},
        {"telephone events the peer did not offer",
         [&](ScriptedSipSink& s) { return s.SendDTMF(0, id, 1); }, false, 236},
        {"DTMF to no call", [&](ScriptedSipSink& s) { return s.SendDTMF(0, 999999, 1); }, false,
         222},
        {"telephone-event detection",
         [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(0, id, true); }, true, 0},
        {"in-band detection", [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(1, id, true); },
         true, 0},
        {"detection of type 5", [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(5, id, true); },
         false, 235},
        {"every detection off",
         [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(-1, id, false); }, true, 0},
        {"type -1 switched on", [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(-1, id, true); },
         false, 235},
        {"detection on call -1", [&](ScriptedSipSink& s) { return s.DetectDigitDTMF(0, -1, true); },
         false, -1},
        {"mute", [&](ScriptedSipSink& s) { return s.CallMuteVoice(id, true, false); }, true, 0},
        {"mute no call", [&](ScriptedSipSink& s) { return s.CallMuteVoice(5, true, true); }, false,
         222},
        {"answering-machine detection on",
         [&](ScriptedSipSink& s) { return s.CallDetectAMD(id, true, 3000, 500, 3); }, true, 0},
        {"answering-machine detection off",
         [&](ScriptedSipSink& s) { return s.CallDetectAMD(id, false, 0, 0, 0); }, true, 0},
        {"answering-machine detection on no call",
         [&](ScriptedSipSink& s) { return s.CallDetectAMD(999999, true, 3000, 500, 3); }, false,
         222},
        {"an in-band digit on a call in no room: no media thread",
         [&](ScriptedSipSink& s) { return s.SendDTMF(1, id, 5); }, false, 211},
        {"a room that does not exist",
         [&](ScriptedSipSink& s) { return s.AddCallToConferenceRoom(id, 424242, 100); }, false,
         223},
        {"a wave loaded",
         [&](ScriptedSipSink& s) { return s.LoadWaveFile("x.wav", nullptr, 0) != -1; }, false, 206},
        {"recording a call to a file that cannot be made",
         [&](ScriptedSipSink& s) {
             return s.RecordWaveStartToCall("/nonexistent-folder/x.wav", id);
         },
         false, 206},
        {"recording a call to PCM events",
         [&](ScriptedSipSink& s) { return s.RecordWaveStartToCall("", id); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ok, error] = harness.Run([&] {
            harness.Sink().SetRegisterExpiry(30);  // leaves the error code alone
            const int32_t before = harness.Sink().GetErrorCode();
            const bool done = c.op(harness.Sink());
            const int32_t after = harness.Sink().GetErrorCode();
            return std::make_pair(done, after == before && c.error == -1 ? -1 : after);
        });
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
        }
    }
    harness.Run([&] {
        auto& sink = harness.Sink();
        EXPECT_EQ(sink.GetCallHeaderCallId(id), invite.call_id);
        EXPECT_EQ(sink.GetCallRemoteAudioCodecList(id), "32");
        EXPECT_EQ(sink.GetCallLocalAudioCodecList(id), "23");
        EXPECT_EQ(sink.GetCallLocalVideoCodecList(id), "");
        EXPECT_EQ(sink.GetUserAgentNameCall(id), "test-phone");
        EXPECT_EQ(sink.GetCallHeaderCallId(999999), "");
        EXPECT_EQ(sink.GetCallTxCodec(999999), -1);
    });
}

}  // namespace
