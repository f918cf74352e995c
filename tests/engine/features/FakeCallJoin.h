// A call-session hub in miniature for the pick-up and parking modules:
// sessions of two channels holding plain call ids, each call with a peer
// name, an answered flag and whether it came in. Answers, moves and closes
// change the sessions as the hub would and are recorded in order, so a test
// reads what the module did; failures are armed per operation.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/features/CallJoinContext.h"

namespace kiv::test {

class FakeCallJoin : public kiv::CallJoinContext {
  public:
    struct Call {
        std::string peer;
        bool incoming = true;
        bool connected = false;
    };
    struct Session {
        int32_t call[2] = {-1, -1};
    };

    // ---- setting up ----
    // A session with the calls on channels 0 and 1 (-1: free).
    void PutSession(int32_t session, int32_t call0, int32_t call1) {
        sessions[session] = Session{{call0, call1}};
    }
    void PutCall(int32_t call, const std::string& peer, bool incoming, bool connected = false) {
        calls[call] = Call{peer, incoming, connected};
    }
    // The call leaves its session (an emptied session goes), without a trace.
    void RemoveCall(int32_t call) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            for (int32_t& leg : it->second.call)
                if (leg == call) leg = -1;
            if (it->second.call[0] == -1 && it->second.call[1] == -1) {
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ---- what the module did, in order ----
    std::vector<std::string> log;

    // ---- the context ----
    int32_t CallOnChannel(int32_t session, int32_t channel) const override {
        auto it = sessions.find(session);
        if (it == sessions.end() || (channel != 0 && channel != 1)) return -1;
        return it->second.call[channel];
    }
    int32_t IsSessionCallConnected(int32_t session, int32_t channel) override {
        const int32_t call = CallOnChannel(session, channel);
        if (call == -1) return Fail(253);
        return calls[call].connected ? 1 : 0;
    }
    int32_t GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                           std::string& peer_name) override {
        const int32_t call = CallOnChannel(session, channel);
        if (call == -1) return Fail(251);
        peer_type = 3001;
        peer_name = calls[call].peer;
        return 1;
    }
    int32_t GetFreeChannel(int32_t session) const override {
        auto it = sessions.find(session);
        if (it == sessions.end()) return -1;
        if (it->second.call[0] == -1) return 0;
        if (it->second.call[1] == -1) return 1;
        return -1;
    }
    bool WaitsForAnswer(int32_t session) const override { return FirstWaiting(session) != -1; }
    int32_t AnswerSessionCall(int32_t session) override {
        log.push_back("answer " + std::to_string(session));
        if (fail_answer) return Fail(fail_answer);
        const int32_t call = FirstWaiting(session);
        if (call == -1) return Fail(251);
        calls[call].connected = true;
        return 1;
    }
    int32_t MoveSessionCall(int32_t src, int32_t channel, int32_t dst) override {
        log.push_back("move " + std::to_string(src) + ":" + std::to_string(channel) + " to " +
                      std::to_string(dst));
        if (fail_move) return Fail(fail_move);
        if (src == dst) return Fail(247);
        const int32_t free_channel = GetFreeChannel(dst);
        if (free_channel == -1) return Fail(259);
        const int32_t call = CallOnChannel(src, channel);
        if (call == -1) return Fail(251);
        Session& from = sessions[src];
        from.call[channel] = -1;
        if (from.call[0] == -1 && from.call[1] == -1) sessions.erase(src);
        sessions[dst].call[free_channel] = call;
        return 1;
    }
    int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) override {
        log.push_back("close " + std::to_string(session) + ":" + std::to_string(channel) + " " +
                      std::to_string(reason));
        if (CallOnChannel(session, channel) == -1) return Fail(251);
        sessions.erase(session);
        return 1;
    }
    int32_t GetHubError() const override { return error; }

    std::map<int32_t, Session> sessions;
    std::unordered_map<int32_t, Call> calls;
    int32_t error = 0;
    int32_t fail_answer = 0;  // an error code: answers fail with it
    int32_t fail_move = 0;

  private:
    int32_t Fail(int32_t code) {
        error = code;
        return 0;
    }
    int32_t FirstWaiting(int32_t session) const {
        auto it = sessions.find(session);
        if (it == sessions.end()) return -1;
        for (int32_t call : it->second.call) {
            auto c = calls.find(call);
            if (call != -1 && c != calls.end() && c->second.incoming && !c->second.connected)
                return call;
        }
        return -1;
    }
};

}  // namespace kiv::test
