// The SIP recording client through the whole engine: alice (SIPp, playing
// sip-tester's A-law capture) calls bob (SIPp, echoing RTP) through an
// accepted session, and the host has alice's leg recorded by a recording
// server that is a third SIPp registered as the user "rec". The server's
// scenario checks the recording INVITE and BYE with regular expressions and
// answers with two recvonly audio m-lines whose ports are the test's own RTP
// endpoints, which count what the fork sends; the test reads the INVITE's
// metadata part with an XML parser.
#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/interop/RoomInterop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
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
using kiv::test::RtpEndpoint;
using kiv::test::UdpPortBound;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnIncomingDiagnosticLog = 26;
constexpr DISPID kOnCallSessionCreated = 44;
constexpr DISPID kOnServerConnectingREC = 63;
constexpr DISPID kOnServerConnectedREC = 64;
constexpr DISPID kOnServerFailedREC = 65;
constexpr DISPID kOnServerTimeoutREC = 66;
constexpr DISPID kOnServerHungupREC = 67;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
}

// The linear sample of a mu-law byte (G.711).
int16_t UlawToLinear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int32_t t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// The server's media port a phone's SIPp logged ("server_rtp_port=N").
std::optional<uint16_t> LoggedServerPort(const std::string& log_path) {
    static const std::regex line("server_rtp_port=([0-9]+)");
    std::smatch match;
    const std::string log = kiv::test::ReadFile(log_path);
    if (!std::regex_search(log, match, line)) return std::nullopt;
    return static_cast<uint16_t>(std::stoi(match[1]));
}

// What the metadata says, as an XML parser reads it.
struct Metadata {
    bool well_formed = false;
    std::string datamode;
    std::string session_id;
    bool session_associate_time = false;
    int participants = 0;
    std::vector<std::string> aors;
    std::vector<std::string> names;
    std::vector<std::string> sends;
    std::vector<std::string> stream_ids;
    std::vector<std::string> labels;
    std::vector<std::string> modes;
    std::vector<std::string> calling_party;
    std::vector<std::string> host_tags;  // text of the host's <x:tag> elements
};

Metadata ReadMetadata(const std::string& xml) {
    Metadata m;
    QXmlStreamReader reader(QString::fromStdString(xml));
    std::vector<QString> path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            const QString parent = path.empty() ? QString() : path.back();
            path.push_back(name);
            if (name == "participant") ++m.participants;
            if (name == "session" && parent == "recording")
                m.session_id = reader.attributes().value("id").toString().toStdString();
            if (name == "nameID")
                m.aors.push_back(reader.attributes().value("aor").toString().toStdString());
            if (name == "stream")
                m.stream_ids.push_back(reader.attributes().value("id").toString().toStdString());
            if (name == "associate-time" && parent == "session") m.session_associate_time = true;
        } else if (reader.isCharacters() && !path.empty()) {
            const std::string text = reader.text().toString().toStdString();
            const QString& at = path.back();
            if (at == "datamode") m.datamode = text;
            if (at == "name") m.names.push_back(text);
            if (at == "send") m.sends.push_back(text);
            if (at == "label") m.labels.push_back(text);
            if (at == "mode") m.modes.push_back(text);
            if (at == "callingParty") m.calling_party.push_back(text);
            if (at == "tag") m.host_tags.push_back(text);
        } else if (reader.isEndElement()) {
            path.pop_back();
        }
    }
    m.well_formed = !reader.hasError();
    return m;
}

// The XML of the metadata part of a two-part body.
std::string MetadataPart(const std::string& message) {
    const size_t type = message.find("Content-Type: application/rs-metadata+xml");
    if (type == std::string::npos) return "";
    const size_t start = message.find("<?xml", type);
    const size_t end = message.find("</recording>", type);
    if (start == std::string::npos || end == std::string::npos) return "";
    return message.substr(start, end + 12 - start);
}

// How long a test waits for a state (a registration, a session's end, a
// recording's size): generous for a machine many times oversubscribed, and
// each wait ends as soon as its state holds.
constexpr std::chrono::seconds kStateBound{60};

