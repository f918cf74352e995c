// Events from the engine to the front-end's handlers: decoded by DISPID from
// the public header's event table, arguments reversed from last-first and
// converted by the table's types, through the sink the binding advises.
#include <gtest/gtest.h>

#include <set>

#include "frontends/common/ClientEventSink.h"
#include "frontends/common/EngineConnection.h"
#include "frontends/common/EngineEventDispatch.h"
#include "tests/frontends/common/EventPlan.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/common/support/RecordingEventHandler.h"

namespace {

using kiv::EngineConnection;
using kiv::EngineCreation;
using kiv::EventDispatch;
using kiv::test::Bool;
using kiv::test::FakeEngine;
using kiv::test::HandlerValue;
using kiv::test::I4;
using kiv::test::I8;
using kiv::test::PlanEvent;
using kiv::test::RecordingEventHandler;
using kiv::test::Str;

class EventDispatchTest : public ::testing::Test {
  protected:
    ComPtr<FakeEngine> engine_ = FakeEngine::Make();
    RecordingEventHandler handler_;
    EngineConnection connection_{&handler_, EngineCreation::kAtConstruction, engine_->Creator()};
};

TEST_F(EventDispatchTest, EveryEventReachesItsOwnHandlerWithItsValuesInDeclaredOrderAndType) {
    ASSERT_TRUE(connection_.IsConnected());
    ASSERT_EQ(std::size(kKivTolvaneEvents), 77u);
    std::set<std::string> reached;
    for (const KivMemberInfo& e : kKivTolvaneEvents) {
        SCOPED_TRACE(e.name);
        const auto plan = PlanEvent(e);
        handler_.handled.clear();
        EXPECT_EQ(engine_->Raise(e.dispid, plan.raised), S_OK);
        ASSERT_EQ(handler_.handled.size(), 1u);
        EXPECT_EQ(handler_.handled[0].name, e.name);
        // Same values, same C++ types (QString, int32_t, int64_t, bool).
        EXPECT_EQ(handler_.handled[0].values, plan.expected);
        reached.insert(handler_.handled[0].name);
    }
    EXPECT_EQ(reached.size(), 77u);
}

TEST_F(EventDispatchTest, EventsAboveTheUnusedDispidReachTheirOwnHandlersNotTheirNeighbours) {
    engine_->Raise(DISPID_OnAddCallSessionToRingGroupSuccess, {Str("group"), I4(4)});
    engine_->Raise(DISPID_OnBusyLampSendStatus, {Str("6158"), Str("6159"), I4(2)});
    engine_->Raise(DISPID_OnServerConnectingREC, {I4(7), I4(1), I4(180), Str("Ringing")});
    engine_->Raise(DISPID_OnSendNotifyMsgFailed, {I4(9), I4(408), Str("Request Timeout")});
    EXPECT_EQ(handler_.Names(), (std::vector<std::string>{
                                    "OnAddCallSessionToRingGroupSuccess", "OnBusyLampSendStatus",
                                    "OnServerConnectingREC", "OnSendNotifyMsgFailed"}));
    EXPECT_EQ(handler_.handled[1].values,
              (std::vector<HandlerValue>{QString("6158"), QString("6159"), int32_t{2}}));
    EXPECT_EQ(
        handler_.handled[2].values,
        (std::vector<HandlerValue>{int32_t{7}, int32_t{1}, int32_t{180}, QString("Ringing")}));
}

TEST_F(EventDispatchTest, AnyNonZeroBooleanIsTrue) {
    struct Case {
        VARIANT_BOOL wire;
        bool expected;
    };
    for (const Case& c : {Case{VARIANT_TRUE, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.wire);
        handler_.handled.clear();
        engine_->Raise(DISPID_OnChatMessageTyping,
                       {I4(1), Str("6158"), Str("6159"), Bool(c.wire), I4(3001), Str("6158"),
                        Str("127.0.0.1"), I4(5060)});
        engine_->Raise(DISPID_OnCallSessionDetectedAMD, {I4(5), I4(1), Bool(c.wire)});
        ASSERT_EQ(handler_.handled.size(), 2u);
        EXPECT_EQ(handler_.handled[0].values[3], HandlerValue(c.expected));
        EXPECT_EQ(handler_.handled[1].values[2], HandlerValue(c.expected));
    }
}

TEST_F(EventDispatchTest, DataPcmKeepsAllSixtyFourBits) {
    for (int64_t data : {int64_t{0x0000000100000000}, int64_t{0x7FFFABCD12345678}, int64_t{-2},
                         int64_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(data);
        handler_.handled.clear();
        engine_->Raise(DISPID_OnCallSessionRecordedPCM, {I4(1), I4(2), I8(data), I4(320), I4(0)});
        engine_->Raise(DISPID_OnConferenceRoomRecordedPCM, {Str("room"), I8(data), I4(160), I4(0)});
        ASSERT_EQ(handler_.handled.size(), 2u);
        EXPECT_EQ(handler_.handled[0].values[2], HandlerValue(data));
        EXPECT_EQ(handler_.handled[1].values[1], HandlerValue(data));
    }
}

TEST_F(EventDispatchTest, TextRoundTripsWhateverItHolds) {
    const QString texts[] = {
        QString(),
        QStringLiteral("Grüße aus Köln"),
        QStringLiteral("電話が鳴っています"),
        QStringLiteral("emoji \U0001F600 and a tab\tand\nline breaks\r\n"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        handler_.handled.clear();
        engine_->Raise(DISPID_OnKivErrorLog, {Str(text), I4(253), Str(text + text)});
        ASSERT_EQ(handler_.handled.size(), 1u);
        EXPECT_EQ(handler_.handled[0].values,
                  (std::vector<HandlerValue>{text, int32_t{253}, text + text}));
    }
}

TEST_F(EventDispatchTest, DispidsWithoutAnEventReachNothing) {
    for (DISPID dispid : {0, 55, 79, -1, -4, 1000}) {
        SCOPED_TRACE(dispid);
        EXPECT_EQ(engine_->Raise(dispid, {I4(1), I4(2)}), S_OK);
        EXPECT_EQ(engine_->Raise(dispid, {}), S_OK);
        EXPECT_EQ(kiv::DispatchEngineEvent(handler_, dispid, nullptr),
                  EventDispatch::kUnknownEvent);
    }
    EXPECT_TRUE(handler_.handled.empty());
}

TEST_F(EventDispatchTest, ArgumentsThatDoNotMatchTheTableReachNothing) {
    struct Case {
        const char* what;
        DISPID dispid;
        std::vector<kiv::test::EventValue> args;
    };
    const Case cases[] = {
        {"one too few", DISPID_OnCallSessionClosed, {I4(1), I4(2)}},
        {"one too many", DISPID_OnCallSessionClosed, {I4(1), I4(2), I4(2001), I4(4)}},
        {"none", DISPID_OnNerlowTick, {}},
        {"I8 for I4", DISPID_OnNerlowTick, {I8(1)}},
        {"I4 for I8", DISPID_OnCallSessionRecordedPCM, {I4(1), I4(2), I4(3), I4(320), I4(0)}},
        {"I4 for BSTR", DISPID_OnUnRegisterUser, {I4(6158)}},
        {"BSTR for BOOL", DISPID_OnCallSessionDetectedAMD, {I4(5), I4(1), Str("yes")}},
        {"reversed", DISPID_OnChatMessageFailed, {Str("Forbidden"), I4(403), I4(12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engine_->Raise(c.dispid, c.args), S_OK);
    }
    EXPECT_TRUE(handler_.handled.empty());

    // Named arguments are not positional: refused as well.
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 3;
    DISPID named = 0;
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(kiv::DispatchEngineEvent(handler_, DISPID_OnNerlowTick, &params),
              EventDispatch::kBadArguments);
    params.cNamedArgs = 0;
    params.rgdispidNamedArgs = nullptr;
    EXPECT_EQ(kiv::DispatchEngineEvent(handler_, DISPID_OnNerlowTick, &params),
              EventDispatch::kHandled);
    EXPECT_EQ(handler_.Names(), (std::vector<std::string>{"OnNerlowTick"}));
}

TEST_F(EventDispatchTest, AHandlerThatThrowsDoesNotStopTheNextEvent) {
    handler_.throw_in = {"OnNerlowTick"};
    EXPECT_EQ(engine_->Raise(DISPID_OnNerlowTick, {I4(1)}), S_OK);
    EXPECT_EQ(engine_->Raise(DISPID_OnNerlowTick, {I4(2)}), S_OK);
    EXPECT_EQ(engine_->Raise(DISPID_OnSendSuccessVM, {I4(3)}), S_OK);
    EXPECT_EQ(handler_.Names(),
              (std::vector<std::string>{"OnNerlowTick", "OnNerlowTick", "OnSendSuccessVM"}));
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(kiv::DispatchEngineEvent(handler_, DISPID_OnNerlowTick, &params),
              EventDispatch::kHandlerFailed);
}

TEST_F(EventDispatchTest, NothingReachesTheHandlerAfterDisconnect) {
    engine_->Raise(DISPID_OnNerlowTick, {I4(1)});
    connection_.Disconnect();
    EXPECT_EQ(engine_->SinkCount(), 0u);
    engine_->Raise(DISPID_OnNerlowTick, {I4(2)});
    EXPECT_EQ(handler_.handled.size(), 1u);

    // A sink that an engine still holds after the front-end let go of it.
    ComPtr<kiv::ClientEventSink> sink = kiv::ClientEventSink::Make(&handler_);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 3;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    auto invoke = [&] {
        return sink->Invoke(DISPID_OnNerlowTick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                            &params, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(invoke(), S_OK);
    EXPECT_EQ(handler_.handled.size(), 2u);
    sink->Detach();
    EXPECT_EQ(invoke(), S_OK);
    EXPECT_EQ(handler_.handled.size(), 2u);
}

}  // namespace
