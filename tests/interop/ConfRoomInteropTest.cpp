// Conference rooms through the whole engine: SIPp phones call in, the host
// answers each alone and puts the sessions into room "Sales"; every phone
// sends its own sox-made tone and the test hears what each phone hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/message_queue.h"
#include "tests/interop/RoomInterop.h"
#include "tests/support/RunTool.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kAlice = 600;
constexpr double kBob = 1000;
constexpr double kCarol = 1400;
// A tone that is there but softened stays well above what silence leaves.
constexpr double kHeardAmplitudeFloor = 800;

// The 10 ms frames of a recording, or of what a phone heard, in which a tone
// sounds, and those frames one after the other. Each tone fills 10 ms with
// whole cycles: over a frame one tone does not reach another's filter, and
// the joined frames keep the tone's phase wherever silence was left out.
struct ToneFrames {
    size_t count = 0;
    std::vector<int16_t> joined;
};

ToneFrames FramesWithTone(const std::vector<int16_t>& samples, double frequency) {
    constexpr size_t kFrame = 80;
    ToneFrames out;
    for (size_t i = 0; i + kFrame <= samples.size(); i += kFrame) {
        const std::vector<int16_t> frame(samples.begin() + static_cast<long>(i),
                                         samples.begin() + static_cast<long>(i + kFrame));
        if (ToneAmplitude(frame, frequency) < kHeardAmplitudeFloor) continue;
        ++out.count;
        out.joined.insert(out.joined.end(), frame.begin(), frame.end());
    }
    return out;
}

