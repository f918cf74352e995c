// Conference members through the whole product: a host of the engine that
// answers every incoming call alone and puts it into a conference room of
// --room-size members ("room0", "room1", ...), with a load driver that plays
// each member's phone: 50 µ-law packets a second towards the engine from the
// port the member's SDP offered, everything the engine sends back counted.
//
// The engine is the library's own build (the feature core behind the
// automation object, made by the library's module) linked into this program,
// and the host drives it only through the automation interface: every event
// crosses from the engine thread to this program's message loop and every
// request crosses back. The one reach inside is read-only and for measuring:
// the tick lateness of the media threads, which the interface does not give.
//
// One run is one member count. The run script starts this program, then SIPp
// (conf-room-caller.xml) with that many calls; each call logs its driver port
// and the engine's media port from the 200. When every call is in its room,
// the driver learns the legs from that log, sends for --warmup seconds, then
// measures for --seconds: the media threads' tick lateness (the worst
// thread's p50, p99 and max), the CPU time of every thread of the product
// (all but the driver's), packets lost and the slowest leg's rate. It prints
// one line and ends; the engine's BYEs end SIPp's calls.
//
//   bench_conf_room_load --members N --sip-port P --ports-file F --log-file L
//                        [--room-size 10] [--seconds 8] [--warmup 3]
//                        [--engine-cores 2] [--driver-cores 4,5]
//                        [--connect-seconds 120]
// --engine-cores pins every engine thread (all threads but the driver's) to
// those cores. --ports-file receives the driver's ports, one a line, for SIPp's
// injection file; the program prints "ready" when it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/BenchArgs.h"
#include "bench/engine/HostEventSink.h"
#include "brennic/KivTolvane.h"
#include "engine/api/BrennicExports.h"
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/PacketRTP.h"
#include "engine/sip/MediaLayer.h"
#include "engine/sip/SIPLayerObject.h"
#include "kiv/message_queue.h"

namespace {

// The router of the feature core the library's module makes, taken on the
// engine thread (it is that thread's own) and kept for the lateness reading.
// It stays until the engine's UnInitialize rebuilds the core.
std::atomic<CKivSIPLayerLibEx*> g_router{nullptr};

std::unique_ptr<kiv::EngineCore> MakeMeasuredCore() {
    auto core = std::make_unique<CSIPLayerExObject>();
    g_router = core->Router();
    return core;
}

std::unique_ptr<kiv::CustomListStore> MakeCustomLists() {
    return kiv::FeatureEngineFactory().make_custom_lists();
}

}  // namespace

KIV_BRENNIC_ENTRY_POINTS((kiv::EngineFactory{&MakeMeasuredCore, &MakeCustomLists}))

namespace {

constexpr int kDriverSockets = 32;
constexpr int kBatch = 64;
constexpr int kSlotsPerPacket = 20;  // 1 ms slots, one packet per leg per 20 ms

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
    timespec at;
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void PinCurrentThread(const std::vector<int>& cores) {
    if (cores.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "cannot pin\n");
}

int64_t ThreadCpuNs(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/schedstat");
    int64_t ns = 0;
    in >> ns;
    return ns;
}

// CPU time (ns) of every thread of this process but the given ones.
int64_t ProductCpuNs(const std::set<std::string>& skip) {
    int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = entry.path().filename().string();
        if (!skip.count(tid)) total += ThreadCpuNs(tid);
    }
    return total;
}

