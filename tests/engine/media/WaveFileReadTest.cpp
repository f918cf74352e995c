// Loading waves: our RIFF reader on files made by sox and ffmpeg and on
// hostile files made by the test, and the loader's padding and bounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/media/PlayWaveFile.h"
#include "engine/media/WaveFileRead.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/WaveFiles.h"
#include "tests/support/RunTool.h"

namespace kiv::test {
namespace {

// What a case expects: the error (0: the wave loads), the padded length and
// the samples at its start (the rest of the wave must be silence).
struct Expect {
    int32_t error = 0;
    int32_t length = -1;
    std::vector<int16_t> samples;
};

struct LoadCase {
    const char* name;
    // Makes the file in the folder and returns its path with what is
    // expected; an empty path skips the case (a tool is missing).
    std::function<std::string(const TempDir&, Expect*)> make;
};

std::vector<int16_t> TestTone(int count) {
    return Tone(1000.0, 12000.0, 0, count);
}

std::string Write(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(dir / name, bytes);
    return dir / name;
}

// A file by a tool: its arguments before the output path, then those after it.
std::string ByTool(const TempDir& dir, const std::string& tool,
                   const std::vector<std::string>& before, const std::string& name,
                   const std::vector<std::string>& after = {}) {
    const std::string path = FindProgram(tool);
    if (path.empty()) return "";
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), before.begin(), before.end());
    argv.push_back(dir / name);
    argv.insert(argv.end(), after.begin(), after.end());
    EXPECT_TRUE(Runs(argv));
    return dir / name;
}

// sox's effect after the output: a tenth of a second of a 1 kHz tone.
const std::vector<std::string> kSynth = {"synth", "0.1", "sine", "1000"};

std::vector<int16_t> ToolSamples(const TempDir& dir, const std::string& file) {
    const std::string sox = FindProgram("sox");
    return sox.empty() ? std::vector<int16_t>{} : SoxSamples(sox, file, dir / "samples.raw");
}

