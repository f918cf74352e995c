#include "tests/interop/RoomInterop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "kiv/message_queue.h"
#include "tests/support/RunTool.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace kiv::test {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Samples dropped at the start of each talk: 300 ms.
constexpr size_t kSettleSamples = 2400;
constexpr size_t kFrameBytes = 160;
// A tone sent at 0.3 of full scale arrives with an amplitude near 9,800;
// what a phone must not hear stays far below these bounds.
constexpr double kHeardAmplitude = 2000;
constexpr double kSilentAmplitude = 400;

}  // namespace

std::string EngineLibrary() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

int16_t AlawToLinear(uint8_t a) {
    a ^= 0x55;
    int32_t t = (a & 0x0f) << 4;
    const int32_t segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t += 0x108;
        if (segment > 1) t <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

void ExpectNothingRecordedWhilePaused(size_t after, std::chrono::steady_clock::time_point paused_at,
                                      std::chrono::steady_clock::time_point resumed_at,
                                      std::chrono::steady_clock::time_point stopped_at) {
    // 16 bytes a millisecond: 8 kHz, 16-bit.
    const auto bytes_in = [](std::chrono::steady_clock::duration span) {
        return static_cast<size_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(span).count() * 16);
    };
    EXPECT_LT(after, bytes_in(stopped_at - resumed_at) + bytes_in(resumed_at - paused_at) / 2)
        << "recorded while paused: " << after << " bytes in " << bytes_in(stopped_at - resumed_at)
        << " bytes' time after the resume";
}

double ToneAmplitude(const std::vector<int16_t>& samples, double frequency) {
    if (samples.empty()) return 0;
    const double w = 2 * M_PI * frequency / 8000.0;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

std::vector<int16_t> ReadWaveSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    // The chunks after the RIFF header, to the data chunk.
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (bytes.compare(pos, 4, "data") == 0) {
            const size_t end = std::min(bytes.size(), pos + 8 + size);
            for (size_t i = pos + 8; i + 1 < end; i += 2) {
                int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + i, 2);
                out.push_back(sample);
            }
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

Bstr::Bstr(const std::string& text) : value_(kiv::Utf8ToBstr(text.c_str())) {}

Bstr::~Bstr() {
    SysFreeString(value_);
}

void RoomHostTest::SetUp() {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(host_.Create(engine_), S_OK);
    sink_ = RecordingEventSink::Make();
    ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
    // The host's policy: authorise registrations and answer every call alone.
    sink_->on_event = [this](const FiredEvent& event) {
        VARIANT_BOOL ok = 0;
        if (event.dispid == kOnRegisterUser) {
            engine_->AuthRegister(std::stol(event.args[5]), &ok);
        } else if (event.dispid == kOnIncomingCall) {
            Bstr empty("");
            engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, empty, 3001, empty,
                                       30, &ok);
            LONG code = 0;
            if (!ok) engine_->GetKivErrorCode(&code);
            EXPECT_EQ(ok, 1) << "the engine answers the call alone, failed with " << code;
        }
    };
    port_ = FreeUdpPort();
    Bstr ip("127.0.0.1");
    VARIANT_BOOL ok = 0;
    engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
    ASSERT_EQ(ok, 1);
    for (const char* user : {"alice", "bob", "carol", "dave", "erin"}) {
        Bstr name(user), password(std::string("pw-") + user), codecs("32");
        engine_->AddUser(name, password, codecs, &ok);
        ASSERT_EQ(ok, 1);
    }
    dir_ = MakeTempDir("kiv-rooms");
    ASSERT_FALSE(dir_.empty());
}

