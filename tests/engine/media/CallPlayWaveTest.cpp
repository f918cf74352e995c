// Wave playback on a call and on a session, stepped by hand: cursors,
// looping, done reports, use counts, volume and the choice between the
// encoded and the PCM path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/media/CallObject.h"
#include "engine/media/CallPlayWave.h"
#include "engine/media/PlayWave.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/WaveFiles.h"

namespace kiv::test {
namespace {

// A player whose slots record what it would send and report.
class RecordingPlayer : public CCallPlayWave {
  public:
    void OnWaveInUse(CPlayWave*) override { ++in_use; }
    void OnWaveReleased(CPlayWave*) override { ++released; }
    void OnWaveDone(CPlayWave* wave, bool session_owned) override {
        done.push_back({wave, session_owned});
        frames_at_done.push_back(encoded.size() + pcm_frames.size());
    }
    void OnSendEncoded(const uint8_t* payload, int32_t length) override {
        encoded.emplace_back(payload, payload + length);
    }
    void OnSendPcm(const uint8_t* pcm, int32_t length) override {
        const auto samples = BytesToSamples(pcm, static_cast<size_t>(length));
        pcm_frames.push_back(samples);
    }
    void OnPlayingChanged(bool playing, int32_t mode) override {
        playing_changes.push_back({playing, mode});
    }

    // Every sample the player sent in play mode 1, in order.
    std::vector<int16_t> PcmSent() const {
        std::vector<int16_t> out;
        for (const auto& frame : pcm_frames) out.insert(out.end(), frame.begin(), frame.end());
        return out;
    }

    int in_use = 0;
    int released = 0;
    std::vector<std::pair<CPlayWave*, bool>> done;
    std::vector<size_t> frames_at_done;  // frames sent when each report was made
    std::vector<std::vector<uint8_t>> encoded;
    std::vector<std::vector<int16_t>> pcm_frames;
    std::vector<std::pair<bool, int32_t>> playing_changes;
};

// A wave whose sample i is i % 1000 + 1 (never 0), so positions show in the output.
struct TestWave {
    explicit TestWave(int32_t bytes) : pcm(static_cast<size_t>(bytes)) {
        for (int32_t i = 0; i < bytes / 2; ++i) {
            const auto s = static_cast<int16_t>(i % 1000 + 1);
            std::memcpy(&pcm[static_cast<size_t>(2 * i)], &s, 2);
        }
        cache = std::make_unique<CPlayWave>(pcm.data(), bytes, 7);
    }
    int16_t Sample(int32_t index) const { return static_cast<int16_t>(index % 1000 + 1); }

    std::vector<uint8_t> pcm;
    std::unique_ptr<CPlayWave> cache;
};

struct Fixture {
    TestWave wave{1920};
    RecordingPlayer player;

