// The layer with a test double in place of every service: the dispatch hands
// each message to its owner, the timers run the services in their order, and
// the raising of events does its bookkeeping before and after the event in
// the right order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerTick.h"
#include "engine/sip/SIPMessage.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::SipInbound;
using kiv::SipLocalAddress;
using kiv::test::Replace;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

// What the services and the sink did, in order (engine thread only).
struct Trace {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

class FakeCall : public kiv::SipCallEntry {
  public:
    FakeCall(Trace& t, int32_t id, int32_t session) : trace(t), id(id), session(session) {}
    int32_t CallId() const override { return id; }
    bool MatchesDialog(const CSIPMessage&) const override { return true; }
    void SetAddresses(uint32_t, uint16_t, const SipLocalAddress& local) override {
        trace.Add("call.SetAddresses " + std::string(local.host));
    }
    void ReadParties(const SipInbound&) override { trace.Add("call.ReadParties"); }
    bool HandleInvite(const SipInbound&) override {
        trace.Add("call.HandleInvite");
        return accept_invite;
    }
    bool OnReInvite(const SipInbound&) override {
        trace.Add("call.OnReInvite");
        return true;
    }
    void OnUpdate(const SipInbound&) override { trace.Add("call.OnUpdate"); }
    void OnInfo(const SipInbound&) override { trace.Add("call.OnInfo"); }
    int32_t MediaSessionId() const override { return session; }
    void OnAck(const SipInbound&) override { trace.Add("call.OnAck"); }
    bool OnCancel(const SipInbound&) override {
        trace.Add("call.OnCancel");
        return true;
    }
    void OnBye(const SipInbound&) override { trace.Add("call.OnBye"); }
    void OnRefer(const SipInbound&) override { trace.Add("call.OnRefer"); }
    void OnNotify(const SipInbound&) override { trace.Add("call.OnNotify"); }
    void OnInviteResponse(const SipInbound&) override { trace.Add("call.OnInviteResponse"); }
    void OnCancelResponse(const SipInbound&) override { trace.Add("call.OnCancelResponse"); }
    void OnByeResponse(const SipInbound&) override { trace.Add("call.OnByeResponse"); }
    void OnInfoResponse(const SipInbound&) override { trace.Add("call.OnInfoResponse"); }
    void OnReferResponse(const SipInbound&) override { trace.Add("call.OnReferResponse"); }
    bool OnNotifyResponse(const SipInbound&) override {
        trace.Add("call.OnNotifyResponse");
        return false;
    }
    Trace& trace;
    int32_t id;
    int32_t session;
    bool accept_invite = false;
};

class FakeCalls : public kiv::SipCallService {
  public:
    explicit FakeCalls(Trace& t) : trace(t) {}
    void OnLayerTimer(uint32_t id) override {
        trace.Add("calls@" + std::to_string(id));
        if (on_timer) on_timer();
    }
    kiv::SipCallEntry* FindCall(const char* call_id) override {
        return known && std::string(call_id) == "known-call" ? known.get() : nullptr;
    }
    kiv::SipCallEntry* FindOrCreateCall(const char* call_id, bool& created) override {
        created = !FindCall(call_id);
        if (!created) return known.get();
        fresh = std::make_unique<FakeCall>(trace, 77, -1);
        return fresh.get();
    }
    void RemoveCall(kiv::SipCallEntry* call) override {
        trace.Add("calls.RemoveCall " + std::to_string(call->CallId()));
    }
    void RemoveCallById(int32_t id) override {
        trace.Add("calls.RemoveCallById " + std::to_string(id));
        if (layer) layer->RaiseCallRemoved(id);
    }
    int32_t FindCallIdByCallIdText(const char* text) override {
        return std::string(text) == "known-call" ? 5 : -1;
    }
    int32_t CallCount() const override { return known ? 1 : 0; }
    Trace& trace;
    std::unique_ptr<FakeCall> known;
    std::unique_ptr<FakeCall> fresh;
    CSIPLayerObject* layer = nullptr;
    std::function<void()> on_timer;  // what an event raised from the step does
};

class FakeRegistrar : public kiv::SipRegistrarService {
  public:
    explicit FakeRegistrar(Trace& t) : trace(t) {}
    void OnLayerTimer(uint32_t id) override { trace.Add("registrar@" + std::to_string(id)); }
    void OnRequestREGISTER(const SipInbound&, const SipLocalAddress& local) override {
        trace.Add("registrar.REGISTER " + std::string(local.host) + ":" +
                  std::to_string(local.port));
    }
    CUserObject* FindBinding(const char* user, uint32_t, uint16_t) override {
        return std::string(user) == "bound" ? reinterpret_cast<CUserObject*>(this) : nullptr;
    }
    Trace& trace;
};

class FakeLines : public kiv::SipLineService {
  public:
    explicit FakeLines(Trace& t) : trace(t) {}
    void OnLayerTimer(uint32_t id) override { trace.Add("lines@" + std::to_string(id)); }
    void OnResponseREGISTER(const SipInbound&) override { trace.Add("lines.REGISTER response"); }
    CLineObject* FindLine(const char* user, uint32_t, uint16_t) override {
        return user && std::string(user) == "trunk" ? reinterpret_cast<CLineObject*>(this)
                                                    : nullptr;
    }
    bool SetProviderAddress(int32_t line_id, uint32_t, uint16_t) override { return line_id == 1; }
    void RemoveRegistration(int32_t line_id) override {
        trace.Add("lines.RemoveRegistration " + std::to_string(line_id));
    }
    Trace& trace;
};

// One class for the services that only need to be seen.
template <class Base>
class Seen : public Base {
  public:
    Seen(Trace& t, std::string name) : trace(t), name(std::move(name)) {}
    void OnLayerTimer(uint32_t id) override { trace.Add(name + "@" + std::to_string(id)); }
    Trace& trace;
    std::string name;
};

struct FakeChatMessages : Seen<kiv::SipChatMessageService> {
    using Seen::Seen;
    void OnRequestMESSAGE(const SipInbound&, const SipLocalAddress&) override {
        trace.Add("chat.MESSAGE");
    }
    void OnResponseMESSAGE(const SipInbound&) override { trace.Add("chat.MESSAGE response"); }
};

struct FakeChatSubscriptions : Seen<kiv::SipChatSubscriptionService> {
    using Seen::Seen;
    void OnRequestSUBSCRIBE(const SipInbound&, const SipLocalAddress&) override {
        trace.Add("subs.SUBSCRIBE");
    }
    void OnRequestNOTIFY(const SipInbound&) override { trace.Add("subs.NOTIFY"); }
    void OnResponseSUBSCRIBE(const SipInbound&) override { trace.Add("subs.SUBSCRIBE response"); }
    bool OnResponseNOTIFY(const SipInbound&) override {
        trace.Add("subs.NOTIFY response");
        return false;
    }
};

struct FakeBusyLamp : Seen<kiv::SipBusyLampService> {
    using Seen::Seen;
    void OnRequestSUBSCRIBE(const SipInbound&, CUserObject* binding,
                            const SipLocalAddress&) override {
        trace.Add(std::string("lamp.SUBSCRIBE") + (binding ? " bound" : ""));
    }
    bool OnResponseNOTIFY(const SipInbound&) override {
        trace.Add("lamp.NOTIFY response");
        return false;
    }
    void UserOnline(const char* user) override {
        trace.Add("lamp.UserOnline " + std::string(user));
    }
    void UserOffline(const char* user) override {
        trace.Add("lamp.UserOffline " + std::string(user));
    }
    void CallStarted(int32_t id, const char* user) override {
        trace.Add("lamp.CallStarted " + std::to_string(id) + " " + user);
    }
    void CallConnected(int32_t id, const char* user) override {
        trace.Add("lamp.CallConnected " + std::to_string(id) + " " + user);
    }
    bool SendStatus(const char* from, const char* to, int32_t state) override {
        trace.Add("lamp.SendStatus " + std::string(from) + " " + to + " " + std::to_string(state));
        return true;
    }
};

struct FakeNotifyTracker : Seen<kiv::SipNotifyTracker> {
    using Seen::Seen;
    bool OnResponseNOTIFY(const SipInbound&) override {
        trace.Add("tracker.NOTIFY response");
        return recognise;
    }
    void Clear() override { trace.Add("tracker.Clear"); }
    bool recognise = true;
};

struct FakePending : Seen<kiv::SipPendingRequests> {
    using Seen::Seen;
    bool OnResponseNOTIFY(const SipInbound&) override {
        trace.Add("pending.NOTIFY response");
        return true;
    }
};

struct FakeInfoDigits : Seen<kiv::SipInfoDigitService> {
    using Seen::Seen;
    void ReadInfo(const SipInbound&, int32_t session, int32_t call) override {
        trace.Add("digits.ReadInfo " + std::to_string(session) + " " + std::to_string(call));
    }
};

struct FakeRecording : Seen<kiv::SipRecordingPairs> {
    using Seen::Seen;
    int32_t RecordedCallOf(int32_t leg) override { return leg == 9 ? 4 : -1; }
    void Dissolve(int32_t leg) override { trace.Add("rec.Dissolve " + std::to_string(leg)); }
    void Clear() override { trace.Add("rec.Clear"); }
};

struct FakeMedia : Seen<kiv::SipMediaBridge> {
    using Seen::Seen;
    int32_t Start(int32_t workers, const char* ip, int32_t) override {
        trace.Add("media.Start " + std::to_string(workers > 0 && workers <= 64) + " " + ip);
        return start_code;
    }
    void Stop() override { trace.Add("media.Stop"); }
    void ReleaseCallMedia(int32_t id) override { trace.Add("media.Release " + std::to_string(id)); }
    void SuspendMediaChecks(int32_t id) override {
        trace.Add("media.Suspend " + std::to_string(id));
    }
    void ResumeMediaChecks(int32_t id) override { trace.Add("media.Resume " + std::to_string(id)); }
    int32_t start_code = 0;
};

struct Services {
    Trace trace;
    FakeCalls* calls = nullptr;
    FakeMedia* media = nullptr;
    FakeNotifyTracker* tracker = nullptr;

