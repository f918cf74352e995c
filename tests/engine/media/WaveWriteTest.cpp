// Writing recordings: the WAV file writer (header, appending, exclusive
// hold, the size limit), the record writer thread, and the call and session
// recorders fed by hand (nothing lost, pauses, the two directions kept in
// time).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/RecordCall.h"
#include "engine/media/RecordWriteThread.h"
#include "engine/media/WaveWrite.h"
#include "tests/engine/media/WaveFiles.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

std::vector<uint8_t> Counting(int32_t samples, int32_t first = 0) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int32_t i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>((first + i) % 20000);
    return SampleBytes(out);
}

std::vector<uint8_t> OurHeader(uint32_t data) {
    std::vector<uint8_t> header(CWaveFileWrite::kHeaderBytes);
    CWaveFileWrite::MakeHeader(data, header.data());
    return header;
}

// The header's two size fields.
uint32_t RiffSize(const std::vector<uint8_t>& file) {
    return GetLe32(file, 4);
}
uint32_t DataSize(const std::vector<uint8_t>& file) {
    return GetLe32(file, 42);
}

struct WriterCase {
    const char* name;
    std::function<void(const TempDir&)> run;
};

const WriterCase kWriterCases[] = {
    {"a new recording is the owner's alone (0600) whatever the umask; an existing file keeps its "
     "mode",
     [](const TempDir& dir) {
         for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
             SCOPED_TRACE(mask);
             const std::string path = dir / ("mode-" + std::to_string(mask) + ".wav");
             const mode_t before = umask(mask);
             CWaveFileWrite writer;
             const bool created = writer.Create(path);
             umask(before);
             ASSERT_TRUE(created);
             writer.Close();
             struct stat st;
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
         }
         const std::string shared = dir / "shared.wav";
         {
             CWaveFileWrite writer;
             ASSERT_TRUE(writer.Create(shared));
         }
         ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
         CWaveFileWrite again;
         ASSERT_TRUE(again.Create(shared));
         again.Close();
         struct stat st;
         ASSERT_EQ(stat(shared.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
     }},
    {"a new file is a valid empty WAV, sizes 0 and not the placeholder",
     [](const TempDir& dir) {
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "new.wav"));
         writer.Close();
         const auto file = ReadFileBytes(dir / "new.wav");
         ASSERT_EQ(file.size(), 46u);
         EXPECT_EQ(file, OurHeader(0));
         EXPECT_EQ(RiffSize(file), 38u);
         EXPECT_EQ(DataSize(file), 0u);
         const std::string sox = FindProgram("sox");
         if (!sox.empty()) {
             EXPECT_TRUE(Runs({sox, dir / "new.wav", "-t", "raw", dir / "new.raw"}));
             EXPECT_TRUE(ReadFileBytes(dir / "new.raw").empty());
         }
     }},
    {"writes patch both size fields",
     [](const TempDir& dir) {
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "w.wav"));
         const auto a = Counting(500);
         writer.Write(a.data(), static_cast<int32_t>(a.size()));
         auto file = ReadFileBytes(dir / "w.wav");
         EXPECT_EQ(RiffSize(file), 1038u);
         EXPECT_EQ(DataSize(file), 1000u);
         writer.Write(a.data(), 600);
         writer.Close();
         file = ReadFileBytes(dir / "w.wav");
         ASSERT_EQ(file.size(), 46u + 1600u);
         EXPECT_EQ(RiffSize(file), file.size() - 8);
         EXPECT_EQ(DataSize(file), file.size() - 46);
         EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin() + 46));
     }},
    {"appending to a file of ours: offset 4 is the file size less 8, offset 42 less 46",
     [](const TempDir& dir) {
         const auto a = Counting(400);
         const auto b = Counting(300, 400);
         {
             CWaveFileWrite writer;
             ASSERT_TRUE(writer.Create(dir / "a.wav"));
             writer.Write(a.data(), static_cast<int32_t>(a.size()));
         }
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "a.wav"));
         EXPECT_EQ(writer.GetDataSize(), 800u);
         writer.Write(b.data(), static_cast<int32_t>(b.size()));
         writer.Close();
         const auto file = ReadFileBytes(dir / "a.wav");
         ASSERT_EQ(file.size(), 46u + 1400u);
         EXPECT_EQ(RiffSize(file), file.size() - 8);
         EXPECT_EQ(DataSize(file), file.size() - 46);
         EXPECT_EQ(std::vector<uint8_t>(file.begin() + 46, file.end()), Counting(700));
     }},
    {"a file that still holds the placeholder texts is appended to",
     [](const TempDir& dir) {
         auto file = OurHeader(0);
         std::memcpy(file.data() + 4, "size", 4);
         std::memcpy(file.data() + 42, "size", 4);
         const auto a = Counting(160);
         file.insert(file.end(), a.begin(), a.end());
         WriteFileBytes(dir / "old.wav", file);
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "old.wav"));
         EXPECT_EQ(writer.GetDataSize(), 320u);
         const auto b = Counting(160, 160);
         writer.Write(b.data(), static_cast<int32_t>(b.size()));
         writer.Close();
         const auto after = ReadFileBytes(dir / "old.wav");
         EXPECT_EQ(DataSize(after), 640u);
         EXPECT_EQ(RiffSize(after), 678u);
         EXPECT_EQ(std::vector<uint8_t>(after.begin() + 46, after.end()), Counting(320));
     }},
    {"a half sample at the end of a file of ours is written over",
     [](const TempDir& dir) {
         auto file = OurHeader(3);
         file.insert(file.end(), {1, 2, 3});
         WriteFileBytes(dir / "odd.wav", file);
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "odd.wav"));
         EXPECT_EQ(writer.GetDataSize(), 2u);
         const auto b = Counting(2);
         writer.Write(b.data(), 4);
         writer.Close();
         const auto after = ReadFileBytes(dir / "odd.wav");
         ASSERT_EQ(after.size(), 52u);
         EXPECT_EQ(DataSize(after), 6u);
     }},
    {"a WAV of another form (sox's 44-byte header) fails and is left untouched",
     [](const TempDir& dir) {
         const std::string sox = FindProgram("sox");
         std::vector<uint8_t> file;
         if (sox.empty()) {
             file = PcmWav(std::vector<int16_t>(400, 5));
         } else {
             ASSERT_TRUE(Runs({sox, "-n", "-r", "8000", "-c", "1", "-b", "16", "-e",
                               "signed-integer", dir / "sox.wav", "synth", "0.05", "sine", "300"}));
             file = ReadFileBytes(dir / "sox.wav");
         }
         WriteFileBytes(dir / "theirs.wav", file);
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "theirs.wav"));
         EXPECT_EQ(ReadFileBytes(dir / "theirs.wav"), file);
     }},
    {"a text file fails and is left untouched",
     [](const TempDir& dir) {
         const std::string text = "not a recording, and longer than forty-six bytes of header\n";
         WriteFileBytes(dir / "notes.wav", std::vector<uint8_t>(text.begin(), text.end()));
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "notes.wav"));
         const auto after = ReadFileBytes(dir / "notes.wav");
         EXPECT_EQ(std::string(after.begin(), after.end()), text);
     }},
    {"a file shorter than a header fails and is left untouched",
     [](const TempDir& dir) {
         auto file = OurHeader(0);
         file.resize(30);
         WriteFileBytes(dir / "cut.wav", file);
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "cut.wav"));
         EXPECT_EQ(ReadFileBytes(dir / "cut.wav"), file);
     }},
    {"a file being written by another recording of this process fails",
     [](const TempDir& dir) {
         CWaveFileWrite first;
         ASSERT_TRUE(first.Create(dir / "busy.wav"));
         CWaveFileWrite second;
         EXPECT_FALSE(second.Create(dir / "busy.wav"));
         // The same file by another name is the same file.
         ASSERT_EQ(link((dir / "busy.wav").c_str(), (dir / "alias.wav").c_str()), 0);
         EXPECT_FALSE(second.Create(dir / "alias.wav"));
         first.Close();
         EXPECT_TRUE(second.Create(dir / "busy.wav"));
     }},
    {"a file another holder has flocked fails",
     [](const TempDir& dir) {
         WriteFileBytes(dir / "locked.wav", OurHeader(0));
         const int fd = open((dir / "locked.wav").c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "locked.wav"));
         close(fd);
         EXPECT_TRUE(writer.Create(dir / "locked.wav"));
     }},
    {"a directory, a FIFO and no name fail",
     [](const TempDir& dir) {
         mkdir((dir / "folder").c_str(), 0700);
         mkfifo((dir / "fifo").c_str(), 0600);
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "folder"));
         EXPECT_FALSE(writer.Create(dir / "fifo"));
         EXPECT_FALSE(writer.Create(""));
         EXPECT_FALSE(writer.Create(dir / "no-such-folder/x.wav"));
     }},
    {"the data size stops at the largest the header can state; the file stays valid",
     [](const TempDir& dir) {
         const uint32_t near = CWaveFileWrite::kMaxDataBytes - 100;
         WriteFileBytes(dir / "long.wav", OurHeader(near));
         // A sparse file: 46 bytes of header, then a hole of near 4 GiB.
         ASSERT_EQ(truncate((dir / "long.wav").c_str(), 46 + static_cast<off_t>(near)), 0);
         CWaveFileWrite writer;
         ASSERT_TRUE(writer.Create(dir / "long.wav"));
         EXPECT_EQ(writer.GetDataSize(), near);
         const auto block = Counting(500);
         writer.Write(block.data(), static_cast<int32_t>(block.size()));
         writer.Write(block.data(), static_cast<int32_t>(block.size()));
         EXPECT_EQ(writer.GetDataSize(), CWaveFileWrite::kMaxDataBytes);
         writer.Close();
         struct stat st;
         ASSERT_EQ(stat((dir / "long.wav").c_str(), &st), 0);
         EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t{46} + CWaveFileWrite::kMaxDataBytes);
         std::vector<uint8_t> header(46);
         const int fd = open((dir / "long.wav").c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(pread(fd, header.data(), 46, 0), 46);
         close(fd);
         EXPECT_EQ(RiffSize(header), 0xFFFFFFFEu);
         EXPECT_EQ(DataSize(header), CWaveFileWrite::kMaxDataBytes);
         EXPECT_EQ(static_cast<uint64_t>(RiffSize(header)) + 8, static_cast<uint64_t>(st.st_size));
         // Appending to a full file adds nothing.
         ASSERT_TRUE(writer.Create(dir / "long.wav"));
         writer.Write(block.data(), static_cast<int32_t>(block.size()));
         EXPECT_EQ(writer.GetDataSize(), CWaveFileWrite::kMaxDataBytes);
     }},
    {"a file larger than a header can state fails and is left untouched",
     [](const TempDir& dir) {
         WriteFileBytes(dir / "huge.wav", OurHeader(0));
         const off_t size = 46 + static_cast<off_t>(CWaveFileWrite::kMaxDataBytes) + 2;
         ASSERT_EQ(truncate((dir / "huge.wav").c_str(), size), 0);
         CWaveFileWrite writer;
         EXPECT_FALSE(writer.Create(dir / "huge.wav"));
         struct stat st;
         ASSERT_EQ(stat((dir / "huge.wav").c_str(), &st), 0);
         EXPECT_EQ(st.st_size, size);
     }},
};

