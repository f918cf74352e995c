// Hold and blind transfer through the whole engine, as a host drives them:
// the host creates the engine by class identifier, authorises registrations
// and accepts each incoming call toward the user it dialled. SIPp plays the
// phones on 127.0.0.1; the caller's offer names the test's own RTP endpoint,
// so what the engine sends the caller is read and judged here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brennic/KivTolvane.h"
#include "engine/media/JitterBufferRTP.h"
#include "kiv/message_queue.h"
#include "tests/engine/media/DtmfTools.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/PcapReader.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/RunTool.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace {

using kiv::test::ChildProcess;
using kiv::test::EngineHost;
using kiv::test::FiredEvent;
using kiv::test::RecordingEventSink;
using kiv::test::UdpPortBound;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionFailed = 6;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnCallSessionOnHold = 9;
constexpr DISPID kOnCallSessionOffHold = 10;
constexpr DISPID kOnCallSessionTransferBlind = 11;
constexpr DISPID kOnCallSessionTransferConsult = 12;
constexpr DISPID kOnDetectedDigitDTMF = 27;
constexpr DISPID kOnCallSessionDialToneStart = 31;
constexpr DISPID kOnCallSessionDialToneStop = 32;
constexpr DISPID kOnCallSessionConnecting = 35;
constexpr DISPID kOnCallSessionHangup = 37;
constexpr DISPID kOnCallSessionTransfering = 40;
constexpr DISPID kOnCallSessionTransferFailed = 41;
constexpr DISPID kOnCallSessionTransferTimeout = 42;
constexpr DISPID kOnCallSessionTransfered = 43;
constexpr DISPID kOnSendReqTransferCallTimeout = 58;
constexpr DISPID kOnSendReqTransferCallAccepted = 59;
constexpr DISPID kOnSendReqTransferCallFailed = 60;
constexpr DISPID kOnOutgoingDiagnosticLog = 25;
constexpr DISPID kOnIncomingDiagnosticLog = 26;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
}

// G.711 A-law to linear PCM.
int16_t AlawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= seg - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// The frequency of a packet's tone from its zero crossings, 0 for silence.
double ToneOf(const std::string& payload) {
    std::vector<int> samples;
    int peak = 0;
    for (char c : payload) {
        samples.push_back(AlawToLinear(static_cast<uint8_t>(c)));
        peak = std::max(peak, std::abs(samples.back()));
    }
    if (peak < 500 || samples.size() < 2) return 0;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    return crossings * 8000.0 / 2.0 / static_cast<double>(samples.size());
}

// The capture's voiced payloads (its silent ones look like any silence).
std::vector<std::string> VoicedCapturePayloads() {
    std::vector<std::string> voiced;
    for (const std::string& payload : kiv::test::G711aPayloads()) {
        if (ToneOf(payload) != 0) voiced.push_back(payload);
    }
    return voiced;
}

// Passes the engine's log of a SIP message to the go-ahead, then sends it
// once ready holds.
void Hear(kiv::test::GoAhead& go_ahead, const FiredEvent& event, bool ready) {
    if (event.dispid == kOnIncomingDiagnosticLog || event.dispid == kOnOutgoingDiagnosticLog) {
        go_ahead.Logged(event.dispid == kOnIncomingDiagnosticLog, event.args[0], event.args[2]);
    }
    go_ahead.SendOnceReady(ready);
}

// A classic pcap file of Ethernet frames, each sent at its time
// (microseconds from the start), as SIPp replays them.
bool WriteCapture(const std::string& path,
                  const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& frames) {
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xa1b2c3d4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(1);  // Ethernet
    for (const auto& [at_us, frame] : frames) {
        put32(static_cast<uint32_t>(1 + at_us / 1000000));
        put32(static_cast<uint32_t>(at_us % 1000000));
        put32(static_cast<uint32_t>(frame.size()));
        put32(static_cast<uint32_t>(frame.size()));
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<long>(frame.size()));
    }
    return static_cast<bool>(out);
}

// A capture of G.711 A-law RTP packets (20 ms each, payload type 8) carrying
// the bytes, in the form SIPp replays: Ethernet, IPv4, UDP, RTP.
bool WriteRtpCapture(const std::string& path, const std::vector<uint8_t>& alaw) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> frames;
    const size_t count = alaw.size() / 160;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> frame(14 + 20 + 8 + 12 + 160, 0);
        frame[12] = 0x08;  // IPv4
        uint8_t* ip = frame.data() + 14;
        const uint16_t ip_length = 20 + 8 + 12 + 160;
        ip[0] = 0x45;
        ip[2] = static_cast<uint8_t>(ip_length >> 8);
        ip[3] = static_cast<uint8_t>(ip_length);
        ip[8] = 64;
        ip[9] = 17;  // UDP
        ip[12] = 127, ip[15] = 1, ip[16] = 127, ip[19] = 1;
        uint8_t* udp = ip + 20;
        udp[0] = 0x1f, udp[1] = 0x40, udp[2] = 0x1f, udp[3] = 0x42;
        const uint16_t udp_length = 8 + 12 + 160;
        udp[4] = static_cast<uint8_t>(udp_length >> 8);
        udp[5] = static_cast<uint8_t>(udp_length);
        uint8_t* rtp = udp + 8;
        rtp[0] = 0x80;
        rtp[1] = 8;
        const uint16_t sequence = static_cast<uint16_t>(1000 + i);
        const uint32_t timestamp = static_cast<uint32_t>(8000 + 160 * i);
        rtp[2] = static_cast<uint8_t>(sequence >> 8);
        rtp[3] = static_cast<uint8_t>(sequence);
        for (int b = 0; b < 4; ++b) rtp[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
        rtp[8] = 0x12, rtp[9] = 0x34, rtp[10] = 0x56, rtp[11] = 0x78;
        std::copy(alaw.begin() + static_cast<long>(160 * i),
                  alaw.begin() + static_cast<long>(160 * (i + 1)), rtp + 12);
        frames.emplace_back(20000ull * i, std::move(frame));
    }
    return WriteCapture(path, frames);
}

// sip-tester's RFC 2833 captures of keys, one key every gap, in one capture
// for one play of SIPp's: each play starts a thread of its own and stops the
// one still playing, so on a busy machine a play whose thread started late
// had its key cut short, or never sent, by the next. Within a key the frames
// keep their places, 20 ms per RTP sequence number (the end is sent three
// times under one number).
bool WriteKeysCapture(const std::string& path, const std::vector<std::string>& captures,
                      std::chrono::milliseconds gap) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> frames;
    for (size_t k = 0; k < captures.size(); ++k) {
        kiv::test::PcapReader reader;
        if (!reader.Open(captures[k]) || reader.LinkType() != 1) return false;
        std::vector<uint8_t> frame;
        std::optional<uint16_t> first_sequence;
        while (reader.NextFrame(&frame)) {
            kiv::test::UdpDatagram datagram;
            if (!kiv::test::ParseEthernetUdp(frame.data(), frame.size(), &datagram) ||
                datagram.payload.size() < 12) {
                return false;
            }
            const auto sequence =
                static_cast<uint16_t>(datagram.payload[2] << 8 | datagram.payload[3]);
            if (!first_sequence) first_sequence = sequence;
            const auto step = static_cast<uint16_t>(sequence - *first_sequence);
            const uint64_t at_us = static_cast<uint64_t>(gap.count()) * 1000 * k + 20000ull * step;
            frames.emplace_back(at_us, frame);
        }
        if (!first_sequence) return false;
    }
    return WriteCapture(path, frames);
}

// A phone's voice sent by the test itself, so that the test knows when each
// packet left: the payloads go from an RTP endpoint to the engine's port on a
// thread of their own, one every 20 ms on a schedule fixed by its first send.
// After a late wake-up everything due since goes out at once, so the stream
// keeps to the clock and never drifts; what a held-up sender leaves on the
// wire is a gap followed by a burst, and the timing shows how long it was.
class PacedSender {
  public:
    static constexpr milliseconds kPacket{20};

    struct Timing {
        size_t sent = 0;
        double longest_gap_ms = 0.0;  // between two sends
        double behind_ms = 0.0;       // the most a send left after its slot
    };

    PacedSender(kiv::test::RtpEndpoint& media, uint16_t to_port, std::vector<std::string> payloads,
                uint8_t payload_type)
        : thread_([this, &media, to_port, payloads = std::move(payloads),
                   payload_type](std::stop_token stop) {
              start_ = std::chrono::steady_clock::now();
              for (size_t i = 0; i < payloads.size() && !stop.stop_requested(); ++i) {
                  std::this_thread::sleep_until(Slot(i));
                  if (!media.Send(to_port, payloads[i], payload_type)) continue;
                  const auto now = std::chrono::steady_clock::now();
                  std::lock_guard lock(mu_);
                  sent_at_.push_back({i, now});
              }
          }) {}

    // Stops sending (a send under way ends first) and gives the timing of
    // what went out; read once the thread is done with it.
    Timing Stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        Timing timing;
        std::lock_guard lock(mu_);
        timing.sent = sent_at_.size();
        for (size_t k = 0; k < sent_at_.size(); ++k) {
            const auto [i, at] = sent_at_[k];
            timing.behind_ms = std::max(timing.behind_ms, Ms(at - Slot(i)));
            if (k > 0)
                timing.longest_gap_ms =
                    std::max(timing.longest_gap_ms, Ms(at - sent_at_[k - 1].second));
        }
        return timing;
    }

  private:
    std::chrono::steady_clock::time_point Slot(size_t i) const {
        return start_ + kPacket * static_cast<int64_t>(i);
    }
    static double Ms(std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    std::chrono::steady_clock::time_point start_;  // slot 0, set by the thread
    std::mutex mu_;
    std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> sent_at_;
    std::jthread thread_;  // last: it runs on the members above
};

// How long a test waits for a state (a registration, a session's end, a
// recording's size): generous for a machine many times oversubscribed, and
// each wait ends as soon as its state holds.
constexpr std::chrono::seconds kStateBound{60};

class CallFeaturesInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnRegisterUser) {
                engine_->AuthRegister(std::stol(event.args[5]), &ok);
            } else if (event.dispid == kOnIncomingCall) {
                if (before_accept) before_accept(std::stol(event.args[0]));
                BSTR empty = B(""), dial = B(event.args[3]);
                engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, dial, 3001, dial,
                                           30, &ok);
                SysFreeString(empty);
                SysFreeString(dial);
                if (!ok && !refused_before_routing) {
                    LONG code = 0;
                    engine_->GetKivErrorCode(&code);
                    ADD_FAILURE() << "AcceptCallSession toward " << event.args[3] << " failed with "
                                  << code;
                }
            } else if (on_event) {
                on_event(event);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = B("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
        for (const char* user : {"alice", "bob", "carol"}) ASSERT_TRUE(AddUser(user));
        dir_ = kiv::test::MakeTempDir("kiv-features");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        // The test's own callbacks may hold its finished body's locals.
        on_event = nullptr;
        before_accept = nullptr;
        on_pump = nullptr;
        on_heard = nullptr;
        for (ChildProcess* p : {&alice_, &bob_, &carol_, &bob_second_}) {
            if (p->Running()) p->Wait(seconds(1));
        }
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // codecs: the codec digits the login allows (2 A-law, 3 µ-law).
    bool AddUser(const std::string& name, const std::string& codecs = "2") {
        VARIANT_BOOL ok = 0;
        BSTR n = B(name), p = B("secret-" + name), c = B(codecs);
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok == 1;
    }
    // The user removed and added again with the codec digits given.
    bool AddUserAgain(const std::string& name, const std::string& codecs) {
        BSTR n = B(name);
        const HRESULT removed = engine_->RemoveUser(n);
        SysFreeString(n);
        return removed == S_OK && AddUser(name, codecs);
    }
    // wait_bound: return once the phone listens (not from inside an event,
    // where no pumping may nest). sip_port 0: a free port is chosen.
    //
    // A phone whose port was taken before SIPp bound it is started again
    // (three times at most) on another media port, and on another SIP port
    // unless the caller fixed it (a phone that registered from it answers
    // there).
    bool StartSipp(ChildProcess& process, const std::string& scenario, const std::string& user,
                   const std::vector<std::string>& extra, uint16_t sip_port,
                   bool wait_bound = true) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return false;
        const bool port_fixed = sip_port != 0;
        const auto argv = [&](uint16_t port) {
            uint16_t media = 0;
            for (int tries = 0; tries < 50; ++tries) {
                media = kiv::test::FreeMediaPort();
                if (media != 0 && (media > port || media + 3 < port)) break;
            }
            std::vector<std::string> args = {sipp,
                                             "-sf",
                                             std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                             "-i",
                                             "127.0.0.1",
                                             "-mi",
                                             "127.0.0.1",
                                             "-p",
                                             std::to_string(port),
                                             "-mp",
                                             std::to_string(media),
                                             "-s",
                                             user,
                                             "-au",
                                             user,
                                             "-ap",
                                             "secret-" + user,
                                             "-m",
                                             "1",
                                             "-timeout",
                                             "40s",
                                             "-timeout_error",
                                             "-recv_timeout",
                                             "30s",
                                             "-nostdin",
                                             "-trace_err"};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("127.0.0.1:" + std::to_string(port_));
            return args;
        };
        const std::string output =
            dir_ + "/" + user + "-" + scenario.substr(0, scenario.find('.')) + ".out";
        if (!wait_bound) {
            return process.Start(argv(port_fixed ? sip_port : kiv::test::FreeUdpPort()), output,
                                 dir_);
        }
        const auto start_once = [&] {
            const uint16_t port = port_fixed ? sip_port : kiv::test::FreeUdpPort();
            if (!process.Start(argv(port), output, dir_)) return false;
            // A short scenario (a registration) can bind, run and end between
            // two looks at its port on a loaded machine: one that ended is
            // judged by its exit code.
            bool bound = false;
            return kiv::test::PumpFor(
                       [&] { return (bound = UdpPortBound(port)) || !process.Running(); },
                       seconds(60)) &&
                   bound;
        };
        int code = -1;
        return kiv::test::StartSippAgainOnTakenPort(process, 3, start_once, &code) || code == 0;
    }
    int WaitFor(ChildProcess& process, seconds bound = seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (process.Running() && std::chrono::steady_clock::now() < until) {
            kiv::PumpUntil([] { return false; }, milliseconds(20));
        }
        return process.Wait(seconds(5));
    }
    bool Registered(const std::string& user) const {
        for (const FiredEvent& e : sink_->Of(kOnRegisterUserSuccess)) {
            if (e.args[0] == user) return true;
        }
        return false;
    }
    // The user's phone registers, then runs the answering scenario from the same port.
    void StartAnswering(ChildProcess& phone, const std::string& user, const std::string& scenario,
                        const std::vector<std::string>& extra) {
        const uint16_t sip_port = kiv::test::FreeUdpPort();
        ChildProcess registration;
        ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", user, {}, sip_port))
            << registration.Output();
        ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
        ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered(user); }, kStateBound));
        ASSERT_TRUE(StartSipp(phone, scenario, user, extra, sip_port)) << phone.Output();
    }
    // alice calls bob and listens at the test's RTP endpoint until she hangs
    // up; what arrived there, in order.
    // keys: further SIPp arguments for her phone.
    std::vector<kiv::test::RtpPacket> AliceCallsBob(
        kiv::test::RtpEndpoint& media, const std::string& scenario = "bridge-caller-listen.xml",
        const std::vector<std::string>& keys = {}) {
        std::vector<kiv::test::RtpPacket> heard;
        std::vector<std::string> extra = {"-key", "callee",   "bob",
                                          "-key", "display",  "Alice A",
                                          "-key", "rtp_port", std::to_string(media.Port())};
        extra.insert(extra.end(), keys.begin(), keys.end());
        if (!StartSipp(alice_, scenario, "alice", extra, 0)) {
            ADD_FAILURE() << "alice's phone did not start: " << alice_.Output();
            return heard;
        }
        // Packets are taken for a short turn at a time: on a busy machine one
        // may always be waiting, and reading until none is left would hold
        // the host's events back for as long as that lasts.
        constexpr milliseconds kReadingTurn{20};
        const auto until = std::chrono::steady_clock::now() + seconds(60);
        while (alice_.Running() && std::chrono::steady_clock::now() < until) {
            kiv::PumpUntil([] { return false; }, milliseconds(10));
            const auto turn_ends = std::chrono::steady_clock::now() + kReadingTurn;
            while (std::chrono::steady_clock::now() < turn_ends) {
                const auto packet = media.Receive(milliseconds(0));
                if (!packet) break;
                heard.push_back(*packet);
                if (on_heard) on_heard(media, *packet);
            }
            if (on_pump) on_pump();
        }
        EXPECT_EQ(alice_.Wait(seconds(5)), 0) << alice_.Output();
        return heard;
    }

    // One call of alice to bob, as the tests here place it.
    struct BobCall {
        BobCall(std::string caller_scenario = "bridge-caller-listen.xml",
                std::string callee_scenario = "bridge-callee.xml",
                std::vector<std::string> callee_arguments = {"-rtp_echo"})
            : caller(std::move(caller_scenario)),
              callee(std::move(callee_scenario)),
              callee_extra(std::move(callee_arguments)) {}

        // alice's scenario and her phone's further arguments.
        std::string caller;
        std::vector<std::string> caller_keys;
        // bob's answering scenario and his phone's further arguments; none:
        // the engine turns alice away before her call could reach him, and
        // his phone is not started.
        std::string callee;
        std::vector<std::string> callee_extra;
        // Other answering phones, started by the test, that end with the call.
        std::vector<ChildProcess*> also_ending;
        // Runs as soon as alice's phone has ended.
        std::function<void()> after_alice;
    };
    // Places the call: bob's phone registers and answers, alice calls him and
    // listens at media until she hangs up (heard, when given, gets what
    // arrived there, in order), the answering phones end, and once the engine
    // reports the session closed what it queued by then is delivered. A fatal
    // failure ends it: callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void PlaceCall(const BobCall& call, kiv::test::RtpEndpoint& media,
                   std::vector<kiv::test::RtpPacket>* heard = nullptr) {
        if (!call.callee.empty()) StartAnswering(bob_, "bob", call.callee, call.callee_extra);
        std::vector<kiv::test::RtpPacket> arrived =
            AliceCallsBob(media, call.caller, call.caller_keys);
        if (heard) *heard = std::move(arrived);
        if (call.after_alice) call.after_alice();
        if (!call.callee.empty()) {
            EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
        }
        for (ChildProcess* phone : call.also_ending) {
            EXPECT_EQ(WaitFor(*phone), 0) << phone->Output();
        }
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); },
                                       kStateBound));
        kiv::test::PumpAll();
    }

    // Once the session connects, each digit goes to alice's channel (0) as
    // type (0 telephone event, 1 in-band), one every gap; each send's result
    // lands in results.
    void SendDigitsToAliceOnceConnected(LONG type, std::vector<LONG> digits, milliseconds gap,
                                        std::vector<VARIANT_BOOL>& results) {
        auto session = std::make_shared<LONG>(0);
        auto connected_at = std::make_shared<std::chrono::steady_clock::time_point>();
        on_event = [session, connected_at](const FiredEvent& event) {
            if (event.dispid != kOnCallSessionConnected) return;
            *session = std::stol(event.args[0]);
            *connected_at = std::chrono::steady_clock::now();
        };
        on_pump = [this, session, connected_at, type, digits, gap, &results] {
            if (*session == 0 || results.size() == digits.size()) return;
            const auto due = *connected_at + gap * (1 + results.size());
            if (std::chrono::steady_clock::now() < due) return;
            VARIANT_BOOL ok = 0;
            engine_->SendDTMFCallSession(*session, 0, type, digits[results.size()], &ok);
            results.push_back(ok);
        };
    }

    // A two-second 425 Hz wave made by sox, loaded as a wave: its id, or -1.
    LONG LoadDialToneWave() {
        const std::string sox = kiv::test::FindProgram("sox");
        if (sox.empty()) return -1;
        const std::string tone_file = dir_ + "/dialtone425.wav";
        const auto made = kiv::test::RunTool({sox, "-n", "-r", "8000", "-c", "1", "-b", "16",
                                              tone_file, "synth", "2", "sine", "425"});
        if (made.exit_code != 0) return -1;
        LONG wave = -1;
        BSTR file = B(tone_file);
        engine_->LoadWaveFile(file, &wave);
        SysFreeString(file);
        return wave;
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    std::function<void(const FiredEvent&)> on_event;
    // The engine refuses the incoming call itself: the host's routing of it fails.
    bool refused_before_routing = false;
    std::function<void(LONG)> before_accept;  // the incoming session, before it is accepted
    std::function<void()> on_pump;            // between pumps while alice's call lasts
    // For each packet alice's endpoint receives, as it arrives.
    std::function<void(kiv::test::RtpEndpoint&, const kiv::test::RtpPacket&)> on_heard;
    ChildProcess alice_;
    ChildProcess bob_;
    ChildProcess carol_;
    ChildProcess bob_second_;  // bob's phone for his second call
    uint16_t port_ = 0;
    std::string dir_;
};

