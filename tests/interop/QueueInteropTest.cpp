// Queues through the whole engine: the host on the public header puts every
// incoming call into a queue; agents are SIPp phones on ports of their own,
// registered first; the caller is SIPp. The queue answers the caller, offers
// the call at its next tick and connects the agent that answers.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "tests/interop/QueueInterop.h"

namespace {

using namespace kiv::test;
using std::chrono::milliseconds;
using std::chrono::seconds;

// 20 ms of a 1 kHz tone at 8 kHz in G.711 A-law: eight samples a period.
std::string AlawTone1kHz() {
    static const int16_t period[8] = {0, 5793, 8192, 5793, 0, -5793, -8192, -5793};
    std::string payload;
    for (int i = 0; i < 160; ++i) {
        const int16_t sample = period[i % 8];
        int value = sample < 0 ? -sample - 1 : sample;
        const uint8_t sign = sample < 0 ? 0x00 : 0x80;
        value >>= 3;
        uint8_t segment = 0;
        while (value >= 32 && segment < 7) {
            value >>= 1;
            ++segment;
        }
        const uint8_t mantissa = static_cast<uint8_t>(segment == 0 ? value >> 1 : value & 0x0F);
        const uint8_t code = static_cast<uint8_t>(sign | (segment << 4) | (mantissa & 0x0F));
        payload.push_back(static_cast<char>(code ^ 0x55));
    }
    return payload;
}

bool IsAlawTone1kHz(const std::string& payload) {
    if (payload.size() < 80) return false;
    for (size_t i = 8; i < payload.size(); ++i) {
        if (payload[i] != payload[i - 8]) return false;
    }
    return std::set<char>(payload.begin(), payload.begin() + 8).size() >= 4;
}

// The queue answers the caller, offers the call at its next tick, the agent
// rings and answers, and its leg joins the caller's session: a 1 kHz tone
// sent for the caller comes back through the agent's echo.
TEST_F(QueueInteropTest, AnsweringAgentIsConnectedWithTheCaller) {
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddQueueAgent("agent1"));
    StartAgent("agent1", "ring-agent-answer.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("queue-caller.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    const std::string tone = AlawTone1kHz();
    std::vector<kiv::test::RtpPacket> heard;
    uint16_t engine_port = 0;
    int sent = 0;
    const auto until = std::chrono::steady_clock::now() + seconds(60);
    while (caller_.Running() && std::chrono::steady_clock::now() < until) {
        kiv::PumpUntil([] { return false; }, milliseconds(20));
        if (engine_port == 0) engine_port = AnsweredMediaPort();
        if (engine_port != 0 && sent < 600 && media.Send(engine_port, tone)) ++sent;
        while (auto packet = media.Receive(milliseconds(0))) heard.push_back(*packet);
    }
    EXPECT_EQ(caller_.Wait(seconds(5)), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
    kiv::test::PumpAll();

    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"Added", "Start0", "Stop0", "Start1", "Started(agent1)",
                                        "Trying(agent1,180)", "Trying(agent1,183)", "Stop1",
                                        "Success(agent1)"}));
    EXPECT_EQ(CallerReceived("SIP/2.0 200"), 3)
        << "the registration's, the queue's answer, the BYE's";
    size_t tones = 0;
    for (const kiv::test::RtpPacket& packet : heard) {
        if (packet.payload_type == 8 && IsAlawTone1kHz(packet.payload)) ++tones;
    }
    EXPECT_GT(tones, 50u) << "the caller hears the tone back through the agent";
}

// The only agent answers 486: the ringing ends, the call is back in the
// line, then the failure is reported. The host marks the agent unavailable,
// so the call then waits until the caller hangs up.
TEST_F(QueueInteropTest, OnlyAgentBusyReturnsTheCallToTheLine) {
    pause_failed_agent_ = true;
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddQueueAgent("agent1"));
    StartAgent("agent1", "bridge-callee-busy.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("queue-caller.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
    kiv::test::PumpAll();
    EXPECT_EQ(handed_over_, std::vector<VARIANT_BOOL>{1});
    const std::vector<std::string> expected = {
        "Added", "Start0", "Stop0", "Start1", "Started(agent1)",
        "Stop1", "Stop0",  "Added", "Start0", "Failed(agent1,486)"};
    const std::vector<std::string> trace = Trace();
    ASSERT_GE(trace.size(), expected.size()) << ::testing::PrintToString(trace);
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 10), expected);
    // The returned call heads the line: the queue's next message may offer it
    // again before the host's status change arrives; only a new offer follows.
    const std::vector<std::string> again = {"Stop0", "Start1", "Started(agent1)"};
    const std::vector<std::string> rest(trace.begin() + 10, trace.end());
    if (!rest.empty()) {
        EXPECT_EQ(rest, again);
    }
}

