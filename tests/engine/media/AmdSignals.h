// Signals and plumbing for the answering-machine tests: sines at a chosen
// meter level, the audio as the detector hears it after mu-law, and a
// one-call session with detection on that a peer streams 20 ms packets to.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/AmdReference.h"
#include "tests/engine/media/MediaTestHarness.h"

namespace kiv::test {

// A sine of the frequency and amplitude, from sample index first.
inline std::vector<int16_t> Sine(double frequency, double amplitude, int count, int first = 0) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * frequency * (first + i) / 8000.0)));
    }
    return out;
}

// The samples after a mu-law round trip.
inline std::vector<int16_t> ThroughUlaw(std::vector<int16_t> pcm) {
    for (int16_t& s : pcm) s = UlawToLinear(LinearToUlaw(s));
    return pcm;
}

// A 20 ms packet that a fresh meter puts at the level after mu-law: a sine
// around 1700 (where a fresh meter starts, so that its first difference
// adds nothing) of a frequency and amplitude found by search; empty when
// none is found.
inline std::vector<int16_t> PacketAtLevel(int level) {
    for (double frequency : {1000.0, 800.0, 600.0, 400.0, 1200.0, 1500.0}) {
        for (int amplitude = 0; amplitude < 3000; ++amplitude) {
            std::vector<int16_t> packet = Sine(frequency, amplitude, 160);
            for (int16_t& s : packet) s = static_cast<int16_t>(s + 1700);
            packet = ThroughUlaw(packet);
            ReferenceMeter meter;
            if (meter.Run(packet.data(), 160) == level) return packet;
        }
    }
    return {};
}

// 20 ms packets of a signal (the last one padded with silence).
inline std::vector<std::vector<int16_t>> Packets(const std::vector<int16_t>& signal) {
    std::vector<std::vector<int16_t>> packets;
    for (size_t at = 0; at < signal.size(); at += 160) {
        std::vector<int16_t> p(160, 0);
        std::copy(signal.begin() + static_cast<long>(at),
                  signal.begin() + static_cast<long>(std::min(signal.size(), at + 160)), p.begin());
        packets.push_back(p);
    }
    return packets;
}

// A call alone in a session, its audio running towards a peer, that streams
// a signal to it as mu-law.
struct AmdLeg {
    AmdLeg(MediaBench& bench, int32_t call_id)
        : bench_(bench), leg(bench.MakeLeg(call_id, kiv::kCodecPCMU)) {
        bench.Bridge({leg.call}, call_id);
    }

    // A call whose detection is switched on before its audio starts.
    AmdLeg(MediaBench& bench, int32_t call_id, int32_t analysis_ms, int32_t silence_ms,
           int32_t silence_count)
        : bench_(bench) {
        leg.peer = std::make_unique<RtpPeer>();
        bench.Run([&] {
            CMediaObjectLib& lib = bench.Lib();
            leg.call = lib.CreateCall(call_id);
            std::string ip;
            int32_t video = -1;
            lib.OpenCallPorts(leg.call, false, &ip, &leg.port, &video);
            lib.DetectAMD(leg.call, true, analysis_ms, silence_ms, silence_count);
            CAudioCodecList codecs;
            codecs.Add(kiv::kCodecPCMU, 0);
            lib.StartAudioStream(leg.call, 0, RtpPeer::LoopbackIp(), leg.peer->Port(), codecs, 101);
        });
        bench.Bridge({leg.call}, call_id);
    }

    void Detect(bool enable, int32_t analysis_ms, int32_t silence_ms, int32_t silence_count) {
        bench_.Run([&] {
            bench_.Lib().DetectAMD(leg.call, enable, analysis_ms, silence_ms, silence_count);
        });
    }

    void Stream(const std::vector<int16_t>& signal) {
        packets_ = Packets(signal);
        leg.peer->StartStream(static_cast<uint16_t>(leg.port), static_cast<int>(packets_.size()),
                              std::chrono::microseconds(20000), [this](int i) {
                                  std::vector<uint8_t> payload(160);
                                  for (size_t k = 0; k < 160; ++k) {
                                      payload[k] =
                                          LinearToUlaw(packets_[static_cast<size_t>(i)][k]);
                                  }
                                  return MakeRtp(0, static_cast<uint16_t>(i),
                                                 static_cast<uint32_t>(160 * i), 0xA3D, payload);
                              });
    }

    std::vector<bool> Results() const {
        std::vector<bool> out;
        for (const AmdEvent& e : bench_.Lib().DetectedAMD()) {
            if (e.call_id == leg.call->GetCallId()) out.push_back(e.is_human);
        }
        return out;
    }

    MediaBench& bench_;
    MediaBench::Leg leg;
    std::vector<std::vector<int16_t>> packets_;
};

}  // namespace kiv::test
