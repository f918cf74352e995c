// Conference rooms, waves on session legs and answering-machine detection in
// a started engine core. The legs are real SIP-layer calls dialled toward a
// UDP socket of the test that never answers: each has its media call, so the
// media bridge tells which room (media session) a leg is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/features/SessionLegs.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/media/MediaObject.h"
#include "engine/sip/MediaLayer.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/engine/features/RecordingEngineEventSink.h"
#include "tests/support/UdpPeer.h"

namespace {

class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

class MediaFeaturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(thread_.Start(32000000));
        const int32_t port = kiv::test::FreeUdpPort();
        int32_t ok = 0;
        thread_.Run([&] {
            core_ = std::make_unique<CSIPLayerExObject>();
            ok = core_->Initialize("", "127.0.0.1", port, "", kiv::test::kEngineRtpPorts, &sink_);
        });
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        thread_.Run([&] { core_.reset(); });
    }
    CNerlowCallSessionSIP& Hub() { return *CNerlowCallSessionRoot::CurrentHub(); }
    CMediaLayer& Media() {
        return *dynamic_cast<CMediaLayer*>(
            core_->Router()->GetLayerObject()->Services().media.get());
    }
    // A call of the SIP layer toward the silent peer.
    int32_t Dial() {
        const std::string to = "sip:peer@127.0.0.1:" + std::to_string(peer_.Port());
        return core_->Router()->CKivSIPLayerLib::DialCallToURI("sip:host@127.0.0.1", to.c_str(),
                                                               to.c_str(), "", "", "8", "", 30);
    }
    // A session with a dialled call on each listed channel.
    int32_t Session(std::initializer_list<int32_t> channels) {
        int32_t session = -1;
        for (int32_t channel : channels) session = Hub().AttachCall(session, channel, Dial());
        return session;
    }
    int32_t Call(int32_t session, int32_t channel) {
        return Hub().GetChannelCall(session, channel);
    }
    int32_t OwnMedia(int32_t session) { return Hub().FindSession(session)->media_session; }
    int32_t RoomOf(int32_t call) { return Media().GetCallRoom(call); }
    // Makes the core's last error something other than what a test expects next.
    void ProvokeOtherError() {
        EXPECT_EQ(core_->SplitCallSession(987654, 0), -1);
        EXPECT_NE(core_->GetKivErrorCode(), 0);
    }

    kiv::test::UdpPeer peer_;
    EngineThread thread_;
    kiv::test::RecordingEngineEventSink sink_;
    std::unique_ptr<CSIPLayerExObject> core_;
};

