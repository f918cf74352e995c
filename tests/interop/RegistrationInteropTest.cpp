// Registration through the whole engine: a host creates the engine by class
// identifier, adds a user and authorises every registration it is told about
// (OnRegisterUser -> AuthRegister); SIPp and the phones (baresip, linphonec,
// twinkle) register with digest on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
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
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnRegisterUserFailed = 3;
constexpr DISPID kOnUnRegisterUser = 4;
constexpr DISPID kOnIncomingDiagnosticLog = 26;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

class RegistrationInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        // The host's policy: check every registration's credentials.
        sink_->on_event = [this](const FiredEvent& event) {
            if (event.dispid != kOnRegisterUser) return;
            VARIANT_BOOL ok = 0;
            const LONG reg_id = std::stol(event.args[5]);
            if (reject_status_ == 0) {
                engine_->AuthRegister(reg_id, &ok);
            } else {
                BSTR phrase = kiv::Utf8ToBstr(reject_phrase_);
                engine_->RejectRegister(reg_id, reject_status_, phrase, &ok);
                SysFreeString(phrase);
            }
            answers_ok_.push_back(ok);
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = kiv::Utf8ToBstr("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(AddUser("alice", "secret"));
        dir_ = kiv::test::MakeTempDir("kiv-register");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddUser(const char* name, const char* password) {
        VARIANT_BOOL ok = 0;
        BSTR n = kiv::Utf8ToBstr(name), p = kiv::Utf8ToBstr(password), c = kiv::Utf8ToBstr("3");
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok == 1;
    }

    // Runs a peer while this thread pumps the engine's events; its exit code.
    int RunPeer(const std::vector<std::string>& argv, const std::string& name,
                seconds bound = seconds(60)) {
        ChildProcess process;
        if (!process.Start(argv, dir_ + "/" + name + ".out", dir_)) return -3;
        const auto until = std::chrono::steady_clock::now() + bound;
        while (process.Running() && std::chrono::steady_clock::now() < until) {
            kiv::PumpUntil([] { return false; }, milliseconds(20));
        }
        const int code = process.Wait(seconds(5));
        // The engine answers a request before it raises its events, so the
        // peer may be gone before they are posted: a call that the engine
        // thread answers returns after that work, then the events are pumped.
        LONG calls = 0;
        engine_->GetCallCount(&calls);
        kiv::test::PumpAll();
        if (code != 0) last_output_ = process.Output();
        return code;
    }

    // SIPp registers the user of each line "user;password;expires" once.
    int RunSipp(const std::string& scenario, const std::vector<std::string>& lines) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return -2;
        std::ofstream csv(dir_ + "/users.csv");
        csv << "SEQUENTIAL\n";
        for (const std::string& line : lines) {
            // SIPp takes the credentials as one field holding its keyword.
            const size_t a = line.find(';'), b = line.rfind(';');
            const std::string user = line.substr(0, a);
            csv << user << ";[authentication username=" << user
                << " password=" << line.substr(a + 1, b - a - 1) << "];" << line.substr(b + 1)
                << "\n";
        }
        csv.close();
        return RunPeer({sipp,
                        "-sf",
                        std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                        "-inf",
                        dir_ + "/users.csv",
                        "-i",
                        "127.0.0.1",
                        "-mi",
                        "127.0.0.1",
                        "-mp",
                        std::to_string(kiv::test::FreeMediaPort()),
                        "-p",
                        std::to_string(kiv::test::FreeUdpPort()),
                        "-m",
                        std::to_string(lines.size()),
                        "-l",
                        "1",
                        "-timeout",
                        "30s",
                        "-timeout_error",
                        "-recv_timeout",
                        "10s",
                        "-nostdin",
                        "-trace_err",
                        "127.0.0.1:" + std::to_string(port_)},
                       "sipp");
    }

    std::vector<std::string> Users(DISPID dispid) const {
        std::vector<std::string> out;
        for (const FiredEvent& e : sink_->Of(dispid)) out.push_back(e.args[0]);
        return out;
    }

    // The registrar grants at most seconds, and the host sees the SIP
    // messages the engine receives.
    void GrantOnly(LONG seconds) {
        VARIANT_BOOL ok = 0;
        engine_->RegisterUserExpiry(seconds, &ok);
        ASSERT_EQ(ok, 1);
        engine_->DiagnosticLogSIP(-1, 0, &ok);
        ASSERT_EQ(ok, 1);
    }
    // The REGISTER requests the engine received, in order.
    std::vector<std::string> IncomingRegisters() const {
        std::vector<std::string> out;
        for (const FiredEvent& e : sink_->Of(kOnIncomingDiagnosticLog)) {
            if (e.args[0].rfind("REGISTER ", 0) == 0) out.push_back(e.args[0]);
        }
        return out;
    }
    // REGISTERs from the phone once it is registered: its refreshes (less
    // the challenged one and the one with credentials). A retransmission
    // repeats its request's CSeq and counts once.
    size_t Refreshes() const {
        std::set<std::string> requests;
        for (const std::string& text : IncomingRegisters()) {
            requests.insert(kiv::test::HeaderOf(text, "CSeq"));
        }
        return requests.size() > 2 ? requests.size() - 2 : 0;
    }
    // Pumps until the phone has refreshed three times or its binding ended;
    // bounded by six granted intervals and two minutes more for a loaded
    // machine. A binding not refreshed ends 20 to 30 s after it expires.
    bool HeldOverThreeGrantedIntervals() {
        return kiv::PumpUntil(
            [&] { return Refreshes() >= 3 || !sink_->Of(kOnUnRegisterUser).empty(); },
            std::chrono::seconds(6 * kGranted + 120));
    }
    void ExpectRegisteredOnceAndRefreshed(const std::string& phone_output) {
        EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"}) << phone_output;
        EXPECT_TRUE(Users(kOnUnRegisterUser).empty()) << Refreshes() << " refreshes\n"
                                                      << phone_output;
        EXPECT_GE(Refreshes(), 3u);
    }

    // The expiry the registrar grants to phones asking for an hour.
    static constexpr int kGranted = 20;

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    // 0: AuthRegister; otherwise RejectRegister with this code and phrase.
    LONG reject_status_ = 0;
    std::string reject_phrase_;
    std::vector<VARIANT_BOOL> answers_ok_;
    uint16_t port_ = 0;
    std::string dir_;
    std::string last_output_;
};