class RecordingClientInteropTest : public ::testing::Test {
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
            } else if (event.dispid == kOnIncomingDiagnosticLog) {
                alice_go_ahead_.Logged(true, event.args[0], event.args[2]);
            } else if (event.dispid == 5) {  // OnIncomingCall: accept toward bob
                // Answering alone (no number, no peer) when the test wants
                // a session of one call.
                BSTR empty = B(""), bob = B(answer_alone_ ? "" : "bob");
                engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, bob, 3001, bob,
                                           30, &ok);
                SysFreeString(empty);
                SysFreeString(bob);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = B("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(AddUser("alice", "secret-a"));
        ASSERT_TRUE(AddUser("bob", "secret-b"));
        // The recording server takes mu-law and A-law: its answer picks.
        ASSERT_TRUE(AddUser("rec", "secret-r", "32"));
        dir_ = kiv::test::MakeTempDir("kiv-recording");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        for (ChildProcess* p : {&caller_, &callee_, &server_}) {
            if (p->Running()) p->Wait(seconds(1));
        }
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddUser(const char* name, const char* password, const char* codecs = "") {
        VARIANT_BOOL ok = 0;
        BSTR n = B(name), p = B(password), c = B(codecs);
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok == 1;
    }

    bool StartSipp(ChildProcess& process, const std::string& scenario, const std::string& user,
                   const std::string& password, const std::vector<std::string>& extra,
                   uint16_t sip_port) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return false;
        uint16_t media = 0;
        for (int tries = 0; tries < 50; ++tries) {
            media = kiv::test::FreeMediaPort();
            if (media != 0 && media != sip_port && media + 1 != sip_port && media + 2 != sip_port &&
                media + 3 != sip_port)
                break;
        }
        std::vector<std::string> argv = {sipp,
                                         "-sf",
                                         std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                         "-i",
                                         "127.0.0.1",
                                         "-mi",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(sip_port),
                                         "-mp",
                                         std::to_string(media),
                                         "-s",
                                         user,
                                         "-au",
                                         user,
                                         "-ap",
                                         password,
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "40s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "30s",
                                         "-nostdin",
                                         "-trace_err"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("127.0.0.1:" + std::to_string(port_));
        const std::string name = scenario.substr(0, scenario.find('.'));
        // A short scenario (a registration) can bind, run and end between
        // two looks at its port on a loaded machine: one that ended well
        // has started.
        bool bound = false;
        return process.Start(argv, dir_ + "/" + name + ".out", dir_) &&
               kiv::test::PumpFor(
                   [&] { return (bound = UdpPortBound(sip_port)) || !process.Running(); },
                   seconds(60)) &&
               (bound || process.Wait(seconds(5)) == 0);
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
    // user registers from a port, then runs the scenario on it.
    void RegisterAndRun(ChildProcess& process, const std::string& scenario, const std::string& user,
                        const std::string& password, const std::vector<std::string>& extra) {
        const uint16_t port = kiv::test::FreeUdpPort();
        ChildProcess registration;
        ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", user, password, {}, port));
        ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
        ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered(user); }, kStateBound));
        ASSERT_TRUE(StartSipp(process, scenario, user, password, extra, port));
    }
    // alice calls bob; the session's id once bob has answered. Her phone
    // talks for three seconds once LetAliceTalk tells it to go ahead.
    std::string BridgedSession() {
        VARIANT_BOOL logging = 0;
        engine_->DiagnosticLogSIP(-1, 0, &logging);
        EXPECT_EQ(logging, 1);
        RegisterAndRun(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"});
        EXPECT_TRUE(StartSipp(caller_, "bridge-caller-pcap.xml", "alice", "secret-a",
                              {"-key", "callee", "bob", "-key", "display", "Alice A", "-key",
                               "rtp_port", std::to_string(alice_rtp_.Port())},
                              kiv::test::FreeUdpPort()));
        EXPECT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionConnected).empty(); },
                                       kStateBound));
        const auto connected = sink_->Of(kOnCallSessionConnected);
        return connected.empty() ? "" : connected[0].args[0];
    }
    // Tells alice's phone (bridge-caller-pcap.xml) to talk, once her ACK has
    // come: the engine's log of incoming SIP messages must be on.
    bool LetAliceTalk() {
        return kiv::test::PumpFor(
            [&] {
                alice_go_ahead_.SendOnceReady(true);
                return alice_go_ahead_.Sent();
            },
            kStateBound);
    }
    LONG Connect(LONG session, LONG channel, LONG peer_type, const std::string& peer,
                 LONG timeout = 30) {
        VARIANT_BOOL ok = 0;
        BSTR name = B("Ann <&> \"A\""), id = B("6158"), dial = B("8123"), target = B(peer);
        engine_->ConnectToServerREC(session, channel, name, id, dial, peer_type, target, timeout,
                                    &ok);
        SysFreeString(name);
        SysFreeString(id);
        SysFreeString(dial);
        SysFreeString(target);
        if (ok) return 0;
        LONG code = 0;
        engine_->GetKivErrorCode(&code);
        return code;
    }
    // The messages the recording server received whose start line begins
    // with the text, read from its message trace.
    std::vector<std::string> Sent(const std::string& start) const {
        std::ifstream file(dir_ + "/rec.msg");
        const std::string log((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
            // SIPp's trace separates messages with a line of dashes.
            const size_t end = log.find("\n-----", at);
            out.push_back(log.substr(at, end == std::string::npos ? end : end - at));
        }
        return out;
    }
    // SIPp's arguments with its message trace switched on.
    std::vector<std::string> Traced(std::vector<std::string> args) const {
        args.insert(args.end(), {"-trace_msg", "-message_file", dir_ + "/rec.msg"});
        return args;
    }
    // Every session id an event of the session family named.
    void ExpectOnlySession(const std::string& session) const {
        for (const FiredEvent& e : sink_->Of(kOnCallSessionCreated))
            EXPECT_EQ(e.args[0], session) << "a recording leg got a session";
        for (const FiredEvent& e : sink_->Of(kOnCallSessionClosed))
            EXPECT_EQ(e.args[0], session) << "a recording leg was reported closed";
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    kiv::test::GoAhead alice_go_ahead_{kiv::test::GoAhead::Phone::kCaller};
    ChildProcess caller_;
    ChildProcess callee_;
    ChildProcess server_;
    RtpEndpoint alice_rtp_;
    RtpEndpoint stream1_;
    RtpEndpoint stream2_;
    bool answer_alone_ = false;
    uint16_t port_ = 0;
    std::string dir_;
};

// The server rings and answers: the recorded session hears of both on its own
// id, the fork fills both streams in the server's codec, the INVITE's
// metadata reads as complete with two participants and two streams, and the
// session's close ends the leg with the closing metadata (checked by SIPp).
TEST_F(RecordingClientInteropTest, AnsweredRecordingForksBothStreamsAndClosesWithTheSession) {
    RegisterAndRun(server_, "rec-server.xml", "rec", "secret-r",
                   Traced({"-key", "rtp1", std::to_string(stream1_.Port()), "-key", "rtp2",
                           std::to_string(stream2_.Port()), "-key", "codec", "8"}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerConnectedREC).empty(); }, kStateBound));
    ASSERT_TRUE(LetAliceTalk());

    // Both streams carry A-law from the fork while alice talks.
    std::map<int, int> counts[2];
    const auto until = std::chrono::steady_clock::now() + seconds(3);
    while (std::chrono::steady_clock::now() < until && (counts[0][8] < 20 || counts[1][8] < 20)) {
        if (auto p = stream1_.Receive(milliseconds(10))) ++counts[0][p->payload_type];
        if (auto p = stream2_.Receive(milliseconds(10))) ++counts[1][p->payload_type];
    }
    EXPECT_GE(counts[0][8], 20) << "stream 1 (what the recorded call sends)";
    EXPECT_GE(counts[1][8], 20) << "stream 2 (what the recorded call receives)";
    EXPECT_EQ(counts[0].size(), 1u);
    EXPECT_EQ(counts[1].size(), 1u);

    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, kStateBound));
    kiv::test::PumpAll();

    const auto ringing = sink_->Of(kOnServerConnectingREC);
    ASSERT_EQ(ringing.size(), 1u);
    EXPECT_EQ(ringing[0].args, (std::vector<std::string>{session, "0", "180", "Ringing"}));
    const auto answered = sink_->Of(kOnServerConnectedREC);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].args, (std::vector<std::string>{session, "0"}));
    ExpectOnlySession(session);

    const auto invites = Sent("INVITE sip:");
    ASSERT_FALSE(invites.empty());
    const std::string& invite = invites[0];
    EXPECT_NE(invite.find("Content-Type: multipart/mixed; boundary=unique-boundary-1"),
              std::string::npos)
        << invite;
    EXPECT_NE(invite.find("a=sendonly"), std::string::npos);
    const size_t label1 = invite.find("a=label:");
    const size_t label2 = invite.find("a=label:", label1 + 1);
    ASSERT_NE(label2, std::string::npos);
    EXPECT_NE(invite.substr(label1, invite.find('\r', label1) - label1),
              invite.substr(label2, invite.find('\r', label2) - label2));
    const Metadata m = ReadMetadata(MetadataPart(invite));
    EXPECT_TRUE(m.well_formed) << MetadataPart(invite);
    EXPECT_EQ(m.datamode, "complete");
    EXPECT_FALSE(m.session_id.empty());
    EXPECT_TRUE(m.session_associate_time);
    EXPECT_EQ(m.participants, 2);
    EXPECT_EQ(m.aors.size(), 2u);
    EXPECT_EQ(m.names.size(), 2u);
    EXPECT_EQ(m.sends, m.stream_ids);
    EXPECT_EQ(m.labels.size(), 2u);
    EXPECT_EQ(m.modes, (std::vector<std::string>{"separate", "separate"}));
    EXPECT_EQ(m.calling_party, (std::vector<std::string>{"true", "false"}));

    const auto byes = Sent("BYE sip:");
    ASSERT_FALSE(byes.empty());
    const Metadata closing = ReadMetadata(byes[0].substr(byes[0].find("<?xml")));
    EXPECT_TRUE(closing.well_formed);
    EXPECT_EQ(closing.datamode, "partial");
    EXPECT_EQ(closing.session_id, m.session_id);
    EXPECT_EQ(closing.stream_ids, m.stream_ids);
    EXPECT_EQ(closing.sends, m.sends);
}

