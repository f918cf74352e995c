// Waves played through the media core to RTP peers on 127.0.0.1: the volume
// curve as the far peer hears it, the encoded path against sox and ffmpeg,
// play modes, deferred unloading and waves loaded and unloaded while media
// threads play them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/KivSocketUDP.h"
#include "engine/frame/UdpSendBatch.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/PlayWaveFile.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/WaveFiles.h"
#include "tests/support/RunTool.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

CAudioCodecList ListOf(int32_t codec) {
    CAudioCodecList list;
    list.Add(codec, CodecPayloadType(codec));
    return list;
}

// A call in a session of its own with ports but no audio yet: a wave
// started on it goes out from its first frame once audio starts.
MediaBench::Leg IdleLeg(MediaBench& bench, int32_t call_id, int32_t session_id) {
    MediaBench::Leg leg;
    leg.peer = std::make_unique<RtpPeer>();
    bench.Run([&] {
        leg.call = bench.Lib().CreateCall(call_id);
        std::string ip;
        int32_t video = -1;
        bench.Lib().OpenCallPorts(leg.call, false, &ip, &leg.port, &video);
        CSessionPoolObject* session = bench.Lib().CreateSession(session_id);
        bench.Lib().AddCallToSession(session, leg.call, 100);
    });
    return leg;
}

void StartAudio(MediaBench& bench, const MediaBench::Leg& leg, int32_t codec) {
    bench.Lib().StartAudioStream(leg.call, 0, RtpPeer::LoopbackIp(), leg.peer->Port(),
                                 ListOf(codec), 101);
}

CPlayWaveFile* LoadSamples(MediaBench& bench, const std::vector<int16_t>& samples) {
    CPlayWaveFile* wave = nullptr;
    bench.Run([&] {
        wave = bench.Lib().LoadWave("", reinterpret_cast<const uint8_t*>(samples.data()),
                                    static_cast<int32_t>(samples.size() * 2));
    });
    return wave;
}

bool WaitDone(MediaBench& bench, size_t count) {
    return WaitUntil([&] { return bench.Lib().WavesDone().size() >= count; },
                     std::chrono::seconds(20));
}