TEST(WaveFileWriteTest, Cases) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.run(dir);
    }
}

// Blocks of recorded PCM as the host would get them.
class CollectingSink : public kiv::RecordedPcmSink {
  public:
    void PostRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                         int32_t length) override {
        std::lock_guard lock(mu_);
        blocks_.push_back(
            {session_id, call_id, BytesToSamples(pcm.get(), static_cast<size_t>(length))});
    }
    struct Block {
        int32_t session_id;
        int32_t call_id;
        std::vector<int16_t> samples;
    };
    std::vector<Block> Blocks() const {
        std::lock_guard lock(mu_);
        return blocks_;
    }
    std::vector<int16_t> Samples() const {
        std::vector<int16_t> out;
        for (const Block& b : Blocks()) out.insert(out.end(), b.samples.begin(), b.samples.end());
        return out;
    }

  private:
    mutable std::mutex mu_;
    std::vector<Block> blocks_;
};

TEST(RecordWriteThreadTest, AFileClosesAfterTheBlocksPostedBeforeItsClose) {
    TempDir dir;
    CRecordWriteThread thread;
    ASSERT_TRUE(thread.Start());
    CWaveWrite* writer = thread.OpenWriter(dir / "t.wav", -1, 4);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(thread.OpenWriter(dir / "t.wav", -1, 5), nullptr);  // held
    for (int i = 0; i < 200; ++i) {
        const auto block = Counting(80, i * 80);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[block.size()]);
        std::memcpy(copy.get(), block.data(), block.size());
        ASSERT_TRUE(thread.WriteData(writer, std::move(copy), static_cast<int32_t>(block.size())));
    }
    thread.CloseWriter(writer);
    EXPECT_EQ(thread.GetWriterCount(), 0);
    const auto file = ReadFileBytes(dir / "t.wav");
    ASSERT_EQ(file.size(), 46u + 32000u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 46, file.end()), Counting(16000));
    thread.Stop();
}

