// Load driver of Project under calls with media (figures only, never pass/fail).
//
//   project_rtp_calls [CALLS] [RATE] [HOLD_SECONDS] [LINES_PER_SECOND]
//
// Project's main window, made as its main makes it, on the engine library as
// built (in a temporary class registry, with its settings in temporary XDG
// folders), started from the General page on 127.0.0.1 and a free port. Two
// SIPp phones register with their sample passwords: 6159 then answers every
// call, echoing its RTP (-rtp_echo), and 6158 places CALLS calls (default 500)
// at RATE a second (default 100) to 6159 (each INVITE answers a digest
// challenge), which the program routes by its own dial plan to the answerer.
// Each call plays sip-tester's g711a.pcap over and over until every call has
// been up for HOLD_SECONDS (default 20), then hangs up. While the calls run,
// the program's Status Log gets LINES_PER_SECOND lines (default 1,000) through
// the client's status sink, on top of what the program logs by itself (counted
// between the client and its pages). KIV_ROUNDS rounds (default 2), the phones
// registering again before each.
//
// Figures per round: the lateness of a 10 ms timer of the window's event loop
// (50th, 99th percentile, worst) while the calls are set up, while all are up
// and while they end (the phases from the caller's own log of its INVITEs,
// answers and BYEs); how busy the window's thread was (its CPU time over the
// round's wall time) and which share of that went to painting (the window's
// repaints and paint events, timed in the application's event delivery);
// calls routed per second (the spread of the answers); the peak of concurrent
// calls (the General page's count, two legs a call, and SIPp's); the
// process's resident memory, heap in use and threads before the calls, at
// the peak and ten seconds after the calls end (after 500, 1,000, 1,500 calls
// with three rounds: KIV_ROUNDS=3), against the start; at the end the same
// after the log pages' Clear and after the allocator gave back its free memory.
// The Status Log's tab is in front while the calls run (an operator watching
// it); KIV_TAB=General keeps the General page in front instead.
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/common/LogPage.h"
#include "frontends/common/SampleData.h"
#include "frontends/full/MainForm.h"
#include "frontends/full/SIPRecForm.h"
#include "kiv/class_registry.h"

namespace {

constexpr int kCaller = 6158;
constexpr int kCallee = 6159;
constexpr double kPcapRoundSeconds = 7.1;
constexpr int kProbeMs = 10;

double Now(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e9;
}

int64_t HeapInUse() {
    return static_cast<int64_t>(mallinfo2().uordblks);
}

// Resident memory of this process in KiB.
int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

// Threads of this process (the window's, the engine's and its media's).
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The program's application with its event delivery timed: the CPU time the
// window's thread spends painting (a top-level window's repaint, delivered as
// an update request, and the paint events inside or outside one).
class MeasuredApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool painting = type == QEvent::UpdateRequest || type == QEvent::Paint;
        if (!painting || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const double from = ThreadCpuSeconds();
        const bool done = QApplication::notify(receiver, event);
        painting_s_ += ThreadCpuSeconds() - from;
        --depth_;
        return done;
    }
    double PaintingSeconds() const { return painting_s_; }

  private:
    int depth_ = 0;
    double painting_s_ = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Binds a UDP socket on 127.0.0.1:port (0: any); the bound port, or -1.
int BindUdp(int port, int* fd_out) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd_out) {
        *fd_out = fd;
    } else {
        close(fd);
    }
    return ntohs(address.sin_port);
}

// A free port, never one handed out before in this run: the system may give
// a port just closed again.
int FreeUdpPort() {
    static std::vector<int> given;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = BindUdp(0, nullptr);
        if (port < 0) continue;
        bool fresh = true;
        for (const int old : given) fresh = fresh && std::abs(old - port) > 3;
        if (!fresh) continue;
        given.push_back(port);
        return port;
    }
    return -1;
}

bool UdpPortTaken(int port) {
    int fd = -1;
    if (BindUdp(port, &fd) < 0) return true;
    close(fd);
    return false;
}

// An even port p with p + 1 .. p + 3 free as well (SIPp's media ports).
int FreeMediaPort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = FreeUdpPort();
        if (port < 0 || port % 2 || port > 65000) continue;
        bool free = true;
        for (int k = 1; k < 4 && free; ++k) free = !UdpPortTaken(port + k);
        if (free) return port;
    }
    return -1;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

