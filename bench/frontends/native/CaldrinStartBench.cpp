// From Start to running with a store of 1,000 users, 200 lines, 200 direct
// proxies and 200 rooms: the reset, the engine's Initialize and the replay of
// the whole store, on the engine library as built (registered in a temporary
// class registry), with the settings in a temporary XDG home. Reports the
// time per start and per replayed entry.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "frontends/native/KivTolvane.h"
#include "kiv/class_registry.h"

namespace {

constexpr int kUsers = 1000;
constexpr int kLines = 200;
constexpr int kProxies = 200;
constexpr int kRooms = 200;

std::string MakeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "caldrin-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void BM_StartWithLargeStore(benchmark::State& state) {
    const std::string home = MakeFolder();
    setenv("KIV_CLASS_PATH", home.c_str(), 1);
    setenv("KIV_MACHINE_CLASS_DIR", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    std::ofstream(kiv::ClassFilePath(home, CLSID_KivTolvane))
        << "InprocServer32=" << KIV_BRENNIC_LIBRARY << "\nThreadingModel=Apartment\n";

    auto client = std::make_unique<CKivTolvane>(kiv::ClassRegistryEngineCreator(), nullptr,
                                                QStringLiteral("/nonexistent"));
    const QString ip = QStringLiteral("127.0.0.1");
    // Port 0: the system picks a free one at each start.
    if (!client->StartServer(ip, 0)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (int i = 0; i < kUsers; ++i) {
        client->AddUser(QString::number(10000 + i), QStringLiteral("1234"), QStringLiteral("3"), 0,
                        i % 2 ? QStringLiteral("9") : QString(), QString(), 3002,
                        QStringLiteral("line0"));
    }
    for (int i = 0; i < kLines; ++i) {
        client->AddLine(QStringLiteral("line%1").arg(i), "d", "u", "a", "p", "192.168.1.20",
                        "192.168.1.20", "3", 0, 3001, "10000", 0, QString());
    }
    for (int i = 0; i < kProxies; ++i) {
        client->AddDirectProxySIP(QStringLiteral("proxy%1").arg(i), "a", "p", "r", "192.168.1.21",
                                  5060 + i, "3", 3001, "10000", 0, QString());
    }
    for (int i = 0; i < kRooms; ++i) {
        client->AddRoom(QStringLiteral("room%1").arg(i), QString::number(20000 + i));
    }

    for (auto _ : state) {
        client->UnInitialize();
        if (!client->StartServer(ip, 0)) state.SkipWithError("the engine did not restart");
    }
    state.counters["entries"] = kUsers + kLines + kProxies + kRooms;
    state.counters["seconds_per_entry"] = benchmark::Counter(
        static_cast<double>(kUsers + kLines + kProxies + kRooms),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["users_in_engine"] = client->GetUserCount();
    client.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_StartWithLargeStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