    void Install(CSIPLayerObject& layer) {
        auto& s = layer.Services();
        auto c = std::make_unique<FakeCalls>(trace);
        c->layer = &layer;
        calls = c.get();
        s.calls = std::move(c);
        s.registrar = std::make_unique<FakeRegistrar>(trace);
        s.lines = std::make_unique<FakeLines>(trace);
        s.chat_subscriptions = std::make_unique<FakeChatSubscriptions>(trace, "subs");
        s.busy_lamp = std::make_unique<FakeBusyLamp>(trace, "lamp");
        auto t = std::make_unique<FakeNotifyTracker>(trace, "tracker");
        tracker = t.get();
        s.notify_tracker = std::move(t);
        s.pending_requests = std::make_unique<FakePending>(trace, "pending");
        s.info_digits = std::make_unique<FakeInfoDigits>(trace, "digits");
        s.recording_pairs = std::make_unique<FakeRecording>(trace, "rec");
        auto m = std::make_unique<FakeMedia>(trace, "media");
        media = m.get();
        s.media = std::move(m);
    }
};

class SIPLayerServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SipLayerHarness::Options options;
        options.prepare = [this](CSIPLayerObject& layer) { services.Install(layer); };
        harness = std::make_unique<SipLayerHarness>(options);
        ASSERT_TRUE(harness->Start());
        // The chat message service exists only between Initialize and UnInitialize.
        harness->Run([&] {
            harness->Layer().Services().chat_messages =
                std::make_unique<FakeChatMessages>(services.trace, "chat");
            services.trace.lines.clear();
        });
    }
    std::vector<std::string> Trace() {
        return harness->Run([&] { return services.trace.lines; });
    }
    void ClearTrace() {
        harness->Run([&] { services.trace.lines.clear(); });
    }
    // Sends and waits until the layer has handled it (an OPTIONS after it is answered).
    void Deliver(const std::string& text) {
        peer.SendTo(harness->Port(), text);
        peer.SendTo(harness->Port(), Message("OPTIONS", "sync"));
        for (;;) {
            auto answer = peer.Receive();
            ASSERT_TRUE(answer);
            if (kiv::test::HeaderOf(*answer, "Call-ID") == "sync") break;
            answers.push_back(*answer);
        }
    }
    std::string Message(const std::string& method, const std::string& call_id,
                        const std::string& extra = "", const std::string& from_user = "alice") {
        std::string text =
            "{m} sip:trunk@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:{p};branch=z9hG4bK-s\r\n"
            "From: <sip:{u}@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: {c}\r\nCSeq: 1 "
            "{m}\r\n" +
            extra + "\r\n";
        text = Replace(text, "{m}", method);
        text = Replace(text, "{c}", call_id);
        text = Replace(text, "{u}", from_user);
        return Replace(text, "{p}", std::to_string(peer.Port()));
    }
    std::string Response(const std::string& method, const std::string& call_id) {
        return Replace(Replace("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-r\r\n"
                               "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\nCall-ID: "
                               "{c}\r\nCSeq: 4 {m}\r\n\r\n",
                               "{m}", method),
                       "{c}", call_id);
    }

    Services services;
    std::unique_ptr<SipLayerHarness> harness;
    UdpPeer peer;
    std::vector<std::string> answers;
};