int OpenDriverSocket(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const int size = 16 * 1024 * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

struct Leg {
    int socket = 0;  // index into the driver's sockets
    uint16_t engine_port = 0;
    uint32_t next = 0;
    int64_t window_received = 0;
};

// One driver thread: its share of the sockets and their legs.
class Driver {
  public:
    Driver(std::vector<Leg>* legs, const std::vector<int>& sockets, int index, int count, int core)
        : legs_(*legs), sockets_(sockets), core_(core) {
        for (size_t i = 0; i < legs_.size(); ++i) {
            if (legs_[i].socket % count == index) own_.push_back(i);
        }
        for (size_t s = 0; s < sockets_.size(); ++s) {
            if (static_cast<int>(s) % count == index) own_sockets_.push_back(s);
        }
        for (size_t i : own_) by_port_[Key(legs_[i].socket, legs_[i].engine_port)] = i;
    }

    void Run() {
        tid_ = std::to_string(syscall(SYS_gettid));
        started_ = true;
        PinCurrentThread({core_});
        std::array<uint8_t, 12 + 160> packet{};
        int64_t slot_time = NowNs();
        int64_t slot = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
            slot_time += 1000000;
            if (NowNs() < slot_time) {
                Receive();
                SleepUntil(slot_time);
            }
            const size_t phase = static_cast<size_t>(slot++ % kSlotsPerPacket);
            const bool counting = window_.load(std::memory_order_relaxed);
            for (size_t j = phase; j < own_.size(); j += kSlotsPerPacket) {
                Leg& leg = legs_[own_[j]];
                const uint32_t n = leg.next++;
                WriteHeaderRTP(false, static_cast<uint16_t>(n), n * 160, 0,
                               0x2000 + static_cast<uint32_t>(own_[j]), packet.data());
                std::memset(packet.data() + 12, 0x55, 160);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(leg.engine_port);
                sendto(sockets_[static_cast<size_t>(leg.socket)], packet.data(), packet.size(), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to);
                if (counting) ++sent_;
            }
            Receive();
        }
    }

    void Receive() {
        mmsghdr msgs[kBatch];
        iovec iovs[kBatch];
        sockaddr_in from[kBatch];
        static thread_local uint8_t bufs[kBatch][512];
        const bool counting = window_.load(std::memory_order_relaxed);
        for (size_t s : own_sockets_) {
            for (;;) {
                for (int i = 0; i < kBatch; ++i) {
                    iovs[i] = {bufs[i], sizeof bufs[i]};
                    msgs[i] = {};
                    msgs[i].msg_hdr.msg_name = &from[i];
                    msgs[i].msg_hdr.msg_namelen = sizeof from[i];
                    msgs[i].msg_hdr.msg_iov = &iovs[i];
                    msgs[i].msg_hdr.msg_iovlen = 1;
                }
                const int n = recvmmsg(sockets_[s], msgs, kBatch, MSG_DONTWAIT, nullptr);
                if (n <= 0) break;
                if (counting) {
                    for (int i = 0; i < n; ++i) {
                        auto it = by_port_.find(Key(static_cast<int>(s), ntohs(from[i].sin_port)));
                        if (it == by_port_.end()) continue;
                        ++legs_[it->second].window_received;
                        ++received_;
                    }
                }
                if (n < kBatch) break;
            }
        }
    }

    static int64_t Key(int socket, uint16_t port) {
        return static_cast<int64_t>(socket) << 16 | port;
    }

    std::vector<Leg>& legs_;
    const std::vector<int>& sockets_;
    int core_;
    std::vector<size_t> own_;
    std::vector<size_t> own_sockets_;
    std::map<int64_t, size_t> by_port_;
    std::string tid_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> window_{false};
    std::atomic<int64_t> sent_{0}, received_{0};
};

struct Options {
    int members = 100;
    int room_size = 10;
    int sip_port = 0;
    std::string ports_file;
    std::string log_file;
    int seconds = 8;
    int warmup = 3;
    std::vector<int> engine_cores = {2};
    std::vector<int> driver_cores = {4, 5};
    int connect_seconds = 120;
};

BSTR Str(const std::string& text) {
    return kiv::Utf8ToBstr(text.c_str());
}