TEST(RecordWriteThreadTest, PcmWritersPostTheirBlocksWithTheirIds) {
    CollectingSink sink;
    CRecordWriteThread thread;
    thread.SetSink(&sink);
    ASSERT_TRUE(thread.Start());
    CWaveWrite* session_writer = thread.OpenWriter("", 12, -1);
    CWaveWrite* call_writer = thread.OpenWriter("", -1, 34);
    ASSERT_TRUE(session_writer && call_writer);
    const auto block = Counting(80);
    for (CWaveWrite* w : {session_writer, call_writer}) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[block.size()]);
        std::memcpy(copy.get(), block.data(), block.size());
        thread.WriteData(w, std::move(copy), static_cast<int32_t>(block.size()));
    }
    thread.CloseWriter(session_writer);
    thread.CloseWriter(call_writer);
    const auto blocks = sink.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].session_id, 12);
    EXPECT_EQ(blocks[0].call_id, -1);
    EXPECT_EQ(blocks[1].session_id, -1);
    EXPECT_EQ(blocks[1].call_id, 34);
    EXPECT_EQ(SampleBytes(blocks[1].samples), block);
    // Writers still open when the thread stops are closed with it.
    ASSERT_NE(thread.OpenWriter("", 1, -1), nullptr);
    thread.Stop();
    EXPECT_EQ(thread.GetWriterCount(), 0);
}