// Where the host's status changes took effect, as positions in the trace:
// right after its handler of a watched event returned (the change is a
// request the engine has carried out by then), the host posts a mark to its
// own queue, behind every event the engine fired before the change.
class StatusMarks {
  public:
    StatusMarks(RecordingEventSink& sink, std::set<DISPID> after, std::function<size_t()> position)
        : sink_(sink),
          previous_(sink.on_event),
          window_(kiv::MessageWindow::Create(
              [this, position](uint32_t, uintptr_t, intptr_t) { at_.push_back(position()); })) {
        sink_.on_event = [this, after](const FiredEvent& event) {
            if (previous_) previous_(event);
            if (after.count(event.dispid) != 0 && !(window_ && window_->Post(1, 0, 0))) {
                ++lost_;
            }
        };
    }
    ~StatusMarks() { sink_.on_event = previous_; }
    StatusMarks(const StatusMarks&) = delete;
    StatusMarks& operator=(const StatusMarks&) = delete;

    const std::vector<size_t>& At() const { return at_; }
    int Lost() const { return lost_; }

  private:
    RecordingEventSink& sink_;
    std::function<void(const FiredEvent&)> previous_;
    std::vector<size_t> at_;
    int lost_ = 0;
    std::unique_ptr<kiv::MessageWindow> window_;
};

// With Timeout 4 an agent that only rings is cancelled after four seconds:
// the call returns to the line and the ring-out is reported. The host then
// pauses the agent. The returned call heads the line, so a firing of the
// queue before the pause took effect may offer it to the same agent again
// (its phone has gone: that offer rings out as well, or the caller hangs up
// while it rings); no offer may follow the pause.
TEST_F(QueueInteropTest, AgentRingingOutReturnsTheCallToTheLine) {
    pause_failed_agent_ = true;
    timeout_ = 4;
    StatusMarks paused(*sink_.Get(), {kOnQueueAgentTimeout}, [this] { return Trace().size(); });
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddQueueAgent("agent1"));
    StartAgent("agent1", "ring-agent-ringing.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("queue-caller.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
    kiv::test::PumpAll();

    const std::vector<std::string> trace = Trace();
    const std::string shown = ::testing::PrintToString(trace);
    // The offer, its ring-out and the call's return to the head of the line.
    const size_t first = 12;
    ASSERT_GE(trace.size(), first) << shown;
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + first),
              (std::vector<std::string>{"Added", "Start0", "Stop0", "Start1", "Started(agent1)",
                                        "Trying(agent1,180)", "Trying(agent1,183)", "Stop1",
                                        "Stop0", "Added", "Start0", "Timeout(agent1)"}));
    EXPECT_EQ(paused.Lost(), 0);
    ASSERT_FALSE(paused.At().empty()) << "the host paused the agent after the ring-out";
    const size_t pause = paused.At().front();
    EXPECT_GE(pause, first) << shown;

    const std::vector<std::string> offered = {"Stop0", "Start1", "Started(agent1)"};
    const std::vector<std::string> rang_out = {"Stop1", "Stop0", "Added", "Start0",
                                               "Timeout(agent1)"};
    auto follows = [&](size_t at, const std::vector<std::string>& part) {
        return trace.size() - at >= part.size() &&
               std::equal(part.begin(), part.end(), trace.begin() + at);
    };
    size_t at = first;
    while (at < trace.size()) {
        ASSERT_TRUE(follows(at, offered)) << "at " << at << ": " << shown;
        EXPECT_LT(at + 2, pause) << "an offer after the pause took effect: " << shown;
        at += offered.size();
        if (at == trace.size()) break;  // the caller hung up while it rang
        ASSERT_TRUE(follows(at, rang_out)) << "at " << at << ": " << shown;
        at += rang_out.size();
    }
}

// Ring all over two agents: the first refuses with 486 while the second
// rings, which fires nothing; the second answers and decides.
TEST_F(QueueInteropTest, RingAllRefusalWhileAnotherRingsIsSilent) {
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    ASSERT_TRUE(SetMode(6, 0));
    for (const char* name : {"agent1", "agent2"}) {
        RegisterAgent(name);
        ASSERT_TRUE(AddQueueAgent(name));
    }
    StartAgent("agent1", "bridge-callee-busy.xml");
    StartAgent("agent2", "ring-agent-answer.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("queue-caller.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    for (auto& [name, agent] : agents_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WaitFor(agent.process), 0) << agent.process.Output();
    }
    kiv::test::PumpAll();
    const std::vector<std::string> trace = Trace();
    const std::vector<std::string> head = {"Added", "Start0", "Stop0", "Start1"};
    ASSERT_GE(trace.size(), 8u) << ::testing::PrintToString(trace);
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 4), head);
    EXPECT_EQ(std::set<std::string>(trace.begin() + 4, trace.begin() + 6),
              (std::set<std::string>{"Started(agent1)", "Started(agent2)"}));
    EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()),
              (std::vector<std::string>{"Stop1", "Success(agent2)"}));
    for (const std::string& event : trace) {
        EXPECT_EQ(event.rfind("Failed", 0), std::string::npos) << event;
        EXPECT_EQ(event.rfind("Trying(agent1", 0), std::string::npos) << event;
    }
}

