// Load driver of Project (figures only, never pass/fail).
//
//   project_load [LOG_SECONDS] [LINES_PER_SECOND]
//
// 1. Start-up: from the process's start (the kernel's start time) to the
//    main window exposed on the Qt platform of the environment.
// 2. Start: the General page's Start on 127.0.0.1 (a port the system picks)
//    until "SIP SERVER IS RUNNING.", with the eleven sample logins and two
//    waves, on the engine library as built, in a temporary class registry;
//    ten Starts, each re-initialising the engine.
// 3. The Error Log page fed LINES_PER_SECOND lines (default 1,000) for
//    LOG_SECONDS (default 60) through the client's error sink, with the server
//    running: the lateness of a 10 ms timer of the same event loop (50th,
//    99th percentile, worst) and the heap's growth.
//
//   project_load --sessions [SECONDS]
//
// 4. (A build with the tests, which has the engine's scriptable test module.)
//    Project on the test module: 500 live sessions whose events (progress,
//    DTMF, recording-leg progress) the engine thread raises at 1,000 a second
//    while the Error Log gets 1,000 lines a second, for SECONDS (default 60):
//    the same lateness figures and the heap's growth.
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/LogPage.h"
#include "frontends/full/GeneralForm.h"
#include "frontends/full/MainForm.h"
#include "frontends/full/SIPRecForm.h"
#include "kiv/class_registry.h"

#ifdef KIV_TEST_MODULE
#include <dlfcn.h>

#include "tests/support/ScriptableEngineCore.h"
#endif

namespace {

int64_t HeapInUse() {
    return static_cast<int64_t>(mallinfo2().uordblks);
}

// Milliseconds since this process started, from /proc.
double MillisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // starttime is field 22 of the line, the 20th after the name.
    if (fields.size() < 20) return -1;
    const double start_s = std::stod(fields[19]) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - start_s) * 1000.0;
}

// One second of 8 kHz 16-bit mono silence.
void WriteWave(const std::string& path) {
    const uint32_t samples = 8000, bytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> zero(bytes, 0);
    out.write(zero.data(), bytes);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

bool RunUntil(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Feeds the Error Log lines_per_second lines for seconds, with each_tick run
// every 10 ms beside it, and prints the event loop's lateness and the heap's
// growth.
void Flood(TMainForm& window_ref, int log_seconds, int lines_per_second,
           const std::function<void()>& each_tick) {
    TMainForm* window = &window_ref;
    kiv::ErrorLineSink* errors = window->Client()->m_objErrorLogDlg;
    const int per_tick = std::max(1, lines_per_second / 100);
    int64_t sent = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (each_tick) each_tick();
        for (int i = 0; i < per_tick; ++i) {
            errors->OnErrorLog(
                QStringLiteral("[Method: Load] [Error Msg: line %1] [Code: 247]").arg(sent++));
        }
    });
    std::vector<double> lateness;
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double late = since.nsecsElapsed() / 1e6 - 10.0;
        lateness.push_back(std::max(0.0, late));
        since.restart();
    });
    const int64_t heap_before = HeapInUse();
    feeder.start(10);
    since.start();
    probe.start(10);
    RunUntil([] { return false; }, log_seconds * 1000);
    feeder.stop();
    probe.stop();
    RunUntil([] { return false; }, 100);
    const int64_t heap_after = HeapInUse();
    std::printf(
        "Error Log flood: %lld lines in %d s; 10 ms timer lateness p50 %.2f ms, p99 %.2f ms, "
        "worst %.2f ms; heap growth %.1f MiB (%.0f bytes per line); title \"%s\"\n",
        static_cast<long long>(sent), log_seconds, Percentile(lateness, 0.5),
        Percentile(lateness, 0.99), Percentile(lateness, 1.0),
        (heap_after - heap_before) / 1048576.0,
        sent ? static_cast<double>(heap_after - heap_before) / sent : 0.0,
        qPrintable(window->Tabs()->tabText(TMainForm::kErrorLog)));
}

}  // namespace

