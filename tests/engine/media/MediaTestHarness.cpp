#include "tests/engine/media/MediaTestHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/frame/KivRandom.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {

namespace {

// The marker of RtpPeer::Flush, followed by its number.
constexpr char kFlushMarker[] = "kiv-rtp-peer-flush:";

// A command no media thread knows: it does nothing, after what was queued before it.
constexpr int32_t kSyncCommand = 0x7EED;

}  // namespace

EngineThread::EngineThread() {
    if (!Start()) throw std::runtime_error("engine thread does not start");
}

EngineThread::~EngineThread() {
    Stop();
}

void EngineThread::Run(const std::function<void()>& fn) {
    std::function<void()> copy = fn;
    // In order: after the media events posted to the engine thread before it.
    SendMsgInOrder(1, &copy, nullptr);
}

void EngineThread::OnThreadMessage(int32_t, void* first, void*) {
    (*static_cast<std::function<void()>*>(first))();
}

void RecordingMediaLib::OnDigitDetected(CSessionPoolObject* session, CCallPoolObject* call,
                                        int32_t digit) {
    std::lock_guard lock(mu_);
    digits_.push_back({call ? call->GetCallId() : -1, digit, session != nullptr});
}

void RecordingMediaLib::OnVoiceLost(CCallPoolObject* call) {
    std::lock_guard lock(mu_);
    voice_lost_.push_back({call->GetCallId(), Clock::now()});
}

void RecordingMediaLib::OnPlayWaveDone(CPlayWaveFile* wave, CSessionPoolObject* session,
                                       CCallPoolObject* call) {
    std::lock_guard lock(mu_);
    waves_done_.push_back(
        {wave, session ? session->GetSessionId() : -1, call ? call->GetCallId() : -1});
}

void RecordingMediaLib::OnRecordedPCM(int32_t session_id, int32_t call_id,
                                      std::unique_ptr<uint8_t[]> pcm, int32_t length) {
    RecordedPcmEvent event{session_id, call_id, {}};
    event.samples.resize(static_cast<size_t>(length / 2));
    std::memcpy(event.samples.data(), pcm.get(), event.samples.size() * 2);
    std::lock_guard lock(mu_);
    recorded_.push_back(std::move(event));
}

std::vector<WaveDoneEvent> RecordingMediaLib::WavesDone() const {
    std::lock_guard lock(mu_);
    return waves_done_;
}

std::vector<RecordedPcmEvent> RecordingMediaLib::RecordedPcm() const {
    std::lock_guard lock(mu_);
    return recorded_;
}

std::vector<int16_t> RecordingMediaLib::RecordedSamples(int32_t session_id, int32_t call_id) const {
    std::lock_guard lock(mu_);
    std::vector<int16_t> out;
    for (const RecordedPcmEvent& event : recorded_) {
        if (event.session_id != session_id || event.call_id != call_id) continue;
        out.insert(out.end(), event.samples.begin(), event.samples.end());
    }
    return out;
}

std::vector<DigitEvent> RecordingMediaLib::Digits() const {
    std::lock_guard lock(mu_);
    return digits_;
}

void RecordingMediaLib::OnDetectedAMD(CCallPoolObject* call, bool is_human) {
    std::lock_guard lock(mu_);
    amd_.push_back({call->GetCallId(), is_human, Clock::now()});
}

std::vector<AmdEvent> RecordingMediaLib::DetectedAMD() const {
    std::lock_guard lock(mu_);
    return amd_;
}

std::vector<VoiceLostEvent> RecordingMediaLib::VoiceLost() const {
    std::lock_guard lock(mu_);
    return voice_lost_;
}

RtpPeer::RtpPeer(const char* ip) {
    if (inet_pton(AF_INET, ip, &ip_) != 1) throw std::runtime_error("no address");
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ip_;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        throw std::runtime_error("no bind");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    receiver_ = std::thread([this] { ReceiveLoop(); });
}

RtpPeer::~RtpPeer() {
    stop_.store(true);
    if (sender_.joinable()) sender_.join();
    if (receiver_.joinable()) receiver_.join();
    close(fd_);
}

uint32_t RtpPeer::LoopbackIp() {
    return htonl(INADDR_LOOPBACK);
}

void RtpPeer::SendTo(uint16_t port, const std::vector<uint8_t>& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    last_sent_ns_.store(Clock::now().time_since_epoch().count());
}