// Tones through a bridged session whose phones are the test's sockets: alice
// (the recorded call) sends 1000 Hz, bob 400 Hz, both A-law made by sox at 0.3
// of full scale. Stream 1 carries what the recorded call sends (bob's tone on
// its way to alice), stream 2 what it receives (alice's tone), each alone and
// at the level sent, in the server's codec: A-law as the calls, or mu-law.
class RecordingToneTest : public RecordingClientInteropTest,
                          public ::testing::WithParamInterface<int> {
  protected:
    std::string Tone(const std::string& name, double frequency) {
        const std::string raw = dir_ + "/" + name + ".al";
        const kiv::test::ToolResult made = kiv::test::RunTool(
            {kiv::test::FindProgram("sox"), "-n", "-r", "8000", "-c", "1", "-e", "a-law", "-t",
             "raw", raw, "synth", "4", "sine", std::to_string(frequency), "vol", "0.3"});
        EXPECT_EQ(made.exit_code, 0) << made.output;
        std::ifstream in(raw, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_P(RecordingToneTest, EachStreamCarriesOneDirectionsToneAtItsLevel) {
    const int codec = GetParam();
    constexpr double kAliceHz = 1000;
    constexpr double kBobHz = 400;
    constexpr size_t kFrame = 160;
    const std::string alice_tone = Tone("alice", kAliceHz);
    const std::string bob_tone = Tone("bob", kBobHz);
    ASSERT_GE(alice_tone.size(), kFrame * 100);
    ASSERT_GE(bob_tone.size(), kFrame * 100);

    RegisterAndRun(
        server_, "rec-server.xml", "rec", "secret-r",
        Traced({"-key", "rtp1", std::to_string(stream1_.Port()), "-key", "rtp2",
                std::to_string(stream2_.Port()), "-key", "codec", std::to_string(codec)}));
    RtpEndpoint bob_rtp;
    const std::string bob_log = dir_ + "/bob.log";
    const std::string alice_log = dir_ + "/alice.log";
    RegisterAndRun(
        callee_, "rec-callee-tone.xml", "bob", "secret-b",
        {"-key", "rtp_port", std::to_string(bob_rtp.Port()), "-trace_logs", "-log_file", bob_log});
    ASSERT_TRUE(
        StartSipp(caller_, "room-caller.xml", "alice", "secret-a",
                  {"-key", "callee", "bob", "-key", "display", "Alice A", "-key", "rtp_port",
                   std::to_string(alice_rtp_.Port()), "-trace_logs", "-log_file", alice_log},
                  kiv::test::FreeUdpPort()));
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] {
            return !sink_->Of(kOnCallSessionConnected).empty() && LoggedServerPort(alice_log) &&
                   LoggedServerPort(bob_log);
        },
        kStateBound))
        << caller_.Output() << callee_.Output();
    const std::string session = sink_->Of(kOnCallSessionConnected)[0].args[0];
    const uint16_t alice_to = *LoggedServerPort(alice_log);
    const uint16_t bob_to = *LoggedServerPort(bob_log);
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerConnectedREC).empty(); }, kStateBound));

    // Both phones talk for 2.5 s, and on until each stream has brought 1.5 s
    // of samples (at most 20 s: the recording's streams may start late on a
    // loaded machine); the streams are decoded as they arrive, the first
    // 300 ms dropped while the graph settles.
    std::vector<int16_t> heard[2];
    std::map<int, int> types[2];
    size_t pos = 0;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    const auto talking = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const bool enough = heard[0].size() >= 12000u && heard[1].size() >= 12000u;
        return elapsed < milliseconds(2500) || (!enough && elapsed < seconds(20));
    };
    while (talking()) {
        // Every frame that is due goes out now: a pass that a busy machine
        // made longer than a frame must not leave the phones behind the time.
        const auto now = std::chrono::steady_clock::now();
        while (now >= next) {
            next += milliseconds(20);
            if (pos + kFrame > alice_tone.size() || pos + kFrame > bob_tone.size()) pos = 0;
            alice_rtp_.Send(alice_to, alice_tone.substr(pos, kFrame));
            bob_rtp.Send(bob_to, bob_tone.substr(pos, kFrame));
            pos += kFrame;
        }
        const bool settled = std::chrono::steady_clock::now() > start + milliseconds(300);
        RtpEndpoint* streams[2] = {&stream1_, &stream2_};
        for (int i = 0; i < 2; ++i) {
            while (auto p = streams[i]->Receive(milliseconds(0))) {
                ++types[i][p->payload_type];
                if (!settled) continue;
                for (char c : p->payload) {
                    const auto byte = static_cast<uint8_t>(c);
                    heard[i].push_back(p->payload_type == 0 ? UlawToLinear(byte)
                                                            : kiv::test::AlawToLinear(byte));
                }
            }
        }
        alice_rtp_.Drain();
        bob_rtp.Drain();
        kiv::PumpUntil([] { return false; }, milliseconds(2));
    }

    // A sine at 0.3 of full scale has an amplitude near 9,830.
    constexpr double kSent = 0.3 * 32768;
    struct Expect {
        const char* what;
        int stream;
        double tone;
        double other;
    };
    const Expect expects[] = {
        {"stream 1: what alice's call sends (bob's tone)", 0, kBobHz, kAliceHz},
        {"stream 2: what alice's call receives (alice's tone)", 1, kAliceHz, kBobHz},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(types[e.stream].size(), 1u);
        EXPECT_EQ(types[e.stream].begin()->first, codec);
        ASSERT_GT(heard[e.stream].size(), 8000u) << "at least one second of samples";
        const double level = kiv::test::ToneAmplitude(heard[e.stream], e.tone);
        EXPECT_GT(level, kSent * 0.8);
        EXPECT_LT(level, kSent * 1.2);
        EXPECT_LT(kiv::test::ToneAmplitude(heard[e.stream], e.other), 400);
    }

    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(std::stol(session), &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingToneTest, ::testing::Values(8, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("ToMuLaw")
                                                    : std::string("SameALaw");
                         });

// A session of one call: what its caller sends reaches the server's second
// stream (what the recorded call receives). Her phone talks once the
// recording leg is up.
TEST_F(RecordingClientInteropTest, SessionOfOneCallForksWhatItsCallReceives) {
    answer_alone_ = true;
    VARIANT_BOOL logging = 0;
    engine_->DiagnosticLogSIP(-1, 0, &logging);
    ASSERT_EQ(logging, 1);
    RegisterAndRun(server_, "rec-server.xml", "rec", "secret-r",
                   Traced({"-key", "rtp1", std::to_string(stream1_.Port()), "-key", "rtp2",
                           std::to_string(stream2_.Port()), "-key", "codec", "8"}));
    ASSERT_TRUE(StartSipp(caller_, "bridge-caller-pcap.xml", "alice", "secret-a",
                          {"-key", "callee", "nobody", "-key", "display", "Alice A", "-key",
                           "rtp_port", std::to_string(alice_rtp_.Port())},
                          kiv::test::FreeUdpPort()));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionCreated).empty(); }, kStateBound));
    const std::string session = sink_->Of(kOnCallSessionCreated)[0].args[0];
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerConnectedREC).empty(); }, kStateBound));
    ASSERT_TRUE(LetAliceTalk());
    std::map<int, int> received;
    const auto until = std::chrono::steady_clock::now() + seconds(3);
    while (std::chrono::steady_clock::now() < until && received[8] < 20) {
        if (auto p = stream2_.Receive(milliseconds(10))) ++received[p->payload_type];
    }
    EXPECT_GE(received[8], 20);
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    ExpectOnlySession(session);
}

