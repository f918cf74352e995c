// Load driver for the media core: how many bridged calls, room members,
// announcement players, forked or recorded calls one media thread (or a few)
// carries with real 50-packet-per-second peers on loopback, measured as the
// peers see it; in g711 mode the same calls can also be anchored in a
// running rtpengine, step by step in the same run, for comparison.
//
// For each count the driver sets up that many two-leg sessions, sends from
// both peers of every call at 50 packets per second (spread evenly over each
// 20 ms, sendmmsg in batches), receives everything the server sends back
// (recvmmsg), and after a warm-up measures for a while: the relay latency of
// each stamped packet from its send time to the kernel's receive stamp on
// the peer's socket (p50, p99, max), the stamped packets sent in the window
// that never came out of the other leg, the drops the kernel counted on the
// driver's sockets and on the server's, the server's CPU time, each leg's
// packet rate, and the media threads' tick lateness.
//
// A step passes when every stamped packet arrived both ways, the relay p99
// is under 10 ms and no socket of the driver or the server dropped anything.
// The modes whose audio the server makes or transcodes carry no stamps: there
// the legs' rates and the tick lateness stand in for loss and latency. The
// "old" column is the rule this bench used to pass by (tick lateness, the
// machine's UDP drops), printed beside for comparison.
//
//   bench_media_bridge_load [--mode g711|g729|ilbc|pcm|room|play|hold|fork|record]
//                           [--calls 500,1000,...] [--seconds 8] [--warmup 3]
//                           [--engine-cores 2] [--media-threads 1] [--no-pin]
//                           [--engine-ports 20000,60000]
//                           [--driver-cores 4,5] [--keep-going]
//                           [--servers ours,rtpengine --rtpengine IP:PORT
//                            --rtpengine-pid PID]
//                           [--members 10] [--member-codec g711|g729]
//                           [--play cache|volume|g729] [--record-dir /tmp]
//                           [--ilbc-ms 20|30]
//
// With several engine cores, media thread i is pinned to the i-th of them
// (--no-pin leaves them to the scheduler). A server leaves the ladder after
// two failing steps in a row (--keep-going: never).
// bench/engine/media/run-bridge-peer-bench starts rtpengine on its own core
// and runs the g711 ladder on both.
//
// The driver runs one thread per driver core, each with its own share of the
// driver sockets and of the calls, so that the driver is not what saturates.
//
// In g711 mode both legs are µ-law and the bridge passes payloads through:
// every payload carries the stamp (counter, sending leg, send time). In
// g729 mode one leg is µ-law and the other G.729: every packet is transcoded in PCM
// mode, and loss shows as a leg whose rate falls short, or in the drop
// counts of the sockets. In pcm mode one leg is µ-law and the other A-law: the
// bridge decodes and re-encodes each packet whole (PCM mode), the leg a room
// member is compared with. The count is of calls (two legs each) in these
// modes. In ilbc mode one leg is µ-law and the other iLBC: the iLBC peer
// sends frames of --ilbc-ms (20 ms, 38 bytes, by default, or 30 ms; as many
// packets a second) and hears 30 ms frames back (33.3 packets a second), so
// each call is transcoded both ways, through the jitter buffer and the PCM
// gather ring, its cost mostly the iLBC core's (loss again shows as a short
// rate).
//
// The other modes count what they name:
//  - room: members, in rooms of --members, each member's peer sending µ-law
//    or G.729 (--member-codec) and hearing the room's mix; the cost is also
//    given per member and 10 ms step;
//  - play: calls alone in a session hearing a looping announcement: µ-law
//    frames from the wave's cache, µ-law through the PCM path with a volume,
//    or G.729 frames from the cache (--play); the peers send nothing;
//  - hold: held calls, each alone in its session (the holder's leg has left)
//    with the one shared wave looping into the session, µ-law or G.729
//    (--play cache or g729); the held peers keep sending;
//  - fork: bridged µ-law calls, one leg of each recorded through a recording
//    leg (in no session, so fed on the engine thread) whose two streams go
//    back to the driver; the engine thread's time is given too;
//  - record: bridged µ-law calls, one leg of each recorded to a file in
//    --record-dir; give it --seconds above 16 for the rings to be written
//    out in the window; the writer thread's time is given too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/BenchArgs.h"
#include "bench/engine/media/BenchSpeech.h"
#include "bench/engine/media/BridgeDriver.h"
#include "bench/engine/media/PeerMeasure.h"
#include "bench/engine/media/RtpengineControl.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaObjectLib.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/RecordWriteThread.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ilbc/IlbcEncoder.h"