TEST_F(MediaFeaturesTest, RoomNamesIgnoreLetterCaseAndRoomsAreCountedListedAndCarryData) {
    thread_.Run([&] {
        EXPECT_EQ(core_->OpenConferenceRoom("sales"), 1);
        // The same name in other letters is the same room; the media session
        // opened for it is closed again.
        const int32_t media_sessions = Media().GetCore()->GetSessions().GetCount();
        EXPECT_EQ(core_->OpenConferenceRoom("Sales"), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 252);
        EXPECT_EQ(Media().GetCore()->GetSessions().GetCount(), media_sessions);
        EXPECT_EQ(core_->OpenConferenceRoom("Support"), 1);
        EXPECT_EQ(core_->GetConferenceRoomCount(), 2);
        core_->CloseConferenceRoom("SUPPORT");
        EXPECT_EQ(core_->GetConferenceRoomCount(), 1);
        // Closing an unknown room does nothing.
        core_->CloseConferenceRoom("nowhere");
        EXPECT_EQ(core_->GetConferenceRoomCount(), 1);
        kiv::NameList names;
        EXPECT_EQ(core_->TrvsConferenceRoomStart(names), 1);
        ASSERT_EQ(names.GetCount(), 1);
        auto head = names.GetHeadPosition();
        EXPECT_EQ(*names.GetNext(head), "sales");
        // A room needs a name.
        EXPECT_EQ(core_->OpenConferenceRoom(""), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 247);

        EXPECT_EQ(core_->SetConferenceRoomData("SALES", 0x1234567890LL), 1);
        int64_t value = 0;
        EXPECT_EQ(core_->GetConferenceRoomData("sales", value), 1);
        EXPECT_EQ(value, 0x1234567890LL);
        // An unknown room reports its own code, never an older one.
        ProvokeOtherError();
        EXPECT_EQ(core_->GetConferenceRoomData("nowhere", value), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
        ProvokeOtherError();
        EXPECT_EQ(core_->SetConferenceRoomData("nowhere", 1), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
    });
}

TEST_F(MediaFeaturesTest, RequestsOnUnknownRoomsAndSessionsFailWithTheirCodes) {
    peer_.Drain();
    thread_.Run([&] {
        ASSERT_EQ(core_->OpenConferenceRoom("Sales"), 1);
        const int32_t session = Session({0});
        ASSERT_NE(session, 0);
        struct Case {
            const char* what;
            std::function<int32_t()> request;
            int32_t code;
        };
        const Case cases[] = {
            {"add to unknown room",
             [&] { return core_->AddCallSessionToConferenceRoom("none", session, 100); }, 253},
            {"add unknown session",
             [&] { return core_->AddCallSessionToConferenceRoom("sales", 987654, 100); }, 251},
            {"remove session in no room",
             [&] { return core_->RemoveCallSessionFromConferenceRoom(session); }, 253},
            {"play to unknown room",
             [&] { return core_->PlayWaveStartToConferenceRoom("none", 1, 0, 0); }, 253},
            {"stop in unknown room", [&] { return core_->PlayWaveStopToConferenceRoom("none", 1); },
             253},
            {"volume in unknown room",
             [&] { return core_->PlayWaveSetVolumeToConferenceRoom("none", 1, 50); }, 253},
            {"record unknown room",
             [&] { return core_->RecordWaveStartToConferenceRoom("none", ""); }, 253},
            {"stop recording unknown room",
             [&] { return core_->RecordWaveStopToConferenceRoom("none"); }, 253},
            {"pause recording unknown room",
             [&] { return core_->RecordWavePauseToConferenceRoom("none", 1); }, 253},
            {"play an unknown wave into a room",
             [&] { return core_->PlayWaveStartToConferenceRoom("sales", 1, 0, 0); }, 251},
            {"voice type of unknown session",
             [&] { return core_->AdjustCallSessionVoiceType(987654, -1, 101); }, 251},
            {"voice type of an empty channel",
             [&] { return core_->AdjustCallSessionVoiceType(session, 1, 101); }, 251},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ProvokeOtherError();
            EXPECT_EQ(c.request(), 0);
            EXPECT_EQ(core_->GetKivErrorCode(), c.code);
        }
        EXPECT_EQ(core_->AdjustCallSessionVoiceType(session, -1, 101), 1);
        EXPECT_EQ(core_->AdjustCallSessionVoiceType(session, 0, 102), 1);
    });
}

TEST_F(MediaFeaturesTest, WholeSessionsJoinAndLeaveRooms) {
    thread_.Run([&] {
        ASSERT_EQ(core_->OpenConferenceRoom("Sales"), 1);
        const int32_t one = Session({0});
        const int32_t two = Session({0, 1});
        ASSERT_NE(one, 0);
        ASSERT_NE(two, 0);
        EXPECT_EQ(RoomOf(Call(one, 0)), OwnMedia(one));

        // A session with one leg joins with that leg alone.
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("sales", one, 100), 1);
        const int32_t room = RoomOf(Call(one, 0));
        EXPECT_NE(room, -1);
        EXPECT_NE(room, OwnMedia(one));
        // A session with two legs joins with both, and leaves with both.
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("SALES", two, 101), 1);
        EXPECT_EQ(RoomOf(Call(two, 0)), room);
        EXPECT_EQ(RoomOf(Call(two, 1)), room);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(two), 1);
        EXPECT_EQ(RoomOf(Call(two, 0)), -1);
        EXPECT_EQ(RoomOf(Call(two, 1)), -1);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(two), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);

        // Closing the room leaves its member up, outside any media session.
        core_->CloseConferenceRoom("sales");
        ASSERT_NE(Hub().FindSession(one), nullptr);
        EXPECT_EQ(RoomOf(Call(one, 0)), -1);
        EXPECT_EQ(core_->GetConferenceRoomCount(), 0);
    });
}

