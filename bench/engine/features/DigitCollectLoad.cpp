// Load driver: legs collecting DTMF digits with 500 ms quiet-time timers on
// one engine thread. Every leg is in a session of its own (plain call ids,
// no SIP layer: the detection switch is a no-op here), gets a digit every two
// seconds, and has its collection reported after its quiet periods. Reports
// the engine thread's CPU time per second of wall time and the lateness of
// the timer expiries (how far past a multiple of the period each one ran).
//
// Usage: digit_collect_load [legs] [seconds]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/features/CallSIP.h"
#include "engine/features/DigitDTMFSIP.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/frame/KivTimerUI.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPeriodMs = 500;

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class LoadDigitDTMF : public CNerlowDigitDTMF {
  public:
    std::unordered_map<int32_t, Clock::time_point> armed_at;  // by session
    std::vector<double> lateness_ms;
    size_t reports = 0;
    bool measuring = false;

    void QuietPeriodElapsed(int32_t session, int32_t channel) override {
        if (measuring) {
            const auto it = armed_at.find(session);
            if (it != armed_at.end()) {
                const double since =
                    std::chrono::duration<double, std::milli>(Clock::now() - it->second).count();
                double late = since - kPeriodMs * static_cast<int64_t>(since / kPeriodMs);
                // Just before a multiple: the expiry came early (the arm time is
                // taken after the timer was armed).
                if (late > kPeriodMs / 2.0) late -= kPeriodMs;
                lateness_ms.push_back(late);
            }
        }
        CNerlowDigitDTMF::QuietPeriodElapsed(session, channel);
    }

  protected:
    void Detected(int32_t, int32_t, const char*) override { ++reports; }
    int32_t SwitchDetection(int32_t, int32_t, int32_t, int32_t) override { return 1; }
};

// Presses a key on every leg every two seconds.
class KeyPresser : public CKivTimerUI {
  public:
    std::function<void()> press;
    void OnTimer(uint32_t) override { press(); }
};

class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

}  // namespace

int main(int argc, char** argv) {
    const int32_t legs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int32_t seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    EngineThread thread;
    if (!thread.Start(32000000)) return 1;
    std::unique_ptr<CNerlowCallSIP> calls;
    std::unique_ptr<LoadDigitDTMF> digits;
    std::unique_ptr<KeyPresser> presser;
    std::vector<int32_t> call_ids;
    bool ok = true;
    thread.Run([&] {
        calls = std::make_unique<CNerlowCallSIP>();
        digits = std::make_unique<LoadDigitDTMF>();
        CNerlowCallSessionSIP* hub = CNerlowCallSessionRoot::CurrentHub();
        for (int32_t i = 0; i < legs && ok; ++i) {
            const int32_t call = 100000 + i;
            const int32_t session = hub->AttachCall(-1, 0, call);
            ok = session != 0 && digits->DetectDigitDTMF(session, 0, 0, 1, kPeriodMs) == 1;
            digits->armed_at[session] = Clock::now();
            call_ids.push_back(call);
        }
        presser = std::make_unique<KeyPresser>();
        presser->press = [hub, &call_ids] {
            for (int32_t call : call_ids) hub->OnDetectedDigitDTMF(call, 5);
        };
        ok = ok && presser->Start();
        presser->SetTimer(1, 2000);
    });
    if (!ok) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    double cpu_start = 0;
    thread.Run([&] {
        digits->measuring = true;
        cpu_start = ThreadCpuSeconds();
    });
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu_end = 0;
    std::vector<double> lateness;
    size_t reports = 0;
    thread.Run([&] {
        cpu_end = ThreadCpuSeconds();
        digits->measuring = false;
        lateness = digits->lateness_ms;
        reports = digits->reports;
    });
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    thread.Run([&] {
        presser.reset();
        digits.reset();
        calls.reset();
    });
    std::sort(lateness.begin(), lateness.end());
    const auto at = [&](double q) {
        return lateness.empty() ? 0.0 : lateness[static_cast<size_t>(q * (lateness.size() - 1))];
    };
    std::printf(
        "legs %d, %.1f s: engine-thread CPU %.1f ms per second; %zu expiries, lateness "
        "p50 %.2f ms, p99 %.2f ms, max %.2f ms; %zu collections reported\n",
        legs, wall, (cpu_end - cpu_start) * 1000.0 / wall, lateness.size(), at(0.5), at(0.99),
        lateness.empty() ? 0.0 : lateness.back(), reports);
    return 0;
}
