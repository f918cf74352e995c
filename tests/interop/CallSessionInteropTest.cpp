// Call sessions through the whole engine: a host creates the engine by class
// identifier, adds two users, authorises their registrations and, when one
// calls the other, accepts the session toward the callee with
// AcceptCallSession. SIPp plays both phones on 127.0.0.1 (the callee echoes
// RTP); the host checks the events of the session from creation to close.
// In the milestone case two baresip phones (Debian's baresip-core) take
// SIPp's place, each sending a tone sox made, and each recording has to carry
// the other's tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/LinphonecPhone.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/TwinklePhone.h"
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
constexpr DISPID kOnUnRegisterUser = 4;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionFailed = 6;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnCallSessionConnecting = 35;
constexpr DISPID kOnCallSessionLost = 36;
constexpr DISPID kOnCallSessionHangup = 37;
constexpr DISPID kOnCallSessionTimeout = 38;
constexpr DISPID kOnCallSessionCancelled = 39;
constexpr DISPID kOnCallSessionCreated = 44;
constexpr DISPID kOnCallSessionTransferBlind = 11;
constexpr DISPID kOnCallSessionTransfered = 43;
constexpr DISPID kOnKivErrorLog = 52;
constexpr DISPID kOnOutgoingDiagnosticLog = 25;
constexpr DISPID kOnIncomingDiagnosticLog = 26;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
}

class CallSessionInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        // The host's policy: authorise registrations, accept each incoming
        // call toward the user it dialled.
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnRegisterUser) {
                engine_->AuthRegister(std::stol(event.args[5]), &ok);
            } else if (event.dispid == kOnCallSessionConnected && close_on_connect_) {
                engine_->CloseCallSession(std::stol(event.args[0]), &ok);
            } else if (event.dispid == kOnCallSessionConnecting && ring_back_) {
                // The caller hears the callee ring.
                BSTR phrase = B("Ringing"), contact = B("");
                engine_->CallSessionSendStatusResponse(std::stol(event.args[0]), 180, phrase,
                                                       contact, &ok);
                SysFreeString(phrase);
                SysFreeString(contact);
            } else if (event.dispid == kOnCallSessionFailed && reject_on_failure_) {
                BSTR phrase = B(event.args[3]);
                engine_->RejectCallSession(std::stol(event.args[0]), std::stol(event.args[2]),
                                           phrase, &ok);
                SysFreeString(phrase);
            } else if (event.dispid == kOnIncomingCall && busy_at_once_) {
                // The caller's session has one leg: the host turns it away.
                BSTR phrase = B("Busy Here"), contact = B("");
                engine_->CallSessionSendStatusResponse(std::stol(event.args[0]), 486, phrase,
                                                       contact, &ok);
                SysFreeString(phrase);
                SysFreeString(contact);
                accepts_.push_back(ok);
            } else if (event.dispid == kOnCallSessionTransferBlind && !transfer_to_.empty()) {
                // The host takes the phone's blind transfer toward the user.
                BSTR empty = B(""), to = B(transfer_to_);
                engine_->AcceptTransferBlind(std::stol(event.args[0]), empty, empty, to, 3001, to,
                                             30, &ok);
                SysFreeString(empty);
                SysFreeString(to);
                transfer_accepts_.push_back(ok);
            } else if (event.dispid == kOnCallSessionConnected && split_on_connect_) {
                // The callee's leg goes to a session of its own.
                engine_->SplitCallSession(std::stol(event.args[0]), 1, &split_);
            } else if (event.dispid == kOnIncomingCall) {
                if (!undiallable_.empty()) {
                    // A first accept toward a user who cannot be dialled.
                    BSTR empty = B(""), nobody = B(undiallable_);
                    engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, nobody, 3001,
                                               nobody, 30, &ok);
                    SysFreeString(empty);
                    SysFreeString(nobody);
                    accepts_.push_back(ok);
                }
                // Answering alone: no number, no peer.
                BSTR empty = B(""), dial = B(answer_self_ ? "" : event.args[3]);
                engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, dial, 3001, dial,
                                           30, &ok);
                SysFreeString(empty);
                SysFreeString(dial);
                accepts_.push_back(ok);
                if (!ok) {
                    LONG code = 0;
                    engine_->GetKivErrorCode(&code);
                    ADD_FAILURE() << "AcceptCallSession failed with " << code;
                }
            }
            // alice's phone goes ahead once the host has handled the
            // connected session (above) and her ACK has passed.
            if (alice_go_ahead_) {
                if (event.dispid == kOnIncomingDiagnosticLog)
                    alice_go_ahead_->Logged(true, event.args[0], event.args[2]);
                if (event.dispid == kOnCallSessionConnected) host_connected_ = true;
                alice_go_ahead_->SendOnceReady(host_connected_);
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
        dir_ = kiv::test::MakeTempDir("kiv-sessions");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        for (ChildProcess* p : {&caller_, &callee_}) {
            if (p->Running()) p->Wait(seconds(1));
        }
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddUser(const char* name, const char* password) {
        VARIANT_BOOL ok = 0;
        BSTR n = B(name), p = B(password), c = B("2");
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok == 1;
    }

    // SIPp as user on the SIP port (0: a free one) with the scenario.
    bool StartSipp(ChildProcess& process, const std::string& scenario, const std::string& user,
                   const std::string& password, const std::vector<std::string>& extra,
                   uint16_t sip_port = 0) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return false;
        const uint16_t port = sip_port ? sip_port : kiv::test::FreeUdpPort();
        // SIPp's media ports (mp and mp + 2, both free) must not meet the SIP
        // port, which may be free between two runs of one phone.
        uint16_t media = 0;
        for (int tries = 0; tries < 50; ++tries) {
            media = kiv::test::FreeMediaPort();
            if (media != 0 && media != port && media + 1 != port && media + 2 != port &&
                media + 3 != port)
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
                                         std::to_string(port),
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
        // A request sent before SIPp binds its port is lost, and the engine
        // repeats it only seconds later: the phone must listen first. A
        // short scenario (a registration) can bind, run and end between two
        // looks at its port on a loaded machine: one that ended well started.
        bool bound = false;
        return process.Start(argv, dir_ + "/" + name + ".out", dir_) &&
               kiv::test::PumpFor(
                   [&] { return (bound = UdpPortBound(port)) || !process.Running(); },
                   seconds(60)) &&
               (bound || process.Wait(seconds(5)) == 0);
    }

    // Pumps the engine's events until the process ends (bounded); its exit code.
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
    // bob registers, then runs callee_scenario from the same port; alice
    // runs caller_scenario toward bob. Both must pass; the session must close.
    void RunCall(const std::string& caller_scenario, const std::string& callee_scenario,
                 const std::vector<std::string>& caller_keys) {
        const uint16_t bob_port = kiv::test::FreeUdpPort();
        if (!callee_scenario.empty()) {
            ChildProcess registration;
            ASSERT_TRUE(
                StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
            ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
            ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
            ASSERT_TRUE(
                StartSipp(callee_, callee_scenario, "bob", "secret-b", {"-rtp_echo"}, bob_port));
        }
        std::vector<std::string> keys = {"-key", "callee", "bob", "-key", "display", "Alice A"};
        keys.insert(keys.end(), caller_keys.begin(), caller_keys.end());
        ASSERT_TRUE(StartSipp(caller_, caller_scenario, "alice", "secret-a", keys));
        EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
        if (!callee_scenario.empty()) {
            EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
        }
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); },
                                       seconds(10)));
        kiv::test::PumpAll();
    }
    // alice's phone (bridge-caller-pcap.xml) waits for the test's go-ahead:
    // the engine's log of incoming SIP messages shows the test her ACK.
    void AliceWaitsForTheGoAhead() {
        VARIANT_BOOL logging = 0;
        engine_->DiagnosticLogSIP(-1, 0, &logging);
        ASSERT_EQ(logging, 1);
        alice_go_ahead_.emplace(kiv::test::GoAhead::Phone::kCaller);
    }
    // The caller's linphonec dials the user through the engine; true once
    // the host saw the session connect and both phones show their call
    // connected (bounded for a loaded machine).
    bool LinphonecCallConnects(const kiv::test::LinphonecPhone& caller,
                               const kiv::test::LinphonecPhone& callee, const std::string& user) {
        return caller.Command("call sip:" + user + "@127.0.0.1:" + std::to_string(port_)) &&
               kiv::test::PumpFor(
                   [&] {
                       return !sink_->Of(kOnCallSessionConnected).empty() &&
                              caller.Showed("connected") && callee.Showed("connected");
                   },
                   seconds(60));
    }
    // The session's events in order, repeats of one event counted once.
    std::vector<DISPID> Sequence() const {
        std::vector<DISPID> order;
        for (DISPID d : SessionEvents()) {
            if (order.empty() || order.back() != d) order.push_back(d);
        }
        return order;
    }
    std::vector<DISPID> SessionEvents() const {
        std::vector<DISPID> out;
        for (const FiredEvent& e : sink_->events) {
            if (e.dispid != kOnRegisterUser && e.dispid != kOnRegisterUserSuccess &&
                e.dispid != kOnUnRegisterUser) {
                out.push_back(e.dispid);
            }
        }
        return out;
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    ChildProcess caller_;
    ChildProcess callee_;
    std::vector<VARIANT_BOOL> accepts_;
    bool close_on_connect_ = false;
    bool reject_on_failure_ = false;
    bool answer_self_ = false;
    bool ring_back_ = false;
    bool busy_at_once_ = false;
    bool split_on_connect_ = false;
    std::string transfer_to_;  // a blind transfer is accepted toward this user
    std::vector<VARIANT_BOOL> transfer_accepts_;
    LONG split_ = 0;
    std::optional<kiv::test::GoAhead> alice_go_ahead_;
    bool host_connected_ = false;  // the host has handled a connected session
    std::string undiallable_;
    uint16_t port_ = 0;
    std::string dir_;
};