namespace {

using Driver = kiv::bench::BridgeDriver;
using kiv::bench::DriverLeg;
using kiv::bench::kDriverSockets;
using kiv::bench::kIlbcPayloadType;
using kiv::bench::NowNs;
using kiv::bench::OpenDriverSocket;
using kiv::bench::PeerFrames;
using kiv::bench::PinCurrentThread;

// CPU time of one thread of this process, from the scheduler's statistics (ns).
int64_t ThreadCpuNs(uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    int64_t ns = 0;
    in >> ns;
    return ns;
}

// User and system time of every thread of another process (ns).
int64_t ProcessCpuNs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    int64_t ticks = 0;
    // From the state (field 3): utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stoll(field);
    }
    return ticks * (1000000000 / sysconf(_SC_CLK_TCK));
}

// The kernel's UDP error counters (receive buffer and send buffer drops).
struct UdpDrops {
    int64_t in_errors = 0, rcvbuf = 0, sndbuf = 0;
};

UdpDrops ReadUdpDrops() {
    std::ifstream in("/proc/net/snmp");
    std::string line, header;
    UdpDrops d;
    while (std::getline(in, line)) {
        if (line.rfind("Udp:", 0) != 0) continue;
        if (header.empty()) {
            header = line;
            continue;
        }
        std::istringstream names(header), values(line);
        std::string name, value;
        while (names >> name && values >> value) {
            if (name == "InErrors") d.in_errors = std::stoll(value);
            if (name == "RcvbufErrors") d.rcvbuf = std::stoll(value);
            if (name == "SndbufErrors") d.sndbuf = std::stoll(value);
        }
        break;
    }
    return d;
}

class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

// The one-minute load average.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first;
}

struct Options {
    std::string mode = "g711";
    std::vector<int> calls = {250, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
    int seconds = 8;
    int warmup = 3;
    std::vector<int> engine_cores = {2};
    int media_threads = 1;
    bool pin_media = true;                           // each media thread on one of engine_cores
    std::vector<int> engine_ports = {20000, 60000};  // the media core's RTP range
    // The relays under test, each step run on each: "ours" (the media core
    // in this process) and "rtpengine" (a running one, reached at
    // rtpengine_ng, its process rtpengine_pid for its CPU and sockets).
    std::vector<std::string> servers = {"ours"};
    std::string rtpengine_ng;
    int rtpengine_pid = 0;
    std::vector<int> driver_cores = {4, 5};
    bool keep_going = false;
    int members = 10;
    std::string member_codec = "g711";
    std::string play = "cache";
    std::string record_dir = "/tmp";
    int ilbc_ms = 20;
};

struct RunResult {
    int calls = 0;
    double seconds = 0;
    double in_pps = 0, out_pps = 0;
    double media_cpu = 0;              // share of one core
    double p50 = 0, p99 = 0, max = 0;  // tick lateness of the media threads (worst)
    // Relay latency the peers saw, from send stamp to receive stamp.
    double peer_p50 = 0, peer_p99 = 0, peer_max = 0;
    uint64_t stamped = 0;      // stamped packets received in the window
    int64_t lost = 0;          // stamped packets sent in the window and never received
    int64_t kernel_drops = 0;  // machine-wide, for comparison only
    int64_t driver_drops = 0, server_drops = 0;  // on the sockets of each
    double min_leg_pps = 0, max_leg_pps = 0;
    double min_leg_ratio = 0;  // the worst leg's rate over what it should get
    int64_t sent_late_slots = 0;
    double engine_cpu = 0, writer_cpu = 0;  // shares of one core
};

// The peers' coded audio: 50 G.729 packets of a tone, and 5 s of speech-like
// sound as iLBC frames of the given mode, coded by our core.
PeerFrames EncodePeerFrames(int ilbc_ms) {
    PeerFrames frames;
    CAudioCodecPool pool;
    for (int f = 0; f < 50; ++f) {
        int16_t pcm[160];
        for (int i = 0; i < 160; ++i) {
            pcm[i] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * (f * 160 + i) / 8000.0));
        }
        std::vector<uint8_t> out(20);
        pool.Encode(kiv::kCodecG729, reinterpret_cast<uint8_t*>(pcm), 320, out.data(), 20);
        frames.g729.push_back(out);
    }
    const std::vector<int16_t> speech = kiv::bench::SpeechPcm(40000);
    kiv::ilbc::EncoderState encoder;
    const size_t n = static_cast<size_t>(kiv::ilbc::InitEncoder(encoder, ilbc_ms));
    for (size_t p = 0; n > 0 && p + n <= speech.size(); p += n) {
        float block[kiv::ilbc::kMaxBlockLen];
        for (size_t i = 0; i < n; ++i) block[i] = speech[p + i];
        std::vector<uint8_t> out(static_cast<size_t>(encoder.mode->bytes));
        kiv::ilbc::EncodeFrame(encoder, block, out.data());
        frames.ilbc.push_back(out);
    }
    return frames;
}