// bob holds alice: the host accepts, alice hears the 300 Hz music loaded for
// hold; bob resumes: the host accepts off-hold and the music stops. bob's
// phone holds, resumes and hangs up at fixed times, so it waits for the
// go-ahead of a host that has handled the connected session; alice's phone
// stays in the call until bob's hang-up reaches it.
TEST_F(CallFeaturesInteropTest, HeldCallerHearsTheMusicUntilTheHolderResumes) {
    const std::string sox = kiv::test::FindProgram("sox");
    ASSERT_FALSE(sox.empty());
    // A first music (500 Hz), replaced by the one the caller must hear (300 Hz).
    for (const char* hz : {"500", "300"}) {
        const std::string music = dir_ + "/music" + hz + ".wav";
        const auto made = kiv::test::RunTool(
            {sox, "-n", "-r", "8000", "-c", "1", "-b", "16", music, "synth", "3", "sine", hz});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        VARIANT_BOOL loaded = 0;
        BSTR file = B(music);
        engine_->LoadMusicHold(file, &loaded);
        SysFreeString(file);
        ASSERT_EQ(loaded, 1);
    }
    // A file that does not load fails with the wave loader's code and
    // leaves no music; loading again brings it back.
    {
        VARIANT_BOOL loaded = 1;
        BSTR missing = B(dir_ + "/missing.wav");
        engine_->LoadMusicHold(missing, &loaded);
        SysFreeString(missing);
        EXPECT_EQ(loaded, 0);
        LONG code = 0;
        engine_->GetKivErrorCode(&code);
        EXPECT_TRUE(code == 206 || code == 207 || code == 208) << code;
        BSTR file = B(dir_ + "/music300.wav");
        engine_->LoadMusicHold(file, &loaded);
        SysFreeString(file);
        ASSERT_EQ(loaded, 1);
    }

    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(0, -1, &logging);
    ASSERT_EQ(logging, 1);
    std::vector<VARIANT_BOOL> accepts;
    bool host_connected = false;
    kiv::test::GoAhead go_ahead(kiv::test::GoAhead::Phone::kCallee);
    on_event = [&](const FiredEvent& event) {
        VARIANT_BOOL ok = 0;
        if (event.dispid == kOnCallSessionConnected) {
            host_connected = true;
        } else if (event.dispid == kOnCallSessionOnHold) {
            engine_->AcceptOnHoldRequest(std::stol(event.args[0]), &ok);
            accepts.push_back(ok);
        } else if (event.dispid == kOnCallSessionOffHold) {
            engine_->AcceptOffHoldRequest(std::stol(event.args[0]), &ok);
            accepts.push_back(ok);
        }
        Hear(go_ahead, event, host_connected);
    };
    kiv::test::RtpEndpoint media;
    std::vector<kiv::test::RtpPacket> heard;
    ASSERT_NO_FATAL_FAILURE(
        PlaceCall({"bridge-caller-ended.xml", "bridge-callee-hold.xml"}, media, &heard));

    EXPECT_TRUE(go_ahead.Sent()) << "bob's phone got no go-ahead";
    const auto connected = sink_->Of(kOnCallSessionConnected);
    ASSERT_EQ(connected.size(), 1u);
    const std::string session = connected[0].args[0];
    const auto on_hold = sink_->Of(kOnCallSessionOnHold);
    ASSERT_EQ(on_hold.size(), 1u);
    EXPECT_EQ(on_hold[0].args[0], session);
    EXPECT_EQ(on_hold[0].args[1], "1");
    const auto off_hold = sink_->Of(kOnCallSessionOffHold);
    ASSERT_EQ(off_hold.size(), 1u);
    EXPECT_EQ(off_hold[0].args[1], "1");
    EXPECT_EQ(accepts, (std::vector<VARIANT_BOOL>{1, 1}));

    // alice heard the music for the hold's two and a half seconds (125
    // packets of 20 ms), and no longer: played on until bob hung up, four
    // seconds after the resume, it would fill well over 250.
    size_t toned = 0;
    size_t first_music = 0;
    for (const kiv::test::RtpPacket& packet : heard) {
        const double tone = ToneOf(packet.payload);
        if (std::abs(tone - 300.0) < 40.0) ++toned;
        if (std::abs(tone - 500.0) < 40.0) ++first_music;
    }
    EXPECT_GT(toned, 75u) << heard.size() << " packets heard";
    EXPECT_LT(toned, 200u) << heard.size() << " packets heard";
    EXPECT_EQ(first_music, 0u);
}

