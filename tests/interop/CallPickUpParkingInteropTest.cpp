// Call pick-up and call parking through the whole engine, as a host drives
// them on the public header. Registered users' phones: baresip for the
// parties that talk (each sends a tone sox made and records what it decodes),
// SIPp for the phones that only ring, answer or are cancelled. The far phone
// has to hear the 1 kHz tone of the caller who was picked up or parked.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/BaresipPhone.h"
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
using kiv::test::UdpPortBound;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnCallSessionConnecting = 35;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

// A BSTR freed at the end of the statement's scope.
struct Text {
    explicit Text(const std::string& s) : b(kiv::Utf8ToBstr(s.c_str())) {}
    ~Text() { SysFreeString(b); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR b;
};

// A baresip phone registered as a user: sends its tone file, records what it
// decodes into its folder, takes console commands over UDP; it does not
// answer by itself.
using TonePhone = kiv::test::BaresipPhone;

double RmsDbfs(const std::vector<int16_t>& samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) / 32768.0 + 1e-12);
}

double Frequency(const std::vector<int16_t>& samples, size_t from, size_t count) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    return crossings * 8000.0 / static_cast<double>(count);
}

// The phone heard the tone at the frequency and at the level sent (peak -10
// dBFS) for the last two seconds before the tone stopped (the end of a
// recording may cut a packet short, so the last few blocks are left out;
// earlier stretches may be broken where the caller was moved).
void ExpectHeardTone(const TonePhone& phone, double frequency) {
    const std::vector<int16_t> heard = phone.Heard();
    const double level = 20.0 * std::log10(std::pow(10.0, -10.0 / 20.0) / std::sqrt(2.0));
    constexpr size_t kBlock = 160;
    constexpr size_t kStretch = 8000u * 2;
    size_t end = heard.size() / kBlock * kBlock;
    while (end >= kBlock && RmsDbfs(heard, end - kBlock, kBlock) < level - 6) end -= kBlock;
    ASSERT_GE(end, kStretch + 5 * kBlock)
        << "under two seconds of tone; " << phone.process.Output();
    const size_t first = end - 5 * kBlock - kStretch;
    int quiet_blocks = 0;
    for (size_t at = first; at + kBlock <= first + kStretch; at += kBlock) {
        if (std::abs(RmsDbfs(heard, at, kBlock) - level) > 2.0) ++quiet_blocks;
    }
    EXPECT_EQ(quiet_blocks, 0);
    EXPECT_NEAR(Frequency(heard, first, kStretch), frequency, 5.0);
    EXPECT_NEAR(RmsDbfs(heard, first, kStretch), level, 1.0);
}

class PickUpParkingInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        sink_->on_event = [this](const FiredEvent& event) {
            if (event.dispid == kOnRegisterUser) {
                VARIANT_BOOL ok = 0;
                engine_->AuthRegister(std::stol(event.args[5]), &ok);
            } else if (policy_) {
                policy_(event);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        Text ip("127.0.0.1");
        // RTP ports counted up from a free port of the ephemeral range: the
        // low ports the default range starts at are crowded on a shared machine.
        engine_->Initialize(nullptr, ip.b, port_, nullptr, kiv::test::FreeMediaPort(), &ok);
        ASSERT_EQ(ok, 1);
        for (const char* user : {"alice", "bob", "carol", "dave", "erin", "frank"}) {
            ASSERT_TRUE(AddUser(user, std::string("secret-") + user));
        }
        dir_ = kiv::test::MakeTempDir("kiv-pickup-park");
        ASSERT_FALSE(dir_.empty());
        const std::string sox = kiv::test::FindProgram("sox");
        ASSERT_FALSE(sox.empty()) << "sox comes with tools/install-deps";
        ASSERT_FALSE(kiv::test::FindProgram("baresip").empty());
        for (int frequency : {1000, 600}) {
            ChildProcess p;
            const std::string path = dir_ + "/" + std::to_string(frequency) + ".wav";
            ASSERT_TRUE(p.Start({sox, "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth",
                                 "30", "sine", std::to_string(frequency), "gain", "-10"},
                                path + ".out"));
            ASSERT_EQ(p.Wait(seconds(20)), 0);
        }
    }
    void TearDown() override {
        policy_ = nullptr;
        for (ChildProcess* p : {&bob_, &erin_, &alice_, &carol_, &frank_}) {
            if (p->Running()) p->Wait(seconds(1));
        }
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddUser(const std::string& name, const std::string& password) {
        VARIANT_BOOL ok = 0;
        Text n(name), p(password), c("2");
        engine_->AddUser(n.b, p.b, c.b, &ok);
        return ok == 1;
    }
    bool Registered(const std::string& user) const {
        for (const FiredEvent& e : sink_->Of(kOnRegisterUserSuccess)) {
            if (e.args[0] == user) return true;
        }
        return false;
    }
    int32_t LastError() {
        LONG code = 0;
        engine_->GetKivErrorCode(&code);
        return code;
    }
    std::string PeerName(LONG session, LONG channel) {
        BSTR name = nullptr;
        engine_->GetCallSessionPeerName(session, channel, &name);
        std::string text = kiv::BstrToUtf8(name);
        SysFreeString(name);
        return text;
    }
    // The host accepts the session's caller toward a user.
    void AcceptToward(LONG session, const std::string& user) {
        VARIANT_BOOL ok = 0;
        Text empty(""), to(user);
        engine_->AcceptCallSession(session, empty.b, empty.b, to.b, 3001, to.b, 30, &ok);
        EXPECT_EQ(ok, 1) << "accept toward " << user << " failed with " << LastError();
    }
    bool Closed(LONG session, const std::string& reason) const {
        for (const FiredEvent& e : sink_->Of(kOnCallSessionClosed)) {
            if (e.args[0] == std::to_string(session) && e.args[2] == reason) return true;
        }
        return false;
    }
    bool Ringing(LONG session, const std::string& channel) const {
        for (const FiredEvent& e : sink_->Of(kOnCallSessionConnecting)) {
            if (e.args[0] == std::to_string(session) && e.args[1] == channel && e.args[2] == "180")
                return true;
        }
        return false;
    }

    // A SIPp phone of the user: registers from a free port, then runs the
    // scenario from the same port.
    void StartSippPhone(ChildProcess& phone, const std::string& user, const std::string& scenario,
                        const std::vector<std::string>& extra = {}) {
        const uint16_t port = kiv::test::FreeUdpPort();
        ChildProcess registration;
        ASSERT_TRUE(StartSipp(registration, "bridge-register.xml", user, port));
        ASSERT_EQ(WaitFor(registration), 0) << registration.Output();
        ASSERT_TRUE(kiv::test::PumpFor([&] { return Registered(user); }, seconds(10)));
        ASSERT_TRUE(StartSipp(phone, scenario, user, port, extra));
    }
    // A SIPp phone of the user that registers itself and calls.
    bool StartCaller(ChildProcess& phone, const std::string& user, const std::string& scenario,
                     const std::string& callee) {
        return StartSipp(phone, scenario, user, kiv::test::FreeUdpPort(),
                         {"-key", "callee", callee, "-key", "display", user});
    }
    bool StartSipp(ChildProcess& process, const std::string& scenario, const std::string& user,
                   uint16_t port, const std::vector<std::string>& extra = {}) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return false;
        uint16_t media = 0;
        for (int tries = 0; tries < 50; ++tries) {
            media = kiv::test::FreeMediaPort();
            if (media != 0 && (port < media || port > media + 3)) break;
        }
        const std::string name = scenario.substr(0, scenario.find('.'));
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
                                         "secret-" + user,
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "60s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "50s",
                                         "-nostdin",
                                         "-trace_err",
                                         "-rtp_echo",
                                         "127.0.0.1:" + std::to_string(port_)};
        argv.insert(argv.end() - 1, extra.begin(), extra.end());
        // The phone listens before the engine sends it anything; one that
        // ran its short scenario and ended well between two looks started.
        bool bound = false;
        return process.Start(argv,
                             dir_ + "/" + user + "-" + name + "-" + std::to_string(port) + ".out",
                             dir_) &&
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
    bool StartTonePhone(TonePhone& phone, const std::string& user, int frequency) {
        return phone.Start(dir_ + "/" + user, user, "secret-" + user, port_,
                           dir_ + "/" + std::to_string(frequency) + ".wav", false);
    }
    void Dial(const TonePhone& phone, const std::string& to) {
        ASSERT_TRUE(phone.Command("/dial sip:" + to + "@127.0.0.1:" + std::to_string(port_)));
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    std::function<void(const FiredEvent&)> policy_;
    ChildProcess bob_;
    ChildProcess erin_;
    ChildProcess alice_;  // SIPp phones of the tests without audio
    ChildProcess carol_;
    ChildProcess frank_;
    uint16_t port_ = 0;
    std::string dir_;
};

// alice calls bob, who rings (SIPp: 180, then waits); carol, in bob's pick-up
// group, calls the pick-up service and the host picks bob's call up for her:
// alice is answered and joins carol's session, bob's INVITE is cancelled and
// his session closes with 2003, carol is answered and hears alice's tone.
// Before that, a pick-up from alice's own session (no shared group) is
// refused with 260 and takes nothing.
TEST_F(PickUpParkingInteropTest, ACallRingingAGroupMemberIsPickedUpByAnother) {
    VARIANT_BOOL ok = 0;
    {
        Text sales("Sales"), bob("Bob"), carol("carol");
        engine_->AddCallPickUpGroup(sales.b, &ok);
        ASSERT_EQ(ok, 1);
        engine_->AddCallPickUpGroupMember(sales.b, bob.b, &ok);
        ASSERT_EQ(ok, 1);
        engine_->AddCallPickUpGroupMember(sales.b, carol.b, &ok);
        ASSERT_EQ(ok, 1);
    }
    LONG alice_session = 0;
    LONG carol_session = 0;
    int picked = -1;
    int32_t pick_error = 0;
    policy_ = [&](const FiredEvent& event) {
        if (event.dispid != kOnIncomingCall) return;
        const LONG session = std::stol(event.args[0]);
        if (event.args[3] == "bob") {
            alice_session = session;
            AcceptToward(session, "bob");
        } else if (event.args[3] == "pickup") {
            carol_session = session;
            VARIANT_BOOL result = 0;
            Text bob("bob");
            engine_->PickUpCall(session, bob.b, &result);
            picked = result;
            if (!result) pick_error = LastError();
        }
    };
    ASSERT_NO_FATAL_FAILURE(StartSippPhone(bob_, "bob", "bridge-callee-cancelled.xml"));
    TonePhone alice;
    TonePhone carol;
    ASSERT_TRUE(StartTonePhone(alice, "alice", 1000));
    ASSERT_TRUE(StartTonePhone(carol, "carol", 600));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Registered("alice") && Registered("carol"); }, seconds(15)))
        << alice.process.Output() << carol.process.Output();

    Dial(alice, "bob");
    ASSERT_TRUE(kiv::test::PumpFor([&] { return alice_session && Ringing(alice_session, "1"); },
                                   seconds(15)))
        << alice.process.Output() << bob_.Output();
    // alice shares no group with bob: her own session cannot pick him up,
    // and the refusal keeps the entry for carol.
    {
        Text bob("bob");
        engine_->PickUpCall(alice_session, bob.b, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(LastError(), 260);
    }
    Dial(carol, "pickup");
    ASSERT_TRUE(kiv::test::PumpFor([&] { return picked != -1; }, seconds(15)))
        << carol.process.Output();
    ASSERT_EQ(picked, 1) << "PickUpCall failed with " << pick_error;
    // bob's phone was cancelled; his ringing session closed as moved.
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(alice_session, "2003"); }, seconds(10)));
    // alice is carol's partner.
    EXPECT_EQ(PeerName(carol_session, 0), "carol");
    EXPECT_EQ(PeerName(carol_session, 1), "alice");
    // Nothing rings bob any more.
    {
        Text bob("bob");
        engine_->PickUpCall(carol_session, bob.b, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(LastError(), 253);
    }

    // A few seconds of talk as carol records it, then alice hangs up: carol's
    // session closes.
    EXPECT_TRUE(kiv::test::TalkFor({&carol}, 4, kiv::test::PumpFor));
    ASSERT_TRUE(alice.Command("/hangup"));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(carol_session, "2001"); }, seconds(30)))
        << alice.process.Output() << carol.process.Output();
    alice.process.Kill();
    carol.process.Kill();
    kiv::test::PumpAll();
    ExpectHeardTone(carol, 1000.0);
}