// The voice packets a peer received, without leading silence frames of the codec.
std::vector<ReceivedPacket> VoiceAfterSilence(const RtpPeer& peer, int32_t codec) {
    CAudioCodecPool pool;
    uint8_t silence[480] = {};
    uint8_t encoded[512];
    const int32_t n = pool.Encode(codec, silence, CodecPcmFrameBytes(codec), encoded, 512);
    const std::vector<uint8_t> silent(encoded, encoded + n);
    std::vector<ReceivedPacket> out;
    for (const ReceivedPacket& p : peer.Received()) {
        if (!p.valid || p.header.payload_type != CodecPayloadType(codec)) continue;
        if (out.empty() &&
            std::vector<uint8_t>(p.Payload(), p.Payload() + p.header.payload_length) == silent) {
            continue;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<uint8_t> Payloads(const std::vector<ReceivedPacket>& packets) {
    std::vector<uint8_t> out;
    for (const ReceivedPacket& p : packets) {
        out.insert(out.end(), p.Payload(), p.Payload() + p.header.payload_length);
    }
    return out;
}

double Rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The best normalised correlation of b against a over lags 0..max_lag.
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int max_lag) {
    double best = 0;
    for (int lag = 0; lag <= max_lag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < b.size() && i < a.size(); ++i) {
            const double x = a[i], y = b[i + static_cast<size_t>(lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

TEST(MediaWavePlayTest, TheFarPeerHearsTheVolumeCurve) {
    MediaBench bench;
    const std::vector<int16_t> tone = Tone(1000.0, 2000.0, 0, 4800);  // 600 ms
    CPlayWaveFile* wave = LoadSamples(bench, tone);
    ASSERT_NE(wave, nullptr);

    struct Volume {
        int32_t volume;
        double gain;
    };
    const std::vector<Volume> volumes = {{-100, 0.0}, {-50, 0.417}, {-1, 0.993},
                                         {1, 1.023},  {50, 2.15},   {100, 10.98}};
    std::vector<MediaBench::Leg> legs;
    for (size_t i = 0; i < volumes.size(); ++i) {
        legs.push_back(IdleLeg(bench, static_cast<int32_t>(i + 1), static_cast<int32_t>(i + 1)));
    }
    // Start, volume and audio travel in this order to the call's thread, so
    // the first frame that goes out already has the volume.
    bench.Run([&] {
        for (size_t i = 0; i < legs.size(); ++i) {
            ASSERT_TRUE(bench.Lib().PlayWaveStart(wave, nullptr, legs[i].call, false, 0));
            ASSERT_TRUE(
                bench.Lib().PlayWaveSetVolume(wave, nullptr, legs[i].call, volumes[i].volume));
            StartAudio(bench, legs[i], kiv::kCodecPCMU);
        }
    });
    ASSERT_TRUE(WaitDone(bench, volumes.size()));

    CAudioCodecPool pool;
    for (size_t i = 0; i < legs.size(); ++i) {
        SCOPED_TRACE(volumes[i].volume);
        ASSERT_TRUE(legs[i].peer->Flush());
        if (volumes[i].gain == 0.0) {
            // Silence from the first frame to the last.
            const auto heard = DecodeVoice(legs[i].peer->Received(), kiv::kCodecPCMU);
            EXPECT_GE(heard.size(), tone.size());
            EXPECT_LT(Rms(heard), 1.0);
            continue;
        }
        const auto heard =
            DecodeVoice(VoiceAfterSilence(*legs[i].peer, kiv::kCodecPCMU), kiv::kCodecPCMU);
        // Exactly the wave times the gain, truncated and saturated, through mu-law.
        const float gain = CCallPlayWaveData::Gain(volumes[i].volume);
        std::vector<int16_t> scaled = tone;
        CCallPlayWaveData::ApplyGain(gain, scaled.data(), static_cast<int32_t>(scaled.size()));
        std::vector<uint8_t> ulaw(scaled.size());
        pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(scaled.data()),
                    static_cast<int32_t>(scaled.size() * 2), ulaw.data(),
                    static_cast<int32_t>(ulaw.size()));
        std::vector<int16_t> expected(scaled.size());
        pool.Decode(kiv::kCodecPCMU, ulaw.data(), static_cast<int32_t>(ulaw.size()),
                    reinterpret_cast<uint8_t*>(expected.data()),
                    static_cast<int32_t>(expected.size() * 2));
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_EQ(heard, expected);
        // The level: the scaled wave to half a percent, what mu-law made of it to two.
        EXPECT_NEAR(Rms(scaled) / Rms(tone), volumes[i].gain, volumes[i].gain * 0.005);
        EXPECT_NEAR(Rms(heard) / Rms(tone), volumes[i].gain, volumes[i].gain * 0.02);
    }
}

TEST(MediaWavePlayTest, EncodedFramesMatchSoxAndFfmpeg) {
    const std::string sox = FindProgram("sox");
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (sox.empty() || ffmpeg.empty()) GTEST_SKIP() << "sox or ffmpeg not installed";
    TempDir dir;
    // 1.2 s of two tones, a whole number of frames of every codec. Every
    // sample is 8 more than a multiple of 16: sox rounds to 14 (mu-law) and
    // 13 bits (A-law) and takes negative A-law values by their one's
    // complement, our encoder truncates; on these samples the two agree.
    std::vector<int16_t> samples = Tone(440.0, 6000.0, 0, 9600);
    const auto second = Tone(1250.0, 3000.0, 0, 9600);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int sum = samples[i] + second[i];
        samples[i] = static_cast<int16_t>((sum >= 0 ? sum / 16 : -((-sum) / 16) - 1) * 16 + 8);
    }
    WriteFileBytes(dir / "wave.wav", PcmWav(samples));

    MediaBench bench;
    CPlayWaveFile* wave = nullptr;
    bench.Run([&] { wave = bench.Lib().LoadWave(dir / "wave.wav", nullptr, 0); });
    ASSERT_NE(wave, nullptr);
    const int32_t codecs[] = {kiv::kCodecPCMU, kiv::kCodecPCMA, kiv::kCodecGSM, kiv::kCodecG729};
    std::vector<MediaBench::Leg> legs;
    for (int i = 0; i < 4; ++i) legs.push_back(IdleLeg(bench, i + 1, i + 1));
    bench.Run([&] {
        for (int i = 0; i < 4; ++i) {
            bench.Lib().PlayWaveStart(wave, nullptr, legs[static_cast<size_t>(i)].call, false, 0);
            StartAudio(bench, legs[static_cast<size_t>(i)], codecs[i]);
        }
    });
    ASSERT_TRUE(WaitDone(bench, 4));

    for (int i = 0; i < 4; ++i) {
        const int32_t codec = codecs[i];
        SCOPED_TRACE(codec);
        RtpPeer& peer = *legs[static_cast<size_t>(i)].peer;
        ASSERT_TRUE(peer.Flush());
        std::vector<ReceivedPacket> packets;
        for (const ReceivedPacket& p : peer.Received()) {
            if (p.valid && p.header.payload_type == CodecPayloadType(codec)) packets.push_back(p);
        }
        ASSERT_EQ(packets.size(), 60u);  // 1.2 s in 20 ms frames, nothing else
        const std::vector<uint8_t> sent = Payloads(packets);
        if (codec == kiv::kCodecPCMU || codec == kiv::kCodecPCMA) {
            const char* encoding = codec == kiv::kCodecPCMU ? "u-law" : "a-law";
            // Without dither, which sox adds when it narrows samples.
            ASSERT_TRUE(Runs({sox, "-D", dir / "wave.wav", "-t", "raw", "-e", encoding, "-b", "8",
                              dir / "sox.raw"}));
            EXPECT_EQ(sent, ReadFileBytes(dir / "sox.raw"));
            continue;
        }
        WriteFileBytes(dir / "frames.raw", sent);
        ASSERT_TRUE(Runs({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f",
                          codec == kiv::kCodecGSM ? "gsm" : "g729", "-i", dir / "frames.raw", "-f",
                          "s16le", "-ac", "1", "-ar", "8000", dir / "decoded.raw"}));
        const auto decoded = ReadFileBytes(dir / "decoded.raw");
        const auto heard = BytesToSamples(decoded.data(), decoded.size());
        ASSERT_GE(heard.size(), 9000u);
        EXPECT_GT(BestCorrelation(samples, heard, 200), 0.9);
    }
}

// A media thread sends a step's frames together when its turn ends; the
// report that a wave ended goes to the engine thread at once. The report
// first hands the thread's waiting frames to the kernel, so a host that acts
// on it (a hang-up, the next prompt) comes after the wave's last frame on the
// wire, however long the thread is held up before its turn ends.
TEST(MediaWavePlayTest, TheDoneReportSendsWhatItsThreadHeldBack) {
    UdpPeer peer;
    bool batched = false;
    std::thread media_thread([&] {
        batched = kiv::UdpSendBatch::OpenOnThisThread();
        if (!batched) return;
        CKivSocketUDP socket;
        ASSERT_TRUE(socket.Open("127.0.0.1", 0, true));
        const std::string last_frame = "the wave's last frame";
        socket.SendTo(last_frame.data(), static_cast<int32_t>(last_frame.size()),
                      RtpPeer::LoopbackIp(), peer.Port());
        ASSERT_EQ(kiv::UdpSendBatch::PendingOnThisThread(), 1);
        const std::vector<uint8_t> pcm(1920, 0);
        CPlayWave wave(pcm.data(), static_cast<int32_t>(pcm.size()), 1);
        CMediaObject core(nullptr);
        core.PostPlayWaveDone(wave, nullptr, nullptr);
        EXPECT_EQ(kiv::UdpSendBatch::PendingOnThisThread(), 0);
        // Still inside the thread's turn: the frame is already on its way.
        EXPECT_EQ(peer.Receive(std::chrono::seconds(5)), last_frame);
        kiv::UdpSendBatch::CloseOnThisThread();
    });
    media_thread.join();
    if (!batched) GTEST_SKIP() << "io_uring is not available: every datagram leaves at once";
}

TEST(MediaWavePlayTest, PlayModeOneMixesTheConversationOtherModesSendTheWaveAlone) {
    struct ModeCase {
        int32_t mode;
        bool hears_conversation;
    };
    for (const ModeCase& c : {ModeCase{1, true}, ModeCase{0, false}, ModeCase{2, false}}) {
        SCOPED_TRACE(c.mode);
        MediaBench bench;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        bench.Bridge({a.call, b.call});
        CPlayWaveFile* wave = LoadSamples(bench, Tone(440.0, 5000.0, 0, 4800));
        bench.Run([&] {
            bench.Lib().PlayWaveSetModeType(b.call, c.mode);
            bench.Lib().PlayWaveStart(wave, nullptr, b.call, true, 0);
        });
        // The conversation flows 3 s, and on in rounds of 3 s (at most 5) until
        // b has heard 2.5 s: a loaded machine can hold the media thread back.
        ToneStream conversation(kiv::kCodecPCMU, 160, 6000.0);
        std::vector<int16_t> heard;
        for (int round = 0; round < 5 && heard.size() <= 20000u; ++round) {
            a.peer->StartStream(static_cast<uint16_t>(a.port), 150, k20ms,
                                [&, round](int i) { return conversation.Packet(150 * round + i); });
            a.peer->WaitStream();
            ASSERT_TRUE(b.peer->Flush());
            heard = DecodeVoice(b.peer->Received(), kiv::kCodecPCMU);
        }
        // The middle second: the conversation is flowing and the wave looping.
        ASSERT_GT(heard.size(), 20000u);
        const std::vector<int16_t> middle(heard.begin() + 8000, heard.begin() + 16000);
        EXPECT_GT(ToneShare(middle, 440.0), c.hears_conversation ? 0.2 : 0.95);
        if (c.hears_conversation) {
            EXPECT_GT(ToneShare(middle, 1000.0), 0.2);
        } else {
            EXPECT_LT(ToneShare(middle, 1000.0), 0.01);
        }
    }
}

// A media thread that was held up takes in what its sockets held as a
// burst: far more conversation frames than the 20 that a wave frame holds
// back come between two wave frames. A wave heard alone keeps every one of
// them off the far end's stream.
TEST(MediaWavePlayTest, AWaveHeardAloneKeepsABurstOfConversationOffTheStream) {
    const std::vector<int16_t> tone = Tone(440.0, 5000.0, 0, 4800);
    // The wave's frames as the far end must hear them, and start-up silence.
    std::set<std::vector<uint8_t>> allowed;
    CAudioCodecPool pool;
    for (size_t i = 0; i < tone.size(); i += 160) {
        std::vector<uint8_t> frame(160);
        pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(&tone[i]), 320, frame.data(),
                    160);
        allowed.insert(frame);
    }
    allowed.insert(std::vector<uint8_t>(160, kiv::kUlawSilence));
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        MediaBench bench;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        bench.Bridge({a.call, b.call});
        CPlayWaveFile* wave = LoadSamples(bench, tone);
        bench.Run([&] {
            bench.Lib().PlayWaveSetModeType(b.call, 0);
            bench.Lib().PlayWaveStart(wave, nullptr, b.call, true, 0);
        });
        // Frames of the wave, or other frames since the wave's first one (a
        // conversation frame relayed before the start reached the media
        // thread may come first).
        const auto heard = [&](bool wave_frames) {
            size_t count = 0;
            bool wave_began = false;
            for (const ReceivedPacket& p : b.peer->Received()) {
                if (!p.valid || p.header.payload_type != 0) continue;
                const std::vector<uint8_t> payload(p.Payload(),
                                                   p.Payload() + p.header.payload_length);
                const bool of_wave = allowed.count(payload) > 0;
                wave_began = wave_began || (of_wave && payload[0] != kiv::kUlawSilence);
                if (of_wave == wave_frames && (wave_frames || wave_began)) ++count;
            }
            return count;
        };
        ToneStream conversation(kiv::kCodecPCMU, 160, 6000.0);
        a.peer->StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                            [&](int i) { return conversation.Packet(i); });
        ASSERT_TRUE(WaitUntil([&] { return heard(true) >= 10; }));
        bench.HoldMediaThreads(std::chrono::milliseconds(600));
        a.peer->WaitStream();
        ASSERT_TRUE(bench.WaitSteps(20));
        ASSERT_TRUE(b.peer->Flush());
        // A sender that was held up too sent no burst: try again.
        const double held = a.peer->LongestStreamGapMs();
        if (held > 200.0 && attempt < kAttempts) {
            std::printf("the sender was held back for %.0f ms: run again\n", held);
            continue;
        }
        EXPECT_GE(heard(true), 50u);
        EXPECT_EQ(heard(false), 0u) << "conversation frames reached the far end";
        return;
    }
}

TEST(MediaWavePlayTest, AWavePlayedToASessionIsDoneOnceWithTheSession) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecGSM);
    CSessionPoolObject* session = bench.Bridge({a.call, b.call}, 33);
    CPlayWaveFile* wave = LoadSamples(bench, Tone(700.0, 5000.0, 0, 2400));
    bench.Run([&] { ASSERT_TRUE(bench.Lib().PlayWaveStart(wave, session, nullptr, false, 0)); });
    ASSERT_TRUE(WaitDone(bench, 1));
    ASSERT_TRUE(bench.WaitSteps(30));
    bench.Sync();
    const auto done = bench.Lib().WavesDone();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wave, wave);
    EXPECT_EQ(done[0].session_id, 33);
    EXPECT_EQ(done[0].call_id, -1);
    // Both far ends heard it, and the stop that came with the report let go of it.
    for (RtpPeer* peer : {a.peer.get(), b.peer.get()}) {
        ASSERT_TRUE(peer->Flush());
        EXPECT_GE(peer->Count(), 15u);
    }
    int32_t uses = -1;
    EXPECT_TRUE(WaitUntil([&] {
        bench.Run([&] { uses = wave->GetUseCount(); });
        return uses == 0;
    }));
}