// Runs the event loop until done() or limit_s; done() at the end. The loop
// sleeps until an event comes (a 10 ms timer of its own wakes it at least
// that often), so the window's thread spends CPU time only on its work.
bool RunUntil(const std::function<bool()>& done, double limit_s) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10);
    while (!done() && Now(clock) < limit_s) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
}

// The columns of the last row of a SIPp statistics file (-trace_stat), and
// the largest value a column took over the rows.
struct SippStats {
    std::map<std::string, double> last;
    std::map<std::string, double> most;
};

SippStats ReadSippStats(const std::string& path) {
    SippStats stats;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ';');) cells.push_back(cell);
        if (names.empty()) {
            names = cells;
            continue;
        }
        for (size_t i = 0; i < cells.size() && i < names.size(); ++i) {
            char* end = nullptr;
            const double value = std::strtod(cells[i].c_str(), &end);
            if (end == cells[i].c_str()) continue;
            stats.last[names[i]] = value;
            stats.most[names[i]] = std::max(stats.most[names[i]], value);
        }
    }
    return stats;
}

// The trailing number of a label ("Total Calls: 3"); -1 when none.
int TrailingNumber(const QString& text) {
    int end = static_cast<int>(text.size());
    while (end > 0 && text[end - 1].isSpace()) --end;
    int begin = end;
    while (begin > 0 && text[begin - 1].isDigit()) --begin;
    return begin < end ? text.mid(begin, end - begin).toInt() : -1;
}

// The caller's log: when the first INVITE went, the first and last 200 came
// and the first BYE went, in seconds of SIPp's clock.
struct CallerLog {
    int answered = 0;
    double first_invite = 1e9, first_answered = 1e9, last_answered = 0, first_bye = 1e9;
};

CallerLog ReadCallerLog(const std::string& path) {
    CallerLog log;
    std::ifstream in(path);
    std::string what;
    double tick = 0;
    while (in >> what >> tick) {
        const double s = tick / 1000.0;
        if (what == "invite") {
            log.first_invite = std::min(log.first_invite, s);
        } else if (what == "answered") {
            ++log.answered;
            log.first_answered = std::min(log.first_answered, s);
            log.last_answered = std::max(log.last_answered, s);
        } else if (what == "bye") {
            log.first_bye = std::min(log.first_bye, s);
        }
    }
    return log;
}

// One SIPp run in the work folder, its output in NAME.out there.
class Sipp {
  public:
    Sipp(const std::string& work, const std::string& name) {
        process_.setWorkingDirectory(QString::fromStdString(work));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(QString::fromStdString(work + "/" + name + ".out"));
    }
    ~Sipp() { Stop(); }
    bool Start(const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& arg : args) list << QString::fromStdString(arg);
        process_.start(QStringLiteral("sipp"), list);
        return process_.waitForStarted(5000);
    }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    int ExitCode() const { return process_.exitCode(); }
    // Stops the process this object started (its own pid), bounded.
    void Stop() {
        if (!Running()) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

  private:
    QProcess process_;
};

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

// The scenario with [loops] replaced by the number of rounds.
bool WriteCallerScenario(const std::string& from, const std::string& to, int loops) {
    std::ifstream in(from);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "[loops]";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), std::to_string(loops));
    }
    std::ofstream(to) << text;
    return true;
}

// Between the engine client and the window's log pages: counts the
// program's own status and error lines and passes them on.
class OwnLines : public kiv::StatusLineSink, public kiv::ErrorLineSink {
  public:
    OwnLines(kiv::StatusLineSink* status, kiv::ErrorLineSink* errors)
        : status_(status), errors_(errors) {}
    void OnStatusLog(const QString& line) override {
        Keep(line);
        status_->OnStatusLog(line);
    }
    void OnErrorLog(const QString& line) override {
        Keep(line);
        errors_->OnErrorLog(line);
    }
    int64_t lines = 0;
    std::map<QString, int> kinds;  // the lines' texts with digits dropped, counted

  private:
    void Keep(const QString& line) {
        ++lines;
        QString kind = line;
        kind.remove(QRegularExpression(QStringLiteral("[0-9]+")));
        if (kinds.size() < 20 || kinds.count(kind)) ++kinds[kind];
    }

    kiv::StatusLineSink* status_;
    kiv::ErrorLineSink* errors_;
};