// alice talks to bob; the host splits alice into a session of her own, parks
// her in slot 7 and closes bob's side. dave calls in and the host accepts him
// toward erin, who rings: his session has no free channel, so a connect from
// slot 7 is refused with 259 and alice stays parked. With erin's leg split
// away, the connect joins alice to dave, who is answered; slot 7 is empty
// then. Slots -1, 0 and 2147483647 carry her back and forth like any other,
// and dave hears her tone.
TEST_F(PickUpParkingInteropTest, AParkedCallIsFetchedBackIntoAnotherSession) {
    LONG alice_session = 0;
    LONG parked_session = 0;
    LONG dave_session = 0;
    int parked = -1;
    policy_ = [&](const FiredEvent& event) {
        VARIANT_BOOL ok = 0;
        if (event.dispid == kOnIncomingCall) {
            const LONG session = std::stol(event.args[0]);
            if (event.args[3] == "bob") {
                alice_session = session;
                AcceptToward(session, "bob");
            } else if (event.args[3] == "parking") {
                dave_session = session;
                AcceptToward(session, "erin");
            }
        } else if (event.dispid == kOnCallSessionConnected &&
                   std::stol(event.args[0]) == alice_session && parked == -1) {
            engine_->SplitCallSession(alice_session, 0, &parked_session);
            engine_->ParkCallSession(parked_session, 0, 7, &ok);
            parked = ok;
            engine_->CloseCallSession(alice_session, &ok);
        }
    };
    ASSERT_NO_FATAL_FAILURE(StartSippPhone(bob_, "bob", "bridge-callee.xml"));
    ASSERT_NO_FATAL_FAILURE(StartSippPhone(erin_, "erin", "bridge-callee-cancelled.xml"));
    TonePhone alice;
    TonePhone dave;
    ASSERT_TRUE(StartTonePhone(alice, "alice", 1000));
    ASSERT_TRUE(StartTonePhone(dave, "dave", 600));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Registered("alice") && Registered("dave"); }, seconds(15)))
        << alice.process.Output() << dave.process.Output();

    Dial(alice, "bob");
    ASSERT_TRUE(kiv::test::PumpFor([&] { return parked != -1; }, seconds(15)))
        << alice.process.Output() << bob_.Output();
    ASSERT_EQ(parked, 1) << LastError();
    ASSERT_GT(parked_session, 0);
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();  // bob got BYE
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(alice_session, "2009"); }, seconds(10)));
    EXPECT_EQ(PeerName(parked_session, 0), "alice");

    Dial(dave, "parking");
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return dave_session && Ringing(dave_session, "1"); }, seconds(15)))
        << dave.process.Output() << erin_.Output();
    VARIANT_BOOL ok = 0;
    engine_->ConnectToParkedCallSession(dave_session, 0, 7, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LastError(), 259);
    EXPECT_EQ(PeerName(parked_session, 0), "alice");
    LONG erin_session = -1;
    engine_->SplitCallSession(dave_session, 1, &erin_session);
    ASSERT_GT(erin_session, 0);
    engine_->ConnectToParkedCallSession(dave_session, 0, 7, &ok);
    ASSERT_EQ(ok, 1) << LastError();
    EXPECT_EQ(PeerName(dave_session, 1), "alice");
    engine_->ConnectToParkedCallSession(erin_session, 0, 7, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LastError(), 253);

    // Back and forth between dave's and erin's sessions through other slots;
    // an even count leaves alice with dave.
    struct Place {
        LONG session;
        LONG channel;
    };
    Place at{dave_session, 1};
    for (LONG slot : {-1L, 0L, 2147483647L, 8L}) {
        SCOPED_TRACE(slot);
        const Place to =
            at.session == dave_session ? Place{erin_session, 0} : Place{dave_session, 1};
        engine_->ParkCallSession(at.session, at.channel, slot, &ok);
        EXPECT_EQ(ok, 1) << LastError();
        engine_->ConnectToParkedCallSession(to.session, 0, slot, &ok);
        EXPECT_EQ(ok, 1) << LastError();
        EXPECT_EQ(PeerName(to.session, to.channel), "alice");
        at = to;
    }
    engine_->CloseCallSession(erin_session, &ok);
    EXPECT_EQ(WaitFor(erin_), 0) << erin_.Output();  // erin's INVITE was cancelled

    EXPECT_TRUE(kiv::test::TalkFor({&dave}, 4, kiv::test::PumpFor));
    ASSERT_TRUE(alice.Command("/hangup"));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(dave_session, "2001"); }, seconds(30)))
        << alice.process.Output() << dave.process.Output();
    alice.process.Kill();
    dave.process.Kill();
    kiv::test::PumpAll();
    ExpectHeardTone(dave, 1000.0);
}