// The caller hangs up while the agent rings: the agent call is closed (its
// SIPp passes only on a CANCEL) and no agent event follows.
TEST_F(QueueInteropTest, CallerHangingUpWhileTheAgentRingsClosesTheAgentCall) {
    ASSERT_TRUE(Request(&IKivTolvane::AddQueue, queue_));
    RegisterAgent("agent1");
    ASSERT_TRUE(AddQueueAgent("agent1"));
    StartAgent("agent1", "ring-agent-ringing.xml");
    kiv::test::RtpEndpoint media;
    StartCaller("queue-caller.xml", {"-key", "rtp_port", std::to_string(media.Port())});
    EXPECT_EQ(WaitFor(caller_), 0) << caller_.Output();
    EXPECT_EQ(WaitFor(agents_["agent1"].process), 0) << agents_["agent1"].process.Output();
    kiv::test::PumpAll();
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"Added", "Start0", "Stop0", "Start1", "Started(agent1)",
                                        "Trying(agent1,180)", "Trying(agent1,183)"}));
}

}  // namespace

namespace {

using namespace kiv::test;

// The queue requests through the public interface: each row's result and,
// for a failure, the code the host reads back.
TEST_F(QueueInteropTest, RequestTable) {
    auto code = [&] {
        LONG value = -1;
        engine_->GetKivErrorCode(&value);
        return value;
    };
    auto text = [](const std::string& s) { return B(s); };
    struct Row {
        const char* name;
        std::function<VARIANT_BOOL()> call;
        VARIANT_BOOL result;
        LONG error;
    };
    auto two = [&](HRESULT (IKivTolvane::*method)(BSTR, BSTR, VARIANT_BOOL*), const char* a,
                   const char* b) {
        return [=, this] {
            VARIANT_BOOL ok = 0;
            BSTR x = text(a), y = text(b);
            (engine_.Get()->*method)(x, y, &ok);
            SysFreeString(x);
            SysFreeString(y);
            return ok;
        };
    };
    auto mode = [&](const char* q, LONG id, LONG type) {
        return [=, this] {
            VARIANT_BOOL ok = 0;
            BSTR x = text(q);
            engine_->SetQueueProcessMode(x, id, type, &ok);
            SysFreeString(x);
            return ok;
        };
    };
    auto status = [&](const char* q, const char* a, LONG id) {
        return [=, this] {
            VARIANT_BOOL ok = 0;
            BSTR x = text(q), y = text(a);
            engine_->SetQueueAgentStatus(x, y, id, &ok);
            SysFreeString(x);
            SysFreeString(y);
            return ok;
        };
    };
    auto add_call = [&](const char* q, LONG session) {
        return [=, this] {
            VARIANT_BOOL ok = 0;
            BSTR x = text(q), n = text("Carol"), i = text("100");
            engine_->AddCallSessionToQueue(x, n, i, session, 20, &ok);
            SysFreeString(x);
            SysFreeString(n);
            SysFreeString(i);
            return ok;
        };
    };
    auto remove_call = [&](LONG session) {
        return [=, this] {
            VARIANT_BOOL ok = 0;
            engine_->RemoveCallSessionFromQueue(session, &ok);
            return ok;
        };
    };
    const std::vector<Row> rows = {
        {"AddQueue", [&] { return Request(&IKivTolvane::AddQueue, "support") ? 1 : 0; }, 1, 0},
        {"AddQueue again", [&] { return Request(&IKivTolvane::AddQueue, "support") ? 1 : 0; }, 1,
         0},
        {"agent", two(&IKivTolvane::AddQueueAgent, "support", "agent1"), 1, 0},
        {"agent of an unknown queue", two(&IKivTolvane::AddQueueAgent, "Support", "agent1"), 0,
         253},
        {"ModeId 7", mode("support", 7, 0), 0, 247},
        {"ModeType 2", mode("support", 1, 2), 0, 247},
        {"mode of an unknown queue", mode("nowhere", 1, 0), 0, 253},
        {"mode", mode("support", 6, 1), 1, 0},
        {"StatusId 1", status("support", "agent1", 1), 1, 0},
        {"StatusId 0", status("support", "agent1", 0), 1, 0},
        {"StatusId 2", status("support", "agent1", 2), 0, 247},
        {"status in an unknown queue", status("nowhere", "agent1", 0), 0, 253},
        {"call into an unknown queue", add_call("nowhere", 1), 0, 253},
        // No unanswered incoming call to take over.
        {"an unknown session", add_call("support", 987654), 0, 251},
        {"session in no queue", remove_call(987654), 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call() != 0 ? 1 : 0, row.result);
        if (row.result == 0) {
            EXPECT_EQ(code(), row.error);
        }
    }
    kiv::test::PumpAll();
    EXPECT_TRUE(Trace().empty()) << "no queue event from requests alone";
}

}  // namespace