// A call recorder fed by hand: per 20 ms, two steps of the clock, then the
// audio of those 20 ms in each direction that sends.
class CallRecorderFixture {
  public:
    CallRecorderFixture() {
        thread_.SetSink(&sink_);
        thread_.Start();
        writer_ = thread_.OpenWriter("", -1, 1);
        recorder_.StartRecording(writer_, &thread_);
    }
    ~CallRecorderFixture() { thread_.Stop(); }

    // 20 ms: the received and sent blocks (empty: that side sends nothing).
    void Feed(const std::vector<int16_t>& received, const std::vector<int16_t>& sent) {
        recorder_.RecordTick();
        recorder_.RecordTick();
        if (!received.empty())
            recorder_.AddReceived(reinterpret_cast<const uint8_t*>(received.data()), 320);
        if (!sent.empty()) recorder_.AddSent(reinterpret_cast<const uint8_t*>(sent.data()), 320);
    }
    std::vector<int16_t> Stop() {
        thread_.CloseWriter(recorder_.StopRecording());
        return sink_.Samples();
    }
    CRecordCall& Recorder() { return recorder_; }
    CollectingSink& Sink() { return sink_; }

  private:
    CollectingSink sink_;
    CRecordWriteThread thread_;
    CWaveWrite* writer_ = nullptr;
    CRecordCall recorder_;
};