TEST_F(SIPLayerServicesTest, RequestsReachTheirOwners) {
    harness->Run(
        [&] { services.calls->known = std::make_unique<FakeCall>(services.trace, 5, 31); });
    struct Case {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {Message("REGISTER", "r1"),
         {"registrar.REGISTER 127.0.0.1:" + std::to_string(harness->Port())}},
        {Message("UPDATE", "known-call"), {"call.OnUpdate"}},
        {Message("INFO", "known-call"), {"call.OnInfo", "digits.ReadInfo 31 5"}},
        {Message("INVITE", "known-call"), {"call.OnReInvite"}},
        {Message("ACK", "known-call"), {"call.OnAck"}},
        {Message("CANCEL", "known-call"), {"call.OnCancel"}},
        {Message("BYE", "known-call"), {"media.Suspend 5", "call.OnBye"}},
        {Message("REFER", "known-call"), {"call.OnRefer"}},
        {Message("NOTIFY", "known-call", "Event: refer\r\n"), {"call.OnNotify"}},
        {Message("NOTIFY", "known-call", "Event: Presence\r\n"), {"subs.NOTIFY"}},
        {Message("NOTIFY", "other", "Event: presence;id=1\r\n"),
         {}},  // whole value must match: 200 by the layer
        {Message("SUBSCRIBE", "s1", "Event: presence\r\n"), {"subs.SUBSCRIBE"}},
        {Message("SUBSCRIBE", "s2", "Event: dialog\r\n", "bound"), {"lamp.SUBSCRIBE bound"}},
        {Message("MESSAGE", "m1"), {"chat.MESSAGE"}},
    };
    for (const Case& c : cases) {
        ClearTrace();
        answers.clear();
        Deliver(c.text);
        EXPECT_EQ(Trace(), c.want) << c.text.substr(0, c.text.find("\r\n"));
    }
    // A new INVITE: addresses, parties, the INVITE; refused, the call goes.
    ClearTrace();
    Deliver(Message("INVITE", "new-call"));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"call.SetAddresses 127.0.0.1", "call.ReadParties",
                                                 "call.HandleInvite", "calls.RemoveCall 77"}));
}

