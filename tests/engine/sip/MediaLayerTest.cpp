// The SIP layer's bridge to the media engine: ids for calls, rooms and waves,
// the errors of unknown ids and of what the media engine cannot do, real
// media towards RTP peers on 127.0.0.1 (rooms, waves, recordings), the media
// events as ids, and the layer starting and stopping the media engine with
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/sip/MediaLayer.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/WaveFiles.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::EngineThread;
using kiv::test::RtpPeer;
using kiv::test::WaitUntil;

// The layer's side of the media events, recorded as text.
class RecordedMediaEvents : public kiv::SipMediaEvents {
  public:
    void RaisePlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) override {
        Add("PlayWaveDone " + Ids({wave_id, room_id, call_id}));
    }
    void RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) override {
        Add("Digit " + Ids({room_id, call_id, digit}));
    }
    void RaiseCallLost(int32_t call_id) override { Add("CallLost " + Ids({call_id})); }
    void RaiseDetectedAMD(int32_t call_id, int32_t is_human) override {
        Add("AMD " + Ids({call_id, is_human}));
    }
    void RaiseRecordedPCM(int32_t room_id, int32_t call_id, std::unique_ptr<uint8_t[]>,
                          int32_t size) override {
        Add("PCM " + Ids({room_id, call_id, size}));
    }

    std::vector<std::string> Seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }

  private:
    static std::string Ids(std::initializer_list<int32_t> ids) {
        std::string text;
        for (int32_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
        return text;
    }
    void Add(std::string line) {
        std::lock_guard lock(mu_);
        seen_.push_back(std::move(line));
    }
    mutable std::mutex mu_;
    std::vector<std::string> seen_;
};

// A bridge opened on an engine thread of its own (two media threads, random
// RTP ports on 127.0.0.1).
class MediaLayerTest : public ::testing::Test {
  protected:
    // Runs fn on the engine thread and returns its result.
    template <class F>
    auto Run(F fn) {
        if constexpr (std::is_void_v<decltype(fn())>) {
            engine_.Run(fn);
        } else {
            decltype(fn()) result{};
            engine_.Run([&] { result = fn(); });
            return result;
        }
    }
    void SetUp() override {
        ASSERT_TRUE(Run([&] {
            bridge_ = std::make_unique<CMediaLayer>(events_);
            return bridge_->Open(2, "127.0.0.1", -1);
        }));
    }
    void TearDown() override {
        Run([&] { bridge_.reset(); });
    }
    CMediaLayer& Bridge() { return *bridge_; }

    EngineThread engine_;
    RecordedMediaEvents events_;
    std::unique_ptr<CMediaLayer> bridge_;
};

// ---- ids ----

TEST(MediaIdCounterTest, DrawsFromItsStartAndProbesOnlyAfterAWrap) {
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t next;  // where drawing goes on from (0: from the start)
        bool wrapped;
        std::function<bool(int32_t)> in_use;
        int32_t expected;
        bool wrapped_after;
    };
    const auto none = [](int32_t) { return false; };
    const auto all = [](int32_t) { return true; };
    const Case cases[] = {
        {"the first id is the start plus one", 4000, 0, false, none, 4001, false},
        {"a start of 0 is 1309", 0, 0, false, none, 1310, false},
        {"before a wrap ids in use are not looked at", 4000, 0, false, all, 4001, false},
        {"the largest id wraps to 1", 5, kiv::MediaIdCounter::kLimit - 1, false, none, 1, true},
        {"past the largest id wraps to 1", 5, 0xFFFFFFFFu, false, none, 1, true},
        {"after a wrap ids in use are skipped", 5, 10, true,
         [](int32_t id) { return id == 11 || id == 12; }, 13, true},
        {"probing wraps past the largest id too", 5, kiv::MediaIdCounter::kLimit - 3, true,
         [](int32_t id) { return id > 1000; }, 1, true},
        {"the last of 50,000 probes is taken", 5, 100, true,
         [](int32_t id) { return id < 100 + kiv::MediaIdCounter::kProbes; },
         100 + kiv::MediaIdCounter::kProbes, true},
        {"50,000 ids in use: none", 5, 100, true, all, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kiv::MediaIdCounter ids(c.start);
        if (c.next != 0 || c.wrapped) ids.Set(c.next, c.wrapped);
        int32_t probes = 0;
        EXPECT_EQ(ids.Draw([&](int32_t id) {
            ++probes;
            return c.in_use(id);
        }),
                  c.expected);
        EXPECT_EQ(ids.Wrapped(), c.wrapped_after);
        EXPECT_LE(probes, kiv::MediaIdCounter::kProbes);
    }
}