class ConfRoomInteropTest : public RoomHostTest {
  protected:
    VARIANT_BOOL Open(const std::string& name) {
        Bstr room(name);
        return Bool([&](VARIANT_BOOL* r) { return engine_->OpenConferenceRoom(room, r); });
    }
    VARIANT_BOOL Add(const std::string& name, const Phone& phone, LONG voice_type) {
        Bstr room(name);
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->AddCallSessionToConferenceRoom(room, phone.session, voice_type, r);
        });
    }
    VARIANT_BOOL Remove(const Phone& phone) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->RemoveCallSessionFromConferenceRoom(phone.session, r);
        });
    }
    void Close(const std::string& name) {
        Bstr room(name);
        engine_->CloseConferenceRoom(room);
    }
    VARIANT_BOOL Adjust(const Phone& phone, LONG channel, LONG voice_type) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->AdjustCallSessionVoiceType(phone.session, channel, voice_type, r);
        });
    }
    // Who hears whom, one row per phone: the tones it must hear; every other
    // tone of the three, its own among them, it must not.
    void ExpectHearing(const std::vector<Phone*>& phones,
                       const std::vector<std::vector<double>>& heard) {
        // A phone that must hear a tone listens for the whole talk.
        std::vector<const Phone*> listeners;
        for (size_t i = 0; i < phones.size(); ++i) {
            if (!heard[i].empty()) listeners.push_back(phones[i]);
        }
        ASSERT_TRUE(TalkSteadily(phones, milliseconds(1500), listeners)) << kHeldBackEveryTime;
        for (size_t i = 0; i < phones.size(); ++i) {
            SCOPED_TRACE(phones[i]->user);
            for (double f : {kAlice, kBob, kCarol}) {
                SCOPED_TRACE(f);
                const bool expected =
                    std::find(heard[i].begin(), heard[i].end(), f) != heard[i].end();
                if (expected) {
                    EXPECT_TRUE(Hears(*phones[i], f)) << ToneAmplitude(phones[i]->heard, f);
                } else {
                    EXPECT_TRUE(Silent(*phones[i], f)) << ToneAmplitude(phones[i]->heard, f);
                }
            }
        }
    }

    // A recording of the room during the last talk of alice and bob holds
    // what reached the room. The two phones hear each other's packets passed
    // on as they come, while the recording takes them through the jitter
    // buffers: it has silence of its own where a buffer fills or runs dry (a
    // sender held back by a busy machine), and at its end what a buffer still
    // holds, up to the buffer's bound, is not yet recorded. So each tone
    // sounds in as many 10 ms frames of the recording as the listening phone
    // heard it, less at most that bound. A sender held back for longer than
    // the bound sends what it missed at once, and the buffer keeps only the
    // newest of it: the recording then lacks what the phone heard, by design,
    // and only the levels are judged. Gives the level of each tone where it
    // sounds: alice's, then bob's.
    std::pair<double, double> ExpectRecordedAsHeard(const std::vector<int16_t>& recorded) {
        constexpr size_t kJitterBoundFrames = 40;  // 400 ms
        constexpr std::chrono::milliseconds kJitterBound{400};
        // Less than the shallowest jitter buffer (40 ms) and its concealment
        // (100 ms) bridge together.
        constexpr std::chrono::milliseconds kSteadySendGap{100};
        double levels[2] = {};
        const std::pair<const Phone*, const Phone*> pairs[] = {{&alice_, &bob_}, {&bob_, &alice_}};
        for (size_t i = 0; i < 2; ++i) {
            const auto& [speaker, listener] = pairs[i];
            const double tone = speaker->frequency;
            SCOPED_TRACE(speaker->user);
            const size_t heard = FramesWithTone(listener->heard, tone).count;
            EXPECT_GT(heard, 2 * kJitterBoundFrames) << listener->user << " heard too little";
            const ToneFrames in_recording = FramesWithTone(recorded, tone);
            if (speaker->longest_send_gap < kJitterBound) {
                EXPECT_GE(in_recording.count + kJitterBoundFrames, heard)
                    << speaker->user << "'s frames were sent at most "
                    << speaker->longest_send_gap.count() << " ms apart";
            }
            levels[i] = ToneAmplitude(in_recording.joined, tone);
            // A sender that kept time leaves the buffers nothing to bridge:
            // apart from the buffer filling at the start, the tone is in the
            // whole recording, and a stretch of silence in it was made by the
            // recording.
            if (speaker->longest_send_gap <= kSteadySendGap) {
                EXPECT_GT(ToneAmplitude(recorded, tone), 0.75 * levels[i])
                    << "silence in the recording of a tone sent at most "
                    << speaker->longest_send_gap.count() << " ms apart";
            }
        }
        return {levels[0], levels[1]};
    }

    // What the phones heard of a wave played once into the room: for each,
    // the 10 ms frames carrying it by the time its end was reported, and all
    // of them; and the longest time in which the test read none of the
    // phones' sockets.
    struct WaveHeard {
        bool started = false;
        std::vector<size_t> at_done;
        std::vector<ToneFrames> frames;
        milliseconds longest_pause{0};
    };

    // The phones' sockets are drained and start() starts the wave (false when
    // it could not, and nothing is heard); from then on the phones send their
    // tones and keep all they hear, nothing drained and nothing dropped: the
    // media thread plays the wave in real time whether the test listens or
    // not, and when held up it sends what it missed at once. Listens until
    // the end is reported and each phone has heard the whole wave
    // (wave_frames of 10 ms) or, after its last frame of it, half a second of
    // the room again; bounded for a machine several times oversubscribed.
    // Each phone's `heard` holds all it heard.
    WaveHeard ListenToRoomWave(const std::vector<Phone*>& phones, double frequency,
                               size_t wave_frames, const std::function<bool()>& start) {
        constexpr size_t kFrame = 80;
        constexpr size_t kPacketBytes = 160;  // 20 ms of A-law
        constexpr size_t kRoomAgainFrames = 50;
        struct Progress {
            size_t scanned = 0;
            size_t with_wave = 0;
            size_t since_wave = 0;
        };
        std::vector<Progress> progress(phones.size());
        WaveHeard out;
        out.at_done.resize(phones.size());
        for (Phone* phone : phones) {
            phone->rtp.Drain();
            phone->heard.clear();
        }
        auto last_receive = std::chrono::steady_clock::now();
        out.started = start();
        if (!out.started) return out;
        const auto receive = [&] {
            const auto now = std::chrono::steady_clock::now();
            out.longest_pause = std::max(
                out.longest_pause, std::chrono::duration_cast<milliseconds>(now - last_receive));
            last_receive = now;
            for (size_t i = 0; i < phones.size(); ++i) {
                Phone& phone = *phones[i];
                while (auto packet = phone.rtp.Receive(milliseconds(0))) {
                    for (char c : packet->payload) {
                        phone.heard.push_back(AlawToLinear(static_cast<uint8_t>(c)));
                    }
                }
                Progress& p = progress[i];
                for (; p.scanned + kFrame <= phone.heard.size(); p.scanned += kFrame) {
                    const std::vector<int16_t> frame(
                        phone.heard.begin() + static_cast<long>(p.scanned),
                        phone.heard.begin() + static_cast<long>(p.scanned + kFrame));
                    if (ToneAmplitude(frame, frequency) >= kHeardAmplitudeFloor) {
                        ++p.with_wave;
                        p.since_wave = 0;
                    } else {
                        ++p.since_wave;
                    }
                }
            }
        };
        const auto over = [&] {
            return std::all_of(progress.begin(), progress.end(), [&](const Progress& p) {
                return p.with_wave >= wave_frames || p.since_wave >= kRoomAgainFrames;
            });
        };
        bool done = false;
        const auto until = std::chrono::steady_clock::now() + seconds(60);
        auto next = std::chrono::steady_clock::now();
        while (!(done && over()) && std::chrono::steady_clock::now() < until) {
            // Every frame that is due goes out, as in a talk.
            const auto now = std::chrono::steady_clock::now();
            while (now >= next) {
                next += milliseconds(20);
                for (Phone* phone : phones) {
                    if (phone->tone_pos + kPacketBytes > phone->tone.size()) phone->tone_pos = 0;
                    phone->rtp.Send(phone->server_port,
                                    phone->tone.substr(phone->tone_pos, kPacketBytes));
                    phone->tone_pos += kPacketBytes;
                }
            }
            receive();
            kiv::PumpUntil([] { return false; }, milliseconds(2));
            if (!done && !sink_->Of(kOnConferenceRoomPlayWaveDone).empty()) {
                // What the engine handed the kernel before its report is in
                // the sockets now.
                done = true;
                receive();
                for (size_t i = 0; i < phones.size(); ++i) out.at_done[i] = progress[i].with_wave;
            }
        }
        for (Phone* phone : phones) out.frames.push_back(FramesWithTone(phone->heard, frequency));
        return out;
    }

    Phone alice_;
    Phone bob_;
    Phone carol_;
};