// bob answers alice before anyone picks up: the entry of that call is gone,
// so a pick-up for bob finds nothing ringing (253; a live entry would have
// met the picking session's missing call with 260) and the call between
// alice and bob goes on until alice hangs up.
TEST_F(PickUpParkingInteropTest, AnAnsweredCallIsNotPickedUp) {
    VARIANT_BOOL ok = 0;
    {
        Text sales("Sales"), bob("bob"), carol("carol");
        engine_->AddCallPickUpGroup(sales.b, &ok);
        engine_->AddCallPickUpGroupMember(sales.b, bob.b, &ok);
        engine_->AddCallPickUpGroupMember(sales.b, carol.b, &ok);
        ASSERT_EQ(ok, 1);
    }
    LONG alice_session = 0;
    int picked = -1;
    int32_t pick_error = 0;
    policy_ = [&](const FiredEvent& event) {
        if (event.dispid == kOnIncomingCall && event.args[3] == "bob") {
            alice_session = std::stol(event.args[0]);
            AcceptToward(alice_session, "bob");
        } else if (event.dispid == kOnCallSessionConnected && picked == -1) {
            VARIANT_BOOL result = 0;
            Text bob("bob");
            engine_->PickUpCall(424242, bob.b, &result);
            picked = result;
            pick_error = LastError();
        }
    };
    ASSERT_NO_FATAL_FAILURE(StartSippPhone(bob_, "bob", "bridge-callee.xml"));
    ASSERT_TRUE(StartCaller(alice_, "alice", "bridge-caller.xml", "bob"));
    EXPECT_EQ(WaitFor(alice_), 0) << alice_.Output();
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(alice_session, "2001"); }, seconds(10)));
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(pick_error, 253);
}