// The media engine's code for a wave file that does not open.
constexpr int32_t kNoFile = 206;

TEST_F(MediaLayerTest, RoomsAndWavesDrawFromOneCounterStartingAfterTheRandomStart) {
    Run([&] {
        CMediaLayer& b = Bridge();
        const int32_t start = static_cast<int32_t>(b.Ids().Start());
        EXPECT_GT(start, 0);
        EXPECT_LE(start, 0xFFFF);
        const int32_t room = b.OpenRoom();
        EXPECT_EQ(room, start + 1);
        // A wave takes the next id even when it does not load (no such file).
        EXPECT_EQ(b.LoadWave("no-such-file.wav", nullptr, 0), -1);
        EXPECT_EQ(b.GetErrorCode(), kNoFile);
        EXPECT_EQ(b.OpenRoom(), start + 3);
        EXPECT_TRUE(b.RoomExists(room));
        EXPECT_FALSE(b.RoomExists(start + 2));
        b.CloseRoom(room);
        EXPECT_FALSE(b.RoomExists(room));
    });
}

// After a wrap the bridge skips the ids of its open rooms, and gives up with
// 250 when the next 50,000 are all taken. The media engine is not opened
// here: rooms are then plain records, so 50,000 of them are cheap.
TEST(MediaLayerIdTest, AfterAWrapOpenRoomsAreSkippedAndFiftyThousandTakenGive250) {
    RecordedMediaEvents events;
    CMediaLayer bridge(events);
    bridge.Ids().Set(1000, false);
    for (int32_t i = 1; i <= kiv::MediaIdCounter::kProbes; ++i) {
        ASSERT_EQ(bridge.OpenRoom(), 1000 + i);
    }
    bridge.Ids().Set(1000, true);
    EXPECT_EQ(bridge.OpenRoom(), -1);
    EXPECT_EQ(bridge.GetErrorCode(), CMediaLayer::kNoFreeId);
    bridge.Ids().Set(1000, true);
    EXPECT_EQ(bridge.LoadWave("x.wav", nullptr, 0), -1);
    EXPECT_EQ(bridge.GetErrorCode(), CMediaLayer::kNoFreeId);
    bridge.CloseRoom(30000);
    bridge.Ids().Set(1000, true);
    EXPECT_EQ(bridge.OpenRoom(), 30000);
}

// ---- unknown ids and what the media engine cannot do ----

constexpr int32_t kCall = 70;
constexpr int32_t kLeg = 72;
constexpr int32_t kNone = 999999;  // no call, room or wave
constexpr int32_t k251 = 251;

struct Operation {
    const char* name;
    std::function<bool(CMediaLayer&)> run;  // the operation's result as success
    bool ok;
    int32_t code;  // the error code after it; 0: left as it was
};

void CheckOperations(CMediaLayer& bridge, const std::vector<Operation>& operations) {
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        // A code of its own beforehand shows whether the operation set one.
        bridge.LoadWave("", nullptr, 0);
        ASSERT_EQ(bridge.GetErrorCode(), kNoFile);
        EXPECT_EQ(op.run(bridge), op.ok);
        EXPECT_EQ(bridge.GetErrorCode(), op.code != 0 ? op.code : kNoFile);
    }
}

