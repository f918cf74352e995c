// A baresip phone for tests: its own config folder (-f), registered with the
// engine as a user (digest with password), sending a tone file at the real
// rate, recording what it decodes (sndfile) into its folder and taking
// commands as UDP datagrams on its console port. Started and stopped by its
// process id. Tones are made and read back with sox.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {

// A baresip config line binding the calls' RTP and RTCP on a block of four
// ports drawn and reserved as test peers' media ports are (see
// BaresipPhone::media for why baresip's own range will not do).
inline std::string BaresipRtpPortsLine() {
    const uint16_t media = FreeMediaPort();
    return "rtp_ports " + std::to_string(media) + "-" + std::to_string(media + 3) + "\n";
}

// A wave file as 8 kHz mono 16-bit samples, converted by sox through the
// scratch file; empty when sox cannot read it.
inline std::vector<int16_t> ReadWave(const std::string& path, const std::string& scratch) {
    ChildProcess sox;
    if (!sox.Start({FindProgram("sox"), path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                    "-r", "8000", scratch},
                   scratch + ".out") ||
        sox.Wait(std::chrono::seconds(20)) != 0) {
        return {};
    }
    std::ifstream in(scratch, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A recording the phone has only begun to write converts to nothing.
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct BaresipPhone {
    std::string dir;
    uint16_t console = 0;
    // The first of the four ports its calls' RTP and RTCP are bound on: a
    // block drawn and reserved as test peers' media ports are. A port of
    // baresip's own wide range may be one another program on the machine
    // still sends RTP to (an engine whose phone on that port went away):
    // baresip takes packets from any source, starts its jitter buffer again
    // at every change of SSRC and, with two streams interleaved, decodes
    // nothing of its call.
    uint16_t media = 0;
    // The registration interval the account asks for, in seconds.
    int regint = 600;
    ChildProcess process;

    bool Start(const std::string& folder, const std::string& user, const std::string& password,
               uint16_t engine_port, const std::string& tone, bool answer) {
        const std::string baresip = FindProgram("baresip");
        if (baresip.empty()) return false;
        dir = folder;
        std::filesystem::create_directories(dir);
        // Ports found free can be taken by another program before baresip
        // binds them; it then ends at once (or, for the console, runs on
        // without one) and starts again on others. It is up once its SIP and
        // console sockets are bound and it says it is ready (bounded for a
        // heavily loaded machine), so the first command is not lost. The
        // console must not be the SIP port or the next one (TLS).
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t sip = FreeSipPort();
            console = FreeUdpPort();
            media = FreeMediaPort();
            if (sip == 0 || console == 0 || media == 0 || console - sip == 0 ||
                console - sip == 1) {
                continue;
            }
            if (!StartOn(baresip, sip, user, password, engine_port, tone, answer)) {
                std::cerr << "baresip " << user << " could not be started\n";
                return false;
            }
            WaitUntil(
                [&] {
                    return (UdpPortBound(sip) && UdpPortBound(console) &&
                            process.Output().find("baresip is ready") != std::string::npos) ||
                           !process.Running();
                },
                std::chrono::seconds(60));
            // A console port another program took does not stop baresip: it
            // says so and runs on without one.
            const bool console_taken =
                process.Output().find("failed to listen") != std::string::npos;
            if (process.Running() && !console_taken) return true;
            std::cerr << "baresip " << user << " on " << sip << " (console " << console << ") "
                      << (console_taken ? "has no console" : "ended at once") << ":\n"
                      << process.Output() << "\n";
            process.Kill();
        }
        return false;
    }
    // baresip on the SIP and console ports, its output in its folder.
    bool StartOn(const std::string& baresip, uint16_t sip, const std::string& user,
                 const std::string& password, uint16_t engine_port, const std::string& tone,
                 bool answer) {
        std::ofstream(dir + "/config") << "sip_listen 127.0.0.1:" << sip << "\n"
                                       << "sip_trans_def udp\n"
                                       << "module_path /usr/lib/baresip/modules\n"
                                       << "module_tmp account.so\n"
                                       << "module g711.so\n"
                                       << "module alsa.so\n"
                                       << "module aufile.so\n"
                                       << "module sndfile.so\n"
                                       << "module cons.so\n"
                                       << "module_app menu.so\n"
                                       << "cons_listen 127.0.0.1:" << console << "\n"
                                       << "rtp_ports " << media << "-" << media + 3 << "\n"
                                       << "audio_player alsa,null\n"
                                       << "audio_source aufile," << tone << "\n"
                                       << "audio_alert alsa,null\n"
                                       << "snd_path " << dir << "\n"
                                       << extra_config;
        std::ofstream(dir + "/accounts")
            << "<sip:" << user << "@127.0.0.1:" << engine_port
            << ";transport=udp>;auth_pass=" << password << ";regint=" << regint
            << (answer ? ";answermode=auto" : "") << "\n";
        std::ofstream(dir + "/contacts") << contacts;
        // A bound on its life in case a test never stops it; the test stops
        // it by its process id long before, even on a loaded machine.
        std::vector<std::string> argv = {baresip, "-f", dir, "-t", "600"};
        if (sip_trace) argv.push_back("-s");
        return process.Start(argv, dir + "/baresip.out");
    }
    bool Command(const std::string& line) const {
        UdpPeer peer;
        return peer.SendTo(console, line + "\n");
    }
    // The recordings of what the phone decoded, in the order they began
    // (their names carry the time). baresip begins a new one whenever a
    // call's stream is set up again, as when early media gives way to the
    // answer.
    std::vector<std::string> Recordings() const {
        std::vector<std::string> recordings;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos) {
                recordings.push_back(entry.path().string());
            }
        }
        std::sort(recordings.begin(), recordings.end());
        return recordings;
    }
    // The bytes the phone has recorded of what it decoded, in all its calls:
    // they grow as it decodes, which on a loaded machine is behind the clock.
    uintmax_t RecordedBytes() const {
        uintmax_t bytes = 0;
        for (const std::string& recording : Recordings()) {
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(recording, error);
            if (!error) bytes += size;
        }
        return bytes;
    }
    // What the phone decoded in all its recordings, one after the other, as
    // 8 kHz mono 16-bit samples (sox converts them); empty while there is
    // none.
    std::vector<int16_t> Heard() const {
        std::vector<int16_t> heard;
        for (const std::string& recording : Recordings()) {
            const std::vector<int16_t> part = ReadWave(recording, dir + "/heard.raw");
            heard.insert(heard.end(), part.begin(), part.end());
        }
        return heard;
    }
    // The latest recording; empty while there is none.
    std::string LatestRecording() const {
        const std::vector<std::string> recordings = Recordings();
        return recordings.empty() ? std::string() : recordings.back();
    }
    // What the phone has decoded so far in a recording, from a sample on, as
    // 8 kHz mono 16-bit samples. baresip writes the samples as it decodes
    // them but fills in the header's lengths only when the call ends, so they
    // are read straight from the file, after the header of its data chunk.
    static std::vector<int16_t> HeardSoFar(const std::string& recording, size_t from = 0) {
        std::ifstream in(recording, std::ios::binary);
        std::string header(256, '\0');
        in.read(header.data(), static_cast<std::streamsize>(header.size()));
        header.resize(static_cast<size_t>(in.gcount()));
        const size_t data = header.find("data", 12);
        if (data == std::string::npos || data + 8 > header.size()) return {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(data + 8 + from * 2));
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // More config lines (modules and their settings), the contacts file's
    // lines, and whether the phone writes every SIP message it sends and
    // receives to its output.
    std::string extra_config;
    std::string contacts;
    bool sip_trace = false;
};