    Fixture() {
        // PCM mode: every 10 ms block shows in the frames sent.
        player.SetPlayMode(CCallPlayWave::kModeMixVoice);
        player.OnAudioStarted(kiv::kCodecPCMU);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) player.Tick();
    }
};

struct EdgeCase {
    const char* name;
    std::function<void(Fixture&)> run;
};

const EdgeCase kEdgeCases[] = {
    {"start position 500 starts at 480",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 500);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetCursor(), 480);
         f.Steps(2);
         ASSERT_EQ(f.player.pcm_frames.size(), 1u);
         EXPECT_EQ(f.player.pcm_frames[0][0], f.wave.Sample(240));
     }},
    {"a start position at the padded length starts at 0",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 1920);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetCursor(), 0);
     }},
    {"a start position beyond the padded length starts at 0",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 50000);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetCursor(), 0);
     }},
    {"start position -1 starts at 0",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, -1);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetCursor(), 0);
     }},
    {"a non-looping wave of 1920 bytes sends 12 steps of audio and reports done once",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 0);
         f.Steps(40);
         const auto sent = f.player.PcmSent();
         ASSERT_EQ(sent.size(), 960u);  // 12 steps of 80 samples
         for (int32_t i = 0; i < 960; ++i)
             ASSERT_EQ(sent[static_cast<size_t>(i)], f.wave.Sample(i));
         ASSERT_EQ(f.player.done.size(), 1u);
         EXPECT_EQ(f.player.done[0].first, f.wave.cache.get());
         EXPECT_FALSE(f.player.done[0].second);
         // Ended, it stays listed (its reads fail) until the stop that goes with the report.
         EXPECT_TRUE(f.player.HasWaves());
         EXPECT_FALSE(f.player.IsPlaying(f.wave.cache.get()));
     }},
    {"a looping wave never reports done",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), true, 0);
         f.Steps(100);
         EXPECT_TRUE(f.player.done.empty());
         const auto sent = f.player.PcmSent();
         ASSERT_EQ(sent.size(), 8000u);
         EXPECT_EQ(sent[960], f.wave.Sample(0));  // round again from the start
         EXPECT_TRUE(f.player.IsPlaying(f.wave.cache.get()));
     }},
    {"volume 150 plays at +100",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 0);
         f.player.SetVolume(f.wave.cache.get(), 150);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetVolume(), 100);
         f.Steps(2);
         const float gain = CCallPlayWaveData::Gain(100);
         EXPECT_NEAR(gain, 10.98, 0.01);
         EXPECT_EQ(f.player.pcm_frames[0][10],
                   static_cast<int16_t>(static_cast<float>(f.wave.Sample(10)) * gain));
     }},
    {"volume -150 plays at -100: silence",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 0);
         f.player.SetVolume(f.wave.cache.get(), -150);
         EXPECT_EQ(f.player.FindRecord(f.wave.cache.get())->GetVolume(), -100);
         f.Steps(4);
         for (int16_t s : f.player.PcmSent()) ASSERT_EQ(s, 0);
     }},
    {"volume 0 after -50 restores the wave unchanged",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), false, 0);
         f.player.SetVolume(nullptr, -50);
         f.Steps(2);
         EXPECT_LT(std::abs(f.player.pcm_frames[0][100]), std::abs(f.wave.Sample(100)));
         f.player.SetVolume(nullptr, 0);
         f.Steps(2);
         for (int32_t i = 0; i < 160; ++i) {
             ASSERT_EQ(f.player.pcm_frames[1][static_cast<size_t>(i)], f.wave.Sample(160 + i));
         }
     }},
    {"starting the same wave twice keeps one record and one use",
     [](Fixture& f) {
         f.player.Start(f.wave.cache.get(), true, 0);
         f.player.SetVolume(nullptr, 30);
         f.Steps(3);
         f.player.Start(f.wave.cache.get(), false, 320);
         EXPECT_EQ(f.player.GetWaveCount(), 1);
         EXPECT_EQ(f.player.in_use, 1);
         const CCallPlayWaveData* record = f.player.FindRecord(f.wave.cache.get());
         EXPECT_EQ(record->GetCursor(), 320);
         // Loop flag and volume stay as they were.
         EXPECT_TRUE(record->IsLooping());
         EXPECT_EQ(record->GetVolume(), 30);
         f.player.Stop(f.wave.cache.get());
         EXPECT_EQ(f.player.released, 1);
         EXPECT_FALSE(f.player.HasWaves());
     }},
    {"playing changes only with the first and the last wave",
     [](Fixture& f) {
         TestWave other(960);
         f.player.Start(f.wave.cache.get(), false, 0);
         f.player.Start(other.cache.get(), false, 0);
         f.player.Stop(f.wave.cache.get());
         f.player.Stop(nullptr);
         ASSERT_EQ(f.player.playing_changes.size(), 2u);
         EXPECT_TRUE(f.player.playing_changes[0].first);
         EXPECT_FALSE(f.player.playing_changes[1].first);
         EXPECT_EQ(f.player.in_use, 2);
         EXPECT_EQ(f.player.released, 2);
     }},
    {"two waves are mixed with saturation, each reports its own end",
     [](Fixture& f) {
         TestWave loud(960);
         for (size_t i = 0; i < loud.pcm.size(); i += 2) {
             const int16_t s = 32500;
             std::memcpy(&loud.pcm[i], &s, 2);
         }
         f.player.Start(f.wave.cache.get(), false, 0);
         f.player.Start(loud.cache.get(), false, 0);
         f.Steps(12);
         const auto sent = f.player.PcmSent();
         ASSERT_EQ(sent.size(), 960u);
         EXPECT_EQ(sent[0], 32501);
         EXPECT_EQ(sent[100], 32601);
         EXPECT_EQ(sent[300], 32767);  // the sum saturates
         EXPECT_EQ(sent[479], 32767);
         EXPECT_EQ(sent[480], f.wave.Sample(480));  // the short wave has ended
         ASSERT_EQ(f.player.done.size(), 2u);
         EXPECT_EQ(f.player.done[0].first, loud.cache.get());
         EXPECT_EQ(f.player.done[1].first, f.wave.cache.get());
     }},
    {"nothing is sent before audio starts or after it stops",
     [](Fixture& f) {
         f.player.OnAudioStopped();
         f.player.Start(f.wave.cache.get(), false, 0);
         f.Steps(4);
         EXPECT_TRUE(f.player.pcm_frames.empty());
         f.player.OnAudioStarted(kiv::kCodecPCMU);
         f.Steps(2);
         EXPECT_EQ(f.player.pcm_frames.size(), 1u);
         // The wave waited: it starts where it was.
         EXPECT_EQ(f.player.pcm_frames[0][0], f.wave.Sample(0));
     }},
};

