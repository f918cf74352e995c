// Our iLBC core against an outside iLBC coder, on the same speech and the
// same machine in one run: how many transcoded calls one core carries.
//
// A transcoded call costs, per frame, one encode (the PCM side's audio
// towards the iLBC peer) and one decode with the enhancer on (the iLBC peer's
// audio). For each mode the driver writes a 16-bit PCM file of speech-like
// audio, then in rounds, alternately, encodes and decodes every frame of it
// with our core (frame by frame, the decoder fed each new frame) and runs the
// outside coder on the same file. The outside coder is a program called as
//   PROGRAM <20|30> <input.pcm> <encoded> <decoded>
// that encodes the file and decodes what it wrote, enhancer on, as RFC 3951's
// test program does. Its time is its user and system CPU time as the kernel
// counts it for the child (run in a process group of its own, with a bound);
// ours is this thread's CPU time. Each figure is the median over the rounds;
// the ratio is ours over the anchor's.
//
//   bench_media_ilbc_reference [--reference PROGRAM] [--seconds 120]
//                              [--rounds 5] [--modes 20,30]
//
// Without --reference only our figures are given, with a note that the
// comparison was skipped. Pin it with taskset to compare on one core.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/engine/BenchArgs.h"
#include "bench/engine/media/BenchSpeech.h"
#include "engine/media/codecs/ilbc/IlbcDecoder.h"
#include "engine/media/codecs/ilbc/IlbcEncoder.h"
#include "tests/support/ChildProcess.h"