const LoadCase kCases[] = {
    {"sox 8 kHz mono 16-bit",
     [](const TempDir& dir, Expect* e) {
         const std::string sox = FindProgram("sox");
         if (sox.empty()) return std::string();
         EXPECT_TRUE(Runs({sox, "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer",
                           dir / "sox.wav", "synth", "0.5", "sine", "1000"}));
         e->length = 8640;  // 8000 bytes padded to 60 ms blocks
         e->samples = ToolSamples(dir, dir / "sox.wav");
         EXPECT_EQ(e->samples.size(), 4000u);
         return dir / "sox.wav";
     }},
    {"ffmpeg 8 kHz mono 16-bit, a LIST chunk between fmt and data",
     [](const TempDir& dir, Expect* e) {
         const std::string ffmpeg = FindProgram("ffmpeg");
         if (ffmpeg.empty() || FindProgram("sox").empty()) return std::string();
         EXPECT_TRUE(Runs({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=8000:duration=0.25", "-ac", "1", "-c:a",
                           "pcm_s16le", dir / "ffmpeg.wav"}));
         const auto bytes = ReadFileBytes(dir / "ffmpeg.wav");
         EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "LIST");
         e->length = 4800;
         e->samples = ToolSamples(dir, dir / "ffmpeg.wav");
         return dir / "ffmpeg.wav";
     }},
    {"ffmpeg streamed to a pipe: RIFF and data sizes 0xFFFFFFFF",
     [](const TempDir& dir, Expect* e) {
         const std::string ffmpeg = FindProgram("ffmpeg");
         if (ffmpeg.empty()) return std::string();
         const auto result = RunTool({"/bin/sh", "-c",
                                      "\"$0\" -nostdin -loglevel error -f lavfi -i "
                                      "sine=frequency=440:sample_rate=8000:duration=0.25 -ac 1 "
                                      "-c:a pcm_s16le -f wav pipe:1 > \"$1\"",
                                      ffmpeg, dir / "piped.wav"});
         EXPECT_EQ(result.exit_code, 0) << result.output;
         auto bytes = ReadFileBytes(dir / "piped.wav");
         EXPECT_EQ(GetLe32(bytes, 4), 0xFFFFFFFFu);
         e->length = 4800;
         // The samples are what follows the data chunk's header.
         const size_t data = bytes.size() - 4000;
         EXPECT_EQ(GetLe32(bytes, data - 4), 0xFFFFFFFFu);
         e->samples = BytesToSamples(bytes.data() + data, 4000);
         return dir / "piped.wav";
     }},
    {"1000 data bytes load as 1920, the last 920 zero",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(500);
         e->length = 1920;
         return Write(dir, "short.wav", PcmWav(e->samples));
     }},
    {"stereo: 208",
     [](const TempDir& dir, Expect* e) {
         e->error = 208;
         return ByTool(dir, "sox",
                       {"-n", "-r", "8000", "-c", "2", "-b", "16", "-e", "signed-integer"},
                       "stereo.wav", kSynth);
     }},
    {"44.1 kHz: 208",
     [](const TempDir& dir, Expect* e) {
         e->error = 208;
         return ByTool(dir, "sox",
                       {"-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer"},
                       "cd.wav", kSynth);
     }},
    {"8-bit PCM: 208",
     [](const TempDir& dir, Expect* e) {
         e->error = 208;
         return ByTool(dir, "sox",
                       {"-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
                       "eight.wav", kSynth);
     }},
    {"A-law WAV: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return ByTool(dir, "sox", {"-n", "-r", "8000", "-c", "1", "-e", "a-law"}, "alaw.wav",
                       kSynth);
     }},
    {"mu-law WAV by ffmpeg: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return ByTool(
             dir, "ffmpeg",
             {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=8000:duration=0.1", "-ac", "1", "-c:a", "pcm_mulaw"},
             "ulaw.wav");
     }},
    {"a LIST chunk before fmt",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(960);
         e->length = 1920;
         return Write(dir, "list-first.wav",
                      Riff({Chunk("LIST", std::vector<uint8_t>(26, 'i')),
                            Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", SampleBytes(e->samples))}));
     }},
    {"a LIST chunk after data",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(960);
         e->length = 1920;
         return Write(
             dir, "list-last.wav",
             Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", SampleBytes(e->samples)),
                   Chunk("LIST", std::vector<uint8_t>(30, 'x'))}));
     }},
    {"an odd chunk with its pad byte before fmt",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(480);
         e->length = 960;
         return Write(dir, "odd.wav",
                      Riff({Chunk("junk", std::vector<uint8_t>{1, 2, 3}),
                            Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", SampleBytes(e->samples))}));
     }},
    {"an 18-byte fmt chunk (as this engine records)",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(480);
         e->length = 960;
         auto fmt = FmtBody(1, 1, 8000, 16);
         fmt.push_back(0);
         fmt.push_back(0);
         return Write(dir, "fmt18.wav",
                      Riff({Chunk("fmt ", fmt), Chunk("data", SampleBytes(e->samples))}));
     }},
    {"fmt shorter than 16: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         auto fmt = FmtBody(1, 1, 8000, 16);
         fmt.resize(14);
         return Write(dir, "fmt14.wav",
                      Riff({Chunk("fmt ", fmt), Chunk("data", SampleBytes(TestTone(480)))}));
     }},
    {"extensible format tag: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return Write(dir, "ext.wav",
                      Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16)),
                            Chunk("data", SampleBytes(TestTone(480)))}));
     }},
    {"a header cut inside fmt: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         auto bytes = PcmWav(TestTone(480));
         bytes.resize(30);
         return Write(dir, "cut-fmt.wav", bytes);
     }},
    {"a header cut inside the RIFF header: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         auto bytes = PcmWav(TestTone(480));
         bytes.resize(10);
         return Write(dir, "cut-riff.wav", bytes);
     }},
    {"no data chunk: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return Write(dir, "nodata.wav", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16))}));
     }},
    {"RIFF instead of WAVE form: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         auto bytes = PcmWav(TestTone(480));
         std::memcpy(bytes.data() + 8, "AVI ", 4);
         return Write(dir, "avi.wav", bytes);
     }},
    {"RIFF size above the file size",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(480);
         e->length = 960;
         return Write(
             dir, "riff-big.wav",
             Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", SampleBytes(e->samples))},
                  0x7FFFFFF0));
     }},
    {"RIFF size below the file size",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(480);
         e->length = 960;
         return Write(
             dir, "riff-small.wav",
             Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", SampleBytes(e->samples))},
                  4));
     }},
    {"a data size beyond the file loads the samples that are there",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(700);
         e->length = 1920;
         return Write(dir, "data-big.wav",
                      Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", 100000, SampleBytes(e->samples))}));
     }},
    {"an odd data size keeps whole samples",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(100);
         e->length = 960;
         auto data = SampleBytes(e->samples);
         data.push_back(0x7F);  // half a sample
         return Write(dir, "data-odd.wav",
                      Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", data)}));
     }},
    {"a chunk size that would wrap a 32-bit offset back to the form: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         // 12 + 8 + 0xFFFFFFEC wraps to 0 in 32 bits: "RIFF" again, forever.
         return Write(dir, "wrap.wav",
                      Riff({Chunk("LIST", 0xFFFFFFECu, std::vector<uint8_t>(8, 0)),
                            Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", SampleBytes(TestTone(480)))}));
     }},
    {"a chunk size of 0xFFFFFFFF (odd, with its pad) runs past the end: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return Write(dir, "huge-chunk.wav",
                      Riff({Chunk("LIST", 0xFFFFFFFFu, std::vector<uint8_t>(8, 0)),
                            Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", SampleBytes(TestTone(480)))}));
     }},
    {"a data size that wraps when added to its offset",
     [](const TempDir& dir, Expect* e) {
         e->samples = TestTone(480);
         e->length = 960;
         return Write(dir, "data-wrap.wav",
                      Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                            Chunk("data", 0xFFFFFFF0u, SampleBytes(e->samples))}));
     }},
    {"empty data: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return Write(dir, "empty-data.wav",
                      Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", {})}));
     }},
    {"an empty file: 207",
     [](const TempDir& dir, Expect* e) {
         e->error = 207;
         return Write(dir, "empty.wav", {});
     }},
    {"a directory: 206",
     [](const TempDir& dir, Expect* e) {
         e->error = 206;
         mkdir((dir / "folder.wav").c_str(), 0700);
         return dir / "folder.wav";
     }},
    {"no such file: 206",
     [](const TempDir& dir, Expect* e) {
         e->error = 206;
         return dir / "absent.wav";
     }},
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WaveLoadTest, LoadsOrFailsAsExpected) {
    TempDir dir;
    Expect expect;
    const std::string path = GetParam().make(dir, &expect);
    if (path.empty()) GTEST_SKIP() << "tool not installed";
    CPlayWaveFilePool pool;
    CPlayWaveFile* wave = pool.LoadWave(path, nullptr, 0);
    if (expect.error != 0) {
        EXPECT_EQ(wave, nullptr);
        EXPECT_EQ(pool.GetLastError(), expect.error);
        EXPECT_EQ(pool.GetCount(), 0);
        return;
    }
    ASSERT_NE(wave, nullptr) << "error " << pool.GetLastError();
    EXPECT_EQ(wave->GetLength(), expect.length);
    EXPECT_EQ(wave->GetLength() % 960, 0);
    ASSERT_LE(expect.samples.size() * 2, static_cast<size_t>(wave->GetLength()));
    const auto loaded = BytesToSamples(wave->GetPcm(), static_cast<size_t>(wave->GetLength()));
    EXPECT_FALSE(expect.samples.empty());
    for (size_t i = 0; i < loaded.size(); ++i) {
        const int16_t want = i < expect.samples.size() ? expect.samples[i] : 0;
        ASSERT_EQ(loaded[i], want) << "sample " << i;
    }
    EXPECT_EQ(pool.Find(wave->GetSerial()), wave);
}