TEST(CallPlayWaveTest, EdgeCases) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        c.run(fixture);
    }
}

TEST(CallPlayWaveTest, VolumeGainsFollowTheCurve) {
    struct Gain {
        int32_t volume;
        double gain;
    };
    for (const Gain& g : {Gain{-100, 0.0}, Gain{-50, 0.417}, Gain{-1, 0.993}, Gain{1, 1.023},
                          Gain{50, 2.15}, Gain{100, 10.98}, Gain{-101, 0.0}, Gain{101, 10.98}}) {
        SCOPED_TRACE(g.volume);
        EXPECT_NEAR(CCallPlayWaveData::Gain(g.volume), g.gain, 0.005);
    }
    // Samples are truncated toward zero and saturated.
    int16_t samples[] = {1000, -1000, 32767, -32768, 3};
    CCallPlayWaveData::ApplyGain(CCallPlayWaveData::Gain(50), samples, 5);
    const float gain = CCallPlayWaveData::Gain(50);
    EXPECT_EQ(samples[0], static_cast<int16_t>(std::trunc(1000.0f * gain)));
    EXPECT_EQ(samples[1], static_cast<int16_t>(std::trunc(-1000.0f * gain)));
    EXPECT_EQ(samples[2], 32767);
    EXPECT_EQ(samples[3], -32768);
    EXPECT_EQ(samples[4], 6);
}

TEST(CallPlayWaveTest, ALoneWaveAtVolumeZeroSendsTheCachedFramesOfTheCodec) {
    struct PathCase {
        int32_t codec;
        int32_t frames;  // in 1920 bytes
        int32_t frame_bytes;
    };
    for (const PathCase& c : {PathCase{kiv::kCodecPCMU, 6, 160}, PathCase{kiv::kCodecPCMA, 6, 160},
                              PathCase{kiv::kCodecGSM, 6, 33}, PathCase{kiv::kCodecG729, 6, 20}}) {
        SCOPED_TRACE(c.codec);
        TestWave wave(1920);
        RecordingPlayer player;
        player.OnAudioStarted(c.codec);
        player.Start(wave.cache.get(), false, 0);
        for (int i = 0; i < 14; ++i) player.Tick();
        ASSERT_EQ(static_cast<int32_t>(player.encoded.size()), c.frames);
        for (int32_t i = 0; i < c.frames; ++i) {
            const uint8_t* cached = nullptr;
            int32_t length = 0;
            ASSERT_TRUE(wave.cache->GetFrame(c.codec, &cached, &length, i * 320));
            ASSERT_EQ(length, c.frame_bytes);
            EXPECT_EQ(player.encoded[static_cast<size_t>(i)],
                      std::vector<uint8_t>(cached, cached + length));
        }
        EXPECT_TRUE(player.pcm_frames.empty());
        // With a volume the same wave goes through the PCM path, encoded per frame.
        player.encoded.clear();
        player.Start(wave.cache.get(), false, 0);
        player.SetVolume(nullptr, 1);
        for (int i = 0; i < 12; ++i) player.Tick();
        EXPECT_EQ(static_cast<int32_t>(player.encoded.size()), c.frames);
    }
}

