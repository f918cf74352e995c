// Routing of incoming calls: the caller's peer type and name, the dialled
// number, the stored routes and rooms decide the engine calls, in order; the
// per-call object then answers the call's later requests.
#include <gtest/gtest.h>

#include "tests/frontends/native/support/ModelFixture.h"

namespace {

using kiv::caldrin_test::Call;
using kiv::caldrin_test::I4;
using kiv::caldrin_test::ModelFixture;
using kiv::caldrin_test::Str;
using Calls = std::vector<QStringList>;

constexpr int32_t kWave = 7;

class CaldrinRoutingTest : public ModelFixture {
  protected:
    // A started client with the dial tone loaded and these routes:
    //  6158: prefix 9, dial prefix 00, to line L1
    //  6159: prefix 9, target type -1 (ignored); 6160: prefix 9, no target name (ignored)
    //  6161: no prefix, dial prefix 0, to line L1
    //  L1 rejects; L2 goes to login 6162; "Line" goes to login 6163;
    //  L4 and the proxy P1 go to the room "Room-TechTalk" (number 8888).
    void SetUp() override {
        CKivTolvane& client = MakeClient();
        ASSERT_TRUE(Start());
        engine_->QueueResult("LoadWaveFile", kWave);
        ASSERT_TRUE(client.LoadMusicDialTone("DialTone.wav"));
        Update("6158", "9", "00", 3002, "L1");
        Update("6159", "9", "00", -1, "L1");
        Update("6160", "9", "00", 3002, "");
        Update("6161", "", "0", 3002, "L1");
        ASSERT_TRUE(client.AddLine("L1", "", "", "", "", "", "", "", 0, -1, "", 1, ""));
        ASSERT_TRUE(client.AddLine("L2", "", "", "", "", "", "", "", 0, 3001, "6162", 0, ""));
        client.RemoveLine("Line");
        ASSERT_TRUE(client.AddLine("Line", "", "", "", "", "", "", "", 0, 3001, "6163", 0, ""));
        ASSERT_TRUE(
            client.AddLine("L4", "", "", "", "", "", "", "", 0, -1, "", 0, "Room-TechTalk"));
        ASSERT_TRUE(client.AddDirectProxySIP("P1", "", "", "", "10.0.0.9", 5060, "", -1, "", 0,
                                             "Room-TechTalk"));
    }

    void Update(const QString& login, const QString& userPrefix, const QString& dialPrefix,
                int32_t type, const QString& name) {
        client_->RemoveUser(login);
        ASSERT_TRUE(
            client_->AddUser(login, "1234", "32014", 0, userPrefix, dialPrefix, type, name));
    }

    // A new session and its incoming call; the engine calls of the decision.
    Calls Offer(int32_t session, const QString& callerName, const QString& callerId,
                const QString& dialled, int32_t fromType, const QString& fromName) {
        engine_->CreateSession(session);
        const size_t mark = Mark();
        engine_->Raise(5, {I4(session), Str(callerName), Str(callerId), Str(dialled), I4(fromType),
                           Str(fromName), Str("ua"), Str("127.0.0.1"), I4(5070)});
        return CallsSince(mark, {"AcceptCallSession", "RejectCallSession", "DialToneToCallSession",
                                 "AddCallSessionToConferenceRoom"});
    }
};

QStringList Tone(int32_t session) {
    return Call("DialToneToCallSession", {"-1", QString::number(session), QString::number(kWave)});
}

QStringList Accept(int32_t session, const QString& name, const QString& id, const QString& number,
                   int32_t type, const QString& target) {
    return Call("AcceptCallSession",
                {QString::number(session), name, id, number, QString::number(type), target, "30"});
}

QStringList NotFound(int32_t session) {
    return Call("RejectCallSession", {QString::number(session), "404", "Not Found"});
}

struct RouteRow {
    const char* what;
    int32_t fromType;
    const char* fromName;
    const char* dialled;
    bool acceptRefused;
    // The expected calls for session S.
    Calls (*expected)(int32_t S);
};

TEST_F(CaldrinRoutingTest, IncomingCallsGoWhereTheRoutesSay) {
    const std::vector<RouteRow> rows = {
        {"prefix 9 to the line with dial prefix 00", 3001, "6158", "9123", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "", "", "00123", 3002, "L1"), Tone(S)};
         }},
        {"other numbers go to the login dialled", 3001, "6158", "8123", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "8123", 3001, "8123"), Tone(S)};
         }},
        {"a route with type -1 is ignored", 3001, "6159", "9123", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "9123", 3001, "9123"), Tone(S)};
         }},
        {"a route without target name is ignored", 3001, "6160", "9123", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "9123", 3001, "9123"), Tone(S)};
         }},
        {"an empty prefix rewrites every number", 3001, "6161", "555", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "", "", "0555", 3002, "L1"), Tone(S)};
         }},
        {"user without route", 3001, "6164", "6165", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "6165", 3001, "6165"), Tone(S)};
         }},
        {"a room number is answered by the engine", 3001, "6158", "8888", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "", "", "", -1, "")};
         }},
        {"a rejecting line", 3002, "L1", "0301", false,
         [](int32_t S) { return Calls{NotFound(S)}; }},
        {"a line routed to a login", 3002, "L2", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "6162", 3001, "6162"), Tone(S)};
         }},
        {"a line route found for the name in other case", 3002, "LINE", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "6163", 3001, "6163"), Tone(S)};
         }},
        {"a line routed to a room", 3002, "L4", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "", "", "", -1, "")};
         }},
        {"a proxy routed to a room", 3003, "P1", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "", "", "", -1, "")};
         }},
        {"a line without route is answered by the engine alone", 3002, "Ghost", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "", -1, ""), Tone(S)};
         }},
        {"another peer type has no route", 0, "x", "0301", false,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "", -1, ""), Tone(S)};
         }},
        {"a refused accept becomes 404", 3001, "6158", "8123", true,
         [](int32_t S) {
             return Calls{Tone(S), Accept(S, "Alice", "6158", "8123", 3001, "8123"), NotFound(S)};
         }},
    };
    int32_t session = 1000;
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.what);
        ++session;
        if (row.acceptRefused) engine_->QueueResult("AcceptCallSession", 0);
        EXPECT_EQ(Offer(session, "Alice", "6158", row.dialled, row.fromType, row.fromName),
                  row.expected(session));
    }
}

