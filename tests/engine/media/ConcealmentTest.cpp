// Concealment of lost packets on the receive path of a call: a test peer
// sends a speech-like signal in each codec and drops 5% or 10% of the
// packets; what the call hands on (decoded frames and concealed ones, in
// stream order) is compared with the clean decode of every packet, and with
// what repeating the last decoded frame in place of each lost one gives.
//
// The measure is the segmental SNR against the clean decode: the mean over
// 20 ms segments of 10 log10(clean energy / error energy), each segment's
// value limited to -10..+35 dB. It is taken over the segments the lost
// packets covered (what each way puts in place of the missing audio), and
// separately over the 40 ms after each loss (the recovery: the codecs' own
// concealment keeps their decoders' state right; G.711 blends the real
// audio in over at most 10 ms, the click-free way, and is exact after it).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/media/AudioCOMM.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ILbcCore.h"
#include "engine/media/codecs/WaveformConcealer.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/codecs/SpeechSignal.h"

namespace {

// The receive side of one call as its media thread runs it, keeping what it
// hands on in stream order.
class Receiver : public CAudioCOMM {
  public:
    void OnFrame(CAudioFrameRx& frame) override {
        int32_t n = 0;
        const uint8_t* pcm = frame.GetPcm(&n);
        if (pcm) Append(pcm, n);
    }
    void OnConcealed(int32_t /*codec*/, uint16_t sequence, uint32_t timestamp, const uint8_t* pcm,
                     int32_t length) override {
        concealed.push_back({sequence, timestamp});
        Append(pcm, length);
    }
    void Append(const uint8_t* pcm, int32_t n) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n / 2));
        std::memcpy(out.data() + at, pcm, static_cast<size_t>(n / 2) * 2);
    }
    std::vector<int16_t> out;
    std::vector<std::pair<uint16_t, uint32_t>> concealed;
};

// Installs our iLBC core for the test's life (the binary's other tests use a stand-in).
class RealILbcCore {
  public:
    RealILbcCore() : before_(kiv::InstalledILbcCore()) { kiv::ilbc::InstallCore(); }
    ~RealILbcCore() { kiv::InstallILbcCore(before_); }

  private:
    const kiv::ILbcCore* before_;
};

struct Stream {
    std::vector<std::vector<uint8_t>> payloads;
    int32_t samples_per_packet = 0;
};

Stream Encode(int32_t codec, const std::vector<int16_t>& signal) {
    Stream stream;
    stream.samples_per_packet = codec == kiv::kCodecILBC ? 240 : 160;
    CAudioCodecPool pool;
    const int32_t bytes = stream.samples_per_packet * 2;
    for (size_t at = 0; at + static_cast<size_t>(stream.samples_per_packet) <= signal.size();
         at += static_cast<size_t>(stream.samples_per_packet)) {
        std::vector<uint8_t> payload(1024);
        const int32_t n = pool.Encode(codec, reinterpret_cast<const uint8_t*>(signal.data() + at),
                                      bytes, payload.data(), static_cast<int32_t>(payload.size()));
        payload.resize(static_cast<size_t>(std::max(n, 0)));
        stream.payloads.push_back(payload);
    }
    return stream;
}

// Lost packets at about the rate, none in the first second, from a fixed
// pseudo-random sequence; a loss is now and then two packets in a row.
std::set<size_t> Losses(size_t packets, double rate, uint32_t seed) {
    std::set<size_t> lost;
    for (size_t i = 50; i < packets; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double r = (seed >> 8) / 16777216.0;
        if (r < rate * 0.8) {
            lost.insert(i);
            if (r < rate * 0.2 && i + 1 < packets) lost.insert(++i);
        }
    }
    return lost;
}

