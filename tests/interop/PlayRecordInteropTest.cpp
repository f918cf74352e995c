// Waves and recordings on the legs of call sessions through the whole engine:
// SIPp phones call in and are answered alone; moving one phone's leg into the
// other's session makes a session with two legs. Each phone sends its own
// sox-made tone, and the test hears what each phone hears.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kiv/message_queue.h"
#include "tests/interop/RoomInterop.h"
#include "tests/support/RunTool.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnKivErrorLog = 52;
constexpr double kAlice = 600;
constexpr double kBob = 1000;
constexpr double kWave = 2200;

class PlayRecordInteropTest : public RoomHostTest {
  protected:
    LONG Load(const std::string& path) {
        Bstr file(path);
        return Long([&](LONG* r) { return engine_->LoadWaveFile(file, r); });
    }
    VARIANT_BOOL Play(LONG session, LONG channel, LONG wave, bool loop) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->PlayWaveStartToCallSession(session, channel, wave, loop ? -1 : 0, 0, r);
        });
    }
    // The host's stop has no result of its own.
    void Stop(LONG session, LONG channel, LONG wave) {
        EXPECT_EQ(engine_->PlayWaveStopToCallSession(session, channel, wave), S_OK);
    }
    // Alice's session with bob's leg moved in as channel 1.
    void TwoLegs() {
        ASSERT_TRUE(Connect(alice_, "alice", kAlice));
        ASSERT_TRUE(Connect(bob_, "bob", kBob));
        ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                      return engine_->MoveCall(bob_.session, 0, alice_.session, r);
                  }),
                  1);
        bob_.session = 0;  // alice's session holds both legs
    }
    std::vector<FiredEvent> DoneOf(LONG wave) const {
        std::vector<FiredEvent> out;
        for (const FiredEvent& e : sink_->Of(kOnCallSessionPlayWaveDone)) {
            if (e.args[2] == std::to_string(wave)) out.push_back(e);
        }
        return out;
    }
    static std::vector<int16_t> Samples(const std::vector<FiredEvent>& blocks) {
        std::vector<int16_t> out;
        for (const FiredEvent& block : blocks) {
            for (size_t i = 0; i + 1 < block.pcm.size(); i += 2) {
                int16_t sample = 0;
                std::memcpy(&sample, block.pcm.data() + i, 2);
                out.push_back(sample);
            }
        }
        return out;
    }

    // Talks in rounds until what the phones hear shows that the change just
    // asked for has reached them: a busy machine can apply a play or a stop
    // only after the first frames of a talk, and a talk measured after this
    // holds nothing the engine sent before it. False when it never does
    // (bounded).
    bool TalkUntil(const std::vector<Phone*>& phones, const std::function<bool()>& reached) {
        for (int round = 0; round < 10; ++round) {
            Talk(phones, milliseconds(1000));
            if (reached()) return true;
        }
        return false;
    }

    Phone alice_;
    Phone bob_;
};

TEST_F(PlayRecordInteropTest, WavesLoadFromFilesAndBlocksOrFailWithTheirCodesAndTexts) {
    const std::string good = MakeToneWave("good", kWave, 0.5);
    const std::string text = dir_ + "/text.wav";
    std::ofstream(text) << "this is not a wave file at all, only words";
    const std::string wide = dir_ + "/wide.wav";
    const ToolResult made = RunTool({FindProgram("sox"), "-n", "-r", "16000", "-c", "1", "-b", "16",
                                     "-e", "signed", wide, "synth", "0.5", "sine", "500"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    struct Row {
        const char* what;
        std::string path;
        LONG code;  // 0: loads
        const char* text;
    };
    const Row rows[] = {
        {"a wave of 8 kHz, 16 bits, mono", good, 0, ""},
        {"a missing file", dir_ + "/missing.wav", 206, "Unable to open file"},
        {"a file that is no wave", text, 207, "Unable to read file"},
        {"a wave of 16 kHz", wide, 208,
         "Incorrect wave file format, please use 8000Hz, 16bit, mono uncompressed wave file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sink_->events.clear();
        const LONG wave = Load(row.path);
        PumpAll();
        if (row.code == 0) {
            EXPECT_NE(wave, -1);
            continue;
        }
        EXPECT_EQ(wave, -1);
        EXPECT_EQ(LastError(), row.code);
        const auto logs = sink_->Of(kOnKivErrorLog);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].args[0], "LoadWaveFile");
        EXPECT_EQ(logs[0].args[1], std::to_string(row.code));
        // The text names the file that did not load.
        EXPECT_EQ(logs[0].args[2], std::string(row.text) + " (" + row.path + ")");
    }
    // The hold music's load names its file the same way.
    {
        sink_->events.clear();
        const std::string missing = dir_ + "/missing-hold.wav";
        Bstr file(missing);
        EXPECT_EQ(Bool([&](VARIANT_BOOL* r) { return engine_->LoadMusicHold(file, r); }), 0);
        PumpAll();
        const auto logs = sink_->Of(kOnKivErrorLog);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].args[0], "LoadMusicHold");
        EXPECT_EQ(logs[0].args[2], "Unable to open file (" + missing + ")");
    }
    // From memory: a block of 16-bit samples loads; a block of an odd length
    // holds no whole sample and is refused.
    std::vector<int16_t> samples(800, 1000);
    LONG wave = -1;
    engine_->LoadWavePCM(reinterpret_cast<LONGLONG>(samples.data()), 1600, 0, &wave);
    EXPECT_NE(wave, -1);
    engine_->LoadWavePCM(reinterpret_cast<LONGLONG>(samples.data()), 1601, 0, &wave);
    EXPECT_EQ(wave, -1);
    EXPECT_EQ(LastError(), 247);
}