namespace {

struct Options {
    std::string reference;
    int seconds = 120;
    int rounds = 5;
    std::vector<int> modes = {20, 30};
};

// How long one run of the outside coder may take: a coder runs many times
// faster than real time, so ten times the speech's length (and ten minutes at
// least) is far beyond any healthy run, even on a loaded machine.
std::chrono::seconds ReferenceBound(const Options& options) {
    return std::max(std::chrono::seconds(600), std::chrono::seconds(10 * options.seconds));
}

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// CPU seconds our core takes to encode and decode every frame of pcm.
double OursSeconds(int ms, const std::vector<int16_t>& pcm, uint32_t* checksum) {
    kiv::ilbc::EncoderState encoder;
    kiv::ilbc::DecoderState decoder;
    const int n = kiv::ilbc::InitEncoder(encoder, ms);
    kiv::ilbc::InitDecoder(decoder, ms, true);
    uint32_t sum = 0;
    const double start = ThreadCpuSeconds();
    for (size_t p = 0; p + static_cast<size_t>(n) <= pcm.size(); p += static_cast<size_t>(n)) {
        float block[kiv::ilbc::kMaxBlockLen];
        for (int i = 0; i < n; ++i) block[i] = pcm[p + static_cast<size_t>(i)];
        uint8_t bytes[kiv::ilbc::kMaxBytes];
        kiv::ilbc::EncodeFrame(encoder, block, bytes);
        float out[kiv::ilbc::kMaxBlockLen];
        kiv::ilbc::DecodeFrame(decoder, bytes, out);
        // Keeps the work observable, and tells a changed output at a glance.
        for (int i = 0; i < n; ++i)
            sum = sum * 31u + static_cast<uint32_t>(static_cast<int>(out[i]));
    }
    const double spent = ThreadCpuSeconds() - start;
    *checksum = sum;
    return spent;
}

// User and system CPU seconds of one run of the outside coder, or -1 when it
// fails or runs past its bound. It is run as the tests run their programs: in
// a process group of its own that is killed with it, and it dies should this
// driver die first. Its time is what the kernel adds to the reaped children of
// this process (the driver has no other child meanwhile).
double ReferenceSeconds(const std::string& program, int ms, const std::string& input,
                        const std::string& folder, std::chrono::seconds bound) {
    const auto cpu_seconds = [](const rusage& usage) {
        const auto seconds = [](const timeval& tv) {
            return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
        };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    rusage before{};
    if (getrusage(RUSAGE_CHILDREN, &before) != 0) return -1;
    kiv::test::ChildProcess coder;
    if (!coder.Start(
            {program, std::to_string(ms), input, folder + "/encoded.bit", folder + "/decoded.pcm"},
            "/dev/null")) {
        return -1;
    }
    if (coder.Wait(bound) != 0) {
        if (coder.TimedOut()) std::fprintf(stderr, "the reference coder ran past its bound\n");
        return -1;
    }
    rusage after{};
    if (getrusage(RUSAGE_CHILDREN, &after) != 0) return -1;
    return cpu_seconds(after) - cpu_seconds(before);
}

std::string LoadAverage() {
    FILE* file = std::fopen("/proc/loadavg", "r");
    char text[64] = {};
    if (file) {
        if (!std::fgets(text, sizeof text, file)) text[0] = 0;
        std::fclose(file);
    }
    std::string load(text);
    // The three averages only.
    size_t at = 0;
    for (int spaces = 0; at < load.size() && spaces < 3; ++at) {
        if (load[at] == ' ') ++spaces;
    }
    return load.substr(0, at > 0 ? at - 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--reference") {
            options.reference = next();
        } else if (arg == "--seconds") {
            options.seconds = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--rounds") {
            options.rounds = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--modes") {
            options.modes = kiv::bench::ParseList(next());
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (!options.reference.empty() && access(options.reference.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "the reference coder %s cannot be run\n", options.reference.c_str());
        return 1;
    }

    char folder[] = "/tmp/kiv-ilbc-reference-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string input = std::string(folder) + "/speech.pcm";
    const std::vector<int16_t> pcm = kiv::bench::SpeechPcm(options.seconds * 8000);
    {
        FILE* file = std::fopen(input.c_str(), "wb");
        if (!file || std::fwrite(pcm.data(), 2, pcm.size(), file) != pcm.size()) {
            std::fprintf(stderr, "cannot write %s\n", input.c_str());
            return 1;
        }
        std::fclose(file);
    }

    std::printf(
        "iLBC transcoded calls per core (encode + decode with enhancer per frame), %d s "
        "of speech, %d rounds, load %s\n",
        options.seconds, options.rounds, LoadAverage().c_str());
    if (options.reference.empty()) {
        std::printf(
            "no reference coder given (--reference PROGRAM): the comparison is "
            "skipped, our figures only\n");
    } else {
        std::printf("reference coder: %s\n", options.reference.c_str());
    }
    std::printf("%4s %12s %12s %8s %10s\n", "ms", "ours", "anchor", "ratio", "checksum");
    int status = 0;
    for (int ms : options.modes) {
        if (ms != 20 && ms != 30) {
            std::fprintf(stderr, "mode %d is neither 20 nor 30\n", ms);
            status = 2;
            continue;
        }
        std::vector<double> ours, anchor;
        uint32_t checksum = 0;
        for (int round = 0; round < options.rounds; ++round) {
            ours.push_back(options.seconds / OursSeconds(ms, pcm, &checksum));
            if (options.reference.empty()) continue;
            const double spent =
                ReferenceSeconds(options.reference, ms, input, folder, ReferenceBound(options));
            if (spent <= 0) {
                std::fprintf(stderr, "the reference coder failed in mode %d\n", ms);
                status = 1;
                break;
            }
            anchor.push_back(options.seconds / spent);
        }
        const double our_calls = Median(ours);
        if (anchor.empty()) {
            std::printf("%4d %12.0f %12s %8s   %08x\n", ms, our_calls, "-", "-", checksum);
        } else {
            const double anchor_calls = Median(anchor);
            std::printf("%4d %12.0f %12.0f %8.2f   %08x\n", ms, our_calls, anchor_calls,
                        our_calls / anchor_calls, checksum);
        }
        std::fflush(stdout);
    }
    std::printf("load at the end %s\n", LoadAverage().c_str());
    unlink(input.c_str());
    unlink((std::string(folder) + "/encoded.bit").c_str());
    unlink((std::string(folder) + "/decoded.pcm").c_str());
    rmdir(folder);
    return status;
}