TEST_F(SIPLayerServicesTest, ResponsesReachTheServiceOfTheirCSeqMethod) {
    harness->Run(
        [&] { services.calls->known = std::make_unique<FakeCall>(services.trace, 5, -1); });
    struct Case {
        std::string method;
        std::string call_id;
        std::vector<std::string> want;
    } cases[] = {
        {"REGISTER", "x", {"lines.REGISTER response"}},
        {"SUBSCRIBE", "x", {"subs.SUBSCRIBE response"}},
        {"INVITE", "known-call", {"call.OnInviteResponse"}},
        {"INVITE", "unknown", {}},
        {"MESSAGE", "x", {"chat.MESSAGE response"}},
        {"CANCEL", "known-call", {"call.OnCancelResponse"}},
        {"BYE", "known-call", {"call.OnByeResponse"}},
        {"INFO", "known-call", {"call.OnInfoResponse"}},
        {"REFER", "known-call", {"call.OnReferResponse"}},
        {"NOTIFY",
         "known-call",
         {"call.OnNotifyResponse", "subs.NOTIFY response", "lamp.NOTIFY response",
          "tracker.NOTIFY response"}},
        {"OPTIONS", "known-call", {}},
        {"UPDATE", "known-call", {}},
    };
    for (const Case& c : cases) {
        ClearTrace();
        Deliver(Response(c.method, c.call_id));
        EXPECT_EQ(Trace(), c.want) << c.method;
    }
    // The pending requests are asked last, when nobody before recognised it.
    harness->Run([&] { services.tracker->recognise = false; });
    ClearTrace();
    Deliver(Response("NOTIFY", "x"));
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"subs.NOTIFY response", "lamp.NOTIFY response",
                                        "tracker.NOTIFY response", "pending.NOTIFY response"}));
}