void RoomHostTest::TearDown() {
    // Every session closes: the phones get their BYE and end.
    for (Phone* phone : started_) {
        VARIANT_BOOL ok = 0;
        if (phone->session != 0) engine_->CloseCallSession(phone->session, &ok);
    }
    for (Phone* phone : started_) {
        const auto until = std::chrono::steady_clock::now() + seconds(10);
        while (phone->sipp.Running() && std::chrono::steady_clock::now() < until) {
            kiv::PumpUntil([] { return false; }, milliseconds(20));
        }
        if (phone->sipp.Running()) phone->sipp.Kill();
        phone->sipp.Wait(seconds(5));
    }
    kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
    engine_.Reset();
    sink_.Reset();
    CoUninitialize();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool RoomHostTest::Connect(Phone& phone, const std::string& user, double frequency) {
    phone.user = user;
    phone.frequency = frequency;
    if (frequency > 0) {
        const std::string raw = dir_ + "/" + user + ".al";
        const ToolResult made =
            RunTool({FindProgram("sox"), "-n", "-r", "8000", "-c", "1", "-e", "a-law", "-t", "raw",
                     raw, "synth", "4", "sine", std::to_string(frequency), "vol", "0.3"});
        EXPECT_EQ(made.exit_code, 0) << made.output;
        std::ifstream in(raw, std::ios::binary);
        phone.tone.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (phone.tone.size() < kFrameBytes) return false;
    } else {
        phone.tone.assign(kFrameBytes, static_cast<char>(0xd5));  // A-law silence
    }
    const std::string sipp = FindProgram("sipp");
    if (sipp.empty()) return false;
    // Two phones may call as one user: files are named by the phone's number.
    const std::string label = user + "-" + std::to_string(started_.size());
    phone.log_path = dir_ + "/" + label + ".log";
    // A speaking phone runs in a folder of its own, where its speech is.
    std::string work = dir_;
    std::string scenario = "room-caller.xml";
    if (!phone.speech.empty()) {
        work = dir_ + "/" + user + "-" + std::to_string(started_.size());
        std::filesystem::create_directories(work);
        std::filesystem::copy_file(phone.speech, work + "/speech.wav");
        scenario = "speaking-caller.xml";
    }
    started_.push_back(&phone);
    // A phone whose port was taken before SIPp bound it starts again on other
    // ports; one that has called never does.
    std::string output;
    const auto start_once = [&] {
        if (!StartPhone(phone, sipp, scenario, work, label)) return false;
        if (WaitConnected(phone)) return true;
        output += phone.sipp.Output();
        return false;
    };
    int code = -1;
    if (StartSippAgainOnTakenPort(phone.sipp, 3, start_once, &code)) return true;
    ADD_FAILURE() << user << " (SIPp's exit code " << code << "): " << output;
    return false;
}

bool RoomHostTest::StartPhone(Phone& phone, const std::string& sipp, const std::string& scenario,
                              const std::string& work, const std::string& label) {
    const uint16_t sip_port = FreeUdpPort();
    const std::string& user = phone.user;
    std::vector<std::string> argv = {sipp,
                                     "-sf",
                                     std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(sip_port),
                                     "-s",
                                     user,
                                     "-au",
                                     user,
                                     "-ap",
                                     "pw-" + user,
                                     "-key",
                                     "callee",
                                     "room",
                                     "-key",
                                     "display",
                                     user,
                                     "-key",
                                     "rtp_port",
                                     std::to_string(phone.rtp.Port()),
                                     "-m",
                                     "1",
                                     "-timeout",
                                     "150s",
                                     "-nostdin",
                                     "-trace_err",
                                     "-trace_logs",
                                     "-log_file",
                                     phone.log_path,
                                     "127.0.0.1:" + std::to_string(port_)};
    // SIPp binds its media ports (mp to mp + 3) whether or not it sends from
    // them: free ones, away from its SIP port, so parallel phones never meet.
    uint16_t media = 0;
    for (int tries = 0; tries < 50; ++tries) {
        media = FreeMediaPort();
        if (media != 0 && (sip_port < media || sip_port > media + 3)) break;
    }
    argv.insert(argv.end() - 1, {"-mi", "127.0.0.1", "-mp", std::to_string(media)});
    return phone.sipp.Start(argv, dir_ + "/" + label + ".out", work);
}

bool RoomHostTest::WaitConnected(Phone& phone) {
    // Connected: the session whose caller is the user, and the server's media
    // port read from the phone's log. The bound allows for a machine several
    // times oversubscribed; a phone that ends stops the wait.
    const std::regex port_line("server_rtp_port=([0-9]+)");
    bool connected = false;
    PumpFor(
        [&] {
            if (phone.session == 0) {
                for (const FiredEvent& e : sink_->Of(kOnIncomingCall)) {
                    const LONG session = std::stol(e.args[0]);
                    bool claimed = false;
                    for (const Phone* other : started_) claimed |= other->session == session;
                    if (e.args[2] == phone.user && !claimed) phone.session = session;
                }
            }
            connected = false;
            for (const FiredEvent& e : sink_->Of(kOnCallSessionConnected)) {
                if (phone.session != 0 && std::stol(e.args[0]) == phone.session) connected = true;
            }
            std::smatch match;
            const std::string log = ReadFile(phone.log_path);
            if (std::regex_search(log, match, port_line)) {
                phone.server_port = static_cast<uint16_t>(std::stoi(match[1]));
            }
            return (connected && phone.server_port != 0) || !phone.sipp.Running();
        },
        seconds(90));
    return connected && phone.server_port != 0;
}

void RoomHostTest::Talk(const std::vector<Phone*>& phones, std::chrono::milliseconds time,
                        const std::vector<const Phone*>& listeners) {
    for (Phone* phone : phones) {
        phone->heard.clear();
        phone->rtp.Drain();
        phone->longest_send_gap = milliseconds(0);
    }
    // 8 samples a millisecond.
    const size_t expected = static_cast<size_t>(time.count()) * 8;
    // With no listeners named, every phone that has begun to hear something
    // is one: a phone whose audio started must hear the whole talk.
    const auto short_of_audio = [&] {
        if (listeners.empty()) {
            return std::any_of(phones.begin(), phones.end(), [&](const Phone* phone) {
                return !phone->heard.empty() && phone->heard.size() < expected;
            });
        }
        return std::any_of(listeners.begin(), listeners.end(),
                           [&](const Phone* phone) { return phone->heard.size() < expected; });
    };
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    auto last_sent = start;
    while (std::chrono::steady_clock::now() < start + time ||
           (short_of_audio() && std::chrono::steady_clock::now() < start + 10 * time)) {
        const auto now = std::chrono::steady_clock::now();
        // Every frame that is due goes out now, as a phone's sound card
        // delivers them: a pass of this loop that a busy machine made longer
        // than a frame must not leave the phones sending fewer frames than
        // the time holds (the room would then play mostly silence).
        while (now >= next) {
            next += milliseconds(20);
            const auto gap = std::chrono::duration_cast<milliseconds>(now - last_sent);
            last_sent = now;
            for (Phone* phone : phones) {
                phone->longest_send_gap = std::max(phone->longest_send_gap, gap);
                if (phone->tone_pos + kFrameBytes > phone->tone.size()) phone->tone_pos = 0;
                phone->rtp.Send(phone->server_port,
                                phone->tone.substr(phone->tone_pos, kFrameBytes));
                phone->tone_pos += kFrameBytes;
            }
        }
        for (Phone* phone : phones) {
            while (auto packet = phone->rtp.Receive(milliseconds(0))) {
                for (char c : packet->payload) {
                    phone->heard.push_back(AlawToLinear(static_cast<uint8_t>(c)));
                }
            }
        }
        kiv::PumpUntil([] { return false; }, milliseconds(2));
    }
    // A pass held back after the last frames went out (the talk may end with
    // it) left the phones as silent as a gap between two frames does.
    const auto tail =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - last_sent);
    for (Phone* phone : phones) {
        phone->longest_send_gap = std::max(phone->longest_send_gap, tail);
        if (phone->heard.size() > kSettleSamples) {
            phone->heard.erase(phone->heard.begin(),
                               phone->heard.begin() + static_cast<long>(kSettleSamples));
        } else {
            phone->heard.clear();
        }
    }
}

