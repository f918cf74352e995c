// A wave played through the SIP layer to baresip (Debian's baresip-core) on
// 127.0.0.1: baresip calls in, the host answers, puts the call in a room of
// its own and plays a 1 kHz wave to it; baresip's sndfile module records
// what it decodes, and that recording carries the tone at its frequency and
// level. baresip runs with a configuration folder of its own, a free port,
// ALSA's null device to play, silence from a file to send, and is stopped by
// its process id.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerObject.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::ChildProcess;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using std::chrono::seconds;

std::vector<int16_t> Tone(double frequency, double amplitude, int count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * frequency * i / 8000.0)));
    }
    return out;
}

// The samples of a WAV file of 16-bit mono PCM whose header is complete
// (its data size is what the file holds), else nothing.
std::vector<int16_t> CompleteWav(const std::string& path, uint32_t* rate) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes[at + 2]) << 16) |
               (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return {};
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const uint32_t size = le32(at + 4);
        if (id == "fmt " && at + 16 <= bytes.size()) *rate = le32(at + 12);
        if (id == "data") {
            if (size == 0 || at + 8 + size != bytes.size()) return {};
            std::vector<int16_t> samples(size / 2);
            if (!samples.empty())
                std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A WAV file of 16-bit mono PCM at 8 kHz.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    const auto le32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto le16 = [](std::string& out, uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    const auto data_size = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    le32(out, 36 + data_size);
    out += "WAVEfmt ";
    le32(out, 16);
    le16(out, 1);
    le16(out, 1);
    le32(out, 8000);
    le32(out, 16000);
    le16(out, 2);
    le16(out, 16);
    out += "data";
    le32(out, data_size);
    out.append(reinterpret_cast<const char*>(samples.data()), data_size);
    std::ofstream(path, std::ios::binary) << out;
}

double RmsDbfs(const std::vector<int16_t>& samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) / 32768.0);
}

// The frequency of a stretch of a tone, from its rising zero crossings.
double Frequency(const std::vector<int16_t>& samples, size_t from, size_t count, uint32_t rate) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    return crossings * static_cast<double>(rate) / static_cast<double>(count);
}

TEST(WaveInteropTest, BaresipHearsAWavePlayedToItsCall) {
    const std::string baresip_path = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(baresip_path.empty()) << "baresip-core comes with tools/install-deps";
    SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    const std::string dir = kiv::test::MakeTempDir("kiv-baresip-wave");
    ASSERT_FALSE(dir.empty());

    // Two seconds of 1 kHz at -10 dBFS.
    constexpr double kAmplitude = 10362.0;
    const std::vector<int16_t> wave_pcm = Tone(1000.0, kAmplitude, 16000);
    int32_t call = -1;
    int32_t wave = -1;
    harness.Run([&] {
        harness.Sink().On("OnIncomingCallDirect",
                          [&call](ScriptedSipSink& sink, const SipEvent& e) {
                              call = std::stoi(e.args[0]);
                              sink.AcceptCall(call, "3", "", "", "", 30);  // mu-law
                          });
        harness.Sink().On("OnIncomingCallConnected", [&](ScriptedSipSink& sink, const SipEvent& e) {
            const int32_t id = std::stoi(e.args[0]);
            const int32_t room = sink.OpenConferenceRoom();
            sink.AddCallToConferenceRoom(id, room, 100);
            wave = sink.LoadWaveFile("", reinterpret_cast<const uint8_t*>(wave_pcm.data()),
                                     static_cast<int32_t>(wave_pcm.size() * 2));
            sink.PlayWaveStart(wave, -1, id, false, 0);
        });
    });

    // baresip's source: silence from a file, read at the real rate (ALSA's
    // null device would deliver as fast as it is asked).
    WriteWav(dir + "/silence.wav", std::vector<int16_t>(8000 * 40, 0));

    const uint16_t port = kiv::test::FreeSipPort();
    ASSERT_NE(port, 0);
    std::ofstream(dir + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                   << kiv::test::BaresipRtpPortsLine() << "sip_trans_def udp\n"
                                   << "module_path /usr/lib/baresip/modules\n"
                                   << "module_tmp account.so\n"
                                   << "module g711.so\n"
                                   << "module alsa.so\n"
                                   << "module aufile.so\n"
                                   << "module sndfile.so\n"
                                   << "module_app menu.so\n"
                                   << "audio_player alsa,null\n"
                                   << "audio_source aufile," << dir << "/silence.wav\n"
                                   << "audio_alert alsa,null\n"
                                   << "snd_path " << dir << "\n";
    std::ofstream(dir + "/accounts")
        << "<sip:baresip@127.0.0.1:" << port << ";transport=udp>;regint=0;audio_codecs=PCMU\n";
    std::ofstream(dir + "/contacts");
    const std::string target = "sip:service@127.0.0.1:" + std::to_string(harness.Port());
    ChildProcess baresip;
    ASSERT_TRUE(baresip.Start({baresip_path, "-f", dir, "-t", "60", "-e", "/dial " + target},
                              dir + "/baresip.out"));

    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected", 1, seconds(15)))
        << baresip.Output();
    ASSERT_TRUE(harness.Sink().WaitFor("OnPlayWaveDone", 1, seconds(15))) << baresip.Output();
    const SipEvent done = harness.Sink().EventsNamed("OnPlayWaveDone").at(0);
    EXPECT_EQ(done.args[0], std::to_string(wave));
    EXPECT_EQ(done.args[2], std::to_string(call));
    // baresip ends its call when it is stopped and closes its recording of
    // what it decoded with it; the recording is complete once it has gone.
    const std::string output = baresip.Output();
    baresip.Kill();
    std::string decoded;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos) {
            decoded = entry.path().string();
        }
    }
    ASSERT_FALSE(decoded.empty()) << output;
    uint32_t rate = 0;
    const std::vector<int16_t> heard = CompleteWav(decoded, &rate);
    // The call may already have ended on baresip's BYE.
    harness.Run([&] { harness.Sink().CloseCall(call); });
    ASSERT_FALSE(heard.empty()) << decoded;
    ASSERT_GT(rate, 0u);

    // The loudest second of the recording is the wave: 1 kHz at its level.
    const size_t window = rate;
    ASSERT_GT(heard.size(), window);
    size_t best = 0;
    double best_level = -200;
    for (size_t at = 0; at + window <= heard.size(); at += window / 10) {
        const double level = RmsDbfs(heard, at, window);
        if (level > best_level) {
            best_level = level;
            best = at;
        }
    }
    const double expected = 20.0 * std::log10(kAmplitude / std::sqrt(2.0) / 32768.0);
    EXPECT_NEAR(best_level, expected, 1.0);
    EXPECT_NEAR(Frequency(heard, best, window, rate), 1000.0, 5.0);
    std::filesystem::remove_all(dir);
}

}  // namespace