// alice calls bob through the engine: the host accepts toward bob, bob rings
// and answers, alice hangs up after two seconds.
TEST_F(CallSessionInteropTest, TwoRegisteredUsersTalkThroughAnAcceptedSession) {
    // bob registers, then answers from the same port.
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(
        StartSipp(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"}, bob_port));
    ASSERT_TRUE(StartSipp(caller_, "bridge-caller.xml", "alice", "secret-a",
                          {"-key", "callee", "bob", "-key", "display", "Alice A"}));
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));
    kiv::test::PumpAll();

    ASSERT_EQ(accepts_, std::vector<VARIANT_BOOL>{1});
    const auto created = sink_->Of(kOnCallSessionCreated);
    ASSERT_EQ(created.size(), 1u);
    const std::string session = created[0].args[0];
    EXPECT_EQ(created[0].args[1], "1001");
    const auto incoming = sink_->Of(kOnIncomingCall);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].args[0], session);
    EXPECT_EQ(incoming[0].args[1], "Alice A");
    EXPECT_EQ(incoming[0].args[2], "alice");
    EXPECT_EQ(incoming[0].args[3], "bob");
    EXPECT_EQ(incoming[0].args[4], "3001");
    EXPECT_EQ(incoming[0].args[5], "alice");
    EXPECT_EQ(incoming[0].args[6], "SIPp caller");
    EXPECT_EQ(incoming[0].args[7], "127.0.0.1");
    // bob's 180 reaches the host as progress of channel 1.
    const auto connecting = sink_->Of(kOnCallSessionConnecting);
    ASSERT_FALSE(connecting.empty());
    EXPECT_EQ(connecting[0].args[0], session);
    EXPECT_EQ(connecting[0].args[1], "1");
    EXPECT_EQ(connecting[0].args[2], "180");
    EXPECT_TRUE(sink_->Of(kOnCallSessionFailed).empty());
    // In order: created, incoming, progress, connected, hang-up, closed 2001.
    const std::vector<DISPID> events = SessionEvents();
    std::vector<DISPID> order;
    for (DISPID d : events) {
        if (order.empty() || order.back() != d) order.push_back(d);
    }
    const std::vector<DISPID> expected = {kOnCallSessionCreated,    kOnIncomingCall,
                                          kOnCallSessionConnecting, kOnCallSessionConnected,
                                          kOnCallSessionHangup,     kOnCallSessionClosed};
    EXPECT_EQ(order, expected);
    const auto hangup = sink_->Of(kOnCallSessionHangup);
    ASSERT_EQ(hangup.size(), 1u);
    EXPECT_EQ(hangup[0].args[1], "0");
    const auto closed = sink_->Of(kOnCallSessionClosed);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], session);
    EXPECT_EQ(closed[0].args[2], "2001");
}

// The same path with media: alice's SIPp plays sip-tester's A-law capture
// into the engine, bob's SIPp echoes RTP, and the echo comes back through the
// engine to the media port alice's offer named, the test's own RTP endpoint.
// Her phone talks once the host has handled the connected session.
TEST_F(CallSessionInteropTest, TheCallersCaptureReachesTheCalleeAndItsEchoComesBack) {
    const std::vector<std::string> capture = kiv::test::G711aPayloads();
    ASSERT_GT(capture.size(), 50u);
    AliceWaitsForTheGoAhead();
    kiv::test::RtpEndpoint media;
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(
        StartSipp(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"}, bob_port));
    ASSERT_TRUE(StartSipp(caller_, "bridge-caller-pcap.xml", "alice", "secret-a",
                          {"-key", "callee", "bob", "-key", "display", "Alice A", "-key",
                           "rtp_port", std::to_string(media.Port())}));
    // Events pumped while the call lasts; what arrives at alice's media port
    // is read between the pumps (bounded by the caller's run).
    std::vector<kiv::test::RtpPacket> echoed;
    const auto until = std::chrono::steady_clock::now() + seconds(60);
    while (caller_.Running() && std::chrono::steady_clock::now() < until) {
        kiv::PumpUntil([] { return false; }, milliseconds(20));
        while (auto packet = media.Receive(milliseconds(0))) echoed.push_back(*packet);
    }
    EXPECT_EQ(caller_.Wait(seconds(5)), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));
    kiv::test::PumpAll();

    EXPECT_TRUE(alice_go_ahead_->Sent()) << "alice's phone got no go-ahead";
    const auto incoming = sink_->Of(kOnIncomingCall);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].args[1], "Alice A");
    EXPECT_EQ(incoming[0].args[2], "alice");
    EXPECT_EQ(incoming[0].args[3], "bob");
    EXPECT_EQ(incoming[0].args[4], "3001");
    EXPECT_EQ(incoming[0].args[5], "alice");
    EXPECT_EQ(incoming[0].args[6], "SIPp caller");
    EXPECT_EQ(incoming[0].args[7], "127.0.0.1");
    ASSERT_TRUE(sink_->Of(kOnCallSessionConnected).size() == 1u);
    EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2001");
    // The capture went to bob and his echo back to alice: A-law packets
    // carrying the capture's own payloads.
    ASSERT_GT(echoed.size(), 50u);
    size_t from_capture = 0;
    for (const kiv::test::RtpPacket& packet : echoed) {
        EXPECT_EQ(packet.payload_type, 8);
        if (std::find(capture.begin(), capture.end(), packet.payload) != capture.end()) {
            ++from_capture;
        }
    }
    EXPECT_GT(from_capture, 50u);
}

