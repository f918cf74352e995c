// A session's shared settings and the bridge mode each received frame takes,
// without threads or sockets: frames are handed to the session directly.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "engine/media/CallObject.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/TestILbcCore.h"

namespace kiv::test {
namespace {

std::unique_ptr<CCallObject> MakeCall(int32_t id, int32_t codec) {
    auto call = std::make_unique<CCallObject>(id, static_cast<uint32_t>(id), nullptr);
    CAudioCodecList codecs;
    codecs.Add(codec, CodecPayloadType(codec));
    // Closed sockets send nothing; only the bridge's choices are observed.
    call->StartAudio(0, RtpPeer::LoopbackIp(), 4000, codecs, 101);
    return call;
}

TEST(SessionObjectTest, JoiningCallTakesOnlyDetectionSettingsThatAreOn) {
    CSessionObject session(1);
    auto first = MakeCall(1, kiv::kCodecPCMU);
    session.SetReportRFC2833(true);
    session.SetDetectInband(true);
    session.SetDetectInband(false);
    first->SetDetectInband(true);
    session.AddCall(first.get());
    EXPECT_TRUE(first->GetReportEvents());
    // In-band detection was switched on and off again: the call keeps its own flag.
    EXPECT_TRUE(first->GetDetectInband());
    EXPECT_FALSE(session.GetInbandWasSet());

    // Settings given to the session reach every member.
    auto second = MakeCall(2, kiv::kCodecPCMU);
    session.AddCall(second.get());
    session.SetReportRFC2833(false);
    EXPECT_FALSE(first->GetReportEvents());
    EXPECT_FALSE(second->GetReportEvents());
    EXPECT_EQ(session.GetFirstCall(), first.get());
    EXPECT_EQ(session.GetSecondCall(), second.get());

    session.RemoveCall(first.get());
    EXPECT_EQ(session.GetCallCount(), 1);
    EXPECT_EQ(session.GetFirstCall(), second.get());
    EXPECT_EQ(first->session_node, nullptr);
}

struct ModeCase {
    const char* name;
    int32_t from_codec;
    int32_t samples;
    int32_t to_codec;
    bool detect_inband;
    int32_t mode;
};

class BridgeModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BridgeModeTest, ReceivedFrameTakesTheMode) {
    const ModeCase& c = GetParam();
    CSessionObject session(1);
    auto from = MakeCall(1, c.from_codec);
    auto to = MakeCall(2, c.to_codec);
    session.AddCall(from.get());
    session.AddCall(to.get());
    from->SetDetectInband(c.detect_inband);

    ToneStream tone(c.from_codec, c.samples, 8000.0);
    const std::vector<uint8_t> packet = tone.Packet(0);
    auto frame = std::make_unique<CAudioFrameRx>(from.get());
    ASSERT_TRUE(frame->SetPacket(packet.data(), static_cast<int32_t>(packet.size())));
    session.OnCallFrame(from.get(), *frame);
    EXPECT_EQ(from->GetBridgeState(), c.mode);
    EXPECT_EQ(to->GetBridgeState(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BridgeModeTest,
    ::testing::Values(
        ModeCase{"SameCodecPassesThrough", kiv::kCodecPCMU, 160, kiv::kCodecPCMU, false, 1},
        ModeCase{"SameG729PassesThrough", kiv::kCodecG729, 160, kiv::kCodecG729, false, 1},
        ModeCase{"ThirtyMsSameCodecPassesThrough", kiv::kCodecPCMA, 240, kiv::kCodecPCMA, false, 1},
        ModeCase{"GsmToUlawIsPcm", kiv::kCodecGSM, 160, kiv::kCodecPCMU, false, 2},
        ModeCase{"AlawToUlawIsPcm", kiv::kCodecPCMA, 160, kiv::kCodecPCMU, false, 2},
        ModeCase{"G729ToUlawIsPcm", kiv::kCodecG729, 160, kiv::kCodecPCMU, false, 2},
        ModeCase{"ThirtyMsUlawToGsmIsTranscoded", kiv::kCodecPCMU, 240, kiv::kCodecGSM, false, 3},
        ModeCase{"ThirtyMsUlawToAlawIsTranscoded", kiv::kCodecPCMU, 240, kiv::kCodecPCMA, false, 3},
        ModeCase{"InbandDetectionTranscodesG711", kiv::kCodecPCMU, 160, kiv::kCodecPCMU, true, 3},
        ModeCase{"InbandDetectionLeavesGsmAlone", kiv::kCodecGSM, 160, kiv::kCodecPCMU, true, 2}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// iLBC frames are 30 ms, µ-law frames 20 ms: neither can carry the other's
// frames whole, so both directions go through the jitter buffer.
TEST(SessionObjectTest, IlbcAndUlawBridgeInTranscodeMode) {
    ScopedILbcCore ilbc_core(&kiv::ilbc::Core());
    CSessionObject session(1);
    auto ilbc = MakeCall(1, kiv::kCodecILBC);
    auto ulaw = MakeCall(2, kiv::kCodecPCMU);
    session.AddCall(ilbc.get());
    session.AddCall(ulaw.get());
    for (auto [from, codec, samples] : {std::tuple{ilbc.get(), kiv::kCodecILBC, 240},
                                        std::tuple{ulaw.get(), kiv::kCodecPCMU, 160}}) {
        ToneStream tone(codec, samples, 8000.0);
        const std::vector<uint8_t> packet = tone.Packet(0);
        auto frame = std::make_unique<CAudioFrameRx>(from);
        ASSERT_TRUE(frame->SetPacket(packet.data(), static_cast<int32_t>(packet.size())));
        session.OnCallFrame(from, *frame);
        EXPECT_EQ(from->GetBridgeState(), 3) << codec;
    }
}

// A transcoded frame goes through the jitter buffer; the session's step
// sends it on the other call once the buffer has filled.
TEST(SessionObjectTest, TranscodedAudioLeavesThroughTheStep) {
    CSessionObject session(1);
    auto from = MakeCall(1, kiv::kCodecPCMU);
    auto to = MakeCall(2, kiv::kCodecGSM);
    session.AddCall(from.get());
    session.AddCall(to.get());
    ToneStream tone(kiv::kCodecPCMU, 240, 8000.0);
    const uint16_t sequence_before = to->GetSequence();
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> packet = tone.Packet(i);
        auto frame = std::make_unique<CAudioFrameRx>(from.get());
        ASSERT_TRUE(frame->SetPacket(packet.data(), static_cast<int32_t>(packet.size())));
        session.OnCallFrame(from.get(), *frame);
        for (int step = 0; step < 3; ++step) session.Step();
    }
    // 600 ms in, 160 ms buffered first: about 22 frames of 20 ms left.
    const int sent = static_cast<uint16_t>(to->GetSequence() - sequence_before);
    EXPECT_GE(sent, 18);
    EXPECT_LE(sent, 24);
}

}  // namespace
}  // namespace kiv::test
