#include "bench/engine/media/BridgeDriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/media/PacketRTP.h"

namespace kiv::bench {

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The clock of the kernel's receive stamps, for the packets' send stamps.
int64_t RealNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
    timespec at;
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

bool PinCurrentThread(const std::vector<int>& cores) {
    if (cores.empty() || cores[0] < 0) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

int OpenDriverSocket(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const int size = 32 * 1024 * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    // Each datagram comes with its receive time and the socket's drop count.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

BridgeDriver::BridgeDriver(const std::string& mode, int core, std::vector<DriverLeg>* legs,
                           const std::vector<int>& sockets, const PeerFrames& frames, int index,
                           int count, uint8_t serial)
    : mode_(mode), legs_(*legs), frames_(frames), core_(core), serial_(serial) {
    std::vector<int> local(sockets.size(), -1);
    for (size_t s = 0; s < sockets.size(); ++s) {
        if (static_cast<int>(s) % count != index) continue;
        local[s] = static_cast<int>(sockets_.size());
        sockets_.push_back(sockets[s]);
    }
    port_to_leg_.assign(65536, -1);
    for (size_t i = 0; i < legs_.size(); ++i) {
        const int socket = local[static_cast<size_t>(legs_[i].socket_index)];
        if (socket < 0) continue;
        port_to_leg_[legs_[i].engine_port] = static_cast<int>(i);
        auto& own = legs_[i].period_ms == kSlotsPerPacket ? own_legs_ : own_legs_30_;
        own.push_back({static_cast<int>(i), socket});
    }
}

void BridgeDriver::Run() {
    PinCurrentThread({core_});
    std::vector<std::vector<mmsghdr>> msgs(sockets_.size());
    std::vector<std::vector<iovec>> iovs(sockets_.size());
    std::vector<std::vector<sockaddr_in>> tos(sockets_.size());
    std::vector<std::vector<std::array<uint8_t, 12 + 160>>> bufs(sockets_.size());
    for (size_t s = 0; s < sockets_.size(); ++s) {
        msgs[s].resize(kBatch);
        iovs[s].resize(kBatch);
        tos[s].resize(kBatch);
        bufs[s].resize(kBatch);
    }
    std::vector<int> fill(sockets_.size(), 0);
    auto flush = [&](size_t s) {
        int done = 0;
        while (done < fill[s]) {
            const int n = sendmmsg(sockets_[s], msgs[s].data() + done,
                                   static_cast<unsigned>(fill[s] - done), 0);
            if (n <= 0) {
                if (errno == EAGAIN || errno == ENOBUFS) {
                    ++send_stalls_;
                    continue;
                }
                break;
            }
            done += n;
        }
        fill[s] = 0;
    };

    int64_t slot_time = NowNs();
    int64_t slot = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
        slot_time += 1000000;
        const int64_t now = NowNs();
        if (now < slot_time) {
            Receive();
            SleepUntil(slot_time);
        } else if (now - slot_time > 2000000) {
            ++late_slots_;
        }
        const int64_t this_slot = slot++;
        if (!sending_.load(std::memory_order_relaxed)) continue;
        const bool counting = window_.load(std::memory_order_relaxed);
        // The legs whose turn it is: one packet per leg per period,
        // spread evenly over the period.
        auto send_due = [&](const std::vector<std::pair<int, int>>& own, int period) {
            const size_t phase = static_cast<size_t>(this_slot % period);
            for (size_t j = phase; j < own.size(); j += static_cast<size_t>(period)) {
                const size_t i = static_cast<size_t>(own[j].first);
                DriverLeg& leg = legs_[i];
                if (!leg.sends) continue;
                const size_t s = static_cast<size_t>(own[j].second);
                const int k = fill[s];
                uint8_t* packet = bufs[s][static_cast<size_t>(k)].data();
                if (counting) {
                    if (leg.window_first < 0) leg.window_first = leg.next_counter;
                    leg.window_end = leg.next_counter + 1;
                }
                const int32_t length = WritePacket(leg, static_cast<uint32_t>(i), packet);
                iovs[s][static_cast<size_t>(k)] = {packet, static_cast<size_t>(length)};
                sockaddr_in& to = tos[s][static_cast<size_t>(k)];
                to = {};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(leg.engine_port);
                mmsghdr& m = msgs[s][static_cast<size_t>(k)];
                m = {};
                m.msg_hdr.msg_name = &to;
                m.msg_hdr.msg_namelen = sizeof to;
                m.msg_hdr.msg_iov = &iovs[s][static_cast<size_t>(k)];
                m.msg_hdr.msg_iovlen = 1;
                if (counting) ++window_sent_;
                if (++fill[s] == kBatch) flush(s);
            }
        };
        send_due(own_legs_, kSlotsPerPacket);
        send_due(own_legs_30_, 30);
        for (size_t s = 0; s < sockets_.size(); ++s) {
            if (fill[s]) flush(s);
        }
        Receive();
    }
}

int32_t BridgeDriver::WritePacket(DriverLeg& leg, uint32_t index, uint8_t* packet) {
    const uint32_t counter = leg.next_counter++;
    const uint32_t ssrc = 0x1000 + index;
    const auto coded = [&](const std::vector<std::vector<uint8_t>>& frames, uint32_t samples) {
        const auto& frame = frames[counter % frames.size()];
        WriteHeaderRTP(false, static_cast<uint16_t>(counter), counter * samples, leg.payload_type,
                       ssrc, packet);
        std::memcpy(packet + 12, frame.data(), frame.size());
        return 12 + static_cast<int32_t>(frame.size());
    };
    if (leg.payload_type == 18) return coded(frames_.g729, 160);
    if (leg.payload_type == kIlbcPayloadType) {
        return coded(frames_.ilbc, static_cast<uint32_t>(leg.period_ms) * 8);
    }
    WriteHeaderRTP(false, static_cast<uint16_t>(counter), counter * 160, leg.payload_type, ssrc,
                   packet);
    // The stamp: counter, a mark, the step, the sending leg, the send time.
    std::memset(packet + 12, 0x55, 160);
    std::memcpy(packet + 12, &counter, 4);
    packet[16] = 0xC0;
    packet[17] = serial_;
    std::memcpy(packet + 20, &index, 4);
    const int64_t sent = RealNs();
    std::memcpy(packet + 24, &sent, 8);
    return 12 + 160;
}

void BridgeDriver::Receive() {
    mmsghdr msgs[kBatch];
    iovec iovs[kBatch];
    sockaddr_in from[kBatch];
    static thread_local uint8_t bufs[kBatch][2048];
    alignas(cmsghdr) static thread_local uint8_t controls[kBatch][128];
    const bool counting = window_.load(std::memory_order_relaxed);
    if (drops_seen_.size() != sockets_.size()) drops_seen_.assign(sockets_.size(), 0);
    for (size_t s = 0; s < sockets_.size(); ++s) {
        for (;;) {
            for (int i = 0; i < kBatch; ++i) {
                iovs[i] = {bufs[i], sizeof bufs[i]};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof from[i];
                msgs[i].msg_hdr.msg_iov = &iovs[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_control = controls[i];
                msgs[i].msg_hdr.msg_controllen = sizeof controls[i];
            }
            const int n = recvmmsg(sockets_[s], msgs, kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) {
                int64_t received_at = 0;
                for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c;
                     c = CMSG_NXTHDR(&msgs[i].msg_hdr, c)) {
                    if (c->cmsg_level != SOL_SOCKET) continue;
                    if (c->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec ts;
                        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                        received_at = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                    } else if (c->cmsg_type == SO_RXQ_OVFL) {
                        // The socket's drops so far: what grew in the window counts.
                        uint32_t dropped;
                        std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                        if (counting) window_socket_drops_ += dropped - drops_seen_[s];
                        drops_seen_[s] = dropped;
                    }
                }
                const int index = port_to_leg_[ntohs(from[i].sin_port)];
                if (index < 0) continue;
                OnPacket(legs_[static_cast<size_t>(index)], bufs[i],
                         static_cast<int32_t>(msgs[i].msg_len), counting,
                         received_at ? received_at : RealNs());
            }
            if (n < kBatch) break;
        }
    }
}

void BridgeDriver::OnPacket(DriverLeg& leg, const uint8_t* data, int32_t length, bool counting,
                            int64_t received_at) {
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(data, length, &header)) return;
    ++leg.received;
    if (counting) {
        ++leg.window_received;
        ++window_received_;
    }
    if (!StampedMode(mode_)) return;
    if (header.payload_type != 0 || header.payload_length != 160) return;
    const uint8_t* payload = data + header.payload_position;
    // Start-up silence, transcoded audio, or a packet of an earlier step.
    if (payload[4] != 0xC0 || payload[5] != serial_) return;
    uint32_t counter, sender;
    int64_t sent;
    std::memcpy(&counter, payload, 4);
    std::memcpy(&sender, payload + 8, 4);
    std::memcpy(&sent, payload + 12, 8);
    if (sender >= legs_.size()) return;
    std::vector<uint64_t>& delivered = legs_[sender].delivered;
    if (counter / 64 < delivered.size()) delivered[counter / 64] |= uint64_t{1} << (counter % 64);
    if (counting) latency_.Add(received_at - sent);
}

}  // namespace kiv::bench