// What a run made on the engine, for closing it down afterwards.
struct Setup {
    std::vector<CCallPoolObject*> calls;
    std::vector<CSessionPoolObject*> sessions;
    std::vector<DriverLeg> legs;
    bool ok = true;
};

CAudioCodecList ListOf(int32_t codec) {
    CAudioCodecList list;
    list.Add(codec, CodecPayloadType(codec));
    return list;
}

// A call with its ports, its audio towards a driver socket, and its driver leg.
CCallPoolObject* NewLeg(CMediaObjectLib& lib, Setup& setup, int32_t codec, int socket_index,
                        uint16_t driver_port, CSessionPoolObject* session) {
    CCallPoolObject* call = lib.CreateCall(static_cast<int32_t>(setup.calls.size()));
    setup.calls.push_back(call);
    std::string ip;
    int32_t audio = -1, video = -1;
    if (!lib.OpenCallPorts(call, false, &ip, &audio, &video)) {
        setup.ok = false;
        return call;
    }
    lib.StartAudioStream(call, 0, htonl(INADDR_LOOPBACK), driver_port, ListOf(codec), 101);
    if (session) lib.AddCallToSession(session, call, 100);
    DriverLeg leg;
    leg.engine_port = static_cast<uint16_t>(audio);
    leg.socket_index = socket_index;
    leg.payload_type = CodecPayloadType(codec);
    setup.legs.push_back(leg);
    return call;
}

// The sessions, calls and legs of a run of count units of the mode.
void SetUp(const Options& options, CMediaObjectLib& lib, int count,
           const std::vector<uint16_t>& ports_a, const std::vector<uint16_t>& ports_b,
           CPlayWaveFile* wave, Setup& setup) {
    const auto port = [&](int side, int socket) {
        return (side == 0 ? ports_a : ports_b)[static_cast<size_t>(socket % kDriverSockets)];
    };
    const auto socket_index = [&](int side, int socket) {
        return side * kDriverSockets + socket % kDriverSockets;
    };
    if (options.mode == "room") {
        const int32_t codec = options.member_codec == "g729" ? kiv::kCodecG729 : kiv::kCodecPCMU;
        CSessionPoolObject* room = nullptr;
        for (int m = 0; m < count && setup.ok; ++m) {
            if (m % options.members == 0) {
                room = lib.CreateSession(m);
                setup.sessions.push_back(room);
            }
            NewLeg(lib, setup, codec, socket_index(m % 2, m), port(m % 2, m), room);
        }
        return;
    }
    if (options.mode == "play") {
        const int32_t codec = options.play == "g729" ? kiv::kCodecG729 : kiv::kCodecPCMU;
        for (int c = 0; c < count && setup.ok; ++c) {
            CSessionPoolObject* session = lib.CreateSession(c);
            setup.sessions.push_back(session);
            CCallPoolObject* call =
                NewLeg(lib, setup, codec, socket_index(c % 2, c), port(c % 2, c), session);
            setup.legs.back().sends = false;
            lib.PlayWaveStart(wave, nullptr, call, true, 0);
            if (options.play == "volume") lib.PlayWaveSetVolume(wave, nullptr, call, 50);
        }
        return;
    }
    if (options.mode == "hold") {
        // Held calls: the holder's leg has left the session, the held party's
        // leg stays and keeps sending, and the music plays into the session
        // (one shared wave for all of them).
        const int32_t codec = options.play == "g729" ? kiv::kCodecG729 : kiv::kCodecPCMU;
        for (int c = 0; c < count && setup.ok; ++c) {
            CSessionPoolObject* session = lib.CreateSession(c);
            setup.sessions.push_back(session);
            NewLeg(lib, setup, codec, socket_index(c % 2, c), port(c % 2, c), session);
            if (setup.ok && !lib.PlayWaveStart(wave, session, nullptr, true, 0)) setup.ok = false;
        }
        return;
    }
    // Bridged calls, for the two-call modes, fork and record.
    for (int c = 0; c < count && setup.ok; ++c) {
        CSessionPoolObject* session = lib.CreateSession(c);
        setup.sessions.push_back(session);
        CCallPoolObject* a =
            NewLeg(lib, setup, kiv::kCodecPCMU, socket_index(0, c), port(0, c), session);
        const int32_t b_codec = options.mode == "g729"   ? kiv::kCodecG729
                                : options.mode == "ilbc" ? kiv::kCodecILBC
                                : options.mode == "pcm"  ? kiv::kCodecPCMA
                                                         : kiv::kCodecPCMU;
        NewLeg(lib, setup, b_codec, socket_index(1, c), port(1, c), session);
        if (b_codec == kiv::kCodecILBC) {
            // Its peer sends in the mode asked for; the engine sends 30 ms frames.
            setup.legs.back().period_ms = options.ilbc_ms;
            setup.legs.back().expected_pps = 1000.0 / 30.0;
        }
        if (!setup.ok) return;
        if (options.mode == "fork") {
            // The recording leg: both its streams come back to one socket of
            // side b, the one its driver thread reads.
            CCallPoolObject* leg = lib.CreateCall(static_cast<int32_t>(setup.calls.size()));
            setup.calls.push_back(leg);
            std::string ip;
            int32_t audio = -1, video = -1;
            if (!lib.OpenCallPorts(leg, false, &ip, &audio, &video)) {
                setup.ok = false;
                return;
            }
            lib.LinkRecordingLeg(true, a, leg);
            for (int i = 0; i < 2; ++i) {
                lib.StartAudioStream(leg, i, htonl(INADDR_LOOPBACK), port(1, c),
                                     ListOf(kiv::kCodecPCMU), 101);
            }
            DriverLeg driver_leg;
            driver_leg.engine_port = static_cast<uint16_t>(audio);
            driver_leg.socket_index = socket_index(1, c);
            driver_leg.sends = false;
            driver_leg.expected_pps = 100.0;  // what a sends and what it receives
            setup.legs.push_back(driver_leg);
        } else if (options.mode == "record") {
            const std::string file =
                options.record_dir + "/bench-record-" + std::to_string(c) + ".wav";
            unlink(file.c_str());
            if (!lib.RecordWaveStartToCall(file, a)) setup.ok = false;
        }
    }
}