TEST_F(CaldrinRoutingTest, WithoutDialToneWaveTheToneStepsDoNothing) {
    client_->UnLoadMusicDialTone();
    EXPECT_EQ(Offer(7, "Alice", "6158", "9123", 3001, "6158"),
              (Calls{Accept(7, "", "", "00123", 3002, "L1")}));
}

TEST_F(CaldrinRoutingTest, ARoomCallJoinsOnConnectGetsNoHoldAnswerAndItsTransfersAreRejected) {
    Offer(41, "Alice", "6158", "8888", 3001, "6158");
    const std::vector<std::string> follow = {
        "AddCallSessionToConferenceRoom", "AcceptOnHoldRequest",
        "AcceptOffHoldRequest",           "AcceptTransferBlind",
        "AcceptTransferConsult",          "RejectTransfer",
        "CallSessionSendStatusResponse"};
    const size_t mark = Mark();
    engine_->Raise(7, {I4(41)});
    engine_->Raise(9, {I4(41), I4(0)});
    engine_->Raise(10, {I4(41), I4(0)});
    engine_->Raise(11, {I4(41), I4(0), Str("6158"), Str("6159"), Str("6160")});
    engine_->Raise(12, {I4(41), I4(0), I4(42), I4(0), Str("6158"), Str("6159"), Str("6160")});
    EXPECT_EQ(CallsSince(mark, follow),
              (Calls{Call("AddCallSessionToConferenceRoom", {"Room-TechTalk", "41", "100"}),
                     Call("RejectTransfer", {"41"}), Call("RejectTransfer", {"41"})}));
}

TEST_F(CaldrinRoutingTest, APlainCallRelaysStatusAndAcceptsHoldAndTransfers) {
    Offer(51, "Alice", "6158", "6165", 3001, "6158");
    const size_t mark = Mark();
    engine_->Raise(35, {I4(51), I4(1), I4(180), Str("Ringing")});
    engine_->Raise(6, {I4(51), I4(1), I4(486), Str("Busy Here")});
    engine_->Raise(7, {I4(51)});
    engine_->Raise(9, {I4(51), I4(0)});
    engine_->Raise(10, {I4(51), I4(0)});
    engine_->Raise(11, {I4(51), I4(0), Str("6158"), Str("6165"), Str("6166")});
    engine_->Raise(12, {I4(51), I4(0), I4(52), I4(1), Str("6158"), Str("6165"), Str("6166")});
    engine_->Raise(27, {I4(51), I4(0), Str("5")});
    EXPECT_EQ(
        CallsSince(mark, {"CallSessionSendStatusResponse", "AddCallSessionToConferenceRoom",
                          "AcceptOnHoldRequest", "AcceptOffHoldRequest", "AcceptTransferBlind",
                          "AcceptTransferConsult", "RejectTransfer"}),
        (Calls{Call("CallSessionSendStatusResponse", {"51", "180", "Ringing", ""}),
               Call("CallSessionSendStatusResponse", {"51", "486", "Busy Here", ""}),
               Call("AcceptOnHoldRequest", {"51"}), Call("AcceptOffHoldRequest", {"51"}),
               Call("AcceptTransferBlind", {"51", "6165", "6165", "6166", "3001", "6166", "30"}),
               Call("AcceptTransferConsult", {"51", "52"})}));
}

TEST_F(CaldrinRoutingTest, RouteKeysAreLowerCasedAndUpdatesReplaceInPlace) {
    CKivCallSessionRoute& routes = client_->Routes();
    EXPECT_EQ(engine_->lists[routes.LineList()].values.count("line"), 1u);
    EXPECT_EQ(engine_->lists[routes.LineList()].values.count("Line"), 0u);
    const size_t entries = routes.Size();
    routes.AddLineRoute("LINE", 3001, "6166", 0, "");
    EXPECT_EQ(routes.Size(), entries);
    LineRouteInfo info;
    ASSERT_TRUE(routes.GetLineRouteInfo("line", info));
    EXPECT_EQ(info.toPeerName, "6166");

    // None: the outputs stay as they were.
    LineRouteInfo untouched;
    untouched.toPeerName = "keep";
    EXPECT_FALSE(routes.GetProxyRouteInfo("nobody", untouched));
    EXPECT_EQ(untouched.toPeerName, "keep");

    routes.RemoveLineRoute("LiNe");
    EXPECT_FALSE(routes.GetLineRouteInfo("Line", info));
    EXPECT_EQ(routes.Size(), entries - 1);
}

}  // namespace