TEST_F(MediaLayerTest, UnknownIdsFailWith251ExceptWhereTheOperationDoesNothing) {
    Run([&] {
        CMediaLayer& b = Bridge();
        ASSERT_TRUE(b.CreateCallMedia(kCall));
        const int32_t room = b.OpenRoom();
        ASSERT_NE(room, -1);
        CAudioCodecList codecs;
        codecs.Add(kiv::kCodecPCMU, 0);
        const CVideoCodecList video;
        int32_t audio_port = 0;
        int32_t video_port = 0;
        CheckOperations(
            b,
            {
                {"OpenCallPorts",
                 [&](CMediaLayer& m) {
                     return m.OpenCallPorts(kNone, false, &audio_port, &video_port);
                 },
                 false, k251},
                {"GetTxCodec", [](CMediaLayer& m) { return m.GetTxCodec(kNone) != -1; }, false,
                 k251},
                {"GetRxCodec", [](CMediaLayer& m) { return m.GetRxCodec(kNone) != -1; }, false,
                 k251},
                {"DetectDigitRFC2833Call",
                 [](CMediaLayer& m) { return m.DetectDigitRFC2833Call(kNone, true); }, false, k251},
                {"DetectDigitInbandCall",
                 [](CMediaLayer& m) { return m.DetectDigitInbandCall(kNone, true); }, false, k251},
                {"DetectAMD", [](CMediaLayer& m) { return m.DetectAMD(kNone, false, 1, 1, 1); },
                 false, k251},
                {"MuteVoice", [](CMediaLayer& m) { return m.MuteVoice(kNone, true, true); }, false,
                 k251},
                {"SuspendCallMedia",
                 [](CMediaLayer& m) {
                     m.SuspendCallMedia(kNone, 1, 0);
                     return true;
                 },
                 true, k251},
                {"LinkRecordingLeg with one call unknown",
                 [](CMediaLayer& m) { return m.LinkRecordingLeg(false, kCall, kNone); }, false,
                 k251},
                {"SetCallVoiceType", [](CMediaLayer& m) { return m.SetCallVoiceType(kNone, 101); },
                 false, k251},
                {"GetCallRoom", [](CMediaLayer& m) { return m.GetCallRoom(kNone) != -1; }, false,
                 k251},
                {"AddCallToRoom with an unknown room",
                 [](CMediaLayer& m) { return m.AddCallToRoom(kNone, kCall, 100); }, false, k251},
                {"AddCallToRoom with an unknown call",
                 [&](CMediaLayer& m) { return m.AddCallToRoom(room, kNone, 100); }, false, k251},
                {"DetectDigitRFC2833Room",
                 [](CMediaLayer& m) { return m.DetectDigitRFC2833Room(kNone, true); }, false, k251},
                {"DetectDigitInbandRoom",
                 [](CMediaLayer& m) { return m.DetectDigitInbandRoom(kNone, true); }, false, k251},
                {"PlayWaveStart: every wave id is unknown",
                 [&](CMediaLayer& m) { return m.PlayWaveStart(room, -1, kCall, false, 0); }, false,
                 k251},
                {"PlayWaveStart without a wave",
                 [&](CMediaLayer& m) { return m.PlayWaveStart(-1, -1, kCall, false, 0); }, false,
                 k251},
                {"PlayWaveStop with an unknown room",
                 [](CMediaLayer& m) { return m.PlayWaveStop(-1, kNone, -1); }, false, k251},
                {"PlayWaveSetVolume with an unknown call",
                 [](CMediaLayer& m) { return m.PlayWaveSetVolume(-1, -1, kNone, 50); }, false,
                 k251},
                {"PlayWaveSetModeType",
                 [](CMediaLayer& m) { return m.PlayWaveSetModeType(kNone, 1); }, false, k251},
                {"RecordRoomStart", [](CMediaLayer& m) { return m.RecordRoomStart("", kNone); },
                 false, k251},
                {"RecordCallStart", [](CMediaLayer& m) { return m.RecordCallStart("", kNone); },
                 false, k251},
                {"RecordCallStop", [](CMediaLayer& m) { return m.RecordCallStop(kNone); }, false,
                 k251},
                {"RecordCallPause", [](CMediaLayer& m) { return m.RecordCallPause(true, kNone); },
                 false, k251},
                // These fail or do nothing without an error code.
                {"SendDigit", [](CMediaLayer& m) { return m.SendDigit(0, kNone, 5); }, false, 0},
                {"UnloadWave", [](CMediaLayer& m) { return m.UnloadWave(kNone); }, false, 0},
                {"RoomExists", [](CMediaLayer& m) { return m.RoomExists(kNone); }, false, 0},
                {"StartAudio",
                 [&](CMediaLayer& m) {
                     m.StartAudio(kNone, 0, RtpPeer::LoopbackIp(), 4000, codecs, 101);
                     return true;
                 },
                 true, 0},
                {"StopAudio",
                 [](CMediaLayer& m) {
                     m.StopAudio(kNone);
                     return true;
                 },
                 true, 0},
                {"StartVideo",
                 [&](CMediaLayer& m) {
                     m.StartVideo(kNone, RtpPeer::LoopbackIp(), 4002, video, video);
                     return true;
                 },
                 true, 0},
                {"StopVideo",
                 [](CMediaLayer& m) {
                     m.StopVideo(kNone);
                     return true;
                 },
                 true, 0},
                {"RemoveCallFromRoom",
                 [](CMediaLayer& m) {
                     m.RemoveCallFromRoom(kNone);
                     return true;
                 },
                 true, 0},
                {"CloseRoom",
                 [](CMediaLayer& m) {
                     m.CloseRoom(kNone);
                     return true;
                 },
                 true, 0},
                {"ReleaseCallMedia",
                 [](CMediaLayer& m) {
                     m.ReleaseCallMedia(kNone);
                     return true;
                 },
                 true, 0},
                {"RecordRoomStop",
                 [](CMediaLayer& m) {
                     m.RecordRoomStop(kNone);
                     return true;
                 },
                 true, 0},
                {"RecordRoomPause",
                 [](CMediaLayer& m) {
                     m.RecordRoomPause(true, kNone);
                     return true;
                 },
                 true, 0},
            });
        // Nothing was made for the unknown ids.
        EXPECT_EQ(b.FindCall(kNone), nullptr);
        EXPECT_FALSE(b.RoomExists(kNone));
    });
}