// bob transfers alice to carol: the host accepts toward carol, bob gets the
// 202, "100 Trying" and then carol's final status; only carol's answer ends
// bob's leg, and after a failure bob has his call with alice back (alice
// hears her tone echoed by bob's phone again). carol's progress reaches the
// host as transfer events of type 401. One table of outcomes: carol answers,
// carol is busy, carol does not answer within the accept's timeout, and an
// accept without a peer that dials nothing.
TEST_F(CallFeaturesInteropTest, BlindTransferOutcomes) {
    struct Case {
        const char* name;
        const char* carol;  // carol's scenario; nullptr: no phone
        LONG to_peer_type;
        LONG timeout;
        DISPID outcome;      // 0: no transfer event after the accept
        const char* status;  // of the transfer event, where it has one
        // alice hangs up six and a half seconds after her ACK, unless the
        // host ends her call once the outcome is reported.
        bool host_ends_alice = false;
    };
    // The accept's timeout is counted in the SIP layer's 2-s ticks from
    // carol's INVITE: 4 ends at the second tick, 2 to 4 s after the INVITE,
    // so carol's ringing, sent at once, is reported before it (2 would end
    // at the first tick, which may come right after the INVITE).
    const Case cases[] = {
        {"carol answers", "bridge-callee-tones.xml", 3001, 30, kOnCallSessionTransfered, ""},
        {"carol is busy", "bridge-callee-busy.xml", 3001, 30, kOnCallSessionTransferFailed, "486"},
        {"carol does not answer in time", "bridge-callee-cancelled.xml", 3001, 4,
         kOnCallSessionTransferTimeout, "", true},
        {"no peer", nullptr, -1, 30, 0, ""},
    };
    // What carol's phone says once it answers: two seconds of 600 Hz.
    // Once alice's endpoint hears something, it speaks a 1,000 Hz tone as a
    // phone does, a packet every 20 ms, to where what it hears comes from;
    // carol's phone echoes what reaches it, so alice hears her own tone only
    // by way of carol.
    std::vector<std::string> alice_tone;
    {
        const std::string raw = dir_ + "/alice.al";
        const std::string error =
            kiv::test::Sox({"-n", "-r", "8000", "-c", "1", "-e", "a-law", "-b", "8", "-t", "raw",
                            raw, "synth", "2", "sine", "1000", "vol", "0.5"});
        ASSERT_TRUE(error.empty()) << error;
        std::ifstream in(raw, std::ios::binary);
        const std::string alaw{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        for (size_t at = 0; at + 160 <= alaw.size(); at += 160) {
            alice_tone.push_back(alaw.substr(at, 160));
        }
        ASSERT_FALSE(alice_tone.empty());
    }
    {
        const std::string raw = dir_ + "/carol.al";
        const std::string error =
            kiv::test::Sox({"-n", "-r", "8000", "-c", "1", "-e", "a-law", "-b", "8", "-t", "raw",
                            raw, "synth", "2", "sine", "600", "vol", "0.5"});
        ASSERT_TRUE(error.empty()) << error;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> alaw{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        ASSERT_TRUE(WriteRtpCapture(dir_ + "/tones.pcap", alaw));
    }
    {
        // What bob's phone says once the transfer's outcome is known: 800 Hz.
        const std::string raw = dir_ + "/bob.al";
        const std::string error =
            kiv::test::Sox({"-n", "-r", "8000", "-c", "1", "-e", "a-law", "-b", "8", "-t", "raw",
                            raw, "synth", "2", "sine", "800", "vol", "0.5"});
        ASSERT_TRUE(error.empty()) << error;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> alaw{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        ASSERT_TRUE(WriteRtpCapture(dir_ + "/bob.pcap", alaw));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        std::vector<VARIANT_BOOL> accepts;
        on_event = [&](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (c.host_ends_alice && event.dispid == c.outcome) {
                engine_->CloseCallSession(std::stol(event.args[0]), &ok);
                EXPECT_EQ(ok, 1);
                return;
            }
            if (event.dispid != kOnCallSessionTransferBlind) return;
            BSTR empty = B(""), carol = B("carol");
            engine_->AcceptTransferBlind(std::stol(event.args[0]), empty, empty, carol,
                                         c.to_peer_type, carol, c.timeout, &ok);
            SysFreeString(empty);
            SysFreeString(carol);
            accepts.push_back(ok);
            if (!ok) {
                LONG code = 0;
                engine_->GetKivErrorCode(&code);
                ADD_FAILURE() << "AcceptTransferBlind failed with " << code;
            }
        };
        size_t next_tone = 0;
        uint16_t alice_to = 0;
        std::optional<std::chrono::steady_clock::time_point> last_sent;
        // alice's own tone echoed back after the host heard the outcome; bob's
        // tone, which his phone plays only once the transfer's final NOTIFY
        // reached it, so that all of it comes after the outcome however late
        // the host hears of it.
        size_t echoed_after_outcome = 0, bob_after_outcome = 0;
        on_heard = [&](kiv::test::RtpEndpoint&, const kiv::test::RtpPacket& packet) {
            alice_to = packet.from_port;
            if (!c.outcome) return;
            const double tone = ToneOf(packet.payload);
            if (std::abs(tone - 800.0) < 50.0) ++bob_after_outcome;
            if (sink_->Of(c.outcome).empty()) return;
            if (std::abs(tone - 1000.0) < 60.0) ++echoed_after_outcome;
        };
        if (c.carol) StartAnswering(carol_, "carol", c.carol, {"-rtp_echo"});
        kiv::test::RtpEndpoint media;
        on_pump = [&] {
            const auto now = std::chrono::steady_clock::now();
            if (alice_to == 0 || (last_sent && now - *last_sent < milliseconds(20))) return;
            media.Send(alice_to, alice_tone[next_tone++ % alice_tone.size()]);
            last_sent = now;
        };
        BobCall call(c.host_ends_alice ? "bridge-caller-ended.xml" : "bridge-caller-listen.xml",
                     "bridge-callee-refer.xml", {"-key", "target", "carol", "-rtp_echo"});
        if (c.carol) call.also_ending = {&carol_};
        std::vector<kiv::test::RtpPacket> heard;
        ASSERT_NO_FATAL_FAILURE(PlaceCall(call, media, &heard));
        on_pump = nullptr;

        const auto connected = sink_->Of(kOnCallSessionConnected);
        ASSERT_FALSE(connected.empty());
        const std::string session = connected[0].args[0];
        const auto blind = sink_->Of(kOnCallSessionTransferBlind);
        ASSERT_EQ(blind.size(), 1u);
        EXPECT_EQ(blind[0].args[0], session);
        EXPECT_EQ(blind[0].args[1], "1");
        EXPECT_NE(blind[0].args[2].find("bob"), std::string::npos);
        EXPECT_EQ(blind[0].args[3], "alice");
        EXPECT_NE(blind[0].args[4].find("carol"), std::string::npos);
        EXPECT_EQ(accepts, std::vector<VARIANT_BOOL>{1});
        // carol's ringing is the transfer's progress (the busy phone never rings).
        const auto transferring = sink_->Of(kOnCallSessionTransfering);
        if (c.outcome == kOnCallSessionTransfered || c.outcome == kOnCallSessionTransferTimeout) {
            ASSERT_FALSE(transferring.empty());
            EXPECT_EQ(transferring[0].args[0], session);
            EXPECT_EQ(transferring[0].args[1], "401");
            EXPECT_EQ(transferring[0].args[2], "1");
            EXPECT_EQ(transferring[0].args[3], "180");
            EXPECT_EQ(transferring[0].args[4], "Ringing");
        } else {
            EXPECT_TRUE(transferring.empty());
        }
        const std::vector<DISPID> outcomes = {
            kOnCallSessionTransfered, kOnCallSessionTransferFailed, kOnCallSessionTransferTimeout};
        for (DISPID d : outcomes) {
            const auto reported = sink_->Of(d);
            if (d != c.outcome) {
                EXPECT_TRUE(reported.empty()) << d;
                continue;
            }
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].args[0], session);
            EXPECT_EQ(reported[0].args[1], "401");
            if (*c.status) {
                EXPECT_EQ(reported[0].args[3], c.status);
            }
        }
        // bob's leg left the session; the session closed when alice hung up,
        // or when the host ended it (2009) after the outcome.
        const auto closed = sink_->Of(kOnCallSessionClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[0], session);
        EXPECT_EQ(closed[0].args[2], c.host_ends_alice ? "2009" : "2001");
        // alice hears carol's phone once carol took bob's place, and only then.
        // After the outcome alice's own tone comes back: by carol's echo when
        // carol answered, by bob's when bob has his call back.
        size_t from_carol = 0;
        for (const kiv::test::RtpPacket& packet : heard) {
            if (std::abs(ToneOf(packet.payload) - 600.0) < 40.0) ++from_carol;
        }
        if (c.outcome == kOnCallSessionTransfered) {
            EXPECT_GE(from_carol, 25u) << heard.size() << " packets heard";
        } else {
            EXPECT_EQ(from_carol, 0u) << heard.size() << " packets heard";
        }
        if (c.outcome && !c.host_ends_alice) {
            EXPECT_GE(echoed_after_outcome, 25u) << heard.size() << " packets heard";
        }
        if (c.outcome == kOnCallSessionTransferFailed) {
            // bob has his call back: alice hears him, and he hears her.
            EXPECT_GE(bob_after_outcome, 25u) << heard.size() << " packets heard";
        } else if (c.outcome != kOnCallSessionTransferTimeout) {
            EXPECT_EQ(bob_after_outcome, 0u) << heard.size() << " packets heard";
        }
        // On a timeout bob has his call back as well, but the host ends the
        // session as soon as it hears of the outcome: whether a packet of
        // bob's reaches alice before that is a matter of timing.
        on_heard = nullptr;
    }
}

// The host sends RFC 2833 digits on every leg: alice's endpoint receives the
// telephone events, and bob's SIPp echoes his back into the engine, which
// detects them on bob's channel one by one, or collected into one report.
TEST_F(CallFeaturesInteropTest, SentDigitsReachTheCallerAndTheCalleesEchoIsDetected) {
    struct Case {
        const char* name;
        LONG milli_sec_timeout;
        std::vector<std::string> reports;
    };
    const Case cases[] = {{"one by one", -1, {"1", "2", "3"}}, {"collected", 100, {"123"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        std::vector<VARIANT_BOOL> results;
        on_event = [&](const FiredEvent& event) {
            if (event.dispid != kOnCallSessionConnected) return;
            const LONG session = std::stol(event.args[0]);
            VARIANT_BOOL ok = 0;
            engine_->DetectDigitDTMF(session, 1, 0, 1, c.milli_sec_timeout, &ok);
            results.push_back(ok);
            for (LONG digit : {1, 2, 3}) {
                engine_->SendDTMFCallSession(session, -1, 0, digit, &ok);
                results.push_back(ok);
            }
        };
        kiv::test::RtpEndpoint media;
        std::vector<kiv::test::RtpPacket> heard;
        ASSERT_NO_FATAL_FAILURE(PlaceCall({}, media, &heard));

        EXPECT_EQ(results, (std::vector<VARIANT_BOOL>{1, 1, 1, 1}));
        // alice's endpoint got telephone events 1, 2 and 3, in order.
        std::vector<int> events;
        for (const kiv::test::RtpPacket& packet : heard) {
            if (packet.payload_type != 101 || packet.payload.size() < 4) continue;
            const int event = static_cast<uint8_t>(packet.payload[0]);
            if (events.empty() || events.back() != event) events.push_back(event);
        }
        EXPECT_EQ(events, (std::vector<int>{1, 2, 3}));
        const auto session = sink_->Of(kOnCallSessionConnected);
        ASSERT_EQ(session.size(), 1u);
        std::vector<std::string> reports;
        for (const FiredEvent& e : sink_->Of(kOnDetectedDigitDTMF)) {
            EXPECT_EQ(e.args[0], session[0].args[0]);
            EXPECT_EQ(e.args[1], "1");
            reports.push_back(e.args[2]);
        }
        EXPECT_EQ(reports, c.reports);
    }
}

// A dial tone asked for alice's ringing call starts with the 180 the host
// sends her (the engine adds a 183 with SDP), alice hears its wave (425 Hz,
// made by sox) while she waits, and it stops once: when she is answered, or
// at once when the host stops it; a connected session has no ringing call to
// give a tone.
TEST_F(CallFeaturesInteropTest, DialToneStartsWithTheRingBackAndStopsOnce) {
    const LONG wave = LoadDialToneWave();
    ASSERT_NE(wave, -1);
    for (const bool host_stops : {false, true}) {
        SCOPED_TRACE(host_stops ? "stopped by the host" : "stopped by the answer");
        sink_->events.clear();
        std::vector<VARIANT_BOOL> results;
        LONG incoming = 0;
        before_accept = [&](LONG session) {
            incoming = session;
            VARIANT_BOOL ok = 0;
            engine_->DialToneToCallSession(1, session, wave, &ok);
            results.push_back(ok);
        };
        std::vector<LONG> refused;
        on_event = [&](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnCallSessionConnecting) {
                BSTR phrase = B("Ringing"), contact = B("");
                engine_->CallSessionSendStatusResponse(std::stol(event.args[0]), 180, phrase,
                                                       contact, &ok);
                SysFreeString(phrase);
                SysFreeString(contact);
            } else if (event.dispid == kOnCallSessionDialToneStart && host_stops) {
                engine_->DialToneToCallSession(0, std::stol(event.args[0]), wave, &ok);
                results.push_back(ok);
            } else if (event.dispid == kOnCallSessionConnected) {
                engine_->DialToneToCallSession(1, std::stol(event.args[0]), wave, &ok);
                LONG code = 0;
                engine_->GetKivErrorCode(&code);
                refused.push_back(ok ? 0 : code);
            }
        };
        // bob's phone rings long enough that the host's 180 (which starts the
        // tone) and its stop both come before his answer, however late the
        // host takes its events on a loaded machine; alice's phone requires
        // the 183 with SDP before the 200, and the 200 that ends her call must
        // answer her BYE.
        kiv::test::RtpEndpoint media;
        std::vector<kiv::test::RtpPacket> heard;
        ASSERT_NO_FATAL_FAILURE(
            PlaceCall({"bridge-caller-early.xml", "bridge-callee-rings-long.xml"}, media, &heard));

        EXPECT_EQ(results, std::vector<VARIANT_BOOL>(host_stops ? 2 : 1, 1));
        EXPECT_EQ(refused, std::vector<LONG>{253});
        const auto started = sink_->Of(kOnCallSessionDialToneStart);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].args[0], std::to_string(incoming));
        EXPECT_EQ(started[0].args[1], "0");
        EXPECT_EQ(started[0].args[2], std::to_string(wave));
        const auto stopped = sink_->Of(kOnCallSessionDialToneStop);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].args[0], std::to_string(incoming));
        EXPECT_EQ(stopped[0].args[1], "0");
        // Started with the ring-back, stopped before alice hung up.
        std::vector<DISPID> order;
        for (const FiredEvent& e : sink_->events) {
            if (e.dispid == kOnCallSessionDialToneStart || e.dispid == kOnCallSessionDialToneStop ||
                e.dispid == kOnCallSessionHangup) {
                order.push_back(e.dispid);
            }
        }
        EXPECT_EQ(order, (std::vector<DISPID>{kOnCallSessionDialToneStart,
                                              kOnCallSessionDialToneStop, kOnCallSessionHangup}));
        // alice heard the tone while bob's phone rang (a second and a half
        // before it answers, 75 packets) and not after: played on until she
        // hung up, six and a half seconds after the answer, it would fill
        // over 400 packets.
        size_t toned = 0;
        for (const kiv::test::RtpPacket& packet : heard) {
            if (std::abs(ToneOf(packet.payload) - 425.0) < 40.0) ++toned;
        }
        if (!host_stops) {
            EXPECT_GE(toned, 3u) << heard.size() << " packets heard";
        }
        EXPECT_LT(toned, 250u) << heard.size() << " packets heard";
    }
}

