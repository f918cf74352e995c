// What the far ends of a call hear from the engine, on the wire: the layer
// places calls to SIPp answerers whose audio is a test RTP endpoint that
// sends a continuous tone every 20 ms and records every packet the engine
// sends back. Two calls are bridged (put in one media session), a third
// joins them as a room, a wave starts and stops, a leg is held off and
// comes back. Each far end must receive its stream without a gap over 60 ms,
// every packet the other side sent (a bridge relays payloads as they are),
// under one SSRC with sequence numbers that run on by one and timestamps
// that run on by 160 per packet, moving on with the clock (and marked) only
// after a pause.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/codecs/G711Codec.h"
#include "engine/sip/MediaLayer.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/RunTool.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ScriptedSipSink;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kPacketMs = 20;

struct Arrival {
    kiv::HeaderRTP header;
    int32_t index = -1;  // the sender's packet number its payload carries; -1 none
    Clock::time_point at;
    int64_t kernel_ns = 0;  // when the kernel took it in (gaps are measured on this)
};

// A far end's audio: a UDP socket on 127.0.0.1 that sends a 1 kHz mu-law tone
// every 20 ms on absolute deadlines once started (each payload carrying its
// packet number in its first two bytes) and records every RTP packet that
// arrives, with its time.
class StreamPeer {
  public:
    explicit StreamPeer(uint32_t ssrc) : ssrc_(ssrc) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Arrival times from the kernel, so that a stall of this test's own
        // thread is not taken for a gap in what the engine sent.
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            socklen_t len = sizeof addr;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
            port_ = ntohs(addr.sin_port);
        }
        thread_ = std::thread([this] { Loop(); });
    }
    ~StreamPeer() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }

    uint16_t Port() const { return port_; }
    // Starts sending to the engine's port from packet number 0.
    void Start(uint16_t to_port) {
        to_port_ = to_port;
        {
            std::lock_guard lock(mu_);
            started_at_ = Clock::now();
        }
        sending_ = true;
    }
    // Stops sending; a send under way is finished first, so that Sent() is
    // final once this returns.
    void StopSending() {
        std::lock_guard lock(send_mu_);
        sending_ = false;
    }
    int32_t Sent() const { return sent_; }
    // The time packet n went out.
    Clock::time_point SentAt(int32_t n) const {
        std::lock_guard lock(mu_);
        return sent_at_[static_cast<size_t>(n)];
    }
    // The largest interval between two of its own sends beyond 20 ms, or
    // between the start and the first send: what a stall of this process (not
    // of the engine) adds to any gap downstream.
    int64_t SendStallMs() const {
        std::lock_guard lock(mu_);
        int64_t worst = 0;
        if (!sent_at_.empty()) {
            worst = std::chrono::duration_cast<milliseconds>(sent_at_[0] - started_at_).count();
        }
        for (size_t i = 1; i < sent_at_.size(); ++i) {
            const auto d = std::chrono::duration_cast<milliseconds>(sent_at_[i] - sent_at_[i - 1]);
            worst = std::max<int64_t>(worst, d.count() - kPacketMs);
        }
        return worst;
    }
    std::vector<Arrival> Received() const {
        std::lock_guard lock(mu_);
        return received_;
    }

  private:
    void Loop() {
        auto next = Clock::now();
        uint8_t buffer[2048];
        while (!stop_) {
            for (;;) {
                iovec iov{buffer, sizeof buffer};
                alignas(cmsghdr) char control[256];
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                const ssize_t n = recvmsg(fd_, &msg, 0);
                if (n <= 0) break;
                kiv::HeaderRTP header;
                if (!ParseHeaderRTP(buffer, static_cast<int32_t>(n), &header)) continue;
                Arrival arrival{header, -1, Clock::now(), 0};
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec ts;
                        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                        arrival.kernel_ns = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
                    }
                }
                if (header.payload_type == 0 && header.payload_length >= 4) {
                    const uint8_t* p = buffer + header.payload_position;
                    if ((p[0] & 0x80) && (p[1] & 0x80) && p[2] == kTag &&
                        p[3] == (p[0] ^ p[1] ^ kCheck)) {
                        arrival.index = ((p[0] & 0x7F) << 7) | (p[1] & 0x7F);
                    }
                }
                std::lock_guard lock(mu_);
                received_.push_back(arrival);
            }
            {
                std::lock_guard lock(send_mu_);
                const auto now = Clock::now();
                if (sending_ && now >= next) {
                    Send();
                    next += milliseconds(kPacketMs);
                    if (now - next > milliseconds(200)) next = now;  // never a burst after a stall
                } else if (!sending_) {
                    next = now;
                }
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

    void Send() {
        const int32_t n = sent_;
        uint8_t packet[12 + 160];
        WriteHeaderRTP(n == 0, static_cast<uint16_t>(1000 + n), static_cast<uint32_t>(n * 160), 0,
                       ssrc_, packet);
        for (int i = 0; i < 160; ++i) {
            const double s = 6000.0 * std::sin(2 * M_PI * 1000.0 * (n * 160 + i) / 8000.0);
            packet[12 + i] = kiv::LinearToUlaw(static_cast<int16_t>(s));
        }
        // The number, 14 bits in the two first bytes, then a tag and a check
        // (any byte is a mu-law code: the payload stays audio).
        packet[12] = static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F));
        packet[13] = static_cast<uint8_t>(0x80 | (n & 0x7F));
        packet[14] = kTag;
        packet[15] = static_cast<uint8_t>(packet[12] ^ packet[13] ^ kCheck);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(to_port_);
        sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        {
            std::lock_guard lock(mu_);
            sent_at_.push_back(Clock::now());
        }
        sent_ = n + 1;
    }

    static constexpr uint8_t kTag = 0x5A;
    static constexpr uint8_t kCheck = 0xA5;

    uint32_t ssrc_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<uint16_t> to_port_{0};
    std::atomic<bool> sending_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> sent_{0};
    std::mutex send_mu_;  // held over the check of sending_ and the send it allows
    mutable std::mutex mu_;
    Clock::time_point started_at_;
    std::vector<Clock::time_point> sent_at_;
    std::vector<Arrival> received_;
    std::thread thread_;
};