TEST_F(MediaLayerTest, WhatTheMediaEngineCannotDoFailsWithAnErrorCode) {
    Run([&] {
        CMediaLayer& b = Bridge();
        ASSERT_TRUE(b.CreateCallMedia(kCall));
        ASSERT_TRUE(b.CreateCallMedia(kLeg));
        const int32_t room = b.OpenRoom();
        ASSERT_NE(room, -1);
        CheckOperations(b,
                        {
                            {"a digit on a call in no room",
                             [](CMediaLayer& m) { return m.SendDigit(0, kCall, 5); }, false, 211},
                        });
        ASSERT_TRUE(b.AddCallToRoom(room, kCall, 100));
        CheckOperations(
            b, {
                   {"DetectAMD switched on",
                    [](CMediaLayer& m) { return m.DetectAMD(kCall, true, 3000, 500, 3); }, true, 0},
                   {"DetectAMD switched off",
                    [](CMediaLayer& m) { return m.DetectAMD(kCall, false, 0, 0, 0); }, true, 0},
                   {"an in-band digit in a room",
                    [](CMediaLayer& m) { return m.SendDigit(1, kCall, 5); }, true, 0},
                   {"a telephone-event digit in a room",
                    [](CMediaLayer& m) { return m.SendDigit(0, kCall, 5); }, true, 0},
               });
    });
}