// alice gives up while bob's phone still rings: the dial tone she hears
// stops with her call, reported once, and the wave plays no more.
TEST_F(CallFeaturesInteropTest, DialToneStopsWhenTheRingingCallerCancels) {
    const LONG wave = LoadDialToneWave();
    ASSERT_NE(wave, -1);
    LONG incoming = 0;
    before_accept = [&](LONG session) {
        incoming = session;
        VARIANT_BOOL ok = 0;
        engine_->DialToneToCallSession(1, session, wave, &ok);
        EXPECT_EQ(ok, 1);
    };
    on_event = [&](const FiredEvent& event) {
        if (event.dispid != kOnCallSessionConnecting) return;
        VARIANT_BOOL ok = 0;
        BSTR phrase = B("Ringing"), contact = B("");
        engine_->CallSessionSendStatusResponse(std::stol(event.args[0]), 180, phrase, contact, &ok);
        SysFreeString(phrase);
        SysFreeString(contact);
    };
    // alice listens to the early media for a second and a half, then cancels.
    kiv::test::RtpEndpoint media;
    std::vector<kiv::test::RtpPacket> heard;
    ASSERT_NO_FATAL_FAILURE(PlaceCall(
        {"bridge-caller-early-cancel.xml", "bridge-callee-cancelled.xml", {}}, media, &heard));

    const auto started = sink_->Of(kOnCallSessionDialToneStart);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].args[0], std::to_string(incoming));
    EXPECT_EQ(started[0].args[2], std::to_string(wave));
    const auto stopped = sink_->Of(kOnCallSessionDialToneStop);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].args[0], std::to_string(incoming));
    EXPECT_EQ(stopped[0].args[1], "0");
    std::vector<DISPID> order;
    for (const FiredEvent& e : sink_->events) {
        if (e.dispid == kOnCallSessionDialToneStart || e.dispid == kOnCallSessionDialToneStop ||
            e.dispid == kOnCallSessionClosed) {
            order.push_back(e.dispid);
        }
    }
    EXPECT_EQ(order, (std::vector<DISPID>{kOnCallSessionDialToneStart, kOnCallSessionDialToneStop,
                                          kOnCallSessionClosed}));
    // About 75 packets of tone in the second and a half she listened.
    size_t toned = 0;
    for (const kiv::test::RtpPacket& packet : heard) {
        if (std::abs(ToneOf(packet.payload) - 425.0) < 40.0) ++toned;
    }
    EXPECT_GE(toned, 25u) << heard.size() << " packets heard";
    EXPECT_LT(toned, 110u) << heard.size() << " packets heard";
}

// The host asks bob's phone to call carol (a REFER on bob's leg): an accepted
// transfer whose NOTIFY reports 200 is accepted for the host; a declined one
// fails with the phone's status; one never answered times out.
TEST_F(CallFeaturesInteropTest, SentReferReportsTheFarEndsAnswer) {
    struct Case {
        const char* scenario;
        const char* caller;  // a transfer done ends the call from the server's side
        DISPID event;
        const char* status;  // of the failure event
    };
    const Case cases[] = {{"bridge-callee-referred.xml", "bridge-caller-ended.xml",
                           kOnSendReqTransferCallAccepted, ""},
                          {"bridge-callee-referred-603.xml", "bridge-caller-listen.xml",
                           kOnSendReqTransferCallFailed, "603"},
                          {"bridge-callee-referred-silent.xml", "bridge-caller-long.xml",
                           kOnSendReqTransferCallTimeout, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        sink_->events.clear();
        std::vector<VARIANT_BOOL> results;
        on_event = [&](const FiredEvent& event) {
            if (event.dispid != kOnCallSessionConnected) return;
            VARIANT_BOOL ok = 0;
            BSTR carol = B("carol");
            engine_->SendReqTransferCallBlind(std::stol(event.args[0]), 1, carol, &ok);
            SysFreeString(carol);
            results.push_back(ok);
        };
        kiv::test::RtpEndpoint media;
        ASSERT_NO_FATAL_FAILURE(PlaceCall({c.caller, c.scenario, {}}, media));

        EXPECT_EQ(results, std::vector<VARIANT_BOOL>{1});
        const auto connected = sink_->Of(kOnCallSessionConnected);
        ASSERT_EQ(connected.size(), 1u);
        const auto reported = sink_->Of(c.event);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].args[0], connected[0].args[0]);
        EXPECT_EQ(reported[0].args[1], "1");
        if (*c.status) {
            EXPECT_EQ(reported[0].args[2], c.status);
        }
    }
}

// Digits by INFO: bob's phone sends "Signal=5" and the host, detecting type 2
// on bob's channel, is told 5. alice's phone offers no telephone events, so
// RFC 2833 digits toward her are refused with 236; a detection type the
// engine does not know is refused with 235.
TEST_F(CallFeaturesInteropTest, InfoDigitsAreDetectedAndRefusedRequestsGiveTheirCodes) {
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(0, -1, &logging);
    ASSERT_EQ(logging, 1);
    std::vector<LONG> codes;  // 0 for success
    // bob's phone sends its digit once the host has turned detection on.
    kiv::test::GoAhead go_ahead(kiv::test::GoAhead::Phone::kCallee);
    on_event = [&](const FiredEvent& event) {
        if (event.dispid == kOnCallSessionConnected) {
            const LONG session = std::stol(event.args[0]);
            VARIANT_BOOL ok = 0;
            LONG code = 0;
            engine_->SendDTMFCallSession(session, 0, 0, 5, &ok);
            engine_->GetKivErrorCode(&code);
            codes.push_back(ok ? 0 : code);
            engine_->DetectDigitDTMF(session, 0, 7, 1, -1, &ok);
            engine_->GetKivErrorCode(&code);
            codes.push_back(ok ? 0 : code);
            engine_->DetectDigitDTMF(session, 1, 2, 1, -1, &ok);
            codes.push_back(ok ? 0 : -1);
        }
        Hear(go_ahead, event, codes.size() == 3);
    };
    kiv::test::RtpEndpoint media;
    ASSERT_NO_FATAL_FAILURE(
        PlaceCall({"bridge-caller-no-events.xml", "bridge-callee-info.xml", {}}, media));

    EXPECT_TRUE(go_ahead.Sent()) << "bob's phone got no go-ahead";
    EXPECT_EQ(codes, (std::vector<LONG>{236, 235, 0}));
    const auto connected = sink_->Of(kOnCallSessionConnected);
    ASSERT_EQ(connected.size(), 1u);
    const auto digits = sink_->Of(kOnDetectedDigitDTMF);
    ASSERT_EQ(digits.size(), 1u);
    EXPECT_EQ(digits[0].args[0], connected[0].args[0]);
    EXPECT_EQ(digits[0].args[1], "1");
    EXPECT_EQ(digits[0].args[2], "5");
}