struct Lateness {
    double at;    // seconds since the run's start
    double late;  // ms
};

void PrintLateness(const char* phase, const std::vector<Lateness>& all, double from, double to) {
    std::vector<double> values;
    for (const Lateness& l : all) {
        if (l.at >= from && l.at < to) values.push_back(l.late);
    }
    std::printf("  %-26s %7zu ticks  p50 %7.2f ms  p99 %7.2f ms  worst %7.2f ms\n", phase,
                values.size(), Percentile(values, 0.5), Percentile(values, 0.99),
                Percentile(values, 1.0));
}

struct Memory {
    int64_t rss_kib;
    int64_t heap;
    int threads;
};

Memory Measure() {
    return {ResidentKiB(), HeapInUse(), ThreadCount()};
}

void PrintMemory(const char* when, const Memory& m, const Memory& before) {
    std::printf("  %-38s RSS %8.1f MiB (%+7.1f)  heap in use %8.1f MiB (%+7.1f)  %d threads\n",
                when, m.rss_kib / 1024.0, (m.rss_kib - before.rss_kib) / 1024.0, m.heap / 1048576.0,
                (m.heap - before.heap) / 1048576.0, m.threads);
}

int Run(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    const int rate = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    const int hold = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
    const int lines_per_second = argc > 4 ? std::max(0, atoi(argv[4])) : 1000;
    const double setup_s = static_cast<double>(calls) / rate;
    const int loops = static_cast<int>(std::ceil((setup_s + hold) / kPcapRoundSeconds));
    const int bound_s = static_cast<int>(setup_s + loops * kPcapRoundSeconds) + 90;

    std::string pattern =
        (std::filesystem::temp_directory_path() / "project-rtp-calls-XXXXXX").string();
    if (const char* keep = getenv("KIV_WORK")) pattern = std::string(keep) + "/project-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    const std::string work = pattern;
    setenv("KIV_CLASS_PATH", work.c_str(), 1);
    setenv("KIV_MACHINE_CLASS_DIR", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    setenv("KIV_SAMPLE_DATA", KIV_SAMPLE_DATA, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::ofstream(kiv::ClassFilePath(work, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_BRENNIC_LIBRARY << "\nThreadingModel=Apartment\n";
    WriteWave(work + "/Hold.wav");
    WriteWave(work + "/DialTone.wav");

    const kiv::SampleDataLoad samples = kiv::LoadSampleData(QString::fromLatin1(KIV_SAMPLE_DATA));
    if (!samples.data) {
        std::printf("sample data: %s\n", qPrintable(samples.error));
        return 1;
    }
    const std::string caller_password = samples.data->PasswordOf(kCaller).toStdString();
    const std::string callee_password = samples.data->PasswordOf(kCallee).toStdString();

    MeasuredApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    std::printf(
        "Project, %d calls with RTP at %d/s, all up for %d s (%d pcap rounds a call), "
        "%d fed Status Log lines/s; %ld CPUs, load %s\n",
        calls, rate, hold, loops, lines_per_second, sysconf(_SC_NPROCESSORS_ONLN),
        LoadAverage().c_str());

    // The program as its main makes it, started as the operator starts it.
    auto window = std::make_unique<TMainForm>();
    window->show();
    const int port = FreeUdpPort();
    window->findChild<QLineEdit*>("EditListenIP")->setText("127.0.0.1");
    window->findChild<QLineEdit*>("EditListenPort")->setText(QString::number(port));
    window->findChild<QLineEdit*>("EditPlayWaveHold")
        ->setText(QString::fromStdString(work + "/Hold.wav"));
    window->findChild<QLineEdit*>("EditPlayWaveDialTone")
        ->setText(QString::fromStdString(work + "/DialTone.wav"));
    window->findChild<QPushButton*>("btnStartTolvane")->click();
    // The operator watches the Status Log while the calls run.
    const QString tab = qEnvironmentVariable("KIV_TAB", QStringLiteral("Status Log"));
    if (tab != QLatin1String("General")) {
        window->Tabs()->setCurrentIndex(window->TabIndex(TMainForm::kStatusLog));
    }
    auto* status = window->findChild<QLabel*>("LabelServerStatus");
    auto* total_calls = window->findChild<QLabel*>("LabelTotalCalls");
    if (status->text() != "SIP SERVER IS RUNNING.") {
        window->ErrorLogPage()->Flush();
        std::printf("Start: %s\n", qPrintable(status->text()));
        return 1;
    }
    const std::string target = "127.0.0.1:" + std::to_string(port);

    // The two phones register first, each from the port it then calls or
    // answers on.
    auto register_login = [&](int login, const std::string& password, int from_port) {
        Sipp registration(work, "register-" + std::to_string(login));
        registration.Start({"-sf",
                            std::string(KIV_SIPP_SCENARIOS) + "/bridge-register.xml",
                            "-s",
                            std::to_string(login),
                            "-au",
                            std::to_string(login),
                            "-ap",
                            password,
                            "-i",
                            "127.0.0.1",
                            "-p",
                            std::to_string(from_port),
                            "-m",
                            "1",
                            "-nostdin",
                            "-timeout",
                            "20s",
                            "-timeout_error",
                            "-recv_timeout",
                            "10s",
                            target});
        RunUntil([&] { return !registration.Running(); }, 25);
        if (registration.Running() || registration.ExitCode() != 0) {
            std::printf("%d did not register (SIPp exit %d; see %s/register-%d.out)\n", login,
                        registration.ExitCode(), work.c_str(), login);
            return false;
        }
        return true;
    };
    // Before each round (the registrations may have expired): both phones
    // register, then the answerer answers on its port; null when that fails
    // three times, each time on fresh ports (a port found free may be taken
    // by another program before SIPp binds it).
    int answerer_port = -1;
    int caller_port = -1;
    auto start_phones = [&](int round) -> std::unique_ptr<Sipp> {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            answerer_port = FreeUdpPort();
            caller_port = FreeUdpPort();
            if (!register_login(kCallee, callee_password, answerer_port) ||
                !register_login(kCaller, caller_password, caller_port)) {
                continue;
            }
            const std::string name =
                "answerer-" + std::to_string(round) + "-" + std::to_string(attempt);
            auto answerer = std::make_unique<Sipp>(work, name);
            answerer->Start({"-sf", std::string(KIV_BENCH_API_SCENARIOS) + "/rtp-uas.xml", "-i",
                             "127.0.0.1", "-p", std::to_string(answerer_port), "-mp",
                             std::to_string(FreeMediaPort()), "-rtp_echo", "-nostdin", "-buff_size",
                             "8388608", "-timeout", std::to_string(bound_s + 30) + "s",
                             "-trace_stat", "-stf", work + "/" + name + ".csv", "-fd", "1"});
            RunUntil([&] { return UdpPortTaken(answerer_port) || !answerer->Running(); }, 10);
            RunFor(0.5);  // a SIPp that could not bind its port ends at once
            if (answerer->Running()) return answerer;
            std::printf("the answerer did not start (see %s/%s.out)\n", work.c_str(), name.c_str());
        }
        return nullptr;
    };

    // The probe: a 10 ms timer of the window's event loop, how late it fires.
    std::vector<Lateness> lateness;
    lateness.reserve(static_cast<size_t>(bound_s) * 100 + 1000);
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double late = since.nsecsElapsed() / 1e6 - kProbeMs;
        lateness.push_back({Now(clock), std::max(0.0, late)});
        since.restart();
    });
    since.start();
    probe.start(kProbeMs);

    const double idle_from = Now(clock);
    RunFor(3);  // idle: the server running, both phones registered
    const double idle_to = Now(clock);
    std::printf("event-loop lateness of a %d ms timer, idle:\n", kProbeMs);
    PrintLateness("server running, no call", lateness, idle_from, idle_to);
    const Memory before = Measure();
    std::printf("memory (the whole process: window, engine, media):\n");
    PrintMemory("before the calls", before, before);

    // The log feed: lines through the client's status sink at a fixed rate,
    // each 10 ms tick sending what is due by the clock (a late tick sends
    // more), so the rate holds however late the timer fires.
    kiv::StatusLineSink* status_sink = window->Client()->m_objStatusLogDlg;
    kiv::ErrorLineSink* error_sink = window->Client()->m_objErrorLogDlg;
    OwnLines own(status_sink, error_sink);
    window->Client()->m_objStatusLogDlg = &own;
    window->Client()->m_objErrorLogDlg = &own;
    int64_t fed = 0;
    int64_t fed_at_start = 0;
    QElapsedTimer feeding;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int64_t due =
            fed_at_start + static_cast<int64_t>(feeding.nsecsElapsed() / 1e9 * lines_per_second);
        while (fed < due) {
            status_sink->OnStatusLog(
                QStringLiteral("Load line %1: call routing figures of the bench run").arg(fed++));
        }
    });

    // The General page's count of call legs (two a routed call), as the
    // program shows it (it reads the engine every two seconds), and the
    // resident memory, every 200 ms.
    struct Sample {
        double at;
        int legs;
        int64_t rss_kib;
        int threads;
    };
    std::vector<Sample> samples_taken;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] {
        samples_taken.push_back(
            {Now(clock), TrailingNumber(total_calls->text()), ResidentKiB(), ThreadCount()});
    });

    const std::string scenario = work + "/project-rtp-caller.xml";
    if (!WriteCallerScenario(std::string(KIV_BENCH_SCENARIOS) + "/project-rtp-caller.xml", scenario,
                             loops)) {
        std::printf("no caller scenario\n");
        return 1;
    }
    const int rounds = std::max(1, atoi(getenv("KIV_ROUNDS") ? getenv("KIV_ROUNDS") : "2"));
    for (int round = 1; round <= rounds; ++round) {
        samples_taken.clear();
        std::unique_ptr<Sipp> answerer = start_phones(round);
        if (!answerer) return 1;
        const std::string name = "caller-" + std::to_string(round);
        Sipp caller(work, name);
        const int64_t own_before = own.lines;
        const size_t rec_before = window->SIPRecPage()->Log()->LineCount();
        const int64_t fed_before = fed;
        const double cpu_before = CpuSeconds();
        const double gui_before = ThreadCpuSeconds();
        const double painting_before = app.PaintingSeconds();
        const double calls_from = Now(clock);
        fed_at_start = fed;
        feeding.start();
        feeder.start(10);
        counter.start(200);
        caller.Start({"-sf",
                      scenario,
                      "-s",
                      std::to_string(kCallee),
                      "-key",
                      "caller",
                      std::to_string(kCaller),
                      "-au",
                      std::to_string(kCaller),
                      "-ap",
                      caller_password,
                      "-i",
                      "127.0.0.1",
                      "-p",
                      std::to_string(caller_port),
                      "-mp",
                      std::to_string(FreeMediaPort()),
                      "-r",
                      std::to_string(rate),
                      "-m",
                      std::to_string(calls),
                      "-l",
                      std::to_string(calls),
                      "-buff_size",
                      "8388608",
                      "-recv_timeout",
                      "60000",
                      "-nostdin",
                      "-timeout",
                      std::to_string(bound_s) + "s",
                      "-trace_stat",
                      "-stf",
                      work + "/" + name + ".csv",
                      "-fd",
                      "1",
                      "-trace_logs",
                      "-log_file",
                      work + "/" + name + ".log",
                      target});
        // Until the caller is done and the engine counts no call (bounded).
        RunUntil(
            [&] {
                return !caller.Running() && !samples_taken.empty() &&
                       samples_taken.back().legs == 0;
            },
            bound_s);
        const double calls_to = Now(clock);
        feeder.stop();
        counter.stop();
        const double cpu_after = CpuSeconds();
        const double gui_s = ThreadCpuSeconds() - gui_before;
        const double painting_s = app.PaintingSeconds() - painting_before;
        window->SIPRecPage()->Log()->Flush();
        const size_t rec_after = window->SIPRecPage()->Log()->LineCount();
        if (caller.Running()) std::printf("the caller did not finish in %d s\n", bound_s);
        caller.Stop();

        // The peak of concurrent calls from the page's count; the phases from
        // the caller's log (SIPp's clock counts from its start, which is
        // calls_from within a few milliseconds): every call up at the last
        // 200, the first call ending at the first BYE.
        int peak = 0;
        int64_t peak_rss = before.rss_kib;
        int peak_threads = before.threads;
        for (const Sample& s : samples_taken) {
            peak = std::max(peak, s.legs);
            peak_rss = std::max(peak_rss, s.rss_kib);
            peak_threads = std::max(peak_threads, s.threads);
        }
        const CallerLog log = ReadCallerLog(work + "/" + name + ".log");
        const double all_up = calls_from + log.last_answered;
        const double first_down = std::min(calls_to, calls_from + log.first_bye);
        const SippStats stats = ReadSippStats(work + "/" + name + ".csv");
        auto last = [&](const char* column) {
            return stats.last.count(column) ? stats.last.at(column) : 0.0;
        };
        const double sipp_peak = stats.most.count("CurrentCall") ? stats.most.at("CurrentCall") : 0;
        const double loaded_s = calls_to - calls_from;
        const int64_t fed_now = fed - fed_before;
        const int64_t own_lines =
            own.lines - own_before + static_cast<int64_t>(rec_after - rec_before);

        std::printf("round %d (load %s):\n", round, LoadAverage().c_str());
        std::printf(
            "  calls: %.0f successful, %.0f failed at the caller; peak concurrent %d "
            "(engine: %d legs), %.0f (SIPp caller)\n",
            last("SuccessfulCall(C)"), last("FailedCall(C)"), peak / 2, peak, sipp_peak);
        // n answers at a steady rate come in (n - 1) / rate seconds.
        const double answer_span = log.last_answered - log.first_answered;
        std::printf(
            "  routed: %d calls answered, the first %.2f s and the last %.2f s after "
            "the first INVITE: %.1f calls/s routed (offered %d/s)\n",
            log.answered, log.first_answered - log.first_invite,
            log.last_answered - log.first_invite,
            log.answered > 1 && answer_span > 0 ? (log.answered - 1) / answer_span : 0.0, rate);
        std::printf(
            "  log lines over %.1f s: %lld fed (%.0f/s) + %lld of the program's own "
            "(%.1f/s)\n",
            loaded_s, static_cast<long long>(fed_now), fed_now / loaded_s,
            static_cast<long long>(own_lines), own_lines / loaded_s);
        window->StatusLogPage()->Flush();
        std::printf("  the Status Log holds %zu lines (it keeps the newest 100,000)\n",
                    window->StatusLogPage()->LineCount());
        std::printf("  process CPU: %.1f s (%.0f%% of one core)\n", cpu_after - cpu_before,
                    100.0 * (cpu_after - cpu_before) / loaded_s);
        std::printf(
            "  window's thread: busy %.1f%% of the round (%.1f s CPU), painting %.1f%% of "
            "that (%.1f s)\n",
            100.0 * gui_s / loaded_s, gui_s, gui_s > 0 ? 100.0 * painting_s / gui_s : 0.0,
            painting_s);
        std::printf("  event-loop lateness of a %d ms timer:\n", kProbeMs);
        PrintLateness("  calls being set up", lateness, calls_from, all_up);
        PrintLateness("  all calls up", lateness, all_up, first_down);
        PrintLateness("  calls ending", lateness, first_down, calls_to);
        PrintLateness("  the whole round", lateness, calls_from, calls_to);
        std::printf("  memory:\n");
        std::printf(
            "    %-36s RSS %8.1f MiB (%+7.1f)                                  %d "
            "threads\n",
            "peak while the calls ran", peak_rss / 1024.0, (peak_rss - before.rss_kib) / 1024.0,
            peak_threads);
        answerer->Stop();
        RunFor(10);  // the settle: bounded, the event loop running
        const std::string after = "  " + std::to_string(round * calls) + " calls ended + 10 s";
        PrintMemory(after.c_str(), Measure(), before);
    }

    // After the calls: the log pages emptied (their Clear buttons), then the
    // allocator's free memory given back.
    for (kiv::LogPage* page :
         {window->StatusLogPage(), window->ErrorLogPage(), window->SIPRecPage()->Log()}) {
        page->ClearButton()->click();
    }
    RunFor(2);
    PrintMemory("the log pages cleared", Measure(), before);
    malloc_trim(0);
    PrintMemory("and malloc_trim", Measure(), before);
    std::printf("the program's own log lines (digits dropped), by kind:\n");
    for (const auto& [kind, count] : own.kinds) {
        std::printf("  %6d  %s\n", count, qPrintable(kind.left(150)));
    }
    probe.stop();
    std::printf("General page now: \"%s\"; load at the end %s\n", qPrintable(total_calls->text()),
                LoadAverage().c_str());

    window->Client()->m_objStatusLogDlg = status_sink;
    window->Client()->m_objErrorLogDlg = error_sink;
    window->close();
    window.reset();
    if (!getenv("KIV_WORK")) std::filesystem::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
