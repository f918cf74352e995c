// In-band digits and answering-machine detection on real calls through the
// SIP layer: digits sent in band to baresip reach its sndfile recording as
// tones multimon-ng decodes, and a SIPp answerer that plays a spoken greeting (espeak-ng,
// made mu-law by sox) with rtp_stream is found to be a machine.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/media/DtmfTools.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/RunTool.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ChildProcess;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;
using std::chrono::seconds;

// The first file of the folder whose name ends with the suffix; "" if none.
std::string FileEndingWith(const std::string& dir, const std::string& suffix) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (found.empty() && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found = dir + "/" + name;
            }
        }
        closedir(d);
    }
    return found;
}

// The samples of a 16-bit WAV file being written: everything after its data
// chunk's header, whatever length the header gives.
std::vector<int16_t> RecordedPcm(const std::string& path) {
    const std::vector<uint8_t> bytes = kiv::test::ReadBytes(path);
    static const uint8_t kData[] = {'d', 'a', 't', 'a'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kData), std::end(kData));
    if (bytes.end() - at < 8) return {};
    const size_t start = static_cast<size_t>(at - bytes.begin()) + 8;
    std::vector<int16_t> pcm((bytes.size() - start) / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(bytes[start + 2 * i] | (bytes[start + 2 * i + 1] << 8));
    }
    return pcm;
}

class CallMediaInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-call-media");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    ScriptedSipSink& Sink() { return harness.Sink(); }
    int32_t Dial(const std::string& uri, const char* codecs) {
        return harness.Run([&] {
            return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(),
                                        "", "", codecs, "", 30);
        });
    }
    // Puts the call alone in a room, so that it has a media thread.
    bool InARoom(int32_t id) {
        return harness.Run(
            [&] { return Sink().AddCallToConferenceRoom(id, Sink().OpenConferenceRoom(), 100); });
    }

    SipLayerHarness harness;
    std::string dir;
};

TEST_F(CallMediaInteropTest, InBandDigitsReachBaresipsRecordingAsTonesMultimonDecodes) {
    ASSERT_FALSE(kiv::test::FindProgram("baresip").empty())
        << "baresip-core comes with tools/install-deps";
    const uint16_t port = kiv::test::FreeSipPort();
    ASSERT_NE(port, 0);
    // Auto-answer, mu-law, audio through a device pair of its own, the
    // received audio dumped to a WAV file by sndfile; loopback only.
    std::ofstream(dir + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                   << kiv::test::BaresipRtpPortsLine() << "sip_trans_def udp\n"
                                   << "net_interface 127.0.0.1\n"
                                   << "module_path /usr/lib/baresip/modules\n"
                                   << "module g711.so\n"
                                   << "module sndfile.so\n"
                                   << "module aubridge.so\n"
                                   << "module account.so\n"
                                   << "snd_path " << dir << "\n"
                                   << "audio_player aubridge,kiv\n"
                                   << "audio_source aubridge,kiv\n"
                                   << "audio_alert aubridge,kiv\n";
    std::ofstream(dir + "/accounts") << "<sip:bob@127.0.0.1:" << port
                                     << ";transport=udp>;regint=0;answermode=auto;"
                                        "audio_codecs=PCMU\n";
    std::ofstream(dir + "/contacts");
    ChildProcess baresip;
    ASSERT_TRUE(baresip.Start({kiv::test::FindProgram("baresip"), "-f", dir, "-t", "60"},
                              dir + "/baresip.out"));
    ASSERT_TRUE(kiv::test::WaitUntil(
        [&] { return baresip.Output().find("baresip is ready") != std::string::npos; },
        seconds(10)))
        << baresip.Output();

    const int32_t id = Dial("<sip:bob@127.0.0.1:" + std::to_string(port) + ">", "3");
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << baresip.Output();
    ASSERT_TRUE(InARoom(id));
    ASSERT_TRUE(
        kiv::test::WaitUntil([&] { return !FileEndingWith(dir, "-dec.wav").empty(); }, seconds(10)))
        << baresip.Output();
    const std::string recording = FileEndingWith(dir, "-dec.wav");
    // Each digit goes once the recording so far decodes to the digits before
    // it and this one, so every tone is judged alone in what baresip heard.
    kiv::test::TempDir scratch;
    const auto heard = [&] { return kiv::test::MultimonDigits(scratch, RecordedPcm(recording)); };
    const std::vector<std::pair<int32_t, std::string>> digits = {
        {1, "1"}, {5, "15"}, {9, "159"}, {11, "159#"}};
    for (const auto& [digit, so_far] : digits) {
        SCOPED_TRACE(digit);
        ASSERT_TRUE(harness.Run([&] { return Sink().SendDTMF(1, id, digit); }));
        EXPECT_TRUE(kiv::test::WaitUntil([&] { return heard() == so_far; }, seconds(10)))
            << heard();
    }
    baresip.Kill();
    EXPECT_EQ(heard(), "159#");
    EXPECT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
}

TEST_F(CallMediaInteropTest, SippPlayingASpokenGreetingIsFoundToBeAMachine) {
    ASSERT_FALSE(kiv::test::FindProgram("sipp").empty()) << "sipp comes with tools/install-deps";
    const std::string espeak = kiv::test::FindProgram("espeak-ng");
    ASSERT_FALSE(espeak.empty()) << "espeak-ng comes with tools/install-deps";
    const kiv::test::ToolResult spoken = kiv::test::RunTool(
        {espeak, "-v", "en-us", "-s", "165", "-w", dir + "/spoken.wav",
         "Hello, you have reached Doctor Smith. Sorry, I cannot take your call, so please leave "
         "your name, number and a short message after the tone."});
    ASSERT_EQ(spoken.exit_code, 0) << spoken.output;
    ASSERT_EQ(kiv::test::Sox({dir + "/spoken.wav", "-r", "8000", "-c", "1", "-e", "u-law",
                              dir + "/greeting.wav", "gain", "-n", "-3"}),
              "");

    Sipp::Options options;
    options.scenario = "call-out-greeting.xml";
    options.media_port = kiv::test::FreeMediaPort();
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const int32_t id = Dial("<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">", "3");
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
    ASSERT_TRUE(InARoom(id));
    ASSERT_TRUE(harness.Run([&] { return Sink().CallDetectAMD(id, true, 4000, 500, 1); }));
    ASSERT_TRUE(Sink().WaitFor("OnDetectedAMD", 1, seconds(20))) << far.Report();
    const auto detected = Sink().EventsNamed("OnDetectedAMD");
    ASSERT_EQ(detected.size(), 1u);
    EXPECT_EQ(detected[0].args[0], std::to_string(id));
    EXPECT_EQ(detected[0].args[1], "0") << "a machine";
    EXPECT_TRUE(harness.Run([&] { return Sink().RefreshCallSession(id, "", "", "", 30); }));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
}

}  // namespace