// alice's phone plays sip-tester's A-law capture, bob's echoes it, and the
// echo comes back to alice's endpoint only while nothing on the way is
// muted. A muted sender still sends: the codec's silence. A recording of
// alice's leg gets her voice whatever is muted, her own listening included.
TEST_F(CallFeaturesInteropTest, MutedLegsKeepTheCaptureFromComingBack) {
    const std::vector<std::string> voiced = VoicedCapturePayloads();
    ASSERT_GT(voiced.size(), 20u);
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(-1, 0, &logging);
    ASSERT_EQ(logging, 1);
    struct Case {
        const char* name;
        LONG channel;  // -2: nothing muted
        VARIANT_BOOL listen;
        VARIANT_BOOL speak;
        bool silence_to_alice;  // alice's leg sends the codec's silence
    };
    const Case cases[] = {
        {"nothing muted", -2, 0, 0, false},
        {"alice's leg does not speak", 0, 0, 1, true},
        {"alice's leg does not listen", 0, 1, 0, false},
        {"bob's leg does not speak", 1, 0, 1, false},
        {"channel -1 acts on bob's leg", -1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        std::vector<VARIANT_BOOL> results;
        // alice's leg is recorded whatever is muted: the recording gets her voice.
        const std::string recording = dir_ + "/alice-" + std::to_string(&c - cases) + ".wav";
        VARIANT_BOOL recording_started = 0;
        // Her phone talks once the host has started the recording and muted.
        bool acted = false;
        kiv::test::GoAhead go_ahead(kiv::test::GoAhead::Phone::kCaller);
        on_event = [&](const FiredEvent& event) {
            if (event.dispid == kOnCallSessionConnected) {
                acted = true;
                BSTR file = B(recording);
                engine_->RecordWaveStartToCallSession(std::stol(event.args[0]), 0, file,
                                                      &recording_started);
                SysFreeString(file);
                if (c.channel != -2) {
                    VARIANT_BOOL ok = 0;
                    engine_->CallSessionMuteVoice(std::stol(event.args[0]), c.channel, c.listen,
                                                  c.speak, &ok);
                    results.push_back(ok);
                }
            }
            Hear(go_ahead, event, acted);
        };
        kiv::test::RtpEndpoint media;
        std::vector<kiv::test::RtpPacket> heard;
        ASSERT_NO_FATAL_FAILURE(PlaceCall({"bridge-caller-pcap.xml"}, media, &heard));

        EXPECT_TRUE(go_ahead.Sent()) << "alice's phone got no go-ahead";
        if (c.channel != -2) {
            EXPECT_EQ(results, std::vector<VARIANT_BOOL>{1});
        }
        size_t echoed = 0;
        size_t silent = 0;
        for (const kiv::test::RtpPacket& packet : heard) {
            if (std::find(voiced.begin(), voiced.end(), packet.payload) != voiced.end()) ++echoed;
            if (!packet.payload.empty() &&
                packet.payload.find_first_not_of('\xD5') == std::string::npos) {
                ++silent;
            }
        }
        if (c.channel == -2) {
            EXPECT_GT(echoed, 40u) << heard.size() << " packets heard";
        } else {
            EXPECT_EQ(echoed, 0u) << heard.size() << " packets heard";
        }
        if (c.silence_to_alice) {
            EXPECT_GT(silent, 40u) << heard.size() << " packets heard";
        }
        EXPECT_EQ(recording_started, 1);
        ASSERT_TRUE(kiv::test::PumpFor(
            [&] {
                std::error_code ec;
                return std::filesystem::file_size(recording, ec) > 8044 && !ec;
            },
            kStateBound));
        const auto stat =
            kiv::test::RunTool({kiv::test::FindProgram("sox"), recording, "-n", "stat"});
        const size_t at = stat.output.find("Maximum amplitude:");
        ASSERT_NE(at, std::string::npos) << stat.output;
        EXPECT_GT(std::stod(stat.output.substr(at + 18)), 0.05) << stat.output;
    }
}

// alice's phone plays its capture from no source port (a raw socket) while
// another port of her host sends RTP to her leg's port, as a test peer of a
// call gone by does when the engine has taken over the port it still sends
// to: what bob echoes still reaches the address alice signalled, none of it
// the other port. The other sender is the test's own: her phone talks once
// the host has handled the connected session, and only a call in which the
// other sender kept sending while she talked is judged.
TEST_F(CallFeaturesInteropTest, AnotherSenderOnTheCallersHostDoesNotTakeHerEcho) {
    const std::vector<std::string> voiced = VoicedCapturePayloads();
    ASSERT_GT(voiced.size(), 20u);
    const auto is_voiced = [&](const std::string& payload) {
        return std::find(voiced.begin(), voiced.end(), payload) != voiced.end();
    };
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(-1, -1, &logging);
    ASSERT_EQ(logging, 1);
    // What one call needs of the test's sender: she talks for three seconds
    // (150 packets of 20 ms); fewer than this many sends of its own while she
    // did means the machine held the test back for most of her talk.
    constexpr size_t kSteadySends = 40;
    constexpr int kTries = 5;
    // The state of the call under way.
    uint16_t leg_port = 0;  // alice's leg's port, from the engine's answer to her INVITE
    bool connected = false;
    std::optional<kiv::test::GoAhead> go_ahead;
    size_t other_sent = 0;
    size_t sent_while_talking = 0;
    std::chrono::steady_clock::time_point last_sent;
    // Over every call: bob's echo never reaches the other port.
    size_t other_heard_voiced = 0;
    on_event = [&](const FiredEvent& event) {
        if (event.dispid == kOnCallSessionConnected) connected = true;
        if (event.dispid == kOnOutgoingDiagnosticLog && leg_port == 0) {
            const std::string& m = event.args[0];
            if (m.rfind("SIP/2.0 200", 0) == 0 &&
                kiv::test::HeaderOf(m, "CSeq").find("INVITE") != std::string::npos &&
                kiv::test::HeaderOf(m, "From").find("alice") != std::string::npos) {
                const size_t at = m.find("m=audio ");
                if (at != std::string::npos)
                    leg_port = static_cast<uint16_t>(std::stoi(m.substr(at + 8)));
            }
        }
        if (go_ahead) Hear(*go_ahead, event, connected && leg_port != 0);
    };
    // The other sender: A-law silence every 20 ms once the port is known.
    kiv::test::UdpPeer other;
    ASSERT_NE(other.Port(), 0);
    on_pump = [&] {
        while (auto packet = other.Receive(milliseconds(0))) {
            if (packet->size() > 12 && is_voiced(packet->substr(12))) ++other_heard_voiced;
        }
        const auto now = std::chrono::steady_clock::now();
        if (leg_port == 0 || now - last_sent < milliseconds(20)) return;
        last_sent = now;
        std::string rtp(12 + 160, '\xD5');
        const auto sequence = static_cast<uint16_t>(other_sent);
        const auto timestamp = static_cast<uint32_t>(160 * other_sent);
        rtp[0] = '\x80';
        rtp[1] = 8;
        rtp[2] = static_cast<char>(sequence >> 8);
        rtp[3] = static_cast<char>(sequence);
        for (int b = 0; b < 4; ++b) rtp[4 + b] = static_cast<char>(timestamp >> (24 - 8 * b));
        rtp[8] = 0x5E, rtp[9] = 0x5E, rtp[10] = 0x5E, rtp[11] = 0x5E;
        if (!other.SendTo(leg_port, rtp)) return;
        ++other_sent;
        if (go_ahead && go_ahead->Sent()) ++sent_while_talking;
    };
    bool judged = false;
    for (int attempt = 0; attempt < kTries && !judged; ++attempt) {
        SCOPED_TRACE("call " + std::to_string(attempt + 1));
        sink_->events.clear();
        leg_port = 0;
        connected = false;
        go_ahead.emplace(kiv::test::GoAhead::Phone::kCaller);
        other_sent = 0;
        sent_while_talking = 0;
        kiv::test::RtpEndpoint media;
        std::vector<kiv::test::RtpPacket> heard;
        ASSERT_NO_FATAL_FAILURE(PlaceCall({"bridge-caller-pcap.xml"}, media, &heard));
        on_pump();  // what reached the other port by now is counted
        ASSERT_NE(leg_port, 0);
        ASSERT_TRUE(go_ahead->Sent()) << "alice's phone got no go-ahead";
        if (sent_while_talking <= kSteadySends) continue;  // held back: the call says nothing
        judged = true;
        const size_t echoed = static_cast<size_t>(std::count_if(
            heard.begin(), heard.end(),
            [&](const kiv::test::RtpPacket& packet) { return is_voiced(packet.payload); }));
        EXPECT_GT(echoed, 40u) << heard.size() << " packets heard";
    }
    EXPECT_TRUE(judged) << "the machine held the test's other sender back in every call";
    EXPECT_EQ(other_heard_voiced, 0u);
}

// An attended transfer: bob holds alice (session A, bob's leg is channel 1)
// and, from a second phone, calls carol through the engine (session B, his
// leg is channel 0); then he sends REFER with Replaces of his call to carol,
// naming its Call-ID and tags, on his leg in A (the test tells his phone the
// tags it read in the engine's answer to that call). The host accepts: carol
// takes bob's channel in A, B closes with 2004, and alice and carol stay
// together until alice hangs up.
TEST_F(CallFeaturesInteropTest, AttendedTransferJoinsTheTargetToTheTransferee) {
    const std::string consult_id = "consult-" + std::to_string(port_) + "@127.0.0.1";
    std::vector<VARIANT_BOOL> accepts;
    bool second_started = false;
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(0, -1, &logging);
    ASSERT_EQ(logging, 1);
    std::string bob_call_id, bob_port, consult_to_tag, consult_from_tag;
    const auto tag_of = [](const std::string& header) {
        const size_t at = header.find(";tag=");
        return at == std::string::npos ? std::string() : header.substr(at + 5);
    };
    on_event = [&](const FiredEvent& event) {
        VARIANT_BOOL ok = 0;
        if (event.dispid == kOnOutgoingDiagnosticLog) {
            const std::string& m = event.args[0];
            const std::string call_id = kiv::test::HeaderOf(m, "Call-ID");
            if (bob_call_id.empty() && m.rfind("INVITE sip:bob@", 0) == 0) {
                bob_call_id = call_id;
                bob_port = event.args[2];
            }
            if (call_id == consult_id && m.rfind("SIP/2.0 200", 0) == 0 &&
                kiv::test::HeaderOf(m, "CSeq").find("INVITE") != std::string::npos) {
                consult_to_tag = tag_of(kiv::test::HeaderOf(m, "To"));
                consult_from_tag = tag_of(kiv::test::HeaderOf(m, "From"));
            }
            return;
        }
        if (event.dispid == kOnCallSessionConnected && second_started) {
            // B is up: bob's first phone hears the tags of his call to carol.
            const kiv::test::UdpPeer pacer;
            EXPECT_TRUE(pacer.SendTo(
                static_cast<uint16_t>(std::stoi(bob_port)),
                "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                    std::to_string(pacer.Port()) +
                    ";branch=z9hG4bK-pace\r\nFrom: <sip:test@127.0.0.1>;tag=pacer\r\n"
                    "To: <sip:bob@127.0.0.1>\r\nCall-ID: " +
                    bob_call_id + "\r\nCSeq: 1 OPTIONS\r\nX-Consult-To-Tag: " + consult_to_tag +
                    "\r\nX-Consult-From-Tag: " + consult_from_tag +
                    "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"));
        } else if (event.dispid == kOnCallSessionConnected && !second_started) {
            // A is up: bob's second phone calls carol (it registers bob anew,
            // which leaves the dialog of A as it is).
            second_started = true;
            EXPECT_TRUE(StartSipp(
                bob_second_, "bridge-caller-ended.xml", "bob",
                {"-key", "callee", "carol", "-key", "display", "Bob B", "-key", "rtp_port",
                 std::to_string(kiv::test::FreeUdpPort()), "-cid_str", consult_id},
                kiv::test::FreeUdpPort(), false));
        } else if (event.dispid == kOnCallSessionTransferConsult) {
            engine_->AcceptTransferConsult(std::stol(event.args[0]), std::stol(event.args[2]), &ok);
            accepts.push_back(ok);
            if (!ok) {
                LONG code = 0;
                engine_->GetKivErrorCode(&code);
                ADD_FAILURE() << "AcceptTransferConsult failed with " << code;
            }
        }
    };
    StartAnswering(carol_, "carol", "bridge-callee.xml", {"-rtp_echo"});
    StartAnswering(bob_, "bob", "bridge-callee-consult.xml",
                   {"-key", "target", "carol", "-key", "consult", consult_id});
    kiv::test::RtpEndpoint media;
    AliceCallsBob(media);
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
    EXPECT_EQ(WaitFor(bob_second_), 0) << bob_second_.Output();
    EXPECT_EQ(WaitFor(carol_), 0) << carol_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return sink_->Of(kOnCallSessionClosed).size() >= 2; },
                                   kStateBound));
    kiv::test::PumpAll();

    const auto connected = sink_->Of(kOnCallSessionConnected);
    ASSERT_EQ(connected.size(), 2u);
    const std::string a = connected[0].args[0];
    const std::string b = connected[1].args[0];
    const auto consult = sink_->Of(kOnCallSessionTransferConsult);
    ASSERT_EQ(consult.size(), 1u);
    EXPECT_EQ(consult[0].args[0], a);
    EXPECT_EQ(consult[0].args[1], "1");
    EXPECT_EQ(consult[0].args[2], b);
    EXPECT_EQ(consult[0].args[3], "1");  // bob's leg in B is channel 0
    EXPECT_EQ(accepts, std::vector<VARIANT_BOOL>{1});
    const auto transferring = sink_->Of(kOnCallSessionTransfering);
    ASSERT_EQ(transferring.size(), 1u);
    EXPECT_EQ(transferring[0].args, (std::vector<std::string>{b, "402", "1", "100", "Trying"}));
    const auto transferred = sink_->Of(kOnCallSessionTransfered);
    ASSERT_EQ(transferred.size(), 1u);
    EXPECT_EQ(transferred[0].args, (std::vector<std::string>{b, "402"}));
    // B closed with 2004 at the transfer, A when alice hung up.
    const auto closed = sink_->Of(kOnCallSessionClosed);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].args[0], b);
    EXPECT_EQ(closed[0].args[2], "2004");
    EXPECT_EQ(closed[1].args[0], a);
    EXPECT_EQ(closed[1].args[2], "2001");
}

