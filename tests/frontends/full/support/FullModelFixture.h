// The full program's model over the fake engine, for tests without a display:
// sinks that record every status line, error line and recording event, and
// per-call objects that record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "frontends/full/Caldrin.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/full/support/EngineObjects.h"

namespace kiv::test {

class RecordingSinks final : public StatusLineSink,
                             public ErrorLineSink,
                             public RecordingEventSink {
  public:
    QStringList status;
    QStringList errors;
    QStringList recording;  // each event as "Name(arg, arg)"

    // Every line of every sink.
    QStringList All() const { return status + errors + recording; }

    void OnStatusLog(const QString& s) override { status.append(s); }
    void OnErrorLog(const QString& s) override { errors.append(s); }
    void OnLineRegisterTryingREC(const QString& n) override { Note("LineRegisterTrying", {n}); }
    void OnLineRegisterFailedREC(const QString& n, int32_t c, const QString& r) override {
        Note("LineRegisterFailed", {n, QString::number(c), r});
    }
    void OnLineRegisterSuccessREC(const QString& n) override { Note("LineRegisterSuccess", {n}); }
    void OnLineUnRegisterTryingREC(const QString& n) override { Note("LineUnRegisterTrying", {n}); }
    void OnLineUnRegisterFailedREC(const QString& n, int32_t c, const QString& r) override {
        Note("LineUnRegisterFailed", {n, QString::number(c), r});
    }
    void OnLineUnRegisterSuccessREC(const QString& n) override {
        Note("LineUnRegisterSuccess", {n});
    }
    void OnServerConnectingREC(int32_t s, int32_t c, int32_t code, const QString& r) override {
        Note("ServerConnecting",
             {QString::number(s), QString::number(c), QString::number(code), r});
    }
    void OnServerConnectedREC(int32_t s, int32_t c) override {
        Note("ServerConnected", {QString::number(s), QString::number(c)});
    }
    void OnServerFailedREC(int32_t s, int32_t c, int32_t code, const QString& r) override {
        Note("ServerFailed", {QString::number(s), QString::number(c), QString::number(code), r});
    }
    void OnServerTimeoutREC(int32_t s, int32_t c) override {
        Note("ServerTimeout", {QString::number(s), QString::number(c)});
    }
    void OnServerHungupREC(int32_t s, int32_t c) override {
        Note("ServerHungup", {QString::number(s), QString::number(c)});
    }

  private:
    void Note(const char* name, const QStringList& args) {
        recording.append(QString::fromLatin1(name) + "(" + args.join(", ") + ")");
    }
};

// What reached the per-call objects, as "session: Handler(arg, ...)".
struct CallLog {
    QStringList lines;
    int live = 0;
};

class RecordingCallSession final : public CallSessionHandler {
  public:
    RecordingCallSession(CallLog* log, int32_t id) : log_(log), id_(id) { ++log_->live; }
    ~RecordingCallSession() override { --log_->live; }