TEST(MediaWavePlayTest, UnloadingAWaveTwoCallsPlayFreesItWithTheSecondRelease) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA);
    bench.Settle(a.call, 1);
    bench.Settle(b.call, 2);
    CPlayWaveFile* wave = LoadSamples(bench, Tone(500.0, 5000.0, 0, 960));
    bench.Run([&] {
        bench.Lib().PlayWaveStart(wave, nullptr, a.call, true, 0);
        bench.Lib().PlayWaveStart(wave, nullptr, b.call, true, 0);
    });
    bench.Sync();
    const auto uses = [&] {
        int32_t count = -1;
        bench.Run([&] {
            count = bench.Lib().GetCore()->GetWaveFiles().Contains(wave) ? wave->GetUseCount() : -1;
        });
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return uses() == 2; }));
    bench.Run([&] { bench.Lib().UnLoadWave(wave); });
    EXPECT_EQ(uses(), 2);  // still held by both players
    bench.Run([&] { bench.Lib().PlayWaveStop(wave, nullptr, a.call); });
    ASSERT_TRUE(WaitUntil([&] { return uses() == 1; }));
    // b still plays it: its peer keeps hearing the wave.
    ASSERT_TRUE(b.peer->Flush());
    const size_t before = b.peer->Count();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(b.peer->Flush());
    EXPECT_GE(b.peer->Count(), before + 5);
    bench.Run([&] { bench.Lib().PlayWaveStop(wave, nullptr, b.call); });
    EXPECT_TRUE(WaitUntil([&] { return uses() == -1; }));  // freed
    bench.Run([&] {
        const CMediaThreadPool& pool = bench.Lib().GetCore()->GetThreadPool();
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            EXPECT_EQ(pool.GetThread(i)->GetWaveCount(), 0);
    });
}

