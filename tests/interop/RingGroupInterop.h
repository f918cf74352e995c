// The host of the ring-group interop tests: a host on the public header puts each
// incoming call into a ring group; every agent is a SIPp phone on its own
// port, registered first and then answering by its scenario (answer, 486,
// ring until cancelled, 302); the caller is SIPp as well. The host checks the
// ring-group events, the closes of the agent calls and what reached the
// caller (its SIPp message log, and RTP at the media port its offer named).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace kiv::test {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnRingGroupSuccess = 56;
constexpr DISPID kOnRingGroupFailed = 57;

inline std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

inline BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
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
            } else if (event.dispid == kOnRingGroupFailed && reject_on_failure_) {
                // The host turns the caller away once no agent took the call.
                BSTR phrase = B("Busy Here");
                engine_->RejectCallSession(std::stol(event.args[1]), 486, phrase, &ok);
                SysFreeString(phrase);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = B("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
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
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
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
    // The engine's media port in the 200 answering the caller's INVITE (its
    // log), 0 until it arrived.
    uint16_t AnsweredMediaPort() const {
        std::ifstream log(caller_log_);
        std::string line;
        bool in_answer = false;
        while (std::getline(log, line)) {
            if (line.rfind("SIP/2.0 200", 0) == 0) in_answer = true;
            if (line.rfind("-----", 0) == 0) in_answer = false;
            if (in_answer && line.rfind("m=audio ", 0) == 0) {
                return static_cast<uint16_t>(std::atoi(line.c_str() + 8));
            }
        }
        return 0;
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
    bool reject_on_failure_ = false;
    uint16_t port_ = 0;
    std::string dir_;
};

}  // namespace kiv::test