// alice's phone replays sip-tester's RFC 2833 captures of 1, 2 and * into
// the call, half a second apart in one capture; the host detects type 0 on
// her channel, one by one or collected with a quiet time longer than the
// gaps between the keys. Her phone presses its keys once the host has turned
// detection on.
TEST_F(CallFeaturesInteropTest, ReplayedTelephoneEventsAreDetectedOnTheCallersLeg) {
    struct Case {
        const char* name;
        LONG milli_sec_timeout;
        std::vector<std::string> reports;
    };
    const Case cases[] = {{"one by one", -1, {"1", "2", "*"}}, {"collected", 1500, {"12*"}}};
    // Her phone plays the keys from its working directory.
    const std::string keys = "/usr/share/sip-tester/dtmf_2833_";
    ASSERT_TRUE(WriteKeysCapture(dir_ + "/alice-keys.pcap",
                                 {keys + "1.pcap", keys + "2.pcap", keys + "star.pcap"},
                                 milliseconds(500)));
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(-1, 0, &logging);
    ASSERT_EQ(logging, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        std::vector<VARIANT_BOOL> results;
        kiv::test::GoAhead go_ahead(kiv::test::GoAhead::Phone::kCaller);
        on_event = [&](const FiredEvent& event) {
            if (event.dispid == kOnCallSessionConnected) {
                VARIANT_BOOL ok = 0;
                engine_->DetectDigitDTMF(std::stol(event.args[0]), 0, 0, 1, c.milli_sec_timeout,
                                         &ok);
                results.push_back(ok);
            }
            Hear(go_ahead, event, !results.empty());
        };
        kiv::test::RtpEndpoint media;
        ASSERT_NO_FATAL_FAILURE(PlaceCall({"bridge-caller-dtmf.xml"}, media));

        EXPECT_TRUE(go_ahead.Sent()) << "alice's phone got no go-ahead";
        EXPECT_EQ(results, std::vector<VARIANT_BOOL>{1});
        const auto connected = sink_->Of(kOnCallSessionConnected);
        ASSERT_EQ(connected.size(), 1u);
        std::vector<std::string> reports;
        for (const FiredEvent& e : sink_->Of(kOnDetectedDigitDTMF)) {
            EXPECT_EQ(e.args[0], connected[0].args[0]);
            EXPECT_EQ(e.args[1], "0");
            reports.push_back(e.args[2]);
        }
        EXPECT_EQ(reports, c.reports);
    }
}

// Alice's phone offers telephone events at 48000, 16000 and 8000 Hz (on
// 101, 99 and 100, as linphone does). The engine's events are 8000-Hz ones,
// so the digits sent to her go on 100 alone, each one reaching her endpoint.
// Her endpoint speaks as a phone does (A-law silence every 20 ms to the port
// the engine's answer gave): on this shared host, RTP that another test's
// peer still sends to a port the engine has taken since would otherwise take
// the answers of a call whose phone never sends.
TEST_F(CallFeaturesInteropTest, DigitsToAPhoneOfferingSeveralEventRatesUseTheEightKilohertzType) {
    const std::vector<LONG> digits = {4, 7, 11};
    std::vector<VARIANT_BOOL> results;
    SendDigitsToAliceOnceConnected(0, digits, milliseconds(700), results);
    StartAnswering(bob_, "bob", "bridge-callee.xml", {"-rtp_echo"});
    kiv::test::RtpEndpoint media;
    uint16_t engine_port = 0;
    auto spoke_at = std::chrono::steady_clock::now();
    on_pump = [&, send_digits = on_pump] {
        send_digits();
        if (engine_port == 0) {
            std::ifstream written(dir_ + "/alice-engine-port");
            if (!(written >> engine_port)) engine_port = 0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (engine_port == 0 || now - spoke_at < milliseconds(20)) return;
        spoke_at = now;
        media.Send(engine_port, std::string(160, static_cast<char>(0xD5)));
    };
    const std::vector<kiv::test::RtpPacket> heard =
        AliceCallsBob(media, "bridge-caller-event-rates.xml");
    on_pump = nullptr;
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
    EXPECT_NE(engine_port, 0) << "alice's phone wrote no port of the engine";
    EXPECT_EQ(results, (std::vector<VARIANT_BOOL>{1, 1, 1}));
    std::vector<LONG> events;
    size_t other_rates = 0;
    for (const kiv::test::RtpPacket& packet : heard) {
        if (packet.payload_type == 101 || packet.payload_type == 99) ++other_rates;
        if (packet.payload_type != 100 || packet.payload.empty()) continue;
        const LONG event = static_cast<uint8_t>(packet.payload[0]);
        if (events.empty() || events.back() != event) events.push_back(event);
    }
    EXPECT_EQ(other_rates, 0u);
    EXPECT_EQ(events, digits);
}

// In-band digits sent to alice, half a second apart, are tones that
// multimon-ng decodes from what her endpoint received.
TEST_F(CallFeaturesInteropTest, InbandDigitsReachTheCallerAsTones) {
    const std::vector<LONG> digits = {4, 7, 9};
    std::vector<VARIANT_BOOL> results;
    SendDigitsToAliceOnceConnected(1, digits, milliseconds(500), results);
    StartAnswering(bob_, "bob", "bridge-callee.xml", {"-rtp_echo"});
    kiv::test::RtpEndpoint media;
    const std::vector<kiv::test::RtpPacket> heard = AliceCallsBob(media);
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
    EXPECT_EQ(results, (std::vector<VARIANT_BOOL>{1, 1, 1}));
    std::vector<int16_t> pcm;
    for (const kiv::test::RtpPacket& packet : heard) {
        if (packet.payload_type != 8) continue;
        for (char c : packet.payload) pcm.push_back(AlawToLinear(static_cast<uint8_t>(c)));
    }
    kiv::test::TempDir scratch;
    EXPECT_EQ(kiv::test::MultimonDigits(scratch, pcm), "479");
}

// In-band digits sent to bob come back in his phone's echo, and the in-band
// detector on his channel reports them one by one.
//
// bob's phone echoes only what the engine sends him: the silence that starts
// his stream, then each digit as a burst of 120 ms of tone (160 ms with the
// gap before a later one), and nothing between. His jitter buffer plays once
// it holds 160 ms, so a digit's echo may wait in it until the next one comes,
// and when a held-up phone or host lets the echoes of more digits arrive
// together, a buffer past its 400-ms bound drops its oldest audio: the
// waiting tone. So a digit goes 600 ms after the one before it, and only once
// every digit but the one before it has been reported: no more than two of
// them (280 ms) are ever waiting. alice's call lasts 16 seconds, time enough
// for a machine many times oversubscribed; a digit never reported holds back
// the ones after it, and the test fails.
TEST_F(CallFeaturesInteropTest, InbandDigitsInTheCalleesEchoAreDetected) {
    LONG session = 0;
    std::chrono::steady_clock::time_point last_sent_at;  // the connect, then the last digit
    std::vector<VARIANT_BOOL> results;
    on_event = [&](const FiredEvent& event) {
        if (event.dispid != kOnCallSessionConnected) return;
        session = std::stol(event.args[0]);
        last_sent_at = std::chrono::steady_clock::now();
        VARIANT_BOOL ok = 0;
        engine_->DetectDigitDTMF(session, 1, 1, 1, -1, &ok);
        results.push_back(ok);
    };
    const std::vector<LONG> digits = {3, 11, 8};
    on_pump = [&] {
        if (session == 0 || results.size() == digits.size() + 1) return;
        const size_t next = results.size() - 1;
        if (sink_->Of(kOnDetectedDigitDTMF).size() + 1 < next) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < last_sent_at + milliseconds(600)) return;
        VARIANT_BOOL ok = 0;
        engine_->SendDTMFCallSession(session, 1, 1, digits[next], &ok);
        results.push_back(ok);
        last_sent_at = now;
    };
    kiv::test::RtpEndpoint media;
    ASSERT_NO_FATAL_FAILURE(PlaceCall({"bridge-caller-long.xml"}, media));

    EXPECT_EQ(results, (std::vector<VARIANT_BOOL>{1, 1, 1, 1}));
    std::string reported;
    for (const FiredEvent& e : sink_->Of(kOnDetectedDigitDTMF)) {
        EXPECT_EQ(e.args[0], std::to_string(session));
        EXPECT_EQ(e.args[1], "1");
        reported += e.args[2];
    }
    EXPECT_EQ(reported, "3#8");
}