// bob is rung for alice, then for frank; frank gives up (his CANCEL follows
// the 180 the host sends him) and bob's second INVITE is cancelled. carol's
// pick-up then takes alice, the older caller still ringing: alice is
// answered into carol's session and bob's first INVITE is cancelled. The
// host closes carol's session at the end: both get BYE.
TEST_F(PickUpParkingInteropTest, WhenTheNewerCallerHangsUpTheOlderIsPickedUp) {
    VARIANT_BOOL ok = 0;
    {
        Text sales("Sales"), bob("bob"), carol("CAROL");
        engine_->AddCallPickUpGroup(sales.b, &ok);
        engine_->AddCallPickUpGroupMember(sales.b, bob.b, &ok);
        engine_->AddCallPickUpGroupMember(sales.b, carol.b, &ok);
        ASSERT_EQ(ok, 1);
    }
    LONG alice_session = 0;
    LONG frank_session = 0;
    LONG carol_session = 0;
    int picked = -1;
    int32_t pick_error = 0;
    policy_ = [&](const FiredEvent& event) {
        if (event.dispid != kOnIncomingCall) return;
        const LONG session = std::stol(event.args[0]);
        if (event.args[5] == "alice") alice_session = session;
        if (event.args[5] == "frank") frank_session = session;
        if (event.args[3] == "bob") {
            AcceptToward(session, "bob");
        } else if (event.args[3] == "pickup") {
            carol_session = session;
            VARIANT_BOOL result = 0;
            Text bob("BOB");
            engine_->PickUpCall(session, bob.b, &result);
            picked = result;
            if (!result) pick_error = LastError();
        }
    };
    // bob's phone takes both calls.
    ASSERT_NO_FATAL_FAILURE(
        StartSippPhone(bob_, "bob", "bridge-callee-cancelled.xml", {"-m", "2"}));
    ASSERT_TRUE(StartCaller(alice_, "alice", "bridge-caller-closed.xml", "bob"));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return alice_session && Ringing(alice_session, "1"); },
                                   seconds(15)))
        << alice_.Output() << bob_.Output();
    ASSERT_TRUE(StartCaller(frank_, "frank", "bridge-caller-cancel.xml", "bob"));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return frank_session && Ringing(frank_session, "1"); },
                                   seconds(15)))
        << frank_.Output() << bob_.Output();
    {
        Text phrase("Ringing"), contact("");
        engine_->CallSessionSendStatusResponse(frank_session, 180, phrase.b, contact.b, &ok);
        ASSERT_EQ(ok, 1);
    }
    EXPECT_EQ(WaitFor(frank_), 0) << frank_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(frank_session, "2007"); }, seconds(10)));

    ASSERT_TRUE(StartCaller(carol_, "carol", "bridge-caller-closed.xml", "pickup"));
    ASSERT_TRUE(kiv::test::PumpFor([&] { return picked != -1; }, seconds(15))) << carol_.Output();
    ASSERT_EQ(picked, 1) << "PickUpCall failed with " << pick_error;
    EXPECT_EQ(WaitFor(bob_), 0) << bob_.Output();  // both INVITEs cancelled
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(alice_session, "2003"); }, seconds(10)));
    EXPECT_EQ(PeerName(carol_session, 1), "alice");
    engine_->CloseCallSession(carol_session, &ok);
    EXPECT_EQ(WaitFor(alice_), 0) << alice_.Output();
    EXPECT_EQ(WaitFor(carol_), 0) << carol_.Output();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return Closed(carol_session, "2009"); }, seconds(10)));
}

}  // namespace