// A wave on one leg: that phone hears it, its end is reported once with the
// session, channel and wave; played on both legs with -1 both hear it; volume
// and stop act on it; a stop with -1 answers 1 when nothing plays.
TEST_F(PlayRecordInteropTest, WavesPlayOnTheSelectedLegsAndTheirEndIsReported) {
    const LONG wave = Load(MakeToneWave("wave", kWave, 1.6));
    ASSERT_NE(wave, -1);
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_EQ(Play(alice_.session, 0, wave, false), 1);
    Talk({&alice_}, milliseconds(1500));
    EXPECT_TRUE(Hears(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);
    ASSERT_TRUE(PumpFor([&] { return !DoneOf(wave).empty(); }, seconds(5)));
    Talk({&alice_}, milliseconds(500));
    const auto done = DoneOf(wave);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].args[0], std::to_string(alice_.session));
    EXPECT_EQ(done[0].args[1], "0");

    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->MoveCall(bob_.session, 0, alice_.session, r);
              }),
              1);
    const LONG session = alice_.session;
    bob_.session = 0;
    // What the phones hear of each other is judged only from a talk the
    // machine did not hold back: a held-up test sends nothing meanwhile, then
    // all the frames that fell due at once.
    ASSERT_TRUE(TalkSteadily({&alice_, &bob_}, milliseconds(1500)));
    EXPECT_TRUE(Hears(alice_, kBob));
    EXPECT_TRUE(Hears(bob_, kAlice));

    // Both legs, looping; then softer; then stopped.
    ASSERT_EQ(Play(session, -1, wave, true), 1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    const double loud = ToneAmplitude(bob_.heard, kWave);
    EXPECT_TRUE(Hears(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);
    EXPECT_TRUE(Hears(bob_, kWave)) << loud;
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->PlayWaveSetVolumeToCallSession(session, -1, wave, -60, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_LT(ToneAmplitude(bob_.heard, kWave), loud * 0.7);
    Stop(session, -1, wave);
    ASSERT_TRUE(
        TalkUntil({&alice_, &bob_}, [&] { return Hears(alice_, kBob) && Hears(bob_, kAlice); }));
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Silent(alice_, kWave));
    EXPECT_TRUE(Silent(bob_, kWave));
    // Again, with nothing playing: no failure reaches the host.
    const LONG before = LastError();
    Stop(session, -1, wave);
    EXPECT_EQ(LastError(), before);

    // Play mode: by default the leg hears only the wave; in mode 1 the
    // conversation goes on under it.
    ASSERT_EQ(Play(session, 0, wave, true), 1);
    ASSERT_TRUE(TalkUntil({&alice_, &bob_}, [&] { return Hears(alice_, kWave); }));
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Hears(alice_, kWave));
    EXPECT_TRUE(Silent(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->PlayWaveSetModeTypeToCallSession(session, -1, 1, r);
              }),
              1);
    // Bob's frames sent at once after a hold-up are more than the wave holds
    // back for its mix: they pass on their own while alice heard the wave
    // alone during it. So the mix is judged from a steady talk.
    ASSERT_TRUE(TalkUntil({&alice_, &bob_}, [&] { return Hears(alice_, kBob); }));
    ASSERT_TRUE(TalkSteadily({&alice_, &bob_}, milliseconds(1500)));
    EXPECT_TRUE(Hears(alice_, kWave));
    EXPECT_TRUE(Hears(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    Stop(session, 0, wave);
}

// The end of a wave on a leg that has left its session is not reported, and
// a wave unloaded while a leg plays it plays to its end.
TEST_F(PlayRecordInteropTest, AWaveEndIsNotReportedForALegThatLeftItsSession) {
    const LONG wave = Load(MakeToneWave("wave", kWave, 1.6));
    ASSERT_NE(wave, -1);
    TwoLegs();
    const LONG session = alice_.session;
    ASSERT_EQ(Play(session, 1, wave, false), 1);
    LONG split = -1;
    engine_->SplitCallSession(session, 1, &split);
    ASSERT_NE(split, -1);
    bob_.session = split;
    // Leaving its session ends the wave on bob's leg, and nothing reports it
    // in the time the wave would have taken.
    Talk({&alice_, &bob_}, milliseconds(1500));
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Silent(bob_, kWave)) << ToneAmplitude(bob_.heard, kWave);
    PumpAll();
    EXPECT_TRUE(DoneOf(wave).empty());

    // Unloaded while it plays on alice's leg, the wave plays on; the id is
    // gone for new plays.
    ASSERT_EQ(Play(session, 0, wave, true), 1);
    Talk({&alice_}, milliseconds(1000));
    ASSERT_TRUE(Hears(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);
    engine_->UnLoadWaveFile(wave);
    Talk({&alice_}, milliseconds(1500));
    EXPECT_TRUE(Hears(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);
    EXPECT_EQ(Play(session, 0, wave, false), 0);
    EXPECT_EQ(LastError(), 251);
}

// A leg recorded to a file and to memory: the file carries the phone's tone,
// the memory blocks come as OnCallSessionRecordedPCM with the session, the
// channel and type 0, on a pause and on the stop; -1 records channel 1.
TEST_F(PlayRecordInteropTest, LegsAreRecordedToFilesAndToMemory) {
    TwoLegs();
    const LONG session = alice_.session;
    const std::string file = dir_ + "/alice.wav";
    Bstr file_name(file);
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWaveStartToCallSession(session, 0, file_name, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    ASSERT_EQ(engine_->RecordWaveStopToCallSession(session, 0), S_OK);
    ASSERT_TRUE(PumpFor([&] { return ReadWaveSamples(file).size() > 8000; }, seconds(30)));
    EXPECT_GT(ToneAmplitude(ReadWaveSamples(file), kAlice), 800);

    Bstr memory("");
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWaveStartToCallSession(session, -1, memory, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWavePauseToCallSession(session, -1, 1, r);
              }),
              1);
    ASSERT_TRUE(
        PumpFor([&] { return !sink_->Of(kOnCallSessionRecordedPCM).empty(); }, seconds(30)));
    const auto first = sink_->Of(kOnCallSessionRecordedPCM);
    for (const FiredEvent& block : first) {
        EXPECT_EQ(block.args[0], std::to_string(session));
        EXPECT_EQ(block.args[1], "1");
        EXPECT_EQ(block.args[4], "0");
    }
    EXPECT_GT(ToneAmplitude(Samples(first), kBob), 800);
    // Paused: nothing is gathered; the stop hands out only what came after
    // the resume. A talk lasts longer on a busy machine (until the phones
    // have heard enough), so the bounds come from the clock: what came
    // after the resume is as long as the time from the resume to the stop,
    // and far less than that time with the paused talk added (half of the
    // paused time is room for media steps a busy machine made late).
    const auto paused_at = std::chrono::steady_clock::now();
    Talk({&alice_, &bob_}, milliseconds(1500));
    const auto resumed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWavePauseToCallSession(session, 1, 0, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    ASSERT_EQ(engine_->RecordWaveStopToCallSession(session, 1), S_OK);
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpFor([&] { return sink_->Of(kOnCallSessionRecordedPCM).size() > first.size(); },
                        seconds(30)));
    const auto all = sink_->Of(kOnCallSessionRecordedPCM);
    size_t after = 0;
    for (size_t i = first.size(); i < all.size(); ++i) after += all[i].pcm.size();
    EXPECT_GT(after, 12000u);
    ExpectNothingRecordedWhilePaused(after, paused_at, resumed_at, stopped_at);
}

}  // namespace
}  // namespace kiv::test