TEST_F(MediaFeaturesTest, ClosingAMemberSessionTakesItOutOfItsRoom) {
    thread_.Run([&] {
        ASSERT_EQ(core_->OpenConferenceRoom("Sales"), 1);
        // A call the SIP layer does not know: its close finishes at once.
        const int32_t session = Hub().AttachCall(-1, 0, 424242);
        ASSERT_NE(session, 0);
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("Sales", session, 100), 1);
        core_->CloseCallSession(session, 2001);
        EXPECT_EQ(Hub().FindSession(session), nullptr);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(session), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
        // The room itself stays.
        EXPECT_EQ(core_->GetConferenceRoomCount(), 1);
    });
}

// A member whose close has begun but waits on the SIP layer (its dialled legs
// are ending towards a peer that never answers) is already out of the room
// for the host: it can neither be taken out nor put into a room again.
TEST_F(MediaFeaturesTest, AMemberWhoseCloseIsUnderWayIsInNoRoom) {
    thread_.Run([&] {
        ASSERT_EQ(core_->OpenConferenceRoom("Sales"), 1);
        const int32_t session = Session({0, 1});
        ASSERT_NE(session, 0);
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("Sales", session, 100), 1);
        core_->CloseCallSession(session, 2009);
        ASSERT_NE(Hub().FindSession(session), nullptr) << "the close ended at once";

        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(session), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
        ProvokeOtherError();
        EXPECT_EQ(core_->AddCallSessionToConferenceRoom("Sales", session, 100), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 251);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(session), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
        // The room itself stays, and takes other sessions.
        EXPECT_EQ(core_->GetConferenceRoomCount(), 1);
        const int32_t other = Session({0});
        EXPECT_EQ(core_->AddCallSessionToConferenceRoom("Sales", other, 100), 1);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(other), 1);
    });
}

// A session added to a second room moves there: the first room's close must
// not touch it, and the second room's close takes it out for good.
TEST_F(MediaFeaturesTest, ASessionAddedToASecondRoomMovesThere) {
    thread_.Run([&] {
        ASSERT_EQ(core_->OpenConferenceRoom("A"), 1);
        ASSERT_EQ(core_->OpenConferenceRoom("B"), 1);
        const int32_t session = Session({0, 1});
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("A", session, 100), 1);
        const int32_t room_a = RoomOf(Call(session, 0));
        ASSERT_EQ(core_->AddCallSessionToConferenceRoom("B", session, 100), 1);
        const int32_t room_b = RoomOf(Call(session, 0));
        ASSERT_NE(room_b, room_a);

        core_->CloseConferenceRoom("A");
        EXPECT_EQ(RoomOf(Call(session, 0)), room_b);
        EXPECT_EQ(RoomOf(Call(session, 1)), room_b);

        core_->CloseConferenceRoom("B");
        EXPECT_EQ(RoomOf(Call(session, 0)), -1);
        EXPECT_EQ(RoomOf(Call(session, 1)), -1);
        EXPECT_EQ(core_->RemoveCallSessionFromConferenceRoom(session), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
    });
}