TEST_F(MediaLayerTest, WaveAndRecordingOperationsReachTheMediaEngine) {
    kiv::test::TempDir dir;
    Run([&] {
        CMediaLayer& b = Bridge();
        ASSERT_TRUE(b.CreateCallMedia(kCall));
        ASSERT_TRUE(b.CreateCallMedia(kLeg));
        const int32_t room = b.OpenRoom();
        ASSERT_NE(room, -1);
        const std::vector<int16_t> samples(1000, 1200);
        const int32_t wave =
            b.LoadWave(nullptr, reinterpret_cast<const uint8_t*>(samples.data()), 2000);
        ASSERT_NE(wave, -1);
        EXPECT_TRUE(b.RoomExists(wave));  // rooms and waves share the map
        const std::string room_file = dir / "room.wav";
        CheckOperations(
            b,
            {
                {"PlayWaveStart in a room",
                 [&](CMediaLayer& m) { return m.PlayWaveStart(wave, room, -1, true, 0); }, true, 0},
                {"PlayWaveSetVolume in a room",
                 [&](CMediaLayer& m) { return m.PlayWaveSetVolume(wave, room, -1, 20); }, true, 0},
                {"PlayWaveStop of every wave in a room",
                 [&](CMediaLayer& m) { return m.PlayWaveStop(-1, room, -1); }, true, 0},
                {"PlayWaveStart on a call in no room: 211",
                 [&](CMediaLayer& m) { return m.PlayWaveStart(wave, -1, kCall, false, 0); }, false,
                 211},
                {"PlayWaveStop on nothing: 211",
                 [](CMediaLayer& m) { return m.PlayWaveStop(-1, -1, -1); }, false, 211},
                {"PlayWaveSetVolume on a call in no room: 211",
                 [](CMediaLayer& m) { return m.PlayWaveSetVolume(-1, -1, kCall, 20); }, false, 211},
                {"PlayWaveSetModeType",
                 [](CMediaLayer& m) { return m.PlayWaveSetModeType(kCall, 1); }, true, 0},
                {"RecordRoomStart to a file",
                 [&](CMediaLayer& m) { return m.RecordRoomStart(room_file.c_str(), room); }, true,
                 0},
                {"RecordRoomStart to a file that cannot be made: 206",
                 [&](CMediaLayer& m) {
                     return m.RecordRoomStart((dir / "no-folder/x.wav").c_str(), room);
                 },
                 false, 206},
                {"RecordCallStart to PCM events",
                 [](CMediaLayer& m) { return m.RecordCallStart("", kCall); }, true, 0},
                {"RecordCallPause", [](CMediaLayer& m) { return m.RecordCallPause(true, kCall); },
                 true, 0},
                {"RecordCallStop", [](CMediaLayer& m) { return m.RecordCallStop(kCall); }, true, 0},
                {"LinkRecordingLeg",
                 [](CMediaLayer& m) { return m.LinkRecordingLeg(true, kCall, kLeg); }, true, 0},
                {"LinkRecordingLeg undone",
                 [](CMediaLayer& m) { return m.LinkRecordingLeg(false, kCall, kLeg); }, true, 0},
                {"UnloadWave", [&](CMediaLayer& m) { return m.UnloadWave(wave); }, true, 0},
                {"PlayWaveStart of the unloaded wave: 251",
                 [&](CMediaLayer& m) { return m.PlayWaveStart(wave, room, -1, false, 0); }, false,
                 k251},
                {"UnloadWave again: unknown, without an error code",
                 [&](CMediaLayer& m) { return m.UnloadWave(wave); }, false, 0},
            });
        b.RecordRoomStop(room);
        EXPECT_FALSE(b.RoomExists(wave));
    });
    // The room recorded while the test ran: a valid file of ours.
    const auto file = kiv::test::ReadFileBytes(dir / "room.wav");
    ASSERT_GE(file.size(), 46u);
    EXPECT_EQ(kiv::test::GetLe32(file, 42), file.size() - 46);
}