bool RoomHostTest::TalkSteadily(const std::vector<Phone*>& phones, std::chrono::milliseconds time,
                                const std::vector<const Phone*>& listeners) {
    // What the shallowest jitter buffer and its concealment bridge, with room
    // to spare; a longer silence of a sender can empty the room's mix.
    constexpr milliseconds kHeldBack{400};
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        Talk(phones, time, listeners);
        const bool steady = std::all_of(phones.begin(), phones.end(), [&](const Phone* phone) {
            return phone->longest_send_gap <= kHeldBack;
        });
        if (steady) return true;
    }
    return false;
}

bool RoomHostTest::Hears(const Phone& phone, double frequency) const {
    return phone.heard.size() > 4000 && ToneAmplitude(phone.heard, frequency) > kHeardAmplitude;
}

bool RoomHostTest::Silent(const Phone& phone, double frequency) const {
    return ToneAmplitude(phone.heard, frequency) < kSilentAmplitude;
}

std::string RoomHostTest::MakeToneWave(const std::string& name, double frequency,
                                       double seconds_long) {
    const std::string path = dir_ + "/" + name + ".wav";
    const ToolResult made = RunTool({FindProgram("sox"), "-n", "-r", "8000", "-c", "1", "-b", "16",
                                     "-e", "signed", path, "synth", std::to_string(seconds_long),
                                     "sine", std::to_string(frequency), "vol", "0.3"});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return path;
}

std::string RoomHostTest::MakeSpeech(const std::string& name, const std::string& words, double lead,
                                     double tail) {
    const std::string spoken = dir_ + "/" + name + "-spoken.wav";
    const std::string path = dir_ + "/" + name + ".wav";
    const ToolResult said =
        RunTool({FindProgram("espeak-ng"), "-v", "en-us", "-s", "165", "-w", spoken, words});
    EXPECT_EQ(said.exit_code, 0) << said.output;
    const ToolResult made =
        RunTool({FindProgram("sox"), spoken, "-r", "8000", "-c", "1", "-e", "u-law", path, "gain",
                 "-n", "-3", "pad", std::to_string(lead), std::to_string(tail)});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return path;
}

VARIANT_BOOL RoomHostTest::Bool(const std::function<HRESULT(VARIANT_BOOL*)>& call) {
    VARIANT_BOOL result = 0;
    EXPECT_EQ(call(&result), S_OK);
    return result;
}

LONG RoomHostTest::Long(const std::function<HRESULT(LONG*)>& call) {
    LONG result = 0;
    EXPECT_EQ(call(&result), S_OK);
    return result;
}

LONG RoomHostTest::LastError() {
    LONG code = 0;
    engine_->GetKivErrorCode(&code);
    return code;
}

}  // namespace kiv::test
