// The record writer thread: how much recorded audio one writer thread puts
// into files per second, as pieces of 16 s of one call (256,000 bytes, what
// a recorder hands over when its ring is full) for a number of open files.
// The "calls" counter is the number of recorded calls the thread keeps up
// with (16,000 bytes of audio per call and second). The files are written
// to $KIV_BENCH_RECORD_DIR (default /tmp); each is started again when it
// reaches 64 MB, so the benchmark never fills the disk.
//
// The recorders' own work on the media threads (gathering, mixing the two
// directions) is in the load driver's record mode.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/RecordWriteThread.h"

namespace {

constexpr int32_t kPiece = 256000;
constexpr uint32_t kFileLimit = 64u << 20;

std::string Folder() {
    const char* dir = getenv("KIV_BENCH_RECORD_DIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kiv-record-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

void BM_RecordWriter(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const std::string folder = Folder();
    if (folder.empty()) {
        state.SkipWithError("no folder for the files");
        return;
    }
    CRecordWriteThread thread;
    thread.Start();
    std::vector<std::string> names;
    std::vector<CWaveWrite*> writers;
    std::vector<uint32_t> sizes(static_cast<size_t>(files), 0);
    for (int f = 0; f < files; ++f) {
        names.push_back(folder + "/call-" + std::to_string(f) + ".wav");
        writers.push_back(thread.OpenWriter(names.back(), -1, f));
    }
    std::vector<uint8_t> piece(kPiece);
    for (int32_t i = 0; i < kPiece; ++i)
        piece[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        for (int f = 0; f < files; ++f) {
            const auto k = static_cast<size_t>(f);
            if (sizes[k] + kPiece > kFileLimit) {
                thread.CloseWriter(writers[k]);
                unlink(names[k].c_str());
                writers[k] = thread.OpenWriter(names[k], -1, f);
                sizes[k] = 0;
            }
            std::unique_ptr<uint8_t[]> block(new uint8_t[kPiece]);
            std::memcpy(block.get(), piece.data(), kPiece);
            thread.WriteData(writers[k], std::move(block), kPiece);
            sizes[k] += kPiece;
        }
        // Every piece posted is in its file before the iteration ends.
        thread.SendMsgInOrder(0, nullptr, nullptr);
    }
    for (CWaveWrite* writer : writers) thread.CloseWriter(writer);
    thread.Stop();
    for (const std::string& name : names) unlink(name.c_str());
    rmdir(folder.c_str());
    const double bytes = static_cast<double>(state.iterations()) * files * kPiece;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["calls"] = benchmark::Counter(bytes / 16000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordWriter)->Arg(1)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace
