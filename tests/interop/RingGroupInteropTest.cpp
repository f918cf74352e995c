// Ring groups through the whole engine: a host on the public header puts each
// incoming call into a ring group; every agent is a SIPp phone on its own
// port, registered first and then answering by its scenario (answer, 486,
// ring until cancelled, 302); the caller is SIPp as well. The host checks the
// ring-group events, the closes of the agent calls and what reached the
// caller (its SIPp message log, and RTP at the media port its offer named).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace {

using kiv::test::ChildProcess;
using kiv::test::EngineHost;
using kiv::test::FiredEvent;
using kiv::test::RecordingEventSink;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnRingGroupSuccess = 56;
constexpr DISPID kOnRingGroupFailed = 57;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
}

bool UdpPortBound(uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address;
        if (fields >> slot >> address && address == local) return true;
    }
    return false;
}

class RingGroupInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        // The host's policy: authorise registrations, hand every incoming
        // call to the ring group.
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnRegisterUser) {
                engine_->AuthRegister(std::stol(event.args[5]), &ok);
            } else if (event.dispid == kOnIncomingCall) {
                BSTR group = B(group_), name = B(event.args[1]), id = B(event.args[2]);
                engine_->AddCallSessionToRingGroup(group, name, id, std::stol(event.args[0]), &ok);
                SysFreeString(group);
                SysFreeString(name);
                SysFreeString(id);
                handed_over_.push_back(ok);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = B("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, 0, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(AddUser("alice"));
        dir_ = kiv::test::MakeTempDir("kiv-ring");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        for (auto& [name, agent] : agents_) {
            if (agent.process.Running()) agent.process.Wait(seconds(1));
        }
        if (caller_.Running()) caller_.Wait(seconds(1));
        if (engine_) engine_->UnInitialize();
        sink_->on_event = nullptr;
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddUser(const std::string& name) {
        VARIANT_BOOL ok = 0;
        BSTR n = B(name), p = B("secret-" + name), c = B("2");
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok == 1;
    }
    bool Request(HRESULT (IKivTolvane::*method)(BSTR, VARIANT_BOOL*), const std::string& a) {
        VARIANT_BOOL ok = 0;
        BSTR x = B(a);
        (engine_.Get()->*method)(x, &ok);
        SysFreeString(x);
        return ok == 1;
    }
    bool AddAgent(const std::string& group, const std::string& agent) {
        VARIANT_BOOL ok = 0;
        BSTR g = B(group), a = B(agent);
        engine_->AddRingGroupAgent(g, a, &ok);
        SysFreeString(g);
        SysFreeString(a);
        return ok == 1;
    }
    bool SetMode(const std::string& group, LONG mode_id, LONG mode_type) {
        VARIANT_BOOL ok = 0;
        BSTR g = B(group);
        engine_->SetRingGroupProcessMode(g, mode_id, mode_type, &ok);
        SysFreeString(g);
        return ok == 1;
    }
    bool SetPriority(const std::string& group, const std::string& agent, LONG priority) {
        VARIANT_BOOL ok = 0;
        BSTR g = B(group), a = B(agent);
        engine_->SetRingGroupAgentPriority(g, a, priority, &ok);
        SysFreeString(g);
        SysFreeString(a);
        return ok == 1;
    }

    // SIPp as user on its SIP port with the scenario; returns once it listens.
    bool StartSipp(ChildProcess& process, const std::string& scenario, const std::string& user,
                   uint16_t sip_port, const std::vector<std::string>& extra) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return false;
        uint16_t media = 0;
        for (int tries = 0; tries < 50; ++tries) {
            media = kiv::test::FreeMediaPort();
            if (media != 0 && (media > sip_port + 3 || media + 3 < sip_port)) break;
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
                                         "secret-" + user,
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "45s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "40s",
                                         "-nostdin",
                                         "-trace_err"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("127.0.0.1:" + std::to_string(port_));
        const std::string name = user + "-" + scenario.substr(0, scenario.find('.'));
        return process.Start(argv, dir_ + "/" + name + ".out", dir_) &&
               kiv::test::PumpFor([&] { return UdpPortBound(sip_port) || !process.Running(); },
                                  seconds(10)) &&
               UdpPortBound(sip_port);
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

    struct Agent {
        uint16_t port = 0;
        ChildProcess process;
    };
    // Adds the user and registers its phone on a port of its own.
    void RegisterAgent(const std::string& name) {
        ASSERT_TRUE(AddUser(name));
        Agent& agent = agents_[name];
        agent.port = kiv::test::FreeUdpPort();
        ChildProcess registration;
        ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", name, agent.port, {}));
        ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
        ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered(name); }, seconds(10)));
    }
    void StartAgent(const std::string& name, const std::string& scenario) {
        Agent& agent = agents_[name];
        ASSERT_TRUE(StartSipp(agent.process, scenario, name, agent.port, {"-rtp_echo"}));
    }
    // The caller's SIPp with its messages logged to a file of its own.
    void StartCaller(const std::string& scenario, const std::vector<std::string>& keys) {
        caller_log_ = dir_ + "/caller-" + std::to_string(++calls_) + ".msg";
        std::vector<std::string> extra = {"-key",       "callee",        "sales",
                                          "-key",       "display",       "Alice A",
                                          "-trace_msg", "-message_file", caller_log_};
        extra.insert(extra.end(), keys.begin(), keys.end());
        ASSERT_TRUE(StartSipp(caller_, scenario, "alice", kiv::test::FreeUdpPort(), extra));
    }
    // How many responses with the status line's start the caller received.
    int CallerReceived(const std::string& start) const {
        std::ifstream log(caller_log_);
        std::string line;
        int count = 0;
        while (std::getline(log, line)) {
            if (line.rfind(start, 0) == 0) ++count;
        }
        return count;
    }
    std::vector<FiredEvent> ClosedWith(const std::string& reason) const {
        std::vector<FiredEvent> out;
        for (const FiredEvent& e : sink_->Of(kOnCallSessionClosed)) {
            if (e.args[2] == reason) out.push_back(e);
        }
        return out;
    }
    // The closes seen, for failure messages.
    std::string Closes() const {
        std::string out;
        for (const FiredEvent& e : sink_->Of(kOnCallSessionClosed)) {
            out += e.args[0] + "/" + e.args[1] + "/" + e.args[2] + " ";
        }
        return out;
    }
    std::string CallerSession() const {
        const auto incoming = sink_->Of(kOnIncomingCall);
        return incoming.empty() ? std::string() : incoming.back().args[0];
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    std::map<std::string, Agent> agents_;
    ChildProcess caller_;
    std::string caller_log_;
    int calls_ = 0;
    std::string group_ = "sales";
    std::vector<VARIANT_BOOL> handed_over_;
    uint16_t port_ = 0;
    std::string dir_;
};

// Ring all over three agents: one answers a second after ringing, two ring
// until cancelled. The caller hears one 180 and one 183 whatever the agents
// send, is connected with the answering agent (its capture comes back through
// the agent's echo), the others are cancelled, and Success follows the
// caller's ACK.
TEST_F(RingGroupInteropTest, RingAllConnectsTheFirstAnswerAndCancelsTheOthers) {
    const std::vector<std::string> capture = kiv::test::G711aPayloads();
    ASSERT_GT(capture.size(), 50u);
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "Sales"));
    for (const char* name : {"agent1", "agent2", "agent3"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddAgent("Sales", name));
    }
    ASSERT_TRUE(SetMode("Sales", 0, 0));
    StartAgent("agent1", "ring-agent-ringing.xml");
    StartAgent("agent2", "ring-agent-answer.xml");
    StartAgent("agent3", "ring-agent-ringing.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("bridge-caller-pcap.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    std::vector<kiv::test::RtpPacket> echoed;
    const auto until = std::chrono::steady_clock::now() + seconds(60);
    while (caller_.Running() && std::chrono::steady_clock::now() < until) {
        kiv::PumpUntil([] { return false; }, milliseconds(20));
        while (auto packet = media.Receive(milliseconds(0))) echoed.push_back(*packet);
    }
    EXPECT_EQ(caller_.Wait(seconds(5)), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process), 0) << agent.process.Output();
    }
    // The agent sessions are the module's own, never announced to the host:
    // their closes (2009) are shown in process; here each agent's SIPp has
    // passed only on a CANCEL.
    ASSERT_TRUE(kiv::test::PumpFor([&] { return ClosedWith("2001").size() == 1; }, seconds(10)))
        << Closes();
    kiv::test::PumpAll();

    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    const auto success = sink_->Of(kOnRingGroupSuccess);
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].args[0], "sales");
    EXPECT_EQ(success[0].args[1], CallerSession());
    EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());
    EXPECT_EQ(CallerReceived("SIP/2.0 180"), 1);
    EXPECT_EQ(CallerReceived("SIP/2.0 183"), 1);
    size_t from_capture = 0;
    for (const kiv::test::RtpPacket& packet : echoed) {
        if (std::find(capture.begin(), capture.end(), packet.payload) != capture.end()) {
            ++from_capture;
        }
    }
    EXPECT_GT(from_capture, 50u) << "the caller is connected with the answering agent";
}

// The caller gives up while every agent rings: each agent call is cancelled
// (the agent's SIPp passes only on a CANCEL) and no ring-group event fires.
TEST_F(RingGroupInteropTest, RingAllCallerCancelClosesEveryAgentCall) {
    ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, "sales"));
    for (const char* name : {"agent1", "agent2"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddAgent("sales", name));
        StartAgent(name, "ring-agent-ringing.xml");
    }
    ASSERT_TRUE(SetMode("sales", 0, 1));
    StartCaller("bridge-caller-cancel.xml", {});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process), 0) << agent.process.Output();
    }
    ASSERT_TRUE(kiv::test::PumpFor([&] { return ClosedWith("2007").size() == 1; }, seconds(10)))
        << Closes();
    kiv::test::PumpAll();
    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    EXPECT_TRUE(sink_->Of(kOnRingGroupSuccess).empty());
    EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());
}

// Each hunting mode: the first agent rung answers 486, the next is rung,
// answers, and Success follows. Which agent comes first follows the mode
// (agent1 before agent2 in the table's walk; equal figures at the start).
// Under least answered a second call then rings agent1 first: agent2's
// answered count grew with the first call.
TEST_F(RingGroupInteropTest, HuntingModesRingTheNextAgentAfterA486) {
    for (const char* name : {"agent1", "agent2"}) RegisterAgent(name);
    struct Mode {
        LONG id;
        const char* busy;    // rung first
        const char* answer;  // rung next
    };
    const std::vector<Mode> modes = {{2, "agent1", "agent2"}, {3, "agent1", "agent2"},
                                     {4, "agent2", "agent1"}, {5, "agent1", "agent2"},
                                     {6, "agent2", "agent1"}, {1, "agent1", "agent2"}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.id);
        group_ = "hunt" + std::to_string(mode.id);
        ASSERT_TRUE(Request(&IKivTolvane::AddRingGroup, group_));
        ASSERT_TRUE(AddAgent(group_, "agent1"));
        ASSERT_TRUE(AddAgent(group_, "agent2"));
        ASSERT_TRUE(SetPriority(group_, "agent2", 5));
        ASSERT_TRUE(SetMode(group_, mode.id, 1));
        const size_t before = sink_->Of(kOnRingGroupSuccess).size();
        StartAgent(mode.busy, "bridge-callee-busy.xml");
        StartAgent(mode.answer, "ring-agent-answer.xml");
        StartCaller("bridge-caller.xml", {});
        EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
        EXPECT_EQ(WaitFor(agents_[mode.answer].process), 0)
            << agents_[mode.answer].process.Output();
        if (mode.id == 1) {
            // Random order: the busy agent may never have been rung.
            if (agents_[mode.busy].process.Running()) agents_[mode.busy].process.Kill();
            agents_[mode.busy].process.Wait(seconds(5));
        } else {
            EXPECT_EQ(WaitFor(agents_[mode.busy].process), 0)
                << agents_[mode.busy].process.Output();
        }
        ASSERT_TRUE(kiv::test::PumpFor(
            [&] { return sink_->Of(kOnRingGroupSuccess).size() == before + 1; }, seconds(10)));
        EXPECT_EQ(sink_->Of(kOnRingGroupSuccess).back().args[1], CallerSession());
        EXPECT_TRUE(sink_->Of(kOnRingGroupFailed).empty());

        if (mode.id == 3) {
            // agent2 answered once: least answered now rings agent1 first.
            StartAgent("agent1", "ring-agent-answer.xml");
            StartCaller("bridge-caller.xml", {});
            EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
            EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
            ASSERT_TRUE(kiv::test::PumpFor(
                [&] { return sink_->Of(kOnRingGroupSuccess).size() == before + 2; }, seconds(10)));
        }
    }
}

}  // namespace