INSTANTIATE_TEST_SUITE_P(Files, WaveLoadTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                             : '_');
                             }
                             return name + "_" + std::to_string(info.index);
                         });

TEST(WaveLoadTest, AFifoFailsWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto load = std::async(std::launch::async, [&] {
        CPlayWaveFilePool pool;
        return pool.LoadWave(fifo, nullptr, 0) == nullptr ? pool.GetLastError() : 0;
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go, so that the test ends.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        load.wait();
        if (fd >= 0) close(fd);
        FAIL() << "the load waited for a writer";
    }
    EXPECT_EQ(load.get(), 206);
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(WaveLoadTest, ASparseFilePastTwoGigabytesFailsWithoutAllocating) {
    TempDir dir;
    const std::string path = dir / "sparse.wav";
    WriteFileBytes(path, Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                               Chunk("data", 0xFFFFFFFFu, SampleBytes(TestTone(480)))},
                              0xFFFFFFFF));
    // 2^31 + 4 KiB of file, nearly all of it a hole of zero samples.
    ASSERT_EQ(truncate(path.c_str(), (int64_t{1} << 31) + 4096), 0);
    const long before = MaxRssKb();
    const auto started = std::chrono::steady_clock::now();
    CPlayWaveFilePool pool;
    EXPECT_EQ(pool.LoadWave(path, nullptr, 0), nullptr);
    EXPECT_EQ(pool.GetLastError(), 207);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Nothing near the wave's size was taken (reading it would touch gigabytes).
    EXPECT_LT(MaxRssKb() - before, 64 * 1024);
}