// The channel rules of waves and recordings on legs, one row per request.
TEST_F(MediaFeaturesTest, ChannelRulesOfWavesAndRecordings) {
    thread_.Run([&] {
        const std::vector<uint8_t> pcm(1600, 0);  // 100 ms of silence
        const int32_t wave = core_->LoadWaveFile("", pcm.data(), static_cast<int32_t>(pcm.size()));
        ASSERT_NE(wave, -1);
        const int32_t both = Session({0, 1});
        const int32_t dialled = Session({1});  // channel 0 empty
        ASSERT_NE(both, 0);
        ASSERT_NE(dialled, 0);
        struct Case {
            const char* what;
            std::function<int32_t()> request;
            int32_t result;
            int32_t code;  // when it fails
        };
        const Case cases[] = {
            {"play on both legs",
             [&] { return core_->PlayWaveStartToCallSession(both, -1, wave, 1, 0); }, 1, 0},
            {"play with -1 on a dialled session plays channel 1",
             [&] { return core_->PlayWaveStartToCallSession(dialled, -1, wave, 1, 0); }, 1, 0},
            {"play on an empty selected leg",
             [&] { return core_->PlayWaveStartToCallSession(dialled, 0, wave, 0, 0); }, 0, 251},
            {"play on an unknown session with -1",
             [&] { return core_->PlayWaveStartToCallSession(987654, -1, wave, 0, 0); }, 0, 253},
            {"play an unknown wave",
             [&] { return core_->PlayWaveStartToCallSession(both, 0, wave + 1, 0, 0); }, 0, 251},
            {"volume with -1",
             [&] { return core_->PlayWaveSetVolumeToCallSession(both, -1, wave, 5); }, 1, 0},
            {"volume on an empty leg",
             [&] { return core_->PlayWaveSetVolumeToCallSession(dialled, 0, wave, 5); }, 0, 251},
            {"volume on an unknown session with -1",
             [&] { return core_->PlayWaveSetVolumeToCallSession(987654, -1, wave, 5); }, 0, 253},
            {"stop with -1", [&] { return core_->PlayWaveStopToCallSession(both, -1, wave); }, 1,
             0},
            {"stop with -1 when nothing plays",
             [&] { return core_->PlayWaveStopToCallSession(both, -1, wave); }, 1, 0},
            {"stop on an empty leg",
             [&] { return core_->PlayWaveStopToCallSession(dialled, 0, wave); }, 0, 251},
            {"play mode with -1",
             [&] { return core_->PlayWaveSetModeTypeToCallSession(dialled, -1, 0); }, 1, 0},
            {"play mode on an empty leg",
             [&] { return core_->PlayWaveSetModeTypeToCallSession(dialled, 0, 0); }, 0, 251},
            {"record with -1 records channel 1",
             [&] { return core_->RecordWaveStartToCallSession(dialled, -1, ""); }, 1, 0},
            {"pause with -1", [&] { return core_->RecordWavePauseToCallSession(dialled, -1, 1); },
             1, 0},
            {"stop recording with -1",
             [&] { return core_->RecordWaveStopToCallSession(dialled, -1); }, 1, 0},
            {"record an empty leg",
             [&] { return core_->RecordWaveStartToCallSession(dialled, 0, ""); }, 0, 251},
            {"record an unknown session",
             [&] { return core_->RecordWaveStartToCallSession(987654, -1, ""); }, 0, 251},
            {"detection on an unknown session with -1",
             [&] { return core_->CallSessionDetectAMD(987654, -1, 1, 5000, 800, 3); }, 0, 222},
            {"detection on an empty leg",
             [&] { return core_->CallSessionDetectAMD(dialled, 0, 1, 5000, 800, 3); }, 0, 251},
            {"detection with -1 on a dialled session",
             [&] { return core_->CallSessionDetectAMD(dialled, -1, 1, 5000, 800, 3); }, 1, 0},
            {"detection on both legs",
             [&] { return core_->CallSessionDetectAMD(both, -1, 1, 5000, 800, 3); }, 1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ProvokeOtherError();
            EXPECT_EQ(c.request(), c.result);
            if (c.result == 0) {
                EXPECT_EQ(core_->GetKivErrorCode(), c.code);
            }
        }
        core_->UnLoadWaveFile(wave);
        EXPECT_EQ(core_->PlayWaveStartToCallSession(both, 0, wave, 0, 0), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 251);
    });
}

// The end of a wave and recorded blocks reach the host only for the module
// that started them on a leg still in its session.
TEST_F(MediaFeaturesTest, WaveEndsAndBlocksReachTheHostOnlyWhileTheLegStaysInItsSession) {
    thread_.Run([&] {
        const std::vector<uint8_t> pcm(160000, 0);  // 10 s: it does not end by itself here
        const int32_t wave = core_->LoadWaveFile("", pcm.data(), static_cast<int32_t>(pcm.size()));
        ASSERT_NE(wave, -1);
        const int32_t both = Session({0, 1});
        const int32_t call0 = Call(both, 0);
        const int32_t call1 = Call(both, 1);
        ASSERT_EQ(core_->PlayWaveStartToCallSession(both, -1, wave, 0, 0), 1);
        ASSERT_EQ(core_->RecordWaveStartToCallSession(both, 1, ""), 1);
        // Channel 1's leg moves to a session of its own.
        const int32_t split = core_->SplitCallSession(both, 1);
        ASSERT_NE(split, -1);
        Hub().OnPlayWaveDone(wave, -1, call0);
        Hub().OnPlayWaveDone(wave, -1, call1);
        Hub().OnRecordedPCM(-1, call1, std::make_unique<uint8_t[]>(320), 320);
        // A leg nothing was started on.
        Hub().OnPlayWaveDone(wave, -1, Call(Session({0}), 0));
        const auto done = sink_.Of("OnCallSessionPlayWaveDone");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].args,
                  (std::vector<std::string>{std::to_string(both), "0", std::to_string(wave)}));
        EXPECT_TRUE(sink_.Of("OnCallSessionRecordedPCM").empty());
        // Recorded on channel 0: the block names the session and channel.
        ASSERT_EQ(core_->RecordWaveStartToCallSession(both, 0, ""), 1);
        Hub().OnRecordedPCM(-1, call0, std::make_unique<uint8_t[]>(320), 320);
        const auto blocks = sink_.Of("OnCallSessionRecordedPCM");
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].args[0], std::to_string(both));
        EXPECT_EQ(blocks[0].args[1], "0");
    });
}