// The host: answers each incoming call alone and puts it into its room when
// it is connected.
class RoomHostSink final : public kiv::bench::HostEventSink {
  public:
    RoomHostSink(IKivTolvane* engine, int room_size) : engine_(engine), room_size_(room_size) {}

    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // The arguments come last-first: rgvarg[0] is the last parameter.
        const UINT count = params ? params->cArgs : 0;
        VARIANT_BOOL ok = 0;
        if (dispid == DISPID_OnIncomingCall && count == 9) {
            BSTR empty = Str("");
            engine_->AcceptCallSession(params->rgvarg[8].lVal, empty, empty, empty, 3001, empty, 30,
                                       &ok);
            SysFreeString(empty);
            if (ok != 1) ++failed;
        } else if (dispid == DISPID_OnCallSessionConnected && count == 1) {
            const int index = joined + failed_joins;
            BSTR room = Str("room" + std::to_string(index / room_size_));
            if (index % room_size_ == 0) engine_->OpenConferenceRoom(room, &ok);
            engine_->AddCallSessionToConferenceRoom(room, params->rgvarg[0].lVal, 100, &ok);
            SysFreeString(room);
            if (ok == 1) {
                ++joined;
            } else {
                ++failed_joins;
            }
        } else if (dispid == DISPID_OnCallSessionFailed || dispid == DISPID_OnCallSessionClosed) {
            ++ended;
        }
        return S_OK;
    }

    std::atomic<int> joined{0};
    int failed = 0, failed_joins = 0, ended = 0;

  private:
    IKivTolvane* engine_;
    int room_size_;
};

// The media threads of the running engine (read-only, for the lateness).
std::vector<CMediaThread*> MediaThreads() {
    std::vector<CMediaThread*> out;
    CKivSIPLayerLibEx* router = g_router.load();
    if (!router || !router->GetLayerObject()) return out;
    auto* media = dynamic_cast<CMediaLayer*>(router->GetLayerObject()->Services().media.get());
    if (!media || !media->GetCore()) return out;
    CMediaThreadPool& pool = media->GetCore()->GetThreadPool();
    for (int32_t i = 0; i < pool.GetCount(); ++i) {
        if (CMediaThread* thread = pool.GetThread(i)) out.push_back(thread);
    }
    return out;
}

// "driver=D server=S" lines of SIPp's log: the legs, by driver port.
std::vector<Leg> ReadLegs(const std::string& path, const std::map<uint16_t, int>& socket_of) {
    std::vector<Leg> legs;
    std::ifstream in(path);
    std::string line;
    const std::regex pattern("driver=([0-9]+) server=([0-9]+)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, pattern)) continue;
        const auto it = socket_of.find(static_cast<uint16_t>(std::stoi(m[1])));
        if (it == socket_of.end()) continue;
        Leg leg;
        leg.socket = it->second;
        leg.engine_port = static_cast<uint16_t>(std::stoi(m[2]));
        legs.push_back(leg);
    }
    return legs;
}

struct Result {
    bool measured = false;
    int legs = 0;
    double p50 = 0, p99 = 0, max = 0;
    double cpu = 0;  // share of one core, the whole product
    double media_cpu = 0;
    double in_pps = 0, out_pps = 0, min_leg_pps = 0;
};