// The same bridged µ-law calls anchored in rtpengine: each call's two legs
// send to and hear from the ports rtpengine gives them.
std::vector<std::string> SetUpRtpengine(kiv::bench::RtpengineControl& control, int count,
                                        uint8_t serial, const std::vector<uint16_t>& ports_a,
                                        const std::vector<uint16_t>& ports_b, Setup& setup) {
    std::vector<std::string> call_ids;
    for (int c = 0; c < count && setup.ok; ++c) {
        const std::string id = "kiv-bench-" + std::to_string(serial) + "-" + std::to_string(c);
        uint16_t engine_a = 0, engine_b = 0;
        const size_t s = static_cast<size_t>(c % kDriverSockets);
        if (!control.Bridge(id, ports_a[s], ports_b[s], &engine_a, &engine_b)) {
            std::fprintf(stderr, "rtpengine: %s\n", control.error().c_str());
            setup.ok = false;
            break;
        }
        call_ids.push_back(id);
        for (int side = 0; side < 2; ++side) {
            DriverLeg leg;
            leg.engine_port = side == 0 ? engine_a : engine_b;
            leg.socket_index = side * kDriverSockets + c % kDriverSockets;
            setup.legs.push_back(leg);
        }
    }
    return call_ids;
}

// Where a step runs: the server, its sockets' inodes, and its CPU time so far.
struct Server {
    std::string name;
    EngineThread* engine = nullptr;
    CMediaObjectLib* lib = nullptr;
    kiv::bench::RtpengineControl* rtpengine = nullptr;
    int pid = 0;  // rtpengine's

    std::unordered_set<uint64_t> Sockets(const std::unordered_set<uint64_t>& driver) const {
        auto all = kiv::bench::SocketInodesOf(pid ? std::to_string(pid) : "self");
        for (uint64_t inode : driver) all.erase(inode);
        return all;
    }
    int64_t CpuNs() const {
        if (pid) return ProcessCpuNs(pid);
        CMediaThreadPool& pool = lib->GetCore()->GetThreadPool();
        int64_t ns = 0;
        for (int32_t t = 0; t < pool.GetStartedCount(); ++t) {
            ns += ThreadCpuNs(pool.GetThread(t)->GetThreadId());
        }
        return ns;
    }
};