TEST_F(SIPLayerServicesTest, SenderIsClassifiedUserThenLineThenDirect) {
    struct Case {
        const char* from_user;
        const char* request_uri;
        const char* to;
        int32_t want;
    } cases[] = {
        {"bound", "sip:trunk@h", "<sip:trunk@h>", 1},
        {"alice", "sip:trunk@h", "<sip:x@h>", 2},
        {"alice", "sip:h", "<sip:trunk@h>", 2},  // no user in the Request-URI: the To's
        {"alice", "sip:x@h", "<sip:y@h>", 3},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("INVITE ") + c.request_uri +
            " SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:" + c.from_user +
            "@h>;tag=1\r\nTo: " + c.to + "\r\nCall-ID: k\r\nCSeq: 1 INVITE\r\n\r\n";
        const int32_t got = harness->Run([&] {
            auto arena = std::make_unique<kiv::SipArena>();
            CSIPMessage m;
            if (!m.Parse(text.c_str(), *arena)) return -1;
            return harness->Layer().ClassifySender(m, 0x0100007f, 5060, nullptr, nullptr);
        });
        EXPECT_EQ(got, c.want) << c.from_user << " " << c.request_uri;
    }
}

TEST_F(SIPLayerServicesTest, TimersRunTheServicesInTheirOrder) {
    struct Case {
        uint32_t id;
        std::vector<std::string> want;
    } cases[] = {
        {201,
         {"calls@201", "lines@201", "pending@201", "tracker@201", "chat@201", "lamp@201",
          "subs@201"}},
        {202, {"registrar@202", "digits@202", "chat@202", "calls@202"}},
        {203, {"lines@203", "registrar@203", "calls@203"}},
        {204, {"subs@204"}},
        {205, {"calls@205"}},
        {206, {"calls@206"}},
        {207, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        ClearTrace();
        harness->Tick(c.id);
        EXPECT_EQ(Trace(), c.want) << c.id;
    }
}

TEST_F(SIPLayerServicesTest, AServiceDroppedDuringATimerStepIsNotRunAfterwards) {
    // The host stops the layer from an event the first service of the 2-s
    // step raised: the chat service goes with it and the step passes it by.
    harness->Run([&] { services.calls->on_timer = [&] { harness->Sink().UnInitialize(); }; });
    ClearTrace();
    harness->Tick(kiv::kTimer2s);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"calls@201", "media.Stop", "rec.Clear",
                                                 "tracker.Clear", "lines@201", "pending@201",
                                                 "tracker@201", "lamp@201", "subs@201"}));
    harness->Run([&] { services.calls->on_timer = nullptr; });
}

TEST_F(SIPLayerServicesTest, CallEventsPassOnlyForAnnouncedCalls) {
    auto& sink = harness->Sink();
    harness->Run([&] {
        CSIPLayerObject& layer = harness->Layer();
        layer.RaiseCallConnected(12, {});  // never announced: dropped
        kiv::SipIncomingCall call;
        call.call_id = 12;
        call.caller_name = "Alice";
        call.source_ip = 0x0100007f;
        call.source_port = 5070;
        layer.RaiseIncomingCall(call);
        layer.RaiseCallConnected(12, {});
        layer.RaiseDetectedDigitDTMF(3, 12, 11);
        layer.RaiseCallRemoved(12);
        layer.RaiseCallHangup(12);      // after removal: dropped
        layer.RaiseIncomingCall(call);  // the id reused: announced again
        layer.RaiseCallHangup(12);
    });
    std::vector<std::string> names;
    for (const auto& e : sink.Events()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"OnIncomingCallDirect", "OnCallConnected",
                                               "OnDetectedDigitDTMF", "OnCallRemoved",
                                               "OnIncomingCallDirect", "OnCallHangup"}));
    EXPECT_EQ(sink.EventsNamed("OnIncomingCallDirect")[0].args[7], "127.0.0.1");
}

TEST_F(SIPLayerServicesTest, CallEndedWithReasonThreeRemovesTheCall) {
    auto& sink = harness->Sink();
    harness->Run([&] {
        for (int32_t reason : {0, 1, 2, 3}) harness->Layer().RaiseCallEnded(40 + reason, reason);
    });
    std::vector<std::string> names;
    for (const auto& e : sink.Events()) names.push_back(e.name + " " + e.args[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"OnCallEnded 40", "OnCallEnded 41", "OnCallEnded 42",
                                               "OnCallEnded 43", "OnCallRemoved 43"}));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"calls.RemoveCallById 43"}));
}