// Thirty seconds of a sine tone at 8 kHz, peak -10 dBFS, made by sox.
inline bool MakeTone(const std::string& path, int frequency) {
    ChildProcess p;
    return p.Start({FindProgram("sox"), "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth",
                    "30", "sine", std::to_string(frequency), "gain", "-10"},
                   path + ".out") &&
           p.Wait(std::chrono::seconds(20)) == 0;
}

// The level of a stretch of samples in dBFS.
inline double RmsDbfs(const std::vector<int16_t>& samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) / 32768.0 + 1e-12);
}

// The frequency of a stretch of a tone at 8 kHz, from its rising zero
// crossings. Only 20-ms blocks that carry sound count: a phone fills a late or
// lost packet with silence, and a gap is no evidence about the tone's pitch.
inline double Frequency(const std::vector<int16_t>& samples, size_t from, size_t count) {
    constexpr size_t kBlock = 160;
    constexpr double kQuietDbfs = -40.0;
    int crossings = 0;
    size_t heard = 0;
    for (size_t block = from; block + 1 < from + count; block += kBlock) {
        const size_t end = std::min(block + kBlock, from + count);
        if (RmsDbfs(samples, block, end - block) < kQuietDbfs) continue;
        heard += end - block;
        for (size_t i = std::max(block, from + 1); i < end; ++i) {
            if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
        }
    }
    return heard ? crossings * 8000.0 / static_cast<double>(heard) : 0.0;
}

// The talk: waits until every phone has recorded `length` more seconds of
// its calls than it had when called (bounded for a heavily loaded machine).
// A loaded phone decodes behind the clock, so a talk timed by the clock alone
// can leave it too little to judge. `wait` polls the condition it is given
// for up to the time given, doing meanwhile whatever the test must (pumping
// the engine's events). A phone that does not record it fails, showing what
// it got.
inline bool TalkFor(
    std::initializer_list<const BaresipPhone*> phones, int length,
    const std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>& wait) {
    std::vector<std::pair<const BaresipPhone*, uintmax_t>> until;
    for (const BaresipPhone* phone : phones) {
        until.emplace_back(phone, phone->RecordedBytes() + static_cast<uintmax_t>(length) * 16000);
    }
    for (const auto& [phone, bytes] : until) {
        if (wait([&] { return phone->RecordedBytes() >= bytes; },
                 std::chrono::seconds(3 * length + 30))) {
            continue;
        }
        ADD_FAILURE() << phone->dir << " recorded " << phone->RecordedBytes() << " of " << bytes
                      << " bytes:\n"
                      << phone->process.Output();
        return false;
    }
    return true;
}

// The tone of the last two seconds of a recording at 8 kHz but its final
// half second (the end of a recording may cut a packet short): whose tone was
// heard at the end. 0 for a recording under three seconds.
inline double TailTone(const std::vector<int16_t>& samples) {
    if (samples.size() < 8000u * 3) return 0.0;
    const size_t end = samples.size() - 8000u / 2;
    return Frequency(samples, end - 8000u * 2, 8000u * 2);
}

}  // namespace kiv::test