RunResult RunCount(const Options& options, const Server& server, int calls, uint8_t serial,
                   const std::vector<int>& side_a, const std::vector<uint16_t>& ports_a,
                   const std::vector<int>& side_b, const std::vector<uint16_t>& ports_b,
                   const std::unordered_set<uint64_t>& driver_inodes, const PeerFrames& peer_frames,
                   CPlayWaveFile* wave) {
    RunResult result;
    result.calls = calls;
    Setup setup;
    std::vector<std::string> rtpengine_calls;
    if (server.rtpengine) {
        rtpengine_calls = SetUpRtpengine(*server.rtpengine, calls, serial, ports_a, ports_b, setup);
    } else {
        server.engine->Run(
            [&] { SetUp(options, *server.lib, calls, ports_a, ports_b, wave, setup); });
    }
    std::vector<DriverLeg>& legs = setup.legs;
    const bool ok = setup.ok;
    if (!ok) {
        std::fprintf(stderr, "could not set up %d on %s (last error %d)\n", calls,
                     server.name.c_str(), server.lib ? server.lib->GetLastError() : 0);
        result.calls = -1;
    }
    // Each media thread on its own engine core (started by now: the sessions
    // went round robin). Left to the scheduler, threads woken by the same
    // tick thread were seen stacked on one core while the others idled.
    if (server.lib && options.pin_media && options.engine_cores.size() > 1) {
        CMediaThreadPool& pool = server.lib->GetCore()->GetThreadPool();
        for (int32_t t = 0; t < pool.GetStartedCount(); ++t) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(options.engine_cores[static_cast<size_t>(t) % options.engine_cores.size()],
                    &set);
            sched_setaffinity(static_cast<pid_t>(pool.GetThread(t)->GetThreadId()), sizeof set,
                              &set);
        }
    }
    // Room for every counter a leg's peer sends in the step, with a margin.
    const size_t counters = static_cast<size_t>(options.warmup + options.seconds + 5) * 50;
    for (DriverLeg& leg : legs) leg.delivered.assign(counters / 64 + 1, 0);

    std::vector<int> sockets = side_a;
    sockets.insert(sockets.end(), side_b.begin(), side_b.end());
    const int driver_count = static_cast<int>(options.driver_cores.size());
    std::vector<std::unique_ptr<Driver>> drivers;
    for (int d = 0; d < driver_count; ++d) {
        drivers.push_back(
            std::make_unique<Driver>(options.mode, options.driver_cores[static_cast<size_t>(d)],
                                     &legs, sockets, peer_frames, d, driver_count, serial));
    }
    std::vector<std::thread> driver_threads;
    for (auto& driver : drivers) driver_threads.emplace_back([&driver] { driver->Run(); });
    auto all = [&](auto fn) {
        for (auto& driver : drivers) fn(*driver);
    };
    if (ok) {
        all([](Driver& d) { d.sending_.store(true); });
        std::this_thread::sleep_for(std::chrono::seconds(options.warmup));
        const std::unordered_set<uint64_t> server_inodes = server.Sockets(driver_inodes);
        const int64_t server_drops_before = kiv::bench::UdpDropsOf(server_inodes);
        const int64_t driver_drops_before = kiv::bench::UdpDropsOf(driver_inodes);
        const UdpDrops drops_before = ReadUdpDrops();
        CMediaThreadPool* pool = server.lib ? &server.lib->GetCore()->GetThreadPool() : nullptr;
        for (int32_t t = 0; pool && t < pool->GetStartedCount(); ++t) {
            pool->GetThread(t)->GetLateness().Reset();
        }
        const uint32_t engine_tid = server.engine ? server.engine->GetThreadId() : 0;
        const uint32_t writer_tid =
            server.lib ? server.lib->GetCore()->GetRecordWriter().GetThreadId() : 0;
        const int64_t cpu_before = server.CpuNs();
        const int64_t engine_before = engine_tid ? ThreadCpuNs(engine_tid) : 0;
        const int64_t writer_before = writer_tid ? ThreadCpuNs(writer_tid) : 0;
        const int64_t start = NowNs();
        all([](Driver& d) { d.window_.store(true); });
        std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
        all([](Driver& d) { d.window_.store(false); });
        const int64_t elapsed = NowNs() - start;
        const int64_t cpu = server.CpuNs() - cpu_before;
        const int64_t engine_cpu = engine_tid ? ThreadCpuNs(engine_tid) - engine_before : 0;
        const int64_t writer_cpu = writer_tid ? ThreadCpuNs(writer_tid) - writer_before : 0;
        const UdpDrops drops_after = ReadUdpDrops();
        result.seconds = static_cast<double>(elapsed) / 1e9;
        for (int32_t t = 0; pool && t < pool->GetStartedCount(); ++t) {
            kiv::TickLateness& lateness = pool->GetThread(t)->GetLateness();
            result.p50 = std::max(result.p50, lateness.PercentileMs(0.50));
            result.p99 = std::max(result.p99, lateness.PercentileMs(0.99));
            result.max = std::max(result.max, lateness.MaxMs());
        }
        result.media_cpu = static_cast<double>(cpu) / static_cast<double>(elapsed);
        result.engine_cpu = static_cast<double>(engine_cpu) / static_cast<double>(elapsed);
        result.writer_cpu = static_cast<double>(writer_cpu) / static_cast<double>(elapsed);
        result.kernel_drops = (drops_after.in_errors - drops_before.in_errors) +
                              (drops_after.sndbuf - drops_before.sndbuf);
        int64_t sent = 0, received = 0;
        all([&](Driver& d) {
            sent += d.window_sent_.load();
            received += d.window_received_.load();
            result.sent_late_slots += d.late_slots_.load();
        });
        result.in_pps = static_cast<double>(sent) / result.seconds;
        result.out_pps = static_cast<double>(received) / result.seconds;
        all([](Driver& d) { d.sending_.store(false); });
        // What was sent in the window has time to arrive (and be dropped).
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        result.server_drops = kiv::bench::UdpDropsOf(server_inodes) - server_drops_before;
        result.driver_drops = kiv::bench::UdpDropsOf(driver_inodes) - driver_drops_before;
        double min_pps = 1e9, max_pps = 0, min_ratio = 1e9;
        const bool stamped = kiv::bench::StampedMode(options.mode);
        for (const DriverLeg& leg : legs) {
            for (int64_t c = leg.window_first; stamped && c >= 0 && c < leg.window_end; ++c) {
                const size_t word = static_cast<size_t>(c / 64);
                if (word >= leg.delivered.size() || !(leg.delivered[word] >> (c % 64) & 1))
                    ++result.lost;
            }
            const double pps = static_cast<double>(leg.window_received) / result.seconds;
            if (leg.expected_pps > 0) {
                min_pps = std::min(min_pps, pps);
                min_ratio = std::min(min_ratio, pps / leg.expected_pps);
            }
            max_pps = std::max(max_pps, pps);
        }
        result.min_leg_pps = min_pps;
        result.max_leg_pps = max_pps;
        result.min_leg_ratio = min_ratio;
    }
    all([](Driver& d) { d.stop_.store(true); });
    for (auto& t : driver_threads) t.join();
    kiv::bench::LatencyHistogram latency;
    int64_t told_drops = 0;  // what the driver's sockets told with their datagrams
    all([&](Driver& d) {
        latency.Merge(d.latency_);
        told_drops += d.window_socket_drops_.load();
    });
    result.driver_drops = std::max(result.driver_drops, told_drops);
    result.stamped = latency.Total();
    result.peer_p50 = latency.PercentileMs(0.50);
    result.peer_p99 = latency.PercentileMs(0.99);
    result.peer_max = latency.MaxMs();
    for (const std::string& id : rtpengine_calls) server.rtpengine->Delete(id);
    if (server.engine) {
        server.engine->Run([&] {
            for (CSessionPoolObject* session : setup.sessions) {
                if (session) server.lib->CloseSession(session);
            }
            for (CCallPoolObject* call : setup.calls) {
                if (call) server.lib->CloseCall(call);
            }
        });
    }
    if (options.mode == "record") {
        for (int c = 0; c < calls; ++c) {
            unlink((options.record_dir + "/bench-record-" + std::to_string(c) + ".wav").c_str());
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--mode")
            options.mode = next();
        else if (arg == "--calls")
            options.calls = kiv::bench::ParseList(next());
        else if (arg == "--seconds")
            options.seconds = std::stoi(next());
        else if (arg == "--warmup")
            options.warmup = std::stoi(next());
        else if (arg == "--engine-core" || arg == "--engine-cores")
            options.engine_cores = kiv::bench::ParseList(next());
        else if (arg == "--no-pin")
            options.pin_media = false;
        else if (arg == "--media-threads")
            options.media_threads = std::max(1, std::stoi(next()));
        else if (arg == "--engine-ports")
            options.engine_ports = kiv::bench::ParseList(next());
        else if (arg == "--servers") {
            std::stringstream list(next());
            options.servers.clear();
            for (std::string name; std::getline(list, name, ',');) options.servers.push_back(name);
        } else if (arg == "--rtpengine")
            options.rtpengine_ng = next();
        else if (arg == "--rtpengine-pid")
            options.rtpengine_pid = std::stoi(next());
        else if (arg == "--driver-cores")
            options.driver_cores = kiv::bench::ParseList(next());
        else if (arg == "--keep-going")
            options.keep_going = true;
        else if (arg == "--members")
            options.members = std::max(1, std::stoi(next()));
        else if (arg == "--member-codec")
            options.member_codec = next();
        else if (arg == "--play")
            options.play = next();
        else if (arg == "--record-dir")
            options.record_dir = next();
        else if (arg == "--ilbc-ms")
            options.ilbc_ms = std::stoi(next()) == 20 ? 20 : 30;
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    // Thousands of sockets: the engine's two per call and the driver's.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    // Every engine thread (engine, media, tick) is made from here and inherits the core.
    if (!PinCurrentThread(options.engine_cores)) std::fprintf(stderr, "cannot pin the engine\n");

    std::vector<int> side_a, side_b;
    std::vector<uint16_t> ports_a, ports_b;
    for (int i = 0; i < kDriverSockets; ++i) {
        uint16_t port;
        side_a.push_back(OpenDriverSocket(&port));
        ports_a.push_back(port);
        side_b.push_back(OpenDriverSocket(&port));
        ports_b.push_back(port);
    }
    const PeerFrames peer_frames = EncodePeerFrames(options.ilbc_ms);

    EngineThread engine;
    engine.Start();
    std::unique_ptr<CMediaObjectLib> lib;
    bool opened = false;
    engine.Run([&] {
        lib = std::make_unique<CMediaObjectLib>();
        const int first_port = options.engine_ports.at(0);
        opened = lib->Open(options.media_threads, "127.0.0.1", first_port);
        lib->SetListenPortRangeRTP(first_port, options.engine_ports.at(1));
    });
    if (!opened) {
        std::fprintf(stderr, "media core does not open\n");
        return 1;
    }
    // The announcement of play mode: six seconds of a tone, looped.
    CPlayWaveFile* wave = nullptr;
    engine.Run([&] {
        std::vector<int16_t> pcm(48000);
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 523.0 * i / 8000.0));
        }
        wave = lib->LoadWave("", reinterpret_cast<const uint8_t*>(pcm.data()),
                             static_cast<int32_t>(pcm.size() * 2));
    });

    std::string driver_cores;
    for (int core : options.driver_cores) {
        if (!driver_cores.empty()) driver_cores.push_back(',');
        driver_cores.append(std::to_string(core));
    }
    std::string detail;
    if (options.mode == "room") {
        detail = ", rooms of " + std::to_string(options.members) + " " + options.member_codec +
                 " members";
    } else if (options.mode == "play") {
        detail = ", announcement " + options.play;
    } else if (options.mode == "hold") {
        detail = ", music on hold to " + options.play + " calls";
    } else if (options.mode == "ilbc") {
        detail = ", iLBC peers sending " + std::to_string(options.ilbc_ms) + " ms frames";
    }
    std::string engine_cores;
    for (int core : options.engine_cores) {
        if (!engine_cores.empty()) engine_cores.push_back(',');
        engine_cores.append(std::to_string(core));
    }
    std::printf(
        "mode %s%s, %d media thread(s) on cores %s, driver threads on cores %s, file limit %lu, "
        "load %s\n",
        options.mode.c_str(), detail.c_str(), options.media_threads, engine_cores.c_str(),
        driver_cores.c_str(), static_cast<unsigned long>(limit.rlim_cur), LoadAverage().c_str());

    kiv::bench::RtpengineControl rtpengine;
    std::vector<Server> servers;
    for (const std::string& name : options.servers) {
        Server server;
        server.name = name;
        if (name == "ours") {
            server.engine = &engine;
            server.lib = lib.get();
        } else if (name == "rtpengine" && options.mode == "g711") {
            if (!rtpengine.Connect(options.rtpengine_ng) || options.rtpengine_pid <= 0) {
                std::fprintf(stderr, "rtpengine (--rtpengine IP:PORT --rtpengine-pid PID): %s\n",
                             rtpengine.error().c_str());
                return 1;
            }
            server.rtpengine = &rtpengine;
            server.pid = options.rtpengine_pid;
        } else {
            std::fprintf(stderr, "unknown server %s (rtpengine takes g711 mode only)\n",
                         name.c_str());
            return 2;
        }
        servers.push_back(server);
    }
    std::unordered_set<uint64_t> driver_inodes;
    for (int fd : side_a) driver_inodes.insert(kiv::bench::SocketInodeOf(fd));
    for (int fd : side_b) driver_inodes.insert(kiv::bench::SocketInodeOf(fd));

    // cpu%: the server's media time (ours: its media threads; rtpengine: the
    // whole process) as a share of one core. us/unit/s: that per unit per
    // second; us/pkt: per packet relayed. tick: the media threads' tick
    // lateness; peer: the relay latency the peers measured; lost: stamped
    // packets never received; ddrop, sdrop: drops on the driver's and the
    // server's sockets; kdrop: the machine's UDP drops (anyone's).
    std::printf(
        "%-9s %6s %8s %8s %6s %6s %6s %9s %6s %6s %6s %6s %6s %6s %6s %5s %5s %5s %6s %7s "
        "%7s %4s %s\n",
        "server", "units", "in pps", "out pps", "cpu%", "eng%", "wrt%", "us/unit/s", "us/pkt",
        "tk p99", "tk max", "pr p50", "pr p99", "pr max", "lost", "ddrop", "sdrop", "kdrop", "load",
        "leg min", "leg max", "old", "verdict");
    const bool peer_rule = kiv::bench::StampedMode(options.mode);
    std::vector<int> best(servers.size(), 0);
    // A server leaves the ladder after two failing steps in a row (a busy
    // machine can fail one step by chance).
    std::vector<int> misses(servers.size(), 0);
    uint8_t serial = 0;
    for (int calls : options.calls) {
        for (size_t k = 0; k < servers.size(); ++k) {
            if (misses[k] >= 2) continue;
            const RunResult r = RunCount(options, servers[k], calls, ++serial, side_a, ports_a,
                                         side_b, ports_b, driver_inodes, peer_frames, wave);
            if (r.calls < 0) {
                misses[k] = 2;
                continue;
            }
            // A step passes by what the peers see: every stamped packet both
            // ways, the relay p99 under 10 ms, no drop on the driver's or the
            // server's sockets. Modes whose audio is made or transcoded by
            // the server carry no stamps: their legs' rates and the tick stand in.
            const bool delivered = r.lost == 0 && r.min_leg_ratio > 0.98;
            const bool no_drops = r.driver_drops == 0 && r.server_drops == 0;
            const bool pass = peer_rule
                                  ? delivered && no_drops && r.stamped > 0 && r.peer_p99 < 10.0
                                  : delivered && no_drops && r.p99 < 10.0;
            // The rule this bench had before: tick lateness and the machine's drops.
            const bool old_pass =
                r.p99 < 10.0 && r.lost == 0 && r.kernel_drops == 0 && r.min_leg_ratio > 0.98;
            const double unit_us = 1e6 * r.media_cpu / calls;
            const double packet_us = r.in_pps > 0 ? 1e6 * r.media_cpu / r.in_pps : 0;
            std::printf(
                "%-9s %6d %8.0f %8.0f %6.1f %6.1f %6.1f %9.2f %6.2f %6.2f %6.1f %6.2f %6.2f %6.1f "
                "%6lld %5lld %5lld %5lld %6s %7.1f %7.1f %4s %s\n",
                servers[k].name.c_str(), calls, r.in_pps, r.out_pps, 100.0 * r.media_cpu,
                100.0 * r.engine_cpu, 100.0 * r.writer_cpu, unit_us, packet_us, r.p99, r.max,
                r.peer_p50, r.peer_p99, r.peer_max, static_cast<long long>(r.lost),
                static_cast<long long>(r.driver_drops), static_cast<long long>(r.server_drops),
                static_cast<long long>(r.kernel_drops), LoadAverage().c_str(), r.min_leg_pps,
                r.max_leg_pps, servers[k].lib ? (old_pass ? "ok" : "FAIL") : "-",
                pass ? "ok" : "FAIL");
            std::fflush(stdout);
            if (pass) best[k] = std::max(best[k], calls);
            misses[k] = pass || options.keep_going ? 0 : misses[k] + 1;
        }
    }
    for (size_t k = 0; k < servers.size(); ++k) {
        std::printf("largest passing count, %s: %d\n", servers[k].name.c_str(), best[k]);
    }
    if (servers.size() == 2 && best[1] > 0) {
        std::printf("ratio %s / %s: %.2f (load %s)\n", servers[0].name.c_str(),
                    servers[1].name.c_str(), static_cast<double>(best[0]) / best[1],
                    LoadAverage().c_str());
    }
    engine.Run([&] { lib.reset(); });
    engine.Stop();
    for (int fd : side_a) close(fd);
    for (int fd : side_b) close(fd);
    return 0;
}