// Runs on its own thread while main pumps the host's events.
Result Measure(const Options& options, const std::vector<int>& sockets,
               const std::map<uint16_t, int>& socket_of, const RoomHostSink& sink,
               std::atomic<bool>& quit) {
    Result r;
    const int64_t until = NowNs() + int64_t{options.connect_seconds} * 1000000000;
    while (sink.joined.load() < options.members && NowNs() < until && !quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (sink.joined.load() < options.members) return r;
    std::vector<Leg> legs;
    while (NowNs() < until && !quit) {
        legs = ReadLegs(options.log_file, socket_of);
        if (static_cast<int>(legs.size()) >= options.members) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    r.legs = static_cast<int>(legs.size());
    if (r.legs < options.members) return r;
    const int count = static_cast<int>(options.driver_cores.size());
    std::vector<std::unique_ptr<Driver>> drivers;
    std::vector<std::thread> threads;
    for (int d = 0; d < count; ++d) {
        drivers.push_back(std::make_unique<Driver>(&legs, sockets, d, count,
                                                   options.driver_cores[static_cast<size_t>(d)]));
    }
    for (auto& d : drivers) threads.emplace_back([&d] { d->Run(); });
    std::set<std::string> skip = {std::to_string(syscall(SYS_gettid))};
    for (auto& d : drivers) {
        while (!d->started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        skip.insert(d->tid_);
    }
    std::this_thread::sleep_for(std::chrono::seconds(options.warmup));
    const std::vector<CMediaThread*> media = MediaThreads();
    int64_t media_before = 0;
    for (CMediaThread* t : media) {
        t->GetLateness().Reset();
        media_before += ThreadCpuNs(std::to_string(t->GetThreadId()));
    }
    const int64_t cpu_before = ProductCpuNs(skip);
    const int64_t start = NowNs();
    for (auto& d : drivers) d->window_ = true;
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    for (auto& d : drivers) d->window_ = false;
    const int64_t elapsed = NowNs() - start;
    const int64_t cpu = ProductCpuNs(skip) - cpu_before;
    int64_t media_after = 0;
    for (CMediaThread* t : media) {
        media_after += ThreadCpuNs(std::to_string(t->GetThreadId()));
        if (t->GetLateness().Count() == 0) continue;
        r.p50 = std::max(r.p50, t->GetLateness().PercentileMs(0.50));
        r.p99 = std::max(r.p99, t->GetLateness().PercentileMs(0.99));
        r.max = std::max(r.max, t->GetLateness().MaxMs());
    }
    for (auto& d : drivers) d->stop_ = true;
    for (auto& t : threads) t.join();
    const double seconds = static_cast<double>(elapsed) / 1e9;
    r.cpu = static_cast<double>(cpu) / static_cast<double>(elapsed);
    r.media_cpu = static_cast<double>(media_after - media_before) / static_cast<double>(elapsed);
    int64_t sent = 0, received = 0;
    for (auto& d : drivers) {
        sent += d->sent_;
        received += d->received_;
    }
    r.in_pps = static_cast<double>(sent) / seconds;
    r.out_pps = static_cast<double>(received) / seconds;
    r.min_leg_pps = 1e9;
    for (const Leg& leg : legs) {
        r.min_leg_pps = std::min(r.min_leg_pps, static_cast<double>(leg.window_received) / seconds);
    }
    r.measured = true;
    return r;
}

std::atomic<bool> g_quit{false};

void OnSignal(int) {
    g_quit = true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--members")
            options.members = std::stoi(next());
        else if (arg == "--room-size")
            options.room_size = std::max(1, std::stoi(next()));
        else if (arg == "--sip-port")
            options.sip_port = std::stoi(next());
        else if (arg == "--ports-file")
            options.ports_file = next();
        else if (arg == "--log-file")
            options.log_file = next();
        else if (arg == "--seconds")
            options.seconds = std::stoi(next());
        else if (arg == "--warmup")
            options.warmup = std::stoi(next());
        else if (arg == "--engine-cores")
            options.engine_cores = kiv::bench::ParseList(next());
        else if (arg == "--driver-cores")
            options.driver_cores = kiv::bench::ParseList(next());
        else if (arg == "--connect-seconds")
            options.connect_seconds = std::stoi(next());
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (options.sip_port <= 0 || options.ports_file.empty() || options.log_file.empty() ||
        options.driver_cores.empty()) {
        std::fprintf(stderr,
                     "--sip-port, --ports-file, --log-file and --driver-cores are needed\n");
        return 2;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> sockets;
    std::map<uint16_t, int> socket_of;
    {
        std::ofstream ports(options.ports_file);
        ports << "SEQUENTIAL\n";
        for (int i = 0; i < kDriverSockets; ++i) {
            uint16_t port = 0;
            const int fd = OpenDriverSocket(&port);
            if (fd < 0) return 1;
            socket_of[port] = static_cast<int>(sockets.size());
            sockets.push_back(fd);
        }
        // SIPp takes the lines in turn: member m gets socket m % count.
        std::vector<uint16_t> by_index(sockets.size());
        for (const auto& [port, index] : socket_of) by_index[static_cast<size_t>(index)] = port;
        for (uint16_t port : by_index) ports << port << "\n";
    }
    // Every engine thread is made from here and inherits the core.
    PinCurrentThread(options.engine_cores);

    int code = 0;
    CoInitialize(nullptr);
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IKivTolvane> engine;
        if (DllGetClassObject(CLSID_KivTolvane, IID_IClassFactory,
                              factory.ReleaseAndGetVoidAddress()) != S_OK ||
            factory->CreateInstance(nullptr, IID_IKivTolvane, engine.ReleaseAndGetVoidAddress()) !=
                S_OK) {
            std::fprintf(stderr, "cannot create the engine\n");
            return 1;
        }
        RoomHostSink sink(engine.Get(), options.room_size);
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
        engine->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress());
        container->FindConnectionPoint(DIID__IKivTolvaneEvents, point.ReleaseAndGetAddressOf());
        point->Advise(&sink, &cookie);

        VARIANT_BOOL ok = 0;
        BSTR ip = Str("127.0.0.1");
        engine->Initialize(nullptr, ip, options.sip_port, nullptr, 0, &ok);
        SysFreeString(ip);
        if (ok == 1) {
            BSTR name = Str("callers"), empty = Str(""), realm = Str("127.0.0.1"),
                 any = Str("255.255.255.255"), codecs = Str("");
            engine->AddDirectProxySIP(name, empty, empty, realm, any, 0, codecs, &ok);
            for (BSTR s : {name, empty, realm, any, codecs}) SysFreeString(s);
        }
        if (ok != 1) {
            LONG error = 0;
            engine->GetKivErrorCode(&error);
            std::fprintf(stderr, "set-up failed (%ld)\n", static_cast<long>(error));
            code = 1;
        } else {
            std::printf("ready %zu media threads\n", MediaThreads().size());
            std::fflush(stdout);
            Result result;
            std::atomic<bool> done{false};
            std::thread measuring([&] {
                result = Measure(options, sockets, socket_of, sink, g_quit);
                done = true;
            });
            while (!done)
                kiv::PumpUntil([&] { return done.load(); }, std::chrono::milliseconds(50));
            measuring.join();
            if (!result.measured) {
                std::printf(
                    "not measured: %d joined, %d failed answers, %d failed joins, %d legs\n",
                    sink.joined.load(), sink.failed, sink.failed_joins, result.legs);
                code = 1;
            } else {
                const double n = options.members;
                const bool pass = result.p99 < 10.0 && result.min_leg_pps > 0.98 * 50.0;
                // cpu%: the product's share of one core; us/member/s: its CPU per member.
                std::printf(
                    "result members %d cpu%% %.1f media%% %.1f us/member/s %.2f media_us/member/s "
                    "%.2f p50 %.2f p99 %.2f max %.1f in_pps %.0f out_pps %.0f leg_min %.1f %s\n",
                    options.members, 100 * result.cpu, 100 * result.media_cpu, 1e6 * result.cpu / n,
                    1e6 * result.media_cpu / n, result.p50, result.p99, result.max, result.in_pps,
                    result.out_pps, result.min_leg_pps, pass ? "ok" : "FAIL");
            }
            std::fflush(stdout);
        }
        engine->UnInitialize();
        point->Unadvise(cookie);
    }
    CoUninitialize();
    for (int fd : sockets) close(fd);
    return code;
}