// A server that wants mu-law: the fork re-encodes the call's A-law for both
// streams.
TEST_F(RecordingClientInteropTest, ForkSendsTheServersFirstCodec) {
    RegisterAndRun(server_, "rec-server.xml", "rec", "secret-r",
                   Traced({"-key", "rtp1", std::to_string(stream1_.Port()), "-key", "rtp2",
                           std::to_string(stream2_.Port()), "-key", "codec", "0"}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerConnectedREC).empty(); }, kStateBound));
    ASSERT_TRUE(LetAliceTalk());
    std::map<int, int> counts[2];
    const auto until = std::chrono::steady_clock::now() + seconds(3);
    while (std::chrono::steady_clock::now() < until && (counts[0][0] < 20 || counts[1][0] < 20)) {
        if (auto p = stream1_.Receive(milliseconds(10))) ++counts[0][p->payload_type];
        if (auto p = stream2_.Receive(milliseconds(10))) ++counts[1][p->payload_type];
    }
    EXPECT_GE(counts[0][0], 20);
    EXPECT_GE(counts[1][0], 20);
    EXPECT_EQ(counts[0].size(), 1u) << "only mu-law";
    EXPECT_EQ(counts[1].size(), 1u) << "only mu-law";
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
}

// The server hangs up: the recorded session hears it, its BYE is answered
// and the session goes on; its close sends the server nothing more.
TEST_F(RecordingClientInteropTest, ServerHangupReachesTheRecordedSession) {
    RegisterAndRun(server_, "rec-server-hangup.xml", "rec", "secret-r",
                   Traced({"-key", "rtp1", std::to_string(stream1_.Port()), "-key", "rtp2",
                           std::to_string(stream2_.Port()), "-key", "codec", "8"}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerHungupREC).empty(); }, kStateBound));
    EXPECT_EQ(sink_->Of(kOnServerHungupREC)[0].args, (std::vector<std::string>{session, "0"}));
    EXPECT_TRUE(sink_->Of(kOnCallSessionClosed).empty()) << "the recorded session goes on";
    ASSERT_TRUE(LetAliceTalk());
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, kStateBound));
    EXPECT_TRUE(Sent("BYE sip:8123@").empty()) << "no BYE reached the server";
    ExpectOnlySession(session);
}

