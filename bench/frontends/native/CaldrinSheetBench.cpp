// The native program's sheet on the engine library as built, offscreen:
//   - process start to the sheet shown (once, from the process's start time);
//   - making and showing a sheet;
//   - the General page's Start to "SIP SERVER IS RUNNING." on a first run,
//     which seeds the sample data, and with a store of 1,000 users.
// The engine is registered in a temporary class registry and the settings
// live in a temporary XDG home per run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "frontends/common/QtMessagePump.h"
#include "frontends/native/CaldrinPage.h"
#include "frontends/native/KivTolvane.h"
#include "frontends/native/NerlowServerAppDlg.h"
#include "kiv/class_registry.h"

namespace {

constexpr int kUsers = 1000;

std::string MakeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "caldrin-sheet-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A fresh home with the engine registered in it.
std::string FreshHome() {
    const std::string home = MakeFolder();
    setenv("KIV_CLASS_PATH", home.c_str(), 1);
    setenv("KIV_MACHINE_CLASS_DIR", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    std::ofstream(kiv::ClassFilePath(home, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_BRENNIC_LIBRARY << "\nThreadingModel=Apartment\n";
    return home;
}

void RemoveHome(const std::string& home) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

// Seconds since the process started (from /proc, in clock ticks).
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    // Field 22 (starttime) is the 20th after the command name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    const double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start;
}

double g_process_to_shown = -1;

std::unique_ptr<CNerlowServerAppDlg> ShowSheet() {
    auto sheet = std::make_unique<CNerlowServerAppDlg>(kiv::ClassRegistryEngineCreator(), nullptr,
                                                       QStringLiteral(KIV_SAMPLE_DATA_FILE));
    sheet->show();
    QApplication::processEvents();
    return sheet;
}

// Clicks Start on the General page; true when the page says it runs.
bool ClickStart(CNerlowServerAppDlg& sheet) {
    QWidget* general = sheet.Tabs()->widget(CNerlowServerAppDlg::kGeneral);
    general->findChild<QLineEdit*>(kiv::ControlId(1066))->setText("127.0.0.1");
    general->findChild<QLineEdit*>(kiv::ControlId(1067))->setText("0");
    general->findChild<QPushButton*>(kiv::ControlId(1096))->click();
    return general->findChild<QLabel*>(kiv::ControlId(1098))->text() == "SIP SERVER IS RUNNING.";
}

void BM_ProcessStartToSheetShown(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.counters["seconds"] = g_process_to_shown;
}
BENCHMARK(BM_ProcessStartToSheetShown)->Iterations(1);

void BM_SheetShown(benchmark::State& state) {
    const std::string home = FreshHome();
    for (auto _ : state) {
        std::unique_ptr<CNerlowServerAppDlg> sheet = ShowSheet();
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
    RemoveHome(home);
}
BENCHMARK(BM_SheetShown)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartFirstRun(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = FreshHome();
        std::unique_ptr<CNerlowServerAppDlg> sheet = ShowSheet();
        state.ResumeTiming();
        if (!ClickStart(*sheet)) state.SkipWithError("the engine did not start");
        state.PauseTiming();
        sheet.reset();
        RemoveHome(home);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartFirstRun)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartWith1000Users(benchmark::State& state) {
    const std::string home = FreshHome();
    std::unique_ptr<CNerlowServerAppDlg> sheet = ShowSheet();
    if (!ClickStart(*sheet)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    CKivTolvane& client = sheet->Client();
    for (int i = 0; i < kUsers; ++i) {
        client.AddUser(QString::number(10000 + i), QStringLiteral("1234"), QStringLiteral("3"), 0,
                       QString(), QString(), -1, QString());
    }
    for (auto _ : state) {
        if (!ClickStart(*sheet)) state.SkipWithError("the engine did not restart");
    }
    state.counters["users_in_engine"] = client.GetUserCount();
    sheet.reset();
    RemoveHome(home);
}
BENCHMARK(BM_StartWith1000Users)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    kiv::QtMessagePump pump;
    {
        const std::string home = FreshHome();
        std::unique_ptr<CNerlowServerAppDlg> sheet = ShowSheet();
        g_process_to_shown = SecondsSinceProcessStart();
        sheet.reset();
        RemoveHome(home);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