// Three callers in "Sales": who hears whom follows the voice types (a 100
// member does not hear a 102 member; 101 and 102 hear everyone; nobody hears
// himself), through adds and changes on one channel and on -1; then the room
// loses its members one way after the other.
TEST_F(ConfRoomInteropTest, MembersHearEachOtherByTheirVoiceTypesAndLeaveTheRoomEveryWay) {
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_TRUE(Connect(carol_, "carol", kCarol));
    const std::vector<Phone*> all = {&alice_, &bob_, &carol_};
    // Each alone in its own session hears nothing of the others.
    ExpectHearing(all, {{}, {}, {}});

    ASSERT_EQ(Open("Sales"), 1);
    struct Row {
        const char* what;
        std::function<void()> change;
        std::vector<std::vector<double>> heard;  // alice, bob, carol
    };
    const Row rows[] = {
        {"added as 100, 101 and 102",
         [&] {
             ASSERT_EQ(Add("Sales", alice_, 100), 1);
             ASSERT_EQ(Add("sales", bob_, 101), 1);
             ASSERT_EQ(Add("SALES", carol_, 102), 1);
         },
         {{kBob}, {kAlice, kCarol}, {kAlice, kBob}}},
        {"carol made 100 on -1",
         [&] { ASSERT_EQ(Adjust(carol_, -1, 100), 1); },
         {{kBob, kCarol}, {kAlice, kCarol}, {kAlice, kBob}}},
        {"alice made 102 on channel 0",
         [&] { ASSERT_EQ(Adjust(alice_, 0, 102), 1); },
         {{kBob, kCarol}, {kAlice, kCarol}, {kBob}}},
        {"all three 100",
         [&] {
             ASSERT_EQ(Adjust(alice_, -1, 100), 1);
             ASSERT_EQ(Adjust(bob_, 0, 100), 1);
         },
         {{kBob, kCarol}, {kAlice, kCarol}, {kAlice, kBob}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        ExpectHearing(all, row.heard);
    }

    // Taken out of the room, alice's session is outside any media session:
    // she hears nobody and nobody hears her.
    ASSERT_EQ(Remove(alice_), 1);
    ExpectHearing(all, {{}, {kCarol}, {kBob}});
    EXPECT_EQ(Remove(alice_), 0);
    EXPECT_EQ(LastError(), 253);

    // Bob's session closes: it leaves the room at once, while its BYE is
    // still on its way, and stays out once the phone has answered it.
    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(bob_.session, &ok);
    EXPECT_EQ(Remove(bob_), 0);
    EXPECT_EQ(LastError(), 253);
    ASSERT_TRUE(PumpFor([&] { return !bob_.sipp.Running(); }, seconds(10)));
    EXPECT_EQ(bob_.sipp.Wait(seconds(5)), 0) << bob_.sipp.Output();
    EXPECT_EQ(Remove(bob_), 0);
    EXPECT_EQ(LastError(), 253);
    bob_.session = 0;

    // Closing the room leaves carol's session up, outside any media session.
    Close("Sales");
    EXPECT_EQ(Long([&](LONG* r) { return engine_->GetConferenceRoomCount(r); }), 0);
    ExpectHearing({&alice_, &carol_}, {{}, {}});
    EXPECT_TRUE(carol_.sipp.Running());
    EXPECT_EQ(Remove(carol_), 0);
    EXPECT_EQ(LastError(), 253);
    // Closing it again, or any unknown room, does nothing.
    Close("Sales");
    EXPECT_TRUE(carol_.sipp.Running());
}

// A session added to a second room moves there: closing the first room
// leaves it sounding in the second; closing the second takes it out.
TEST_F(ConfRoomInteropTest, ASessionAddedToASecondRoomSoundsThereUntilThatRoomCloses) {
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_EQ(Open("A"), 1);
    ASSERT_EQ(Open("B"), 1);
    ASSERT_EQ(Add("B", bob_, 100), 1);
    ASSERT_EQ(Add("A", alice_, 100), 1);
    ASSERT_EQ(Add("B", alice_, 100), 1);
    Close("A");
    Talk({&alice_, &bob_}, milliseconds(1500), {&alice_, &bob_});
    EXPECT_TRUE(Hears(bob_, kAlice)) << ToneAmplitude(bob_.heard, kAlice);
    EXPECT_TRUE(Hears(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    Close("B");
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Silent(bob_, kAlice)) << ToneAmplitude(bob_.heard, kAlice);
    EXPECT_TRUE(Silent(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    EXPECT_EQ(Remove(alice_), 0);
    EXPECT_EQ(LastError(), 253);
}

// Room media: a wave played into "Sales" reaches every member and its end is
// reported once, with the name as the host wrote it; the volume lowers it and
// a stop ends it. The room is recorded to a file sox reads and to memory
// (blocks carrying the same tones as the file), with pause and resume.
TEST_F(ConfRoomInteropTest, WavesPlayIntoTheRoomAndTheRoomIsRecordedToFileAndMemory) {
    constexpr double kWave = 2200;
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_EQ(Open("Sales"), 1);
    ASSERT_EQ(Add("sales", alice_, 100), 1);
    ASSERT_EQ(Add("sales", bob_, 100), 1);
    Bstr room("sales");
    Bstr written("Sales");
    EXPECT_EQ(Bool([&](VARIANT_BOOL* r) { return engine_->SetConferenceRoomData(room, 77, r); }),
              1);
    LONGLONG data = 0;
    engine_->GetConferenceRoomData(written, &data);
    EXPECT_EQ(data, 77);
    VARIANT_BOOL listed = 0;
    engine_->TrvsConferenceRoomStart(&listed);
    BSTR first = nullptr;
    engine_->TrvsConferenceRoomNext(&first);
    EXPECT_EQ(kiv::BstrToUtf8(first), "sales");
    SysFreeString(first);

    // A wave of 3 s, played once into the room: each member hears the whole
    // of it, and its end is reported once it has gone out. The phones listen
    // from before the start, so a test held back meanwhile misses nothing.
    constexpr size_t kWaveFrames = 300;
    // The wave, made at 0.3 of full scale, arrives near 9,800 where it sounds.
    constexpr double kWaveLevel = 2000;
    Bstr file(MakeToneWave("room-wave", kWave, 3));
    const LONG wave = Long([&](LONG* r) { return engine_->LoadWaveFile(file, r); });
    ASSERT_NE(wave, -1) << LastError();
    const WaveHeard heard = ListenToRoomWave({&alice_, &bob_}, kWave, kWaveFrames, [&] {
        return Bool([&](VARIANT_BOOL* r) {
                   return engine_->PlayWaveStartToConferenceRoom(room, wave, 0, 0, r);
               }) == 1;
    });
    ASSERT_TRUE(heard.started) << LastError();
    ASSERT_FALSE(sink_->Of(kOnConferenceRoomPlayWaveDone).empty());
    // The engine hands the kernel the wave's last frame before it reports
    // the end: by the report each phone's socket holds the whole wave. A
    // socket holds 256 packets (5 s) of a phone's audio: between two reads
    // at most a second apart it gets the wave and at most about a second of
    // the other phone, and loses nothing. A test held back longer may have
    // lost the end of it, not most of it.
    const Phone* members[] = {&alice_, &bob_};
    const size_t whole = heard.longest_pause <= seconds(1) ? kWaveFrames : kWaveFrames * 2 / 3;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(members[i]->user);
        SCOPED_TRACE("the sockets were read at most " +
                     std::to_string(heard.longest_pause.count()) + " ms apart");
        EXPECT_GE(heard.at_done[i], whole) << "frames of the wave heard when its end was reported";
        EXPECT_GE(heard.frames[i].count, whole);
        EXPECT_GT(ToneAmplitude(heard.frames[i].joined, kWave), kWaveLevel);
    }
    Talk({&alice_, &bob_}, milliseconds(1000));
    const auto done = sink_->Of(kOnConferenceRoomPlayWaveDone);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].args[0], "Sales");
    EXPECT_EQ(done[0].args[1], std::to_string(wave));
    EXPECT_TRUE(Silent(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);

    // Looping: a lower volume lowers it, a stop ends it.
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->PlayWaveStartToConferenceRoom(room, wave, 1, 0, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1000), {&alice_});
    const double loud = ToneAmplitude(alice_.heard, kWave);
    EXPECT_TRUE(Hears(alice_, kWave)) << loud;
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->PlayWaveSetVolumeToConferenceRoom(room, wave, -60, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1000), {&alice_});
    const double soft = ToneAmplitude(alice_.heard, kWave);
    EXPECT_LT(soft, loud * 0.7);
    EXPECT_GT(soft, kHeardAmplitudeFloor);
    ASSERT_EQ(
        Bool([&](VARIANT_BOOL* r) { return engine_->PlayWaveStopToConferenceRoom(room, wave, r); }),
        1);
    Talk({&alice_, &bob_}, milliseconds(1000));
    EXPECT_TRUE(Silent(alice_, kWave)) << ToneAmplitude(alice_.heard, kWave);
    EXPECT_TRUE(Silent(bob_, kWave)) << ToneAmplitude(bob_.heard, kWave);

    // To a file: sox reads the mix, which carries both members' tones.
    const std::string recorded = dir_ + "/room.wav";
    Bstr recorded_name(recorded);
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWaveStartToConferenceRoom(room, recorded_name, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    ASSERT_EQ(
        Bool([&](VARIANT_BOOL* r) { return engine_->RecordWaveStopToConferenceRoom(room, r); }), 1);
    const std::string raw = dir_ + "/room.raw";
    ASSERT_TRUE(PumpFor(
        [&] {
            return RunTool(
                       {FindProgram("sox"), recorded, "-t", "raw", "-e", "signed", "-b", "16", raw})
                           .exit_code == 0 &&
                   std::filesystem::file_size(raw) > 16000;
        },
        seconds(5)));
    std::vector<int16_t> from_file = ReadWaveSamples(recorded);
    ASSERT_GT(from_file.size(), 8000u);
    const auto [file_alice, file_bob] = ExpectRecordedAsHeard(from_file);
    EXPECT_GT(file_alice, kHeardAmplitudeFloor);
    EXPECT_GT(file_bob, kHeardAmplitudeFloor);

    // To memory: the media engine gathers the mix and hands it out in blocks
    // when its buffer fills, on a pause and on a stop. The blocks hold what
    // reached the room, with the same tones at the same levels as the file
    // where they sound (the silence in each recording is its own).
    Bstr memory("");
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->RecordWaveStartToConferenceRoom(room, memory, r);
              }),
              1);
    Talk({&alice_, &bob_}, milliseconds(1500));
    ASSERT_EQ(
        Bool([&](VARIANT_BOOL* r) { return engine_->RecordWavePauseToConferenceRoom(room, 1, r); }),
        1);
    ASSERT_TRUE(
        PumpFor([&] { return !sink_->Of(kOnConferenceRoomRecordedPCM).empty(); }, seconds(5)));
    std::vector<int16_t> from_memory;
    for (const FiredEvent& block : sink_->Of(kOnConferenceRoomRecordedPCM)) {
        EXPECT_EQ(block.args[0], "Sales");
        EXPECT_EQ(block.args[3], "0");
        for (size_t i = 0; i + 1 < block.pcm.size(); i += 2) {
            int16_t sample = 0;
            std::memcpy(&sample, block.pcm.data() + i, 2);
            from_memory.push_back(sample);
        }
    }
    ASSERT_GT(from_memory.size(), 8000u);
    const auto [memory_alice, memory_bob] = ExpectRecordedAsHeard(from_memory);
    EXPECT_NEAR(memory_alice, file_alice, file_alice * 0.25);
    EXPECT_NEAR(memory_bob, file_bob, file_bob * 0.25);

    // Paused, nothing is gathered: the stop hands out no block. Resumed, the
    // stop hands out what came after.
    const size_t paused = sink_->Of(kOnConferenceRoomRecordedPCM).size();
    const auto paused_at = std::chrono::steady_clock::now();
    Talk({&alice_, &bob_}, milliseconds(1000));
    const auto resumed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(
        Bool([&](VARIANT_BOOL* r) { return engine_->RecordWavePauseToConferenceRoom(room, 0, r); }),
        1);
    Talk({&alice_, &bob_}, milliseconds(300));
    EXPECT_EQ(sink_->Of(kOnConferenceRoomRecordedPCM).size(), paused);
    Talk({&alice_, &bob_}, milliseconds(1000));
    ASSERT_EQ(
        Bool([&](VARIANT_BOOL* r) { return engine_->RecordWaveStopToConferenceRoom(room, r); }), 1);
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpFor([&] { return sink_->Of(kOnConferenceRoomRecordedPCM).size() > paused; },
                        seconds(5)));
    size_t after = 0;
    const auto blocks = sink_->Of(kOnConferenceRoomRecordedPCM);
    for (size_t i = paused; i < blocks.size(); ++i) after += blocks[i].pcm.size();
    // What came after the resume (1.3 s of talk on a quiet machine, longer
    // on a busy one, where the talk goes on until the phones have heard
    // enough), not the second spent paused as well. At the stop the jitter
    // buffers may still hold up to 400 ms of it, and a media thread held up
    // for longer than its backlog of steps records less: at least half a
    // second is there. At most the time from the resume to the stop, with
    // half the paused time as room for media steps a busy machine made late.
    EXPECT_GT(after, 8000u);
    ExpectNothingRecordedWhilePaused(after, paused_at, resumed_at, stopped_at);
}

}  // namespace
}  // namespace kiv::test
