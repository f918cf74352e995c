// Datagrams per second received by one socket thread while a second process
// sends as fast as it can over loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/frame/KivSocketUDP.h"
#include "engine/frame/KivThreadUI.h"

namespace {

class FunctionThread : public CKivThreadUI {
  public:
    ~FunctionThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

class CountingSocket : public CKivSocketUDP {
  public:
    ~CountingSocket() override { Close(); }
    void OnReceiveData(const char*, int32_t, uint32_t, uint16_t) override {
        received.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> received{0};
};

// The sending process: 172-byte datagrams (a 20 ms G.711 RTP packet) in
// batches of 32 until killed.
[[noreturn]] void SendForever(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    char payload[172] = {};
    iovec iov[32];
    mmsghdr msgs[32] = {};
    for (int i = 0; i < 32; ++i) {
        iov[i] = {payload, sizeof payload};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) sendmmsg(fd, msgs, 32, 0);
}

// Forks the sending process. It leads a process group of its own and dies
// with this process, so that no sender outlives a run that ends early.
pid_t StartSender(uint16_t port) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);  // this process ended before the line above
        SendForever(port);
    }
    // Also set here, so that the group is there before the kill, whichever
    // of the two runs first.
    if (child > 0) setpgid(child, child);
    return child;
}

// Kills the sender's group and reaps the sender, within a bound; false when
// it did not end in time.
bool StopSender(pid_t child) {
    kill(-child, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const pid_t reaped = waitpid(child, nullptr, WNOHANG);
        if (reaped != 0) return reaped == child;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BM_DatagramsReceived(benchmark::State& state) {
    FunctionThread thread;
    thread.Start();
    CountingSocket sock;
    thread.Run([&] {
        sock.Open("127.0.0.1", 0, true);
        sock.SetBufferSizes(1 << 20, 8 << 20);
    });
    const pid_t child = StartSender(sock.GetLocalPort());
    if (child < 0) {
        state.SkipWithError("the sending process could not be started");
        thread.Run([&] { sock.Close(); });
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) {
        const int64_t before = sock.received.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["datagrams_per_s"] =
            static_cast<double>(sock.received.load() - before) / seconds;
    }
    if (!StopSender(child)) state.SkipWithError("the sending process did not end");
    thread.Run([&] { sock.Close(); });
}
BENCHMARK(BM_DatagramsReceived)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
