// A call-session hub for the feature modules' tests: it records every request
// a module makes through kiv::CallSessionPort, answers from a script (which
// rings fail, which users are registered and in how many calls), and hands
// out session ids from 1000 up for the calls a module dials. The test plays
// the hub's notifications itself by calling the module's handlers.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/features/CallSessionPort.h"

namespace kiv::test {

class FakeCallSessionHub final : public CallSessionPort {
  public:
    // One request the module made.
    struct Request {
        std::string op;  // "accept", "dial", "answer", "status", "close", "move", "split"
        int32_t session = -1;
        int32_t channel = -1;
        int32_t value = 0;  // status, close reason or destination session
        std::string peer;   // agent name of a ring or dial
    };

    // ---- script ----
    struct User {
        bool registered = true;
        int32_t calls = 0;
        int64_t register_time = 0;
    };
    std::map<std::string, User> users;    // names match exactly
    std::set<std::string> failing_peers;  // rings and dials to them fail at once
    std::set<int32_t> connected_callers;  // channel 0 established
    bool answer_fails = false;
    int32_t answer_error = 251;  // the hub's code when an answer fails
    bool move_fails = false;
    int32_t error = 0;

    // ---- record ----
    std::vector<Request> requests;
    int32_t next_session = 1000;

    void AddUser(const std::string& name, bool registered = true, int32_t calls = 0,
                 int64_t register_time = 0) {
        users[name] = User{registered, calls, register_time};
    }
    // The agents rung or dialled, in order.
    std::vector<std::string> Rung() const {
        std::vector<std::string> out;
        for (const Request& r : requests)
            if (r.op == "accept" || r.op == "dial") out.push_back(r.peer);
        return out;
    }
    std::vector<Request> Of(const std::string& op) const {
        std::vector<Request> out;
        for (const Request& r : requests)
            if (r.op == op) out.push_back(r);
        return out;
    }

    int32_t DialSessionCall(int32_t, const char*, const char*, const char*, int32_t,
                            const char* peer_name, int32_t) override {
        const std::string peer = peer_name ? peer_name : "";
        const bool fails = failing_peers.count(peer) != 0;
        const int32_t session = fails ? -1 : next_session++;
        requests.push_back({"dial", session, 1, 0, peer});
        if (fails) error = 254;
        return session;
    }
    int32_t AcceptSessionCall(int32_t session, const char*, const char*, const char*, int32_t,
                              const char* peer_name, int32_t) override {
        const std::string peer = peer_name ? peer_name : "";
        requests.push_back({"accept", session, 1, 0, peer});
        if (failing_peers.count(peer) != 0) {
            error = 252;
            return 0;
        }
        return 1;
    }
    int32_t AnswerSessionCall(int32_t session) override {
        requests.push_back({"answer", session, 0, 0, ""});
        if (answer_fails) {
            error = answer_error;
            return 0;
        }
        connected_callers.insert(session);
        return 1;
    }
    int32_t SendSessionStatus(int32_t session, int32_t status, const char*, const char*) override {
        requests.push_back({"status", session, 0, status, ""});
        return 1;
    }
    int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason) override {
        requests.push_back({"close", session, channel, reason, ""});
        return 1;
    }
    int32_t MoveSessionCall(int32_t src, int32_t channel, int32_t dst) override {
        requests.push_back({"move", src, channel, dst, ""});
        if (move_fails) {
            error = 259;
            return 0;
        }
        return 1;
    }
    int32_t SplitSession(int32_t session, int32_t channel) override {
        const int32_t created = next_session++;
        requests.push_back({"split", session, channel, created, ""});
        return created;
    }
    int32_t IsSessionCallConnected(int32_t session, int32_t channel) override {
        return channel == 0 && connected_callers.count(session) != 0 ? 1 : 0;
    }
    int32_t GetHubError() const override { return error; }
    int32_t IsUserRegistered(const char* user) const override {
        auto it = users.find(user ? user : "");
        return it != users.end() && it->second.registered ? 1 : 0;
    }
    int32_t GetUserCallCount(const char* user) const override {
        auto it = users.find(user ? user : "");
        return it != users.end() ? it->second.calls : 0;
    }
    int64_t GetUserRegisterTime(const char* user) const override {
        auto it = users.find(user ? user : "");
        return it != users.end() ? it->second.register_time : 0;
    }
};

}  // namespace kiv::test