// AcceptCallSession rows through the host: the first accept goes toward carol,
// a configured user who never registered, and fails with the session left as
// it was; the caller keeps waiting, and the second accept toward bob works.
// Both accepts leave the caller name and id empty, so bob's INVITE carries
// alice's own (display name and user of her call's From).
TEST_F(CallSessionInteropTest, AnAcceptThatCannotDialLeavesTheCallerWaitingForTheNext) {
    ASSERT_TRUE(AddUser("carol", "secret-c"));
    undiallable_ = "carol";
    const std::string trace = dir_ + "/bob-messages.log";
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(StartSipp(callee_, "bridge-callee.xml", "bob", "secret-b",
                          {"-rtp_echo", "-trace_msg", "-message_file", trace}, bob_port));
    ASSERT_TRUE(StartSipp(caller_, "bridge-caller.xml", "alice", "secret-a",
                          {"-key", "callee", "bob", "-key", "display", "Alice A"}));
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));
    kiv::test::PumpAll();

    EXPECT_EQ(accepts_, (std::vector<VARIANT_BOOL>{0, 1}));
    // The failed accept is logged; it neither failed nor closed the session.
    const std::vector<DISPID> expected = {kOnCallSessionCreated,   kOnIncomingCall,
                                          kOnKivErrorLog,          kOnCallSessionConnecting,
                                          kOnCallSessionConnected, kOnCallSessionHangup,
                                          kOnCallSessionClosed};
    EXPECT_EQ(Sequence(), expected);
    const auto logged = sink_->Of(kOnKivErrorLog);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].args[0], "AcceptCallSession");
    EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2001");
    // The caller defaults: bob's INVITE is from alice as her phone named herself.
    std::ifstream in(trace);
    std::string line;
    std::string from;
    while (std::getline(in, line) && from.empty()) {
        if (line.rfind("From:", 0) == 0) from = line;
    }
    EXPECT_EQ(from.substr(0, from.find(";tag=")), "From: \"Alice A\" <sip:alice@127.0.0.1>");
}

// SplitCallSession through the host: when the call connects, the host splits
// bob's leg (channel 1) into a session of its own, announced with
// OnCallSessionCreated 1003 and holding bob on channel 1 with channel 0 free.
// alice's hang-up then ends only her session; the host closes bob's. Her
// phone talks and hangs up once the host has split the call.
TEST_F(CallSessionInteropTest, ASplitOfTheCalleesLegIsAnnouncedAsANewSession) {
    split_on_connect_ = true;
    AliceWaitsForTheGoAhead();
    kiv::test::RtpEndpoint media;
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(
        StartSipp(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"}, bob_port));
    ASSERT_TRUE(StartSipp(caller_, "bridge-caller-pcap.xml", "alice", "secret-a",
                          {"-key", "callee", "bob", "-key", "display", "Alice A", "-key",
                           "rtp_port", std::to_string(media.Port())}));
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));

    EXPECT_TRUE(alice_go_ahead_->Sent()) << "alice's phone got no go-ahead";
    const auto created = sink_->Of(kOnCallSessionCreated);
    ASSERT_EQ(created.size(), 2u);
    const std::string first = created[0].args[0];
    EXPECT_EQ(created[0].args[1], "1001");
    ASSERT_GT(split_, 0);
    EXPECT_EQ(created[1].args[0], std::to_string(split_));
    EXPECT_EQ(created[1].args[1], "1003");
    EXPECT_NE(created[1].args[0], first);
    LONG peer_type = 0;
    engine_->GetCallSessionPeerType(split_, 1, &peer_type);
    EXPECT_EQ(peer_type, 3001);
    engine_->GetCallSessionPeerType(split_, 0, &peer_type);
    LONG code = 0;
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 251);
    // alice's session closed on her hang-up; bob is still in his.
    const auto closed = sink_->Of(kOnCallSessionClosed);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], first);
    EXPECT_EQ(closed[0].args[2], "2001");
    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(split_, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return sink_->Of(kOnCallSessionClosed).size() == 2u; },
                                   seconds(10)));
    const auto both = sink_->Of(kOnCallSessionClosed);
    EXPECT_EQ(both[1].args[0], std::to_string(split_));
    EXPECT_EQ(both[1].args[2], "2009");
}

using kiv::test::BaresipPhone;
using kiv::test::Frequency;
using kiv::test::RmsDbfs;

// The milestone: two baresip phones registered as alice and bob; alice dials
// bob, the host accepts the session toward bob, bob answers by himself, each
// sends its tone (alice 1 kHz, bob 600 Hz) and, after a few seconds, alice
// hangs up. Each recording carries the other's tone at its level from the
// moment it starts to its end, and the host saw the session from creation to
// close with 2001.
TEST_F(CallSessionInteropTest, TwoBaresipPhonesHearEachOthersToneThroughTheEngine) {
    const std::string sox = kiv::test::FindProgram("sox");
    ASSERT_FALSE(sox.empty()) << "sox comes with tools/install-deps";
    ASSERT_FALSE(kiv::test::FindProgram("baresip").empty());
    // Thirty seconds of each tone, peak -10 dBFS (RMS -13 dBFS).
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/1000.wav", 1000));
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/600.wav", 600));

    BaresipPhone bob;
    BaresipPhone alice;
    ASSERT_TRUE(bob.Start(dir_ + "/bob", "bob", "secret-b", port_, dir_ + "/600.wav", true));
    ASSERT_TRUE(
        alice.Start(dir_ + "/alice", "alice", "secret-a", port_, dir_ + "/1000.wav", false));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Registered("alice") && Registered("bob"); }, seconds(15)))
        << alice.process.Output() << bob.process.Output();
    ASSERT_TRUE(alice.Command("/dial sip:bob@127.0.0.1:" + std::to_string(port_)));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionConnected).empty(); },
                                   seconds(15)))
        << alice.process.Output() << bob.process.Output();
    // A few seconds of talk as both phones record it, while the engine's events flow.
    EXPECT_TRUE(kiv::test::TalkFor({&alice, &bob}, 4, kiv::test::PumpFor));
    // alice hangs up. A phone stopped instead may be killed, on a loaded
    // machine, before it has sent its BYE.
    ASSERT_TRUE(alice.Command("/hangup"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(30)))
        << alice.process.Output() << bob.process.Output();
    alice.process.Kill();
    bob.process.Kill();
    kiv::test::PumpAll();

    ASSERT_EQ(accepts_, std::vector<VARIANT_BOOL>{1});
    const auto created = sink_->Of(kOnCallSessionCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[1], "1001");
    const auto incoming = sink_->Of(kOnIncomingCall);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].args[2], "alice");
    EXPECT_EQ(incoming[0].args[3], "bob");
    const auto connecting = sink_->Of(kOnCallSessionConnecting);
    ASSERT_FALSE(connecting.empty());
    EXPECT_EQ(connecting[0].args[1], "1");
    EXPECT_EQ(Sequence(), (std::vector<DISPID>{kOnCallSessionCreated, kOnIncomingCall,
                                               kOnCallSessionConnecting, kOnCallSessionConnected,
                                               kOnCallSessionHangup, kOnCallSessionClosed}));
    const auto closed = sink_->Of(kOnCallSessionClosed);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[2], "2001");

    // Each heard the other's tone at its level, in 20 ms blocks from the
    // first loud block to the last but a few (the end of a recording may cut
    // a packet short).
    const double level = 20.0 * std::log10(std::pow(10.0, -10.0 / 20.0) / std::sqrt(2.0));
    struct Ear {
        const char* who;
        const BaresipPhone* phone;
        double frequency;
    };
    for (const Ear& ear :
         {Ear{"alice hears bob", &alice, 600.0}, Ear{"bob hears alice", &bob, 1000.0}}) {
        SCOPED_TRACE(ear.who);
        const std::vector<int16_t> heard = ear.phone->Heard();
        constexpr size_t kBlock = 160;
        ASSERT_GT(heard.size(), 8000u * 2) << ear.phone->process.Output();
        size_t first = 0;
        while (first + kBlock <= heard.size() && RmsDbfs(heard, first, kBlock) < level - 6)
            first += kBlock;
        const size_t last = heard.size() - 5 * kBlock;
        ASSERT_LT(first + 8000u * 2, last) << "under two seconds of tone";
        int quiet_blocks = 0;
        for (size_t at = first; at + kBlock <= last; at += kBlock) {
            if (std::abs(RmsDbfs(heard, at, kBlock) - level) > 2.0) ++quiet_blocks;
        }
        EXPECT_EQ(quiet_blocks, 0);
        EXPECT_NEAR(Frequency(heard, first, last - first), ear.frequency, 5.0);
        EXPECT_NEAR(RmsDbfs(heard, first, last - first), level, 1.0);
    }
}

