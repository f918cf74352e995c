// Load driver of Project's call routing (figures only, never pass/fail).
//
//   call_routing_load [CALLS]
//
// Routing decisions per second on the UI thread: each call is a session made,
// an incoming call routed by the program's own per-call object and the
// session closed, the calls rotating over six kinds (a direct proxy's
// refusal, a line's queue, a user's plain call, a room, a parked call, a
// stealth listener). CALLS (default 200,000) calls each way:
// 1. over the fake engine, which answers at once inside each call;
// 2. (a build with the tests, which has the engine's scriptable test module)
//    through the engine's real automation boundary: the engine thread raises
//    the events, the Qt event loop delivers them, and the model's engine calls
//    cross the binding to the scripted core, in batches of 500 calls.
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/full/Caldrin.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/full/support/EngineObjects.h"

#ifdef KIV_TEST_MODULE
#include <dlfcn.h>

#include "frontends/common/QtMessagePump.h"
#include "kiv/class_registry.h"
#include "tests/support/ScriptableEngineCore.h"
#endif

namespace {

struct Kind {
    int32_t from_type;
    const char* from_name;
    const char* dialled;
};
const Kind kKinds[] = {{3003, "P1", "6158"},  {3002, "L3", "8123"},    {3001, "6158", "6160"},
                       {3001, "6158", "500"}, {3001, "6158", "#3#12"}, {3001, "6158", "#1#6159"}};

void Configure(TCaldrin& m) {
    m.AddDirectProxyRoute("P1", 3001, "6158", true, "", "", "");
    m.AddLineRoute("L3", 3001, "6158", false, "", "Q1", "");
    m.AddUserRoute("6158", "9", "0", 3002, "L1");
    m.AddRoom("Sales", "500");
}

void Report(const char* what, int64_t calls, qint64 ns) {
    const double seconds = static_cast<double>(ns) / 1e9;
    std::printf("%s: %lld calls in %.3f s: %.0f routing decisions/s, %.2f us each\n", what,
                static_cast<long long>(calls), seconds, static_cast<double>(calls) / seconds,
                seconds * 1e6 / static_cast<double>(calls));
}

void OverTheFake(int64_t calls) {
    using kiv::test::I4;
    using kiv::test::Str;
    ComPtr<kiv::test::FakeEngine> engine = kiv::test::FakeEngine::Make();
    kiv::test::EngineObjects objects(engine.Get());
    TCaldrin model(engine->Creator());
    Configure(model);
    QElapsedTimer timer;
    timer.start();
    for (int64_t n = 0; n < calls; ++n) {
        const int32_t id = static_cast<int32_t>(1 + n % 100000);
        const Kind& k = kKinds[n % 6];
        objects.OpenSession(id);
        engine->Raise(DISPID_OnCallSessionCreated, {I4(id), I4(1001)});
        engine->Raise(DISPID_OnIncomingCall,
                      {I4(id), Str("Ann"), Str("2947"), Str(k.dialled), I4(k.from_type),
                       Str(k.from_name), Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
        engine->Raise(DISPID_OnCallSessionClosed, {I4(id), I4(0), I4(2001)});
        objects.sessions.erase(id);
        if (engine->calls.size() > 10000) engine->calls.clear();
    }
    Report("fake engine", calls, timer.nsecsElapsed());
    if (model.LiveCallSessions() != 0)
        std::printf("per-call objects left: %zu\n", model.LiveCallSessions());
}

#ifdef KIV_TEST_MODULE
// Counts the closings it has handled.
class CountingModel : public TCaldrin {
  public:
    int64_t closed = 0;

  protected:
    void OnCallSessionClosed(int32_t SessionId, int32_t ChannelId, int32_t ReasonCode) override {
        TCaldrin::OnCallSessionClosed(SessionId, ChannelId, ReasonCode);
        ++closed;
    }
};

void ThroughTheBoundary(int64_t calls) {
    constexpr int64_t kBatch = 500;
    std::string pattern = (std::filesystem::temp_directory_path() / "routing-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    setenv("KIV_CLASS_PATH", pattern.c_str(), 1);
    std::ofstream(kiv::ClassFilePath(pattern, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_TEST_MODULE << "\nThreadingModel=Apartment\n";
    kiv::QtMessagePump pump;
    CountingModel model;
    if (!model.Connection().Engine()) {
        std::printf("boundary: the test module is not there\n");
        return;
    }
    void* module = dlopen(KIV_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    auto script_of =
        module ? reinterpret_cast<kiv::test::CoreScript* (*)()>(dlsym(module, "KivTestCoreScript"))
               : nullptr;
    kiv::test::CoreScript* script = script_of ? script_of() : nullptr;
    if (module) dlclose(module);
    if (!script) {
        std::printf("boundary: the test module's script is not there\n");
        return;
    }
    script->Reset();
    model.Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000);
    Configure(model);
    QElapsedTimer timer;
    timer.start();
    for (int64_t done = 0; done < calls; done += kBatch) {
        std::vector<kiv::test::EventSpec> events;
        for (int64_t n = done; n < done + kBatch; ++n) {
            const int64_t id = 1 + n % 100000;
            const Kind& k = kKinds[n % 6];
            events.push_back({3029,
                              {id, std::string("Ann"), std::string("2947"), std::string(k.dialled),
                               int64_t{k.from_type}, std::string(k.from_name),
                               std::string("phone/1.0"), std::string("192.0.2.50"), int64_t{5064}},
                              {}});
            events.push_back({3033, {id, int64_t{0}, int64_t{2001}}, {}});
        }
        script->RaiseDuring("GetCallCount", events);
        model.GetCallCount();
        QElapsedTimer bound;
        bound.start();
        while (model.closed < done + kBatch && bound.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        if (model.closed < done + kBatch) {
            std::printf("boundary: batch at %lld did not finish\n", static_cast<long long>(done));
            return;
        }
        script->Reset();
    }
    Report("automation boundary", calls, timer.nsecsElapsed());
    if (model.LiveCallSessions() != 0)
        std::printf("per-call objects left: %zu\n", model.LiveCallSessions());
    model.UnInitialize();
    std::filesystem::remove_all(pattern);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int64_t calls = argc > 1 ? std::atoll(argv[1]) : 200000;
    QCoreApplication app(argc, argv);
    OverTheFake(calls);
#ifdef KIV_TEST_MODULE
    ThroughTheBoundary(calls);
#else
    std::printf("automation boundary: needs a build with the tests (the test module)\n");
#endif
    return 0;
}