// Stream checks over what one far end received, between two times.
struct StreamReport {
    size_t packets = 0;
    int64_t max_gap_ms = 0;
    std::set<uint32_t> ssrcs;
    int sequence_breaks = 0;
    int timestamp_breaks = 0;  // a step other than 160 without the marker
    int bad_resyncs = 0;       // a marked step that is no forward jump near the clock's
};

StreamReport Report(const std::vector<Arrival>& all, Clock::time_point from, Clock::time_point to) {
    StreamReport r;
    const Arrival* previous = nullptr;
    for (const Arrival& a : all) {
        if (a.at < from || a.at > to) continue;
        ++r.packets;
        r.ssrcs.insert(a.header.ssrc);
        if (previous) {
            r.max_gap_ms =
                std::max<int64_t>(r.max_gap_ms, (a.kernel_ns - previous->kernel_ns) / 1000000);
            if (static_cast<uint16_t>(previous->header.sequence + 1) != a.header.sequence) {
                ++r.sequence_breaks;
            }
            const uint32_t step = a.header.timestamp - previous->header.timestamp;
            const bool voice = a.header.payload_type == 0 && previous->header.payload_type == 0;
            if (voice && !a.header.marker && step != 160) ++r.timestamp_breaks;
            if (voice && a.header.marker) {
                const int64_t waited = (a.kernel_ns - previous->kernel_ns) / 1000000;
                // Forward, by about the time that passed (less what the stream
                // ran ahead of the clock before, and give or take the arrival's
                // jitter on a loaded machine, where the sender can be kept off
                // its CPU for a few hundred milliseconds). A wrong
                // resynchronisation jumps far wider.
                if (step <= 160 || step > 0x80000000u ||
                    std::abs(static_cast<int64_t>(step) / 8 - waited) > 1000) {
                    ++r.bad_resyncs;
                }
            }
        }
        previous = &a;
    }
    return r;
}

class CallStreamInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        // RTP ports from a place of their own in the upper range, clear of the
        // low ports that other test runs on this machine take first.
        const int32_t first = 20000 + 2 * static_cast<int32_t>(getpid() % 10000);
        ASSERT_TRUE(harness.Run([&] { return Sink().SetListenPortRangeRTP(first, 65000); }));
    }

    ScriptedSipSink& Sink() { return harness.Sink(); }

    struct Leg {
        std::unique_ptr<StreamPeer> peer;
        Sipp sipp;
        int32_t call = -1;
        uint16_t engine_port = 0;
    };

    // Places a call to a SIPp answerer whose audio is a new stream peer; true
    // once it is connected and the engine's RTP port is known.
    bool Connect(Leg& leg, uint32_t ssrc) {
        leg.peer = std::make_unique<StreamPeer>(ssrc);
        Sipp::Options options;
        options.scenario = "stream-answer.xml";
        options.keys = {{"rtp_port", std::to_string(leg.peer->Port())}};
        // Its own media ports, which it binds though its audio is the peer's:
        // left to itself it takes the first free ones from 6000 up, where many
        // SIPps running at once on this machine leave none.
        options.media_port = kiv::test::FreeMediaPort();
        if (!leg.sipp.Start(options, dir.path())) {
            ADD_FAILURE() << "SIPp does not start";
            return false;
        }
        const size_t connected = Sink().Count("OnCallConnected");
        const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(leg.sipp.Port()) + ">";
        leg.call = harness.Run([&] {
            return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(),
                                        "", "", "3", "", 30);
        });
        if (leg.call == -1) {
            ADD_FAILURE() << "the call is not placed: " << Sink().GetErrorCode();
            return false;
        }
        if (!Sink().WaitFor("OnCallConnected", connected + 1, seconds(20))) {
            ADD_FAILURE() << "the call does not connect";
            return false;
        }
        // The engine's port: the one its INVITE to this answerer offered.
        for (const std::string& invite : kiv::test::SentStarting(Sink(), "INVITE ")) {
            if (invite.find(":" + std::to_string(leg.sipp.Port())) != std::string::npos) {
                leg.engine_port = kiv::test::AudioPortOf(invite);
            }
        }
        return leg.engine_port != 0;
    }
    // A wave of a tone, loaded from memory; its id, -1 on failure.
    int32_t LoadTone(double frequency, size_t samples) {
        std::vector<int16_t> pcm(samples);
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<int16_t>(5000 * std::sin(2 * M_PI * frequency * i / 8000.0));
        }
        return harness.Run([&] {
            return Sink().LoadWaveFile("", reinterpret_cast<const uint8_t*>(pcm.data()),
                                       static_cast<int32_t>(pcm.size() * 2));
        });
    }
    bool Join(Leg& leg, int32_t room) {
        return harness.Run([&] { return Sink().AddCallToConferenceRoom(leg.call, room, 100); });
    }
    bool Leave(Leg& leg) {
        return harness.Run([&] { return Sink().RemoveCallFromConferenceRoom(leg.call); });
    }
    // Lets the peer send n more packets: the call goes on for n x 20 ms.
    static bool Talk(const Leg& leg, int32_t n) { return TalkUntil(leg, leg.peer->Sent() + n); }
    // Lets the peer send until it has sent `total` packets in all.
    static bool TalkUntil(const Leg& leg, int32_t total) {
        const int32_t n = std::max(0, total - leg.peer->Sent());
        return kiv::test::WaitUntil([&] { return leg.peer->Sent() >= total; },
                                    milliseconds(n * kPacketMs * 20 + 10000));
    }
    void HangUp(Leg& leg) {
        harness.Run([&] { return Sink().CloseCall(leg.call); });
        EXPECT_EQ(leg.sipp.Wait(seconds(30)), 0) << leg.sipp.Report();
    }
    // The packet numbers of `from`'s stream that `to` received, with when they were sent.
    static std::set<int32_t> Relayed(const Leg& to) {
        std::set<int32_t> out;
        for (const Arrival& a : to.peer->Received()) {
            if (a.index >= 0) out.insert(a.index);
        }
        return out;
    }
    // The latest the media threads handled a 10 ms step: on a loaded machine
    // a stalled thread catches up at once, and its stall shows as a gap.
    int64_t MediaLatenessMs() {
        return harness.Run([&] {
            double late = 0;
            auto* media = dynamic_cast<CMediaLayer*>(harness.Layer().MediaBridge());
            if (!media || !media->GetCore()) return int64_t{0};
            CMediaThreadPool& pool = media->GetCore()->GetThreadPool();
            for (int32_t i = 0; i < pool.GetCount(); ++i) {
                late = std::max(late, pool.GetThread(i)->GetLateness().MaxMs());
            }
            return static_cast<int64_t>(std::ceil(late));
        });
    }
    // What a gap may be: 60 ms, plus what the senders' own stalls and a
    // loaded machine's late media steps added.
    int64_t GapBound(std::initializer_list<const Leg*> senders) {
        int64_t stall = 0;
        for (const Leg* leg : senders) stall = std::max(stall, leg->peer->SendStallMs());
        return 60 + stall + MediaLatenessMs();
    }

    kiv::test::TempDir dir;
    SipLayerHarness harness{[] {
        SipLayerHarness::Options options;
        options.outbound_log = true;
        return options;
    }()};
};