std::vector<int16_t> DecodeAll(int32_t codec, const Stream& stream, const std::set<size_t>& lost,
                               bool repeat_last) {
    CAudioCodecPool pool;
    std::vector<int16_t> out;
    std::vector<int16_t> last(static_cast<size_t>(stream.samples_per_packet), 0);
    for (size_t i = 0; i < stream.payloads.size(); ++i) {
        if (repeat_last && lost.count(i)) {
            out.insert(out.end(), last.begin(), last.end());
            continue;
        }
        const auto& p = stream.payloads[i];
        std::vector<int16_t> pcm(static_cast<size_t>(stream.samples_per_packet));
        pool.Decode(codec, p.data(), static_cast<int32_t>(p.size()),
                    reinterpret_cast<uint8_t*>(pcm.data()), static_cast<int32_t>(pcm.size() * 2));
        out.insert(out.end(), pcm.begin(), pcm.end());
        last = pcm;
    }
    return out;
}

std::vector<int16_t> Receive(int32_t codec, const Stream& stream, const std::set<size_t>& lost,
                             int64_t* concealed) {
    auto call = std::make_unique<Receiver>();
    const uint32_t ip = htonl(INADDR_LOOPBACK);
    call->SetRemote(ip, 40000);
    const int32_t payload_type = CodecPayloadType(codec);
    for (size_t i = 0; i < stream.payloads.size(); ++i) {
        if (lost.count(i)) continue;
        const auto& payload = stream.payloads[i];
        std::vector<uint8_t> packet(12 + payload.size());
        WriteHeaderRTP(i == 0, static_cast<uint16_t>(5000 + i),
                       static_cast<uint32_t>(100000 + i * stream.samples_per_packet), payload_type,
                       0x5EED, packet.data());
        std::memcpy(packet.data() + 12, payload.data(), payload.size());
        call->OnPacket(packet.data(), static_cast<int32_t>(packet.size()), ip, 40000);
    }
    *concealed = call->GetConcealedPackets();
    // Each concealed packet took the place, number and timestamp of a lost one.
    for (const auto& [sequence, timestamp] : call->concealed) {
        const size_t index = static_cast<uint16_t>(sequence - 5000);
        EXPECT_TRUE(lost.count(index)) << sequence;
        EXPECT_EQ(timestamp, 100000u + index * static_cast<uint32_t>(stream.samples_per_packet));
    }
    return call->out;
}

// Segmental SNR (dB) of x against the clean decode over the given 20 ms segments.
double SegmentalSnr(const std::vector<int16_t>& clean, const std::vector<int16_t>& x,
                    const std::set<size_t>& segments) {
    double sum = 0;
    int count = 0;
    for (size_t s : segments) {
        double signal = 0, error = 0;
        for (size_t i = s * 160; i < (s + 1) * 160 && i < clean.size() && i < x.size(); ++i) {
            const double c = clean[i];
            signal += c * c;
            error += (x[i] - c) * (x[i] - c);
        }
        if (signal < 1e3 * 160) continue;  // too quiet to judge
        const double snr = error <= 0 ? 35.0 : 10.0 * std::log10(signal / error);
        sum += std::clamp(snr, -10.0, 35.0);
        ++count;
    }
    return count ? sum / count : 0.0;
}