TEST_F(SIPLayerServicesTest, RecordingLegEventsReportTheRecordedCall) {
    auto& sink = harness->Sink();
    harness->Run([&] {
        harness->Layer().RaiseCallConnected(9, {});
        harness->Layer().RaiseCallFailed(9, 486, "Busy Here");
    });
    std::vector<std::string> names;
    for (const auto& e : sink.Events()) names.push_back(e.name);
    // The leg itself is not in the map: only the recording events pass.
    EXPECT_EQ(names, (std::vector<std::string>{"OnServerConnectedREC", "OnServerFailedREC"}));
    EXPECT_EQ(sink.EventsNamed("OnServerFailedREC")[0].args,
              (std::vector<std::string>{"4", "486", "Busy Here"}));
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"media.Resume 9", "media.Release 9", "rec.Dissolve 9"}));
}

// The registrar stores or drops the binding itself before it raises
// (RegistrarAloneTest); the layer hands the event on, then tells the busy lamp.
TEST_F(SIPLayerServicesTest, RegistrationEventsTellTheBusyLampAfterTheHost) {
    harness->Sink().On("OnRegisterUserSuccess",
                       [&](auto&, const auto&) { services.trace.Add("sink.Success"); });
    harness->Sink().On("OnUnRegisterUser",
                       [&](auto&, const auto&) { services.trace.Add("sink.UnRegister"); });
    harness->Run([&] {
        kiv::SipBinding binding;
        binding.user = "100";
        binding.source_ip = 0x0100007f;
        binding.source_port = 5070;
        harness->Layer().RaiseRegisterUserSuccess(binding, 17);
        harness->Layer().RaiseUnRegisterUser("100");
    });
    EXPECT_EQ(Trace(), (std::vector<std::string>{"sink.Success", "lamp.UserOnline 100",
                                                 "sink.UnRegister", "lamp.UserOffline 100"}));
    EXPECT_EQ(harness->Sink().EventsNamed("OnRegisterUserSuccess")[0].args,
              (std::vector<std::string>{"100", "127.0.0.1", "5070", "17"}));
}

TEST_F(SIPLayerServicesTest, LineSuccessForARemovedLineIsNotRaised) {
    harness->Run([&] {
        harness->Layer().RaiseLineRegisterSuccess(2, 0x0100007f, 5060);  // line 2 is gone
        harness->Layer().RaiseLineRegisterSuccess(1, 0x0100007f, 5060);
        harness->Layer().RaiseLineRegisterFailed(1, 408, "Fail to register (time out)");
    });
    std::vector<std::string> names;
    for (const auto& e : harness->Sink().Events()) names.push_back(e.name + " " + e.args[0]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"OnLineRegisterSuccess 1", "OnLineRegisterFailed 1"}));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"lines.RemoveRegistration 1"}));
}

TEST_F(SIPLayerServicesTest, TheDefaultBusyLampEventSendsTheState) {
    harness->Run([&] { harness->Layer().RaiseBusyLampSendStatus("100", "101", 2); });
    EXPECT_EQ(Trace(), (std::vector<std::string>{"lamp.SendStatus 100 101 2"}));
}

TEST_F(SIPLayerServicesTest, TransferConsultNamesTheReplacedCall) {
    harness->Run([&] {
        kiv::SipIncomingCall call;
        call.call_id = 6;
        harness->Layer().RaiseIncomingCall(call);
        harness->Layer().RaiseTransferConsultRequest(6, "known-call");
        harness->Layer().RaiseTransferConsultRequest(6, "nobody");
    });
    const auto events = harness->Sink().EventsNamed("OnTransferConsultRequest");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].args[1], "5");
    EXPECT_EQ(events[1].args[1], "-1");
}

TEST(SIPLayerMediaStartTest, AFailingMediaBridgeFailsInitializeWithItsCode) {
    Services services;
    SipLayerHarness::Options options;
    options.prepare = [&](CSIPLayerObject& layer) {
        services.Install(layer);
        services.media->start_code = 203;
    };
    SipLayerHarness harness(options);
    EXPECT_FALSE(harness.Start());
    EXPECT_EQ(harness.StartError(), 203);
    // Started with a worker count in range and the RTP address (the SIP one, none given).
    EXPECT_NE(std::find(services.trace.lines.begin(), services.trace.lines.end(),
                        "media.Start 1 127.0.0.1"),
              services.trace.lines.end());
}

}  // namespace