// 20 ms of a stream whose sample i is base + i % 1000.
std::vector<int16_t> Block(int index, int base) {
    std::vector<int16_t> out(160);
    for (int i = 0; i < 160; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(base + (index * 160 + i) % 1000);
    return out;
}

TEST(RecordCallTest, TwentySecondsOfOneDirectionLoseNothing) {
    CallRecorderFixture f;
    for (int k = 0; k < 1000; ++k) f.Feed(Block(k, 1), {});
    const auto recorded = f.Stop();
    ASSERT_EQ(recorded.size(), 160000u);
    for (size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_EQ(recorded[i], static_cast<int16_t>(1 + i % 1000)) << i;
    }
    // Two pieces: the full ring, then the rest at the stop.
    EXPECT_EQ(f.Sink().Blocks().size(), 2u);
}

TEST(RecordCallTest, BothDirectionsAreRecordedAsTheirSum) {
    CallRecorderFixture f;
    for (int k = 0; k < 1000; ++k) f.Feed(Block(k, 1), Block(k, 3000));
    const auto recorded = f.Stop();
    ASSERT_EQ(recorded.size(), 160000u);
    for (size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_EQ(recorded[i], static_cast<int16_t>(3001 + 2 * (i % 1000))) << i;
    }
}

TEST(RecordCallTest, AGapInOneDirectionIsRecordedAsSilenceInItsPlace) {
    struct GapCase {
        const char* name;
        int before, gap, after;  // 20 ms blocks of the received side
    };
    for (const GapCase& c : {GapCase{"a second of silence suppression", 50, 50, 50},
                             GapCase{"a hold longer than the ring", 25, 1000, 25},
                             GapCase{"a far end that starts late", 0, 120, 50}}) {
        SCOPED_TRACE(c.name);
        CallRecorderFixture f;
        const int total = c.before + c.gap + c.after;
        for (int k = 0; k < total; ++k) {
            const bool sending = k < c.before || k >= c.before + c.gap;
            f.Feed(sending ? Block(k, 10000) : std::vector<int16_t>{}, Block(k, 1));
        }
        const auto recorded = f.Stop();
        ASSERT_EQ(recorded.size(), static_cast<size_t>(total) * 160);
        for (int k = 0; k < total; ++k) {
            const bool sending = k < c.before || k >= c.before + c.gap;
            const auto sent = Block(k, 1);
            const auto received = Block(k, 10000);
            for (int i = 0; i < 160; ++i) {
                const int expected =
                    sent[static_cast<size_t>(i)] + (sending ? received[static_cast<size_t>(i)] : 0);
                ASSERT_EQ(recorded[static_cast<size_t>(k * 160 + i)], expected) << "block " << k;
            }
        }
    }
}

TEST(RecordCallTest, ADirectionThatLagsByAPacketKeepsItsPlaceOverManyRings) {
    // The sent audio arrives one packet late throughout: a minute of it
    // fills the rings several times, and each piece written out must keep
    // the two directions where they belong, not drift apart piece by piece.
    CallRecorderFixture f;
    constexpr int kBlocks = 3000;
    for (int k = 0; k < kBlocks; ++k) {
        f.Feed(Block(k, 1), k > 0 ? Block(k - 1, 5000) : std::vector<int16_t>{});
    }
    const auto recorded = f.Stop();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kBlocks) * 160);
    EXPECT_GE(f.Sink().Blocks().size(), 4u);
    for (int k = 0; k < kBlocks - 1; ++k) {
        const auto received = Block(k, 1);
        const auto sent = Block(k, 5000);
        for (int i = 0; i < 160; ++i) {
            ASSERT_EQ(recorded[static_cast<size_t>(k * 160 + i)],
                      received[static_cast<size_t>(i)] + sent[static_cast<size_t>(i)])
                << "block " << k;
        }
    }
}

TEST(RecordCallTest, APauseWritesOutWhatWasGatheredAndRecordsNothingWhilePaused) {
    CallRecorderFixture f;
    for (int k = 0; k < 50; ++k) f.Feed(Block(k, 1), {});
    f.Recorder().SetRecordPaused(true);
    EXPECT_EQ(f.Recorder().GetGathered(CRecordCall::kReceived), 0);
    for (int k = 50; k < 100; ++k) f.Feed(Block(k, 1), {});
    f.Recorder().SetRecordPaused(false);
    for (int k = 100; k < 150; ++k) f.Feed(Block(k, 1), {});
    const auto recorded = f.Stop();
    ASSERT_EQ(recorded.size(), 100u * 160);
    EXPECT_EQ(recorded[50 * 160 - 1], Block(49, 1)[159]);
    EXPECT_EQ(recorded[50 * 160], Block(100, 1)[0]);
}

TEST(RecordSessionTest, NothingIsLostAndAPauseWritesOutWhatWasGathered) {
    CollectingSink sink;
    CRecordWriteThread thread;
    thread.SetSink(&sink);
    ASSERT_TRUE(thread.Start());
    CRecordSession recorder;
    EXPECT_EQ(recorder.Start(thread.OpenWriter("", 9, -1), &thread), nullptr);
    // 20 s of 10 ms frames: the ring (16 s) fills once.
    for (int k = 0; k < 2000; ++k) {
        const auto frame = Counting(80, k * 80);
        recorder.WriteFrame(frame.data());
    }
    recorder.SetPause(true);
    EXPECT_EQ(recorder.GetGathered(), 0);
    const auto skipped = Counting(80);
    recorder.WriteFrame(skipped.data());
    recorder.SetPause(false);
    const auto last = Counting(80, 2000 * 80);
    recorder.WriteFrame(last.data());
    thread.CloseWriter(recorder.Stop());
    const auto samples = sink.Samples();
    ASSERT_EQ(samples.size(), 2001u * 80);
    EXPECT_EQ(SampleBytes(samples), Counting(2001 * 80));
    thread.Stop();
}

}  // namespace
}  // namespace kiv::test