    void OnIncomingCall(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                        const QString& sDialNo, const QString& sRoomName, const QString& sQueueName,
                        const QString& sRingGroupName, int32_t nFromPeerType,
                        const QString& sFromPeerName, int32_t nToPeerType,
                        const QString& sToPeerName, const QString& sUserAgentName,
                        const QString& sFromIP, int32_t nFromPort) override {
        Note("OnIncomingCall",
             {N(nSessionId), sCallerName, sCallerId, sDialNo, sRoomName, sQueueName, sRingGroupName,
              N(nFromPeerType), sFromPeerName, N(nToPeerType), sToPeerName, sUserAgentName, sFromIP,
              N(nFromPort)});
    }
    void OnCallSessionFailed(int32_t s, int32_t c, int32_t code, const QString& r) override {
        Note("OnCallSessionFailed", {N(s), N(c), N(code), r});
    }
    void OnCallSessionConnected(int32_t s) override { Note("OnCallSessionConnected", {N(s)}); }
    void OnCallSessionClosed(int32_t s, int32_t c, int32_t reason) override {
        Note("OnCallSessionClosed", {N(s), N(c), N(reason)});
    }
    void OnCallSessionOnHold(int32_t s, int32_t c) override {
        Note("OnCallSessionOnHold", {N(s), N(c)});
    }
    void OnCallSessionOffHold(int32_t s, int32_t c) override {
        Note("OnCallSessionOffHold", {N(s), N(c)});
    }
    void OnCallSessionTransferBlind(int32_t s, int32_t c, const QString& a, const QString& b,
                                    const QString& t) override {
        Note("OnCallSessionTransferBlind", {N(s), N(c), a, b, t});
    }
    void OnCallSessionTransferConsult(int32_t s, int32_t c, int32_t ts, int32_t tc,
                                      const QString& a, const QString& b,
                                      const QString& t) override {
        Note("OnCallSessionTransferConsult", {N(s), N(c), N(ts), N(tc), a, b, t});
    }
    void OnDetectedDigitDTMF(int32_t s, int32_t c, const QString& d) override {
        Note("OnDetectedDigitDTMF", {N(s), N(c), d});
    }
    void OnCallSessionConnecting(int32_t s, int32_t c, int32_t code, const QString& r) override {
        Note("OnCallSessionConnecting", {N(s), N(c), N(code), r});
    }
    void OnCallSessionLost(int32_t s, int32_t c) override {
        Note("OnCallSessionLost", {N(s), N(c)});
    }
    void OnCallSessionHangup(int32_t s, int32_t c) override {
        Note("OnCallSessionHangup", {N(s), N(c)});
    }
    void OnCallSessionTimeout(int32_t s, int32_t c) override {
        Note("OnCallSessionTimeout", {N(s), N(c)});
    }
    void OnCallSessionCancelled(int32_t s) override { Note("OnCallSessionCancelled", {N(s)}); }
    void OnCallSessionTransfering(int32_t s, int32_t t, int32_t c, int32_t code,
                                  const QString& r) override {
        Note("OnCallSessionTransfering", {N(s), N(t), N(c), N(code), r});
    }
    void OnCallSessionTransfered(int32_t s, int32_t t) override {
        Note("OnCallSessionTransfered", {N(s), N(t)});
    }
    void OnCallSessionDetectedAMD(int32_t s, int32_t c, bool human) override {
        Note("OnCallSessionDetectedAMD", {N(s), N(c), human ? "true" : "false"});
    }
    void OnAddCallSessionToQueueSuccess(const QString& q, int32_t s) override {
        Note("OnAddCallSessionToQueueSuccess", {q, N(s)});
    }
    void OnAddCallSessionToQueueFailed(const QString& q, int32_t s) override {
        Note("OnAddCallSessionToQueueFailed", {q, N(s)});
    }
    void OnAddCallSessionToRingGroupSuccess(const QString& g, int32_t s) override {
        Note("OnAddCallSessionToRingGroupSuccess", {g, N(s)});
    }
    void OnAddCallSessionToRingGroupFailed(const QString& g, int32_t s) override {
        Note("OnAddCallSessionToRingGroupFailed", {g, N(s)});
    }

  private:
    static QString N(int64_t v) { return QString::number(v); }
    void Note(const char* name, const QStringList& args) {
        log_->lines.append(QString::number(id_) + ": " + name + "(" + args.join(", ") + ")");
    }
    CallLog* log_;
    int32_t id_;
};

class RecordingCallFactory final : public CallSessionFactory {
  public:
    CallLog log;
    std::unique_ptr<CallSessionHandler> MakeCallSession(int32_t nSessionId) override {
        return std::make_unique<RecordingCallSession>(&log, nSessionId);
    }
};

// One program's model over its own fake engine.
class FullWorld {
  public:
    // own_calls: the program's own per-call objects instead of recording ones.
    explicit FullWorld(KivEdition edition = KivEdition::Full(), bool own_calls = false)
        : edition(edition) {
        model =
            std::make_unique<TCaldrin>(engine->Creator(), edition, own_calls ? nullptr : &calls);
        model->m_objStatusLogDlg = &sinks;
        model->m_objErrorLogDlg = &sinks;
        model->m_objSIPRecDlg = &sinks;
    }
    FullWorld(const FullWorld&) = delete;
    FullWorld& operator=(const FullWorld&) = delete;

    // Makes the engine object now, as the first engine call would.
    void Connect() { ASSERT_NE(model->Connection().Engine(), nullptr); }

    void Raise(DISPID dispid, const std::vector<EventValue>& args) {
        Connect();
        ASSERT_EQ(engine->Raise(dispid, args), S_OK);
    }

    // The engine calls made so far, as "Method(arg, arg)", and forgotten.
    QStringList TakeCalls() {
        QStringList out;
        for (const FakeCall& call : engine->calls) {
            out.append(QString::fromStdString(call.method) + "(" + call.args.join(", ") + ")");
        }
        engine->calls.clear();
        return out;
    }
    // Only the calls of these methods.
    QStringList TakeCalls(const QStringList& methods) {
        QStringList out;
        for (const QString& call : TakeCalls()) {
            if (methods.contains(call.section('(', 0, 0))) out.append(call);
        }
        return out;
    }

    KivEdition edition;
    ComPtr<FakeEngine> engine = FakeEngine::Make();
    EngineObjects objects{engine.Get()};
    RecordingSinks sinks;
    RecordingCallFactory calls;
    std::unique_ptr<TCaldrin> model;  // goes first
};

class FullModelTest : public ::testing::Test {
  protected:
    void SetUp() override { w_ = std::make_unique<FullWorld>(); }
    std::unique_ptr<FullWorld> w_;
};

}  // namespace kiv::test