TEST(WaveLoadTest, ADataChunkOfMoreThanAnHourIsRefusedBeforeASampleIsRead) {
    struct Case {
        const char* name;
        int64_t data_bytes;
        int32_t error;  // 0: loads
    };
    const Case cases[] = {
        {"one hour exactly loads", CWaveFileRead::kMaxDataBytes, 0},
        {"one hour and one sample more", int64_t{CWaveFileRead::kMaxDataBytes} + 2, 207},
        {"a gigabyte of holes", int64_t{1} << 30, 207},
    };
    ASSERT_EQ(CWaveFileRead::kMaxDataBytes, 57600000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "long.wav";
        WriteFileBytes(
            path,
            Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                  Chunk("data", static_cast<uint32_t>(c.data_bytes), SampleBytes(TestTone(480)))}));
        // The rest of the data chunk is a hole: zero samples that cost no disk.
        const int64_t header = 12 + 8 + 16 + 8;
        ASSERT_EQ(truncate(path.c_str(), header + c.data_bytes), 0);
        CWaveFileRead reader;
        std::unique_ptr<uint8_t[]> samples;
        int32_t length = 0;
        EXPECT_EQ(reader.ReadWhole(path, &samples, &length), c.error == 0);
        EXPECT_EQ(reader.GetLastError(), c.error);
        EXPECT_EQ(length, c.error == 0 ? c.data_bytes : 0);
        EXPECT_EQ(samples != nullptr, c.error == 0);
        CPlayWaveFilePool pool;
        CPlayWaveFile* wave = pool.LoadWave(path, nullptr, 0);
        EXPECT_EQ(wave != nullptr, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(pool.GetLastError(), c.error);
        }
    }
}

TEST(WaveLoadTest, MemoryLoadsPadAndCheckTheirSize) {
    CPlayWaveFilePool pool;
    const auto tone = TestTone(500);
    CPlayWaveFile* wave = pool.LoadWave("", reinterpret_cast<const uint8_t*>(tone.data()), 1000);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetLength(), 1920);
    EXPECT_EQ(0, std::memcmp(wave->GetPcm(), tone.data(), 1000));
    for (int i = 1000; i < 1920; ++i) ASSERT_EQ(wave->GetPcm()[i], 0) << i;

    struct SizeCase {
        const char* name;
        int32_t length;
        int32_t error;
    };
    for (const SizeCase& c :
         {SizeCase{"negative length", -5, 207}, SizeCase{"the most a wave may hold and one more",
                                                         CWaveFileRead::kMaxDataBytes + 1, 207}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pool.LoadWave("", reinterpret_cast<const uint8_t*>(tone.data()), c.length),
                  nullptr);
        EXPECT_EQ(pool.GetLastError(), c.error);
    }
    // A block with length 0 means a file: here no name, so 206.
    EXPECT_EQ(pool.LoadWave("", reinterpret_cast<const uint8_t*>(tone.data()), 0), nullptr);
    EXPECT_EQ(pool.GetLastError(), 206);

    EXPECT_EQ(CPlayWaveFile::PaddedLength(CWaveFileRead::kMaxDataBytes),
              CWaveFileRead::kMaxDataBytes);
    EXPECT_EQ(CPlayWaveFile::PaddedLength(1), 960);
    EXPECT_EQ(CPlayWaveFile::PaddedLength(int64_t{0xFFFFFFFF}), -1);
    EXPECT_EQ(pool.GetCount(), 1);
}

TEST(WaveLoadTest, WavesHaveDistinctSerialsAndFreeingForgetsThem) {
    CPlayWaveFilePool pool;
    const auto tone = TestTone(480);
    const auto* pcm = reinterpret_cast<const uint8_t*>(tone.data());
    CPlayWaveFile* a = pool.LoadWave("", pcm, 960);
    CPlayWaveFile* b = pool.LoadWave("", pcm, 960);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetSerial(), b->GetSerial());
    const uint32_t serial = a->GetSerial();
    pool.FreeWave(a);
    EXPECT_EQ(pool.Find(serial), nullptr);
    EXPECT_FALSE(pool.Contains(a));
    EXPECT_EQ(pool.Find(b->GetSerial()), b);
}

}  // namespace
}  // namespace kiv::test