// A blind transfer between real phones: alice (1 kHz) calls bob (600 Hz),
// bob transfers alice to carol with baresip's own transfer command, and the
// host accepts toward carol. When carol's phone answers (400 Hz), alice ends
// up hearing carol and bob's leg ends. When carol is a login without a
// registered phone the accept fails and bob's phone hears "480"; the engine
// ends nobody (baresip 1.0 then hangs up by itself; that bob keeps the call
// and hears alice again is shown with linphonec in
// LinphonecBlindTransferReachesTheTargetOrGivesTheCallBack and with SIPp in
// BlindTransferOutcomes).
TEST_F(CallSessionInteropTest, BaresipBlindTransferReachesTheTargetOrGivesTheCallBack) {
    ASSERT_FALSE(kiv::test::FindProgram("sox").empty()) << "sox comes with tools/install-deps";
    ASSERT_FALSE(kiv::test::FindProgram("baresip").empty());
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/1000.wav", 1000));
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/600.wav", 600));
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/400.wav", 400));
    ASSERT_TRUE(AddUser("carol", "secret-c"));
    transfer_to_ = "carol";
    struct Case {
        const char* name;
        bool carol_registered;
    } cases[] = {{"carol answers", true}, {"carol has no phone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        transfer_accepts_.clear();
        const std::string run = dir_ + "/" + (c.carol_registered ? "reachable" : "unreachable");
        BaresipPhone alice, bob, carol;
        ASSERT_TRUE(
            alice.Start(run + "/alice", "alice", "secret-a", port_, dir_ + "/1000.wav", false));
        ASSERT_TRUE(bob.Start(run + "/bob", "bob", "secret-b", port_, dir_ + "/600.wav", true));
        if (c.carol_registered) {
            ASSERT_TRUE(
                carol.Start(run + "/carol", "carol", "secret-c", port_, dir_ + "/400.wav", true));
        }
        ASSERT_TRUE(kiv::test::PumpFor(
            [&] {
                return Registered("alice") && Registered("bob") &&
                       (!c.carol_registered || Registered("carol"));
            },
            seconds(15)));
        ASSERT_TRUE(alice.Command("/dial sip:bob@127.0.0.1:" + std::to_string(port_)));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionConnected).empty(); },
                                       seconds(15)))
            << alice.process.Output() << bob.process.Output();
        kiv::test::PumpFor([] { return false; }, seconds(2));  // a moment of talk first
        ASSERT_TRUE(bob.Command("/transfer sip:carol@127.0.0.1:" + std::to_string(port_)));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !transfer_accepts_.empty(); }, seconds(15)))
            << bob.process.Output();
        if (c.carol_registered) {
            EXPECT_EQ(transfer_accepts_, std::vector<VARIANT_BOOL>{1});
            ASSERT_TRUE(kiv::test::PumpFor(
                [&] { return !sink_->Of(kOnCallSessionTransfered).empty(); }, seconds(20)))
                << carol.process.Output();
        } else {
            EXPECT_EQ(transfer_accepts_, std::vector<VARIANT_BOOL>{0});
        }
        if (!c.carol_registered) {
            // bob's phone hears the failure; baresip then ends the call itself.
            ASSERT_TRUE(kiv::test::PumpFor(
                [&] {
                    return bob.process.Output().find("transfer failed: 480") != std::string::npos;
                },
                seconds(15)))
                << bob.process.Output();
        }
        // Four seconds of whatever talk the transfer left, then alice hangs
        // up: of alice and carol's talk as both record it; without carol,
        // bob's phone may end its call itself meanwhile.
        if (c.carol_registered) {
            EXPECT_TRUE(kiv::test::TalkFor({&alice, &carol}, 4, kiv::test::PumpFor));
        } else {
            kiv::test::PumpFor([] { return false; }, seconds(4));
        }
        ASSERT_TRUE(alice.Command("/hangup"));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); },
                                       seconds(30)))
            << alice.process.Output();
        alice.process.Kill();
        bob.process.Kill();
        if (c.carol_registered) carol.process.Kill();
        kiv::test::PumpAll();

        // Each second of a recording: its level and tone, for the failure message.
        const auto profile = [](const BaresipPhone& phone) {
            const std::vector<int16_t> heard = phone.Heard();
            std::ostringstream out;
            out << heard.size() / 8000.0 << " s:";
            for (size_t at = 0; at + 8000 <= heard.size(); at += 8000) {
                out << " [" << static_cast<int>(kiv::test::RmsDbfs(heard, at, 8000)) << " dBFS "
                    << static_cast<int>(kiv::test::Frequency(heard, at, 8000)) << " Hz]";
            }
            return out.str();
        };
        if (c.carol_registered) {
            EXPECT_NEAR(kiv::test::TailTone(alice.Heard()), 400.0, 10.0) << profile(alice);
            EXPECT_NEAR(kiv::test::TailTone(carol.Heard()), 1000.0, 10.0) << profile(carol);
            // bob's leg ended when carol answered, before alice hung up.
            const auto hangups = sink_->Of(kOnCallSessionHangup);
            EXPECT_TRUE(hangups.empty() || hangups[0].args[1] != "1");
        } else {
            // The engine gave bob his call back and ended nobody: the hang-up
            // that closed the session is bob's own (baresip 1.0 ends a call
            // whose transfer failed), on his channel, after the failure.
            const auto hangups = sink_->Of(kOnCallSessionHangup);
            ASSERT_FALSE(hangups.empty());
            EXPECT_EQ(hangups[0].args[1], "1");
            // Each heard the other up to that point.
            EXPECT_GT(kiv::test::Frequency(alice.Heard(), 0, alice.Heard().size()), 590.0)
                << profile(alice);
            EXPECT_GT(kiv::test::Frequency(bob.Heard(), 0, bob.Heard().size()), 990.0)
                << profile(bob);
        }
        const auto closed = sink_->Of(kOnCallSessionClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[2], "2001");
    }
}