TEST(ConcealmentTest, EachCodecsConcealmentIsCloserToTheCleanDecodeThanRepeatingTheLastFrame) {
    RealILbcCore ilbc;
    const std::vector<int16_t> signal = kiv::test::SpeechLike(8000 * 8);
    struct Case {
        const char* name;
        int32_t codec;
        double loss;
        // Floors (dB) well below what is measured: the concealed audio
        // itself, and the 40 ms of recovery after each loss.
        double lost_floor;
        double recovery_floor;
    };
    const Case cases[] = {
        {"G.711 mu-law, 5%", kiv::kCodecPCMU, 0.05, -2.5, 15.0},
        {"G.711 mu-law, 10%", kiv::kCodecPCMU, 0.10, -2.5, 15.0},
        {"G.711 A-law, 5%", kiv::kCodecPCMA, 0.05, -2.5, 15.0},
        {"G.711 A-law, 10%", kiv::kCodecPCMA, 0.10, -2.5, 15.0},
        {"GSM 06.10, 5%", kiv::kCodecGSM, 0.05, -2.5, 0.0},
        {"GSM 06.10, 10%", kiv::kCodecGSM, 0.10, -2.5, 0.0},
        {"iLBC, 5%", kiv::kCodecILBC, 0.05, 3.0, 6.0},
        {"iLBC, 10%", kiv::kCodecILBC, 0.10, 3.0, 6.0},
        {"G.729A, 5%", kiv::kCodecG729, 0.05, -1.0, -1.0},
        {"G.729A, 10%", kiv::kCodecG729, 0.10, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = Encode(c.codec, signal);
        ASSERT_GT(stream.payloads.size(), 200u);
        const std::set<size_t> lost = Losses(stream.payloads.size(), c.loss, 77);
        const std::vector<int16_t> clean = DecodeAll(c.codec, stream, {}, false);
        const std::vector<int16_t> repeated = DecodeAll(c.codec, stream, lost, true);
        int64_t concealed = 0;
        const std::vector<int16_t> ours = Receive(c.codec, stream, lost, &concealed);
        EXPECT_EQ(concealed, static_cast<int64_t>(lost.size()));
        ASSERT_EQ(ours.size(), clean.size());
        // The 20 ms segments that lost packets covered, and the 40 ms after each loss.
        std::set<size_t> lost_segments;
        std::set<size_t> recovery_segments;
        const size_t per_packet = static_cast<size_t>(stream.samples_per_packet);
        for (size_t i : lost) {
            for (size_t at = i * per_packet; at < (i + 1) * per_packet; at += 80) {
                lost_segments.insert(at / 160);
            }
        }
        for (size_t i : lost) {
            if (lost.count(i + 1)) continue;
            for (size_t at = (i + 1) * per_packet; at < (i + 1) * per_packet + 320; at += 160) {
                if (!lost_segments.count(at / 160)) recovery_segments.insert(at / 160);
            }
        }
        const double ours_lost = SegmentalSnr(clean, ours, lost_segments);
        const double repeated_lost = SegmentalSnr(clean, repeated, lost_segments);
        const double ours_recovery = SegmentalSnr(clean, ours, recovery_segments);
        const double repeated_recovery = SegmentalSnr(clean, repeated, recovery_segments);
        std::printf(
            "%-18s lost %3zu  segSNR in the losses: ours %6.2f repeat %6.2f dB;"
            " recovery: ours %6.2f repeat %6.2f dB\n",
            c.name, lost.size(), ours_lost, repeated_lost, ours_recovery, repeated_recovery);
        EXPECT_GT(ours_lost, repeated_lost + 1.5);
        EXPECT_GE(ours_lost, c.lost_floor);
        EXPECT_GE(ours_recovery, c.recovery_floor);
        if (c.codec == kiv::kCodecPCMU || c.codec == kiv::kCodecPCMA) {
            // A stateless decoder is exact again once the blend into the good
            // audio (10 ms at most) is over.
            for (size_t i : lost) {
                if (lost.count(i + 1)) continue;
                const size_t from = (i + 1) * per_packet + 80;
                const size_t to = std::min(ours.size(), (i + 2) * per_packet);
                if (lost.count(i + 1) || from >= to) continue;
                EXPECT_TRUE(std::equal(ours.begin() + static_cast<std::ptrdiff_t>(from),
                                       ours.begin() + static_cast<std::ptrdiff_t>(to),
                                       clean.begin() + static_cast<std::ptrdiff_t>(from)))
                    << "after packet " << i;
            }
        }
    }
}

// Audio that follows a loss with no gap in the timestamps is no loss: a
// sender that suppresses silence, a duplicate, a reordered packet and a new
// source conceal nothing; a gap longer than the bound is left to the jitter
// buffer.
TEST(ConcealmentTest, OnlyARealLossWithinTheBoundIsConcealed) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint32_t>> packets;  // sequence, timestamp
        std::vector<uint32_t> ssrcs;                         // per packet; empty: all one
        int64_t concealed;
    };
    const Case cases[] = {
        {"one lost", {{1, 160}, {2, 320}, {4, 640}}, {}, 1},
        {"six lost (120 ms)", {{1, 160}, {8, 1280}}, {}, 6},
        {"seven lost: beyond the bound", {{1, 160}, {9, 1440}}, {}, 0},
        {"numbers go on, timestamps jump: a pause", {{1, 160}, {2, 320}, {3, 3200}}, {}, 0},
        {"a duplicate and a late packet",
         {{1, 160}, {2, 320}, {2, 320}, {1, 160}, {3, 480}},
         {},
         0},
        {"across the sequence wrap", {{65534, 160}, {0, 480}}, {}, 1},
        {"a new source", {{1, 160}, {3, 480}}, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = std::make_unique<Receiver>();
        const uint32_t ip = htonl(INADDR_LOOPBACK);
        call->SetRemote(ip, 40000);
        const std::vector<uint8_t> payload(160, 0x55);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            std::vector<uint8_t> packet(12 + payload.size());
            const uint32_t ssrc = c.ssrcs.empty() ? 9 : c.ssrcs[i];
            WriteHeaderRTP(false, c.packets[i].first, c.packets[i].second, 8, ssrc, packet.data());
            std::memcpy(packet.data() + 12, payload.data(), payload.size());
            call->OnPacket(packet.data(), static_cast<int32_t>(packet.size()), ip, 40000);
        }
        EXPECT_EQ(call->GetConcealedPackets(), c.concealed);
    }
}