// Two far ends bridged from the moment both answered: each hears the other
// from the first packet on without a gap, and every packet the other side
// sent arrives, unchanged.
TEST_F(CallStreamInteropTest, ABridgedCallCarriesEveryPacketFromTheStartWithoutAGap) {
    Leg x, y;
    ASSERT_TRUE(Connect(x, 0x1111)) << x.sipp.Report();
    ASSERT_TRUE(Connect(y, 0x2222)) << y.sipp.Report();
    const int32_t room = harness.Run([&] { return Sink().OpenConferenceRoom(); });
    ASSERT_TRUE(Join(x, room));
    ASSERT_TRUE(Join(y, room));
    x.peer->Start(x.engine_port);
    y.peer->Start(y.engine_port);
    ASSERT_TRUE(Talk(x, 150));  // three seconds
    x.peer->StopSending();
    y.peer->StopSending();
    const auto end = Clock::now();
    // What was sent last has arrived (or never will).
    ASSERT_TRUE(kiv::test::WaitUntil([&] {
        return Relayed(x).count(y.peer->Sent() - 1) && Relayed(y).count(x.peer->Sent() - 1);
    }));
    for (const Leg* leg : {&x, &y}) {
        const Leg& other = leg == &x ? y : x;
        SCOPED_TRACE(leg == &x ? "first far end" : "second far end");
        const auto received = leg->peer->Received();
        ASSERT_FALSE(received.empty());
        const StreamReport r = Report(received, received.front().at, end);
        EXPECT_LE(r.max_gap_ms, GapBound({&other}));
        EXPECT_EQ(r.ssrcs.size(), 1u);
        EXPECT_EQ(r.sequence_breaks, 0);
        EXPECT_EQ(r.timestamp_breaks, 0);
        EXPECT_EQ(r.bad_resyncs, 0);
        // Every packet of the other side, from its first on.
        const std::set<int32_t> relayed = Relayed(*leg);
        EXPECT_EQ(static_cast<int32_t>(relayed.size()), other.peer->Sent());
        EXPECT_EQ(relayed.empty() ? -1 : *relayed.begin(), 0);
    }
    HangUp(x);
    HangUp(y);
}