// Two linphonec phones call each other through the engine: alice's offer
// lists telephone events at 48000, 16000 and 8000 Hz, as linphone's does.
// The keys each presses during the call go as telephone events, and the far
// phone receives each one, in order, both ways.
TEST_F(CallSessionInteropTest, LinphonecKeysAsTelephoneEventsReachTheFarPhone) {
    ASSERT_FALSE(kiv::test::FindProgram("linphonec").empty())
        << "linphone-cli is installed by tools/install-deps";
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/1000.wav", 1000));
    VARIANT_BOOL ok = 0;
    engine_->DiagnosticLogSIP(-1, -1, &ok);
    ASSERT_EQ(ok, 1);
    kiv::test::LinphonecPhone alice, bob;
    alice.wait = bob.wait = kiv::test::PumpFor;
    ASSERT_TRUE(alice.Start(dir_ + "/alice", "alice", "secret-a", port_)) << alice.Output();
    ASSERT_TRUE(bob.Start(dir_ + "/bob", "bob", "secret-b", port_)) << bob.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Registered("alice") && Registered("bob"); }, seconds(60)))
        << alice.Output() << bob.Output();
    for (kiv::test::LinphonecPhone* phone : {&alice, &bob}) {
        ASSERT_TRUE(phone->UseFiles(dir_ + "/1000.wav", phone->Home() + "/heard.wav"));
    }
    ASSERT_TRUE(bob.Command("autoanswer enable"));
    ASSERT_TRUE(LinphonecCallConnects(alice, bob, "bob")) << alice.Output() << bob.Output();
    // What alice's phone offered, as the engine received it.
    std::string offer;
    for (const FiredEvent& e : sink_->Of(kOnIncomingDiagnosticLog)) {
        if (e.args[0].rfind("INVITE ", 0) == 0) offer = e.args[0];
    }
    for (const char* rate :
         {"telephone-event/48000", "telephone-event/16000", "telephone-event/8000"}) {
        EXPECT_NE(offer.find(rate), std::string::npos) << rate << "\n" << offer;
    }
    // Each key, once the far phone showed the one before: alice's reach bob
    // from her offer's events; bob's reach alice on the 8000-Hz type the
    // engine answered her with (a phone drops events on a type of another
    // rate).
    struct Keys {
        const char* name;
        kiv::test::LinphonecPhone* from;
        kiv::test::LinphonecPhone* to;
        std::string keys;
    };
    for (const Keys& k :
         {Keys{"alice to bob", &alice, &bob, "15#"}, Keys{"bob to alice", &bob, &alice, "2*9"}}) {
        SCOPED_TRACE(k.name);
        for (const char key : k.keys) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(k.from->Command(std::string(1, key)));
            EXPECT_TRUE(kiv::test::PumpFor(
                [&] { return k.to->Showed(std::string("Receiving tone ") + key); }, seconds(30)))
                << k.to->Output();
        }
    }
    ASSERT_TRUE(alice.Command("terminate"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(30)))
        << alice.Output() << bob.Output();
    // No key shown twice, none a phone made up.
    for (const kiv::test::LinphonecPhone* phone : {&alice, &bob}) {
        const std::string shown = phone->Output();
        size_t tones = 0;
        for (size_t at = shown.find("Receiving tone "); at != std::string::npos;
             at = shown.find("Receiving tone ", at + 1)) {
            ++tones;
        }
        EXPECT_EQ(tones, 3u) << shown;
    }
    alice.Stop();
    bob.Stop();
}

// twinkle as a key sender and receiver: twinkle alice calls linphonec bob
// (auto-answer) through the engine. Once both phones show the call
// connected, alice sends keys with twinkle's own dtmf command and bob types
// his (both send RFC 4733 events); each far phone shows every key, once, in
// the order sent.
TEST_F(CallSessionInteropTest, TwinkleKeysAsTelephoneEventsReachTheFarPhone) {
    ASSERT_FALSE(kiv::test::FindProgram("twinkle-console").empty())
        << "twinkle-console is installed by tools/install-deps";
    ASSERT_FALSE(kiv::test::FindProgram("linphonec").empty())
        << "linphone-cli is installed by tools/install-deps";
    ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/1000.wav", 1000));
    kiv::test::TwinklePhone alice;
    // twinkle drops the packets its audio thread was too late to send: on a
    // busy machine a stall of more than half a second took a whole key of
    // its default 100 ms. A key held 1.5 s still leaves its later packets.
    alice.extra_profile = "dtmf_duration=1500\n";
    kiv::test::LinphonecPhone bob;
    alice.wait = bob.wait = kiv::test::PumpFor;
    ASSERT_TRUE(alice.Start(dir_ + "/alice", "alice", "secret-a", port_)) << alice.Output();
    ASSERT_TRUE(bob.Start(dir_ + "/bob", "bob", "secret-b", port_)) << bob.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Registered("alice") && Registered("bob"); }, seconds(60)))
        << alice.Output() << bob.Output();
    ASSERT_TRUE(bob.UseFiles(dir_ + "/1000.wav", bob.Home() + "/heard.wav"));
    ASSERT_TRUE(bob.Command("autoanswer enable"));
    ASSERT_TRUE(alice.Command("call sip:bob@127.0.0.1:" + std::to_string(port_)));
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] {
            return !sink_->Of(kOnCallSessionConnected).empty() &&
                   alice.Showed("far end answered call") && bob.Showed("connected");
        },
        seconds(60)))
        << alice.Output() << bob.Output();
    // How each phone sends a key and shows one it received.
    struct Keys {
        const char* name;
        kiv::test::ConsolePhone* from;
        const char* send;
        kiv::test::ConsolePhone* to;
        const char* shown;
        std::string keys;
    };
    const Keys directions[] = {
        {"twinkle to linphonec", &alice, "dtmf ", &bob, "Receiving tone ", "15#"},
        {"linphonec to twinkle", &bob, "", &alice, "DTMF detected: ", "2*9"}};
    // Each key once the far phone showed the one before.
    for (const Keys& k : directions) {
        SCOPED_TRACE(k.name);
        for (const char key : k.keys) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(k.from->Command(k.send + std::string(1, key)));
            EXPECT_TRUE(kiv::test::PumpFor(
                [&] { return k.to->Showed(k.shown + std::string(1, key)); }, seconds(30)))
                << alice.Output() << bob.Output();
        }
    }
    ASSERT_TRUE(alice.Command("bye"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(30)))
        << alice.Output() << bob.Output();
    // Every key shown once, in the order sent, none made up.
    for (const Keys& k : directions) {
        SCOPED_TRACE(k.name);
        const std::string shown = k.to->Output();
        std::string received;
        for (size_t at = shown.find(k.shown); at != std::string::npos;
             at = shown.find(k.shown, at + 1)) {
            received += shown[at + std::strlen(k.shown)];
        }
        EXPECT_EQ(received, k.keys) << shown;
    }
    alice.Stop();
    bob.Stop();
}