// A busy server: the failure reaches the recorded session with its code and
// reason and the leg ends; the host's extension data stands in both
// participants in place of the default block.
TEST_F(RecordingClientInteropTest, BusyServerFailsTheRecordingAndTheHostsExtensionDataIsSent) {
    RegisterAndRun(server_, "rec-server-busy.xml", "rec", "secret-r", Traced({}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    VARIANT_BOOL ok = 0;
    BSTR ext = B("<extensiondata xmlns:x=\"urn:example:x\"><x:tag>host</x:tag></extensiondata>");
    engine_->SetExtDataREC(std::stol(session), 0, ext, &ok);
    SysFreeString(ext);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(LetAliceTalk());
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerFailedREC).empty(); }, kStateBound));
    const auto failed = sink_->Of(kOnServerFailedREC);
    EXPECT_EQ(failed[0].args, (std::vector<std::string>{session, "0", "486", "Busy Here"}));
    const auto invites = Sent("INVITE sip:");
    ASSERT_FALSE(invites.empty());
    const Metadata m = ReadMetadata(MetadataPart(invites[0]));
    EXPECT_TRUE(m.well_formed);
    EXPECT_EQ(m.host_tags, (std::vector<std::string>{"host", "host"}));
    EXPECT_TRUE(m.calling_party.empty());
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ExpectOnlySession(session);
}