void RtpPeer::ReceiveLoop() {
    // Arrival times come from the kernel's stamp on each datagram, so a busy
    // machine that is slow to run this thread does not move them.
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::vector<uint8_t> buffer(65536);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    while (!stop_.load()) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0) continue;
        sockaddr_in from{};
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &msg, 0);
        if (n <= 0) continue;
        const Clock::time_point now = Clock::now();
        const size_t marker_length = sizeof kFlushMarker - 1;
        if (ntohs(from.sin_port) == port_ && static_cast<size_t>(n) > marker_length &&
            std::memcmp(buffer.data(), kFlushMarker, marker_length) == 0) {
            const std::string number(buffer.begin() + static_cast<std::ptrdiff_t>(marker_length),
                                     buffer.begin() + n);
            flush_seen_.store(std::stoull(number));
            continue;
        }
        ReceivedPacket packet;
        packet.data.assign(buffer.begin(), buffer.begin() + n);
        packet.at = now;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            timespec real{};
            clock_gettime(CLOCK_REALTIME, &real);
            const int64_t waited_ns =
                (static_cast<int64_t>(real.tv_sec) - stamp.tv_sec) * 1000000000 +
                (real.tv_nsec - stamp.tv_nsec);
            if (waited_ns > 0) packet.at = now - std::chrono::nanoseconds(waited_ns);
        }
        packet.from_port = ntohs(from.sin_port);
        packet.valid = ParseHeaderRTP(packet.data.data(), static_cast<int32_t>(n), &packet.header);
        std::lock_guard lock(mu_);
        received_.push_back(std::move(packet));
    }
}

std::vector<ReceivedPacket> RtpPeer::Received() const {
    std::lock_guard lock(mu_);
    return received_;
}

size_t RtpPeer::Count() const {
    std::lock_guard lock(mu_);
    return received_.size();
}

void RtpPeer::Clear() {
    std::lock_guard lock(mu_);
    received_.clear();
}

void RtpPeer::StartStream(uint16_t to_port, int count, std::chrono::microseconds interval,
                          std::function<std::vector<uint8_t>(int)> make) {
    WaitStream();
    {
        std::lock_guard lock(mu_);
        stream_sent_.clear();
    }
    sender_ = std::thread([this, to_port, count, interval, make = std::move(make)] {
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        const int64_t step = interval.count() * 1000;
        for (int i = 0; i < count && !stop_.load(); ++i) {
            const std::vector<uint8_t> packet = make(i);
            if (!packet.empty()) {
                SendTo(to_port, packet);
                std::lock_guard lock(mu_);
                stream_sent_.push_back(Clock::now());
            }
            int64_t ns = next.tv_nsec + step;
            next.tv_sec += static_cast<time_t>(ns / 1000000000);
            next.tv_nsec = static_cast<long>(ns % 1000000000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
    });
}

void RtpPeer::WaitStream() {
    if (sender_.joinable()) sender_.join();
}

std::vector<Clock::time_point> RtpPeer::StreamSent() const {
    std::lock_guard lock(mu_);
    return stream_sent_;
}

double RtpPeer::LongestStreamGapMs() const {
    const std::vector<Clock::time_point> sent = StreamSent();
    double longest = 0.0;
    for (size_t i = 1; i < sent.size(); ++i) {
        longest = std::max(
            longest, std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count());
    }
    return longest;
}

Clock::time_point RtpPeer::LastSent() const {
    return Clock::time_point(Clock::duration(last_sent_ns_.load()));
}

bool RtpPeer::Flush() {
    const uint64_t number = ++flush_sent_;
    const std::string marker = kFlushMarker + std::to_string(number);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = ip_;
    self.sin_port = htons(port_);
    sendto(fd_, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
    return WaitUntil([&] { return flush_seen_.load() >= number; });
}

std::vector<uint8_t> MakeRtp(int32_t payload_type, uint16_t sequence, uint32_t timestamp,
                             uint32_t ssrc, const std::vector<uint8_t>& payload, bool marker) {
    std::vector<uint8_t> packet(12);
    WriteHeaderRTP(marker, sequence, timestamp, payload_type, ssrc, packet.data());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::vector<int16_t> Tone(double frequency, double amplitude, int first, int count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = (first + i) / 8000.0;
        out[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * t)));
    }
    return out;
}

double RmsDbfs(const std::vector<int16_t>& samples) {
    if (samples.empty()) return -200.0;
    double sum = 0;
    for (int16_t s : samples) sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    return rms > 0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
}

double ToneShare(const std::vector<int16_t>& samples, double frequency) {
    if (samples.empty()) return 0.0;
    const double w = 2 * M_PI * frequency / 8000.0;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : samples) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A pure tone of N samples gives power = energy x N / 2.
    return energy > 0 ? power / (energy * static_cast<double>(samples.size()) / 2.0) : 0.0;
}

double ZeroCrossingFrequency(const std::vector<int16_t>& samples) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    return samples.empty() ? 0.0 : crossings * 8000.0 / static_cast<double>(samples.size());
}

ToneStream::ToneStream(int32_t codec, int32_t samples_per_packet, double amplitude)
    : codec_(codec),
      samples_(samples_per_packet),
      amplitude_(amplitude),
      ssrc_(kiv::SecureRandom32()),
      pool_(std::make_unique<CAudioCodecPool>()) {}

ToneStream::~ToneStream() = default;

std::vector<uint8_t> ToneStream::Packet(int index) {
    const std::vector<int16_t> pcm = Tone(1000.0, amplitude_, index * samples_, samples_);
    std::vector<uint8_t> payload(4096);
    int32_t n;
    {
        std::lock_guard lock(mu_);
        n = pool_->Encode(codec_, reinterpret_cast<const uint8_t*>(pcm.data()),
                          static_cast<int32_t>(pcm.size() * 2), payload.data(),
                          static_cast<int32_t>(payload.size()));
    }
    payload.resize(static_cast<size_t>(n));
    return MakeRtp(CodecPayloadType(codec_), static_cast<uint16_t>(1000 + index),
                   static_cast<uint32_t>(8000 + index * samples_), ssrc_, payload);
}