#ifdef KIV_TEST_MODULE
namespace {
// Project on the engine's scriptable test module, with 500 sessions' events
// raised by the engine thread beside the error-line flood.
int RunSessions(int argc, char** argv, int seconds) {
    constexpr int kSessions = 500;
    constexpr int kEventsPerTick = 10;  // every 10 ms: 1,000 a second
    std::string pattern = (std::filesystem::temp_directory_path() / "project-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string home = pattern;
    setenv("KIV_CLASS_PATH", home.c_str(), 1);
    setenv("KIV_MACHINE_CLASS_DIR", home.c_str(), 1);
    setenv("KIV_SAMPLE_DATA", KIV_SAMPLE_DATA, 1);
    std::ofstream(kiv::ClassFilePath(home, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_TEST_MODULE << "\nThreadingModel=Apartment\n";

    QApplication app(argc, argv);
    auto window = std::make_unique<TMainForm>();
    window->show();
    window->findChild<QLineEdit*>("EditListenIP")->setText("127.0.0.1");
    window->GeneralPage()->btnStartTolvaneClick();
    void* module = dlopen(KIV_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    auto script_of =
        module ? reinterpret_cast<kiv::test::CoreScript* (*)()>(dlsym(module, "KivTestCoreScript"))
               : nullptr;
    kiv::test::CoreScript* script = script_of ? script_of() : nullptr;
    if (module) dlclose(module);
    if (!script) {
        std::printf("sessions: the test module's script is not there\n");
        return 1;
    }
    int64_t raised = 0;
    int next = 0;
    auto raise = [&] {
        std::vector<kiv::test::EventSpec> events;
        for (int i = 0; i < kEventsPerTick; ++i, ++next) {
            const int64_t session = 1 + next % kSessions;
            switch (next % 10) {
                case 0:  // a recording leg's progress: a line of the SIP REC page
                    events.push_back({3084, {session, 2, 180, std::string("Ringing")}, {}});
                    break;
                case 1:
                case 2:
                    events.push_back({3030, {session, 1, 180, std::string("Ringing")}, {}});
                    break;
                default:
                    events.push_back({3060, {session, 1, std::string("5")}, {}});
                    break;
            }
        }
        raised += static_cast<int64_t>(events.size());
        script->RaiseDuring("GetCallCount", events);
        window->Client()->GetCallCount();
    };
    Flood(*window, seconds, 1000, raise);
    window->SIPRecPage()->Log()->Flush();
    kiv::LogPage* errors = window->ErrorLogPage();
    errors->Flush();
    if (errors->LineCount() > 0) {
        std::printf("sessions: last error line: %s\n",
                    qPrintable(errors->Model()->Line(errors->LineCount() - 1)));
    }
    std::printf("sessions: %d sessions, %lld events raised, %zu recording lines shown\n", kSessions,
                static_cast<long long>(raised), window->SIPRecPage()->Log()->LineCount());
    window->close();
    window.reset();
    std::filesystem::remove_all(home);
    return 0;
}
}  // namespace
#endif

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sessions") {
        const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
#ifdef KIV_TEST_MODULE
        return RunSessions(argc, argv, seconds);
#else
        (void)seconds;
        std::printf("sessions: this build has no test module (configure with KIV_TESTS=ON)\n");
        return 1;
#endif
    }
    const int log_seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int lines_per_second = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;

    std::string pattern = (std::filesystem::temp_directory_path() / "project-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string home = pattern;
    setenv("KIV_CLASS_PATH", home.c_str(), 1);
    setenv("KIV_MACHINE_CLASS_DIR", home.c_str(), 1);
    setenv("KIV_SAMPLE_DATA", KIV_SAMPLE_DATA, 1);
    std::ofstream(kiv::ClassFilePath(home, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_BRENNIC_LIBRARY << "\nThreadingModel=Apartment\n";
    WriteWave(home + "/Hold.wav");
    WriteWave(home + "/DialTone.wav");

    QApplication app(argc, argv);
    auto window = std::make_unique<TMainForm>();
    window->show();
    RunUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
    std::printf("start-up: process start to window exposed: %.1f ms\n",
                MillisecondsSinceProcessStart());

    auto* ip = window->findChild<QLineEdit*>("EditListenIP");
    auto* port = window->findChild<QLineEdit*>("EditListenPort");
    auto* hold = window->findChild<QLineEdit*>("EditPlayWaveHold");
    auto* tone = window->findChild<QLineEdit*>("EditPlayWaveDialTone");
    auto* status = window->findChild<QLabel*>("LabelServerStatus");
    ip->setText("127.0.0.1");
    port->setText("0");
    hold->setText(QString::fromStdString(home + "/Hold.wav"));
    tone->setText(QString::fromStdString(home + "/DialTone.wav"));
    std::vector<double> starts;
    for (int i = 0; i < 10; ++i) {
        status->clear();
        QElapsedTimer clock;
        clock.start();
        window->GeneralPage()->btnStartTolvaneClick();
        const bool running = status->text() == "SIP SERVER IS RUNNING.";
        starts.push_back(clock.nsecsElapsed() / 1e6);
        if (!running) {
            std::printf("start %d: %s\n", i, qPrintable(status->text()));
            return 1;
        }
        RunUntil([] { return false; }, 50);  // the start's events
    }
    std::printf("Start to running (11 logins, 2 waves): median %.1f ms, worst %.1f ms\n",
                Percentile(starts, 0.5), Percentile(starts, 1.0));
    window->ErrorLogPage()->Flush();
    std::printf("error lines after the starts: %zu\n", window->ErrorLogPage()->LineCount());
    if (window->ErrorLogPage()->LineCount() > 0) {
        std::printf("  first: %s\n", qPrintable(window->ErrorLogPage()->Model()->Line(0)));
    }

    Flood(*window, log_seconds, lines_per_second, {});
    window->close();
    window.reset();
    std::filesystem::remove_all(home);
    return 0;
}