TEST_F(RegistrationInteropTest, SippRegistersWithDigestAndTheHostAuthorises) {
    ASSERT_EQ(RunSipp("register-digest.xml", {"alice;secret;60"}), 0) << last_output_;
    ASSERT_EQ(sink_->Of(kOnRegisterUser).size(), 1u);
    const FiredEvent request = sink_->Of(kOnRegisterUser)[0];
    EXPECT_EQ(request.args[0], "alice");
    EXPECT_EQ(request.args[2], "sipp");
    EXPECT_EQ(request.args[3], "127.0.0.1");
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
    EXPECT_EQ(sink_->Of(kOnRegisterUserSuccess)[0].args[3], request.args[5]);
    EXPECT_TRUE(Users(kOnRegisterUserFailed).empty());
}

TEST_F(RegistrationInteropTest, WrongPasswordGets403AndOnRegisterUserFailed) {
    ASSERT_EQ(RunSipp("register-digest-forbidden.xml", {"alice;wrong;60"}), 0) << last_output_;
    EXPECT_EQ(Users(kOnRegisterUser), std::vector<std::string>{"alice"});
    EXPECT_EQ(Users(kOnRegisterUserFailed), std::vector<std::string>{"alice"});
    EXPECT_TRUE(Users(kOnRegisterUserSuccess).empty());
}

TEST_F(RegistrationInteropTest, UnregisterEndsTheBindingWithOnUnRegisterUser) {
    ASSERT_EQ(RunSipp("register-digest.xml", {"alice;secret;60", "alice;secret;0"}), 0)
        << last_output_;
    // The un-REGISTER is answered by the registrar alone: one request to the host.
    EXPECT_EQ(Users(kOnRegisterUser), std::vector<std::string>{"alice"});
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
    EXPECT_EQ(Users(kOnUnRegisterUser), std::vector<std::string>{"alice"});
}