TEST_F(MediaLayerTest, WavesPlayAndRoomsRecordUnderTheLayersIds) {
    RtpPeer peer;
    int32_t port = -1;
    int32_t room = -1;
    int32_t wave = -1;
    const std::vector<int16_t> samples = kiv::test::Tone(800.0, 5000.0, 0, 1920);
    ASSERT_TRUE(Run([&] {
        CMediaLayer& b = Bridge();
        CAudioCodecList codecs;
        codecs.Add(kiv::kCodecPCMU, 0);
        int32_t video = 0;
        if (!b.CreateCallMedia(5) || !b.OpenCallPorts(5, false, &port, &video)) return false;
        b.StartAudio(5, 0, RtpPeer::LoopbackIp(), peer.Port(), codecs, 101);
        room = b.OpenRoom();
        wave = b.LoadWave("", reinterpret_cast<const uint8_t*>(samples.data()),
                          static_cast<int32_t>(samples.size() * 2));
        return wave != -1 && b.AddCallToRoom(room, 5, 100) && b.RecordRoomStart("", room) &&
               b.PlayWaveStart(wave, -1, 5, false, 0);
    }));
    const std::string call_done = "PlayWaveDone " + std::to_string(wave) + " -1 5";
    ASSERT_TRUE(WaitUntil([&] {
        const auto seen = events_.Seen();
        return std::find(seen.begin(), seen.end(), call_done) != seen.end();
    }));
    // Played to the room: done with the room's id.
    Run([&] { EXPECT_TRUE(Bridge().PlayWaveStart(wave, room, -1, false, 0)); });
    const std::string room_done =
        "PlayWaveDone " + std::to_string(wave) + " " + std::to_string(room) + " -1";
    ASSERT_TRUE(WaitUntil([&] {
        const auto seen = events_.Seen();
        return std::find(seen.begin(), seen.end(), room_done) != seen.end();
    }));
    ASSERT_TRUE(peer.Flush());
    EXPECT_GE(kiv::test::DecodeVoice(peer.Received(), kiv::kCodecPCMU).size(), 2u * 1920);
    // The room's recording comes as PCM events under the room's id.
    Run([&] { Bridge().RecordRoomStop(room); });
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& line : events_.Seen()) {
            if (line.rfind("PCM " + std::to_string(room) + " -1 ", 0) == 0) return true;
        }
        return false;
    }));
    // Unloaded while it plays: the wave goes when it has ended, and its done
    // event raises nothing, the layer no longer knowing the wave.
    Run([&] {
        CMediaLayer& b = Bridge();
        EXPECT_TRUE(b.PlayWaveStart(wave, -1, 5, false, 0));
        EXPECT_TRUE(b.UnloadWave(wave));
    });
    ASSERT_TRUE(WaitUntil(
        [&] { return Run([&] { return Bridge().GetCore()->GetWaveFiles().GetCount() == 0; }); }));
    const auto seen = events_.Seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), call_done), 1);
}

// ---- calls and rooms on the media engine ----