// A host that hangs up or plays the next wave at the done report must not
// cut the wave's last frame: on every path the report follows it.
TEST(CallPlayWaveTest, TheDoneReportFollowsTheWavesLastFrame) {
    struct PathCase {
        const char* name;
        int32_t mode;  // 0: the wave alone
        int32_t volume;
        bool second_wave;
        std::vector<size_t> frames_at_done;
    };
    const PathCase cases[] = {
        {"encoded frames", 0, 0, false, {6}},
        {"PCM with a volume", 0, 1, false, {6}},
        {"PCM mixed with the conversation", CCallPlayWave::kModeMixVoice, 0, false, {6}},
        {"two waves mixed: the short one after its third frame", 0, 0, true, {3, 6}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave(1920);
        TestWave short_wave(960);
        RecordingPlayer player;
        player.SetPlayMode(c.mode);
        player.OnAudioStarted(kiv::kCodecPCMU);
        player.Start(wave.cache.get(), false, 0);
        if (c.second_wave) player.Start(short_wave.cache.get(), false, 0);
        player.SetVolume(nullptr, c.volume);
        for (int i = 0; i < 20; ++i) player.Tick();
        EXPECT_EQ(player.encoded.size() + player.pcm_frames.size(), 6u);
        EXPECT_EQ(player.frames_at_done, c.frames_at_done);
    }
}

// A session whose done reports are counted.
class CountingSession : public CSessionObject {
  public:
    CountingSession() : CSessionObject(5) {}
    void OnSessionWaveDone(CPlayWave* wave) override { done.push_back(wave); }
    std::vector<CPlayWave*> done;
};

std::unique_ptr<CCallObject> StartedCall(int32_t id) {
    auto call = std::make_unique<CCallObject>(id, static_cast<uint32_t>(id), nullptr);
    CAudioCodecList codecs;
    codecs.Add(kiv::kCodecPCMU, 0);
    call->StartAudio(0, RtpPeer::LoopbackIp(), 4000, codecs, 101);
    return call;
}

TEST(SessionPlayWaveTest, ASessionWaveIsDoneOnceAfterEveryMemberFinishedIt) {
    TestWave wave(1920);
    CountingSession session;
    auto a = StartedCall(1);
    auto b = StartedCall(2);
    session.AddCall(a.get());
    session.AddCall(b.get());
    a->AttachToSession(&session, 100);
    b->AttachToSession(&session, 100);
    session.StartForSession(wave.cache.get(), false, 0);
    // b starts two steps later than a: it is still playing when a ends.
    session.Step();
    for (int i = 0; i < 2; ++i) a->Tick();
    for (int i = 0; i < 10; ++i) {
        a->Tick();
        b->Tick();
    }
    EXPECT_FALSE(a->IsPlaying(wave.cache.get()));
    EXPECT_TRUE(b->IsPlaying(wave.cache.get()));
    EXPECT_TRUE(session.done.empty());
    for (int i = 0; i < 5; ++i) b->Tick();
    ASSERT_EQ(session.done.size(), 1u);
    EXPECT_EQ(session.done[0], wave.cache.get());
    // Both ended records stay until the stop; no second report.
    for (int i = 0; i < 5; ++i) {
        a->Tick();
        b->Tick();
    }
    EXPECT_EQ(session.done.size(), 1u);
    session.StopForSession(wave.cache.get());
    EXPECT_FALSE(a->HasWaves());
    EXPECT_FALSE(b->HasWaves());
    EXPECT_EQ(session.GetWaveRecordCount(), 0);
}

TEST(SessionPlayWaveTest, ACallJoiningMidwayStartsAtTheRunningPosition) {
    TestWave wave(9600);
    CountingSession session;
    auto a = StartedCall(1);
    session.AddCall(a.get());
    session.StartForSession(wave.cache.get(), true, -1);
    for (int i = 0; i < 7; ++i) session.Step();
    auto late = StartedCall(2);
    session.AddCall(late.get());
    EXPECT_EQ(late->FindRecord(wave.cache.get())->GetCursor(), 7 * 160);
    EXPECT_TRUE(late->FindRecord(wave.cache.get())->IsSessionOwned());
    EXPECT_TRUE(late->FindRecord(wave.cache.get())->IsLooping());
    // A start position given to the session wins over the running position.
    session.StartForSession(wave.cache.get(), false, 3200);
    for (int i = 0; i < 3; ++i) session.Step();
    auto later = StartedCall(3);
    session.AddCall(later.get());
    EXPECT_EQ(later->FindRecord(wave.cache.get())->GetCursor(), 3200);
    // Leaving the session stops the session's waves on the call.
    session.RemoveCall(late.get());
    EXPECT_FALSE(late->HasWaves());
}

TEST(SessionPlayWaveTest, AnEmptySessionStillAdvancesItsWavePositions) {
    TestWave wave(960);
    CountingSession session;
    session.StartForSession(wave.cache.get(), false, -1);
    for (int i = 0; i < 4; ++i) session.Step();
    EXPECT_EQ(session.FindWaveRecord(wave.cache.get())->running, 640);
    for (int i = 0; i < 2; ++i) session.Step();
    EXPECT_EQ(session.FindWaveRecord(wave.cache.get())->running, 0);  // round at the end
}

TEST(SessionPlayWaveTest, AWavePlayingInAnotherModeThanOneTakesTheCallOffTheVoicePath) {
    TestWave wave(960);
    struct ModeCase {
        int32_t mode;
        bool voice_path_while_playing;
    };
    for (const ModeCase& c : {ModeCase{0, false}, ModeCase{1, true}, ModeCase{2, false}}) {
        SCOPED_TRACE(c.mode);
        auto call = StartedCall(1);
        call->SetPlayMode(c.mode);
        EXPECT_TRUE(call->GetVoicePath());
        call->Start(wave.cache.get(), false, 0);
        EXPECT_EQ(call->GetVoicePath(), c.voice_path_while_playing);
        // A mode change while playing applies at once.
        call->SetPlayMode(c.mode == 1 ? 0 : 1);
        EXPECT_EQ(call->GetVoicePath(), c.mode != 1);
        call->Stop(nullptr);
        EXPECT_TRUE(call->GetVoicePath());
    }
}

}  // namespace
}  // namespace kiv::test