// The bridged pair is joined by a third far end (a room), the third leaves,
// then a wave plays to the first and stops, in either play mode: the far ends
// hear no gap all along (while a wave in mode 0 holds the first's voice off
// the session, the second hears nothing from it by design, so its stream is
// judged before and after), and once the wave is over every packet of the
// other side arrives again at once, none held back.
TEST_F(CallStreamInteropTest, ARoomJoinAndAWaveLeaveNoGapAndLoseNothingAfterwards) {
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "wave alone" : "wave with the conversation under it");
        Leg x, y, z;
        ASSERT_TRUE(Connect(x, 0x1111)) << x.sipp.Report();
        ASSERT_TRUE(Connect(y, 0x2222)) << y.sipp.Report();
        ASSERT_TRUE(Connect(z, 0x3333)) << z.sipp.Report();
        const int32_t wave = LoadTone(400.0, 8000);  // a second
        ASSERT_NE(wave, -1);
        ASSERT_TRUE(harness.Run([&] { return Sink().PlayWaveSetModeType(x.call, mode); }));
        const int32_t room = harness.Run([&] { return Sink().OpenConferenceRoom(); });
        ASSERT_TRUE(Join(x, room));
        ASSERT_TRUE(Join(y, room));
        x.peer->Start(x.engine_port);
        y.peer->Start(y.engine_port);
        z.peer->Start(z.engine_port);
        ASSERT_TRUE(Talk(x, 50));
        // The bridge is judged on what the second far end sent before the room
        // began, and has relayed by then: its sender may trail the first's (a
        // loaded machine starts or resumes one thread later than the other),
        // and what it sends from the join on is mixed, no longer relayed whole.
        ASSERT_TRUE(TalkUntil(y, 50));
        const int32_t before_room = y.peer->Sent();
        ASSERT_TRUE(kiv::test::WaitUntil([&] { return Relayed(x).count(before_room - 1); }))
            << "packet " << before_room - 1 << " of the second far end is not relayed";
        ASSERT_TRUE(Join(z, room));  // a room of three: the mix
        ASSERT_TRUE(Talk(x, 50));
        ASSERT_TRUE(Leave(z));  // a bridge again
        ASSERT_TRUE(Talk(x, 50));
        const size_t done_before = Sink().Count("OnPlayWaveDone");
        const auto wave_start = Clock::now();
        ASSERT_TRUE(harness.Run([&] { return Sink().PlayWaveStart(wave, -1, x.call, false, 0); }));
        ASSERT_TRUE(Sink().WaitFor("OnPlayWaveDone", done_before + 1, seconds(20)));
        const auto wave_done = Clock::now();
        const int32_t after_wave = y.peer->Sent();
        ASSERT_TRUE(Talk(x, 50));
        x.peer->StopSending();
        y.peer->StopSending();
        z.peer->StopSending();
        const auto end = Clock::now();
        ASSERT_TRUE(kiv::test::WaitUntil([&] { return Relayed(x).count(y.peer->Sent() - 1); }));

        const int64_t bound = GapBound({&x, &y, &z});
        for (const Leg* leg : {&x, &y}) {
            SCOPED_TRACE(leg == &x ? "first far end" : "second far end");
            const auto received = leg->peer->Received();
            ASSERT_FALSE(received.empty());
            const StreamReport r = Report(received, received.front().at, end);
            if (leg == &x || mode == 1) {
                EXPECT_LE(r.max_gap_ms, bound);
            } else {
                EXPECT_LE(Report(received, received.front().at, wave_start).max_gap_ms, bound);
                EXPECT_LE(Report(received, wave_done, end).max_gap_ms, bound);
            }
            EXPECT_EQ(r.ssrcs.size(), 1u);
            EXPECT_EQ(r.sequence_breaks, 0);
            EXPECT_EQ(r.timestamp_breaks, 0);
            EXPECT_EQ(r.bad_resyncs, 0);
        }
        // After the wave: the second far end's packets reach the first again,
        // every one of them (the one in flight as the wave ended aside).
        const std::set<int32_t> relayed = Relayed(x);
        int32_t missing = 0;
        for (int32_t n = after_wave + 1; n < y.peer->Sent(); ++n) {
            missing += relayed.count(n) ? 0 : 1;
        }
        EXPECT_EQ(missing, 0);
        // Before the room nothing was lost either.
        for (int32_t n = 0; n < before_room; ++n) EXPECT_TRUE(relayed.count(n)) << n;
        HangUp(x);
        HangUp(y);
        HangUp(z);
    }
}

