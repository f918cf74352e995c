// Which leg statuses the program's per-call object relays to the caller: a
// leg's progress and failure while the caller is unanswered, nothing once the
// session is connected (the engine refuses a status on a connected session
// with 245 and logs it, and the caller already has its final response).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::KivEdition;
using kiv::test::EventValue;
using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

using Event = std::pair<DISPID, std::vector<EventValue>>;

constexpr int32_t kSession = 41;

Event Connecting(int32_t channel, int32_t status, const char* reason) {
    return {DISPID_OnCallSessionConnecting, {I4(kSession), I4(channel), I4(status), Str(reason)}};
}
Event Failed(int32_t channel, int32_t status, const char* reason) {
    return {DISPID_OnCallSessionFailed, {I4(kSession), I4(channel), I4(status), Str(reason)}};
}
Event Connected() {
    return {DISPID_OnCallSessionConnected, {I4(kSession)}};
}

QString Relay(int32_t status, const char* reason) {
    return QString("CallSessionSendStatusResponse(%1, %2, %3, )")
        .arg(kSession)
        .arg(status)
        .arg(reason);
}

TEST(StatusRelayTest, StatusesReachTheCallerOnlyUntilTheSessionConnects) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        QStringList relayed;
    };
    const std::vector<Case> cases = {
        {"the callee rings and answers: its ringing is relayed, once",
         {Connecting(1, 100, "Trying"), Connecting(1, 180, "Ringing"), Connected()},
         {Relay(100, "Trying"), Relay(180, "Ringing")}},
        {"the callee refuses: its failure is relayed",
         {Connecting(1, 180, "Ringing"), Failed(1, 486, "Busy Here")},
         {Relay(180, "Ringing"), Relay(486, "Busy Here")}},
        {"provisional responses on a connected session are not relayed",
         {Connecting(1, 180, "Ringing"), Connected(), Connecting(1, 100, "Trying"),
          Connecting(0, 183, "Session Progress"), Connecting(1, 180, "Ringing")},
         {Relay(180, "Ringing")}},
        {"a failed request on a connected session is not relayed",
         {Connected(), Failed(1, 488, "Not Acceptable Here")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullWorld w(KivEdition::Full(), true);
        w.objects.OpenSession(kSession);
        w.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
        ASSERT_NE(w.model->FindCallSession(kSession), nullptr);
        w.TakeCalls();
        for (const Event& e : c.events) w.Raise(e.first, e.second);
        EXPECT_EQ(w.TakeCalls({"CallSessionSendStatusResponse"}).join("\n").toStdString(),
                  c.relayed.join("\n").toStdString());
    }
}

// The callee answered at once: the engine connected the session on its own
// thread while the leg's ringing was on its way to the relay, and refuses
// the relay with 245. That refusal is no error of the program: its error
// event is not logged, and the session is taken as connected. Any other
// failure of the relay, and a 245 of any other method, is logged as before.
TEST(StatusRelayTest, ARelayThatMeetsTheConnectIsNoErrorAndEndsTheRelays) {
    FullWorld w(KivEdition::Full(), true);
    w.objects.OpenSession(kSession);
    w.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
    const auto refusal = [&](const char* method, int32_t code, const char* text) {
        w.Raise(DISPID_OnKivErrorLog, {Str(method), I4(code), Str(text)});
    };
    w.TakeCalls();

    w.engine->QueueResult("CallSessionSendStatusResponse", 0);
    w.engine->QueueResult("GetKivErrorCode", 245);
    w.Raise(DISPID_OnCallSessionConnecting, {I4(kSession), I4(1), I4(180), Str("Ringing")});
    // The engine's report of the refusal comes after the call, as it does.
    refusal("CallSessionSendStatusResponse", 245,
            "Can't perform desired operation on connected session");
    EXPECT_EQ(w.sinks.errors, QStringList{});
    w.Raise(DISPID_OnCallSessionConnecting,
            {I4(kSession), I4(1), I4(183), Str("Session Progress")});
    EXPECT_EQ(w.TakeCalls({"CallSessionSendStatusResponse"}), QStringList{Relay(180, "Ringing")});

    // The same report once more, and a 245 of another method, were not met
    // by the program: they are errors.
    refusal("CallSessionSendStatusResponse", 245,
            "Can't perform desired operation on connected session");
    refusal("RejectCallSession", 245, "Can't perform desired operation on connected session");
    EXPECT_EQ(w.sinks.errors.size(), 2);

    // Another session whose relay fails otherwise: its error is logged, and
    // its next status is relayed.
    constexpr int32_t kOther = kSession + 1;
    w.objects.OpenSession(kOther);
    w.Raise(DISPID_OnCallSessionCreated, {I4(kOther), I4(0)});
    w.TakeCalls();
    w.engine->QueueResult("CallSessionSendStatusResponse", 0);
    w.engine->QueueResult("GetKivErrorCode", 247);
    w.Raise(DISPID_OnCallSessionConnecting, {I4(kOther), I4(1), I4(180), Str("Ringing")});
    refusal("CallSessionSendStatusResponse", 247,
            "One of the provided parameter(s) value is not correct");
    EXPECT_EQ(w.sinks.errors.size(), 3);
    w.Raise(DISPID_OnCallSessionFailed, {I4(kOther), I4(1), I4(486), Str("Busy Here")});
    EXPECT_EQ(w.TakeCalls({"CallSessionSendStatusResponse"}).size(), 2);
}

// The caller's leg moved on before the relay reached it (its ACK came, or
// the caller already hung up): the leg refuses a provisional status with
// 227, which is the same race and no error; so is 253 for a session that
// ended meanwhile (answered at once and hung up while its ringing was on its
// way). A final status refused either way could not be sent: that stays an
// error.
TEST(StatusRelayTest, AProvisionalStatusTheLegNoLongerTakesIsNoErrorAFinalOneIs) {
    FullWorld w(KivEdition::Full(), true);
    struct Case {
        int32_t status;
        const char* reason;
        int dispid;
        int32_t code;  // the engine's refusal
        int errors;    // logged once the engine's report came
    };
    const Case cases[] = {
        {180, "Ringing", DISPID_OnCallSessionConnecting, 227, 0},
        {183, "Session Progress", DISPID_OnCallSessionConnecting, 227, 0},
        {486, "Busy Here", DISPID_OnCallSessionFailed, 227, 1},
        {180, "Ringing", DISPID_OnCallSessionConnecting, 253, 0},
        {486, "Busy Here", DISPID_OnCallSessionFailed, 253, 1},
    };
    int32_t session = kSession + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " refused with " + std::to_string(c.code));
        w.sinks.errors.clear();
        w.objects.OpenSession(++session);
        w.Raise(DISPID_OnCallSessionCreated, {I4(session), I4(0)});
        w.TakeCalls();
        w.engine->QueueResult("CallSessionSendStatusResponse", 0);
        w.engine->QueueResult("GetKivErrorCode", c.code);
        w.Raise(c.dispid, {I4(session), I4(1), I4(c.status), Str(c.reason)});
        w.Raise(DISPID_OnKivErrorLog,
                {Str("CallSessionSendStatusResponse"), I4(c.code), Str("refused")});
        EXPECT_EQ(w.sinks.errors.size(), c.errors) << w.sinks.errors.join('\n').toStdString();
    }
}

}  // namespace