// A blind transfer with linphonec as the transferor: alice (1 kHz) calls bob
// (600 Hz), bob transfers alice to carol with linphonec's own command, and
// the host accepts toward carol. When carol's phone answers (400 Hz), alice
// ends up hearing carol and bob's leg ends. When carol is a login without a
// registered phone the accept fails: bob's phone keeps its call and hears
// alice again, until alice hangs up.
TEST_F(CallSessionInteropTest, LinphonecBlindTransferReachesTheTargetOrGivesTheCallBack) {
    ASSERT_FALSE(kiv::test::FindProgram("sox").empty()) << "sox comes with tools/install-deps";
    ASSERT_FALSE(kiv::test::FindProgram("linphonec").empty())
        << "linphone-cli is installed by tools/install-deps";
    for (const char* tone : {"1000", "600", "400"}) {
        ASSERT_TRUE(kiv::test::MakeTone(dir_ + "/" + tone + ".wav", std::stoi(tone)));
    }
    ASSERT_TRUE(AddUser("carol", "secret-c"));
    transfer_to_ = "carol";
    VARIANT_BOOL ok = 0;
    engine_->DiagnosticLogSIP(-1, -1, &ok);
    ASSERT_EQ(ok, 1);
    struct Case {
        const char* name;
        bool carol_registered;
        const char* outcome;  // the last progress bob's phone is told
    } cases[] = {{"carol answers", true, "SIP/2.0 200"},
                 {"carol has no phone", false, "SIP/2.0 480"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        transfer_accepts_.clear();
        const std::string run = dir_ + "/" + (c.carol_registered ? "reachable" : "unreachable");
        kiv::test::LinphonecPhone alice, bob, carol;
        // The progress of the transfer sent to bob's phone, as NOTIFY bodies.
        const auto progress = [&] {
            std::vector<std::string> frags;
            for (const FiredEvent& e : sink_->Of(kOnOutgoingDiagnosticLog)) {
                const std::string& m = e.args[0];
                if (m.rfind("NOTIFY ", 0) != 0 || e.args[2] != std::to_string(bob.SipPort())) {
                    continue;
                }
                const size_t body = m.find("\r\n\r\n");
                if (body != std::string::npos) frags.push_back(m.substr(body + 4, 11));
            }
            return frags;
        };
        struct Party {
            kiv::test::LinphonecPhone* phone;
            const char* user;
            const char* password;
            const char* tone;
        };
        std::vector<Party> parties = {{&alice, "alice", "secret-a", "1000"},
                                      {&bob, "bob", "secret-b", "600"}};
        if (c.carol_registered) parties.push_back({&carol, "carol", "secret-c", "400"});
        for (const Party& p : parties) {
            p.phone->wait = kiv::test::PumpFor;
            ASSERT_TRUE(p.phone->Start(run + "/" + p.user, p.user, p.password, port_))
                << p.phone->Output();
            ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered(p.user); }, seconds(60)))
                << p.phone->Output();
            ASSERT_TRUE(
                p.phone->UseFiles(dir_ + "/" + p.tone + ".wav", p.phone->Home() + "/heard.wav"));
            ASSERT_TRUE(p.phone->Command("autoanswer enable"));
        }
        ASSERT_TRUE(LinphonecCallConnects(alice, bob, "bob")) << alice.Output() << bob.Output();
        kiv::test::PumpFor([] { return false; }, seconds(2));  // a moment of talk first
        ASSERT_TRUE(bob.Command("transfer sip:carol@127.0.0.1:" + std::to_string(port_)));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !transfer_accepts_.empty(); }, seconds(30)))
            << bob.Output();
        if (c.carol_registered) {
            EXPECT_EQ(transfer_accepts_, std::vector<VARIANT_BOOL>{1});
            ASSERT_TRUE(kiv::test::PumpFor(
                [&] { return !sink_->Of(kOnCallSessionTransfered).empty(); }, seconds(60)))
                << carol.Output() << bob.Output();
        } else {
            EXPECT_EQ(transfer_accepts_, std::vector<VARIANT_BOOL>{0});
        }
        // bob's phone is told "100 Trying", then the referred call's outcome.
        EXPECT_TRUE(kiv::test::PumpFor(
            [&] {
                const auto frags = progress();
                return !frags.empty() && frags.back() == c.outcome;
            },
            seconds(30)));
        const auto frags = progress();
        ASSERT_FALSE(frags.empty());
        EXPECT_EQ(frags.front(), "SIP/2.0 100");
        EXPECT_EQ(frags.back(), c.outcome);
        // Four seconds of whatever talk the transfer left, then alice hangs up.
        kiv::test::PumpFor([] { return false; }, seconds(4));
        ASSERT_TRUE(alice.Command("terminate"));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); },
                                       seconds(30)))
            << alice.Output() << bob.Output();
        // Each phone closes its recording as its call ends: stopped only after.
        EXPECT_TRUE(kiv::test::PumpFor(
            [&] {
                return std::all_of(parties.begin(), parties.end(),
                                   [](const Party& p) { return p.phone->Showed(" ended ("); });
            },
            seconds(30)));
        kiv::test::PumpAll();
        for (const Party& p : parties) p.phone->Stop();

        // What a phone decoded, as 8 kHz samples. linphone's jitter buffer
        // conceals and stretches audio on a loaded machine, which moves the
        // measured pitch by a few percent; the tones are 400 Hz apart.
        const auto heard = [&](const kiv::test::LinphonecPhone& phone) {
            return kiv::test::ReadWave(phone.Home() + "/heard.wav", phone.Home() + "/heard.raw");
        };
        constexpr double kTolerance = 40.0;
        if (c.carol_registered) {
            EXPECT_NEAR(kiv::test::TailTone(heard(alice)), 400.0, kTolerance);
            EXPECT_NEAR(kiv::test::TailTone(heard(carol)), 1000.0, kTolerance);
            // bob's leg ended when carol answered, before alice hung up.
            const auto hangups = sink_->Of(kOnCallSessionHangup);
            EXPECT_TRUE(hangups.empty() || hangups[0].args[1] != "1");
        } else {
            // bob kept the call: alice hung up on her channel, and each
            // heard the other to the end.
            const auto hangups = sink_->Of(kOnCallSessionHangup);
            ASSERT_FALSE(hangups.empty());
            EXPECT_EQ(hangups[0].args[1], "0");
            EXPECT_NEAR(kiv::test::TailTone(heard(bob)), 1000.0, kTolerance);
            EXPECT_NEAR(kiv::test::TailTone(heard(alice)), 600.0, kTolerance);
        }
        const auto closed = sink_->Of(kOnCallSessionClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[2], "2001");
    }
}