TEST_F(MediaLayerTest, ACallsMediaCarryItsIdAndMoveBetweenRooms) {
    Run([&] {
        CMediaLayer& b = Bridge();
        EXPECT_EQ(b.FindCall(42), nullptr);
        ASSERT_TRUE(b.CreateCallMedia(42));
        CCallPoolObject* call = b.FindCall(42);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetCallId(), 42);
        EXPECT_TRUE(b.CreateCallMedia(42));  // already there: the same media
        EXPECT_EQ(b.FindCall(42), call);
        EXPECT_EQ(b.GetCallRoom(42), -1);

        const int32_t first = b.OpenRoom();
        const int32_t second = b.OpenRoom();
        EXPECT_TRUE(b.AddCallToRoom(first, 42, 100));
        EXPECT_EQ(b.GetCallRoom(42), first);
        EXPECT_TRUE(b.AddCallToRoom(second, 42, 101));
        EXPECT_EQ(b.GetCallRoom(42), second);
        b.RemoveCallFromRoom(42);
        EXPECT_EQ(b.GetCallRoom(42), -1);
        EXPECT_TRUE(b.AddCallToRoom(first, 42, 100));
        b.CloseRoom(first);
        EXPECT_FALSE(b.RoomExists(first));
        EXPECT_EQ(b.GetCallRoom(42), -1);

        b.ReleaseCallMedia(42);
        EXPECT_EQ(b.FindCall(42), nullptr);
        EXPECT_EQ(b.GetCallRoom(42), -1);
        EXPECT_EQ(b.GetErrorCode(), 251);
    });
}

TEST_F(MediaLayerTest, TwoCallsInARoomCarryRtpFromOnePeerToTheOther) {
    RtpPeer peer_a;
    RtpPeer peer_b;
    int32_t port_a = -1;
    int32_t port_b = -1;
    ASSERT_TRUE(Run([&] {
        CMediaLayer& b = Bridge();
        CAudioCodecList codecs;
        codecs.Add(kiv::kCodecPCMU, 0);
        int32_t video = 0;
        if (!b.CreateCallMedia(1) || !b.CreateCallMedia(2)) return false;
        if (!b.OpenCallPorts(1, false, &port_a, &video) || video != -1) return false;
        if (!b.OpenCallPorts(2, false, &port_b, &video)) return false;
        b.StartAudio(1, 0, RtpPeer::LoopbackIp(), peer_a.Port(), codecs, 101);
        b.StartAudio(2, 0, RtpPeer::LoopbackIp(), peer_b.Port(), codecs, 101);
        const int32_t room = b.OpenRoom();
        return b.AddCallToRoom(room, 1, 100) && b.AddCallToRoom(room, 2, 100);
    }));
    ASSERT_GT(port_a, 0);
    ASSERT_GT(port_b, 0);
    EXPECT_NE(port_a, port_b);
    EXPECT_EQ(Run([&] { return Bridge().GetTxCodec(1); }), kiv::kCodecPCMU);

    // Peer A speaks to call 1 until peer B hears call 2.
    constexpr uint32_t kSsrc = 0x0A0A0A0A;
    peer_a.StartStream(static_cast<uint16_t>(port_a), 50, std::chrono::milliseconds(20), [](int i) {
        return kiv::test::MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(160 * i),
                                  kSsrc, std::vector<uint8_t>(160, 0x55), i == 0);
    });
    EXPECT_TRUE(WaitUntil([&] { return peer_b.Count() > 0; }));
    peer_a.WaitStream();
    const auto received = peer_b.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received[0].valid);
    EXPECT_EQ(received[0].header.payload_type, 0);
    EXPECT_EQ(Run([&] { return Bridge().GetRxCodec(1); }), kiv::kCodecPCMU);
}

// ---- events ----

TEST_F(MediaLayerTest, MediaEventsReachTheLayerAsIds) {
    Run([&] {
        CMediaLayer& b = Bridge();
        b.CreateCallMedia(9);
        CCallPoolObject* call = b.FindCall(9);
        b.GetCore()->PostDigitDetected(*call, 7);
    });
    ASSERT_TRUE(WaitUntil([&] { return !events_.Seen().empty(); }));
    Run([&] {
        // Events of objects the bridge does not hold raise nothing.
        CMediaLayer& b = Bridge();
        b.OnPlayWaveDone(nullptr, nullptr, b.FindCall(9));
        b.OnVoiceLost(nullptr);
        b.OnDetectedAMD(nullptr, true);
        b.OnDetectedAMD(b.FindCall(9), true);
        b.OnRecordedPCM(4, -1, std::make_unique<uint8_t[]>(320), 320);
    });
    EXPECT_EQ(events_.Seen(),
              (std::vector<std::string>{"Digit -1 9 7", "AMD 9 1", "PCM 4 -1 320"}));
}

