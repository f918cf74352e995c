// The host of the queue interop tests: a host on the public header puts every
// incoming call into a queue; agents are SIPp phones on ports of their own,
// registered first; the caller is SIPp. The queue events are read back as one
// ordered trace.
#pragma once

#include "tests/interop/RingGroupInterop.h"

namespace kiv::test {

constexpr DISPID kOnQueueAdded = 53;
constexpr DISPID kOnQueueAddFailed = 54;
constexpr DISPID kOnQueueWaveStart = 68;
constexpr DISPID kOnQueueWaveStop = 69;
constexpr DISPID kOnQueueAgentStarted = 70;
constexpr DISPID kOnQueueAgentTrying = 71;
constexpr DISPID kOnQueueAgentFailed = 72;
constexpr DISPID kOnQueueAgentTimeout = 73;
constexpr DISPID kOnQueueAgentSuccess = 74;

class QueueInteropTest : public RingGroupInteropTest {
  protected:
    void SetUp() override {
        RingGroupInteropTest::SetUp();
        if (HasFatalFailure()) return;
        // The host's policy: authorise registrations, put every incoming call
        // into the queue; optionally mark an agent unavailable once its call
        // failed or rang out, so the returned call waits.
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnRegisterUser) {
                engine_->AuthRegister(std::stol(event.args[5]), &ok);
            } else if (event.dispid == kOnIncomingCall) {
                BSTR queue = B(queue_), name = B(event.args[1]), id = B(event.args[2]);
                engine_->AddCallSessionToQueue(queue, name, id, std::stol(event.args[0]), timeout_,
                                               &ok);
                SysFreeString(queue);
                SysFreeString(name);
                SysFreeString(id);
                handed_over_.push_back(ok);
            } else if ((event.dispid == kOnQueueAgentFailed ||
                        event.dispid == kOnQueueAgentTimeout) &&
                       pause_failed_agent_) {
                BSTR queue = B(queue_), agent = B(event.args[1]);
                engine_->SetQueueAgentStatus(queue, agent, 1, &ok);
                SysFreeString(queue);
                SysFreeString(agent);
            }
        };
    }
    bool SetMode(LONG mode_id, LONG mode_type) {
        VARIANT_BOOL ok = 0;
        BSTR q = B(queue_);
        engine_->SetQueueProcessMode(q, mode_id, mode_type, &ok);
        SysFreeString(q);
        return ok == 1;
    }
    bool AddQueueAgent(const std::string& agent) {
        VARIANT_BOOL ok = 0;
        BSTR q = B(queue_), a = B(agent);
        engine_->AddQueueAgent(q, a, &ok);
        SysFreeString(q);
        SysFreeString(a);
        return ok == 1;
    }
    // The queue events in order, each checked to name the caller's session.
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        const std::string caller = CallerSession();
        for (const FiredEvent& e : sink_->events) {
            std::string text;
            std::string session;
            switch (e.dispid) {
                case kOnQueueAdded:
                    text = "Added";
                    session = e.args[1];
                    break;
                case kOnQueueAddFailed:
                    text = "AddFailed";
                    session = e.args[1];
                    break;
                case kOnQueueWaveStart:
                    text = "Start" + e.args[0];
                    session = e.args[2];
                    break;
                case kOnQueueWaveStop:
                    text = "Stop" + e.args[0];
                    session = e.args[2];
                    break;
                case kOnQueueAgentStarted:
                    text = "Started(" + e.args[1] + ")";
                    session = e.args[2];
                    break;
                case kOnQueueAgentTrying:
                    text = "Trying(" + e.args[1] + "," + e.args[3] + ")";
                    session = e.args[2];
                    break;
                case kOnQueueAgentFailed:
                    text = "Failed(" + e.args[1] + "," + e.args[3] + ")";
                    session = e.args[2];
                    break;
                case kOnQueueAgentTimeout:
                    text = "Timeout(" + e.args[1] + ")";
                    session = e.args[2];
                    break;
                case kOnQueueAgentSuccess:
                    text = "Success(" + e.args[1] + ")";
                    session = e.args[2];
                    break;
                default:
                    continue;
            }
            if (session != caller) text += "@" + session;
            out.push_back(text);
        }
        return out;
    }

    std::string queue_ = "support";
    LONG timeout_ = 20;
    bool pause_failed_agent_ = false;
};

}  // namespace kiv::test