// How sessions end, one case each: the host's part, the events it sees and
// the close reason.
TEST_F(CallSessionInteropTest, CloseReasonsWithTheirEventSequences) {
    struct Case {
        const char* name;
        const char* caller;
        const char* callee;
        std::vector<std::string> caller_keys;
        bool close_on_connect;
        bool reject_on_failure;
        bool answer_self;
        bool ring_back;
        bool busy_at_once;
        std::vector<DISPID> sequence;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"callee busy: the leg fails, the caller stays until the host rejects it",
         "bridge-caller-rejected.xml",
         "bridge-callee-busy.xml",
         {},
         false,
         true,
         false,
         false,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionFailed, kOnCallSessionClosed},
         "2005"},
        {"the host closes a connected session: BYE on both legs",
         "bridge-caller-closed.xml",
         "bridge-callee.xml",
         {},
         true,
         false,
         false,
         false,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionConnecting, kOnCallSessionConnected,
          kOnCallSessionClosed},
         "2009"},
        {"the engine answers the caller itself, and the caller hangs up",
         "bridge-caller.xml",
         "",
         {},
         false,
         false,
         true,
         false,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionConnected, kOnCallSessionHangup,
          kOnCallSessionClosed},
         "2001"},
        {"the caller cancels while the callee rings: the callee is cancelled too",
         "bridge-caller-cancel.xml",
         "bridge-callee-cancelled.xml",
         {},
         false,
         false,
         false,
         true,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionConnecting, kOnCallSessionCancelled,
          kOnCallSessionClosed},
         "2007"},
        {"the callee hangs up: the caller gets BYE",
         "bridge-caller-closed.xml",
         "bridge-callee-hangup.xml",
         {},
         false,
         false,
         false,
         false,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionConnecting, kOnCallSessionConnected,
          kOnCallSessionHangup, kOnCallSessionClosed},
         "2001"},
        {"the host answers a one-leg session with 486: the caller gets it",
         "bridge-caller-rejected.xml",
         "",
         {},
         false,
         false,
         false,
         false,
         true,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionClosed},
         "2006"},
        {"no RTP on a connected session with the voice check armed: lost, BYE on both legs",
         "bridge-caller-closed.xml",
         "bridge-callee.xml",
         {},
         false,
         false,
         false,
         false,
         false,
         {kOnCallSessionCreated, kOnIncomingCall, kOnCallSessionConnecting, kOnCallSessionConnected,
          kOnCallSessionLost, kOnCallSessionClosed},
         "2002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        accepts_.clear();
        close_on_connect_ = c.close_on_connect;
        reject_on_failure_ = c.reject_on_failure;
        answer_self_ = c.answer_self;
        ring_back_ = c.ring_back;
        busy_at_once_ = c.busy_at_once;
        // The voice check (one-second period) for the case of lost voice: no
        // phone sends RTP.
        const bool voice_check = std::string(c.reason) == "2002";
        VARIANT_BOOL armed = 0;
        engine_->VoiceSessionLost(voice_check ? -1 : 0, 1, &armed);
        EXPECT_EQ(armed, 1);
        RunCall(c.caller, c.callee, c.caller_keys);
        EXPECT_EQ(Sequence(), c.sequence);
        const auto closed = sink_->Of(kOnCallSessionClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[2], c.reason);
        if (c.reject_on_failure) {
            const auto failed = sink_->Of(kOnCallSessionFailed);
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].args[1], "1");
            EXPECT_EQ(failed[0].args[2], "486");
            EXPECT_EQ(failed[0].args[3], "Busy Here");
        }
    }
}

// A message of a SIPp message log (-trace_msg): its text without the log's
// separator and direction lines, and whether the phone received it.
struct LoggedMessage {
    bool received = false;
    std::string text;
};

// The messages of a SIPp message log, in order.
std::vector<LoggedMessage> LoggedMessages(const std::string& path) {
    std::vector<LoggedMessage> messages;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("-----", 0) == 0) {
            messages.emplace_back();
        } else if (line.rfind("UDP message ", 0) == 0) {
            if (!messages.empty())
                messages.back().received = line.find("received") != std::string::npos;
        } else if (!messages.empty() && !(messages.back().text.empty() && line.empty())) {
            messages.back().text += line + "\r\n";
        }
    }
    return messages;
}

// The engine answers alice's call itself, so her leg is alone in its session:
// a transfer she asks for on it has nobody to move, and is refused at once
// with 403 rather than left unanswered. The same REFER again (same branch and
// CSeq) is a retransmission of the finished transaction and gets that 403
// again, and nothing else: no 202, no NOTIFY. Her call stays up (her BYE gets
// 200 and the session ends by her hang-up), and the host hears of no transfer.
TEST_F(CallSessionInteropTest, AReferOnALegAnsweredAloneIsRefusedOnceAndTheCallGoesOn) {
    answer_self_ = true;
    struct Case {
        const char* name;
        const char* refer_to;
    };
    const Case cases[] = {
        {"a blind transfer to a user", "<sip:carol@127.0.0.1>"},
        {"an attended transfer whose Replaces names no dialog",
         "<sip:carol@127.0.0.1?Replaces=nowhere%40127.0.0.1%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        accepts_.clear();
        const std::string trace = dir_ + "/alice-refer-" + std::to_string(++run) + ".log";
        // Without SIPp's own retransmissions (-nr): it would take the copy's
        // 403, the same as the first, for a resent answer and send its copy
        // again, without end.
        RunCall("bridge-caller-refer.xml", "",
                {"-nr", "-key", "refer_to", c.refer_to, "-trace_msg", "-message_file", trace});
        EXPECT_EQ(accepts_, std::vector<VARIANT_BOOL>{1});

        const std::vector<LoggedMessage> messages = LoggedMessages(trace);
        std::vector<std::string> refers, answers;
        for (const LoggedMessage& m : messages) {
            const int status = kiv::test::StatusOf(m.text);
            if (!m.received && m.text.rfind("REFER ", 0) == 0) refers.push_back(m.text);
            if (m.received && status != 0 && kiv::test::HeaderOf(m.text, "CSeq") == "3 REFER")
                answers.push_back(m.text);
            // The refusal opens no subscription: no NOTIFY, nor any other request, reaches her.
            EXPECT_FALSE(m.received && status == 0) << m.text;
        }
        // Her phone sent the REFER and its copy, in one transaction.
        ASSERT_EQ(refers.size(), 2u);
        for (const std::string& r : refers) {
            EXPECT_EQ(kiv::test::HeaderOf(r, "Via"), kiv::test::HeaderOf(refers[0], "Via"));
            EXPECT_EQ(kiv::test::HeaderOf(r, "CSeq"), "3 REFER");
        }
        // One final answer to each, the same 403.
        ASSERT_EQ(answers.size(), 2u);
        for (const std::string& a : answers) {
            EXPECT_EQ(a.substr(0, a.find("\r\n")), "SIP/2.0 403 Forbidden");
            EXPECT_EQ(a, answers[0]);
        }
        // The call went on: the BYE after them got its 200.
        const bool bye_answered =
            std::any_of(messages.begin(), messages.end(), [](const LoggedMessage& m) {
                return m.received && kiv::test::StatusOf(m.text) == 200 &&
                       kiv::test::HeaderOf(m.text, "CSeq") == "4 BYE";
            });
        EXPECT_TRUE(bye_answered);

        const std::vector<DISPID> expected = {kOnCallSessionCreated, kOnIncomingCall,
                                              kOnCallSessionConnected, kOnCallSessionHangup,
                                              kOnCallSessionClosed};
        EXPECT_EQ(Sequence(), expected);
        EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2001");
    }
}

// A callee that rings and answers in the same instant, with the host relaying
// every progress report to the caller: the engine reports the ringing before
// the connection, answers the caller itself on the callee's 200, and never
// lets a ringing reach the caller after its 200. A relay the host makes only
// after the engine answered is refused with 245, the one error it may log.
TEST_F(CallSessionInteropTest, AnAtOnceAnswerReportsTheRingingFirstAndNoRingingFollowsThe200) {
    ring_back_ = true;
    const std::string trace = dir_ + "/alice-messages.log";
    RunCall("bridge-caller.xml", "bridge-callee-at-once.xml",
            {"-trace_msg", "-message_file", trace});

    const std::vector<DISPID> expected = {kOnCallSessionCreated,    kOnIncomingCall,
                                          kOnCallSessionConnecting, kOnCallSessionConnected,
                                          kOnCallSessionHangup,     kOnCallSessionClosed};
    std::vector<DISPID> order;
    for (DISPID d : Sequence()) {
        if (d != kOnKivErrorLog) order.push_back(d);
    }
    EXPECT_EQ(order, expected);
    const auto connecting = sink_->Of(kOnCallSessionConnecting);
    ASSERT_FALSE(connecting.empty());
    EXPECT_EQ(connecting.back().args[2], "180");
    for (const FiredEvent& logged : sink_->Of(kOnKivErrorLog)) {
        EXPECT_EQ(logged.args[0], "CallSessionSendStatusResponse");
        EXPECT_EQ(logged.args[1], "245");
    }
    // alice's received status lines: the INVITE's 200 and the BYE's 200 both
    // come after the last provisional response.
    std::ifstream in(trace);
    std::vector<std::string> statuses;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SIP/2.0 ", 0) == 0) statuses.push_back(line.substr(8, 3));
    }
    const auto last_provisional = std::find_if(
        statuses.rbegin(), statuses.rend(), [](const std::string& code) { return code[0] == '1'; });
    ASSERT_NE(last_provisional, statuses.rend());
    EXPECT_GE(std::count(statuses.rbegin(), last_provisional, std::string("200")), 2);
}