// One leg's stream through bridge, room, hold (the leg out of the session,
// music into the room for the other) and bridge again: one SSRC per leg for
// the whole call, sequence numbers without a break, timestamps that run on by
// 160 a packet and, after the held leg's pause, move on with the clock under
// the marker.
TEST_F(CallStreamInteropTest, EachLegKeepsOneStreamAcrossBridgeRoomHoldAndBridge) {
    Leg x, y, z;
    ASSERT_TRUE(Connect(x, 0x1111)) << x.sipp.Report();
    ASSERT_TRUE(Connect(y, 0x2222)) << y.sipp.Report();
    ASSERT_TRUE(Connect(z, 0x3333)) << z.sipp.Report();
    const int32_t wave = LoadTone(523.0, 16000);  // music on hold, looped
    ASSERT_NE(wave, -1);
    const int32_t room = harness.Run([&] { return Sink().OpenConferenceRoom(); });
    ASSERT_TRUE(Join(x, room));
    ASSERT_TRUE(Join(y, room));
    x.peer->Start(x.engine_port);
    y.peer->Start(y.engine_port);
    z.peer->Start(z.engine_port);
    ASSERT_TRUE(Talk(y, 50));  // bridge
    ASSERT_TRUE(Join(z, room));
    ASSERT_TRUE(Talk(y, 50));  // room
    ASSERT_TRUE(Leave(z));
    ASSERT_TRUE(Leave(x));
    ASSERT_TRUE(harness.Run([&] { return Sink().PlayWaveStart(wave, room, -1, true, 0); }));
    ASSERT_TRUE(Talk(y, 50));  // hold: music for the one who stays
    ASSERT_TRUE(harness.Run([&] { return Sink().PlayWaveStop(wave, room, -1); }));
    ASSERT_TRUE(Join(x, room));
    ASSERT_TRUE(Talk(y, 50));  // bridge again
    x.peer->StopSending();
    y.peer->StopSending();
    z.peer->StopSending();
    const auto end = Clock::now();
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return Relayed(x).count(y.peer->Sent() - 1); }));

    for (const Leg* leg : {&x, &y}) {
        SCOPED_TRACE(leg == &x ? "held far end" : "far end that stayed");
        const auto received = leg->peer->Received();
        ASSERT_FALSE(received.empty());
        const StreamReport r = Report(received, received.front().at, end);
        EXPECT_EQ(r.ssrcs.size(), 1u);
        EXPECT_EQ(r.sequence_breaks, 0);
        EXPECT_EQ(r.timestamp_breaks, 0);
        EXPECT_EQ(r.bad_resyncs, 0);
        EXPECT_GT(r.packets, 100u);
    }
    // The one who stayed heard something every 20 ms or so all along.
    const auto stayed = y.peer->Received();
    EXPECT_LE(Report(stayed, stayed.front().at, end).max_gap_ms, GapBound({&x, &y, &z}));
    // The held one's stream came back after its pause as a new talk spurt.
    const auto held = x.peer->Received();
    int markers = 0;
    for (const Arrival& a : held) markers += a.header.marker ? 1 : 0;
    EXPECT_GE(markers, 2);
    HangUp(x);
    HangUp(y);
    HangUp(z);
}

}  // namespace