TEST(MediaWavePlayTest, WavesComeAndGoWhileFourMediaThreadsPlayThem) {
    MediaBench bench(4);
    constexpr int kCalls = 12;
    std::vector<MediaBench::Leg> legs;
    std::vector<CSessionPoolObject*> sessions;
    for (int i = 0; i < kCalls; ++i) {
        legs.push_back(bench.MakeLeg(i + 1, i % 2 ? kiv::kCodecPCMU : kiv::kCodecG729));
    }
    // Sessions of two calls on all four threads, and one of four calls.
    bench.Run([&] {
        for (int s = 0; s < 4; ++s) {
            CSessionPoolObject* session = bench.Lib().CreateSession(100 + s);
            sessions.push_back(session);
            const int per = s == 3 ? 6 : 2;
            for (int k = 0; k < per; ++k) {
                bench.Lib().AddCallToSession(session, legs[static_cast<size_t>(2 * s + k)].call,
                                             100);
            }
        }
    });
    std::mt19937 random(12345);
    std::vector<CPlayWaveFile*> loaded;
    int played = 0;
    for (int round = 0; round < 60; ++round) {
        const int32_t samples = 480 * (1 + static_cast<int32_t>(random() % 8));
        CPlayWaveFile* wave = LoadSamples(bench, Tone(300.0 + round * 10, 4000.0, 0, samples));
        ASSERT_NE(wave, nullptr);
        loaded.push_back(wave);
        bench.Run([&] {
            for (int k = 0; k < 4; ++k) {
                const size_t target = random() % (kCalls + sessions.size());
                const bool loop = random() % 2;
                if (target < kCalls) {
                    bench.Lib().PlayWaveStart(wave, nullptr, legs[target].call, loop,
                                              static_cast<int32_t>(random() % 2000));
                    bench.Lib().PlayWaveSetVolume(wave, nullptr, legs[target].call,
                                                  static_cast<int32_t>(random() % 201) - 100);
                } else {
                    bench.Lib().PlayWaveStart(wave, sessions[target - kCalls], nullptr, loop, -1);
                }
                ++played;
            }
            // Unload one of the waves at random, played or not.
            if (loaded.size() > 3) {
                const size_t pick = random() % loaded.size();
                bench.Lib().UnLoadWave(loaded[pick]);
                loaded.erase(loaded.begin() + static_cast<std::ptrdiff_t>(pick));
            }
        });
        if (round % 10 == 0) bench.WaitSteps(3);
    }
    EXPECT_EQ(played, 240);
    // Everything stops; every unloaded wave goes with its last player.
    bench.Run([&] {
        for (CSessionPoolObject* session : sessions)
            bench.Lib().PlayWaveStop(nullptr, session, nullptr);
        for (const auto& leg : legs) bench.Lib().PlayWaveStop(nullptr, nullptr, leg.call);
        for (CPlayWaveFile* wave : loaded) bench.Lib().UnLoadWave(wave);
    });
    EXPECT_TRUE(WaitUntil(
        [&] {
            int32_t count = -1;
            bench.Run([&] { count = bench.Lib().GetCore()->GetWaveFiles().GetCount(); });
            return count == 0;
        },
        std::chrono::seconds(20)));
    bench.Run([&] {
        const CMediaThreadPool& pool = bench.Lib().GetCore()->GetThreadPool();
        for (int32_t i = 0; i < pool.GetCount(); ++i) {
            EXPECT_EQ(pool.GetThread(i)->GetWaveCount(), 0);
            EXPECT_EQ(pool.GetThread(i)->GetPlayerCount(), 0);
        }
    });
}

}  // namespace
}  // namespace kiv::test