// With a lifetime of one second the binding ages out at the third pass of
// the ten-second ageing, the first that finds it more than ten seconds
// overdue: a bounded wait of seconds, not minutes.
TEST_F(RegistrationInteropTest, BindingThatAgesOutIsReportedUnregistered) {
    VARIANT_BOOL ok = 0;
    engine_->RegisterUserExpiry(1, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(RunSipp("register-digest.xml", {"alice;secret;3600"}), 0) << last_output_;
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
    EXPECT_TRUE(kiv::test::PumpFor([&] { return !Users(kOnUnRegisterUser).empty(); }, seconds(45)));
    EXPECT_EQ(Users(kOnUnRegisterUser), std::vector<std::string>{"alice"});
}

TEST_F(RegistrationInteropTest, UserNamesDifferingInCaseAreOneUser) {
    EXPECT_FALSE(AddUser("ALICE", "other"));
    LONG code = 0;
    engine_->GetKivErrorCode(&code);
    EXPECT_EQ(code, 252);
    // Alice's password is the first one still.
    ASSERT_EQ(RunSipp("register-digest.xml", {"alice;secret;60"}), 0) << last_output_;
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
}

// A rejection with code -1, or with an empty phrase, goes out as 403 "Forbidden".
TEST_F(RegistrationInteropTest, RejectRegisterWithoutCodeOrPhraseSends403) {
    const std::vector<std::pair<LONG, std::string>> cases = {{-1, "Go away"}, {486, ""}};
    for (const auto& [status, phrase] : cases) {
        reject_status_ = status;
        reject_phrase_ = phrase;
        answers_ok_.clear();
        ASSERT_EQ(RunSipp("register-digest-forbidden.xml", {"alice;secret;60"}), 0)
            << status << " " << last_output_;
        EXPECT_EQ(answers_ok_, std::vector<VARIANT_BOOL>{1});
    }
    EXPECT_TRUE(Users(kOnRegisterUserSuccess).empty());
    EXPECT_TRUE(Users(kOnRegisterUserFailed).empty());
}

TEST_F(RegistrationInteropTest, ExpirySetToMinusOneGrantsWhatIsAsked) {
    VARIANT_BOOL ok = 0;
    engine_->RegisterUserExpiry(-1, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(RunSipp("register-digest-expiry.xml", {"alice;secret;3600"}), 0) << last_output_;
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
}

// baresip registers, the host authorises, and baresip un-registers when it quits.
TEST_F(RegistrationInteropTest, BaresipRegistersAndUnregistersOnQuit) {
    const std::string baresip = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(baresip.empty()) << "baresip is installed by tools/install-deps";
    const std::string conf = dir_ + "/baresip";
    std::filesystem::create_directories(conf);
    std::ofstream(conf + "/config")
        << "sip_listen\t\t127.0.0.1:" << kiv::test::FreeSipPort() << "\n"
        << "module_path\t\t/usr/lib/baresip/modules\n"
        << "module_app\t\taccount.so\n"
        << "sip_trans_def\t\tudp\n";
    std::ofstream(conf + "/accounts")
        << "<sip:alice@127.0.0.1:" << port_ << ";transport=udp>;auth_pass=secret;regint=600\n";
    std::ofstream(conf + "/contacts") << "";
    RunPeer({baresip, "-f", conf, "-t", "4"}, "baresip", seconds(30));
    EXPECT_EQ(Users(kOnRegisterUser), std::vector<std::string>{"alice"})
        << kiv::test::ReadFile(dir_ + "/baresip.out");
    EXPECT_EQ(Users(kOnRegisterUserSuccess), std::vector<std::string>{"alice"});
    EXPECT_EQ(Users(kOnUnRegisterUser), std::vector<std::string>{"alice"});
}

// baresip asks for 3600 s; the server grants 20 s and lists baresip's own
// binding with that value, so baresip refreshes in time: it stays registered
// over three granted intervals (a binding not refreshed ends 20 to 30 s
// after it expires, with OnUnRegisterUser).
TEST_F(RegistrationInteropTest, BaresipWithAnHourIntervalStaysRegisteredOverThreeGrantedIntervals) {
    const std::string baresip = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(baresip.empty()) << "baresip is installed by tools/install-deps";
    GrantOnly(kGranted);
    const std::string conf = dir_ + "/baresip";
    std::filesystem::create_directories(conf);
    std::ofstream(conf + "/config")
        << "sip_listen\t\t127.0.0.1:" << kiv::test::FreeSipPort() << "\n"
        << "module_path\t\t/usr/lib/baresip/modules\n"
        << "module_app\t\taccount.so\n"
        << "sip_trans_def\t\tudp\n";
    std::ofstream(conf + "/accounts")
        << "<sip:alice@127.0.0.1:" << port_ << ";transport=udp>;auth_pass=secret;regint=3600\n";
    std::ofstream(conf + "/contacts") << "";
    ChildProcess phone;
    ASSERT_TRUE(phone.Start({baresip, "-f", conf, "-t", "600"}, dir_ + "/baresip.out", dir_));
    const bool held = HeldOverThreeGrantedIntervals();
    phone.Kill();
    ASSERT_TRUE(held) << kiv::test::ReadFile(dir_ + "/baresip.out");
    ExpectRegisteredOnceAndRefreshed(kiv::test::ReadFile(dir_ + "/baresip.out"));
}

// linphonec (linphone-cli) asks for 3600 s too; the server grants 20 s: it
// refreshes from the 200's Contact and stays registered over three granted
// intervals.
TEST_F(RegistrationInteropTest,
       LinphonecWithAnHourIntervalStaysRegisteredOverThreeGrantedIntervals) {
    ASSERT_FALSE(kiv::test::FindProgram("linphonec").empty())
        << "linphone-cli is installed by tools/install-deps";
    GrantOnly(kGranted);
    kiv::test::LinphonecPhone phone;
    phone.wait = kiv::test::PumpFor;
    phone.reg_expires = 3600;
    ASSERT_TRUE(phone.Start(dir_ + "/linphonec", "alice", "secret", port_)) << phone.Output();
    const bool held = HeldOverThreeGrantedIntervals();
    phone.Stop();
    ASSERT_TRUE(held) << phone.Output();
    ExpectRegisteredOnceAndRefreshed(phone.Output());
}

// twinkle (twinkle-console) asks for 3600 s as well; the server grants 20 s:
// it takes the expiry listed with its binding in the 200 and refreshes in
// time, staying registered over three granted intervals. The REGISTER it
// sends asks for the hour it was given.
TEST_F(RegistrationInteropTest, TwinkleWithAnHourIntervalStaysRegisteredOverThreeGrantedIntervals) {
    ASSERT_FALSE(kiv::test::FindProgram("twinkle-console").empty())
        << "twinkle-console is installed by tools/install-deps";
    GrantOnly(kGranted);
    kiv::test::TwinklePhone phone;
    phone.wait = kiv::test::PumpFor;
    phone.registration_time = 3600;
    ASSERT_TRUE(phone.Start(dir_ + "/twinkle", "alice", "secret", port_)) << phone.Output();
    const bool held = HeldOverThreeGrantedIntervals();
    phone.Stop();
    ASSERT_TRUE(held) << phone.Output() << phone.Log();
    ExpectRegisteredOnceAndRefreshed(phone.Output() + phone.Log());
    const auto registers = IncomingRegisters();
    ASSERT_FALSE(registers.empty());
    EXPECT_NE(registers[0].find("expires=3600"), std::string::npos) << registers[0];
}

TEST_F(RegistrationInteropTest, BaresipWithAWrongPasswordIsRefused) {
    const std::string baresip = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(baresip.empty());
    const std::string conf = dir_ + "/baresip";
    std::filesystem::create_directories(conf);
    std::ofstream(conf + "/config") << "sip_listen\t\t127.0.0.1:" << kiv::test::FreeSipPort()
                                    << "\nmodule_path\t\t/usr/lib/baresip/modules\n"
                                    << "module_app\t\taccount.so\n";
    std::ofstream(conf + "/accounts")
        << "<sip:alice@127.0.0.1:" << port_ << ";transport=udp>;auth_pass=wrong;regint=600\n";
    std::ofstream(conf + "/contacts") << "";
    RunPeer({baresip, "-f", conf, "-t", "3"}, "baresip", seconds(30));
    EXPECT_FALSE(Users(kOnRegisterUserFailed).empty())
        << kiv::test::ReadFile(dir_ + "/baresip.out");
    EXPECT_TRUE(Users(kOnRegisterUserSuccess).empty());
}

}  // namespace