// The substitution itself: a steady voiced sound is continued at its own
// pitch for the first 10 ms, fades after that and is silent from 60 ms on;
// good audio after the loss comes back blended, then exact.
TEST(WaveformConcealerTest, ContinuesAtThePitchThenFadesToSilence) {
    kiv::WaveformConcealer concealer;
    // 8 ms period (62.5 Hz x 2 harmonics... a 125 Hz pulse-like tone).
    std::vector<int16_t> tone(800);
    for (size_t i = 0; i < tone.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 125 * t) +
                                       3000 * std::sin(2 * M_PI * 250 * t));
    }
    std::vector<int16_t> good(tone.begin(), tone.begin() + 400);
    concealer.OnGoodAudio(reinterpret_cast<uint8_t*>(good.data()), 800);
    EXPECT_EQ(std::vector<int16_t>(good.begin(), good.end()),
              std::vector<int16_t>(tone.begin(), tone.begin() + 400));  // untouched
    EXPECT_EQ(concealer.FindPitch(), 64);
    std::vector<int16_t> lost(560);
    concealer.Conceal(reinterpret_cast<uint8_t*>(lost.data()), 1120);
    // The first 10 ms continue the tone (the period repeats in phase).
    for (size_t i = 0; i < 80; ++i) {
        ASSERT_NEAR(lost[i], tone[400 + i], 2) << i;
    }
    // Then the level falls and is gone after 60 ms.
    const double early = kiv::test::Rms(lost.data() + 80, 80);
    const double later = kiv::test::Rms(lost.data() + 320, 80);
    EXPECT_GT(early, 3 * later);
    for (size_t i = 480; i < lost.size(); ++i) ASSERT_EQ(lost[i], 0) << i;
    // Good audio again: blended in at first, exact after the blend.
    std::vector<int16_t> back(tone.begin() + 400, tone.begin() + 560);
    concealer.OnGoodAudio(reinterpret_cast<uint8_t*>(back.data()), 320);
    EXPECT_FALSE(concealer.InLoss());
    for (size_t i = 80; i < back.size(); ++i) ASSERT_EQ(back[i], tone[400 + i]) << i;
    EXPECT_LT(std::abs(back[0]), std::abs(tone[400]) / 2 + 1);
}

}  // namespace
