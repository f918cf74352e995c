// Load driver of the front-ends' shared code (figures only, never pass/fail).
//
//   frontend_events_load [EVENTS] [LOG_SECONDS] [LINES_PER_SECOND]
//
// 1. Events per second from the engine thread to a handler: EVENTS ticks
//    (default 200,000) raised on the engine thread, posted to this thread's
//    queue and delivered through the Qt pump, the client's sink and the event
//    dispatch to an overridden handler.
// 2. A log page fed LINES_PER_SECOND lines (default 1,000) for LOG_SECONDS
//    (default 60) on the offscreen platform: the lateness of a 10 ms timer of
//    the same event loop (50th, 99th percentile, worst) and the memory a line
//    costs, measured over 100,000 lines.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "brennic/KivTolvane.h"
#include "frontends/common/ClientEventSink.h"
#include "frontends/common/EngineClient.h"
#include "frontends/common/LogPage.h"
#include "frontends/common/QtMessagePump.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"

#ifdef KIV_TEST_MODULE
#include <dlfcn.h>

#include <fstream>

#include "tests/support/ScriptableEngineCore.h"
#endif

namespace {

// Bytes the heap has handed out and not taken back.
int64_t HeapInUse() {
    return static_cast<int64_t>(mallinfo2().uordblks);
}

class TickCounter : public kiv::EngineEventHandler {
  public:
    int64_t ticks = 0;
    int64_t sum = 0;
    void OnNerlowTick(int32_t TickId) override {
        ++ticks;
        sum += TickId;
    }
};

bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < std::chrono::milliseconds(limit).count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

// Engine-thread stand-in: posts each event to a window of this thread, whose
// procedure fires the sink, as the engine's event window does.
double EventsThroughPostedMessages(int64_t count) {
    TickCounter handler;
    ComPtr<kiv::ClientEventSink> sink = kiv::ClientEventSink::Make(&handler);
    auto window = kiv::MessageWindow::Create([&](uint32_t, uintptr_t, intptr_t value) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = static_cast<LONG>(value);
        DISPPARAMS params{&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        sink->Invoke(DISPID_OnNerlowTick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                     &result, nullptr, nullptr);
    });
    kiv::MessageWindow* target = window.get();
    QElapsedTimer clock;
    clock.start();
    std::thread engine([&] {
        for (int64_t i = 0; i < count; ++i) {
            // A full queue refuses the post; the engine keeps such events
            // pending and posts them later.
            while (!target->Post(1000, 0, static_cast<intptr_t>(i))) std::this_thread::yield();
        }
    });
    RunUntil([&] { return handler.ticks == count; }, std::chrono::seconds(120));
    const double seconds = clock.nsecsElapsed() / 1e9;
    engine.join();
    return handler.ticks == count ? count / seconds : 0;
}

#ifdef KIV_TEST_MODULE
// The real engine thread: the test module's scripted core raises the ticks
// inside one request.
double EventsThroughTheEngine(int64_t count) {
    char pattern[] = "/tmp/kiv-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    const std::string classes = pattern;
    std::ofstream(kiv::ClassFilePath(classes, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_TEST_MODULE << "\nThreadingModel=Apartment\n";
    setenv("KIV_CLASS_PATH", classes.c_str(), 1);
    double rate = 0;
    {
        struct Client : kiv::EngineClient {
            Client() : EngineClient(kiv::EngineCreation::kAtConstruction) {}
            int64_t ticks = 0;
            void OnNerlowTick(int32_t) override { ++ticks; }
        } client;
        void* module = dlopen(KIV_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
        auto script_of =
            module
                ? reinterpret_cast<kiv::test::CoreScript* (*)()>(dlsym(module, "KivTestCoreScript"))
                : nullptr;
        kiv::test::CoreScript* script = script_of ? script_of() : nullptr;
        if (module) dlclose(module);
        if (!script) std::printf("events: the test module's script is not there\n");
        if (script &&
            client.Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000)) {
            // The engine holds a bounded number of undelivered events: raise
            // them in requests of 5,000, as a busy engine thread would between
            // the host's turns.
            constexpr int64_t kChunk = 5000;
            QElapsedTimer clock;
            clock.start();
            for (int64_t sent = 0; sent < count;) {
                std::vector<kiv::test::EventSpec> ticks;
                for (int64_t i = 0; i < kChunk && sent < count; ++i, ++sent) {
                    ticks.push_back({3061, {sent}, {}});
                }
                script->RaiseDuring("GetCallCount", ticks);
                client.GetCallCount();
                RunUntil([&] { return client.ticks == sent; }, std::chrono::seconds(20));
                if (client.ticks != sent) break;
            }
            const double seconds = clock.nsecsElapsed() / 1e9;
            if (client.ticks == count) rate = count / seconds;
            client.UnInitialize();
        }
    }
    unlink(kiv::ClassFilePath(classes, CLSID_KivTolvane).c_str());
    rmdir(classes.c_str());
    return rate;
}
#endif

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

void LogPageUnderLoad(int seconds, int lines_per_second) {
    kiv::LogPage page(kiv::FullErrorLogOptions());
    page.resize(800, 600);
    page.show();

    const QString text = QStringLiteral("[Method: AcceptRegister] [Error Msg: %1] [Code: 253]");
    int64_t added = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const int64_t due = clock.elapsed() * lines_per_second / 1000;
        for (; added < due; ++added) page.AddLine(text.arg(added));
    });
    std::vector<double> lateness_ms;
    QElapsedTimer probe_clock;
    probe_clock.start();
    int64_t last_probe = probe_clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int64_t now = probe_clock.nsecsElapsed();
        lateness_ms.push_back(std::max(0.0, (now - last_probe) / 1e6 - 10.0));
        last_probe = now;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    feed.start(1);
    probe.start(10);
    loop.exec();
    feed.stop();
    probe.stop();
    std::printf(
        "log page: %lld lines in %d s, %zu rows; 10 ms timer late by p50 %.2f ms, "
        "p99 %.2f ms, worst %.2f ms\n",
        static_cast<long long>(added), seconds, page.LineCount(), Percentile(lateness_ms, 0.50),
        Percentile(lateness_ms, 0.99), Percentile(lateness_ms, 1.0));

    // Memory per line: 100,000 lines of this length (the page's limit).
    kiv::LogPage full(kiv::FullStatusLogOptions());
    const int64_t before = HeapInUse();
    for (int batch = 0; batch < 100; ++batch) {
        for (int i = 0; i < 1000; ++i) full.AddLine(text.arg(batch * 1000 + i));
        full.Flush();
    }
    const int64_t after = HeapInUse();
    std::printf("log page: %zu lines of %lld characters hold %.1f MiB, %.0f bytes a line\n",
                full.LineCount(), static_cast<long long>(text.arg(99999).size()),
                (after - before) / 1048576.0,
                static_cast<double>(after - before) / static_cast<double>(full.LineCount()));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int64_t events = argc > 1 ? std::atoll(argv[1]) : 200000;
    const int log_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int lines_per_second = argc > 3 ? std::atoi(argv[3]) : 1000;

    kiv::QtMessagePump pump;
    std::printf("events: %.0f a second through posted messages, the pump, sink and dispatch\n",
                EventsThroughPostedMessages(events));
#ifdef KIV_TEST_MODULE
    std::printf("events: %.0f a second from the engine thread (test module) to a handler\n",
                EventsThroughTheEngine(events));
#endif
    LogPageUnderLoad(log_seconds, lines_per_second);
    return 0;
}