// alice's phone sends key tones sox made (G.711 RTP, each key a quarter
// second of tone between quarter seconds of silence): the in-band detector on
// her channel reports them one by one, whichever law carries them. SIPp
// places her call; her voice is the test's own, sent from the endpoint her
// offer names to the port the engine sends her leg from, once detection is on.
// A caller offering µ-law only needs a login that allows it: answered with the
// login's codec list, a login of A-law alone has nothing in common with her
// offer and her call is refused.
//
// A tone with a real gap in it is two key presses, and a sender that a busy
// machine holds up makes one. The engine's jitter buffer plays nothing until
// it holds its depth (160 ms at first), and its first read takes a 20 ms
// packet of that: every packet that leaves up to 140 ms after its slot in the
// sender's schedule is played in time (a sender that kept time may stand
// still up to 160 ms between two sends), and then the tones must be reported
// exactly. An attempt whose sender fell further behind, or whose call ended
// before all was sent, proves nothing and is made again, five attempts at
// most; the last one is judged whatever happened.
TEST_F(CallFeaturesInteropTest, SoxMadeKeyTonesAreDetectedInBand) {
    struct Case {
        const char* name;
        const char* login_codecs;
        const char* sox_encoding;
        uint8_t payload_type;
        const char* rtpmap;
    };
    const Case cases[] = {{"A-law", "2", "a-law", 8, "PCMA"}, {"mu-law", "3", "u-law", 0, "PCMU"}};
    // Row and column frequencies of 1, 5 and #.
    const std::vector<std::pair<const char*, const char*>> keys = {
        {"697", "1209"}, {"770", "1336"}, {"941", "1477"}};
    // 16 bytes of the buffer's 16-bit PCM make a millisecond.
    constexpr double kBridgedMs =
        CJitterBufferRTP::kInitialTarget / 16.0 - PacedSender::kPacket.count();
    constexpr int kAttempts = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string law;
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string piece = dir_ + "/key" + std::to_string(k) + ".raw";
            const std::string error = kiv::test::Sox(
                {"-n",           "-r",   "8000", "-c",          "1",    "-e",
                 c.sox_encoding, "-b",   "8",    "-t",          "raw",  piece,
                 "synth",        "0.25", "sine", keys[k].first, "sine", keys[k].second,
                 "vol",          "0.4",  "pad",  "0.25",        "0.25"});
            ASSERT_TRUE(error.empty()) << error;
            std::ifstream in(piece, std::ios::binary);
            law.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::vector<std::string> payloads;
        for (size_t at = 0; at + 160 <= law.size(); at += 160)
            payloads.push_back(law.substr(at, 160));

        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            sink_->events.clear();
            ASSERT_TRUE(AddUserAgain("alice", c.login_codecs));
            std::vector<VARIANT_BOOL> results;
            on_event = [&](const FiredEvent& event) {
                if (event.dispid != kOnCallSessionConnected) return;
                VARIANT_BOOL ok = 0;
                engine_->DetectDigitDTMF(std::stol(event.args[0]), 0, 1, 1, -1, &ok);
                results.push_back(ok);
            };
            kiv::test::RtpEndpoint media;
            // The engine sends alice's leg from the port it receives it on.
            uint16_t engine_port = 0;
            on_heard = [&](kiv::test::RtpEndpoint&, const kiv::test::RtpPacket& packet) {
                if (engine_port == 0 && packet.payload_type == c.payload_type)
                    engine_port = packet.from_port;
            };
            std::optional<PacedSender> voice;
            on_pump = [&] {
                if (!voice && engine_port != 0 && results == std::vector<VARIANT_BOOL>{1})
                    voice.emplace(media, engine_port, payloads, c.payload_type);
            };
            PacedSender::Timing timing;
            BobCall call("bridge-caller-codec.xml");
            call.caller_keys = {"-key", "audio_pt",    std::to_string(c.payload_type),
                                "-key", "audio_codec", c.rtpmap};
            // The voice is judged for alice's call alone.
            call.after_alice = [&] {
                on_pump = nullptr;
                on_heard = nullptr;
                if (voice) timing = voice->Stop();
            };
            ASSERT_NO_FATAL_FAILURE(PlaceCall(call, media));

            std::printf(
                "%s, attempt %d: %zu of %zu packets sent, longest gap %.0f ms, at most "
                "%.0f ms behind the schedule\n",
                c.name, attempt, timing.sent, payloads.size(), timing.longest_gap_ms,
                timing.behind_ms);
            if (attempt < kAttempts) {
                if (timing.sent < payloads.size()) {
                    std::printf("  made again: the call ended before the tones were all sent\n");
                    continue;
                }
                if (timing.behind_ms > kBridgedMs) {
                    std::printf(
                        "  made again: the sender fell more than %.0f ms behind, a real "
                        "gap on the wire\n",
                        kBridgedMs);
                    continue;
                }
            }
            EXPECT_EQ(results, std::vector<VARIANT_BOOL>{1});
            std::string reported;
            for (const FiredEvent& e : sink_->Of(kOnDetectedDigitDTMF)) {
                EXPECT_EQ(e.args[1], "0");
                reported += e.args[2];
            }
            EXPECT_EQ(reported, "15#");
            break;
        }
    }
}

// The caller is answered with the codecs her login allows. An offer that
// shares none of them is refused 488 before anyone rings: the host hears of
// the call, its failed answer and its close as it always did, but the
// session is gone before the host's routing could call bob. Legs the engine can transcode between
// are no mismatch: alice on µ-law talks to bob, whose login allows A-law alone.
TEST_F(CallFeaturesInteropTest, AnOfferSharingNoCodecWithTheCallersLoginIsRefused488BeforeRinging) {
    struct Case {
        const char* name;
        const char* login_codecs;
        int payload_type;
        const char* codec;
        bool refused;
    };
    const Case cases[] = {
        {"mu-law offered, A-law login", "2", 0, "PCMU", true},
        {"G.729 offered, A-law and mu-law login", "23", 18, "G729", true},
        {"mu-law offered to a mu-law login, bob on A-law", "3", 0, "PCMU", false},
        {"mu-law offered, A-law then mu-law login", "23", 0, "PCMU", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        ASSERT_TRUE(AddUserAgain("alice", c.login_codecs));
        const std::vector<std::string> keys = {
            "-key", "audio_pt", std::to_string(c.payload_type), "-key", "audio_codec", c.codec};
        kiv::test::RtpEndpoint media;
        refused_before_routing = c.refused;
        BobCall call(c.refused ? "bridge-caller-codec-refused.xml" : "bridge-caller-codec.xml",
                     c.refused ? "" : "bridge-callee.xml");
        call.caller_keys = keys;
        ASSERT_NO_FATAL_FAILURE(PlaceCall(call, media));
        if (!c.refused) {
            EXPECT_EQ(sink_->Of(kOnCallSessionConnected).size(), 1u);
            EXPECT_TRUE(sink_->Of(kOnCallSessionFailed).empty());
            continue;
        }
        // The host heard of the call and of its failed answer, as it always
        // did; bob's phone was never called (its scenario never ran).
        EXPECT_EQ(sink_->Of(kOnIncomingCall).size(), 1u);
        const auto failed = sink_->Of(kOnCallSessionFailed);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].args[1], "0");
        EXPECT_EQ(failed[0].args[2], "-1");
        EXPECT_EQ(failed[0].args[3], "Accept Call Failed: 234");
        const auto closed = sink_->Of(kOnCallSessionClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[0], failed[0].args[0]);
        EXPECT_EQ(closed[0].args[2], "2006");
        EXPECT_TRUE(sink_->Of(kOnCallSessionConnected).empty());
        EXPECT_TRUE(sink_->Of(kOnCallSessionConnecting).empty());  // no leg toward bob
    }
}

}  // namespace
