// kiv::ExpectedRefusals: engine refusals a program has already dealt with.
//
// A method that fails answers false at once and is reported once more, later,
// by the engine's error event (OnKivErrorLog) with the method's name and code.
// Where a program meets such a failure as a plain outcome of a race it cannot
// avoid, it expects that one report here, and the error event that matches is
// taken out instead of being logged as an error.
//
// The race the programs meet: a leg's progress (100, 180, 183) or failure is
// relayed to the caller from the host's thread, while the engine's thread may
// already have connected the session (the callee answered at once). The
// engine then refuses the relay with 245 ("Can't perform desired operation on
// connected session"): the caller has its answer and nothing is left to relay.
// When the session's own caller leg has moved on first (its ACK came, or it
// has ended), a provisional status (1xx) is refused by the leg instead, with
// 227 ("Can't send SIP response"): the same race, nothing left to relay
// either. A 227 of a final status stays an error (the leg could not send it).
//
// Each expectation matches one report; at most kMaxExpected wait at a time
// (more are not kept, and their reports are logged as before).
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <utility>

namespace kiv {

class EngineClient;

class ExpectedRefusals {
  public:
    static constexpr int kMaxExpected = 4096;
    // The engine's code for an operation it cannot do on a connected session.
    static constexpr int32_t kConnectedSession = 245;
    // The leg's code for a response it can no longer send.
    static constexpr int32_t kLegRefusedResponse = 227;
    // The engine's code for a session that no longer exists.
    static constexpr int32_t kUnknownSession = 253;

    void Expect(const QString& method, int32_t code);
    // True, and the expectation used up, when the report was expected.
    bool Take(const QString& method, int32_t code);
    int Waiting() const { return waiting_; }

  private:
    std::map<std::pair<QString, int32_t>, int> expected_;
    int waiting_ = 0;
};

// Sends a leg's status to the caller of the session (with an empty contact).
// False when the engine refused it because the session had connected (or,
// for a provisional status, its caller leg had connected or ended, or the
// session itself had ended): then
// nothing is left to relay, and the engine's report of that refusal is
// expected in `refusals`. True when the status went, or failed otherwise (a
// failure the engine's error event reports as before).
bool RelayCallStatus(EngineClient& engine, ExpectedRefusals& refusals, int32_t sessionId,
                     int32_t statusCode, const QString& reasonPhrase);

}  // namespace kiv