// A server that only rings: the leg's ring timeout reaches the session as a
// recording timeout, and the leg is cancelled (checked by SIPp).
TEST_F(RecordingClientInteropTest, SilentServerTimesOutAndTheLegIsCancelled) {
    RegisterAndRun(server_, "rec-server-silent.xml", "rec", "secret-r", Traced({}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(Connect(std::stol(session), -1, 3001, "rec", 2), 0);
    // Her call lasts past the leg's two seconds of ringing.
    ASSERT_TRUE(LetAliceTalk());
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnServerTimeoutREC).empty(); }, kStateBound));
    // ChannelId -1 records channel 1's call.
    EXPECT_EQ(sink_->Of(kOnServerTimeoutREC)[0].args, (std::vector<std::string>{session, "1"}));
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
}

// Closing the recorded session while the server still rings cancels the leg
// (the server's scenario waits for the CANCEL).
TEST_F(RecordingClientInteropTest, ClosingTheRecordedSessionWhileTheServerRingsCancelsTheLeg) {
    RegisterAndRun(server_, "rec-server-silent.xml", "rec", "secret-r", Traced({}));
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(Connect(std::stol(session), 0, 3001, "rec"), 0);
    ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnServerConnectingREC).empty(); },
                                   kStateBound));
    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(std::stol(session), &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(WaitFor(server_), 0) << server_.Output();
    EXPECT_FALSE(Sent("CANCEL sip:8123@").empty());
    EXPECT_TRUE(sink_->Of(kOnServerTimeoutREC).empty());
    EXPECT_TRUE(sink_->Of(kOnServerFailedREC).empty());
}

// Refusals: no peer type, an unknown server, an empty channel, an unknown
// session; none places a call.
TEST_F(RecordingClientInteropTest, RefusedConnectsPlaceNoCall) {
    RegisterAndRun(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"});
    const std::string session = BridgedSession();
    ASSERT_FALSE(session.empty());
    const LONG s = std::stol(session);
    struct Case {
        const char* what;
        LONG session;
        LONG channel;
        LONG peer_type;
        const char* peer;
        LONG code;
    };
    const Case cases[] = {
        {"peer type 0", s, 0, 0, "rec", 247},
        {"unknown server", s, 0, 3001, "nobody", 253},
        {"unknown line", s, 0, 3002, "nowhere", 253},
        {"unknown session", s + 1000, 0, 3001, "rec", 251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Connect(c.session, c.channel, c.peer_type, c.peer), c.code);
    }
    EXPECT_TRUE(Sent("INVITE sip:").empty());
    ASSERT_TRUE(LetAliceTalk());
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
}

}  // namespace