// ---- the layer ----

CMediaLayer* MediaOf(CSIPLayerObject& layer) {
    return dynamic_cast<CMediaLayer*>(layer.Services().media.get());
}

TEST(SIPLayerMediaTest, InitializeStartsTheMediaEngineAndUnInitializeStopsIt) {
    kiv::test::SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    harness.Run([&] {
        CMediaLayer* media = MediaOf(harness.Layer());
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->GetCore()->GetListenIp(), "127.0.0.1");
        EXPECT_EQ(media->GetCore()->GetThreadPool().GetCount(),
                  harness.Layer().GetMediaWorkerCount());
        // The media engine takes RTP ports from the range the host sets.
        const uint16_t base = static_cast<uint16_t>(kiv::test::FreeUdpPort() & ~1u);
        ASSERT_TRUE(harness.Sink().SetListenPortRangeRTP(base, base + 400));
        ASSERT_TRUE(media->CreateCallMedia(3));
        int32_t audio = -1;
        int32_t video = -1;
        ASSERT_TRUE(media->OpenCallPorts(3, true, &audio, &video));
        EXPECT_GE(audio, base);
        EXPECT_LE(audio, base + 400);
        EXPECT_GE(video, base);
        EXPECT_LE(video, base + 400);
        EXPECT_TRUE(harness.Sink().VoiceSessionLost(true, 20));

        harness.Sink().UnInitialize();
        EXPECT_EQ(media->GetCore()->GetThreadPool().GetCount(), 0);
        EXPECT_EQ(media->FindCall(3), nullptr);
        // Both settings need the layer started.
        EXPECT_FALSE(harness.Sink().SetListenPortRangeRTP(20000, 30000));
        EXPECT_EQ(harness.Sink().GetErrorCode(), 212);
        EXPECT_FALSE(harness.Sink().VoiceSessionLost(true, 20));
        EXPECT_EQ(harness.Sink().GetErrorCode(), 212);
    });
}

TEST(SIPLayerMediaTest, AVoiceLostReleasesTheCallsMediaBeforeOnCallLostArrives) {
    kiv::test::SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    // What the sink saw of the call's media when the event reached it: 1 gone, 2 still there.
    std::atomic<int> media_at_event{0};
    harness.Sink().On(
        "OnCallLost", [&](kiv::test::ScriptedSipSink& sink, const kiv::test::SipEvent&) {
            media_at_event = MediaOf(*sink.GetLayerObject())->FindCall(5) == nullptr ? 1 : 2;
        });
    harness.Run([&] {
        CSIPLayerObject& layer = harness.Layer();
        kiv::SipIncomingCall call;  // the interface learns of call 5
        call.call_id = 5;
        call.source_ip = RtpPeer::LoopbackIp();
        call.source_port = 5070;
        layer.RaiseIncomingCall(call);
        CMediaLayer* media = MediaOf(layer);
        ASSERT_TRUE(media->CreateCallMedia(5));
        media->ResumeMediaChecks(5);  // as when the call connects
        ASSERT_TRUE(harness.Sink().VoiceSessionLost(true, 1));
    });
    // No RTP ever arrives: reported within two periods.
    ASSERT_TRUE(WaitUntil([&] { return media_at_event != 0; }));
    EXPECT_EQ(media_at_event, 1);
    EXPECT_EQ(harness.Sink().EventsNamed("OnCallLost")[0].args[0], "5");
    harness.Run([&] { harness.Sink().VoiceSessionLost(false, 0); });
}

}  // namespace