// The host dials bob itself: the session is created with 1002, bob's leg is
// channel 1, and the getters answer for it. A caller name carrying CR LF adds
// no header to the INVITE (bob's scenario fails on one).
TEST_F(CallSessionInteropTest, DialledSessionToAUserAndItsGetters) {
    // An unconfigured user cannot be dialled.
    LONG session = 0;
    BSTR name = B("Desk\r\nX-Injected: 1"), id = B("100"), bob = B("bob"), nobody = B("nobody");
    engine_->DialCallSession(name, id, nobody, 3001, nobody, 30, &session);
    EXPECT_EQ(session, -1);
    LONG code = 0;
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 253);

    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(
        StartSipp(callee_, "bridge-callee.xml", "bob", "secret-b", {"-rtp_echo"}, bob_port));
    sink_->events.clear();
    engine_->DialCallSession(name, id, bob, 3001, bob, 30, &session);
    SysFreeString(name);
    SysFreeString(id);
    SysFreeString(bob);
    SysFreeString(nobody);
    ASSERT_NE(session, -1);
    ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionConnected).empty(); },
                                   seconds(15)))
        << callee_.Output();
    const auto created = sink_->Of(kOnCallSessionCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[0], std::to_string(session));
    EXPECT_EQ(created[0].args[1], "1002");
    EXPECT_EQ(sink_->events.front().dispid, kOnCallSessionCreated);

    LONG peer_type = 0;
    engine_->GetCallSessionPeerType(session, 0, &peer_type);
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 251);
    engine_->GetCallSessionPeerType(session, 1, &peer_type);
    EXPECT_EQ(peer_type, 3001);
    BSTR text = nullptr;
    engine_->GetCallSessionHeaderCallId(session, 1, &text);
    EXPECT_GT(SysStringLen(text), 0u);
    SysFreeString(text);
    text = nullptr;
    engine_->GetUserAgentNameCall(session, 1, &text);
    EXPECT_EQ(kiv::BstrToUtf8(text), "SIPp callee");
    SysFreeString(text);
    // The media thread publishes the codec it sends with once the leg's
    // media runs, shortly after the connect.
    LONG codec = 0;
    kiv::test::PumpFor(
        [&] {
            engine_->GetCallSessionTxCodec(session, 1, &codec);
            return codec == 2;
        },
        seconds(5));
    EXPECT_EQ(codec, 2);  // bob offers only A-law
    engine_->GetCallSessionTxCodec(session, -1, &codec);
    EXPECT_EQ(codec, -1);
    engine_->GetCallSessionTxCodec(session, 0, &codec);
    EXPECT_EQ(codec, -1);
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 211);
    engine_->GetCallSessionRxCodec(session + 7777, 0, &codec);
    EXPECT_EQ(codec, -1);
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 222);

    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(session, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));
    EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2009");
}

// The host dials bob, who rings (channel 1 progress, 180) and never answers: a refresh of the
// unanswered call is refused with 244, and when the dial's time is up the leg times out
// (channel 1), bob's INVITE is cancelled and the session closes with 2008.
// The refusal is logged through OnKivErrorLog.
TEST_F(CallSessionInteropTest, ADialledCalleeThatNeverAnswersTimesOut) {
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(StartSipp(callee_, "bridge-callee-cancelled.xml", "bob", "secret-b", {}, bob_port));
    sink_->events.clear();
    LONG session = -1;
    BSTR name = B("Desk"), id = B("100"), bob = B("bob");
    engine_->DialCallSession(name, id, bob, 3001, bob, 3, &session);
    ASSERT_NE(session, -1);
    // bob never answers: the call cannot be connected yet.
    VARIANT_BOOL ok = 1;
    engine_->RefreshCallSession(session, 1, name, id, 30, &ok);
    SysFreeString(name);
    SysFreeString(id);
    SysFreeString(bob);
    EXPECT_EQ(ok, 0);
    LONG code = 0;
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 244);

    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(15)));
    kiv::test::PumpAll();
    // The session's first and last events; the refused refresh is logged.
    const std::vector<DISPID> order = Sequence();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), kOnCallSessionCreated);
    EXPECT_EQ(std::vector<DISPID>(order.end() - 2, order.end()),
              (std::vector<DISPID>{kOnCallSessionTimeout, kOnCallSessionClosed}));
    const auto logged = sink_->Of(kOnKivErrorLog);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].args[0], "RefreshCallSession");
    EXPECT_EQ(logged[0].args[1], "244");
    const auto timeout = sink_->Of(kOnCallSessionTimeout);
    ASSERT_EQ(timeout.size(), 1u);
    EXPECT_EQ(timeout[0].args[0], std::to_string(session));
    EXPECT_EQ(timeout[0].args[1], "1");
    EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2008");
    // bob's 180 reaches the host as progress of channel 1 before the timeout.
    const auto connecting = sink_->Of(kOnCallSessionConnecting);
    ASSERT_EQ(connecting.size(), 1u);
    EXPECT_EQ(connecting[0].args[0], std::to_string(session));
    EXPECT_EQ(connecting[0].args[1], "1");
    EXPECT_EQ(connecting[0].args[2], "180");
    EXPECT_EQ(connecting[0].args[3], "Ringing");
}

// A refresh of a connected call sends bob a re-INVITE offering the engine's
// default list (mu-law and A-law first); bob answers it and hangs up later.
TEST_F(CallSessionInteropTest, RefreshOfAConnectedCallOffersTheDefaultCodecs) {
    const uint16_t bob_port = kiv::test::FreeUdpPort();
    ChildProcess registration;
    ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", "bob", "secret-b", {}, bob_port));
    ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered("bob"); }, seconds(10)));
    ASSERT_TRUE(StartSipp(callee_, "bridge-callee-refreshed.xml", "bob", "secret-b", {"-rtp_echo"},
                          bob_port));
    LONG session = -1;
    BSTR name = B("Desk"), id = B("100"), bob = B("bob");
    engine_->DialCallSession(name, id, bob, 3001, bob, 30, &session);
    SysFreeString(bob);
    ASSERT_NE(session, -1);
    ASSERT_TRUE(kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionConnected).empty(); },
                                   seconds(15)))
        << callee_.Output();
    VARIANT_BOOL ok = 0;
    engine_->RefreshCallSession(session, 1, name, id, 30, &ok);
    SysFreeString(name);
    SysFreeString(id);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(WaitFor(callee_), 0) << callee_.Output();
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return !sink_->Of(kOnCallSessionClosed).empty(); }, seconds(10)));
    EXPECT_EQ(sink_->Of(kOnCallSessionClosed)[0].args[2], "2001");
}

}  // namespace