std::vector<int16_t> DecodeVoice(const std::vector<ReceivedPacket>& packets, int32_t codec) {
    CAudioCodecPool pool;
    std::vector<int16_t> out;
    std::vector<uint8_t> pcm(16384);
    for (const ReceivedPacket& p : packets) {
        if (!p.valid || p.header.payload_type != CodecPayloadType(codec)) continue;
        const int32_t n = pool.Decode(codec, p.Payload(), p.header.payload_length, pcm.data(),
                                      static_cast<int32_t>(pcm.size()));
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        out.insert(out.end(), samples, samples + n / 2);
    }
    return out;
}

MediaBench::MediaBench(int32_t threads, int32_t start_port, const std::string& listen_ip) {
    engine_.Run([&] {
        lib_ = std::make_unique<RecordingMediaLib>();
        if (!lib_->Open(threads, listen_ip, start_port)) lib_.reset();
    });
    if (!lib_) throw std::runtime_error("media core does not open");
}

void MediaBench::HoldMediaThreads(std::chrono::milliseconds hold) {
    static std::atomic<int64_t> hold_ns{0};
    hold_ns.store(std::chrono::nanoseconds(hold).count());
    struct sigaction action {};
    action.sa_handler = [](int) {
        const int64_t ns = hold_ns.load();
        timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    std::vector<uint32_t> threads;
    Run([&] {
        const CMediaThreadPool& pool = lib_->GetCore()->GetThreadPool();
        for (int32_t i = 0; i < pool.GetStartedCount(); ++i) {
            threads.push_back(pool.GetThread(i)->GetThreadId());
        }
    });
    for (uint32_t tid : threads) {
        syscall(SYS_tgkill, getpid(), static_cast<pid_t>(tid), SIGUSR2);
    }
}

double MediaBench::MaxTickLatenessMs() {
    double late = 0.0;
    Run([&] {
        const CMediaThreadPool& pool = lib_->GetCore()->GetThreadPool();
        for (int32_t i = 0; i < pool.GetStartedCount(); ++i)
            late = std::max(late, pool.GetThread(i)->GetLateness().MaxMs());
    });
    return late;
}

bool MediaBench::WaitSteps(int steps) {
    std::vector<std::pair<const CMediaThread*, uint64_t>> until;
    Run([&] {
        const CMediaThreadPool& pool = lib_->GetCore()->GetThreadPool();
        for (int32_t i = 0; i < pool.GetStartedCount(); ++i) {
            const CMediaThread* thread = pool.GetThread(i);
            until.emplace_back(thread, thread->GetStepCount() + static_cast<uint64_t>(steps));
        }
    });
    return WaitUntil(
        [&] {
            for (const auto& [thread, count] : until) {
                if (thread->GetStepCount() < count) return false;
            }
            return true;
        },
        std::chrono::seconds(30));
}

void MediaBench::Sync() {
    Run([&] {
        const CMediaThreadPool& pool = lib_->GetCore()->GetThreadPool();
        // In order: after every command posted to the thread before it.
        for (int32_t i = 0; i < pool.GetStartedCount(); ++i) {
            pool.GetThread(i)->SendRequired(kSyncCommand, nullptr, nullptr);
        }
    });
    Run([] {});
}

CSessionPoolObject* MediaBench::Settle(CCallPoolObject* call, int32_t session_id) {
    CSessionPoolObject* session = Bridge({call}, session_id);
    // The 14 start-up steps of the join and the 14 of the audio start.
    WaitSteps(2 * CCallObject::kStartupSteps + 2);
    return session;
}

MediaBench::~MediaBench() {
    engine_.Run([&] { lib_.reset(); });
}

MediaBench::Leg MediaBench::MakeLeg(int32_t call_id, int32_t codec, int32_t event_payload_type) {
    Leg leg;
    leg.peer = std::make_unique<RtpPeer>();
    const uint16_t peer_port = leg.peer->Port();
    engine_.Run([&] {
        leg.call = lib_->CreateCall(call_id);
        std::string ip;
        int32_t video = -1;
        if (!lib_->OpenCallPorts(leg.call, false, &ip, &leg.port, &video)) return;
        CAudioCodecList codecs;
        codecs.Add(codec, CodecPayloadType(codec));
        lib_->StartAudioStream(leg.call, 0, RtpPeer::LoopbackIp(), peer_port, codecs,
                               event_payload_type);
    });
    return leg;
}

CSessionPoolObject* MediaBench::Bridge(const std::vector<CCallPoolObject*>& calls,
                                       int32_t session_id) {
    CSessionPoolObject* session = nullptr;
    engine_.Run([&] {
        session = lib_->CreateSession(session_id);
        for (CCallPoolObject* call : calls) lib_->AddCallToSession(session, call, 100);
    });
    // The joins are posted: bridged means the thread has run them.
    Sync();
    return session;
}

}  // namespace kiv::test