TEST_F(MediaFeaturesTest, WavesLoadFromFilesAndBlocksOrFailWithTheMediaEnginesCodes) {
    thread_.Run([&] {
        struct Case {
            const char* what;
            const char* file;
            std::vector<uint8_t> pcm;
            int32_t code;  // 0: loads
        };
        const Case cases[] = {
            {"a block of samples", "", std::vector<uint8_t>(320, 1), 0},
            {"a missing file", "/nonexistent/kiv.wav", {}, 206},
            {"an empty name", "", {}, 206},
            {"a block of an odd length", "", std::vector<uint8_t>(3, 1), 247},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ProvokeOtherError();
            const int32_t wave = core_->LoadWaveFile(c.file, c.pcm.empty() ? nullptr : c.pcm.data(),
                                                     static_cast<int32_t>(c.pcm.size()));
            if (c.code == 0) {
                EXPECT_NE(wave, -1);
            } else {
                EXPECT_EQ(wave, -1);
                EXPECT_EQ(core_->GetKivErrorCode(), c.code);
            }
        }
    });
}

// Detection on both legs: channel 0 first, then channel 1; a refusal on
// channel 1 switches channel 0 off again. The SIP layer is a script here.
TEST(SwitchBothLegsTest, ARefusalOnChannelOneSwitchesChannelZeroOffAgain) {
    struct Case {
        const char* what;
        int32_t call0;
        int32_t call1;
        int32_t refusing;  // the call the script refuses, -1 none
        bool result;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"both take it", 10, 11, -1, true, {"10 on", "11 on"}},
        {"channel 1 refuses", 10, 11, 11, false, {"10 on", "11 on", "10 off"}},
        {"channel 0 refuses", 10, 11, 10, false, {"10 on"}},
        {"channel 0 empty", -1, 11, -1, true, {"11 on"}},
        {"channel 1 empty", 10, -1, -1, true, {"10 on"}},
        {"channel 0 empty and channel 1 refuses", -1, 11, 11, false, {"11 on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps;
        const bool result = kiv::SwitchBothLegs(c.call0, c.call1, true, [&](int32_t call, bool on) {
            steps.push_back(std::to_string(call) + (on ? " on" : " off"));
            return call != c.refusing;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
